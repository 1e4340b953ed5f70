// Program files from bytes, through the program loader the batch run uses (every code unit in the global
// register, the default statements, a headless host); a program that loads is then run on this thread
// with a budget of steps (uclsRunBudget.h), so that run-time faults are reached too and every run ends.
// A program with a Suspend is not run: it may wait for a timer or a handle for ever. Nor is one that may
// reach the system module (its namespace, or text that character or entity references could spell it
// with): it copies, deletes and starts whatever the bytes name, on this machine; nor one of the file
// selection module, which would walk whatever directory tree the bytes name; nor one that may reach the
// database module: a connection string can create a database file anywhere; nor one of the XML document
// module, which writes files wherever the bytes name and waits on pipes.
//   byte 0      bit 0: optimized expressions
//   then        the program file, read as if it were "program.xml" in a temporary directory that holds a
//               small library, "lib.xml" (identifier of choice; it exports Twice and Greeting), and the
//               same again as "en/lib.xml" for imports through |LanguageCode|
// With MORVANE_FUZZ_SHOW set, each outcome goes to standard error (for looking at a corpus).
// What must hold: a load either succeeds or raises the system's exception that names the program file
// with a line and a column; a run ends or raises one of the system's exceptions; nothing else escapes.
// After a failed load, and after a loaded program is run and freed, the live objects are those there
// were before the load.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CodeUnits/uregUnitsRegistration.h"
#include "FuzzSupport.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Objects.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsRunBudget.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
#include "Utils/uclsMessageLoop.h"
#include "Xml/uclsSAXReader.h"

using namespace Vesk;

namespace {

// Enough for the loops and calls of any program a fuzzer writes to do something, few enough that a
// run ends within a fraction of a second.
constexpr int64_t cRunSteps = 20000;

constexpr const char* cLibrary = R"(<?xml version="1.0" encoding="UTF-8"?>
<P:Library xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script" xmlns:R="urn:morvane:script-report">
  <Variables><Variable Identifier="Counter" Type="Integer" Init="0"/></Variables>
  <Procedures>
    <Function Identifier="Twice" Type="Integer">
      <Parameters><Parameter Identifier="n" Type="Integer"/></Parameters>
      <Block><Variable Identifier="k" Type="Integer" Init="n * 2"/></Block>
    </Function>
    <Procedure Identifier="Greeting">
      <Block><R:Reporter.Information Text="'Hello'"/></Block>
    </Procedure>
  </Procedures>
  <Initialization><Variable Identifier="i" Type="Integer" Init="1"/></Initialization>
</P:Library>
)";

class TProgramBytes : public TInterfacedObject, public ISequentialStream {
 public:
  explicit TProgramBytes(std::string_view Bytes) : FBytes(Bytes) {}
  HRESULT Read(void* Buffer, uint32_t Count, uint32_t* Done) noexcept override {
    const std::size_t n = std::min<std::size_t>(Count, FBytes.size() - FPos);
    if (n > 0) std::memcpy(Buffer, FBytes.data() + FPos, n);
    FPos += n;
    *Done = static_cast<uint32_t>(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) noexcept override { return E_NOTIMPL; }

 private:
  std::string_view FBytes;
  std::size_t FPos = 0;
};

class TFixedVariable : public TAbstractVariable {
  VESK_CLASS(TFixedVariable, TAbstractVariable)
  TFixedVariable(UnicodeString Name, UnicodeString Value) : TAbstractVariable(std::move(Name)), FValue(Value) {}
  bool GetValue(UnicodeString& Value) override {
    Value = FValue;
    return true;
  }

 private:
  UnicodeString FValue;
};

// The report pages of a load: a host of their own, dropped with the input, since a host keeps the pages
// of the last program it served until the next one asks.
class TPerInputReports : public TInterfacedObject, public IReportServices {
 public:
  explicit TPerInputReports(TMessageLoop& MessageLoop) : FMessageLoop(MessageLoop) {}
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets) override {
    FHost = New<THeadlessHost>(FMessageLoop);
    return FHost->CreateReporter(Cached, ReportTargets);
  }
  void Drop() { FHost = nullptr; }

