/*
 * Tests the expression value providers: the conversion matrix that the base provider applies
 * behind its typed getters, constant folding, the typed constant classes, locals that read a
 * result cache through a slot, the is and as operators on classes, data classes and interfaces,
 * operators, and array literals. TBoxNode overrides only the boxed getter, so each typed read of
 * it goes through the matrix; its raise flag lets a test make evaluation throw. Folding is driven
 * by GetValueProvider: false returns the node itself, and true replaces a constant node by a
 * constant provider chosen by the preferred type. A small class tree (TAnimal, TBarkingDog with
 * IBarker, TUnrelatedCar) feeds the cast tests. A shared unit fixture feeds the quantity tests.
 */
#include "CodeEval/uclsExpressionObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <typeinfo>
#include <vector>

#include "ExpressionTestSupport.h"

namespace Vesk {
namespace {

using namespace CodeEval;
using CodeEval::Testing::Box;
using CodeEval::Testing::Msg;
using CodeEval::Testing::RaisedMessage;
using CodeEval::Testing::TVariable;

// A node that overrides only the boxed getter: every other getter goes through the matrix.
class TBoxNode : public TBaseValueProvider {
  VESK_CLASS(TBoxNode, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  // The box is copied only when the status carries a value, so a failing node holds no box, and
  // the destructor clears it under the same test.
  TBoxNode(const TBoxedValue& V, TProviderResult R, bool Constant = false) : FStatus(R), FConstant(Constant) {
    if (HasValue(R)) CopyBoxedValue(FValue, V);
  }
  ~TBoxNode() override {
    if (HasValue(FStatus)) ClearBoxedValue(FValue);
  }
  // Counts the read and throws when FRaise is set. Otherwise it copies the held box into Value
  // only when the status carries a value, and returns the status unchanged, so codes such as
  // sStringConversionDataLoss reach the caller.
  TProviderResult GetValue(TBoxedValue& Value) override {
    ++Reads;
    if (FRaise) throw EInvalidCast(u"boom");
    if (HasValue(FStatus)) CopyBoxedValue(Value, FValue);
    return FStatus;
  }
  bool IsConstant() override { return FConstant; }
  // Number of calls of the boxed getter.
  int Reads = 0;
  // When set, the boxed getter throws EInvalidCast before touching Value.
  bool FRaise = false;

 private:
  TBoxedValue FValue;
  TProviderResult FStatus;
  bool FConstant;
};

// Builds a node that holds its own copy of B, with the given status and constant flag.
TComPtr<TBoxNode> BoxNode(const TBoxedValue& B, TProviderResult R = sOk, bool Constant = false) {
  TComPtr<TBoxNode> N = New<TBoxNode>(B, R, Constant);
  TBoxedValue Copy = B;
  ClearBoxedValue(Copy);  // the table's boxes are built for the node only
  return N;
}

// ---- the conversion matrix --------------------------------------------------------------------------

TEST(ValueProviderBase, ConversionMatrixThroughTheBoxedGetter) {
  const uint64_t UMax = std::numeric_limits<uint64_t>::max();
  struct TCase {
    const char* Name;
    TBoxedValue Source;
    std::function<TProviderResult(IValueProvider&)> Read;
    TProviderResult Expected;
  };
  // The out value starts at 7 so an unwritten result can show. A success with the wrong value is
  // turned into eInvalidOperation, so the value check becomes a result code that the table can
  // compare.
  auto Int32Of = [](int32_t Want) {
    return [Want](IValueProvider& P) {
      int32_t V = 7;
      const TProviderResult R = P.GetValue(V);
      return R == sOk && V != Want ? eInvalidOperation : R;
    };
  };
  auto Int64Of = [](int64_t Want) {
    return [Want](IValueProvider& P) {
      int64_t V = 7;
      const TProviderResult R = P.GetValue(V);
      return R == sOk && V != Want ? eInvalidOperation : R;
    };
  };
  auto ExtOf = [](double Want) {
    return [Want](IValueProvider& P) {
      double V = 7;
      const TProviderResult R = P.GetValue(V);
      return R == sOk && V != Want ? eInvalidOperation : R;
    };
  };
  auto CurOf = [](int64_t Units) {
    return [Units](IValueProvider& P) {
      Currency V{};
      const TProviderResult R = P.GetValue(V);
      return R == sOk && V.Value != Units ? eInvalidOperation : R;
    };
  };
  // Returns only the result code, for cases where the delivered value is not checked.
  auto Get = [](auto Zero) {
    return [Zero](IValueProvider& P) {
      auto V = Zero;
      return P.GetValue(V);
    };
  };
  auto Dec = [](double X) { return TDecimal::Create(X); };
  TDecimal Min64;
  // -2^63 and 2^63 are built from strings: one is the lowest int64, the other is one past the
  // highest.
  ASSERT_TRUE(Min64.FromString(u"-9223372036854775808"));
  TDecimal Past64;
  ASSERT_TRUE(Past64.FromString(u"9223372036854775808"));
  // Currency counts ten-thousandths: 922337203685477 becomes 9223372036854770000 units, which fits
  // below the int64 maximum of 9223372036854775807, while 922337203685478 would need
  // 9223372036854780000 and is refused. 0.00025 gives 2.5 units, which ties to even and becomes 2.
  // A decimal with a fraction is a conversion error, but an integer decimal out of range is an
  // overflow. The largest uint64 read as Extended rounds to 2^64.
  TCase Cases[] = {
      {"Int32 -1 as Integer", Box<bxInt32>(-1), Int32Of(-1), sOk},
      {"Int32 -1 as Int64", Box<bxInt32>(-1), Int64Of(-1), sOk},
      {"Int32 -1 as Cardinal", Box<bxInt32>(-1), Get(uint32_t{}), eprConvertError},
      {"Int32 -1 as UInt64", Box<bxInt32>(-1), Get(uint64_t{}), eprConvertError},
      {"Int32 -1 as Extended", Box<bxInt32>(-1), ExtOf(-1.0), sOk},
      {"Int32 -1 as string", Box<bxInt32>(-1), Get(UnicodeString()), eprConvertError},
      {"UInt64 max as Extended", Box<bxUInt64>(UMax), ExtOf(1.8446744073709552e19), sOk},
      {"UInt64 max as Int64", Box<bxUInt64>(UMax), Get(int64_t{}), eprConvertError},
      {"UInt64 max as Currency", Box<bxUInt64>(UMax), Get(Currency{}), eprConvertError},
      {"UInt64 2^31 as Integer", Box<bxUInt64>(2147483648u), Get(int32_t{}), eprConvertError},
      {"Int64 922337203685477 as Currency", Box<bxInt64>(922337203685477), CurOf(9223372036854770000), sOk},
      {"Int64 922337203685478 as Currency", Box<bxInt64>(922337203685478), Get(Currency{}), eprConvertError},
      {"Extended 0.00005 as Currency (ties to even)", Box<bxExtended>(0.00025), CurOf(2), sOk},
      {"Decimal 2.5 as Int64", Box<bxDecimal>(Dec(2.5)), Get(int64_t{}), eprConvertError},
      {"Decimal 1E20 as Int64", Box<bxDecimal>(Dec(1e20)), Get(int64_t{}), eprOverFlow},
      {"Decimal -2^63 as Int64", Box<bxDecimal>(Min64), Int64Of(std::numeric_limits<int64_t>::min()), sOk},
      {"Decimal 2^63 as Int64", Box<bxDecimal>(Past64), Get(int64_t{}), eprOverFlow},
      {"Boolean as Int32", Box<bxBoolean>(true), Get(int32_t{}), eprConvertError},
      {"Int32 as Boolean", Box<bxInt32>(1), Get(false), eprConvertError},
      {"string of two units as Char", Box<bxUnicodeString>(u"ab"_us), Get(char16_t{}), eprConvertError},
      {"Quantity as Extended", Box<bxQuantity>(TQuantity(2.5, 0.1)), ExtOf(2.5), sOk},
      {"Quantity as Int64", Box<bxQuantity>(TQuantity(2.0)), Get(int64_t{}), eprConvertError},
      {"Int32 as Decimal", Box<bxInt32>(5), Get(TDecimal{}), sOk},
      {"Extended as UnitString", Box<bxExtended>(1.0), Get(TUnitString{}), eprConvertError},
      {"Int32 as Object", Box<bxInt32>(1), Get(static_cast<TObject*>(nullptr)), eprConvertError},
  };
  for (TCase& C : Cases) {
    // Each case gets its own node, so no box is shared between cases.
    auto N = BoxNode(C.Source);
    EXPECT_EQ(C.Read(*N), C.Expected) << C.Name;
  }
}

// The expected bytes match code page 1252, where U+20AC is 0x80 and U+00E9 is 0xE9. The CJK
// character has no byte there, so its AnsiString conversion reports sStringConversionDataLoss.
TEST(ValueProviderBase, CharactersAndCodePages) {
  auto Euro = BoxNode(Box<bxUnicodeString>(u"\u20AC"_us));
  char A = 0;
  EXPECT_EQ(Euro->GetValue(A), sOk);
  EXPECT_EQ(static_cast<uint8_t>(A), 0x80);
  AnsiString S;
  auto Lossy = BoxNode(Box<bxUnicodeString>(UnicodeString(u"\u4E2D")));
  EXPECT_EQ(Lossy->GetValue(S), sStringConversionDataLoss);
  auto E9 = BoxNode(Box<bxAnsiChar>('\xE9'));
  UnicodeString U;
  EXPECT_EQ(E9->GetValue(U), sOk);
  EXPECT_EQ(U, UnicodeString(u"\u00E9"));
}

TEST(ValueProviderBase, ResultCodesOfTheBoxedGetterMerge) {
  // A one-letter AnsiString delivered with loss: the loss survives a good conversion, a refusal wins.
  auto Lossy = BoxNode(Box<bxAnsiString>("x"_as), sStringConversionDataLoss);
  // The node's own status is merged with the conversion's result: the loss code comes back with
  // the converted text, while a refused conversion to Boolean returns eprConvertError instead.
  UnicodeString S;
  EXPECT_EQ(Lossy->GetValue(S), sStringConversionDataLoss);
  EXPECT_EQ(S, u"x"_us);
  bool B = false;
  EXPECT_EQ(Lossy->GetValue(B), eprConvertError);
  // A node without a value answers sNoValue for each typed read. The integer keeps its old value,
  // while the string is emptied.
  auto None = BoxNode(TBoxedValue(), sNoValue);
  int64_t I = 3;
  UnicodeString T = u"kept"_us;
  EXPECT_EQ(None->GetValue(I), sNoValue);
  EXPECT_EQ(None->GetValue(T), sNoValue);
  EXPECT_TRUE(T.IsEmpty()) << "a failing getter leaves no string";
  EXPECT_EQ(I, 3);
}

// The bare base class raises for each operation it does not provide, with a message naming the
// class and the reason. Description prints the value of a node that has one and falls back to the
// class name when the status holds no value.
TEST(ValueProviderBase, PlainBaseAndElementRefusals) {
  auto P = New<TBaseValueProvider>();
  TBoxedValue B;
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { P->GetValue(B); }), "TBaseValueProvider: typed method not implemented");
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { P->Description(); }), "TBaseValueProvider: typed method not implemented");
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { P->GetVariable(); }), "TBaseValueProvider: is not a local");
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { P->GetProcessItem(false); }),
            "TBaseValueProvider: cannot be executed");
  auto Services = New<TBaseCodeElementServices>();
  EXPECT_EQ(RaisedMessage<CodeEval::EInvalidOperation>([&] { Services->GetValueProvider(true, bxVariant); }),
            "TBaseCodeElementServices: does not provide a value");
  EXPECT_EQ(ToUTF8(BoxNode(Box<bxInt32>(42))->Description()), "42");
  EXPECT_EQ(ToUTF8(BoxNode(TBoxedValue(), eprOverFlow)->Description()), "TBoxNode");
}

