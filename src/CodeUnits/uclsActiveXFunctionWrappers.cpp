/*
 * Exposes the Windows SAFEARRAY API to scripts as wrapper functions, plus a helper that copies a
 * stream into a byte array. Each wrapper checks that its typed-pointer arguments carry the type
 * info of tagSAFEARRAY or tagSAFEARRAYBOUND, and returns an invalid result when they do not.
 * Otherwise it passes the call through and hands back the HRESULT, or a count, as an Int32,
 * writing out arguments into their result caches. cNames and cClasses list the registrations in
 * one order. InitActiveXFunctionRegNames publishes the names, and RegisterActiveXFunctionWrappers
 * reads them back from that TRegInfo in order, pairing each with the class at the same index.
 */
#include "CodeUnits/uclsActiveXFunctionWrappers.h"

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/ucstUtilFunctionMessages.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"

// Gives both records the type info that IsArray and IsBound compare argument pointers against.
VESK_RECORD_TYPEINFO(Vesk::tagSAFEARRAY)
VESK_RECORD_TYPEINFO(Vesk::tagSAFEARRAYBOUND)

template <>
::Vesk::PTypeInfo Vesk::TypeInfo<Vesk::PSafeArray>() noexcept {
  // Built once, on the first call, as a pointer type whose target is tagSAFEARRAY.
  static const TTypeInfo Info = [] {
    TTypeInfo T;
    T.Kind = tkPointer;
    T.Name = u"PSafeArray";
    T.BaseType = TypeInfo<tagSAFEARRAY>();
    return T;
  }();
  return &Info;
}

namespace Vesk {

// Returns a one-dimensional byte array with lower bound 0 that holds the stream's whole content,
// read from position 0; the caller owns the array and frees it with SafeArrayDestroy.
PSafeArray CreateSafeArrayFromStream(TStream* Stream) {
  const int64_t Size = Stream->Size();
  // The element count of an array is 32 bits wide.
  if (Size < 0 || Size > int64_t(UINT32_MAX)) throw EStreamError(Format(CodeUnits::SStreamTooLarge, {Size}));
  PSafeArray A = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(Size));
  // SafeArrayCreateVector signals failure only by returning null, so the failure is turned into
  // the out-of-memory HRESULT and raised through OleCheck.
  if (!A) OleCheck(E_OUTOFMEMORY);
  bool Accessed = false;
  try {
    void* Data = nullptr;
    OleCheck(SafeArrayAccessData(A, &Data));
    // Accessed tracks the lock taken by SafeArrayAccessData, so the handler below releases exactly
    // what was taken.
    Accessed = true;
    Stream->SetPosition(0);
    // A short read raises instead of returning an array that is only partly filled.
    if (Size > 0 && Stream->Read(Data, Size) != Size) throw Exception(CodeUnits::SStreamReadError);
    // Cleared before the unaccess call, so a failing SafeArrayUnaccessData is not repeated in the
    // handler.
    Accessed = false;
    OleCheck(SafeArrayUnaccessData(A));
  } catch (...) {
    if (Accessed) SafeArrayUnaccessData(A);
    // SafeArrayDestroy refuses a locked array, hence the unaccess first; the exception is then
    // passed on.
    SafeArrayDestroy(A);
    throw;
  }
  return A;
}

