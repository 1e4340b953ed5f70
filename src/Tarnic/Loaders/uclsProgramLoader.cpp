/*
 * Turns a program file, and the library files it imports, into one runnable item. TProgramLoader
 * owns a process-block loader whose statement grammar comes from the services' initializer;
 * TProgramXMLLoader adds the root Program element around it, with optional report targets and
 * config text. Load sets up fresh registers, a report target manager, an object manager and a
 * program block, parses the file, and then wraps the block with its imported libraries in a
 * TProgramWithLibraryBlock. Imports reach ImportLibrary through ILibraryServices during the parse,
 * and a lazily built TLibraryLoader parses each library with its own copy of the grammar. A guard
 * clears all per-load state whether the parse succeeds or raises.
 */
#include "Tarnic/Loaders/uclsProgramLoader.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "IdentReg/uclsDataClass.h"
#include "Tarnic/Loaders/uclsCodeParserLoaders.h"
#include "Tarnic/Loaders/uclsAdoLoaders.h"
#include "Tarnic/Loaders/uclsDividerLoaders.h"
#include "Tarnic/Loaders/uclsFileManagementLoaders.h"
#include "Tarnic/Loaders/uclsIndexLoaders.h"
#include "Tarnic/Loaders/uclsLinkedListLoaders.h"
#include "Tarnic/Loaders/uclsQuantityUtilsLoaders.h"
#include "Tarnic/Loaders/uclsRegistryLoaders.h"
#include "Tarnic/Loaders/uclsSimulateUserInputLoaders.h"
#include "Tarnic/Loaders/uclsReportProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsShowStatusProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsStateManagementLoaders.h"
#include "Tarnic/Loaders/uclsMSXMLLoaders.h"
#include "Tarnic/Loaders/uclsSysUtilsLoaders.h"
#include "Tarnic/Loaders/uclsWindowsFirewallLoaders.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {

using namespace LoaderMessages;

namespace {
// The namespace URI of every root element declared in this file: Program, ReportTargets, Target,
// TargetAlias, Config and Library.
const UnicodeString NsPackages = u"urn:morvane:packages"_us;

// Where nobody watches the status (a batch run), status statements still load and run, and show
// nothing.
class TSilentShowStatus final : public TInterfacedObject, public IShowStatus {
  VESK_CLASS(TSilentShowStatus, TInterfacedObject)
 public:
  void ShowNull() override {}
  void ShowDescentNull(int32_t) override {}
  void ShowInformation(const UnicodeString&) override {}
  void ShowDescentInformation(const UnicodeString&, int32_t) override {}
  void ShowInformationAndPush(const UnicodeString&) override {}
  void PushStatusLevel() override {}
  void PopLevelAndShow(const UnicodeString&) override {}
  void PopStatusLevel() override {}
};
}  // namespace

// ---- the statement loaders -------------------------------------------------------------------------

TDefaultProcessBlockInitializer::TDefaultProcessBlockInitializer(TComPtr<IShowStatus> ShowStatus)
    : FShowStatus(std::move(ShowStatus)) {}

// The basic initializer's loaders are registered first, then the extra statement loaders below, on
// the same process-block loader.
void TDefaultProcessBlockInitializer::InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) {
  TBasicProcessBlockInitializer::InitProcessBlockXMLLoader(Loader);
  Loader.AddProcessItemXMLLoader(New<TReportProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TShowStatusProcessItemXMLLoader>(
      FShowStatus ? FShowStatus : MakeInterfaced<TSilentShowStatus, IShowStatus>()));
  Loader.AddProcessItemXMLLoader(New<TAdoProcessItemsXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TMSXMLProcessItemsXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TNodeIterateChildsProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TIndexProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TRegistryProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TSysUtilsProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TSimulateUserInputXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TFileManagementXMLLoaders>());
  Loader.AddProcessItemXMLLoader(New<TWindowsFirewallXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TCodeParserProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TLinkedListMergeSortProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TLinkedListIterateProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TLinkedListLinkUpProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TDividerProcessItemXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TStateHandlerXMLLoader>());
  Loader.AddProcessItemXMLLoader(New<TQuantityUtilsXmlLoader>());
}

// ---- the task managers and registers of a file -----------------------------------------------------

std::unique_ptr<TTaskManager> TScriptObjectManager::CreateTaskManager() {
  // Only libraries already in FUsedLibraries when this is called are linked; a library used after
  // the manager is made is not added to it.
  auto Manager = New<TTaskManager>(FTaskAllocaters);
  for (auto& L : FUsedLibraries)
    if (TTaskManager* External = L->GetExportedTaskManager()) Manager->AddExternalTaskManager(External);
  return Manager;
}

