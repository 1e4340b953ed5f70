// The 8-bit twin of the text extracter: AnsiString masks and texts over the 8-bit mask routines.
#pragma once

#include "Masks/uclsMaskTextExtracter.h"

namespace Vesk {

using TAnsiTextVariableRecord = TTextVariableRecordT<char>;
using PAnsiTextVariableRecord = TAnsiTextVariableRecord*;
using TAnsiMaskTextExtracter = TMaskTextExtracterT<char>;

}  // namespace Vesk
