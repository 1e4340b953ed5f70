// The simulated-input statements: keys, texts and mouse clicks injected into the desktop's input (at
// once, or collected in a buffer and sent later), the clipboard, waits and beeps, and the window
// statements: WindowIteration, which visits the top-level windows again and again and runs the blocks
// of the patterns that a window's tree of child windows matches, ReportWindowTree, which writes such a
// pattern for a window, and WaitForWindow, SetForegroundWindow, PasteToWindow, CopyTextToClipboard,
// WaitForIdleTimeOut.
//
// The desktop is an X11 display reached through Utils/uclsWindowUtils.h: window handles are X11 window
// ids, a window's "thread" is its process. Without a display a statement that needs one raises the
// system's error; buffers fill without one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Utils/uclsWindowUtils.h"

namespace Vesk {

// The mask classes stay out of this header: their record kinds share names with the loaders' grammar.
template <class CharT>
class TMaskManagerT;
template <class CharT>
class TMaskObjectT;
using TMaskManager = TMaskManagerT<char16_t>;
using TMaskObject = TMaskObjectT<char16_t>;

// Input records waiting to be injected, in order. Records beyond Count are stale.
class TSendInputCache : public TObject {
  VESK_CLASS(TSendInputCache, TObject)
  // Absolute mouse positions are normalised to the display's screen.
  TSendInputCache() = default;
  // ... or to a screen of this size, display or not.
  TSendInputCache(int32_t ScreenWidth, int32_t ScreenHeight) noexcept
      : FScreenWidth(ScreenWidth), FScreenHeight(ScreenHeight) {}

  void Add(const tagINPUT& Input);
  void AddKeyBoard(uint16_t wVk, uint16_t wScan, uint32_t dwFlags, uint32_t Time, uint64_t dwExtraInfo);
  void AddMouse(uint32_t dwFlags, uint32_t dx, uint32_t dy, uint32_t mouseData, uint32_t Time,
                uint64_t dwExtraInfo);
  // Pixel coordinates, normalised to 0..65535 over the screen.
  void AddMouseAbsolute(uint32_t dwFlags, uint32_t dx, uint32_t dy, uint32_t mouseData, uint32_t Time,
                        uint64_t dwExtraInfo);
  // The records that type Input, one UTF-16 code unit after the other.
  void AddKeyPresses(const UnicodeString& Input);
  // Injects every record and empties the buffer; on failure raises the system's error and keeps them.
  void Send();

  int32_t Count() const noexcept { return FCount; }
  const tagINPUT& Input(int32_t Index) const noexcept { return FInput[static_cast<std::size_t>(Index)]; }

 private:
  void AddNumPadDigits(uint32_t Value);
  void AddAltNumPadCode(uint16_t Code);

  std::vector<tagINPUT> FInput;  // its length is the capacity
  int32_t FCount = 0;
  int32_t FScreenWidth = 0, FScreenHeight = 0;  // 0: the display's
};

// Writes Text to the clipboard and returns the clipboard's sequence number; raises the system's error.
uint32_t PutTextOnClipboard(const UnicodeString& Text);

// ---- input statements ---------------------------------------------------------------------------------

class TAbstractSendInputProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TAbstractSendInputProcessItem, TBaseConditionalProcessItem)
  explicit TAbstractSendInputProcessItem(TComPtr<IValueProvider> AInputCacheProvider)
      : FInputCacheProvider(std::move(AInputCacheProvider)) {}
  // The events of one run, added to Cache.
  virtual void AddInputs(TSendInputCache& Cache) = 0;

 protected:
  void InternalExecute() override;
  TComPtr<IValueProvider> FInputCacheProvider;  // "BO"; null when absent
};

class TAbstractKeySendInputProcessItem : public TAbstractSendInputProcessItem {
  VESK_CLASS(TAbstractKeySendInputProcessItem, TAbstractSendInputProcessItem)
  TAbstractKeySendInputProcessItem(TComPtr<IValueProvider> AInputCacheProvider,
                                   TComPtr<IValueProvider> AKeyCacheProvider)
      : TAbstractSendInputProcessItem(std::move(AInputCacheProvider)),
        FKeyCacheProvider(std::move(AKeyCacheProvider)) {}
  void AddInputs(TSendInputCache& Cache) override;
  virtual void AddKeyInput(TSendInputCache& Cache, uint16_t VK) = 0;

 protected:
  TComPtr<IValueProvider> FKeyCacheProvider;
};

