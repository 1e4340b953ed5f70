#include "Utils/uclsDecimalUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

namespace {

// The 32 digits of a decimal as one 128-bit word: digit 1 in the top four bits.
using TDigits = unsigned __int128;

constexpr int cDigitCount = 32;
// Runs of zeros that a caller can ask for (decimal places, zeros of a zero value) stop here: the exponent
// range of a decimal never needs more, and the text stays bounded whatever a script passes.
constexpr int32_t cMaxZeroRun = 65535;

inline TDigits DigitsOf(const TDecimal& D) noexcept { return (TDigits(D.RecHighValue) << 64) | D.RecLowValue; }

inline void SetDigits(TDecimal& D, TDigits W) noexcept {
  D.RecHighValue = static_cast<uint64_t>(W >> 64);
  D.RecLowValue = static_cast<uint64_t>(W);
}

inline int Shift(int K) noexcept { return 4 * (cDigitCount - K); }

// Digit K (1 = most significant).
inline unsigned DigitAt(TDigits W, int K) noexcept { return static_cast<unsigned>(W >> Shift(K)) & 0xFu; }

inline TDigits OneFollowedByZeros() noexcept { return TDigits(1) << Shift(1); }

// Adds one unit at digit K (1..32) with decimal carry. True when the carry left digit 1: W is then 1
// followed by zeros and the caller raises the exponent.
bool IncrementAt(TDigits& W, int K) noexcept {
  for (int I = K; I >= 1; --I) {
    const int S = Shift(I);
    if (DigitAt(W, I) < 9) {
      W += TDigits(1) << S;
      return false;
    }
    W &= ~(TDigits(0xF) << S);
  }
  W = OneFollowedByZeros();
  return true;
}

// Keeps N (0..32) significant digits, rounding half up on the first dropped one. True on a carry out of
// digit 1 (W is then 1 followed by zeros).
bool RoundDigits(TDigits& W, int N) noexcept {
  if (N >= cDigitCount) return false;
  const unsigned First = DigitAt(W, N + 1);
  if (N == 0) {
    W = 0;
    if (First < 5) return false;
    W = OneFollowedByZeros();
    return true;
  }
  const int S = Shift(N);
  W = (W >> S) << S;
  if (First < 5) return false;
  return IncrementAt(W, N);
}

// Number of digits up to the last non-zero one (0 for zero).
int SignificantCount(TDigits W) noexcept {
  if (W == 0) return 0;
  int N = cDigitCount;
  while ((W & 0xF) == 0) {
    W >>= 4;
    --N;
  }
  return N;
}

inline int16_t Wrap16(int64_t V) noexcept { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(V))); }

TDecimal FromMagnitude(uint64_t M, bool Negative) noexcept {
  TDecimal R;
  if (M == 0) return R;
  uint8_t Buf[20];
  int N = 0;
  while (M) {
    Buf[N++] = static_cast<uint8_t>(M % 10);
    M /= 10;
  }
  std::reverse(Buf, Buf + N);
  return TDecimal::Create(Buf, N, 0, Negative);
}

// The shortest round-trip digits of a finite non-zero double: Digits gets up to 17 values, Exponent is
// the power of ten of the last one. A decimal holds every double's digits whole, down to the smallest
// subnormal, so none are rounded away: a tiny value keeps its digits and its sign rather than becoming
// a zero that other code takes for "no value" (and a negative one for a positive one).
void DoubleDigits(double V, uint8_t (&Digits)[20], int& Count, int32_t& Exponent) noexcept {
  char Buf[40];
  const auto Res = std::to_chars(Buf, Buf + sizeof(Buf), std::fabs(V), std::chars_format::scientific);
  const char* P = Buf;
  Count = 0;
  while (P < Res.ptr && *P != 'e') {
    if (*P >= '0' && *P <= '9') Digits[Count++] = static_cast<uint8_t>(*P - '0');
    ++P;
  }
  int SciExp = 0;
  if (P < Res.ptr) std::from_chars(*(P + 1) == '+' ? P + 2 : P + 1, Res.ptr, SciExp);
  while (Count > 1 && Digits[Count - 1] == 0) --Count;
  Exponent = SciExp + 1 - Count;
}

