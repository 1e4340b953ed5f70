#include "Masks/uclsMasks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "Masks/MaskTestSupport.h"
#include "Masks/uclsAnsiMasks.h"

namespace Vesk {
namespace {

using namespace MaskTest;

struct TMatchCase {
  std::u16string Mask;
  TAdvMatchOptions Options;
  std::u16string Text;
  TMatchResult Expected;
};

std::ostream& operator<<(std::ostream& os, const TMatchCase& c) {
  return os << "mask \"" << ToUTF8(UnicodeString(c.Mask)) << "\" options " << c.Options.LowBits() << " text \""
            << ToUTF8(UnicodeString(c.Text)) << "\"";
}

// The language's examples. Every case runs through both twins, plain and path-keeping (whole and one
// character per chunk): all must agree.
const std::vector<TMatchCase>& MatchCases() {
  static const std::vector<TMatchCase> cases = {
      // the empty mask matches only the empty value
      {u"", None, u"", mrExactMatch},
      {u"", None, u"a", mrNone},
      // literals, question marks, stars
      {u"abc", None, u"ab", mrPartialMatch},
      {u"abc", None, u"abc", mrExactMatch},
      {u"abc", None, u"abd", mrNone},
      {u"abc", None, u"abcd", mrNone},
      {u"a?", None, u"a", mrPartialMatch},
      {u"a?", None, u"ab", mrExactMatch},
      {u"a*", None, u"a", mrMatchUnbounded},
      {u"a*", None, u"ab", mrMatchUnbounded},
      {u"*", None, u"", mrMatchUnbounded},
      {u"*", None, u"anything", mrMatchUnbounded},
      {u"**a", None, u"xa", mrMatchBounded},
      {u"*a", None, u"xb", mrPartialMatch},
      {u"*.txt", None, u"notes.txt", mrMatchBounded},
      {u"*.txt", None, u"notes.txt.bak", mrPartialMatch},
      // a star and literals only: decided by the end of the value
      {u"*.txt", None, u".txt", mrMatchBounded},
      {u"*.txt", None, u"txt", mrPartialMatch},
      {u"*.txt", None, u"", mrPartialMatch},
      {u"*.txt", None, u"A.TXT", mrMatchBounded},
      {u"*.txt", C, u"A.TXT", mrPartialMatch},
      {u"*.TXT", C, u"a.TXT", mrMatchBounded},
      {u"*.txt", None, u".txt.txt", mrMatchBounded},
      {u"*.txt", None, u"..txt", mrMatchBounded},
      {u"*.txt", None, u"a.tx", mrPartialMatch},
      {u"*.txt", GP, u"notes.TXT", mrMatchBounded},
      {u"*aa", None, u"aaa", mrMatchBounded},
      {u"*aa", None, u"a", mrPartialMatch},
      {u"*ab", None, u"aab", mrMatchBounded},
      {u"*ab", None, u"aba", mrPartialMatch},
      {u"*\u00e9", None, u"x\u00e9", mrMatchBounded},
      {u"*\u00e9", None, u"x\u00c9", mrPartialMatch},
      {u"*^*", None, u"a*", mrMatchBounded},
      {u"*a!b", None, u"xab", mrMatchBounded},
      {u"*.tx<t>", None, u"a.txt", mrMatchBounded},
      {u"*.t?t", None, u"a.tat", mrMatchBounded},
      {u"*.txt*", None, u"a.txt.bak", mrMatchUnbounded},
      {u"a?c*", None, u"abcdef", mrMatchUnbounded},
      {u"a?c*", None, u"abd", mrNone},
      // case folding is ASCII only
      {u"abc", None, u"ABC", mrExactMatch},
      {u"abc", C, u"ABC", mrNone},
      {u"\u00e9", None, u"\u00c9", mrNone},
      // dropped characters, escapes, the range dash outside sets
      {u"a!b", None, u"ab", mrExactMatch},
      {u"a^!b", None, u"a!b", mrExactMatch},
      {u"a-b", None, u"a-b", mrExactMatch},
      {u"a>b#", None, u"ab", mrExactMatch},
      {u"a^", None, u"a", mrExactMatch},
      {u"^*", None, u"*", mrExactMatch},
      {u"^*", None, u"x", mrNone},
      // percent: skip up to the first occurrence
      {u"%.c", None, u"ab.c", mrExactMatch},
      {u"%.c", None, u"a.b.c", mrNone},
      {u"*.c", None, u"a.b.c", mrMatchBounded},
      {u"%*", None, u"ab*", mrExactMatch},
      {u"%*", None, u"ab", mrPartialMatch},
      {u"x%", None, u"x", mrExactMatch},
      // character sets
      {u"<a-c|x>", None, u"a", mrExactMatch},
      {u"<a-c|x>", None, u"b", mrExactMatch},
      {u"<a-c|x>", None, u"c", mrExactMatch},
      {u"<a-c|x>", None, u"x", mrExactMatch},
      {u"<a-c|x>", None, u"d", mrNone},
      {u"<a-c|x>", None, u"A", mrNone},
      {u"<!0-9>", None, u"a", mrExactMatch},
      {u"<!0-9>", None, u"5", mrNone},
      {u"<#65-#90>", None, u"A", mrExactMatch},
      {u"<#65-#90>", None, u"Z", mrExactMatch},
      {u"<#65-#90>", None, u"a", mrNone},
      {u"<#65|#97>", None, u"a", mrExactMatch},
      {u"<^>|^|>", None, u"|", mrExactMatch},
      {u"<^>|^|>", None, u">", mrExactMatch},
      {u"<ab>x", None, u"x", mrExactMatch},
      {u"<a|>x", None, u"x", mrExactMatch},
      {u"<>x", None, u"x", mrExactMatch},
      {u"x<a-c", None, u"x", mrExactMatch},
      {u"<z-a>", None, u"a", mrNone},
      {u"<z-a>", None, u"", mrPartialMatch},
      {u"<!0-9>x<a-c>", None, u"axb", mrExactMatch},
      {u"<!0-9>x<a-c>", None, u"ax5", mrNone},
      {u"<!0-9>x<a-c>", None, u"5xb", mrNone},
      // groups
      {u"(a)", None, u"(a)", mrExactMatch},
      {u"(a)", G, u"a", mrExactMatch},
      {u"(a|)", G, u"a", mrExactMatch},
      {u"(a|)", G, u"", mrMatchBounded},
      {u"x(a|b)y", G, u"xby", mrExactMatch},
      {u"x(a|b)y", G, u"xcy", mrNone},
      {u"ab|abc", G, u"ab", mrMatchBounded},
      {u"ab|abc", G, u"abc", mrExactMatch},
      {u"ab|abc", None, u"ab|abc", mrExactMatch},
      {u"a)b", G, u"a", mrExactMatch},
      {u"a)b", G, u"ab", mrNone},
      {u"(a*|b)c", G, u"axxc", mrMatchBounded},
      // repeats
      {u"{ab}", P, u"ab", mrMatchBounded},
      {u"{ab}", P, u"abab", mrMatchBounded},
      {u"{ab}", P, u"", mrPartialMatch},
      {u"{ab}", None, u"{ab}", mrExactMatch},
      {u"{a|b}", GP, u"a", mrExactMatch},
      {u"{a|b}", GP, u"b", mrMatchBounded},
      {u"{a|b}", GP, u"bb", mrMatchBounded},
      {u"{a|b}", GP, u"ba", mrExactMatch},
      {u"{a|b}", GP, u"ab", mrNone},
      {u"{a|b}", P, u"a|ba|b", mrMatchBounded},
      {u"{*}", P, u"abc", mrMatchUnbounded},
      {u"x{(|a)}y", GP, u"xaay", mrExactMatch},
      {u"x{(|a)}y", GP, u"xy", mrExactMatch},
      // a match-all group closed by a parenthesis inside a repeat: each round would open one more
      // context without consuming anything, so a round that comes back in the same step is refused
      {u"{[)}", GP, u"", mrMatchBounded},
      {u"{[)}", GP, u"x", mrNone},
      {u"{[a)}", GP, u"aaa", mrMatchBounded},
      // match-all groups: every alternative once, in any order (the group's final check counts as a way
  // on, so a text that completes it is bounded)
      {u"[a|b|c]", G, u"abc", mrMatchBounded},
      {u"[a|b|c]", G, u"cab", mrMatchBounded},
      {u"[a|b|c]", G, u"bca", mrMatchBounded},
      {u"[a|b|c]", G, u"ab", mrPartialMatch},
      {u"[a|b|c]", G, u"aab", mrNone},
      {u"[a|b|c]", G, u"abca", mrNone},
      {u"x[ab|c]y", G, u"xcaby", mrExactMatch},
      {u"[a|b]]", G, u"ab", mrMatchBounded},
      {u"[a|[b|c]]", G, u"cba", mrMatchBounded},
      {u"[a|[b|c]]", G, u"bac", mrNone},
      // empty alternatives complete on the spot, in any number
      {u"[||]", G, u"", mrMatchBounded},
      {u"[||]", G, u"x", mrNone},
      {u"[a||b|]", G, u"ba", mrMatchBounded},
      {u"[a||b|]", G, u"b", mrPartialMatch},
      {u"x[|y|]*", G, u"xyz", mrMatchUnbounded},
      {u"x|", RSE, u"-x-", mrMatchUnbounded},
      // the top level as a match-all group
      {u"x|y", RSE, u"axbyc", mrMatchUnbounded},
      {u"x|y", RSE, u"yx", mrMatchUnbounded},
      {u"x|y", RSE, u"xx", mrPartialMatch},
      // options that wrap the mask in stars
      {u"b", TAdvMatchOptions{aoMatchAllStart}, u"aab", mrMatchBounded},
      {u"b", TAdvMatchOptions{aoMatchAllEnd}, u"bcd", mrMatchUnbounded},
      {u"b*", TAdvMatchOptions{aoMatchAllEnd}, u"bcd", mrMatchUnbounded},
  };
  return cases;
}

class MaskMatchTable : public ::testing::TestWithParam<TMatchCase> {};

template <class CharT>
TMatchResult MatchPath(PMaskState start, const std::basic_string<CharT>& text, int32_t chunk,
                       TMaskAllocatersRecord& m) {
  PCharacterStateVisit visits = nullptr;
  auto provider = Chunks<CharT>(text, chunk);
  TMatchResult r = MatchMaskPathT<CharT>(start, *provider, visits, m);
  m.RecCharacterStateVisit->ReleaseList(visits);
  return r;
}

TEST_P(MaskMatchTable, BothTwinsPlainAndPathKeepingAgree) {
  const TMatchCase& c = GetParam();
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState wide = CompileMask(c.Mask, m, end, c.Options);
  EXPECT_EQ(MatchMask(wide, UnicodeString(c.Text).c_str(), m), c.Expected) << "wide";
  EXPECT_EQ(MatchPath<char16_t>(wide, c.Text, 1 << 30, m), c.Expected) << "wide path";
  EXPECT_EQ(MatchPath<char16_t>(wide, c.Text, 1, m), c.Expected) << "wide path, one character per chunk";
  if (FitsInByte(c.Mask) && FitsInByte(c.Text)) {
    PMaskState ansi = CompileAnsiMask(Narrow(c.Mask), m, end, c.Options);
    EXPECT_EQ(MatchAnsiMask(ansi, Narrow(c.Text).c_str(), m), c.Expected) << "8-bit";
    EXPECT_EQ(MatchPath<char>(ansi, Narrow(c.Text), 1, m), c.Expected) << "8-bit path";
    ReleaseMask(ansi, m);
  }
  ReleaseMask(wide, m);
  // Machines and matches gave every record back.
  EXPECT_EQ(InUse(m), (std::array<uint32_t, 8>{}));
}

INSTANTIATE_TEST_SUITE_P(Language, MaskMatchTable, ::testing::ValuesIn(MatchCases()));

TEST(MaskCompile, RepeatedStarsAndALeadingStarUnderMatchAllStartAddNothing) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  auto statesOf = [&](std::u16string_view mask, TAdvMatchOptions options) {
    PMaskState end = nullptr;
    PMaskState s = CompileMask(mask, m, end, options);
    uint32_t n = m.RecMaskState->UsedRecords();
    ReleaseMask(s, m);
    return n;
  };
  EXPECT_EQ(statesOf(u"**a", None), statesOf(u"*a", None));
  EXPECT_EQ(statesOf(u"*a", TAdvMatchOptions{aoMatchAllStart}), statesOf(u"a", TAdvMatchOptions{aoMatchAllStart}));
  EXPECT_LT(statesOf(u"*a", None), statesOf(u"*?a", None));
}

// The machines that MatchMask decides by the end of the value alone; the table above checks that the
// results are the machine's.
TEST(MaskCompile, AStarFollowedByLiteralsOnlyIsMarkedAsALiteralTail) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  const struct {
    std::u16string_view Mask;
    TAdvMatchOptions Options;
    bool Marked;
  } cases[] = {
      {u"*.txt", None, true},    {u"*.txt", C, true},
      {u"*.txt", GP, true},      {u"**.txt", None, true},
      {u"*^*", None, true},      {u"*a", None, true},
      {u"*", None, false},       {u"*.txt*", None, false},
      {u"a*.txt", None, false},  {u"*.t?t", None, false},
      {u"*.tx<t>", None, false}, {u"*.(txt|cpp)", G, false},
      {u"*.txt", RSE, false},    {u"txt", TAdvMatchOptions{aoMatchAllStart}, true},
      {u"", None, false},        {u"*%a", None, false},
  };
  for (const auto& c : cases) {
    PMaskState end = nullptr;
    PMaskState start = CompileMask(c.Mask, m, end, c.Options);
    EXPECT_EQ(start->RecFlags.Contains(psLiteralTail), c.Marked) << ToUTF8(UnicodeString(c.Mask));
    ReleaseMask(start, m);
  }
}

