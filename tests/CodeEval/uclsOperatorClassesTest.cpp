// Operator tables and nodes, the unary and unit operators, the evaluator and the parse-failure report.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CodeEval/uclsCodeEvaluator.h"
#include "CodeEval/uclsExpressionReporter.h"
#include "CodeEval/uclsOperatorFunctions.h"
#include "Utils/uclsUtilsExceptions.h"
#include "ExpressionTestSupport.h"
#include "OperatorTestSupport.h"

namespace Vesk {
namespace {

using CodeEval::Testing::Box;
using CodeEval::Testing::cInt32Min;
using CodeEval::Testing::cInt64Min;
using CodeEval::Testing::cUInt64Max;
using CodeEval::Testing::Node;
using CodeEval::Testing::Num;
using CodeEval::Testing::TFixedNode;
using CodeEval::Testing::TTestUnits;
using CodeEval::Testing::TVariable;

using namespace CodeEval;

// Renders a decimal as UTF-8 through DecimalToStr with the fixed formatting arguments shown, so
// decimals compare as plain text such as "2.5" or "-2.5" in the expectations below.
std::string DecText(const TDecimal& D) { return ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)); }

// "Kind:value" of the number kinds the operators here deliver.
std::string DescribeWithDecimals(const TBoxedValue& B) {
  // VisitBoxedValue calls the lambda that matches the box's current kind; the generic lambda at
  // the end catches every kind not listed, such as strings and units, and yields "other", so a
  // wrong result kind still shows up as a readable mismatch.
  return VisitBoxedValue(
      B, [](bool V) { return std::string("Boolean:") + (V ? "True" : "False"); },
      [](uint32_t V) { return "UInt32:" + std::to_string(V); },
      [](uint64_t V) { return "UInt64:" + std::to_string(V); },
      [](int32_t V) { return "Int32:" + std::to_string(V); }, [](int64_t V) { return "Int64:" + std::to_string(V); },
      [](Currency V) { return "Currency:" + std::to_string(V.Value); },
      [](double V) { return "Extended:" + Num(V); },
      [](const TQuantity& V) {
        // A quantity prints as value, "+-", uncertainty and the unit's text from the unit
        // register; a quantity without unit ends in a trailing space, as in
        // "Quantity:-5+-0.10000000000000001 ".
        return "Quantity:" + Num(V.RecValue) + "+-" + Num(V.RecUncertainty) + " " +
               ToUTF8(UnitRegister().UnitStringToStr(V.RecUnit));
      },
      [](const TDecimal& V) { return "Decimal:" + DecText(V); },
      [](const TDecimalQuantity& V) {
        // The uncertainty is cast to TDecimal before printing, so both fields go through the same
        // DecText formatting.
        return "DecimalQuantity:" + DecText(V.RecValue) + "+-" +
               DecText(static_cast<TDecimal>(V.RecUncertainty)) + " " +
               ToUTF8(UnitRegister().UnitStringToStr(V.RecUnit));
      },
      [](const auto&) { return std::string("other"); });
}

// Asks P for Kind (0: the boxed getter) and describes the outcome: the value on sOk, else the code.
std::string AskWithDecimals(IValueProvider* P, uint16_t Kind) {
  // B stays empty unless a getter succeeds, so a failing ask leaves nothing in it that would need
  // releasing.
  TBoxedValue B;
  TProviderResult R;
  // Kind 0 asks the boxed getter, which lets the provider choose the result kind itself.
  if (Kind == 0) {
    R = P->GetValue(B);
  } else {
    // VisitBaseType turns the runtime code into a compile-time tag K, so the typed getter for
    // TNative<K> can be called; a code that names no base type lands in the TNoBaseTypeTag
    // handler.
    R = VisitBaseType(Kind, [&]<TBaseType K>(TBaseTypeTag<K>) {
      // Only Boolean, the integer kinds, Currency, Extended and the kinds from bxQuantity upward
      // are asked through typed getters; any other kind yields eInvalidOperation without calling
      // P, which reads the same as a provider's own "invalid operation".
      if constexpr (K == bxBoolean || IsIntegerKind(K) || K == bxCurrency || K == bxExtended || K >= bxQuantity) {
        TNative<K> V{};
        const TProviderResult Res = P->GetValue(V);
        // The native value is boxed only on sOk, so a failing getter leaves B empty.
        if (Res == sOk) StoreInBox<K>(B, V);
        return Res;
      } else {
        return eInvalidOperation;
      }
    }, [](TNoBaseTypeTag) { return eInvalidOperation; });
  }
  // On failure the provider-result text, such as "invalid operand" or "calculation overflowed", is
  // the whole outcome; exceptions raised by P are not caught here and reach the caller.
  if (R != sOk) return ToUTF8(ProviderResultToStr(R));
  const std::string S = DescribeWithDecimals(B);
  // The description is taken first and the box released afterwards, so the returned string is
  // complete before B is cleared.
  ClearBoxedValue(B);
  return S;
}

// Precondition: Op must have unary tables, because the pointer from GetUnaryOperatorTables is
// dereferenced unchecked, and it is null for a binary operator such as opAdd.
TComPtr<TOperator> Unary(TOperatorType Op, const TComPtr<TFixedNode>& Operand) {
  return CreateUnaryOperator(Op, TComPtr<IValueProvider>(Operand), *GetUnaryOperatorTables(Op));
}
// The binary counterpart; GenericResult is passed through as the type a generically bound node
// reports, bxVariant unless a test asks for a specific one.
TComPtr<TOperator> BinaryOfNodes(TOperatorType Op, const TComPtr<TFixedNode>& L, const TComPtr<TFixedNode>& R,
                                 TBaseType GenericResult = bxVariant) {
  return CreateBinaryOperator(Op, TComPtr<IValueProvider>(L), TComPtr<IValueProvider>(R), *GetBinaryOperatorTables(Op),
                              GenericResult);
}

// ---- tables -------------------------------------------------------------------------------------------------

TEST(OperatorTables, IndexesResultTypesAndColumnsFollowTheDeclarations) {
  // Checks counts, failing lookups and result types straight from the table structures, with no
  // node built.
  const TUnaryOperatorTables& Not = GetNotOperatorTables();
  EXPECT_EQ(Not.SpecializationCount, 5);
  // FindSpecialization returns -1 for a code with no row: here 0, a string type, and 999, which
  // lies beyond every declared code.
  EXPECT_EQ(FindSpecialization(Not, 0), -1);
  EXPECT_EQ(FindSpecialization(Not, bxUnicodeString), -1);
  EXPECT_EQ(FindSpecialization(Not, 999), -1) << "a code outside the table is never an index";
  EXPECT_EQ(Not.ResultTypes[FindSpecialization(Not, bxInt32)], bxInt32);

  const TUnaryOperatorTables& Minus = GetUnaryMinusOperatorTables();
  EXPECT_EQ(Minus.SpecializationCount, 9);
  // Negating an unsigned operand works in Int64: UInt32 5 becomes -5, and UInt64 values up to 2^63
  // still fit, so both rows report bxInt64.
  EXPECT_EQ(Minus.ResultTypes[FindSpecialization(Minus, bxUInt32)], bxInt64);
  EXPECT_EQ(Minus.ResultTypes[FindSpecialization(Minus, bxUInt64)], bxInt64);
  const TUnaryProviderTypedRow& FromUInt64 = Minus.ProviderTypedRows[FindSpecialization(Minus, bxUInt64)];
  // Column<K> yields a row's routine for output kind K, or nullptr when the row offers none; the
  // UInt64 row of minus offers an Int64 output but neither a UInt64 nor a text output.
  EXPECT_EQ(Column<bxUInt64>(FromUInt64), nullptr) << "no UInt64 output of - on UInt64";
  EXPECT_NE(Column<bxInt64>(FromUInt64), nullptr);
  EXPECT_EQ(Column<bxUnicodeString>(FromUInt64), nullptr);
  // Routines are shared where working and output type agree.
  EXPECT_EQ(Column<bxExtended>(Minus.BoxedTypedRows[FindSpecialization(Minus, bxInt32)]),
            Column<bxExtended>(Minus.BoxedTypedRows[FindSpecialization(Minus, bxQuantity)]));

  // The unit cast's rows take a value on the left and a unit string on the right; swapping the
  // operands, or a Variant on the left, finds no row.
  const TBinaryOperatorTables& Cast = GetUnitCastOperatorTables();
  EXPECT_EQ(Cast.SpecializationCount, 9);
  EXPECT_GE(FindSpecialization(Cast, bxInt32, bxUnitString), 0);
  EXPECT_EQ(FindSpecialization(Cast, bxUnitString, bxInt32), -1) << "one order only";
  EXPECT_EQ(FindSpecialization(Cast, bxVariant, bxUnitString), -1);
  const TBinaryOperatorTables& Unc = GetSetUncertaintyOperatorTables();
  EXPECT_EQ(Unc.SpecializationCount, 4);
  // Set-uncertainty has no Quantity × Extended row, so the uncertainty must itself come as a
  // quantity.
  EXPECT_EQ(FindSpecialization(Unc, bxQuantity, bxExtended), -1);
  EXPECT_EQ(Unc.ResultTypes[FindSpecialization(Unc, bxDecimalQuantity, bxDecimalQuantity)], bxDecimalQuantity);

  // An operator without tables of the asked arity gets nullptr: opIn has no binary tables and
  // opAdd has no unary ones.
  EXPECT_EQ(GetBinaryOperatorTables(opIn), nullptr);
  EXPECT_EQ(GetUnaryOperatorTables(opAdd), nullptr);
}

