#include "Utils/uclsActiveXUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Core/ComObj.h"

namespace Vesk {
namespace {

// Destroys the array at the end of the test, after the stream (declared later) has let go of it.
struct TArrayGuard {
  PSafeArray A;
  ~TArrayGuard() { EXPECT_EQ(SafeArrayDestroy(A), S_OK); }
};

TEST(SafeArrayStream, ExposesByteArrayInPlace) {
  PSafeArray a = SafeArrayCreateVector(VT_UI1, 0, 10);
  ASSERT_NE(a, nullptr);
  TArrayGuard guard{a};
  for (int32_t i = 0; i < 10; ++i) {
    uint8_t v = uint8_t(i * 3);
    ASSERT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
  }
  TSafeArrayStream s;
  ASSERT_TRUE(s.SetSafeArray(a));
  EXPECT_EQ(a->cLocks, 1u);
  EXPECT_EQ(s.Size(), 10);
  uint8_t buf[10] = {};
  EXPECT_EQ(s.Read(buf, 20), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i * 3);
  // Writing goes into the array and never past its end.
  s.SetPosition(8);
  const uint8_t w[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(s.Write(w, 4), 2);
  int32_t idx = 9;
  uint8_t v = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &idx, &v), S_OK);
  EXPECT_EQ(v, 0xBB);
  // The stream's lock keeps the array alive.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  s.Clear();
  EXPECT_EQ(a->cLocks, 0u);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(SafeArrayStream, SizeCoversEveryDimension) {
  const SAFEARRAYBOUND bounds[2] = {{2, -1}, {3, 5}};
  PSafeArray a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  TArrayGuard guard{a};
  TSafeArrayStream s;
  ASSERT_TRUE(s.SetSafeArray(a));
  EXPECT_EQ(s.Size(), 24);
}

TEST(SafeArrayStream, SecondArrayReleasesTheFirstAndKeepsPosition) {
  PSafeArray a = SafeArrayCreateVector(VT_UI1, 0, 4);
  PSafeArray b = SafeArrayCreateVector(VT_R8, 0, 2);
  TArrayGuard ga{a}, gb{b};
  TSafeArrayStream s;
  ASSERT_TRUE(s.SetSafeArray(a));
  s.SetPosition(3);
  ASSERT_TRUE(s.SetSafeArray(b));
  EXPECT_EQ(a->cLocks, 0u);
  EXPECT_EQ(b->cLocks, 1u);
  EXPECT_EQ(s.Size(), 16);
  EXPECT_EQ(s.Position(), 3);
  // The same array twice holds one lock.
  ASSERT_TRUE(s.SetSafeArray(b));
  EXPECT_EQ(b->cLocks, 1u);
}

TEST(SafeArrayStream, RefusalsLeaveTheStreamAsItWas) {
  PSafeArray bytes = SafeArrayCreateVector(VT_UI1, 0, 5);
  PSafeArray strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  PSafeArray unknowns = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  PSafeArray dispatches = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
  PSafeArray variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  TArrayGuard g1{bytes}, g2{strings}, g3{unknowns}, g4{dispatches}, g5{variants};
  TSafeArrayStream s;
  ASSERT_TRUE(s.SetSafeArray(bytes));
  for (PSafeArray refused : {strings, unknowns, dispatches, variants}) {
    EXPECT_FALSE(s.SetSafeArray(refused));
    EXPECT_EQ(refused->cLocks, 0u);
    EXPECT_EQ(s.SafeArray(), bytes);
    EXPECT_EQ(s.Size(), 5);
  }
  EXPECT_FALSE(s.SetSafeArray(nullptr));
  // A freed array is not a live one: refused, never touched.
  PSafeArray freed = SafeArrayCreateVector(VT_UI1, 0, 1);
  ASSERT_EQ(SafeArrayDestroy(freed), S_OK);
  EXPECT_FALSE(s.SetSafeArray(freed));
  EXPECT_EQ(s.SafeArray(), bytes);
}

// A descriptor whose bounds multiply beyond any real array (here 0x10001 x 0x10000 bytes, which wraps
// to 65,536 in 32 bits) must not become a stream over memory it does not have.
TEST(SafeArrayStream, RefusesSizesThatOverflow) {
  PSafeArray a = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(2, &a), S_OK);
  a->cbElements = 1;
  a->rgsabound[0] = {0x10000, 0};
  a->rgsabound[1] = {0x10001, 0};
  TSafeArrayStream s;
  EXPECT_FALSE(s.SetSafeArray(a));
  EXPECT_EQ(a->cLocks, 0u);
  // Bounds that fit but have no data behind them are refused too.
  a->rgsabound[0] = {4, 0};
  a->rgsabound[1] = {4, 0};
  EXPECT_FALSE(s.SetSafeArray(a));
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(SafeArrayDestroyDescriptor(a), S_OK);
}

TEST(SafeArrayStream, FailingElementTypeQueryRaisesAndUnlocks) {
  PSafeArray a = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &a), S_OK);
  a->cbElements = 1;
  a->fFeatures = FADF_HAVEVARTYPE;  // claims a stored element type that was never stored
  TSafeArrayStream s;
  EXPECT_THROW(s.SetSafeArray(a), EOleSysError);
  EXPECT_EQ(a->cLocks, 0u);
  EXPECT_EQ(s.SafeArray(), nullptr);
  EXPECT_EQ(SafeArrayDestroyDescriptor(a), S_OK);
}

TEST(SafeArrayStream, ClearOnEmptyStream) {
  TSafeArrayStream s;
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

}  // namespace
}  // namespace Vesk
