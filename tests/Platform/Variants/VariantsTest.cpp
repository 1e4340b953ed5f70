/*
 * Exercises the Variant value type with gtest, covering construction and type codes, shared
 * ownership of strings, interfaces and safe arrays, conversions through VarAsType and the As*
 * accessors, value comparison, multi-dimensional arrays, the decimal type and the text hook used
 * by formatting. The conversion and comparison tests are tables: each row holds a source, a target
 * or partner, and the expected outcome, and a loop maps each outcome to an exception class.
 * Lifetime tests read counters shared with the support header, gDestroyed and SafeArrayLiveCount.
 * Each of those tests resets or snapshots its counter before an inner scope and checks it after
 * the scope ends.
 */
#include "Platform/Variants/Variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "VariantsTestSupport.h"

namespace Vesk {
namespace {

using VariantsTest::gDestroyed;
using VariantsTest::TCounted;

// An IDispatch with no members: it reports zero type infos, maps every name to DISPID_UNKNOWN and
// refuses every call. That is enough for Variant to treat it as a dispatch interface. Its
// destructor bumps gDestroyed, so tests count it among released objects along with TCounted.
class TDispatcher : public TInterfacedObject, public IDispatch {
  VESK_CLASS(TDispatcher, TInterfacedObject)
  ~TDispatcher() override { ++gDestroyed; }
  HRESULT GetTypeInfoCount(uint32_t& count) noexcept override {
    count = 0;
    return S_OK;
  }
  // No type information is offered, which matches the count of zero reported above.
  HRESULT GetTypeInfo(uint32_t, uint32_t, TComPtr<IInterface>&) noexcept override { return E_NOTIMPL; }
  // Every requested slot is filled before the failure code is returned, so a caller that reads ids
  // after the failure still sees defined values.
  HRESULT GetIDsOfNames(std::span<const UnicodeString>, uint32_t, std::span<DISPID> ids) noexcept override {
    for (DISPID& id : ids) id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // Every call fails, so no test can reach a member through this object.
  HRESULT Invoke(DISPID, uint32_t, uint16_t, TDispParams&, Variant*, TExcepInfo*, uint32_t*) noexcept override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Same type and same payload (text for strings, the pointer for interfaces, the bits otherwise).
::testing::AssertionResult SameVariant(const Variant& a, const Variant& b) {
  // The types must match exactly, so an int 2 and a double 2.0 count as different here even though
  // VarCompareValue finds them equal.
  if (a.VType() != b.VType())
    return ::testing::AssertionFailure() << "type " << std::hex << a.VType() << " vs " << b.VType();
  const VARTYPE t = a.VType();
  // The three string kinds are compared by their text, so two strings built separately from the
  // same characters match.
  if (t == VT_BSTR || t == varUString || t == varString) {
    if (a.AsUnicodeString() != b.AsUnicodeString())
      return ::testing::AssertionFailure() << a.AsUnicodeString() << " vs " << b.AsUnicodeString();
    return ::testing::AssertionSuccess();
  }
  // Every other type compares the whole VRaw buffer byte for byte, including bytes the type does
  // not use. A currency or decimal must match in its exact representation, and interfaces match
  // only when both hold the same pointer.
  if (std::memcmp(a.Data().VRaw, b.Data().VRaw, sizeof a.Data().VRaw) != 0)
    return ::testing::AssertionFailure() << "payloads differ (" << VarToStr(a) << " vs " << VarToStr(b) << ")";
  return ::testing::AssertionSuccess();
}

// Pairs each constructor and factory with the type code it must produce. Unassigned gives the same
// VT_EMPTY as the default constructor, 1LL lands on VT_I8 like int64_t, and the char factories
// give string kinds, not character codes.
TEST(VariantsTest, ConstructorsGiveTheirTypeCodes) {
  struct Case {
    Variant V;
    VARTYPE Type;
  };
  const Case cases[] = {
      {Variant(), VT_EMPTY},
      {Null(), VT_NULL},
      {Unassigned(), VT_EMPTY},
      {EmptyParam(), VT_ERROR},
      {Variant(true), VT_BOOL},
      {Variant(int8_t(-1)), VT_I1},
      {Variant(uint8_t(1)), VT_UI1},
      {Variant(int16_t(1)), VT_I2},
      {Variant(uint16_t(1)), VT_UI2},
      {Variant(1), VT_I4},
      {Variant(1u), VT_UI4},
      {Variant(int64_t(1)), VT_I8},
      {Variant(uint64_t(1)), VT_UI8},
      {Variant(1LL), VT_I8},
      {Variant(1.5f), VT_R4},
      {Variant(1.5), VT_R8},
      {Variant(Currency{15000}), VT_CY},
      {Variant(DecimalFromInt64(3)), VT_DECIMAL},
      {Variant(UnicodeString(u"x")), varUString},
      {Variant(u"x"), varUString},
      {Variant(AnsiString("x")), varString},
      {Variant::FromOleStr(u"x"), VT_BSTR},
      {Variant::FromDate(1.0), VT_DATE},
      {Variant::FromError(E_FAIL), VT_ERROR},
      {Variant::FromInt(3), VT_INT},
      {Variant::FromUInt(3), VT_UINT},
      {Variant::FromAnsiChar('a'), varString},
      {Variant::FromWideChar(u'a'), varUString},
  };
  // The type name streamed on failure is the only label that tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.V.VType(), c.Type) << VarTypeAsText(c.Type);
  // EmptyParam is the error variant for an omitted argument. It differs from other error values
  // only by this code, which is what VarIsEmptyParam tells apart from FromError(E_FAIL).
  EXPECT_EQ(EmptyParam().Data().VError, DISP_E_PARAMNOTFOUND);
  // true is stored as VARIANT_TRUE rather than 1; the conversion tables depend on this when they
  // expect true to become -1.
  EXPECT_EQ(Variant(true).Data().VBoolean, VARIANT_TRUE);
}

// Checks which interface code each constructor picks, and that every variant releases its
// reference. Once the scope ends, both objects must be gone, so gDestroyed reaches 2.
TEST(VariantsTest, InterfaceConstructorsPickUnknownOrDispatch) {
  // gDestroyed is shared with other tests, so it is reset before counting.
  gDestroyed = 0;
  {
    TComPtr<IInterface> plain = MakeInterfaced<TCounted, IInterface>();
    TComPtr<IDispatch> disp = MakeInterfaced<TDispatcher, IDispatch>();
    EXPECT_EQ(Variant(plain).VType(), VT_UNKNOWN);
    EXPECT_EQ(Variant(disp).VType(), VT_DISPATCH);
    // A raw IDispatch pointer is also classified as dispatch.
    EXPECT_EQ(Variant(disp.Get()).VType(), VT_DISPATCH);
    // An IDispatch held as IInterface is queried when a dispatch interface is asked for.
    Variant unk(TComPtr<IInterface>(static_cast<IInterface*>(disp.Get())));
    // The static type decides the code: the dispatch object wrapped as IInterface is stored as
    // VT_UNKNOWN.
    EXPECT_EQ(unk.VType(), VT_UNKNOWN);
    // The query returns the very object that was stored, not a different one.
    EXPECT_EQ(unk.AsDispatch().Get(), disp.Get());
    // An object without IDispatch makes AsDispatch throw a cast error. A nil interface instead
    // gives a nil dispatch pointer without throwing.
    EXPECT_THROW(Variant(plain).AsDispatch(), EVariantTypeCastError);
    EXPECT_FALSE(Variant(TComPtr<IInterface>()).AsDispatch());
  }
  EXPECT_EQ(gDestroyed, 2);
}

// Checks the type predicates, including how they treat by-reference and array variants.
TEST(VariantsTest, TypeQueries) {
  TComPtr<IInterface> none;
  const Variant unkNil(none);
  int32_t cell = 4;
  const Variant byref = Variant::MakeByRef(VT_I4, &cell);
  UnicodeString text = u"t";
  const Variant byrefStr = Variant::MakeByRef(VT_BSTR, &text);
  const Variant arr = VarArrayCreate({0, 1}, VT_I4);

  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_FALSE(VarIsEmpty(Null()));
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_TRUE(VarIsClear(Variant()));
  // VarIsClear counts a nil interface as clear, just like an empty variant, but Null is not clear.
  EXPECT_TRUE(VarIsClear(unkNil));
  EXPECT_FALSE(VarIsClear(Null()));
  EXPECT_TRUE(VarIsEmptyParam(EmptyParam()));
  EXPECT_FALSE(VarIsEmptyParam(Variant::FromError(E_FAIL)));
  EXPECT_TRUE(VarIsStr(Variant(u"a")));
  EXPECT_TRUE(VarIsStr(Variant(AnsiString("a"))));
  EXPECT_TRUE(VarIsStr(Variant::FromOleStr(u"a")));
  // The predicates look through references: a reference to a BSTR counts as a string, and a
  // reference to an I4 counts as ordinal.
  EXPECT_TRUE(VarIsStr(byrefStr));
  EXPECT_FALSE(VarIsStr(Variant(1)));
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsOrdinal(byref));
  EXPECT_FALSE(VarIsOrdinal(Variant(1.0)));
  // Currency and decimal count as floats.
  EXPECT_TRUE(VarIsFloat(Variant(Currency{1})));
  EXPECT_TRUE(VarIsFloat(Variant(DecimalFromInt64(1))));
  EXPECT_TRUE(VarIsNumeric(Variant(uint64_t(1))));
  EXPECT_FALSE(VarIsNumeric(Variant(u"1")));
  // A date is not numeric, even though it is built from a number.
  EXPECT_FALSE(VarIsNumeric(Variant::FromDate(1)));
  EXPECT_TRUE(VarIsArray(arr));
  EXPECT_FALSE(VarIsArray(Variant(1)));
  EXPECT_TRUE(VarIsByRef(byref));
  // VarType keeps the BYREF and ARRAY flags, while VarIsType on the next line matches the base
  // type behind a reference.
  EXPECT_EQ(VarType(byref), VT_BYREF | VT_I4);
  EXPECT_TRUE(VarIsType(byref, VT_I4));
  EXPECT_EQ(VarType(arr), VT_ARRAY | VT_I4);
}

// Type names come from VarTypeAsText, and the cast error messages below quote the same names.
TEST(VariantsTest, TypeNames) {
  EXPECT_EQ(VarTypeAsText(VT_I4), u"Integer");
  EXPECT_EQ(VarTypeAsText(varUString), u"UnicodeString");
  EXPECT_EQ(VarTypeAsText(varString), u"String");
  EXPECT_EQ(VarTypeAsText(VT_BSTR), u"OleStr");
  EXPECT_EQ(VarTypeAsText(VT_UI4), u"LongWord");
  // Each flag adds its own word before the base name.
  EXPECT_EQ(VarTypeAsText(VT_ARRAY | VT_VARIANT), u"Array Variant");
  EXPECT_EQ(VarTypeAsText(VT_BYREF | VT_I2), u"ByRef Smallint");
  // A code with no name falls back to a dollar sign and four hex digits.
  EXPECT_EQ(VarTypeAsText(VT_INT), u"$0016");
}

// ---- ownership ------------------------------------------------------------------------------------

TEST(VariantsTest, StringsAreSharedAndReleased) {
  // The string starts with one reference, so every later step can be checked by exact count.
  UnicodeString s = UnicodeString(u"shared text");
  ASSERT_EQ(s.RefCount(), 1);
  {
    Variant a(s);
    EXPECT_EQ(s.RefCount(), 2);
    // Copying a variant adds a reference to the same text instead of duplicating it.
    Variant b = a;
    EXPECT_EQ(s.RefCount(), 3);
    // A move hands the reference over without changing the count and leaves the source empty.
    Variant c = std::move(b);
    EXPECT_EQ(s.RefCount(), 3);
    EXPECT_TRUE(b.IsEmpty());
    // Overwriting the variant with a value of another type releases the string it held.
    c = Variant(5);
    EXPECT_EQ(s.RefCount(), 2);
    a.Clear();
    EXPECT_EQ(s.RefCount(), 1);
    a = s;
    a = a;  // self-assignment keeps the value
    EXPECT_EQ(a.AsUnicodeString(), s);
  }
  EXPECT_EQ(s.RefCount(), 1);
  // The 8-bit string kind is shared the same way: the original plus two variants make three
  // references.
  AnsiString as = AnsiString("bytes");
  {
    Variant v(as);
    Variant w(v);
    EXPECT_EQ(as.RefCount(), 3);
  }
  EXPECT_EQ(as.RefCount(), 1);
}

// Checks that each variant holding the interface owns exactly one reference.
TEST(VariantsTest, InterfacesHoldOneReferenceEach) {
  gDestroyed = 0;
  // Detach and then Adopt pass on the single reference from New, so the count starts at 1, as the
  // expectations below assume.
  TCounted* obj = New<TCounted>().Detach();
  TComPtr<IInterface> p = TComPtr<IInterface>::Adopt(obj);
  {
    Variant a(p);
    EXPECT_EQ(obj->RefCount(), 2);
    Variant b = a;
    EXPECT_EQ(obj->RefCount(), 3);
    b = Variant(1);
    EXPECT_EQ(obj->RefCount(), 2);
    // Converting to its own type VT_UNKNOWN gives a new variant that takes its own reference.
    Variant c = VarAsType(a, VT_UNKNOWN);
    EXPECT_EQ(obj->RefCount(), 3);
  }
  // The three variants in the scope have released their references; only p remains, and resetting
  // it destroys the object.
  EXPECT_EQ(obj->RefCount(), 1);
  p.Reset();
  EXPECT_EQ(gDestroyed, 1);
}

// Checks that copying a variant copies its safe array instead of sharing it.
TEST(VariantsTest, ArraysAreCopiedNotShared) {
  const std::size_t live = SafeArrayLiveCount();
  {
    Variant a = VarArrayCreate({1, 3}, VT_BSTR);
    VarArrayPut(a, Variant(u"one"), {1});
    // A copy of the variant gets its own descriptor, so writes through one do not show in the
    // other.
    Variant b = a;
    EXPECT_NE(a.ArrayRef(), b.ArrayRef());
    VarArrayPut(b, Variant(u"uno"), {1});
    EXPECT_EQ(VarArrayGet(a, {1}).AsUnicodeString(), u"one");
    EXPECT_EQ(VarArrayGet(b, {1}).AsUnicodeString(), u"uno");
    // Two live arrays: a's array and b's copy.
    EXPECT_EQ(SafeArrayLiveCount(), live + 2);
    b = a;  // replaces b's array with a copy of a's
    // Still two, because b's old array is destroyed when the copy replaces it.
    EXPECT_EQ(SafeArrayLiveCount(), live + 2);
    Variant c = std::move(a);
    // A move hands the array over without creating another one.
    EXPECT_EQ(SafeArrayLiveCount(), live + 2);
  }
  EXPECT_EQ(SafeArrayLiveCount(), live);
}

// Checks assignment from an element that lives inside the target's own array.
TEST(VariantsTest, MovingAnElementOfItsOwnArrayIntoAVariant) {
  const std::size_t live = SafeArrayLiveCount();
  {
    Variant outer = VarArrayOf({VarArrayOf({Variant(u"kept")}), Variant(2)});
    // inner refers into outer's own element storage, so it dangles as soon as outer releases that
    // array.
    Variant& inner = static_cast<Variant*>(outer.ArrayRef()->pvData)[0];
    outer = std::move(inner);  // drops the array that held the source
    // The inner array must be taken from the source before outer's old array is destroyed, because
    // the source lives in that array. The result is the one-element inner array.
    ASSERT_EQ(VarType(outer), VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(VarArrayGet(outer, {0}).AsUnicodeString(), u"kept");
  }
  // Both the outer array and the moved inner one are accounted for, and nothing is left live.
  EXPECT_EQ(SafeArrayLiveCount(), live);
}

// Checks that an array released while its data is locked stays valid until the last unlock.
TEST(VariantsTest, AVariantLetGoWhileItsArrayIsLockedFreesItAtTheLastUnlock) {
  const std::size_t live = SafeArrayLiveCount();
  tagSAFEARRAY* psa = nullptr;
  {
    Variant a = VarArrayCreate({0, 9}, VT_UI1);
    psa = a.ArrayRef();
    void* data = nullptr;
    // Locking the data counts as an access, and SafeArrayUnaccessData must balance it later.
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // Writes the last of the ten elements through the pointer from the lock.
    static_cast<uint8_t*>(data)[9] = 7;
  }
  // The reader that locked it still sees the data.
  ASSERT_TRUE(SafeArrayIsValid(psa));
  // While the lock is held, destroying fails with DISP_E_ARRAYISLOCKED. That is why the variant's
  // release at the end of the scope left the descriptor valid.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // The unlock that takes the lock count to zero carries out the deferred destroy. The descriptor
  // becomes invalid and the live count returns to its snapshot.
  EXPECT_FALSE(SafeArrayIsValid(psa));
  EXPECT_EQ(SafeArrayLiveCount(), live);
}

// Checks that by-reference variants read the current value through their pointer and that copies
// keep the same pointer.
TEST(VariantsTest, ByReferenceVariantsReadThroughAndCopyThePointer) {
  int32_t cell = 41;
  Variant r = Variant::MakeByRef(VT_I4, &cell);
  // The copy takes the pointer, not the value, so both variants follow later writes to cell.
  Variant copy = r;
  cell = 42;
  EXPECT_EQ(r.AsInt32(), 42);
  EXPECT_EQ(copy.AsInt32(), 42);
  EXPECT_EQ(VarToStr(copy), u"42");
  // Dereferenced takes a value snapshot with the base type, so later writes to cell do not reach
  // it.
  Variant value = r.Dereferenced();
  cell = 1;
  EXPECT_EQ(value.VType(), VT_I4);
  EXPECT_EQ(value.AsInt32(), 42);

  UnicodeString text = u"by ref";
  Variant rs = Variant::MakeByRef(varUString, &text);
  EXPECT_EQ(rs.AsUnicodeString(), u"by ref");
  // Converting through a reference gives a plain value of the target type.
  EXPECT_EQ(VarAsType(rs, VT_BSTR).VType(), VT_BSTR);
  EXPECT_EQ(text.RefCount(), 1);  // reading through takes no lasting reference

  Variant target(2.5);
  // A reference to a Variant reads the value of the variant it points at.
  Variant rv = Variant::MakeByRef(VT_VARIANT, &target);
  EXPECT_EQ(rv.AsDouble(), 2.5);
  Variant arr = VarArrayCreate({0, 1}, VT_I4);
  Variant ra = Variant::MakeByRef(VT_VARIANT, &arr);
  // Array queries follow the reference to the same array; no copy is made.
  EXPECT_EQ(ra.ArrayRef(), arr.ArrayRef());
  EXPECT_EQ(VarArrayHighBound(ra, 1), 1);

  // A chain that refers to itself is an error, not a hang.
  Variant loop;
  // loop now points at its own storage, so following the reference leads back to loop every time.
  loop = Variant::MakeByRef(VT_VARIANT, &loop);
  EXPECT_THROW(loop.AsInt32(), EVariantInvalidOpError);
  // VarIsArray answers false for the cycle instead of throwing.
  EXPECT_FALSE(VarIsArray(loop));

  // MakeByRef rejects a null address, VT_NULL as a base type, and a type code outside the known
  // set.
  EXPECT_THROW(Variant::MakeByRef(VT_I4, nullptr), EVariantInvalidArgError);
  EXPECT_THROW(Variant::MakeByRef(VT_NULL, &cell), EVariantBadVarTypeError);
  EXPECT_THROW(Variant::MakeByRef(0x0FFF, &cell), EVariantBadVarTypeError);
}

// ---- conversions -----------------------------------------------------------------------------

enum TOutcome { Ok, Cast, Overflow, BadType };

// One row of a conversion table holds a label, the source, the target type code, the expected
// outcome and, for Ok rows only, the exact expected result. All other rows leave Expected empty.
struct TConversionCase {
  const char* Name;
  Variant Source;
  VARTYPE Target;
  TOutcome Outcome;
  Variant Expected;
};

// Runs each row under a trace that shows its label. Ok rows must not throw and must match Expected
// in type and payload through SameVariant; each other outcome maps to exactly one exception class.
void RunConversions(const std::vector<TConversionCase>& cases) {
  for (const TConversionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    switch (c.Outcome) {
      case Ok: {
        Variant r;
        // ASSERT returns from this helper on a throw, so once an Ok row throws, the rows after it
        // are skipped.
        ASSERT_NO_THROW(r = VarAsType(c.Source, c.Target));
        EXPECT_TRUE(SameVariant(r, c.Expected));
        break;
      }
      case Cast: EXPECT_THROW(VarAsType(c.Source, c.Target), EVariantTypeCastError); break;
      case Overflow: EXPECT_THROW(VarAsType(c.Source, c.Target), EVariantOverflowError); break;
      case BadType: EXPECT_THROW(VarAsType(c.Source, c.Target), EVariantBadVarTypeError); break;
    }
  }
}

// For integer targets, widening succeeds, while narrowing checks the target's range and raises an
// overflow, which includes any negative value converted to an unsigned type.
TEST(VariantsTest, ConversionsToIntegers) {
  // NaN has no integer value, and the table expects an overflow for it rather than a cast error.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Reals, currency and decimals round half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  // Currency 25000 (2.5 at four decimals) gives 2, and -15001 (-1.5001) gives -2. Booleans become
  // 0 and -1, and -1 into a byte keeps its bits as 255. Text uses only a point as decimal
  // separator and a dollar prefix for hex. Null, error values and empty or unparsable text are
  // cast errors.
  RunConversions({
      {"int widens", Variant(int8_t(-5)), VT_I8, Ok, Variant(int64_t(-5))},
      {"int fits byte", Variant(255), VT_UI1, Ok, Variant(uint8_t(255))},
      {"int over byte", Variant(256), VT_UI1, Overflow, {}},
      {"negative to byte", Variant(-1), VT_UI1, Overflow, {}},
      {"int over smallint", Variant(40000), VT_I2, Overflow, {}},
      {"int64 over int", Variant(int64_t(1) << 31), VT_I4, Overflow, {}},
      {"uint64 over int64", Variant(std::numeric_limits<uint64_t>::max()), VT_I8, Overflow, {}},
      {"int64 to uint64 negative", Variant(int64_t(-1)), VT_UI8, Overflow, {}},
      {"uint64 max", Variant(std::numeric_limits<uint64_t>::max()), VT_UI8, Ok,
       Variant(std::numeric_limits<uint64_t>::max())},
      {"double rounds half to even down", Variant(2.5), VT_I4, Ok, Variant(2)},
      {"double rounds half to even up", Variant(3.5), VT_I4, Ok, Variant(4)},
      {"negative half", Variant(-2.5), VT_I4, Ok, Variant(-2)},
      {"double rounds", Variant(2.6), VT_I4, Ok, Variant(3)},
      {"huge double", Variant(1e20), VT_I4, Overflow, {}},
      {"huge double to int64", Variant(1e19), VT_I8, Overflow, {}},
      {"NaN", Variant(nan), VT_I4, Overflow, {}},
      {"currency rounds", Variant(Currency{25000}), VT_I4, Ok, Variant(2)},
      {"currency rounds up", Variant(Currency{35000}), VT_I4, Ok, Variant(4)},
      {"negative currency", Variant(Currency{-15001}), VT_I4, Ok, Variant(-2)},
      {"decimal rounds", Variant(DecimalFromDouble(7.5)), VT_I4, Ok, Variant(8)},
      {"true is -1", Variant(true), VT_I4, Ok, Variant(-1)},
      {"false is 0", Variant(false), VT_I2, Ok, Variant(int16_t(0))},
      {"true into unsigned takes the bits", Variant(true), VT_UI1, Ok, Variant(uint8_t(255))},
      {"empty is 0", Variant(), VT_I4, Ok, Variant(0)},
      {"null", Null(), VT_I4, Cast, {}},
      {"text", Variant(u"12"), VT_I4, Ok, Variant(12)},
      {"negative text", Variant(u"-12"), VT_I8, Ok, Variant(int64_t(-12))},
      {"hex text", Variant(u"$FF"), VT_I4, Ok, Variant(255)},
      {"fraction text rounds", Variant(u"1.5"), VT_I4, Ok, Variant(2)},
      {"8-bit text", Variant(AnsiString("77")), VT_UI2, Ok, Variant(uint16_t(77))},
      {"large unsigned text", Variant(u"18446744073709551615"), VT_UI8, Ok,
       Variant(std::numeric_limits<uint64_t>::max())},
      {"text too large", Variant(u"99999999999"), VT_I4, Overflow, {}},
      {"comma is no decimal separator", Variant(u"1,5"), VT_I4, Cast, {}},
      {"not a number", Variant(u"abc"), VT_I4, Cast, {}},
      {"empty text", Variant(u""), VT_I4, Cast, {}},
      {"error value", EmptyParam(), VT_I4, Cast, {}},
      {"VT_INT", Variant(7), VT_INT, Ok, Variant::FromInt(7)},
  });
}

// Checks conversions to reals, currency, dates and decimals.
TEST(VariantsTest, ConversionsToRealsCurrencyAndDates) {
  // Currency keeps four implied decimals, so 2 becomes 20000 and 12.3456 becomes 123456. Its limit
  // lies between the integers 922337203685477 and 922337203685478. A decimal of 0.00125 is 12.5
  // ten-thousandths and rounds half to even to 12. Dates are day serials with the time of day as
  // the fraction, so a six-hour time text gives 0.25. A day that does not exist and a time of
  // 24:00 are cast errors; 1e10 overflows.
  RunConversions({
      {"int", Variant(3), VT_R8, Ok, Variant(3.0)},
      {"uint64", Variant(uint64_t(1) << 63), VT_R8, Ok, Variant(9223372036854775808.0)},
      {"single", Variant(0.5f), VT_R8, Ok, Variant(0.5)},
      {"to single", Variant(0.5), VT_R4, Ok, Variant(0.5f)},
      {"single overflow", Variant(1e300), VT_R4, Overflow, {}},
      {"currency", Variant(Currency{15000}), VT_R8, Ok, Variant(1.5)},
      {"true", Variant(true), VT_R8, Ok, Variant(-1.0)},
      {"text with point", Variant(u"1.25"), VT_R8, Ok, Variant(1.25)},
      {"text with exponent", Variant(u"-2.5e3"), VT_R8, Ok, Variant(-2500.0)},
      {"text with comma", Variant(u"1,25"), VT_R8, Cast, {}},
      {"null", Null(), VT_R8, Cast, {}},
      {"int to currency", Variant(2), VT_CY, Ok, Variant(Currency{20000})},
      {"double to currency", Variant(1.5), VT_CY, Ok, Variant(Currency{15000})},
      {"double beyond currency", Variant(1e15), VT_CY, Overflow, {}},
      {"int64 beyond currency", Variant(int64_t(922337203685478)), VT_CY, Overflow, {}},
      {"largest currency integer", Variant(int64_t(922337203685477)), VT_CY, Ok,
       Variant(Currency{9223372036854770000})},
      {"text to currency", Variant(u"12.3456"), VT_CY, Ok, Variant(Currency{123456})},
      {"decimal to currency", Variant(DecimalFromDouble(0.00125)), VT_CY, Ok, Variant(Currency{12})},
      {"double to date", Variant(45000.5), VT_DATE, Ok, Variant::FromDate(45000.5)},
      {"date to double", Variant::FromDate(2.25), VT_R8, Ok, Variant(2.25)},
      {"number beyond the date range", Variant(1e10), VT_DATE, Overflow, {}},
      {"text to date", Variant(u"15/03/2023 12:00:00"), VT_DATE, Ok, Variant::FromDate(45000.5)},
      {"text that is no date", Variant(u"someday"), VT_DATE, Cast, {}},
      {"text of a day that does not exist", Variant(u"31/02/2023"), VT_DATE, Cast, {}},
      {"time text", Variant(u"06:00"), VT_DATE, Ok, Variant::FromDate(0.25)},
      {"time text out of range", Variant(u"24:00"), VT_DATE, Cast, {}},
      {"currency from empty", Variant(), VT_CY, Ok, Variant(Currency{0})},
      {"text to decimal", Variant(u"-1.50"), VT_DECIMAL, Ok, Variant(TOleDecimal{0, 2, TOleDecimal::DECIMAL_NEG, 0, 150})},
      {"text beyond the decimal range", Variant(u"1e30"), VT_DECIMAL, Overflow, {}},
      {"text that is no decimal", Variant(u"1.5x"), VT_DECIMAL, Cast, {}},
  });
}

// Checks conversions to booleans and text, and which targets refuse a conversion.
TEST(VariantsTest, ConversionsToBooleansAndText) {
  // Used only by the row that expects an interface to refuse conversion to text.
  TComPtr<IInterface> obj = MakeInterfaced<TCounted, IInterface>();
  // Any nonzero number is true. Text is matched against true and false ignoring case, or else
  // parsed as a number, and other words are cast errors. Text output uses the shortest digits, so
  // the single 0.1 prints as 0.1. A whole-day serial omits the time, and a negative serial keeps
  // its absolute fraction as the time of day. VT_NULL, VT_ERROR and array-versus-scalar targets
  // fail as casts; a BYREF flag or unknown code in the target is a bad type.
  RunConversions({
      {"int", Variant(2), VT_BOOL, Ok, Variant(true)},
      {"zero", Variant(0.0), VT_BOOL, Ok, Variant(false)},
      {"text true", Variant(u"tRuE"), VT_BOOL, Ok, Variant(true)},
      {"text false", Variant(u"False"), VT_BOOL, Ok, Variant(false)},
      {"number text", Variant(u"0"), VT_BOOL, Ok, Variant(false)},
      {"other text", Variant(u"yes"), VT_BOOL, Cast, {}},
      {"null", Null(), VT_BOOL, Cast, {}},
      {"true text", Variant(true), varUString, Ok, Variant(u"True")},
      {"int text", Variant(-42), varUString, Ok, Variant(u"-42")},
      {"uint64 text", Variant(std::numeric_limits<uint64_t>::max()), varUString, Ok,
       Variant(u"18446744073709551615")},
      {"double text", Variant(1.25), varUString, Ok, Variant(u"1.25")},
      {"single text", Variant(0.1f), varUString, Ok, Variant(u"0.1")},
      {"currency text", Variant(Currency{15000}), varUString, Ok, Variant(u"1.5")},
      {"decimal text", Variant(DecimalFromDouble(-0.1)), varUString, Ok, Variant(u"-0.1")},
      {"date text", Variant::FromDate(45000.5), varUString, Ok, Variant(u"15/03/2023 12:00:00")},
      {"date without time", Variant::FromDate(45000), varUString, Ok, Variant(u"15/03/2023")},
      {"date before 1899-12-30", Variant::FromDate(-1.25), varUString, Ok, Variant(u"29/12/1899 06:00:00")},
      {"empty text", Variant(), varUString, Ok, Variant(u"")},
      {"null text", Null(), varUString, Cast, {}},
      {"to OLE string", Variant(AnsiString("abc")), VT_BSTR, Ok, Variant::FromOleStr(u"abc")},
      {"to 8-bit", Variant(u"abc"), varString, Ok, Variant(AnsiString("abc"))},
      {"interface", Variant(obj), varUString, Cast, {}},
      {"error", EmptyParam(), varUString, Cast, {}},
      {"text to interface", Variant(u"x"), VT_UNKNOWN, Cast, {}},
      {"empty to interface", Variant(), VT_UNKNOWN, Ok, Variant(TComPtr<IInterface>())},
      {"to empty", Variant(u"x"), VT_EMPTY, Ok, Variant()},
      {"to null", Variant(1), VT_NULL, Cast, {}},
      {"null to null", Null(), VT_NULL, Ok, Null()},
      {"to error", Variant(1), VT_ERROR, Cast, {}},
      {"array to int", VarArrayCreate({0, 0}, VT_I4), VT_I4, Cast, {}},
      {"int to array", Variant(1), VT_ARRAY | VT_I4, Cast, {}},
      {"by-reference target", Variant(1), VT_BYREF | VT_I4, BadType, {}},
      {"unknown target", Variant(1), 0x0FFF, BadType, {}},
  });
}

// Checks that 8-bit text is encoded and decoded with code page 1252.
TEST(VariantsTest, EightBitTextUsesCodePage1252) {
  const Variant euro(U("€"));
  const AnsiString a = euro.AsAnsiString();
  ASSERT_EQ(a.Length(), 1);
  // The euro sign must map to this single byte and come back from it unchanged.
  EXPECT_EQ(static_cast<unsigned char>(a[0]), 0x80);
  const Variant back(a);
  EXPECT_EQ(back.AsUnicodeString(), U("€"));
}

TEST(VariantsTest, CastErrorNamesBothTypes) {
  try {
    // The message quotes both VarTypeAsText names in parentheses, source first and target second.
    Variant(u"abc").AsInt32();
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (UnicodeString) into type (Integer)");
  }
  try {
    Null().AsDouble();
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Null) into type (Double)");
  }
  try {
    // ChangeType converts in place, and its overflow message is fixed and names no types.
    Variant(300).ChangeType(VT_UI1);
    FAIL() << "no exception";
  } catch (const EVariantOverflowError& e) {
    EXPECT_EQ(e.Message(), u"Variant overflow");
  }
}

// Checks the typed As* accessors, VarToStr and ChangeType.
TEST(VariantsTest, TypedExtraction) {
  EXPECT_EQ(Variant(u"7").AsInt32(), 7);
  EXPECT_EQ(Variant(7.0).AsUInt32(), 7u);
  EXPECT_EQ(Variant(-7).AsInt64(), -7);
  // Negative values are range-checked here and raise an overflow, unlike true into a byte, which
  // keeps its bits.
  EXPECT_THROW(Variant(-7).AsUInt64(), EVariantOverflowError);
  EXPECT_EQ(Variant(u"0.5").AsDouble(), 0.5);
  EXPECT_EQ(Variant(3).AsCurrency().Value, 30000);
  EXPECT_TRUE(Variant(u"true").AsBoolean());
  EXPECT_EQ(Variant(2.5).AsDate(), 2.5);
  // Decimals compare by value, so 2.50 parsed from text equals 2.5.
  EXPECT_TRUE(Variant(u"2.50").AsDecimal() == DecimalFromDouble(2.5));
  EXPECT_EQ(Variant(3).AsUnicodeString(), u"3");
  EXPECT_EQ(Variant(3).AsAnsiString(), "3");
  // Unassigned gives a nil interface, while Null throws.
  EXPECT_FALSE(Variant().AsInterface());
  EXPECT_THROW(Null().AsInterface(), EVariantTypeCastError);
  // VarToStr maps Null and Unassigned to empty text, whereas VarAsType rejects Null; error values
  // still throw.
  EXPECT_EQ(VarToStr(Null()), u"");
  EXPECT_EQ(VarToStr(Variant()), u"");
  EXPECT_THROW(VarToStr(EmptyParam()), EVariantTypeCastError);
  Variant v(u"12");
  // The variant itself changes type, as the SameVariant check with an int16 shows.
  v.ChangeType(VT_I2);
  EXPECT_TRUE(SameVariant(v, Variant(int16_t(12))));
}

// Checks that VarToOle turns runtime string kinds into BSTRs, including strings inside nested
// Variant arrays.
TEST(VariantsTest, OleFormTurnsTheRuntimeStringsIntoOleStrings) {
  // Both runtime string kinds become BSTR. UI8 and error values stay as they are.
  EXPECT_TRUE(SameVariant(VarToOle(Variant(u"a")), Variant::FromOleStr(u"a")));
  EXPECT_TRUE(SameVariant(VarToOle(Variant(AnsiString("a"))), Variant::FromOleStr(u"a")));
  EXPECT_TRUE(SameVariant(VarToOle(Variant(uint64_t(5))), Variant(uint64_t(5))));
  EXPECT_TRUE(SameVariant(VarToOle(EmptyParam()), EmptyParam()));
  AnsiString text = "r";
  // A by-reference 8-bit string is read through and gives a BSTR value, not a reference.
  EXPECT_TRUE(SameVariant(VarToOle(Variant::MakeByRef(varString, &text)), Variant::FromOleStr(u"r")));

  // Also the elements of Variant arrays, nested ones included; the source keeps its own kinds.
  const Variant arr = VarArrayOf({Variant(u"a"), VarArrayOf({Variant(AnsiString("b")), Variant(3)}), Null()});
  const Variant ole = VarToOle(arr);
  // A separate descriptor is built, so the source array keeps its original kinds.
  EXPECT_NE(ole.ArrayRef(), arr.ArrayRef());
  EXPECT_TRUE(SameVariant(VarArrayGet(ole, {0}), Variant::FromOleStr(u"a")));
  const Variant inner = VarArrayGet(ole, {1});
  EXPECT_TRUE(SameVariant(VarArrayGet(inner, {0}), Variant::FromOleStr(u"b")));
  EXPECT_TRUE(SameVariant(VarArrayGet(inner, {1}), Variant(3)));
  EXPECT_TRUE(VarIsNull(VarArrayGet(ole, {2})));
  EXPECT_EQ(VarArrayGet(arr, {0}).VType(), varUString);
  // An empty Variant array gives an empty result whose high bound is -1.
  EXPECT_EQ(VarArrayHighBound(VarToOle(VarArrayOf({})), 1), -1);
}

// ---- comparison ------------------------------------------------------------------------------

TEST(VariantsTest, CompareValueTable) {
  // NaN yields vrNotEqual, not an ordering, even when compared with itself.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* Name;
    Variant A, B;
    TVariantRelationship Expected;
  };
  // Null equals only Null. Unassigned acts as zero, empty text, false or date 0, whatever the
  // partner needs. Text compares case-sensitively and across kinds, but against a number it
  // converts, so 10 exceeds 9. true equals -1, and mixed signed and unsigned values compare by
  // true value. A currency partner rounds the other side to currency: 1.23456 becomes 12346, and
  // 0.00001 equals currency 0 yet exceeds double 0.
  const Case cases[] = {
      {"null null", Null(), Null(), vrEqual},
      {"null zero", Null(), Variant(0), vrNotEqual},
      {"zero null", Variant(0), Null(), vrNotEqual},
      {"null unassigned", Null(), Variant(), vrNotEqual},
      {"null text", Null(), Variant(u""), vrNotEqual},
      {"unassigned twice", Variant(), Variant(), vrEqual},
      {"unassigned zero", Variant(), Variant(0), vrEqual},
      {"unassigned empty text", Variant(), Variant(u""), vrEqual},
      {"unassigned text", Variant(), Variant(u"a"), vrLessThan},
      {"unassigned false", Variant(), Variant(false), vrEqual},
      {"unassigned negative", Variant(), Variant(-1.5), vrGreaterThan},
      {"unassigned date", Variant(), Variant::FromDate(0), vrEqual},
      {"ints", Variant(1), Variant(2), vrLessThan},
      {"int and double", Variant(2), Variant(2.0), vrEqual},
      {"int and currency", Variant(2), Variant(Currency{20000}), vrEqual},
      {"currency and double", Variant(Currency{15000}), Variant(1.5), vrEqual},
      {"double and currency fraction", Variant(1.23456), Variant(Currency{12346}), vrEqual},
      {"case sensitive", Variant(u"abc"), Variant(u"ABC"), vrGreaterThan},
      {"same text", Variant(u"abc"), Variant(u"abc"), vrEqual},
      {"8-bit and UTF-16 text", Variant(AnsiString("abc")), Variant::FromOleStr(u"abc"), vrEqual},
      {"text and number as doubles", Variant(u"10"), Variant(9), vrGreaterThan},
      {"text and number not lexical", Variant(u"10"), Variant(uint64_t(9)), vrGreaterThan},
      {"text and boolean", Variant(u"True"), Variant(true), vrEqual},
      {"text and double", Variant(u"1.5"), Variant(1.5), vrEqual},
      {"text and date", Variant(u"15/03/2023"), Variant::FromDate(45000), vrEqual},
      {"true and -1", Variant(true), Variant(-1), vrEqual},
      {"true and 1", Variant(true), Variant(1), vrLessThan},
      {"booleans", Variant(true), Variant(false), vrGreaterThan},
      {"small and large int", Variant(int16_t(-1)), Variant(uint32_t(4000000000u)), vrLessThan},
      {"int64 and uint64 max", Variant(int64_t(-1)), Variant(std::numeric_limits<uint64_t>::max()), vrLessThan},
      {"int and uint64", Variant(-1), Variant(uint64_t(1)), vrLessThan},
      {"uint64s", Variant(uint64_t(1) << 63), Variant(uint64_t(1) << 63), vrEqual},
      {"NaN", Variant(nan), Variant(nan), vrNotEqual},
      {"signed zeros", Variant(-0.0), Variant(0.0), vrEqual},
      {"text and currency as currency", Variant(u"0.00001"), Variant(Currency{0}), vrEqual},
      {"text and real as doubles", Variant(u"0.00001"), Variant(0.0), vrGreaterThan},
      {"unassigned and uint64", Variant(), Variant(uint64_t(0)), vrEqual},
      {"dates", Variant::FromDate(1), Variant::FromDate(2), vrLessThan},
      {"date and double", Variant::FromDate(1.5), Variant(1.5), vrEqual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // r needs a value before the assignment inside ASSERT_NO_THROW.
    TVariantRelationship r = vrNotEqual;
    ASSERT_NO_THROW(r = VarCompareValue(c.A, c.B));
    EXPECT_EQ(r, c.Expected);
  }
  // operator== agrees with the table for these two pairs.
  EXPECT_TRUE(Variant(u"x") == Variant(u"x"));
  EXPECT_FALSE(Null() == Variant(0));
}

// Checks which operand pairs VarCompareValue refuses and which exception each raises.
TEST(VariantsTest, CompareValueErrors) {
  TComPtr<IInterface> obj = MakeInterfaced<TCounted, IInterface>();
  const Variant arr = VarArrayCreate({0, 1}, VT_I4);
  struct Case {
    const char* Name;
    Variant A, B;
    bool InvalidOp;  // else a cast error
  };
  // Pairs with no defined ordering raise EVariantInvalidOpError: interfaces, error values,
  // decimals (even equal ones, and against an int), arrays, and Unassigned against an interface.
  // Text that cannot be parsed into the partner's kind raises a cast error instead.
  const Case cases[] = {
      {"interfaces", Variant(obj), Variant(obj), true},
      {"interface and null", Variant(obj), Null(), true},
      {"error values", EmptyParam(), EmptyParam(), true},
      {"decimals", Variant(DecimalFromInt64(1)), Variant(DecimalFromInt64(1)), true},
      {"decimal and int", Variant(DecimalFromInt64(1)), Variant(1), true},
      {"arrays", arr, arr, true},
      {"unassigned and interface", Variant(), Variant(obj), true},
      {"text not a number", Variant(u"abc"), Variant(1), false},
      {"text not a boolean", Variant(u"abc"), Variant(true), false},
      {"text not a date", Variant(u"abc"), Variant::FromDate(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.InvalidOp) {
      try {
        VarCompareValue(c.A, c.B);
        ADD_FAILURE() << "no exception";
      } catch (const EVariantInvalidOpError& e) {
        // Every invalid-operation case carries the same fixed message.
        EXPECT_EQ(e.Message(), u"Invalid variant operation");
      }
    } else {
      EXPECT_THROW(VarCompareValue(c.A, c.B), EVariantTypeCastError);
    }
  }
}

// ---- arrays ----------------------------------------------------------------------------------

TEST(VariantsTest, ArraysOfTwoDimensions) {
  // Bounds come as low and high pairs, one pair per dimension: rows 1 to 3 and columns -1 to 0.
  Variant a = VarArrayCreate({1, 3, -1, 0}, VT_I4);
  EXPECT_EQ(VarType(a), VT_ARRAY | VT_I4);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), -1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 0);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = -1; j <= 0; ++j) VarArrayPut(a, Variant(UIntToStr(uint64_t(i * 10 - j))), {i, j});
  EXPECT_TRUE(SameVariant(VarArrayGet(a, {2, -1}), Variant(21)));
  EXPECT_TRUE(SameVariant(VarArrayGet(a, {3, 0}), Variant(30)));
  // An index out of range in any dimension, or fewer indices than dimensions, is a bad index
  // error.
  EXPECT_THROW(VarArrayGet(a, {4, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {1}), EVariantBadIndexError);
  // Stores convert to the element type, so unparsable text is a cast error and 1e12 overflows I4.
  EXPECT_THROW(VarArrayPut(a, Variant(u"x"), {1, 0}), EVariantTypeCastError);
  EXPECT_THROW(VarArrayPut(a, Variant(1e12), {1, 0}), EVariantOverflowError);
  // Dimensions are numbered from 1 up to the dimension count.
  EXPECT_THROW(VarArrayLowBound(a, 3), EVariantBadIndexError);
  EXPECT_THROW(VarArrayHighBound(a, 0), EVariantBadIndexError);
  // Array operations on a scalar raise their own not-an-array error.
  EXPECT_THROW(VarArrayDimCount(Variant(1)), EVariantNotAnArrayError);
  EXPECT_THROW(VarArrayGet(Variant(1), {0}), EVariantNotAnArrayError);
}

TEST(VariantsTest, ArrayCreationChecksItsBounds) {
  // A lone bound, an empty span, and a high bound below the low bound are each rejected.
  EXPECT_THROW(VarArrayCreate({0}, VT_I4), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate(std::span<const int32_t>(), VT_I4), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate({5, 3}, VT_I4), EVariantArrayCreateError);
  // VT_EMPTY and the runtime string kind are not valid element types.
  EXPECT_THROW(VarArrayCreate({0, 1}, VT_EMPTY), EVariantBadVarTypeError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varUString), EVariantBadVarTypeError);
  // Spanning the whole int32 range fails at creation.
  EXPECT_THROW(VarArrayCreate({INT32_MIN, INT32_MAX}, VT_I4), EVariantArrayCreateError);
  // Two dimensions of 2^30+1 bytes each are reported as out of memory, not as a creation error.
  EXPECT_THROW(VarArrayCreate({0, 1 << 30, 0, 1 << 30}, VT_UI1), EVariantOutOfMemoryError);
  // An empty dimension makes an empty array, whatever the others say.
  Variant empty = VarArrayCreate({0, 1 << 30, 5, 4}, VT_VARIANT);
  // A high bound of 4 under a low bound of 5 leaves zero elements in that dimension, so any index
  // fails.
  EXPECT_EQ(VarArrayHighBound(empty, 2), 4);
  EXPECT_THROW(VarArrayGet(empty, {0, 4}), EVariantBadIndexError);
}

// Checks that VarArrayOf stores copies of its elements, nested arrays included.
TEST(VariantsTest, ArraysOfVariantsHoldCopies) {
  const std::size_t live = SafeArrayLiveCount();
  {
    Variant inner = VarArrayOf({Variant(1), Variant(u"two")});
    Variant outer = VarArrayOf({inner, Null(), Variant(3.5)});
    // inner, the copy of it held by outer, and outer itself make three live arrays.
    EXPECT_EQ(SafeArrayLiveCount(), live + 3);
    VarArrayPut(inner, Variant(9), {0});
    const Variant held = VarArrayGet(outer, {0});
    // Writing 9 into inner afterwards does not reach the copy, which still holds 1.
    EXPECT_EQ(VarArrayGet(held, {0}).AsInt32(), 1);
    EXPECT_EQ(VarArrayGet(held, {1}).AsUnicodeString(), u"two");
    EXPECT_TRUE(VarIsNull(VarArrayGet(outer, {1})));
    EXPECT_EQ(VarArrayHighBound(outer, 1), 2);
    // An empty list gives an array with no elements, so its high bound is -1.
    EXPECT_EQ(VarArrayHighBound(VarArrayOf({}), 1), -1);
  }
  EXPECT_EQ(SafeArrayLiveCount(), live);
}

TEST(VariantsTest, ArraysOfStringsAndInterfaces) {
  gDestroyed = 0;
  {
    TCounted* raw = New<TCounted>().Detach();
    TComPtr<IInterface> obj = TComPtr<IInterface>::Adopt(raw);
    // An array of VT_UNKNOWN holds one interface reference per element, which raises the count to
    // 2. Unset elements read back as clear variants.
    Variant a = VarArrayCreate({0, 1}, VT_UNKNOWN);
    VarArrayPut(a, Variant(obj), {1});
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_EQ(VarArrayGet(a, {1}).AsInterface().Get(), obj.Get());
    EXPECT_TRUE(VarIsClear(VarArrayGet(a, {0})));
    Variant s = VarArrayCreate({0, 0}, VT_BSTR);
    // Stores convert to the element type: 42 is kept as the BSTR 42, and the text true becomes
    // VARIANT_TRUE.
    VarArrayPut(s, Variant(42), {0});
    const Variant got = VarArrayGet(s, {0});
    EXPECT_EQ(got.VType(), VT_BSTR);
    EXPECT_EQ(got.AsUnicodeString(), u"42");
    Variant b = VarArrayCreate({0, 0}, VT_BOOL);
    VarArrayPut(b, Variant(u"true"), {0});
    EXPECT_EQ(VarArrayGet(b, {0}).Data().VBoolean, VARIANT_TRUE);
  }
  // The array releases its element reference at the end of the scope, so the object is destroyed
  // exactly once.
  EXPECT_EQ(gDestroyed, 1);
}

// Elements are copied only when the descriptor's element size matches the element type. Changing
// cbElements makes both get and put fail, and setting it back to 4 for I4 makes them work again.
TEST(VariantsTest, ElementsAreNotCopiedThroughADescriptorOfAnotherSize) {
  Variant a = VarArrayCreate({0, 99}, VT_I4);
  tagSAFEARRAY* psa = a.ArrayRef();
  psa->cbElements = 64;  // more than a Variant's payload
  EXPECT_THROW(VarArrayGet(a, {0}), EVariantUnexpectedError);
  EXPECT_THROW(VarArrayPut(a, Variant(1), {0}), EVariantUnexpectedError);
  psa->cbElements = 4;
  VarArrayPut(a, Variant(7), {99});
  EXPECT_EQ(VarArrayGet(a, {99}).AsInt32(), 7);
}

// FromSafeArray adopts the array, and the variant destroys it, so the live count returns to the
// snapshot.
TEST(VariantsTest, FromSafeArrayTakesOverTheArray) {
  const std::size_t live = SafeArrayLiveCount();
  {
    Variant v = Variant::FromSafeArray(SafeArrayCreateVector(VT_R8, 0, 3));
    EXPECT_EQ(VarType(v), VT_ARRAY | VT_R8);
  }
  EXPECT_EQ(SafeArrayLiveCount(), live);
  tagSAFEARRAY* bare = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &bare), S_OK);
  EXPECT_THROW(Variant::FromSafeArray(bare), EVariantInvalidArgError);  // no element type
  // The rejected descriptor still belongs to the caller, who frees it here.
  EXPECT_EQ(SafeArrayDestroyDescriptor(bare), S_OK);
  EXPECT_THROW(Variant::FromSafeArray(nullptr), EVariantInvalidArgError);
}

