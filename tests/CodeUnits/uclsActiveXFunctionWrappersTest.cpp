/*
 * Tests the SafeArray functions as scripts see them. One shared world holds the array variables,
 * an Int32 output, a data pointer and two typed pointers; each test runs script calls against them
 * and reads results back from the variables' slots. The world lives for the whole executable, so
 * arrays left in SA or SB would carry over. Each test therefore records SafeArrayLiveCount at its
 * start and checks at its end that the count is back to that value. The last test calls
 * CreateSafeArrayFromStream directly with a stream whose size overstates its content.
 */
#include "CodeUnits/uclsActiveXFunctionWrappers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Classes/StringLists.h"
#include "Platform/Classes/Streams.h"
#include "UtilFunctionTestSupport.h"

namespace Vesk {
namespace {

using Testing::TScriptWorld;

// A world with the array variables SA, SB, the outputs Out and Data, and a bound record.
struct TArrays {
  // Members initialise in declaration order: W must exist before the variables, and Bound and
  // NotAnArray before the pointers that take their addresses.
  TScriptWorld W;
  // Four elements from lower bound 2, so a dimension built from it runs from 2 to 5.
  tagSAFEARRAYBOUND Bound{4, 2};
  TResultCache& SA = W.Variable(u"SA"_us, bxPointer);
  TResultCache& SB = W.Variable(u"SB"_us, bxPointer);
  TResultCache& Out = W.Variable(u"Out"_us, bxInt32);
  TResultCache& Data = W.Variable(u"Data"_us, bxPointer);
  TResultCache& BoundVar = W.Variable<bxPointer>(u"Bound"_us, TTypedPointer{&Bound, TypeInfo<tagSAFEARRAYBOUND>()});
  int32_t NotAnArray = 0;
  TResultCache& IntPointer = W.Variable<bxPointer>(u"IntPointer"_us, TTypedPointer{&NotAnArray, TypeInfo<int32_t>()});
};
TArrays& Arrays() {
  static TArrays A;
  return A;
}
// Fails the test unless the variable has status sOk and holds a pointer typed as a SAFEARRAY; the
// pointer itself may be null.
PSafeArray ArrayIn(const TResultCache& C) {
  EXPECT_EQ(C.RecValueStatus, sOk);
  EXPECT_EQ(C.RecValue.VPointer.TypeInfo, TypeInfo<tagSAFEARRAY>());
  return static_cast<PSafeArray>(C.RecValue.VPointer.Pointer);
}

TEST(SafeArrayFunctions, AVectorItsBoundsAndItsLocks) {
  auto& A = Arrays();
  auto& W = A.W;
  const std::size_t Live = SafeArrayLiveCount();
  // Ten elements from lower bound 0: UBound returns 0 and writes 9 into Out.
  W.Run(u"SA := SafeArrayCreateVector(17, 0, 10)");
  ASSERT_NE(ArrayIn(A.SA), nullptr);
  EXPECT_EQ(W.Int(u"SafeArrayGetDim(SA)"), 1);
  EXPECT_EQ(W.Int(u"SafeArrayGetElemsize(SA)"), 1);
  EXPECT_EQ(W.Int(u"SafeArrayGetUBound(SA, 1, Out)"), 0);
  EXPECT_EQ(A.Out.RecValue.VInt32, 9);
  EXPECT_EQ(W.Int(u"SafeArrayGetLBound(SA, 1, Out)"), 0);
  EXPECT_EQ(A.Out.RecValue.VInt32, 0);
  // A one-dimensional array has no dimension 2 or 0.
  EXPECT_EQ(W.Int(u"SafeArrayGetUBound(SA, 2, Out)"), DISP_E_BADINDEX);
  EXPECT_EQ(W.Int(u"SafeArrayGetUBound(SA, 0, Out)"), DISP_E_BADINDEX);

  // A locked array refuses destruction until it is unlocked.
  EXPECT_EQ(W.Int(u"SafeArrayLock(SA)"), 0);
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(W.Int(u"SafeArrayUnlock(SA)"), 0);
  // AccessData stores the array's data pointer, typed as PSafeArray, into Data.
  EXPECT_EQ(W.Int(u"SafeArrayAccessData(SA, Data)"), 0);
  EXPECT_EQ(A.Data.RecValue.VPointer.TypeInfo, TypeInfo<PSafeArray>());
  EXPECT_EQ(A.Data.RecValue.VPointer.Pointer, ArrayIn(A.SA)->pvData);
  EXPECT_EQ(W.Int(u"SafeArrayUnaccessData(SA)"), 0);

  EXPECT_EQ(W.Int(u"SafeArrayCopy(SA, SB)"), 0);
  EXPECT_NE(ArrayIn(A.SB), ArrayIn(A.SA));
  // Redim with Bound {4, 2} gives upper bound 2 + 4 - 1 = 5.
  EXPECT_EQ(W.Int(u"SafeArrayRedim(SB, Bound)"), 0);
  EXPECT_EQ(W.Int(u"SafeArrayGetUBound(SB, 1, Out)"), 0);
  EXPECT_EQ(A.Out.RecValue.VInt32, 5);
  EXPECT_EQ(W.Int(u"SafeArrayCopyData(SA, SB)"), E_INVALIDARG);  // shapes differ
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SB)"), 0);
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);
  // A destroyed array is no array any more: answered, not touched.
  EXPECT_EQ(W.Int(u"SafeArrayGetDim(SA)"), 0);
  EXPECT_EQ(W.Int(u"SafeArrayDestroyData(SA)"), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLiveCount(), Live);
}

