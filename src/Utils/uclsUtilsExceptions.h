// The exception tree of the foundation utilities.
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk {

// Root of the tree: every exception below derives from EUtilsException, directly or through
// EHashUtilsFatalException, EVarIndexException or EKeyException. A handler for it therefore also
// catches the mapping errors that RaiseMapping throws (EKeyConvert, EKeyNotFound, EValueConvert,
// EKeyAlreadyExists) and the boxed-value mapping's EVarRecIndexesNotImplemented.
VESK_EXCEPTION(EUtilsException, Exception)
VESK_EXCEPTION(ECommandLine, EUtilsException)
VESK_EXCEPTION(EHashUtilsFatalException, EUtilsException)
VESK_EXCEPTION(EVarRecIndexesNotImplemented, EHashUtilsFatalException)
VESK_EXCEPTION(ERecordAllocaterFatalException, EUtilsException)
VESK_EXCEPTION(EUtilsInvalidOperation, EUtilsException)
VESK_EXCEPTION(EUnsupported, EUtilsException)
VESK_EXCEPTION(EVarIndexException, EUtilsException)
VESK_EXCEPTION(EKeyException, EVarIndexException)
VESK_EXCEPTION(EKeyConvert, EKeyException)
VESK_EXCEPTION(EKeyAlreadyExists, EKeyException)
VESK_EXCEPTION(EKeyNotFound, EKeyException)
VESK_EXCEPTION(EValueConvert, EVarIndexException)
VESK_EXCEPTION(ETextColumnManager, EUtilsException)
VESK_EXCEPTION(EInterpolate, EUtilsException)
VESK_EXCEPTION(EIntegerList, EUtilsException)
VESK_EXCEPTION(EUnitUtils, EUtilsException)
VESK_EXCEPTION(EUnitMismatch, EUtilsException)
VESK_EXCEPTION(EUnitDecode, EUtilsException)
VESK_EXCEPTION(EDecimalConvert, EUtilsException)
VESK_EXCEPTION(ECharacterTreeRegister, EUtilsException)

}  // namespace Vesk
