#include "Zolvane/uclsBatchSignals.h"

#include <signal.h>

#include <atomic>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

constexpr int cStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction GPrevious[std::size(cStopSignals)];
std::atomic<int> GReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");

void OnStopSignal(int Signal) {
  int None = 0;
  if (GReceived.compare_exchange_strong(None, Signal)) {
    // A save that waits for a FIFO's reader (a page, after the run) is a wait like the script's.
    RequestWholeFileStop();
    return;
  }
  // Asked twice: the process ends now, as the signal ends a process that does not handle it, and leaves
  // no half-written file of a save beside its target.
  RemoveWholeFileTemporaries();
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

}  // namespace

TBatchStopSignals::TBatchStopSignals() {
  GReceived.store(0);
  WithdrawWholeFileStop();
  struct sigaction Action {};
  Action.sa_handler = &OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // Calls that a signal interrupts go on: the main thread learns of it when it next looks.
  Action.sa_flags = SA_RESTART;
  for (std::size_t I = 0; I < std::size(cStopSignals); ++I)
    ::sigaction(cStopSignals[I], &Action, &GPrevious[I]);
}

TBatchStopSignals::~TBatchStopSignals() {
  for (std::size_t I = 0; I < std::size(cStopSignals); ++I)
    ::sigaction(cStopSignals[I], &GPrevious[I], nullptr);
}

void IgnoreBrokenPipes() noexcept { ::signal(SIGPIPE, SIG_IGN); }

int TBatchStopSignals::Received() noexcept { return GReceived.load(); }

UnicodeString TBatchStopSignals::SignalName(int Signal) {
  switch (Signal) {
    case SIGTERM: return u"SIGTERM"_us;
    case SIGINT: return u"SIGINT"_us;
    case SIGHUP: return u"SIGHUP"_us;
    default: return Format(u"signal %d", {Signal});
  }
}

}  // namespace Vesk
