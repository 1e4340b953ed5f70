// What the loader tests share: a block to load into, a root element around the body, and small
// statement loaders that exercise the block control the way statement loaders do.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IdentReg/IdentRegTestSupport.h"
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"
#include "Tarnic/TarnicTestSupport.h"
#include "Tarnic/TaskTestSupport.h"
#include "Xml/XmlTestSupport.h"

namespace Vesk::LoaderTesting {

// The program or library block the loader fills, with its task manager and registers.
class TTestBlock : public IScriptBlockLoadTarget {
 public:
  // Pools supplies the allocator the object manager is built from; it is declared first, so it is
  // constructed before Objects and destroyed after it.
  Tarnic::Testing::TPools Pools;
  TComPtr<TScriptObjectManager> Objects = New<TScriptObjectManager>(Pools.A);
  // Manager, Tasks and Categories stay empty until the loader first asks for them through the
  // getters below.
  std::unique_ptr<TTaskManager> Manager;
  std::unique_ptr<TTaskRegister> Tasks;
  std::unique_ptr<TTaskCategoryRegister> Categories;
  // Owned, Releases and DataClasses keep what the loader hands over for as long as the block
  // lives; only the Releases entries are also told to release their references in the destructor.
  std::vector<std::unique_ptr<TObject>> Owned;
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  TComPtr<TLocalsManager> Locals = New<TLocalsManager>();
  TComPtr<TProgramBlockItemList> Initialization, Finalization;
  // Identifiers of the imported registrations, as UTF-8, in the order Import was called.
  std::vector<std::string> Imported;
  std::vector<TComPtr<IReleaseReferences>> Releases;
  std::vector<std::unique_ptr<TDataClass>> DataClasses;

  // Drops the references of everything the load produced before the members are destroyed. Each
  // item given to AddToRelease goes first, then the task manager, the body, and the initialization
  // and finalization lists. The manager and the two lists are released only if they were made.
  ~TTestBlock() {
    for (auto& R : Releases) R->ReleaseReferences();
    if (Manager) Manager->ReleaseReferences();
    Body->ReleaseReferences();
    if (Initialization) Initialization->ReleaseReferences();
    if (Finalization) Finalization->ReleaseReferences();
  }
  // Executes through the locals manager with empty calling parameters. With no Item the whole
  // loaded body runs; otherwise only the given item runs.
  void Run(IProcessItem* Item = nullptr) {
    TCallingParameters P;
    Locals->Execute(P, Item ? Item : static_cast<IProcessItem*>(Body.Get()));
  }

