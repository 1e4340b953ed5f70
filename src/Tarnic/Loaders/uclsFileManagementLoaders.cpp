/*
 * Loads three file-management statements from XML and registers their loaders:
 * FileSelection.Create, which builds a tree of directory and file match nodes under a template
 * root and may collect statement lists for its progress bodies; FileSelection.Iterate, which walks
 * one selection through enter, file, after-files and leave bodies; and
 * MergedFileSelections.Iterate, which walks two selections through ten bodies. Each loader's
 * InitializeStates wires element transitions whose start and end events run while the document is
 * read, and every scope a start event enters is left by its end event in reverse order. Building
 * state sits in fields saved by backup scopes, so a statement of the same kind nested in one of
 * its bodies builds its own state and the outer one resumes when it closes. Tag names in a Tags
 * attribute become sorted, distinct index arrays through a record pool.
 */
#include "Tarnic/Loaders/uclsFileManagementLoaders.h"

#include <cstddef>

#include "CodeEval/uclsCodeParser.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Utils/uclsRecordUtils.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

// ---- tag lists ----------------------------------------------------------------------------------------

struct TTagListRecord {
  // Link used by the pool's merge sorter; its offset is handed to the sorter in the constructor.
  TTagListRecord* RecNext;
  // Tag index from the root template, and the sort key compared by CompareIndex.
  int32_t RecIndex;
};
using TTagListQueueRecord = TRecordQueue<TTagListRecord>;

// The indexes of one "Tags" value, collected as records, then sorted, cleared of duplicates and copied
// into a tag index array; every record goes back to the pool.
class TTagListRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TTagListRecordAllocater, TRecordAllocater)
  TTagListRecordAllocater()
      : TRecordAllocater(sizeof(TTagListRecord), 0x4000, alNativeSize, plGlobal),
        FSortByIndexMergeSorter(offsetof(TTagListRecord, RecNext), &CompareIndex) {}
  // Takes one record from the pool and appends it to the queue's tail, so the queue keeps the
  // written order of the tags until ReleaseAndConvert sorts it.
  void New(int32_t Index, TTagListQueueRecord& Queue) {
    auto* R = ::new (TRecordAllocater::New()) TTagListRecord{nullptr, Index};
    Queue.Append(R);
  }
  // Returns the distinct indexes in ascending order and hands every record, kept or duplicate,
  // back to the pool; Head must not be used afterwards.
  TTagIndexes ReleaseAndConvert(TTagListRecord* Head) {
    void* Duplicates = nullptr;
    // An empty or one-record list is already sorted and unique, so sorting is skipped. Example:
    // indexes 5, 2, 5 sort to 2, 5, 5; the second 5 moves to Duplicates and the result is {2, 5}.
    if (Head && Head->RecNext) {
      Head = static_cast<TTagListRecord*>(FSortByIndexMergeSorter.SortedOptimizedSort(Head));
      FSortByIndexMergeSorter.DeduplicateSorted(Head, Duplicates);
    }
    TTagIndexes Result;
    for (TTagListRecord* R = Head; R; R = R->RecNext) Result.push_back(R->RecIndex);
    // Both lists go back to the pool: the kept records once copied, and the ones DeduplicateSorted
    // moved out.
    Release(Head);
    Release(static_cast<TTagListRecord*>(Duplicates));
    return Result;
  }
  // std::exchange reads RecNext before the record is released, so no freed record is read; a null
  // head releases nothing.
  void Release(TTagListRecord* Head) noexcept {
    while (Head) TRecordAllocater::Release(std::exchange(Head, Head->RecNext));
  }

 private:
  // Three-way comparison by index; comparing instead of subtracting cannot overflow for far-apart
  // int32 values.
  static int32_t CompareIndex(const void* A, const void* B) {
    const int32_t X = static_cast<const TTagListRecord*>(A)->RecIndex,
                  Y = static_cast<const TTagListRecord*>(B)->RecIndex;
    return X < Y ? -1 : X > Y ? 1 : 0;
  }
  TSingleLinkedListMergeSorter FSortByIndexMergeSorter;
};

namespace {

// Maps the entry classes to their structured type registration; any class other than TFile,
// TDirectory and TFileSelectionFile gets the file selection directory type.
PRegistrationBaseRecord TypeOf(IProcessBlockControl* B, TClass Cls) {
  auto* STR = B->GetStructuredTypeIdentifierRegistration();
  if (Cls == TFile::StaticClass()) return STR->GetTFile(Cls);
  if (Cls == TDirectory::StaticClass()) return STR->GetTDirectory(Cls);
  if (Cls == TFileSelectionFile::StaticClass()) return STR->GetTFileSelectionFile(Cls);
  return STR->GetTFileSelectionDirectory(Cls);
}

// Declares Identifier (when given) as a read-only local bound to Slot, readable while it holds a value.
void DeclareInfo(IProcessBlockControl* B, const UnicodeString& Identifier, PPResultCache Slot, TClass Cls) {
  if (Identifier.IsEmpty()) return;
  B->GetIdentifierRegister()->AddReadOnlyLocal(Identifier, Slot, TypeOf(B, Cls), nullptr, {sOk});
}

// Kinds 0, 1 and 2 follow the element order of InitializeStates (by name, mask, expression); they
// are cast to TMatchKind and also index the attribute arrays, so the enumerators must keep that
// order.
constexpr uint8_t cMatchKinds[3] = {0, 1, 2};
// Element data is an untyped pointer kept by the state handler, so it points into this static
// array, which lives for the whole program.
void* KindData(int Kind) { return const_cast<uint8_t*>(&cMatchKinds[Kind]); }

}  // namespace

