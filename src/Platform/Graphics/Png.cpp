/*
 * Reads, writes and edits PNG images for TPngImage. TPngReader walks the chunks after the
 * signature. It checks each chunk's length against the bytes left and its CRC before acting on it,
 * builds the header and one zero-filled row buffer, and feeds every IDAT through a single inflate
 * stream into those rows, or into a pass buffer for an interlaced image. Finish then unfilters the
 * rows and scatters any passes into place, so each row afterwards holds a zero filter byte and
 * plain pixels. SaveToStream writes IHDR, the kept ancillary chunks grouped by place, PLTE and
 * tRNS, then rows filtered and deflated through TIdatWriter. The editing methods all work on those
 * plain rows through Sample and SetSample.
 */
#include "Platform/Graphics/Png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Graphics/GraphicsConsts.h"

namespace Vesk {

using namespace GraphicsConsts;

namespace {

constexpr uint8_t cSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest chunk length the standard allows.
constexpr uint32_t cMaxChunkLength = 0x7FFFFFFF;

// Reads four bytes as an unsigned big-endian value, the byte order of every PNG integer; PutBe32
// is its inverse.
uint32_t Be32(const uint8_t* P) noexcept { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }
void PutBe32(uint8_t* P, uint32_t V) noexcept {
  P[0] = uint8_t(V >> 24), P[1] = uint8_t(V >> 16), P[2] = uint8_t(V >> 8), P[3] = uint8_t(V);
}

// Widens each type byte to one UTF-16 unit for messages; it is also called for types that failed
// the letter check, so the bytes need not be letters.
UnicodeString ChunkName(const uint8_t* Type) {
  char16_t N[4];
  for (int K = 0; K < 4; ++K) N[K] = char16_t(Type[K]);
  return UnicodeString(std::u16string_view(N, 4));
}

// Raises unless an image of CX x CY pixels (both above 0) of RowBytes a row fits: neither side beyond
// cMaxImageSide, the rows with their filter bytes within cMaxImageBytes.
void CheckPngSize(int64_t CX, int64_t CY, int64_t RowBytes) {
  // Dividing instead of multiplying keeps CY x (RowBytes + 1) from overflowing, and the + 1 is
  // each row's filter byte. For example, CY = 1000 gives 2^28 / 1000 = 268435, so RowBytes may be
  // at most 268434.
  if (CX > cMaxImageSide || CY > cMaxImageSide || RowBytes + 1 > cMaxImageBytes / CY)
    throw EPNGError(SImageTooLarge, {CX, CY});
}

// ASCII letters only, the rule Read applies to each of the four type bytes.
bool IsLetter(uint8_t C) noexcept { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// The colour types and the bit depths each allows.
bool ValidScheme(uint32_t ColorType, uint32_t BitDepth) noexcept {
  switch (ColorType) {
    case COLOR_GRAYSCALE: return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16;
    case COLOR_PALETTE: return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return BitDepth == 8 || BitDepth == 16;
  }
  return false;
}

// Chunks that the standard places before PLTE (and so before IDAT).
bool BeforePalette(const char* Name) noexcept {
  for (const char* N : {"cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP", "mDCV", "cLLI"})
    if (std::memcmp(Name, N, 4) == 0) return true;
  return false;
}
// Ancillary chunks whose meaning does not depend on the pixel data: kept through any edit.
bool KnownAncillary(const char* Name) noexcept {
  for (const char* N : {"cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "pHYs", "tEXt", "zTXt", "iTXt", "tIME", "bKGD",
                        "hIST", "sPLT", "cICP", "mDCV", "cLLI", "eXIf"})
    if (std::memcmp(Name, N, 4) == 0) return true;
  return false;
}

// Picks whichever of left, up and upper-left lies closest to A + B - C, with ties going to A and
// then to B; Unfilter and SaveToStream must use the same order. For example, A = 10, B = 20, C =
// 15 gives P = 15 and distances 5, 5 and 0, so C.
uint8_t Paeth(uint8_t A, uint8_t B, uint8_t C) noexcept {
  const int P = int(A) + B - C;
  const int PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
  if (PA <= PB && PA <= PC) return A;
  return PB <= PC ? B : C;
}

// Undoes the filter of one row in place; Prev is the row above (unfiltered) or null for the first.
void Unfilter(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, int64_t Length, int32_t Bpp) {
  // Filter 1 adds the byte Bpp to the left, 2 the byte above, 3 their floored mean and 4 the Paeth
  // predictor. Bytes left of the first pixel count as 0, so with Bpp 3 the first three bytes of a
  // Sub row stay as stored.
  switch (Filter) {
    case 0: return;
    case 1:
      for (int64_t K = Bpp; K < Length; ++K) Row[K] = uint8_t(Row[K] + Row[K - Bpp]);
      return;
    case 2:
      // On the first row every up byte is 0, so an Up row stays as stored.
      if (Prev)
        for (int64_t K = 0; K < Length; ++K) Row[K] = uint8_t(Row[K] + Prev[K]);
      return;
    case 3:
      for (int64_t K = 0; K < Length; ++K) {
        const int Left = K >= Bpp ? Row[K - Bpp] : 0, Up = Prev ? Prev[K] : 0;
        Row[K] = uint8_t(Row[K] + ((Left + Up) >> 1));
      }
      return;
    case 4:
      for (int64_t K = 0; K < Length; ++K) {
        const uint8_t Left = K >= Bpp ? Row[K - Bpp] : 0, Up = Prev ? Prev[K] : 0,
                      UpLeft = Prev && K >= Bpp ? Prev[K - Bpp] : 0;
        Row[K] = uint8_t(Row[K] + Paeth(Left, Up, UpLeft));
      }
      return;
  }
  // Any filter byte above 4 ends the read.
  throw EPNGError(SPngInvalidFilter, {int32_t(Filter)});
}

// Copies pixel SX of Src to pixel DX of Dst, both of Bits bits per pixel.
void CopyPixel(const uint8_t* Src, int64_t SX, uint8_t* Dst, int64_t DX, int32_t Bits) noexcept {
  // Whole-byte pixels are copied as N bytes. Smaller ones are taken out of their byte and merged
  // into the target byte, most significant bits first. For example, Bits 2 and DX 5 give DBit 10,
  // byte 1 and Shift 8 - 2 - 2 = 4, so bits 5 and 4 of byte 1 are replaced.
  if (Bits >= 8) {
    const int32_t N = Bits / 8;
    std::memcpy(Dst + DX * N, Src + SX * N, std::size_t(N));
    return;
  }
  const int64_t SBit = SX * Bits, DBit = DX * Bits;
  const int Mask = (1 << Bits) - 1;
  const int V = (Src[SBit / 8] >> (8 - Bits - SBit % 8)) & Mask;
  const int Shift = int(8 - Bits - DBit % 8);
  // The mask keeps the other pixels that share the destination byte.
  Dst[DBit / 8] = uint8_t((Dst[DBit / 8] & ~(Mask << Shift)) | V << Shift);
}

struct TPass {
  int32_t X0, Y0, DX, DY;
};
// Each pass starts at column X0 and row Y0 and steps DX columns and DY rows. Header and Finish
// walk the passes in this order, which is also the order of the inflated data.
constexpr TPass cAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Rescales a sample from From bits to To bits with rounding, taking the maximum to the maximum.
// For example, at 2 bits to 8, V = 3 gives (3 x 255 + 1) / 3 = 255 and V = 1 gives 256 / 3 = 85.
uint16_t Scale(uint32_t V, int32_t From, int32_t To) noexcept {
  if (From == To) return uint16_t(V);
  const uint32_t FromMax = (1u << From) - 1, ToMax = (1u << To) - 1;
  return uint16_t((V * ToMax + FromMax / 2) / FromMax);
}

// Inflates Data whole, refusing a result beyond Limit bytes.
std::vector<uint8_t> InflateAll(const uint8_t* Data, std::size_t Size, std::size_t Limit) {
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) throw EPNGError(SPngZlibError, {int32_t(Z_MEM_ERROR)});
  std::vector<uint8_t> Out;
  Z.next_in = const_cast<Bytef*>(Data);
  Z.avail_in = uInt(Size);
  int R = Z_OK;
  while (R != Z_STREAM_END) {
    // The output grows by doubling from 4096 bytes up to Limit; once Out holds Limit bytes the
    // loop ends and returns what it has.
    if (Out.size() >= Limit) break;
    const std::size_t Old = Out.size();
    Out.resize(std::min(Limit, std::max<std::size_t>(Old * 2, 4096)));
    Z.next_out = Out.data() + Old;
    Z.avail_out = uInt(Out.size() - Old);
    R = inflate(&Z, Z_NO_FLUSH);
    // Trims Out back to the bytes inflate wrote, so its size is always the count produced so far.
    Out.resize(Out.size() - Z.avail_out);
    if (R != Z_OK && R != Z_STREAM_END) {
      // The stream is ended before raising so that zlib frees its state. Input that stops before
      // the deflate stream ends makes inflate return Z_BUF_ERROR, which is raised here.
      inflateEnd(&Z);
      throw EPNGError(SPngZlibError, {int32_t(R)});
    }
  }
  inflateEnd(&Z);
  return Out;
}

std::vector<uint8_t> DeflateAll(const uint8_t* Data, std::size_t Size, int Level) {
  // compressBound gives compress2 enough room in every case; the buffer is then trimmed to the
  // real length.
  uLongf Length = compressBound(uLong(Size));
  std::vector<uint8_t> Out(Length);
  const int R = compress2(Out.data(), &Length, Data, uLong(Size), Level);
  if (R != Z_OK) throw EPNGError(SPngZlibError, {int32_t(R)});
  Out.resize(Length);
  return Out;
}

// The CRC covers the type and the data but not the length, matching the check in Read. An empty
// chunk writes no data bytes.
void WriteChunk(TStream& Stream, const char* Name, const uint8_t* Data, uint32_t Length) {
  uint8_t Head[8];
  PutBe32(Head, Length);
  std::memcpy(Head + 4, Name, 4);
  uLong Crc = crc32(0, Head + 4, 4);
  if (Length) Crc = crc32(Crc, Data, Length);
  uint8_t Tail[4];
  PutBe32(Tail, uint32_t(Crc));
  Stream.WriteBuffer(Head, 8);
  if (Length) Stream.WriteBuffer(Data, Length);
  Stream.WriteBuffer(Tail, 4);
}

// A tEXt or zTXt chunk stays a TChunkText, so Keyword and Text still work on the copy.
std::unique_ptr<TChunk> CloneChunk(const TChunk& C) {
  if (C.Is<TChunkText>()) return New<TChunkText>(C.Name(), C.Data());
  return New<TChunk>(C.Name(), C.Data());
}

}  // namespace

// ---- chunks --------------------------------------------------------------------------------------------

TChunk::TChunk(const char* Name, std::vector<uint8_t> Data) : FData(std::move(Data)) {
  // Exactly four type bytes are copied and then terminated, so Name() works both with memcmp and
  // as a C string.
  std::memcpy(FName, Name, 4);
  FName[4] = 0;
}

// Grey and palette images have one sample per pixel; in a palette image that sample is an index.
int32_t TChunkIHDR::Channels() const noexcept {
  switch (ColorType) {
    case COLOR_RGB: return 3;
    case COLOR_GRAYSCALEALPHA: return 2;
    case COLOR_RGBALPHA: return 4;
  }
  return 1;
}

// The keyword is everything before the first null; without a null the whole data is the keyword.
AnsiString TChunkText::Keyword() const {
  const auto End = std::find(FData.begin(), FData.end(), uint8_t(0));
  return AnsiString(std::string_view(reinterpret_cast<const char*>(FData.data()), std::size_t(End - FData.begin())));
}

AnsiString TChunkText::Text() const {
  const auto Nul = std::find(FData.begin(), FData.end(), uint8_t(0));
  // With no separator there is no text.
  if (Nul == FData.end()) return {};
  std::size_t Start = std::size_t(Nul - FData.begin()) + 1;
  // For tEXt the text is every byte after the null, stored uncompressed.
  if (std::memcmp(FName, "tEXt", 4) == 0)
    return AnsiString(std::string_view(reinterpret_cast<const char*>(FData.data()) + Start, FData.size() - Start));
  // zTXt: the method byte, then the compressed text (bounded, so a small chunk cannot unpack to gigabytes).
  if (Start >= FData.size()) return {};
  // Skips the compression-method byte.
  ++Start;
  const std::vector<uint8_t> Plain = InflateAll(FData.data() + Start, FData.size() - Start, cMaxImageBytes);
  return AnsiString(std::string_view(reinterpret_cast<const char*>(Plain.data()), Plain.size()));
}

// ---- reading -------------------------------------------------------------------------------------------

struct TPngReader {
  TStream& Stream;
  TPngImage& Image;
  int64_t Left;  // bytes the stream holds after its position
  z_stream Z{};
  bool ZOpen = false;
  bool ZDone = false;
  std::vector<uint8_t> Filtered;  // the inflated rows of an interlaced image
  // Where inflated bytes go: the image rows for a plain image, or Filtered for an interlaced one.
  // Produced counts the bytes written there, and Total is the count the header calls for.
  uint8_t* Target = nullptr;
  int64_t Produced = 0, Total = 0;

