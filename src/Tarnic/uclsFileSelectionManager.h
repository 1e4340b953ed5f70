// The file selection manager: templates of directory and file matches, built while a program loads,
// and the walk that turns a template and a root directory into a file selection.
//
// A template is a tree of directory match nodes (by mask, by expression, by a list of names) with file
// match items below them. A walk lists a directory only when some node or item is active inside it;
// the nodes active at a level are a queue of links, each remembering the path relative to the
// directory where its node became active, so that a mask such as "src\*\test\" is matched one level at
// a time. A selection keeps only the directories with something selected below them (or those a match
// asks to keep), as small pooled records whose paths are rebuilt from the parent chain when asked.
//
// Parameters of nodes and items are expressions, read once per walk (InitializeMatching) so that they
// see the script's variables as they are when the walk starts.
//
// Everything runs on the thread that executes the script; nothing is locked. The tag counter belongs
// to the walk, and so may the objects that show the entry being looked at: a statement hands in its
// own, so that a walk started from a progress callback of another leaves the outer one's entry and
// tag positions alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Classes/Bits.h"
#include "Platform/Core/TypInfo.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsXmlScriptingFileInfo.h"
#include "Utils/uclsHashUtils.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsSystemCalls.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// The mask machines live in the manager's pools (the mask headers stay out of this one).
struct TMaskState;
using PMaskState = TMaskState*;
struct TMaskAllocatersRecord;

// What a directory match answers.
enum TExpressionMatchKind : uint8_t { mkNone, mkMatchThis, mkMatchAndRetrySubDirectory, mkRetrySubDirectory };

// Tag indexes, ascending and without duplicates.
using TTagIndexes = std::vector<int32_t>;
// The sorted union of Dest and Src, into Dest.
void MergeTagIndexes(TTagIndexes& Dest, const TTagIndexes& Src);

// A singly linked list of pool records with its tail, for appending.
template <class T>
struct TRecordQueue {
  T* RecHead = nullptr;
  T* RecTail = nullptr;
  void Append(T* Item) noexcept {
    Item->RecNext = nullptr;
    if (RecTail) RecTail->RecNext = Item;
    else RecHead = Item;
    RecTail = Item;
  }
  bool IsEmpty() const noexcept { return RecHead == nullptr; }
};

// A hash index of records named by a string field, compared without regard to the case of a to z.
template <class TRecord, UnicodeString TRecord::*Key>
class TAsciiNameHashIndex : public TAbstractHashIndex {
  VESK_CLASS(TAsciiNameHashIndex, TAbstractHashIndex)
  TAsciiNameHashIndex() : TAbstractHashIndex(TRecordFinalizer::Destroying<TRecord>()) {}
  // The record of Name; nil when absent and not Create.
  TRecord* FindName(const UnicodeString& Name, bool Create) {
    void* Data = nullptr;
    if (!Find(&Name, Data, Create) && !Create) return nullptr;
    return static_cast<TRecord*>(Data);
  }
  template <class F>
  void ForEach(F&& Proc) {
    void* Data = nullptr;
    for (bool More = FindFirst(Data); More; More = FindNext(Data)) Proc(*static_cast<TRecord*>(Data));
  }

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override {
    TAbstractHashIndex::InitializeParams(Params);
    Params.RecDataRecordSize = sizeof(TRecord);
  }
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return SameText(*static_cast<const UnicodeString*>(Parameter), static_cast<const TRecord*>(Data)->*Key);
  }
  uint32_t DetermineHashValue(const void* Data) override {
    return CaseInsensitiveStringHash(static_cast<const TRecord*>(Data)->*Key);
  }
  uint32_t DetermineParameterHashValue(const void* Parameter) override {
    return CaseInsensitiveStringHash(*static_cast<const UnicodeString*>(Parameter));
  }
  void InitializeData(void* Data, const void* Parameter, uint32_t) override {
    auto* R = ::new (Data) TRecord{};
    R->*Key = *static_cast<const UnicodeString*>(Parameter);
  }
};

// ---- tags ------------------------------------------------------------------------------------------

struct TTagRegisterDataRecord {
  UnicodeString RecTag;  // as first written
  int32_t RecIndex = 0;
};
using TTagRegisterBase = TAsciiNameHashIndex<TTagRegisterDataRecord, &TTagRegisterDataRecord::RecTag>;

// The tags of one template, numbered 0, 1, 2 ... in order of first registration. Shared by the
// template and the selections made with it, which count references.
class TTagRegister : public TTagRegisterBase {
  VESK_CLASS(TTagRegister, TTagRegisterBase)
  TTagRegister() = default;
  int32_t TagIndex(const UnicodeString& Identifier);
  bool HasTagIndex(const UnicodeString& Identifier, int32_t& Index);
  void AddRef() noexcept { ++FRefCnt; }
  // Frees the register with its last reference.
  void ReleaseRef();
  int32_t TagCount() const noexcept { return FNextTagIndex; }
  int32_t RefCount() const noexcept { return FRefCnt; }

 private:
  int32_t FNextTagIndex = 0;
  int32_t FRefCnt = 0;
};

// ---- parameters ------------------------------------------------------------------------------------

