/*
 * Tests the bitmap and graphic classes through memory streams and temporary files. Bitmaps are
 * filled with a per-format pattern, saved to bytes and read back. Hand-built BMP files check row
 * order, header parsing, size limits and truncation. Failures are checked through their exception
 * text, with the image or the file on disk left as it was. Further tests cover the canvas made on
 * request, format detection on streams, the registered resource table and assignment between
 * bitmaps and PNG images.
 */
#include "Platform/Graphics/Graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Classes/Streams.h"
#include "Platform/Graphics/Png.h"
#include "TestTempDir.h"

#include <sys/stat.h>

namespace Vesk {
namespace {

// Saves the graphic into a memory stream and copies its bytes out, so tests can read header fields
// by offset or feed the bytes to a fresh stream.
std::vector<uint8_t> Saved(TGraphic& G) {
  TMemoryStream M;
  G.SaveToStream(M);
  const auto* P = static_cast<const uint8_t*>(M.Memory());
  return {P, P + M.Size()};
}

// Runs Fn and returns the text of the Exception it raises as UTF-8, or a fixed marker when nothing
// is raised, so every failure check is a string comparison; other exception types pass through.
std::string Message(auto&& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return ToUTF8(E.Message());
  }
  return "(nothing raised)";
}

// A pixel pattern every format holds exactly: black and white for one bit, grey-ramp entries for four
// and eight bits, any colour above.
TRGBA Pattern(TPixelFormat F, int32_t X, int32_t Y) {
  // The grey level is a multiple of 17 from 0 to 255, so only 16 levels occur and they fit a 4-bit
  // palette; for X = 1, Y = 2, (7 + 26) % 16 = 1 gives 17.
  const auto V = uint8_t((X * 7 + Y * 13) % 16 * 17);
  switch (F) {
    case pf1bit: return (X + Y) % 2 ? TRGBA{255, 255, 255, 255} : TRGBA{0, 0, 0, 255};
    case pf4bit:
    case pf8bit: return {V, V, V, 255};
    // Channels wrap through uint8_t at the wider widths, e.g. X = 7 gives 280, stored as 24.
    case pf24bit: return {uint8_t(X * 40), uint8_t(Y * 50), V, 255};
    // Alpha varies with position, so 32 bits must keep the fourth channel and not force it opaque.
    case pf32bit: return {uint8_t(X * 40), uint8_t(Y * 50), V, uint8_t(X * 30 + Y)};
  }
  return {};
}

TEST(Bitmap, EachFormatRoundTripsThroughBmpWithOddWidths) {
  // Every one of these widths gives a row byte length that is not a multiple of four in the
  // formats below 32 bits, e.g. 33 one-bit pixels take 5 bytes, so row padding is exercised on
  // save and load.
  for (const TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit})
    for (const int32_t W : {1, 5, 9, 33}) {
      SCOPED_TRACE(testing::Message() << "bits " << TBitmap::BitsPerPixel(F) << " width " << W);
      TBitmap B;
      B.SetPixelFormat(F);
      B.SetSize(W, 3);
      for (int32_t Y = 0; Y < 3; ++Y)
        for (int32_t X = 0; X < W; ++X) B.SetPixel(X, Y, Pattern(F, X, Y));
      const std::vector<uint8_t> File = Saved(B);
      ASSERT_EQ(File[0], 'B');
      TBytesStream S(File);
      TBitmap Read;
      Read.LoadFromStream(S);
      // The whole file must be consumed, the last row's padding included.
      EXPECT_EQ(S.Position(), S.Size());
      ASSERT_EQ(Read.PixelFormat(), F);
      ASSERT_EQ(Read.Width(), W);
      ASSERT_EQ(Read.Height(), 3);
      for (int32_t Y = 0; Y < 3; ++Y)
        for (int32_t X = 0; X < W; ++X) ASSERT_EQ(Read.Pixel(X, Y), Pattern(F, X, Y)) << X << "," << Y;
    }
}