  // Left is set from the stream's size at construction and lowered by each ReadExact, so every
  // length in the file can be checked against the bytes really there.
  TPngReader(TStream& S, TPngImage& I) : Stream(S), Image(I) { Left = S.Size() - S.Position(); }
  ~TPngReader() {
    if (ZOpen) inflateEnd(&Z);
  }

  void ReadExact(void* Buffer, int64_t Count) {
    // Fails when the count exceeds what is left and also when the stream returns fewer bytes.
    if (Count > Left || Stream.Read(Buffer, Count) != Count) throw EPNGError(SPngTruncated);
    Left -= Count;
  }

  void Header(const std::vector<uint8_t>& D) {
    if (D.size() != 13) throw EPNGError(SPngInvalidChunk, {u"IHDR"_us});
    auto H = New<TChunkIHDR>();
    const uint32_t W = Be32(D.data()), Hh = Be32(D.data() + 4);
    // Zero sizes and sizes above 2^31 - 1 are refused before the casts to int32_t.
    if (W == 0 || Hh == 0 || W > cMaxChunkLength || Hh > cMaxChunkLength)
      throw EPNGError(SInvalidImageSize, {int64_t(W), int64_t(Hh)});
    H->Width = int32_t(W), H->Height = int32_t(Hh), H->BitDepth = D[8], H->ColorType = D[9];
    H->CompressionMethod = D[10], H->FilterMethod = D[11], H->InterlaceMethod = D[12];
    if (!ValidScheme(H->ColorType, H->BitDepth))
      throw EPNGError(SPngInvalidColorScheme, {int32_t(H->ColorType), int32_t(H->BitDepth)});
    if (H->CompressionMethod != 0 || H->FilterMethod != 0 || H->InterlaceMethod > 1)
      throw EPNGError(SPngInvalidChunk, {u"IHDR"_us});
    // The size is checked before the row buffer is allocated, so a header alone cannot force a
    // large allocation.
    CheckPngSize(W, Hh, H->RowBytes());
    Image.FStride = H->RowBytes() + 1;
    // The rows are zero-filled, each one a filter byte followed by RowBytes of pixels.
    Image.FRows.assign(std::size_t(Image.FStride * H->Height), 0);
    if (H->InterlaceMethod == 0) {
      Target = Image.FRows.data();
      Total = int64_t(Image.FRows.size());
    } else {
      for (const TPass& P : cAdam7) {
        // Pass sizes round up: X0 = 4, DX = 8 and width 10 give (10 - 4 + 7) / 8 = 1 column, while
        // width 4 gives 0. An empty pass stores no rows and no filter bytes.
        const int64_t PW = (int64_t(H->Width) - P.X0 + P.DX - 1) / P.DX, PH = (int64_t(H->Height) - P.Y0 + P.DY - 1) / P.DY;
        // Each row of a pass carries its own filter byte, hence the + 1.
        if (PW > 0 && PH > 0) Total += PH * ((PW * H->BitsPerPixel() + 7) / 8 + 1);
      }
      Filtered.assign(std::size_t(Total), 0);
      Target = Filtered.data();
    }
    Image.FHeader = std::move(H);
  }