// A nested register is chained to ParentTaskRegister, so a name it cannot resolve is looked up
// through the parent.
std::unique_ptr<TTaskRegister> TScriptObjectManager::CreateTaskRegister(TTaskManager* TaskManager,
                                                                        TTaskRegister* ParentTaskRegister) {
  auto Register = New<TTaskRegister>(FTaskAllocaters, TaskManager, ParentTaskRegister);
  // Only the outermost register looks into the libraries; nested ones hand open names outwards.
  if (!ParentTaskRegister)
    for (auto& L : FUsedLibraries)
      if (TTaskRegister* External = L->GetExportedTaskRegister()) Register->AddExternalRegister(External);
  return Register;
}

// Follows the same rule as CreateTaskRegister: only a root category register (no Parent) is linked
// to the used libraries' exported category registers.
std::unique_ptr<TTaskCategoryRegister> TScriptObjectManager::CreateTaskCategoryRegister(
    TTaskCategoryRegister* Parent) {
  auto Register = New<TTaskCategoryRegister>(Parent, FTaskAllocaters);
  if (!Parent)
    for (auto& L : FUsedLibraries)
      if (TTaskCategoryRegister* External = L->GetExportedTaskCategoryRegister())
        Register->AddExternalCategoryRegister(External);
  return Register;
}

// Pools from the services win; without them, one shared set is created and initialized on the
// first call (a function-local static) and is never freed.
const TTaskAllocaters& TProgramLoader::TaskAllocaters() const noexcept {
  if (FServices.RecTaskAllocaters) return *FServices.RecTaskAllocaters;
  // Loaded programs may outlive their loader: the fallback pools live as long as the process.
  static TTaskAllocaters* Shared = [] {
    auto* A = new TTaskAllocaters;
    A->Initialize();
    return A;
  }();
  return *Shared;
}

// ---- the root elements of a program file ------------------------------------------------------------

class TProgramXMLLoader : public TObject {
  // Declares the root grammar of a program file and, during one load, passes report targets to the
  // manager and keeps the config text; the manager is held only between BeginLoad and EndLoad.
  VESK_CLASS(TProgramXMLLoader, TObject)
  explicit TProgramXMLLoader(TProcessBlockXMLLoader& Loader) : FLoader(Loader) {}

  // The state variables are chained so that inside Program come an optional ReportTargets, then an
  // optional Config, then the program body that FLoader declares from C to P2; Target repeats
  // inside ReportTargets and is followed by optional, repeating TargetAlias elements.
  void InitializeStates(TXMLStateHandler& H, PXMLState StartState, PXMLState EndState) {
    TXmlAttributeList None;
    H.InitAttributeList(None);
    PXMLState To = EndState, P1 = nullptr, P2 = nullptr;
    // The end of the body finalizes the root scope: unimplemented headers and tasks are reported there,
    // with the position of the file's end.
    H.ElementTransition(NsPackages, u"Program"_us, None, StartState, To, P1, P2, {},
                        TElementEvent::Of<&TProgramXMLLoader::EndProgram>(this), {}, nullptr);

    TXmlAttributeList L;
    H.InitAttributeList(L);
    // The attribute handles are kept so that the element events can read their values later
    // through the element context.
    FCached = H.AddAttribute(L, u"Cached"_us, UnicodeString());
    H.FinalizeAttributeList(L);
    PXMLState R = nullptr, R1 = nullptr, R2 = nullptr;
    H.ElementTransition(NsPackages, u"ReportTargets"_us, L, P1, R, R1, R2,
                        TElementEvent::Of<&TProgramXMLLoader::StartReportTargets>(this),
                        TElementEvent::Of<&TProgramXMLLoader::EndReportTargets>(this),
                        {opOptional, opCreateToState}, nullptr);

    H.InitAttributeList(L);
    FIdentifier = H.AddAttribute(L, u"Identifier"_us, UnicodeString());
    FDescription = H.AddAttribute(L, u"Description"_us, UnicodeString());
    H.FinalizeAttributeList(L);
    PXMLState T = nullptr, E = nullptr, X = nullptr;
    H.ElementTransition(NsPackages, u"Target"_us, L, R1, T, E, X,
                        TElementEvent::Of<&TProgramXMLLoader::StartTarget>(this), {},
                        {opRepeating, opSingleIntermediate, opCreateToState}, nullptr);

    H.InitAttributeList(L);
    FAlias = H.AddAttribute(L, u"Alias"_us, UnicodeString());
    FTargetIdentifier = H.AddAttribute(L, u"TargetIdentifier"_us, UnicodeString());
    H.FinalizeAttributeList(L);
    PXMLState AliasTo = R2;
    H.ElementTransition(NsPackages, u"TargetAlias"_us, L, T, AliasTo, E, X,
                        TElementEvent::Of<&TProgramXMLLoader::StartTargetAlias>(this), {},
                        {opOptional, opRepeating, opSingleIntermediate}, nullptr);

    H.InitAttributeList(None);
    PXMLState C = nullptr;
    H.ElementTransition(NsPackages, u"Config"_us, None, R, C, E, X,
                        TElementEvent::Of<&TProgramXMLLoader::StartConfig>(this),
                        TElementEvent::Of<&TProgramXMLLoader::EndConfig>(this),
                        {opOptional, opSingleIntermediate, opCreateToState}, nullptr);
    // E was just set by the Config transition, so text inside Config reaches ConfigText.
    H.AddCharacterEvent(E, TCharacterEvent::Of<&TProgramXMLLoader::ConfigText>(this), false);

    // The program body starts after the optional Config (C) and ends at P2, before Program closes.
    FLoader.InitializeProgramStates(H, C, P2);
  }