TEST(MaskCompile, EndStateIsWhereTheLastConstructEnded) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMask(u"", m, end, None);
  EXPECT_EQ(end, start);
  ReleaseMask(start, m);
  start = CompileMask(u"ab", m, end, None);
  ASSERT_NE(end, start);
  EXPECT_EQ(end->RecFirstTransition, nullptr);
  EXPECT_EQ(end->RecFirstIncommingTransition->RecWideCharacter, u'B');
  EXPECT_EQ(end->RecFirstIncommingTransition->RecTransitionIndex, 1);
  ReleaseMask(start, m);
}

TEST(MaskCompile, AnOwnTableChangesWhichCharactersAreSpecial) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  TMaskSpecialChars table{};
  table[u'@'] = mtStar;
  table[u'~'] = mtEscape;
  PMaskState end = nullptr;
  PMaskState s = CompileMask(u"a@~@*", m, end, None, &table);
  EXPECT_EQ(MatchMask(s, u"axyz@*", m), mrMatchBounded);
  EXPECT_EQ(MatchMask(s, u"axyz@x", m), mrPartialMatch);
  EXPECT_EQ(MatchMask(s, u"bxyz@*", m), mrNone);
  ReleaseMask(s, m);
  EXPECT_EQ(EscapeMaskText(UnicodeString(u"a@b*"), &table), u"a~@b*");
  // Without an escape entry the escape character is ^.
  TMaskSpecialChars noEscape{};
  noEscape[u'*'] = mtStar;
  EXPECT_EQ(EscapeMaskText(UnicodeString(u"a*"), &noEscape), u"a^*");
}

