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

// Explicit specializations are declared here but not defined. The language requires a
// specialization to be declared before its first use, so the calls in TVisaVariables bind to these
// instead of instantiating the primary template.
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
  // Get_HardwareInterfaceType returns this. The value -1 lets a test tell whether the Smallint was
  // sign-extended or zero-extended on its way into an Int32.
  int16_t InterfaceType = -1;  // 65535 as the method delivers it
  // Holds the array last passed to Write, kept without copying; TearDown destroys it.
  tagSAFEARRAY* Written = nullptr;
  // Stays -1 until Write runs, so a test can show that a refused call never reached the session.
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
  // Attribute 1 answers a string and every other number answers 42, so one script variable can be
  // seen taking both kinds of value.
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
  // Creates a zero-based byte array of Count elements and hands it to the caller; the receiving
  // script variable holds it as a typed pointer, which is what Write accepts.
  HRESULT Read(int32_t Count, tagSAFEARRAY*& Buffer) noexcept override {
    Buffer = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(Count));
    return S_OK;
  }
  // Times out without storing anything.
  HRESULT ReadString(int32_t, UnicodeString&) noexcept override { return Visa::VI_ERROR_TMO; }
  // Reports all Count bytes as written, so RetCount equals the count the script passed.
  HRESULT Write(tagSAFEARRAY*& Buffer, int32_t Count, int32_t& RetCount) noexcept override {
    Written = Buffer;
    WriteCount = Count;
    RetCount = Count;
    return S_OK;
  }
  HRESULT WriteString(const UnicodeString&, int32_t&) noexcept override { return E_NOTIMPL; }
};

// Script variables of the shared world, with the types the members need: named vw..., apart from the
// other suites' ones (names are case-insensitive: "xvS" would be the electronics suite's "xVS").
struct TVisaVariables {
  // One script variable. Slot points at the entry's own Cache, and the register is given the
  // address of Slot, so it reaches the cache through that pointer.
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  // A deque, because emplace_back never moves existing elements. The register keeps &Slot and Slot
  // keeps &Cache, and a vector reallocation would leave both dangling.
  std::deque<TVariable> Items;
  void Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    CodeUnits::Testing::World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
  }
  // vwMsg and vwNoMsg are both typed IMessage; SetUp keeps vwNoMsg nil so a test can reach the
  // receiver check.
  TVisaVariables() {
    auto& STR = *CodeUnits::Testing::World().STR;
    Add(u"vwMsg", STR.GetIMessage(Bindings::InterfaceTypeInfoOf<IMessage>()));
    Add(u"vwNoMsg", STR.GetIMessage(Bindings::InterfaceTypeInfoOf<IMessage>()));
    Add(u"vwIO", STR.GetIFormattedIO488(Bindings::InterfaceTypeInfoOf<IFormattedIO488>()));
    Add(u"vwRM", STR.GetIResourceManager3(Bindings::InterfaceTypeInfoOf<IResourceManager3>()));
    Add(u"vwCT", STR.GetIVisaConflictTableManager(Bindings::InterfaceTypeInfoOf<IVisaConflictTableManager>()));
    for (const char16_t* N : {u"vwI", u"vwJ", u"vwK"}) Add(N, STR.GetBaseTypeType(bxInt32));
    for (const char16_t* N : {u"vwS", u"vwT", u"vwU"}) Add(N, STR.GetBaseTypeType(bxUnicodeString));
    Add(u"vwA", STR.GetBaseTypeType(bxAnsiString));
    Add(u"vwV", STR.GetBaseTypeType(bxVariant));
    Add(u"vwW", STR.GetBaseTypeType(bxBoolean));
    Add(u"vwP", STR.GetBaseTypeType(bxPointer));
    Add(u"vwIntf", STR.GetBaseTypeType(bxInterface));
    Add(u"vwMgr", STR.GetTVisaResourceManager(TVisaResourceManager::StaticClass()));
    Add(u"vwRes", STR.GetTVisaResource(TVisaResource::StaticClass()));
    Add(u"vwEvt", STR.GetTVisaEvent(TVisaEvent::StaticClass()));
  }
  // Looks up the name by linear search for an exact match. An unknown name records a non-fatal
  // failure and returns the first entry, so the test can run on.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