 private:
  TMessageLoop& FMessageLoop;
  TComPtr<THeadlessHost> FHost;
};

// The temporary directory with the library; removed when the process ends normally.
struct TLibraryDir {
  std::filesystem::path Dir;
  TLibraryDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvane-fuzz-loader-XXXXXX").string();
    MORVANE_FUZZ_REQUIRE(::mkdtemp(tmpl.data()) != nullptr);
    Dir = tmpl;
    std::filesystem::create_directories(Dir / "en");
    std::ofstream(Dir / "lib.xml", std::ios::binary) << cLibrary;
    std::ofstream(Dir / "en" / "lib.xml", std::ios::binary) << cLibrary;
  }
  ~TLibraryDir() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

// The loader and what it needs, built once as the batch run builds them; the loader serves every load.
struct TLoading {
  TLibraryDir Files;
  TIdentifierRegister Globals{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  TInPlace<TMessageLoop> MessageLoop;
  TComPtr<THeadlessHost> Host;
  TComPtr<TPerInputReports> Reports;
  TFixedVariable LanguageCode{u"LanguageCode"_us, u"en"_us};
  // The host's task pools, made before anything is counted (the loader's fallback pools would appear
  // with the first load and stay).
  TTaskAllocaters TaskAllocaters;
  std::unique_ptr<TProgramLoader> Loader;
  UnicodeString FileName = U((Files.Dir / "program.xml").string());
  UnicodeString BasePath = U(Files.Dir.string());

  TLoading() {
    Globals.SetSTR(STR.get());
    RegisterAllCodeUnits(Globals, *STR);
    SysUtils::TRegInfo SysUtilsNames;
    InitSysUtilsRegNames(SysUtilsNames);
    RegisterSysUtilsObjectFunctions(Globals, *STR, SysUtilsNames);
    // The properties of tasks, files, directories and file selections, and the match answers, as the
    // script world registers them.
    Tarnic::TRegInfo GeneratedNames;
    InitGeneratedRegNames(GeneratedNames);
    RegisterGeneratedObjectFunctions(Globals, *STR, GeneratedNames);
    Globals.AddEnumerationConstants(TypeInfo<TExpressionMatchKind>(), true);
    RegisterAdoTypes(*STR);
    Host = New<THeadlessHost>(MessageLoop);
    // Nobody resumes a paused run here.
    Host->SetResumeWhenPaused(true);
    Reports = New<TPerInputReports>(MessageLoop);
    TaskAllocaters.Initialize();
    TScriptLoaderServices services;
    services.RecTaskAllocaters = &TaskAllocaters;
    services.RecProcessBlockInitializer = MakeInterfaced<TDefaultProcessBlockInitializer, IProcessBlockInitializer>(
        TComPtr<IShowStatus>());
    services.RecGlobalIdentifierRegister = &Globals;
    services.RecSTR = STR.get();
    services.RecProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
    services.RecTaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
    services.RecReportServices = TComPtr<IReportServices>(Reports.Get());
    Loader = New<TProgramLoader>(services);
    Loader->Init();
    Loader->RegisterVariable(&LanguageCode);
    // The library grammar is built with the first import and stays: made here, before anything is counted.
    TProgramOutput output;
    auto stream = MakeInterfaced<TProgramBytes, ISequentialStream>(std::string_view(
        "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Imports>"
        "<Import Identifier='L' Filename='lib.xml'/></Imports><Block/></P:Program>"));
    Loader->Load(stream.Get(), FileName, BasePath, output);
    MORVANE_FUZZ_REQUIRE(output.RecProgram);
    Reports->Drop();
  }
  ~TLoading() {
    Loader.reset();
    TaskAllocaters.Finalize();
    Reports = nullptr;
    Host = nullptr;
    Globals.SetSTR(nullptr);
  }
};

// Whether Text holds ` in file "<FileName>" on line <n> and column <m>` with n and m positive.
// Whether a loaded program is run (see the head of this file).
bool MayRun(std::string_view Program) {
  for (std::string_view barred : {"Suspend", "sysutils", "filemanagement", "script-ado", "script-xml", "&#", "<!ENTITY"})
    if (Program.find(barred) != std::string_view::npos) return false;
  return true;
}

bool NamesFileLineAndColumn(const std::string& Text, const std::string& FileName) {
  const std::string head = " in file \"" + FileName + "\" on line ";
  for (std::size_t at = Text.find(head); at != std::string::npos; at = Text.find(head, at + 1)) {
    std::size_t p = at + head.size();
    const auto number = [&Text, &p] {
      const std::size_t start = p;
      while (p < Text.size() && Text[p] >= '0' && Text[p] <= '9') ++p;
      return p > start && Text[start] != '0';
    };
    if (!number()) continue;
    if (Text.compare(p, 12, " and column ") != 0) continue;
    p += 12;
    if (number()) return true;
  }
  return false;
}

std::string ChainText(const Exception& E) {
  std::string s = ToUTF8(E.Message());
  for (const Exception* i = E.InnerException(); i != nullptr; i = i->InnerException()) s += " | " + ToUTF8(i->Message());
  return s;
}

TLoading* Loading() {
  static TLoading* loading = [] {
    static TLoading instance;
    return &instance;
  }();
  return loading;
}

}  // namespace

