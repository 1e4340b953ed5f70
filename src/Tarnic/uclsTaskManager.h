// The task model: declared tasks (task classes), their instances in one run, the dependency links
// between instances, and the task manager that runs them.
//
// A run maps the manager of a file and those of its used libraries into one run state, lets the caller
// add root tasks, orders every instance reachable from the roots after the instances it requires,
// lets the caller select, executes the selected instances in that order and finalizes every
// initialized one, also when an exception ends the run. The caller steers the run through
// ITaskExecuteEvents; a callback that clears the run's Continue flag stops further work, finalization
// still happens.
//
// Every record comes from the shared pools of TTaskAllocaters and returns to them. A run executes on
// the worker thread and takes no lock; during selection the task services call the selection
// operations from the main thread under their own lock while the worker waits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IdentReg/uclsIdentifierRegistrationRecords.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/TypInfo.h"
#include "Tarnic/uclsExceptions.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

enum TTaskStatus : uint8_t {
  tsUnInitialized,
  tsInitialized,
  tsUnhandled,
  tsHandled,
  tsFailed,
  tsRequiredTaskFailed,
  tsExecuted
};
enum TTaskKind : uint8_t { tkNormal, tkCategory };
enum TSelectedState : uint8_t { ssNotSelected, ssSelectedByRef, ssSelected };
enum TFailureBehaviour : uint8_t { fbUndefined, fbIgnoreFailure, fbPropagateFailure };
enum TTaskEnumerateKind : uint8_t { teEnumerateDependOnTasks, teNeededForTasks };
enum TDelayFinalizationKind : uint8_t { dfkNoDelay, dfkDelayFinalizationBlock, dfkAlways };
enum TProcessingFase : uint8_t { pfNone, pfAddRootTask, pfInitialize, pfSelect, pfExecute };
enum TTaskBlockPart : uint8_t { tbpInit, tbpAfterInit, tbpExecute, tbpFinalization };

// The flags of an instance (bit n for the n-th value).
enum TTaskProcessItem : uint8_t {
  tpsInRoot,
  tpsRequiredToExecute,
  tpsRequiredToExecuteTakenFailedRef,
  tpsActivated,
  tpsInitialized,
  tpsExpanded,
  tpsPrepared,
  tpsSelected,
  tpsExecuted,
  tpsFinalized
};
using TTaskProcessItems = uint16_t;
constexpr TTaskProcessItems TaskFlag(TTaskProcessItem F) noexcept { return TTaskProcessItems(1u << F); }

class TTaskManager;
class ITaskBlock;
class ITaskExecuteEvents;
class ITaskExecuteEnumerateTask;

struct TTaskClassRecord;
using PTaskClassRecord = TTaskClassRecord*;
// A task reference: the address of a slot that holds (or will hold) a task class.
using PPTaskClassRecord = PTaskClassRecord*;
struct TExecuteStateTaskRecord;
// The task handle of every task interface; stable for the whole run.
using PExecuteStateTaskRecord = TExecuteStateTaskRecord*;
struct TTaskLinkRecord;
using PTaskLinkRecord = TTaskLinkRecord*;
struct TRequiredTaskReferencesRecord;
using PRequiredTaskReferencesRecord = TRequiredTaskReferencesRecord*;
struct TExecuteTasksStateRecord;
using PExecuteTasksStateRecord = TExecuteTasksStateRecord*;
struct TTaskBindingRecord;
using PTaskBindingRecord = TTaskBindingRecord*;
struct TTaskManagerMappingStateRecord;
using PTaskManagerMappingStateRecord = TTaskManagerMappingStateRecord*;

// One implemented task; lives as long as its manager.
struct TTaskClassRecord {
  TTaskManager* RecOwner = nullptr;
  int32_t RecIndex = 0;
  TComPtr<ITaskBlock> RecTaskBlock;
  UnicodeString RecName;
  bool RecHasFinalizationItems = false;
  PDataObjectTypeRecord RecSelfType = nullptr;
  TComPtr<IValueProvider> RecSelfConstructionVP;
  PPResultCache RecSelfRC = nullptr;
  PTaskClassRecord RecNext = nullptr;
};

