// Device arrival for the host variable "DeviceArrivalEvent": when the system adds a volume (a block
// device: a disk or one of its partitions) or a port (a serial line), the event is signalled, so a
// script waiting on it wakes up. The notifications come from the udev monitor and are read on the
// main thread as they arrive.
#pragma once

#include <QSocketNotifier>

#include <memory>
#include <string_view>

#include "Platform/Core/SysUtils.h"

struct udev;
struct udev_monitor;

namespace Vesk {

class TDeviceArrivalMonitor final {
 public:
  // DeviceArrivalEvent: an event of the handle table, which must outlive the monitor.
  explicit TDeviceArrivalMonitor(uint64_t DeviceArrivalEvent);
  ~TDeviceArrivalMonitor();
  TDeviceArrivalMonitor(const TDeviceArrivalMonitor&) = delete;
  TDeviceArrivalMonitor& operator=(const TDeviceArrivalMonitor&) = delete;

  // Starts listening; False, with the reason in LastError, where no monitor can be opened.
  bool Start();
  void Stop();
  bool IsRunning() const noexcept { return FMonitor != nullptr; }
  const UnicodeString& LastError() const noexcept { return FLastError; }

  // One notification: an "add" signals the event, other actions (remove, change, ...) do not.
  void DeviceChanged(std::string_view Action);

 private:
  void ReceiveDevices();

  uint64_t FDeviceArrivalEvent;
  struct udev* FUdev = nullptr;
  struct udev_monitor* FMonitor = nullptr;
  std::unique_ptr<QSocketNotifier> FNotifier;
  UnicodeString FLastError;
};

}  // namespace Vesk
