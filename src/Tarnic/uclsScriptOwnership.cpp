#include "Tarnic/uclsScriptOwnership.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "IdentReg/uclsDataClass.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Core/Interfaces.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

namespace {
struct THostObjects {
  std::mutex Lock;
  std::unordered_set<const TObject*> Objects;
};
THostObjects& HostObjects() {
  static THostObjects H;
  return H;
}

// Filled at start-up before any script runs, read afterwards without a lock: the count is published
// after its entry.
constexpr std::size_t cMaxOwnedObjectTests = 8;
TOwnedObjectTest OwnedObjectTests[cMaxOwnedObjectTests];
std::atomic<std::size_t> OwnedObjectTestCount{0};

bool ClaimedByAnOwner(const TObject* Object) noexcept {
  const std::size_t N = OwnedObjectTestCount.load(std::memory_order_acquire);
  for (std::size_t K = 0; K < N; ++K)
    if (OwnedObjectTests[K](Object)) return true;
  return false;
}
}  // namespace

void RegisterOwnedObjectTest(TOwnedObjectTest Test) {
  const std::size_t N = OwnedObjectTestCount.load(std::memory_order_relaxed);
  for (std::size_t K = 0; K < N; ++K)
    if (OwnedObjectTests[K] == Test) return;
  if (N == cMaxOwnedObjectTests) throw Exception(u"Too many owner tests of script objects");
  OwnedObjectTests[N] = Test;
  OwnedObjectTestCount.store(N + 1, std::memory_order_release);
}

void RegisterHostObject(const TObject* Object) {
  std::lock_guard L(HostObjects().Lock);
  HostObjects().Objects.insert(Object);
}

void UnregisterHostObject(const TObject* Object) noexcept {
  std::lock_guard L(HostObjects().Lock);
  HostObjects().Objects.erase(Object);
}

bool IsHostObject(const TObject* Object) noexcept {
  std::lock_guard L(HostObjects().Lock);
  return HostObjects().Objects.count(Object) != 0;
}

bool ScriptMayFree(const TObject* Object) noexcept {
  // A plain object (such as the exception a handler holds) belongs to whoever holds its storage.
  if (!Object || !TObject::IsLiveObject(Object) || Object->IsPlainObject() || IsHostObject(Object)) return false;
  // Only what the script made or was handed: everything else has an owner of its own.
  if (!TObject::IsOwnedByScript(Object)) return false;
  if (ClaimedByAnOwner(Object)) return false;
  // An object that another object owns goes with its owner.
  if (TObject::IsOwnedByObject(Object)) return false;
  // The shared encodings belong to the runtime; a counted object to the references that keep it.
  if (TEncoding::IsStandardEncoding(CheckedObjectCast<TEncoding>(Object))) return false;
  if (const auto* Counted = CheckedObjectCast<TInterfacedObject>(Object); Counted && Counted->RefCount() > 0)
    return false;
  // Task views belong to their task block or to the part that made them.
  return !TObject::IsLiveObjectOf(Object, TTask::StaticClass());
}

void FreeScriptObject(TObject* Object) {
  if (TDataObject* D = CheckedObjectCast<TDataObject>(Object)) D->DataClassType()->FreeObject(D);
  else delete Object;
}

void CheckScriptMayFree(const TObject* Item, const TObject* Object) {
  if (ScriptMayFree(Object)) return;
  // A dead pointer is not read for its class.
  throw EXmlProcessItem(
      TarnicMessages::SObjectNotOwned,
      {Item->ClassName(), TObject::IsLiveObject(Object) ? Object->ClassName() : UnicodeString(u"?")});
}

void ReleaseScriptObject(const TObject* Item, TObject* Object) {
  if (!Object) return;
  CheckScriptMayFree(Item, Object);
  FreeScriptObject(Object);
}

}  // namespace Vesk
