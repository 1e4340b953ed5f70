// The loader of the simulated-input module, in the namespace of scripts followed by "-simulateuserinput".
//
// "WindowIteration" holds either its match windows (each a "Window" pattern and a "Block"), then
// "Otherwise" and "AfterIteration", or plain statements, which follow the iteration in the enclosing
// list and may name its variables. The iteration, match window and pattern element being loaded are
// kept in backup scopes, so that iterations nest in blocks and patterns in patterns.
#pragma once

#include <vector>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsSimulateUserInputProcessItems.h"

namespace Vesk {

class TSimulateUserInputXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TSimulateUserInputXMLLoader, TAbstractProcessItemXMLLoader)
  TSimulateUserInputXMLLoader() = default;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct TSetForegroundWindowAttributes {
    PXmlAttribute Condition, Handle;
  };
  struct TMouseLeftClickAttributes {
    PXmlAttribute Condition, BO, Handle, XPos, YPos;
  };
  struct TReportWindowTreeAttributes {
    PXmlAttribute Condition, Handle, ReportHandle, Output;
  };
  struct TBeepAttributes {
    PXmlAttribute Condition;
  };
  struct TWaitForWindowAttributes {
    PXmlAttribute Condition, Handle, Timeout, Output;
  };
  struct TWaitForIdleTimeOutAttributes {
    PXmlAttribute Condition, Handle, Time;
  };
  struct TCtrlVAttributes {
    PXmlAttribute Condition, BO, Text;
  };
  struct TWaitAttributes {
    PXmlAttribute Condition, Time;
  };
  struct TSendBufferAttributes {
    PXmlAttribute Condition, BO;
  };
  struct TPasteToWindowAttributes {
    PXmlAttribute Condition, Text, Handle, Timeout, Output;
  };
  struct TCopyTextToClipboardAttributes {
    PXmlAttribute Condition, Text, Sequence;
  };
  struct TCreateBufferAttributes {
    PXmlAttribute Condition, Identifier;
  };
  struct TKeyAttributes {
    PXmlAttribute Condition, BO, VK;
  };
  struct TTextAttributes {
    PXmlAttribute Condition, BO, Text;
  };
  struct TEnterAttributes {
    PXmlAttribute Condition, BO;
  };
  struct TWindowIterationAttributes {
    PXmlAttribute Condition, IsWindowVisible, WindowClassname, WindowText, ThreadID, ProcessID, Handle,
        FilterThreadID, FilterShowingOnly, FilterActiveOnly;
  };
  struct TMatchWindowAttributes {
    PXmlAttribute Condition, AfterMatchCondition;
  };
  struct TWindowAttributes {
    PXmlAttribute WindowsHandle, WindowClassMask, WindowTextMask, SkipChildren, Required, Handle;
  };

  void StartKey(TElementContext& Context);
  void StartEnter(TElementContext& Context);
  void StartText(TElementContext& Context);
  void StartCtrlV(TElementContext& Context);
  void StartMouseLeftClick(TElementContext& Context);
  void StartCreateBuffer(TElementContext& Context);
  void StartSendBuffer(TElementContext& Context);
  void StartWait(TElementContext& Context);
  void StartBeep(TElementContext& Context);
  void StartWaitForIdleTimeOut(TElementContext& Context);
  void StartSetForegroundWindow(TElementContext& Context);
  void StartWaitForWindow(TElementContext& Context);
  void StartPasteToWindow(TElementContext& Context);
  void StartCopyTextToClipboard(TElementContext& Context);
  void StartReportWindowTree(TElementContext& Context);
  void StartWindowIteration(TElementContext& Context);
  void EndWindowIteration(TElementContext& Context);
  void StartMatchWindow(TElementContext& Context);
  void EndMatchWindow(TElementContext& Context);
  void StartWindow(TElementContext& Context);
  void EndWindow(TElementContext& Context);
  void StartBlock(TElementContext& Context);
  void StartOtherwise(TElementContext& Context);
  void StartAfterIteration(TElementContext& Context);
  void EndBody(TElementContext& Context);
  TIterateWindowsProcessItem& Iteration() const;

  TSetForegroundWindowAttributes FSetForegroundWindowAttributes{};
  TMouseLeftClickAttributes FMouseLeftClickAttributes{};
  TReportWindowTreeAttributes FReportWindowTreeAttributes{};
  TBeepAttributes FBeepAttributes{};
  TWaitForWindowAttributes FWaitForWindowAttributes{};
  TWaitForIdleTimeOutAttributes FWaitForIdleTimeOutAttributes{};
  TCtrlVAttributes FCtrlVAttributes{};
  TWaitAttributes FWaitAttributes{};
  TSendBufferAttributes FSendBufferAttributes{};
  TPasteToWindowAttributes FPasteToWindowAttributes{};
  TCopyTextToClipboardAttributes FCopyTextToClipboardAttributes{};
  TCreateBufferAttributes FCreateBufferAttributes{};
  TKeyAttributes FKeyAttributes{};
  TTextAttributes FTextAttributes{};
  TEnterAttributes FEnterAttributes{};
  TWindowIterationAttributes FWindowIterationAttributes{};
  TMatchWindowAttributes FMatchWindowAttributes{};
  TWindowAttributes FWindowAttributes{};

  // The iteration being loaded; null outside "WindowIteration".
  TIterateWindowsProcessItem* FIterateWindowsProcessItem = nullptr;
  // The match window and the pattern element being loaded.
  struct TMatchState {
    TMatchWindow* MatchWindow;
    TMappedWindow* Window;
  } FMatch{};
  // The "AfterMatchCondition" texts of the open match windows, innermost last; compiled at "Block".
  std::vector<std::pair<bool, UnicodeString>> FAfterMatchConditions;
};

}  // namespace Vesk
