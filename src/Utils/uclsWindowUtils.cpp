/*
 * Answers questions about desktop windows through X11, on one connection per thread that opens
 * lazily from DISPLAY. Every query runs its X calls in a lambda given to WithDisplay and reads its
 * result from that lambda's outcome. A process-wide error handler flags X errors on the failing
 * thread rather than ending the process. Process ids come from the windows' _NET_WM_PID property
 * and from /proc, and failures of the client-area and foreground calls set the thread's last
 * error.
 */
#include "Utils/uclsWindowUtils.h"

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsWindowUtilsX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace Vesk {

namespace WindowUtilsX11 {
namespace {
// Installed for the whole process: it only marks the calling thread's flag and returns, so an X
// error never ends the process.
int CatchXError(Display*, XErrorEvent*) {
  ThreadXError() = true;
  return 0;
}
// Closes the thread's connection when the thread ends. Tried limits each thread to one attempt, so
// a failed open is never retried on that thread.
struct TThreadConnection {
  Display* Dpy = nullptr;
  bool Tried = false;
  ~TThreadConnection() {
    if (Dpy) X11().XCloseDisplay(Dpy);
  }
};
}  // namespace

bool& ThreadXError() {
  // Thread-local, so an error on one thread's query does not mark another thread's.
  thread_local bool Failed = false;
  return Failed;
}

void InstallErrorHandler() {
  static std::once_flag Once;
  // Xlib keeps one handler per process, so it is set once, before the first connection opens.
  std::call_once(Once, [] { X11().XSetErrorHandler(&CatchXError); });
}

Display* ThreadDisplay() {
  thread_local TThreadConnection C;
  if (!C.Tried) {
    C.Tried = true;
    const char* Name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY, or a library that cannot be loaded, leaves the thread with no
    // display.
    if (Name && *Name && TX11Library::Get()) {
      InstallErrorHandler();
      C.Dpy = X11().XOpenDisplay(Name);
    }
  }
  return C.Dpy;
}
}  // namespace WindowUtilsX11

using WindowUtilsX11::WithDisplay;
using WindowUtilsX11::X11;

namespace {

// Zero, negative and over-large ids are refused before any X call; X resource ids fit in 29 bits.
bool ValidWindowId(int64_t W) noexcept { return W > 0 && W <= 0x1FFFFFFF; }

// A window's property of 32-bit items; False when it has none.
bool CardinalProperty(Display* Dpy, Window W, const char* Name, Atom Type, unsigned long& Value) {
  Atom Actual = None;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  // The atom is only looked up, never created: if it does not exist, no window can carry the
  // property.
  const Atom Prop = X11().XInternAtom(Dpy, Name, True);
  if (Prop == None) return false;
  // Reads one 32-bit item without deleting the property.
  if (X11().XGetWindowProperty(Dpy, W, Prop, 0, 1, False, Type, &Actual, &Format, &Count, &After, &Data) != Success) return false;
  // Exactly one 32-bit item of the asked type is required; Xlib hands such items back as longs,
  // hence the unsigned long read.
  const bool Ok = Data && Actual == Type && Format == 32 && Count == 1;
  if (Ok) Value = *reinterpret_cast<unsigned long*>(Data);
  if (Data) X11().XFree(Data);
  return Ok;
}

// The process (thread group) of a thread id; 0 when there is no such thread.
long ProcessOfThread(int64_t ThreadID) {
  // An out-of-range id is refused before a /proc path is built.
  if (ThreadID <= 0 || ThreadID > 0x3FFFFFFF) return 0;
  std::ifstream F("/proc/" + std::to_string(ThreadID) + "/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind("Tgid:", 0) == 0) return std::strtol(Line.c_str() + 5, nullptr, 10);
  return 0;
}

// Focus picks the input focus, otherwise the root's _NET_ACTIVE_WINDOW. The window counts only if
// its _NET_WM_PID equals the thread's process, and Result is left untouched on False.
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
    // PointerRoot means focus follows the pointer, not a window.
    if (W == None || W == PointerRoot) return false;
    unsigned long WindowPid = 0;
    // A window without _NET_WM_PID never matches.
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
    // IsViewable needs the window and all its ancestors mapped, unlike IsWindowMapped, which looks
    // at the window alone.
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
    // Only the class part is used; both strings are freed.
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
    // Without both atoms on the server, the legacy WM_NAME is read instead.
    if (NetName != None && Utf8 != None) {
      Atom Actual = None;
      int Format = 0;
      unsigned long Count = 0, After = 0;
      unsigned char* Data = nullptr;
      // The whole text, however long: the length is asked in 32-bit units.
      if (X11().XGetWindowProperty(Dpy, static_cast<Window>(W), NetName, 0, 0x7FFFFFF, False, Utf8, &Actual, &Format, &Count,
                             &After, &Data) == Success &&
          Data && Actual == Utf8 && Format == 8) {
        // With format 8, Count is the length in bytes.
        Text.assign(reinterpret_cast<char*>(Data), Count);
        X11().XFree(Data);
        return true;
      }
      // A property of another type or format is freed, and the legacy name is tried.
      if (Data) X11().XFree(Data);
    }
    char* Name = nullptr;
    if (X11().XFetchName(Dpy, static_cast<Window>(W), &Name) && Name) {
      Text = Name;
      X11().XFree(Name);
    }
    // A window without any name still succeeds, with an empty text.
    return true;
  });
  return UTF8ToUnicode(Text);
}

