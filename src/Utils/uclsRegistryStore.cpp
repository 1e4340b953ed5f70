#include "Utils/uclsRegistryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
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

class TRegistryKeyObject final : public TUnwaitableHandleObject {
 public:
  TRegistryKeyObject(fs::path Folder, uint32_t Access) : FFolder(std::move(Folder)), FAccess(Access) {}
  const fs::path& Folder() const noexcept { return FFolder; }
  uint32_t Access() const noexcept { return FAccess; }

 private:
  fs::path FFolder;
  uint32_t FAccess;
};

struct TValue {
  std::u16string Name;
  uint32_t Type = REG_NONE;
  std::vector<uint8_t> Data;
};

// Values files are read and replaced under this lock, so two threads' writes never interleave.
std::mutex& StoreLock() {
  static std::mutex Lock;
  return Lock;
}

const TRootKey* RootOf(uint64_t Handle) noexcept {
  for (const TRootKey& R : cRootKeys)
    if (R.Handle == Handle) return &R;
  return nullptr;
}

// The folder of Parent, which may be a root key.
uint32_t FolderOf(uint64_t Parent, fs::path& Folder) {
  if (const TRootKey* R = RootOf(Parent)) {
    Folder = fs::path(RegistryDirectory()) / R->Folder;
    std::error_code Ec;
    fs::create_directories(Folder, Ec);  // the root keys always exist
    if (Ec) return WinErrorFromErrno(Ec.value());
    return ERROR_SUCCESS;
  }
  const auto Key = FindHandleOf<TRegistryKeyObject>(Parent);
  if (!Key) return ERROR_INVALID_HANDLE;
  Folder = Key->Folder();
  return ERROR_SUCCESS;
}

bool IsFolderName(std::u16string_view Name) noexcept {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  for (const char16_t C : Name)
    if (C == u'/' || C == 0) return false;
  return true;
}

// The folder of the sub-key Name below Folder, found without regard to case.
uint32_t FindSubKey(const fs::path& Folder, std::u16string_view Name, fs::path& Found) {
  if (!IsFolderName(Name)) return ERROR_INVALID_NAME;
  std::error_code Ec;
  for (const fs::directory_entry& E : fs::directory_iterator(Folder / cKeysFolder, Ec)) {
    const UnicodeString Entry = U(E.path().filename().string());
    if (SameText(Entry.view(), Name) && E.is_directory(Ec)) {
      Found = E.path();
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

template <class T>
bool Take(const std::string& Bytes, std::size_t& At, T& Value) {
  if (Bytes.size() - At < sizeof(T)) return false;
  std::memcpy(&Value, Bytes.data() + At, sizeof(T));
  At += sizeof(T);
  return true;
}

// Reads the values of a key's folder; a key without a values file has none.
uint32_t ReadValues(const fs::path& Folder, std::vector<TValue>& Values) {
  Values.clear();
  std::ifstream In(Folder / cValuesFile, std::ios::binary);
  if (!In) {
    std::error_code Ec;
    if (!fs::is_directory(Folder, Ec)) return ERROR_FILE_NOT_FOUND;  // the key went away
    return fs::exists(Folder / cValuesFile, Ec) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  }
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad()) return ERROR_READ_FAULT;
  if (Bytes.size() < sizeof cValuesMagic || std::memcmp(Bytes.data(), cValuesMagic, sizeof cValuesMagic) != 0)
    return ERROR_BADDB;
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

// Replaces the key's values file whole: a temporary file beside it, flushed, then renamed over it.
uint32_t WriteValues(const fs::path& Folder, const std::vector<TValue>& Values) {
  std::string Bytes(cValuesMagic, sizeof cValuesMagic);
  for (const TValue& V : Values) {
    Put(Bytes, static_cast<uint32_t>(V.Name.size()));
    Bytes.append(reinterpret_cast<const char*>(V.Name.data()), V.Name.size() * 2);
    Put(Bytes, V.Type);
    Put(Bytes, static_cast<uint32_t>(V.Data.size()));
    Bytes.append(reinterpret_cast<const char*>(V.Data.data()), V.Data.size());
  }
  std::string Temp = (Folder / ".values.XXXXXX").string();
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) return WinErrorFromErrno(errno);
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<std::size_t>(N);
  }
  const int Err = Done < Bytes.size() ? (errno ? errno : EIO) : (fsync(Fd) == 0 ? 0 : errno);
  close(Fd);
  if (Err || rename(Temp.c_str(), (Folder / cValuesFile).c_str()) != 0) {
    const int Reason = Err ? Err : errno;
    unlink(Temp.c_str());
    return WinErrorFromErrno(Reason);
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
  fs::path Folder;
  if (const uint32_t Code = FolderOf(Parent, Folder)) return Code;
  if (SubKey) {
    // Key paths are separated by backslashes; leading, trailing and doubled ones name no key.
    const std::u16string_view Path = SubKey->view();
    std::size_t Start = 0;
    while (Start <= Path.size()) {
      std::size_t End = Path.find(u'\\', Start);
      if (End == std::u16string_view::npos) End = Path.size();
      if (!(Path.empty() && Start == 0)) {
        fs::path Next;
        if (const uint32_t Code = FindSubKey(Folder, Path.substr(Start, End - Start), Next)) return Code;
        Folder = std::move(Next);
      }
      Start = End + 1;
    }
  }
  Key = AddHandle(std::make_shared<TRegistryKeyObject>(std::move(Folder), DesiredAccess));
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
  std::lock_guard Guard(StoreLock());
  std::vector<TValue> Values;
  if (const uint32_t Code = ReadValues(K->Folder(), Values)) return Code;
  TValue* V = FindValue(Values, Name.view());
  if (!V) {
    Values.push_back({std::u16string(Name.view()), REG_NONE, {}});
    V = &Values.back();
  }
  V->Type = Type;
  V->Data.assign(Data, Data + Size);
  return WriteValues(K->Folder(), Values);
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
  std::vector<TValue> Values;
  {
    std::lock_guard Guard(StoreLock());
    if (const uint32_t Code = ReadValues(K->Folder(), Values)) return Code;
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
