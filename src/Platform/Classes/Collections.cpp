/*
 * Keeps both kinds of ownership in plain vectors of pointers: an item or component is listed in
 * its container's vector, and its destructor takes it out again. Freeing therefore always goes
 * through delete on a listed pointer, so the containers' clean-up loops shrink by one each time
 * and stop. A class given at run time is made by its Factory, then placed with SetCollection or
 * InsertComponent, and freed again if placing it throws. Indexes are checked before any vector is
 * touched.
 */
#include "Platform/Classes/Collections.h"

#include <algorithm>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Lists.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {
// A letter or "_" first, then letters, digits and "_" (ASCII only, as identifiers of the language are).
bool IsComponentName(std::u16string_view S) noexcept {
  // ASCII only: "_a1" passes; "1a", "é" and the empty string fail, and digits count only after the
  // first character.
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
  if (S.empty() || !alpha(S.front())) return false;
  return std::all_of(S.begin() + 1, S.end(),
                     [&](char16_t c) { return alpha(c) || (c >= u'0' && c <= u'9'); });
}
}  // namespace

// ==== TCollectionItem ===============================================================================

TCollectionItem::~TCollectionItem() {
  // RemoveItem erases this pointer from FItems, which is what lets Clear and the collection's
  // destructor loop until the vector is empty.
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (Value == FCollection) return;
  // FCollection is changed only inside RemoveItem (to null) and InsertItem (to Value), never here.
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

int32_t TCollectionItem::Index() const noexcept {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  // An item with a collection is always in its FItems, because InsertItem and RemoveItem keep the
  // two in step.
  return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int32_t Value) {
  if (!FCollection) return;
  const int32_t cur = Index();
  if (Value == cur) return;
  // Checked against the count before the erase, so Value is at most Count - 1 and the insert stays
  // in range: with [A, B, C], moving A to 2 erases to [B, C], then inserts at the end, giving [B,
  // C, A].
  FCollection->CheckIndex(Value);
  auto& items = FCollection->FItems;
  items.erase(items.begin() + cur);
  items.insert(items.begin() + Value, this);
}

UnicodeString TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return FCollection->GetNamePath() + u'[' + IntToStr(Index()) + u']';
}

void TCollectionItem::Assign(const TPersistent* Source) {
  // An item as Source copies nothing and raises nothing; null or any other class goes to the base
  // Assign.
  if (Source && Source->InheritsFrom(TCollectionItem::StaticClass())) return;
  TPersistent::Assign(Source);
}

TCollectionItem* MakeCollectionItem(TClass C, TCollection* Collection) {
  if (!C || !C->InheritsFrom(TCollectionItem::StaticClass()) || !C->Factory) return nullptr;
  TObject* made = C->Factory();
  auto* item = static_cast<TCollectionItem*>(made);
  if (!item) return nullptr;
  if (Collection) {
    try {
      item->SetCollection(Collection);
    } catch (...) {
      delete item;
      throw;
    }
  }
  return item;
}

// ==== TCollection ===================================================================================

TCollection::~TCollection() {
  // Keeps the collection counted as updating while its items are freed.
  FUpdateCount = 1;
  Clear();
}

void TCollection::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) TList::Error(SListIndexError, Index);
}

void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.push_back(Item);
  Item->FCollection = this;
  // IDs rise by one per insertion and are never handed out again by this collection, so FindItemID
  // finds at most one item.
  Item->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* Item) noexcept {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  // An item that is not listed is still detached.
  if (it != FItems.end()) FItems.erase(it);
  Item->FCollection = nullptr;
}

TCollectionItem* TCollection::NewItem() {
  if (!FItemClass) throw EListError(SNoItemClass, {ClassName()});
  TCollectionItem* item = MakeCollectionItem(FItemClass, this);
  if (!item) AbstractError();
  return item;
}

TCollectionItem* TCollection::Add() { return NewItem(); }

