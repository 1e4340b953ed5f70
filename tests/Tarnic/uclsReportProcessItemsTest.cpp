/*
 * Tests the report process items against a cached RTF reporter with two targets. These items write
 * lines and label/value pairs, change the default target, fetch an iterator into a variable and
 * walk a target with separate bodies for information lines and label/value entries. The fixture
 * begins a report on construction and ends it on destruction, and Add places each item in Body,
 * optionally behind a condition. Held reads a target back through TCollector. TIteration builds a
 * For loop of two rounds around an IterateTarget item, so flow control and replay can be checked.
 */
#include "Tarnic/ProcessItems/uclsReportProcessItems.h"

#include <gtest/gtest.h>

#include <string>

#include "TarnicTestSupport.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Utils/uclsUtilsExceptions.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

// Collects what one target holds, as "markup:text" and "label=value".
class TCollector final : public TInterfacedObject, public IIterateReporter {
  VESK_CLASS(TCollector, TInterfacedObject)
 public:
  std::vector<std::string> Lines;
  void IterateInformation(const UnicodeString& Text, TMarkupKind MarkupKind, bool&) override {
    // The markup kind is written as its numeric value, which the expected strings compare against.
    Lines.push_back(std::to_string(MarkupKind) + ":" + ToUTF8(Text));
  }
  void IterateLabelValue(const UnicodeString& Label, const UnicodeString& Value, bool&) override {
    Lines.push_back(ToUTF8(Label) + "=" + ToUTF8(Value));
  }
};

// A run of a program body against a cached reporter with two targets.
class ReportItemsTest : public ::testing::Test {
 protected:
  ReportItemsTest() {
    // Pages are added in array order, so Pages[0] is target 0 and Pages[1] is target 1.
    for (auto& P : Pages) Reporter->AddReportTarget(&P);
    Reporter->BeginReport();
  }
  ~ReportItemsTest() override { Reporter->EndReport(); }

  TComPtr<IMultiTargetReporter> Rep() { return TComPtr<IMultiTargetReporter>(Reporter.Get()); }
  void Add(const TComPtr<TBaseConditionalProcessItem>& Item, TComPtr<IValueProvider> Condition = nullptr) {
    // A null condition makes the item unconditional; a false one skips it.
    Body->AddItem(Item->ProcessItemInt(Condition));
  }
  std::vector<std::string> Held(int32_t Target) {
    auto C = New<TCollector>();
    Reporter->GetIterator(Target)->Iterate(C.Get());
    return C->Lines;
  }

  TMessageLoop Loop;
  TInPlace<TRTFReportPage> Pages[2];
  // Declared after Loop and Pages so that both exist when the reporter is built and when targets
  // are added.
  TComPtr<TCachedMultiTargetRTFEncodingReporter> Reporter = New<TCachedMultiTargetRTFEncodingReporter>(Loop);
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
};

TEST_F(ReportItemsTest, LinesGoToTheirTargetOrTheDefaultOfTheMoment) {
  // Target -1 means the default target of the moment, which starts at 0.
  Add(New<TReporterProcessItem>(Rep(), -1, mkNormal, Text(u"plain")));
  Add(New<TReporterProcessItem>(Rep(), 1, mkHeader3, Text(u"header on 1")));
  Add(New<TReporterProcessItem>(Rep(), -1, mkError, Text(u"error")));
  Add(New<TLabelValueProcessItem>(Rep(), -1, Text(u"Voltage"), Text(u"5 V")));
  // From here on, -1 goes to target 1.
  Add(New<TReporterDefaultTargetProcessItem>(Rep(), 1));
  Add(New<TReporterProcessItem>(Rep(), -1, mkComment, Text(u"after the change")));
  // The false condition skips this line, so target 0 never receives it.
  Add(New<TReporterProcessItem>(Rep(), 0, mkBulletList, Text(u"skipped")), Value<bxBoolean>(false));
  Body->ExecuteItems();
  EXPECT_EQ(Held(0), (std::vector<std::string>{"0:plain", "8:error", "Voltage=5 V"}));
  EXPECT_EQ(Held(1), (std::vector<std::string>{"3:header on 1", "7:after the change"}));

  // The next run starts at target 0 again until the default changes.
  Reporter->EndReport();
  // A new report starts empty, and the default target is back at 0.
  Reporter->BeginReport();
  auto Line = New<TReporterProcessItem>(Rep(), -1, mkNormal, Text(u"next run"));
  Line->Execute();
  EXPECT_EQ(Held(0), std::vector<std::string>{"0:next run"});
  EXPECT_TRUE(Held(1).empty());
}

