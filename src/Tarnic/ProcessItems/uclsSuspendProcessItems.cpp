#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"

#include "Tarnic/uclsScriptOwnership.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

[[noreturn]] void RaiseLastError() { RaiseOSError(GetLastOSError()); }

// The value of an optional Boolean, raising the acquire error of Owner when it cannot be had.
bool GetBoolean(const TComPtr<IValueProvider>& VP, const TObject* Owner, std::u16string_view Name) {
  bool Value = false;
  AcquireValue(Owner, Name, *VP, Value);
  return Value;
}

}  // namespace

// ---- Pause and ExitOnAbortRequest -----------------------------------------------------------------

void TPauseProcessItem::InternalExecute() {
  uint64_t WaitSet[2] = {FProcessingStateControl->GetUnPauseEvent(), 0};
  uint32_t Count = 1;
  if (FExitConditionValueProvider) WaitSet[Count++] = FProcessingStateControl->GetAbortEvent();
  if (!ResetEventHandle(WaitSet[0])) RaiseLastError();
  FProcessingStateControl->SetPauseState(true);
  struct TRunning {
    IProcessingStateControl* FControl;
    ~TRunning() { FControl->SetPauseState(false); }
  } Running{FProcessingStateControl.Get()};
  for (;;) {
    const uint32_t R = WaitForMultipleHandles(WaitSet, Count, false, INFINITE);
    bool Done = R == WAIT_OBJECT_0;
    // The abort event stays set: waking on it again would spin.
    if (R == WAIT_OBJECT_0 + 1) Count = 1;
    // A wait that cannot be made at all would fail again at once, for ever.
    if (R == WAIT_FAILED) throw EXmlProcessItem(UnicodeString(SWaitError));
    if (FExitConditionValueProvider && GetBoolean(FExitConditionValueProvider, this, SExitCondition)) {
      FFlowControl->ExecuteFlowControl(fcExit);
      Done = true;
    }
    if (Done) return;
  }
}

// ---- what Suspend waits on ------------------------------------------------------------------------

TOwnedHandleHandleObject::~TOwnedHandleHandleObject() { CloseHandle(FHandle); }

TDirectoryChangeHandleObject::TDirectoryChangeHandleObject(const UnicodeString& Path, bool WatchSubTree,
                                                           uint32_t NotifyFilter)
    : TWaitHandleObject(0) {
  auto Object = TDirectoryChangeObject::Create(OSNameFromUnicode(Path.view()).c_str(), WatchSubTree, NotifyFilter);
  if (!Object) RaiseLastError();
  FHandle = AddHandle(std::move(Object));
}

TDirectoryChangeHandleObject::~TDirectoryChangeHandleObject() { CloseHandle(FHandle); }

uint64_t TDirectoryChangeHandleObject::GetHandle() {
  if (FSignaled) {
    const auto Object = FindHandleOf<TDirectoryChangeObject>(FHandle);
    if (!Object || !Object->Next()) RaiseLastError();
  }
  FSignaled = false;
  return FHandle;
}

TWaitResult WaitForHandleObjects(TWaitHandleObject* const* HandleObjs, int32_t Count, uint32_t Timeout,
                                 bool WaitAll, int32_t& Index) {
  Index = -1;
  if (Count <= 0 || Count > static_cast<int32_t>(MAXIMUM_WAIT_OBJECTS)) return wrError;
  uint64_t Handles[MAXIMUM_WAIT_OBJECTS];
  for (int32_t I = 0; I < Count; ++I) Handles[I] = HandleObjs[I]->GetHandle();
  const uint32_t R = WaitForMultipleHandles(Handles, static_cast<uint32_t>(Count), WaitAll, Timeout);
  if (R == WAIT_TIMEOUT) return wrTimeout;
  if (R < WAIT_OBJECT_0 + static_cast<uint32_t>(Count)) {
    Index = static_cast<int32_t>(R - WAIT_OBJECT_0);
    return wrSignaled;
  }
  if (R >= WAIT_ABANDONED_0 && R < WAIT_ABANDONED_0 + static_cast<uint32_t>(Count)) {
    Index = static_cast<int32_t>(R - WAIT_ABANDONED_0);
    return wrAbandoned;
  }
  return wrError;
}

