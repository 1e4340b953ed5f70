// Loading a program body through the process-block loader, against libxml2 reading the same file alone.
//
// BM_ProcessBlockLoaderCounting reads big-program.xml (a Variables section and one Block of 17,135
// Execute statements) through the loader's body grammar: the variable is declared and its Init
// compiled, every Execute reaches a statement loader that reads its Statement attribute and counts
// it. BM_ProcessBlockLoaderCompiling compiles every statement and adds it to the program's list, as
// the real statement loader will. BM_LibXml2SaxBigProgram is libxml2's own SAX parse with empty
// callbacks. All read from memory.
//
// The file is found through MORVANE_BENCH_DIR, else in shared/bench beside the source tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "AllocationCounter.h"
#include "BigProgramCorpus.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "PeerProcess.h"
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/uclsScriptStackTrace.h"

namespace Vesk {
namespace {

using Bench::Corpus;
using Bench::TMemoryStream;

class TBlock : public IScriptBlockLoadTarget {
 public:
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  TComPtr<TLocalsManager> Locals = New<TLocalsManager>();
  ~TBlock() { Body->ReleaseReferences(); }
  IProcessItemList* GetBodyItemList() override { return Body.Get(); }
  TLocalsManager* GetLocalsManager() override { return Locals.Get(); }
  void SetInitializationList(const TComPtr<TProgramBlockItemList>&) override {}
  void SetFinalizationList(const TComPtr<TProgramBlockItemList>&) override {}
  void Import(PRegistrationBaseRecord) override {}
  void AddToRelease(const TComPtr<IReleaseReferences>&) override {}
  void AddObjectToRelease(std::unique_ptr<TObject>) override {}
  void AddDataClassTypeToRelease(std::unique_ptr<TDataClass>) override {}
};

class TExecuteLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TExecuteLoader, TAbstractProcessItemXMLLoader)

 public:
  explicit TExecuteLoader(bool Compile) : FCompile(Compile) {}
  int64_t Statements = 0;
  void InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) override {
    TXmlAttributeList L;
    H.InitAttributeList(L);
    FStatement = H.AddAttribute(L, u"Statement"_us, {});
    FCondition = H.AddAttribute(L, u"Condition"_us, {});
    H.FinalizeAttributeList(L);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    H.ElementTransition(u"urn:morvane:script"_us, u"Execute"_us, L, Sub.RecEntry, To, E, X,
                        TElementEvent::Of<&TExecuteLoader::Start>(this), {}, {opSingleIntermediate}, nullptr);
  }

 private:
  void Start(TElementContext& C) {
    ++Statements;
    if (FCompile) {
      AddProcessItem(C, FCondition, GetStatementFromAttribute(C, FStatement, RequiredAttribute));
    } else {
      const char16_t* Text;
      int32_t Ln;
      C.AttributeValue(FStatement, Text, Ln, RequiredAttribute);
    }
  }
  bool FCompile;
  PXmlAttribute FStatement = nullptr, FCondition = nullptr;
};

class TRootHandler : public TXMLStateHandler {
  VESK_CLASS(TRootHandler, TXMLStateHandler)

 public:
  TRootHandler(TProcessBlockXMLLoader& Loader, TIdentifierRegister& Global)
      : FLoader(Loader), FGlobal(Global) {}
  TBlock* Block = nullptr;

 protected:
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    TXmlAttributeList None;
    InitAttributeList(None);
    PXMLState To = EndState, E = nullptr, X = nullptr;
    ElementTransition(u"urn:morvane:packages"_us, u"Program"_us, None, StartState, To, E, X,
                      TElementEvent::Of<&TRootHandler::Start>(this),
                      TElementEvent::Of<&TRootHandler::End>(this), {}, nullptr);
    FLoader.InitializeProgramStates(*this, E, X);
  }

 private:
  void Start(TElementContext&) {
    auto R = New<TIdentifierRegister>(&FGlobal, TCodeParsingOptions{});
    R->AddExternalRegister(&FGlobal, UnicodeString());
    FLoader.StartProgram(std::move(R), Block, nullptr);
  }
  void End(TElementContext&) { FLoader.EndProgram(); }
  TProcessBlockXMLLoader& FLoader;
  TIdentifierRegister& FGlobal;
};