// ---- folding ----------------------------------------------------------------------------------------

TEST(ConstantFolding, FoldsByThePreferredType) {
  // A constant node asked without optimisation returns itself.
  auto N = BoxNode(Box<bxInt32>(3), sOk, true);
  EXPECT_EQ(N->GetValueProvider(false, bxExtended).Get(), static_cast<IValueProvider*>(N.Get())) << "not optimised";

  // Folding with bxExtended preferred yields an Extended constant of 3.0, while bxVariant keeps
  // the source kind and yields an Int32 constant.
  auto AsExtended = N->GetValueProvider(true, bxExtended);
  auto* E = dynamic_cast<TExtendedConstValueProvider*>(AsExtended.Get());
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->Value(), 3.0);

  auto AsVariant = N->GetValueProvider(true, bxVariant);
  auto* I = dynamic_cast<TInt32ConstValueProvider*>(AsVariant.Get());
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->Value(), 3);

  // A failing fold becomes a constant of the failure.
  auto Big = BoxNode(Box<bxInt64>(int64_t(1) << 40), sOk, true);
  // 2^40 does not fit an Int32, so the fold yields a boxed constant with no type that is still
  // constant and repeats eprConvertError for every getter, including the Extended one.
  auto Failed = Big->GetValueProvider(true, bxInt32);
  ASSERT_NE(dynamic_cast<TBoxedValueConstValueProvider*>(Failed.Get()), nullptr);
  EXPECT_EQ(Failed->GetVType(), TBaseType{});
  EXPECT_TRUE(Failed->IsConstant());
  int32_t V = 0;
  double D = 0;
  EXPECT_EQ(Failed->GetValue(V), eprConvertError);
  EXPECT_EQ(Failed->GetValue(D), eprConvertError);

  // An evaluation that raises leaves the node unfolded.
  auto Raising = BoxNode(Box<bxInt32>(1), sOk, true);
  // The thrown exception stops the fold, so the node itself comes back.
  Raising->FRaise = true;
  EXPECT_EQ(Raising->GetValueProvider(true, bxVariant).Get(), static_cast<IValueProvider*>(Raising.Get()));

  // A constant is never folded again.
  auto C = New<TExtendedConstValueProvider>(2.0);
  EXPECT_EQ(C->GetValueProvider(true, bxInt32).Get(), static_cast<IValueProvider*>(C.Get()));
}

