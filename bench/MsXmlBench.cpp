// The XML document layer against xmllint on the shared big program: loading the file into a DOM and
// one selectSingleNode, against `xmllint --xpath` of the same expression on the same file; and saving
// the document indented through the writer and the SAX reader (what "Document.SaveToFile" does), against
// `xmllint --format`; and a program that loads a 1 MB document with loadXML and walks every element
// with getElementsByTagName("*") and nextNode through the script members, against
// `xmllint --xpath 'count(//*)'` on the same text. Ours is timed in this thread's CPU time, the peer as a
// whole process (its start-up is small beside the parse); "x_xmllint_min" and "x_xmllint_median" are the
// ratios of the CPU times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "BigProgramCorpus.h"
#include "PeerProcess.h"
#include "ProgramLoading.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Xml/MsXml.h"
#include "SmokeRun.h"

using namespace Vesk;
using namespace Vesk::MsXml;

namespace {

// The expression selects the last element of the whole document in document order. The narrow twin
// below passes the same text to xmllint, so both sides evaluate one XPath.
constexpr const char16_t* cQuery = u"(//*)[last()]";
constexpr const char* cQueryText = "(//*)[last()]";

// The leaf gets this process's id as a suffix and goes under MORVANE_TEST_TMP when that is set,
// otherwise under the system temp directory. For example, "msxml-save" in process 4242 becomes
// ".../msxml-save-4242", so parallel processes do not share files.
std::string TempFile(const char* Leaf) {
  const char* Dir = std::getenv("MORVANE_TEST_TMP");
  return (std::filesystem::path(Dir ? Dir : std::filesystem::temp_directory_path().c_str()) /
          (std::string(Leaf) + "-" + std::to_string(getpid())))
      .string();
}

// cpu_ms_min is always set. The ratios appear only when at least one xmllint run succeeded. They
// divide min by min and median by median, so 1.5 means ours used half again the CPU of the whole
// xmllint process.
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

// Each round parses the file again, so the timed span covers load, query and the release of both.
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
    // SkipWithError does not leave the loop body: the rest of this round still runs, and the loop
    // ends at its next check.
    if (!Doc->load(Variant(U(Path)))) State.SkipWithError("not loaded");
    auto Found = Doc->selectSingleNode(cQuery);
    benchmark::DoNotOptimize(Found.Get());
    // Releasing the document and the found node before the clock is read puts the DOM's teardown
    // in the measured time.
    Doc.Reset();
    Found.Reset();
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Xmllint.empty()) {
      // The pause only keeps the peer's process out of the library's own timer. Our CPU time was
      // already taken from ThreadCpuSeconds.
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
  // The document is loaded once outside the loop, so only the save is timed. xmllint has to parse
  // the file again in every --format run.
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
      // Writer, reader and stream live in this inner block, so their release falls inside the
      // timed span.
      auto Writer = Supports<IMXWriter>(CreateComObject(CLASS_MXXMLWriter60));
      auto Reader = Supports<MsXml::ISAXXMLReader>(CreateComObject(CLASS_SAXXMLReader60));
      auto File = New<TFileStream>(U(Out), fmCreate);
      // File.release() drops the unique pointer's hold. The stream is then freed only through the
      // adapter, which is made with soOwned.
      Writer->put_output(Variant(MakeInterfaced<TStreamAdapter, IStream>(File.release(), soOwned)));
      Writer->put_indent(true);
      Writer->put_encoding(u"utf-8");
      // The reader feeds the DOM's events into the writer as its content handler, and the writer
      // writes indented UTF-8 to the stream.
      Reader->putContentHandler(Supports<MsXml::ISAXContentHandler>(Writer).Get());
      // Any result other than S_OK counts as a failed save.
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
  // Each round's fmCreate and --output overwrite the same two paths, so removing them once after
  // the loop is enough.
  std::filesystem::remove(Out);
  std::filesystem::remove(PeerOut);
  Report(State, Ours, Peer);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

// About 1 MB of elements, attributes and text, three levels deep.
std::string WalkDocument() {
  // Whole items are appended until the text reaches 2^20 bytes, so it ends slightly above 1 MB.
  // Each item carries six elements: item, name, price, tags and two tag.
  std::string Text = "<?xml version=\"1.0\"?>\n<catalog>\n";
  // I % 997 keeps every price between 0.50 and 996.50.
  for (int I = 0; Text.size() < (1u << 20); ++I)
    Text += "  <item id=\"" + std::to_string(I) + "\"><name>Item " + std::to_string(I) +
            "</name><price currency=\"EUR\">" + std::to_string(I % 997) + ".50</price><tags><tag>a</tag><tag>b</tag></tags></item>\n";
  return Text + "</catalog>\n";
}

// The batch run's loader with the document's text as the host variable XmlText.
struct TWalkLoading : Bench::TProgramLoading {
  // Globals keeps the address of TextSlot, which points at TextCache. Both members must therefore
  // outlive every use of XmlText by the loaded program.
  TResultCache TextCache;
  PResultCache TextSlot = &TextCache;
  explicit TWalkLoading(const std::string& Text) {
    StoreInBox<bxUnicodeString>(TextCache.RecValue, U(Text));
    TextCache.RecValueStatus = sOk;
    Globals.AddLocal(u"XmlText"_us, &TextSlot, Globals.GetDataTypeInfo(u"string"_us), {sOk});
  }
  ~TWalkLoading() {
    // The loader is destroyed before the cache is cleared, so the program holding TextSlot is gone
    // before the text it points at is freed.
    Loader.reset();
    ClearResultCache(TextCache);
  }
};

constexpr const char* cWalkProgram = R"~(<?xml version="1.0" encoding="UTF-8"?>
<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script">
  <Variables>
    <Variable Identifier="Doc" Type="IXMLDOMDocument3"/>
    <Variable Identifier="List" Type="IXMLDOMNodeList"/>
    <Variable Identifier="Node" Type="IXMLDOMNode"/>
  </Variables>
  <Block>
    <Execute Statement="Doc := CoDOMDocument60.Create"/>
    <Execute Statement="Doc.loadXML(XmlText)"/>
    <Execute Statement="List := Doc.getElementsByTagName('*')"/>
    <Execute Statement="Out := 0"/>
    <Execute Statement="Node := List.nextNode"/>
    <WhileLoop Expression="Assigned(Node)">
      <Execute Statement="Out := Out + 1"/>
      <Execute Statement="Node := List.nextNode"/>
    </WhileLoop>
  </Block>
</P:Program>
)~";

