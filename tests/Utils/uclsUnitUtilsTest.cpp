/*
 * Exercises a register that interns products of units with exponents ("unit strings") so that
 * equal products are the same record. The tests compare pointers throughout. They check how
 * derived units expand to base units, how reciprocals and pair results are cached, how products
 * are written out, the multiply, divide, power and square root algebra, and the exponent range
 * limits. They also check unit compatibility, and clean-up that keeps only what registered
 * callbacks report or declarations hold. Thread safety of interning is checked too, along with the
 * prefix decoder, the symbol tree of prefixed spellings and the product length limit.
 */
#include "Utils/uclsUnitUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace Vesk {
namespace {

// Renders a unit string and converts it to UTF-8 so it can be compared with narrow literals; a
// null unit string renders as "" (see the first formatting case).
std::string Str(TUnitRegister& R, PUnitString S) { return ToUTF8(R.UnitStringToStr(S)); }

// A register of its own with the SI units a test needs: m, kg (gram with standard prefix kilo), s, and
// the derived N = kg·m·s⁻² and J = N·m.
struct UnitFixture : ::testing::Test {
  TUnitRegister R;
  TPrefixes All;
  PUnit m, g, s, N, J;
  UnitFixture() {
    // Includes every prefix from 0 to cPrefixCount-1, so each unit accepts any prefix.
    for (int P = 0; P < cPrefixCount; ++P) All.Include(TPrefix(P));
    m = R.NewUnit(u"m", nullptr, All, false, Kilo);
    // The true flag with Kilo makes the gram print with its standard prefix: the string of g alone
    // renders as "kg".
    g = R.NewUnit(u"g", nullptr, All, true, Kilo);
    s = R.NewUnit(u"s", nullptr, All, false, Kilo);
    // N is defined over g, m and s, and registered after them. Element order inside a unit string
    // follows registration, so m comes before s and N comes after all three.
    N = R.NewUnit(u"N", Of({{g, 1}, {m, 1}, {s, -2}}), All, false, Kilo);
    // J is defined through N rather than base units, so its expansion has to pass through N's own
    // expansion.
    J = R.NewUnit(u"J", Of({{N, 1}, {m, 1}}), All, false, Kilo);
  }
  // Interns the listed elements as one unit string. Order and repeats do not matter, and a product
  // whose exponents all cancel yields nullptr.
  PUnitString Of(std::initializer_list<TUnitCombiElement> E) { return R.GetUnitString(E.begin(), uint32_t(E.size())); }
  // The one-element unit string that NewUnit creates for a unit.
  PUnitString U(PUnit X) { return X->RecUnitString; }
};

// Repeated units are summed: m²·s⁻¹·m⁻¹ gives m·s⁻¹, and m·m⁻¹ cancels to nullptr, which stands
// for "no unit". A string made of base units only is its own expansion.
TEST_F(UnitFixture, InterningGivesOneRecordPerProductWhateverTheOrder) {
  PUnitString A = Of({{m, 1}, {s, -1}});
  EXPECT_EQ(Of({{s, -1}, {m, 1}}), A);
  EXPECT_EQ(Of({{m, 2}, {s, -1}, {m, -1}}), A);
  EXPECT_EQ(Of({{m, 1}}), U(m));
  EXPECT_EQ(Of({{m, 1}, {m, -1}}), nullptr);
  EXPECT_EQ(Of({}), nullptr);
  ASSERT_EQ(A->RecCount, 2u);
  EXPECT_EQ(A->RecElements[0].RecUnit, m);  // by registration order
  EXPECT_EQ(A->RecExpanded, A);
}

// N's own string differs from its definition, yet both share one expansion record. N·m =
// (g·m·s⁻²)·m = g·m²·s⁻², which is also J's expansion.
TEST_F(UnitFixture, DerivedUnitsShareTheExpansionOfTheirDefinition) {
  PUnitString Def = Of({{g, 1}, {m, 1}, {s, -2}});
  EXPECT_NE(U(N), Def);
  EXPECT_EQ(U(N)->RecExpanded, Def->RecExpanded);
  EXPECT_EQ(Def->RecExpanded, Def);
  // J = N·m expands through N into base units.
  EXPECT_EQ(U(J)->RecExpanded, Of({{g, 1}, {m, 2}, {s, -2}}));
  EXPECT_EQ(Of({{N, 1}, {m, 1}})->RecExpanded, U(J)->RecExpanded);
}

// Reciprocal links both records through RecCacheReversed, so taking the reciprocal of a reciprocal
// returns the original. The reciprocal of an expansion equals the expansion of the reciprocal.
TEST_F(UnitFixture, ReciprocalsAreCachedBothWays) {
  PUnitString Inv = R.Reciprocal(U(s));
  EXPECT_EQ(Inv, Of({{s, -1}}));
  EXPECT_EQ(U(s)->RecCacheReversed, Inv);
  EXPECT_EQ(Inv->RecCacheReversed, U(s));
  EXPECT_EQ(R.Reciprocal(Inv), U(s));
  PUnitString InvN = R.Reciprocal(U(N));
  EXPECT_EQ(InvN->RecExpanded, R.Reciprocal(U(N)->RecExpanded));
  EXPECT_EQ(R.Reciprocal(nullptr), nullptr);
}

// Higher exponents are written first and ties keep registration order, so m² precedes kg and m
// precedes N. An exponent of 1 is omitted. Other exponents are written with one superscript digit
// per decimal digit, and a superscript minus for negative values.
TEST_F(UnitFixture, UnitStringToStrOrdersByExponentThenRegistration) {
  struct {
    PUnitString S;
    const char* Text;
  } Cases[] = {
      {nullptr, ""},
      {Of({{m, 1}, {s, -2}}), "m\u00B7s\u207B\u00B2"},
      {Of({{s, -1}}), "s\u207B\u00B9"},
      {U(g), "kg"},
      {Of({{g, 1}, {m, 2}, {s, -2}}), "m\u00B2\u00B7kg\u00B7s\u207B\u00B2"},
      {U(N), "N"},
      {Of({{N, 1}, {m, 1}}), "m\u00B7N"},
      {Of({{m, 10}, {s, -123}}), "m\u00B9\u2070\u00B7s\u207B\u00B9\u00B2\u00B3"},
  };
  for (auto& C : Cases) EXPECT_EQ(Str(R, C.S), C.Text);
}

// A null operand means no unit. Multiplying by it or dividing by it leaves the other side
// unchanged, and dividing "no unit" by s gives s⁻¹.
TEST_F(UnitFixture, OperateHandlesNoUnitAndCachesPairsInEitherOrder) {
  using enum TUnitRegister::TOperation;
  EXPECT_EQ(R.Operate(U(m), nullptr, uoMultiply), U(m));
  EXPECT_EQ(R.Operate(U(m), nullptr, uoDivide), U(m));
  EXPECT_EQ(R.Operate(nullptr, U(s), uoDivide), Of({{s, -1}}));
  EXPECT_EQ(R.Operate(nullptr, U(s), uoMultiply), U(s));
  EXPECT_EQ(R.Operate(nullptr, nullptr, uoDivide), nullptr);
  PUnitString MS = R.Operate(U(m), U(s), uoMultiply);
  EXPECT_EQ(MS, Of({{m, 1}, {s, 1}}));
  EXPECT_EQ(R.Operate(U(s), U(m), uoMultiply), MS);
  // Counts the registered strings before repeating a call, to show that the cached pair answers it
  // without registering anything new.
  const uint32_t Strings = R.UnitStringCount();
  EXPECT_EQ(R.Operate(U(s), U(m), uoMultiply), MS);
  EXPECT_EQ(R.UnitStringCount(), Strings);
  PUnitString V = R.Operate(U(m), U(s), uoDivide);
  EXPECT_EQ(V, Of({{m, 1}, {s, -1}}));
  EXPECT_EQ(R.Operate(V, U(s), uoMultiply), U(m));
  // m/m cancels completely, so the quotient is no unit.
  EXPECT_EQ(R.Operate(U(m), U(m), uoDivide), nullptr);
  // Results stay in the operands' own units.
  EXPECT_EQ(R.Operate(U(N), U(m), uoMultiply), Of({{N, 1}, {m, 1}}));
}

// Power multiplies every exponent, and power 0 cancels to nullptr. Sqrt halves every exponent and
// rejects an odd one.
TEST_F(UnitFixture, PowerAndSqrt) {
  PUnitString V = Of({{m, 1}, {s, -1}});
  EXPECT_EQ(R.Power(V, 2), Of({{m, 2}, {s, -2}}));
  EXPECT_EQ(R.Power(V, 1), V);
  EXPECT_EQ(R.Power(V, -1), Of({{m, -1}, {s, 1}}));
  EXPECT_EQ(R.Power(U(m), 0), nullptr);
  EXPECT_EQ(R.Power(nullptr, 3), nullptr);
  EXPECT_EQ(R.Sqrt(Of({{m, 2}, {s, -2}})), V);
  EXPECT_EQ(R.Sqrt(nullptr), nullptr);
  // The count is taken before Of({{m, 3}}) interns m³, which is why exactly one new string is
  // expected after the failing Sqrt.
  const uint32_t Strings = R.UnitStringCount();
  try {
    R.Sqrt(Of({{m, 3}}));
    FAIL();
  } catch (const Exception& E) {
    // The exception's exact class is the base Exception, not one of its subclasses.
    EXPECT_EQ(E.ClassType(), Exception::StaticClass());
    EXPECT_EQ(ToUTF8(E.Message()), "Cannot take square root of unit");
  }
  EXPECT_EQ(R.UnitStringCount(), Strings + 1);  // m³ only; no half result
}

// An exponent never wraps into another unit: every combination whose exponent leaves -32767..32767
// raises, naming the unit as written and the exponent it would have, and registers nothing; the same
// operation raises again. Only a unit's total counts, and the range holds in base units too.
TEST_F(UnitFixture, ExponentsBeyondTheRangeRaiseNamingTheUnit) {
  using enum TUnitRegister::TOperation;
  // The operands are interned before the loop, so that the per-case count of unit strings measures
  // only the refused operation.
  PUnitString M32767 = Of({{m, 32767}}), MinusM32767 = Of({{m, -32767}}), M256 = Of({{m, 256}});
  PUnitString G16384 = Of({{g, 16384}});
  R.Reciprocal(U(m));  // the divisor's reciprocal is a unit string of its own, registered before
  struct {
    const char* Name;
    std::function<PUnitString()> Operation;
    const char* Message;
  } Refused[] = {
      {"product", [&] { return R.Operate(M32767, U(m), uoMultiply); },
       "Unit \"m\" cannot take exponent 32768: exponents lie within -32767 to 32767"},
      {"quotient", [&] { return R.Operate(MinusM32767, U(m), uoDivide); },
       "Unit \"m\" cannot take exponent -32768: exponents lie within -32767 to 32767"},
      {"square", [&] { return R.Power(G16384, 2); },
       "Unit \"kg\" cannot take exponent 32768: exponents lie within -32767 to 32767"},
      {"power to zero in 16 bits", [&] { return R.Power(M256, 256); },
       "Unit \"m\" cannot take exponent 65536: exponents lie within -32767 to 32767"},
      {"power of the lowest exponent", [&] { return R.Power(U(m), -32768); },
       "Unit \"m\" cannot take exponent -32768: exponents lie within -32767 to 32767"},
      {"literal product",
       [&] {
         // Repeats are summed before the range check: 20000 + 20000 = 40000, even though each
         // element fits.
         return Of({{m, 20000}, {s, 1}, {m, 20000}});
       },
       "Unit \"m\" cannot take exponent 40000: exponents lie within -32767 to 32767"},
      {"one element",
       [&] {
         // -32768 fits in 16 bits but lies outside the symmetric range.
         return Of({{s, -32768}});
       },
       "Unit \"s\" cannot take exponent -32768: exponents lie within -32767 to 32767"},
      // N²⁰⁰⁰⁰ is written within the range; in base units it is kg²⁰⁰⁰⁰·m²⁰⁰⁰⁰·s⁻⁴⁰⁰⁰⁰.
      {"expansion",
       [&] {
         // s⁻² raised to 20000 gives s⁻⁴⁰⁰⁰⁰ in the expansion, so the error names s rather than N.
         return Of({{N, 20000}});
       },
       "Unit \"s\" cannot take exponent -40000: exponents lie within -32767 to 32767"},
      {"power through the expansion", [&] { return R.Power(U(N), 16384); },
       "Unit \"s\" cannot take exponent -32768: exponents lie within -32767 to 32767"},
  };
  // Each case runs twice, and the count must not change at all, so a refusal leaves no partial
  // record behind that would alter the second attempt.
  for (auto& C : Refused) {
    const uint32_t Strings = R.UnitStringCount();
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      try {
        C.Operation();
        ADD_FAILURE() << C.Name << ": no exception";
      } catch (const EUnitUtils& E) {
        EXPECT_EQ(ToUTF8(E.Message()), C.Message) << C.Name;
      }
    }
    EXPECT_EQ(R.UnitStringCount(), Strings) << C.Name;
  }