TEST(MaskCompile, CodeSignsKeepTheLowBitsOfTheTwin) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  // 65601 = 0x10041: 'A' in both twins, after dropping the high bits.
  PMaskState wide = CompileMask(u"<#65601>", m, end, None);
  EXPECT_EQ(MatchMask(wide, u"A", m), mrExactMatch);
  PMaskState wideByte = CompileMask(u"<#321>", m, end, None);  // 0x141
  EXPECT_EQ(MatchMask(wideByte, u"\u0141", m), mrExactMatch);
  PMaskState ansi = CompileAnsiMask("<#321>", m, end, None);
  EXPECT_EQ(MatchAnsiMask(ansi, "A", m), mrExactMatch);
  // Sets compare codes exactly: bytes above 127 are not negative in the 8-bit twin.
  PMaskState high = CompileAnsiMask("<#200-#255>", m, end, None);
  EXPECT_EQ(MatchAnsiMask(high, "\xE9", m), mrExactMatch);
  EXPECT_EQ(MatchAnsiMask(high, "A", m), mrNone);
  for (PMaskState s : {wide, wideByte, ansi, high}) ReleaseMask(s, m);
}

TEST(MaskMatch, ValueIsReadUpToItsFirstZeroAndNilIsEmpty) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState s = CompileMask(u"ab", m, end, None);
  const char16_t value[] = {u'a', u'b', 0, u'c', 0};
  EXPECT_EQ(MatchMask(s, value, m), mrExactMatch);
  EXPECT_EQ(MatchMask(s, nullptr, m), mrPartialMatch);
  EXPECT_EQ(MatchMask(nullptr, u"ab", m), mrNone);
  PCharacterStateVisit visits = reinterpret_cast<PCharacterStateVisit>(1);
  auto provider = Chunks<char16_t>(u"ab");
  EXPECT_EQ(MatchMaskPath(nullptr, *provider, visits, m), mrNone);
  EXPECT_EQ(visits, nullptr);
  ReleaseMask(s, m);
}