  // Every IDAT feeds the same inflate stream in file order, and the output goes straight into
  // Target, so no chunk is buffered.
  void ImageData(const std::vector<uint8_t>& D) {
    if (!ZOpen) {
      // The stream is opened on the first IDAT even when that chunk is empty; Finish uses ZOpen to
      // tell that image data was present.
      if (inflateInit(&Z) != Z_OK) throw EPNGError(SPngZlibError, {int32_t(Z_MEM_ERROR)});
      ZOpen = true;
    }
    // Data beyond what the header declares is ignored, as is anything after the end of the stream.
    if (ZDone || Produced == Total || D.empty()) return;
    Z.next_in = const_cast<Bytef*>(D.data());
    Z.avail_in = uInt(D.size());
    while (Z.avail_in > 0 && Produced < Total) {
      Z.next_out = Target + Produced;
      // avail_out is a uInt, so a single call is offered at most 2^30 bytes.
      Z.avail_out = uInt(std::min<int64_t>(Total - Produced, 1 << 30));
      const int R = inflate(&Z, Z_NO_FLUSH);
      // Produced is read from next_out, which marks how far inflate wrote.
      Produced = int64_t(Z.next_out - Target);
      if (R == Z_STREAM_END) {
        ZDone = true;
        break;
      }
      if (R != Z_OK && R != Z_BUF_ERROR) throw EPNGError(SPngZlibError, {int32_t(R)});
      // Z_BUF_ERROR means inflate could make no progress with this chunk, so the loop waits for
      // the next IDAT.
      if (R == Z_BUF_ERROR) break;
    }
  }

  // Runs after IEND. The image data must have filled exactly Total bytes, and each row is then
  // unfiltered in order against the row above, which is already unfiltered.
  void Finish() {
    TChunkIHDR& H = *Image.FHeader;
    if (!ZOpen) throw EPNGError(SPngNoImageData);
    // Too little data, as when the deflate stream ends early, is refused here.
    if (Produced != Total) throw EPNGError(SPngCorruptData);
    // Bpp is the byte distance the filters use: whole bytes per pixel, and at least 1 for sub-byte
    // depths. For example, 48 bits per pixel gives 6 and 2 bits gives 1.
    const int32_t Bpp = std::max(1, H.BitsPerPixel() / 8);
    if (H.InterlaceMethod == 0) {
      for (int64_t Y = 0; Y < H.Height; ++Y) {
        uint8_t* Row = Image.FRows.data() + Y * Image.FStride;
        Unfilter(Row[0], Row + 1, Y ? Row + 1 - Image.FStride : nullptr, Image.FStride - 1, Bpp);
        // Zeroing the stored filter byte marks the row as plain data from here on.
        Row[0] = 0;
      }
    } else {
      int64_t Offset = 0;
      for (const TPass& P : cAdam7) {
        const int64_t PW = (int64_t(H.Width) - P.X0 + P.DX - 1) / P.DX, PH = (int64_t(H.Height) - P.Y0 + P.DY - 1) / P.DY;
        if (PW <= 0 || PH <= 0) continue;
        const int64_t Stride = (PW * H.BitsPerPixel() + 7) / 8 + 1;
        for (int64_t R = 0; R < PH; ++R) {
          uint8_t* Row = Filtered.data() + Offset + R * Stride;
          // The first row of each pass has no row above, because each pass is filtered on its own.
          Unfilter(Row[0], Row + 1, R ? Row + 1 - Stride : nullptr, Stride - 1, Bpp);
          // Row P.Y0 + R x DY of the image receives this pass row's pixels at columns X0, X0 + DX,
          // and so on.
          uint8_t* Dst = Image.Row(int32_t(P.Y0 + R * P.DY));
          for (int64_t X = 0; X < PW; ++X) CopyPixel(Row + 1, X, Dst, P.X0 + X * P.DX, H.BitsPerPixel());
        }
        Offset += PH * Stride;
      }
      // The pass buffer is freed once every pass has been copied.
      Filtered = {};
      // Kept as plain rows: it is written back without interlacing.
      H.InterlaceMethod = 0;
    }
    if (H.ColorType == COLOR_PALETTE && Image.FPalette.empty()) throw EPNGError(SPngMissingPalette);
  }

