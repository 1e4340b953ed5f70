// The loader of the file-system and process module, in the namespace of scripts followed by
// "-sysutils": files and directories, "Directory.Iterate" with its three blocks, processes and the
// console block, services, network drives, volumes, and "MaskMatch"/"AnsiMaskMatch" with "Mask",
// "Copy" and "Block".
//
// The elements whose children attach to them ("Directory.Iterate", the two mask matches, "ConsoleBlock")
// keep their item in FProcessItem and save the outer one in a backup scope while they load, so they
// nest in each other to any depth. Elements that declare variables or hold statements load inside a
// private scope of their own, so what they declare is not seen after them.
#pragma once

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"

namespace Vesk {

class TSysUtilsProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TSysUtilsProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TSysUtilsProcessItemXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  // The attribute handles of each element, in the order declared.
  struct TConsoleBlockAttributes {
    PXmlAttribute Condition;
  };
  struct TDirectoryBlockAttributes {
    PXmlAttribute Condition, Recurse;
  };
  struct TDirectoryProcessedBlockAttributes {
    PXmlAttribute Condition;  // names the variable of the finished directory
  };
  struct TDirectoryIterateAttributes {
    PXmlAttribute Condition, Directory, Recursive, FileSpec, FindObject;
  };
  struct TFileBlockAttributes {
    PXmlAttribute Condition;
  };
  struct TMaskMatchAttributes {
    PXmlAttribute Condition, Expression;
  };
  struct TMaskMatchBlockAttributes {
    PXmlAttribute Condition;
  };
  struct TMaskMatchCopyAttributes {
    PXmlAttribute MskMapping, Identifier;
  };
  struct TMaskMatchMaskAttributes {
    PXmlAttribute Expression;
  };
  struct TCopyFileAttributes {
    PXmlAttribute Condition, SourceFilename, TargetFilename, FailIfExists;
  };
  struct TMoveFileAttributes {
    PXmlAttribute Condition, SourceFilename, TargetFilename, Flags;
  };
  struct TCompareFilesAttributes {
    PXmlAttribute Condition, SourceFilename, TargetFilename, ReturnValueIdentifier;
  };
  struct TDeleteFileAttributes {
    PXmlAttribute Condition, Filename;
  };
  struct TGetFileAttributesAttributes {
    PXmlAttribute Condition, Filename, Attributes, Missing;
  };
  struct TSetFileAttributesAttributes {
    PXmlAttribute Condition, Filename, Attributes;
  };
  struct TSetFileTimeAttributes {
    PXmlAttribute Condition, Filename, CreationTime, LastWriteTime, LastAccessTime;
  };
  using TGetFileTimeAttributes = TSetFileTimeAttributes;
  struct TDeleteDirectoryAttributes {
    PXmlAttribute Condition, Path, IgnoreNotEmptyError;
  };
  struct TCreateDirectoryAttributes {
    PXmlAttribute Condition, Path;
  };
  struct TCreateProcessAttributes {
    PXmlAttribute Condition, StdInputHandle, StdOutputHandle, StdErrorHandle, ApplicationName, CommandLine,
        CurrentDirectory, CreationFlags, ProcessInformationIdentifier;
  };
  struct TEnumerateProcessesAttributes {
    PXmlAttribute Condition, ProcessID, ProcessFilename;
  };
  struct TShellExecuteAttributes {
    PXmlAttribute Condition, FileAttribs, Verb, Parameters, Directory, Show;
  };
  struct TWaitForAttributes {
    PXmlAttribute Condition, ReturnValueIdentifier, Handle, Time;
  };
  struct TNetworkConnectAttributes {
    PXmlAttribute Condition, ResourceLocation, UserName, Password, LocalMapping;
  };
  struct TNetworkDisconnectAttributes {
    PXmlAttribute Condition, ResourceLocation;
  };
  struct TVolumeIterateAttributes {
    PXmlAttribute Condition, VolumeInfo;
  };
  struct TServiceStartAttributes {
    PXmlAttribute Condition, Handle, Status;
  };
  struct TServiceManagerConnectBlockAttributes {
    PXmlAttribute Condition, Machine, DesiredAccess, Handle;
  };
  struct TServiceConnectBlockAttributes {
    PXmlAttribute Condition, DesiredAccess, ServiceManagerHandle, Name, Handle, IsInstalled;
  };
  struct TServiceControlAttributes {
    PXmlAttribute Condition, Handle, Status, Control;
  };
  struct TServiceQueryInfoAttributes {
    PXmlAttribute Condition, Handle, Status, DisplayName, ConfigDescription;
  };
  struct TServiceEnumDependentServicesAttributes {
    PXmlAttribute Condition, Handle, ServiceState, Name, DisplayName, ServiceStatus;
  };