// ---- the module ---------------------------------------------------------------------------------------

void TFileManagementXMLLoaders::Init() {
  AddProcessItemXMLLoader(New<TFileSelectionCreateXMLLoader>());
  AddProcessItemXMLLoader(New<TFileSelectionIterateXMLLoader>());
  AddProcessItemXMLLoader(New<TMergedFileSelectionsIterateXMLLoader>());
}

// ---- FileSelection.Create -----------------------------------------------------------------------------

TFileSelectionCreateXMLLoader::TFileSelectionCreateXMLLoader()
    : FTagListRecordAllocater(New<TTagListRecordAllocater>()) {}
TFileSelectionCreateXMLLoader::~TFileSelectionCreateXMLLoader() = default;

// Wires FileSelection.Create: the element, then up to three progress bodies in fixed order, then
// an optional match tree, after which the element must close.
void TFileSelectionCreateXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TFileSelectionCreateXMLLoader;
  using std::pair;
  const char16_t* Ns = NsFileManagement;
  auto& A = FFileSelectionCreateAttributes;
  // To is where the element leads after closing; Entry and Exit come back as the states inside it.
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  TXmlAttributeList List =
      Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Path", &A.Path}, pair{u"FileInfo", &A.FileInfo},
                 pair{u"DirectoryInfo", &A.DirectoryInfo}, pair{u"ExtendedFileData", &A.ExtendedFileData},
                 pair{u"FileSelection", &A.FileSelection});
  H.ElementTransition(Ns, u"FileSelection.Create"_us, List, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&L::StartFileSelectionCreate>(this),
                      TElementEvent::Of<&L::EndFileSelectionCreate>(this), {}, nullptr);
  const TElementEvent EndProgress = TElementEvent::Of<&L::EndProgress>(this);
  // Each BodyPart starts where the previous one ended, so the progress bodies may be left out but
  // never reordered: Progress.Directory, then Progress.Directory.NoBrowse, then Progress.File.
  PXMLState State =
      BodyPart(H, u"Progress.Directory", NoAttributes(H), Entry, nullptr, Sub,
               TElementEvent::Of<&L::StartProgressDirectory>(this), EndProgress, {opOptional}, Ns);
  State =
      BodyPart(H, u"Progress.Directory.NoBrowse", NoAttributes(H), State, nullptr, Sub,
               TElementEvent::Of<&L::StartProgressDirectoryNoBrowse>(this), EndProgress, {opOptional}, Ns);
  State = BodyPart(H, u"Progress.File", NoAttributes(H), State, nullptr, Sub,
                   TElementEvent::Of<&L::StartProgressFile>(this), EndProgress, {opOptional}, Ns);

  // The match tree: directory match elements, each holding a tree of its own, then file match elements.
  H.CreateSubStates(FMatchTree);
  // The match tree is optional and leads straight to the element's exit.
  H.SubStateTransition(State, Exit, FMatchTree, {sopOptional});
  PXMLState Directories = FMatchTree.RecEntry, Files = H.CreateState();
  // Directory elements loop on Directories and file elements loop on Files, joined by free moves,
  // so within one level every directory match element must come before the first file match
  // element.
  H.FreeMove(Directories, Files);
  H.FreeMove(Files, FMatchTree.RecExit);
  const char16_t* const Own[3] = {u"Name", u"Mask", u"Expression"};
  const char16_t* const DirectoryElements[3] = {u"Directory", u"Directory.MaskMatch",
                                                u"Directory.ExpressionMatch"};
  const char16_t* const FileElements[3] = {u"File", u"File.MaskMatch", u"File.ExpressionMatch"};
  // K picks the kind: the name, mask or expression attribute and the element names at index K
  // belong together.
  for (int K = 0; K < 3; ++K) {
    auto& D = FDirectoryAttributes[K];
    TXmlAttributeList DirectoryList = Attributes(
        H, pair{Own[K], &D.Own}, pair{u"Enabled", &D.Enabled}, pair{u"EnabledChilds", &D.EnabledChilds},
        pair{u"AlwaysIncludeDirectoryOnMatch", &D.AlwaysIncludeDirectoryOnMatch},
        pair{u"ContinueOnMatch", &D.ContinueOnMatch}, pair{u"TaggingEnabled", &D.TaggingEnabled},
        pair{u"Tags", &D.Tags});
    // Back is Directories, so after a directory element closes the reader can take another
    // directory element of the same level.
    PXMLState Back = Directories, Inside = nullptr, InsideExit = nullptr;
    H.ElementTransition(Ns, UnicodeString(DirectoryElements[K]), DirectoryList, Directories, Back, Inside,
                        InsideExit, TElementEvent::Of<&L::StartDirectoryMatch>(this),
                        TElementEvent::Of<&L::EndDirectoryMatch>(this), {opSingleIntermediate}, KindData(K));
    // Inside a directory element the match tree starts again, so directory matches nest to any
    // depth under the same rules.
    H.SubStateTransition(Inside, Inside, FMatchTree, {sopOptional});

    auto& F = FFileAttributes[K];
    TXmlAttributeList FileList =
        Attributes(H, pair{Own[K], &F.Own}, pair{u"Enabled", &F.Enabled}, pair{u"Include", &F.Include},
                   pair{u"ContinueOnMatch", &F.ContinueOnMatch}, pair{u"TaggingEnabled", &F.TaggingEnabled},
                   pair{u"Tags", &F.Tags});
    // File elements return to Files and open no tree of their own; only a start event is given.
    PXMLState FileBack = Files;
    H.ElementTransition(Ns, UnicodeString(FileElements[K]), FileList, Files, FileBack, Inside, InsideExit,
                        TElementEvent::Of<&L::StartFileMatch>(this), {}, {opSingleIntermediate}, KindData(K));
  }
}

