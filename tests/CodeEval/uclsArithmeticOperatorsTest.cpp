// The arithmetic and bitwise operators: the pair matrices with their static result types, and their
// results, promotions and faults through bound nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "CodeEval/uclsOperatorFunctionsArithmetic.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "OperatorTestSupport.h"

namespace Vesk {
namespace {

using CodeEval::Testing::Box;
using CodeEval::Testing::cInt32Min;
using CodeEval::Testing::cInt64Max;
using CodeEval::Testing::cInt64Min;
using CodeEval::Testing::cUInt64Max;
using CodeEval::Testing::Node;
using CodeEval::Testing::Num;
using CodeEval::Testing::TFixedNode;
using CodeEval::Testing::TTestUnits;

// Cur boxes a Currency from its scaled integer. The cases show a scale of 10000: Cur(15000) plus
// UInt32 2 reads back as Currency:35000, and as Extended:3.5 when Extended is asked.
TBoxedValue Cur(int64_t Scaled) { return Box<bxCurrency>(Currency::FromScaled(Scaled)); }
TBoxedValue Dec(int64_t V) { return Box<bxDecimal>(TDecimal::Create(V)); }

// Describe renders a box as its kind name and value, the text the case tables compare against. Any
// kind without its own lambda falls to the generic one and reads "other".
std::string Describe(const TBoxedValue& B) {
  return VisitBoxedValue(
      B, [](bool V) { return std::string("Boolean:") + (V ? "True" : "False"); },
      [](uint32_t V) { return "UInt32:" + std::to_string(V); },
      [](uint64_t V) { return "UInt64:" + std::to_string(V); },
      [](int32_t V) { return "Int32:" + std::to_string(V); },
      [](int64_t V) { return "Int64:" + std::to_string(V); },
      [](Currency V) { return "Currency:" + std::to_string(V.Value); },
      [](double V) { return "Extended:" + Num(V); },
      [](const TQuantity& V) {
        // The value, "+-", the uncertainty, a space and the unit text. A quantity without a unit
        // therefore ends in a bare space, as in "Quantity:3+-0 ".
        return "Quantity:" + Num(V.RecValue) + "+-" + Num(V.RecUncertainty) + " " +
               ToUTF8(UnitRegister().UnitStringToStr(V.RecUnit));
      },
      [](const TBoxedAnsiString& V) { return "AnsiString:" + std::string(V.Str()->view()); },
      [](const TBoxedUnicodeString& V) { return "UnicodeString:" + ToUTF8(*V.Str()); },
      [](const auto&) { return std::string("other"); });
}

// Asks P for Kind (0: the boxed getter): the value on sOk, else the code's text.
std::string Ask(IValueProvider* P, uint16_t Kind) {
  // B starts empty. Either the boxed getter fills it, or a typed read is stored into it, so
  // Describe only ever sees a box.
  TBoxedValue B;
  TProviderResult R;
  if (Kind == 0) {
    R = P->GetValue(B);
  } else {
    // For a nonzero Kind, the node is asked through its typed getter for exactly that kind. A node
    // that offers no such output answers with its own code, such as "invalid operation".
    R = VisitBaseType(
        Kind,
        [&]<TBaseType K>(TBaseTypeTag<K>) {
          // Only these kinds can be read here. Any other Kind, Decimal included, gets
          // eInvalidOperation from this helper without asking the node, so the tests read Decimal
          // outputs directly with a TDecimal.
          if constexpr (K == bxBoolean || IsIntegerKind(K) || K == bxCurrency || K == bxExtended ||
                        K == bxQuantity || K == bxAnsiString || K == bxUnicodeString) {
            TNative<K> V{};
            const TProviderResult Res = P->GetValue(V);
            if (Res == sOk) StoreInBox<K>(B, V);
            return Res;
          } else {
            return eInvalidOperation;
          }
        },
        [](TNoBaseTypeTag) { return eInvalidOperation; });
  }
  // A result other than sOk comes back as its text ("calculation overflowed", "invalid operand",
  // "mismatching units"), so the tables can expect reported faults as plain strings. Raised
  // exceptions still propagate to the caller.
  if (R != sOk) return ToUTF8(ProviderResultToStr(R));
  const std::string S = Describe(B);
  // Text kinds hold strings in the box, so the box is cleared after Describe has copied its text.
  ClearBoxedValue(B);
  return S;
}

// Builds one operator node over two fixed operand nodes, with Op's tables passed in so the node
// can find its specialisation from the operand kinds. Generic selects which kind of operand node
// is used, and each case is run with both.
TComPtr<TOperator> Binary(TOperatorType Op, const TBoxedValue& L, const TBoxedValue& R, bool Generic) {
  return CreateBinaryOperator(Op, TComPtr<IValueProvider>(Node(L, Generic)),
                              TComPtr<IValueProvider>(Node(R, Generic)), *GetBinaryOperatorTables(Op),
                              bxVariant);
}

// Three test units, built once on first use and shared by every test. The cases show that xa and
// xb add (the left unit is kept), while xa and xs give "mismatching units" but multiply to
// "xa·xs".
const TTestUnits& Units() {
  static const TTestUnits U(u"xa", u"xb", u"xs");
  return U;
}

// ---- conformance: the pair matrices --------------------------------------------------------------------

// The nine operand kinds of the number matrices, in value type order.
constexpr TBaseType cKinds[] = {bxUInt32,   bxUInt64,   bxInt32,   bxInt64,          bxCurrency,
                                bxExtended, bxQuantity, bxDecimal, bxDecimalQuantity};

// One letter per cell of the matrix rows above: I Int64, U UInt64, C Currency, E Extended, Q Quantity.
char ResultLetter(int16_t T) {
  // Letters 3 and 5 appear only in the bitwise rows. Any other result type maps to '?', which
  // matches no row character, so an unexpected static type fails the comparison.
  switch (T) {
    case bxInt64: return 'I';
    case bxUInt64: return 'U';
    case bxCurrency: return 'C';
    case bxExtended: return 'E';
    case bxQuantity: return 'Q';
    case bxUInt32: return '3';
    case bxInt32: return '5';
    default: return '?';
  }
}

// The four text kinds. Under opAdd, every pair of them is a concatenation (sixteen pairs).
bool IsText(int K) { return K == bxAnsiChar || K == bxWideChar || K == bxAnsiString || K == bxUnicodeString; }

// The static result types of every pair; every pair outside the nine kinds is unsupported.
// Boolean with Boolean is checked by the caller where the operator takes it.
void ExpectMatrix(TOperatorType Op, const char* const (&Rows)[9], bool BooleanPair = false) {
  // Walks every pair of value type slots, numbers 0 to cValueTypeSlots - 1, not only the nine
  // number kinds.
  const TBinaryOperatorTables& T = *GetBinaryOperatorTables(Op);
  for (int L = 0; L < cValueTypeSlots; ++L)
    for (int R = 0; R < cValueTypeSlots; ++R) {
      // The position in cKinds, or 9 (the end) when the slot is not a number kind. That index
      // selects the row and column character.
      const auto LI = std::find(std::begin(cKinds), std::end(cKinds), L) - std::begin(cKinds);
      const auto RI = std::find(std::begin(cKinds), std::end(cKinds), R) - std::begin(cKinds);
      // FindSpecialization yields -1 for an unsupported pair, otherwise an index into ResultTypes
      // and the typed rows.
      const int32_t S = FindSpecialization(T, L, R);
      // For and, or and xor, the caller checks Boolean with Boolean itself, because these rows
      // have no Boolean line.
      if (BooleanPair && L == bxBoolean && R == bxBoolean) continue;
      // Concatenation is statically AnsiString only for two AnsiStrings. Every other text pair,
      // including two AnsiChars, is UnicodeString.
      if (Op == opAdd && IsText(L) && IsText(R)) {
        const int32_t Expected = L == bxAnsiString && R == bxAnsiString ? bxAnsiString : bxUnicodeString;
        ASSERT_GE(S, 0) << "concatenation pair " << L << "," << R;
        EXPECT_EQ(T.ResultTypes[S], Expected) << "concatenation pair " << L << "," << R;
        continue;
      }
      // A pair with a side outside the nine number kinds, other than the text pairs of +, must be
      // unsupported.
      if (LI == 9 || RI == 9) {
        EXPECT_EQ(S, -1) << "op " << Op << " pair " << L << "," << R;
        continue;
      }
      // A '.' cell marks a number pair this operator does not take.
      if (Rows[LI][RI] == '.') {
        EXPECT_EQ(S, -1) << "op " << Op << " pair " << L << "," << R;
        continue;
      }
      // ASSERT ends this check at the first unsupported pair, so ResultTypes is never indexed with
      // -1.
      ASSERT_GE(S, 0) << "op " << Op << " pair " << L << "," << R;
      // For example, under opAdd the Currency row at the Extended column is 'E': Currency plus
      // Extended is statically Extended.
      EXPECT_EQ(ResultLetter(T.ResultTypes[S]), Rows[LI][RI]) << "op " << Op << " pair " << L << "," << R;
    }
}

//                                   U32  U64  I32  I64  Cur  Ext  Qty  Dec  DQ
constexpr const char* cAddRows[9] = {"IIIICEQEQ", "IUIICEQEQ", "IIIICEQEQ", "IIIICEQEQ", "CCCCCEQEQ",
                                     "EEEEEEQEQ", "QQQQQQQQQ", "EEEEEEQEQ", "QQQQQQQQQ"};
// This matches the add rows except Currency times Currency, which is 'E' here where add has 'C'.
// Boxed, Cur(3) times Cur(5000) indeed reads as Extended.
constexpr const char* cMultiplyRows[9] = {"IIIICEQEQ", "IUIICEQEQ", "IIIICEQEQ", "IIIICEQEQ", "CCCCEEQEQ",
                                          "EEEEEEQEQ", "QQQQQQQQQ", "EEEEEEQEQ", "QQQQQQQQQ"};

// An integer divided by an integer is statically Extended. A Currency on either side of an integer
// is Currency, and Currency by Currency is Extended.
constexpr const char* cFloatDivideRows[9] = {"EEEECEQEQ", "EEEECEQEQ", "EEEECEQEQ", "EEEECEQEQ", "CCCCEEQEQ",
                                             "EEEEEEQEQ", "QQQQQQQQQ", "EEEEEEQEQ", "QQQQQQQQQ"};
// div and mod: integers only.
constexpr const char* cIntegerDivisionRows[9] = {"IIII.....", "IUII.....", "IIII.....",
                                                 "IIII.....", ".........", ".........",
                                                 ".........", ".........", "........."};

// and, or, xor: Booleans with Booleans and integers with integers (B Boolean, 3 UInt32, 5 Int32).
constexpr const char* cBitwiseRows[9] = {"3III.....", "IUII.....", "II5I.....", "IIII.....", ".........",
                                         ".........", ".........", ".........", "........."};
// shl, shr: the left operand decides.
constexpr const char* cShiftRows[9] = {"IIII.....", "UUUU.....", "IIII.....", "IIII.....", ".........",
                                       ".........", ".........", ".........", "........."};

// Each operator's full matrix. Minus shares the add rows, and mod shares the div rows.
TEST(ArithmeticTables, StaticResultTypeOfEveryPair) {
  ExpectMatrix(opAdd, cAddRows);
  ExpectMatrix(opMinus, cAddRows);
  ExpectMatrix(opMultiply, cMultiplyRows);
  ExpectMatrix(opFloatDivide, cFloatDivideRows);
  ExpectMatrix(opDiv, cIntegerDivisionRows);
  ExpectMatrix(opMod, cIntegerDivisionRows);
  // The Boolean pair is supported only with itself and gives Boolean. Boolean mixed with Int32 is
  // unsupported in either order.
  for (TOperatorType Op : {opAnd, opOr, opXor}) {
    ExpectMatrix(Op, cBitwiseRows, true);
    const TBinaryOperatorTables& T = *GetBinaryOperatorTables(Op);
    EXPECT_EQ(T.ResultTypes[FindSpecialization(T, bxBoolean, bxBoolean)], bxBoolean);
    EXPECT_EQ(FindSpecialization(T, bxBoolean, bxInt32), -1);
    EXPECT_EQ(FindSpecialization(T, bxInt32, bxBoolean), -1);
  }
  // For shl and shr, only the left operand picks the kind: UInt64 on the left gives UInt64, and
  // any other integer gives Int64.
  ExpectMatrix(opShl, cShiftRows);
  ExpectMatrix(opShr, cShiftRows);
}

// The numbering is shared by the four arithmetic operators. The seven non-quantity kinds (UInt32,
// UInt64, Int32, Int64, Currency, Extended, Decimal) number row by row, seven per row. Every pair
// with a Quantity or DecimalQuantity side shares number 42. The Decimal row then takes 43 to 49,
// for 50 in all. For example, Extended with Decimal is 5 * 7 + 6 = 41.
TEST(ArithmeticTables, SpecialisationNumbersAndOutputs) {
  for (TOperatorType Op : {opAdd, opMinus, opMultiply, opFloatDivide}) {
    const TBinaryOperatorTables& T = *GetBinaryOperatorTables(Op);
    // 66 is the 50 number specialisations plus the 4 x 4 text pairs of concatenation.
    EXPECT_EQ(T.SpecializationCount, Op == opAdd ? 66 : 50) << "+ adds the sixteen text pairs";
    EXPECT_EQ(FindSpecialization(T, bxUInt32, bxUInt64), 1);
    EXPECT_EQ(FindSpecialization(T, bxUInt32, bxDecimal), 6);
    EXPECT_EQ(FindSpecialization(T, bxExtended, bxDecimal), 41);
    EXPECT_EQ(FindSpecialization(T, bxQuantity, bxInt32), 42);
    EXPECT_EQ(FindSpecialization(T, bxUInt32, bxDecimalQuantity), 42);
    EXPECT_EQ(FindSpecialization(T, bxDecimal, bxUInt32), 43);
    EXPECT_EQ(FindSpecialization(T, bxDecimal, bxDecimal), 49);
    // Every static result type is an output that both rows offer.
    for (int32_t S = 0; S < T.SpecializationCount; ++S)
      VisitBaseType(
          T.ResultTypes[S],
          [&]<TBaseType K>(TBaseTypeTag<K>) {
            // Column<K> is null where a row offers no output of kind K.
            EXPECT_NE(Column<K>(T.ProviderTypedRows[S]), nullptr) << "op " << Op << " spec " << S;
            EXPECT_NE(Column<K>(T.BoxedTypedRows[S]), nullptr) << "op " << Op << " spec " << S;
          },
          [](TNoBaseTypeTag) { FAIL(); });
  }
  // Outputs beyond the static type are offered per row, and not every row offers every kind. The
  // following checks pin a few of these.
  const TBinaryOperatorTables& G = *GetBinaryOperatorTables(opAdd);
  // Decimal with Int32 offers no Currency output.
  const int32_t Dec = FindSpecialization(G, bxDecimal, bxInt32);
  EXPECT_EQ(Column<bxCurrency>(G.ProviderTypedRows[Dec]), nullptr);
  // Currency with Int32, on the boxed path, offers no Int64 output.
  EXPECT_EQ(Column<bxInt64>(G.BoxedTypedRows[FindSpecialization(G, bxCurrency, bxInt32)]), nullptr);
  // The multiply tables are indexed with the add tables' number for Int32 with Int32. This relies
  // on the shared numbering checked above.
  EXPECT_NE(Column<bxCurrency>(
                GetMultiplyOperatorTables().ProviderTypedRows[FindSpecialization(G, bxInt32, bxInt32)]),
            nullptr)
      << "integer products offer Currency outputs though their chains have no Currency step";
}

// ---- examples as tables ---------------------------------------------------------------------------------

struct TCase {
  // The operator and its two operand boxes, which RunCases releases after use.
  TOperatorType Op;
  TBoxedValue L, R;
  // A nonzero Ask is the kind passed to the typed getter.
  uint16_t Ask;  // 0: boxed (asked of a generic and of a specialised node alike)
  // Compared with Ask's text, either a Describe string or a result code's text.
  const char* Expected;
};

// The cases' boxes are released here.
void RunCases(std::vector<TCase> Cases) {
  for (TCase& C : Cases) {
    // The same expected text applies to both node kinds.
    for (bool Generic : {false, true})
      EXPECT_EQ(Ask(Binary(C.Op, C.L, C.R, Generic).Get(), C.Ask), C.Expected)
          << "op " << int(C.Op) << " " << Describe(C.L) << ", " << Describe(C.R) << " ask " << C.Ask
          << (Generic ? " generic" : " specialised");
    ClearBoxedValue(C.L);
    ClearBoxedValue(C.R);
  }
}

// 4000000000 + 4000000000 = 8000000000 exceeds 4294967295, so the box reads UInt64, and UInt32
// asked reports overflow. A nonnegative integer sum such as Int32 2 + 3 reads as UInt32. Int64 max
// + 1 leaves the integers for a unitless Quantity. Currency 1.5 + Extended 0.25 = 1.75. The
// uncertainties 0.1 and 0.2 combine to sqrt(0.01 + 0.04) = 0.2236.
TEST(Addition, ResultsAndPromotions) {
  const auto& U = Units();
  // The case vector is built here and handed over, so its boxes are released inside RunCases.
  RunCases({
      {opAdd, Box<bxUInt32>(1), Box<bxUInt32>(2), 0, "UInt32:3"},
      {opAdd, Box<bxUInt32>(4000000000u), Box<bxUInt32>(4000000000u), 0, "UInt64:8000000000"},
      {opAdd, Box<bxUInt32>(4000000000u), Box<bxUInt32>(4000000000u), bxInt64, "Int64:8000000000"},
      {opAdd, Box<bxUInt32>(4000000000u), Box<bxUInt32>(4000000000u), bxUInt32, "calculation overflowed"},
      {opAdd, Box<bxInt32>(2), Box<bxInt32>(3), 0, "UInt32:5"},
      {opAdd, Box<bxInt32>(-2), Box<bxInt32>(-3), 0, "Int32:-5"},
      {opAdd, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), 0, "Int64:-2147483649"},
      {opAdd, Box<bxInt32>(-1), Box<bxUInt32>(0), 0, "Int32:-1"},
      {opAdd, Box<bxInt64>(-5), Box<bxUInt32>(30), 0, "UInt32:25"},
      {opAdd, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(1), 0, "Quantity:1.8446744073709552e+19+-0 "},
      {opAdd, Box<bxInt64>(cInt64Max), Box<bxInt64>(1), 0, "Quantity:9.2233720368547758e+18+-0 "},
      {opAdd, Box<bxUInt64>(cUInt64Max), Box<bxInt32>(-1), bxUInt64, "invalid operand"},
      {opAdd, Cur(cInt64Max), Cur(1), 0, "Quantity:922337203685477.62+-0 "},
      {opAdd, Cur(15000), Box<bxExtended>(0.25), 0, "Extended:1.75"},
      {opAdd, Box<bxUInt32>(2), Cur(15000), 0, "Currency:35000"},
      {opAdd, Box<bxUInt32>(2), Cur(15000), bxExtended, "Extended:3.5"},
      {opAdd, Box<bxUInt32>(2), Box<bxExtended>(0.5), 0, "Extended:2.5"},
      {opAdd, Box<bxInt64>(922337203685478), Cur(0), bxCurrency, "calculation overflowed"},
      {opAdd, Dec(5), Dec(5), 0, "Quantity:10+-0 "},
      {opAdd, Dec(5), Dec(5), bxExtended, "Extended:10"},
      {opAdd, Box<bxQuantity>(TQuantity(1, 0.1, U.A)), Box<bxQuantity>(TQuantity(2, 0.2, U.B)), 0,
       "Quantity:3+-0.22360679774997899 xa"},
      {opAdd, Box<bxInt32>(5), Box<bxQuantity>(TQuantity(2, 0, U.A)), 0, "mismatching units"},
      {opAdd, Box<bxQuantity>(TQuantity(1, 0, U.A)), Box<bxQuantity>(TQuantity(2, 0, U.S)), bxQuantity,
       "mismatching units"},
      {opAdd, Box<bxQuantity>(TQuantity(1)), Box<bxQuantity>(TQuantity(2)), 0, "Quantity:3+-0 "},
      {opAdd, Box<bxInt32>(1), Box<bxBoolean>(true), 0, "invalid operation"},
  });
}

// Helpers for text operands. Ansi boxes an AnsiString, and Uni boxes a UnicodeString.
TBoxedValue Ansi(const char* S) { return Box<bxAnsiString>(AnsiString(S)); }
TBoxedValue Uni(const char16_t* S) { return Box<bxUnicodeString>(UnicodeString(S)); }

// Two AnsiChars concatenate to UnicodeString unless AnsiString is asked. Asked as AnsiString,
// U+00E9 comes out as the byte E9, while U+0416 reports invalid operand. Empty texts concatenate
// to empty, and text with a number is an invalid operation.
TEST(Concatenation, TextsOfEveryPairKind) {
  RunCases({
      {opAdd, Box<bxAnsiChar>('a'), Box<bxAnsiChar>('b'), 0, "UnicodeString:ab"},
      {opAdd, Box<bxAnsiChar>('a'), Box<bxAnsiChar>('b'), bxAnsiString, "AnsiString:ab"},
      {opAdd, Ansi("ab"), Ansi("cd"), 0, "AnsiString:abcd"},
      {opAdd, Ansi("ab"), Ansi("cd"), bxUnicodeString, "UnicodeString:abcd"},
      {opAdd, Uni(u"x"), Ansi("y"), 0, "UnicodeString:xy"},
      {opAdd, Ansi("y"), Box<bxWideChar>(u'\u0416'), 0, "UnicodeString:y\u0416"},
      {opAdd, Ansi("y"), Box<bxWideChar>(u'\u0416'), bxAnsiString, "invalid operand"},
      {opAdd, Uni(u"\u0416"), Box<bxAnsiChar>('z'), bxAnsiString, "invalid operand"},
      {opAdd, Uni(u"\u00e9"), Box<bxAnsiChar>('z'), bxAnsiString, "AnsiString:\xe9z"},
      {opAdd, Ansi(""), Ansi(""), 0, "AnsiString:"},
      {opAdd, Uni(u""), Box<bxWideChar>(u'w'), 0, "UnicodeString:w"},
      {opAdd, Ansi("1"), Box<bxInt32>(1), 0, "invalid operation"},
      {opAdd, Box<bxInt32>(1), Uni(u"1"), 0, "invalid operation"},
  });
}

// 1e308 + 1e308 is beyond the double range. This raises EOverflow instead of returning a result
// code, both for the box and for Extended.
TEST(Addition, FloatOverflowLeavesTheChain) {
  for (bool Generic : {false, true}) {
    EXPECT_THROW(Ask(Binary(opAdd, Box<bxExtended>(1e308), Box<bxExtended>(1e308), Generic).Get(), 0),
                 EOverflow);
    EXPECT_THROW(
        Ask(Binary(opAdd, Box<bxExtended>(1e308), Box<bxExtended>(1e308), Generic).Get(), bxExtended),
        EOverflow);
  }
}

TEST(Subtraction, ResultsAndPromotions) {
  const auto& U = Units();
  RunCases({
      {opMinus, Box<bxUInt32>(5), Box<bxUInt32>(3), 0, "UInt32:2"},
      {opMinus, Box<bxUInt32>(3), Box<bxUInt32>(5), 0, "Int32:-2"},
      {opMinus, Box<bxUInt32>(3), Box<bxUInt32>(5), bxUInt64, "calculation overflowed"},
      {opMinus, Box<bxUInt64>(0), Box<bxUInt64>(cUInt64Max), 0, "Quantity:-1.8446744073709552e+19+-0 "},
      {opMinus, Box<bxInt64>(cInt64Min), Box<bxInt64>(1), 0, "Quantity:-9.2233720368547758e+18+-0 "},
      {opMinus, Box<bxInt32>(7), Box<bxInt32>(-3), 0, "UInt32:10"},
      {opMinus, Cur(10000), Box<bxInt32>(3), 0, "Currency:-20000"},
      {opMinus, Cur(-cInt64Max), Cur(1), 0, "Quantity:-922337203685477.62+-0 "},
      {opMinus, Box<bxExtended>(0.5), Cur(2500), 0, "Extended:0.25"},
      {opMinus, Box<bxQuantity>(TQuantity(3, 0.3, U.A)), Box<bxQuantity>(TQuantity(1, 0.4, U.B)), 0,
       "Quantity:2+-0.5 xa"},
      {opMinus, Box<bxQuantity>(TQuantity(3, 0, U.A)), Box<bxInt32>(1), 0, "mismatching units"},
  });
}

TEST(Multiplication, ResultsPromotionsAndCurrencyRounding) {
  const auto& U = Units();
  RunCases({
      {opMultiply, Box<bxUInt32>(3), Box<bxUInt32>(4), 0, "UInt32:12"},
      {opMultiply, Box<bxUInt32>(70000), Box<bxUInt32>(70000), 0, "UInt64:4900000000"},
      {opMultiply, Box<bxInt32>(-3), Box<bxInt32>(4), 0, "Int32:-12"},
      {opMultiply, Box<bxInt32>(-3), Box<bxInt32>(4), bxCurrency, "Currency:-120000"},
      {opMultiply, Box<bxInt64>(cInt64Min), Box<bxInt64>(-1), 0, "Quantity:9.2233720368547758e+18+-0 "},
      {opMultiply, Box<bxInt64>(cInt64Min), Box<bxInt64>(-1), bxInt64, "calculation overflowed"},
      {opMultiply, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(2), 0, "Quantity:3.6893488147419103e+19+-0 "},
      {opMultiply, Box<bxInt32>(2), Box<bxInt32>(-2147483647 - 1), 0, "Int64:-4294967296"},
      // Currency products round to 0.0001, ties to even, for either sign.
      {opMultiply, Cur(3), Cur(5000), 0, "Extended:0.00020000000000000001"},
      {opMultiply, Cur(3), Cur(5000), bxCurrency, "Currency:2"},
      {opMultiply, Cur(1), Cur(5000), bxCurrency, "Currency:0"},
      {opMultiply, Cur(-1), Cur(6000), bxCurrency, "Currency:-1"},
      {opMultiply, Cur(1), Cur(1), bxExtended, "Extended:0"},
      {opMultiply, Cur(cInt64Max), Cur(20000), 0, "Quantity:1844674407370955.2+-0 "},
      {opMultiply, Box<bxInt32>(3), Cur(15000), 0, "Currency:45000"},
      {opMultiply, Box<bxInt64>(cInt64Max), Cur(20000), 0, "Extended:1.8446744073709552e+19"},
      {opMultiply, Cur(25000), Box<bxExtended>(0.5), 0, "Extended:1.25"},
      {opMultiply, Dec(4), Box<bxInt32>(3), 0, "Quantity:12+-0 "},
      {opMultiply, Box<bxQuantity>(TQuantity(2, 0.1, U.A)), Box<bxInt32>(3), 0,
       "Quantity:6+-0.30000000000000004 xa"},
      {opMultiply, Box<bxQuantity>(TQuantity(2, 0, U.A)), Box<bxQuantity>(TQuantity(3, 0, U.S)), 0,
       "Quantity:6+-0 xa\u00b7xs"},
      {opMultiply, Box<bxQuantity>(TQuantity(2, 0, U.A)), Box<bxQuantity>(TQuantity(3, 0, U.A)), 0,
       "Quantity:6+-0 xa\u00b2"},
  });
}

TEST(FloatDivision, QuotientsAndCurrencyRounding) {
  const auto& U = Units();
  RunCases({
      {opFloatDivide, Box<bxInt32>(7), Box<bxInt32>(2), 0, "Extended:3.5"},
      {opFloatDivide, Box<bxInt32>(7), Box<bxInt32>(2), bxCurrency, "Currency:35000"},
      {opFloatDivide, Box<bxInt32>(1), Box<bxInt32>(3), bxCurrency, "Currency:3333"},
      {opFloatDivide, Box<bxInt32>(2), Box<bxInt32>(3), bxCurrency, "Currency:6667"},
      {opFloatDivide, Box<bxInt32>(1), Cur(30000), bxCurrency, "Currency:3333"},
      {opFloatDivide, Box<bxInt32>(1), Cur(30000), 0, "Extended:0.33329999999999999"},
      {opFloatDivide, Box<bxInt32>(-2), Cur(300000000), bxCurrency, "Currency:-1"},
      {opFloatDivide, Box<bxInt32>(3), Cur(200000000), bxCurrency, "Currency:2"},
      {opFloatDivide, Cur(10000), Box<bxInt32>(3), bxCurrency, "Currency:3333"},
      {opFloatDivide, Cur(10000), Box<bxInt32>(3), 0, "Extended:0.33333333333333337"},
      {opFloatDivide, Cur(10000), Cur(30000), 0, "Currency:3333"},
      {opFloatDivide, Cur(10000), Cur(30000), bxExtended, "Extended:0.33333333333333331"},
      {opFloatDivide, Cur(9000000000000000000), Cur(1), 0, "Extended:9e+18"},
      {opFloatDivide, Box<bxUInt64>(cUInt64Max), Box<bxUInt32>(1), 0, "Quantity:1.8446744073709552e+19+-0 "},
      {opFloatDivide, Box<bxUInt64>(cUInt64Max), Box<bxUInt32>(1), bxExtended, "invalid operand"},
      {opFloatDivide, Dec(1), Box<bxInt32>(4), 0, "Quantity:0.25+-0 "},
      {opFloatDivide, Dec(1), Box<bxInt32>(4), bxExtended, "Extended:0.25"},
      {opFloatDivide, Box<bxExtended>(1), Cur(5000), 0, "Extended:2"},
      {opFloatDivide, Box<bxQuantity>(TQuantity(10, 1, U.A)), Box<bxQuantity>(TQuantity(4, 0.4, U.S)), 0,
       "Quantity:2.5+-0.35355339059327384 xa\u00b7xs\u207b\u00b9"},
      {opFloatDivide, Box<bxQuantity>(TQuantity(0, 1, U.A)), Box<bxQuantity>(TQuantity(4, 0.4, U.A)), 0,
       "Quantity:0+-0.25 "},
      {opFloatDivide, Box<bxInt32>(7), Box<bxInt32>(2), bxInt32, "invalid operation"},
  });
}

// These raise exceptions instead of returning codes. In the Int64 case, 100000000000 / 0.0001 =
// 1e15, which at scale 10000 would need 1e19, above the Int64 maximum of about 9.22e18, hence
// EIntOverflow. 1e300 / 1e-300 overflows the double range.
TEST(FloatDivision, FaultsLeaveTheOperation) {
  // Every fault is checked for both node kinds.
  for (bool Generic : {false, true}) {
    for (uint16_t Ask0 : {uint16_t{0}, uint16_t{bxExtended}, uint16_t{bxQuantity}})
      EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt32>(1), Box<bxInt32>(0), Generic).Get(), Ask0),
                   EZeroDivide);
    // Zero over zero raises EInvalidOp, where a nonzero dividend over zero raises EZeroDivide.
    EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt32>(0), Box<bxInt32>(0), Generic).Get(), 0), EInvalidOp);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt32>(1), Cur(0), Generic).Get(), 0), EDivByZero);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt32>(1), Cur(0), Generic).Get(), bxCurrency), EDivByZero);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Cur(0), Cur(0), Generic).Get(), 0), EZeroDivide);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt64>(100000000000), Cur(1), Generic).Get(), 0),
                 EIntOverflow);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Box<bxInt64>(100000000000), Cur(1), Generic).Get(), bxExtended),
                 EIntOverflow);
    EXPECT_THROW(Ask(Binary(opFloatDivide, Cur(9000000000000000000), Cur(1), Generic).Get(), bxCurrency),
                 EInvalidOp);
    EXPECT_THROW(
        Ask(Binary(opFloatDivide, Box<bxExtended>(1e300), Box<bxExtended>(1e-300), Generic).Get(), 0),
        EOverflow);
  }
}

