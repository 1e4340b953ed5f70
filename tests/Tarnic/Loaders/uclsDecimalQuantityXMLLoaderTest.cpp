// The decimal-quantity statements read from program files: the Unit children of a parse, with their
// symbols, prefixes and percentage use, and the groups and matches of a format with their bounds in
// display units.
#include "Tarnic/Loaders/uclsDecimalQuantityXMLLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

// Renders a decimal as UTF-8 text so that every expected value below is compared as a plain
// string, e.g. "1.2345" or "2000".
std::string Show(const TDecimal& D) {
  return ToUTF8(DecimalToStrDefaultSeparators(D, 30, LimitedDecimalPlaces, false));
}

// Globals: Text (the text to parse), Q (the result), Ok, and Name and Val for what a format delivers.
class DecimalQuantityLoad : public LoaderFixture {
 protected:
  // Out is registered before the loader and handler are built; Text, Q, Ok, Name and Val are added
  // only after Handler->Init().
  void SetUp() override {
    // The grammar is built once, so the core loaders join before the root handler is made.
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines);
    Loader->Init();  // the core statement loaders, the decimal-quantity ones among them
    Handler = New<TTestRootHandler>(*Loader, Root.R, false);
    Handler->Init();
    Root.R.AddLocal(u"Text"_us, Text.Ref(), Root.R.GetDataTypeInfo(u"UnicodeString"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"Q"_us, Q.Ref(), Root.R.GetDataTypeInfo(u"DecimalQuantity"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"Ok"_us, Ok.Ref(), Root.R.GetDataTypeInfo(u"Boolean"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"Name"_us, Name.Ref(), Root.R.GetDataTypeInfo(u"UnicodeString"_us), {sOk, sNoValue});
    Root.R.AddLocal(u"Val"_us, Val.Ref(), Root.R.GetDataTypeInfo(u"Decimal"_us), {sOk, sNoValue});
  }
  // Clears the Text slot before writing, so nothing from the previous case survives, then marks it
  // sOk so the parse reads it as a set value.
  void Set(std::u16string_view S) {
    TResultCache& C = **Text.Ref();
    ClearResultCache(C);
    C.RecValue.SetUnicodeString(UnicodeString(S));
    C.RecValueStatus = sOk;
  }
  // Gives "refused" when Ok is unset or false; otherwise value, uncertainty and unit, e.g. "2
  // kvolt" gives "2000 +- 500 [V]": the value scaled to volts and half a kilovolt of uncertainty.
  std::string Parsed() {
    if (Ok.Status() != sOk || !Ok.Slot->RecValue.VBoolean) return "refused";
    const TDecimalQuantity& R = Q.Slot->RecValue.VDecimalQuantity;
    return Show(R.RecValue) + " +- " + Show(static_cast<TDecimal>(R.RecUncertainty)) + " [" +
           ToUTF8(UnitRegister().UnitStringToStr(R.RecUnit)) + "]";
  }
  // Gives "nothing" when Name was never set and "-" for a Val without sOk, which is what the
  // Otherwise branch leaves ("other -").
  std::string Formatted() {
    if (Name.Status() != sOk) return "nothing";
    return ToUTF8(UnicodeString(Name.Slot->RecValue.VUnicodeString.View())) + " " +
           (Val.Status() == sOk ? Show(Val.Slot->RecValue.VDecimal) : "-");
  }

  Tarnic::Testing::TVariable Text, Q, Ok, Name, Val;
};

// Declares Volt with symbol V and prefixes m and k, and Pct with symbol %; the tests prepend it to
// their blocks.
constexpr const char* cUnits =
    "<Type><Unit Identifier='Volt' Symbol='V' Prefixes='m k'/><Unit Identifier='Pct' Symbol='%'/></Type>";

// The second Volt child adds the symbol "volt" with only the k prefix, so "2 kvolt" parses but "5
// mvolt" does not.
TEST_F(DecimalQuantityLoad, ParseAcceptsTheUnitsItsChildrenName) {
  ASSERT_EQ(Load(std::string(cUnits) +
                 "<Block><DecimalQuantity.Parse Expression='Text' Result='Q' Succeeded='Ok' "
                 "ThousandSeparator=\"','\">"
                 "<Unit Identifier='Volt'/><Unit Identifier='Volt' Symbol='volt' Prefixes='k'/>"
                 "<Unit Identifier='Pct' PercUse='OnlyRelativeUncertainty'/>"
                 "</DecimalQuantity.Parse></Block>"),
            "");
  // Worked cases: "1,234.5 mV" uses the ',' thousand separator and half a last digit, 0.05 mV =
  // 0.00005 V; "5 V ± 2 %" gives 2 % of 5 = 0.1.
  const struct {
    std::u16string Text;
    const char* Expected;
  } cases[] = {
      {u"1,234.5 mV", "1.2345 +- 0.00005 [V]"},
      {u"2 kvolt", "2000 +- 500 [V]"},
      {u"5 V \u00B1 2 %", "5 +- 0.1 [V]"},
      {u"5 %", "refused"},  // the percentage unit only marks uncertainties
      {u"5 mvolt", "refused"},
  };
  // Every case reruns the same loaded program; the input text is appended to a failing
  // expectation.
  for (const auto& c : cases) {
    Set(c.Text);
    Run();
    EXPECT_EQ(Parsed(), c.Expected) << ToUTF8(UnicodeString(c.Text));
  }
}

TEST_F(DecimalQuantityLoad, ParseWithoutUnitsAndItsErrors) {
  ASSERT_EQ(Load("<Block><DecimalQuantity.Parse Expression='Text' Result='Q' Succeeded='Ok'/></Block>"), "");
  Set(u"12.5");
  Run();
  EXPECT_EQ(Parsed(), "12.5 +- 0.05 []");
  // Naming Volt twice with the same symbols conflicts; the next loads need a valid PercUse value
  // and a Result attribute.
  EXPECT_THAT(Load(std::string(cUnits) +
                   "<Block><DecimalQuantity.Parse Expression='Text' Result='Q'>"
                   "<Unit Identifier='Volt'/><Unit Identifier='Volt'/></DecimalQuantity.Parse></Block>"),
              WrappedAs("*Conflicting unit symbol or prefix*"));
  EXPECT_THAT(Load(std::string(cUnits) +
                   "<Block><DecimalQuantity.Parse Expression='Text' Result='Q'>"
                   "<Unit Identifier='Volt' PercUse='Sometimes'/></DecimalQuantity.Parse></Block>"),
              WrappedAs("*PercUse*"));
  EXPECT_THAT(Load("<Block><DecimalQuantity.Parse Expression='Text'/></Block>"), WrappedAs("*Result*"));
}

// Bounds apply to the value in the match's unit: 12.3 mV stays at most 1000 in mV; 2.5 V gives
// 2500 mV, above 1000, so V; 1500 V exceeds 1000 in V, so kV gives 1.5, named 'kilovolt' by
// UnitOverride.
TEST_F(DecimalQuantityLoad, FormatChoosesAMatchOfItsGroupsByBoundsInDisplayUnits) {
  ASSERT_EQ(
      Load(std::string(cUnits) +
           "<Block>"
           "<DecimalQuantity.Parse Expression='Text' Result='Q' Succeeded='Ok'><Unit Identifier='Volt'/>"
           "</DecimalQuantity.Parse>"
           "<DecimalQuantity.Format Expression='Q'>"
           "<Group MatchedUnit='U' ScaledValue='S' ScaledUncertaintyValue='SU'>"
           "<Match Unit='mV' ScaledValue.Max='1000'/>"
           "<Match Unit='V' ScaledValue.Min='1' ScaledValue.Max='1000'/>"
           "<Match Unit='kV' ScaledValue.Min='1' UnitOverride=\"'kilovolt'\"/>"
           "<Block><Execute Statement='Name := U'/><Execute Statement='Val := S'/></Block>"
           "</Group>"
           "<Otherwise><Execute Statement=\"Name := 'other'\"/></Otherwise>"
           "</DecimalQuantity.Format>"
           "</Block>"),
      "");
  const struct {
    std::u16string Text;
    const char* Expected;
  } cases[] = {{u"12.3 mV", "mV 12.3"}, {u"2.5 V", "V 2.5"}, {u"1500 V", "kilovolt 1.5"}, {u"7", "other -"}};
  // Name and Val are cleared per case because Otherwise sets only Name; a stale Val would
  // otherwise show for "7".
  for (const auto& c : cases) {
    ClearResultCache(**Name.Ref());
    ClearResultCache(**Val.Ref());
    Set(c.Text);
    Run();
    EXPECT_EQ(Formatted(), c.Expected) << ToUTF8(UnicodeString(c.Text));
  }
  // A Format with neither Group nor Otherwise is refused, whatever the message.
  EXPECT_THAT(Load("<Block><DecimalQuantity.Format Expression='Q'/></Block>"), WrappedAs("*"));
  // A Match unit that the parse can't resolve, "xV", is named in the error.
  EXPECT_THAT(
      Load(std::string(cUnits) +
           "<Block><DecimalQuantity.Format Expression='Q'><Group MatchedUnit='U' ScaledValue='S' "
           "ScaledUncertaintyValue='SU'><Match Unit='xV'/><Block/></Group></DecimalQuantity.Format></Block>"),
      WrappedAs("*xV*"));
}

}  // namespace
}  // namespace Vesk::LoaderTesting
