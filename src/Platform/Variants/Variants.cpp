/*
 * Implements Variant: conversion between kinds, comparison, type queries and SAFEARRAY element
 * access. Reads start with View, which follows by-reference chains into a payload that owns
 * nothing. VisitVarData hands that payload to typed handlers, and each To* conversion is built
 * from them, many falling back on IntegerValue or ToUString. OwnedCopy takes the references and
 * array copies that Release later gives up, so copies go through that pair. Array functions find
 * the descriptor through ArrayRef and move elements as their C++ type, and failures are thrown as
 * EVariant* exceptions, with HRESULTs mapped by VarResultCheckFailed.
 */
#include "Platform/Variants/Variants.h"

#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/VariantConsts.h"
#include "Platform/Variants/VariantsImpl.h"

namespace Vesk {

// Gives this file's functions direct access to a Variant's payload, so FromData can adopt a
// TVarData that already owns its contents and VarArrayGet can fill the payload bytes in place.
class TVariantAccess {
 public:
  static TVarData& Data(Variant& v) noexcept { return v.FData; }
};

namespace {

using i128 = __int128;

// A by-reference chain longer than this is a cycle.
constexpr int MaxByRefDepth = 16;

// The message names both types through VarTypeAsText, so a failed read of text as an integer reads
// "OleStr" into "Integer".
[[noreturn]] void RaiseCast(VARTYPE from, VARTYPE to) {
  throw EVariantTypeCastError(SVarTypeCastError, {VarTypeAsText(from), VarTypeAsText(to)});
}
[[noreturn]] void RaiseOverflow() { throw EVariantOverflowError(SVarOverflow); }
[[noreturn]] void RaiseInvalidOp() { throw EVariantInvalidOpError(SVarInvalidOp); }
[[noreturn]] void RaiseBadType() { throw EVariantBadVarTypeError(SVarBadType); }

// The three text kinds: the OLE string and the runtime's UTF-16 and 8-bit strings.
bool IsStrType(VARTYPE vt) noexcept { return vt == VT_BSTR || vt == varUString || vt == varString; }

// ---- payload references -----------------------------------------------------------------------------

const char16_t* AddRefUString(const char16_t* payload) noexcept {
  // Attach adopts the payload without taking a reference and the copy takes one; Detach on the
  // borrowed holder keeps its destructor from dropping the caller's reference, and the copy's
  // payload is returned carrying the new reference.
  UnicodeString held = UnicodeString::Attach(payload);
  UnicodeString copy = held;
  held.Detach();
  return copy.Detach();
}
// The same pattern for the 8-bit string payload.
const char* AddRefAString(const char* payload) noexcept {
  AnsiString held = AnsiString::Attach(payload);
  AnsiString copy = held;
  held.Detach();
  return copy.Detach();
}
// Wraps an extra reference in a string object, so the result can be kept or released without
// touching the Variant the payload came from.
UnicodeString SharedUString(const char16_t* payload) noexcept { return UnicodeString::Attach(AddRefUString(payload)); }
AnsiString SharedAString(const char* payload) noexcept { return AnsiString::Attach(AddRefAString(payload)); }

// The value a Variant stands for, with by-reference kinds read through. The result does not own
// what it holds: it lives no longer than the Variant it was read from.
TVarData View(const TVarData& d) {
  // Each pass follows one VT_BYREF|VT_VARIANT link; after MaxByRefDepth links the chain counts as
  // a cycle and is refused as an invalid operation. Any other by-reference kind ends the walk by
  // reading its target into a plain payload.
  const TVarData* cur = &d;
  for (int depth = 0;; ++depth) {
    if (!(cur->VType & VT_BYREF)) return *cur;
    const void* p = cur->VPointer;
    // A by-reference Variant with a null target is an invalid argument, whatever its kind.
    if (!p) throw EVariantInvalidArgError(SVarInvalidArg);
    const VARTYPE base = cur->VType & ~VT_BYREF;
    if (base == VT_VARIANT) {
      if (depth >= MaxByRefDepth) RaiseInvalidOp();
      cur = &static_cast<const Variant*>(p)->Data();
      continue;
    }
    TVarData r{};
    r.VType = base;
    if (base & VT_ARRAY) {
      // The referenced storage holds a descriptor pointer; the descriptor itself is shared, not
      // copied.
      r.VArray = *static_cast<tagSAFEARRAY* const*>(p);
    } else {
      switch (base) {
        case VT_BSTR:
        // Strings and interfaces are read as raw pointers with no reference taken, which is why
        // the view must not outlive its source.
        case varUString: r.VUString = static_cast<const UnicodeString*>(p)->RawData(); break;
        case varString: r.VString = static_cast<const AnsiString*>(p)->RawData(); break;
        case VT_UNKNOWN: r.VUnknown = static_cast<const TComPtr<IInterface>*>(p)->Get(); break;
        case VT_DISPATCH: r.VDispatch = static_cast<const TComPtr<IDispatch>*>(p)->Get(); break;
        case VT_DECIMAL: r.VDecimal = *static_cast<const TOleDecimal*>(p); break;
        default: {
          // Fixed-size kinds are copied by their element size; a kind arrays cannot hold, or one
          // larger than the payload buffer, is a bad type.
          const uint32_t size = SafeArrayElementSize(base);
          if (size == 0 || size > sizeof r.VRaw) RaiseBadType();
          std::memcpy(r.VRaw, p, size);
        }
      }
    }
    return r;
  }
}

// An owning copy of a payload (by-reference kinds are copied as pointers).
TVarData OwnedCopy(const TVarData& s) {
  // Starts as a bitwise copy, then takes whatever ownership the kind needs. By-reference kinds
  // reach the default branch, and the mask test there excludes them, so only their pointer is
  // copied.
  TVarData d = s;
  switch (s.VType) {
    case VT_BSTR:
    case varUString: d.VUString = AddRefUString(s.VUString); break;
    case varString: d.VString = AddRefAString(s.VString); break;
    case VT_UNKNOWN:
      if (s.VUnknown) s.VUnknown->_AddRef();
      break;
    case VT_DISPATCH:
      if (s.VDispatch) s.VDispatch->_AddRef();
      break;
    default:
      // An array is duplicated whole with SafeArrayCopy; a failing HRESULT is raised as the
      // matching exception, so no half-built copy is returned.
      if ((s.VType & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        tagSAFEARRAY* copy = nullptr;
        if (HRESULT hr = SafeArrayCopy(s.VArray, &copy); Failed(hr)) VarResultCheckFailed(hr);
        d.VArray = copy;
      }
  }
  return d;
}

// Adopts the payload as it is, adding no references, so it may only be given a TVarData that
// already owns its contents, such as OwnedCopy's result.
Variant FromData(const TVarData& owned) noexcept {
  Variant v;
  TVariantAccess::Data(v) = owned;
  return v;
}

// ---- visiting the kinds ----------------------------------------------------------------------

// The conversions decide "what kind of value is this" here only. Integer kinds come as their own integer
// types (VT_INT as int32_t, VT_UINT as uint32_t), VT_R4 as float, VT_R8 as double, VT_CY as Currency and
// VT_DECIMAL as TOleDecimal; the kinds whose payload type is not theirs alone come as tags.
struct TVarEmptyTag {};
// VT_BOOL gets its own tag so that a handler for integral types does not treat the int16_t payload
// as a number.
struct TVarBoolTag {
  VARIANT_BOOL Value;
};
// VT_DATE shares the double payload with VT_R8; the tag keeps dates apart from plain doubles.
struct TVarDateTag {
  double Value;
};
struct TVarTextTag {};   // VT_BSTR, varUString and varString: the handler reads the text itself
struct TVarOtherTag {};  // every other kind (Null, interfaces, arrays, errors, ...)

// Merges the lambdas into one object whose call operator picks a handler by overload resolution;
// the deduction guide below lets VisitVarData build it from braces.
template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

// Calls the one of Fn that takes the payload of the view s; the result is that of the TVarOtherTag call.
template <class... F>
auto VisitVarData(const TVarData& s, F&&... fn) {
  // The result type is fixed by the TVarOtherTag handler and every other handler's result converts
  // to it. A kind without an exact handler falls to a generic lambda when one is given: in
  // ToCurrency, VT_I4, VT_BOOL and Empty all land in the const auto& handler.
  TOverloaded visit{std::forward<F>(fn)...};
  using R = decltype(visit(TVarOtherTag{}));
  auto call = [&](const auto& payload) -> R { return visit(payload); };
  switch (s.VType) {
    case VT_EMPTY: return call(TVarEmptyTag{});
    case VT_BOOL: return call(TVarBoolTag{s.VBoolean});
    case VT_I1: return call(s.VShortInt);
    case VT_UI1: return call(s.VByte);
    case VT_I2: return call(s.VSmallInt);
    case VT_UI2: return call(s.VWord);
    // VT_INT is read from the same 32-bit field as VT_I4, and VT_UINT from that of VT_UI4.
    case VT_I4:
    case VT_INT: return call(s.VInteger);
    case VT_UI4:
    case VT_UINT: return call(s.VLongWord);
    case VT_I8: return call(s.VInt64);
    case VT_UI8: return call(s.VUInt64);
    case VT_R4: return call(s.VSingle);
    case VT_R8: return call(s.VDouble);
    case VT_DATE: return call(TVarDateTag{s.VDouble});
    case VT_CY: return call(s.VCurrency);
    case VT_DECIMAL: return call(s.VDecimal);
    case VT_BSTR:
    case varUString:
    case varString: return call(TVarTextTag{});
    default: return call(TVarOtherTag{});
  }
}

// ---- conversions of a view -------------------------------------------------------------------

UnicodeString ToUString(const TVarData& s, VARTYPE target);

// Half to even, as the runtime rounds.
double RoundEven(double v) noexcept {
  // Worked: 2.5 floors to 2 with diff 0.5 and an even floor, so stays 2; 3.5 gives 4; -2.5 floors
  // to -3, which is odd, giving -2.
  double f = std::floor(v);
  const double diff = v - f;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
  return f;
}

i128 RoundDouble(double v) {
  // Non-finite values and magnitudes at or above 1e38 overflow before the cast, which keeps the
  // result inside the 128-bit range of about 1.7e38.
  if (!std::isfinite(v) || std::fabs(v) >= 1e38) RaiseOverflow();
  return static_cast<i128>(RoundEven(v));
}

i128 RoundCurrency(Currency c) noexcept {
  // Value counts units of 1/10000. Division truncates toward zero, so the remainder's magnitude
  // decides a step away from zero: 25000 (2.5) stays 2, 35000 gives 4, -35000 gives -4.
  i128 q = c.Value / 10000, r = c.Value % 10000;
  if (r < 0) r = -r;
  if (r > 5000 || (r == 5000 && (q & 1) != 0)) q += c.Value < 0 ? -1 : 1;
  return q;
}

bool ParseNumber(const UnicodeString& u, double& out) noexcept { return TextToFloat(u.view(), out); }

// The integer a value stands for, rounded half to even.
i128 IntegerValue(const TVarData& s, VARTYPE target) {
  // Booleans count as -1 for true. Every integer kind widens exactly into 128 bits, so range
  // checks are left to ToInt.
  return VisitVarData(
      s, [](TVarEmptyTag) { return i128(0); }, [](TVarBoolTag b) { return i128(b.Value ? -1 : 0); },
      []<std::integral T>(T v) { return i128(v); }, [](float v) { return RoundDouble(v); },
      [](double v) { return RoundDouble(v); }, [](TVarDateTag d) { return RoundDouble(d.Value); },
      [](Currency c) { return RoundCurrency(c); },
      [](const TOleDecimal& d) { return i128(Detail::DecimalToInteger(d)); },
      [&](TVarTextTag) -> i128 {
        // Text is tried as a signed, then an unsigned 64-bit integer, so "18446744073709551615"
        // stays exact; only then as a float, rounded half to even ("2.5" gives 2).
        const UnicodeString u = ToUString(s, target);
        int64_t i = 0;
        if (TryStrToInt64(u.view(), i)) return i;
        uint64_t q = 0;
        if (TryStrToUInt64(u.view(), q)) return q;
        double d = 0;
        if (ParseNumber(u, d)) return RoundDouble(d);
        RaiseCast(s.VType, target);
      },
      [&](TVarOtherTag) -> i128 { RaiseCast(s.VType, target); });
}

template <class T>
T ToInt(const TVarData& s, VARTYPE target) {
  // The OLE Boolean is -1: an unsigned target takes its bits.
  if constexpr (std::is_unsigned_v<T>)
    if (s.VType == VT_BOOL) return s.VBoolean ? std::numeric_limits<T>::max() : T(0);
  const i128 v = IntegerValue(s, target);
  // Example: 300 into int8_t overflows, and -1 into uint32_t overflows as well, since only VT_BOOL
  // takes the bit-pattern path above.
  if (v < i128(std::numeric_limits<T>::min()) || v > i128(std::numeric_limits<T>::max())) RaiseOverflow();
  return static_cast<T>(v);
}

double ToDouble(const TVarData& s, VARTYPE target) {
  // Booleans read as -1.0 or 0.0, currency as its scaled value divided by 10000, and text must
  // parse as a number or the cast fails.
  return VisitVarData(
      s, [](TVarEmptyTag) { return 0.0; }, [](TVarBoolTag b) { return b.Value ? -1.0 : 0.0; },
      []<std::integral T>(T v) { return static_cast<double>(v); }, [](float v) { return double(v); },
      [](double v) { return v; }, [](TVarDateTag d) { return d.Value; },
      [](Currency c) { return static_cast<double>(c.Value) / 10000.0; },
      [](const TOleDecimal& d) { return DecimalToDouble(d); },
      [&](TVarTextTag) -> double {
        double d = 0;
        if (ParseNumber(ToUString(s, target), d)) return d;
        RaiseCast(s.VType, target);
      },
      [&](TVarOtherTag) -> double { RaiseCast(s.VType, target); });
}

Currency DoubleToCy(double v) {
  // 922337203685477.5808 is 2^63 divided by 10000, the reach of Currency's scaled 64-bit value;
  // magnitudes at or beyond it, infinities and NaN overflow before converting, and an EMathError
  // from the conversion itself is reported as overflow too.
  if (!std::isfinite(v) || std::fabs(v) >= 922337203685477.5808) RaiseOverflow();
  try {
    return DoubleToCurrency(v);
  } catch (const EMathError&) {
    RaiseOverflow();
  }
}

Currency ToCurrency(const TVarData& s, VARTYPE target) {
  // Handlers cover currency, floats, dates, decimals and text; integers, Booleans, Empty and every
  // other kind reach the generic handler, where IntegerValue raises for the kinds it cannot read.
  return VisitVarData(
      s, [](Currency c) { return c; }, [](float v) { return DoubleToCy(v); }, [](double v) { return DoubleToCy(v); },
      [](TVarDateTag d) { return DoubleToCy(d.Value); },
      [](const TOleDecimal& d) {
        Currency c;
        if (!Detail::DecimalToCurrency(d, c)) RaiseOverflow();
        return c;
      },
      [&](TVarTextTag) -> Currency {
        const UnicodeString u = ToUString(s, target);
        Currency c;
        // Currency syntax is tried first, then a plain number.
        if (TryStrToCurr(u.view(), c)) return c;
        double d = 0;
        if (ParseNumber(u, d)) return DoubleToCy(d);
        RaiseCast(s.VType, target);
      },
      [&](const auto&) {
        const i128 v = IntegerValue(s, target);
        // 922337203685477 is the largest whole count whose product with 10000 still fits in
        // int64_t.
        if (v < -922337203685477 || v > 922337203685477) RaiseOverflow();
        return Currency{static_cast<int64_t>(v) * 10000};
      });
}

bool ToBool(const TVarData& s, VARTYPE target) {
  // Floats, dates, currency and decimals compare against zero; integer kinds and the rest go
  // through IntegerValue.
  return VisitVarData(
      s, [](TVarEmptyTag) { return false; }, [](TVarBoolTag b) { return b.Value != 0; },
      [](float v) { return v != 0; }, [](double v) { return v != 0; }, [](TVarDateTag d) { return d.Value != 0; },
      [](Currency c) { return c.Value != 0; }, [](const TOleDecimal& d) { return !d.IsZero(); },
      [&](TVarTextTag) {
        const UnicodeString u = ToUString(s, target);
        // "True" and "False" match without regard to case; other text must be a number and is true
        // when non-zero, so "0.0" is false.
        if (SameText(u.view(), u"True")) return true;
        if (SameText(u.view(), u"False")) return false;
        double d = 0;
        if (ParseNumber(u, d)) return d != 0;
        RaiseCast(s.VType, target);
      },
      [&](const auto&) { return IntegerValue(s, target) != 0; });
}

// The range of dates the OLE date type has: 1 January 100 to 31 December 9999.
constexpr double MinOleDate = -657434.0;
constexpr double MaxOleDate = 2958466.0;

double ToDate(const TVarData& s, VARTYPE target) {
  // Text is parsed as a date in the process-wide format settings, not as a number.
  if (IsStrType(s.VType)) {
    double dt = 0;
    if (Detail::VarTextToDate(ToUString(s, target).view(), dt)) return dt;
    RaiseCast(s.VType, target);
  }
  const double v = ToDouble(s, target);
  // A VT_DATE source passes unchecked; any other number must lie in [MinOleDate, MaxOleDate), so
  // 3000000 overflows.
  if (s.VType != VT_DATE && !(v >= MinOleDate && v < MaxOleDate)) RaiseOverflow();
  return v;
}

TOleDecimal ToDecimal(const TVarData& s, VARTYPE target) {
  // VT_UI8 has its own exact handler because its values can exceed int64_t; other integer kinds
  // and Booleans (-1) go through IntegerValue. Text that is a number but not a decimal overflows
  // rather than failing as a cast.
  return VisitVarData(
      s, [](const TOleDecimal& d) { return d; }, [](float v) { return DecimalFromDouble(v); },
      [](double v) { return DecimalFromDouble(v); }, [](TVarDateTag d) { return DecimalFromDouble(d.Value); },
      [](Currency c) { return DecimalFromCurrency(c); }, [](uint64_t v) { return DecimalFromUInt64(v); },
      [&](TVarTextTag) -> TOleDecimal {
        const UnicodeString u = ToUString(s, target);
        TOleDecimal d;
        if (TryDecimalFromText(u.view(), d)) return d;
        double x = 0;
        if (ParseNumber(u, x)) RaiseOverflow();  // a number, but beyond the decimal's range
        RaiseCast(s.VType, target);
      },
      [&](const auto&) { return DecimalFromInt64(static_cast<int64_t>(IntegerValue(s, target))); });
}

UnicodeString ToUString(const TVarData& s, VARTYPE target) {
  // VT_UI8 picks the exact uint64_t overload over the integral template; singles print with 7
  // significant digits. Null and every kind of the other tag raise a cast.
  return VisitVarData(
      s, [](TVarEmptyTag) { return UnicodeString(); },
      [](TVarBoolTag b) { return b.Value ? UnicodeString(u"True") : UnicodeString(u"False"); },
      []<std::integral T>(T v) { return IntToStr(v); }, [](uint64_t v) { return UIntToStr(v); },
      [](float v) { return FloatToStrF(v, ffGeneral, 7, 0); }, [](double v) { return FloatToStr(v); },
      [](TVarDateTag d) { return Detail::VarDateToText(d.Value); }, [](Currency c) { return CurrToStr(c); },
      [](const TOleDecimal& d) { return DecimalToText(d); },
      [&](TVarTextTag) {
        // 8-bit text is converted to UTF-16; UTF-16 and OLE text are shared with a new reference.
        if (s.VType == varString) return AnsiToUnicode(SharedAString(s.VString));
        return SharedUString(s.VUString);
      },
      [&](TVarOtherTag) -> UnicodeString { RaiseCast(s.VType, target); });
}

AnsiString ToAString(const TVarData& s, VARTYPE target) {
  // An 8-bit string is shared as it is; any other kind goes through its UTF-16 text and is
  // converted with code page CP_ACP_1252.
  if (s.VType == varString) return SharedAString(s.VString);
  return UnicodeToAnsi(ToUString(s, target).view(), CP_ACP_1252);
}

// Empty gives a null interface and a dispatch pointer is returned as its IInterface base; Null,
// numbers and text raise a cast.
TComPtr<IInterface> ToUnknown(const TVarData& s, VARTYPE target) {
  switch (s.VType) {
    case VT_EMPTY: return {};
    case VT_UNKNOWN: return TComPtr<IInterface>(s.VUnknown);
    case VT_DISPATCH: return TComPtr<IInterface>(static_cast<IInterface*>(s.VDispatch));
    default: RaiseCast(s.VType, target);
  }
}

TComPtr<IDispatch> ToDispatch(const TVarData& s, VARTYPE target) {
  switch (s.VType) {
    case VT_EMPTY: return {};
    case VT_DISPATCH: return TComPtr<IDispatch>(s.VDispatch);
    case VT_UNKNOWN: {
      if (!s.VUnknown) return {};
      // A null IUnknown gives a null result; a live one is asked for IDispatch through Supports,
      // and an object without it raises a cast.
      TComPtr<IDispatch> d = Supports<IDispatch>(s.VUnknown);
      if (!d) RaiseCast(s.VType, target);
      return d;
    }
    default: RaiseCast(s.VType, target);
  }
}

// ---- comparison ------------------------------------------------------------------------------

enum class TCmpClass : uint8_t { Empty, Null, SmallInt, Real, Currency, String, Boolean, Date, LargeInt, UInt64, Other };

// Integer kinds whose values fit in 32 signed bits share SmallInt; VT_UI4, VT_UINT and VT_I8 are
// LargeInt and VT_UI8 stands alone. VT_DECIMAL, VT_ERROR, interfaces and arrays fall to Other,
// which VarCompareValue refuses.
TCmpClass ClassOf(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_EMPTY: return TCmpClass::Empty;
    case VT_NULL: return TCmpClass::Null;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2: return TCmpClass::SmallInt;
    case VT_R4:
    case VT_R8: return TCmpClass::Real;
    case VT_CY: return TCmpClass::Currency;
    case VT_BSTR:
    case varUString:
    case varString: return TCmpClass::String;
    case VT_BOOL: return TCmpClass::Boolean;
    case VT_DATE: return TCmpClass::Date;
    case VT_UI4:
    case VT_UINT:
    case VT_I8: return TCmpClass::LargeInt;
    case VT_UI8: return TCmpClass::UInt64;
    default: return TCmpClass::Other;
  }
}

// The empty value of a class, as Unassigned reads against it.
TVarData EmptyOf(TCmpClass c) noexcept {
  // The payload is zeroed, so against a value of its class Unassigned reads as 0, 0.0, zero
  // currency, False or the zero date; strings get a varUString with a null payload, and the
  // remaining classes keep VT_EMPTY.
  TVarData d{};
  switch (c) {
    case TCmpClass::SmallInt: d.VType = VT_I4; break;
    case TCmpClass::Real: d.VType = VT_R8; break;
    case TCmpClass::Currency: d.VType = VT_CY; break;
    case TCmpClass::String: d.VType = varUString; break;
    case TCmpClass::Boolean: d.VType = VT_BOOL; break;
    case TCmpClass::Date: d.VType = VT_DATE; break;
    case TCmpClass::LargeInt: d.VType = VT_I8; break;
    case TCmpClass::UInt64: d.VType = VT_UI8; break;
    default: d.VType = VT_EMPTY; break;
  }
  return d;
}

template <class T>
TVariantRelationship Relate(T a, T b) noexcept {
  // With a NaN none of the three tests holds, hence vrNotEqual.
  if (a < b) return vrLessThan;
  if (b < a) return vrGreaterThan;
  if (a == b) return vrEqual;
  return vrNotEqual;  // unordered (NaN)
}

}  // namespace

// ---- errors ------------------------------------------------------------------------------------

void VarResultCheckFailed(HRESULT hr, VARTYPE sourceType, VARTYPE destType) {
  // Every case throws, so none falls through; DISP_E_TYPEMISMATCH names the two types passed in,
  // and any HRESULT not listed becomes an unexpected error.
  switch (hr) {
    case DISP_E_TYPEMISMATCH: RaiseCast(sourceType, destType);
    case DISP_E_OVERFLOW: RaiseOverflow();
    case DISP_E_BADINDEX: throw EVariantBadIndexError(SVarArrayBounds);
    case DISP_E_ARRAYISLOCKED: throw EVariantArrayLockedError(SVarArrayLocked);
    case DISP_E_BADVARTYPE: RaiseBadType();
    case E_INVALIDARG: throw EVariantInvalidArgError(SVarInvalidArg);
    case E_OUTOFMEMORY: throw EVariantOutOfMemoryError(SVarOutOfMemory);
    default: throw EVariantUnexpectedError(SVarUnexpected);
  }
}

// ---- Variant -----------------------------------------------------------------------------------

Variant::Variant(const Variant& o) : FData(OwnedCopy(o.FData)) {}

Variant& Variant::operator=(const Variant& o) {
  // The copy is made before the release, so a throwing OwnedCopy leaves the target unchanged and a
  // source held inside this Variant's own array is still read while alive.
  if (this != &o) {
    TVarData copy = OwnedCopy(o.FData);
    Release();
    FData = copy;
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    // Taken before the release: O may live inside what this Variant holds (an element of its array).
    const TVarData taken = o.FData;
    // Emptying the source keeps its destructor from releasing what this Variant now owns.
    o.FData.VType = VT_EMPTY;
    Release();
    FData = taken;
  }
  return *this;
}

void Variant::Release() noexcept {
  // Gives up exactly what OwnedCopy acquired. By-reference kinds of every base reach the default
  // branch, and the mask there excludes by-reference arrays, so nothing they point to is released.
  switch (FData.VType) {
    case VT_BSTR:
    // The temporary string adopts the payload and drops its reference when destroyed at the end of
    // the statement.
    case varUString: UnicodeString::Attach(FData.VUString); break;
    case varString: AnsiString::Attach(FData.VString); break;
    case VT_UNKNOWN:
      if (FData.VUnknown) FData.VUnknown->_Release();
      break;
    case VT_DISPATCH:
      if (FData.VDispatch) FData.VDispatch->_Release();
      break;
    default:
      if ((FData.VType & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) Detail::SafeArrayRelease(FData.VArray);
  }
  FData.VType = VT_EMPTY;
  // Zeroing both payload words leaves no stale pointer behind.
  FData.VRaw[0] = FData.VRaw[1] = 0;
}

void Variant::Clear() noexcept { Release(); }

// Takes a new reference on the interface before storing it; vt is stored as given.
void Variant::SetInterface(VARTYPE vt, IInterface* p) noexcept {
  if (p) p->_AddRef();
  FData.VUnknown = p;
  FData.VType = vt;
}

void Variant::SetInterface(VARTYPE vt, IDispatch* p) noexcept {
  if (p) p->_AddRef();
  FData.VDispatch = p;
  FData.VType = vt;
}

// The number is stored unchecked; only conversions from other kinds are range-checked by ToDate.
Variant Variant::FromDate(double v) noexcept {
  Variant r;
  r.FData.VType = VT_DATE;
  r.FData.VDate = v;
  return r;
}

Variant Variant::FromError(HRESULT code) noexcept {
  Variant r;
  r.FData.VType = VT_ERROR;
  r.FData.VError = code;
  return r;
}

// Built as a runtime UTF-16 string and retagged: VT_BSTR and varUString share one payload form,
// which View, OwnedCopy and Release handle alike.
Variant Variant::FromOleStr(const UnicodeString& s) noexcept {
  Variant r(s);
  r.FData.VType = VT_BSTR;
  return r;
}

Variant Variant::FromAnsiChar(char c) { return Variant(AnsiString(&c, 1)); }

Variant Variant::FromWideChar(char16_t c) { return Variant(UnicodeString(&c, 1)); }

// Retags an int32 Variant as VT_INT; the payload is the one VT_I4 uses.
Variant Variant::FromInt(int32_t v) noexcept {
  Variant r(v);
  r.FData.VType = VT_INT;
  return r;
}

Variant Variant::FromUInt(uint32_t v) noexcept {
  Variant r(v);
  r.FData.VType = VT_UINT;
  return r;
}

// The Variant takes over psa, and Release later hands it to Detail::SafeArrayRelease. A null or
// unknown descriptor, or a bare one with no element type, is refused before anything is taken; the
// type becomes VT_ARRAY with the element type, e.g. VT_ARRAY|VT_VARIANT.
Variant Variant::FromSafeArray(tagSAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (!psa || Failed(SafeArrayGetVartype(psa, &vt))) throw EVariantInvalidArgError(SVarInvalidArg);
  Variant r;
  r.FData.VType = VT_ARRAY | vt;
  r.FData.VArray = psa;
  return r;
}

Variant Variant::MakeByRef(VARTYPE vt, void* p) {
  // A VT_BYREF bit in vt is dropped and set again. The target must be a kind arrays can hold or a
  // runtime string kind; an array reference needs a holdable element type and no flag bits beyond
  // VT_TYPEMASK. The pointer is stored, not owned.
  const VARTYPE base = vt & ~VT_BYREF;
  bool ok;
  if (base & VT_ARRAY) ok = (base & ~VT_ARRAY) <= VT_TYPEMASK && SafeArrayElementSize(base & ~VT_ARRAY) != 0;
  else ok = base == varString || base == varUString || SafeArrayElementSize(base) != 0;
  if (!ok) RaiseBadType();
  if (!p) throw EVariantInvalidArgError(SVarInvalidArg);
  Variant r;
  r.FData.VType = base | VT_BYREF;
  r.FData.VPointer = p;
  return r;
}

tagSAFEARRAY* Variant::ArrayRef() const noexcept {
  // Follows by-reference Variant links, at most MaxByRefDepth + 1, without raising; returns null
  // for a non-array, a null reference or an over-long chain. A by-reference array yields the
  // descriptor pointer its target holds.
  const TVarData* cur = &FData;
  for (int depth = 0; depth <= MaxByRefDepth; ++depth) {
    if (cur->VType == (VT_BYREF | VT_VARIANT)) {
      if (!cur->VPointer) return nullptr;
      cur = &static_cast<const Variant*>(cur->VPointer)->FData;
      continue;
    }
    if (!(cur->VType & VT_ARRAY)) return nullptr;
    if (cur->VType & VT_BYREF) return cur->VPointer ? *static_cast<tagSAFEARRAY* const*>(cur->VPointer) : nullptr;
    return cur->VArray;
  }
  return nullptr;
}

// Reads through references and takes ownership, so the result stays valid after the referenced
// storage is gone.
Variant Variant::Dereferenced() const { return FromData(OwnedCopy(View(FData))); }

// The target code given to each conversion names the wanted type in cast-error messages.
int32_t Variant::AsInt32() const { return ToInt<int32_t>(View(FData), VT_I4); }
uint32_t Variant::AsUInt32() const { return ToInt<uint32_t>(View(FData), VT_UI4); }
int64_t Variant::AsInt64() const { return ToInt<int64_t>(View(FData), VT_I8); }
uint64_t Variant::AsUInt64() const { return ToInt<uint64_t>(View(FData), VT_UI8); }
double Variant::AsDouble() const { return ToDouble(View(FData), VT_R8); }
Currency Variant::AsCurrency() const { return ToCurrency(View(FData), VT_CY); }
bool Variant::AsBoolean() const { return ToBool(View(FData), VT_BOOL); }
double Variant::AsDate() const { return ToDate(View(FData), VT_DATE); }
TOleDecimal Variant::AsDecimal() const { return ToDecimal(View(FData), VT_DECIMAL); }
UnicodeString Variant::AsUnicodeString() const { return ToUString(View(FData), varUString); }
AnsiString Variant::AsAnsiString() const { return ToAString(View(FData), varString); }
TComPtr<IInterface> Variant::AsInterface() const { return ToUnknown(View(FData), VT_UNKNOWN); }
TComPtr<IDispatch> Variant::AsDispatch() const { return ToDispatch(View(FData), VT_DISPATCH); }

// VarAsType builds the new value first, so a throwing conversion leaves this Variant unchanged.
void Variant::ChangeType(VARTYPE vt) { *this = VarAsType(*this, vt); }

Variant Null() noexcept {
  Variant v;
  TVariantAccess::Data(v).VType = VT_NULL;
  return v;
}

Variant Unassigned() noexcept { return Variant(); }

// An omitted optional parameter: VT_ERROR holding DISP_E_PARAMNOTFOUND, which VarIsEmptyParam
// recognises.
Variant EmptyParam() noexcept { return Variant::FromError(DISP_E_PARAMNOTFOUND); }

// ---- type queries ------------------------------------------------------------------------------

namespace {
// The type a query sees: by-reference kinds read through, without raising.
VARTYPE SeenType(const Variant& v) noexcept {
  // Strips VT_BYREF from the type reached, so a reference to an int32 reports VT_I4; a null
  // reference or an over-long chain reads as VT_EMPTY.
  const TVarData* cur = &v.Data();
  for (int depth = 0; depth <= MaxByRefDepth; ++depth) {
    if (cur->VType != (VT_BYREF | VT_VARIANT)) return cur->VType & ~VT_BYREF;
    if (!cur->VPointer) return VT_EMPTY;
    cur = &static_cast<const Variant*>(cur->VPointer)->Data();
  }
  return VT_EMPTY;
}
}  // namespace

// Reports v.VType() directly, while the queries after it use SeenType and so look through
// references.
VARTYPE VarType(const Variant& v) noexcept { return v.VType(); }
bool VarIsType(const Variant& v, VARTYPE vt) noexcept { return SeenType(v) == vt; }
bool VarIsEmpty(const Variant& v) noexcept { return SeenType(v) == VT_EMPTY; }
bool VarIsNull(const Variant& v) noexcept { return SeenType(v) == VT_NULL; }

// Clear means Empty or an interface kind holding a null pointer; a null reference makes View
// throw, which reads as not clear.
bool VarIsClear(const Variant& v) noexcept {
  const VARTYPE t = SeenType(v);
  if (t == VT_EMPTY) return true;
  if (t != VT_UNKNOWN && t != VT_DISPATCH) return false;
  try {
    const TVarData s = View(v.Data());
    return t == VT_UNKNOWN ? s.VUnknown == nullptr : s.VDispatch == nullptr;
  } catch (...) {
    return false;
  }
}

bool VarIsEmptyParam(const Variant& v) noexcept {
  if (SeenType(v) != VT_ERROR) return false;
  try {
    return View(v.Data()).VError == DISP_E_PARAMNOTFOUND;
  } catch (...) {
    return false;
  }
}

bool VarIsStr(const Variant& v) noexcept { return IsStrType(SeenType(v)); }

// Booleans count as ordinal; dates, text and decimals do not.
bool VarIsOrdinal(const Variant& v) noexcept {
  switch (SeenType(v)) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_BOOL: return true;
    default: return false;
  }
}

// Currency and decimal count as floating kinds here.
bool VarIsFloat(const Variant& v) noexcept {
  switch (SeenType(v)) {
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: return true;
    default: return false;
  }
}

bool VarIsNumeric(const Variant& v) noexcept { return VarIsOrdinal(v) || VarIsFloat(v); }
// Uses ArrayRef, so a reference to an array counts as an array.
bool VarIsArray(const Variant& v) noexcept { return v.ArrayRef() != nullptr; }
bool VarIsByRef(const Variant& v) noexcept { return v.IsByRef(); }

UnicodeString VarTypeAsText(VARTYPE vt) {
  // Indexed by the type code with flag bits masked off; code 15 has no entry.
  static const char16_t* const Names[] = {
      u"Empty",   u"Null",     u"Smallint", u"Integer", u"Single",  u"Double",   u"Currency", u"Date",
      u"OleStr",  u"Dispatch", u"Error",    u"Boolean", u"Variant", u"Unknown",  u"Decimal",  nullptr,
      u"ShortInt", u"Byte",    u"Word",     u"LongWord", u"Int64",  u"UInt64"};
  const VARTYPE base = vt & VT_TYPEMASK;
  UnicodeString name;
  if (base < std::size(Names) && Names[base]) name = Names[base];
  else if (base == varString) name = u"String";
  else if (base == 0x0101) name = u"Any";
  else if (base == varUString) name = u"UnicodeString";
  else name = u"$" + IntToHex(base, 4);
  // Prefixes stack with ByRef outermost: VT_BYREF|VT_ARRAY|VT_I4 gives "ByRef Array Integer"; a
  // code without a name prints as "$" and four hex digits.
  if (vt & VT_ARRAY) name = u"Array " + name;
  if (vt & VT_BYREF) name = u"ByRef " + name;
  return name;
}

// ---- conversions -------------------------------------------------------------------------------

Variant VarAsType(const Variant& v, VARTYPE vt) {
  // A by-reference target is a bad type.
  if (vt & VT_BYREF) RaiseBadType();
  const TVarData s = View(v.Data());
  // The same kind, or VT_VARIANT as target, returns an owned copy of the view, so a reference
  // comes back as the value it points to.
  if (s.VType == vt || vt == VT_VARIANT) return FromData(OwnedCopy(s));
  // An array converts only to its own exact type.
  if ((vt & VT_ARRAY) || (s.VType & VT_ARRAY)) RaiseCast(s.VType, vt);
  switch (vt) {
    case VT_EMPTY: return Variant();
    case VT_I1: return Variant(ToInt<int8_t>(s, vt));
    case VT_UI1: return Variant(ToInt<uint8_t>(s, vt));
    case VT_I2: return Variant(ToInt<int16_t>(s, vt));
    case VT_UI2: return Variant(ToInt<uint16_t>(s, vt));
    case VT_I4: return Variant(ToInt<int32_t>(s, vt));
    case VT_UI4: return Variant(ToInt<uint32_t>(s, vt));
    case VT_INT: return Variant::FromInt(ToInt<int32_t>(s, vt));
    case VT_UINT: return Variant::FromUInt(ToInt<uint32_t>(s, vt));
    case VT_I8: return Variant(ToInt<int64_t>(s, vt));
    case VT_UI8: return Variant(ToInt<uint64_t>(s, vt));
    case VT_R4: {
      const double d = ToDouble(s, vt);
      // Finite values beyond FLT_MAX overflow; infinities and NaN pass to the float as they are.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) RaiseOverflow();
      return Variant(static_cast<float>(d));
    }
    case VT_R8: return Variant(ToDouble(s, vt));
    case VT_DATE: return Variant::FromDate(ToDate(s, vt));
    case VT_CY: return Variant(ToCurrency(s, vt));
    case VT_BOOL: return Variant(ToBool(s, vt));
    case VT_DECIMAL: return Variant(ToDecimal(s, vt));
    case VT_BSTR: return Variant::FromOleStr(ToUString(s, vt));
    case varUString: return Variant(ToUString(s, vt));
    case varString: return Variant(ToAString(s, vt));
    case VT_UNKNOWN: return Variant(ToUnknown(s, vt));
    case VT_DISPATCH: return Variant(ToDispatch(s, vt));
    case VT_NULL:
    // Null and Error are never produced by conversion.
    case VT_ERROR: RaiseCast(s.VType, vt);
    default: RaiseBadType();
  }
}

UnicodeString VarToStr(const Variant& v) {
  const TVarData s = View(v.Data());
  // Null reads as an empty string here, whereas ToUString raises a cast for it.
  if (s.VType == VT_NULL) return UnicodeString();
  return ToUString(s, varUString);
}

Variant VarToOle(const Variant& v) {
  const VARTYPE t = SeenType(v);
  // The runtime's own string kinds become VT_BSTR, as they never cross a COM boundary.
  if (t == varUString || t == varString) return Variant::FromOleStr(ToUString(View(v.Data()), VT_BSTR));
  // OwnedCopy gives r its own array, so the rewrite below leaves v untouched; a reference keeps
  // its by-reference type and is returned as it is.
  Variant r = v;
  if (r.VType() != (VT_ARRAY | VT_VARIANT)) return r;
  // The elements of a Variant array cross the boundary as well; R's array is a fresh copy of our own.
  tagSAFEARRAY* psa = r.ArrayRef();
  uint64_t count = 1;
  // Elements of all dimensions together: bounds of 2 and 3 give 6.
  for (uint32_t i = 0; i < psa->cDims; ++i) count *= psa->rgsabound[i].cElements;
  void* data = nullptr;
  // The lock keeps the data in place while elements are replaced; it is undone on both the normal
  // and the exception path.
  VarResultCheck(SafeArrayAccessData(psa, &data));
  try {
    Variant* elems = static_cast<Variant*>(data);
    // Data is null for an array without elements, which ends the loop at once.
    for (uint64_t i = 0; data && i < count; ++i) {
      const VARTYPE et = SeenType(elems[i]);
      // Nested Variant arrays are converted recursively through their own copies.
      if (et == varUString || et == varString || et == (VT_ARRAY | VT_VARIANT)) elems[i] = VarToOle(elems[i]);
    }
  } catch (...) {
    SafeArrayUnaccessData(psa);
    throw;
  }
  SafeArrayUnaccessData(psa);
  return r;
}

// ---- comparison --------------------------------------------------------------------------------

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  TVarData x = View(a.Data()), y = View(b.Data());
  TCmpClass cx = ClassOf(x.VType), cy = ClassOf(y.VType);
  // Decimals, errors, interfaces and arrays cannot be compared at all.
  if (cx == TCmpClass::Other || cy == TCmpClass::Other) RaiseInvalidOp();
  // Null equals only Null; against anything else the answer is not-equal, never less or greater.
  if (cx == TCmpClass::Null || cy == TCmpClass::Null) return cx == cy ? vrEqual : vrNotEqual;
  if (cx == TCmpClass::Empty && cy == TCmpClass::Empty) return vrEqual;
  // Empty takes the zero value of the other side's class, so Empty against 5 compares 0 with 5 and
  // Empty against text compares as text.
  if (cx == TCmpClass::Empty) {
    x = EmptyOf(cy);
    cx = cy;
  } else if (cy == TCmpClass::Empty) {
    y = EmptyOf(cx);
    cy = cx;
  }
  // Dates win over every other class, then currency, then floats: a date against text parses the
  // text as a date, and currency against a double compares as currency.
  if (cx == TCmpClass::Date || cy == TCmpClass::Date) return Relate(ToDate(x, VT_DATE), ToDate(y, VT_DATE));
  if (cx == TCmpClass::Currency || cy == TCmpClass::Currency)
    return Relate(ToCurrency(x, VT_CY).Value, ToCurrency(y, VT_CY).Value);
  if (cx == TCmpClass::Real || cy == TCmpClass::Real) return Relate(ToDouble(x, VT_R8), ToDouble(y, VT_R8));
  const bool sx = cx == TCmpClass::String, sy = cy == TCmpClass::String;
  if (sx && sy) {
    // Two texts compare with CompareStr on their UTF-16 form.
    const int c = CompareStr(ToUString(x, varUString).view(), ToUString(y, varUString).view());
    return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual;
  }
  if (sx || sy) {
    // Text against a Boolean compares truth values, so "False" equals False; text against a number
    // compares as doubles, so "10" is greater than 9.
    if (cx == TCmpClass::Boolean || cy == TCmpClass::Boolean)
      return Relate(int(ToBool(x, VT_BOOL)), int(ToBool(y, VT_BOOL)));
    return Relate(ToDouble(x, VT_R8), ToDouble(y, VT_R8));
  }
  if (cx == TCmpClass::Boolean && cy == TCmpClass::Boolean) return Relate(int(x.VBoolean != 0), int(y.VBoolean != 0));
  // Integers (and Booleans as -1/0) by their true values, so that a negative number stays below every
  // unsigned one.
  return Relate(IntegerValue(x, VT_I8), IntegerValue(y, VT_I8));
}