// A 2 x 2 24-bit file as other programs write it, top-down (negative height) or bottom-up.
std::vector<uint8_t> SmallBmp(int32_t Height, uint32_t Compression = 0, int16_t Bits = 24) {
  // The first 54 bytes are the file and info headers, followed by two rows of 2 x 3 bytes, each
  // padded to 8.
  std::vector<uint8_t> F(54 + 16, 0);
  auto Put32 = [&](std::size_t At, uint32_t V) {
    for (int K = 0; K < 4; ++K) F[At + K] = uint8_t(V >> (8 * K));
  };
  F[0] = 'B', F[1] = 'M';
  // BMP fields are little-endian: file size at 2, pixel offset at 10, header size at 14, width at
  // 18, height at 22, planes at 26, bit count at 28, compression at 30.
  Put32(2, uint32_t(F.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, 2);
  Put32(22, uint32_t(Height));
  F[26] = 1, F[28] = uint8_t(Bits);
  Put32(30, Compression);
  // First stored row: red, green; second: blue, white (each row padded to 8 bytes).
  const uint8_t Rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  std::copy(Rows, Rows + 16, F.begin() + 54);
  return F;
}

TEST(Bitmap, TopDownAndBottomUpFilesGiveTheSameRowsTheirWay) {
  TBitmap Up, Down;
  TBytesStream A(SmallBmp(2)), B(SmallBmp(-2));
  Up.LoadFromStream(A);
  Down.LoadFromStream(B);
  // Bottom-up: the first stored row is the bottom one.
  EXPECT_EQ(Up.Pixel(0, 1), (TRGBA{255, 0, 0, 255}));
  EXPECT_EQ(Up.Pixel(0, 0), (TRGBA{0, 0, 255, 255}));
  // Top-down: the first stored row is row 0, so red is at (0, 0) and the second row's white is at
  // (1, 1).
  EXPECT_EQ(Down.Pixel(0, 0), (TRGBA{255, 0, 0, 255}));
  EXPECT_EQ(Down.Pixel(1, 1), (TRGBA{255, 255, 255, 255}));
}

TEST(Bitmap, BadFilesAreRefusedWithTheBitmapsErrorAndLeaveTheImage) {
  std::vector<uint8_t> HugeSize = SmallBmp(2);
  HugeSize[18] = 0xA0, HugeSize[19] = 0x86, HugeSize[20] = 0x01;  // 100000 wide
  HugeSize[22] = 0xA0, HugeSize[23] = 0x86, HugeSize[24] = 0x01;  // 100000 high
  std::vector<uint8_t> BadMagic = SmallBmp(2);
  BadMagic[1] = 'X';
  std::vector<uint8_t> BigPalette = SmallBmp(2, 0, 8);
  // The colours-used field at 46 says 512, more entries than 8 bits can index.
  BigPalette[46] = 0, BigPalette[47] = 2;  // 512 colours of 8 bits
  // 70 bytes that claim 240 MB of rows, or one row of 3 MB: refused at the file's end, without taking the
  // memory first.
  auto Sized = [](int32_t Width, int32_t Height) {
    std::vector<uint8_t> F = SmallBmp(Height);
    for (int K = 0; K < 4; ++K) F[18 + std::size_t(K)] = uint8_t(uint32_t(Width) >> (8 * K));
    return F;
  };
  // At 24 bits, 80 pixels take 240 bytes a row, against only 16 stored pixel bytes.
  const std::vector<uint8_t> ManyRows = Sized(80, -1000000);  // 240 bytes a row, top-down
  const std::vector<uint8_t> WideRow = Sized(1000000, 1);
  // The same beyond a million a side: refused by their size alone.
  const std::vector<uint8_t> TooManyRows = Sized(2, -20971520);
  const std::vector<uint8_t> TooWideRow = Sized(80000000, 1);
  std::vector<uint8_t> Overlapping = SmallBmp(2);
  Overlapping[10] = 20;  // pixels inside the header
  const struct {
    const char* What;
    std::vector<uint8_t> File;
    const char* Expected;
  } Cases[] = {
      {"empty", {}, "Bitmap image is truncated"},
      {"magic", BadMagic, "Bitmap image is not valid"},
      {"huge", HugeSize, "Image of 100000 x 100000 pixels is too large"},
      {"rle", SmallBmp(2, 1), "Bitmap format not supported (24 bits, compression 1)"},
      {"16 bits", SmallBmp(2, 0, 16), "Bitmap format not supported (16 bits, compression 0)"},
      {"palette", BigPalette, "Bitmap image is not valid"},
      {"offset", Overlapping, "Bitmap image is not valid"},
      {"rows", ManyRows, "Bitmap image is truncated"},
      {"row", WideRow, "Bitmap image is truncated"},
      {"too many rows", TooManyRows, "Image of 2 x 20971520 pixels is too large"},
      {"too wide a row", TooWideRow, "Image of 80000000 x 1 pixels is too large"},
  };
  // Each case starts from a 3 x 4 image, so the size checks after the failed load show that the
  // old image is kept.
  for (const auto& C : Cases) {
    TBitmap B;
    B.SetSize(3, 4);
    TBytesStream S(C.File);
    EXPECT_EQ(Message([&] { B.LoadFromStream(S); }), C.Expected) << C.What;
    EXPECT_EQ(B.Width(), 3) << C.What;
    EXPECT_EQ(B.Height(), 4) << C.What;
  }
  // Every cut of a good file is a truncated one, never a read past the bytes.
  const std::vector<uint8_t> Good = SmallBmp(2);
  // Every prefix from 0 to 69 bytes is tried, the full 70-byte file excluded.
  for (std::size_t N = 0; N < Good.size(); ++N) {
    TBitmap B;
    TBytesStream S(std::vector<uint8_t>(Good.begin(), Good.begin() + std::ptrdiff_t(N)));
    EXPECT_EQ(Message([&] { B.LoadFromStream(S); }), "Bitmap image is truncated") << N;
  }
}

// A file of headers only: Width x Height pixels of Bits (a palette of two where there is one), in the
// 40-byte info header or the 12-byte core one. A width or a height of 0 needs no pixel bytes.
std::vector<uint8_t> HeaderOnlyBmp(int32_t Width, int32_t Height, int16_t Bits, bool Core = false) {
  // The core header has 3-byte palette entries and 16-bit sides, the info header 4-byte entries
  // and 32-bit sides; two entries are written for formats of 8 bits or fewer.
  const std::size_t InfoSize = Core ? 12 : 40, Palette = Bits <= 8 ? (Core ? 3 : 4) * 2 : 0;
  std::vector<uint8_t> F(14 + InfoSize + Palette, 0);
  auto Put = [&](std::size_t At, uint32_t V, int Bytes) {
    for (int K = 0; K < Bytes; ++K) F[At + std::size_t(K)] = uint8_t(V >> (8 * K));
  };
  F[0] = 'B', F[1] = 'M';
  Put(2, uint32_t(F.size()), 4);
  // The pixel offset equals the file size, so no pixel bytes follow the headers.
  Put(10, uint32_t(F.size()), 4);
  Put(14, uint32_t(InfoSize), 4);
  const int Side = Core ? 2 : 4;
  Put(18, uint32_t(Width), Side);
  Put(18 + std::size_t(Side), uint32_t(Height), Side);
  Put(18 + 2 * std::size_t(Side), 1, 2);
  // Planes and bit count follow the two sides: at 26 and 28 in the info header, at 22 and 24 in
  // the core one.
  Put(20 + 2 * std::size_t(Side), uint32_t(Bits), 2);
  // Only the info header has the colours-used field at 46; 2 matches the two entries written.
  if (!Core && Palette) Put(46, 2, 4);
  return F;
}

TEST(Bitmap, AnImageWithoutPixelsLoadsAndSavesWhateverItsOtherSideAndNoSideExceedsAMillion) {
  const struct {
    const char* What;
    std::vector<uint8_t> File;
    int32_t Width, Height;  // of the loaded image
    const char* Expected;   // the error, or null
  } Cases[] = {
      {"no width, a million rows", HeaderOnlyBmp(0, 1000000, 24), 0, 1000000, nullptr},
      {"no width, a million rows top-down", HeaderOnlyBmp(0, -1000000, 1), 0, 1000000, nullptr},
      {"no height, a million wide", HeaderOnlyBmp(1000000, 0, 32), 1000000, 0, nullptr},
      {"no width, core header", HeaderOnlyBmp(0, 65535, 24, true), 0, 65535, nullptr},
      {"no width, 2^28 rows", HeaderOnlyBmp(0, 1 << 28, 24), 0, 0,
       "Image of 0 x 268435456 pixels is too large"},
      {"no width, 2^28 rows top-down", HeaderOnlyBmp(0, -(1 << 28), 4), 0, 0,
       "Image of 0 x 268435456 pixels is too large"},
      {"no width, a million and one rows", HeaderOnlyBmp(0, 1000001, 8), 0, 0,
       "Image of 0 x 1000001 pixels is too large"},
      {"no height, a million and one wide", HeaderOnlyBmp(1000001, 0, 24), 0, 0,
       "Image of 1000001 x 0 pixels is too large"},
      {"no height, widest", HeaderOnlyBmp(INT32_MAX, 0, 1), 0, 0,
       "Image of 2147483647 x 0 pixels is too large"},
  };
  // An image with a side of 0 still records its other side, and the million-per-side limit applies
  // even with no pixels to read, e.g. 1 << 28 = 268435456 rows is refused.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TBitmap B;
    TBytesStream S(C.File);
    if (C.Expected) {
      EXPECT_EQ(Message([&] { B.LoadFromStream(S); }), C.Expected);
      // A refused load leaves the fresh bitmap empty.
      EXPECT_TRUE(B.Empty());
      continue;
    }
    B.LoadFromStream(S);
    EXPECT_TRUE(B.Empty());
    EXPECT_EQ(B.Width(), C.Width);
    EXPECT_EQ(B.Height(), C.Height);
    // Saved as what it is, headers alone (the pixels start where the file ends), and read back the same.
    const std::vector<uint8_t> File = Saved(B);
    // Reads the little-endian pixel offset; the top byte is widened to size_t first because a byte
    // of 0x80 or more shifted 24 places would overflow int.
    EXPECT_EQ(File.size(), File[10] | File[11] << 8 | File[12] << 16 | std::size_t(File[13]) << 24);
    TBytesStream Again(File);
    TBitmap Read;
    Read.LoadFromStream(Again);
    EXPECT_EQ(Read.Width(), C.Width);
    EXPECT_EQ(Read.Height(), C.Height);
    // The pixel format survives the round trip as well as the sides.
    EXPECT_EQ(Read.PixelFormat(), B.PixelFormat());
  }
}