struct TDirectoryParameterValueProviders {
  TComPtr<IValueProvider> RecEnabled, RecEnabledChilds, RecAlwaysIncludeDirectoryOnMatch, RecContinueOnMatch,
      RecTaggingEnabled;
};
struct TDirectoryParameters {
  bool RecEnabled = true, RecEnabledChilds = true, RecAlwaysIncludeDirectoryOnMatch = false,
       RecContinueOnMatch = true, RecTaggingEnabled = true;
};
struct TFileParameterValueProviders {
  TComPtr<IValueProvider> RecEnabled, RecInclude, RecContinueOnMatch, RecTaggingEnabled;
};
struct TFileMatchParameters {
  bool RecEnabled = true, RecInclude = true, RecContinueOnMatch = true, RecTaggingEnabled = true;
};

// ---- walk-time records -----------------------------------------------------------------------------

class TMatchDirectoryNode;
class TMatchFileItem;

// Node N is active at this level; RecRelativePath is empty when N became active through its parent's
// match and ends with "\" when a retry carried N on.
struct TMatchDirectoryLinkRecord {
  TMatchDirectoryNode* RecNode = nullptr;
  TMatchDirectoryLinkRecord* RecNext = nullptr;
  UnicodeString RecRelativePath;
};
using PMatchDirectoryLinkRecord = TMatchDirectoryLinkRecord*;
struct TMatchFileLinkRecord {
  TMatchFileItem* RecItem = nullptr;
  TMatchFileLinkRecord* RecNext = nullptr;
};
using TDirectoryNodeQueue = TRecordQueue<TMatchDirectoryLinkRecord>;
using TMatchFileLinkQueue = TRecordQueue<TMatchFileLinkRecord>;

// A pool of link records that hands out the links of released queues first, so that a deep walk keeps
// only the links of the directories being processed.
template <class TRecord>
class TLinkRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TLinkRecordAllocater, TRecordAllocater)
  TLinkRecordAllocater()
      : TRecordAllocater(sizeof(TRecord), 0x4000, alNativeSize, plGlobal,
                         TRecordFinalizer::Destroying<TRecord>()) {}
  TRecord* NewLink() {
    TRecord* R = FReleasedItems.RecHead;
    if (R) {
      FReleasedItems.RecHead = R->RecNext;
      if (!FReleasedItems.RecHead) FReleasedItems.RecTail = nullptr;
      R->~TRecord();
    } else {
      R = static_cast<TRecord*>(New());
    }
    return ::new (R) TRecord{};
  }
  void ReleaseQueue(TRecordQueue<TRecord>& Queue) noexcept {
    if (Queue.IsEmpty()) return;
    if (FReleasedItems.RecTail) FReleasedItems.RecTail->RecNext = Queue.RecHead;
    else FReleasedItems.RecHead = Queue.RecHead;
    FReleasedItems.RecTail = Queue.RecTail;
    Queue = {};
  }

 private:
  TRecordQueue<TRecord> FReleasedItems;
};
using TMatchDirectoryLinkRecordAllocater = TLinkRecordAllocater<TMatchDirectoryLinkRecord>;
using TMatchFileLinkRecordAllocater = TLinkRecordAllocater<TMatchFileLinkRecord>;

// ---- selection records -----------------------------------------------------------------------------

struct TDirectoryRecord;
struct TFileRecord {
  TFileRecord* RecNext = nullptr;
  TDirectoryRecord* RecContainingDirectory = nullptr;  // nil in the root
  UnicodeString RecName;
  int32_t RecTagIndex = -1;  // the tag position, -1 without tags
};
struct TExtraFileDataRecord {
  uint32_t RecFileAttributes = 0;
  uint64_t RecCreationTime = 0, RecLastAccessTime = 0, RecLastWriteTime = 0;
  uint64_t RecFileSize = 0;
  char16_t RecAlternateFileName[14] = {};  // the file system keeps no short names here: always empty
};
struct TDirectoryRecord {
  TDirectoryRecord* RecNext = nullptr;
  TDirectoryRecord* RecContainingDirectory = nullptr;  // nil directly below the root
  TDirectoryRecord* RecFirstSubDirectory = nullptr;
  TFileRecord* RecFirstFile = nullptr;
  UnicodeString RecName;
  int32_t RecTagIndex = -1;
};
struct TExtraDirectoryDataRecord {
  uint32_t RecFileAttributes = 0;
  uint64_t RecCreationTime = 0, RecLastAccessTime = 0, RecLastWriteTime = 0;
  char16_t RecAlternateFileName[14] = {};
};
using TFileQueue = TRecordQueue<TFileRecord>;
using TDirectoryQueue = TRecordQueue<TDirectoryRecord>;

