#include "Tarnic/ProcessItems/uclsSimulateUserInputProcessItems.h"

#include <chrono>
#include <thread>

#include "Platform/Classes/ClassesConsts.h"
#include "Masks/uclsMaskManager.h"
#include "Masks/uclsMasks.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/WinErrorCodes.h"
#include "Platform/Xml/MsXml.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsHandleTable.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

constexpr uint16_t VK_CONTROL = 17, VK_MENU = 18, VK_SHIFT = 16, VK_NUMPAD0 = 96, VK_V = 86;
// The buffer grows by this many records at a time.
constexpr std::size_t cInputGrowth = 16;

[[noreturn]] void RaiseLastError() { RaiseOSError(GetLastOSError()); }

template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  T Value{};
  if (!VP) RaiseAcquireError(Item, Name);
  AcquireValue(Item, Name, *VP, Value);
  return Value;
}

// A window handle read as the grammar's UInt64. No window has a handle past the Int64 range: such a
// value becomes -1, which the window functions answer as a window that does not exist.
int64_t ReadWindow(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  const auto Handle = Read<uint64_t>(VP, Item, Name);
  return Handle > uint64_t(INT64_MAX) ? -1 : static_cast<int64_t>(Handle);
}

void Store(PPResultCache Variable, const TBoxedValue& Value) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue = Value;
  C.RecValueStatus = sOk;
}
void StoreBoolean(PPResultCache Variable, bool Value) noexcept {
  TBoxedValue V;
  V.VBoolean = Value;
  V.VType = bxBoolean;
  Store(Variable, V);
}
void StoreUInt32(PPResultCache Variable, uint32_t Value) noexcept {
  TBoxedValue V;
  V.VUInt32 = Value;
  V.VType = bxUInt32;
  Store(Variable, V);
}
void StoreInt64(PPResultCache Variable, int64_t Value) noexcept {
  TBoxedValue V;
  V.VInt64 = Value;
  V.VType = bxInt64;
  Store(Variable, V);
}
void StoreText(PPResultCache Variable, UnicodeString Text) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue.SetUnicodeString(std::move(Text));
  C.RecValueStatus = sOk;
}

// The buffer an object value names; nil and anything but a buffer are the acquire error of Name (a nil
// buffer would take the events nowhere), a freed one the instance error.
TSendInputCache& ReadBuffer(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  if (!VP) RaiseAcquireError(Item, Name);
  return AcquireObjectOf<TSendInputCache>(Item, Name, *VP);
}

}  // namespace

// ---- the buffer ---------------------------------------------------------------------------------------

void TSendInputCache::Add(const tagINPUT& Input) {
  if (static_cast<std::size_t>(FCount) == FInput.size()) FInput.resize(FInput.size() + cInputGrowth);
  FInput[static_cast<std::size_t>(FCount)] = Input;
  ++FCount;
}

void TSendInputCache::AddKeyBoard(uint16_t wVk, uint16_t wScan, uint32_t dwFlags, uint32_t Time,
                                  uint64_t dwExtraInfo) {
  tagINPUT I{};
  I.type = INPUT_KEYBOARD;
  I.ki = {wVk, wScan, dwFlags, Time, dwExtraInfo};
  Add(I);
}

void TSendInputCache::AddMouse(uint32_t dwFlags, uint32_t dx, uint32_t dy, uint32_t mouseData, uint32_t Time,
                               uint64_t dwExtraInfo) {
  tagINPUT I{};
  I.type = INPUT_MOUSE;
  I.mi = {static_cast<int32_t>(dx), static_cast<int32_t>(dy), mouseData, dwFlags, Time, dwExtraInfo};
  Add(I);
}

