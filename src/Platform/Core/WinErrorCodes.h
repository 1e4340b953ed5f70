// Windows error codes of services, network drives, shell execution, the registry and windows, beside the
// common ones of Exceptions.h; their texts are SysErrorMessage's like every other code.
#pragma once

#include <cstdint>

namespace Vesk::WinError {
constexpr uint32_t ERROR_ALREADY_ASSIGNED = 85;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ERROR_NO_ASSOCIATION = 1155;
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr uint32_t ERROR_NOT_CONNECTED = 2250;
constexpr uint32_t ERROR_BAD_DEVICE = 1200;
constexpr uint32_t ERROR_BADDB = 1009;
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr uint32_t ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION = 1459;
}  // namespace Vesk::WinError