namespace ActiveXFunctionWrappers {
namespace {

// One name per registration, in the order of cClasses; registration pairs names and classes by
// index.
constinit const UnicodeString cNames[cRegistrationCount] = {
    u"SafeArrayAllocDescriptor"_us, u"SafeArrayAllocData"_us, u"SafeArrayCreate"_us, u"SafeArrayCreateVector"_us,
    u"SafeArrayCreateVectorEx"_us, u"SafeArrayCreateEx"_us, u"SafeArrayCopyData"_us, u"SafeArrayDestroyDescriptor"_us,
    u"SafeArrayDestroyData"_us, u"SafeArrayDestroy"_us, u"SafeArrayRedim"_us, u"SafeArrayGetDim"_us,
    u"SafeArrayGetElemsize"_us, u"SafeArrayGetUBound"_us, u"SafeArrayGetLBound"_us, u"SafeArrayLock"_us,
    u"SafeArrayUnlock"_us, u"SafeArrayAccessData"_us, u"SafeArrayUnaccessData"_us, u"SafeArrayCopy"_us,
    u"CreateSafeArrayFromStream"_us,
};

using TSA = TRowResult<TTypedPointer>;
using THR = TRowResult<int32_t>;

// The array of a typed pointer argument; False for a pointer of another target type.
bool IsArray(const TTypedPointer& P, PSafeArray& A) {
  // Compares the argument's type info only with tagSAFEARRAY's; any other type info is refused.
  if (P.TypeInfo != TypeInfo<tagSAFEARRAY>()) return false;
  A = static_cast<PSafeArray>(P.Pointer);
  return true;
}
bool IsBound(const TTypedPointer& P, PSafeArrayBound& B) {
  if (P.TypeInfo != TypeInfo<tagSAFEARRAYBOUND>()) return false;
  B = static_cast<PSafeArrayBound>(P.Pointer);
  // Unlike IsArray, this also refuses a nil bounds pointer.
  return B != nullptr;
}
// VARTYPE holds 16 bits; a larger value would be cut short by the cast, so it is refused instead.
bool IsVarType(uint32_t V) { return V <= 0xFFFF; }
TTypedPointer ArrayPointer(PSafeArray A) { return TTypedPointer{A, TypeInfo<tagSAFEARRAY>()}; }
void StoreArray(TResultCache& Cache, PSafeArray A) {
  // The cache is cleared before the new value goes in, and marked sOk so the caller reads it as
  // set.
  ClearResultCache(Cache);
  StoreInBox<bxPointer>(Cache.RecValue, ArrayPointer(A));
  Cache.RecValueStatus = sOk;
}
void StoreInt32(TResultCache& Cache, int32_t V) {
  ClearResultCache(Cache);
  StoreInBox<bxInt32>(Cache.RecValue, V);
  Cache.RecValueStatus = sOk;
}
// A created array; a refused request gives nil.
TSA Created(PSafeArray A) { return {sOk, ArrayPointer(A)}; }

THR AllocDescriptor(int32_t cDims, TResultCache& psaOut) {
  PSafeArray A = nullptr;
  // A negative count is refused with E_INVALIDARG without calling the API; psaOut is written in
  // both cases, as nil when the API is not called.
  const HRESULT R = cDims < 0 ? E_INVALIDARG : SafeArrayAllocDescriptor(static_cast<uint32_t>(cDims), &A);
  StoreArray(psaOut, A);
  return {sOk, R};
}
THR AllocData(TTypedPointer psa) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  // The HRESULT comes back as an ordinary value for the script to inspect.
  return {sOk, SafeArrayAllocData(A)};
}
// A bounds pointer addresses one bound record: only one dimension can be described through it.
TSA Create(uint32_t vt, int32_t cDims, TTypedPointer rgsabound) {
  PSafeArrayBound B;
  if (!IsVarType(vt) || !IsBound(rgsabound, B)) return TSA::Invalid();
  // Any cDims other than 1 therefore gives nil without a call.
  return Created(cDims == 1 ? SafeArrayCreate(VARTYPE(vt), 1, B) : nullptr);
}
TSA CreateVector(uint32_t vt, int32_t Lbound, int32_t cElements) {
  if (!IsVarType(vt)) return TSA::Invalid();
  // A negative count cannot be passed as the unsigned count, so it gives nil instead.
  return Created(cElements < 0 ? nullptr : SafeArrayCreateVector(VARTYPE(vt), Lbound, uint32_t(cElements)));
}
TSA CreateVectorEx(uint32_t vt, int32_t LBound, int32_t cElements, TTypedPointer pvExta) {
  if (!IsVarType(vt)) return TSA::Invalid();
  // pvExta is passed on without a type check, since its parameter is declared as an untyped
  // pointer.
  return Created(cElements < 0 ? nullptr : SafeArrayCreateVectorEx(VARTYPE(vt), LBound, uint32_t(cElements), pvExta.Pointer));
}
TSA CreateEx(uint32_t vt, int32_t cDims, TTypedPointer rgsabound, TTypedPointer pvExtra) {
  PSafeArrayBound B;
  if (!IsVarType(vt) || !IsBound(rgsabound, B)) return TSA::Invalid();
  // Same rule as Create: one bound record, so only one dimension.
  return Created(cDims == 1 ? SafeArrayCreateEx(VARTYPE(vt), 1, B, pvExtra.Pointer) : nullptr);
}
THR CopyData(TTypedPointer psaSource, TTypedPointer psaTarget) {
  PSafeArray S, T;
  if (!IsArray(psaSource, S) || !IsArray(psaTarget, T)) return THR::Invalid();
  return {sOk, SafeArrayCopyData(S, T)};
}
// One wrapper for every API function that takes only the array and returns an HRESULT: the
// destroy, lock, unlock and unaccess rows.
template <HRESULT (*Fn)(tagSAFEARRAY*) noexcept>
THR OnArray(TTypedPointer psa) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  return {sOk, Fn(A)};
}
THR Redim(TTypedPointer psa, TTypedPointer saboundNew) {
  PSafeArray A;
  PSafeArrayBound B;
  if (!IsArray(psa, A) || !IsBound(saboundNew, B)) return THR::Invalid();
  return {sOk, SafeArrayRedim(A, B)};
}
THR GetDim(TTypedPointer psa) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  // The dimension count itself is returned, not an HRESULT.
  return {sOk, int32_t(SafeArrayGetDim(A))};
}
THR GetElemsize(TTypedPointer psa) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  return {sOk, int32_t(SafeArrayGetElemsize(A))};
}
// Shared by the upper-bound and lower-bound rows.
template <HRESULT (*Fn)(tagSAFEARRAY*, uint32_t, int32_t*) noexcept>
THR Bound(TTypedPointer psa, int32_t nDim, TResultCache& Out) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  int32_t V = 0;
  // Dimensions are numbered from 1, so an nDim below 1 gets DISP_E_BADINDEX before the API is
  // called; V starts at 0, so in that case Out receives 0.
  const HRESULT R = nDim < 1 ? DISP_E_BADINDEX : Fn(A, uint32_t(nDim), &V);
  StoreInt32(Out, V);
  return {sOk, R};
}
THR AccessData(TTypedPointer psa, TResultCache& pvData) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  void* Data = nullptr;
  const HRESULT R = SafeArrayAccessData(A, &Data);
  ClearResultCache(pvData);
  // The out argument is set whatever HRESULT comes back; Data starts null, so a failed call that
  // leaves it untouched stores nil.
  StoreInBox<bxPointer>(pvData.RecValue, TTypedPointer{Data, TypeInfo<PSafeArray>()});
  pvData.RecValueStatus = sOk;
  return {sOk, R};
}
THR Copy(TTypedPointer psa, TResultCache& psaOut) {
  PSafeArray A;
  if (!IsArray(psa, A)) return THR::Invalid();
  PSafeArray C = nullptr;
  // C starts null; psaOut receives whatever the API left in it, also on failure.
  const HRESULT R = SafeArrayCopy(A, &C);
  StoreArray(psaOut, C);
  return {sOk, R};
}
// A nil stream makes no array.
TSA FromStream(TStream* Stream) {
  if (!Stream) return TSA::NoValue();
  // Size, read and COM errors from CreateSafeArrayFromStream leave as exceptions, not as an
  // invalid result.
  return Created(CreateSafeArrayFromStream(Stream));
}

