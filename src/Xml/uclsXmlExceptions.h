// The exception tree of the XML reading layer.
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk {

VESK_EXCEPTION(EXmlException, Exception)
VESK_EXCEPTION(EXmlStateHandler, EXmlException)
VESK_EXCEPTION(EUnexpectedElement, EXmlStateHandler)
VESK_EXCEPTION(ESAXFatalError, EXmlStateHandler)
// Wrappers of a failure inside a reader callback: the failure is their inner exception.
VESK_EXCEPTION(EXmlStateHandlerEvent, EXmlStateHandler)
VESK_EXCEPTION(EStartElementEvent, EXmlStateHandlerEvent)
VESK_EXCEPTION(EEndElementEvent, EXmlStateHandlerEvent)
VESK_EXCEPTION(ECharactersEvent, EXmlStateHandlerEvent)
VESK_EXCEPTION(EEndDocumentEvent, EXmlStateHandlerEvent)
VESK_EXCEPTION(EBaseEnumItemRegister, EXmlException)

}  // namespace Vesk
