#include "Tarnic/ProcessItems/uclsShowStatusProcessItems.h"

#include <gtest/gtest.h>

#include <string>

#include "TarnicTestSupport.h"
#include "Utils/uclsStatusbarStatusStack.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

class TTestClock final : public TTickSource {
 public:
  std::atomic<uint64_t> Now{1000};
  uint64_t GetTickCount64() override { return Now.load(); }
};

class TTestView final : public TStatusBarView {
 public:
  int32_t TextWidth(const UnicodeString& Text, TStatusDepth) override { return Text.Length() * 8; }
  void Invalidate() override {}
};

// Statements run against the status proxy; Shown lets the manager thread apply the requests and the
// main thread pull them at the test clock's next tick, then lists the texts shown, outermost first.
class StatusItemsTest : public ::testing::Test {
 protected:
  std::vector<std::string> Shown() {
    EXPECT_TRUE(Proxy->WaitForQueueEmpty(10000));
    Loop.ProcessMessages();
    Clock.Now += TThreadShowStatusProxy::cPullInterval;
    Loop.ProcessMessages();
    std::vector<std::string> Texts;
    for (const auto& T : Display->ShownTexts()) Texts.push_back(ToUTF8(T));
    return Texts;
  }
  TComPtr<IShowStatus> Status() { return TComPtr<IShowStatus>(Proxy.Get()); }
  TComPtr<IProcessItem> Show(std::u16string_view S) {
    return New<TShowStatusProcessItem>(Status(), Text(S))->ProcessItemInt(nullptr);
  }
  TComPtr<TStatusBlockProcessItem> Block(TComPtr<IValueProvider> TextVP, TComPtr<IValueProvider> LeaveVP) {
    auto B = New<TStatusBlockProcessItem>(Body->GetProcessFlowControl(), Status(), std::move(TextVP),
                                          std::move(LeaveVP));
    Body->AddItem(B->ProcessItemInt(nullptr));
    return B;
  }

  TTestClock Clock;
  TMessageLoop Loop{&Clock};
  TTestView View;
  TComPtr<TStatusbarStatusStack> Display = New<TStatusbarStatusStack>(View);
  TComPtr<TThreadShowStatusProxy> Proxy = New<TThreadShowStatusProxy>(Display.Get(), Loop);
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  std::vector<std::vector<std::string>> Seen;
};

TEST_F(StatusItemsTest, BlockOpensALevelAroundItsBody) {
  auto B = Block(Text(u"A"), nullptr);
  B->InnerProcessItems()->AddItem(Show(u"B"));
  B->InnerProcessItems()->AddItem(Do([this] { Seen.push_back(Shown()); }));
  B->InnerProcessItems()->AddItem(Show(u"C"));
  B->InnerProcessItems()->AddItem(Do([this] { Seen.push_back(Shown()); }));
  Body->ExecuteItems();
  EXPECT_EQ(Seen, (std::vector<std::vector<std::string>>{{"A", "B"}, {"A", "C"}}));
  EXPECT_EQ(Shown(), std::vector<std::string>{"A"});
  // The level of A is the current one again: a text replaces A.
  Show(u"D")->Execute();
  EXPECT_EQ(Shown(), std::vector<std::string>{"D"});
}

TEST_F(StatusItemsTest, LeaveTextReplacesTheTextOfTheBlock) {
  auto B = Block(Text(u"A"), Text(u"done"));
  B->InnerProcessItems()->AddItem(Show(u"B"));
  Body->ExecuteItems();
  EXPECT_EQ(Shown(), std::vector<std::string>{"done"});
}

