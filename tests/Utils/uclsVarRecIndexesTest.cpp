/*
 * Tests hash-index mappings that read keys and values from value providers. MapValue inserts, and
 * its options decide what happens on an existing key or a failed conversion; FindValue looks a key
 * up. Both can report the value found through a result cache. TKeyProvider supplies a fixed value
 * in every kind together with a chosen provider result, and TPrevious passes a result cache in the
 * pointer-to-pointer form the mappings take. The cases cover existing keys, int64 keys that
 * collide, letter-case rules for each key kind, decimal-quantity keys that survive a unit
 * clean-up, and the unimplemented boxed-to-boxed mapping.
 */
#include "Utils/uclsVarRecIndexes.h"

#include <gtest/gtest.h>

#include <memory>

#include "UtilsTestSupport.h"

namespace Vesk {
namespace {

using UtilsTest::Msg;

// A provider of one value in the kinds the mappings read, with the result it reports.
class TKeyProvider : public TBaseValueProviderTemplate {
 public:
  using TBaseValueProviderTemplate::GetValue;
  TKeyProvider(TProviderResult Result = sOk) : FResult(Result) {}
  TKeyProvider(TProviderResult Result, int64_t V) : FResult(Result), FInt(V) {}
  // Keeps the text in both 8-bit and UTF-16 form, so either kind of string mapping can read it.
  TKeyProvider(TProviderResult Result, std::string_view UTF8)
      : FResult(Result), FAnsi(UnicodeToAnsi(U(UTF8).view())), FUnicode(U(UTF8)) {}
  static TKeyProvider Int(int64_t V, TProviderResult R = sOk) { return TKeyProvider(R, V); }
  static TKeyProvider Text(std::string_view UTF8, TProviderResult R = sOk) { return TKeyProvider(R, UTF8); }
  // Fills the box with the int64 only when the result carries a value, and returns the configured
  // result either way.
  TProviderResult GetValue(TBoxedValue& V) override {
    if (HasValue(FResult)) {
      V.VInt64 = FInt;
      V.VType = bxInt64;
    }
    return FResult;
  }
  TProviderResult GetValue(TObject*& O) override { return Give(O, FObject); }
  TProviderResult GetValue(int64_t& V) override { return Give(V, FInt); }
  TProviderResult GetValue(AnsiString& V) override { return Give(V, FAnsi); }
  TProviderResult GetValue(UnicodeString& V) override { return Give(V, FUnicode); }
  TProviderResult GetValue(TDecimalQuantity& V) override { return Give(V, FDecimal); }
  // Reported as constant and of variant type.
  bool IsConstant() override { return true; }
  TBaseType GetVType() override { return bxVariant; }

  // The fields are public so that tests can set the object, decimal or int64 a provider hands out.
  TProviderResult FResult;
  int64_t FInt = 0;
  AnsiString FAnsi;
  UnicodeString FUnicode;
  TDecimalQuantity FDecimal;
  TObject* FObject = nullptr;

