#include "Utils/uclsRegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {

using namespace WinError;
namespace fs = std::filesystem;

namespace {

constexpr char cValuesFile[] = "values";
constexpr char cKeysFolder[] = "keys";
// The first bytes of a values file; a file without them is not ours.
constexpr char cValuesMagic[8] = {'M', 'V', 'R', 'E', 'G', '1', '\n', '\0'};

struct TRootKey {
  uint64_t Handle;
  const char* Folder;
};
constexpr TRootKey cRootKeys[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                                  {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                                  {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                                  {HKEY_USERS, "HKEY_USERS"},
                                  {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};

// A descriptor closed with its owner.
class TDescriptor {
 public:
  explicit TDescriptor(int Fd = -1) noexcept : FFd(Fd) {}
  TDescriptor(TDescriptor&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  TDescriptor& operator=(TDescriptor&& Other) noexcept {
    std::swap(FFd, Other.FFd);
    return *this;
  }
  ~TDescriptor() {
    if (FFd >= 0) close(FFd);
  }
  int Get() const noexcept { return FFd; }
  int Release() noexcept { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

// A key is its store and the folder names below it (the root key's folder, then "keys" and a sub-key's
// folder for each level), opened one level at a time and never through a symbolic link, so that a link
// planted inside the store cannot lead a key, or a write, outside it.
struct TKeyPath {
  std::string Store;
  std::vector<std::string> Folders;
};

class TRegistryKeyObject final : public TUnwaitableHandleObject {
 public:
  TRegistryKeyObject(TKeyPath Path, uint32_t Access) : FPath(std::move(Path)), FAccess(Access) {}
  const TKeyPath& Path() const noexcept { return FPath; }
  uint32_t Access() const noexcept { return FAccess; }

 private:
  TKeyPath FPath;
  uint32_t FAccess;
};

struct TValue {
  std::u16string Name;
  uint32_t Type = REG_NONE;
  std::vector<uint8_t> Data;
};

// The code of a failed open inside the store: a link met where a folder or file should be (ELOOP, or
// ENOTDIR for a link to something else) is refused as a name the store cannot resolve.
uint32_t StoreOpenError(int Err) noexcept { return WinErrorFromErrno(Err == ENOTDIR ? ELOOP : Err); }

// Opens the folder Name below Dir, not following a link.
uint32_t OpenFolderAt(int Dir, const char* Name, TDescriptor& Folder) {
  const int Fd = openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return StoreOpenError(errno);
  Folder = TDescriptor(Fd);
  return ERROR_SUCCESS;
}

// Opens the folder of a key; 2 when it went away.
uint32_t OpenKeyFolder(const TKeyPath& Path, TDescriptor& Folder) {
  const int Store = open(Path.Store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Store < 0) return WinErrorFromErrno(errno);
  Folder = TDescriptor(Store);
  for (const std::string& Name : Path.Folders) {
    TDescriptor Next;
    if (const uint32_t Code = OpenFolderAt(Folder.Get(), Name.c_str(), Next))
      return Code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : Code;
    Folder = std::move(Next);
  }
  return ERROR_SUCCESS;
}

const TRootKey* RootOf(uint64_t Handle) noexcept {
  for (const TRootKey& R : cRootKeys)
    if (R.Handle == Handle) return &R;
  return nullptr;
}

// The path of Parent, which may be a root key.
uint32_t PathOf(uint64_t Parent, TKeyPath& Path) {
  if (const TRootKey* R = RootOf(Parent)) {
    Path = {RegistryDirectory(), {R->Folder}};
    std::error_code Ec;
    fs::create_directories(Path.Store, Ec);  // the root keys always exist
    if (Ec) return WinErrorFromErrno(Ec.value());
    TDescriptor Store(open(Path.Store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Store.Get() < 0) return WinErrorFromErrno(errno);
    if (mkdirat(Store.Get(), R->Folder, 0777) != 0 && errno != EEXIST) return WinErrorFromErrno(errno);
    return ERROR_SUCCESS;
  }
  const auto Key = FindHandleOf<TRegistryKeyObject>(Parent);
  if (!Key) return ERROR_INVALID_HANDLE;
  Path = Key->Path();
  return ERROR_SUCCESS;
}

bool IsFolderName(std::u16string_view Name) noexcept {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  for (const char16_t C : Name)
    if (C == u'/' || C == 0) return false;
  return true;
}

// The folder name of the sub-key Name below the key folder Key, found without regard to case. A
// symbolic link of that name is refused, not followed.
uint32_t FindSubKey(int Key, std::u16string_view Name, std::string& Found) {
  if (!IsFolderName(Name)) return ERROR_INVALID_NAME;
  TDescriptor Keys;
  if (const uint32_t Code = OpenFolderAt(Key, cKeysFolder, Keys))
    return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : Code;
  DIR* List = fdopendir(Keys.Get());
  if (!List) return WinErrorFromErrno(errno);
  Keys.Release();  // the listing owns it now
  uint32_t Code = ERROR_FILE_NOT_FOUND;
  while (const dirent* E = readdir(List)) {
    if (!SameText(U(E->d_name).view(), Name)) continue;
    struct stat St;
    if (fstatat(dirfd(List), E->d_name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(St.st_mode)) {
      Code = ERROR_CANT_RESOLVE_FILENAME;
      break;
    }
    if (S_ISDIR(St.st_mode)) {
      Found = E->d_name;
      Code = ERROR_SUCCESS;
      break;
    }
  }
  closedir(List);
  return Code;
}

template <class T>
bool Take(const std::string& Bytes, std::size_t& At, T& Value) {
  if (Bytes.size() - At < sizeof(T)) return false;
  std::memcpy(&Value, Bytes.data() + At, sizeof(T));
  At += sizeof(T);
  return true;
}

// Reads Size bytes (fewer at the file's end) into Bytes from its end on.
bool ReadAppend(int Fd, std::size_t Size, std::string& Bytes) {
  const std::size_t Start = Bytes.size();
  Bytes.resize(Start + Size);
  std::size_t Done = 0;
  while (Done < Size) {
    const ssize_t N = read(Fd, Bytes.data() + Start + Done, Size - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    if (N == 0) break;
    Done += static_cast<std::size_t>(N);
  }
  Bytes.resize(Start + Done);
  return true;
}

// Reads the values of the key folder Key; a key without a values file has none. A values entry that is
// not a regular file, or a file that does not begin as ours, is refused as a corrupt store (1009)
// before more than its first bytes are read.
uint32_t ReadValues(int Key, std::vector<TValue>& Values) {
  Values.clear();
  // Not blocking: a pipe of that name must not stall the run.
  TDescriptor In(openat(Key, cValuesFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (In.Get() < 0) return errno == ENOENT ? ERROR_SUCCESS : StoreOpenError(errno);
  struct stat St;
  if (fstat(In.Get(), &St) != 0) return WinErrorFromErrno(errno);
  if (!S_ISREG(St.st_mode)) return ERROR_BADDB;
  std::string Bytes;
  if (!ReadAppend(In.Get(), sizeof cValuesMagic, Bytes)) return ERROR_READ_FAULT;
  if (Bytes.size() < sizeof cValuesMagic || std::memcmp(Bytes.data(), cValuesMagic, sizeof cValuesMagic) != 0)
    return ERROR_BADDB;
  const auto Rest = static_cast<std::size_t>(St.st_size) > sizeof cValuesMagic
                        ? static_cast<std::size_t>(St.st_size) - sizeof cValuesMagic
                        : std::size_t{0};
  if (!ReadAppend(In.Get(), Rest, Bytes)) return ERROR_READ_FAULT;
  std::size_t At = sizeof cValuesMagic;
  while (At < Bytes.size()) {
    TValue V;
    uint32_t NameLength = 0, DataLength = 0;
    if (!Take(Bytes, At, NameLength) || (Bytes.size() - At) / 2 < NameLength) return ERROR_BADDB;
    V.Name.resize(NameLength);
    std::memcpy(V.Name.data(), Bytes.data() + At, NameLength * 2ull);
    At += NameLength * 2ull;
    if (!Take(Bytes, At, V.Type) || !Take(Bytes, At, DataLength) || Bytes.size() - At < DataLength)
      return ERROR_BADDB;
    V.Data.assign(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                  Bytes.begin() + static_cast<std::ptrdiff_t>(At + DataLength));
    At += DataLength;
    Values.push_back(std::move(V));
  }
  return ERROR_SUCCESS;
}

template <class T>
void Put(std::string& Bytes, const T& Value) {
  Bytes.append(reinterpret_cast<const char*>(&Value), sizeof(T));
}

// Replaces the values file of the key folder Key whole: a temporary file beside it, flushed, then
// renamed over it, so that success means stored and a crash leaves the old values or the new ones. The
// caller holds the key's lock.
uint32_t WriteValues(int Key, const std::vector<TValue>& Values) {
  std::string Bytes(cValuesMagic, sizeof cValuesMagic);
  for (const TValue& V : Values) {
    Put(Bytes, static_cast<uint32_t>(V.Name.size()));
    Bytes.append(reinterpret_cast<const char*>(V.Name.data()), V.Name.size() * 2);
    Put(Bytes, V.Type);
    Put(Bytes, static_cast<uint32_t>(V.Data.size()));
    Bytes.append(reinterpret_cast<const char*>(V.Data.data()), V.Data.size());
  }
  // Under the lock no other writer makes a temporary file here; a number is skipped only where a
  // crashed writer left one.
  std::string Temp;
  int Fd = -1;
  for (unsigned N = 0; Fd < 0; ++N) {
    Temp = ".values." + std::to_string(getpid()) + "." + std::to_string(N);
    Fd = openat(Key, Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd < 0 && (errno != EEXIST || N > 1000)) return WinErrorFromErrno(errno);
  }
  std::size_t Done = 0;
  int Err = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Err = N < 0 ? errno : EIO;
      break;
    }
    Done += static_cast<std::size_t>(N);
  }
  if (!Err && fsync(Fd) != 0) Err = errno;
  if (close(Fd) != 0 && !Err) Err = errno;
  if (!Err && renameat(Key, Temp.c_str(), Key, cValuesFile) != 0) Err = errno;
  if (Err) {
    unlinkat(Key, Temp.c_str(), 0);
    return WinErrorFromErrno(Err);
  }
  return ERROR_SUCCESS;
}

TValue* FindValue(std::vector<TValue>& Values, std::u16string_view Name) {
  for (TValue& V : Values)
    if (SameText(std::u16string_view(V.Name), Name)) return &V;
  return nullptr;
}

}  // namespace

std::string RegistryDirectory() {
  if (const char* Dir = std::getenv("MORVANE_REGISTRY"); Dir && *Dir) return Dir;
  if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config && *Config)
    return std::string(Config) + "/morvane/registry";
  const char* Home = std::getenv("HOME");
  return std::string(Home && *Home ? Home : ".") + "/.config/morvane/registry";
}

uint32_t RegOpenKeyExOS(uint64_t Parent, const UnicodeString* SubKey, uint32_t DesiredAccess, uint64_t& Key) {
  TKeyPath Path;
  if (const uint32_t Code = PathOf(Parent, Path)) return Code;
  TDescriptor Folder;
  if (const uint32_t Code = OpenKeyFolder(Path, Folder)) return Code;
  if (SubKey) {
    // Key paths are separated by backslashes; leading, trailing and doubled ones name no key.
    const std::u16string_view Names = SubKey->view();
    std::size_t Start = 0;
    while (Start <= Names.size()) {
      std::size_t End = Names.find(u'\\', Start);
      if (End == std::u16string_view::npos) End = Names.size();
      if (!(Names.empty() && Start == 0)) {
        std::string Found;
        if (const uint32_t Code = FindSubKey(Folder.Get(), Names.substr(Start, End - Start), Found))
          return Code;
        TDescriptor Keys, Next;
        if (const uint32_t Code = OpenFolderAt(Folder.Get(), cKeysFolder, Keys)) return Code;
        if (const uint32_t Code = OpenFolderAt(Keys.Get(), Found.c_str(), Next)) return Code;
        Folder = std::move(Next);
        Path.Folders.push_back(cKeysFolder);
        Path.Folders.push_back(std::move(Found));
      }
      Start = End + 1;
    }
  }
  Key = AddHandle(std::make_shared<TRegistryKeyObject>(std::move(Path), DesiredAccess));
  return ERROR_SUCCESS;
}

uint32_t RegCloseKeyOS(uint64_t Key) {
  if (!FindHandleOf<TRegistryKeyObject>(Key)) return ERROR_INVALID_HANDLE;
  return CloseHandle(Key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

uint32_t RegSetValueExWOS(uint64_t Key, const UnicodeString& Name, uint32_t Type, const uint8_t* Data,
                          uint32_t Size) {
  const auto K = FindHandleOf<TRegistryKeyObject>(Key);
  if (!K) return ERROR_INVALID_HANDLE;
  if (!(K->Access() & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (Size && !Data) return ERROR_INVALID_PARAMETER;
  TDescriptor Folder;
  if (const uint32_t Code = OpenKeyFolder(K->Path(), Folder)) return Code;
  // The key's lock spans read, change and replace, across threads and processes alike (each open of
  // the folder is a lock of its own); it goes with the descriptor.
  while (flock(Folder.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return WinErrorFromErrno(errno);
  std::vector<TValue> Values;
  if (const uint32_t Code = ReadValues(Folder.Get(), Values)) return Code;
  TValue* V = FindValue(Values, Name.view());
  if (!V) {
    Values.push_back({std::u16string(Name.view()), REG_NONE, {}});
    V = &Values.back();
  }
  V->Type = Type;
  V->Data.assign(Data, Data + Size);
  return WriteValues(Folder.Get(), Values);
}

uint32_t RegSetValueExAOS(uint64_t Key, const AnsiString& Name, uint32_t Type, const uint8_t* Data,
                          uint32_t Size) {
  const UnicodeString WideName = AnsiToUnicode(Name);
  if (Type != REG_SZ && Type != REG_EXPAND_SZ && Type != REG_MULTI_SZ)
    return RegSetValueExWOS(Key, WideName, Type, Data, Size);
  if (Size && !Data) return ERROR_INVALID_PARAMETER;
  const UnicodeString Text =
      AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(Data), Size), CP_ACP_1252);
  return RegSetValueExWOS(Key, WideName, Type, reinterpret_cast<const uint8_t*>(Text.view().data()),
                          static_cast<uint32_t>(Text.view().size() * 2));
}

uint32_t RegQueryValueExOS(uint64_t Key, const UnicodeString& Name, uint32_t& Type, uint8_t* Data,
                           uint32_t& Size) {
  const auto K = FindHandleOf<TRegistryKeyObject>(Key);
  if (!K) return ERROR_INVALID_HANDLE;
  if (!(K->Access() & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // A values file is only ever replaced whole, so a read needs no lock.
  std::vector<TValue> Values;
  {
    TDescriptor Folder;
    if (const uint32_t Code = OpenKeyFolder(K->Path(), Folder)) return Code;
    if (const uint32_t Code = ReadValues(Folder.Get(), Values)) return Code;
  }
  const TValue* V = FindValue(Values, Name.view());
  if (!V) return ERROR_FILE_NOT_FOUND;
  Type = V->Type;
  const uint32_t Capacity = Size;
  Size = static_cast<uint32_t>(V->Data.size());
  if (!Data) return ERROR_SUCCESS;
  if (Capacity < V->Data.size()) return ERROR_MORE_DATA;
  if (!V->Data.empty()) std::memcpy(Data, V->Data.data(), V->Data.size());
  return ERROR_SUCCESS;
}

}  // namespace Vesk