TEST(ConstantFolding, CreateConstantPicksTheClassByKind) {
  // CreateConstantValueProvider picks the class from the box kind. A decimal becomes
  // TDecimalAsExtendedConstValueProvider, whose reported type is bxExtended, not bxDecimal.
  struct {
    TBoxedValue Box;
    TClass Expected;
    TBaseType VType;
  } Cases[] = {
      {Box<bxBoolean>(true), TBooleanConstValueProvider::StaticClass(), bxBoolean},
      {Box<bxUInt64>(5), TUInt64ConstValueProvider::StaticClass(), bxUInt64},
      {Box<bxUnicodeString>(u"s"_us), TUnicodeStringConstValueProvider::StaticClass(), bxUnicodeString},
      {Box<bxDecimal>(TDecimal::Create(int64_t(1))), TDecimalAsExtendedConstValueProvider::StaticClass(), bxExtended},
      {Box<bxGUID>(IValueProvider::IID), TGUIDConstValueProvider::StaticClass(), bxGUID},
      {Box<bxClass>(TObject::StaticClass()), TClassConstValueProvider::StaticClass(), bxClass},
  };
  for (auto& C : Cases) {
    auto S = CreateConstantValueProvider(C.Box);
    auto* O = dynamic_cast<TObject*>(S.Get());
    EXPECT_EQ(O->ClassType(), C.Expected) << ToUTF8(C.Expected->ClassName());
    EXPECT_EQ(S->GetValueProvider(false, bxVariant)->GetVType(), C.VType);
    // The table's boxes are cleared once their case is done.
    ClearBoxedValue(C.Box);
  }
}

// ---- constants --------------------------------------------------------------------------------------

TEST(Constants, DecimalLiteralsHaveADoubleNature) {
  // A decimal constant reports bxExtended and delivers 0.1 as a double, yet it still returns the
  // exact decimal when asked for a TDecimal or a decimal quantity, with no uncertainty and no
  // unit. A decimal quantity constant reports bxQuantity and returns its exact value and
  // uncertainty, or a double quantity of 0.1.
  TDecimal Tenth;
  ASSERT_TRUE(Tenth.FromString(u"0.1"));
  TBoxedValue B = Box<bxDecimal>(Tenth);
  auto P = CreateConstantValueProvider(B)->GetValueProvider(true, bxVariant);
  EXPECT_EQ(P->GetVType(), bxExtended);
  double D = 0;
  EXPECT_EQ(P->GetValue(D), sOk);
  EXPECT_EQ(D, 0.1);
  TDecimal Exact;
  EXPECT_EQ(P->GetValue(Exact), sOk);
  EXPECT_EQ(Exact, Tenth);
  TDecimalQuantity Q;
  EXPECT_EQ(P->GetValue(Q), sOk);
  EXPECT_EQ(Q.RecValue, Tenth);
  EXPECT_TRUE(Q.RecUncertainty.IsZero());
  EXPECT_EQ(Q.RecUnit, nullptr);
  TBoxedValue Out;
  EXPECT_EQ(P->GetValue(Out), sOk);
  EXPECT_EQ(Out.VType, bxExtended);

  TDecimalQuantity DQ{Tenth, TUnsignedSmallDecimal::Create(0.01), nullptr};
  TBoxedValue QB = Box<bxDecimalQuantity>(DQ);
  auto QP = CreateConstantValueProvider(QB)->GetValueProvider(true, bxVariant);
  EXPECT_EQ(QP->GetVType(), bxQuantity);
  TDecimalQuantity Back;
  EXPECT_EQ(QP->GetValue(Back), sOk);
  EXPECT_EQ(Back.RecValue, Tenth);
  EXPECT_EQ(Back.RecUncertainty, DQ.RecUncertainty);
  TQuantity AsDouble;
  EXPECT_EQ(QP->GetValue(AsDouble), sOk);
  EXPECT_EQ(AsDouble.RecValue, 0.1);
}