// A character buffer on the stack that moves to the heap when the text outgrows it.
class TCharBuffer {
 public:
  void Add(char16_t C) {
    if (FLength == FCapacity) Grow(FLength + 1);
    FData[FLength++] = C;
  }
  void AddRepeated(char16_t C, int64_t Count) {
    if (Count <= 0) return;
    if (FLength + static_cast<std::size_t>(Count) > FCapacity) Grow(FLength + static_cast<std::size_t>(Count));
    std::fill_n(FData + FLength, Count, C);
    FLength += static_cast<std::size_t>(Count);
  }
  UnicodeString ToString() const { return UnicodeString(FData, FLength); }

 private:
  void Grow(std::size_t Needed) {
    std::size_t Cap = FCapacity * 2;
    while (Cap < Needed) Cap *= 2;
    auto Heap = std::make_unique<char16_t[]>(Cap);
    std::copy_n(FData, FLength, Heap.get());
    FHeap = std::move(Heap);
    FData = FHeap.get();
    FCapacity = Cap;
  }

  char16_t FInline[128];
  std::unique_ptr<char16_t[]> FHeap;
  char16_t* FData = FInline;
  std::size_t FLength = 0;
  std::size_t FCapacity = 128;
};

constexpr char16_t cSuperscriptDigits[10] = {u'\u2070', u'\u00B9', u'\u00B2', u'\u00B3', u'\u2074',
                                             u'\u2075', u'\u2076', u'\u2077', u'\u2078', u'\u2079'};
constexpr char16_t cSignificanceMark = u'\u0332';

void AddExponent(TCharBuffer& Out, int32_t X, bool Superscript) {
  char Buf[16];
  const auto Res = std::to_chars(Buf, Buf + sizeof(Buf), X < 0 ? -X : X);
  const int Len = static_cast<int>(Res.ptr - Buf);
  if (Superscript) {
    Out.Add(u'\u00B7');
    Out.Add(u'1');
    Out.Add(u'0');
    if (X < 0) Out.Add(u'\u207B');
    for (int I = 0; I < Len; ++I) Out.Add(cSuperscriptDigits[Buf[I] - '0']);
  } else {
    Out.Add(u'e');
    Out.Add(X < 0 ? u'-' : u'+');
    if (Len < 2) Out.Add(u'0');
    for (int I = 0; I < Len; ++I) Out.Add(static_cast<char16_t>(Buf[I]));
  }
}

}  // namespace

// ---- creation --------------------------------------------------------------------------------------

namespace {
// The normaliser. Exponent is the power of ten of the last digit; the record's exponent (that of digit
// 32) is handed back unwrapped in RecordExponent.
TDecimal Normalise(const uint8_t* Decimals, int64_t Count, int64_t Exponent, bool IsNegative, int64_t& RecordExponent) noexcept {
  TDecimal R;
  RecordExponent = 0;
  if (!Decimals || Count <= 0) return R;
  // Leading zeros do not change the value (Exponent belongs to the last digit).
  while (Count > 0 && *Decimals == 0) {
    ++Decimals;
    --Count;
  }
  if (Count == 0) return R;
  const int Packed = static_cast<int>(std::min<int64_t>(Count, cDigitCount));
  TDigits W = 0;
  for (int I = 0; I < Packed; ++I) W = (W << 4) | (Decimals[I] & 0xFu);
  if (Packed < cDigitCount) W <<= Shift(Packed);
  int Carry = 0;
  if (Count > cDigitCount && Decimals[cDigitCount] >= 5 && IncrementAt(W, cDigitCount)) Carry = 1;
  if (W == 0) return R;
  SetDigits(R, W);
  RecordExponent = Exponent + Count - cDigitCount + Carry;
  R.RecExponent = Wrap16(RecordExponent);
  R.RecSign = IsNegative ? -1 : 1;
  return R;
}
}  // namespace

