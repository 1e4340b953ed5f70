// The program entry of the desktop front end: the application object, the main window with the task
// tree, the global hot key and the device-arrival monitor, the command line applied once the window
// shows, and the exception dialog for whatever start-up raises.
#pragma once

#include <memory>

namespace Vesk {

class TfrmMain;

// Whether a window can be shown: a display (X11 or Wayland) or a Qt platform chosen by the caller.
bool DesktopAvailable();
// The main window joined with the pieces beside it: the task selection tree (the loader's task
// selection control), the global hot key (Execute) and the device-arrival monitor (the host's
// "DeviceArrivalEvent"). Needs the application object; errors propagate.
std::unique_ptr<TfrmMain> NewMainWindow();
// Runs the application until the main window closes; returns the process's exit code.
int RunDesktopApplication(int argc, char** argv);

}  // namespace Vesk
