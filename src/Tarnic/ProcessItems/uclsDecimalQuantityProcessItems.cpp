/*
 * Formats and parses decimal quantities, each a value, an uncertainty and a unit. The format item
 * files its match items in a binary tree keyed by the pointer of a unit's expanded form, which is
 * also threaded into a sorted linked list. Each match is tied to a group whose variables receive
 * the matched unit name, the scaled value and the scaled uncertainty. At run time the first match
 * for the quantity's unit whose bounds hold runs its group's items; if none does, the otherwise
 * items run. The parse item reads text with a state machine over number, exponent, unit and an
 * optional ± uncertainty part, looking up unit symbols through its symbol allocator, and stores
 * the quantity and, if asked, a success flag.
 */
#include "Tarnic/ProcessItems/uclsDecimalQuantityProcessItems.h"

#include <cstring>
#include <limits>

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Records of the format item are handed out zero-filled (a zero-filled record of strings and
// interfaces is a valid one); the pools run their destructors when a record goes.
template <class T>
T* NewZeroed(TRecordAllocater& Pool) {
  // The record is only cast, never constructed, so this depends on the all-zero state being a
  // valid record.
  void* Data = Pool.New();
  std::memset(Data, 0, sizeof(T));
  return static_cast<T*>(Data);
}

// Clearing first releases whatever payload the variable held, such as a string, before the value
// is overwritten with a decimal.
void StoreDecimal(PPResultCache Variable, const TDecimal& Value) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.VDecimal = Value;
  C.RecValue.VType = bxDecimal;
  C.RecValueStatus = sOk;
}

}  // namespace

// ---- format -----------------------------------------------------------------------------------------

TDecimalQuantityFormatProcessItem::TDecimalQuantityFormatProcessItem(TComPtr<IValueProvider> ValueVP)
    : FValueVP(std::move(ValueVP)),
      FDecimalQuantityFormatGroupRA(sizeof(TDecimalQuantityFormatGroupRecord), 65536, alNativeSize, plGlobal,
                                    TRecordFinalizer::Destroying<TDecimalQuantityFormatGroupRecord>()),
      FDecimalQuantityFormatMatchItemRA(
          sizeof(TDecimalQuantityFormatMatchItemRecord), 65536, alNativeSize, plGlobal,
          TRecordFinalizer::Destroying<TDecimalQuantityFormatMatchItemRecord>()),
      FUnitStringMatchNodeRA(sizeof(TUnitStringMatchNodeRecord), 65536, alNativeSize, plGlobal) {
  // The lambda captures this, so the registration kept in FUsedUnitStringCallback is removed in
  // the destructor.
  UnitRegister().RegisterCallback(FUsedUnitStringCallback,
                                  [this](TUsedUnitStringsRegister& R) { ReportUsedUnitStrings(R); });
}

TDecimalQuantityFormatProcessItem::~TDecimalQuantityFormatProcessItem() {
  // Match items hold RecGroup pointers and statements, so they are released before the groups, and
  // then the nodes; the callback is unregistered last.
  FOtherwiseItems.Reset();
  FDecimalQuantityFormatMatchItemRA.Clear();
  FDecimalQuantityFormatGroupRA.Clear();
  FUnitStringMatchNodeRA.Clear();
  UnitRegister().UnRegisterCallback(FUsedUnitStringCallback);
}

void TDecimalQuantityFormatProcessItem::ReportUsedUnitStrings(TUsedUnitStringsRegister& Registration) const {
  // Walks the sorted node list rather than the tree, so each distinct key is reported once.
  for (PUnitStringMatchNodeRecord Node = FNodeHead; Node; Node = Node->RecNext) {
    Registration.Add(Node->RecUnitString);
    // The exact units of matches are read at run time as well: they must outlive clean-ups too.
    for (auto M = Node->RecMatchItemHead; M; M = M->RecNext)
      if (M->RecMatchOptions.Contains(moUnitString)) Registration.Add(M->RecUnitString);
  }
}

