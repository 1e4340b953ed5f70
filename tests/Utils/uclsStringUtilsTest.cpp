/*
 * Tests string utilities. Character providers serve a stored text as one chunk through an indexed
 * and a plain interface and keep that text alive themselves. SameStringChars compares a string
 * with a counted buffer exactly. TUnicodeStringStream appends text into a buffer that keeps a
 * terminator after the text and grows in steps of 10240 characters. TTextColumnManager turns
 * column width requests, some spanning several columns, into per-column widths, refuses further
 * requests once read, and is checked against a dense reference.
 */
#include "Utils/uclsStringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

// ---- character providers --------------------------------------------------------------------------

template <class TProvider>
void ExpectWholeStringAsOneChunk(TProvider& provider, const typename TProvider::TString& text) {
  using CharT = typename TProvider::TString::value_type;
  // Reads the same provider through both interfaces; -1 sentinels show that each call writes its
  // outputs.
  TComPtr<IBasicCharacterIndexProvider<CharT>> indexed(&provider);
  const CharT* buffer = nullptr;
  int32_t start = -1, count = -1;
  // Every call serves the whole text again, as the last chunk.
  for (int round = 0; round < 2; ++round) {
    // GetNextChunk returns false for the last chunk, and each call fills in the whole text again.
    EXPECT_FALSE(indexed->GetNextChunk(buffer, start, count));
    EXPECT_EQ(start, 0);
    ASSERT_EQ(count, text.Length());
    EXPECT_EQ(std::basic_string_view<CharT>(buffer, count), text.view());
  }
  TComPtr<IBasicCharacterProvider<CharT>> plain(&provider);
  buffer = nullptr;
  count = -1;
  EXPECT_FALSE(plain->GetNextChunk(buffer, count));
  ASSERT_EQ(count, text.Length());
  EXPECT_EQ(std::basic_string_view<CharT>(buffer, count), text.view());
  int32_t pending = -1;
  // Once the text is served, nothing is pending, and the call returns false.
  EXPECT_FALSE(indexed->GetPendingCount(pending));
  EXPECT_EQ(pending, 0);
}

TEST(CharacterProviders, WideProviderServesEachInitialisedTextAsOneChunk) {
  TComPtr<TWideCharacterIndexProvider> provider = New<TWideCharacterIndexProvider>();
  ExpectWholeStringAsOneChunk(*provider, UnicodeString());  // before any Init
  // Covers the empty text, non-ASCII characters and a change of text after earlier ones.
  for (const char* text : {"abc", "", "\xC2\xB5m \xE2\x8C\xA0km\xE2\x8C\xA1", "x"}) {
    provider->Init(U(text));
    ExpectWholeStringAsOneChunk(*provider, U(text));
  }
}

TEST(CharacterProviders, AnsiProviderServesEachInitialisedTextAsOneChunk) {
  TComPtr<TCharacterIndexProvider> provider = New<TCharacterIndexProvider>();
  for (const char* text : {"first text", "", "\xE9t\xE9"}) {
    provider->Init(AnsiString(text));
    ExpectWholeStringAsOneChunk(*provider, AnsiString(text));
  }
}

TEST(CharacterProviders, ProviderKeepsItsTextAliveAfterTheCallerDropsIt) {
  TComPtr<TWideCharacterIndexProvider> provider = New<TWideCharacterIndexProvider>();
  {
    UnicodeString temp = UnicodeString(u"abc") + u"def";  // a payload only this scope holds
    // temp is the only other holder of the text and dies at the end of this block, so the chunk
    // read below relies on the provider's own reference.
    provider->Init(temp);
  }
  const char16_t* buffer;
  int32_t start, count;
  provider->GetNextChunk(buffer, start, count);
  EXPECT_EQ(std::u16string_view(buffer, count), u"abcdef");
}