// ---- windows of the simulated-input module -------------------------------------------------------------

namespace {

bool HasWmState(Display* Dpy, Window W) {
  const Atom WmState = X11().XInternAtom(Dpy, "WM_STATE", True);
  if (WmState == None) return false;
  Atom Actual = None;
  int Format = 0;
  unsigned long Count = 0, After = 0;
  unsigned char* Data = nullptr;
  // Asking for zero length only tests existence: Actual stays None when the window has no
  // WM_STATE.
  const bool Has = X11().XGetWindowProperty(Dpy, W, WmState, 0, 0, False, AnyPropertyType, &Actual, &Format, &Count,
                                      &After, &Data) == Success &&
                   Actual != None;
  if (Data) X11().XFree(Data);
  return Has;
}

// The children of W, bottom to top; empty when it has none or does not exist.
std::vector<Window> Children(Display* Dpy, Window W) {
  Window Root = None, Parent = None, *List = nullptr;
  unsigned Count = 0;
  std::vector<Window> Result;
  // A window that does not exist fails the query and gives no children.
  if (X11().XQueryTree(Dpy, W, &Root, &Parent, &List, &Count) && List) {
    Result.assign(List, List + Count);
    X11().XFree(List);
  }
  return Result;
}

// Under a reparenting window manager a top-level child of the root is a frame: the program's window is
// the first descendant that carries WM_STATE. Without a manager (or for unmanaged windows) the child
// itself.
Window ClientOf(Display* Dpy, Window Frame) {
  // Searches breadth-first, at most four levels below the frame, and returns the shallowest window
  // with WM_STATE; if none is found, the frame itself.
  if (HasWmState(Dpy, Frame)) return Frame;
  std::vector<Window> Level{Frame};
  for (int Depth = 0; Depth < 4 && !Level.empty(); ++Depth) {
    std::vector<Window> Next;
    for (Window W : Level)
      for (Window C : Children(Dpy, W)) {
        if (HasWmState(Dpy, C)) return C;
        Next.push_back(C);
      }
    Level = std::move(Next);
  }
  return Frame;
}

void AddDescendants(Display* Dpy, Window W, std::vector<int64_t>& Windows) {
  // Pre-order depth-first, each window before its children; the recursion is as deep as the tree.
  for (Window C : Children(Dpy, W)) {
    Windows.push_back(static_cast<int64_t>(C));
    AddDescendants(Dpy, C, Windows);
  }
}

}  // namespace

