/*
 * Tests the system functions registered for scripts through the shared test world. The groups are
 * constants and casts, formatting and text codes, dates and file times, the status tests,
 * arithmetic faults, reference tests, bit flags, mathematics, constant folding, the environment
 * procedures, data classes, and the properties of the quantity and decimal base types. Most checks
 * render status and value as text. EvalAs and StatusAs ask for a given base type, and
 * RaisedMessage captures what is raised while binding or running. Variables and constants that
 * some tests register are kept in function-local statics, so each is added once per process.
 */
#include "CodeUnits/uclsSystemFunctionWrappers.h"

#include <cstdlib>
#include <ctime>

#include "CodeUnitsTestSupport.h"
#include "Utils/uclsEnvironment.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// Is64Bit is expected True, so these expectations assume a 64-bit build. CastAsSignedByte reads a
// value 0..255 as a signed byte: 255 gives -1 and 128 gives -128. CastAsInt64 accepts whole values
// of other types, but neither 2.5 nor a non-number.
TEST(SystemFunctions, ConstantsAndCasts) {
  ExpectAll({
      {u"Is64Bit", "sOk: True"},
      {u"Is32Bit", "sOk: False"},
      {u"IsEmpty(EmptyValue)", "sOk: True"},
      {u"IsNull(Null)", "sOk: True"},
      {u"IsNull(Unassigned)", "sOk: False"},
      {u"IsNull(EmptyParam)", "sOk: False"},
      {u"CastAsSignedByte(255)", "sOk: -1"},
      {u"CastAsSignedByte(127)", "sOk: 127"},
      {u"CastAsSignedByte(128)", "sOk: -128"},
      {u"CastAsInt64('12')", "sOk: 12"},
      {u"CastAsInt64(True)", "sOk: 1"},
      {u"CastAsInt64(3.0)", "sOk: 3"},
      {u"CastAsInt64(2.5)", "eprConvertError"},
      {u"CastAsInt64('x')", "eprConvertError"},
  });
  // 256 does not fit the Byte parameter and raises. CastAsInt64's failures, by contrast, come back
  // as a status.
  EXPECT_EQ(RaisedMessage([] { Eval(u"CastAsSignedByte(256)"); }),
            "TCastAsSignedByteFunction: invalid value for parameter 1 (Value: Byte)");
}

// A missing or mismatched format argument gives eInvalidOperation. '%5.1f' rounds 2.25 to 2.3 and
// '%x' writes upper-case hex. ConcatExt's second argument skips empty parts. ViStripCommand drops
// the text up to the first blank and returns a text without one unchanged. CodeToFloat accepts
// only '.' as the decimal separator and refuses an empty text.
TEST(SystemFunctions, FormattingAndTextCodes) {
  ExpectAll({
      {u"Format('plain')", "sOk: plain"},
      {u"Format('%d-%s', 12, 'ab')", "sOk: 12-ab"},
      {u"WideFormat('%d-%s', 12, 'ab')", "sOk: 12-ab"},
      {u"AnsiFormat('%d-%s', 12, 'ab')", "sOk: 12-ab"},
      {u"ViFormat('%.3f', 1.5)", "sOk: 1.500"},
      {u"Format('%d')", "eInvalidOperation"},
      {u"Format('%d', 'x')", "eInvalidOperation"},
      {u"Format('%5.1f|%-4d|%x', 2.25, 7, 255)", "sOk:   2.3|7   |FF"},
      {u"ConcatExt(',', True, 'a', '', 'b')", "sOk: a,b"},
      {u"ConcatExt(',', False, 'a', '', 'b')", "sOk: a,,b"},
      {u"ConcatExt(',', True, '', '')", "sOk: "},
      {u"ViStripCommand('MEAS:VOLT 1.25E-3')", "sOk: 1.25E-3"},
      {u"ViStripCommand('A B C')", "sOk: B C"},
      {u"ViStripCommand('NOBLANK')", "sOk: NOBLANK"},
      {u"CodeToFloat('2.5E3')", "sOk: 2500"},
      {u"CodeToFloat('1,5')", "eprConvertError"},
      {u"CodeToFloat('')", "eprConvertError"},
      {u"Length(Utf8String('\u00e9'))", "sOk: 2"},
  });
  // The text form reads back as the very same double, with "." whatever the locale.
  for (const char16_t* Value : {u"0.1", u"1/3", u"-123456789.123456789", u"1e-300", u"6.02214076e23"}) {
    // Each value is itself evaluated as an expression, so '1/3' is a division. FloatToCode must
    // write enough digits for the identical double to be read back.
    const UnicodeString Code =
        UnicodeString(u"CodeToFloat(FloatToCode(") + UnicodeString(Value) + UnicodeString(u"))");
    const double Original = EvalAs<double>(Value, bxExtended);
    EXPECT_EQ(EvalAs<double>(Code.c_str(), bxExtended), Original) << ToUTF8(Code);
  }
  // 0.5 is written in its shortest form, without trailing zeros or an exponent.
  EXPECT_EQ(ToUTF8(EvalAs<UnicodeString>(u"FloatToCode(0.5)", bxUnicodeString)), "0.5");
}

