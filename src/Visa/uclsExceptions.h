// The exception of the instrument classes: a library call that answered an error status.
#pragma once

#include <cstdint>

#include "Platform/Core/Exceptions.h"

namespace Vesk {

class EVisaException : public Exception {
  VESK_CLASS(EVisaException, Exception)
  EVisaException() = default;
  EVisaException(const UnicodeString& Msg, uint32_t Status) : Exception(Msg), ErrorStatus(Status) {}
  [[noreturn]] void RaiseCopy() const override { throw *this; }
  // The failing status as an unsigned 32-bit value.
  uint32_t ErrorStatus = 0;
};

}  // namespace Vesk
