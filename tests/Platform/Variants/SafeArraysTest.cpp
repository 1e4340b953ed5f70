/*
 * Tests the safe-array API: creating vectors and multi-dimensional arrays, element sizes per
 * variant type, bound queries, locking, element get and put with reference counting of strings and
 * interfaces, deep copies, resizing, and allocating a descriptor and its data separately. Every
 * test runs under a fixture that samples the count of live arrays before and compares it after, so
 * each array a test makes must also be destroyed by it. Many checks feed freed, fake, locked,
 * empty or oversized input and compare exact HRESULT codes, so they pin down both what succeeds
 * and which refusal each bad input gets.
 */
#include "Platform/Variants/SafeArrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Variants/Variants.h"
#include "VariantsTestSupport.h"

namespace Vesk {
namespace {

using VariantsTest::gDestroyed;
using VariantsTest::TCounted;

// Fails the test when an array made in it is still alive at its end.
class SafeArraysTest : public ::testing::Test {
 protected:
  // Sampling the live count rather than assuming zero lets the check hold whatever was already
  // alive when the test began.
  void SetUp() override { FLive = SafeArrayLiveCount(); }
  // An array whose SafeArrayDestroy was skipped, or returned an error, leaves the count higher and
  // fails the test here.
  void TearDown() override { EXPECT_EQ(SafeArrayLiveCount(), FLive) << "arrays left alive"; }
  std::size_t FLive = 0;
};

TEST_F(SafeArraysTest, VectorOfBytes) {
  // A vector with lower bound 0 and 10 elements spans indices 0..9, as the bound checks below
  // show.
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 10);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
  // Both start at -7 so the checks prove the calls really write their out-parameters.
  int32_t lo = -7, hi = -7;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 9);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_TRUE(psa->fFeatures & FADF_HAVEVARTYPE);
  // A byte array carries none of the element-kind flags, only the vartype flag.
  EXPECT_EQ(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT), 0);
  // Dimensions are numbered from 1, so for a one-dimensional array both 0 and 2 are out of range.
  EXPECT_EQ(SafeArrayGetUBound(psa, 0, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &hi), DISP_E_BADINDEX);
  // A null out-pointer gives E_INVALIDARG, a different code from the DISP_E_BADINDEX of a bad
  // dimension.
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, ElementSizes) {
  struct Case {
    VARTYPE Vt;
    uint32_t Size;
  };
  // Strings, unknown and dispatch elements are each held as 8 bytes; the variant size comes from
  // sizeof(Variant) so the case follows that type's layout.
  const Case cases[] = {{VT_I1, 1},     {VT_UI2, 2},     {VT_BOOL, 2},     {VT_I4, 4},       {VT_UINT, 4},
                        {VT_R4, 4},     {VT_ERROR, 4},   {VT_I8, 8},       {VT_R8, 8},       {VT_CY, 8},
                        {VT_DATE, 8},   {VT_BSTR, 8},    {VT_UNKNOWN, 8},  {VT_DISPATCH, 8}, {VT_DECIMAL, 16},
                        {VT_VARIANT, sizeof(Variant)}};
  for (const Case& c : cases) {
    // Two elements per array so each type really allocates data before its size is read.
    tagSAFEARRAY* psa = SafeArrayCreateVector(c.Vt, 0, 2);
    ASSERT_NE(psa, nullptr) << c.Vt;
    EXPECT_EQ(SafeArrayGetElemsize(psa), c.Size) << c.Vt;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
  // Types an array cannot hold.
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_RECORD, varString, varUString, VARTYPE(VT_I4 | VT_BYREF),
                     VARTYPE(VT_I4 | VT_ARRAY), VARTYPE(0x0FFF)})
    EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
}

