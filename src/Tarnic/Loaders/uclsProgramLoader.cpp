#include "Tarnic/Loaders/uclsProgramLoader.h"

#include "IdentReg/uclsDataClass.h"
#include "Tarnic/Loaders/uclsReportProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsShowStatusProcessItemXMLLoader.h"
#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {

using namespace LoaderMessages;

namespace {
const UnicodeString NsPackages = u"urn:morvane:packages"_us;
}  // namespace

// ---- the statement loaders -------------------------------------------------------------------------

TDefaultProcessBlockInitializer::TDefaultProcessBlockInitializer(
    TComPtr<IProcessingStateControl> ProcessingStateControl, TComPtr<IShowStatus> ShowStatus)
    : FProcessingStateControl(std::move(ProcessingStateControl)), FShowStatus(std::move(ShowStatus)) {}

void TDefaultProcessBlockInitializer::InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) {
  TBasicProcessBlockInitializer::InitProcessBlockXMLLoader(Loader);
  // Suspend needs the host's state control, which the core list does not hold yet.
  Loader.AddProcessItemXMLLoader(New<TSuspendXMLLoader>(FProcessingStateControl));
  Loader.AddProcessItemXMLLoader(New<TReportProcessItemXMLLoader>());
  if (FShowStatus) Loader.AddProcessItemXMLLoader(New<TShowStatusProcessItemXMLLoader>(FShowStatus));
}

// ---- the root elements of a program file ------------------------------------------------------------

class TProgramXMLLoader : public TObject {
  VESK_CLASS(TProgramXMLLoader, TObject)
  explicit TProgramXMLLoader(TProcessBlockXMLLoader& Loader) : FLoader(Loader) {}

  void InitializeStates(TXMLStateHandler& H, PXMLState StartState, PXMLState EndState) {
    TXmlAttributeList None;
    H.InitAttributeList(None);
    PXMLState To = EndState, P1 = nullptr, P2 = nullptr;
    H.ElementTransition(NsPackages, u"Program"_us, None, StartState, To, P1, P2, {}, {}, {}, nullptr);

    TXmlAttributeList L;
    H.InitAttributeList(L);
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
    H.AddCharacterEvent(E, TCharacterEvent::Of<&TProgramXMLLoader::ConfigText>(this), false);

    FLoader.InitializeProgramStates(H, C, P2);
  }

  void BeginLoad(IReportTargetManager* Manager) {
    FManager = Manager;
    FConfigData = UnicodeString();
    FConfigBuffer = UnicodeString();
  }
  void EndLoad() noexcept { FManager = nullptr; }
  const UnicodeString& ConfigData() const noexcept { return FConfigData; }

 private:
  void StartReportTargets(TElementContext& C) {
    FCachedValue = false;
    C.AttributeValue(FCached, FCachedValue, OptionalAttribute);
  }
  void EndReportTargets(TElementContext&) { FManager->CreateReporter(FCachedValue); }
  void StartTarget(TElementContext& C) {
    UnicodeString Identifier, Description;
    C.AttributeValue(FIdentifier, Identifier, RequiredAttribute);
    if (C.AttributeValue(FDescription, Description, OptionalAttribute) != arOk) Description = Identifier;
    FManager->RegisterTarget(Identifier, Description);
  }
  void StartTargetAlias(TElementContext& C) {
    UnicodeString Alias, Target;
    C.AttributeValue(FAlias, Alias, RequiredAttribute);
    C.AttributeValue(FTargetIdentifier, Target, RequiredAttribute);
    FManager->RegisterAlias(Alias, Target);
  }
  void StartConfig(TElementContext&) { FConfigBuffer = UnicodeString(); }
  void ConfigText(const char16_t* Chars, int32_t Count) {
    FConfigBuffer += UnicodeString::view_type(Chars, size_t(Count));
  }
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

class TProgramLoadTarget final : public IScriptBlockLoadTarget {
 public:
  explicit TProgramLoadTarget(TProgramBlock& Block) : FBlock(Block) {}
  IProcessItemList* GetBodyItemList() override { return FBlock.ProgramBlockItemList(); }
  TLocalsManager* GetLocalsManager() override { return FBlock.LocalsManager(); }
  // A program has no initialization or finalization part and exports nothing.
  void SetInitializationList(const TComPtr<TProgramBlockItemList>&) override {
    throw ETarnic(SInvalidOperation);
  }
  void SetFinalizationList(const TComPtr<TProgramBlockItemList>&) override { throw ETarnic(SInvalidOperation); }
  void Import(PRegistrationBaseRecord) override { throw ETarnic(SInvalidOperation); }
  void AddToRelease(const TComPtr<IReleaseReferences>& Item) override { FBlock.AddToRelease(Item); }
  void AddDataClassTypeToRelease(std::unique_ptr<TDataClass> DataClass) override {
    FBlock.AddDataClassTypeToRelease(DataClass.release());
  }

