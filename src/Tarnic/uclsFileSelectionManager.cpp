/*
 * Builds file selections by walking a directory tree against a template tree of matching nodes.
 * Directory nodes match a relative path by mask, expression or name list and, on a match, queue
 * their enabled children for the level below; file items decide inclusion and tags for each file
 * name. The walk lists each directory once and passes queues of active directory links and file
 * links down. It builds linked directory and file records only for what was kept, with one tag bit
 * per tagged record. InitializeMatching must run before a walk, because it evaluates the
 * parameters and rebuilds the enabled chains that the walk follows. A finished selection rebuilds
 * paths from its records, can sort itself by name, and can be merged with another selection into
 * paired match records.
 */
#include "Tarnic/uclsFileSelectionManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Masks/uclsMasks.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsRecordUtils.h"
#include "Utils/uclsSysUtils.h"

// Registers the display names of the match kinds that directory expressions return.
VESK_ENUM_TYPEINFO(Vesk::TExpressionMatchKind, u"mkNone", u"mkMatchThis", u"mkMatchAndRetrySubDirectory",
                   u"mkRetrySubDirectory")

namespace Vesk {

using namespace TarnicMessages;

// Takes the text from the last dot to the end, dot included: "a.tar.gz" gives ".gz", ".profile"
// gives ".profile", and a name without a dot gives an empty string.
UnicodeString FileNameExtension(const UnicodeString& Filename) {
  const std::u16string_view V = Filename.view();
  const std::size_t Dot = V.rfind(u'.');
  return Dot == std::u16string_view::npos ? UnicodeString() : UnicodeString(V.substr(Dot));
}

// Merges two ascending index lists into Dest and keeps an index found on both sides once, so both
// inputs must already be ascending. Example: Dest {1,4} and Src {2,4,7} give {1,2,4,7}.
void MergeTagIndexes(TTagIndexes& Dest, const TTagIndexes& Src) {
  if (Src.empty()) return;
  // Empty inputs take a short cut: nothing is added, or Src is copied whole.
  if (Dest.empty()) {
    Dest = Src;
    return;
  }
  TTagIndexes Merged;
  Merged.reserve(Dest.size() + Src.size());
  std::size_t I = 0, J = 0;
  while (I < Dest.size() && J < Src.size()) {
    if (Dest[I] < Src[J]) Merged.push_back(Dest[I++]);
    else if (Src[J] < Dest[I]) Merged.push_back(Src[J++]);
    else {
      // Equal indexes are taken once, and both sides advance.
      Merged.push_back(Dest[I++]);
      ++J;
    }
  }
  // At most one of the two remainders is non-empty here, and it is appended as it stands.
  Merged.insert(Merged.end(), Dest.begin() + static_cast<std::ptrdiff_t>(I), Dest.end());
  Merged.insert(Merged.end(), Src.begin() + static_cast<std::ptrdiff_t>(J), Src.end());
  Dest = std::move(Merged);
}

// ---- tags ------------------------------------------------------------------------------------------

int32_t TTagRegister::TagIndex(const UnicodeString& Identifier) {
  // FindName with true adds a missing identifier, and a changed Count shows the entry is new; only
  // then is it numbered. So indexes go out in the order identifiers are first asked for, and
  // asking again returns the same index.
  const int32_t Count = static_cast<int32_t>(this->Count());
  TTagRegisterDataRecord* R = FindName(Identifier, true);
  if (static_cast<int32_t>(this->Count()) != Count) R->RecIndex = FNextTagIndex++;
  return R->RecIndex;
}

bool TTagRegister::HasTagIndex(const UnicodeString& Identifier, int32_t& Index) {
  // Looks up without adding: an identifier never registered returns false and leaves Index
  // untouched.
  const TTagRegisterDataRecord* R = FindName(Identifier, false);
  if (!R) return false;
  Index = R->RecIndex;
  return true;
}

void TTagRegister::ReleaseRef() {
  // A count already at zero or below is refused rather than going negative.
  if (FRefCnt <= 0) throw EFileSelectionManager(SInvalidReferenceCount);
  // The last release deletes the register itself through a scoped unique_ptr; nothing may touch it
  // afterwards.
  if (--FRefCnt == 0) std::unique_ptr<TTagRegister> Last(this);
}

// ---- parameters ------------------------------------------------------------------------------------

namespace {

// A parameter's value from its provider, or Default without one.
bool ReadParameter(const TComPtr<IValueProvider>& Provider, bool Default, TClass Cls, const char16_t* Name) {
  // A missing provider means the attribute was absent, so Default stands and nothing is evaluated.
  if (!Provider) return Default;
  bool Value = false;
  // Any status other than sOk raises, naming the class and the attribute.
  if (Provider->GetValue(Value) != sOk)
    throw EFileSelectionManager(SErrorAcquiring, {Cls->ClassName(), Name});
  return Value;
}

}  // namespace

void TMatchDirectoryNode::InitParameters(TClass Cls, const TDirectoryParameterValueProviders& P,
                                         TDirectoryParameters& D) {
  // Enabled and EnabledChilds default to true, and AlwaysIncludeDirectoryOnMatch defaults to
  // false.
  D.RecEnabled = ReadParameter(P.RecEnabled, true, Cls, SEnabled);
  D.RecEnabledChilds = ReadParameter(P.RecEnabledChilds, true, Cls, SEnabledChilds);
  D.RecAlwaysIncludeDirectoryOnMatch =
      ReadParameter(P.RecAlwaysIncludeDirectoryOnMatch, false, Cls, SAlwaysIncludeDirectoryOnMatch);
  // Read after EnabledChilds because that value is its default. With children off by default, a
  // matching node also stops the chain and adds no tags unless those attributes say otherwise.
  D.RecContinueOnMatch = ReadParameter(P.RecContinueOnMatch, D.RecEnabledChilds, Cls, SContinueOnMatch);
  D.RecTaggingEnabled = ReadParameter(P.RecTaggingEnabled, D.RecEnabledChilds, Cls, STaggingEnabled);
}

void TMatchFileItem::InitParameters(TClass Cls, const TFileParameterValueProviders& P,
                                    TFileMatchParameters& F) {
  // Enabled and Include default to true.
  F.RecEnabled = ReadParameter(P.RecEnabled, true, Cls, SEnabled);
  F.RecInclude = ReadParameter(P.RecInclude, true, Cls, SInclude);
  // ContinueOnMatch and TaggingEnabled default to the Include value just read, so an excluding
  // item stops later items and adds no tags unless told otherwise.
  F.RecContinueOnMatch = ReadParameter(P.RecContinueOnMatch, F.RecInclude, Cls, SContinueOnMatch);
  F.RecTaggingEnabled = ReadParameter(P.RecTaggingEnabled, F.RecInclude, Cls, STaggingEnabled);
}

// ---- nodes with children ---------------------------------------------------------------------------

TChildItemsDirectoryNode::~TChildItemsDirectoryNode() {
  // Each node's successor is taken before the node is deleted, because FNext is gone once it is
  // destroyed. The owned lists are held only through these raw heads.
  for (TMatchDirectoryNode* N = FSubDirectoryMatchHead; N;)
    std::unique_ptr<TMatchDirectoryNode> Old(std::exchange(N, N->FNext));
  for (TMatchFileItem* I = FFileMatchHead; I;)
    std::unique_ptr<TMatchFileItem> Old(std::exchange(I, I->FNext));
}

void TChildItemsDirectoryNode::InitializeMatching() {
  // Both enabled chains are rebuilt from scratch on every call. FNextEnabled is threaded through
  // the owned lists in their original order, and the tail pointer advances only for enabled
  // children.
  FEnabledSubDirectoryMatchHead = nullptr;
  FEnabledFileMatchHead = nullptr;
  TMatchDirectoryNode** NodeTail = &FEnabledSubDirectoryMatchHead;
  for (TMatchDirectoryNode* N = FSubDirectoryMatchHead; N; N = N->FNext) {
    N->FNextEnabled = nullptr;
    // The child evaluates its own parameters first, and Enabled() is asked only afterwards, so it
    // sees this run's values.
    N->InitializeMatching();
    if (!N->Enabled()) continue;
    *NodeTail = N;
    NodeTail = &N->FNextEnabled;
  }
  TMatchFileItem** ItemTail = &FEnabledFileMatchHead;
  for (TMatchFileItem* I = FFileMatchHead; I; I = I->FNext) {
    I->FNextEnabled = nullptr;
    I->InitializeMatching();
    if (!I->Enabled()) continue;
    *ItemTail = I;
    ItemTail = &I->FNextEnabled;
  }
}

void TChildItemsDirectoryNode::AddMatchSubDirectoryNode(std::unique_ptr<TMatchDirectoryNode> Node) noexcept {
  // Takes ownership: the node lives on in the FNext chain and is deleted by the destructor.
  // Appending keeps insertion order, which is the order of matching.
  TMatchDirectoryNode* N = Node.release();
  if (FSubDirectoryMatchTail) FSubDirectoryMatchTail->FNext = N;
  else FSubDirectoryMatchHead = N;
  FSubDirectoryMatchTail = N;
}

void TChildItemsDirectoryNode::AddMatchFileItem(std::unique_ptr<TMatchFileItem> Item) noexcept {
  TMatchFileItem* I = Item.release();
  if (FFileMatchTail) FFileMatchTail->FNext = I;
  else FFileMatchHead = I;
  FFileMatchTail = I;
}

void TChildItemsDirectoryNode::QueueEnabledSubDirectoryNodes(const TMatchContext& Context,
                                                             TDirectoryNodeQueue& Queue) const {
  // Each enabled child gets a fresh link drawn from the walk's link allocator, in chain order;
  // only the node is set on it here.
  for (TMatchDirectoryNode* N = FEnabledSubDirectoryMatchHead; N; N = N->FNextEnabled) {
    TMatchDirectoryLinkRecord* L = Context.RecMatchDirectoryLinkRecordAllocater->NewLink();
    L->RecNode = N;
    Queue.Append(L);
  }
}

void TChildItemsDirectoryNode::QueueEnabledFileItems(const TMatchContext& Context,
                                                     TMatchFileLinkQueue& Queue) const {
  for (TMatchFileItem* I = FEnabledFileMatchHead; I; I = I->FNextEnabled) {
    TMatchFileLinkRecord* L = Context.RecMatchFileLinkRecordAllocater->NewLink();
    L->RecItem = I;
    Queue.Append(L);
  }
}

// ---- nodes that match by themselves ----------------------------------------------------------------

void TBaseMatchDirectoryNode::InitializeMatching() {
  // Parameters are read again on every initialization.
  InitParameters(ClassType(), FDirectoryProviders, FDirectoryParameters);
  // The children of a disabled node are not evaluated.
  if (FDirectoryParameters.RecEnabled) TChildItemsDirectoryNode::InitializeMatching();
}

void TBaseMatchDirectoryNode::Match(const TMatchContext& Context, const UnicodeString& Name,
                                    TTagIndexes& Tags, PMatchDirectoryLinkRecord ParentLink,
                                    TDirectoryNodeQueue& ToMatchDirectoryQueue,
                                    TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue,
                                    bool& AlwaysIncludeDirectory) {
  // The relative path tested always ends with a backslash: a parent link path "src\" and the name
  // "lib" give "src\lib\".
  UnicodeString Path = ParentLink->RecRelativePath;
  Path += Name;
  Path += u'\\';
  const TExpressionMatchKind Kind = MatchPath(Context, Path);
  const TDirectoryParameters& P = FDirectoryParameters;
  // Retry queues this same node again for the next level and carries the path so far, so matching
  // goes on below with the longer path.
  auto Retry = [&] {
    TMatchDirectoryLinkRecord* L = Context.RecMatchDirectoryLinkRecordAllocater->NewLink();
    L->RecNode = this;
    L->RecRelativePath = Path;
    ToMatchDirectoryQueue.Append(L);
  };
  switch (Kind) {
    case mkMatchThis:
    case mkMatchAndRetrySubDirectory:
      // Only a match sets DoContinue; a node that does not match leaves it as the earlier nodes
      // set it.
      DoContinue = P.RecContinueOnMatch;
      if (P.RecAlwaysIncludeDirectoryOnMatch) AlwaysIncludeDirectory = true;
      if (P.RecTaggingEnabled) MergeTagIndexes(Tags, FTags);
      if (P.RecEnabledChilds) {
        // Only when children are enabled does a match also retry and queue the children, whereas
        // mkRetrySubDirectory below always retries.
        if (Kind == mkMatchAndRetrySubDirectory) Retry();
        QueueEnabledSubDirectoryNodes(Context, ToMatchDirectoryQueue);
        QueueEnabledFileItems(Context, ToMatchFileQueue);
      }
      break;
    case mkRetrySubDirectory: Retry(); break;
    case mkNone: break;
  }
}

// The compiled mask goes back to the pools it came from.
TMaskMatchDirectoryNode::~TMaskMatchDirectoryNode() { ReleaseMask(FMatchMask, FMaskAllocaters); }

TExpressionMatchKind TMaskMatchDirectoryNode::MatchPath(const TMatchContext& Context,
                                                        const UnicodeString& RelativePath) {
  // A partial result only retries at the next level. Every full-match result both matches and
  // retries, and any other result is no match.
  switch (MatchMask(FMatchMask, RelativePath.c_str(), *Context.RecMaskAllocaters)) {
    case mrPartialMatch: return mkRetrySubDirectory;
    case mrExactMatch:
    case mrMatchBounded:
    case mrMatchUnbounded: return mkMatchAndRetrySubDirectory;
    default: return mkNone;
  }
}

TExpressionMatchKind TExpressionMatchDirectoryNode::MatchPath(const TMatchContext&, const UnicodeString&) {
  uint32_t Kind = 0;
  // The expression must give a whole number no larger than mkRetrySubDirectory; a larger value or
  // a failed read raises.
  if (FExpressionVP->GetValue(Kind) != sOk || Kind > mkRetrySubDirectory)
    throw EFileSelectionManager(SErrorAcquiring, {ClassName(), SExpression});
  return static_cast<TExpressionMatchKind>(Kind);
}

TFileSelectionTemplate::~TFileSelectionTemplate() {
  // Drops the template's reference to the tag register; each selection built from it holds its
  // own.
  if (FTagRegister) FTagRegister->ReleaseRef();
}

void TFileSelectionTemplate::Match(const TMatchContext&, const UnicodeString&, TTagIndexes&,
                                   PMatchDirectoryLinkRecord, TDirectoryNodeQueue&, TMatchFileLinkQueue&,
                                   bool&, bool&) {
  // The root template is never matched as a directory; the walk only queues its children.
  throw EFileSelectionManager(SInvalidOperation);
}

int32_t TFileSelectionTemplate::TagIndex(const UnicodeString& Identifier) {
  // The register is created on first use and starts with the template's single reference.
  if (!FTagRegister) {
    FTagRegister = New<TTagRegister>().release();
    FTagRegister->AddRef();
  }
  return FTagRegister->TagIndex(Identifier);
}

// ---- lists of directories --------------------------------------------------------------------------

TMatchDirectoryItemRecord::~TMatchDirectoryItemRecord() = default;

void TListDirectoryNode::InitializeMatching() {
  // For each distinct name, the chain of enabled entries is rebuilt in the order they were added.
  FMatchDirectoryRegister.ForEach([](TMatchDirectoryRegisterDataRecord& Entry) {
    TMatchDirectoryItemRecord** Tail = &Entry.RecEnabledHead;
    *Tail = nullptr;
    for (TMatchDirectoryItemRecord* R = Entry.RecHead; R; R = R->RecNext) {
      R->RecNextEnabled = nullptr;
      InitParameters(TListDirectoryNode::StaticClass(), R->RecDirectoryValueProviders,
                     R->RecDirectoryParameters);
      if (!R->RecDirectoryParameters.RecEnabled) continue;
      *Tail = R;
      Tail = &R->RecNextEnabled;
      // Only enabled entries initialize their child node, so the children of a disabled entry are
      // never evaluated.
      R->RecDirectoryNode->InitializeMatching();
    }
  });
}

void TListDirectoryNode::Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
                               PMatchDirectoryLinkRecord, TDirectoryNodeQueue& ToMatchDirectoryQueue,
                               TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue,
                               bool& AlwaysIncludeDirectory) {
  // The entry name is looked up as a whole; no mask or path is involved, so the parent link is not
  // used.
  const TMatchDirectoryRegisterDataRecord* Entry = FMatchDirectoryRegister.FindName(Name, false);
  if (!Entry) return;
  // Entries for the same name run in the order they were added until one clears ContinueOnMatch.
  // Each entry's children and tags are applied before that check, so the entry that stops the
  // chain still counts.
  for (TMatchDirectoryItemRecord* R = Entry->RecEnabledHead; R; R = R->RecNextEnabled) {
    const TDirectoryParameters& P = R->RecDirectoryParameters;
    if (P.RecAlwaysIncludeDirectoryOnMatch) AlwaysIncludeDirectory = true;
    if (P.RecEnabledChilds) {
      R->RecDirectoryNode->QueueEnabledSubDirectoryNodes(Context, ToMatchDirectoryQueue);
      R->RecDirectoryNode->QueueEnabledFileItems(Context, ToMatchFileQueue);
    }
    if (P.RecTaggingEnabled) MergeTagIndexes(Tags, R->RecTags);
    DoContinue = P.RecContinueOnMatch;
    if (!DoContinue) break;
  }
}

