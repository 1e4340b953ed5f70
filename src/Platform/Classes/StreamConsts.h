// Message texts of the stream and encoding classes.
#pragma once

namespace Vesk::StreamConsts {

// Streams
inline constexpr char16_t SReadError[] = u"Stream read error";
inline constexpr char16_t SWriteError[] = u"Stream write error";
// Takes the expanded file name, then the system's error text; SFOpenErrorEx below takes the same
// pair.
inline constexpr char16_t SFCreateErrorEx[] = u"Cannot create file \"%s\". %s";
inline constexpr char16_t SFOpenErrorEx[] = u"Cannot open file \"%s\". %s";
inline constexpr char16_t SMemoryStreamError[] = u"Out of memory while expanding memory stream";
inline constexpr char16_t SInvalidSeekOrigin[] = u"Invalid seek origin (%d)";
// Gets the offset where base plus offset overflows, otherwise the negative target it would reach.
inline constexpr char16_t SInvalidStreamPosition[] = u"Invalid stream position (%d)";
inline constexpr char16_t SInvalidStreamSize[] = u"Invalid stream size (%d)";
// Its %s is the stream's class name.
inline constexpr char16_t SStreamSizeFixed[] = u"The size of a %s cannot be changed";
// Its %s is the system's error text; a whole-file stream asked to move elsewhere gives the ESPIPE
// text.
inline constexpr char16_t SStreamSeekError[] = u"Cannot set the stream position. %s";
inline constexpr char16_t SStreamSetSizeError[] = u"Cannot set the stream size. %s";
inline constexpr char16_t SStreamNotAssigned[] = u"Stream is not assigned";
inline constexpr char16_t SInvalidReadCount[] = u"Invalid byte count (%d)";

// Encodings
inline constexpr char16_t SNoMappingForUnicodeCharacter[] =
    u"No mapping for the Unicode character exists in the target multi-byte code page.";
inline constexpr char16_t SInvalidCodePage[] = u"Invalid code page (%d)";
inline constexpr char16_t SByteIndexOutOfBounds[] = u"Byte index (%d) out of bounds";
inline constexpr char16_t SInvalidByteCount[] = u"Invalid byte count (%d)";
// Raised when a string stream's encoding is null or is no longer a live encoding object.
inline constexpr char16_t SEncodingNotAssigned[] = u"Encoding is not assigned";

}  // namespace Vesk::StreamConsts
