/*
 * Implements the safe-array calls over descriptors that each sit in one zeroed block behind a
 * hidden bookkeeping prefix. A registry of live descriptors lets every entry point reject pointers
 * it did not create or has already freed. The element kind is fixed when data is allocated, from
 * the feature flags. From then on it drives how string, interface and Variant elements are
 * constructed, copied, moved and destroyed as C++ objects, while plain elements stay raw bytes.
 * Bounds are stored last dimension first, while indices arrive first dimension first. Lock counts
 * block destruction and resizing, and Detail::SafeArrayRelease can put off freeing until the last
 * unlock.
 */
#include "Platform/Variants/SafeArrays.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "Platform/Variants/Variants.h"

namespace Vesk {

namespace {

// What the elements of a data block are, decided when the block is made; clean-up follows it, never
// the (writable) descriptor fields.
enum class TElemKind : uint8_t { Plain, String, Unknown, Dispatch, Variant };

// Bookkeeping kept in front of every descriptor.
struct TSafeArrayPrefix {
  // Interface identifier recorded for interface arrays; SafeArrayCopy copies it as it is.
  TGUID Iid;
  uint8_t* Data;       // the block allocated here, or null
  uint64_t DataBytes;  // its size
  // Number of bound slots allocated after the descriptor; cDims is checked against it before
  // bounds are read, because cDims itself is writable.
  uint32_t BoundCapacity;
  // Element vartype given at creation; it is reported only while HasVt is set and FADF_HAVEVARTYPE
  // is still present.
  VARTYPE Vt;
  bool HasVt;
  bool DataReady;  // SafeArrayAllocData has run (Data stays null for an empty array)
  TElemKind Kind;
  // Set by Detail::SafeArrayRelease on a locked array; SafeArrayUnlock frees the descriptor when
  // the count reaches zero.
  bool DestroyWhenUnlocked;
};

// Rounded up to a multiple of 16 so the descriptor that follows stays 16-byte aligned; a 41-byte
// prefix, for example, takes 48.
constexpr std::size_t PrefixSize = (sizeof(TSafeArrayPrefix) + 15) & ~std::size_t(15);

// Meaningful only for descriptors from SafeArrayAllocDescriptor, which is why callers check IsLive
// first.
TSafeArrayPrefix* PrefixOf(tagSAFEARRAY* psa) noexcept {
  return reinterpret_cast<TSafeArrayPrefix*>(reinterpret_cast<char*>(psa) - PrefixSize);
}

tagSAFEARRAYBOUND* Bounds(tagSAFEARRAY* psa) noexcept { return psa->rgsabound; }

// The live descriptors.
struct TRegistry {
  std::mutex Lock;
  std::unordered_set<const tagSAFEARRAY*> Live;
};
TRegistry& Registry() noexcept {
  static TRegistry* r = new TRegistry();  // never destroyed: arrays may outlive static destructors
  return *r;
}

bool IsLive(const tagSAFEARRAY* psa) noexcept {
  if (!psa) return false;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Live.count(psa) != 0;
}

// Flags that name an element kind; SafeArrayAllocData accepts at most one of them.
constexpr uint16_t KindFlags = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
// With any of these set, DestroyData only clears values in place, Redim refuses the array, and
// Copy drops them so the copy owns its block.
constexpr uint16_t NotOwnedFlags = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Zero for Plain; otherwise the only cbElements under which the block may be treated as objects of
// that kind.
std::size_t KindSize(TElemKind k) noexcept {
  switch (k) {
    case TElemKind::String: return sizeof(UnicodeString);
    case TElemKind::Unknown: return sizeof(TComPtr<IInterface>);
    case TElemKind::Dispatch: return sizeof(TComPtr<IDispatch>);
    case TElemKind::Variant: return sizeof(Variant);
    case TElemKind::Plain: break;
  }
  return 0;
}

TElemKind KindOfVt(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_BSTR: return TElemKind::String;
    case VT_UNKNOWN: return TElemKind::Unknown;
    case VT_DISPATCH: return TElemKind::Dispatch;
    case VT_VARIANT: return TElemKind::Variant;
    default: return TElemKind::Plain;
  }
}

uint16_t FlagOfKind(TElemKind k) noexcept {
  switch (k) {
    case TElemKind::String: return FADF_BSTR;
    case TElemKind::Unknown: return FADF_UNKNOWN;
    case TElemKind::Dispatch: return FADF_DISPATCH;
    case TElemKind::Variant: return FADF_VARIANT;
    case TElemKind::Plain: break;
  }
  return 0;
}

// ---- element operations over a run of N elements --------------------------------------------------

template <class T>
void ConstructN(uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) new (p + i * sizeof(T)) T();
}
template <class T>
void DestroyN(uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) std::destroy_at(reinterpret_cast<T*>(p + i * sizeof(T)));
}
template <class T>
void MoveN(uint8_t* dst, uint8_t* src, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    T* s = reinterpret_cast<T*>(src + i * sizeof(T));
    new (dst + i * sizeof(T)) T(std::move(*s));
    std::destroy_at(s);
  }
}
template <class T>
void AssignN(uint8_t* dst, const uint8_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    *reinterpret_cast<T*>(dst + i * sizeof(T)) = *reinterpret_cast<const T*>(src + i * sizeof(T));
}

