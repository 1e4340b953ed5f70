// Reading a program file through the XML state handler, against libxml2 reading it alone.
//
// BM_StateHandlerBigProgram reads big-program.xml (17,135 Execute statements in one Block) through a
// grammar shaped like the program format: a packages-namespace root, optional Variables, and a Block
// whose statements form a reusable sub-state with a dozen statement elements (so the lookup transition
// is taken). The statement loader is a counting handler that reads each Statement attribute.
// BM_LibXml2SaxBigProgram is libxml2's own SAX parse of the same bytes with empty callbacks, in the
// same mode the reader uses. Both read from memory.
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

#include "BigProgramCorpus.h"
#include "AllocationCounter.h"
#include "Xml/uclsXMLStateHandler.h"

namespace Vesk {
namespace {

using Bench::Corpus;
using Bench::TMemoryStream;

class TCountingHandler : public TXMLStateHandler {
  VESK_CLASS(TCountingHandler, TXMLStateHandler)

 public:
  int64_t Statements = 0;
  int64_t StatementChars = 0;

 protected:
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    const UnicodeString packages = u"urn:morvane:packages"_us, script = u"urn:morvane:script"_us;
    TXmlAttributeList al;
    InitAttributeList(al);
    PXMLState to = EndState, entry, exit, ie, ix;
    ElementTransition(packages, u"Program"_us, al, StartState, to, entry, exit, {}, {}, {}, nullptr);

    PXMLState afterVariables = CreateState();
    PXMLState varsEntry, varsExit;
    ElementTransition(script, u"Variables"_us, al, entry, afterVariables, varsEntry, varsExit, {}, {},
                      {opOptional, opSingleIntermediate}, nullptr);
    InitAttributeList(al);
    AddAttribute(al, u"Identifier"_us, {});
    AddAttribute(al, u"Type"_us, {});
    AddAttribute(al, u"Init"_us, {});
    FinalizeAttributeList(al);
    PXMLState v = varsEntry;
    ElementTransition(script, u"Variable"_us, al, varsEntry, v, ie, ix, {}, {},
                      {opOptional, opRepeating, opSingleIntermediate}, nullptr);

    TSubStateRecord statements;
    CreateSubStates(statements);
    PXMLState blockEntry, blockExit;
    InitAttributeList(al);
    ElementTransition(script, u"Block"_us, al, afterVariables, exit, blockEntry, blockExit, {}, {}, {},
                      nullptr);
    SubStateTransition(blockEntry, blockExit, statements, {sopOptional, sopRepeating});

    for (const char16_t* name : {u"While", u"Repeat", u"ForLoop", u"If", u"TryExcept", u"TryFinally",
                                 u"Choose", u"Break", u"Continue", u"Exit", u"Raise"}) {
      InitAttributeList(al);
      AddAttribute(al, u"Condition"_us, {});
      FinalizeAttributeList(al);
      PXMLState t = statements.RecExit;
      ElementTransition(script, UnicodeString(name), al, statements.RecEntry, t, ie, ix, {}, {},
                        {opSingleIntermediate}, nullptr);
    }
    InitAttributeList(al);
    FStatement = AddAttribute(al, u"Statement"_us, {});
    FinalizeAttributeList(al);
    PXMLState t = statements.RecExit;
    ElementTransition(script, u"Execute"_us, al, statements.RecEntry, t, ie, ix,
                      TElementEvent::Of<&TCountingHandler::StartExecute>(this), {}, {opSingleIntermediate},
                      nullptr);
  }

 private:
  void StartExecute(TElementContext& C) {
    const char16_t* text;
    int32_t ln;
    C.AttributeValue(FStatement, text, ln, RequiredAttribute);
    ++Statements;
    StatementChars += ln;
  }
  PXmlAttribute FStatement = nullptr;
};

void BM_StateHandlerBigProgram(benchmark::State& State) {
  const std::string& text = Corpus();
  if (text.empty()) {
    State.SkipWithError("big-program.xml not found");
    return;
  }
  TInPlace<TCountingHandler> h;
  h.Init();
  uint64_t allocations = 0;
  for (auto _ : State) {
    h.Statements = 0;
    auto stream = MakeInterfaced<TMemoryStream, ISequentialStream>(text);
    const uint64_t before = Bench::AllocationCount();
    h.Process(stream.Get());
    allocations += Bench::AllocationCount() - before;
    if (h.Statements != 17135) State.SkipWithError("wrong statement count");
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
  State.counters["statements"] = double(h.Statements);
  State.counters["allocs/iter"] = double(allocations) / double(State.iterations());
}
BENCHMARK(BM_StateHandlerBigProgram)->Unit(benchmark::kMillisecond);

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
  uint64_t allocations = 0;
  for (auto _ : State) {
    const uint64_t before = Bench::AllocationCount();
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(text.data(), int(text.size()));
    xmlSAXHandlerPtr own = ctxt->sax;
    ctxt->sax = &sax;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA);
    xmlParseDocument(ctxt);
    if (!ctxt->wellFormed) State.SkipWithError("not well-formed");
    ctxt->sax = own;
    xmlFreeParserCtxt(ctxt);
    allocations += Bench::AllocationCount() - before;
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
  State.counters["allocs/iter"] = double(allocations) / double(State.iterations());
}
BENCHMARK(BM_LibXml2SaxBigProgram)->Unit(benchmark::kMillisecond);

// The same, with the bytes pulled through a read callback as the reader takes them from a stream:
// what libxml2 costs in the reader's own input mode.
struct TPull {
  const std::string* Text;
  std::size_t Pos;
};
int PullRead(void* Ctx, char* Buffer, int Len) {
  auto* p = static_cast<TPull*>(Ctx);
  std::size_t n = std::min<std::size_t>(std::size_t(Len), p->Text->size() - p->Pos);
  std::memcpy(Buffer, p->Text->data() + p->Pos, n);
  p->Pos += n;
  return int(n);
}

void BM_LibXml2SaxPullBigProgram(benchmark::State& State) {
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
    TPull pull{&text, 0};
    xmlParserCtxtPtr ctxt =
        xmlCreateIOParserCtxt(&sax, nullptr, &PullRead, nullptr, &pull, XML_CHAR_ENCODING_NONE);
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA);
    xmlParseDocument(ctxt);
    if (!ctxt->wellFormed) State.SkipWithError("not well-formed");
    xmlFreeParserCtxt(ctxt);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LibXml2SaxPullBigProgram)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