TEST(CharacterProviders, ProviderDiesWithItsLastInterfaceReference) {
  // Counting live objects shows the provider is freed just when its last reference goes.
  const std::size_t before = TObject::LiveObjectCount();
  {
    TComPtr<IWideCharacterIndexProvider> provider;
    {
      auto p = New<TWideCharacterIndexProvider>();
      // The interface pointer takes its own reference, so the object outlives p.
      provider = p.Get();
      p->Init(u"text");
    }
    EXPECT_EQ(TObject::LiveObjectCount(), before + 1);
  }
  EXPECT_EQ(TObject::LiveObjectCount(), before);
}

TEST(SameStringCharsTest, ComparesLengthThenEveryCodeUnit) {
  const char16_t* buffer = u"abcd";
  struct TCase {
    const char16_t* S;
    const char16_t* Chars;
    int32_t Count;
    bool Expected;
  } cases[] = {
      {u"abc", buffer, 3, true},
      {u"abc", buffer, 4, false},
      {u"abd", buffer, 3, false},
      {u"", nullptr, 0, true},
      {u"", buffer, 1, false},
      {u"a", buffer, 0, false},
      {u"ABC", buffer, 3, false},  // exact, not folded
      {u"bcd", buffer + 1, 3, true},
  };
  // Each case needs equal length first, then equal code units; a null buffer with count 0 matches
  // the empty string.
  for (const TCase& c : cases)
    EXPECT_EQ(SameStringChars(UnicodeString(c.S), c.Chars, c.Count), c.Expected) << ToUTF8(UnicodeString(c.S)) << " " << c.Count;
  // Characters that differ only in their high byte are different.
  const char16_t high[] = {u'\u0141'};
  // U+0141 has the same low byte as 'A', 0x41, so a compare of low bytes only would wrongly match.
  EXPECT_FALSE(SameStringChars(u"A", high, 1));
}

// ---- TUnicodeStringStream ------------------------------------------------------------------------

TEST(UnicodeStringStream, FirstWriteAllocatesTextPlusOneStep) {
  TUnicodeStringStream s;
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Buffer(), nullptr);
  s.Write(u"");
  // An empty text and a count of 0 leave the buffer unallocated.
  EXPECT_EQ(s.Capacity(), 0);  // an empty text allocates nothing
  s.WriteChars(u"zz", 0);
  EXPECT_EQ(s.Capacity(), 0);
  s.Write(u"abc");
  EXPECT_EQ(s.Count(), 3);
  // The first real write allocates the text length plus one step: 3 + 10240 = 10243.
  EXPECT_EQ(s.Capacity(), 10243);
  EXPECT_EQ(s.Buffer()[3], u'\0');
  EXPECT_EQ(s.AsString(), u"abc");
}

TEST(UnicodeStringStream, MixedWritesKeepTheTextAndItsTerminator) {
  TUnicodeStringStream s;
  std::u16string expected;
  // A fixed seed makes the mix of writes the same on every run.
  std::mt19937 rng(7);
  int32_t lastCapacity = 0;
  int growths = 0;
  // Enough text to pass several growth steps by every kind of write.
  while (expected.size() < 40000) {
    switch (rng() % 3) {
      case 0: {
        std::u16string piece(rng() % 300, u'a' + char16_t(rng() % 26));
        s.Write(UnicodeString(piece));
        expected += piece;
        break;
      }
      case 1: {
        char16_t c = char16_t(0x100 + rng() % 0x2000);
        s.WriteChar(c);
        expected += c;
        break;
      }
      default: {
        const char16_t text[] = u"0123456789";
        int32_t n = int32_t(rng() % 11);
        s.WriteChars(text, n);
        expected.append(text, n);
      }
    }
    ASSERT_EQ(s.Count(), int32_t(expected.size()));
    // After every write the character after the text is the terminator and the count stays below
    // the capacity.
    ASSERT_EQ(s.Buffer()[s.Count()], u'\0');
    ASSERT_LT(s.Count(), s.Capacity());
    if (s.Capacity() != lastCapacity) ++growths, lastCapacity = s.Capacity();
  }
  EXPECT_EQ(s.AsString().view(), expected);
  // Growth in steps of 10240 characters: a few reallocations, not one per write.
  EXPECT_LE(growths, 5);
}

