// The comparisons =, <>, <, <=, >=, >: one policy per relation over one list of specialisations per
// family (equality and ordering), so that the six operators differ only in the final test.
//
// Every pair is read in the types of its specialisation (integers as Int64 across types, characters as
// UTF-16 code units across widths, texts as UTF-16 across kinds, anything with a decimal as decimals)
// and then compared. Units of quantities must be compatible (else eUnitMismatch), also between a
// Quantity and a DecimalQuantity. Ordering a NaN raises EInvalidOp; = and <> compare it quietly.
#include <cmath>
#include <string_view>

#include "CodeEval/uclsOperatorFunctions.h"
#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

namespace {

enum class TRelation { Less, LessOrEqual, Equal, GreaterOrEqual, Greater, NotEqual };

constexpr bool IsOrdering(TRelation R) noexcept { return R != TRelation::Equal && R != TRelation::NotEqual; }

constexpr bool IsTextKind(TBaseType K) noexcept { return K >= bxAnsiChar && K <= bxUnicodeString; }
constexpr bool IsCharKind(TBaseType K) noexcept { return K == bxAnsiChar || K == bxWideChar; }

// The type an operand of kind Self is read in when compared with one of kind Other.
constexpr TBaseType ReadAs(TBaseType Self, TBaseType Other) noexcept {
  if (Self == bxDecimal || Other == bxDecimal) return bxDecimal;
  if (Self == bxDecimalQuantity && Other == bxDecimalQuantity) return bxDecimalQuantity;
  // A Quantity against a DecimalQuantity keeps both units, for the unit check.
  if ((Self == bxQuantity && Other == bxDecimalQuantity) || (Self == bxDecimalQuantity && Other == bxQuantity))
    return Self;
  if (Self == bxDecimalQuantity || Other == bxDecimalQuantity) return bxDecimal;
  if (IsIntegerKind(Self)) return Self == Other ? Self : bxInt64;
  if (IsTextKind(Self)) {
    if (Self == Other && Self != bxUnicodeString) return Self;
    if (IsCharKind(Self) && IsCharKind(Other)) return bxWideChar;
    return bxUnicodeString;
  }
  return Self;
}

constexpr int64_t cMaxCurrencyWhole = 922337203685477;  // integers that have a Currency form

template <TRelation Rel, class T>
inline bool Holds(const T& A, const T& B) {
  if constexpr (Rel == TRelation::Less) return A < B;
  else if constexpr (Rel == TRelation::LessOrEqual) return A <= B;
  else if constexpr (Rel == TRelation::Equal) return A == B;
  else if constexpr (Rel == TRelation::GreaterOrEqual) return A >= B;
  else if constexpr (Rel == TRelation::Greater) return A > B;
  else return A != B;
}

// Doubles: = and <> are quiet about NaN, ordering raises as the trapping runtime does.
template <TRelation Rel>
inline bool HoldsFloat(double A, double B) {
  if constexpr (IsOrdering(Rel))
    if (std::isnan(A) || std::isnan(B)) throw EInvalidOp(SysConst::SInvalidOp);
  return Holds<Rel>(A, B);
}

// An Extended in the Currency scale; overflow raises EOverflow.
inline double ScaledExtended(double V) { return FloatMul(V, static_cast<double>(Currency::Scale)); }

template <TRelation Rel>
struct TRelationPolicy {
  static constexpr bool CatchesOverflow = false;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType) { return ReadAs(L, R); }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType) { return ReadAs(R, L); }

  // Boxes of the kinds the specialisations list, read by the getters' own conversion where they differ
  // from the numbers' (an AnsiChar widened by its code, texts through their code pages).
  template <TBaseType W>
  static bool ReadBoxed(const TBoxedValue& B, TNative<W>& Out) {
    if constexpr (W == bxAnsiString || W == bxWideChar || W == bxUnicodeString || W == bxInterface)
      return ConvertBoxedValue(B, Out) == sOk;
    else
      return BoxedToWorking<W>(B, Out);
  }

  template <TBaseType W, class F>
  static TProviderResult ReadProvider(const TOperand& Operand, F&& Then) {
    IValueProvider* P = Operand.Provider;
    if constexpr (W == bxGUID) {
      TGUID G;
      if (GetProviderGUID(P, G) != sOk) return eInvalidOperand;
      return Then(G);
    } else if constexpr (W == bxVariant) {
      TBoxedValue B, Held;
      const TProviderResult Read = P->GetValue(B);
      if (!HasValue(Read)) return eInvalidOperand;
      // Both boxes are released on every path, also when the comparison raises.
      struct TClear {
        TBoxedValue& A;
        TBoxedValue& B;
        ~TClear() { ClearBoxedValue(A); ClearBoxedValue(B); }
      } Clear{B, Held};
      if (Read != sOk) return eInvalidOperand;
      if (B.VType == bxVariant) return Then(B.VVariant);
      Variant V;
      if (!BoxToVariant(B, V)) return eInvalidOperand;
      Held.SetVariant(V);
      return Then(Held.VVariant);
    } else {
      TNative<W> V{};
      if (!Operand.Read(V)) return eInvalidOperand;
      return Then(V);
    }
  }

  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, bool& Out) {
    static_assert(O == bxBoolean);
    if constexpr (WL == bxInt64 && WR == bxCurrency) {
      if (L > cMaxCurrencyWhole || L < -cMaxCurrencyWhole) return eInvalidOperand;
      Out = Holds<Rel>(L * Currency::Scale, R.Value);
    } else if constexpr (WL == bxCurrency && WR == bxInt64) {
      if (R > cMaxCurrencyWhole || R < -cMaxCurrencyWhole) return eInvalidOperand;
      Out = Holds<Rel>(L.Value, R * Currency::Scale);
    } else if constexpr (WL == bxInt64 && WR == bxExtended) {
      Out = HoldsFloat<Rel>(static_cast<double>(L), R);
    } else if constexpr (WL == bxExtended && WR == bxInt64) {
      Out = HoldsFloat<Rel>(L, static_cast<double>(R));
    } else if constexpr (WL == bxCurrency && WR == bxExtended) {
      Out = HoldsFloat<Rel>(static_cast<double>(L.Value), ScaledExtended(R));
    } else if constexpr (WL == bxExtended && WR == bxCurrency) {
      Out = HoldsFloat<Rel>(ScaledExtended(L), static_cast<double>(R.Value));
    } else if constexpr (WL == bxQuantity && WR == bxDecimalQuantity) {
      if (!CompatibleUnits(L.RecUnit, R.RecUnit)) return eUnitMismatch;
      Out = Holds<Rel>(TDecimal::Create(L.RecValue), R.RecValue);
    } else if constexpr (WL == bxDecimalQuantity && WR == bxQuantity) {
      if (!CompatibleUnits(L.RecUnit, R.RecUnit)) return eUnitMismatch;
      Out = Holds<Rel>(L.RecValue, TDecimal::Create(R.RecValue));
    } else {
      static_assert(WL == WR);
      constexpr TBaseType W = WL;
      if constexpr (W == bxExtended) {
        Out = HoldsFloat<Rel>(L, R);
      } else if constexpr (W == bxCurrency) {
        Out = Holds<Rel>(L.Value, R.Value);
      } else if constexpr (W == bxAnsiChar) {
        Out = Holds<Rel>(static_cast<uint8_t>(L), static_cast<uint8_t>(R));
      } else if constexpr (W == bxAnsiString || W == bxUnicodeString) {
        // char_traits order: elements as unsigned numbers, a prefix before its extensions.
        Out = Holds<Rel>(L.view(), R.view());
      } else if constexpr (W == bxPointer) {
        Out = Holds<Rel>(L.Pointer, R.Pointer);
      } else if constexpr (W == bxVariant) {
        const bool Equal = VarCompareValue(L->FValue, R->FValue) == vrEqual;
        Out = Rel == TRelation::Equal ? Equal : !Equal;
      } else if constexpr (W == bxInterface) {
        // As stored: no query for a common identity.
        Out = Holds<Rel>(L.Get(), R.Get());
      } else if constexpr (W == bxQuantity) {
        if (!CompatibleUnits(L.RecUnit, R.RecUnit)) return eUnitMismatch;
        Out = HoldsFloat<Rel>(L.RecValue, R.RecValue);
      } else if constexpr (W == bxDecimalQuantity) {
        if (!CompatibleUnits(L.RecUnit, R.RecUnit)) return eUnitMismatch;
        Out = Holds<Rel>(L.RecValue, R.RecValue);
      } else {
        // Booleans, integers, wide characters, references, GUIDs, unit strings, decimals.
        Out = Holds<Rel>(L, R);
      }
    }
    return sOk;
  }

 private:
  // The Variant a non-Variant box stands for when a provider is read as Variant.
  static bool BoxToVariant(const TBoxedValue& B, Variant& V) {
    switch (B.VType) {
      case bxBoolean: V = Variant(B.VBoolean); return true;
      case bxUInt32: V = Variant(B.VUInt32); return true;
      case bxUInt64: V = Variant(B.VUInt64); return true;
      case bxInt32: V = Variant(B.VInt32); return true;
      case bxInt64: V = Variant(B.VInt64); return true;
      case bxCurrency: V = Variant(B.VCurrency); return true;
      case bxExtended: V = Variant(B.VExtended); return true;
      case bxAnsiChar: V = Variant(AnsiString(&B.VAnsiChar, 1)); return true;
      case bxWideChar: V = Variant(UnicodeString(&B.VWideChar, 1)); return true;
      case bxAnsiString: V = Variant(*B.VAnsiString.Str()); return true;
      case bxUnicodeString: V = Variant(*B.VUnicodeString.Str()); return true;
      case bxInterface: V = Variant(B.VInterface); return true;
      default: return false;
    }
  }
};

