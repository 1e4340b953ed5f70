// Files and directories, processes, services, network drives and volumes.
//
// Copy, move and delete repair once what the system they were written for refuses for a reason the
// script can mend: a missing target directory is made, a read-only or system attribute cleared. A
// failed copy or move leaves the source whole and no half-written target (the Utils operations write
// under a temporary name).
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"

#include <algorithm>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {

using namespace TarnicMessages;
using namespace WinError;

namespace {

// Starts from a value-initialized T (zero, false or empty) and lets AcquireValue fill it from VP,
// naming this item and Name for any error it reports. VP is dereferenced, so callers must pass a
// non-null provider or go through ReadOr.
template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  T Value{};
  AcquireValue(Item, Name, *VP, Value);
  return Value;
}

// A missing provider yields Default without evaluating anything. A present provider is read
// through Read, so a value that cannot be read still fails instead of falling back. For example,
// TCopyFileProcessItem with no FailIfExist expression gets true.
template <class T>
T ReadOr(IValueProvider* VP, T Default, const TObject* Item, const char16_t* Name) {
  return VP ? Read<T>(VP, Item, Name) : Default;
}

// The variable is cleared first and only then given the new value and marked sOk, so whatever it
// held before is dropped before the new value replaces it.
void Store(PPResultCache Variable, TBoxedValue Value) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue = Value;
  C.RecValueStatus = sOk;
}

// K picks, through the member pointer from Detail::BoxedField<K>, which field of the box receives
// Value, and the same K becomes VType, so the tag always matches the written field. For example,
// StoreScalar<bxUInt32>(V, 5u) writes the UInt32 field and tags it bxUInt32.
template <TBaseType K, class T>
void StoreScalar(PPResultCache Variable, T Value) noexcept {
  TBoxedValue V;
  V.*Detail::BoxedField<K>() = Value;
  V.VType = K;
  Store(Variable, V);
}

void StoreString(PPResultCache Variable, const UnicodeString& Value) noexcept {
  TBoxedValue V;
  V.SetUnicodeString(Value);
  Store(Variable, V);
}

void StoreObject(PPResultCache Variable, TObject* Object) noexcept {
  TBoxedValue V;
  V.VObject = Object;
  V.VType = bxObject;
  Store(Variable, V);
}

// ERROR_SUCCESS passes; any other code is raised by RaiseOSError with that code.
void Check(uint32_t Code) {
  if (Code != ERROR_SUCCESS) RaiseOSError(Code);
}

// As Check, for starting a program: the too-long error says what was too long.
void CheckStarted(uint32_t Code) {
  // Only this one code gets its own message, formatted from SOSError with the code and
  // SCommandLineTooLong; every other code takes the plain Check path.
  if (Code == ERROR_FILENAME_EXCED_RANGE)
    throw EOSError(Code, Format(SysConst::SOSError, {static_cast<int64_t>(Code), UnicodeString(SCommandLineTooLong)}));
  Check(Code);
}

}  // namespace

// ---- files and directories ------------------------------------------------------------------------------

UnicodeString TBaseFileProcessItem::ReadFilename(const char16_t* Name) {
  // Name only labels the value in error messages, so the same reader serves "Filename",
  // "SourceFilename" and the other file statements; the result always carries the long-name
  // prefix.
  return PrefixToSupportLongFileNames(Read<UnicodeString>(FFilenameVP.Get(), this, Name));
}

namespace {

// The access-denied repair: clears a read-only or system attribute of FileName once. False when there
// is nothing to clear or it cannot be cleared.
bool ClearProtection(const UnicodeString& FileName) {
  uint32_t A = 0;
  // Attributes that cannot be read mean there is nothing this repair can do, and the caller then
  // raises access denied.
  if (GetFileAttributesOS(FileName, A) != ERROR_SUCCESS) return false;
  // When neither read-only nor system is set, the denial has another cause, so false stops the
  // caller from retrying in vain.
  if (!(A & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM))) return false;
  // Only the bits a script can set go back: the entry decides the others.
  A &= ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
         FILE_ATTRIBUTE_REPARSE_POINT);
  // True only when the reduced attributes were actually written back.
  return SetFileAttributesOS(FileName, A) == ERROR_SUCCESS;
}

}  // namespace

