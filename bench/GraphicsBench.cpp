// PNG images of 2000 x 2000 RGBA pixels saved and loaded by TPngImage, each beside libpng doing the same
// with the same pixels, the same compression level and its default filtering (ratio: ours over libpng).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "PeerRatio.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Graphics/Png.h"

namespace {

using namespace Vesk;

// Shared by both sides, so each saves and loads the same 2000 x 2000 image at compression level 6.
constexpr int32_t cSide = 2000;
constexpr int cLevel = 6;

// A picture rather than noise: gradients, a grid and a little dither, so that filters and deflate have
// the work a real image gives them.
std::vector<std::vector<uint8_t>> Picture() {
  // Each row is cSide * 4 = 8,000 bytes of R, G, B and A.
  std::vector<std::vector<uint8_t>> Rows(cSide, std::vector<uint8_t>(cSide * 4));
  uint32_t Seed = 12345;
  for (int32_t Y = 0; Y < cSide; ++Y)
    for (int32_t X = 0; X < cSide; ++X) {
      // A linear congruential step; Seed >> 30 takes its top two bits, which add a dither of 0 to
      // 3 to red.
      Seed = Seed * 1103515245 + 12345;
      uint8_t* P = &Rows[std::size_t(Y)][std::size_t(X) * 4];
      // Every 100th column and every 100th row is a grid line, black in red and green.
      const bool Grid = X % 100 == 0 || Y % 100 == 0;
      // The uint8_t cast keeps the low byte: at X = 1999 the gradient is 254, so a dither of 2 or
      // 3 wraps to 0 or 1.
      P[0] = uint8_t(Grid ? 0 : X * 255 / cSide + (Seed >> 30));
      P[1] = uint8_t(Grid ? 0 : Y * 255 / cSide);
      P[2] = uint8_t((X + Y) / 16);
      // Alpha stays between 249 and 255.
      P[3] = uint8_t(255 - (X * Y) % 7);
    }
  return Rows;
}

// Built on first use and shared by LibpngSave and Image().
const std::vector<std::vector<uint8_t>>& Pixels() {
  static const auto P = Picture();
  return P;
}

// libpng hands each chunk of output here, and the vector given to png_set_write_fn collects the
// chunks in order.
void WriteData(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* Out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
  Out->insert(Out->end(), Data, Data + Length);
}
// There is nothing to flush when the output is memory.
void Flush(png_structp) {}

std::vector<uint8_t> LibpngSave() {
  std::vector<uint8_t> Out;
  // Reserving the raw size keeps vector growth out of the timed save.
  Out.reserve(std::size_t(cSide) * cSide * 4);
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  png_set_write_fn(Png, &Out, WriteData, Flush);
  png_set_compression_level(Png, cLevel);
  png_set_IHDR(Png, Info, cSide, cSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  // Rows are written top to bottom, with one call per row.
  for (const auto& Row : Pixels()) png_write_row(Png, Row.data());
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

struct TSource {
  const std::vector<uint8_t>* Data;
  std::size_t Offset;
};
void ReadData(png_structp Png, png_bytep Out, png_size_t Length) {
  auto* S = static_cast<TSource*>(png_get_io_ptr(Png));
  // Copies the next Length bytes and moves the cursor past them.
  std::memcpy(Out, S->Data->data() + S->Offset, Length);
  S->Offset += Length;
}

std::vector<uint8_t> LibpngLoad(const std::vector<uint8_t>& File) {
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  TSource Source{&File, 0};
  png_set_read_fn(Png, &Source, ReadData);
  png_read_info(Png, Info);
  // The row pointers go into one contiguous buffer, so row Y starts at Y * RowBytes (8,000 here),
  // which is where PngLoad looks for it.
  const std::size_t RowBytes = png_get_rowbytes(Png, Info);
  const uint32_t Height = png_get_image_height(Png, Info);
  std::vector<uint8_t> Image(RowBytes * Height);
  std::vector<png_bytep> Rows(Height);
  for (uint32_t Y = 0; Y < Height; ++Y) Rows[Y] = Image.data() + Y * RowBytes;
  png_read_image(Png, Rows.data());
  png_read_end(Png, nullptr);
  png_destroy_read_struct(&Png, &Info, nullptr);
  return Image;
}

// Made once and released from its owner so that it lives for the whole run; CreateBlank sizes it,
// and each scanline gets a copy of the shared pixel row.
TPngImage& Image() {
  static TPngImage* P = [] {
    auto* Made = New<TPngImage>().release();
    Made->CreateBlank(COLOR_RGBALPHA, 8, cSide, cSide);
    Made->SetCompressionLevel(cLevel);
    for (int32_t Y = 0; Y < cSide; ++Y) std::memcpy(Made->Scanline(Y), Pixels()[std::size_t(Y)].data(), cSide * 4);
    return Made;
  }();
  return *P;
}

void PngSave(benchmark::State& State) {
  TMemoryStream Out;
  std::vector<uint8_t> Peer;
  Bench::RunAgainstPeer(
      State, 1,
      [&] {
        // Emptied each round, so every save writes a file from the start and Size() reports one
        // file.
        Out.SetSize(0);
        Image().SaveToStream(Out);
      },
      [&] { Peer = LibpngSave(); });
  // The compressed sizes of the last save on each side, to set beside the times.
  State.counters["bytes"] = double(Out.Size());
  State.counters["peer bytes"] = double(Peer.size());
}
BENCHMARK(PngSave)->UseManualTime()->Unit(benchmark::kMillisecond);

void PngLoad(benchmark::State& State) {
  TMemoryStream Saved;
  // Saved once, outside any timing; both loaders read these same bytes.
  Image().SaveToStream(Saved);
  const auto* B = static_cast<const uint8_t*>(Saved.Memory());
  const std::vector<uint8_t> File(B, B + Saved.Size());
  TPngImage Read;
  std::vector<uint8_t> Peer;
  Bench::RunAgainstPeer(
      State, 1,
      [&] {
        // A new stream each round, reading File from its start.
        TBytesStream In(File);
        Read.LoadFromStream(In);
      },
      [&] { Peer = LibpngLoad(File); });
  // Only the last row is compared, at offset (cSide - 1) * cSide * 4 in the libpng buffer.
  if (std::memcmp(Read.Scanline(cSide - 1), Peer.data() + std::size_t(cSide - 1) * cSide * 4, cSide * 4) != 0)
    State.SkipWithError("the images differ");
}
BENCHMARK(PngLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