// One task instance of a run.
struct TExecuteStateTaskRecord {
  PTaskClassRecord RecTaskClass = nullptr;
  TObject* RecInstance = nullptr;
  TObject* RecSelfObject = nullptr;
  void* RecTaskInitVariables = nullptr;
  UnicodeString RecDescription;
  UnicodeString RecHint;
  TTaskKind RecKind = tkNormal;
  // The instance's place in an order of the run where every instance comes after those it requires;
  // unique within the run, kept up to date as links are added (see AddRequiredLink).
  int64_t RecOrder = 0;
  // Equal to the run's RecSearchMark while a search of the links has passed this instance.
  uint64_t RecSearchMark = 0;
  PTaskLinkRecord RecRequiredHead = nullptr;
  PTaskLinkRecord RecRequiredTail = nullptr;
  PTaskLinkRecord RecRequiredByHead = nullptr;
  PTaskLinkRecord RecRequiredByTail = nullptr;
  PExecuteStateTaskRecord RecQueuePrevious = nullptr;
  PExecuteStateTaskRecord RecQueueNext = nullptr;
  PExecuteStateTaskRecord RecRootPrevious = nullptr;
  PExecuteStateTaskRecord RecRootNext = nullptr;
  PExecuteStateTaskRecord RecNext = nullptr;
  PExecuteStateTaskRecord RecBucketNext = nullptr;
  PExecuteStateTaskRecord RecProcessNext = nullptr;
  int32_t RecSelectedRef = 0;
  int32_t RecFailedRequiredTaskCnt = 0;
  int32_t RecDelayedFinalizationCnt = 0;
  TDateTime RecSuccessfulExecuteTime = 0;
  TTaskProcessItems RecProcessItems = 0;
  TTaskStatus RecTaskStatus = tsUnInitialized;
  PRequiredTaskReferencesRecord RecRequiredTaskReferencesHead = nullptr;

  bool Has(TTaskProcessItem F) const noexcept { return (RecProcessItems & TaskFlag(F)) != 0; }
  void Include(TTaskProcessItem F) noexcept { RecProcessItems |= TaskFlag(F); }
  void Exclude(TTaskProcessItem F) noexcept { RecProcessItems &= TTaskProcessItems(~TaskFlag(F)); }
};

// One dependency edge, member of the requiring instance's required list and of the required
// instance's required-by list.
struct TTaskLinkRecord {
  PTaskLinkRecord RecRequiredByNext = nullptr;
  PTaskLinkRecord RecRequiredNext = nullptr;
  PExecuteStateTaskRecord RecTask = nullptr;
  PExecuteStateTaskRecord RecRequiredTask = nullptr;
  bool RecPropagateFailure = false;
  TDelayFinalizationKind RecDelayFinalization = dfkNoDelay;
  bool RecTakenPropagateFailureRef = false;
  bool RecTakenSelectionRef = false;
  // The next link in its bucket of the run's link hash.
  PTaskLinkRecord RecBucketNext = nullptr;
};

// Variables to fill with a required instance's Self object and task object in the later parts.
struct TRequiredTaskReferencesRecord {
  PExecuteStateTaskRecord RecRequiredTaskExecuteState = nullptr;
  PPResultCache RecResultRC = nullptr;
  PPResultCache RecTaskInfoRC = nullptr;
  PRequiredTaskReferencesRecord RecNext = nullptr;
};

struct TExecuteStateQueue {
  PExecuteStateTaskRecord RecHead = nullptr;
  PExecuteStateTaskRecord RecTail = nullptr;
};