  // The edges of the range, and totals within it whatever the partial sums.
  EXPECT_EQ(R.Operate(Of({{m, 32766}}), U(m), uoMultiply), M32767);
  EXPECT_EQ(R.Operate(Of({{m, -32766}}), U(m), uoDivide), MinusM32767);
  EXPECT_EQ(R.Reciprocal(M32767), MinusM32767);
  EXPECT_EQ(R.Power(U(m), -32767), MinusM32767);
  EXPECT_EQ(R.Power(M32767, -1), MinusM32767);
  // The partial sum reaches 60000, but only the total of 30000 is checked.
  EXPECT_EQ(Of({{m, 30000}, {m, 30000}, {m, -30000}}), Of({{m, 30000}}));
  // 32767 + (-32767) cancels to no unit.
  EXPECT_EQ(R.Operate(M32767, MinusM32767, uoMultiply), nullptr);
  // A derived unit whose expansion fits is registered with that expansion.
  PUnitString N16383 = R.Power(U(N), 16383);
  EXPECT_EQ(N16383->RecExpanded, Of({{g, 16383}, {m, 16383}, {s, -32766}}));
}

// Compatibility compares expansions. N matches its definition but not J, two empty strings are
// compatible, and "no unit" is not compatible with m.
TEST_F(UnitFixture, CompatibilityAndAdoption) {
  PUnitString Def = Of({{g, 1}, {m, 1}, {s, -2}});
  EXPECT_TRUE(CompatibleUnits(TUnitString{U(N)}, TUnitString{Def}));
  EXPECT_FALSE(CompatibleUnits(TUnitString{U(N)}, TUnitString{U(J)}));
  EXPECT_TRUE(CompatibleUnits(TUnitString{}, TUnitString{}));
  EXPECT_FALSE(CompatibleUnits(TUnitString{}, TUnitString{U(m)}));

  PUnitString Units = Def;
  // When the units are compatible, AdoptCompatibleUnit replaces the variable with the expected
  // unit string.
  AdoptCompatibleUnit(Units, U(N));
  EXPECT_EQ(Units, U(N));
  struct {
    PUnitString Units, Expected;
    const char* Message;
  } Bad[] = {
      {U(m), U(s), "Unit \"s\" was expected instead of unit \"m\""},
      {nullptr, U(m), "Unit \"m\" was expected instead of unit \"\""},
      {U(J), nullptr, "Unit \"\" was expected instead of unit \"J\""},
  };
  // On a mismatch, EUnitMismatch names the expected unit first and the actual unit second, with no
  // unit shown as "". The variable is left unchanged, and CheckCompatibleUnits raises for the same
  // pairs.
  for (auto& C : Bad) {
    PUnitString X = C.Units;
    try {
      AdoptCompatibleUnit(X, C.Expected);
      ADD_FAILURE() << C.Message;
    } catch (const EUnitMismatch& E) {
      EXPECT_EQ(ToUTF8(E.Message()), C.Message);
      EXPECT_EQ(X, C.Units);
    }
    EXPECT_THROW(CheckCompatibleUnits(C.Units, C.Expected), EUnitMismatch);
  }
  EXPECT_NO_THROW(CheckCompatibleUnits(Def, U(N)));
}