TDecimal TDecimal::Create(const uint8_t* Decimals, int32_t Count, int16_t Exponent, bool IsNegative) noexcept {
  // The exponent arithmetic of the record is 16 bits wide and wraps, as the record holds it.
  int64_t RecordExponent = 0;
  return Normalise(Decimals, Count, Exponent, IsNegative, RecordExponent);
}

TDecimal TDecimal::Create(int64_t Value) noexcept {
  const uint64_t M = Value < 0 ? uint64_t(0) - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  return FromMagnitude(M, Value < 0);
}

TDecimal TDecimal::Create(uint64_t Value) noexcept { return FromMagnitude(Value, false); }

TDecimal TDecimal::Create(Currency Value) noexcept {
  TDecimal R = Create(Value.Value);
  if (R.RecSign != 0) R.RecExponent = Wrap16(int64_t(R.RecExponent) - 4);
  return R;
}

TDecimal TDecimal::Create(double Value) noexcept {
  if (!std::isfinite(Value) || Value == 0.0) return TDecimal();
  uint8_t Digits[20];
  int Count = 0;
  int32_t Exponent = 0;
  DoubleDigits(Value, Digits, Count, Exponent);
  return Create(Digits, Count, static_cast<int16_t>(Exponent), Value < 0);
}

bool TDecimal::FromString(std::u16string_view Value) noexcept {
  enum TState { stStart, stSign, stInteger, stSeparator, stFraction, stE, stExponentSign, stExponent };
  TState State = stStart;
  uint8_t Digits[cDigitCount + 1];
  int Count = 0;
  bool Negative = false, ExponentNegative = false;
  int64_t ExponentValue = 0;  // stops growing far beyond the record's range
  int64_t FractionDigits = 0;  // counted fraction digits: stored ones and leading zeros
  int64_t ExtraIntegerDigits = 0;
  for (char16_t C : Value) {
    if (C >= u'0' && C <= u'9') {
      const auto D = static_cast<uint8_t>(C - u'0');
      switch (State) {
        case stStart:
        case stSign:
        case stInteger:
          State = stInteger;
          if (Count == 0 && D == 0) break;
          if (Count <= cDigitCount)
            Digits[Count++] = D;
          else
            ++ExtraIntegerDigits;
          break;
        case stSeparator:
        case stFraction:
          State = stFraction;
          if (Count == 0 && D == 0) {
            ++FractionDigits;
          } else if (Count <= cDigitCount) {
            Digits[Count++] = D;
            ++FractionDigits;
          }
          break;
        default:
          State = stExponent;
          if (ExponentValue < 1000000000) ExponentValue = ExponentValue * 10 + D;
          break;
      }
    } else if (C == u'+' || C == u'-') {
      if (State == stStart) {
        State = stSign;
        Negative = C == u'-';
      } else if (State == stE) {
        State = stExponentSign;
        ExponentNegative = C == u'-';
      } else {
        return false;
      }
    } else if (C == u'.' || C == u',') {
      // A separator before any digit starts the fraction, so ".5" is a half.
      if (State == stStart || State == stInteger)
        State = stSeparator;
      else
        return false;
    } else if (C == u'e' || C == u'E') {
      if (State == stInteger || State == stFraction)
        State = stE;
      else if (State != stStart)
        return false;
    } else {
      return false;
    }
  }
  const int64_t E = (ExponentNegative ? -ExponentValue : ExponentValue) - FractionDigits + ExtraIntegerDigits;
  int64_t RecordExponent = 0;
  const TDecimal R = Normalise(Digits, Count, E, Negative, RecordExponent);
  // A value whose exponent the record cannot hold is no decimal (rather than a wrapped, wrong one).
  if (R.RecSign != 0 && (RecordExponent < INT16_MIN || RecordExponent > INT16_MAX)) return false;
  *this = R;
  return true;
}

// ---- conversions ------------------------------------------------------------------------------------

