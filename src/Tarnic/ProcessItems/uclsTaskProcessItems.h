// The statements that describe and steer tasks: set a task's description, hint, kind, status and last
// successful execution time, assert a condition, add dependencies (directly or through a counted task
// reference), take and release task references, and run a block for every task of a run or for the
// tasks a task requires or is required by. Most act on the current task: the instance whose part is
// running, shown by the enclosing task block's task object.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"
#include "Utils/uintReporter.h"

namespace Vesk {

// Base for statements that act on the instance whose part is running. They find it through the
// enclosing block's task object, which the block re-points for every part it runs.
class TBaseTaskProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseTaskProcessItem, TBaseConditionalProcessItem)
  explicit TBaseTaskProcessItem(TTask* TaskBlockTask) noexcept : FTaskBlockTask(TaskBlockTask) {}

 protected:
  // The running instance of the enclosing task; "Invalid task" when none runs.
  PExecuteStateTaskRecord CurrentTask() const;
  // Manager of the block's task object, the same one CurrentTask checks.
  ITaskManager* CurrentManager() const noexcept { return FTaskBlockTask->TaskManager(); }
  // Set at construction. Because the instance is read from it at each execution, one statement
  // serves every instance the block runs.
  TTask* FTaskBlockTask;  // not owned
};

// Gives the current task a fixed status chosen when the statement is built.
class TTaskSetStatusProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TTaskSetStatusProcessItem, TBaseTaskProcessItem)
  TTaskSetStatusProcessItem(TTask* TaskBlockTask, TTaskStatus TaskStatus) noexcept
      : TBaseTaskProcessItem(TaskBlockTask), FTaskStatus(TaskStatus) {}

 protected:
  void InternalExecute() override;

 private:
  TTaskStatus FTaskStatus;
};

// Sets one property of the current task from the value its provider gives.
class TBaseTaskValueProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TBaseTaskValueProcessItem, TBaseTaskProcessItem)
  TBaseTaskValueProcessItem(TTask* TaskBlockTask, TComPtr<IValueProvider> ValueVP)
      : TBaseTaskProcessItem(TaskBlockTask), FValueVP(std::move(ValueVP)) {}

 protected:
  // Asked at every execution, so the value can differ from one instance to the next.
  TComPtr<IValueProvider> FValueVP;
};

// Turns a boolean into tsHandled for true or tsFailed for false.
class TTaskSetSuccessStatusProcessItem : public TBaseTaskValueProcessItem {
  VESK_CLASS(TTaskSetSuccessStatusProcessItem, TBaseTaskValueProcessItem)
  using TBaseTaskValueProcessItem::TBaseTaskValueProcessItem;

 protected:
  void InternalExecute() override;
};

class TTaskSetDescriptionProcessItem : public TBaseTaskValueProcessItem {
  VESK_CLASS(TTaskSetDescriptionProcessItem, TBaseTaskValueProcessItem)
  using TBaseTaskValueProcessItem::TBaseTaskValueProcessItem;

 protected:
  void InternalExecute() override;
};

class TTaskSetHintProcessItem : public TBaseTaskValueProcessItem {
  VESK_CLASS(TTaskSetHintProcessItem, TBaseTaskValueProcessItem)
  using TBaseTaskValueProcessItem::TBaseTaskValueProcessItem;

 protected:
  void InternalExecute() override;
};

// The kind arrives as an integer and is accepted only between tkNormal and tkCategory.
class TTaskSetKindProcessItem : public TBaseTaskValueProcessItem {
  VESK_CLASS(TTaskSetKindProcessItem, TBaseTaskValueProcessItem)
  using TBaseTaskValueProcessItem::TBaseTaskValueProcessItem;

 protected:
  void InternalExecute() override;
};

// The time is read as a double and passed on unchanged.
class TTaskSetSuccessfulExecuteTimeProcessItem : public TBaseTaskValueProcessItem {
  VESK_CLASS(TTaskSetSuccessfulExecuteTimeProcessItem, TBaseTaskValueProcessItem)
  using TBaseTaskValueProcessItem::TBaseTaskValueProcessItem;