  IProcessItemList* GetBodyItemList() override { return Body.Get(); }
  TLocalsManager* GetLocalsManager() override { return Locals.Get(); }
  void SetInitializationList(const TComPtr<TProgramBlockItemList>& List) override { Initialization = List; }
  void SetFinalizationList(const TComPtr<TProgramBlockItemList>& List) override { Finalization = List; }
  void Import(PRegistrationBaseRecord Registration) override {
    Imported.push_back(Testing::Utf8(Registration->RecIdentifier));
  }
  void AddToRelease(const TComPtr<IReleaseReferences>& Item) override { Releases.push_back(Item); }
  void AddObjectToRelease(std::unique_ptr<TObject> Item) override { Owned.push_back(std::move(Item)); }
  // Made on the first request from the object manager and then kept, so every later call returns
  // the same manager.
  TTaskManager* GetTaskManager() override {
    if (!Manager) Manager = Objects->CreateTaskManager();
    return Manager.get();
  }
  // Asking for the task register also creates the task manager, because the register is built on
  // it; the second argument is passed as null.
  TTaskRegister* GetTaskRegister() override {
    if (!Tasks) Tasks = Objects->CreateTaskRegister(GetTaskManager(), nullptr);
    return Tasks.get();
  }
  TTaskCategoryRegister* GetTaskCategoryRegister() override {
    if (!Categories) Categories = Objects->CreateTaskCategoryRegister(nullptr);
    return Categories.get();
  }
  IScriptObjectManager* GetScriptObjectManager() override { return Objects.Get(); }
  void AddDataClassTypeToRelease(std::unique_ptr<TDataClass> DataClass) override {
    DataClasses.push_back(std::move(DataClass));
  }
};

// Records the routines it is asked to register.
class TRecordingRoutines : public IRoutineRegistration {
 public:
  std::vector<std::string> Registered;
  // Records the encoded qualified name, then the parameter names each with a trailing comma:
  // parameters A and B give "…(A,B,)", and none give "…()". It returns null instead of a
  // registration record.
  PRegistrationBaseRecord RegisterRoutine(TIdentifierRegister& Register,
                                          TProcedureProcessBlockScope& Scope) override {
    std::string Entry =
        Testing::Utf8(Register.EncodeQualifiedIdentifier(Scope.Qualifier(), Scope.Identifier())) + "(";
    for (auto& P : Scope.ProcessItemList()->GetParameterDefinitions())
      Entry += Testing::Utf8(P.RecName) + ",";
    Registered.push_back(Entry + ")");
    return nullptr;
  }
  // Records the encoded name, then two parameter groups with the getter first and the setter
  // second. A missing accessor leaves its group empty, so a property with only a setter taking
  // Value gives "…()(Value,)".
  PRegistrationBaseRecord RegisterProperty(TIdentifierRegister& Register, TPropertyScope& Scope) override {
    std::string Entry =
        Testing::Utf8(Register.EncodeQualifiedIdentifier(Scope.Qualifier(), Scope.Identifier()));
    for (TProcedureBlockItemList* Accessor : {Scope.GetterProcessItemList(), Scope.SetterProcessItemList()}) {
      Entry += "(";
      if (Accessor)
        for (auto& P : Accessor->GetParameterDefinitions()) Entry += Testing::Utf8(P.RecName) + ",";
      Entry += ")";
    }
    Registered.push_back(Entry);
    return nullptr;
  }
};

// Nest: a body of statements in a private scope with a temporary named by Var (default "It"); the
// loader keeps the element's number in a field saved by a backup scope, as nesting loaders do.
class TTestNestLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TTestNestLoader, TAbstractProcessItemXMLLoader)

 public:
  // One slot per Nest element, in the order their start events ran, for the temp variable named by
  // Var.
  std::vector<PPResultCache> Slots;
  std::vector<bool> SeesResult;   // GetResultRC answered a slot inside the element
  std::vector<std::string> Ends;  // "number of the ending element -> number restored"
  // The number of the Nest element being loaded, 0 outside any; the backup scope around each
  // element saves and restores it.
  int32_t Current = 0;

  // Declares the optional attribute Var and registers Nest with start and end events. The
  // statement sub-states sit between its inner states E and X as optional and repeating, so the
  // body may hold any number of statements.
  void InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) override {
    TXmlAttributeList L;
    H.InitAttributeList(L);
    FVar = H.AddAttribute(L, u"Var"_us, {});
    H.FinalizeAttributeList(L);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    H.ElementTransition(u"urn:morvane:script"_us, u"Nest"_us, L, Sub.RecEntry, To, E, X,
                        TElementEvent::Of<&TTestNestLoader::Start>(this),
                        TElementEvent::Of<&TTestNestLoader::End>(this), {}, nullptr);
    H.SubStateTransition(E, X, Sub, {sopOptional, sopRepeating});
  }

 private:
  void Start(TElementContext& C) {
    IProcessBlockControl* B = ProcessBlockControl();
    // Saves Current before it is overwritten. With a Nest inside a Nest, the outer gets 1 and the
    // inner 2. The inner end restores 1, recorded as "2->1", and the outer end then records
    // "1->0".
    B->EnterBackupScope(&Current, sizeof(Current), {}, false);
    Current = ++FCounter;
    // A private identifier and temp-variable register, so the temp declared next is known only
    // inside this element.
    B->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
    Slots.push_back(GetTempVariableFromAttributeDefault(C, FVar, nullptr, u"It"_us));
    // The list takes the block's flow control, so flow commands inside the Nest are judged as in
    // the surrounding body. The list is first added as an item of the current target, then made
    // the target for the statements that follow.
    auto List = New<TOwnedProcessItemList>(B->GetProcessFlowControl());
    AddProcessItem(C, nullptr, TComPtr<IProcessItem>(static_cast<IProcessItem*>(List.Get())));
    B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(static_cast<IProcessItemList*>(List.Get())));
    PRegistrationBaseRecord VT = nullptr;
    // Records whether a result slot is answered from inside the element.
    SeesResult.push_back(B->GetResultRC(VT) != nullptr);
  }
  // Leaves the three scopes that Start entered, in reverse order.
  void End(TElementContext&) {
    IProcessBlockControl* B = ProcessBlockControl();
    B->LeaveProcessItemTargetScope();
    B->LeavePrivateItemsScope(false);
    // Ending keeps this element's number before the backup scope restores Current, so both numbers
    // appear in the record.
    const int32_t Ending = Current;
    B->LeaveBackupScope(&Current, sizeof(Current));
    Ends.push_back(std::to_string(Ending) + "->" + std::to_string(Current));
  }
  PXmlAttribute FVar = nullptr;
  int32_t FCounter = 0;
};