  // Clears the config from an earlier load so that a file without Config yields empty config data.
  void BeginLoad(IReportTargetManager* Manager) {
    FManager = Manager;
    FConfigData = UnicodeString();
    FConfigBuffer = UnicodeString();
  }
  void EndLoad() noexcept { FManager = nullptr; }
  const UnicodeString& ConfigData() const noexcept { return FConfigData; }

 private:
  // Reset first, so that an absent Cached attribute gives false rather than the previous load's
  // value.
  void StartReportTargets(TElementContext& C) {
    FCachedValue = false;
    C.AttributeValue(FCached, FCachedValue, OptionalAttribute);
  }
  // Runs when ReportTargets closes, so the reporter is made after every Target and TargetAlias
  // inside it has been registered.
  void EndReportTargets(TElementContext&) { FManager->CreateReporter(FCachedValue); }
  void StartTarget(TElementContext& C) {
    UnicodeString Identifier, Description;
    C.AttributeValue(FIdentifier, Identifier, RequiredAttribute);
    // Without a Description the identifier doubles as one: Identifier="Log" registers Log with
    // description Log.
    if (C.AttributeValue(FDescription, Description, OptionalAttribute) != arOk) Description = Identifier;
    FManager->RegisterTarget(Identifier, Description);
  }
  void StartTargetAlias(TElementContext& C) {
    UnicodeString Alias, Target;
    C.AttributeValue(FAlias, Alias, RequiredAttribute);
    C.AttributeValue(FTargetIdentifier, Target, RequiredAttribute);
    FManager->RegisterAlias(Alias, Target);
  }
  void EndProgram(TElementContext&) { FLoader.EndProgram(); }
  void StartConfig(TElementContext&) { FConfigBuffer = UnicodeString(); }
  // Text can arrive in several chunks; each chunk is appended until Config closes.
  void ConfigText(const char16_t* Chars, int32_t Count) {
    FConfigBuffer += UnicodeString::view_type(Chars, size_t(Count));
  }
  // Only a closed Config commits its text; the buffer is then cleared for the next load.
  void EndConfig(TElementContext&) {
    FConfigData = FConfigBuffer;
    FConfigBuffer = UnicodeString();
  }

  TProcessBlockXMLLoader& FLoader;
  PXmlAttribute FCached = nullptr, FIdentifier = nullptr, FDescription = nullptr, FAlias = nullptr,
                FTargetIdentifier = nullptr;
  bool FCachedValue = false;
  UnicodeString FConfigData, FConfigBuffer;
  IReportTargetManager* FManager = nullptr;
};

// ---- the program block as the loader's target ---------------------------------------------------------

