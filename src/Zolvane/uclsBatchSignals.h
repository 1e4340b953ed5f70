// The signals that end a batch run from outside: SIGTERM, SIGINT and SIGHUP. The first one asks the
// script to stop, as the window's Stop does (the abort request and the abort event), and the run ends
// as a failed run with its report pages saved; a second one ends the process at once, by the signal's
// own default action, once the new files of the saves under way are removed. The handler only records
// the first signal: the main thread, which serves the run's message loop, reads it
// (TEngineBatchProgram::Execute).
#pragma once

#include "Platform/Core/Strings.h"

namespace Vesk {

class TBatchStopSignals {
 public:
  // Installs the handlers for the lifetime of the object (one at a time); the previous ones come back
  // after it.
  TBatchStopSignals();
  ~TBatchStopSignals();
  TBatchStopSignals(const TBatchStopSignals&) = delete;
  TBatchStopSignals& operator=(const TBatchStopSignals&) = delete;

  // The first signal received while installed, 0 for none.
  static int Received() noexcept;
  // "SIGTERM", "SIGINT" or "SIGHUP".
  static UnicodeString SignalName(int Signal);
};

// Ignores SIGPIPE for the whole process, once at start-up: a write to a pipe or socket whose reader has
// gone then fails with EPIPE, which reaches the script as the stream's error, instead of ending the
// process without a word. Programs the scripts start get the default action back.
void IgnoreBrokenPipes() noexcept;

}  // namespace Vesk
