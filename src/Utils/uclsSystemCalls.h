// The calls of the system the scripts were written for, on this one: file operations, drive mappings,
// processes, services and the list of volumes. Each answers the Windows error code of its failure
// (0 on success), so that the statements that use them can branch on it as the system's own
// statements do, and raise it with its text (RaiseOSError). Names go through NativeFileName, which
// replaces a mapped drive letter ("X:") by its directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Handles.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Core/WinErrorCodes.h"

namespace Vesk {

// ---- file operations with Windows codes ------------------------------------------------------------
//
// Each operation answers the Windows error code of its failure, 0 on success, so that callers can
// branch on it as the system's statements do (3 path not found, 5 access denied, 80 and 183 exists,
// 145 not empty). Names go through NativeFileName. The Windows view of a file: a directory, read-only
// when nobody may write it, hidden when its name starts with ".", a reparse point when it is a
// symbolic link, "normal" when none of these; any other attribute bits a script sets are kept in the
// extended attribute cFileAttributesXattr. A read-only file refuses to be replaced or deleted (5)
// until its attribute is cleared, as on the system the scripts were written for.

inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr uint32_t MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;
inline constexpr const char* cFileAttributesXattr = "user.morvane.attributes";

// The attributes, sizes and times (Windows file times) of one entry.
struct TFindData {
  uint32_t RecFileAttributes = 0;
  uint64_t RecCreationTime = 0, RecLastAccessTime = 0, RecLastWriteTime = 0, RecFileSize = 0;
};
// The Windows view of an entry described by S (of the link's target when it has one); Name is the
// entry's own name, IsLink whether the entry itself is a symbolic link. The file system keeps no
// creation time everywhere: then the last write stands in for it.
TFindData FindDataOf(const struct statx& S, std::string_view Name, bool IsLink) noexcept;

// The directories on the path of a walk, by device and inode, so that a walk that follows links
// never enters a directory it is already inside.
class TDirectoryPathGuard {
 public:
  // False (nothing entered) when the directory is already on the path.
  bool Enter(uint64_t Device, uint64_t Inode);
  void Leave() noexcept {
    if (!FPath.empty()) FPath.pop_back();
  }
  std::size_t Depth() const noexcept { return FPath.size(); }