// A group owns its body list and names the three variables that a passing match writes; the
// optional digit provider rounds the magnitude that the group's matches compare.
PDecimalQuantityFormatGroupRecord TDecimalQuantityFormatProcessItem::NewGroup(
    IProcessFlowControl* FlowControl, PPResultCache MatchedUnitRC, PPResultCache ScaledValueRC,
    PPResultCache ScaledUncertaintyValueRC, TComPtr<IValueProvider> SignificantDigitsVP) {
  auto* G = NewZeroed<TDecimalQuantityFormatGroupRecord>(FDecimalQuantityFormatGroupRA);
  G->RecMatchedUnitRC = MatchedUnitRC;
  G->RecScaledValueRC = ScaledValueRC;
  G->RecScaledUncertaintyValueRC = ScaledUncertaintyValueRC;
  G->RecSignificantDigitsVP = std::move(SignificantDigitsVP);
  G->RecProcessItemList = New<TOwnedProcessItemList>(FlowControl);
  // The newest group becomes the tail, and InternalExecute walks RecPrevious from here.
  G->RecPrevious = FGroupTail;
  FGroupTail = G;
  return G;
}

// Files a match under the expanded form of its unit; matches for one unit keep insertion order,
// and the first that passes wins at run time.
void TDecimalQuantityFormatProcessItem::AddMatch(PUnitString DecodedUnitString, int32_t Exponent,
                                                 bool MatchExpanded, const UnicodeString& SUnit,
                                                 const TDecimal* ValueMin, const TDecimal* ValueMax,
                                                 PDecimalQuantityFormatGroupRecord Group,
                                                 TComPtr<IProcessItem> Statement) {
  // A quantity without a unit is keyed by nullptr, so all unitless matches share one node.
  PUnitString Key = DecodedUnitString ? DecodedUnitString->RecExpanded : nullptr;
  PUnitStringMatchNodeRecord* Link = &FRootNode;
  PUnitStringMatchNodeRecord Predecessor = nullptr, Successor = nullptr;
  // Descends by pointer order, with std::less giving a total order over pointers; Predecessor ends
  // as the last node left to the right and Successor as the last node left to the left, which are
  // the in-order neighbours of a new key.
  while (*Link && (*Link)->RecUnitString != Key) {
    if (std::less<PUnitString>()(Key, (*Link)->RecUnitString)) {
      Successor = *Link;
      Link = &(*Link)->RecLess;
    } else {
      Predecessor = *Link;
      Link = &(*Link)->RecMore;
    }
  }
  PUnitStringMatchNodeRecord Node = *Link;
  // A new node is spliced between those neighbours in the sorted list, or becomes head or tail
  // when a neighbour is missing, and is hung at the empty link found above.
  if (!Node) {
    Node = NewZeroed<TUnitStringMatchNodeRecord>(FUnitStringMatchNodeRA);
    Node->RecUnitString = Key;
    Node->RecPrev = Predecessor;
    Node->RecNext = Successor;
    (Predecessor ? Predecessor->RecNext : FNodeHead) = Node;
    (Successor ? Successor->RecPrev : FNodeTail) = Node;
    *Link = Node;
  }
  // The option flags record which checks apply; a record with no options matches any value of its
  // unit.
  auto* M = NewZeroed<TDecimalQuantityFormatMatchItemRecord>(FDecimalQuantityFormatMatchItemRA);
  M->RecGroup = Group;
  M->RecExponent = Exponent;
  M->RecUnit = SUnit;
  M->RecStatement = std::move(Statement);
  if (ValueMin) {
    M->RecValueMin = *ValueMin;
    M->RecMatchOptions.Include(moValueMin);
  }
  if (ValueMax) {
    M->RecValueMax = *ValueMax;
    M->RecMatchOptions.Include(moValueMax);
  }
  // When the expansion is not enough, the decoded unit pointer must also equal the quantity's unit
  // exactly.
  if (!MatchExpanded) {
    M->RecUnitString = DecodedUnitString;
    M->RecMatchOptions.Include(moUnitString);
  }
  (Node->RecMatchItemTail ? Node->RecMatchItemTail->RecNext : Node->RecMatchItemHead) = M;
  Node->RecMatchItemTail = M;
}

