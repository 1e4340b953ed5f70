// The members of bit sets (TBits) and interface lists (TInterfaceList).
//
// Indexes and sizes reach the containers as read; they raise their own range errors. An interface list
// holds counted references and takes its own lock in every member, so Lock and Unlock may bracket
// several members of a script.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Bits.h"
#include "Platform/Classes/Lists.h"

namespace Vesk::UtilClassWrappers {
namespace {

// ---- TBits ---------------------------------------------------------------------------------------------

TObject* BitsCreate(TClassOf<TBits> C) { return HandToScript(Bindings::CreateInstanceOf(C.Class)); }
// Each F wrapper forwards its arguments to the member as read; Self is the object bound to the
// row's first Self parameter, and range checks are the container's own.
int32_t OpenBitF(TBits* Self) { return Self->OpenBit(); }
bool GetBitsF(TBits* Self, int32_t Index) { return Self->Bits(Index); }
void SetBitsF(TBits* Self, int32_t Index, bool Value) { Self->SetBits(Index, Value); }
int32_t GetSizeF(TBits* Self) { return Self->Size(); }
void SetSizeF(TBits* Self, int32_t Value) { Self->SetSize(Value); }

// Parameter arrays begin with Self: a class for constructors, an object for every other member.
constexpr TParameterInfo cBitsClassSelf[] = {Self(bxClass, u"TBits"_us)};
constexpr TParameterInfo cBitsSelf[] = {Self(bxObject, u"TBits"_us)};
constexpr TParameterInfo cBitsIndex[] = {Self(bxObject, u"TBits"_us),
                                               In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cSetBitsP[] = {Self(bxObject, u"TBits"_us),
                                              In(u"Index"_us, bxInt32, u"Integer"_us),
                                              In(u"Value"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cBitsSetInt[] = {Self(bxObject, u"TBits"_us),
                                                In(u"Value"_us, bxInt32, u"Integer"_us)};

// Each row joins a script name, a parameter array and a wrapper function; its Class is what the
// member tables register.
constinit const auto cBitsCreate = MakeWrapperRow(u"TBitsCreateFunction"_us, cBitsClassSelf, &BitsCreate);
constinit const auto cOpenBit = MakeWrapperRow(u"TBitsOpenBitFunction"_us, cBitsSelf, &OpenBitF);
constinit const auto cGetBits = MakeWrapperRow(u"TBitsGetBitsFunction"_us, cBitsIndex, &GetBitsF);
constinit const auto cSetBits = MakeWrapperRow(u"TBitsSetBitsProcedure"_us, cSetBitsP, &SetBitsF);
constinit const auto cGetSize = MakeWrapperRow(u"TBitsGetSizeFunction"_us, cBitsSelf, &GetSizeF);
constinit const auto cSetSize = MakeWrapperRow(u"TBitsSetSizeProcedure"_us, cBitsSetInt, &SetSizeF);

// ---- TInterfaceList ------------------------------------------------------------------------------------

TObject* ListCreate(TClassOf<TInterfaceList> C) { return HandToScript(Bindings::CreateInstanceOf(C.Class)); }
void ClearF(TInterfaceList* Self) { Self->Clear(); }
void DeleteF(TInterfaceList* Self, int32_t Index) { Self->Delete(Index); }
void ExchangeF(TInterfaceList* Self, int32_t Index1, int32_t Index2) { Self->Exchange(Index1, Index2); }
// Expand returns the list as a plain object; the member table types this result as TInterfaceList.
TObject* ExpandF(TInterfaceList* Self) { return Self->Expand(); }
TComPtr<IInterface> FirstF(TInterfaceList* Self) { return Self->First(); }
// Interface arguments arrive as counted TComPtr values, which hold a reference for the call, and
// the list receives the raw pointer through Get.
int32_t IndexOfF(TInterfaceList* Self, TComPtr<IInterface> Item) { return Self->IndexOf(Item.Get()); }
int32_t AddF(TInterfaceList* Self, TComPtr<IInterface> Item) { return Self->Add(Item.Get()); }
void InsertF(TInterfaceList* Self, int32_t Index, TComPtr<IInterface> Item) {
  Self->Insert(Index, Item.Get());
}
TComPtr<IInterface> LastF(TInterfaceList* Self) { return Self->Last(); }
int32_t RemoveF(TInterfaceList* Self, TComPtr<IInterface> Item) { return Self->Remove(Item.Get()); }
// Lock and Unlock are separate members so that a script can bracket several calls; each Lock needs
// its own Unlock.
void LockF(TInterfaceList* Self) { Self->Lock(); }
void UnlockF(TInterfaceList* Self) { Self->Unlock(); }
int32_t GetCapacityF(TInterfaceList* Self) { return Self->Capacity(); }
// Capacity and Count are passed as read; the list raises its own range errors.
void SetCapacityF(TInterfaceList* Self, int32_t Value) { Self->SetCapacity(Value); }
int32_t GetCountF(TInterfaceList* Self) { return Self->Count(); }
void SetCountF(TInterfaceList* Self, int32_t Value) { Self->SetCount(Value); }
TComPtr<IInterface> GetItemsF(TInterfaceList* Self, int32_t Index) { return Self->Items(Index); }
void SetItemsF(TInterfaceList* Self, int32_t Index, TComPtr<IInterface> Value) {
  Self->SetItems(Index, Value.Get());
}

// The owner type name shared by every TInterfaceList parameter array.
constexpr UnicodeString cIL = u"TInterfaceList"_us;
constexpr TParameterInfo cClassSelf[] = {Self(bxClass, cIL)};
constexpr TParameterInfo cSelf[] = {Self(bxObject, cIL)};
// Shared by Delete and GetItems: the list and one Integer index.
constexpr TParameterInfo cIndex[] = {Self(bxObject, cIL), In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIndex12[] = {Self(bxObject, cIL), In(u"Index1"_us, bxInt32, u"Integer"_us),
                                             In(u"Index2"_us, bxInt32, u"Integer"_us)};
// Shared by IndexOf, Add and Remove: the list and one interface item.
constexpr TParameterInfo cItem[] = {Self(bxObject, cIL), In(u"Item"_us, bxInterface, u"IInterface"_us)};
constexpr TParameterInfo cInsertP[] = {Self(bxObject, cIL), In(u"Index"_us, bxInt32, u"Integer"_us),
                                             In(u"Item"_us, bxInterface, u"IInterface"_us)};
// Shared by SetCapacity and SetCount: the list and one Integer value.
constexpr TParameterInfo cSetInt[] = {Self(bxObject, cIL), In(u"Value"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cSetItemsP[] = {Self(bxObject, cIL), In(u"Index"_us, bxInt32, u"Integer"_us),
                                               In(u"Value"_us, bxInterface, u"IInterface"_us)};

// Create wraps ListCreate, which builds an instance of the class the script passed and hands it to
// the script.
constinit const auto cCreate = MakeWrapperRow(u"TInterfaceListCreateFunction"_us, cClassSelf, &ListCreate);
constinit const auto cClear = MakeWrapperRow(u"TInterfaceListClearProcedure"_us, cSelf, &ClearF);
constinit const auto cDelete = MakeWrapperRow(u"TInterfaceListDeleteProcedure"_us, cIndex, &DeleteF);
constinit const auto cExchange = MakeWrapperRow(u"TInterfaceListExchangeProcedure"_us, cIndex12, &ExchangeF);
constinit const auto cExpand = MakeWrapperRow(u"TInterfaceListExpandFunction"_us, cSelf, &ExpandF);
constinit const auto cFirst = MakeWrapperRow(u"TInterfaceListFirstFunction"_us, cSelf, &FirstF);
constinit const auto cIndexOf = MakeWrapperRow(u"TInterfaceListIndexOfFunction"_us, cItem, &IndexOfF);
constinit const auto cAdd = MakeWrapperRow(u"TInterfaceListAddFunction"_us, cItem, &AddF);
constinit const auto cInsert = MakeWrapperRow(u"TInterfaceListInsertProcedure"_us, cInsertP, &InsertF);
constinit const auto cLast = MakeWrapperRow(u"TInterfaceListLastFunction"_us, cSelf, &LastF);
constinit const auto cRemove = MakeWrapperRow(u"TInterfaceListRemoveFunction"_us, cItem, &RemoveF);
constinit const auto cLock = MakeWrapperRow(u"TInterfaceListLockProcedure"_us, cSelf, &LockF);
constinit const auto cUnlock = MakeWrapperRow(u"TInterfaceListUnlockProcedure"_us, cSelf, &UnlockF);
constinit const auto cGetCapacity =
    MakeWrapperRow(u"TInterfaceListGetCapacityFunction"_us, cSelf, &GetCapacityF);
constinit const auto cSetCapacity =
    MakeWrapperRow(u"TInterfaceListSetCapacityProcedure"_us, cSetInt, &SetCapacityF);
constinit const auto cGetCount = MakeWrapperRow(u"TInterfaceListGetCountFunction"_us, cSelf, &GetCountF);
constinit const auto cSetCount = MakeWrapperRow(u"TInterfaceListSetCountProcedure"_us, cSetInt, &SetCountF);
constinit const auto cGetItems = MakeWrapperRow(u"TInterfaceListGetItemsFunction"_us, cIndex, &GetItemsF);
constinit const auto cSetItems =
    MakeWrapperRow(u"TInterfaceListSetItemsProcedure"_us, cSetItemsP, &SetItemsF);

// ---- member tables -------------------------------------------------------------------------------------

constinit const TClassMember cTBits[] = {Constructor(u"Create"_us, cBitsCreate.Class),
                                         Function(u"OpenBit"_us, cOpenBit.Class),
                                         Property(u"Bits"_us, cGetBits.Class, &cSetBits.Class, nullptr, true),
                                         Property(u"Size"_us, cGetSize.Class, &cSetSize.Class)};
// Sixteen entries, which must match the count of 16 given for TInterfaceList in cBlocks. Members
// that return interfaces or a list give their result type, and Items, like Bits, pairs a getter
// with a setter and passes an extra true.
constinit const TClassMember cTInterfaceList[] = {
    Constructor(u"Create"_us, cCreate.Class),
    Procedure(u"Clear"_us, cClear.Class),
    Procedure(u"Delete"_us, cDelete.Class),
    Procedure(u"Exchange"_us, cExchange.Class),
    Function(u"Expand"_us, cExpand.Class, TypeOf<TInterfaceList>),
    Function(u"First"_us, cFirst.Class, TypeOf<IInterface>),
    Function(u"IndexOf"_us, cIndexOf.Class),
    Function(u"Add"_us, cAdd.Class),
    Procedure(u"Insert"_us, cInsert.Class),
    Function(u"Last"_us, cLast.Class, TypeOf<IInterface>),
    Function(u"Remove"_us, cRemove.Class),
    Procedure(u"Lock"_us, cLock.Class),
    Procedure(u"Unlock"_us, cUnlock.Class),
    Property(u"Capacity"_us, cGetCapacity.Class, &cSetCapacity.Class),
    Property(u"Count"_us, cGetCount.Class, &cSetCount.Class),
    Property(u"Items"_us, cGetItems.Class, &cSetItems.Class, TypeOf<IInterface>, true)};

}  // namespace

// Accessors for cBlocks' Bound entries; changing a table's length means changing its count there
// and cRegistrationCount.
TMembers TBitsMembers() noexcept { return cTBits; }
TMembers TInterfaceListMembers() noexcept { return cTInterfaceList; }

}  // namespace Vesk::UtilClassWrappers
