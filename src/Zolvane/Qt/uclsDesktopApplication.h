// The program entry of the desktop front end: the application object, the main window, the command
// line applied once the window shows, and the exception dialog for whatever start-up raises.
#pragma once

namespace Vesk {

// Whether a window can be shown: a display (X11 or Wayland) or a Qt platform chosen by the caller.
bool DesktopAvailable();
// Runs the application until the main window closes; returns the process's exit code.
int RunDesktopApplication(int argc, char** argv);

}  // namespace Vesk
