// The status statements: the text of the current status level or of one further out, and a block
// that opens a level around its body and closes it however the body ends.
//
// Every request goes to the status service, which only queues it: the worker thread never waits for
// the display.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsShowStatusUtils.h"

namespace Vesk {

class TBaseStatusProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseStatusProcessItem, TBaseConditionalProcessItem)
  explicit TBaseStatusProcessItem(TComPtr<IShowStatus> AShowStatus) noexcept
      : FShowStatus(std::move(AShowStatus)) {}

 protected:
  TComPtr<IShowStatus> FShowStatus;
};

class TShowStatusProcessItem : public TBaseStatusProcessItem {
  VESK_CLASS(TShowStatusProcessItem, TBaseStatusProcessItem)
  TShowStatusProcessItem(TComPtr<IShowStatus> AShowStatus,
                         TComPtr<IValueProvider> AShowStatusValueProvider) noexcept
      : TBaseStatusProcessItem(std::move(AShowStatus)),
        FShowStatusValueProvider(std::move(AShowStatusValueProvider)) {}

 protected:
  void InternalExecute() override;
  // Fails with the acquire error unless the text is delivered (a lossy conversion is accepted).
  UnicodeString Text();
  TComPtr<IValueProvider> FShowStatusValueProvider;
};

// The text goes to the level Depth places below the current one.
class TDepthStatusProcessItem : public TShowStatusProcessItem {
  VESK_CLASS(TDepthStatusProcessItem, TShowStatusProcessItem)
  TDepthStatusProcessItem(TComPtr<IShowStatus> AShowStatus, TComPtr<IValueProvider> AShowStatusValueProvider,
                          uint32_t Depth) noexcept
      : TShowStatusProcessItem(std::move(AShowStatus), std::move(AShowStatusValueProvider)), FDepth(Depth) {}

 protected:
  void InternalExecute() override;

 private:
  uint32_t FDepth;
};

class TClearStatusProcessItem : public TBaseStatusProcessItem {
  VESK_CLASS(TClearStatusProcessItem, TBaseStatusProcessItem)
  using TBaseStatusProcessItem::TBaseStatusProcessItem;

 protected:
  void InternalExecute() override { FShowStatus->ShowNull(); }
};

class TDepthClearStatusProcessItem : public TBaseStatusProcessItem {
  VESK_CLASS(TDepthClearStatusProcessItem, TBaseStatusProcessItem)
  TDepthClearStatusProcessItem(TComPtr<IShowStatus> AShowStatus, uint32_t Depth) noexcept
      : TBaseStatusProcessItem(std::move(AShowStatus)), FDepth(Depth) {}

 protected:
  void InternalExecute() override;

 private:
  uint32_t FDepth;
};

// "Status.Block": a run that opened a level closes exactly one, also when an exception passes.
class TStatusBlockProcessItem : public TConditionalBreakableBlockProcessItem {
  VESK_CLASS(TStatusBlockProcessItem, TConditionalBreakableBlockProcessItem)
  // Either text provider may be null.
  TStatusBlockProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IShowStatus> AShowStatus,
                          TComPtr<IValueProvider> TextVP, TComPtr<IValueProvider> LeaveTextVP)
      : TConditionalBreakableBlockProcessItem(ProcessFlowControl),
        FTextVP(std::move(TextVP)),
        FLeaveTextVP(std::move(LeaveTextVP)),
        FShowStatus(std::move(AShowStatus)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FTextVP;
  TComPtr<IValueProvider> FLeaveTextVP;
  TComPtr<IShowStatus> FShowStatus;
};

}  // namespace Vesk