// A pool of selection records, each followed by its extra data when the pool keeps extended data.
template <class TRecord, class TExtra>
class TSelectionRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TSelectionRecordAllocater, TRecordAllocater)

 private:
  static constexpr uint32_t cExtraOffset =
      (sizeof(TRecord) + alignof(TExtra) - 1) / alignof(TExtra) * alignof(TExtra);

 public:
  explicit TSelectionRecordAllocater(bool HasExtendedFileData)
      : TRecordAllocater(HasExtendedFileData ? cExtraOffset + sizeof(TExtra) : sizeof(TRecord), 0x10000,
                         alNativeSize, plGlobal, TRecordFinalizer::Destroying<TRecord>()),
        FHasExtendedFileData(HasExtendedFileData) {}
  bool HasExtendedFileData() const noexcept { return FHasExtendedFileData; }
  TRecord* NewRecord() {
    void* Data = New();
    if (FHasExtendedFileData) ::new (static_cast<uint8_t*>(Data) + cExtraOffset) TExtra{};
    return ::new (Data) TRecord{};
  }
  // The extra part of a record; nil without extended data.
  TExtra* GetExtraData(const TRecord* Record) const noexcept {
    if (!FHasExtendedFileData || !Record) return nullptr;
    return reinterpret_cast<TExtra*>(reinterpret_cast<uint8_t*>(const_cast<TRecord*>(Record)) + cExtraOffset);
  }

 private:
  bool FHasExtendedFileData;
};
using TFileRecordAllocater = TSelectionRecordAllocater<TFileRecord, TExtraFileDataRecord>;
using TDirectoryRecordAllocater = TSelectionRecordAllocater<TDirectoryRecord, TExtraDirectoryDataRecord>;

using TBitsArray = std::vector<std::unique_ptr<TBits>>;

// The walk's callbacks; setting Abort stops the walk and gives no selection.
class IFileSelectionProgress : public virtual IInterface {
  VESK_INTERFACE(IFileSelectionProgress, "{8C1E4B72-3A9D-4F60-B5E2-7D0C19A4F3B8}")
 public:
  virtual void FileProgress(bool& Abort) = 0;
  virtual void DirectoryProgress(bool& Abort) = 0;
  virtual void DirectoryNoBrowseProgress(bool& Abort) = 0;
};

// What every match operation receives during a walk (the state handler has a context of its own).
namespace FileSelection {
struct TContext {
  TMaskAllocatersRecord* RecMaskAllocaters = nullptr;
  TMatchDirectoryLinkRecordAllocater* RecMatchDirectoryLinkRecordAllocater = nullptr;
  TMatchFileLinkRecordAllocater* RecMatchFileLinkRecordAllocater = nullptr;
  TFileRecordAllocater* RecFileRecordAllocater = nullptr;
  TDirectoryRecordAllocater* RecDirectoryRecordAllocater = nullptr;
  bool RecExtendedFileData = false;  // the find information level: with or without extended data
  TBitsArray* RecTagBits = nullptr;
  IFileSelectionProgress* RecProgress = nullptr;
};
}  // namespace FileSelection
using TMatchContext = FileSelection::TContext;

// ---- directory match nodes -------------------------------------------------------------------------

class TMatchDirectoryNode : public TObject {
  VESK_CLASS(TMatchDirectoryNode, TObject)
  TMatchDirectoryNode() = default;
  TMatchDirectoryNode* Next() const noexcept { return FNext; }
  virtual bool Enabled() const { return true; }
  virtual void InitializeMatching() {}
  // Name: the sub-directory being considered; ParentLink: the link through which this node is active.
  virtual void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
                     PMatchDirectoryLinkRecord ParentLink, TDirectoryNodeQueue& ToMatchDirectoryQueue,
                     TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue, bool& AlwaysIncludeDirectory) {}
  virtual bool SelectsFiles() const { return false; }
  // The parameters of the walk from their providers; the class names the evaluator in errors.
  static void InitParameters(TClass Cls, const TDirectoryParameterValueProviders& DirectoryProviders,
                             TDirectoryParameters& DirectoryParameters);

 private:
  friend class TChildItemsDirectoryNode;
  TMatchDirectoryNode* FNext = nullptr;
  TMatchDirectoryNode* FNextEnabled = nullptr;
};

class TMatchFileItem : public TObject {
  VESK_CLASS(TMatchFileItem, TObject)
  TMatchFileItem() = default;
  TMatchFileItem* Next() const noexcept { return FNext; }
  virtual bool Enabled() const { return true; }
  virtual void InitializeMatching() {}
  // Name: the bare file name.
  virtual void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
                     bool& Include, bool& DoContinue) {}
  static void InitParameters(TClass Cls, const TFileParameterValueProviders& FileValueProviders,
                             TFileMatchParameters& FileMatchParameters);

 private:
  friend class TChildItemsDirectoryNode;
  TMatchFileItem* FNext = nullptr;
  TMatchFileItem* FNextEnabled = nullptr;
};

// A node with child nodes and file items, which it owns.
class TChildItemsDirectoryNode : public TMatchDirectoryNode {
  VESK_CLASS(TChildItemsDirectoryNode, TMatchDirectoryNode)
  TChildItemsDirectoryNode() = default;
  ~TChildItemsDirectoryNode() override;
  void InitializeMatching() override;
  void AddMatchSubDirectoryNode(std::unique_ptr<TMatchDirectoryNode> Node) noexcept;
  void AddMatchFileItem(std::unique_ptr<TMatchFileItem> Item) noexcept;
  // One link per enabled child, in enabled-list order.
  void QueueEnabledSubDirectoryNodes(const TMatchContext& Context, TDirectoryNodeQueue& Queue) const;
  void QueueEnabledFileItems(const TMatchContext& Context, TMatchFileLinkQueue& Queue) const;
  TMatchDirectoryNode* FirstSubDirectoryMatch() const noexcept { return FSubDirectoryMatchHead; }
  TMatchFileItem* FirstFileMatch() const noexcept { return FFileMatchHead; }

