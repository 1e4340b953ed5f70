// Instrument replies from bytes: the bytes are what an instrument sent, read as an IEEE 488.2 block
// (with and without seeking to it) and decoded as each element type, and as numbers and lists of each
// type. What must hold: every routine answers a status and never raises, a complete block lies within
// the bytes, a decoded block has exactly the elements its length holds, and no array outlives the run.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "Platform/Variants/SafeArrays.h"
#include "Platform/Visa/Visa.h"
#include "Platform/Visa/VisaFormattedIO.h"

using namespace Vesk;
using namespace Vesk::Visa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  const std::size_t Arrays = SafeArrayLiveCount();
  {
    constexpr uint32_t cTypes[] = {cTypeUI1, cTypeI2, cTypeI4, cTypeR4, cTypeR8, cTypeBSTR, cTypeBool, cTypeAny};
    for (bool Seek : {false, true}) {
      TIEEEBlock Block;
      if (ScanIEEEBlock(Bytes, Seek, Block) != bsComplete) continue;
      MORVANE_FUZZ_REQUIRE(Block.DataStart <= Bytes.size() && Block.DataLength <= Bytes.size() - Block.DataStart);
      MORVANE_FUZZ_REQUIRE(Block.Consumed <= Bytes.size());
      const std::string_view Payload = Bytes.substr(Block.DataStart, Block.DataLength);
      for (uint32_t Type : {cTypeUI1, cTypeI2, cTypeI4, cTypeR4, cTypeR8}) {
        Variant Out;
        const int32_t Status = DecodeIEEEBlock(Payload, Type, Seek, Out);
        if (Status != VI_SUCCESS) continue;
        int32_t High = -2;
        MORVANE_FUZZ_REQUIRE(SafeArrayGetUBound(Out.ArrayRef(), 1, &High) == S_OK);
        const uint32_t Size = Type == cTypeUI1 ? 1 : Type == cTypeI2 ? 2 : Type == cTypeR8 ? 8 : 4;
        MORVANE_FUZZ_REQUIRE(static_cast<std::size_t>(High + 1) * Size == Payload.size());
      }
    }
    for (uint32_t Type : cTypes) {
      Variant Number, List;
      const std::size_t Line = Bytes.find('\n');
      (void)ParseNumberToken(Bytes.substr(0, Line), Type, Number);
      if (ParseList(Bytes.substr(0, Line), Type, u",;", List) == VI_SUCCESS) {
        std::string Text;
        (void)FormatList(List, Type, ",", Text);
      }
    }
  }
  MORVANE_FUZZ_REQUIRE(SafeArrayLiveCount() == Arrays);
  return 0;
}