namespace {

// What program and library blocks offer the loader alike.
#define VESK_SCRIPT_BLOCK_TARGET_COMMON                                                               \
  void AddToRelease(const TComPtr<IReleaseReferences>& Item) override { FBlock.AddToRelease(Item); }  \
  void AddObjectToRelease(std::unique_ptr<TObject> Item) override {                                   \
    FBlock.AddObjectToRelease(std::move(Item));                                                       \
  }                                                                                                   \
  void AddDataClassTypeToRelease(std::unique_ptr<TDataClass> DataClass) override {                    \
    FBlock.AddDataClassTypeToRelease(DataClass.release());                                            \
  }                                                                                                   \
  TTaskManager* GetTaskManager() override { return FBlock.TaskManager(); }                            \
  TTaskRegister* GetTaskRegister() override { return FBlock.TaskRegister(); }                         \
  TTaskCategoryRegister* GetTaskCategoryRegister() override { return FBlock.TaskCategoryRegister(); } \
  IScriptObjectManager* GetScriptObjectManager() override { return FObjects; }

// Load target of a program: the body goes into the program block's item list, and the library-only
// operations raise.
class TProgramLoadTarget final : public IScriptBlockLoadTarget {
 public:
  TProgramLoadTarget(TProgramBlock& Block, IScriptObjectManager* Objects)
      : FBlock(Block), FObjects(Objects) {}
  IProcessItemList* GetBodyItemList() override { return FBlock.ProgramBlockItemList(); }
  TLocalsManager* GetLocalsManager() override { return FBlock.LocalsManager(); }
  // A program has no initialization or finalization part and exports nothing.
  void SetInitializationList(const TComPtr<TProgramBlockItemList>&) override {
    throw ETarnic(SInvalidOperation);
  }
  void SetFinalizationList(const TComPtr<TProgramBlockItemList>&) override {
    throw ETarnic(SInvalidOperation);
  }
  void Import(PRegistrationBaseRecord) override { throw ETarnic(SInvalidOperation); }
  VESK_SCRIPT_BLOCK_TARGET_COMMON

 private:
  TProgramBlock& FBlock;
  IScriptObjectManager* FObjects;
};

// Load target of a library: it has no body list; its initialization and finalization lists and its
// imports go into the library block.
class TLibraryLoadTarget final : public IScriptBlockLoadTarget {
 public:
  TLibraryLoadTarget(TLibraryBlock& Block, IScriptObjectManager* Objects)
      : FBlock(Block), FObjects(Objects) {}
  IProcessItemList* GetBodyItemList() override { throw ETarnic(SInvalidOperation); }
  TLocalsManager* GetLocalsManager() override { return FBlock.LocalsManager(); }
  void SetInitializationList(const TComPtr<TProgramBlockItemList>& List) override {
    FBlock.SetInitializationBlockItemList(TComPtr<TProcessItemList>(List.Get()));
  }
  void SetFinalizationList(const TComPtr<TProgramBlockItemList>& List) override {
    FBlock.SetFinalizationBlockItemList(TComPtr<TProcessItemList>(List.Get()));
  }
  void Import(PRegistrationBaseRecord Registration) override { FBlock.Import(Registration); }
  VESK_SCRIPT_BLOCK_TARGET_COMMON

 private:
  TLibraryBlock& FBlock;
  IScriptObjectManager* FObjects;
};

#undef VESK_SCRIPT_BLOCK_TARGET_COMMON

}  // namespace

// ---- the library loader -------------------------------------------------------------------------------

class TLibraryLoader : public TXMLStateHandler, public ILibraryServices {
  // Parses library files with its own process-block loader, built from the same services and
  // initializer as the owner's and given this object as its library services, so that imports are
  // refused and uses are resolved by the owner.
  VESK_CLASS(TLibraryLoader, TXMLStateHandler)
  TLibraryLoader(TProgramLoader& Owner)
      : FOwner(Owner),
        FProcessBlockXMLLoader(New<TProcessBlockXMLLoader>(static_cast<ILibraryServices*>(this),
                                                           Owner.FServices.RecSTR, &FRoutineRegistration)) {
    FProcessBlockXMLLoader->SetProcessingStateControl(Owner.FServices.RecProcessingStateControl);
    FProcessBlockXMLLoader->SetTaskSelectionControl(Owner.FServices.RecTaskSelectionControl);
    Owner.FServices.RecProcessBlockInitializer->InitProcessBlockXMLLoader(*FProcessBlockXMLLoader);
  }
  TProcessBlockXMLLoader& ProcessBlockXMLLoader() noexcept { return *FProcessBlockXMLLoader; }

