// Device arrival: the udev monitor opens, and an added device (not a removed one) signals the host's
// auto-reset event once.
#include "Zolvane/Qt/uclsDeviceArrivalMonitor.h"

#include <gtest/gtest.h>

#include "Utils/uclsHandleTable.h"

namespace Vesk {
namespace {

TEST(DeviceArrivalMonitor, StartsAndAnAddedDeviceSignalsTheEventOnce) {
  const uint64_t Event = AddHandle(TEventObject::Create(false, false));
  {
    TDeviceArrivalMonitor Monitor(Event);
    ASSERT_TRUE(Monitor.Start()) << ToUTF8(Monitor.LastError());
    EXPECT_TRUE(Monitor.IsRunning());
    EXPECT_TRUE(Monitor.LastError().IsEmpty());
    for (const char* Other : {"remove", "change", "bind", ""}) {
      Monitor.DeviceChanged(Other);
      EXPECT_EQ(WaitForHandle(Event, 0), WAIT_TIMEOUT) << Other;
    }
    Monitor.DeviceChanged("add");
    EXPECT_EQ(WaitForHandle(Event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForHandle(Event, 0), WAIT_TIMEOUT);
    // Started twice: the first monitor is closed, not leaked.
    ASSERT_TRUE(Monitor.Start());
    Monitor.Stop();
    EXPECT_FALSE(Monitor.IsRunning());
  }
  EXPECT_TRUE(CloseHandle(Event));
}

}  // namespace
}  // namespace Vesk
