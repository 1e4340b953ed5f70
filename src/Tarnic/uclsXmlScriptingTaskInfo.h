// What scripts see of tasks: TTask, a view of one task instance of a manager's run, and TTaskRef,
// counted references to one instance, kept by scripts between the parts of tasks.
#pragma once

#include "Tarnic/uclsTaskManager.h"

namespace Vesk {

class TTask : public TObject {
  VESK_CLASS(TTask, TObject)
  explicit TTask(ITaskManager* TaskManager) noexcept : FTaskManager(TaskManager) {}

  PTaskClassRecord TaskClass() const noexcept { return FTaskClass; }
  void SetTaskClass(PTaskClassRecord Value) noexcept { FTaskClass = Value; }
  PExecuteStateTaskRecord TaskInstance() const noexcept { return FTaskInstance; }
  void SetTaskInstance(PExecuteStateTaskRecord Value) noexcept { FTaskInstance = Value; }
  // The task's own reference (category membership names the task through it).
  PPTaskClassRecord TaskReference() noexcept { return &FTaskClass; }
  ITaskManager* TaskManager() const noexcept { return FTaskManager; }

  // These read the instance shown at the moment of the call; without one "Invalid task".
  UnicodeString Description() const;
  UnicodeString Hint() const;
  UnicodeString Name() const;
  int32_t Status() const;
  int32_t Kind() const;
  TObject* InstanceObject() const;
  bool Executed() const;

 private:
  PExecuteStateTaskRecord Instance() const;

  PExecuteStateTaskRecord FTaskInstance = nullptr;
  ITaskManager* FTaskManager;  // the manager outlives every view of its tasks
  PTaskClassRecord FTaskClass = nullptr;
};

class TTaskRef : public TObject {
  VESK_CLASS(TTaskRef, TObject)
  TTaskRef() = default;

  // False while it holds another instance; otherwise it counts one more reference to Ref.
  bool AcquireRef(PExecuteStateTaskRecord Ref) noexcept;
  bool GetRef(PExecuteStateTaskRecord& Ref) const noexcept;
  bool ReleaseRef() noexcept;
  int32_t RefCount() const noexcept { return FRefCnt; }
  // Set when a script asked to free the object while other holders still counted references: the
  // release of the last reference frees it.
  bool FreeRequested() const noexcept { return FFreeRequested; }
  void RequestFree() noexcept { FFreeRequested = true; }

 private:
  PExecuteStateTaskRecord FRef = nullptr;
  int32_t FRefCnt = 0;
  bool FFreeRequested = false;
};

}  // namespace Vesk
