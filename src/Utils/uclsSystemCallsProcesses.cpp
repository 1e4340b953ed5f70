// Starting programs, opening files with their program and listing the running processes.
//
// Programs start without a shell: the command line is split into words here, by the rules the
// scripts were written for, and handed to the program as its arguments, so no word of it is ever
// read by a shell. The child gets the script environment and, of the interpreter's descriptors, only
// the standard handles it is given.
#include "Utils/uclsSystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>

#include "Platform/Core/Exceptions.h"
#include "Utils/uclsEnvironment.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

using namespace WinError;

bool SplitCommandLine(std::u16string_view Line, std::vector<UnicodeString>& Words) {
  Words.clear();
  std::size_t I = 0;
  const std::size_t N = Line.size();
  auto IsBlank = [](char16_t C) { return C == u' ' || C == u'\t'; };
  while (I < N && IsBlank(Line[I])) ++I;
  if (I == N) return false;
  // The program: up to the closing quote, or up to a blank.
  std::u16string Word;
  if (Line[I] == u'"') {
    const std::size_t Close = Line.find(u'"', I + 1);
    if (Close == std::u16string_view::npos) return false;
    Word.assign(Line.substr(I + 1, Close - I - 1));
    I = Close + 1;
    while (I < N && !IsBlank(Line[I])) Word += Line[I++];
  } else {
    while (I < N && !IsBlank(Line[I])) Word += Line[I++];
  }
  Words.emplace_back(Word);
  for (;;) {
    while (I < N && IsBlank(Line[I])) ++I;
    if (I == N) return true;
    Word.clear();
    bool Quoted = false;
    while (I < N && (Quoted || !IsBlank(Line[I]))) {
      if (Line[I] == u'\\') {
        std::size_t Backslashes = 0;
        while (I < N && Line[I] == u'\\') ++Backslashes, ++I;
        if (I < N && Line[I] == u'"') {
          Word.append(Backslashes / 2, u'\\');
          if (Backslashes % 2) {
            Word += u'"';
            ++I;
          }
        } else {
          Word.append(Backslashes, u'\\');
        }
      } else if (Line[I] == u'"') {
        if (Quoted && I + 1 < N && Line[I + 1] == u'"') {
          Word += u'"';
          I += 2;
        } else {
          Quoted = !Quoted;
          ++I;
        }
      } else {
        Word += Line[I++];
      }
    }
    if (Quoted) return false;
    Words.emplace_back(Word);
  }
}