// With no callbacks and no reference counts, CleanUp removes every unit and every unit string,
// including the ones produced by Operate.
TEST(UnitRegisterCleanUp, WithoutHoldersEverythingGoes) {
  TUnitRegister R;
  PUnit m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
  PUnit s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
  TUnitCombiElement E[] = {{m, 1}, {s, -1}};
  R.Operate(R.GetUnitString(E, 2), s->RecUnitString, TUnitRegister::uoMultiply);
  R.CleanUp();
  EXPECT_EQ(R.UnitCount(), 0u);
  EXPECT_EQ(R.UnitStringCount(), 0u);
}

TEST(UnitRegisterCleanUp, ReportedAndDeclaredUnitsSurviveAndStayValid) {
  TUnitRegister R;
  PUnit m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
  PUnit s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
  PUnit kg = R.NewUnit(u"kg", nullptr, {}, false, Kilo);
  TUnitCombiElement Def[] = {{kg, 1}, {m, 1}, {s, -2}};
  PUnit N = R.NewUnit(u"N", R.GetUnitString(Def, 3), {}, false, Kilo);
  PUnit Hz = R.NewUnit(u"Hz", R.Reciprocal(s->RecUnitString), {}, false, Kilo);
  PUnit Junk = R.NewUnit(u"junk", nullptr, {}, false, Kilo);
  R.Operate(Junk->RecUnitString, m->RecUnitString, TUnitRegister::uoMultiply);
  // Hz has a reference count, so CleanUp keeps it and also keeps s, which its definition names.
  ++Hz->RecRefCount;  // a declaration holds Hz

  // The holder keeps N⁻¹ only: its expansion and reciprocals name kg, m and s, which no declaration
  // holds; they must survive with it.
  PUnitString Held = R.Reciprocal(N->RecUnitString);
  PUsedUnitStringsCallbackRecord Handle = nullptr;
  int Calls = 0;
  // The callback adds Held on every CleanUp, which protects N⁻¹ and everything it refers to.
  R.RegisterCallback(Handle, [&](TUsedUnitStringsRegister& Reg) {
    ++Calls;
    Reg.Add(Held);
  });
  PUsedUnitStringsCallbackRecord Same = Handle;
  // Handle is already set, so this second registration keeps the first callback: Calls then counts
  // one per CleanUp, which is why it reaches 2 after two clean-ups.
  R.RegisterCallback(Handle, [&](TUsedUnitStringsRegister&) { ++Calls; });
  EXPECT_EQ(Handle, Same);

  R.CleanUp();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(R.UnitCount(), 5u);  // all but junk
  // Marks counted during CleanUp are undone afterwards: Hz returns to its declaration count of 1,
  // while m and Held go back to 0.
  EXPECT_EQ(Hz->RecRefCount, 1u);
  EXPECT_EQ(m->RecRefCount, 0u);
  EXPECT_EQ(Held->RecRefCount, 0u);
  // Every surviving record is whole and still interned: reading and recomputing it touches only live
  // memory (AddressSanitizer checks) and finds the same records.
  EXPECT_EQ(ToUTF8(R.UnitStringToStr(Held->RecExpanded)), "s\u00B2\u00B7m\u207B\u00B9\u00B7kg\u207B\u00B9");
  EXPECT_EQ(R.Reciprocal(Held), N->RecUnitString);
  EXPECT_EQ(R.GetUnitString(Def, 3), N->RecUnitString->RecExpanded);
  EXPECT_EQ(ToUTF8(R.UnitStringToStr(R.Reciprocal(Hz->RecUnitString))), "Hz\u207B\u00B9");

  // A second CleanUp with the same holders removes nothing.
  const uint32_t Units = R.UnitCount(), Strings = R.UnitStringCount();
  R.CleanUp();
  EXPECT_EQ(R.UnitCount(), Units);
  EXPECT_EQ(R.UnitStringCount(), Strings);

  R.UnRegisterCallback(Handle);
  // Unregistering a null handle is accepted.
  R.UnRegisterCallback(nullptr);
  R.CleanUp();
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(R.UnitCount(), 2u);  // Hz, held by its declaration, and s, which its expansion names
}

