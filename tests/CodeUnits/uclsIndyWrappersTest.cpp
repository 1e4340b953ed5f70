/*
 * Tests the script bindings for mail classes: e-mail messages, address and header lists, message
 * parts and the SMTP client. Typed script variables are registered once through a function-local
 * static, and SetUp only makes sure that registration has happened. TearDown walks a fixed list of
 * variables with the message first, so parts the message owns die with it and are then skipped as
 * no longer live. The tests cover the record of registered names, argument and receiver checks
 * made before any call, refusal to free owned objects, and a real exchange with a scripted SMTP
 * server.
 */
#include <gtest/gtest.h>

#include <deque>

#include "CodeUnits/uclsIndyWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "MailTestServers.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Mail/MailClients.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// Script variables of the mail tests, declared with their script types.
struct TMailVariables {
  // Keeps a name, its cache and a slot pointing at that cache together. The register holds &Slot,
  // which stays valid because deque growth never moves existing items.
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
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
  }
  TMailVariables() {
    auto& STR = *World().STR;
    Add(u"MailMsg", STR.GetTIdMessage(TIdMessage::StaticClass()));
    for (const char16_t* N : {u"MailL", u"MailL2"}) Add(N, STR.GetTIdEMailAddressList(TIdEMailAddressList::StaticClass()));
    Add(u"MailItem", STR.GetTIdEMailAddressItem(TIdEMailAddressItem::StaticClass()));
    Add(u"MailH", STR.GetTIdHeaderList(TIdHeaderList::StaticClass()));
    Add(u"MailSL", STR.GetTStringList(TStringList::StaticClass()));
    Add(u"MailStrs", STR.GetTStrings(TStrings::StaticClass()));
    Add(u"MailAtt", STR.GetTIdAttachment(TIdAttachment::StaticClass()));
    Add(u"MailTxt", STR.GetTIdText(TIdText::StaticClass()));
    Add(u"MailParts", STR.GetTIdMessageParts(TIdMessageParts::StaticClass()));
    Add(u"MailN", STR.GetBaseTypeType(bxInt32));
    Add(u"MailSmtp", STR.GetTIdSMTP(TIdSMTP::StaticClass()));
    Add(u"MailSmtp2", STR.GetTIdSMTP(TIdSMTP::StaticClass()));
    Add(u"MailConn", STR.GetTIdTCPConnection(TIdTCPConnection::StaticClass()));
    // The nil class and nil object variables are filled once here and left out of TearDown's list,
    // so every test can pass them as nil arguments.
    Add(u"MailNilClass", STR.GetBaseTypeType(bxClass));
    TResultCache& NilClass = (*this)[u"MailNilClass"];
    NilClass.RecValueStatus = sOk;
    StoreInBox<bxClass>(NilClass.RecValue, static_cast<TClass>(nullptr));
    Add(u"MailNilObj", STR.GetTObject(TObject::StaticClass()));
    TResultCache& Nil = (*this)[u"MailNilObj"];
    Nil.RecValueStatus = sOk;
    StoreInBox<bxObject>(Nil.RecValue, static_cast<TObject*>(nullptr));
  }
  // An unknown name records a test failure and returns the first cache instead of throwing, so the
  // test can still run to its end.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

TMailVariables& Vars() {
  static TMailVariables V;
  return V;
}

class MailBindings : public ::testing::Test {
 protected:
  void SetUp() override { Vars(); }
  // Frees what the script made (the message first: what it owns goes with it).
  void TearDown() override {
    // MailMsg comes first, so objects it owns are freed with it. When their own variables come up
    // later, IsLiveObject is false and they are skipped. MailNilObj and MailNilClass are left out
    // so their nil values persist across tests.
    for (const char16_t* N : {u"MailMsg", u"MailL", u"MailL2", u"MailH", u"MailSL", u"MailParts", u"MailTxt", u"MailAtt", u"MailItem", u"MailStrs", u"MailN", u"MailSmtp", u"MailSmtp2", u"MailConn"}) {
      TResultCache& C = Vars()[N];
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      ClearResultCache(C);
      if (O && TObject::IsLiveObject(O) && ScriptMayFree(O)) FreeScriptObject(O);
    }
  }
};