// Retries Attempt until it succeeds, doing each repair at most once. The first
// ERROR_PATH_NOT_FOUND creates Target's directory, and a second one falls through to the final
// raise. The first ERROR_ACCESS_DENIED clears protection on Target (never on Source), and a second
// one raises. For example, the code sequence PATH_NOT_FOUND, ACCESS_DENIED, SUCCESS takes three
// attempts, the most this loop can make.
template <class F>
void TBaseDualFileProcessItem::RunWithRepairs(const UnicodeString& Target, F&& Attempt) {
  bool DirectoryMade = false, AttributesCleared = false;
  for (;;) {
    const uint32_t Code = Attempt();
    if (Code == ERROR_SUCCESS) return;
    if (Code == ERROR_PATH_NOT_FOUND && !DirectoryMade) {
      DirectoryMade = true;
      ForceFileDirectory(Target);
      continue;
    }
    if (Code == ERROR_ACCESS_DENIED) {
      if (AttributesCleared) RaiseOSError(ERROR_ACCESS_DENIED);
      AttributesCleared = true;
      if (!ClearProtection(Target)) RaiseOSError(ERROR_ACCESS_DENIED);
      continue;
    }
    RaiseOSError(Code);
  }
}

// Without a FailIfExist expression an existing target is not overwritten.
void TCopyFileProcessItem::InternalExecute() {
  const UnicodeString Source = ReadFilename(u"SourceFilename");
  const UnicodeString Target =
      PrefixToSupportLongFileNames(Read<UnicodeString>(FTargetFilenameVP.Get(), this, u"TargetFilename"));
  const bool FailIfExists = ReadOr<bool>(FFailIfExistValueProvider.Get(), true, this, u"FailIfExist");
  RunWithRepairs(Target, [&] { return CopyFileOS(Source, Target, FailIfExists); });
}

void TMoveFileProcessItem::InternalExecute() {
  const UnicodeString Source = ReadFilename(u"SourceFilename");
  const UnicodeString Target =
      PrefixToSupportLongFileNames(Read<UnicodeString>(FTargetFilenameVP.Get(), this, u"TargetFilename"));
  // The flags are read as Int64 and cut to 32 bits; without an expression the default is
  // MOVEFILE_COPY_ALLOWED.
  const auto Flags = static_cast<uint32_t>(
      ReadOr<int64_t>(FFlagsValueProvider.Get(), MOVEFILE_COPY_ALLOWED, this, u"Flags"));
  RunWithRepairs(Target, [&] { return MoveFileOS(Source, Target, Flags); });
}

void TCompareFilesProcessItem::InternalExecute() {
  const UnicodeString Source = ReadFilename(u"SourceFilename");
  const UnicodeString Target =
      PrefixToSupportLongFileNames(Read<UnicodeString>(FTargetFilenameVP.Get(), this, u"TargetFilename"));
  // Whatever CompareFiles returns is stored as Int32 in the return variable.
  StoreScalar<bxInt32>(FRetValueResultCache, static_cast<int32_t>(CompareFiles(Source, Target)));
}

// Only access denied is repaired, by clearing protection on the file once. A missing directory is
// not repaired here, and any other code raises at once.
void TDeleteFileProcessItem::InternalExecute() {
  const UnicodeString Name = ReadFilename(u"Filename");
  bool AttributesCleared = false;
  for (;;) {
    const uint32_t Code = DeleteFileOS(Name);
    if (Code == ERROR_SUCCESS) return;
    if (Code != ERROR_ACCESS_DENIED) RaiseOSError(Code);
    // AttributesCleared is tested first, so ClearProtection is never called a second time; a
    // denial after clearing raises.
    if (AttributesCleared || !ClearProtection(Name)) RaiseOSError(ERROR_ACCESS_DENIED);
    AttributesCleared = true;
  }
}