// ---- arrays ------------------------------------------------------------------------------------

namespace {

tagSAFEARRAY* ArrayOf(const Variant& a) {
  tagSAFEARRAY* psa = a.ArrayRef();
  // A Variant that is neither an array nor a reference to one raises the not-an-array error.
  if (!psa) throw EVariantNotAnArrayError(SVarNotArray);
  return psa;
}

VARTYPE ElementTypeOf(tagSAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  if (HRESULT hr = SafeArrayGetVartype(psa, &vt); Failed(hr)) VarResultCheckFailed(hr);
  return vt;
}

void CheckIndices(tagSAFEARRAY* psa, std::span<const int32_t> indices) {
  // A wrong number of indices raises the bad-index error, just as an out-of-range index does.
  if (indices.size() != SafeArrayGetDim(psa)) throw EVariantBadIndexError(SVarArrayBounds);
}

// Plain elements travel through a Variant's payload, so a descriptor whose element size no longer
// matches its element type must not be copied from or into it.
void CheckPlainElementSize(tagSAFEARRAY* psa, VARTYPE vt) {
  if (SafeArrayGetElemsize(psa) != SafeArrayElementSize(vt)) throw EVariantUnexpectedError(SVarUnexpected);
}

}  // namespace

Variant VarArrayCreate(std::span<const int32_t> bounds, VARTYPE elementType) {
  // Bounds come in pairs, low then high, one pair per dimension, first dimension first: {1, 3, 0,
  // 1} is 3 by 2.
  if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() / 2 > SafeArrayMaxDims)
    throw EVariantArrayCreateError(SVarArrayCreate);
  if (SafeArrayElementSize(elementType) == 0) RaiseBadType();
  const std::size_t dims = bounds.size() / 2;
  std::vector<tagSAFEARRAYBOUND> b(dims);
  uint64_t total = SafeArrayElementSize(elementType);
  bool tooBig = false, anyEmpty = false;
  for (std::size_t i = 0; i < dims; ++i) {
    // Computed in 64 bits: {1, 0} gives an empty dimension, {5, 3} gives -1 and is refused.
    const int64_t count = int64_t(bounds[2 * i + 1]) - int64_t(bounds[2 * i]) + 1;
    if (count < 0 || count > int64_t(UINT32_MAX)) throw EVariantArrayCreateError(SVarArrayCreate);
    b[i] = tagSAFEARRAYBOUND{static_cast<uint32_t>(count), bounds[2 * i]};
    if (count == 0) anyEmpty = true;
    if (__builtin_mul_overflow(total, uint64_t(count), &total)) tooBig = true;
  }
  // An empty dimension means no data, so the size limit applies only when every dimension has
  // elements; refusing here reports out of memory instead of a generic creation error.
  if (!anyEmpty && (tooBig || total > SafeArrayMaxDataBytes)) throw EVariantOutOfMemoryError(SVarOutOfMemory);
  tagSAFEARRAY* psa = SafeArrayCreate(elementType, b);
  if (!psa) throw EVariantArrayCreateError(SVarArrayCreate);
  return Variant::FromSafeArray(psa);
}

