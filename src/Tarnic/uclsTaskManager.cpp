/*
 * Runs tasks in dependency order, in phases, and keeps the bookkeeping for each run. Task class
 * records belong to a manager, which numbers them. ExecuteTasks maps the manager and its external
 * managers into one run, giving each a start in a shared slot array, then drives the event
 * callbacks through adding roots, initializing and preparing, selecting, executing and finalizing.
 * GetTask creates the run's instances, one per class or one per class and object. Link records
 * join instances; each link sits in two lists and a hash, and the instances keep an order
 * (RecOrder) that refuses cycles. Failure and selection spread along the links by counts whose
 * recursion goes on only when a count crosses between zero and one, and every record comes from
 * pools shared through TTaskAllocaters.
 */
#include "Tarnic/uclsTaskManager.h"

#include <algorithm>
#include <exception>

#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsHashUtils.h"

VESK_ENUM_TYPEINFO(Vesk::TTaskStatus, u"tsUnInitialized", u"tsInitialized", u"tsUnhandled", u"tsHandled",
                   u"tsFailed", u"tsRequiredTaskFailed", u"tsExecuted")
VESK_ENUM_TYPEINFO(Vesk::TTaskKind, u"tkNormal", u"tkCategory")

namespace Vesk {

using namespace TarnicMessages;

// ---- pools -----------------------------------------------------------------------------------------

void TTaskAllocaters::Initialize() {
  // The pools are created and owned here, while each TTaskManager only borrows their raw pointers
  // through get(), so Initialize must run before any manager is built.
  RecTaskCategoryRecordAllocater = New<TTaskCategoryRecordAllocater>(65536);
  RecTaskCategoryTaskRecordAllocater = New<TTaskCategoryTaskRecordAllocater>(16384);
  RecTaskClassRecordAllocater = New<TTaskClassRecordAllocater>(16384);
  RecExecuteTasksStateRecordAllocater = New<TExecuteTasksStateRecordAllocater>(16384);
  RecExecuteStateTaskRecordAllocater = New<TExecuteStateTaskRecordAllocater>(16384);
  RecTaskLinkRecordAllocater = New<TTaskLinkRecordAllocater>(16384);
  RecTaskBindingRecordAllocater = New<TTaskBindingRecordAllocater>(16384);
  RecRequiredTaskReferencesRecordAllocater = New<TRequiredTaskReferencesRecordAllocater>(65536);
}

void TTaskAllocaters::Finalize() noexcept {
  // The pools are reset in the reverse of their creation order. Every manager built from them must
  // be gone first, since its destructor still returns records to these pools.
  RecRequiredTaskReferencesRecordAllocater.reset();
  RecTaskBindingRecordAllocater.reset();
  RecTaskLinkRecordAllocater.reset();
  RecExecuteStateTaskRecordAllocater.reset();
  RecExecuteTasksStateRecordAllocater.reset();
  RecTaskClassRecordAllocater.reset();
  RecTaskCategoryTaskRecordAllocater.reset();
  RecTaskCategoryRecordAllocater.reset();
}

// ---- queues ----------------------------------------------------------------------------------------

namespace {

// The queues are intrusive and doubly linked. A record has one pair of queue pointers, so it can
// be in at most one queue at a time, and appending overwrites both pointers.
void QueueAppend(TExecuteStateQueue& Q, PExecuteStateTaskRecord T) noexcept {
  T->RecQueueNext = nullptr;
  T->RecQueuePrevious = Q.RecTail;
  if (Q.RecTail) Q.RecTail->RecQueueNext = T;
  else Q.RecHead = T;
  Q.RecTail = T;
}

// Works at either end or in the middle. T must be in Q, or Q's head or tail would be overwritten
// with T's neighbours. Clearing T's pointers afterwards lets it be appended elsewhere.
void QueueRemove(TExecuteStateQueue& Q, PExecuteStateTaskRecord T) noexcept {
  if (T->RecQueuePrevious) T->RecQueuePrevious->RecQueueNext = T->RecQueueNext;
  else Q.RecHead = T->RecQueueNext;
  if (T->RecQueueNext) T->RecQueueNext->RecQueuePrevious = T->RecQueuePrevious;
  else Q.RecTail = T->RecQueuePrevious;
  T->RecQueueNext = T->RecQueuePrevious = nullptr;
}

// Puts the queue List in front of Q.
void QueuePrepend(TExecuteStateQueue& Q, TExecuteStateQueue& List) noexcept {
  // An empty List leaves Q untouched.
  if (!List.RecHead) return;
  List.RecTail->RecQueueNext = Q.RecHead;
  if (Q.RecHead) Q.RecHead->RecQueuePrevious = List.RecTail;
  else Q.RecTail = List.RecTail;
  Q.RecHead = List.RecHead;
  // List is emptied so that its records now belong to Q alone.
  List = {};
}

// True while the instance may still execute and pass selection down to what it requires; handled,
// failed and required-failed instances do neither.
bool StatusHoldsOwnWork(TTaskStatus S) noexcept {
  return S != tsHandled && S != tsFailed && S != tsRequiredTaskFailed;
}
// SetSelectedStateAll switches only roots in these states, so handled, failed or executed roots
// keep their selection.
bool Selectable(TTaskStatus S) noexcept {
  return S == tsUnInitialized || S == tsInitialized || S == tsUnhandled;
}

// The bucket count of a hash that has grown past half load with Count entries: the first prime of the
// shared table that is at least three times the count (three times the count past the table).
uint32_t GrownCapacity(uint32_t Count) noexcept {
  // Example: Count 10 gives Needed 30 and the first table prime not below 30. If the table ends
  // below Needed, Needed itself is used, which need not be prime.
  const uint32_t Needed = 3u * Count;
  for (uint32_t P : HashGrowPrimes)
    if (P >= Needed) return P;
  return Needed;
}

uint32_t InstanceBucket(uint32_t GlobalIndex, const TObject* Instance, uint32_t Capacity) noexcept {
  // Only the low 32 bits of the address are used. The shift drops the two bits that are zero for
  // aligned objects, and adding the global index lets the same object under different classes land
  // in different buckets.
  const uint32_t Address = uint32_t(reinterpret_cast<uintptr_t>(Instance));
  return (GlobalIndex + (Address >> 2) * 1660840703u) % Capacity;
}

uint32_t LinkBucket(PExecuteStateTaskRecord Task, PExecuteStateTaskRecord RequiredTask,
                    uint32_t Capacity) noexcept {
  // Task is multiplied before the XOR, so the pair is ordered; the shifts and multiply spread the
  // high bits into the low ones the modulo uses. Capacity must not be zero, which FindLink checks.
  uint64_t H = uint64_t(reinterpret_cast<uintptr_t>(Task)) * 0x9E3779B97F4A7C15ull ^
               uint64_t(reinterpret_cast<uintptr_t>(RequiredTask));
  H ^= H >> 29;
  H *= 0xBF58476D1CE4E5B9ull;
  H ^= H >> 32;
  return uint32_t(H % Capacity);
}

}  // namespace

// ---- the manager -----------------------------------------------------------------------------------

TTaskManager::TTaskManager(const TTaskAllocaters& TaskAllocaters)
    : FTaskClassRecordAllocater(TaskAllocaters.RecTaskClassRecordAllocater.get()),
      FExecuteTasksStateRecordAllocater(TaskAllocaters.RecExecuteTasksStateRecordAllocater.get()),
      FExecuteStateTaskRecordAllocater(TaskAllocaters.RecExecuteStateTaskRecordAllocater.get()),
      FTaskLinkRecordAllocater(TaskAllocaters.RecTaskLinkRecordAllocater.get()),
      FTaskBindingRecordAllocater(TaskAllocaters.RecTaskBindingRecordAllocater.get()),
      FRequiredTaskReferencesRecordAllocater(TaskAllocaters.RecRequiredTaskReferencesRecordAllocater.get()) {}

TTaskManager::~TTaskManager() {
  // Class records go back along RecNext and binding records along RecReleaseNext. Only the two
  // New... methods below build these lists, so each record returns to its pool once.
  while (PTaskClassRecord C = FTaskHead) {
    FTaskHead = C->RecNext;
    FTaskClassRecordAllocater->ReleaseRecord(C);
  }
  while (PTaskBindingRecord B = FTaskBindingHead) {
    FTaskBindingHead = B->RecReleaseNext;
    FTaskBindingRecordAllocater->ReleaseRecord(B);
  }
}

// RecIndex counts up from zero per manager and is never reused. The run's slot array is sized from
// FTaskCount when the run starts, so classes made afterwards have no slot in it.
PTaskClassRecord TTaskManager::NewTaskClassRecord() {
  PTaskClassRecord C = FTaskClassRecordAllocater->NewRecord();
  C->RecOwner = this;
  C->RecIndex = FTaskCount++;
  C->RecNext = FTaskHead;
  FTaskHead = C;
  return C;
}

// Binding records are only threaded onto the release list so that the destructor can return them.
PTaskBindingRecord TTaskManager::NewBindingRecord() {
  PTaskBindingRecord B = FTaskBindingRecordAllocater->NewRecord();
  B->RecReleaseNext = FTaskBindingHead;
  FTaskBindingHead = B;
  return B;
}

void TTaskManager::SetSelfConstruction(PTaskClassRecord TaskClass,
                                       const TComPtr<IValueProvider>& SelfConstructionVP,
                                       PDataObjectTypeRecord SelfType, PPResultCache SelfRC) {
  TaskClass->RecSelfConstructionVP = SelfConstructionVP;
  TaskClass->RecSelfType = SelfType;
  TaskClass->RecSelfRC = SelfRC;
}

PRequiredTaskReferencesRecord TTaskManager::AddRequiredTaskReference(PExecuteStateTaskRecord Task,
                                                                     PPResultCache ResultRC,
                                                                     PPResultCache TaskInfoRC) {
  // Each record goes on the front of the instance's list and returns to the pool with the instance
  // in ReleaseExecuteStateTask.
  Checked(Task);
  PRequiredTaskReferencesRecord R = FRequiredTaskReferencesRecordAllocater->NewRecord();
  R->RecResultRC = ResultRC;
  R->RecTaskInfoRC = TaskInfoRC;
  R->RecNext = Task->RecRequiredTaskReferencesHead;
  Task->RecRequiredTaskReferencesHead = R;
  return R;
}

void TTaskManager::ReleaseReferences() noexcept {
  // Reset is called on each class's RecTaskBlock, while the class records themselves stay until
  // the destructor.
  for (PTaskClassRecord C = FTaskHead; C; C = C->RecNext) C->RecTaskBlock.Reset();
}

PExecuteStateTaskRecord TTaskManager::Checked(PExecuteStateTaskRecord Task) {
  if (!Task) throw EXmlTaskManager(SInvalidTask);
  return Task;
}

PExecuteTasksStateRecord TTaskManager::RunState() const {
  // TaskMapping sets FExecuteTasksState only for the duration of a run, and ExecuteTasks restores
  // the earlier value, so a call made outside any run throws here.
  if (!FExecuteTasksState) throw EXmlTaskManager(SNoTaskRun);
  return FExecuteTasksState;
}

uint32_t TTaskManager::GlobalIndex(PTaskClassRecord TaskClass) const noexcept {
  // Valid only while the owner is mapped into the current run, where FMappingOffset is that
  // manager's start in the slot array. Example: offset 3 and RecIndex 1 give 4.
  return uint32_t(TaskClass->RecIndex) + uint32_t(TaskClass->RecOwner->FMappingOffset);
}

// ---- statuses --------------------------------------------------------------------------------------

UnicodeString TTaskManager::GetDescription(PExecuteStateTaskRecord Task) {
  Checked(Task);
  // An empty description falls back to the class name.
  return Task->RecDescription.IsEmpty() ? Task->RecTaskClass->RecName : Task->RecDescription;
}

TTaskStatus TTaskManager::GetStatus(PExecuteStateTaskRecord Task) {
  // tsRequiredTaskFailed is never stored; it is derived here from the count of failed required
  // instances. The instance's own tsHandled or tsFailed outranks it.
  if (!Task) return tsUnInitialized;
  const TTaskStatus S = Task->RecTaskStatus;
  if (S == tsHandled || S == tsFailed) return S;
  return Task->RecFailedRequiredTaskCnt > 0 ? tsRequiredTaskFailed : S;
}

void TTaskManager::SetStatus(PExecuteStateTaskRecord Task, TTaskStatus Status) {
  // Values above tsExecuted are refused, and so is tsRequiredTaskFailed, which GetStatus only
  // derives. Both are refused before the task is checked.
  if (Status == tsRequiredTaskFailed || Status > tsExecuted) throw EXmlTaskManager(SInvalidTaskStatus);
  Checked(Task);
  const TTaskStatus Old = Task->RecTaskStatus;
  // Setting the same status again does nothing, so no failure count is taken twice.
  if (Old == Status) return;
  Task->RecTaskStatus = Status;
  // Only a move into or out of tsFailed changes the failure counts.
  if (Old == tsFailed || Status == tsFailed) UpdateFailedState(Task);
}

void TTaskManager::UpdateFailedState(PExecuteStateTaskRecord Task) {
  Checked(Task);
  // An instance counts as failed when its own status is tsFailed or when any required instance has
  // passed failure to it.
  const bool Failed = Task->RecTaskStatus == tsFailed || Task->RecFailedRequiredTaskCnt > 0;
  // Roots added without IgnoreFailure add at most one to the run's RecFailedRequiredTaskCount.
  // tpsRequiredToExecuteTakenFailedRef records whether that one is held, so repeated calls move
  // the count only when the failed state really changes.
  if (Task->Has(tpsRequiredToExecute) && Failed != Task->Has(tpsRequiredToExecuteTakenFailedRef)) {
    PExecuteTasksStateRecord S = RunState();
    if (Failed) {
      ++S->RecFailedRequiredTaskCount;
      Task->Include(tpsRequiredToExecuteTakenFailedRef);
    } else {
      --S->RecFailedRequiredTaskCount;
      Task->Exclude(tpsRequiredToExecuteTakenFailedRef);
    }
  }
  // Walks the instances that require this one. Each propagating link passes at most one count,
  // tracked by RecTakenPropagateFailureRef. If A requires B, B requires C, and C fails, B and then
  // A are raised once each.
  for (PTaskLinkRecord L = Task->RecRequiredByHead; L; L = L->RecRequiredByNext) {
    if (!L->RecPropagateFailure || L->RecTakenPropagateFailureRef == Failed) continue;
    PExecuteStateTaskRecord R = L->RecTask;
    L->RecTakenPropagateFailureRef = Failed;
    if (Failed) {
      if (++R->RecFailedRequiredTaskCnt == 1) UpdateFailedState(R);
    } else {
      if (--R->RecFailedRequiredTaskCnt == 0) UpdateFailedState(R);
    }
  }
}

void TTaskManager::UpdateCategoryStatus(PExecuteStateTaskRecord Task) {
  Checked(Task);
  bool AnyHandled = false, AnyFailed = false;
  // Reads the stored statuses rather than GetStatus, so an instance that failed only through its
  // required ones still counts as not done.
  for (PTaskLinkRecord L = Task->RecRequiredHead; L; L = L->RecRequiredNext) {
    switch (L->RecRequiredTask->RecTaskStatus) {
      case tsHandled: AnyHandled = true; break;
      case tsFailed: AnyFailed = true; break;
      case tsExecuted: break;
      // Any required instance not yet handled, failed or executed keeps the category unhandled.
      default: SetStatus(Task, tsUnhandled); return;
    }
  }
  // Example: required statuses {Failed, Executed} give tsFailed, {Failed, Handled} give tsHandled,
  // and a category with no required instances becomes tsHandled.
  SetStatus(Task, AnyFailed && !AnyHandled ? tsFailed : tsHandled);
}

// ---- instances -------------------------------------------------------------------------------------

PExecuteStateTaskRecord TTaskManager::GetTask(PTaskClassRecord TaskClass, TObject* Instance) {
  PExecuteTasksStateRecord S = RunState();
  if (!TaskClass) throw EXmlTaskManager(STaskNotImplementedYet);
  // A task of a manager that is not mapped into this run has no global index here.
  if (TaskClass->RecOwner->FExecuteTasksState != S)
    throw EXmlTaskManager(STaskNotInRun, {TaskClass->RecName});
  const uint32_t Index = GlobalIndex(TaskClass);
  if (!Instance) {
    // Without an object there is one instance per class per run, kept in the slot array at the
    // class's global index.
    PExecuteStateTaskRecord& Slot = S->RecExecuteStateTasks[Index];
    if (!Slot) {
      Slot = FExecuteStateTaskRecordAllocater->NewRecord();
      Slot->RecTaskClass = TaskClass;
      // A new instance takes a place before every existing one, which keeps the order valid
      // because it has no links yet.
      Slot->RecOrder = --S->RecLowestOrder;
      Slot->RecNext = S->RecHead;
      S->RecHead = Slot;
    }
    return Slot;
  }
  // Instances bound to an object live in a chained hash keyed by global index and object. The
  // lookup compares both, since different pairs can share a bucket.
  const uint32_t B = InstanceBucket(Index, Instance, S->RecTaskWithInstanceCapacity);
  for (PExecuteStateTaskRecord T = S->RecExecuteStateTasksWithInstance[B]; T; T = T->RecBucketNext)
    if (T->RecInstance == Instance && GlobalIndex(T->RecTaskClass) == Index) return T;
  PExecuteStateTaskRecord T = FExecuteStateTaskRecordAllocater->NewRecord();
  T->RecTaskClass = TaskClass;
  T->RecInstance = Instance;
  T->RecOrder = --S->RecLowestOrder;
  T->RecNext = S->RecHeadWithInstance;
  S->RecHeadWithInstance = T;
  T->RecBucketNext = S->RecExecuteStateTasksWithInstance[B];
  S->RecExecuteStateTasksWithInstance[B] = T;
  ++S->RecTaskWithInstanceCount;
  // The hash grows once entries exceed half the buckets. Example: with capacity 11, the sixth
  // entry gives 12 > 11, and GrownCapacity(6) picks the first table prime not below 18.
  if (2u * uint32_t(S->RecTaskWithInstanceCount) > S->RecTaskWithInstanceCapacity) GrowInstanceHash(S);
  return T;
}

void TTaskManager::GrowInstanceHash(PExecuteTasksStateRecord S) {
  // RecHeadWithInstance holds every instance that has an object, so the old chains are simply
  // dropped by assign and rebuilt from that list.
  S->RecTaskWithInstanceCapacity = GrownCapacity(uint32_t(S->RecTaskWithInstanceCount));
  S->RecExecuteStateTasksWithInstance.assign(S->RecTaskWithInstanceCapacity, nullptr);
  for (PExecuteStateTaskRecord E = S->RecHeadWithInstance; E; E = E->RecNext) {
    const uint32_t B =
        InstanceBucket(GlobalIndex(E->RecTaskClass), E->RecInstance, S->RecTaskWithInstanceCapacity);
    E->RecBucketNext = S->RecExecuteStateTasksWithInstance[B];
    S->RecExecuteStateTasksWithInstance[B] = E;
  }
}

void TTaskManager::AddRootTask(PExecuteStateTaskRecord Task, bool IgnoreFailure) {
  PExecuteTasksStateRecord S = RunState();
  Checked(Task);
  // The tpsInRoot flag keeps a task from being appended to the root list twice.
  if (!Task->Has(tpsInRoot)) {
    Task->Include(tpsInRoot);
    Task->RecRootNext = nullptr;
    Task->RecRootPrevious = S->RecRootTail;
    if (S->RecRootTail) S->RecRootTail->RecRootNext = Task;
    else S->RecRootHead = Task;
    S->RecRootTail = Task;
  }
  // IgnoreFailure keeps the root out of the run's failure count. A later call without it still
  // adds the root to the count, and once set, tpsRequiredToExecute stays for the run.
  if (!IgnoreFailure && !Task->Has(tpsRequiredToExecute)) {
    Task->Include(tpsRequiredToExecute);
    // A root that has failed already counts at once.
    if (Task->RecTaskStatus == tsFailed || Task->RecFailedRequiredTaskCnt > 0) UpdateFailedState(Task);
  }
}

void TTaskManager::ExcludeRootTask(PExecuteStateTaskRecord Task) {
  // Null or non-root tasks are ignored; tpsRequiredToExecute and any failure count it took stay as
  // they were.
  if (!Task || !Task->Has(tpsInRoot)) return;
  PExecuteTasksStateRecord S = RunState();
  if (Task->RecRootPrevious) Task->RecRootPrevious->RecRootNext = Task->RecRootNext;
  else S->RecRootHead = Task->RecRootNext;
  if (Task->RecRootNext) Task->RecRootNext->RecRootPrevious = Task->RecRootPrevious;
  else S->RecRootTail = Task->RecRootPrevious;
  Task->RecRootNext = Task->RecRootPrevious = nullptr;
  Task->Exclude(tpsInRoot);
}

PExecuteStateTaskRecord TTaskManager::GetRootHead() {
  // Returns null rather than throwing when no run is active, so SetSelectedStateAll then does
  // nothing.
  return FExecuteTasksState ? FExecuteTasksState->RecRootHead : nullptr;
}

// ---- dependencies ----------------------------------------------------------------------------------

void TTaskManager::AddRequiredTask(PExecuteStateTaskRecord Task, PExecuteStateTaskRecord RequiredTask,
                                   bool PropagateFailure, TDelayFinalizationKind DelayFinalization) {
  PExecuteTasksStateRecord S = RunState();
  // Links can be added only during InitializeTasks, that is, from its BeforeInit, InitializeTask,
  // AfterInitTask or AfterInit callbacks.
  if (S->RecProcessingFase != pfInitialize) throw EXmlTaskManager(SCannotAddRequiredTasks);
  Checked(Task);
  Checked(RequiredTask);
  // A prepared Task already sits in the done queue. Marking the order dirty makes InitializeTasks
  // prepare everything again, so the new required instance also gets placed before Task.
  if (Task->Has(tpsPrepared)) {
    FDirtyOrder = true;
    S->RecDirtyOrder = true;
  }
  // A non-null result means Task requires itself or the link would close a cycle. The message
  // names the instances and the chain of requirements that already leads from RequiredTask back to
  // Task.
  if (PExecuteStateTaskRecord C = AddRequiredLink(Task, RequiredTask, PropagateFailure, DelayFinalization))
    throw EXmlTaskManager(STaskCollision,
                          {GetDescription(Task), GetDescription(RequiredTask), GetDescription(C),
                           RequiredPathText(RequiredTask, C), RequiredByPathText(C, Task)});
  // A link that has not yet taken its failure reference is served by running an already failed
  // RequiredTask through UpdateFailedState again.
  const TTaskStatus RS = GetStatus(RequiredTask);
  if (RS == tsFailed || RS == tsRequiredTaskFailed) UpdateFailedState(RequiredTask);
}

PTaskLinkRecord TTaskManager::FindLink(PExecuteTasksStateRecord S, PExecuteStateTaskRecord Task,
                                       PExecuteStateTaskRecord RequiredTask) const noexcept {
  // No link has been hashed yet in this run, so the bucket array is still empty.
  if (!S->RecLinkCapacity) return nullptr;
  for (PTaskLinkRecord L = S->RecLinks[LinkBucket(Task, RequiredTask, S->RecLinkCapacity)]; L;
       L = L->RecBucketNext)
    if (L->RecTask == Task && L->RecRequiredTask == RequiredTask) return L;
  return nullptr;
}

void TTaskManager::HashLink(PExecuteTasksStateRecord S, PTaskLinkRecord L) {
  // Keeps the bucket count above twice the link count. The first link finds capacity 0 and gets
  // GrownCapacity(1), the first table prime not below 3.
  if (2u * (S->RecLinkCount + 1) > S->RecLinkCapacity) {
    // Every link made so far is in the required list of its requiring instance, and every instance is
    // in one of the run's lists; L joins its lists after this.
    const uint32_t Capacity = GrownCapacity(S->RecLinkCount + 1);
    S->RecLinks.assign(Capacity, nullptr);
    S->RecLinkCapacity = Capacity;
    for (PExecuteStateTaskRecord List : {S->RecHead, S->RecHeadWithInstance})
      for (PExecuteStateTaskRecord T = List; T; T = T->RecNext)
        for (PTaskLinkRecord E = T->RecRequiredHead; E; E = E->RecRequiredNext) {
          PTaskLinkRecord& Bucket = S->RecLinks[LinkBucket(E->RecTask, E->RecRequiredTask, Capacity)];
          E->RecBucketNext = Bucket;
          Bucket = E;
        }
  }
  PTaskLinkRecord& Bucket = S->RecLinks[LinkBucket(L->RecTask, L->RecRequiredTask, S->RecLinkCapacity)];
  L->RecBucketNext = Bucket;
  Bucket = L;
  ++S->RecLinkCount;
}

namespace {

// The two ways along the links: from an instance to those it requires, and to those that require it.
struct TRequiredLinks {
  static PTaskLinkRecord First(PExecuteStateTaskRecord T) noexcept { return T->RecRequiredHead; }
  static PTaskLinkRecord Next(PTaskLinkRecord L) noexcept { return L->RecRequiredNext; }
  static PExecuteStateTaskRecord Other(PTaskLinkRecord L) noexcept { return L->RecRequiredTask; }
};
struct TRequiredByLinks {
  static PTaskLinkRecord First(PExecuteStateTaskRecord T) noexcept { return T->RecRequiredByHead; }
  static PTaskLinkRecord Next(PTaskLinkRecord L) noexcept { return L->RecRequiredByNext; }
  static PExecuteStateTaskRecord Other(PTaskLinkRecord L) noexcept { return L->RecTask; }
};

// Group becomes Start and every instance reached from it along TLinks without passing one that lies
// Beyond; False as soon as Stop is reached. Every instance taken gets Mark.
template <class TLinks, class TBeyond>
bool Collect(std::vector<PExecuteStateTaskRecord>& Stack, PExecuteStateTaskRecord Start,
             PExecuteStateTaskRecord Stop, std::vector<PExecuteStateTaskRecord>& Group, uint64_t Mark,
             TBeyond Beyond) {
  Group.assign(1, Start);
  Stack.assign(1, Start);
  Start->RecSearchMark = Mark;
  while (!Stack.empty()) {
    PExecuteStateTaskRecord T = Stack.back();
    Stack.pop_back();
    for (PTaskLinkRecord L = TLinks::First(T); L; L = TLinks::Next(L)) {
      PExecuteStateTaskRecord R = TLinks::Other(L);
      // Stop is checked before the mark and Beyond, so reaching it on any link ends the search
      // with false.
      if (R == Stop) return false;
      // PlaceBefore gives both of its groups the same Mark, so an instance taken by the first
      // group is skipped by the second.
      if (R->RecSearchMark == Mark || Beyond(R)) continue;
      R->RecSearchMark = Mark;
      Group.push_back(R);
      Stack.push_back(R);
    }
  }
  return true;
}

// The first path from From to To along TLinks, depth first in link order. The links form no cycle, so
// an instance from which To was not reached once is not reached again and is passed over: the search
// meets every instance and link at most once.
template <class TLinks>
void FindPath(PExecuteTasksStateRecord S, PExecuteStateTaskRecord From, PExecuteStateTaskRecord To,
              std::vector<PExecuteStateTaskRecord>& Path) {
  // A fresh mark makes every older mark stale, so no pass is needed to clear them.
  const uint64_t Mark = ++S->RecSearchMark;
  std::vector<PTaskLinkRecord> Links;  // the next link to follow from each instance of Path
  Path.assign(1, From);
  Links.assign(1, TLinks::First(From));
  From->RecSearchMark = Mark;
  // If To is never reached, Path ends empty, and the path texts built from it are empty too.
  while (!Path.empty() && Path.back() != To) {
    // L refers into Links. Advancing it before descending means the next sibling is tried when the
    // search comes back to this instance.
    PTaskLinkRecord& L = Links.back();
    if (!L) {
      Path.pop_back();
      Links.pop_back();
      continue;
    }
    PExecuteStateTaskRecord N = TLinks::Other(L);
    L = TLinks::Next(L);
    if (N->RecSearchMark == Mark) continue;
    N->RecSearchMark = Mark;
    Path.push_back(N);
    Links.push_back(TLinks::First(N));
  }
}

}  // namespace

// The order of the instances (RecOrder) puts every required instance before the instances that require
// it, so that a new link that already agrees with it costs nothing and cannot close a cycle. Otherwise
// an instance that requires nothing yet can move before all others, and one that nobody requires yet
// after all others. Only when neither holds are the links searched, and only between the two places:
// the instances that require Task (directly or not) up to RequiredTask's place, and those that
// RequiredTask requires down to Task's place. Meeting RequiredTask among the first closes a cycle;
// otherwise the second group takes the lowest of the places of both groups and the first the rest,
// each group in its own order. New instances take a place before all others (GetTask).
bool TTaskManager::PlaceBefore(PExecuteTasksStateRecord S, PExecuteStateTaskRecord RequiredTask,
                               PExecuteStateTaskRecord Task) {
  // Already in the right order, so nothing moves and no search is made.
  if (RequiredTask->RecOrder < Task->RecOrder) return true;
  // RequiredTask requires nothing, so nothing has to stay before it and it can take a new lowest
  // place.
  if (!RequiredTask->RecRequiredHead) {
    RequiredTask->RecOrder = --S->RecLowestOrder;
    return true;
  }
  // Nobody requires Task, so nothing has to stay after it and it can take a new highest place.
  if (!Task->RecRequiredByHead) {
    Task->RecOrder = ++S->RecHighestOrder;
    return true;
  }
  // Here RequiredTask sits after Task, and both have links on the sides that matter, so only
  // instances placed from Low to High can need to move.
  const int64_t Low = Task->RecOrder, High = RequiredTask->RecOrder;
  const uint64_t Mark = ++S->RecSearchMark;
  std::vector<PExecuteStateTaskRecord>&Later = S->RecLater, &Earlier = S->RecEarlier;
  // The search from Task stops at instances placed after RequiredTask. Reaching RequiredTask
  // itself means it already requires Task, so the new link would close a cycle.
  if (!Collect<TRequiredByLinks>(S->RecSearchStack, Task, RequiredTask, Later, Mark,
                                 [High](PExecuteStateTaskRecord T) { return T->RecOrder > High; }))
    return false;
  Collect<TRequiredLinks>(S->RecSearchStack, RequiredTask, nullptr, Earlier, Mark,
                          [Low](PExecuteStateTaskRecord T) { return T->RecOrder < Low; });
  const auto ByOrder = [](PExecuteStateTaskRecord A, PExecuteStateTaskRecord B) {
    return A->RecOrder < B->RecOrder;
  };
  // Each group keeps its own relative order. The pooled places are then handed out lowest first,
  // to Earlier before Later.
  std::sort(Earlier.begin(), Earlier.end(), ByOrder);
  std::sort(Later.begin(), Later.end(), ByOrder);
  std::vector<int64_t>& Orders = S->RecOrders;
  Orders.clear();
  for (PExecuteStateTaskRecord T : Earlier) Orders.push_back(T->RecOrder);
  for (PExecuteStateTaskRecord T : Later) Orders.push_back(T->RecOrder);
  std::sort(Orders.begin(), Orders.end());
  std::size_t I = 0;
  // Example: Task 2 is required by X 4, and RequiredTask 6 requires Y 3. Later is {Task, X} and
  // Earlier is {Y, RequiredTask}. Places 2, 3, 4, 6 go to Y, RequiredTask, Task and X, so
  // RequiredTask is now at 3, before Task at 4.
  for (PExecuteStateTaskRecord T : Earlier) T->RecOrder = Orders[I++];
  for (PExecuteStateTaskRecord T : Later) T->RecOrder = Orders[I++];
  return true;
}

// A link that closes a cycle is reported with Task as the colliding instance and is not made; the
// order and the links stay as they were, so the same dependency is refused again when it is retried.
PExecuteStateTaskRecord TTaskManager::AddRequiredLink(PExecuteStateTaskRecord Task,
                                                      PExecuteStateTaskRecord RequiredTask,
                                                      bool PropagateFailure,
                                                      TDelayFinalizationKind DelayFinalization) {
  // A self-requirement is reported as a collision at once.
  if (Task == RequiredTask) return Task;
  PExecuteTasksStateRecord S = RunState();
  // An existing link is only widened. Failure propagation can be switched on but never off, and
  // the delay can rise from dfkNoDelay to dfkDelayFinalizationBlock to dfkAlways but never fall.
  if (PTaskLinkRecord L = FindLink(S, Task, RequiredTask)) {
    if (PropagateFailure) L->RecPropagateFailure = true;
    if (DelayFinalization == dfkAlways) L->RecDelayFinalization = dfkAlways;
    else if (DelayFinalization == dfkDelayFinalizationBlock && L->RecDelayFinalization == dfkNoDelay)
      L->RecDelayFinalization = dfkDelayFinalizationBlock;
    return nullptr;
  }
  if (!PlaceBefore(S, RequiredTask, Task)) return Task;
  PTaskLinkRecord L = FTaskLinkRecordAllocater->NewRecord();
  L->RecTask = Task;
  L->RecRequiredTask = RequiredTask;
  L->RecPropagateFailure = PropagateFailure;
  L->RecDelayFinalization = DelayFinalization;
  HashLink(S, L);
  // Appending at the tails keeps both lists in the order the links were made, which is the order
  // that preparation, finalization and enumeration follow.
  if (Task->RecRequiredTail) Task->RecRequiredTail->RecRequiredNext = L;
  else Task->RecRequiredHead = L;
  Task->RecRequiredTail = L;
  if (RequiredTask->RecRequiredByTail) RequiredTask->RecRequiredByTail->RecRequiredByNext = L;
  else RequiredTask->RecRequiredByHead = L;
  RequiredTask->RecRequiredByTail = L;
  return nullptr;
}

UnicodeString TTaskManager::RequiredPathText(PExecuteStateTaskRecord From, PExecuteStateTaskRecord To) {
  std::vector<PExecuteStateTaskRecord> Path;
  FindPath<TRequiredLinks>(RunState(), From, To, Path);
  UnicodeString Text;
  for (std::size_t I = 0; I < Path.size(); ++I) {
    // Descriptions are joined with a backslash, from From down to To.
    if (I) Text += u"\\"_us;
    Text += GetDescription(Path[I]);
  }
  return Text;
}

UnicodeString TTaskManager::RequiredByPathText(PExecuteStateTaskRecord From, PExecuteStateTaskRecord To) {
  std::vector<PExecuteStateTaskRecord> Path;
  // The search runs from To up to From along the required-by links and the text is written
  // backwards, so it too reads from the requiring instance down to the required one.
  FindPath<TRequiredByLinks>(RunState(), To, From, Path);
  UnicodeString Text;
  for (std::size_t I = Path.size(); I-- > 0;) {
    Text += GetDescription(Path[I]);
    if (I) Text += u"\\"_us;
  }
  return Text;
}

// ---- selection -------------------------------------------------------------------------------------

void TTaskManager::SetSelected(PExecuteStateTaskRecord Task, bool Selected) {
  Checked(Task);
  // Setting the flag to its current value does nothing.
  if (Task->Has(tpsSelected) == Selected) return;
  if (Selected) Task->Include(tpsSelected);
  else Task->Exclude(tpsSelected);
  UpdateSelectionReferences(Task, Selected);
  // With CountReferences false, only the flag itself can hold, so the first pass drops the
  // references Task's selection took and lets the drop ripple down. The pass with true takes them
  // again if other selected instances still require Task.
  if (!Selected) UpdateSelectionReferences(Task, true);
}

void TTaskManager::UpdateSelectionReferences(PExecuteStateTaskRecord Task, bool CountReferences) {
  // An instance passes selection down when it is selected itself, or referenced by a selected
  // instance if CountReferences is set. It must also still have work to do and no failed required
  // instance.
  const bool Holds = (Task->Has(tpsSelected) || (CountReferences && Task->RecSelectedRef > 0)) &&
                     StatusHoldsOwnWork(Task->RecTaskStatus) && Task->RecFailedRequiredTaskCnt == 0;
  for (PTaskLinkRecord L = Task->RecRequiredHead; L; L = L->RecRequiredNext) {
    // Each link holds at most one reference, recorded in RecTakenSelectionRef. Recursion happens
    // only when a required instance's count crosses between 0 and 1, so a change travels down each
    // chain once.
    if (L->RecTakenSelectionRef == Holds) continue;
    PExecuteStateTaskRecord R = L->RecRequiredTask;
    L->RecTakenSelectionRef = Holds;
    if (Holds) {
      if (++R->RecSelectedRef == 1) UpdateSelectionReferences(R, CountReferences);
    } else {
      if (--R->RecSelectedRef == 0) UpdateSelectionReferences(R, CountReferences);
    }
  }
}

TSelectedState TTaskManager::GetSelectedState(PExecuteStateTaskRecord Task) {
  Checked(Task);
  // An instance's own selection wins over selection through references.
  if (Task->Has(tpsSelected)) return ssSelected;
  return Task->RecSelectedRef > 0 ? ssSelectedByRef : ssNotSelected;
}

void TTaskManager::SetSelectedStateAll(bool State) {
  for (PExecuteStateTaskRecord R = GetRootHead(); R; R = R->RecRootNext)
    if (Selectable(R->RecTaskStatus)) SetSelected(R, State);
}

// ---- enumeration -----------------------------------------------------------------------------------

void TTaskManager::EnumerateTasks(ITaskExecuteEnumerateTask* EnumerateTask) {
  bool Continue = true;
  // The done queue holds the prepared instances, required ones first. A callback ends the walk by
  // clearing Continue.
  for (PExecuteStateTaskRecord T = RunState()->RecDoneQueue.RecHead; T && Continue; T = T->RecQueueNext)
    EnumerateTask->EnumerateTask(T, Continue);
}

void TTaskManager::EnumerateRelatedTasks(PExecuteStateTaskRecord Task,
                                         ITaskExecuteEnumerateTask* EnumerateTask,
                                         TTaskEnumerateKind TaskEnumerateKind) {
  Checked(Task);
  bool Continue = true;
  // teEnumerateDependOnTasks walks the instances Task requires; any other kind walks the instances
  // that require Task, both in link order.
  if (TaskEnumerateKind == teEnumerateDependOnTasks) {
    for (PTaskLinkRecord L = Task->RecRequiredHead; L && Continue; L = L->RecRequiredNext)
      EnumerateTask->EnumerateTask(L->RecRequiredTask, Continue);
  } else {
    for (PTaskLinkRecord L = Task->RecRequiredByHead; L && Continue; L = L->RecRequiredByNext)
      EnumerateTask->EnumerateTask(L->RecTask, Continue);
  }
}

// ---- one run ---------------------------------------------------------------------------------------

void TTaskManager::TaskMapping(PExecuteTasksStateRecord ExecuteTasksState, uint32_t& Count,
                               PTaskManagerMappingStateRecord& Head,
                               TTaskManagerMappingStateRecordAllocater& StateAllocater) {
  // A manager reachable through several external managers is mapped once. ExecuteTasks clears
  // FIsMapped again right after the mapping walk.
  if (FIsMapped) return;
  // The previous run state and offset are pushed onto Head so that ExecuteTasks can restore them
  // when this run ends.
  Head = StateAllocater.NewRecord(Head, this, FExecuteTasksState, uint32_t(FMappingOffset));
  FExecuteTasksState = ExecuteTasksState;
  // Managers get consecutive index ranges in mapping order. Example: this manager with 3 classes
  // gets offset 0, an external one with 2 gets offset 3, and Count ends at 5.
  FMappingOffset = int32_t(Count);
  FIsMapped = true;
  Count += uint32_t(FTaskCount);
  for (TTaskManager* M : FExternalTaskManagers)
    M->TaskMapping(ExecuteTasksState, Count, Head, StateAllocater);
}

void TTaskManager::ExecuteTasks(const TComPtr<ITaskExecuteEvents>& TaskExecuteEvents) {
  PExecuteTasksStateRecord S = FExecuteTasksStateRecordAllocater->NewRecord();
  auto MappingPool = New<TTaskManagerMappingStateRecordAllocater>(256);
  uint32_t Count = 0;
  PTaskManagerMappingStateRecord Head = nullptr;
  TaskMapping(S, Count, Head, *MappingPool);
  // The flags guard only this one mapping walk; the saved records stay on Head for the restore
  // below.
  for (PTaskManagerMappingStateRecord M = Head; M; M = M->RecNext) M->RecTaskManager->FIsMapped = false;
  S->RecTaskExecuteEvents = TaskExecuteEvents;
  // Object-bound instances start with the smallest bucket count of the shared table, and the slot
  // array gets one entry per mapped class.
  S->RecTaskWithInstanceCapacity = HashGrowPrimes[0];
  S->RecExecuteStateTasksWithInstance.assign(S->RecTaskWithInstanceCapacity, nullptr);
  S->RecExecuteStateTasks.assign(Count, nullptr);

  // All phases and callbacks share Continue. Once a callback clears it, later phases skip their
  // own work, but finalization and the release of records still run.
  bool Continue = true;
  std::exception_ptr Raised;
  // Any exception stops the phases but not the cleanup below. Only the first exception is kept, to
  // be rethrown at the end.
  try {
    S->RecProcessingFase = pfAddRootTask;
    TaskExecuteEvents->AddRootTasks();
    S->RecProcessingFase = pfInitialize;
    InitializeTasks(S, Continue);
    if (Continue) {
      S->RecProcessingFase = pfSelect;
      TaskExecuteEvents->SelectTasks(Continue);
    }
    S->RecProcessingFase = pfExecute;
    // Called even when Continue is false, so the instances prepared so far are still finalized in
    // order.
    ExecutePreparedTasks(S, Continue);
  } catch (...) {
    Raised = std::current_exception();
  }

  // Every instance whose Init part started is finalized before any record goes back, so that a
  // Finalization part still finds the instances it refers to.
  const auto FinalizeRest = [&](PExecuteStateTaskRecord List) {
    for (PExecuteStateTaskRecord T = List; T; T = T->RecNext) {
      if (!T->Has(tpsInitialized) || T->Has(tpsFinalized)) continue;
      T->Include(tpsFinalized);
      try {
        TaskExecuteEvents->FinalizeTask(T, Continue);
      } catch (...) {
        if (!Raised) Raised = std::current_exception();
      }
    }
  };
  // These calls reach the instances that ExecutePreparedTasks left unfinalized, for example after
  // an exception or when a delayed finalization was never released.
  FinalizeRest(S->RecHead);
  FinalizeRest(S->RecHeadWithInstance);
  // Each instance's links and references are released with it. Every link lies in exactly one
  // required list, so it is returned once.
  for (PExecuteStateTaskRecord List : {S->RecHead, S->RecHeadWithInstance})
    while (PExecuteStateTaskRecord T = List) {
      List = T->RecNext;
      ReleaseExecuteStateTask(S, T, Continue);
    }
  // The saved records form a stack, so managers are restored newest first, each to the state and
  // offset it had before this run.
  while (PTaskManagerMappingStateRecord M = Head) {
    Head = M->RecNext;
    M->RecTaskManager->FMappingOffset = int32_t(M->RecOffset);
    M->RecTaskManager->FExecuteTasksState = M->RecExecuteTasksState;
    MappingPool->ReleaseRecord(M);
  }
  try {
    // ExecuteTasksFinished is called after every record is back, even when an earlier phase threw.
    TaskExecuteEvents->ExecuteTasksFinished();
  } catch (...) {
    if (!Raised) Raised = std::current_exception();
  }
  FExecuteTasksStateRecordAllocater->ReleaseRecord(S);
  // The first exception from the phases, a finalization or ExecuteTasksFinished is rethrown only
  // after the run state has gone back to its pool.
  if (Raised) std::rethrow_exception(Raised);
}

void TTaskManager::InitializeTasks(PExecuteTasksStateRecord S, bool& Continue) {
  ITaskExecuteEvents* Events = S->RecTaskExecuteEvents.Get();
  Events->BeforeInit(Continue);
  if (!Continue) return;
  S->RecDoneQueue = {};
  // Every root starts in the in-queue marked activated, so a root that another task also requires
  // is moved in the queue rather than queued twice.
  for (PExecuteStateTaskRecord R = S->RecRootHead; R; R = R->RecRootNext) {
    QueueAppend(S->RecInQueue, R);
    R->Include(tpsActivated);
  }
  // The flags are cleared first so that only dependencies added while preparing count.
  FDirtyOrder = false;
  S->RecDirtyOrder = false;
  PrepareQueuedTasks(S, Continue);
  if (!Continue) return;
  if (FDirtyOrder || S->RecDirtyOrder) {
    // A dependency reached an instance whose place was fixed already: order everything again, and
    // collect the required instances afresh so that new ones are initialized and placed too.
    for (PExecuteStateTaskRecord T = S->RecDoneQueue.RecHead; T; T = T->RecQueueNext) {
      // tpsInitialized and tpsActivated stay, so InitializeTask is not called again and only
      // expansion and placement are redone.
      T->Exclude(tpsPrepared);
      T->Exclude(tpsExpanded);
    }
    S->RecInQueue = S->RecDoneQueue;
    S->RecDoneQueue = {};
    PrepareQueuedTasks(S, Continue);
    if (!Continue) return;
  }
  // AfterInitTask is skipped for failed instances, and the loop stops entirely once a root
  // required to execute has failed.
  for (PExecuteStateTaskRecord Q = S->RecDoneQueue.RecHead; Q && S->RecFailedRequiredTaskCount == 0;
       Q = Q->RecQueueNext) {
    if (Q->RecTaskStatus != tsFailed && Q->RecFailedRequiredTaskCnt == 0) {
      Events->AfterInitTask(Q, Continue);
      if (!Continue) return;
    }
  }
  Events->AfterInit(Continue);
}

void TTaskManager::PrepareQueuedTasks(PExecuteTasksStateRecord S, bool& Continue) {
  ITaskExecuteEvents* Events = S->RecTaskExecuteEvents.Get();
  while (PExecuteStateTaskRecord P = S->RecInQueue.RecHead) {
    if (!P->Has(tpsInitialized)) {
      P->Include(tpsInitialized);
      P->RecTaskStatus = tsInitialized;
      // InitializeTask may add required links to P, since the run is in pfInitialize; the
      // expansion below then picks them up.
      Events->InitializeTask(P, Continue);
      if (!Continue) return;
    }
    TExecuteStateQueue Collected;
    const bool WasExpanded = P->Has(tpsExpanded);
    // An instance is expanded once. Its required instances that are not yet prepared are
    // collected, any already waiting are pulled out of the in-queue, and all of them go in front
    // of P.
    if (!WasExpanded) {
      P->Include(tpsExpanded);
      for (PTaskLinkRecord L = P->RecRequiredHead; L; L = L->RecRequiredNext) {
        PExecuteStateTaskRecord R = L->RecRequiredTask;
        if (R->Has(tpsPrepared)) continue;
        if (R->Has(tpsActivated)) QueueRemove(S->RecInQueue, R);
        else R->Include(tpsActivated);
        QueueAppend(Collected, R);
      }
    }
    // P is prepared on a later visit once its required instances are done, or at once when nothing
    // new was collected. Example: root A requires B, which requires C; the queue goes [B,A], then
    // [C,B,A], and the done queue ends as C, B, A.
    if (WasExpanded || !Collected.RecHead) {
      // An instance may enter the done queue only once per preparation pass.
      if (P->Has(tpsPrepared)) throw EXmlTaskManager(SUnexpectedProcessingState);
      P->Include(tpsPrepared);
      QueueRemove(S->RecInQueue, P);
      QueueAppend(S->RecDoneQueue, P);
    } else {
      QueuePrepend(S->RecInQueue, Collected);
    }
  }
}

namespace {
// dfkDelayFinalizationBlock delays only when the required class has finalization items, while
// dfkAlways always delays.
bool DelaysFinalization(PTaskLinkRecord L) noexcept {
  return L->RecDelayFinalization == dfkAlways || (L->RecDelayFinalization == dfkDelayFinalizationBlock &&
                                                  L->RecRequiredTask->RecTaskClass->RecHasFinalizationItems);
}
}  // namespace

void TTaskManager::ExecutePreparedTasks(PExecuteTasksStateRecord S, bool& Continue) {
  ITaskExecuteEvents* Events = S->RecTaskExecuteEvents.Get();
  if (Continue) Events->BeforeExecute(Continue);
  // All links are counted first, so a required instance that comes earlier in the done queue
  // already knows how many finalizations it must wait for.
  for (PExecuteStateTaskRecord Q = S->RecDoneQueue.RecHead; Q; Q = Q->RecQueueNext)
    for (PTaskLinkRecord L = Q->RecRequiredHead; L; L = L->RecRequiredNext)
      if (DelaysFinalization(L)) ++L->RecRequiredTask->RecDelayedFinalizationCnt;
  for (PExecuteStateTaskRecord Q = S->RecDoneQueue.RecHead; Q; Q = Q->RecQueueNext) {
    // Instances execute in done-queue order, required before requiring. Each needs the run still
    // going with no root failed, direct or referenced selection, work left and no failed required
    // instance.
    if (Continue && S->RecFailedRequiredTaskCount == 0 && (Q->Has(tpsSelected) || Q->RecSelectedRef > 0) &&
        StatusHoldsOwnWork(Q->RecTaskStatus) && Q->RecFailedRequiredTaskCnt == 0) {
      Q->Include(tpsExecuted);
      SetStatus(Q, tsExecuted);
      Events->ExecuteTask(Q, Continue);
    }
    // A delayed instance is finalized by FinalizeTaskChain when the last delaying instance that
    // requires it has been finalized. Any that are never released are left to FinalizeRest in
    // ExecuteTasks.
    if (Q->RecDelayedFinalizationCnt == 0) FinalizeTaskChain(S, Q, Continue);
  }
  if (Continue) Events->AfterExecute(Continue);
}

void TTaskManager::FinalizeTaskChain(PExecuteTasksStateRecord S, PExecuteStateTaskRecord Q, bool& Continue) {
  ITaskExecuteEvents* Events = S->RecTaskExecuteEvents.Get();
  // RecProcessNext forms a work list. Instances released by a finalization are spliced, in link
  // order, in front of the remaining work, so they are finalized right after the instance that
  // released them.
  Q->RecProcessNext = nullptr;
  PExecuteStateTaskRecord Work = Q;
  while (PExecuteStateTaskRecord P = Work) {
    Work = P->RecProcessNext;
    P->RecProcessNext = nullptr;
    // tpsFinalized keeps an instance from being finalized twice, whether here or in FinalizeRest.
    if (P->Has(tpsFinalized)) continue;
    P->Include(tpsFinalized);
    // FinalizeTask is called even when Continue is false.
    Events->FinalizeTask(P, Continue);
    PExecuteStateTaskRecord ReleasedHead = nullptr, ReleasedTail = nullptr;
    for (PTaskLinkRecord L = P->RecRequiredHead; L; L = L->RecRequiredNext) {
      if (!DelaysFinalization(L)) continue;
      PExecuteStateTaskRecord R = L->RecRequiredTask;
      // Example: A requires B through a dfkAlways link, so B's count starts at 1. B's own turn
      // skips its finalization; finalizing A takes B to 0 and finalizes B next.
      if (--R->RecDelayedFinalizationCnt != 0) continue;
      R->RecProcessNext = nullptr;
      if (ReleasedTail) ReleasedTail->RecProcessNext = R;
      else ReleasedHead = R;
      ReleasedTail = R;
    }
    if (ReleasedTail) {
      ReleasedTail->RecProcessNext = Work;
      Work = ReleasedHead;
    }
  }
}

void TTaskManager::ReleaseExecuteStateTask(PExecuteTasksStateRecord, PExecuteStateTaskRecord Task, bool&) {
  // Links are freed only through the requiring instance's required list, which holds each link
  // once. The required-by pointers of other instances are not followed.
  while (PTaskLinkRecord L = Task->RecRequiredHead) {
    Task->RecRequiredHead = L->RecRequiredNext;
    FTaskLinkRecordAllocater->ReleaseRecord(L);
  }
  while (PRequiredTaskReferencesRecord R = Task->RecRequiredTaskReferencesHead) {
    Task->RecRequiredTaskReferencesHead = R->RecNext;
    FRequiredTaskReferencesRecordAllocater->ReleaseRecord(R);
  }
  FExecuteStateTaskRecordAllocater->ReleaseRecord(Task);
}

}  // namespace Vesk
