/*
 * Checks TCollection and TComponent ownership rules. Items get rising IDs per collection and can
 * move or detach through SetCollection and Release. A collection frees the items it holds. Assign
 * and SetItems copy contents through each item's Assign. TNamedItem adds a text field so copies
 * are visible, and Ids reads the ID order. Component cases cover owner trees that free their
 * children, name checks, case-insensitive uniqueness under one owner, and failures that must leave
 * state unchanged.
 */
#include "Platform/Classes/Collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Classes/Bits.h"
#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

// An item with contents of its own, to see what Assign and Items copy.
class TNamedItem : public TCollectionItem {
  // An item with its own Text, which DisplayName reads and writes.
  VESK_CLASS(TNamedItem, TCollectionItem)
  UnicodeString Text;
  UnicodeString DisplayName() const override { return Text; }
  void SetDisplayName(const UnicodeString& Value) override { Text = Value; }
  // Copies Text only from another TNamedItem; any other source goes to the base Assign.
  void Assign(const TPersistent* Source) override {
    if (const auto* N = CheckedObjectCast<TNamedItem>(Source)) {
      Text = N->Text;
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

std::vector<int32_t> Ids(const TCollection& C) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < C.Count(); ++I) R.push_back(C.Items(I)->ID());
  return R;
}

TEST(Collections, ItemsAreNumberedInOrderOfArrivalAndFoundByTheirID) {
  auto C = New<TCollection>(TCollectionItem::StaticClass());
  TCollectionItem* A = C->Add();
  TCollectionItem* B = C->Add();
  TCollectionItem* First = C->Insert(0);
  // IDs follow arrival (A 0, B 1, the inserted item 2), not position, so inserting at 0 gives the
  // order 2, 0, 1.
  EXPECT_EQ(Ids(*C), (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(First->Index(), 0);
  EXPECT_EQ(C->FindItemID(1), B);
  EXPECT_EQ(C->FindItemID(7), nullptr);
  // The name path uses A's index, 1 after the insert, not its ID.
  EXPECT_EQ(ToUTF8(A->GetNamePath()), "TCollection[1]");
  // Moving B from index 2 to 0 shifts the others down, giving 1, 2, 0.
  B->SetIndex(0);
  EXPECT_EQ(Ids(*C), (std::vector<int32_t>{1, 2, 0}));
  // Index 3 equals Count, which SetIndex refuses.
  EXPECT_THROW(B->SetIndex(3), EListError);
  EXPECT_THROW(C->Insert(4), EListError);
  EXPECT_THROW(C->Delete(-1), EListError);
  EXPECT_EQ(C->Count(), 3);
  // A deleted ID is not given again.
  C->Delete(0);
  // The counter stands at 3 after three creations, so the next item gets 3 even though an ID was
  // freed.
  EXPECT_EQ(C->Add()->ID(), 3);
}

TEST(Collections, ItemsLeaveTheirCollectionWhenFreedReleasedOrMoved) {
  auto C = New<TCollection>(TCollectionItem::StaticClass());
  auto D = New<TCollection>(TCollectionItem::StaticClass());
  D->Add();
  TCollectionItem* A = C->Add();
  TCollectionItem* B = C->Add();
  // Deleting an item directly takes it out of C's list before it is freed, so C counts one.
  delete A;  // leaves C first
  EXPECT_EQ(C->Count(), 1);
  B->SetCollection(D.get());
  EXPECT_EQ(C->Count(), 0);
  EXPECT_EQ(D->Count(), 2);
  // Moving to D draws a new ID from D's counter; D had issued 0, so B gets 1.
  EXPECT_EQ(B->ID(), 1);  // D's next number
  B->Release();
  EXPECT_EQ(B->Collection(), nullptr);
  // After Release the item has no collection and Index reports -1.
  EXPECT_EQ(B->Index(), -1);
  B->SetIndex(5);  // without a collection nothing happens
  D.reset();
  // Release hands ownership to the caller, so freeing D leaves B alive and the test must delete
  // it.
  EXPECT_TRUE(TObject::IsLiveObject(B));  // released: it belongs to whoever holds it
  delete B;
  // A collection frees what it holds.
  TCollectionItem* Kept = C->Add();
  C.reset();
  EXPECT_FALSE(TObject::IsLiveObject(Kept));
}

TEST(Collections, WritingItemsAndAssignCopyContentsAndKeepTheCount) {
  auto C = New<TCollection>(TNamedItem::StaticClass());
  auto Src = New<TCollection>(TNamedItem::StaticClass());
  for (const char16_t* T : {u"a", u"b"}) static_cast<TNamedItem*>(Src->Add())->Text = UnicodeString(T);
  C->Add();
  TInPlace<TNamedItem> Loose;
  Loose.Text = u"x"_us;
  // The loose item's contents are copied into the existing item rather than adopted, so Count
  // stays 1.
  C->SetItems(0, &Loose);
  EXPECT_EQ(C->Count(), 1);
  EXPECT_EQ(ToUTF8(C->Items(0)->DisplayName()), "x");
  // A null source raises EConvertError.
  EXPECT_THROW(C->SetItems(0, nullptr), EConvertError);
  C->Assign(Src.get());
  ASSERT_EQ(C->Count(), 2);
  EXPECT_EQ(ToUTF8(C->Items(1)->DisplayName()), "b");
  // Assign builds C's items anew with copied contents instead of sharing Src's item objects.
  EXPECT_NE(C->Items(1), Src->Items(1));

  // Plain items have nothing to copy, and still stay where they are.
  auto Plain = New<TCollection>(TCollectionItem::StaticClass());
  Plain->Add();
  Plain->SetItems(0, Src->Items(0));
  // Assign resizes Plain to Src's count of 2 even though the items carry nothing to copy.
  Plain->Assign(Src.get());
  EXPECT_EQ(Plain->Count(), 2);

  struct TCase {
    const TPersistent* Source;
    const char* Message;
  };
  TBits Bits;  // not persistent: only a script's argument check sees it
  auto Other = New<TComponent>();
  // Both sources are refused; the message names the source class, or nil. C's two items stay in
  // place.
  for (const TCase& K : {TCase{nullptr, "Cannot assign a nil to a TCollection"},
                         TCase{Other.get(), "Cannot assign a TComponent to a TCollection"}}) {
    try {
      C->Assign(K.Source);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& E) {
      EXPECT_EQ(ToUTF8(E.Message()), K.Message);
    }
    EXPECT_EQ(C->Count(), 2);
  }
}

TEST(Collections, WithoutAnItemClassNothingIsCreated) {
  auto C = New<TCollection>();
  const std::size_t Before = TObject::LiveObjectCount();
  // Without an item class, Add and Insert throw before creating anything, as the unchanged
  // live-object count shows.
  EXPECT_THROW(C->Add(), EListError);
  EXPECT_THROW(C->Insert(0), EListError);
  EXPECT_EQ(TObject::LiveObjectCount(), Before);
  EXPECT_EQ(C->Count(), 0);
  // Assign of items it cannot make keeps what it has.
  auto Src = New<TCollection>(TCollectionItem::StaticClass());
  Src->Add();
  EXPECT_THROW(C->Assign(Src.get()), EListError);
  EXPECT_EQ(C->ItemClass(), nullptr);
  // MakeCollectionItem returns null for a class that is not a collection item and adds nothing to
  // Src.
  EXPECT_EQ(MakeCollectionItem(TBits::StaticClass(), Src.get()), nullptr);
  EXPECT_EQ(Src->Count(), 1);
}

TEST(Collections, AnOwnedCollectionForgetsAnOwnerThatWasFreed) {
  auto Owner = New<TComponent>();
  auto C = New<TOwnedCollection>(Owner.get(), TCollectionItem::StaticClass());
  EXPECT_EQ(C->Owner(), Owner.get());
  Owner.reset();
  // Freeing the owner resets the collection's Owner to null.
  EXPECT_EQ(C->Owner(), nullptr);
  // A plain TCollection reports no owner.
  EXPECT_EQ(New<TCollection>()->Owner(), nullptr);
}

TEST(Collections, AnEnumeratorWalksTheItemsAndStopsWhenItsCollectionGoes) {
  auto C = New<TCollection>(TCollectionItem::StaticClass());
  TCollectionItem* A = C->Add();
  TCollectionItem* B = C->Add();
  TCollectionEnumerator E(C.get());
  std::vector<TCollectionItem*> Seen;
  while (E.MoveNext()) Seen.push_back(E.Current());
  EXPECT_EQ(Seen, (std::vector<TCollectionItem*>{A, B}));
  TCollectionEnumerator Late(C.get());
  C.reset();
  // Once its collection is freed, the enumerator reports no more items and a null Current.
  EXPECT_FALSE(Late.MoveNext());
  EXPECT_EQ(Late.Current(), nullptr);
}

TEST(Components, AnOwnerFreesItsTreeAndAFreedComponentLeavesItsOwner) {
  auto Root = New<TComponent>();
  // MakeComponent creates a component owned by the given owner; ComponentCount counts direct
  // children only, so Grandchild is not in Root's count.
  TComponent* Child = MakeComponent(TComponent::StaticClass(), Root.get());
  TComponent* Grandchild = MakeComponent(TComponent::StaticClass(), Child);
  TComponent* Other = MakeComponent(TComponent::StaticClass(), Root.get());
  EXPECT_EQ(Root->ComponentCount(), 2);
  EXPECT_EQ(Grandchild->Owner(), Child);
  delete Other;
  EXPECT_EQ(Root->ComponentCount(), 1);
  // After Other is deleted only index 0 remains, so index 1 throws.
  EXPECT_THROW(Root->Components(1), EListError);
  Root.reset();
  EXPECT_FALSE(TObject::IsLiveObject(Child));
  EXPECT_FALSE(TObject::IsLiveObject(Grandchild));
  // MakeComponent returns null for a class that is not a component.
  EXPECT_EQ(MakeComponent(TCollection::StaticClass(), nullptr), nullptr);
}

TEST(Components, NamesAreIdentifiersAndUniqueUnderOneOwner) {
  auto Root = New<TComponent>();
  TComponent* A = MakeComponent(TComponent::StaticClass(), Root.get());
  TComponent* B = MakeComponent(TComponent::StaticClass(), Root.get());
  A->SetName(u"Button1"_us);
  struct TCase {
    const char16_t* Name;
    const char* Message;
  };
  // Each rejected name throws EComponentError and leaves B unnamed: a case-only match with A's
  // name, a leading digit, and a space.
  for (const TCase& K : {TCase{u"button1", "A component named button1 already exists"},
                         TCase{u"1st", "'1st' is not a valid component name"},
                         TCase{u"a b", "'a b' is not a valid component name"}}) {
    try {
      B->SetName(UnicodeString(K.Name));
      ADD_FAILURE() << "no error";
    } catch (const EComponentError& E) {
      EXPECT_EQ(ToUTF8(E.Message()), K.Message);
    }
    EXPECT_EQ(ToUTF8(B->Name()), "");
  }
  B->SetName(u"_Two2"_us);
  // A case variant of its own name does not clash with itself, and FindComponent matches without
  // regard to case.
  A->SetName(u"BUTTON1"_us);  // its own name in another case
  EXPECT_EQ(Root->FindComponent(u"button1"_us), A);
  // With no owner name in front, B's path is just its own name.
  EXPECT_EQ(ToUTF8(B->GetNamePath()), "_Two2");
  A->SetName(UnicodeString());
  B->SetName(UnicodeString());  // empty names never clash
  // A named component joins no owner that has its name already.
  auto Loose = New<TComponent>();
  Loose->SetName(u"_Two2"_us);
  B->SetName(u"_Two2"_us);
  // Loose carries the name B holds, so Root refuses to adopt it and Loose stays without an owner.
  EXPECT_THROW(Root->InsertComponent(Loose.get()), EComponentError);
  EXPECT_EQ(Loose->Owner(), nullptr);
  Loose->SetTag(-5);
  EXPECT_EQ(Loose->Tag(), -5);
}

}  // namespace
}  // namespace Vesk