IProcessItemList* TDecimalQuantityFormatProcessItem::GetOtherwiseItems(IProcessFlowControl* FlowControl) {
  // A null list means there is no otherwise part; the flow control given on the first call is the
  // one kept.
  if (!FOtherwiseItems) FOtherwiseItems = New<TOwnedProcessItemList>(FlowControl);
  return FOtherwiseItems.Get();
}

// Computes each group's rounded magnitude, finds the node for the quantity's expanded unit, runs
// the group of the first passing match and stops; otherwise it runs the otherwise items, if any.
void TDecimalQuantityFormatProcessItem::InternalExecute() {
  TDecimalQuantity Q;
  AcquireValue(this, SExpression, *FValueVP, Q);
  TDecimal Magnitude = Q.RecValue;
  // The sign is dropped so that bounds compare magnitudes: -3 and 3 fall in the same range.
  if (Magnitude.RecSign < 0) Magnitude.RecSign = 1;
  // Every group is prepared before matching, because a match of any group may be the one that
  // passes.
  for (auto G = FGroupTail; G; G = G->RecPrevious) {
    G->RecAbsValue = Magnitude;
    if (G->RecSignificantDigitsVP) {
      uint32_t Digits = 0;
      // Digits above 255 are refused because RoundTo takes a uint8_t; a provider that fails raises
      // the same error.
      if (G->RecSignificantDigitsVP->GetValue(Digits) != sOk || Digits > 255)
        RaiseAcquireError(this, SSignificantDigits);
      G->RecAbsValue.RoundTo(static_cast<uint8_t>(Digits));
    }
  }
  const PUnitString Key = Q.RecUnit ? Q.RecUnit->RecExpanded : nullptr;
  PUnitStringMatchNodeRecord Node = FRootNode;
  // Same descent as AddMatch, so a unit never filed ends at a null node and falls through to the
  // otherwise items.
  while (Node && Node->RecUnitString != Key)
    Node = std::less<PUnitString>()(Key, Node->RecUnitString) ? Node->RecLess : Node->RecMore;
  if (Node) {
    for (auto M = Node->RecMatchItemHead; M; M = M->RecNext) {
      const TDecimal& Abs = M->RecGroup->RecAbsValue;
      // An exact-unit match needs the quantity's own unit pointer, not just the same expansion.
      if (M->RecMatchOptions.Contains(moUnitString) && Q.RecUnit != M->RecUnitString) continue;
      // The minimum is inclusive and the maximum exclusive: with bounds 1 and 1000, 1 matches and
      // 1000 does not.
      if (M->RecMatchOptions.Contains(moValueMin) && Abs < M->RecValueMin) continue;
      if (M->RecMatchOptions.Contains(moValueMax) && !(Abs < M->RecValueMax)) continue;
      const auto G = M->RecGroup;
      TResultCache& U = **G->RecMatchedUnitRC;
      ClearResultCache(U);
      U.RecValue.SetUnicodeString(M->RecUnit);
      U.RecValueStatus = sOk;
      // The value and the uncertainty are scaled by the negated exponent of the match; a zero is
      // stored unscaled.
      const int16_t Shift = static_cast<int16_t>(-M->RecExponent);
      StoreDecimal(G->RecScaledValueRC, Q.RecValue.IsZero() ? Q.RecValue : ScaleDecimal(Q.RecValue, Shift));
      const TDecimal Uncertainty(static_cast<TDecimal>(Q.RecUncertainty));
      StoreDecimal(G->RecScaledUncertaintyValueRC,
                   Uncertainty.IsZero() ? Uncertainty : ScaleDecimal(Uncertainty, Shift));
      // The match's own statement runs before its group's shared body, and the return lets only
      // one match fire.
      if (M->RecStatement) M->RecStatement->Execute();
      G->RecProcessItemList->ExecuteItems();
      return;
    }
  }
  if (FOtherwiseItems) FOtherwiseItems->ExecuteItems();
}

// ---- parse ------------------------------------------------------------------------------------------

