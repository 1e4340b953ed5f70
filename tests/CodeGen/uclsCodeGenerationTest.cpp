#include "CodeGen/uclsCodeGeneration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/Classes/Streams.h"
#include "TestTempDir.h"

// After the stream header, whose constants share names with this one's macros.
#include <fcntl.h>

namespace Vesk {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const TBytes& b) { return std::string(b.begin(), b.end()); }

// The marker texts of each language, written around a region name.
struct TLanguage {
  TEncapsulationType Type;
  const char* Label;
  std::string Start(const std::string& name) const {
    switch (Type) {
      case etDelphi: return "{$REGION '" + name + "'}";
      case etCSharp: return "/*--<" + name + "*/";
      default: return "<!--<-<" + name + "-->";
    }
  }
  std::string End() const {
    switch (Type) {
      case etDelphi: return "{$ENDREGION}";
      case etCSharp: return "/*>--*/";
      default: return "<!-->->-->";
    }
  }
};
constexpr TLanguage Languages[] = {{etDelphi, "Delphi"}, {etCSharp, "C#"}, {etXml, "XML"}};

struct TFileEncoding {
  const char* Label;
  TEncoding* (*Get)();
  bool WithBOM;
};
const TFileEncoding FileEncodings[] = {
    {"UTF-8 with mark", &TEncoding::UTF8, true},
    {"UTF-16 LE with mark", &TEncoding::Unicode, true},
    {"UTF-16 BE with mark", &TEncoding::BigEndianUnicode, true},
    {"ANSI", &TEncoding::ANSI, false},
};

class TextFileSlicer : public Testing::TempDirTest {
 protected:
  // Writes Text in Encoding (with its mark when asked) and returns the bytes written.
  std::string WriteText(std::string_view leaf, const UnicodeString& text, const TEncoding* encoding, bool bom) {
    TBytes bytes = bom ? encoding->GetPreamble() : TBytes();
    encoding->AppendBytes(text.view(), bytes);
    WriteFile(leaf, Bytes(bytes));
    return Bytes(bytes);
  }
  std::string SlicerError(std::string_view content, TEncapsulationType type = etDelphi) {
    WriteFile("bad.txt", content);
    try {
      TTextFileSlicer s(Name("bad.txt"), nullptr, type);
    } catch (const EVeskCodeGenUclsCodeGenerationException& e) {
      return ToUTF8(e.Message());
    }
    return "(no error)";
  }
};

// Every language in every encoding: regions read as written, a replaced region saved in place, every
// other byte and the mark kept, the replacement written without a mark.
TEST_F(TextFileSlicer, RoundTripsInEveryLanguageAndEncoding) {
  for (const TLanguage& lang : Languages) {
    for (const TFileEncoding& enc : FileEncodings) {
      SCOPED_TRACE(std::string(lang.Label) + ", " + enc.Label);
      auto text = [&](const std::string& body) {
        return U("unit Ä;\r\n" + lang.Start("Body") + "\r\n" + body + "\r\n" + lang.End() + "\r\nmid\r\n" +
                 lang.Start("Ünïcode name") + lang.End() + "\r\nend.\r\n");
      };
      const std::string original = WriteText("src.txt", text("x := 1; // é"), enc.Get(), enc.WithBOM);
      TTextFileSlicer s(Name("src.txt"), nullptr, lang.Type);
      EXPECT_EQ(s.Encoding()->CodePage(), enc.Get()->CodePage());
      EXPECT_EQ(s.GetFragment(u"body"), U("\r\nx := 1; // é\r\n"));
      EXPECT_EQ(s.GetFragment(U("ÜNÏCODE NAME")), u"");
      EXPECT_EQ(s.NamedTextFragments().Count(), 2);
      EXPECT_EQ(s.Head()->RecType, enc.WithBOM ? tfBOM : tfStaticText);

      // Saving unchanged rewrites the same bytes.
      s.SaveToFile(Name("same.txt"));
      EXPECT_EQ(ReadFile("same.txt"), original);

      s.SetFragmentExc(u"Body", U("\r\ny := 2; // ü\r\n"));
      EXPECT_EQ(s.GetFragment(u"Body"), U("\r\ny := 2; // ü\r\n"));
      s.SaveToFile(Name("out.txt"));
      const std::string expected = WriteText("expected.txt", text("y := 2; // ü"), enc.Get(), enc.WithBOM);
      EXPECT_EQ(ReadFile("out.txt"), expected);
    }
  }
}