// ReportBoxedValueUnitString reads the unit strings held by unit-string, quantity and
// decimal-quantity boxes, and skips an int64 box. Units a, b and c survive, while d, which nothing
// holds, is removed.
TEST(UnitRegisterCleanUp, ReportBoxedValueUnitStringTakesTheThreeUnitKinds) {
  TUnitRegister R;
  PUnit a = R.NewUnit(u"a", nullptr, {}, false, Kilo);
  PUnit b = R.NewUnit(u"b", nullptr, {}, false, Kilo);
  PUnit c = R.NewUnit(u"c", nullptr, {}, false, Kilo);
  R.NewUnit(u"d", nullptr, {}, false, Kilo);
  TBoxedValue V[4];
  V[0].VType = bxUnitString;
  V[0].VUnitString.RecValue = a->RecUnitString;
  V[1].VType = bxQuantity;
  V[1].VQuantity = TQuantity{1.0, 0.0, b->RecUnitString};
  V[2].VType = bxDecimalQuantity;
  V[2].VDecimalQuantity = TDecimalQuantity{};
  V[2].VDecimalQuantity.RecUnit = c->RecUnitString;
  V[3].VType = bxInt64;
  PUsedUnitStringsCallbackRecord Handle = nullptr;
  R.RegisterCallback(Handle, [&](TUsedUnitStringsRegister& Reg) {
    for (auto& X : V) ReportBoxedValueUnitString(Reg, X);
  });
  R.CleanUp();
  EXPECT_EQ(R.UnitCount(), 3u);
  R.UnRegisterCallback(Handle);
}