bool EnumTopLevelWindows(uint32_t ProcessID, std::vector<int64_t>& Windows) {
  Windows.clear();
  std::vector<int64_t> Found;
  if (!WithDisplay([&](Display* Dpy) {
        // Only the frames are resolved inside the display call; the process filter runs
        // afterwards, one GetWindowProcessId call per window.
        for (Window Frame : Children(Dpy, DefaultRootWindow(Dpy))) Found.push_back(int64_t(ClientOf(Dpy, Frame)));
        return true;
      }))
    return false;
  for (int64_t W : Found)
    if (ProcessID == 0 || GetWindowProcessId(W) == ProcessID) Windows.push_back(W);
  return true;
}

bool EnumDescendantWindows(int64_t W, std::vector<int64_t>& Windows) {
  Windows.clear();
  if (!ValidWindowId(W)) return false;
  return WithDisplay([&](Display* Dpy) {
    AddDescendants(Dpy, static_cast<Window>(W), Windows);
    return true;
  });
}

bool IsWindowMapped(int64_t W, bool& Mapped) {
  Mapped = false;
  if (!ValidWindowId(W)) return false;
  return WithDisplay([&](Display* Dpy) {
    XWindowAttributes A{};
    if (!X11().XGetWindowAttributes(Dpy, static_cast<Window>(W), &A)) return false;
    // IsUnviewable (mapped under an unmapped parent) also counts as mapped.
    Mapped = A.map_state != IsUnmapped;
    return true;
  });
}

uint32_t GetWindowProcessId(int64_t W) {
  if (!ValidWindowId(W)) return 0;
  unsigned long Pid = 0;
  if (!WithDisplay([&](Display* Dpy) {
        return CardinalProperty(Dpy, static_cast<Window>(W), "_NET_WM_PID", XA_CARDINAL, Pid);
      }))
    return 0;
  // Only the low 32 bits of the property are kept.
  return static_cast<uint32_t>(Pid);
}

