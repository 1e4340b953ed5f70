/*
 * Tests the process items that parse text into decimal quantities and format decimal quantities
 * for display. The parse fixture stores a text in an input variable and executes the parse item.
 * That item writes a quantity into Result and an acceptance flag into Succeeded. A refused text
 * leaves Result as it was. The format fixture places a format item in a block with one group of
 * matches keyed by unit and magnitude. It logs which process items ran and reads the symbol,
 * scaled value and scaled uncertainty that the group delivers. Both fixtures share units that are
 * registered once per process and held as in use.
 */
#include "Tarnic/ProcessItems/uclsDecimalQuantityProcessItems.h"

#include <gtest/gtest.h>

#include <string>

#include "TarnicTestSupport.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

// Collects every prefix index from 0 to cPrefixCount - 1. The units built with this set therefore
// accept any prefix, such as the m of mA or the k of km.
TPrefixes AllPrefixes() {
  TPrefixes All;
  for (int P = 0; P < cPrefixCount; ++P) All.Include(TPrefix(P));
  return All;
}

// Units of this file's own: volt, ampere, metre, second, percent, and the watt as V·A. They are held
// as a declaration holds them, so that clean-ups keep them.
struct TUnits {
  // Held reports the six units as in use, so the UnitRegister().CleanUp call in
  // KeysSurviveAUnitCleanUp leaves these records in place.
  PUnit V, A, m, s, Percent, W;
  TUsedUnitsRegister Held{65536, alNativeSize, plGlobal};
  TUnits() {
    TUnitRegister& R = UnitRegister();
    const TPrefixes All = AllPrefixes();
    V = R.NewUnit(u"V", nullptr, All, false, Kilo);
    A = R.NewUnit(u"A", nullptr, All, false, Kilo);
    m = R.NewUnit(u"m", nullptr, All, false, Kilo);
    s = R.NewUnit(u"s", nullptr, All, false, Kilo);
    // The percentage unit gets an empty prefix set, so no prefixed form of it exists.
    Percent = R.NewUnit(u"%", nullptr, {}, false, Kilo);
    const TUnitCombiElement VA[] = {{V, 1}, {A, 1}};
    // The watt is defined by the unit string of V¹·A¹, built from the two-element VA array. A
    // separately built V·A product shares its base units but is a different unit string, which the
    // format tests tell apart.
    W = R.NewUnit(u"W", R.GetUnitString(VA, 2), All, false, Kilo);
    for (PUnit U : {V, A, m, s, Percent, W}) Held.Add(U);
  }
};
// The function-local static is built on the first call, so every test sees the same unit records.
TUnits& Units() {
  static TUnits U;
  return U;
}

// A text that does not parse only fails an expectation, naming the text; D is still returned, so
// the test goes on.
TDecimal Dec(std::u16string_view Text) {
  TDecimal D;
  EXPECT_TRUE(D.FromString(Text)) << ToUTF8(UnicodeString(Text));
  return D;
}

// Renders a quantity as "value +- uncertainty [unit]" for comparison. The uncertainty is converted
// to TDecimal before printing. A unitless quantity shows "[]".
std::string Show(const TDecimalQuantity& Q) {
  return ToUTF8(DecimalToStrDefaultSeparators(Q.RecValue, 30, LimitedDecimalPlaces, false)) + " +- " +
         ToUTF8(DecimalToStrDefaultSeparators(static_cast<TDecimal>(Q.RecUncertainty), 30,
                                              LimitedDecimalPlaces, false)) +
         " [" + ToUTF8(UnitRegister().UnitStringToStr(Q.RecUnit)) + "]";
}

// ---- parse ------------------------------------------------------------------------------------------

struct TParseFixture {
  // Text feeds the item as a Unicode string; Result and Succeeded receive the parsed quantity and
  // the acceptance flag.
  TVariable Text, Result, Succeeded;
  TComPtr<TDecimalQuantityParseProcessItem> Item;