// ---- resume items ---------------------------------------------------------------------------------

TBaseResumeItem::TBaseResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl)
    : FConditionValueProvider(std::move(ConditionVP)),
      FProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)) {}

bool TBaseResumeItem::GetActive(TWaitHandleObject*&) {
  return !FConditionValueProvider || GetBoolean(FConditionValueProvider, this, SEnabled);
}

void TBaseResumeItem::AfterWait(TWaitHandleObject*& HandleObj, bool) {
  delete HandleObj;
  HandleObj = nullptr;
}

bool TResumeRequestResumeItem::GetActive(TWaitHandleObject*& HandleObj) {
  if (!TBaseResumeItem::GetActive(HandleObj)) return false;
  const uint64_t Event = FProcessingStateControl->GetUnPauseEvent();
  if (!ResetEventHandle(Event)) RaiseLastError();
  auto Wrapper = New<TWaitHandleObject>(Event);
  FProcessingStateControl->SetPauseState(true);
  HandleObj = Wrapper.release();
  return true;
}

void TResumeRequestResumeItem::AfterWait(TWaitHandleObject*& HandleObj, bool Signaled) {
  FProcessingStateControl->SetPauseState(false);
  TBaseResumeItem::AfterWait(HandleObj, Signaled);
}

bool TResumeBreakRequestResumeItem::GetActive(TWaitHandleObject*& HandleObj) {
  if (!TBaseResumeItem::GetActive(HandleObj)) return false;
  HandleObj = New<TWaitHandleObject>(FProcessingStateControl->GetAbortEvent()).release();
  return true;
}

void TResumeBreakRequestResumeItem::Execute() {
  TBaseResumeItem::Execute();
  if (!FIssueExitValueProvider || GetBoolean(FIssueExitValueProvider, this, SIssueExit))
    FProcessFlowControl->ExecuteFlowControl(fcExit);
}

bool TTimedResumeItem::GetActive(TWaitHandleObject*& HandleObj) {
  if (!TBaseResumeItem::GetActive(HandleObj)) return false;
  int64_t DueTime = 0;
  if (FDurationValueProvider) {
    int64_t Duration = 0;
    AcquireValue(this, SDuration, *FDurationValueProvider, Duration);
    DueTime = Duration < 0 ? 0 : -Duration;
  } else if (FAbsoluteTimeValueProvider) {
    AcquireValue(this, SAbsoluteTime, *FAbsoluteTimeValueProvider, DueTime);
  } else {
    RaiseAcquireError(this, SDurationOrAbsoluteTime);
  }
  auto Timer = TWaitableTimerObject::Create(true);
  if (!Timer) RaiseLastError();
  auto Wrapper = New<TOwnedHandleHandleObject>(AddHandle(Timer));
  if (!Timer->Set(DueTime, 0)) RaiseLastError();
  HandleObj = Wrapper.release();
  return true;
}

bool THandleResumeItem::GetActive(TWaitHandleObject*& HandleObj) {
  if (!TBaseResumeItem::GetActive(HandleObj)) return false;
  uint64_t Handle = 0;
  AcquireValue(this, SHandle, *FHandleValueProvider, Handle);
  HandleObj = New<TWaitHandleObject>(Handle).release();
  return true;
}

bool TDirectoryChangeResumeItem::GetActive(TWaitHandleObject*& HandleObj) {
  if (!TBaseResumeItem::GetActive(HandleObj)) return false;
  TObject* O = nullptr;
  TDirectoryChangeHandleObject* Object = nullptr;
  if (FHandleObjectValueProvider->GetValue(O) == sOk) {
    CheckLiveObject(this, O);
    Object = CheckedObjectCast<TDirectoryChangeHandleObject>(O);
  }
  if (!Object) throw EXmlProcessItem(UnicodeString(SDirectoryChangeHandleObject));
  HandleObj = Object;
  return true;
}