// Declared-type names shared by the parameter tables.
constexpr auto cPSA = u"PSafeArray"_us, cBounds = u"PSafeArrayBound"_us;
// Builds an input parameter of declared type PSafeArray, held as bxPointer.
consteval TParameterInfo SA(UnicodeString Name) { return TParameterInfo{Name, bxPointer, cPSA, pikInput}; }
// Each table lists a wrapper's arguments in its C++ order; entries marked pikOutput line up with
// the wrapper's TResultCache& parameters.
constexpr TParameterInfo pAllocDescriptor[] = {{u"cDims"_us, bxInt32, u"Integer"_us}, {u"psaOut"_us, bxPointer, cPSA, pikOutput}};
constexpr TParameterInfo pPsa[] = {SA(u"psa"_us)};
constexpr TParameterInfo pCreate[] = {{u"vt"_us, bxUInt32, u"TVarType"_us}, {u"cDims"_us, bxInt32, u"Integer"_us},
                                            {u"rgsabound"_us, bxPointer, cBounds}};
constexpr TParameterInfo pCreateVector[] = {{u"vt"_us, bxUInt32, u"TVarType"_us}, {u"Lbound"_us, bxInt32, u"Longint"_us},
                                                  {u"cElements"_us, bxInt32, u"Longint"_us}};