void TSendInputCache::AddMouseAbsolute(uint32_t dwFlags, uint32_t dx, uint32_t dy, uint32_t mouseData,
                                       uint32_t Time, uint64_t dwExtraInfo) {
  int32_t Width = FScreenWidth, Height = FScreenHeight;
  if ((Width <= 0 || Height <= 0) && !GetScreenSize(Width, Height))
    RaiseOSError(WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
  // The products wrap at 32 bits, as the system's normalisation does.
  const uint32_t X = (dx * 65535u) / static_cast<uint32_t>(Width);
  const uint32_t Y = (dy * 65535u) / static_cast<uint32_t>(Height);
  AddMouse(dwFlags | MOUSEEVENTF_ABSOLUTE, X, Y, mouseData, Time, dwExtraInfo);
}

void TSendInputCache::AddNumPadDigits(uint32_t Value) {
  if (Value / 10 != 0) AddNumPadDigits(Value / 10);
  const auto Key = static_cast<uint16_t>(VK_NUMPAD0 + Value % 10);
  AddKeyBoard(Key, 0, 0, 0, 0);
  AddKeyBoard(Key, 0, KEYEVENTF_KEYUP, 0, 0);
}

void TSendInputCache::AddAltNumPadCode(uint16_t Code) {
  AddKeyBoard(VK_MENU, 0, 0, 0, 0);
  AddNumPadDigits(Code);
  AddKeyBoard(VK_MENU, 0, KEYEVENTF_KEYUP, 0, 0);
}

void TSendInputCache::AddKeyPresses(const UnicodeString& Input) {
  for (const char16_t C : Input.view()) {
    const int16_t Scan = VkKeyScanW(C);
    if (Scan == -1) {
      AddAltNumPadCode(C);
      continue;
    }
    const auto Key = static_cast<uint16_t>(Scan & 0xFF);
    const bool Shift = (Scan & 0x100) != 0;  // Ctrl and Alt of the shift state are not pressed
    if (Shift) AddKeyBoard(VK_SHIFT, 0, 0, 0, 0);
    AddKeyBoard(Key, 0, 0, 0, 0);
    AddKeyBoard(Key, 0, KEYEVENTF_KEYUP, 0, 0);
    if (Shift) AddKeyBoard(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0, 0);
  }
}

void TSendInputCache::Send() {
  if (FCount == 0) return;
  if (SendInputRecords(FInput.data(), static_cast<uint32_t>(FCount)) != static_cast<uint32_t>(FCount))
    RaiseLastError();
  FCount = 0;
}

uint32_t PutTextOnClipboard(const UnicodeString& Text) {
  uint32_t Sequence = 0;
  if (!PutTextOnClipboardX(Text, Sequence)) RaiseLastError();
  return Sequence;
}

// ---- input statements ---------------------------------------------------------------------------------

void TAbstractSendInputProcessItem::InternalExecute() {
  if (FInputCacheProvider) {
    AddInputs(ReadBuffer(FInputCacheProvider.Get(), this, u"InputCache"));
    return;
  }
  TSendInputCache Cache;
  // What was added before a failure is still injected, as one call.
  try {
    AddInputs(Cache);
  } catch (...) {
    Cache.Send();
    throw;
  }
  Cache.Send();
}

void TAbstractKeySendInputProcessItem::AddInputs(TSendInputCache& Cache) {
  const auto VK = Read<uint32_t>(FKeyCacheProvider.Get(), this, u"Key");
  if (VK >= 0x10000)
    throw EXmlProcessItem(SErrorAcquiringBecause,
                          {ClassName(), UnicodeString(u"Key"), Format(SNotAVirtualKey, {VK})});
  AddKeyInput(Cache, static_cast<uint16_t>(VK));
}

void TKeyDownProcessItem::AddKeyInput(TSendInputCache& Cache, uint16_t VK) { Cache.AddKeyBoard(VK, 0, 0, 0, 0); }
void TKeyUpProcessItem::AddKeyInput(TSendInputCache& Cache, uint16_t VK) {
  Cache.AddKeyBoard(VK, 0, KEYEVENTF_KEYUP, 0, 0);
}
void TKeyPressProcessItem::AddKeyInput(TSendInputCache& Cache, uint16_t VK) {
  Cache.AddKeyBoard(VK, 0, 0, 0, 0);
  Cache.AddKeyBoard(VK, 0, KEYEVENTF_KEYUP, 0, 0);
}

void TStaticKeyPressProcessItem::AddInputs(TSendInputCache& Cache) {
  Cache.AddKeyBoard(static_cast<uint16_t>(FVK), 0, 0, 0, 0);
  Cache.AddKeyBoard(static_cast<uint16_t>(FVK), 0, KEYEVENTF_KEYUP, 0, 0);
}

void TTextProcessItem::AddInputs(TSendInputCache& Cache) {
  Cache.AddKeyPresses(Read<UnicodeString>(FTextValueProvider.Get(), this, u"Text"));
}

void TCtrlVProcessItem::AddInputs(TSendInputCache& Cache) {
  // The clipboard changes now, also when the keys wait in a buffer.
  if (FTextValueProvider) PutTextOnClipboard(Read<UnicodeString>(FTextValueProvider.Get(), this, u"Text"));
  Cache.AddKeyBoard(VK_CONTROL, 0, 0, 0, 0);
  Cache.AddKeyBoard(VK_V, 0, 0, 0, 0);
  Cache.AddKeyBoard(VK_V, 0, KEYEVENTF_KEYUP, 0, 0);
  Cache.AddKeyBoard(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0, 0);
}

void TAbstractMouseSendInputProcessItem::AddInputs(TSendInputCache& Cache) {
  uint32_t X = 0, Y = 0;
  if (FXPosProvider) X = Read<uint32_t>(FXPosProvider.Get(), this, u"Xpos");
  if (FYPosProvider) Y = Read<uint32_t>(FYPosProvider.Get(), this, u"Ypos");
  if (FHandleProvider) {
    const int64_t Window = ReadWindow(FHandleProvider.Get(), this, u"Handle");
    int32_t CX = static_cast<int32_t>(X), CY = static_cast<int32_t>(Y);
    if (!FXPosProvider || !FYPosProvider) {
      int32_t Width = 0, Height = 0;
      if (!GetClientSize(Window, Width, Height)) RaiseLastError();
      if (!FXPosProvider) CX = Width / 2;
      if (!FYPosProvider) CY = Height / 2;
    }
    if (!ClientToScreen(Window, CX, CY)) RaiseLastError();
    X = static_cast<uint32_t>(CX);
    Y = static_cast<uint32_t>(CY);
  }
  AddMouseInput(Cache, X, Y);
}

void TMouseLeftClickProcessItem::AddMouseInput(TSendInputCache& Cache, uint32_t X, uint32_t Y) {
  Cache.AddMouseAbsolute(MOUSEEVENTF_MOVE, X, Y, 0, 0, 0);
  Cache.AddMouse(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0, 0);
  Cache.AddMouse(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0, 0);
}

void TCreateBufferProcessItem::InternalExecute() {
  auto Cache = New<TSendInputCache>();
  TObject::MarkOwnedByScript(Cache.get(), true);
  TBoxedValue V;
  V.VObject = Cache.release();  // the script's from here on
  V.VType = bxObject;
  Store(FBufferVariableRec, V);
}

void TSendBufferProcessItem::InternalExecute() { ReadBuffer(FBufferValueProvider.Get(), this, u"Buffer").Send(); }

void TWaitProcessItem::InternalExecute() {
  const auto Time = Read<uint32_t>(FTimeValueProvider.Get(), this, u"Time");
  if (Time == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(Time));
}

void TBeepProcessItem::InternalExecute() { BeepX(); }

// ---- window trees -------------------------------------------------------------------------------------

namespace {

void AddTreeEntries(TWindowMapRecord& Record) {
  std::vector<int64_t> Descendants;
  EnumDescendantWindows(Record.RecHandle, Descendants);
  for (const int64_t Child : Descendants) {
    bool Mapped = true;  // a window whose state cannot be read is not skipped
    IsWindowMapped(Child, Mapped);
    if (!Mapped) continue;
    auto* Entry = new TWindowMapRecord{Child};
    if (Record.RecLast) Record.RecLast->RecNext = Entry;
    else Record.RecFirst = Entry;
    Record.RecLast = Entry;
    AddTreeEntries(*Entry);
  }
}

}  // namespace

PWindowMapRecord BuildWindowTree(int64_t Window) {
  if (!RequireDisplay()) RaiseLastError();
  auto* Root = new TWindowMapRecord{Window};
  try {
    AddTreeEntries(*Root);
  } catch (...) {
    FreeWindowTree(Root);
    throw;
  }
  return Root;
}

void FreeWindowTree(PWindowMapRecord Tree) noexcept {
  if (!Tree) return;
  for (PWindowMapRecord E = Tree->RecFirst; E;) {
    PWindowMapRecord Next = E->RecNext;
    FreeWindowTree(E);
    E = Next;
  }
  delete Tree;
}

// ---- patterns -----------------------------------------------------------------------------------------

void TMappedWindow::AddChild(std::unique_ptr<TMappedWindow> Window) { FChildWindows.push_back(std::move(Window)); }

TMappedWindow* TMappedWindow::GetChildWindow(int32_t Index) const {
  if (Index < 0 || Index >= ChildWindowCount()) throw EListError(ClassesConsts::SListIndexError, {int64_t{Index}});
  return FChildWindows[static_cast<std::size_t>(Index)].get();
}

void TMappedWindow::WindowUnMatch() noexcept {
  FWindowMapRecord = nullptr;
  for (auto& C : FChildWindows) C->WindowUnMatch();
}

bool TMappedWindow::MatchMappedWindow(PWindowMapRecord R, const UnicodeString& ClassName,
                                      const UnicodeString& Text) {
  if (FClassMask && !FClassMask->Matches(ClassName)) return false;
  if (FTextMask && !FTextMask->Matches(Text)) return false;
  if (FSkipChildren || FChildWindows.empty()) {
    FWindowMapRecord = R;
    return true;
  }
  const int32_t Last = ChildWindowCount() - 1;
  int32_t Cursor = 0;
  for (PWindowMapRecord E = R->RecFirst; E; E = E->RecNext) {
    const UnicodeString EClass = GetWindowClassNameString(E->RecHandle), EText = GetWindowTextString(E->RecHandle);
    for (int32_t A = Cursor; A <= Last; ++A) {
      TMappedWindow& Child = *FChildWindows[static_cast<std::size_t>(A)];
      if (Child.FWindowMapRecord) {
        if (A == Cursor + 1) Cursor = A + 1;
        continue;
      }
      if (Child.MatchMappedWindow(E, EClass, EText)) {
        if (A <= Cursor + 1) Cursor = A + 1;
        break;
      }
    }
  }
  for (int32_t A = Cursor; A <= Last; ++A)
    if (FChildWindows[static_cast<std::size_t>(A)]->FRequired) {
      WindowUnMatch();
      return false;
    }
  FWindowMapRecord = R;
  return true;
}

bool TMatchWindow::Matches() {
  if (FConditionProvider) {
    bool Value = false;
    if (FConditionProvider->GetValue(Value) != sOk) throw EXmlProcessItem(UnicodeString(SInvalidCondition));
    if (!Value) return false;
  }
  const PWindowMapRecord Root = FRootWindowIntf->GetRootWindow();
  if (!FRootWindow || !FRootWindow->MatchMappedWindow(Root, GetWindowClassNameString(Root->RecHandle),
                                                      GetWindowTextString(Root->RecHandle)))
    return false;
  if (!FAfterMatchCondition) return true;
  bool Value = false;
  if (FAfterMatchCondition->GetValue(Value) != sOk) {
    FRootWindow->WindowUnMatch();
    throw EXmlProcessItem(UnicodeString(SInvalidAfterMatchCondition));
  }
  if (!Value) FRootWindow->WindowUnMatch();
  return Value;
}

namespace {

class TMatchWindowFunction : public TBoxedValueFunctionValueProvider {
  VESK_CLASS(TMatchWindowFunction, TBoxedValueFunctionValueProvider)
  using TBoxedValueFunctionValueProvider::GetValue;
  TMatchWindowFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TBoxedValueFunctionValueProvider(Cls, Args), FMappedWindow(static_cast<TMappedWindow*>(Args.Context)) {}
  bool IsDeterministic() override { return false; }
  TProviderResult GetValue(TBoxedValue& Value) override {
    if (!FMappedWindow->FWindowMapRecord) return eInvalidParameter;
    FHandle = FMappedWindow->FWindowMapRecord->RecHandle;
    Value.VInt64 = FHandle;
    Value.VType = bxInt64;
    return sOk;
  }

 private:
  int64_t FHandle = 0;
  TMappedWindow* FMappedWindow;
};

}  // namespace

const TFunctionClass cMatchWindowFunctionClass{u"TMatchWindowFunction"_us, nullptr, 0, false, bxVariant,
                                               &MakeFunction<TMatchWindowFunction>};

// ---- WindowIteration ----------------------------------------------------------------------------------

TIterateWindowsProcessItem::TIterateWindowsProcessItem(
    IProcessFlowControl* ProcessFlowControl, PPResultCache HandleVC, PPResultCache IsWindowVisibleVC,
    PPResultCache WindowClassnameVC, PPResultCache WindowTextVC, PPResultCache ThreadIDVC,
    PPResultCache ProcessIDVC, TComPtr<IValueProvider> FilterThreadIDProvider,
    TComPtr<IValueProvider> FilterActiveOnlyProvider, TComPtr<IValueProvider> FilterShowingOnlyProvider)
    : FHandleVC(HandleVC),
      FIsWindowVisibleVC(IsWindowVisibleVC),
      FWindowClassnameVC(WindowClassnameVC),
      FWindowTextVC(WindowTextVC),
      FThreadIDVC(ThreadIDVC),
      FProcessIDVC(ProcessIDVC),
      FProcessFlowControl(ProcessFlowControl),
      FFilterThreadIDProvider(std::move(FilterThreadIDProvider)),
      FFilterActiveOnlyProvider(std::move(FilterActiveOnlyProvider)),
      FFilterShowingOnlyProvider(std::move(FilterShowingOnlyProvider)) {
  FMaskManager = New<TMaskManager>();
  FMaskManager->SetCaseSensitive(true);
  FMaskManager->SetRepeatingGroup(true);
}

TIterateWindowsProcessItem::~TIterateWindowsProcessItem() {
  FreeRootWindow();
  // The patterns hold masks of the manager: they go first.
  for (auto& M : FMatchWindows) M->SetRootWindow(nullptr);
}

IProcessItemList* TIterateWindowsProcessItem::GetOtherwiseProcessItems() {
  if (!FOtherwiseProcessItems) FOtherwiseProcessItems = New<TOwnedProcessItemList>(this);
  return FOtherwiseProcessItems.Get();
}

IProcessItemList* TIterateWindowsProcessItem::GetAfterIterationProcessItems() {
  if (!FAfterIterationProcessItems) FAfterIterationProcessItems = New<TOwnedProcessItemList>(this);
  return FAfterIterationProcessItems.Get();
}

std::unique_ptr<TMappedWindow> TIterateWindowsProcessItem::NewMappedWindow(const UnicodeString& ClassMask,
                                                                           const UnicodeString& TextMask,
                                                                           bool UseClassMask, bool UseTextMask) {
  return New<TMappedWindow>(UseClassMask ? FMaskManager->NewObject(ClassMask) : nullptr,
                            UseTextMask ? FMaskManager->NewObject(TextMask) : nullptr);
}

TMatchWindow* TIterateWindowsProcessItem::NewMatchWindow(TComPtr<IValueProvider> ConditionProvider) {
  FMatchWindows.push_back(New<TMatchWindow>(this, this, std::move(ConditionProvider)));
  return FMatchWindows.back().Get();
}

void TIterateWindowsProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  switch (Command) {
    case fcBreak: Allowed = true; break;
    case fcExit:
    case fcReRaiseException:
      if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
      break;
    default: break;
  }
}

