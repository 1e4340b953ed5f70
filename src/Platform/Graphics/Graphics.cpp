/*
 * Implements the base graphic's file loading and saving, an in-memory bitmap with its BMP reader
 * and writer, and a process-wide table of named graphic resources. TBitmap keeps its pixels top
 * row first in FBits, FStride bytes per row padded to whole 32-bit words; indexed formats look
 * their colours up in FPalette. SetSize, SetPixelFormat, Assign and ReadBmp each replace width,
 * height, stride, format and buffer together so they stay in agreement. PixelAt and StorePixel do
 * the per-format reading and writing, and format conversion is just reading every pixel one way
 * and storing it the other. Loading by resource name or ID parses bytes earlier registered with
 * RegisterGraphicResource as a BMP stream.
 */
#include "Platform/Graphics/Graphics.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Graphics/GraphicsConsts.h"
#include "Platform/Graphics/Png.h"

// After the project's headers: sys/stat.h brings macros that clash with stream constants.
#include <sys/stat.h>

namespace Vesk {

using namespace GraphicsConsts;

// ---- TGraphic ------------------------------------------------------------------------------------------

bool TGraphic::Empty() const { AbstractError(); }
// These size and stream members only raise AbstractError here; a concrete graphic class supplies
// them.
int32_t TGraphic::Width() const { AbstractError(); }
int32_t TGraphic::Height() const { AbstractError(); }
void TGraphic::SetWidth(int32_t) { AbstractError(); }
void TGraphic::SetHeight(int32_t) { AbstractError(); }
// Width is set before height, so a subclass that reallocates in each setter does so twice.
void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) {
  SetWidth(AWidth);
  SetHeight(AHeight);
}
// Changed fires only on a real change, so setting the same value again notifies no one.
void TGraphic::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  Changed();
}
void TGraphic::LoadFromStream(TStream&) { AbstractError(); }
void TGraphic::SaveToStream(TStream&) { AbstractError(); }