// NoExit: a body of statements at a place that allows no flow command at all.
class TNoExitLoader : public TAbstractProcessItemXMLLoader, public IProcessFlowControl {
  VESK_CLASS(TNoExitLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) override {
    TXmlAttributeList L;
    H.InitAttributeList(L);
    H.FinalizeAttributeList(L);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    H.ElementTransition(u"urn:morvane:script"_us, u"NoExit"_us, L, Sub.RecEntry, To, E, X,
                        TElementEvent::Of<&TNoExitLoader::Start>(this),
                        TElementEvent::Of<&TNoExitLoader::End>(this), {opSingleIntermediate}, nullptr);
    H.SubStateTransition(E, E, Sub, {sopOptional});
  }
  void ExecuteFlowControl(TFlowControl) override {}
  // This loader serves as the flow control of its own list, and Allowed is always set false, so
  // every flow command checked against it is refused.
  void CheckFlowControl(TFlowControl, bool& Allowed) override { Allowed = false; }
  // The interface is not reference counted: QueryInterface offers nothing, and both count calls
  // return -1 without changing anything.
  HRESULT QueryInterface(const TGUID&, void**) noexcept override { return E_NOINTERFACE; }
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

 private:
  void Start(TElementContext& C) {
    // Works like Nest without the scopes, but the list gets this loader as its flow control
    // instead of the block's.
    auto List = New<TOwnedProcessItemList>(this);
    AddProcessItem(C, nullptr, TComPtr<IProcessItem>(static_cast<IProcessItem*>(List.Get())));
    ProcessBlockControl()->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(List.Get()));
  }
  void End(TElementContext&) { ProcessBlockControl()->LeaveProcessItemTargetScope(); }
};

// Probe: an element whose start event runs a function of the test with the loader's readers.
class TTestProbeLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TTestProbeLoader, TAbstractProcessItemXMLLoader)

 public:
  using TAbstractProcessItemXMLLoader::AddProcessItem;
  using TAbstractProcessItemXMLLoader::GetConstExpressionValueFromAttribute;
  using TAbstractProcessItemXMLLoader::GetReportTargetFromAttribute;
  using TAbstractProcessItemXMLLoader::GetTempVariableFromAttribute;
  using TAbstractProcessItemXMLLoader::GetUnitFromAttribute;
  // Called from the start event when set; a test assigns it before Load to inspect or act on the
  // element context.
  std::function<void(TElementContext&)> OnStart;
  // Handles of the two optional attributes, which the test function reads through the reader
  // methods exposed above.
  PXmlAttribute Value = nullptr, Condition = nullptr;

  // Only a start event is registered, and no sub-state transition follows, unlike Nest.
  void InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) override {
    TXmlAttributeList L;
    H.InitAttributeList(L);
    Value = H.AddAttribute(L, u"Value"_us, {});
    Condition = H.AddAttribute(L, u"Condition"_us, {});
    H.FinalizeAttributeList(L);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    H.ElementTransition(u"urn:morvane:script"_us, u"Probe"_us, L, Sub.RecEntry, To, E, X,
                        TElementEvent::Of<&TTestProbeLoader::Start>(this), {}, {opSingleIntermediate},
                        nullptr);
  }

 private:
  void Start(TElementContext& C) {
    if (OnStart) OnStart(C);
  }
};

// The root element around the body: P:Program or P:Library.
class TTestRootHandler : public TXMLStateHandler {
  VESK_CLASS(TTestRootHandler, TXMLStateHandler)

 public:
  TTestRootHandler(TProcessBlockXMLLoader& Loader, TIdentifierRegister& Global, bool Library)
      : FLoader(Loader), FGlobal(Global), FLibrary(Library) {}
  // Set by the fixture before each Process call, and passed to the loader when the root element
  // starts.
  TTestBlock* Block = nullptr;
  // Report targets passed to the loader; null unless a test sets it.
  IReportTargetRegister* Targets = nullptr;

 protected:
  // The root element is in the packages namespace and is named Library or Program according to
  // FLibrary. The loader's own library or program states fill the space between its inner states E
  // and X.
  void InitializeStates(PXMLState StartState, PXMLState EndState) override {
    TXmlAttributeList None;
    InitAttributeList(None);
    PXMLState To = EndState, E = nullptr, X = nullptr;
    ElementTransition(u"urn:morvane:packages"_us, FLibrary ? u"Library"_us : u"Program"_us, None, StartState,
                      To, E, X, TElementEvent::Of<&TTestRootHandler::StartRoot>(this),
                      TElementEvent::Of<&TTestRootHandler::EndRoot>(this), {}, nullptr);
    if (FLibrary) FLoader.InitializeLibraryStates(*this, E, X);
    else FLoader.InitializeProgramStates(*this, E, X);
  }