// A missing file is tolerated only when the script asked for the Missing variable and the code is
// file-not-found or path-not-found. In that case the attributes are stored as 0 and Missing as
// true. Without that variable, every failure raises.
void TGetFileAttributesProcessItem::InternalExecute() {
  const UnicodeString Name = ReadFilename(u"Filename");
  uint32_t A = 0;
  bool Missing = false;
  if (const uint32_t Code = GetFileAttributesOS(Name, A)) {
    if (!FMissingRC || (Code != ERROR_FILE_NOT_FOUND && Code != ERROR_PATH_NOT_FOUND)) RaiseOSError(Code);
    Missing = true;
  }
  StoreScalar<bxUInt32>(FAttributesRC, A);
  if (FMissingRC) StoreScalar<bxBoolean>(FMissingRC, Missing);
}

void TSetFileAttributesProcessItem::InternalExecute() {
  const UnicodeString Name = ReadFilename(u"Filename");
  // The attribute bits are passed to the system exactly as read, with no masking.
  const auto A = Read<uint32_t>(FAttributesValueProvider.Get(), this, u"FileAttributes");
  Check(SetFileAttributesOS(Name, A));
}

void TSetFileTimeProcessItem::InternalExecute() {
  const UnicodeString Name = ReadFilename(u"Filename");
  // A time whose expression gives no value stays as it is.
  auto ReadTime = [&](IValueProvider* VP, const char16_t* TimeName, uint64_t& Value) {
    if (!VP) return false;
    const TProviderResult R = VP->GetValue(Value);
    if (R == sNoValue) return false;
    if (R != sOk) RaiseAcquireError(this, TimeName, *VP, bxUInt64, R);
    return true;
  };
  uint64_t Creation = 0, LastWrite = 0, LastAccess = 0;
  const bool HasCreation = ReadTime(FCreationTimeVP.Get(), u"CreationTime", Creation);
  const bool HasLastWrite = ReadTime(FLastWriteTimeVP.Get(), u"LastWriteTime", LastWrite);
  const bool HasLastAccess = ReadTime(FLastAccessTimeVP.Get(), u"LastAccessTime", LastAccess);
  // The pointers go in the order creation, last access, last write, which is not the order the
  // times were read above.
  Check(SetFileTimeOS(Name, HasCreation ? &Creation : nullptr, HasLastAccess ? &LastAccess : nullptr,
                      HasLastWrite ? &LastWrite : nullptr));
}

void TGetFileTimeProcessItem::InternalExecute() {
  const UnicodeString Name = ReadFilename(u"Filename");
  uint64_t Creation = 0, LastWrite = 0, LastAccess = 0;
  // All three times are always fetched, even when the script stores only some of them, so a
  // failing query raises before any variable is written.
  Check(GetFileTimeOS(Name, &Creation, &LastAccess, &LastWrite));
  if (FCreationTimeRC) StoreScalar<bxUInt64>(FCreationTimeRC, Creation);
  if (FLastWriteTimeRC) StoreScalar<bxUInt64>(FLastWriteTimeRC, LastWrite);
  if (FLastAccessTimeRC) StoreScalar<bxUInt64>(FLastAccessTimeRC, LastAccess);
}

void TCreateDirectoryProcessItem::InternalExecute() {
  UnicodeString Path;
  // The value is taken with GetValue instead of Read, so any status other than sOk, including no
  // value, raises the item's own no-directory message rather than an acquire error.
  if (FFilenameVP->GetValue(Path) != sOk) throw EXmlProcessItem(UnicodeString(SCreateDirectoryNoDirectory));
  Path = PrefixToSupportLongFileNames(Path);
  bool ParentsMade = false;
  for (;;) {
    const uint32_t Code = CreateDirectoryOS(Path);
    // A directory that already exists counts as success, so the statement can be repeated.
    if (Code == ERROR_SUCCESS || Code == ERROR_ALREADY_EXISTS) return;
    // The first ERROR_PATH_NOT_FOUND calls ForceFileDirectory on Path and retries once; a second
    // one, or any other code, raises.
    if (Code != ERROR_PATH_NOT_FOUND || ParentsMade) RaiseOSError(Code);
    ParentsMade = true;
    ForceFileDirectory(Path);
  }
}