// Calls F with a null pointer typed as the element type, so a generic lambda can recover the type.
// Plain maps to uint8_t, and every branch must return the same type.
template <class F>
decltype(auto) WithKind(TElemKind k, F&& f) {
  switch (k) {
    case TElemKind::String: return f(static_cast<UnicodeString*>(nullptr));
    case TElemKind::Unknown: return f(static_cast<TComPtr<IInterface>*>(nullptr));
    case TElemKind::Dispatch: return f(static_cast<TComPtr<IDispatch>*>(nullptr));
    case TElemKind::Variant: return f(static_cast<Variant*>(nullptr));
    case TElemKind::Plain: break;
  }
  return f(static_cast<uint8_t*>(nullptr));
}

// Elements of a block of Bytes bytes with element size Cb.
void ConstructElements(TElemKind k, uint8_t* p, uint64_t bytes) noexcept {
  if (k == TElemKind::Plain || !p) return;  // calloc'ed zero bytes are the values
  WithKind(k, [&](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The count is Bytes divided by the element size; any leftover bytes stay raw zeros.
    ConstructN<T>(p, static_cast<std::size_t>(bytes / sizeof(T)));
  });
}
void DestroyElements(TElemKind k, uint8_t* p, uint64_t bytes) noexcept {
  if (!p) return;
  if (k != TElemKind::Plain) {
    WithKind(k, [&](auto* tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      DestroyN<T>(p, static_cast<std::size_t>(bytes / sizeof(T)));
    });
  }
}
// Each source element is moved into place and then destroyed, so the source bytes can be freed
// without further clean-up; Dst must be raw memory.
void MoveElements(TElemKind k, uint8_t* dst, uint8_t* src, uint64_t bytes) noexcept {
  if (k == TElemKind::Plain) {
    std::memcpy(dst, src, static_cast<std::size_t>(bytes));
    return;
  }
  WithKind(k, [&](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    MoveN<T>(dst, src, static_cast<std::size_t>(bytes / sizeof(T)));
  });
}
// Copy-assigns elements; may raise (a Variant holding an array that cannot be copied).
void AssignElements(TElemKind k, uint8_t* dst, const uint8_t* src, uint64_t bytes) {
  // Non-plain elements are assigned rather than built, so Dst must already hold constructed
  // objects of the kind.
  if (k == TElemKind::Plain) {
    std::memmove(dst, src, static_cast<std::size_t>(bytes));
    return;
  }
  WithKind(k, [&](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    AssignN<T>(dst, src, static_cast<std::size_t>(bytes / sizeof(T)));
  });
}

