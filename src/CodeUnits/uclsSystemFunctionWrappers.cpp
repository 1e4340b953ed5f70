// RegisterSystemFunctions: its constants, casts, base-type properties and formatting functions. The value
// tests, flags and environment procedures live in uclsSystemFunctionWrappersTests.cpp, the mathematics
// in uclsSystemFunctionWrappersMath.cpp; this file registers them all in their fixed order.
#include "CodeUnits/uclsSystemFunctionWrappers.h"

#include <cmath>
#include <ctime>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsSystemFunctionWrappersImpl.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

namespace {

// A function-local static built from FormatSettings() on first use; RegisterSystemFunctions
// overwrites it on each call, and LocaleFormatSettings hands out a const reference to it, so the
// formatting functions read whatever the latest registration stored.
TFormatSettings& LocaleSettingsRecord() {
  static TFormatSettings S = FormatSettings();
  return S;
}
// The same kind of record for the code settings; RegisterSystemFunctions refills it from
// FormatSettings() and then sets its decimal separator to ".", which FloatToCode relies on.
TFormatSettings& CodeSettingsRecord() {
  static TFormatSettings S = FormatSettings();
  return S;
}

// ---- the Variant constants and "EmptyValue" ---------------------------------------------------------

// A constant function: it counts as constant, so that calls around it fold, but is its own provider.
class TSelfProvidingConstantFunction : public TConstantAbstractFunction {
  VESK_CLASS(TSelfProvidingConstantFunction, TConstantAbstractFunction)
  using TConstantAbstractFunction::GetValue;
  using TConstantAbstractFunction::TConstantAbstractFunction;
  // Hands back the function object itself, seen as its IValueProvider, and ignores both arguments;
  // the constants therefore need no separate provider object.
  TComPtr<IValueProvider> GetValueProvider(bool, TBaseType) override {
    return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
  }
  // Every constant derived from this class reports Variant as its type, "EmptyValue" included.
  TBaseType GetVType() override { return bxVariant; }
};

// Delivers the registration's Variant box, shared (the box's count is raised for every value).
class TVariantWrapperFunction : public TSelfProvidingConstantFunction {
  VESK_CLASS(TVariantWrapperFunction, TSelfProvidingConstantFunction)
  using TSelfProvidingConstantFunction::GetValue;
  // Args.Data is the registration's data pointer, which AddVariantConstant sets to the
  // TVariantWrapper it creates; this object only borrows it.
  TVariantWrapperFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TSelfProvidingConstantFunction(Cls, Args), FBox(static_cast<TVariantWrapper*>(Args.Data)) {}
  // The count is raised before the box goes into Value, so the reference in Value belongs to the
  // caller and releasing it does not free the registration's box.
  TProviderResult GetValue(TBoxedValue& Value) override {
    FBox->AddRef();
    Value.VVariant = FBox;
    Value.VType = bxVariant;
    return sOk;
  }

