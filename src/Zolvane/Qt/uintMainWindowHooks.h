// What the main window asks of the pieces that live beside it: the task selection tree, the global
// hot key and the device-arrival monitor. Each is optional; without one the window offers no tree
// (the page says so), no hot key (no hint) and never signals the device-arrival event.
#pragma once

#include <QString>

#include <functional>
#include <string_view>

#include "Tarnic/uclsTaskServices.h"

class QWidget;

namespace Vesk {

// The tree of the "Task selection" page, given when the window is made: Control becomes the program
// loader's task selection control, so the worker publishes and withdraws its task view to the tree
// itself; the tree then tells the window whether a view is shown (TfrmMain::TaskViewChanged).
struct TTaskSelectionView {
  QWidget* Widget = nullptr;  // taken over by the window
  TComPtr<ITaskSelectionControl> Control;
};

// A global Ctrl+Alt+letter key.
class IGlobalHotKey {
 public:
  virtual ~IGlobalHotKey() = default;
  // Tries the letters in turn and grabs the first one that is free; returns it, or 0 when none could
  // be grabbed. Pressed runs on the main thread for every press while grabbed, once the modifier keys
  // are let go, so they do not reach what the run does.
  virtual char16_t Grab(std::u16string_view Letters, std::function<void()> Pressed) = 0;
  virtual void Release() = 0;
  // Why no key is offered (no X11, every letter taken); shown as the Execute button's hint.
  virtual QString UnavailableHint() const = 0;
};

// Signals Event (a handle of the handle table, auto reset) whenever a device arrives.
class IDeviceArrivalMonitor {
 public:
  virtual ~IDeviceArrivalMonitor() = default;
  virtual void Start(uint64_t Event) = 0;
  virtual void Stop() = 0;
};

}  // namespace Vesk
