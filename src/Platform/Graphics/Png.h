// PNG images: a chunk model over zlib. The image keeps its header (TChunkIHDR), its palette and
// transparency, the ancillary chunks it read or was given (text, physical size, ...) and its pixels,
// unfiltered, one row per scan line in PNG's own layout (samples big-endian, sub-byte pixels packed,
// alpha interleaved).
//
// Reading checks every chunk's length against the data left and its CRC, the header's fields and
// declared size (cMaxImageBytes), the colour type against the bit depth, and the amount of image data;
// interlaced images are read and kept as plain rows. Writing gives a standard file: IHDR, the chunks
// that belong before the palette, PLTE, tRNS, the other chunks, IDAT chunks of at most MaxIdatSize
// bytes, IEND; rows are filtered adaptively (the least sum of absolute differences) as encoders do by
// default, and never interlaced. Unknown chunks survive a load and save only when marked safe to copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Graphics/Graphics.h"

namespace Vesk {

VESK_EXCEPTION(EPNGError, EInvalidGraphic)

// PNG colour types.
inline constexpr uint8_t COLOR_GRAYSCALE = 0;
inline constexpr uint8_t COLOR_RGB = 2;
inline constexpr uint8_t COLOR_PALETTE = 3;
inline constexpr uint8_t COLOR_GRAYSCALEALPHA = 4;
inline constexpr uint8_t COLOR_RGBALPHA = 6;

enum TPNGTransparencyMode : uint8_t { ptmNone, ptmBit, ptmPartial };

// One chunk: its four-letter type and its data as stored.
class TChunk : public TObject {
  VESK_CLASS(TChunk, TObject)
  TChunk(const char* Name, std::vector<uint8_t> Data);
  const char* Name() const noexcept { return FName; }
  const std::vector<uint8_t>& Data() const noexcept { return FData; }

 protected:
  char FName[5];
  std::vector<uint8_t> FData;
};

// The header: the image's size and sample layout.
class TChunkIHDR : public TChunk {
  VESK_CLASS(TChunkIHDR, TChunk)
  TChunkIHDR() : TChunk("IHDR", {}) {}
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t BitDepth = 8;
  uint8_t ColorType = COLOR_RGB;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  // Samples per pixel of the colour type, bits per pixel, bytes per row.
  int32_t Channels() const noexcept;
  int32_t BitsPerPixel() const noexcept { return Channels() * BitDepth; }
  int64_t RowBytes() const noexcept { return (int64_t(Width) * BitsPerPixel() + 7) / 8; }
};

// A tEXt or zTXt chunk; Text decompresses a zTXt's text.
class TChunkText : public TChunk {
  VESK_CLASS(TChunkText, TChunk)
  TChunkText(const char* Name, std::vector<uint8_t> Data) : TChunk(Name, std::move(Data)) {}
  AnsiString Keyword() const;
  AnsiString Text() const;
};

class TPngImage : public TGraphic {
  VESK_CLASS(TPngImage, TGraphic)
  TPngImage() noexcept;
  ~TPngImage() override;
  // A blank (zero) image; an unsupported colour type, bit depth or combination raises EPNGError.
  void CreateBlank(uint32_t ColorType, uint32_t BitDepth, int32_t cx, int32_t cy);

  void Assign(const TPersistent* Source) override;
  bool Empty() const override { return !FHeader; }
  int32_t Width() const override { return FHeader ? FHeader->Width : 0; }
  int32_t Height() const override { return FHeader ? FHeader->Height : 0; }
  void SetWidth(int32_t Value) override { Resize(Value, Height()); }
  void SetHeight(int32_t Value) override { Resize(Width(), Value); }
  void SetSize(int32_t AWidth, int32_t AHeight) override { Resize(AWidth, AHeight); }
  bool SupportsPartialTransparency() const override { return TransparencyMode() == ptmPartial; }

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  static bool CanLoadFromStream(TStream& Stream);
  void LoadFromResourceName(uint64_t Instance, const UnicodeString& Name);
  void LoadFromResourceID(uint64_t Instance, int32_t ResID);

  // Keeps the pixels of the shared area; new ones are zero. A size of 0 or below raises.
  void Resize(int32_t CX, int32_t CY);
  void CreateAlpha();
  void RemoveTransparency();
  void AddtEXt(const AnsiString& Keyword, const AnsiString& Text);
  void AddzTXt(const AnsiString& Keyword, const AnsiString& Text);
  // Row Index (0 .. Height - 1, else EPNGError), in PNG's layout.
  uint8_t* Scanline(int32_t Index);
  bool HasPixelInformation() const noexcept;
  // The header; EPNGError when the image has none.
  TChunkIHDR* Header() const;
  TPNGTransparencyMode TransparencyMode() const noexcept;
  int32_t MaxIdatSize() const noexcept { return FMaxIdatSize; }
  // Values below 65535 count as 65535.
  void SetMaxIdatSize(int32_t Value) noexcept { FMaxIdatSize = Value < 65535 ? 65535 : Value; }
  int32_t CompressionLevel() const noexcept { return FCompressionLevel; }
  void SetCompressionLevel(int32_t Value) noexcept { FCompressionLevel = Value < 0 ? 0 : Value > 9 ? 9 : Value; }

  // The chunks kept beside header, palette and transparency, in file order.
  const std::vector<std::unique_ptr<TChunk>>& Chunks() const noexcept { return FChunks; }
  const std::vector<TRGBA>& Palette() const noexcept { return FPalette; }
  // Any pixel as RGBA (samples scaled to 8 bits); outside the image EInvalidGraphicOperation.
  TRGBA Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TRGBA Value);

 private:
  friend struct TPngReader;
  void Clear() noexcept;
  void AddText(const char* Name, const AnsiString& Keyword, const AnsiString& Text);
  // Replaces the pixels by the same image in another colour type and depth.
  void Convert(uint8_t ColorType, uint8_t BitDepth);
  uint8_t* Row(int32_t Y) noexcept { return FRows.data() + int64_t(Y) * FStride + 1; }
  const uint8_t* Row(int32_t Y) const noexcept { return FRows.data() + int64_t(Y) * FStride + 1; }
  uint16_t Sample(const uint8_t* Row, int64_t X, int32_t K) const noexcept;
  void SetSample(uint8_t* Row, int64_t X, int32_t K, uint16_t V) noexcept;

  std::unique_ptr<TChunkIHDR> FHeader;
  std::vector<TRGBA> FPalette;
  std::vector<uint8_t> FTransparency;  // the tRNS chunk's data; empty when there is none
  std::vector<std::unique_ptr<TChunk>> FChunks;
  std::vector<uint8_t> FChunkPlaces;  // per chunk: 0 before PLTE, 1 before IDAT, 2 after IDAT
  // The rows, each behind one spare byte (room for the filter type while reading): stride RowBytes + 1.
  std::vector<uint8_t> FRows;
  int64_t FStride = 0;
  int32_t FMaxIdatSize = 65535;
  int32_t FCompressionLevel = 6;
};

}  // namespace Vesk