void TDeleteDirectoryProcessItem::InternalExecute() {
  const UnicodeString Path = ReadFilename(u"Filename");
  const bool IgnoreNotEmpty =
      ReadOr<bool>(FIgnoreNotEmptyErrorValueProvider.Get(), false, this, u"IgnoreNotEmptyError");
  const uint32_t Code = RemoveDirectoryOS(Path);
  // Only ERROR_DIR_NOT_EMPTY can be ignored, and only when IgnoreNotEmptyError is true (the
  // default is false).
  if (Code == ERROR_SUCCESS || (Code == ERROR_DIR_NOT_EMPTY && IgnoreNotEmpty)) return;
  RaiseOSError(Code);
}

// ---- processes --------------------------------------------------------------------------------------------

TProcessInfo::~TProcessInfo() { CloseHandle(FProcessHandle); }

// Looks up the process handle's object in the handle table. If no such object is found, or it
// cannot give an exit code, the last OS error is raised.
uint32_t TProcessInfo::ExitCode() const {
  const auto P = FindHandleOf<TProcessHandleObject>(FProcessHandle);
  uint32_t Code = 0;
  if (!P || !P->ExitCode(Code)) RaiseOSError(GetLastOSError());
  return Code;
}

TCreateProcessProcessItem::TCreateProcessProcessItem(
    TComPtr<IValueProvider> ApplicationNameVP, TComPtr<IValueProvider> ACommandLineVP,
    TComPtr<IValueProvider> ACurrentDirectoryVP, TComPtr<IValueProvider> CreationFlagsVP,
    TComPtr<IValueProvider> StdInputHandleVP, TComPtr<IValueProvider> StdOutputHandleVP,
    TComPtr<IValueProvider> StdErrorHandleVP, PPResultCache AProcessInfo)
    : TBaseFileProcessItem(std::move(ApplicationNameVP)),
      FCommandLineVP(std::move(ACommandLineVP)),
      FCurrentDirectoryVP(std::move(ACurrentDirectoryVP)),
      FCreationFlagsVP(std::move(CreationFlagsVP)),
      FStdInputHandleVP(std::move(StdInputHandleVP)),
      FStdOutputHandleVP(std::move(StdOutputHandleVP)),
      FStdErrorHandleVP(std::move(StdErrorHandleVP)),
      FProcessInfo(AProcessInfo) {}

TCreateProcessProcessItem::~TCreateProcessProcessItem() {
  // Only what is still the script's: what it freed is no longer live, and what it gave to an owner
  // goes with that owner.
  for (const TObjectReference& R : FProcessInfos)
    if (TObject* O = R.Get(); ScriptMayFree(O)) delete O;
}

