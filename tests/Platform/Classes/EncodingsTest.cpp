/*
 * Checks TEncoding and its subclasses: the shared instances, GetEncoding building new caller-owned
 * objects by code page, cloning and freeing, exact byte forms, round trips, strict versus lenient
 * decoding, byte-order-mark detection, checked slices, and conversion. Bytes and Hex turn literals
 * into byte arrays and byte arrays into spaced hex, so expected output reads as byte lists. The
 * strict calls, TryGetString and GetStringStrict, must refuse malformed input, while GetString
 * replaces it with U+FFFD.
 */
#include "Platform/Classes/Encodings.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Exceptions.h"

using namespace Vesk;

namespace {

// Copies each char of s as one byte, so ASCII literals give their own byte values.
TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

std::string Hex(const TBytes& b) {
  std::string r;
  char buf[4];
  for (uint8_t c : b) {
    // Two hex digits plus the terminator fit in buf; bytes are joined by single spaces, so {0x41,
    // 0x00} gives "41 00".
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!r.empty()) r += ' ';
    r += buf;
  }
  return r;
}

// Text with ASCII, Latin-1, a BMP symbol, CJK, a surrogate pair and the UTF-7 specials "+" and "-".
const UnicodeString Mixed = U("Ab1 +-~\\ \xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80 end+");

}  // namespace

TEST(EncodingsTest, SharedEncodingsAreSingleObjectsWithTheirPages) {
  struct Row {
    TEncoding* (*Get)();
    uint32_t CodePage;
    const char16_t* ClassName;
    bool SingleByte;
  };
  const Row rows[] = {
      {&TEncoding::ANSI, 1252, u"TMBCSEncoding", true},
      {&TEncoding::ASCII, 20127, u"TMBCSEncoding", true},
      {&TEncoding::Unicode, 1200, u"TUnicodeEncoding", false},
      {&TEncoding::BigEndianUnicode, 1201, u"TBigEndianUnicodeEncoding", false},
      {&TEncoding::UTF7, 65000, u"TUTF7Encoding", false},
      {&TEncoding::UTF8, 65001, u"TUTF8Encoding", false},
  };
  for (const Row& r : rows) {
    TEncoding* e = r.Get();
    ASSERT_NE(e, nullptr);
    // A second call must return the same pointer: each getter yields one shared object.
    EXPECT_EQ(e, r.Get()) << r.CodePage;
    EXPECT_EQ(e->CodePage(), r.CodePage);
    EXPECT_EQ(e->ClassName(), r.ClassName);
    EXPECT_EQ(e->IsSingleByte(), r.SingleByte) << r.CodePage;
    // IsStandardEncoding marks these shared instances apart from objects a caller owns.
    EXPECT_TRUE(TEncoding::IsStandardEncoding(e));
    EXPECT_TRUE(e->InheritsFrom(TEncoding::StaticClass()));
  }
  // Default is the ANSI instance itself, not a copy.
  EXPECT_EQ(TEncoding::Default(), TEncoding::ANSI());
  EXPECT_FALSE(TEncoding::IsStandardEncoding(nullptr));
}

TEST(EncodingsTest, GetEncodingMakesNewObjectsOfTheRightKind) {
  struct Row {
    int32_t Asked;
    uint32_t CodePage;
    const char16_t* ClassName;
  };
  const Row rows[] = {
      {1200, 1200, u"TUnicodeEncoding"},   {1201, 1201, u"TBigEndianUnicodeEncoding"},
      {65000, 65000, u"TUTF7Encoding"},    {65001, 65001, u"TUTF8Encoding"},
      {1252, 1252, u"TMBCSEncoding"},      {0, 1252, u"TMBCSEncoding"},
      {20127, 20127, u"TMBCSEncoding"},    {932, 932, u"TMBCSEncoding"},
  };
  for (const Row& r : rows) {
    // Each call returns a new caller-owned object, never a shared one, as the UTF-8 check below
    // confirms.
    std::unique_ptr<TEncoding> e = TEncoding::GetEncoding(r.Asked);
    EXPECT_EQ(e->CodePage(), r.CodePage) << r.Asked;
    EXPECT_EQ(e->ClassName(), r.ClassName) << r.Asked;
    EXPECT_FALSE(TEncoding::IsStandardEncoding(e.get()));
  }
  EXPECT_NE(TEncoding::GetEncoding(65001).get(), TEncoding::UTF8());
  // Page 932 reports multi-byte while 1250 reports single-byte.
  EXPECT_FALSE(TEncoding::GetEncoding(932)->IsSingleByte());
  EXPECT_TRUE(TEncoding::GetEncoding(1250)->IsSingleByte());
}