// The state of one run.
struct TExecuteTasksStateRecord {
  TComPtr<ITaskExecuteEvents> RecTaskExecuteEvents;
  PExecuteStateTaskRecord RecHead = nullptr;
  PExecuteStateTaskRecord RecHeadWithInstance = nullptr;
  TProcessingFase RecProcessingFase = pfNone;
  PExecuteStateTaskRecord RecRootHead = nullptr;
  PExecuteStateTaskRecord RecRootTail = nullptr;
  TExecuteStateQueue RecInQueue;
  TExecuteStateQueue RecDoneQueue;
  int32_t RecFailedRequiredTaskCount = 0;
  int32_t RecTaskWithInstanceCount = 0;
  uint32_t RecTaskWithInstanceCapacity = 0;
  std::vector<PExecuteStateTaskRecord> RecExecuteStateTasks;
  std::vector<PExecuteStateTaskRecord> RecExecuteStateTasksWithInstance;
  // Every link of the run, hashed by its two instances, so that a repeated dependency finds its link
  // at once however many links either instance has.
  uint32_t RecLinkCount = 0;
  uint32_t RecLinkCapacity = 0;
  std::vector<PTaskLinkRecord> RecLinks;
  // The lowest and highest RecOrder given out so far, and the mark of the latest search of the links.
  int64_t RecLowestOrder = 0;
  int64_t RecHighestOrder = 0;
  uint64_t RecSearchMark = 0;
  // Work space of the searches of the links, kept between them so that they allocate only to grow.
  std::vector<PExecuteStateTaskRecord> RecSearchStack;
  std::vector<PExecuteStateTaskRecord> RecEarlier;
  std::vector<PExecuteStateTaskRecord> RecLater;
  std::vector<int64_t> RecOrders;
  // A dependency reached an instance whose place was fixed, through any manager mapped into the run.
  bool RecDirtyOrder = false;
};

// What a manager had before it was mapped into a run.
struct TTaskManagerMappingStateRecord {
  PTaskManagerMappingStateRecord RecNext = nullptr;
  TTaskManager* RecTaskManager = nullptr;
  PExecuteTasksStateRecord RecExecuteTasksState = nullptr;
  uint32_t RecOffset = 0;
};

// A task reference as a register hands it out: the address of RecSlot.
struct TTaskBindingRecord {
  UnicodeString RecName;
  PTaskClassRecord RecSlot = nullptr;
  PTaskBindingRecord RecNext = nullptr;
  PTaskBindingRecord RecNextUnboundTask = nullptr;
  PTaskBindingRecord RecPreviousUnboundTask = nullptr;
  PTaskBindingRecord RecReleaseNext = nullptr;
};

// A category: its members in order of addition.
struct TTaskCategoryTaskRecord;
using PTaskCategoryTaskRecord = TTaskCategoryTaskRecord*;
struct TTaskCategoryRecord {
  PTaskCategoryTaskRecord RecTaskHead = nullptr;
  PTaskCategoryTaskRecord RecTaskTail = nullptr;
};
using PTaskCategoryRecord = TTaskCategoryRecord*;
struct TTaskCategoryTaskRecord {
  PPTaskClassRecord RecTask = nullptr;
  TFailureBehaviour RecFailureBehaviour = fbUndefined;
  PTaskCategoryTaskRecord RecNext = nullptr;
};

// A pool of records of type T: every record comes value-initialized and is destroyed when given back.
template <class T>
class TTaskRecordAllocater : public TRecordAllocater {
 public:
  explicit TTaskRecordAllocater(uint32_t MaxPageSize)
      : TRecordAllocater(sizeof(T), MaxPageSize, alNativeSize, plGlobal, TRecordFinalizer::Destroying<T>()) {}
  template <class... A>
  T* NewRecord(A&&... Args) {
    return ::new (TRecordAllocater::New()) T{std::forward<A>(Args)...};
  }
  void ReleaseRecord(T* Rec) { Release(Rec); }
};

using TTaskCategoryRecordAllocater = TTaskRecordAllocater<TTaskCategoryRecord>;
using TTaskCategoryTaskRecordAllocater = TTaskRecordAllocater<TTaskCategoryTaskRecord>;
using TTaskClassRecordAllocater = TTaskRecordAllocater<TTaskClassRecord>;
using TExecuteTasksStateRecordAllocater = TTaskRecordAllocater<TExecuteTasksStateRecord>;
using TExecuteStateTaskRecordAllocater = TTaskRecordAllocater<TExecuteStateTaskRecord>;
using TTaskLinkRecordAllocater = TTaskRecordAllocater<TTaskLinkRecord>;
using TTaskBindingRecordAllocater = TTaskRecordAllocater<TTaskBindingRecord>;
using TRequiredTaskReferencesRecordAllocater = TTaskRecordAllocater<TRequiredTaskReferencesRecord>;
using TTaskManagerMappingStateRecordAllocater = TTaskRecordAllocater<TTaskManagerMappingStateRecord>;