TEST(Constants, BoxedConstructorsAcceptOnlyTheirSources) {
  // A constructor that takes a box converts it to its own type and raises EConstantInit when that
  // conversion fails: -1 has no UInt64 form, and the CJK character has no AnsiString form.
  EXPECT_EQ(RaisedMessage<EConstantInit>([] { New<TUInt64ConstValueProvider>(Box<bxInt32>(-1)); }),
            "TUInt64ConstValueProvider: error SetValueAsBoxedValue");
  // 5 converted to UInt64 reads back as 5 through the Cardinal, Integer and Int64 getters, so the
  // sum is 15.
  auto Five = New<TUInt64ConstValueProvider>(Box<bxInt32>(5));
  uint32_t C = 0;
  int32_t I = 0;
  int64_t L = 0;
  EXPECT_EQ(Five->GetValue(C), sOk);
  EXPECT_EQ(Five->GetValue(I), sOk);
  EXPECT_EQ(Five->GetValue(L), sOk);
  EXPECT_EQ(C + I + L, 15u);

  TBoxedValue Han = Box<bxUnicodeString>(UnicodeString(u"\u4E2D"));
  EXPECT_EQ(RaisedMessage<EConstantInit>([&] { New<TAnsiStringConstValueProvider>(Han); }),
            "TAnsiStringConstValueProvider: error SetValueAsBoxedValue");
  auto U = New<TUnicodeStringConstValueProvider>(Han);
  ClearBoxedValue(Han);
  AnsiString A1, A2;
  EXPECT_EQ(U->GetValue(A1), sStringConversionDataLoss);
  // The conversion kept from the first read returns the same loss code and text on the second
  // read.
  EXPECT_EQ(U->GetValue(A2), sStringConversionDataLoss) << "the kept conversion keeps its code";
  EXPECT_EQ(A1, A2);
  // The quantity constant refuses a decimal source.
  EXPECT_THROW(New<TQuantityConstValueProvider>(Box<bxDecimal>(TDecimal::Create(int64_t(1)))), EConstantInit);
}

TEST(Constants, TypedGettersOfTheIntegerAndCharacterConstants) {
  // 2^32 fits UInt64 but neither Cardinal nor Integer, and -1 fits no unsigned type. U+0100 has no
  // one-byte form, while é maps to 0xE9.
  auto Big = New<TInt64ConstValueProvider>(int64_t(4294967296));
  uint32_t C = 0;
  uint64_t U = 0;
  int32_t I = 0;
  EXPECT_EQ(Big->GetValue(C), eprConvertError);
  EXPECT_EQ(Big->GetValue(U), sOk);
  EXPECT_EQ(U, 4294967296u);
  EXPECT_EQ(Big->GetValue(I), eprConvertError);
  auto Neg = New<TInt32ConstValueProvider>(int64_t(-1));
  EXPECT_EQ(Neg->GetValue(C), eprConvertError);
  EXPECT_EQ(Neg->GetValue(U), eprConvertError);
  auto W = New<TWideCharConstValueProvider>(u'\u0100');
  char A = 0;
  EXPECT_EQ(W->GetValue(A), eprConvertError);
  auto E = New<TWideCharConstValueProvider>(u'\u00E9');
  EXPECT_EQ(E->GetValue(A), sOk);
  EXPECT_EQ(static_cast<uint8_t>(A), 0xE9);
  int Marker = 0;
  // A pointer constant delivers a bxPointer box that carries both the address and the type
  // information.
  auto P = New<TPointerConstValueProvider>(TTypedPointer{&Marker, TypeInfo<int32_t>()});
  TBoxedValue B;
  EXPECT_EQ(P->GetValue(B), sOk);
  EXPECT_EQ(B.VType, bxPointer);
  EXPECT_EQ(B.VPointer.Pointer, &Marker);
  EXPECT_EQ(B.VPointer.TypeInfo, TypeInfo<int32_t>());
}

// Integer constants and locals read as integers answer as the matrix does, at the edges of every range.
TEST(Constants, IntegerGettersAgreeWithTheMatrix) {
  const std::vector<TBoxedValue> Boxes = {
      Box<bxInt32>(std::numeric_limits<int32_t>::min()),   Box<bxInt32>(-1),
      Box<bxInt32>(std::numeric_limits<int32_t>::max()),   Box<bxUInt32>(0),
      Box<bxUInt32>(std::numeric_limits<uint32_t>::max()), Box<bxInt64>(std::numeric_limits<int64_t>::min()),
      Box<bxInt64>(std::numeric_limits<int64_t>::max()),   Box<bxUInt64>(std::numeric_limits<uint64_t>::max()),
      Box<bxUInt64>(7)};
  // The matrix result on the same box is the reference. Values are compared only when the matrix
  // succeeds, since a failed read may leave the output unspecified.
  const auto Check = [](IValueProvider& P, const TBoxedValue& B, auto Expected) {
    using T = decltype(Expected);
    T FromMatrix{}, FromNode{};
    const TProviderResult M = ConvertBoxedValue(B, FromMatrix);
    EXPECT_EQ(P.GetValue(FromNode), M) << "kind " << B.VType << " as " << typeid(T).name();
    if (M == sOk) EXPECT_EQ(FromNode, FromMatrix) << "kind " << B.VType << " as " << typeid(T).name();
  };
  for (const TBoxedValue& B : Boxes) {
    // The cache lives on the stack for one box; the local reads it through a pointer to Slot.
    TResultCache Cache;
    Cache.RecValue = B;
    Cache.RecValueStatus = sOk;
    PResultCache Slot = &Cache;
    const TComPtr<IValueProvider> Local = New<TLocalValueProvider>(&Slot, bxVariant);
    // The constant is asked without optimisation, so its own typed getters are compared and not a
    // folded replacement.
    const TComPtr<IValueProvider> Constant = CreateConstantValueProvider(B)->GetValueProvider(false, B.VType);
    for (IValueProvider* P : {Local.Get(), Constant.Get()}) {
      Check(*P, B, int32_t{});
      Check(*P, B, int64_t{});
      Check(*P, B, uint32_t{});
      Check(*P, B, uint64_t{});
      Check(*P, B, double{});
    }
  }
}

