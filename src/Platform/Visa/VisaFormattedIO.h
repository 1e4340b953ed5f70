// The text and block formats of formatted instrument I/O, apart from any session so that replies can be
// checked on their own (the fuzz target "visareply" feeds them arbitrary bytes).
//
// Element types are VARTYPE codes, as the formatted I/O interface numbers them: 2 (16-bit), 3 (32-bit),
// 4 (single), 5 (double), 8 (string), 11 (Boolean), 12 (any: a number when the text is one, else the
// text), 17 (byte). Every routine answers a VISA status: VI_ERROR_INV_FMT for text or a block that does
// not have the format, VI_ERROR_INV_PARAMETER for a type or value it cannot write. Nothing reads past the
// bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Variants/Variants.h"

namespace Vesk::Visa {

inline constexpr uint32_t cTypeI2 = 2, cTypeI4 = 3, cTypeR4 = 4, cTypeR8 = 5, cTypeBSTR = 8, cTypeBool = 11,
                          cTypeAny = 12, cTypeUI1 = 17;

// Where a block lies in the bytes that arrived.
struct TIEEEBlock {
  std::size_t DataStart = 0;
  std::size_t DataLength = 0;
  std::size_t Consumed = 0;  // through the block (and the line feed that ends an indefinite one)
};
enum TBlockScan : uint8_t { bsComplete, bsNeedMore, bsMalformed };
// A definite block "#<n><n digits of length><length bytes>" or an indefinite one "#0<bytes>\n" at the
// start of Bytes (after leading blanks), or anywhere with SeekToBlock. NeedMore: the bytes end inside
// the block (read more and scan again).
TBlockScan ScanIEEEBlock(std::string_view Bytes, bool SeekToBlock, TIEEEBlock& Block) noexcept;

// The block's bytes as a one-dimensional array of Type (17, 2, 3, 4, 5) in the instrument's byte order.
int32_t DecodeIEEEBlock(std::string_view Data, uint32_t Type, bool BigEndian, Variant& Out) noexcept;
// The bytes of a numeric array (or one number) for a block, in the instrument's byte order.
int32_t EncodeIEEEBlock(const Variant& Data, bool BigEndian, std::string& Out) noexcept;
// The header "#<n><length>" of a block of Length bytes.
std::string IEEEBlockHeader(std::size_t Length);

// One number (blanks around it allowed) as Type.
int32_t ParseNumberToken(std::string_view Token, uint32_t Type, Variant& Out) noexcept;
// The items of Line between any of the separator characters (a comma when none), as an array of Type
// (a Variant array for 12).
int32_t ParseList(std::string_view Line, uint32_t Type, std::u16string_view Separators, Variant& Out) noexcept;
// The text of one value as Type.
int32_t FormatNumber(const Variant& Data, uint32_t Type, std::string& Out) noexcept;
// The text of a value or of an array's elements joined by Separator.
int32_t FormatList(const Variant& Data, uint32_t Type, std::string_view Separator, std::string& Out) noexcept;

}  // namespace Vesk::Visa