// Four threads divide all 64 ordered pairs of eight units, 200 times each, and render the results.
// The first round must give identical records in every thread; i == j cancels to nullptr.
TEST(UnitRegisterThreads, ConcurrentAlgebraInternsOneRecordPerProduct) {
  TUnitRegister R;
  std::vector<PUnit> Units;
  // Each unit gets a one-letter symbol from a to h.
  for (int i = 0; i < 8; ++i) Units.push_back(R.NewUnit(UnicodeString(std::u16string(1, char16_t(u'a' + i))), nullptr, {}, false, Kilo));
  std::vector<PUnitString> Results[4];
  std::vector<std::thread> Threads;
  for (int t = 0; t < 4; ++t)
    Threads.emplace_back([&, t] {
      for (int Round = 0; Round < 200; ++Round)
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j) {
            PUnitString P = R.Operate(Units[i]->RecUnitString, Units[j]->RecUnitString, TUnitRegister::uoDivide);
            if (Round == 0) Results[t].push_back(P);
            R.UnitStringToStr(P);
          }
    });
  for (auto& T : Threads) T.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(Results[t], Results[0]);
}

// Decode splits on spaces and tolerates extra ones. Empty or blank input gives an empty set. It
// rejects unknown symbols, repeated prefixes such as "kk", "dax", and "u" written for μ.
TEST(PrefixDecoder, DecodeAndStringToPrefix) {
  const auto& D = PrefixesDecoder();
  EXPECT_EQ(D.Decode(u" k  M "), (TPrefixes{Kilo, Mega}));
  EXPECT_EQ(D.Decode(u"da"), (TPrefixes{Deca}));
  EXPECT_EQ(D.Decode(u"d da \u03BC"), (TPrefixes{Deci, Deca, Micro}));
  EXPECT_EQ(D.Decode(u""), TPrefixes{});
  EXPECT_EQ(D.Decode(u"   "), TPrefixes{});
  for (std::u16string_view Bad : {u"q", u"kk", u"k q", u"dax", u"u"}) {
    try {
      D.Decode(Bad);
      ADD_FAILURE() << ToUTF8(Bad);
    } catch (const EUnitDecode& E) {
      EXPECT_EQ(ToUTF8(E.Message()), "Unable to decode prefixes");
    }
  }
  // StringToPrefix takes exactly one prefix symbol, with no spaces, and reports failure with the
  // singular message.
  EXPECT_EQ(D.StringToPrefix(u"\u03BC"), Micro);
  EXPECT_EQ(D.StringToPrefix(u"da"), Deca);
  EXPECT_EQ(D.StringToPrefix(u"Y"), Yotta);
  try {
    D.StringToPrefix(u"");
    ADD_FAILURE();
  } catch (const EUnitDecode& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Unable to decode prefix");
  }
  for (std::u16string_view Bad : {u"u", u"k ", u"kM", u"x"})
    EXPECT_THROW(D.StringToPrefix(Bad), EUnitDecode) << ToUTF8(Bad);
}

