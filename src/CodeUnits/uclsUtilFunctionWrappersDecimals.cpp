// The utility library's decimal and quantity functions: thin rows over the value model's routines.
//
// Two checks of our own: a display style outside the ten TDF values is refused (the formatter has no
// eleventh), and scaling whose power of ten leaves the 16-bit exponent answers eprOverFlow instead of a
// wrapped exponent, which would be a wrong number.

#include <limits>

#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "Utils/uclsDecimalUtils.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk::UtilFunctionWrappers {
namespace {

using TStrOutcome = TRowResult<UnicodeString>;
using TDecOutcome = TRowResult<TDecimal>;
using TDQOutcome = TRowResult<TDecimalQuantity>;
using TQOutcome = TRowResult<TQuantity>;

// Accepts the inclusive range from NormSig to EngineringMarkSigZero, so every TDF(Style) cast
// below sees only a value inside that span; anything else makes the wrapper answer Invalid before
// any formatting runs.
constexpr bool IsStyle(int32_t S) noexcept { return S >= NormSig && S <= EngineringMarkSigZero; }
// Takes int64_t so that a sum such as an exponent plus a 32-bit Scale can be tested without
// overflowing first. For example, 32767 passes and 32768 fails.
constexpr bool IsInt16(int64_t V) noexcept { return V >= INT16_MIN && V <= INT16_MAX; }
// Succeeds only when the boxed value converts with status sOk. Any other status counts as a failed
// read, and the caller refuses the whole call.
bool ReadChar(const TBoxedValue& V, char16_t& C) { return BoxedValueToWideChar(V, C) == sOk; }

// The checks run left to right and stop at the first failure: a bad style skips both separator
// reads, and a bad DecSep skips ThouSep. In every failing case the result is Invalid and
// DecimalToStr is never called.
TStrOutcome DecimalToStr6(TDecimal Value, int32_t Digits, int32_t Style, bool Ext, const TBoxedValue& DecSep,
                          const TBoxedValue& ThouSep) {
  // Both characters start at 0 so they hold a defined value, but they are only used once both
  // reads have succeeded.
  char16_t D = 0, T = 0;
  if (!IsStyle(Style) || !ReadChar(DecSep, D) || !ReadChar(ThouSep, T)) return TStrOutcome::Invalid();
  return {sOk, DecimalToStr(Value, Digits, TDF(Style), Ext, D, T)};
}
// The five-parameter form of the same row. There is no thousand separator to read, so 0 is passed
// in its place; its row lists only the first five entries of cDecimalToStr.
TStrOutcome DecimalToStr5(TDecimal Value, int32_t Digits, int32_t Style, bool Ext, const TBoxedValue& DecSep) {
  char16_t D = 0;
  if (!IsStyle(Style) || !ReadChar(DecSep, D)) return TStrOutcome::Invalid();
  return {sOk, DecimalToStr(Value, Digits, TDF(Style), Ext, D, 0)};
}
// Uses DecimalToStrDefaultSeparators, so no separator is read, and only an out-of-range style can
// make this form Invalid.
TStrOutcome DecimalToStr4(TDecimal Value, int32_t Digits, int32_t Style, bool Ext) {
  if (!IsStyle(Style)) return TStrOutcome::Invalid();
  return {sOk, DecimalToStrDefaultSeparators(Value, Digits, TDF(Style), Ext)};
}
// The decimal-quantity counterpart of DecimalToStr6. It has the same order of checks, and any
// failing check returns Invalid before formatting.
TStrOutcome DecimalQuantityToStr6(TDecimalQuantity Value, int32_t Digits, int32_t Style, bool Ext,
                                  const TBoxedValue& DecSep, const TBoxedValue& ThouSep) {
  char16_t D = 0, T = 0;
  if (!IsStyle(Style) || !ReadChar(DecSep, D) || !ReadChar(ThouSep, T)) return TStrOutcome::Invalid();
  return {sOk, DecimalQuantityToStr(Value, Digits, TDF(Style), Ext, D, T)};
}
// Like DecimalToStr5 but for a decimal quantity: the decimal separator is read and 0 stands for
// the thousand separator.
TStrOutcome DecimalQuantityToStr5(TDecimalQuantity Value, int32_t Digits, int32_t Style, bool Ext,
                                  const TBoxedValue& DecSep) {
  char16_t D = 0;
  if (!IsStyle(Style) || !ReadChar(DecSep, D)) return TStrOutcome::Invalid();
  return {sOk, DecimalQuantityToStr(Value, Digits, TDF(Style), Ext, D, 0)};
}
// Unlike the plain-decimal four-parameter form, this calls DecimalQuantityToStr itself with only
// four arguments rather than a separate default-separator routine.
TStrOutcome DecimalQuantityToStr4(TDecimalQuantity Value, int32_t Digits, int32_t Style, bool Ext) {
  if (!IsStyle(Style)) return TStrOutcome::Invalid();
  return {sOk, DecimalQuantityToStr(Value, Digits, TDF(Style), Ext)};
}
// FormatQuantity's result is returned as is, with no outcome wrapper, so whatever it does with an
// unusable format string reaches the caller directly.
UnicodeString FormatQuantityF(UnicodeString FormatStr, TQuantity Value) { return FormatQuantity(FormatStr.view(), Value); }

// ExtractDecimalScale writes the scale into the 16-bit S. That value is widened to Int32 and
// stored in the Scale out-variable, and the decimal that came back is the function's result.
TDecimal ExtractDecimalScaleF(TDecimal Value, TResultCache& Scale) {
  int16_t S = 0;
  const TDecimal R = ExtractDecimalScale(Value, S);
  StoreResult<bxInt32>(Scale, int32_t(S));
  return R;
}
// Performs the same steps as ExtractDecimalScaleF, but the result is wrapped in an outcome that is
// always sOk, because nothing on this path can fail.
TDQOutcome ExtractDecimalQuantityScaleF(TDecimalQuantity Value, TResultCache& Scale) {
  int16_t S = 0;
  const TDecimalQuantity R = ExtractDecimalQuantityScale(Value, S);
  StoreResult<bxInt32>(Scale, int32_t(S));
  return {sOk, R};
}
// Whether D's exponent can move by Scale without leaving 16 bits.
bool ScalesWithin(const TDecimal& D, int32_t Scale) noexcept { return D.IsZero() || IsInt16(D.RecExponent + Scale); }
// Scale must fit in 16 bits, otherwise the result is Invalid. Then the shifted exponent must fit
// too: an exponent of 32760 with Scale 10 gives 32770, which is eprOverFlow. A zero value passes
// for any 16-bit Scale because its exponent is not tested.
TDecOutcome ScaleDecimalF(TDecimal Value, int32_t Scale) {
  if (!IsInt16(Scale)) return TDecOutcome::Invalid();
  if (!ScalesWithin(Value, Scale)) return {eprOverFlow, {}};
  return {sOk, ScaleDecimal(Value, int16_t(Scale))};
}
// Checks the value and the uncertainty separately. A zero uncertainty is skipped like a zero
// value, so only a nonzero part whose exponent plus Scale leaves 16 bits turns the result into
// eprOverFlow.
TDQOutcome ScaleDecimalQuantityF(TDecimalQuantity Value, int32_t Scale) {
  if (!IsInt16(Scale)) return TDQOutcome::Invalid();
  if (!ScalesWithin(Value.RecValue, Scale) ||
      (!Value.RecUncertainty.IsZero() && !IsInt16(Value.RecUncertainty.RecExponent + Scale)))
    return {eprOverFlow, {}};
  // Narrowing to int16_t here loses nothing, because Scale has already been range-checked.
  return {sOk, ScaleDecimalQuantity(Value, int16_t(Scale))};
}
bool IsZeroDecimal(TDecimal Value) { return Value.IsZero(); }
// Converts the double through TDecimal::Create, so any rounding of the binary value happens there.
TDecimal ExtendedAsDecimal(double Value) { return TDecimal::Create(Value); }
// Value arrives by copy, so RoundTo changes only the local copy, and that copy is what gets
// returned.
TDecimal DecimalRoundTo(TDecimal Value, int32_t Digits) {
  // Only the low byte of Digits is kept: 300 becomes 44, and -1 becomes 255. The row declares this
  // parameter as Byte while carrying it as Int32.
  Value.RoundTo(static_cast<uint8_t>(Digits & 0xFF));
  return Value;
}
// The value model counts justified digits only for decimal quantities.
int32_t SignificantDigitsOfQuantity(TQuantity) { return 0; }
int32_t SignificantDigitsOfDecimalQuantityF(TDecimalQuantity Value) { return SignificantDigitsOfDecimalQuantity(Value); }
// Returns whatever SignificantDigitsOfDecimalQuantity returns. The count that the call writes into
// U is stored as Int32 in UncertaintyDigits.
int32_t SignificantDigitsOfDecimalQuantity01(TDecimalQuantity Value, TResultCache& UncertaintyDigits) {
  int32_t U = 0;
  const int32_t R = SignificantDigitsOfDecimalQuantity(Value, U);
  StoreResult<bxInt32>(UncertaintyDigits, U);
  return R;
}
// Text that FromString rejects gives NoValue rather than Invalid or a raised error. Only text it
// accepts produces an sOk decimal.
TDecOutcome StrToDecimal(UnicodeString Value) {
  TDecimal D;
  if (!D.FromString(Value.view())) return TDecOutcome::NoValue();
  return {sOk, D};
}
TQuantity AbsQF(TQuantity Value) { return AbsQ(Value); }
// The Exponent arrives as Int64, so values outside 16 bits reach this check instead of being cut
// off at the boundary. For example, 40000 is refused.
TQOutcome IntPowerQF(TQuantity Value, int64_t Exponent) {
  if (!IsInt16(Exponent)) {
    // No unit takes such an exponent: the unit's power raises naming it, as a product beyond the range does.
    if (Value.RecUnit) UnitRegister().Power(Value.RecUnit, Exponent);
    // A unitless quantity (null RecUnit) with an out-of-range exponent simply answers Invalid,
    // without calling the unit register.
    return TQOutcome::Invalid();
  }
  // The exponent is already known to fit, so narrowing it to int16_t keeps its value.
  return {sOk, IntPowerQ(Value, int16_t(Exponent))};
}
TQuantity SqrtQF(TQuantity Value) { return SqrtQ(Value); }
// Both SqrQ and CubedQ call IntPowerQ directly with a fixed exponent, so they need no range check.
TQuantity SqrQ(TQuantity Value) { return IntPowerQ(Value, 2); }
TQuantity CubedQ(TQuantity Value) { return IntPowerQ(Value, 3); }
bool MatchesSpecF(TQuantity Value, TQuantity Spec) { return MatchesSpec(Value, Spec); }
bool CompatibleUnitsF(TUnitString A, TUnitString B) { return CompatibleUnits(A, B); }

// ---- rows -------------------------------------------------------------------------------------------

constexpr auto cDecimal = u"Decimal"_us, cDQ = u"DecimalQuantity"_us, cQ = u"Quantity"_us;
// Lists the four parameters that follow Value once, so that the decimal and decimal-quantity
// tables share one order. The shorter rows then take the first four or five entries of each
// six-entry table.
#define VESK_SEPARATORS                                                                                 \
  In(u"Digits"_us, bxInt32, u"Integer"_us), In(u"DecimalFormat"_us, bxInt32, u"TDF"_us),               \
      In(u"ExtendedCharacters"_us, bxBoolean, u"Boolean"_us), In(u"DecimalSeperator"_us, bxWideChar, u"Char"_us), \
      In(u"ThousandSeparator"_us, bxWideChar, u"Char"_us)
constexpr TParameterInfo cDecimalToStr[] = {In(u"Value"_us, bxDecimal, cDecimal), VESK_SEPARATORS};
constexpr TParameterInfo cDQToStr[] = {In(u"Value"_us, bxDecimalQuantity, cDQ), VESK_SEPARATORS};
#undef VESK_SEPARATORS
constexpr TParameterInfo cFormatQuantity[] = {Str(u"FormatStr"_us), In(u"Value"_us, bxQuantity, cQ)};
// Scale is carried as bxInt32 under the type name Int16. The 16-bit range is enforced by
// ScaleDecimalF, not by the row.
constexpr TParameterInfo cDecimalScale[] = {In(u"Value"_us, bxDecimal, cDecimal), Out(u"Scale"_us, bxInt32, u"Int16"_us)};
constexpr TParameterInfo cScaleDecimal[] = {In(u"Value"_us, bxDecimal, cDecimal), In(u"Scale"_us, bxInt32, u"Int16"_us)};
constexpr TParameterInfo cDQScale[] = {In(u"Value"_us, bxDecimalQuantity, cDQ), Out(u"Scale"_us, bxInt32, u"Int16"_us)};
constexpr TParameterInfo cScaleDQ[] = {In(u"Value"_us, bxDecimalQuantity, cDQ), In(u"Scale"_us, bxInt32, u"Int16"_us)};
constexpr TParameterInfo cDecimalValue[] = {In(u"Value"_us, bxDecimal, cDecimal)};
constexpr TParameterInfo cExtended[] = {In(u"Value"_us, bxExtended, u"Extended"_us)};
constexpr TParameterInfo cRoundTo[] = {In(u"Value"_us, bxDecimal, cDecimal), In(u"Digits"_us, bxInt32, u"Byte"_us)};
constexpr TParameterInfo cQValue[] = {In(u"Value"_us, bxQuantity, cQ)};
constexpr TParameterInfo cDQValue[] = {In(u"Value"_us, bxDecimalQuantity, cDQ)};
constexpr TParameterInfo cDQDigits[] = {In(u"Value"_us, bxDecimalQuantity, cDQ),
                                              Out(u"UncertaintyDigits"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cStrValue[] = {Str(u"Value"_us)};
// Exponent is carried as Int64 so that IntPowerQF itself sees and refuses values outside Int16.
constexpr TParameterInfo cIntPowerQParams[] = {In(u"Value"_us, bxQuantity, cQ),
                                               In(u"Exponent"_us, bxInt64, u"Int16"_us)};
constexpr TParameterInfo cSpec[] = {In(u"Value"_us, bxQuantity, cQ), In(u"Spec"_us, bxQuantity, cQ)};
constexpr TParameterInfo cUnits[] = {In(u"a"_us, bxUnitString, u"UnitString"_us), In(u"b"_us, bxUnitString, u"UnitString"_us)};


// Every row in this file is marked with this one flag.
constexpr uint8_t D = rfDeterministic;
constinit const auto cFormatQuantityRow = MakeWrapperRow(u"TFormatQuantityFunction"_us, cFormatQuantity, &FormatQuantityF, D);
constinit const auto cDecimalToStr6 = MakeWrapperRow(u"TDecimalToStrFunction"_us, cDecimalToStr, &DecimalToStr6, D);
// Uses only the first five entries of cDecimalToStr, which matches DecimalToStr5's five
// parameters. The Prefix<4> rows below likewise use the first four.
constinit const auto cDecimalToStr5 = MakeWrapperRowPrefix<5>(u"TDecimalToStrFunction01"_us, cDecimalToStr, &DecimalToStr5, D);
constinit const auto cDecimalToStr4 = MakeWrapperRowPrefix<4>(u"TDecimalToStrFunction02"_us, cDecimalToStr, &DecimalToStr4, D);
constinit const auto cDQToStr6 = MakeWrapperRow(u"TDecimalQuantityToStrFunction"_us, cDQToStr, &DecimalQuantityToStr6, D);
constinit const auto cDQToStr5 = MakeWrapperRowPrefix<5>(u"TDecimalQuantityToStrFunction01"_us, cDQToStr, &DecimalQuantityToStr5, D);
constinit const auto cDQToStr4 = MakeWrapperRowPrefix<4>(u"TDecimalQuantityToStrFunction02"_us, cDQToStr, &DecimalQuantityToStr4, D);
constinit const auto cExtractDecimalScale = MakeWrapperRow(u"TExtractDecimalScaleFunction"_us, cDecimalScale, &ExtractDecimalScaleF, D);
constinit const auto cScaleDecimalRow = MakeWrapperRow(u"TScaleDecimalFunction"_us, cScaleDecimal, &ScaleDecimalF, D);
constinit const auto cExtractDQScale = MakeWrapperRow(u"TExtractDecimalQuantityScaleFunction"_us, cDQScale, &ExtractDecimalQuantityScaleF, D);
constinit const auto cScaleDQRow = MakeWrapperRow(u"TScaleDecimalQuantityFunction"_us, cScaleDQ, &ScaleDecimalQuantityF, D);
constinit const auto cIsZeroDecimal = MakeWrapperRow(u"TIsZeroDecimalFunction"_us, cDecimalValue, &IsZeroDecimal, D);
constinit const auto cExtendedAsDecimal = MakeWrapperRow(u"TExtendedAsDecimalFunction"_us, cExtended, &ExtendedAsDecimal, D);
constinit const auto cDecimalRoundTo = MakeWrapperRow(u"TDecimalRoundToFunction"_us, cRoundTo, &DecimalRoundTo, D);
constinit const auto cSigQ = MakeWrapperRow(u"TSignificantDigitsOfQuantityFunction"_us, cQValue, &SignificantDigitsOfQuantity, D);
constinit const auto cSigDQ = MakeWrapperRow(u"TSignificantDigitsOfDecimalQuantityFunction"_us, cDQValue, &SignificantDigitsOfDecimalQuantityF, D);
constinit const auto cSigDQ01 = MakeWrapperRow(u"TSignificantDigitsOfDecimalQuantityFunction01"_us, cDQDigits, &SignificantDigitsOfDecimalQuantity01, D);
constinit const auto cStrToDecimal = MakeWrapperRow(u"TStrToDecimalFunction"_us, cStrValue, &StrToDecimal, D);
constinit const auto cAbsQ = MakeWrapperRow(u"TAbsQFunction"_us, cQValue, &AbsQF, D);
constinit const auto cIntPowerQ = MakeWrapperRow(u"TIntPowerQFunction"_us, cIntPowerQParams, &IntPowerQF, D);
constinit const auto cSqrtQ = MakeWrapperRow(u"TSqrtQFunction"_us, cQValue, &SqrtQF, D);
constinit const auto cSqrQ = MakeWrapperRow(u"TSqrQFunction"_us, cQValue, &SqrQ, D);
constinit const auto cCubedQ = MakeWrapperRow(u"TCubedQFunction"_us, cQValue, &CubedQ, D);
constinit const auto cMatchesSpec = MakeWrapperRow(u"TMatchesSpecFunction"_us, cSpec, &MatchesSpecF, D);
constinit const auto cCompatibleUnits = MakeWrapperRow(u"TCompatibleUnitsFunction"_us, cUnits, &CompatibleUnitsF, D);

// Each entry pairs a number with a row's class. The numbers are not contiguous: 214, which falls
// between 213 and 215 here, belongs to the table returned by NumberRows.
constinit const TUtilRow cRows[] = {
    {193, &cFormatQuantityRow.Class}, {197, &cDecimalToStr6.Class}, {198, &cDecimalToStr5.Class},
    {199, &cDecimalToStr4.Class},     {200, &cDQToStr6.Class},      {201, &cDQToStr5.Class},
    {202, &cDQToStr4.Class},          {203, &cExtractDecimalScale.Class}, {204, &cScaleDecimalRow.Class},
    {205, &cExtractDQScale.Class},    {206, &cScaleDQRow.Class},    {207, &cIsZeroDecimal.Class},
    {208, &cExtendedAsDecimal.Class}, {209, &cDecimalRoundTo.Class}, {210, &cSigQ.Class},
    {211, &cSigDQ.Class},             {212, &cSigDQ01.Class},       {213, &cStrToDecimal.Class},
    {215, &cAbsQ.Class},              {216, &cIntPowerQ.Class},     {217, &cSqrtQ.Class},
    {218, &cSqrQ.Class},              {219, &cCubedQ.Class},        {220, &cMatchesSpec.Class},
    {221, &cCompatibleUnits.Class},
};

}  // namespace

// The table has static storage, so the span returned here stays valid for the life of the program.
std::span<const TUtilRow> DecimalRows() noexcept { return cRows; }

}  // namespace Vesk::UtilFunctionWrappers