void TIterateWindowsProcessItem::ExecuteFlowControl(TFlowControl Command) {
  switch (Command) {
    case fcBreak: FBreakSignal = true; break;
    case fcExit:
    case fcReRaiseException:
      FBreakSignal = true;
      if (FProcessFlowControl) FProcessFlowControl->ExecuteFlowControl(Command);
      break;
    default: break;
  }
}

PWindowMapRecord TIterateWindowsProcessItem::GetRootWindow() {
  if (!FRootWindow) FRootWindow = BuildWindowTree(FWindowsHandle);
  return FRootWindow;
}

void TIterateWindowsProcessItem::FreeRootWindow() noexcept {
  FreeWindowTree(FRootWindow);
  FRootWindow = nullptr;
}

bool TIterateWindowsProcessItem::VisitWindow(int64_t Window) {
  FWindowsHandle = Window;
  const bool Visible = IsWindowVisible(Window);
  if (FShowingOnly && !Visible) return true;
  const uint32_t ProcessID = GetWindowProcessId(Window);
  if (FFilterActiveOnly && !IsActiveDesktopWindow(Window)) return true;
  // As its variable is declared: a Cardinal, which holds every X11 window id.
  if (FHandleVC) StoreUInt32(FHandleVC, static_cast<uint32_t>(Window));
  if (FThreadIDVC) StoreUInt32(FThreadIDVC, ProcessID);
  if (FProcessIDVC) StoreUInt32(FProcessIDVC, ProcessID);
  if (FWindowClassnameVC) StoreText(FWindowClassnameVC, GetWindowClassNameString(Window));
  if (FWindowTextVC) StoreText(FWindowTextVC, GetWindowTextString(Window));
  if (FIsWindowVisibleVC) StoreBoolean(FIsWindowVisibleVC, Visible);

  struct TVisitEnd {
    TIterateWindowsProcessItem& Item;
    TMatchWindow* Matched = nullptr;
    ~TVisitEnd() {
      if (Matched && Matched->RootWindow()) Matched->RootWindow()->WindowUnMatch();
      Item.FreeRootWindow();
    }
  } End{*this};
  const auto Stops = [](TExecuteKind K) { return K == ekBreak || K == ekBreakExit || K == exReRaiseException; };
  bool AnyMatched = false;
  for (auto& M : FMatchWindows) {
    if (!M->Matches()) continue;
    AnyMatched = true;
    End.Matched = M.Get();
    const TExecuteKind K = M->ExecuteItems();
    M->RootWindow()->WindowUnMatch();
    End.Matched = nullptr;
    if (Stops(K)) return false;
  }
  if (!AnyMatched && FOtherwiseProcessItems && Stops(FOtherwiseProcessItems->ExecuteItems())) return false;
  return true;
}