TEST_F(ReportItemsTest, ValuesThatCannotBeObtainedReportNothing) {
  struct TCase {
    TComPtr<TBaseConditionalProcessItem> Item;
    const char* Message;
  } cases[] = {
      {New<TReporterProcessItem>(Rep(), 0, mkNormal, NoValue(bxUnicodeString)),
       "TReporterProcessItem: error acquiring Text"},
      {New<TLabelValueProcessItem>(Rep(), 0, NoValue(bxUnicodeString), Text(u"v")),
       "TLabelValueProcessItem: error acquiring Label"},
      {New<TLabelValueProcessItem>(Rep(), 0, Text(u"l"), NoValue(bxUnicodeString)),
       "TLabelValueProcessItem: error acquiring Value"},
  };
  // Each missing value raises an EXmlProcessItem naming the part that could not be acquired.
  for (auto& c : cases) EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { c.Item->Execute(); }), c.Message);
  EXPECT_TRUE(Held(0).empty());
  // A lossy string conversion still delivers the text.
  New<TReporterProcessItem>(Rep(), 0, mkNormal, Value<bxUnicodeString>(u"lossy", sStringConversionDataLoss))
      ->Execute();
  // The data-loss status does not stop the text from being reported.
  EXPECT_EQ(Held(0), std::vector<std::string>{"0:lossy"});
}

// GetIterator into a variable, then IterateTarget over it inside a For loop of two rounds.
struct TIteration {
  TVariable Iterator, TextV, Markup, Label, ValueV, K;
  std::vector<std::string> Log;
  TComPtr<TForLoopProcessItem> Loop;
  TComPtr<TReporterIterateTargetProcessItem> Iterate;

  TIteration(TComPtr<IMultiTargetReporter> Reporter, IProcessItemList* Body, int32_t Target) {
    Body->AddItem(
        New<TReporterGetIteratorProcessItem>(Reporter, Target, Iterator.Ref())->ProcessItemInt(nullptr));
    Loop = New<TForLoopProcessItem>(Body->GetProcessFlowControl(), Value<bxInt32>(1), Value<bxInt32>(2),
                                    K.Ref());
    Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
    // The iterate item uses the flow control of the loop's inner list, so a Break in one of its
    // bodies reaches the For loop.
    Iterate = New<TReporterIterateTargetProcessItem>(Loop->InnerProcessItems()->GetProcessFlowControl(),
                                                     Iterator.Provider(bxInterface), TextV.Ref(),
                                                     Markup.Ref(), Label.Ref(), ValueV.Ref());
    Loop->InnerProcessItems()->AddItem(Iterate->ProcessItemInt(nullptr));
    Loop->InnerProcessItems()->AddItem(Do([this] { Log.push_back("round end"); }));
  }
  void LogInformation() {
    Iterate->InformationProcessItems()->AddItem(Do([this] {
      // The markup kind arrives as a UInt32 value.
      ASSERT_EQ(Markup.Slot->RecValue.VType, bxUInt32);
      Log.push_back(std::to_string(Markup.Slot->RecValue.VUInt32) + ":" +
                    ToUTF8(UnicodeString(TextV.Slot->RecValue.VUnicodeString.View())));
    }));
  }
  void LogLabelValue() {
    Iterate->LabelValueProcessItems()->AddItem(Do([this] {
      Log.push_back(ToUTF8(UnicodeString(Label.Slot->RecValue.VUnicodeString.View())) + "=" +
                    ToUTF8(UnicodeString(ValueV.Slot->RecValue.VUnicodeString.View())));
    }));
  }
};

TEST_F(ReportItemsTest, IterationVisitsTheTargetInReportOrder) {
  Reporter->Report(0, u"first", mkHeader1);
  Reporter->ReportLabelValue(0, u"R", u"4.7 k");
  Reporter->Report(1, u"elsewhere", mkNormal);
  Reporter->Report(0, u"bad", mkError);
  {
    TIteration It(Rep(), Body.Get(), 0);
    It.LogInformation();
    It.LogLabelValue();
    Body->ExecuteItems();
    // Both rounds replay target 0 in report order, and target 1's line never appears.
    EXPECT_EQ(It.Log, (std::vector<std::string>{"1:first", "R=4.7 k", "8:bad", "round end", "1:first",
                                                "R=4.7 k", "8:bad", "round end"}));
  }
  // With only a label/value body the information lines are passed over.
  Body = New<TProcessBlockItemList>();
  TIteration Only(Rep(), Body.Get(), 0);
  Only.LogLabelValue();
  Body->ExecuteItems();
  // Without an information body, only the label/value entry is visited in each round.
  EXPECT_EQ(Only.Log, (std::vector<std::string>{"R=4.7 k", "round end", "R=4.7 k", "round end"}));
}

