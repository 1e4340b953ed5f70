/*
 * Checks the ini-file classes through their text form. TMemIniFile parses lines into sections and
 * names held in memory and writes to disk only on UpdateFile. TIniFile reads or rewrites its file
 * on each call. TCustomIniFile raises EAbstractError for every storage call. Files live in the
 * fixture's temporary directory, reached through Name, Path, WriteFile and ReadFile, and saved
 * files are compared byte for byte: CRLF line ends, an empty line after each section, and the
 * file's encoding mark or its lack kept. The last test checks FindIniTextError, which reports the
 * first line a loader would drop or misread.
 */
#include "Platform/Classes/IniFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Exceptions.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

using Lines = std::vector<std::string>;

// Converts every string of S to UTF-8 in list order, so a whole list can be compared with a vector
// of literals.
Lines LinesOf(const TStrings& S) {
  Lines r;
  for (int32_t i = 0; i < S.Count(); ++i) r.push_back(ToUTF8(S.Strings(i)));
  return r;
}

// The string list splits Text at line breaks first; the ini then takes its content from those
// lines through SetStrings.
void SetText(TMemIniFile& Ini, const char* Text) {
  TInPlace<TStringList> lines;
  lines.SetText(U(Text));
  Ini.SetStrings(lines);
}

class IniFilesTest : public Testing::TempDirTest {};

// Lines before the first section and comment lines are dropped, and names and values are trimmed.
// A line without '=' becomes a name with an empty value. Section names match in any case, so
// [server] adds to [Server] and keeps the first spelling.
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
  // The header [Empty] is kept for output, but a section only exists for SectionExists when it
  // holds a name.
  EXPECT_FALSE(ini.SectionExists(u"Empty"_us));  // a section without names
  EXPECT_FALSE(ini.SectionExists(u"Missing"_us));

  // GetStrings appends after what the list already holds, so "kept" stays first; every section,
  // even an empty one, is followed by an empty line.
  TInPlace<TStringList> list;
  list.Add(u"kept"_us);
  ini.GetStrings(list);
  EXPECT_EQ(LinesOf(list), (Lines{"kept", "[Server]", "Host=example.org", "Port=8080",
                                  "Flag=", "Extra=merged", "", "[Empty]", ""}));
  // Unlike GetStrings, ReadSections and ReadSectionValues replace the list's content, so "kept"
  // and the earlier lines are gone.
  ini.ReadSections(list);
  EXPECT_EQ(LinesOf(list), (Lines{"Server", "Empty"}));
  ini.ReadSectionValues(u"server"_us, list);
  EXPECT_EQ(LinesOf(list), (Lines{"Host=example.org", "Port=8080", "Flag=", "Extra=merged"}));
}

// ReadInteger falls back to its default for text, missing and empty values. "$10" reads as
// hexadecimal 16. ReadBool is true for any non-zero integer and gives its default when the value
// is no integer.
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
  // WriteBool stores 1 and 0, so ReadInteger of Off gives 0 rather than its default 5.
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"On"_us, u""_us)), "1");
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"Off"_us, 5), 0);
  ini.WriteInteger(u"New"_us, u"N"_us, -12);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"new"_us, u"n"_us, u""_us)), "-12");
}

TEST_F(IniFilesTest, EraseDeleteAndCaseSensitivity) {
  // The third argument makes the ini case sensitive, so x and X are two names and [A] and [a] are
  // two sections.
  TInPlace<TMemIniFile> ini(u""_us, nullptr, true);
  SetText(ini, "[A]\nx=1\nX=2\n[a]\ny=3\n");
  // With case sensitivity, X finds only X=2, and y lives in [a], not in [A].
  EXPECT_EQ(ini.ReadInteger(u"A"_us, u"X"_us, 0), 2);
  EXPECT_FALSE(ini.ValueExists(u"A"_us, u"y"_us));
  ini.DeleteKey(u"A"_us, u"x"_us);
  EXPECT_FALSE(ini.ValueExists(u"A"_us, u"x"_us));
  EXPECT_TRUE(ini.ValueExists(u"A"_us, u"X"_us));
  ini.EraseSection(u"a"_us);
  EXPECT_FALSE(ini.SectionExists(u"a"_us));
  EXPECT_TRUE(ini.SectionExists(u"A"_us));
  // Turning case sensitivity off finds names in any case again; the first of equal ones answers.
  ini.WriteString(u"A"_us, u"x"_us, u"4"_us);
  ini.SetCaseSensitive(false);
  // Section A now holds X=2, then x=4 added by the write above; without case sensitivity, x finds
  // X=2 first, and after X is deleted it finds x=4.
  EXPECT_EQ(ini.ReadInteger(u"a"_us, u"x"_us, 0), 2);
  ini.DeleteKey(u"a"_us, u"X"_us);
  EXPECT_EQ(ini.ReadInteger(u"a"_us, u"x"_us, 0), 4);
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists(u"A"_us));
  ini.WriteString(u"New"_us, u"k"_us, u"v"_us);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"NEW"_us, u"K"_us, u""_us)), "v");
}