void TCreateProcessProcessItem::InternalExecute() {
  TStartProcessOptions Options;
  if (FFilenameVP)
    Options.ApplicationName = Read<UnicodeString>(FFilenameVP.Get(), this, u"ApplicationFilename");
  if (FCommandLineVP) Options.CommandLine = Read<UnicodeString>(FCommandLineVP.Get(), this, u"CommandLine");
  // The creation flags (console, priority class, suspension) have no meaning for a process here; they
  // are read so that a script whose value cannot be read still fails as written.
  (void)ReadOr<uint32_t>(FCreationFlagsVP.Get(), 0, this, u"CreationFlags");
  if (FCurrentDirectoryVP) {
    UnicodeString Directory;
    // A current directory that cannot be read is silently left unset instead of raising as Read
    // would.
    if (FCurrentDirectoryVP->GetValue(Directory) == sOk) Options.CurrentDirectory = Directory;
  }
  IValueProvider* const Std[3] = {FStdInputHandleVP.Get(), FStdOutputHandleVP.Get(), FStdErrorHandleVP.Get()};
  static constexpr const char16_t* cStdNames[3] = {u"StdInputHandle", u"StdOutputHandle", u"StdErrorHandle"};
  // Setting any one standard handle switches UseStdHandles on. The slots without an expression
  // keep what TStartProcessOptions gives them.
  for (int I = 0; I < 3; ++I)
    if (Std[I]) {
      Options.UseStdHandles = true;
      Options.StdHandles[I] = Read<uint64_t>(Std[I], this, cStdNames[I]);
    }
  uint64_t Handle = 0;
  uint32_t Pid = 0;
  CheckStarted(StartProcess(Options, Handle, Pid));
  // With no ProcessInfo variable, the new process handle is closed right away so nothing is left
  // open.
  if (!FProcessInfo) {
    CloseHandle(Handle);
    return;
  }
  auto Info = New<TProcessInfo>(Handle, Pid);
  // What the script freed already leaves the list, so that a script that frees each keeps it short.
  std::erase_if(FProcessInfos, [](const TObjectReference& R) { return !TObject::IsLiveObject(R.Get()); });
  // Reserving before the object is marked and stored lets the later emplace_back add it without
  // allocating, so once the variable holds the object the list can record it too.
  FProcessInfos.reserve(FProcessInfos.size() + 1);
  TObject::MarkOwnedByScript(Info.get(), true);
  StoreObject(FProcessInfo, Info.get());
  FProcessInfos.emplace_back(Info.release());
}

void TShellExecuteProcessItem::InternalExecute() {
  const auto File = Read<UnicodeString>(FFileVP.Get(), this, u"File");
  // Verb, Parameters and Directory default to empty text; Show defaults to 10.
  const auto Verb = ReadOr<UnicodeString>(FVerbVP.Get(), {}, this, u"Verb");
  const auto Parameters = ReadOr<UnicodeString>(FParametersVP.Get(), {}, this, u"Parameters");
  const auto Directory = ReadOr<UnicodeString>(FDirectoryVP.Get(), {}, this, u"Directory");
  // How a window is shown means nothing to a program started here; the value must still be readable.
  (void)ReadOr<int32_t>(FShowVP.Get(), 10, this, u"Show");
  CheckStarted(ShellExecuteOS(File, Verb, Parameters, Directory));
}

void TWaitForProcessItem::InternalExecute() {
  // Handles are 64-bit: a number past 32 bits that names nothing is the invalid-handle result, not an
  // acquire error.
  const auto Handle = Read<uint64_t>(FHandleVP.Get(), this, u"Handle");
  // Without a Time expression the wait uses INFINITE.
  const auto Time = ReadOr<uint32_t>(FTimeVP.Get(), INFINITE, this, u"Time");
  const uint32_t Result = WaitForHandle(Handle, Time);
  // WaitForHandle's result is stored as UInt32 only when a variable was given.
  if (FRetValueVC) StoreScalar<bxUInt32>(FRetValueVC, Result);
}

void TEnumerateProcessesProcessItem::InternalExecute() {
  // The process list is taken once before the loop. Each entry writes the variables that were
  // given, then runs the body; a false RunStep ends the loop early.
  for (const TProcessEntry& E : EnumerateProcessesOS()) {
    if (FProcessIDRC) StoreScalar<bxUInt32>(FProcessIDRC, E.ProcessID);
    if (FProcessFilenameRC) StoreString(FProcessFilenameRC, E.ExeFile);
    if (!RunStep()) break;
  }
}

// ---- services -------------------------------------------------------------------------------------------