// ---- unary operators ---------------------------------------------------------------------------------------

struct TUnaryCase {
  TOperatorType Op;
  TBoxedValue Operand;
  // Passed to Node as its second argument; the failure messages call true "generic" and false
  // "specialised".
  bool Generic;
  uint16_t Ask;  // 0: boxed
  // The expected AskWithDecimals text: either "Kind:value" or a provider-result text.
  const char* Expected;
};

TEST(UnaryOperators, ResultsAcrossValueTypes) {
  // Worked values: not on UInt32 0 is 2^32−1 = 4294967295, and not on Int64 5 is -6, since the
  // complement is −x−1. Generic unary plus narrows Int64 7 to UInt32 and 5000000000 to UInt64,
  // while asking UInt32 of Int64 -1 overflows. Minus on UInt64 2^63 = 9223372036854775808 just
  // fits Int64 as -9223372036854775808, while 2^63+1 overflows.
  const TUnaryCase Cases[] = {
      {opNot, Box<bxBoolean>(true), true, 0, "Boolean:False"},
      {opNot, Box<bxBoolean>(false), false, bxBoolean, "Boolean:True"},
      {opNot, Box<bxUInt32>(0), false, bxInt64, "Int64:4294967295"},
      {opNot, Box<bxUInt32>(0), true, 0, "UInt32:4294967295"},
      {opNot, Box<bxInt32>(-1), false, bxUInt64, "UInt64:0"},
      {opNot, Box<bxInt64>(5), true, bxInt64, "Int64:-6"},
      {opNot, Box<bxUnicodeString>(UnicodeString(u"x")), true, 0, "invalid operation"},
      {opUnaryAdd, Box<bxInt64>(7), true, 0, "UInt32:7"},
      {opUnaryAdd, Box<bxInt64>(-7), true, 0, "Int32:-7"},
      {opUnaryAdd, Box<bxInt64>(5000000000), true, 0, "UInt64:5000000000"},
      {opUnaryAdd, Box<bxInt32>(5), true, 0, "UInt32:5"},
      {opUnaryAdd, Box<bxUInt64>(cUInt64Max), true, bxInt64, "invalid operand"},
      {opUnaryAdd, Box<bxUInt64>(cUInt64Max), true, bxUInt64, "UInt64:18446744073709551615"},
      {opUnaryAdd, Box<bxUInt64>(cUInt64Max), false, bxInt32, "invalid operand"},  // read as Int64
      {opUnaryAdd, Box<bxInt64>(-1), false, bxUInt32, "calculation overflowed"},
      {opUnaryAdd, Box<bxCurrency>(Currency::FromScaled(25000)), true, 0, "Currency:25000"},
      {opUnaryAdd, Box<bxExtended>(2.5), false, bxDecimal, "Decimal:2.5"},
      {opUnaryAdd, Box<bxExtended>(2.5), false, bxInt32, "invalid operation"},
      {opUnaryMinus, Box<bxUInt32>(5), false, bxUInt32, "calculation overflowed"},
      {opUnaryMinus, Box<bxUInt32>(5), false, bxInt64, "Int64:-5"},
      {opUnaryMinus, Box<bxUInt32>(5), true, 0, "Int32:-5"},
      {opUnaryMinus, Box<bxUInt32>(0), true, 0, "UInt32:0"},
      {opUnaryMinus, Box<bxUInt32>(3000000000u), true, 0, "Int64:-3000000000"},
      {opUnaryMinus, Box<bxUInt64>(1), false, bxUInt32, "calculation overflowed"},
      {opUnaryMinus, Box<bxUInt64>(9223372036854775808ull), false, bxInt64, "Int64:-9223372036854775808"},
      {opUnaryMinus, Box<bxUInt64>(9223372036854775809ull), true, bxInt64, "calculation overflowed"},
      {opUnaryMinus, Box<bxUInt64>(cUInt64Max), true, 0, "Extended:-1.8446744073709552e+19"},
      {opUnaryMinus, Box<bxInt32>(cInt32Min), false, bxInt32, "calculation overflowed"},
      {opUnaryMinus, Box<bxInt32>(cInt32Min), true, 0, "UInt32:2147483648"},
      {opUnaryMinus, Box<bxInt64>(cInt64Min), false, bxInt64, "calculation overflowed"},
      {opUnaryMinus, Box<bxInt64>(cInt64Min), true, bxUInt64, "calculation overflowed"},
      {opUnaryMinus, Box<bxInt64>(cInt64Min), true, 0, "Extended:9.2233720368547758e+18"},
      {opUnaryMinus, Box<bxInt64>(-5000000000), true, 0, "UInt64:5000000000"},
      {opUnaryMinus, Box<bxInt64>(1000000000000000), true, bxCurrency, "invalid operand"},
      {opUnaryMinus, Box<bxCurrency>(Currency::FromScaled(cInt64Min)), true, 0,
       "Extended:922337203685477.62"},
      {opUnaryMinus, Box<bxCurrency>(Currency::FromScaled(cInt64Min)), false, bxCurrency,
       "calculation overflowed"},
      {opUnaryMinus, Box<bxExtended>(0.0), false, bxExtended, "Extended:-0"},
      {opUnaryMinus, Box<bxDecimal>(TDecimal::Create(2.5)), true, 0, "Decimal:-2.5"},
      {opUnaryMinus, Box<bxQuantity>(TQuantity(5, 0.1)), true, 0, "Quantity:-5+-0.10000000000000001 "},
      {opUnaryMinus, Box<bxQuantity>(TQuantity(5, 0.1)), true, bxUInt32, "invalid operand"},
      {opUnaryMinus, Box<bxDecimalQuantity>(TDecimalQuantity{}), false, bxExtended, "Extended:-0"},
  };
  // Each case builds a fresh operator over a fresh node, so no result carries over between cases.
  for (const TUnaryCase& C : Cases) {
    const TComPtr<TOperator> N = Unary(C.Op, Node(C.Operand, C.Generic));
    EXPECT_EQ(AskWithDecimals(N.Get(), C.Ask), C.Expected)
        << "op " << int(C.Op) << " on " << DescribeWithDecimals(C.Operand)
        << (C.Generic ? " generic" : " specialised") << " asked " << C.Ask;
  }
  // Releases each case's operand box once every case has run.
  for (TUnaryCase C : Cases) ClearBoxedValue(C.Operand);
}

TEST(UnaryOperators, NotRaisesARangeErrorWhereTheComplementDoesNotFit) {
  // The UInt32 complement of 0 is 4294967295, above Int32's maximum of 2147483647, so asking for
  // Int32 raises ERangeError instead of returning a code; likewise not 5 is -6, which no UInt32
  // holds.
  EXPECT_THROW(AskWithDecimals(Unary(opNot, Node(Box<bxUInt32>(0))).Get(), bxInt32), ERangeError);
  EXPECT_THROW(AskWithDecimals(Unary(opNot, Node(Box<bxInt32>(5), true)).Get(), bxUInt32), ERangeError);
}

TEST(UnaryOperators, BindingAndOperandFailures) {
  // A specialised operator passes no operand code on: a lossy string conversion is a failure.
  const TComPtr<TFixedNode> Lossy = New<TFixedNode>(Box<bxInt32>(1), sStringConversionDataLoss, bxInt32);
  // Though the node holds the value 1, its lossy code makes the specialised minus answer "invalid
  // operand".
  EXPECT_EQ(AskWithDecimals(Unary(opUnaryMinus, Lossy).Get(), bxInt32), "invalid operand");
  // The generic path reports an operand without value as an invalid operation.
  EXPECT_EQ(
      AskWithDecimals(Unary(opUnaryMinus, New<TFixedNode>(TBoxedValue(), sNoValue, bxVariant)).Get(), 0),
      "invalid operation");
  // Static types pick the class and the reported type.
  EXPECT_TRUE(Unary(opUnaryMinus, Node(Box<bxUInt32>(1)))->InheritsFrom(TSpecializedUnaryOperator::StaticClass()));
  // The static operand type UInt32 picks the specialised class and its row's result type, Int64,
  // matching the table check above.
  EXPECT_EQ(Unary(opUnaryMinus, Node(Box<bxUInt32>(1)))->GetVType(), bxInt64);
  const TComPtr<TOperator> Generic = Unary(opUnaryMinus, Node(Box<bxUInt32>(1), true));
  EXPECT_FALSE(Generic->InheritsFrom(TSpecializedUnaryOperator::StaticClass()));
  // A generic node cannot know its result before run time, so it reports bxVariant.
  EXPECT_EQ(Generic->GetVType(), bxVariant);
}

// ---- binary nodes, unit cast and set-uncertainty -------------------------------------------------------------

