// The members of the bit counters, the integer and digit lists and the volume information.
//
// Values are refused outside the width of their word or element (a conversion failure of the
// argument); a bit number is its low 8 bits, and one at or beyond the counter's width gets the
// counter's own error. A nil stream is an invalid argument; the lists check indexes, capacities and
// the sizes of stream reads themselves.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Utils/uclsBitCounters.h"
#include "Utils/uclsIntegerLists.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk::UtilClassWrappers {
// Named, so that the unit's files share one translation unit without their helpers meeting.
namespace CounterRows {
namespace {

using Bindings::Default;
using Bindings::ValueAs;

// ---- bit counters ----------------------------------------------------------------------------------------

// The design's declared type of each word, where the C++ type alone names another.
template <class W>
consteval TRowName WordName() {
  if constexpr (std::is_same_v<W, uint8_t>) return u"UInt8";
  else if constexpr (std::is_same_v<W, uint16_t>) return u"UInt16";
  else if constexpr (std::is_same_v<W, uint32_t>) return u"UInt32";
  else if constexpr (std::is_same_v<W, uint64_t>) return u"UInt64";
  else if constexpr (std::is_same_v<W, int8_t>) return u"Int8";
  else if constexpr (std::is_same_v<W, int16_t>) return u"Int16";
  else if constexpr (std::is_same_v<W, int32_t>) return u"Int32";
  else return u"Int64";
}
template <class W>
constexpr TBaseType WordKind = sizeof(W) == 8 ? (std::is_signed_v<W> ? bxInt64 : bxUInt64)
                                              : (std::is_signed_v<W> ? bxInt32 : bxUInt32);

template <class C>
uint64_t CountF(C* Self, int32_t BitNr) {
  return Self->GetCount(static_cast<uint8_t>(BitNr));
}

template <class C, class W>
struct TCounterRows {
  using R = TMembersOf<C>;
  static void Update(C* Self, W Value) { Self->Update(Value); }
  static void MaskedUpdate(C* Self, W Value) { Self->MaskedUpdate(Value); }
  static void MaskClear(C* Self) { Self->MaskClear(); }
  static inline constinit const TClassMember Rows[] = {
      R::template Procedure<u"Update", &Update, Arg<u"Value", WordName<W>(), WordKind<W>>>(),
      R::template Procedure<u"MaskedUpdate", &MaskedUpdate, Arg<u"Value", WordName<W>(), WordKind<W>>>(),
      R::template Procedure<u"MaskClear", &MaskClear>(),
      R::template Property<Default<u"Count">, &CountF<C>, nullptr, Arg<u"BitNr", u"Byte", bxInt32>>()};
};

// ---- integer lists ---------------------------------------------------------------------------------------

// How an element crosses to scripts: widened to 32 bits, 64-bit ones as they are.
template <class E>
using TWide = std::conditional_t<sizeof(E) == 8, E, std::conditional_t<std::is_signed_v<E>, int32_t, uint32_t>>;

template <class L>
struct TListRows {
  using E = typename L::TElement;
  using R = TMembersOf<L>;
  static TWide<E> Get(L* Self, uint32_t Index) { return Self->GetValue(Index); }
  static void Set(L* Self, uint32_t Index, E Value) { Self->SetValue(Index, Value); }
  static uint32_t Add(L* Self, E Value) { return Self->Add(Value); }
  static void AddFromStream(L* Self, TAssigned<TStream> Stream, uint32_t Count) {
    Self->AddFromStream(*Stream.Object, Count);
  }
  static constexpr TClassMember Value =
      R::template Property<ValueAs<Default<u"Value">, WordName<E>(), WordKind<E>>, &Get, &Set,
                           Arg<u"Index", u"UInt32", bxUInt32>>();
  static constexpr TClassMember AddRow = R::template Function<u"Add", &Add, Arg<u"Value", WordName<E>(), WordKind<E>>>();
  static inline constinit const TClassMember Rows[] = {
      Value, AddRow,
      R::template Procedure<u"AddFromStream", &AddFromStream, u"Stream", Arg<u"Count", u"UInt32", bxUInt32>>()};
};

using IL = TMembersOf<TIntegerList>;
constinit const TClassMember cTIntegerListMembers[] = {
    IL::Property<u"Count", &TIntegerList::Count>(),
    IL::Property<ValueAs<u"Capacity", u"UInt32", bxUInt32>, &TIntegerList::Capacity, &TIntegerList::SetCapacity>()};

using DL = TListRows<TDigitList>;
constinit const TClassMember cTDigitListMembers[] = {
    DL::Value, DL::AddRow,
    TMembersOf<TDigitList>::Function<u"GetDecimal", &TDigitList::GetDecimal, u"Exponent", u"IsNegative">()};

// ---- volume information ----------------------------------------------------------------------------------

TObject* VolumeCreate(TClassOf<TVolumeInfo>, UnicodeString VolumeID) { return Detail::Create<TVolumeInfo>(VolumeID); }
// A new list each call, the script's.
TStrings* GetPathNamesF(TVolumeInfo* Self) {
  return static_cast<TStrings*>(HandToScript(Self->GetPathNames().release()));
}
// The label, or "" when it cannot be read.
bool GetVolumeLabelF(TVolumeInfo* Self, TOut<UnicodeString> Value) {
  UnicodeString Label;
  const bool Ok = Self->GetVolumeLabel(Label);
  Value.Store(Ok ? Label : UnicodeString());
  return Ok;
}

using V = TMembersOf<TVolumeInfo>;
constinit const TClassMember cTVolumeInfoMembers[] = {
    V::Function<u"GetPathNames", &GetPathNamesF>(),
    V::Property<u"VolumeID", &TVolumeInfo::VolumeID>(),
    V::Function<u"GetVolumeLabel", &GetVolumeLabelF, u"Value">(),
    V::Property<u"VolumeSerial", &TVolumeInfo::VolumeSerial>(),
    V::Property<u"Exists", &TVolumeInfo::Exists>(),
    V::Property<u"IsLocked", &TVolumeInfo::IsLocked>(),
    V::Constructor<u"Create", &VolumeCreate, u"VolumeID">()};

}  // namespace
}  // namespace CounterRows

