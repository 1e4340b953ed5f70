/*
 * Turns HRESULTs into text and exceptions, and keeps one process-wide table of class factories
 * keyed by class id, guarded by a single mutex. Registration, lookup by id or by ProgID, and
 * creation all go through that table. Creation copies the factory out under the lock and calls it
 * afterwards. Remote creation only compares the machine name with the host name, then creates
 * locally.
 */
#include "Platform/Core/ComObj.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

UnicodeString OleErrorMessage(HRESULT hr) {
  const uint32_t code = static_cast<uint32_t>(hr);
  // Facility 7 codes carry a Windows error code in their low 16 bits; for example, 0x80070005
  // gives the text of SysErrorMessage(5).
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

namespace {

struct TComClassEntry {
  TGUID ClassID;
  UnicodeString ProgID;
  TComClassFactory Factory;
};

struct TComClasses {
  std::mutex Lock;
  std::vector<TComClassEntry> Entries;
};

TComClasses& Classes() {
  static TComClasses C;
  return C;
}

}  // namespace

void RegisterComClass(const TGUID& ClassID, const UnicodeString& ProgID, TComClassFactory Factory) {
  auto& C = Classes();
  std::lock_guard G(C.Lock);
  // A class id that is already registered has its ProgID and factory replaced, so the table holds
  // at most one entry per id.
  for (auto& E : C.Entries)
    if (E.ClassID == ClassID) {
      E.ProgID = ProgID;
      E.Factory = Factory;
      return;
    }
  C.Entries.push_back({ClassID, ProgID, Factory});
}

void UnregisterComClass(const TGUID& ClassID) noexcept {
  auto& C = Classes();
  std::lock_guard G(C.Lock);
  std::erase_if(C.Entries, [&](const TComClassEntry& E) { return E.ClassID == ClassID; });
}

HRESULT CLSIDFromString(std::u16string_view Text, TGUID& ClassID) noexcept {
  // Text beginning with a brace must parse as a GUID and is never looked up as a ProgID.
  if (!Text.empty() && Text.front() == u'{') return TGUID::TryParse(Text, ClassID) ? S_OK : CO_E_CLASSSTRING;
  if (Text.empty()) return CO_E_CLASSSTRING;
  auto& C = Classes();
  std::lock_guard G(C.Lock);
  for (const auto& E : C.Entries)
    if (!E.ProgID.IsEmpty() && SameText(E.ProgID.view(), Text)) {
      ClassID = E.ClassID;
      return S_OK;
    }
  return CO_E_CLASSSTRING;
}

TComPtr<IInterface> CreateComObject(const TGUID& ClassID) {
  TComClassFactory Factory = nullptr;
  {
    auto& C = Classes();
    std::lock_guard G(C.Lock);
    for (const auto& E : C.Entries)
      if (E.ClassID == ClassID) Factory = E.Factory;
  }
  // The factory is called only after the lock is released, so a factory may itself register or
  // create classes without deadlocking on the non-recursive mutex.
  if (!Factory) throw EOleSysError(SClassNotRegistered, REGDB_E_CLASSNOTREG);
  return Factory();
}

TComPtr<IInterface> CreateRemoteComObject(const UnicodeString& MachineName, const TGUID& ClassID) {
  if (!MachineName.IsEmpty()) {
    char host[256] = {};
    // The zeroed buffer and the one-byte-short length keep the host name terminated even when it
    // is truncated.
    if (gethostname(host, sizeof host - 1) != 0 || !SameText(MachineName.view(), U(host).view()))
      throw EOleError(SDCOMNotInstalled);
  }
  return CreateComObject(ClassID);
}

}  // namespace Vesk
