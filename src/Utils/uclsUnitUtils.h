// Units of measure: SI prefixes, units, interned unit strings (products of powers of units), the one
// global unit register with its unit algebra and clean-up, the prefix decoder and the symbol trees.
//
// Interning: every distinct product exists once as a TUnitStringRecord, so two unit values are the same
// unit exactly when their PUnitString pointers are equal, and compatible exactly when their expansions
// into base units (RecExpanded) are the same record. Records never move and their elements never
// change; they live until CleanUp finds them unused or the register goes.
//
// Holders: a unit string is not counted by its users. Whoever keeps PUnitString values beyond the
// current statement registers a used-unit callback and reports them from it; CleanUp frees whatever no
// callback reported (and no unit declaration holds through TUnit::RecRefCount).
//
// Threads: the register is one process-wide object that the loader (main thread) and running scripts
// (worker thread) reach, so every public operation of TUnitRegister takes its lock. The prefix decoder
// is read-only once built. Symbol trees belong to one owner and do not lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "Platform/Core/Sets.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// ---- messages ---------------------------------------------------------------------------------------

inline constexpr const char16_t* SUnitStringAllocate = u"Could not allocate unit string";
inline constexpr const char16_t* SUnitDecodePrefixes = u"Unable to decode prefixes";
inline constexpr const char16_t* SUnitDecodePrefix = u"Unable to decode prefix";
inline constexpr const char16_t* SUnitInvalidOperation = u"Invalid operation";
inline constexpr const char16_t* SUnitMismatch = u"Unit \"%s\" was expected instead of unit \"%s\"";
inline constexpr const char16_t* SUnitSqrt = u"Cannot take square root of unit";
inline constexpr const char16_t* SUnitExponentRange =
    u"Unit \"%s\" cannot take exponent %d: exponents lie within -%d to %d";

// ---- prefixes ---------------------------------------------------------------------------------------

enum TPrefix : uint8_t {
  Yocto, Zepto, Atto, Femto, Pico, Nano, Micro, Milli, Centi, Deci,
  Deca, Hecto, Kilo, Mega, Giga, Tera, Peta, Exa, Zetta, Yotta,
};
constexpr int cPrefixCount = 20;
using TPrefixes = TSet<TPrefix, cPrefixCount>;

struct TPrefixInfo {
  std::u16string_view Symbol;
  int16_t Power;  // of ten
};
extern const TPrefixInfo PrefixInfo[cPrefixCount];

// ---- records ----------------------------------------------------------------------------------------

struct TUnit;
using PUnit = TUnit*;

struct TUnit {
  uint32_t RecID;                // running number, the order of registration
  uint32_t RecHash;              // UnitIDHash(RecID)
  uint32_t RecRefCount;          // holders outside the register (declarations), plus a clean-up mark
  UnicodeString RecSymbol;
  PUnitString RecUnitString;     // this unit alone, exponent 1
  TPrefixes RecPrefixes;         // prefixes allowed before the symbol
  TPrefix RecStandardPrefix;
  bool RecValidStandardPrefix;   // written with its standard prefix, as the kilogram is written "kg"
  PUnit RecPrevious;             // the register's list of all units, newest first
};

struct TUnitCombiElement {
  PUnit RecUnit;
  int16_t RecExponent;  // within -cMaxUnitExponent .. cMaxUnitExponent
};
using PUnitCombiElement = TUnitCombiElement*;
using TUnitCombiElements = std::vector<TUnitCombiElement>;

// The largest magnitude of an exponent. The range is symmetric so that every unit string has a
// reciprocal; -32768 is refused like 32768.
inline constexpr int32_t cMaxUnitExponent = 32767;
// Raises EUnitUtils SUnitExponentRange naming the unit (as written) and the exponent it would take.
[[noreturn]] void RaiseUnitExponentRange(const UnicodeString& Unit, int64_t Exponent);

class TUnitStringRecordAllocater;

struct TUnitStringRecord {
  uint32_t RecRefCount;                   // 0 except while a clean-up marks it
  uint32_t RecCount;                      // elements
  TUnitStringRecordAllocater* RecAllocater;
  uint32_t RecHash;
  PUnitString RecExpanded;                // the same unit in base units only (itself when it is so)
  PUnitString RecCacheReversed;           // the reciprocal once computed
  PUnitString RecSlotNext;                // next record of the same hash slot
  PUnitString RecPrevious;                // the register's list of all unit strings, newest first
  TUnitCombiElement RecElements[];        // RecCount of them, by RecUnit->RecID ascending, none with exponent 0