TListItemDirectoryNode* TListDirectoryNode::AddItem(
    TRecordAllocater& ItemAllocater, const TDirectoryParameterValueProviders& DirectoryProviders,
    const TTagIndexes& Tags, const UnicodeString& DirectoryName) {
  auto Node = New<TListItemDirectoryNode>();
  // The record is built in place in the allocator's memory, and the allocator's finalizer destroys
  // it; the record owns the new node.
  auto* R = ::new (ItemAllocater.New()) TMatchDirectoryItemRecord{};
  R->RecDirectoryNode = std::move(Node);
  R->RecDirectoryValueProviders = DirectoryProviders;
  R->RecTags = Tags;
  // A repeated directory name appends to the same entry's list instead of replacing it.
  TMatchDirectoryRegisterDataRecord* Entry = FMatchDirectoryRegister.FindName(DirectoryName, true);
  if (Entry->RecTail) Entry->RecTail->RecNext = R;
  else Entry->RecHead = R;
  Entry->RecTail = R;
  return R->RecDirectoryNode.get();
}

void TListItemDirectoryNode::Match(const TMatchContext&, const UnicodeString&, TTagIndexes&,
                                   PMatchDirectoryLinkRecord, TDirectoryNodeQueue&, TMatchFileLinkQueue&,
                                   bool&, bool&) {
  // A list item is reached only through its list node and is never matched on its own.
  throw EFileSelectionManager(SInvalidOperation);
}