TEST(Constants, BoxedConstantsCopyWhatTheyDeliver) {
  // Builds an array of two strings, hands it to a boxed constant, then clears the source. Each
  // read must yield a separate array: clearing one copy leaves the other and the constant's own
  // value intact.
  TBoxedValueArray Arr(2);
  StoreInBox<bxUnicodeString>(Arr[0], u"a"_us);
  StoreInBox<bxUnicodeString>(Arr[1], UnicodeString(u"bc"));
  TBoxedValue Source;
  Source.SetArray(std::move(Arr));
  auto C = New<TBoxedValueConstValueProvider>(Source, sOk);
  ClearBoxedValue(Source);
  TBoxedValue First, Second;
  EXPECT_EQ(C->GetValue(First), sOk);
  EXPECT_EQ(C->GetValue(Second), sOk);
  EXPECT_NE(First.VArray.FArray, Second.VArray.FArray);
  ClearBoxedValue(First);
  EXPECT_EQ(Second.VArray.Length(), 2);
  EXPECT_EQ(Second.VArray[1].VUnicodeString.View(), u"bc");
  ClearBoxedValue(Second);
  TBoxedValue Third;
  EXPECT_EQ(C->GetValue(Third), sOk);
  EXPECT_EQ(Third.VArray[0].VUnicodeString.View(), u"a");
  ClearBoxedValue(Third);

  // A constant with a failing status describes itself by its class name.
  auto Failing = New<TBoxedValueConstValueProvider>(TBoxedValue(), eprOverFlow);
  EXPECT_EQ(ToUTF8(Failing->Description()), "TBoxedValueConstValueProvider");
}

// ---- units held by constants ------------------------------------------------------------------------

struct TMetreSecondHertz {
  // Units m and s, their derived strings, and Hz defined as the reciprocal of s. Each unit's
  // reference count is raised by one so the fixture holds a reference of its own.
  PUnit m, s, hz;
  PUnitString M, S, PerS, Hz;
  TMetreSecondHertz() {
    TUnitRegister& R = UnitRegister();
    m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
    s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
    ++m->RecRefCount;
    ++s->RecRefCount;
    M = m->RecUnitString;
    S = s->RecUnitString;
    PerS = R.Reciprocal(S);
    hz = R.NewUnit(u"Hz", PerS, {}, false, Kilo);
    ++hz->RecRefCount;
    Hz = hz->RecUnitString;
  }
};
// A function-local static creates the units once, on first use, and every test that calls this
// shares them.
const TMetreSecondHertz& MetreSecondHertz() {
  static const TMetreSecondHertz U;
  return U;
}

TEST(Constants, UnitStringsSurviveACleanUpWhileTheConstantLives) {
  // m/s² is built from existing units, and its text is kept so it can be compared after the
  // register's clean-ups.
  const auto& U = MetreSecondHertz();
  // A unit string made only for this constant (kept by nothing else).
  PUnitString MPerS2 = UnitRegister().Operate(U.M, UnitRegister().Power(U.S, 2), TUnitRegister::uoDivide);
  const UnicodeString Text = UnitRegister().UnitStringToStr(MPerS2);
  {
    auto C = New<TQuantityConstValueProvider>(TQuantity(9.81, 0, MPerS2));
    // The clean-up runs while the constant exists; reading the quantity afterwards must still give
    // the same unit text.
    UnitRegister().CleanUp();
    TQuantity Q;
    EXPECT_EQ(C->GetValue(Q), sOk);
    EXPECT_EQ(UnitRegister().UnitStringToStr(Q.RecUnit), Text) << "the unit string is still interned";
  }
  // Once the constant is gone its callback no longer reports the unit string.
  UnitRegister().CleanUp();
  // After the constant is gone and another clean-up has run, building m/s² again must still give
  // the same text.
  PUnitString Again = UnitRegister().Operate(U.M, UnitRegister().Power(U.S, 2), TUnitRegister::uoDivide);
  EXPECT_EQ(UnitRegister().UnitStringToStr(Again), Text);
}

// ---- locals -----------------------------------------------------------------------------------------

TEST(Locals, ReadTheCurrentCacheInPlace) {
  // The local reads through V's slot on each call: sNoValue before any assignment, then each newly
  // stored value and its status, such as the data-loss code. A decimal quantity reads as a decimal
  // and as 2.5 in a double, but not as a unit string.
  TVariable V;
  auto L = New<TLocalValueProvider>(V.Address(), bxVariant);
  int64_t I = 0;
  EXPECT_EQ(L->GetValue(I), sNoValue) << "never assigned";
  V.Set<bxInt32>(-1);
  uint32_t C = 0;
  EXPECT_EQ(L->GetValue(C), eprConvertError);
  EXPECT_EQ(L->GetValue(I), sOk);
  EXPECT_EQ(I, -1);
  V.Set<bxInt64>(42);
  EXPECT_EQ(L->GetVType(), bxVariant);
  EXPECT_EQ(L->GetValue(I), sOk);
  EXPECT_EQ(I, 42);
  V.Set<bxAnsiString>("q"_as, sStringConversionDataLoss);
  UnicodeString S;
  bool B = false;
  EXPECT_EQ(L->GetValue(S), sStringConversionDataLoss);
  EXPECT_EQ(L->GetValue(B), eprConvertError);
  V.Set<bxDecimalQuantity>(TDecimalQuantity{TDecimal::Create(2.5), {}, MetreSecondHertz().M});
  TDecimal D;
  double X = 0;
  TUnitString US;
  EXPECT_EQ(L->GetValue(D), sOk);
  EXPECT_EQ(L->GetValue(X), sOk);
  EXPECT_EQ(X, 2.5);
  EXPECT_EQ(L->GetValue(US), eprConvertError);
  // A new cache behind the same slot is seen at once.
  TResultCache Other;
  // A second cache is made and the slot is pointed at it, so the next read must see 9 without any
  // rebuild of the local.
  StoreInBox<bxInt32>(Other.RecValue, 9);
  Other.RecValueStatus = sOk;
  V.Slot = &Other;
  EXPECT_EQ(L->GetValue(I), sOk);
  EXPECT_EQ(I, 9);
  EXPECT_EQ(L->GetVariable(), V.Address());
  // Points the slot back at V's own cache before Other, a local, goes out of scope.
  V.Slot = &V.Cache;
}

