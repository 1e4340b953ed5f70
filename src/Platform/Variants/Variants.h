// Variant: the OLE Automation VARIANT with the runtime's conversion and comparison rules.
//
// A Variant owns what it holds: strings are shared (reference-counted), interfaces hold one reference,
// VT_ARRAY holds its own SAFEARRAY (copying a Variant copies the array). VT_BYREF Variants point at
// storage that someone else owns and are copied as pointers; conversions read through them.
// A zero-filled Variant is a valid Unassigned one.
//
// Conversions follow the runtime: number text uses "." as decimal separator; a value that does not fit
// its target raises EVariantOverflowError; a conversion that is not possible (Null to a number, text
// that is no number, an interface to a string) raises EVariantTypeCastError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Core/VarRec.h"
#include "Platform/Variants/SafeArrays.h"
#include "Platform/Variants/VarTypes.h"

namespace Vesk {

class Variant;

// ---- IDispatch -----------------------------------------------------------------------------------

using DISPID = int32_t;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr uint16_t DISPATCH_METHOD = 0x1;
constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of one Invoke: Args holds ArgCount Variants, the last argument first (as COM passes
// them); the first NamedArgCount of them are named by NamedArgs.
struct TDispParams {
  Variant* Args = nullptr;
  const DISPID* NamedArgs = nullptr;
  uint32_t ArgCount = 0;
  uint32_t NamedArgCount = 0;
};

// What a failing Invoke reports with DISP_E_EXCEPTION.
struct TExcepInfo {
  uint16_t Code = 0;
  UnicodeString Source;
  UnicodeString Description;
  UnicodeString HelpFile;
  uint32_t HelpContext = 0;
  HRESULT SCode = 0;
};

// Late-bound access to an object's members by name.
class IDispatch : public virtual IInterface {
  VESK_INTERFACE(IDispatch, "{00020400-0000-0000-C000-000000000046}")
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t& count) noexcept = 0;
  // TypeInfo receives the object's type description when it has one.
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t localeId, TComPtr<IInterface>& typeInfo) noexcept = 0;
  // Names[0] is a member, the rest its parameters; DispIds receives one id per name (DISPID_UNKNOWN
  // and DISP_E_UNKNOWNNAME for names it does not know).
  virtual HRESULT GetIDsOfNames(std::span<const UnicodeString> names, uint32_t localeId,
                                std::span<DISPID> dispIds) noexcept = 0;
  // Flags is one or more of DISPATCH_*. Result, ExcepInfo and ArgErr may be null.
  virtual HRESULT Invoke(DISPID dispId, uint32_t localeId, uint16_t flags, TDispParams& params, Variant* result,
                         TExcepInfo* excepInfo, uint32_t* argErr) noexcept = 0;
};

// ---- errors --------------------------------------------------------------------------------------

VESK_EXCEPTION(EVariantInvalidOpError, EVariantError)
VESK_EXCEPTION(EVariantTypeCastError, EVariantError)
VESK_EXCEPTION(EVariantOverflowError, EVariantError)
VESK_EXCEPTION(EVariantInvalidArgError, EVariantError)
VESK_EXCEPTION(EVariantBadVarTypeError, EVariantError)
VESK_EXCEPTION(EVariantBadIndexError, EVariantError)
VESK_EXCEPTION(EVariantArrayLockedError, EVariantError)
VESK_EXCEPTION(EVariantNotAnArrayError, EVariantError)
VESK_EXCEPTION(EVariantArrayCreateError, EVariantError)
VESK_EXCEPTION(EVariantOutOfMemoryError, EVariantError)
VESK_EXCEPTION(EVariantUnexpectedError, EVariantError)

// Raises the Variant error that matches a failed HRESULT (DISP_E_TYPEMISMATCH a cast error naming
// the two types, DISP_E_OVERFLOW an overflow error, DISP_E_BADINDEX, DISP_E_ARRAYISLOCKED, E_INVALIDARG,
// E_OUTOFMEMORY ... their own classes).
[[noreturn]] void VarResultCheckFailed(HRESULT hr, VARTYPE sourceType = VT_EMPTY, VARTYPE destType = VT_EMPTY);
inline void VarResultCheck(HRESULT hr) {
  if (Failed(hr)) VarResultCheckFailed(hr);
}

// ---- the payload ---------------------------------------------------------------------------------