void TDirectoryChangeResumeItem::AfterWait(TWaitHandleObject*& HandleObj, bool Signaled) {
  // The script owns the object.
  static_cast<TDirectoryChangeHandleObject*>(HandleObj)->FSignaled = Signaled;
  HandleObj = nullptr;
}

// ---- Suspend --------------------------------------------------------------------------------------

void TSuspendProcessItem::InternalExecute() {
  std::vector<TBaseResumeItem*> Items;
  std::vector<TWaitHandleObject*> HandleObjs;
  Items.reserve(FResumeItemList.size());
  HandleObjs.reserve(FResumeItemList.size());
  // Every item that took part gets its AfterWait exactly once, also when the wait fails: wrappers and
  // timers are freed and a paused state is cleared before anything leaves.
  int32_t SignaledIndex = -1;
  bool AfterWaitDone = false;
  auto RunAfterWait = [&] {
    AfterWaitDone = true;
    for (std::size_t I = 0; I < Items.size(); ++I)
      Items[I]->AfterWait(HandleObjs[I], static_cast<int32_t>(I) == SignaledIndex);
  };
  try {
    for (const auto& Item : FResumeItemList) {
      TWaitHandleObject* HandleObj = nullptr;
      if (!Item->GetActive(HandleObj)) continue;
      Items.push_back(Item.get());
      HandleObjs.push_back(HandleObj);
    }
    if (Items.empty()) return;
    int32_t Index = -1;
    switch (WaitForHandleObjects(HandleObjs.data(), static_cast<int32_t>(HandleObjs.size()), INFINITE, false,
                                 Index)) {
      case wrSignaled: break;
      case wrAbandoned:
        SignaledIndex = Index;
        throw EXmlProcessItem(SWaitAbandoned, {Items[static_cast<std::size_t>(Index)]->ClassName()});
      default: throw EXmlProcessItem(UnicodeString(SWaitError));
    }
    SignaledIndex = Index;
    RunAfterWait();
  } catch (...) {
    if (!AfterWaitDone) RunAfterWait();
    throw;
  }
  Items[static_cast<std::size_t>(SignaledIndex)]->Execute();
}

// ---- the directory change object's statements -----------------------------------------------------

void TCreateDirectoryChangeObjectProcessItem::InternalExecute() {
  UnicodeString Directory;
  AcquireValue(this, SDirectory, *FDirectoryValueProvider, Directory);
  const bool WatchSubTree = GetBoolean(FWatchSubTreeValueProvider, this, SWatchSubTree);
  uint32_t NotifyFilter = 0;
  AcquireValue(this, SNotifyFilter, *FNotifyFilterValueProvider, NotifyFilter);
  auto Object = New<TDirectoryChangeHandleObject>(Directory, WatchSubTree, NotifyFilter);
  // The statement hands the object to the script, which frees it.
  TObject::MarkOwnedByScript(Object.get(), true);
  TResultCache& C = **FHandleObjectResultCache;
  ClearResultCache(C);
  C.RecValue.VObject = Object.release();
  C.RecValue.VType = bxObject;
  C.RecValueStatus = sOk;
}

namespace {
// A pointer to something already freed, or that was never an object, is refused: freeing it would
// corrupt the heap. A live one goes the way of every release by a script, which refuses what the
// script does not own (host objects, the exception a handler holds).
void FreeObjectOf(const TObject* Owner, TObject* O) {
  if (!O) return;
  CheckLiveObject(Owner, O);
  ReleaseScriptObject(Owner, O);
}
}  // namespace

void TFreeProcessItemExpression::InternalExecute() {
  TObject* O = nullptr;
  if (FValueProvider->GetValue(O) == sOk) FreeObjectOf(this, O);
}

void TFreeProcessItemIdentifier::InternalExecute() {
  TResultCache& C = **FResultCache;
  struct TClear {
    TResultCache& FCache;
    ~TClear() { ClearResultCache(FCache); }
  } Clear{C};
  if (C.RecValueStatus == sOk && C.RecValue.VType == bxObject) {
    TObject* O = C.RecValue.VObject;
    // Cleared first, so that the variable never names a freed object.
    ClearResultCache(C);
    FreeObjectOf(this, O);
  }
}

}  // namespace Vesk
