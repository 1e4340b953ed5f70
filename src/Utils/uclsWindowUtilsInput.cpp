// Simulated keyboard and mouse input through XTest.
//
// Keyboard records name virtual keys; each becomes the key symbol of that key on a US layout and is
// pressed on whatever key code the server maps the symbol to. A character without a key (an Alt and
// numeric-keypad group) is typed on a spare key code that is mapped to it for the moment of the press.
#include "Utils/uclsWindowUtils.h"

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsWindowUtilsX11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <vector>

namespace Vesk {

using WindowUtilsX11::WithDisplay;
using WindowUtilsX11::X11;
using namespace WinError;

namespace {

// The XTest extension's client library, opened with the first injection.
#define VESK_XTST_FUNCTIONS(X)                                                                              \
  X(XTestQueryExtension) X(XTestFakeKeyEvent) X(XTestFakeButtonEvent) X(XTestFakeMotionEvent)               \
  X(XTestFakeRelativeMotionEvent)
VESK_LAZY_LIBRARY(TXTstLibrary, "libXtst.so.6", VESK_XTST_FUNCTIONS)

// Reached only once TXTstLibrary::Get() answered a table.
const TXTstLibrary& XTst() noexcept { return *TXTstLibrary::Get(); }

constexpr uint16_t VK_MENU = 18, VK_NUMPAD0 = 96, VK_NUMPAD9 = 105;

// The US layout: the virtual key and Shift of each printable ASCII character from 0x20.
struct TKeyOf {
  uint8_t Vk;
  bool Shift;
};
constexpr std::array<TKeyOf, 95> cUsKeys = [] {
  std::array<TKeyOf, 95> T{};
  const auto Set = [&T](char C, uint8_t Vk, bool Shift) { T[static_cast<std::size_t>(C - 0x20)] = {Vk, Shift}; };
  Set(' ', 0x20, false);
  for (char C = '0'; C <= '9'; ++C) Set(C, static_cast<uint8_t>(C), false);
  for (char C = 'a'; C <= 'z'; ++C) Set(C, static_cast<uint8_t>(C - 'a' + 'A'), false);
  for (char C = 'A'; C <= 'Z'; ++C) Set(C, static_cast<uint8_t>(C), true);
  const char* Shifted = ")!@#$%^&*(";
  for (int D = 0; D < 10; ++D) Set(Shifted[D], static_cast<uint8_t>('0' + D), true);
  Set(';', 0xBA, false), Set(':', 0xBA, true), Set('=', 0xBB, false), Set('+', 0xBB, true);
  Set(',', 0xBC, false), Set('<', 0xBC, true), Set('-', 0xBD, false), Set('_', 0xBD, true);
  Set('.', 0xBE, false), Set('>', 0xBE, true), Set('/', 0xBF, false), Set('?', 0xBF, true);
  Set('`', 0xC0, false), Set('~', 0xC0, true), Set('[', 0xDB, false), Set('{', 0xDB, true);
  Set('\\', 0xDC, false), Set('|', 0xDC, true), Set(']', 0xDD, false), Set('}', 0xDD, true);
  Set('\'', 0xDE, false), Set('"', 0xDE, true);
  return T;
}();

// The key symbol of a virtual key; NoSymbol for keys this layer does not know.
KeySym SymbolOf(uint16_t Vk) {
  if (Vk >= '0' && Vk <= '9') return XK_0 + (Vk - '0');
  if (Vk >= 'A' && Vk <= 'Z') return XK_a + (Vk - 'A');
  if (Vk >= VK_NUMPAD0 && Vk <= VK_NUMPAD9) return XK_KP_0 + (Vk - VK_NUMPAD0);
  if (Vk >= 0x70 && Vk <= 0x87) return XK_F1 + (Vk - 0x70);
  switch (Vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0C: return XK_Clear;
    case 0x0D: return XK_Return;
    case 0x10: case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0x11: case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0x12: case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Page_Up;
    case 0x22: return XK_Page_Down;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2C: return XK_Print;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0x5D: return XK_Menu;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return NoSymbol;
  }
}

bool IsKey(const tagINPUT& I, uint16_t Vk, bool Up) {
  return I.type == INPUT_KEYBOARD && I.ki.wVk == Vk && ((I.ki.dwFlags & KEYEVENTF_KEYUP) != 0) == Up;
}
bool IsNumPadDigit(const tagINPUT& I) {
  return I.type == INPUT_KEYBOARD && I.ki.wVk >= VK_NUMPAD0 && I.ki.wVk <= VK_NUMPAD9;
}

// The length of an Alt-numeric-keypad group at Inputs[0] (Alt down, digit downs and ups, Alt up) and its
// code; 0 when none starts there.
uint32_t AltNumPadGroup(const tagINPUT* Inputs, uint32_t Count, uint32_t& Code) {
  if (Count < 4 || !IsKey(Inputs[0], VK_MENU, false)) return 0;
  uint32_t I = 1;
  Code = 0;
  while (I + 1 < Count && IsNumPadDigit(Inputs[I]) && IsKey(Inputs[I], Inputs[I].ki.wVk, false) &&
         IsKey(Inputs[I + 1], Inputs[I].ki.wVk, true)) {
    Code = Code * 10 + (Inputs[I].ki.wVk - VK_NUMPAD0);
    if (Code > 0x10FFFF) return 0;
    I += 2;
  }
  if (I == 1 || I >= Count || !IsKey(Inputs[I], VK_MENU, true)) return 0;
  return I + 1;
}

class TInjector {
 public:
  explicit TInjector(Display* Dpy) : FDpy(Dpy) {}
  ~TInjector() { ReleaseHeld(); }