TEST(MaskMatch, EscapedTextMatchesExactlyItself) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  const UnicodeString text(u"*?(){}[]^|%<>!-# plain \u20ac");
  EXPECT_EQ(EscapeMaskText(UnicodeString(u"a*b")), u"a^*b");
  const UnicodeString plain(u"abc");
  EXPECT_EQ(EscapeMaskText(plain).data(), plain.data());  // unchanged, not copied
  for (TAdvMatchOptions options : {None, GP, TAdvMatchOptions{aoGroups, aoRootGroupMatchAll, aoRepeatingGroup}}) {
    PMaskState end = nullptr;
    PMaskState s = CompileMask(EscapeMaskText(text).view(), m, end, options);
    // A top-level match-all group ends in its check, which counts as a way on.
    EXPECT_EQ(MatchMask(s, text.c_str(), m), options.Contains(aoRootGroupMatchAll) ? mrMatchBounded : mrExactMatch);
    EXPECT_EQ(MatchMask(s, u"*?(){}[]^|%<>!-# plain", m), mrPartialMatch);
    ReleaseMask(s, m);
  }
  EXPECT_EQ(EscapeMaskText(AnsiString("a|b")), AnsiString("a^|b"));
}

// ---- lifetime of the records a match takes ------------------------------------------------------------------

TEST(MaskMatch, MatchesGiveBackEveryRecordSoMemoryStaysFlat) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState all = CompileMask(u"[a|b*|c]x{(|d)}", m, end, GP);
  PMaskState root = CompileMask(u"x|y|z", m, end, RSE);
  const auto machine = InUse(m);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(MatchMask(all, u"cbqqax", m), mrMatchBounded);
    ASSERT_EQ(MatchMask(root, u"-z-y-x-", m), mrMatchUnbounded);
  }
  for (int i = 0; i < 1000; ++i) {
    PCharacterStateVisit visits = nullptr;
    auto provider = Chunks<char16_t>(u"bqacxdd", 3);
    ASSERT_EQ(MatchMaskPath(all, *provider, visits, m), mrMatchBounded);
    PPathRecord best = SelectBestPath(visits);
    m.RecCharacterStateVisit->ReleaseList(visits);
    m.RecPath->DropReference(best);
  }
  EXPECT_EQ(InUse(m), machine);
  EXPECT_EQ(MatchRecords(m), (std::array<uint32_t, 4>{}));
  ReleaseMask(all, m);
  ReleaseMask(root, m);
  EXPECT_EQ(InUse(m), (std::array<uint32_t, 8>{}));
}

TEST(MaskMatch, ManyMatchAllAlternativesGrowTheContextBeyondOneWord) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  std::u16string mask = u"[", text;
  for (char16_t c = u'\u0100'; c < u'\u0100' + 40; ++c) {
    if (c != u'\u0100') mask += u'|';
    mask += c;
    text.insert(text.begin(), c);
  }
  mask += u']';
  PMaskState end = nullptr;
  PMaskState s = CompileMask(mask, m, end, GP);
  EXPECT_EQ(MatchMask(s, UnicodeString(text).c_str(), m), mrMatchBounded);
  EXPECT_EQ(MatchMask(s, UnicodeString(text.substr(1)).c_str(), m), mrPartialMatch);
  EXPECT_EQ(MatchMask(s, UnicodeString(text + text.back()).c_str(), m), mrNone);
  EXPECT_EQ(MatchRecords(m), (std::array<uint32_t, 4>{}));
  ReleaseMask(s, m);
}

TEST(MaskMatch, AMatchCutShortByAnExceptionIsRepairedAndGivesItsRecordsBack) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState s = CompileMask(u"[a|b]*c", m, end, GP);
  const TMatchResult fresh = MatchMask(s, u"bac", m);
  ASSERT_EQ(fresh, mrMatchBounded);
  PCharacterStateVisit visits = nullptr;
  auto failing = Chunks<char16_t>(u"bacc", 2, 1);
  EXPECT_THROW(MatchMaskPath(s, *failing, visits, m), std::runtime_error);
  EXPECT_TRUE(s->RecFlags.Contains(psDirty));
  EXPECT_EQ(MatchRecords(m), (std::array<uint32_t, 4>{}));
  EXPECT_EQ(MatchMask(s, u"bac", m), fresh);
  EXPECT_FALSE(s->RecFlags.Contains(psDirty));

  // Marks left in the states by an interrupted step: without the repair they would hide states.
  std::vector<PMaskState> stack{s}, seen{s};
  while (!stack.empty()) {
    PMaskState st = stack.back();
    stack.pop_back();
    st->RecFlags.Include(psInQueue);
    for (PCharacterTransition t = st->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition)
      if (std::find(seen.begin(), seen.end(), t->RecToState) == seen.end()) {
        seen.push_back(t->RecToState);
        stack.push_back(t->RecToState);
      }
  }
  s->RecFlags.Include(psDirty);
  EXPECT_EQ(MatchMask(s, u"bac", m), fresh);
  for (PMaskState st : seen) EXPECT_FALSE(st->RecFlags.Contains(psInQueue));
  // ReleaseMask repairs too before it walks the machine.
  s->RecFlags.Include(psDirty).Include(psInQueue);
  ReleaseMask(s, m);
  EXPECT_EQ(InUse(m), (std::array<uint32_t, 8>{}));
}