// Checks Dims bounds (last dimension first, as stored) and computes the byte size of their data.
// E_INVALIDARG for a bound whose upper bound does not fit 32 bits; E_OUTOFMEMORY for a size that
// overflows or exceeds the cap.
HRESULT DataSize(uint32_t cb, const tagSAFEARRAYBOUND* bounds, uint32_t dims, uint64_t& bytes) noexcept {
  // Total starts at the element size and is multiplied by each count; cb = 4 with counts 3 and 2
  // gives 24 bytes. An overflow only sets TooBig, so the loop still checks every upper bound.
  uint64_t total = cb;
  bool tooBig = false;
  for (uint32_t i = 0; i < dims; ++i) {
    // The upper bound is computed in 64 bits: lLbound = INT32_MAX with two elements gives
    // INT32_MAX + 1, which is rejected.
    const int64_t upper = int64_t(bounds[i].lLbound) + int64_t(bounds[i].cElements) - 1;
    if (upper > INT32_MAX || upper < INT32_MIN) return E_INVALIDARG;
    uint64_t next = 0;
    if (__builtin_mul_overflow(total, uint64_t(bounds[i].cElements), &next)) tooBig = true;
    total = next;
  }
  if (tooBig || total > SafeArrayMaxDataBytes) {
    // An empty dimension anywhere makes the whole array empty, whatever the others say.
    for (uint32_t i = 0; i < dims; ++i)
      if (bounds[i].cElements == 0) { bytes = 0; return S_OK; }
    return E_OUTOFMEMORY;
  }
  bytes = total;
  return S_OK;
}

void Unregister(tagSAFEARRAY* psa) noexcept {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Live.erase(psa);
}

// Elements are destroyed by the kind recorded at allocation. Clearing DataReady lets
// SafeArrayAllocData run again on the same descriptor.
void FreeData(tagSAFEARRAY* psa) noexcept {
  TSafeArrayPrefix* pre = PrefixOf(psa);
  DestroyElements(pre->Kind, pre->Data, pre->DataBytes);
  std::free(pre->Data);
  pre->Data = nullptr;
  pre->DataBytes = 0;
  pre->DataReady = false;
  pre->Kind = TElemKind::Plain;
  psa->pvData = nullptr;
}

// The data goes first, while the prefix is still intact. The descriptor leaves the registry before
// its memory is freed, so the registry holds no entry for freed memory.
void FreeDescriptor(tagSAFEARRAY* psa) noexcept {
  FreeData(psa);
  Unregister(psa);
  TSafeArrayPrefix* pre = PrefixOf(psa);
  pre->~TSafeArrayPrefix();
  std::free(pre);
}