TEST_F(MailBindings, TheRecordHoldsAllNamesInRegistrationOrder) {
  TRegInfo Info;
  InitIndyRegNames(Info);
  // 177 names in all. Positions below are 1-based, which is why the check subtracts one.
  ASSERT_EQ(Info.RecNames.size(), 177u);
  // Some names appear twice (Create at 6 and 46, Items at 13 and 69, PartType at 21 and 41)
  // because each class records its own members.
  const struct {
    int Position;
    const char16_t* Name;
  } Cases[] = {{1, u"Address"},          {6, u"Create"},        {13, u"Items"},
               {15, u"Version"},         {21, u"PartType"},     {26, u"CharSet"},
               {41, u"PartType"},        {46, u"Create"},       {56, u"FoldLength"},
               {69, u"Items"},           {89, u"DoCreateAttachment"}, {114, u"Priority"},
               {126, u"AttachmentTempDirectory"}, {127, u"CreateIOHandler"}, {133, u"Disconnect"},
               {140, u"Connect"},        {158, u"Send"},        {177, u"ValidateAuthLoginCapability"}};
  for (const auto& C : Cases) EXPECT_EQ(Info.RecNames[C.Position - 1], C.Name) << C.Position;
  // Every one of the 177 positions must be filled, matching the name count.
  EXPECT_EQ(Vesk::IndyWrappers::FilledPositionCount(), 177);
}

TEST_F(MailBindings, AddressesSplitComposeAndSort) {
  Execute(u"MailL := TIdEMailAddressList.Create(MailNilObj)");
  // The comma inside the quoted "Doe, J" does not split the entry, so three addresses result.
  Execute(u"MailL.EMailAddresses := 'Zed <z@b.org>, a@c.org, \"Doe, J\" <j@a.org>'");
  ExpectAll({{u"MailL.Count", "sOk: 3"},
             {u"MailL[2].Name", "sOk: Doe, J"},
             {u"MailL.Items[0].Domain", "sOk: b.org"},
             {u"MailL[0].User", "sOk: z"},
             {u"MailL[1].Text", "sOk: a@c.org"}});
  Execute(u"MailL.SortByDomain");
  EXPECT_EQ(Eval(u"MailL.EMailAddresses"), "sOk: \"Doe, J\" <j@a.org>, Zed <z@b.org>, a@c.org");
  // Writing Text parses it again, so Address follows the new value.
  Execute(u"MailL[0].Text := 'New Name <n@x.org>'");
  EXPECT_EQ(Eval(u"MailL[0].Address"), "sOk: n@x.org");
  // Index 0 of a freshly created, empty list raises.
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailL2 := TIdEMailAddressList.Create(MailNilObj)"); Execute(u"MailItem := MailL2[0]"); }),
            "Argument out of range");
  // A string list is not accepted as the owner argument.
  EXPECT_EQ(Eval(u"TIdEMailAddressList.Create(MailSL)"), "eInvalidParameter");
}

TEST_F(MailBindings, HeaderListsReadWriteFoldAndRangeCheck) {
  // Header names are matched without regard to case, and Create's argument is range-checked (4 is
  // refused).
  Execute(u"MailH := TIdHeaderList.Create(1)");
  Execute(u"MailH.Values['Content-Type'] := 'text/plain; charset=utf-8'");
  ExpectAll({{u"MailH.NameValueSeparator", "sOk: : "},
             {u"MailH.Values['content-type']", "sOk: text/plain; charset=utf-8"},
             {u"MailH.Params['Content-Type', 'charset']", "sOk: utf-8"},
             {u"MailH.IndexOfName('CONTENT-TYPE')", "sOk: 0"},
             {u"MailH.FoldLength", "sOk: 78"},
             {u"TIdHeaderList.Create(4)", "eInvalidParameter"},
             {u"MailH.Names['x']", "eInvalidParameter"}});
  EXPECT_EQ(RaisedMessage([] { Eval(u"MailH.Names[-1]"); }), "List index out of bounds (-1)");
  // FoldLength takes a negative number as it is; only a non-integer is refused by the binding.
  Execute(u"MailH.FoldLength := -3");
  EXPECT_EQ(Eval(u"MailH.FoldLength"), "sOk: -3");
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailH.FoldLength := 'x'"); }),
            "TIdHeaderListSetFoldLengthProcedure: invalid value for parameter 2 (Value: Integer)");
}