// ---- file items ------------------------------------------------------------------------------------

void TParameterMatchFileItem::InitializeMatching() {
  InitParameters(ClassType(), FFileValueProviders, FFileMatchParameters);
}

// Include only ever turns on, and tags build up across matching items until one clears DoContinue.
void TParameterMatchFileItem::Matched(TTagIndexes& Tags, bool& Include, bool& DoContinue) const {
  // A later match never undoes an inclusion.
  if (FFileMatchParameters.RecInclude) Include = true;
  if (FFileMatchParameters.RecTaggingEnabled) MergeTagIndexes(Tags, FTagIndexes);
  DoContinue = FFileMatchParameters.RecContinueOnMatch;
}

TMaskMatchFileItem::~TMaskMatchFileItem() { ReleaseMask(FMatchMask, FMaskAllocaters); }

void TMaskMatchFileItem::Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
                               bool& Include, bool& DoContinue) {
  // Only results ranked at or above mrExactMatch count as a match for a file name.
  if (MatchMask(FMatchMask, Name.c_str(), *Context.RecMaskAllocaters) >= mrExactMatch)
    Matched(Tags, Include, DoContinue);
}

void TExpressionMatchFileItem::Match(const TMatchContext&, const UnicodeString&, TTagIndexes& Tags,
                                     bool& Include, bool& DoContinue) {
  bool Value = false;
  // Evaluated once per file while the walk-time file object points at the current entry; a failed
  // read raises.
  if (FExpressionVP->GetValue(Value) != sOk)
    throw EFileSelectionManager(SErrorAcquiring, {ClassName(), SExpression});
  if (Value) Matched(Tags, Include, DoContinue);
}

void TListMatchFileItem::InitializeMatching() {
  // Rebuilds each name's chain of enabled entries in the order they were added, as the directory
  // list does.
  FMatchFilenameRegister.ForEach([](TMatchFilenameRegisterDataRecord& Entry) {
    TMatchFileItemRecord** Tail = &Entry.RecEnabledHead;
    *Tail = nullptr;
    for (TMatchFileItemRecord* R = Entry.RecHead; R; R = R->RecNext) {
      R->RecNextEnabled = nullptr;
      InitParameters(TListMatchFileItem::StaticClass(), R->RecFileValueProviders, R->RecFileMatchParameters);
      if (!R->RecFileMatchParameters.RecEnabled) continue;
      *Tail = R;
      Tail = &R->RecNextEnabled;
    }
  });
}

void TListMatchFileItem::Match(const TMatchContext&, const UnicodeString& Name, TTagIndexes& Tags,
                               bool& Include, bool& DoContinue) {
  const TMatchFilenameRegisterDataRecord* Entry = FMatchFilenameRegister.FindName(Name, false);
  if (!Entry) return;
  // Entries for the file name run in order until one clears ContinueOnMatch, and that entry still
  // counts.
  for (TMatchFileItemRecord* R = Entry->RecEnabledHead; R; R = R->RecNextEnabled) {
    const TFileMatchParameters& P = R->RecFileMatchParameters;
    if (P.RecInclude) Include = true;
    if (P.RecTaggingEnabled) MergeTagIndexes(Tags, R->RecTagIndexes);
    DoContinue = P.RecContinueOnMatch;
    if (!DoContinue) break;
  }
}

void TListMatchFileItem::AddFilename(TRecordAllocater& MatchFileItemRecordAllocater,
                                     const TFileParameterValueProviders& FileValueProviders,
                                     const TTagIndexes& TagIndexes, const UnicodeString& Filename) {
  auto* R = ::new (MatchFileItemRecordAllocater.New()) TMatchFileItemRecord{};
  R->RecFileValueProviders = FileValueProviders;
  R->RecTagIndexes = TagIndexes;
  // Duplicate file names collect on one entry, each record keeping its own parameters and tags.
  TMatchFilenameRegisterDataRecord* Entry = FMatchFilenameRegister.FindName(Filename, true);
  if (Entry->RecTail) Entry->RecTail->RecNext = R;
  else Entry->RecHead = R;
  Entry->RecTail = R;
}

// ---- the entry the walk looks at -------------------------------------------------------------------