void TIterateWindowsProcessItem::InternalExecute() {
  struct TRestore {
    bool& Signal;
    bool Saved;
    ~TRestore() { Signal = Saved; }
  } Restore{FBreakSignal, FBreakSignal};
  FBreakSignal = false;
  if (!RequireDisplay()) RaiseLastError();
  std::vector<int64_t> Windows;
  do {
    FFilterThreadID = 0;
    if (FFilterThreadIDProvider) {
      // A filter that cannot be read would widen the visit to every window.
      const auto Filter = Read<int64_t>(FFilterThreadIDProvider.Get(), this, u"FilterThreadID");
      FFilterThreadID = static_cast<uint32_t>(Filter);
    }
    FFilterActiveOnly = FFilterActiveOnlyProvider && Read<bool>(FFilterActiveOnlyProvider.Get(), this, u"ActiveOnly");
    FShowingOnly = FFilterShowingOnlyProvider && Read<bool>(FFilterShowingOnlyProvider.Get(), this, u"ShowingOnly");
    if (!EnumTopLevelWindows(FFilterThreadID, Windows)) RaiseLastError();
    for (const int64_t W : Windows)
      if (!VisitWindow(W)) break;
    if (FBreakSignal) break;
    if (FAfterIterationProcessItems) FAfterIterationProcessItems->ExecuteItems();
  } while (!FBreakSignal);
}