namespace {

// Closes a service or manager handle however the block ends.
class TServiceHandleGuard {
 public:
  // A zero handle stands for none and is never closed, which the not-installed case relies on.
  explicit TServiceHandleGuard(uint64_t Handle) noexcept : FHandle(Handle) {}
  TServiceHandleGuard(const TServiceHandleGuard&) = delete;
  TServiceHandleGuard& operator=(const TServiceHandleGuard&) = delete;
  ~TServiceHandleGuard() {
    if (FHandle) CloseServiceHandleOS(FHandle);
  }

 private:
  uint64_t FHandle;
};

}  // namespace

void TServiceManagerConnectBlockProcessItem::InternalExecute() {
  const auto Access = ReadOr<uint32_t>(FDesiredAccessVP.Get(), SC_MANAGER_ALL_ACCESS, this, u"DesiredAccess");
  const auto Machine = ReadOr<UnicodeString>(FMachineVP.Get(), {}, this, u"Machine");
  uint64_t Handle = 0;
  // A failed open raises before the guard exists, so only a handle that was opened is ever closed.
  Check(OpenServiceManagerOS(Machine, Access, Handle));
  TServiceHandleGuard Guard(Handle);
  // The handle is closed when the inner statements finish or throw, but the variable keeps the
  // number after the block.
  StoreScalar<bxUInt64>(FServiceManagerHandle, Handle);
  FInnerProcessItems->ExecuteItems();
}

void TServiceConnectBlockProcessItem::InternalExecute() {
  // The default access here is the same SC_MANAGER_ALL_ACCESS constant used for the manager.
  const auto Access = ReadOr<uint32_t>(FDesiredAccessVP.Get(), SC_MANAGER_ALL_ACCESS, this, u"DesiredAccess");
  const auto Name = Read<UnicodeString>(FServiceVP.Get(), this, u"Service");
  const auto Manager = Read<uint64_t>(FServiceManagerHandleVP.Get(), this, u"ServiceManager");
  uint64_t Handle = 0;
  bool Installed = true;
  if (const uint32_t Code = OpenServiceOS(Manager, Name, Access, Handle)) {
    // A service that does not exist is tolerated only when the IsInstalled variable is present;
    // every other failure raises.
    if (Code != ERROR_SERVICE_DOES_NOT_EXIST || !FIsInstalledRC) RaiseOSError(Code);
    Installed = false;
    // Resetting to zero stops the guard from closing anything and makes the script see 0 as the
    // handle, while the inner statements still run.
    Handle = 0;
  }
  TServiceHandleGuard Guard(Handle);
  if (FIsInstalledRC) StoreScalar<bxBoolean>(FIsInstalledRC, Installed);
  StoreScalar<bxUInt64>(FServiceHandleRC, Handle);
  FInnerProcessItems->ExecuteItems();
}

uint64_t TBaseServiceProcessItem::ReadServiceHandle() {
  return Read<uint64_t>(FServiceHandleVP.Get(), this, u"Service");
}

void TServiceStartProcessItem::InternalExecute() {
  const uint64_t Handle = ReadServiceHandle();
  const uint32_t Code = StartServiceOS(Handle);
  // A service that is already running counts as started. Its state is queried afterwards only when
  // a status variable was given.
  if (Code != ERROR_SUCCESS && Code != ERROR_SERVICE_ALREADY_RUNNING) RaiseOSError(Code);
  if (!FStatus) return;
  uint32_t State = 0;
  Check(QueryServiceStateOS(Handle, State));
  StoreScalar<bxUInt32>(FStatus, State);
}

void TServiceControlProcessItem::InternalExecute() {
  const uint64_t Handle = ReadServiceHandle();
  uint32_t State = 0;
  const uint32_t Code = ControlServiceOS(Handle, FControl, State);
  // A service that is not active is reported as SERVICE_STOPPED instead of raising.
  if (Code == ERROR_SERVICE_NOT_ACTIVE) State = SERVICE_STOPPED;
  else if (Code != ERROR_SUCCESS) RaiseOSError(Code);
  // Written as UInt32 on every path, so that the variable has one type whatever the service did.
  if (FStatus) StoreScalar<bxUInt32>(FStatus, State);
}

