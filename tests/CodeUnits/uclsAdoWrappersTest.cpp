// The database members for scripts: the common rules of the rows (receivers, unsigned enumerations,
// byte arguments, OleVariant arguments, the RecordsAffected variable) against a connection that records
// what reaches it, and the registration of the 159 names.
#include "CodeUnits/uclsAdoWrappers.h"

#include <deque>

#include "CodeUnitsTestSupport.h"
#include "Platform/Ado/Ado.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// A connection that records its calls: Execute reports three changed rows.
class TRecordingConnection final : public TInterfacedObject, public Connection {
  // A Connection stub. Open and Execute record how often they ran and the options they got.
  // Execute sets RecordsAffected to the Int32 3 and returns no recordset; the other members return
  // empty or zero values.
  VESK_CLASS(TRecordingConnection, TInterfacedObject)
  int32_t OpenOptions = 0, OpenCalls = 0, ExecuteCalls = 0, ExecuteOptions = 0;
  UnicodeString ConnectionString() override { return {}; }
  void SetConnectionString(const UnicodeString&) override {}
  int32_t CommandTimeout() override { return 0; }
  void SetCommandTimeout(int32_t) override {}
  int32_t ConnectionTimeout() override { return 0; }
  void SetConnectionTimeout(int32_t) override {}
  int32_t State() override { return 0; }
  void Open(const UnicodeString&, const UnicodeString&, const UnicodeString&, int32_t Options) override {
    ++OpenCalls;
    OpenOptions = Options;
  }
  void Close() override {}
  TComPtr<Recordset> Execute(const UnicodeString&, Variant& RecordsAffected, int32_t Options) override {
    ++ExecuteCalls;
    ExecuteOptions = Options;
    RecordsAffected = Variant(int32_t{3});
    return nullptr;
  }
  int32_t BeginTrans() override { return 1; }
  void CommitTrans() override {}
  void RollbackTrans() override {}
  TComPtr<AdoErrors> Errors() override { return nullptr; }
  TComPtr<Recordset> OpenSchema(int32_t, const Variant&, const Variant&) override { return nullptr; }
  UnicodeString Version() override { return {}; }
  UnicodeString DefaultDatabase() override { return {}; }
  void SetDefaultDatabase(const UnicodeString&) override {}
  int32_t IsolationLevel() override { return 0; }
  void SetIsolationLevel(int32_t) override {}
  int32_t Attributes() override { return 0; }
  void SetAttributes(int32_t) override {}
  int32_t CursorLocation() override { return 0; }
  void SetCursorLocation(int32_t) override {}
  int32_t Mode() override { return 0; }
  void SetMode(int32_t) override {}
  UnicodeString Provider() override { return {}; }
  void SetProvider(const UnicodeString&) override {}
  void Cancel() override {}
  TComPtr<AdoProperties> Properties() override { return nullptr; }
};

// Script variables of the ADO types, registered in the shared world's register. The deques keep
// each cache and each slot pointer at a fixed address while more are added, and the register is
// handed the address of a slot.
struct TAdoVariables {
  std::deque<TResultCache> Caches;
  std::deque<TResultCache*> Slots;
  TResultCache& Add(const char16_t* Name, DT Type) {
    TResultCache& C = Caches.emplace_back();
    Slots.push_back(&C);
    // Each variable accepts both sOk and sNoValue, so it may stay without a value.
    World().Register.AddLocal(UnicodeString(Name), &Slots.back(), Type, {sOk, sNoValue});
    return C;
  }
  TResultCache *Fake, *Unset, *NilConn, *Wrong, *N, *Param, *Cmd;
  // AFake is filled per test; AUnset has no value; ANil holds an empty interface with status sOk;
  // AWrong is filled by the test that needs it. AParam and ACmd start without a value and are
  // created by scripts; AN is a Variant.
  TAdoVariables() {
    auto& STR = *World().STR;
    const DT Conn = STR.GetCustomConnection(&cAdoConnectionTypeInfo);
    Fake = &Add(u"AFake", Conn);
    Unset = &Add(u"AUnset", Conn);
    Unset->RecValueStatus = sNoValue;
    NilConn = &Add(u"ANil", Conn);
    StoreInBox<bxInterface>(NilConn->RecValue, TComPtr<IInterface>());
    NilConn->RecValueStatus = sOk;
    Wrong = &Add(u"AWrong", Conn);
    Param = &Add(u"AParam", STR.GetCustomParameter(&cAdoParameterTypeInfo));
    Param->RecValueStatus = sNoValue;
    Cmd = &Add(u"ACmd", STR.GetCustomCommand(&cAdoCommandTypeInfo));
    Cmd->RecValueStatus = sNoValue;
    N = &Add(u"AN", STR.GetBaseTypeType(bxVariant));
  }
};