 protected:
  void InternalExecute() override;
};

// When the expression is false, fails the current task, reports the optional message and exits the
// running part; when it is true, does nothing.
class TTaskAssertProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TTaskAssertProcessItem, TBaseTaskProcessItem)
  // Reporter and ErrorMessageVP may be null.
  TTaskAssertProcessItem(TTask* TaskBlockTask, IProcessFlowControl* FlowControl,
                         TComPtr<IMultiTargetReporter> Reporter, int32_t TargetIndex,
                         TComPtr<IValueProvider> ExpressionVP, TComPtr<IValueProvider> ErrorMessageVP)
      : TBaseTaskProcessItem(TaskBlockTask),
        FFlowControl(FlowControl),
        FReporter(std::move(Reporter)),
        FTargetIndex(TargetIndex),
        FExpressionVP(std::move(ExpressionVP)),
        FErrorMessageVP(std::move(ErrorMessageVP)) {}

 protected:
  void InternalExecute() override;

 private:
  // Not owned; it receives fcExit after a failed assertion.
  IProcessFlowControl* FFlowControl;
  TComPtr<IMultiTargetReporter> FReporter;
  // Passed to the reporter together with the message.
  int32_t FTargetIndex;
  TComPtr<IValueProvider> FExpressionVP;
  TComPtr<IValueProvider> FErrorMessageVP;
};

// Makes the current task depend on an instance of a task class named when the statement is built.
class TTaskAddDependencyProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TTaskAddDependencyProcessItem, TBaseTaskProcessItem)
  // Every provider and variable but RequiredTask may be null.
  TTaskAddDependencyProcessItem(TTask* TaskBlockTask, PPTaskClassRecord RequiredTask,
                                TComPtr<IValueProvider> RequiredTaskInstanceObjectVP,
                                TComPtr<IValueProvider> IgnoreFailureVP,
                                TComPtr<IValueProvider> DelayFinalizationVP, PPResultCache ResultRC,
                                PPResultCache TaskInfoRC)
      : TBaseTaskProcessItem(TaskBlockTask),
        FRequiredTask(RequiredTask),
        FRequiredTaskInstanceObjectVP(std::move(RequiredTaskInstanceObjectVP)),
        FIgnoreFailureVP(std::move(IgnoreFailureVP)),
        FDelayFinalizationVP(std::move(DelayFinalizationVP)),
        FResultRC(ResultRC),
        FTaskInfoRC(TaskInfoRC) {}

 protected:
  void InternalExecute() override;

 private:
  // Dereferenced at each execution, so the class record is looked up when the statement runs.
  PPTaskClassRecord FRequiredTask;
  // Selects an instance of the required class; when absent, a null object is passed to the
  // manager.
  TComPtr<IValueProvider> FRequiredTaskInstanceObjectVP;
  TComPtr<IValueProvider> FIgnoreFailureVP;
  // When absent, the block-level delay applies; true gives dfkAlways, false dfkNoDelay.
  TComPtr<IValueProvider> FDelayFinalizationVP;
  // Together with FTaskInfoRC, shown in the current task's later parts: this one holds the
  // required task's Self and the other a task object for it. Binding either one forces dfkAlways.
  PPResultCache FResultRC;
  PPResultCache FTaskInfoRC;
};

