// SAFEARRAY: the OLE Automation array, shaped as COM servers and scripts see it.
//
// Every descriptor and data block is made here, and every descriptor stays in a process-wide set while
// it exists, so the functions answer E_INVALIDARG for a pointer that is not a live array (a freed or a
// foreign one) instead of touching it. Sizes are checked before anything is allocated.
//
// Elements live in the data block as the C++ objects of their kind, zero-filled when new:
//   VT_I1 int8_t, VT_UI1 uint8_t, VT_I2 int16_t, VT_UI2 uint16_t, VT_I4/VT_INT int32_t,
//   VT_UI4/VT_UINT uint32_t, VT_I8 int64_t, VT_UI8 uint64_t, VT_R4 float, VT_R8 double,
//   VT_CY Currency, VT_DATE double, VT_ERROR HRESULT, VT_BOOL VARIANT_BOOL, VT_DECIMAL TOleDecimal,
//   VT_BSTR UnicodeString, VT_UNKNOWN TComPtr<IInterface>, VT_DISPATCH TComPtr<IDispatch>,
//   VT_VARIANT Variant.
// SafeArrayGetElement and SafeArrayPutElement take the address of an object of that type and copy with
// its semantics (strings shared, interfaces counted, Variants copied).
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Core/Interfaces.h"
#include "Platform/Variants/VarTypes.h"

namespace Vesk {

struct tagSAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};
using SAFEARRAYBOUND = tagSAFEARRAYBOUND;
using TSafeArrayBound = tagSAFEARRAYBOUND;
using PSafeArrayBound = tagSAFEARRAYBOUND*;

// The descriptor. rgsabound holds cDims bounds, the last dimension first (rgsabound[0] is the
// dimension that SafeArrayRedim changes); the functions take and report dimensions 1-based in the
// order they were created.
struct tagSAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  tagSAFEARRAYBOUND rgsabound[1];
};
using SAFEARRAY = tagSAFEARRAY;
using TSafeArray = tagSAFEARRAY;
using PSafeArray = tagSAFEARRAY*;

// Feature flags.
constexpr uint16_t FADF_AUTO = 0x0001;
constexpr uint16_t FADF_STATIC = 0x0002;
constexpr uint16_t FADF_EMBEDDED = 0x0004;
constexpr uint16_t FADF_FIXEDSIZE = 0x0010;
constexpr uint16_t FADF_RECORD = 0x0020;
constexpr uint16_t FADF_HAVEIID = 0x0040;
constexpr uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;
constexpr uint16_t FADF_RESERVED = 0xF008;

// Largest data block an array may have; larger requests answer E_OUTOFMEMORY without allocating.
constexpr uint64_t SafeArrayMaxDataBytes = uint64_t(4) << 30;
// Most dimensions an array may have (the width of cDims).
constexpr uint32_t SafeArrayMaxDims = 0xFFFF;

// The element size of an element type that arrays can hold, or 0 when they cannot hold it
// (VT_EMPTY, VT_NULL, VT_RECORD, the runtime's own string kinds, flags, unknown codes).
uint32_t SafeArrayElementSize(VARTYPE vt) noexcept;

// ---- descriptors and data ------------------------------------------------------------------------
// A descriptor of cDims (1..65535) dimensions, all bounds zero, no features, no data.
HRESULT SafeArrayAllocDescriptor(uint32_t cDims, tagSAFEARRAY** ppsaOut) noexcept;
// Allocates zero-filled data for the bounds and element size now in the descriptor. The element kind is
// taken from fFeatures (FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH, FADF_VARIANT) and must agree with
// cbElements. E_INVALIDARG when the descriptor already has data or disagrees with itself.
HRESULT SafeArrayAllocData(tagSAFEARRAY* psa) noexcept;

// New arrays; null when vt cannot be held, a bound is invalid or the size is refused. Rgsabound lists
// cDims bounds, the first dimension first. An element size, count or byte total that overflows or
// exceeds SafeArrayMaxDataBytes is refused before any allocation.
tagSAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const tagSAFEARRAYBOUND* rgsabound) noexcept;
tagSAFEARRAY* SafeArrayCreate(VARTYPE vt, std::span<const tagSAFEARRAYBOUND> bounds) noexcept;
// PvExtra is accepted and ignored: interface arrays keep the interface id of their element type
// (IInterface, IDispatch). VT_RECORD is refused.
tagSAFEARRAY* SafeArrayCreateEx(VARTYPE vt, uint32_t cDims, const tagSAFEARRAYBOUND* rgsabound,
                                const void* pvExtra) noexcept;
tagSAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements) noexcept;
tagSAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, int32_t lLbound, uint32_t cElements, const void* pvExtra) noexcept;

// Copies the elements of one array into another of the same shape and element size (the target's old
// elements are released).
HRESULT SafeArrayCopyData(tagSAFEARRAY* psaSource, tagSAFEARRAY* psaTarget) noexcept;
// A new array with the same bounds, element type and elements.
HRESULT SafeArrayCopy(tagSAFEARRAY* psa, tagSAFEARRAY** ppsaOut) noexcept;

// Destroying: DISP_E_ARRAYISLOCKED while the array is locked. SafeArrayDestroy(nullptr) is S_OK.
// SafeArrayDestroyData releases the elements and frees the data (FADF_STATIC, FADF_AUTO and
// FADF_EMBEDDED arrays keep their block, zero-filled); SafeArrayDestroyDescriptor frees the descriptor
// together with any data still attached, so nothing is lost.
HRESULT SafeArrayDestroyData(tagSAFEARRAY* psa) noexcept;
HRESULT SafeArrayDestroyDescriptor(tagSAFEARRAY* psa) noexcept;
HRESULT SafeArrayDestroy(tagSAFEARRAY* psa) noexcept;

// Changes the element count and lower bound of the last dimension (rgsabound[0]); new elements are
// zero, dropped ones released. E_INVALIDARG for fixed-size arrays, DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayRedim(tagSAFEARRAY* psa, const tagSAFEARRAYBOUND* psaboundNew) noexcept;

// ---- queries -------------------------------------------------------------------------------------
// 0 for an invalid array.
uint32_t SafeArrayGetDim(tagSAFEARRAY* psa) noexcept;
uint32_t SafeArrayGetElemsize(tagSAFEARRAY* psa) noexcept;
// NDim is 1-based; DISP_E_BADINDEX outside 1..cDims. The upper bound of an empty dimension is its
// lower bound minus 1.
HRESULT SafeArrayGetLBound(tagSAFEARRAY* psa, uint32_t nDim, int32_t* plLbound) noexcept;
HRESULT SafeArrayGetUBound(tagSAFEARRAY* psa, uint32_t nDim, int32_t* plUbound) noexcept;
// The element type: the stored one (FADF_HAVEVARTYPE), else derived from the kind flags; E_INVALIDARG
// when the array has none (a bare descriptor).
HRESULT SafeArrayGetVartype(tagSAFEARRAY* psa, VARTYPE* pvt) noexcept;
// True when P is a live array made here.
bool SafeArrayIsValid(const tagSAFEARRAY* psa) noexcept;

// ---- locking and access --------------------------------------------------------------------------
// Locks keep the data where it is: a locked array cannot be destroyed or resized. Unlock of an
// unlocked array is E_UNEXPECTED.
HRESULT SafeArrayLock(tagSAFEARRAY* psa) noexcept;
HRESULT SafeArrayUnlock(tagSAFEARRAY* psa) noexcept;
// Lock and hand out the data address (null for an array without elements).
HRESULT SafeArrayAccessData(tagSAFEARRAY* psa, void** ppvData) noexcept;
HRESULT SafeArrayUnaccessData(tagSAFEARRAY* psa) noexcept;

// RgIndices holds one index per dimension, the first dimension first. DISP_E_BADINDEX for an index
// outside its bounds. Pv is the address of an object of the element's C++ type (see the top).
HRESULT SafeArrayGetElement(tagSAFEARRAY* psa, const int32_t* rgIndices, void* pv) noexcept;
HRESULT SafeArrayPutElement(tagSAFEARRAY* psa, const int32_t* rgIndices, const void* pv) noexcept;
// The same with the number of indices checked against cDims (E_INVALIDARG when they differ).
HRESULT SafeArrayGetElement(tagSAFEARRAY* psa, std::span<const int32_t> indices, void* pv) noexcept;
HRESULT SafeArrayPutElement(tagSAFEARRAY* psa, std::span<const int32_t> indices, const void* pv) noexcept;
// The address of one element, or DISP_E_BADINDEX; valid while the array is locked.
HRESULT SafeArrayPtrOfIndex(tagSAFEARRAY* psa, std::span<const int32_t> indices, void** ppvData) noexcept;

// Number of live arrays (for leak checks in tests).
std::size_t SafeArrayLiveCount() noexcept;

}  // namespace Vesk