  // Each library gets fresh exported and private registers on the global one, the global register
  // as "System", and its own object manager; the block is returned only when the parse completes,
  // and the guard resets the loader on either path.
  TComPtr<TLibraryBlock> Load(const UnicodeString& Filename) {
    TIdentifierRegister* Global = FOwner.FServices.RecGlobalIdentifierRegister;
    auto Exported = New<TIdentifierRegister>(Global, TCodeParsingOptions{});
    auto Register = New<TIdentifierRegister>(Global, TCodeParsingOptions{});
    Register->AddExternalRegister(Global, u"System"_us);
    FObjectManager = New<TScriptObjectManager>(FOwner.TaskAllocaters());
    // The data class list of the program block is shared, so this needs FOwner.FProgramBlock,
    // which is set only while TProgramLoader::Load runs.
    auto Block = New<TLibraryBlock>(TComPtr<IScriptObjectManager>(FObjectManager.Get()), std::move(Exported),
                                    FOwner.FProgramBlock->DataClasses());
    TLibraryLoadTarget Target(*Block, FObjectManager.Get());
    // Each library starts with no libraries used; FUsed only blocks using the same library twice
    // within it.
    FUsed.clear();
    struct TReset {
      TLibraryLoader& Self;
      ~TReset() {
        Self.FProcessBlockXMLLoader->ResetToInitialState();
        Self.FObjectManager = nullptr;
      }
    } Reset{*this};
    // Report target names in a library are resolved against the program's report targets.
    FProcessBlockXMLLoader->StartLibrary(std::move(Register), &Target, FOwner.FReportTargetRegister);
    Process(Filename);
    return Block;
  }

  void ImportLibrary(const UnicodeString&, const UnicodeString&, bool) override {
    throw EXmlLoader(SLibrariesCannotImport);
  }
  // A library uses the libraries the program imported before it.
  void UseLibrary(const UnicodeString& Identifier) override {
    // FUsed and FObjectManager belong to the library being loaded, so its uses are recorded in the
    // library's object manager, not in the program's.
    FOwner.UseLibraryIn(*FProcessBlockXMLLoader, FUsed, *FObjectManager, Identifier);
  }

 protected:
  // A library file has one Library root element; its content is declared between E and X by the
  // process-block loader, and EndRoot finishes the library.
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    TXmlAttributeList None;
    InitAttributeList(None);
    PXMLState To = EndState, E = nullptr, X = nullptr;
    ElementTransition(NsPackages, u"Library"_us, None, StartState, To, E, X, {},
                      TElementEvent::Of<&TLibraryLoader::EndRoot>(this), {}, nullptr);
    FProcessBlockXMLLoader->InitializeLibraryStates(*this, E, X);
  }

 private:
  void EndRoot(TElementContext&) { FProcessBlockXMLLoader->EndLibrary(); }
  TProgramLoader& FOwner;
  TRoutineRegistration FRoutineRegistration;
  std::unique_ptr<TProcessBlockXMLLoader> FProcessBlockXMLLoader;
  std::vector<UnicodeString> FUsed;
  TComPtr<TScriptObjectManager> FObjectManager;  // of the library being loaded
};

// ---- the runnable program -----------------------------------------------------------------------------

TProgramWithLibraryBlock::TProgramWithLibraryBlock(TComPtr<TProgramBlock> Program,
                                                   std::vector<TComPtr<TLibraryBlock>> Libraries,
                                                   TComPtr<IMultiTargetReporter> Reporter)
    : FProgram(std::move(Program)), FLibraries(std::move(Libraries)), FReporter(std::move(Reporter)) {}

TProgramWithLibraryBlock::~TProgramWithLibraryBlock() = default;

// BeginReport comes before anything runs; the guard ends the report and releases the data class
// objects also when Run raises.
void TProgramWithLibraryBlock::Execute() {
  if (FReporter) FReporter->BeginReport();
  struct TAfterRun {
    TProgramWithLibraryBlock& Self;
    ~TAfterRun() {
      // Only the program block's list is walked; libraries share it, since TLibraryLoader::Load
      // builds each library block with it.
      if (TObjectList* L = Self.FProgram->DataClasses())
        for (int32_t I = 0; I < L->Count(); ++I) static_cast<TDataClass*>(L->Items(I))->ReleaseObjects();
      if (Self.FReporter) Self.FReporter->EndReport();
    }
  } After{*this};
  Run();
}