namespace {

constexpr char16_t cBlank = u' ';
constexpr char16_t cMultiplicationDot = u'\u00B7';
constexpr char16_t cPlusMinus = u'\u00B1';
constexpr char16_t cSuperscriptMinus = u'\u207B';
// The number of mantissa digits kept per part; further integer digits only raise the exponent, and
// further fraction digits are dropped.
constexpr int cMaxMantissaDigits = 33;

// The value of a superscript digit, or -1.
int SuperscriptDigit(char16_t C) noexcept {
  // Superscripts one to three lie in the Latin-1 block, while zero and four to nine run on from
  // U+2070, so U+2074 gives 4.
  switch (C) {
    case u'\u2070': return 0;
    case u'\u00B9': return 1;
    case u'\u00B2': return 2;
    case u'\u00B3': return 3;
    default: return C >= u'\u2074' && C <= u'\u2079' ? C - u'\u2070' : -1;
  }
}

bool IsDigit(char16_t C) noexcept { return C >= u'0' && C <= u'9'; }

// Exponent := Exponent * 10 + Digit, false on leaving the 64-bit range.
bool AccumulateExponent(int64_t& Exponent, int Digit) noexcept {
  // On overflow Exponent may hold a wrapped value, but every caller stops parsing when this
  // returns false.
  return !__builtin_mul_overflow(Exponent, int64_t{10}, &Exponent) &&
         !__builtin_add_overflow(Exponent, int64_t{Digit}, &Exponent);
}

}  // namespace

// The work state of one number part (the value or the uncertainty).
struct TDecimalQuantityParseProcessItem::TPart {
  // Significant digits, most significant first, with no leading zeros; only the first DigitCount
  // entries are valid.
  uint8_t Digits[cMaxMantissaDigits];
  int32_t DigitCount = 0;
  int32_t DigitsAfterPoint = 0;
  bool Point = false;
  bool Negative = false;
  int64_t Exponent = 0;  // the written exponent, signed
  // The sum, over the unit's symbols, of each symbol's scale times its exponent; it is folded into
  // the exponent of the digits.
  int64_t PrefixPowers = 0;
  PUnitString Unit = nullptr;

  // Example: "0.050" stores 5 and 0 with DigitsAfterPoint 3, which gives 50 at exponent -3.
  void AddDigit(char16_t C) noexcept {
    const auto D = static_cast<uint8_t>(C - u'0');
    if (D == 0 && DigitCount == 0) {
      // Leading zeros are not stored; after the point they still count as places.
      if (Point) ++DigitsAfterPoint;
      return;
    }
    if (DigitCount == cMaxMantissaDigits) {
      // A digit beyond what is kept still gives the integer part its magnitude.
      if (!Point) ++Exponent;
      return;
    }
    Digits[DigitCount++] = D;
    if (Point) ++DigitsAfterPoint;
  }
  // The power of ten of the last stored digit; false outside what a decimal holds.
  bool LastDigitExponent(int16_t& Result) const noexcept {
    // E is Exponent + PrefixPowers - DigitsAfterPoint; for "12.50" that is 0 + 0 - 2 = -2, so the
    // stored 1250 means 12.50.
    int64_t E = 0;
    if (__builtin_add_overflow(Exponent, PrefixPowers, &E) ||
        __builtin_sub_overflow(E, DigitsAfterPoint, &E) || E < std::numeric_limits<int16_t>::min() + 1 ||
        E > std::numeric_limits<int16_t>::max())
      return false;
    Result = static_cast<int16_t>(E);
    return true;
  }
};

// A null ThousandSeparatorVP means no separator is recognised; a null SucceededRC makes a failed
// parse raise instead of reporting.
TDecimalQuantityParseProcessItem::TDecimalQuantityParseProcessItem(
    TComPtr<IValueProvider> ValueVP, TComPtr<IValueProvider> ThousandSeparatorVP, PPResultCache ResultRC,
    PPResultCache SucceededRC)
    : FValueVP(std::move(ValueVP)),
      FThousandSeparatorVP(std::move(ThousandSeparatorVP)),
      FResultRC(ResultRC),
      FSucceededRC(SucceededRC),
      FSymbolNodeAllocater(4096, alNativeSize, plGlobal) {}

void TDecimalQuantityParseProcessItem::AddUnit(PUnit AUnit) {
  if (!FSymbolNodeAllocater.AddSymbol(AUnit)) throw Exception(SConflictingUnitSymbol);
}