TEST(UnicodeStringStream, WriteCharGrowsWhenTwoMoreCharactersWouldReachCapacity) {
  TUnicodeStringStream s;
  s.WriteChar(u'x');
  // The first WriteChar allocates a plain 10240, unlike Write, which adds the text length.
  EXPECT_EQ(s.Capacity(), 10240);
  s.SetCapacity(3);  // room for x, one more character and nothing else
  s.WriteChar(u'y');
  // With count 1 and capacity 3, one more character plus the terminator reaches 3, so the buffer
  // grows to count plus a step: 1 + 10240.
  EXPECT_EQ(s.Capacity(), 1 + 10240);
  EXPECT_EQ(s.AsString(), u"xy");
}

TEST(UnicodeStringStream, CapacityCannotDropBelowCountPlusOne) {
  TUnicodeStringStream s;
  s.Write(u"hello");
  try {
    // "hello" has count 5, and with its terminator it needs at least 6.
    s.SetCapacity(5);
    FAIL() << "no exception";
  } catch (const EUtilsInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"TUnicodeStringStream: capacity cannot be less than count");
  }
  // The failed call leaves the 5 + 10240 capacity from the first write.
  EXPECT_EQ(s.Capacity(), 10245);
  s.SetCapacity(6);
  EXPECT_EQ(s.Capacity(), 6);
  EXPECT_EQ(s.AsString(), u"hello");
  EXPECT_EQ(s.Buffer()[5], u'\0');
  TUnicodeStringStream fresh;
  // A fresh stream still needs room for the terminator, so 0 and -1 are both too small.
  EXPECT_THROW(fresh.SetCapacity(0), EUtilsInvalidOperation);
  EXPECT_THROW(fresh.SetCapacity(-1), EUtilsInvalidOperation);
}

TEST(UnicodeStringStream, ClearKeepsBufferAndCapacity) {
  TUnicodeStringStream s;
  s.Write(u"some text");
  const char16_t* buffer = s.Buffer();
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  // Clear keeps the 9 + 10240 capacity and the same buffer, and writes a terminator at 0.
  EXPECT_EQ(s.Capacity(), 10249);
  EXPECT_EQ(s.Buffer(), buffer);
  EXPECT_EQ(s.Buffer()[0], u'\0');
  EXPECT_EQ(s.AsString(), u"");
  s.Write(u"new");
  EXPECT_EQ(s.AsString(), u"new");
}

TEST(UnicodeStringStream, WritingItsOwnTextSurvivesReallocation) {
  TUnicodeStringStream s;
  s.Write(u"abcdef");
  s.SetCapacity(7);  // the next write must move the buffer
  // The source lies inside the stream's own buffer, which this write reallocates because count 6
  // plus 4 passes capacity 7; the appended "bcde" shows the source was read correctly.
  s.WriteChars(s.Buffer() + 1, 4);
  EXPECT_EQ(s.AsString(), u"abcdefbcde");
}

TEST(UnicodeStringStream, NegativeCharacterCountIsRejected) {
  TUnicodeStringStream s;
  s.Write(u"ab");
  EXPECT_THROW(s.WriteChars(u"x", -1), EUtilsInvalidOperation);
  // A rejected write leaves the text as it was.
  EXPECT_EQ(s.AsString(), u"ab");
}

// ---- TTextColumnManager --------------------------------------------------------------------------

using TRequest = std::tuple<int32_t, int32_t, int32_t>;  // column, span, width

