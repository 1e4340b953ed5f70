/*
 * Turns a filter text into a tree of OR, AND and comparison nodes and tests a row of cell values
 * against it, and turns a sort text into a list of column keys. TParser reads both grammars with
 * one cursor over the text. It resolves each column name through the given TColumnLookup and
 * raises adErrInvalidArgument under the caller's source on any error. Nodes live in one vector and
 * refer to their children by index, with Root naming the top node. Eval walks that tree
 * recursively for one row, using MatchesLike for LIKE and CompareCells for every other comparison.
 */
#include "Platform/Ado/AdoCriteria.h"

#include <cmath>

#include "Platform/Ado/AdoImpl.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk::AdoImpl {

namespace {

// Parentheses deeper than this are refused: evaluation recurses once per level.
constexpr int cMaxNesting = 64;

bool IsBlank(char16_t C) noexcept { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }
// Letters, digits, underscore, dollar and every non-ASCII character may form a bare column name or
// continue a keyword.
bool IsNameChar(char16_t C) noexcept {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' ||
         C == u'$' || C > 0x7F;
}

// "yyyy-mm-dd" with an optional " hh:nn[:ss]": the form that reads the same in every locale.
bool IsoDate(std::u16string_view S, TDateTime& D) {
  // Each of the up to six parts takes at most four digits. Seps[N] is the separator expected after
  // part N, so the text may stop after the day, the minutes or the seconds.
  int Parts[6] = {0, 0, 0, 0, 0, 0};
  const char16_t Seps[6] = {u'-', u'-', u' ', u':', u':', u'\0'};
  std::size_t P = 0;
  int N = 0;
  for (; N < 6; ++N) {
    const std::size_t Start = P;
    while (P < S.size() && S[P] >= u'0' && S[P] <= u'9' && P - Start < 4) Parts[N] = Parts[N] * 10 + (S[P++] - u'0');
    if (P == Start) return false;
    if (P == S.size()) break;
    if (S[P] != Seps[N]) return false;
    ++P;
  }
  // N is the index of the last part read: 2 for a date alone, 4 with hours and minutes, 5 with
  // seconds. Stopping after the year, month or hour is refused, and parts left unread stay zero.
  if (N != 2 && N != 4 && N != 5) return false;
  TDateTime Date = 0, Time = 0;
  if (!TryEncodeDate(static_cast<uint16_t>(Parts[0]), static_cast<uint16_t>(Parts[1]), static_cast<uint16_t>(Parts[2]), Date) ||
      !TryEncodeTime(static_cast<uint16_t>(Parts[3]), static_cast<uint16_t>(Parts[4]), static_cast<uint16_t>(Parts[5]), 0, Time))
    return false;
  // Before day zero a TDateTime's fraction runs away from zero, so the time is subtracted there
  // instead of added.
  D = Date < 0 ? Date - Time : Date + Time;
  return true;
}

// Recursive-descent reader in which Pos only moves forward and every rule skips leading blanks
// itself.
class TParser {
 public:
  TParser(std::u16string_view AText, const TColumnLookup& AColumns, const char16_t* ASource)
      : Text(AText), Columns(AColumns), Source(ASource) {}

  // Builds one flat OR node only when a second operand appears. So "a=1" yields the comparison
  // node itself, and "a=1 OR b=2 OR c=3" yields one OR node with three children.
  int32_t Criteria(TCriteria& C, int Depth) {
    if (Depth > cMaxNesting) Fail();
    int32_t Or = -1;
    int32_t First = AndGroup(C, Depth);
    while (Word(u"OR")) {
      if (Or < 0) {
        Or = Add(C, TCriteria::TNode::nkOr);
        // The node is indexed afresh after each AndGroup call because that call appends to Nodes,
        // which would leave a held reference dangling.
        C.Nodes[static_cast<std::size_t>(Or)].Children.push_back(First);
      }
      const int32_t Next = AndGroup(C, Depth);
      C.Nodes[static_cast<std::size_t>(Or)].Children.push_back(Next);
    }
    return Or < 0 ? First : Or;
  }

