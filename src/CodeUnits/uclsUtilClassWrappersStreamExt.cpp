// The typed binary read and write functions of every stream: one value at the position, as the
// little-endian image of its type, without header, length or terminator.
//
// Reads store into the caller's variable whatever the stream delivered: a short read is no error (its
// count tells it), and the bytes it did not fill read as zero. Writes refuse an argument that cannot be
// read or does not fit its type (eInvalidParameter) and then touch nothing. The extended type is
// written in the 10-byte x87 format and read as 8 bytes (a double): an outside file format, kept as it is.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "CodeUnits/uclsUtilClassWrappers.h"
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Streams.h"

namespace Vesk {
namespace UtilClassWrappers {
namespace {

// Reads the N bytes of a T (zero where the stream gave none) and stores it as kind K through Convert.
template <class T, TBaseType K, class F>
int64_t ReadData(TStream* Self, TResultCache& Buffer, F Convert) {
  // V starts zeroed, so the bytes the stream did not fill read as zero. For example, ReadDataInt32
  // with only 34 12 left stores 0x1234 (4660) and returns 2.
  T V{};
  const int64_t N = Self->Read(&V, sizeof(T));
  StoreResult<K>(Buffer, Convert(V));
  return N;
}
// Same is the identity conversion, used for types that are stored in a kind of their own width.
template <class T>
auto Same(T V) {
  return V;
}

int64_t ReadBoolean(TStream* S, TResultCache& B) {
  // A Boolean is 0 or 1 inside: any other byte reads as True.
  return ReadData<uint8_t, bxBoolean>(S, B, [](uint8_t V) { return V != 0; });
}
// This yields a one-character string of the byte read; ReadChar yields a one-code-unit UTF-16
// string.
int64_t ReadAnsiChar(TStream* S, TResultCache& B) {
  return ReadData<char, bxAnsiString>(S, B, [](char V) { return AnsiString(&V, 1); });
}
int64_t ReadChar(TStream* S, TResultCache& B) {
  return ReadData<char16_t, bxUnicodeString>(S, B, [](char16_t V) { return UnicodeString(&V, 1); });
}
// Narrow integers are widened to int32_t: Int8 sign-extends, so byte FF gives -1, and UInt8
// zero-extends, so FF gives 255.
int64_t ReadInt8(TStream* S, TResultCache& B) {
  return ReadData<int8_t, bxInt32>(S, B, [](int8_t V) { return int32_t(V); });
}
int64_t ReadUInt8(TStream* S, TResultCache& B) {
  return ReadData<uint8_t, bxInt32>(S, B, [](uint8_t V) { return int32_t(V); });
}
int64_t ReadInt16(TStream* S, TResultCache& B) {
  return ReadData<int16_t, bxInt32>(S, B, [](int16_t V) { return int32_t(V); });
}
int64_t ReadUInt16(TStream* S, TResultCache& B) {
  return ReadData<uint16_t, bxInt32>(S, B, [](uint16_t V) { return int32_t(V); });
}
int64_t ReadInt32(TStream* S, TResultCache& B) { return ReadData<int32_t, bxInt32>(S, B, &Same<int32_t>); }
int64_t ReadUInt32(TStream* S, TResultCache& B) {
  return ReadData<uint32_t, bxUInt32>(S, B, &Same<uint32_t>);
}
int64_t ReadInt64(TStream* S, TResultCache& B) { return ReadData<int64_t, bxInt64>(S, B, &Same<int64_t>); }
int64_t ReadUInt64(TStream* S, TResultCache& B) {
  return ReadData<uint64_t, bxUInt64>(S, B, &Same<uint64_t>);
}
// Widening from float to double is exact, so a single reads back with no rounding.
int64_t ReadSingle(TStream* S, TResultCache& B) {
  return ReadData<float, bxExtended>(S, B, [](float V) { return double(V); });
}
int64_t ReadDouble(TStream* S, TResultCache& B) { return ReadData<double, bxExtended>(S, B, &Same<double>); }

// V is a local copy, so the bytes written are the value's in-memory image. The result is Write's
// byte count.
template <class T>
int64_t WriteData(TStream* Self, T V) {
  return Self->Write(&V, sizeof(T));
}

// An argument that does not convert to a wide character returns eInvalidParameter before anything
// is written.
TRowResult<int64_t> WriteChar(TStream* S, const TBoxedValue& Buffer) {
  char16_t C = 0;
  if (BoxedValueToWideChar(Buffer, C) != sOk) return eInvalidParameter;
  return WriteData(S, C);
}
// The narrow integers: a value outside the written type's range is refused, never truncated.
template <class T, class V>
TRowResult<int64_t> WriteRanged(TStream* S, V Value) {
  // For example, WriteDataInt8 with 200 is refused because int8_t ends at 127, and WriteDataUInt8
  // with 300 is refused because uint8_t ends at 255. In both cases the stream is left untouched.
  if (!std::in_range<T>(Value)) return eInvalidParameter;
  return WriteData(S, T(Value));
}
TRowResult<int64_t> WriteInt8(TStream* S, int32_t V) { return WriteRanged<int8_t>(S, V); }
TRowResult<int64_t> WriteUInt8(TStream* S, uint32_t V) { return WriteRanged<uint8_t>(S, V); }
TRowResult<int64_t> WriteInt16(TStream* S, int32_t V) { return WriteRanged<int16_t>(S, V); }
TRowResult<int64_t> WriteUInt16(TStream* S, uint32_t V) { return WriteRanged<uint16_t>(S, V); }
// From 32 bits up, the parameter type is the written type, so no range check is needed.
int64_t WriteInt32(TStream* S, int32_t V) { return WriteData(S, V); }
int64_t WriteUInt32(TStream* S, uint32_t V) { return WriteData(S, V); }
int64_t WriteInt64(TStream* S, int64_t V) { return WriteData(S, V); }
int64_t WriteUInt64(TStream* S, uint64_t V) { return WriteData(S, V); }
// Rounded to nearest; a finite value beyond the single range has no single form and is refused.
TRowResult<int64_t> WriteSingle(TStream* S, double V) {
  // NaN and the infinities pass this check and become their float equivalents. A finite 1e39
  // exceeds FLT_MAX (about 3.4e38) and is refused, while a value too small for a float rounds
  // toward zero and is written.
  if (std::isfinite(V) && std::fabs(V) > FLT_MAX) return eInvalidParameter;
  return WriteData(S, float(V));
}
int64_t WriteDouble(TStream* S, double V) { return WriteData(S, V); }
int64_t WriteExtended(TStream* S, double V) {
  // The 10-byte image is written directly. The matching read takes eight bytes.
  uint8_t Bytes[10];
  DoubleToExtended80(V, Bytes);
  return S->Write(Bytes, sizeof Bytes);
}
// An empty string writes nothing and returns 0 without calling Write. No length or terminator is
// written.
int64_t WriteAnsiString(TStream* S, AnsiString V) { return V.IsEmpty() ? 0 : S->Write(V.data(), V.Length()); }
int64_t WriteUnicodeString(TStream* S, UnicodeString V) {
  // Length counts UTF-16 code units, so "ab" writes 4 bytes. The int64_t cast makes the doubling
  // happen in 64 bits.
  return V.IsEmpty() ? 0 : S->Write(V.data(), int64_t(V.Length()) * 2);
}

// The macros produce cNameParams, the very names that VESK_STREAM_EXT builds through
// c##Function##Params. The narrow integers are declared with the bxVariant kind.
#define VESK_READ_PARAMS(Name, Kind, Type)                                           \
  constexpr TParameterInfo c##Name##Params[] = {Self(bxObject, u"TStream"_us), \
                                                      Out(u"Buffer"_us, Kind, Type##_us)};
#define VESK_WRITE_PARAMS(Name, Kind, Type)                                          \
  constexpr TParameterInfo c##Name##Params[] = {Self(bxObject, u"TStream"_us), \
                                                      In(u"Buffer"_us, Kind, Type##_us)};
VESK_READ_PARAMS(ReadBoolean, bxBoolean, u"Boolean")
VESK_READ_PARAMS(ReadAnsiChar, bxAnsiChar, u"AnsiChar")
VESK_READ_PARAMS(ReadChar, bxWideChar, u"Char")
VESK_READ_PARAMS(ReadInt8, bxVariant, u"Int8")
VESK_READ_PARAMS(ReadUInt8, bxVariant, u"UInt8")
VESK_READ_PARAMS(ReadInt16, bxVariant, u"Int16")
VESK_READ_PARAMS(ReadUInt16, bxVariant, u"UInt16")
VESK_READ_PARAMS(ReadInt32, bxInt32, u"Int32")
VESK_READ_PARAMS(ReadUInt32, bxUInt32, u"UInt32")
VESK_READ_PARAMS(ReadInt64, bxInt64, u"Int64")
VESK_READ_PARAMS(ReadUInt64, bxUInt64, u"UInt64")
VESK_READ_PARAMS(ReadSingle, bxExtended, u"Single")
VESK_READ_PARAMS(ReadDouble, bxExtended, u"Double")
VESK_READ_PARAMS(ReadExtended, bxExtended, u"Extended")
VESK_WRITE_PARAMS(WriteChar, bxWideChar, u"Char")
VESK_WRITE_PARAMS(WriteInt8, bxVariant, u"Int8")
VESK_WRITE_PARAMS(WriteUInt8, bxVariant, u"UInt8")
VESK_WRITE_PARAMS(WriteInt16, bxVariant, u"Int16")
VESK_WRITE_PARAMS(WriteUInt16, bxVariant, u"UInt16")
VESK_WRITE_PARAMS(WriteInt32, bxInt32, u"Int32")
VESK_WRITE_PARAMS(WriteUInt32, bxUInt32, u"UInt32")
VESK_WRITE_PARAMS(WriteInt64, bxInt64, u"Int64")
VESK_WRITE_PARAMS(WriteUInt64, bxUInt64, u"UInt64")
VESK_WRITE_PARAMS(WriteSingle, bxExtended, u"Single")
VESK_WRITE_PARAMS(WriteDouble, bxExtended, u"Double")
VESK_WRITE_PARAMS(WriteExtended, bxExtended, u"Extended")
VESK_WRITE_PARAMS(WriteAnsiString, bxAnsiString, u"AnsiString")
VESK_WRITE_PARAMS(WriteUnicodeString, bxUnicodeString, u"UnicodeString")
#undef VESK_READ_PARAMS
#undef VESK_WRITE_PARAMS

struct TStreamExtRow {
  // Registration reads only Class; the names come from Info instead.
  UnicodeString Name;
  const TFunctionClass* Class;
};

// The binding classes are TStream + the script name + "Function".
#define VESK_STREAM_EXT(Name, Function) \
  constinit const auto c##Name##Row =   \
      MakeWrapperRow(u"TStream" #Name "Function"_us, c##Function##Params, &Function);
// For example, this expands to cReadDataBooleanRow, the row named "TStreamReadDataBooleanFunction"
// over cReadBooleanParams and ReadBoolean.
VESK_STREAM_EXT(ReadDataBoolean, ReadBoolean)
VESK_STREAM_EXT(ReadDataAnsiChar, ReadAnsiChar)
VESK_STREAM_EXT(ReadDataChar, ReadChar)
VESK_STREAM_EXT(ReadDataInt8, ReadInt8)
VESK_STREAM_EXT(ReadDataUInt8, ReadUInt8)
VESK_STREAM_EXT(ReadDataInt16, ReadInt16)
VESK_STREAM_EXT(ReadDataUInt16, ReadUInt16)
VESK_STREAM_EXT(ReadDataInt32, ReadInt32)
VESK_STREAM_EXT(ReadDataUInt32, ReadUInt32)
VESK_STREAM_EXT(ReadDataInt64, ReadInt64)
VESK_STREAM_EXT(ReadDataUInt64, ReadUInt64)
VESK_STREAM_EXT(ReadDataSingle, ReadSingle)
VESK_STREAM_EXT(ReadDataDouble, ReadDouble)
// Eight bytes, as a double: the same bytes as ReadDataDouble.
constinit const auto cReadDataExtendedRow =
    MakeWrapperRow(u"TStreamReadDataExtendedFunction"_us, cReadExtendedParams, &ReadDouble);
// The write rows start at Char, so no Boolean or AnsiChar writer is registered.
VESK_STREAM_EXT(WriteDataChar, WriteChar)
VESK_STREAM_EXT(WriteDataInt8, WriteInt8)
VESK_STREAM_EXT(WriteDataUInt8, WriteUInt8)
VESK_STREAM_EXT(WriteDataInt16, WriteInt16)
VESK_STREAM_EXT(WriteDataUInt16, WriteUInt16)
VESK_STREAM_EXT(WriteDataInt32, WriteInt32)
VESK_STREAM_EXT(WriteDataUInt32, WriteUInt32)
VESK_STREAM_EXT(WriteDataInt64, WriteInt64)
VESK_STREAM_EXT(WriteDataUInt64, WriteUInt64)
VESK_STREAM_EXT(WriteDataSingle, WriteSingle)
VESK_STREAM_EXT(WriteDataDouble, WriteDouble)
VESK_STREAM_EXT(WriteDataExtended, WriteExtended)
VESK_STREAM_EXT(WriteDataAnsiString, WriteAnsiString)
VESK_STREAM_EXT(WriteDataUnicodeString, WriteUnicodeString)
#undef VESK_STREAM_EXT

#define VESK_ROW(Name) {u## #Name##_us, &c##Name##Row.Class},
constinit const TStreamExtRow cStreamExt[] = {
    VESK_ROW(ReadDataBoolean) VESK_ROW(ReadDataAnsiChar) VESK_ROW(ReadDataChar) VESK_ROW(ReadDataInt8)
        VESK_ROW(ReadDataUInt8) VESK_ROW(ReadDataInt16) VESK_ROW(ReadDataUInt16) VESK_ROW(ReadDataInt32)
            VESK_ROW(ReadDataUInt32) VESK_ROW(ReadDataInt64) VESK_ROW(ReadDataUInt64) VESK_ROW(ReadDataSingle)
                VESK_ROW(ReadDataDouble) VESK_ROW(ReadDataExtended) VESK_ROW(WriteDataChar)
                    VESK_ROW(WriteDataInt8) VESK_ROW(WriteDataUInt8) VESK_ROW(WriteDataInt16)
                        VESK_ROW(WriteDataUInt16) VESK_ROW(WriteDataInt32) VESK_ROW(WriteDataUInt32)
                            VESK_ROW(WriteDataInt64) VESK_ROW(WriteDataUInt64) VESK_ROW(WriteDataSingle)
                                VESK_ROW(WriteDataDouble) VESK_ROW(WriteDataExtended)
                                    VESK_ROW(WriteDataAnsiString) VESK_ROW(WriteDataUnicodeString)};
#undef VESK_ROW
// This static_assert keeps the row table at cStreamExtCount entries.
static_assert(std::size(cStreamExt) == cStreamExtCount);

#define VESK_NAME(Name) u## #Name##_us,
// RegisterStreamExtWrappers pairs the k-th name from the reader with the k-th row of cStreamExt.
// This list must therefore keep exactly the same order as that table.
constinit const UnicodeString cStreamExtNames[] = {
    VESK_NAME(ReadDataBoolean) VESK_NAME(ReadDataAnsiChar) VESK_NAME(ReadDataChar) VESK_NAME(ReadDataInt8)
        VESK_NAME(ReadDataUInt8) VESK_NAME(ReadDataInt16) VESK_NAME(ReadDataUInt16) VESK_NAME(ReadDataInt32)
            VESK_NAME(ReadDataUInt32) VESK_NAME(ReadDataInt64) VESK_NAME(ReadDataUInt64)
                VESK_NAME(ReadDataSingle) VESK_NAME(ReadDataDouble) VESK_NAME(ReadDataExtended)
                    VESK_NAME(WriteDataChar) VESK_NAME(WriteDataInt8) VESK_NAME(WriteDataUInt8)
                        VESK_NAME(WriteDataInt16) VESK_NAME(WriteDataUInt16) VESK_NAME(WriteDataInt32)
                            VESK_NAME(WriteDataUInt32) VESK_NAME(WriteDataInt64) VESK_NAME(WriteDataUInt64)
                                VESK_NAME(WriteDataSingle) VESK_NAME(WriteDataDouble)
                                    VESK_NAME(WriteDataExtended) VESK_NAME(WriteDataAnsiString)
                                        VESK_NAME(WriteDataUnicodeString)};
#undef VESK_NAME

}  // namespace

// As an example, 1.0 has Exponent 1023 and Fraction 0, giving Significand 0x8000000000000000 and
// Biased 16383 (0x3FFF). Its bytes are seven 00, then 80, then FF 3F. A zero keeps only its sign
// in byte 9, where -0.0 gives 80.
void DoubleToExtended80(double Value, uint8_t (&Bytes)[10]) noexcept {
  uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  bool Negative = (Bits >> 63) != 0;
  const uint32_t Exponent = static_cast<uint32_t>(Bits >> 52) & 0x7FF;
  const uint64_t Fraction = Bits & ((uint64_t(1) << 52) - 1);
  uint64_t Significand = 0;  // with the explicit leading bit
  uint32_t Biased = 0;
  if (Exponent == 0x7FF) {
    Biased = 0x7FFF;
    if (Fraction != 0) {
      // Every NaN becomes the negative quiet NaN.
      Negative = true;
      Significand = uint64_t(0xC000000000000000);
    } else {
      // An infinity keeps its sign and gets the all-ones exponent with only the explicit integer
      // bit set.
      Significand = uint64_t(0x8000000000000000);
    }
  } else if (Exponent == 0) {
    if (Fraction != 0) {
      // A subnormal double is a normal extended: Fraction x 2^-1074, normalised.
      const int Shift = __builtin_clzll(Fraction);
      Significand = Fraction << Shift;
      Biased = static_cast<uint32_t>(16383 + 63 - 1074 - Shift);
    }
  } else {
    // The implicit leading bit becomes explicit in bit 63, and the 52 fraction bits move up 11 to
    // sit right under it. The exponent is then rebiased from 1023 to 16383.
    Significand = (uint64_t(1) << 63) | (Fraction << 11);
    Biased = Exponent - 1023 + 16383;
  }
  // The significand goes out low byte first, followed by the sign and the 15-bit exponent, also
  // low byte first.
  for (int K = 0; K < 8; ++K) Bytes[K] = static_cast<uint8_t>(Significand >> (8 * K));
  const uint16_t Top = static_cast<uint16_t>(Biased | (Negative ? 0x8000u : 0u));
  Bytes[8] = static_cast<uint8_t>(Top);
  Bytes[9] = static_cast<uint8_t>(Top >> 8);
}

}  // namespace UtilClassWrappers

// RecNames points at a static array, so it outlives this call.
void InitStreamExtRegNames(TRegInfo& Info) { Info.RecNames = UtilClassWrappers::cStreamExtNames; }

void RegisterStreamExtWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  // The reader walks the names in Info in order, one call to Next per row. Done is called once
  // every row has taken its name.
  TRegNameReader Reader(Info, u"uclsUtilClassWrappers (stream extension)");
  // Every row becomes an object function on the one TStream type that comes from STR.
  const DT Stream = STR.GetTStream(TStream::StaticClass());
  for (const auto& Row : UtilClassWrappers::cStreamExt)
    IdentifierRegister.AddObjectFunction(Reader.Next(), Stream, *Row.Class);
  Reader.Done();
}

}  // namespace Vesk