void TGraphic::LoadFromFile(const UnicodeString& Filename) {
  // A pipe would block the open until a writer comes and a device never ends: only regular files.
  std::string Native = OSNameFromUnicode(Filename.view());
  // The file name is stat-ed with forward slashes, so a name written with backslashes still finds
  // the file.
  std::replace(Native.begin(), Native.end(), '\\', '/');
  struct stat Info {};
  // When stat itself fails the check is skipped and TFileStream reports the missing or unreadable
  // file.
  if (::stat(Native.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode))
    throw EFOpenError(ClassesConsts::SFOpenErrorEx, {Filename, UnicodeString(ClassesConsts::SNotARegularFile)});
  TFileStream Stream(Filename, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(Stream);
}

void TGraphic::SaveToFile(const UnicodeString& Filename) {
  // Encoded in memory first: an encoding error must not cost the old file either.
  TMemoryStream Buffer;
  SaveToStream(Buffer);
  WriteFileReplacing(Filename, Buffer.Memory(), Buffer.Size());
}

// PNG is tested before bitmap; any class deriving from neither is reported as unable to load.
bool TGraphic::CanLoadFromStream(TClass Class, TStream& Stream) {
  if (Class->InheritsFrom(TPngImage::StaticClass())) return TPngImage::CanLoadFromStream(Stream);
  if (Class->InheritsFrom(TBitmap::StaticClass())) return TBitmap::CanLoadFromStream(Stream);
  return false;
}

// Negative sizes are a misuse of the operation; oversized ones are reported as an invalid graphic.
void TGraphic::CheckImageSize(int64_t AWidth, int64_t AHeight, int64_t BitsPerPixel) {
  if (AWidth < 0 || AHeight < 0) throw EInvalidGraphicOperation(SInvalidImageSize, {AWidth, AHeight});
  if (AWidth > cMaxImageSide || AHeight > cMaxImageSide)
    throw EInvalidGraphic(SImageTooLarge, {AWidth, AHeight});
  // Rows rounded up to whole 32-bit words, the widest padding any format here uses.
  const int64_t Row = (AWidth * BitsPerPixel + 31) / 32 * 4 + 1;
  // Dividing the limit by the height compares the total without multiplying, so huge sides cannot
  // overflow; a height of 0 skips the test.
  if (AHeight > 0 && Row > cMaxImageBytes / AHeight) throw EInvalidGraphic(SImageTooLarge, {AWidth, AHeight});
}

// ---- TCanvas -------------------------------------------------------------------------------------------

TRGBA TCanvas::Pixel(int32_t X, int32_t Y) const { return FBitmap->Pixel(X, Y); }
void TCanvas::SetPixel(int32_t X, int32_t Y, TRGBA Value) { FBitmap->SetPixel(X, Y, Value); }

// ---- TBitmap -------------------------------------------------------------------------------------------

namespace {

// BMP stores every multi-byte field little-endian; these read and write them byte by byte,
// independent of the host's order.
uint16_t Le16(const uint8_t* P) noexcept { return uint16_t(P[0] | P[1] << 8); }
uint32_t Le32(const uint8_t* P) noexcept { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
void PutLe16(uint8_t* P, uint32_t V) noexcept { P[0] = uint8_t(V), P[1] = uint8_t(V >> 8); }
void PutLe32(uint8_t* P, uint32_t V) noexcept {
  for (int K = 0; K < 4; ++K) P[K] = uint8_t(V >> (8 * K));
}

// Reads exactly Count bytes; a short read is a truncated bitmap, never a read past what arrived.
void ReadBmpBytes(TStream& Stream, void* Buffer, int64_t Count) {
  if (Stream.Read(Buffer, Count) != Count) throw EInvalidGraphic(SBitmapTruncated);
}

// Evenly spaced greys from black to white: for 4 bits, N is 16 and index 5 gets 5*255/15 = 85.
std::vector<TRGBA> GreyRamp(int32_t Bits) {
  const int32_t N = 1 << Bits;
  std::vector<TRGBA> P(static_cast<std::size_t>(N));
  for (int32_t K = 0; K < N; ++K) {
    const auto V = uint8_t(K * 255 / (N - 1));
    P[std::size_t(K)] = {V, V, V, 255};
  }
  return P;
}

// BMP compression codes: uncompressed, and explicit bit masks.
constexpr uint32_t cBI_RGB = 0;
constexpr uint32_t cBI_BITFIELDS = 3;

}  // namespace

TBitmap::TBitmap() noexcept = default;
TBitmap::~TBitmap() = default;

// A format outside the switch is treated as 24 bits.
int32_t TBitmap::BitsPerPixel(TPixelFormat Format) noexcept {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    case pf32bit: return 32;
  }
  return 24;
}

// Bits per row rounded up to a multiple of 32 and turned into bytes: width 3 at 24 bits gives
// (72+31)/32*4 = 12, width 10 at 1 bit gives 4.
int32_t TBitmap::StrideOf(int32_t AWidth, TPixelFormat Format) noexcept {
  return int32_t((int64_t(AWidth) * BitsPerPixel(Format) + 31) / 32 * 4);
}

// Canvas and handle state are not copied, only image data and the transparent flag.
void TBitmap::Assign(const TPersistent* Source) {
  if (!Source) {
    // A null source empties the image by size only; pixel format and palette stay as they were.
    SetSize(0, 0);
    return;
  }
  if (Source->Is<TBitmap>()) {
    const auto* B = static_cast<const TBitmap*>(Source);
    // Self-assignment returns before Changed, so it notifies no one.
    if (B == this) return;
    FWidth = B->FWidth, FHeight = B->FHeight, FStride = B->FStride, FPixelFormat = B->FPixelFormat;
    FPalette = B->FPalette;
    FBits = B->FBits;
    FIgnorePalette = B->FIgnorePalette;
    // SetTransparent may fire Changed itself, then Changed fires again unconditionally for the
    // pixel copy.
    SetTransparent(B->Transparent());
    Changed();
    return;
  }
  if (Source->Is<TPngImage>()) {
    const auto* P = static_cast<const TPngImage*>(Source);
    // A PNG with alpha becomes 32 bits, any other 24 bits.
    const int32_t W = P->Width(), H = P->Height();
    // An empty PNG has no header to ask, so it is treated as plain RGB and becomes an empty 24-bit
    // bitmap.
    const uint8_t Type = P->Empty() ? COLOR_RGB : P->Header()->ColorType;
    const TPixelFormat Format =
        Type == COLOR_RGBALPHA || Type == COLOR_GRAYSCALEALPHA || P->TransparencyMode() != ptmNone ? pf32bit : pf24bit;
    TBitmap Copy;
    Copy.FPixelFormat = Format;
    Copy.SetSize(W, H);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) Copy.StorePixel(X, Y, P->Pixel(X, Y));
    // The converted copy goes back through the bitmap branch above, which takes over its buffers.
    Assign(&Copy);
    return;
  }
  // Any other source falls to the base class's Assign.
  inherited::Assign(Source);
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  // An unchanged size returns early, without Changed and without reallocating.
  if (AWidth == FWidth && AHeight == FHeight) return;
  CheckImageSize(AWidth, AHeight, BitsPerPixel(FPixelFormat));
  const int32_t Stride = StrideOf(AWidth, FPixelFormat);
  // The new buffer starts zeroed, so rows and columns added by growing are palette index 0 or
  // black.
  std::vector<uint8_t> Bits(std::size_t(int64_t(Stride) * AHeight));
  // Whole bytes of the shared width; a packed format's partial last byte is copied whole too, which
  // brings at most the bits of old pixels beyond the new width (ignored as padding).
  const int32_t Shared = std::min(Stride, FStride);
  for (int32_t Y = 0; Shared > 0 && Y < std::min(AHeight, FHeight); ++Y)
    std::memcpy(Bits.data() + int64_t(Y) * Stride, FBits.data() + int64_t(Y) * FStride, std::size_t(Shared));
  FWidth = AWidth, FHeight = AHeight, FStride = Stride;
  FBits = std::move(Bits);
  // An indexed bitmap needs a palette for PixelAt; a grey ramp is supplied only when none exists,
  // so a loaded or set palette is kept.
  if (FPalette.empty() && BitsPerPixel(FPixelFormat) <= 8) FPalette = GreyRamp(BitsPerPixel(FPixelFormat));
  Changed();
}