// The file starts with the UTF-8 byte order mark. A write changes only memory, so the file keeps
// its bytes until UpdateFile.
TEST_F(IniFilesTest, LoadsItsFileAndSavesOnlyOnUpdateFile) {
  WriteFile("a.ini", "\xEF\xBB\xBF[Grüße]\nName=Wert ü\n");
  TInPlace<TMemIniFile> ini(Name("a.ini"));
  EXPECT_EQ(ToUTF8(ini.ReadString(u"grüße"_us, u"name"_us, u""_us)), "Wert ü");
  ini.WriteString(u"Grüße"_us, u"Other"_us, u"x"_us);
  EXPECT_EQ(ReadFile("a.ini"), "\xEF\xBB\xBF[Grüße]\nName=Wert ü\n");
  // Rename with false only changes the target name, so the content in memory goes to b.ini with
  // CRLF line ends.
  ini.Rename(Name("b.ini"), false);
  ini.UpdateFile();
  const std::string saved = ReadFile("b.ini");
  EXPECT_NE(saved.find("[Grüße]\r\nName=Wert ü\r\nOther=x\r\n"), std::string::npos) << saved;

  // A file without a mark is UTF-8; renaming with reload to a missing file empties the content.
  WriteFile("c.ini", "[S]\nv=ä\n");
  // Rename with true loads the new file and replaces what was in memory.
  ini.Rename(Name("c.ini"), true);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"v"_us, u""_us)), "ä");
  ini.Rename(Name("missing.ini"), true);
  EXPECT_FALSE(ini.SectionExists(u"S"_us));
  EXPECT_EQ(ToUTF8(ini.FileName()), Path("missing.ini"));
}

// The directory does not exist, so creating the file fails; the EFCreateError message must contain
// the file name.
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

// Files may grow only to Limit bytes while it lives, so that a save fails half way as on a full disk.
struct TFileSizeLimit {
  // Limits in force before, restored by the destructor.
  rlimit Old{};
  // Handler in force before, put back by the destructor.
  void (*OldHandler)(int) = nullptr;
  explicit TFileSizeLimit(rlim_t Limit) {
    getrlimit(RLIMIT_FSIZE, &Old);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old limits so the hard limit stays as it was and only the soft one is
    // lowered.
    rlimit L = Old;
    L.rlim_cur = Limit;
    setrlimit(RLIMIT_FSIZE, &L);
  }
  // Restores the size limit before the signal handler, so no write can exceed the lowered limit
  // while the default handler is back.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
  }
};

