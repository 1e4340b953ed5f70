// The instrument bindings: the COM members against a recording session, the formatted I/O and
// conflict table of our own, and the instrument classes talking to the loopback simulator (a
// std::thread of the test).
#include "CodeUnits/uclsVisaWrappers.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "CodeUnits/uclsActiveXFunctionWrappers.h"
#include "CodeUnits/uclsBindingRows.h"
#include "CodeUnitsTestSupport.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Platform/Visa/Visa.h"
#include "TypeLibs/utlbVisaComLib.h"
#include "Visa/VisaTestSupport.h"
#include "Visa/uclsVisa.h"

#include <pty.h>
#include <unistd.h>

namespace Vesk {

template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IMessage>() noexcept;
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IFormattedIO488>() noexcept;
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IResourceManager3>() noexcept;
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<IVisaConflictTableManager>() noexcept;

namespace {

using namespace CodeUnits::Testing;
using Visa::WordBool;

// A session that records what it is given and answers what a test sets.
class TRecordingMessage final : public TInterfacedObject, public IMessage {
  VESK_CLASS(TRecordingMessage, TInterfacedObject)
  uint8_t TermChar = 0;
  WordBool SendEnd = Visa::WordFalse;
  int16_t InterfaceType = -1;  // 65535 as the method delivers it
  tagSAFEARRAY* Written = nullptr;
  int32_t WriteCount = -1;

