/*
 * Keeps one process-wide list of classes behind a single mutex, each entry pairing a class id with
 * an optional programmatic id and a factory. Registering an id already present replaces that entry
 * instead of adding another, so ids stay unique. Text lookup either parses a braced GUID or scans
 * the programmatic ids without regard to case. Creation copies the factory out under the lock and
 * calls it after the lock is released.
 */
#include "CodeUnits/uclsComClassRegistry.h"

#include <mutex>
#include <vector>

#include "CodeUnits/ucstUtilFunctionMessages.h"
#include "Platform/Core/ComObj.h"

namespace Vesk {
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

// A function-local static, built on first use, so registration from another unit's start-up code
// cannot run before the list exists.
TComClasses& Classes() {
  static TComClasses C;
  return C;
}

}  // namespace

void RegisterComClass(const TGUID& ClassID, const UnicodeString& ProgID, TComClassFactory Factory) {
  auto& C = Classes();
  std::lock_guard G(C.Lock);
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
  // Braced text is only parsed, never looked up, so a well-formed GUID returns S_OK even when no
  // class is registered under it.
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
  if (!Factory) throw EOleSysError(CodeUnits::SClassNotRegistered, REGDB_E_CLASSNOTREG);
  // The factory runs outside the lock, so it may register or create classes itself without
  // deadlocking on the non-recursive mutex.
  return Factory();
}

}  // namespace Vesk