// The canvas is created on first call and reused; every call marks the handle allocated.
TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = New<TCanvas>(this);
  FHandleAllocated = true;
  return FCanvas.get();
}

// Destroys the canvas; the next Canvas() call builds a new one, so a canvas pointer taken earlier
// must not be used after this.
void TBitmap::Dormant() {
  FCanvas.reset();
  FHandleAllocated = false;
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  if (!Value) {
    SetPixelFormat(pf24bit);
    return;
  }
  SetPixelFormat(pf1bit);
  // Replaces the two-grey ramp that SetPixelFormat installed with explicit black and white
  // entries.
  FPalette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  // The size check runs before anything changes, so a format too large for the image throws with
  // the bitmap intact.
  CheckImageSize(FWidth, FHeight, BitsPerPixel(Value));
  TBitmap Copy;
  Copy.FPixelFormat = Value;
  // The palette is set before SetSize so SetSize keeps it; converting into an indexed format maps
  // every pixel to its nearest grey, and the old palette is discarded.
  Copy.FPalette = BitsPerPixel(Value) <= 8 ? GreyRamp(BitsPerPixel(Value)) : std::vector<TRGBA>{};
  Copy.SetSize(FWidth, FHeight);
  // The width test keeps a 0-wide image of nonzero height from touching rows that have no bytes.
  for (int32_t Y = 0; FWidth > 0 && Y < FHeight; ++Y)
    for (int32_t X = 0; X < FWidth; ++X) Copy.StorePixel(X, Y, PixelAt(X, Y));
  FPixelFormat = Value;
  FStride = Copy.FStride;
  FPalette = std::move(Copy.FPalette);
  FBits = std::move(Copy.FBits);
  Changed();
}

