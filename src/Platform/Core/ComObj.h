// The runtime's COM error exception: a failed HRESULT raised as an exception.
#pragma once

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Interfaces.h"

namespace Vesk {

class EOleError : public Exception {
  VESK_CLASS(EOleError, Exception)
  using Exception::Exception;
  EOleError() = default;
};

// A failed COM call; ErrorCode is its HRESULT.
class EOleSysError : public EOleError {
  VESK_CLASS(EOleSysError, EOleError)
  EOleSysError() = default;
  EOleSysError(const UnicodeString& msg, HRESULT errorCode) : EOleError(msg), ErrorCode(errorCode) {}
  HRESULT ErrorCode = 0;
};

// The system's text of an HRESULT: that of its Windows error code for facility 7, else "Unspecified
// error" and its kin for the common codes, else the code in hexadecimal.
UnicodeString OleErrorMessage(HRESULT hr);
// Raises EOleSysError for a failed HRESULT; succeeds silently otherwise.
void OleCheck(HRESULT hr);

}  // namespace Vesk