TConversionResult TDecimal::IntValueNS(uint64_t& ConvertedValue) const noexcept {
  const TDigits W = DigitsOf(*this);
  if (W == 0) {
    ConvertedValue = 0;
    return cOk;
  }
  const int32_t P = int32_t(RecExponent) + cDigitCount;
  if (P <= 0) return cFractional;
  uint64_t Acc = 0;
  for (int32_t K = 1; K <= P; ++K) {
    const unsigned D = K <= cDigitCount ? DigitAt(W, K) : 0u;
    if (K >= 20 && Acc > (UINT64_MAX - D) / 10) return cOverflow;
    Acc = Acc * 10 + D;
  }
  if (P < cDigitCount && (W << (4 * P)) != 0) return cFractional;
  ConvertedValue = Acc;
  return cOk;
}

TConversionResult TDecimal::ExtendedValue(double& ConvertedValue) const noexcept {
  const TDigits W = DigitsOf(*this);
  if (W == 0) {
    ConvertedValue = RecSign < 0 ? -0.0 : 0.0;
    return cOk;
  }
  // Read back through the digit text, so that the double is the nearest one and a decimal made from a
  // double gives that double again.
  char Buf[48];
  int Len = 0;
  const int M = SignificantCount(W);
  for (int K = 1; K <= M; ++K) Buf[Len++] = static_cast<char>('0' + DigitAt(W, K));
  const int32_t Exp10 = int32_t(RecExponent) + cDigitCount - M;
  Buf[Len++] = 'e';
  const auto Res = std::to_chars(Buf + Len, Buf + sizeof(Buf), Exp10);
  double V = 0.0;
  const auto Parsed = std::from_chars(Buf, Res.ptr, V);
  if (Parsed.ec == std::errc::result_out_of_range) {
    // Beyond the largest double no value is near; below the smallest one, zero is (underflow is masked).
    if (Exp10 > 0) return cOverflow;
    V = 0.0;
  }
  ConvertedValue = RecSign < 0 ? -V : V;
  return cOk;
}

TDecimal::operator double() const { return DecimalToExtended(*this); }

double DecimalToExtended(const TDecimal& D) {
  if (D.RecSign == 0) return 0.0;
  double V = 0.0;
  switch (D.ExtendedValue(V)) {
    case cOk:
      return V;
    case cOverflow:
      // No infinity goes on in place of the value: it would pass every later operation unchecked.
      throw EOverflow(UnicodeString(SDecimalOverflowed));
    case cFractional:
      throw Exception(UnicodeString(SDecimalFractional));
  }
  return V;
}

void TDecimal::RoundTo(uint8_t SignificantDigits) noexcept {
  if (RecSign == 0 || SignificantDigits >= cDigitCount) return;
  if (RecLowValue == 0 && SignificantDigits >= 16) return;
  TDigits W = DigitsOf(*this);
  const bool Carry = RoundDigits(W, SignificantDigits);
  if (W == 0) {
    *this = TDecimal();
    return;
  }
  SetDigits(*this, W);
  if (Carry) RecExponent = Wrap16(int64_t(RecExponent) + 1);
}

int TDecimal::Compare(const TDecimal& A, const TDecimal& B) noexcept {
  if (A.RecSign != B.RecSign) return A.RecSign < B.RecSign ? -1 : 1;
  if (A.RecSign == 0) return 0;
  int Magnitude = 0;
  if (A.RecExponent != B.RecExponent)
    Magnitude = A.RecExponent < B.RecExponent ? -1 : 1;
  else if (A.RecHighValue != B.RecHighValue)
    Magnitude = A.RecHighValue < B.RecHighValue ? -1 : 1;
  else if (A.RecLowValue != B.RecLowValue)
    Magnitude = A.RecLowValue < B.RecLowValue ? -1 : 1;
  return A.RecSign > 0 ? Magnitude : -Magnitude;
}

namespace {
// Adds one unit at the 16th of 16 packed digits; a carry out of the first digit gives 1 followed by
// zeros and raises the exponent by one.
uint64_t IncrementPacked16(uint64_t V, int64_t& Exp) noexcept {
  for (int K = 16; K >= 1; --K) {
    const int S = 4 * (16 - K);
    if (((V >> S) & 0xF) < 9) return V + (uint64_t(1) << S);
    V &= ~(uint64_t(0xF) << S);
  }
  ++Exp;
  return uint64_t(1) << 60;
}
}  // namespace