const TTestUnits& UnitOperatorUnits() {
  // Built once on first use and shared by all the unit tests here; A, B and S print as "qa", "qb"
  // and "qs" in the expectations.
  static const TTestUnits U(u"qa", u"qb", u"qs");
  return U;
}

// Wraps a unit in a boxed unit string, the right operand that the cast and uncertainty rows
// expect.
TBoxedValue UnitBox(PUnitString U) { return Box<bxUnitString>(TUnitString{U}); }


TEST(UnitOperators, CastAndUncertaintyResults) {
  const auto& U = UnitOperatorUnits();
  // DQ is 2.5 ± 0.01 in unit A, held as a decimal quantity.
  TDecimalQuantity DQ;
  DQ.RecValue = TDecimal::Create(2.5);
  DQ.RecUncertainty = static_cast<TUnsignedSmallDecimal>(TDecimal::Create(0.01));
  DQ.RecUnit = U.A;
  // Long is 1 with no uncertainty and no unit. LongUnc's value is 12345678901234567891 × 10^-20 =
  // 0.12345678901234567891. The expected texts show that uncertainty shortened to 16 significant
  // digits as a decimal, and to the double 0.12345678901234568 as a quantity.
  TDecimalQuantity Long;
  Long.RecValue = TDecimal::Create(int64_t{1});
  TDecimalQuantity LongUnc;
  LongUnc.RecValue = ScaleDecimal(TDecimal::Create(uint64_t{12345678901234567891u}), -20);  // 20 significant digits
  // Each case holds the operator, the left and right boxes, one Generic flag for both nodes, the
  // kind to ask (0: boxed) and the expected text. Set-uncertainty keeps the left value and unit
  // and takes the right quantity's value as uncertainty: 5 qa with 0.2 qs gives 5 ± 0.2 qa. A cast
  // of UInt32 5 to qa gives 5 ± 0 qa, which can be read as Extended 5 but not as Int32.
  struct TCase {
    TOperatorType Op;
    TBoxedValue L, R;
    bool Generic;
    uint16_t Ask;
    const char* Expected;
  } Cases[] = {
      {opUnitCast, Box<bxUInt32>(5), UnitBox(U.A), false, 0, "Quantity:5+-0 qa"},
      {opUnitCast, Box<bxUInt32>(5), UnitBox(U.A), false, bxDecimalQuantity, "DecimalQuantity:5+-0 qa"},
      {opUnitCast, Box<bxUInt32>(5), UnitBox(U.A), true, bxDecimalQuantity, "DecimalQuantity:5+-0 qa"},
      {opUnitCast, Box<bxUInt32>(5), UnitBox(U.A), false, bxExtended, "Extended:5"},
      {opUnitCast, Box<bxUInt32>(5), UnitBox(U.A), false, bxInt32, "invalid operation"},
      {opUnitCast, Box<bxQuantity>(TQuantity(3, 0.5, U.A)), UnitBox(U.B), true, 0, "Quantity:3+-0.5 qb"},
      {opUnitCast, Box<bxDecimalQuantity>(DQ), UnitBox(U.A), false, bxDecimalQuantity, "DecimalQuantity:2.5+-0.01 qa"},
      {opUnitCast, Box<bxDecimalQuantity>(DQ), UnitBox(U.A), true, 0, "Quantity:2.5+-0.01 qa"},
      {opUnitCast, UnitBox(U.A), Box<bxInt32>(1), true, 0, "invalid operation"},
      {opUnitCast, Box<bxInt32>(1), Box<bxInt32>(1), true, 0, "invalid operation"},
      {opSetUncertainty, Box<bxQuantity>(TQuantity(5, 0, U.A)), Box<bxQuantity>(TQuantity(0.2, 0, U.S)), false, 0,
       "Quantity:5+-0.20000000000000001 qa"},
      {opSetUncertainty, Box<bxDecimalQuantity>(Long), Box<bxDecimalQuantity>(LongUnc), false, bxDecimalQuantity,
       "DecimalQuantity:1+-0.1234567890123457 "},
      {opSetUncertainty, Box<bxDecimalQuantity>(Long), Box<bxDecimalQuantity>(LongUnc), true, 0,
       "Quantity:1+-0.12345678901234568 "},
      {opSetUncertainty, Box<bxQuantity>(TQuantity(5)), Box<bxExtended>(0.2), true, 0, "invalid operation"},
  };
  // Both operand nodes use the case's Generic flag.
  for (const TCase& C : Cases) {
    const TComPtr<TOperator> N = BinaryOfNodes(C.Op, Node(C.L, C.Generic), Node(C.R, C.Generic));
    EXPECT_EQ(AskWithDecimals(N.Get(), C.Ask), C.Expected)
        << DescribeWithDecimals(C.L) << (C.Generic ? " generic" : " specialised");
  }
}

TEST(UnitOperators, FaultsLeaveTheGetterAsExceptions) {
  const auto& U = UnitOperatorUnits();
  // Builds a specialised cast of a quantity node to the unit To.
  const auto Cast = [&](const TQuantity& Q, PUnitString To) {
    return BinaryOfNodes(opUnitCast, Node(Box<bxQuantity>(Q)), Node(UnitBox(To)));
  };
  try {
    // Casting a qa quantity to qs raises EUnitMismatch from the getter; the message names the
    // target unit first and the quantity's own unit second.
    AskWithDecimals(Cast(TQuantity(3, 0, U.A), U.S).Get(), 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const EUnitMismatch& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Unit \"qs\" was expected instead of unit \"qa\"");
  }
  try {
    // A quantity without unit is a mismatch too, and its unit prints as an empty string.
    AskWithDecimals(Cast(TQuantity(3), U.A).Get(), bxQuantity);
    ADD_FAILURE() << "nothing raised";
  } catch (const EUnitMismatch& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Unit \"qa\" was expected instead of unit \"\"");
  }
  // A negative uncertainty is refused on both outputs.
  const TComPtr<TOperator> Negative = BinaryOfNodes(
      opSetUncertainty, Node(Box<bxQuantity>(TQuantity(5, 0, U.A))), Node(Box<bxQuantity>(TQuantity(-0.2))));
  // The right quantity's value, -0.2, would become the uncertainty; every output, the boxed one
  // included, raises EDecimalConvert.
  EXPECT_THROW(AskWithDecimals(Negative.Get(), bxQuantity), EDecimalConvert);
  EXPECT_THROW(AskWithDecimals(Negative.Get(), bxDecimalQuantity), EDecimalConvert);
  EXPECT_THROW(AskWithDecimals(Negative.Get(), 0), EDecimalConvert);
}

TEST(BinaryOperatorNodes, OperandFailuresAndGenericTypes) {
  const auto& U = UnitOperatorUnits();
  // NoValue reports sNoValue with static type Variant, so the cast binds generically.
  const TComPtr<TFixedNode> NoValue = New<TFixedNode>(TBoxedValue(), sNoValue, bxVariant);
  const TComPtr<TFixedNode> Right = Node(UnitBox(U.A), true);
  EXPECT_EQ(AskWithDecimals(BinaryOfNodes(opUnitCast, NoValue, Right).Get(), bxQuantity),
            "invalid operation");
  // Reads counts the getter calls a TFixedNode served; 0 shows that the operator stops at the
  // first failing operand.
  EXPECT_EQ(Right->Reads, 0) << "the right operand is not read after the left one failed";
  // Bound generically with the requested type; types without a specialisation show only at run time.
  TBoxedValue Text = Box<bxUnicodeString>(UnicodeString(u"5"));
  // With both operands generic, the node is bound with bxDecimalQuantity as its reported type; the
  // string "5" matches no cast row, which shows only when the node is asked.
  const TComPtr<TOperator> Generic =
      BinaryOfNodes(opUnitCast, Node(Text, true), Node(UnitBox(U.A), true), bxDecimalQuantity);
  ClearBoxedValue(Text);
  EXPECT_EQ(Generic->GetVType(), bxDecimalQuantity);
  EXPECT_EQ(AskWithDecimals(Generic.Get(), 0), "invalid operation");
  // A specialised operand read in a type its row does not offer makes the parent routine fail.
  const TComPtr<TOperator> Inner = BinaryOfNodes(opUnitCast, Node(Box<bxInt32>(2)), Node(UnitBox(U.A)));
  // The inner cast of Int32 2 to qa has static result Quantity; not's tables have no Quantity row,
  // so the outer node fails when it reads that operand.
  const TComPtr<TOperator> Outer = CreateUnaryOperator(opNot, TComPtr<IValueProvider>(Inner), GetNotOperatorTables());
  EXPECT_EQ(AskWithDecimals(Outer.Get(), 0), "invalid operation") << "not has no Quantity specialisation";
}

// A variable and a literal that the operator nodes can only ask through their getters.
class TOpaqueLocal : public TLocalValueProvider {
  // Adds nothing but its own class through VESK_CLASS; the inherited constructor keeps the
  // variable address and the static type.
  VESK_CLASS(TOpaqueLocal, TLocalValueProvider)
  using TLocalValueProvider::TLocalValueProvider;
};
class TOpaqueLiteral : public TUInt32ConstValueProvider {
  // Keeps TUInt32ConstValueProvider's constructor; the tests pass it int64_t{V} where the plain
  // literal gets V.
  VESK_CLASS(TOpaqueLiteral, TUInt32ConstValueProvider)
  using TUInt32ConstValueProvider::TUInt32ConstValueProvider;
};

