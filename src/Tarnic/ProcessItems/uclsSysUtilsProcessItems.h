// The statements of the file-system and process module: files and directories, directory iteration,
// processes and the console block, services, network drives and volumes, and mask matching; with the
// script objects of a directory walk (TDirectoryIterateInfo) and of a started process (TProcessInfo)
// and the registration of their script members.
//
// Every statement reads its values when it runs; a value that cannot be read raises the acquire error
// with the name the statement gives it. Failures of the system raise EOSError with the Windows code.
// The operating system is reached only through the stand-ins of Utils (uclsSysUtils.h, the handle
// table), so file names see the drive mappings and scripts only ever hold table numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Masks/uclsMaskTextExtraction.h"
#include "Platform/Classes/Bits.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsSystemCalls.h"

namespace Vesk {

// Named here only so the registration function below can take them by reference; their full
// definitions are needed only where RegisterSysUtilsObjectFunctions is defined.
class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// ---- files and directories ----------------------------------------------------------------------------

class TBaseFileProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseFileProcessItem, TBaseConditionalProcessItem)
  explicit TBaseFileProcessItem(TComPtr<IValueProvider> AFilenameVP) : FFilenameVP(std::move(AFilenameVP)) {}

 protected:
  // The name read with Name for the acquire error, with the long-name prefix.
  UnicodeString ReadFilename(const char16_t* Name);
  TComPtr<IValueProvider> FFilenameVP;
};

class TBaseDualFileProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TBaseDualFileProcessItem, TBaseFileProcessItem)
  TBaseDualFileProcessItem(TComPtr<IValueProvider> ASourceFilenameVP,
                           TComPtr<IValueProvider> ATargetFilenameVP)
      : TBaseFileProcessItem(std::move(ASourceFilenameVP)), FTargetFilenameVP(std::move(ATargetFilenameVP)) {}

 protected:
  // Runs Attempt (answering a Windows code) with the repairs of a copy or move: a missing target
  // directory is made, a read-only or system target cleared, each at most once.
  template <class F>
  void RunWithRepairs(const UnicodeString& Target, F&& Attempt);
  TComPtr<IValueProvider> FTargetFilenameVP;
};