const TFindData& TFileSelectionManagerFileData::FindData() {
  // Cached per entry: PointAt clears the flag, so stat runs at most once per listed entry however
  // many properties are read.
  if (RecFindDataValid) return RecFindData;
  struct statx S {};
  constexpr unsigned Mask = STATX_BASIC_STATS | STATX_BTIME;
  // A link is described by its target, as the listing shows a directory link as a directory; a
  // dangling link by itself.
  if (::statx(RecDirectoryFd, RecNativeName.c_str(), 0, Mask, &S) == 0)
    RecFindData = FindDataOf(S, RecNativeName, RecIsLink);
  else if (::statx(RecDirectoryFd, RecNativeName.c_str(), AT_SYMLINK_NOFOLLOW, Mask, &S) == 0)
    RecFindData = FindDataOf(S, RecNativeName, S_ISLNK(S.stx_mode));
  else RecFindData = {};  // gone since it was listed
  // An entry that vanished is cached as empty data, so its properties read zero, and a link or an
  // unknown-type entry counts as a file in the listing.
  RecFindDataValid = true;
  return RecFindData;
}

namespace {

// Always joins with a backslash, whatever separator the directory text already uses.
UnicodeString JoinPath(const UnicodeString& Directory, const UnicodeString& Name) {
  UnicodeString R = Directory;
  R += u'\\';
  R += Name;
  return R;
}

// An empty directory is the top of the walk: "" and "a.txt" give "a.txt", while "sub" and "a.txt"
// give "sub\a.txt".
UnicodeString JoinRelative(const UnicodeString& Directory, const UnicodeString& Name) {
  return Directory.IsEmpty() ? Name : JoinPath(Directory, Name);
}

}  // namespace

TFileSelectionManagerFileData& TFileSelectionManagerFile::Data() const {
  // These accessors work only while the walk points this object at an entry; otherwise they raise.
  if (!FFileData) throw EFileSelectionManager(SNoActiveFile);
  return *FFileData;
}
UnicodeString TFileSelectionManagerFile::DirectoryPath() const { return Data().RecPath; }
UnicodeString TFileSelectionManagerFile::Path() const {
  const TFileSelectionManagerFileData& D = Data();
  return JoinPath(D.RecPath, D.RecFilename);
}
UnicodeString TFileSelectionManagerFile::RelativeDirectoryPath() const { return Data().RecRelativePath; }
UnicodeString TFileSelectionManagerFile::RelativePath() const {
  const TFileSelectionManagerFileData& D = Data();
  return JoinRelative(D.RecRelativePath, D.RecFilename);
}
UnicodeString TFileSelectionManagerFile::Filename() const { return Data().RecFilename; }
UnicodeString TFileSelectionManagerFile::Extension() const { return FileNameExtension(Data().RecFilename); }
// The attribute, time and size properties stat the entry on first use; name and path properties do
// not.
uint32_t TFileSelectionManagerFile::Attributes() const { return Data().FindData().RecFileAttributes; }
uint64_t TFileSelectionManagerFile::CreationTime() const { return Data().FindData().RecCreationTime; }
uint64_t TFileSelectionManagerFile::FileSize() const { return Data().FindData().RecFileSize; }
uint64_t TFileSelectionManagerFile::LastAccessTime() const { return Data().FindData().RecLastAccessTime; }
uint64_t TFileSelectionManagerFile::LastWriteTime() const { return Data().FindData().RecLastWriteTime; }

TFileSelectionManagerFileData& TFileSelectionManagerDirectory::Data() const {
  // As for files, these accessors are valid only while the walk points the directory object at an
  // entry.
  if (!FFileData) throw EFileSelectionManager(SNoActiveDirectory);
  return *FFileData;
}
UnicodeString TFileSelectionManagerDirectory::Directoryname() const { return Data().RecFilename; }
UnicodeString TFileSelectionManagerDirectory::Path() const {
  const TFileSelectionManagerFileData& D = Data();
  return JoinPath(D.RecPath, D.RecFilename);
}
UnicodeString TFileSelectionManagerDirectory::RelativePath() const {
  const TFileSelectionManagerFileData& D = Data();
  return JoinRelative(D.RecRelativePath, D.RecFilename);
}
uint64_t TFileSelectionManagerDirectory::CreationTime() const { return Data().FindData().RecCreationTime; }
uint64_t TFileSelectionManagerDirectory::LastAccessTime() const {
  return Data().FindData().RecLastAccessTime;
}
uint64_t TFileSelectionManagerDirectory::LastWriteTime() const { return Data().FindData().RecLastWriteTime; }
uint32_t TFileSelectionManagerDirectory::Attributes() const { return Data().FindData().RecFileAttributes; }

// ---- selections ------------------------------------------------------------------------------------

TFileSelection::TFileSelection(std::unique_ptr<TDirectoryRecordAllocater> DirectoryRecords,
                               std::unique_ptr<TFileRecordAllocater> FileRecords, TBitsArray TagBits,
                               TTagRegister* TagRegister, const UnicodeString& RootDirectory,
                               TDirectoryRecord* FirstDirectory, TFileRecord* FirstFile)
    : FFileRecordAllocater(std::move(FileRecords)),
      FDirectoryRecordAllocater(std::move(DirectoryRecords)),
      FRootDirectory(RootDirectory),
      FFirstDirectory(FirstDirectory),
      FFirstFile(FirstFile),
      FTagBits(std::move(TagBits)),
      FTagRegister(TagRegister) {
  // The selection holds its own reference, so the register outlives the template that created it.
  if (FTagRegister) FTagRegister->AddRef();
}

TFileSelection::~TFileSelection() {
  if (FTagRegister) FTagRegister->ReleaseRef();
}

// Rebuilds the path by recursion up the containing-directory chain, where a null directory is the
// root. For root R and directory x inside y, this gives R\y\x.
UnicodeString TFileSelection::GetDirectoryPath(const TDirectoryRecord* D) const {
  if (!D) return FRootDirectory;
  return JoinPath(GetDirectoryPath(D->RecContainingDirectory), D->RecName);
}

UnicodeString TFileSelection::GetFilePath(const TFileRecord* F) const {
  return JoinPath(GetDirectoryPath(F->RecContainingDirectory), F->RecName);
}

UnicodeString TFileSelection::GetRelativeDirectoryPath(const TDirectoryRecord* D) const {
  // The root adds nothing to relative paths, so the same x inside y gives y\x.
  if (!D) return {};
  return JoinRelative(GetRelativeDirectoryPath(D->RecContainingDirectory), D->RecName);
}

UnicodeString TFileSelection::GetRelativeFilePath(const TFileRecord* F) const {
  return JoinRelative(GetRelativeDirectoryPath(F->RecContainingDirectory), F->RecName);
}

TBits* TFileSelection::GetTagBits(const UnicodeString& TagIdentifier) const {
  int32_t Index = 0;
  // Unknown tags, and tag indexes with no bit array in this selection, give null rather than
  // raising.
  if (!FTagRegister || !FTagRegister->HasTagIndex(TagIdentifier, Index)) return nullptr;
  return static_cast<std::size_t>(Index) < FTagBits.size() ? FTagBits[static_cast<std::size_t>(Index)].get()
                                                           : nullptr;
}

namespace {

template <class TRecord>
int32_t CompareRecordNames(const void* A, const void* B) {
  return CompareText(static_cast<const TRecord*>(A)->RecName.view(),
                     static_cast<const TRecord*>(B)->RecName.view());
}

TFileRecord* SortFiles(const TSingleLinkedListMergeSorter& FileSorter, TFileRecord* Head) {
  return static_cast<TFileRecord*>(FileSorter.SortedOptimizedSort(Head));
}

TDirectoryRecord* SortDirectories(const TSingleLinkedListMergeSorter& DirectorySorter,
                                  const TSingleLinkedListMergeSorter& FileSorter, TDirectoryRecord* Head) {
  // Sorts one sibling list, then each directory's own subdirectories and files, recursively.
  Head = static_cast<TDirectoryRecord*>(DirectorySorter.SortedOptimizedSort(Head));
  for (TDirectoryRecord* D = Head; D; D = D->RecNext) {
    D->RecFirstSubDirectory = SortDirectories(DirectorySorter, FileSorter, D->RecFirstSubDirectory);
    D->RecFirstFile = SortFiles(FileSorter, D->RecFirstFile);
  }
  return Head;
}

}  // namespace

