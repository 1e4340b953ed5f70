/*
 * Exercises the boxed-value utilities with GoogleTest. A TBoxedValue is a tagged payload that may
 * own reference-counted strings, interfaces, Variant wrappers or arrays, and the tests cover how
 * such boxes are copied, cleared, converted, extracted and printed. Small Box* helpers build a box
 * of one kind, and ClearBoxedValue calls or a TBoxGuard release what the box owns. The groups run
 * from ownership and reference counts, through provider result merging, result caches and
 * value-provider getters, to integer, real and text conversions, extraction that consumes the box,
 * Variant mappings, display text and type-info helpers. Most conversion tables start the output at
 * a sentinel, so each refused case can also check what the output holds afterwards.
 */
#include "Utils/uclsVarRecUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

// Three-member enum whose registered names let the tests check enum type info (it maps to bxInt32)
// and set-text parsing by name.
enum TTestSetMember : uint8_t { tsA, tsB, tsC };

}  // namespace
}  // namespace Vesk

// Registers names for the enum's ordinals 0, 1 and 2; ParseEnumSetString looks the names up
// without regard to case, so "A" and "GAMMA_2" match in the set tests.
VESK_DECLARE_TYPEINFO(Vesk::TTestSetMember)
VESK_ENUM_TYPEINFO(Vesk::TTestSetMember, u"a", u"b", u"Gamma_2")

