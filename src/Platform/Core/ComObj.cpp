#include "Platform/Core/ComObj.h"

#include "Platform/Core/SysUtils.h"

namespace Vesk {

UnicodeString OleErrorMessage(HRESULT hr) {
  const uint32_t code = static_cast<uint32_t>(hr);
  if ((code & 0xFFFF0000u) == 0x80070000u) return SysErrorMessage(code & 0xFFFFu);
  switch (hr) {
    case E_NOTIMPL: return u"Not implemented";
    case E_NOINTERFACE: return u"No such interface supported";
    case E_POINTER: return u"Invalid pointer";
    case E_ABORT: return u"Operation aborted";
    case E_FAIL: return u"Unspecified error";
    case E_UNEXPECTED: return u"Catastrophic failure";
    case DISP_E_BADINDEX: return u"Invalid index.";
    case DISP_E_ARRAYISLOCKED: return u"Memory is locked.";
    case DISP_E_BADVARTYPE: return u"Bad variable type.";
    default: return Format(u"Unknown error 0x%.8x", {static_cast<int64_t>(code)});
  }
}

void OleCheck(HRESULT hr) {
  if (Failed(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
}

}  // namespace Vesk
