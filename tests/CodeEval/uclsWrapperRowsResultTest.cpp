// Rows whose function reports its own result code, and rows over data classes.
#include <gtest/gtest.h>

#include "CodeEval/uclsWrapperRows.h"

namespace Vesk {
namespace {

// Half of an even number; an odd one has no half.
TRowResult<int32_t> Half(int32_t X) {
  if (X % 2 != 0) return eInvalidOperation;
  return X / 2;
}
constexpr TParameterInfo cHalfParams[] = {{u"X"_us, bxInt32, u"Integer"_us, pikInput}};
constinit const auto cHalfRow = MakeWrapperRow(u"THalfFunction"_us, cHalfParams, &Half, rfDeterministic);

class TTestDataClass : public TBaseDataClass {
  VESK_CLASS(TTestDataClass, TBaseDataClass)
};
// A data class passes through as a data class, not as an object.
TBaseDataClass* Same(TBaseDataClass* C) { return C; }
constexpr TParameterInfo cSameParams[] = {{u"C"_us, bxDataClass, u"TDataClass"_us, pikInput}};
constinit const auto cSameRow = MakeWrapperRow(u"TSameFunction"_us, cSameParams, &Same);

TComPtr<IValueProvider> Bound(const TFunctionClass& Cls, TComPtr<ICodeElementServices> Argument) {
  auto F = Cls.Create(nullptr, nullptr, nullptr, 1);
  F->Bind({std::move(Argument)});
  return F->GetValueProvider(false, bxVariant);
}

TEST(WrapperRowResults, TheFunctionsCodeIsTheCallsCode) {
  int32_t V = 0;
  EXPECT_EQ(Bound(cHalfRow.Class, New<TInt32ConstValueProvider>(int64_t{8}))->GetValue(V), sOk);
  EXPECT_EQ(V, 4);
  V = 99;
  EXPECT_EQ(Bound(cHalfRow.Class, New<TInt32ConstValueProvider>(int64_t{7}))->GetValue(V), eInvalidOperation);
  EXPECT_EQ(V, 99) << "a failing call delivers nothing";
  EXPECT_EQ(cHalfRow.Class.GetClassBaseType(), bxInt32);
  double D = 0;
  EXPECT_EQ(Bound(cHalfRow.Class, New<TInt32ConstValueProvider>(int64_t{7}))->GetValue(D), eInvalidOperation);
}

TEST(WrapperRowResults, DataClassesAreAKindOfTheirOwn) {
  auto C = New<TTestDataClass>();
  EXPECT_EQ(cSameRow.Class.GetClassBaseType(), bxDataClass);
  TComPtr<IValueProvider> P =
      Bound(cSameRow.Class, New<TDataclassConstValueProvider>(static_cast<TBaseDataClass*>(C.get())));
  TBaseDataClass* Got = nullptr;
  EXPECT_EQ(P->GetValue(Got), sOk);
  EXPECT_EQ(Got, C.get());
}

}  // namespace
}  // namespace Vesk