namespace Vesk {
namespace {

// An interfaced object that says when it is destroyed.
class TCounted : public TInterfacedObject {
 public:
  // Keeps a reference to the caller's flag, so the flag must outlive the object; every test here
  // keeps it as a local for the whole test.
  explicit TCounted(bool& Destroyed) : FDestroyed(Destroyed) {}
  // Setting the flag in the destructor lets a test observe the exact call that drops the last
  // reference.
  ~TCounted() override { FDestroyed = true; }
  bool& FDestroyed;
};

// Each plain-value helper writes one payload member and then sets VType to the matching kind;
// readers pick the member by the tag alone.
TBoxedValue BoxInt32(int32_t V) {
  TBoxedValue B;
  B.VInt32 = V;
  B.VType = bxInt32;
  return B;
}
TBoxedValue BoxInt64(int64_t V) {
  TBoxedValue B;
  B.VInt64 = V;
  B.VType = bxInt64;
  return B;
}
TBoxedValue BoxUInt32(uint32_t V) {
  TBoxedValue B;
  B.VUInt32 = V;
  B.VType = bxUInt32;
  return B;
}
TBoxedValue BoxUInt64(uint64_t V) {
  TBoxedValue B;
  B.VUInt64 = V;
  B.VType = bxUInt64;
  return B;
}
TBoxedValue BoxBool(bool V) {
  TBoxedValue B;
  B.VBoolean = V;
  B.VType = bxBoolean;
  return B;
}
TBoxedValue BoxExt(double V) {
  TBoxedValue B;
  B.VExtended = V;
  B.VType = bxExtended;
  return B;
}
// Currency holds a scaled integer with four implied decimals: the tables read 15000 as 1.5, 10000
// as 1 and 1 as 0.0001.
TBoxedValue BoxCurr(int64_t Scaled) {
  TBoxedValue B;
  B.VCurrency = Currency{Scaled};
  B.VType = bxCurrency;
  return B;
}
TBoxedValue BoxAnsiChar(char C) {
  TBoxedValue B;
  B.VAnsiChar = C;
  B.VType = bxAnsiChar;
  return B;
}
TBoxedValue BoxWideChar(char16_t C) {
  TBoxedValue B;
  B.VWideChar = C;
  B.VType = bxWideChar;
  return B;
}
// SetUnicodeString sets the tag and takes a reference of its own, so the box must later be cleared
// to give it back.
TBoxedValue BoxStr(std::string_view Utf8) {
  TBoxedValue B;
  B.SetUnicodeString(U(Utf8));
  return B;
}
TBoxedValue BoxAnsi(std::string_view Bytes) {
  TBoxedValue B;
  B.SetAnsiString(AnsiString(Bytes));
  return B;
}
// The parse result is checked so a bad literal shows as a failure; the tag is still set to
// bxDecimal if the parse fails.
TBoxedValue BoxDec(std::string_view Text) {
  TBoxedValue B;
  EXPECT_TRUE(B.VDecimal.FromString(U(Text).view()));
  B.VType = bxDecimal;
  return B;
}
// SetVariant stores the value in a TVariantWrapper that starts with one reference, which later box
// copies share.
TBoxedValue BoxVariant(const Variant& V) {
  TBoxedValue B;
  B.SetVariant(V);
  return B;
}

// Clears the box at the end of a scope, so that a failed expectation does not leak.
struct TBoxGuard {
  // A reference to the box, so the box must outlive the guard; declaring the guard after the box
  // makes it go first.
  TBoxedValue& FBox;
  // Clears at scope exit whatever kind the box then holds, including one left behind by an early
  // ASSERT return.
  ~TBoxGuard() { ClearBoxedValue(FBox); }
};

// ---- boxes ---------------------------------------------------------------------------------------

TEST(BoxedValueTest, ClearingAPlainOrEmptyBoxOnlyResetsTheType) {
  // A default box is cleared to check that clearing an empty box is harmless and leaves kind 0.
  TBoxedValue Empty;
  ClearBoxedValue(Empty);
  EXPECT_EQ(Empty.VType, 0);
  TBoxedValue I = BoxInt64(42);
  ClearBoxedValue(I);
  EXPECT_EQ(I.VType, 0);
  EXPECT_EQ(I.VInt64, 42);  // the payload bytes are left as they are
  // A zero-filled box is a valid empty one.
  alignas(TBoxedValue) unsigned char Raw[sizeof(TBoxedValue)] = {};
  // The zero-filled bytes are used as a box only to show that all-zero storage reads as kind 0 and
  // clears without touching anything.
  auto* Z = reinterpret_cast<TBoxedValue*>(Raw);
  ClearBoxedValue(*Z);
  EXPECT_EQ(Z->VType, 0);
}

// Unicode and ANSI strings are both reference counted: a box holds one reference, and a box copy
// adds one instead of copying the text.
TEST(BoxedValueTest, StringsAreSharedByCopiesAndReleasedByClear) {
  UnicodeString S = U("shared text");
  AnsiString A("bytes");
  {
    TBoxedValue B1, B2, A1, A2;
    B1.SetUnicodeString(S);
    A1.SetAnsiString(A);
    // The local S plus B1's reference gives 2; A's count is checked after its copy below.
    EXPECT_EQ(S.RefCount(), 2);
    CopyBoxedValue(B2, B1);
    CopyBoxedValue(A2, A1);
    // CopyBoxedValue adds one reference per copy: S is held by S, B1 and B2, and A likewise by A,
    // A1 and A2.
    EXPECT_EQ(S.RefCount(), 3);
    EXPECT_EQ(A.RefCount(), 3);
    EXPECT_EQ(B2.VUnicodeString.Str(), S);
    EXPECT_EQ(A2.VAnsiString.View(), "bytes");
    // Clearing B1 drops only its own reference; B2 keeps reading the same shared text.
    ClearBoxedValue(B1);
    EXPECT_EQ(B2.VUnicodeString.Str(), S);
    ClearBoxedValue(B2);
    ClearBoxedValue(A1);
    ClearBoxedValue(A2);
  }
  // With all four boxes cleared, only the local handles remain, each at one reference.
  EXPECT_EQ(S.RefCount(), 1);
  EXPECT_EQ(A.RefCount(), 1);
}

// Each box that holds an interface owns one reference of its own, and the object lives until the
// last one is released.
TEST(BoxedValueTest, InterfacesHoldOneReferenceEach) {
  bool Destroyed = false;
  // Detach takes the raw pointer out of the smart pointer without releasing it, so Adopt below
  // takes over that single reference instead of adding one.
  auto* Obj = New<TCounted>(Destroyed).Detach();
  TComPtr<IInterface> Keep = TComPtr<IInterface>::Adopt(Obj);
  TBoxedValue B1, B2;
  B1.SetInterface(Keep.Get());
  CopyBoxedValue(B2, B1);
  // Three references: Keep, B1 and B2, one each.
  EXPECT_EQ(Obj->RefCount(), 3);
  Keep.Reset();
  ClearBoxedValue(B1);
  // Keep has been reset and B1 cleared, so B2 holds the last reference and the object must still
  // be alive.
  EXPECT_FALSE(Destroyed);
  ClearBoxedValue(B2);
  EXPECT_TRUE(Destroyed);
}

// Copying a Variant box shares the same wrapper and counts it, rather than copying the Variant.
TEST(BoxedValueTest, CopiedVariantBoxesShareOneWrapper) {
  TBoxedValue B1 = BoxVariant(Variant(int32_t(7)));
  // W is a borrowed pointer, valid only while some box still holds the wrapper.
  TVariantWrapper* W = B1.VVariant;
  EXPECT_EQ(W->RefCount(), 1);
  TBoxedValue B2;
  CopyBoxedValue(B2, B1);
  // Same pointer in both boxes, with the count raised from 1 to 2.
  EXPECT_EQ(B2.VVariant, W);
  EXPECT_EQ(W->RefCount(), 2);
  ClearBoxedValue(B1);
  EXPECT_EQ(W->RefCount(), 1);
  EXPECT_EQ(B2.VVariant->FValue.AsInt32(), 7);
  ClearBoxedValue(B2);
  // Clearing the second box drops the count to zero and frees the wrapper, which IsLiveObject
  // reports.
  EXPECT_FALSE(TObject::IsLiveObject(W));
}

TBoxedValue MakeNestedArray(const UnicodeString& S, IInterface* I) {
  TBoxedValueArray Inner(2);
  Inner[0].SetUnicodeString(S);
  Inner[1] = BoxInt32(5);
  TBoxedValueArray Outer(3);
  Outer[0].SetUnicodeString(S);
  Outer[1].SetArray(std::move(Inner));
  Outer[2].SetInterface(I);
  TBoxedValue B;
  B.SetArray(std::move(Outer));
  return B;
}

// Copying an array box copies every element, nested arrays included, and clearing one tree leaves
// the other intact.
TEST(BoxedValueTest, ArraysAreCopiedAndClearedRecursively) {
  UnicodeString S = U("element");
  bool Destroyed = false;
  auto* Obj = New<TCounted>(Destroyed).Detach();
  TComPtr<IInterface> Keep = TComPtr<IInterface>::Adopt(Obj);
  TBoxedValue Source = MakeNestedArray(S, Obj);
  // 3 = the local S, outer[0] and inner[0].
  EXPECT_EQ(S.RefCount(), 3);
  TBoxedValue Copy;
  CopyBoxedValue(Copy, Source);
  // The deep copy adds another outer[0] and inner[0] reference: 3 + 2 = 5.
  EXPECT_EQ(S.RefCount(), 5);
  // Keep, the source's element and the copy's element hold one reference each.
  EXPECT_EQ(Obj->RefCount(), 3);
  // The copy owns arrays of its own, nested ones included.
  EXPECT_NE(Copy.VArray.FArray, Source.VArray.FArray);
  EXPECT_NE(Copy.VArray[1].VArray.FArray, Source.VArray[1].VArray.FArray);
  // Equal display text confirms the copy holds the same values, not just the same shape.
  EXPECT_EQ(BoxedValueToStr(Copy), BoxedValueToStr(Source));

  // Clearing the copy gives back its two string references and leaves the source's nested elements
  // readable.
  ClearBoxedValue(Copy);
  EXPECT_EQ(S.RefCount(), 3);
  EXPECT_EQ(Source.VArray.Length(), 3);
  EXPECT_EQ(Source.VArray[1].VArray[0].VUnicodeString.Str(), S);
  EXPECT_EQ(Source.VArray[1].VArray[1].VInt32, 5);

  // With Keep reset, the source's element holds the last interface reference, so clearing the
  // source destroys the object.
  Keep.Reset();
  ClearBoxedValue(Source);
  EXPECT_EQ(S.RefCount(), 1);
  EXPECT_TRUE(Destroyed);
}

// An array taken out of a box is a second handle on the same storage, and handles release their
// elements when the last one goes.
TEST(BoxedValueTest, ArrayHandlesShareAndNeverLeakTheirElements) {
  UnicodeString S = U("x");
  TBoxedValue Box = MakeNestedArray(S, nullptr);
  {
    TBoxedValueArray A;
    // BoxedValueToArray shares the box's array, so the count is 2 and no elements are copied.
    ASSERT_EQ(BoxedValueToArray(Box, A), sOk);
    EXPECT_EQ(A.RefCount(), 2);
    EXPECT_EQ(A[0].VUnicodeString.Str(), S);
    // The box still owns the array: clearing it clears the elements the handle sees.
    ClearBoxedValue(Box);
    EXPECT_EQ(A.Length(), 3);
    // The element the handle sees is now kind 0, while its length of 3 stays because the handle
    // keeps the storage.
    EXPECT_EQ(A[0].VType, 0);
  }
  // The box clear already released both string references, and dropping the handle adds none back.
  EXPECT_EQ(S.RefCount(), 1);
  // A handle that took an array over clears what is left when it goes.
  {
    TBoxedValueArray Taken(1);
    Taken[0].SetUnicodeString(S);
    EXPECT_EQ(S.RefCount(), 2);
  }
  EXPECT_EQ(S.RefCount(), 1);
  // A negative length throws EUtilsInvalidOperation; length 0 gives an empty handle rather than an
  // error.
  EXPECT_THROW(TBoxedValueArray(-1), EUtilsInvalidOperation);
  EXPECT_TRUE(TBoxedValueArray(0).IsEmpty());
  TBoxedValue NotArray = BoxInt32(1);
  TBoxedValueArray A(2);
  // A box of another kind is refused with eprConvertError, and the output handle is emptied even
  // though it held a two-element array.
  EXPECT_EQ(BoxedValueToArray(NotArray, A), eprConvertError);
  EXPECT_TRUE(A.IsEmpty());
}

// An object that a box element owns and that holds an array handle of its own.
class TArrayHolder : public TInterfacedObject {
 public:
  // An interfaced object that carries its own array handle, so an array element can own a further
  // array and chains can be built.
  explicit TArrayHolder(bool& Destroyed) : FDestroyed(Destroyed) {}
  ~TArrayHolder() override { FDestroyed = true; }
  // An array reachable only through this object; when the object is destroyed the handle goes with
  // it.
  TBoxedValueArray Next;
  bool& FDestroyed;
};

// Both move and copy assignment must first take the new array and only then release the old one
// that owns it.
TEST(BoxedValueTest, AssigningAnArrayOwnedByTheOldOneTakesItBeforeReleasing) {
  // The old array owns, through its element, the handle that is assigned: releasing the old array first
  // would free that handle before it is read.
  for (const bool Move : {true, false}) {
    UnicodeString S = U("next");
    bool Destroyed = false;
    TBoxedValueArray Head(1);
    TArrayHolder* Holder;
    {
      auto Made = New<TArrayHolder>(Destroyed);
      Holder = Made.Get();
      Head[0].SetInterface(Holder);
    }  // the box holds the only reference now
    // Holder is a raw pointer, valid only while Head[0] keeps the object alive.
    Holder->Next = TBoxedValueArray(1);
    Holder->Next[0].SetUnicodeString(S);
    // Head's array owns Holder, which owns Next: assigning Next into Head releases Holder and with
    // it the source handle.
    if (Move)
      Head = std::move(Holder->Next);
    else
      Head = Holder->Next;
    // The old array was released, and with it the holder object.
    EXPECT_TRUE(Destroyed);
    ASSERT_EQ(Head.Length(), 1);
    // In the copy case the holder's handle died with the holder, so Head ends up as the sole
    // owner, as in the move case.
    EXPECT_EQ(Head.RefCount(), 1);
    EXPECT_EQ(Head[0].VUnicodeString.Str(), S);
    Head = std::move(Head);  // a self-move keeps the array
    EXPECT_EQ(Head.Length(), 1);
    // Clear releases the element, so S drops back to its single local reference.
    Head.Clear();
    EXPECT_EQ(S.RefCount(), 1);
  }
}

// The handles inside a box's payload are views: reading through them adds no reference, while
// copying them into a real handle does.
TEST(BoxedValueTest, PayloadHandlesHoldNoCount) {
  UnicodeString S = U("payload");
  TBoxedValue B;
  B.SetUnicodeString(S);
  EXPECT_EQ(S.RefCount(), 2);
  // The count seen through the payload view matches the one seen through S: 2, the view added
  // nothing.
  EXPECT_EQ(B.VUnicodeString.Str()->RefCount(), 2);
  // Constructing a UnicodeString from the view adds one reference: 3.
  UnicodeString Copy = B.VUnicodeString.Str();
  EXPECT_EQ(S.RefCount(), 3);
  Copy.Clear();
  EXPECT_EQ(S.RefCount(), 2);
  TBoxedValue A;
  A.SetArray(TBoxedValueArray(2));
  // Count 1 shows the box is the only owner of the array.
  EXPECT_EQ(A.VArray.Arr()->RefCount(), 1);
  TBoxedValueArray Shared = A.VArray.Arr();
  EXPECT_EQ(Shared.RefCount(), 2);
  // Clearing the extra handle drops only its own reference, and the box keeps its two elements.
  Shared.Clear();
  EXPECT_EQ(A.VArray.Length(), 2);
  ClearBoxedValue(A);
  ClearBoxedValue(B);
  EXPECT_EQ(S.RefCount(), 1);
}

// Expected lists the payload type for each kind from 0 to cBaseTypeCount, in kind order.
TEST(BoxedValueTest, VisitorHandsEachKindItsOwnPayloadType) {
  // Every kind reaches the handler of its own payload type: a wrong case in the dispatch, or two kinds
  // sharing a type, shows here.
  const std::type_info* Expected[] = {
      &typeid(TNoBoxedValue), &typeid(bool),       &typeid(TTypedPointer), &typeid(uint32_t),
      &typeid(uint64_t),      &typeid(int32_t),    &typeid(int64_t),       &typeid(Currency),
      &typeid(double),        &typeid(char),       &typeid(char16_t),      &typeid(TBoxedAnsiString),
      &typeid(TBoxedUnicodeString), &typeid(TVariantWrapper*), &typeid(TObject*), &typeid(TClass),
      &typeid(IInterface*),   &typeid(TBoxedArrayField), &typeid(TGUID),   &typeid(TBaseDataClass*),
      &typeid(TUnitString),   &typeid(TQuantity),  &typeid(TDecimal),      &typeid(TDecimalQuantity),
  };
  // The loop runs one code past cBaseTypeCount, so its last pass hits a code that names no kind.
  for (uint16_t Kind = 0; Kind <= cBaseTypeCount + 1; ++Kind) {
    TBoxedValue B;
    B.VType = static_cast<TBaseType>(Kind);
    // The generic lambda returns the typeid of whatever payload type the visitor passes in, which
    // is compared with the table.
    const std::type_info* Got = VisitBoxedValue(B, []<class T>(const T&) { return &typeid(T); });
    EXPECT_EQ(*Got, *Expected[Kind <= cBaseTypeCount ? Kind : 0]) << Kind;
    // VisitBaseType passes a compile-time kind tag; a code out of range is expected to be handled
    // as kind 0, as in the box visitor above.
    EXPECT_EQ(VisitBaseType(Kind, []<TBaseType K>(TBaseTypeTag<K>) { return uint16_t(K); }),
              Kind <= cBaseTypeCount ? Kind : 0);
  }
}

// An empty array box keeps kind bxArray through copy and clear, has length 0 and prints as "[]".
TEST(BoxedValueTest, EmptyArrayBoxesCopyAndClear) {
  TBoxedValue B;
  B.SetArray(TBoxedValueArray());
  TBoxedValue C;
  CopyBoxedValue(C, B);
  EXPECT_EQ(C.VType, bxArray);
  EXPECT_EQ(C.VArray.Length(), 0);
  EXPECT_EQ(BoxedValueToStr(C), u"[]");
  ClearBoxedValue(B);
  ClearBoxedValue(C);
}

// ---- result codes and caches ----------------------------------------------------------------------

TEST(ProviderResultTest, MergingKeepsTheMoreSevereAndOnATieTheNewer) {
  // Held is the result kept so far, Newer the one merged in, Merged the expected outcome.
  struct TCase {
    TProviderResult Held, Newer, Merged;
  } Cases[] = {
      {sNoValue, sOk, sNoValue},
      {sOk, sNoValue, sNoValue},
      {sStringConversionDataLoss, sNoValue, sNoValue},
      {sOk, sStringConversionDataLoss, sStringConversionDataLoss},
      {sStringConversionDataLoss, sOk, sStringConversionDataLoss},
      {sOk, sOk, sOk},
      {eprOverFlow, eUnitMismatch, eUnitMismatch},
      {eUnitMismatch, eprOverFlow, eprOverFlow},
      {eprConvertError, sNoValue, eprConvertError},
      {sNoValue, eInvalidParameter, eInvalidParameter},
      {sStringConversionDataLoss, eInvalidOperation, eInvalidOperation},
  };
  // From the table, the ranking is sOk below sStringConversionDataLoss below sNoValue below any
  // error; between two errors the newer one wins, as the overflow and unit-mismatch pair shows
  // both ways.
  for (const TCase& C : Cases)
    EXPECT_EQ(MergeProviderResult(C.Held, C.Newer), C.Merged) << int(C.Held) << " + " << int(C.Newer);
}

// One text for each of the nine result codes, in code order, checked in UTF-8.
TEST(ProviderResultTest, Texts) {
  const char* Texts[] = {"no value",        "OK",           "string conversion with loss",
                         "calculation overflowed", "conversion error", "invalid parameter",
                         "invalid operand", "invalid operation", "mismatching units"};
  // The loop relies on the codes from 0 up to eUnitMismatch being consecutive and in the same
  // order as the text table.
  for (int R = 0; R <= eUnitMismatch; ++R) EXPECT_EQ(ToUTF8(ProviderResultToStr(TProviderResult(R))), Texts[R]);
  // Code 9 lies past the last one and gives empty text rather than a failure.
  EXPECT_EQ(ProviderResultToStr(TProviderResult(9)), u"");
}

// A cache releases its payload only when its status says a value was delivered; an error status
// leaves the box as it is.
TEST(ResultCacheTest, OnlyADeliveredValueIsCleared) {
  UnicodeString S = U("cached");
  TResultCache Cache;
  Cache.RecValue.SetUnicodeString(S);
  Cache.RecValueStatus = sStringConversionDataLoss;
  // Data loss still counts as a delivered value, so the string is released and S is back to one
  // reference.
  ClearResultCache(Cache);
  EXPECT_EQ(Cache.RecValueStatus, sNoValue);
  EXPECT_EQ(S.RefCount(), 1);

  Cache.RecValue = BoxInt32(3);
  Cache.RecValueStatus = eprConvertError;
  ClearResultCache(Cache);
  EXPECT_EQ(Cache.RecValueStatus, sNoValue);
  EXPECT_EQ(Cache.RecValue.VType, bxInt32);  // not touched: an error status owns nothing

  Cache.RecValue.SetUnicodeString(S);
  Cache.RecValueStatus = sOk;
  // Setting a decimal replaces the cached string and releases it first, so S again holds one
  // reference.
  SetResultCacheDecimal(Cache, TDecimal::Create(int64_t(12)), sOk);
  EXPECT_EQ(S.RefCount(), 1);
  EXPECT_EQ(Cache.RecValue.VType, bxDecimal);
  EXPECT_EQ(Cache.RecValue.VDecimal, TDecimal::Create(int64_t(12)));
  EXPECT_EQ(Cache.RecValueStatus, sOk);

  TDecimal D;
  // ResultCacheToDecimal passes sOk and sNoValue through; for the others it returns
  // eprConvertError.
  EXPECT_EQ(ResultCacheToDecimal(Cache, D), sOk);
  EXPECT_EQ(D, TDecimal::Create(int64_t(12)));
  Cache.RecValueStatus = sNoValue;
  EXPECT_EQ(ResultCacheToDecimal(Cache, D), sNoValue);
  // Even with a decimal payload, a data-loss status is refused rather than delivered.
  Cache.RecValueStatus = sStringConversionDataLoss;
  EXPECT_EQ(ResultCacheToDecimal(Cache, D), eprConvertError);
  Cache.RecValueStatus = eprOverFlow;
  EXPECT_EQ(ResultCacheToDecimal(Cache, D), eprConvertError);
}

// ---- value providers ------------------------------------------------------------------------------

// A provider that delivers one box through the boxed getter and strings through their own getter.
class TBoxProvider : public TBaseValueProviderTemplate {
 public:
  using TBaseValueProviderTemplate::GetValue;
  // The box is taken over by value and cleared in the destructor, so the tests hand each box over
  // and do not clear it themselves.
  TBoxProvider(TBoxedValue Value, TProviderResult Result) : FValue(Value), FResult(Result) {}
  ~TBoxProvider() override { ClearBoxedValue(FValue); }
  // Copies the box out only when the stored result says there is a value, so a failing provider
  // leaves V as it was and returns just its code.
  TProviderResult GetValue(TBoxedValue& V) override {
    if (HasValue(FResult)) CopyBoxedValue(V, FValue);
    return FResult;
  }
  TProviderResult GetValue(TObject*&) override { return eInvalidOperation; }
  // The string getter converts the stored box whatever FResult is set to.
  TProviderResult GetValue(UnicodeString& S) override { return BoxedValueToUnicodeString(FValue, S); }
  // Only a box of kind bxPointer yields its typed pointer; any other kind is refused.
  TProviderResult GetValue(TTypedPointer& P) override {
    if (FValue.VType != bxPointer) return eInvalidOperation;
    P = FValue.VPointer;
    return sOk;
  }
  bool IsConstant() override { return true; }
  // Reports the kind of the stored box.
  TBaseType GetVType() override { return FValue.VType; }