  // With WithSucceeded false no flag variable is passed, and a refused text raises instead. A null
  // Separator means no thousand separator is given.
  explicit TParseFixture(bool WithSucceeded = true, TComPtr<IValueProvider> Separator = nullptr) {
    Item = New<TDecimalQuantityParseProcessItem>(Text.Provider(bxUnicodeString), std::move(Separator),
                                                 Result.Ref(), WithSucceeded ? Succeeded.Ref() : nullptr);
    // The watt is not added, so the table's "5 W" case is refused although the register knows that
    // unit.
    for (PUnit U : {Units().V, Units().A, Units().m, Units().s, Units().Percent}) Item->AddUnit(U);
  }
  // Each run clears and refills only the input cache, so Result and Succeeded keep whatever an
  // earlier run or the test stored there.
  void Run(std::u16string_view S) {
    TResultCache& C = **Text.Ref();
    ClearResultCache(C);
    C.RecValue.SetUnicodeString(UnicodeString(S));
    C.RecValueStatus = sOk;
    Item->Execute();
  }
};

// The implicit uncertainty is half a unit of the last significant digit, scaled by prefix and
// exponent. For example, "1.50 km" has its last digit at 0.01 km, so the uncertainty is 0.005 km =
// 5 m. "3.0·10³ m" gives 0.1 × 10³ / 2 = 50. "1200" gives 50, because trailing integer zeros do
// not count. Without a separator, "1,2345" reads the comma as the decimal mark.
TEST(DecimalQuantityParse, TableOfTexts) {
  struct TCase {
    std::u16string Text;
    char16_t Separator;    // 0: none
    bool Percent;          // the percentage unit marks relative uncertainties
    const char* Expected;  // nullptr: refused
  } cases[] = {
      {u"1,234.5 V", u',', false, "1234.5 +- 0.05 [V]"},
      {u"1,2345 V", u',', false, nullptr},
      {u"1,2345 V", 0, false, "1.2345 +- 0.00005 [V]"},
      {u"12 mA \u00B1 0.5 mA", 0, false, "0.012 +- 0.0005 [A]"},
      {u"12 mA \u00B1 0.0005 A", 0, false, "0.012 +- 0.0005 [A]"},
      {u"5 V \u00B1 2 %", 0, true, "5 +- 0.1 [V]"},
      {u"5 V \u00B1 2 %", 0, false, nullptr},
      {u"5 \u00B1 0.1", 0, false, nullptr},
      {u"3.0\u00B710\u00B3 m", 0, false, "3000 +- 50 [m]"},
      {u"3E3 m", 0, false, "3000 +- 500 [m]"},
      {u"5\u00B710\u207B\u00B3 A \u00B1 2 %", 0, true, "0.005 +- 0.0001 [A]"},
      {u"0 V", 0, false, "0 +- 0.5 [V]"},
      {u"0.00", 0, false, "0 +- 0.005 []"},
      {u"0 mV", 0, false, "0 +- 0.0005 [V]"},
      {u"1.23", 0, false, "1.23 +- 0.005 []"},
      {u"1200", 0, false, "1200 +- 50 []"},
      {u"1.50 km", 0, false, "1500 +- 5 [m]"},
      {u"1 234V", u' ', false, "1234 +- 0.5 [V]"},
      {u"1 234 V", u' ', false, nullptr},
      {u"2 m\u00B2", 0, false, "2 +- 0.5 [m\u00B2]"},
      {u"2 s\u207B\u00B9", 0, false, "2 +- 0.5 [s\u207B\u00B9]"},
      {u"2 V\u00B7A", 0, false, "2 +- 0.5 [V\u00B7A]"},
      {u"-0.5 V \u00B1 -0.1 V", 0, false, nullptr},
      {u"-0.5 V \u00B1 0.1 V", 0, false, "-0.5 +- 0.1 [V]"},
      {u"5 V \u00B1 1 V \u00B1 1 V", 0, false, nullptr},
      {u"5 V \u00B1 1 A", 0, false, nullptr},
      {u"5 X", 0, false, nullptr},
      {u"5 W", 0, false, nullptr},  // known, but not declared to this statement
      {u"5Em", 0, false, "5000000000000000000 +- 500000000000000000 [m]"},
      {u"", 0, false, nullptr},
      {u"  +7 V  ", 0, false, "7 +- 0.5 [V]"},
      {u"+ 7", 0, false, nullptr},
      {u"1.2.3", 0, false, nullptr},
      {u"1. V", 0, false, nullptr},
      {u"5 5", 0, false, nullptr},
      {u"5 V\u00B7", 0, false, nullptr},
      {u"5 V\u00B2x", 0, false, nullptr},
      {u"5 V\u207B\u207B\u00B9", 0, false, nullptr},
      {u"5 V1", 0, false, nullptr},
      {u"5e99999999999999999999 V", 0, false, nullptr},
      {u"5e40000 V", 0, false, nullptr},  // beyond what a decimal holds: refused, not wrapped
      // Unit exponents beyond -32767..32767, written or reached by the product: refused, not wrapped.
      {u"5 V\u00B3\u00B2\u2077\u2076\u2078", 0, false, nullptr},
      {u"5 V\u00B3\u00B2\u2077\u2076\u2077\u00B7V", 0, false, nullptr},
      {u"5 V\u207B\u00B3\u00B2\u2077\u2076\u2077\u00B7V\u207B\u00B9", 0, false, nullptr},
      {u"5 V\u00B3\u00B2\u2077\u2076\u2077\u00B7V\u00B7V\u207B\u00B9", 0, false,
       "5 +- 0.5 [V\u00B3\u00B2\u2077\u2076\u2077]"},
      // Digits past the 33rd are dropped, but they still count for the magnitude.
      {u"1000000000000000000000000000000000", 0, false,
       "1000000000000000000000000000000000 +- 500000000000000000000000000000000 []"},
  };
  for (const auto& c : cases) {
    // Value<bxWideChar> supplies the thousand separator only for cases that name one; the others
    // pass no provider.
    TParseFixture F(true, c.Separator ? Value<bxWideChar>(c.Separator) : nullptr);
    // Only cases marked Percent set the percentage unit, so "5 V ± 2 %" is refused without it.
    // With it, 2 % of 5 V gives ±0.1 V.
    if (c.Percent) F.Item->SetRelativeUncertaintyPercentageUnit(Units().Percent);
    // A unitless 42 is preset in Result, so a refused case can be checked against the unchanged
    // value.
    TDecimalQuantity Before{Dec(u"42"), {}, nullptr};
    TResultCache& R = **F.Result.Ref();
    R.RecValue.VDecimalQuantity = Before;
    R.RecValue.VType = bxDecimalQuantity;
    R.RecValueStatus = sOk;
    F.Run(c.Text);
    const std::string Name = ToUTF8(UnicodeString(c.Text));
    // Succeeded receives a value in every case; only its boolean says whether the text was
    // accepted.
    ASSERT_EQ(F.Succeeded.Status(), sOk) << Name;
    EXPECT_EQ(F.Succeeded.Slot->RecValue.VBoolean, c.Expected != nullptr) << Name;
    ASSERT_EQ(F.Result.Status(), sOk) << Name;
    // A refused text leaves the result as it was.
    EXPECT_EQ(Show(F.Result.Slot->RecValue.VDecimalQuantity), c.Expected ? c.Expected : Show(Before)) << Name;
  }
}