void TDecimalQuantityParseProcessItem::AddUnit(PUnit AUnit, std::u16string_view AltSymbol,
                                               TPrefixes Prefixes) {
  if (!FSymbolNodeAllocater.AddSymbol(AUnit, AltSymbol, Prefixes)) throw Exception(SConflictingUnitSymbol);
}

// The value part sets the value, the unit and a default uncertainty; a later uncertainty part
// replaces that uncertainty. False refuses the text.
bool TDecimalQuantityParseProcessItem::FinishPart(TPart& Part, bool Uncertainty, TDecimalQuantity& Result) {
  int16_t E = 0;
  if (!Part.LastDigitExponent(E)) return false;
  if (!Uncertainty) {
    Result.RecValue = TDecimal::Create(Part.Digits, Part.DigitCount, E, Part.Negative);
    Result.RecUnit = Part.Unit;
    // Half a unit of the last significant digit until an uncertainty part says otherwise. Trailing
    // zeros of an integer are not significant; any written decimal place is.
    int32_t Insignificant = 0;
    // Example: "1200" has E 0 and two trailing zeros, so HalfUnit is 1 and the uncertainty is 50;
    // "12.50" keeps its zero, so HalfUnit is -3 and the uncertainty is 0.005.
    if (Part.DigitsAfterPoint == 0)
      while (Insignificant < Part.DigitCount && Part.Digits[Part.DigitCount - 1 - Insignificant] == 0)
        ++Insignificant;
    const uint8_t Five = 5;
    const int32_t HalfUnit = E + Insignificant - 1;
    if (HalfUnit < std::numeric_limits<int16_t>::min()) return false;
    Result.RecUncertainty = TUnsignedSmallDecimal::Create(&Five, 1, static_cast<int16_t>(HalfUnit));
    return true;
  }
  // A negative uncertainty is refused; one whose unit is compatible with the value's unit is taken
  // as written.
  if (Part.Negative) return false;
  if (CompatibleUnits(Part.Unit, Result.RecUnit)) {
    Result.RecUncertainty = TUnsignedSmallDecimal::Create(Part.Digits, Part.DigitCount, E);
    return true;
  }
  // An uncertainty in the percentage unit alone is made absolute, so 2 % of 150 gives 3; the sum
  // goes through double.
  if (FRelativeUncertaintyPercentageUnit && Part.Unit && Part.Unit->RecCount == 1 &&
      Part.Unit->RecElements[0].RecUnit == FRelativeUncertaintyPercentageUnit) {
    const double Percent = static_cast<double>(TDecimal::Create(Part.Digits, Part.DigitCount, E, false));
    double Magnitude = static_cast<double>(Result.RecValue);
    if (Magnitude < 0) Magnitude = -Magnitude;
    Result.RecUncertainty = TUnsignedSmallDecimal::Create(Percent * Magnitude / 100.0);
    return true;
  }
  return false;
}