// The statement being built at the current nesting; valid only between the start and end events of
// FileSelection.Create.
TFileSelectionCreateProcessItem& TFileSelectionCreateXMLLoader::Item() const {
  return *FBuild.RecStack.RecProcessItem;
}

void TFileSelectionCreateXMLLoader::StartFileSelectionCreate(TElementContext& C) {
  auto& A = FFileSelectionCreateAttributes;
  IProcessBlockControl* B = FProcessBlockControl;
  // Temporary variables taken below are freed when the end event leaves this scope.
  B->EnterTempVariablesScope();
  // All of the outer element's building state, when this one is nested in its progress body.
  B->EnterBackupScope(&FBuild, sizeof(FBuild), {}, false);
  // A null statement means no enclosing FileSelection.Create is open, so names left from an
  // earlier, finished statement are dropped; a nested statement appends after the outer one's
  // names.
  if (!FBuild.RecStack.RecProcessItem) FNames.clear();
  auto Path = GetValueProviderFromAttribute(C, A.Path, bxUnicodeString, RequiredAttribute);
  TInfoNames& Names = FNames.emplace_back();
  C.AttributeValue(A.FileInfo, Names.RecFileInfoIdentifier, OptionalAttribute);
  C.AttributeValue(A.DirectoryInfo, Names.RecDirectoryInfoIdentifier, OptionalAttribute);
  auto Extended = GetValueProviderFromAttribute(C, A.ExtendedFileData, bxBoolean, OptionalAttribute);
  PRegistrationBaseRecord SelectionType = nullptr;
  // Also reports the variable's declared type, which the object check below needs.
  PPResultCache Selection = GetLocalFromAttribute(C, A.FileSelection, SelectionType, RequiredAttribute);
  // The statement stores an object there: a variable of another kind would hold a value of a type it
  // was never declared with.
  PUnitString Unit = nullptr;
  if (B->GetVType(SelectionType, Unit) != bxObject) {
    UnicodeString Name;
    C.AttributeValue(A.FileSelection, Name, RequiredAttribute);
    throw EXmlLoader(SFileSelectionVariableNotObject, {Name});
  }
  // One slot per entry kind: the match expressions and the progress bodies read the current file
  // or directory through these.
  PPResultCache FileSlot = B->GetTemporaryVariable();
  PPResultCache DirectorySlot = B->GetTemporaryVariable();
  TFileSelectionManager* Manager = B->GetFileSelectionManager();
  TFileSelectionTemplate* Root = Manager->AddRoot();
  auto Item = New<TFileSelectionCreateProcessItem>(B->GetProcessFlowControl(), Manager, Root, Path, Extended,
                                                   Selection, FileSlot, DirectorySlot);
  // The new statement becomes the top of the stack, and building starts at the root level with no
  // open list node and no open file list.
  FBuild = {{Item.Get(), &Names, FileSlot, DirectorySlot, Root}, {Root, nullptr}, nullptr};
  AddProcessItem(C, A.Condition, Item.Get());
}

// Reverse order of StartFileSelectionCreate: restoring FBuild first gives an outer statement back
// its building state, then the temporaries are freed.
void TFileSelectionCreateXMLLoader::EndFileSelectionCreate(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FBuild, sizeof(FBuild));
  FProcessBlockControl->LeaveTempVariablesScope();
}

// Shared by the three progress bodies: the info name lives in a private identifier scope, visible
// only inside the body, and the body's statements go into List. EndProgress leaves both scopes in
// reverse order.
void TFileSelectionCreateXMLLoader::StartProgress(IProcessItemList* List, const UnicodeString& Identifier,
                                                  PPResultCache Slot, PRegistrationBaseRecord Type) {
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister});
  // An empty name declares nothing, but the body's statements are still collected into List.
  if (!Identifier.IsEmpty())
    FProcessBlockControl->GetIdentifierRegister()->AddReadOnlyLocal(Identifier, Slot, Type, nullptr, {sOk});
  FProcessBlockControl->EnterProcessItemTargetScope(Target(List));
}

void TFileSelectionCreateXMLLoader::StartProgressDirectory(TElementContext&) {
  const auto& S = FBuild.RecStack;
  // Both directory bodies see the entry through the DirectoryInfo name and the directory slot; the
  // file body uses FileInfo and the file slot.
  StartProgress(Item().ProcessDirectoryItems(), S.RecNames->RecDirectoryInfoIdentifier, S.RecDirectorySlot,
                TypeOf(FProcessBlockControl, TDirectory::StaticClass()));
}