TDecimal::operator TUnsignedSmallDecimal() const {
  if (RecSign < 0) throw EDecimalConvert(UnicodeString(SDecimalInvalidOperation));
  TUnsignedSmallDecimal R;
  if (RecSign == 0) return R;
  R.RecValue = RecHighValue;
  int64_t Exp = int64_t(RecExponent) + 16;
  // Only dropped digits of more than half a unit round up; exactly half stays.
  if (RecLowValue > 0x5000000000000000ull) R.RecValue = IncrementPacked16(R.RecValue, Exp);
  R.RecExponent = Wrap16(Exp);
  return R;
}

// ---- small decimal -----------------------------------------------------------------------------------

TUnsignedSmallDecimal TUnsignedSmallDecimal::Create(const uint8_t* Decimals, int32_t Count, int16_t Exponent) noexcept {
  TUnsignedSmallDecimal R;
  if (!Decimals || Count <= 0) return R;
  const int Packed = std::min<int32_t>(Count, 16);
  uint64_t V = 0;
  for (int I = 0; I < Packed; ++I) V = (V << 4) | (Decimals[I] & 0xFu);
  if (Packed < 16) V <<= 4 * (16 - Packed);
  int64_t Exp = int64_t(Exponent) + Count - 16;
  if (Count > 16 && Decimals[16] >= 5) V = IncrementPacked16(V, Exp);
  if (V == 0) return R;
  R.RecValue = V;
  R.RecExponent = Wrap16(Exp);
  return R;
}

TUnsignedSmallDecimal TUnsignedSmallDecimal::Create(double Value) {
  if (std::isnan(Value)) return TUnsignedSmallDecimal();
  if (std::signbit(Value)) throw EDecimalConvert(UnicodeString(SDecimalInvalidOperation));
  if (std::isinf(Value) || Value == 0.0) return TUnsignedSmallDecimal();
  uint8_t Digits[20];
  int Count = 0;
  int32_t Exponent = 0;
  DoubleDigits(Value, Digits, Count, Exponent);
  return Create(Digits, Count, static_cast<int16_t>(Exponent));
}

TUnsignedSmallDecimal::operator TDecimal() const noexcept {
  TDecimal R;
  if (RecValue == 0) return R;
  // Left-align, so that the decimal is normalised even when the digits were not.
  uint64_t V = RecValue;
  int64_t Exp = int64_t(RecExponent) - 16;
  while ((V >> 60) == 0) {
    V <<= 4;
    --Exp;
  }
  R.RecHighValue = V;
  R.RecLowValue = 0;
  R.RecExponent = Wrap16(Exp);
  R.RecSign = 1;
  return R;
}

TUnsignedSmallDecimal::operator double() const { return DecimalToExtended(static_cast<TDecimal>(*this)); }

// ---- scaling --------------------------------------------------------------------------------------

TDecimal ExtractDecimalScale(const TDecimal& D, int16_t& Scale) noexcept {
  Scale = Wrap16(int64_t(D.RecExponent) + 31);
  if (D.RecSign == 0) return D;
  TDecimal R = D;
  R.RecExponent = Wrap16(int64_t(D.RecExponent) - Scale);
  return R;
}

TDecimal ScaleDecimal(const TDecimal& D, int16_t Scale) noexcept {
  if (D.RecSign == 0) return D;
  TDecimal R = D;
  R.RecExponent = Wrap16(int64_t(D.RecExponent) + Scale);
  return R;
}

// ---- text -------------------------------------------------------------------------------------------