  bool Key(uint16_t Vk, bool Up) {
    const KeySym Sym = SymbolOf(Vk);
    const KeyCode Code = Sym == NoSymbol ? 0 : X11().XKeysymToKeycode(FDpy, Sym);
    if (!Code) return false;
    if (!XTst().XTestFakeKeyEvent(FDpy, Code, Up ? False : True, CurrentTime)) return false;
    if (Up) {
      std::erase(FHeld, Code);
    } else if (std::find(FHeld.begin(), FHeld.end(), Code) == FHeld.end()) {
      FHeld.push_back(Code);
    }
    return true;
  }

  // Types the character of Code on a spare key code mapped to it for the press.
  bool Character(uint32_t Code) {
    const KeySym Sym = Code < 0x100 ? KeySym(Code) : KeySym(0x01000000 | Code);
    int Min = 0, Max = 0, PerCode = 0;
    X11().XDisplayKeycodes(FDpy, &Min, &Max);
    KeySym* Map = X11().XGetKeyboardMapping(FDpy, static_cast<KeyCode>(Min), Max - Min + 1, &PerCode);
    if (!Map) return false;
    int Spare = 0;
    for (int K = Max; K >= Min && !Spare; --K) {
      bool Empty = true;
      for (int L = 0; L < PerCode; ++L) Empty = Empty && Map[(K - Min) * PerCode + L] == NoSymbol;
      if (Empty) Spare = K;
    }
    X11().XFree(Map);
    if (!Spare) return false;
    KeySym Syms[2] = {Sym, Sym};
    X11().XChangeKeyboardMapping(FDpy, Spare, 2, Syms, 1);
    X11().XSync(FDpy, False);
    const bool Ok = XTst().XTestFakeKeyEvent(FDpy, Spare, True, CurrentTime) &&
                    XTst().XTestFakeKeyEvent(FDpy, Spare, False, CurrentTime);
    X11().XSync(FDpy, False);
    KeySym Nothing[2] = {NoSymbol, NoSymbol};
    X11().XChangeKeyboardMapping(FDpy, Spare, 2, Nothing, 1);
    X11().XSync(FDpy, False);
    return Ok;
  }