// Each case writes a 4000-byte value under a 1000-byte limit. The save must raise EFCreateError,
// the old content must stay, and the directory must hold s.ini alone, so no partial or temporary
// file is left.
TEST_F(IniFilesTest, ASaveThatFailsHalfWayLeavesTheOldFileAndNoOtherFile) {
  const std::string old = "[S]\r\nv=old\r\n";
  const std::string big(4000, 'x');
  struct TCase {
    const char* What;
    std::function<void(const UnicodeString&)> Save;
  };
  const TCase cases[] = {
      {"TMemIniFile.UpdateFile",
       [&](const UnicodeString& File) {
         TInPlace<TMemIniFile> ini(File);
         ini.WriteString(u"S"_us, u"v"_us, U(big));
         // The limit is set only after the ini has been loaded and filled, so that only the save
         // itself is cut short.
         TFileSizeLimit limit(1000);
         ini.UpdateFile();
       }},
      {"TIniFile.WriteString",
       [&](const UnicodeString& File) {
         TInPlace<TIniFile> ini(File);
         // TIniFile writes through at once, so the failing write is the WriteString call itself.
         TFileSizeLimit limit(1000);
         ini.WriteString(u"S"_us, u"v"_us, U(big));
       }},
      {"TStringList.SaveToFile",
       [&](const UnicodeString& File) {
         TInPlace<TStringList> list;
         list.SetText(U(big));
         TFileSizeLimit limit(1000);
         list.SaveToFile(File);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile("s.ini", old);
    EXPECT_THROW(c.Save(Name("s.ini")), EFCreateError);
    EXPECT_EQ(ReadFile("s.ini"), old);
    int files = 0;
    // Counts regular files only; anything besides s.ini was left by the failed save.
    for (const auto& e : std::filesystem::directory_iterator(Dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "a half-written file was left behind";
  }
}

// The save goes through the symbolic link to its target. The link remains a link, and the target
// keeps its 0640 mode.
TEST_F(IniFilesTest, ASaveKeepsThePermissionBitsAndWritesThroughALink) {
  WriteFile("real.ini", "[S]\nv=1\n");
  ::chmod(Path("real.ini").c_str(), 0640);
  std::filesystem::create_symlink(Path("real.ini"), Path("link.ini"));
  TInPlace<TMemIniFile> ini(Name("link.ini"));
  ini.WriteString(u"S"_us, u"v"_us, u"2"_us);
  ini.UpdateFile();
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ini")));
  // The target had no mark, so the saved text has none either.
  EXPECT_EQ(ReadFile("real.ini"), "[S]\r\nv=2\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("real.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A file with the UTF-8 mark keeps it, a file without one stays without, a UTF-16 little-endian
// file with its FF FE mark is written back in UTF-16, and a file that did not exist is created
// with the UTF-8 mark.
TEST_F(IniFilesTest, AFileKeepsItsMarkOrItsLackOfOneAndANewFileGetsTheMark) {
  struct TCase {
    const char* Leaf;
    std::string Before;
    std::string After;
  };
  const TCase cases[] = {
      {"bom.ini", "\xEF\xBB\xBF[S]\nv=1\n", "\xEF\xBB\xBF[S]\r\nv=2\r\n\r\n"},
      {"plain.ini", "[S]\nv=1\n", "[S]\r\nv=2\r\n\r\n"},
      {"utf16.ini", std::string("\xFF\xFE[\0S\0]\0\n\0v\0=\0\x31\0\n\0", 18),
       std::string("\xFF\xFE[\0S\0]\0\r\0\n\0v\0=\0\x32\0\r\0\n\0\r\0\n\0", 26)},
      {"new.ini", "", "\xEF\xBB\xBF[S]\r\nv=2\r\n\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Leaf);
    // The new.ini case has no content before, so no file is written and there is no value to read
    // back.
    if (!c.Before.empty()) WriteFile(c.Leaf, c.Before);
    TInPlace<TMemIniFile> ini(Name(c.Leaf));
    if (!c.Before.empty()) {
      EXPECT_EQ(ini.ReadInteger(u"S"_us, u"v"_us, 0), 1);
    }
    ini.WriteInteger(u"S"_us, u"v"_us, 2);
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(c.Leaf), c.After);
  }
}

TEST_F(IniFilesTest, AFileInTheAnsiCodePageKeepsItsBytesThroughASave) {
  // No mark and not UTF-8: the bytes are windows-1252 and go back as they came, untouched values too.
  const std::string before = "[S]\r\nname=caf\xE9\r\nsign=\x80 5\r\nv=1\r\n";
  WriteFile("ansi.ini", before);
  {
    TInPlace<TMemIniFile> ini(Name("ansi.ini"));
    // The single bytes of the code page come back as their Unicode characters when read.
    EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"name"_us, u""_us)), "caf\xC3\xA9");
    EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"sign"_us, u""_us)), "\xE2\x82\xAC 5");
    ini.WriteInteger(u"S"_us, u"v"_us, 2);
    ini.UpdateFile();
  }
  // Only v changed, yet name and sign keep their single-byte form, since the whole file goes back
  // in the code page it came in.
  EXPECT_EQ(ReadFile("ansi.ini"), "[S]\r\nname=caf\xE9\r\nsign=\x80 5\r\nv=2\r\n\r\n");
  // TIniFile writes through at once; the new value is stored as one byte in the same code page.
  TInPlace<TIniFile>(Name("ansi.ini")).WriteString(u"S"_us, u"v"_us, u"\u00FC"_us);
  EXPECT_EQ(ReadFile("ansi.ini"), "[S]\r\nname=caf\xE9\r\nsign=\x80 5\r\nv=\xFC\r\n\r\n");
  // Valid UTF-8 without a mark stays UTF-8.
  WriteFile("utf8.ini", "[S]\nname=caf\xC3\xA9\n");
  TInPlace<TMemIniFile> utf8(Name("utf8.ini"));
  EXPECT_EQ(ToUTF8(utf8.ReadString(u"S"_us, u"name"_us, u""_us)), "caf\xC3\xA9");
  // Saving without any change still rewrites the file in the usual form: CRLF and an empty line
  // after the section.
  utf8.UpdateFile();
  EXPECT_EQ(ReadFile("utf8.ini"), "[S]\r\nname=caf\xC3\xA9\r\n\r\n");
}