// Only Y is checked; the row holds FStride bytes, and the pointer dies when the buffer is replaced
// by SetSize, SetPixelFormat, Assign or a load.
uint8_t* TBitmap::ScanLine(int32_t Y) {
  if (Y < 0 || Y >= FHeight) throw EInvalidGraphicOperation(SPixelOutOfRange, {0, Y});
  return FBits.data() + int64_t(Y) * FStride;
}

// Only existing entries can be set; the error reports the index as X with Y 0.
void TBitmap::SetPaletteEntry(int32_t Index, TRGBA Value) {
  if (Index < 0 || std::size_t(Index) >= FPalette.size()) throw EInvalidGraphicOperation(SPixelOutOfRange, {Index, 0});
  FPalette[std::size_t(Index)] = Value;
  Changed();
}

void TBitmap::CheckPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) throw EInvalidGraphicOperation(SPixelOutOfRange, {X, Y});
}

// The public accessors check bounds; PixelAt and StorePixel below do not and are for callers that
// already have.
TRGBA TBitmap::Pixel(int32_t X, int32_t Y) const {
  CheckPixel(X, Y);
  return PixelAt(X, Y);
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TRGBA Value) {
  CheckPixel(X, Y);
  StorePixel(X, Y, Value);
  Changed();
}

// Rows are stored blue, green, red, with alpha fourth in 32-bit rows; 24-bit pixels read back
// fully opaque.
TRGBA TBitmap::PixelAt(int32_t X, int32_t Y) const noexcept {
  const uint8_t* Row = FBits.data() + int64_t(Y) * FStride;
  switch (FPixelFormat) {
    // The leftmost pixel is the high bit: X 10 reads byte 1, shifted right by 7 - 2 = 5.
    case pf1bit: return FPalette[(Row[X / 8] >> (7 - X % 8)) & 1];
    // Even X sits in the high nibble of its byte, odd X in the low one.
    case pf4bit: return FPalette[(Row[X / 2] >> (X % 2 ? 0 : 4)) & 15];
    case pf8bit: return FPalette[Row[X]];
    case pf24bit: return {Row[3 * X + 2], Row[3 * X + 1], Row[3 * X], 255};
    case pf32bit: return {Row[4 * X + 2], Row[4 * X + 1], Row[4 * X], Row[4 * X + 3]};
  }
  return {};
}

// Squared RGB distance with alpha ignored; the strict comparison keeps the first of equally near
// entries, and an empty palette yields 0.
uint8_t TBitmap::NearestIndex(TRGBA Value) const noexcept {
  int32_t Best = 0;
  int64_t BestDistance = INT64_MAX;
  for (std::size_t K = 0; K < FPalette.size(); ++K) {
    const TRGBA& P = FPalette[K];
    const int64_t D = int64_t(P.R - Value.R) * (P.R - Value.R) + int64_t(P.G - Value.G) * (P.G - Value.G) +
                      int64_t(P.B - Value.B) * (P.B - Value.B);
    // The index is cut to a byte, which is enough because palettes here hold at most 256 entries.
    if (D < BestDistance) BestDistance = D, Best = int32_t(K);
  }
  return uint8_t(Best);
}

void TBitmap::StorePixel(int32_t X, int32_t Y, TRGBA Value) noexcept {
  uint8_t* Row = FBits.data() + int64_t(Y) * FStride;
  switch (FPixelFormat) {
    case pf1bit: {
      const uint8_t Bit = uint8_t(0x80 >> (X % 8));
      // Any nonzero palette index sets the bit, zero clears it, and the other bits of the byte are
      // kept.
      Row[X / 8] = NearestIndex(Value) ? Row[X / 8] | Bit : Row[X / 8] & ~Bit;
      break;
    }
    case pf4bit: {
      const int Shift = X % 2 ? 0 : 4;
      Row[X / 2] = uint8_t((Row[X / 2] & ~(15 << Shift)) | NearestIndex(Value) << Shift);
      break;
    }
    case pf8bit: Row[X] = NearestIndex(Value); break;
    case pf24bit: Row[3 * X] = Value.B, Row[3 * X + 1] = Value.G, Row[3 * X + 2] = Value.R; break;
    case pf32bit:
      Row[4 * X] = Value.B, Row[4 * X + 1] = Value.G, Row[4 * X + 2] = Value.R, Row[4 * X + 3] = Value.A;
      break;
  }
}