// div truncates toward zero (-7 div 2 = -3), and mod takes the dividend's sign (7 mod -3 = 1, -7
// mod 3 = -1). UInt64 2^63 with a signed Int32 is an Int64 pair, which 2^63 exceeds, so it reports
// invalid operand, even with a zero divisor. 922337203685477 * 10000 fits Int64, but
// 922337203685478 * 10000 does not.
TEST(IntegerDivision, QuotientsRemaindersAndNarrowing) {
  // Each case runs through both node kinds, and its boxes are then released.
  RunCases({
      {opDiv, Box<bxInt32>(7), Box<bxInt32>(2), 0, "UInt32:3"},
      {opDiv, Box<bxInt32>(-7), Box<bxInt32>(2), 0, "Int32:-3"},
      {opDiv, Box<bxInt32>(7), Box<bxInt32>(-2), 0, "Int32:-3"},
      {opDiv, Box<bxUInt32>(4294967295u), Box<bxUInt32>(1), 0, "UInt32:4294967295"},
      {opDiv, Box<bxUInt32>(4294967295u), Box<bxUInt32>(1), bxInt32, "calculation overflowed"},
      {opDiv, Box<bxUInt64>(cUInt64Max), Box<bxUInt32>(1), 0, "UInt64:18446744073709551615"},
      {opDiv, Box<bxUInt64>(8589934590), Box<bxUInt64>(2), 0, "UInt32:4294967295"},
      {opDiv, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), 0, "Currency:21474836480000"},
      {opDiv, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), bxInt64, "calculation overflowed"},
      {opDiv, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), bxExtended, "Extended:2147483648"},
      {opDiv, Box<bxInt64>(cInt64Min), Box<bxInt32>(-1), 0, "calculation overflowed"},
      {opDiv, Box<bxInt64>(cInt64Min), Box<bxInt32>(-1), bxExtended, "calculation overflowed"},
      {opDiv, Box<bxUInt64>(9223372036854775808u), Box<bxInt32>(2), 0, "invalid operand"},
      {opDiv, Box<bxUInt64>(9223372036854775808u), Box<bxUInt32>(2), 0, "UInt64:4611686018427387904"},
      {opDiv, Box<bxUInt64>(9223372036854775808u), Box<bxInt32>(0), 0, "invalid operand"},
      {opDiv, Box<bxInt32>(-1), Box<bxInt32>(1), bxUInt32, "calculation overflowed"},
      {opDiv, Box<bxInt64>(922337203685477), Box<bxInt64>(1), bxCurrency, "Currency:9223372036854770000"},
      {opDiv, Box<bxInt64>(922337203685478), Box<bxInt64>(1), bxCurrency, "calculation overflowed"},
      {opDiv, Box<bxInt64>((int64_t{1} << 53) + 1), Box<bxInt64>(1), bxExtended, "Extended:9007199254740992"},
      {opDiv, Cur(10000), Box<bxInt32>(1), 0, "invalid operation"},
      {opMod, Box<bxInt32>(7), Box<bxInt32>(3), 0, "UInt32:1"},
      {opMod, Box<bxInt32>(-7), Box<bxInt32>(3), 0, "Int32:-1"},
      {opMod, Box<bxInt32>(7), Box<bxInt32>(-3), 0, "UInt32:1"},
      {opMod, Box<bxInt32>(-7), Box<bxInt32>(-3), 0, "Int32:-1"},
      {opMod, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(10), 0, "UInt32:5"},
      {opMod, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(9223372036854775808u), 0,
       "UInt64:9223372036854775807"},
      {opMod, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), 0, "Currency:0"},
      {opMod, Box<bxInt32>(cInt32Min), Box<bxInt32>(-1), bxInt64, "calculation overflowed"},
      {opMod, Box<bxInt64>(cInt64Min), Box<bxInt32>(-1), 0, "calculation overflowed"},
      {opMod, Box<bxUInt64>(9223372036854775808u), Box<bxUInt64>(3), 0, "UInt32:2"},
      {opMod, Box<bxUInt64>(9223372036854775808u), Box<bxUInt64>(3), bxCurrency, "invalid operand"},
      {opMod, Box<bxInt64>(-5000000000), Box<bxInt64>(7000000000), 0, "Int64:-5000000000"},
      {opMod, Box<bxInt64>(5000000000), Box<bxInt64>(7000000000), 0, "UInt64:5000000000"},
      {opMod, Box<bxInt64>(-5), Box<bxInt64>(3), 0, "Int32:-2"},
      {opMod, Box<bxUInt32>(4294967294u), Box<bxUInt32>(4294967295u), bxInt32, "calculation overflowed"},
      {opMod, Box<bxUInt32>(4294967294u), Box<bxUInt32>(4294967295u), bxInt64, "Int64:4294967294"},
      {opMod, Box<bxInt32>(7), Box<bxInt32>(3), bxCurrency, "Currency:10000"},
  });
  // The Decimal outputs: exact integers.
  TDecimal D;
  // Read directly, because Ask cannot ask for Decimal. Integer quotients and remainders come out
  // as exact Decimals.
  EXPECT_EQ(Binary(opMod, Box<bxInt32>(-7), Box<bxInt32>(3), false)->GetValue(D), sOk);
  EXPECT_EQ(ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)), "-1");
  EXPECT_EQ(Binary(opDiv, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(1), false)->GetValue(D), sOk);
  EXPECT_EQ(ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)), "18446744073709551615");
  // The mixed unsigned pairs offer no Decimal output.
  EXPECT_EQ(Binary(opMod, Box<bxUInt32>(1), Box<bxUInt64>(1), false)->GetValue(D), eInvalidOperation)
      << "the mixed unsigned pairs offer no Decimal";
  // A zero UInt32 divisor raises EDivByZero for every asked kind and both node kinds.
  for (TOperatorType Op : {opDiv, opMod})
    for (bool Generic : {false, true})
      for (uint16_t K : {uint16_t{0}, uint16_t{bxInt64}, uint16_t{bxExtended}})
        EXPECT_THROW(Ask(Binary(Op, Box<bxInt64>(5), Box<bxUInt32>(0), Generic).Get(), K), EDivByZero);
}