TMembers TBitCounter8Members() noexcept { return CounterRows::TCounterRows<TBitCounter8, uint8_t>::Rows; }
TMembers TBitCounter16Members() noexcept { return CounterRows::TCounterRows<TBitCounter16, uint16_t>::Rows; }
TMembers TBitCounter32Members() noexcept { return CounterRows::TCounterRows<TBitCounter32, uint32_t>::Rows; }
TMembers TBitCounter64Members() noexcept { return CounterRows::TCounterRows<TBitCounter64, uint64_t>::Rows; }
TMembers TIntegerListMembers() noexcept { return CounterRows::cTIntegerListMembers; }
TMembers TListUInt8Members() noexcept { return CounterRows::TListRows<TListUInt8>::Rows; }
TMembers TListUInt16Members() noexcept { return CounterRows::TListRows<TListUInt16>::Rows; }
TMembers TListUInt32Members() noexcept { return CounterRows::TListRows<TListUInt32>::Rows; }
TMembers TListUInt64Members() noexcept { return CounterRows::TListRows<TListUInt64>::Rows; }
TMembers TListInt8Members() noexcept { return CounterRows::TListRows<TListInt8>::Rows; }
TMembers TListInt16Members() noexcept { return CounterRows::TListRows<TListInt16>::Rows; }
TMembers TListInt32Members() noexcept { return CounterRows::TListRows<TListInt32>::Rows; }
TMembers TListInt64Members() noexcept { return CounterRows::TListRows<TListInt64>::Rows; }
TMembers TDigitListMembers() noexcept { return CounterRows::cTDigitListMembers; }
TMembers TVolumeInfoMembers() noexcept { return CounterRows::cTVolumeInfoMembers; }

}  // namespace Vesk::UtilClassWrappers
