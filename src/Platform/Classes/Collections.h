// Collections and components: TCollection, an ordered list of numbered items of one item class that it
// owns; TOwnedCollection, a collection that names the object it belongs to; TCollectionItem, the items;
// and TComponent, a named object that owns the components made with it as their owner.
//
// Ownership is strict and one way: a collection frees its items (Delete, Clear, its own end), an owner
// frees its components (its own end). An item or component that is freed first leaves its collection
// or owner in its destructor, so nothing is freed twice and no list keeps a dead pointer. Indexes come
// straight from scripts and are checked before the items are touched (EListError, the list's texts).
//
// The classes have no constructor that other classes override: a "virtual constructor" is the class's
// factory (default construction) followed by the step that the constructor's argument stands for
// (SetCollection for an item, InsertComponent for a component), which MakeCollectionItem and
// MakeComponent do for a class given at run time.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Classes/Persistent.h"

namespace Vesk {

VESK_EXCEPTION(EComponentError, Exception)

class TCollection;

class TCollectionItem : public TPersistent {
  VESK_CLASS(TCollectionItem, TPersistent)
  TCollectionItem() noexcept = default;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  // Leaves its collection first.
  ~TCollectionItem() override;

  TCollection* Collection() const noexcept { return FCollection; }
  // Moves the item out of its collection and appends it to Value (null only takes it out); the item
  // gets Value's next ID.
  void SetCollection(TCollection* Value);
  // Takes the item out of its collection without freeing it; whoever holds it now owns it.
  void Release() { SetCollection(nullptr); }
  int32_t ID() const noexcept { return FID; }
  // The position in its collection; -1 without one. Setting moves the item (nothing without one).
  int32_t Index() const noexcept;
  void SetIndex(int32_t Value);
  // The base shows its class name and keeps no name of its own; a descendant with a name overrides both.
  virtual UnicodeString DisplayName() const { return ClassName(); }
  virtual void SetDisplayName(const UnicodeString& Value) {}
  // "Collection path[Index]", or the class name without a collection.
  UnicodeString GetNamePath() const override;
  // A plain item has no contents: from another item there is nothing to copy. Anything else (null
  // included) is the assign error.
  void Assign(const TPersistent* Source) override;

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int32_t FID = 0;
};

// An item of class C (C descends from TCollectionItem and can be made) appended to Collection, or a free
// one when Collection is null; null when C cannot be made.
TCollectionItem* MakeCollectionItem(TClass C, TCollection* Collection);

class TCollection : public TPersistent {
  VESK_CLASS(TCollection, TPersistent)
  // Without an item class, Add and Insert raise and create nothing.
  TCollection() noexcept = default;
  explicit TCollection(TClass ItemClass) noexcept : FItemClass(ItemClass) {}
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  // Frees its items.
  ~TCollection() override;

  // A new item of ItemClass, appended; the collection owns it.
  TCollectionItem* Add();
  // A new item moved to Index (0 to Count).
  TCollectionItem* Insert(int32_t Index);
  void Delete(int32_t Index);
  void Clear();
  // From another collection: the items are replaced by as many new items, each given the contents of
  // its counterpart. Anything else, null included, is the assign error; the items stay as they were.
  void Assign(const TPersistent* Source) override;
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate() noexcept {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  int32_t UpdateCount() const noexcept { return FUpdateCount; }
  // The item with that ID; null when none has it.
  TCollectionItem* FindItemID(int32_t ID) const noexcept;

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(FItems.capacity()); }
  // Below Count, or beyond the largest list, is the list's capacity error.
  void SetCapacity(int32_t Value);
  TClass ItemClass() const noexcept { return FItemClass; }
  TCollectionItem* Items(int32_t Index) const;
  // Gives the item at Index the contents of Value (the item stays; Value is not inserted).
  void SetItems(int32_t Index, const TCollectionItem* Value);
  // The object the collection belongs to; the base belongs to none.
  virtual TPersistent* Owner() const noexcept { return nullptr; }

 private:
  friend class TCollectionItem;
  void CheckIndex(int32_t Index) const;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item) noexcept;
  TCollectionItem* NewItem();

  std::vector<TCollectionItem*> FItems;
  TClass FItemClass = nullptr;
  int32_t FNextID = 0;
  int32_t FUpdateCount = 0;
};

// A collection that names its owner. The owner does not own it, and it does not keep the owner alive:
// once the owner is freed, Owner is null.
class TOwnedCollection : public TCollection {
  VESK_CLASS(TOwnedCollection, TCollection)
  TOwnedCollection() noexcept = default;
  TOwnedCollection(TPersistent* AOwner, TClass ItemClass) noexcept : TCollection(ItemClass), FOwner(AOwner) {}
  TPersistent* Owner() const noexcept override;

 private:
  TPersistent* FOwner = nullptr;
};

// Walks a collection's items; it ends early, without touching memory, when its collection is freed.
class TCollectionEnumerator : public TObject {
  VESK_CLASS(TCollectionEnumerator, TObject)
  TCollectionEnumerator() noexcept = default;
  explicit TCollectionEnumerator(TCollection* Collection) noexcept : FCollection(Collection) {}
  bool MoveNext() noexcept;
  TCollectionItem* Current() const noexcept;

 private:
  TCollection* FCollection = nullptr;
  int32_t FIndex = -1;
};

class TComponent : public TPersistent {
  VESK_CLASS(TComponent, TPersistent)
  TComponent() noexcept = default;
  explicit TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Frees the components it owns (the last first), then leaves its owner.
  ~TComponent() override;

  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const;
  // Takes AComponent into the owned components (out of its former owner's); a name that another
  // component of this owner has already is refused with EComponentError, nothing changed.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent) noexcept;
  // The owned component of that name (compared without regard to case); null when none.
  TComponent* FindComponent(const UnicodeString& AName) const noexcept;

  const UnicodeString& Name() const noexcept { return FName; }
  // An identifier (letter or "_", then letters, digits, "_") or empty; not the name of another
  // component of the same owner. Otherwise EComponentError, and the name stays.
  virtual void SetName(const UnicodeString& NewName);
  int64_t Tag() const noexcept { return FTag; }
  void SetTag(int64_t Value) noexcept { FTag = Value; }
  UnicodeString GetNamePath() const override { return FName; }

 private:
  void ValidateName(const UnicodeString& NewName, const TComponent* Ignoring) const;

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  UnicodeString FName;
  int64_t FTag = 0;
};

// A component of class C (which descends from TComponent and can be made) owned by AOwner (null: none);
// null when C cannot be made.
TComponent* MakeComponent(TClass C, TComponent* AOwner);

}  // namespace Vesk
