// The statements that cooperate with the user's Pause and Stop, and Suspend: the worker blocks in one
// wait on the handle table until one of the resume conditions fires (the user resumes or stops, a time
// comes, an event is set, a folder changes), then runs that condition's statements.
//
// The host's events, the timers and the change notifications are handle-table numbers; a resume item
// hands Suspend a small wrapper of the number to wait on for one execution. Everything here runs on
// the worker thread; only the host's events are set from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uintProcessingStateControl.h"

namespace Vesk {

// ---- Pause and ExitOnAbortRequest -----------------------------------------------------------------

// Halts until the user resumes; with an exit condition it also wakes when the user stops, and leaves
// the enclosing routine when the condition holds after any wake-up.
class TPauseProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TPauseProcessItem, TBaseConditionalProcessItem)
  TPauseProcessItem(TComPtr<IValueProvider> ExitConditionValueProvider,
                    TComPtr<IProcessingStateControl> ProcessingStateControl, IProcessFlowControl* FlowControl)
      : FFlowControl(FlowControl),
        FExitConditionValueProvider(std::move(ExitConditionValueProvider)),
        FProcessingStateControl(std::move(ProcessingStateControl)) {}

 protected:
  void InternalExecute() override;

 private:
  IProcessFlowControl* FFlowControl;
  TComPtr<IValueProvider> FExitConditionValueProvider;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
};

class TExitOnAbortRequestProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TExitOnAbortRequestProcessItem, TBaseConditionalProcessItem)
  TExitOnAbortRequestProcessItem(IProcessFlowControl* FlowControl,
                                 TComPtr<IProcessingStateControl> ProcessingStateControl)
      : FFlowControl(FlowControl), FProcessingStateControl(std::move(ProcessingStateControl)) {}

 protected:
  void InternalExecute() override {
    if (FProcessingStateControl->GetAbortRequestRC()) FFlowControl->ExecuteFlowControl(fcExit);
  }

 private:
  IProcessFlowControl* FFlowControl;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
};

// ---- what Suspend waits on ------------------------------------------------------------------------

// A handle-table number to wait on. Destroying the wrapper leaves the handle open.
class TWaitHandleObject : public TObject {
  VESK_CLASS(TWaitHandleObject, TObject)
  explicit TWaitHandleObject(uint64_t Handle) noexcept : FHandle(Handle) {}
  virtual uint64_t GetHandle() { return FHandle; }

 protected:
  uint64_t FHandle;
};

// Closes its handle when destroyed.
class TOwnedHandleHandleObject : public TWaitHandleObject {
  VESK_CLASS(TOwnedHandleHandleObject, TWaitHandleObject)
  using TWaitHandleObject::TWaitHandleObject;
  ~TOwnedHandleHandleObject() override;
};

// The script's directory change object: lives from CreateDirectoryChangeObject until the script frees
// it, and remembers whether its last change ended a wait, so the next wait waits for a new change.
class TDirectoryChangeHandleObject : public TWaitHandleObject {
  VESK_CLASS(TDirectoryChangeHandleObject, TWaitHandleObject)
  // Raises the system's error when the folder cannot be watched.
  TDirectoryChangeHandleObject(const UnicodeString& Path, bool WatchSubTree, uint32_t NotifyFilter);
  ~TDirectoryChangeHandleObject() override;
  // Re-arms first when the last wait was ended by this object.
  uint64_t GetHandle() override;
  bool FSignaled = false;
};

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Waits on the handles of the objects (at most MAXIMUM_WAIT_OBJECTS); Index tells which one ended it.
TWaitResult WaitForHandleObjects(TWaitHandleObject* const* HandleObjs, int32_t Count, uint32_t Timeout,
                                 bool WaitAll, int32_t& Index);

// ---- Suspend and its resume items -----------------------------------------------------------------

// A resume condition with its statements; their flow control reaches the Suspend's enclosing list.
class TBaseResumeItem : public TObject {
  VESK_CLASS(TBaseResumeItem, TObject)
  TBaseResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl);
  IProcessItemList* ProcessItems() const noexcept { return FProcessItems.Get(); }
  // Runs the statements.
  virtual void Execute() { FProcessItems->ExecuteItems(); }
  // Whether the item takes part in this Suspend; when it does, HandleObj is what it waits on.
  virtual bool GetActive(TWaitHandleObject*& HandleObj);
  // Called once the wait ended (or failed) for every item that took part; frees what GetActive made.
  virtual void AfterWait(TWaitHandleObject*& HandleObj, bool Signaled);

 protected:
  TComPtr<IValueProvider> FConditionValueProvider;
  POwnedProcessItemList FProcessItems;
};

// "Resume.ResumeRequest": the user resumes; the host shows the program as paused meanwhile.
class TResumeRequestResumeItem : public TBaseResumeItem {
  VESK_CLASS(TResumeRequestResumeItem, TBaseResumeItem)
  TResumeRequestResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl,
                           TComPtr<IProcessingStateControl> ProcessingStateControl)
      : TBaseResumeItem(std::move(ConditionVP), ProcessFlowControl),
        FProcessingStateControl(std::move(ProcessingStateControl)) {}
  bool GetActive(TWaitHandleObject*& HandleObj) override;
  void AfterWait(TWaitHandleObject*& HandleObj, bool Signaled) override;

 private:
  TComPtr<IProcessingStateControl> FProcessingStateControl;
};