class TCopyFileProcessItem : public TBaseDualFileProcessItem {
  VESK_CLASS(TCopyFileProcessItem, TBaseDualFileProcessItem)
  TCopyFileProcessItem(TComPtr<IValueProvider> ASourceFilenameValueProvider,
                       TComPtr<IValueProvider> ATargetFilenameValueProvider,
                       TComPtr<IValueProvider> AFailIfExistValueProvider)
      : TBaseDualFileProcessItem(std::move(ASourceFilenameValueProvider),
                                 std::move(ATargetFilenameValueProvider)),
        FFailIfExistValueProvider(std::move(AFailIfExistValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FFailIfExistValueProvider;
};

class TMoveFileProcessItem : public TBaseDualFileProcessItem {
  VESK_CLASS(TMoveFileProcessItem, TBaseDualFileProcessItem)
  TMoveFileProcessItem(TComPtr<IValueProvider> ASourceFilenameValueProvider,
                       TComPtr<IValueProvider> ATargetFilenameValueProvider,
                       TComPtr<IValueProvider> AFlagsValueProvider)
      : TBaseDualFileProcessItem(std::move(ASourceFilenameValueProvider),
                                 std::move(ATargetFilenameValueProvider)),
        FFlagsValueProvider(std::move(AFlagsValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FFlagsValueProvider;
};

class TCompareFilesProcessItem : public TBaseDualFileProcessItem {
  VESK_CLASS(TCompareFilesProcessItem, TBaseDualFileProcessItem)
  TCompareFilesProcessItem(TComPtr<IValueProvider> ASourceFilenameValueProvider,
                           TComPtr<IValueProvider> ATargetFilenameValueProvider,
                           PPResultCache RetValueResultCache)
      : TBaseDualFileProcessItem(std::move(ASourceFilenameValueProvider),
                                 std::move(ATargetFilenameValueProvider)),
        FRetValueResultCache(RetValueResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FRetValueResultCache;
};

class TDeleteFileProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TDeleteFileProcessItem, TBaseFileProcessItem)
  using TBaseFileProcessItem::TBaseFileProcessItem;

 protected:
  void InternalExecute() override;
};

class TGetFileAttributesProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TGetFileAttributesProcessItem, TBaseFileProcessItem)
  TGetFileAttributesProcessItem(TComPtr<IValueProvider> AFilenameValueProvider, PPResultCache AttributesRC,
                                PPResultCache MissingRC)
      : TBaseFileProcessItem(std::move(AFilenameValueProvider)),
        FAttributesRC(AttributesRC),
        FMissingRC(MissingRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FAttributesRC;
  PPResultCache FMissingRC;
};

class TSetFileAttributesProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TSetFileAttributesProcessItem, TBaseFileProcessItem)
  TSetFileAttributesProcessItem(TComPtr<IValueProvider> AFilenameValueProvider,
                                TComPtr<IValueProvider> AAttributesValueProvider)
      : TBaseFileProcessItem(std::move(AFilenameValueProvider)),
        FAttributesValueProvider(std::move(AAttributesValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FAttributesValueProvider;
};

class TSetFileTimeProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TSetFileTimeProcessItem, TBaseFileProcessItem)
  TSetFileTimeProcessItem(TComPtr<IValueProvider> FilenameVP, TComPtr<IValueProvider> CreationTimeVP,
                          TComPtr<IValueProvider> LastWriteTimeVP, TComPtr<IValueProvider> LastAccessTimeVP)
      : TBaseFileProcessItem(std::move(FilenameVP)),
        FCreationTimeVP(std::move(CreationTimeVP)),
        FLastWriteTimeVP(std::move(LastWriteTimeVP)),
        FLastAccessTimeVP(std::move(LastAccessTimeVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FCreationTimeVP, FLastWriteTimeVP, FLastAccessTimeVP;
};

class TGetFileTimeProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TGetFileTimeProcessItem, TBaseFileProcessItem)
  TGetFileTimeProcessItem(TComPtr<IValueProvider> FilenameVP, PPResultCache CreationTimeRC,
                          PPResultCache LastWriteTimeRC, PPResultCache LastAccessTimeRC)
      : TBaseFileProcessItem(std::move(FilenameVP)),
        FCreationTimeRC(CreationTimeRC),
        FLastWriteTimeRC(LastWriteTimeRC),
        FLastAccessTimeRC(LastAccessTimeRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FCreationTimeRC, FLastWriteTimeRC, FLastAccessTimeRC;
};

class TCreateDirectoryProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TCreateDirectoryProcessItem, TBaseFileProcessItem)
  using TBaseFileProcessItem::TBaseFileProcessItem;

 protected:
  void InternalExecute() override;
};

class TDeleteDirectoryProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TDeleteDirectoryProcessItem, TBaseFileProcessItem)
  TDeleteDirectoryProcessItem(TComPtr<IValueProvider> AFilenameValueProvider,
                              TComPtr<IValueProvider> IgnoreNotEmptyErrorValueProvider)
      : TBaseFileProcessItem(std::move(AFilenameValueProvider)),
        FIgnoreNotEmptyErrorValueProvider(std::move(IgnoreNotEmptyErrorValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FIgnoreNotEmptyErrorValueProvider;
};

// ---- directory iteration ------------------------------------------------------------------------------

// The entry a walk last handed to a block. It keeps its own copy of the entry's directory, so that it
// still answers after the walk has left that directory. Attributes, size and times are read from the
// file system when first asked for after each entry (most walks never ask).
class TDirectoryIterateInfo : public TObject {
  VESK_CLASS(TDirectoryIterateInfo, TObject)
  TDirectoryIterateInfo() = default;

  // Each of the five data readers goes through FindData, so the first of them after an entry costs
  // one statx and the rest read the saved record; before any entry they answer FFindData as it
  // stands, because FindData stats nothing while the name is empty.
  uint32_t Attributes() const { return FindData().RecFileAttributes; }
  UnicodeString Filename() const;
  // Empty before the first entry; otherwise the level as the script names it, a backslash and the
  // converted name, so the level "C:\Data\Sub" and the entry "a.txt" give "C:\Data\Sub\a.txt",
  // while the system path of the same entry is joined with "/".
  UnicodeString FilePath() const;
  uint64_t FileSize() const { return FindData().RecFileSize; }
  uint64_t CreationFileTime() const { return FindData().RecCreationTime; }
  uint64_t LastAccessFileTime() const { return FindData().RecLastAccessTime; }
  uint64_t LastWriteFileTime() const { return FindData().RecLastWriteTime; }

  // The walk's side: the entry now handed to a block, in the directory the script knows as Directory
  // and the system as NativeDirectory.
  void SetEntry(const UnicodeString& Directory, const std::string& NativeDirectory,
                std::string_view NativeName, bool IsLink);

 private:
  // Stats FNativeDirectory + "/" + FNativeName, first following links and, if that fails, the link
  // itself, so a link whose target is gone still reports its own data; when both fail the record
  // is reset with {}. Either way it is marked valid, so the file system is asked at most once per
  // entry until SetEntry clears the flag.
  const TFindData& FindData() const;
  UnicodeString FDirectory;  // empty before the first entry
  // The system's spelling of the level and of the entry, kept so FindData can stat without
  // converting the script's names back.
  std::string FNativeDirectory, FNativeName;
  // Set when the listing reported DT_LNK, and handed to FindDataOf with the stat result.
  bool FIsLink = false;
  // Cleared by SetEntry and set by FindData; mutable because the readers are const.
  mutable bool FFindDataValid = false;
  mutable TFindData FFindData;
};

// Hands each matching entry to a block: FFileProcessItems for entries that are not directories,
// FDirectoryProcessItems for directories, and FDirectoryProcessedProcessItems once a level's
// listing ends. The search pattern filters directories too, so with "*.txt" and Recursive a
// sub-directory is entered only if its own name matches "*.txt". A directory that cannot be opened
// is still pushed, with no listing, so it yields no entries but still gets its processed block.
class TDirectoryIterateProcessItem : public TBaseConditionalProcessItem, public IProcessFlowControl {
  VESK_CLASS(TDirectoryIterateProcessItem, TBaseConditionalProcessItem)
  TDirectoryIterateProcessItem(IProcessFlowControl* AProcessFlowControl,
                               TComPtr<IValueProvider> ADirectoryValueProvider,
                               TComPtr<IValueProvider> ARecursiveValueProvider,
                               TComPtr<IValueProvider> ASearchValueProvider, PPResultCache ADirectoryInfo);

  // Runs only when it has items, after a level's listing is exhausted; the walk is depth first, so
  // with Start containing Sub it runs for Start\Sub before Start, and for the start directory last
  // of all unless the walk was stopped.
  IProcessItemList* DirectoryProcessedProcessItems() const noexcept {
    return FDirectoryProcessedProcessItems.Get();
  }
  // Runs before the walk decides whether to go down into that directory; the block may write a
  // boolean into the ProcessSubdirectories variable to override Recursive for this one directory.
  IProcessItemList* DirectoryProcessItems() const noexcept { return FDirectoryProcessItems.Get(); }
  // Also gets links whose target is not a directory or cannot be stat'ed, since only a successful
  // stat that reports a directory makes an entry count as one.
  IProcessItemList* FileProcessItems() const noexcept { return FFileProcessItems.Get(); }
  // Optional; when null, descending follows Recursive alone. When set, the variable is written
  // with Recursive before the directory block and read back after it; any value that is not an ok
  // boolean leaves Recursive in force.
  void SetProcessSubdirectories(PPResultCache Value) noexcept { FProcessSubdirectories = Value; }
  // Optional; written with the level's script name just before the processed block runs, and at no
  // other time.
  void SetDirectory(PPResultCache Value) noexcept { FDirectory = Value; }

  // IProcessFlowControl
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  // Only exit and re-raise are passed up; break and continue need nothing here, because the walk
  // reads the kind each list's ExecuteItems returns: a break, a break-exit or a re-raise ends the
  // whole walk, not just the level, and any other kind goes on with the next entry.
  void ExecuteFlowControl(TFlowControl Command) override;

 protected:
  // Reads Directory, then Search, then Recursive, so an acquire error on any of them stops before
  // anything is opened. One TDirectoryIterateInfo serves the whole run and is put into the
  // DirectoryInfo variable before the first level opens; SetEntry rewrites it for each entry, so a
  // script that keeps the object sees later entries. End is declared after Info, so it is
  // destroyed first and clears the variable before Info is freed, on return and on exception
  // alike.
  void InternalExecute() override;

 private:
  // Null unless SetDirectory was called.
  PPResultCache FDirectory = nullptr;
  // Names the walk's info object only while InternalExecute runs; End clears it on every way out.
  PPResultCache FDirectoryInfo;
  POwnedProcessItemList FDirectoryProcessedProcessItems, FDirectoryProcessItems, FFileProcessItems;
  TComPtr<IValueProvider> FDirectoryValueProvider;
  // The enclosing control that exit and re-raise go to; may be null.
  IProcessFlowControl* FProcessFlowControl;
  PPResultCache FProcessSubdirectories = nullptr;
  TComPtr<IValueProvider> FRecursiveValueProvider;
  // Turned into a pattern once per run: "*" and "*.*" match every name, with a dot or without;
  // otherwise "*" matches any run and "?" one character, with only a to z folded to upper case, so
  // "*.txt" matches "Notes.TXT" but letters outside that range must match exactly.
  TComPtr<IValueProvider> FSearchValueProvider;
};

// ---- processes and the console ------------------------------------------------------------------------

// A started process. The handles are table numbers the object owns; freeing the object closes them.
class TProcessInfo : public TObject {
  VESK_CLASS(TProcessInfo, TObject)
  TProcessInfo(uint64_t ProcessHandle, uint32_t ProcessID) noexcept
      : FProcessHandle(ProcessHandle), FProcessID(ProcessID) {}
  ~TProcessInfo() override;

  // Converts the 64-bit table number with static_cast, so scripts get its low 32 bits as a signed
  // value; ThreadHandle gives the same number.
  int32_t ProcessHandle() const noexcept { return static_cast<int32_t>(FProcessHandle); }
  uint32_t ProcessID() const noexcept { return FProcessID; }
  // A process here has no thread of its own to hand out: the thread is the process.
  int32_t ThreadHandle() const noexcept { return static_cast<int32_t>(FProcessHandle); }
  // Same as ProcessID, in line with ThreadHandle.
  uint32_t ThreadID() const noexcept { return FProcessID; }
  // 259 while it runs; raises EOSError when the code cannot be read.
  uint32_t ExitCode() const;

 private:
  uint64_t FProcessHandle;
  uint32_t FProcessID;
};

class TCreateProcessProcessItem : public TBaseFileProcessItem {
  VESK_CLASS(TCreateProcessProcessItem, TBaseFileProcessItem)
  TCreateProcessProcessItem(TComPtr<IValueProvider> ApplicationNameVP, TComPtr<IValueProvider> ACommandLineVP,
                            TComPtr<IValueProvider> ACurrentDirectoryVP,
                            TComPtr<IValueProvider> CreationFlagsVP, TComPtr<IValueProvider> StdInputHandleVP,
                            TComPtr<IValueProvider> StdOutputHandleVP,
                            TComPtr<IValueProvider> StdErrorHandleVP, PPResultCache AProcessInfo);

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FCommandLineVP, FCurrentDirectoryVP, FCreationFlagsVP, FStdInputHandleVP,
      FStdOutputHandleVP, FStdErrorHandleVP;
  PPResultCache FProcessInfo;
  // The objects handed to the script, which owns them: what it has not freed goes with the statement
  // (a reference with its serial, so that an object the script freed is never freed again).
  std::vector<TObjectReference> FProcessInfos;

 public:
  ~TCreateProcessProcessItem() override;
};

class TShellExecuteProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TShellExecuteProcessItem, TBaseConditionalProcessItem)
  TShellExecuteProcessItem(TComPtr<IValueProvider> FileVP, TComPtr<IValueProvider> VerbVP,
                           TComPtr<IValueProvider> ParametersVP, TComPtr<IValueProvider> DirectoryVP,
                           TComPtr<IValueProvider> ShowVP)
      : FFileVP(std::move(FileVP)),
        FVerbVP(std::move(VerbVP)),
        FParametersVP(std::move(ParametersVP)),
        FDirectoryVP(std::move(DirectoryVP)),
        FShowVP(std::move(ShowVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FFileVP, FVerbVP, FParametersVP, FDirectoryVP, FShowVP;
};

class TWaitForProcessItem : public TBaseProcessItem {
  VESK_CLASS(TWaitForProcessItem, TBaseProcessItem)
  TWaitForProcessItem(TComPtr<IValueProvider> AHandleVP, TComPtr<IValueProvider> ATimeVP,
                      PPResultCache ARetValueVC)
      : FHandleVP(std::move(AHandleVP)), FRetValueVC(ARetValueVC), FTimeVP(std::move(ATimeVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FHandleVP;
  PPResultCache FRetValueVC;
  TComPtr<IValueProvider> FTimeVP;
};

class TEnumerateProcessesProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TEnumerateProcessesProcessItem, TAbstractLoopProcessItem)
  TEnumerateProcessesProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache ProcessIDRC,
                                 PPResultCache ProcessFilenameRC)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FProcessIDRC(ProcessIDRC),
        FProcessFilenameRC(ProcessFilenameRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FProcessIDRC, FProcessFilenameRC;
};

// The interpreter always has the console it was started with (or none, as a window program): the block
// runs in it, as a block does that finds a console already there.
class TConsoleBlockProcessItem : public TBlockProcessItem {
  VESK_CLASS(TConsoleBlockProcessItem, TBlockProcessItem)
  using TBlockProcessItem::TBlockProcessItem;
};

// ---- services, network drives and volumes -------------------------------------------------------------

class TServiceManagerConnectBlockProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TServiceManagerConnectBlockProcessItem, TConditionalBreakableBlockProcessItem)
  TServiceManagerConnectBlockProcessItem(IProcessFlowControl* ProcessFlowControl,
                                         TComPtr<IValueProvider> MachineVP,
                                         TComPtr<IValueProvider> DesiredAccessVP,
                                         PPResultCache ServiceManagerHandle)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
        FServiceManagerHandle(ServiceManagerHandle),
        FMachineVP(std::move(MachineVP)),
        FDesiredAccessVP(std::move(DesiredAccessVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FServiceManagerHandle;
  TComPtr<IValueProvider> FMachineVP, FDesiredAccessVP;
};

class TServiceConnectBlockProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TServiceConnectBlockProcessItem, TConditionalBreakableBlockProcessItem)
  TServiceConnectBlockProcessItem(IProcessFlowControl* ProcessFlowControl,
                                  TComPtr<IValueProvider> ServiceManagerHandleVP,
                                  TComPtr<IValueProvider> ServiceVP, TComPtr<IValueProvider> DesiredAccessVP,
                                  PPResultCache ServiceHandleRC, PPResultCache IsInstalledRC)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
        FServiceHandleRC(ServiceHandleRC),
        FServiceManagerHandleVP(std::move(ServiceManagerHandleVP)),
        FServiceVP(std::move(ServiceVP)),
        FDesiredAccessVP(std::move(DesiredAccessVP)),
        FIsInstalledRC(IsInstalledRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FServiceHandleRC;
  TComPtr<IValueProvider> FServiceManagerHandleVP, FServiceVP, FDesiredAccessVP;
  PPResultCache FIsInstalledRC;
};

class TBaseServiceProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseServiceProcessItem, TBaseConditionalProcessItem)
  explicit TBaseServiceProcessItem(TComPtr<IValueProvider> ServiceHandleVP)
      : FServiceHandleVP(std::move(ServiceHandleVP)) {}

 protected:
  uint64_t ReadServiceHandle();
  TComPtr<IValueProvider> FServiceHandleVP;
};

class TServiceStartProcessItem : public TBaseServiceProcessItem {
  VESK_CLASS(TServiceStartProcessItem, TBaseServiceProcessItem)
  TServiceStartProcessItem(TComPtr<IValueProvider> ServiceHandleVP, PPResultCache Status)
      : TBaseServiceProcessItem(std::move(ServiceHandleVP)), FStatus(Status) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FStatus;
};

class TServiceControlProcessItem : public TBaseServiceProcessItem {
  VESK_CLASS(TServiceControlProcessItem, TBaseServiceProcessItem)
  TServiceControlProcessItem(TComPtr<IValueProvider> ServiceHandleVP, uint32_t Control, PPResultCache Status)
      : TBaseServiceProcessItem(std::move(ServiceHandleVP)), FControl(Control), FStatus(Status) {}

 protected:
  void InternalExecute() override;

 private:
  uint32_t FControl;
  PPResultCache FStatus;
};

