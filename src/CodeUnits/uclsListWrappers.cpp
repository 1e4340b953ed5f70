/*
 * Binds the two typed lists from the header for scripts. The TListRows template forwards each
 * script member to the list's own method, and instantiating it once per item type gives the two
 * member tables. cBlocks lays those tables out as 15 positions per type, in order, and the static
 * assert ties the total to the header's 30 names. RegisterListWrappers reads its names from Info,
 * which InitListRegNames fills from the same blocks, so the names arrive position by position in
 * block order.
 */
#include "CodeUnits/uclsListWrappers.h"

#include <array>

#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

namespace Vesk {
namespace ListWrappers {
namespace {

using namespace Bindings;

// The unit name keys the name record in Names and is also handed to the reader in
// RegisterListWrappers, so both sides use the same record.
constexpr const char16_t* cUnitName = u"uclsListWrappers";

// The members of one list type; only the item type differs between the two.
template <class L, class T>
struct TListRows {
  using R = TMembersOf<L>;
  // The instance is made from the receiver's class, C.Class, not from L itself.
  static TObject* Create(TClassOf<L> C) { return Bindings::CreateInstanceOf(C.Class); }
  static int32_t Add(L* Self, T Value) { return Self->Add(Value); }
  static void Insert(L* Self, int32_t Index, T Value) { Self->Insert(Index, Value); }
  static int32_t Remove(L* Self, T Value) { return Self->Remove(Value); }
  static void Delete(L* Self, int32_t Index) { Self->Delete(Index); }
  static void DeleteRange(L* Self, int32_t AIndex, int32_t ACount) { Self->DeleteRange(AIndex, ACount); }
  static T Extract(L* Self, T Value) { return Self->Extract(Value); }
  static void Exchange(L* Self, int32_t Index1, int32_t Index2) { Self->Exchange(Index1, Index2); }
  static void Move(L* Self, int32_t CurIndex, int32_t NewIndex) { Self->Move(CurIndex, NewIndex); }
  static T First(L* Self) { return Self->First(); }
  static T Last(L* Self) { return Self->Last(); }
  static void Clear(L* Self) { Self->Clear(); }
  static int32_t IndexOf(L* Self, T Value) { return Self->IndexOf(Value); }
  static int32_t GetCount(L* Self) { return Self->Count(); }
  static void SetCount(L* Self, int32_t Value) { Self->SetCount(Value); }
  static T GetItems(L* Self, int32_t Index) { return Self->Items(Index); }
  static void SetItems(L* Self, int32_t Index, T Value) { Self->SetItems(Index, Value); }

  // The 15 rows match the count given to each block in cBlocks. Their order is the order in which
  // the names are consumed, so adding or moving a row also changes that count and the name record.
  // Items is the default property, indexed by Index, and Count is settable through SetCount.
  static inline constinit const TClassMember Rows[] = {
      R::template Function<u"Add", &Add, u"Value">(),
      R::template Procedure<u"Insert", &Insert, u"Index", u"Value">(),
      R::template Function<u"Remove", &Remove, u"Value">(),
      R::template Procedure<u"Delete", &Delete, u"Index">(),
      R::template Procedure<u"DeleteRange", &DeleteRange, u"AIndex", u"ACount">(),
      R::template Function<u"Extract", &Extract, u"Value">(),
      R::template Procedure<u"Exchange", &Exchange, u"Index1", u"Index2">(),
      R::template Procedure<u"Move", &Move, u"CurIndex", u"NewIndex">(),
      R::template Function<u"First", &First>(),
      R::template Function<u"Last", &Last>(),
      R::template Procedure<u"Clear", &Clear>(),
      R::template Function<u"IndexOf", &IndexOf, u"Value">(),
      R::template Property<u"Count", &GetCount, &SetCount>(),
      R::template Property<Default<u"Items">, &GetItems, &SetItems, u"Index">(),
      R::template Constructor<u"Create", &Create>()};
};

// Each block binds a type to its row table and states how many positions it takes. TExtendedList
// comes first, so positions 1 to 15 are its members and 16 to 30 are those of TInt64List.
constexpr TClassBlock cBlocks[] = {
    Bound(TypeOf<TExtendedList>, 15, &MembersOf<TListRows<TExtendedList, double>::Rows>),
    Bound(TypeOf<TInt64List>, 15, &MembersOf<TListRows<TInt64List, int64_t>::Rows>),
};
// A mismatch between the rows and cRegistrationCount (30) is caught at compile time instead of
// when names are read.
static_assert(PositionCount(cBlocks) == cRegistrationCount, "the member tables do not match the name record");

const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

}  // namespace
}  // namespace ListWrappers

void InitListRegNames(TRegInfo& Info) { Info.RecNames = ListWrappers::Names(); }

void RegisterListWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info) {
  // Reader hands out the names in block order, and Done is called only after every block has taken
  // its names.
  TRegNameReader Reader(Info, ListWrappers::cUnitName);
  RegisterBlocks(IdentifierRegister, STR, Reader, ListWrappers::cBlocks);
  Reader.Done();
}

}  // namespace Vesk