// ---- the other window statements ----------------------------------------------------------------------

void TWaitForWindowProcessItem::InternalExecute() {
  const int64_t Window = ReadWindow(FHandleProvider.Get(), this, u"Handle");
  [[maybe_unused]] const auto TimeOut = Read<uint32_t>(FTimeOutProvider.Get(), this, u"Ttimeout");
  if (!RequireDisplay()) RaiseLastError();
  // The server answers for every window at once: a window that exists has answered.
  StoreBoolean(FIsErrorVariableRec, WindowExists(Window));
}

void TPasteToWindowProcessItem::InternalExecute() {
  if (FTextValueProvider) PutTextOnClipboard(Read<UnicodeString>(FTextValueProvider.Get(), this, u"Text"));
  const int64_t Window = ReadWindow(FHandleProvider.Get(), this, u"Handle");
  [[maybe_unused]] const auto TimeOut = Read<uint32_t>(FTimeOutProvider.Get(), this, u"Timeout");
  if (!RequireDisplay()) RaiseLastError();
  // X has no paste message: the window gets the focus and the paste keys.
  bool Ok = WindowExists(Window) && SetForegroundWindowX(Window);
  if (Ok) {
    const tagINPUT Keys[4] = {{INPUT_KEYBOARD, {.ki = {VK_CONTROL, 0, 0, 0, 0}}},
                              {INPUT_KEYBOARD, {.ki = {VK_V, 0, 0, 0, 0}}},
                              {INPUT_KEYBOARD, {.ki = {VK_V, 0, KEYEVENTF_KEYUP, 0, 0}}},
                              {INPUT_KEYBOARD, {.ki = {VK_CONTROL, 0, KEYEVENTF_KEYUP, 0, 0}}}};
    Ok = SendInputRecords(Keys, 4) == 4;
  }
  if (FIsErrorVariableRec) StoreBoolean(FIsErrorVariableRec, Ok);
}