 private:
  TMatchDirectoryNode* FEnabledSubDirectoryMatchHead = nullptr;
  TMatchFileItem* FEnabledFileMatchHead = nullptr;
  TMatchDirectoryNode* FSubDirectoryMatchHead = nullptr;
  TMatchDirectoryNode* FSubDirectoryMatchTail = nullptr;
  TMatchFileItem* FFileMatchHead = nullptr;
  TMatchFileItem* FFileMatchTail = nullptr;
};

// A node that decides by itself whether a directory matches (by mask or by expression).
class TBaseMatchDirectoryNode : public TChildItemsDirectoryNode {
  VESK_CLASS(TBaseMatchDirectoryNode, TChildItemsDirectoryNode)
  TBaseMatchDirectoryNode(const TDirectoryParameterValueProviders& DirectoryProviders,
                          const TTagIndexes& Tags)
      : FDirectoryProviders(DirectoryProviders), FTags(Tags) {}
  bool Enabled() const override { return FDirectoryParameters.RecEnabled; }
  void InitializeMatching() override;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
             PMatchDirectoryLinkRecord ParentLink, TDirectoryNodeQueue& ToMatchDirectoryQueue,
             TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue, bool& AlwaysIncludeDirectory) override;
  // RelativePath ends with "\".
  virtual TExpressionMatchKind MatchPath(const TMatchContext& Context, const UnicodeString& RelativePath) = 0;
  const TDirectoryParameters& DirectoryParameters() const noexcept { return FDirectoryParameters; }

 private:
  TDirectoryParameterValueProviders FDirectoryProviders;
  TDirectoryParameters FDirectoryParameters;
  TTagIndexes FTags;
};

class TMaskMatchDirectoryNode : public TBaseMatchDirectoryNode {
  VESK_CLASS(TMaskMatchDirectoryNode, TBaseMatchDirectoryNode)
  // Takes the compiled mask, which goes back to MaskAllocaters with the node.
  TMaskMatchDirectoryNode(const TDirectoryParameterValueProviders& DirectoryProviders,
                          const TTagIndexes& Tags, PMaskState MatchMask, const UnicodeString& MatchMaskS,
                          TMaskAllocatersRecord& MaskAllocaters)
      : TBaseMatchDirectoryNode(DirectoryProviders, Tags),
        FMatchMask(MatchMask),
        FMatchMaskS(MatchMaskS),
        FMaskAllocaters(MaskAllocaters) {}
  ~TMaskMatchDirectoryNode() override;
  TExpressionMatchKind MatchPath(const TMatchContext& Context, const UnicodeString& RelativePath) override;
  const UnicodeString& MatchMaskS() const noexcept { return FMatchMaskS; }

 private:
  PMaskState FMatchMask;
  UnicodeString FMatchMaskS;
  TMaskAllocatersRecord& FMaskAllocaters;
};

class TExpressionMatchDirectoryNode : public TBaseMatchDirectoryNode {
  VESK_CLASS(TExpressionMatchDirectoryNode, TBaseMatchDirectoryNode)
  TExpressionMatchDirectoryNode(const TDirectoryParameterValueProviders& DirectoryProviders,
                                const TTagIndexes& Tags, TComPtr<IValueProvider> ExpressionVP)
      : TBaseMatchDirectoryNode(DirectoryProviders, Tags), FExpressionVP(std::move(ExpressionVP)) {}
  // The expression reads the directory through the manager's directory object.
  TExpressionMatchKind MatchPath(const TMatchContext& Context, const UnicodeString& RelativePath) override;

 private:
  TComPtr<IValueProvider> FExpressionVP;
};

// The root of a template; never matched itself.
class TFileSelectionTemplate : public TChildItemsDirectoryNode {
  VESK_CLASS(TFileSelectionTemplate, TChildItemsDirectoryNode)
  TFileSelectionTemplate() = default;
  ~TFileSelectionTemplate() override;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
             PMatchDirectoryLinkRecord ParentLink, TDirectoryNodeQueue& ToMatchDirectoryQueue,
             TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue, bool& AlwaysIncludeDirectory) override;
  // The index of a tag, entered on first use.
  int32_t TagIndex(const UnicodeString& Identifier);
  TTagRegister* TagRegister() const noexcept { return FTagRegister; }
  int32_t TagCount() const noexcept { return FTagRegister ? FTagRegister->TagCount() : 0; }

 private:
  TTagRegister* FTagRegister = nullptr;  // one reference held
};

class TListItemDirectoryNode;