// The outcome of asking P for Kind, an exception as its class name.
std::string Outcome(IValueProvider* P, uint16_t Kind) {
  // Exception is caught as the base class, so any error a getter raises becomes comparable text,
  // while provider codes pass through as AskWithDecimals returns them.
  try {
    return AskWithDecimals(P, Kind);
  } catch (const Exception& E) {
    return "raises " + std::string(E.what());
  }
}

TEST(BinaryOperatorNodes, VariablesAndLiteralsReadInPlaceAnswerAsTheirGetters) {
  // (k * 3) mod 7 <op> k over an Int32 variable k: the nodes read k and the literals in place and their
  // nested nodes without a call; the same tree over opaque operands asks every getter. Among the
  // contents are those that the in-place read must leave to the getter.
  TVariable K;
  // Each entry stores different content in K, although every provider over K declares static type
  // Int32; the other kinds, the text, the lossy code and the cleared cache are the cases the
  // in-place read must leave to the getter.
  const std::vector<std::pair<const char*, std::function<void()>>> Contents = {
      {"Int32", [&] { K.Set<bxInt32>(-12); }},
      {"zero", [&] { K.Set<bxInt32>(0); }},
      {"Int32 max", [&] { K.Set<bxInt32>(std::numeric_limits<int32_t>::max()); }},
      {"Int64", [&] { K.Set<bxInt64>(int64_t{1} << 40); }},
      {"UInt32", [&] { K.Set<bxUInt32>(4000000000u); }},
      {"UInt64 beyond Int64", [&] { K.Set<bxUInt64>(cUInt64Max); }},
      {"Extended", [&] { K.Set<bxExtended>(2.5); }},
      {"text", [&] { K.Set<bxUnicodeString>(UnicodeString(u"5")); }},
      {"lossy", [&] { K.Set<bxInt32>(3, sStringConversionDataLoss); }},
      {"no value", [&] { ClearResultCache(K.Cache); }},
  };
  // Builds (k * 3) mod 7 <Op> k, either over the plain local and literal providers or over their
  // opaque subclasses.
  const auto Tree = [&](TOperatorType Op, bool Opaque) {
    // Both branches take K's address, so a Set on K is seen by every later evaluation without
    // rebuilding the tree.
    const TComPtr<IValueProvider> Var = Opaque ? TComPtr<IValueProvider>(New<TOpaqueLocal>(K.Address(), bxInt32))
                                               : TComPtr<IValueProvider>(New<TLocalValueProvider>(K.Address(), bxInt32));
    const auto Literal = [&](uint32_t V) {
      return Opaque ? TComPtr<IValueProvider>(New<TOpaqueLiteral>(int64_t{V}))
                    : TComPtr<IValueProvider>(New<TUInt32ConstValueProvider>(V));
    };
    // Each operator is bound with bxVariant as its generic result; .Get() hands the raw pointer to
    // a new TComPtr.
    const auto Bin = [](TOperatorType O, TComPtr<IValueProvider> L, TComPtr<IValueProvider> R) {
      return TComPtr<IValueProvider>(
          CreateBinaryOperator(O, std::move(L), std::move(R), *GetBinaryOperatorTables(O), bxVariant).Get());
    };
    // The same Var provider object appears twice: inside the nested multiply and as the right
    // operand.
    return Bin(Op, Bin(opMod, Bin(opMultiply, Var, Literal(3)), Literal(7)), Var);
  };
  for (const TOperatorType Op : {opAdd, opMinus, opMultiply, opDiv, opMod, opSmallerThan, opEqual}) {
    // Both trees are built once per operator and reused across all contents, so they must follow
    // K's changes.
    const TComPtr<IValueProvider> Fast = Tree(Op, false), Slow = Tree(Op, true);
    for (const auto& [Name, Set] : Contents) {
      Set();
      // The boxed getter and five typed kinds are asked, and the outcomes, exceptions included,
      // must match as text.
      for (const uint16_t Kind : {uint16_t{0}, uint16_t{bxInt32}, uint16_t{bxInt64}, uint16_t{bxUInt32},
                                  uint16_t{bxExtended}, uint16_t{bxBoolean}})
        EXPECT_EQ(Outcome(Fast.Get(), Kind), Outcome(Slow.Get(), Kind))
            << "operator " << int(Op) << ", k " << Name << ", asked as " << Kind;
    }
  }
  // After the loop, K's last content is "no value", so even a freshly built tree answers "invalid
  // operand".
  EXPECT_EQ(Outcome(Tree(opAdd, false).Get(), bxInt32), "invalid operand") << "k has no value";
  K.Set<bxInt32>(10);
  // With k = 10: 10 * 3 = 30, 30 mod 7 = 2, and 2 + 10 = 12.
  EXPECT_EQ(Outcome(Tree(opAdd, false).Get(), bxInt32), "Int32:12") << "(30 mod 7) + 10";
}

// The operand of a nested node is read once per evaluation, whichever way it is read.
TEST(BinaryOperatorNodes, NestedNodesReadTheirOperandsOnce) {
  // Leaf counts its reads; (5 * 3) + 1 = 16, asked as Int64.
  const TComPtr<TFixedNode> Leaf = Node(Box<bxInt32>(5));
  const TComPtr<TOperator> Inner = BinaryOfNodes(opMultiply, Leaf, Node(Box<bxInt32>(3)));
  const TComPtr<TOperator> Outer = CreateBinaryOperator(opAdd, TComPtr<IValueProvider>(Inner),
                                                        TComPtr<IValueProvider>(Node(Box<bxInt32>(1))),
                                                        *GetBinaryOperatorTables(opAdd), bxVariant);
  EXPECT_EQ(AskWithDecimals(Outer.Get(), bxInt64), "Int64:16");
  // A single read shows that the outer node evaluated the inner one without reading its operands
  // twice.
  EXPECT_EQ(Leaf->Reads, 1);
  // Failing has static type Int32 but no value, so both nodes bind as specialised and the failure
  // appears only at run time.
  const TComPtr<TFixedNode> Failing = New<TFixedNode>(TBoxedValue(), sNoValue, bxInt32);
  const TComPtr<TOperator> FailingOuter = CreateBinaryOperator(
      opAdd, TComPtr<IValueProvider>(BinaryOfNodes(opMultiply, Failing, Node(Box<bxInt32>(3)))),
      TComPtr<IValueProvider>(Node(Box<bxInt32>(1))), *GetBinaryOperatorTables(opAdd), bxVariant);
  // The inner failure reaches the outer node and surfaces as "invalid operand".
  EXPECT_EQ(AskWithDecimals(FailingOuter.Get(), bxInt64), "invalid operand");
  EXPECT_EQ(Failing->Reads, 1) << "a failing nested node is not asked again through its getter";
}

// Forwards every getter to another node: an assignment over it cannot call the operator's routine.
class TForwardingNode : public TBaseValueProvider {
  VESK_CLASS(TForwardingNode, TBaseValueProvider)
  explicit TForwardingNode(TComPtr<IValueProvider> Inner) : FInner(std::move(Inner)) {}
  // Reports the inner node's static type, so the assignment kinds see the same type either way.
  TBaseType GetVType() override { return FInner->GetVType(); }
  TProviderResult GetValue(TBoxedValue& Value) override { return FInner->GetValue(Value); }
// Defines one forwarding override per getter type; VESK_FOR_EACH_GETTER_TYPE expands it for each
// type, and the macro is undefined right after.
#define VESK_FORWARD_GETTER(T) \
  TProviderResult GetValue(T& Value) override { return FInner->GetValue(Value); }
  VESK_FOR_EACH_GETTER_TYPE(VESK_FORWARD_GETTER)
#undef VESK_FORWARD_GETTER

 private:
  // Holds a reference to the wrapped node for the forwarder's lifetime.
  TComPtr<IValueProvider> FInner;
};