TEST(TextColumnManager, SpanningCellGivesItsShortfallToItsLastColumn) {
  std::vector<TRequest> requests = {{0, 1, 10}, {1, 1, 5}, {0, 2, 20}};
  // Sorting first lets next_permutation walk all six orders.
  std::sort(requests.begin(), requests.end());
  // The order of the requests does not matter.
  do {
    TTextColumnManager m;
    for (auto [c, s, w] : requests) m.RequestColumnWidth(c, s, w);
    EXPECT_EQ(m.ColumnCount(), 2);
    // Column 0 gets its own 10 and column 1 its own 5; the cell spanning both needs 20, has 15,
    // and its shortfall of 5 goes to column 1, making 10.
    EXPECT_EQ(m.GetColumnWidth(0, 1), 10);
    EXPECT_EQ(m.GetColumnWidth(1, 1), 10);
    EXPECT_EQ(m.GetColumnWidth(0, 2), 20);
    EXPECT_EQ(m.GetColumnWidth(1, 5), 10);  // cut at the last column
    // A column past the end reads 0, as does a span of zero or less.
    EXPECT_EQ(m.GetColumnWidth(2, 1), 0);
    EXPECT_EQ(m.GetColumnWidth(0, 0), 0);
    EXPECT_EQ(m.GetColumnWidth(0, -3), 0);
    EXPECT_EQ(m.ColumnCount(), 2);
  } while (std::next_permutation(requests.begin(), requests.end()));
}

TEST(TextColumnManager, RepeatedPairKeepsTheLargestWidth) {
  TTextColumnManager smaller;
  smaller.RequestColumnWidth(0, 1, 10);
  smaller.RequestColumnWidth(0, 1, 4);
  EXPECT_EQ(smaller.GetColumnWidth(0, 1), 10);
  TTextColumnManager larger;
  larger.RequestColumnWidth(0, 1, 10);
  larger.RequestColumnWidth(0, 1, 14);
  EXPECT_EQ(larger.GetColumnWidth(0, 1), 14);
}

TEST(TextColumnManager, ReadingFreezesTheManager) {
  TTextColumnManager m;
  EXPECT_EQ(m.ColumnCount(), 0);
  m.RequestColumnWidth(3, 1, 1);
  // The count is the highest column requested plus one: 3 + 1 = 4.
  EXPECT_EQ(m.ColumnCount(), 4);  // reading the count does not freeze
  m.RequestColumnWidth(0, 1, 2);
  EXPECT_EQ(m.GetColumnWidth(7, 1), 0);  // a read that returns 0 freezes as well
  try {
    m.RequestColumnWidth(0, 1, 5);
    FAIL() << "no exception";
  } catch (const ETextColumnManager& e) {
    EXPECT_EQ(e.Message(), u"Cannot alter columns after a read operation");
  }
  // Columns 0 to 3 hold 2, 0, 0 and 1, so the span of 4 sums to 3.
  EXPECT_EQ(m.GetColumnWidth(0, 4), 3);

  TTextColumnManager empty;
  EXPECT_EQ(empty.GetColumnWidth(0, 1), 0);
  // Even a read of an empty manager freezes it.
  EXPECT_THROW(empty.RequestColumnWidth(0, 1, 1), ETextColumnManager);
}

TEST(TextColumnManager, BadColumnsAndSpansAreRejectedWithoutChangingAnything) {
  TTextColumnManager m;
  m.RequestColumnWidth(0, 1, 5);
  // Negative columns, spans below 1, and a column plus span past the int32 range are all refused.
  for (TRequest r : std::vector<TRequest>{{-1, 1, 5},
                                          {0, 0, 5},
                                          {0, -2, 5},
                                          {std::numeric_limits<int32_t>::max(), 1, 5},
                                          {1, std::numeric_limits<int32_t>::max(), 5}}) {
    auto [c, s, w] = r;
    EXPECT_THROW(m.RequestColumnWidth(c, s, w), ETextColumnManager) << c << "," << s;
  }
  EXPECT_EQ(m.ColumnCount(), 1);
  // A rejected read does not freeze.
  EXPECT_THROW(m.GetColumnWidth(-1, 1), ETextColumnManager);
  // The rejected read left the manager open, so this request is taken and columns 0 and 1 sum to 5
  // + 6 = 11.
  m.RequestColumnWidth(1, 1, 6);
  EXPECT_EQ(m.GetColumnWidth(0, 2), 11);
  EXPECT_THROW(m.GetColumnWidth(-1, 5), ETextColumnManager);
}

