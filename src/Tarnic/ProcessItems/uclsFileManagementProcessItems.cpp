/*
 * Implements the file selection statements and the script function behind "Tag" elements. Create
 * hands the walk to the file selection manager, which calls the progress methods back so they can
 * run the matching bodies; a completed walk's selection is then stored in the script variable. The
 * two Iterate statements walk depth-first over a selection, or over the match records of two
 * merged selections, and move shared file, directory and tag-position objects before each body
 * runs. Scoped guards bind slots, register host objects, hold selections, snapshot tag
 * registrations and count nesting. They are declared in an order whose reverse, at destruction,
 * frees the shown objects before the selection and restores the tag tests last.
 */
#include "Tarnic/ProcessItems/uclsFileManagementProcessItems.h"

#include <utility>
#include <vector>

#include "Platform/Classes/Bits.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk {

namespace {

bool ReadBoolean(IValueProvider* VP, bool Default, const TObject* Item, const char16_t* Name) {
  // A statement without this attribute gets Default; ExtendedFileData and both ownership flags
  // pass true. A provider that fails to give a value raises the acquire error naming Name rather
  // than falling back to Default.
  if (!VP) return Default;
  bool Value = false;
  if (VP->GetValue(Value) != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

// A live selection; nil and an object of another class are the acquire error naming Name, a freed one
// the instance error.
TFileSelection* ReadSelection(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  return &AcquireObjectOf<TFileSelection>(Item, Name, *VP);
}

void StoreObject(TResultCache& C, TObject* Object) noexcept {
  // The old content is cleared first, so the slot holds only the object with an ok status and
  // nothing left from the previous value.
  ClearResultCache(C);
  StoreInBox<bxObject>(C.RecValue, Object);
  C.RecValueStatus = sOk;
}

// Points a statement's slot at an object for as long as it lives, then gives the slot back what it
// held: an outer execution of the same statement finds its own object again.
class TSlotBinding {
 public:
  TSlotBinding(PPResultCache Slot, TObject* Object) noexcept : FSlot(Slot) {
    // A nil slot means the statement has no variable for this object, so the binding does nothing
    // at either end.
    if (!FSlot) return;
    TResultCache& C = **FSlot;
    // Only an ok object value is saved. Anything else in the slot is cleared at the end instead.
    // Example: the outer execution binds File1, an inner one binds File2 and saves File1, and on
    // leaving restores File1.
    if (C.RecValueStatus == sOk && C.RecValue.VType == bxObject) {
      FSaved = C.RecValue.VObject;
      FHadValue = true;
    }
    StoreObject(C, Object);
  }
  TSlotBinding(const TSlotBinding&) = delete;
  TSlotBinding& operator=(const TSlotBinding&) = delete;
  ~TSlotBinding() {
    if (!FSlot) return;
    if (FHadValue) StoreObject(**FSlot, FSaved);
    else ClearResultCache(**FSlot);
  }

 private:
  PPResultCache FSlot;
  TObject* FSaved = nullptr;
  bool FHadValue = false;
};

// An object the statement makes for one execution and shows to the script, which must not free it.
template <class T>
class THostShown {
 public:
  explicit THostShown(std::unique_ptr<T> Object) : FObject(std::move(Object)) {
    RegisterHostObject(FObject.get());
  }
  THostShown(const THostShown&) = delete;
  THostShown& operator=(const THostShown&) = delete;
  // The object is unregistered in the destructor body, before the FObject member is destroyed and
  // frees it.
  ~THostShown() { UnregisterHostObject(FObject.get()); }
  T* Get() const noexcept { return FObject.get(); }
  T* operator->() const noexcept { return FObject.get(); }

 private:
  std::unique_ptr<T> FObject;
};

// A selection while it is iterated: no body can free it, and at the end it is freed when owned. An
// owned selection that an enclosing iteration holds (or that is the other side of this one) is refused
// with the system's error before anything runs, so it is never freed under the other.
class TSelectionHold {
 public:
  TSelectionHold(const TObject* Item, TFileSelection* Selection, bool Owns)
      : FSelection(Selection), FOwns(Owns) {
    // The check runs before any registration, so a refused selection raises with nothing to undo.
    if (FOwns) CheckScriptMayFree(Item, Selection);
    // A selection that is already a host object (for example, held by an enclosing iteration) is
    // not registered again. Only the hold that registered it unregisters it.
    FRegistered = !IsHostObject(Selection);
    if (FRegistered) RegisterHostObject(Selection);
  }
  TSelectionHold(const TSelectionHold&) = delete;
  TSelectionHold& operator=(const TSelectionHold&) = delete;
  ~TSelectionHold() {
    // Unregistering comes before freeing, so the host registry never names a freed object.
    if (FRegistered) UnregisterHostObject(FSelection);
    // The variable that held it still names it; its next use meets the live-object check.
    if (FOwns) std::unique_ptr<TFileSelection> Freed(FSelection);
  }

 private:
  TFileSelection* FSelection;
  bool FOwns;
  bool FRegistered = false;
};

// The tag tests of one side as they are when an execution starts; put back when it ends, so that an
// outer execution of the same statement (or, at the outermost, nothing: tag functions answer False
// after the statement) finds them again.
class TTagsRestore {
 public:
  explicit TTagsRestore(const TTagRegistrations& Tags) : FHead(Tags.Head()) {
    // The snapshot follows list order. The destructor walks the same list and matches records by
    // position, so no registration may be added while an execution runs.
    for (TTagRegistrationRecord* R = FHead; R; R = R->RecNext)
      FSaved.emplace_back(R->RecBits, R->RecFileTagIndexRef);
  }
  TTagsRestore(const TTagsRestore&) = delete;
  TTagsRestore& operator=(const TTagsRestore&) = delete;
  ~TTagsRestore() {
    std::size_t I = 0;
    for (TTagRegistrationRecord* R = FHead; R; R = R->RecNext, ++I) {
      R->RecBits = FSaved[I].first;
      R->RecFileTagIndexRef = FSaved[I].second;
    }
  }
  // Points every registration at Selection's bit set of its tag and at the tag position TagIndex.
  void Point(TFileSelection& Selection, const int32_t& TagIndex) const {
    for (TTagRegistrationRecord* R = FHead; R; R = R->RecNext) {
      // The records keep TagIndex's address, not its value. Later writes to the run's tag index
      // are seen by the tag functions without pointing again. A tag missing from the template
      // leaves RecBits nil, and its test answers False.
      R->RecBits = Selection.GetTagBits(R->RecTagIdentifier);
      R->RecFileTagIndexRef = &TagIndex;
    }
  }

 private:
  TTagRegistrationRecord* FHead;
  std::vector<std::pair<TBits*, const int32_t*>> FSaved;
};

struct TInUse {
  int32_t& Count;
  // The count goes down in the destructor, so it also drops when an execution leaves by an
  // exception.
  explicit TInUse(int32_t& C) noexcept : Count(C) { ++Count; }
  ~TInUse() { --Count; }
};

IProcessItemList* ListOf(POwnedProcessItemList& Field, IProcessFlowControl* FlowControl) {
  // The list is made on first request. A nil field means the statement has no such body, and the
  // callers test it before running.
  if (!Field) Field = New<TOwnedProcessItemList>(FlowControl);
  return Field.Get();
}

}  // namespace

// ---- tag functions ------------------------------------------------------------------------------------

const TFunctionClass cTagFunctionClass{u"TTagFunctionObject"_us,         nullptr, 0, false, bxBoolean,
                                       &MakeFunction<TTagFunctionObject>};

TProviderResult TTagFunctionObject::GetValue(bool& Value) {
  Value = false;
  const TTagRegistrationRecord* R = FRegistration;
  // The test answers False outside an iteration and for an unknown tag. It also answers False for
  // any position out of range. Example: with a bit set of size 10, position -1 (the run's start
  // value) and position 10 both give False. It always reports sOk.
  if (R && R->RecBits && R->RecFileTagIndexRef) {
    const int32_t Position = *R->RecFileTagIndexRef;
    if (Position >= 0 && Position < R->RecBits->Size()) Value = R->RecBits->Bits(Position);
  }
  return sOk;
}

TTagRegistrations::~TTagRegistrations() {
  while (FHead) std::unique_ptr<TTagRegistrationRecord> Old(std::exchange(FHead, FHead->RecNext));
}

TTagRegistrationRecord* TTagRegistrations::Add(const UnicodeString& Tag) {
  // The record is prepended, so the list is newest first. The returned pointer stays valid until
  // the registrations are destroyed, and it is the context of the tag function.
  auto* R = new TTagRegistrationRecord;
  R->RecTagIdentifier = Tag;
  R->RecNext = FHead;
  FHead = R;
  return R;
}

// ---- FileSelection.Create -----------------------------------------------------------------------------

TFileSelectionCreateProcessItem::TFileSelectionCreateProcessItem(
    IProcessFlowControl* ProcessFlowControl, TFileSelectionManager* FileSelectionManager,
    TFileSelectionTemplate* FileSelectionTemplate, TComPtr<IValueProvider> PathValueProvider,
    TComPtr<IValueProvider> ExtendedFileDataValueProvider, PPResultCache FileSelectionObject,
    PPResultCache FileBoxedValue, PPResultCache DirectoryBoxedValue)
    : FPathValueProvider(std::move(PathValueProvider)),
      FExtendedFileDataValueProvider(std::move(ExtendedFileDataValueProvider)),
      FFileSelectionObject(FileSelectionObject),
      FFileSelectionManager(FileSelectionManager),
      FFileSelectionTemplate(FileSelectionTemplate),
      FFileBoxedValue(FileBoxedValue),
      FDirectoryBoxedValue(DirectoryBoxedValue),
      FProcessFlowControl(ProcessFlowControl) {}

IProcessItemList* TFileSelectionCreateProcessItem::List(POwnedProcessItemList& Field) {
  return ListOf(Field, FProcessFlowControl);
}
IProcessItemList* TFileSelectionCreateProcessItem::ProcessDirectoryItems() {
  return List(FProcessDirectoryItems);
}
IProcessItemList* TFileSelectionCreateProcessItem::ProcessFileItems() { return List(FProcessFileItems); }
IProcessItemList* TFileSelectionCreateProcessItem::ProcessDirectoryNoBrowseItems() {
  return List(FProcessDirectoryNoBrowseItems);
}

void TFileSelectionCreateProcessItem::RunProgress(const POwnedProcessItemList& List, bool& Abort) {
  // A missing body lets the walk go on.
  if (!List) return;
  switch (List->ExecuteItems()) {
    case ekBreak:
    case ekBreakContinue:
    case ekBreakExit:
    // The kinds listed set Abort. Any other kind leaves Abort as it was: this never clears an
    // abort set earlier.
    case exReRaiseException: Abort = true; break;
    default: break;  // a Retry lets the walk go on
  }
}

void TFileSelectionCreateProcessItem::FileProgress(bool& Abort) { RunProgress(FProcessFileItems, Abort); }
void TFileSelectionCreateProcessItem::DirectoryProgress(bool& Abort) {
  RunProgress(FProcessDirectoryItems, Abort);
}
void TFileSelectionCreateProcessItem::DirectoryNoBrowseProgress(bool& Abort) {
  RunProgress(FProcessDirectoryNoBrowseItems, Abort);
}

void TFileSelectionCreateProcessItem::InternalExecute() {
  const bool ExtendedFileData =
      ReadBoolean(FExtendedFileDataValueProvider.Get(), true, this, u"ExtendedFileData");
  UnicodeString Path;
  // The path provider is required. Unlike ExtendedFileData, it has no default.
  if (FPathValueProvider->GetValue(Path) != sOk) RaiseAcquireError(this, u"Path");
  std::unique_ptr<TFileSelection> Selection;
  {
    // This execution's own view of the walk's entry: a walk started from one of its bodies has another.
    THostShown<TFileSelectionManagerFile> File(New<TFileSelectionManagerFile>());
    // The walk's objects and slot bindings live only inside this block. Once the walk returns or
    // throws, the slots get their earlier values back and the objects are unregistered and freed.
    THostShown<TFileSelectionManagerDirectory> Directory(New<TFileSelectionManagerDirectory>());
    TSlotBinding FileSlot(FFileBoxedValue, File.Get());
    TSlotBinding DirectorySlot(FDirectoryBoxedValue, Directory.Get());
    Selection = FFileSelectionManager->ProcessRootDirectory(FFileSelectionTemplate, ExtendedFileData, Path,
                                                            this, *File.Get(), *Directory.Get());
  }
  // An aborted walk leaves the variable without a value; the script owns the selection from here on.
  TResultCache& Target = **FFileSelectionObject;
  // The variable is cleared even when the walk was aborted, so it never keeps the value from an
  // earlier execution.
  ClearResultCache(Target);
  if (Selection) {
    // The selection is marked as owned by the script before the unique_ptr lets go of it, so
    // ownership passes straight to the variable.
    TObject::MarkOwnedByScript(Selection.get(), true);
    StoreObject(Target, Selection.release());
  }
}

// ---- FileSelection.Iterate ----------------------------------------------------------------------------

struct TFileSelectionIterateProcessItem::TRun {
  TFileSelectionFile* File;
  TFileSelectionDirectory* Directory;
  // The index starts at -1, so tag tests answer False until the first file or directory is
  // visited.
  int32_t TagIndex = -1;
};

TFileSelectionIterateProcessItem::TFileSelectionIterateProcessItem(
    IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> FileSelectionValueProvider,
    TComPtr<IValueProvider> OwnsFileSelectionValueProvider, PPResultCache FileBoxedValue,
    PPResultCache DirectoryBoxedValue)
    : FFileSelectionValueProvider(std::move(FileSelectionValueProvider)),
      FOwnsFileSelectionValueProvider(std::move(OwnsFileSelectionValueProvider)),
      FProcessFlowControl(ProcessFlowControl),
      FFileBoxedValue(FileBoxedValue),
      FDirectoryBoxedValue(DirectoryBoxedValue) {}

IProcessItemList* TFileSelectionIterateProcessItem::DirectoryEnterProcessItems() {
  return ListOf(FDirectoryEnterProcessItems, FProcessFlowControl);
}
IProcessItemList* TFileSelectionIterateProcessItem::FileProcessItems() {
  return ListOf(FFileProcessItems, FProcessFlowControl);
}
IProcessItemList* TFileSelectionIterateProcessItem::AfterFilesProcessItems() {
  return ListOf(FAfterFilesProcessItems, FProcessFlowControl);
}
IProcessItemList* TFileSelectionIterateProcessItem::DirectoryLeaveProcessItems() {
  return ListOf(FDirectoryLeaveProcessItems, FProcessFlowControl);
}

void TFileSelectionIterateProcessItem::InternalExecute() {
  // The tag snapshot is declared first, so it is restored last, after the hold and the shown
  // objects have ended.
  const TTagsRestore Tags(FTags);
  const bool Owns = ReadBoolean(FOwnsFileSelectionValueProvider.Get(), true, this, u"OwnesFileSelection");
  TFileSelection* Selection = ReadSelection(FFileSelectionValueProvider.Get(), this, u"FileSelection");
  // The hold comes before the file and directory objects, so the selection outlives them and an
  // owned selection is freed only after they are gone.
  const TSelectionHold Hold(this, Selection, Owns);
  THostShown<TFileSelectionFile> File(New<TFileSelectionFile>(Selection));
  THostShown<TFileSelectionDirectory> Directory(New<TFileSelectionDirectory>(Selection));
  const TSlotBinding FileSlot(FFileBoxedValue, File.Get());
  const TSlotBinding DirectorySlot(FDirectoryBoxedValue, Directory.Get());
  const TInUse InUse(FInUseCount);
  TRun Run{File.Get(), Directory.Get()};
  // Pointing happens after every guard exists, so the snapshot restore covers it even if a body
  // throws.
  Tags.Point(*Selection, Run.TagIndex);
  // An Exit stops the walk, and the execution then simply returns.
  VisitLevel(Run, Selection->FirstFile(), Selection->FirstDirectory());
}

// Files before the sub-directories of the same directory; only an Exit ends the iteration.
bool TFileSelectionIterateProcessItem::VisitLevel(TRun& Run, TFileRecord* Files,
                                                  TDirectoryRecord* Directories) {
  // Without a file body, the file loop is skipped entirely. In that case the active file and the
  // tag index are not moved for files.
  if (FFileProcessItems)
    for (TFileRecord* F = Files; F; F = F->RecNext) {
      Run.TagIndex = F->RecTagIndex;
      Run.File->SetActiveFile(F);
      Run.Directory->SetActiveDirectory(F->RecContainingDirectory);
      // Any other kind, a Break included, goes on with the next file.
      if (FFileProcessItems->ExecuteItems() == ekBreakExit) return true;
    }
  if (FAfterFilesProcessItems && FAfterFilesProcessItems->ExecuteItems() == ekBreakExit) return true;
  for (TDirectoryRecord* D = Directories; D; D = D->RecNext) {
    Run.TagIndex = D->RecTagIndex;
    Run.Directory->SetActiveDirectory(D);
    if (FDirectoryEnterProcessItems && FDirectoryEnterProcessItems->ExecuteItems() == ekBreakExit)
      return true;
    // Recursion depth equals the nesting depth of the selection's directories.
    if (VisitLevel(Run, D->RecFirstFile, D->RecFirstSubDirectory)) return true;
    // The nested visit moved the active directory and tag index to inner entries. They are set
    // back so the leave body sees D, as the enter body did.
    Run.TagIndex = D->RecTagIndex;
    Run.Directory->SetActiveDirectory(D);
    if (FDirectoryLeaveProcessItems && FDirectoryLeaveProcessItems->ExecuteItems() == ekBreakExit)
      return true;
  }
  return false;
}

// ---- MergedFileSelections.Iterate ---------------------------------------------------------------------

struct TMergedFileSelectionsIterateProcessItem::TRun {
  TFileSelectionFile* FileA;
  TFileSelectionFile* FileB;
  TFileSelectionDirectory* DirectoryA;
  TFileSelectionDirectory* DirectoryB;
  int32_t TagIndexA = -1, TagIndexB = -1;
};

TMergedFileSelectionsIterateProcessItem::TMergedFileSelectionsIterateProcessItem(
    TFileSelectionManager* FileSelectionManager, IProcessFlowControl* ProcessFlowControl,
    TComPtr<IValueProvider> FileSelectionAValueProvider, TComPtr<IValueProvider> FileSelectionBValueProvider,
    TComPtr<IValueProvider> OwnsFileSelectionAValueProvider,
    TComPtr<IValueProvider> OwnsFileSelectionBValueProvider, PPResultCache FileABoxedValue,
    PPResultCache FileBBoxedValue, PPResultCache DirectoryABoxedValue, PPResultCache DirectoryBBoxedValue)
    : FFileSelectionManager(FileSelectionManager),
      FProcessFlowControl(ProcessFlowControl),
      FFileSelectionAValueProvider(std::move(FileSelectionAValueProvider)),
      FFileSelectionBValueProvider(std::move(FileSelectionBValueProvider)),
      FOwnsFileSelectionAValueProvider(std::move(OwnsFileSelectionAValueProvider)),
      FOwnsFileSelectionBValueProvider(std::move(OwnsFileSelectionBValueProvider)),
      FFileABoxedValue(FileABoxedValue),
      FFileBBoxedValue(FileBBoxedValue),
      FDirectoryABoxedValue(DirectoryABoxedValue),
      FDirectoryBBoxedValue(DirectoryBBoxedValue) {}

IProcessItemList* TMergedFileSelectionsIterateProcessItem::ProcessItems(TBody Body) {
  return ListOf(FBodies[Body], FProcessFlowControl);
}

TExecuteKind TMergedFileSelectionsIterateProcessItem::RunBody(TBody Body) {
  return FBodies[Body] ? FBodies[Body]->ExecuteItems() : ekNormal;
}

void TMergedFileSelectionsIterateProcessItem::InternalExecute() {
  const bool OwnsA = ReadBoolean(FOwnsFileSelectionAValueProvider.Get(), true, this, u"OwnesFileSelectionA");
  const bool OwnsB = ReadBoolean(FOwnsFileSelectionBValueProvider.Get(), true, this, u"OwnesFileSelectionB");
  // Both snapshots come before the holds, so the tag tests of both sides are restored last.
  const TTagsRestore TagsA(FTagsA), TagsB(FTagsB);
  // A is held (and freed when owned) also when B cannot be obtained.
  TFileSelection* A = ReadSelection(FFileSelectionAValueProvider.Get(), this, u"FileSelectionA");
  const TSelectionHold HoldA(this, A, OwnsA);
  TFileSelection* B = ReadSelection(FFileSelectionBValueProvider.Get(), this, u"FileSelectionB");
  // If B is refused or cannot be read, HoldA is already built and releases A as the exception
  // leaves.
  const TSelectionHold HoldB(this, B, OwnsB);
  THostShown<TFileSelectionFile> FileA(New<TFileSelectionFile>(A)), FileB(New<TFileSelectionFile>(B));
  THostShown<TFileSelectionDirectory> DirectoryA(New<TFileSelectionDirectory>(A)),
      DirectoryB(New<TFileSelectionDirectory>(B));
  const TSlotBinding FileASlot(FFileABoxedValue, FileA.Get()), FileBSlot(FFileBBoxedValue, FileB.Get());
  const TSlotBinding DirectoryASlot(FDirectoryABoxedValue, DirectoryA.Get()),
      DirectoryBSlot(FDirectoryBBoxedValue, DirectoryB.Get());
  const TInUse InUse(FInUseCount);
  TRun Run{FileA.Get(), FileB.Get(), DirectoryA.Get(), DirectoryB.Get()};
  TagsA.Point(*A, Run.TagIndexA);
  TagsB.Point(*B, Run.TagIndexB);
  // The merge is declared last and so destroyed first, before the holds free an owned A or B.
  const std::unique_ptr<TMergedFileSelection> Merged = FFileSelectionManager->MergeFileSelections(A, B);
  VisitLevel(Run, Merged->FirstFile(), Merged->FirstDirectory());
}

namespace {
// Unlike the single-selection iteration, a re-raise also ends the walk here.
bool EndsWalk(TExecuteKind Kind) noexcept { return Kind == ekBreakExit || Kind == exReRaiseException; }
}  // namespace

TExecuteKind TMergedFileSelectionsIterateProcessItem::VisitLevel(TRun& Run, TFileMatchRecord* Files,
                                                                 TDirectoryMatchRecord* Directories) {
  // The returned kind is that of the last file body run at this level, or ekNormal. Callers only
  // test it with EndsWalk.
  TExecuteKind Kind = ekNormal;
  for (TFileMatchRecord* M = Files; M; M = M->RecNext) {
    // The body follows the sides present. Example: A only gives bdFileA, B only gives bdFileB, and
    // both give bdFileAB. A side missing from the match keeps its previous active file and tag
    // index.
    TBody Body = bdFileA;
    if (TFileRecord* F = M->RecSourceA) {
      Run.FileA->SetActiveFile(F);
      Run.DirectoryA->SetActiveDirectory(F->RecContainingDirectory);
      Run.TagIndexA = F->RecTagIndex;
    }
    if (TFileRecord* F = M->RecSourceB) {
      Run.FileB->SetActiveFile(F);
      Run.DirectoryB->SetActiveDirectory(F->RecContainingDirectory);
      Run.TagIndexB = F->RecTagIndex;
      Body = M->RecSourceA ? bdFileAB : bdFileB;
    }
    // A missing body is skipped without changing Kind.
    if (FBodies[Body]) {
      Kind = RunBody(Body);
      if (EndsWalk(Kind)) return Kind;
    }
  }
  // The after-files body runs even when this level has no files.
  if (const TExecuteKind After = RunBody(bdAfterFiles); EndsWalk(After)) return After;
  // Points each side that has the directory at it; the body is that of the sides present.
  auto Point = [&](TDirectoryMatchRecord* D, TBody A, TBody B, TBody AB) {
    if (D->RecSourceA) {
      Run.DirectoryA->SetActiveDirectory(D->RecSourceA);
      Run.TagIndexA = D->RecSourceA->RecTagIndex;
    }
    if (D->RecSourceB) {
      Run.DirectoryB->SetActiveDirectory(D->RecSourceB);
      Run.TagIndexB = D->RecSourceB->RecTagIndex;
    }
    // Example: a directory present only in B yields the B body, and one present in both yields the
    // AB body.
    return D->RecSourceA ? (D->RecSourceB ? AB : A) : B;
  };
  for (TDirectoryMatchRecord* D = Directories; D; D = D->RecNext) {
    TExecuteKind K = RunBody(Point(D, bdDirectoryEnterA, bdDirectoryEnterB, bdDirectoryEnterAB));
    if (EndsWalk(K)) return K;
    // The walk recurses into the matched directory's own files and sub-directories between its
    // enter and leave bodies.
    K = VisitLevel(Run, D->RecFirstFile, D->RecFirstDirectory);
    if (EndsWalk(K)) return K;
    // Pointing again sets both sides back to D, which the nested visit had moved to inner entries.
    K = RunBody(Point(D, bdDirectoryLeaveA, bdDirectoryLeaveB, bdDirectoryLeaveAB));
    if (EndsWalk(K)) return K;
  }
  return Kind;
}

}  // namespace Vesk
