// The exceptions of the E-series calculator. Every failure of the series tables, value sets,
// configurations and searches is one of these (or passes on from the decimal and quantity routines).
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk {

VESK_EXCEPTION(EElecUtilsException, Exception)
VESK_EXCEPTION(EElecUtilsInvalidOperation, EElecUtilsException)
VESK_EXCEPTION(EElecUtilsInvalidValue, EElecUtilsException)

}  // namespace Vesk
