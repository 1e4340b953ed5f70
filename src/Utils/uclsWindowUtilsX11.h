// What the window utilities' X11 sources share; only they include it (it brings Xlib's macros).
//
// Every thread talks to the X server over a connection of its own, opened on its first question and
// closed when it ends: the worker's injections and queries never wait for another thread's. X errors
// are caught by one handler for the process, into a flag of the thread whose connection read them, so
// that a caught error belongs to the request that made it.
#pragma once

#include <X11/Xlib.h>

namespace Vesk::WindowUtilsX11 {

// The calling thread's connection; null without a display.
Display* ThreadDisplay();
// Runs Query(Display*) with X errors caught; False when there is no display, the query answered False
// or an X error came back before the round trip that ends it.
template <class F>
bool WithDisplay(F&& Query);

void InstallErrorHandler();
bool& ThreadXError();

template <class F>
bool WithDisplay(F&& Query) {
  Display* Dpy = ThreadDisplay();
  if (!Dpy) return false;
  bool& Failed = ThreadXError();
  Failed = false;
  const bool Ok = Query(Dpy);
  XSync(Dpy, False);
  const bool Error = Failed;
  Failed = false;
  return Ok && !Error;
}

}  // namespace Vesk::WindowUtilsX11