TEST(Locals, ArraysAreCopiedForEveryReader) {
  // A local holding an array gives each reader its own copy: clearing one read leaves the other
  // read and the cache intact.
  TVariable V;
  TBoxedValueArray A(1);
  StoreInBox<bxUnicodeString>(A[0], UnicodeString(u"xyz"));
  V.Cache.RecValue.SetArray(std::move(A));
  V.Cache.RecValueStatus = sOk;
  auto L = New<TLocalValueProvider>(V.Address(), bxArray);
  TBoxedValue One, Two;
  ASSERT_EQ(L->GetValue(One), sOk);
  ASSERT_EQ(L->GetValue(Two), sOk);
  ClearBoxedValue(One);
  EXPECT_EQ(Two.VArray[0].VUnicodeString.View(), u"xyz");
  EXPECT_EQ(V.Cache.RecValue.VArray[0].VUnicodeString.View(), u"xyz");
  ClearBoxedValue(Two);
}

// A small class tree for the class tests.
class TAnimal : public TInterfacedObject {
  VESK_CLASS(TAnimal, TInterfacedObject)
};
class IBarker : public virtual IInterface {
  VESK_INTERFACE(IBarker, "{0A4C7E2B-96D1-4F3A-8B5E-2C7D9E1F0A63}")
 public:
  virtual int32_t Bark() = 0;
};
// A TAnimal that also implements IBarker; Bark returns 3 so the interface tests can tell a real
// IBarker.
class TBarkingDog : public TAnimal, public IBarker {
  VESK_CLASS(TBarkingDog, TAnimal)
  int32_t Bark() override { return 3; }
};
// Neither a TAnimal nor an IBarker.
class TUnrelatedCar : public TInterfacedObject {
  VESK_CLASS(TUnrelatedCar, TInterfacedObject)
};

TEST(Locals, ObjectLocalsCheckTheClass) {
  TVariable V;
  // An object local restricted to TAnimal: nil passes as nil, a dog passes, and a car is refused
  // by both the typed and the boxed getter.
  auto L = New<TLocalObjectValueProvider>(V.Address(), TAnimal::StaticClass());
  V.Set<bxObject>(nullptr);
  // O starts as a non-null value so that a written nil can be seen.
  TObject* O = reinterpret_cast<TObject*>(1);
  EXPECT_EQ(L->GetValue(O), sOk);
  EXPECT_EQ(O, nullptr);
  auto Dog = New<TBarkingDog>();
  V.Set<bxObject>(Dog.Get());
  TBoxedValue B;
  EXPECT_EQ(L->GetValue(B), sOk);
  EXPECT_EQ(B.VObject, static_cast<TObject*>(Dog.Get()));
  auto Car = New<TUnrelatedCar>();
  V.Set<bxObject>(Car.Get());
  EXPECT_EQ(L->GetValue(O), eprConvertError);
  EXPECT_EQ(L->GetValue(B), eprConvertError);
  // A freed object stays a freed one, unread: whoever uses it reports the instance error.
  TObject* Freed = New<TBarkingDog>().Get();
  // The temporary TComPtr from New dies at the end of its full expression, freeing the dog and
  // leaving a dangling pointer. The local hands that pointer back unchanged without reading the
  // object.
  V.Set<bxObject>(Freed);
  EXPECT_EQ(L->GetValue(O), sOk);
  EXPECT_FALSE(TObject::IsLiveObject(O));
  EXPECT_NE(O, nullptr);
}

// ---- is, as, operators and arrays -------------------------------------------------------------------

TComPtr<IValueProvider> ObjectConst(TObject* O) { return New<TObjectConstValueProvider>(O); }

TEST(IsAs, FixedAndComputedClasses) {
  // For a fixed class, is answers sOk with true or false, and nil is not an animal. An operand
  // without a value makes is return eInvalidOperand, while as passes on the operand's own code,
  // here eInvalidParameter.
  auto Dog = New<TBarkingDog>();
  auto Car = New<TUnrelatedCar>();
  auto AnimalClass = New<TClassConstValueProvider>(TAnimal::StaticClass());
  struct {
    const char* Name;
    TComPtr<IValueProvider> Object;
    TProviderResult IsResult;
    bool Is;
    TProviderResult AsResult;
  } Cases[] = {
      {"dog", ObjectConst(Dog.Get()), sOk, true, sOk},
      {"car", ObjectConst(Car.Get()), sOk, false, eprConvertError},
      {"nil", ObjectConst(nullptr), sOk, false, eprConvertError},
      {"no value", New<TBoxedValueConstValueProvider>(TBoxedValue(), eInvalidParameter), eInvalidOperand, false,
       eInvalidParameter},
  };
  for (auto& C : Cases) {
    auto Is = AnimalClass->GetObjectIsClassValueProvider(true, C.Object);
    ASSERT_NE(dynamic_cast<TClassTypeIsOperatorBooleanValueProvider*>(Is.Get()), nullptr);
    bool B = !C.Is;
    EXPECT_EQ(Is->GetValue(B), C.IsResult) << C.Name;
    if (C.IsResult == sOk) {
      EXPECT_EQ(B, C.Is) << C.Name;
    }
    auto As = AnimalClass->GetObjectAsTypeValueProvider(true, C.Object);
    TObject* O = nullptr;
    EXPECT_EQ(As->GetValue(O), C.AsResult) << C.Name;
  }
  // A class computed at run time: a local holding a class, then a string.
  TVariable V;
  // The class comes from a local read at evaluation time. With a class stored, is and as work as
  // with a fixed class. With a string stored, is reports eInvalidOperand and as reports
  // eprConvertError.
  auto L = New<TLocalValueProvider>(V.Address(), bxVariant);
  V.Set<bxClass>(TAnimal::StaticClass());
  auto Is = L->GetObjectIsClassValueProvider(true, ObjectConst(Dog.Get()));
  auto As = L->GetObjectAsTypeValueProvider(true, ObjectConst(Car.Get()));
  bool B = false;
  TObject* O = nullptr;
  EXPECT_EQ(Is->GetValue(B), sOk);
  EXPECT_TRUE(B);
  EXPECT_EQ(As->GetValue(O), eprConvertError);
  V.Set<bxUnicodeString>(u"TAnimal"_us);
  EXPECT_EQ(Is->GetValue(B), eInvalidOperand);
  EXPECT_EQ(As->GetValue(O), eprConvertError);
  // A freed object is never read: the operand counts as unreadable.
  TObject* Freed = New<TBarkingDog>().Get();
  // The freed dog's pointer is handed over without its object being read, and is reports the
  // operand as invalid.
  auto IsFreed = AnimalClass->GetObjectIsClassValueProvider(true, ObjectConst(Freed));
  EXPECT_EQ(IsFreed->GetValue(B), eInvalidOperand);
}

