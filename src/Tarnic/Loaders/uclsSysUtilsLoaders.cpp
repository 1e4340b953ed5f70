/*
 * Declares the grammar of system-utility statements: file, directory, process, console, network,
 * volume, service and mask-match elements. Each start event reads that element's attribute handles
 * and builds one process item. Simple statements add their item to the current target list. Block
 * elements also open a private scope for their temporary variables and move the target into the
 * item's body. The parent elements Directory.Iterate, ConsoleBlock and the two mask-match elements
 * keep their item in FProcessItem under a backup scope, and their part events cast that field
 * back. Every end event undoes exactly the scopes its start event opened, in reverse order.
 */
#include "Tarnic/Loaders/uclsSysUtilsLoaders.h"

#include <string_view>

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

namespace {

// The words of "Service.Control", in the order of cControlCodes.
constexpr std::u16string_view cControlWords[] = {u"Continue", u"Pause", u"Stop", u"Interrogate"};
// Parallel to cControlWords. StartServiceControl indexes this table with the position of the
// matched word, so both arrays must keep the same length and order.
constexpr uint32_t cControlCodes[] = {SERVICE_CONTROL_CONTINUE, SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_STOP,
                                      SERVICE_CONTROL_INTERROGATE};

}  // namespace

void TSysUtilsProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TSysUtilsProcessItemXMLLoader;
  // Empty declares a statement with no body. Body declares one whose start event opens a target
  // scope that the given end event closes.
  auto [Empty, Body] = ModuleStatements(H, Sub, this, NsSysUtils);
  using std::pair;

  {
    auto& A = FCopyFileAttributes;
    Empty(u"CopyFile",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"SourceFilename", &A.SourceFilename},
                     pair{u"TargetFilename", &A.TargetFilename}, pair{u"FailIfExists", &A.FailIfExists}),
          Event<&L::StartCopyFile>);
  }
  {
    auto& A = FMoveFileAttributes;
    Empty(u"MoveFile",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"SourceFilename", &A.SourceFilename},
                     pair{u"TargetFilename", &A.TargetFilename}, pair{u"Flags", &A.Flags}),
          Event<&L::StartMoveFile>);
  }
  {
    auto& A = FCompareFilesAttributes;
    Empty(u"CompareFiles",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"SourceFilename", &A.SourceFilename},
                     pair{u"TargetFilename", &A.TargetFilename},
                     pair{u"ReturnValueIdentifier", &A.ReturnValueIdentifier}),
          Event<&L::StartCompareFiles>);
  }
  Empty(u"DeleteFile",
        Attributes(H, pair{u"Condition", &FDeleteFileAttributes.Condition},
                   pair{u"Filename", &FDeleteFileAttributes.Filename}),
        Event<&L::StartDeleteFile>);
  {
    auto& A = FGetFileAttributesAttributes;
    Empty(u"GetFileAttributes",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Filename", &A.Filename},
                     pair{u"Attributes", &A.Attributes}, pair{u"Missing", &A.Missing}),
          Event<&L::StartGetFileAttributes>);
  }
  {
    auto& A = FSetFileAttributesAttributes;
    Empty(u"SetFileAttributes",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Filename", &A.Filename},
                     pair{u"Attributes", &A.Attributes}),
          Event<&L::StartSetFileAttributes>);
  }
  // The two time elements share attribute names and differ only in their event. StartSetFileTime
  // reads the times as value providers, and StartGetFileTime binds them to locals that it writes.
  for (auto* A : {&FSetFileTimeAttributes, &FGetFileTimeAttributes}) {
    const bool Set = A == &FSetFileTimeAttributes;
    auto List = Attributes(H, pair{u"Condition", &A->Condition}, pair{u"Filename", &A->Filename},
                           pair{u"CreationTime", &A->CreationTime}, pair{u"LastWriteTime", &A->LastWriteTime},
                           pair{u"LastAccessTime", &A->LastAccessTime});
    if (Set) Empty(u"SetFileTime", List, Event<&L::StartSetFileTime>);
    else Empty(u"GetFileTime", List, Event<&L::StartGetFileTime>);
  }
  {
    auto& A = FDeleteDirectoryAttributes;
    Empty(u"DeleteDirectory",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Path", &A.Path},
                     pair{u"IgnoreNotEmptyError", &A.IgnoreNotEmptyError}),
          Event<&L::StartDeleteDirectory>);
  }
  Empty(u"CreateDirectory",
        Attributes(H, pair{u"Condition", &FCreateDirectoryAttributes.Condition},
                   pair{u"Path", &FCreateDirectoryAttributes.Path}),
        Event<&L::StartCreateDirectory>);
  {
    auto& A = FCreateProcessAttributes;
    Empty(u"CreateProcess",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"StdInputHandle", &A.StdInputHandle},
                     pair{u"StdOutputHandle", &A.StdOutputHandle}, pair{u"StdErrorHandle", &A.StdErrorHandle},
                     pair{u"ApplicationName", &A.ApplicationName}, pair{u"CommandLine", &A.CommandLine},
                     pair{u"CurrentDirectory", &A.CurrentDirectory}, pair{u"CreationFlags", &A.CreationFlags},
                     pair{u"ProcessInformationIdentifier", &A.ProcessInformationIdentifier}),
          Event<&L::StartCreateProcess>);
  }
  {
    auto& A = FEnumerateProcessesAttributes;
    // EnumerateProcesses ends with EndScopedBody because its start event opens both a private
    // scope and a target scope.
    Body(u"EnumerateProcesses",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ProcessID", &A.ProcessID},
                    pair{u"ProcessFilename", &A.ProcessFilename}),
         Event<&L::StartEnumerateProcesses>, Event<&L::EndScopedBody>);
  }
  {
    auto& A = FShellExecuteAttributes;
    Empty(u"ShellExecute",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"File", &A.FileAttribs},
                     pair{u"Verb", &A.Verb}, pair{u"Parameters", &A.Parameters},
                     pair{u"Directory", &A.Directory}, pair{u"Show", &A.Show}),
          Event<&L::StartShellExecute>);
  }
  {
    auto& A = FWaitForAttributes;
    Empty(u"WaitFor",
          Attributes(H, pair{u"Condition", &A.Condition},
                     pair{u"ReturnValueIdentifier", &A.ReturnValueIdentifier}, pair{u"Handle", &A.Handle},
                     pair{u"Time", &A.Time}),
          Event<&L::StartWaitFor>);
  }

  // "Directory.Iterate": "DirectoryBlock", "FileBlock", "DirectoryProcessedBlock", each optional, in order.
  {
    auto& A = FDirectoryIterateAttributes;
    TXmlAttributeList List = Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Directory", &A.Directory},
                                        pair{u"Recursive", &A.Recursive}, pair{u"FileSpec", &A.FileSpec},
                                        pair{u"FindObject", &A.FindObject});
    // The iteration element runs from the processing entry to its exit. Its inner Entry and Exit
    // states frame the three block parts, and EndParent closes the scopes that
    // StartDirectoryIterate opened.
    PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
    H.ElementTransition(NsSysUtils, u"Directory.Iterate"_us, List, Sub.RecEntry, To, Entry, Exit,
                        TElementEvent::Of<&L::StartDirectoryIterate>(this),
                        TElementEvent::Of<&L::EndParent>(this), {}, nullptr);
    // Each part starts where the previous one ends. A nullptr target makes BodyPart produce a new
    // state, which it returns for the next part, and the last part ends at Exit.
    PXMLState AfterDirectory =
        BodyPart(H, u"DirectoryBlock",
                 Attributes(H, pair{u"Condition", &FDirectoryBlockAttributes.Condition},
                            pair{u"Recurse", &FDirectoryBlockAttributes.Recurse}),
                 Entry, nullptr, Sub, TElementEvent::Of<&L::StartDirectoryBlock>(this),
                 TElementEvent::Of<&L::EndScopedBody>(this), {opOptional}, NsSysUtils);
    // FileBlock ends with EndTarget, not EndScopedBody, because StartFileBlock opens no private
    // scope. The end event has to match what the start event entered.
    PXMLState AfterFile =
        BodyPart(H, u"FileBlock", Attributes(H, pair{u"Condition", &FFileBlockAttributes.Condition}),
                 AfterDirectory, nullptr, Sub, TElementEvent::Of<&L::StartFileBlock>(this),
                 TElementEvent::Of<&L::EndTarget>(this), {opOptional}, NsSysUtils);
    BodyPart(H, u"DirectoryProcessedBlock",
             Attributes(H, pair{u"Condition", &FDirectoryProcessedBlockAttributes.Condition}), AfterFile,
             Exit, Sub, TElementEvent::Of<&L::StartDirectoryProcessedBlock>(this),
             TElementEvent::Of<&L::EndScopedBody>(this), {opOptional}, NsSysUtils);
  }

  // ConsoleBlock has an end event of its own because it uses a backup scope and no private scope.
  Body(u"ConsoleBlock", Attributes(H, pair{u"Condition", &FConsoleBlockAttributes.Condition}),
       Event<&L::StartConsoleBlock>, Event<&L::EndConsoleBlock>);
  {
    auto& A = FNetworkConnectAttributes;
    Empty(u"Network.Connect",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"ResourceLocation", &A.ResourceLocation},
                     pair{u"UserName", &A.UserName}, pair{u"Password", &A.Password},
                     pair{u"LocalMapping", &A.LocalMapping}),
          Event<&L::StartNetworkConnect>);
  }
  Empty(u"Network.Disconnect",
        Attributes(H, pair{u"Condition", &FNetworkDisconnectAttributes.Condition},
                   pair{u"ResourceLocation", &FNetworkDisconnectAttributes.ResourceLocation}),
        Event<&L::StartNetworkDisconnect>);
  Body(u"Volume.Iterate",
       Attributes(H, pair{u"Condition", &FVolumeIterateAttributes.Condition},
                  pair{u"VolumeInfo", &FVolumeIterateAttributes.VolumeInfo}),
       Event<&L::StartVolumeIterate>, Event<&L::EndScopedBody>);
  Empty(u"Service.Start",
        Attributes(H, pair{u"Condition", &FServiceStartAttributes.Condition},
                   pair{u"Handle", &FServiceStartAttributes.Handle},
                   pair{u"Status", &FServiceStartAttributes.Status}),
        Event<&L::StartServiceStart>);
  {
    auto& A = FServiceManagerConnectBlockAttributes;
    Body(u"ServiceManager.ConnectBlock",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Machine", &A.Machine},
                    pair{u"DesiredAccess", &A.DesiredAccess}, pair{u"Handle", &A.Handle}),
         Event<&L::StartServiceManagerConnectBlock>, Event<&L::EndScopedBody>);
  }
  {
    auto& A = FServiceConnectBlockAttributes;
    Body(u"Service.ConnectBlock",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"DesiredAccess", &A.DesiredAccess},
                    pair{u"ServiceManagerHandle", &A.ServiceManagerHandle}, pair{u"Name", &A.Name},
                    pair{u"Handle", &A.Handle}, pair{u"IsInstalled", &A.IsInstalled}),
         Event<&L::StartServiceConnectBlock>, Event<&L::EndScopedBody>);
  }
  {
    auto& A = FServiceControlAttributes;
    Empty(u"Service.Control",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle},
                     pair{u"Status", &A.Status}, pair{u"Control", &A.Control}),
          Event<&L::StartServiceControl>);
  }
  {
    auto& A = FServiceQueryInfoAttributes;
    Empty(u"Service.QueryInfo",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle},
                     pair{u"Status", &A.Status}, pair{u"DisplayName", &A.DisplayName},
                     pair{u"ConfigDescription", &A.ConfigDescription}),
          Event<&L::StartServiceQueryInfo>);
  }
  {
    auto& A = FServiceEnumDependentServicesAttributes;
    Body(u"Service.EnumDependentServices",
         Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle},
                    pair{u"ServiceState", &A.ServiceState}, pair{u"Name", &A.Name},
                    pair{u"DisplayName", &A.DisplayName}, pair{u"ServiceStatus", &A.ServiceStatus}),
         Event<&L::StartServiceEnumDependentServices>, Event<&L::EndScopedBody>);
  }

  // "MaskMatch" and "AnsiMaskMatch": "Mask" once, "Copy" once or more, "Block" once. Both elements share
  // the attribute lists (a list is a chain of handles that any number of transitions may point to).
  TXmlAttributeList MatchList = Attributes(H, pair{u"Condition", &FMaskMatchAttributes.Condition},
                                           pair{u"Expression", &FMaskMatchAttributes.Expression});
  TXmlAttributeList MaskList = Attributes(H, pair{u"Expression", &FMaskMatchMaskAttributes.Expression});
  TXmlAttributeList CopyList = Attributes(H, pair{u"MskMapping", &FMaskMatchCopyAttributes.MskMapping},
                                          pair{u"Identifier", &FMaskMatchCopyAttributes.Identifier});
  TXmlAttributeList BlockList = Attributes(H, pair{u"Condition", &FMaskMatchBlockAttributes.Condition});
  // Declares MaskMatch first and then AnsiMaskMatch with the same parts. Only the element name and
  // start event differ.
  for (const bool Ansi : {false, true}) {
    // Copies of the shared lists are passed in, because ElementTransition and the part helpers
    // take their list argument by variable.
    TXmlAttributeList List = MatchList, Mask = MaskList, Copy = CopyList, Block = BlockList;
    PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
    H.ElementTransition(
        NsSysUtils, Ansi ? u"AnsiMaskMatch"_us : u"MaskMatch"_us, List, Sub.RecEntry, To, Entry, Exit,
        Ansi ? TElementEvent::Of<&L::StartAnsiMaskMatch>(this) : TElementEvent::Of<&L::StartMaskMatch>(this),
        TElementEvent::Of<&L::EndParent>(this), {}, nullptr);
    PXMLState AfterMask =
        EmptyPart(H, u"Mask", Mask, Entry, nullptr, TElementEvent::Of<&L::StartMask>(this), {}, NsSysUtils);
    // Copy repeats, so one or more Copy elements lie between the single Mask and the single Block.
    PXMLState AfterCopy = EmptyPart(H, u"Copy", Copy, AfterMask, nullptr,
                                    TElementEvent::Of<&L::StartCopy>(this), {opRepeating}, NsSysUtils);
    // Block ends with EndTarget because StartBlock only switches the target list. The private and
    // backup scopes belong to the parent element and close in EndParent.
    BodyPart(H, u"Block", Block, AfterCopy, Exit, Sub, TElementEvent::Of<&L::StartBlock>(this),
             TElementEvent::Of<&L::EndTarget>(this), {}, NsSysUtils);
  }
}

