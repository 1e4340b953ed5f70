// Message texts of the graphic classes: the bitmap and its BMP codec, the PNG image and its chunks, and
// the resource loaders.
#pragma once

namespace Vesk::GraphicsConsts {

// Every graphic
inline constexpr const char16_t* SInvalidImageSize = u"Invalid image size (%d x %d)";
// The two %d take the width and height that the size check refused.
inline constexpr const char16_t* SImageTooLarge = u"Image of %d x %d pixels is too large";
// %s takes the resource's name.
inline constexpr const char16_t* SResNotFound = u"Resource %s not found";

// Bitmaps
inline constexpr const char16_t* SInvalidBitmap = u"Bitmap image is not valid";
// Raised when the bitmap data ends before the image it declares.
inline constexpr const char16_t* SBitmapTruncated = u"Bitmap image is truncated";
// The first %d is the bits per pixel and the second the compression value.
inline constexpr const char16_t* SBitmapUnsupported = u"Bitmap format not supported (%d bits, compression %d)";
// Raised for a coordinate outside the image; Png.cpp raises it for TPngImage pixels too.
inline constexpr const char16_t* SPixelOutOfRange = u"Pixel (%d, %d) is outside the image";

// PNG images
inline constexpr const char16_t* SPngInvalidSignature = u"This is not a valid PNG image";
inline constexpr const char16_t* SPngTruncated = u"The PNG image is truncated";
// %s here and in the other chunk messages is the four-character chunk type, as ChunkName builds
// it.
inline constexpr const char16_t* SPngInvalidCRC = u"The PNG chunk \"%s\" has an invalid CRC";
inline constexpr const char16_t* SPngChunkTooLong = u"The PNG chunk \"%s\" runs past the end of the data";
inline constexpr const char16_t* SPngInvalidChunk = u"The PNG chunk \"%s\" is not valid";
inline constexpr const char16_t* SPngMissingHeader = u"The PNG image has no header";
inline constexpr const char16_t* SPngHeaderNotFirst = u"The PNG image does not start with its header";
inline constexpr const char16_t* SPngUnknownCriticalChunk = u"Unknown critical PNG chunk \"%s\"";
// Arguments come in this order: colour type, then bit depth.
inline constexpr const char16_t* SPngInvalidColorScheme = u"Unsupported PNG color type %d with bit depth %d";
inline constexpr const char16_t* SPngMissingPalette = u"The PNG image has no palette";
inline constexpr const char16_t* SPngNoImageData = u"The PNG image has no image data";
inline constexpr const char16_t* SPngCorruptData = u"The PNG image data is corrupt";
// %d is the filter byte of a row when it is not 0 to 4.
inline constexpr const char16_t* SPngInvalidFilter = u"Invalid PNG row filter %d";
// %d is the zlib return code, or Z_MEM_ERROR when a stream cannot be opened.
inline constexpr const char16_t* SPngZlibError = u"zlib error %d in the PNG image data";
inline constexpr const char16_t* SPngInvalidKeyword = u"Invalid PNG text keyword \"%s\"";
// Used for tEXt, where a null would end the text early.
inline constexpr const char16_t* SPngInvalidText = u"PNG text may not contain a null character";
// The second %d is the last valid row index, one less than the height.
inline constexpr const char16_t* SPngScanlineOutOfRange = u"Scanline %d is outside the image (0 to %d)";

}  // namespace Vesk::GraphicsConsts