class TKennel : public TBaseDataClass {
  // A data class that decides membership through ClassOf; only TBarkingDog instances, and never
  // nil, belong to it.
  VESK_CLASS(TKennel, TBaseDataClass)
  bool ClassOf(TObject* Instance) override { return Instance && Instance->Is<TBarkingDog>(); }
};

TEST(IsAs, DataClassesDecideByClassOf) {
  TInPlace<TKennel> Kennel;
  auto Dog = New<TBarkingDog>();
  auto Car = New<TUnrelatedCar>();
  // Is and as against a data class follow ClassOf: a dog is accepted, and a car is refused by as.
  auto K = New<TDataclassConstValueProvider>(static_cast<TBaseDataClass*>(&Kennel));
  bool B = false;
  EXPECT_EQ(K->GetObjectIsClassValueProvider(true, ObjectConst(Dog.Get()))->GetValue(B), sOk);
  EXPECT_TRUE(B);
  TObject* O = nullptr;
  EXPECT_EQ(K->GetObjectAsTypeValueProvider(true, ObjectConst(Car.Get()))->GetValue(O), eprConvertError);
}

TEST(IsAs, InterfaceCasts) {
  // The provider class is chosen from the operand: an object constant gets the from-object cast,
  // an interface constant the from-interface cast, and a local the general cast that inspects the
  // value at each read. A nil object casts to an empty interface with sOk.
  auto Dog = New<TBarkingDog>();
  auto Car = New<TUnrelatedCar>();
  auto Barker = New<TInterfaceReferenceConstValueProvider>(IBarker::IID);
  TComPtr<IInterface> I;
  auto FromDog = Barker->GetObjectAsTypeValueProvider(true, ObjectConst(Dog.Get()));
  ASSERT_NE(dynamic_cast<TInterfaceFromObjectAsOperatorValueProvider*>(FromDog.Get()), nullptr);
  EXPECT_EQ(FromDog->GetValue(I), sOk);
  auto Bark = Supports<IBarker>(I);
  ASSERT_TRUE(Bark);
  EXPECT_EQ(Bark->Bark(), 3);
  EXPECT_EQ(Barker->GetObjectAsTypeValueProvider(true, ObjectConst(Car.Get()))->GetValue(I), eprConvertError);
  EXPECT_EQ(Barker->GetObjectAsTypeValueProvider(true, ObjectConst(nullptr))->GetValue(I), sOk);
  EXPECT_FALSE(I);
  // From an interface operand, and from an operand known only at run time.
  auto DogIntf = New<TInterfaceConstValueProvider>(TComPtr<IInterface>(static_cast<IInterface*>(static_cast<TAnimal*>(Dog.Get()))));
  auto FromIntf = Barker->GetObjectAsTypeValueProvider(true, DogIntf);
  ASSERT_NE(dynamic_cast<TInterfaceFromInterfaceAsOperatorValueProvider*>(FromIntf.Get()), nullptr);
  EXPECT_EQ(FromIntf->GetValue(I), sOk);
  EXPECT_TRUE(Supports<IBarker>(I));
  TVariable V;
  V.Set<bxInt32>(5);
  // The general cast decides on each read: an Int32 in the local is refused, while an object or an
  // interface that supports IBarker succeeds.
  auto Runtime = Barker->GetObjectAsTypeValueProvider(true, New<TLocalValueProvider>(V.Address(), bxVariant));
  ASSERT_NE(dynamic_cast<TInterfaceAsOperatorValueProvider*>(Runtime.Get()), nullptr);
  EXPECT_EQ(Runtime->GetValue(I), eprConvertError);
  V.Set<bxObject>(Dog.Get());
  EXPECT_EQ(Runtime->GetValue(I), sOk);
  I.Reset();
  TComPtr<IInterface> Keep(static_cast<IInterface*>(static_cast<TAnimal*>(Dog.Get())));
  V.Set<bxInterface>(Keep);
  EXPECT_EQ(Runtime->GetValue(I), sOk);
  EXPECT_TRUE(Supports<IBarker>(I));
}