void LoadBigProgram(benchmark::State& State, bool Compile) {
  const std::string& text = Corpus();
  if (text.empty()) {
    State.SkipWithError("big-program.xml not found");
    return;
  }
  TIdentifierRegister Global(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  Global.SetSTR(STR.get());
  {
    auto Loader = New<TProcessBlockXMLLoader>(nullptr, STR.get(), nullptr);
    auto Execute = New<TExecuteLoader>(Compile);
    TExecuteLoader* Counter = Execute.get();
    Loader->AddProcessItemXMLLoader(std::move(Execute));
    TInPlace<TRootHandler> H(*Loader, Global);
    H.Init();
    for (auto _ : State) {
      Counter->Statements = 0;
      TBlock Block;
      H.Block = &Block;
      auto Stream = MakeInterfaced<TMemoryStream, ISequentialStream>(text);
      H.Process(Stream.Get());
      if (Counter->Statements != 17135) State.SkipWithError("wrong statement count");
      if (Compile && Block.Body->Count() != 17136) State.SkipWithError("wrong item count");
    }
    State.counters["statements"] = double(Counter->Statements);
  }
  Global.SetSTR(nullptr);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}

void BM_ProcessBlockLoaderCounting(benchmark::State& State) { LoadBigProgram(State, false); }
BENCHMARK(BM_ProcessBlockLoaderCounting)->Unit(benchmark::kMillisecond);

void BM_ProcessBlockLoaderCompiling(benchmark::State& State) { LoadBigProgram(State, true); }
BENCHMARK(BM_ProcessBlockLoaderCompiling)->Unit(benchmark::kMillisecond);

// The whole program load: the program loader with its root grammar, report targets and the program
// block, with the core statements (Execute among them), warm (the loader made once), against
// xmllint --repeat, which parses warm too: "x_xmllint_repeat_min" and "_median" are the ratios of the
// CPU times per load (the process figure, cold against cold, is BM_BigProgramLoadProcess in
// ProcessBench).
class TNoReports : public TInterfacedObject, public IReportServices {
  VESK_CLASS(TNoReports, TInterfacedObject)
  TComPtr<IMultiTargetReporter> CreateReporter(bool, IReportTargets*) override { return {}; }
};

void BM_ProgramLoaderBigProgram(benchmark::State& State) {
  const std::string& text = Corpus();
  if (text.empty()) {
    State.SkipWithError("big-program.xml not found");
    return;
  }
  // A batch run loads with the trace installed: every statement gets its position and builder.
  InstallScriptStackTrace();
  TIdentifierRegister Global(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  Global.SetSTR(STR.get());
  {
    TScriptLoaderServices S;
    S.RecProcessBlockInitializer = MakeInterfaced<TBasicProcessBlockInitializer, IProcessBlockInitializer>();
    S.RecGlobalIdentifierRegister = &Global;
    S.RecSTR = STR.get();
    S.RecReportServices = MakeInterfaced<TNoReports, IReportServices>();
    auto Loader = New<TProgramLoader>(S);
    Loader->Init();
    // The peer, in every tenth repetition: libxml2 parsing the same file 100 times in one xmllint
    // process, per parse (its start-up is about 1 % of that).
    const std::string Xmllint = Bench::FindProgram({"/usr/bin/xmllint", "/usr/local/bin/xmllint"});
    const std::vector<std::string> Repeat{Xmllint, "--noout", "--repeat", Bench::CorpusPath()};
    std::vector<double> Ours, Peer;
    uint64_t Allocations = 0;
    for (auto _ : State) {
      TProgramOutput Output;
      auto Stream = MakeInterfaced<TMemoryStream, ISequentialStream>(text);
      const uint64_t Before = Bench::AllocationCount();
      const double Start = Bench::ThreadCpuSeconds();
      Loader->Load(Stream.Get(), u"big-program.xml"_us, UnicodeString(), Output);
      Ours.push_back(Bench::ThreadCpuSeconds() - Start);
      Allocations += Bench::AllocationCount() - Before;
      if (!Output.RecProgram) State.SkipWithError("no program");
      if (!Xmllint.empty() && Ours.size() % 10 == 1) {
        State.PauseTiming();
        const Bench::TProcessCost C = Bench::RunProcess(Repeat);
        if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds / 100);
        State.ResumeTiming();
      }
    }
    State.counters["allocs/statement"] = double(Allocations) / (double(State.iterations()) * 17135);
    const Bench::TSpread O = Bench::SpreadOf(Ours);
    State.counters["cpu_ms_min"] = O.Min * 1e3;
    if (Peer.empty()) {
      State.SetLabel("xmllint not installed: no ratio");
    } else {
      const Bench::TSpread P = Bench::SpreadOf(Peer);
      State.counters["xmllint_repeat_cpu_ms_min"] = P.Min * 1e3;
      State.counters["x_xmllint_repeat_min"] = O.Min / P.Min;
      State.counters["x_xmllint_repeat_median"] = O.Median / P.Median;
    }
  }
  Global.SetSTR(nullptr);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ProgramLoaderBigProgram)->Unit(benchmark::kMillisecond);

// The loop program: ForLoop k from 1 to 10,000,000 over one Execute, loaded once and run through the
// program block, with the script position trace installed as a batch run installs it; the time per
// iteration is the figure to compare. The peer is the same loop in Lua 5.4 (bench/PeerProcess.h), run
// in each repetition when installed: "x_lua_min" and "x_lua_median" are the ratios of the CPU times.
void BM_LoopProgram(benchmark::State& State) {
  constexpr int64_t Count = 10000000;
  const std::string Text =
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>"
      "<Variables><Variable Identifier='Total' Type='Integer' Init='0'/></Variables><Block>"
      "<ForLoop Indexer='k' From='1' To='" +
      std::to_string(Count) +
      "'>"
      "<Execute Statement='Total := Total + (k * 3) mod 7'/></ForLoop></Block></P:Program>";
  const std::vector<std::string> LuaLoop = Bench::LuaLoopCommand(Count);
  std::vector<double> Ours, Peer;
  InstallScriptStackTrace();
  TIdentifierRegister Global(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  Global.SetSTR(STR.get());
  {
    TScriptLoaderServices S;
    S.RecProcessBlockInitializer = MakeInterfaced<TBasicProcessBlockInitializer, IProcessBlockInitializer>();
    S.RecGlobalIdentifierRegister = &Global;
    S.RecSTR = STR.get();
    S.RecReportServices = MakeInterfaced<TNoReports, IReportServices>();
    auto Loader = New<TProgramLoader>(S);
    Loader->Init();
    TProgramOutput Output;
    auto Stream = MakeInterfaced<TMemoryStream, ISequentialStream>(Text);
    Loader->Load(Stream.Get(), u"loop.xml"_us, UnicodeString(), Output);
    uint64_t Allocations = 0;
    for (auto _ : State) {
      const uint64_t Before = Bench::AllocationCount();
      const double Start = Bench::ThreadCpuSeconds();
      Output.RecProgram->Execute();
      Ours.push_back(Bench::ThreadCpuSeconds() - Start);
      Allocations += Bench::AllocationCount() - Before;
      if (!LuaLoop.empty()) {
        State.PauseTiming();
        const Bench::TProcessCost C = Bench::RunProcess(LuaLoop);
        if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
        State.ResumeTiming();
      }
    }
    State.counters["allocs/iter"] = double(Allocations) / (double(State.iterations()) * double(Count));
  }
  Global.SetSTR(nullptr);
  const Bench::TSpread O = Bench::SpreadOf(Ours);
  State.counters["cpu_ns/iteration"] = O.Min / double(Count) * 1e9;
  if (Peer.empty()) {
    State.SetLabel("lua5.4 not installed: no ratio");
  } else {
    const Bench::TSpread P = Bench::SpreadOf(Peer);
    State.counters["lua_ns/iteration"] = P.Min / double(Count) * 1e9;
    State.counters["x_lua_min"] = O.Min / P.Min;
    State.counters["x_lua_median"] = O.Median / P.Median;
  }
  State.counters["ns_per_iteration"] = benchmark::Counter(
      double(State.iterations()) * double(Count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopProgram)->Unit(benchmark::kMillisecond);

void NoStart(void*, const xmlChar*, const xmlChar**) {}
void NoEnd(void*, const xmlChar*) {}
void NoChars(void*, const xmlChar*, int) {}

void BM_LibXml2SaxBigProgram(benchmark::State& State) {
  const std::string& text = Corpus();
  if (text.empty()) {
    State.SkipWithError("big-program.xml not found");
    return;
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = 1;
  sax.startElement = &NoStart;
  sax.endElement = &NoEnd;
  sax.characters = &NoChars;
  for (auto _ : State) {
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), int(text.size()));
    xmlSAXHandlerPtr own = ctxt->sax;
    ctxt->sax = &sax;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA);
    xmlParseDocument(ctxt);
    if (!ctxt->wellFormed) State.SkipWithError("not well-formed");
    ctxt->sax = own;
    xmlFreeParserCtxt(ctxt);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibXml2SaxBigProgram)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