  // Empty or blank text gives no keys. Otherwise "Name DESC, Other" gives two keys, the first
  // descending and the second ascending by default. A trailing comma fails in Column at the end of
  // the text.
  std::vector<TSortKey> Sort() {
    std::vector<TSortKey> Keys;
    Blanks();
    if (AtEnd()) return Keys;
    for (;;) {
      const int32_t Col = Column();
      bool Desc = false;
      if (Word(u"DESC")) Desc = true;
      else Word(u"ASC");
      Keys.push_back({Col, Desc});
      Blanks();
      if (AtEnd()) return Keys;
      if (Text[Pos] != u',') Fail();
      ++Pos;
    }
  }

  void End() {
    Blanks();
    if (!AtEnd()) Fail();
  }

  // Every syntax or lookup error ends here, so callers see one error code whatever went wrong.
  [[noreturn]] void Fail() { RaiseAdo(Ado::adErrInvalidArgument, Source); }

 private:
  static int32_t Add(TCriteria& C, TCriteria::TNode::TKind Kind) {
    C.Nodes.emplace_back();
    C.Nodes.back().Kind = Kind;
    return static_cast<int32_t>(C.Nodes.size() - 1);
  }

  int32_t AndGroup(TCriteria& C, int Depth) {
    int32_t And = -1;
    int32_t First = Clause(C, Depth);
    while (Word(u"AND")) {
      if (And < 0) {
        And = Add(C, TCriteria::TNode::nkAnd);
        C.Nodes[static_cast<std::size_t>(And)].Children.push_back(First);
      }
      const int32_t Next = Clause(C, Depth);
      C.Nodes[static_cast<std::size_t>(And)].Children.push_back(Next);
    }
    return And < 0 ? First : And;
  }

  // A parenthesised group recurses into Criteria one level deeper, which is what cMaxNesting
  // bounds. Anything else must be column, operator and value in that order.
  int32_t Clause(TCriteria& C, int Depth) {
    Blanks();
    if (!AtEnd() && Text[Pos] == u'(') {
      ++Pos;
      const int32_t Inner = Criteria(C, Depth + 1);
      Blanks();
      if (AtEnd() || Text[Pos] != u')') Fail();
      ++Pos;
      return Inner;
    }
    const int32_t Col = Column();
    const TCriteria::TOp Op = Operator();
    Variant V = Value();
    // NULL is only equal or not equal; LIKE wants a text pattern.
    if (V.IsNull() && Op != TCriteria::opEqual && Op != TCriteria::opNotEqual) Fail();
    if (Op == TCriteria::opLike && !VarIsStr(V)) Fail();
    const int32_t N = Add(C, TCriteria::TNode::nkCompare);
    TCriteria::TNode& Node = C.Nodes[static_cast<std::size_t>(N)];
    Node.Column = Col;
    Node.Op = Op;
    Node.Value = std::move(V);
    return N;
  }

  int32_t Column() {
    Blanks();
    if (AtEnd()) Fail();
    std::u16string_view Name;
    // A bracketed name takes every character up to the next ']', so it may hold blanks or
    // operators but cannot itself contain ']'.
    if (Text[Pos] == u'[') {
      const std::size_t Close = Text.find(u']', Pos + 1);
      if (Close == Text.npos) Fail();
      Name = Text.substr(Pos + 1, Close - Pos - 1);
      Pos = Close + 1;
    } else {
      const std::size_t Start = Pos;
      while (!AtEnd() && IsNameChar(Text[Pos])) ++Pos;
      Name = Text.substr(Start, Pos - Start);
    }
    // An empty name, such as "[]" or an operator where a name should be, is refused like an
    // unknown column.
    const int32_t Col = Name.empty() ? -1 : Columns.ColumnOf(Name);
    if (Col < 0) Fail();
    return Col;
  }

  TCriteria::TOp Operator() {
    Blanks();
    if (AtEnd()) Fail();
    const char16_t C = Text[Pos];
    const char16_t N = Pos + 1 < Text.size() ? Text[Pos + 1] : u'\0';
    // The two-character operators are tried before bare '<' and '>', so "<=" is not read as "<"
    // followed by a stray '='.
    if (C == u'=') return ++Pos, TCriteria::opEqual;
    if (C == u'<' && N == u'>') return Pos += 2, TCriteria::opNotEqual;
    if (C == u'<' && N == u'=') return Pos += 2, TCriteria::opLessEqual;
    if (C == u'>' && N == u'=') return Pos += 2, TCriteria::opGreaterEqual;
    if (C == u'<') return ++Pos, TCriteria::opLess;
    if (C == u'>') return ++Pos, TCriteria::opGreater;
    if (Word(u"LIKE")) return TCriteria::opLike;
    Fail();
  }

