// systemd's D-Bus client, opened on first use (Utils/uclsLazyLibrary.h): only the service and shutdown
// backends talk to a bus.
#pragma once

#include <systemd/sd-bus.h>

#include "Utils/uclsLazyLibrary.h"

namespace Vesk {

#define VESK_SD_BUS_FUNCTIONS(X)                                                                           \
  X(sd_bus_open_system) X(sd_bus_new) X(sd_bus_set_address) X(sd_bus_set_bus_client) X(sd_bus_start)        \
  X(sd_bus_unref) X(sd_bus_flush_close_unref) X(sd_bus_call_method) X(sd_bus_message_read)                  \
  X(sd_bus_message_unref) X(sd_bus_get_property_string) X(sd_bus_get_property_strv) X(sd_bus_error_free)   \
  X(sd_bus_error_has_name) X(sd_bus_error_get_errno)
VESK_LAZY_LIBRARY(TSdBusLibrary, "libsystemd.so.0", VESK_SD_BUS_FUNCTIONS)

// The functions, for code that reaches them only through a bus opened with TSdBusLibrary::Get().
inline const TSdBusLibrary& SdBus() noexcept { return *TSdBusLibrary::Get(); }

}  // namespace Vesk
