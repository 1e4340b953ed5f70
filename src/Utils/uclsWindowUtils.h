// Windows of the desktop, read through X11. Window handles are X11 window ids. Without a display (no
// DISPLAY, or the server cannot be reached) every question answers "no window": not visible, no
// active or focus window, empty texts. X errors of a query (a window that does not exist) are caught
// and answered the same way. The simulated-input module asks its window questions here too.
#pragma once

#include <cstdint>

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