// ---- helpers ---------------------------------------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::EnterPrivateScope() {
  // Temporary variables declared after this call are registered in a scope that
  // LeavePrivateItemsScope later discards.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
}

void TSysUtilsProcessItemXMLLoader::EnterBackupScope() {
  // Saves the enclosing parent element's item pointer. The nested parent's end event restores it,
  // so part events that cast FProcessItem still see their own parent's item.
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof(FProcessItem), {}, false);
}

PRegistrationBaseRecord TSysUtilsProcessItemXMLLoader::BaseType(TBaseType VType) {
  return FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetBaseTypeType(VType);
}

// The item is added to the enclosing target first, and then the target moves into its body. The
// reverse order would put the item inside its own body.
void TSysUtilsProcessItemXMLLoader::AddWithBody(TElementContext& C, PXmlAttribute Condition,
                                                TBaseProcessItem* Item, IProcessItemList* Body) {
  AddProcessItem(C, Condition, Item);
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

// Reverse of a start event that entered a private scope and then called AddWithBody: the target
// scope is left first, then the private scope.
void TSysUtilsProcessItemXMLLoader::EndScopedBody(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

void TSysUtilsProcessItemXMLLoader::EndTarget(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

void TSysUtilsProcessItemXMLLoader::EndParent(TElementContext&) {
  // Reverse of StartDirectoryIterate and StartMaskMatchOf, which enter the backup scope and then
  // the private scope.
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof(FProcessItem));
}

// ---- files and directories
// ---------------------------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::StartCopyFile(TElementContext& C) {
  auto& A = FCopyFileAttributes;
  auto Source = GetValueProviderFromAttribute(C, A.SourceFilename, bxUnicodeString, RequiredAttribute);
  auto Target = GetValueProviderFromAttribute(C, A.TargetFilename, bxUnicodeString, RequiredAttribute);
  auto FailIfExists = GetValueProviderFromAttribute(C, A.FailIfExists, bxBoolean, OptionalAttribute);
  // Source and target are required strings. FailIfExists is an optional boolean, so its provider
  // may be empty.
  AddProcessItem(C, A.Condition, New<TCopyFileProcessItem>(Source, Target, FailIfExists).Get());
}

void TSysUtilsProcessItemXMLLoader::StartMoveFile(TElementContext& C) {
  auto& A = FMoveFileAttributes;
  auto Source = GetValueProviderFromAttribute(C, A.SourceFilename, bxUnicodeString, RequiredAttribute);
  auto Target = GetValueProviderFromAttribute(C, A.TargetFilename, bxUnicodeString, RequiredAttribute);
  auto Flags = GetValueProviderFromAttribute(C, A.Flags, bxInt64, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TMoveFileProcessItem>(Source, Target, Flags).Get());
}

void TSysUtilsProcessItemXMLLoader::StartCompareFiles(TElementContext& C) {
  auto& A = FCompareFilesAttributes;
  auto Source = GetValueProviderFromAttribute(C, A.SourceFilename, bxUnicodeString, RequiredAttribute);
  auto Target = GetValueProviderFromAttribute(C, A.TargetFilename, bxUnicodeString, RequiredAttribute);
  // The comparison result goes into a required local named by ReturnValueIdentifier.
  PPResultCache Result = GetLocalFromAttribute(C, A.ReturnValueIdentifier, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TCompareFilesProcessItem>(Source, Target, Result).Get());
}

void TSysUtilsProcessItemXMLLoader::StartDeleteFile(TElementContext& C) {
  auto Name =
      GetValueProviderFromAttribute(C, FDeleteFileAttributes.Filename, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, FDeleteFileAttributes.Condition, New<TDeleteFileProcessItem>(Name).Get());
}

void TSysUtilsProcessItemXMLLoader::StartGetFileAttributes(TElementContext& C) {
  auto& A = FGetFileAttributesAttributes;
  auto Name = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  PPResultCache Attributes = GetLocalFromAttribute(C, A.Attributes, RequiredAttribute);
  // Attributes is a required output local. Missing is an optional second output.
  PPResultCache Missing = GetLocalFromAttribute(C, A.Missing, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TGetFileAttributesProcessItem>(Name, Attributes, Missing).Get());
}

void TSysUtilsProcessItemXMLLoader::StartSetFileAttributes(TElementContext& C) {
  auto& A = FSetFileAttributesAttributes;
  auto Name = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  // Unlike GetFileAttributes, the attribute value here is an input read as an unsigned 32-bit
  // value.
  auto Attributes = GetValueProviderFromAttribute(C, A.Attributes, bxUInt32, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TSetFileAttributesProcessItem>(Name, Attributes).Get());
}

void TSysUtilsProcessItemXMLLoader::StartSetFileTime(TElementContext& C) {
  auto& A = FSetFileTimeAttributes;
  auto Name = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  // Each time is optional, so the item receives an empty provider for any time that is not given.
  auto Creation = GetValueProviderFromAttribute(C, A.CreationTime, bxUInt64, OptionalAttribute);
  auto LastWrite = GetValueProviderFromAttribute(C, A.LastWriteTime, bxUInt64, OptionalAttribute);
  auto LastAccess = GetValueProviderFromAttribute(C, A.LastAccessTime, bxUInt64, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TSetFileTimeProcessItem>(Name, Creation, LastWrite, LastAccess).Get());
}

void TSysUtilsProcessItemXMLLoader::StartGetFileTime(TElementContext& C) {
  auto& A = FGetFileTimeAttributes;
  auto Name = GetValueProviderFromAttribute(C, A.Filename, bxUnicodeString, RequiredAttribute);
  // Each time is an optional output local, written only when named.
  PPResultCache Creation = GetLocalFromAttribute(C, A.CreationTime, OptionalAttribute);
  PPResultCache LastWrite = GetLocalFromAttribute(C, A.LastWriteTime, OptionalAttribute);
  PPResultCache LastAccess = GetLocalFromAttribute(C, A.LastAccessTime, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TGetFileTimeProcessItem>(Name, Creation, LastWrite, LastAccess).Get());
}

void TSysUtilsProcessItemXMLLoader::StartDeleteDirectory(TElementContext& C) {
  auto& A = FDeleteDirectoryAttributes;
  auto Path = GetValueProviderFromAttribute(C, A.Path, bxUnicodeString, RequiredAttribute);
  // IgnoreNotEmptyError is an optional boolean, so its provider may be empty.
  auto Ignore = GetValueProviderFromAttribute(C, A.IgnoreNotEmptyError, bxBoolean, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TDeleteDirectoryProcessItem>(Path, Ignore).Get());
}

void TSysUtilsProcessItemXMLLoader::StartCreateDirectory(TElementContext& C) {
  auto Path =
      GetValueProviderFromAttribute(C, FCreateDirectoryAttributes.Path, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, FCreateDirectoryAttributes.Condition, New<TCreateDirectoryProcessItem>(Path).Get());
}

// ---- processes
// ----------------------------------------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::StartCreateProcess(TElementContext& C) {
  auto& A = FCreateProcessAttributes;
  auto StdInput = GetValueProviderFromAttribute(C, A.StdInputHandle, bxUInt64, OptionalAttribute);
  auto StdOutput = GetValueProviderFromAttribute(C, A.StdOutputHandle, bxUInt64, OptionalAttribute);
  auto StdError = GetValueProviderFromAttribute(C, A.StdErrorHandle, bxUInt64, OptionalAttribute);
  auto Application = GetValueProviderFromAttribute(C, A.ApplicationName, bxUnicodeString, OptionalAttribute);
  auto CommandLine = GetValueProviderFromAttribute(C, A.CommandLine, bxUnicodeString, OptionalAttribute);
  // At least one of ApplicationName and CommandLine is required. Either one alone passes, and both
  // absent raises.
  if (!Application && !CommandLine) throw EXmlLoader(UnicodeString(SCreateProcessNoApplication));
  auto Directory = GetValueProviderFromAttribute(C, A.CurrentDirectory, bxUnicodeString, OptionalAttribute);
  auto Flags = GetValueProviderFromAttribute(C, A.CreationFlags, bxUInt32, OptionalAttribute);
  // ProcessInformationIdentifier is optional and names the local that receives the process
  // information.
  PPResultCache Info = GetLocalFromAttribute(C, A.ProcessInformationIdentifier, OptionalAttribute);
  AddProcessItem(C, A.Condition,
                 New<TCreateProcessProcessItem>(Application, CommandLine, Directory, Flags, StdInput,
                                                StdOutput, StdError, Info)
                     .Get());
}