TEST(SymbolTree, SpellingsWithPrefixesAndScales) {
  TUnitRegister R;
  TPrefixes All;
  for (int P = 0; P < cPrefixCount; ++P) All.Include(TPrefix(P));
  // The tree stores each unit symbol together with its prefixed spellings.
  TSymbolNodeAllocater T(4096, alNativeSize, plGlobal);
  PUnit Pa = R.NewUnit(u"Pa", nullptr, All, false, Kilo);
  ASSERT_TRUE(T.AddSymbol(Pa));
  // "a" is the atto prefix, so the tree holds it as a path towards "aPa", but that node carries no
  // unit.
  PSymbolNode A = T.GetSymbol(u"a");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->RecUnit, nullptr);
  PSymbolNode KPa = T.GetSymbol(u"kPa");
  ASSERT_NE(KPa, nullptr);
  EXPECT_EQ(KPa->RecUnit, Pa);
  // RecScale is the decimal exponent of the prefix: 3 for k and 1 for da.
  EXPECT_EQ(KPa->RecScale, 3);
  EXPECT_EQ(T.GetSymbol(u"daPa")->RecScale, 1);
  EXPECT_EQ(T.GetSymbol(u"Pb"), nullptr);
  EXPECT_EQ(T.GetSymbol(u"xPa"), nullptr);
  EXPECT_EQ(T.GetSymbol(u""), nullptr);

  PUnit g = R.NewUnit(u"g", nullptr, All, true, Kilo);
  ASSERT_TRUE(T.AddSymbol(g));
  // Scales of the gram are measured from its standard kilo form: g is -3, kg is 0 and mg is -6.
  EXPECT_EQ(T.GetSymbol(u"g")->RecScale, -3);
  EXPECT_EQ(T.GetSymbol(u"kg")->RecScale, 0);
  EXPECT_EQ(T.GetSymbol(u"mg")->RecScale, -6);

  PUnit m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
  ASSERT_TRUE(T.AddSymbol(m));
  PUnit m2 = R.NewUnit(u"m", nullptr, {}, false, Kilo);
  // A second unit with the same symbol is refused, and the first one stays mapped.
  EXPECT_FALSE(T.AddSymbol(m2));
  EXPECT_EQ(T.GetSymbol(u"m")->RecUnit, m);
  // An alternative spelling with its own prefixes; "mm" of the metre collides with nothing.
  EXPECT_TRUE(T.AddSymbol(m, u"meter", {Milli}));
  EXPECT_EQ(T.GetSymbol(u"mmeter")->RecScale, -3);
}

}  // namespace
}  // namespace Vesk