// A function-local static: the variables are registered once, on first use, and stay registered
// across every test of the program.
TVisaVariables& VisaVars() {
  static TVisaVariables V;
  return V;
}

class VisaWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called first so the variables exist in the register before Put or any script refers to them.
    VisaVars();
    // A fresh recording session per test, so recorded fields never carry over.
    Message = MakeInterfaced<TRecordingMessage>();
    Put(u"vwMsg", TComPtr<IInterface>(Message.Get()));
    Put(u"vwNoMsg", TComPtr<IInterface>());
  }
  void TearDown() override {
    // The resource is freed before its manager. Only an object that the cache holds with sOk, and
    // that the script may free, is freed.
    for (const char16_t* N : {u"vwRes", u"vwMgr"}) {
      TResultCache& C = VisaVars()[N];
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      if (O && ScriptMayFree(O)) FreeScriptObject(O);
    }
    // The array Write kept came from the test's own Read, and nothing else destroys it.
    if (Message->Written) SafeArrayDestroy(Message->Written);
    // Every cache is emptied so the next test starts from unassigned variables.
    for (auto& V : VisaVars().Items) ClearResultCache(V.Cache);
  }
  // Clears first, so the previous value is released before the interface is stored and marked sOk.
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
  // Returns the message of whatever evaluating Code raises; tests compare it with "(nothing
  // raised)" for the case where nothing is.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  TComPtr<TRecordingMessage> Message;
};

TEST_F(VisaWrappers, TheNameRecordAndTheAccessModes) {
  TRegInfo Info;
  InitVisaRegNames(Info);
  // There are 102 names, and the sampled indexes pin their order. Create appears at both 73 and
  // 100, so a name may recur at different positions.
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
  // High cannot be read as a member of TAccessMode: asking for it raises.
  EXPECT_NE(Raised(u"TAccessMode.High"), "(nothing raised)");
}

TEST_F(VisaWrappers, ComArgumentsCrossAsTheirComTypes) {
  // Byte: the low eight bits, no range check.
  EXPECT_EQ(Eval(u"vwMsg.Set_TerminationCharacter(266)"), "sOk: 0");
  EXPECT_EQ(Message->TermChar, 10);
  EXPECT_EQ(Eval(u"vwMsg.Set_TerminationCharacter(-1)"), "sOk: 0");
  EXPECT_EQ(Message->TermChar, 255);
  // WordBool: True passes -1.
  EXPECT_EQ(Eval(u"vwMsg.Set_SendEndEnabled(True)"), "sOk: 0");
  EXPECT_EQ(Message->SendEnd, -1);
  // Smallint out: sign-extended to an Int32.
  EXPECT_EQ(Eval(u"vwMsg.Get_HardwareInterfaceType(vwI)"), "sOk: 0");
  // The session answers -1 as a 16-bit value, and sign extension keeps it -1 instead of 65535.
  EXPECT_EQ(Eval(u"vwI"), "sOk: -1");
  // A failing HRESULT is the value, and the output is still written.
  Set<bxUnicodeString>(u"vwS", u"old"_us);
  // The fake stores nothing in its output, yet vwS loses "old" and reads empty. The call's value
  // is the timeout code, with status sOk.
  EXPECT_EQ(Eval(u"vwMsg.ReadString(10, vwS)"), "sOk: " + std::to_string(Visa::VI_ERROR_TMO));
  EXPECT_EQ(Eval(u"vwS"), "sOk: ");
  // The attribute state is a variant whatever it holds.
  EXPECT_EQ(Eval(u"vwMsg.GetAttribute(1, vwV)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwV"), "sOk: text");
  EXPECT_EQ(Eval(u"vwMsg.GetAttribute(2, vwV)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwV"), "sOk: 42");
  // A nil receiver is the receiver error.
  EXPECT_EQ(Raised(u"vwNoMsg.Get_ResourceName(vwS)"), "IVisaSessionGetResourceNameFunction: instance is not assigned");
}