TEST(SystemFunctions, A8BitFormatAgreesWithTheWideOne) {
  // Both 8-bit formats give equal text for %s and %g.
  EXPECT_EQ(Eval(u"AnsiFormat('%s=%g', 'x', 0.25) = ViFormat('%s=%g', 'x', 0.25)"), "sOk: True");
  EXPECT_EQ(Eval(u"Format('%s', 'x') = WideFormat('%s', 'x')"), "sOk: True");
}

TEST(SystemFunctions, EncodingDatesAndFileTimes) {
  EXPECT_EQ(EvalAs<double>(u"EncodeDateTime(2024)", bxExtended), 45292.0);  // 1 January 2024
  // 29 February is 59 days after 1 January, and 12 o'clock adds half a day: 45292 + 59 + 0.5 =
  // 45351.5.
  EXPECT_EQ(EvalAs<double>(u"EncodeDateTime(2024, 2, 29, 12)", bxExtended), 45351.5);
  // The seventh part is milliseconds: 500 ms is 0.5 of the 86400 seconds in a day.
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"EncodeDateTime(2024, 1, 1, 0, 0, 0, 500)", bxExtended),
                   45292.0 + 0.5 / 86400);
  // An impossible date or hour fails as an operation, and a year outside the accepted range fails
  // as a parameter. EncodeFiletime refuses 31 December 1600, the day before the FILETIME epoch.
  ExpectAll({
      {u"EncodeDateTime(2024, 2, 30)", "eInvalidOperation"},
      {u"EncodeDateTime(2024, 1, 1, 24)", "eInvalidOperation"},
      {u"EncodeDateTime(70000)", "eInvalidParameter"},
      {u"EncodeDateTime(-1)", "eInvalidParameter"},
      {u"EncodeFiletime(2024, 2, 30, 0, 0, 0, 0)", "eInvalidOperation"},
      {u"EncodeFiletime(1600, 12, 31, 0, 0, 0, 0)", "eInvalidOperation"},
  });

  // The parts are local time: the same parts give results an hour apart an hour of zone apart.
  const char* OldTZ = std::getenv("TZ");
  // The old TZ is copied because the pointer returned by getenv may not stay valid after setenv.
  const std::string Saved = OldTZ ? OldTZ : "";
  auto Filetime = [](const char* TZ) {
    setenv("TZ", TZ, 1);
    // tzset makes the C library reread TZ before the conversion.
    tzset();
    return EvalAs<uint64_t>(u"EncodeFiletime(2024, 1, 1, 0, 0, 0, 5)", bxUInt64);
  };
  const uint64_t Utc = Filetime("UTC0");
  // A POSIX TZ gives the offset to add to local time to reach UTC, so 'XYZ-1' is one hour east of
  // UTC.
  const uint64_t OneEast = Filetime("XYZ-1");
  if (OldTZ) setenv("TZ", Saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(Utc, 133485408000050000u);  // 2024-01-01 00:00:00.005 UTC
  // An hour is 3600 s of 10,000,000 FILETIME ticks each, so 36,000,000,000 ticks. Local midnight
  // one hour east is that much earlier in UTC.
  EXPECT_EQ(Utc - OneEast, 36000000000u);
}

