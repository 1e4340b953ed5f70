// Windows of the desktop, read through X11. Window handles are X11 window ids. Without a display (no
// DISPLAY, or the server cannot be reached) every question answers "no window": not visible, no
// active or focus window, empty texts. X errors of a query (a window that does not exist) are caught
// and answered the same way. The simulated-input module asks its window questions here too.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Strings.h"

namespace Vesk {

bool IsDesktopAvailable();
bool IsWindowVisible(int64_t Window);
// The active (focus) window when it belongs to the process of thread ThreadID; False otherwise.
bool GetThreadActiveWindow(int64_t ThreadID, int64_t& Window);
bool GetThreadFocusWindow(int64_t ThreadID, int64_t& Window);
// Empty for a window that does not exist.
UnicodeString GetWindowClassNameString(int64_t Window);
UnicodeString GetWindowTextString(int64_t Window);

}  // namespace Vesk

// ---- simulated input, windows and the clipboard ---------------------------------------------------------
//
// The simulated-input module's layer. Input records keep the shape of the system's input records
// (keyboard records carry virtual keys); SendInputRecords turns virtual keys into key symbols and
// injects them through XTest, on a connection of the calling thread's own. A keyboard layout is a US
// one: VkKeyScan answers from that table, so that the records a text becomes do not depend on the
// machine. Failures set the thread's last error (GetLastOSError): 1459 without a display, 1400 for a
// window that does not exist, 87 for a virtual key that has no key symbol.

namespace Vesk {

inline constexpr uint32_t INPUT_MOUSE = 0;
inline constexpr uint32_t INPUT_KEYBOARD = 1;
inline constexpr uint32_t KEYEVENTF_KEYUP = 2;
inline constexpr uint32_t MOUSEEVENTF_MOVE = 1;
inline constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 2;
inline constexpr uint32_t MOUSEEVENTF_LEFTUP = 4;
inline constexpr uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

struct tagMOUSEINPUT {
  int32_t dx, dy;
  uint32_t mouseData, dwFlags, time;
  uint64_t dwExtraInfo;
};
struct tagKEYBDINPUT {
  uint16_t wVk, wScan;
  uint32_t dwFlags, time;
  uint64_t dwExtraInfo;
};
struct tagINPUT {
  uint32_t type;
  union {
    tagMOUSEINPUT mi;
    tagKEYBDINPUT ki;
  };
};

// True when the calling thread reaches a display; False with the last error 1459 otherwise.
bool RequireDisplay();

// Virtual key in the low byte, shift state in the high byte (1 Shift, 2 Ctrl, 4 Alt); -1 when the
// layout has no key for the character.
int16_t VkKeyScanW(char16_t Character) noexcept;
// The primary screen in pixels; False without a display.
bool GetScreenSize(int32_t& Width, int32_t& Height);
// Injects the records in order and returns how many were injected. An Alt down, numeric-keypad digits
// and the Alt up type the character of that code. When a record cannot be injected, every key this
// call pressed and did not release is released before it returns, so that no Shift or Alt stays down.
uint32_t SendInputRecords(const tagINPUT* Inputs, uint32_t Count);

// The client area of a window (origin 0, 0) and a client point in screen coordinates.
bool GetClientSize(int64_t Window, int32_t& Width, int32_t& Height);
bool ClientToScreen(int64_t Window, int32_t& X, int32_t& Y);

// The top-level windows (of process ProcessID when it is not 0), bottom to top; False without a display.
bool EnumTopLevelWindows(uint32_t ProcessID, std::vector<int64_t>& Windows);
// Every descendant of a window (children, their children and so on), each before its own children.
bool EnumDescendantWindows(int64_t Window, std::vector<int64_t>& Windows);
// Whether the window itself is mapped (its parents may not be); False when it does not exist.
bool IsWindowMapped(int64_t Window, bool& Mapped);
// The process that made the window (its _NET_WM_PID); 0 when it does not say.
uint32_t GetWindowProcessId(int64_t Window);
// Whether the window is the active (or focused) window of the desktop.
bool IsActiveDesktopWindow(int64_t Window);
bool WindowExists(int64_t Window);
// Raises the window and gives it the focus; False (last error set) when it does not exist.
bool SetForegroundWindowX(int64_t Window);

// Waits until the process of a process handle (Utils/uclsHandleTable.h) sleeps waiting for input, has
// ended, or Milliseconds pass: 0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
uint32_t WaitForInputIdleX(uint64_t ProcessHandle, uint32_t Milliseconds);
// The desktop's bell; nothing without a display.
void BeepX();

// The clipboard: a CLIPBOARD selection that a service thread of the process owns. Writing replaces
// whatever the previous owner offered. The sequence number counts the writes and every loss of the
// selection to another owner; 0 until the first.
// False (last error set) when there is no display.
bool PutTextOnClipboardX(const UnicodeString& Text, uint32_t& Sequence);
uint32_t GetClipboardSequenceNumberX() noexcept;

}  // namespace Vesk
