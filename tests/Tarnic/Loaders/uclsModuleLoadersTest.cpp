// The report and status statement loaders read from program files: elements, attributes, targets,
// the iteration bodies with their names, and the errors of a file that cannot be loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/Loaders/uclsReportProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsShowStatusProcessItemXMLLoader.h"
#include "Tarnic/uclsExceptions.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"

namespace Vesk::LoaderTesting {
namespace {

// Two report targets, "Main" and "Second", of a cached reporter.
class TTestTargets final : public TInterfacedObject, public IReportTargetRegister {
  VESK_CLASS(TTestTargets, TInterfacedObject)
 public:
  TComPtr<IMultiTargetReporter> Reporter;
  // Compares case-insensitively, so 'second' in a file finds index 1. The indexes 0 and 1 match
  // the order in which SetUp adds the two pages to the reporter. Any other identifier throws, and
  // that text is what a failed load reports.
  int32_t GetTargetIndex(const UnicodeString& Identifier) override {
    if (SameText(Identifier, u"Main")) return 0;
    if (SameText(Identifier, u"Second")) return 1;
    throw ETargetManager(u"Report target %s not found", {Identifier});
  }
  // Hands out the cached reporter that SetUp stores here; until then it is empty.
  TComPtr<IMultiTargetReporter> GetReporter() override { return Reporter; }
};

// Root state handler: it accepts only P:Program in the packages namespace and puts the loader's
// program grammar inside that element.
class TModuleRootHandler : public TXMLStateHandler {
  VESK_CLASS(TModuleRootHandler, TXMLStateHandler)

 public:
  TModuleRootHandler(TProcessBlockXMLLoader& Loader, TIdentifierRegister& Global,
                     IReportTargetRegister* Targets)
      : FLoader(Loader), FGlobal(Global), FTargets(Targets) {}
  TTestBlock* Block = nullptr;

 protected:
  // Builds a single transition for the attribute-less root element from the start to the end
  // state. The inner states E and X left by that transition are handed to the loader, which hangs
  // the program grammar between them.
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    TXmlAttributeList None;
    InitAttributeList(None);
    PXMLState To = EndState, E = nullptr, X = nullptr;
    ElementTransition(u"urn:morvane:packages"_us, u"Program"_us, None, StartState, To, E, X,
                      TElementEvent::Of<&TModuleRootHandler::StartRoot>(this),
                      TElementEvent::Of<&TModuleRootHandler::EndRoot>(this), {}, nullptr);
    FLoader.InitializeProgramStates(*this, E, X);
  }

