// The statements of the file selection module: "FileSelection.Create" walks a directory with the
// template its element built and runs the script's progress bodies; "FileSelection.Iterate" visits a
// selection's files and directories with tag tests; "MergedFileSelections.Iterate" visits two
// selections side by side.
//
// The objects a statement shows to its bodies (the walk's file and directory, a selection's file and
// directory) are made per execution and registered as host objects, so a script cannot free them; a
// statement executed again from inside one of its own bodies (a recursive procedure) gets its own
// objects, and the outer execution finds its slots and tag tests as it left them. A selection being
// iterated is a host object too while the iteration runs, so that no body can free it under the
// iteration. The bodies run under the flow control of the enclosing block: a Break in a body also
// reaches the enclosing loop.
#pragma once

#include <cstdint>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsFileSelectionManager.h"

namespace Vesk {

class TBits;

// One "Tag" element of an iteration: the tag's name in the selection's template, and while the
// iteration runs, the selection's bit set of that tag (nil when the template has no such tag) and the
// tag position of the entry being visited. Both are nil outside the iteration, where the tag
// function answers False.
struct TTagRegistrationRecord {
  TTagRegistrationRecord* RecNext = nullptr;
  UnicodeString RecTagIdentifier;
  TBits* RecBits = nullptr;
  const int32_t* RecFileTagIndexRef = nullptr;
};

// The script function behind a "Tag" element; its context is the registration.
class TTagFunctionObject : public TBooleanFunctionValueProvider {
  VESK_CLASS(TTagFunctionObject, TBooleanFunctionValueProvider)
  using TBooleanFunctionValueProvider::GetValue;
  TTagFunctionObject(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TBooleanFunctionValueProvider(Cls, Args),
        FRegistration(static_cast<const TTagRegistrationRecord*>(Args.Context)) {}
  bool IsDeterministic() override { return false; }
  TProviderResult GetValue(bool& Value) override;

 private:
  const TTagRegistrationRecord* FRegistration;
};
// The function class to register a "Tag" element's identifier with (context: its registration).
extern const TFunctionClass cTagFunctionClass;

// The registrations of one side of an iteration, newest first; freed with it.
class TTagRegistrations {
 public:
  TTagRegistrations() = default;
  TTagRegistrations(const TTagRegistrations&) = delete;
  TTagRegistrations& operator=(const TTagRegistrations&) = delete;
  ~TTagRegistrations();
  TTagRegistrationRecord* Add(const UnicodeString& Tag);
  TTagRegistrationRecord* Head() const noexcept { return FHead; }

 private:
  TTagRegistrationRecord* FHead = nullptr;
};

class TFileSelectionCreateProcessItem : public TBaseProcessItem, public IFileSelectionProgress {
  VESK_CLASS(TFileSelectionCreateProcessItem, TBaseProcessItem)
  TFileSelectionCreateProcessItem(IProcessFlowControl* ProcessFlowControl,
                                  TFileSelectionManager* FileSelectionManager,
                                  TFileSelectionTemplate* FileSelectionTemplate,
                                  TComPtr<IValueProvider> PathValueProvider,
                                  TComPtr<IValueProvider> ExtendedFileDataValueProvider,
                                  PPResultCache FileSelectionObject, PPResultCache FileBoxedValue,
                                  PPResultCache DirectoryBoxedValue);
  // Each made on first request.
  IProcessItemList* ProcessDirectoryItems();
  IProcessItemList* ProcessFileItems();
  IProcessItemList* ProcessDirectoryNoBrowseItems();

  // IFileSelectionProgress: runs the body of that name; a body that ends with Break, Continue, Exit or
  // a re-raise aborts the walk.
  void FileProgress(bool& Abort) override;
  void DirectoryProgress(bool& Abort) override;
  void DirectoryNoBrowseProgress(bool& Abort) override;

 protected:
  void InternalExecute() override;

 private:
  IProcessItemList* List(POwnedProcessItemList& Field);
  static void RunProgress(const POwnedProcessItemList& List, bool& Abort);