// Built once per executable, so the locals are added to the register only once.
TAdoVariables& Vars() {
  static TAdoVariables V;
  return V;
}

class AdoWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh recorder whose counts start at 0. It is stored in AFake as its
    // Connection interface after the previous value is cleared.
    Recorder = New<TRecordingConnection>();
    ClearResultCache(*Vars().Fake);
    StoreInBox<bxInterface>(Vars().Fake->RecValue, TComPtr<IInterface>(static_cast<Connection*>(Recorder.Get())));
    Vars().Fake->RecValueStatus = sOk;
  }
  // What the scripts made dies with the test: the variables outlive it.
  void TearDown() override {
    for (TResultCache* C : {Vars().Fake, Vars().Param, Vars().Cmd, Vars().N}) ClearResultCache(*C);
  }
  // Runs Code as a statement and returns the message it raises.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
  TComPtr<TRecordingConnection> Recorder;
};

TEST_F(AdoWrappers, ReceiversThatAreMissingNilOrAnotherInterfaceAreRefused) {
  // An unset variable and a nil interface fail with different messages.
  EXPECT_EQ(Raised(u"AUnset.Close"), "ConnectionCloseProcedure: could not acquire instance");
  EXPECT_EQ(Raised(u"ANil.Close"), "ConnectionCloseProcedure: instance is not assigned");
  // A Connection variable that holds a recordset: refused, nothing called through it.
  ClearResultCache(*Vars().Wrong);
  StoreInBox<bxInterface>(Vars().Wrong->RecValue, TComPtr<IInterface>(CreateAdoRecordset()));
  Vars().Wrong->RecValueStatus = sOk;
  EXPECT_EQ(Raised(u"AWrong.Close"),
            "ConnectionCloseProcedure: instance does not support the interface \"Connection\"");
  ClearResultCache(*Vars().Wrong);
}

TEST_F(AdoWrappers, UnsignedEnumerationsTakeTheUnspecifiedConstantsAndRefuseNegativeLiterals) {
  // A negative literal is refused before the connection is reached. The named unspecified constant
  // passes and arrives as -1.
  EXPECT_EQ(Raised(u"AFake.Open('x', '', '', -1)"),
            "ConnectionOpenProcedure: invalid value for parameter 5 (Options: ConnectOptionEnum)");
  EXPECT_EQ(Recorder->OpenCalls, 0);
  Execute(u"AFake.Open('x', '', '', adConnectUnspecified)");
  EXPECT_EQ(Recorder->OpenCalls, 1);
  EXPECT_EQ(Recorder->OpenOptions, -1);
}

TEST_F(AdoWrappers, ExecuteRefusesUnspecifiedOptionsAndOtherwiseFillsRecordsAffected) {
  Execute(u"AN := 7");
  // adCmdUnspecified is 4294967295: no Integer, so nothing runs and the variable stays.
  EXPECT_EQ(Eval(u"AFake.Execute('UPDATE t SET a = 1', AN, adCmdUnspecified)"), "eInvalidParameter");
  EXPECT_EQ(Recorder->ExecuteCalls, 0);
  EXPECT_EQ(Eval(u"AN"), "sOk: 7");
  // With adCmdText the options reach the connection as 1, and AN takes the recorder's Int32 3.
  EXPECT_EQ(Eval(u"AFake.Execute('UPDATE t SET a = 1', AN, adCmdText)").substr(0, 3), "sOk");
  EXPECT_EQ(Recorder->ExecuteCalls, 1);
  EXPECT_EQ(Recorder->ExecuteOptions, 1);
  EXPECT_EQ(Vars().N->RecValue.VType, bxInt32);
  EXPECT_EQ(Eval(u"AN"), "sOk: 3");
}