class TServiceQueryInfoProcessItem : public TBaseServiceProcessItem {
  VESK_CLASS(TServiceQueryInfoProcessItem, TBaseServiceProcessItem)
  TServiceQueryInfoProcessItem(TComPtr<IValueProvider> ServiceHandleVP, PPResultCache StatusRC,
                               PPResultCache DisplayNameRC, PPResultCache ConfigDescriptionRC)
      : TBaseServiceProcessItem(std::move(ServiceHandleVP)),
        FStatusRC(StatusRC),
        FDisplayNameRC(DisplayNameRC),
        FConfigDescriptionRC(ConfigDescriptionRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FStatusRC, FDisplayNameRC, FConfigDescriptionRC;
};

class TServiceEnumDependentServicesProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TServiceEnumDependentServicesProcessItem, TAbstractLoopProcessItem)
  TServiceEnumDependentServicesProcessItem(IProcessFlowControl* ProcessFlowControl,
                                           TComPtr<IValueProvider> ServiceHandleVP,
                                           TComPtr<IValueProvider> ServiceStateVP,
                                           PPResultCache ServiceNameRC, PPResultCache DisplayNameRC,
                                           PPResultCache ServiceStatusRC)
      : TAbstractLoopProcessItem(ProcessFlowControl),
        FServiceNameRC(ServiceNameRC),
        FDisplayNameRC(DisplayNameRC),
        FServiceStatusRC(ServiceStatusRC),
        FServiceHandleVP(std::move(ServiceHandleVP)),
        FServiceStateVP(std::move(ServiceStateVP)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FServiceNameRC, FDisplayNameRC, FServiceStatusRC;
  TComPtr<IValueProvider> FServiceHandleVP, FServiceStateVP;
};

class TBaseNetworkProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseNetworkProcessItem, TBaseConditionalProcessItem)
  explicit TBaseNetworkProcessItem(TComPtr<IValueProvider> ResourceLocationValueProvider)
      : FResourceLocationValueProvider(std::move(ResourceLocationValueProvider)) {}

 protected:
  TComPtr<IValueProvider> FResourceLocationValueProvider;
};

class TNetworkConnectProcessItem : public TBaseNetworkProcessItem {
  VESK_CLASS(TNetworkConnectProcessItem, TBaseNetworkProcessItem)
  TNetworkConnectProcessItem(TComPtr<IValueProvider> ResourceLocationVP, TComPtr<IValueProvider> UserNameVP,
                             TComPtr<IValueProvider> PasswordVP, TComPtr<IValueProvider> LocalMappingVP)
      : TBaseNetworkProcessItem(std::move(ResourceLocationVP)),
        FUserNameVP(std::move(UserNameVP)),
        FPasswordVP(std::move(PasswordVP)),
        FLocalMappingVP(std::move(LocalMappingVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FUserNameVP, FPasswordVP, FLocalMappingVP;
};

class TNetworkDisconnectProcessItem : public TBaseNetworkProcessItem {
  VESK_CLASS(TNetworkDisconnectProcessItem, TBaseNetworkProcessItem)
  using TBaseNetworkProcessItem::TBaseNetworkProcessItem;

 protected:
  void InternalExecute() override;
};

class TVolumeIterateProcessItem : public TAbstractLoopProcessItem {
  VESK_CLASS(TVolumeIterateProcessItem, TAbstractLoopProcessItem)
  TVolumeIterateProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache VolumeInfo)
      : TAbstractLoopProcessItem(ProcessFlowControl), FVolumeInfo(VolumeInfo) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FVolumeInfo;
};

// ---- mask matching ------------------------------------------------------------------------------------

class TBaseMaskMatchProcessItem : public TBaseConditionalProcessItem {
  // Unlike the walk, its inner list is built with the flow control passed in, not with this item,
  // so break or continue inside the block are answered by the enclosing control.
  VESK_CLASS(TBaseMaskMatchProcessItem, TBaseConditionalProcessItem)
  TBaseMaskMatchProcessItem(IProcessFlowControl* ProcessFlowControl,
                            TComPtr<IValueProvider> AInputValueProvider);
  // Runs only after the input matched and the mapped variables were filled; what ExecuteItems
  // returns is not looked at.
  IProcessItemList* InnerProcessItems() const noexcept { return FInnerProcessItems.Get(); }
  virtual UnicodeString Mask() const = 0;
  // Compiles the mask (errors surface here, while the script loads) and forgets earlier mappings.
  virtual void SetMask(const UnicodeString& Value) = 0;
  // Target receives, on each match, what the mask positions whose bits are set in ABits matched.
  virtual void AddMapping(const TBits& ABits, PPResultCache Target) = 0;