// At returns NUL past the end, so lookahead needs no bounds checks. Result is reset first and
// means something only when true is returned.
bool TDecimalQuantityParseProcessItem::Parse(std::u16string_view Text, char16_t ThousandSeparator,
                                             bool HasThousandSeparator, TDecimalQuantity& Result) {
  if (Text.empty()) return false;
  const std::size_t N = Text.size();
  auto At = [&](std::size_t I) -> char16_t { return I < N ? Text[I] : u'\0'; };
  TPart Part;
  bool Uncertainty = false;
  Result = TDecimalQuantity();
  std::size_t I = 0;

  // sNumberStart reads the sign and first digit, sMantissa the rest of the number and any
  // exponent, sAfterNumber the blanks before a unit, and sAfterUnit an optional ± that restarts
  // the machine for the uncertainty.
  enum TState { sNumberStart, sMantissa, sAfterNumber, sUnit, sAfterUnit };
  TState State = sNumberStart;
  for (;;) {
    switch (State) {
      case sNumberStart: {
        while (At(I) == cBlank) ++I;
        if (At(I) == u'+' || At(I) == u'-') {
          Part.Negative = At(I) == u'-';
          // A sign must be followed directly by a digit, so "- 5" and "+.5" are refused.
          if (!IsDigit(At(++I))) return false;
        }
        if (I >= N || !IsDigit(Text[I])) return false;
        Part.AddDigit(Text[I++]);
        State = sMantissa;
        break;
      }
      case sMantissa: {
        if (I >= N) return FinishPart(Part, Uncertainty, Result);
        const char16_t C = Text[I];
        // This is checked before the point, so a comma separator is never taken as a decimal
        // point. It needs exactly three digits: with the separator ' the text "1'234" reads as
        // 1234, while "1'23" and "1'2345" are refused.
        if (HasThousandSeparator && C == ThousandSeparator) {
          if (!IsDigit(At(I + 1)) || !IsDigit(At(I + 2)) || !IsDigit(At(I + 3)) || IsDigit(At(I + 4)))
            return false;
          for (std::size_t K = 1; K <= 3; ++K) Part.AddDigit(Text[I + K]);
          I += 4;
        } else if (C == u'.' || C == u',') {
          // Only one point is allowed, and it needs a digit after it, so "5." is refused.
          if (Part.Point || !IsDigit(At(I + 1))) return false;
          Part.Point = true;
          ++I;
        } else if (IsDigit(C)) {
          Part.AddDigit(C);
          ++I;
        } else if (C == u'E' || C == u'e') {
          const char16_t S = At(I + 1);
          bool Negative = false;
          std::size_t K = I + 1;
          if (S == u'+' || S == u'-') {
            Negative = S == u'-';
            if (!IsDigit(At(++K))) return false;
          } else if (!IsDigit(S)) {
            State = sUnit;  // the letter starts a unit symbol ("5Em" is five exametres)
            break;
          }
          int64_t Exponent = 0;
          for (; IsDigit(At(K)); ++K)
            if (!AccumulateExponent(Exponent, At(K) - u'0')) return false;
          // The written exponent is added to any exponent already raised by digits beyond those
          // kept.
          if (__builtin_add_overflow(Part.Exponent, Negative ? -Exponent : Exponent, &Part.Exponent))
            return false;
          I = K;
          if (I >= N) return FinishPart(Part, Uncertainty, Result);
          State = Text[I] == cBlank ? sAfterNumber : sUnit;
        } else if (C == cMultiplicationDot) {
          if (At(I + 1) != u'1' || At(I + 2) != u'0') return false;
          std::size_t K = I + 3;
          const bool Negative = At(K) == cSuperscriptMinus;
          if (Negative) ++K;
          if (SuperscriptDigit(At(K)) < 0) return false;
          int64_t Exponent = 0;
          for (int D; (D = SuperscriptDigit(At(K))) >= 0; ++K)
            if (!AccumulateExponent(Exponent, D)) return false;
          if (__builtin_add_overflow(Part.Exponent, Negative ? -Exponent : Exponent, &Part.Exponent))
            return false;
          I = K;
          if (I >= N) return FinishPart(Part, Uncertainty, Result);
          State = Text[I] == cBlank ? sAfterNumber : sUnit;
        } else {
          // A unit may follow the number directly, as in "5m".
          State = C == cBlank ? sAfterNumber : sUnit;
        }
        break;
      }
      case sAfterNumber: {
        while (At(I) == cBlank) ++I;
        if (I >= N) return FinishPart(Part, Uncertainty, Result);
        // A second number after blanks is refused.
        if (IsDigit(Text[I])) return false;
        State = sUnit;
        break;
      }
      case sUnit: {
        // Elements separated by the multiplication dot, each a symbol with an optional superscript
        // exponent, up to the end or a blank.
        FElements.clear();
        for (;;) {
          const std::size_t First = I;
          // A symbol runs up to a blank, a dot or a superscript; a plain digit inside it refuses
          // the text, so "m2" must be written "m²".
          while (I < N && Text[I] != cBlank && Text[I] != cMultiplicationDot &&
                 SuperscriptDigit(Text[I]) < 0 && Text[I] != cSuperscriptMinus) {
            if (IsDigit(Text[I])) return false;
            ++I;
          }
          if (I == First) return false;
          const std::size_t Last = I - 1;
          bool Minus = false;
          int64_t Exponent = 0;
          bool HasExponent = false;
          if (At(I) == cSuperscriptMinus) {
            Minus = true;
            // A superscript minus needs a digit after it, and exponents above the int16 maximum
            // are refused.
            if (SuperscriptDigit(At(++I)) < 0) return false;
          }
          for (int D; (D = SuperscriptDigit(At(I))) >= 0; ++I) {
            HasExponent = true;
            if (!AccumulateExponent(Exponent, D) || Exponent > std::numeric_limits<int16_t>::max())
              return false;
          }
          // Anything else glued to the exponent makes a spelling no unit has.
          if (I < N && Text[I] != cBlank && Text[I] != cMultiplicationDot) return false;
          // GetSymbol is given the symbol's first and last characters, both inclusive.
          const PSymbolNode Symbol = FSymbolNodeAllocater.GetSymbol(Text.data() + First, Text.data() + Last);
          if (!Symbol || !Symbol->RecUnit) return false;
          // With FDiscardRelativeUncertaintyPercentageUnit set, the percentage unit is refused in
          // the value part, leaving it to uncertainties.
          if (!Uncertainty && FDiscardRelativeUncertaintyPercentageUnit &&
              Symbol->RecUnit == FRelativeUncertaintyPercentageUnit)
            return false;
          // No exponent means 1, while "s⁻²" gives -2; the symbol's scale times this exponent
          // joins PrefixPowers.
          const auto E = static_cast<int16_t>(HasExponent ? (Minus ? -Exponent : Exponent) : 1);
          Part.PrefixPowers += static_cast<int64_t>(Symbol->RecScale) * E;
          FElements.push_back(TUnitCombiElement{Symbol->RecUnit, E});
          if (At(I) != cMultiplicationDot) break;
          ++I;
          const char16_t Next = At(I);
          // A dot must be followed by another symbol, so trailing or doubled dots and elements
          // that begin with a digit are refused.
          if (I >= N || Next == cBlank || Next == cMultiplicationDot || IsDigit(Next)) return false;
        }
        try {
          Part.Unit = UnitRegister().GetUnitString(FElements.data(), static_cast<uint32_t>(FElements.size()));
        } catch (const EUnitUtils&) {
          return false;  // a product beyond the exponent range, refused as one such exponent is
        }
        // The unit closes the part, so the part is finished here rather than at the end of the
        // text.
        if (!FinishPart(Part, Uncertainty, Result)) return false;
        if (I >= N) return true;
        State = sAfterUnit;
        break;
      }
      case sAfterUnit: {
        while (At(I) == cBlank) ++I;
        if (I >= N) return true;
        // Only one ± is allowed, and only after the value part; the fresh TPart leaves Result in
        // place, and its unit is what the uncertainty is checked against.
        if (Text[I] != cPlusMinus || Uncertainty) return false;
        ++I;
        Uncertainty = true;
        Part = TPart();
        State = sNumberStart;
        break;
      }
    }
  }
}