// The program is loaded once, and each round executes it again. That repeats loadXML on the 1 MB
// text and the walk, while xmllint parses the same bytes from Data.
void BM_ScriptLoadXMLAndWalkEveryElement(benchmark::State& State) {
  const std::string Text = WalkDocument();
  const std::string Data = TempFile("msxml-walk.xml"), Program = TempFile("msxml-walk-program.xml");
  std::ofstream(Data, std::ios::binary) << Text;
  std::ofstream(Program, std::ios::binary) << cWalkProgram;
  TWalkLoading L(Text);
  TProgramOutput Output;
  L.Loader->Load(U(Program), U(std::filesystem::path(Program).parent_path().string()), Output);
  const std::string Xmllint = Bench::FindProgram({"/usr/bin/xmllint", "/usr/local/bin/xmllint"});
  std::vector<double> Ours, Peer;
  for (auto _ : State) {
    const double Start = Bench::ThreadCpuSeconds();
    // Out restarts at 0 on every execution because the program assigns it before walking.
    Output.RecProgram->Execute();
    Ours.push_back(Bench::ThreadCpuSeconds() - Start);
    if (!Xmllint.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess({Xmllint, "--xpath", "count(//*)", Data});
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  State.counters["elements"] = L.OutCache.RecValue.VInt32;
  std::filesystem::remove(Data);
  std::filesystem::remove(Program);
  Report(State, Ours, Peer);
}
BENCHMARK(BM_ScriptLoadXMLAndWalkEveryElement)->Unit(benchmark::kMillisecond)->Iterations(Bench::FixedIterations(10));

}  // namespace