TEST_F(AdoWrappers, ByteArgumentsKeepTheirLowBitsAndVariantArgumentsNeedAVariantForm) {
  // The byte properties keep the low eight bits: 300 gives 300 - 256 = 44, 256 gives 0 and -1
  // gives 255.
  Execute(u"AParam := CoParameter.Create");
  const struct {
    const char16_t* Set;
    const char* Read;
  } Cases[] = {{u"AParam.Precision := 300", "sOk: 44"},
               {u"AParam.Precision := 256", "sOk: 0"},
               {u"AParam.Precision := -1", "sOk: 255"},
               {u"AParam.NumericScale := 300", "sOk: 44"}};
  for (const auto& C : Cases) {
    Execute(C.Set);
    // The property read back is the one the set text names.
    const bool Scale = std::u16string_view(C.Set).find(u"Scale") != std::u16string_view::npos;
    EXPECT_EQ(Eval(Scale ? u"AParam.NumericScale" : u"AParam.Precision"), C.Read) << ToUTF8(UnicodeString(C.Set));
  }
  // ObjNil has no OleVariant form, so the setter is refused, while a string passes.
  EXPECT_EQ(Raised(u"AParam.Value := ObjNil"),
            "ParameterSetValueProcedure: invalid value for parameter 2 (Value: OleVariant)");
  Execute(u"AParam.Value := 'x'");
  EXPECT_EQ(Eval(u"AParam.Value"), "sOk: x");
  Execute(u"ACmd := CoCommand.Create");
  // Append takes an IDispatch, so a string is refused while the parameter object is appended.
  EXPECT_EQ(Raised(u"ACmd.Parameters.Append('x')"),
            "AdoDynaCollectionAppendProcedure: invalid value for parameter 2 (Object_: IDispatch)");
  Execute(u"ACmd.Parameters.Append(AParam)");
  // The appended parameter was last set to Precision -1, read as 255, and NumericScale 300, read
  // as 44, which the next two reads expect.
  EXPECT_EQ(Eval(u"ACmd.Parameters.Count"), "sOk: 1");
  // The collection's default property, indexed without its name.
  EXPECT_EQ(Eval(u"ACmd.Parameters[0].Precision"), "sOk: 255");
  EXPECT_EQ(Eval(u"ACmd.Parameters.Item[0].NumericScale"), "sOk: 44");
}

TEST(AdoRegistration, TheNamesComeInTheTypeLibrarysOrder) {
  TRegInfo Info;
  InitAdoRegNames(Info);
  // The register gets 159 names, and the sampled positions pin their order, including the
  // underscored and _x-prefixed entries.
  ASSERT_EQ(Info.RecNames.size(), 159u);
  const struct {
    std::size_t At;
    const char* Name;
  } Cases[] = {{0, "Refresh"},         {6, "Item"},         {7, "Properties"},   {17, "Close"},
               {37, "AppendChunk"},    {52, "_Append"},     {55, "Update"},      {58, "AddNew"},
               {70, "_xResync"},       {72, "_xClone"},     {97, "Collect"},     {100, "_xSave"},
               {111, "Name"},          {119, "Append"},     {122, "Get_ActiveConnection"},
               {134, "_Set_CommandStream"}, {138, "MoveRecord"}, {149, "Create"}, {158, "CreateRemote"}};
  for (const auto& C : Cases) EXPECT_EQ(ToUTF8(Info.RecNames[C.At]), C.Name) << C.At;
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