class TKeyDownProcessItem : public TAbstractKeySendInputProcessItem {
  VESK_CLASS(TKeyDownProcessItem, TAbstractKeySendInputProcessItem)
  using TAbstractKeySendInputProcessItem::TAbstractKeySendInputProcessItem;
  void AddKeyInput(TSendInputCache& Cache, uint16_t VK) override;
};
class TKeyUpProcessItem : public TAbstractKeySendInputProcessItem {
  VESK_CLASS(TKeyUpProcessItem, TAbstractKeySendInputProcessItem)
  using TAbstractKeySendInputProcessItem::TAbstractKeySendInputProcessItem;
  void AddKeyInput(TSendInputCache& Cache, uint16_t VK) override;
};
class TKeyPressProcessItem : public TAbstractKeySendInputProcessItem {
  VESK_CLASS(TKeyPressProcessItem, TAbstractKeySendInputProcessItem)
  using TAbstractKeySendInputProcessItem::TAbstractKeySendInputProcessItem;
  void AddKeyInput(TSendInputCache& Cache, uint16_t VK) override;
};

class TStaticKeyPressProcessItem : public TAbstractSendInputProcessItem {
  VESK_CLASS(TStaticKeyPressProcessItem, TAbstractSendInputProcessItem)
  TStaticKeyPressProcessItem(TComPtr<IValueProvider> AInputCacheProvider, uint32_t VK)
      : TAbstractSendInputProcessItem(std::move(AInputCacheProvider)), FVK(VK) {}
  void AddInputs(TSendInputCache& Cache) override;

 private:
  uint32_t FVK;
};

class TTextProcessItem : public TAbstractSendInputProcessItem {
  VESK_CLASS(TTextProcessItem, TAbstractSendInputProcessItem)
  TTextProcessItem(TComPtr<IValueProvider> AInputCacheProvider, TComPtr<IValueProvider> ATextValueProvider)
      : TAbstractSendInputProcessItem(std::move(AInputCacheProvider)),
        FTextValueProvider(std::move(ATextValueProvider)) {}
  void AddInputs(TSendInputCache& Cache) override;

 private:
  TComPtr<IValueProvider> FTextValueProvider;
};

class TCtrlVProcessItem : public TAbstractSendInputProcessItem {
  VESK_CLASS(TCtrlVProcessItem, TAbstractSendInputProcessItem)
  TCtrlVProcessItem(TComPtr<IValueProvider> AInputCacheProvider, TComPtr<IValueProvider> ATextValueProvider)
      : TAbstractSendInputProcessItem(std::move(AInputCacheProvider)),
        FTextValueProvider(std::move(ATextValueProvider)) {}
  void AddInputs(TSendInputCache& Cache) override;

 private:
  TComPtr<IValueProvider> FTextValueProvider;  // null when absent
};

class TAbstractMouseSendInputProcessItem : public TAbstractSendInputProcessItem {
  VESK_CLASS(TAbstractMouseSendInputProcessItem, TAbstractSendInputProcessItem)
  TAbstractMouseSendInputProcessItem(TComPtr<IValueProvider> InputCacheProvider,
                                     TComPtr<IValueProvider> HandleProvider, TComPtr<IValueProvider> XPosProvider,
                                     TComPtr<IValueProvider> YPosProvider)
      : TAbstractSendInputProcessItem(std::move(InputCacheProvider)),
        FHandleProvider(std::move(HandleProvider)),
        FXPosProvider(std::move(XPosProvider)),
        FYPosProvider(std::move(YPosProvider)) {}
  void AddInputs(TSendInputCache& Cache) override;
  virtual void AddMouseInput(TSendInputCache& Cache, uint32_t X, uint32_t Y) = 0;

 protected:
  TComPtr<IValueProvider> FHandleProvider, FXPosProvider, FYPosProvider;  // each null when absent
};

class TMouseLeftClickProcessItem : public TAbstractMouseSendInputProcessItem {
  VESK_CLASS(TMouseLeftClickProcessItem, TAbstractMouseSendInputProcessItem)
  using TAbstractMouseSendInputProcessItem::TAbstractMouseSendInputProcessItem;
  void AddMouseInput(TSendInputCache& Cache, uint32_t X, uint32_t Y) override;
};

class TCreateBufferProcessItem : public TBaseProcessItem {
  VESK_CLASS(TCreateBufferProcessItem, TBaseProcessItem)
  explicit TCreateBufferProcessItem(PPResultCache BufferVariableRec) noexcept
      : FBufferVariableRec(BufferVariableRec) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FBufferVariableRec;
};

class TSendBufferProcessItem : public TBaseProcessItem {
  VESK_CLASS(TSendBufferProcessItem, TBaseProcessItem)
  explicit TSendBufferProcessItem(TComPtr<IValueProvider> BufferValueProvider)
      : FBufferValueProvider(std::move(BufferValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FBufferValueProvider;  // null when absent
};

class TWaitProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TWaitProcessItem, TBaseConditionalProcessItem)
  explicit TWaitProcessItem(TComPtr<IValueProvider> ATimeValueProvider)
      : FTimeValueProvider(std::move(ATimeValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FTimeValueProvider;
};

class TBeepProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBeepProcessItem, TBaseConditionalProcessItem)