 private:
  template <class T>
  TProviderResult Give(T& Out, const T& V) {
    if (HasValue(FResult)) Out = V;
    return FResult;
  }
};

// A result cache reached as the mappings take it (a pointer to the cache's pointer).
struct TPrevious {
  TResultCache Cache;
  PResultCache Ptr = &Cache;
  // Overloading & lets a test write &Prev where the mappings expect a pointer to the cache's
  // pointer.
  PPResultCache operator&() { return &Ptr; }
  // Clears the cache when the holder goes out of scope, releasing whatever a lookup put into it.
  ~TPrevious() { ClearResultCache(Cache); }
};

// The first MapValue returns false for a new key, and repeating the key raises EKeyAlreadyExists.
// The cases run in order: the first one keeps the stored 7, so the second also reports 7 as the
// previous value and then stores 9.
TEST(Mapping, Int64OptionMatrix) {
  TMappingInt64ToInt64 M;
  auto K = TKeyProvider::Int(5), V7 = TKeyProvider::Int(7), V9 = TKeyProvider::Int(9);
  EXPECT_FALSE(M.MapValue(&K, &V7, nullptr, {}));
  try {
    M.MapValue(&K, &V9, nullptr, {});
    ADD_FAILURE();
  } catch (const EKeyAlreadyExists& E) {
    EXPECT_EQ(Msg(E), "Key already exists");
  }
  struct {
    TMappingOptions Options;
    int64_t Stored;
  } Cases[] = {
      {{TMappingOption::NoErrorOnExist, TMappingOption::DiscardOnExist}, 7},
      {{TMappingOption::NoErrorOnExist}, 9},
  };
  for (auto& C : Cases) {
    TPrevious Prev;
    EXPECT_TRUE(M.MapValue(&K, &V9, &Prev, C.Options));
    EXPECT_EQ(Prev.Cache.RecValueStatus, sOk);
    EXPECT_EQ(Prev.Cache.RecValue.VType, bxInt64);
    EXPECT_EQ(Prev.Cache.RecValue.VInt64, 7);  // the value before, in both cases
    TPrevious Now;
    EXPECT_TRUE(M.FindValue(&K, &Now, {}));
    EXPECT_EQ(Now.Cache.RecValue.VInt64, C.Stored);
  }
  EXPECT_EQ(M.Count(), 1u);
}

// 4294967297 is 2³² + 1, the same low 32 bits as 1, so the two keys must be told apart by value
// and not only by hash.
TEST(Mapping, Int64KeysThatHashAlikeStayApart) {
  TMappingInt64ToObject M;
  TObject A, B;
  auto K1 = TKeyProvider::Int(1), K2 = TKeyProvider::Int(4294967297);
  TKeyProvider VA, VB;
  VA.FObject = &A;
  VB.FObject = &B;
  EXPECT_FALSE(M.MapValue(&K1, &VA, nullptr, {}));
  EXPECT_FALSE(M.MapValue(&K2, &VB, nullptr, {}));
  TPrevious P;
  ASSERT_TRUE(M.FindValue(&K2, &P, {}));
  EXPECT_EQ(P.Cache.RecValue.VType, bxObject);
  EXPECT_EQ(P.Cache.RecValue.VObject, &B);
}

// Both a lossy key and a key that fails to convert raise EKeyConvert, and NoKeyConvertError turns
// that into a false return. An overflowing value raises EValueConvert unless NoValueConvertError
// is set; either way nothing is stored.
TEST(Mapping, KeyAndValueFailures) {
  TMappingCaseSensitiveUnicodeStringToInt64 M;
  auto Lossy = TKeyProvider::Text("a", sStringConversionDataLoss), Bad = TKeyProvider::Text("a", eprConvertError);
  auto Key = TKeyProvider::Text("a"), Val = TKeyProvider::Int(1), BadVal = TKeyProvider::Int(1, eprOverFlow);
  for (TKeyProvider* P : {&Lossy, &Bad}) {
    try {
      M.FindValue(P, nullptr, {});
      ADD_FAILURE();
    } catch (const EKeyConvert& E) {
      EXPECT_EQ(Msg(E), "Could not acquire key");
    }
    EXPECT_FALSE(M.FindValue(P, nullptr, {TFindOption::NoKeyConvertError}));
    EXPECT_THROW(M.MapValue(P, &Val, nullptr, {}), EKeyConvert);
    EXPECT_FALSE(M.MapValue(P, &Val, nullptr, {TMappingOption::NoKeyConvertError}));
  }
  try {
    M.MapValue(&Key, &BadVal, nullptr, {});
    ADD_FAILURE();
  } catch (const EValueConvert& E) {
    EXPECT_EQ(Msg(E), "Value could not be converted");
  }
  EXPECT_FALSE(M.MapValue(&Key, &BadVal, nullptr, {TMappingOption::NoValueConvertError}));
  EXPECT_EQ(M.Count(), 0u);
}

// Each case maps Stored and then looks up Asked. Case-insensitive UTF-16 keys fold "Name" but not
// É/é, and the same holds for the 8-bit boxed-value mapping. Case-sensitive keys match only the
// exact text.
TEST(Mapping, LetterCaseRulesCompareAsTheyHash) {
  struct {
    std::unique_ptr<TAbstractBoxedValueMappingHashIndex> M;
    const char* Stored;
    const char* Asked;
    bool Found;
  } Cases[] = {
      {New<TMappingCaseInSensitiveUnicodeStringToInt64>(), "Name", "NAME", true},
      {New<TMappingCaseSensitiveUnicodeStringToInt64>(), "Name", "NAME", false},
      {New<TMappingCaseInSensitiveUnicodeStringToInt64>(), "\u00C9t\u00E9", "\u00E9T\u00E9", false},
      {New<TMappingCaseInSensitiveUnicodeStringToObject>(), "abc", "ABC", true},
      {New<TMappingCaseInSensitiveUnicodeStringToUnicodeString>(), "abc", "aBc", true},
      {New<TMappingCaseSensitiveUnicodeStringToBoxedValue>(), "abc", "abc", true},
      {New<TMappingCaseInSensitiveStringToBoxedValue>(), "\u00C9t\u00E9", "\u00E9T\u00E9", false},
      {New<TMappingCaseInSensitiveStringToBoxedValue>(), "Name", "nAME", true},
      // The 8-bit case-insensitive keys fold code page 1252 letters, ß and ÿ/Ÿ (0x9F) included.
      {New<TMappingCaseInSensitiveStringToInt64>(), "\u00C9t\u00E9", "\u00E9T\u00C9", true},
      {New<TMappingCaseInSensitiveStringToInt64>(), "\u0178\u0152", "\u00FF\u0153", true},
      {New<TMappingCaseInSensitiveStringToString>(), "\u00C5r", "\u00E5R", true},
      {New<TMappingCaseInSensitiveStringToString>(), "ab", "abc", false},
      {New<TMappingCaseSensitiveStringToString>(), "\u00C5r", "\u00E5r", false},
      {New<TMappingCaseSensitiveStringToInt64>(), "x", "x", true},
  };
  for (auto& C : Cases) {
    auto S = TKeyProvider::Text(C.Stored), A = TKeyProvider::Text(C.Asked), V = TKeyProvider::Text("v");
    // One provider serves every value kind: int64 mappings read 3 and string mappings read "v".
    V.FInt = 3;
    EXPECT_FALSE(C.M->MapValue(&S, &V, nullptr, {})) << ToUTF8(C.M->ClassName()) << " " << C.Stored;
    EXPECT_EQ(C.M->FindValue(&A, nullptr, {TFindOption::NoErrorOnNotFound}), C.Found)
        << ToUTF8(C.M->ClassName()) << " " << C.Asked;
    // Without NoErrorOnNotFound a missing key raises EKeyNotFound, and the failed lookup leaves
    // the single entry in place.
    if (!C.Found) {
      try {
        C.M->FindValue(&A, nullptr, {});
        ADD_FAILURE();
      } catch (const EKeyNotFound& E) {
        EXPECT_EQ(Msg(E), "Could not find key ");
      }
      EXPECT_EQ(C.M->Count(), 1u);
    }
  }
}

// An 8-bit mapping returns bxAnsiString and a UTF-16 mapping returns bxUnicodeString.
TEST(Mapping, StringValuesGoToTheCacheWithTheirKind) {
  TMappingCaseSensitiveStringToString A;
  TMappingCaseInSensitiveUnicodeStringToUnicodeString W;
  auto K = TKeyProvider::Text("k"), V = TKeyProvider::Text("value"), V2 = TKeyProvider::Text("other");
  A.MapValue(&K, &V, nullptr, {});
  W.MapValue(&K, &V, nullptr, {});
  TPrevious P;
  ASSERT_TRUE(A.FindValue(&K, &P, {}));
  ASSERT_EQ(P.Cache.RecValue.VType, bxAnsiString);
  EXPECT_EQ(P.Cache.RecValue.VAnsiString.View(), "value");
  ASSERT_TRUE(W.FindValue(&K, &P, {}));  // the cache is cleared before it is filled again
  ASSERT_EQ(P.Cache.RecValue.VType, bxUnicodeString);
  EXPECT_EQ(P.Cache.RecValue.VUnicodeString.View(), u"value");
  // NoErrorOnExist without DiscardOnExist reports the old "value" and stores "other".
  EXPECT_TRUE(W.MapValue(&K, &V2, &P, {TMappingOption::NoErrorOnExist}));
  EXPECT_EQ(P.Cache.RecValue.VUnicodeString.View(), u"value");
  ASSERT_TRUE(W.FindValue(&K, &P, {}));
  EXPECT_EQ(P.Cache.RecValue.VUnicodeString.View(), u"other");
}

// A boxed-value mapping stores the provider's result alongside the value, so a failed value is
// stored without error and comes back with eprConvertError.
TEST(Mapping, ResultCacheValuesKeepTheProvidersResult) {
  TMappingCaseInSensitiveUnicodeStringToBoxedValue M;
  auto K1 = TKeyProvider::Text("one"), K2 = TKeyProvider::Text("two");
  auto Good = TKeyProvider::Int(42), Failed = TKeyProvider::Int(1, eprConvertError);
  EXPECT_FALSE(M.MapValue(&K1, &Good, nullptr, {}));
  EXPECT_FALSE(M.MapValue(&K2, &Failed, nullptr, {}));  // no value failure for result caches
  TPrevious P;
  ASSERT_TRUE(M.FindValue(&K1, &P, {}));
  EXPECT_EQ(P.Cache.RecValueStatus, sOk);
  EXPECT_EQ(P.Cache.RecValue.VInt64, 42);
  ASSERT_TRUE(M.FindValue(&K2, &P, {}));
  EXPECT_EQ(P.Cache.RecValueStatus, eprConvertError);
  // Replacing a stored string box releases it (LeakSanitizer checks).
  TMappingCaseSensitiveStringToBoxedValue S;
  class TTextBox : public TKeyProvider {
   public:
    using TKeyProvider::GetValue;
    TProviderResult GetValue(TBoxedValue& V) override {
      V.SetUnicodeString(U("a long enough text to live on the heap"));
      return sOk;
    }
  } Text;
  EXPECT_FALSE(S.MapValue(&K1, &Text, nullptr, {}));
  // Replacing the heap-held string returns true, with the previous box placed in P.
  EXPECT_TRUE(S.MapValue(&K1, &Text, &P, {TMappingOption::NoErrorOnExist}));
  EXPECT_EQ(P.Cache.RecValue.VType, bxUnicodeString);
  EXPECT_THROW(S.MapValue(&K1, &Text, nullptr, {}), EKeyAlreadyExists);
}

// Decimal-quantity keys compare value and unit and ignore uncertainty, so K2 with 0.3 finds X.
// Clearing K2's unit makes a different key, so that MapValue returns false.
TEST(Mapping, DecimalQuantityKeysByValueAndUnitAndKeptThroughCleanUp) {
  TUnitRegister& R = UnitRegister();
  PUnit Unit = R.NewUnit(u"dq", nullptr, {}, false, Kilo);
  TUnitCombiElement E[] = {{Unit, 2}};
  PUnitString Sq = R.GetUnitString(E, 1);
  TObject X, Y;
  auto M = New<TMappingDecimalQuantityToObject>();
  TKeyProvider K, K2, VX, VY;
  K.FDecimal.RecValue = TDecimal::Create(int64_t(5));
  K.FDecimal.RecUncertainty = TUnsignedSmallDecimal::Create(0.1);
  K.FDecimal.RecUnit = Sq;
  K2.FDecimal = K.FDecimal;
  K2.FDecimal.RecUncertainty = TUnsignedSmallDecimal::Create(0.3);  // ignored
  VX.FObject = &X;
  VY.FObject = &Y;
  EXPECT_FALSE(M->MapValue(&K, &VX, nullptr, {}));
  TPrevious P;
  ASSERT_TRUE(M->FindValue(&K2, &P, {}));
  EXPECT_EQ(P.Cache.RecValue.VObject, &X);
  K2.FDecimal.RecUnit = nullptr;
  EXPECT_FALSE(M->MapValue(&K2, &VY, nullptr, {}));  // another key: no unit

  R.CleanUp();  // the mapping reports its keys' unit
  // After clean-up the squared unit is still the same interned record and renders as dq².
  EXPECT_EQ(R.GetUnitString(E, 1), Sq);
  EXPECT_EQ(ToUTF8(R.UnitStringToStr(Sq)), "dq\u00B2");
  ASSERT_TRUE(M->FindValue(&K, &P, {}));
  EXPECT_EQ(P.Cache.RecValue.VObject, &X);
  M.reset();
}

// FindValue, MapValue and Find all raise EVarRecIndexesNotImplemented, while Clear and Count work
// and the mapping stays empty.
TEST(Mapping, BoxedValueToBoxedValueIsNotImplemented) {
  TMappingBoxedValueToBoxedValue M;
  M.Clear();
  auto K = TKeyProvider::Int(1);
  try {
    M.FindValue(&K, nullptr, {});
    ADD_FAILURE();
  } catch (const EVarRecIndexesNotImplemented& E) {
    EXPECT_EQ(Msg(E), "TMappingBoxedValueToBoxedValue.FindValue: not implemented");
  }
  try {
    M.MapValue(&K, &K, nullptr, {});
    ADD_FAILURE();
  } catch (const EVarRecIndexesNotImplemented& E) {
    EXPECT_EQ(Msg(E), "TMappingBoxedValueToBoxedValue.MapValue: not implemented");
  }
  void* Data;
  int64_t Key = 1;
  EXPECT_THROW(M.Find(&Key, Data, true), EVarRecIndexesNotImplemented);
  EXPECT_EQ(M.Count(), 0u);
}

}  // namespace
}  // namespace Vesk