TEST(TextColumnManager, VeryWideSpansCostNoMemoryPerColumn) {
  TTextColumnManager m;
  const int32_t maxInt = std::numeric_limits<int32_t>::max();
  // The wide cell spans every int32 column, yet the count and its widths stay cheap, as the checks
  // below show.
  m.RequestColumnWidth(0, maxInt, 100);
  m.RequestColumnWidth(maxInt - 1, 1, 30);
  EXPECT_EQ(m.ColumnCount(), maxInt);
  EXPECT_EQ(m.GetColumnWidth(0, maxInt), 100);
  EXPECT_EQ(m.GetColumnWidth(maxInt - 1, 1), 100);  // its own 30 and the 70 the wide cell still missed
  EXPECT_EQ(m.GetColumnWidth(5, 1000), 0);
}

TEST(TextColumnManager, SumBeyondIntegerRangeIsAnError) {
  TTextColumnManager m;
  const int32_t maxInt = std::numeric_limits<int32_t>::max();
  m.RequestColumnWidth(0, 1, maxInt);
  m.RequestColumnWidth(1, 1, maxInt);
  EXPECT_EQ(m.GetColumnWidth(1, 1), maxInt);
  // Each column fits in int32, but their sum, 2 * maxInt, does not, so the read throws.
  EXPECT_THROW(m.GetColumnWidth(0, 2), ETextColumnManager);
}

// A dense reference: one width per column, the requests applied as the rules say.
std::vector<int64_t> ReferenceWidths(std::vector<TRequest> requests, int32_t columns) {
  // The map orders the pairs by span, then by column, so shorter cells are applied first; a
  // repeated pair keeps its largest width. Each pair then adds any shortfall to its last column,
  // and a width at or below the sum adds nothing.
  std::map<std::pair<int32_t, int32_t>, int32_t> pairs;  // (span, column) -> width
  for (auto [c, s, w] : requests) {
    auto [it, added] = pairs.emplace(std::make_pair(s, c), w);
    if (!added) it->second = std::max(it->second, w);
  }
  std::vector<int64_t> widths(columns, 0);
  for (auto& [key, w] : pairs) {
    auto [s, c] = key;
    int64_t sum = 0;
    for (int32_t i = c; i < c + s; ++i) sum += widths[i];
    if (w - sum > 0) widths[c + s - 1] += w - sum;
  }
  return widths;
}

TEST(TextColumnManager, ManyRequestsMatchTheDenseReference) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    // Enough distinct pairs to fill more than one node page.
    std::vector<TRequest> requests;
    int32_t columns = 0;
    for (int i = 0; i < 3000; ++i) {
      // Round 0 keeps spans from 1 to 3; later rounds let them reach 40. Widths from -50 to 449
      // include negatives, which can never add width.
      int32_t c = int32_t(rng() % 200), s = 1 + int32_t(rng() % (round == 0 ? 3 : 40)), w = int32_t(rng() % 500) - 50;
      requests.emplace_back(c, s, w);
      columns = std::max(columns, c + s);
    }
    TTextColumnManager m;
    for (auto [c, s, w] : requests) m.RequestColumnWidth(c, s, w);
    ASSERT_EQ(m.ColumnCount(), columns);
    std::vector<int64_t> expected = ReferenceWidths(requests, columns);
    for (int32_t c = 0; c < columns; ++c) ASSERT_EQ(m.GetColumnWidth(c, 1), expected[c]) << "column " << c;
    for (int i = 0; i < 200; ++i) {
      // Random ranges may start past the last column and may have a span of 0; the expected sum
      // stops at the last column.
      int32_t c = int32_t(rng() % (columns + 5)), s = int32_t(rng() % 60);
      int64_t sum = 0;
      for (int32_t k = c; k < std::min(c + s, columns); ++k) sum += expected[k];
      ASSERT_EQ(m.GetColumnWidth(c, s), sum) << c << "," << s;
    }
  }
}

}  // namespace
}  // namespace Vesk