// Address of one element, with the indices (first dimension first) checked against the bounds and the
// result against the block actually allocated.
HRESULT ElementAddress(tagSAFEARRAY* psa, const int32_t* indices, uint8_t*& out) noexcept {
  TSafeArrayPrefix* pre = PrefixOf(psa);
  const uint32_t dims = psa->cDims;
  // cDims is writable, so it is checked against the slots actually allocated.
  if (dims == 0 || dims > pre->BoundCapacity) return E_UNEXPECTED;
  uint64_t offset = 0, stride = 1;
  for (uint32_t d = 0; d < dims; ++d) {
    // Index d pairs with stored bound dims-1-d, and the first dimension varies fastest. Example:
    // stored bounds {2 elements, lbound 0} then {3, lbound 1}, with indices {2, 1}. d = 0 gives
    // rel 1, offset 1, stride 3, and d = 1 gives rel 1, offset 4, so the element starts at 4 *
    // cbElements.
    const tagSAFEARRAYBOUND& b = Bounds(psa)[dims - 1 - d];
    const int64_t rel = int64_t(indices[d]) - int64_t(b.lLbound);
    if (rel < 0 || rel >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    uint64_t part = 0;
    if (__builtin_mul_overflow(uint64_t(rel), stride, &part) || __builtin_add_overflow(offset, part, &offset) ||
        __builtin_mul_overflow(stride, uint64_t(b.cElements), &stride))
      return DISP_E_BADINDEX;
  }
  uint64_t byteOffset = 0, end = 0;
  // The element's end is also checked against the allocated size, since cbElements and bounds can
  // be rewritten after allocation.
  if (__builtin_mul_overflow(offset, uint64_t(psa->cbElements), &byteOffset) ||
      __builtin_add_overflow(byteOffset, uint64_t(psa->cbElements), &end) || !pre->Data || end > pre->DataBytes)
    return DISP_E_BADINDEX;
  out = pre->Data + byteOffset;
  return S_OK;
}

bool ValidVtForArray(VARTYPE vt) noexcept { return SafeArrayElementSize(vt) != 0; }

tagSAFEARRAY* CreateArray(VARTYPE vt, uint32_t cDims, const tagSAFEARRAYBOUND* firstFirst, const TGUID* iid) noexcept {
  // The vartype must have a known element size; the bounds themselves are checked later by
  // SafeArrayAllocData.
  if (!ValidVtForArray(vt) || cDims == 0 || cDims > SafeArrayMaxDims || !firstFirst) return nullptr;
  tagSAFEARRAY* psa = nullptr;
  if (Failed(SafeArrayAllocDescriptor(cDims, &psa))) return nullptr;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  const TElemKind kind = KindOfVt(vt);
  psa->cbElements = SafeArrayElementSize(vt);
  psa->fFeatures = uint16_t(FADF_HAVEVARTYPE | FlagOfKind(kind));
  pre->Vt = vt;
  pre->HasVt = true;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    psa->fFeatures |= FADF_HAVEIID;
    // Without an explicit IID, an interface array records the base interface of its vartype.
    pre->Iid = iid ? *iid : (vt == VT_UNKNOWN ? IInterface::IID : IDispatch::IID);
  }
  // Caller bounds come first dimension first and are stored reversed.
  for (uint32_t i = 0; i < cDims; ++i) Bounds(psa)[cDims - 1 - i] = firstFirst[i];
  // A failed data allocation frees the whole descriptor, so callers only ever see null.
  if (Failed(SafeArrayAllocData(psa))) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

}  // namespace

// Zero marks a vartype that cannot be an array element; ValidVtForArray relies on that.
uint32_t SafeArrayElementSize(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_DECIMAL: return sizeof(TOleDecimal);
    case VT_BSTR: return sizeof(UnicodeString);
    case VT_UNKNOWN: return sizeof(TComPtr<IInterface>);
    case VT_DISPATCH: return sizeof(TComPtr<IDispatch>);
    case VT_VARIANT: return sizeof(Variant);
    default: return 0;
  }
}

bool SafeArrayIsValid(const tagSAFEARRAY* psa) noexcept { return IsLive(psa); }

std::size_t SafeArrayLiveCount() noexcept {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Live.size();
}

HRESULT SafeArrayAllocDescriptor(uint32_t cDims, tagSAFEARRAY** ppsaOut) noexcept {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (cDims == 0 || cDims > SafeArrayMaxDims) return E_INVALIDARG;
  // tagSAFEARRAY already holds one bound, so only cDims - 1 more are added. calloc leaves every
  // field, including cLocks and pvData, at zero.
  const std::size_t size = PrefixSize + sizeof(tagSAFEARRAY) + (cDims - 1) * sizeof(tagSAFEARRAYBOUND);
  void* block = std::calloc(1, size);
  if (!block) return E_OUTOFMEMORY;
  auto* pre = new (block) TSafeArrayPrefix{};
  pre->BoundCapacity = cDims;
  auto* psa = reinterpret_cast<tagSAFEARRAY*>(static_cast<char*>(block) + PrefixSize);
  psa->cDims = static_cast<uint16_t>(cDims);
  // The registry insert may throw when memory runs out; the block is then released and nothing is
  // registered.
  try {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Live.insert(psa);
  } catch (...) {
    std::free(block);
    return E_OUTOFMEMORY;
  }
  *ppsaOut = psa;
  return S_OK;
}