void TSysUtilsProcessItemXMLLoader::StartShellExecute(TElementContext& C) {
  auto& A = FShellExecuteAttributes;
  // File is the only required attribute; verb, parameters, directory and show flag are optional.
  auto File = GetValueProviderFromAttribute(C, A.FileAttribs, bxUnicodeString, RequiredAttribute);
  auto Verb = GetValueProviderFromAttribute(C, A.Verb, bxUnicodeString, OptionalAttribute);
  auto Parameters = GetValueProviderFromAttribute(C, A.Parameters, bxUnicodeString, OptionalAttribute);
  auto Directory = GetValueProviderFromAttribute(C, A.Directory, bxUnicodeString, OptionalAttribute);
  auto Show = GetValueProviderFromAttribute(C, A.Show, bxInt32, OptionalAttribute);
  AddProcessItem(C, A.Condition,
                 New<TShellExecuteProcessItem>(File, Verb, Parameters, Directory, Show).Get());
}

void TSysUtilsProcessItemXMLLoader::StartWaitFor(TElementContext& C) {
  auto& A = FWaitForAttributes;
  // The wait result local is optional and read before the required handle. The time is an optional
  // unsigned 32-bit value.
  PPResultCache Result = GetLocalFromAttribute(C, A.ReturnValueIdentifier, OptionalAttribute);
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto Time = GetValueProviderFromAttribute(C, A.Time, bxUInt32, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TWaitForProcessItem>(Handle, Time, Result).Get());
}