void TServiceQueryInfoProcessItem::InternalExecute() {
  const uint64_t Handle = ReadServiceHandle();
  // Each requested detail is a separate query, so a later failure raises after the earlier
  // variables were already written.
  if (FStatusRC) {
    uint32_t State = 0;
    Check(QueryServiceStateOS(Handle, State));
    StoreScalar<bxUInt32>(FStatusRC, State);
  }
  if (FConfigDescriptionRC) {
    UnicodeString Description;
    Check(QueryServiceDescriptionOS(Handle, Description));
    StoreString(FConfigDescriptionRC, Description);
  }
  if (FDisplayNameRC) {
    UnicodeString DisplayName;
    Check(QueryServiceDisplayNameOS(Handle, DisplayName));
    StoreString(FDisplayNameRC, DisplayName);
  }
}

void TServiceEnumDependentServicesProcessItem::InternalExecute() {
  const auto Handle = Read<uint64_t>(FServiceHandleVP.Get(), this, u"Service");
  const auto Filter = Read<uint32_t>(FServiceStateVP.Get(), this, u"ServiceState");
  std::vector<TServiceEntry> Entries;
  // All dependent services are collected before the loop. Each entry then overwrites the three
  // variables before its body runs.
  Check(EnumDependentServicesOS(Handle, Filter, Entries));
  for (const TServiceEntry& E : Entries) {
    StoreString(FServiceNameRC, E.ServiceName);
    StoreString(FDisplayNameRC, E.DisplayName);
    StoreScalar<bxUInt32>(FServiceStatusRC, E.CurrentState);
    if (!RunStep()) break;
  }
}

// ---- network drives and volumes -------------------------------------------------------------------------

namespace {

// A value that cannot be read gives an empty text, which the connection then refuses.
UnicodeString TextOf(IValueProvider* VP) {
  UnicodeString S;
  // A null provider and a failed read both end as empty text.
  if (VP && VP->GetValue(S) != sOk) S = UnicodeString();
  return S;
}

}  // namespace

void TNetworkConnectProcessItem::InternalExecute() {
  const UnicodeString Resource = TextOf(FResourceLocationValueProvider.Get());
  const UnicodeString LocalName = TextOf(FLocalMappingVP.Get());
  // A local directory or mounted share needs no credentials: the user name and the password are read,
  // as a script expects its expressions to run, and go nowhere.
  (void)TextOf(FUserNameVP.Get());
  (void)TextOf(FPasswordVP.Get());
  // Only the resource and the local name reach the connection.
  Check(ConnectNetworkResource(Resource, LocalName));
}

void TNetworkDisconnectProcessItem::InternalExecute() {
  Check(CancelNetworkConnection(TextOf(FResourceLocationValueProvider.Get())));
}

void TVolumeIterateProcessItem::InternalExecute() {
  // The volume info belongs to the statement, not the script. The TClear below is destroyed before
  // Info, so the variable is cleared before the object it points to is freed, whether the loop
  // ends or throws.
  auto Info = New<TVolumeInfo>();
  TObject::MarkOwnedByObject(Info.get(), true);
  StoreObject(FVolumeInfo, Info.get());
  struct TClear {
    PPResultCache Variable;
    ~TClear() { ClearResultCache(**Variable); }
  } Clear{FVolumeInfo};
  for (const UnicodeString& Volume : EnumerateVolumes()) {
    // At most VolumeIdentifierSize - 1 characters are copied, leaving room for the terminator. For
    // example, with a size of 50, a 60-character name is cut to 49 characters and gets its
    // terminator at index 49.
    const std::u16string_view Id = Volume.view().substr(0, TVolumeInfo::VolumeIdentifierSize - 1);
    char16_t* Chars = Info->VolumeIdentifierChars();
    std::copy(Id.begin(), Id.end(), Chars);
    Chars[Id.size()] = 0;
    if (!RunStep()) break;
  }
}

}  // namespace Vesk
