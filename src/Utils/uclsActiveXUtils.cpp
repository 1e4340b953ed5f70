#include "Utils/uclsActiveXUtils.h"

#include "Platform/Core/ComObj.h"

namespace Vesk {

namespace {

constexpr uint16_t RefusedFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

// The byte size the array's bounds describe, or -1 when a bound cannot be read or the size does not
// fit. The product is formed in 64 bits and checked at each step: formed in 32 bits it could wrap to
// a small or negative size and expose memory the array does not have.
int64_t SafeArrayByteSize(PSafeArray psa) noexcept {
  int64_t size = SafeArrayGetElemsize(psa);
  const uint32_t dims = SafeArrayGetDim(psa);
  for (uint32_t d = 1; d <= dims; ++d) {
    int32_t lower = 0, upper = 0;
    if (Failed(SafeArrayGetLBound(psa, d, &lower)) || Failed(SafeArrayGetUBound(psa, d, &upper))) return -1;
    const int64_t count = int64_t(upper) - int64_t(lower) + 1;
    if (count < 0) return -1;
    if (__builtin_mul_overflow(size, count, &size)) return -1;
  }
  // No real array holds more; a larger figure means bounds that disagree with the data.
  if (uint64_t(size) > SafeArrayMaxDataBytes) return -1;
  return size;
}

}  // namespace

TSafeArrayStream::~TSafeArrayStream() { Clear(); }

bool TSafeArrayStream::SetSafeArray(PSafeArray SafeArray) {
  void* data = nullptr;
  if (Failed(SafeArrayAccessData(SafeArray, &data))) return false;
  auto refuse = [&] {
    SafeArrayUnaccessData(SafeArray);
    return false;
  };
  if (SafeArray->fFeatures & RefusedFeatures) return refuse();
  VARTYPE vt = VT_UI4;
  if (SafeArray->fFeatures & FADF_HAVEVARTYPE) {
    HRESULT hr = SafeArrayGetVartype(SafeArray, &vt);
    if (Failed(hr)) {
      refuse();
      OleCheck(hr);
    }
  }
  if (vt == VT_UNKNOWN) return refuse();
  const int64_t size = SafeArrayByteSize(SafeArray);
  if (size < 0 || (size > 0 && !data)) return refuse();
  // Exposing the same array again keeps one lock: the new one replaces the old.
  if (FSafeArray) SafeArrayUnaccessData(FSafeArray);
  FSafeArray = SafeArray;
  SetPointer(data, size);
  return true;
}

void TSafeArrayStream::Clear() noexcept {
  if (FSafeArray) SafeArrayUnaccessData(FSafeArray);
  FSafeArray = nullptr;
  SetPointer(nullptr, 0);
  FPosition = 0;
}

}  // namespace Vesk
