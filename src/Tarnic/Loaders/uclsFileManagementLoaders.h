// The loaders of the file selection module, in the namespace of scripts followed by "-filemanagement":
// "FileSelection.Create" with its progress bodies and its match tree, "FileSelection.Iterate" and
// "MergedFileSelections.Iterate" with their tag tests and bodies.
//
// A match tree is a recursive grammar: directory match elements ("Directory", "Directory.MaskMatch",
// "Directory.ExpressionMatch") followed by file match elements ("File", "File.MaskMatch",
// "File.ExpressionMatch"); every directory match element holds a match tree of its own. The loader
// builds the template while it reads: the level being filled (its node, and the list node that
// consecutive "Directory" elements share) is saved in a backup scope across each directory match
// element, and all the building state is saved across each "FileSelection.Create", so that one
// nested in a progress body of another builds its own template and the outer one goes on with its own.
#pragma once

#include <deque>
#include <utility>

#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"
#include "Tarnic/ProcessItems/uclsFileManagementProcessItems.h"

namespace Vesk {

class TTagListRecordAllocater;

// The module's loader: its three loaders as one.
class TFileManagementXMLLoaders : public TGroupedProcessItemXMLLoader {
  VESK_CLASS(TFileManagementXMLLoaders, TGroupedProcessItemXMLLoader)
  TFileManagementXMLLoaders() = default;
  void Init() override;
};

class TFileSelectionCreateXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TFileSelectionCreateXMLLoader, TAbstractProcessItemXMLLoader)
  TFileSelectionCreateXMLLoader();
  ~TFileSelectionCreateXMLLoader() override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TFileSelectionCreateAttributes {
    PXmlAttribute Condition, Path, FileInfo, DirectoryInfo, ExtendedFileData, FileSelection;
  };
  // Own: "Name", "Mask" or "Expression".
  struct TDirectoryMatchAttributes {
    PXmlAttribute Own, Enabled, EnabledChilds, AlwaysIncludeDirectoryOnMatch, ContinueOnMatch, TaggingEnabled,
        Tags;
  };
  struct TFileMatchAttributes {
    PXmlAttribute Own, Enabled, Include, ContinueOnMatch, TaggingEnabled, Tags;
  };
  enum TMatchKind : uint8_t { mtList, mtMask, mtExpression };

  // The names an element declares for its bodies and expressions (strings: kept out of the backup).
  struct TInfoNames {
    UnicodeString RecFileInfoIdentifier, RecDirectoryInfoIdentifier;
  };
  struct TFileSelectionCreateStackData {
    TFileSelectionCreateProcessItem* RecProcessItem;
    const TInfoNames* RecNames;
    PPResultCache RecFileSlot, RecDirectorySlot;
    TFileSelectionTemplate* RecRoot;
  };
  struct TDirectoryLevelData {
    TChildItemsDirectoryNode* RecDirectory;  // receives the next children
    TListDirectoryNode* RecListDirectory;    // receives the next "Directory" elements; nil when none is open
  };
  // Everything being built; saved whole across a "FileSelection.Create", the level across a directory
  // match element. Plain data, so that the backup scope can copy it.
  struct TBuildState {
    TFileSelectionCreateStackData RecStack;
    TDirectoryLevelData RecLevel;
    TListMatchFileItem* RecFileList;  // receives the next "File" elements; nil when none is open
  };

  void StartFileSelectionCreate(TElementContext& Context);
  void EndFileSelectionCreate(TElementContext& Context);
  void StartProgressDirectory(TElementContext& Context);
  void StartProgressDirectoryNoBrowse(TElementContext& Context);
  void StartProgressFile(TElementContext& Context);
  void EndProgress(TElementContext& Context);
  void StartDirectoryMatch(TElementContext& Context);
  void EndDirectoryMatch(TElementContext& Context);
  void StartFileMatch(TElementContext& Context);

  void StartProgress(IProcessItemList* List, const UnicodeString& Identifier, PPResultCache Slot,
                     PRegistrationBaseRecord Type);
  TComPtr<IValueProvider> CompileWithInfo(TElementContext& Context, PXmlAttribute Attribute, TBaseType VType,
                                          const UnicodeString& Identifier, PPResultCache Slot,
                                          PRegistrationBaseRecord Type);
  TTagIndexes ParseTags(TElementContext& Context, PXmlAttribute Tags);
  TFileSelectionCreateProcessItem& Item() const;

  TFileSelectionCreateAttributes FFileSelectionCreateAttributes{};
  TDirectoryMatchAttributes FDirectoryAttributes[3]{};  // by TMatchKind
  TFileMatchAttributes FFileAttributes[3]{};
  TSubStateRecord FMatchTree;
  TBuildState FBuild{};
  std::deque<TInfoNames> FNames;  // of the elements being loaded; emptied at each outermost element
  std::unique_ptr<TTagListRecordAllocater> FTagListRecordAllocater;
};

class TFileSelectionIterateXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TFileSelectionIterateXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TFileSelectionIterateAttributes {
    PXmlAttribute Condition, FileSelection, DirectoryInfo, OwnsFileSelection;
  };
  struct TTagAttributes {
    PXmlAttribute Tag, Identifier;
  };
  void StartIterate(TElementContext& Context);
  void EndIterate(TElementContext& Context);
  void StartTag(TElementContext& Context);
  void StartBody(TElementContext& Context);
  void StartFile(TElementContext& Context);
  void EndBody(TElementContext& Context);
  void EndFile(TElementContext& Context);

  TFileSelectionIterateAttributes FFileSelectionIterateAttributes{};
  PXmlAttribute FFileInfo = nullptr;
  TTagAttributes FTagAttributes{};
  TFileSelectionIterateProcessItem* FProcessItem = nullptr;
};

class TMergedFileSelectionsIterateXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TMergedFileSelectionsIterateXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TMergedFileSelectionsIterateAttributes {
    PXmlAttribute Condition, FileSelectionA, FileSelectionB, OwnsFileSelectionA, OwnsFileSelectionB,
        DirectoryInfoA, DirectoryInfoB, FileInfoA, FileInfoB;
  };
  struct TTagAttributes {
    PXmlAttribute Tag, Identifier;
  };
  // The four names, by slot: directory A, directory B, file A, file B (empty: not given).
  struct TInfoNames {
    UnicodeString Rec[4];
  };
  struct TMergedFileSelectionsIterateSaveState {
    TMergedFileSelectionsIterateProcessItem* RecProcessItem;
    const TInfoNames* RecNames;
    PPResultCache RecSlots[4];
  };
  void StartIterate(TElementContext& Context);
  void EndIterate(TElementContext& Context);
  void StartTagA(TElementContext& Context);
  void StartTagB(TElementContext& Context);
  void StartBody(TElementContext& Context);
  void EndBody(TElementContext& Context);

  TMergedFileSelectionsIterateAttributes FAttributes{};
  TTagAttributes FTagAttributes{};
  TMergedFileSelectionsIterateSaveState FState{};
  std::deque<TInfoNames> FNames;
};

}  // namespace Vesk