HRESULT SafeArrayAllocData(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return E_INVALIDARG;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  // Data can be allocated only once until SafeArrayDestroyData clears it, and never over a pvData
  // the caller has set.
  if (pre->DataReady || psa->pvData) return E_INVALIDARG;
  if (psa->cDims == 0 || psa->cDims > pre->BoundCapacity) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD) return E_INVALIDARG;
  // The element kind: exactly one kind flag, or none for plain values.
  const uint16_t kindFlags = psa->fFeatures & KindFlags;
  TElemKind kind = TElemKind::Plain;
  switch (kindFlags) {
    case 0: break;
    case FADF_BSTR: kind = TElemKind::String; break;
    case FADF_UNKNOWN: kind = TElemKind::Unknown; break;
    case FADF_DISPATCH: kind = TElemKind::Dispatch; break;
    case FADF_VARIANT: kind = TElemKind::Variant; break;
    default: return E_INVALIDARG;
  }
  // Object elements must have exactly their C++ size, or the byte count would not split into whole
  // objects.
  if (kind != TElemKind::Plain && psa->cbElements != KindSize(kind)) return E_INVALIDARG;
  uint64_t bytes = 0;
  if (HRESULT hr = DataSize(psa->cbElements, Bounds(psa), psa->cDims, bytes); Failed(hr)) return hr;
  uint8_t* data = nullptr;
  // An empty array keeps Data null but is still marked ready.
  if (bytes > 0) {
    data = static_cast<uint8_t*>(std::calloc(1, static_cast<std::size_t>(bytes)));
    if (!data) return E_OUTOFMEMORY;
  }
  pre->Kind = kind;
  pre->Data = data;
  pre->DataBytes = bytes;
  pre->DataReady = true;
  // Construction runs after the prefix records the block and cannot throw, so there is no partial
  // state to undo.
  ConstructElements(kind, data, bytes);
  psa->pvData = data;
  return S_OK;
}

tagSAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const tagSAFEARRAYBOUND* rgsabound) noexcept {
  return CreateArray(vt, cDims, rgsabound, nullptr);
}

tagSAFEARRAY* SafeArrayCreate(VARTYPE vt, std::span<const tagSAFEARRAYBOUND> bounds) noexcept {
  // Checked before the size is narrowed to 32 bits.
  if (bounds.size() > SafeArrayMaxDims) return nullptr;
  return CreateArray(vt, static_cast<uint32_t>(bounds.size()), bounds.data(), nullptr);
}

tagSAFEARRAY* SafeArrayCreateEx(VARTYPE vt, uint32_t cDims, const tagSAFEARRAYBOUND* rgsabound,
                                const void* /*pvExtra*/) noexcept {
  // PvExtra arrives straight from scripts with any target, possibly freed, so it is never read.
  return CreateArray(vt, cDims, rgsabound, nullptr);
}

tagSAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements) noexcept {
  // Count comes first here, then the lower bound.
  const tagSAFEARRAYBOUND b{cElements, lLbound};
  return CreateArray(vt, 1, &b, nullptr);
}

tagSAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, int32_t lLbound, uint32_t cElements, const void* pvExtra) noexcept {
  const tagSAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreateEx(vt, 1, &b, pvExtra);
}