// The raw record: the type code and one payload field of the kind it names. Strings are kept as payload
// pointers (one counted reference each), interfaces as pointers holding one reference, arrays as the
// owned descriptor. By-reference kinds keep the address in VPointer.
struct TVarData {
  VARTYPE VType;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint16_t Reserved3;
  union {
    uint64_t VRaw[2] = {0, 0};
    int8_t VShortInt;
    uint8_t VByte;
    int16_t VSmallInt;
    uint16_t VWord;
    int32_t VInteger;
    uint32_t VLongWord;
    int64_t VInt64;
    uint64_t VUInt64;
    float VSingle;
    double VDouble;
    Currency VCurrency;
    double VDate;
    VARIANT_BOOL VBoolean;
    HRESULT VError;
    TOleDecimal VDecimal;
    const char16_t* VOleStr;   // UnicodeString payload
    const char16_t* VUString;  // UnicodeString payload
    const char* VString;       // AnsiString payload
    IInterface* VUnknown;
    IDispatch* VDispatch;
    tagSAFEARRAY* VArray;
    void* VPointer;
  };
};
static_assert(sizeof(TVarData) == 24);
static_assert(std::is_trivially_copyable_v<TVarData>);

// ---- Variant -------------------------------------------------------------------------------------

class Variant {
 public:
  // Unassigned.
  Variant() noexcept : FData{} {}
  Variant(const Variant& o);
  Variant(Variant&& o) noexcept : FData(o.FData) { o.FData.VType = VT_EMPTY; }
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant() { if (FData.VType >= VT_BSTR) Release(); }