// The pools shared by every manager and register; made once at start-up.
struct TTaskAllocaters {
  std::unique_ptr<TTaskCategoryRecordAllocater> RecTaskCategoryRecordAllocater;
  std::unique_ptr<TTaskCategoryTaskRecordAllocater> RecTaskCategoryTaskRecordAllocater;
  std::unique_ptr<TTaskClassRecordAllocater> RecTaskClassRecordAllocater;
  std::unique_ptr<TExecuteTasksStateRecordAllocater> RecExecuteTasksStateRecordAllocater;
  std::unique_ptr<TExecuteStateTaskRecordAllocater> RecExecuteStateTaskRecordAllocater;
  std::unique_ptr<TTaskLinkRecordAllocater> RecTaskLinkRecordAllocater;
  std::unique_ptr<TTaskBindingRecordAllocater> RecTaskBindingRecordAllocater;
  std::unique_ptr<TRequiredTaskReferencesRecordAllocater> RecRequiredTaskReferencesRecordAllocater;

  void Initialize();
  void Finalize() noexcept;
};

// ---- interfaces ------------------------------------------------------------------------------------

// A task's implementation: runs one part for one instance.
class ITaskBlock : public virtual IInterface {
  VESK_INTERFACE(ITaskBlock, "{4E1A7C3B-92D5-4B08-A6F1-3C8E0D27B954}")
 public:
  virtual void ExecuteFase(PExecuteStateTaskRecord Task, TTaskBlockPart Fase) = 0;
  virtual void ReleaseTaskVariables(PExecuteStateTaskRecord Task) = 0;
};

// The callbacks of one run. Every Continue is the run's one flag; clearing it stops further work.
class ITaskExecuteEvents : public virtual IInterface {
  VESK_INTERFACE(ITaskExecuteEvents, "{A07D5E21-3B6C-4F98-8E14-5C2B9D0A7F36}")
 public:
  virtual void AddRootTasks() = 0;
  virtual void BeforeInit(bool& Continue) = 0;
  virtual void InitializeTask(PExecuteStateTaskRecord Task, bool& Continue) = 0;
  virtual void AfterInitTask(PExecuteStateTaskRecord Task, bool& Continue) = 0;
  virtual void AfterInit(bool& Continue) = 0;
  virtual void SelectTasks(bool& Continue) = 0;
  virtual void BeforeExecute(bool& Continue) = 0;
  virtual void ExecuteTask(PExecuteStateTaskRecord Task, bool& Continue) = 0;
  virtual void FinalizeTask(PExecuteStateTaskRecord Task, bool& Continue) = 0;
  virtual void AfterExecute(bool& Continue) = 0;
  virtual void ExecuteTasksFinished() = 0;
};

class ITaskExecuteEnumerateTask : public virtual IInterface {
  VESK_INTERFACE(ITaskExecuteEnumerateTask, "{C3F86B14-7E2A-4D59-9B07-E1A4D6C82F53}")
 public:
  virtual void EnumerateTask(PExecuteStateTaskRecord Task, bool& Continue) = 0;
};

class ITaskManager : public virtual IInterface {
  VESK_INTERFACE(ITaskManager, "{5B92E0D7-C4A1-4E36-8F2B-70D9A3E1C648}")
 public:
  virtual void SetSuccessfulExecuteTime(PExecuteStateTaskRecord Task, TDateTime Time) = 0;
  virtual TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) = 0;
  virtual void SetDescription(PExecuteStateTaskRecord Task, const UnicodeString& Description) = 0;
  virtual void SetHint(PExecuteStateTaskRecord Task, const UnicodeString& Hint) = 0;
  virtual void SetKind(PExecuteStateTaskRecord Task, TTaskKind Kind) = 0;
  virtual void SetStatus(PExecuteStateTaskRecord Task, TTaskStatus Status) = 0;
  virtual void UpdateCategoryStatus(PExecuteStateTaskRecord Task) = 0;
  virtual UnicodeString GetDescription(PExecuteStateTaskRecord Task) = 0;
  virtual UnicodeString GetHint(PExecuteStateTaskRecord Task) = 0;
  virtual TTaskStatus GetStatus(PExecuteStateTaskRecord Task) = 0;
  virtual TTaskKind GetKind(PExecuteStateTaskRecord Task) = 0;
  virtual PExecuteStateTaskRecord GetTask(PTaskClassRecord TaskClass, TObject* Instance) = 0;
  virtual void AddRequiredTask(PExecuteStateTaskRecord Task, PExecuteStateTaskRecord RequiredTask,
                               bool PropagateFailure, TDelayFinalizationKind DelayFinalization) = 0;
  virtual void AddRootTask(PExecuteStateTaskRecord Task, bool IgnoreFailure) = 0;
  virtual void ExcludeRootTask(PExecuteStateTaskRecord Task) = 0;
  virtual void ExecuteTasks(const TComPtr<ITaskExecuteEvents>& TaskExecuteEvents) = 0;
  virtual void EnumerateTasks(ITaskExecuteEnumerateTask* EnumerateTask) = 0;
  virtual void EnumerateRelatedTasks(PExecuteStateTaskRecord Task, ITaskExecuteEnumerateTask* EnumerateTask,
                                     TTaskEnumerateKind TaskEnumerateKind) = 0;
  virtual PExecuteStateTaskRecord GetRootHead() = 0;
  virtual void SetSelected(PExecuteStateTaskRecord Task, bool Selected) = 0;
  virtual void SetSelectedStateAll(bool State) = 0;
  virtual TSelectedState GetSelectedState(PExecuteStateTaskRecord Task) = 0;
};