void TSysUtilsProcessItemXMLLoader::StartEnumerateProcesses(TElementContext& C) {
  auto& A = FEnumerateProcessesAttributes;
  // The private scope is opened before the temporary variables are declared, so ProcessID and
  // ProcessFilename exist only inside the body. EndScopedBody closes them.
  EnterPrivateScope();
  PPResultCache Id = GetTempVariableFromAttribute(C, A.ProcessID, BaseType(bxUInt32), OptionalAttribute);
  PPResultCache Name =
      GetTempVariableFromAttribute(C, A.ProcessFilename, BaseType(bxUnicodeString), OptionalAttribute);
  auto Item = New<TEnumerateProcessesProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Id, Name);
  AddWithBody(C, A.Condition, Item.Get(), Item->InnerProcessItems());
}

void TSysUtilsProcessItemXMLLoader::StartConsoleBlock(TElementContext& C) {
  // The backup scope is entered before FProcessItem is overwritten, so EndConsoleBlock can restore
  // the enclosing parent's item.
  EnterBackupScope();
  auto Item = New<TConsoleBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  AddWithBody(C, FConsoleBlockAttributes.Condition, Item.Get(), Item->InnerProcessItems());
}

void TSysUtilsProcessItemXMLLoader::EndConsoleBlock(TElementContext&) {
  // Reverse of StartConsoleBlock: the target scope set by AddWithBody is left first, then the
  // backup scope.
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof(FProcessItem));
}