  Variant Value() {
    Blanks();
    if (AtEnd()) Fail();
    const char16_t Q = Text[Pos];
    if (Q == u'\'' || Q == u'"') {
      UnicodeString S;
      for (++Pos;; ++Pos) {
        if (AtEnd()) Fail();
        if (Text[Pos] == Q) {
          // A doubled quote stands for one quote character, so 'it''s' yields it's.
          if (Pos + 1 < Text.size() && Text[Pos + 1] == Q) {
            S += Q;
            ++Pos;
            continue;
          }
          ++Pos;
          return Variant::FromOleStr(S);
        }
        S += Text[Pos];
      }
    }
    if (Q == u'#') {
      const std::size_t Close = Text.find(u'#', Pos + 1);
      if (Close == Text.npos) Fail();
      TDateTime D = 0;
      const std::u16string_view Inside = Text.substr(Pos + 1, Close - Pos - 1);
      // The ISO form is tried first, and only if it fails is the text read in the current locale's
      // format.
      if (!IsoDate(Inside, D) && !TryStrToDateTime(Inside, D)) Fail();
      Pos = Close + 1;
      return Variant::FromDate(D);
    }
    if (Word(u"NULL")) return Null();
    const std::size_t Start = Pos;
    // The run takes letters, signs and dots as well, so forms like 1e+5 or -2.5 arrive whole.
    // Anything TryStrToFloat then rejects, including a bare word, fails.
    while (!AtEnd() && (IsNameChar(Text[Pos]) || Text[Pos] == u'.' || Text[Pos] == u'-' || Text[Pos] == u'+'))
      ++Pos;
    double D = 0;
    if (Pos == Start || !TryStrToFloat(Text.substr(Start, Pos - Start), D) || !std::isfinite(D)) Fail();
    // Whole values below 9e15 in magnitude fit a double exactly and become 64-bit integers, so 42
    // and 1e3 give integers while 2.5 stays a double.
    if (D == std::trunc(D) && std::fabs(D) < 9.0e15) return Variant(static_cast<int64_t>(D));
    return Variant(D);
  }

  // The word W (without case) followed by a character that cannot continue it.
  bool Word(std::u16string_view W) {
    Blanks();
    if (Text.size() - Pos < W.size() || !SameText(Text.substr(Pos, W.size()), W)) return false;
    // Requiring a non-name character after the word keeps "ORDERS" from matching OR and "NULLS"
    // from matching NULL.
    if (Pos + W.size() < Text.size() && IsNameChar(Text[Pos + W.size()])) return false;
    Pos += W.size();
    return true;
  }
  void Blanks() {
    while (!AtEnd() && IsBlank(Text[Pos])) ++Pos;
  }
  bool AtEnd() const noexcept { return Pos >= Text.size(); }

  std::u16string_view Text;
  const TColumnLookup& Columns;
  const char16_t* Source;
  std::size_t Pos = 0;
};

// Numbers, dates and text as the comparison sees them.
enum TClass : uint8_t { clNull, clNumber, clDate, clText, clOther };
// VT_DATE is tested before the numeric check, so a date always classes as clDate. Empty counts as
// null.
TClass ClassOf(const Variant& V) {
  if (V.IsNull() || V.IsEmpty()) return clNull;
  const VARTYPE T = VarType(V);
  if (T == VT_DATE) return clDate;
  if (VarIsNumeric(V)) return clNumber;
  if (VarIsStr(V)) return clText;
  return clOther;
}

int Sign(double D) noexcept { return D < 0 ? -1 : D > 0 ? 1 : 0; }

}  // namespace