Variant VarArrayOf(std::span<const Variant> values) {
  // The limit keeps the upper bound, count - 1 over a lower bound of 0, within int32_t.
  if (values.size() > INT32_MAX) throw EVariantArrayCreateError(SVarArrayCreate);
  tagSAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(values.size()));
  if (!psa) throw EVariantArrayCreateError(SVarArrayCreate);
  // R owns the array before it is filled, so a throw while copying still frees it through r.
  Variant r = Variant::FromSafeArray(psa);
  void* data = nullptr;
  VarResultCheck(SafeArrayAccessData(psa, &data));
  try {
    Variant* elems = static_cast<Variant*>(data);
    // Each value is copied with Variant assignment into the locked data.
    for (std::size_t i = 0; i < values.size(); ++i) elems[i] = values[i];
  } catch (...) {
    SafeArrayUnaccessData(psa);
    throw;
  }
  SafeArrayUnaccessData(psa);
  return r;
}

int32_t VarArrayDimCount(const Variant& a) { return static_cast<int32_t>(SafeArrayGetDim(ArrayOf(a))); }

int32_t VarArrayLowBound(const Variant& a, int32_t dim) {
  int32_t v = 0;
  // Checked before the unsigned cast, so a negative dimension raises the bad-index error directly.
  if (dim < 1) throw EVariantBadIndexError(SVarArrayBounds);
  if (HRESULT hr = SafeArrayGetLBound(ArrayOf(a), static_cast<uint32_t>(dim), &v); Failed(hr)) VarResultCheckFailed(hr);
  return v;
}

