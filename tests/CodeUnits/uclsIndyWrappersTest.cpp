#include <gtest/gtest.h>

#include <deque>

#include "CodeUnits/uclsIndyWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Mail/Mail.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// Script variables of the mail tests, declared with their script types.
struct TMailVariables {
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
    Add(u"Msg", STR.GetTIdMessage(TIdMessage::StaticClass()));
    for (const char16_t* N : {u"L", u"L2"}) Add(N, STR.GetTIdEMailAddressList(TIdEMailAddressList::StaticClass()));
    Add(u"Item", STR.GetTIdEMailAddressItem(TIdEMailAddressItem::StaticClass()));
    Add(u"H", STR.GetTIdHeaderList(TIdHeaderList::StaticClass()));
    Add(u"SL", STR.GetTStringList(TStringList::StaticClass()));
    Add(u"Strs", STR.GetTStrings(TStrings::StaticClass()));
    Add(u"Att", STR.GetTIdAttachment(TIdAttachment::StaticClass()));
    Add(u"Txt", STR.GetTIdText(TIdText::StaticClass()));
    Add(u"Parts", STR.GetTIdMessageParts(TIdMessageParts::StaticClass()));
    Add(u"N", STR.GetBaseTypeType(bxInt32));
    Add(u"NilObj", STR.GetTObject(TObject::StaticClass()));
    TResultCache& Nil = (*this)[u"NilObj"];
    Nil.RecValueStatus = sOk;
    StoreInBox<bxObject>(Nil.RecValue, static_cast<TObject*>(nullptr));
  }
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
    for (const char16_t* N : {u"Msg", u"L", u"L2", u"H", u"SL", u"Parts", u"Txt", u"Att", u"Item", u"Strs", u"N"}) {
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
  ASSERT_EQ(Info.RecNames.size(), 177u);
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
  EXPECT_EQ(Vesk::IndyWrappers::FilledPositionCount(), 126);
}

TEST_F(MailBindings, AddressesSplitComposeAndSort) {
  Execute(u"L := TIdEMailAddressList.Create(NilObj)");
  Execute(u"L.EMailAddresses := 'Zed <z@b.org>, a@c.org, \"Doe, J\" <j@a.org>'");
  ExpectAll({{u"L.Count", "sOk: 3"},
             {u"L[2].Name", "sOk: Doe, J"},
             {u"L.Items[0].Domain", "sOk: b.org"},
             {u"L[0].User", "sOk: z"},
             {u"L[1].Text", "sOk: a@c.org"}});
  Execute(u"L.SortByDomain");
  EXPECT_EQ(Eval(u"L.EMailAddresses"), "sOk: \"Doe, J\" <j@a.org>, Zed <z@b.org>, a@c.org");
  Execute(u"L[0].Text := 'New Name <n@x.org>'");
  EXPECT_EQ(Eval(u"L[0].Address"), "sOk: n@x.org");
  EXPECT_EQ(RaisedMessage([] { Execute(u"L2 := TIdEMailAddressList.Create(NilObj)"); Execute(u"Item := L2[0]"); }),
            "Argument out of range");
  EXPECT_EQ(Eval(u"TIdEMailAddressList.Create(SL)"), "eInvalidParameter");
}

TEST_F(MailBindings, HeaderListsReadWriteFoldAndRangeCheck) {
  Execute(u"H := TIdHeaderList.Create(1)");
  Execute(u"H.Values['Content-Type'] := 'text/plain; charset=utf-8'");
  ExpectAll({{u"H.NameValueSeparator", "sOk: : "},
             {u"H.Values['content-type']", "sOk: text/plain; charset=utf-8"},
             {u"H.Params['Content-Type', 'charset']", "sOk: utf-8"},
             {u"H.IndexOfName('CONTENT-TYPE')", "sOk: 0"},
             {u"H.FoldLength", "sOk: 78"},
             {u"TIdHeaderList.Create(4)", "eInvalidParameter"},
             {u"H.Names['x']", "eInvalidParameter"}});
  EXPECT_EQ(RaisedMessage([] { Eval(u"H.Names[-1]"); }), "List index out of bounds (-1)");
  Execute(u"H.FoldLength := -3");
  EXPECT_EQ(Eval(u"H.FoldLength"), "sOk: -3");
  EXPECT_EQ(RaisedMessage([] { Execute(u"H.FoldLength := 'x'"); }),
            "TIdHeaderListSetFoldLengthProcedure: invalid value for parameter 2 (Value: Integer)");
}