// Like the dependency statement above, but the required instance comes from a counted task
// reference read from an expression.
class TTaskAddReferencedDependencyProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TTaskAddReferencedDependencyProcessItem, TBaseTaskProcessItem)
  TTaskAddReferencedDependencyProcessItem(TTask* TaskBlockTask,
                                          TComPtr<IValueProvider> RequiredTaskReferenceVP,
                                          TComPtr<IValueProvider> IgnoreFailureVP,
                                          TComPtr<IValueProvider> DelayFinalizationVP, PPResultCache ResultRC,
                                          PPResultCache TaskInfoRC)
      : TBaseTaskProcessItem(TaskBlockTask),
        FRequiredTaskReferenceVP(std::move(RequiredTaskReferenceVP)),
        FIgnoreFailureVP(std::move(IgnoreFailureVP)),
        FDelayFinalizationVP(std::move(DelayFinalizationVP)),
        FResultRC(ResultRC),
        FTaskInfoRC(TaskInfoRC) {}

 protected:
  void InternalExecute() override;

 private:
  // Must give a live task reference whose GetRef yields an instance.
  TComPtr<IValueProvider> FRequiredTaskReferenceVP;
  TComPtr<IValueProvider> FIgnoreFailureVP;
  TComPtr<IValueProvider> FDelayFinalizationVP;
  PPResultCache FResultRC;
  PPResultCache FTaskInfoRC;
};