TEST_F(MailBindings, PartTypesEncodersAndCollections) {
  // PartType is read on the classes themselves, without creating an instance.
  ExpectAll({{u"TIdMessagePart.PartType", "sOk: 1"},
             {u"TIdAttachment.PartType", "sOk: 1"},
             {u"TIdText.PartType", "sOk: 0"}});
  Execute(u"MailParts := TIdMessageParts.Create(MailNilObj)");
  EXPECT_EQ(Eval(u"MailParts.AttachmentEncoding"), "sOk: MIME");
  EXPECT_EQ(RaisedMessage([] { Eval(u"MailParts[0]"); }), "Argument out of range");
  Execute(u"MailTxt := TIdText.Create(MailParts, MailNilObj)");
  // CountParts is called before the counts are read. After it, the new text part shows in both
  // TextPartCount and Count.
  Execute(u"MailParts.CountParts");
  ExpectAll({{u"MailParts.TextPartCount", "sOk: 1"}, {u"MailParts.Count", "sOk: 1"}});
  // Destroying the text part removes it from its collection.
  Execute(u"MailTxt.Destroy");
  EXPECT_EQ(Eval(u"MailParts.Count"), "sOk: 0");
}

TEST_F(MailBindings, MessagePropertiesCopyRefuseAndStayWhole) {
  Execute(u"MailMsg := TIdMessage.Create(MailNilObj)");
  // 4 is accepted. 5 lies outside TIdMessagePriority, so it is refused and the value stays 4.
  Execute(u"MailMsg.Priority := 4");
  EXPECT_EQ(Eval(u"MailMsg.Priority"), "sOk: 4");
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailMsg.Priority := 5"); }),
            "TIdMessageSetPriorityProcedure: invalid value for parameter 2 (Value: TIdMessagePriority)");
  EXPECT_EQ(Eval(u"MailMsg.Priority"), "sOk: 4");
  Execute(u"MailSL := TStringList.Create");
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailMsg.Headers := MailSL"); }),
            "TIdMessageSetHeadersProcedure: invalid value for parameter 2 (Value: TIdHeaderList)");
  Execute(u"MailSL.Add('first line')");
  // Body takes a copy of the lines: clearing MailSL afterwards still leaves one line in the body.
  Execute(u"MailMsg.Body := MailSL");
  Execute(u"MailSL.Clear");
  EXPECT_EQ(Eval(u"MailMsg.Body.Count"), "sOk: 1");
  // The message's own objects cannot be freed by a script; the message stays whole.
  EXPECT_NE(RaisedMessage([] { Execute(u"MailMsg.Body.Free"); }), "(nothing raised)");
  EXPECT_NE(RaisedMessage([] { Execute(u"MailMsg.Recipients.Free"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"MailMsg.Body.Strings[0]"), "sOk: first line");
  EXPECT_EQ(Eval(u"MailMsg.Recipients.Count"), "sOk: 0");
  // Assigning nil to an owned list is refused.
  EXPECT_NE(RaisedMessage([] { Execute(u"MailMsg.CCList := MailNilObj"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"MailMsg.Version"), "sOk: Morvane Mail 1.0");
}

// What a message or a text part holds is its own: a script's Free is refused and the owner stays whole.
TEST_F(MailBindings, OwnedListsHeadersAndBodiesRefuseFree) {
  Execute(u"MailMsg := TIdMessage.Create(MailNilObj)");
  Execute(u"MailTxt := TIdText.Create(MailMsg.MessageParts, MailNilObj)");
  // Each owned object is tried in turn, and the failing name is streamed into the failure message.
  for (const char16_t* Owned :
       {u"MailMsg.Headers", u"MailMsg.ExtraHeaders", u"MailMsg.LastGeneratedHeaders", u"MailMsg.MessageParts",
        u"MailMsg.MIMEBoundary", u"MailMsg.NewsGroups", u"MailMsg.BccList", u"MailMsg.CCList", u"MailMsg.FromList",
        u"MailMsg.ReplyTo", u"MailMsg.From", u"MailMsg.Sender", u"MailMsg.ReceiptRecipient", u"MailTxt.Body",
        u"MailTxt.Headers", u"MailTxt.ExtraHeaders"}) {
    const std::u16string Free = std::u16string(Owned) + u".Free";
    EXPECT_NE(RaisedMessage([&] { Execute(Free.c_str()); }), "(nothing raised)") << ToUTF8(UnicodeString(Owned));
  }
  // After every refused Free, the owned objects still work.
  Execute(u"MailMsg.MIMEBoundary.Push('b1', 0)");
  Execute(u"MailTxt.Body.Add('text')");
  ExpectAll({{u"MailMsg.MIMEBoundary.Count", "sOk: 1"},
             {u"MailMsg.MessageParts.Count", "sOk: 1"},
             {u"MailTxt.Body.Strings[0]", "sOk: text"}});
}

TEST_F(MailBindings, DoCreateAttachmentNeedsAnAttachmentOrNil) {
  Execute(u"MailMsg := TIdMessage.Create(MailNilObj)");
  // Once cleared, MailAtt holds no value, so the binding refuses it as the var parameter.
  ClearResultCache(Vars()[u"MailAtt"]);
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailMsg.DoCreateAttachment(MailNilObj, MailAtt)"); }),
            "TIdMessageDoCreateAttachmentProcedure: invalid value for parameter 3 (VAttachment: TIdAttachment)");
  Vars()[u"MailAtt"].RecValueStatus = sOk;
  StoreInBox<bxObject>(Vars()[u"MailAtt"].RecValue, static_cast<TObject*>(nullptr));
  // With a nil object in MailAtt, the call accepts it and writes the new attachment back into the
  // variable.
  Execute(u"MailMsg.DoCreateAttachment(MailNilObj, MailAtt)");
  EXPECT_EQ(Eval(u"MailAtt.OwnerMessage = MailMsg"), "sOk: True");
  // CountParts is called before AttachmentCount is read.
  Execute(u"MailMsg.MessageParts.CountParts");
  EXPECT_EQ(Eval(u"MailMsg.MessageParts.AttachmentCount"), "sOk: 1");
  // Att now belongs to the message.
  ClearResultCache(Vars()[u"MailAtt"]);
}


// ---- the clients ---------------------------------------------------------------------------------------

TEST_F(MailBindings, PortsAreCardinalsUpTo65535ReadBackAsBoxedInt32) {
  // A new client starts on port 25.
  Execute(u"MailSmtp := TIdSMTP.Create(MailNilObj)");
  EXPECT_EQ(Eval(u"MailSmtp.Port"), "sOk: 25");
  Execute(u"MailSmtp.Port := 65535");
  // The port is declared as a cardinal range but reads back boxed as Int32.
  EXPECT_EQ(EvalAs<TBoxedValue>(u"MailSmtp.Port", bxVariant).VType, bxInt32);
  EXPECT_EQ(Eval(u"MailSmtp.Port"), "sOk: 65535");
  const struct {
    const char16_t* Statement;
    const char* Message;
  } Refused[] = {
      {u"MailSmtp.Port := 65536", "TIdSMTPSetPortProcedure: invalid value for parameter 2 (Value: TIdPort)"},
      {u"MailSmtp.Port := -1", "TIdSMTPSetPortProcedure: invalid value for parameter 2 (Value: TIdPort)"},
      {u"MailSmtp.Port := 'x'", "TIdSMTPSetPortProcedure: invalid value for parameter 2 (Value: TIdPort)"},
      {u"MailSmtp.BoundPort := 70000",
       "TIdTCPClientCustomSetBoundPortProcedure: invalid value for parameter 2 (Value: TIdPort)"},
      {u"MailSmtp.BoundPortMin := 65536",
       "TIdTCPClientCustomSetBoundPortMinProcedure: invalid value for parameter 2 (Value: TIdPort)"},
      {u"MailSmtp.Connect('h', 65536)",
       "TIdTCPClientCustomConnectProcedure02: invalid value for parameter 3 (APort: TIdPort)"},
      {u"MailSmtp.Connect(MailSL, 25)",
       "TIdTCPClientCustomConnectProcedure02: invalid value for parameter 2 (AHost: string)"},
      {u"MailSmtp.UseTLS := 4", "TIdSMTPSetUseTLSProcedure: invalid value for parameter 2 (Value: TIdUseTLS)"},
      {u"MailSmtp.ReuseSocket := 3",
       "TIdTCPClientCustomSetReuseSocketProcedure: invalid value for parameter 2 (Value: TIdReuseSocket)"},
      {u"MailSmtp.CreateIOHandler(TStrings)",
       "TIdTCPConnectionCreateIOHandlerProcedure: invalid value for parameter 2 (ABaseType: TIdIOHandlerClass)"},
      {u"MailSmtp.IOHandler := MailMsg",
       "TIdTCPConnectionSetIOHandlerProcedure: invalid value for parameter 2 (Value: TIdIOHandler)"},
  };
  // The table rows use MailMsg and MailSL, so both must exist before the loop runs.
  Execute(u"MailMsg := TIdMessage.Create(MailNilObj)");
  Execute(u"MailSL := TStringList.Create");
  for (const auto& C : Refused)
    EXPECT_EQ(RaisedMessage([&] { Execute(C.Statement); }), C.Message) << ToUTF8(UnicodeString(C.Statement));
  // None of the refused statements changed the port or opened a connection.
  ExpectAll({{u"MailSmtp.Port", "sOk: 65535"}, {u"MailSmtp.Connected", "sOk: False"}});
  // The binding does not compare the range's ends; the ordinals go in and come back.
  Execute(u"MailSmtp.BoundPortMin := 65535");
  Execute(u"MailSmtp.BoundPortMax := 0");
  Execute(u"MailSmtp.UseTLS := 3");
  Execute(u"MailSmtp.ReuseSocket := 2");
  Execute(u"MailSmtp.MsgLineLength := -5");
  ExpectAll({{u"MailSmtp.BoundPortMin", "sOk: 65535"},
             {u"MailSmtp.BoundPortMax", "sOk: 0"},
             {u"MailSmtp.UseTLS", "sOk: 3"},
             {u"MailSmtp.ReuseSocket", "sOk: 2"},
             {u"MailSmtp.MsgLineLength", "sOk: -5"},
             {u"MailSmtp.IOHandler = ObjNil", "sOk: True"}});
  // A nil class makes the client create an IOHandler of its default class.
  Execute(u"MailSmtp.CreateIOHandler(MailNilClass)");
  EXPECT_EQ(Eval(u"MailSmtp.IOHandler.ClassName"), "sOk: TIdIOHandler");
  EXPECT_NE(RaisedMessage([] { Execute(u"MailSmtp.IOHandler.Free"); }), "(nothing raised)");  // the client's
}

TEST_F(MailBindings, ReceiversAndObjectArgumentsAreCheckedBeforeAnyServerIsAsked) {
  Execute(u"MailMsg := TIdMessage.Create(MailNilObj)");
  Execute(u"MailSL := TStringList.Create");
  Execute(u"MailSmtp := TIdSMTP.Create(MailNilObj)");
  // A message object where the client belongs.
  TResultCache& Wrong = Vars()[u"MailSmtp2"];
  // The message object is stored in a variable typed as the client, to test the receiver class
  // check.
  ClearResultCache(Wrong);
  Wrong.RecValueStatus = sOk;
  // Now two variables hold the same message. Clearing Wrong afterwards keeps TearDown from freeing
  // it twice.
  StoreInBox<bxObject>(Wrong.RecValue, Vars()[u"MailMsg"].RecValue.VObject);
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailSmtp2.Send(MailMsg)"); }),
            "TIdSMTPBaseSendProcedure: instance is of class \"TIdMessage\" instead of a subclass of \"TIdSMTPBase\"");
  ClearResultCache(Wrong);
  // The first rows fail in the binding's argument checks. The nil rows get past the binding and
  // are refused by the client, and Verify('x') reaches the client only to find no connection.
  const struct {
    const char16_t* Statement;
    const char* Message;
  } Cases[] = {
      {u"MailSmtp.Send(MailSL, MailSL, 'a@b')",
       "TIdSMTPBaseSendProcedure01: invalid value for parameter 2 (AMsg: TIdMessage)"},
      {u"MailSmtp.Send(MailMsg, MailSL, 'a@b')",
       "TIdSMTPBaseSendProcedure01: invalid value for parameter 3 (ARecipients: TIdEMailAddressList)"},
      {u"MailSmtp.Send(MailSL)", "TIdSMTPBaseSendProcedure: invalid value for parameter 2 (AMsg: TIdMessage)"},
      {u"MailSmtp.Expand('x', MailMsg)", "TIdSMTPExpandProcedure: invalid value for parameter 3 (AResults: TStrings)"},
      {u"MailSmtp.SendMsg(MailSL, False)", "TIdMessageClientSendMsgProcedure: invalid value for parameter 2 (AMsg: TIdMessage)"},
      {u"MailSmtp.Verify(MailSL)", "TIdSMTPVerifyFunction: invalid function result"},
      // Nil passes the binding; the client refuses it.
      {u"MailSmtp.Send(ObjNil)", "Send: AMsg is not assigned"},
      {u"MailSmtp.Expand('x', ObjNil)", "Expand: AResults is not assigned"},
      {u"MailSmtp.Verify('x')", "Not Connected"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(RaisedMessage([&] { Execute(C.Statement); }), C.Message) << ToUTF8(UnicodeString(C.Statement));
  // Through Eval, the same bad Verify and CheckResponse arguments report eInvalidParameter as
  // their status.
  ExpectAll({{u"MailSmtp.Verify(MailSL)", "eInvalidParameter"},
             {u"MailSmtp.CheckResponse('250', MailSL)", "eInvalidParameter"},
             {u"MailSmtp.CheckResponse('250', '250,251')", "sOk: 250"}});
}

TEST_F(MailBindings, DestroyAndFreeAreOneWayToFreeAClient) {
  Execute(u"MailSmtp := TIdSMTP.Create(MailNilObj)");
  // After Destroy, the variable is treated as unassigned, so later calls and Free through it
  // raise.
  Execute(u"MailSmtp.Destroy");
  EXPECT_EQ(RaisedMessage([] { Execute(u"MailSmtp.Host := 'x'"); }),
            "TIdSMTPSetHostProcedure: instance is not assigned");
  EXPECT_NE(RaisedMessage([] { Execute(u"MailSmtp.Free"); }), "(nothing raised)");
  // The variable is cleared so TearDown does not act on it again.
  ClearResultCache(Vars()[u"MailSmtp"]);
  Execute(u"MailConn := TIdTCPConnection.Create(MailNilObj)");
  // Free followed by Destroy raises, just as Destroy followed by Free does above.
  Execute(u"MailConn.Free");
  EXPECT_NE(RaisedMessage([] { Execute(u"MailConn.Destroy"); }), "(nothing raised)");
  ClearResultCache(Vars()[u"MailConn"]);
}

// "Disconnect" without argument is TIdTCPConnection's, found through TIdSMTP's one-argument overload; it
// says QUIT first. The one with False does not.
TEST_F(MailBindings, DisconnectWithoutArgumentReachesTheConnectionsOverloadAndSaysQuit) {
  // The server runs on its own std::thread and records each command line it receives.
  Testing::TScriptedSmtpServer Server;  // answers on a std::thread of its own
  Server.Start();
  Execute(u"MailSmtp := TIdSMTP.Create(MailNilObj)");
  Execute(u"MailSmtp.Host := '127.0.0.1'");
  // The port comes from the running server, so the script statement is built at run time.
  const UnicodeString SetPort = U("MailSmtp.Port := " + std::to_string(Server.Port()));
  Execute(SetPort.c_str());
  // Connect with no arguments uses the Host and Port already set.
  Execute(u"MailSmtp.Connect");
  EXPECT_EQ(Eval(u"MailSmtp.Connected"), "sOk: True");
  EXPECT_EQ(Eval(u"MailSmtp.Verify('ann')"), "sOk: ann <ann@scripted.test>");
  Execute(u"MailSmtp.Disconnect");
  EXPECT_EQ(Eval(u"MailSmtp.Connected"), "sOk: False");
  Execute(u"MailSmtp.Connect('127.0.0.1')");
  Execute(u"MailSmtp.Disconnect(False)");
  const auto Got = Server.Received();
  // EHLO's argument is copied from the first received line, because the client's own name is not
  // fixed. QUIT appears only after the argumentless Disconnect, not after Disconnect(False).
  EXPECT_EQ(Got, (std::vector<std::string>{"EHLO " + Got[0].substr(5), "VRFY ann", "QUIT", "EHLO " + Got[0].substr(5)}));
}

}  // namespace
}  // namespace Vesk