 private:
  struct TEntry {
    uint64_t Device, Inode;
  };
  std::vector<TEntry> FPath;
};

// Copies the content, mode, modification time and kept attributes of Source into Target. The copy is
// written under a temporary name beside Target and takes Target's name only when complete, so a
// failure leaves no half-written target. FailIfExists: an existing Target fails with 80.
uint32_t CopyFileOS(const UnicodeString& Source, const UnicodeString& Target, bool FailIfExists);
// Renames Source to Target; across file systems only with MOVEFILE_COPY_ALLOWED (copy, then delete).
// Without MOVEFILE_REPLACE_EXISTING an existing Target fails with 183. MOVEFILE_DELAY_UNTIL_REBOOT is
// not offered (50).
uint32_t MoveFileOS(const UnicodeString& Source, const UnicodeString& Target, uint32_t Flags);
uint32_t DeleteFileOS(const UnicodeString& FileName);
// INVALID_FILE_ATTRIBUTES with the code when the entry cannot be read.
uint32_t GetFileAttributesOS(const UnicodeString& FileName, uint32_t& Attributes);
// Read-only takes every write bit away; clearing it gives the owner's back. Directory, hidden and
// reparse point follow from the entry and are not stored.
uint32_t SetFileAttributesOS(const UnicodeString& FileName, uint32_t Attributes);
// Each time given as a pointer is read or written; null ones are left alone. A creation time cannot
// be set here (50).
uint32_t GetFileTimeOS(const UnicodeString& FileName, uint64_t* CreationTime, uint64_t* LastAccessTime,
                       uint64_t* LastWriteTime);
uint32_t SetFileTimeOS(const UnicodeString& FileName, const uint64_t* CreationTime,
                       const uint64_t* LastAccessTime, const uint64_t* LastWriteTime);
uint32_t CreateDirectoryOS(const UnicodeString& Path);
uint32_t RemoveDirectoryOS(const UnicodeString& Path);

// ---- drive mappings --------------------------------------------------------------------------------
//
// Drive letters ("X:") that name local directories or mounted shares: NativeFileName replaces a mapped
// letter by its directory, so every file name a script gives sees the mapping. A connection without a
// letter only records the resource. User name and password are never kept, shown or reported.

// Maps LocalName ("X:", or empty for none) to Resource, a directory the system reaches (a local
// directory or a mounted share). 67 when Resource is no directory, 85 when the letter is taken, 1200
// for a local name that is no drive letter.
uint32_t ConnectNetworkResource(const UnicodeString& Resource, const UnicodeString& LocalName);
// Name is a mapped letter or a connected resource; 2250 when it names no connection.
uint32_t CancelNetworkConnection(const UnicodeString& Name);
namespace Detail {
bool MappedDrive(std::u16string_view Path, std::string& Directory);
}

// ---- processes -------------------------------------------------------------------------------------

// Splits CommandLine into words by the rules of the system the scripts were written for: blanks and
// tabs separate words outside double quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes a quoted part, 2n+1 give n and a literal quote; "" inside a quoted part is a
// literal quote; other backslashes are literal. The first word (the program) takes no backslash rule.
// False for a line that cannot be split (a quote left open, or no word at all).
bool SplitCommandLine(std::u16string_view CommandLine, std::vector<UnicodeString>& Words);

// Where an executable name leads: a name with a separator as it stands, otherwise the first
// executable file of that name on the PATH of the script environment. Empty when there is none.
std::string SearchExecutable(const UnicodeString& Name);

struct TStartProcessOptions {
  UnicodeString ApplicationName;   // empty: the first word of CommandLine, searched on the PATH
  UnicodeString CommandLine;       // empty: the program alone, without arguments
  UnicodeString CurrentDirectory;  // empty: the interpreter's
  // With UseStdHandles the child's standard input, output and error are the descriptor handles named
  // (TDescriptorObject); INVALID_HANDLE_VALUE gives it /dev/null. Without, it shares the interpreter's.
  bool UseStdHandles = false;
  uint64_t StdHandles[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

// Starts a program directly, without a shell, with the script environment (EnvironmentBlock); only
// the standard handles named are inherited. On success ProcessHandle is a new handle of the process
// (reaped when its last handle closes) and Pid its id. Answers the Windows code of a failure: 2 for a
// program that is not there, 87 for a command line that cannot be split, 6 for a standard handle the
// script was not given.
uint32_t StartProcess(const TStartProcessOptions& Options, uint64_t& ProcessHandle, uint32_t& Pid);
// Opens File with Verb: an executable is started directly with Parameters (split as a command line),
// any other file is handed to xdg-open. Verbs other than the default (empty) and "open" answer 1155.
uint32_t ShellExecuteOS(const UnicodeString& File, const UnicodeString& Verb, const UnicodeString& Parameters,
                        const UnicodeString& Directory);

struct TProcessEntry {
  uint32_t ProcessID;
  UnicodeString ExeFile;  // the executable's name without its path
};
// The processes running now, by increasing id; empty when the system does not tell.
std::vector<TProcessEntry> EnumerateProcessesOS();

// ---- services --------------------------------------------------------------------------------------
//
// Services are reached through a backend: the system's service manager (systemd over D-Bus) unless a
// test installs another. Scripts hold handles of the manager and of a service (table entries that
// cannot be waited for) with the access they asked for; each operation checks that access first (5).

inline constexpr uint32_t SC_MANAGER_CONNECT = 0x1;
inline constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t SERVICE_QUERY_CONFIG = 0x1;
inline constexpr uint32_t SERVICE_QUERY_STATUS = 0x4;
inline constexpr uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x8;
inline constexpr uint32_t SERVICE_START = 0x10;
inline constexpr uint32_t SERVICE_STOP = 0x20;
inline constexpr uint32_t SERVICE_PAUSE_CONTINUE = 0x40;
inline constexpr uint32_t SERVICE_INTERROGATE = 0x80;
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;
inline constexpr uint32_t SERVICE_ACTIVE = 1;
inline constexpr uint32_t SERVICE_INACTIVE = 2;
inline constexpr uint32_t SERVICE_STATE_ALL = 3;

struct TServiceEntry {
  UnicodeString ServiceName, DisplayName;
  uint32_t CurrentState = SERVICE_STOPPED;
};

// What a service manager does. Every operation answers a Windows code (0 on success); the name is
// the service's.
class IServiceBackend : public virtual IInterface {
  VESK_INTERFACE(IServiceBackend, "{9C4E2B71-6A3D-4F18-B8E5-3D7A1C0F9265}")
  // 0 when the service is installed, 1060 when not.
  virtual uint32_t Exists(const UnicodeString& Name) = 0;
  // 1056 when it runs already.
  virtual uint32_t Start(const UnicodeString& Name) = 0;
  // One of the SERVICE_CONTROL_ codes; State receives the state after it. 1062 when it does not run.
  virtual uint32_t Control(const UnicodeString& Name, uint32_t Control, uint32_t& State) = 0;
  virtual uint32_t QueryState(const UnicodeString& Name, uint32_t& State) = 0;
  virtual uint32_t QueryDescription(const UnicodeString& Name, UnicodeString& Description) = 0;
  virtual uint32_t QueryDisplayName(const UnicodeString& Name, UnicodeString& DisplayName) = 0;
  // The services that depend on Name whose state passes Filter (SERVICE_ACTIVE, _INACTIVE, _STATE_ALL).
  virtual uint32_t EnumDependents(const UnicodeString& Name, uint32_t Filter,
                                  std::vector<TServiceEntry>& Entries) = 0;
};

// A service manager in memory, for tests and for machines without one: services are entries that
// scripts start, stop, pause and continue; nothing runs.
class TMemoryServiceBackend : public TInterfacedObject, public IServiceBackend {
  VESK_CLASS(TMemoryServiceBackend, TInterfacedObject)
  struct TService {
    UnicodeString DisplayName, Description;
    uint32_t State = SERVICE_STOPPED;
    std::vector<UnicodeString> DependsOn;  // the services it needs
  };
  TMemoryServiceBackend() = default;
  void AddService(const UnicodeString& Name, TService Service);

  uint32_t Exists(const UnicodeString& Name) override;
  uint32_t Start(const UnicodeString& Name) override;
  uint32_t Control(const UnicodeString& Name, uint32_t Control, uint32_t& State) override;
  uint32_t QueryState(const UnicodeString& Name, uint32_t& State) override;
  uint32_t QueryDescription(const UnicodeString& Name, UnicodeString& Description) override;
  uint32_t QueryDisplayName(const UnicodeString& Name, UnicodeString& DisplayName) override;
  uint32_t EnumDependents(const UnicodeString& Name, uint32_t Filter,
                          std::vector<TServiceEntry>& Entries) override;

 private:
  TService* Find(const UnicodeString& Name);
  std::mutex FLock;
  std::vector<std::pair<UnicodeString, TService>> FServices;  // in the order added
};

// Installs Backend (null: the system's manager again) and returns the one installed before.
TComPtr<IServiceBackend> SetServiceBackend(TComPtr<IServiceBackend> Backend);
// The backend over the system's service manager on the D-Bus at Address (empty: the system bus).
TComPtr<IServiceBackend> CreateSystemdServiceBackend(const std::string& Address = {});

// The operations on handles. Machine: empty or this machine's name; another answers 1722.
uint32_t OpenServiceManagerOS(const UnicodeString& Machine, uint32_t DesiredAccess, uint64_t& Handle);
uint32_t OpenServiceOS(uint64_t Manager, const UnicodeString& Name, uint32_t DesiredAccess, uint64_t& Handle);
// Only handles of services and service managers; 6 for others.
uint32_t CloseServiceHandleOS(uint64_t Handle);
uint32_t StartServiceOS(uint64_t Service);
uint32_t ControlServiceOS(uint64_t Service, uint32_t Control, uint32_t& State);
uint32_t QueryServiceStateOS(uint64_t Service, uint32_t& State);
uint32_t QueryServiceDescriptionOS(uint64_t Service, UnicodeString& Description);
uint32_t QueryServiceDisplayNameOS(uint64_t Service, UnicodeString& DisplayName);
uint32_t EnumDependentServicesOS(uint64_t Service, uint32_t Filter, std::vector<TServiceEntry>& Entries);

// ---- volumes ---------------------------------------------------------------------------------------

// The identifiers (a mount point each) of the volumes in the mount table MountInfo, one per device in
// table order: the file systems on a device, and the root.
std::vector<UnicodeString> EnumerateVolumes(const char* MountInfo = "/proc/self/mountinfo");

}  // namespace Vesk