// One "Directory" entry of a list.
struct TMatchDirectoryItemRecord {
  std::unique_ptr<TListItemDirectoryNode> RecDirectoryNode;
  TDirectoryParameterValueProviders RecDirectoryValueProviders;
  TDirectoryParameters RecDirectoryParameters;
  TTagIndexes RecTags;
  TMatchDirectoryItemRecord* RecNext = nullptr;         // same name, declaration order
  TMatchDirectoryItemRecord* RecNextEnabled = nullptr;  // same name, enabled only
  ~TMatchDirectoryItemRecord();
};
struct TMatchDirectoryRegisterDataRecord {
  UnicodeString RecFilename;
  TMatchDirectoryItemRecord* RecEnabledHead = nullptr;
  TMatchDirectoryItemRecord* RecHead = nullptr;
  TMatchDirectoryItemRecord* RecTail = nullptr;
};
using TMatchDirectoryRegister =
    TAsciiNameHashIndex<TMatchDirectoryRegisterDataRecord, &TMatchDirectoryRegisterDataRecord::RecFilename>;

struct TMatchFileItemRecord {
  TFileParameterValueProviders RecFileValueProviders;
  TTagIndexes RecTagIndexes;
  TFileMatchParameters RecFileMatchParameters;
  TMatchFileItemRecord* RecNext = nullptr;
  TMatchFileItemRecord* RecNextEnabled = nullptr;
};
struct TMatchFilenameRegisterDataRecord {
  UnicodeString RecFilename;
  TMatchFileItemRecord* RecHead = nullptr;
  TMatchFileItemRecord* RecEnabledHead = nullptr;
  TMatchFileItemRecord* RecTail = nullptr;
};
using TMatchFilenameRegister =
    TAsciiNameHashIndex<TMatchFilenameRegisterDataRecord, &TMatchFilenameRegisterDataRecord::RecFilename>;

// A list of named directories; applies to the direct sub-directories of where it is active.
class TListDirectoryNode : public TMatchDirectoryNode {
  VESK_CLASS(TListDirectoryNode, TMatchDirectoryNode)
  TListDirectoryNode() = default;
  void InitializeMatching() override;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
             PMatchDirectoryLinkRecord ParentLink, TDirectoryNodeQueue& ToMatchDirectoryQueue,
             TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue, bool& AlwaysIncludeDirectory) override;
  TListItemDirectoryNode* AddItem(TRecordAllocater& ItemAllocater,
                                  const TDirectoryParameterValueProviders& DirectoryProviders,
                                  const TTagIndexes& Tags, const UnicodeString& DirectoryName);

 private:
  TInPlace<TMatchDirectoryRegister> FMatchDirectoryRegister;
};

// The children of one named directory of a list; reached only through its list.
class TListItemDirectoryNode : public TChildItemsDirectoryNode {
  VESK_CLASS(TListItemDirectoryNode, TChildItemsDirectoryNode)
  TListItemDirectoryNode() = default;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags,
             PMatchDirectoryLinkRecord ParentLink, TDirectoryNodeQueue& ToMatchDirectoryQueue,
             TMatchFileLinkQueue& ToMatchFileQueue, bool& DoContinue, bool& AlwaysIncludeDirectory) override;
};

// ---- file match items ------------------------------------------------------------------------------

// What the mask and the expression item share: parameters, tags and the effects of a match.
class TParameterMatchFileItem : public TMatchFileItem {
  VESK_CLASS(TParameterMatchFileItem, TMatchFileItem)
  TParameterMatchFileItem(const TFileParameterValueProviders& FileValueProviders,
                          const TTagIndexes& TagIndexes)
      : FFileValueProviders(FileValueProviders), FTagIndexes(TagIndexes) {}
  bool Enabled() const override { return FFileMatchParameters.RecEnabled; }
  void InitializeMatching() override;
  const TFileMatchParameters& FileMatchParameters() const noexcept { return FFileMatchParameters; }

 protected:
  void Matched(TTagIndexes& Tags, bool& Include, bool& DoContinue) const;

 private:
  TFileParameterValueProviders FFileValueProviders;
  TFileMatchParameters FFileMatchParameters;
  TTagIndexes FTagIndexes;
};

class TMaskMatchFileItem : public TParameterMatchFileItem {
  VESK_CLASS(TMaskMatchFileItem, TParameterMatchFileItem)
  TMaskMatchFileItem(const TFileParameterValueProviders& FileValueProviders, const TTagIndexes& TagIndexes,
                     PMaskState MatchMask, const UnicodeString& MatchMaskS,
                     TMaskAllocatersRecord& MaskAllocaters)
      : TParameterMatchFileItem(FileValueProviders, TagIndexes),
        FMatchMask(MatchMask),
        FMatchMaskS(MatchMaskS),
        FMaskAllocaters(MaskAllocaters) {}
  ~TMaskMatchFileItem() override;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags, bool& Include,
             bool& DoContinue) override;

 private:
  PMaskState FMatchMask;
  UnicodeString FMatchMaskS;
  TMaskAllocatersRecord& FMaskAllocaters;
};

class TExpressionMatchFileItem : public TParameterMatchFileItem {
  VESK_CLASS(TExpressionMatchFileItem, TParameterMatchFileItem)
  TExpressionMatchFileItem(const TFileParameterValueProviders& FileValueProviders,
                           const TTagIndexes& TagIndexes, TComPtr<IValueProvider> ExpressionVP)
      : TParameterMatchFileItem(FileValueProviders, TagIndexes), FExpressionVP(std::move(ExpressionVP)) {}
  // The expression reads the file through the manager's file object.
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags, bool& Include,
             bool& DoContinue) override;

 private:
  TComPtr<IValueProvider> FExpressionVP;
};