TEST(Bitmap, SizesArePixelsAreAndTheCanvasBelongsToTheBitmap) {
  TBitmap B;
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(Message([&] { B.SetSize(-1, 2); }), "Invalid image size (-1 x 2)");
  // Each side is 1048576, beyond the million-per-side limit.
  EXPECT_EQ(Message([&] { B.SetSize(1 << 20, 1 << 20); }), "Image of 1048576 x 1048576 pixels is too large");
  // Each side is bounded on its own, a side of no pixels too.
  EXPECT_EQ(Message([&] { B.SetSize(1000001, 1); }), "Image of 1000001 x 1 pixels is too large");
  EXPECT_EQ(Message([&] { B.SetSize(0, 1000001); }), "Image of 0 x 1000001 pixels is too large");
  // A million rows of no width is allowed and leaves the image empty.
  B.SetSize(0, 1000000);
  EXPECT_TRUE(B.Empty());
  // Changing the format of an empty image keeps its sides.
  B.SetPixelFormat(pf8bit);
  B.SetPixelFormat(pf24bit);
  EXPECT_EQ(B.Height(), 1000000);
  B.SetSize(4, 2);
  EXPECT_FALSE(B.Empty());
  EXPECT_EQ(Message([&] { B.Pixel(4, 0); }), "Pixel (4, 0) is outside the image");
  B.SetPixel(3, 1, {1, 2, 3, 255});
  // Growing keeps the existing pixels in place and fills the new ones with opaque black.
  B.SetSize(5, 3);
  EXPECT_EQ(B.Pixel(3, 1), (TRGBA{1, 2, 3, 255}));
  EXPECT_EQ(B.Pixel(4, 2), (TRGBA{0, 0, 0, 255}));

  // The canvas is made on first request and the same one is returned afterwards.
  EXPECT_FALSE(B.HandleAllocated());
  TCanvas* C = B.Canvas();
  EXPECT_EQ(B.Canvas(), C);
  EXPECT_TRUE(B.HandleAllocated());
  C->SetPixel(0, 0, {9, 9, 9, 255});
  EXPECT_EQ(B.Pixel(0, 0), (TRGBA{9, 9, 9, 255}));
  // Dormant frees the canvas, but the pixel written through it stays.
  B.Dormant();
  EXPECT_FALSE(TObject::IsLiveObject(C));
  EXPECT_FALSE(B.HandleAllocated());
  EXPECT_EQ(B.Pixel(0, 0), (TRGBA{9, 9, 9, 255}));

  // Converting to one bit turns the dark grey (9, 9, 9) into black; turning monochrome off gives
  // 24 bits.
  B.SetMonochrome(true);
  EXPECT_EQ(B.PixelFormat(), pf1bit);
  EXPECT_EQ(B.Pixel(0, 0), (TRGBA{0, 0, 0, 255}));
  B.SetMonochrome(false);
  EXPECT_EQ(B.PixelFormat(), pf24bit);
}

