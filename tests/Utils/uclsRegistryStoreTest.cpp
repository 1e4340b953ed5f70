// The registry store in a temporary directory: keys found without regard to case, access masks,
// buffers too small, names that cannot be keys, and values files that are replaced whole.
#include "Utils/uclsRegistryStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {
namespace {

using namespace WinError;

class RegistryStore : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    setenv("MORVANE_REGISTRY", Dir.c_str(), 1);
    std::filesystem::create_directories(Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane");
  }
  void TearDown() override {
    unsetenv("MORVANE_REGISTRY");
    TempDirTest::TearDown();
  }
  uint64_t Open(const char16_t* Path, uint32_t Access) {
    uint64_t Key = 0;
    const UnicodeString Name(Path);
    EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Name, Access, Key), ERROR_SUCCESS) << ToUTF8(Name);
    return Key;
  }
};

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
    if (C.Code == ERROR_SUCCESS) EXPECT_EQ(RegCloseKeyOS(Key), ERROR_SUCCESS);
  }
  uint64_t Key = 0;
  EXPECT_EQ(RegOpenKeyExOS(0x104, nullptr, KEY_QUERY_VALUE, Key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKeyOS(HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
}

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
  ASSERT_EQ(RegSetValueExWOS(Key, u"BIG"_us, REG_BINARY, Data.data(), 500), ERROR_SUCCESS);  // replaces it
  std::vector<uint8_t> Buffer(100);
  uint32_t Type = 0, Size = 100;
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
  ASSERT_EQ(RegSetValueExAOS(Key, AnsiString("T"), REG_SZ, reinterpret_cast<const uint8_t*>(Text), 5),
            ERROR_SUCCESS);
  char16_t Wide[5] = {};
  uint32_t Type = 0, Size = sizeof Wide;
  ASSERT_EQ(RegQueryValueExOS(Key, u"t"_us, Type, reinterpret_cast<uint8_t*>(Wide), Size), ERROR_SUCCESS);
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(std::u16string_view(Wide, 5), std::u16string_view(u"Caf\u00E9\0", 5));
  RegCloseKeyOS(Key);
}

TEST_F(RegistryStore, AForeignValuesFileIsRefusedAndNotOverwritten) {
  const auto File = Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane/values";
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
  EXPECT_EQ(Files, std::vector<std::string>{"values"});
  uint32_t Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExOS(Key, u"a"_us, Type, nullptr, Size), ERROR_SUCCESS);
  RegCloseKeyOS(Key);
}

}  // namespace
}  // namespace Vesk