// Builds the loader before the first input, whose time limit its building would otherwise count against.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Loading();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  TLoading* loading = Loading();
  static const bool show = std::getenv("MORVANE_FUZZ_SHOW") != nullptr;
  Fuzz::TInput input(Data, Size);
  const uint8_t flags = input.Byte();
  const std::string_view program = input.Rest();
  loading->Loader->SetOptimizeExpressions((flags & 1) != 0);

  const std::size_t objectsBefore = TObject::LiveObjectCount();
  {
    TProgramOutput output;
    try {
      auto stream = MakeInterfaced<TProgramBytes, ISequentialStream>(program);
      loading->Loader->Load(stream.Get(), loading->FileName, loading->BasePath, output);
      MORVANE_FUZZ_REQUIRE(output.RecProgram);
      MORVANE_FUZZ_REQUIRE(output.RecReportTargets);
      if (show) std::fprintf(stderr, "loaded\n");
      if (MayRun(program)) {
        SetRunStepBudget(cRunSteps);
        try {
          output.RecProgram->Execute();
          if (show) std::fprintf(stderr, "ran\n");
        } catch (const Exception& e) {
          // Any of the system's exceptions may end a run.
          if (show)
            std::fprintf(stderr, "run: %s: %s\n", ToUTF8(e.ClassName()).c_str(), ChainText(e).c_str());
        }
        SetRunStepBudget(-1);
        // The report text the run posted.
        loading->MessageLoop.ProcessMessages();
      }
    } catch (const Exception& e) {
      const std::string text = ChainText(e);
      if (show) std::fprintf(stderr, "%s: %s\n", ToUTF8(e.ClassName()).c_str(), text.c_str());
      if (!NamesFileLineAndColumn(text, ToUTF8(loading->FileName))) {
        std::fprintf(stderr, "%s: %s\n", ToUTF8(e.ClassName()).c_str(), text.c_str());
        MORVANE_FUZZ_REQUIRE(!"a failed load names the program file, a line and a column");
      }
      MORVANE_FUZZ_REQUIRE(!output.RecProgram);
    }
  }
  loading->Reports->Drop();
  MORVANE_FUZZ_REQUIRE(TObject::LiveObjectCount() == objectsBefore);
  return 0;
}
