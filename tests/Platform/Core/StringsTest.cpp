#include "Platform/Core/Strings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vesk {
namespace {

TEST(UnicodeStringTest, EmptyIsNullAndZeroFilledRecordsHoldEmptyStrings) {
  UnicodeString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.RawData(), nullptr);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.c_str()[0], u'\0');
  // Building from empty text keeps the null representation.
  EXPECT_EQ(UnicodeString(u"").RawData(), nullptr);
  alignas(UnicodeString) unsigned char raw[sizeof(UnicodeString)] = {};
  EXPECT_TRUE(reinterpret_cast<UnicodeString*>(raw)->IsEmpty());
}

TEST(UnicodeStringTest, CopiesShareAndWritingCopiesWhenShared) {
  UnicodeString a(u"hello");
  UnicodeString b = a;
  EXPECT_EQ(a.RawData(), b.RawData());
  EXPECT_EQ(a.RefCount(), 2);
  b.UniqueData()[0] = u'j';
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(b, u"jello");
  EXPECT_NE(a.RawData(), b.RawData());
  EXPECT_EQ(a.RefCount(), 1);
  // A sole owner writes in place.
  const char16_t* before = b.RawData();
  b.UniqueData()[1] = u'u';
  EXPECT_EQ(b.RawData(), before);
  EXPECT_EQ(b, u"jullo");
}

// Literals: constant-initialised, shared by copies without counting, read like any string.
constinit UnicodeString GreetingLiteral = u"Gr\u00FC\u00DFe"_us;
constexpr AnsiString AnsiLiteral = "Caf\xE9"_as;

TEST(StringLiteralTest, LiteralsAllocateNothingAndCopiesShareWithoutCounting) {
  const uint64_t before = Detail::StringAllocations();
  {
    UnicodeString a = GreetingLiteral;
    UnicodeString b = u"Gr\u00FC\u00DFe"_us;  // the same literal is the same payload
    UnicodeString c;
    c = a;
    UnicodeString d = std::move(c);
    EXPECT_EQ(a.RawData(), GreetingLiteral.RawData());
    EXPECT_EQ(b.RawData(), GreetingLiteral.RawData());
    EXPECT_EQ(d.RawData(), GreetingLiteral.RawData());
    EXPECT_TRUE(a.IsLiteral());
    EXPECT_EQ(GreetingLiteral.RefCount(), Detail::LiteralRefCount);
    AnsiString e = AnsiLiteral;
    EXPECT_EQ(e.RawData(), AnsiLiteral.RawData());
    EXPECT_EQ(AnsiLiteral.RefCount(), Detail::LiteralRefCount);
    // Copies across threads neither count nor race.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < 10000; ++i) {
          UnicodeString x = GreetingLiteral;
          UnicodeString y = x;
        }
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(Detail::StringAllocations(), before);
  EXPECT_EQ(GreetingLiteral.RefCount(), Detail::LiteralRefCount);
  // The empty literal is the empty string.
  EXPECT_EQ((u""_us).RawData(), nullptr);
  EXPECT_EQ((""_as).RawData(), nullptr);
}