// A Boolean operand that counts how often it is evaluated.
class TCountingBoolean : public TBaseValueProvider {
  // A Boolean operand whose two getters count each read, so the tests can see whether the right
  // side was evaluated.
  VESK_CLASS(TCountingBoolean, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  explicit TCountingBoolean(bool V) : FValue(V) {}
  TBaseType GetVType() override { return bxBoolean; }
  // The boxed read counts as one read, like the typed one.
  TProviderResult GetValue(TBoxedValue& Value) override {
    ++Reads;
    StoreInBox<bxBoolean>(Value, FValue);
    return sOk;
  }
  TProviderResult GetValue(bool& Value) override {
    ++Reads;
    Value = FValue;
    return sOk;
  }
  // Public so the tests can inspect it after evaluation.
  int Reads = 0;

 private:
  bool FValue;
};

// Through the typed Boolean getter, the left side is read once. The right side is read only when
// the left does not decide: not for false and, nor for true or, but always for xor.
TEST(LogicalOperators, ShortCircuitOfAndAndOr) {
  struct {
    TOperatorType Op;
    bool L, R, Expected;
    int RightReads;  // through the Boolean value of a specialised node
  } const Cases[] = {
      {opAnd, false, true, false, 0}, {opAnd, true, false, false, 1}, {opAnd, true, true, true, 1},
      {opOr, true, false, true, 0},   {opOr, false, true, true, 1},   {opOr, false, false, false, 1},
      {opXor, true, true, false, 1},  {opXor, false, true, true, 1},
  };
  for (const auto& C : Cases) {
    const auto L = New<TCountingBoolean>(C.L);
    const auto R = New<TCountingBoolean>(C.R);
    const auto Node = CreateBinaryOperator(C.Op, TComPtr<IValueProvider>(L), TComPtr<IValueProvider>(R),
                                           *GetBinaryOperatorTables(C.Op), bxVariant);
    // V starts as the opposite of the expected result, so a getter that leaves V unset fails the
    // check.
    bool V = !C.Expected;
    EXPECT_EQ(Node->GetValue(V), sOk);
    EXPECT_EQ(V, C.Expected) << "op " << int(C.Op) << " " << C.L << "," << C.R;
    EXPECT_EQ(L->Reads, 1);
    EXPECT_EQ(R->Reads, C.RightReads) << "op " << int(C.Op) << " " << C.L << "," << C.R;
    // The boxed value evaluates both operands into boxes first, then the routine decides.
    EXPECT_EQ(Ask(Node.Get(), 0), std::string("Boolean:") + (C.Expected ? "True" : "False"));
    // The boxed read adds exactly one more right-side read in every case, including the
    // short-circuit ones.
    EXPECT_EQ(R->Reads, C.RightReads + 1);
  }
}

// -6 is ...11010 in two's complement, so and 3 gives 2, or 3 gives ...11011 = -5, and xor 3 gives
// ...11001 = -7. Int32 -1 with UInt32 4294967295 is an Int64 pair, so -1 widens to 64 one-bits:
// xor gives 0xFFFFFFFF00000000 = -4294967296, and and gives 4294967295.
TEST(LogicalOperators, BitwiseResultsAndRangeErrors) {
  RunCases({
      {opXor, Box<bxInt32>(-1), Box<bxInt32>(0), 0, "Int32:-1"},
      {opXor, Box<bxInt32>(-1), Box<bxInt32>(0), bxInt64, "Int64:-1"},
      {opAnd, Box<bxInt32>(6), Box<bxInt32>(3), 0, "UInt32:2"},
      {opOr, Box<bxInt32>(6), Box<bxInt32>(3), 0, "UInt32:7"},
      {opXor, Box<bxInt32>(6), Box<bxInt32>(3), 0, "UInt32:5"},
      {opAnd, Box<bxInt32>(-6), Box<bxInt32>(3), 0, "UInt32:2"},
      {opOr, Box<bxInt32>(-6), Box<bxInt32>(3), 0, "Int32:-5"},
      {opXor, Box<bxInt32>(-6), Box<bxInt32>(3), 0, "Int32:-7"},
      {opOr, Box<bxUInt64>(4294967296), Box<bxUInt64>(1), 0, "UInt64:4294967297"},
      {opAnd, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(cUInt64Max), 0, "UInt64:18446744073709551615"},
      {opAnd, Box<bxUInt64>(cUInt64Max), Box<bxUInt64>(cUInt64Max), bxCurrency, "invalid operand"},
      {opXor, Box<bxInt32>(-1), Box<bxUInt32>(4294967295u), 0, "Int64:-4294967296"},
      {opAnd, Box<bxInt32>(-1), Box<bxUInt32>(4294967295u), 0, "UInt32:4294967295"},
      {opOr, Box<bxInt32>(-1), Box<bxUInt32>(0), 0, "Int32:-1"},
      {opAnd, Box<bxInt32>(-1), Box<bxUInt32>(255), bxUInt32, "UInt32:255"},
      {opOr, Box<bxInt64>(1), Box<bxUInt64>(9223372036854775808u), 0, "invalid operand"},
      {opXor, Box<bxUInt32>(3), Box<bxUInt32>(5), bxCurrency, "Currency:60000"},
      {opXor, Box<bxUInt32>(3), Box<bxUInt32>(5), bxExtended, "Extended:6"},
      {opAnd, Box<bxInt64>(-922337203685477), Box<bxInt64>(-1), bxCurrency, "Currency:-9223372036854770000"},
      {opAnd, Box<bxBoolean>(true), Box<bxInt32>(1), 0, "invalid operation"},
  });
  // A result too big for the asked kind raises ERangeError here. For example, 922337203685478 *
  // 10000 exceeds the Int64 range that Currency needs.
  for (bool Generic : {false, true}) {
    EXPECT_THROW(Ask(Binary(opXor, Box<bxInt32>(-1), Box<bxInt32>(0), Generic).Get(), bxUInt32), ERangeError);
    EXPECT_THROW(Ask(Binary(opXor, Box<bxInt32>(-1), Box<bxInt32>(0), Generic).Get(), bxUInt64), ERangeError);
    EXPECT_THROW(Ask(Binary(opOr, Box<bxUInt64>(4294967296), Box<bxUInt64>(1), Generic).Get(), bxInt32),
                 ERangeError);
    EXPECT_THROW(Ask(Binary(opOr, Box<bxInt32>(-1), Box<bxUInt32>(255), Generic).Get(), bxUInt32),
                 ERangeError);
    EXPECT_THROW(
        Ask(Binary(opAnd, Box<bxInt64>(922337203685478), Box<bxInt64>(-1), Generic).Get(), bxCurrency),
        ERangeError);
  }
  TDecimal D;
  // UInt64 pairs offer a Decimal output: 2^32 or 1 = 4294967297.
  EXPECT_EQ(Binary(opOr, Box<bxUInt64>(4294967296), Box<bxUInt64>(1), false)->GetValue(D), sOk);
  EXPECT_EQ(ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)), "4294967297");
  // The mixed UInt32 and UInt64 pair offers none.
  EXPECT_EQ(Binary(opOr, Box<bxUInt32>(1), Box<bxUInt64>(1), false)->GetValue(D), eInvalidOperation);
}

