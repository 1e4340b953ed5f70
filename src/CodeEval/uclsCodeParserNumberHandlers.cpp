// The number and unit-string handlers of the token-handler unit.
#include <limits>

#include "CodeEval/uclsCodeParserTokenHandlers.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstCodeParserMessages.h"
#include "Utils/uclsDecimalUtils.h"

namespace Vesk {

// ---- TBaseUnitStringHandler ---------------------------------------------------------------------

TBaseUnitStringHandler::TBaseUnitStringHandler(TCodeElementRecordAllocater& Elements,
                                               TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider,
                                               bool UseExceptions, bool ScalingProhibited)
    : TEventHandler(Elements),
      FIdentifierInfoProvider(&IdentifierInfoProvider),
      FUseExceptions(UseExceptions),
      FScalingProhibited(ScalingProhibited) {
  FSymbol.reserve(64);
}

void TBaseUnitStringHandler::StartGrammar(PPath, TParseResult&) {
  FUnitState = Start;
  FElements.clear();
  FSymbol.clear();
  FUnitExponent = 0;
  FHasNegativeUnitExponent = false;
  FUnitScale = 0;
}

void TBaseUnitStringHandler::HandleInitialSymbolChar(PPath Path, PTransition, TParseResult& ParseResult) {
  char16_t c;
  if (!GetPathChar(Path, ParseResult, c)) return;
  if (FUnitState != Start) {
    ParseResult = prInternalError;
    return;
  }
  FSymbol.assign(1, c);
  FUnitState = InSymbol;
}

void TBaseUnitStringHandler::HandleSymbolChar(PPath Path, PTransition, TParseResult& ParseResult) {
  char16_t c;
  if (!GetPathChar(Path, ParseResult, c)) return;
  if (FUnitState == InSymbol) {
    FSymbol.push_back(c);
  } else if (FUnitState == SymbolExpected) {
    FSymbol.assign(1, c);
    FHasNegativeUnitExponent = false;
    FUnitState = InSymbol;
  } else {
    ParseResult = prInternalError;
  }
}

void TBaseUnitStringHandler::HandleNegExponent(PPath, PTransition, TParseResult& ParseResult) {
  if (FUnitState == InSymbol)
    FHasNegativeUnitExponent = true;
  else
    ParseResult = prInternalError;
}

void TBaseUnitStringHandler::AddExponentDigit(PPath Path, char16_t Base, TParseResult& ParseResult) {
  int32_t d;
  if (!GetPathDigit(Path, Base, ParseResult, d)) return;
  if (d < 0 || d > 9) {
    ParseResult = prInternalError;
    return;
  }
  if (FUnitState == InSymbol || FUnitState == AfterExponentMinus) {
    FUnitExponent = d;
    FUnitState = InExponent;
  } else if (FUnitState == InExponent) {
    const int32_t e = FUnitExponent * 10 + d;
    // A written exponent beyond the range fails the path, as every malformed literal does; only an
    // unknown symbol raises.
    if (e > cMaxUnitExponent) {
      ParseResult = prExponentOverflow;
    } else {
      FUnitExponent = e;
    }
  } else {
    ParseResult = prInternalError;
  }
}

// Superscript zero and four to nine lie in one block; one, two and three in Latin-1.
void TBaseUnitStringHandler::HandleExponentBasedOnSuper0(PPath Path, PTransition, TParseResult& ParseResult) {
  AddExponentDigit(Path, u'\u2070', ParseResult);
}
void TBaseUnitStringHandler::HandleExponentBasedOnSuper1(PPath Path, PTransition, TParseResult& ParseResult) {
  AddExponentDigit(Path, static_cast<char16_t>(0xB9 - 1), ParseResult);
}
void TBaseUnitStringHandler::HandleExponentBasedOnSuper2(PPath Path, PTransition, TParseResult& ParseResult) {
  AddExponentDigit(Path, static_cast<char16_t>(0xB2 - 2), ParseResult);
}

void TBaseUnitStringHandler::HandleNewUnitString(PPath, PTransition, TParseResult& ParseResult) {
  if (FinishUnitSymbol(ParseResult)) FUnitState = SymbolExpected;
}

bool TBaseUnitStringHandler::FinishUnitSymbol(TParseResult& ParseResult) {
  if (FUnitState != InSymbol && FUnitState != InExponent) {
    ParseResult = prInternalError;
    return false;
  }
  int32_t exponent = FUnitState == InSymbol ? 1 : FUnitExponent;
  if (FHasNegativeUnitExponent) exponent = -exponent;
  int16_t prefix = 0;
  // Without a provider no symbol can be known.
  PUnit unit = *FIdentifierInfoProvider != nullptr && !FSymbol.empty()
                   ? (*FIdentifierInfoProvider)->FindUnitSymbol(FSymbol.data(), FSymbol.data() + FSymbol.size() - 1, prefix)
                   : nullptr;
  if (unit == nullptr) {
    if (FUseExceptions) throw CodeEval::EUnitError(SUnknownUnitSymbol, {UnicodeString(FSymbol.data(), FSymbol.size())});
    ParseResult = prUnknownIdentifier;
    return false;
  }
  if (prefix != 0 && FScalingProhibited) {
    ParseResult = prGeneralError;
    return false;
  }
  FUnitScale += prefix * exponent;
  FElements.push_back({unit, static_cast<int16_t>(exponent)});
  return true;
}

bool TBaseUnitStringHandler::EndUnit(TParseResult& ParseResult, PUnitString& Unit) {
  Unit = nullptr;
  if (FUnitState == Start) return true;
  if (!FinishUnitSymbol(ParseResult)) return false;
  try {
    Unit = UnitRegister().GetUnitString(FElements.data(), static_cast<uint32_t>(FElements.size()));
  } catch (const EUnitUtils&) {
    // The product is beyond what a unit string holds ("⌠m²⁰⁰⁰⁰·m²⁰⁰⁰⁰⌡"), refused as one exponent is.
    ParseResult = prExponentOverflow;
    return false;
  }
  return true;
}

// ---- unit strings -------------------------------------------------------------------------------

void TUnitStringHandler::HandleEndString(PPath, PTransition, TParseResult&) {}

void TUnitStringHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  PUnitString unit;
  if (!EndUnit(ParseResult, unit)) return;
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etBoxedValueConst);
  TBoxedValue& v = e->RecBoxedValueConst->RecVarData;
  v.VUnitString.RecValue = unit;
  v.VType = bxUnitString;
  ConsolidatedElement = e;
}

void TDisplayUnitStringHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  PUnitString unit;
  if (!EndUnit(ParseResult, unit)) return;
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etScaledUnitString);
  e->RecScaledUnitString->RecUnitString.RecValue = unit;
  e->RecScaledUnitString->RecScale = unit != nullptr ? FUnitScale : 0;
  ConsolidatedElement = e;
}

// ---- numbers ------------------------------------------------------------------------------------

void TNumberHandler::StartGrammar(PPath Path, TParseResult& ParseResult) {
  TUnitStringHandler::StartGrammar(Path, ParseResult);
  FValue.Count = 0;
  FValue.HasFraction = false;
  FValue.FracDigitCount = 0;
  FValue.IntDigitsNotStored = 0;
  FUncertainty.Count = 0;
  FUncertainty.HasFraction = false;
  FUncertainty.FracDigitCount = 0;
  FUncertainty.IntDigitsNotStored = 0;
  FDigitsBeforeMark = 0;
  FExponent = 0;
  FNumberOverFlowed = false;
  FNumber = 0;
  FHasUnit = FHasExponent = FExponentAfterUncertainty = FNegativeExpSign = FIsHexNumber = false;
  FSignificantDigitState = sigAuto;
  FHasUncertainty = FUncertaintyIsRelative = false;
}

bool TNumberHandler::ReadDigit(PPath Path, TParseResult& ParseResult, int32_t& Digit) {
  if (!GetPathDigit(Path, u'0', ParseResult, Digit)) return false;
  if (Digit >= 0 && Digit <= 9) return true;
  ParseResult = prInternalError;
  return false;
}

bool TNumberHandler::AddDigit(TDigits& D, int32_t Digit, int32_t Limit) noexcept {
  if (D.Count == 0) {
    if (D.HasFraction) ++D.FracDigitCount;
    if (Digit == 0) return false;  // a leading zero
  } else if (D.Count == Limit) {
    if (!D.HasFraction) ++D.IntDigitsNotStored;
    return false;
  } else if (D.HasFraction) {
    ++D.FracDigitCount;
  }
  D.Digits[D.Count++] = static_cast<uint8_t>(Digit);
  return true;
}

// Called for every digit of every number: the digit is only stored; what the stored digits make (the
// natural number, the place of the last significant digit) is worked out once, as the number ends.
void TNumberHandler::HandleDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  // The end of the text (character 0) is no digit either.
  const uint32_t digit = static_cast<uint32_t>(Path->RecChar) - u'0';
  if (digit > 9) {
    ParseResult = prInternalError;
    return;
  }
  AddDigit(FValue, static_cast<int32_t>(digit), cMaxDecimals);
}