void TFileSelectionCreateXMLLoader::StartProgressDirectoryNoBrowse(TElementContext&) {
  const auto& S = FBuild.RecStack;
  StartProgress(Item().ProcessDirectoryNoBrowseItems(), S.RecNames->RecDirectoryInfoIdentifier,
                S.RecDirectorySlot, TypeOf(FProcessBlockControl, TDirectory::StaticClass()));
}

void TFileSelectionCreateXMLLoader::StartProgressFile(TElementContext&) {
  const auto& S = FBuild.RecStack;
  StartProgress(Item().ProcessFileItems(), S.RecNames->RecFileInfoIdentifier, S.RecFileSlot,
                TypeOf(FProcessBlockControl, TFile::StaticClass()));
}

void TFileSelectionCreateXMLLoader::EndProgress(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// The match expression sees the entry through the name the element declared; parameters never do.
TComPtr<IValueProvider> TFileSelectionCreateXMLLoader::CompileWithInfo(
    TElementContext& C, PXmlAttribute Attribute, TBaseType VType, const UnicodeString& Identifier,
    PPResultCache Slot, PRegistrationBaseRecord Type) {
  // Without a name the expression is compiled as is and cannot refer to the entry.
  if (Identifier.IsEmpty()) return GetValueProviderFromAttribute(C, Attribute, VType, RequiredAttribute);
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister});
  // Leaves the private scope on every exit, including when compiling throws for a bad expression.
  struct TLeave {
    IProcessBlockControl* B;
    ~TLeave() { B->LeavePrivateItemsScope(false); }
  } Leave{FProcessBlockControl};
  FProcessBlockControl->GetIdentifierRegister()->AddReadOnlyLocal(Identifier, Slot, Type, nullptr, {sOk});
  return GetValueProviderFromAttribute(C, Attribute, VType, RequiredAttribute);
}

// Turns the optional Tags attribute into sorted, distinct tag indexes of the root template; an
// absent attribute gives an empty array. Example: "b, a, b" where TagIndex yields 5, 2, 5 gives
// {2, 5}.
TTagIndexes TFileSelectionCreateXMLLoader::ParseTags(TElementContext& C, PXmlAttribute Tags) {
  UnicodeString Text;
  if (C.AttributeValue(Tags, Text, OptionalAttribute) != arOk) return {};
  TCodeParser& Parser = FProcessBlockControl->GetCodeParser();
  // Frees the parse result on every exit, including the throws below.
  struct TParsed {
    TCodeParser& Parser;
    PParsedExpression Parsed;
    ~TParsed() { Parser.FreeParsedExpression(Parsed); }
  } Parsed{Parser, Parser.ParseCode(Text, grIdentList, {}, nullptr)};
  TTagListQueueRecord Queue;
  // Gives queued records back to the pool when a throw leaves the loop half done; after the final
  // exchange the queue is empty and it releases nothing.
  struct TGiveBack {
    TTagListRecordAllocater& Pool;
    TTagListQueueRecord& Queue;
    ~TGiveBack() { Pool.Release(Queue.RecHead); }
  } GiveBack{*FTagListRecordAllocater, Queue};
  const PCodeElement Root =
      Parsed.Parsed->RecParseResult == prSuccess ? Parsed.Parsed->RecCodeElement : nullptr;
  // A failed parse, or a result that is not an identifier list, reports the whole attribute text.
  if (!Root || Root->RecType != etIdentifierList) throw EXmlLoader(SErrorParsingTags, {Text});
  for (PConsolidatedRecordLinkRecord L = Root->RecChildLinks; L; L = L->RecNext) {
    if (L->RecItem->RecType != etIdentifier) throw EXmlLoader(SErrorParsingTags, {Text});
    FTagListRecordAllocater->New(FBuild.RecStack.RecRoot->TagIndex(L->RecItem->RecIdentifier->RecIdentifier),
                                 Queue);
  }
  // The exchange leaves Queue empty, so the guard does not release records that ReleaseAndConvert
  // now owns.
  return FTagListRecordAllocater->ReleaseAndConvert(std::exchange(Queue, {}).RecHead);
}