void TFileSelection::SetSorted(bool Value) {
  // Sorting goes one way only: false never restores the listing order, and a sorted selection is
  // not sorted again.
  if (!Value || FSorted) return;
  // The sorters are told where RecNext sits, so they relink the record lists through it.
  const TInPlace<TSingleLinkedListMergeSorter> FileSorter(offsetof(TFileRecord, RecNext),
                                                          &CompareRecordNames<TFileRecord>);
  const TInPlace<TSingleLinkedListMergeSorter> DirectorySorter(offsetof(TDirectoryRecord, RecNext),
                                                               &CompareRecordNames<TDirectoryRecord>);
  FFirstFile = SortFiles(FileSorter, FFirstFile);
  FFirstDirectory = SortDirectories(DirectorySorter, FileSorter, FFirstDirectory);
  FSorted = true;
}

// ---- script objects of a selection -----------------------------------------------------------------

const TFileRecord& TFileSelectionFile::Active() const {
  // Raises when no file record is current.
  if (!FActiveFile) throw EFileSelectionManager(SNoActiveFile);
  return *FActiveFile;
}
TExtraFileDataRecord& TFileSelectionFile::ActiveExtraFileData() const {
  // Extra data exists only when the selection was built with extended file data; otherwise these
  // properties raise.
  if (!FHasExtendedFileData) throw EFileSelectionManager(SNoExtendedFileData);
  return *FFileSelection->GetExtraFileData(&Active());
}
UnicodeString TFileSelectionFile::DirectoryPath() const {
  return FFileSelection->GetDirectoryPath(Active().RecContainingDirectory);
}
UnicodeString TFileSelectionFile::Path() const { return FFileSelection->GetFilePath(&Active()); }
UnicodeString TFileSelectionFile::RelativeDirectoryPath() const {
  return FFileSelection->GetRelativeDirectoryPath(Active().RecContainingDirectory);
}
UnicodeString TFileSelectionFile::RelativePath() const {
  return FFileSelection->GetRelativeFilePath(&Active());
}
UnicodeString TFileSelectionFile::Filename() const { return Active().RecName; }
UnicodeString TFileSelectionFile::Extension() const { return FileNameExtension(Active().RecName); }
uint32_t TFileSelectionFile::Attributes() const { return ActiveExtraFileData().RecFileAttributes; }
uint64_t TFileSelectionFile::CreationTime() const { return ActiveExtraFileData().RecCreationTime; }
uint64_t TFileSelectionFile::FileSize() const { return ActiveExtraFileData().RecFileSize; }
uint64_t TFileSelectionFile::LastAccessTime() const { return ActiveExtraFileData().RecLastAccessTime; }
uint64_t TFileSelectionFile::LastWriteTime() const { return ActiveExtraFileData().RecLastWriteTime; }

TExtraDirectoryDataRecord& TFileSelectionDirectory::ActiveExtraDirectoryData() const {
  if (!FHasExtendedFileData) throw EFileSelectionManager(SNoExtendedFileData);
  // The selection keeps nothing of its root.
  if (!FActiveDirectory) throw EFileSelectionManager(SNoActiveDirectory);
  return *FFileSelection->GetExtraDirectoryData(FActiveDirectory);
}
UnicodeString TFileSelectionDirectory::Directoryname() const {
  return FActiveDirectory ? FActiveDirectory->RecName : UnicodeString();
}
UnicodeString TFileSelectionDirectory::Path() const {
  return FFileSelection->GetDirectoryPath(FActiveDirectory);
}
UnicodeString TFileSelectionDirectory::RelativePath() const {
  return FFileSelection->GetRelativeDirectoryPath(FActiveDirectory);
}
uint64_t TFileSelectionDirectory::CreationTime() const { return ActiveExtraDirectoryData().RecCreationTime; }
uint64_t TFileSelectionDirectory::LastAccessTime() const {
  return ActiveExtraDirectoryData().RecLastAccessTime;
}
uint64_t TFileSelectionDirectory::LastWriteTime() const {
  return ActiveExtraDirectoryData().RecLastWriteTime;
}
uint32_t TFileSelectionDirectory::Attributes() const { return ActiveExtraDirectoryData().RecFileAttributes; }

// ---- the manager: building -------------------------------------------------------------------------

namespace {

// The page size of every record allocator the manager creates.
constexpr uint32_t cItemPageSize = 0x4000;

// Mask options of every template mask: groups and repeating groups.
constexpr TAdvMatchOptions cTemplateMaskOptions{aoGroups, aoRepeatingGroup};

}  // namespace

TFileSelectionManager::TFileSelectionManager()
    : FMaskAllocaters(std::make_unique<TMaskAllocatersRecord>()),
      FMatchDirectoryItemRecordAllocater(
          New<TRecordAllocater>(sizeof(TMatchDirectoryItemRecord), cItemPageSize, alNativeSize, plGlobal,
                                TRecordFinalizer::Destroying<TMatchDirectoryItemRecord>())),
      FMatchFileItemRecordAllocater(
          New<TRecordAllocater>(sizeof(TMatchFileItemRecord), cItemPageSize, alNativeSize, plGlobal,
                                TRecordFinalizer::Destroying<TMatchFileItemRecord>())),
      FFileObj(New<TFileSelectionManagerFile>()),
      FDirectoryObj(New<TFileSelectionManagerDirectory>()) {
  // The mask pools are set up in the body, once the record allocators exist.
  CreateMaskAllocaters(*FMaskAllocaters);
}

TFileSelectionManager::~TFileSelectionManager() {
  // Nodes give their masks back to the mask pools, so they go first; list entries own nodes too.
  FRoots.clear();
  FMatchDirectoryItemRecordAllocater.reset();
  FMatchFileItemRecordAllocater.reset();
  // The pools are freed only after everything that can hold a mask is gone.
  FreeMaskAllocaters(*FMaskAllocaters);
}

PMaskState TFileSelectionManager::CompilePathMask(const UnicodeString& Mask, bool DirectoryMask) {
  PMaskState EndState = nullptr;
  // File masks are compiled unchanged; only directory masks get their separators rewritten.
  if (!DirectoryMask) return CompileMask(Mask.view(), *FMaskAllocaters, EndState, cTemplateMaskOptions);
  // Relative paths are matched with "\" between the names; a script may write "/" as well.
  std::u16string Text(Mask.view());
  for (char16_t& C : Text)
    if (C == u'/') C = u'\\';
  return CompileMask(Text, *FMaskAllocaters, EndState, cTemplateMaskOptions);
}

TFileSelectionTemplate* TFileSelectionManager::AddRoot() {
  // The manager owns every root, and the pointer stays valid until the manager is destroyed.
  FRoots.push_back(New<TFileSelectionTemplate>());
  return FRoots.back().get();
}

namespace {

TChildItemsDirectoryNode& CheckedParent(TChildItemsDirectoryNode* Parent) {
  if (!Parent) throw EFileSelectionManager(SInvalidOperation);
  return *Parent;
}

template <class T>
T* Append(TChildItemsDirectoryNode* Parent, std::unique_ptr<T> Node) {
  T* Result = Node.get();
  // The node type chooses the list: directory nodes join the subdirectory chain, and all others
  // join the file chain.
  if constexpr (std::is_base_of_v<TMatchDirectoryNode, T>)
    CheckedParent(Parent).AddMatchSubDirectoryNode(std::move(Node));
  else CheckedParent(Parent).AddMatchFileItem(std::move(Node));
  return Result;
}

}  // namespace