  // Typed values: bool VT_BOOL; int8_t VT_I1; uint8_t VT_UI1; int16_t VT_I2; uint16_t VT_UI2; int32_t VT_I4;
  // uint32_t VT_UI4; int64_t VT_I8; uint64_t VT_UI8; float VT_R4; double VT_R8; Currency VT_CY;
  // TOleDecimal VT_DECIMAL; UnicodeString varUString; AnsiString varString; interfaces VT_UNKNOWN, or
  // VT_DISPATCH for IDispatch and its descendants.
  Variant(bool v) noexcept : Variant() { FData.VType = VT_BOOL; FData.VBoolean = v ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(int8_t v) noexcept : Variant() { FData.VType = VT_I1; FData.VShortInt = v; }
  Variant(uint8_t v) noexcept : Variant() { FData.VType = VT_UI1; FData.VByte = v; }
  Variant(int16_t v) noexcept : Variant() { FData.VType = VT_I2; FData.VSmallInt = v; }
  Variant(uint16_t v) noexcept : Variant() { FData.VType = VT_UI2; FData.VWord = v; }
  Variant(int32_t v) noexcept : Variant() { FData.VType = VT_I4; FData.VInteger = v; }
  Variant(uint32_t v) noexcept : Variant() { FData.VType = VT_UI4; FData.VLongWord = v; }
  Variant(int64_t v) noexcept : Variant() { FData.VType = VT_I8; FData.VInt64 = v; }
  Variant(uint64_t v) noexcept : Variant() { FData.VType = VT_UI8; FData.VUInt64 = v; }
  // long long and unsigned long long where they are not the 64-bit types above.
  template <class T>
    requires((std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) ||
             (std::is_same_v<T, unsigned long long> && !std::is_same_v<unsigned long long, uint64_t>))
  Variant(T v) noexcept : Variant(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(v)) {}
  Variant(float v) noexcept : Variant() { FData.VType = VT_R4; FData.VSingle = v; }
  Variant(double v) noexcept : Variant() { FData.VType = VT_R8; FData.VDouble = v; }
  Variant(Currency v) noexcept : Variant() { FData.VType = VT_CY; FData.VCurrency = v; }
  Variant(const TOleDecimal& v) noexcept : Variant() { FData.VDecimal = v; FData.VType = VT_DECIMAL; }
  Variant(const UnicodeString& v) noexcept : Variant(UnicodeString(v)) {}
  Variant(UnicodeString&& v) noexcept : Variant() { FData.VType = varUString; FData.VUString = v.Detach(); }
  Variant(const char16_t* v) : Variant(UnicodeString(v)) {}
  Variant(const AnsiString& v) noexcept : Variant(AnsiString(v)) {}
  Variant(AnsiString&& v) noexcept : Variant() { FData.VType = varString; FData.VString = v.Detach(); }
  template <class I>
    requires std::is_base_of_v<IInterface, I>
  Variant(I* v) noexcept : Variant() {
    if constexpr (std::is_base_of_v<IDispatch, I>) SetInterface(VT_DISPATCH, static_cast<IDispatch*>(v));
    else SetInterface(VT_UNKNOWN, static_cast<IInterface*>(v));
  }
  template <class I>
    requires std::is_base_of_v<IInterface, I>
  Variant(const TComPtr<I>& v) noexcept : Variant(v.Get()) {}
  // Other pointers would silently become Booleans.
  template <class T>
    requires(!std::is_base_of_v<IInterface, T>)
  Variant(T*) = delete;
  Variant(std::nullptr_t) = delete;

  // Kinds that no C++ type names alone.
  static Variant FromDate(double v) noexcept;               // VT_DATE
  static Variant FromError(HRESULT code) noexcept;          // VT_ERROR
  static Variant FromOleStr(const UnicodeString& s) noexcept;  // VT_BSTR
  static Variant FromAnsiChar(char c);                     // varString of one character
  static Variant FromWideChar(char16_t c);                 // varUString of one character
  static Variant FromInt(int32_t v) noexcept;               // VT_INT
  static Variant FromUInt(uint32_t v) noexcept;             // VT_UINT
  // VT_ARRAY | the array's element type; the Variant takes over the array (a null or invalid array
  // raises EVariantInvalidArgError, and the array is then left to the caller).
  static Variant FromSafeArray(tagSAFEARRAY* psa);
  // VT_BYREF | Vt pointing at storage of Vt's C++ type: the element types SafeArrays.h lists (Variant
  // for VT_VARIANT, TComPtr<IInterface> for VT_UNKNOWN, UnicodeString for VT_BSTR ...), UnicodeString
  // for varUString, AnsiString for varString, tagSAFEARRAY* for VT_ARRAY kinds. The storage must
  // outlive every use. A type that cannot be referenced raises EVariantBadVarTypeError, a null pointer
  // EVariantInvalidArgError.
  static Variant MakeByRef(VARTYPE vt, void* p);

  // ---- queries
  VARTYPE VType() const noexcept { return FData.VType; }
  const TVarData& Data() const noexcept { return FData; }
  bool IsEmpty() const noexcept { return FData.VType == VT_EMPTY; }
  bool IsNull() const noexcept { return FData.VType == VT_NULL; }
  bool IsByRef() const noexcept { return (FData.VType & VT_BYREF) != 0; }
  bool IsArray() const noexcept { return (FData.VType & VT_ARRAY) != 0; }
  // The array held or referred to; null when this is not an array.
  tagSAFEARRAY* ArrayRef() const noexcept;

  // Back to Unassigned. Never raises: an array that is locked at that moment is destroyed by its
  // last unlock.
  void Clear() noexcept;
  // A copy with by-reference kinds replaced by the values they refer to.
  Variant Dereferenced() const;

  // ---- conversions (see the top for the errors)
  int32_t AsInt32() const;
  uint32_t AsUInt32() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  double AsDate() const;
  TOleDecimal AsDecimal() const;
  UnicodeString AsUnicodeString() const;  // Null raises; Empty gives ""
  AnsiString AsAnsiString() const;        // code page 1252, best fit for what it lacks
  TComPtr<IInterface> AsInterface() const;  // Empty gives null
  TComPtr<IDispatch> AsDispatch() const;    // an unknown-interface Variant is queried for IDispatch
  // Converts in place (the runtime's VarCast onto itself).
  void ChangeType(VARTYPE vt);

 private:
  void Release() noexcept;
  void SetInterface(VARTYPE vt, IInterface* p) noexcept;
  void SetInterface(VARTYPE vt, IDispatch* p) noexcept;
  friend class TVariantAccess;

  TVarData FData;
};
static_assert(sizeof(Variant) == 24);

// The runtime's constants: Null (VT_NULL), Unassigned (VT_EMPTY) and EmptyParam, the value COM servers
// read as an omitted optional argument (VT_ERROR holding DISP_E_PARAMNOTFOUND).
Variant Null() noexcept;
Variant Unassigned() noexcept;
Variant EmptyParam() noexcept;

// ---- type queries --------------------------------------------------------------------------------
// The queries other than VarType look through by-reference kinds.
VARTYPE VarType(const Variant& v) noexcept;
bool VarIsType(const Variant& v, VARTYPE vt) noexcept;
bool VarIsEmpty(const Variant& v) noexcept;
bool VarIsNull(const Variant& v) noexcept;
// Empty, or an interface Variant holding null.
bool VarIsClear(const Variant& v) noexcept;
bool VarIsEmptyParam(const Variant& v) noexcept;
// VT_BSTR, varString, varUString.
bool VarIsStr(const Variant& v) noexcept;
// The integer kinds and VT_BOOL.
bool VarIsOrdinal(const Variant& v) noexcept;
// VT_R4, VT_R8, VT_CY, VT_DECIMAL.
bool VarIsFloat(const Variant& v) noexcept;
bool VarIsNumeric(const Variant& v) noexcept;
bool VarIsArray(const Variant& v) noexcept;
bool VarIsByRef(const Variant& v) noexcept;
// The runtime's name of a type code ("Integer", "UnicodeString", "Array Variant", ...).
UnicodeString VarTypeAsText(VARTYPE vt);

// ---- conversions ---------------------------------------------------------------------------------
inline void VarClear(Variant& v) noexcept { v.Clear(); }
// The value converted to type Vt (VT_ARRAY kinds only to their own type).
Variant VarAsType(const Variant& v, VARTYPE vt);
// The text of a value; Empty and Null give "".
UnicodeString VarToStr(const Variant& v);
// The form a COM call takes: the runtime's string kinds become VT_BSTR, also inside Variant arrays;
// everything else is copied.
Variant VarToOle(const Variant& v);

// ---- comparison ----------------------------------------------------------------------------------
enum TVariantRelationship : uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
// Null equals only Null (against anything else vrNotEqual); Unassigned against another kind reads as
// that kind's empty value; a date on either side compares as dates, else currency as currency, else a
// real as doubles; two strings ordinally; a string against an integer as doubles, against a Boolean as
// Booleans; integers and Booleans as integers (signed against unsigned by their true values).
// Interfaces, error values, decimals and arrays raise EVariantInvalidOpError; a failed conversion
// EVariantTypeCastError. Unordered doubles (NaN) give vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
inline bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

// ---- arrays --------------------------------------------------------------------------------------
// Bounds holds low and high bound of each dimension in turn; an odd count, no dimension or a high bound
// below low - 1 raises EVariantArrayCreateError, an element type arrays cannot hold
// EVariantBadVarTypeError, a refused size EVariantOutOfMemoryError.
Variant VarArrayCreate(std::span<const int32_t> bounds, VARTYPE elementType);
inline Variant VarArrayCreate(std::initializer_list<int32_t> bounds, VARTYPE elementType) {
  return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}
// A one-dimensional Variant array (lower bound 0) of copies of Values.
Variant VarArrayOf(std::span<const Variant> values);
inline Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}
// Not an array raises EVariantNotAnArrayError; a dimension outside 1..count EVariantBadIndexError.
int32_t VarArrayDimCount(const Variant& a);
int32_t VarArrayLowBound(const Variant& a, int32_t dim);
int32_t VarArrayHighBound(const Variant& a, int32_t dim);
// One element as a Variant / stored from a Variant converted to the element type. Indices as
// SafeArrayGetElement takes them; a wrong count or an index out of bounds raises EVariantBadIndexError.
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices);
inline Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices) {
  return VarArrayGet(a, std::span<const int32_t>(indices.begin(), indices.size()));
}
void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices);
inline void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices) {
  VarArrayPut(a, value, std::span<const int32_t>(indices.begin(), indices.size()));
}

// ---- decimals ------------------------------------------------------------------------------------
// The shortest decimal text of a double (0.1 gives 0.1), rounded half to even to 28 places; a value
// beyond the decimal range, an infinity or a NaN raises EVariantOverflowError.
TOleDecimal DecimalFromDouble(double v);
TOleDecimal DecimalFromInt64(int64_t v) noexcept;
TOleDecimal DecimalFromUInt64(uint64_t v) noexcept;
TOleDecimal DecimalFromCurrency(Currency v) noexcept;
// "[-+]digits[.digits][(e|E)[-+]digits]" with blanks around; false when it is no number or too large.
bool TryDecimalFromText(std::u16string_view s, TOleDecimal& out) noexcept;
// Exact text, "." as separator, trailing zeros of the scale kept ("1.50").
UnicodeString DecimalToText(const TOleDecimal& d);
double DecimalToDouble(const TOleDecimal& d) noexcept;

}  // namespace Vesk