TEST(MaskMatch, PathKeepingReadsChunksWithTheirStartIndexes) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState s = CompileMask(u"ab*", m, end, None);
  PCharacterStateVisit visits = nullptr;
  auto provider = Chunks<char16_t>(u"abcde", 2);
  ASSERT_EQ(MatchMaskPath(s, *provider, visits, m), mrMatchUnbounded);
  PPathRecord best = SelectBestPath(visits);
  std::u16string consumed;
  int32_t expectedIndex = 4;
  for (PPathRecord p = best; p != nullptr; p = p->RecLink, --expectedIndex) {
    EXPECT_EQ(p->RecCharIndex, expectedIndex);
    consumed.insert(consumed.begin(), p->RecWideCharacter);
  }
  EXPECT_EQ(expectedIndex, -1);
  EXPECT_EQ(consumed, u"abcde");
  m.RecCharacterStateVisit->ReleaseList(visits);
  m.RecPath->DropReference(best);
  ReleaseMask(s, m);
  EXPECT_EQ(InUse(m), (std::array<uint32_t, 8>{}));
}

// ---- what a match costs in records ----------------------------------------------------------------------

// The most visits, path contexts, registrations and paths that one match on a fresh family held at once.
struct TMatchCost {
  TMatchResult Plain, Path;
  uint32_t PlainRecords, PathRecords;
};

TMatchCost CostOf(std::u16string_view mask, TAdvMatchOptions options, const std::u16string& text) {
  auto peak = [](const TMaskAllocatersRecord& m) {
    return m.RecCharacterStateVisit->TakenRecords() + m.RecPathContext->TakenRecords() +
           m.RecContextRegistration->TakenRecords() + m.RecPath->TakenRecords();
  };
  TMatchCost cost{};
  {
    TMaskAllocatersRecord m;
    CreateMaskAllocaters(m);
    PMaskState end = nullptr;
    PMaskState s = CompileMask(mask, m, end, options);
    cost.Plain = MatchMask(s, UnicodeString(text).c_str(), m);
    cost.PlainRecords = peak(m);
    EXPECT_EQ(MatchRecords(m), (std::array<uint32_t, 4>{}));
    ReleaseMask(s, m);
  }
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState s = CompileMask(mask, m, end, options);
  cost.Path = MatchPath<char16_t>(s, text, 1 << 30, m);
  cost.PathRecords = peak(m);
  EXPECT_EQ(MatchRecords(m), (std::array<uint32_t, 4>{}));
  ReleaseMask(s, m);
  return cost;
}

std::u16string Bars(int n) {
  std::u16string mask = u"[";
  mask.append(std::size_t(n), u'|');
  return mask + u"]";
}

// Empty alternatives are interchangeable: which of them a context holds cannot matter, only how many.
TEST(MaskMatchCost, EmptyMatchAllAlternativesCostLinearly) {
  std::vector<TMatchCost> costs;
  for (int bars : {10, 20, 40}) {
    SCOPED_TRACE(bars);
    const TMatchCost c = CostOf(Bars(bars), G, u"");
    EXPECT_EQ(c.Plain, mrMatchBounded);
    EXPECT_EQ(c.Path, mrMatchBounded);
    EXPECT_EQ(CostOf(Bars(bars), G, u"x").Plain, mrNone);
    costs.push_back(c);
  }
  for (std::size_t i = 1; i < costs.size(); ++i) {
    // Twice the bars, about twice the records (they grew as 2^n before).
    EXPECT_LE(costs[i].PlainRecords, 2 * costs[i - 1].PlainRecords + 16) << i;
    EXPECT_LE(costs[i].PathRecords, 2 * costs[i - 1].PathRecords + 16) << i;
  }
}

// Only the preferred path per state and context is kept: "*a*" holds two visits, not one per earlier 'a'.
TEST(MaskMatchCost, PathKeepingOverALongTextCostsLinearly) {
  const TMatchCost small = CostOf(u"*a*", None, std::u16string(1000, u'a'));
  const TMatchCost large = CostOf(u"*a*", None, std::u16string(10000, u'a'));
  EXPECT_EQ(small.Plain, mrMatchUnbounded);
  EXPECT_EQ(large.Path, mrMatchUnbounded);
  // The records are the kept path (one per character) and a few visits: ten times the text, ten
  // times the records (quadratic growth would make it a hundred).
  EXPECT_LE(large.PathRecords, 10 * small.PathRecords + 16);
  EXPECT_GE(large.PathRecords, 10000u);
  // The same through a match-all group and a repeat, where contexts and free rides come in.
  std::u16string text;
  for (int i = 0; i < 2000; ++i) text += u"xay";
  const TMatchCost groupSmall = CostOf(u"{[*a*|x|y]}", GP, text.substr(0, 600));
  const TMatchCost groupLarge = CostOf(u"{[*a*|x|y]}", GP, text);
  EXPECT_EQ(groupLarge.Path, groupLarge.Plain);
  EXPECT_LE(groupLarge.PathRecords, 10 * groupSmall.PathRecords + 16);
}