// ---- directory iteration --------------------------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::StartDirectoryIterate(TElementContext& C) {
  auto& A = FDirectoryIterateAttributes;
  // The backup scope comes before the private scope, matching EndParent, which leaves them in
  // reverse order.
  EnterBackupScope();
  EnterPrivateScope();
  auto Directory = GetValueProviderFromAttribute(C, A.Directory, bxUnicodeString, RequiredAttribute);
  auto Recursive = GetValueProviderFromAttribute(C, A.Recursive, bxBoolean, RequiredAttribute);
  auto Search = GetValueProviderFromAttribute(C, A.FileSpec, bxUnicodeString, RequiredAttribute);
  // FindObject is a required temporary variable of the registered structured type for
  // TDirectoryIterateInfo, declared inside the private scope just opened.
  PPResultCache Info = GetTempVariableFromAttribute(
      C, A.FindObject,
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTDirectoryIterateInfo(
          TDirectoryIterateInfo::StaticClass()),
      RequiredAttribute);
  auto Item = New<TDirectoryIterateProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Directory,
                                                Recursive, Search, Info);
  // The three block events cast this field back to the iteration item, so it must hold this
  // element's item until EndParent.
  FProcessItem = Item.Get();
  // Only the item is added here. Each block part later moves the target into its own list of the
  // item.
  AddProcessItem(C, A.Condition, Item.Get());
}

