// The morvane executable: the desktop window where a display is there, otherwise a batch run of one
// program file (uclsBatchRun.h).
//
// The window is a second executable beside this one, morvane-desktop, into which this process turns
// (same process, arguments and exit code) when there is a display: a batch run then starts without
// loading Qt and the libraries under it, which were most of its start-up.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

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
  if (DesktopAvailable()) return RunDesktop(argv);
#endif
  Vesk::TEngineBatchProgram program(Vesk::TEngineBatchProgram::ProgramFileLoader());
  return Vesk::RunBatch(argc, argv, program, stderr);
}