  const TUnitCombiElement* begin() const noexcept { return RecElements; }
  const TUnitCombiElement* end() const noexcept { return RecElements + RecCount; }
};

// Records of unit strings with room for exactly ElementCount elements.
class TUnitStringRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TUnitStringRecordAllocater, TRecordAllocater)
  TUnitStringRecordAllocater(uint16_t ElementCount, uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                             TRecordPoolLevel PoolLevel);
  uint32_t Capacity() const noexcept { return FElementCount; }

 protected:
  void InitRecord(void* Data) override;

 private:
  uint32_t FElementCount;
};

class TUnitRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TUnitRecordAllocater, TRecordAllocater)
  TUnitRecordAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TUnit), MaxPageSize, RecordAlignment, PoolLevel, {&FinalizeUnit, nullptr}) {}

 protected:
  void InitRecord(void* Data) override;

 private:
  static void FinalizeUnit(void*, void* Data, bool Clearing);
};

struct TUnitOperationCache;
using PUnitOperationCache = TUnitOperationCache*;
struct TUnitOperationCache {
  PUnitString RecUnitsA;
  PUnitString RecUnitsB;
  PUnitString RecUnitsResult;
  PUnitOperationCache RecNext;
};

// ---- used-unit registers ----------------------------------------------------------------------------

struct TUsedUnitStringsRegisterRecord;
using PUsedUnitStringsRegisterRecord = TUsedUnitStringsRegisterRecord*;
struct TUsedUnitStringsRegisterRecord {
  PUnitString RecUnitString;
  PUsedUnitStringsRegisterRecord RecNext;
};

// What a used-unit callback fills: every unit string added is marked in use until the register goes.
class TUsedUnitStringsRegister : public TRecordAllocater {
  VESK_CLASS(TUsedUnitStringsRegister, TRecordAllocater)
  TUsedUnitStringsRegister(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TUsedUnitStringsRegisterRecord), MaxPageSize, RecordAlignment, PoolLevel,
                         {&FinalizeUse, nullptr}) {}

  // Marks UnitString in use (nil and marked strings are ignored), and with it its expansion and the
  // cached reciprocals of both, so that no surviving record points at a freed one.
  void Add(PUnitString UnitString);
  PUsedUnitStringsRegisterRecord Head() const noexcept { return FHead; }

 protected:
  void InitRecord(void* Data) override;

 private:
  // Unmarks the unit string.
  static void FinalizeUse(void*, void* Data, bool Clearing);
  void Append(PUnitString UnitString);
  PUsedUnitStringsRegisterRecord FTail = nullptr;
  PUsedUnitStringsRegisterRecord FHead = nullptr;
};

struct TUsedUnitsRegisterRecord;
using PUsedUnitsRegisterRecord = TUsedUnitsRegisterRecord*;
struct TUsedUnitsRegisterRecord {
  PUnit RecUnit;
  PUsedUnitsRegisterRecord RecNext;
};

class TUsedUnitsRegister : public TRecordAllocater {
  VESK_CLASS(TUsedUnitsRegister, TRecordAllocater)
  TUsedUnitsRegister(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TUsedUnitsRegisterRecord), MaxPageSize, RecordAlignment, PoolLevel,
                         {&FinalizeUse, nullptr}) {}

  // Counts one more holder of AUnit until the register goes.
  void Add(PUnit AUnit);

 protected:
  void InitRecord(void* Data) override;

 private:
  // Counts the unit's holder off.
  static void FinalizeUse(void*, void* Data, bool Clearing);
  PUsedUnitsRegisterRecord FTail = nullptr;
  PUsedUnitsRegisterRecord FHead = nullptr;
};

// Reports every unit string its holder keeps.
using TUsedUnitStringsCallback = std::function<void(TUsedUnitStringsRegister& Registration)>;

struct TUsedUnitStringsCallbackRecord;
using PUsedUnitStringsCallbackRecord = TUsedUnitStringsCallbackRecord*;
struct TUsedUnitStringsCallbackRecord {
  TUsedUnitStringsCallback RecCallback;
  PUsedUnitStringsCallbackRecord RecNext;
  PUsedUnitStringsCallbackRecord RecPrevious;
};

class TUsedUnitStringsCallbackRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TUsedUnitStringsCallbackRecordAllocater, TRecordAllocater)
  TUsedUnitStringsCallbackRecordAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                          TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TUsedUnitStringsCallbackRecord), MaxPageSize, RecordAlignment, PoolLevel,
                         TRecordFinalizer::Destroying<TUsedUnitStringsCallbackRecord>()) {}

 protected:
  void InitRecord(void* Data) override;
};