using TTaskManagerArray = std::vector<TTaskManager*>;

// ---- the task manager ------------------------------------------------------------------------------

class TTaskManager : public TOwnedInterfacedObject, public IReleaseReferences, public ITaskManager {
  VESK_CLASS(TTaskManager, TOwnedInterfacedObject)
  explicit TTaskManager(const TTaskAllocaters& TaskAllocaters);
  ~TTaskManager() override;

  void AddExternalTaskManager(TTaskManager* TaskManager) { FExternalTaskManagers.push_back(TaskManager); }
  PTaskClassRecord NewTaskClassRecord();
  PTaskBindingRecord NewBindingRecord();
  void SetName(PTaskClassRecord TaskClass, const UnicodeString& Name) { TaskClass->RecName = Name; }
  void SetSelfConstruction(PTaskClassRecord TaskClass, const TComPtr<IValueProvider>& SelfConstructionVP,
                           PDataObjectTypeRecord SelfType, PPResultCache SelfRC);
  PRequiredTaskReferencesRecord AddRequiredTaskReference(PExecuteStateTaskRecord Task, PPResultCache ResultRC,
                                                         PPResultCache TaskInfoRC);
  void TaskMapping(PExecuteTasksStateRecord ExecuteTasksState, uint32_t& Count,
                   PTaskManagerMappingStateRecord& Head,
                   TTaskManagerMappingStateRecordAllocater& StateAllocater);

  int32_t TaskCount() const noexcept { return FTaskCount; }
  PTaskClassRecord TaskHead() const noexcept { return FTaskHead; }
  PExecuteTasksStateRecord ExecuteTasksState() const noexcept { return FExecuteTasksState; }

  // IReleaseReferences: drops every task block, ending the cycle between blocks and their users.
  void ReleaseReferences() noexcept override;