// The percentage unit marking relative uncertainties is still accepted as the value's own unit. It
// stops being accepted only once the discard option is set.
TEST(DecimalQuantityParse, PercentageUnitCanBeRefusedForTheValue) {
  TParseFixture F;
  F.Item->SetRelativeUncertaintyPercentageUnit(Units().Percent);
  F.Run(u"5 %");
  EXPECT_TRUE(F.Succeeded.Slot->RecValue.VBoolean);
  F.Item->SetDiscardRelativeUncertaintyPercentageUnit(true);
  F.Run(u"5 %");
  EXPECT_FALSE(F.Succeeded.Slot->RecValue.VBoolean);
}

// Without a Succeeded variable, a refused text raises ETarnic, and the message carries the text.
// The item still parses the next text normally.
TEST(DecimalQuantityParse, WithoutSucceededARefusedTextRaisesWithTheText) {
  TParseFixture F(false);
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { F.Run(u"5 X"); }),
            "String could not be converted to a decimal quantity: 5 X");
  F.Run(u"5 mV");
  EXPECT_EQ(Show(F.Result.Slot->RecValue.VDecimalQuantity), "0.005 +- 0.0005 [V]");
}

// F is executed before any text was stored, so the expression cannot be acquired. G's separator
// provider has no value, so ThousandSeparator fails instead.
TEST(DecimalQuantityParse, ValuesThatCannotBeObtainedAndClashingSymbols) {
  TParseFixture F;
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { F.Item->Execute(); }),
            "TDecimalQuantityParseProcessItem: error acquiring Expression");
  TParseFixture G(true, NoValue(bxWideChar));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { G.Run(u"1 V"); }),
            "TDecimalQuantityParseProcessItem: error acquiring ThousandSeparator");
  // "mm" would be both the millimetre and a second unit of this spelling.
  PUnit Other = UnitRegister().NewUnit(u"mm", nullptr, {}, false, Kilo);
  // The symbol "mm" clashes with milli plus the metre already added to F, so AddUnit raises.
  EXPECT_EQ(RaisedMessage<Exception>([&] { F.Item->AddUnit(Other); }), "Conflicting unit symbol or prefix");
  // Adds the volt again under the symbol "volt", allowing only the milli prefix. "3 mvolt" then
  // yields 0.003 V with ±0.0005 V, half of 1 mV.
  F.Item->AddUnit(Units().V, u"volt", {Milli});
  F.Run(u"3 mvolt");
  EXPECT_EQ(Show(F.Result.Slot->RecValue.VDecimalQuantity), "0.003 +- 0.0005 [V]");
}