TEST_F(VisaWrappers, WriteTakesOnlyTheArrayThatReadDelivered) {
  Set<bxInt32>(u"vwI", int32_t{5});
  // An Int32 variable, and then a cleared pointer variable, are both refused before the call.
  // WriteCount still being -1 shows the session was never reached.
  EXPECT_EQ(Eval(u"vwMsg.Write(vwI, 1, vwJ)"), "eInvalidParameter");
  ClearResultCache(VisaVars()[u"vwP"]);
  EXPECT_EQ(Eval(u"vwMsg.Write(vwP, 1, vwJ)"), "eInvalidParameter");
  EXPECT_EQ(Message->WriteCount, -1);
  // Read stores the new array in vwP as a pointer tagged with tagSAFEARRAY's type info, which is
  // what Write checks for.
  EXPECT_EQ(Eval(u"vwMsg.Read(4, vwP)"), "sOk: 0");
  const TResultCache& P = VisaVars()[u"vwP"];
  ASSERT_EQ(P.RecValue.VType, bxPointer);
  EXPECT_EQ(P.RecValue.VPointer.TypeInfo, TypeInfo<tagSAFEARRAY>());
  EXPECT_EQ(Eval(u"vwMsg.Write(vwP, 4, vwJ)"), "sOk: 0");
  // The same array reaches the session, and vwJ receives RetCount, which is 4.
  EXPECT_EQ(Message->Written, P.RecValue.VPointer.Pointer);
  EXPECT_EQ(Eval(u"vwJ"), "sOk: 4");
}