TEST(EncodingsTest, UnknownCodePagesAreRefused) {
  // Negative values, values above 65535 and unassigned numbers all throw, with the asked number in
  // the message; 0x80000000 read as int32 is INT32_MIN.
  for (int32_t cp : {-1, 65536, 99999, 4242, int32_t(0x80000000)}) {
    try {
      TEncoding::GetEncoding(cp);
      ADD_FAILURE() << "code page " << cp << " accepted";
    } catch (const EEncodingError& e) {
      EXPECT_EQ(e.Message(), U("Invalid code page (" + std::to_string(cp) + ")"));
    }
  }
  // UTF-16 has no byte code page of its own.
  EXPECT_THROW(TMBCSEncoding(1200), EEncodingError);
}

TEST(EncodingsTest, CloneIsAnEqualButSeparateObject) {
  for (TEncoding* e : {TEncoding::ANSI(), TEncoding::ASCII(), TEncoding::Unicode(), TEncoding::BigEndianUnicode(),
                       TEncoding::UTF7(), TEncoding::UTF8()}) {
    // Clone gives a new owned object of the same class and page, not counted as standard.
    std::unique_ptr<TEncoding> c = e->Clone();
    EXPECT_NE(c.get(), e);
    EXPECT_EQ(c->ClassType(), e->ClassType());
    EXPECT_EQ(c->CodePage(), e->CodePage());
    EXPECT_FALSE(TEncoding::IsStandardEncoding(c.get()));
    // The clone must encode and decode exactly as its source does.
    EXPECT_EQ(c->GetString(c->GetBytes(u"x\u00E9")), e->GetString(e->GetBytes(u"x\u00E9")));
  }
}

TEST(EncodingsTest, FreeEncodingLeavesSharedOnesAlone) {
  // FreeEncoding passes over shared instances and null, so UTF-8 must still work afterwards.
  TEncoding::FreeEncoding(TEncoding::UTF8());
  TEncoding::FreeEncoding(nullptr);
  EXPECT_TRUE(TObject::IsLiveObject(TEncoding::UTF8()));
  EXPECT_EQ(TEncoding::UTF8()->GetString(Bytes("ok")), u"ok");
  TEncoding* clone = TEncoding::UTF8()->Clone().release();
  // A clone is not standard, so FreeEncoding frees it.
  TEncoding::FreeEncoding(clone);
  EXPECT_FALSE(TObject::IsLiveObject(clone));
}