TEST_F(MailBindings, PartTypesEncodersAndCollections) {
  ExpectAll({{u"TIdMessagePart.PartType", "sOk: 1"},
             {u"TIdAttachment.PartType", "sOk: 1"},
             {u"TIdText.PartType", "sOk: 0"}});
  Execute(u"Parts := TIdMessageParts.Create(NilObj)");
  EXPECT_EQ(Eval(u"Parts.AttachmentEncoding"), "sOk: MIME");
  EXPECT_EQ(RaisedMessage([] { Eval(u"Parts[0]"); }), "Argument out of range");
  Execute(u"Txt := TIdText.Create(Parts, NilObj)");
  Execute(u"Parts.CountParts");
  ExpectAll({{u"Parts.TextPartCount", "sOk: 1"}, {u"Parts.Count", "sOk: 1"}});
  Execute(u"Txt.Destroy");
  EXPECT_EQ(Eval(u"Parts.Count"), "sOk: 0");
}

TEST_F(MailBindings, MessagePropertiesCopyRefuseAndStayWhole) {
  Execute(u"Msg := TIdMessage.Create(NilObj)");
  Execute(u"Msg.Priority := 4");
  EXPECT_EQ(Eval(u"Msg.Priority"), "sOk: 4");
  EXPECT_EQ(RaisedMessage([] { Execute(u"Msg.Priority := 5"); }),
            "TIdMessageSetPriorityProcedure: invalid value for parameter 2 (Value: TIdMessagePriority)");
  EXPECT_EQ(Eval(u"Msg.Priority"), "sOk: 4");
  Execute(u"SL := TStringList.Create");
  EXPECT_EQ(RaisedMessage([] { Execute(u"Msg.Headers := SL"); }),
            "TIdMessageSetHeadersProcedure: invalid value for parameter 2 (Value: TIdHeaderList)");
  Execute(u"SL.Add('first line')");
  Execute(u"Msg.Body := SL");
  Execute(u"SL.Clear");
  EXPECT_EQ(Eval(u"Msg.Body.Count"), "sOk: 1");
  // The message's own objects cannot be freed by a script; the message stays whole.
  EXPECT_NE(RaisedMessage([] { Execute(u"Msg.Body.Free"); }), "(nothing raised)");
  EXPECT_NE(RaisedMessage([] { Execute(u"Msg.Recipients.Free"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"Msg.Body.Strings[0]"), "sOk: first line");
  EXPECT_EQ(Eval(u"Msg.Recipients.Count"), "sOk: 0");
  EXPECT_NE(RaisedMessage([] { Execute(u"Msg.CCList := NilObj"); }), "(nothing raised)");
  EXPECT_EQ(Eval(u"Msg.Version"), "sOk: Morvane Mail 1.0");
}

TEST_F(MailBindings, DoCreateAttachmentNeedsAnAttachmentOrNil) {
  Execute(u"Msg := TIdMessage.Create(NilObj)");
  ClearResultCache(Vars()[u"Att"]);
  EXPECT_EQ(RaisedMessage([] { Execute(u"Msg.DoCreateAttachment(NilObj, Att)"); }),
            "TIdMessageDoCreateAttachmentProcedure: invalid value for parameter 3 (VAttachment: TIdAttachment)");
  Vars()[u"Att"].RecValueStatus = sOk;
  StoreInBox<bxObject>(Vars()[u"Att"].RecValue, static_cast<TObject*>(nullptr));
  Execute(u"Msg.DoCreateAttachment(NilObj, Att)");
  EXPECT_EQ(Eval(u"Att.OwnerMessage = Msg"), "sOk: True");
  Execute(u"Msg.MessageParts.CountParts");
  EXPECT_EQ(Eval(u"Msg.MessageParts.AttachmentCount"), "sOk: 1");
  // Att now belongs to the message.
  ClearResultCache(Vars()[u"Att"]);
}

}  // namespace
}  // namespace Vesk
