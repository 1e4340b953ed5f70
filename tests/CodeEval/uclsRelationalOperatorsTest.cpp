// The comparison operators = <> < <= >= >: their pair tables, the outcome of every pair through
// specialised and generic nodes and the boxed-typed row, variants, NaN, currency limits and units.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CodeEval/uclsCodeEvaluator.h"
#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsOperatorFunctions.h"
#include "Platform/Variants/Variants.h"
#include "Utils/uclsUtilsExceptions.h"
#include "OperatorTestSupport.h"

namespace Vesk {
namespace {

using CodeEval::Testing::TFixedNode;
using CodeEval::Testing::TTestUnits;

// A box that owns its payload for the life of a test row.
struct TOwnedBox {
  // The payload of the box; it is cleared when the owner is destroyed, so it must not be shared
  // with another owner.
  TBoxedValue B;
  TOwnedBox() = default;
  // A deep copy, so every copy clears only its own payload. The row tables copy each box out of
  // the braced initialiser list, and a plain member copy would free one payload twice.
  TOwnedBox(const TOwnedBox& O) { CopyBoxedValue(B, O.B); }
  // Assignment is deleted because it would have to release the old payload first; nothing here
  // needs it.
  TOwnedBox& operator=(const TOwnedBox&) = delete;
  ~TOwnedBox() { ClearBoxedValue(B); }
};

// Stores a native value of kind K in a fresh owned box. Every typed helper below funnels through
// this.
template <TBaseType K>
TOwnedBox OwnedBox(const TNative<K>& V) {
  TOwnedBox O;
  StoreInBox<K>(O.B, V);
  return O;
}
// Holds a whole Variant in the box, so the box's kind is the variant kind rather than that of the
// value inside it.
TOwnedBox VarBox(const Variant& V) {
  TOwnedBox O;
  O.B.SetVariant(V);
  return O;
}
TOwnedBox OwnedAnsi(const char* S) { return OwnedBox<bxAnsiString>(AnsiString(S)); }
TOwnedBox OwnedUni(const char16_t* S) { return OwnedBox<bxUnicodeString>(UnicodeString(S)); }
TOwnedBox AChar(uint8_t C) { return OwnedBox<bxAnsiChar>(static_cast<char>(C)); }
TOwnedBox WChar(char16_t C) { return OwnedBox<bxWideChar>(C); }
// Currency is built from its scaled integer: 2.5 becomes 25000 and -1.25 becomes -12500. llround
// avoids a truncation such as 0.29 * 10000 landing at 2899.
TOwnedBox OwnedCur(double V) {
  return OwnedBox<bxCurrency>(Currency::FromScaled(static_cast<int64_t>(std::llround(V * 10000))));
}
TOwnedBox OwnedDec(double V) { return OwnedBox<bxDecimal>(TDecimal::Create(V)); }

// Units of these tests: rb is ra with a prefix, rs another dimension.
const TTestUnits& ComparedUnits() {
  // Built once on first use and shared by every test that calls this, so all quantities refer to
  // the same unit strings.
  static const TTestUnits U(u"ra", u"rb", u"rs");
  return U;
}
// A null unit gives a quantity without a unit; the "Qty none" rows rely on this. Unc is the
// uncertainty, which the comparisons ignore.
TOwnedBox Qty(double V, PUnitString U = nullptr, double Unc = 0) {
  return OwnedBox<bxQuantity>(TQuantity(V, Unc, U));
}
// The decimal counterpart of Qty, with no uncertainty field set.
TOwnedBox DQty(double V, PUnitString U = nullptr) {
  TDecimalQuantity D;
  D.RecValue = TDecimal::Create(V);
  D.RecUnit = U;
  return OwnedBox<bxDecimalQuantity>(D);
}

// The order of the operators here fixes the order of every Expected vector, of kEq and the like,
// and of All's six entries.
constexpr TOperatorType cOps[] = {opEqual, opNotEqual, opSmallerThan, opSmallerOrEqual, opGreaterOrEqual, opGreaterThan};

// A failing code is reported as its text, for example "invalid operand", and V is ignored. Only
// sOk turns into "T" or "F".
std::string Outcome(TProviderResult R, bool V) {
  if (R != sOk) return ToUTF8(ProviderResultToStr(R));
  return V ? "T" : "F";
}

// The three ways a comparison is evaluated must agree; the exception class name stands for a raise.
enum TWay { wySpecialised, wyGeneric, wyBoxedRow };

// The specialised way announces each operand's real type to CreateBinaryOperator. The generic way
// announces bxVariant, so the operator must dispatch at run time. The boxed-row way calls the
// table's boxed function directly and needs a specialisation for the exact pair. Any exception
// becomes its class name, so a raise can be compared like any other outcome.
std::string Evaluate(TOperatorType Op, const TBoxedValue& L, const TBoxedValue& R, TWay Way) {
  try {
    const TBinaryOperatorTables& T = *GetBinaryOperatorTables(Op);
    if (Way == wyBoxedRow) {
      // A negative index means the table has no entry for this pair. That is the boxed-row form of
      // "none".
      const int32_t S = FindSpecialization(T, L.VType, R.VType);
      if (S < 0) return "none";
      bool V = false;
      // Column<bxBoolean> picks the Boolean-result function of the row; comparisons only ever have
      // that column filled (see the table test).
      const TProviderResult Res = Column<bxBoolean>(T.BoxedTypedRows[S])(L, R, V);
      return Outcome(Res, V);
    }
    const bool Generic = Way == wyGeneric;
    // TFixedNode serves the box with status sOk and announces either the box's own type or
    // bxVariant.
    const TComPtr<TOperator> N = CreateBinaryOperator(
        Op, TComPtr<IValueProvider>(New<TFixedNode>(L, sOk, Generic ? bxVariant : L.VType)),
        TComPtr<IValueProvider>(New<TFixedNode>(R, sOk, Generic ? bxVariant : R.VType)), T, bxBoolean);
    bool V = false;
    const TProviderResult Res = N->GetValue(V);
    // On the node paths a missing pairing surfaces as eInvalidOperation rather than a negative
    // index. Mapping it to "none" lets all three ways share one expected table.
    if (Res == eInvalidOperation) return "none";
    return Outcome(Res, V);
  } catch (const Exception& E) {
    return ToUTF8(E.ClassName());
  }
}

// One row per pair: the outcome of = <> < <= >= > in that order ("T", "F", a code text, "none" where
// the pair has no specialisation, or the class of the exception raised).
struct TPairCase {
  const char* Name;
  TOwnedBox L, R;
  std::vector<std::string> Expected;
};

// Each case is checked for 6 operators in each of 3 ways, which is 18 checks. Expected must
// therefore hold six entries, in the order of cOps.
void CheckPairs(const std::vector<TPairCase>& Cases) {
  for (const TPairCase& C : Cases) {
    // std::size on the array keeps the loop in step with cOps if an operator is added.
    for (size_t I = 0; I < std::size(cOps); ++I) {
      for (TWay W : {wySpecialised, wyGeneric, wyBoxedRow}) {
        // The message names the case, the operator number and the way, so a failure shows which of
        // the three disagreed.
        EXPECT_EQ(Evaluate(cOps[I], C.L.B, C.R.B, W), C.Expected[I])
            << C.Name << " op " << int(cOps[I]) << " way " << W;
      }
    }
  }
}

// Outcomes for a left operand equal to the right one, in the order = <> < <= >= >.
const std::vector<std::string> kEq = {"T", "F", "F", "T", "T", "F"};
// For a left operand below the right one: = is false, <> is true, < and <= are true, >= and > are
// false.
const std::vector<std::string> kLess = {"F", "T", "T", "T", "F", "F"};
const std::vector<std::string> kGreater = {"F", "T", "F", "F", "T", "T"};
const std::vector<std::string> kNone = {"none", "none", "none", "none", "none", "none"};
// Pairs that are only specialised for = and <>. The four ordering operators report "none".
// kNoOrderEq is for equal operands and kNoOrderNe for different ones.
const std::vector<std::string> kNoOrderEq = {"T", "F", "none", "none", "none", "none"};
const std::vector<std::string> kNoOrderNe = {"F", "T", "none", "none", "none", "none"};
// Six copies of one outcome, for rows where every operator fails or raises alike.
std::vector<std::string> All(const char* S) { return std::vector<std::string>(6, S); }

// 2^63, one more than the largest Int64. The rows show UInt64 compared with UInt64 working at this
// value, while a pairing with a signed or floating operand reports "invalid operand".
constexpr uint64_t cTwoTo63 = uint64_t{1} << 63;
// The whole part of the largest Currency: 9223372036854775807 / 10000 = 922337203685477, remainder
// 5807. One more than this, or one less than its negation, falls outside the range and gives
// "invalid operand".
constexpr int64_t cMaxCurWhole = 922337203685477;

// ---- tables -------------------------------------------------------------------------------------------

TEST(RelationalTables, PairsAreSymmetricAndDeliverBooleanOnly) {
  // Specs is the number of specialisations in a table. Pairs is the number of (left, right) type
  // slots that map to any specialisation. Pairs exceeds Specs because several slot pairs share one
  // specialisation.
  struct {
    TOperatorType Op;
    int32_t Specs, Pairs;
  } Families[] = {{opEqual, 30, 94}, {opNotEqual, 30, 94}, {opSmallerThan, 22, 86},
                  {opSmallerOrEqual, 22, 86}, {opGreaterOrEqual, 22, 86}, {opGreaterThan, 22, 86}};
  for (const auto& F : Families) {
    const TBinaryOperatorTables& T = *GetBinaryOperatorTables(F.Op);
    EXPECT_EQ(T.SpecializationCount, F.Specs) << F.Op;
    int32_t Pairs = 0;
    // Walks every pair of slots. Each hit must also be found with its operands swapped, so no
    // pairing works in one direction only.
    for (uint32_t L = 0; L < cValueTypeSlots; ++L)
      for (uint32_t R = 0; R < cValueTypeSlots; ++R) {
        const int32_t S = FindSpecialization(T, L, R);
        if (S < 0) continue;
        ++Pairs;
        EXPECT_GE(FindSpecialization(T, R, L), 0) << F.Op << ": " << L << " x " << R << " one way only";
      }
    EXPECT_EQ(Pairs, F.Pairs) << F.Op;
    // Every specialisation of a comparison yields Boolean. Each has boxed and provider functions
    // in the Boolean column and none in the Int32 column.
    for (int32_t S = 0; S < T.SpecializationCount; ++S) {
      EXPECT_EQ(T.ResultTypes[S], bxBoolean);
      EXPECT_NE(Column<bxBoolean>(T.BoxedTypedRows[S]), nullptr);
      EXPECT_NE(Column<bxBoolean>(T.ProviderTypedRows[S]), nullptr);
      EXPECT_EQ(Column<bxInt32>(T.ProviderTypedRows[S]), nullptr);
    }
    // Slot 0 and Array x Array have no entry in any comparison table.
    EXPECT_EQ(FindSpecialization(T, 0, 0), -1);
    EXPECT_EQ(FindSpecialization(T, bxArray, bxArray), -1);
  }
  // The specialisations of the design keep their numbers; the two Quantity x DecimalQuantity ones follow.
  const TBinaryOperatorTables& Eq = GetEqualOperatorTables();
  // Fixed indices pin the layout of the tables. Code that refers to a specialisation by number
  // breaks if entries are reordered.
  EXPECT_EQ(FindSpecialization(Eq, bxVariant, bxVariant), 18);
  EXPECT_EQ(FindSpecialization(Eq, bxUInt64, bxInt32), 5);
  EXPECT_EQ(FindSpecialization(Eq, bxDecimalQuantity, bxInt32), 26);
  EXPECT_EQ(FindSpecialization(Eq, bxDecimalQuantity, bxDecimalQuantity), 27);
  EXPECT_EQ(FindSpecialization(Eq, bxQuantity, bxDecimalQuantity), 28);
  const TBinaryOperatorTables& Lt = GetSmallerThanOperatorTables();
  EXPECT_EQ(FindSpecialization(Lt, bxWideChar, bxAnsiChar), 14);
  EXPECT_EQ(FindSpecialization(Lt, bxDecimal, bxQuantity), 18);
  EXPECT_EQ(FindSpecialization(Lt, bxDecimalQuantity, bxQuantity), 21);
}

// ---- the pair matrix ----------------------------------------------------------------------------------

TEST(RelationalPairs, Numbers) {
  // Mixed signed and unsigned integers compare by value: -1 < UInt32 0, and UInt32 max > -1. Int64
  // against Currency works only within Currency's range. Currency against an Extended beyond that
  // range raises EOverflow, while Extended against Int64 still compares. The 2^53+1 row expects
  // equality, so the Int64 is compared after conversion to a floating type in which it rounds to
  // 2^53. NaN gives = false and <> true, and the four ordering operators raise EInvalidOp. Boolean
  // against Int32, Int32 against AnsiChar and Int32 against Quantity have no pairing.
  CheckPairs({
      {"Bool F,T", OwnedBox<bxBoolean>(false), OwnedBox<bxBoolean>(true), kLess},
      {"Bool T,T", OwnedBox<bxBoolean>(true), OwnedBox<bxBoolean>(true), kEq},
      {"UInt32", OwnedBox<bxUInt32>(4294967295u), OwnedBox<bxUInt32>(1), kGreater},
      {"UInt64 2^63,1", OwnedBox<bxUInt64>(cTwoTo63), OwnedBox<bxUInt64>(1), kGreater},
      {"UInt64 2^63,2^63", OwnedBox<bxUInt64>(cTwoTo63), OwnedBox<bxUInt64>(cTwoTo63), kEq},
      {"UInt64 2^63,Int32", OwnedBox<bxUInt64>(cTwoTo63), OwnedBox<bxInt32>(1), All("invalid operand")},
      {"Int32 x Int32", OwnedBox<bxInt32>(-3), OwnedBox<bxInt32>(2), kLess},
      {"Int32 -1,UInt32 0", OwnedBox<bxInt32>(-1), OwnedBox<bxUInt32>(0), kLess},
      {"UInt32 max,Int32 -1", OwnedBox<bxUInt32>(4294967295u), OwnedBox<bxInt32>(-1), kGreater},
      {"Int32 5,UInt64 5", OwnedBox<bxInt32>(5), OwnedBox<bxUInt64>(5), kEq},
      {"Int64 x Int64", OwnedBox<bxInt64>(-5), OwnedBox<bxInt64>(-5), kEq},
      {"Int32 2,Cur 2.5", OwnedBox<bxInt32>(2), OwnedCur(2.5), kLess},
      {"Int32 2,Cur 2", OwnedBox<bxInt32>(2), OwnedCur(2), kEq},
      {"Cur 2.5,UInt32 2", OwnedCur(2.5), OwnedBox<bxUInt32>(2), kGreater},
      {"Int64 max cur,Cur 0", OwnedBox<bxInt64>(cMaxCurWhole), OwnedCur(0), kGreater},
      {"Int64 -max cur,Cur 0", OwnedBox<bxInt64>(-cMaxCurWhole), OwnedCur(0), kLess},
      {"Int64 over cur,Cur 0", OwnedBox<bxInt64>(cMaxCurWhole + 1), OwnedCur(0), All("invalid operand")},
      {"Cur 0,Int64 under cur", OwnedCur(0), OwnedBox<bxInt64>(-cMaxCurWhole - 1), All("invalid operand")},
      {"Cur x Cur", OwnedCur(-1.25), OwnedCur(-1.5), kGreater},
      {"Cur 1.5,Ext 1.5", OwnedCur(1.5), OwnedBox<bxExtended>(1.5), kEq},
      {"Ext 1.5,Cur 1.25", OwnedBox<bxExtended>(1.5), OwnedCur(1.25), kGreater},
      {"Cur 0,Ext 1e305", OwnedCur(0), OwnedBox<bxExtended>(1e305), All("EOverflow")},
      {"Ext -1e305,Cur 0", OwnedBox<bxExtended>(-1e305), OwnedCur(0), All("EOverflow")},
      {"Ext 1e305,Int64 0", OwnedBox<bxExtended>(1e305), OwnedBox<bxInt64>(0), kGreater},
      {"Int64 2^53+1,Ext 2^53", OwnedBox<bxInt64>((int64_t{1} << 53) + 1),
       OwnedBox<bxExtended>(9007199254740992.0), kEq},
      {"UInt64 2^63,Ext", OwnedBox<bxUInt64>(cTwoTo63), OwnedBox<bxExtended>(1), All("invalid operand")},
      {"Ext -0,Ext 0", OwnedBox<bxExtended>(-0.0), OwnedBox<bxExtended>(0.0), kEq},
      {"Ext -inf,Ext -1e308", OwnedBox<bxExtended>(-HUGE_VAL), OwnedBox<bxExtended>(-1e308), kLess},
      {"Ext NaN,NaN",
       OwnedBox<bxExtended>(NAN),
       OwnedBox<bxExtended>(NAN),
       {"F", "T", "EInvalidOp", "EInvalidOp", "EInvalidOp", "EInvalidOp"}},
      {"Int32 1,Ext NaN",
       OwnedBox<bxInt32>(1),
       OwnedBox<bxExtended>(NAN),
       {"F", "T", "EInvalidOp", "EInvalidOp", "EInvalidOp", "EInvalidOp"}},
      {"Ext NaN,Cur 1",
       OwnedBox<bxExtended>(NAN),
       OwnedCur(1),
       {"F", "T", "EInvalidOp", "EInvalidOp", "EInvalidOp", "EInvalidOp"}},
      {"Dec 2.5,Int32 2", OwnedDec(2.5), OwnedBox<bxInt32>(2), kGreater},
      {"UInt64 max,Dec", OwnedBox<bxUInt64>(std::numeric_limits<uint64_t>::max()), OwnedDec(1), kGreater},
      {"Cur 2.5,Dec 2.5", OwnedCur(2.5), OwnedDec(2.5), kEq},
      {"Ext 0.1,Dec 0.1", OwnedBox<bxExtended>(0.1), OwnedDec(0.1), kEq},
      {"Dec -1,Dec 0", OwnedDec(-1), OwnedDec(0), kLess},
      {"Bool,Int32", OwnedBox<bxBoolean>(true), OwnedBox<bxInt32>(1), kNone},
      {"Int32,AnsiChar", OwnedBox<bxInt32>(65), AChar('A'), kNone},
      {"Int32,Quantity", OwnedBox<bxInt32>(1), Qty(1), kNone},
  });
}

// Text comparison is ordinal and case-sensitive: 'ABC' < 'abc' and 'Z' < 'a'. A proper prefix is
// smaller, and the empty text is smallest. U+10000 lies above U+D7FF but below U+E000, as its
// UTF-16 surrogate units (D800 DC00) do. An AnsiChar against a WideChar compares as its numeric
// code (128 equals 0x80 and is below 0xFF). The expected outcomes against a UnicodeString differ
// (128 above U+00FF), so that pairing converts the byte another way. A UnicodeString against Int32
// or against a Variant has no specialisation.
TEST(RelationalPairs, CharactersAndTexts) {
  CheckPairs({
      {"AnsiChar", AChar('a'), AChar('b'), kLess},
      {"AnsiChar 128,200", AChar(128), AChar(200), kLess},
      {"AnsiChar 128,WideChar 80", AChar(128), WChar(0x80), kEq},
      {"AnsiChar 128,WideChar 20AC", AChar(128), WChar(0x20AC), kLess},
      {"AnsiChar 128,WideChar FF", AChar(128), WChar(0xFF), kLess},
      {"WideChar FF,AnsiChar 128", WChar(0xFF), AChar(128), kGreater},
      {"AnsiChar 128,Uni euro", AChar(128), OwnedUni(u"\u20AC"), kEq},
      {"AnsiChar 128,Uni FF", AChar(128), OwnedUni(u"\u00FF"), kGreater},
      {"AnsiChar A,Uni A", AChar('A'), OwnedUni(u"A"), kEq},
      {"WideChar,Ansi", WChar(u'b'), OwnedAnsi("ab"), kGreater},
      {"Uni ABC,abc", OwnedUni(u"ABC"), OwnedUni(u"abc"), kLess},
      {"Uni Z,a", OwnedUni(u"Z"), OwnedUni(u"a"), kLess},
      {"Uni ab,abc", OwnedUni(u"ab"), OwnedUni(u"abc"), kLess},
      {"Uni empty,a", OwnedUni(u""), OwnedUni(u"a"), kLess},
      {"Uni empty,empty", OwnedUni(u""), OwnedUni(u""), kEq},
      {"Uni U+10000,U+D7FF", OwnedUni(u"\U00010000"), OwnedUni(u"\uD7FF"), kGreater},
      {"Uni U+10000,U+E000", OwnedUni(u"\U00010000"), OwnedUni(u"\uE000"), kLess},
      {"Ansi,Uni same", OwnedAnsi("text"), OwnedUni(u"text"), kEq},
      {"Ansi bytes", OwnedAnsi("a\x80"), OwnedAnsi("a\x7F"), kGreater},
      {"Ansi abc,ABC", OwnedAnsi("abc"), OwnedAnsi("ABC"), kGreater},
      // Two 8-bit texts compare by their bytes whatever their code pages.
      {"Ansi pages", OwnedAnsi("\xE9"), OwnedBox<bxAnsiString>(AnsiString("\xE9").WithCodePage(1251)), kEq},
      {"Uni,Int32", OwnedUni(u"1"), OwnedBox<bxInt32>(1), kNone},
      {"Uni,Variant", OwnedUni(u"1"), VarBox(Variant(UnicodeString(u"1"))), kNone},
  });
}

TEST(RelationalPairs, ReferencesUnitStringsAndGuids) {
  // Two distinct objects whose addresses stand in for the reference kinds; only identity is
  // compared.
  TObject A, B;
  const TComPtr<TInterfacedObject> I = New<TInterfacedObject>();
  TGUID G1{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, G2 = G1;
  // G2 differs from G1 only in the last byte, so GUID equality must look at every byte.
  G2.D4[7] = 12;
  // X only provides an address. It is passed as a pointer and, cast, as a data class, and is never
  // read through either.
  int X = 0;
  // Reference kinds only support = and <>. Unit strings compare by identity: two units sharing a
  // base are unequal here, whereas quantities in those units compare as equal. Two nils are equal.
  // Object against Class has no pairing.
  CheckPairs({
      {"Pointer same", OwnedBox<bxPointer>(TTypedPointer{&X, nullptr}),
       OwnedBox<bxPointer>(TTypedPointer{&X, nullptr}), kNoOrderEq},
      {"Pointer other", OwnedBox<bxPointer>(TTypedPointer{&X, nullptr}),
       OwnedBox<bxPointer>(TTypedPointer{&A, nullptr}), kNoOrderNe},
      {"Object same", OwnedBox<bxObject>(&A), OwnedBox<bxObject>(&A), kNoOrderEq},
      {"Object other", OwnedBox<bxObject>(&A), OwnedBox<bxObject>(&B), kNoOrderNe},
      {"Object nil", OwnedBox<bxObject>(nullptr), OwnedBox<bxObject>(nullptr), kNoOrderEq},
      {"Class", OwnedBox<bxClass>(A.ClassType()), OwnedBox<bxClass>(I->ClassType()), kNoOrderNe},
      {"Interface same", OwnedBox<bxInterface>(TComPtr<IInterface>(I.Get())),
       OwnedBox<bxInterface>(TComPtr<IInterface>(I.Get())), kNoOrderEq},
      {"GUID same", OwnedBox<bxGUID>(G1), OwnedBox<bxGUID>(G1), kNoOrderEq},
      {"GUID last byte", OwnedBox<bxGUID>(G1), OwnedBox<bxGUID>(G2), kNoOrderNe},
      {"UnitString same", OwnedBox<bxUnitString>(TUnitString{ComparedUnits().A}),
       OwnedBox<bxUnitString>(TUnitString{ComparedUnits().A}), kNoOrderEq},
      {"UnitString same base", OwnedBox<bxUnitString>(TUnitString{ComparedUnits().A}),
       OwnedBox<bxUnitString>(TUnitString{ComparedUnits().B}), kNoOrderNe},
      {"UnitString nil", OwnedBox<bxUnitString>(TUnitString{nullptr}),
       OwnedBox<bxUnitString>(TUnitString{nullptr}), kNoOrderEq},
      {"DataClass same", OwnedBox<bxDataClass>(reinterpret_cast<TBaseDataClass*>(&X)),
       OwnedBox<bxDataClass>(reinterpret_cast<TBaseDataClass*>(&X)), kNoOrderEq},
      {"DataClass other", OwnedBox<bxDataClass>(reinterpret_cast<TBaseDataClass*>(&X)),
       OwnedBox<bxDataClass>(reinterpret_cast<TBaseDataClass*>(&A)), kNoOrderNe},
      {"Object,Class", OwnedBox<bxObject>(&A), OwnedBox<bxClass>(A.ClassType()), kNone},
  });
}

// Units that share a base do not mismatch. A unit against no unit mismatches, but two unitless
// quantities compare. Uncertainty takes no part, so 1±0.5 equals 1±0.1. A decimal quantity against
// a plain Decimal or Int32 compares its number without looking at the unit. A quantity against an
// Extended has no pairing. A unit mismatch gives the "mismatching units" code from all six
// operators.
TEST(RelationalPairs, QuantitiesAndUnits) {
  const TTestUnits& U = ComparedUnits();
  const auto Mismatch = All("mismatching units");
  CheckPairs({
      {"Qty 1 ra,2 ra", Qty(1, U.A), Qty(2, U.A), kLess},
      {"Qty 1 ra,2 rs", Qty(1, U.A), Qty(2, U.S), Mismatch},
      {"Qty 1 ra,1 rb (same base)", Qty(1, U.A), Qty(1, U.B), kEq},
      {"Qty none,1 ra", Qty(1), Qty(1, U.A), Mismatch},
      {"Qty none,none", Qty(1), Qty(2), kLess},
      {"Qty uncertainties", Qty(1, U.A, 0.5), Qty(1, U.A, 0.1), kEq},
      {"Qty NaN",
       Qty(NAN, U.A),
       Qty(1, U.A),
       {"F", "T", "EInvalidOp", "EInvalidOp", "EInvalidOp", "EInvalidOp"}},
      {"DQty 5 ra,Dec 5", DQty(5, U.A), OwnedDec(5), kEq},
      {"Int32 6,DQty 5 ra", OwnedBox<bxInt32>(6), DQty(5, U.A), kGreater},
      {"Qty 5 ra,Dec 6", Qty(5, U.A), OwnedDec(6), kLess},
      {"DQty 5 ra,5 rs", DQty(5, U.A), DQty(5, U.S), Mismatch},
      {"DQty 5 ra,6 ra", DQty(5, U.A), DQty(6, U.A), kLess},
      // Quantity against DecimalQuantity checks units as each does against its own kind.
      {"Qty 5 ra,DQty 5 rs", Qty(5, U.A), DQty(5, U.S), Mismatch},
      {"DQty 6 rs,Qty 5 ra", DQty(6, U.S), Qty(5, U.A), Mismatch},
      {"Qty 5 ra,DQty 6 ra", Qty(5, U.A), DQty(6, U.A), kLess},
      {"DQty 5 rb,Qty 5 ra", DQty(5, U.B), Qty(5, U.A), kEq},
      {"Qty none,DQty ra", Qty(5), DQty(5, U.A), Mismatch},
      {"Qty,Extended", Qty(1), OwnedBox<bxExtended>(1), kNone},
  });
}

TEST(RelationalPairs, Variants) {
  const TComPtr<TInterfacedObject> I = New<TInterfacedObject>();
  // Variants only support = and <>; the ordering operators report "none" even where the values
  // could be ordered.
  const std::vector<std::string> EqOnly = kNoOrderEq, NeOnly = kNoOrderNe;
  // Null equals only Null, and not 0 or Unassigned. Unassigned equals 0, the empty string and
  // itself. '1' equals 1 by conversion. Text stays case-sensitive. Currency 15000 scaled is 1.5
  // and equals the double 1.5. A text that does not convert raises the variant cast error from =
  // and <>. Two interface variants raise the invalid-operation error, even for the same instance.
  CheckPairs({
      {"Null,Null", VarBox(Null()), VarBox(Null()), EqOnly},
      {"Null,0", VarBox(Null()), VarBox(Variant(0)), NeOnly},
      {"Null,Unassigned", VarBox(Null()), VarBox(Unassigned()), NeOnly},
      {"Unassigned,0", VarBox(Unassigned()), VarBox(Variant(0)), EqOnly},
      {"Unassigned,empty", VarBox(Unassigned()), VarBox(Variant(UnicodeString())), EqOnly},
      {"Unassigned,Unassigned", VarBox(Unassigned()), VarBox(Unassigned()), EqOnly},
      {"'1',1", VarBox(Variant(UnicodeString(u"1"))), VarBox(Variant(1)), EqOnly},
      {"'abc','ABC'", VarBox(Variant(UnicodeString(u"abc"))), VarBox(Variant(UnicodeString(u"ABC"))), NeOnly},
      {"1.5,Cur 1.5", VarBox(Variant(1.5)), VarBox(Variant(Currency::FromScaled(15000))), EqOnly},
      {"'x',1", VarBox(Variant(UnicodeString(u"x"))), VarBox(Variant(1)),
       {"EVariantTypeCastError", "EVariantTypeCastError", "none", "none", "none", "none"}},
      {"interfaces", VarBox(Variant(I.Get())), VarBox(Variant(I.Get())),
       {"EVariantInvalidOpError", "EVariantInvalidOpError", "none", "none", "none", "none"}},
  });
}

// ---- provider-typed rows used directly ------------------------------------------------------------------

TEST(RelationalRows, ProviderRowsReadVariantsAndGuidsAndStopAtTheLeftOperand) {
  // These checks call provider-typed rows directly with nodes, so they bypass the operator object
  // that CreateBinaryOperator would build.
  const TBinaryOperatorTables& Eq = GetEqualOperatorTables();
  const TBinaryOperatorTables& Ne = GetNotEqualOperatorTables();
  // A Variant row reads a plain box as the Variant it stands for.
  const TOwnedBox Seven = OwnedBox<bxInt32>(7), Text = OwnedUni(u"7"), VSeven = VarBox(Variant(7.0));
  // Finds the Variant x Variant row and wraps each box in a node that announces bxVariant.
  // LeftStatus makes the left node report a given status.
  const auto VarRow = [&](const TBinaryOperatorTables& T, const TOwnedBox& L, const TOwnedBox& R,
                          TProviderResult LeftStatus = sOk) {
    bool V = false;
    const TProviderResult Res = Column<bxBoolean>(T.ProviderTypedRows[FindSpecialization(T, bxVariant, bxVariant)])(
        New<TFixedNode>(L.B, LeftStatus, bxVariant).Get(), New<TFixedNode>(R.B, sOk, bxVariant).Get(), V);
    return Outcome(Res, V);
  };
  // Int32 7 equals the text "7" once both are read as Variants.
  EXPECT_EQ(VarRow(Eq, Seven, Text), "T");
  EXPECT_EQ(VarRow(Ne, Seven, VSeven), "F");
  // A nil object cannot be read as a Variant, and the row answers "invalid operand" instead of
  // raising.
  EXPECT_EQ(VarRow(Eq, OwnedBox<bxObject>(nullptr), Seven), "invalid operand");
  // A lossy read is no read; the box it delivered is released (the leak checker watches).
  EXPECT_EQ(VarRow(Eq, Text, Text, sStringConversionDataLoss), "invalid operand");
  // The lambda does not catch, so the cast error raised while comparing "x" with 7 reaches the
  // caller.
  EXPECT_THROW(VarRow(Eq, OwnedUni(u"x"), Seven), EVariantTypeCastError) << "the variant error passes";

  TGUID G{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  bool V = false;
  const auto GuidRow = Column<bxBoolean>(Eq.ProviderTypedRows[FindSpecialization(Eq, bxGUID, bxGUID)]);
  // Two separately built boxes hold the same GUID. The temporaries live until the call ends.
  const TProviderResult GuidRes = GuidRow(New<TFixedNode>(OwnedBox<bxGUID>(G).B, sOk, bxGUID).Get(),
                                          New<TFixedNode>(OwnedBox<bxGUID>(G).B, sOk, bxGUID).Get(), V);
  EXPECT_EQ(Outcome(GuidRes, V), "T");

  // A left operand that fails stops the routine before the right one is read.
  for (TOperatorType Op : cOps) {
    // The left node answers sNoValue with an empty box.
    const TComPtr<TFixedNode> Left = New<TFixedNode>(TBoxedValue(), sNoValue, bxInt32);
    const TComPtr<TFixedNode> Right = New<TFixedNode>(Seven.B, sOk, bxInt32);
    const TComPtr<TOperator> N = CreateBinaryOperator(Op, TComPtr<IValueProvider>(Left), TComPtr<IValueProvider>(Right),
                                                      *GetBinaryOperatorTables(Op), bxBoolean);
    EXPECT_EQ(N->GetValue(V), eInvalidOperand) << int(Op);
    // Reads counts the right node's reads; zero shows the right operand was never read.
    EXPECT_EQ(Right->Reads, 0) << Op;
  }
}

// ---- through the evaluator on text ---------------------------------------------------------------------

class TRelationalText : public ::testing::Test {
 protected:
  // The fixture holds one parsed expression at a time. Value frees the previous one before parsing
  // again, and the destructor frees the last.
  TCodeParser Parser{{}};
  TCodeEvaluator Evaluator{nullptr};
  PParsedExpression Parsed = nullptr;
  ~TRelationalText() override { Parser.FreeParsedExpression(Parsed); }

  // Parses Text as an expression, binds it through the evaluator, asks for a Boolean provider and
  // reads it. Optimize set asks for constant folding. Parse and bind failures come back as "parse
  // failed" and "unbound", and exceptions come back as their class name.
  std::string Value(const char16_t* Text, bool Optimize) {
    Parser.FreeParsedExpression(Parsed);
    Parsed = Parser.ParseCode(UnicodeString(Text), grExpression, {}, nullptr);
    if (Parsed->RecParseResult != prSuccess || !Parsed->RecCodeElement) return "parse failed";
    TComPtr<ICodeElementServices> S;
    // esGetValue asks for services that can deliver a value. A false return means the element
    // could not be bound.
    if (!Evaluator.GetCodeElementServices(Parsed->RecCodeElement, esGetValue, S)) return "unbound";
    try {
      const TComPtr<IValueProvider> P = S->GetValueProvider(Optimize, bxBoolean);
      bool V = false;
      const TProviderResult Res = P->GetValue(V);
      // (A constant folded from a failure keeps the failure, not the type.)
      return Outcome(Res, V) + (Res != sOk || P->GetVType() == bxBoolean ? "" : " (not Boolean)");
    } catch (const Exception& E) {
      return ToUTF8(E.ClassName());
    }
  }
};

TEST_F(TRelationalText, LiteralComparisons) {
  struct {
    const char16_t* Text;
    const char* Expected;
  } Cases[] = {
      {u"1 < 2", "T"},
      {u"2 <= 1", "F"},
      {u"-1 < 4294967295", "T"},
      {u"3 = 3.0", "T"},
      {u"3 <> 3.0", "F"},
      {u"2.5 > 2", "T"},
      {u"2.5 >= 2.5", "T"},
      {u"'abc' = 'ABC'", "F"},
      {u"'ABC' < 'abc'", "T"},
      {u"'ab' < 'abc'", "T"},
      {u"'' < 'a'", "T"},
      {u"'a' <> 'a'", "F"},
      {u"(1 < 2) = (2 < 3)", "T"},
      {u"(1 < 2) > (2 < 3)", "F"},
      {u"'1' = 1", "none"},
  };
  // Every text is checked both unfolded and folded, and both must give the same outcome.
  for (const auto& C : Cases) {
    for (bool Optimize : {false, true}) {
      std::string Got = Value(C.Text, Optimize);
      // The evaluator reports a missing pairing as "invalid operation"; it is renamed to match the
      // "none" of the pair tables.
      if (Got == "invalid operation") Got = "none";
      EXPECT_EQ(Got, C.Expected) << ToUTF8(UnicodeString(C.Text)) << (Optimize ? " folded" : "");
    }
  }
}

}  // namespace
}  // namespace Vesk