int CompareCells(const Variant& A, const Variant& B) {
  const TClass CA = ClassOf(A), CB = ClassOf(B);
  // Nulls sort first and equal each other, so null against a number gives 0 - 1 = -1. The result
  // is always -1, 0 or 1.
  if (CA == clNull || CB == clNull) return (CA == clNull ? 0 : 1) - (CB == clNull ? 0 : 1);
  try {
    if ((CA == clNumber || CA == clDate) && (CB == clNumber || CB == clDate))
      return CA == clDate || CB == clDate ? Sign(A.AsDate() - B.AsDate()) : Sign(A.AsDouble() - B.AsDouble());
    // A text against a number compares as numbers when it is one.
    double DA = 0, DB = 0;
    if (CA == clNumber && CB == clText && TryStrToFloat(VarToStr(B).view(), DB)) return Sign(A.AsDouble() - DB);
    if (CA == clText && CB == clNumber && TryStrToFloat(VarToStr(A).view(), DA)) return Sign(DA - B.AsDouble());
    // The text is converted to a date. If it cannot be, the conversion throws and the pair is
    // compared as text below.
    if (CA == clDate && CB == clText) return Sign(A.AsDate() - B.AsDate());
    if (CA == clText && CB == clDate) return Sign(A.AsDate() - B.AsDate());
  } catch (const Exception&) {
    // Not comparable as numbers or dates: as text below.
  }
  // Values of other types sort after everything else and equal one another, so other against text
  // gives 1 - 0 = 1.
  if (CA == clOther || CB == clOther) return (CA == clOther ? 1 : 0) - (CB == clOther ? 1 : 0);
  // Case-insensitive. A non-numeric text against a number also lands here, comparing for instance
  // "abc" with "5".
  const int R = AnsiCompareText(VarToStr(A).view(), VarToStr(B).view());
  return R < 0 ? -1 : R > 0 ? 1 : 0;
}

// '*' or '%' match any run, '_' or '?' match one character, and other characters match without
// regard to case.
bool MatchesLike(std::u16string_view Text, std::u16string_view Pattern) {
  // Iterative with one back-track point: linear in practice, never exponential.
  std::size_t T = 0, P = 0, StarP = std::u16string_view::npos, StarT = 0;
  auto Same = [](char16_t A, char16_t B) {
    return AnsiSameText(std::u16string_view(&A, 1), std::u16string_view(&B, 1));
  };
  while (T < Text.size()) {
    if (P < Pattern.size() && (Pattern[P] == u'*' || Pattern[P] == u'%')) {
      StarP = P++;
      StarT = T;
    } else if (P < Pattern.size() && (Pattern[P] == u'_' || Pattern[P] == u'?' || Same(Pattern[P], Text[T]))) {
      ++P;
      ++T;
    } else if (StarP != std::u16string_view::npos) {
      P = StarP + 1;
      T = ++StarT;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && (Pattern[P] == u'*' || Pattern[P] == u'%')) ++P;
  // Only trailing stars may remain in the pattern, so an empty pattern matches only an empty text.
  return P == Pattern.size();
}

TCriteria TCriteria::Parse(std::u16string_view Text, const TColumnLookup& Columns, const char16_t* Source) {
  TCriteria C;
  TParser P(Text, Columns, Source);
  C.Root = P.Criteria(C, 0);
  // Rejects text left after a complete expression, such as an unmatched ')'.
  P.End();
  return C;
}

// Row must hold a cell for every column index the lookup can return. AND and OR stop at the first
// child that decides them.
bool TCriteria::Eval(int32_t Index, const Variant* Row) const {
  const TNode& N = Nodes[static_cast<std::size_t>(Index)];
  switch (N.Kind) {
    case TNode::nkAnd:
      for (int32_t C : N.Children)
        if (!Eval(C, Row)) return false;
      return true;
    case TNode::nkOr:
      for (int32_t C : N.Children)
        if (Eval(C, Row)) return true;
      return false;
    case TNode::nkCompare: break;
  }
  const Variant& Cell = Row[N.Column];
  const bool CellNull = Cell.IsNull() || Cell.IsEmpty();
  // Against NULL, = is true only for a null or empty cell, and <> only for any other cell.
  if (N.Value.IsNull()) return (N.Op == opEqual) == CellNull;
  // A null cell fails every comparison with a non-null value, <> included.
  if (CellNull) return false;
  if (N.Op == opLike) return MatchesLike(VarToStr(Cell).view(), VarToStr(N.Value).view());
  const int R = CompareCells(Cell, N.Value);
  switch (N.Op) {
    case opEqual: return R == 0;
    case opNotEqual: return R != 0;
    case opLess: return R < 0;
    case opGreater: return R > 0;
    case opLessEqual: return R <= 0;
    case opGreaterEqual: return R >= 0;
    default: return false;
  }
}

// Unlike Parse there is no End call here, because Sort itself reads until the end of the text or
// fails.
std::vector<TSortKey> ParseSort(std::u16string_view Text, const TColumnLookup& Columns, const char16_t* Source) {
  TParser P(Text, Columns, Source);
  return P.Sort();
}

}  // namespace Vesk::AdoImpl