// ---- decimals --------------------------------------------------------------------------------

TEST(VariantsTest, DecimalsFromDoublesUseTheShortestDigits) {
  struct Case {
    double Value;
    const char16_t* Text;
  };
  // Values go through their shortest round-trip digits, so 0.1 becomes exactly 0.1 and not its
  // binary expansion. 1e-28 is the smallest step kept, so 1e-29 becomes 0.
  const Case cases[] = {
      {0.1, u"0.1"},
      {-2.5, u"-2.5"},
      {1e20, u"100000000000000000000"},
      {123456.789, u"123456.789"},
      {1e-28, u"0.0000000000000000000000000001"},
      {1e-29, u"0"},
      {0, u"0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalToText(DecimalFromDouble(c.Value)), c.Text) << c.Value;
  // Values beyond the largest decimal, and infinity, both overflow.
  EXPECT_THROW(DecimalFromDouble(1e29), EVariantOverflowError);
  EXPECT_THROW(DecimalFromDouble(std::numeric_limits<double>::infinity()), EVariantOverflowError);
  // The shortest digits also make the trip back to double exact for 0.1.
  EXPECT_EQ(DecimalToDouble(DecimalFromDouble(0.1)), 0.1);
  EXPECT_EQ(DecimalToDouble(DecimalFromInt64(-3)), -3.0);
}

TEST(VariantsTest, DecimalText) {
  struct Case {
    const char16_t* In;
    bool Ok;
    const char16_t* Out;
  };
  // Parsing accepts surrounding spaces, a sign, a leading point and an exponent, and keeps
  // trailing zeros as scale. The largest value is 79228162514264337593543950335; one more fails.
  // Digits beyond 28 decimals or 29 significant places round half to even: a 5 in the 29th place
  // gives 0, 15 gives 2, and 51 rounds up to 1. A huge negative exponent gives 0, but a large
  // positive one fails.
  const Case cases[] = {
      {u"1.50", true, u"1.50"},
      {u" -0.25 ", true, u"-0.25"},
      {u"+7", true, u"7"},
      {u".5", true, u"0.5"},
      {u"1e3", true, u"1000"},
      {u"1.5E-2", true, u"0.015"},
      {u"79228162514264337593543950335", true, u"79228162514264337593543950335"},
      {u"79228162514264337593543950336", false, nullptr},
      {u"0.00000000000000000000000000005", true, u"0"},
      {u"0.00000000000000000000000000015", true, u"0.0000000000000000000000000002"},
      {u"0.000000000000000000000000000051", true, u"0.0000000000000000000000000001"},
      {u"1234567890.1234567890123456789", true, u"1234567890.1234567890123456789"},
      {u"12345678901.1234567890123456789", true, u"12345678901.123456789012345679"},
      {u"1e-100000000", true, u"0"},
      {u"1e100", false, nullptr},
      {u"", false, nullptr},
      {u"-", false, nullptr},
      {u"1.2.3", false, nullptr},
      {u"1,5", false, nullptr},
      {u"1e", false, nullptr},
      {u"abc", false, nullptr},
  };
  for (const Case& c : cases) {
    TOleDecimal d;
    const bool ok = TryDecimalFromText(c.In, d);
    EXPECT_EQ(ok, c.Ok) << UnicodeString(c.In);
    // Output is compared only when parser and row agree on success, so a wrong result is reported
    // once, by the line above.
    if (ok && c.Ok) {
      EXPECT_EQ(DecimalToText(d), c.Out) << UnicodeString(c.In);
    }
  }
  TOleDecimal a, b;
  ASSERT_TRUE(TryDecimalFromText(u"1.50", a));
  ASSERT_TRUE(TryDecimalFromText(u"1.5", b));
  // Equality ignores scale.
  EXPECT_TRUE(a == b);
  ASSERT_TRUE(TryDecimalFromText(u"-0", a));
  // Negative zero parses equal to the value-initialised decimal.
  EXPECT_TRUE(a == TOleDecimal{});
  EXPECT_FALSE(DecimalFromInt64(1) == DecimalFromInt64(-1));
  // INT64_MIN converts without overflowing its magnitude.
  EXPECT_EQ(DecimalToText(DecimalFromInt64(INT64_MIN)), u"-9223372036854775808");
  // Currency's four implied decimals become the scale, so -12345 reads as -1.2345.
  EXPECT_EQ(DecimalToText(DecimalFromCurrency(Currency{-12345})), u"-1.2345");
}

// ---- Format ----------------------------------------------------------------------------------

TEST(VariantsTest, FormatPrintsVariantArguments) {
  // The hook must already be set when this test runs. It renders a double with the shortest digits
  // and Null as empty text.
  ASSERT_NE(Detail::GVariantToText, nullptr);
  const Variant v(2.5);
  EXPECT_EQ(Detail::GVariantToText(v), u"2.5");
  EXPECT_EQ(Detail::GVariantToText(Null()), u"");
}

}  // namespace
}  // namespace Vesk