// Peeks at the "BM" signature and puts the stream back where it was, whether or not the read
// succeeded.
bool TBitmap::CanLoadFromStream(TStream& Stream) {
  const int64_t Start = Stream.Position();
  uint8_t Magic[2] = {};
  const bool Ok = Stream.Read(Magic, 2) == 2 && Magic[0] == 'B' && Magic[1] == 'M';
  Stream.SetPosition(Start);
  return Ok;
}

// ReadBmp changes the bitmap only after everything is read, so a failed load leaves the old image
// and fires no Changed.
void TBitmap::LoadFromStream(TStream& Stream) {
  ReadBmp(Stream);
  Changed();
}

// The file header, an info header of any of the known sizes (the core header of 12 bytes too), the
// palette and the rows; only uncompressed pixels (and 32-bit bit fields in the standard order).
void TBitmap::ReadBmp(TStream& Stream) {
  uint8_t File[14];
  ReadBmpBytes(Stream, File, 14);
  if (File[0] != 'B' || File[1] != 'M') throw EInvalidGraphic(SInvalidBitmap);
  const uint32_t OffBits = Le32(File + 10);
  // Sized for the largest accepted info header, 124 bytes, so the read of InfoSize - 4 more bytes
  // below always fits.
  uint8_t Info[124] = {};
  ReadBmpBytes(Stream, Info, 4);
  const uint32_t InfoSize = Le32(Info);
  if (InfoSize != 12 && InfoSize != 40 && InfoSize != 52 && InfoSize != 56 && InfoSize != 64 && InfoSize != 108 &&
      InfoSize != 124)
    throw EInvalidGraphic(SInvalidBitmap);
  ReadBmpBytes(Stream, Info + 4, InfoSize - 4);
  const bool Core = InfoSize == 12;
  // The 12-byte core header has 16-bit unsigned width and height, so a core bitmap is never
  // top-down.
  const int64_t W = Core ? Le16(Info + 4) : int32_t(Le32(Info + 4));
  const int64_t RawH = Core ? Le16(Info + 6) : int32_t(Le32(Info + 8));
  const uint16_t Planes = Core ? Le16(Info + 8) : Le16(Info + 12);
  const uint16_t Bits = Core ? Le16(Info + 10) : Le16(Info + 14);
  const uint32_t Compression = Core ? cBI_RGB : Le32(Info + 16);
  const uint32_t ColorsUsed = Core ? 0 : Le32(Info + 32);
  const bool TopDown = RawH < 0;
  // A height of INT32_MIN negates to 2^31, which the test below rejects as too large.
  const int64_t H = TopDown ? -RawH : RawH;
  // A width or height of 0 is an empty image, which SaveToStream writes so: it loads back.
  if (Planes != 1 || W < 0 || W > INT32_MAX || H > INT32_MAX) throw EInvalidGraphic(SInvalidBitmap);
  TPixelFormat Format;
  switch (Bits) {
    case 1: Format = pf1bit; break;
    case 4: Format = pf4bit; break;
    case 8: Format = pf8bit; break;
    case 24: Format = pf24bit; break;
    case 32: Format = pf32bit; break;
    default: throw EInvalidGraphic(SBitmapUnsupported, {int32_t(Bits), int32_t(Compression)});
  }
  // Bytes read so far, so the pixel offset can be checked against them and the gap skipped.
  int64_t Consumed = 14 + InfoSize;
  if (Compression == cBI_BITFIELDS && Bits == 32) {
    uint8_t Masks[12];
    // The masks follow the info header when it is too small to hold them, adding 12 consumed
    // bytes; only the standard 32-bit order is accepted.
    if (InfoSize >= 52) {
      std::memcpy(Masks, Info + 40, 12);
    } else {
      ReadBmpBytes(Stream, Masks, 12);
      Consumed += 12;
    }
    if (Le32(Masks) != 0x00FF0000 || Le32(Masks + 4) != 0x0000FF00 || Le32(Masks + 8) != 0x000000FF)
      throw EInvalidGraphic(SBitmapUnsupported, {int32_t(Bits), int32_t(Compression)});
  } else if (Compression != cBI_RGB) {
    throw EInvalidGraphic(SBitmapUnsupported, {int32_t(Bits), int32_t(Compression)});
  }
  // Every index gets an entry: a palette shorter than the format's leaves the rest black.
  std::vector<TRGBA> Palette;
  if (Bits <= 8) {
    const uint32_t Full = 1u << Bits;
    // A used-colours count of 0 means the full table: an 8-bit file then has 256 entries of 4
    // bytes, 1024 bytes.
    const uint32_t Count = ColorsUsed == 0 ? Full : ColorsUsed;
    if (Count > Full) throw EInvalidGraphic(SInvalidBitmap);
    // Core palette entries are 3 bytes; the others carry a fourth, unused byte.
    const int32_t EntrySize = Core ? 3 : 4;
    std::vector<uint8_t> Raw(std::size_t(Count) * EntrySize);
    ReadBmpBytes(Stream, Raw.data(), int64_t(Raw.size()));
    Consumed += int64_t(Raw.size());
    Palette.assign(Full, TRGBA{0, 0, 0, 255});
    for (uint32_t K = 0; K < Count; ++K) {
      const uint8_t* E = Raw.data() + std::size_t(K) * EntrySize;
      Palette[K] = {E[2], E[1], E[0], 255};
    }
  }
  CheckImageSize(W, H, Bits);
  // A pixel offset pointing back into the headers or palette is rejected rather than rereading
  // them.
  if (OffBits < Consumed) throw EInvalidGraphic(SInvalidBitmap);
  // Gaps between the headers and the pixels are read past, not sought: the stream may end there.
  for (int64_t Gap = OffBits - Consumed; Gap > 0;) {
    uint8_t Skip[256];
    const int64_t N = std::min<int64_t>(Gap, sizeof Skip);
    ReadBmpBytes(Stream, Skip, N);
    Gap -= N;
  }
  const int32_t Stride = StrideOf(int32_t(W), Format);
  // The pixels grow as they are read, in pieces as large as what came so far: a header that claims more
  // than the file holds (a few bytes that name a quarter of a gigabyte, in many rows or in one) fails at
  // the file's end without taking the memory first.
  const std::size_t Total = std::size_t(int64_t(Stride) * H);
  std::vector<uint8_t> Pixels;
  for (std::size_t Done = 0; Done < Total;) {
    // Each piece is at least 64 KiB and otherwise as big as what has already arrived: a 1 MiB
    // image reads 64K, 64K, 128K, 256K and 512K.
    const std::size_t N = std::min(Total - Done, std::max<std::size_t>(Done, std::size_t(1) << 16));
    Pixels.reserve(Done + N);
    Pixels.resize(Done + N);
    ReadBmpBytes(Stream, Pixels.data() + Done, int64_t(N));
    Done += N;
  }
  // An image without pixels (a width or a height of 0) has no rows to turn, however many it declares.
  if (!TopDown && Total > 0)
    for (int64_t Top = 0, Bottom = H - 1; Top < Bottom; ++Top, --Bottom)
      std::swap_ranges(Pixels.begin() + Top * Stride, Pixels.begin() + (Top + 1) * Stride,
                       Pixels.begin() + Bottom * Stride);
  // Only here do the members change; rows were flipped above so a bottom-up file still ends with
  // the top row first.
  FWidth = int32_t(W), FHeight = int32_t(H), FStride = Stride, FPixelFormat = Format;
  FPalette = std::move(Palette);
  FBits = std::move(Pixels);
}