class TListMatchFileItem : public TMatchFileItem {
  VESK_CLASS(TListMatchFileItem, TMatchFileItem)
  TListMatchFileItem() = default;
  void InitializeMatching() override;
  void Match(const TMatchContext& Context, const UnicodeString& Name, TTagIndexes& Tags, bool& Include,
             bool& DoContinue) override;
  void AddFilename(TRecordAllocater& MatchFileItemRecordAllocater,
                   const TFileParameterValueProviders& FileValueProviders, const TTagIndexes& TagIndexes,
                   const UnicodeString& Filename);

 private:
  TInPlace<TMatchFilenameRegister> FMatchFilenameRegister;
};

// ---- the manager's walk-time objects ---------------------------------------------------------------

// What the listing says of an entry (attributes, file times, size).
// The entry the walk is looking at. The find data is read from the file system when first asked for.
struct TFileSelectionManagerFileData {
  UnicodeString RecRelativePath;  // of the directory being listed, empty for the root
  UnicodeString RecPath;          // of the directory being listed, as the script gave the root
  UnicodeString RecFilename;      // the entry's name
  int RecDirectoryFd = -1;        // the listing, for reading the entry's data
  std::string RecNativeName;
  bool RecIsLink = false;
  bool RecFindDataValid = false;
  TFindData RecFindData;
  const TFindData& FindData();
};

class TFileSelectionManagerFile : public TFile {
  VESK_CLASS(TFileSelectionManagerFile, TFile)
  TFileSelectionManagerFile() = default;
  void SetFileData(TFileSelectionManagerFileData* Value) noexcept { FFileData = Value; }
  UnicodeString DirectoryPath() const override;
  UnicodeString Path() const override;
  UnicodeString RelativeDirectoryPath() const override;
  UnicodeString RelativePath() const override;
  UnicodeString Filename() const override;
  UnicodeString Extension() const override;
  uint32_t Attributes() const override;
  uint64_t CreationTime() const override;
  uint64_t FileSize() const override;
  uint64_t LastAccessTime() const override;
  uint64_t LastWriteTime() const override;

 private:
  TFileSelectionManagerFileData& Data() const;
  TFileSelectionManagerFileData* FFileData = nullptr;
};

class TFileSelectionManagerDirectory : public TDirectory {
  VESK_CLASS(TFileSelectionManagerDirectory, TDirectory)
  TFileSelectionManagerDirectory() = default;
  void SetFileData(TFileSelectionManagerFileData* Value) noexcept { FFileData = Value; }
  UnicodeString Directoryname() const override;
  UnicodeString Path() const override;
  UnicodeString RelativePath() const override;
  uint64_t CreationTime() const override;
  uint64_t LastAccessTime() const override;
  uint64_t LastWriteTime() const override;
  uint32_t Attributes() const override;

 private:
  TFileSelectionManagerFileData& Data() const;
  TFileSelectionManagerFileData* FFileData = nullptr;
};

// ---- selections ------------------------------------------------------------------------------------

// The result of one walk: the kept directories and files, paths rebuilt on demand, one bit set per tag.
class TFileSelection : public TObject {
  VESK_CLASS(TFileSelection, TObject)
  // Takes the pools and the bit sets, and one reference on TagRegister (which may be nil).
  TFileSelection(std::unique_ptr<TDirectoryRecordAllocater> DirectoryRecords,
                 std::unique_ptr<TFileRecordAllocater> FileRecords, TBitsArray TagBits,
                 TTagRegister* TagRegister, const UnicodeString& RootDirectory,
                 TDirectoryRecord* FirstDirectory, TFileRecord* FirstFile);
  ~TFileSelection() override;

  UnicodeString GetFilePath(const TFileRecord* AFile) const;
  UnicodeString GetRelativeFilePath(const TFileRecord* AFile) const;
  UnicodeString GetDirectoryPath(const TDirectoryRecord* DirectoryRecord) const;
  UnicodeString GetRelativeDirectoryPath(const TDirectoryRecord* DirectoryRecord) const;
  // The bit set of a tag (bit p: the record at tag position p carries it); nil for an unknown tag.
  TBits* GetTagBits(const UnicodeString& TagIdentifier) const;

  bool Sorted() const noexcept { return FSorted; }
  // True sorts once; False does nothing.
  void SetSorted(bool Value);
  bool HasExtendedFileData() const noexcept { return FFileRecordAllocater->HasExtendedFileData(); }
  bool IsEmpty() const noexcept { return !FFirstDirectory && !FFirstFile; }
  TDirectoryRecord* FirstDirectory() const noexcept { return FFirstDirectory; }
  TFileRecord* FirstFile() const noexcept { return FFirstFile; }
  const UnicodeString& RootDirectory() const noexcept { return FRootDirectory; }
  TExtraFileDataRecord* GetExtraFileData(const TFileRecord* F) const noexcept {
    return FFileRecordAllocater->GetExtraData(F);
  }
  TExtraDirectoryDataRecord* GetExtraDirectoryData(const TDirectoryRecord* D) const noexcept {
    return FDirectoryRecordAllocater->GetExtraData(D);
  }