  HRESULT Get_ComponentVersion(int32_t& V) noexcept override { return V = 7, S_OK; }
  HRESULT Get_SpecVersion(int32_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_HardwareInterfaceName(UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_HardwareInterfaceNumber(int16_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_HardwareInterfaceType(int16_t& V) noexcept override { return V = InterfaceType, S_OK; }
  HRESULT Get_LockState(uint32_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_OptionString(UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_ProgID(UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_ResourceName(UnicodeString& V) noexcept override { return V = u"FAKE::INSTR"_us, S_OK; }
  HRESULT Get_SessionType(UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_SoftwareManufacturerID(int16_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_SoftwareManufacturerName(UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Get_Timeout(int32_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Set_Timeout(int32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Get_LastStatus(HRESULT&) noexcept override { return E_NOTIMPL; }
  HRESULT GetAttribute(int32_t A, Variant& V) noexcept override {
    V = A == 1 ? Variant(u"text"_us) : Variant(int32_t{42});
    return S_OK;
  }
  HRESULT SetAttribute(int32_t, const Variant&) noexcept override { return E_NOTIMPL; }
  HRESULT LockRsrc(uint32_t, int32_t, const UnicodeString&, UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT UnlockRsrc() noexcept override { return E_NOTIMPL; }
  HRESULT Init(const UnicodeString&, uint32_t, int32_t, const UnicodeString&) noexcept override { return E_NOTIMPL; }
  HRESULT Close() noexcept override { return S_OK; }
  HRESULT Get_IOProtocol(uint32_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Set_IOProtocol(uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Get_SendEndEnabled(WordBool&) noexcept override { return E_NOTIMPL; }
  HRESULT Set_SendEndEnabled(WordBool V) noexcept override { return SendEnd = V, S_OK; }
  HRESULT Get_TerminationCharacter(uint8_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Set_TerminationCharacter(uint8_t V) noexcept override { return TermChar = V, S_OK; }
  HRESULT Get_TerminationCharacterEnabled(WordBool&) noexcept override { return E_NOTIMPL; }
  HRESULT Set_TerminationCharacterEnabled(WordBool) noexcept override { return E_NOTIMPL; }
  HRESULT AssertTrigger(uint32_t) noexcept override { return E_NOTIMPL; }
  HRESULT Clear() noexcept override { return E_NOTIMPL; }
  HRESULT ReadSTB(int16_t&) noexcept override { return E_NOTIMPL; }
  HRESULT Read(int32_t Count, tagSAFEARRAY*& Buffer) noexcept override {
    Buffer = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(Count));
    return S_OK;
  }
  // Times out without storing anything.
  HRESULT ReadString(int32_t, UnicodeString&) noexcept override { return Visa::VI_ERROR_TMO; }
  HRESULT Write(tagSAFEARRAY*& Buffer, int32_t Count, int32_t& RetCount) noexcept override {
    Written = Buffer;
    WriteCount = Count;
    RetCount = Count;
    return S_OK;
  }
  HRESULT WriteString(const UnicodeString&, int32_t&) noexcept override { return E_NOTIMPL; }
};

// Script variables of the shared world (named xv...), with the types the members need.
struct TVisaVariables {
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  std::deque<TVariable> Items;
  void Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    CodeUnits::Testing::World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
  }
  TVisaVariables() {
    auto& STR = *CodeUnits::Testing::World().STR;
    Add(u"xvMsg", STR.GetIMessage(Bindings::InterfaceTypeInfoOf<IMessage>()));
    Add(u"xvNoMsg", STR.GetIMessage(Bindings::InterfaceTypeInfoOf<IMessage>()));
    Add(u"xvIO", STR.GetIFormattedIO488(Bindings::InterfaceTypeInfoOf<IFormattedIO488>()));
    Add(u"xvRM", STR.GetIResourceManager3(Bindings::InterfaceTypeInfoOf<IResourceManager3>()));
    Add(u"xvCT", STR.GetIVisaConflictTableManager(Bindings::InterfaceTypeInfoOf<IVisaConflictTableManager>()));
    for (const char16_t* N : {u"xvI", u"xvJ", u"xvK"}) Add(N, STR.GetBaseTypeType(bxInt32));
    for (const char16_t* N : {u"xvS", u"xvT", u"xvU"}) Add(N, STR.GetBaseTypeType(bxUnicodeString));
    Add(u"xvA", STR.GetBaseTypeType(bxAnsiString));
    Add(u"xvV", STR.GetBaseTypeType(bxVariant));
    Add(u"xvW", STR.GetBaseTypeType(bxBoolean));
    Add(u"xvP", STR.GetBaseTypeType(bxPointer));
    Add(u"xvIntf", STR.GetBaseTypeType(bxInterface));
    Add(u"xvMgr", STR.GetTVisaResourceManager(TVisaResourceManager::StaticClass()));
    Add(u"xvRes", STR.GetTVisaResource(TVisaResource::StaticClass()));
    Add(u"xvEvt", STR.GetTVisaEvent(TVisaEvent::StaticClass()));
  }
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

TVisaVariables& VisaVars() {
  static TVisaVariables V;
  return V;
}

class VisaWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    VisaVars();
    Message = MakeInterfaced<TRecordingMessage>();
    Put(u"xvMsg", TComPtr<IInterface>(Message.Get()));
    Put(u"xvNoMsg", TComPtr<IInterface>());
  }
  void TearDown() override {
    for (const char16_t* N : {u"xvRes", u"xvMgr"}) {
      TResultCache& C = VisaVars()[N];
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      if (O && ScriptMayFree(O)) FreeScriptObject(O);
    }
    if (Message->Written) SafeArrayDestroy(Message->Written);
    for (auto& V : VisaVars().Items) ClearResultCache(V.Cache);
  }
  static void Put(const char16_t* Name, TComPtr<IInterface> I) {
    TResultCache& C = VisaVars()[Name];
    ClearResultCache(C);
    StoreInBox<bxInterface>(C.RecValue, I);
    C.RecValueStatus = sOk;
  }
  template <TBaseType K, class V>
  static void Set(const char16_t* Name, const V& Value) {
    Bindings::StoreResult<K>(VisaVars()[Name], Value);
  }
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  TComPtr<TRecordingMessage> Message;
};

TEST_F(VisaWrappers, TheNameRecordAndTheAccessModes) {
  TRegInfo Info;
  InitVisaRegNames(Info);
  ASSERT_EQ(Info.RecNames.size(), 102u);
  const std::pair<int, const char*> Names[] = {{0, "Get_ComponentVersion"}, {20, "Close"},       {21, "Get_IOProtocol"},
                                               {32, "Read"},                 {45, "ParseRsrcEx"}, {47, "_Set_IO"},
                                               {72, "FlushToFile"},          {73, "Create"},      {78, "CreateRemote"},
                                               {79, "SetEvent"},             {84, "AnsiRead"},    {91, "AnsiReadCommandParamNoLF"},
                                               {99, "ServiceRequestEvent"},  {100, "Create"},     {101, "OpenResource"}};
  for (const auto& [K, Name] : Names) EXPECT_EQ(ToUTF8(Info.RecNames[K]), Name) << K;
  ExpectAll({{u"TAccessMode.NO_LOCK", "sOk: 0"},
             {u"TAccessMode.EXCLUSIVE_LOCK", "sOk: 1"},
             {u"TAccessMode.SHARED_LOCK", "sOk: 2"},
             {u"TAccessMode.LOAD_CONFIG", "sOk: 4"}});
  EXPECT_NE(Raised(u"TAccessMode.High"), "(nothing raised)");
}

TEST_F(VisaWrappers, ComArgumentsCrossAsTheirComTypes) {
  // Byte: the low eight bits, no range check.
  EXPECT_EQ(Eval(u"xvMsg.Set_TerminationCharacter(266)"), "sOk: 0");
  EXPECT_EQ(Message->TermChar, 10);
  EXPECT_EQ(Eval(u"xvMsg.Set_TerminationCharacter(-1)"), "sOk: 0");
  EXPECT_EQ(Message->TermChar, 255);
  // WordBool: True passes -1.
  EXPECT_EQ(Eval(u"xvMsg.Set_SendEndEnabled(True)"), "sOk: 0");
  EXPECT_EQ(Message->SendEnd, -1);
  // Smallint out: sign-extended to an Int32.
  EXPECT_EQ(Eval(u"xvMsg.Get_HardwareInterfaceType(xvI)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvI"), "sOk: -1");
  // A failing HRESULT is the value, and the output is still written.
  Set<bxUnicodeString>(u"xvS", u"old"_us);
  EXPECT_EQ(Eval(u"xvMsg.ReadString(10, xvS)"), "sOk: " + std::to_string(Visa::VI_ERROR_TMO));
  EXPECT_EQ(Eval(u"xvS"), "sOk: ");
  // The attribute state is a variant whatever it holds.
  EXPECT_EQ(Eval(u"xvMsg.GetAttribute(1, xvV)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvV"), "sOk: text");
  EXPECT_EQ(Eval(u"xvMsg.GetAttribute(2, xvV)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvV"), "sOk: 42");
  // A nil receiver is the receiver error.
  EXPECT_EQ(Raised(u"xvNoMsg.Get_ResourceName(xvS)"), "IVisaSessionGetResourceNameFunction: instance is not assigned");
}

TEST_F(VisaWrappers, WriteTakesOnlyTheArrayThatReadDelivered) {
  Set<bxInt32>(u"xvI", int32_t{5});
  EXPECT_EQ(Eval(u"xvMsg.Write(xvI, 1, xvJ)"), "eInvalidParameter");
  ClearResultCache(VisaVars()[u"xvP"]);
  EXPECT_EQ(Eval(u"xvMsg.Write(xvP, 1, xvJ)"), "eInvalidParameter");
  EXPECT_EQ(Message->WriteCount, -1);
  EXPECT_EQ(Eval(u"xvMsg.Read(4, xvP)"), "sOk: 0");
  const TResultCache& P = VisaVars()[u"xvP"];
  ASSERT_EQ(P.RecValue.VType, bxPointer);
  EXPECT_EQ(P.RecValue.VPointer.TypeInfo, TypeInfo<tagSAFEARRAY>());
  EXPECT_EQ(Eval(u"xvMsg.Write(xvP, 4, xvJ)"), "sOk: 0");
  EXPECT_EQ(Message->Written, P.RecValue.VPointer.Pointer);
  EXPECT_EQ(Eval(u"xvJ"), "sOk: 4");
}

TEST_F(VisaWrappers, FormattedIOAndConflictTableOfOurOwn) {
  Put(u"xvIO", TComPtr<IInterface>(CoFormattedIO488::Create()));
  EXPECT_EQ(Eval(u"xvIO.SetBufferSize(4294967296, 10)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"xvIO.SetBufferSize(4294967295, 10)"), "sOk: " + std::to_string(E_INVALIDARG));
  EXPECT_EQ(Eval(u"xvIO.SetBufferSize(16, 0)"), "sOk: " + std::to_string(E_INVALIDARG));
  EXPECT_EQ(Eval(u"xvIO.SetBufferSize(48, 100)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvIO._Set_IO(xvMsg)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvIO.Get_IO(xvIntf)"), "sOk: 0");
  EXPECT_EQ(VisaVars()[u"xvIntf"].RecValue.VType, bxInterface);
  // An interface that is no message is refused.
  Put(u"xvIntf", TComPtr<IInterface>(CoVisaConflictTableManager::Create()));
  EXPECT_EQ(Eval(u"xvIO._Set_IO(xvIntf)"), "eInvalidParameter");
  // An interface makes no number.
  EXPECT_EQ(Eval(u"xvIO.WriteNumber(xvIO, 5, True)"), "sOk: " + std::to_string(Visa::VI_ERROR_INV_PARAMETER));
  EXPECT_EQ(Eval(u"xvIO.WriteNumber(2.5, 5, True)"), "sOk: 0");
  EXPECT_EQ(Message->WriteCount, 3);

  Put(u"xvCT", TComPtr<IInterface>(CoVisaConflictTableManager::Create()));
  EXPECT_EQ(Eval(u"xvCT.CreateHandler(40000, 0, 'INSTR', '', 0, '')"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"xvCT.CreateHandler(-40000, 0, 'INSTR', '', 0, '')"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"xvCT.CreateHandler(-32768, 0, 'INSTR', '', 0, '')"), "sOk: " + std::to_string(Visa::VI_ERROR_NSUP_OPER));
  EXPECT_EQ(Eval(u"xvCT.Get_NumberOfResources(xvI)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvI"), "sOk: 0");
}

TEST_F(VisaWrappers, ParseRsrcNeedsAssignedVariables) {
  Put(u"xvRM", TComPtr<IInterface>(CoResourceManager::Create()));
  ClearResultCache(VisaVars()[u"xvI"]);
  EXPECT_EQ(Eval(u"xvRM.ParseRsrc('TCPIP::h::5025::SOCKET', xvI, xvJ, xvS)"), "eInvalidParameter");
  Set<bxInt32>(u"xvI", int32_t{0});
  Set<bxInt32>(u"xvJ", int32_t{0});
  Set<bxUnicodeString>(u"xvS", UnicodeString());
  EXPECT_EQ(Eval(u"xvRM.ParseRsrc('TCPIP3::h::5025::SOCKET', xvI, xvJ, xvS)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvI"), "sOk: 6");
  EXPECT_EQ(Eval(u"xvJ"), "sOk: 3");
  EXPECT_EQ(Eval(u"xvS"), "sOk: SOCKET");
  EXPECT_EQ(Eval(u"xvRM.ParseRsrc('nonsense', xvI, xvJ, xvS)"), "sOk: " + std::to_string(Visa::VI_ERROR_INV_RSRC_NAME));
  EXPECT_EQ(Eval(u"xvI"), "sOk: 6");  // written back as it went in
  EXPECT_EQ(Raised(u"CoResourceManager.CreateRemote('elsewhere.example')"), "DCOM not installed");
}

TEST_F(VisaWrappers, AScriptTalksToTheSimulatorThroughBothModels) {
  Testing::TInstrumentSimulator Simulator;
  std::u16string Name = u"'";
  for (char C : Simulator.Resource()) Name += static_cast<char16_t>(C);
  Name += u"'";
  Execute(u"xvMgr := TVisaResourceManager.Create");
  Execute((u"xvRes := xvMgr.OpenResource(" + Name + u", TAccessMode.NO_LOCK, 2000)").c_str());
  EXPECT_EQ(Eval(u"xvRes.AnsiQueryNoLF('*IDN?'#10)"), "sOk: Morvane,Simulator,0,1.0");
  EXPECT_EQ(Eval(u"xvRes.AnsiQueryCommandParamNoLF('VOLT?'#10, xvA)"), "sOk: 1.5 V");
  EXPECT_EQ(Eval(u"xvA"), "sOk: VOLT");
  Simulator.SetStatusByte(200);
  EXPECT_EQ(Eval(u"xvRes.ReadSTB"), "sOk: 200");
  Execute(u"xvRes.Timeout := 50");
  EXPECT_EQ(Eval(u"xvRes.Timeout"), "sOk: 50");
  EXPECT_EQ(RaisedMessage([] { Execute(u"xvRes.AnsiWrite(xvRes)"); }),
            "TVisaResourceAnsiWriteProcedure: invalid value for parameter 2 (Value: AnsiString)");
  EXPECT_EQ(RaisedMessage([] { Execute(u"xvRes.WriteBlob(ObjNil)"); }),
            "TVisaResourceWriteBlobProcedure: invalid value for parameter 2 (Stream: TStream)");
  EXPECT_EQ(RaisedMessage([] { Eval(u"xvRes.AnsiQuery('SILENT?'#10)"); }),
            "A call to VISA failed with error status 0xBFFF0015: Timeout expired before operation completed.");
  Execute(u"xvRes.Timeout := 2000");
  // The event belongs to the resource: the same object each time, and not the script's to free.
  Execute(u"xvEvt := xvRes.ServiceRequestEvent");
  EXPECT_EQ(Eval(u"xvRes.ServiceRequestEvent = xvEvt"), "sOk: True");
  EXPECT_NE(RaisedMessage([] { Execute(u"xvEvt.Free"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"xvEvt.Enabled"), "sOk: False");
  // The same instrument through the COM model (the simulator serves one connection at a time).
  Execute(u"xvRes.Free");
  ClearResultCache(VisaVars()[u"xvRes"]);
  Put(u"xvRM", TComPtr<IInterface>(CoResourceManager::Create()));
  EXPECT_EQ(Eval((u"xvRM.Open(" + Name + u", 0, 2000, '', xvIntf)").c_str()), "sOk: 0");
  Put(u"xvIO", TComPtr<IInterface>(CoFormattedIO488::Create()));
  EXPECT_EQ(Eval(u"xvIO._Set_IO(xvIntf)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvIO.WriteString('VOLT?'#10, True)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvIO.ReadString(xvS)"), "sOk: 0");
  EXPECT_EQ(Eval(u"xvS"), "sOk: VOLT 1.5 V\n");
  Execute(u"xvMgr.Free");
  ClearResultCache(VisaVars()[u"xvMgr"]);
}

TEST_F(VisaWrappers, AScriptTalksToAPseudoTerminal) {
  int Leader = -1, Follower = -1;
  char Device[256] = {};
  ASSERT_EQ(::openpty(&Leader, &Follower, Device, nullptr, nullptr), 0);
  std::u16string Name = u"'ASRL";
  for (const char* C = Device; *C; ++C) Name += static_cast<char16_t>(*C);
  Name += u"::INSTR'";
  Execute(u"xvMgr := TVisaResourceManager.Create");
  Execute((u"xvRes := xvMgr.OpenResource(" + Name + u", TAccessMode.NO_LOCK, 0)").c_str());
  Execute(u"xvRes.AnsiWrite('MEAS?'#10)");
  char Got[16] = {};
  ASSERT_EQ(::read(Leader, Got, sizeof Got), 6);
  EXPECT_EQ(std::string(Got, 6), "MEAS?\n");
  ASSERT_EQ(::write(Leader, "VOLT 2.5 V\n", 11), 11);
  EXPECT_EQ(Eval(u"xvRes.AnsiReadCommandParamNoLF(xvA)"), "sOk: 2.5 V");
  EXPECT_EQ(Eval(u"xvA"), "sOk: VOLT");
  // A device file that is no terminal is refused.
  EXPECT_EQ(RaisedMessage([] { Execute(u"xvRes := xvMgr.OpenResource('ASRL/dev/null::INSTR', 0, 0)"); }),
            "A call to VISA failed with error status 0xBFFF0011: Insufficient location information or the device or "
            "resource is not present in the system.");
  ::close(Leader);
  ::close(Follower);
}

}  // namespace
}  // namespace Vesk
