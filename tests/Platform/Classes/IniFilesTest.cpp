#include "Platform/Classes/IniFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Exceptions.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStrings& S) {
  Lines r;
  for (int32_t i = 0; i < S.Count(); ++i) r.push_back(ToUTF8(S.Strings(i)));
  return r;
}

void SetText(TMemIniFile& Ini, const char* Text) {
  TInPlace<TStringList> lines;
  lines.SetText(U(Text));
  Ini.SetStrings(lines);
}

class IniFilesTest : public Testing::TempDirTest {};

TEST_F(IniFilesTest, TextIsParsedTrimmedAndWrittenBackInTheUsualForm) {
  TInPlace<TMemIniFile> ini(u""_us);
  SetText(ini,
          "dropped=before any section\n"
          "; a comment\n"
          "[Server]\n"
          "  Host = example.org  \n"
          "Port=8080\n"
          "Flag\n"
          "\n"
          "[server]\n"
          "Extra=merged\n"
          "[Empty]\n");
  EXPECT_EQ(ToUTF8(ini.ReadString(u"SERVER"_us, u"host"_us, u"-"_us)), "example.org");
  EXPECT_EQ(ini.ReadInteger(u"Server"_us, u"Port"_us, 0), 8080);
  EXPECT_TRUE(ini.ValueExists(u"Server"_us, u"Flag"_us));
  EXPECT_EQ(ToUTF8(ini.ReadString(u"Server"_us, u"Extra"_us, u""_us)), "merged");
  EXPECT_FALSE(ini.SectionExists(u"Empty"_us));  // a section without names
  EXPECT_FALSE(ini.SectionExists(u"Missing"_us));

  TInPlace<TStringList> list;
  list.Add(u"kept"_us);
  ini.GetStrings(list);
  EXPECT_EQ(LinesOf(list), (Lines{"kept", "[Server]", "Host=example.org", "Port=8080",
                                  "Flag=", "Extra=merged", "", "[Empty]", ""}));
  ini.ReadSections(list);
  EXPECT_EQ(LinesOf(list), (Lines{"Server", "Empty"}));
  ini.ReadSectionValues(u"server"_us, list);
  EXPECT_EQ(LinesOf(list), (Lines{"Host=example.org", "Port=8080", "Flag=", "Extra=merged"}));
}

TEST_F(IniFilesTest, TypedReadsFallBackToTheirDefault) {
  TInPlace<TMemIniFile> ini(u""_us);
  SetText(ini, "[S]\nText=abc\nZero=0\nHex=$10\nEmpty=\n");
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Text"_us, 7), 7);
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Missing"_us, 7), 7);
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Empty"_us, 7), 7);
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Hex"_us, 0), 16);
  EXPECT_FALSE(ini.ReadBool(u"S"_us, u"Zero"_us, true));
  EXPECT_TRUE(ini.ReadBool(u"S"_us, u"Hex"_us, false));
  EXPECT_TRUE(ini.ReadBool(u"S"_us, u"Text"_us, true));
  ini.WriteBool(u"S"_us, u"On"_us, true);
  ini.WriteBool(u"S"_us, u"Off"_us, false);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"On"_us, u""_us)), "1");
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Off"_us, 5), 0);
  ini.WriteInteger(u"New"_us, u"N"_us, -12);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"new"_us, u"n"_us, u""_us)), "-12");
}

TEST_F(IniFilesTest, EraseDeleteAndCaseSensitivity) {
  TInPlace<TMemIniFile> ini(u""_us, nullptr, true);
  SetText(ini, "[A]\nx=1\nX=2\n[a]\ny=3\n");
  EXPECT_EQ(ini.ReadInteger(u"A"_us, u"X"_us, 0), 2);
  EXPECT_FALSE(ini.ValueExists(u"A"_us, u"y"_us));
  ini.DeleteKey(u"A"_us, u"x"_us);
  EXPECT_FALSE(ini.ValueExists(u"A"_us, u"x"_us));
  EXPECT_TRUE(ini.ValueExists(u"A"_us, u"X"_us));
  ini.EraseSection(u"a"_us);
  EXPECT_FALSE(ini.SectionExists(u"a"_us));
  EXPECT_TRUE(ini.SectionExists(u"A"_us));
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists(u"A"_us));
}

TEST_F(IniFilesTest, LoadsItsFileAndSavesOnlyOnUpdateFile) {
  WriteFile("a.ini", "\xEF\xBB\xBF[Grüße]\nName=Wert ü\n");
  TInPlace<TMemIniFile> ini(Name("a.ini"));
  EXPECT_EQ(ToUTF8(ini.ReadString(u"grüße"_us, u"name"_us, u""_us)), "Wert ü");
  ini.WriteString(u"Grüße"_us, u"Other"_us, u"x"_us);
  EXPECT_EQ(ReadFile("a.ini"), "\xEF\xBB\xBF[Grüße]\nName=Wert ü\n");
  ini.Rename(Name("b.ini"), false);
  ini.UpdateFile();
  const std::string saved = ReadFile("b.ini");
  EXPECT_NE(saved.find("[Grüße]\r\nName=Wert ü\r\nOther=x\r\n"), std::string::npos) << saved;

  // A file without a mark is UTF-8; renaming with reload to a missing file empties the content.
  WriteFile("c.ini", "[S]\nv=ä\n");
  ini.Rename(Name("c.ini"), true);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"v"_us, u""_us)), "ä");
  ini.Rename(Name("missing.ini"), true);
  EXPECT_FALSE(ini.SectionExists(u"S"_us));
  EXPECT_EQ(ToUTF8(ini.FileName()), Path("missing.ini"));
}

TEST_F(IniFilesTest, UpdateFileIntoAMissingDirectoryRaisesAndNamesTheFile) {
  TInPlace<TMemIniFile> ini(Name("no/such/dir/x.ini"));
  ini.WriteString(u"S"_us, u"v"_us, u"1"_us);
  try {
    ini.UpdateFile();
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(ToUTF8(e.Message()).find("x.ini"), std::string::npos) << ToUTF8(e.Message());
  }
}

TEST(IniText, FindsTheFirstLineALoaderWouldDropOrMisread) {
  const struct {
    const char* Text;
    int32_t Line, Column;
    const char16_t* Message;
  } cases[] = {
      {"; only comments\n\n[S]\na=1\nb\n", 0, 0, nullptr},
      {"a=1\n[S]\n", 1, 1, ClassesConsts::SIniValueOutsideSection},
      {"[S]\n  [Broken\n", 2, 10, ClassesConsts::SIniSectionNotClosed},
      {"[S]\nok=1\n   =value\n", 3, 4, ClassesConsts::SIniEmptyName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TInPlace<TStringList> lines;
    lines.SetText(U(c.Text));
    int32_t column = 0;
    const char16_t* message = nullptr;
    EXPECT_EQ(FindIniTextError(lines, column, message), c.Line);
    if (c.Line == 0) continue;
    EXPECT_EQ(column, c.Column);
    EXPECT_EQ(std::u16string_view(message), std::u16string_view(c.Message));
  }
}

}  // namespace
}  // namespace Vesk