TEST_F(TextFileSlicer, GivenEncodingCountsOnlyItsOwnMark) {
  // A UTF-8 mark read as ANSI is text: it stays in the first static fragment.
  WriteFile("f.txt", "\xEF\xBB\xBF{$REGION 'A'}\xE9{$ENDREGION}");
  TTextFileSlicer ansi(Name("f.txt"), TEncoding::ANSI(), etDelphi);
  EXPECT_EQ(ansi.Head()->RecType, tfStaticText);
  EXPECT_EQ(ansi.GetFragment(u"A"), U("é"));
  // A caller's own encoding object may go away before the slicer.
  std::unique_ptr<TEncoding> utf8 = TEncoding::GetEncoding(65001);
  WriteFile("g.txt", "\xEF\xBB\xBF{$REGION 'A'}\xC3\xA9{$ENDREGION}");
  TTextFileSlicer slicer(Name("g.txt"), utf8.get(), etDelphi);
  utf8.reset();
  EXPECT_EQ(slicer.Head()->RecType, tfBOM);
  EXPECT_EQ(slicer.GetFragment(u"A"), U("é"));
}

TEST_F(TextFileSlicer, EdgesOfTheFile) {
  // The end marker as the last bytes of the file.
  WriteFile("end.txt", "{$REGION 'A'}abc{$ENDREGION}");
  TTextFileSlicer end(Name("end.txt"), nullptr, etDelphi);
  EXPECT_EQ(end.GetFragment(u"A"), u"abc");
  // No markers: one static fragment behind the mark, written back as it was.
  WriteFile("plain.txt", "\xEF\xBB\xBFno markers here");
  TTextFileSlicer plain(Name("plain.txt"), nullptr, etCSharp);
  ASSERT_NE(plain.Head(), nullptr);
  EXPECT_EQ(plain.Head()->RecType, tfBOM);
  ASSERT_NE(plain.Head()->RecNext, nullptr);
  EXPECT_EQ(plain.Head()->RecNext->RecType, tfStaticText);
  EXPECT_EQ(plain.Head()->RecNext->RecNext, nullptr);
  plain.SaveToFile(Name("plain2.txt"));
  EXPECT_EQ(ReadFile("plain2.txt"), ReadFile("plain.txt"));
  // An empty file has no fragments at all.
  WriteFile("empty.txt", "");
  TTextFileSlicer empty(Name("empty.txt"), nullptr, etXml);
  EXPECT_EQ(empty.Head(), nullptr);
  empty.SaveToFile(Name("empty2.txt"));
  EXPECT_EQ(ReadFile("empty2.txt"), "");
}

TEST_F(TextFileSlicer, MarkerErrors) {
  EXPECT_EQ(SlicerError("{$REGION ''}x{$ENDREGION}"), "Missing text fragment name");
  EXPECT_EQ(SlicerError("{$REGION 'A'}1{$ENDREGION}{$REGION 'a'}2{$ENDREGION}"), "Text fragment a already exists");
  EXPECT_EQ(SlicerError("{$REGION 'Body'}x := 1;"), "Unterminated named text fragment (Body)");
  EXPECT_EQ(SlicerError("{$REGION 'Body"), "Unterminated start of named text fragment");
  EXPECT_EQ(SlicerError("<!--<-<X--> <!-->->-- ", etXml), "Unterminated named text fragment (X)");
  // A marker counts only where the bytes before it decode: invalid UTF-8 inside a region hides its end.
  EXPECT_EQ(SlicerError("\xEF\xBB\xBF{$REGION 'B'}\xFF{$ENDREGION}"), "Unterminated named text fragment (B)");
}