// A match-all group that the mask leaves open is dropped: its contents match as a plain sequence. Under a
// root match-all, whose check loops back to the entry, its context used to nest once more per character.
TEST(MaskMatchCost, AMatchAllGroupLeftOpenIsDroppedAndCostsLinearly) {
  const TAdvMatchOptions rootAll{aoGroups, aoRootGroupMatchAll};
  for (const auto& [open, closed, text] : {std::tuple{u"||[", u"||", u"aaaa"}, std::tuple{u"a|[b", u"a|b", u"xbya"},
                                          std::tuple{u"a|[b", u"a|b", u"xby"}, std::tuple{u"[a|b", u"b", u"b"}, std::tuple{u"[a|b", u"b", u"ab"}}) {
    SCOPED_TRACE(Narrow(open));
    const TMatchCost c = CostOf(open, rootAll, text);
    const TMatchCost expected = CostOf(closed, rootAll, text);
    EXPECT_EQ(c.Plain, expected.Plain);
    EXPECT_EQ(c.Path, expected.Path);
  }
  // Short texts: the records grew about tenfold per character before.
  const TMatchCost small = CostOf(u"||[", rootAll, std::u16string(3, u'a'));
  const TMatchCost large = CostOf(u"||[", rootAll, std::u16string(6, u'a'));
  EXPECT_LE(large.PlainRecords, 2 * small.PlainRecords + 16);
  EXPECT_LE(large.PathRecords, 2 * small.PathRecords + 16);
}

// Under a root match-all every alternative begins after a star of its own; empty ones are found anywhere.
TEST(MaskMatch, EmptyRootAlternatives) {
  struct TCase {
    const char16_t* Mask;
    const char16_t* Text;
    TMatchResult RootAll, Rse;
  };
  for (const TCase& c : std::initializer_list<TCase>{
           {u"|||", u"abc", mrMatchBounded, mrMatchUnbounded}, {u"|||", u"", mrMatchBounded, mrMatchUnbounded},
           {u"x||||", u"xy", mrMatchBounded, mrMatchUnbounded}, {u"x||||", u"yx", mrMatchBounded, mrMatchUnbounded},
           {u"||x||y", u"ayxb", mrMatchBounded, mrMatchUnbounded}, {u"||x||y", u"ayb", mrPartialMatch, mrPartialMatch},
           {u"|x|", u"", mrPartialMatch, mrPartialMatch}, {u"x|", u"ax", mrMatchBounded, mrMatchUnbounded}}) {
    SCOPED_TRACE(Narrow(c.Mask) + " on " + Narrow(c.Text));
    const TMatchCost rootAll = CostOf(c.Mask, TAdvMatchOptions{aoRootGroupMatchAll}, c.Text);
    EXPECT_EQ(rootAll.Plain, c.RootAll);
    EXPECT_EQ(rootAll.Path, c.RootAll);
    const TMatchCost rse = CostOf(c.Mask, RSE, c.Text);
    EXPECT_EQ(rse.Plain, c.Rse);
    EXPECT_EQ(rse.Path, c.Rse);
  }
}

// A match-all group that completes inside a root match-all goes on in the root's context; the state
// after it may already hold a visit of another root context (one that had not found the other
// alternative yet), and plain matching took that as the same visit and dropped the group's success.
TEST(MaskMatch, AMatchAllGroupFoundAfterAnotherRootAlternative) {
  const TAdvMatchOptions rootAll{aoGroups, aoRootGroupMatchAll};
  for (const auto& [mask, text, expected] :
       {std::tuple{u"x|[a]", u"xa", mrMatchBounded}, std::tuple{u"x|[a]", u"ax", mrMatchBounded},
        std::tuple{u"x|[]", u"xy", mrMatchBounded}, std::tuple{u"x|*[a]*", u"xa", mrMatchBounded},
        std::tuple{u"x|[a]", u"xay", mrPartialMatch}, std::tuple{u"x|[a]", u"a", mrPartialMatch}}) {
    SCOPED_TRACE(Narrow(mask) + " on " + Narrow(text));
    const TMatchCost c = CostOf(mask, rootAll, text);
    EXPECT_EQ(c.Plain, expected);
    EXPECT_EQ(c.Path, expected);
  }
}

// A match-all group closed by a parenthesis keeps the context it opened; under a root match-all the
// root's check leads back to the entry, and each round nested one more context in it.
TEST(MaskMatchCost, AMatchAllGroupClosedByAParenthesisUnderARootMatchAllCostsLinearly) {
  const TAdvMatchOptions options{aoGroups, aoMatchAllStart, aoMatchAllEnd, aoRootGroupMatchAll};
  const TMatchCost small = CostOf(u"x|[)|", options, std::u16string(3, u','));
  const TMatchCost large = CostOf(u"x|[)|", options, std::u16string(6, u','));
  EXPECT_EQ(small.Plain, small.Path);
  EXPECT_EQ(large.Plain, large.Path);
  EXPECT_LE(large.PlainRecords, 2 * small.PlainRecords + 16);
  EXPECT_LE(large.PathRecords, 2 * small.PathRecords + 16);
}

std::u16string Joined(std::u16string_view piece, int n) {
  std::u16string mask;
  for (int i = 0; i < n; ++i) {
    if (i > 0) mask += u'|';
    mask += piece;
  }
  return mask;
}