void TProgramWithLibraryBlock::Run() {
  // The finalization parts of the libraries initialized so far run, newest first, whatever raised.
  size_t Initialized = 0;
  // Counts only libraries whose Initialize returned: if the third of five raises, Initialized is 2
  // and only the second and then the first are finalized.
  struct TFinalize {
    TProgramWithLibraryBlock& Self;
    size_t& Count;
    // The destructor may raise so that the first finalization error reaches the caller, but only
    // when no exception is already in flight, because raising during unwinding would terminate the
    // process; later errors are dropped.
    ~TFinalize() noexcept(false) {
      std::exception_ptr First;
      while (Count > 0) {
        try {
          Self.FLibraries[--Count]->Finalize();
        } catch (...) {
          if (!First) First = std::current_exception();
        }
      }
      if (First && !std::uncaught_exceptions()) std::rethrow_exception(First);
    }
  } Finalize{*this, Initialized};
  for (auto& L : FLibraries) {
    L->Initialize();
    ++Initialized;
  }
  // The program runs only after every library has been initialized, in import order.
  FProgram->Execute();
}

// ---- the program loader -------------------------------------------------------------------------------

TProgramLoader::TProgramLoader(const TScriptLoaderServices& LoaderServices) : FServices(LoaderServices) {
  // This loader serves as the library services of its own process-block loader, so program imports
  // and uses arrive at ImportLibrary and UseLibrary.
  FProcessBlockXMLLoader = New<TProcessBlockXMLLoader>(static_cast<ILibraryServices*>(this), FServices.RecSTR,
                                                       &FRoutineRegistration);
  FProcessBlockXMLLoader->SetOptimizeExpressions(FOptimizeExpressions);
  FProcessBlockXMLLoader->SetProcessingStateControl(FServices.RecProcessingStateControl);
  FProcessBlockXMLLoader->SetTaskSelectionControl(FServices.RecTaskSelectionControl);
  FServices.RecProcessBlockInitializer->InitProcessBlockXMLLoader(*FProcessBlockXMLLoader);
  // The root grammar wraps the same process-block loader, whose program states it declares inside
  // Program.
  FProgramXMLLoader = New<TProgramXMLLoader>(*FProcessBlockXMLLoader);
}

TProgramLoader::~TProgramLoader() = default;

// Most programs import no library: the library grammar, as large as the program's, is built with the
// first import and kept for the loader's life.
TLibraryLoader& TProgramLoader::LibraryLoader() {
  // Init is called before the loader is stored, and the optimize flag is copied because it may
  // have changed since construction.
  if (!FLibraryLoader) {
    auto Loader = New<TLibraryLoader>(*this);
    Loader->Init();
    Loader->ProcessBlockXMLLoader().SetOptimizeExpressions(FOptimizeExpressions);
    FLibraryLoader = std::move(Loader);
  }
  return *FLibraryLoader;
}

void TProgramLoader::SetOptimizeExpressions(bool Value) {
  // An unchanged value returns early; otherwise both loaders are updated, the library loader only
  // when it already exists.
  if (Value == FOptimizeExpressions) return;
  FOptimizeExpressions = Value;
  FProcessBlockXMLLoader->SetOptimizeExpressions(Value);
  if (FLibraryLoader) FLibraryLoader->ProcessBlockXMLLoader().SetOptimizeExpressions(Value);
}

void TProgramLoader::InitializeStates(PXMLState StartState, PXMLState EndState) {
  FProgramXMLLoader->InitializeStates(*this, StartState, EndState);
}

void TProgramLoader::Load(const UnicodeString& Filename, const UnicodeString& BasePath,
                          TProgramOutput& ProgramOutput) {
  Load(nullptr, Filename, BasePath, ProgramOutput);
}