void TTextToClipboardProcessItem::InternalExecute() {
  const uint32_t Sequence = PutTextOnClipboard(Read<UnicodeString>(FTextValueProvider.Get(), this, u"Text"));
  if (FSequenceVariableRec) StoreUInt32(FSequenceVariableRec, Sequence);
}

void TSetForegroundWindowProcessItem::InternalExecute() {
  const auto Window = Read<uint64_t>(FHandleValueProvider.Get(), this, u"Handle");
  if (Window > uint64_t(INT64_MAX) || !SetForegroundWindowX(static_cast<int64_t>(Window))) RaiseLastError();
}

void TWaitForInputIdleProcessItem::InternalExecute() {
  const auto Process = Read<uint64_t>(FHandleValueProvider.Get(), this, u"Handle");
  const auto Time = Read<uint32_t>(FTimeValueProvider.Get(), this, u"Time");
  if (WaitForInputIdleX(Process, Time) == WAIT_FAILED) RaiseLastError();
}

namespace {

void FillWindowElement(MsXml::IXMLDOMDocument3& Document, MsXml::IXMLDOMElement& Element, PWindowMapRecord R,
                       bool ReportHandle) {
  Element.setAttribute(u"WindowClassMask"_us, Variant(EscapeMaskText(GetWindowClassNameString(R->RecHandle))));
  Element.setAttribute(u"WindowTextMask"_us, Variant(EscapeMaskText(GetWindowTextString(R->RecHandle))));
  if (ReportHandle) Element.setAttribute(u"Handle"_us, Variant(Format(u"%x", {R->RecHandle})));
  for (PWindowMapRecord E = R->RecFirst; E; E = E->RecNext) {
    auto Child = Supports<MsXml::IXMLDOMElement>(
        Document.createNode(Variant(int32_t{1}), u"Window"_us, UnicodeString(SSimulateUserInputNamespace)));
    Element.appendChild(Child.Get());
    FillWindowElement(Document, *Child, E, ReportHandle);
  }
}

}  // namespace

