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

// The tree of the "Task selection" page. The window hands the worker's task view to Control on the
// main thread, after the worker published or withdrew it, and asks for a refresh of the check states
// when the selection changed.
struct TTaskSelectionView {
  QWidget* Widget = nullptr;  // taken over by the window
  TComPtr<ITaskSelectionControl> Control;
  std::function<void()> SyncCheckStates;  // may be empty
};

// A global Ctrl+Alt+letter key.
class IGlobalHotKey {
 public:
  virtual ~IGlobalHotKey() = default;
  // Tries the letters in turn and grabs the first one that is free; returns it, or 0 when none could
  // be grabbed. Pressed runs on the main thread for every press while grabbed.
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
