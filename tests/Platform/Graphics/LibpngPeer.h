// libpng as the reference decoder and encoder of the PNG tests: what it reads from our files and the
// files it writes for our reader.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::Testing {

// Filled by LibpngRead; when Error is not empty, libpng stopped part way and only the fields read
// before that hold values.
struct TLibpngImage {
  uint32_t Width = 0, Height = 0;
  int BitDepth = 0, ColorType = 0, Interlace = 0;
  // Interlaced files come back as whole rows, since LibpngRead turns on libpng's interlace
  // handling.
  std::vector<std::vector<uint8_t>> Rows;                   // as stored: no transformation
  std::vector<std::pair<std::string, std::string>> Texts;  // keyword, text (tEXt and zTXt)
  std::string Error;                                        // what libpng refused, empty when it read all
};

namespace LibpngDetail {
// A cursor over the caller's bytes; ReadData keeps Offset at or below Size.
struct TReadSource {
  const uint8_t* Data;
  std::size_t Size, Offset;
};
inline void ReadData(png_structp Png, png_bytep Out, png_size_t Length) {
  auto* S = static_cast<TReadSource*>(png_get_io_ptr(Png));
  // Offset never passes Size, so the difference cannot wrap: with Size 10 and Offset 8 a read of 4
  // fails. png_error leaves through OnError's jump, so the copy is never reached.
  if (Length > S->Size - S->Offset) png_error(Png, "read past the end");
  std::memcpy(Out, S->Data + S->Offset, Length);
  S->Offset += Length;
}
inline void WriteData(png_structp Png, png_bytep In, png_size_t Length) {
  // The io pointer is the output vector given to png_set_write_fn; each block libpng writes is
  // appended.
  auto* Out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(Png));
  Out->insert(Out->end(), In, In + Length);
}
// The output is in memory, so there is nothing to flush.
inline void Flush(png_structp) {}
// The error pointer is the std::string given when the struct was made; after storing the message
// the function jumps back to the setjmp in LibpngRead or LibpngWrite and never returns to libpng.
inline void OnError(png_structp Png, png_const_charp Message) {
  *static_cast<std::string*>(png_get_error_ptr(Png)) = Message;
  png_longjmp(Png, 1);
}
// Warnings are dropped, so Error holds only what stopped libpng.
inline void OnWarning(png_structp, png_const_charp) {}
}  // namespace LibpngDetail

// Reads a whole PNG file (CRCs checked, the image data to its end).
inline TLibpngImage LibpngRead(const std::vector<uint8_t>& File) {
  TLibpngImage R;
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &R.Error, LibpngDetail::OnError,
                                           LibpngDetail::OnWarning);
  png_infop Info = png_create_info_struct(Png);
  png_infop End = png_create_info_struct(Png);
  LibpngDetail::TReadSource Source{File.data(), File.size(), 0};
  std::vector<png_bytep> Pointers;
  // Source and Pointers exist before setjmp, so the jump back lands where they are already built;
  // R is returned with Error set by OnError.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_read_struct(&Png, &Info, &End);
    return R;
  }
  png_set_read_fn(Png, &Source, LibpngDetail::ReadData);
  png_read_info(Png, Info);
  R.Width = png_get_image_width(Png, Info);
  R.Height = png_get_image_height(Png, Info);
  R.BitDepth = png_get_bit_depth(Png, Info);
  R.ColorType = png_get_color_type(Png, Info);
  R.Interlace = png_get_interlace_type(Png, Info);
  // With Adam7, png_read_image gathers the passes into whole rows, and png_read_update_info gives
  // the row size for that layout.
  if (R.Interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  const png_size_t RowBytes = png_get_rowbytes(Png, Info);
  R.Rows.assign(R.Height, std::vector<uint8_t>(RowBytes));
  for (auto& Row : R.Rows) Pointers.push_back(Row.data());
  png_read_image(Png, Pointers.data());
  // Reads on to IEND, checking the CRCs of the chunks after the image data and keeping their texts
  // in End.
  png_read_end(Png, End);
  // Texts from before the image data come first, then those after it.
  for (png_infop I : {Info, End}) {
    png_textp Text = nullptr;
    const int N = png_get_text(Png, I, &Text, nullptr);
    // text_length gives the length, so zTXt text comes back as libpng decompressed it.
    for (int K = 0; K < N; ++K) R.Texts.emplace_back(Text[K].key, std::string(Text[K].text, Text[K].text_length));
  }
  png_destroy_read_struct(&Png, &Info, &End);
  return R;
}

// Writes rows (in PNG's layout) as a PNG file; Palette is RGB triples for colour type 3.
inline std::vector<uint8_t> LibpngWrite(uint32_t Width, uint32_t Height, int ColorType, int BitDepth,
                                        bool Interlaced, const std::vector<std::vector<uint8_t>>& Rows,
                                        const std::vector<uint8_t>& Palette = {}, int Level = 6) {
  std::vector<uint8_t> Out;
  std::string Error;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Error, LibpngDetail::OnError,
                                            LibpngDetail::OnWarning);
  png_infop Info = png_create_info_struct(Png);
  std::vector<png_bytep> Pointers;
  // png_write_image takes non-const row pointers; libpng only reads the rows.
  for (const auto& Row : Rows) Pointers.push_back(const_cast<png_bytep>(Row.data()));
  // A failure destroys the structs and raises with libpng's message.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    throw std::runtime_error("libpng could not write: " + Error);
  }
  png_set_write_fn(Png, &Out, LibpngDetail::WriteData, LibpngDetail::Flush);
  png_set_compression_level(Png, Level);
  png_set_IHDR(Png, Info, Width, Height, BitDepth, ColorType,
               Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> Colors;
  // Only whole triples are used: 7 bytes give 2 colours and the last byte is dropped.
  for (std::size_t K = 0; K + 2 < Palette.size(); K += 3) Colors.push_back({Palette[K], Palette[K + 1], Palette[K + 2]});
  // PLTE is written only for colour type 3; for other types Palette is not used.
  if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(Png, Info, Colors.data(), int(Colors.size()));
  png_write_info(Png, Info);
  png_write_image(Png, Pointers.data());
  png_write_end(Png, Info);
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

}  // namespace Vesk::Testing