 private:
  // Each program gets a new register over the global one. It also names the global register as an
  // unprefixed external register, so the globals Out and Log resolve inside the body. Ownership of
  // the register moves to the loader together with the block and targets.
  void StartRoot(TElementContext&) {
    auto R = New<TIdentifierRegister>(&FGlobal, TCodeParsingOptions{});
    R->AddExternalRegister(&FGlobal, UnicodeString());
    FLoader.StartProgram(std::move(R), Block, FTargets);
  }
  // Closes the program the loader opened at the start of the root element.
  void EndRoot(TElementContext&) { FLoader.EndProgram(); }
  TProcessBlockXMLLoader& FLoader;
  TIdentifierRegister& FGlobal;
  IReportTargetRegister* FTargets;
};

// Flattens each iterated report line into a comparable string: information as "markup:text" with
// the markup's numeric value, label-value lines as "label=value".
class TCollector final : public TInterfacedObject, public IIterateReporter {
  VESK_CLASS(TCollector, TInterfacedObject)
 public:
  std::vector<std::string> Lines;
  void IterateInformation(const UnicodeString& Text, TMarkupKind MarkupKind, bool&) override {
    Lines.push_back(std::to_string(MarkupKind) + ":" + ToUTF8(Text));
  }
  void IterateLabelValue(const UnicodeString& Label, const UnicodeString& Value, bool&) override {
    Lines.push_back(ToUTF8(Label) + "=" + ToUTF8(Value));
  }
};

// Logs the status requests.
class TRecordingStatus final : public TInterfacedObject, public IShowStatus {
  VESK_CLASS(TRecordingStatus, TInterfacedObject)
 public:
  // Each request appends a short token ending in ';', with "@n" for a depth, so a test compares
  // the whole request sequence as one string.
  std::string Log;
  void ShowNull() override { Log += "clear;"; }
  void ShowDescentNull(int32_t Descent) override { Log += "clear@" + std::to_string(Descent) + ";"; }
  void ShowInformation(const UnicodeString& Text) override { Log += "show " + ToUTF8(Text) + ";"; }
  void ShowDescentInformation(const UnicodeString& Text, int32_t Descent) override {
    Log += "show " + ToUTF8(Text) + "@" + std::to_string(Descent) + ";";
  }
  void ShowInformationAndPush(const UnicodeString& Text) override { Log += "push " + ToUTF8(Text) + ";"; }
  void PushStatusLevel() override { Log += "push;"; }
  void PopLevelAndShow(const UnicodeString& Text) override { Log += "pop " + ToUTF8(Text) + ";"; }
  void PopStatusLevel() override { Log += "pop;"; }
};

class ModuleLoaders : public ::testing::Test {
 protected:
  // Out and Log are globals that the loaded statements read and write. The two pages get report
  // indexes 0 and 1 in this order. The report, show-status and execute loaders are added to the
  // block loader before the handler's Init builds the states.
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"Log"_us, Log.Ref(), Root.R.GetDataTypeInfo(u"UnicodeString"_us), {sOk, sNoValue});
    for (auto& P : Pages) Reporter->AddReportTarget(&P);
    Targets->Reporter = TComPtr<IMultiTargetReporter>(Reporter.Get());
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines);
    Loader->AddProcessItemXMLLoader(New<TReportProcessItemXMLLoader>());
    Loader->AddProcessItemXMLLoader(New<TShowStatusProcessItemXMLLoader>(TComPtr<IShowStatus>(Status.Get())));
    Loader->AddProcessItemXMLLoader(New<TExecuteStatementProcessItemXMLLoader>());
    Handler = New<TModuleRootHandler>(*Loader, Root.R, Targets.Get());
    Handler->Init();
  }
  // Drops the loaded block first, while the loader and registers it was built against still exist.
  void TearDown() override { Block.reset(); }

  // Wraps the body in a P:Program root, with the script namespace as the default and R and S for
  // report and show-status. Returns "" on success or the chained exception text. Each call
  // replaces the previous block.
  std::string Load(const std::string& Body) {
    Block = std::make_unique<TTestBlock>();
    Handler->Block = Block.get();
    auto Stream = MakeInterfaced<Testing::TMemoryStream, ISequentialStream>(
        "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script' "
        "xmlns:R='urn:morvane:script-report' xmlns:S='urn:morvane:script-showstatus'>" +
        Body + "</P:Program>");
    try {
      Handler->Process(Stream.Get(), u"test.xml"_us);
      return "";
    } catch (const Exception& E) {
      // After a failure the loader is reset, so a later Load in the same test starts from its
      // initial state.
      Loader->ResetToInitialState();
      return Testing::ChainText(E);
    }
  }
  // One run of the loaded body; the lines each target holds afterwards.
  std::vector<std::vector<std::string>> Run() {
    // Collection happens between BeginReport and EndReport, so each run starts with empty targets.
    Reporter->BeginReport();
    Block->Run();
    std::vector<std::vector<std::string>> Held;
    // Two targets, matching the two pages and the two indexes in TTestTargets.
    for (int32_t T = 0; T < 2; ++T) {
      auto C = New<TCollector>();
      Reporter->GetIterator(T)->Iterate(C.Get());
      Held.push_back(C->Lines);
    }
    Reporter->EndReport();
    return Held;
  }
  // Gives "" while Log has no valid value, e.g. before any statement assigned it.
  std::string LogText() {
    return Log.Status() == sOk ? ToUTF8(UnicodeString(Log.Slot->RecValue.VUnicodeString.View())) : "";
  }

  IdentRegTest::TRootRegister Root;
  Tarnic::Testing::TVariable Out, Log;
  TRecordingRoutines Routines;
  TMessageLoop MessageLoop;
  TInPlace<TRTFReportPage> Pages[2];
  // MessageLoop is declared earlier, so it is constructed before the reporter that receives it.
  TComPtr<TCachedMultiTargetRTFEncodingReporter> Reporter =
      New<TCachedMultiTargetRTFEncodingReporter>(MessageLoop);
  TComPtr<TTestTargets> Targets = New<TTestTargets>();
  TComPtr<TRecordingStatus> Status = New<TRecordingStatus>();
  std::unique_ptr<TProcessBlockXMLLoader> Loader;
  std::unique_ptr<TModuleRootHandler> Handler;
  std::unique_ptr<TTestBlock> Block;
};

// Expected trace: 'plain' has no Markup and goes to Main as "0:plain". Target='second' is lower
// case but still matches through SameText, so 'head' goes to Second. The Error and LabelValue
// lines go to Main, 'skipped' fails its condition and writes nothing, and after DefaultTarget
// 'moved' goes to Second.
TEST_F(ModuleLoaders, ReportStatementsWriteWithTheirMarkupAndTarget) {
  ASSERT_EQ(Load("<Block>"
                 "<R:Reporter.Information Text=\"'plain'\"/>"
                 "<R:Reporter.Information Markup='Header3' Text=\"'head'\" Target='second'/>"
                 "<R:Reporter.Error Markup='Comment' Text=\"'bad'\"/>"
                 "<R:Reporter.LabelValue Label=\"'U'\" Value=\"'5 V'\"/>"
                 "<R:Reporter.Information Text=\"'skipped'\" Condition='1 = 2'/>"
                 "<R:Reporter.DefaultTarget Identifier='Second'/>"
                 "<R:Reporter.Information Markup='BulletList' Text=\"'moved'\"/>"
                 "</Block>"),
            "");
  // Main holds three lines and Second two. The markups show as numbers, e.g. Header3 as 3.
  EXPECT_EQ(Run(),
            (std::vector<std::vector<std::string>>{{"0:plain", "8:bad", "U=5 V"}, {"3:head", "9:moved"}}));
  // The next run writes to the first target again until the default changes.
  EXPECT_EQ(Run()[0].size(), 3u);
}