// The pairs of L with each of R (as TPair types).
template <TBaseType L, TBaseType... R>
using TRow = TPairs<TPair<L, R>...>;

template <class... P>
struct TJoin;
template <class... A>
struct TJoin<TPairs<A...>> {
  using Type = TPairs<A...>;
};
template <class... A, class... B, class... More>
struct TJoin<TPairs<A...>, TPairs<B...>, More...> {
  using Type = typename TJoin<TPairs<A..., B...>, More...>::Type;
};
template <class... P>
using TJoined = typename TJoin<P...>::Type;

template <class TPairList>
using TCompareSpec = TBinarySpec<TPairList, bxBoolean, TKinds<bxBoolean>, TKinds<bxBoolean>>;
template <TBaseType K>
using TSelfSpec = TCompareSpec<TPairs<TPair<K, K>>>;

// Pair groups shared by both families.
using TIntegerCrossPairs =
    TJoined<TRow<bxUInt32, bxUInt64, bxInt32, bxInt64>, TRow<bxUInt64, bxUInt32, bxInt32, bxInt64>,
            TRow<bxInt32, bxUInt32, bxUInt64, bxInt64>, TRow<bxInt64, bxUInt32, bxUInt64, bxInt32, bxInt64>>;
template <TBaseType R>
using TIntegersWith = TPairs<TPair<bxUInt32, R>, TPair<bxUInt64, R>, TPair<bxInt32, R>, TPair<bxInt64, R>>;
template <TBaseType L>
using TWithIntegers = TRow<L, bxUInt32, bxUInt64, bxInt32, bxInt64>;
using TWideCharPairs = TPairs<TPair<bxAnsiChar, bxWideChar>, TPair<bxWideChar, bxAnsiChar>, TPair<bxWideChar, bxWideChar>>;
using TUnicodeStringPairs =
    TJoined<TRow<bxAnsiChar, bxAnsiString, bxUnicodeString>, TRow<bxWideChar, bxAnsiString, bxUnicodeString>,
            TRow<bxAnsiString, bxAnsiChar, bxWideChar, bxUnicodeString>,
            TRow<bxUnicodeString, bxAnsiChar, bxWideChar, bxAnsiString, bxUnicodeString>>;