// Writes a 40-byte info header with a positive height, so rows go out bottom row first,
// uncompressed.
void TBitmap::SaveToStream(TStream& Stream) {
  const int32_t Bits = BitsPerPixel(FPixelFormat);
  const uint32_t PaletteBytes = Bits <= 8 ? uint32_t(FPalette.size()) * 4 : 0;
  const uint32_t OffBits = 14 + 40 + PaletteBytes;
  const uint64_t ImageBytes = uint64_t(FStride) * uint64_t(FHeight);
  // Bytes beyond the signature start zeroed, and fields written below fill the rest.
  uint8_t Head[54] = {'B', 'M'};
  // The total file size is cut to 32 bits as the header field demands.
  PutLe32(Head + 2, uint32_t(OffBits + ImageBytes));
  PutLe32(Head + 10, OffBits);
  PutLe32(Head + 14, 40);
  PutLe32(Head + 18, uint32_t(FWidth));
  PutLe32(Head + 22, uint32_t(FHeight));
  PutLe16(Head + 26, 1);
  PutLe16(Head + 28, uint32_t(Bits));
  PutLe32(Head + 30, cBI_RGB);
  PutLe32(Head + 34, uint32_t(ImageBytes));
  PutLe32(Head + 38, 2835);  // 72 dots per inch
  PutLe32(Head + 42, 2835);
  PutLe32(Head + 46, Bits <= 8 ? uint32_t(FPalette.size()) : 0);
  Stream.WriteBuffer(Head, sizeof Head);
  if (PaletteBytes) {
    std::vector<uint8_t> Raw(PaletteBytes);
    for (std::size_t K = 0; K < FPalette.size(); ++K) {
      // The fourth byte of each entry stays 0, from the zeroed vector.
      Raw[4 * K] = FPalette[K].B, Raw[4 * K + 1] = FPalette[K].G, Raw[4 * K + 2] = FPalette[K].R;
    }
    Stream.WriteBuffer(Raw.data(), int64_t(Raw.size()));
  }
  // Rows of no bytes (a width of 0) are not walked: the header alone says how many there are.
  for (int32_t Y = FHeight - 1; FStride > 0 && Y >= 0; --Y)
    Stream.WriteBuffer(FBits.data() + int64_t(Y) * FStride, FStride);
}

