// The registry store in a temporary directory: keys found without regard to case, access masks,
// buffers too small, names that cannot be keys, and values files that are replaced whole.
#include "Utils/uclsRegistryStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {
namespace {

using namespace WinError;

// Each test gets its own registry folder: SetUp points MORVANE_REGISTRY at the temporary directory
// and creates the key Software\Morvane as nested folders, where each subkey lies in its parent's
// keys folder and a key's values sit in a file named values.
class RegistryStore : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The last argument 1 replaces any value already set in the environment.
    setenv("MORVANE_REGISTRY", Dir.c_str(), 1);
    std::filesystem::create_directories(Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane");
  }
  void TearDown() override {
    // Unset before the base class removes the directory, so no later code finds the variable
    // naming a folder that is gone.
    unsetenv("MORVANE_REGISTRY");
    TempDirTest::TearDown();
  }
  // Opens a subkey of HKEY_CURRENT_USER; a failure is recorded without stopping the test, and the
  // returned key is then 0.
  uint64_t Open(const char16_t* Path, uint32_t Access) {
    uint64_t Key = 0;
    const UnicodeString Name(Path);
    EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Name, Access, Key), ERROR_SUCCESS) << ToUTF8(Name);
    return Key;
  }
};

// Names match the folders without regard to case, an empty name opens the root again, and dot or
// dot-dot segments, empty segments, forward slashes and a leading backslash are refused as invalid
// names.
TEST_F(RegistryStore, KeyPathsAreFoundWithoutRegardToCaseAndBadNamesAreRefused) {
  const struct {
    const char16_t* Path;
    uint32_t Code;
  } Cases[] = {
      {u"Software\\Morvane", ERROR_SUCCESS},
      {u"SOFTWARE\\morvane", ERROR_SUCCESS},
      {u"", ERROR_SUCCESS},  // the root itself again
      {u"Software\\Missing", ERROR_FILE_NOT_FOUND},
      {u"Software\\..", ERROR_INVALID_NAME},
      {u"Software\\.", ERROR_INVALID_NAME},
      {u"Software/Morvane", ERROR_INVALID_NAME},
      {u"Software\\\\Morvane", ERROR_INVALID_NAME},
      {u"\\Software", ERROR_INVALID_NAME},
  };
  for (const auto& C : Cases) {
    uint64_t Key = 0;
    const UnicodeString Name(C.Path);
    EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Name, KEY_QUERY_VALUE, Key), C.Code) << ToUTF8(Name);
    // Only keys that were opened are closed.
    if (C.Code == ERROR_SUCCESS) EXPECT_EQ(RegCloseKeyOS(Key), ERROR_SUCCESS);
  }
  uint64_t Key = 0;
  // An unknown root handle is refused even with a null name, and a root key cannot be closed.
  EXPECT_EQ(RegOpenKeyExOS(0x104, nullptr, KEY_QUERY_VALUE, Key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKeyOS(HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
}

// Access is checked before the value is looked up: with no rights a query of an absent value is
// denied, with query rights the same query reports it not found, and a write needs set rights.
TEST_F(RegistryStore, ValuesNeedTheAccessTheirCallNeeds) {
  const uint64_t ReadOnly = Open(u"Software\\Morvane", KEY_QUERY_VALUE);
  const uint64_t Nothing = Open(u"Software\\Morvane", 0);
  const uint8_t Data[] = {1, 2, 3};
  EXPECT_EQ(RegSetValueExWOS(ReadOnly, u"V"_us, REG_BINARY, Data, 3), ERROR_ACCESS_DENIED);
  uint32_t Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExOS(Nothing, u"V"_us, Type, nullptr, Size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExOS(ReadOnly, u"V"_us, Type, nullptr, Size), ERROR_FILE_NOT_FOUND);
  RegCloseKeyOS(ReadOnly);
  RegCloseKeyOS(Nothing);
}

TEST_F(RegistryStore, ASmallBufferIsToldTheSizeAndNamesIgnoreCase) {
  const uint64_t Key = Open(u"Software\\Morvane", KEY_QUERY_VALUE | KEY_SET_VALUE);
  const std::vector<uint8_t> Data(600, 7);
  ASSERT_EQ(RegSetValueExWOS(Key, u"Big"_us, REG_BINARY, Data.data(), 600), ERROR_SUCCESS);
  // The second write names the same value in other case, so it replaces the 600 bytes with 500.
  ASSERT_EQ(RegSetValueExWOS(Key, u"BIG"_us, REG_BINARY, Data.data(), 500), ERROR_SUCCESS);  // replaces it
  std::vector<uint8_t> Buffer(100);
  uint32_t Type = 0, Size = 100;
  // A 100-byte buffer is too small: the call fails with ERROR_MORE_DATA and sets Size to the 500
  // bytes needed, which the second call then reads.
  EXPECT_EQ(RegQueryValueExOS(Key, u"big"_us, Type, Buffer.data(), Size), ERROR_MORE_DATA);
  EXPECT_EQ(Size, 500u);
  Buffer.resize(Size);
  EXPECT_EQ(RegQueryValueExOS(Key, u"big"_us, Type, Buffer.data(), Size), ERROR_SUCCESS);
  EXPECT_EQ(Type, REG_BINARY);
  EXPECT_EQ(Buffer, std::vector<uint8_t>(500, 7));
  RegCloseKeyOS(Key);
}

TEST_F(RegistryStore, EightBitTextIsStoredAsTheWideTextItConvertsTo) {
  const uint64_t Key = Open(u"Software\\Morvane", 0xF003F);
  const char Text[] = "Caf\xE9";  // 1252
  // Five bytes, the terminating zero among them, are passed for a REG_SZ value set through the
  // eight-bit call.
  ASSERT_EQ(RegSetValueExAOS(Key, AnsiString("T"), REG_SZ, reinterpret_cast<const uint8_t*>(Text), 5),
            ERROR_SUCCESS);
  char16_t Wide[5] = {};
  uint32_t Type = 0, Size = sizeof Wide;
  ASSERT_EQ(RegQueryValueExOS(Key, u"t"_us, Type, reinterpret_cast<uint8_t*>(Wide), Size), ERROR_SUCCESS);
  // Read back as two-byte units: five characters take 10 bytes, with 0xE9 read back as U+00E9 and
  // the zero kept.
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(std::u16string_view(Wide, 5), std::u16string_view(u"Caf\u00E9\0", 5));
  RegCloseKeyOS(Key);
}

TEST_F(RegistryStore, AForeignValuesFileIsRefusedAndNotOverwritten) {
  const auto File = Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane/values";
  // A values file the store did not write: both reading and writing report ERROR_BADDB, and the
  // file's bytes stay as they were.
  std::ofstream(File, std::ios::binary) << "not ours";
  const uint64_t Key = Open(u"Software\\Morvane", 0xF003F);
  uint32_t Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExOS(Key, u"V"_us, Type, nullptr, Size), ERROR_BADDB);
  const uint8_t Byte = 1;
  EXPECT_EQ(RegSetValueExWOS(Key, u"V"_us, REG_BINARY, &Byte, 1), ERROR_BADDB);
  EXPECT_EQ(ReadFile("HKEY_CURRENT_USER/keys/Software/keys/Morvane/values"), "not ours");
  RegCloseKeyOS(Key);
}

TEST_F(RegistryStore, AWriteLeavesNoTemporaryFileBehind) {
  const uint64_t Key = Open(u"Software\\Morvane", 0xF003F);
  const uint8_t Byte = 1;
  ASSERT_EQ(RegSetValueExWOS(Key, u"A"_us, REG_BINARY, &Byte, 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExWOS(Key, u"B"_us, REG_BINARY, &Byte, 1), ERROR_SUCCESS);
  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane"))
    Files.push_back(E.path().filename().string());
  // After two writes only the values file is in the key's folder; nothing else used for a write
  // remains.
  EXPECT_EQ(Files, std::vector<std::string>{"values"});
  uint32_t Type = 0, Size = 0;
  // Found under lower case, so the first write is still in the file after the second.
  EXPECT_EQ(RegQueryValueExOS(Key, u"a"_us, Type, nullptr, Size), ERROR_SUCCESS);
  RegCloseKeyOS(Key);
}

// Two processes writing many values into one key at once: every write that reported success is there.
TEST_F(RegistryStore, WritesOfTwoProcessesAtOnceAreAllKept) {
  constexpr int cValues = 150;  // each write is flushed to disk: enough to overlap, few enough to be quick
  pid_t Children[2];
  // Each child writes 150 values named p<process>-<index> holding process * 150 + index, so p1-5
  // holds 155; no name is shared between the two.
  for (int P = 0; P < 2; ++P) {
    Children[P] = fork();
    ASSERT_GE(Children[P], 0);
    // Child branch: _exit ends it without running the test framework's exit handlers, and its
    // status tells the parent whether every write succeeded.
    if (Children[P] == 0) {
      uint64_t Key = 0;
      const UnicodeString Path(u"Software\\Morvane");
      bool Ok = RegOpenKeyExOS(HKEY_CURRENT_USER, &Path, KEY_SET_VALUE, Key) == ERROR_SUCCESS;
      // The loop stops at the first failed call, which makes the exit status 1.
      for (int I = 0; Ok && I < cValues; ++I) {
        const uint32_t Data = static_cast<uint32_t>(P * cValues + I);
        Ok = RegSetValueExWOS(Key, U("p" + std::to_string(P) + "-" + std::to_string(I)), REG_DWORD,
                              reinterpret_cast<const uint8_t*>(&Data), 4) == ERROR_SUCCESS;
      }
      _exit(Ok ? 0 : 1);
    }
  }
  for (const pid_t Child : Children) {
    int Status = 0;
    // A child counts only if it exited normally with status 0.
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "a write reported a failure";
  }
  const uint64_t Key = Open(u"Software\\Morvane", KEY_QUERY_VALUE);
  int Found = 0;
  // Each of the 300 values must be present with its own data; a write lost when the other process
  // replaced the file would lower Found.
  for (int P = 0; P < 2; ++P)
    for (int I = 0; I < cValues; ++I) {
      uint32_t Type = 0, Data = 0, Size = 4;
      if (RegQueryValueExOS(Key, U("p" + std::to_string(P) + "-" + std::to_string(I)), Type,
                            reinterpret_cast<uint8_t*>(&Data), Size) == ERROR_SUCCESS &&
          Data == static_cast<uint32_t>(P * cValues + I))
        ++Found;
    }
  EXPECT_EQ(Found, 2 * cValues);
  RegCloseKeyOS(Key);
}

// What the store meets outside its layout is refused with a code, never read whole or followed: a
// values entry that is a folder, a pipe or a huge foreign file is a corrupt store (1009); a link where
// a key or its values should be is a name the store cannot resolve (1921), and nothing outside changes.
TEST_F(RegistryStore, EntriesOutsideTheLayoutAreRefusedNotFollowed) {
  namespace fs = std::filesystem;
  const fs::path Keys = Dir / "HKEY_CURRENT_USER/keys/Software/keys";
  const fs::path Outside = Dir / "outside";
  fs::create_directories(Outside / "keys");
  // A folder, a named pipe and a 2 GiB file each stand where a values file belongs.
  fs::create_directories(Keys / "Folder/values");
  fs::create_directories(Keys / "Pipe");
  ASSERT_EQ(mkfifo((Keys / "Pipe/values").c_str(), 0600), 0);
  fs::create_directories(Keys / "Huge");
  {
    std::ofstream Huge(Keys / "Huge/values", std::ios::binary);
    Huge << "not ours";
  }
  fs::resize_file(Keys / "Huge/values", 2ull << 30);  // sparse: no disk is used
  // The Linked key folder is a link to a folder that has a keys folder of its own, so it would
  // look like a key if followed.
  fs::create_directory_symlink(Outside, Keys / "Linked");
  fs::create_directories(Keys / "LinkedValues");
  std::ofstream(Outside / "values") << "outside";
  // Here the key folder is real but its values file is a link to a file outside.
  fs::create_symlink(Outside / "values", Keys / "LinkedValues/values");
  const uint8_t Byte = 1;
  for (const char16_t* Path : {u"Software\\Folder", u"Software\\Pipe", u"Software\\Huge"}) {
    const uint64_t Key = Open(Path, KEY_QUERY_VALUE | KEY_SET_VALUE);
    uint32_t Type = 0, Size = 0;
    EXPECT_EQ(RegQueryValueExOS(Key, u"V"_us, Type, nullptr, Size), ERROR_BADDB)
        << ToUTF8(UnicodeString(Path));
    EXPECT_EQ(RegSetValueExWOS(Key, u"V"_us, REG_BINARY, &Byte, 1), ERROR_BADDB)
        << ToUTF8(UnicodeString(Path));
    RegCloseKeyOS(Key);
  }
  // The huge file keeps its size, so neither call wrote to it.
  EXPECT_EQ(fs::file_size(Keys / "Huge/values"), 2ull << 30);
  uint64_t Key = 0;
  // The lower-case name still finds the link and is refused; a path that goes through the link is
  // refused as well.
  const UnicodeString Linked(u"Software\\linked"), Beyond(u"Software\\Linked\\Anything");
  EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Linked, KEY_SET_VALUE, Key), ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Beyond, KEY_SET_VALUE, Key), ERROR_CANT_RESOLVE_FILENAME);
  Key = Open(u"Software\\LinkedValues", KEY_QUERY_VALUE | KEY_SET_VALUE);
  uint32_t Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExOS(Key, u"V"_us, Type, nullptr, Size), ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(RegSetValueExWOS(Key, u"V"_us, REG_BINARY, &Byte, 1), ERROR_CANT_RESOLVE_FILENAME);
  RegCloseKeyOS(Key);
  // A key opened before its folder was swapped for a link is not followed either.
  Key = Open(u"Software\\Morvane", KEY_SET_VALUE);
  // The key is opened first and its folder then replaced by a link, so the write must check the
  // folder again rather than rely on what the open found.
  fs::rename(Keys / "Morvane", Dir / "moved");
  fs::create_directory_symlink(Outside, Keys / "Morvane");
  EXPECT_EQ(RegSetValueExWOS(Key, u"V"_us, REG_BINARY, &Byte, 1), ERROR_CANT_RESOLVE_FILENAME);
  RegCloseKeyOS(Key);
  // A root key's folder that is a link is refused too.
  fs::rename(Dir / "HKEY_CURRENT_USER", Dir / "user");
  fs::create_directory_symlink(Dir / "user", Dir / "HKEY_CURRENT_USER");
  const UnicodeString Software(u"Software");
  EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Software, KEY_SET_VALUE, Key), ERROR_CANT_RESOLVE_FILENAME);
  // Nothing outside was written: the outside values file is unchanged, its keys folder is empty
  // and it holds only those two entries.
  EXPECT_EQ(ReadFile("outside/values"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside / "keys"), fs::directory_iterator()), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside), fs::directory_iterator()), 2)
      << "keys and values only";
}

}  // namespace
}  // namespace Vesk
