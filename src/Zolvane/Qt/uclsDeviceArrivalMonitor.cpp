#include "Zolvane/Qt/uclsDeviceArrivalMonitor.h"

#include <cerrno>
#include <cstring>

#include "Utils/uclsHandleTable.h"
#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"

#if MORVANE_HAVE_UDEV
#include <libudev.h>
#endif

namespace Vesk {

TDeviceArrivalMonitor::TDeviceArrivalMonitor(uint64_t DeviceArrivalEvent)
    : FDeviceArrivalEvent(DeviceArrivalEvent) {}

TDeviceArrivalMonitor::~TDeviceArrivalMonitor() { Stop(); }

bool TDeviceArrivalMonitor::Start() {
  Stop();
  FLastError = UnicodeString();
#if MORVANE_HAVE_UDEV
  const auto Fail = [this](int Error) {
    FLastError = Format(SDeviceMonitorFailed, {U(std::strerror(Error))});
    Stop();
    return false;
  };
  FUdev = udev_new();
  if (!FUdev) return Fail(errno ? errno : ENOMEM);
  // The events udev sends once it has set a device up, so the volume can be used when the event fires.
  FMonitor = udev_monitor_new_from_netlink(FUdev, "udev");
  if (!FMonitor) return Fail(errno ? errno : EPROTONOSUPPORT);
  // What the system announces as arrived devices: volumes and ports.
  for (const char* Subsystem : {"block", "tty"})
    if (int R = udev_monitor_filter_add_match_subsystem_devtype(FMonitor, Subsystem, nullptr); R < 0)
      return Fail(-R);
  if (int R = udev_monitor_enable_receiving(FMonitor); R < 0) return Fail(-R);
  FNotifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(FMonitor), QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { ReceiveDevices(); });
  return true;
#else
  FLastError = SDeviceMonitorNoUdev;
  return false;
#endif
}

void TDeviceArrivalMonitor::Stop() {
  FNotifier.reset();
#if MORVANE_HAVE_UDEV
  if (FMonitor) udev_monitor_unref(FMonitor);
  if (FUdev) udev_unref(FUdev);
#endif
  FMonitor = nullptr;
  FUdev = nullptr;
}

void TDeviceArrivalMonitor::ReceiveDevices() {
#if MORVANE_HAVE_UDEV
  // The socket is non-blocking: every notification queued now, then back to the event loop.
  while (udev_device* Device = udev_monitor_receive_device(FMonitor)) {
    const char* Action = udev_device_get_action(Device);
    DeviceChanged(Action ? std::string_view(Action) : std::string_view());
    udev_device_unref(Device);
  }
#endif
}

void TDeviceArrivalMonitor::DeviceChanged(std::string_view Action) {
  if (Action == "add") SetEventHandle(FDeviceArrivalEvent);
}

}  // namespace Vesk