// Alternatives that match alike, empty ones or the same text again, are interchangeable: a context
// counts how many of a kind are done, not which, and the records grow with their number (as 2^n before:
// sixteen empty root alternatives took a minute).
TEST(MaskMatchCost, InterchangeableAlternativesCostPolynomially) {
  const TAdvMatchOptions rootAll{aoRootGroupMatchAll};
  struct TCase {
    const char16_t* Piece;
    TAdvMatchOptions Options;
    bool Group;  // in a match-all group instead of the root
    const char16_t* Text;
    TMatchResult Expected;
  };
  for (const TCase& c : std::initializer_list<TCase>{
           {u"", rootAll, false, u",,,,,,,,", mrMatchBounded},
           {u"", RSE, false, u",,,,,,,,", mrMatchUnbounded},
           {u"a", rootAll, false, u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", mrMatchBounded},
           {u"ab", RSE, false, u"xabababababababababababababababababababababababababababy", mrMatchUnbounded},
           {u"*a", G, true, u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", mrMatchBounded},
           {u"", G, true, u"", mrMatchBounded}}) {
    std::vector<TMatchCost> costs;
    for (int n : {6, 12, 24}) {
      std::u16string mask = Joined(c.Piece, n);
      if (c.Group) mask = u"[" + mask + u"]";
      SCOPED_TRACE(Narrow(mask) + " on " + Narrow(c.Text));
      const TMatchCost cost = CostOf(mask, c.Options, c.Text);
      // Fewer alternatives than the text holds still match (the text is longer than 24 copies only for
      // the stars that take the rest).
      EXPECT_EQ(cost.Plain, cost.Path);
      if (n == 24) EXPECT_EQ(cost.Plain, c.Expected);
      costs.push_back(cost);
    }
    for (std::size_t i = 1; i < costs.size(); ++i) {
      // Twice the alternatives: a few times the records, not 2^n times.
      EXPECT_LE(costs[i].PlainRecords, 6 * costs[i - 1].PlainRecords + 64) << Narrow(c.Piece) << " " << i;
      EXPECT_LE(costs[i].PathRecords, 6 * costs[i - 1].PathRecords + 64) << Narrow(c.Piece) << " " << i;
    }
  }
}

// A match-all group of many empty alternatives and a star inside a root match-all: the group's contexts
// sit inside the root's, and every path of the path-keeping match followed its free rides on its own;
// ten empty alternatives over four characters took minutes. Now a step takes each state and context
// once, and the records grow with the alternatives.
TEST(MaskMatchCost, AMatchAllGroupOfManyEmptyAlternativesInsideARootMatchAllCostsPolynomially) {
  const TAdvMatchOptions all{aoGroups, aoCaseSensitive, aoMatchAllStart, aoMatchAllEnd, aoRootGroupMatchAll,
                             aoRepeatingGroup};
  std::vector<TMatchCost> costs;
  for (int bars : {10, 20, 40}) {
    const std::u16string mask = u"|y|[*|" + std::u16string(std::size_t(bars), u'|') + u"]|||";
    SCOPED_TRACE(Narrow(mask));
    const TMatchCost c = CostOf(mask, all, u"}||y");
    EXPECT_EQ(c.Plain, mrMatchUnbounded);
    EXPECT_EQ(c.Path, mrMatchUnbounded);
    EXPECT_EQ(CostOf(mask, all, u"}||").Plain, mrPartialMatch);
    costs.push_back(c);
  }
  for (std::size_t i = 1; i < costs.size(); ++i) {
    EXPECT_LE(costs[i].PlainRecords, 3 * costs[i - 1].PlainRecords) << i;
    EXPECT_LE(costs[i].PathRecords, 3 * costs[i - 1].PathRecords) << i;
  }
}

// Within a step the path-keeping match takes each state and context once, for the preferred path, as
// the plain match takes each once: every path used to follow its free rides on its own, and a
// match-all group of n empty alternatives and a star held n^2 records (a reproducer with a hundred
// and twenty took 72 s) where the plain match holds n.
TEST(MaskMatchCost, PathKeepingTakesEachStateAndContextOncePerStep) {
  const TAdvMatchOptions options{aoGroups, aoCaseSensitive, aoMatchAllStart, aoMatchAllEnd, aoRepeatingGroup};
  for (int bars : {10, 20, 40}) {
    const std::u16string mask = u"|y|[*|" + std::u16string(std::size_t(bars), u'|') + u"]|||";
    SCOPED_TRACE(Narrow(mask));
    const TMatchCost c = CostOf(mask, options, u"}||y");
    EXPECT_EQ(c.Plain, mrMatchUnbounded);
    EXPECT_EQ(c.Path, mrMatchUnbounded);
    EXPECT_LE(c.PathRecords, 2 * c.PlainRecords);
  }
}

// "[)" opens a context that nothing closes; under a root match-all with empty alternatives the
// contexts to tell apart grew with the text beyond the 2^n of the alternatives (13 s on ten characters).
TEST(MaskMatchCost, AnOpenGroupClosedByAParenthesisBeforeEmptyRootAlternativesCostsLinearly) {
  const TAdvMatchOptions options{aoGroups, aoMatchAllEnd, aoRootGroupMatchAll, aoRepeatingGroup};
  std::vector<TMatchCost> costs;
  for (std::size_t length : {10u, 20u, 40u}) {
    const TMatchCost c = CostOf(u"[)||||", options, std::u16string(length, u'a'));
    EXPECT_EQ(c.Plain, mrMatchUnbounded);
    EXPECT_EQ(c.Path, mrMatchUnbounded);
    costs.push_back(c);
  }
  for (std::size_t i = 1; i < costs.size(); ++i) {
    EXPECT_LE(costs[i].PlainRecords, 3 * costs[i - 1].PlainRecords) << i;
    EXPECT_LE(costs[i].PathRecords, 3 * costs[i - 1].PathRecords) << i;
  }
  // Twice the empty alternatives: their counts in the root's context and in the one "[" opened make
  // about four times the records, not 2^4 times.
  const TMatchCost four = CostOf(u"[)||||", options, std::u16string(10, u'a'));
  const TMatchCost eight = CostOf(u"[)||||||||", options, std::u16string(10, u'a'));
  EXPECT_EQ(eight.Plain, four.Plain);
  EXPECT_LE(eight.PlainRecords, 6 * four.PlainRecords);
  EXPECT_LE(eight.PathRecords, 6 * four.PathRecords);
}

// A closing ride changed the context of its visit in place when no other visit shared it, so the visit
// counted the alternative as done on its other ways too: whether a text matched depended on how the
// contexts happened to be shared, and the plain and the path-keeping match disagreed.
TEST(MaskMatch, AClosingRideLeavesTheContextOfItsVisitAlone) {
  const TAdvMatchOptions rootAll{aoGroups, aoMatchAllStart, aoMatchAllEnd, aoRootGroupMatchAll};
  for (const auto& [mask, options, text, expected] :
       {// After "a" the group's entry still waits for the empty alternative and takes "b" ("a" alone matches).
        std::tuple{u"[?|]", G, u"ab", mrPartialMatch}, std::tuple{u"[?|]", G, u"a", mrMatchBounded},
        std::tuple{u"(|[x|]|aa*", GP, u"xx", mrPartialMatch},
        // "%" does not occur: no match, though the plain match found one.
        std::tuple{u"a|[^[|b||)|^%|a", rootAll, u"][a", mrPartialMatch},
        std::tuple{u"a|[^[|b||)|^%|a", rootAll, u"][a%a", mrMatchUnbounded}}) {
    SCOPED_TRACE(Narrow(mask) + " on " + Narrow(text));
    const TMatchCost c = CostOf(mask, options, text);
    EXPECT_EQ(c.Plain, expected);
    EXPECT_EQ(c.Path, expected);
  }
}

// A match-all group closed by another group's bracket keeps its context, and the alternatives of the
// groups around it are recorded in that one; the contexts under it, which nothing reads until a check
// hands them on, were told apart all the same, and their counts multiplied with every level (eight
// times the records for twice the empty alternatives; six levels of them took minutes on ten
// characters). Contexts that nothing reachable can read apart are now one.
TEST(MaskMatchCost, ContextsThatNothingCanReadApartAreOne) {
  const TAdvMatchOptions options{aoGroups, aoCaseSensitive, aoMatchAllStart, aoMatchAllEnd, aoRepeatingGroup};
  const auto family = [&](std::u16string_view before, std::u16string_view after, const std::u16string& text,
                          std::initializer_list<int> barCounts = {2, 4, 8, 16}) {
    std::vector<TMatchCost> costs;
    for (int bars : barCounts) {
      const std::u16string mask = std::u16string(before) + std::u16string(std::size_t(bars), u'|') + std::u16string(after);
      SCOPED_TRACE(Narrow(mask));
      const TMatchCost c = CostOf(mask, options, text);
      EXPECT_EQ(c.Plain, c.Path);
      costs.push_back(c);
    }
    for (std::size_t i = 1; i < costs.size(); ++i) {
      EXPECT_LE(costs[i].PlainRecords, 2 * costs[i - 1].PlainRecords + 64) << i;
      EXPECT_LE(costs[i].PathRecords, 2 * costs[i - 1].PathRecords + 64) << i;
    }
  };
  family(u"[[}", u"*|[[)}]", u"ab|ab");
  family(u"[|[b|}", u"[][]||[[|b|]}||||b|][[]", u"aaa|xbbbb|");
  // Past 64 alternatives in a group the contexts were compared whole again (fifty times the records).
  family(u"[", u"*|[)]", u"", {16, 32, 64, 128});
  family(u"[", u"*|[)]", u"ab", {16, 32, 64, 128});
}

// What a state reads of alternatives from 64 on still tells contexts apart.
TEST(MaskMatch, AlternativesPastTheSixtyFourthOfAGroupClosedByAParenthesis) {
  const TAdvMatchOptions options{aoGroups, aoCaseSensitive, aoMatchAllStart, aoMatchAllEnd, aoRepeatingGroup};
  const std::u16string bars(69, u'|');
  for (const auto& [mask, text, expected] :
       {std::tuple{u"[" + bars + u"b[)]", u"", mrPartialMatch}, std::tuple{u"[" + bars + u"b[)]", u"a", mrPartialMatch},
        std::tuple{u"[" + bars + u"b[)]", u"ab", mrMatchUnbounded},
        std::tuple{u"[" + bars + u"b|[)b]", u"ba", mrPartialMatch},
        std::tuple{u"[" + bars + u"b|[)b]", u"bb", mrMatchUnbounded},
        std::tuple{u"[a" + bars + u"[)|b]", u"ba", mrMatchUnbounded},
        std::tuple{u"[a" + bars + u"[)|b]", u"bb", mrPartialMatch}}) {
    SCOPED_TRACE(Narrow(mask) + " on " + Narrow(text));
    const TMatchCost c = CostOf(mask, options, text);
    EXPECT_EQ(c.Plain, expected);
    EXPECT_EQ(c.Path, expected);
  }
}

// Match-all groups around one closed by another bracket, with runs of empty alternatives: the contexts
// under the one it opens hold the counts of empty alternatives found on every level, which only the
// group around each reads. They were read at every depth and multiplied (166,000 records; without the
// empty alternatives 370).
TEST(MaskMatchCost, EmptyAlternativesAroundAGroupClosedByAnotherBracketAreReadByTheirOwnLevel) {
  const TAdvMatchOptions options{aoGroups, aoCaseSensitive, aoMatchAllStart, aoRepeatingGroup};
  for (const std::u16string text : {u"a\aa", u"a\aa\aa\aa"}) {
    const TMatchCost c = CostOf(u"[|[[|*|*|||||||||*|*[}]]||||]", options, text);
    EXPECT_EQ(c.Plain, mrMatchBounded);
    EXPECT_EQ(c.Path, mrMatchBounded);
    EXPECT_LE(c.PlainRecords, 8000u);
    EXPECT_LE(c.PathRecords, 10000u);
  }
}

}  // namespace
}  // namespace Vesk