// Runs an inner node (which may leave an operator's note) and then answers a fixed failure, as a node
// does that reports its operand as invalid.
class TFailAfter : public TBaseValueProvider {
  VESK_CLASS(TFailAfter, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  TFailAfter(TComPtr<IValueProvider> Inner, TProviderResult Result) : FInner(std::move(Inner)), FResult(Result) {}
  TBaseType GetVType() override { return bxInt32; }
  // Only the boxed getter is overridden; the inner result is thrown away and cleared only when it
  // carries a value.
  TProviderResult GetValue(TBoxedValue&) override {
    TBoxedValue Ignored;
    if (HasValue(FInner->GetValue(Ignored))) ClearBoxedValue(Ignored);
    // The fixed code is returned whatever the inner node reported.
    return FResult;
  }

 private:
  TComPtr<IValueProvider> FInner;
  TProviderResult FResult;
};

TEST(OperatorNotes, AFailureWithAnotherCauseLeavesNoNoteToExplainALaterOne) {
  // An operator without a routine for text * number notes why; the statement over it fails for another
  // reason, and a later, unrelated invalid operation must not be explained by that note.
  using A = TVariableAssignmentProcessItemObject;
  // Drops any note left by an earlier test, so only the notes made here count.
  DiscardOperatorPairFailure();
  TVariable Total;
  Total.Set<bxInt32>(0);
  // A generic multiply of the text "x" by Int32 3 has no routine; evaluating it records the note
  // that Own's message shows.
  const TComPtr<IValueProvider> NoRoutine(CreateBinaryOperator(opMultiply, Node(Box<bxUnicodeString>(u"x"_us), true),
                                                               Node(Box<bxInt32>(3), true),
                                                               *GetBinaryOperatorTables(opMultiply), bxVariant)
                                              .Get());
  // First's source runs NoRoutine, which leaves the note, and then reports eInvalidOperand itself.
  const TComPtr<IProcessItem> First =
      New<A::TInt32Assignment>(Total.Address(), New<TFailAfter>(NoRoutine, eInvalidOperand), TProviderResults{sOk});
  // Later's node holds 0 but reports eInvalidOperation; its message must not pick up the earlier
  // note.
  const TComPtr<IProcessItem> Later = New<A::TInt32Assignment>(
      Total.Address(), Node(Box<bxInt32>(0), false, eInvalidOperation), TProviderResults{sOk});
  // Runs an item and returns the message of the Exception it raises, or a marker when nothing is
  // raised.
  const auto MessageOf = [](IProcessItem* Item) -> std::string {
    try {
      Item->Execute();
    } catch (const Exception& E) {
      return ToUTF8(E.Message());
    }
    return "(nothing raised)";
  };
  const std::string Prefix = "Could not retrieve a valid value: ";
  // After First, the message shows only the generic text of First's own code.
  EXPECT_EQ(MessageOf(First.Get()), Prefix + ToUTF8(ProviderResultToStr(eInvalidOperand)));
  EXPECT_EQ(MessageOf(Later.Get()), Prefix + ToUTF8(ProviderResultToStr(eInvalidOperation)));
  // The note itself still explains the failure it belongs to.
  const TComPtr<IProcessItem> Own = New<A::TInt32Assignment>(Total.Address(), NoRoutine, TProviderResults{sOk});
  // Own reads NoRoutine directly, so the note explains its failure with the operator and both
  // operand types.
  EXPECT_EQ(MessageOf(Own.Get()), Prefix + "operator * is not defined for UnicodeString and Int32");
}

TEST(BinaryOperatorNodes, AssignmentsOfOperatorResultsAnswerAsThroughTheGetter) {
  // Total := <tree over Total and k>: an assignment whose source is a specialised node calls the node's
  // routine with its operands read in place; the same statement over opaque operands behind a
  // forwarding node asks every getter. Value, code and error agree for every content of k and of Total,
  // every kind of assignment, and with overflow accepted or refused.
  using A = TVariableAssignmentProcessItemObject;
  TVariable K, Total;
  // The same contents for K as in the tree test, plus Int32 min, whose products overflow in Int32.
  const std::vector<std::pair<const char*, std::function<void()>>> KContents = {
      {"Int32", [&] { K.Set<bxInt32>(-12); }},
      {"zero", [&] { K.Set<bxInt32>(0); }},
      {"Int32 max", [&] { K.Set<bxInt32>(std::numeric_limits<int32_t>::max()); }},
      {"Int32 min", [&] { K.Set<bxInt32>(cInt32Min); }},
      {"Int64", [&] { K.Set<bxInt64>(int64_t{1} << 40); }},
      {"UInt64 beyond Int64", [&] { K.Set<bxUInt64>(cUInt64Max); }},
      {"Extended", [&] { K.Set<bxExtended>(2.5); }},
      {"text", [&] { K.Set<bxUnicodeString>(UnicodeString(u"5")); }},
      {"lossy", [&] { K.Set<bxInt32>(3, sStringConversionDataLoss); }},
      {"no value", [&] { ClearResultCache(K.Cache); }},
  };
  // Total is read by shapes 0 and 3 and written by every assignment, so it gets its own contents,
  // among them Int64 max and a text.
  const std::vector<std::pair<const char*, std::function<void()>>> TotalContents = {
      {"Int32", [&] { Total.Set<bxInt32>(40); }},
      {"Int64", [&] { Total.Set<bxInt64>(CodeEval::Testing::cInt64Max); }},
      {"Extended", [&] { Total.Set<bxExtended>(0.5); }},
      {"text", [&] { Total.Set<bxUnicodeString>(UnicodeString(u"x")); }},
      {"no value", [&] { ClearResultCache(Total.Cache); }},
  };
  // Shape 0 is Total + ((k * 3) mod 7), shape 1 divides 100 by k, shape 2 is k * k and shape 3 is
  // k < Total. Opaque uses the opaque providers and hides the tree behind a TForwardingNode.
  const auto Source = [&](int Shape, bool Opaque) {
    const auto Var = [&](TVariable& V) {
      return Opaque ? TComPtr<IValueProvider>(New<TOpaqueLocal>(V.Address(), bxInt32))
                    : TComPtr<IValueProvider>(New<TLocalValueProvider>(V.Address(), bxInt32));
    };
    const auto Literal = [&](uint32_t V) {
      return Opaque ? TComPtr<IValueProvider>(New<TOpaqueLiteral>(int64_t{V}))
                    : TComPtr<IValueProvider>(New<TUInt32ConstValueProvider>(V));
    };
    const auto Bin = [](TOperatorType O, TComPtr<IValueProvider> L, TComPtr<IValueProvider> R) {
      return TComPtr<IValueProvider>(
          CreateBinaryOperator(O, std::move(L), std::move(R), *GetBinaryOperatorTables(O), bxVariant).Get());
    };
    TComPtr<IValueProvider> Tree;
    switch (Shape) {
      case 0: Tree = Bin(opAdd, Var(Total), Bin(opMod, Bin(opMultiply, Var(K), Literal(3)), Literal(7))); break;
      case 1: Tree = Bin(opDiv, Literal(100), Var(K)); break;
      case 2: Tree = Bin(opMultiply, Var(K), Var(K)); break;
      default: Tree = Bin(opSmallerThan, Var(K), Var(Total)); break;
    }
    // The wrapper hides the operator node, so the assignment has to fall back on the getters.
    return Opaque ? TComPtr<IValueProvider>(New<TForwardingNode>(std::move(Tree))) : Tree;
  };
  // Runs the assignment and describes what it left: the error, Total's code and value.
  const auto Run = [&](IProcessItem* Item) {
    // A note left by an earlier failure that nobody reported would name the wrong operator.
    DiscardOperatorPairFailure();
    // The exception text comes first if there is one, then Total's status, then Total's value when
    // the status carries one.
    std::string S;
    try {
      Item->Execute();
    } catch (const Exception& E) {
      S = "raises " + std::string(E.what()) + "; ";
    }
    // Total.Cache holds the status and value the assignment left, so it also shows what a failing
    // assignment wrote.
    S += ToUTF8(ProviderResultToStr(Total.Cache.RecValueStatus));
    if (HasValue(Total.Cache.RecValueStatus)) S += " " + DescribeWithDecimals(Total.Cache.RecValue);
    return S;
  };
  // A generic lambda with a template parameter; it is called through operator()<...> below because
  // the type cannot be deduced from the argument.
  const auto Compare = [&]<class TAssignment>(const char* Kind) {
    // Runs once with only sOk accepted and once with overflow and invalid operand accepted too,
    // since acceptance can change what the assignment stores or raises.
    for (const TProviderResults Accepted : {TProviderResults{sOk}, TProviderResults{sOk, eprOverFlow, eInvalidOperand}})
      for (int Shape = 0; Shape < 4; ++Shape) {
        // Folded's source is the bare specialised tree; Unfolded's is the forwarding wrapper over
        // opaque operands.
        const TComPtr<IProcessItem> Folded = New<TAssignment>(Total.Address(), Source(Shape, false), Accepted);
        const TComPtr<IProcessItem> Unfolded = New<TAssignment>(Total.Address(), Source(Shape, true), Accepted);
        for (const auto& [KName, SetK] : KContents)
          for (const auto& [TotalName, SetTotal] : TotalContents) {
            // K and Total are set before each run because the run itself writes Total; resetting
            // both gives the folded run the same starting state.
            SetK();
            SetTotal();
            const std::string Slow = Run(Unfolded.Get());
            SetK();
            SetTotal();
            EXPECT_EQ(Run(Folded.Get()), Slow) << Kind << " assignment, shape " << Shape << ", k " << KName
                                               << ", Total " << TotalName << ", overflow accepted "
                                               << Accepted.Contains(eprOverFlow);
          }
      }
  };
  // Each assignment kind is checked over the same 2 × 4 × 10 × 5 = 400 combinations.
  Compare.operator()<A::TInt32Assignment>("Int32");
  Compare.operator()<A::TInt64Assignment>("Int64");
  Compare.operator()<A::TUInt32Assignment>("UInt32");
  Compare.operator()<A::TCurrencyAssignment>("Currency");
  Compare.operator()<A::TExtendedAssignment>("Extended");
  Compare.operator()<A::TBooleanAssignment>("Boolean");
  Compare.operator()<A::TVarTypeAssignment>("Variant");

  // The statement of the loop is folded, and gives the sum.
  const TComPtr<IValueProvider> Loop = Source(0, false);
  // L and R receive the operands the bound routine reads in place.
  const TOperand *L = nullptr, *R = nullptr;
  // A specialised tree exposes its Int32 routine; the forwarding node exposes none.
  EXPECT_NE(BoundOperatorRoutine<int32_t>(Loop.Get(), L, R), nullptr);
  EXPECT_EQ(BoundOperatorRoutine<int32_t>(Source(0, true).Get(), L, R), nullptr) << "a forwarding node is not";
  const TComPtr<IProcessItem> Statement = New<A::TInt32Assignment>(Total.Address(), Loop, TProviderResults{sOk});
  // Total starts at 0 and each run adds (k * 3) mod 7. Over k = 1..100 the residues repeat 3, 6,
  // 2, 5, 1, 4, 0, which sum to 21 per seven values, so the total is 14 × 21 + 3 + 6 = 303.
  Total.Set<bxInt32>(0);
  int32_t Expected = 0;
  for (int32_t k = 1; k <= 100; ++k) {
    K.Set<bxInt32>(k);
    Statement->Execute();
    // The same formula in plain int32, which cannot overflow here since every term is below 7.
    Expected += (k * 3) % 7;
  }
  EXPECT_EQ(Total.Cache.RecValueStatus, sOk);
  EXPECT_EQ(DescribeWithDecimals(Total.Cache.RecValue), "Int32:" + std::to_string(Expected));
}

// A family declared here with the frame's templates: Int32 x Int32 offers Quantity only (the fallbacks
// serve Extended and DecimalQuantity), its chain tries UInt32 then Int32. The UInt32 step overflows by
// an exception (caught by the frame), the Int32 step reports mismatching units for a sum of 13; other
// exceptions pass.
struct TProbePolicy {
  static constexpr bool CatchesOverflow = true;
  // Both working types are Int64 whatever the pair and output, so Compute always receives int64_t
  // operands, even for the Int64 × Int32 pair.
  static constexpr TBaseType WorkingLeft(TBaseType, TBaseType, TBaseType) { return bxInt64; }
  static constexpr TBaseType WorkingRight(TBaseType, TBaseType, TBaseType) { return bxInt64; }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const int64_t& L, const int64_t& R, TNative<O>& Out) {
    // Checked before the output kind, so a sum of 99 throws EInvalidCast on every output.
    if (L + R == 99) throw EInvalidCast(u"passes");
    if constexpr (O == bxUInt32) {
      throw EIntOverflow(u"Integer overflow");
    } else if constexpr (O == bxInt32) {
      // This is the only step that fails by code; with 6 + 7 = 13 the chain ends here.
      if (L + R == 13) return eUnitMismatch;
      Out = static_cast<int32_t>(L + R);
    } else {
      // Every other output gets a Quantity of the sum, with uncertainty 0.5 and no unit.
      Out = TQuantity(static_cast<double>(L + R), 0.5);
    }
    return sOk;
  }
};
using TProbeTables = TBinaryOperatorTableSet<
    TProbePolicy, TBinarySpec<TPairs<TPair<bxInt32, bxInt32>, TPair<bxInt64, bxInt32>>, bxQuantity, TKinds<bxQuantity>,
                              TKinds<bxUInt32, bxInt32>>>;

