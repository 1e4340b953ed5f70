// The clipboard: the CLIPBOARD selection, owned by a service thread of the process that answers the
// requests of other programs for as long as the process lives (X keeps no copy of its own).
//
// A write takes the selection afresh, so the previous owner's formats go with it: nothing stale (an
// older rich text, an image) pastes after the new text. The sequence number counts the writes and
// every loss of the selection to another owner, as a program that watches the clipboard expects.
// Texts are offered as UTF8_STRING (and its MIME name) and as Latin-1 STRING/TEXT; a text larger than
// one request of the server is refused rather than sent in parts.
#include "Utils/uclsWindowUtils.h"

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/WinErrorCodes.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsWindowUtilsX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace Vesk {

using WindowUtilsX11::X11;

namespace {

// How long a writer waits for the service thread to take the selection.
constexpr auto cWriteTimeOut = std::chrono::seconds(2);

class TClipboardService {
 public:
  static TClipboardService& Instance() {
    static TClipboardService S;
    return S;
  }
  ~TClipboardService() {
    {
      std::lock_guard G(FLock);
      FStop = true;
    }
    Wake();
    if (FThread.joinable()) FThread.join();
    if (FWake >= 0) close(FWake);
  }

  bool Write(std::string Utf8, uint32_t& Sequence) {
    std::unique_lock G(FLock);
    if (!Start(G)) return false;
    const uint64_t Id = ++FRequested;
    FPending = std::move(Utf8);
    G.unlock();
    Wake();
    G.lock();
    if (!FDone.wait_for(G, cWriteTimeOut, [&] { return FAnswered >= Id || !FRunning; }) || FAnswered < Id ||
        !FLastOk) {
      SetLastOSError(WinError::ERROR_ACCESS_DENIED);
      return false;
    }
    Sequence = FSequence.load();
    return true;
  }
  uint32_t Sequence() const noexcept { return FSequence.load(); }

 private:
  TClipboardService() = default;

  // Starts the thread on the first write; False (last error set) when it cannot reach the display.
  bool Start(std::unique_lock<std::mutex>& G) {
    if (FRunning) return true;
    if (FThread.joinable()) {
      SetLastOSError(WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
      return false;
    }
    const char* Name = std::getenv("DISPLAY");
    Display* Dpy = Name && *Name && WindowUtilsX11::TX11Library::Get() ? X11().XOpenDisplay(Name) : nullptr;
    if (!Dpy) {
      SetLastOSError(WinError::ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
      return false;
    }
    WindowUtilsX11::InstallErrorHandler();
    if (FWake < 0) FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FRunning = true;
    FThread = std::thread([this, Dpy] { Run(Dpy); });
    (void)G;
    return true;
  }

  void Wake() const noexcept {
    if (FWake < 0) return;
    const uint64_t One = 1;
    [[maybe_unused]] const auto N = write(FWake, &One, sizeof One);
  }

  void Run(Display* Dpy) {
    const Window Root = DefaultRootWindow(Dpy);
    const Window Owner = X11().XCreateSimpleWindow(Dpy, Root, -10, -10, 1, 1, 0, 0, 0);
    const Atom Clipboard = X11().XInternAtom(Dpy, "CLIPBOARD", False), Targets = X11().XInternAtom(Dpy, "TARGETS", False),
               Utf8 = X11().XInternAtom(Dpy, "UTF8_STRING", False), Text = X11().XInternAtom(Dpy, "TEXT", False),
               Mime = X11().XInternAtom(Dpy, "text/plain;charset=utf-8", False);
    const long MaxBytes = (X11().XExtendedMaxRequestSize(Dpy) ? X11().XExtendedMaxRequestSize(Dpy) : X11().XMaxRequestSize(Dpy)) * 4 - 64;
    std::string Offered;  // what the selection holds while this process owns it
    for (;;) {
      uint64_t Id = 0;
      std::string Wanted;
      {
        std::lock_guard G(FLock);
        if (FStop) break;
        if (FTaken < FRequested) {
          Id = FRequested;
          Wanted = std::move(FPending);
          FTaken = Id;
        }
      }
      if (Id) {
        X11().XSetSelectionOwner(Dpy, Clipboard, Owner, CurrentTime);
        const bool Ok = X11().XGetSelectionOwner(Dpy, Clipboard) == Owner;
        if (Ok) Offered = std::move(Wanted);
        {
          std::lock_guard G(FLock);
          if (Ok) ++FSequence;
          FLastOk = Ok;
          FAnswered = Id;
        }
        FDone.notify_all();
      }
      while (X11().XPending(Dpy)) {
        XEvent E;
        X11().XNextEvent(Dpy, &E);
        if (E.type == SelectionClear && E.xselectionclear.selection == Clipboard) {
          Offered.clear();
          std::lock_guard G(FLock);
          ++FSequence;
        } else if (E.type == SelectionRequest) {
          Answer(Dpy, E.xselectionrequest, Offered, MaxBytes, {Targets, Utf8, Text, Mime});
        }
      }
      pollfd Fds[2] = {{ConnectionNumber(Dpy), POLLIN, 0}, {FWake, POLLIN, 0}};
      poll(Fds, 2, -1);
      if (Fds[1].revents & POLLIN) {
        uint64_t Count = 0;
        [[maybe_unused]] const auto N = read(FWake, &Count, sizeof Count);
      }
    }
    X11().XDestroyWindow(Dpy, Owner);
    X11().XCloseDisplay(Dpy);
    std::lock_guard G(FLock);
    FRunning = false;
  }

  struct TAtoms {
    Atom Targets, Utf8, Text, Mime;
  };

  static void Answer(Display* Dpy, const XSelectionRequestEvent& R, const std::string& Offered, long MaxBytes,
                     TAtoms A) {
    XSelectionEvent Reply{};
    Reply.type = SelectionNotify;
    Reply.display = Dpy;
    Reply.requestor = R.requestor;
    Reply.selection = R.selection;
    Reply.target = R.target;
    Reply.time = R.time;
    // Clients of the old convention name no property: the target stands for it.
    const Atom Property = R.property == None ? R.target : R.property;
    Reply.property = None;
    if (R.target == A.Targets) {
      const Atom List[] = {A.Targets, A.Utf8, A.Mime, A.Text, XA_STRING};
      X11().XChangeProperty(Dpy, R.requestor, Property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(List), 5);
      Reply.property = Property;
    } else if ((R.target == A.Utf8 || R.target == A.Mime) && long(Offered.size()) <= MaxBytes) {
      X11().XChangeProperty(Dpy, R.requestor, Property, R.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(Offered.data()), int(Offered.size()));
      Reply.property = Property;
    } else if ((R.target == XA_STRING || R.target == A.Text) && long(Offered.size()) <= MaxBytes) {
      const std::string Latin1 = ToLatin1(Offered);
      X11().XChangeProperty(Dpy, R.requestor, Property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(Latin1.data()), int(Latin1.size()));
      Reply.property = Property;
    }
    XEvent E;
    E.xselection = Reply;
    X11().XSendEvent(Dpy, R.requestor, False, NoEventMask, &E);
    X11().XFlush(Dpy);
  }

  // Characters beyond Latin-1 become "?".
  static std::string ToLatin1(const std::string& Utf8) {
    std::string Out;
    const UnicodeString Wide = UTF8ToUnicode(Utf8);
    for (char16_t C : Wide.view()) Out.push_back(C < 0x100 ? static_cast<char>(C) : '?');
    return Out;
  }

  std::mutex FLock;
  std::condition_variable FDone;
  std::thread FThread;
  int FWake = -1;
  bool FRunning = false, FStop = false, FLastOk = false;
  uint64_t FRequested = 0, FTaken = 0, FAnswered = 0;
  std::string FPending;
  std::atomic<uint32_t> FSequence{0};
};

}  // namespace

bool PutTextOnClipboardX(const UnicodeString& Text, uint32_t& Sequence) {
  Sequence = 0;
  if (!RequireDisplay()) return false;
  return TClipboardService::Instance().Write(ToUTF8(Text), Sequence);
}

uint32_t GetClipboardSequenceNumberX() noexcept {
  return TClipboardService::Instance().Sequence();
}

}  // namespace Vesk
