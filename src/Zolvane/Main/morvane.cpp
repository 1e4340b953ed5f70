// The morvane executable: the desktop window where a display is there, otherwise a batch run of one
// program file (uclsBatchRun.h).
//
// The window is a second executable beside this one, morvane-desktop, into which this process turns
// (same process, arguments and exit code) when there is a display: a batch run then starts without
// loading Qt and the libraries under it, which were most of its start-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Utils/uclsLazyLibrary.h"
#include "Zolvane/uclsBatchRun.h"
#include "Zolvane/uclsBatchSignals.h"
#include "Zolvane/uclsEngineBatchProgram.h"
#include "Zolvane/ucstZolvaneMessages.h"

// The slot of every pure virtual function in the vtables, as the C++ runtime has it (message, then
// terminate). Defined here, the ~12,500 slots that point to it are fixed up relative to the executable
// at start-up instead of each being looked up by name in the C++ runtime library.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  static const char Message[] = "pure virtual method called\n";
  (void)!write(STDERR_FILENO, Message, sizeof Message - 1);
  std::terminate();
}

namespace {

#ifdef MORVANE_DESKTOP_EXECUTABLE
bool NonEmpty(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value;
}

// The rule of DesktopAvailable (Zolvane/Qt/uclsDesktopApplication.h), asked without loading Qt: a
// display (X11 or Wayland) or a Qt platform chosen by the caller.
bool DesktopAvailable() {
  return NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY") || NonEmpty("QT_QPA_PLATFORM");
}

// Whether the X server of $DISPLAY takes a connection, asked through libX11 opened here only (no Qt).
bool XDisplayAnswers() {
  if (!NonEmpty("DISPLAY")) return false;
  void* library = Vesk::Detail::OpenLazyLibrary("libX11.so.6");
  if (!library) return false;
  using TOpen = void* (*)(const char*);
  using TClose = int (*)(void*);
  TOpen open = nullptr;
  TClose close = nullptr;
  if (!Vesk::Detail::ResolveLazyFunction(library, "XOpenDisplay", open) ||
      !Vesk::Detail::ResolveLazyFunction(library, "XCloseDisplay", close))
    return false;
  void* display = open(nullptr);
  if (!display) return false;
  close(display);
  return true;
}

// Whether the compositor's socket of $WAYLAND_DISPLAY takes a connection.
bool WaylandDisplayAnswers() {
  if (!NonEmpty("WAYLAND_DISPLAY")) return false;
  std::string path = std::getenv("WAYLAND_DISPLAY");
  if (path[0] != '/') {
    if (!NonEmpty("XDG_RUNTIME_DIR")) return false;
    path = std::string(std::getenv("XDG_RUNTIME_DIR")) + '/' + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// A display that is named but does not answer (a stale $DISPLAY over SSH, in cron or a container)
// would end the window's start in an abort and lose the run: the window is shown only where one of the
// platforms it may use is there. A platform that needs no display (offscreen) is taken at its word.
bool DesktopAnswers() {
  const char* platforms = std::getenv("QT_QPA_PLATFORM");
  if (!platforms || !*platforms) return XDisplayAnswers() || WaylandDisplayAnswers();
  // Qt tries the platforms of a list in turn; each may carry options after a colon.
  std::string rest = platforms;
  while (!rest.empty()) {
    const std::string item = rest.substr(0, rest.find(';'));
    rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string();
    const std::string name = item.substr(0, item.find(':'));
    if (name == "xcb"                 ? XDisplayAnswers()
        : name.starts_with("wayland") ? WaylandDisplayAnswers()
                                      : !name.empty())
      return true;
  }
  return false;
}

// DesktopAnswers within cDisplayAnswerMs: a display that takes the connection and never replies (an X
// server over TCP that hangs, a host that drops the packets, a compositor whose backlog is full) would
// keep the asking for ever, or for minutes, and the batch run would never start. A child asks and says
// its answer through a pipe; one that has not answered in time is ended, and the display counts as
// silent.
constexpr int cDisplayAnswerMs = 5000;

bool DesktopAnswersInTime() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return DesktopAnswers();
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return DesktopAnswers();
  }
  if (child == 0) {
    close(ends[0]);
    const char answer = DesktopAnswers() ? '1' : '0';
    (void)!write(ends[1], &answer, 1);
    _exit(0);
  }
  close(ends[1]);
  pollfd ready{ends[0], POLLIN, 0};
  int polled;
  do polled = poll(&ready, 1, cDisplayAnswerMs);
  while (polled < 0 && errno == EINTR);
  char answer = '0';
  if (polled <= 0 || read(ends[0], &answer, 1) != 1) {
    answer = '0';
    kill(child, SIGKILL);
  }
  close(ends[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
  return answer == '1';
}

// What standard error says when the window is not shown although a display was named.
Vesk::UnicodeString NamedDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (NonEmpty(name)) return Vesk::U(std::string(name) + "=" + std::getenv(name));
  return {};
}

// The window's executable in the directory of this one, wherever it was started from.
std::string DesktopExecutable() {
  std::string Path(4096, '\0');
  const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size());
  if (Length <= 0 || size_t(Length) >= Path.size()) return MORVANE_DESKTOP_EXECUTABLE;
  Path.resize(size_t(Length));
  return Path.substr(0, Path.rfind('/') + 1) + MORVANE_DESKTOP_EXECUTABLE;
}

// Returns only when the window's executable cannot be started.
int RunDesktop(char** argv) {
  const std::string Desktop = DesktopExecutable();
  execv(Desktop.c_str(), argv);
  const int Error = errno;
  const Vesk::UnicodeString Message =
      Vesk::Format(Vesk::SDesktopStartFailed, {Vesk::U(Desktop.c_str()), Vesk::U(std::strerror(Error))});
  std::fprintf(stderr, "%s\n", Vesk::ToUTF8(Message).c_str());
  return Vesk::ecRunFailed;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Before anything else, and kept across the turn into the window's executable.
  Vesk::IgnoreBrokenPipes();
#ifdef MORVANE_DESKTOP_EXECUTABLE
  if (DesktopAvailable()) {
    if (DesktopAnswersInTime()) return RunDesktop(argv);
    const Vesk::UnicodeString Message = Vesk::Format(Vesk::SDesktopUnavailable, {NamedDisplay()});
    std::fprintf(stderr, "%s\n", Vesk::ToUTF8(Message).c_str());
  }
#endif
  Vesk::TEngineBatchProgram program(Vesk::TEngineBatchProgram::ProgramFileLoader());
  return Vesk::RunBatch(argc, argv, program, stderr);
}