TEST_F(TextFileSlicer, LookupOfRegions) {
  WriteFile("f.txt", "/*--<One*/1/*>--*/");
  TTextFileSlicer s(Name("f.txt"), nullptr, etCSharp);
  EXPECT_NE(s.FindFragment(u"ONE", false), nullptr);
  EXPECT_EQ(s.FindFragment(u"Two", false), nullptr);
  auto messageOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EVeskCodeGenUclsCodeGenerationException& e) {
      return ToUTF8(e.Message());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(messageOf([&] { s.FindFragment(u"Two", true); }), "Fragment not found: Two");
  EXPECT_EQ(messageOf([&] { s.GetFragment(u"Two"); }), "Fragment not found: Two");
  EXPECT_EQ(messageOf([&] { s.SetFragmentExc(u"Two", u"x"); }), "Fragment not found: Two");
  EXPECT_NO_THROW(s.SetFragment(u"Two", u"x", false));
  // Names may carry the long-name prefix and backslashes.
  TTextFileSlicer prefixed(U("\\\\?\\" + Path("f.txt")), nullptr, etCSharp);
  EXPECT_EQ(prefixed.GetFragment(u"One"), u"1");
  // Missing files are the stream's errors.
  EXPECT_THROW(TTextFileSlicer(Name("missing.txt"), nullptr, etDelphi), EFOpenError);
}

TEST_F(TextFileSlicer, UpdateFileWritesOnlyChanges) {
  const std::string content = "a{$REGION 'R'}old{$ENDREGION}z";
  WriteFile("u.txt", content);
  const std::string path = Path("u.txt");
  auto setOldTime = [&] {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto mtime = [&] {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
  };
  TTextFileSlicer s(Name("u.txt"), nullptr, etDelphi);
  setOldTime();
  s.UpdateFile();  // nothing replaced
  s.SetFragmentExc(u"R", u"old");
  s.UpdateFile();  // replaced by the same text
  EXPECT_EQ(mtime(), 1000000000);
  EXPECT_EQ(ReadFile("u.txt"), content);
  s.SetFragmentExc(u"R", u"new!");
  s.UpdateFile();
  EXPECT_NE(mtime(), 1000000000);
  EXPECT_EQ(ReadFile("u.txt"), "a{$REGION 'R'}new!{$ENDREGION}z");
  // Set back to the text first read, the region is a change again against what the file now holds.
  s.SetFragmentExc(u"R", u"old");
  setOldTime();
  s.UpdateFile();
  EXPECT_EQ(ReadFile("u.txt"), content);
  EXPECT_NE(mtime(), 1000000000);
  setOldTime();
  s.UpdateFile();
  EXPECT_EQ(mtime(), 1000000000);
}

// ---- text helpers ------------------------------------------------------------------------------------

TEST(CodeGenerationText, IndentText) {
  EXPECT_EQ(IndentText(u"a\n", 1, 2), u"  a\n");
  EXPECT_EQ(IndentText(u"a\n\nb", 1, 2), u"  a\n\n  b");
  EXPECT_EQ(IndentText(u"a\r\n \r\nb\r\n", 2, 2), u"    a\r\n \r\n    b\r\n");
  EXPECT_EQ(IndentText(u" \r\n\n", 3, 2), u" \r\n\n");
  EXPECT_EQ(IndentText(u"x", 0, 2), u"x");
  EXPECT_EQ(IndentText(u"x", -1, 2), u"x");
  EXPECT_EQ(IndentText(u"", 1, 2), u"");
  // A script cannot make the text larger than a string holds.
  EXPECT_THROW(IndentText(u"a\nb", INT32_MAX, 2), EOutOfMemory);
}

TEST(CodeGenerationText, TextToIdentifier) {
  struct {
    const char* Text;
    bool InitCap;
    const char* Expected;
  } cases[] = {
      {"3 apples, 2 pears", true, "Apples2Pears"},
      {"my_field", false, "myField"},
      {"my_field", true, "MyField"},
      {"", true, "AIdentifier"},
      {"123 !!", false, "AIdentifier"},
      {"_x y", false, "_xY"},
      {"Größe in cm", false, "GrEInCm"},
      {"a__b", false, "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToIdentifier(U(c.Text), c.InitCap), U(c.Expected)) << c.Text;
}

TEST(CodeGenerationText, TextToDelphiLiteral) {
  struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"it's\r\n", "'it''s'+#13#10"},
      {"'a", "#39+'a'"},
      {"", "''"},
      {"abc", "'abc'"},
      {"\t", "#9"},
      {"a\tb", "'a'+#9+'b'"},
      {"''", "#39#39"},
      {"ü€", "'ü€'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToDelphiLiteral(U(c.Text)), U(c.Expected)) << c.Text;
}

}  // namespace
}  // namespace Vesk
