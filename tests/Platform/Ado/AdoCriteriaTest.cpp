// The criteria of Filter and Find and the keys of Sort: parsed by our own grammar, evaluated on cells.
#include "Platform/Ado/AdoCriteria.h"

#include <gtest/gtest.h>

#include "Platform/Ado/AdoImpl.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/DateTime.h"

namespace Vesk::AdoImpl {
namespace {

// Columns: 0 "Name", 1 "Id", 2 "Born", 3 "Odd Name".
struct TColumns final : TColumnLookup {
  // Compares Name with each of the four column names in turn, ignoring case through AnsiSameText;
  // the index found is the column number the criteria use, and any other name gives -1, which the
  // parser must refuse ("Missing = 1" below).
  int32_t ColumnOf(std::u16string_view Name) const override {
    const char16_t* Names[] = {u"Name", u"Id", u"Born", u"Odd Name"};
    for (int32_t I = 0; I < 4; ++I)
      if (AnsiSameText(Names[I], Name)) return I;
    return -1;
  }
};

// Parses Text against TColumns and evaluates it on Row; Row.data() is passed as a bare pointer, so
// each Row given here holds one cell for each of the four columns.
bool Matches(std::u16string_view Text, const std::vector<Variant>& Row) {
  return TCriteria::Parse(Text, TColumns(), u"test").Matches(Row.data());
}

// Gives the ErrorCode of the EOleException that parsing raises, or 0 when the text parses; other
// exception types are not caught and reach the test.
HRESULT ParseCode(std::u16string_view Text) {
  try {
    TCriteria::Parse(Text, TColumns(), u"test");
  } catch (const EOleException& E) {
    return E.ErrorCode;
  }
  return 0;
}

// The cells follow the column order of TColumns: text with a doubled quote, the integer 7, a date,
// and NULL under "Odd Name". In "Id > '10'" the text '10' becomes the number 10 and 7 > 10 is
// false, whereas comparing the texts '7' and '10' would give true.
TEST(AdoCriteriaTest, ComparisonsOnARow) {
  const std::vector<Variant> Row = {Variant(u"O'Brien"), Variant(int32_t{7}), Variant::FromDate(EncodeDate(2001, 5, 6)),
                                    Null()};
  struct TCase {
    const char16_t* Text;
    bool Expected;
  } Cases[] = {
      {u"Name = 'O''Brien'", true},
      {u"name = 'o''brien'", true},  // names and text without regard to case
      {u"Name <> 'x'", true},
      {u"Id = 7", true},
      {u"Id > 6.5 AND Id < 8", true},
      {u"Id >= 8 OR Id <= 6", false},
      {u"Id = '7'", true},  // a text against a number compares as numbers
      {u"Id > '10'", false},
      {u"Born = #2001-05-06#", true},
      {u"Born < #2001-05-07# AND Born > #2001-05-05#", true},
      {u"[Odd Name] = NULL", true},
      {u"[Odd Name] <> NULL", false},
      {u"Name = NULL", false},
      {u"[Odd Name] = 'x'", false},  // NULL equals nothing but NULL
      {u"Name LIKE 'o*'", true},
      {u"Name LIKE '%rie%'", true},
      {u"Name LIKE 'O_Brien'", true},
      {u"Name LIKE 'Brien'", false},
      {u"(Id = 1 OR Id = 7) AND Name LIKE 'O*'", true},
      {u"Id = 1 OR Id = 2 OR (Id = 7 AND Name = 'x')", false},
      {u"Id = 1 AND Id = 7 OR Id = 7", true},  // AND binds tighter than OR
  };
  // Each failing case prints its criterion text, so the line that broke is named.
  for (const TCase& C : Cases) EXPECT_EQ(Matches(C.Text, Row), C.Expected) << ToUTF8(UnicodeString(C.Text));
}

// Each text breaks one rule: nothing to parse, a column without an operator, an unclosed string or
// bracket, an unknown column, a doubled operator, a dangling AND, unbalanced parentheses, NULL
// with an ordering operator, LIKE on a number, an unreadable date, an unknown keyword, and a
// number beyond the range of a double.
TEST(AdoCriteriaTest, MalformedCriteriaRaiseInvalidArgument) {
  const char16_t* Bad[] = {u"",
                           u"Id",
                           u"Id =",
                           u"Id = 'open",
                           u"Missing = 1",
                           u"Id == 1",
                           u"Id = 1 AND",
                           u"(Id = 1",
                           u"Id = 1)",
                           u"Id < NULL",
                           u"Id LIKE 3",
                           u"Born = #not a date#",
                           u"[Odd Name = 1",
                           u"Id = 1 XOR Id = 2",
                           u"Id = 1e999"};
  for (const char16_t* B : Bad)
    EXPECT_EQ(ParseCode(B), Ado::AdoHResult(Ado::adErrInvalidArgument)) << ToUTF8(UnicodeString(B));
  // Deep nesting is refused, not recursed into.
  std::u16string Deep(1000, u'(');
  // The parentheses are balanced, so the only fault left is the depth of 1000 levels.
  Deep += u"Id = 1";
  Deep += std::u16string(1000, u')');
  EXPECT_EQ(ParseCode(Deep), Ado::AdoHResult(Ado::adErrInvalidArgument));
}

// Sort keys are comma-separated columns, each optionally followed by a direction word in any case;
// brackets let a name hold a space.
TEST(AdoCriteriaTest, SortKeysAndCellOrder) {
  const auto Keys = ParseSort(u"Name DESC, [Odd Name], Id asc", TColumns(), u"test");
  ASSERT_EQ(Keys.size(), 3u);
  EXPECT_TRUE(Keys[0].Descending);
  // "[Odd Name]" resolves through ColumnOf to column 3.
  EXPECT_EQ(Keys[1].Column, 3);
  EXPECT_FALSE(Keys[2].Descending);
  // A text of blanks only gives no keys rather than an error.
  EXPECT_TRUE(ParseSort(u"  ", TColumns(), u"test").empty());
  // A trailing comma, an unknown direction word and an unknown column each throw.
  for (const char16_t* Bad : {u"Name,", u"Name DOWN", u"Nope"}) {
    EXPECT_THROW(ParseSort(Bad, TColumns(), u"test"), EOleException) << ToUTF8(UnicodeString(Bad));
  }
  // NULL sorts before any value.
  EXPECT_LT(CompareCells(Null(), Variant(int32_t{1})), 0);
  EXPECT_EQ(CompareCells(Variant(u"abc"), Variant(u"ABC")), 0);
  // Integers of different widths compare as numbers: 9 < 10.
  EXPECT_LT(CompareCells(Variant(int32_t{9}), Variant(int64_t{10})), 0);
  EXPECT_TRUE(MatchesLike(u"", u"*"));
  // A pattern without wildcards must match the whole text, not a prefix of it.
  EXPECT_FALSE(MatchesLike(u"ab", u"a"));
  // The pattern needs a 'b' and the text has none, so 5000 characters against four '*' must end in
  // no match.
  EXPECT_TRUE(MatchesLike(std::u16string(5000, u'a'), u"*a*a*a*b*") == false);
}

}  // namespace
}  // namespace Vesk::AdoImpl
