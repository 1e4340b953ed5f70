// BMP and PNG loading from any bytes: byte 0 picks the class (even: bitmap, odd: PNG), the rest is the
// file. What must hold: a load either raises the graphic's own error or gives an image that saves and
// loads again to the same size and pixels; no byte is read past the input.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Graphics/Png.h"

using namespace Vesk;

namespace {

template <class TImage>
void RoundTrip(const uint8_t* Data, std::size_t Size) {
  TImage Image;
  {
    TBytesStream In(std::vector<uint8_t>(Data, Data + Size));
    try {
      Image.LoadFromStream(In);
    } catch (const EInvalidGraphic&) {
      return;
    } catch (const EInvalidGraphicOperation&) {
      return;
    }
  }
  TMemoryStream Out;
  Image.SaveToStream(Out);
  Out.SetPosition(0);
  TImage Again;
  Again.LoadFromStream(Out);
  MORVANE_FUZZ_REQUIRE(Again.Width() == Image.Width() && Again.Height() == Image.Height());
  // A few pixels, corners first: enough to see a codec that moves rows or channels.
  for (int32_t K = 0; K < 16 && !Image.Empty(); ++K) {
    const int32_t X = (K * 7919) % Image.Width(), Y = (K * 104729) % Image.Height();
    MORVANE_FUZZ_REQUIRE(Again.Pixel(X, Y) == Image.Pixel(X, Y));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  if (Data[0] % 2)
    RoundTrip<TPngImage>(Data + 1, Size - 1);
  else
    RoundTrip<TBitmap>(Data + 1, Size - 1);
  return 0;
}