  bool Mouse(const tagMOUSEINPUT& M) {
    if (M.dwFlags & MOUSEEVENTF_MOVE) {
      if (M.dwFlags & MOUSEEVENTF_ABSOLUTE) {
        const int Screen = DefaultScreen(FDpy);
        const int64_t W = DisplayWidth(FDpy, Screen), H = DisplayHeight(FDpy, Screen);
        // The inverse of the normalisation to 0..65535, rounded, so that a pixel comes back as itself.
        const auto X = static_cast<int>((uint32_t(M.dx) * W + 32767) / 65535);
        const auto Y = static_cast<int>((uint32_t(M.dy) * H + 32767) / 65535);
        if (!XTst().XTestFakeMotionEvent(FDpy, Screen, X, Y, CurrentTime)) return false;
      } else if (!XTst().XTestFakeRelativeMotionEvent(FDpy, M.dx, M.dy, CurrentTime)) {
        return false;
      }
    }
    static constexpr struct {
      uint32_t Flag;
      unsigned Button;
      bool Down;
    } cButtons[] = {{0x2, 1, true}, {0x4, 1, false}, {0x8, 3, true}, {0x10, 3, false}, {0x20, 2, true}, {0x40, 2, false}};
    for (const auto& B : cButtons)
      if ((M.dwFlags & B.Flag) && !XTst().XTestFakeButtonEvent(FDpy, B.Button, B.Down ? True : False, CurrentTime))
        return false;
    return true;
  }

  void ReleaseHeld() {
    for (auto It = FHeld.rbegin(); It != FHeld.rend(); ++It) XTst().XTestFakeKeyEvent(FDpy, *It, False, CurrentTime);
    FHeld.clear();
    X11().XSync(FDpy, False);
  }
  void Keep() { FHeld.clear(); }

 private:
  Display* FDpy;
  std::vector<KeyCode> FHeld;  // pressed by this call and not yet released, oldest first
};

}  // namespace

int16_t VkKeyScanW(char16_t C) noexcept {
  if (C >= 0x20 && C < 0x7F) {
    const TKeyOf K = cUsKeys[static_cast<std::size_t>(C - 0x20)];
    return static_cast<int16_t>(K.Vk | (K.Shift ? 0x100 : 0));
  }
  switch (C) {
    case u'\b': return 0x08;
    case u'\t': return 0x09;
    case u'\n': return 0x20D;  // Ctrl+Enter
    case u'\r': return 0x0D;
    case 0x1B: return 0x1B;
    default: return -1;
  }
}

bool GetScreenSize(int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  return WithDisplay([&](Display* Dpy) {
    Width = DisplayWidth(Dpy, DefaultScreen(Dpy));
    Height = DisplayHeight(Dpy, DefaultScreen(Dpy));
    return Width > 0 && Height > 0;
  });
}

uint32_t SendInputRecords(const tagINPUT* Inputs, uint32_t Count) {
  if (Count == 0) return 0;
  if (!RequireDisplay()) return 0;
  Display* Dpy = WindowUtilsX11::ThreadDisplay();
  int Event = 0, Error = 0, Major = 0, Minor = 0;
  if (!TXTstLibrary::Get() || !XTst().XTestQueryExtension(Dpy, &Event, &Error, &Major, &Minor)) {
    SetLastOSError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  uint32_t Sent = 0;
  uint32_t Failure = 0;
  WithDisplay([&](Display*) {
    TInjector Injector(Dpy);
    while (Sent < Count) {
      uint32_t Code = 0;
      if (const uint32_t Group = AltNumPadGroup(Inputs + Sent, Count - Sent, Code)) {
        if (!Injector.Character(Code)) break;
        Sent += Group;
        continue;
      }
      const tagINPUT& I = Inputs[Sent];
      bool Ok = false;
      if (I.type == INPUT_KEYBOARD) Ok = Injector.Key(I.ki.wVk, (I.ki.dwFlags & KEYEVENTF_KEYUP) != 0);
      else if (I.type == INPUT_MOUSE) Ok = Injector.Mouse(I.mi);
      if (!Ok) {
        Failure = ERROR_INVALID_PARAMETER;
        break;
      }
      ++Sent;
    }
    // Keys the records leave down on purpose (a KeyDown without its KeyUp) stay down; only a failed
    // call lets go of what it pressed.
    if (Sent == Count) Injector.Keep();
    return true;
  });
  if (Sent != Count) SetLastOSError(Failure ? Failure : ERROR_GEN_FAILURE);
  return Sent;
}

}  // namespace Vesk