  void Read() {
    uint8_t Sig[8];
    ReadExact(Sig, 8);
    // Only the eight-byte signature is compared before the chunks are read.
    if (std::memcmp(Sig, cSignature, 8) != 0) throw EPNGError(SPngInvalidSignature);
    std::vector<uint8_t> Data;
    bool SeenData = false;
    // First is true only for the first chunk, which must be IHDR; IHDR may appear nowhere else.
    for (bool First = true;; First = false) {
      uint8_t Head[8];
      ReadExact(Head, 8);
      const uint32_t Length = Be32(Head);
      const uint8_t* Type = Head + 4;
      if (!IsLetter(Type[0]) || !IsLetter(Type[1]) || !IsLetter(Type[2]) || !IsLetter(Type[3]))
        throw EPNGError(SPngInvalidChunk, {ChunkName(Type)});
      // The length is checked against the data left before anything is allocated for it.
      if (Length > cMaxChunkLength || int64_t(Length) + 4 > Left) throw EPNGError(SPngChunkTooLong, {ChunkName(Type)});
      Data.resize(Length);
      ReadExact(Data.data(), Length);
      uint8_t CrcBytes[4];
      ReadExact(CrcBytes, 4);
      uLong Crc = crc32(0, Type, 4);
      if (Length) Crc = crc32(Crc, Data.data(), Length);
      // A CRC mismatch in any chunk, ancillary ones included, ends the read.
      if (uint32_t(Crc) != Be32(CrcBytes)) throw EPNGError(SPngInvalidCRC, {ChunkName(Type)});
      const char* Name = reinterpret_cast<const char*>(Type);
      const bool IsIHDR = std::memcmp(Name, "IHDR", 4) == 0;
      // Refuses a missing header and a second IHDR alike, so FHeader is always set when any later
      // handler runs.
      if (First != IsIHDR) throw EPNGError(First ? SPngHeaderNotFirst : SPngInvalidChunk, {ChunkName(Type)});
      if (IsIHDR) {
        Header(Data);
      } else if (std::memcmp(Name, "IEND", 4) == 0) {
        // Nothing after IEND is read.
        break;
      } else if (std::memcmp(Name, "IDAT", 4) == 0) {
        SeenData = true;
        // For a palette image, PLTE must come before the first IDAT.
        if (Image.FHeader->ColorType == COLOR_PALETTE && Image.FPalette.empty()) throw EPNGError(SPngMissingPalette);
        ImageData(Data);
      } else if (std::memcmp(Name, "PLTE", 4) == 0) {
        Palette(Data);
      } else if (std::memcmp(Name, "tRNS", 4) == 0) {
        Transparency(Data);
      } else if (!(Type[0] & 0x20)) {
        throw EPNGError(SPngUnknownCriticalChunk, {ChunkName(Type)});
      } else if (KnownAncillary(Name) || (Type[3] & 0x20)) {
        // Unknown chunks that are not safe to copy would be wrong beside edited pixels: dropped.
        const bool Text = std::memcmp(Name, "tEXt", 4) == 0 || std::memcmp(Name, "zTXt", 4) == 0;
        Image.FChunks.push_back(Text ? std::unique_ptr<TChunk>(New<TChunkText>(Name, Data)) : New<TChunk>(Name, Data));
        // Place 0 is before PLTE, 1 between PLTE and IDAT and 2 after the image data; SaveToStream
        // writes each group at that point.
        Image.FChunkPlaces.push_back(SeenData ? 2 : BeforePalette(Name) ? 0 : 1);
      }
    }
    Finish();
  }

  void Palette(const std::vector<uint8_t>& D) {
    const uint8_t Type = Image.FHeader->ColorType;
    // PLTE must be a multiple of three bytes and at most 256 entries, and grey images may not have
    // one.
    if (D.empty() || D.size() % 3 || D.size() > 768 || Type == COLOR_GRAYSCALE || Type == COLOR_GRAYSCALEALPHA)
      throw EPNGError(SPngInvalidChunk, {u"PLTE"_us});
    // A suggested palette of a true-colour image is not needed to show it.
    if (Type != COLOR_PALETTE) return;
    // Refuses more entries than the bit depth can index, for example more than 16 at 4 bits.
    if (D.size() / 3 > (std::size_t(1) << Image.FHeader->BitDepth)) throw EPNGError(SPngInvalidChunk, {u"PLTE"_us});
    Image.FPalette.resize(D.size() / 3);
    // Palette entries start opaque; tRNS supplies their alpha separately.
    for (std::size_t K = 0; K < Image.FPalette.size(); ++K) Image.FPalette[K] = {D[3 * K], D[3 * K + 1], D[3 * K + 2], 255};
  }

