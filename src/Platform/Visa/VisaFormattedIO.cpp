/*
 * Converts between Variants and the text and binary forms that formatted I/O reads and writes: it
 * parses numbers and lists out of received text, formats numbers and lists for sending, and finds,
 * decodes and encodes IEEE 488.2 blocks. Elements flattens a value or a one-dimensional array into
 * Variants, and NewArray, PutElement and ToArray build a result array of the requested element
 * type. ScanIEEEBlock only locates a block inside buffered bytes; the caller then passes the
 * located span to DecodeIEEEBlock. Each exported function catches exceptions and answers a VISA
 * status.
 */
#include "Platform/Visa/VisaFormattedIO.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "Platform/Variants/SafeArrays.h"
#include "Platform/Visa/Visa.h"

namespace Vesk::Visa {

namespace {

// The most digits a definite block's length may have (the format's limit).
constexpr std::size_t cMaxLengthDigits = 9;

// Blank means space, tab, CR or LF; it is used both to trim tokens and to skip what comes before a
// block.
bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

// The byte width of the block element types; Bool, BSTR and Any get 0, which DecodeIEEEBlock
// rejects.
uint32_t ElementSize(uint32_t Type) {
  switch (Type) {
    case cTypeUI1: return 1;
    case cTypeI2: return 2;
    case cTypeI4:
    case cTypeR4: return 4;
    case cTypeR8: return 8;
    default: return 0;
  }
}

// Copies Size bytes, reversed when Swap is set: with Size 4, To[0] gets From[3] and To[3] gets
// From[0]. At both calls To and From are different buffers.
void CopyOrdered(unsigned char* To, const unsigned char* From, uint32_t Size, bool Swap) {
  for (uint32_t K = 0; K < Size; ++K) To[K] = From[Swap ? Size - 1 - K : K];
}

// This machine is little-endian; an instrument that is not wants its bytes turned.
constexpr bool cLittleEndian = std::endian::native == std::endian::little;

// The elements of a one-dimensional array (or one value) as Variants.
int32_t Elements(const Variant& Data, std::vector<Variant>& Out) {
  // Dereferenced reads a by-reference Variant through to its value.
  const Variant V = Data.Dereferenced();
  if (!V.IsArray()) {
    Out.push_back(V);
    return VI_SUCCESS;
  }
  tagSAFEARRAY* Array = V.ArrayRef();
  VARTYPE Vt = VT_EMPTY;
  int32_t Low = 0, High = -1;
  // Only one-dimensional arrays with readable bounds and type pass; an empty array has High = Low
  // - 1, so the loop adds nothing.
  if (!Array || SafeArrayGetDim(Array) != 1 || SafeArrayGetVartype(Array, &Vt) != S_OK ||
      SafeArrayGetLBound(Array, 1, &Low) != S_OK || SafeArrayGetUBound(Array, 1, &High) != S_OK)
    return VI_ERROR_INV_PARAMETER;
  for (int32_t I = Low; I <= High; ++I) {
    const int32_t Index[1] = {I};
    // Only the listed numeric element types and VT_VARIANT are read; any other type, VT_BSTR or
    // VT_BOOL among them, answers VI_ERROR_INV_PARAMETER.
    switch (Vt) {
#define VESK_ELEMENT(VT, CType)                                                            \
  case VT: {                                                                               \
    CType E{};                                                                             \
    if (SafeArrayGetElement(Array, std::span<const int32_t>(Index), &E) != S_OK) return VI_ERROR_INV_PARAMETER; \
    Out.emplace_back(E);                                                                   \
    break;                                                                                 \
  }
      VESK_ELEMENT(VT_UI1, uint8_t)
      VESK_ELEMENT(VT_I1, int8_t)
      VESK_ELEMENT(VT_I2, int16_t)
      VESK_ELEMENT(VT_UI2, uint16_t)
      VESK_ELEMENT(VT_I4, int32_t)
      VESK_ELEMENT(VT_UI4, uint32_t)
      VESK_ELEMENT(VT_I8, int64_t)
      VESK_ELEMENT(VT_R4, float)
      VESK_ELEMENT(VT_R8, double)
#undef VESK_ELEMENT
      case VT_VARIANT: {
        Variant E;
        if (SafeArrayGetElement(Array, std::span<const int32_t>(Index), &E) != S_OK) return VI_ERROR_INV_PARAMETER;
        Out.push_back(std::move(E));
        break;
      }
      default: return VI_ERROR_INV_PARAMETER;
    }
  }
  return VI_SUCCESS;
}

// A new one-dimensional array of Type with Count elements, or null.
tagSAFEARRAY* NewArray(uint32_t Type, std::size_t Count) {
  // SafeArrayCreateVector takes a 32-bit count, so a larger count gives null, which the callers
  // answer as VI_ERROR_ALLOC.
  if (Count > std::numeric_limits<uint32_t>::max()) return nullptr;
  // cTypeAny builds a VT_VARIANT array; for every other type the constant itself is used as the
  // VARTYPE.
  return SafeArrayCreateVector(static_cast<VARTYPE>(Type == cTypeAny ? VT_VARIANT : Type), 0,
                               static_cast<uint32_t>(Count));
}

int32_t PutElement(tagSAFEARRAY* Array, int32_t I, const Variant& V, uint32_t Type) {
  const int32_t Index[1] = {I};
  const std::span<const int32_t> At(Index);
  // The As* conversions may throw on a value they cannot convert, and that case answers
  // VI_ERROR_INV_FMT. The narrowing casts wrap, but ParseList has already range-checked each item
  // for the same Type.
  try {
    switch (Type) {
      case cTypeUI1: { const uint8_t E = static_cast<uint8_t>(V.AsInt32()); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeI2: { const int16_t E = static_cast<int16_t>(V.AsInt32()); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeI4: { const int32_t E = V.AsInt32(); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeR4: { const float E = static_cast<float>(V.AsDouble()); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeR8: { const double E = V.AsDouble(); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeBool: { const VARIANT_BOOL E = V.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE; return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeBSTR: { const UnicodeString E = V.AsUnicodeString(); return SafeArrayPutElement(Array, At, &E) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC; }
      case cTypeAny: return SafeArrayPutElement(Array, At, &V) == S_OK ? VI_SUCCESS : VI_ERROR_ALLOC;
      default: return VI_ERROR_INV_PARAMETER;
    }
  } catch (...) {
    return VI_ERROR_INV_FMT;
  }
}

// On a failing element the partly filled array is destroyed; on success the array passes to Out.
int32_t ToArray(const std::vector<Variant>& Items, uint32_t Type, Variant& Out) {
  tagSAFEARRAY* Array = NewArray(Type, Items.size());
  if (!Array) return VI_ERROR_ALLOC;
  for (std::size_t K = 0; K < Items.size(); ++K)
    if (const int32_t S = PutElement(Array, static_cast<int32_t>(K), Items[K], Type); S != VI_SUCCESS) {
      SafeArrayDestroy(Array);
      return S;
    }
  Out = Variant::FromSafeArray(Array);
  return VI_SUCCESS;
}

// A leading '+' is stripped because from_chars does not accept it, and the whole text must be
// consumed: "+2.5e3" gives 2500, "1.5V" fails.
bool ParseDouble(std::string_view S, double& Value) {
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
  return Error == std::errc() && End == S.data() + S.size();
}

}  // namespace

// Answers bsNeedMore when more bytes could still complete a block and bsMalformed when none can.
// On bsComplete, Block holds the data's start, its length and the offset just past the block.
TBlockScan ScanIEEEBlock(std::string_view Bytes, bool SeekToBlock, TIEEEBlock& Block) noexcept {
  std::size_t At = 0;
  // When seeking, anything before the first '#' is skipped; otherwise only blanks may come before
  // it.
  if (SeekToBlock) {
    At = Bytes.find('#');
    if (At == std::string_view::npos) return bsNeedMore;
  } else {
    while (At < Bytes.size() && IsBlank(Bytes[At])) ++At;
    if (At == Bytes.size()) return bsNeedMore;
    if (Bytes[At] != '#') return bsMalformed;
  }
  // Both the '#' and the digit-count character must be present before anything can be decided.
  if (At + 2 > Bytes.size()) return bsNeedMore;
  const char DigitCount = Bytes[At + 1];
  if (DigitCount < '0' || DigitCount > '9') return bsMalformed;
  if (DigitCount == '0') {
    // Indefinite: the data runs to the line feed that ends the message.
    const std::size_t End = Bytes.find('\n', At + 2);
    if (End == std::string_view::npos) return bsNeedMore;
    // The data excludes the line feed, while the next offset lies past it: "#0AB\n" gives {2, 2,
    // 5}.
    Block = {At + 2, End - (At + 2), End + 1};
    return bsComplete;
  }
  const std::size_t Digits = static_cast<std::size_t>(DigitCount - '0');
  // At most nine digits keep Length below 10^9, so the loop below cannot overflow.
  if (Digits > cMaxLengthDigits) return bsMalformed;
  if (At + 2 + Digits > Bytes.size()) {
    // "#3" followed by fewer digits: what did come must be digits.
    for (std::size_t K = At + 2; K < Bytes.size(); ++K)
      if (Bytes[K] < '0' || Bytes[K] > '9') return bsMalformed;
    return bsNeedMore;
  }
  std::size_t Length = 0;
  for (std::size_t K = 0; K < Digits; ++K) {
    const char C = Bytes[At + 2 + K];
    if (C < '0' || C > '9') return bsMalformed;
    Length = Length * 10 + static_cast<std::size_t>(C - '0');
  }
  const std::size_t Start = At + 2 + Digits;
  // Written as a subtraction so that Start + Length cannot overflow; the check above guarantees
  // Start <= size. For "#3005hello", Digits 3, Length 5 and Start 5 give {5, 5, 10}.
  if (Length > Bytes.size() - Start) return bsNeedMore;
  Block = {Start, Length, Start + Length};
  return bsComplete;
}

int32_t DecodeIEEEBlock(std::string_view Data, uint32_t Type, bool BigEndian, Variant& Out) noexcept {
  const uint32_t Size = ElementSize(Type);
  if (Size == 0) return VI_ERROR_INV_PARAMETER;
  // The byte count must be a whole number of elements: 6 bytes as I4 answer VI_ERROR_INV_FMT,
  // while 8 bytes as I2 give 4 elements.
  if (Data.size() % Size != 0) return VI_ERROR_INV_FMT;
  tagSAFEARRAY* Array = NewArray(Type, Data.size() / Size);
  if (!Array) return VI_ERROR_ALLOC;
  void* Raw = nullptr;
  // Empty data gives an empty array without touching its data.
  if (!Data.empty()) {
    if (SafeArrayAccessData(Array, &Raw) != S_OK) {
      SafeArrayDestroy(Array);
      return VI_ERROR_ALLOC;
    }
    // A swap is needed when the instrument's order differs from this machine's (a big-endian
    // instrument on a little-endian host, or the reverse); single bytes are never swapped.
    const bool Swap = BigEndian == cLittleEndian && Size > 1;
    for (std::size_t K = 0; K < Data.size(); K += Size)
      CopyOrdered(static_cast<unsigned char*>(Raw) + K, reinterpret_cast<const unsigned char*>(Data.data()) + K, Size, Swap);
    SafeArrayUnaccessData(Array);
  }
  // If wrapping the array throws, the array is destroyed here, since no Variant owns it yet.
  try {
    Out = Variant::FromSafeArray(Array);
  } catch (...) {
    SafeArrayDestroy(Array);
    return VI_ERROR_ALLOC;
  }
  return VI_SUCCESS;
}

int32_t EncodeIEEEBlock(const Variant& Data, bool BigEndian, std::string& Out) noexcept {
  try {
    const Variant V = Data.Dereferenced();
    // The element type is taken from the array before it is flattened; a single value is
    // overridden to R8 below.
    VARTYPE Vt = static_cast<VARTYPE>(V.VType() & ~VT_ARRAY);
    std::vector<Variant> Items;
    if (const int32_t S = Elements(V, Items); S != VI_SUCCESS) return S;
    // VT_I1 is sent as single bytes, VT_UI2 as I2 and VT_UI4 as I4; VT_VARIANT arrays, single
    // values and VT_I8 all go as 8-byte doubles.
    if (Vt == VT_VARIANT || !V.IsArray()) Vt = VT_R8;  // mixed or single values go as doubles
    uint32_t Type = Vt == VT_UI1 || Vt == VT_I1 ? cTypeUI1 : Vt == VT_I2 || Vt == VT_UI2 ? cTypeI2
                    : Vt == VT_I4 || Vt == VT_UI4 ? cTypeI4 : Vt == VT_R4 ? cTypeR4 : cTypeR8;
    const uint32_t Size = ElementSize(Type);
    const bool Swap = BigEndian == cLittleEndian && Size > 1;
    // Out is cleared only after Elements succeeds, so a rejected array leaves Out unchanged.
    Out.clear();
    for (const Variant& E : Items) {
      unsigned char Bytes[8];
      switch (Type) {
        case cTypeUI1: { const auto X = static_cast<uint8_t>(E.AsInt32()); std::memcpy(Bytes, &X, 1); break; }
        case cTypeI2: { const auto X = static_cast<int16_t>(E.AsInt32()); std::memcpy(Bytes, &X, 2); break; }
        // AsInt64 followed by a truncating cast keeps the 32 bits of a VT_UI4 value above
        // INT32_MAX, such as 4000000000.
        case cTypeI4: { const auto X = static_cast<int32_t>(E.AsInt64()); std::memcpy(Bytes, &X, 4); break; }
        case cTypeR4: { const auto X = static_cast<float>(E.AsDouble()); std::memcpy(Bytes, &X, 4); break; }
        default: { const double X = E.AsDouble(); std::memcpy(Bytes, &X, 8); break; }
      }
      unsigned char Ordered[8];
      CopyOrdered(Ordered, Bytes, Size, Swap);
      Out.append(reinterpret_cast<const char*>(Ordered), Size);
    }
    return VI_SUCCESS;
  } catch (...) {
    return VI_ERROR_INV_PARAMETER;
  }
}

// The digit count followed by the decimal length: 1234 gives "#41234" and 0 gives "#10".
std::string IEEEBlockHeader(std::size_t Length) {
  const std::string Digits = std::to_string(Length);
  return "#" + std::to_string(Digits.size()) + Digits;
}

// BSTR keeps the trimmed text and Any gives a double when the text parses, otherwise the text;
// every other type must parse as a number and fit.
int32_t ParseNumberToken(std::string_view Token, uint32_t Type, Variant& Out) noexcept {
  const std::string_view T = Trimmed(Token);
  try {
    if (Type == cTypeBSTR) {
      Out = Variant(UnicodeString(AnsiToUnicode(AnsiString(T.data(), T.size()))));
      return VI_SUCCESS;
    }
    double Value = 0;
    const bool IsNumber = ParseDouble(T, Value);
    if (Type == cTypeAny) {
      Out = IsNumber ? Variant(Value) : Variant(AnsiToUnicode(AnsiString(T.data(), T.size())));
      return VI_SUCCESS;
    }
    if (!IsNumber) return VI_ERROR_INV_FMT;
    // Requires a finite, whole value within range: for I2, "3.0" gives 3, while "3.5" and "40000"
    // answer VI_ERROR_INV_FMT.
    auto Integral = [&](double Low, double High) { return std::isfinite(Value) && Value == std::trunc(Value) && Value >= Low && Value <= High; };
    switch (Type) {
      case cTypeR8: Out = Variant(Value); return VI_SUCCESS;
      case cTypeR4:
        // Finite values beyond float's range are rejected; infinities and NaN pass through
        // unchanged.
        if (std::isfinite(Value) && std::fabs(Value) > std::numeric_limits<float>::max()) return VI_ERROR_INV_FMT;
        Out = Variant(static_cast<float>(Value));
        return VI_SUCCESS;
      case cTypeI4:
        if (!Integral(-2147483648.0, 2147483647.0)) return VI_ERROR_INV_FMT;
        Out = Variant(static_cast<int32_t>(Value));
        return VI_SUCCESS;
      case cTypeI2:
        if (!Integral(-32768.0, 32767.0)) return VI_ERROR_INV_FMT;
        Out = Variant(static_cast<int16_t>(Value));
        return VI_SUCCESS;
      case cTypeUI1:
        if (!Integral(0.0, 255.0)) return VI_ERROR_INV_FMT;
        Out = Variant(static_cast<uint8_t>(Value));
        return VI_SUCCESS;
      // Any non-zero number reads as true, so "0.0" is false and "2" is true; text that is not a
      // number already failed above.
      case cTypeBool: Out = Variant(Value != 0); return VI_SUCCESS;
      default: return VI_ERROR_INV_PARAMETER;
    }
  } catch (...) {
    return VI_ERROR_INV_FMT;
  }
}

// Only the ASCII characters of Separators are used, each as a one-character separator, with ","
// when none remain. A blank line gives an empty array. With ",;" and I4, "1, 2;3" gives [1, 2, 3].
// Two adjacent separators make an empty token, which fails for numeric types and becomes "" for
// BSTR and Any.
int32_t ParseList(std::string_view Line, uint32_t Type, std::u16string_view Separators, Variant& Out) noexcept {
  try {
    std::string Seps;
    for (char16_t C : Separators)
      if (C < 0x80) Seps += static_cast<char>(C);
    if (Seps.empty()) Seps = ",";
    std::vector<Variant> Items;
    std::string_view Rest = Trimmed(Line);
    if (!Rest.empty())
      for (;;) {
        const std::size_t At = Rest.find_first_of(Seps);
        Variant Item;
        if (const int32_t S = ParseNumberToken(Rest.substr(0, At), Type, Item); S != VI_SUCCESS) return S;
        Items.push_back(std::move(Item));
        if (At == std::string_view::npos) break;
        Rest.remove_prefix(At + 1);
      }
    return ToArray(Items, Type, Out);
  } catch (...) {
    return VI_ERROR_ALLOC;
  }
}

// Integral types are range-checked rather than wrapped: 300 as UI1 answers VI_ERROR_INV_PARAMETER.
// Bool is written as "1" or "0", and for Any a string passes through as its ANSI text.
int32_t FormatNumber(const Variant& Data, uint32_t Type, std::string& Out) noexcept {
  try {
    const Variant V = Data.Dereferenced();
    char Buf[64];
    switch (Type) {
      case cTypeUI1:
      case cTypeI2:
      case cTypeI4: {
        const int64_t X = V.AsInt64();
        const int64_t Low = Type == cTypeUI1 ? 0 : Type == cTypeI2 ? -32768 : INT32_MIN;
        const int64_t High = Type == cTypeUI1 ? 255 : Type == cTypeI2 ? 32767 : INT32_MAX;
        if (X < Low || X > High) return VI_ERROR_INV_PARAMETER;
        Out = std::to_string(X);
        return VI_SUCCESS;
      }
      case cTypeR4:
      case cTypeR8:
      case cTypeAny: {
        if (Type == cTypeAny && VarIsStr(V)) {
          Out = std::string(V.AsAnsiString().view());
          return VI_SUCCESS;
        }
        const double X = V.AsDouble();
        // to_chars with no format writes the shortest text that reads back to the same value; R4
        // formats the float, so 0.1 gives "0.1" rather than the digits of its widened double.
        const auto R = Type == cTypeR4 ? std::to_chars(Buf, Buf + sizeof Buf, static_cast<float>(X))
                                       : std::to_chars(Buf, Buf + sizeof Buf, X);
        Out.assign(Buf, R.ptr);
        return VI_SUCCESS;
      }
      case cTypeBool: Out = V.AsBoolean() ? "1" : "0"; return VI_SUCCESS;
      case cTypeBSTR: Out = std::string(V.AsAnsiString().view()); return VI_SUCCESS;
      default: return VI_ERROR_INV_PARAMETER;
    }
  } catch (...) {
    return VI_ERROR_INV_PARAMETER;
  }
}

// The separator goes only between items, and an empty array gives an empty Out. The first item
// that fails ends the call with its status, leaving Out partly built.
int32_t FormatList(const Variant& Data, uint32_t Type, std::string_view Separator, std::string& Out) noexcept {
  try {
    std::vector<Variant> Items;
    if (const int32_t S = Elements(Data, Items); S != VI_SUCCESS) return S;
    Out.clear();
    std::string Item;
    for (std::size_t K = 0; K < Items.size(); ++K) {
      if (const int32_t S = FormatNumber(Items[K], Type, Item); S != VI_SUCCESS) return S;
      if (K) Out += Separator;
      Out += Item;
    }
    return VI_SUCCESS;
  } catch (...) {
    return VI_ERROR_INV_PARAMETER;
  }
}

}  // namespace Vesk::Visa