TBaseMatchDirectoryNode* TFileSelectionManager::AddDirectoryMaskMatch(
    TChildItemsDirectoryNode* ParentDirectory, const TDirectoryParameterValueProviders& DirectoryProviders,
    const TTagIndexes& TagIndexes, const UnicodeString& Mask) {
  // The parent is checked before compiling, so a null parent fails while there is no mask yet to
  // release.
  CheckedParent(ParentDirectory);
  PMaskState Compiled = CompilePathMask(Mask, true);
  std::unique_ptr<TMaskMatchDirectoryNode> Node;
  // Until the node exists, the compiled mask has no owner. If construction throws, the mask is
  // released here; afterwards the node's destructor releases it.
  try {
    Node = New<TMaskMatchDirectoryNode>(DirectoryProviders, TagIndexes, Compiled, Mask, *FMaskAllocaters);
  } catch (...) {
    ReleaseMask(Compiled, *FMaskAllocaters);
    throw;
  }
  return Append(ParentDirectory, std::move(Node));
}

TBaseMatchDirectoryNode* TFileSelectionManager::AddDirectoryExpressionMatch(
    TChildItemsDirectoryNode* ParentDirectory, const TDirectoryParameterValueProviders& DirectoryProviders,
    const TTagIndexes& TagIndexes, TComPtr<IValueProvider> ExpressionVP) {
  // A missing expression is refused while the tree is built, not during a walk.
  if (!ExpressionVP) throw EFileSelectionManager(SInvalidOperation);
  return Append(ParentDirectory,
                New<TExpressionMatchDirectoryNode>(DirectoryProviders, TagIndexes, std::move(ExpressionVP)));
}

TListDirectoryNode* TFileSelectionManager::AddDirectoryListMatch(TChildItemsDirectoryNode* ParentDirectory) {
  return Append(ParentDirectory, New<TListDirectoryNode>());
}

TListItemDirectoryNode* TFileSelectionManager::AddDirectoryListItemMatch(
    TListDirectoryNode* ListDirectory, const TDirectoryParameterValueProviders& DirectoryValueProviders,
    const TTagIndexes& TagIndexes, const UnicodeString& DirectoryName) {
  if (!ListDirectory) throw EFileSelectionManager(SInvalidOperation);
  return ListDirectory->AddItem(*FMatchDirectoryItemRecordAllocater, DirectoryValueProviders, TagIndexes,
                                DirectoryName);
}

TMatchFileItem* TFileSelectionManager::AddFileMaskMatch(
    TChildItemsDirectoryNode* Directory, const TFileParameterValueProviders& FileValueProviders,
    const TTagIndexes& TagIndexes, const UnicodeString& Mask) {
  CheckedParent(Directory);
  PMaskState Compiled = CompilePathMask(Mask, false);
  std::unique_ptr<TMaskMatchFileItem> Item;
  try {
    Item = New<TMaskMatchFileItem>(FileValueProviders, TagIndexes, Compiled, Mask, *FMaskAllocaters);
  } catch (...) {
    ReleaseMask(Compiled, *FMaskAllocaters);
    throw;
  }
  return Append(Directory, std::move(Item));
}

TMatchFileItem* TFileSelectionManager::AddFileExpressionMatch(
    TChildItemsDirectoryNode* Directory, const TFileParameterValueProviders& FileValueProviders,
    const TTagIndexes& TagIndexes, TComPtr<IValueProvider> ExpressionVP) {
  if (!ExpressionVP) throw EFileSelectionManager(SInvalidOperation);
  return Append(Directory,
                New<TExpressionMatchFileItem>(FileValueProviders, TagIndexes, std::move(ExpressionVP)));
}

TListMatchFileItem* TFileSelectionManager::AddFileListMatch(TChildItemsDirectoryNode* Directory) {
  return Append(Directory, New<TListMatchFileItem>());
}

void TFileSelectionManager::AddFileListFile(TListMatchFileItem* FileList,
                                            const TFileParameterValueProviders& FileValueProviders,
                                            const TTagIndexes& TagIndexes, const UnicodeString& Filename) {
  if (!FileList) throw EFileSelectionManager(SInvalidOperation);
  FileList->AddFilename(*FMatchFileItemRecordAllocater, FileValueProviders, TagIndexes, Filename);
}

// ---- the manager: walking --------------------------------------------------------------------------

struct TFileSelectionManager::TWalk {
  TMatchContext Context;
  TFileSelectionManagerFileData Data;
  // The directories being listed: links are followed, but never into a directory the walk is inside.
  TDirectoryPathGuard PathGuard;
  TFileSelectionManagerFile* FileObj = nullptr;
  TFileSelectionManagerDirectory* DirectoryObj = nullptr;
  // Records are numbered in the order they are tagged, across directories and files alike.
  int32_t NextTagIndex = 0;  // the tag position of the next tagged record
  bool Abort = false;
  // The errno of the last failed open or fstat, read when the root could not be listed.
  int LastError = 0;
};

namespace {

struct TDirCloser {
  void operator()(DIR* D) const noexcept { ::closedir(D); }
};

}  // namespace

std::unique_ptr<TFileSelection> TFileSelectionManager::ProcessRootDirectory(
    TFileSelectionTemplate* Root, bool ExtendedFileData, const UnicodeString& Path,
    IFileSelectionProgress* FileSelectionProgress) {
  // Uses the manager's own walk-time objects; the overload below lets a caller supply others.
  return ProcessRootDirectory(Root, ExtendedFileData, Path, FileSelectionProgress, *FFileObj, *FDirectoryObj);
}

std::unique_ptr<TFileSelection> TFileSelectionManager::ProcessRootDirectory(
    TFileSelectionTemplate* Root, bool ExtendedFileData, const UnicodeString& Path,
    IFileSelectionProgress* FileSelectionProgress, TFileSelectionManagerFile& FileObj,
    TFileSelectionManagerDirectory& DirectoryObj) {
  if (!Root) throw EFileSelectionManager(SInvalidOperation);
  TWalk Walk;
  Walk.FileObj = &FileObj;
  Walk.DirectoryObj = &DirectoryObj;
  // The walk-time objects never outlive the entry data they point into.
  struct TDetach {
    TWalk& W;
    void operator()() const noexcept {
      W.FileObj->SetFileData(nullptr);
      W.DirectoryObj->SetFileData(nullptr);
    }
    ~TDetach() { (*this)(); }
  } Detach{Walk};
  // Also called once up front, so objects still pointing at an earlier walk's data are cleared
  // before this walk uses them; the destructor clears them again on every exit.
  Detach();

  TBitsArray TagBits;
  // One bit array per tag the root has registered, indexed by tag index.
  for (int32_t I = 0; I < Root->TagCount(); ++I) TagBits.push_back(New<TBits>());
  auto DirectoryLinks = New<TMatchDirectoryLinkRecordAllocater>();
  auto FileLinks = New<TMatchFileLinkRecordAllocater>();
  auto FileRecords = New<TFileRecordAllocater>(ExtendedFileData);
  auto DirectoryRecords = New<TDirectoryRecordAllocater>(ExtendedFileData);
  Walk.Context = {FMaskAllocaters.get(),  DirectoryLinks.get(), FileLinks.get(), FileRecords.get(),
                  DirectoryRecords.get(), ExtendedFileData,     &TagBits,        FileSelectionProgress};

  // Enabled flags and enabled chains must be evaluated before the root's children are queued.
  Root->InitializeMatching();
  TDirectoryNodeQueue ActiveDirectories;
  TMatchFileLinkQueue ActiveFiles;
  // The root's enabled children form the active queues for the entries of the root directory
  // itself.
  Root->QueueEnabledSubDirectoryNodes(Walk.Context, ActiveDirectories);
  Root->QueueEnabledFileItems(Walk.Context, ActiveFiles);
  TDirectoryQueue Directories;
  TFileQueue Files;
  const std::string SearchPath = NativeFileName(Path);
  if (!ListDirectoryEntries(Walk, SearchPath, Path, {}, ActiveDirectories, ActiveFiles, Directories, Files))
    // What is listed is the directory's content ("root\*"): a missing root is a path not found (3),
    // as for a missing directory anywhere on the path, never a file not found.
    RaiseLastOSError(Walk.LastError, (SearchPath + "/*").c_str());
  // An abort returns no selection, and the records built so far are freed with their allocators.
  if (Walk.Abort) return nullptr;
  // The selection takes over the record allocators and the tag bits and gets the root's tag
  // register.
  return New<TFileSelection>(std::move(DirectoryRecords), std::move(FileRecords), std::move(TagBits),
                             Root->TagRegister(), Path, Directories.RecHead, Files.RecHead);
}