// ---- format -----------------------------------------------------------------------------------------

// One group delivering into Unit, Scaled and ScaledU; matches for mV from 0.001 V, V from 1 V and kV
// from 1000 V, and one for the watt taken only when the value is in watts exactly.
struct TFormatFixture {
  // Input supplies the quantity. Unit receives the display symbol, Scaled the value divided by 10
  // to the match's exponent, and ScaledU the uncertainty divided likewise.
  TVariable Input, Unit, Scaled, ScaledU;
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  TComPtr<TDecimalQuantityFormatProcessItem> Item;
  PDecimalQuantityFormatGroupRecord Group = nullptr;
  // Log records, in order, which of the fixture's process items ran.
  std::vector<std::string> Log;

  // A null Digits provider means the selection uses the exact value, with no rounding to
  // significant digits.
  explicit TFormatFixture(TComPtr<IValueProvider> Digits = nullptr) {
    Item = New<TDecimalQuantityFormatProcessItem>(Input.Provider(bxDecimalQuantity));
    Group = Item->NewGroup(Body->GetProcessFlowControl(), Unit.Ref(), Scaled.Ref(), ScaledU.Ref(),
                           std::move(Digits));
    // The group's items run after the chosen match's own item, which gives logs like "mV;group".
    Item->GroupProcessItems(Group)->AddItem(Do([this] { Log.push_back("group"); }));
    const TDecimal Milli = Dec(u"0.001"), One = Dec(u"1"), Kilo = Dec(u"1000");
    PUnitString V = Units().V->RecUnitString;
    // Arguments are the unit string, the decimal exponent, whether other units of the same base
    // units match, the symbol, the bounds, the group and the match's own item. For 0.0123 V the
    // exponent -3 gives 12.3 mV.
    Item->AddMatch(V, -3, true, u"mV", &Milli, &One, Group, Do([this] { Log.push_back("mV"); }));
    Item->AddMatch(V, 0, true, u"V", &One, &Kilo, Group, nullptr);
    Item->AddMatch(V, 3, true, u"kV", &Kilo, nullptr, Group, nullptr);
    // The flag is false here, so only the watt's own unit string matches; a separately built V·A
    // product falls to otherwise.
    Item->AddMatch(Units().W->RecUnitString, 0, false, u"W", nullptr, nullptr, Group, nullptr);
    // Matches unitless quantities with no bounds. With exponent 2, 250 ± 10 becomes 2.5 ± 0.1
    // "hundreds".
    Item->AddMatch(nullptr, 2, true, u"hundreds", nullptr, nullptr, Group, nullptr);
    // Otherwise items run when no match applies, for example 0 V, which lies below every minimum.
    Item->GetOtherwiseItems(Body->GetProcessFlowControl())->AddItem(Do([this] {
      Log.push_back("otherwise");
    }));
    // The statement is added to Body so that it runs through the block's flow control.
    Body->AddItem(Item->ProcessItemInt(nullptr));
  }
  // Returns the log joined with ";". If Unit received a value, the symbol and the scaled value and
  // uncertainty are appended; an otherwise case therefore shows only "otherwise;".
  std::string Run(std::u16string_view Value, std::u16string_view Uncertainty, PUnitString U) {
    Log.clear();
    TResultCache& C = **Input.Ref();
    ClearResultCache(C);
    C.RecValue.VDecimalQuantity =
        TDecimalQuantity{Dec(Value), static_cast<TUnsignedSmallDecimal>(Dec(Uncertainty)), U};
    C.RecValue.VType = bxDecimalQuantity;
    C.RecValueStatus = sOk;
    Body->ExecuteItems();
    std::string R;
    for (auto& L : Log) R += L + ";";
    if (Unit.Status() == sOk)
      R += ToUTF8(UnicodeString(Unit.Slot->RecValue.VUnicodeString.View())) + " " +
           ToUTF8(DecimalToStrDefaultSeparators(Scaled.Slot->RecValue.VDecimal, 30, LimitedDecimalPlaces,
                                                false)) +
           " +- " +
           ToUTF8(DecimalToStrDefaultSeparators(ScaledU.Slot->RecValue.VDecimal, 30, LimitedDecimalPlaces,
                                                false));
    return R;
  }
};