void TProgramLoader::Load(ISequentialStream* Stream, const UnicodeString& Filename,
                          const UnicodeString& BasePath, TProgramOutput& ProgramOutput) {
  // Cleared first, so that a load that raises leaves the output empty.
  ProgramOutput = TProgramOutput();
  FScriptBaseDir = BasePath;
  // Every load starts from a fresh register on the global one, with the global register also
  // reachable as "System".
  auto Register = New<TIdentifierRegister>(FServices.RecGlobalIdentifierRegister, TCodeParsingOptions{});
  Register->AddExternalRegister(FServices.RecGlobalIdentifierRegister, u"System"_us);
  auto Manager = New<TReportTargetManager>(FServices.RecReportServices);
  FObjectManager = New<TScriptObjectManager>(TaskAllocaters());
  auto Block = New<TProgramBlock>(TComPtr<IScriptObjectManager>(FObjectManager.Get()));
  TProgramLoadTarget Target(*Block, FObjectManager.Get());
  // These pointers are read by library loads during the parse (the shared data classes, the report
  // targets) and are cleared again by CleanUp.
  FProgramBlock = Block.Get();
  FReportTargetRegister = static_cast<IReportTargetRegister*>(Manager.Get());
  FLoaded.clear();
  FUsed.clear();
  FProcessBlockXMLLoader->StartProgram(std::move(Register), &Target,
                                       static_cast<IReportTargetRegister*>(Manager.Get()));
  FProgramXMLLoader->BeginLoad(Manager.Get());
  // Runs on success and on failure: it resets the process-block loader, lets the manager check its
  // default target, and drops every per-load list and pointer.
  struct TCleanUp {
    TProgramLoader& Self;
    TReportTargetManager& Manager;
    ~TCleanUp() {
      Self.FProcessBlockXMLLoader->ResetToInitialState();
      Manager.CheckDefaultTarget();
      Self.FProgramXMLLoader->EndLoad();
      Self.FLoaded.clear();
      Self.FUsed.clear();
      Self.FObjectManager = nullptr;
      Self.FProgramBlock = nullptr;
      Self.FReportTargetRegister = nullptr;
    }
  } CleanUp{*this, *Manager};
  // With a stream the file is not opened; Filename is still passed to the parse.
  if (Stream) {
    Process(Stream, Filename);
  } else {
    try {
      Process(Filename);
    } catch (const EOSError&) {
      // Only opening the file raises it: the parse wraps its errors with their position.
      Exception::ThrowOuter(EXmlFileLoader(SCouldNotOpenProgramFile, {Filename}));
    }
  }
  // Reached only after a parse that did not raise, and before CleanUp clears FLoaded.
  ProgramOutput.RecConfigText = FProgramXMLLoader->ConfigData();
  ProgramOutput.RecReportTargets = TComPtr<IReportTargets>(static_cast<IReportTargets*>(Manager.Get()));
  std::vector<TComPtr<TLibraryBlock>> Libraries;
  // Libraries keep their import order, which Run uses for initialization and reverses for
  // finalization.
  for (auto& L : FLoaded) Libraries.push_back(L.Library);
  ProgramOutput.RecProgram = TComPtr<IProcessItem>(static_cast<IProcessItem*>(
      New<TProgramWithLibraryBlock>(Block, std::move(Libraries), Manager->GetReporter()).Get()));
}

// Variables are only appended; ReplacePathVariables reads them.
void TProgramLoader::RegisterVariable(TAbstractVariable* Variable) { FVariables.push_back(Variable); }

// Empty and false when there is no cache, when its status is not sOk, or when the value cannot be
// converted to text.
bool TResultCacheVariable::GetValue(UnicodeString& Value) {
  Value = UnicodeString();
  if (!FResultCache || FResultCache->RecValueStatus != sOk) return false;
  if (BoxedValueToUnicodeString(FResultCache->RecValue, Value) != sOk) {
    Value = UnicodeString();
    return false;
  }
  return true;
}

namespace {
// Accepts a non-empty code without '/', '\\', ':' or "..": "de-DE" passes, "../x" and "C:" fail.
bool PlainLanguageCode(std::u16string_view Code) {
  return !Code.empty() && Code.find_first_of(u"/\\:") == std::u16string_view::npos &&
         Code.find(u"..") == std::u16string_view::npos;
}
}  // namespace

// "|Name|" becomes the variable's value; the path stays as written when a name is unknown, has no
// value or is not closed.
UnicodeString TProgramLoader::ReplacePathVariables(const UnicodeString& Path) {
  // Example: "lib/|LanguageCode|/a.xml" with LanguageCode "de" gives "lib/de/a.xml"; a path
  // without '|' is returned at once.
  const std::u16string_view P = Path.view();
  if (P.find(u'|') == std::u16string_view::npos) return Path;
  UnicodeString Result;
  size_t I = 0;
  while (I < P.size()) {
    const size_t Open = P.find(u'|', I);
    if (Open == std::u16string_view::npos) {
      Result += P.substr(I);
      break;
    }
    Result += P.substr(I, Open - I);
    const size_t Close = P.find(u'|', Open + 1);
    // An unclosed '|' returns the original path, dropping any replacements already made in Result.
    if (Close == std::u16string_view::npos) return Path;
    const UnicodeString Name(P.substr(Open + 1, Close - Open - 1));
    TAbstractVariable* Found = nullptr;
    for (TAbstractVariable* V : FVariables)
      if (SameText(V->Name(), Name)) Found = V;
    UnicodeString Value;
    if (!Found || !Found->GetValue(Value)) return Path;
    // A language code names one folder: no separators, no climbing out.
    if (SameText(Name, u"LanguageCode"_us) && !PlainLanguageCode(Value.view()))
      throw EXmlLoader(SInvalidLanguageCode, {Value});
    Result += Value.view();
    I = Close + 1;
  }
  return Result;
}