TEST(EncodingsTest, KnownByteForms) {
  struct Row {
    TEncoding* Encoding;
    UnicodeString Text;
    std::string Hex;
  };
  const Row rows[] = {
      {TEncoding::UTF8(), U("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "41 C3 A9 E2 82 AC F0 9F 98 80"},
      {TEncoding::Unicode(), U("A\xE2\x82\xAC"), "41 00 AC 20"},
      {TEncoding::BigEndianUnicode(), U("A\xE2\x82\xAC"), "00 41 20 AC"},
      {TEncoding::ANSI(), U("\xC3\xA9\xE2\x82\xAC"), "E9 80"},
      {TEncoding::ASCII(), u"Az~", "41 7A 7E"},
      // UTF-7: "+" alone is "+-"; other characters go base64, the run always closed with "-".
      {TEncoding::UTF7(), u"1 + 1", "31 20 2B 2D 20 31"},
      {TEncoding::UTF7(), U("Hi Mom -\xE2\x98\xBA-!"), Hex(Bytes("Hi Mom -+Jjo--+ACE-"))},
      {TEncoding::UTF7(), U("A\xE2\x89\xA2\xCE\x91."), Hex(Bytes("A+ImIDkQ-."))},
      {TEncoding::UTF7(), U("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), Hex(Bytes("+ZeVnLIqe-"))},
  };
  for (const Row& r : rows) {
    // Each row checks the exact bytes, a decode back to the same text, and that GetByteCount
    // equals the encoded length.
    const TBytes b = r.Encoding->GetBytes(r.Text);
    EXPECT_EQ(Hex(b), r.Hex) << r.Encoding->CodePage();
    EXPECT_EQ(r.Encoding->GetString(b), r.Text) << r.Encoding->CodePage();
    EXPECT_EQ(r.Encoding->GetByteCount(r.Text), static_cast<int64_t>(b.size()));
  }
}

TEST(EncodingsTest, UnicodeKindsRoundTrip) {
  for (TEncoding* e : {TEncoding::UTF7(), TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
    // Mixed holds the UTF-7 specials and a surrogate pair, so every Unicode encoding must keep
    // base64 runs, multi-byte forms and pairs intact.
    const TBytes b = e->GetBytes(Mixed);
    EXPECT_EQ(e->GetString(b), Mixed) << e->CodePage();
    EXPECT_EQ(e->GetStringStrict(b), Mixed) << e->CodePage();
    // GetCharCount must equal Mixed.Length(), so it counts the same UTF-16 units that Length does,
    // a pair as two.
    EXPECT_EQ(e->GetCharCount(b), Mixed.Length());
  }
  // Empty input gives empty output both ways.
  EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes{}), u"");
  EXPECT_TRUE(TEncoding::UTF8()->GetBytes(u"").empty());
}

TEST(EncodingsTest, UTF7DecodesTheFormsOtherWritersUse) {
  struct Row {
    std::string Bytes;
    UnicodeString Text;
  };
  const Row rows[] = {
      {"A+ImIDkQ.", U("A\xE2\x89\xA2\xCE\x91.")},  // run ended by a direct character
      {"Hi Mom -+Jjo--!", U("Hi Mom -\xE2\x98\xBA-!")},
      {"+-+-", u"++"},
      {"a+AGE-b", u"aab"},
      {"+2D3eAA-", U("\xF0\x9F\x98\x80")},  // a surrogate pair in one run
      {"~\\!", u"~\\!"},
  };
  // The strict UTF-7 decode accepts runs ended by a direct character, "+-" for a literal plus, and
  // a surrogate pair written in one base64 run.
  for (const Row& r : rows) EXPECT_EQ(TEncoding::UTF7()->GetStringStrict(Bytes(r.Bytes)), r.Text) << r.Bytes;
}

TEST(EncodingsTest, UnpairedSurrogatesBecomeReplacementInUTF8) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, between the bytes for a
  // and b.
  EXPECT_EQ(Hex(TEncoding::UTF8()->GetBytes(lone)), "61 EF BF BD 62");
  // UTF-16 carries them as they are.
  EXPECT_EQ(TEncoding::Unicode()->GetString(TEncoding::Unicode()->GetBytes(lone)), lone);
}

TEST(EncodingsTest, AnsiBytesMapThroughCodePage1252) {
  EXPECT_EQ(TEncoding::ANSI()->GetString(TBytes{0x80, 0xE9, 0x41}), U("\xE2\x82\xAC\xC3\xA9" "A"));
  // Every byte has a character in 1252, so the strict decode accepts all of them.
  TBytes all(256);
  // Fills the buffer with every byte value 0..255 in order.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  UnicodeString s;
  // TryGetString returns true and gives one character per byte, 256 in all.
  EXPECT_TRUE(TEncoding::ANSI()->TryGetString(all, s));
  EXPECT_EQ(s.Length(), 256);
  // A character the page lacks still gives one byte (its stand-in), never nothing.
  EXPECT_EQ(TEncoding::ANSI()->GetBytes(u"\u4E00").size(), 1u);
}

TEST(EncodingsTest, CodePagesThroughICU) {
  std::unique_ptr<TEncoding> sjis = TEncoding::GetEncoding(932);
  const UnicodeString text = U("\xE3\x81\x82" "a");  // HIRAGANA A, "a"
  const TBytes b = sjis->GetBytes(text);
  // Exact bytes: two for the kana, one for the ASCII letter.
  EXPECT_EQ(Hex(b), "82 A0 61");
  EXPECT_EQ(sjis->GetStringStrict(b), text);
  std::unique_ptr<TEncoding> cyr = TEncoding::GetEncoding(1251);
  EXPECT_EQ(Hex(cyr->GetBytes(U("\xD0\x96"))), "C6");  // ZHE
  EXPECT_EQ(cyr->GetString(TBytes{0xC6}), U("\xD0\x96"));
}

TEST(EncodingsTest, StrictDecodeRefusesInvalidBytes) {
  std::unique_ptr<TEncoding> sjis = TEncoding::GetEncoding(932);
  struct Row {
    const TEncoding* Encoding;
    TBytes Bytes;
    bool Valid;
  };
  const Row rows[] = {
      {TEncoding::UTF8(), {0x61, 0xC3, 0xA9}, true},
      {TEncoding::UTF8(), {0xF4, 0x8F, 0xBF, 0xBF}, true},  // U+10FFFF
      {TEncoding::UTF8(), {0x61, 0xC3}, false},             // cut off
      {TEncoding::UTF8(), {0xC0, 0xAF}, false},             // overlong
      {TEncoding::UTF8(), {0xE0, 0x80, 0xAF}, false},       // overlong
      {TEncoding::UTF8(), {0xED, 0xA0, 0x80}, false},       // surrogate
      {TEncoding::UTF8(), {0xF4, 0x90, 0x80, 0x80}, false}, // beyond U+10FFFF
      {TEncoding::UTF8(), {0x80}, false},                   // lone continuation
      {TEncoding::UTF8(), {0xFF}, false},
      {TEncoding::Unicode(), {0x41, 0x00, 0x42}, false},    // half a character
      {TEncoding::BigEndianUnicode(), {0x00}, false},
      {TEncoding::Unicode(), {0x41, 0x00}, true},
      {TEncoding::ASCII(), {0x41, 0x7F}, true},
      {TEncoding::ASCII(), {0x41, 0x80}, false},
      {TEncoding::UTF7(), {'a', 0xE9}, false},              // 8-bit byte
      {TEncoding::UTF7(), {'+', 'A'}, false},               // six bits: no whole character
      {TEncoding::UTF7(), {'+', 'A', 'A', 'B', '-'}, false},// padding bits not zero
      {TEncoding::UTF7(), {'+', 'A', 'A', 'A', '-'}, true}, // U+0000
      {sjis.get(), {0x82, 0xA0}, true},
      {sjis.get(), {0x82}, false},                          // lead byte without its trail
  };
  for (const Row& r : rows) {
    // out starts non-empty so that a failed TryGetString can be seen to clear it.
    UnicodeString out = u"stale";
    EXPECT_EQ(r.Encoding->TryGetString(r.Bytes, out), r.Valid) << r.Encoding->CodePage() << " " << Hex(r.Bytes);
    if (r.Valid) {
      EXPECT_NO_THROW(r.Encoding->GetStringStrict(r.Bytes));
    } else {
      // On failure TryGetString must leave out empty, not partial or stale.
      EXPECT_TRUE(out.IsEmpty());
      try {
        r.Encoding->GetStringStrict(r.Bytes);
        ADD_FAILURE() << "accepted " << Hex(r.Bytes);
      } catch (const EEncodingError& e) {
        // Every strict failure, in any encoding, raises this same message text.
        EXPECT_EQ(e.Message(), u"No mapping for the Unicode character exists in the target multi-byte code page.");
      }
      // The lenient decode never fails and never drops the bad bytes silently.
      const UnicodeString lenient = r.Encoding->GetString(r.Bytes);
      EXPECT_FALSE(lenient.IsEmpty()) << Hex(r.Bytes);
    }
  }
}

TEST(EncodingsTest, LenientDecodeMarksEachBadSequenceOnce) {
  struct Row {
    TBytes Bytes;
    UnicodeString Text;
  };
  const Row rows[] = {
      {{0x61, 0xC3}, u"a\uFFFD"},
      {{0xE2, 0x82, 0x78}, u"\uFFFDx"},        // a cut three-byte form is one mark
      {{0xF0, 0x80, 0x61}, u"\uFFFD\uFFFDa"},  // F0 80 is no prefix of any character
      {{0xC3, 0xA9, 0xFF, 0xC3, 0xA9}, u"\u00E9\uFFFD\u00E9"},
  };
  // Decoding resumes at the next valid sequence, so one bad byte between two valid two-byte forms
  // gives a single mark between them.
  for (const Row& r : rows) EXPECT_EQ(TEncoding::UTF8()->GetString(r.Bytes), r.Text) << Hex(r.Bytes);
  // An odd trailing byte in UTF-16 becomes one mark after the complete character.
  EXPECT_EQ(TEncoding::Unicode()->GetString(TBytes{0x41, 0x00, 0x42}), u"A\uFFFD");
}

TEST(EncodingsTest, PreamblesAndBufferEncodingDetection) {
  // The preambles are the byte-order marks; ANSI, ASCII and UTF-7 have none.
  EXPECT_EQ(Hex(TEncoding::UTF8()->GetPreamble()), "EF BB BF");
  EXPECT_EQ(Hex(TEncoding::Unicode()->GetPreamble()), "FF FE");
  EXPECT_EQ(Hex(TEncoding::BigEndianUnicode()->GetPreamble()), "FE FF");
  for (TEncoding* e : {TEncoding::ANSI(), TEncoding::ASCII(), TEncoding::UTF7()}) EXPECT_TRUE(e->GetPreamble().empty());

  struct Row {
    TBytes Buffer;
    TEncoding* Expected;
    int32_t Length;
  };
  const Row rows[] = {
      {{0xEF, 0xBB, 0xBF, 0x41}, TEncoding::UTF8(), 3},
      {{0xEF, 0xBB, 0xBF}, TEncoding::UTF8(), 3},
      {{0xFF, 0xFE, 0x41, 0x00}, TEncoding::Unicode(), 2},
      {{0xFE, 0xFF, 0x00, 0x41}, TEncoding::BigEndianUnicode(), 2},
      {{0xEF, 0xBB}, TEncoding::ANSI(), 0},  // a mark cut short is no mark
      {{0x41, 0xEF, 0xBB, 0xBF}, TEncoding::ANSI(), 0},
      {{}, TEncoding::ANSI(), 0},
  };
  for (const Row& r : rows) {
    TEncoding* found = nullptr;
    // With found null, the encoding comes from a complete mark at the very start, and the return
    // is the mark's length; with no such mark it is ANSI and 0.
    EXPECT_EQ(TEncoding::GetBufferEncoding(r.Buffer, found), r.Length) << Hex(r.Buffer);
    EXPECT_EQ(found, r.Expected) << Hex(r.Buffer);
  }
  // Without a mark the caller's default is taken.
  TEncoding* found = nullptr;
  // The third argument replaces ANSI as the choice when no mark is found.
  EXPECT_EQ(TEncoding::GetBufferEncoding(Bytes("abc"), found, TEncoding::UTF8()), 0);
  EXPECT_EQ(found, TEncoding::UTF8());
  // With an encoding given, only its own mark counts.
  TEncoding* given = TEncoding::UTF8();
  // When given is already set, only its own preamble is matched; another encoding's mark returns 0
  // and given stays as it was.
  EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF, 0x41}, given), 3);
  EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xFF, 0xFE, 0x41, 0x00}, given), 0);
  EXPECT_EQ(given, TEncoding::UTF8());
  given = TEncoding::ANSI();
  // ANSI's preamble is empty, so even a UTF-8 mark yields 0 for it.
  EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF}, given), 0);
}

