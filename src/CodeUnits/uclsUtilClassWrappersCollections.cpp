// The members of persistent objects, collections, collection items and components.
//
// A collection owns its items and an owner its components: a script variable that still names one of
// them after its owner freed it meets the live-object check. Freeing an item or a component takes it
// out of its collection or owner first. Constructors of collections run the collection's own
// construction for the two collection classes and refuse any other class; items and components are
// made through the class given (its factory), so that a descendant class gets its own kind of object.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Collections.h"

namespace Vesk::UtilClassWrappers {
namespace {

// ---- TPersistent ---------------------------------------------------------------------------------------

void PersistentAssignF(TPersistent* Self, TPersistent* Source) { Self->Assign(Source); }
// The path is returned by value as a `UnicodeString`.
UnicodeString PersistentGetNamePathF(TPersistent* Self) { return Self->GetNamePath(); }

// A parameter list holding only the receiver, shared by the `GetNamePath` row.
constexpr TParameterInfo cPersistentSelf[] = {Self(bxObject, u"TPersistent"_us)};
constexpr TParameterInfo cPersistentAssignP[] = {Self(bxObject, u"TPersistent"_us),
                                                       In(u"Source"_us, bxObject, u"TPersistent"_us)};

// `MakeWrapperRow` binds a wrapper class name, a parameter list and the function. The member
// tables at the end refer to each row only through its `.Class`.
constinit const auto cPersistentAssign =
    MakeWrapperRow(u"TPersistentAssignProcedure"_us, cPersistentAssignP, &PersistentAssignF);
constinit const auto cPersistentGetNamePath =
    MakeWrapperRow(u"TPersistentGetNamePathFunction"_us, cPersistentSelf, &PersistentGetNamePathF);

// ---- TCollection, TOwnedCollection ---------------------------------------------------------------------

TRowResult<TObject*> CollectionCreate(TClassOf<TCollection> C, TClassOf<TCollectionItem> ItemClass) {
  // An exact class comparison, not `InheritsFrom`. A script class derived from `TCollection`
  // therefore falls through to `eInvalidParameter`, as does any class other than these two.
  if (C.Class == TCollection::StaticClass())
    return HandToScript(Detail::Create<TCollection>(ItemClass.Class));
  // Reached through the `TCollection` constructor, a `TOwnedCollection` is made with a `nullptr`
  // owner; the owner is set only through `TOwnedCollection`'s own `Create`.
  if (C.Class == TOwnedCollection::StaticClass())
    return HandToScript(Detail::Create<TOwnedCollection>(nullptr, ItemClass.Class));
  return eInvalidParameter;
}
TObject* OwnerF(TCollection* Self) { return Self->Owner(); }
// An item made for the script is the script's to free too: freeing takes it out of its collection.
TObject* AddF(TCollection* Self) { return HandToScript(Self->Add()); }
void AssignF(TCollection* Self, TPersistent* Source) { Self->Assign(Source); }
void BeginUpdateF(TCollection* Self) { Self->BeginUpdate(); }
void ClearF(TCollection* Self) { Self->Clear(); }
void DeleteF(TCollection* Self, int32_t Index) { Self->Delete(Index); }
void EndUpdateF(TCollection* Self) { Self->EndUpdate(); }
// The found item is returned without `HandToScript`, unlike `Add` and `Insert`.
TObject* FindItemIDF(TCollection* Self, int32_t ID) { return Self->FindItemID(ID); }
// A new enumerator on every call; the script frees it.
TBoxedValue GetEnumeratorF(TCollection* Self) {
  // `V` starts empty. `StoreInBox<bxObject>` puts the enumerator, handed to the script, into it.
  TBoxedValue V;
  StoreInBox<bxObject>(V, HandToScript(Detail::Create<TCollectionEnumerator>(Self)));
  return V;
}
UnicodeString GetNamePathF(TCollection* Self) { return Self->GetNamePath(); }
// Like `Add`: the new item is handed to the script.
TObject* InsertF(TCollection* Self, int32_t Index) { return HandToScript(Self->Insert(Index)); }
int32_t GetCapacityF(TCollection* Self) { return Self->Capacity(); }
void SetCapacityF(TCollection* Self, int32_t Value) { Self->SetCapacity(Value); }
int32_t GetCountF(TCollection* Self) { return Self->Count(); }
TClass GetItemClassF(TCollection* Self) { return Self->ItemClass(); }
// Returned without `HandToScript`, like `FindItemID`.
TObject* GetItemsF(TCollection* Self, int32_t Index) { return Self->Items(Index); }
void SetItemsF(TCollection* Self, int32_t Index, TCollectionItem* Value) { Self->SetItems(Index, Value); }
// Accepts only the exact `TOwnedCollection` class. `AOwner` is passed on as given.
TRowResult<TObject*> OwnedCreate(TClassOf<TOwnedCollection> C, TPersistent* AOwner,
                                 TClassOf<TCollectionItem> ItemClass) {
  // A descendant of `TOwnedCollection` is refused here, just as `CollectionCreate` refuses
  // descendants.
  if (C.Class != TOwnedCollection::StaticClass()) return eInvalidParameter;
  return HandToScript(Detail::Create<TOwnedCollection>(AOwner, ItemClass.Class));
}

// The script type name of the receiver in every `TCollection` parameter list below.
constexpr UnicodeString cTCollection = u"TCollection"_us;
// Constructors take the class (`bxClass`) as receiver, not an object. `ItemClass` is declared with
// script type `TCollectionItemClass`.
constexpr TParameterInfo cCreateP[] = {Self(bxClass, cTCollection),
                                             In(u"ItemClass"_us, bxClass, u"TCollectionItemClass"_us)};
constexpr TParameterInfo cSelf[] = {Self(bxObject, cTCollection)};
constexpr TParameterInfo cSourceP[] = {Self(bxObject, cTCollection),
                                             In(u"Source"_us, bxObject, u"TPersistent"_us)};
// Shared by the `Delete`, `Insert` and `Items` getter rows; each takes one `Integer` index after
// the receiver.
constexpr TParameterInfo cIndexP[] = {Self(bxObject, cTCollection),
                                            In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIDP[] = {Self(bxObject, cTCollection), In(u"ID"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cSetIntP[] = {Self(bxObject, cTCollection),
                                             In(u"Value"_us, bxInt32, u"Integer"_us)};
// The setter of `Items` takes the index first, then the new item.
constexpr TParameterInfo cSetItemsP[] = {Self(bxObject, cTCollection),
                                               In(u"Index"_us, bxInt32, u"Integer"_us),
                                               In(u"Value"_us, bxObject, u"TCollectionItem"_us)};
// The owned collection's constructor adds `AOwner` ahead of `ItemClass`, matching `OwnedCreate`'s
// argument order.
constexpr TParameterInfo cOwnedCreateP[] = {Self(bxClass, u"TOwnedCollection"_us),
                                                  In(u"AOwner"_us, bxObject, u"TPersistent"_us),
                                                  In(u"ItemClass"_us, bxClass, u"TCollectionItemClass"_us)};

// Every collection row's wrapper name starts with "TCollection" and ends in Function or Procedure
// by whether it returns a value.
constinit const auto cCreate = MakeWrapperRow(u"TCollectionCreateFunction"_us, cCreateP, &CollectionCreate);
constinit const auto cOwner = MakeWrapperRow(u"TCollectionOwnerFunction"_us, cSelf, &OwnerF);
constinit const auto cAdd = MakeWrapperRow(u"TCollectionAddFunction"_us, cSelf, &AddF);
constinit const auto cAssign = MakeWrapperRow(u"TCollectionAssignProcedure"_us, cSourceP, &AssignF);
constinit const auto cBeginUpdate =
    MakeWrapperRow(u"TCollectionBeginUpdateProcedure"_us, cSelf, &BeginUpdateF);
constinit const auto cClear = MakeWrapperRow(u"TCollectionClearProcedure"_us, cSelf, &ClearF);
constinit const auto cDelete = MakeWrapperRow(u"TCollectionDeleteProcedure"_us, cIndexP, &DeleteF);
constinit const auto cEndUpdate = MakeWrapperRow(u"TCollectionEndUpdateProcedure"_us, cSelf, &EndUpdateF);
constinit const auto cFindItemID = MakeWrapperRow(u"TCollectionFindItemIDFunction"_us, cIDP, &FindItemIDF);
constinit const auto cGetEnumerator =
    MakeWrapperRow(u"TCollectionGetEnumeratorFunction"_us, cSelf, &GetEnumeratorF);
constinit const auto cGetNamePath =
    MakeWrapperRow(u"TCollectionGetNamePathFunction"_us, cSelf, &GetNamePathF);
constinit const auto cInsert = MakeWrapperRow(u"TCollectionInsertFunction"_us, cIndexP, &InsertF);
constinit const auto cGetCapacity =
    MakeWrapperRow(u"TCollectionGetCapacityFunction"_us, cSelf, &GetCapacityF);
constinit const auto cSetCapacity =
    MakeWrapperRow(u"TCollectionSetCapacityProcedure"_us, cSetIntP, &SetCapacityF);
constinit const auto cGetCount = MakeWrapperRow(u"TCollectionGetCountFunction"_us, cSelf, &GetCountF);
constinit const auto cGetItemClass =
    MakeWrapperRow(u"TCollectionGetItemClassFunction"_us, cSelf, &GetItemClassF);
constinit const auto cGetItems = MakeWrapperRow(u"TCollectionGetItemsFunction"_us, cIndexP, &GetItemsF);
constinit const auto cSetItems = MakeWrapperRow(u"TCollectionSetItemsProcedure"_us, cSetItemsP, &SetItemsF);
constinit const auto cOwnedCreateRow =
    MakeWrapperRow(u"TOwnedCollectionCreateFunction"_us, cOwnedCreateP, &OwnedCreate);

// ---- TCollectionItem -----------------------------------------------------------------------------------

TRowResult<TObject*> ItemCreate(TClassOf<TCollectionItem> C, TCollection* Collection) {
  // The collection item is made through the class given, so a descendant gets its own kind. A nil
  // result from `MakeCollectionItem` becomes `eInvalidParameter`.
  TCollectionItem* Item = MakeCollectionItem(C.Class, Collection);
  if (!Item) return eInvalidParameter;
  return HandToScript(Item);
}
void ReleaseF(TCollectionItem* Self) { Self->Release(); }
UnicodeString ItemGetNamePathF(TCollectionItem* Self) { return Self->GetNamePath(); }
TObject* GetCollectionF(TCollectionItem* Self) { return Self->Collection(); }
void SetCollectionF(TCollectionItem* Self, TCollection* Value) { Self->SetCollection(Value); }
int32_t GetIDF(TCollectionItem* Self) { return Self->ID(); }
int32_t GetIndexF(TCollectionItem* Self) { return Self->Index(); }
void SetIndexF(TCollectionItem* Self, int32_t Value) { Self->SetIndex(Value); }
UnicodeString GetDisplayNameF(TCollectionItem* Self) { return Self->DisplayName(); }
void SetDisplayNameF(TCollectionItem* Self, UnicodeString Value) { Self->SetDisplayName(Value); }

// The script type name for item receivers. Collection-typed item arguments reuse `cTCollection`.
constexpr UnicodeString cTCollectionItem = u"TCollectionItem"_us;
constexpr TParameterInfo cItemCreateP[] = {Self(bxClass, cTCollectionItem),
                                                 In(u"Collection"_us, bxObject, cTCollection)};
constexpr TParameterInfo cItemSelf[] = {Self(bxObject, cTCollectionItem)};
constexpr TParameterInfo cSetCollectionP[] = {Self(bxObject, cTCollectionItem),
                                                    In(u"Value"_us, bxObject, cTCollection)};
constexpr TParameterInfo cItemSetIntP[] = {Self(bxObject, cTCollectionItem),
                                                 In(u"Value"_us, bxInt32, u"Integer"_us)};
// The string argument is declared through `Str`, not `In` with an explicit box kind.
constexpr TParameterInfo cItemSetStrP[] = {Self(bxObject, cTCollectionItem), Str(u"Value"_us)};

// Carries the item class as receiver and the collection as its one argument, in `ItemCreate`'s
// order.
constinit const auto cItemCreate =
    MakeWrapperRow(u"TCollectionItemCreateFunction"_us, cItemCreateP, &ItemCreate);
constinit const auto cRelease = MakeWrapperRow(u"TCollectionItemReleaseProcedure"_us, cItemSelf, &ReleaseF);
constinit const auto cItemGetNamePath =
    MakeWrapperRow(u"TCollectionItemGetNamePathFunction"_us, cItemSelf, &ItemGetNamePathF);
constinit const auto cGetCollection =
    MakeWrapperRow(u"TCollectionItemGetCollectionFunction"_us, cItemSelf, &GetCollectionF);
constinit const auto cSetCollection =
    MakeWrapperRow(u"TCollectionItemSetCollectionProcedure"_us, cSetCollectionP, &SetCollectionF);
constinit const auto cGetID = MakeWrapperRow(u"TCollectionItemGetIDFunction"_us, cItemSelf, &GetIDF);
constinit const auto cGetIndex = MakeWrapperRow(u"TCollectionItemGetIndexFunction"_us, cItemSelf, &GetIndexF);
constinit const auto cSetIndex =
    MakeWrapperRow(u"TCollectionItemSetIndexProcedure"_us, cItemSetIntP, &SetIndexF);
constinit const auto cGetDisplayName =
    MakeWrapperRow(u"TCollectionItemGetDisplayNameFunction"_us, cItemSelf, &GetDisplayNameF);
constinit const auto cSetDisplayName =
    MakeWrapperRow(u"TCollectionItemSetDisplayNameProcedure"_us, cItemSetStrP, &SetDisplayNameF);

// ---- TComponent ----------------------------------------------------------------------------------------

TRowResult<TObject*> ComponentCreate(TClassOf<TComponent> C, TComponent* AOwner) {
  // Made through the given class with `AOwner` as owner. A nil result from `MakeComponent` becomes
  // `eInvalidParameter`.
  TComponent* Component = MakeComponent(C.Class, AOwner);
  if (!Component) return eInvalidParameter;
  return HandToScript(Component);
}
// The name as a boxed string (a copy).
TBoxedValue GetNameF(TComponent* Self) {
  TBoxedValue V;
  StoreInBox<bxUnicodeString>(V, Self->Name());
  return V;
}
void SetNameF(TComponent* Self, UnicodeString Value) { Self->SetName(Value); }
// `Tag` crosses as a signed 64-bit value in both directions.
int64_t GetTagF(TComponent* Self) { return Self->Tag(); }
void SetTagF(TComponent* Self, int64_t Value) { Self->SetTag(Value); }

constexpr UnicodeString cTComponent = u"TComponent"_us;
constexpr TParameterInfo cComponentCreateP[] = {Self(bxClass, cTComponent),
                                                      In(u"AOwner"_us, bxObject, cTComponent)};
constexpr TParameterInfo cComponentSelf[] = {Self(bxObject, cTComponent)};
// The name is written as a Variant of script type `TComponentName`, while `GetNameF` reads it back
// as a boxed string.
constexpr TParameterInfo cSetNameP[] = {Self(bxObject, cTComponent),
                                              In(u"Value"_us, bxVariant, u"TComponentName"_us)};
// The argument's provider is told UInt64 when the call is bound; the value is read as an Int64.
constexpr TParameterInfo cSetTagP[] = {Self(bxObject, cTComponent),
                                             In(u"Value"_us, bxUInt64, u"NativeInt"_us)};

constinit const auto cComponentCreate =
    MakeWrapperRow(u"TComponentCreateFunction"_us, cComponentCreateP, &ComponentCreate);
// The getter's value type is fixed by `GetNameF`'s boxed result.
constinit const auto cGetName = MakeWrapperRow(u"TComponentGetNameFunction"_us, cComponentSelf, &GetNameF);
constinit const auto cSetName = MakeWrapperRow(u"TComponentSetNameProcedure"_us, cSetNameP, &SetNameF);
constinit const auto cGetTag = MakeWrapperRow(u"TComponentGetTagFunction"_us, cComponentSelf, &GetTagF);
// Pairs `cSetTagP` with `SetTagF`, whose parameter is `int64_t`.
constinit const auto cSetTag = MakeWrapperRow(u"TComponentSetTagProcedure"_us, cSetTagP, &SetTagF);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTPersistent[] = {Procedure(u"Assign"_us, cPersistentAssign.Class),
                                               Function(u"GetNamePath"_us, cPersistentGetNamePath.Class)};
// `TypeOf<...>` types the object results, so the script sees e.g. a `TCollectionItem` from `Add`
// while the wrapper returns `TObject*`. Properties with a second row pointer are writable; `Count`
// and `ItemClass` are read-only.
constinit const TClassMember cTCollectionMembers[] = {
    Constructor(u"Create"_us, cCreate.Class),
    Function(u"Owner"_us, cOwner.Class, TypeOf<TPersistent>),
    Function(u"Add"_us, cAdd.Class, TypeOf<TCollectionItem>),
    Procedure(u"Assign"_us, cAssign.Class),
    Procedure(u"BeginUpdate"_us, cBeginUpdate.Class),
    Procedure(u"Clear"_us, cClear.Class),
    Procedure(u"Delete"_us, cDelete.Class),
    Procedure(u"EndUpdate"_us, cEndUpdate.Class),
    Function(u"FindItemID"_us, cFindItemID.Class, TypeOf<TCollectionItem>),
    Function(u"GetEnumerator"_us, cGetEnumerator.Class),
    Function(u"GetNamePath"_us, cGetNamePath.Class),
    Function(u"Insert"_us, cInsert.Class, TypeOf<TCollectionItem>),
    Property(u"Capacity"_us, cGetCapacity.Class, &cSetCapacity.Class),
    Property(u"Count"_us, cGetCount.Class),
    Property(u"ItemClass"_us, cGetItemClass.Class),
    Property(u"Items"_us, cGetItems.Class, &cSetItems.Class, TypeOf<TCollectionItem>)};
// A single constructor row. The other `TCollection` members are not listed in this table.
constinit const TClassMember cTOwnedCollection[] = {Constructor(u"Create"_us, cOwnedCreateRow.Class)};
// `Collection`, `Index` and `DisplayName` are writable. `ID` has no setter.
constinit const TClassMember cTCollectionItemMembers[] = {
    Constructor(u"Create"_us, cItemCreate.Class),
    Procedure(u"Release"_us, cRelease.Class),
    Function(u"GetNamePath"_us, cItemGetNamePath.Class),
    Property(u"Collection"_us, cGetCollection.Class, &cSetCollection.Class, TypeOf<TCollection>),
    Property(u"ID"_us, cGetID.Class),
    Property(u"Index"_us, cGetIndex.Class, &cSetIndex.Class),
    Property(u"DisplayName"_us, cGetDisplayName.Class, &cSetDisplayName.Class)};
// `Name` and `Tag` are both read-write; `Create` makes the component through `ComponentCreate`.
constinit const TClassMember cTComponentMembers[] = {Constructor(u"Create"_us, cComponentCreate.Class),
                                                     Property(u"Name"_us, cGetName.Class, &cSetName.Class),
                                                     Property(u"Tag"_us, cGetTag.Class, &cSetTag.Class)};

}  // namespace

// Each accessor returns one of the static tables above. `TOwnedCollection`'s table holds only its
// constructor.
TMembers TPersistentMembers() noexcept { return cTPersistent; }
TMembers TCollectionMembers() noexcept { return cTCollectionMembers; }
TMembers TOwnedCollectionMembers() noexcept { return cTOwnedCollection; }
TMembers TCollectionItemMembers() noexcept { return cTCollectionItemMembers; }
TMembers TComponentMembers() noexcept { return cTComponentMembers; }

}  // namespace Vesk::UtilClassWrappers