// The counts behave modulo 64: 1 shl 64 = 1, 1 shl 65 = 2, and 1 shl 4294967295 = 1 shl 63 = Int64
// minimum. shr shifts in zeros over 64 bits, so -1 shr 1 = 2^63 - 1. 1 shl 49 = 562949953421312
// fits Currency after scaling by 10000. A negative count, or one of 2^32 or more, is an invalid
// operand.
TEST(Shifts, ResultsCountsAndRangeErrors) {
  RunCases({
      {opShl, Box<bxUInt32>(5), Box<bxUInt32>(0), 0, "Int64:5"},
      {opShl, Box<bxInt32>(1), Box<bxUInt32>(64), 0, "Int64:1"},
      {opShr, Box<bxInt32>(-1), Box<bxUInt32>(64), 0, "Int64:-1"},
      {opShl, Box<bxInt32>(1), Box<bxInt64>(65), 0, "Int64:2"},
      {opShl, Box<bxInt32>(1), Box<bxUInt32>(4294967295u), 0, "Int64:-9223372036854775808"},
      {opShl, Box<bxUInt32>(1), Box<bxUInt32>(32), 0, "Int64:4294967296"},
      {opShl, Box<bxInt32>(1), Box<bxUInt32>(31), 0, "Int64:2147483648"},
      {opShl, Box<bxUInt32>(4294967295u), Box<bxUInt32>(32), 0, "Int64:-4294967296"},
      {opShl, Box<bxInt64>(3), Box<bxUInt32>(63), 0, "Int64:-9223372036854775808"},
      {opShl, Box<bxUInt64>(1), Box<bxUInt32>(63), 0, "UInt64:9223372036854775808"},
      {opShr, Box<bxInt32>(-1), Box<bxUInt32>(1), 0, "Int64:9223372036854775807"},
      {opShr, Box<bxInt32>(-8), Box<bxUInt32>(1), 0, "Int64:9223372036854775804"},
      {opShr, Box<bxInt32>(-1), Box<bxUInt32>(63), 0, "Int64:1"},
      {opShr, Box<bxInt32>(-1), Box<bxUInt32>(0), 0, "Int64:-1"},
      {opShr, Box<bxUInt32>(4294967295u), Box<bxUInt32>(4), 0, "Int64:268435455"},
      {opShl, Box<bxInt32>(-1), Box<bxUInt32>(1), bxInt32, "Int32:-2"},
      {opShl, Box<bxInt32>(1), Box<bxInt32>(-1), 0, "invalid operand"},
      {opShl, Box<bxInt32>(1), Box<bxInt64>(-1), bxInt64, "invalid operand"},
      {opShl, Box<bxInt32>(1), Box<bxUInt64>(4294967296), 0, "invalid operand"},
      {opShl, Box<bxInt32>(1), Box<bxInt64>(4294967296), bxExtended, "invalid operand"},
      {opShl, Box<bxInt32>(1), Box<bxUInt32>(49), bxCurrency, "Currency:5629499534213120000"},
      {opShl, Box<bxInt32>(-1), Box<bxUInt32>(49), bxCurrency, "Currency:-5629499534213120000"},
      {opShr, Box<bxUInt64>(cUInt64Max), Box<bxUInt32>(0), bxExtended, "Extended:1.8446744073709552e+19"},
      {opShl, Box<bxInt64>(-1), Box<bxUInt32>(0), bxExtended, "Extended:-1"},
      {opShl, Cur(1), Box<bxUInt32>(0), 0, "invalid operation"},
  });
  // Out-of-range reads raise ERangeError. For example, 1 shl 50 = 1125899906842624 times 10000
  // exceeds Int64 for Currency, and -1 shr 1 = 2^63 - 1 does not fit Int32.
  for (bool Generic : {false, true}) {
    EXPECT_THROW(Ask(Binary(opShl, Box<bxUInt64>(1), Box<bxUInt32>(32), Generic).Get(), bxUInt32),
                 ERangeError);
    EXPECT_THROW(Ask(Binary(opShl, Box<bxInt32>(-1), Box<bxUInt32>(0), Generic).Get(), bxUInt64),
                 ERangeError);
    EXPECT_THROW(Ask(Binary(opShr, Box<bxInt32>(-1), Box<bxUInt32>(1), Generic).Get(), bxInt32), ERangeError);
    EXPECT_THROW(Ask(Binary(opShl, Box<bxUInt64>(1), Box<bxUInt32>(63), Generic).Get(), bxInt64),
                 ERangeError);
    EXPECT_THROW(Ask(Binary(opShl, Box<bxInt32>(1), Box<bxUInt32>(50), Generic).Get(), bxCurrency),
                 ERangeError);
  }
  // The Decimal output keeps UInt64's maximum exactly.
  TDecimal D;
  EXPECT_EQ(Binary(opShr, Box<bxUInt64>(cUInt64Max), Box<bxUInt32>(0), false)->GetValue(D), sOk);
  EXPECT_EQ(ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)), "18446744073709551615");
}

