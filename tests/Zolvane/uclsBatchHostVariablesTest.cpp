/*
 * Checks TBatchHostVariables, which holds the objects a script sees during one batch run, and
 * ReadConfigFile, which reads a configuration file into text. Starting builds the input string
 * list and the in-memory ini file from the run settings, and Ended destroys them, so they exist
 * only between those two calls. The device arrival event is made once per host and lives until the
 * host is destroyed. ReadConfigFile must name the file in every error it raises.
 */
#include "Zolvane/uclsBatchHostVariables.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {
namespace {

TEST(BatchHostVariables, RunObjectsLiveFromStartToEndAndScriptsCannotFreeThem) {
  TBatchHostVariables host;
  EXPECT_EQ(host.InputStrings(), nullptr);
  EXPECT_EQ(host.ConfigInifile(), nullptr);
  // Before any run there are no run objects, and the command-line dictionary already exists and is
  // marked as not freeable by scripts.
  EXPECT_FALSE(ScriptMayFree(&host.CommandlineVariables()));

  // Two rounds show that Starting after Ended builds fresh objects again.
  for (int run = 0; run < 2; ++run) {
    TBatchRunSettings settings;
    settings.InputText = u"first\r\nsecond"_us;
    settings.ConfigText = u"[Db]\r\nServer=local\r\nPort=5432\r\n"_us;
    host.Starting(settings);
    TStringList* input = host.InputStrings();
    TMemIniFile* config = host.ConfigInifile();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(input->Count(), 2);
    EXPECT_EQ(ToUTF8(input->Strings(1)), "second");
    // Section and key lookups ignore case, so "db" and "server" find "[Db]" and "Server".
    EXPECT_EQ(ToUTF8(config->ReadString(u"db"_us, u"server"_us, u""_us)), "local");
    EXPECT_EQ(config->ReadInteger(u"Db"_us, u"Port"_us, 0), 5432);
    // The ini file is built from text, not from a file, so it has no file name.
    EXPECT_TRUE(config->FileName().IsEmpty());
    EXPECT_FALSE(ScriptMayFree(input));
    EXPECT_FALSE(ScriptMayFree(config));

    host.Ended();
    EXPECT_EQ(host.InputStrings(), nullptr);
    EXPECT_EQ(host.ConfigInifile(), nullptr);
    // Ended frees both objects and removes them from the host object registry, not only clearing
    // the accessors.
    EXPECT_FALSE(TObject::IsLiveObject(input));
    EXPECT_FALSE(TObject::IsLiveObject(config));
    EXPECT_FALSE(IsHostObject(input));
  }
}

TEST(BatchHostVariables, TheDeviceArrivalEventIsOneAutoResetEventResetWhenARunStarts) {
  // Comparing the handle count before and after the scope shows the host releases its event when
  // destroyed.
  const std::size_t handlesBefore = HandleCount();
  {
    TBatchHostVariables host;
    const uint64_t event = host.DeviceArrivalEvent();
    ASSERT_NE(event, 0u);
    EXPECT_EQ(WaitForHandle(event, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEventHandle(event));
    EXPECT_EQ(WaitForHandle(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForHandle(event, 0), WAIT_TIMEOUT);  // auto reset: one wait per signal

    ASSERT_TRUE(SetEventHandle(event));
    // A signal left pending from before is cleared by Starting, so a run never sees an arrival
    // that came earlier.
    host.Starting({});
    EXPECT_EQ(WaitForHandle(event, 0), WAIT_TIMEOUT);
    host.Ended();
    // The same handle lasts across runs; Ended does not replace it.
    EXPECT_EQ(host.DeviceArrivalEvent(), event);
  }
  EXPECT_EQ(HandleCount(), handlesBefore);
}

class ConfigFileTest : public Testing::TempDirTest {};

TEST_F(ConfigFileTest, ReadsUTF8TextAndNamesTheFileOfEveryFault) {
  WriteFile("good.ini", "; settings\n[Db]\nServer=ä\n");
  // Valid UTF-8 comes back byte for byte, with the comment line included.
  EXPECT_EQ(ToUTF8(ReadConfigFile(Name("good.ini"))), "; settings\n[Db]\nServer=ä\n");
  // A byte-order mark names the encoding.
  WriteFile("utf16.ini", std::string("\xFF\xFE[\0S\0]\0", 8));
  EXPECT_EQ(ToUTF8(ReadConfigFile(Name("utf16.ini"))), "[S]");

  const struct {
    const char* Leaf;
    const char* Bytes;  // null: no file
    std::string Expected;
  } cases[] = {
      {"missing.ini", nullptr, "Cannot open file \"" + Path("missing.ini") + "\""},
      {"latin1.ini", "[Db]\nServer=\xE4\n", "The configuration file " + Path("latin1.ini") + " is not text"},
      {"outside.ini", "Server=x\n[Db]\n",
       "The configuration file " + Path("outside.ini") +
           " (line: 1, column: 1): a value before the first section"},
      {"open.ini", "[Db]\nA=1\n[Db2\n",
       "The configuration file " + Path("open.ini") +
           " (line: 3, column: 5): the section name has no closing \"]\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Leaf);
    // For "missing.ini" nothing is written, so the open fails.
    if (c.Bytes) WriteFile(c.Leaf, c.Bytes);
    try {
      ReadConfigFile(Name(c.Leaf));
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // rfind with position 0 checks only that the message starts with the expected text.
      EXPECT_EQ(ToUTF8(e.Message()).rfind(c.Expected, 0), 0u) << ToUTF8(e.Message());
      // Only faults in a file's content raise EConfigFile; a file that cannot be opened raises
      // some other Exception.
      EXPECT_EQ(c.Bytes != nullptr, dynamic_cast<const EConfigFile*>(&e) != nullptr);
    }
  }
}

}  // namespace
}  // namespace Vesk