TCollectionItem* TCollection::Insert(int32_t Index) {
  // Checked before the item exists, so that a bad index creates nothing.
  if (Index < 0 || Index > Count()) TList::Error(SListIndexError, Index);
  TCollectionItem* item = NewItem();
  // Index equal to Count leaves the appended item where it is, since SetIndex returns when the
  // position is unchanged.
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(int32_t Index) {
  CheckIndex(Index);
  // The item's destructor erases it from FItems.
  delete FItems[static_cast<std::size_t>(Index)];  // leaves the list in its destructor
}

void TCollection::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

void TCollection::Assign(const TPersistent* Source) {
  const auto* src = Source ? CheckedObjectCast<TCollection>(Source) : nullptr;
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this, Clear would free the very items about to be copied.
  if (src == this) return;
  // Refused before anything goes, so that a collection that cannot make items keeps its own.
  if (!FItemClass && src->Count() > 0) throw EListError(SNoItemClass, {ClassName()});
  BeginUpdate();
  try {
    Clear();
    for (const TCollectionItem* from : src->FItems) Add()->Assign(from);
  } catch (...) {
    // Balances BeginUpdate on both paths, so a failed copy leaves the update count as it was.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int32_t ID) const noexcept {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::SetCapacity(int32_t Value) {
  if (Value < Count() || Value > MaxListSize) TList::Error(SListCapacityError, Value);
  // A smaller value only asks the vector to drop spare room, which may keep the capacity above
  // Value.
  if (Value > Capacity()) FItems.reserve(static_cast<std::size_t>(Value));
  else FItems.shrink_to_fit();
}

TCollectionItem* TCollection::Items(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

void TCollection::SetItems(int32_t Index, const TCollectionItem* Value) { Items(Index)->Assign(Value); }

// ==== TOwnedCollection, TCollectionEnumerator =======================================================

TPersistent* TOwnedCollection::Owner() const noexcept { return CheckedObjectCast<TPersistent>(FOwner); }

bool TCollectionEnumerator::MoveNext() noexcept {
  // FIndex starts at -1: with 3 items it moves to 0, 1, 2 and then stops; with none, -1 >= -1
  // stops at once.
  if (!CheckedObjectCast<TCollection>(FCollection) || FIndex >= FCollection->Count() - 1) return false;
  ++FIndex;
  return true;
}

TCollectionItem* TCollectionEnumerator::Current() const noexcept {
  // Null before the first MoveNext.
  if (!CheckedObjectCast<TCollection>(FCollection) || FIndex < 0 || FIndex >= FCollection->Count())
    return nullptr;
  return FCollection->Items(FIndex);
}

// ==== TComponent ====================================================================================

TComponent::~TComponent() {
  while (!FComponents.empty()) delete FComponents.back();  // each leaves the list in its destructor
  // Leaves its owner only after its own components are gone.
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount()) TList::Error(SListIndexError, Index);
  return FComponents[static_cast<std::size_t>(Index)];
}

void TComponent::ValidateName(const UnicodeString& NewName, const TComponent* Ignoring) const {
  if (NewName.IsEmpty()) return;
  // Ignoring lets a component pass the check against its own name, as when "btn" becomes "Btn" and
  // the case-blind search finds the component itself.
  if (const TComponent* other = FindComponent(NewName); other && other != Ignoring)
    throw EComponentError(SDuplicateName, {NewName});
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  ValidateName(AComponent->FName, AComponent);
  // The old owner is left only after this, so a failed allocation leaves the component where it
  // was.
  FComponents.reserve(FComponents.size() + 1);  // the only step that can fail, done before any change
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) noexcept {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

TComponent* TComponent::FindComponent(const UnicodeString& AName) const noexcept {
  if (AName.IsEmpty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName.view(), AName.view())) return c;
  return nullptr;
}

void TComponent::SetName(const UnicodeString& NewName) {
  // An exact comparison, so a change of case alone still goes through the checks.
  if (NewName.view() == FName.view()) return;
  if (!NewName.IsEmpty() && !IsComponentName(NewName.view())) throw EComponentError(SInvalidName, {NewName});
  if (FOwner) FOwner->ValidateName(NewName, this);
  FName = NewName;
}

TComponent* MakeComponent(TClass C, TComponent* AOwner) {
  if (!C || !C->InheritsFrom(TComponent::StaticClass()) || !C->Factory) return nullptr;
  auto* component = static_cast<TComponent*>(C->Factory());
  if (!component) return nullptr;
  // A freshly made component has an empty name, so ValidateName returns without searching.
  if (AOwner) AOwner->InsertComponent(component);  // an unnamed component is never a duplicate
  return component;
}

}  // namespace Vesk