 private:
  std::unique_ptr<TFileRecordAllocater> FFileRecordAllocater;
  std::unique_ptr<TDirectoryRecordAllocater> FDirectoryRecordAllocater;
  UnicodeString FRootDirectory;
  TDirectoryRecord* FFirstDirectory;
  TFileRecord* FFirstFile;
  bool FSorted = false;
  TBitsArray FTagBits;
  TTagRegister* FTagRegister;
};

// A pair of records of the same name from the two merged selections; nil on the side that lacks it.
struct TFileMatchRecord {
  TFileMatchRecord* RecNext = nullptr;
  TFileRecord* RecSourceA = nullptr;
  TFileRecord* RecSourceB = nullptr;
};
struct TDirectoryMatchRecord {
  TDirectoryMatchRecord* RecNext = nullptr;
  TDirectoryMatchRecord* RecFirstDirectory = nullptr;
  TFileMatchRecord* RecFirstFile = nullptr;
  TDirectoryRecord* RecSourceA = nullptr;
  TDirectoryRecord* RecSourceB = nullptr;
};
using TFileMatchRecordQueue = TRecordQueue<TFileMatchRecord>;
using TDirectoryMatchRecordQueue = TRecordQueue<TDirectoryMatchRecord>;

// Two sorted selections side by side; borrows its sources, which must outlive it.
class TMergedFileSelection : public TObject {
  VESK_CLASS(TMergedFileSelection, TObject)
  TMergedFileSelection(std::unique_ptr<TRecordAllocater> DirectoryAllocater,
                       std::unique_ptr<TRecordAllocater> FileAllocater, TFileSelection* SourceA,
                       TFileSelection* SourceB, TDirectoryMatchRecord* FirstDirectory,
                       TFileMatchRecord* FirstFile)
      : FDirectoryAllocater(std::move(DirectoryAllocater)),
        FFileAllocater(std::move(FileAllocater)),
        FSourceA(SourceA),
        FSourceB(SourceB),
        FFirstDirectory(FirstDirectory),
        FFirstFile(FirstFile) {}
  TFileSelection* SourceA() const noexcept { return FSourceA; }
  TFileSelection* SourceB() const noexcept { return FSourceB; }
  TDirectoryMatchRecord* FirstDirectory() const noexcept { return FFirstDirectory; }
  TFileMatchRecord* FirstFile() const noexcept { return FFirstFile; }

 private:
  std::unique_ptr<TRecordAllocater> FDirectoryAllocater;
  std::unique_ptr<TRecordAllocater> FFileAllocater;
  TFileSelection* FSourceA;
  TFileSelection* FSourceB;
  TDirectoryMatchRecord* FFirstDirectory;
  TFileMatchRecord* FFirstFile;
};

// A file of a selection as scripts see it while an iteration points it at a record.
class TFileSelectionFile : public TFile {
  VESK_CLASS(TFileSelectionFile, TFile)
  explicit TFileSelectionFile(TFileSelection* FileSelection) noexcept
      : FFileSelection(FileSelection), FHasExtendedFileData(FileSelection->HasExtendedFileData()) {}
  TFileRecord* ActiveFile() const noexcept { return FActiveFile; }
  void SetActiveFile(TFileRecord* Value) noexcept { FActiveFile = Value; }
  // Raises "No extended file data in selection" without extended data.
  TExtraFileDataRecord& ActiveExtraFileData() const;
  UnicodeString DirectoryPath() const override;
  UnicodeString Path() const override;
  UnicodeString RelativeDirectoryPath() const override;
  UnicodeString RelativePath() const override;
  UnicodeString Filename() const override;
  UnicodeString Extension() const override;
  uint32_t Attributes() const override;
  uint64_t CreationTime() const override;
  uint64_t FileSize() const override;
  uint64_t LastAccessTime() const override;
  uint64_t LastWriteTime() const override;

 private:
  const TFileRecord& Active() const;
  TFileSelection* FFileSelection;
  bool FHasExtendedFileData;
  TFileRecord* FActiveFile = nullptr;
};

// A directory of a selection; no active directory stands for the root.
class TFileSelectionDirectory : public TDirectory {
  VESK_CLASS(TFileSelectionDirectory, TDirectory)
  explicit TFileSelectionDirectory(TFileSelection* FileSelection) noexcept
      : FFileSelection(FileSelection), FHasExtendedFileData(FileSelection->HasExtendedFileData()) {}
  TDirectoryRecord* ActiveDirectory() const noexcept { return FActiveDirectory; }
  void SetActiveDirectory(TDirectoryRecord* Value) noexcept { FActiveDirectory = Value; }
  // Raises "No extended file data in selection" without extended data, and for the root, of which
  // the selection keeps no data.
  TExtraDirectoryDataRecord& ActiveExtraDirectoryData() const;
  UnicodeString Directoryname() const override;
  UnicodeString Path() const override;
  UnicodeString RelativePath() const override;
  uint64_t CreationTime() const override;
  uint64_t LastAccessTime() const override;
  uint64_t LastWriteTime() const override;
  uint32_t Attributes() const override;

 private:
  TDirectoryRecord* FActiveDirectory = nullptr;
  TFileSelection* FFileSelection;
  bool FHasExtendedFileData;
};

