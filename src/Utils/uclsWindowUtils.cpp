#include "Utils/uclsWindowUtils.h"

#include "Utils/uclsLazyLibrary.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace Vesk {
namespace {

// The X client library is opened with the first window question (most runs ask none).
#define VESK_X11_FUNCTIONS(X)                                                                            \
  X(XOpenDisplay) X(XSetErrorHandler) X(XSync) X(XInternAtom) X(XGetWindowProperty) X(XFree)              \
  X(XGetInputFocus) X(XGetWindowAttributes) X(XGetClassHint) X(XFetchName)
VESK_LAZY_LIBRARY(TX11Library, "libX11.so.6", VESK_X11_FUNCTIONS)
// Reached only through a display opened with the table.
const TX11Library& X11() noexcept { return *TX11Library::Get(); }

// One connection for the process, opened on first use; every request runs under the lock, so that a
// caught X error belongs to the request that made it.
struct TDesktop {
  std::mutex Lock;
  Display* Dpy = nullptr;
  bool Tried = false;
};
TDesktop& Desktop() {
  static TDesktop D;
  return D;
}
bool gXError = false;
int CatchXError(Display*, XErrorEvent*) {
  gXError = true;
  return 0;
}

// Runs Query(Display*) with X errors caught; False when there is no display or the query failed.
template <class F>
bool WithDisplay(F&& Query) {
  auto& D = Desktop();
  std::lock_guard G(D.Lock);
  if (!D.Tried) {
    D.Tried = true;
    const char* Name = std::getenv("DISPLAY");
    if (Name && *Name && TX11Library::Get()) D.Dpy = X11().XOpenDisplay(Name);
  }
  if (!D.Dpy) return false;
  auto* Old = X11().XSetErrorHandler(&CatchXError);
  gXError = false;
  const bool Ok = Query(D.Dpy);
  X11().XSync(D.Dpy, False);
  const bool Failed = gXError;
  X11().XSetErrorHandler(Old);
  return Ok && !Failed;
}

bool ValidWindowId(int64_t W) noexcept { return W > 0 && W <= 0x1FFFFFFF; }

// A window's property of 32-bit items; False when it has none.
bool CardinalProperty(Display* Dpy, Window W, const char* Name, Atom Type, unsigned long& Value) {
  Atom Actual = None;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  const Atom Prop = X11().XInternAtom(Dpy, Name, True);
  if (Prop == None) return false;
  if (X11().XGetWindowProperty(Dpy, W, Prop, 0, 1, False, Type, &Actual, &Format, &Count, &After, &Data) != Success) return false;
  const bool Ok = Data && Actual == Type && Format == 32 && Count == 1;
  if (Ok) Value = *reinterpret_cast<unsigned long*>(Data);
  if (Data) X11().XFree(Data);
  return Ok;
}

// The process (thread group) of a thread id; 0 when there is no such thread.
long ProcessOfThread(int64_t ThreadID) {
  if (ThreadID <= 0 || ThreadID > 0x3FFFFFFF) return 0;
  std::ifstream F("/proc/" + std::to_string(ThreadID) + "/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind("Tgid:", 0) == 0) return std::strtol(Line.c_str() + 5, nullptr, 10);
  return 0;
}

bool WindowOfThread(int64_t ThreadID, int64_t& Result, bool Focus) {
  const long Pid = ProcessOfThread(ThreadID);
  if (Pid == 0) return false;
  Window Found = None;
  const bool Ok = WithDisplay([&](Display* Dpy) {
    Window W = None;
    if (Focus) {
      int Revert = 0;
      X11().XGetInputFocus(Dpy, &W, &Revert);
    } else {
      unsigned long Active = 0;
      if (!CardinalProperty(Dpy, DefaultRootWindow(Dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, Active)) return false;
      W = Active;
    }
    if (W == None || W == PointerRoot) return false;
    unsigned long WindowPid = 0;
    if (!CardinalProperty(Dpy, W, "_NET_WM_PID", XA_CARDINAL, WindowPid) || long(WindowPid) != Pid) return false;
    Found = W;
    return true;
  });
  if (Ok) Result = static_cast<int64_t>(Found);
  return Ok;
}

}  // namespace

bool IsDesktopAvailable() {
  return WithDisplay([](Display*) { return true; });
}

bool IsWindowVisible(int64_t W) {
  if (!ValidWindowId(W)) return false;
  bool Visible = false;
  WithDisplay([&](Display* Dpy) {
    XWindowAttributes A{};
    if (!X11().XGetWindowAttributes(Dpy, static_cast<Window>(W), &A)) return false;
    Visible = A.map_state == IsViewable;
    return true;
  });
  return Visible;
}

bool GetThreadActiveWindow(int64_t ThreadID, int64_t& Window) { return WindowOfThread(ThreadID, Window, false); }
bool GetThreadFocusWindow(int64_t ThreadID, int64_t& Window) { return WindowOfThread(ThreadID, Window, true); }

UnicodeString GetWindowClassNameString(int64_t W) {
  if (!ValidWindowId(W)) return {};
  std::string Name;
  WithDisplay([&](Display* Dpy) {
    XClassHint Hint{};
    if (!X11().XGetClassHint(Dpy, static_cast<Window>(W), &Hint)) return false;
    if (Hint.res_class) Name = Hint.res_class;
    if (Hint.res_name) X11().XFree(Hint.res_name);
    if (Hint.res_class) X11().XFree(Hint.res_class);
    return true;
  });
  return UTF8ToUnicode(Name);
}

UnicodeString GetWindowTextString(int64_t W) {
  if (!ValidWindowId(W)) return {};
  std::string Text;
  WithDisplay([&](Display* Dpy) {
    const Atom NetName = X11().XInternAtom(Dpy, "_NET_WM_NAME", True), Utf8 = X11().XInternAtom(Dpy, "UTF8_STRING", True);
    if (NetName != None && Utf8 != None) {
      Atom Actual = None;
      int Format = 0;
      unsigned long Count = 0, After = 0;
      unsigned char* Data = nullptr;
      // The whole text, however long: the length is asked in 32-bit units.
      if (X11().XGetWindowProperty(Dpy, static_cast<Window>(W), NetName, 0, 0x7FFFFFF, False, Utf8, &Actual, &Format, &Count,
                             &After, &Data) == Success &&
          Data && Actual == Utf8 && Format == 8) {
        Text.assign(reinterpret_cast<char*>(Data), Count);
        X11().XFree(Data);
        return true;
      }
      if (Data) X11().XFree(Data);
    }
    char* Name = nullptr;
    if (X11().XFetchName(Dpy, static_cast<Window>(W), &Name) && Name) {
      Text = Name;
      X11().XFree(Name);
    }
    return true;
  });
  return UTF8ToUnicode(Text);
}

}  // namespace Vesk
