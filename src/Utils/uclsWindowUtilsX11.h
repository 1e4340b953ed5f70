// What the window utilities' X11 sources share; only they include it (it brings Xlib's macros).
//
// Every thread talks to the X server over a connection of its own, opened on its first question and
// closed when it ends: the worker's injections and queries never wait for another thread's. X errors
// are caught by one handler for the process, into a flag of the thread whose connection read them, so
// that a caught error belongs to the request that made it.
//
// libX11 and libXtst are opened with the first window question (Utils/uclsLazyLibrary.h): most runs ask
// none. Where a library cannot be opened there is no display, and every question answers as without one.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Utils/uclsLazyLibrary.h"

namespace Vesk::WindowUtilsX11 {

#define VESK_X11_FUNCTIONS(X)                                                                               \
  X(XOpenDisplay) X(XCloseDisplay) X(XSetErrorHandler) X(XSync) X(XFlush) X(XFree) X(XBell) X(XInternAtom)   \
  X(XGetWindowProperty) X(XChangeProperty) X(XGetWindowAttributes) X(XGetInputFocus) X(XSetInputFocus)        \
  X(XGetClassHint) X(XFetchName) X(XQueryTree) X(XRaiseWindow) X(XTranslateCoordinates) X(XSendEvent)         \
  X(XCreateSimpleWindow) X(XDestroyWindow) X(XGetSelectionOwner) X(XSetSelectionOwner) X(XPending)           \
  X(XNextEvent) X(XMaxRequestSize) X(XExtendedMaxRequestSize) X(XDisplayKeycodes) X(XGetKeyboardMapping)    \
  X(XChangeKeyboardMapping) X(XKeysymToKeycode) X(XSelectInput)
VESK_LAZY_LIBRARY(TX11Library, "libX11.so.6", VESK_X11_FUNCTIONS)

// The functions, for code that reaches them only through a display opened with TX11Library::Get().
inline const TX11Library& X11() noexcept { return *TX11Library::Get(); }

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
  X11().XSync(Dpy, False);
  const bool Error = Failed;
  Failed = false;
  return Ok && !Error;
}

}  // namespace Vesk::WindowUtilsX11
