// Filter, Find and Sort criteria from bytes: the first half of the input (up to the first #0) is parsed
// as criteria, the rest as sort keys, against four columns; every criterion that parses is evaluated on
// rows of each kind of cell. What must hold: bad text raises only EOleException adErrInvalidArgument,
// never anything else, and evaluation and sorting never raise.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/Ado/AdoCriteria.h"
#include "Platform/Ado/AdoImpl.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/DateTime.h"

using namespace Vesk;
using namespace Vesk::AdoImpl;

namespace {

struct TColumns final : TColumnLookup {
  int32_t ColumnOf(std::u16string_view Name) const override {
    const char16_t* Names[] = {u"id", u"name", u"born", u"my col"};
    for (int32_t I = 0; I < 4; ++I)
      if (AnsiSameText(Names[I], Name)) return I;
    return -1;
  }
};

template <class F>
bool ParsesOrRefuses(F&& Fn) {
  try {
    Fn();
    return true;
  } catch (const EOleException& E) {
    MORVANE_FUZZ_REQUIRE(E.ErrorCode == Ado::AdoHResult(Ado::adErrInvalidArgument));
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  Fuzz::TInput In(Data, Size);
  const std::u16string Criteria = Fuzz::Wide(In.Until(0));
  const std::u16string Sort = Fuzz::Wide(In.Rest());
  const TColumns Columns;
  const std::vector<std::vector<Variant>> Rows = {
      {Variant(int32_t{1}), Variant(u"ann"), Variant::FromDate(EncodeDate(2000, 1, 2)), Null()},
      {Variant(1.5), Variant(), Variant(u"2001-01-01"), Variant(int64_t{-7})},
      {Variant(true), Variant(u"*%_?"), Null(), Variant(u"")}};
  TCriteria C;
  if (ParsesOrRefuses([&] { C = TCriteria::Parse(Criteria, Columns, u"fuzz"); }))
    for (const auto& R : Rows) (void)C.Matches(R.data());
  std::vector<TSortKey> Keys;
  if (ParsesOrRefuses([&] { Keys = ParseSort(Sort, Columns, u"fuzz"); })) {
    std::vector<std::size_t> Order = {0, 1, 2};
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) {
      for (const TSortKey& K : Keys) {
        MORVANE_FUZZ_REQUIRE(K.Column >= 0 && K.Column < 4);
        const int R = CompareCells(Rows[A][static_cast<std::size_t>(K.Column)], Rows[B][static_cast<std::size_t>(K.Column)]);
        if (R != 0) return K.Descending ? R > 0 : R < 0;
      }
      return false;
    });
  }
  return 0;
}