int32_t VarArrayHighBound(const Variant& a, int32_t dim) {
  int32_t v = 0;
  if (dim < 1) throw EVariantBadIndexError(SVarArrayBounds);
  if (HRESULT hr = SafeArrayGetUBound(ArrayOf(a), static_cast<uint32_t>(dim), &v); Failed(hr)) VarResultCheckFailed(hr);
  return v;
}

Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices) {
  tagSAFEARRAY* psa = ArrayOf(a);
  CheckIndices(psa, indices);
  const VARTYPE vt = ElementTypeOf(psa);
  Variant r;
  HRESULT hr = S_OK;
  switch (vt) {
    // A Variant element is copied into r with Variant semantics.
    case VT_VARIANT: hr = SafeArrayGetElement(psa, indices, &r); break;
    case VT_BSTR: {
      UnicodeString s;
      hr = SafeArrayGetElement(psa, indices, &s);
      // Read as a runtime string and retagged, so the result keeps the array's VT_BSTR kind.
      r = Variant::FromOleStr(s);
      break;
    }
    case VT_UNKNOWN: {
      TComPtr<IInterface> p;
      hr = SafeArrayGetElement(psa, indices, &p);
      r = Variant(p);
      break;
    }
    case VT_DISPATCH: {
      TComPtr<IDispatch> p;
      hr = SafeArrayGetElement(psa, indices, &p);
      r = Variant(p);
      break;
    }
    default: {
      CheckPlainElementSize(psa, vt);
      TVarData& d = TVariantAccess::Data(r);
      // Plain elements are copied straight into the payload bytes; the type is set only on
      // success, so a failed read leaves r Empty.
      hr = SafeArrayGetElement(psa, indices, d.VRaw);
      if (Succeeded(hr)) d.VType = vt;
    }
  }
  if (Failed(hr)) VarResultCheckFailed(hr);
  return r;
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices) {
  tagSAFEARRAY* psa = ArrayOf(a);
  CheckIndices(psa, indices);
  const VARTYPE vt = ElementTypeOf(psa);
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_VARIANT: hr = SafeArrayPutElement(psa, indices, &value); break;
    case VT_BSTR: {
      // The value is converted to the element kind before the array is touched, so a failed
      // conversion leaves the element as it was.
      const UnicodeString s = value.AsUnicodeString();
      hr = SafeArrayPutElement(psa, indices, &s);
      break;
    }
    case VT_UNKNOWN: {
      const TComPtr<IInterface> p = value.AsInterface();
      hr = SafeArrayPutElement(psa, indices, &p);
      break;
    }
    case VT_DISPATCH: {
      const TComPtr<IDispatch> p = value.AsDispatch();
      hr = SafeArrayPutElement(psa, indices, &p);
      break;
    }
    default: {
      CheckPlainElementSize(psa, vt);
      // VarAsType gives a payload of exactly the element kind, and the put copies its first bytes
      // by element size.
      const Variant converted = VarAsType(value, vt);
      hr = SafeArrayPutElement(psa, indices, converted.Data().VRaw);
    }
  }
  if (Failed(hr)) VarResultCheckFailed(hr);
}

// ---- the text hook of Format ---------------------------------------------------------------------

namespace {
// Null renders as empty text, through VarToStr.
UnicodeString VariantTextForFormat(const Variant& v) { return VarToStr(v); }
// The comma expression runs the assignment while this file's static objects are initialised,
// installing the hook that Format calls for Variant arguments.
const bool TextHookInstalled = (Detail::GVariantToText = &VariantTextForFormat, true);
}  // namespace

}  // namespace Vesk