void TSysUtilsProcessItemXMLLoader::StartDirectoryBlock(TElementContext& C) {
  auto* Item = static_cast<TDirectoryIterateProcessItem*>(FProcessItem);
  // Recurse becomes a temporary variable visible only in this block, and EndScopedBody closes its
  // scope.
  EnterPrivateScope();
  Item->SetProcessSubdirectories(GetTempVariableFromAttribute(C, FDirectoryBlockAttributes.Recurse,
                                                              BaseType(bxBoolean), OptionalAttribute));
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->DirectoryProcessItems()));
}

void TSysUtilsProcessItemXMLLoader::StartFileBlock(TElementContext&) {
  auto* Item = static_cast<TDirectoryIterateProcessItem*>(FProcessItem);
  // Only the target switches here, so EndTarget is the matching end event.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->FileProcessItems()));
}

void TSysUtilsProcessItemXMLLoader::StartDirectoryProcessedBlock(TElementContext& C) {
  auto* Item = static_cast<TDirectoryIterateProcessItem*>(FProcessItem);
  EnterPrivateScope();
  // The attribute names the variable of the finished directory; it is no condition.
  Item->SetDirectory(GetTempVariableFromAttribute(C, FDirectoryProcessedBlockAttributes.Condition,
                                                  BaseType(bxUnicodeString), OptionalAttribute));
  // The finished-directory variable is declared in this block's private scope before the target
  // moves into the block's list.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->DirectoryProcessedProcessItems()));
}