TEST(DecimalQuantityFormat, ChoosesTheDisplayUnitByUnitAndMagnitude) {
  const PUnitString V = Units().V->RecUnitString;
  const TUnitCombiElement VA[] = {{Units().V, 1}, {Units().A, 1}};
  const PUnitString VTimesA = UnitRegister().GetUnitString(VA, 2);
  struct TCase {
    std::u16string Value, Uncertainty;
    PUnitString Unit;
    std::string Expected;
  } cases[] = {
      {u"0.0123", u"0.0005", V, "mV;group;mV 12.3 +- 0.5"},
      {u"-0.0123", u"0", V, "mV;group;mV -12.3 +- 0"},
      {u"0", u"0", V, "otherwise;"},  // below every minimum
      {u"12.5", u"0.25", V, "group;V 12.5 +- 0.25"},
      {u"999.96", u"0", V, "group;V 999.96 +- 0"},  // no rounding without digits
      {u"1500", u"1", V, "group;kV 1.5 +- 0.001"},
      {u"3", u"0", Units().m->RecUnitString, "otherwise;"},  // no match for the unit at all
      {u"3", u"0", Units().W->RecUnitString, "group;W 3 +- 0"},
      {u"3", u"0", VTimesA, "otherwise;"},  // same base units, another unit string
      {u"250", u"10", nullptr, "group;hundreds 2.5 +- 0.1"},
  };
  for (const auto& c : cases) {
    TFormatFixture F;
    EXPECT_EQ(F.Run(c.Value, c.Uncertainty, c.Unit), c.Expected) << ToUTF8(UnicodeString(c.Value));
  }
}