TEST(SystemFunctions, StatusTestsFollowTheirDecisionTable) {
  // Columns: no value, a value, an overflow, another failure.
  struct TRow {
    const char16_t* Function;
    const char* NoValue;
    const char* Value;
    const char* Overflow;
    const char* Failure;
  };
  const TRow Rows[] = {
      {u"IsEmpty", "sOk: True", "sOk: False", "eInvalidParameter", "eInvalidParameter"},
      {u"IsOverFlow", "sOk: False", "sOk: False", "sOk: True", "sOk: False"},
      {u"IsError", "sOk: False", "sOk: False", "sOk: True", "sOk: True"},
      {u"IsNull", "sOk: False", "sOk: False", "eInvalidParameter", "eInvalidParameter"},
      {u"IsNullOrEmpty", "sOk: True", "sOk: False", "eInvalidParameter", "eInvalidParameter"},
  };
  for (const TRow& R : Rows) {
    const UnicodeString F(R.Function);
    auto Call = [&](const char16_t* Argument) {
      return Eval((F + u"("_us + UnicodeString(Argument) + u")"_us).c_str());
    };
    SCOPED_TRACE(ToUTF8(F));
    EXPECT_EQ(Call(u"EmptyValue"), R.NoValue);
    EXPECT_EQ(Call(u"''"), R.Value);
    // Flags(64) supplies the overflow column, since bit 64 does not fit in the 64-bit result.
    EXPECT_EQ(Call(u"Flags(64)"), R.Overflow);
    // Failing supplies the column for a failure other than overflow.
    EXPECT_EQ(Call(u"Failing"), R.Failure);
  }
  // IsNullOrEmpty counts Null as empty but not Unassigned.
  ExpectAll({
      {u"IsNullOrEmpty(Null)", "sOk: True"},
      {u"IsNullOrEmpty(Unassigned)", "sOk: False"},
  });
}

TEST(SystemFunctions, CatchFloatETurnsArithmeticFaultsIntoAStatus) {
  // CatchFloatE turns a division by zero, the square root of -1 and an overflowing Exp into an
  // error status that IsError sees. A valid value passes through unchanged.
  ExpectAll({
      {u"IsError(CatchFloatE(1 / 0))", "sOk: True"},
      {u"IsError(CatchFloatE(Sqrt(-1)))", "sOk: True"},
      {u"IsError(CatchFloatE(Exp(1000)))", "sOk: True"},
      {u"CatchFloatE(Sqrt(-1))", "eInvalidOperation"},
      {u"CatchFloatE(Sqrt(16))", "sOk: 4"},
  });
  // Without CatchFloatE the same fault escapes as an EMathError exception.
  EXPECT_THROW(Eval(u"Sqrt(-1)"), EMathError);
}

TEST(SystemFunctions, ReferenceTests) {
  ExpectAll({
      {u"Assigned(ObjNil)", "sOk: False"},
      {u"Assigned(IntNil)", "sOk: False"},
      {u"ObjectAssigned(ObjNil)", "sOk: False"},
      {u"InterfaceAssigned(IntNil)", "sOk: False"},
      {u"Assigned(5)", "eInvalidOperation"},
      {u"Assigned(Coalesce(ObjNil))", "sOk: False"},
      {u"Assigned(Coalesce(5))", "eInvalidOperation"},
  });
  // A reference of a known static type is tested by the typed test.
  TComPtr<IValueProvider> P =
      World()
          .Register.GetEvaluatedCode(u"Assigned(ObjNil)"_us, grExpression, esGetValue)
          ->GetValueProvider(false, bxBoolean);
  EXPECT_EQ(P->GetVType(), bxBoolean);
  // With an argument whose object type is known, Assigned is bound to the object-specific
  // function.
  EXPECT_EQ(dynamic_cast<TAbstractFunction*>(P.Get())->ElementClassName(), u"TObjectAssignedFunction"_us);
}

TEST(SystemFunctions, Flags) {
  // Each argument sets one bit: bits 0 and 3 give 1 + 8 = 9, plus bit 63.
  EXPECT_EQ(EvalAs<uint64_t>(u"Flags(0, 3, 63)", bxUInt64), (uint64_t{1} << 63) + 9);
  EXPECT_EQ(EvalAs<uint64_t>(u"Flags()", bxUInt64), 0u);
  // Bits 0 through 63 inclusive, so all 64 bits are set.
  EXPECT_EQ(EvalAs<uint64_t>(u"RangeFlags(0, 63)", bxUInt64), ~uint64_t{0});
  // Bit numbers run 0..63: 64 overflows and -1 is invalid. RangeFlags includes both ends, so (2,
  // 4) sets 4 + 8 + 16 = 28. A range whose end is below its start is refused.
  ExpectAll({
      {u"Flags(64)", "eprOverFlow"},
      {u"Flags(-1)", "eInvalidParameter"},
      {u"InFlags(3, Flags(3))", "sOk: True"},
      {u"InFlags(4, Flags(3))", "sOk: False"},
      {u"InFlags(64, Flags(3))", "eprOverFlow"},
      {u"RangeFlags(2, 4)", "sOk: 28"},
      {u"RangeFlags(5, 5)", "sOk: 32"},
      {u"RangeFlags(5, 4)", "eInvalidParameter"},
      {u"RangeFlags(0, 64)", "eprOverFlow"},
  });
}