  TBoxedValue FValue;
  TProviderResult FResult;
};

// Implements only what the template requires.
class TMinimalProvider : public TBaseDataObject {
 public:
  using TBaseDataObject::GetValue;
  // Only the boxed and object getters and the two queries are overridden; every other getter keeps
  // the TBaseDataObject default checked in the next test.
  TProviderResult GetValue(TBoxedValue&) override { return sNoValue; }
  TProviderResult GetValue(TObject*&) override { return sNoValue; }
  bool IsConstant() override { return false; }
  TBaseType GetVType() override { return bxVariant; }
};

// Calls the GetValue overload chosen by T and expects it to refuse with eInvalidOperation while
// leaving the output equal to the sentinel.
template <class T>
void ExpectUntouchedInvalidOperation(IValueProvider& P, T Sentinel) {
  T Out = Sentinel;
  EXPECT_EQ(P.GetValue(Out), eInvalidOperation) << typeid(T).name();
  EXPECT_TRUE(Out == Sentinel) << typeid(T).name();
}

// Every default getter refuses and leaves its output as it was; the interface's reference counting
// does nothing, and queries report only what the object implements.
TEST(ValueProviderTemplateTest, DefaultGettersRefuseAndLeaveTheirOutputs) {
  TMinimalProvider P;
  IValueProvider& I = P;
  ExpectUntouchedInvalidOperation(I, true);
  ExpectUntouchedInvalidOperation(I, uint32_t(7));
  ExpectUntouchedInvalidOperation(I, uint64_t(7));
  ExpectUntouchedInvalidOperation(I, int32_t(-7));
  ExpectUntouchedInvalidOperation(I, int64_t(-7));
  ExpectUntouchedInvalidOperation(I, Currency{7});
  ExpectUntouchedInvalidOperation(I, 7.5);
  ExpectUntouchedInvalidOperation(I, 'x');
  ExpectUntouchedInvalidOperation(I, u'x');
  ExpectUntouchedInvalidOperation(I, AnsiString("keep"));
  ExpectUntouchedInvalidOperation(I, U("keep"));
  ExpectUntouchedInvalidOperation(I, TObject::StaticClass());
  ExpectUntouchedInvalidOperation(I, TDecimal::Create(int64_t(3)));
  // The pointer member is set to &P so that any write to the output would show.
  TTypedPointer TP{&P, nullptr};
  EXPECT_EQ(I.GetValue(TP), eInvalidOperation);
  EXPECT_EQ(TP.Pointer, &P);
  TBaseDataClass DC;
  TBaseDataClass* PDC = &DC;
  EXPECT_EQ(I.GetValue(PDC), eInvalidOperation);
  EXPECT_EQ(PDC, &DC);
  // The address of DC serves only as a recognisable value in the unit pointer.
  TUnitString US{reinterpret_cast<PUnitString>(&DC)};
  EXPECT_EQ(I.GetValue(US), eInvalidOperation);
  EXPECT_EQ(US.RecValue, reinterpret_cast<PUnitString>(&DC));
  TQuantity Q{1.5, 0.5, nullptr};
  EXPECT_EQ(I.GetValue(Q), eInvalidOperation);
  EXPECT_EQ(Q.RecValue, 1.5);
  TDecimalQuantity DQ{TDecimal::Create(int64_t(2)), {}, nullptr};
  EXPECT_EQ(I.GetValue(DQ), eInvalidOperation);
  EXPECT_EQ(DQ.RecValue, TDecimal::Create(int64_t(2)));
  bool Destroyed = false;
  // Holds one reference in a smart pointer, so a getter that replaced it would change Get().
  TComPtr<IInterface> Intf = New<TCounted>(Destroyed);
  IInterface* Held = Intf.Get();
  EXPECT_EQ(I.GetValue(Intf), eInvalidOperation);
  EXPECT_EQ(Intf.Get(), Held);

  // The owner decides the lifetime; queries answer for what the object implements.
  EXPECT_EQ(I._AddRef(), -1);
  // _AddRef and _Release both answer -1, which shows the object's lifetime is not counted through
  // the interface.
  EXPECT_EQ(I._Release(), -1);
  EXPECT_TRUE(Supports<IValueProvider>(&I));
  EXPECT_FALSE(Supports<IProcessItem>(&I));

  TBaseDataClass* Cls = &DC;
  // The default data-class getter refuses, and a default data class reports neither inheriting
  // from nor being of its own class.
  EXPECT_EQ(P.GetDataClass(Cls), eInvalidOperation);
  EXPECT_EQ(Cls, &DC);
  EXPECT_FALSE(DC.InheritsFromDataClass(&DC));
  EXPECT_FALSE(DC.ClassOf(&DC));
}

// GetProviderBoxedValue fills the box in the requested kind: strings directly, characters by
// converting what the boxed getter returns.
TEST(ProviderReadingTest, BoxedReadsInTheRequestedKind) {
  TBoxProvider P(BoxStr("é"), sOk);
  TBoxedValue V;
  TBoxGuard G{V};
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxUnicodeString), sOk);
  EXPECT_EQ(V.VType, bxUnicodeString);
  EXPECT_EQ(V.VUnicodeString.Str(), U("é"));
  ClearBoxedValue(V);
  // Characters come through the boxed getter and a conversion.
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxAnsiChar), sOk);
  EXPECT_EQ(V.VType, bxAnsiChar);
  // é becomes the single byte 0xE9 in the ANSI code page the character conversion uses.
  EXPECT_EQ(static_cast<unsigned char>(V.VAnsiChar), 0xE9);
  ClearBoxedValue(V);
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxWideChar), sOk);
  EXPECT_EQ(V.VWideChar, u'é');
  ClearBoxedValue(V);
  // A kind the provider does not support: its refusal, and the box stays empty.
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxInt32), eInvalidOperation);
  EXPECT_EQ(V.VType, 0);
  // A GUID request gives eprConvertError instead of the getter's eInvalidOperation, and the box
  // stays kind 0 in this case too.
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxGUID), eprConvertError);
  EXPECT_EQ(V.VType, 0);
  // bxVariant and unknown codes: whatever the boxed getter delivers.
  EXPECT_EQ(GetProviderBoxedValue(&P, V, bxVariant), sOk);
  EXPECT_EQ(V.VType, bxUnicodeString);
  ClearBoxedValue(V);
  EXPECT_EQ(GetProviderBoxedValue(&P, V, TBaseType(0xFFFF)), sOk);
  EXPECT_EQ(V.VType, bxUnicodeString);
}

// Character reads merge the provider's read result with the result of converting the string to one
// character.
TEST(ProviderReadingTest, CharacterReadsMergeReadAndConversionResults) {
  struct TCase {
    TBoxedValue Value;
    TProviderResult Read;
    TProviderResult Expected;
  };
  std::vector<TCase> Cases;
  // One character converts cleanly, so the read's data-loss result is kept.
  Cases.push_back({BoxStr("a"), sStringConversionDataLoss, sStringConversionDataLoss});
  // Two characters cannot become one, so the conversion error outranks the read's data loss.
  Cases.push_back({BoxStr("ab"), sStringConversionDataLoss, eprConvertError});
  // sNoValue and error results come back unchanged, with no conversion attempted.
  Cases.push_back({BoxStr("a"), sNoValue, sNoValue});
  Cases.push_back({BoxStr("a"), eUnitMismatch, eUnitMismatch});
  Cases.push_back({BoxInt32(1), sOk, eprConvertError});
  // A fresh provider per case takes over the case's box and clears it when it goes out of scope.
  for (TCase& C : Cases) {
    TBoxProvider P(C.Value, C.Read);
    char A = 0;
    EXPECT_EQ(GetProviderAnsiChar(&P, A), C.Expected);
    char16_t W = 0;
    EXPECT_EQ(GetProviderWideChar(&P, W), C.Expected);
  }
  TBoxedValue GuidBox;
  // The literal GUID is expected below to equal IValueProvider::IID, so the read has to pass it
  // through unchanged.
  GuidBox.VGUID = TGUID::FromLiteral("{F856F344-09A1-440B-9ABF-8860358AD9CD}");
  GuidBox.VType = bxGUID;
  TBoxProvider P(GuidBox, sOk);
  TGUID G;
  EXPECT_EQ(GetProviderGUID(&P, G), sOk);
  EXPECT_EQ(G, IValueProvider::IID);
}

// GetProviderArray takes over the deep copy the provider hands out; a box of another kind is
// refused.
TEST(ProviderReadingTest, ArraysAreTakenOverWithTheirElements) {
  TBoxedValueArray Two(2);
  Two[0].SetUnicodeString(U("first"));
  Two[1].SetUnicodeString(U("second"));
  TBoxedValue Box;
  Box.SetArray(std::move(Two));
  TBoxProvider P(Box, sOk);
  TBoxedValueArray A;
  ASSERT_EQ(GetProviderArray(&P, A), sOk);
  ASSERT_EQ(A.Length(), 2);
  EXPECT_EQ(A[0].VUnicodeString.Str(), u"first");
  EXPECT_EQ(A[1].VUnicodeString.Str(), u"second");
  // Count 1: the provider copied its array into the box it delivered, so A does not share the
  // provider's storage.
  EXPECT_EQ(A.RefCount(), 1);
  // Another kind is refused (and released); a failed read passes through.
  TBoxProvider NotArray(BoxStr("x"), sOk);
  // A string box is refused with eprConvertError, and the delivered box and A's previous array are
  // both released.
  EXPECT_EQ(GetProviderArray(&NotArray, A), eprConvertError);
  EXPECT_TRUE(A.IsEmpty());
  TBoxProvider Failing(BoxStr("x"), eprOverFlow);
  // A failing read returns the provider's own result rather than a conversion error.
  EXPECT_EQ(GetProviderArray(&Failing, A), eprOverFlow);
}

// A typed pointer is delivered only when its type info equals the one the caller requires.
TEST(ProviderReadingTest, TypedPointersMustMatchTheRequiredType) {
  int Target = 0;
  TBoxedValue B;
  // The pointer is paired with the int32 type info, so only an int32 request matches it.
  B.VPointer = MakeTypedPointer(&Target, TypeInfo<int32_t>());
  B.VType = bxPointer;
  TBoxProvider P(B, sOk);
  void* Out = nullptr;
  EXPECT_EQ(GetProviderTypedPointer(&P, Out, TypeInfo<int32_t>()), sOk);
  EXPECT_EQ(Out, &Target);
  Out = nullptr;
  // An int64 request does not match, so the read is refused and Out stays null.
  EXPECT_EQ(GetProviderTypedPointer(&P, Out, TypeInfo<int64_t>()), eprConvertError);
  EXPECT_EQ(Out, nullptr);
  TBoxProvider NoPointer(BoxInt32(1), sOk);
  // The pointer getter refuses a non-pointer box, and that refusal comes back unchanged.
  EXPECT_EQ(GetProviderTypedPointer(&NoPointer, Out, TypeInfo<int32_t>()), eInvalidOperation);
  TDecimal D;
  // The provider overrides no decimal getter, so an integer box still yields the default refusal.
  EXPECT_EQ(GetProviderDecimal(&NoPointer, D), eInvalidOperation);
}

// ---- integer conversions --------------------------------------------------------------------------