// The resource bytes are a copy, so the stream stays readable even if the resource is unregistered
// meanwhile.
void TBitmap::LoadFromResourceName(uint64_t Instance, const UnicodeString& ResName) {
  const std::vector<uint8_t> Data = GraphicResource(Instance, ResName);
  TBytesStream Stream(Data);
  LoadFromStream(Stream);
}

void TBitmap::LoadFromResourceID(uint64_t Instance, int32_t ResID) {
  // A numeric resource is looked up under its name form, e.g. 101 as "#101".
  LoadFromResourceName(Instance, ResourceIDName(ResID));
}

// ---- resources -----------------------------------------------------------------------------------------

namespace {
// One process-wide table keyed by instance and name; every access holds the lock.
struct TResources {
  std::mutex Lock;
  std::map<std::pair<uint64_t, std::u16string>, std::vector<uint8_t>> Items;
};
TResources& Resources() {
  static TResources R;
  return R;
}
}  // namespace

void RegisterGraphicResource(uint64_t Instance, const UnicodeString& Name, std::vector<uint8_t> Data) {
  std::lock_guard Guard(Resources().Lock);
  // Registering an existing key replaces its bytes.
  Resources().Items[{Instance, std::u16string(Name.view())}] = std::move(Data);
}

void UnregisterGraphicResource(uint64_t Instance, const UnicodeString& Name) {
  std::lock_guard Guard(Resources().Lock);
  Resources().Items.erase({Instance, std::u16string(Name.view())});
}

std::vector<uint8_t> GraphicResource(uint64_t Instance, const UnicodeString& Name) {
  std::lock_guard Guard(Resources().Lock);
  const auto Found = Resources().Items.find({Instance, std::u16string(Name.view())});
  if (Found == Resources().Items.end()) throw EResNotFound(SResNotFound, {Name});
  // Returned by value, so the caller's bytes stay valid after the lock is released.
  return Found->second;
}

// Numeric resources are named "#" followed by the decimal ID.
UnicodeString ResourceIDName(int32_t ResID) { return UnicodeString(u"#") + IntToStr(ResID); }

}  // namespace Vesk