 private:
  // Makes a fresh identifier register for each load, which reads the global register through an
  // external register added with an empty name. The loader receives it together with the block and
  // the targets.
  void StartRoot(TElementContext&) {
    auto R = New<TIdentifierRegister>(&FGlobal, TCodeParsingOptions{});
    R->AddExternalRegister(&FGlobal, UnicodeString());
    if (FLibrary) FLoader.StartLibrary(std::move(R), Block, Targets);
    else FLoader.StartProgram(std::move(R), Block, Targets);
  }
  // Ends the library or program that the start event began, making the same choice.
  void EndRoot(TElementContext&) {
    if (FLibrary) FLoader.EndLibrary();
    else FLoader.EndProgram();
  }
  TProcessBlockXMLLoader& FLoader;
  TIdentifierRegister& FGlobal;
  bool FLibrary;
};

// A loader with the two test statements, its root handler and an output variable "Out" (Integer) in
// the global register.
class LoaderFixture : public ::testing::Test {
 protected:
  // Library chooses the root element; RegisterRoutines chooses the real routine registration over
  // the recording one.
  explicit LoaderFixture(bool Library = false, bool RegisterRoutines = false)
      : FLibrary(Library), FRegisterRoutines(RegisterRoutines) {}
  void SetUp() override {
    // Declares Out as an Integer in the root register; every test body writes its result there.
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    IRoutineRegistration* Registration = &Routines;
    // Chosen before the loader is built, because the registration is passed to its constructor.
    if (FRegisterRoutines) Registration = &RealRoutines;
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), Registration);
    Configure(*Loader);
    MakeInterfaced<TBasicProcessBlockInitializer, IProcessBlockInitializer>()->InitProcessBlockXMLLoader(
        *Loader);
    // The raw pointers are taken before ownership moves into the loader, so tests can reach both
    // test loaders afterwards.
    auto NestLoader = New<TTestNestLoader>();
    Nest = NestLoader.get();
    auto ProbeLoader = New<TTestProbeLoader>();
    Probe = ProbeLoader.get();
    Loader->AddProcessItemXMLLoader(std::move(NestLoader));
    Loader->AddProcessItemXMLLoader(std::move(ProbeLoader));
    Handler = New<TTestRootHandler>(*Loader, Root.R, FLibrary);
    // Comes last, once every statement loader has been added.
    Handler->Init();
  }
  // Frees the block first, so its destructor releases the loaded references while the loader,
  // handler and registers still exist.
  void TearDown() override { Block.reset(); }
  // Before the core loaders are made: what they are given of the host.
  virtual void Configure(TProcessBlockXMLLoader&) {}

  // "" when the body loads, else the messages of the raised exception chain. A failed load is reset
  // the way the program loader does it.
  std::string Load(const std::string& Body) {
    // A new block for each call, so nothing of an earlier load remains; assigning it destroys the
    // previous block.
    Block = std::make_unique<TTestBlock>();
    Handler->Block = Block.get();
    // The body is wrapped in the root element, with P as the packages prefix and the script
    // namespace as default, so statement elements need no prefix.
    const std::string Root = FLibrary ? "Library" : "Program";
    auto Stream = MakeInterfaced<Testing::TMemoryStream, ISequentialStream>(
        "<P:" + Root + " xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>" + Body + "</P:" + Root +
        ">");
    try {
      Handler->Process(Stream.Get(), u"test.xml"_us);
      return "";
    } catch (const Exception& E) {
      // Puts the loader back in its starting state after it stopped partway through the document,
      // so the next Load can begin from the root again.
      Loader->ResetToInitialState();
      return Testing::ChainText(E);
    }
  }
  // Runs the loaded body and reads Out. -999999 stands for any status other than sOk, such as Out
  // holding no value.
  int32_t Run() {
    Block->Run();
    return Out.Slot->RecValueStatus == sOk ? Out.Slot->RecValue.VInt32 : -999999;
  }

  IdentRegTest::TRootRegister Root;
  Tarnic::Testing::TVariable Out;
  TRecordingRoutines Routines;
  TRoutineRegistration RealRoutines;
  std::unique_ptr<TProcessBlockXMLLoader> Loader;
  std::unique_ptr<TTestRootHandler> Handler;
  std::unique_ptr<TTestBlock> Block;
  // Owned by Loader; null before SetUp.
  TTestNestLoader* Nest = nullptr;
  TTestProbeLoader* Probe = nullptr;
  bool FLibrary;
  bool FRegisterRoutines;
};

}  // namespace Vesk::LoaderTesting