// ---- mask matching --------------------------------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::StartMaskMatchOf(TElementContext& C, bool Ansi) {
  // Shared by both mask-match elements. The Ansi flag only chooses the item class, and both
  // classes are stored through the common base.
  EnterBackupScope();
  EnterPrivateScope();
  auto Input =
      GetValueProviderFromAttribute(C, FMaskMatchAttributes.Expression, bxUnicodeString, RequiredAttribute);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TBaseMaskMatchProcessItem> Item;
  if (Ansi) Item = New<TAnsiMaskMatchProcessItem>(FlowControl, Input);
  else Item = New<TMaskMatchProcessItem>(FlowControl, Input);
  // StartMask, StartCopy and StartBlock reach the item through this field, so it must stay set
  // until EndParent restores the outer value.
  FProcessItem = Item.Get();
  AddProcessItem(C, FMaskMatchAttributes.Condition, Item.Get());
}

void TSysUtilsProcessItemXMLLoader::StartMaskMatch(TElementContext& C) { StartMaskMatchOf(C, false); }
void TSysUtilsProcessItemXMLLoader::StartAnsiMaskMatch(TElementContext& C) { StartMaskMatchOf(C, true); }

void TSysUtilsProcessItemXMLLoader::StartMask(TElementContext& C) {
  UnicodeString Mask;
  C.AttributeValue(FMaskMatchMaskAttributes.Expression, Mask, RequiredAttribute);
  // The mask is read as literal text at load time, not as a value provider.
  static_cast<TBaseMaskMatchProcessItem*>(FProcessItem)->SetMask(Mask);
}

void TSysUtilsProcessItemXMLLoader::StartCopy(TElementContext& C) {
  UnicodeString Mapping;
  C.AttributeValue(FMaskMatchCopyAttributes.MskMapping, Mapping, RequiredAttribute);
  PPResultCache Target = GetTempVariableFromAttribute(C, FMaskMatchCopyAttributes.Identifier,
                                                      BaseType(bxUnicodeString), RequiredAttribute);
  // One bit per character of Mapping, set where the character is '*'. Example: "a*b*" has length 4
  // and sets bits 1 and 3.
  TBits Bits;
  Bits.SetSize(static_cast<int32_t>(Mapping.Length()));
  for (int32_t I = 0; I < static_cast<int32_t>(Mapping.Length()); ++I)
    if (Mapping.view()[static_cast<std::size_t>(I)] == u'*') Bits.SetBits(I, true);
  // Each Copy adds one mapping with its own required string temporary, declared in the mask
  // match's private scope.
  static_cast<TBaseMaskMatchProcessItem*>(FProcessItem)->AddMapping(Bits, Target);
}

void TSysUtilsProcessItemXMLLoader::StartBlock(TElementContext&) {
  auto* Item = static_cast<TBaseMaskMatchProcessItem*>(FProcessItem);
  // Statements inside Block go into the mask-match item's inner list until EndTarget.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

// ---- services, network drives and volumes -----------------------------------------------------------------

void TSysUtilsProcessItemXMLLoader::StartNetworkConnect(TElementContext& C) {
  auto& A = FNetworkConnectAttributes;
  auto Resource = GetValueProviderFromAttribute(C, A.ResourceLocation, bxUnicodeString, RequiredAttribute);
  // The user name, password and local mapping are optional, so any of their providers may be
  // empty.
  auto User = GetValueProviderFromAttribute(C, A.UserName, bxUnicodeString, OptionalAttribute);
  auto Password = GetValueProviderFromAttribute(C, A.Password, bxUnicodeString, OptionalAttribute);
  auto Local = GetValueProviderFromAttribute(C, A.LocalMapping, bxUnicodeString, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TNetworkConnectProcessItem>(Resource, User, Password, Local).Get());
}

void TSysUtilsProcessItemXMLLoader::StartNetworkDisconnect(TElementContext& C) {
  auto Resource = GetValueProviderFromAttribute(C, FNetworkDisconnectAttributes.ResourceLocation,
                                                bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, FNetworkDisconnectAttributes.Condition,
                 New<TNetworkDisconnectProcessItem>(Resource).Get());
}

void TSysUtilsProcessItemXMLLoader::StartVolumeIterate(TElementContext& C) {
  // The private scope is opened before VolumeInfo is declared, so the variable is visible only
  // inside the body.
  EnterPrivateScope();
  PPResultCache Info = GetTempVariableFromAttribute(
      C, FVolumeIterateAttributes.VolumeInfo,
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTVolumeInfo(
          TVolumeInfo::StaticClass()),
      RequiredAttribute);
  auto Item = New<TVolumeIterateProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Info);
  AddWithBody(C, FVolumeIterateAttributes.Condition, Item.Get(), Item->InnerProcessItems());
}