// The natural number the digits of the value make, as if read one by one: the digits not stored are
// leading zeros, which add nothing, and those past the limit, where the number has overflowed anyway.
// The overflow is told without a division.
void TNumberHandler::ReadNaturalNumber() noexcept {
  constexpr uint64_t cMax = std::numeric_limits<uint64_t>::max();
  constexpr int32_t cDigitsThatFit = std::numeric_limits<uint64_t>::digits10;  // 19: any such number fits
  uint64_t number = 0;
  if (FValue.Count <= cDigitsThatFit) {
    for (int32_t i = 0; i < FValue.Count; ++i) number = number * 10 + FValue.Digits[i];
    FNumber = number;
    return;
  }
  for (int32_t i = 0; i < FValue.Count; ++i) {
    const uint32_t digit = FValue.Digits[i];
    // Number * 10 + digit fits exactly when Number is below a tenth of the maximum, or equal to it with
    // the digit at most the maximum's last digit.
    if (!(number < cMax / 10 || (number == cMax / 10 && digit <= cMax % 10))) {
      FNumberOverFlowed = true;
      return;
    }
    number = number * 10 + digit;
  }
  FNumber = number;
}

// How many stored digits follow the last significant one: those after the mark where one was set, else
// the trailing zeros of an integer (every fraction digit is significant).
int32_t TNumberHandler::SignificantDigitOffset() const noexcept {
  if (FSignificantDigitState == sigFixed) return FValue.Count - FDigitsBeforeMark;
  // A fraction digit counted while digits are stored is a stored one.
  if (FValue.FracDigitCount > 0 && FValue.Count > 0) return 0;
  int32_t zeros = 0;
  while (zeros < FValue.Count && FValue.Digits[FValue.Count - 1 - zeros] == 0) ++zeros;
  return zeros;
}

void TNumberHandler::HandleFractionChar(PPath, PTransition, TParseResult&) { FValue.HasFraction = true; }

// The mark follows the digit it marks: every digit stored after it lies beyond the last significant one.
void TNumberHandler::HandleSignificantDigitModifier(PPath, PTransition, TParseResult& ParseResult) {
  if (FSignificantDigitState != sigAuto) {
    ParseResult = prInvalidToken;
    return;
  }
  FDigitsBeforeMark = FValue.Count;
  FSignificantDigitState = sigFixed;
}

void TNumberHandler::HandleExponentChar(PPath, PTransition, TParseResult&) {
  FHasExponent = true;
  FExponentAfterUncertainty = FHasUncertainty;
}

void TNumberHandler::HandleExponentNegativeSign(PPath Path, PTransition, TParseResult& ParseResult) {
  if (Path->RecChar == u'-')
    FNegativeExpSign = true;
  else if (Path->RecChar != u'+')
    ParseResult = prInternalError;
}

void TNumberHandler::HandleExponentDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  int32_t d;
  if (!ReadDigit(Path, ParseResult, d)) return;
  if (FExponent > (std::numeric_limits<int64_t>::max() - d) / 10) {
    ParseResult = prUInt64Overflow;
    return;
  }
  FExponent = FExponent * 10 + d;
}

void TNumberHandler::HandleUncertaintyIndicator(PPath, PTransition, TParseResult&) { FHasUncertainty = true; }

void TNumberHandler::HandleUncertaintyDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  int32_t d;
  if (ReadDigit(Path, ParseResult, d)) AddDigit(FUncertainty, d, cMaxUncertaintyDecimals);
}

void TNumberHandler::HandleUncertaintyFractionChar(PPath, PTransition, TParseResult&) { FUncertainty.HasFraction = true; }

void TNumberHandler::HandleRelativeUncertaintyIndicator(PPath, PTransition, TParseResult&) {
  FUncertaintyIsRelative = true;
}

void TNumberHandler::AddHexDigit(PPath Path, char16_t Base, int32_t Offset, TParseResult& ParseResult) {
  int32_t d;
  if (!GetPathDigit(Path, Base, ParseResult, d)) return;
  d += Offset;
  if (d < 0 || d > 15) {
    ParseResult = prInternalError;
    return;
  }
  FIsHexNumber = true;
  if (FNumber < (uint64_t(1) << 60))
    FNumber = FNumber * 16 + static_cast<uint64_t>(d);
  else
    ParseResult = prUInt64Overflow;
}

void TNumberHandler::HandleHexDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'0', 0, ParseResult);
}
void TNumberHandler::HandleHexDigitBaseLowerCaseA(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'a', 10, ParseResult);
}
void TNumberHandler::HandleHexDigitBaseUpperCaseA(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'A', 10, ParseResult);
}

void TNumberHandler::HandleEndString(PPath, PTransition, TParseResult&) { FHasUnit = true; }

namespace {

constexpr bool FitsInt16(int64_t V) noexcept {
  return V >= std::numeric_limits<int16_t>::min() && V <= std::numeric_limits<int16_t>::max();
}

}  // namespace

void TNumberHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  PUnitString unit = nullptr;
  if (FUnitState != Start) {
    TParseResult unitResult = prSuccess;
    if (!EndUnit(unitResult, unit)) {
      ParseResult = prInternalError;
      return;
    }
  }
  PCodeElement e = nullptr;
  auto box = [&]() -> TBoxedValue& {
    e = FConsolidatedElementRecordAllocater->New(etBoxedValueConst);
    return e->RecBoxedValueConst->RecVarData;
  };

  // The natural number of a decimal literal is read only where an integer or a currency value may be made.
  const bool plain = !(FHasExponent || FHasUnit || FValue.HasFraction || FHasUncertainty);
  if (!FIsHexNumber && (plain || FPreferCurrency)) ReadNaturalNumber();
  if (FIsHexNumber || !(FNumberOverFlowed || FHasExponent || FHasUnit || FValue.HasFraction || FHasUncertainty)) {
    TBoxedValue& v = box();
    if (FNumber <= 4294967295u) {
      v.VUInt32 = static_cast<uint32_t>(FNumber);
      v.VType = bxUInt32;
    } else {
      v.VUInt64 = FNumber;
      v.VType = bxUInt64;
    }
    ConsolidatedElement = e;
    return;
  }

  if (FPreferCurrency && !(FNumberOverFlowed || FHasUnit || FHasUncertainty || FHasExponent) &&
      FValue.FracDigitCount <= 4 && FNumber <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    constexpr uint64_t cMaxBeforeTimesTen = 922337203685477580u;
    uint64_t scaled = FNumber;
    bool fits = true;
    for (int32_t i = FValue.FracDigitCount; i < 4 && fits; ++i) {
      if (scaled <= cMaxBeforeTimesTen)
        scaled *= 10;
      else
        fits = false;
    }
    if (fits) {
      TBoxedValue& v = box();
      v.VCurrency = Currency::FromScaled(static_cast<int64_t>(scaled));
      v.VType = bxCurrency;
      ConsolidatedElement = e;
      return;
    }
  }

  const int64_t exponent = FNegativeExpSign ? -FExponent : FExponent;
  const int64_t valueExponent = exponent + FUnitScale - FValue.FracDigitCount + FValue.IntDigitsNotStored;
  if (!FitsInt16(valueExponent)) {
    ParseResult = prGeneralError;
    return;
  }
  const TDecimal value = TDecimal::Create(FValue.Digits, FValue.Count, static_cast<int16_t>(valueExponent), false);
  if (!FHasUnit && !FHasUncertainty) {
    TBoxedValue& v = box();
    v.VDecimal = value;
    v.VType = bxDecimal;
    ConsolidatedElement = e;
    return;
  }

  TDecimalQuantity q;
  q.RecValue = value;
  q.RecUnit = unit;
  if (FHasUncertainty && !FUncertaintyIsRelative) {
    // Scaled by the unit's prefixes, and by an exponent written after the uncertainty (which applies to
    // value and uncertainty alike).
    const int64_t e2 = FUnitScale - FUncertainty.FracDigitCount + FUncertainty.IntDigitsNotStored +
                       (FExponentAfterUncertainty ? exponent : 0);
    if (!FitsInt16(e2)) {
      ParseResult = prGeneralError;
      return;
    }
    q.RecUncertainty = TUnsignedSmallDecimal::Create(FUncertainty.Digits, FUncertainty.Count, static_cast<int16_t>(e2));
  } else if (FHasUncertainty) {
    const int64_t e2 = FUncertainty.IntDigitsNotStored - FUncertainty.FracDigitCount - 2;  // per cent
    if (!FitsInt16(e2)) {
      ParseResult = prGeneralError;
      return;
    }
    const TDecimal r = TDecimal::Create(FUncertainty.Digits, FUncertainty.Count, static_cast<int16_t>(e2), false);
    if (!r.IsZero()) q.RecUncertainty = TUnsignedSmallDecimal::Create(static_cast<double>(value) * static_cast<double>(r));
  } else {
    // Half a unit of the last significant digit.
    const int32_t offset = SignificantDigitOffset();
    const int64_t e2 = FValue.Count > 0 ? int64_t(value.RecExponent) + 16 - FValue.Count + offset
                                        : valueExponent - 16 + offset;
    if (!FitsInt16(e2)) {
      ParseResult = prGeneralError;
      return;
    }
    q.RecUncertainty.RecValue = 0x5000000000000000u;
    q.RecUncertainty.RecExponent = static_cast<int16_t>(e2);
  }
  TBoxedValue& v = box();
  v.VDecimalQuantity = q;
  v.VType = bxDecimalQuantity;
  ConsolidatedElement = e;
}

}  // namespace Vesk