 protected:
  void InternalExecute() override;
};

// ---- windows ------------------------------------------------------------------------------------------

// One node of a window's tree: the window and the list of its visible descendants.
struct TWindowMapRecord {
  int64_t RecHandle = 0;
  TWindowMapRecord* RecNext = nullptr;
  TWindowMapRecord* RecFirst = nullptr;
  TWindowMapRecord* RecLast = nullptr;
};
using PWindowMapRecord = TWindowMapRecord*;

// The tree of Window: every descendant whose own window is mapped, in the desktop's order, each expanded
// the same way (a descendant thus appears under every mapped ancestor in the tree). Free with
// FreeWindowTree; raises the system's error without a display.
PWindowMapRecord BuildWindowTree(int64_t Window);
void FreeWindowTree(PWindowMapRecord Tree) noexcept;

// One "Window" pattern element.
class TMappedWindow : public TObject {
  VESK_CLASS(TMappedWindow, TObject)
  // Null masks match anything; the masks belong to the iteration's manager.
  TMappedWindow(TMaskObject* ClassMask, TMaskObject* TextMask) noexcept
      : FClassMask(ClassMask), FTextMask(TextMask) {}
  void AddChild(std::unique_ptr<TMappedWindow> Window);
  // Raises the list's range error outside 0..ChildWindowCount-1.
  TMappedWindow* GetChildWindow(int32_t Index) const;
  int32_t ChildWindowCount() const noexcept { return static_cast<int32_t>(FChildWindows.size()); }
  // This element and every nested one unmatched.
  void WindowUnMatch() noexcept;
  // The tree match of this element against Record, whose window has these class name and text.
  bool MatchMappedWindow(PWindowMapRecord Record, const UnicodeString& ClassName, const UnicodeString& Text);

  PWindowMapRecord FWindowMapRecord = nullptr;  // the window matched; null when unmatched
  bool FSkipChildren = false;
  bool FRequired = true;

 private:
  TMaskObject* FClassMask;
  TMaskObject* FTextMask;
  std::vector<std::unique_ptr<TMappedWindow>> FChildWindows;
};

// What a match window asks of its iteration: the tree of the window being visited.
class IRootWindow {
 public:
  virtual PWindowMapRecord GetRootWindow() = 0;

 protected:
  ~IRootWindow() = default;
};

// One "MatchWindow": its list is the content of its "Block".
class TMatchWindow : public TOwnedProcessItemList {
  VESK_CLASS(TMatchWindow, TOwnedProcessItemList)
  TMatchWindow(IProcessFlowControl* ProcessFlowControl, IRootWindow* RootWindowIntf,
               TComPtr<IValueProvider> ConditionProvider)
      : TOwnedProcessItemList(ProcessFlowControl),
        FConditionProvider(std::move(ConditionProvider)),
        FRootWindowIntf(RootWindowIntf) {}
  bool Matches();
  void SetRootWindow(std::unique_ptr<TMappedWindow> Window) { FRootWindow = std::move(Window); }
  TMappedWindow* RootWindow() const noexcept { return FRootWindow.get(); }
  TComPtr<IValueProvider> FAfterMatchCondition;  // null when absent

 private:
  std::unique_ptr<TMappedWindow> FRootWindow;
  TComPtr<IValueProvider> FConditionProvider;
  IRootWindow* FRootWindowIntf;
};

// The function a "WindowsHandle" attribute declares (context: its pattern element): the handle of the
// window the element is matched to, no value while it is unmatched.
extern const TFunctionClass cMatchWindowFunctionClass;

class TIterateWindowsProcessItem : public TBaseProcessItem, public IProcessFlowControl, public IRootWindow {
  VESK_CLASS(TIterateWindowsProcessItem, TBaseProcessItem)
  TIterateWindowsProcessItem(IProcessFlowControl* ProcessFlowControl, PPResultCache HandleVC,
                             PPResultCache IsWindowVisibleVC, PPResultCache WindowClassnameVC,
                             PPResultCache WindowTextVC, PPResultCache ThreadIDVC, PPResultCache ProcessIDVC,
                             TComPtr<IValueProvider> FilterThreadIDProvider,
                             TComPtr<IValueProvider> FilterActiveOnlyProvider,
                             TComPtr<IValueProvider> FilterShowingOnlyProvider);
  ~TIterateWindowsProcessItem() override;

  IProcessItemList* GetOtherwiseProcessItems();
  IProcessItemList* GetAfterIterationProcessItems();
  // A pattern element whose masks (each used only when asked for) go into this iteration's manager.
  std::unique_ptr<TMappedWindow> NewMappedWindow(const UnicodeString& ClassMask, const UnicodeString& TextMask,
                                                 bool UseClassMask, bool UseTextMask);
  TMatchWindow* NewMatchWindow(TComPtr<IValueProvider> ConditionProvider);