HRESULT SafeArrayCopyData(tagSAFEARRAY* psaSource, tagSAFEARRAY* psaTarget) noexcept {
  if (!IsLive(psaSource) || !IsLive(psaTarget)) return E_INVALIDARG;
  // Copying an array onto itself changes nothing.
  if (psaSource == psaTarget) return S_OK;
  TSafeArrayPrefix* src = PrefixOf(psaSource);
  TSafeArrayPrefix* dst = PrefixOf(psaTarget);
  // Shape, element size, kind and byte size must all match, so element-wise assignment stays
  // inside both blocks.
  if (psaSource->cDims != psaTarget->cDims || psaSource->cbElements != psaTarget->cbElements ||
      src->Kind != dst->Kind || src->DataBytes != dst->DataBytes)
    return E_INVALIDARG;
  for (uint32_t i = 0; i < psaSource->cDims; ++i) {
    const tagSAFEARRAYBOUND& a = Bounds(psaSource)[i];
    const tagSAFEARRAYBOUND& b = Bounds(psaTarget)[i];
    if (a.cElements != b.cElements || a.lLbound != b.lLbound) return E_INVALIDARG;
  }
  if (!src->DataReady || !dst->DataReady) return E_INVALIDARG;
  if (src->DataBytes == 0) return S_OK;
  try {
    // If a Variant assignment throws, the elements already assigned stay as they are and
    // E_OUTOFMEMORY is returned.
    AssignElements(src->Kind, dst->Data, src->Data, src->DataBytes);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SafeArrayCopy(tagSAFEARRAY* psa, tagSAFEARRAY** ppsaOut) noexcept {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!IsLive(psa)) return E_INVALIDARG;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  if (psa->cDims == 0 || psa->cDims > pre->BoundCapacity) return E_INVALIDARG;
  tagSAFEARRAY* copy = nullptr;
  if (HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy); Failed(hr)) return hr;
  TSafeArrayPrefix* cpre = PrefixOf(copy);
  // Dropping the not-owned flags lets the copy be resized and freed normally.
  copy->fFeatures = psa->fFeatures & ~NotOwnedFlags;
  copy->cbElements = psa->cbElements;
  cpre->Iid = pre->Iid;
  cpre->Vt = pre->Vt;
  cpre->HasVt = pre->HasVt;
  std::memcpy(Bounds(copy), Bounds(psa), psa->cDims * sizeof(tagSAFEARRAYBOUND));
  if (pre->DataReady) {
    // The copy's element kind is the source's, whatever its flags now say.
    copy->fFeatures = uint16_t((copy->fFeatures & ~KindFlags) | FlagOfKind(pre->Kind));
    HRESULT hr = SafeArrayAllocData(copy);
    // Any failure frees the half-built copy, and *ppsaOut stays null.
    if (Succeeded(hr)) hr = SafeArrayCopyData(psa, copy);
    if (Failed(hr)) {
      FreeDescriptor(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayDestroyData(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  // An array without data has nothing to destroy, and this is not an error.
  if (!pre->DataReady) return S_OK;
  if (pre->Data && (psa->fFeatures & NotOwnedFlags)) {
    // The block stays where it is; only the values go.
    DestroyElements(pre->Kind, pre->Data, pre->DataBytes);
    // Zeroing before reconstruction leaves plain elements at zero, as a fresh calloc would.
    std::memset(pre->Data, 0, static_cast<std::size_t>(pre->DataBytes));
    ConstructElements(pre->Kind, pre->Data, pre->DataBytes);
    return S_OK;
  }
  // Owned data is released entirely. The descriptor keeps its bounds and may get new data from
  // SafeArrayAllocData.
  FreeData(psa);
  return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Frees the data along with the descriptor.
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayDestroy(tagSAFEARRAY* psa) noexcept {
  // A null array counts as already destroyed.
  if (!psa) return S_OK;
  return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayRedim(tagSAFEARRAY* psa, const tagSAFEARRAYBOUND* psaboundNew) noexcept {
  if (!IsLive(psa) || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Fixed-size arrays, and arrays whose block is not their own, cannot be resized.
  if (psa->fFeatures & (FADF_FIXEDSIZE | NotOwnedFlags)) return E_INVALIDARG;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  const uint32_t dims = psa->cDims;
  if (dims == 0 || dims > pre->BoundCapacity) return E_INVALIDARG;
  // The kind recorded at allocation must still match cbElements before elements are moved as
  // objects.
  if (pre->Kind != TElemKind::Plain && psa->cbElements != KindSize(pre->Kind)) return E_UNEXPECTED;

  // The new shape, checked and sized before anything changes.
  std::unique_ptr<tagSAFEARRAYBOUND[]> shape;
  try {
    shape.reset(new tagSAFEARRAYBOUND[dims]);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(shape.get(), Bounds(psa), dims * sizeof(tagSAFEARRAYBOUND));
  // Only the bound stored first, which belongs to the last dimension, is replaced.
  shape[0] = *psaboundNew;
  uint64_t newBytes = 0;
  // The new shape is sized first, so a failure leaves the array untouched.
  if (HRESULT hr = DataSize(psa->cbElements, shape.get(), dims, newBytes); Failed(hr)) return hr;

  if (!pre->DataReady) {
    // No data yet (a bare descriptor): the new bounds take effect with fresh data.
    const tagSAFEARRAYBOUND old = Bounds(psa)[0];
    Bounds(psa)[0] = *psaboundNew;
    HRESULT hr = SafeArrayAllocData(psa);
    // On failure the old bound is put back, leaving the descriptor unchanged.
    if (Failed(hr)) Bounds(psa)[0] = old;
    return hr;
  }
  // The last dimension varies slowest, so the kept elements are a prefix of the block.
  uint8_t* data = nullptr;
  if (newBytes > 0) {
    data = static_cast<uint8_t*>(std::calloc(1, static_cast<std::size_t>(newBytes)));
    if (!data) return E_OUTOFMEMORY;
  }
  // Example: five 4-byte elements shrunk to three keep 12 bytes, destroy the last 8 and construct
  // nothing. Growing instead constructs the new tail.
  const uint64_t keep = std::min(newBytes, pre->DataBytes);
  if (keep > 0) MoveElements(pre->Kind, data, pre->Data, keep);
  if (pre->DataBytes > keep) DestroyElements(pre->Kind, pre->Data + keep, pre->DataBytes - keep);
  if (newBytes > keep) ConstructElements(pre->Kind, data + keep, newBytes - keep);
  // By now every old element has been moved or destroyed, so the old block is freed as raw memory.
  std::free(pre->Data);
  pre->Data = data;
  pre->DataBytes = newBytes;
  psa->pvData = data;
  Bounds(psa)[0] = *psaboundNew;
  return S_OK;
}

uint32_t SafeArrayGetDim(tagSAFEARRAY* psa) noexcept { return IsLive(psa) ? psa->cDims : 0; }

uint32_t SafeArrayGetElemsize(tagSAFEARRAY* psa) noexcept { return IsLive(psa) ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(tagSAFEARRAY* psa, uint32_t nDim, int32_t* plLbound) noexcept {
  if (!IsLive(psa) || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims || psa->cDims > PrefixOf(psa)->BoundCapacity) return DISP_E_BADINDEX;
  *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(tagSAFEARRAY* psa, uint32_t nDim, int32_t* plUbound) noexcept {
  if (!IsLive(psa) || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims || psa->cDims > PrefixOf(psa)->BoundCapacity) return DISP_E_BADINDEX;
  const tagSAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - nDim];
  const int64_t upper = int64_t(b.lLbound) + int64_t(b.cElements) - 1;
  // Bounds are writable, so an upper bound beyond 32 bits is reported as invalid rather than
  // truncated.
  if (upper > INT32_MAX || upper < INT32_MIN) return E_INVALIDARG;
  *plUbound = static_cast<int32_t>(upper);
  return S_OK;
}

HRESULT SafeArrayGetVartype(tagSAFEARRAY* psa, VARTYPE* pvt) noexcept {
  if (!IsLive(psa) || !pvt) return E_INVALIDARG;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  // The stored vartype counts only while both the flag and the prefix agree. Otherwise a single
  // kind flag decides, and a plain array without a vartype fails.
  if ((psa->fFeatures & FADF_HAVEVARTYPE) && pre->HasVt) {
    *pvt = pre->Vt;
    return S_OK;
  }
  switch (psa->fFeatures & KindFlags) {
    case FADF_BSTR: *pvt = VT_BSTR; return S_OK;
    case FADF_UNKNOWN: *pvt = VT_UNKNOWN; return S_OK;
    case FADF_DISPATCH: *pvt = VT_DISPATCH; return S_OK;
    case FADF_VARIANT: *pvt = VT_VARIANT; return S_OK;
    default: break;
  }
  return E_INVALIDARG;
}

HRESULT SafeArrayLock(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return E_INVALIDARG;
  // The count stops at UINT32_MAX instead of wrapping to zero.
  if (psa->cLocks == UINT32_MAX) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  // The last unlock carries out a release deferred by Detail::SafeArrayRelease; psa is invalid
  // afterwards.
  if (--psa->cLocks == 0 && PrefixOf(psa)->DestroyWhenUnlocked) FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayAccessData(tagSAFEARRAY* psa, void** ppvData) noexcept {
  if (!ppvData) return E_INVALIDARG;
  *ppvData = nullptr;
  // Access holds a lock until SafeArrayUnaccessData, so meanwhile the data cannot be destroyed or
  // resized. An empty array yields a null pointer.
  if (HRESULT hr = SafeArrayLock(psa); Failed(hr)) return hr;
  *ppvData = PrefixOf(psa)->Data;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(tagSAFEARRAY* psa) noexcept { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(tagSAFEARRAY* psa, std::span<const int32_t> indices, void** ppvData) noexcept {
  if (!ppvData) return E_INVALIDARG;
  *ppvData = nullptr;
  if (!IsLive(psa)) return E_INVALIDARG;
  if (indices.size() != psa->cDims) return E_INVALIDARG;
  uint8_t* p = nullptr;
  // No lock is taken, so the pointer stays valid only while the array keeps its data.
  if (HRESULT hr = ElementAddress(psa, indices.data(), p); Failed(hr)) return hr;
  *ppvData = p;
  return S_OK;
}

namespace {

HRESULT CopyElement(tagSAFEARRAY* psa, const int32_t* indices, void* out, const void* in) noexcept {
  // When both are given, Out wins and the element is read.
  if (!IsLive(psa) || !indices || !(out || in)) return E_INVALIDARG;
  TSafeArrayPrefix* pre = PrefixOf(psa);
  if (!pre->DataReady || (pre->Kind != TElemKind::Plain && psa->cbElements != KindSize(pre->Kind)))
    return E_UNEXPECTED;
  uint8_t* p = nullptr;
  if (HRESULT hr = ElementAddress(psa, indices, p); Failed(hr)) return hr;
  // Locked while copying, so that a Variant element's own clean-up cannot pull the data away.
  HRESULT hr = SafeArrayLock(psa);
  if (Failed(hr)) return hr;
  try {
    // Non-plain elements are assigned, so Out must already hold a constructed object of the
    // element type, such as a default UnicodeString.
    if (out) AssignElements(pre->Kind, static_cast<uint8_t*>(out), p, psa->cbElements);
    else AssignElements(pre->Kind, p, static_cast<const uint8_t*>(in), psa->cbElements);
  } catch (...) {
    hr = E_OUTOFMEMORY;
  }
  // Unlocking can free the array if a release was deferred during the copy, so psa is not touched
  // afterwards.
  SafeArrayUnlock(psa);
  return hr;
}

}  // namespace

HRESULT SafeArrayGetElement(tagSAFEARRAY* psa, const int32_t* rgIndices, void* pv) noexcept {
  if (!pv) return E_INVALIDARG;
  return CopyElement(psa, rgIndices, pv, nullptr);
}

HRESULT SafeArrayPutElement(tagSAFEARRAY* psa, const int32_t* rgIndices, const void* pv) noexcept {
  if (!pv) return E_INVALIDARG;
  return CopyElement(psa, rgIndices, nullptr, pv);
}

HRESULT SafeArrayGetElement(tagSAFEARRAY* psa, std::span<const int32_t> indices, void* pv) noexcept {
  // The index count is checked here, because the pointer overloads have no way to know it.
  if (!IsLive(psa) || indices.size() != psa->cDims) return E_INVALIDARG;
  return SafeArrayGetElement(psa, indices.data(), pv);
}

HRESULT SafeArrayPutElement(tagSAFEARRAY* psa, std::span<const int32_t> indices, const void* pv) noexcept {
  if (!IsLive(psa) || indices.size() != psa->cDims) return E_INVALIDARG;
  return SafeArrayPutElement(psa, indices.data(), pv);
}

namespace Detail {
// Destroys an array now, or when its last lock goes (for owners that cannot wait: a Variant going away).
void SafeArrayRelease(tagSAFEARRAY* psa) noexcept {
  if (!IsLive(psa)) return;
  if (psa->cLocks > 0) {
    // The descriptor stays registered, so later calls from the lock holders still find it.
    PrefixOf(psa)->DestroyWhenUnlocked = true;
    return;
  }
  FreeDescriptor(psa);
}
}  // namespace Detail

}  // namespace Vesk
