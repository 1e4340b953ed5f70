// What the host of a run (the main window, or a headless host) offers the worker thread for the
// user's Pause and Stop commands. The events are manual-reset events of the handle table; the host
// sets them from its own thread, the worker only waits on them and resets the un-pause event.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"

namespace Vesk {

class IProcessingStateControl : public virtual IInterface {
  VESK_INTERFACE(IProcessingStateControl, "{5F1C7B2E-8A43-4D96-B0E7-3C2A9D4E6F18}")
 public:
  // True shows the program as paused, False as running again.
  virtual void SetPauseState(bool Paused) = 0;
  // Set when the user resumes.
  virtual uint64_t GetUnPauseEvent() = 0;
  // Set when the user stops; it stays set.
  virtual uint64_t GetAbortEvent() = 0;
  // The user has asked to stop.
  virtual bool GetAbortRequestRC() = 0;
  // The user has asked to pause.
  virtual bool GetPauseRequestRC() = 0;
};

}  // namespace Vesk