bool TFileSelectionManager::ListDirectoryEntries(TWalk& Walk, const std::string& SearchPath,
                                                 const UnicodeString& Path, const UnicodeString& RelativePath,
                                                 TDirectoryNodeQueue& ActiveDirectories,
                                                 TMatchFileLinkQueue& ActiveFiles,
                                                 TDirectoryQueue& Directories, TFileQueue& Files) {
  std::unique_ptr<DIR, TDirCloser> Listing(::opendir(SearchPath.empty() ? "" : SearchPath.c_str()));
  // A directory that cannot be opened records errno and reports failure. The root turns this into
  // an OS error, and a subdirectory into a no-browse progress report.
  if (!Listing) {
    Walk.LastError = errno;
    return false;
  }
  TFileSelectionManagerFileData& Data = Walk.Data;
  // Entries are stat'ed relative to this descriptor, so the listing stays open while they are
  // read.
  const int Fd = ::dirfd(Listing.get());
  // A link back to a directory on the current path would repeat the walk below it until the path is
  // too long: such a directory is taken as listed and empty.
  struct stat Own {};
  if (::fstat(Fd, &Own) != 0) {
    Walk.LastError = errno;
    return false;
  }
  if (!Walk.PathGuard.Enter(Own.st_dev, Own.st_ino)) return true;
  // Leave runs on every exit after a successful Enter, including break and exceptions.
  struct TLeave {
    TDirectoryPathGuard& Guard;
    ~TLeave() { Guard.Leave(); }
  } Leave{Walk.PathGuard};
  // Without any active file item at this level, file entries are skipped before their names are
  // converted.
  const bool WithFiles = !ActiveFiles.IsEmpty();
  IFileSelectionProgress* Progress = Walk.Context.RecProgress;
  // Points the entry data at this level; a sub-level listed in between changes it.
  auto PointAtLevel = [&] {
    Data.RecPath = Path;
    Data.RecRelativePath = RelativePath;
    Data.RecDirectoryFd = Fd;
  };
  // PointAt marks the cached stat data stale for the new entry.
  auto PointAt = [&](const char* NativeName, const UnicodeString& Name, bool IsLink) {
    Data.RecNativeName = NativeName;
    Data.RecFilename = Name;
    Data.RecIsLink = IsLink;
    Data.RecFindDataValid = false;
  };
  PointAtLevel();
  while (const dirent* Entry = ::readdir(Listing.get())) {
    const char* NativeName = Entry->d_name;
    if (std::strcmp(NativeName, ".") == 0 || std::strcmp(NativeName, "..") == 0) continue;
    const bool IsLink = Entry->d_type == DT_LNK;
    // The name stays empty until the entry is known to be needed; FindData works from the native
    // name alone.
    PointAt(NativeName, UnicodeString(), IsLink);
    bool IsDirectory = Entry->d_type == DT_DIR;
    // Links and file systems that do not say: the attributes decide, so directory links are entered.
    if (IsLink || Entry->d_type == DT_UNKNOWN)
      IsDirectory = (Data.FindData().RecFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A file entry that no file item could take is dropped here.
    if (!IsDirectory && !WithFiles) continue;
    const UnicodeString Name = OSNameToUnicode(NativeName);
    Data.RecFilename = Name;
    if (IsDirectory) {
      // Only the directory object points at the entry during its progress callback, and only the
      // file object for a file.
      Walk.FileObj->SetFileData(nullptr);
      Walk.DirectoryObj->SetFileData(&Data);
      // A progress callback may set Abort, which is checked right after each callback and stops
      // the listing.
      if (Progress) Progress->DirectoryProgress(Walk.Abort);
      if (Walk.Abort) break;
      const bool Listed =
          ProcessSubDirectory(Walk, SearchPath, Path, RelativePath, ActiveDirectories, Directories);
      // The sub-listing reused the shared entry data, so this level's path and descriptor are
      // restored.
      PointAtLevel();
      if (!Listed) {
        if (Walk.Abort) break;
        // The entry is pointed at again, because the failed sub-listing may have changed the
        // shared data, before the no-browse report.
        PointAt(NativeName, Name, IsLink);
        Walk.FileObj->SetFileData(nullptr);
        Walk.DirectoryObj->SetFileData(&Data);
        if (Progress) Progress->DirectoryNoBrowseProgress(Walk.Abort);
      }
      if (Walk.Abort) break;
    } else {
      Walk.DirectoryObj->SetFileData(nullptr);
      Walk.FileObj->SetFileData(&Data);
      if (Progress) Progress->FileProgress(Walk.Abort);
      if (Walk.Abort) break;
      ProcessFileEntry(Walk, ActiveFiles, Files);
    }
  }
  return true;
}

bool TFileSelectionManager::ProcessSubDirectory(TWalk& Walk, const std::string& SearchPath,
                                                const UnicodeString& Path, const UnicodeString& RelativePath,
                                                TDirectoryNodeQueue& ActiveDirectories,
                                                TDirectoryQueue& Directories) {
  TFileSelectionManagerFileData& Data = Walk.Data;
  const UnicodeString Name = Data.RecFilename;
  TTagIndexes Tags;
  // DoContinue starts true, so the first active node is always tried; the loop stops after the
  // first node that clears it.
  bool DoContinue = true;
  bool AlwaysIncludeDirectory = false;
  TDirectoryNodeQueue SubDirectoryLinks;
  TMatchFileLinkQueue SubFileLinks;
  for (PMatchDirectoryLinkRecord L = ActiveDirectories.RecHead; L && DoContinue; L = L->RecNext)
    L->RecNode->Match(Walk.Context, Name, Tags, L, SubDirectoryLinks, SubFileLinks, DoContinue,
                      AlwaysIncludeDirectory);

  // The listing below changes the entry data: what the record keeps of this entry is read first.
  TFindData Own;
  if (Walk.Context.RecExtendedFileData) Own = Data.FindData();
  bool Result = true;
  TDirectoryQueue SubDirectories;
  TFileQueue SubFiles;
  // The subdirectory is opened only when some node queued work below it.
  if (!SubDirectoryLinks.IsEmpty() || !SubFileLinks.IsEmpty()) {
    std::string SubSearchPath = SearchPath;
    // A separator is added unless the search path already ends in "/".
    if (SubSearchPath.empty() || SubSearchPath.back() != '/') SubSearchPath += '/';
    SubSearchPath += Data.RecNativeName;
    // The sub-level's path is this level's path plus the name; at the top level the relative path
    // is just the name.
    Result = ListDirectoryEntries(Walk, SubSearchPath, JoinPath(Path, Name), JoinRelative(RelativePath, Name),
                                  SubDirectoryLinks, SubFileLinks, SubDirectories, SubFiles);
    // On abort nothing is recorded for this directory.
    if (Walk.Abort) return Result;
  }
  // A directory is kept when anything inside it was kept, or when a match asked for it to be
  // included always.
  if (!SubDirectories.IsEmpty() || !SubFiles.IsEmpty() || AlwaysIncludeDirectory) {
    TDirectoryRecord* D = Walk.Context.RecDirectoryRecordAllocater->NewRecord();
    D->RecName = Name;
    D->RecFirstSubDirectory = SubDirectories.RecHead;
    D->RecFirstFile = SubFiles.RecHead;
    // The parent links of the children are set only now, because the record is created after its
    // children.
    for (TDirectoryRecord* S = D->RecFirstSubDirectory; S; S = S->RecNext) S->RecContainingDirectory = D;
    for (TFileRecord* F = D->RecFirstFile; F; F = F->RecNext) F->RecContainingDirectory = D;
    // GetExtraData gives null when the allocator was made without extended data, so Own is used
    // only when it was read.
    if (TExtraDirectoryDataRecord* X = Walk.Context.RecDirectoryRecordAllocater->GetExtraData(D)) {
      X->RecFileAttributes = Own.RecFileAttributes;
      X->RecCreationTime = Own.RecCreationTime;
      X->RecLastAccessTime = Own.RecLastAccessTime;
      X->RecLastWriteTime = Own.RecLastWriteTime;
    }
    Directories.Append(D);
    // Only records that some match tagged take a tag position.
    if (!Tags.empty()) TagRecord(Walk, Tags, D->RecTagIndex);
  }
  // The link records go back to their allocators; only directory and file records outlive the
  // walk.
  Walk.Context.RecMatchDirectoryLinkRecordAllocater->ReleaseQueue(SubDirectoryLinks);
  Walk.Context.RecMatchFileLinkRecordAllocater->ReleaseQueue(SubFileLinks);
  return Result;
}

void TFileSelectionManager::ProcessFileEntry(TWalk& Walk, TMatchFileLinkQueue& ActiveFiles,
                                             TFileQueue& Files) {
  TFileSelectionManagerFileData& Data = Walk.Data;
  TTagIndexes Tags;
  bool DoContinue = true;
  bool Include = false;
  // Every active item is tried in queue order until one clears DoContinue.
  for (TMatchFileLinkRecord* L = ActiveFiles.RecHead; L && DoContinue; L = L->RecNext)
    L->RecItem->Match(Walk.Context, Data.RecFilename, Tags, Include, DoContinue);
  // A file is recorded only if some item included it; tags alone do not keep it.
  if (!Include) return;
  TFileRecord* F = Walk.Context.RecFileRecordAllocater->NewRecord();
  F->RecName = Data.RecFilename;
  if (TExtraFileDataRecord* X = Walk.Context.RecFileRecordAllocater->GetExtraData(F)) {
    // Stat'ed now if no earlier property read did so.
    const TFindData& Find = Data.FindData();
    X->RecFileAttributes = Find.RecFileAttributes;
    X->RecCreationTime = Find.RecCreationTime;
    X->RecLastAccessTime = Find.RecLastAccessTime;
    X->RecLastWriteTime = Find.RecLastWriteTime;
    X->RecFileSize = Find.RecFileSize;
  }
  Files.Append(F);
  if (!Tags.empty()) TagRecord(Walk, Tags, F->RecTagIndex);
}

void TFileSelectionManager::TagRecord(TWalk& Walk, const TTagIndexes& Tags, int32_t& RecTagIndex) {
  TBitsArray& Bits = *Walk.Context.RecTagBits;
  // Each tagged record takes the next position, and its tags set that bit. Example: the first
  // tagged record, with tags {1,3}, gets position 0 and sets bit 0 in arrays 1 and 3.
  RecTagIndex = Walk.NextTagIndex++;
  for (int32_t T : Tags) {
    // A tag of another template has no bit set here.
    if (T < 0 || static_cast<std::size_t>(T) >= Bits.size()) throw EFileSelectionManager(SInvalidOperation);
    Bits[static_cast<std::size_t>(T)]->SetBits(RecTagIndex, true);
  }
}

// ---- merging ---------------------------------------------------------------------------------------

namespace {

struct TMergePools {
  TRecordAllocater& Directories;
  TRecordAllocater& Files;
};

TFileMatchRecord* MergeFiles(TMergePools& Pools, TFileRecord* A, TFileRecord* B) {
  TFileMatchRecordQueue Queue;
  while (A || B) {
    auto* M = ::new (Pools.Files.New()) TFileMatchRecord{};
    // A missing side compares as greater, so the other side drains. C<0 takes only A, C>0 only B,
    // and C=0 pairs both: A {a,c} and B {b,c} give (a,-), (-,b), (c,c).
    const int32_t C = !A ? 1 : !B ? -1 : CompareText(A->RecName.view(), B->RecName.view());
    if (C <= 0) M->RecSourceA = std::exchange(A, A->RecNext);
    if (C >= 0) M->RecSourceB = std::exchange(B, B->RecNext);
    Queue.Append(M);
  }
  return Queue.RecHead;
}

TDirectoryMatchRecord* MergeDirectories(TMergePools& Pools, TDirectoryRecord* A, TDirectoryRecord* B) {
  TDirectoryMatchRecordQueue Queue;
  while (A || B) {
    auto* M = ::new (Pools.Directories.New()) TDirectoryMatchRecord{};
    const int32_t C = !A ? 1 : !B ? -1 : CompareText(A->RecName.view(), B->RecName.view());
    if (C <= 0) M->RecSourceA = std::exchange(A, A->RecNext);
    if (C >= 0) M->RecSourceB = std::exchange(B, B->RecNext);
    Queue.Append(M);
    // Children are merged from whichever sides the pair has, so a directory found on one side only
    // is copied with its whole subtree paired against nothing.
    M->RecFirstDirectory =
        MergeDirectories(Pools, M->RecSourceA ? M->RecSourceA->RecFirstSubDirectory : nullptr,
                         M->RecSourceB ? M->RecSourceB->RecFirstSubDirectory : nullptr);
    M->RecFirstFile = MergeFiles(Pools, M->RecSourceA ? M->RecSourceA->RecFirstFile : nullptr,
                                 M->RecSourceB ? M->RecSourceB->RecFirstFile : nullptr);
  }
  return Queue.RecHead;
}

}  // namespace

std::unique_ptr<TMergedFileSelection> TFileSelectionManager::MergeFileSelections(TFileSelection* SourceA,
                                                                                 TFileSelection* SourceB) {
  if (!SourceA || !SourceB) throw EFileSelectionManager(SInvalidOperation);
  // Both sources are sorted first, because the merge walks the sibling lists in CompareText order
  // and relies on it.
  SourceA->SetSorted(true);
  SourceB->SetSorted(true);
  auto FileMatches = New<TRecordAllocater>(sizeof(TFileMatchRecord), cItemPageSize, alNativeSize, plGlobal);
  auto DirectoryMatches =
      New<TRecordAllocater>(sizeof(TDirectoryMatchRecord), cItemPageSize, alNativeSize, plGlobal);
  // The match records go into these two pools, which the merged selection takes over.
  TMergePools Pools{*DirectoryMatches, *FileMatches};
  TFileMatchRecord* FirstFile = MergeFiles(Pools, SourceA->FirstFile(), SourceB->FirstFile());
  TDirectoryMatchRecord* FirstDirectory =
      MergeDirectories(Pools, SourceA->FirstDirectory(), SourceB->FirstDirectory());
  return New<TMergedFileSelection>(std::move(DirectoryMatches), std::move(FileMatches), SourceA, SourceB,
                                   FirstDirectory, FirstFile);
}

}  // namespace Vesk
