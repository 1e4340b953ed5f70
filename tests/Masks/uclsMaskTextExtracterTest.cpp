/*
 * Tests the mask text extracter: a mask is set, variables are bound to sets of mask positions
 * through bit mappings, and chunked text is processed so each variable holds the characters
 * matched at its positions. Table cases run through the char16_t and char twins and must give the
 * same results. A text that does not match must leave earlier captures as they are. The tests also
 * show that setting the same mask again keeps the compiled machine, that a new mask drops old
 * variables, and that records return to their pools after each run.
 */
#include "Masks/uclsMaskTextExtracter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Masks/MaskTestSupport.h"
#include "Masks/uclsAnsiMaskTextExtracter.h"

namespace Vesk {
namespace {

using namespace MaskTest;

// RunExtraction creates one variable per entry of Variables, in order, so Texts[i] belongs to
// Variables[i].
struct TExtractCase {
  std::u16string Mask;
  std::vector<std::vector<int32_t>> Variables;  // mask positions of each variable
  std::u16string Text;
  TMatchResult Expected;
  std::vector<std::u16string> Texts;  // each variable's text after the extraction
};

// Lets gtest print a failing parameter as its mask and text in UTF-8.
std::ostream& operator<<(std::ostream& os, const TExtractCase& c) {
  return os << "mask \"" << ToUTF8(UnicodeString(c.Mask)) << "\" text \"" << ToUTF8(UnicodeString(c.Text)) << "\"";
}

// Built once, on the first call, as a function-local static that INSTANTIATE_TEST_SUITE_P reads
// through ValuesIn.
const std::vector<TExtractCase>& ExtractCases() {
  static const std::vector<TExtractCase> cases = {
      {u"*.*", {{0}, {2}}, u"a.b.c", mrMatchUnbounded, {u"a", u"b.c"}},
      {u"abc", {{0, 1, 2}}, u"ABC", mrExactMatch, {u"ABC"}},
      {u"<0-9>*", {{0}, {5}}, u"7up", mrMatchUnbounded, {u"7", u"up"}},
      {u"a*", {{7}}, u"abc", mrMatchUnbounded, {u""}},  // a position beyond the mask feeds nothing
      // a star takes as little as it can; literals win over stars
      {u"*a*", {{0}, {1}, {2}}, u"banana", mrMatchUnbounded, {u"b", u"a", u"nana"}},
      {u"*<0-9>*", {{0}, {1}}, u"ab12", mrMatchUnbounded, {u"ab", u"1"}},
      {u"*a*", {{0}, {1}, {2}}, u"aaaaaaaa", mrMatchUnbounded, {u"", u"a", u"aaaaaaa"}},
      {u"[*x*|y]", {{1}, {2}, {3}, {5}}, u"yaxb", mrMatchBounded, {u"a", u"x", u"b", u"y"}},
      // percent: the skipped characters at the percent, the found one at the character after it
      {u"%.x", {{0}, {1}, {2}}, u"ab.x", mrExactMatch, {u"ab", u".", u"x"}},
      // one variable over several positions, in input order; brackets and bars yield nothing
      {u"(a|b)?c", {{0, 1, 2, 3, 4, 5, 6}}, u"bxc", mrExactMatch, {u"bxc"}},
      {u"(a|b)?c", {{5}, {1, 3}}, u"axc", mrExactMatch, {u"x", u"a"}},
      {u"^*?", {{0}, {1}, {2}}, u"*z", mrExactMatch, {u"", u"*", u"z"}},
      {u"{ab}", {{1}, {2}}, u"abab", mrMatchBounded, {u"aa", u"bb"}},
      {u"[x|y]-*", {{1}, {3}, {6}}, u"yx-end", mrMatchUnbounded, {u"x", u"y", u"end"}},
  };
  return cases;
}

// conv turns the table's UTF-16 strings into this twin's string type. Variables are created only
// after SetMask, because a new mask drops the variables created before it.
template <class CharT>
void RunExtraction(const TExtractCase& c, std::basic_string<CharT> (*conv)(std::u16string_view)) {
  using StringT = BasicRefString<CharT>;
  TMaskTextExtracterT<CharT> extracter;
  extracter.SetMask(StringT(conv(c.Mask)));
  std::vector<TTextVariableRecordT<CharT>*> variables;
  for (const auto& positions : c.Variables) {
    TBits mapping;
    for (int32_t p : positions) mapping.SetBits(p, true);
    variables.push_back(extracter.CreateTextVariable(mapping));
  }
  // Chunks of two characters make captures cross chunk boundaries; "banana" arrives as "ba", "na",
  // "na".
  auto provider = Chunks<CharT>(conv(c.Text), 2);
  ASSERT_EQ(extracter.Process(*provider), c.Expected);
  for (std::size_t i = 0; i < variables.size(); ++i)
    EXPECT_EQ(variables[i]->RecString.view(), conv(c.Texts[i])) << "variable " << i;
  // A text that does not match changes no variable.
  auto other = Chunks<CharT>(conv(u"#"));
  // "#" can at most partly match these masks, since "*.*" still waits for its dot. The check
  // therefore accepts mrNone or mrPartialMatch, and the loop shows that neither result changes the
  // captures.
  EXPECT_LE(extracter.Process(*other), mrPartialMatch);
  for (std::size_t i = 0; i < variables.size(); ++i)
    EXPECT_EQ(variables[i]->RecString.view(), conv(c.Texts[i])) << "variable " << i << " after no match";
  // All four kinds of match records are back in their pools.
  EXPECT_EQ(MatchRecords(extracter.MaskAllocaters()), (std::array<uint32_t, 4>{}));
}

// Identity conversion with the signature RunExtraction expects for the char16_t twin.
std::u16string Wide(std::u16string_view s) { return std::u16string(s); }

class MaskExtractTable : public ::testing::TestWithParam<TExtractCase> {};

TEST_P(MaskExtractTable, BothTwinsExtractTheSameTexts) {
  RunExtraction<char16_t>(GetParam(), &Wide);
  RunExtraction<char>(GetParam(), &Narrow);
}

INSTANTIATE_TEST_SUITE_P(Examples, MaskExtractTable, ::testing::ValuesIn(ExtractCases()));

TEST(MaskTextExtracter, WithoutAMaskNothingMatchesAndANewMaskForgetsTheVariables) {
  TMaskTextExtracter extracter;
  auto text = Chunks<char16_t>(u"abc");
  // Without a mask there is no start state and every text gives mrNone.
  EXPECT_EQ(extracter.Process(*text), mrNone);
  EXPECT_EQ(extracter.StartState(), nullptr);

  extracter.SetMask(u"a*");
  TBits star;
  star.SetBits(1, true);
  // Bit 1 is the star of "a*", so on "abc" the variable receives "bc".
  PTextVariableRecord old = extracter.CreateTextVariable(star);
  text = Chunks<char16_t>(u"abc");
  EXPECT_EQ(extracter.Process(*text), mrMatchUnbounded);
  EXPECT_EQ(old->RecString, u"bc");
  PMaskState compiled = extracter.StartState();
  extracter.SetMask(u"a*");  // the same text: nothing happens
  EXPECT_EQ(extracter.StartState(), compiled);

  extracter.SetMask(u"x*");
  // Variables must be created again after a new mask; the old record keeps its last text.
  PTextVariableRecord fresh = extracter.CreateTextVariable(star);
  text = Chunks<char16_t>(u"xyz");
  EXPECT_EQ(extracter.Process(*text), mrMatchUnbounded);
  EXPECT_EQ(fresh->RecString, u"yz");
  EXPECT_EQ(old->RecString, u"bc");  // forgotten, still readable

  // An empty mask counts as no mask: it has no start state, and even empty text gives mrNone.
  extracter.SetMask(u"");
  EXPECT_EQ(extracter.StartState(), nullptr);
  text = Chunks<char16_t>(u"");
  EXPECT_EQ(extracter.Process(*text), mrNone);
  EXPECT_EQ(InUse(extracter.MaskAllocaters())[1], 0u);  // the machines went back
}

TEST(MaskTextExtracter, RepeatedExtractionsKeepMemoryFlat) {
  TMaskTextExtracter extracter;
  extracter.SetMask(u"[x|y]*.<a-z>*");
  TBits mapping;
  // Positions 5, 6 and 12 are the first star, the dot and the last star. On "yx-name.ext" these
  // take "-name", "." and "xt", joined in input order as "-name.xt".
  for (int32_t p : {5, 6, 12}) mapping.SetBits(p, true);
  PTextVariableRecord v = extracter.CreateTextVariable(mapping);
  auto provider = Chunks<char16_t>(u"yx-name.ext", 4);
  ASSERT_EQ(extracter.Process(*provider), mrMatchUnbounded);
  EXPECT_EQ(v->RecString, u"-name.xt");
  const auto after = InUse(extracter.MaskAllocaters());
  for (int i = 0; i < 100000; ++i) {
    // On "xy1.z" the first star takes "1", the dot ".", the set "z" and the last star nothing,
    // which leaves "1.".
    auto p = Chunks<char16_t>(i % 2 ? u"xy1.z" : u"yxab.cd", 3);
    ASSERT_GT(extracter.Process(*p), mrPartialMatch);
  }
  EXPECT_EQ(v->RecString, u"1.");  // the last text was "xy1.z"
  // Usage after the first run equals usage after 100000 more, so each run reuses the records it
  // takes.
  EXPECT_EQ(InUse(extracter.MaskAllocaters()), after);
  EXPECT_EQ(MatchRecords(extracter.MaskAllocaters()), (std::array<uint32_t, 4>{}));
}

}  // namespace
}  // namespace Vesk
