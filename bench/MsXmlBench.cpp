// The XML document layer against xmllint on the shared big program: loading the file into a DOM and
// one selectSingleNode, against `xmllint --xpath` of the same expression on the same file; and saving
// the document indented through the writer and the SAX reader (what "Document.SaveToFile" does), against
// `xmllint --format`. Ours is timed in this thread's CPU time, the peer as a whole process (its start-up
// is small beside the parse); "x_xmllint_min" and "x_xmllint_median" are the ratios of the CPU times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "BigProgramCorpus.h"
#include "PeerProcess.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Xml/MsXml.h"
#include "SmokeRun.h"

using namespace Vesk;
using namespace Vesk::MsXml;

namespace {

constexpr const char16_t* cQuery = u"(//*)[last()]";
constexpr const char* cQueryText = "(//*)[last()]";

std::string TempFile(const char* Leaf) {
  const char* Dir = std::getenv("MORVANE_TEST_TMP");
  return (std::filesystem::path(Dir ? Dir : std::filesystem::temp_directory_path().c_str()) /
          (std::string(Leaf) + "-" + std::to_string(getpid())))
      .string();
}

void Report(benchmark::State& State, const std::vector<double>& Ours, const std::vector<double>& Peer) {
  const Bench::TSpread O = Bench::SpreadOf(Ours);
  State.counters["cpu_ms_min"] = O.Min * 1e3;
  if (Peer.empty()) {
    State.SetLabel("xmllint not installed: no ratio");
    return;
  }
  const Bench::TSpread P = Bench::SpreadOf(Peer);
  State.counters["xmllint_cpu_ms_min"] = P.Min * 1e3;
  State.counters["x_xmllint_min"] = O.Min / P.Min;
  State.counters["x_xmllint_median"] = O.Median / P.Median;
}

void BM_LoadAndSelectSingleNode(benchmark::State& State) {
  RegisterMsXmlClasses();
  const std::string Path = Bench::CorpusPath();
  if (!std::filesystem::exists(Path)) {
    State.SkipWithError("big-program.xml not found (MORVANE_BENCH_DIR)");
    return;
  }
  const std::string Xmllint = Bench::FindProgram({"/usr/bin/xmllint", "/usr/local/bin/xmllint"});
  std::vector<double> Ours, Peer;
  for (auto _ : State) {
    const double Start = Bench::ThreadCpuSeconds();
    auto Doc = NewDomDocument();
    if (!Doc->load(Variant(U(Path)))) State.SkipWithError("not loaded");
    auto Found = Doc->selectSingleNode(cQuery);
    benchmark::DoNotOptimize(Found.Get());
    Doc.Reset();
    Found.Reset();
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Xmllint.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess({Xmllint, "--xpath", cQueryText, Path});
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  Report(State, Ours, Peer);
}
BENCHMARK(BM_LoadAndSelectSingleNode)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

void BM_SaveToFile(benchmark::State& State) {
  RegisterMsXmlClasses();
  const std::string Path = Bench::CorpusPath();
  if (!std::filesystem::exists(Path)) {
    State.SkipWithError("big-program.xml not found (MORVANE_BENCH_DIR)");
    return;
  }
  auto Doc = NewDomDocument();
  if (!Doc->load(Variant(U(Path)))) {
    State.SkipWithError("big-program.xml not loaded (MORVANE_BENCH_DIR)");
    return;
  }
  const std::string Out = TempFile("msxml-save"), PeerOut = TempFile("xmllint-format");
  const std::string Xmllint = Bench::FindProgram({"/usr/bin/xmllint", "/usr/local/bin/xmllint"});
  std::vector<double> Ours, Peer;
  for (auto _ : State) {
    const double Start = Bench::ThreadCpuSeconds();
    {
      auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
      auto Reader = Supports<MsXml::ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
      auto File = New<TFileStream>(U(Out), fmCreate);
      Writer->put_output(Variant(MakeInterfaced<TStreamAdapter, IStream>(File.release(), soOwned)));
      Writer->put_indent(true);
      Writer->put_encoding(u"utf-8");
      Reader->putContentHandler(Supports<MsXml::ISAXContentHandler>(Writer).Get());
      if (Reader->parse(Variant(TComPtr<IXMLDOMNode>(Doc))) != S_OK) State.SkipWithError("not saved");
    }
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Xmllint.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess({Xmllint, "--format", "--output", PeerOut, Path});
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  std::filesystem::remove(Out);
  std::filesystem::remove(PeerOut);
  Report(State, Ours, Peer);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

}  // namespace
