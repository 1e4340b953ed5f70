// The task services of a run's selection: the only way the main window reaches the run's tasks while
// the worker waits. Every call runs under the object's own lock; Disconnect cuts it off from the run
// before the worker continues, after which every call gives the empty answer.
#pragma once

#include <mutex>
#include <vector>

#include "Tarnic/uclsTaskManager.h"

namespace Vesk {

using TTaskReferenceArray = std::vector<PExecuteStateTaskRecord>;

class ITaskServices : public virtual IInterface {
  VESK_INTERFACE(ITaskServices, "{8D3F1A62-5C07-4E9B-B2A4-91E6F0C3D857}")
 public:
  virtual int32_t GetRootTaskCount() = 0;
  virtual PExecuteStateTaskRecord GetRootTask(int32_t Index) = 0;
  virtual TTaskStatus GetStatus(PExecuteStateTaskRecord Task) = 0;
  virtual TTaskReferenceArray GetRequiredTasks(PExecuteStateTaskRecord Task) = 0;
  virtual UnicodeString GetDescription(PExecuteStateTaskRecord Task) = 0;
  virtual UnicodeString GetHint(PExecuteStateTaskRecord Task) = 0;
  virtual TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) = 0;
  virtual TSelectedState GetSelectedState(PExecuteStateTaskRecord Task) = 0;
  virtual bool HasRequiredTasks(PExecuteStateTaskRecord Task) = 0;
  virtual void SetSelected(PExecuteStateTaskRecord Task, bool Selected) = 0;
  virtual void SetSelectedStateAll(bool State) = 0;
  virtual TSelectedState GetSelectedStateAll() = 0;
};

// Implemented by the main window: publishes and withdraws the services of a run.
class ITaskSelectionControl : public virtual IInterface {
  VESK_INTERFACE(ITaskSelectionControl, "{E2B7940C-61DA-4F35-A8C3-0B5D9E7F1264}")
 public:
  virtual void SetTaskServices(const TComPtr<ITaskServices>& TaskServices) = 0;
  virtual void ClearTaskServices() = 0;
};

class TTaskServices : public TInterfacedObject, public ITaskServices {
  VESK_CLASS(TTaskServices, TInterfacedObject)
  // Copies the run's roots now (only the executable ones with ExecutableTasksInSelectionOnly).
  TTaskServices(ITaskManager* TaskManager, bool ExecutableTasksInSelectionOnly);
  void Disconnect();

  int32_t GetRootTaskCount() override;
  PExecuteStateTaskRecord GetRootTask(int32_t Index) override;
  TTaskStatus GetStatus(PExecuteStateTaskRecord Task) override;
  TTaskReferenceArray GetRequiredTasks(PExecuteStateTaskRecord Task) override;
  UnicodeString GetDescription(PExecuteStateTaskRecord Task) override;
  UnicodeString GetHint(PExecuteStateTaskRecord Task) override;
  TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) override;
  TSelectedState GetSelectedState(PExecuteStateTaskRecord Task) override;
  bool HasRequiredTasks(PExecuteStateTaskRecord Task) override;
  void SetSelected(PExecuteStateTaskRecord Task, bool Selected) override;
  void SetSelectedStateAll(bool State) override;
  TSelectedState GetSelectedStateAll() override;

 private:
  bool Executable(PExecuteStateTaskRecord Task) const;
  TTaskReferenceArray RequiredTasks(PExecuteStateTaskRecord Task) const;

  std::mutex FCriticalSection;
  ITaskManager* FTaskManager;
  TTaskReferenceArray FRootTasks;
  bool FExecutableTasksInSelectionOnly;
};

}  // namespace Vesk