// It must be declared as a variable before GetIterator can fill it. Inside IterateTarget, the
// Information body sees T and M and the LabelValue body sees A and B.
TEST_F(ModuleLoaders, IterationBodiesSeeTheirNamesAsReadOnlyVariables) {
  ASSERT_EQ(Load("<Variables><Variable Identifier='It' Type='IInterface'/></Variables>"
                 "<Block>"
                 "<R:Reporter.Error Text=\"'e'\"/>"
                 "<R:Reporter.LabelValue Label=\"'L'\" Value=\"'V'\"/>"
                 "<R:Reporter.Information Markup='Header2' Text=\"'h'\"/>"
                 "<R:Reporter.GetIterator Target='Main' Iterator='It'/>"
                 "<Execute Statement=\"Log := ''\"/><Execute Statement='Out := 0'/>"
                 "<R:Reporter.IterateTarget Iterator='It'>"
                 "<R:Information Text='T' Markup='M'><Execute Statement=\"Log := Log + T + ';'\"/>"
                 "<Execute Statement='Out := Out * 10 + M'/>"
                 "</R:Information>"
                 "<R:LabelValue Label='A' Value='B'><Execute Statement=\"Log := Log + A + '=' + B + ';'\"/>"
                 "</R:LabelValue>"
                 "</R:Reporter.IterateTarget>"
                 "</Block>"),
            "");
  Run();
  EXPECT_EQ(LogText(), "e;L=V;h;");
  // Out goes 0 → 0*10+8 = 8 for the Error line, is untouched by the label-value line, then 8*10+2
  // = 82 for the Header2 line.
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 82);  // the markups 8 and 2, in report order
}

// Each case fails at load time. Markup names are matched case-sensitively ('header3' is refused),
// while targets go through the case-insensitive lookup. A missing Text or Identifier is named, and
// so is an undeclared iterator variable.
TEST_F(ModuleLoaders, FilesThatCannotBeLoaded) {
  EXPECT_THAT(Load("<Block><R:Reporter.Information Markup='header3' Text=\"'x'\"/></Block>"),
              WrappedAs("*Markup*"));
  EXPECT_THAT(Load("<Block><R:Reporter.Information Target='Third' Text=\"'x'\"/></Block>"),
              WrappedAs("*Report target Third not found*"));
  EXPECT_THAT(Load("<Block><R:Reporter.Information/></Block>"), WrappedAs("*Text*"));
  EXPECT_THAT(Load("<Block><R:Reporter.DefaultTarget/></Block>"), WrappedAs("*Identifier*"));
  EXPECT_THAT(Load("<Block><R:Reporter.GetIterator Target='Main' Iterator='Nothing'/></Block>"),
              WrappedAs("*Nothing*"));
  // The bodies come in their order, each at most once.
  EXPECT_NE(Load("<Variables><Variable Identifier='It' Type='IInterface'/></Variables><Block>"
                 "<R:Reporter.IterateTarget Iterator='It'><R:LabelValue Label='A' Value='B'/>"
                 "<R:Information Text='T' Markup='M'/></R:Reporter.IterateTarget></Block>"),
            "");
}

TEST_F(ModuleLoaders, StatusStatementsChooseTheirRequestByTextAndDepth) {
  ASSERT_EQ(
      Load("<Block>"
           "<S:ShowStatus.Information Text=\"'a'\"/>"
           "<S:Status.Block Text=\"'b'\" LeaveText=\"'c'\">"
           "<S:Status Text=\"'d'\"/><S:Status Text=\"'e'\" Depth='1'/><S:Status Text=\"'f'\" Depth='0'/>"
           "<S:Status Depth='2'/><S:Status/>"
           "<S:Status.Block/>"
           "</S:Status.Block>"
           "<S:ShowStatus.Information Text=\"'never'\" Condition='1 = 2'/>"
           "</Block>"),
      "");
  Run();
  EXPECT_EQ(Status->Log, "show a;push b;show d;show e@1;show f;clear@2;clear;push;pop;pop c;");
  // A missing Text and a Depth that is not a number are load errors naming that attribute.
  EXPECT_THAT(Load("<Block><S:ShowStatus.Information/></Block>"), WrappedAs("*Text*"));
  EXPECT_THAT(Load("<Block><S:Status Depth='deep'/></Block>"), WrappedAs("*Depth*"));
}

}  // namespace
}  // namespace Vesk::LoaderTesting