namespace Vesk {
namespace {

// Builds 32769 distinct units with exponents cycling through 1 to 3. Products of up to 32768
// elements are interned, but one more element raises "Could not allocate unit string".
TEST(UnitRegisterLimits, LongProductsUseTheCoarsePoolsUpToTheirLimit) {
  TUnitRegister R;
  std::vector<TUnitCombiElement> E;
  for (int i = 0; i < 32769; ++i) {
    // i / 256 and i % 256 give each unit a distinct two-character symbol.
    char16_t Symbol[] = {char16_t(u'\u4E00' + i / 256), char16_t(u'\u4E00' + i % 256)};
    E.push_back({R.NewUnit(std::u16string_view(Symbol, 2), nullptr, {}, false, Kilo), int16_t(1 + i % 3)});
  }
  PUnitString Long = R.GetUnitString(E.data(), 20);
  ASSERT_NE(Long, nullptr);
  EXPECT_EQ(Long->RecCount, 20u);
  // Interning the same 20 elements again returns the same record.
  EXPECT_EQ(R.GetUnitString(E.data(), 20), Long);
  EXPECT_EQ(R.GetUnitString(E.data(), 32768)->RecCount, 32768u);
  try {
    R.GetUnitString(E.data(), 32769);
    ADD_FAILURE();
  } catch (const EUnitUtils& X) {
    EXPECT_EQ(ToUTF8(X.Message()), "Could not allocate unit string");
  }
}

}  // namespace
}  // namespace Vesk