// Success is reported through FSucceededRC when it is given; otherwise a failed parse raises with
// the text.
void TDecimalQuantityParseProcessItem::InternalExecute() {
  UnicodeString Text;
  AcquireValue(this, SExpression, *FValueVP, Text);
  char16_t Separator = 0;
  if (FThousandSeparatorVP && FThousandSeparatorVP->GetValue(Separator) != sOk)
    RaiseAcquireError(this, SThousandSeparator);
  TDecimalQuantity Q;
  const bool Ok =
      Parse(std::u16string_view(Text.data(), Text.size()), Separator, FThousandSeparatorVP != nullptr, Q);
  if (FSucceededRC) {
    TResultCache& S = **FSucceededRC;
    ClearResultCache(S);
    S.RecValue.VBoolean = Ok;
    S.RecValue.VType = bxBoolean;
    S.RecValueStatus = sOk;
  } else if (!Ok) {
    throw ETarnic(SDecimalQuantityConvert, {Text});
  }
  // After a failure the result variable keeps its previous value.
  if (!Ok) return;
  TResultCache& R = **FResultRC;
  ClearResultCache(R);
  R.RecValue.VDecimalQuantity = Q;
  R.RecValue.VType = bxDecimalQuantity;
  R.RecValueStatus = sOk;
}

}  // namespace Vesk