// Every pair with a Decimal, and a DecimalQuantity with a plain number.
using TDecimalPairs =
    TJoined<TRow<bxDecimal, bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxQuantity, bxDecimal,
                 bxDecimalQuantity>,
            TRow<bxUInt32, bxDecimal, bxDecimalQuantity>, TRow<bxUInt64, bxDecimal, bxDecimalQuantity>,
            TRow<bxInt32, bxDecimal, bxDecimalQuantity>, TRow<bxInt64, bxDecimal, bxDecimalQuantity>,
            TRow<bxCurrency, bxDecimal, bxDecimalQuantity>, TRow<bxExtended, bxDecimal, bxDecimalQuantity>,
            TRow<bxQuantity, bxDecimal>,
            TRow<bxDecimalQuantity, bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxDecimal>>;

template <TRelation Rel>
using TEqualityTables = TBinaryOperatorTableSet<
    TRelationPolicy<Rel>, TSelfSpec<bxBoolean>, TSelfSpec<bxPointer>, TSelfSpec<bxUInt32>, TSelfSpec<bxUInt64>,
    TSelfSpec<bxInt32>, TCompareSpec<TIntegerCrossPairs>, TCompareSpec<TIntegersWith<bxCurrency>>,
    TCompareSpec<TIntegersWith<bxExtended>>, TCompareSpec<TWithIntegers<bxCurrency>>, TSelfSpec<bxCurrency>,
    TCompareSpec<TPairs<TPair<bxCurrency, bxExtended>>>, TCompareSpec<TWithIntegers<bxExtended>>,
    TCompareSpec<TPairs<TPair<bxExtended, bxCurrency>>>, TSelfSpec<bxExtended>, TSelfSpec<bxAnsiChar>,
    TCompareSpec<TWideCharPairs>, TSelfSpec<bxAnsiString>, TCompareSpec<TUnicodeStringPairs>, TSelfSpec<bxVariant>,
    TSelfSpec<bxObject>, TSelfSpec<bxClass>, TSelfSpec<bxInterface>, TSelfSpec<bxGUID>, TSelfSpec<bxDataClass>,
    TSelfSpec<bxUnitString>, TSelfSpec<bxQuantity>, TCompareSpec<TDecimalPairs>, TSelfSpec<bxDecimalQuantity>,
    // Quantity against DecimalQuantity, units checked.
    TCompareSpec<TPairs<TPair<bxQuantity, bxDecimalQuantity>>>,
    TCompareSpec<TPairs<TPair<bxDecimalQuantity, bxQuantity>>>>;

