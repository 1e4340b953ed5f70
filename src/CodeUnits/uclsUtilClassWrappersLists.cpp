// The members of pointer lists, object lists, stacks and queues (TList, TObjectList, TOrderedList,
// TObjectStack, TObjectQueue); TStack and TQueue are known to scripts as types.
//
// Pointers cross as typed pointers: only the address reaches a list, and what comes back carries no
// type. Enumerations (directions, assign operators) are read as Int32 and only their low 8 bits count.
// Object results are checked against the live objects, so an item that its owner freed reads as nil.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Lists.h"

namespace Vesk::UtilClassWrappers {
namespace {

// Only the low byte of the script's Int32 survives. For example, 257 becomes 1 and -1 becomes 255,
// and the result is then cast to TDirection.
TDirection Direction(int32_t Value) noexcept { return static_cast<TDirection>(static_cast<uint8_t>(Value)); }
// The type half is null, so a pointer read back from a list never carries the type it had when it
// went in.
TTypedPointer Untyped(void* P) noexcept { return {P, nullptr}; }
// Each object read out of a TObjectList, stack or queue passes through here. The raw pointer
// becomes an object reference only if the live-object check accepts it.
TObject* Live(void* P) noexcept { return CheckedObjectCast<TObject>(P); }

// ---- TList ---------------------------------------------------------------------------------------------

int32_t AddF(TList* Self, TTypedPointer Item) { return Self->Add(Item.Pointer); }
// Clear goes straight to the list. Whatever the pointers point at is untouched, since the list
// holds only addresses.
void ClearF(TList* Self) { Self->Clear(); }
void DeleteF(TList* Self, int32_t Index) { Self->Delete(Index); }
void ExchangeF(TList* Self, int32_t Index1, int32_t Index2) { Self->Exchange(Index1, Index2); }
// Expand's result is returned as a TObject here, and the TList table declares its script type as
// TList.
TObject* ExpandF(TList* Self) { return Self->Expand(); }
// Only Item.Pointer is searched for. The returned pointer is rebuilt with Untyped, so its type is
// lost.
TTypedPointer ExtractF(TList* Self, TTypedPointer Item) { return Untyped(Self->Extract(Item.Pointer)); }
TTypedPointer ExtractItemF(TList* Self, TTypedPointer Item, int32_t D) {
  // The direction goes through Direction, so only the low byte of D picks the search direction.
  return Untyped(Self->ExtractItem(Item.Pointer, Direction(D)));
}
TTypedPointer FirstF(TList* Self) { return Untyped(Self->First()); }
// Matching uses the address alone. Two typed pointers with the same address but different types
// find the same entry.
int32_t IndexOfF(TList* Self, TTypedPointer Item) { return Self->IndexOf(Item.Pointer); }
int32_t IndexOfItemF(TList* Self, TTypedPointer Item, int32_t D) {
  return Self->IndexOfItem(Item.Pointer, Direction(D));
}
void InsertF(TList* Self, int32_t Index, TTypedPointer Item) { Self->Insert(Index, Item.Pointer); }
TTypedPointer LastF(TList* Self) { return Untyped(Self->Last()); }
void MoveF(TList* Self, int32_t CurIndex, int32_t NewIndex) { Self->Move(CurIndex, NewIndex); }
// Remove also matches by address only and returns the list's own result.
int32_t RemoveF(TList* Self, TTypedPointer Item) { return Self->Remove(Item.Pointer); }
int32_t RemoveItemF(TList* Self, TTypedPointer Item, int32_t D) {
  return Self->RemoveItem(Item.Pointer, Direction(D));
}
void PackF(TList* Self) { Self->Pack(); }
// A nil ListA is the list's own error; ordinals beyond laDestUnique change nothing more.
void AssignF(TList* Self, TList* ListA, int32_t AOperator, TList* ListB) {
  // AOperator is cut to its low byte like the directions. For example, 256 reaches Assign as
  // ordinal 0.
  Self->Assign(ListA, static_cast<TListAssignOp>(static_cast<uint8_t>(AOperator)), ListB);
}
int32_t GetCapacityF(TList* Self) { return Self->Capacity(); }
void SetCapacityF(TList* Self, int32_t Value) { Self->SetCapacity(Value); }
int32_t GetCountF(TList* Self) { return Self->Count(); }
// Setting Count is passed straight to the list; what it does with the new slots is the list's own
// rule.
void SetCountF(TList* Self, int32_t Value) { Self->SetCount(Value); }
TTypedPointer GetItemsF(TList* Self, int32_t Index) { return Untyped(Self->Get(Index)); }
// Only the address is stored, so the type given by the script is not kept for a later Items read.
void SetItemsF(TList* Self, int32_t Index, TTypedPointer Value) { Self->Put(Index, Value.Pointer); }

// Each parameter array lists Self first and then the inputs in the wrapper's order. A row that
// pairs an array with a wrapper of another shape would bind the wrong arguments.
constexpr UnicodeString cTListName = u"TList"_us;
// Self as bxObject means these rows are called on a list instance, not on the class.
constexpr TParameterInfo cSelf[] = {Self(bxObject, cTListName)};
constexpr TParameterInfo cItem[] = {Self(bxObject, cTListName),
                                          In(u"Item"_us, bxPointer, u"Pointer"_us)};
// Direction is declared as a script Int32 with the type name TDirection, which is why the wrappers
// take int32_t and narrow it themselves.
constexpr TParameterInfo cItemDirection[] = {Self(bxObject, cTListName),
                                                   In(u"Item"_us, bxPointer, u"Pointer"_us),
                                                   In(u"Direction"_us, bxInt32, u"TDirection"_us)};
constexpr TParameterInfo cIndex[] = {Self(bxObject, cTListName),
                                           In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIndex12[] = {Self(bxObject, cTListName),
                                             In(u"Index1"_us, bxInt32, u"Integer"_us),
                                             In(u"Index2"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cInsertP[] = {Self(bxObject, cTListName),
                                             In(u"Index"_us, bxInt32, u"Integer"_us),
                                             In(u"Item"_us, bxPointer, u"Pointer"_us)};
constexpr TParameterInfo cMoveP[] = {Self(bxObject, cTListName),
                                           In(u"CurIndex"_us, bxInt32, u"Integer"_us),
                                           In(u"NewIndex"_us, bxInt32, u"Integer"_us)};
// ListA and ListB are both declared as TList objects. The operator between them is an Int32 named
// TListAssignOp.
constexpr TParameterInfo cAssignP[] = {
    Self(bxObject, cTListName), In(u"ListA"_us, bxObject, cTListName),
    In(u"AOperator"_us, bxInt32, u"TListAssignOp"_us), In(u"ListB"_us, bxObject, cTListName)};
constexpr TParameterInfo cSetInt[] = {Self(bxObject, cTListName),
                                            In(u"Value"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cSetItemsP[] = {Self(bxObject, cTListName),
                                               In(u"Index"_us, bxInt32, u"Integer"_us),
                                               In(u"Value"_us, bxPointer, u"Pointer"_us)};

// Each row pairs an internal name with a parameter array and a wrapper. The member tables below
// refer to a row through its Class field.
constinit const auto cAdd = MakeWrapperRow(u"TListAddFunction"_us, cItem, &AddF);
constinit const auto cClear = MakeWrapperRow(u"TListClearProcedure"_us, cSelf, &ClearF);
constinit const auto cDelete = MakeWrapperRow(u"TListDeleteProcedure"_us, cIndex, &DeleteF);
constinit const auto cExchange = MakeWrapperRow(u"TListExchangeProcedure"_us, cIndex12, &ExchangeF);
constinit const auto cExpand = MakeWrapperRow(u"TListExpandFunction"_us, cSelf, &ExpandF);
constinit const auto cExtract = MakeWrapperRow(u"TListExtractFunction"_us, cItem, &ExtractF);
constinit const auto cExtractItem =
    MakeWrapperRow(u"TListExtractItemFunction"_us, cItemDirection, &ExtractItemF);
constinit const auto cFirst = MakeWrapperRow(u"TListFirstFunction"_us, cSelf, &FirstF);
constinit const auto cIndexOf = MakeWrapperRow(u"TListIndexOfFunction"_us, cItem, &IndexOfF);
constinit const auto cIndexOfItem =
    MakeWrapperRow(u"TListIndexOfItemFunction"_us, cItemDirection, &IndexOfItemF);
constinit const auto cInsert = MakeWrapperRow(u"TListInsertProcedure"_us, cInsertP, &InsertF);
constinit const auto cLast = MakeWrapperRow(u"TListLastFunction"_us, cSelf, &LastF);
constinit const auto cMove = MakeWrapperRow(u"TListMoveProcedure"_us, cMoveP, &MoveF);
constinit const auto cRemove = MakeWrapperRow(u"TListRemoveFunction"_us, cItem, &RemoveF);
constinit const auto cRemoveItem =
    MakeWrapperRow(u"TListRemoveItemFunction"_us, cItemDirection, &RemoveItemF);
constinit const auto cPack = MakeWrapperRow(u"TListPackProcedure"_us, cSelf, &PackF);
// Assign uses cAssignP, the only TList array with two list arguments.
constinit const auto cAssign = MakeWrapperRow(u"TListAssignProcedure"_us, cAssignP, &AssignF);
constinit const auto cGetCapacity = MakeWrapperRow(u"TListGetCapacityFunction"_us, cSelf, &GetCapacityF);
constinit const auto cSetCapacity = MakeWrapperRow(u"TListSetCapacityProcedure"_us, cSetInt, &SetCapacityF);
constinit const auto cGetCount = MakeWrapperRow(u"TListGetCountFunction"_us, cSelf, &GetCountF);
constinit const auto cSetCount = MakeWrapperRow(u"TListSetCountProcedure"_us, cSetInt, &SetCountF);
// Items reads use cIndex, and writes use cSetItemsP, which adds the Value pointer after Index.
constinit const auto cGetItems = MakeWrapperRow(u"TListGetItemsFunction"_us, cIndex, &GetItemsF);
constinit const auto cSetItems = MakeWrapperRow(u"TListSetItemsProcedure"_us, cSetItemsP, &SetItemsF);

// ---- TObjectList ---------------------------------------------------------------------------------------

TObject* ObjectListCreate(TClassOf<TObjectList> C) {
  // The new list passes through HandToScript before it reaches the script, in the same way as in
  // ObjectListCreateOwns and OrderedCreate.
  return HandToScript(Bindings::CreateInstanceOf(C.Class));
}
TObject* ObjectListCreateOwns(TClassOf<TObjectList> C, bool AOwnsObjects) {
  // The cast relies on C.Class being TObjectList or a descendant, which the TClassOf<TObjectList>
  // parameter carries. SetOwnsObjects runs before the handover, so the script receives the list
  // already in the chosen mode.
  auto* L = static_cast<TObjectList*>(Bindings::CreateInstanceOf(C.Class));
  L->SetOwnsObjects(AOwnsObjects);
  return HandToScript(L);
}
// Add takes the object as given. Only results read back out go through Live.
int32_t OAddF(TObjectList* Self, TObject* AObject) { return Self->Add(AObject); }
// Extract's result is checked through Live, so an item already freed elsewhere comes back as nil
// rather than as a stale address.
TObject* OExtractF(TObjectList* Self, TObject* Item) { return Live(Self->Extract(Item)); }
TObject* OExtractItemF(TObjectList* Self, TObject* Item, int32_t D) {
  return Live(Self->ExtractItem(Item, Direction(D)));
}
// Remove and RemoveItem return the list's index result as-is and take no Live check, since no
// object comes back.
int32_t ORemoveF(TObjectList* Self, TObject* AObject) { return Self->Remove(AObject); }
int32_t ORemoveItemF(TObjectList* Self, TObject* AObject, int32_t D) {
  return Self->RemoveItem(AObject, Direction(D));
}
int32_t OIndexOfF(TObjectList* Self, TObject* AObject) { return Self->IndexOf(AObject); }
int32_t OIndexOfItemF(TObjectList* Self, TObject* AObject, int32_t D) {
  return Self->IndexOfItem(AObject, Direction(D));
}
// AClass, AExact and AStartAt reach FindInstanceOf unchanged; any start-index limits are the
// list's own.
int32_t FindInstanceOfF(TObjectList* Self, TClass AClass, bool AExact, int32_t AStartAt) {
  return Self->FindInstanceOf(AClass, AExact, AStartAt);
}
void OInsertF(TObjectList* Self, int32_t Index, TObject* AObject) { Self->Insert(Index, AObject); }
TObject* OFirstF(TObjectList* Self) { return Live(Self->First()); }
TObject* OLastF(TObjectList* Self) { return Live(Self->Last()); }
// OwnsObjects is read and written straight through. Changing it later alters what the list does
// with its items from then on.
bool GetOwnsObjectsF(TObjectList* Self) { return Self->OwnsObjects(); }
void SetOwnsObjectsF(TObjectList* Self, bool Value) { Self->SetOwnsObjects(Value); }
// The indexed getter checks each read through Live.
TObject* OGetItemsF(TObjectList* Self, int32_t Index) { return Live(Self->Items(Index)); }
void OSetItemsF(TObjectList* Self, int32_t Index, TObject* Value) { Self->SetItems(Index, Value); }

constexpr UnicodeString cTObjectListName = u"TObjectList"_us;
// Both Create arrays take Self as bxClass, because a constructor is called on the class, not on an
// object.
constexpr TParameterInfo cOClassSelf[] = {Self(bxClass, cTObjectListName)};
constexpr TParameterInfo cOCreateOwns[] = {Self(bxClass, cTObjectListName),
                                                 In(u"AOwnsObjects"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cOSelf[] = {Self(bxObject, cTObjectListName)};
constexpr TParameterInfo cOAObject[] = {Self(bxObject, cTObjectListName),
                                              In(u"AObject"_us, bxObject, u"TObject"_us)};
constexpr TParameterInfo cOItem[] = {Self(bxObject, cTObjectListName),
                                           In(u"Item"_us, bxObject, u"TObject"_us)};
constexpr TParameterInfo cOItemDirection[] = {Self(bxObject, cTObjectListName),
                                                    In(u"Item"_us, bxObject, u"TObject"_us),
                                                    In(u"Direction"_us, bxInt32, u"TListTDirection"_us)};
constexpr TParameterInfo cOAObjectDirection[] = {Self(bxObject, cTObjectListName),
                                                       In(u"AObject"_us, bxObject, u"TObject"_us),
                                                       In(u"ADirection"_us, bxInt32, u"TListTDirection"_us)};
// AClass arrives as a script class value (bxClass), not as an object.
constexpr TParameterInfo cFindInstanceOfP[] = {
    Self(bxObject, cTObjectListName), In(u"AClass"_us, bxClass, u"TClass"_us),
    In(u"AExact"_us, bxBoolean, u"Boolean"_us), In(u"AStartAt"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cOInsertP[] = {Self(bxObject, cTObjectListName),
                                              In(u"Index"_us, bxInt32, u"Integer"_us),
                                              In(u"AObject"_us, bxObject, u"TObject"_us)};
constexpr TParameterInfo cOSetBool[] = {Self(bxObject, cTObjectListName),
                                              In(u"Value"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cOIndex[] = {Self(bxObject, cTObjectListName),
                                            In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cOSetItemsP[] = {Self(bxObject, cTObjectListName),
                                                In(u"Index"_us, bxInt32, u"Integer"_us),
                                                In(u"Value"_us, bxObject, u"TObject"_us)};

// Two constructor rows share the script name Create, and the 01 suffix keeps their internal names
// distinct.
constinit const auto cOCreate =
    MakeWrapperRow(u"TObjectListCreateFunction"_us, cOClassSelf, &ObjectListCreate);
constinit const auto cOCreate01 =
    MakeWrapperRow(u"TObjectListCreateFunction01"_us, cOCreateOwns, &ObjectListCreateOwns);
constinit const auto cOAdd = MakeWrapperRow(u"TObjectListAddFunction"_us, cOAObject, &OAddF);
constinit const auto cOExtract = MakeWrapperRow(u"TObjectListExtractFunction"_us, cOItem, &OExtractF);
constinit const auto cOExtractItem =
    MakeWrapperRow(u"TObjectListExtractItemFunction"_us, cOItemDirection, &OExtractItemF);
constinit const auto cORemove = MakeWrapperRow(u"TObjectListRemoveFunction"_us, cOAObject, &ORemoveF);
constinit const auto cORemoveItem =
    MakeWrapperRow(u"TObjectListRemoveItemFunction"_us, cOAObjectDirection, &ORemoveItemF);
constinit const auto cOIndexOf = MakeWrapperRow(u"TObjectListIndexOfFunction"_us, cOAObject, &OIndexOfF);
constinit const auto cOIndexOfItem =
    MakeWrapperRow(u"TObjectListIndexOfItemFunction"_us, cOAObjectDirection, &OIndexOfItemF);
constinit const auto cFindInstanceOf =
    MakeWrapperRow(u"TObjectListFindInstanceOfFunction"_us, cFindInstanceOfP, &FindInstanceOfF);
constinit const auto cOInsert = MakeWrapperRow(u"TObjectListInsertProcedure"_us, cOInsertP, &OInsertF);
constinit const auto cOFirst = MakeWrapperRow(u"TObjectListFirstFunction"_us, cOSelf, &OFirstF);
constinit const auto cOLast = MakeWrapperRow(u"TObjectListLastFunction"_us, cOSelf, &OLastF);
constinit const auto cGetOwnsObjects =
    MakeWrapperRow(u"TObjectListGetOwnsObjectsFunction"_us, cOSelf, &GetOwnsObjectsF);
constinit const auto cSetOwnsObjects =
    MakeWrapperRow(u"TObjectListSetOwnsObjectsProcedure"_us, cOSetBool, &SetOwnsObjectsF);
constinit const auto cOGetItems = MakeWrapperRow(u"TObjectListGetItemsFunction"_us, cOIndex, &OGetItemsF);
constinit const auto cOSetItems =
    MakeWrapperRow(u"TObjectListSetItemsProcedure"_us, cOSetItemsP, &OSetItemsF);

// ---- TOrderedList, TObjectStack, TObjectQueue ----------------------------------------------------------

// TOrderedList itself has no push order: its Push is the abstract-method error.
TObject* OrderedCreate(TClassOf<TOrderedList> C) { return HandToScript(Bindings::CreateInstanceOf(C.Class)); }
// Count is exposed here as a function, not a property.
int32_t OrderedCountF(TOrderedList* Self) { return Self->Count(); }
bool AtLeastF(TOrderedList* Self, int32_t ACount) { return Self->AtLeast(ACount); }
// The pushed pointer goes in by address. Push's returned pointer comes back untyped.
TTypedPointer PushF(TOrderedList* Self, TTypedPointer AItem) { return Untyped(Self->Push(AItem.Pointer)); }
TTypedPointer PopF(TOrderedList* Self) { return Untyped(Self->Pop()); }
TTypedPointer PeekF(TOrderedList* Self) { return Untyped(Self->Peek()); }
// The stack and queue share these templates. Each instantiation calls through T, so name lookup
// for Push, Pop and Peek starts at TObjectStack or TObjectQueue.
template <class T>
TObject* ObjectPushF(T* Self, TObject* AObject) {
  // Push, Pop and Peek all route their returned object through Live.
  return Live(Self->Push(AObject));
}
template <class T>
TObject* ObjectPopF(T* Self) {
  return Live(Self->Pop());
}
template <class T>
TObject* ObjectPeekF(T* Self) {
  return Live(Self->Peek());
}

constexpr UnicodeString cTOrderedListName = u"TOrderedList"_us;
// The ordered list's Create, like TObjectList's, takes its Self as a class.
constexpr TParameterInfo cOrdClassSelf[] = {Self(bxClass, cTOrderedListName)};
constexpr TParameterInfo cOrdSelf[] = {Self(bxObject, cTOrderedListName)};
constexpr TParameterInfo cAtLeastP[] = {Self(bxObject, cTOrderedListName),
                                              In(u"ACount"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cPushP[] = {Self(bxObject, cTOrderedListName),
                                           In(u"AItem"_us, bxPointer, u"Pointer"_us)};
// The stack and queue arrays name their own classes as Self, so their rows are called on those
// types rather than on TOrderedList.
constexpr TParameterInfo cStackSelf[] = {Self(bxObject, u"TObjectStack"_us)};
constexpr TParameterInfo cStackPushP[] = {Self(bxObject, u"TObjectStack"_us),
                                                In(u"AObject"_us, bxObject, u"TObject"_us)};
constexpr TParameterInfo cQueueSelf[] = {Self(bxObject, u"TObjectQueue"_us)};
constexpr TParameterInfo cQueuePushP[] = {Self(bxObject, u"TObjectQueue"_us),
                                                In(u"AObject"_us, bxObject, u"TObject"_us)};

// The TOrderedList rows work on raw pointers, while the stack and queue rows below work on
// objects.
constinit const auto cOrdCreate =
    MakeWrapperRow(u"TOrderedListCreateFunction"_us, cOrdClassSelf, &OrderedCreate);
constinit const auto cOrdCount = MakeWrapperRow(u"TOrderedListCountFunction"_us, cOrdSelf, &OrderedCountF);
constinit const auto cAtLeast = MakeWrapperRow(u"TOrderedListAtLeastFunction"_us, cAtLeastP, &AtLeastF);
constinit const auto cPush = MakeWrapperRow(u"TOrderedListPushFunction"_us, cPushP, &PushF);
constinit const auto cPop = MakeWrapperRow(u"TOrderedListPopFunction"_us, cOrdSelf, &PopF);
constinit const auto cPeek = MakeWrapperRow(u"TOrderedListPeekFunction"_us, cOrdSelf, &PeekF);
// Each stack and queue row binds its own instantiation of the shared templates.
constinit const auto cStackPush =
    MakeWrapperRow(u"TObjectStackPushFunction"_us, cStackPushP, &ObjectPushF<TObjectStack>);
constinit const auto cStackPop =
    MakeWrapperRow(u"TObjectStackPopFunction"_us, cStackSelf, &ObjectPopF<TObjectStack>);
constinit const auto cStackPeek =
    MakeWrapperRow(u"TObjectStackPeekFunction"_us, cStackSelf, &ObjectPeekF<TObjectStack>);
constinit const auto cQueuePush =
    MakeWrapperRow(u"TObjectQueuePushFunction"_us, cQueuePushP, &ObjectPushF<TObjectQueue>);
constinit const auto cQueuePop =
    MakeWrapperRow(u"TObjectQueuePopFunction"_us, cQueueSelf, &ObjectPopF<TObjectQueue>);
constinit const auto cQueuePeek =
    MakeWrapperRow(u"TObjectQueuePeekFunction"_us, cQueueSelf, &ObjectPeekF<TObjectQueue>);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTList[] = {
    Function(u"Add"_us, cAdd.Class),
    Procedure(u"Clear"_us, cClear.Class),
    Procedure(u"Delete"_us, cDelete.Class),
    Procedure(u"Exchange"_us, cExchange.Class),
    Function(u"Expand"_us, cExpand.Class, TypeOf<TList>),
    Function(u"Extract"_us, cExtract.Class),
    Function(u"ExtractItem"_us, cExtractItem.Class),
    Function(u"First"_us, cFirst.Class),
    Function(u"IndexOf"_us, cIndexOf.Class),
    Function(u"IndexOfItem"_us, cIndexOfItem.Class),
    Procedure(u"Insert"_us, cInsert.Class),
    Function(u"Last"_us, cLast.Class),
    Procedure(u"Move"_us, cMove.Class),
    Function(u"Remove"_us, cRemove.Class),
    Function(u"RemoveItem"_us, cRemoveItem.Class),
    Procedure(u"Pack"_us, cPack.Class),
    Procedure(u"Assign"_us, cAssign.Class),
    Property(u"Capacity"_us, cGetCapacity.Class, &cSetCapacity.Class),
    Property(u"Count"_us, cGetCount.Class, &cSetCount.Class),
    Property(u"Items"_us, cGetItems.Class, &cSetItems.Class, nullptr, true)};
// Extract, ExtractItem, First, Last and Items declare TObject as their script type, matching the
// Live-checked objects their wrappers return.
constinit const TClassMember cTObjectList[] = {
    Constructor(u"Create"_us, cOCreate.Class),
    Constructor(u"Create"_us, cOCreate01.Class),
    Function(u"Add"_us, cOAdd.Class),
    Function(u"Extract"_us, cOExtract.Class, TypeOf<TObject>),
    Function(u"ExtractItem"_us, cOExtractItem.Class, TypeOf<TObject>),
    Function(u"Remove"_us, cORemove.Class),
    Function(u"RemoveItem"_us, cORemoveItem.Class),
    Function(u"IndexOf"_us, cOIndexOf.Class),
    Function(u"IndexOfItem"_us, cOIndexOfItem.Class),
    Function(u"FindInstanceOf"_us, cFindInstanceOf.Class),
    Procedure(u"Insert"_us, cOInsert.Class),
    Function(u"First"_us, cOFirst.Class, TypeOf<TObject>),
    Function(u"Last"_us, cOLast.Class, TypeOf<TObject>),
    Property(u"OwnsObjects"_us, cGetOwnsObjects.Class, &cSetOwnsObjects.Class),
    Property(u"Items"_us, cOGetItems.Class, &cOSetItems.Class, TypeOf<TObject>, true)};
// Push is listed for TOrderedList even though calling it on the base class hits the
// abstract-method error noted at OrderedCreate.
constinit const TClassMember cTOrderedList[] = {Constructor(u"Create"_us, cOrdCreate.Class),
                                                Function(u"Count"_us, cOrdCount.Class),
                                                Function(u"AtLeast"_us, cAtLeast.Class),
                                                Function(u"Push"_us, cPush.Class),
                                                Function(u"Pop"_us, cPop.Class),
                                                Function(u"Peek"_us, cPeek.Class)};
// The stack and queue tables hold only Push, Pop and Peek, each typed as TObject to match the
// object-taking wrappers.
constinit const TClassMember cTObjectStack[] = {Function(u"Push"_us, cStackPush.Class, TypeOf<TObject>),
                                                Function(u"Pop"_us, cStackPop.Class, TypeOf<TObject>),
                                                Function(u"Peek"_us, cStackPeek.Class, TypeOf<TObject>)};
constinit const TClassMember cTObjectQueue[] = {Function(u"Push"_us, cQueuePush.Class, TypeOf<TObject>),
                                                Function(u"Pop"_us, cQueuePop.Class, TypeOf<TObject>),
                                                Function(u"Peek"_us, cQueuePeek.Class, TypeOf<TObject>)};

}  // namespace

// Each accessor returns its table, which exists from startup because it is constinit.
TMembers TListMembers() noexcept { return cTList; }
TMembers TObjectListMembers() noexcept { return cTObjectList; }
TMembers TOrderedListMembers() noexcept { return cTOrderedList; }
TMembers TObjectStackMembers() noexcept { return cTObjectStack; }
TMembers TObjectQueueMembers() noexcept { return cTObjectQueue; }

}  // namespace Vesk::UtilClassWrappers
