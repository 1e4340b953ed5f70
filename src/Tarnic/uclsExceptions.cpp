/*
 * Turns a standard C++ exception into the framework exception class that fits it, keeping the
 * exception's message text.
 */
#include "Tarnic/uclsExceptions.h"

#include <ios>
#include <new>
#include <system_error>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

[[noreturn]] void RaiseAsSystemException(const std::exception& E) {
  const UnicodeString Text = U(E.what());
  if (dynamic_cast<const std::bad_alloc*>(&E)) throw EOutOfMemory(SysConst::SOutOfMemory);
  if (dynamic_cast<const std::ios_base::failure*>(&E)) throw EStreamError(Text);
  // Only codes of the generic or system category are mapped through WinErrorFromErrno; other
  // categories fall through to a plain Exception.
  if (const auto* S = dynamic_cast<const std::system_error*>(&E))
    if (S->code().category() == std::generic_category() || S->code().category() == std::system_category())
      throw EOSError(WinErrorFromErrno(S->code().value()), Text);
  throw Exception(Text);
}

}  // namespace Vesk
