#include "Tarnic/uclsScriptOwnership.h"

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
}  // namespace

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