class GraphicFiles : public Testing::TempDirTest {};

TEST_F(GraphicFiles, AFailedSaveLeavesTheOldFileWhole) {
  WriteFile("keep.png", "old content");
  TPngImage Empty;
  // A PNG with no header and the abstract base both fail to save, and the file under that name
  // keeps its old bytes.
  EXPECT_EQ(Message([&] { Empty.SaveToFile(Name("keep.png")); }), "The PNG image has no header");
  EXPECT_EQ(ReadFile("keep.png"), "old content");
  TGraphic Abstract;
  EXPECT_EQ(Message([&] { Abstract.SaveToFile(Name("keep.png")); }), "Abstract Error");
  EXPECT_EQ(ReadFile("keep.png"), "old content");

  TBitmap B;
  B.SetSize(3, 3);
  B.SetPixel(1, 1, {10, 20, 30, 255});
  B.SaveToFile(Name("b.bmp"));
  TBitmap Read;
  Read.LoadFromFile(Name("b.bmp"));
  EXPECT_EQ(Read.Pixel(1, 1), (TRGBA{10, 20, 30, 255}));
  // A missing file raises some error; its text is not checked.
  EXPECT_NE(Message([&] { Read.LoadFromFile(Name("missing.bmp")); }), "(nothing raised)");
  // Neither a pipe without a writer nor a directory is waited for or read.
  ASSERT_EQ(::mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
  EXPECT_EQ(Message([&] { Read.LoadFromFile(Name("pipe.bmp")); }),
            "Cannot open file \"" + Path("pipe.bmp") + "\". Not a regular file.");
  EXPECT_EQ(Message([&] { Read.LoadFromFile(U(Dir.string())); }),
            "Cannot open file \"" + Dir.string() + "\". Not a regular file.");
  // The failed loads left the earlier pixels in place.
  EXPECT_EQ(Read.Pixel(1, 1), (TRGBA{10, 20, 30, 255}));
}

// An empty bitmap, of either side 0 and in a palette format too, is a file that loads back as itself.
TEST_F(GraphicFiles, AnEmptyBitmapLoadsBackWithItsSize) {
  const struct {
    int32_t Width, Height;
    TPixelFormat Format;
  } Cases[] = {{5, 0, pf24bit}, {0, 3, pf24bit}, {0, 0, pf24bit}, {4, 0, pf8bit}};
  for (const auto& C : Cases) {
    TBitmap B;
    B.SetPixelFormat(C.Format);
    B.SetSize(C.Width, C.Height);
    B.SaveToFile(Name("empty.bmp"));
    TBitmap Read;
    // Sizing to 2 x 2 first shows that the load sets the saved sides and does not keep the old
    // ones.
    Read.SetSize(2, 2);
    EXPECT_EQ(Message([&] { Read.LoadFromFile(Name("empty.bmp")); }), "(nothing raised)")
        << C.Width << "x" << C.Height;
    EXPECT_EQ(Read.Width(), C.Width);
    EXPECT_EQ(Read.Height(), C.Height);
    EXPECT_EQ(Read.PixelFormat(), C.Format);
    EXPECT_TRUE(Read.Empty());
  }
}

TEST(Graphic, EachClassAnswersForItsOwnFormatAndLeavesThePosition) {
  TBitmap B;
  B.SetSize(1, 1);
  TPngImage P;
  P.CreateBlank(COLOR_RGB, 8, 1, 1);
  TBytesStream Bmp(Saved(B)), Png(Saved(P));
  // Positions are set to 0 so the checks below show that probing the format does not move them.
  for (TStream* S : {static_cast<TStream*>(&Bmp), static_cast<TStream*>(&Png)}) S->SetPosition(0);
  EXPECT_TRUE(TGraphic::CanLoadFromStream(TBitmap::StaticClass(), Bmp));
  EXPECT_FALSE(TGraphic::CanLoadFromStream(TPngImage::StaticClass(), Bmp));
  EXPECT_TRUE(TGraphic::CanLoadFromStream(TPngImage::StaticClass(), Png));
  // The abstract base class recognises no format.
  EXPECT_FALSE(TGraphic::CanLoadFromStream(TGraphic::StaticClass(), Png));
  EXPECT_EQ(Bmp.Position(), 0);
  EXPECT_EQ(Png.Position(), 0);
  TGraphic Abstract;
  // Even Empty raises on the abstract base.
  EXPECT_EQ(Message([&] { Abstract.Empty(); }), "Abstract Error");
}

TEST(Graphic, ResourcesComeFromTheRegisteredTableOnly) {
  TBitmap B;
  EXPECT_EQ(Message([&] { B.LoadFromResourceName(0, u"LOGO"_us); }), "Resource LOGO not found");
  EXPECT_EQ(Message([&] { B.LoadFromResourceID(7, 12); }), "Resource #12 not found");
  // Registered under instance 7 as the name "#12", which LoadFromResourceID(7, 12) looks up;
  // instance 8 does not see it.
  RegisterGraphicResource(7, u"#12"_us, SmallBmp(2));
  B.LoadFromResourceID(7, 12);
  EXPECT_EQ(B.Width(), 2);
  EXPECT_EQ(Message([&] { B.LoadFromResourceID(8, 12); }), "Resource #12 not found");
  // Unregistering leaves the table as it was before this test.
  UnregisterGraphicResource(7, u"#12"_us);
}

TEST(Graphic, BitmapsAndPngImagesAssignEachOther) {
  TBitmap B;
  B.SetPixelFormat(pf32bit);
  B.SetSize(2, 2);
  B.SetPixel(1, 0, {1, 2, 3, 4});
  TPngImage P;
  P.Assign(&B);
  // A 32-bit bitmap becomes RGB with alpha, and the alpha of 4 survives both directions.
  EXPECT_EQ(P.Header()->ColorType, COLOR_RGBALPHA);
  EXPECT_EQ(P.Pixel(1, 0), (TRGBA{1, 2, 3, 4}));
  TBitmap Back;
  Back.Assign(&P);
  EXPECT_EQ(Back.PixelFormat(), pf32bit);
  EXPECT_EQ(Back.Pixel(1, 0), (TRGBA{1, 2, 3, 4}));
  // A canvas is not an image, so assigning it raises with both class names in the message.
  TCanvas NotAnImage(&B);
  EXPECT_EQ(Message([&] { P.Assign(&NotAnImage); }), "Cannot assign a TCanvas to a TPngImage");
}

}  // namespace
}  // namespace Vesk
