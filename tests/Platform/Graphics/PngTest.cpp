/*
 * Tests TPngImage against libpng in both directions: images it builds and saves are read by
 * LibpngRead and compared byte by byte with what was put in their scanlines, and files LibpngWrite
 * makes are loaded and compared the same way. The helpers turn a TPngImage into file bytes and
 * back through memory streams, list a file's chunks, and patch the declared size into a small
 * valid file. The remaining tests check the exact error text for corrupt files and oversized
 * headers, that a failed load leaves the image it was given untouched, and the transparency,
 * resize and scanline bounds of the class.
 */
#include "Platform/Graphics/Png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LibpngPeer.h"
#include "Platform/Classes/Streams.h"

namespace Vesk {
namespace {

using Testing::LibpngRead;
using Testing::LibpngWrite;

// Copies the whole memory stream into a vector, so the file outlives the stream.
std::vector<uint8_t> SavedPng(TPngImage& P) {
  TMemoryStream M;
  P.SaveToStream(M);
  const auto* B = static_cast<const uint8_t*>(M.Memory());
  return {B, B + M.Size()};
}

void LoadPng(TPngImage& P, const std::vector<uint8_t>& File) {
  TBytesStream S(File);
  P.LoadFromStream(S);
}

// Catches the base Exception, so an error of any type counts as a refusal, and a file that loads
// gives the marker text instead.
std::string PngError(const std::vector<uint8_t>& File) {
  TPngImage P;
  try {
    LoadPng(P, File);
  } catch (const Exception& E) {
    return ToUTF8(E.Message());
  }
  return "(nothing raised)";
}

// The chunks of a file: type and length, in order.
std::vector<std::pair<std::string, uint32_t>> ChunksOf(const std::vector<uint8_t>& F) {
  std::vector<std::pair<std::string, uint32_t>> R;
  // Chunks start after the 8-byte signature; each one takes 4 bytes of length, 4 of type, L of
  // data and 4 of CRC, so the next starts 12 + L on (IHDR at 8 with L = 13 puts the next chunk at
  // 33). The walk stops once fewer than 12 bytes are left.
  for (std::size_t At = 8; At + 12 <= F.size();) {
    // The length is big-endian; the first byte is widened to uint32_t before its shift by 24.
    const uint32_t L = uint32_t(F[At]) << 24 | F[At + 1] << 16 | F[At + 2] << 8 | F[At + 3];
    R.emplace_back(std::string(reinterpret_cast<const char*>(&F[At + 4]), 4), L);
    At += 12 + L;
  }
  return R;
}

// The bytes come from an mt19937 seeded with Seed, each the low 8 bits of one draw, so every run
// gives a scheme the same rows.
std::vector<std::vector<uint8_t>> NoisyRows(uint32_t W, uint32_t H, std::size_t RowBytes, uint32_t Seed) {
  std::mt19937 Random(Seed);
  std::vector<std::vector<uint8_t>> Rows(H, std::vector<uint8_t>(RowBytes));
  for (auto& Row : Rows)
    for (auto& B : Row) B = uint8_t(Random());
  (void)W;
  return Rows;
}

TEST(PngImage, BlankImagesOfEverySchemePassLibpngAndReadBack) {
  const struct {
    uint32_t Type, Depth;
  } Schemes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                 {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& S : Schemes) {
    SCOPED_TRACE(testing::Message() << "type " << S.Type << " depth " << S.Depth);
    TPngImage P;
    P.CreateBlank(S.Type, S.Depth, 13, 7);
    EXPECT_EQ(P.Width(), 13);
    EXPECT_EQ(P.Height(), 7);
    // Random rows: every filter of the writer gets used.
    const auto Rows = NoisyRows(13, 7, std::size_t(P.Header()->RowBytes()), S.Type * 100 + S.Depth);
    for (int32_t Y = 0; Y < 7; ++Y) std::memcpy(P.Scanline(Y), Rows[std::size_t(Y)].data(), Rows[0].size());
    const std::vector<uint8_t> File = SavedPng(P);
    const Testing::TLibpngImage L = LibpngRead(File);
    ASSERT_EQ(L.Error, "");
    EXPECT_EQ(L.Width, 13u);
    EXPECT_EQ(L.ColorType, int(S.Type));
    EXPECT_EQ(L.BitDepth, int(S.Depth));
    // Bits beyond the last pixel of a row are padding: compared only where they hold pixels.
    const std::size_t Full = (13 * P.Header()->BitsPerPixel()) / 8;
    for (std::size_t Y = 0; Y < 7; ++Y)
      EXPECT_TRUE(std::equal(Rows[Y].begin(), Rows[Y].begin() + std::ptrdiff_t(Full), L.Rows[Y].begin())) << Y;
    TPngImage Back;
    LoadPng(Back, File);
    for (int32_t Y = 0; Y < 7; ++Y)
      EXPECT_EQ(std::memcmp(Back.Scanline(Y), Rows[std::size_t(Y)].data(), Full), 0) << Y;
  }
  TPngImage P;
  // Colour type 1, RGB at 4 bits, palette at 16, grey with alpha at 1, RGBA at 2 and colour type 7
  // are outside the allowed pairs.
  for (const auto& [Type, Depth] : {std::pair{1u, 8u}, {2u, 4u}, {3u, 16u}, {4u, 1u}, {6u, 2u}, {7u, 8u}})
    EXPECT_THROW(P.CreateBlank(Type, Depth, 2, 2), EPNGError) << Type << " " << Depth;
  // A zero side is refused as well; after only failed CreateBlank calls P still holds no image.
  EXPECT_THROW(P.CreateBlank(2, 8, 0, 2), EPNGError);
  EXPECT_TRUE(P.Empty());
}

TEST(PngImage, TextChunksAndSmallIdatChunksReachLibpngAndComeBack) {
  TPngImage P;
  // 300 RGBA pixels at 8 bits make 1200 bytes a row, all of them pixels, so whole rows can be
  // compared.
  P.CreateBlank(COLOR_RGBALPHA, 8, 300, 200);
  const auto Rows = NoisyRows(300, 200, 1200, 1);
  for (int32_t Y = 0; Y < 200; ++Y) std::memcpy(P.Scanline(Y), Rows[std::size_t(Y)].data(), 1200);
  P.AddtEXt("Title"_as, "A test image"_as);
  P.AddzTXt("Comment"_as, AnsiString(std::string(5000, 'z')));
  // Below 65535 the setting is raised to 65535; larger values are kept, as the next checks show.
  P.SetMaxIdatSize(1000);
  EXPECT_EQ(P.MaxIdatSize(), 65535);
  P.SetMaxIdatSize(100000);
  EXPECT_EQ(P.MaxIdatSize(), 100000);
  P.SetMaxIdatSize(0);
  const std::vector<uint8_t> File = SavedPng(P);

  int Idats = 0;
  for (const auto& [Type, Length] : ChunksOf(File))
    if (Type == "IDAT") {
      ++Idats;
      EXPECT_LE(Length, 65535u);
    }
  // 240000 bytes of random data barely compress, so at 65535 bytes a chunk they need at least
  // 240000 / 65535, rounded up, = 4 IDAT chunks.
  EXPECT_GE(Idats, 4);
  const auto L = LibpngRead(File);
  ASSERT_EQ(L.Error, "");
  EXPECT_EQ(L.Rows, Rows);
  ASSERT_EQ(L.Texts.size(), 2u);
  EXPECT_EQ(L.Texts[0], (std::pair<std::string, std::string>{"Title", "A test image"}));
  EXPECT_EQ(L.Texts[1].first, "Comment");
  EXPECT_EQ(L.Texts[1].second, std::string(5000, 'z'));

  TPngImage Back;
  LoadPng(Back, File);
  // Back keeps the two text chunks; the second, the zTXt comment, reads back as a TChunkText with
  // the 5000 characters decompressed.
  ASSERT_EQ(Back.Chunks().size(), 2u);
  const auto* Z = dynamic_cast<const TChunkText*>(Back.Chunks()[1].get());
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(Z->Keyword(), "Comment"_as);
  EXPECT_EQ(Z->Text().Length(), 5000);
  EXPECT_EQ(std::memcmp(Back.Scanline(199), Rows[199].data(), 1200), 0);

  // The keyword must be non-empty, shorter than 80 characters and without a leading blank, and the
  // text must hold no NUL byte; each breach raises EPNGError.
  EXPECT_THROW(P.AddtEXt(""_as, "x"_as), EPNGError);
  EXPECT_THROW(P.AddtEXt(AnsiString(std::string(80, 'k')), "x"_as), EPNGError);
  EXPECT_THROW(P.AddtEXt(" lead"_as, "x"_as), EPNGError);
  EXPECT_THROW(P.AddtEXt("Key"_as, AnsiString(std::string("a\0b", 3))), EPNGError);
}

TEST(PngImage, ReadsWhatLibpngWritesInterlacedOrNot) {
  const struct {
    int Type, Depth;
  } Schemes[] = {{0, 1}, {0, 4}, {0, 16}, {2, 8}, {2, 16}, {3, 2}, {3, 8}, {4, 8}, {6, 16}};
  for (const auto& S : Schemes)
    for (const bool Interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << S.Type << " depth " << S.Depth << " interlaced " << Interlaced);
      const uint32_t W = 11, H = 9;
      // Samples per pixel: 3 for RGB, 2 for grey with alpha, 4 for RGBA, 1 for greyscale and
      // palette indexes.
      const int Channels = S.Type == 2 ? 3 : S.Type == 4 ? 2 : S.Type == 6 ? 4 : 1;
      // Rounded up to whole bytes: 11 pixels of one 1-bit sample are 11 bits, so 2 bytes.
      const std::size_t RowBytes = (W * Channels * S.Depth + 7) / 8;
      auto Rows = NoisyRows(W, H, RowBytes, uint32_t(S.Type * 31 + S.Depth));
      // Padding bits zero, as libpng writes them.
      const int Spare = int(RowBytes * 8 - W * Channels * S.Depth);
      // With 16 - 11 = 5 spare bits the mask 0xFF << 5 keeps the top 3 bits of the last byte
      // (0xE0); with no spare bits the byte is kept whole.
      for (auto& Row : Rows) Row.back() = uint8_t(Row.back() & (0xFF << Spare));
      std::vector<uint8_t> Palette;
      // Palette images get 2^Depth entries, other types one entry that LibpngWrite does not use.
      // Byte K is K * 5, so entry i is (15i, 15i + 5, 15i + 10), each wrapped to 8 bits just as
      // the expected colour below is.
      for (int K = 0; K < (1 << (S.Type == 3 ? S.Depth : 0)) * 3; ++K) Palette.push_back(uint8_t(K * 5));
      const auto File = LibpngWrite(W, H, S.Type, S.Depth, Interlaced, Rows, Palette);
      TPngImage P;
      LoadPng(P, File);
      // Adam7 files load into the non-interlaced layout, so the rows compare directly with what
      // was written.
      EXPECT_EQ(P.Header()->InterlaceMethod, 0);
      for (uint32_t Y = 0; Y < H; ++Y) EXPECT_EQ(std::memcmp(P.Scanline(int32_t(Y)), Rows[Y].data(), RowBytes), 0) << Y;
      if (S.Type == 3) {
        // The first pixel's index is the top Depth bits of the first byte; at depth 8 that is the
        // whole byte.
        const uint8_t Index = Rows[0][0] >> (8 - S.Depth);
        // A palette file without transparency yields alpha 255.
        EXPECT_EQ(P.Pixel(0, 0), (TRGBA{uint8_t(Index * 15), uint8_t(Index * 15 + 5), uint8_t(Index * 15 + 10), 255}));
      }
    }
}

// A good small file to break in the cases below.
std::vector<uint8_t> SmallPng() {
  // A 4 x 4 RGB image at 8 bits, so IHDR, IDAT and their offsets are fixed.
  TPngImage P;
  P.CreateBlank(COLOR_RGB, 8, 4, 4);
  return SavedPng(P);
}

// The small file with the size its header declares replaced (its CRC made good again). IHDR data
// starts at 16; its CRC at 29. The IDAT chunk follows at 33.
std::vector<uint8_t> SmallPngDeclaring(uint32_t Width, uint32_t Height) {
  // Width is bytes 16 to 19 and height 20 to 23, both big-endian.
  std::vector<uint8_t> F = SmallPng();
  for (int K = 0; K < 4; ++K) {
    F[16 + std::size_t(K)] = uint8_t(Width >> (24 - 8 * K));
    F[20 + std::size_t(K)] = uint8_t(Height >> (24 - 8 * K));
  }
  // The chunk CRC covers the type (bytes 12 to 15) and the 13 data bytes, chained through zlib's
  // crc32 and written back big-endian.
  const uLong Crc = crc32(crc32(0, F.data() + 12, 4), F.data() + 16, 13);
  for (int K = 0; K < 4; ++K) F[29 + std::size_t(K)] = uint8_t(Crc >> (24 - 8 * K));
  return F;
}

TEST(PngImage, CorruptFilesGetThePngErrorAndLeaveTheImage) {
  const std::vector<uint8_t> Good = SmallPng();
  // Each broken file differs from the good one in a single byte.
  auto Broken = [&](std::size_t At, uint8_t Value) {
    std::vector<uint8_t> F = Good;
    F[At] = Value;
    return F;
  };
  const std::vector<uint8_t> Huge = SmallPngDeclaring(100000, 100000);
  const struct {
    const char* What;
    std::vector<uint8_t> File;
    const char* Expected;
  } Cases[] = {
      {"signature", Broken(1, 'X'), "This is not a valid PNG image"},
      {"crc", Broken(18, 9), "The PNG chunk \"IHDR\" has an invalid CRC"},
      {"length", Broken(33, 0x40), "The PNG chunk \"IDAT\" runs past the end of the data"},
      {"huge", Huge, "Image of 100000 x 100000 pixels is too large"},
      {"type", Broken(12, '1'), "The PNG chunk \"1HDR\" is not valid"},
      {"type crc", Broken(12, 'J'), "The PNG chunk \"JHDR\" has an invalid CRC"},
  };
  for (const auto& C : Cases) {
    TPngImage P;
    // A 2 x 3 image is loaded first, so the width check after a failure shows the old image was
    // kept.
    P.CreateBlank(COLOR_GRAYSCALE, 8, 2, 3);
    TBytesStream S(C.File);
    std::string Got = "(nothing raised)";
    try {
      P.LoadFromStream(S);
    } catch (const EPNGError& E) {
      Got = ToUTF8(E.Message());
    }
    EXPECT_EQ(Got, C.Expected) << C.What;
    EXPECT_EQ(P.Width(), 2) << C.What;
  }
  // Every strict prefix of the good file, the empty one included, must raise.
  for (std::size_t N = 0; N < Good.size(); ++N)
    EXPECT_NE(PngError(std::vector<uint8_t>(Good.begin(), Good.begin() + std::ptrdiff_t(N))), "(nothing raised)") << N;
}

// A side beyond a million pixels is refused, however few bytes a row takes, as libpng refuses its header
// by default; a million is read as far as the data goes.
TEST(PngImage, NoSideExceedsAMillionPixelsAsInLibpng) {
  const struct {
    uint32_t Width, Height;
    bool TooLarge;
  } Cases[] = {{1000001, 1, true},
               {1, 1000001, true},
               {1000001, 1000001, true},
               {1000000, 1, false},
               {1, 1000000, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Width << " x " << C.Height);
    // The patched file keeps the small file's four rows of data whatever size it declares.
    const std::vector<uint8_t> File = SmallPngDeclaring(C.Width, C.Height);
    const std::string TooLarge =
        "Image of " + std::to_string(C.Width) + " x " + std::to_string(C.Height) + " pixels is too large";
    if (C.TooLarge) {
      EXPECT_EQ(PngError(File), TooLarge);
      // For the same file libpng reports its own refusal of the header.
      EXPECT_EQ(LibpngRead(File).Error, "Invalid IHDR data");
    } else {
      // The four rows of the small file's data do not fill the image.
      EXPECT_EQ(PngError(File), "The PNG image data is corrupt");
    }
  }
  // Returns the message of the EPNGError an edit raises, or the marker when nothing is raised.
  auto Refusal = [](auto&& Edit) -> std::string {
    try {
      Edit();
    } catch (const EPNGError& E) {
      return ToUTF8(E.Message());
    }
    return "(nothing raised)";
  };
  TPngImage P;
  EXPECT_EQ(Refusal([&] { P.CreateBlank(COLOR_GRAYSCALE, 1, 1000001, 1); }),
            "Image of 1000001 x 1 pixels is too large");
  EXPECT_EQ(Refusal([&] { P.CreateBlank(COLOR_GRAYSCALE, 1, 1, 1000001); }),
            "Image of 1 x 1000001 pixels is too large");
  P.CreateBlank(COLOR_GRAYSCALE, 1, 1000000, 1);
  // A refused Resize leaves the image as it was, with its width of 1000000.
  EXPECT_EQ(Refusal([&] { P.Resize(1, 1000001); }), "Image of 1 x 1000001 pixels is too large");
  EXPECT_EQ(P.Width(), 1000000);
  P.Resize(1, 1000000);
  EXPECT_EQ(P.Height(), 1000000);
}

TEST(PngImage, AlphaTransparencyAndSizeEdits) {
  TPngImage P;
  EXPECT_EQ(P.TransparencyMode(), ptmNone);
  // Header raises while there is no image.
  EXPECT_THROW(P.Header(), EPNGError);
  P.CreateBlank(COLOR_RGB, 8, 10, 20);
  EXPECT_EQ(P.TransparencyMode(), ptmNone);
  EXPECT_FALSE(P.HasPixelInformation());
  // Header hands out the same object on each call.
  EXPECT_EQ(P.Header(), P.Header());
  P.SetPixel(9, 19, {1, 2, 3, 255});
  // CreateAlpha turns RGB into RGBA and keeps the pixels, with full alpha.
  P.CreateAlpha();
  EXPECT_EQ(P.Header()->ColorType, COLOR_RGBALPHA);
  EXPECT_EQ(P.TransparencyMode(), ptmPartial);
  EXPECT_TRUE(P.SupportsPartialTransparency());
  EXPECT_EQ(P.Pixel(9, 19), (TRGBA{1, 2, 3, 255}));
  P.RemoveTransparency();
  EXPECT_EQ(P.Header()->ColorType, COLOR_RGB);
  EXPECT_EQ(P.Pixel(9, 19), (TRGBA{1, 2, 3, 255}));

  TPngImage Grey;
  Grey.CreateBlank(COLOR_GRAYSCALE, 4, 3, 1);
  Grey.SetPixel(0, 0, {255, 255, 255, 255});
  // Grey with alpha exists only at 8 and 16 bits, so the 4-bit greyscale image becomes grey with
  // alpha at 8 bits, with white kept white.
  Grey.CreateAlpha();
  EXPECT_EQ(Grey.Header()->ColorType, COLOR_GRAYSCALEALPHA);
  EXPECT_EQ(Grey.Header()->BitDepth, 8);
  EXPECT_EQ(Grey.Pixel(0, 0), (TRGBA{255, 255, 255, 255}));

  TPngImage Pal;
  Pal.CreateBlank(COLOR_PALETTE, 2, 3, 3);
  // A palette image gets bit transparency instead of an alpha channel, and the file it saves still
  // passes libpng.
  Pal.CreateAlpha();
  EXPECT_EQ(Pal.TransparencyMode(), ptmBit);
  EXPECT_EQ(LibpngRead(SavedPng(Pal)).Error, "");
  Pal.RemoveTransparency();
  EXPECT_EQ(Pal.TransparencyMode(), ptmNone);

  P.Resize(12, 5);
  EXPECT_EQ(P.Width(), 12);
  EXPECT_EQ(P.Height(), 5);
  P.Resize(3, 3);
  EXPECT_THROW(P.Resize(0, 3), EPNGError);
  // After the resize to 3 x 3 only rows 0 to 2 exist; rows outside raise instead of handing out a
  // pointer.
  EXPECT_THROW(P.Scanline(3), EPNGError);
  EXPECT_THROW(P.Scanline(-1), EPNGError);
  EXPECT_NE(P.Scanline(2), nullptr);
}

}  // namespace
}  // namespace Vesk