TEST(OperatorFrame, ChainsHandlersAndFallbacks) {
  // Both declared pairs map to row 0, while the swapped pair Int32 × Int64 has no row.
  EXPECT_EQ(FindSpecialization(TProbeTables::Tables, bxInt64, bxInt32), 0) << "pairs share a specialisation";
  EXPECT_EQ(FindSpecialization(TProbeTables::Tables, bxInt32, bxInt64), -1);
  // Builds an add over two Int32 nodes with the probe tables, either generic or specialised.
  const auto Probe = [](int32_t L, int32_t R, bool Generic) {
    return CreateBinaryOperator(opAdd, TComPtr<IValueProvider>(Node(Box<bxInt32>(L), Generic)),
                                TComPtr<IValueProvider>(Node(Box<bxInt32>(R), Generic)), TProbeTables::Tables,
                                bxVariant);
  };
  // Boxed ask: the UInt32 step throws an overflow, so the frame retries with Int32 and gets 3 + 4
  // = 7.
  EXPECT_EQ(AskWithDecimals(Probe(3, 4, true).Get(), 0), "Int32:7")
      << "the overflowing first step is retried in the next type";
  // With 6 + 7 = 13, UInt32 overflows and Int32 returns eUnitMismatch.
  EXPECT_EQ(AskWithDecimals(Probe(6, 7, true).Get(), 0), "mismatching units")
      << "no step succeeds: the last step's code";
  for (bool Generic : {false, true}) {
    EXPECT_EQ(AskWithDecimals(Probe(3, 4, Generic).Get(), bxQuantity), "Quantity:7+-0.5 ");
    EXPECT_EQ(AskWithDecimals(Probe(3, 4, Generic).Get(), bxDecimalQuantity), "DecimalQuantity:7+-0.5 ");
    // Int64 is neither offered nor a fallback, so both bindings report "invalid operation".
    EXPECT_EQ(AskWithDecimals(Probe(3, 4, Generic).Get(), bxInt64), "invalid operation");
    // 90 + 9 = 99, which raises EInvalidCast through the getter.
    EXPECT_THROW(AskWithDecimals(Probe(90, 9, Generic).Get(), bxQuantity), EInvalidCast);
  }
  // The specialised node derives Extended from the Quantity 7 ± 0.5, giving 7.
  EXPECT_EQ(AskWithDecimals(Probe(3, 4, false).Get(), bxExtended), "Extended:7") << "the quantity's value";
  EXPECT_EQ(AskWithDecimals(Probe(3, 4, true).Get(), bxExtended), "invalid operation")
      << "the generic node has no such fallback";
}

// Element services that record the value type they are asked for and answer with a fixed node.
class TRecordingES : public TBaseCodeElementServices {
  VESK_CLASS(TRecordingES, TBaseCodeElementServices)
  explicit TRecordingES(TComPtr<IValueProvider> Node) : FNode(std::move(Node)) {}
  // Records the requested type and returns the fixed node whatever the flag.
  TComPtr<IValueProvider> GetValueProvider(bool, TBaseType VType) override {
    Asked = VType;
    return FNode;
  }
  // Records the object provider that the is operator passes in.
  TComPtr<IValueProvider> GetObjectIsClassValueProvider(bool, const TComPtr<IValueProvider>& ObjectVP) override {
    Tested = ObjectVP.Get();
    return FNode;
  }
  TBaseType Asked = TBaseType{};
  IValueProvider* Tested = nullptr;

 private:
  TComPtr<IValueProvider> FNode;
};

TEST(OperatorElementServices, HintsAndBindings) {
  const auto& U = UnitOperatorUnits();
  // One operand of static type Variant makes the operator generic, whatever the other one is.
  const TComPtr<TRecordingES> Number = New<TRecordingES>(TComPtr<IValueProvider>(Node(Box<bxInt32>(2))));
  const TComPtr<TRecordingES> Unit = New<TRecordingES>(TComPtr<IValueProvider>(Node(UnitBox(U.A), true)));
  const TComPtr<TBinaryOperatorES> Cast = New<TBinaryOperatorES>(opUnitCast);
  Cast->SetLeftES(Number);
  Cast->SetRightES(Unit);
  const TComPtr<IValueProvider> P = Cast->GetValueProvider(false, bxDecimalQuantity);
  // The left operand is asked with the cast's requested type, and the right one with bxUnitString.
  EXPECT_EQ(Number->Asked, bxDecimalQuantity);
  EXPECT_EQ(Unit->Asked, bxUnitString);
  EXPECT_EQ(P->GetVType(), bxDecimalQuantity) << "a generic node reports the requested type";
  // Int32 2 cast to qa as a decimal quantity gives 2 ± 0 qa.
  EXPECT_EQ(AskWithDecimals(P.Get(), bxDecimalQuantity), "DecimalQuantity:2+-0 qa");

  // is: the left operand is asked for an object, the type operand makes the test.
  const TComPtr<TRecordingES> Object = New<TRecordingES>(TComPtr<IValueProvider>(Node(Box<bxInt32>(1))));
  const TComPtr<TRecordingES> Type = New<TRecordingES>(TComPtr<IValueProvider>(Node(Box<bxBoolean>(true))));
  // OperatorServicesClasses maps each operator to its services kind and factory; opIs is built
  // through it.
  const TComPtr<TOperatorES> Is = OperatorServicesClasses[opIs].Create(opIs);
  // The factory returns the base TOperatorES, so the left-operand setter is reached through the
  // binary subclass.
  static_cast<TBinaryOperatorES*>(Is.Get())->SetLeftES(Object);
  Is->SetRightES(Type);
  Is->GetValueProvider(false, bxInt64);
  // The is operator asks its left operand for an object.
  EXPECT_EQ(Object->Asked, bxObject);
  EXPECT_NE(Type->Tested, nullptr);
  // Release drops the operand services, so RightES is empty afterwards.
  Is->Release();
  EXPECT_FALSE(Is->RightES());

  // opIn is given services but has no tables, so binding it raises.
  const TComPtr<TBinaryOperatorES> In = New<TBinaryOperatorES>(opIn);  // an operator without tables
  In->SetLeftES(Number);
  In->SetRightES(Number);
  try {
    In->GetValueProvider(false, bxVariant);
    ADD_FAILURE() << "an operator without tables was bound";
  } catch (const ECodeEvaluator& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Unimplemented operator");
  }
  // opIn has no factory, and not is registered as unary.
  EXPECT_EQ(OperatorServicesClasses[opIn].Create, nullptr);
  EXPECT_EQ(OperatorServicesClasses[opNot].Kind, okUnary);
}