  // Statements without content.
  void StartCopyFile(TElementContext& Context);
  void StartMoveFile(TElementContext& Context);
  void StartCompareFiles(TElementContext& Context);
  void StartDeleteFile(TElementContext& Context);
  void StartGetFileAttributes(TElementContext& Context);
  void StartSetFileAttributes(TElementContext& Context);
  void StartSetFileTime(TElementContext& Context);
  void StartGetFileTime(TElementContext& Context);
  void StartDeleteDirectory(TElementContext& Context);
  void StartCreateDirectory(TElementContext& Context);
  void StartCreateProcess(TElementContext& Context);
  void StartShellExecute(TElementContext& Context);
  void StartWaitFor(TElementContext& Context);
  void StartNetworkConnect(TElementContext& Context);
  void StartNetworkDisconnect(TElementContext& Context);
  void StartServiceStart(TElementContext& Context);
  void StartServiceControl(TElementContext& Context);
  void StartServiceQueryInfo(TElementContext& Context);
  // Statements with content.
  void StartEnumerateProcesses(TElementContext& Context);
  void StartVolumeIterate(TElementContext& Context);
  void StartServiceManagerConnectBlock(TElementContext& Context);
  void StartServiceConnectBlock(TElementContext& Context);
  void StartServiceEnumDependentServices(TElementContext& Context);
  void EndScopedBody(TElementContext& Context);  // target, then private scope
  void StartConsoleBlock(TElementContext& Context);
  void EndConsoleBlock(TElementContext& Context);  // target, then backup scope
  // Statements with child elements.
  void StartDirectoryIterate(TElementContext& Context);
  void StartDirectoryBlock(TElementContext& Context);
  void StartFileBlock(TElementContext& Context);
  void StartDirectoryProcessedBlock(TElementContext& Context);
  void StartMaskMatch(TElementContext& Context);
  void StartAnsiMaskMatch(TElementContext& Context);
  void StartMask(TElementContext& Context);
  void StartCopy(TElementContext& Context);
  void StartBlock(TElementContext& Context);
  void EndParent(TElementContext& Context);  // private scope, then backup scope
  void EndTarget(TElementContext& Context);  // target only

  // Opens the element's private scope, where its variables and its content's declarations live.
  void EnterPrivateScope();
  void EnterBackupScope();
  PRegistrationBaseRecord BaseType(TBaseType VType);
  // Adds Item with its condition and makes Body the target of the statements that follow.
  void AddWithBody(TElementContext& Context, PXmlAttribute Condition, TBaseProcessItem* Item,
                   IProcessItemList* Body);
  void StartMaskMatchOf(TElementContext& Context, bool Ansi);

  TConsoleBlockAttributes FConsoleBlockAttributes{};
  TDirectoryBlockAttributes FDirectoryBlockAttributes{};
  TDirectoryProcessedBlockAttributes FDirectoryProcessedBlockAttributes{};
  TDirectoryIterateAttributes FDirectoryIterateAttributes{};
  TFileBlockAttributes FFileBlockAttributes{};
  TMaskMatchAttributes FMaskMatchAttributes{};
  TMaskMatchBlockAttributes FMaskMatchBlockAttributes{};
  TMaskMatchCopyAttributes FMaskMatchCopyAttributes{};
  TMaskMatchMaskAttributes FMaskMatchMaskAttributes{};
  TCopyFileAttributes FCopyFileAttributes{};
  TMoveFileAttributes FMoveFileAttributes{};
  TCompareFilesAttributes FCompareFilesAttributes{};
  TDeleteFileAttributes FDeleteFileAttributes{};
  TGetFileAttributesAttributes FGetFileAttributesAttributes{};
  TSetFileAttributesAttributes FSetFileAttributesAttributes{};
  TSetFileTimeAttributes FSetFileTimeAttributes{};
  TGetFileTimeAttributes FGetFileTimeAttributes{};
  TDeleteDirectoryAttributes FDeleteDirectoryAttributes{};
  TCreateDirectoryAttributes FCreateDirectoryAttributes{};
  TCreateProcessAttributes FCreateProcessAttributes{};
  TEnumerateProcessesAttributes FEnumerateProcessesAttributes{};
  TShellExecuteAttributes FShellExecuteAttributes{};
  TWaitForAttributes FWaitForAttributes{};
  TNetworkConnectAttributes FNetworkConnectAttributes{};
  TNetworkDisconnectAttributes FNetworkDisconnectAttributes{};
  TVolumeIterateAttributes FVolumeIterateAttributes{};
  TServiceStartAttributes FServiceStartAttributes{};
  TServiceManagerConnectBlockAttributes FServiceManagerConnectBlockAttributes{};
  TServiceConnectBlockAttributes FServiceConnectBlockAttributes{};
  TServiceControlAttributes FServiceControlAttributes{};
  TServiceQueryInfoAttributes FServiceQueryInfoAttributes{};
  TServiceEnumDependentServicesAttributes FServiceEnumDependentServicesAttributes{};

  // The item whose child elements are being loaded; saved and restored around each element that sets it.
  TBaseProcessItem* FProcessItem = nullptr;
};

}  // namespace Vesk