void TFileSelectionCreateXMLLoader::StartDirectoryMatch(TElementContext& C) {
  // The element data is the kind that KindData set in InitializeStates.
  const auto Kind = static_cast<TMatchKind>(*static_cast<const uint8_t*>(C.Data()));
  const TDirectoryMatchAttributes& A = FDirectoryAttributes[Kind];
  const auto& S = FBuild.RecStack;
  TFileSelectionManager* Manager = FProcessBlockControl->GetFileSelectionManager();
  UnicodeString Text;
  TComPtr<IValueProvider> Expression;
  // Expression directories compile the attribute to a uint32 value with the directory name in
  // view; name and mask kinds take the attribute's text.
  if (Kind == mtExpression)
    Expression = CompileWithInfo(C, A.Own, bxUInt32, S.RecNames->RecDirectoryInfoIdentifier,
                                 S.RecDirectorySlot, TypeOf(FProcessBlockControl, TDirectory::StaticClass()));
  else C.AttributeValue(A.Own, Text, RequiredAttribute);
  TDirectoryParameterValueProviders P;
  P.RecEnabled = GetValueProviderFromAttribute(C, A.Enabled, bxBoolean, OptionalAttribute);
  P.RecEnabledChilds = GetValueProviderFromAttribute(C, A.EnabledChilds, bxBoolean, OptionalAttribute);
  P.RecAlwaysIncludeDirectoryOnMatch =
      GetValueProviderFromAttribute(C, A.AlwaysIncludeDirectoryOnMatch, bxBoolean, OptionalAttribute);
  P.RecContinueOnMatch = GetValueProviderFromAttribute(C, A.ContinueOnMatch, bxBoolean, OptionalAttribute);
  P.RecTaggingEnabled = GetValueProviderFromAttribute(C, A.TaggingEnabled, bxBoolean, OptionalAttribute);
  TDirectoryLevelData& Level = FBuild.RecLevel;
  TChildItemsDirectoryNode* Node = nullptr;
  // The list kind adds to this level's shared list node; mask and expression nodes hang straight
  // off the level's directory.
  if (Kind == mtList) {
    // Consecutive "Directory" elements of a level share one list node.
    if (!Level.RecListDirectory) Level.RecListDirectory = Manager->AddDirectoryListMatch(Level.RecDirectory);
    Node = Manager->AddDirectoryListItemMatch(Level.RecListDirectory, P, ParseTags(C, A.Tags), Text);
  } else {
    // Any other kind ends the run, so a later "Directory" element starts a new list node.
    Level.RecListDirectory = nullptr;
    const TTagIndexes Tags = ParseTags(C, A.Tags);
    Node = Kind == mtMask ? Manager->AddDirectoryMaskMatch(Level.RecDirectory, P, Tags, Text)
                          : Manager->AddDirectoryExpressionMatch(Level.RecDirectory, P, Tags, Expression);
  }
  // Saved after the node was added at the outer level and its list node updated, so when this
  // element closes the outer level returns with the same list node and a following "Directory"
  // sibling joins it.
  FProcessBlockControl->EnterBackupScope(&FBuild.RecLevel, sizeof(FBuild.RecLevel), {}, false);
  // Children of this element build under the new node, with no list node or file list open yet.
  FBuild.RecLevel = {Node, nullptr};
  FBuild.RecFileList = nullptr;
}

void TFileSelectionCreateXMLLoader::EndDirectoryMatch(TElementContext&) {
  // Restores the outer level with its list node; RecFileList is not part of the saved level, so
  // the reset below keeps a child's file list from being reused at this level.
  FProcessBlockControl->LeaveBackupScope(&FBuild.RecLevel, sizeof(FBuild.RecLevel));
  // The file match elements of this level follow all its directory match elements: none is open yet.
  FBuild.RecFileList = nullptr;
}

// File matches add leaves to the current level's directory; they have no children, so nothing is
// saved.
void TFileSelectionCreateXMLLoader::StartFileMatch(TElementContext& C) {
  const auto Kind = static_cast<TMatchKind>(*static_cast<const uint8_t*>(C.Data()));
  const TFileMatchAttributes& A = FFileAttributes[Kind];
  const auto& S = FBuild.RecStack;
  TFileSelectionManager* Manager = FProcessBlockControl->GetFileSelectionManager();
  UnicodeString Text;
  TComPtr<IValueProvider> Expression;
  // File expressions compile to a boolean with the file name in view, unlike the uint32 of
  // directory expressions.
  if (Kind == mtExpression)
    Expression = CompileWithInfo(C, A.Own, bxBoolean, S.RecNames->RecFileInfoIdentifier, S.RecFileSlot,
                                 TypeOf(FProcessBlockControl, TFile::StaticClass()));
  else C.AttributeValue(A.Own, Text, RequiredAttribute);
  TFileParameterValueProviders P;
  P.RecEnabled = GetValueProviderFromAttribute(C, A.Enabled, bxBoolean, OptionalAttribute);
  P.RecInclude = GetValueProviderFromAttribute(C, A.Include, bxBoolean, OptionalAttribute);
  P.RecContinueOnMatch = GetValueProviderFromAttribute(C, A.ContinueOnMatch, bxBoolean, OptionalAttribute);
  P.RecTaggingEnabled = GetValueProviderFromAttribute(C, A.TaggingEnabled, bxBoolean, OptionalAttribute);
  TChildItemsDirectoryNode* Directory = FBuild.RecLevel.RecDirectory;
  // Consecutive "File" elements share one file list node per level; the first one creates it.
  if (Kind == mtList) {
    if (!FBuild.RecFileList) FBuild.RecFileList = Manager->AddFileListMatch(Directory);
    Manager->AddFileListFile(FBuild.RecFileList, P, ParseTags(C, A.Tags), Text);
    return;
  }
  // A mask or expression file element ends the run of "File" elements.
  FBuild.RecFileList = nullptr;
  const TTagIndexes Tags = ParseTags(C, A.Tags);
  if (Kind == mtMask) Manager->AddFileMaskMatch(Directory, P, Tags, Text);
  else Manager->AddFileExpressionMatch(Directory, P, Tags, Expression);
}

// ---- FileSelection.Iterate ----------------------------------------------------------------------------

void TFileSelectionIterateXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TFileSelectionIterateXMLLoader;
  using std::pair;
  const char16_t* Ns = NsFileManagement;
  auto& A = FFileSelectionIterateAttributes;
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  TXmlAttributeList List =
      Attributes(H, pair{u"Condition", &A.Condition}, pair{u"FileSelection", &A.FileSelection},
                 pair{u"DirectoryInfo", &A.DirectoryInfo}, pair{u"OwnsFileSelection", &A.OwnsFileSelection});
  H.ElementTransition(Ns, u"FileSelection.Iterate"_us, List, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&L::StartIterate>(this), TElementEvent::Of<&L::EndIterate>(this), {},
                      nullptr);
  // An optional Tags element before the bodies; any number of Tag elements loop on its inside
  // state.
  PXMLState AfterTags = H.CreateState(), TagsInside = nullptr, TagsInsideExit = nullptr;
  TXmlAttributeList TagsList = NoAttributes(H);
  H.ElementTransition(Ns, u"Tags"_us, TagsList, Entry, AfterTags, TagsInside, TagsInsideExit, {}, {},
                      {opOptional, opSingleIntermediate}, nullptr);
  EmptyPart(H, u"Tag",
            Attributes(H, pair{u"Tag", &FTagAttributes.Tag}, pair{u"Identifier", &FTagAttributes.Identifier}),
            TagsInside, TagsInside, TElementEvent::Of<&L::StartTag>(this), {}, Ns);
  const TElementEvent StartBody = TElementEvent::Of<&L::StartBody>(this),
                      EndBody = TElementEvent::Of<&L::EndBody>(this);
  PXMLState State = AfterTags;
  // The bodies carry the list to fill as their element's data: 0 enter, 2 after files, 3 leave.
  static constexpr uint8_t cBodies[4] = {0, 1, 2, 3};
  // Adds one optional body after State and advances State, so the bodies may be left out but must
  // appear in the order of the calls below; each body holds any statements of the enclosing
  // sub-state.
  auto Body = [&](const char16_t* Name, int Index) {
    PXMLState Next = H.CreateState(), Inside = nullptr, InsideExit = nullptr;
    // Only the File body (index 1) has a FileInfo attribute and events of its own.
    TXmlAttributeList BodyList = Index == 1 ? Attributes(H, pair{u"FileInfo", &FFileInfo}) : NoAttributes(H);
    H.ElementTransition(Ns, UnicodeString(Name), BodyList, State, Next, Inside, InsideExit,
                        Index == 1 ? TElementEvent::Of<&L::StartFile>(this) : StartBody,
                        Index == 1 ? TElementEvent::Of<&L::EndFile>(this) : EndBody,
                        {opOptional, opSingleIntermediate}, const_cast<uint8_t*>(&cBodies[Index]));
    H.SubStateTransition(Inside, Inside, Sub, {sopOptional});
    State = Next;
  };
  Body(u"Directory.Enter", 0);
  Body(u"File", 1);
  Body(u"AfterFiles", 2);
  Body(u"Directory.Leave", 3);
  // After the last body, or straight after the element opens, the element may close.
  H.FreeMove(State, Exit);
}

// Saved so a FileSelection.Iterate nested in a body gets its own item and the outer one's is back
// after EndIterate.
void TFileSelectionIterateXMLLoader::StartIterate(TElementContext& C) {
  auto& A = FFileSelectionIterateAttributes;
  IProcessBlockControl* B = FProcessBlockControl;
  B->EnterBackupScope(&FProcessItem, sizeof(FProcessItem), {}, false);
  // One private scope for the whole element: the DirectoryInfo name, tag functions and temporaries
  // exist in every body and vanish when the element closes.
  B->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  auto Selection = GetValueProviderFromAttribute(C, A.FileSelection, bxObject, RequiredAttribute);
  auto Owns = GetValueProviderFromAttribute(C, A.OwnsFileSelection, bxBoolean, OptionalAttribute);
  PPResultCache FileSlot = B->GetTemporaryVariable();
  PPResultCache DirectorySlot = B->GetTemporaryVariable();
  auto Item = New<TFileSelectionIterateProcessItem>(B->GetProcessFlowControl(), Selection, Owns, FileSlot,
                                                    DirectorySlot);
  FProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
  UnicodeString Identifier;
  C.AttributeValue(A.DirectoryInfo, Identifier, OptionalAttribute);
  DeclareInfo(B, Identifier, DirectorySlot, TFileSelectionDirectory::StaticClass());
}

// Reverse order of StartIterate: the private scope is left before FProcessItem is restored to the
// outer statement.
void TFileSelectionIterateXMLLoader::EndIterate(TElementContext&) {
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof(FProcessItem));
}

// Binds Identifier as a function over the statement's registration of Tag; both attributes are
// required. Declared in the scope StartIterate opened, it is callable in all the bodies that
// follow.
void TFileSelectionIterateXMLLoader::StartTag(TElementContext& C) {
  UnicodeString Tag, Identifier;
  C.AttributeValue(FTagAttributes.Tag, Tag, RequiredAttribute);
  C.AttributeValue(FTagAttributes.Identifier, Identifier, RequiredAttribute);
  FProcessBlockControl->GetIdentifierRegister()->AddFunction(Identifier, cTagFunctionClass, nullptr, nullptr,
                                                             FProcessItem->GetTagRegistration(Tag));
}

void TFileSelectionIterateXMLLoader::StartBody(TElementContext& C) {
  IProcessItemList* List = nullptr;
  // Data 0 and 2 pick their lists; 3, and any other value, picks the leave list. The File body (1)
  // never comes here, as it has StartFile.
  switch (*static_cast<const uint8_t*>(C.Data())) {
    case 0: List = FProcessItem->DirectoryEnterProcessItems(); break;
    case 2: List = FProcessItem->AfterFilesProcessItems(); break;
    default: List = FProcessItem->DirectoryLeaveProcessItems(); break;
  }
  FProcessBlockControl->EnterProcessItemTargetScope(Target(List));
}