constexpr TParameterInfo pCreateVectorEx[] = {{u"vt"_us, bxUInt32, u"TVarType"_us}, {u"LBound"_us, bxInt32, u"Longint"_us},
                                                    {u"cElements"_us, bxInt32, u"Longint"_us}, {u"pvExta"_us, bxPointer, u"pointer"_us}};
constexpr TParameterInfo pCreateEx[] = {{u"vt"_us, bxUInt32, u"TVarType"_us}, {u"cDims"_us, bxInt32, u"Integer"_us},
                                              {u"rgsabound"_us, bxPointer, cBounds}, {u"pvExtra"_us, bxPointer, u"pointer"_us}};
constexpr TParameterInfo pCopyData[] = {SA(u"psaSource"_us), SA(u"psaTarget"_us)};
constexpr TParameterInfo pRedim[] = {SA(u"psa"_us), {u"saboundNew"_us, bxPointer, cBounds}};
// lUbound and lLbound are the Out cache that Bound fills.
constexpr TParameterInfo pUBound[] = {SA(u"psa"_us), {u"nDim"_us, bxInt32, u"Integer"_us},
                                            {u"lUbound"_us, bxInt32, u"Longint"_us, pikOutput}};
constexpr TParameterInfo pLBound[] = {SA(u"psa"_us), {u"nDim"_us, bxInt32, u"Integer"_us},
                                            {u"lLbound"_us, bxInt32, u"Longint"_us, pikOutput}};
constexpr TParameterInfo pAccess[] = {SA(u"psa"_us), {u"pvData"_us, bxPointer, u"Pointer"_us, pikOutput}};
constexpr TParameterInfo pCopy[] = {SA(u"psa"_us), {u"psaOut"_us, bxPointer, cPSA, pikOutput}};
// The stream arrives as a script object of type TStream.
constexpr TParameterInfo pStream[] = {{u"Stream"_us, bxObject, u"TStream"_us}};