void TReportWindowTreeProcessItem::InternalExecute() {
  const auto Window = Read<uint64_t>(FHandleValueProvider.Get(), this, u"Handle");
  const bool ReportHandle =
      FReportHandleValueProvider && Read<bool>(FReportHandleValueProvider.Get(), this, u"ReportHandle");
  if (Window > uint64_t(INT64_MAX) || !WindowExists(static_cast<int64_t>(Window))) {
    if (!RequireDisplay()) RaiseLastError();
    RaiseOSError(WinError::ERROR_INVALID_WINDOW_HANDLE);
  }
  struct TTree {
    PWindowMapRecord Root;
    ~TTree() { FreeWindowTree(Root); }
  } Tree{BuildWindowTree(static_cast<int64_t>(Window))};
  auto Document = MsXml::NewDomDocument();
  const UnicodeString Namespace(SSimulateUserInputNamespace);
  auto Root = Supports<MsXml::IXMLDOMElement>(Document->createNode(Variant(int32_t{1}), u"Window"_us, Namespace));
  // Made in the namespace, the element is written with its "xmlns" declaration; setting the attribute
  // as well would write it twice, which is no XML.
  Document->appendChild(Root.Get());
  FillWindowElement(*Document, *Root, Tree.Root, ReportHandle);
  StoreText(FOutputVariableRec, Document->xml());
}

}  // namespace Vesk