TEST_F(SafeArraysTest, BadDimensionsAndSizesAreRefusedBeforeAllocating) {
  // The out-pointer is seeded with a non-null value so the test proves the failing call resets it
  // to null.
  tagSAFEARRAY* out = reinterpret_cast<tagSAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // SafeArrayMaxDims + 1 is the first dimension count past the cap.
  EXPECT_EQ(SafeArrayAllocDescriptor(SafeArrayMaxDims + 1, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAllocDescriptor(1, nullptr), E_INVALIDARG);
  // A bound is written as element count, then lower bound.
  const tagSAFEARRAYBOUND one{1, 0};
  // Zero dimensions or a null bound array both make SafeArrayCreate return null.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &one), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);

  struct Case {
    const char* Name;
    VARTYPE Vt;
    std::vector<tagSAFEARRAYBOUND> Bounds;
  };
  // Worked numbers: 65536 x 65536 is 2^32 integers of 4 bytes, 16 GiB; three dimensions of
  // 0xFFFFFFFF doubles exceed 2^64 bytes; 2 elements from INT32_MAX put the upper bound at
  // INT32_MAX + 1; 0 elements from INT32_MIN put it at INT32_MIN - 1.
  const Case refused[] = {
      {"variants beyond the cap", VT_VARIANT, {{0x7FFFFFFFu, 0}}},
      {"16 GiB of integers", VT_I4, {{65536, 0}, {65536, 0}}},
      {"product overflows 64 bits", VT_R8, {{0xFFFFFFFFu, INT32_MIN}, {0xFFFFFFFFu, INT32_MIN}, {0xFFFFFFFFu, INT32_MIN}}},
      {"upper bound beyond 32 bits", VT_UI1, {{2, INT32_MAX}}},
      {"upper bound below 32 bits", VT_UI1, {{0, INT32_MIN}}},
  };
  for (const Case& c : refused) EXPECT_EQ(SafeArrayCreate(c.Vt, c.Bounds), nullptr) << c.Name;
  // From 0, 0xFFFFFFFF elements end at 0xFFFFFFFE, past the int32 range.
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
  // From INT32_MIN, 0xFFFFFFFF elements end exactly at INT32_MAX, which fits, so this one is
  // refused by the size cap instead.
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, INT32_MIN, 0xFFFFFFFFu), nullptr);

  // An empty dimension makes the array empty, so the others may be anything that fits.
  tagSAFEARRAY* empty = SafeArrayCreate(VT_R8, std::vector<tagSAFEARRAYBOUND>{{0xFFFFFFFFu, INT32_MIN}, {0, 5}, {0xFFFFFFFFu, INT32_MIN}});
  ASSERT_NE(empty, nullptr);
  int32_t ub = 0;
  // Dimension 2 is the middle bound {0, 5}, so its upper bound is 5 + 0 - 1 = 4.
  EXPECT_EQ(SafeArrayGetUBound(empty, 2, &ub), S_OK);
  EXPECT_EQ(ub, 4);
  // Seeded non-null so the check shows AccessData writes null for an array with no elements.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(SafeArrayAccessData(empty, &data), S_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(SafeArrayUnaccessData(empty), S_OK);
  // Index 5 lies past the middle dimension's upper bound of 4, and with no elements no index could
  // be valid.
  const int32_t idx[] = {0, 5, 0};
  double d = 0;
  EXPECT_EQ(SafeArrayGetElement(empty, idx, &d), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

TEST_F(SafeArraysTest, LockedArraysCannotBeDestroyedOrResized) {
  // Lower bound 1 and 3 elements give indices 1..3.
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 1, 3);
  ASSERT_NE(psa, nullptr);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  // SafeArrayLock and SafeArrayAccessData each add one to cLocks.
  EXPECT_EQ(psa->cLocks, 2u);
  const tagSAFEARRAYBOUND bigger{10, 1};
  // While cLocks is nonzero, destroying the array, its data or its descriptor and resizing are all
  // refused.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
  // Elements can still be read and written while locked.
  const int32_t i2[] = {2};
  const int32_t value = 5;
  // Index 2 with lower bound 1 is offset 1, which the next line reads straight from the block.
  EXPECT_EQ(SafeArrayPutElement(psa, i2, &value), S_OK);
  EXPECT_EQ(static_cast<int32_t*>(data)[1], 5);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  // Unaccess and Unlock bring cLocks back to zero; one more Unlock has nothing to release and
  // returns E_UNEXPECTED.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, PointersThatAreNoLiveArrayAreRefused) {
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  // psa now points at a destroyed array.
  ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
  // A zeroed descriptor with one dimension, built on the stack and never returned by a create
  // call.
  tagSAFEARRAY fake{};
  fake.cDims = 1;
  for (tagSAFEARRAY* p : {psa, &fake}) {
    int32_t v = 0;
    const int32_t idx[] = {0};
    void* data = nullptr;
    VARTYPE vt = 0;
    tagSAFEARRAY* copy = nullptr;
    const tagSAFEARRAYBOUND b{1, 0};
    EXPECT_EQ(SafeArrayDestroy(p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroyData(p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroyDescriptor(p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAllocData(p), E_INVALIDARG);
    // Calls with no HRESULT return report 0 for such pointers.
    EXPECT_EQ(SafeArrayGetDim(p), 0u);
    EXPECT_EQ(SafeArrayGetElemsize(p), 0u);
    EXPECT_EQ(SafeArrayGetUBound(p, 1, &v), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(p, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayLock(p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnlock(p), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(p, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(p, idx, &v), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(p, idx, &v), E_INVALIDARG);
    EXPECT_EQ(SafeArrayRedim(p, &b), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopy(p, &copy), E_INVALIDARG);
    // A failed copy leaves the out-pointer null.
    EXPECT_EQ(copy, nullptr);
    EXPECT_FALSE(SafeArrayIsValid(p));
  }
  // Destroying null succeeds, so a caller may destroy without testing the pointer first.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST_F(SafeArraysTest, TwoDimensionsTheFirstVaryingFastest) {
  const tagSAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};  // 1..3 x -1..0
  tagSAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  // Stored last dimension first.
  EXPECT_EQ(psa->rgsabound[0].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[1].cElements, 3u);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = -1; j <= 0; ++j) {
      const int32_t idx[] = {i, j};
      // The value encodes its index, for example (1,-1) gives 9 and (3,0) gives 30.
      const int32_t v = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  const int32_t* data = static_cast<const int32_t*>(psa->pvData);
  // The offset is (i - 1) + 3 * (j + 1): (1,-1)=0 holds 9, (3,-1)=2 holds 29, (1,0)=3 holds 10,
  // (3,0)=5 holds 30.
  const int32_t layout[] = {9, 19, 29, 10, 20, 30};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], layout[k]) << k;

  struct Case {
    int32_t I, J;
    HRESULT Expected;
  };
  // Each bound is probed just inside and just outside, plus an index far outside at both int32
  // limits.
  const Case cases[] = {{1, -1, S_OK}, {3, 0, S_OK}, {0, 0, DISP_E_BADINDEX}, {4, 0, DISP_E_BADINDEX},
                        {1, -2, DISP_E_BADINDEX}, {1, 1, DISP_E_BADINDEX}, {INT32_MIN, INT32_MAX, DISP_E_BADINDEX}};
  for (const Case& c : cases) {
    const int32_t idx[] = {c.I, c.J};
    int32_t v = -1;
    EXPECT_EQ(SafeArrayGetElement(psa, idx, &v), c.Expected) << c.I << "," << c.J;
    if (c.Expected == S_OK) {
      EXPECT_EQ(v, c.I * 10 + c.J);
    }
  }
  int32_t v = 0;
  const int32_t one[] = {1};
  // One index for a two-dimensional array is E_INVALIDARG, not DISP_E_BADINDEX.
  EXPECT_EQ(SafeArrayGetElement(psa, std::span<const int32_t>(one), &v), E_INVALIDARG);
  void* p = nullptr;
  const int32_t last[] = {3, 0};
  // (3,0) is offset 2 + 3 * 1 = 5, the last element.
  EXPECT_EQ(SafeArrayPtrOfIndex(psa, last, &p), S_OK);
  EXPECT_EQ(p, data + 5);
  // A null destination is refused with E_INVALIDARG.
  EXPECT_EQ(SafeArrayGetElement(psa, last, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, StringElementsAreSharedAndReleased) {
  UnicodeString s = UnicodeString(u"element");
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(psa, nullptr);
  EXPECT_TRUE(psa->fFeatures & FADF_BSTR);
  const int32_t i0[] = {0};
  // Putting the string stores a shared reference, so its count goes from 1 to 2.
  ASSERT_EQ(SafeArrayPutElement(psa, i0, &s), S_OK);
  EXPECT_EQ(s.RefCount(), 2);
  // got holds other text first; Get replaces it with another shared reference, giving 3.
  UnicodeString got = u"old";
  ASSERT_EQ(SafeArrayGetElement(psa, i0, &got), S_OK);
  EXPECT_EQ(got, s);
  EXPECT_EQ(s.RefCount(), 3);
  got.Clear();
  const int32_t i1[] = {1};
  ASSERT_EQ(SafeArrayGetElement(psa, i1, &got), S_OK);
  // An element never written reads back as an empty string.
  EXPECT_TRUE(got.IsEmpty());
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  // Destroying the array releases its reference, leaving only s.
  EXPECT_EQ(s.RefCount(), 1);
}

TEST_F(SafeArraysTest, InterfaceElementsAreCounted) {
  gDestroyed = 0;
  // Detach leaves raw holding the single reference that Adopt then hands to obj without adding
  // one.
  TCounted* raw = New<TCounted>().Detach();
  {
    TComPtr<IInterface> obj = TComPtr<IInterface>::Adopt(raw);
    const TGUID iid = IInterface::IID;
    const tagSAFEARRAYBOUND b{2, 0};
    // Passing an IID to SafeArrayCreateEx sets FADF_HAVEIID next to the unknown-kind flag.
    tagSAFEARRAY* psa = SafeArrayCreateEx(VT_UNKNOWN, 1, &b, &iid);
    ASSERT_NE(psa, nullptr);
    EXPECT_TRUE(psa->fFeatures & FADF_UNKNOWN);
    EXPECT_TRUE(psa->fFeatures & FADF_HAVEIID);
    const int32_t i0[] = {0}, i1[] = {1};
    ASSERT_EQ(SafeArrayPutElement(psa, i0, &obj), S_OK);
    ASSERT_EQ(SafeArrayPutElement(psa, i1, &obj), S_OK);
    // One reference from obj plus one per stored element gives 3.
    EXPECT_EQ(raw->RefCount(), 3);
    TComPtr<IInterface> got;
    ASSERT_EQ(SafeArrayGetElement(psa, i1, &got), S_OK);
    EXPECT_EQ(got.Get(), obj.Get());
    EXPECT_EQ(raw->RefCount(), 4);
    const TComPtr<IInterface> none;
    // Putting a null pointer releases the reference element 1 held, 4 back to 3.
    ASSERT_EQ(SafeArrayPutElement(psa, i1, &none), S_OK);
    EXPECT_EQ(raw->RefCount(), 3);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // Destroy releases element 0; obj and got hold the remaining 2, and leaving the scope frees
    // the object once.
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(SafeArraysTest, TheExtraPointerIsNeverRead) {
  // Scripts pass any pointer here, a freed one included.
  tagSAFEARRAY* freed = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_EQ(SafeArrayDestroy(freed), S_OK);
  for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH, VT_I4}) {
    // The extra pointer is a destroyed array, yet creation succeeds and the vartype is the
    // requested one for every kind tried.
    tagSAFEARRAY* psa = SafeArrayCreateVectorEx(vt, 0, 2, freed);
    ASSERT_NE(psa, nullptr) << vt;
    VARTYPE got = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa, &got), S_OK);
    EXPECT_EQ(got, vt);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST_F(SafeArraysTest, ElementCopiesRespectTheLockLimit) {
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_NE(psa, nullptr);
  psa->cLocks = UINT32_MAX;  // as after that many SafeArrayLock calls
  const int32_t i0[] = {0};
  int32_t v = 3;
  // Each element copy needs one more lock, and at UINT32_MAX that would wrap, so both get and put
  // refuse with E_UNEXPECTED.
  EXPECT_EQ(SafeArrayPutElement(psa, i0, &v), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayGetElement(psa, i0, &v), E_UNEXPECTED);
  EXPECT_EQ(psa->cLocks, UINT32_MAX);  // still locked, not wrapped round to unlocked
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  // cLocks is reset by hand so the array can be destroyed and the fixture's count holds.
  psa->cLocks = 0;
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, CopyIsDeepForNestedArrays) {
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(psa, nullptr);
  const int32_t i0[] = {0}, i1[] = {1};
  {
    // Element 0 holds a variant wrapping another array; the scope ends so only the outer array's
    // copies remain.
    const Variant inner = VarArrayOf({Variant(u"deep"), Variant(1)});
    ASSERT_EQ(SafeArrayPutElement(psa, i0, &inner), S_OK);
    const Variant text(u"flat");
    ASSERT_EQ(SafeArrayPutElement(psa, i1, &text), S_OK);
  }
  tagSAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);
  {
    Variant innerCopy;
    ASSERT_EQ(SafeArrayGetElement(copy, i0, &innerCopy), S_OK);
    Variant innerOrig;
    ASSERT_EQ(SafeArrayGetElement(psa, i0, &innerOrig), S_OK);
    // Different array pointers show the copy duplicated the nested array instead of sharing it.
    EXPECT_NE(innerCopy.ArrayRef(), innerOrig.ArrayRef());
    // Changing the copy's nested array leaves the original's alone.
    Variant changed = VarArrayOf({Variant(u"changed")});
    ASSERT_EQ(SafeArrayPutElement(copy, i0, &changed), S_OK);
    ASSERT_EQ(SafeArrayGetElement(psa, i0, &innerOrig), S_OK);
    // The original's nested array still reads "deep" after the copy's element was replaced.
    EXPECT_EQ(VarArrayGet(innerOrig, {0}).AsUnicodeString(), u"deep");
  }
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, CopyDataNeedsTheSameShape) {
  // a and b share shape; c differs only by lower bound, d only by element type.
  tagSAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  tagSAFEARRAY* b = SafeArrayCreateVector(VT_BSTR, 0, 2);
  tagSAFEARRAY* c = SafeArrayCreateVector(VT_BSTR, 1, 2);
  tagSAFEARRAY* d = SafeArrayCreateVector(VT_I8, 0, 2);
  const int32_t i1[] = {1};
  const UnicodeString s = u"copied";
  ASSERT_EQ(SafeArrayPutElement(a, i1, &s), S_OK);
  const UnicodeString old = u"old";
  ASSERT_EQ(SafeArrayPutElement(b, i1, &old), S_OK);
  // CopyData overwrites the destination's elements, replacing b's "old".
  EXPECT_EQ(SafeArrayCopyData(a, b), S_OK);
  UnicodeString got;
  ASSERT_EQ(SafeArrayGetElement(b, i1, &got), S_OK);
  EXPECT_EQ(got, u"copied");
  // Matching counts are not enough: a different lower bound is refused too.
  EXPECT_EQ(SafeArrayCopyData(a, c), E_INVALIDARG);
  EXPECT_EQ(SafeArrayCopyData(a, d), E_INVALIDARG);
  // Copying an array onto itself succeeds.
  EXPECT_EQ(SafeArrayCopyData(a, a), S_OK);
  for (tagSAFEARRAY* p : {a, b, c, d}) EXPECT_EQ(SafeArrayDestroy(p), S_OK);
}

TEST_F(SafeArraysTest, RedimKeepsThePrefixOfTheLastDimension) {
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 5);
  ASSERT_NE(psa, nullptr);
  UnicodeString s = UnicodeString(u"kept");
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t idx[] = {i};
    ASSERT_EQ(SafeArrayPutElement(psa, idx, &s), S_OK);
  }
  // One reference held by s plus one per element: 1 + 5 = 6.
  EXPECT_EQ(s.RefCount(), 6);
  const tagSAFEARRAYBOUND smaller{3, 0};
  // Shrinking to 3 elements releases elements 3 and 4.
  ASSERT_EQ(SafeArrayRedim(psa, &smaller), S_OK);
  EXPECT_EQ(s.RefCount(), 4);  // the two dropped elements let go
  // The new bound starts at 10 with 6 elements, 10..15; the three kept elements now sit at 10..12,
  // so 12 is the last old one and 13 is new.
  const tagSAFEARRAYBOUND larger{6, 10};
  ASSERT_EQ(SafeArrayRedim(psa, &larger), S_OK);
  int32_t lo = 0, hi = 0;
  SafeArrayGetLBound(psa, 1, &lo);
  SafeArrayGetUBound(psa, 1, &hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 15);
  UnicodeString got;
  const int32_t i12[] = {12}, i13[] = {13};
  ASSERT_EQ(SafeArrayGetElement(psa, i12, &got), S_OK);
  EXPECT_EQ(got, u"kept");
  ASSERT_EQ(SafeArrayGetElement(psa, i13, &got), S_OK);
  EXPECT_TRUE(got.IsEmpty());
  const tagSAFEARRAYBOUND none{0, 0};
  // Resizing to zero elements releases the remaining three, leaving s alone.
  ASSERT_EQ(SafeArrayRedim(psa, &none), S_OK);
  EXPECT_EQ(s.RefCount(), 1);
  const tagSAFEARRAYBOUND huge{0x7FFFFFFFu, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &huge), E_OUTOFMEMORY);  // 16 GiB of strings
  // The failed resize leaves the previous bounds, 0 elements from 0, so the upper bound reads -1.
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(hi, -1);  // unchanged
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, RedimOfTwoDimensionsAndItsRefusals) {
  const tagSAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
  tagSAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
  ASSERT_NE(psa, nullptr);
  const int32_t idx[] = {1, 1};
  const int16_t v = 11;
  ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
  // Redim changes only the last dimension, the second index, to 0..2; the first stays 0..1.
  const tagSAFEARRAYBOUND three{3, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &three), S_OK);
  int16_t got = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
  EXPECT_EQ(got, 11);
  const int32_t newer[] = {1, 2};
  // (1,2) is a new element and reads zero.
  EXPECT_EQ(SafeArrayGetElement(psa, newer, &got), S_OK);
  EXPECT_EQ(got, 0);
  // First index 2 lies outside the unchanged first dimension 0..1.
  const int32_t outside[] = {2, 0};
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &got), DISP_E_BADINDEX);

  // An upper bound of INT32_MAX + 1 gives E_INVALIDARG, a too-large size gives E_OUTOFMEMORY, and
  // neither touches the stored data.
  const tagSAFEARRAYBOUND tooFar{2, INT32_MAX};
  EXPECT_EQ(SafeArrayRedim(psa, &tooFar), E_INVALIDARG);
  const tagSAFEARRAYBOUND tooBig{0x7FFFFFFFu, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &tooBig), E_OUTOFMEMORY);
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
  EXPECT_EQ(got, 11);
  EXPECT_EQ(SafeArrayRedim(psa, nullptr), E_INVALIDARG);
  // FADF_FIXEDSIZE set by hand makes any resize refused.
  psa->fFeatures |= FADF_FIXEDSIZE;
  EXPECT_EQ(SafeArrayRedim(psa, &three), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, DescriptorThenData) {
  tagSAFEARRAY* psa = nullptr;
  // A bare descriptor has its dimension count but no data and no element kind.
  ASSERT_EQ(SafeArrayAllocDescriptor(2, &psa), S_OK);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  VARTYPE vt = 0;
  // Without a kind flag or vartype there is no type to report.
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
  int32_t ub = 0;
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  // The bounds start zeroed, 0 elements from 0, so the upper bound is -1.
  EXPECT_EQ(ub, -1);
  // A bare descriptor has no elements to reach.
  const int32_t idx[] = {0, 0};
  int32_t v = 0;
  EXPECT_NE(SafeArrayGetElement(psa, idx, &v), S_OK);

  psa->fFeatures = FADF_BSTR;
  psa->cbElements = 4;  // disagrees with the kind
  psa->rgsabound[0] = {2, 0};
  psa->rgsabound[1] = {3, 0};
  // cbElements must match the size the kind flag demands.
  EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG);
  psa->cbElements = sizeof(UnicodeString);
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  // A second AllocData while data is attached is refused.
  EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG);
  // The string kind flag alone is enough for the vartype to read back as VT_BSTR.
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  UnicodeString s = UnicodeString(u"in a bare one");
  // rgsabound[1] is the first dimension 0..2 and rgsabound[0] the second 0..1, so {2, 1} is the
  // last element.
  const int32_t last[] = {2, 1};
  ASSERT_EQ(SafeArrayPutElement(psa, last, &s), S_OK);
  EXPECT_EQ(s.RefCount(), 2);
  // Data goes, the descriptor stays and can take data again.
  ASSERT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(s.RefCount(), 1);
  EXPECT_EQ(psa->pvData, nullptr);
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  ASSERT_EQ(SafeArrayPutElement(psa, last, &s), S_OK);
  // Destroying the descriptor does not lose the data still attached.
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
  // The count back at 1 shows the element's reference was released with the descriptor.
  EXPECT_EQ(s.RefCount(), 1);

  ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
  // Two kind flags at once are refused, as is the record kind below.
  psa->fFeatures = FADF_BSTR | FADF_VARIANT;  // two kinds at once
  psa->cbElements = 8;
  EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG);
  psa->fFeatures = FADF_RECORD;
  EXPECT_EQ(SafeArrayAllocData(psa), E_INVALIDARG);
  psa->fFeatures = 0;
  psa->cbElements = 3;
  // 3 bytes times 0x7FFFFFFF elements is about 6 GiB; the refusal leaves pvData null.
  psa->rgsabound[0] = {0x7FFFFFFFu, 0};  // 6 GiB
  EXPECT_EQ(SafeArrayAllocData(psa), E_OUTOFMEMORY);
  EXPECT_EQ(psa->pvData, nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, StaticArraysKeepTheirBlock) {
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(psa, nullptr);
  // FADF_STATIC is set by hand after creation.
  psa->fFeatures |= FADF_STATIC;
  const int32_t i0[] = {0};
  const Variant v(u"static");
  ASSERT_EQ(SafeArrayPutElement(psa, i0, &v), S_OK);
  void* block = psa->pvData;
  // For a static array DestroyData clears the elements but keeps the block attached.
  ASSERT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(psa->pvData, block);
  // got starts non-empty so the check shows the cleared element reads back empty.
  Variant got(1);
  ASSERT_EQ(SafeArrayGetElement(psa, i0, &got), S_OK);
  EXPECT_TRUE(got.IsEmpty());
  const tagSAFEARRAYBOUND b{3, 0};
  // A static array cannot be resized.
  EXPECT_EQ(SafeArrayRedim(psa, &b), E_INVALIDARG);
  tagSAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  // The copy gets its own block and drops the static flag.
  EXPECT_FALSE(copy->fFeatures & FADF_STATIC);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArraysTest, DecimalElements) {
  // Lower bound -1 and one element, so -1 is the only index.
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_DECIMAL, -1, 1);
  ASSERT_NE(psa, nullptr);
  const int32_t idx[] = {-1};
  const TOleDecimal d = DecimalFromDouble(-12.75);
  ASSERT_EQ(SafeArrayPutElement(psa, idx, &d), S_OK);
  TOleDecimal got;
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
  // The value round-trips through the 16-byte decimal element unchanged.
  EXPECT_EQ(DecimalToText(got), u"-12.75");
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

}  // namespace
}  // namespace Vesk