// Defines rName as the wrapper row with class name "T" + Name + "Function", built from the
// parameter table and the wrapper; its Class member is what cClasses lists.
#define VESK_ROW(Name, Params, Fn) constinit const auto r##Name = MakeWrapperRow(u"T" #Name "Function"_us, Params, Fn);
VESK_ROW(SafeArrayAllocDescriptor, pAllocDescriptor, &AllocDescriptor)
VESK_ROW(SafeArrayAllocData, pPsa, &AllocData)
VESK_ROW(SafeArrayCreate, pCreate, &Create)
VESK_ROW(SafeArrayCreateVector, pCreateVector, &CreateVector)
VESK_ROW(SafeArrayCreateVectorEx, pCreateVectorEx, &CreateVectorEx)
VESK_ROW(SafeArrayCreateEx, pCreateEx, &CreateEx)
VESK_ROW(SafeArrayCopyData, pCopyData, &CopyData)
VESK_ROW(SafeArrayDestroyDescriptor, pPsa, &OnArray<&SafeArrayDestroyDescriptor>)
VESK_ROW(SafeArrayDestroyData, pPsa, &OnArray<&SafeArrayDestroyData>)
VESK_ROW(SafeArrayDestroy, pPsa, &OnArray<&SafeArrayDestroy>)
VESK_ROW(SafeArrayRedim, pRedim, &Redim)
VESK_ROW(SafeArrayGetDim, pPsa, &GetDim)
VESK_ROW(SafeArrayGetElemsize, pPsa, &GetElemsize)
VESK_ROW(SafeArrayGetUBound, pUBound, &Bound<&SafeArrayGetUBound>)
VESK_ROW(SafeArrayGetLBound, pLBound, &Bound<&SafeArrayGetLBound>)
VESK_ROW(SafeArrayLock, pPsa, &OnArray<&SafeArrayLock>)
VESK_ROW(SafeArrayUnlock, pPsa, &OnArray<&SafeArrayUnlock>)
VESK_ROW(SafeArrayAccessData, pAccess, &AccessData)
VESK_ROW(SafeArrayUnaccessData, pPsa, &OnArray<&SafeArrayUnaccessData>)
VESK_ROW(SafeArrayCopy, pCopy, &Copy)
VESK_ROW(CreateSafeArrayFromStream, pStream, &FromStream)
#undef VESK_ROW

constinit const TFunctionClass* const cClasses[cRegistrationCount] = {
    &rSafeArrayAllocDescriptor.Class, &rSafeArrayAllocData.Class,     &rSafeArrayCreate.Class,
    &rSafeArrayCreateVector.Class,    &rSafeArrayCreateVectorEx.Class, &rSafeArrayCreateEx.Class,
    &rSafeArrayCopyData.Class,        &rSafeArrayDestroyDescriptor.Class, &rSafeArrayDestroyData.Class,
    &rSafeArrayDestroy.Class,         &rSafeArrayRedim.Class,         &rSafeArrayGetDim.Class,
    &rSafeArrayGetElemsize.Class,     &rSafeArrayGetUBound.Class,     &rSafeArrayGetLBound.Class,
    &rSafeArrayLock.Class,            &rSafeArrayUnlock.Class,        &rSafeArrayAccessData.Class,
    &rSafeArrayUnaccessData.Class,    &rSafeArrayCopy.Class,          &rCreateSafeArrayFromStream.Class,
};

}  // namespace
}  // namespace ActiveXFunctionWrappers

using namespace ActiveXFunctionWrappers;

// Stores only a pointer to cNames; the array is static, so the pointer stays valid.
void InitActiveXFunctionRegNames(TRegInfo& Info) { Info.RecNames = cNames; }

// The functions that make an array hand it out as a "PSafeArray"; the stream class is a script type
// before "CreateSafeArrayFromStream" names it.
void RegisterActiveXFunctionWrappers(TIdentifierRegister& IdentifierRegister,
                                     TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  STR.GetTStream(TStream::StaticClass());
  // The "PSafeArray" type is registered with tagSAFEARRAY's type info, the same one IsArray
  // checks, and serves as the result type of the rows that create arrays.
  const DT ArrayType = STR.GetPSafeArray(TypeInfo<tagSAFEARRAY>());
  TRegNameReader Names(Info, u"uclsActiveXFunctionWrappers");
  for (int32_t I = 0; I < cRegistrationCount; ++I) {
    const TFunctionClass& Class = *cClasses[I];
    // The five functions whose result is a new array get ArrayType as their result type.
    // AllocDescriptor and Copy also make arrays but return them through psaOut, so they pass
    // nullptr here.
    const bool MakesArray = &Class == &rSafeArrayCreate.Class || &Class == &rSafeArrayCreateVector.Class ||
                            &Class == &rSafeArrayCreateVectorEx.Class ||
                            &Class == &rSafeArrayCreateEx.Class ||
                            &Class == &rCreateSafeArrayFromStream.Class;
    IdentifierRegister.AddFunction(Names.Next(), Class, MakesArray ? ArrayType : nullptr);
  }
  // Ends the reading once all cRegistrationCount names have been taken.
  Names.Done();
}

}  // namespace Vesk