// "Resume.BreakRequest": the user stops; after its statements it leaves the enclosing routine unless
// "IssueExit" is False.
class TResumeBreakRequestResumeItem : public TBaseResumeItem {
  VESK_CLASS(TResumeBreakRequestResumeItem, TBaseResumeItem)
  TResumeBreakRequestResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl,
                                TComPtr<IProcessingStateControl> ProcessingStateControl,
                                TComPtr<IValueProvider> IssueExitValueProvider)
      : TBaseResumeItem(std::move(ConditionVP), ProcessFlowControl),
        FProcessFlowControl(ProcessFlowControl),
        FProcessingStateControl(std::move(ProcessingStateControl)),
        FIssueExitValueProvider(std::move(IssueExitValueProvider)) {}
  void Execute() override;
  bool GetActive(TWaitHandleObject*& HandleObj) override;

 private:
  IProcessFlowControl* FProcessFlowControl;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<IValueProvider> FIssueExitValueProvider;
};

// "Resume.Timed": a duration (100 ns units) elapses or an absolute UTC file time comes; a timer of its
// own for each Suspend.
class TTimedResumeItem : public TBaseResumeItem {
  VESK_CLASS(TTimedResumeItem, TBaseResumeItem)
  TTimedResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl,
                   TComPtr<IValueProvider> DurationValueProvider,
                   TComPtr<IValueProvider> AbsoluteTimeValueProvider)
      : TBaseResumeItem(std::move(ConditionVP), ProcessFlowControl),
        FDurationValueProvider(std::move(DurationValueProvider)),
        FAbsoluteTimeValueProvider(std::move(AbsoluteTimeValueProvider)) {}
  bool GetActive(TWaitHandleObject*& HandleObj) override;

 private:
  TComPtr<IValueProvider> FDurationValueProvider;
  TComPtr<IValueProvider> FAbsoluteTimeValueProvider;
};

// "Resume.EventHandle": a handle that the script holds is signalled.
class THandleResumeItem : public TBaseResumeItem {
  VESK_CLASS(THandleResumeItem, TBaseResumeItem)
  THandleResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl,
                    TComPtr<IValueProvider> HandleValueProvider)
      : TBaseResumeItem(std::move(ConditionVP), ProcessFlowControl),
        FHandleValueProvider(std::move(HandleValueProvider)) {}
  bool GetActive(TWaitHandleObject*& HandleObj) override;

 private:
  TComPtr<IValueProvider> FHandleValueProvider;
};

// "Resume.DirectoryChange": the script's directory change object fires.
class TDirectoryChangeResumeItem : public TBaseResumeItem {
  VESK_CLASS(TDirectoryChangeResumeItem, TBaseResumeItem)
  TDirectoryChangeResumeItem(TComPtr<IValueProvider> ConditionVP, IProcessFlowControl* ProcessFlowControl,
                             TComPtr<IValueProvider> HandleObjectValueProvider)
      : TBaseResumeItem(std::move(ConditionVP), ProcessFlowControl),
        FHandleObjectValueProvider(std::move(HandleObjectValueProvider)) {}
  bool GetActive(TWaitHandleObject*& HandleObj) override;
  void AfterWait(TWaitHandleObject*& HandleObj, bool Signaled) override;

 private:
  TComPtr<IValueProvider> FHandleObjectValueProvider;
};

class TSuspendProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TSuspendProcessItem, TBaseConditionalProcessItem)
  TSuspendProcessItem(TComPtr<IProcessingStateControl> ProcessingStateControl,
                      IProcessFlowControl* FlowControl)
      : FFlowControl(FlowControl), FProcessingStateControl(std::move(ProcessingStateControl)) {}
  // Appends Item, which the Suspend then owns.
  void AddResumeItem(std::unique_ptr<TBaseResumeItem> Item) { FResumeItemList.push_back(std::move(Item)); }
  IProcessFlowControl* FlowControl() const noexcept { return FFlowControl; }

 protected:
  void InternalExecute() override;

 private:
  IProcessFlowControl* FFlowControl;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  std::vector<std::unique_ptr<TBaseResumeItem>> FResumeItemList;
};

// ---- the directory change object's statements -----------------------------------------------------

class TCreateDirectoryChangeObjectProcessItem : public TBaseProcessItem {
  VESK_CLASS(TCreateDirectoryChangeObjectProcessItem, TBaseProcessItem)
  TCreateDirectoryChangeObjectProcessItem(TComPtr<IValueProvider> DirectoryValueProvider,
                                          TComPtr<IValueProvider> WatchSubTreeValueProvider,
                                          TComPtr<IValueProvider> NotifyFilterValueProvider,
                                          PPResultCache HandleObjectResultCache)
      : FDirectoryValueProvider(std::move(DirectoryValueProvider)),
        FWatchSubTreeValueProvider(std::move(WatchSubTreeValueProvider)),
        FNotifyFilterValueProvider(std::move(NotifyFilterValueProvider)),
        FHandleObjectResultCache(HandleObjectResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FDirectoryValueProvider;
  TComPtr<IValueProvider> FWatchSubTreeValueProvider;
  TComPtr<IValueProvider> FNotifyFilterValueProvider;
  PPResultCache FHandleObjectResultCache;
};

// Frees the object an expression yields; no value frees nothing.
class TFreeProcessItemExpression : public TBaseConditionalProcessItem {
  VESK_CLASS(TFreeProcessItemExpression, TBaseConditionalProcessItem)
  explicit TFreeProcessItemExpression(TComPtr<IValueProvider> AValueProvider)
      : FValueProvider(std::move(AValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FValueProvider;
};

// Frees the object a variable holds and clears the variable, whatever it held.
class TFreeProcessItemIdentifier : public TBaseConditionalProcessItem {
  VESK_CLASS(TFreeProcessItemIdentifier, TBaseConditionalProcessItem)
  explicit TFreeProcessItemIdentifier(PPResultCache AResultCache) noexcept : FResultCache(AResultCache) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FResultCache;
};

}  // namespace Vesk
