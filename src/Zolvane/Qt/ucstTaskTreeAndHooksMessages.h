// Texts of the task selection tree and of the window's two system hooks (global hot key, device
// arrival).
#pragma once

namespace Vesk {

// Column captions of the task selection tree.
inline constexpr const char16_t* STaskTreeDescriptionColumn = u"Description";
inline constexpr const char16_t* STaskTreeLastExecutionColumn = u"Last execution";
// How the time of a task's last successful execution is shown.
inline constexpr const char16_t* STaskTreeLastExecutionFormat = u"yyyy-mm-dd hh:nn";

// The hint of the Execute action when a hot key was grabbed: the letter held with Ctrl and Alt.
inline constexpr const char16_t* SHotKeyHint = u"<CTRL><ALT><%s>";
// The hint when the display offers no global hot keys.
inline constexpr const char16_t* SHotKeyNotOffered = u"No global hot key: the display is not an X11 display";

// Why device arrival is not watched.
inline constexpr const char16_t* SDeviceMonitorNoUdev =
    u"Device arrival is not watched: this build has no libudev";
inline constexpr const char16_t* SDeviceMonitorFailed =
    u"Device arrival is not watched: the udev monitor could not be opened (%s)";

}  // namespace Vesk