// Values with CR or LF, section names with ']' or a line break, and names with a line break or '='
// cannot be written back as one line. Both classes must raise EIniFileException and leave the file
// as it was.
TEST_F(IniFilesTest, WhatTheFileCouldNotGiveBackIsRefusedAndNothingChanges) {
  struct TCase {
    const char16_t* Section;
    const char16_t* Ident;
    const char16_t* Value;
  };
  const TCase cases[] = {
      {u"S", u"v", u"x\r\n[Evil]\r\nw=1"}, {u"S", u"v", u"x\ny"},  {u"S", u"v", u"x\ry"},
      {u"S]\r\n[Evil", u"v", u"1"},       {u"S]x", u"v", u"1"},    {u"S\n", u"v", u"1"},
      {u"S", u"v\nw", u"1"},              {u"S", u"a=b", u"1"},
  };
  WriteFile("r.ini", "[S]\r\nv=0\r\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(c.Section)) + "|" + ToUTF8(UnicodeString(c.Ident)) + "|" +
                 ToUTF8(UnicodeString(c.Value)));
    TInPlace<TMemIniFile> ini(Name("r.ini"));
    EXPECT_THROW(ini.WriteString(UnicodeString(c.Section), UnicodeString(c.Ident), UnicodeString(c.Value)),
                 EIniFileException);
    // After the refused write, UpdateFile saves only what was loaded. The file gains CRLF and a
    // trailing empty line but no part of the refused entry.
    ini.UpdateFile();
    EXPECT_THROW(TInPlace<TIniFile>(Name("r.ini"))
                     .WriteString(UnicodeString(c.Section), UnicodeString(c.Ident), UnicodeString(c.Value)),
                 EIniFileException);
    EXPECT_EQ(ReadFile("r.ini"), "[S]\r\nv=0\r\n\r\n");
  }
  // The refusal says what was refused.
  TInPlace<TMemIniFile> ini(UnicodeString{});
  try {
    ini.WriteString(u"S]"_us, u"v"_us, u"1"_us);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Ini section name cannot hold \"]\": \"S]\"");
  }
}

// A missing file reads as empty, and erasing or deleting in it writes nothing. The first real
// write creates the file with the UTF-8 mark.
TEST_F(IniFilesTest, AnIniFileWorksOnItsFileDirectly) {
  TInPlace<TIniFile> ini(Name("d.ini"));
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"v"_us, u"dflt"_us)), "dflt");
  ini.EraseSection(u"S"_us);
  ini.DeleteKey(u"S"_us, u"v"_us);
  EXPECT_FALSE(std::filesystem::exists(Path("d.ini"))) << "nothing to change, nothing written";
  ini.WriteBool(u"S"_us, u"On"_us, true);
  EXPECT_EQ(ReadFile("d.ini"), "\xEF\xBB\xBF[S]\r\nOn=1\r\n\r\n");
  // Another writer's change is seen at once.
  TInPlace<TMemIniFile> other(Name("d.ini"));
  other.WriteString(u"T"_us, u"x"_us, u"y"_us);
  other.UpdateFile();
  EXPECT_EQ(ToUTF8(ini.ReadString(u"t"_us, u"X"_us, u""_us)), "y");
  EXPECT_EQ(ini.ReadInteger(u"S"_us, u"On"_us, 7), 1);
  TInPlace<TStringList> names;
  ini.ReadSections(names);
  EXPECT_EQ(LinesOf(names), (Lines{"S", "T"}));
  ini.EraseSection(u"s"_us);
  ini.DeleteKey(u"T"_us, u"x"_us);
  // Deleting the last name of [T] leaves its header in the file; only EraseSection removes a
  // header.
  EXPECT_EQ(ReadFile("d.ini"), "\xEF\xBB\xBF[T]\r\n\r\n");
  EXPECT_EQ(ToUTF8(ini.FileName()), Path("d.ini"));
}

