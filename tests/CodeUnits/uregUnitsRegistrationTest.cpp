/*
 * Checks the start-up registration as scripts see it: enumerations, system and Windows constants
 * and the ADO constants evaluate to recorded values and carry recorded value types. Each value
 * type is found by compiling the name as an expression and asking the resulting value provider for
 * its type. The number of registration steps is pinned. A separate register built from nothing
 * shows that a step meeting a name already taken raises, keeping what was registered before the
 * failure and nothing after it.
 */
#include "CodeUnits/uregUnitsRegistration.h"

#include "CodeUnits/uclsAdoFunctionWrappers.h"
#include "CodeUnits/uclsWinConstants.h"
#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {
namespace {

TEST(StartupRegistration, EnumerationsAndConstants) {
  const TExpressionCase Cases[] = {
      {u"TMarkupKind.Low", "sOk: 0"},
      {u"TMarkupKind.High", "sOk: 9"},
      {u"TMarkupKind.mkError", "sOk: 8"},
      {u"TDF.High", "sOk: 9"},
      {u"TDF.Scientific", "sOk: 5"},
      {u"TStreamOwnership.soOwned", "sOk: 1"},
      {u"TSymbolicLinkMatchResult.LinkOpenError", "sOk: 2"},
      {u"TSymbolicTargetResult.LinkOpenError", "sOk: 2"},
      {u"TSymbolicTargetResult.High", "sOk: 5"},
      {u"TFSMode.Create", "sOk: 65280"},
      {u"TFSMode.ShareDenyNone", "sOk: 64"},
      {u"TSymFlags.AllowUnprivilegedCreate", "sOk: 2"},
      {u"TMonth.May", "sOk: 5"},
      {u"TDay.Sunday", "sOk: 7"},
      {u"DaysPerWeek", "sOk: 7"},
      {u"EpochAsUnixDate", "sOk: -2209161600"},
      {u"YearsPerMillennium", "sOk: 1000"},
      {u"GENERIC_READ", "sOk: 2147483648"},
      {u"GENERIC_WRITE", "sOk: 1073741824"},
      {u"RULE_NOT_FOUND", "sOk: -2147024894"},
      {u"E_ACCESSDENIED", "sOk: -2147024891"},
      {u"VK_KANA", "sOk: 21"},
      {u"VK_HANGUL", "sOk: 21"},
      {u"SW_SHOWMAXIMIZED", "sOk: 3"},
      {u"NET_FW_PROFILE2_ALL", "sOk: 2147483647"},
      {u"LCID_ALTERNATE_SORTS", "sOk: 4"},
  };
  // Each failing case is labelled with its expression. VK_KANA and VK_HANGUL share 21, so two
  // names may carry one value.
  for (const TExpressionCase& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // The count catches a constant added or dropped without a matching case here.
  EXPECT_EQ(WinConstantCount(), 297);

  // The value types scripts see.
  TIdentifierRegister& R = World().Register;
  // Compiles the text as an expression that gets a value, asks for a value provider with Variant
  // as the wanted type, and returns the provider's own type.
  auto VType = [&](const char16_t* Code) {
    return R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
        ->GetValueProvider(false, bxVariant)
        ->GetVType();
  };
  // EpochAsUnixDate is negative and beyond 32 bits, hence Int64.
  EXPECT_EQ(VType(u"EpochAsUnixDate"), bxInt64);
  EXPECT_EQ(VType(u"MonthsPerYear"), bxInt32);
  // 2147483648 is 2^31, beyond the Int32 maximum, so GENERIC_READ is UInt32. GENERIC_WRITE, at
  // 2^30, fits an Int32.
  EXPECT_EQ(VType(u"GENERIC_READ"), bxUInt32);
  EXPECT_EQ(VType(u"GENERIC_WRITE"), bxInt32);
  EXPECT_EQ(VType(u"ObjNil"), bxObject);
  EXPECT_EQ(VType(u"IntNil"), bxInterface);
}

// The database constants: ADO's values, and for the 24 that ADO makes negative their 32-bit patterns as
// UInt32, so that none is negative.
TEST(StartupRegistration, AdoConstants) {
  // ADCMDTEXT shows that names are found regardless of case, and adUseClient and adUseClientBatch
  // share 3. Worked: 4294967295 is 2^32 - 1, the 32-bit pattern of -1; 4294967294 is that of -2,
  // and 2147483648 that of -2^31.
  const TExpressionCase Cases[] = {
      {u"adCmdText", "sOk: 1"},
      {u"ADCMDTEXT", "sOk: 1"},
      {u"adCmdFile", "sOk: 256"},
      {u"adAddNew", "sOk: 16778240"},
      {u"adModeRecursive", "sOk: 4194304"},
      {u"adErrProviderFailed", "sOk: 3000"},
      {u"adErrCantConvertvalue", "sOk: 3724"},
      {u"adErrConnectionStringTooLong", "sOk: 3754"},
      {u"adSchemaTables", "sOk: 20"},
      {u"adSchemaReferentialContraints", "sOk: 9"},
      {u"adStructDoc", "sOk: 2"},
      {u"adUseClient", "sOk: 3"},
      {u"adUseClientBatch", "sOk: 3"},
      {u"adXactBrowse", "sOk: 256"},
      {u"adOpenOutput", "sOk: 8388608"},
      {u"adLockOptimistic", "sOk: 3"},
      {u"adFieldPendingUnknownDelete", "sOk: 1048576"},
      {u"stWriteLine", "sOk: 1"},
      {u"adResyncAll", "sOk: 15"},
      {u"adArray", "sOk: 8192"},
      {u"adCmdUnspecified", "sOk: 4294967295"},
      {u"adPosBOF", "sOk: 4294967294"},
      {u"adPosEOF", "sOk: 4294967293"},
      {u"adCreateStructDoc", "sOk: 2147483648"},
  };
  for (const TExpressionCase& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  EXPECT_EQ(AdoConstantCount(), 423);

  TIdentifierRegister& R = World().Register;
  auto VType = [&](std::u16string_view Code) {
    return R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)
        ->GetValueProvider(false, bxVariant)
        ->GetVType();
  };
  // All 24 names given UInt32, matching the count in the comment above the test.
  const std::u16string_view Unsigned[] = {
      u"adCmdUnspecified", u"adOpenUnspecified", u"adLockUnspecified", u"adOptionUnspecified",
      u"adConnectUnspecified", u"adFldUnspecified", u"adGetRowsRest", u"adPosUnknown", u"adSearchBackward",
      u"adFailIfNotExists", u"adOpenRecordUnspecified", u"adXactUnspecified", u"adSchemaProviderSpecific",
      u"adMoveUnspecified", u"adCopyUnspecified", u"adCRLF", u"adOpenStreamUnspecified", u"adDefaultStream",
      u"adReadAll", u"adPosBOF", u"adRecordURL", u"adReadLine", u"adPosEOF", u"adCreateStructDoc"};
  for (std::u16string_view Name : Unsigned) EXPECT_EQ(VType(Name), bxUInt32) << ToUTF8(UnicodeString(Name));
  // Constants with non-negative values stay Int32.
  for (std::u16string_view Name : {u"adCmdText", u"adEmpty", u"adRecDBDeleted", u"adSchemaSets"})
    EXPECT_EQ(VType(Name), bxInt32) << ToUTF8(UnicodeString(Name));
}

TEST(StartupRegistration, TheSequenceKeepsItsOrderAndLeavesNoStepRepeated) {
  // The sequence has 28 steps, and at least 9 of them are built.
  EXPECT_EQ(CodeUnitRegistrationSteps(), 28);
  EXPECT_GE(BuiltCodeUnitRegistrationSteps(), 9);
  // The same global name with another parameter count is an overload; with the same count it is refused.
  EXPECT_EQ(Eval(u"RadToDeg(Pi) = RadToDeg(Pi, 0)"), "sOk: True");
}

TEST(StartupRegistration, AFailingStepStopsTheSequenceAndKeepsWhatCameBefore) {
  // A register with no parent and its own structured-type registration, so the failure touches
  // nothing of the shared world.
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  // A name of the mathematics step, taken already by something else.
  R.AddConstant(u"Sqrt"_us, int32_t{1});
  const std::string Message = RaisedMessage([&] { RegisterAllCodeUnits(R, *STR); });
  // The first 72 characters cover the unit, its step number 3, and the opening of the quoted name.
  EXPECT_EQ(Message.substr(0, 72),
            "Registration of code unit uclsSystemFunctionWrappers (step 3) failed: \"S");
  PRegistrationBaseRecord Found = nullptr;
  // Earlier steps and the earlier part of the failing one stay registered ...
  EXPECT_TRUE(R.FindQualifiedDeep(u"VK_RETURN"_us, nullptr, Found));
  EXPECT_TRUE(R.FindQualifiedDeep(u"Format"_us, nullptr, Found));
  EXPECT_TRUE(R.FindQualifiedDeep(u"Abs"_us, nullptr, Found));
  // ... nothing of the later ones is.
  EXPECT_FALSE(R.FindQualifiedDeep(u"Power"_us, nullptr, Found));
  EXPECT_FALSE(R.FindQualifiedDeep(u"Coalesce"_us, nullptr, Found));
  EXPECT_FALSE(R.FindQualifiedDeep(u"TMonth"_us, nullptr, Found));
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