 private:
  // Not released anywhere in this class; the box lives as long as the keep-alive interface handed
  // over at registration.
  TVariantWrapper* FBox;
};

// The script's way to write "no value".
class TEmptyValueFunction : public TSelfProvidingConstantFunction {
  VESK_CLASS(TEmptyValueFunction, TSelfProvidingConstantFunction)
  using TSelfProvidingConstantFunction::GetValue;
  using TSelfProvidingConstantFunction::TSelfProvidingConstantFunction;
  // Reports sNoValue and leaves Value untouched; callers that test for a value see none.
  TProviderResult GetValue(TBoxedValue&) override { return sNoValue; }
};

// Both constant classes take no parameters (nullptr, 0) and give a Variant; MakeFunction builds
// the matching object.
constinit const TFunctionClass cVariantWrapperClass{
    u"TVariantWrapperFunction"_us, nullptr, 0, false, bxVariant, &MakeFunction<TVariantWrapperFunction>};
constinit const TFunctionClass cEmptyValueClass{
    u"TEmptyValueFunction"_us, nullptr, 0, false, bxVariant, &MakeFunction<TEmptyValueFunction>};

// ---- casts ------------------------------------------------------------------------------------------

// A byte read as a signed 8-bit number; a value above 255 is the caller's error.
class TCastAsSignedByteFunction : public TInt32FunctionValueProvider {
  VESK_CLASS(TCastAsSignedByteFunction, TInt32FunctionValueProvider)
  using TInt32FunctionValueProvider::GetValue;
  using TInt32FunctionValueProvider::TInt32FunctionValueProvider;
  // The byte is read as a UInt32 and its bits are reinterpreted: 200 gives -56, 255 gives -1 and
  // 127 stays 127.
  TProviderResult GetValue(int32_t& Value) override {
    uint32_t V = 0;
    // A failed read and a value of 256 or more both go to RaiseInvalidParameterValue for parameter
    // 0.
    if (FParameters[0]->GetValue(V) != sOk || V > 255) RaiseInvalidParameterValue(0);
    Value = static_cast<int8_t>(static_cast<uint8_t>(V));
    return sOk;
  }
};
// One UInt32 input; the "Byte" text only describes it and does not narrow what is read.
constexpr TParameterInfo cCastAsSignedByteParams[] = {{u"Value"_us, bxUInt32, u"Byte"_us, pikInput}};
constinit const TFunctionClass cCastAsSignedByteClass{
    u"TCastAsSignedByteFunction"_us,         cCastAsSignedByteParams, 1, true, bxInt32,
    &MakeFunction<TCastAsSignedByteFunction>};

// Text is parsed, an Extended only without fraction, a Boolean as 0 or 1.
TRowResult<int64_t> CastAsInt64(const TBoxedValue& Value) {
  int64_t R = 0;
  // The flags let text be parsed, an Extended without fraction be taken, and a Boolean become 0 or
  // 1; other sources fail inside BoxedValueToInt64.
  const TProviderResult S = BoxedValueToInt64(Value, R, cbxIntText | cbxIntExtended | cbxIntBoolean);
  // The value travels with the conversion's own status, so a failure carries that status rather
  // than a fixed error code.
  return {R, S};
}
constexpr TParameterInfo cCastAsInt64Params[] = {{u"Value"_us, bxVariant, u"Variant"_us, pikInput}};
// The Class member of this row is what RegisterSystemFunctions registers as "CastAsInt64".
constinit const auto cCastAsInt64Row =
    MakeWrapperRow(u"TCastAsInt64Function"_us, cCastAsInt64Params, &CastAsInt64, rfDeterministic);

// ---- base-type properties ---------------------------------------------------------------------------

// The decimal as a double; a failing conversion raises ("Overflowed", "Fractional").
double DecimalValueExt(TDecimal This) { return static_cast<double>(This); }
// False only for an uncertainty of +0.0 by its bits.
bool QuantityHasUncertainty(TQuantity This) {
  // -0.0 has its sign bit set and so counts as an uncertainty (true); a NaN fails the comparison
  // and also gives true.
  return !(This.RecUncertainty == 0.0 && !std::signbit(This.RecUncertainty));
}
// The uncertainty becomes the value of a new quantity with zero uncertainty and the same unit: 5 ±
// 0.2 m gives 0.2 ± 0 m.
TQuantity QuantityUncertainty(TQuantity This) { return TQuantity(This.RecUncertainty, 0.0, This.RecUnit); }
double QuantityUncertaintyExt(TQuantity This) { return This.RecUncertainty; }
double QuantityValueExt(TQuantity This) { return This.RecValue; }
// First-order propagation: the uncertainty of V² is 2·|V|·u, so 3 ± 0.1 m gives 9 ± 0.6 m², and
// the unit is raised to the power 2.
TQuantity QuantitySquared(TQuantity This) {
  const double V = This.RecValue;
  return TQuantity(V * V, 2.0 * std::fabs(V) * This.RecUncertainty, UnitRegister().Power(This.RecUnit, 2));
}
// The uncertainty of V³ is 3·V²·u, and V² is never negative, so no fabs is needed: 2 ± 0.1 gives 8
// ± 1.2, in the unit cubed.
TQuantity QuantityCubed(TQuantity This) {
  const double V = This.RecValue;
  return TQuantity(std::pow(V, 3.0), 3.0 * V * V * This.RecUncertainty,
                   UnitRegister().Power(This.RecUnit, 3));
}
TUnitString QuantityUnitS(TQuantity This) { return TUnitString{This.RecUnit}; }
// Tested with IsZero only; unlike the Quantity version, no sign bit is inspected.
bool DecimalQuantityHasUncertainty(TDecimalQuantity This) { return !This.RecUncertainty.IsZero(); }
// Only the value and the unit of R are set; its uncertainty stays as the default-constructed R
// holds it.
TDecimalQuantity DecimalQuantityUncertainty(TDecimalQuantity This) {
  TDecimalQuantity R;
  R.RecValue = static_cast<TDecimal>(This.RecUncertainty);
  R.RecUnit = This.RecUnit;
  return R;
}
// A part of a decimal quantity as a double. Unlike "E" of a Decimal, a failing conversion is a result
// code here, except a value beyond the double range, which raises EOverflow as the Decimal paths do.
TRowResult<double> DecimalQuantityPartExt(const TDecimal& Part) {
  // A zero part returns 0.0 at once, without calling ExtendedValue.
  double D = 0.0;
  if (Part.IsZero()) return D;
  // cOk yields the double; cOverflow throws; any other code becomes eprConvertError as the row's
  // status.
  switch (Part.ExtendedValue(D)) {
    case cOk: return D;
    case cOverflow: throw EOverflow(UnicodeString(SDecimalOverflowed));
    default: return eprConvertError;
  }
}
// Feeds the uncertainty, converted to TDecimal, through the same conversion as the value.
TRowResult<double> DecimalQuantityUncertaintyExt(TDecimalQuantity This) {
  return DecimalQuantityPartExt(static_cast<TDecimal>(This.RecUncertainty));
}
TUnitString DecimalQuantityUnitS(TDecimalQuantity This) { return TUnitString{This.RecUnit}; }
TRowResult<double> DecimalQuantityValueExt(TDecimalQuantity This) {
  return DecimalQuantityPartExt(This.RecValue);
}
// Hands the value back as a Decimal, unchanged and with no conversion to double.
TDecimal DecimalQuantityValue(TDecimalQuantity This) { return This.RecValue; }

// Each table holds the single "This" input that a property of that base type receives.
constexpr TParameterInfo cDecimalThis[] = {{u"This"_us, bxDecimal, u"Decimal"_us, pikInput}};
constexpr TParameterInfo cQuantityThis[] = {{u"This"_us, bxQuantity, u"Quantity"_us, pikInput}};
constexpr TParameterInfo cDecimalQuantityThis[] = {
    {u"This"_us, bxDecimalQuantity, u"DecimalQuantity"_us, pikInput}};

// Each expansion defines a constinit row; ClassName##_us pastes the literal suffix, so u"X"
// becomes u"X"_us. The macro is undefined after its last use.
#define VESK_PROPERTY_ROW(Row, ClassName, Params, Fn) \
  constinit const auto Row = MakeWrapperRow(ClassName##_us, Params, &Fn, rfDeterministic);
VESK_PROPERTY_ROW(cDecimalValueExtRow, u"TDecimalValueExtFunction", cDecimalThis, DecimalValueExt)
VESK_PROPERTY_ROW(cQuantityHasUncertaintyRow, u"TQuantityHasUncertaintyFunction", cQuantityThis,
                  QuantityHasUncertainty)
VESK_PROPERTY_ROW(cQuantityUncertaintyRow, u"TQuantityUncertaintyFunction", cQuantityThis,
                  QuantityUncertainty)
VESK_PROPERTY_ROW(cQuantityUncertaintyExtRow, u"TQuantityUncertaintyExtFunction", cQuantityThis,
                  QuantityUncertaintyExt)
VESK_PROPERTY_ROW(cQuantityValueExtRow, u"TQuantityValueExtFunction", cQuantityThis, QuantityValueExt)
VESK_PROPERTY_ROW(cQuantitySquaredRow, u"TQuantitySquaredFunction", cQuantityThis, QuantitySquared)
VESK_PROPERTY_ROW(cQuantityCubedRow, u"TQuantityCubedFunction", cQuantityThis, QuantityCubed)
VESK_PROPERTY_ROW(cQuantityUnitSRow, u"TQuantityUnitSFunction", cQuantityThis, QuantityUnitS)
VESK_PROPERTY_ROW(cDecimalQuantityHasUncertaintyRow, u"TDecimalQuantityHasUncertaintyFunction",
                  cDecimalQuantityThis, DecimalQuantityHasUncertainty)
VESK_PROPERTY_ROW(cDecimalQuantityUncertaintyRow, u"TDecimalQuantityUncertaintyFunction",
                  cDecimalQuantityThis, DecimalQuantityUncertainty)
VESK_PROPERTY_ROW(cDecimalQuantityUncertaintyExtRow, u"TDecimalQuantityUncertaintyExtFunction",
                  cDecimalQuantityThis, DecimalQuantityUncertaintyExt)
VESK_PROPERTY_ROW(cDecimalQuantityUnitSRow, u"TDecimalQuantityUnitSFunction", cDecimalQuantityThis,
                  DecimalQuantityUnitS)
VESK_PROPERTY_ROW(cDecimalQuantityValueExtRow, u"TDecimalQuantityValueExtFunction", cDecimalQuantityThis,
                  DecimalQuantityValueExt)
VESK_PROPERTY_ROW(cDecimalQuantityValueRow, u"TDecimalQuantityValueFunction", cDecimalQuantityThis,
                  DecimalQuantityValue)
#undef VESK_PROPERTY_ROW

// ---- formatting -------------------------------------------------------------------------------------

// "Format" and "WideFormat" (wide), "AnsiFormat" and "ViFormat" (8-bit): a format string and any number
// of boxed arguments, formatted with the locale settings.
template <class TStr>
class TFormatFunctionT : public Detail::Rows::TBaseOf<TStr> {
  using TBase = Detail::Rows::TBaseOf<TStr>;

 public:
  using TBase::GetValue;
  using TBase::TBase;
  // HasValue accepts any status that still carries a format string, and that status, not sOk, is
  // returned on success.
  TProviderResult GetValue(TStr& Value) override {
    TStr Fmt;
    const TProviderResult FmtStatus = this->FParameters[0]->GetValue(Fmt);
    if (!HasValue(FmtStatus)) return eInvalidParameter;
    // N counts the boxed arguments after the format string; for Format("%d-%s", 3, "a") N is 2.
    // The class's AtLeastOne check accepts only counts of one or more.
    const std::size_t N = this->FParameters.size() - 1;
    // Boxes and their argument records; every box read is released on every path.
    Detail::TBoxList Boxes(N);
    // Args[I] is filled from Boxes[I]; both are sized N before the loop.
    std::vector<TVarRec> Args(N);
    for (std::size_t I = 0; I < N; ++I) {
      // The first argument that cannot be read or converted ends the call with eInvalidParameter;
      // TBoxList's destructor clears the boxes already read.
      if (this->FParameters[I + 1]->GetValue(Boxes[I]) != sOk) return eInvalidParameter;
      if (BoxedValueToVarRec(Boxes[I], Args[I]) != sOk) return eInvalidParameter;
    }
    // An EConvertError from Format, raised when the arguments do not fit the format, becomes
    // eInvalidOperation; other exceptions pass on.
    try {
      Value = Format(Fmt.view(), TVarRecs(Args), LocaleFormatSettings());
    } catch (const EConvertError&) {
      return eInvalidOperation;
    }
    return FmtStatus;
  }
};
// Serves both "Format" and "WideFormat".
class TFormatFunction : public TFormatFunctionT<UnicodeString> {
  VESK_CLASS(TFormatFunction, TUnicodeStringFunctionValueProvider)
  using TFormatFunctionT::TFormatFunctionT;
};
// Serves both "AnsiFormat" and "ViFormat".
class TAnsiFormatFunction : public TFormatFunctionT<AnsiString> {
  VESK_CLASS(TAnsiFormatFunction, TAnsiStringFunctionValueProvider)
  using TFormatFunctionT::TFormatFunctionT;
};
// Ignores both pointers and looks only at the argument count.
bool AtLeastOne(void*, void*, int32_t Count) { return Count >= 1; }
// The format string, then an open list of optional Variant arguments; the pikTerminateIndication
// entry marks the end of the table.
constexpr TParameterInfo cFormatParams[] = {
    {u"FormatString"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"Arg"_us, bxVariant, u"TBoxedValue"_us, pikInputOpen, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
constexpr TParameterInfo cAnsiFormatParams[] = {
    {u"FormatString"_us, bxAnsiString, u"AnsiString"_us, pikInput},
    {u"Arg"_us, bxVariant, u"TBoxedValue"_us, pikInputOpen, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
// The count of -1 goes with the open list, and AtLeastOne is the check on how many arguments a
// call may have.
constinit const TFunctionClass cFormatClass{
    u"TFormatFunction"_us,          cFormatParams, -1,         true, bxUnicodeString,
    &MakeFunction<TFormatFunction>, nullptr,       &AtLeastOne};
constinit const TFunctionClass cAnsiFormatClass{
    u"TAnsiFormatFunction"_us,          cAnsiFormatParams, -1,         false, bxAnsiString,
    &MakeFunction<TAnsiFormatFunction>, nullptr,           &AtLeastOne};

// The text after the first blank of an instrument reply ("MEAS:VOLT 1.25E-3" gives "1.25E-3").
AnsiString ViStripCommand(AnsiString Value) {
  // Only the first blank counts: "A B C" gives "B C", a trailing blank gives "", and text without
  // a blank comes back unchanged.
  const auto V = Value.view();
  const std::size_t Blank = V.find(' ');
  return Blank == std::string_view::npos ? Value : AnsiString(V.substr(Blank + 1));
}
constexpr TParameterInfo cViStripCommandParams[] = {
    {u"Value"_us, bxAnsiString, u"AnsiString"_us, pikInput}};
constinit const auto cViStripCommandRow =
    MakeWrapperRow(u"TViStripCommandFunction"_us, cViStripCommandParams, &ViStripCommand);

// Texts joined by a separator, empty ones skipped on request; the worst string status is the result's.
class TConcatExtFunction : public TUnicodeStringFunctionValueProvider {
  VESK_CLASS(TConcatExtFunction, TUnicodeStringFunctionValueProvider)
  using TUnicodeStringFunctionValueProvider::GetValue;
  using TUnicodeStringFunctionValueProvider::TUnicodeStringFunctionValueProvider;
  // Status starts as the separator's status and is merged with each text's; whenever the merged
  // status no longer carries a value, the call returns eInvalidParameter.
  TProviderResult GetValue(UnicodeString& Value) override {
    UnicodeString Separator;
    TProviderResult Status = FParameters[0]->GetValue(Separator);
    if (!HasValue(Status)) return eInvalidParameter;
    bool SkipEmpty = false;
    // The flag must read with sOk exactly, not merely carry a value.
    if (FParameters[1]->GetValue(SkipEmpty) != sOk) return eInvalidParameter;
    std::u16string Joined;
    // First keeps the separator out of the front, even when leading texts are skipped:
    // ConcatExt(", ", True, "", "a", "b") gives "a, b", and with False it gives ", a, b".
    bool First = true;
    for (std::size_t I = 2; I < FParameters.size(); ++I) {
      UnicodeString Text;
      Status = MergeProviderResult(Status, FParameters[I]->GetValue(Text));
      if (!HasValue(Status)) return eInvalidParameter;
      if (SkipEmpty && Text.IsEmpty()) continue;
      if (!First) Joined += Separator.view();
      Joined += Text.view();
      First = false;
    }
    // The result is built once, from the joined buffer.
    Value = UnicodeString(Joined);
    return Status;
  }
};
// Separator, flag and at least one text.
bool AtLeastThree(void*, void*, int32_t Count) { return Count >= 3; }
// The parameter name "Seperator" is kept as it is registered.
constexpr TParameterInfo cConcatExtParams[] = {
    {u"Seperator"_us, bxUnicodeString, u"string"_us, pikInput},
    {u"SkipEmpty"_us, bxBoolean, u"Boolean"_us, pikInput},
    {u"Text"_us, bxUnicodeString, u"string"_us, pikInputOpen},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
// -1 with the open "Text" list; AtLeastThree decides which argument counts are accepted.
constinit const TFunctionClass cConcatExtClass{
    u"TConcatExtFunction"_us,          cConcatExtParams, -1,           true, bxUnicodeString,
    &MakeFunction<TConcatExtFunction>, nullptr,          &AtLeastThree};

// Up to 18 significant digits with "." whatever the locale, so that "CodeToFloat" reads the same double.
UnicodeString FloatToCode(double Value) { return FloatToStrF(Value, ffGeneral, 18, 0, CodeFormatSettings()); }
// One Extended input; the text comes from FloatToStrF with CodeFormatSettings.
constexpr TParameterInfo cFloatToCodeParams[] = {{u"Value"_us, bxExtended, u"Extended"_us, pikInput}};
constinit const auto cFloatToCodeRow =
    MakeWrapperRow(u"TFloatToCodeFunction"_us, cFloatToCodeParams, &FloatToCode, rfDeterministic);

// Builds its own settings on each call instead of reading CodeFormatSettings: "." as the decimal
// separator, so "1.25E-3" gives 0.00125 whatever the locale.
TRowResult<double> CodeToFloat(UnicodeString Value) {
  TFormatSettings Settings = FormatSettings();
  Settings.DecimalSeparator = u'.';
  // With the null character as group separator, the locale's own group character plays no part in
  // parsing.
  Settings.ThousandSeparator = u'\0';
  double D = 0.0;
  // Text that TextToFloat rejects becomes eprConvertError, not an exception.
  if (!TextToFloat(Value.view(), D, fvExtended, Settings)) return eprConvertError;
  return D;
}
constexpr TParameterInfo cCodeToFloatParams[] = {
    {u"Value"_us, bxUnicodeString, u"string"_us, pikInput}};
constinit const auto cCodeToFloatRow =
    MakeWrapperRow(u"TCodeToFloatFunction"_us, cCodeToFloatParams, &CodeToFloat, rfDeterministic);

// The result holds the UTF-8 bytes in an AnsiString; "é" becomes two bytes.
AnsiString Utf8String(UnicodeString Value) { return UTF8Encode(Value.view()); }
constexpr TParameterInfo cUtf8StringParams[] = {
    {u"Value"_us, bxUnicodeString, u"UnicodeString"_us, pikInput}};
constinit const auto cUtf8StringRow =
    MakeWrapperRow(u"TUtf8StringFunction"_us, cUtf8StringParams, &Utf8String, rfDeterministic);

// ---- date-time and file-time encoding ---------------------------------------------------------------

// Each part is read as a UInt32 and must fit a Word.
bool AllWords(std::initializer_list<uint32_t> Parts) {
  // 65535 passes and 65536 fails; the first part that is too large ends the check.
  for (uint32_t P : Parts)
    if (P > 65535) return false;
  return true;
}

// Only Year is required; a missing month or day counts as 1 and missing time parts as 0, so
// EncodeDateTime(2000) is 2000-01-01 at midnight.
TRowResult<double> EncodeDateTime(uint32_t Year, std::optional<uint32_t> Month, std::optional<uint32_t> Day,
                                  std::optional<uint32_t> Hour, std::optional<uint32_t> Minute,
                                  std::optional<uint32_t> Second, std::optional<uint32_t> Milliseconds) {
  const uint32_t M = Month.value_or(1), D = Day.value_or(1), H = Hour.value_or(0), N = Minute.value_or(0),
                 S = Second.value_or(0), Z = Milliseconds.value_or(0);
  // A part beyond a Word gives eInvalidParameter; a Word that is no valid date or time gives
  // eInvalidOperation below.
  if (!AllWords({Year, M, D, H, N, S, Z})) return eInvalidParameter;
  TDateTime Date = 0.0;
  if (!TryEncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(M), static_cast<uint16_t>(D), Date))
    return eInvalidOperation;
  // The time is encoded and added only when Hour is given: EncodeDateTime(2000, 1, 1, 12) adds
  // 0.5. Arguments are positional, so Minute and later parts come only after Hour.
  if (Hour) {
    TDateTime Time = 0.0;
    if (!TryEncodeTime(static_cast<uint16_t>(H), static_cast<uint16_t>(N), static_cast<uint16_t>(S),
                       static_cast<uint16_t>(Z), Time))
      return eInvalidOperation;
    // Before the origin the time counts away from it, as in the runtime's EncodeDateTime.
    Date = Date < 0 ? Date - Time : Date + Time;
  }
  return Date;
}
// Only wYear is required; the others are optional and the list is ended by the terminator.
constexpr TParameterInfo cEncodeDateTimeParams[] = {
    {u"wYear"_us, bxInt32, u"Word"_us, pikInput},
    {u"wMonth"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u"wDay"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u"wHour"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u"wMinute"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u"wSecond"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u"wMilliseconds"_us, bxInt32, u"Word"_us, pikInput, pmOptional},
    {u""_us, {}, u""_us, pikTerminateIndication},
};
// One to seven arguments, matching the seven entries of the table.
bool OneToSeven(void*, void*, int32_t Count) { return Count >= 1 && Count <= 7; }
// The lambda builds the row with the open-list flag and then sets Acceptable, so the constinit row
// already carries the count check; MakeWrapperRow takes no such argument.
constinit const auto cEncodeDateTimeRow = [] {
  auto Row = MakeWrapperRow(u"TEncodeDateTimeFunction"_us, cEncodeDateTimeParams, &EncodeDateTime,
                            rfDeterministic | rfOpenList);
  Row.Class.Acceptable = &OneToSeven;
  return Row;
}();

// 100-nanosecond intervals from 1601-01-01 (UTC) to 1970-01-01.
constexpr int64_t cFileTimeUnixEpoch = 116444736000000000;

// The parts are local time, taken with the zone offset in force on that date (daylight saving time
// included); the result is the UTC file time.
TRowResult<uint64_t> EncodeFiletime(uint32_t Year, uint32_t Month, uint32_t Day, uint32_t Hour,
                                    uint32_t Minute, uint32_t Second, uint32_t Milliseconds) {
  // A part beyond a Word gives eInvalidParameter; a bad date or time part gives eInvalidOperation.
  if (!AllWords({Year, Month, Day, Hour, Minute, Second, Milliseconds})) return eInvalidParameter;
  TDateTime Check = 0.0;
  // A file time starts in 1601 and its system-time parts are checked as a date and a time are.
  if (Year < 1601 ||
      !TryEncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(Month), static_cast<uint16_t>(Day),
                     Check) ||
      Hour > 23 || Minute > 59 || Second > 59 || Milliseconds > 999)
    return eInvalidOperation;
  // Zeroed first; tm_isdst = -1 lets mktime decide for that date whether daylight saving time
  // applies.
  std::tm T{};
  T.tm_year = static_cast<int>(Year) - 1900;
  T.tm_mon = static_cast<int>(Month) - 1;
  T.tm_mday = static_cast<int>(Day);
  T.tm_hour = static_cast<int>(Hour);
  T.tm_min = static_cast<int>(Minute);
  T.tm_sec = static_cast<int>(Second);
  T.tm_isdst = -1;
  // A result of -1 is also a real time, one second before 1970 UTC, so it counts as failure only
  // when mktime has left errno set.
  errno = 0;
  const std::time_t Utc = std::mktime(&T);
  if (Utc == static_cast<std::time_t>(-1) && errno != 0) return eInvalidOperation;
  // Seconds times 1000 plus the milliseconds gives milliseconds; times 10000 gives 100-ns ticks;
  // the epoch offset moves the origin to 1601. 1970-01-01 00:00:00.005 UTC gives
  // 116444736000050000.
  const int64_t Ticks = (static_cast<int64_t>(Utc) * 1000 + Milliseconds) * 10000 + cFileTimeUnixEpoch;
  // Midnight on 1601-01-01 local time lies before the origin in a zone east of UTC, and such a
  // time gives eInvalidOperation.
  if (Ticks < 0) return eInvalidOperation;
  return static_cast<uint64_t>(Ticks);
}
// All seven parts are required, and the table has no terminator entry.
constexpr TParameterInfo cEncodeFiletimeParams[] = {
    {u"wYear"_us, bxInt32, u"Word"_us, pikInput},         {u"wMonth"_us, bxInt32, u"Word"_us, pikInput},
    {u"wDay"_us, bxInt32, u"Word"_us, pikInput},          {u"wHour"_us, bxInt32, u"Word"_us, pikInput},
    {u"wMinute"_us, bxInt32, u"Word"_us, pikInput},       {u"wSecond"_us, bxInt32, u"Word"_us, pikInput},
    {u"wMilliseconds"_us, bxInt32, u"Word"_us, pikInput},
};
constinit const auto cEncodeFiletimeRow =
    MakeWrapperRow(u"TEncodeFiletimeFunction"_us, cEncodeFiletimeParams, &EncodeFiletime, rfDeterministic);

// ---- data classes -----------------------------------------------------------------------------------

// The data class of a script object; any other object has none.
TRowResult<TBaseDataClass*> ObjectDataObjectClass(TObject* Self) {
  // A null Self, or an object that is not a TBaseDataObject, gives eInvalidOperation.
  auto* DataObject = dynamic_cast<TBaseDataObject*>(Self);
  if (!DataObject) return eInvalidOperation;
  TBaseDataClass* C = nullptr;
  // The status of GetDataClass travels with the class it delivered.
  const TProviderResult R = DataObject->GetDataClass(C);
  return {C, R};
}
// pikSelf: the object the function is called on; the row is registered as an object function of
// TObject.
constexpr TParameterInfo cDataObjectClassParams[] = {{u"Self"_us, bxObject, u"TObject"_us, pikSelf}};
constinit const auto cDataObjectClassRow =
    MakeWrapperRow(u"TObjectDataObjectClassFunction"_us, cDataObjectClassParams, &ObjectDataObjectClass);

// A nil class derives from nothing and nothing derives from it.
TRowResult<bool> DataObjectClassInheritsFrom(TBaseDataClass* Value, TBaseDataClass* AClass) {
  // A nil on either side gives eInvalidParameter rather than a Boolean.
  if (!Value || !AClass) return eInvalidParameter;
  return Value->InheritsFromDataClass(AClass);
}
constexpr TParameterInfo cInheritsFromParams[] = {
    {u"Value"_us, bxDataClass, u"DataClass"_us, pikInput},
    {u"AClass"_us, bxDataClass, u"DataClass"_us, pikInput},
};
constinit const auto cInheritsFromRow =
    MakeWrapperRow(u"TDataObjectClassInheritsFromFunction"_us, cInheritsFromParams,
                   &DataObjectClassInheritsFrom, rfDeterministic);

// Registers a Variant constant: the box is the registration's data and its keep-alive interface.
void AddVariantConstant(TIdentifierRegister& Register, const UnicodeString& Name, const Variant& Value,
                        DT TypeID) {
  // The same box goes to AddFunction twice: as the raw data pointer that TVariantWrapperFunction
  // reads, and as the IInterface passed last; the raw pointer stays valid only while that
  // interface is held.
  TComPtr<TVariantWrapper> Box = New<TVariantWrapper>(Value);
  Register.AddFunction(Name, cVariantWrapperClass, TypeID, Box.Get(), nullptr, nullptr,
                       TComPtr<IInterface>(Box.Get()));
}

}  // namespace

// Both accessors return the records that RegisterSystemFunctions last filled in.
const TFormatSettings& LocaleFormatSettings() noexcept { return LocaleSettingsRecord(); }
const TFormatSettings& CodeFormatSettings() noexcept { return CodeSettingsRecord(); }

// Refreshes both settings records before registering anything, so each call re-reads
// FormatSettings(); the registrations that follow keep a fixed order, with the value tests and the
// environment procedures placed at their own points in it.
void RegisterSystemFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR) {
  LocaleSettingsRecord() = FormatSettings();
  CodeSettingsRecord() = FormatSettings();
  CodeSettingsRecord().DecimalSeparator = u'.';
  // Maps a base type to the type ID of the structured-type registration.
  auto Type = [&](TBaseType K) { return STR.GetBaseTypeType(K); };

  Register.AddConstant(u"True"_us, true);
  Register.AddConstant(u"False"_us, false);
  Register.AddConstant(u"Is64Bit"_us, true);
  Register.AddConstant(u"Is32Bit"_us, false);
  // Each Variant constant gets its own box.
  AddVariantConstant(Register, u"EmptyParam"_us, EmptyParam(), Type(bxVariant));
  AddVariantConstant(Register, u"Null"_us, Null(), Type(bxVariant));
  AddVariantConstant(Register, u"Unassigned"_us, Unassigned(), Type(bxVariant));
  Register.AddFunction(u"CastAsSignedByte"_us, cCastAsSignedByteClass, Type(bxInt32));
  Register.AddFunction(u"CastAsInt64"_us, cCastAsInt64Row.Class, Type(bxInt64));
  // One class serves two names here, as cFormatClass does for "Format" and "WideFormat".
  Register.AddFunction(u"AnsiFormat"_us, cAnsiFormatClass, Type(bxAnsiString));
  Register.AddFunction(u"ViFormat"_us, cAnsiFormatClass, Type(bxAnsiString));
  Register.AddFunction(u"ViStripCommand"_us, cViStripCommandRow.Class, Type(bxAnsiString));
  Register.AddFunction(u"Format"_us, cFormatClass, Type(bxUnicodeString));
  Register.AddFunction(u"ConcatExt"_us, cConcatExtClass, Type(bxUnicodeString));
  Register.AddFunction(u"WideFormat"_us, cFormatClass, Type(bxUnicodeString));
  Register.AddFunction(u"FloatToCode"_us, cFloatToCodeRow.Class, Type(bxUnicodeString));
  Register.AddFunction(u"CodeToFloat"_us, cCodeToFloatRow.Class, Type(bxExtended));
  Register.AddFunction(u"Utf8String"_us, cUtf8StringRow.Class, Type(bxAnsiString));
  // "EmptyValue" and "EncodeDateTime" are added without a type argument.
  Register.AddFunction(u"EmptyValue"_us, cEmptyValueClass);
  Register.AddFunction(u"EncodeDateTime"_us, cEncodeDateTimeRow.Class);
  // The value tests come right after "EncodeDateTime".
  SystemFunctions::RegisterValueTests(Register, STR);

  // The three type IDs are looked up once, for the properties below.
  const DT Decimal = Type(bxDecimal), Quantity = Type(bxQuantity), DecimalQuantity = Type(bxDecimalQuantity);
  // The property names "E", "HasUncertainty", "Uncertainty", "UncertaintyE" and "UnitS" repeat
  // across base types, each registration with its own row.
  Register.AddBaseTypeProperty(u"E"_us, Decimal, &cDecimalValueExtRow.Class, nullptr, Type(bxExtended));
  Register.AddBaseTypeProperty(u"HasUncertainty"_us, Quantity, &cQuantityHasUncertaintyRow.Class, nullptr,
                               Type(bxBoolean));
  // The uncertainty of a Quantity is itself a Quantity.
  Register.AddBaseTypeProperty(u"Uncertainty"_us, Quantity, &cQuantityUncertaintyRow.Class, nullptr,
                               Quantity);
  Register.AddBaseTypeProperty(u"UncertaintyE"_us, Quantity, &cQuantityUncertaintyExtRow.Class, nullptr,
                               Type(bxExtended));
  Register.AddBaseTypeProperty(u"E"_us, Quantity, &cQuantityValueExtRow.Class, nullptr, Type(bxExtended));
  Register.AddBaseTypeProperty(u"Squared"_us, Quantity, &cQuantitySquaredRow.Class, nullptr, Quantity);
  Register.AddBaseTypeProperty(u"Cubed"_us, Quantity, &cQuantityCubedRow.Class, nullptr, Quantity);
  Register.AddBaseTypeProperty(u"UnitS"_us, Quantity, &cQuantityUnitSRow.Class, nullptr, Type(bxUnitString));
  Register.AddBaseTypeProperty(u"HasUncertainty"_us, DecimalQuantity,
                               &cDecimalQuantityHasUncertaintyRow.Class, nullptr, Type(bxBoolean));
  Register.AddBaseTypeProperty(u"Uncertainty"_us, DecimalQuantity, &cDecimalQuantityUncertaintyRow.Class,
                               nullptr, DecimalQuantity);
  Register.AddBaseTypeProperty(u"UncertaintyE"_us, DecimalQuantity, &cDecimalQuantityUncertaintyExtRow.Class,
                               nullptr, Type(bxExtended));
  Register.AddBaseTypeProperty(u"UnitS"_us, DecimalQuantity, &cDecimalQuantityUnitSRow.Class, nullptr,
                               Type(bxUnitString));
  Register.AddBaseTypeProperty(u"E"_us, DecimalQuantity, &cDecimalQuantityValueExtRow.Class, nullptr,
                               Type(bxExtended));
  // "D" exists only for DecimalQuantity and gives its value as a Decimal.
  Register.AddBaseTypeProperty(u"D"_us, DecimalQuantity, &cDecimalQuantityValueRow.Class, nullptr, Decimal);

  // The reference tests and environment procedures follow the base-type properties.
  SystemFunctions::RegisterAssignedAndEnvironment(Register, STR);
  // Registered on TObject; ObjectDataObjectClass sorts out which objects are data objects.
  Register.AddObjectFunction(u"DataObjectClass"_us, STR.GetTObject(), cDataObjectClassRow.Class);
  Register.AddFunction(u"DataObjectClassInheritsFrom"_us, cInheritsFromRow.Class, Type(bxBoolean));
}

// Registers one function only; the structured-type registration is not used.
void RegisterEncodeFiletimeFunction(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration&) {
  Register.AddFunction(u"EncodeFiletime"_us, cEncodeFiletimeRow.Class);
}

}  // namespace Vesk