void TSysUtilsProcessItemXMLLoader::StartServiceStart(TElementContext& C) {
  auto Handle = GetValueProviderFromAttribute(C, FServiceStartAttributes.Handle, bxUInt64, RequiredAttribute);
  // The status output is optional; the service handle is required.
  PPResultCache Status = GetLocalFromAttribute(C, FServiceStartAttributes.Status, OptionalAttribute);
  AddProcessItem(C, FServiceStartAttributes.Condition, New<TServiceStartProcessItem>(Handle, Status).Get());
}

void TSysUtilsProcessItemXMLLoader::StartServiceManagerConnectBlock(TElementContext& C) {
  auto& A = FServiceManagerConnectBlockAttributes;
  // The handle variable is declared inside the private scope, so the body sees it and code after
  // the block does not.
  EnterPrivateScope();
  auto Machine = GetValueProviderFromAttribute(C, A.Machine, bxUnicodeString, OptionalAttribute);
  auto Access = GetValueProviderFromAttribute(C, A.DesiredAccess, bxInt64, OptionalAttribute);
  PPResultCache Handle = GetTempVariableFromAttribute(C, A.Handle, BaseType(bxUInt64), RequiredAttribute);
  auto Item = New<TServiceManagerConnectBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl(),
                                                          Machine, Access, Handle);
  AddWithBody(C, A.Condition, Item.Get(), Item->InnerProcessItems());
}

void TSysUtilsProcessItemXMLLoader::StartServiceConnectBlock(TElementContext& C) {
  auto& A = FServiceConnectBlockAttributes;
  // Handle and the optional IsInstalled flag become temporaries of this block's private scope.
  EnterPrivateScope();
  auto Access = GetValueProviderFromAttribute(C, A.DesiredAccess, bxUInt32, OptionalAttribute);
  auto Manager = GetValueProviderFromAttribute(C, A.ServiceManagerHandle, bxUInt64, RequiredAttribute);
  auto Name = GetValueProviderFromAttribute(C, A.Name, bxUnicodeString, RequiredAttribute);
  PPResultCache Handle = GetTempVariableFromAttribute(C, A.Handle, BaseType(bxUInt64), RequiredAttribute);
  PPResultCache Installed =
      GetTempVariableFromAttribute(C, A.IsInstalled, BaseType(bxBoolean), OptionalAttribute);
  auto Item = New<TServiceConnectBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl(), Manager,
                                                   Name, Access, Handle, Installed);
  AddWithBody(C, A.Condition, Item.Get(), Item->InnerProcessItems());
}

void TSysUtilsProcessItemXMLLoader::StartServiceControl(TElementContext& C) {
  auto& A = FServiceControlAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  PPResultCache Status = GetLocalFromAttribute(C, A.Status, OptionalAttribute);
  int32_t Index = 0;
  // Index is the position of the matched word in cControlWords. For example, "Stop" gives 2, which
  // selects the third entry of cControlCodes.
  C.AttributeValue(A.Control, Index, cControlWords, RequiredAttribute);
  AddProcessItem(
      C, A.Condition,
      New<TServiceControlProcessItem>(Handle, cControlCodes[static_cast<std::size_t>(Index)], Status).Get());
}

void TSysUtilsProcessItemXMLLoader::StartServiceQueryInfo(TElementContext& C) {
  auto& A = FServiceQueryInfoAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  PPResultCache Status = GetLocalFromAttribute(C, A.Status, OptionalAttribute);
  // Status, display name and description are each optional outputs, written only when named.
  PPResultCache DisplayName = GetLocalFromAttribute(C, A.DisplayName, OptionalAttribute);
  PPResultCache Description = GetLocalFromAttribute(C, A.ConfigDescription, OptionalAttribute);
  AddProcessItem(C, A.Condition,
                 New<TServiceQueryInfoProcessItem>(Handle, Status, DisplayName, Description).Get());
}

void TSysUtilsProcessItemXMLLoader::StartServiceEnumDependentServices(TElementContext& C) {
  auto& A = FServiceEnumDependentServicesAttributes;
  EnterPrivateScope();
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto State = GetValueProviderFromAttribute(C, A.ServiceState, bxUInt32, RequiredAttribute);
  // Each temporary is given a fallback name, passed as the last argument, for when its attribute
  // is omitted.
  PPResultCache Name = GetTempVariableFromAttributeDefault(C, A.Name, BaseType(bxUnicodeString), u"Name"_us);
  PPResultCache DisplayName =
      GetTempVariableFromAttributeDefault(C, A.DisplayName, BaseType(bxUnicodeString), u"DisplayName"_us);
  PPResultCache Status =
      GetTempVariableFromAttributeDefault(C, A.ServiceStatus, BaseType(bxUInt32), u"ServiceStatus"_us);
  auto Item = New<TServiceEnumDependentServicesProcessItem>(FProcessBlockControl->GetProcessFlowControl(),
                                                            Handle, State, Name, DisplayName, Status);
  // The item is added to the enclosing list, and the body then targets its inner list until
  // EndScopedBody.
  AddWithBody(C, A.Condition, Item.Get(), Item->InnerProcessItems());
}

}  // namespace Vesk