  // A transparency chunk that does not fit the colour type is ignored, as decoders do.
  void Transparency(const std::vector<uint8_t>& D) {
    const uint8_t Type = Image.FHeader->ColorType;
    // Palette alpha needs PLTE read first and no more entries than it has; grey takes one 16-bit
    // key and RGB takes three.
    const bool Fits = (Type == COLOR_PALETTE && !D.empty() && D.size() <= Image.FPalette.size()) ||
                      (Type == COLOR_GRAYSCALE && D.size() == 2) || (Type == COLOR_RGB && D.size() == 6);
    // A later tRNS that fits replaces an earlier one.
    if (Fits) Image.FTransparency = D;
  }
};

TPngImage::TPngImage() noexcept = default;
TPngImage::~TPngImage() = default;

// Leaves no header, so Header() raises until a load or CreateBlank; FMaxIdatSize and
// FCompressionLevel are kept.
void TPngImage::Clear() noexcept {
  FHeader.reset();
  FPalette.clear();
  FTransparency.clear();
  FChunks.clear();
  FChunkPlaces.clear();
  FRows.clear();
  FStride = 0;
}

bool TPngImage::CanLoadFromStream(TStream& Stream) {
  // The position is restored even when fewer than eight bytes were there.
  const int64_t Start = Stream.Position();
  uint8_t Sig[8] = {};
  const bool Ok = Stream.Read(Sig, 8) == 8 && std::memcmp(Sig, cSignature, 8) == 0;
  Stream.SetPosition(Start);
  return Ok;
}

void TPngImage::LoadFromStream(TStream& Stream) {
  // Read into a new image: a failure leaves this one as it was.
  TPngImage Fresh;
  // The reader fills Fresh, so a half-read image never reaches this one.
  TPngReader(Stream, Fresh).Read();
  Fresh.FMaxIdatSize = FMaxIdatSize;
  Fresh.FCompressionLevel = FCompressionLevel;
  // Swapping leaves the old contents in Fresh, whose destructor frees them.
  std::swap(FHeader, Fresh.FHeader);
  std::swap(FPalette, Fresh.FPalette);
  std::swap(FTransparency, Fresh.FTransparency);
  std::swap(FChunks, Fresh.FChunks);
  std::swap(FChunkPlaces, Fresh.FChunkPlaces);
  std::swap(FRows, Fresh.FRows);
  std::swap(FStride, Fresh.FStride);
  Changed();
}

void TPngImage::LoadFromResourceName(uint64_t Instance, const UnicodeString& Name) {
  // GraphicResource raises EResNotFound when there is no such resource.
  TBytesStream Stream(GraphicResource(Instance, Name));
  LoadFromStream(Stream);
}

void TPngImage::LoadFromResourceID(uint64_t Instance, int32_t ResID) {
  // The numeric identifier is turned into its resource name first.
  LoadFromResourceName(Instance, ResourceIDName(ResID));
}

// ---- writing -------------------------------------------------------------------------------------------

namespace {

// Deflates filtered rows into IDAT chunks of at most MaxIdat bytes.
class TIdatWriter {
 public:
  // The buffer holds one IDAT's payload: deflate writes into it directly, and Emit sends it as a
  // chunk.
  TIdatWriter(TStream& Stream, int32_t MaxIdat, int Level, bool Filtered) : FStream(Stream), FBuffer(std::size_t(MaxIdat)) {
    // Window bits 15 and memory level 8 are zlib's defaults; Z_FILTERED suits data that went
    // through a row filter.
    if (deflateInit2(&FZ, Level, Z_DEFLATED, 15, 8, Filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
      throw EPNGError(SPngZlibError, {int32_t(Z_MEM_ERROR)});
    FZ.next_out = FBuffer.data();
    FZ.avail_out = uInt(FBuffer.size());
  }
  ~TIdatWriter() { deflateEnd(&FZ); }
  // Emits a full IDAT each time the buffer fills. A call with Last finishes the stream and emits
  // what remains, so the final IDAT may be shorter than MaxIdat.
  void Write(const uint8_t* Data, std::size_t Size, bool Last) {
    FZ.next_in = const_cast<Bytef*>(Data);
    FZ.avail_in = uInt(Size);
    const int Flush = Last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      const int R = deflate(&FZ, Flush);
      if (R != Z_OK && R != Z_STREAM_END && R != Z_BUF_ERROR) throw EPNGError(SPngZlibError, {int32_t(R)});
      if (FZ.avail_out == 0) Emit();
      // Without Last, the loop ends once all input is taken and the buffer still has room, which
      // shows deflate is holding back no output it could write.
      if (Last ? R == Z_STREAM_END : FZ.avail_in == 0 && FZ.avail_out != 0) break;
    }
    // If the last bytes exactly filled the buffer, they were already emitted, and no empty IDAT
    // follows.
    if (Last && FZ.next_out != FBuffer.data()) Emit();
  }

 private:
  void Emit() {
    WriteChunk(FStream, "IDAT", FBuffer.data(), uint32_t(FZ.next_out - FBuffer.data()));
    FZ.next_out = FBuffer.data();
    FZ.avail_out = uInt(FBuffer.size());
  }
  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  z_stream FZ{};
};

// The sum of the filtered bytes read as signed values: the usual measure of how well a row compresses.
inline uint32_t SignedSum(const uint8_t* P, int64_t N) noexcept {
  uint32_t S = 0;
  // A byte from 128 to 255 counts as its distance below 256, so 255 counts 1, the same as 1.
  for (int64_t K = 0; K < N; ++K) S += P[K] < 128 ? P[K] : 256 - P[K];
  return S;
}

}  // namespace

void TPngImage::SaveToStream(TStream& Stream) {
  // Header() raises when no image is loaded, before any byte is written.
  const TChunkIHDR& H = *Header();
  Stream.WriteBuffer(cSignature, 8);
  uint8_t Ihdr[13];
  PutBe32(Ihdr, uint32_t(H.Width));
  PutBe32(Ihdr + 4, uint32_t(H.Height));
  // The compression, filter and interlace methods are always written as 0; Finish already turned
  // interlaced input into plain rows.
  Ihdr[8] = H.BitDepth, Ihdr[9] = H.ColorType, Ihdr[10] = 0, Ihdr[11] = 0, Ihdr[12] = 0;
  WriteChunk(Stream, "IHDR", Ihdr, 13);
  // Writes the kept chunks of one place in the order they were added.
  auto Chunks = [&](uint8_t Place) {
    for (std::size_t K = 0; K < FChunks.size(); ++K)
      if (FChunkPlaces[K] == Place)
        WriteChunk(Stream, FChunks[K]->Name(), FChunks[K]->Data().data(), uint32_t(FChunks[K]->Data().size()));
  };
  Chunks(0);
  // Only palette images write PLTE; Read did not keep the suggested palette of a true-colour file.
  if (H.ColorType == COLOR_PALETTE) {
    std::vector<uint8_t> P(FPalette.size() * 3);
    for (std::size_t K = 0; K < FPalette.size(); ++K) P[3 * K] = FPalette[K].R, P[3 * K + 1] = FPalette[K].G, P[3 * K + 2] = FPalette[K].B;
    WriteChunk(Stream, "PLTE", P.data(), uint32_t(P.size()));
  }
  // tRNS goes after PLTE and before the image data.
  if (!FTransparency.empty()) WriteChunk(Stream, "tRNS", FTransparency.data(), uint32_t(FTransparency.size()));
  Chunks(1);

  // Sub-byte and palette rows compress best unfiltered; the others get the filter with the least sum.
  const bool Adaptive = H.BitDepth >= 8 && H.ColorType != COLOR_PALETTE;
  // N is the pixel bytes of one row, without its filter byte.
  const int64_t N = FStride - 1;
  const int32_t Bpp = std::max(1, H.BitsPerPixel() / 8);
  TIdatWriter Idat(Stream, FMaxIdatSize, FCompressionLevel, Adaptive);
  // One buffer per filter type, each with its type byte in front, reused for every row.
  std::array<std::vector<uint8_t>, 5> Candidates;
  for (auto& C : Candidates) C.resize(std::size_t(FStride));
  for (int32_t Y = 0; Y < H.Height; ++Y) {
    const uint8_t* Row = this->Row(Y);
    const uint8_t* Prev = Y ? this->Row(Y - 1) : nullptr;
    int Best = 0;
    if (Adaptive) {
      uint8_t* F[5];
      for (int K = 0; K < 5; ++K) F[K] = Candidates[std::size_t(K)].data() + 1, F[K][-1] = uint8_t(K);
      std::memcpy(F[0], Row, std::size_t(N));
      for (int64_t K = 0; K < N; ++K) {
        // A, B and C are the left, up and upper-left bytes of the plain rows, 0 outside the image,
        // the same as in Unfilter.
        const uint8_t A = K >= Bpp ? Row[K - Bpp] : 0, B = Prev ? Prev[K] : 0, C = Prev && K >= Bpp ? Prev[K - Bpp] : 0;
        F[1][K] = uint8_t(Row[K] - A);
        F[2][K] = uint8_t(Row[K] - B);
        F[3][K] = uint8_t(Row[K] - ((A + B) >> 1));
        F[4][K] = uint8_t(Row[K] - Paeth(A, B, C));
      }
      uint32_t BestSum = UINT32_MAX;
      // Only a strictly smaller sum replaces the best, so a tie keeps the lower filter number.
      for (int K = 0; K < 5; ++K) {
        const uint32_t S = SignedSum(F[K], N);
        if (S < BestSum) BestSum = S, Best = K;
      }
      Idat.Write(Candidates[std::size_t(Best)].data(), std::size_t(FStride), false);
    } else {
      Candidates[0][0] = 0;
      std::memcpy(Candidates[0].data() + 1, Row, std::size_t(N));
      Idat.Write(Candidates[0].data(), std::size_t(FStride), false);
    }
  }
  // An empty final write finishes the deflate stream and emits the last IDAT.
  Idat.Write(nullptr, 0, true);
  Chunks(2);
  WriteChunk(Stream, "IEND", nullptr, 0);
}

// ---- editing -------------------------------------------------------------------------------------------

void TPngImage::CreateBlank(uint32_t ColorType, uint32_t BitDepth, int32_t cx, int32_t cy) {
  // Every check runs before Clear, so invalid arguments leave the image as it was.
  if (!ValidScheme(ColorType, BitDepth)) throw EPNGError(SPngInvalidColorScheme, {int64_t(ColorType), int64_t(BitDepth)});
  if (cx <= 0 || cy <= 0) throw EPNGError(SInvalidImageSize, {cx, cy});
  auto H = New<TChunkIHDR>();
  H->Width = cx, H->Height = cy, H->BitDepth = uint8_t(BitDepth), H->ColorType = uint8_t(ColorType);
  CheckPngSize(cx, cy, H->RowBytes());
  Clear();
  FStride = H->RowBytes() + 1;
  FRows.assign(std::size_t(FStride * cy), 0);
  // A palette image needs a palette to be a valid file: a grey ramp over its depth.
  if (ColorType == COLOR_PALETTE) {
    const int32_t Count = 1 << BitDepth;
    for (int32_t K = 0; K < Count; ++K) {
      // The grey ramp spreads 0 to 255 over the entries: at 2 bits they are 0, 85, 170 and 255.
      const auto V = uint8_t(K * 255 / (Count - 1));
      FPalette.push_back({V, V, V, 255});
    }
  }
  FHeader = std::move(H);
  Changed();
}

// A null source empties the image, a TPngImage is copied member by member, a TBitmap is converted
// pixel by pixel, and any other source goes to the base class.
void TPngImage::Assign(const TPersistent* Source) {
  if (!Source) {
    Clear();
    Changed();
    return;
  }
  if (Source->Is<TPngImage>()) {
    const auto* P = static_cast<const TPngImage*>(Source);
    if (P == this) return;
    Clear();
    if (P->FHeader) {
      // Only the size, depth and colour type are copied into a fresh header.
      FHeader = New<TChunkIHDR>();
      const TChunkIHDR& S = *P->FHeader;
      FHeader->Width = S.Width, FHeader->Height = S.Height, FHeader->BitDepth = S.BitDepth;
      FHeader->ColorType = S.ColorType;
    }
    FPalette = P->FPalette;
    FTransparency = P->FTransparency;
    // Each chunk is cloned, so the two images never share one.
    for (const auto& C : P->FChunks) FChunks.push_back(CloneChunk(*C));
    FChunkPlaces = P->FChunkPlaces;
    FRows = P->FRows;
    FStride = P->FStride;
    FMaxIdatSize = P->FMaxIdatSize;
    FCompressionLevel = P->FCompressionLevel;
    SetTransparent(P->Transparent());
    Changed();
    return;
  }
  if (Source->Is<TBitmap>()) {
    const auto* B = static_cast<const TBitmap*>(Source);
    if (B->Empty()) {
      Clear();
      Changed();
      return;
    }
    TPngImage Copy;
    // A 32-bit bitmap keeps its alpha as RGBA; every other format becomes 8-bit RGB.
    Copy.CreateBlank(B->PixelFormat() == pf32bit ? COLOR_RGBALPHA : COLOR_RGB, 8, B->Width(), B->Height());
    for (int32_t Y = 0; Y < B->Height(); ++Y)
      for (int32_t X = 0; X < B->Width(); ++X) Copy.SetPixel(X, Y, B->Pixel(X, Y));
    // Because the image is built in Copy first, a failing CreateBlank or pixel read leaves this
    // image unchanged.
    Assign(&Copy);
    return;
  }
  inherited::Assign(Source);
}

void TPngImage::Resize(int32_t CX, int32_t CY) {
  const TChunkIHDR& H = *Header();
  if (CX <= 0 || CY <= 0) throw EPNGError(SInvalidImageSize, {CX, CY});
  // The new row size uses the current bits per pixel, so depth and colour type stay the same.
  const int64_t RowBytes = (int64_t(CX) * H.BitsPerPixel() + 7) / 8;
  CheckPngSize(CX, CY, RowBytes);
  const int64_t Stride = RowBytes + 1;
  std::vector<uint8_t> Rows(std::size_t(Stride * CY), 0);
  // Each kept row gives the bytes both widths share; new columns and new rows are zero.
  const int64_t Shared = std::min(Stride, FStride) - 1;
  for (int32_t Y = 0; Y < std::min(CY, H.Height); ++Y)
    std::memcpy(Rows.data() + Y * Stride + 1, Row(Y), std::size_t(Shared));
  FRows = std::move(Rows);
  FStride = Stride;
  FHeader->Width = CX, FHeader->Height = CY;
  Changed();
}

// Depths 8 and 16 are read by byte, with 16-bit samples big-endian. Smaller depths pack one sample
// per pixel, high bits first. For example, depth 4 and X 3 give bit 12, so byte 1 with shift 8 - 4
// - 4 = 0.
uint16_t TPngImage::Sample(const uint8_t* R, int64_t X, int32_t K) const noexcept {
  const int32_t Depth = FHeader->BitDepth, Channels = FHeader->Channels();
  if (Depth == 8) return R[X * Channels + K];
  if (Depth == 16) return uint16_t(R[2 * (X * Channels + K)] << 8 | R[2 * (X * Channels + K) + 1]);
  const int64_t Bit = X * Depth;
  return uint16_t((R[Bit / 8] >> (8 - Depth - Bit % 8)) & ((1 << Depth) - 1));
}

// The inverse of Sample; V is masked to the depth so it cannot reach neighbouring pixels.
void TPngImage::SetSample(uint8_t* R, int64_t X, int32_t K, uint16_t V) noexcept {
  const int32_t Depth = FHeader->BitDepth, Channels = FHeader->Channels();
  if (Depth == 8) {
    R[X * Channels + K] = uint8_t(V);
  } else if (Depth == 16) {
    R[2 * (X * Channels + K)] = uint8_t(V >> 8), R[2 * (X * Channels + K) + 1] = uint8_t(V);
  } else {
    const int64_t Bit = X * Depth;
    const int Mask = (1 << Depth) - 1, Shift = int(8 - Depth - Bit % 8);
    R[Bit / 8] = uint8_t((R[Bit / 8] & ~(Mask << Shift)) | (V & Mask) << Shift);
  }
}

TRGBA TPngImage::Pixel(int32_t X, int32_t Y) const {
  const TChunkIHDR& H = *Header();
  // Coordinates are checked against the header, so no read falls outside the rows.
  if (X < 0 || Y < 0 || X >= H.Width || Y >= H.Height) throw EInvalidGraphicOperation(SPixelOutOfRange, {X, Y});
  const uint8_t* R = Row(Y);
  const int32_t D = H.BitDepth;
  // Each sample is scaled to 8 bits; for example, a 16-bit 65535 becomes 255.
  auto S8 = [&](int32_t K) { return uint8_t(Scale(Sample(R, X, K), D, 8)); };
  // The colour key of a grey or RGB image: sample K of the tRNS chunk, -1 when there is none.
  auto Keyed = [&](int32_t K, uint16_t V) {
    // The key is compared with the raw sample at the image's own depth, before any scaling.
    return FTransparency.size() >= std::size_t(2 * K + 2) &&
           (FTransparency[std::size_t(2 * K)] << 8 | FTransparency[std::size_t(2 * K + 1)]) == V;
  };
  switch (H.ColorType) {
    case COLOR_GRAYSCALE: {
      const uint8_t G = S8(0);
      return {G, G, G, uint8_t(Keyed(0, Sample(R, X, 0)) ? 0 : 255)};
    }
    case COLOR_RGB: {
      // An RGB pixel is transparent only when all three samples equal their key.
      const bool Clear = Keyed(0, Sample(R, X, 0)) && Keyed(1, Sample(R, X, 1)) && Keyed(2, Sample(R, X, 2));
      return {S8(0), S8(1), S8(2), uint8_t(Clear ? 0 : 255)};
    }
    case COLOR_PALETTE: {
      const uint16_t I = Sample(R, X, 0);
      // An index past the palette reads as opaque black; a tRNS entry for the index, when there is
      // one, sets the alpha.
      TRGBA P = I < FPalette.size() ? FPalette[I] : TRGBA{0, 0, 0, 255};
      if (I < FTransparency.size()) P.A = FTransparency[I];
      return P;
    }
    case COLOR_GRAYSCALEALPHA: {
      const uint8_t G = S8(0);
      return {G, G, G, S8(1)};
    }
    default: return {S8(0), S8(1), S8(2), S8(3)};
  }
}

void TPngImage::SetPixel(int32_t X, int32_t Y, TRGBA V) {
  const TChunkIHDR& H = *Header();
  if (X < 0 || Y < 0 || X >= H.Width || Y >= H.Height) throw EInvalidGraphicOperation(SPixelOutOfRange, {X, Y});
  uint8_t* R = Row(Y);
  const int32_t D = H.BitDepth;
  // Each 8-bit value is scaled to the image's depth before it is stored.
  auto Put = [&](int32_t K, uint8_t Value) { SetSample(R, X, K, Scale(Value, 8, D)); };
  // Grey uses the weights 299, 587 and 114 in thousandths, rounded; pure red gives (255 x 299 +
  // 500) / 1000 = 76.
  const auto Grey = uint8_t((V.R * 299 + V.G * 587 + V.B * 114 + 500) / 1000);
  switch (H.ColorType) {
    case COLOR_GRAYSCALE: Put(0, Grey); break;
    case COLOR_RGB: Put(0, V.R), Put(1, V.G), Put(2, V.B); break;
    case COLOR_GRAYSCALEALPHA: Put(0, Grey), Put(1, V.A); break;
    case COLOR_RGBALPHA: Put(0, V.R), Put(1, V.G), Put(2, V.B), Put(3, V.A); break;
    // Picks the entry nearest by squared RGB distance, the first one on ties; alpha plays no part.
    case COLOR_PALETTE: {
      std::size_t Best = 0;
      int64_t BestDistance = INT64_MAX;
      for (std::size_t K = 0; K < FPalette.size(); ++K) {
        const TRGBA& P = FPalette[K];
        const int64_t Dist = int64_t(P.R - V.R) * (P.R - V.R) + int64_t(P.G - V.G) * (P.G - V.G) + int64_t(P.B - V.B) * (P.B - V.B);
        if (Dist < BestDistance) BestDistance = Dist, Best = K;
      }
      SetSample(R, X, 0, uint16_t(Best));
      break;
    }
  }
  Changed();
}

// Between grey and grey with alpha, RGB and RGB with alpha: samples keep their precision (sub-byte grey
// becomes 8 bits, the least depth alpha types allow); a transparent colour key becomes alpha 0.
void TPngImage::Convert(uint8_t ColorType, uint8_t BitDepth) {
  // Builds the converted rows in a blank image of the target type and size, then takes its rows;
  // the header changes only after every pixel is written. Changed is left to the callers.
  TChunkIHDR& H = *FHeader;
  TPngImage To;
  To.CreateBlank(ColorType, BitDepth, H.Width, H.Height);
  const int32_t FromChannels = H.Channels(), ToChannels = To.FHeader->Channels();
  const bool FromAlpha = FromChannels == 2 || FromChannels == 4, ToAlpha = ToChannels == 2 || ToChannels == 4;
  const int32_t Colours = FromAlpha ? FromChannels - 1 : FromChannels;
  // Opaque is the top value at the target depth, for example 255 at 8 bits.
  const uint16_t Opaque = uint16_t((1u << BitDepth) - 1);
  for (int32_t Y = 0; Y < H.Height; ++Y) {
    const uint8_t* Src = Row(Y);
    uint8_t* Dst = To.Row(Y);
    for (int32_t X = 0; X < H.Width; ++X) {
      // A pixel is keyed only when every colour sample equals its key in tRNS.
      bool Keyed = !FTransparency.empty();
      for (int32_t K = 0; K < Colours; ++K) {
        const uint16_t V = Sample(Src, X, K);
        Keyed = Keyed && (FTransparency[std::size_t(2 * K)] << 8 | FTransparency[std::size_t(2 * K + 1)]) == V;
        To.SetSample(Dst, X, K, Scale(V, H.BitDepth, BitDepth));
      }
      if (ToAlpha)
        To.SetSample(Dst, X, Colours, FromAlpha ? Scale(Sample(Src, X, Colours), H.BitDepth, BitDepth) : Keyed ? 0 : Opaque);
    }
  }
  FRows = std::move(To.FRows);
  FStride = To.FStride;
  H.ColorType = ColorType, H.BitDepth = BitDepth;
  // The key is dropped: it has become alpha, or the target has no alpha at all.
  FTransparency.clear();
}

void TPngImage::CreateAlpha() {
  const TChunkIHDR& H = *Header();
  switch (H.ColorType) {
    // Sub-byte grey becomes 8 bits, the least depth alpha types allow.
    case COLOR_GRAYSCALE: Convert(COLOR_GRAYSCALEALPHA, std::max<uint8_t>(8, H.BitDepth)); break;
    case COLOR_RGB: Convert(COLOR_RGBALPHA, H.BitDepth); break;
    case COLOR_PALETTE:
      // A palette image without tRNS gets one opaque alpha for each palette entry.
      if (FTransparency.empty()) FTransparency.assign(FPalette.size(), 255);
      break;
    // Types that already have alpha are left as they are and not marked modified.
    default: return;
  }
  Changed();
}

void TPngImage::RemoveTransparency() {
  const TChunkIHDR& H = *Header();
  switch (H.ColorType) {
    // Converting to a type without alpha drops the alpha samples.
    case COLOR_GRAYSCALEALPHA: Convert(COLOR_GRAYSCALE, H.BitDepth); break;
    case COLOR_RGBALPHA: Convert(COLOR_RGB, H.BitDepth); break;
    default: FTransparency.clear(); break;
  }
  Changed();
}

void TPngImage::AddText(const char* Name, const AnsiString& Keyword, const AnsiString& Text) {
  // The standard's keyword: 1 to 79 printable Latin-1 characters, no spaces at the ends or in pairs.
  const std::string_view K = Keyword.view();
  bool Valid = !K.empty() && K.size() <= 79 && K.front() != ' ' && K.back() != ' ' && K.find("  ") == K.npos;
  for (const char C : K) {
    const auto U = uint8_t(C);
    // Accepts printable ASCII and Latin-1 from 161 up; bytes 127 to 160 are refused.
    Valid = Valid && ((U >= 32 && U <= 126) || U >= 161);
  }
  if (!Valid) throw EPNGError(SPngInvalidKeyword, {AnsiToUnicode(Keyword)});
  const std::string_view T = Text.view();
  std::vector<uint8_t> Data(K.begin(), K.end());
  Data.push_back(0);
  if (std::memcmp(Name, "tEXt", 4) == 0) {
    // tEXt cannot hold a null, since the null is what ends the keyword.
    if (T.find('\0') != T.npos) throw EPNGError(SPngInvalidText);
    Data.insert(Data.end(), T.begin(), T.end());
  } else {
    Data.push_back(0);  // compression method: deflate
    // The zTXt text is deflated at the image's own compression level.
    const std::vector<uint8_t> Packed = DeflateAll(reinterpret_cast<const uint8_t*>(T.data()), T.size(), FCompressionLevel);
    Data.insert(Data.end(), Packed.begin(), Packed.end());
  }
  FChunks.push_back(New<TChunkText>(Name, std::move(Data)));
  // New text chunks go in place 1, before the image data.
  FChunkPlaces.push_back(1);
  Changed();
}

void TPngImage::AddtEXt(const AnsiString& Keyword, const AnsiString& Text) { AddText("tEXt", Keyword, Text); }
void TPngImage::AddzTXt(const AnsiString& Keyword, const AnsiString& Text) { AddText("zTXt", Keyword, Text); }

uint8_t* TPngImage::Scanline(int32_t Index) {
  const TChunkIHDR& H = *Header();
  // The message takes the index and the last valid row.
  if (Index < 0 || Index >= H.Height) throw EPNGError(SPngScanlineOutOfRange, {Index, H.Height - 1});
  return Row(Index);
}

// True when a pHYs chunk was kept from the file.
bool TPngImage::HasPixelInformation() const noexcept {
  for (const auto& C : FChunks)
    if (std::memcmp(C->Name(), "pHYs", 4) == 0) return true;
  return false;
}

TChunkIHDR* TPngImage::Header() const {
  // The pixel, save and edit methods reach the header through here, so none of them runs without
  // one.
  if (!FHeader) throw EPNGError(SPngMissingHeader);
  return FHeader.get();
}

// Palette alphas that are all 0 or 255 give bit transparency, and any value in between gives
// partial. A grey or RGB key is bit transparency.
TPNGTransparencyMode TPngImage::TransparencyMode() const noexcept {
  if (!FHeader) return ptmNone;
  switch (FHeader->ColorType) {
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return ptmPartial;
    case COLOR_PALETTE:
      for (const uint8_t A : FTransparency)
        if (A != 0 && A != 255) return ptmPartial;
      return FTransparency.empty() ? ptmNone : ptmBit;
    default: return FTransparency.empty() ? ptmNone : ptmBit;
  }
}

}  // namespace Vesk