  // IProcessFlowControl
  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  void ExecuteFlowControl(TFlowControl Command) override;
  // IRootWindow
  PWindowMapRecord GetRootWindow() override;

 protected:
  void InternalExecute() override;

 private:
  // False when the visit asks to stop the enumeration.
  bool VisitWindow(int64_t Window);
  void FreeRootWindow() noexcept;

  PWindowMapRecord FRootWindow = nullptr;
  std::vector<TComPtr<TMatchWindow>> FMatchWindows;
  PPResultCache FHandleVC, FIsWindowVisibleVC, FWindowClassnameVC, FWindowTextVC, FThreadIDVC, FProcessIDVC;
  int64_t FWindowsHandle = 0;
  IProcessFlowControl* FProcessFlowControl;
  POwnedProcessItemList FOtherwiseProcessItems, FAfterIterationProcessItems;
  std::unique_ptr<TMaskManager> FMaskManager;  // the masks of every pattern
  TComPtr<IValueProvider> FFilterThreadIDProvider, FFilterActiveOnlyProvider, FFilterShowingOnlyProvider;
  uint32_t FFilterThreadID = 0;
  bool FFilterActiveOnly = false, FShowingOnly = false, FBreakSignal = false;
};

class TWaitForWindowProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TWaitForWindowProcessItem, TBaseConditionalProcessItem)
  TWaitForWindowProcessItem(TComPtr<IValueProvider> HandleProvider, TComPtr<IValueProvider> TimeOutProvider,
                            PPResultCache IsErrorVariableRec)
      : FHandleProvider(std::move(HandleProvider)),
        FTimeOutProvider(std::move(TimeOutProvider)),
        FIsErrorVariableRec(IsErrorVariableRec) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FHandleProvider, FTimeOutProvider;
  PPResultCache FIsErrorVariableRec;
};

class TPasteToWindowProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TPasteToWindowProcessItem, TBaseConditionalProcessItem)
  TPasteToWindowProcessItem(TComPtr<IValueProvider> ATextValueProvider, TComPtr<IValueProvider> HandleProvider,
                            TComPtr<IValueProvider> TimeOutProvider, PPResultCache IsErrorVariableRec)
      : FTextValueProvider(std::move(ATextValueProvider)),
        FHandleProvider(std::move(HandleProvider)),
        FTimeOutProvider(std::move(TimeOutProvider)),
        FIsErrorVariableRec(IsErrorVariableRec) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FTextValueProvider, FHandleProvider, FTimeOutProvider;
  PPResultCache FIsErrorVariableRec;  // null when absent
};

class TTextToClipboardProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TTextToClipboardProcessItem, TBaseConditionalProcessItem)
  TTextToClipboardProcessItem(TComPtr<IValueProvider> ATextValueProvider, PPResultCache SequenceVariableRec)
      : FTextValueProvider(std::move(ATextValueProvider)), FSequenceVariableRec(SequenceVariableRec) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FTextValueProvider;
  PPResultCache FSequenceVariableRec;  // null when absent
};

class TSetForegroundWindowProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TSetForegroundWindowProcessItem, TBaseConditionalProcessItem)
  explicit TSetForegroundWindowProcessItem(TComPtr<IValueProvider> AHandleValueProvider)
      : FHandleValueProvider(std::move(AHandleValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FHandleValueProvider;
};

class TWaitForInputIdleProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TWaitForInputIdleProcessItem, TBaseConditionalProcessItem)
  TWaitForInputIdleProcessItem(TComPtr<IValueProvider> AHandleValueProvider,
                               TComPtr<IValueProvider> ATimeValueProvider)
      : FHandleValueProvider(std::move(AHandleValueProvider)), FTimeValueProvider(std::move(ATimeValueProvider)) {}

 protected:
  void InternalExecute() override;

 private:
  TComPtr<IValueProvider> FHandleValueProvider, FTimeValueProvider;
};

class TReportWindowTreeProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TReportWindowTreeProcessItem, TBaseConditionalProcessItem)
  TReportWindowTreeProcessItem(TComPtr<IValueProvider> AHandleValueProvider,
                               TComPtr<IValueProvider> AReportHandle, PPResultCache OutputVariableRec)
      : FOutputVariableRec(OutputVariableRec),
        FHandleValueProvider(std::move(AHandleValueProvider)),
        FReportHandleValueProvider(std::move(AReportHandle)) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FOutputVariableRec;
  TComPtr<IValueProvider> FHandleValueProvider, FReportHandleValueProvider;
};

}  // namespace Vesk
