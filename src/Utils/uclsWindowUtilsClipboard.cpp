// The clipboard: the CLIPBOARD selection, owned by a service thread of the process that answers the
// requests of other programs for as long as the process lives (X keeps no copy of its own).
//
// A write takes the selection afresh, so the previous owner's formats go with it: nothing stale (an
// older rich text, an image) pastes after the new text. The sequence number counts the writes and
// every loss of the selection to another owner, as a program that watches the clipboard expects.
// Texts are offered as UTF8_STRING (and its MIME name) and as Latin-1 STRING/TEXT. A text larger than
// one part (1 MiB, or one request of the server when that is less) goes in parts, by the INCR protocol of
// the conventions between clients: the requestor deletes each part it has read and gets the next, and
// an empty part ends the transfer. So no text is too large for the server, and no single request of
// many megabytes holds up the server's other clients. A transfer keeps the text it started with, also
// when a newer write replaces the offer meanwhile.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vesk {

using WindowUtilsX11::X11;

namespace {

// How long a writer waits for the service thread to take the selection.
constexpr auto cWriteTimeOut = std::chrono::seconds(2);
// The size of one part of a transfer in parts (at most one request of the server); a larger text goes
// in parts.
constexpr long cIncrChunk = 1 << 20;
// A transfer whose requestor has taken no part for this long is dropped (it went away).
constexpr auto cIncrIdle = std::chrono::seconds(30);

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
    const TAtoms A{
        Targets, Utf8, Text, Mime, X11().XInternAtom(Dpy, "INCR", False), std::min(MaxBytes, cIncrChunk)};
    // What the selection holds while this process owns it; shared with the transfers still under way.
    std::shared_ptr<const std::string> Offered = std::make_shared<const std::string>();
    std::vector<TTransfer> Transfers;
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
        if (Ok) Offered = std::make_shared<const std::string>(std::move(Wanted));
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
          Offered = std::make_shared<const std::string>();
          std::lock_guard G(FLock);
          ++FSequence;
        } else if (E.type == SelectionRequest) {
          Answer(Dpy, E.xselectionrequest, Offered, A, Transfers);
        } else if (E.type == PropertyNotify && E.xproperty.state == PropertyDelete) {
          SendNextPart(Dpy, E.xproperty, A, Transfers);
        }
      }
      const auto Now = std::chrono::steady_clock::now();
      std::erase_if(Transfers, [&](const TTransfer& T) { return Now - T.Touched > cIncrIdle; });
      pollfd Fds[2] = {{ConnectionNumber(Dpy), POLLIN, 0}, {FWake, POLLIN, 0}};
      // With transfers under way, wake now and then to drop those whose requestor went away.
      poll(Fds, 2, Transfers.empty() ? -1 : 1000);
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
    Atom Targets, Utf8, Text, Mime, Incr;
    long Chunk;
  };
  // A text that goes to a requestor's property in parts.
  struct TTransfer {
    Window Requestor;
    Atom Property, Type;
    std::shared_ptr<const std::string> Data;
    std::size_t Sent;
    std::chrono::steady_clock::time_point Touched;
  };

  // Puts Data into the requestor's property: at once when it fits one part, else as the start of a
  // transfer in parts (the INCR property, with the size as its lower bound).
  static void Offer(Display* Dpy, const XSelectionRequestEvent& R, Atom Property, Atom Type,
                    std::shared_ptr<const std::string> Data, const TAtoms& A,
                    std::vector<TTransfer>& Transfers) {
    // A newer request for the same property replaces the transfer that was under way, also when its
    // answer fits one part: else the old transfer would write its next part where the new answer was.
    std::erase_if(Transfers,
                  [&](const TTransfer& T) { return T.Requestor == R.requestor && T.Property == Property; });
    if (long(Data->size()) <= A.Chunk) {
      X11().XChangeProperty(Dpy, R.requestor, Property, Type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(Data->data()), int(Data->size()));
      return;
    }
    X11().XSelectInput(Dpy, R.requestor, PropertyChangeMask);
    const long Size = long(std::min<std::size_t>(Data->size(), 0x7FFFFFFF));
    X11().XChangeProperty(Dpy, R.requestor, Property, A.Incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&Size), 1);
    Transfers.push_back({R.requestor, Property, Type, std::move(Data), 0, std::chrono::steady_clock::now()});
  }

  // The requestor deleted a property: the next part of its transfer, if it has one; the empty part
  // after the last ends the transfer.
  static void SendNextPart(Display* Dpy, const XPropertyEvent& P, const TAtoms& A,
                           std::vector<TTransfer>& Transfers) {
    const auto T = std::find_if(Transfers.begin(), Transfers.end(), [&](const TTransfer& X) {
      return X.Requestor == P.window && X.Property == P.atom;
    });
    if (T == Transfers.end()) return;
    const std::size_t N = std::min<std::size_t>(T->Data->size() - T->Sent, std::size_t(A.Chunk));
    X11().XChangeProperty(Dpy, T->Requestor, T->Property, T->Type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(T->Data->data() + T->Sent), int(N));
    T->Sent += N;
    T->Touched = std::chrono::steady_clock::now();
    if (N == 0) {
      const Window Requestor = T->Requestor;
      Transfers.erase(T);
      if (std::none_of(Transfers.begin(), Transfers.end(),
                       [&](const TTransfer& X) { return X.Requestor == Requestor; }))
        X11().XSelectInput(Dpy, Requestor, NoEventMask);
    }
    X11().XFlush(Dpy);
  }

  static void Answer(Display* Dpy, const XSelectionRequestEvent& R,
                     const std::shared_ptr<const std::string>& Offered, const TAtoms& A,
                     std::vector<TTransfer>& Transfers) {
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
    } else if (R.target == A.Utf8 || R.target == A.Mime) {
      Offer(Dpy, R, Property, R.target, Offered, A, Transfers);
      Reply.property = Property;
    } else if (R.target == XA_STRING || R.target == A.Text) {
      Offer(Dpy, R, Property, XA_STRING, std::make_shared<const std::string>(ToLatin1(*Offered)), A,
            Transfers);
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
    Out.reserve(std::size_t(Wide.Length()));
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