void TFileSelectionIterateXMLLoader::StartFile(TElementContext& C) {
  // The FileInfo name is private to the File body and bound to the statement's own file value
  // rather than a temporary slot.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister});
  UnicodeString Identifier;
  C.AttributeValue(FFileInfo, Identifier, OptionalAttribute);
  DeclareInfo(FProcessBlockControl, Identifier, FProcessItem->FileBoxedValue(),
              TFileSelectionFile::StaticClass());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->FileProcessItems()));
}

// Ends the enter, after-files and leave bodies, which entered only a target scope.
void TFileSelectionIterateXMLLoader::EndBody(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// Reverse order of StartFile: the target scope first, then the scope holding the FileInfo name.
void TFileSelectionIterateXMLLoader::EndFile(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- MergedFileSelections.Iterate ---------------------------------------------------------------------

namespace {

using TMergedItem = TMergedFileSelectionsIterateProcessItem;

// The slots of the four names, as bits: directory A, directory B, file A, file B.
enum : uint8_t { sbDirectoryA = 1, sbDirectoryB = 2, sbFileA = 4, sbFileB = 8 };
// One body of MergedFileSelections.Iterate: its element name, the list it fills and which of the
// four names it can see.
struct TMergedBody {
  const char16_t* Name;
  TMergedItem::TBody Body;
  uint8_t Visible;
};
// The order here is the order the bodies must take in the document. Example: File.A sees directory
// A and file A (mask 1 | 4 = 5); AfterFiles sees none.
constexpr TMergedBody cMergedBodies[] = {
    {u"Directory.Enter.A", TMergedItem::bdDirectoryEnterA, sbDirectoryA},
    {u"Directory.Enter.B", TMergedItem::bdDirectoryEnterB, sbDirectoryB},
    {u"Directory.Enter.AB", TMergedItem::bdDirectoryEnterAB, sbDirectoryA | sbDirectoryB},
    {u"File.A", TMergedItem::bdFileA, sbDirectoryA | sbFileA},
    {u"File.B", TMergedItem::bdFileB, sbDirectoryB | sbFileB},
    {u"File.AB", TMergedItem::bdFileAB, sbDirectoryA | sbDirectoryB | sbFileA | sbFileB},
    {u"AfterFiles", TMergedItem::bdAfterFiles, 0},
    {u"Directory.Leave.A", TMergedItem::bdDirectoryLeaveA, sbDirectoryA},
    {u"Directory.Leave.B", TMergedItem::bdDirectoryLeaveB, sbDirectoryB},
    {u"Directory.Leave.AB", TMergedItem::bdDirectoryLeaveAB, sbDirectoryA | sbDirectoryB},
};

}  // namespace

// Wires the element, then optional Tags.A and Tags.B in that order, then the ten optional bodies
// in table order.
void TMergedFileSelectionsIterateXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TMergedFileSelectionsIterateXMLLoader;
  using std::pair;
  const char16_t* Ns = NsFileManagement;
  auto& A = FAttributes;
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  TXmlAttributeList List = Attributes(
      H, pair{u"Condition", &A.Condition}, pair{u"FileSelectionA", &A.FileSelectionA},
      pair{u"FileSelectionB", &A.FileSelectionB}, pair{u"OwnsFileSelectionA", &A.OwnsFileSelectionA},
      pair{u"OwnsFileSelectionB", &A.OwnsFileSelectionB}, pair{u"DirectoryInfoA", &A.DirectoryInfoA},
      pair{u"DirectoryInfoB", &A.DirectoryInfoB}, pair{u"FileInfoA", &A.FileInfoA},
      pair{u"FileInfoB", &A.FileInfoB});
  H.ElementTransition(Ns, u"MergedFileSelections.Iterate"_us, List, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&L::StartIterate>(this), TElementEvent::Of<&L::EndIterate>(this), {},
                      nullptr);
  TXmlAttributeList TagList =
      Attributes(H, pair{u"Tag", &FTagAttributes.Tag}, pair{u"Identifier", &FTagAttributes.Identifier});
  PXMLState State = Entry;
  for (const bool SideA : {true, false}) {
    PXMLState Next = H.CreateState(), Inside = nullptr, InsideExit = nullptr;
    TXmlAttributeList TagsList = NoAttributes(H);
    H.ElementTransition(Ns, SideA ? u"Tags.A"_us : u"Tags.B"_us, TagsList, State, Next, Inside, InsideExit,
                        {}, {}, {opOptional, opSingleIntermediate}, nullptr);
    // Each side takes its own copy of the one tag attribute list, so both sides read the same
    // handles in FTagAttributes.
    TXmlAttributeList Tag = TagList;
    EmptyPart(H, u"Tag", Tag, Inside, Inside,
              SideA ? TElementEvent::Of<&L::StartTagA>(this) : TElementEvent::Of<&L::StartTagB>(this), {},
              Ns);
    State = Next;
  }
  // Each body gets a pointer to its table entry as data, so StartBody knows its list and visible
  // names.
  for (const TMergedBody& B : cMergedBodies) {
    PXMLState Next = H.CreateState(), Inside = nullptr, InsideExit = nullptr;
    TXmlAttributeList BodyList = NoAttributes(H);
    H.ElementTransition(Ns, UnicodeString(B.Name), BodyList, State, Next, Inside, InsideExit,
                        TElementEvent::Of<&L::StartBody>(this), TElementEvent::Of<&L::EndBody>(this),
                        {opOptional, opSingleIntermediate}, const_cast<TMergedBody*>(&B));
    H.SubStateTransition(Inside, Inside, Sub, {sopOptional});
    State = Next;
  }
  H.FreeMove(State, Exit);
}

void TMergedFileSelectionsIterateXMLLoader::StartIterate(TElementContext& C) {
  auto& A = FAttributes;
  IProcessBlockControl* B = FProcessBlockControl;
  // Saved so a nested MergedFileSelections.Iterate builds its own state and the outer one is back
  // at EndIterate.
  B->EnterBackupScope(&FState, sizeof(FState), {}, false);
  // Only the outermost statement drops earlier names; nested ones append.
  if (!FState.RecProcessItem) FNames.clear();
  auto SelectionA = GetValueProviderFromAttribute(C, A.FileSelectionA, bxObject, RequiredAttribute);
  auto SelectionB = GetValueProviderFromAttribute(C, A.FileSelectionB, bxObject, RequiredAttribute);
  auto OwnsA = GetValueProviderFromAttribute(C, A.OwnsFileSelectionA, bxBoolean, OptionalAttribute);
  auto OwnsB = GetValueProviderFromAttribute(C, A.OwnsFileSelectionB, bxBoolean, OptionalAttribute);
  TInfoNames& Names = FNames.emplace_back();
  // Read in the bit order of the visibility mask: directory A, directory B, file A, file B.
  const PXmlAttribute Named[4] = {A.DirectoryInfoA, A.DirectoryInfoB, A.FileInfoA, A.FileInfoB};
  for (int I = 0; I < 4; ++I) C.AttributeValue(Named[I], Names.Rec[I], OptionalAttribute);
  TFileSelectionManager* Manager = B->GetFileSelectionManager();
  IProcessFlowControl* FlowControl = B->GetProcessFlowControl();
  PPResultCache Slots[4];
  for (PPResultCache& S : Slots) S = B->GetTemporaryVariable();
  // The item takes the file slots before the directory slots; FState keeps them in bit order for
  // StartBody.
  auto Item = New<TMergedItem>(Manager, FlowControl, SelectionA, SelectionB, OwnsA, OwnsB, Slots[2], Slots[3],
                               Slots[0], Slots[1]);
  FState = {Item.Get(), &Names, {Slots[0], Slots[1], Slots[2], Slots[3]}};
  AddProcessItem(C, A.Condition, Item.Get());
}

// Only restores FState, the one scope StartIterate entered.
void TMergedFileSelectionsIterateXMLLoader::EndIterate(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FState, sizeof(FState));
}