TEST(OperatorFolding, AFailingConstantEvaluationIsKept) {
  // A fixed node is not constant, so asking with optimisation returns the operator itself.
  const TComPtr<TOperator> N = Unary(opUnaryMinus, Node(Box<bxInt32>(cInt32Min)));
  // Operands here are not constant: no folding.
  EXPECT_EQ(static_cast<IValueProvider*>(N.Get()), N->GetValueProvider(true, bxInt32).Get());
  // A constant Int32 min provider, whose negation overflows in Int32.
  const TComPtr<IValueProvider> Const = CreateConstantValueProvider(Box<bxInt32>(cInt32Min))->GetValueProvider(false, bxInt32);
  const TComPtr<TOperator> Folding = CreateUnaryOperator(opUnaryMinus, Const, GetUnaryMinusOperatorTables());
  // Folding evaluates the operator once at bind time and returns a new constant provider.
  const TComPtr<IValueProvider> Folded = Folding->GetValueProvider(true, bxInt32);
  EXPECT_NE(Folded.Get(), static_cast<IValueProvider*>(Folding.Get()));
  EXPECT_TRUE(Folded->IsConstant());
  // The overflow found while folding is kept as the constant's result instead of being raised at
  // bind time.
  EXPECT_EQ(AskWithDecimals(Folded.Get(), bxInt32), "calculation overflowed");
}

// ---- the evaluator over parsed text ---------------------------------------------------------------------------

class TEvaluatorTest : public ::testing::Test {
 protected:
  // The parser gets empty options and the evaluator no identifier provider, so names stay unbound.
  TCodeParser Parser{{}};
  TCodeEvaluator Evaluator{nullptr};
  // The current parse; the fixture owns it and frees it before each new parse and in the
  // destructor.
  PParsedExpression Parsed = nullptr;
  ~TEvaluatorTest() override { Parser.FreeParsedExpression(Parsed); }

  TComPtr<ICodeElementServices> Bind(const char16_t* Text) {
    Parser.FreeParsedExpression(Parsed);
    // Parses Text as an expression, expects success, and binds its element for value retrieval.
    Parsed = Parser.ParseCode(UnicodeString(Text), grExpression, {}, nullptr);
    EXPECT_EQ(Parsed->RecParseResult, prSuccess) << ToUTF8(UnicodeString(Text));
    TComPtr<ICodeElementServices> S;
    // A parse without an element leaves S empty, and Value then reports "unbound".
    if (Parsed->RecCodeElement) {
      EXPECT_TRUE(Evaluator.GetCodeElementServices(Parsed->RecCodeElement, esGetValue, S));
    }
    return S;
  }
  // Optimize and VType go to GetValueProvider, and the result is asked through the boxed getter.
  std::string Value(const char16_t* Text, bool Optimize = true, TBaseType VType = bxVariant) {
    const TComPtr<ICodeElementServices> S = Bind(Text);
    return S ? AskWithDecimals(S->GetValueProvider(Optimize, VType).Get(), 0) : "unbound";
  }
  // Returns the message of the first E raised while parsing, binding or getting a provider, or a
  // marker when nothing is raised.
  template <class E = ECodeEvaluator>
  std::string Raised(const char16_t* Text) {
    try {
      const TComPtr<ICodeElementServices> S = Bind(Text);
      if (S) S->GetValueProvider(false, bxVariant);
    } catch (const E& X) {
      return ToUTF8(X.Message());
    }
    return "(nothing raised)";
  }
};

// The operator tree, printed: (op left right) / (op operand) / "v" for a value.
std::string Shape(ICodeElementServices* S) {
  // Anything that is not an operator's services prints as "v"; binary operators show left then
  // right, and unary ones show their single operand, which sits in RightES.
  auto* Op = dynamic_cast<TOperatorES*>(S);
  if (!Op) return "v";
  if (auto* B = dynamic_cast<TBinaryOperatorES*>(Op))
    return "(" + std::to_string(Op->OperatorType()) + " " + Shape(B->LeftES().Get()) + " " + Shape(Op->RightES().Get()) + ")";
  return "(" + std::to_string(Op->OperatorType()) + " " + Shape(Op->RightES().Get()) + ")";
}

// Each expected shape nests the operator codes as Shape prints them.
TEST_F(TEvaluatorTest, ChainShapes) {
  struct {
    const char16_t* Text;
    std::string Shape;
  } Cases[] = {
      {u"1 - 2 - 3", "(1 (1 v v) v)"},    // left associative
      {u"- 1 + 2", "(0 (5 v) v)"},        // a prefix takes the operand after it
      {u"1 + - 2", "(0 v (5 v))"},
      {u"not not 1", "(19 (19 v))"},
      {u"1 * 2 + 3", "(0 (3 v v) v)"},    // precedence from the nesting
  };
  for (const auto& C : Cases) {
    const TComPtr<ICodeElementServices> S = Bind(C.Text);
    ASSERT_TRUE(S);
    EXPECT_EQ(Shape(S.Get()), C.Shape) << ToUTF8(UnicodeString(C.Text));
  }
}

TEST_F(TEvaluatorTest, ValuesOfUnaryExpressions) {
  EXPECT_EQ(Value(u"-5"), "Int32:-5");
  // The inner minus gives Int32 -5 and the outer one negates it; the positive 5 comes back as
  // UInt32, the same narrowing the table case for Int32 min shows.
  EXPECT_EQ(Value(u"- -5"), "UInt32:5");
  // not 0 gives 2^32 − 1 = 4294967295, as UInt32.
  EXPECT_EQ(Value(u"not 0"), "UInt32:4294967295");
  EXPECT_EQ(Value(u"not -1", false), "Int32:0");
  EXPECT_EQ(Value(u"+(-7)"), "Int32:-7");
  EXPECT_EQ(Value(u"-2.5"), "Extended:-2.5");
  // Folded into a constant of the requested type.
  const TComPtr<ICodeElementServices> S = Bind(u"-5");
  const TComPtr<IValueProvider> Folded = S->GetValueProvider(true, bxInt64);
  EXPECT_TRUE(Folded->IsConstant());
  EXPECT_EQ(Folded->GetVType(), bxInt64);
}

// Parsed arithmetic, folded and unfolded: the operator families bind through the evaluator.
TEST_F(TEvaluatorTest, ValuesOfArithmeticExpressions) {
  // Each expression must give the same text folded and unfolded.
  for (bool Optimize : {false, true}) {
    EXPECT_EQ(Value(u"1 - 2", Optimize), "Int32:-1");
    // 7 / 2 = 3.5 as Extended, and adding 1 gives 4.5.
    EXPECT_EQ(Value(u"(7 / 2) + 1", Optimize), "Extended:4.5");
    // (5 * 3) mod 7 = 15 mod 7 = 1, so the result is 100 + 1 = 101.
    EXPECT_EQ(Value(u"100 + (5 * 3) mod 7", Optimize), "UInt32:101");
    // -7 div 2 is -3.5 truncated toward zero, which gives -3.
    EXPECT_EQ(Value(u"-7 div 2", Optimize), "Int32:-3");
    // 1 shl 40 = 2^40 = 1099511627776, too large for 32 bits, so the result is Int64.
    EXPECT_EQ(Value(u"1 shl 40", Optimize), "Int64:1099511627776");
    // In binary, 110 xor 011 = 101, so 6 xor 3 = 5.
    EXPECT_EQ(Value(u"6 xor 3", Optimize), "UInt32:5");
  }
  // Unfolded, so the division by zero surfaces as EDivByZero when the value is asked.
  EXPECT_THROW(Value(u"1 div 0", false), EDivByZero);
}

TEST_F(TEvaluatorTest, Messages) {
  // Every operator the expression grammar reads has its tables now; "in" is not one of them.
  EXPECT_EQ(Raised(u"1 in 2"), "Binary operator expected");
  // Without identifier provider a name stays a plain identifier, which no chain accepts.
  EXPECT_EQ(Raised(u"1 + abc"), "SubExpression or unary operator expected");
}