TEST_F(StatusItemsTest, AnExceptionClosesTheLevelWithoutTheLeaveText) {
  auto B = Block(Text(u"A"), Text(u"done"));
  B->InnerProcessItems()->AddItem(Show(u"B"));
  B->InnerProcessItems()->AddItem(Do([] { throw ETarnic(u"body failed"); }));
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Body->ExecuteItems(); }), "body failed");
  EXPECT_EQ(Shown(), std::vector<std::string>{"A"});
  // The leave text itself failing closes the level as well.
  Body = New<TProcessBlockItemList>();
  auto C = Block(Text(u"E"), NoValue(bxUnicodeString));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Body->ExecuteItems(); }),
            "TStatusBlockProcessItem: error acquiring LeaveText");
  EXPECT_EQ(Shown(), std::vector<std::string>{"E"});
  Show(u"F")->Execute();
  EXPECT_EQ(Shown(), std::vector<std::string>{"F"});
}

TEST_F(StatusItemsTest, ATextThatFailsPushesNothing) {
  Show(u"outer")->Execute();
  auto B = Block(Value<bxUnicodeString>(u"lossy", sStringConversionDataLoss), nullptr);
  B->InnerProcessItems()->AddItem(Show(u"never"));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Body->ExecuteItems(); }),
            "TStatusBlockProcessItem: error acquiring Text");
  EXPECT_EQ(Shown(), std::vector<std::string>{"outer"});
  // The plain statement accepts a lossy conversion, and refuses no value at all.
  New<TShowStatusProcessItem>(Status(), Value<bxUnicodeString>(u"lossy", sStringConversionDataLoss))
      ->Execute();
  EXPECT_EQ(Shown(), std::vector<std::string>{"lossy"});
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>(
                [&] { New<TShowStatusProcessItem>(Status(), NoValue(bxUnicodeString))->Execute(); }),
            "TShowStatusProcessItem: error acquiring Text");
}

TEST_F(StatusItemsTest, BreakEndsOnlyTheBlockAndABlockWithoutTextOpensAnEmptyLevel) {
  Show(u"outer")->Execute();
  auto B = Block(nullptr, nullptr);
  B->InnerProcessItems()->AddItem(Show(u"inner"));
  B->InnerProcessItems()->AddItem(Do([this] { Seen.push_back(Shown()); }));
  B->InnerProcessItems()->AddItem(Command(B->InnerProcessItems(), fcBreak));
  B->InnerProcessItems()->AddItem(Show(u"never"));
  Body->AddItem(Do([this] { Seen.push_back(Shown()); }));
  Body->ExecuteItems();
  EXPECT_EQ(Seen, (std::vector<std::vector<std::string>>{{"outer", "inner"}, {"outer"}}));
}

TEST_F(StatusItemsTest, DepthAddressesOuterLevels) {
  auto B = Block(Text(u"A"), nullptr);
  auto Add = [&](TComPtr<TBaseConditionalProcessItem> Item) {
    B->InnerProcessItems()->AddItem(Item->ProcessItemInt(nullptr));
    B->InnerProcessItems()->AddItem(Do([this] { Seen.push_back(Shown()); }));
  };
  Add(New<TShowStatusProcessItem>(Status(), Text(u"B")));
  Add(New<TDepthStatusProcessItem>(Status(), Text(u"A2"), 1));   // the level the block opened from
  Add(New<TDepthStatusProcessItem>(Status(), Text(u"far"), 5));  // not that deep: nothing
  Add(New<TDepthStatusProcessItem>(Status(), Text(u"far"), 0x80000000u));
  Add(New<TDepthStatusProcessItem>(Status(), Text(u"B2"), 0));
  Add(New<TDepthClearStatusProcessItem>(Status(), 1));
  Add(New<TClearStatusProcessItem>(Status()));
  Body->ExecuteItems();
  EXPECT_EQ(Seen, (std::vector<std::vector<std::string>>{{"A", "B"},
                                                         {"A2", "B"},
                                                         {"A2", "B"},
                                                         {"A2", "B"},
                                                         {"A2", "B2"},
                                                         {"", "B2"},  // a cleared level under a shown one
                                                         {}}));
}

}  // namespace
