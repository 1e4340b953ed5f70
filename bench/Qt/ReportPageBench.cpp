// A long report into the window's page against the page of a run without a window: label/value lines
// as a script reports them, encoded by the reporter's buffer and streamed in batches into the page, as
// the main thread does while a run goes on. The window's page is shown (offscreen) and the events
// are processed after each batch (the page repaints at most once per refresh interval), and the
// time runs until the page shows the last batch; a last case changes the page's size once it is
// full, as showing another tab does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Zolvane/Qt/uclsRichEdit.h"
#include "Zolvane/uclsEngineBatchProgram.h"

namespace {

using namespace Vesk;

constexpr int cBatchLines = 4096;

// Made by main (below) for the program's life.
QApplication* GApplication = nullptr;
QApplication& Application() { return *GApplication; }

// Lines label/value lines into Control, a batch at a time; Batch runs after each batch.
template <class F>
void Report(TRichEditControl& Control, int Lines, F&& Batch) {
  auto buffer = New<TRTFBuffer>(&Control);
  TInPlace<TLabelValueQueueRecordAllocater> lvPool;
  auto* lv = static_cast<PLabelValueQueueRecord>(lvPool.New());
  lv->RecLabel = u"Resistance of channel";
  for (int i = 0; i < Lines; ++i) {
    lv->RecValue = UnicodeString(std::u16string(u"4.7") + char16_t(u'0' + i % 10) + u" k\u03A9");
    buffer->Write(lv);
    if ((i + 1) % cBatchLines == 0 || i + 1 == Lines) {
      buffer->UpdateControl();
      Batch();
    }
  }
}

// Until the page shows the last batch, as the user waits for it.
void Settle(TRichEdit& Page) {
  while (Page.RefreshPending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_BatchRunPage(benchmark::State& state) {
  const int lines = int(state.range(0));
  for (auto _ : state) {
    TInPlace<TRTFReportPage> page;
    Report(page, lines, [] {});
    benchmark::DoNotOptimize(page.StreamCount());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_BatchRunPage)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_WindowPage(benchmark::State& state) {
  Application();
  const int lines = int(state.range(0));
  for (auto _ : state) {
    auto page = std::make_unique<TRichEdit>();
    page->resize(800, 600);
    page->show();
    Report(*page, lines, [] { QCoreApplication::processEvents(); });
    Settle(*page);
    benchmark::DoNotOptimize(page->Lines().LineCount());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_WindowPage)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

// The whole run without a window of a program that reports as many label/value lines: loading
// aside, the script, the reporter and the page, as the user of a batch run waits for them.
void BM_BatchRunOfAProgram(benchmark::State& state) {
  const int lines = int(state.range(0));
  std::string dir = (std::filesystem::temp_directory_path() / "ReportPageBench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return state.SkipWithError("no temporary directory");
  const std::string file = dir + "/lines.xml";
  std::ofstream(file)
      << "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
         "           xmlns:R='urn:morvane:script-report'>\n"
         "<P:ReportTargets><P:Target Identifier='Main' Description='Lines'/></P:ReportTargets>\n"
         "<Block><ForLoop Indexer='i' From='1' To='"
      << lines
      << "'><R:Reporter.LabelValue Label=\"'Resistance of channel'\" "
         "Value=\"'4.7' + IntToStr(i mod 10) + ' kOhm'\"/></ForLoop></Block>\n</P:Program>\n";
  TEngineBatchProgram program(TEngineBatchProgram::ProgramFileLoader());
  program.Load(U(file), u""_us);
  for (auto _ : state) {
    program.Execute({});
    benchmark::DoNotOptimize(program.ReportPage(0).StreamCount());
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BatchRunOfAProgram)->Arg(300000)->Unit(benchmark::kMillisecond);

// A full page that changes its size (another tab shown, the window resized).
void BM_WindowPageResized(benchmark::State& state) {
  Application();
  const int lines = int(state.range(0));
  auto page = std::make_unique<TRichEdit>();
  page->resize(800, 600);
  page->show();
  Report(*page, lines, [] { QCoreApplication::processEvents(); });
  Settle(*page);
  int width = 800;
  for (auto _ : state) {
    width = width == 800 ? 801 : 800;
    page->resize(width, 600);
    QCoreApplication::processEvents();
    page->repaint();
  }
}
BENCHMARK(BM_WindowPageResized)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace

// The application lives in main and is gone before the program exits: as a static it was destroyed
// in the exit handlers after Qt's own statics, and the pointing devices it still held read freed
// memory there (AddressSanitizer: SEGV in QInputDevice::~QInputDevice).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  GApplication = &application;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GApplication = nullptr;
  return 0;
}