// "is" with an interface type answers by the interface; a refused cast leaves the note that names the
// object's class (or an interface) and the interface, taken once.
TEST(IsAs, InterfaceTestsAndTheNoteOfARefusedCast) {
  // Is with an interface type answers by whether the operand supports it, and nil is false. A
  // freed object or an operand that is not an object or interface gives eInvalidOperand.
  auto Dog = New<TBarkingDog>();
  auto Car = New<TUnrelatedCar>();
  auto Barker = New<TInterfaceReferenceConstValueProvider>(IBarker::IID);
  bool B = false;
  EXPECT_EQ(Barker->GetObjectIsClassValueProvider(true, ObjectConst(Dog.Get()))->GetValue(B), sOk);
  EXPECT_TRUE(B);
  EXPECT_EQ(Barker->GetObjectIsClassValueProvider(true, ObjectConst(Car.Get()))->GetValue(B), sOk);
  EXPECT_FALSE(B);
  B = true;
  EXPECT_EQ(Barker->GetObjectIsClassValueProvider(true, ObjectConst(nullptr))->GetValue(B), sOk);
  EXPECT_FALSE(B);
  auto DogIntf = New<TInterfaceConstValueProvider>(
      TComPtr<IInterface>(static_cast<IInterface*>(static_cast<TAnimal*>(Dog.Get()))));
  EXPECT_EQ(Barker->GetObjectIsClassValueProvider(true, DogIntf)->GetValue(B), sOk);
  EXPECT_TRUE(B);
  TObject* Freed = New<TBarkingDog>().Get();
  EXPECT_EQ(Barker->GetObjectIsClassValueProvider(true, ObjectConst(Freed))->GetValue(B), eInvalidOperand);
  EXPECT_EQ(
      Barker->GetObjectIsClassValueProvider(true, New<TInt32ConstValueProvider>(int64_t(5)))->GetValue(B),
      eInvalidOperand);

  // Drops any note left by earlier casts, so the first take below sees only this test's note.
  DiscardInterfaceCastFailure();
  UnicodeString Reason;
  TComPtr<IInterface> I;
  EXPECT_EQ(Barker->GetObjectAsTypeValueProvider(true, ObjectConst(Car.Get()))->GetValue(I), eprConvertError);
  ASSERT_TRUE(TakeInterfaceCastFailure(Reason));
  EXPECT_EQ(Reason, u"an object of class \"TUnrelatedCar\" does not support the interface \"IBarker\""_us);
  EXPECT_FALSE(TakeInterfaceCastFailure(Reason)) << "taken once";
  auto CarIntf = New<TInterfaceConstValueProvider>(TComPtr<IInterface>(static_cast<IInterface*>(Car.Get())));
  EXPECT_EQ(Barker->GetObjectAsTypeValueProvider(true, CarIntf)->GetValue(I), eprConvertError);
  ASSERT_TRUE(TakeInterfaceCastFailure(Reason));
  EXPECT_EQ(Reason, u"the interface does not support the interface \"IBarker\""_us);
  EXPECT_EQ(Barker->GetObjectAsTypeValueProvider(true, ObjectConst(Dog.Get()))->GetValue(I), sOk);
  EXPECT_FALSE(TakeInterfaceCastFailure(Reason)) << "a cast that holds leaves no note";
}

TEST(IsAs, ClassOfAnInstance) {
  auto Dog = New<TBarkingDog>();
  // Yields the class of the instance held by the operand, here TBarkingDog. A nil instance gives
  // eInvalidParameter.
  auto Of = New<TObjectAsClassTypeValueProvider>(TComPtr<ICodeElementServices>(New<TObjectConstValueProvider>(Dog.Get())));
  // The provider is taken before Of is released and is read afterwards.
  auto P = Of->GetValueProvider(false, bxVariant);
  Of->Release();
  TBoxedValue B;
  EXPECT_EQ(P->GetValue(B), sOk);
  EXPECT_EQ(B.VClass, TBarkingDog::StaticClass());
  auto OfNil = New<TObjectAsClassTypeValueProvider>(TComPtr<ICodeElementServices>(New<TObjectConstValueProvider>(nullptr)));
  TClass C = nullptr;
  EXPECT_EQ(OfNil->GetValueProvider(false, bxVariant)->GetValue(C), eInvalidParameter);
}

TEST(Operators, ConstantWhenTheirOperandsAre) {
  // A unary or binary operator is constant only when all of its operands are; one local operand
  // makes it non-constant.
  auto K = TComPtr<IValueProvider>(New<TInt32ConstValueProvider>(int64_t(1)));
  TVariable V;
  auto L = TComPtr<IValueProvider>(New<TLocalValueProvider>(V.Address(), bxInt32));
  EXPECT_TRUE(New<TUnaryOperator>(opUnaryMinus, K)->IsConstant());
  EXPECT_FALSE(New<TUnaryOperator>(opUnaryMinus, L)->IsConstant());
  EXPECT_TRUE(New<TBinaryOperator>(opAdd, K, K)->IsConstant());
  EXPECT_FALSE(New<TBinaryOperator>(opAdd, K, L)->IsConstant());
  TBoxedValue B;
  EXPECT_EQ(RaisedMessage<ENotImplemented>([&] { New<TBinaryOperator>(opAdd, K, K)->GetValue(B); }),
            "TBinaryOperator: typed method not implemented");
  // Without a getter the fold raises and the node stays as it is.
  auto Op = New<TBinaryOperator>(opAdd, K, K);
  // TBinaryOperator has no boxed getter, so the fold's evaluation raises ENotImplemented and the
  // operator itself comes back unfolded.
  EXPECT_EQ(Op->GetValueProvider(true, bxVariant).Get(), static_cast<IValueProvider*>(Op.Get()));
}

TEST(ArrayLiteral, FailingElementsStayEmpty) {
  // The array literal is built from three element providers, the middle one failing with
  // eprOverFlow.
  auto A = New<TArrayObj>();
  TCodeElementServicesArray Elements = {
      New<TInt32ConstValueProvider>(int64_t(1)),
      New<TBoxedValueConstValueProvider>(TBoxedValue(), eprOverFlow),
      New<TUnicodeStringConstValueProvider>(u"three"_us),
  };
  A->AddElementServices(Elements);
  // The provider is taken before A is released and is read afterwards.
  auto P = A->GetValueProvider(true, bxVariant);
  A->Release();
  // The array provider is not reported as constant, even though each of its elements is a constant
  // provider.
  EXPECT_FALSE(P->IsConstant());
  TBoxedValue B;
  // A failing element does not fail the array: the read succeeds, and that element's slot stays an
  // empty box with no type, while the others hold their values.
  ASSERT_EQ(P->GetValue(B), sOk);
  ASSERT_EQ(B.VType, bxArray);
  ASSERT_EQ(B.VArray.Length(), 3);
  EXPECT_EQ(B.VArray[0].VInt32, 1);
  EXPECT_EQ(B.VArray[1].VType, TBaseType{});
  EXPECT_EQ(B.VArray[2].VUnicodeString.View(), u"three");
  ClearBoxedValue(B);
}

}  // namespace
}  // namespace Vesk
