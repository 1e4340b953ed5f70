/*
 * Puts one ITaskManager behind a mutex. Each public query or selection change either reaches the
 * manager or returns an empty default (0, nullptr, an empty string, tsUnInitialized or
 * ssNotSelected) once Disconnect has cleared the pointer. The root list is copied once in the
 * constructor and never refreshed. With ExecutableTasksInSelectionOnly set, that copy and every
 * RequiredTasks answer keep only tasks whose status is tsInitialized or tsUnhandled. Public
 * methods take the lock and then call the helpers Executable and RequiredTasks, which must not
 * lock again because std::mutex is not recursive.
 */
#include "Tarnic/uclsTaskServices.h"

namespace Vesk {

TTaskServices::TTaskServices(ITaskManager* TaskManager, bool ExecutableTasksInSelectionOnly)
    : FTaskManager(TaskManager), FExecutableTasksInSelectionOnly(ExecutableTasksInSelectionOnly) {
  // With no manager the root list stays empty, and every later call treats the null pointer as
  // disconnected.
  if (!FTaskManager) return;
  // Roots are walked through RecRootNext from the manager's head, and the copy keeps their order,
  // so GetRootTask indices follow it.
  for (PExecuteStateTaskRecord R = FTaskManager->GetRootHead(); R; R = R->RecRootNext)
    if (!FExecutableTasksInSelectionOnly || Executable(R)) FRootTasks.push_back(R);
}

void TTaskServices::Disconnect() {
  // Clearing the pointer under the lock lets a call already inside the manager finish first; every
  // call after this returns its default.
  std::lock_guard Lock(FCriticalSection);
  FTaskManager = nullptr;
}

// Has no lock and no null check, so callers must hold the lock and have checked FTaskManager; the
// constructor calls it only after its own check.
bool TTaskServices::Executable(PExecuteStateTaskRecord Task) const {
  const TTaskStatus S = FTaskManager->GetStatus(Task);
  return S == tsInitialized || S == tsUnhandled;
}

// Makes two passes with the same filter: the first counts kept links so reserve allocates once,
// the second fills, so Count ends equal to the size.
TTaskReferenceArray TTaskServices::RequiredTasks(PExecuteStateTaskRecord Task) const {
  TTaskReferenceArray Result;
  if (!FTaskManager || !Task) return Result;
  std::size_t Count = 0;
  for (PTaskLinkRecord L = Task->RecRequiredHead; L; L = L->RecRequiredNext)
    if (!FExecutableTasksInSelectionOnly || Executable(L->RecRequiredTask)) ++Count;
  Result.reserve(Count);
  for (PTaskLinkRecord L = Task->RecRequiredHead; L; L = L->RecRequiredNext)
    if (!FExecutableTasksInSelectionOnly || Executable(L->RecRequiredTask))
      Result.push_back(L->RecRequiredTask);
  return Result;
}

int32_t TTaskServices::GetRootTaskCount() {
  std::lock_guard Lock(FCriticalSection);
  return FTaskManager ? int32_t(FRootTasks.size()) : 0;
}

PExecuteStateTaskRecord TTaskServices::GetRootTask(int32_t Index) {
  std::lock_guard Lock(FCriticalSection);
  // A negative index is rejected before the cast to size_t, so -1 and Count both give nullptr
  // rather than a wrapped index.
  if (!FTaskManager || Index < 0 || std::size_t(Index) >= FRootTasks.size()) return nullptr;
  return FRootTasks[std::size_t(Index)];
}

TTaskStatus TTaskServices::GetStatus(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  return FTaskManager && Task ? FTaskManager->GetStatus(Task) : tsUnInitialized;
}

TTaskReferenceArray TTaskServices::GetRequiredTasks(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  return RequiredTasks(Task);
}

UnicodeString TTaskServices::GetDescription(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  return FTaskManager && Task ? FTaskManager->GetDescription(Task) : UnicodeString();
}

UnicodeString TTaskServices::GetHint(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  return FTaskManager && Task ? FTaskManager->GetHint(Task) : UnicodeString();
}

TDateTime TTaskServices::GetSuccessfulExecuteTime(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  // A TDateTime of 0 is the empty answer for a missing manager or task.
  return FTaskManager && Task ? FTaskManager->GetSuccessfulExecuteTime(Task) : 0;
}

TSelectedState TTaskServices::GetSelectedState(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  return FTaskManager && Task ? FTaskManager->GetSelectedState(Task) : ssNotSelected;
}

bool TTaskServices::HasRequiredTasks(PExecuteStateTaskRecord Task) {
  std::lock_guard Lock(FCriticalSection);
  // Applies the same filter as GetRequiredTasks, so a task whose required tasks are all filtered
  // out reports false.
  return !RequiredTasks(Task).empty();
}

void TTaskServices::SetSelected(PExecuteStateTaskRecord Task, bool Selected) {
  std::lock_guard Lock(FCriticalSection);
  if (FTaskManager && Task) FTaskManager->SetSelected(Task, Selected);
}

void TTaskServices::SetSelectedStateAll(bool State) {
  std::lock_guard Lock(FCriticalSection);
  if (FTaskManager) FTaskManager->SetSelectedStateAll(State);
}

TSelectedState TTaskServices::GetSelectedStateAll() {
  std::lock_guard Lock(FCriticalSection);
  if (!FTaskManager) return ssNotSelected;
  // Example: if root A is selected and root B is unselected with status tsInitialized, the result
  // is ssSelectedByRef at B. If B's status were none of the three counted, the result would be
  // ssSelected.
  int32_t Selected = 0, Unselected = 0;
  for (PExecuteStateTaskRecord R : FRootTasks) {
    // Any state other than ssNotSelected counts as selected, while an unselected root counts only
    // in the three listed statuses.
    if (FTaskManager->GetSelectedState(R) != ssNotSelected) ++Selected;
    else if (const TTaskStatus S = FTaskManager->GetStatus(R);
             S == tsUnInitialized || S == tsInitialized || S == tsUnhandled)
      ++Unselected;
    // Returns early once both counts are positive, because later roots cannot change a mixed
    // answer.
    if (Selected > 0 && Unselected > 0) return ssSelectedByRef;
  }
  // With no roots, or only unselected roots in other statuses, both counts stay 0 and the answer
  // is ssNotSelected.
  return Selected > 0 ? ssSelected : ssNotSelected;
}

}  // namespace Vesk