 private:
  TProgramBlock& FBlock;
};

}  // namespace

// ---- the runnable program -----------------------------------------------------------------------------

TProgramWithLibraryBlock::TProgramWithLibraryBlock(TComPtr<TProgramBlock> Program,
                                                   TComPtr<IMultiTargetReporter> Reporter)
    : FProgram(std::move(Program)), FReporter(std::move(Reporter)) {}

TProgramWithLibraryBlock::~TProgramWithLibraryBlock() = default;

void TProgramWithLibraryBlock::Execute() {
  if (FReporter) FReporter->BeginReport();
  struct TAfterRun {
    TProgramWithLibraryBlock& Self;
    ~TAfterRun() {
      if (TObjectList* L = Self.FProgram->DataClasses())
        for (int32_t I = 0; I < L->Count(); ++I) static_cast<TDataClass*>(L->Items(I))->ReleaseObjects();
      if (Self.FReporter) Self.FReporter->EndReport();
    }
  } After{*this};
  FProgram->Execute();
}

// ---- the program loader -------------------------------------------------------------------------------

TProgramLoader::TProgramLoader(const TScriptLoaderServices& LoaderServices) : FServices(LoaderServices) {
  FProcessBlockXMLLoader =
      New<TProcessBlockXMLLoader>(static_cast<ILibraryServices*>(this), FServices.RecSTR, &FRoutineRegistration);
  FProcessBlockXMLLoader->SetOptimizeExpressions(FOptimizeExpressions);
  FServices.RecProcessBlockInitializer->InitProcessBlockXMLLoader(*FProcessBlockXMLLoader);
  FProgramXMLLoader = New<TProgramXMLLoader>(*FProcessBlockXMLLoader);
}

TProgramLoader::~TProgramLoader() = default;

void TProgramLoader::SetOptimizeExpressions(bool Value) {
  if (Value == FOptimizeExpressions) return;
  FOptimizeExpressions = Value;
  FProcessBlockXMLLoader->SetOptimizeExpressions(Value);
}

void TProgramLoader::InitializeStates(PXMLState StartState, PXMLState EndState) {
  FProgramXMLLoader->InitializeStates(*this, StartState, EndState);
}

void TProgramLoader::Load(const UnicodeString& Filename, const UnicodeString& BasePath,
                          TProgramOutput& ProgramOutput) {
  Load(nullptr, Filename, BasePath, ProgramOutput);
}

void TProgramLoader::Load(ISequentialStream* Stream, const UnicodeString& Filename, const UnicodeString&,
                          TProgramOutput& ProgramOutput) {
  auto Register = New<TIdentifierRegister>(FServices.RecGlobalIdentifierRegister, TCodeParsingOptions{});
  Register->AddExternalRegister(FServices.RecGlobalIdentifierRegister, u"System"_us);
  auto Manager = New<TReportTargetManager>(FServices.RecReportServices);
  auto Block = New<TProgramBlock>(TComPtr<IScriptObjectManager>());
  TProgramLoadTarget Target(*Block);
  FProcessBlockXMLLoader->StartProgram(std::move(Register), &Target,
                                       static_cast<IReportTargetRegister*>(Manager.Get()));
  FProgramXMLLoader->BeginLoad(Manager.Get());
  struct TCleanUp {
    TProgramLoader& Self;
    TReportTargetManager& Manager;
    ~TCleanUp() {
      Self.FProcessBlockXMLLoader->ResetToInitialState();
      Manager.CheckDefaultTarget();
      Self.FProgramXMLLoader->EndLoad();
    }
  } CleanUp{*this, *Manager};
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
  ProgramOutput.RecConfigText = FProgramXMLLoader->ConfigData();
  ProgramOutput.RecReportTargets = TComPtr<IReportTargets>(static_cast<IReportTargets*>(Manager.Get()));
  ProgramOutput.RecProgram = TComPtr<IProcessItem>(
      static_cast<IProcessItem*>(New<TProgramWithLibraryBlock>(Block, Manager->GetReporter()).Get()));
}

void TProgramLoader::ImportLibrary(const UnicodeString&, const UnicodeString&, bool) {
  throw EXmlLoader(SLibrariesNotAvailable);
}

void TProgramLoader::UseLibrary(const UnicodeString& Identifier) {
  throw EXmlLoader(SLibraryNotImported, {Identifier});
}

}  // namespace Vesk