bool IsActiveDesktopWindow(int64_t W) {
  if (!ValidWindowId(W)) return false;
  bool Active = false;
  WithDisplay([&](Display* Dpy) {
    unsigned long NetActive = 0;
    // Either the manager's active window or the input focus makes the window active.
    if (CardinalProperty(Dpy, DefaultRootWindow(Dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, NetActive) &&
        NetActive == static_cast<unsigned long>(W))
      Active = true;
    Window Focus = None;
    int Revert = 0;
    X11().XGetInputFocus(Dpy, &Focus, &Revert);
    if (Focus == static_cast<Window>(W)) Active = true;
    return true;
  });
  return Active;
}

bool WindowExists(int64_t W) {
  if (!ValidWindowId(W)) return false;
  return WithDisplay([&](Display* Dpy) {
    XWindowAttributes A{};
    return X11().XGetWindowAttributes(Dpy, static_cast<Window>(W), &A) != 0;
  });
}

bool GetClientSize(int64_t W, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  if (!ValidWindowId(W)) {
    // A bad id reports an invalid handle only when a display exists; without one it reports the
    // missing display.
    SetLastOSError(IsDesktopAvailable() ? WinError::ERROR_INVALID_WINDOW_HANDLE
                                        : WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
    return false;
  }
  // A missing display is reported here, so the invalid-handle error below means the window alone.
  if (!RequireDisplay()) return false;
  if (WithDisplay([&](Display* Dpy) {
        XWindowAttributes A{};
        if (!X11().XGetWindowAttributes(Dpy, static_cast<Window>(W), &A)) return false;
        Width = A.width;
        Height = A.height;
        return true;
      }))
    return true;
  SetLastOSError(WinError::ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

bool ClientToScreen(int64_t W, int32_t& X, int32_t& Y) {
  if (!ValidWindowId(W)) {
    SetLastOSError(IsDesktopAvailable() ? WinError::ERROR_INVALID_WINDOW_HANDLE
                                        : WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
    return false;
  }
  if (!RequireDisplay()) return false;
  if (WithDisplay([&](Display* Dpy) {
        int RX = 0, RY = 0;
        Window Child = None;
        // X and Y go in as client coordinates and come out as screen coordinates; on failure they
        // keep their input values.
        if (!X11().XTranslateCoordinates(Dpy, static_cast<Window>(W), DefaultRootWindow(Dpy), X, Y, &RX, &RY, &Child))
          return false;
        X = RX;
        Y = RY;
        return true;
      }))
    return true;
  SetLastOSError(WinError::ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

bool SetForegroundWindowX(int64_t W) {
  if (!RequireDisplay()) return false;
  // An invalid id skips the X calls and ends with the invalid-handle error.
  if (ValidWindowId(W) && WithDisplay([&](Display* Dpy) {
        const Window Target = static_cast<Window>(W);
        XWindowAttributes A{};
        if (!X11().XGetWindowAttributes(Dpy, Target, &A)) return false;
        // A window manager that follows the desktop conventions activates on request; without one the
        // window is raised and given the focus directly.
        const Atom NetActive = X11().XInternAtom(Dpy, "_NET_ACTIVE_WINDOW", False);
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = Target;
        E.xclient.message_type = NetActive;
        E.xclient.format = 32;
        E.xclient.data.l[0] = 2;  // a request from a pager: honoured without focus-stealing checks
        E.xclient.data.l[1] = CurrentTime;
        // Client messages meant for the window manager go to the root window with these masks.
        X11().XSendEvent(Dpy, DefaultRootWindow(Dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &E);
        X11().XRaiseWindow(Dpy, Target);
        // Setting the focus on a window that is not viewable is an X error, so that step runs only
        // for viewable windows.
        if (A.map_state == IsViewable) X11().XSetInputFocus(Dpy, Target, RevertToParent, CurrentTime);
        return true;
      }))
    return true;
  SetLastOSError(WinError::ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

bool RequireDisplay() {
  if (WindowUtilsX11::ThreadDisplay()) return true;
  SetLastOSError(WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
  return false;
}

uint32_t WaitForInputIdleX(uint64_t ProcessHandle, uint32_t Milliseconds) {
  // An unknown handle fails at once with an invalid-handle error.
  const auto Process = FindHandleOf<TProcessHandleObject>(ProcessHandle);
  if (!Process) {
    SetLastOSError(WinError::ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // A program idle waiting for input sleeps in the kernel (state S in its status); between looks the
  // wait on the process ends at once when the process does.
  constexpr uint32_t cLook = 10;
  const std::string Stat = "/proc/" + std::to_string(Process->Pid()) + "/stat";
  // Looks every 10 ms: Milliseconds 25 waits 10, 10 and 5, then at Waited 30 looks once more and
  // times out; Milliseconds 0 looks once.
  for (uint32_t Waited = 0;; Waited += cLook) {
    std::ifstream F(Stat);
    std::string Line;
    std::getline(F, Line);
    // The command name in parentheses may itself hold parentheses or blanks, so the last ")" is
    // found; the state letter follows ") ".
    const auto Close = Line.rfind(')');
    if (Close == std::string::npos || Close + 2 >= Line.size()) return 0;  // it has gone
    const char State = Line[Close + 2];
    // S (sleeping), Z (zombie) and X (dead) all end the wait with 0.
    if (State == 'S' || State == 'Z' || State == 'X') return 0;
    if (Waited >= Milliseconds) return WAIT_TIMEOUT;
    // The wait ends early when the process ends, so an exit is seen without waiting out the 10 ms.
    const uint32_t R = WaitForHandle(ProcessHandle, std::min(cLook, Milliseconds - Waited));
    if (R == WAIT_FAILED) return WAIT_FAILED;
    if (R == WAIT_OBJECT_0) return 0;
  }
}

void BeepX() {
  WithDisplay([](Display* Dpy) {
    // Percent 0 rings at the bell's base volume.
    X11().XBell(Dpy, 0);
    return true;
  });
}

}  // namespace Vesk