// Adds the unit string a box of kind bxUnitString, bxQuantity or bxDecimalQuantity holds.
void ReportBoxedValueUnitString(TUsedUnitStringsRegister& Register, const TBoxedValue& V);

// ---- the register -----------------------------------------------------------------------------------

class TUnitRegister : public TObject {
  VESK_CLASS(TUnitRegister, TObject)
 public:
  enum TOperation : uint8_t { uoMultiply, uoDivide };

  // Both hash tables have this fixed number of chains.
  static constexpr uint32_t cSlotCount = 12497;
  // Coarse pools hold 16 x 2^k elements, k = 0 .. 11.
  static constexpr uint32_t cMaxElements = 32768;

  TUnitRegister();
  ~TUnitRegister() override;
  TUnitRegister(const TUnitRegister&) = delete;
  TUnitRegister& operator=(const TUnitRegister&) = delete;

  // A new unit; with ConsistsOf a derived unit compatible with that definition. Symbols are not
  // checked for duplicates (the symbol trees do that).
  PUnit NewUnit(std::u16string_view Symbol, PUnitString ConsistsOf, TPrefixes Prefixes, bool ValidStandardPrefix,
                TPrefix StandardPrefix);
  // Every operation that combines exponents raises SUnitExponentRange (EUnitUtils) for a resulting
  // exponent beyond cMaxUnitExponent, also one that only the expansion into base units reaches, and
  // then registers nothing: exponents never wrap into another unit.

  // The interned product of Count elements in any order (nil for Count 0 or when all cancel).
  PUnitString GetUnitString(const TUnitCombiElement* Element, uint32_t Count);
  // "m²·kg·s⁻²": by exponent, highest first, then in order of registration. Empty for nil.
  UnicodeString UnitStringToStr(PUnitString UnitString);
  // The unit string with every exponent negated (nil for nil), cached both ways.
  PUnitString Reciprocal(PUnitString UnitString);

  // The product or quotient; nil operands are no unit, and a result without elements is nil.
  PUnitString Operate(PUnitString UnitsA, PUnitString UnitsB, TOperation Operation);
  // Every exponent times Exponent; exponent 0 gives nil. An exponent beyond the range raises naming the
  // unit, also where Exponent itself is beyond a SmallInt.
  PUnitString Power(PUnitString UnitsA, int64_t Exponent);
  // Every exponent halved; an odd one raises "Cannot take square root of unit".
  PUnitString Sqrt(PUnitString UnitsA);

  // Appends a registration unless Registration is already set.
  void RegisterCallback(PUsedUnitStringsCallbackRecord& Registration, TUsedUnitStringsCallback Callback);
  // Nil is ignored; the caller clears its own handle.
  void UnRegisterCallback(PUsedUnitStringsCallbackRecord Registration);
  // Frees every unit and unit string that no callback reports and no declaration holds. Must not
  // overlap evaluation on another thread (the lock keeps the register itself consistent).
  void CleanUp();

  // Units and unit strings alive; for tests and diagnostics.
  uint32_t UnitCount();
  uint32_t UnitStringCount();

 private:
  struct TWorkList;

  PUnitString NewUnitStringRecord(uint32_t Count);
  PUnitString InternUnitString(TWorkList& List, bool IsBase);
  PUnitString FindInSlot(uint32_t Hash, const TUnitCombiElement* Elements, uint32_t Count) const noexcept;
  PUnitString GetReciprocal(PUnitString S);
  // Out := List in base units, summed per unit; false (Out unspecified) when List has no derived unit.
  bool ExpandWorkItems(const TWorkList& List, TWorkList& Out);
  void RehashUnitStrings() noexcept;
  PUnitString Multiply(PUnitString A, PUnitString B);
  bool FindProduct(PUnitString A, PUnitString B, PUnitString& Result) const noexcept;

  std::recursive_mutex FLock;
  std::unique_ptr<PUnitString[]> FUnitStringSlots;
  std::unique_ptr<PUnitOperationCache[]> FMultiplyCacheSlots;
  std::unique_ptr<TUnitStringRecordAllocater> FUnitStringRecordAllocaterFineArray[15];
  std::unique_ptr<TUnitStringRecordAllocater> FUnitStringRecordAllocaterCoarseArray[12];
  TUnitRecordAllocater FUnitRecordAllocater{65536, alNativeSize, plGlobal};
  TRecordAllocater FUnitOperationCacheRecordAllocater{sizeof(TUnitOperationCache), 65536, alNativeSize, plGlobal};
  TUsedUnitStringsCallbackRecordAllocater FUsedUnitStringsCallbackRA{65536, alNativeSize, plGlobal};
  uint32_t FCurrentID = 0;
  PUsedUnitStringsCallbackRecord FCallbackHead = nullptr;
  PUsedUnitStringsCallbackRecord FCallbackTail = nullptr;
  PUnit FUnitTail = nullptr;
  PUnitString FUnitStringTail = nullptr;
};