  TComPtr<IValueProvider> FPathValueProvider;
  TComPtr<IValueProvider> FExtendedFileDataValueProvider;
  PPResultCache FFileSelectionObject;
  TFileSelectionManager* FFileSelectionManager;
  TFileSelectionTemplate* FFileSelectionTemplate;
  PPResultCache FFileBoxedValue;
  PPResultCache FDirectoryBoxedValue;
  IProcessFlowControl* FProcessFlowControl;
  POwnedProcessItemList FProcessDirectoryItems, FProcessFileItems, FProcessDirectoryNoBrowseItems;
};

class TFileSelectionIterateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TFileSelectionIterateProcessItem, TBaseConditionalProcessItem)
  TFileSelectionIterateProcessItem(IProcessFlowControl* ProcessFlowControl,
                                   TComPtr<IValueProvider> FileSelectionValueProvider,
                                   TComPtr<IValueProvider> OwnsFileSelectionValueProvider,
                                   PPResultCache FileBoxedValue, PPResultCache DirectoryBoxedValue);
  TTagRegistrationRecord* GetTagRegistration(const UnicodeString& Tag) { return FTags.Add(Tag); }
  IProcessItemList* DirectoryEnterProcessItems();
  IProcessItemList* FileProcessItems();
  IProcessItemList* AfterFilesProcessItems();
  IProcessItemList* DirectoryLeaveProcessItems();
  PPResultCache FileBoxedValue() const noexcept { return FFileBoxedValue; }
  PPResultCache DirectoryBoxedValue() const noexcept { return FDirectoryBoxedValue; }

 protected:
  void InternalExecute() override;

 private:
  struct TRun;
  bool VisitLevel(TRun& Run, TFileRecord* Files, TDirectoryRecord* Directories);

  TComPtr<IValueProvider> FFileSelectionValueProvider;
  TComPtr<IValueProvider> FOwnsFileSelectionValueProvider;
  POwnedProcessItemList FDirectoryEnterProcessItems, FFileProcessItems, FAfterFilesProcessItems,
      FDirectoryLeaveProcessItems;
  IProcessFlowControl* FProcessFlowControl;
  PPResultCache FFileBoxedValue;
  PPResultCache FDirectoryBoxedValue;
  TTagRegistrations FTags;
  int32_t FInUseCount = 0;
};

class TMergedFileSelectionsIterateProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TMergedFileSelectionsIterateProcessItem, TBaseConditionalProcessItem)
  TMergedFileSelectionsIterateProcessItem(TFileSelectionManager* FileSelectionManager,
                                          IProcessFlowControl* ProcessFlowControl,
                                          TComPtr<IValueProvider> FileSelectionAValueProvider,
                                          TComPtr<IValueProvider> FileSelectionBValueProvider,
                                          TComPtr<IValueProvider> OwnsFileSelectionAValueProvider,
                                          TComPtr<IValueProvider> OwnsFileSelectionBValueProvider,
                                          PPResultCache FileABoxedValue, PPResultCache FileBBoxedValue,
                                          PPResultCache DirectoryABoxedValue,
                                          PPResultCache DirectoryBBoxedValue);
  TTagRegistrationRecord* GetTagRegistrationA(const UnicodeString& Tag) { return FTagsA.Add(Tag); }
  TTagRegistrationRecord* GetTagRegistrationB(const UnicodeString& Tag) { return FTagsB.Add(Tag); }

  // The bodies, by kind and side.
  enum TBody : uint8_t {
    bdDirectoryEnterA,
    bdDirectoryEnterB,
    bdDirectoryEnterAB,
    bdFileA,
    bdFileB,
    bdFileAB,
    bdAfterFiles,
    bdDirectoryLeaveA,
    bdDirectoryLeaveB,
    bdDirectoryLeaveAB,
    bdCount
  };
  IProcessItemList* ProcessItems(TBody Body);

 protected:
  void InternalExecute() override;

 private:
  struct TRun;
  TExecuteKind VisitLevel(TRun& Run, TFileMatchRecord* Files, TDirectoryMatchRecord* Directories);
  TExecuteKind RunBody(TBody Body);

  TFileSelectionManager* FFileSelectionManager;
  IProcessFlowControl* FProcessFlowControl;
  POwnedProcessItemList FBodies[bdCount];
  TComPtr<IValueProvider> FFileSelectionAValueProvider, FFileSelectionBValueProvider;
  TComPtr<IValueProvider> FOwnsFileSelectionAValueProvider, FOwnsFileSelectionBValueProvider;
  TTagRegistrations FTagsA, FTagsB;
  PPResultCache FFileABoxedValue, FFileBBoxedValue, FDirectoryABoxedValue, FDirectoryBBoxedValue;
  int32_t FInUseCount = 0;
};

}  // namespace Vesk
