// Images: TGraphic, the base of every image class, and TBitmap, a device-independent bitmap read and
// written in the BMP format (1, 4, 8, 24 and 32 bits per pixel, uncompressed). TPngImage is in Png.h.
//
// There is no display here: a bitmap's "device bitmap" is a notional handle that the bitmap allocates
// when its canvas is asked for and releases when made dormant; its pixels always stay in memory.
// Every size is checked before memory is allocated (cMaxImageBytes), and every pixel a caller names is
// checked against the image, so no input reaches outside the pixel store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Classes/Persistent.h"

namespace Vesk {

class TStream;

VESK_EXCEPTION(EInvalidGraphic, Exception)
VESK_EXCEPTION(EInvalidGraphicOperation, Exception)
VESK_EXCEPTION(EResNotFound, Exception)

// The largest pixel store an image takes (a script's size or a file's declared size beyond it is
// refused before allocating): 2^28 bytes holds an 8192 x 8192 RGBA image.
inline constexpr int64_t cMaxImageBytes = int64_t(1) << 28;
// The widest and the tallest image, whatever its bytes (a script's size or a file's declared size beyond
// it is refused): a million pixels a side, the bound PNG readers keep by default. Without it a few header
// bytes could name an image of no pixels and hundreds of millions of empty rows.
inline constexpr int64_t cMaxImageSide = 1000000;

// One pixel as red, green, blue and alpha (255 = opaque).
struct TRGBA {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};

class TGraphic : public TPersistent {
  VESK_CLASS(TGraphic, TPersistent)
  // The plain graphic has no image: its image members raise EAbstractError.
  TGraphic() noexcept = default;

  virtual bool Empty() const;
  virtual int32_t Width() const;
  virtual int32_t Height() const;
  virtual void SetWidth(int32_t Value);
  virtual void SetHeight(int32_t Value);
  virtual void SetSize(int32_t AWidth, int32_t AHeight);
  bool Modified() const noexcept { return FModified; }
  void SetModified(bool Value) noexcept { FModified = Value; }
  virtual bool Transparent() const noexcept { return FTransparent; }
  virtual void SetTransparent(bool Value);
  virtual bool SupportsPartialTransparency() const { return false; }

  // Read or write the image at the stream's position, in the class's format.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& Filename);
  // The file is written whole or not at all: a failure leaves an old file as it was.
  void SaveToFile(const UnicodeString& Filename);

  // Whether the stream at its position holds an image that Class reads (the class function each graphic
  // class answers for its format; TGraphic itself answers False). The position is left unchanged.
  static bool CanLoadFromStream(TClass Class, TStream& Stream);

 protected:
  // An edit of the image: marks it modified.
  void Changed() noexcept { FModified = true; }
  // Raises unless AWidth x AHeight pixels of BitsPerPixel fit cMaxImageBytes and neither side exceeds
  // cMaxImageSide; both must be >= 0.
  static void CheckImageSize(int64_t AWidth, int64_t AHeight, int64_t BitsPerPixel);

 private:
  bool FModified = false;
  bool FTransparent = false;
};

class TBitmap;

// The drawing surface of a bitmap, owned by it: pixel access only (scripts see no members).
class TCanvas : public TPersistent {
  VESK_CLASS(TCanvas, TPersistent)
  explicit TCanvas(TBitmap* Bitmap) noexcept : FBitmap(Bitmap) {}
  TRGBA Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TRGBA Value);

 private:
  TBitmap* FBitmap;
};

enum TPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
  VESK_CLASS(TBitmap, TGraphic)
  TBitmap() noexcept;
  ~TBitmap() override;

  void Assign(const TPersistent* Source) override;
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  void SetWidth(int32_t Value) override { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) override { SetSize(FWidth, Value); }
  // Keeps the pixels the old and the new size share; new pixels are black (index 0).
  void SetSize(int32_t AWidth, int32_t AHeight) override;
  bool SupportsPartialTransparency() const override { return FPixelFormat == pf32bit; }

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  static bool CanLoadFromStream(TStream& Stream);

  // The canvas (made on first use, with the handle); Dormant frees both.
  TCanvas* Canvas();
  void Dormant();
  // Releases the copy kept beside the handle: the pixels here are the only copy, so they stay.
  void FreeImage() noexcept {}
  bool HandleAllocated() const noexcept { return FHandleAllocated; }
  void LoadFromResourceName(uint64_t Instance, const UnicodeString& ResName);
  void LoadFromResourceID(uint64_t Instance, int32_t ResID);
  bool IgnorePalette() const noexcept { return FIgnorePalette; }
  void SetIgnorePalette(bool Value) noexcept { FIgnorePalette = Value; }
  bool Monochrome() const noexcept { return FPixelFormat == pf1bit; }
  // True converts the pixels to black and white (by brightness), False to 24 bits.
  void SetMonochrome(bool Value);

  TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
  // Converts the pixels; an indexed format gets a grey ramp as palette.
  void SetPixelFormat(TPixelFormat Value);
  static int32_t BitsPerPixel(TPixelFormat Format) noexcept;
  // Row Y, top row 0, in BMP layout (BGR(A) or palette indexes, rows padded to 4 bytes).
  uint8_t* ScanLine(int32_t Y);
  int32_t RowBytes() const noexcept { return FStride; }
  const std::vector<TRGBA>& Palette() const noexcept { return FPalette; }
  void SetPaletteEntry(int32_t Index, TRGBA Value);
  // Pixels by coordinates; outside the image EInvalidGraphicOperation. Writing an indexed bitmap picks
  // the nearest palette entry.
  TRGBA Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TRGBA Value);

 private:
  static int32_t StrideOf(int32_t AWidth, TPixelFormat Format) noexcept;
  void CheckPixel(int32_t X, int32_t Y) const;
  TRGBA PixelAt(int32_t X, int32_t Y) const noexcept;
  void StorePixel(int32_t X, int32_t Y, TRGBA Value) noexcept;
  uint8_t NearestIndex(TRGBA Value) const noexcept;
  void ReadBmp(TStream& Stream);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FStride = 0;
  TPixelFormat FPixelFormat = pf24bit;
  std::vector<TRGBA> FPalette;  // 2^bits entries for indexed formats, so that every index has one
  std::vector<uint8_t> FBits;   // top row first
  std::unique_ptr<TCanvas> FCanvas;
  bool FHandleAllocated = false;
  bool FIgnorePalette = false;
};

// Module resources: there are no modules here, so the resource loaders read a table that the system
// fills (empty unless something registers a resource). A numeric identifier N is the name "#N".
void RegisterGraphicResource(uint64_t Instance, const UnicodeString& Name, std::vector<uint8_t> Data);
void UnregisterGraphicResource(uint64_t Instance, const UnicodeString& Name);
// The resource's bytes; EResNotFound when there is none.
std::vector<uint8_t> GraphicResource(uint64_t Instance, const UnicodeString& Name);
UnicodeString ResourceIDName(int32_t ResID);

}  // namespace Vesk