  // ITaskManager
  void SetSuccessfulExecuteTime(PExecuteStateTaskRecord Task, TDateTime Time) override {
    Checked(Task)->RecSuccessfulExecuteTime = Time;
  }
  TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) override {
    return Checked(Task)->RecSuccessfulExecuteTime;
  }
  void SetDescription(PExecuteStateTaskRecord Task, const UnicodeString& Description) override {
    Checked(Task)->RecDescription = Description;
  }
  void SetHint(PExecuteStateTaskRecord Task, const UnicodeString& Hint) override {
    Checked(Task)->RecHint = Hint;
  }
  void SetKind(PExecuteStateTaskRecord Task, TTaskKind Kind) override { Checked(Task)->RecKind = Kind; }
  void SetStatus(PExecuteStateTaskRecord Task, TTaskStatus Status) override;
  void UpdateCategoryStatus(PExecuteStateTaskRecord Task) override;
  UnicodeString GetDescription(PExecuteStateTaskRecord Task) override;
  UnicodeString GetHint(PExecuteStateTaskRecord Task) override { return Checked(Task)->RecHint; }
  TTaskStatus GetStatus(PExecuteStateTaskRecord Task) override;
  TTaskKind GetKind(PExecuteStateTaskRecord Task) override { return Checked(Task)->RecKind; }
  PExecuteStateTaskRecord GetTask(PTaskClassRecord TaskClass, TObject* Instance) override;
  void AddRequiredTask(PExecuteStateTaskRecord Task, PExecuteStateTaskRecord RequiredTask,
                       bool PropagateFailure, TDelayFinalizationKind DelayFinalization) override;
  void AddRootTask(PExecuteStateTaskRecord Task, bool IgnoreFailure) override;
  void ExcludeRootTask(PExecuteStateTaskRecord Task) override;
  void ExecuteTasks(const TComPtr<ITaskExecuteEvents>& TaskExecuteEvents) override;
  void EnumerateTasks(ITaskExecuteEnumerateTask* EnumerateTask) override;
  void EnumerateRelatedTasks(PExecuteStateTaskRecord Task, ITaskExecuteEnumerateTask* EnumerateTask,
                             TTaskEnumerateKind TaskEnumerateKind) override;
  PExecuteStateTaskRecord GetRootHead() override;
  void SetSelected(PExecuteStateTaskRecord Task, bool Selected) override;
  void SetSelectedStateAll(bool State) override;
  TSelectedState GetSelectedState(PExecuteStateTaskRecord Task) override;

 private:
  // Nil raises "Invalid task".
  static PExecuteStateTaskRecord Checked(PExecuteStateTaskRecord Task);
  PExecuteTasksStateRecord RunState() const;
  uint32_t GlobalIndex(PTaskClassRecord TaskClass) const noexcept;
  void UpdateFailedState(PExecuteStateTaskRecord Task);
  void UpdateSelectionReferences(PExecuteStateTaskRecord Task, bool CountReferences);
  PExecuteStateTaskRecord AddRequiredLink(PExecuteStateTaskRecord Task, PExecuteStateTaskRecord RequiredTask,
                                          bool PropagateFailure, TDelayFinalizationKind DelayFinalization);
  PTaskLinkRecord FindLink(PExecuteTasksStateRecord S, PExecuteStateTaskRecord Task,
                           PExecuteStateTaskRecord RequiredTask) const noexcept;
  void HashLink(PExecuteTasksStateRecord S, PTaskLinkRecord L);
  bool PlaceBefore(PExecuteTasksStateRecord S, PExecuteStateTaskRecord RequiredTask,
                   PExecuteStateTaskRecord Task);
  UnicodeString RequiredPathText(PExecuteStateTaskRecord From, PExecuteStateTaskRecord To);
  UnicodeString RequiredByPathText(PExecuteStateTaskRecord From, PExecuteStateTaskRecord To);
  void GrowInstanceHash(PExecuteTasksStateRecord S);

  // The phases of a run.
  void InitializeTasks(PExecuteTasksStateRecord S, bool& Continue);
  void PrepareQueuedTasks(PExecuteTasksStateRecord S, bool& Continue);
  void ExecutePreparedTasks(PExecuteTasksStateRecord S, bool& Continue);
  void FinalizeTaskChain(PExecuteTasksStateRecord S, PExecuteStateTaskRecord Q, bool& Continue);
  void ReleaseExecuteStateTask(PExecuteTasksStateRecord S, PExecuteStateTaskRecord Task, bool& Continue);

  int32_t FMappingOffset = 0;
  PExecuteTasksStateRecord FExecuteTasksState = nullptr;
  bool FDirtyOrder = false;
  bool FIsMapped = false;
  TTaskManagerArray FExternalTaskManagers;
  TTaskClassRecordAllocater* FTaskClassRecordAllocater;
  PTaskClassRecord FTaskHead = nullptr;
  int32_t FTaskCount = 0;
  TExecuteTasksStateRecordAllocater* FExecuteTasksStateRecordAllocater;
  TExecuteStateTaskRecordAllocater* FExecuteStateTaskRecordAllocater;
  TTaskLinkRecordAllocater* FTaskLinkRecordAllocater;
  TTaskBindingRecordAllocater* FTaskBindingRecordAllocater;
  PTaskBindingRecord FTaskBindingHead = nullptr;
  TRequiredTaskReferencesRecordAllocater* FRequiredTaskReferencesRecordAllocater;
};

}  // namespace Vesk

// Scripts see the statuses and kinds of tasks as enumeration constants.
VESK_DECLARE_TYPEINFO(Vesk::TTaskStatus)
VESK_DECLARE_TYPEINFO(Vesk::TTaskKind)