void TProgramLoader::ImportLibrary(const UnicodeString& Identifier, const UnicodeString& RelativeFilename,
                                   bool CheckMultipleFileOccurrences) {
  namespace fs = std::filesystem;
  // Path variables are replaced first; backslashes then become '/', so that paths written with
  // backslashes split into parts under std::filesystem.
  std::string Relative = OSNameFromUnicode(ReplacePathVariables(RelativeFilename).view());
  for (char& C : Relative)
    if (C == '\\') C = '/';
  fs::path File(Relative);
  // A relative path is taken from the BasePath given to Load.
  if (File.is_relative()) File = fs::path(OSNameFromUnicode(FScriptBaseDir.view())) / File;
  // Messages name the file by its full path, also when the program was given by a relative one.
  if (File.is_relative()) {
    std::error_code Failed;
    fs::path Absolute = fs::absolute(File, Failed);
    if (!Failed) File = std::move(Absolute);
  }
  // Removes "." and ".." parts by text alone, without touching the file system.
  File = File.lexically_normal();
  const UnicodeString FullName = OSNameToUnicode(File.string());
  TLoadedLibrary Record;
  Record.Identifier = Identifier;
  try {
    struct stat St {};
    // A failed stat raises an OS error, which the handler below wraps with the full name.
    if (::stat(File.c_str(), &St) != 0) RaiseLastOSError(errno);
    // A device or a pipe would never end (/dev/zero) or wait for a writer.
    if (!S_ISREG(St.st_mode)) throw Exception(SLibraryFileNotRegular);
    // Device and inode identify the file however its path is written, so a second path to the same
    // file is caught; only records that were themselves checked are compared.
    if (CheckMultipleFileOccurrences) {
      Record.Device = uint64_t(St.st_dev);
      Record.Inode = uint64_t(St.st_ino);
      Record.Checked = true;
      for (const auto& L : FLoaded)
        if (L.Checked && L.Device == Record.Device && L.Inode == Record.Inode)
          throw Exception(SLibraryFileAlreadyLoaded);
    }
    // Identifiers must be unique, compared case-insensitively, whether or not the file check ran.
    for (const auto& L : FLoaded)
      if (SameText(L.Identifier, Identifier)) throw Exception(SLibraryIdentifierInUse, {Identifier});
    // The record is added only after the library has loaded; a failed load leaves FLoaded
    // unchanged.
    Record.Library = LibraryLoader().Load(FullName);
  } catch (const Exception&) {
    // Every Exception raised above, from stat, the checks or the library parse, is wrapped with
    // the library's full path.
    Exception::ThrowOuter(EXmlFileLoader(SCouldNotLoadLibraryFile, {FullName}));
  }
  FLoaded.push_back(std::move(Record));
}

// Only libraries imported during the current load are found, matched case-insensitively; any other
// name raises.
TLibraryBlock* TProgramLoader::GetLibrary(const UnicodeString& Identifier) {
  for (auto& L : FLoaded)
    if (SameText(L.Identifier, Identifier)) return L.Library.Get();
  throw EXmlLoader(SLibraryNotImported, {Identifier});
}

void TProgramLoader::UseLibraryIn(TProcessBlockXMLLoader& Loader, std::vector<UnicodeString>& Used,
                                  TScriptObjectManager& ObjectManager, const UnicodeString& Identifier) {
  TLibraryBlock* Library = GetLibrary(Identifier);
  // Used is per loader, so the program and each library track their uses separately; a second use
  // of one identifier raises.
  for (const auto& U : Used)
    if (SameText(U, Identifier)) throw Exception(SLibraryAlreadyUsed, {Identifier});
  Used.push_back(Identifier);
  // The object manager gains the library for task lookups, and its exported identifiers become an
  // external register under Identifier.
  ObjectManager.UseLibrary(TComPtr<ILibrary>(static_cast<ILibrary*>(Library)));
  Loader.GetIdentifierRegister()->AddExternalRegister(Library->GetExportedIdentifiers(), Identifier);
}

void TProgramLoader::UseLibrary(const UnicodeString& Identifier) {
  // Needs FObjectManager, which exists only while Load runs.
  UseLibraryIn(*FProcessBlockXMLLoader, FUsed, *FObjectManager, Identifier);
}

}  // namespace Vesk
