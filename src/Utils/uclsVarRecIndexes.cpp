#include "Utils/uclsVarRecIndexes.h"

#include <array>

namespace Vesk {

namespace Detail {

void RaiseMapping(TMappingError Error) {
  switch (Error) {
    case TMappingError::KeyConvert: throw EKeyConvert(SMappingKeyConvert);
    case TMappingError::KeyNotFound: throw EKeyNotFound(SMappingKeyNotFound);
    case TMappingError::ValueConvert: throw EValueConvert(SMappingValueConvert);
    case TMappingError::KeyAlreadyExists: throw EKeyAlreadyExists(SMappingKeyAlreadyExists);
  }
  throw EKeyException(SMappingKeyConvert);
}

namespace {
// The folded code point of every code page 1252 byte: the same folding as AddressHashFoldCase, so
// that keys which compare equal always hash alike.
struct TCp1252Folding {
  std::array<uint32_t, 256> Folded;
  TCp1252Folding() noexcept {
    for (int B = 0; B < 256; ++B) Folded[B] = FoldCaseCodePoint(Cp1252ToChar(static_cast<unsigned char>(B)));
  }
};
const TCp1252Folding& Cp1252Folding() noexcept {
  static const TCp1252Folding Table;
  return Table;
}
}  // namespace

bool SameCp1252FoldedText(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  const auto& F = Cp1252Folding().Folded;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (A[i] != B[i] && F[static_cast<unsigned char>(A[i])] != F[static_cast<unsigned char>(B[i])]) return false;
  return true;
}

}  // namespace Detail

// ---- the unimplemented mapping ----------------------------------------------------------------------

namespace {
[[noreturn]] void RaiseNotImplemented(const char16_t* Operation) {
  std::u16string Name(u"TMappingBoxedValueToBoxedValue.");
  Name += Operation;
  throw EVarRecIndexesNotImplemented(SMappingNotImplemented, {UnicodeString(Name)});
}
}  // namespace

bool TMappingBoxedValueToBoxedValue::FindValue(IValueProvider*, PPResultCache, TFindOptions) {
  RaiseNotImplemented(u"FindValue");
}
bool TMappingBoxedValueToBoxedValue::MapValue(IValueProvider*, IValueProvider*, PPResultCache, TMappingOptions) {
  RaiseNotImplemented(u"MapValue");
}
void TMappingBoxedValueToBoxedValue::InitializeParams(TAbstractHashIndexParamsRecord& Params) {
  Params.RecDataRecordSize = 2 * sizeof(TResultCache);
}
bool TMappingBoxedValueToBoxedValue::Compare(const void*, const void*, uint32_t) { RaiseNotImplemented(u"Compare"); }
uint32_t TMappingBoxedValueToBoxedValue::DetermineHashValue(const void*) { RaiseNotImplemented(u"DetermineHashValue"); }
uint32_t TMappingBoxedValueToBoxedValue::DetermineParameterHashValue(const void*) {
  RaiseNotImplemented(u"DetermineParameterHashValue");
}
void TMappingBoxedValueToBoxedValue::InitializeData(void*, const void*, uint32_t) { RaiseNotImplemented(u"InitializeData"); }

// ---- decimal-quantity keys --------------------------------------------------------------------------

TMappingDecimalQuantityToObject::TMappingDecimalQuantityToObject()
    : Detail::TDecimalQuantityToObjectBase({&FinalizeKeyUnit, nullptr}) {}

TMappingDecimalQuantityToObject::~TMappingDecimalQuantityToObject() { UnitRegister().UnRegisterCallback(FUnitsRegistration); }

void TMappingDecimalQuantityToObject::InitializeData(void* Data, const void* Parameter, uint32_t HashValue) {
  // Registered with the first key that has a unit, before the key is stored.
  if (static_cast<const TDecimalQuantity*>(Parameter)->RecUnit && FUnitsRegistration == nullptr)
    UnitRegister().RegisterCallback(FUnitsRegistration, [this](TUsedUnitStringsRegister& R) { ReportUnits(R); });
  inherited::InitializeData(Data, Parameter, HashValue);
}

// A deleted record stays in the array until its index is reused: it forgets its unit.
void TMappingDecimalQuantityToObject::FinalizeKeyUnit(void* Context, void* Data, bool Clearing) {
  FinalizeMapping(Context, Data, Clearing);
  static_cast<TRecord*>(Data)->RecKey.RecUnit = nullptr;
}

void TMappingDecimalQuantityToObject::ReportUnits(TUsedUnitStringsRegister& Registration) {
  // The records are walked directly, not through FindFirst/FindNext, so that a script's iteration of
  // the mapping is not disturbed; deleted ones report no unit.
  for (uint32_t i = 0; i < FItemCount + FDeletedItemsCount; ++i)
    Registration.Add(reinterpret_cast<TRecord*>(RecordAt(i))->RecKey.RecUnit);
}

}  // namespace Vesk