// The kW match expands the watt, so the separately built V·A string with 2000 falls to it. With
// exponent 3 it delivers 2.
TEST(DecimalQuantityFormat, MatchOfExpandedUnitTakesEveryUnitOfTheSameBaseUnits) {
  TFormatFixture F;
  const TUnitCombiElement VA[] = {{Units().V, 1}, {Units().A, 1}};
  F.Item->AddMatch(Units().W->RecUnitString, 3, true, u"kW", nullptr, nullptr, F.Group, nullptr);
  EXPECT_EQ(F.Run(u"2000", u"0", UnitRegister().GetUnitString(VA, 2)), "group;kW 2 +- 0");
}

// With 4 significant digits, 999.96 rounds to 1000 for choosing the match, so kV is chosen. The
// delivered 0.99996 ± 0.00004 is unrounded. A digit count of 255 is accepted, while 256 or no
// value fails to be acquired.
TEST(DecimalQuantityFormat, SignificantDigitsRoundOnlyTheSelection) {
  TFormatFixture F(Value<bxUInt32>(4u));
  // 999.96 V rounds to 1000 V and so selects kV, while the delivered value stays exact.
  EXPECT_EQ(F.Run(u"999.96", u"0.04", Units().V->RecUnitString), "group;kV 0.99996 +- 0.00004");

  TFormatFixture Max(Value<bxUInt32>(255u));
  EXPECT_EQ(Max.Run(u"999.96", u"0", Units().V->RecUnitString), "group;V 999.96 +- 0");
  TFormatFixture TooMany(Value<bxUInt32>(256u));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { TooMany.Run(u"1", u"0", nullptr); }),
            "TDecimalQuantityFormatProcessItem: error acquiring SignificantDigits");
  TFormatFixture NoDigits(NoValue(bxUInt32));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { NoDigits.Run(u"1", u"0", nullptr); }),
            "TDecimalQuantityFormatProcessItem: error acquiring SignificantDigits");
}

// Clearing the input cache leaves no value to acquire, so executing the body raises.
TEST(DecimalQuantityFormat, NoValueRaisesAndNoMatchWithoutOtherwiseKeepsTheVariables) {
  TFormatFixture F;
  ClearResultCache(**F.Input.Ref());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { F.Body->ExecuteItems(); }),
            "TDecimalQuantityFormatProcessItem: error acquiring Expression");

  TVariable In, U, S, SU;
  auto Item = New<TDecimalQuantityFormatProcessItem>(In.Provider(bxDecimalQuantity));
  auto Body = New<TProcessBlockItemList>();
  // This item has no otherwise items, and 0.5 V lies below the only match's minimum of 1. The U
  // variable is therefore never written and keeps no value.
  auto G = Item->NewGroup(Body->GetProcessFlowControl(), U.Ref(), S.Ref(), SU.Ref(), nullptr);
  const TDecimal One = Dec(u"1");
  Item->AddMatch(Units().V->RecUnitString, 0, true, u"V", &One, nullptr, G, nullptr);
  TResultCache& C = **In.Ref();
  C.RecValue.VDecimalQuantity = TDecimalQuantity{Dec(u"0.5"), {}, Units().V->RecUnitString};
  C.RecValue.VType = bxDecimalQuantity;
  C.RecValueStatus = sOk;
  Item->Execute();
  EXPECT_EQ(U.Status(), sNoValue);
}

// The product unit string used as a match key stays the same record across CleanUp, and the format
// item still matches it.
TEST(DecimalQuantityFormat, KeysSurviveAUnitCleanUp) {
  TFormatFixture F;
  const TUnitCombiElement VA[] = {{Units().V, 1}, {Units().A, 1}};
  PUnitString Product = UnitRegister().GetUnitString(VA, 2);
  F.Item->AddMatch(Product, 0, false, u"VA", nullptr, nullptr, F.Group, nullptr);
  UnitRegister().CleanUp();
  // The product is the same record after the clean-up: it was reported in use.
  EXPECT_EQ(UnitRegister().GetUnitString(VA, 2), Product);
  EXPECT_EQ(F.Run(u"3", u"0", Product), "group;VA 3 +- 0");
}

}  // namespace
