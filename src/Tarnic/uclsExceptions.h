// The exception classes of the script engine and of its modules. They add nothing to the general
// exception (message, inner exception, stack information): they differ only by class, so that handlers
// and the exception dialog can tell them apart.
#pragma once

#include <exception>

#include "Platform/Core/Exceptions.h"

namespace Vesk {

VESK_EXCEPTION(ETarnic, Exception)
VESK_EXCEPTION(EXmlLoader, ETarnic)
VESK_EXCEPTION(EXmlFileLoader, EXmlLoader)
VESK_EXCEPTION(EXmlProcessItem, ETarnic)
VESK_EXCEPTION(EFileSelectionManager, ETarnic)
VESK_EXCEPTION(ETargetManager, ETarnic)
VESK_EXCEPTION(EXmlTaskManager, ETarnic)
VESK_EXCEPTION(EXmlTaskRegister, ETarnic)
VESK_EXCEPTION(ETarnicLoaderEngine, ETarnic)
VESK_EXCEPTION(ELinkedList, ETarnic)
VESK_EXCEPTION(EDividerBlock, EXmlProcessItem)
VESK_EXCEPTION(EStateManagement, EXmlProcessItem)
// What a Raise statement raises when its expression yields nil: a real exception, so that a run that
// ends in it fails, which a handler treats as an exception without an object (only an Otherwise part
// handles it).
VESK_EXCEPTION(EScriptRaiseWithoutObject, ETarnic)
// What a Raise statement raises when its object is not an exception: the object travels inside it, so
// that a handler's variable gets the object itself and On parts match it by its own class. The carrier
// does not own the object; the message names its class for a run that ends in it.
class EScriptRaisedObject : public ETarnic {
  VESK_CLASS(EScriptRaisedObject, ETarnic)
  EScriptRaisedObject(const UnicodeString& Message, TObject* RaisedObject)
      : ETarnic(Message), FRaisedObject(RaisedObject) {}
  TObject* RaisedObject() const noexcept { return FRaisedObject; }
  [[noreturn]] void RaiseCopy() const override { throw *this; }

 private:
  TObject* FRaisedObject;
};
// A Breakpoint reached while no debugger is attached; a script can catch it.
VESK_EXCEPTION(EScriptBreakpoint, ETarnic)

// Raises in place of E, a C++ exception that is not one of the system's (of the standard library or a
// third-party library, as a statement or a bound member may let one pass), the system's own exception
// with its text: memory that ran out becomes EOutOfMemory, a stream's failure EStreamError, an
// operating-system error EOSError with its Windows code, anything else Exception. Made where it is
// called, it carries the script position of the statement running there, and handlers catch it as any
// other. Call it only from the handler of E.
[[noreturn]] void RaiseAsSystemException(const std::exception& E);

}  // namespace Vesk