// Hand-made elements for the lists the parser never builds.
struct TElements {
  // Elements, links and constant records are owned through unique_ptr, so the raw pointers handed
  // out stay valid while the vectors grow.
  std::vector<std::unique_ptr<TCodeElement>> Elements;
  std::vector<std::unique_ptr<TConsolidatedRecordLinkRecord>> Links;
  std::vector<std::unique_ptr<TConsolidatedBoxedValueConstRecord>> Consts;
  // Builds an element of Type whose children are linked in the given order.
  PCodeElement Make(TElementType Type, std::initializer_list<PCodeElement> Children = {}) {
    auto E = std::make_unique<TCodeElement>();
    // Zeroes the whole element first, so every pointer and field left unset starts as null or
    // zero.
    std::memset(static_cast<void*>(E.get()), 0, sizeof(TCodeElement));
    E->RecType = Type;
    // Tail always points at the link field to fill next: first the element's RecChildLinks, then
    // each new link's RecNext. This keeps the list in argument order and ends it with null.
    PConsolidatedRecordLinkRecord* Tail = &E->RecChildLinks;
    for (PCodeElement C : Children) {
      Links.push_back(std::make_unique<TConsolidatedRecordLinkRecord>(TConsolidatedRecordLinkRecord{nullptr, C}));
      *Tail = Links.back().get();
      Tail = &Links.back()->RecNext;
    }
    Elements.push_back(std::move(E));
    return Elements.back().get();
  }
  // A boxed-value constant element holding Int32 V in its own record.
  PCodeElement Const(int32_t V) {
    PCodeElement E = Make(etBoxedValueConst);
    Consts.push_back(std::make_unique<TConsolidatedBoxedValueConstRecord>());
    StoreInBox<bxInt32>(Consts.back()->RecVarData, V);
    E->RecBoxedValueConst = Consts.back().get();
    return E;
  }
  std::vector<std::unique_ptr<TConsolidatedIdentifierRecord>> Names;
  std::vector<std::unique_ptr<TConsolidatedTypedIdentifierElementRecord>> TypedRecords;
  // An identifier element naming Text.
  PCodeElement Name(const char16_t* Text) {
    PCodeElement E = Make(etIdentifier);
    Names.push_back(std::make_unique<TConsolidatedIdentifierRecord>(TConsolidatedIdentifierRecord{UnicodeString(Text)}));
    E->RecIdentifier = Names.back().get();
    return E;
  }
  // A typed-identifier element with an empty record.
  PCodeElement Typed() {
    PCodeElement E = Make(etTypedIdentifier);
    TypedRecords.push_back(std::make_unique<TConsolidatedTypedIdentifierElementRecord>());
    E->RecTypedIdentifierElement = TypedRecords.back().get();
    return E;
  }
  // An operator element for O, with no children.
  PCodeElement Op(TOperatorType O) {
    PCodeElement E = Make(etOperator);
    E->RecOperator = O;
    return E;
  }
};

TEST(CodeEvaluator, MalformedElementsRaise) {
  TCodeEvaluator Evaluator(nullptr);
  TElements X;
  // Each case pairs a hand-built malformed element with the ECodeEvaluator message it must raise,
  // compared text for text.
  struct {
    PCodeElement Element;
    const char* Message;
  } Cases[] = {
      {X.Make(etExpression, {X.Const(1), X.Const(2)}), "Binary operator expected"},
      {X.Make(etExpression, {X.Const(1), X.Op(opMinus)}), "Expression expected"},
      {X.Make(etExpression, {X.Op(opMinus)}), "SubExpression or unary operator expected"},
      {X.Make(etExpression, {X.Const(1), X.Op(opIn), X.Const(2)}), "Binary operator expected"},
      {X.Make(etExpression, {}), "Expression expected"},
      {X.Make(etCallStatement, {}), "Empty CallStatement"},
      {X.Make(etCallStatement, {X.Const(1), X.Const(2)}), "Unsupported CallStatement"},
      {X.Make(etDesignator, {}), "Expecting identifier"},
      {X.Make(etDesignator, {X.Const(1)}), "Designator to complex: expecting identifier"},
      {X.Make(etArray, {X.Op(opNot)}), "Subexpression expected"},
      {X.Make(etDesignator, {X.Name(u"abc")}), "Unknown identifier: abc"},
      {X.Make(etDesignator, {X.Typed(), X.Const(1), X.Const(2)}), "Designator to complex"},
  };
  for (const auto& C : Cases) {
    TComPtr<ICodeElementServices> S;
    try {
      // Binding must raise; returning normally either way counts as a failure.
      Evaluator.GetCodeElementServices(C.Element, esGetValue, S);
      ADD_FAILURE() << "nothing raised for " << C.Message;
    } catch (const ECodeEvaluator& E) {
      EXPECT_EQ(ToUTF8(E.Message()), C.Message);
    }
  }
  TComPtr<ICodeElementServices> S;
  // White space yields false and no services, without raising.
  EXPECT_FALSE(Evaluator.GetCodeElementServices(X.Make(etWhiteSpace), esGetValue, S)) << "not an error";
  // Executing an assignment needs an identifier provider, so binding returns false without
  // raising.
  EXPECT_FALSE(Evaluator.GetCodeElementServices(X.Make(etAssignmentStatement), esExecute, S))
      << "no assignment without identifier provider";
}

TEST(CodeEvaluator, CallStatementBindsItsChildForExecutionAndProxiesForwardToTheirStub) {
  TCodeEvaluator Evaluator(nullptr);
  TElements X;
  // A typed identifier whose parameter list holds the constant 4; T lives on the stack, and its
  // address is stored in Id.
  PCodeElement Id = X.Make(etTypedIdentifier);
  TConsolidatedTypedIdentifierElementRecord T{};
  T.RecParameters = X.Make(etExpressionList, {X.Const(4)});
  Id->RecTypedIdentifierElement = &T;
  TComPtr<ICodeElementServices> S;
  // Binding the call statement for execution makes the evaluator record one services proxy, which
  // holds one parameter service.
  ASSERT_TRUE(Evaluator.GetCodeElementServices(X.Make(etCallStatement, {Id}), esExecute, S));
  ASSERT_EQ(Evaluator.CodeElementServicesProxys().size(), 1u);
  const TComPtr<TCodeElementServicesProxy>& P = Evaluator.CodeElementServicesProxys()[0];
  EXPECT_EQ(P->ParameterServices.size(), 1u);
  try {
    // Until a stub is set, the proxy raises on a value request.
    S->GetValueProvider(false, bxVariant);
    ADD_FAILURE();
  } catch (const ECodeEvaluator& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "TCodeElementServicesProxy: stub was not set");
  }
  // Once the parameter's own services are set as the stub, the proxy answers 4.
  P->SetStub(P->ParameterServices[0]);
  EXPECT_EQ(AskWithDecimals(S->GetValueProvider(false, bxVariant).Get(), 0), "Int32:4");
  // Clear drops the recorded proxies.
  Evaluator.Clear();
  EXPECT_TRUE(Evaluator.CodeElementServicesProxys().empty());
}

// ---- the parse-failure report ----------------------------------------------------------------------------

std::string Report(TCodeParser& Parser, const char16_t* Text) {
  // Parsed with poRegisterBestMatchingPath; the reporter then turns the parse into text, and the
  // parse is freed before returning.
  const PParsedExpression P =
      Parser.ParseCode(UnicodeString(Text), grExpression, {poRegisterBestMatchingPath}, nullptr);
  TMuliLineCodeReporter Reporter;
  const std::string R = ToUTF8(Reporter.ReportParsedExpression(Parser, P));
  Parser.FreeParsedExpression(P);
  return R;
}

TEST(ExpressionReporter, ReportTexts) {
  TCodeParser Parser({});
  // Fully valid text reports only the valid part, and lines end in CR LF.
  EXPECT_EQ(Report(Parser, u"1 + 2"), "This part seems valid:\r\n1 + 2");
  // After "(2" the report lists every token that may follow, each on its own indented line ending
  // in CR LF.
  EXPECT_EQ(Report(Parser, u"(2"),
            "This part seems valid:\r\n(2\r\n\r\nAfter that, the following is expected:\r\n"
            "  digit: 0..9\r\n  fracional number part: .\r\n  exponent indicator: e\r\n  white space\r\n"
            "  compound expression terminator: )\r\n  operator: *, /, ~, div, mod, and, shl, shr, is\r\n"
            "  operator: +, -, or, xor\r\n  operator: <, <=, =, =>, >, <>\r\n  start of unit string: \u2320\r\n"
            "  significant digit modifier: _\r\n  uncertainty indicator: \u00B1\r\n");
  const std::string AfterPlus = Report(Parser, u"1 +");
  // rfind from position 0 tests that the report starts with this prefix.
  EXPECT_EQ(AfterPlus.rfind("This part seems valid:\r\n1 +\r\n\r\nAfter that, the following is expected:\r\n", 0), 0u);
  // After "1 +" only the presence of these lines is checked, not their order or their count.
  for (const char* Line : {"  digit: 0..9\r\n", "  identifier: A..Z, _\r\n", "  hexadecimal digit indicator: $\r\n",
                           "  unary operator: +, -, not\r\n", "  compound expression: (\r\n"})
    EXPECT_NE(AfterPlus.find(Line), std::string::npos) << Line;
  // Nothing accepted at all: no valid text, an empty list.
  EXPECT_EQ(Report(Parser, u""), "This part seems valid:\r\n\r\n\r\nAfter that, the following is expected:\r\n");
}

}  // namespace
}  // namespace Vesk
