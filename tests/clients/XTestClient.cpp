// A small X client for the simulated-input tests: a named top-level window with one child, which logs
// the characters typed into it and the buttons pressed on it, one line each, to standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

// Exits with 1 if no display can be opened; otherwise it prints "ready" and the top window's id
// once that window is mapped and focused, then logs events until killed.
int main() {
  Display* Dpy = XOpenDisplay(nullptr);
  if (!Dpy) return 1;
  const Window Root = DefaultRootWindow(Dpy);
  const Window Top = XCreateSimpleWindow(Dpy, Root, 0, 0, 400, 300, 0, 0, 0xFFFFFF);
  const Window Child = XCreateSimpleWindow(Dpy, Top, 10, 10, 100, 50, 0, 0, 0xEEEEEE);
  // The class hints give each window an instance and class name that tests can match.
  XClassHint TopClass{const_cast<char*>("client"), const_cast<char*>("MorvaneTestClient")};
  XClassHint ChildClass{const_cast<char*>("child"), const_cast<char*>("MorvaneTestChild")};
  XSetClassHint(Dpy, Top, &TopClass);
  XSetClassHint(Dpy, Child, &ChildClass);
  XStoreName(Dpy, Top, "Morvane client");
  const long Pid = getpid();
  // Format-32 property data is passed to Xlib as long values, hence the long pid.
  XChangeProperty(Dpy, Top, XInternAtom(Dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&Pid), 1);
  // StructureNotifyMask is needed only for the MapNotify wait; the child takes button presses
  // only, so key presses go to the top window.
  XSelectInput(Dpy, Top, KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XSelectInput(Dpy, Child, ButtonPressMask);
  XMapWindow(Dpy, Child);
  XMapWindow(Dpy, Top);
  // Focus is set only after MapNotify, since an unmapped window cannot take the input focus.
  for (;;) {
    XEvent E;
    XNextEvent(Dpy, &E);
    if (E.type == MapNotify) break;
  }
  XSetInputFocus(Dpy, Top, RevertToParent, CurrentTime);
  XSync(Dpy, False);
  std::printf("ready %lu\n", static_cast<unsigned long>(Top));
  std::fflush(stdout);
  for (;;) {
    XEvent E;
    XNextEvent(Dpy, &E);
    if (E.type == KeyPress) {
      char Text[16] = {};
      KeySym Sym = NoSymbol;
      // The buffer size minus one keeps a terminating NUL; printable text logs as "char", a
      // control character logs as "ctrl" with its keysym name, and a key with no text logs as
      // "key".
      const int N = XLookupString(&E.xkey, Text, sizeof Text - 1, &Sym, nullptr);
      if (N > 0 && static_cast<unsigned char>(Text[0]) >= 0x20) std::printf("char %s\n", Text);
      else if (N > 0) std::printf("ctrl %s\n", XKeysymToString(Sym) ? XKeysymToString(Sym) : "?");
      else std::printf("key %s\n", XKeysymToString(Sym) ? XKeysymToString(Sym) : "?");
    } else if (E.type == ButtonPress) {
      // Logs the button number, which window got it and the position relative to that window.
      std::printf("button %u %s %d %d\n", E.xbutton.button, E.xbutton.window == Child ? "child" : "top",
                  E.xbutton.x, E.xbutton.y);
    }
    // Flushing after each event lets a reader on a pipe see every line at once.
    std::fflush(stdout);
  }
}