// Takes a counted reference on an instance of a named class through a reference object from an
// expression, and optionally keeps that object in a variable.
class TTaskAcquireTaskReferenceProcessItem : public TBaseTaskProcessItem {
  VESK_CLASS(TTaskAcquireTaskReferenceProcessItem, TBaseTaskProcessItem)
  TTaskAcquireTaskReferenceProcessItem(TTask* TaskBlockTask, PPTaskClassRecord RequiredTask,
                                       TComPtr<IValueProvider> RequiredTaskInstanceObjectVP,
                                       TComPtr<IValueProvider> RefObjVP, PPResultCache ReleaseObjRC)
      : TBaseTaskProcessItem(TaskBlockTask),
        FRequiredTask(RequiredTask),
        FRequiredTaskInstanceObjectVP(std::move(RequiredTaskInstanceObjectVP)),
        FRefObjVP(std::move(RefObjVP)),
        FReleaseObjRC(ReleaseObjRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPTaskClassRecord FRequiredTask;
  TComPtr<IValueProvider> FRequiredTaskInstanceObjectVP;
  // Must give a task reference object; a nil value is refused.
  TComPtr<IValueProvider> FRefObjVP;
  // When set, receives the reference object so a release statement can find it later.
  PPResultCache FReleaseObjRC;
};

// ---- statements that take the task from an expression ----------------------------------------------

class TTaskSetStatusValueProviderProcessItem : public TBaseConditionalProcessItem {
  // Sets a fixed status on a task given by an expression, through that task's own manager, so it
  // needs no enclosing task block.
  VESK_CLASS(TTaskSetStatusValueProviderProcessItem, TBaseConditionalProcessItem)
  TTaskSetStatusValueProviderProcessItem(TTaskStatus TaskStatus, TComPtr<IValueProvider> TaskVP)
      : FTaskStatus(TaskStatus), FTaskVP(std::move(TaskVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TTaskStatus FTaskStatus;
  TComPtr<IValueProvider> FTaskVP;
};

class TTaskSetSuccessValueProviderProcessItem : public TBaseConditionalProcessItem {
  // Sets tsHandled or tsFailed on a task given by an expression, depending on a boolean.
  VESK_CLASS(TTaskSetSuccessValueProviderProcessItem, TBaseConditionalProcessItem)
  TTaskSetSuccessValueProviderProcessItem(TComPtr<IValueProvider> SuccessVP, TComPtr<IValueProvider> TaskVP)
      : FSuccessVP(std::move(SuccessVP)), FTaskVP(std::move(TaskVP)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FSuccessVP;
  TComPtr<IValueProvider> FTaskVP;
};

class TTaskSetSuccessfulExecuteTimeValueProviderProcessItem : public TBaseConditionalProcessItem {
  // Records a successful execution time on a task given by an expression.
  VESK_CLASS(TTaskSetSuccessfulExecuteTimeValueProviderProcessItem, TBaseConditionalProcessItem)
  TTaskSetSuccessfulExecuteTimeValueProviderProcessItem(TComPtr<IValueProvider> TaskValueProvider,
                                                        TComPtr<IValueProvider> ExecuteTimeValueProvider)
      : FTaskValueProvider(std::move(TaskValueProvider)),
        FExecuteTimeValueProvider(std::move(ExecuteTimeValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FTaskValueProvider;
  TComPtr<IValueProvider> FExecuteTimeValueProvider;
};

class TTaskReleaseTaskReferenceProcessItem : public TBaseConditionalProcessItem {
  // Releases the reference held in a variable and, if asked, requests that the reference object be
  // freed.
  VESK_CLASS(TTaskReleaseTaskReferenceProcessItem, TBaseConditionalProcessItem)
  TTaskReleaseTaskReferenceProcessItem(PPResultCache ReleaseObjRC, TComPtr<IValueProvider> FreeVP)
      : FReleaseObjRC(ReleaseObjRC), FFreeVP(std::move(FreeVP)) {}

 protected:
  void InternalExecute() override;

 private:
  // Usually filled by an acquire statement. sNoValue or a nil object means there is nothing to
  // release; any other non-object value is refused.
  PPResultCache FReleaseObjRC;
  // Optional; a true value requests the free.
  TComPtr<IValueProvider> FFreeVP;
};

// ---- block statements ------------------------------------------------------------------------------

class TEnumerateTasksProcessItem : public TConditionalBreakableBlockProcessItem,
                                   public ITaskExecuteEnumerateTask {
  // Runs its inner list once for each task of the manager's run, with that task shown through the
  // task object.
  VESK_CLASS(TEnumerateTasksProcessItem, TConditionalBreakableBlockProcessItem)
  TEnumerateTasksProcessItem(IProcessFlowControl* ProcessFlowControl, ITaskManager* TaskManager,
                             PPResultCache TaskInfo)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
        FTaskManager(TaskManager),
        FTaskInfo(TaskInfo) {}
  // Called by the manager for each task; setting Continue to false ends the enumeration.
  void EnumerateTask(PExecuteStateTaskRecord Task, bool& Continue) override;

 protected:
  void InternalExecute() override;

 private:
  // Not owned; it supplies both the tasks and the manager for the task objects.
  ITaskManager* FTaskManager;
  PPResultCache FTaskInfo;
  // The object of the execution in progress, null between executions. An outer execution gets its
  // own object back when a nested one ends.
  TTask* FTaskObj = nullptr;
};

// Runs its inner list for each task related to a given task, with the relation given by
// FTaskEnumerateKind.
class TBaseTaskIterateProcessItem : public TConditionalBreakableBlockProcessItem,
                                    public ITaskExecuteEnumerateTask {
  VESK_CLASS(TBaseTaskIterateProcessItem, TConditionalBreakableBlockProcessItem)
  TBaseTaskIterateProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> TaskProvider,
                              PPResultCache TaskInfo, TTaskEnumerateKind TaskEnumerateKind)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
        FTaskEnumerateKind(TaskEnumerateKind),
        FTaskInfo(TaskInfo),
        FTaskProvider(std::move(TaskProvider)) {}
  // Points the task object at the related task before the condition is asked, so the condition
  // sees that task.
  void EnumerateTask(PExecuteStateTaskRecord Task, bool& Continue) override;
  // A condition that names the variable can only be told once the variable holds a task: it is asked
  // for each related task, which the body skips when it is false.
  void SetTaskCondition(TComPtr<IValueProvider> Condition) noexcept { FTaskCondition = std::move(Condition); }

 protected:
  void InternalExecute() override;

 private:
  TTaskEnumerateKind FTaskEnumerateKind;
  PPResultCache FTaskInfo;
  // Must yield a live TTask that has both an instance and a manager; anything else raises "Invalid
  // task".
  TComPtr<IValueProvider> FTaskProvider;
  // Optional; when null, every related task runs the body.
  TComPtr<IValueProvider> FTaskCondition;
  // Handled like the enumerate statement's object: created per execution and restored for an outer
  // one.
  TTask* FTaskObj = nullptr;
};

}  // namespace Vesk