// The register of the process.
TUnitRegister& UnitRegister();

// ---- compatibility ----------------------------------------------------------------------------------

// True for the same unit, or two units with the same expansion; False when exactly one is no unit.
inline bool CompatibleUnits(PUnitString A, PUnitString B) noexcept {
  return A == B || (A != nullptr && B != nullptr && A->RecExpanded == B->RecExpanded);
}
inline bool CompatibleUnits(const TUnitString& A, const TUnitString& B) noexcept {
  return CompatibleUnits(A.RecValue, B.RecValue);
}
// Raises EUnitMismatch (Expected's text first) unless the units are compatible.
void CheckCompatibleUnits(PUnitString Actual, PUnitString Expected);
// Units := Expected when compatible; EUnitMismatch otherwise.
void AdoptCompatibleUnit(PUnitString& Units, PUnitString Expected);
[[noreturn]] void RaiseUnitMismatch(PUnitString Expected, PUnitString Actual);

// ---- prefix decoder ---------------------------------------------------------------------------------

struct TPrefixesDecoderNode;
using PPrefixesDecoderNode = TPrefixesDecoderNode*;
struct TPrefixesDecoderNode {
  char16_t RecChar;
  TPrefix RecPrefix;
  bool RecValidPrefix;  // a prefix symbol ends here
  PPrefixesDecoderNode RecLess;
  PPrefixesDecoderNode RecMore;
  PPrefixesDecoderNode RecNextCharRoot;
};

class TPrefixesDecoderNodeAllocater : public TRecordAllocater {
  VESK_CLASS(TPrefixesDecoderNodeAllocater, TRecordAllocater)
  TPrefixesDecoderNodeAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel);

  // The prefixes named in a blank-separated list of prefix symbols.
  TPrefixes Decode(std::u16string_view Prefixes) const;
  // The one prefix whose symbol is Value.
  TPrefix StringToPrefix(std::u16string_view Value) const;

 protected:
  void InitRecord(void* Data) override;

 private:
  void Insert(std::u16string_view Symbol, TPrefix Prefix);
  PPrefixesDecoderNode FRoot = nullptr;
  std::unique_ptr<PPrefixesDecoderNode[]> FInitCharArray;  // 65536 entries
};

// The decoder of the process.
const TPrefixesDecoderNodeAllocater& PrefixesDecoder();

// ---- symbol tree ------------------------------------------------------------------------------------

struct TSymbolNode;
using PSymbolNode = TSymbolNode*;
struct TSymbolNode {
  char16_t RecChar;
  PUnit RecUnit;     // the unit whose spelling ends here, else nil
  int16_t RecScale;  // power of ten of this spelling relative to the unit's standard spelling
  PSymbolNode RecLess;
  PSymbolNode RecMore;
  PSymbolNode RecNextCharRoot;
};

// Spellings of units (symbol with optional prefix), stored from the last character backwards so that
// a prefix continues the unit's own symbol.
class TSymbolNodeAllocater : public TRecordAllocater {
  VESK_CLASS(TSymbolNodeAllocater, TRecordAllocater)
  TSymbolNodeAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel);

  // False as soon as a spelling already has a unit (the ones entered before stay).
  bool AddSymbol(PUnit AUnit);
  bool AddSymbol(PUnit AUnit, std::u16string_view AltSymbol, TPrefixes Prefixes);
  // The node of the spelling, or nil.
  PSymbolNode GetSymbol(const char16_t* FirstChar, const char16_t* LastChar) const noexcept;
  PSymbolNode GetSymbol(std::u16string_view Spelling) const noexcept {
    return Spelling.empty() ? nullptr : GetSymbol(Spelling.data(), Spelling.data() + Spelling.size() - 1);
  }

 protected:
  void InitRecord(void* Data) override;

 private:
  bool Enter(std::u16string_view Prefix, std::u16string_view Symbol, PUnit AUnit, int16_t Scale);
  PSymbolNode FRoot = nullptr;
  std::unique_ptr<PSymbolNode[]> FLastCharArray;  // 65536 entries
};

}  // namespace Vesk