// The tag functions stay visible after the statement (it opens no scope of its own).
void TMergedFileSelectionsIterateXMLLoader::StartTagA(TElementContext& C) {
  UnicodeString Tag, Identifier;
  C.AttributeValue(FTagAttributes.Tag, Tag, RequiredAttribute);
  C.AttributeValue(FTagAttributes.Identifier, Identifier, RequiredAttribute);
  FProcessBlockControl->GetIdentifierRegister()->AddFunction(Identifier, cTagFunctionClass, nullptr, nullptr,
                                                             FState.RecProcessItem->GetTagRegistrationA(Tag));
}

void TMergedFileSelectionsIterateXMLLoader::StartTagB(TElementContext& C) {
  UnicodeString Tag, Identifier;
  C.AttributeValue(FTagAttributes.Tag, Tag, RequiredAttribute);
  C.AttributeValue(FTagAttributes.Identifier, Identifier, RequiredAttribute);
  FProcessBlockControl->GetIdentifierRegister()->AddFunction(Identifier, cTagFunctionClass, nullptr, nullptr,
                                                             FState.RecProcessItem->GetTagRegistrationB(Tag));
}

// Declares, in a scope private to this body, each name whose bit is set, bound to its slot, then
// sends the body's statements to the item's list for Body.Body. Example: File.B has mask 2 | 8, so
// I = 1 and I = 3 declare DirectoryInfoB and FileInfoB.
void TMergedFileSelectionsIterateXMLLoader::StartBody(TElementContext& C) {
  const TMergedBody& Body = *static_cast<const TMergedBody*>(C.Data());
  IProcessBlockControl* B = FProcessBlockControl;
  B->EnterPrivateItemsScope({spiIdentifierRegister});
  // Class per bit index: the first two names are directories, the last two files.
  static const TClass Classes[4] = {TFileSelectionDirectory::StaticClass(),
                                    TFileSelectionDirectory::StaticClass(), TFileSelectionFile::StaticClass(),
                                    TFileSelectionFile::StaticClass()};
  for (int I = 0; I < 4; ++I)
    if (Body.Visible & (1u << I)) DeclareInfo(B, FState.RecNames->Rec[I], FState.RecSlots[I], Classes[I]);
  B->EnterProcessItemTargetScope(Target(FState.RecProcessItem->ProcessItems(Body.Body)));
}

// Reverse order of StartBody: the target scope first, then the scope holding the body's names.
void TMergedFileSelectionsIterateXMLLoader::EndBody(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

}  // namespace Vesk
