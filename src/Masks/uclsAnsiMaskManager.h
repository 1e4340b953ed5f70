// The 8-bit twins of the mask managers: AnsiString masks and values over the 8-bit mask routines.
#pragma once

#include "Masks/uclsMaskManager.h"

namespace Vesk {

using TAnsiMaskManager = TMaskManagerT<char>;
using TAnsiMaskObject = TMaskObjectT<char>;

}  // namespace Vesk