// TCustomIniFile keeps its file name but raises EAbstractError for reads, writes and UpdateFile.
TEST_F(IniFilesTest, TheBaseClassHasNoStorage) {
  TInPlace<TCustomIniFile> ini(u"x.ini"_us);
  EXPECT_THROW(ini.ReadString(u"S"_us, u"v"_us, u""_us), EAbstractError);
  EXPECT_THROW(ini.WriteInteger(u"S"_us, u"v"_us, 1), EAbstractError);
  EXPECT_THROW(ini.UpdateFile(), EAbstractError);
  EXPECT_EQ(ToUTF8(ini.FileName()), "x.ini");
}

TEST_F(IniFilesTest, DatesFloatsAndBytesAreTextThatReadsBack) {
  TInPlace<TMemIniFile> ini(u""_us);
  // The whole part of the value is the date and the fraction is the time of day, here half a day.
  const double when = 45000.5;  // 2023-03-15 12:00
  ini.WriteDate(u"S"_us, u"D"_us, when);
  ini.WriteTime(u"S"_us, u"T"_us, when);
  ini.WriteDateTime(u"S"_us, u"DT"_us, when);
  ini.WriteFloat(u"S"_us, u"F"_us, -1.25);
  // ReadDate gives back only the whole part and ReadTime only the fraction; ReadDateTime gives
  // both.
  EXPECT_DOUBLE_EQ(ini.ReadDate(u"S"_us, u"D"_us, 0), 45000.0);
  EXPECT_DOUBLE_EQ(ini.ReadTime(u"S"_us, u"T"_us, 0), 0.5);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime(u"S"_us, u"DT"_us, 0), when);
  EXPECT_DOUBLE_EQ(ini.ReadFloat(u"S"_us, u"F"_us, 0), -1.25);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"F"_us, u""_us)), "-1.25");
  ini.WriteString(u"S"_us, u"Bad"_us, u"soon"_us);
  // For each of the four readers, text that does not parse and a missing name both give the
  // default 3.5.
  for (auto read : {&TCustomIniFile::ReadDate, &TCustomIniFile::ReadDateTime, &TCustomIniFile::ReadTime,
                    &TCustomIniFile::ReadFloat}) {
    EXPECT_DOUBLE_EQ((ini.*read)(u"S"_us, u"Bad"_us, 3.5), 3.5);
    EXPECT_DOUBLE_EQ((ini.*read)(u"S"_us, u"Missing"_us, 3.5), 3.5);
  }

  TInPlace<TMemoryStream> in, out;
  const uint8_t bytes[] = {0x00, 0xFF, 0x7A, 0x10};
  in.WriteBuffer(bytes, 4);
  in.SetPosition(1);  // from the position on
  // Only the bytes from the stream's position to its end are written, as two uppercase hex digits
  // per byte: 0xFF, 0x7A, 0x10 become "FF7A10".
  ini.WriteBinaryStream(u"S"_us, u"B"_us, in);
  EXPECT_EQ(ToUTF8(ini.ReadString(u"S"_us, u"B"_us, u""_us)), "FF7A10");
  // ReadBinaryStream returns the number of bytes it decoded into out.
  EXPECT_EQ(ini.ReadBinaryStream(u"S"_us, u"B"_us, out), 3);
  ASSERT_EQ(out.Size(), 3);
  EXPECT_EQ(std::memcmp(out.Memory(), bytes + 1, 3), 0);
  EXPECT_EQ(ini.ReadBinaryStream(u"S"_us, u"Missing"_us, out), 0);
  // A missing name gives 0 and leaves out unchanged.
  EXPECT_EQ(out.Size(), 3);
  ini.WriteString(u"S"_us, u"Half"_us, u"0A0Gff"_us);  // decoding stops at the first pair that is none
  // "0A" decodes to one byte; "0G" is no hex pair, so decoding stops and "ff" is never read.
  EXPECT_EQ(ini.ReadBinaryStream(u"S"_us, u"Half"_us, out), 1);
}

// FindIniTextError returns the 1-based number of the first bad line, or 0 when there is none, and
// then sets column and message. "  [Broken" is 9 characters long, so column 10 is just past its
// end, where ']' is missing; in "   =value" the '=' stands at column 4.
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
    // A text without errors leaves column and message unchecked.
    if (c.Line == 0) continue;
    EXPECT_EQ(column, c.Column);
    EXPECT_EQ(std::u16string_view(message), std::u16string_view(c.Message));
  }
}

}  // namespace
}  // namespace Vesk