UnicodeString DecimalToStr(const TDecimal& D, int32_t Digits, TDF Style, bool SuperscriptExponent,
                           char16_t DecimalSeparator, char16_t ThousandSeparator) {
  TCharBuffer Out;
  Digits = std::min(Digits, cMaxZeroRun);
  const bool DropsTrailingZeros = Style == NormSigNoTrailingZero || Style == LimitedDecimalPlaces ||
                                  Style == ScientificNoTrailingZero || Style == EngineringNoTrailingZero;
  TDigits W = DigitsOf(D);
  if (D.RecSign == 0 || W == 0) {
    Out.Add(u'0');
    if (!DropsTrailingZeros && Digits > 0) {
      Out.Add(DecimalSeparator);
      Out.AddRepeated(u'0', Digits);
    }
    return Out.ToString();
  }
  if (D.RecSign < 0) Out.Add(u'-');

  int64_t P = int64_t(D.RecExponent) + cDigitCount;  // integer digits
  int64_t N = 0;                                      // digits still to print
  switch (Style) {
    case LimitedDecimalPlaces: {
      N = P + Digits;
      if (N < 0) return UnicodeString(u"0");
      if (N > cDigitCount) {
        N = cDigitCount;
      } else if (RoundDigits(W, static_cast<int>(N))) {
        ++P;
        ++N;
      }
      if (N == 0 || W == 0) return UnicodeString(u"0");
      N = std::min<int64_t>(N, SignificantCount(W));
      break;
    }
    case FixedDecimalPlaces: {
      N = P + Digits;
      bool Zero = N < 0;
      if (!Zero && N <= cDigitCount) {
        if (RoundDigits(W, static_cast<int>(N))) {
          ++P;
          ++N;
        }
        Zero = W == 0;
      }
      if (Zero) {
        Out.Add(u'0');
        if (Digits > 0) {
          Out.Add(DecimalSeparator);
          Out.AddRepeated(u'0', Digits);
        }
        return Out.ToString();
      }
      break;
    }
    default: {
      // Significant-digit styles; callers pass at least 1, anything less prints one digit.
      N = std::clamp<int32_t>(Digits, 1, cDigitCount);
      if (N < cDigitCount && RoundDigits(W, static_cast<int>(N))) {
        ++P;
        ++N;
      }
      break;
    }
  }

  int64_t X = 0;
  bool HasExponent = false;
  if (Style >= Scientific) {
    const bool Engineering = Style >= Enginering;
    if (P > 1) {
      X = Engineering ? P - ((P + 2) % 3) - 1 : P - 1;
    } else if (P <= 0) {
      X = Engineering ? P - (P % 3) - 3 : P - 1;
    }
    P -= X;
    HasExponent = X != 0;
  }
  if (Style == NormSigNoTrailingZero || Style == ScientificNoTrailingZero || Style == EngineringNoTrailingZero)
    N = std::min<int64_t>(N, SignificantCount(W));

  const bool Grouping = ThousandSeparator != 0;
  const bool Mark = Style == NormMarkSigZero || Style == EngineringMarkSigZero;
  bool Printed = false;
  auto Separate = [&]() {
    if (Grouping && Printed && P > 2 && P % 3 == 0) Out.Add(ThousandSeparator);
  };
  if (P <= 0) Out.Add(u'0');
  if (P < 0) {
    Out.Add(DecimalSeparator);
    Out.AddRepeated(u'0', -P);
  }
  for (int K = 1; K <= cDigitCount; ++K) {
    Separate();
    if (P == 0) Out.Add(DecimalSeparator);
    const unsigned Digit = DigitAt(W, K);
    Out.Add(static_cast<char16_t>(u'0' + Digit));
    if (Mark && N == 1 && Digit == 0 && P > 0 && K <= 16) Out.Add(cSignificanceMark);
    Printed = true;
    --P;
    --N;
    if (N <= 0) break;
  }
  while (P > 0) {
    Separate();
    Out.Add(u'0');
    --P;
    --N;
  }
  if (N > 0) {
    if (P == 0) Out.Add(DecimalSeparator);
    Out.AddRepeated(u'0', N);
  }
  if (HasExponent) AddExponent(Out, static_cast<int32_t>(X), SuperscriptExponent);
  return Out.ToString();
}

UnicodeString DecimalToStrDefaultSeparators(const TDecimal& D, int32_t Digits, TDF Style, bool SuperscriptExponent) {
  return DecimalToStr(D, Digits, Style, SuperscriptExponent, FormatSettings().DecimalSeparator, 0);
}

}  // namespace Vesk