template <TRelation Rel>
using TOrderingTables = TBinaryOperatorTableSet<
    TRelationPolicy<Rel>, TSelfSpec<bxBoolean>, TSelfSpec<bxUInt32>, TSelfSpec<bxUInt64>, TSelfSpec<bxInt32>,
    TCompareSpec<TIntegerCrossPairs>, TCompareSpec<TIntegersWith<bxCurrency>>, TCompareSpec<TIntegersWith<bxExtended>>,
    TCompareSpec<TWithIntegers<bxCurrency>>, TSelfSpec<bxCurrency>, TCompareSpec<TPairs<TPair<bxCurrency, bxExtended>>>,
    TCompareSpec<TWithIntegers<bxExtended>>, TCompareSpec<TPairs<TPair<bxExtended, bxCurrency>>>,
    TSelfSpec<bxExtended>, TSelfSpec<bxAnsiChar>, TCompareSpec<TWideCharPairs>, TSelfSpec<bxAnsiString>,
    TCompareSpec<TUnicodeStringPairs>, TSelfSpec<bxQuantity>, TCompareSpec<TDecimalPairs>,
    TSelfSpec<bxDecimalQuantity>, TCompareSpec<TPairs<TPair<bxQuantity, bxDecimalQuantity>>>,
    TCompareSpec<TPairs<TPair<bxDecimalQuantity, bxQuantity>>>>;

}  // namespace

const TBinaryOperatorTables& GetSmallerThanOperatorTables() noexcept {
  return TOrderingTables<TRelation::Less>::Tables;
}
const TBinaryOperatorTables& GetSmallerOrEqualOperatorTables() noexcept {
  return TOrderingTables<TRelation::LessOrEqual>::Tables;
}
const TBinaryOperatorTables& GetEqualOperatorTables() noexcept { return TEqualityTables<TRelation::Equal>::Tables; }
const TBinaryOperatorTables& GetGreaterOrEqualOperatorTables() noexcept {
  return TOrderingTables<TRelation::GreaterOrEqual>::Tables;
}
const TBinaryOperatorTables& GetGreaterThanOperatorTables() noexcept {
  return TOrderingTables<TRelation::Greater>::Tables;
}
const TBinaryOperatorTables& GetNotEqualOperatorTables() noexcept {
  return TEqualityTables<TRelation::NotEqual>::Tables;
}

}  // namespace Vesk