TEST(SystemFunctions, MathematicsEdgeCases) {
  struct TMath {
    const char16_t* Code;
    double Expected;
  };
  // Int and Frac truncate toward zero, so Frac(-2.5) is -0.5. Ceil keeps whole results beyond the
  // 32-bit range.
  const TMath Cases[] = {
      {u"Int(-2.7)", -2},
      {u"Frac(-2.5)", -0.5},
      {u"Ceil(-2.7)", -2},
      {u"Ceil(2.1)", 3},
      {u"Ceil(3)", 3},
      {u"Ceil(3000000000.5)", 3000000001},
      {u"Ceil(-5e15 - 0.5)", -5e15},
      {u"RelativeD(2, 1)", 1},
      {u"RelativeD(1, 2)", 1},
      {u"RelativeD(3, 3)", 0},
      {u"Power(2, 10)", 1024},
      {u"LogN(2, 1024)", 10},
      {u"Hypot(3, 4)", 5},
      {u"Abs(-7)", 7},
      {u"Sqr(-3)", 9},
      {u"Pi", 3.141592653589793},
      {u"RadToDeg(Pi)", 180},
      {u"RadToDeg(Pi, 99)", 180},
      {u"DegToCycle(90)", 0.25},
      {u"CycleToGrad(1)", 400},
      {u"Log10(1000)", 3},
      {u"Log2(8)", 3},
      {u"ArcTan2(1, 0)", 3.141592653589793 / 2},
  };
  for (const TMath& C : Cases)
    EXPECT_DOUBLE_EQ(EvalAs<double>(C.Code, bxExtended), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // A text argument to Sin gives a status, not an exception.
  EXPECT_EQ(Eval(u"Sin('x')"), "eInvalidParameter");
  // Int of 1e30 and Ln(0) raise exceptions instead of returning a status.
  EXPECT_THROW(Eval(u"Int(1e30)"), EInvalidOp);
  EXPECT_THROW(Eval(u"Ln(0)"), EZeroDivide);
  // A wrong number of arguments finds no overload when the expression is bound.
  EXPECT_THROW(Eval(u"Power(2)"), Exception);
  EXPECT_THROW(Eval(u"Sin(1, 2)"), Exception);
}

TEST(SystemFunctions, ConstantCallsFoldWhenOptimized) {
  // The constant functions are their own providers, yet calls around them fold.
  for (const char16_t* Code : {u"Null", u"EmptyValue"}) {
    TComPtr<IValueProvider> P = World()
                                    .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                    ->GetValueProvider(true, bxVariant);
    // Null and EmptyValue remain function objects under optimization, yet still report themselves
    // constant.
    EXPECT_NE(dynamic_cast<TAbstractFunction*>(P.Get()), nullptr) << ToUTF8(UnicodeString(Code));
    EXPECT_TRUE(P->IsConstant());
  }
  TComPtr<IValueProvider> Empty =
      World()
          .Register.GetEvaluatedCode(u"IsEmpty(EmptyValue)"_us, grExpression, esGetValue)
          ->GetValueProvider(true, bxVariant);
  // IsEmpty over a constant argument is replaced by a constant provider.
  EXPECT_NE(dynamic_cast<TConstantValueProvider*>(Empty.Get()), nullptr);

  for (const char16_t* Code : {u"Power(2, 10)", u"Format('%d', 5)", u"Flags(1, 2)"}) {
    TComPtr<IValueProvider> P = World()
                                    .Register.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
                                    ->GetValueProvider(true, bxVariant);
    EXPECT_NE(dynamic_cast<TConstantValueProvider*>(P.Get()), nullptr) << ToUTF8(UnicodeString(Code));
  }
  // Not deterministic: never folded.
  TComPtr<IValueProvider> P =
      World()
          .Register.GetEvaluatedCode(u"AnsiFormat('%d', 5)"_us, grExpression, esGetValue)
          ->GetValueProvider(true, bxVariant);
  EXPECT_EQ(dynamic_cast<TConstantValueProvider*>(P.Get()), nullptr);
}

TEST(SystemFunctions, EnvironmentProcedures) {
  Execute(u"SetEnvironmentVariable('MORVANE_TEST_VARIABLE', 'one two')");
  UnicodeString V;
  // The value set by the script procedure is seen by GetEnvironmentValue.
  ASSERT_TRUE(GetEnvironmentValue(u"MORVANE_TEST_VARIABLE", V));
  EXPECT_EQ(V, u"one two"_us);
  // The C library's environment is never written.
  EXPECT_EQ(std::getenv("MORVANE_TEST_VARIABLE"), nullptr);
  bool Listed = false;
  // The variable also appears in EnvironmentBlock as a NAME=value line.
  for (const std::string& Line : EnvironmentBlock()) Listed |= Line == "MORVANE_TEST_VARIABLE=one two";
  EXPECT_TRUE(Listed);
  Execute(u"ClearEnvironmentVariable('MORVANE_TEST_VARIABLE')");
  EXPECT_FALSE(GetEnvironmentValue(u"MORVANE_TEST_VARIABLE", V));
  // A name containing '=' raises a system error; only the first 26 characters of the message,
  // through the line break, are compared.
  EXPECT_EQ(RaisedMessage([] { Execute(u"SetEnvironmentVariable('A=B', 'x')"); }).substr(0, 26),
            "System Error.  Code: 87.\r\n");
  // A failing argument raises, naming the parameter, instead of setting anything.
  EXPECT_EQ(RaisedMessage([] { Execute(u"SetEnvironmentVariable(Failing, 'x')"); }),
            "TSetEnvironmentVariableProcedure: invalid value for parameter 1 (Name: string)");
}

// A script data class that knows its parent.
class TTestDataClass : public TBaseDataClass {
  VESK_CLASS(TTestDataClass, TBaseDataClass)
  explicit TTestDataClass(TTestDataClass* Parent) : FParent(Parent) {}
  // Walks the parent chain starting with this class itself, so a class inherits from itself.
  bool InheritsFromDataClass(TBaseDataClass* DataClassType) override {
    for (TTestDataClass* C = this; C; C = C->FParent)
      if (C == DataClassType) return true;
    return false;
  }

 private:
  TTestDataClass* FParent;
};

TEST(SystemFunctions, DataClasses) {
  // Static, so the classes outlive the constants registered below, which hold raw pointers to
  // them.
  static auto Base = New<TTestDataClass>(nullptr);
  static auto Derived = New<TTestDataClass>(Base.get());
  // The immediately invoked lambda registers the constants only on the first run of the test.
  static bool Registered = [] {
    for (auto [Name, Class] :
         {std::pair{u"TestBaseClass"_us, Base.get()}, std::pair{u"TestDerivedClass"_us, Derived.get()}}) {
      TBoxedValue V;
      V.VDataClassType = Class;
      V.VType = bxDataClass;
      World().Register.AddConstant(Name, V, nullptr);
    }
    World().Register.AddConstant(u"TestObject"_us, static_cast<TObject*>(Base.get()),
                                 World().STR->GetTObject());
    World().Register.AddConstant(u"TestNoObject"_us, static_cast<TObject*>(nullptr),
                                 World().STR->GetTObject());
    return true;
  }();
  ASSERT_TRUE(Registered);
  // The first argument is tested against the second. The derived class inherits from the base and
  // from itself, the base does not inherit from the derived, and a number is no class.
  const TExpressionCase Cases[] = {
      {u"DataObjectClassInheritsFrom(TestBaseClass, TestDerivedClass)", "sOk: False"},
      {u"DataObjectClassInheritsFrom(TestDerivedClass, TestBaseClass)", "sOk: True"},
      {u"DataObjectClassInheritsFrom(TestBaseClass, TestBaseClass)", "sOk: True"},
      {u"DataObjectClassInheritsFrom(TestBaseClass, 5)", "eInvalidParameter"},
  };
  for (const TExpressionCase& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // An object that is no script object has no data class; no object at all is the caller's error.
  EXPECT_EQ(Eval(u"TestObject.DataObjectClass"), "eInvalidOperation");
  EXPECT_EQ(RaisedMessage([] { Eval(u"TestNoObject.DataObjectClass"); }),
            "TObjectDataObjectClassFunction: instance is not assigned");
}

// Values of the base types, read through variables of those types.
struct TBaseTypeVariables {
  // One cache per base type, each with a slot pointer that is registered as a script variable.
  TResultCache Q{}, D{}, DQ{};
  PResultCache SQ = &Q, SD = &D, SDQ = &DQ;
  TBaseTypeVariables() {
    TIdentifierRegister& R = World().Register;
    R.AddLocal(u"TestQ"_us, &SQ, World().STR->GetBaseTypeType(bxQuantity), {sOk});
    R.AddLocal(u"TestD"_us, &SD, World().STR->GetBaseTypeType(bxDecimal), {sOk});
    R.AddLocal(u"TestDQ"_us, &SDQ, World().STR->GetBaseTypeType(bxDecimalQuantity), {sOk});
  }
};

TEST(SystemFunctions, BaseTypeProperties) {
  static TBaseTypeVariables V;
  // A unit of the test's own, held for the rest of the process.
  static const PUnitString Metre = [] {
    PUnit U = UnitRegister().NewUnit(u"cu27m", nullptr, {}, false, Kilo);
    ++U->RecRefCount;
    return U->RecUnitString;
  }();
  V.Q.RecValue.VQuantity = TQuantity(3.0, 0.1, Metre);
  V.Q.RecValue.VType = bxQuantity;
  V.Q.RecValueStatus = sOk;
  // Squaring 3 ± 0.1 gives 9 with uncertainty 2 · 3 · 0.1 = 0.6, in the unit squared.
  const TQuantity Squared = EvalAs<TQuantity>(u"TestQ.Squared", bxQuantity);
  EXPECT_DOUBLE_EQ(Squared.RecValue, 9.0);
  EXPECT_DOUBLE_EQ(Squared.RecUncertainty, 0.6);
  EXPECT_EQ(Squared.RecUnit, UnitRegister().Power(Metre, 2));
  // Cubing gives 27 with uncertainty 3 · 3² · 0.1 = 2.7, compared within a tolerance.
  const TQuantity Cubed = EvalAs<TQuantity>(u"TestQ.Cubed", bxQuantity);
  EXPECT_DOUBLE_EQ(Cubed.RecValue, 27.0);
  EXPECT_NEAR(Cubed.RecUncertainty, 2.7, 1e-12);
  // The uncertainty as a quantity of its own: 0.1 in the same unit, with no uncertainty of its
  // own.
  const TQuantity U = EvalAs<TQuantity>(u"TestQ.Uncertainty", bxQuantity);
  EXPECT_DOUBLE_EQ(U.RecValue, 0.1);
  EXPECT_EQ(U.RecUncertainty, 0.0);
  EXPECT_EQ(U.RecUnit, Metre);
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"TestQ.E", bxExtended), 3.0);
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"TestQ.UncertaintyE", bxExtended), 0.1);
  EXPECT_TRUE(EvalAs<bool>(u"TestQ.HasUncertainty", bxBoolean));
  V.Q.RecValue.VQuantity.RecUncertainty = 0.0;
  // A zero uncertainty means none. Negative zero still counts as having one, even though -0.0 ==
  // 0.0 compares equal.
  EXPECT_FALSE(EvalAs<bool>(u"TestQ.HasUncertainty", bxBoolean));
  V.Q.RecValue.VQuantity.RecUncertainty = -0.0;
  EXPECT_TRUE(EvalAs<bool>(u"TestQ.HasUncertainty", bxBoolean));
  // With no value in the variable, reading a property gives eInvalidParameter.
  V.Q.RecValueStatus = sNoValue;
  EXPECT_EQ(Eval(u"TestQ.E"), "eInvalidParameter");

  ASSERT_TRUE(V.D.RecValue.VDecimal.FromString(u"2.5"));
  V.D.RecValue.VType = bxDecimal;
  V.D.RecValueStatus = sOk;
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"TestD.E", bxExtended), 2.5);

  ASSERT_TRUE(V.DQ.RecValue.VDecimalQuantity.RecValue.FromString(u"1.25"));
  V.DQ.RecValue.VType = bxDecimalQuantity;
  V.DQ.RecValueStatus = sOk;
  // A decimal quantity with only its value set reports no uncertainty.
  EXPECT_FALSE(EvalAs<bool>(u"TestDQ.HasUncertainty", bxBoolean));
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"TestDQ.E", bxExtended), 1.25);
  double D = 0;
  // D yields the value as a decimal, and ExtendedValue converts it back with cOk.
  EXPECT_EQ(EvalAs<TDecimal>(u"TestDQ.D", bxDecimal).ExtendedValue(D), cOk);
  EXPECT_EQ(D, 1.25);
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