TEST_F(ReportItemsTest, BreakInABodyEndsTheIterationAndTheEnclosingLoop) {
  Reporter->Report(0, u"one", mkNormal);
  Reporter->Report(0, u"two", mkNormal);
  TIteration It(Rep(), Body.Get(), 0);
  It.LogInformation();
  // The Break comes right after the first line is logged.
  It.Iterate->InformationProcessItems()->AddItem(Command(It.Iterate->InformationProcessItems(), fcBreak));
  Body->AddItem(Do([&] { It.Log.push_back("after loop"); }));
  Body->ExecuteItems();
  // The Break ends both the iteration and the loop, so no "round end" is logged and the item after
  // the loop still runs.
  EXPECT_EQ(It.Log, (std::vector<std::string>{"0:one", "after loop"}));
}

TEST_F(ReportItemsTest, NestedIterationsKeepTheirOwnBodies) {
  Reporter->Report(0, u"a", mkNormal);
  Reporter->Report(1, u"x", mkNormal);
  Reporter->Report(1, u"y", mkNormal);
  TVariable OuterIt, InnerIt, T1, M1, L1, V1, T2, M2, L2, V2;
  std::vector<std::string> Log;
  // Both iterators are fetched by running the items directly, outside any body.
  New<TReporterGetIteratorProcessItem>(Rep(), 0, OuterIt.Ref())->Execute();
  New<TReporterGetIteratorProcessItem>(Rep(), 1, InnerIt.Ref())->Execute();
  auto Outer = New<TReporterIterateTargetProcessItem>(
      Body->GetProcessFlowControl(), OuterIt.Provider(bxInterface), T1.Ref(), M1.Ref(), L1.Ref(), V1.Ref());
  // The inner item uses the flow control of the outer item's information list, in which it is
  // placed.
  auto Inner = New<TReporterIterateTargetProcessItem>(
      Outer->InformationProcessItems()->GetProcessFlowControl(), InnerIt.Provider(bxInterface), T2.Ref(),
      M2.Ref(), L2.Ref(), V2.Ref());
  Outer->InformationProcessItems()->AddItem(Inner->ProcessItemInt(nullptr));
  Inner->InformationProcessItems()->AddItem(Do([&] {
    Log.push_back(ToUTF8(UnicodeString(T1.Slot->RecValue.VUnicodeString.View())) +
                  ToUTF8(UnicodeString(T2.Slot->RecValue.VUnicodeString.View())));
  }));
  Outer->Execute();
  // The outer target's single line pairs with each of the inner target's two lines.
  EXPECT_EQ(Log, (std::vector<std::string>{"ax", "ay"}));
}

TEST_F(ReportItemsTest, IteratorMustBeOneFromGetIterator) {
  TVariable It, T, M, L, V;
  auto Iterate = New<TReporterIterateTargetProcessItem>(
      Body->GetProcessFlowControl(), It.Provider(bxInterface), T.Ref(), M.Ref(), L.Ref(), V.Ref());
  // An empty variable gives no iterator.
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Iterate->Execute(); }),
            "TReporterIterateTargetProcessItem: error acquiring Iterator");
  // Some other interface in the variable is refused, not called.
  TResultCache& C = **It.Ref();
  // A variable holding a different interface is refused with the same message.
  C.RecValue.SetInterface(static_cast<IInterface*>(static_cast<IIterateReporter*>(New<TCollector>().Get())));
  C.RecValueStatus = sOk;
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Iterate->Execute(); }),
            "TReporterIterateTargetProcessItem: error acquiring Iterator");
}

TEST(ReportItems, GetIteratorOnAReporterWithoutCacheIsUnsupported) {
  TMessageLoop Loop;
  TInPlace<TRTFReportPage> Page;
  // Unlike the fixture, this reporter has no cache.
  auto Reporter = New<TMultiTargetRTFEncodingReporter>(Loop);
  Reporter->AddReportTarget(&Page);
  TVariable It;
  auto Item =
      New<TReporterGetIteratorProcessItem>(TComPtr<IMultiTargetReporter>(Reporter.Get()), 0, It.Ref());
  EXPECT_EQ(RaisedMessage<EUnsupported>([&] { Item->Execute(); }), "Operation not supported");
  // The variable is left without a value after the refusal.
  EXPECT_EQ(It.Status(), sNoValue);
}

}  // namespace