TEST(StringLiteralTest, EverythingThatReadsOrWritesAStringWorksOnALiteral) {
  const UnicodeString lit = u"Hello"_us;
  EXPECT_EQ(lit.Length(), 5);
  EXPECT_EQ(lit, u"Hello");
  EXPECT_EQ(lit, UnicodeString(u"Hello"));
  EXPECT_EQ(lit.c_str()[5], u'\0');
  EXPECT_EQ(lit.CodePage(), CP_UTF16LE);
  EXPECT_EQ(lit.SubStr(1, 3), u"ell");
  EXPECT_EQ(lit.Find(u"llo"), 2u);
  EXPECT_EQ(lit + u", world", u"Hello, world");
  EXPECT_EQ(UpperCase(lit.view()), u"HELLO");
  EXPECT_EQ(std::hash<UnicodeString>{}(lit), std::hash<UnicodeString>{}(UnicodeString(u"Hello")));
  EXPECT_EQ(UnicodeString::PayloadView(lit.RawData()), u"Hello");
  EXPECT_EQ(ToUTF8(u"Gr\u00FC\u00DFe"_us), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ((u"a\0b"_us).Length(), 3);
  // Writing never touches the static payload: each way copies first.
  UnicodeString w = lit;
  w.UniqueData()[0] = u'J';
  EXPECT_EQ(w, u"Jello");
  UnicodeString app = lit;
  app += u"!";
  EXPECT_EQ(app, u"Hello!");
  UnicodeString grown = lit;
  grown.SetLength(2);
  EXPECT_EQ(grown, u"He");
  UnicodeString same = lit;
  same.SetLength(5);
  EXPECT_FALSE(same.IsLiteral());
  EXPECT_EQ(lit, u"Hello");
  EXPECT_TRUE(lit.IsLiteral());
  // A payload handed to a record and taken back stays uncounted.
  UnicodeString held = lit;
  UnicodeString back = UnicodeString::Attach(held.Detach());
  EXPECT_EQ(back.RawData(), lit.RawData());
  // 8-bit literals carry the ANSI page and convert as any 8-bit text.
  EXPECT_EQ(AnsiLiteral.CodePage(), CP_ACP_1252);
  EXPECT_EQ(AnsiToUnicode(AnsiLiteral), u"Caf\u00E9");
  EXPECT_EQ(AnsiLiteral.WithCodePage(CP_UTF8).CodePage(), CP_UTF8);
  EXPECT_EQ(AnsiLiteral.CodePage(), CP_ACP_1252);
}

TEST(UnicodeStringTest, AppendConcatSubStrAndSetLength) {
  UnicodeString a(u"ab");
  UnicodeString shared = a;
  a += u"cd";
  EXPECT_EQ(a, u"abcd");
  EXPECT_EQ(shared, u"ab");
  a += a;  // appending itself must survive the reallocation
  EXPECT_EQ(a, u"abcdabcd");
  EXPECT_EQ(UnicodeString(u"x") + u"y" + UnicodeString(u"z"), u"xyz");
  EXPECT_EQ(a.SubStr(2, 3), u"cda");
  EXPECT_EQ(a.SubStr(6, 100), u"cd");
  EXPECT_TRUE(a.SubStr(100).IsEmpty());
  UnicodeString g(u"ab");
  g.SetLength(4);
  EXPECT_EQ(g.Length(), 4);
  EXPECT_EQ(g[2], u'\0');
  g.SetLength(1);
  EXPECT_EQ(g, u"a");
  g.SetLength(0);
  EXPECT_EQ(g.RawData(), nullptr);
}

TEST(UnicodeStringTest, IndexingTheEndReadsTheTerminator) {
  const UnicodeString empty;
  const AnsiString emptyAnsi;
  EXPECT_EQ(empty[0], u'\0');
  EXPECT_EQ(emptyAnsi[0], '\0');
  const UnicodeString ab(u"ab");
  EXPECT_EQ(ab[1], u'b');
  EXPECT_EQ(ab[2], u'\0');
}

TEST(AnsiStringTest, CodePageTravelsWithThePayload) {
  const AnsiString utf8 = UTF8Encode(u"\u00E9t\u00E9");
  ASSERT_EQ(utf8.CodePage(), CP_UTF8);
  AnsiString grown = utf8;
  grown += "!";  // unique after the copy-on-write
  AnsiString appended;
  appended += utf8;
  AnsiString resized = utf8;
  resized.SetLength(2);
  AnsiString written = utf8;
  written.UniqueData()[0] = 'x';
  const struct {
    const char* Name;
    AnsiString Value;
  } cases[] = {
      {"copy", utf8},
      {"empty + s", AnsiString() + utf8},
      {"s + empty", utf8 + AnsiString()},
      {"append to empty", appended},
      {"append in place", grown},
      {"substring", utf8.SubStr(2)},
      {"set length", resized},
      {"copy on write", written},
      {"relabelled", AnsiString("abc").WithCodePage(CP_UTF8)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value.CodePage(), CP_UTF8) << c.Name;
  EXPECT_EQ(AnsiToUnicode(appended), u"\u00E9t\u00E9");
  EXPECT_EQ(AnsiToUnicode(grown), u"\u00E9t\u00E9!");
  // The same bytes read in another page give other characters.
  EXPECT_EQ(AnsiToUnicode(utf8.WithCodePage(CP_ACP_1252)), u"\u00C3\u00A9t\u00C3\u00A9");
  EXPECT_EQ(AnsiString("x").CodePage(), CP_ACP_1252);
  EXPECT_EQ(AnsiString().CodePage(), CP_ACP_1252);
  bool lossy = true;
  EXPECT_EQ(AnsiToCodePage(utf8, CP_ACP_1252, &lossy).view(), "\xE9t\xE9");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(AnsiToCodePage(UTF8Encode(u"\u4E2D"), CP_ACP_1252, &lossy).view(), "?");
  EXPECT_TRUE(lossy);
}

TEST(UnicodeStringTest, ConcurrentCopiesKeepTheCountExact) {
  UnicodeString s(u"shared payload");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        UnicodeString c = s;
        UnicodeString d = std::move(c);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.RefCount(), 1);
}

TEST(UnicodeStringTest, ConcurrentWritersCopyTheSharedPayload) {
  const UnicodeString original(u"0000");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        UnicodeString mine = original;
        mine.UniqueData()[t] = u'1';
        mine += u'x';
        if (mine.view()[t] != u'1' || mine.Length() != 5 || original != u"0000") ++wrong[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(original, u"0000");
  EXPECT_EQ(original.RefCount(), 1);
}

struct TUtf8Case {
  const char* Utf8;
  std::u16string Utf16;
};

TEST(Utf8Test, RoundTripsValidText) {
  const TUtf8Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE2\x8C\xA0km\xE2\x8C\xA1", u"\u2320km\u2321"},
  };
  for (const TUtf8Case& c : cases) {
    EXPECT_EQ(UTF8ToUnicode(c.Utf8).view(), std::u16string_view(c.Utf16)) << c.Utf8;
    EXPECT_EQ(UnicodeToUTF8(c.Utf16), c.Utf8);
  }
}

TEST(Utf8Test, MalformedInputBecomesReplacementCharacters) {
  const TUtf8Case cases[] = {
      {"a\xFFz", u"a\uFFFDz"},              // invalid lead byte
      {"a\xC3", u"a\uFFFD"},                // truncated at the end
      {"\xE2\x82z", u"\uFFFDz"},            // truncated in the middle
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},      // beyond U+10FFFF
  };
  for (const TUtf8Case& c : cases) EXPECT_EQ(UTF8ToUnicode(c.Utf8).view(), std::u16string_view(c.Utf16)) << c.Utf8;
  // An unpaired surrogate in UTF-16 becomes U+FFFD in UTF-8.
  EXPECT_EQ(UnicodeToUTF8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

TEST(Utf8Test, OperatingSystemNamesRoundTripByteForByte) {
  // Each byte that is not part of UTF-8 becomes its own lone surrogate U+DC80..U+DCFF and comes back;
  // a name that really holds U+FFFD stays another name.
  const TUtf8Case cases[] = {
      {"bad\xFF.txt", u"bad\xDCFF.txt"},
      {"bad\xEF\xBF\xBD.txt", u"bad\uFFFD.txt"},
      {"caf\xE9", u"caf\xDCE9"},                           // Latin-1
      {"\xC3\xA9\xC3", u"\u00E9\xDCC3"},                   // truncated at the end
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                       // overlong
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},             // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},   // beyond U+10FFFF
      {"\xF0\x9F\x98\x80\x80", u"\U0001F600\xDC80"},       // a pair, then a stray byte
  };
  for (const TUtf8Case& c : cases) {
    EXPECT_EQ(OSNameToUnicode(c.Utf8).view(), std::u16string_view(c.Utf16)) << c.Utf8;
    EXPECT_EQ(OSNameFromUnicode(c.Utf16), c.Utf8) << c.Utf8;
  }
  EXPECT_NE(OSNameToUnicode("bad\xFF.txt"), OSNameToUnicode("bad\xEF\xBF\xBD.txt"));
  // Shown as text, the stand-in is the replacement mark.
  EXPECT_EQ(UnicodeToUTF8(OSNameToUnicode("bad\xFF")), "bad\xEF\xBF\xBD");
  // Other unpaired surrogates have no byte to stand for.
  EXPECT_EQ(OSNameFromUnicode(u"x\xD800y\xDC10"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(CodePageTest, Cp1252WithAndWithoutBestFit) {
  struct TCase {
    std::u16string Text;
    std::string Bytes;
    bool Lossy;
  };
  const TCase cases[] = {
      {u"plain", "plain", false},
      {u"\u20AC\u2026\u00E9", "\x80\x85\xE9", false},
      {u"\u0100bc", "Abc", true},         // Latin A with macron fits to A
      {u"\u0107", "c", true},             // c acute
      {u"\u2010", "-", true},             // hyphen look-alike
      {u"\uFF21", "A", true},             // full-width A
      {u"\u4E2D", "?", true},             // no fit at all
      {u"\U0001F600", "?", true},         // a surrogate pair is one character
  };
  for (const TCase& c : cases) {
    bool lossy = !c.Lossy;
    AnsiString a = UnicodeToAnsi(c.Text, CP_ACP_1252, &lossy);
    EXPECT_EQ(a.view(), c.Bytes) << UnicodeToUTF8(c.Text);
    EXPECT_EQ(lossy, c.Lossy) << UnicodeToUTF8(c.Text);
    EXPECT_EQ(a.CodePage(), 1252);
  }
  // All 256 bytes survive the trip through UTF-16, holes included.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  AnsiString bytes(all);
  bool lossy = true;
  EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(bytes).view(), CP_ACP_1252, &lossy).view(), all);
  EXPECT_FALSE(lossy);
}

TEST(CodePageTest, OtherPages) {
  EXPECT_EQ(AnsiToUnicode("\xE9", CP_LATIN1), u"\u00E9");
  EXPECT_EQ(AnsiToUnicode("\xC3\xA9", CP_UTF8), u"\u00E9");
  EXPECT_EQ(UnicodeToAnsi(u"\u00E9", CP_UTF8).view(), "\xC3\xA9");
  bool lossy = false;
  EXPECT_EQ(UnicodeToAnsi(u"\u00E9", CP_ASCII, &lossy).view(), "e");
  EXPECT_TRUE(lossy);
  // A page that ICU knows: 1251 (Cyrillic).
  ASSERT_TRUE(IsCodePageSupported(1251));
  AnsiString cyr = UnicodeToAnsi(u"\u0416", 1251, &lossy);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(cyr.view(), "\xC6");
  EXPECT_EQ(AnsiToUnicode(cyr), u"\u0416");
  EXPECT_FALSE(IsCodePageSupported(1));
}

TEST(CaseTest, AsciiAndUnicodeFolding) {
  EXPECT_EQ(UpperCase(u"abc\u00E9"), u"ABC\u00E9");  // ASCII only
  EXPECT_EQ(AnsiUpperCase(u"abc\u00E9\u03C3"), u"ABC\u00C9\u03A3");
  EXPECT_EQ(AnsiLowerCase(u"\u0130X"), u"\u0069x");  // simple mapping keeps the length
  EXPECT_EQ(LowerCase(std::string_view("AbC")).view(), "abc");
  EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));
  EXPECT_TRUE(AnsiSameText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"));
  EXPECT_LT(CompareStr(u"B", u"a"), 0);
  EXPECT_GT(CompareText(u"B", u"a"), 0);
  EXPECT_LT(CompareText(u"ab", u"ABC"), 0);
  EXPECT_EQ(AnsiCompareText(u"Stra\u00DFe", u"STRA\u00DFE"), 0);
  // Case pairs beyond the BMP (Deseret) fold as whole code points.
  EXPECT_TRUE(AnsiSameText(u"\U00010400x", u"\U00010428X"));
  EXPECT_LT(AnsiCompareText(u"a", u"\U00010400"), 0);
  // Code point order: a character above the surrogates sorts below a supplementary one.
  EXPECT_LT(AnsiCompareStr(u"\uFFFD", u"\U0001F600"), 0);
  EXPECT_EQ(HashOfText(u"Key"), HashOfText(u"kEY"));
  EXPECT_NE(HashOf(u"Key"), HashOf(u"kEY"));
}

TEST(CaseTest, PairsMapAsOneCharacterAndLoneSurrogatesStay) {
  EXPECT_EQ(AnsiUpperCase(u"\U00010428a\xD801\u00E9"), u"\U00010400A\xD801\u00C9");
  EXPECT_EQ(AnsiLowerCase(u"\xDC00\U00010400B"), u"\xDC00\U00010428b");
  // A pair cut at the end maps nothing.
  EXPECT_EQ(AnsiUpperCase(u"x\xD801"), u"X\xD801");
  EXPECT_EQ(UnicodeToUTF8(u"\U00010400\xDC00"), "\xF0\x90\x90\x80\xEF\xBF\xBD");
}

TEST(CaseTest, Trim) {
  EXPECT_EQ(Trim(u"  a b \t\r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  a "), u"a ");
  EXPECT_EQ(TrimRight(u"  a "), u"  a");
  EXPECT_TRUE(Trim(u"   ").IsEmpty());
}

}  // namespace
}  // namespace Vesk
