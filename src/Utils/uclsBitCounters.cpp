#include "Utils/uclsBitCounters.h"

#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

namespace {
constexpr const char16_t* SInvalidBitNumber = u"Invalid bit number: %u (bits 0..%u are counted)";
}  // namespace

void Detail::RaiseInvalidBitNumber(uint32_t BitNr, uint32_t Width) {
  throw EIntegerList(SInvalidBitNumber, {BitNr, Width - 1});
}

}  // namespace Vesk