// MulDivRounded gives A * B / C rounded to an integer, with ties to even: 1.5 gives 2, 0.5 gives
// 0, -1.5 gives -2, -2.5 gives -2, -3.5 gives -4, and -0.6 gives -1. Int64 max * 2 / 2 returns
// Int64 max, so the product does not overflow on the way.
TEST(ScaledIntegerHelpers, RoundingAndFaults) {
  struct {
    int64_t A, B, C, Expected;
  } const Cases[] = {
      {3, 5000, 10000, 2}, {1, 5000, 10000, 0}, {-1, 6000, 10000, -1},        {-3, 5000, 10000, -2},
      {5, 1, -2, -2},      {7, 1, -2, -4},      {cInt64Max, 2, 2, cInt64Max}, {cInt64Min, 1, 1, cInt64Min}};
  for (const auto& C : Cases)
    EXPECT_EQ(MulDivRounded(C.A, C.B, C.C), C.Expected) << C.A << "*" << C.B << "/" << C.C;
  // A zero divisor raises EDivByZero. A quotient outside Int64, such as max * 2 or min * -1,
  // raises EIntOverflow.
  EXPECT_THROW(MulDivRounded(1, 1, 0), EDivByZero);
  EXPECT_THROW(MulDivRounded(cInt64Max, 2, 1), EIntOverflow);
  EXPECT_THROW(MulDivRounded(cInt64Min, -1, 1), EIntOverflow);

  // Int64Ratio is the quotient as a double, checked here to equal the nearest double of the exact
  // ratio.
  EXPECT_EQ(Int64Ratio(1, 3), 1.0 / 3.0);
  EXPECT_EQ(Int64Ratio(-10, 4), -2.5);
  // Int64 min over -1 is 2^63, which a double holds exactly though Int64 cannot.
  EXPECT_EQ(Int64Ratio(cInt64Min, -1), 9223372036854775808.0);
  // 0 over a negative divisor gives +0.0, whose bit pattern is all zeros, not -0.0.
  EXPECT_EQ(std::bit_cast<uint64_t>(Int64Ratio(0, -5)), 0u) << "+0.0";
  // 2^53 + 1 over 1 lies halfway between two doubles: ties to even.
  EXPECT_EQ(Int64Ratio((int64_t{1} << 53) + 1, 1), 9007199254740992.0);
  // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4, and ties to even picks 2^53 + 4 =
  // 9007199254740996.
  EXPECT_EQ(Int64Ratio((int64_t{1} << 53) + 3, 1), 9007199254740996.0);
  // Just above the halfway point (exact quotient (2^54 + 2 + 1/3) / 2): rounds up.
  EXPECT_EQ(Int64Ratio(3 * ((int64_t{1} << 54) + 2) + 1, 6), 9007199254740994.0);
  // Zero over zero raises EZeroDivide, unlike MulDivRounded's EDivByZero for a zero divisor.
  EXPECT_THROW(Int64Ratio(0, 0), EZeroDivide);
}

}  // namespace
}  // namespace Vesk