TEST(EncodingsTest, SlicesAreChecked) {
  const TBytes b = Bytes("hello");
  // Index 1 with count 3 picks bytes 1..3.
  EXPECT_EQ(TEncoding::ASCII()->GetString(b, 1, 3), u"ell");
  // Index equal to the length with count 0 is allowed and gives empty.
  EXPECT_EQ(TEncoding::ASCII()->GetString(b, 5, 0), u"");
  // Each pair is out of range: a negative index or count, an index past the end, an end past the
  // data, or a count so large that index plus count would overflow int64.
  const std::pair<int64_t, int64_t> bad[] = {{-1, 1}, {6, 0}, {0, 6}, {2, -1}, {4, 2}, {1, INT64_MAX}};
  for (auto [index, count] : bad)
    EXPECT_THROW(TEncoding::ASCII()->GetString(b, index, count), EEncodingError) << index << "," << count;
  // Convert checks its slice too: 3 plus 5 exceeds the 5 bytes.
  EXPECT_THROW(TEncoding::Convert(TEncoding::UTF8(), TEncoding::Unicode(), b, 3, 5), EEncodingError);
}

TEST(EncodingsTest, ConvertDecodesAndReencodes) {
  const TBytes utf8 = TEncoding::UTF8()->GetBytes(Mixed);
  // Convert decodes with the source and encodes with the target, so the result equals the target's
  // own GetBytes.
  const TBytes be = TEncoding::Convert(TEncoding::UTF8(), TEncoding::BigEndianUnicode(), utf8);
  EXPECT_EQ(be, TEncoding::BigEndianUnicode()->GetBytes(Mixed));
  EXPECT_EQ(TEncoding::Convert(TEncoding::BigEndianUnicode(), TEncoding::UTF8(), be), utf8);
  // Mixed starts with nine one-byte characters, so index 9 with count 5 covers the next two
  // characters, which ANSI writes as E9 80 as in the byte-form table.
  EXPECT_EQ(Hex(TEncoding::Convert(TEncoding::UTF8(), TEncoding::ANSI(), utf8, 9, 5)), "E9 80");
  // A null source or target throws EEncodingError.
  EXPECT_THROW(TEncoding::Convert(nullptr, TEncoding::UTF8(), utf8), EEncodingError);
  EXPECT_THROW(TEncoding::Convert(TEncoding::UTF8(), nullptr, utf8), EEncodingError);
}

TEST(EncodingsTest, EncodingNames) {
  EXPECT_EQ(TEncoding::UTF8()->EncodingName(), u"65001 (UTF-8)");
  EXPECT_EQ(TEncoding::UTF7()->EncodingName(), u"65000 (UTF-7)");
  // Names pad the page number to five characters plus a space, so four-digit pages get two spaces
  // before the parenthesis.
  EXPECT_EQ(TEncoding::ANSI()->EncodingName(), u"1252  (ANSI - Latin I)");
  EXPECT_EQ(TEncoding::Unicode()->EncodingName(), u"1200  (Unicode)");
  EXPECT_EQ(TEncoding::BigEndianUnicode()->EncodingName(), u"1201  (Unicode - Big-Endian)");
  EXPECT_EQ(TEncoding::ASCII()->EncodingName(), u"20127 (US-ASCII)");
  const UnicodeString name = TEncoding::GetEncoding(932)->EncodingName();
  // For 932 only the padded number prefix is checked.
  EXPECT_EQ(name.SubStr(0, 5), u"932  ");
}