TEST_F(VisaWrappers, FormattedIOAndConflictTableOfOurOwn) {
  Put(u"vwIO", TComPtr<IInterface>(CoFormattedIO488::Create()));
  // 4294967296 is 2^32, one past the UInt32 maximum, so the wrapper refuses it. 4294967295 fits
  // and reaches the object, whose own E_INVALIDARG becomes the call's value.
  EXPECT_EQ(Eval(u"vwIO.SetBufferSize(4294967296, 10)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"vwIO.SetBufferSize(4294967295, 10)"), "sOk: " + std::to_string(E_INVALIDARG));
  EXPECT_EQ(Eval(u"vwIO.SetBufferSize(16, 0)"), "sOk: " + std::to_string(E_INVALIDARG));
  EXPECT_EQ(Eval(u"vwIO.SetBufferSize(48, 100)"), "sOk: 0");
  // From here the formatted object writes through the recording message, which is how WriteCount
  // later shows what WriteNumber sent.
  EXPECT_EQ(Eval(u"vwIO._Set_IO(vwMsg)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwIO.Get_IO(vwIntf)"), "sOk: 0");
  EXPECT_EQ(VisaVars()[u"vwIntf"].RecValue.VType, bxInterface);
  // An interface that is no message is refused.
  Put(u"vwIntf", TComPtr<IInterface>(CoVisaConflictTableManager::Create()));
  // The conflict table manager is an interface but not a message, so the wrapper refuses it as the
  // I/O.
  EXPECT_EQ(Eval(u"vwIO._Set_IO(vwIntf)"), "eInvalidParameter");
  // An interface makes no number.
  EXPECT_EQ(Eval(u"vwIO.WriteNumber(vwIO, 5, True)"), "sOk: " + std::to_string(Visa::VI_ERROR_INV_PARAMETER));
  EXPECT_EQ(Eval(u"vwIO.WriteNumber(2.5, 5, True)"), "sOk: 0");
  // 3 bytes for 2.5 reached the recording message.
  EXPECT_EQ(Message->WriteCount, 3);

  Put(u"vwCT", TComPtr<IInterface>(CoVisaConflictTableManager::Create()));
  // 40000 and -40000 lie outside -32768..32767 and are refused before the call. -32768, the lowest
  // value that fits, reaches the object, which answers VI_ERROR_NSUP_OPER.
  EXPECT_EQ(Eval(u"vwCT.CreateHandler(40000, 0, 'INSTR', '', 0, '')"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"vwCT.CreateHandler(-40000, 0, 'INSTR', '', 0, '')"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"vwCT.CreateHandler(-32768, 0, 'INSTR', '', 0, '')"), "sOk: " + std::to_string(Visa::VI_ERROR_NSUP_OPER));
  // A new table holds no resources, so the count written to vwI is 0.
  EXPECT_EQ(Eval(u"vwCT.Get_NumberOfResources(vwI)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwI"), "sOk: 0");
}

TEST_F(VisaWrappers, ParseRsrcNeedsAssignedVariables) {
  Put(u"vwRM", TComPtr<IInterface>(CoResourceManager::Create()));
  ClearResultCache(VisaVars()[u"vwI"]);
  // vwI is unassigned, so the call is refused: every output variable must hold a value before the
  // call.
  EXPECT_EQ(Eval(u"vwRM.ParseRsrc('TCPIP::h::5025::SOCKET', vwI, vwJ, vwS)"), "eInvalidParameter");
  Set<bxInt32>(u"vwI", int32_t{0});
  Set<bxInt32>(u"vwJ", int32_t{0});
  Set<bxUnicodeString>(u"vwS", UnicodeString());
  // Worked: the TCPIP3 prefix yields interface type 6 and board number 3, and the resource class
  // is the last field, SOCKET.
  EXPECT_EQ(Eval(u"vwRM.ParseRsrc('TCPIP3::h::5025::SOCKET', vwI, vwJ, vwS)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwI"), "sOk: 6");
  EXPECT_EQ(Eval(u"vwJ"), "sOk: 3");
  EXPECT_EQ(Eval(u"vwS"), "sOk: SOCKET");
  EXPECT_EQ(Eval(u"vwRM.ParseRsrc('nonsense', vwI, vwJ, vwS)"), "sOk: " + std::to_string(Visa::VI_ERROR_INV_RSRC_NAME));
  // A failed parse returns its error code as the value and leaves the outputs holding what they
  // went in with.
  EXPECT_EQ(Eval(u"vwI"), "sOk: 6");  // written back as it went in
  // No remote manager is available here, so the call raises instead of returning an HRESULT.
  EXPECT_EQ(Raised(u"CoResourceManager.CreateRemote('elsewhere.example')"), "DCOM not installed");
}

TEST_F(VisaWrappers, AScriptTalksToTheSimulatorThroughBothModels) {
  Testing::TInstrumentSimulator Simulator;
  // Each narrow character of the simulator's resource name is widened, and the name is quoted as a
  // script string literal.
  std::u16string Name = u"'";
  for (char C : Simulator.Resource()) Name += static_cast<char16_t>(C);
  Name += u"'";
  Execute(u"vwMgr := TVisaResourceManager.Create");
  Execute((u"vwRes := vwMgr.OpenResource(" + Name + u", TAccessMode.NO_LOCK, 2000)").c_str());
  EXPECT_EQ(Eval(u"vwRes.AnsiQueryNoLF('*IDN?'#10)"), "sOk: Morvane,Simulator,0,1.0");
  EXPECT_EQ(Eval(u"vwRes.AnsiQueryCommandParamNoLF('VOLT?'#10, vwA)"), "sOk: 1.5 V");
  EXPECT_EQ(Eval(u"vwA"), "sOk: VOLT");
  // The status byte is set on the simulator side and read back through ReadSTB.
  Simulator.SetStatusByte(200);
  EXPECT_EQ(Eval(u"vwRes.ReadSTB"), "sOk: 200");
  // A short timeout makes the unanswered SILENT? query below fail quickly; it is restored to 2000
  // afterwards.
  Execute(u"vwRes.Timeout := 50");
  EXPECT_EQ(Eval(u"vwRes.Timeout"), "sOk: 50");
  // A resource where an AnsiString is expected, and ObjNil where a TStream is expected, are both
  // refused as parameter 2.
  EXPECT_EQ(RaisedMessage([] { Execute(u"vwRes.AnsiWrite(vwRes)"); }),
            "TVisaResourceAnsiWriteProcedure: invalid value for parameter 2 (Value: AnsiString)");
  EXPECT_EQ(RaisedMessage([] { Execute(u"vwRes.WriteBlob(ObjNil)"); }),
            "TVisaResourceWriteBlobProcedure: invalid value for parameter 2 (Stream: TStream)");
  EXPECT_EQ(RaisedMessage([] { Eval(u"vwRes.AnsiQuery('SILENT?'#10)"); }),
            "A call to VISA failed with error status 0xBFFF0015: Timeout expired before operation completed.");
  Execute(u"vwRes.Timeout := 2000");
  // The event belongs to the resource: the same object each time, and not the script's to free.
  Execute(u"vwEvt := vwRes.ServiceRequestEvent");
  EXPECT_EQ(Eval(u"vwRes.ServiceRequestEvent = vwEvt"), "sOk: True");
  // Freeing the event raises, and the event is still readable afterwards.
  EXPECT_NE(RaisedMessage([] { Execute(u"vwEvt.Free"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"vwEvt.Enabled"), "sOk: False");
  // The same instrument through the COM model (the simulator serves one connection at a time).
  Execute(u"vwRes.Free");
  // Cleared after Free so that TearDown does not free the same object again.
  ClearResultCache(VisaVars()[u"vwRes"]);
  Put(u"vwRM", TComPtr<IInterface>(CoResourceManager::Create()));
  // Open fills vwIntf with the session. Once it is set as the formatted object's I/O, the write
  // goes out and ReadString returns the whole reply, line feed included.
  EXPECT_EQ(Eval((u"vwRM.Open(" + Name + u", 0, 2000, '', vwIntf)").c_str()), "sOk: 0");
  Put(u"vwIO", TComPtr<IInterface>(CoFormattedIO488::Create()));
  EXPECT_EQ(Eval(u"vwIO._Set_IO(vwIntf)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwIO.WriteString('VOLT?'#10, True)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwIO.ReadString(vwS)"), "sOk: 0");
  EXPECT_EQ(Eval(u"vwS"), "sOk: VOLT 1.5 V\n");
  Execute(u"vwMgr.Free");
  // As with vwRes, the cache is cleared so TearDown skips the freed manager.
  ClearResultCache(VisaVars()[u"vwMgr"]);
}

TEST_F(VisaWrappers, AScriptTalksToAPseudoTerminal) {
  int Leader = -1, Follower = -1;
  char Device[256] = {};
  // openpty gives a leader and a follower descriptor plus the follower's device path, which
  // becomes the serial resource ASRL<path>::INSTR.
  ASSERT_EQ(::openpty(&Leader, &Follower, Device, nullptr, nullptr), 0);
  std::u16string Name = u"'ASRL";
  for (const char* C = Device; *C; ++C) Name += static_cast<char16_t>(*C);
  Name += u"::INSTR'";
  Execute(u"vwMgr := TVisaResourceManager.Create");
  // The timeout is 0 here; the reply below is already waiting in the terminal before the read is
  // issued.
  Execute((u"vwRes := vwMgr.OpenResource(" + Name + u", TAccessMode.NO_LOCK, 0)").c_str());
  Execute(u"vwRes.AnsiWrite('MEAS?'#10)");
  char Got[16] = {};
  // The 6 bytes of MEAS? and its line feed arrive on the leader side.
  ASSERT_EQ(::read(Leader, Got, sizeof Got), 6);
  EXPECT_EQ(std::string(Got, 6), "MEAS?\n");
  // 11 bytes: VOLT, a space, 2.5, a space, V and the line feed. The read below puts VOLT into vwA
  // and returns the rest without the line feed.
  ASSERT_EQ(::write(Leader, "VOLT 2.5 V\n", 11), 11);
  EXPECT_EQ(Eval(u"vwRes.AnsiReadCommandParamNoLF(vwA)"), "sOk: 2.5 V");
  EXPECT_EQ(Eval(u"vwA"), "sOk: VOLT");
  // A device file that is no terminal is refused.
  EXPECT_EQ(RaisedMessage([] { Execute(u"vwRes := vwMgr.OpenResource('ASRL/dev/null::INSTR', 0, 0)"); }),
            "A call to VISA failed with error status 0xBFFF0011: Insufficient location information or the device or "
            "resource is not present in the system.");
  ::close(Leader);
  ::close(Follower);
}

}  // namespace
}  // namespace Vesk