struct TIntCase {
  // The case name is streamed into each failure message.
  const char* Name;
  TBoxedValue Box;
  // A bit set of cbxInt* flags that enables the kinds that are not integers.
  uint8_t Options;
  TProviderResult Result;
  // Checked only when Result is sOk; otherwise the output must keep its sentinel.
  int64_t Value;
};

// Integer boxes convert directly; decimals convert only when they hold whole numbers within range;
// reals, booleans and text each need their own flag; currency, UInt64 above the Int64 maximum and
// GUID are refused even with every flag set (0xFF).
TEST(BoxedConversionTest, ToInt64ByKindAndOptions) {
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  // Rounding goes half to even (2.5 gives 2, 3.5 gives 4, -2.5 gives -2) and truncation goes
  // toward zero (-2.7 gives -2). Without either flag only exact values pass. cbxIntRound without
  // cbxIntExtended refuses reals. NaN, infinity and 1e19 are refused as conversion errors, while a
  // decimal out of range gives eprOverFlow.
  std::vector<TIntCase> Cases = {
      {"Int32", BoxInt32(-5), 0, sOk, -5},
      {"Int64", BoxInt64(Min), 0, sOk, Min},
      {"UInt32", BoxUInt32(4000000000u), 0, sOk, 4000000000},
      {"UInt64 max Int64", BoxUInt64(9223372036854775807ull), 0, sOk, 9223372036854775807},
      {"UInt64 2^63", BoxUInt64(9223372036854775808ull), 0xFF, eprConvertError, 0},
      {"decimal 2^63", BoxDec("9223372036854775808"), 0, eprOverFlow, 0},
      {"decimal -2^63", BoxDec("-9223372036854775808"), 0, sOk, Min},
      {"decimal -2^63-1", BoxDec("-9223372036854775809"), 0, eprOverFlow, 0},
      {"decimal 1e30", BoxDec("1e30"), 0, eprOverFlow, 0},
      {"decimal 1.5", BoxDec("1.5"), 0, eprConvertError, 0},
      {"decimal -12", BoxDec("-12"), 0, sOk, -12},
      {"2.5 round", BoxExt(2.5), cbxIntExtended | cbxIntRound, sOk, 2},
      {"3.5 round", BoxExt(3.5), cbxIntExtended | cbxIntRound, sOk, 4},
      {"-2.5 round", BoxExt(-2.5), cbxIntExtended | cbxIntRound, sOk, -2},
      {"2.5 truncate", BoxExt(2.5), cbxIntExtended | cbxIntTruncate, sOk, 2},
      {"-2.7 truncate", BoxExt(-2.7), cbxIntExtended | cbxIntTruncate, sOk, -2},
      {"2.5 exact", BoxExt(2.5), cbxIntExtended, eprConvertError, 0},
      {"3.0 exact", BoxExt(3.0), cbxIntExtended, sOk, 3},
      {"2.5 not accepted", BoxExt(2.5), cbxIntRound, eprConvertError, 0},
      {"NaN round", BoxExt(std::nan("")), cbxIntExtended | cbxIntRound, eprConvertError, 0},
      {"NaN exact", BoxExt(std::nan("")), cbxIntExtended, eprConvertError, 0},
      {"1e19 truncate", BoxExt(1e19), cbxIntExtended | cbxIntTruncate, eprConvertError, 0},
      {"-2^63 exact", BoxExt(-9223372036854775808.0), cbxIntExtended, sOk, Min},
      {"2^63 exact", BoxExt(9223372036854775808.0), cbxIntExtended, eprConvertError, 0},
      {"inf round", BoxExt(INFINITY), cbxIntExtended | cbxIntRound, eprConvertError, 0},
      {"currency", BoxCurr(10000), 0xFF, eprConvertError, 0},
      {"boolean", BoxBool(true), cbxIntBoolean, sOk, 1},
      {"boolean refused", BoxBool(true), cbxIntText | cbxIntExtended, eprConvertError, 0},
      {"text", BoxStr(" -42"), cbxIntText, sOk, -42},
      {"text refused", BoxStr("42"), cbxIntExtended | cbxIntBoolean, eprConvertError, 0},
      {"hex text", BoxAnsi("$FF"), cbxIntText, sOk, 255},
      {"char", BoxWideChar(u'7'), cbxIntText, sOk, 7},
      {"ansichar", BoxAnsiChar('8'), cbxIntText, sOk, 8},
      {"bad text", BoxStr("12a"), cbxIntText, eprConvertError, 0},
      {"GUID", [] { TBoxedValue B; B.VType = bxGUID; return B; }(), 0xFF, eprConvertError, 0},
  };
  // Each case starts from the sentinel 12345, so a refused conversion must leave V at 12345.
  for (TIntCase& C : Cases) {
    int64_t V = 12345;
    EXPECT_EQ(BoxedValueToInt64(C.Box, V, C.Options), C.Result) << C.Name;
    EXPECT_EQ(V, C.Result == sOk ? C.Value : 12345) << C.Name;
    // Releases string payloads; clearing the plain kinds only resets their tags.
    ClearBoxedValue(C.Box);
  }
}

// The narrow conversions go through the Int64 path with the same options and then check the
// target's range.
TEST(BoxedConversionTest, NarrowIntegerRanges) {
  uint32_t Card = 9;
  // Cardinal accepts 0 to 4294967295: 4294967296 and -1 are both refused.
  EXPECT_EQ(BoxedValueToCardinal(BoxInt64(4294967295), Card, 0), sOk);
  EXPECT_EQ(Card, 4294967295u);
  EXPECT_EQ(BoxedValueToCardinal(BoxInt64(4294967296), Card, 0), eprConvertError);
  EXPECT_EQ(BoxedValueToCardinal(BoxInt32(-1), Card, 0), eprConvertError);
  TBoxedValue Big = BoxDec("1e30");
  EXPECT_EQ(BoxedValueToCardinal(Big, Card, 0), eprConvertError);  // an overflow is a refused conversion here
  // Word accepts 0 to 65535, and the boolean flag still applies, so true gives 1.
  uint16_t W = 9;
  EXPECT_EQ(BoxedValueToWord(BoxInt32(65535), W, 0), sOk);
  EXPECT_EQ(W, 65535);
  EXPECT_EQ(BoxedValueToWord(BoxInt32(65536), W, 0), eprConvertError);
  EXPECT_EQ(BoxedValueToWord(BoxBool(true), W, cbxIntBoolean), sOk);
  EXPECT_EQ(W, 1);
  int16_t S = 9;
  EXPECT_EQ(BoxedValueToSmallInt(BoxInt64(1000), S, 0), sOk);
  EXPECT_EQ(S, 1000);
  // SmallInt accepts -32768 to 32767, so 40000 is refused and -32768 passes.
  EXPECT_EQ(BoxedValueToSmallInt(BoxInt32(40000), S, 0), eprConvertError);
  EXPECT_EQ(BoxedValueToSmallInt(BoxInt32(-32768), S, 0), sOk);
  EXPECT_EQ(S, -32768);
  EXPECT_EQ(BoxedValueToSmallInt(BoxExt(-3.0), S, cbxIntExtended), sOk);
  EXPECT_EQ(S, -3);
}

