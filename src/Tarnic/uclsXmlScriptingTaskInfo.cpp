/*
 * Every TTask getter goes through Instance, which throws EXmlTaskManager with SInvalidTask when no
 * instance or manager is set; TTaskRef counts references that all name one instance.
 */
#include "Tarnic/uclsXmlScriptingTaskInfo.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

PExecuteStateTaskRecord TTask::Instance() const {
  if (!FTaskInstance || !FTaskManager) throw EXmlTaskManager(TarnicMessages::SInvalidTask);
  return FTaskInstance;
}

UnicodeString TTask::Description() const {
  UnicodeString D = FTaskManager->GetDescription(Instance());
  return D.IsEmpty() ? Name() : D;
}
UnicodeString TTask::Hint() const { return FTaskManager->GetHint(Instance()); }
UnicodeString TTask::Name() const { return Instance()->RecTaskClass->RecName; }
int32_t TTask::Status() const { return FTaskManager->GetStatus(Instance()); }
int32_t TTask::Kind() const { return FTaskManager->GetKind(Instance()); }
TObject* TTask::InstanceObject() const { return Instance()->RecInstance; }
bool TTask::Executed() const { return Instance()->Has(tpsExecuted); }

bool TTaskRef::AcquireRef(PExecuteStateTaskRecord Ref) noexcept {
  // A count of 0 or below lets any instance be bound and restarts at 0. Example: Acquire(A) twice
  // gives 2, and Acquire(B) then fails until two releases.
  if (FRefCnt <= 0) {
    FRef = Ref;
    FRefCnt = 0;
  } else if (FRef != Ref) {
    return false;
  }
  ++FRefCnt;
  return true;
}

bool TTaskRef::GetRef(PExecuteStateTaskRecord& Ref) const noexcept {
  if (FRefCnt < 1) return false;
  Ref = FRef;
  return true;
}

bool TTaskRef::ReleaseRef() noexcept {
  // A release at 0 fails and leaves FRef unchanged, and the next acquire replaces it.
  if (FRefCnt < 1) return false;
  --FRefCnt;
  return true;
}

}  // namespace Vesk
