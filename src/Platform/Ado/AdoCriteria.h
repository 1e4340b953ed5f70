// The criteria of Filter and Find and the keys of Sort, parsed by our own small grammar and evaluated on
// the client cursor's rows: a criterion never becomes SQL, so no text of a script reaches the database
// through it.
//
//   criteria   = clause { ("AND" | "OR") clause }          AND binds tighter than OR
//   clause     = "(" criteria ")" | column operator value
//   column     = name | "[" any text without "]" "]"
//   operator   = "=" | "<>" | "<" | ">" | "<=" | ">=" | "LIKE"
//   value      = "'" text ("''" for a quote) "'" | "#" date "#" | number | "NULL"
//   sort       = column ["ASC" | "DESC"] { "," column ["ASC" | "DESC"] }
//
// Words are matched without regard to case. Text compares without regard to case; a text against a
// number compares as numbers when the text is one; NULL equals only NULL (with "=" and "<>"). LIKE takes
// "*" or "%" for any run of characters and "_" or "?" for one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Variants/Variants.h"

namespace Vesk::AdoImpl {

// The position of a column by its name, or -1.
struct TColumnLookup {
  virtual int32_t ColumnOf(std::u16string_view Name) const = 0;

 protected:
  ~TColumnLookup() = default;
};

class TCriteria {
 public:
  enum TOp : uint8_t { opEqual, opNotEqual, opLess, opGreater, opLessEqual, opGreaterEqual, opLike };
  struct TNode {
    enum TKind : uint8_t { nkCompare, nkAnd, nkOr } Kind = nkCompare;
    TOp Op = opEqual;
    int32_t Column = -1;
    std::vector<int32_t> Children;  // of AND and OR: a flat list, so depth grows only with parentheses
    Variant Value;
  };

  // Parses Text; a text that does not parse, or names a column that Columns does not know, raises
  // EOleException adErrInvalidArgument from Source (the text is not repeated: it may be long).
  static TCriteria Parse(std::u16string_view Text, const TColumnLookup& Columns, const char16_t* Source);

  // Whether the record whose cells start at Row passes.
  bool Matches(const Variant* Row) const { return Nodes.empty() || Eval(Root, Row); }
  // A single comparison (what Find accepts).
  bool IsSingleComparison() const noexcept { return Nodes.size() == 1; }

  std::vector<TNode> Nodes;
  int32_t Root = -1;

 private:
  bool Eval(int32_t Node, const Variant* Row) const;
};

struct TSortKey {
  int32_t Column;
  bool Descending;
};
// Parses a Sort text; failures as TCriteria::Parse.
std::vector<TSortKey> ParseSort(std::u16string_view Text, const TColumnLookup& Columns, const char16_t* Source);

// -1, 0 or 1 as A sorts before, with or after B (NULL and Empty first); the order Sort uses.
int CompareCells(const Variant& A, const Variant& B);

// Whether Text matches Pattern ("*" and "%" any run, "_" and "?" one character), without regard to case.
bool MatchesLike(std::u16string_view Text, std::u16string_view Pattern);

}  // namespace Vesk::AdoImpl
