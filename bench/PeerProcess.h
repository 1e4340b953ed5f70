// Runs a whole process (a peer such as lua5.4 or xmllint, or morvane itself) and reads what it cost
// from the kernel's accounting of the child: CPU time (user + system), minor page faults and peak
// resident size. CPU time rather than wall time, so that a busy machine disturbs the figures less.
// The kernel carries the resident high-water mark of the spawning process across exec, so a peak
// below this benchmark's own size (about 4 MB) reads as that size.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace Vesk::Bench {

struct TProcessCost {
  bool Ran = false;  // false when the program is not installed or did not start
  int ExitCode = -1;
  double CpuSeconds = 0;
  long MinorFaults = 0;
  long PeakRssKiB = 0;
};

// The first of Candidates that is an executable file, or "" when none is.
inline std::string FindProgram(const std::vector<std::string>& Candidates) {
  for (const std::string& C : Candidates)
    if (access(C.c_str(), X_OK) == 0) return C;
  return {};
}

// Runs Arguments (the first is the program's path) with standard output and error sent to /dev/null.
inline TProcessCost RunProcess(const std::vector<std::string>& Arguments) {
  TProcessCost Cost;
  if (Arguments.empty() || access(Arguments[0].c_str(), X_OK) != 0) return Cost;
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int Failed = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Failed) return Cost;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid) return Cost;
  Cost.Ran = true;
  Cost.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  Cost.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                    double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
  Cost.MinorFaults = Usage.ru_minflt;
  Cost.PeakRssKiB = Usage.ru_maxrss;
  return Cost;
}

// The loop that the interpreter's loop benchmarks time, as a Lua 5.4 process: Count steps of
// t := t + (k * 3) mod 7 over locals. Empty when lua5.4 is not installed.
inline std::vector<std::string> LuaLoopCommand(long long Count) {
  const std::string Lua = FindProgram({"/usr/bin/lua5.4", "/usr/local/bin/lua5.4"});
  if (Lua.empty()) return {};
  return {Lua, "-e", "local t = 0 for k = 1, " + std::to_string(Count) + " do t = t + (k * 3) % 7 end"};
}

inline double ThreadCpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// The minimum and the median of a sample.
struct TSpread {
  double Min = 0, Median = 0;
};
inline TSpread SpreadOf(std::vector<double> V) {
  TSpread S;
  if (V.empty()) return S;
  std::sort(V.begin(), V.end());
  S.Min = V.front();
  S.Median = V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
  return S;
}

}  // namespace Vesk::Bench