// ---- the manager -----------------------------------------------------------------------------------

// One per loaded program: owns the templates, the pools of list entries and the mask pools.
class TFileSelectionManager : public TObject {
  VESK_CLASS(TFileSelectionManager, TObject)
  TFileSelectionManager();
  ~TFileSelectionManager() override;

  // Building, while the program loads; each node or item belongs to its parent from then on.
  TFileSelectionTemplate* AddRoot();
  TBaseMatchDirectoryNode* AddDirectoryMaskMatch(TChildItemsDirectoryNode* ParentDirectory,
                                                 const TDirectoryParameterValueProviders& DirectoryProviders,
                                                 const TTagIndexes& TagIndexes, const UnicodeString& Mask);
  TBaseMatchDirectoryNode* AddDirectoryExpressionMatch(
      TChildItemsDirectoryNode* ParentDirectory, const TDirectoryParameterValueProviders& DirectoryProviders,
      const TTagIndexes& TagIndexes, TComPtr<IValueProvider> ExpressionVP);
  TListDirectoryNode* AddDirectoryListMatch(TChildItemsDirectoryNode* ParentDirectory);
  TListItemDirectoryNode* AddDirectoryListItemMatch(
      TListDirectoryNode* ListDirectory, const TDirectoryParameterValueProviders& DirectoryValueProviders,
      const TTagIndexes& TagIndexes, const UnicodeString& DirectoryName);
  TMatchFileItem* AddFileMaskMatch(TChildItemsDirectoryNode* Directory,
                                   const TFileParameterValueProviders& FileValueProviders,
                                   const TTagIndexes& TagIndexes, const UnicodeString& Mask);
  TMatchFileItem* AddFileExpressionMatch(TChildItemsDirectoryNode* Directory,
                                         const TFileParameterValueProviders& FileValueProviders,
                                         const TTagIndexes& TagIndexes, TComPtr<IValueProvider> ExpressionVP);
  TListMatchFileItem* AddFileListMatch(TChildItemsDirectoryNode* Directory);
  void AddFileListFile(TListMatchFileItem* FileList, const TFileParameterValueProviders& FileValueProviders,
                       const TTagIndexes& TagIndexes, const UnicodeString& Filename);

  // Walks Path with Root. A new selection owned by the caller, or nil when a progress callback aborted.
  // A root that cannot be listed raises the system's error.
  std::unique_ptr<TFileSelection> ProcessRootDirectory(TFileSelectionTemplate* Root, bool ExtendedFileData,
                                                       const UnicodeString& Path,
                                                       IFileSelectionProgress* FileSelectionProgress);
  // The same, showing the entry through FileObj and DirectoryObj instead of the manager's objects.
  std::unique_ptr<TFileSelection> ProcessRootDirectory(TFileSelectionTemplate* Root, bool ExtendedFileData,
                                                       const UnicodeString& Path,
                                                       IFileSelectionProgress* FileSelectionProgress,
                                                       TFileSelectionManagerFile& FileObj,
                                                       TFileSelectionManagerDirectory& DirectoryObj);
  // Sorts both (they stay sorted) and pairs their entries by name; the sources must outlive the result.
  std::unique_ptr<TMergedFileSelection> MergeFileSelections(TFileSelection* SourceA, TFileSelection* SourceB);

  // What match expressions and progress bodies read during a walk.
  TFileSelectionManagerFile* FileObj() const noexcept { return FFileObj.get(); }
  TFileSelectionManagerDirectory* DirectoryObj() const noexcept { return FDirectoryObj.get(); }
  TMaskAllocatersRecord& MaskAllocaters() noexcept { return *FMaskAllocaters; }

 private:
  struct TWalk;
  PMaskState CompilePathMask(const UnicodeString& Mask, bool DirectoryMask);
  bool ListDirectoryEntries(TWalk& Walk, const std::string& SearchPath, const UnicodeString& Path,
                            const UnicodeString& RelativePath, TDirectoryNodeQueue& ActiveDirectories,
                            TMatchFileLinkQueue& ActiveFiles, TDirectoryQueue& Directories,
                            TFileQueue& Files);
  bool ProcessSubDirectory(TWalk& Walk, const std::string& SearchPath, const UnicodeString& Path,
                           const UnicodeString& RelativePath, TDirectoryNodeQueue& ActiveDirectories,
                           TDirectoryQueue& Directories);
  void ProcessFileEntry(TWalk& Walk, TMatchFileLinkQueue& ActiveFiles, TFileQueue& Files);
  static void TagRecord(TWalk& Walk, const TTagIndexes& Tags, int32_t& RecTagIndex);

  std::vector<std::unique_ptr<TFileSelectionTemplate>> FRoots;
  std::unique_ptr<TMaskAllocatersRecord> FMaskAllocaters;
  std::unique_ptr<TRecordAllocater> FMatchDirectoryItemRecordAllocater;
  std::unique_ptr<TRecordAllocater> FMatchFileItemRecordAllocater;
  std::unique_ptr<TFileSelectionManagerFile> FFileObj;
  std::unique_ptr<TFileSelectionManagerDirectory> FDirectoryObj;
};

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TExpressionMatchKind)