 protected:
  POwnedProcessItemList FInnerProcessItems;
  // Read with GetValue rather than through AcquireValue, so no acquire error can come from this
  // value.
  TComPtr<IValueProvider> FInputValueProvider;
};

namespace Detail {
// The two mask-match statements differ only in their character type.
template <class CharT>
class TMaskMatchProcessItemT : public TBaseMaskMatchProcessItem {
 public:
  using TBaseMaskMatchProcessItem::TBaseMaskMatchProcessItem;
  // For the char form the mask is stored as UnicodeToAnsi made it in SetMask and converted back
  // with AnsiToUnicode when asked for.
  UnicodeString Mask() const override;
  // FMappings is cleared before the new mask is set, so mappings have to be added after SetMask,
  // each through AddVariable on the mask now set.
  void SetMask(const UnicodeString& Value) override;
  // Registers ABits with the extraction and inserts the returned variable at the front, so
  // mappings added as A, B, C are filled as C, B, A; when two mappings share a target, the one
  // added first is written last and its text is what the block sees.
  void AddMapping(const TBits& ABits, PPResultCache Target) override;

 protected:
  // On no match it returns at once, leaving the targets and the block untouched. On a match each
  // target is cleared, set from TakeText of its variable (Unicode or Ansi by CharT) and marked ok,
  // then the block runs and every target is cleared again.
  void InternalExecute() override;

 private:
  struct TMapping {
    // The number AddVariable returned, passed back to TakeText.
    int32_t RecSource;  // the extraction's variable
    PPResultCache RecTarget;
  };
  std::vector<TMapping> FMappings;  // from the last "Copy" to the first
  // Compiled by SetMask; Match runs on each execution and TakeText then reads one variable's text.
  TMaskTextExtraction<CharT> FMaskTextExtracter;
};
}  // namespace Detail

class TMaskMatchProcessItem : public Detail::TMaskMatchProcessItemT<char16_t> {
  VESK_CLASS(TMaskMatchProcessItem, TBaseMaskMatchProcessItem)
  using TMaskMatchProcessItemT::TMaskMatchProcessItemT;
};

class TAnsiMaskMatchProcessItem : public Detail::TMaskMatchProcessItemT<char> {
  VESK_CLASS(TAnsiMaskMatchProcessItem, TBaseMaskMatchProcessItem)
  using TMaskMatchProcessItemT::TMaskMatchProcessItemT;
};

// ---- registration -------------------------------------------------------------------------------------

namespace SysUtils {
// The script names of the members of TDirectoryIterateInfo and TProcessInfo, in registration order.
struct TRegInfo {
  // Seven TDirectoryIterateInfo members, then five TProcessInfo members;
  // RegisterSysUtilsObjectFunctions walks the names with one index across both row tables, so
  // Count, the default name list and the two tables must change together and in the same order.
  static constexpr int Count = 12;
  UnicodeString RecNames[Count];
};
}  // namespace SysUtils

// Fills all Count names with the defaults, in the order of the row tables; a caller may replace
// names before registering.
void InitSysUtilsRegNames(SysUtils::TRegInfo& Names);
// Registers the first seven names as object functions on the TDirectoryIterateInfo type and the
// next five as object properties on the TProcessInfo type, each name paired with the row at the
// same position; FileSize and the three time members reach scripts as Int64.
void RegisterSysUtilsObjectFunctions(TIdentifierRegister& Register,
                                     TStructuredTypeIdentifierRegistration& TypeRegistration,
                                     const SysUtils::TRegInfo& Names);

}  // namespace Vesk