// Integer text takes optional leading blanks and a sign, then decimal digits or hex after "$" or
// "0x"/"0X". Hex may fill 64 bits and wraps into the sign ("$FFFFFFFFFFFFFFFF" gives -1), while a
// 65th bit is refused. Decimal text must fit Int64 exactly. Trailing or inner blanks, fractions, a
// bare sign or prefix, and non-ASCII digits are refused.
TEST(BoxedConversionTest, IntegerAndRealText) {
  struct TIntText {
    const char* Text;
    bool Ok;
    int64_t Value;
  } IntCases[] = {
      {"42", true, 42},           {"  -42", true, -42},   {"+7", true, 7},
      {"$ff", true, 255},          {"0x10", true, 16},     {"0X1f", true, 31},
      {"-$10", true, -16},         {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$1FFFFFFFFFFFFFFFF", false, 0},
      {"9223372036854775807", true, 9223372036854775807}, {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"", false, 0},              {" ", false, 0},        {"-", false, 0},
      {"$", false, 0},             {"0x", false, 0},       {"42 ", false, 0},
      {"4 2", false, 0},           {"1.0", false, 0},      {"٣", false, 0},
  };
  // V starts at -99, so every refused text must leave it there.
  for (const TIntText& C : IntCases) {
    TBoxedValue B = BoxStr(C.Text);
    int64_t V = -99;
    EXPECT_EQ(BoxedTextToInt64(B, V), C.Ok ? sOk : eprConvertError) << C.Text;
    EXPECT_EQ(V, C.Ok ? C.Value : -99) << C.Text;
    ClearBoxedValue(B);
  }
  // Real text accepts only "." as the separator, digits on either side of it, and an exponent that
  // has digits; "1e-999" underflows to 0 and is accepted, while "1e999", "inf", "nan" and hex are
  // refused.
  struct TRealText {
    const char* Text;
    bool Ok;
    double Value;
  } RealCases[] = {
      {"1.5", true, 1.5},    {"  -2.5e3", true, -2500}, {".5", true, 0.5},    {"5.", true, 5},
      {"1E-2", true, 0.01},  {"+3", true, 3},           {"1e-999", true, 0},  {"0.1", true, 0.1},
      {"1,5", false, 0},     {"e5", false, 0},          {"1e", false, 0},     {"1e+", false, 0},
      {"1e999", false, 0},   {"", false, 0},            {".", false, 0},      {"1.5 ", false, 0},
      {"inf", false, 0},     {"nan", false, 0},         {"0x10", false, 0},
  };
  for (const TRealText& C : RealCases) {
    // The real cases are read from ANSI boxes, showing that real text is taken from AnsiString as
    // well as from UnicodeString.
    TBoxedValue B = BoxAnsi(C.Text);
    double V = -99;
    EXPECT_EQ(BoxedTextToExtended(B, V), C.Ok ? sOk : eprConvertError) << C.Text;
    EXPECT_EQ(V, C.Ok ? C.Value : -99) << C.Text;
    ClearBoxedValue(B);
  }
  // Beyond the double range: the place of the first significant digit says which side, not the
  // exponent's sign.
  struct TRangeText {
    // Built with std::string so the runs of 400 zeros can be spelled out.
    std::string Text;
    bool Ok;
  } RangeCases[] = {
      {"1" + std::string(400, '0') + "e-10", false},
      {"0." + std::string(400, '0') + "1e+5", true},
      {std::string(400, '0') + "1e-330", true},
      {"0.1e-999999999999999999999", true},
      {"9" + std::string(300, '9') + ".5e+10", false},
  };
  // Examples: "1" with 400 zeros then "e-10" is about 10^390 and is refused; "0." with 400 zeros,
  // "1e+5" is about 10^-396; 400 zeros, "1e-330" is 10^-330; both of those underflow to 0.
  for (const TRangeText& C : RangeCases) {
    TBoxedValue B = BoxStr(C.Text);
    double D = -99;
    EXPECT_EQ(BoxedTextToExtended(B, D), C.Ok ? sOk : eprConvertError) << C.Text;
    // Every accepted case here underflows, so the expected value is 0.0.
    EXPECT_EQ(D, C.Ok ? 0.0 : -99) << C.Text;
    ClearBoxedValue(B);
  }
  int64_t V = 0;
  // A box that holds no text is refused by the text parser.
  EXPECT_EQ(BoxedTextToInt64(BoxInt32(1), V), eprConvertError);
}

// Signed integers, currency and reals convert directly; unsigned and boolean boxes are refused
// under every flag; text and Variants need their flags, and ordinal or string Variants need a
// second flag besides cbxExtVariant.
TEST(BoxedConversionTest, ToExtended) {
  struct TCase {
    const char* Name;
    TBoxedValue Box;
    uint8_t Options;
    TProviderResult Result;
    double Value;
  };
  // 2^53 still converts exactly, and currency 15000 is unscaled to 1.5.
  std::vector<TCase> Cases = {
      {"Int32", BoxInt32(-3), 0, sOk, -3},
      {"Int64", BoxInt64(1ll << 53), 0, sOk, 9007199254740992.0},
      {"Currency", BoxCurr(15000), 0, sOk, 1.5},
      {"Extended", BoxExt(0.1), 0, sOk, 0.1},
      {"UInt32", BoxUInt32(1), 0xFF, eprConvertError, 0},
      {"UInt64", BoxUInt64(1), 0xFF, eprConvertError, 0},
      {"Boolean", BoxBool(true), 0xFF, eprConvertError, 0},
      {"WideChar text", BoxWideChar(u'4'), cbxExtText, sOk, 4},
      {"AnsiString text", BoxAnsi("2.5e1"), cbxExtText, sOk, 25},
      {"text refused", BoxAnsi("2.5"), cbxExtVariant | cbxExtOrdinalVariant, eprConvertError, 0},
      {"float Variant", BoxVariant(Variant(1.25f)), cbxExtVariant, sOk, 1.25},
      {"currency Variant", BoxVariant(Variant(Currency{25000})), cbxExtVariant, sOk, 2.5},
      {"ordinal Variant refused", BoxVariant(Variant(int32_t(3))), cbxExtVariant, eprConvertError, 0},
      {"ordinal Variant", BoxVariant(Variant(int32_t(3))), cbxExtVariant | cbxExtOrdinalVariant, sOk, 3},
      {"string Variant refused", BoxVariant(Variant(U("1.5"))), cbxExtVariant, eprConvertError, 0},
      {"string Variant", BoxVariant(Variant(U("1.5"))), cbxExtVariant | cbxExtText, sOk, 1.5},
      {"bad string Variant", BoxVariant(Variant(U("x"))), cbxExtVariant | cbxExtText, eprConvertError, 0},
      {"Null Variant", BoxVariant(Null()), 0xFF, eprConvertError, 0},
      {"Variant refused", BoxVariant(Variant(1.5)), cbxExtText, eprConvertError, 0},
  };
  // V starts at -99, so every refused case must leave it there.
  for (TCase& C : Cases) {
    double V = -99;
    EXPECT_EQ(BoxedValueToExtended(C.Box, V, C.Options), C.Result) << C.Name;
    EXPECT_EQ(V, C.Result == sOk ? C.Value : -99) << C.Name;
    ClearBoxedValue(C.Box);
  }
}

// ---- text conversions -----------------------------------------------------------------------------

TEST(BoxedConversionTest, UnicodeToAnsiUsesCodePage1252WithBestFit) {
  // Starts non-empty, so the empty conversion below has to clear it.
  AnsiString A("old");
  EXPECT_EQ(UnicodeStringToAnsiString(UnicodeString(), A), sOk);
  EXPECT_TRUE(A.IsEmpty());
  // € and é have single-byte forms in code page 1252, so the conversion is lossless.
  EXPECT_EQ(UnicodeStringToAnsiString(U("€ café"), A), sOk);
  EXPECT_EQ(A.view(), "\x80 caf\xE9");
  // Ω has no byte in that code page: the result keeps one byte in its place, keeping length 3, and
  // reports data loss.
  EXPECT_EQ(UnicodeStringToAnsiString(U("aΩb"), A), sStringConversionDataLoss);
  ASSERT_EQ(A.Length(), 3);
  EXPECT_EQ(A.view().substr(0, 1), "a");
  EXPECT_EQ(A.view().substr(2), "b");
  // Ā is replaced by its best fit "A", which still counts as data loss.
  EXPECT_EQ(UnicodeStringToAnsiString(U("Ā"), A), sStringConversionDataLoss);
  EXPECT_EQ(A.view(), "A");  // the best fit of A with macron
}

// AnsiChar and AnsiString convert with no flags; every other kind needs its own cbxStr* flag, and
// UInt32 and Decimal are refused even under 0x3FF.
TEST(BoxedConversionTest, ToAnsiStringByOption) {
  int Target = 0;
  TBoxedValue Ptr;
  // The address is an arbitrary integer, used only to check the printed text; it is never
  // dereferenced here.
  Ptr.VPointer = MakeTypedPointer(reinterpret_cast<void*>(uintptr_t(0x12345678ABCDull)), nullptr);
  Ptr.VType = bxPointer;
  TBoxedValue SmallPtr;
  SmallPtr.VPointer = MakeTypedPointer(reinterpret_cast<void*>(uintptr_t(0x1A)), nullptr);
  SmallPtr.VType = bxPointer;
  (void)Target;
  struct TCase {
    const char* Name;
    TBoxedValue Box;
    uint16_t Options;
    TProviderResult Result;
    const char* Text;
  };
  // Currency prints as a sign column (a blank for zero or positive), fifteen significant digits
  // and a four-digit signed exponent: -1234567 is -123.4567, printed "-1.23456700000000E+0002".
  // Pointers print their low 32 bits in uppercase hex, at least four digits: 0x12345678ABCD gives
  // "5678ABCD" and 0x1A gives "001A".
  std::vector<TCase> Cases = {
      {"AnsiChar always", BoxAnsiChar('\x80'), 0, sOk, "\x80"},
      {"AnsiString always", BoxAnsi("bytes"), 0, sOk, "bytes"},
      {"UnicodeString refused", BoxStr("x"), 0x3FE, eprConvertError, ""},
      {"UnicodeString", BoxStr("€uro"), cbxStrWide, sOk, "\x80uro"},
      {"UnicodeString with loss", BoxStr("Ω"), cbxStrWide, sStringConversionDataLoss, nullptr},
      {"WideChar", BoxWideChar(u'é'), cbxStrWide, sOk, "\xE9"},
      {"Extended", BoxExt(1.5), cbxStrExtended, sOk, "1.5"},
      {"Extended refused", BoxExt(1.5), 0x3FD, eprConvertError, ""},
      {"Int64", BoxInt64(-9223372036854775807 - 1), cbxStrInt64, sOk, "-9223372036854775808"},
      {"Int64 refused", BoxInt64(1), cbxStrInt32, eprConvertError, ""},
      {"Int32", BoxInt32(-12), cbxStrInt32, sOk, "-12"},
      {"UInt32 never", BoxUInt32(1), 0x3FF, eprConvertError, ""},
      {"Boolean text", BoxBool(true), cbxStrBooleanText | cbxStrBooleanDigit, sOk, "True"},
      {"Boolean false text", BoxBool(false), cbxStrBooleanText, sOk, "False"},
      {"Boolean digit", BoxBool(true), cbxStrBooleanDigit, sOk, "1"},
      {"Boolean refused", BoxBool(true), cbxStrInt32, eprConvertError, ""},
      {"Currency", BoxCurr(15000), cbxStrCurrency, sOk, " 1.50000000000000E+0000"},
      {"Currency negative", BoxCurr(-1234567), cbxStrCurrency, sOk, "-1.23456700000000E+0002"},
      {"Currency zero", BoxCurr(0), cbxStrCurrency, sOk, " 0.00000000000000E+0000"},
      {"Currency small", BoxCurr(1), cbxStrCurrency, sOk, " 1.00000000000000E-0004"},
      {"Pointer", Ptr, cbxStrPointer, sOk, "5678ABCD"},
      {"Pointer short", SmallPtr, cbxStrPointer, sOk, "001A"},
      {"Variant text", BoxVariant(Variant(int32_t(42))), cbxStrVariant, sOk, "42"},
      {"Variant empty", BoxVariant(Variant()), cbxStrVariant, sOk, ""},
      {"Variant null", BoxVariant(Null()), cbxStrVariant, sOk, ""},
      {"8-bit string Variant", BoxVariant(Variant(AnsiString("an"))), cbxStrStringVariant, sOk, "an"},
      {"OLE string Variant refused", BoxVariant(Variant::FromOleStr(U("ole"))), cbxStrStringVariant, eprConvertError, ""},
      {"OLE string Variant", BoxVariant(Variant::FromOleStr(U("ole"))), cbxStrStringVariant | cbxStrWide, sOk, "ole"},
      {"integer Variant refused", BoxVariant(Variant(int32_t(1))), cbxStrStringVariant | cbxStrWide, eprConvertError, ""},
      {"Decimal never", BoxDec("1"), 0x3FF, eprConvertError, ""},
  };
  // Refused cases expect "", so a refusal must empty the output rather than keep "previous".
  for (TCase& C : Cases) {
    AnsiString S("previous");
    EXPECT_EQ(BoxedValueToAnsiString(C.Box, S, C.Options), C.Result) << C.Name;
    // A null Text skips the check, used for the lossy case whose replacement byte is left
    // unspecified.
    if (C.Text) { EXPECT_EQ(S.view(), std::string_view(C.Text)) << C.Name; }
    ClearBoxedValue(C.Box);
  }
  bool Destroyed = false;
  // The temporary smart pointer is released at the end of the statement, leaving the Variant in
  // the box as the object's only owner.
  TBoxedValue Intf = BoxVariant(Variant(static_cast<IInterface*>(New<TCounted>(Destroyed).Get())));
  AnsiString S("previous");
  // An interface Variant has no text, so it is refused and the output is emptied.
  EXPECT_EQ(BoxedValueToAnsiString(Intf, S, cbxStrVariant), eprConvertError);
  EXPECT_TRUE(S.IsEmpty());
  ClearBoxedValue(Intf);
  // Clearing the box frees the wrapper, and with it the last interface reference, so the object is
  // destroyed.
  EXPECT_TRUE(Destroyed);
}

// The Unicode conversion decodes ANSI bytes through the code page, while the wide conversion takes
// an AnsiChar's byte as its code unit: byte 0x80 gives € for one and U+0080 for the other.
TEST(BoxedConversionTest, ToUnicodeAndWideString) {
  struct TCase {
    TBoxedValue Box;
    TProviderResult Result;
    const char* Unicode;
    const char* Wide;
  };
  std::vector<TCase> Cases = {
      {BoxAnsiChar('\x80'), sOk, "€", "\u0080"},
      {BoxWideChar(u'ß'), sOk, "ß", "ß"},
      {BoxAnsi("caf\xE9"), sOk, "café", "café"},
      {BoxStr("текст"), sOk, "текст", "текст"},
      {BoxInt32(1), eprConvertError, "", ""},
  };
  for (TCase& C : Cases) {
    // Both outputs start as "previous", so the refused integer case checks that a refusal empties
    // them.
    UnicodeString U1 = U("previous"), W = U("previous");
    EXPECT_EQ(BoxedValueToUnicodeString(C.Box, U1), C.Result);
    EXPECT_EQ(ToUTF8(U1), C.Unicode);
    EXPECT_EQ(BoxedValueToWideString(C.Box, W), C.Result);
    EXPECT_EQ(ToUTF8(W), C.Wide);
    ClearBoxedValue(C.Box);
  }
  TBoxedValue Utf8;
  // UTF8Encode gives an ANSI string tagged with the UTF-8 code page, so decoding must follow that
  // tag rather than code page 1252.
  Utf8.SetAnsiString(UTF8Encode(u"é"));
  UnicodeString S;
  EXPECT_EQ(BoxedValueToUnicodeString(Utf8, S), sOk);
  // Decoded with 1252, the two UTF-8 bytes would give two characters instead of é.
  EXPECT_EQ(S, u"é");  // read in the code page the string carries
  char16_t W = 0;
  EXPECT_EQ(BoxedValueToWideChar(Utf8, W), sOk);
  EXPECT_EQ(W, u'é');
  ClearBoxedValue(Utf8);
}

// A single-character conversion accepts exactly one character: empty or longer text, and integers,
// are refused.
TEST(BoxedConversionTest, ToSingleCharacters) {
  struct TCase {
    TBoxedValue Box;
    TProviderResult AnsiResult;
    unsigned char Ansi;
    TProviderResult WideResult;
    char16_t Wide;
  };
  // Ω and Ā pass as wide characters but have no single byte; AnsiChar 0x80 widens by byte value to
  // U+0080, while an AnsiString holding 0x80 is decoded through the code page to €.
  std::vector<TCase> Cases = {
      {BoxStr("€"), sOk, 0x80, sOk, u'€'},
      {BoxStr("ab"), eprConvertError, 0, eprConvertError, 0},
      {BoxStr("Ω"), eprConvertError, 0, sOk, u'Ω'},
      {BoxStr(""), eprConvertError, 0, eprConvertError, 0},
      {BoxWideChar(u'é'), sOk, 0xE9, sOk, u'é'},
      {BoxWideChar(u'Ā'), eprConvertError, 0, sOk, u'Ā'},
      {BoxAnsiChar('\x80'), sOk, 0x80, sOk, u'\u0080'},
      {BoxAnsi("\x80"), sOk, 0x80, sOk, u'€'},
      {BoxAnsi("xy"), eprConvertError, 0, eprConvertError, 0},
      {BoxInt32(65), eprConvertError, 0, eprConvertError, 0},
  };
  // The display text of the box labels each failure.
  for (TCase& C : Cases) {
    char A = 0;
    EXPECT_EQ(BoxedValueToAnsiChar(C.Box, A), C.AnsiResult) << BoxedValueToStr(C.Box);
    if (C.AnsiResult == sOk) { EXPECT_EQ(static_cast<unsigned char>(A), C.Ansi); }
    char16_t W = 0;
    EXPECT_EQ(BoxedValueToWideChar(C.Box, W), C.WideResult) << BoxedValueToStr(C.Box);
    if (C.WideResult == sOk) { EXPECT_EQ(W, C.Wide); }
    ClearBoxedValue(C.Box);
  }
}

// A TVarRec points into the box's payload rather than copying it, so it is read only while the box
// still holds that payload.
TEST(BoxedConversionTest, FormatArgumentsReferToThePayload) {
  TBoxedValue S = BoxStr("text");
  TVarRec R;
  ASSERT_EQ(BoxedValueToVarRec(S, R), sOk);
  EXPECT_EQ(R.VType, vtUnicodeString);
  // R refers to the box's string, which is why S is cleared only after this check.
  EXPECT_EQ(R.UnicodeView(), u"text");
  ClearBoxedValue(S);
  // UInt32 goes into vtInteger bit for bit, so 0x80000000 reads as the int32 minimum.
  ASSERT_EQ(BoxedValueToVarRec(BoxUInt32(0x80000000u), R), sOk);
  EXPECT_EQ(R.VType, vtInteger);
  EXPECT_EQ(R.VInteger, std::numeric_limits<int32_t>::min());
  // UInt64 goes into vtInt64.
  ASSERT_EQ(BoxedValueToVarRec(BoxUInt64(~0ull), R), sOk);
  EXPECT_EQ(R.VType, vtInt64);
  TBoxedValue V = BoxVariant(Variant(int32_t(3)));
  ASSERT_EQ(BoxedValueToVarRec(V, R), sOk);
  EXPECT_EQ(R.VType, vtVariant);
  // The record points at the wrapper's own Variant, not at a copy.
  EXPECT_EQ(R.VVariant, &V.VVariant->FValue);
  ClearBoxedValue(V);
  TBoxedValue Obj;
  Obj.VObject = nullptr;
  Obj.VType = bxObject;
  ASSERT_EQ(BoxedValueToVarRec(Obj, R), sOk);
  EXPECT_EQ(R.VType, vtObject);
  TBoxedValue D = BoxDec("1");
  // Decimal and GUID boxes have no TVarRec form and are refused.
  EXPECT_EQ(BoxedValueToVarRec(D, R), eprConvertError);
  TBoxedValue G;
  G.VType = bxGUID;
  EXPECT_EQ(BoxedValueToVarRec(G, R), eprConvertError);
}

// ---- extracting ----------------------------------------------------------------------------------

TEST(ExtractTest, Int64) {
  // The Extract functions consume the box: they clear it on success and on most refusals, but a
  // value that is out of range for the target is left in place.
  TBoxedValue B = BoxUInt64(9223372036854775808ull);
  int64_t V = 0;
  // 2^63 does not fit Int64, so the box keeps its kind for a later, different read.
  EXPECT_EQ(ExtractBoxedInt64(B, V), eprConvertError);
  EXPECT_EQ(B.VType, bxUInt64);  // left as it was
  // Assigning over B without clearing is harmless here because the previous kind owned nothing.
  B = BoxUInt64(5);
  EXPECT_EQ(ExtractBoxedInt64(B, V), sOk);
  EXPECT_EQ(V, 5);
  EXPECT_EQ(B.VType, 0);
  B = BoxDec("-7");
  EXPECT_EQ(ExtractBoxedInt64(B, V), sOk);
  EXPECT_EQ(V, -7);
  EXPECT_EQ(B.VType, bxDecimal);  // a decimal owns nothing and keeps its kind
  B = BoxDec("1e20");
  // A decimal beyond Int64 gives eprOverFlow; the next line puts a string into B with
  // SetUnicodeString.
  EXPECT_EQ(ExtractBoxedInt64(B, V), eprOverFlow);
  UnicodeString S = U("x");
  B.SetUnicodeString(S);
  // A string is refused and still cleared, which releases its reference and brings S back to one.
  EXPECT_EQ(ExtractBoxedInt64(B, V), eprConvertError);
  EXPECT_EQ(B.VType, 0);
  EXPECT_EQ(S.RefCount(), 1);
  B = BoxExt(1.0);
  // A real is refused as an integer even when it is whole, and is cleared.
  EXPECT_EQ(ExtractBoxedInt64(B, V), eprConvertError);
  EXPECT_EQ(B.VType, 0);
}

// Extracting a real or a quantity accepts every numeric kind, clears the box on success and on
// refusal, and carries a quantity's uncertainty and unit across.
TEST(ExtractTest, ExtendedAndQuantity) {
  struct TCase {
    TBoxedValue Box;
    TProviderResult Result;
    double Value;
  };
  TBoxedValue Q;
  // The unit pointer is an arbitrary integer, compared only, never followed here.
  Q.VQuantity = TQuantity{2.5, 0.1, reinterpret_cast<PUnitString>(uintptr_t(16))};
  Q.VType = bxQuantity;
  TBoxedValue DQ;
  DQ.VDecimalQuantity.RecValue.FromString(u"1.25");
  DQ.VDecimalQuantity.RecUncertainty = TUnsignedSmallDecimal::Create(0.05);
  DQ.VDecimalQuantity.RecUnit = reinterpret_cast<PUnitString>(uintptr_t(32));
  DQ.VType = bxDecimalQuantity;
  // Unsigned values up to 2^63, scaled currency and the value part of both quantity kinds all
  // convert; boolean and text are refused.
  std::vector<TCase> Cases = {
      {BoxUInt32(4000000000u), sOk, 4e9},   {BoxUInt64(1ull << 63), sOk, 9223372036854775808.0},
      {BoxInt32(-1), sOk, -1},              {BoxInt64(-5), sOk, -5},
      {BoxCurr(-25000), sOk, -2.5},         {BoxExt(0.1), sOk, 0.1},
      {Q, sOk, 2.5},                        {BoxDec("0.1"), sOk, 0.1},
      {DQ, sOk, 1.25},                      {BoxBool(true), eprConvertError, 0},
      {BoxStr("1"), eprConvertError, 0},
  };
  // Each case is tested twice, once through each extract function.
  for (TCase& C : Cases) {
    TBoxedValue Copy;
    // The copy is taken first because the extraction below clears C.Box.
    CopyBoxedValue(Copy, C.Box);
    double V = -99;
    EXPECT_EQ(ExtractBoxedExtended(C.Box, V), C.Result);
    EXPECT_EQ(C.Box.VType, 0);
    if (C.Result == sOk) { EXPECT_EQ(V, C.Value); }
    TQuantity QV{-1, -1, nullptr};
    EXPECT_EQ(ExtractBoxedQuantity(Copy, QV), C.Result);
    EXPECT_EQ(Copy.VType, 0);
    if (C.Result == sOk) { EXPECT_EQ(QV.RecValue, C.Value); }
  }
  // A decimal quantity keeps its unit and has its uncertainty turned into a double.
  TQuantity QV;
  TBoxedValue B;
  CopyBoxedValue(B, DQ);
  ASSERT_EQ(ExtractBoxedQuantity(B, QV), sOk);
  EXPECT_EQ(QV.RecUncertainty, 0.05);
  EXPECT_EQ(QV.RecUnit, DQ.VDecimalQuantity.RecUnit);
  // A plain number becomes a quantity with zero uncertainty and no unit.
  B = BoxInt32(3);
  ASSERT_EQ(ExtractBoxedQuantity(B, QV), sOk);
  EXPECT_EQ(QV.RecUncertainty, 0.0);
  EXPECT_EQ(QV.RecUnit, nullptr);
  B = Q;
  ASSERT_EQ(ExtractBoxedQuantity(B, QV), sOk);
  EXPECT_EQ(QV.RecUncertainty, 0.1);
  EXPECT_EQ(QV.RecUnit, Q.VQuantity.RecUnit);
}

// Decimal extraction covers the full UInt64 and Int64 ranges exactly; reals become decimals that
// compare equal to their short literal, so 0.1 gives "0.1".
TEST(ExtractTest, DecimalAndDecimalQuantity) {
  TBoxedValue Q;
  Q.VQuantity = TQuantity{0.1, 0.02, reinterpret_cast<PUnitString>(uintptr_t(16))};
  Q.VType = bxQuantity;
  struct TCase {
    TBoxedValue Box;
    TProviderResult Result;
    const char* Value;
  };
  // AnsiChar and boolean boxes are refused even though they have numeric-looking forms.
  std::vector<TCase> Cases = {
      {BoxUInt32(4000000000u), sOk, "4000000000"},
      {BoxUInt64(~0ull), sOk, "18446744073709551615"},
      {BoxInt32(-3), sOk, "-3"},
      {BoxInt64(std::numeric_limits<int64_t>::min()), sOk, "-9223372036854775808"},
      {BoxCurr(15000), sOk, "1.5"},
      {BoxExt(0.1), sOk, "0.1"},
      {Q, sOk, "0.1"},
      {BoxDec("-12.75"), sOk, "-12.75"},
      {BoxAnsiChar('1'), eprConvertError, nullptr},
      {BoxBool(false), eprConvertError, nullptr},
  };
  // Each case runs through both extract functions, the second one on a copy.
  for (TCase& C : Cases) {
    TBoxedValue Copy;
    CopyBoxedValue(Copy, C.Box);
    // Starts at 99, so any change would show.
    TDecimal D = TDecimal::Create(int64_t(99));
    EXPECT_EQ(ExtractBoxedDecimal(C.Box, D), C.Result);
    EXPECT_EQ(C.Box.VType, 0);
    TDecimal Expected;
    if (C.Value) {
      ASSERT_TRUE(Expected.FromString(U(C.Value).view()));
      EXPECT_EQ(D, Expected) << C.Value;
    }
    TDecimalQuantity DQ;
    EXPECT_EQ(ExtractBoxedDecimalQuantity(Copy, DQ), C.Result);
    EXPECT_EQ(Copy.VType, 0);
    if (C.Value) { EXPECT_EQ(DQ.RecValue, Expected) << C.Value; }
  }
  TBoxedValue B = Q;
  TDecimalQuantity DQ;
  ASSERT_EQ(ExtractBoxedDecimalQuantity(B, DQ), sOk);
  // The double uncertainty 0.02 survives the trip through the small decimal and back.
  EXPECT_EQ(static_cast<double>(DQ.RecUncertainty), 0.02);
  EXPECT_EQ(DQ.RecUnit, Q.VQuantity.RecUnit);
  // A plain number gives a zero uncertainty and no unit.
  B = BoxInt32(1);
  ASSERT_EQ(ExtractBoxedDecimalQuantity(B, DQ), sOk);
  EXPECT_TRUE(DQ.RecUncertainty.IsZero());
  EXPECT_EQ(DQ.RecUnit, nullptr);
}

TEST(ExtractTest, QuantityUncertaintySignStaysOnTheValuePath) {
  // The small decimal raises for a negative double, -0.0 included; extracting never raises: -0.0 is
  // no uncertainty, and a negative one is refused with the box and the output left as they were.
  const PUnitString Unit = reinterpret_cast<PUnitString>(uintptr_t(16));
  // The uncertainty is -0.0, which must read as no uncertainty rather than be refused as negative.
  TBoxedValue B;
  B.VQuantity = TQuantity{1.5, -0.0, Unit};
  B.VType = bxQuantity;
  TDecimalQuantity DQ;
  // A non-zero starting uncertainty shows that the -0.0 result overwrites it with zero.
  DQ.RecUncertainty = TUnsignedSmallDecimal::Create(0.5);
  ASSERT_EQ(ExtractBoxedDecimalQuantity(B, DQ), sOk);
  EXPECT_TRUE(DQ.RecUncertainty.IsZero());
  EXPECT_EQ(DQ.RecValue, TDecimal::Create(1.5));
  EXPECT_EQ(DQ.RecUnit, Unit);
  EXPECT_EQ(B.VType, 0);

  // A negative finite value and negative infinity are both refused.
  for (const double Negative : {-0.25, -std::numeric_limits<double>::infinity()}) {
    B.VQuantity = TQuantity{1.5, Negative, Unit};
    B.VType = bxQuantity;
    // A snapshot taken so the refusal can be checked to leave the output as it was.
    const TDecimalQuantity Before = DQ;
    EXPECT_EQ(ExtractBoxedDecimalQuantity(B, DQ), eInvalidOperation);
    EXPECT_EQ(B.VType, bxQuantity);
    EXPECT_EQ(DQ.RecValue, Before.RecValue);
    EXPECT_EQ(DQ.RecUncertainty, Before.RecUncertainty);
  }
}

// ---- Variants -------------------------------------------------------------------------------------

TEST(VariantMappingTest, VariantToBox) {
  // VariantToBoxedValue maps each Variant type to a box kind, and types it has no box kind for are
  // kept wrapped as bxVariant.
  struct TCase {
    const char* Name;
    Variant Value;
    TBaseType Kind;
    const char* Text;
  };
  // Signed types up to 32 bits go to Int32 and UI1/UI2 to UInt32, but UI4 goes to UInt64; floats
  // and dates go to Extended; every string type becomes UnicodeString, with 8-bit text decoded
  // through its code page; Null, UI8 and error stay wrapped.
  std::vector<TCase> Cases = {
      {"I2", Variant(int16_t(-2)), bxInt32, "-2"},
      {"I4", Variant(int32_t(-4)), bxInt32, "-4"},
      {"I1", Variant(int8_t(-1)), bxInt32, "-1"},
      {"UI1", Variant(uint8_t(200)), bxUInt32, "200"},
      {"UI2", Variant(uint16_t(60000)), bxUInt32, "60000"},
      {"UI4", Variant(uint32_t(4000000000u)), bxUInt64, "4000000000"},
      {"I8", Variant(int64_t(-8)), bxInt64, "-8"},
      {"R4", Variant(0.5f), bxExtended, "0.5"},
      {"R8", Variant(0.25), bxExtended, "0.25"},
      {"DATE", Variant::FromDate(2.5), bxExtended, "2.5"},
      {"CY", Variant(Currency{12345}), bxCurrency, "1.2345"},
      {"BSTR", Variant::FromOleStr(U("ole")), bxUnicodeString, "ole"},
      {"varString", Variant(AnsiString("caf\xE9")), bxUnicodeString, "café"},
      {"varUString", Variant(U("ü")), bxUnicodeString, "ü"},
      {"BOOL", Variant(true), bxBoolean, "True"},
      {"NULL", Null(), bxVariant, ""},
      {"UI8", Variant(uint64_t(8)), bxVariant, "8"},
      {"ERROR", EmptyParam(), bxVariant, nullptr},
  };
  // A null Text skips the display check; the error Variant is only checked for its kind.
  for (TCase& C : Cases) {
    TBoxedValue B;
    EXPECT_TRUE(VariantToBoxedValue(C.Value, B, false)) << C.Name;
    EXPECT_EQ(B.VType, C.Kind) << C.Name;
    if (C.Text) { EXPECT_EQ(ToUTF8(BoxedValueToStr(B)), C.Text) << C.Name; }
    ClearBoxedValue(B);
  }
  TBoxedValue B;
  // The third argument decides whether an empty Variant is accepted: with false it is refused and
  // the box stays kind 0.
  EXPECT_FALSE(VariantToBoxedValue(Variant(), B, false));
  EXPECT_EQ(B.VType, 0);
  // With true, the empty Variant is kept wrapped.
  EXPECT_TRUE(VariantToBoxedValue(Variant(), B, true));
  EXPECT_EQ(B.VType, bxVariant);
  EXPECT_TRUE(B.VVariant->FValue.IsEmpty());
  ClearBoxedValue(B);
  // A by-reference Variant is followed, and a wrapped one holds the value, not the reference.
  int32_t Cell = 41;
  // A by-reference Variant is read through its pointer, giving an ordinary Int32 box.
  EXPECT_TRUE(VariantToBoxedValue(Variant::MakeByRef(VT_I4, &Cell), B, false));
  EXPECT_EQ(B.VType, bxInt32);
  EXPECT_EQ(B.VInt32, 41);
  uint64_t Big = 9;
  // UI8 has no box kind, so it is wrapped; the wrapper holds a by-value copy.
  EXPECT_TRUE(VariantToBoxedValue(Variant::MakeByRef(VT_UI8, &Big), B, false));
  EXPECT_EQ(B.VType, bxVariant);
  EXPECT_FALSE(B.VVariant->FValue.IsByRef());
  // Changing the referenced cell afterwards must not reach the wrapped value, which stays 9.
  Big = 10;
  EXPECT_EQ(B.VVariant->FValue.AsUInt64(), 9u);
  ClearBoxedValue(B);
}

// BoxedValueToVariant maps each kind to a Variant type and empties the output on refusal.
TEST(VariantMappingTest, BoxToVariant) {
  Variant V(int32_t(99));
  // With false as the third argument even an Int32 box is refused and the Variant is emptied; the
  // table below passes true.
  EXPECT_EQ(BoxedValueToVariant(BoxInt32(1), V, false), eprConvertError);
  EXPECT_TRUE(V.IsEmpty());
  struct TCase {
    const char* Name;
    TBoxedValue Box;
    TProviderResult Result;
    VARTYPE VarType;
  };
  bool Destroyed = false;
  TBoxedValue Intf;
  // The temporary smart pointer goes at the end of the statement, leaving the box's reference to
  // keep the object alive.
  Intf.SetInterface(New<TCounted>(Destroyed).Get());
  // ANSI characters and strings become varString and wide ones varUString; a Variant box is
  // unwrapped to its own type; an empty or nil-interface Variant, decimal and pointer boxes are
  // refused with the output left VT_EMPTY.
  std::vector<TCase> Cases = {
      {"Boolean", BoxBool(true), sOk, VT_BOOL},
      {"UInt32", BoxUInt32(1), sOk, VT_UI4},
      {"UInt64", BoxUInt64(1), sOk, VT_UI8},
      {"Int32", BoxInt32(1), sOk, VT_I4},
      {"Int64", BoxInt64(1), sOk, VT_I8},
      {"Currency", BoxCurr(1), sOk, VT_CY},
      {"Extended", BoxExt(1), sOk, VT_R8},
      {"AnsiChar", BoxAnsiChar('a'), sOk, varString},
      {"AnsiString", BoxAnsi("a"), sOk, varString},
      {"WideChar", BoxWideChar(u'a'), sOk, varUString},
      {"UnicodeString", BoxStr("a"), sOk, varUString},
      {"Interface", Intf, sOk, VT_UNKNOWN},
      {"Variant", BoxVariant(Variant(int16_t(3))), sOk, VT_I2},
      {"empty Variant", BoxVariant(Variant()), eprConvertError, VT_EMPTY},
      {"nil interface Variant", BoxVariant(Variant(static_cast<IInterface*>(nullptr))), eprConvertError, VT_EMPTY},
      {"Decimal", BoxDec("1"), eprConvertError, VT_EMPTY},
      {"Pointer", [] { TBoxedValue B; B.VType = bxPointer; return B; }(), eprConvertError, VT_EMPTY},
  };
  // Out starts as an I4 so a refusal has to actively empty it.
  for (TCase& C : Cases) {
    Variant Out(int32_t(99));
    EXPECT_EQ(BoxedValueToVariant(C.Box, Out, true), C.Result) << C.Name;
    EXPECT_EQ(Out.VType(), C.VarType) << C.Name;
    ClearBoxedValue(C.Box);
  }
  // Clearing the interface case and destroying each Out give back every reference, so the object
  // is gone by now.
  EXPECT_TRUE(Destroyed);
}

// The OLE mapping has fewer target types: every character and string kind becomes VT_BSTR, and
// UInt32 becomes VT_I4 bit for bit.
TEST(VariantMappingTest, BoxToOleVariant) {
  struct TCase {
    const char* Name;
    TBoxedValue Box;
    TProviderResult Result;
    VARTYPE VarType;
  };
  // Decimal, GUID and class boxes have no OLE form and are refused with the output left VT_EMPTY.
  std::vector<TCase> Cases = {
      {"Boolean", BoxBool(false), sOk, VT_BOOL},
      {"UInt32", BoxUInt32(0xFFFFFFFFu), sOk, VT_I4},
      {"Int32", BoxInt32(-1), sOk, VT_I4},
      {"UInt64", BoxUInt64(1), sOk, VT_UI8},
      {"Int64", BoxInt64(1), sOk, VT_I8},
      {"Currency", BoxCurr(1), sOk, VT_CY},
      {"Extended", BoxExt(1), sOk, VT_R8},
      {"AnsiChar", BoxAnsiChar('\x80'), sOk, VT_BSTR},
      {"WideChar", BoxWideChar(u'a'), sOk, VT_BSTR},
      {"AnsiString", BoxAnsi("\x80"), sOk, VT_BSTR},
      {"UnicodeString", BoxStr("a"), sOk, VT_BSTR},
      {"Variant string", BoxVariant(Variant(U("s"))), sOk, VT_BSTR},
      {"Variant integer", BoxVariant(Variant(int16_t(2))), sOk, VT_I2},
      {"Decimal", BoxDec("1"), eprConvertError, VT_EMPTY},
      {"GUID", [] { TBoxedValue B; B.VType = bxGUID; return B; }(), eprConvertError, VT_EMPTY},
      {"Class", [] { TBoxedValue B; B.VClass = nullptr; B.VType = bxClass; return B; }(), eprConvertError, VT_EMPTY},
  };
  // Out starts as an I4 so each refusal has to empty it.
  for (TCase& C : Cases) {
    OleVariant Out(int32_t(99));
    EXPECT_EQ(BoxedValueToOleVariant(C.Box, Out), C.Result) << C.Name;
    EXPECT_EQ(Out.VType(), C.VarType) << C.Name;
    // 0xFFFFFFFF stored as VT_I4 reads back as -1.
    if (C.VarType == VT_I4 && C.Box.VType == bxUInt32) { EXPECT_EQ(Out.AsInt32(), -1); }
    // The ANSI byte 0x80 is decoded through the code page, so the BSTR holds €.
    if (C.Box.VType == bxAnsiString) { EXPECT_EQ(Out.AsUnicodeString(), u"€"); }
    ClearBoxedValue(C.Box);
  }
}

// ---- texts ---------------------------------------------------------------------------------------

TEST(TextTest, DisplayTexts) {
  // A stack object used to check the text of a live object box.
  TObject Obj;
  TBoxedValue ObjBox;
  ObjBox.VObject = &Obj;
  ObjBox.VType = bxObject;
  TBoxedValue NilObj;
  NilObj.VObject = nullptr;
  NilObj.VType = bxObject;
  TBoxedValue Cls;
  Cls.VClass = TObject::StaticClass();
  Cls.VType = bxClass;
  TBoxedValue Guid;
  Guid.VGUID = IValueProvider::IID;
  Guid.VType = bxGUID;
  TBoxedValue Ptr;
  // An arbitrary address, only printed.
  Ptr.VPointer = MakeTypedPointer(reinterpret_cast<void*>(uintptr_t(0xABC)), nullptr);
  Ptr.VType = bxPointer;
  TBoxedValueArray Items(3);
  Items[0] = BoxInt32(1);
  Items[1].SetUnicodeString(U("two"));
  Items[2] = BoxBool(false);
  TBoxedValue Arr;
  Arr.SetArray(std::move(Items));
  struct TCase {
    TBoxedValue Box;
    const char* Text;
  };
  // Pointers print right-aligned in eight columns of hex and currency with four decimals. Reals
  // are rounded to 15 significant digits and printed plainly from 0.00001 up to 15 integer digits,
  // otherwise in E-notation: 9.999999999999999e-6 rounds to 0.0000100000000000000 and prints
  // "0.00001", while 1e15 has 16 digits and prints "1E15". Decimal boxes and empty boxes print as
  // "".
  std::vector<TCase> Cases = {
      {TBoxedValue(), ""},
      {BoxBool(true), "True"},
      {Ptr, "     ABC"},
      {BoxUInt32(4294967295u), "4294967295"},
      {BoxUInt64(18446744073709551615ull), "18446744073709551615"},
      {BoxInt32(-5), "-5"},
      {BoxInt64(-9223372036854775807 - 1), "-9223372036854775808"},
      {BoxCurr(15000), "1.5000"},
      {BoxCurr(-1), "-0.0001"},
      {BoxExt(0.1), "0.1"},
      {BoxExt(1e-6), "1E-6"},
      {BoxExt(0.00001), "0.00001"},
      {BoxExt(-0.0000123), "-0.0000123"},
      {BoxExt(9.999999999999999e-6), "0.00001"},  // rounded to 15 digits first
      {BoxExt(9.99e-6), "9.99E-6"},
      {BoxExt(0.0001), "0.0001"},
      {BoxExt(123456789012345.0), "123456789012345"},
      {BoxExt(1e15), "1E15"},
      {BoxExt(1.0 / 3.0), "0.333333333333333"},
      {BoxAnsiChar('\x80'), "€"},
      {BoxWideChar(u'x'), "x"},
      {BoxAnsi("caf\xE9"), "café"},
      {BoxStr("text"), "text"},
      {BoxVariant(Variant(int32_t(12))), "12"},
      {NilObj, "nil"},
      {Cls, "TObject"},
      {Arr, "[1, two, False]"},
      {Guid, "{F856F344-09A1-440B-9ABF-8860358AD9CD}"},
      {BoxDec("1.5"), ""},
  };
  // Each failure is labelled with the kind's name.
  for (TCase& C : Cases) {
    EXPECT_EQ(ToUTF8(BoxedValueToStr(C.Box)), C.Text) << TypeName(C.Box.VType);
    ClearBoxedValue(C.Box);
  }
  // The object text carries more after the class name, so only its start and end are checked.
  const std::string ObjText = ToUTF8(BoxedValueToStr(ObjBox));
  EXPECT_EQ(ObjText.rfind("TObject(", 0), 0u) << ObjText;
  EXPECT_EQ(ObjText.back(), ')');
  // The box does not own its object; a freed one is not read.
  auto* Gone = New<TObject>().release();
  // The box does not own its object, so deleting it leaves the box pointing at freed memory.
  ObjBox.VObject = Gone;
  delete Gone;
  // BoxedValueToStr checks whether the object is still alive and prints "nil" without reading the
  // freed object.
  EXPECT_EQ(BoxedValueToStr(ObjBox), u"nil");
  bool Destroyed = false;
  // An interface Variant has no text, and clearing its box destroys the object.
  TBoxedValue IntfVariant = BoxVariant(Variant(static_cast<IInterface*>(New<TCounted>(Destroyed).Get())));
  EXPECT_EQ(BoxedValueToStr(IntfVariant), u"");
  ClearBoxedValue(IntfVariant);
}

// TypeName gives "bx" plus the description for known kinds and "TBaseType(n)" for any other code.
TEST(TextTest, TypeNamesAndDescriptions) {
  EXPECT_EQ(TypeName(bxBoolean), u"bxBoolean");
  EXPECT_EQ(TypeName(bxDecimalQuantity), u"bxDecimalQuantity");
  // 24 is not a kind, and 0 is the empty kind; neither gets a name.
  EXPECT_EQ(TypeName(24), u"TBaseType(24)");
  EXPECT_EQ(TypeName(0), u"TBaseType(0)");
  // n is the low byte read as a signed 8-bit value: 0xFFFF gives -1, 0x0180 has low byte 0x80 and
  // gives -128, and 200 gives -56.
  EXPECT_EQ(TypeName(0xFFFF), u"TBaseType(-1)");
  EXPECT_EQ(TypeName(0x0180), u"TBaseType(-128)");
  EXPECT_EQ(TypeDescription(bxUnicodeString), u"UnicodeString");
  EXPECT_EQ(TypeDescription(bxGUID), u"GUID");
  EXPECT_EQ(TypeDescription(200), u"TBaseType(-56)");
  // Every kind from 1 to cBaseTypeCount keeps the "bx" plus description pattern.
  for (uint16_t T = 1; T <= cBaseTypeCount; ++T) EXPECT_EQ(TypeName(T), u"bx" + TypeDescription(T));
}

// ---- native types ---------------------------------------------------------------------------------

TEST(NativeTypeTest, TypeInfoToBaseType) {
  // Signed integers up to 32 bits, uint8_t and enums map to bxInt32, while uint32_t maps to
  // bxUInt32 and float to bxExtended; null type info is refused.
  struct TCase {
    PTypeInfo Info;
    bool Known;
    TBaseType Kind;
  } Cases[] = {
      {TypeInfo<int32_t>(), true, bxInt32},       {TypeInfo<int16_t>(), true, bxInt32},
      {TypeInfo<uint8_t>(), true, bxInt32},       {TypeInfo<uint32_t>(), true, bxUInt32},
      {TypeInfo<int64_t>(), true, bxInt64},       {TypeInfo<uint64_t>(), true, bxUInt64},
      {TypeInfo<bool>(), true, bxBoolean},        {TypeInfo<TTestSetMember>(), true, bxInt32},
      {TypeInfo<double>(), true, bxExtended},     {TypeInfo<float>(), true, bxExtended},
      {TypeInfo<char>(), true, bxAnsiChar},       {TypeInfo<char16_t>(), true, bxWideChar},
      {TypeInfo<AnsiString>(), true, bxAnsiString}, {TypeInfo<UnicodeString>(), true, bxUnicodeString},
      {TypeInfo<TDecimal>(), true, bxDecimal},    {TypeInfo<TQuantity>(), true, bxQuantity},
      {TypeInfo<TUnitString>(), true, bxUnitString}, {TypeInfo<TDecimalQuantity>(), true, bxDecimalQuantity},
      {nullptr, false, {}},
  };
  // T starts at 0xFFFF, so a known case has to write it.
  for (const TCase& C : Cases) {
    // The null case is labelled "null" because it has no name to print.
    TBaseType T = TBaseType(0xFFFF);
    EXPECT_EQ(TypeInfoToBaseType(C.Info, T), C.Known) << (C.Info ? ToUTF8(UnicodeString(C.Info->Name)) : "null");
    if (C.Known) { EXPECT_EQ(T, C.Kind) << ToUTF8(UnicodeString(C.Info->Name)); }
  }
  // Hand-built record and float type infos check the cases matched by name and by float type.
  TTypeInfo Guid;
  Guid.Kind = tkRecord;
  Guid.Name = u"TGUID";
  TTypeInfo Other;
  Other.Kind = tkRecord;
  Other.Name = u"TPoint";
  // A record that only shares the name of one of ours is not taken for it.
  TTypeInfo Namesake;
  // The TDecimal name alone is not enough; TypeInfoToBaseType refuses this hand-built record that
  // only shares the name.
  Namesake.Kind = tkRecord;
  Namesake.Name = u"TDecimal";
  TTypeInfo Curr;
  Curr.Kind = tkFloat;
  // A float type info of currency type maps to bxCurrency rather than bxExtended.
  Curr.FloatType = ftCurr;
  TTypeInfo Cls;
  Cls.Kind = tkClass;
  TBaseType T{};
  EXPECT_TRUE(TypeInfoToBaseType(&Guid, T));
  EXPECT_EQ(T, bxGUID);
  EXPECT_TRUE(TypeInfoToBaseType(&Curr, T));
  EXPECT_EQ(T, bxCurrency);
  EXPECT_FALSE(TypeInfoToBaseType(&Other, T));
  EXPECT_FALSE(TypeInfoToBaseType(&Namesake, T));
  // Class type info has no box kind.
  EXPECT_FALSE(TypeInfoToBaseType(&Cls, T));
}

// Sets only the member chosen by IntType, cast from V, so -1 stored as itUInt64 is 2^64-1.
TOptimizedOrdinalValue Ord(TIntType T, int64_t V) {
  TOptimizedOrdinalValue O;
  O.IntType = T;
  // The switch lists the four integer types used in the cases.
  switch (T) {
    case itUInt32: O.VUInt32 = static_cast<uint32_t>(V); break;
    case itUInt64: O.VUInt64 = static_cast<uint64_t>(V); break;
    case itInt32: O.VInt32 = static_cast<int32_t>(V); break;
    case itInt64: O.VInt64 = V; break;
  }
  return O;
}

TEST(NativeTypeTest, OrdinalsCompareByTheirMathematicalValue) {
  // Result codes, as the cases read: 0 is less, 1 is equal, 2 is greater.
  struct TCase {
    TOptimizedOrdinalValue A, B;
    uint8_t Result;
  } Cases[] = {
      {Ord(itInt32, -1), Ord(itUInt64, 0), 0},
      {Ord(itUInt32, 5), Ord(itInt64, 5), 1},
      {Ord(itUInt64, -1), Ord(itInt64, -1), 2},  // 2^64-1 against -1
      {Ord(itInt64, std::numeric_limits<int64_t>::min()), Ord(itInt32, std::numeric_limits<int32_t>::min()), 0},
      {Ord(itUInt32, 4294967295), Ord(itInt32, -1), 2},
      {Ord(itUInt64, 7), Ord(itUInt32, 7), 1},
      {Ord(itInt32, 3), Ord(itInt32, 2), 2},
  };
  // Values compare as numbers whatever their stored width and signedness: UInt64 2^64-1 is greater
  // than Int64 -1, and Int32 -1 is less than UInt64 0.
  for (const TCase& C : Cases) {
    EXPECT_EQ(CompareOptimizedOrdinalValues(C.A, C.B), C.Result);
    // Swapping the operands must mirror the result: 2 - r.
    EXPECT_EQ(CompareOptimizedOrdinalValues(C.B, C.A), 2 - C.Result);
  }
  // OptimizedOrdinalToInt32 reports whether the value fits in Int32 and writes it only then.
  struct TInt32Case {
    TOptimizedOrdinalValue V;
    bool Fits;
    int32_t Value;
  } Int32Cases[] = {
      {Ord(itUInt32, 2147483647), true, 2147483647}, {Ord(itUInt32, 2147483648), false, 0},
      {Ord(itUInt64, 5), true, 5},                   {Ord(itUInt64, -1), false, 0},
      {Ord(itInt32, -7), true, -7},                  {Ord(itInt64, -2147483648), true, -2147483647 - 1},
      {Ord(itInt64, -2147483649), false, 0},         {Ord(itInt64, 2147483648), false, 0},
  };
  // The output starts at 123 and must stay there when the value does not fit.
  for (const TInt32Case& C : Int32Cases) {
    int32_t V = 123;
    EXPECT_EQ(OptimizedOrdinalToInt32(C.V, V), C.Fits);
    EXPECT_EQ(V, C.Fits ? C.Value : 123);
  }
}

// ParseEnumSetString reads a bracketed, comma-separated list of enum names and hands each ordinal
// to the callback as it is parsed.
TEST(NativeTypeTest, ParseEnumSetString) {
  // Included lists the ordinals the callback received, even when the parse fails, which shows how
  // far it got: "[b,x,a]" delivers b and stops at x.
  struct TCase {
    const char* Text;
    bool Result;
    std::vector<int32_t> Included;
  } Cases[] = {
      {"[a,b]", true, {0, 1}},
      {" [ a , b ] ", true, {0, 1}},  // blanks may stand before "]" as before ","
      {"[ a , b ]", true, {0, 1}},
      {" [ a ,b] ", true, {0, 1}},
      {"[a ]", true, {0}},
      {"[]", true, {}},
      {"[ ]", true, {}},
      {"[a,]", false, {0}},
      {"[a , ]", false, {0}},
      {"[a ] ]", false, {0}},
      {"[A,GAMMA_2]", true, {0, 2}},
      {"[b,x,a]", false, {1}},
      {"[a] x", false, {0}},
      {"[a]  ", true, {0}},
      {"", false, {}},
      {"a", false, {}},
      {"[1a]", false, {}},
      {"[a]]", false, {0}},
      {"[a", false, {}},
      {"[a b,c]", false, {0}},  // after "a " everything but a comma is skipped; "c" is no name
      {"[a x,b]", true, {0, 1}},
  };
  // Blanks may surround names and brackets and may trail after "]", but any other text after it,
  // an empty name, an unknown name or a missing bracket fails.
  for (const TCase& C : Cases) {
    std::vector<int32_t> Got;
    // The vector goes through the untyped Data pointer, and the callback casts it back to push
    // each ordinal.
    const bool R = ParseEnumSetString(&Got, U(C.Text).view(), TypeInfo<TTestSetMember>(),
                                      [](void* Data, int32_t Ordinal) { static_cast<std::vector<int32_t>*>(Data)->push_back(Ordinal); });
    EXPECT_EQ(R, C.Result) << C.Text;
    // Compared on failures too, since a failed parse may already have delivered some ordinals.
    EXPECT_EQ(Got, C.Included) << C.Text;
  }
  std::vector<int32_t> Got;
  // A type info that is not an enum is refused for the whole text.
  EXPECT_FALSE(ParseEnumSetString(&Got, u"[a]", TypeInfo<int32_t>(), [](void*, int32_t) {}));
}

}  // namespace
}  // namespace Vesk