TEST(SafeArrayFunctions, DescriptorsBoundsAndRefusedArguments) {
  auto& A = Arrays();
  auto& W = A.W;
  const std::size_t Live = SafeArrayLiveCount();
  EXPECT_EQ(W.Int(u"SafeArrayAllocDescriptor(1, SA)"), 0);
  EXPECT_EQ(W.Int(u"SafeArrayDestroyDescriptor(SA)"), 0);
  // A negative dimension count fails and leaves SA nil.
  EXPECT_NE(W.Int(u"SafeArrayAllocDescriptor(-1, SA)"), 0);
  EXPECT_EQ(ArrayIn(A.SA), nullptr);

  W.Run(u"SA := SafeArrayCreate(3, 1, Bound)");
  ASSERT_NE(ArrayIn(A.SA), nullptr);
  // Element type 3 gives four-byte elements, and the lower bound 2 comes from Bound.
  EXPECT_EQ(W.Int(u"SafeArrayGetElemsize(SA)"), 4);
  EXPECT_EQ(W.Int(u"SafeArrayGetLBound(SA, 1, Out)"), 0);
  EXPECT_EQ(A.Out.RecValue.VInt32, 2);
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);
  W.Run(u"SA := SafeArrayCreateEx(3, 1, Bound, IntPointer)");
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);
  W.Run(u"SA := SafeArrayCreateVectorEx(12, 1, 3, IntPointer)");
  EXPECT_EQ(W.Int(u"SafeArrayGetElemsize(SA)"), int64_t(sizeof(Variant)));
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);
  // One bound record describes one dimension only.
  W.Run(u"SA := SafeArrayCreate(3, 2, Bound)");
  EXPECT_EQ(ArrayIn(A.SA), nullptr);

  // Pointers of another target type, bounds where arrays belong and element types beyond 16 bits.
  for (const char16_t* Code : {u"SafeArrayGetDim(IntPointer)", u"SafeArrayDestroy(Bound)", u"SafeArrayLock(IntPointer)",
                               u"SafeArrayCreate(3, 1, IntPointer)", u"SafeArrayCreateVector(65536, 0, 1)",
                               u"SafeArrayRedim(IntPointer, Bound)", u"SafeArrayCopy(Bound, SB)"})
    EXPECT_EQ(W.Status(Code), eInvalidParameter) << ToUTF8(UnicodeString(Code));
  EXPECT_EQ(SafeArrayLiveCount(), Live);
}

TEST(SafeArrayFunctions, FromAStream) {
  auto& A = Arrays();
  auto& W = A.W;
  const std::size_t Live = SafeArrayLiveCount();
  auto Empty = New<TMemoryStream>();
  auto Five = New<TMemoryStream>();
  Five->Write("abcde", 5);
  Five->SetPosition(3);
  W.Variable<bxObject>(u"EmptyStream"_us, static_cast<TObject*>(Empty.get()));
  W.Variable<bxObject>(u"FiveStream"_us, static_cast<TObject*>(Five.get()));
  W.Variable<bxObject>(u"NoStream"_us, static_cast<TObject*>(nullptr));

  // An empty stream gives zero elements from 0, so the upper bound is 0 + 0 - 1 = -1.
  W.Run(u"SA := CreateSafeArrayFromStream(EmptyStream)");
  EXPECT_EQ(W.Int(u"SafeArrayGetUBound(SA, 1, Out)"), 0);
  EXPECT_EQ(A.Out.RecValue.VInt32, -1);
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);

  W.Run(u"SA := CreateSafeArrayFromStream(FiveStream)");
  PSafeArray Made = ArrayIn(A.SA);
  ASSERT_NE(Made, nullptr);
  // All five bytes are copied although the stream stood at position 3, and the new array is not
  // left locked.
  EXPECT_EQ(Made->rgsabound[0].cElements, 5u);
  EXPECT_EQ(std::memcmp(Made->pvData, "abcde", 5), 0);
  EXPECT_EQ(Made->cLocks, 0u);
  EXPECT_EQ(W.Int(u"SafeArrayDestroy(SA)"), 0);

  // A nil object gives no value, while an object that is not a stream is refused.
  EXPECT_EQ(W.Status(u"CreateSafeArrayFromStream(NoStream)"), sNoValue);
  auto Other = New<TStringList>();
  W.Variable<bxObject>(u"NotAStream"_us, static_cast<TObject*>(Other.get()));
  EXPECT_EQ(W.Status(u"CreateSafeArrayFromStream(NotAStream)"), eInvalidParameter);
  EXPECT_EQ(SafeArrayLiveCount(), Live);
}

// A stream whose size promises more than it delivers leaves no array behind.
class TShortStream : public TMemoryStream {
  VESK_CLASS(TShortStream, TMemoryStream)
  int64_t GetSize() override { return 10; }
};

TEST(SafeArrayFunctions, AShortReadRaisesAndFreesTheArray) {
  const std::size_t Live = SafeArrayLiveCount();
  // The stream reports a size of 10, but only three bytes are written.
  auto S = New<TShortStream>();
  S->Write("abc", 3);
  try {
    CreateSafeArrayFromStream(S.get());
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Error Message");
  }
  EXPECT_EQ(SafeArrayLiveCount(), Live);
}

}  // namespace
}  // namespace Vesk