namespace {

bool IsExecutableFile(const std::string& Path) {
  struct stat S {};
  return ::stat(Path.c_str(), &S) == 0 && S_ISREG(S.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

class TFileActions {
 public:
  TFileActions() { ::posix_spawn_file_actions_init(&FActions); }
  ~TFileActions() { ::posix_spawn_file_actions_destroy(&FActions); }
  posix_spawn_file_actions_t* Get() noexcept { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions;
};

class TSpawnAttributes {
 public:
  TSpawnAttributes() { ::posix_spawnattr_init(&FAttributes); }
  ~TSpawnAttributes() { ::posix_spawnattr_destroy(&FAttributes); }
  posix_spawnattr_t* Get() noexcept { return &FAttributes; }

 private:
  posix_spawnattr_t FAttributes;
};

// Spawns Program with Arguments; the descriptors of Std (-1: /dev/null, -2: the interpreter's own)
// become its standard handles. Answers a Windows code.
uint32_t Spawn(const std::string& Program, const std::vector<std::string>& Arguments,
               const std::string& Directory, const int Std[3], int& Pid) {
  TFileActions Actions;
  for (int I = 0; I < 3; ++I) {
    if (Std[I] == -2) continue;
    const int Err = Std[I] < 0 ? ::posix_spawn_file_actions_addopen(Actions.Get(), I, "/dev/null",
                                                                    I == 0 ? O_RDONLY : O_WRONLY, 0)
                               : ::posix_spawn_file_actions_adddup2(Actions.Get(), Std[I], I);
    if (Err) return WinErrorFromErrno(Err);
  }
  if (!Directory.empty()) {
    struct stat S {};
    if (::stat(Directory.c_str(), &S) != 0) return WinErrorFromErrno(errno, Directory.c_str());
    if (!S_ISDIR(S.st_mode)) return ERROR_DIRECTORY;
    if (const int Err = ::posix_spawn_file_actions_addchdir_np(Actions.Get(), Directory.c_str()))
      return WinErrorFromErrno(Err);
  }
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const std::vector<std::string> Environment = EnvironmentBlock();
  std::vector<char*> Envp;
  for (const std::string& E : Environment) Envp.push_back(const_cast<char*>(E.c_str()));
  Envp.push_back(nullptr);
  // The child inherits nothing but its three standard handles.
  if (const int Err = ::posix_spawn_file_actions_addclosefrom_np(Actions.Get(), 3))
    return WinErrorFromErrno(Err);
  // The interpreter ignores SIGPIPE; a program it starts gets the default action back, as from a shell.
  TSpawnAttributes Attributes;
  sigset_t Defaults;
  sigemptyset(&Defaults);
  sigaddset(&Defaults, SIGPIPE);
  if (const int Err = ::posix_spawnattr_setsigdefault(Attributes.Get(), &Defaults)) return WinErrorFromErrno(Err);
  if (const int Err = ::posix_spawnattr_setflags(Attributes.Get(), POSIX_SPAWN_SETSIGDEF))
    return WinErrorFromErrno(Err);
  pid_t Child = 0;
  if (const int Err =
          ::posix_spawn(&Child, Program.c_str(), Actions.Get(), Attributes.Get(), Argv.data(), Envp.data()))
    return WinErrorFromErrno(Err, Program.c_str());
  Pid = Child;
  return ERROR_SUCCESS;
}

// Takes the child into the handle table; a child whose handle is not wanted is reaped when it ends.
uint32_t AdoptChild(int Pid, uint64_t* ProcessHandle) {
  const long Fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(Pid), 0u);
  if (Fd < 0) {
    // Without a handle the child cannot be watched or reaped, and the caller is told it did not start:
    // it must not run on behind the script's back (a retry would run it twice). It is this process's
    // unreaped child, so its id cannot name another process yet.
    const int Err = errno;
    ::kill(static_cast<pid_t>(Pid), SIGKILL);
    while (::waitpid(static_cast<pid_t>(Pid), nullptr, 0) < 0 && errno == EINTR) {}
    return WinErrorFromErrno(Err);
  }
  const uint64_t Handle =
      AddHandle(std::make_shared<TProcessHandleObject>(static_cast<int>(Fd), Pid, /*OwnChild=*/true));
  if (ProcessHandle) *ProcessHandle = Handle;
  else CloseHandle(Handle);
  return ERROR_SUCCESS;
}

}  // namespace

std::string SearchExecutable(const UnicodeString& Name) {
  if (Name.IsEmpty()) return {};
  const std::string Native = NativeFileName(Name);
  if (Native.find('/') != std::string::npos) return Native;
  UnicodeString Path;
  if (!GetEnvironmentValue(u"PATH", Path)) return {};
  const std::string Dirs = ToUTF8(Path);
  for (std::size_t Start = 0; Start <= Dirs.size();) {
    const std::size_t End = std::min(Dirs.find(':', Start), Dirs.size());
    const std::string Dir = End == Start ? std::string(".") : Dirs.substr(Start, End - Start);
    const std::string Candidate = Dir + "/" + Native;
    if (IsExecutableFile(Candidate)) return Candidate;
    Start = End + 1;
  }
  return {};
}

uint32_t StartProcess(const TStartProcessOptions& Options, uint64_t& ProcessHandle, uint32_t& Pid) {
  std::vector<UnicodeString> Words;
  if (!Options.CommandLine.IsEmpty() && !SplitCommandLine(Options.CommandLine.view(), Words))
    return ERROR_INVALID_PARAMETER;
  std::string Program;
  if (!Options.ApplicationName.IsEmpty()) {
    Program = NativeFileName(Options.ApplicationName);
    if (Words.empty()) Words.push_back(Options.ApplicationName);
  } else {
    if (Words.empty()) return ERROR_INVALID_PARAMETER;
    Program = SearchExecutable(Words[0]);
    if (Program.empty()) return ERROR_FILE_NOT_FOUND;
  }
  std::vector<std::string> Arguments;
  for (const UnicodeString& W : Words) Arguments.push_back(OSNameFromUnicode(W.view()));
  // Held until the child has its copies.
  std::shared_ptr<TDescriptorObject> Held[3];
  int Std[3] = {-2, -2, -2};
  if (Options.UseStdHandles)
    for (int I = 0; I < 3; ++I) {
      Std[I] = -1;
      if (Options.StdHandles[I] == INVALID_HANDLE_VALUE || Options.StdHandles[I] == 0xFFFFFFFF) continue;
      Held[I] = FindHandleOf<TDescriptorObject>(Options.StdHandles[I]);
      if (!Held[I]) return ERROR_INVALID_HANDLE;
      Std[I] = Held[I]->Descriptor();
    }
  const std::string Directory =
      Options.CurrentDirectory.IsEmpty() ? std::string() : NativeFileName(Options.CurrentDirectory);
  int Child = 0;
  if (const uint32_t Code = Spawn(Program, Arguments, Directory, Std, Child)) return Code;
  Pid = static_cast<uint32_t>(Child);
  return AdoptChild(Child, &ProcessHandle);
}

uint32_t ShellExecuteOS(const UnicodeString& File, const UnicodeString& Verb, const UnicodeString& Parameters,
                        const UnicodeString& Directory) {
  if (!Verb.IsEmpty() && Verb.view() != u"open") return ERROR_NO_ASSOCIATION;
  if (File.IsEmpty()) return ERROR_FILE_NOT_FOUND;
  std::string Program = SearchExecutable(File);
  std::vector<std::string> Arguments;
  const std::string Native = NativeFileName(File);
  if (!Program.empty() && IsExecutableFile(Program)) {
    Arguments.push_back(Program);
    std::vector<UnicodeString> Words;
    // The parameters are the arguments alone: a program word is put in front for the splitter.
    if (!Parameters.IsEmpty()) {
      if (!SplitCommandLine(u"x " + std::u16string(Parameters.view()), Words)) return ERROR_INVALID_PARAMETER;
      for (std::size_t I = 1; I < Words.size(); ++I) Arguments.push_back(OSNameFromUnicode(Words[I].view()));
    }
  } else {
    struct stat S {};
    if (::stat(Native.c_str(), &S) != 0) return WinErrorFromErrno(errno, Native.c_str());
    Program = SearchExecutable(u"xdg-open"_us);
    if (Program.empty()) return ERROR_NO_ASSOCIATION;
    Arguments = {Program, Native};
  }
  const int Std[3] = {-2, -2, -2};
  int Child = 0;
  const std::string Dir = Directory.IsEmpty() ? std::string() : NativeFileName(Directory);
  if (const uint32_t Code = Spawn(Program, Arguments, Dir, Std, Child)) return Code;
  return AdoptChild(Child, nullptr);
}

std::vector<TProcessEntry> EnumerateProcessesOS() {
  std::vector<TProcessEntry> Entries;
  DIR* Proc = ::opendir("/proc");
  if (!Proc) return Entries;
  while (const dirent* E = ::readdir(Proc)) {
    char* End = nullptr;
    const unsigned long Pid = std::strtoul(E->d_name, &End, 10);
    if (*End || Pid == 0) continue;
    const std::string Base = std::string("/proc/") + E->d_name;
    std::string Name;
    char Buffer[4096];
    const ssize_t N = ::readlink((Base + "/exe").c_str(), Buffer, sizeof Buffer - 1);
    if (N > 0) {
      std::string_view Exe(Buffer, static_cast<std::size_t>(N));
      if (Exe.ends_with(" (deleted)")) Exe.remove_suffix(10);
      Name = std::string(Exe.substr(Exe.find_last_of('/') + 1));
    } else {
      // Another user's process: its short name is all that can be read.
      const int Fd = ::open((Base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
      if (Fd < 0) continue;
      const ssize_t M = ::read(Fd, Buffer, sizeof Buffer - 1);
      ::close(Fd);
      if (M <= 0) continue;
      Name.assign(Buffer, static_cast<std::size_t>(M));
      if (!Name.empty() && Name.back() == '\n') Name.pop_back();
    }
    Entries.push_back({static_cast<uint32_t>(Pid), OSNameToUnicode(Name)});
  }
  ::closedir(Proc);
  std::sort(Entries.begin(), Entries.end(),
            [](const TProcessEntry& A, const TProcessEntry& B) { return A.ProcessID < B.ProcessID; });
  return Entries;
}

}  // namespace Vesk
