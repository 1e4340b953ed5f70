/*
 * Raises the bit counters' out-of-range error, naming the bad number and the highest valid one.
 */
#include "Utils/uclsBitCounters.h"

#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

void Detail::RaiseInvalidBitNumber(uint32_t BitNr, uint32_t Width) {
  throw EIntegerList(SInvalidBitNumber, {BitNr, Width - 1});
}

}  // namespace Vesk
