// The instrument library's C interface: the fourteen entry points the system calls, its status codes,
// attributes and events, as the VISA I/O standard numbers them.
//
// The entry points are bound on first use, not at start-up: from the library that the environment
// variable MORVANE_VISA_LIBRARY names, else from a vendor "libvisa.so" when one is installed, else from
// the system's own backend (raw TCP sockets "TCPIP[n]::host::port::SOCKET" and serial terminals
// "ASRL<n>::INSTR" / "ASRL<device>::INSTR"). A library that is named or found but cannot be loaded or
// lacks an entry point raises the loader's error (EOSError 126 or 127) at the first call, every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vesk::Visa {

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViAttr = uint32_t;
using ViEventType = uint32_t;
using ViEvent = uint32_t;
using ViAccessMode = uint32_t;
// The callback a session calls for its events, on a thread of the library's choosing.
using ViHndlr = ViStatus (*)(ViSession Vi, ViEventType EventType, ViEvent Context, void* UserHandle);

// ---- status codes (the ones the layers below and above answer or test) -----------------------------
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_EVENT_EN = 0x3FFF0002;
inline constexpr ViStatus VI_SUCCESS_EVENT_DIS = 0x3FFF0003;
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
inline constexpr ViStatus VI_SUCCESS_NESTED_EXCLUSIVE = 0x3FFF009A;
inline constexpr ViStatus VI_SUCCESS_NESTED_SHARED = 0x3FFF0099;
constexpr ViStatus ViError(uint32_t Code) noexcept { return static_cast<ViStatus>(Code); }
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = ViError(0xBFFF0000);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = ViError(0xBFFF000E);
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = ViError(0xBFFF000F);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = ViError(0xBFFF0011);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = ViError(0xBFFF0012);
inline constexpr ViStatus VI_ERROR_INV_ACC_MODE = ViError(0xBFFF0013);
inline constexpr ViStatus VI_ERROR_TMO = ViError(0xBFFF0015);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = ViError(0xBFFF001D);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = ViError(0xBFFF001E);
inline constexpr ViStatus VI_ERROR_ATTR_READONLY = ViError(0xBFFF001F);
inline constexpr ViStatus VI_ERROR_INV_LOCK_TYPE = ViError(0xBFFF0020);
inline constexpr ViStatus VI_ERROR_INV_EVENT = ViError(0xBFFF0026);
inline constexpr ViStatus VI_ERROR_INV_MECH = ViError(0xBFFF0027);
inline constexpr ViStatus VI_ERROR_HNDLR_NINSTALLED = ViError(0xBFFF0028);
inline constexpr ViStatus VI_ERROR_INV_HNDLR_REF = ViError(0xBFFF0029);
inline constexpr ViStatus VI_ERROR_ALLOC = ViError(0xBFFF003C);
inline constexpr ViStatus VI_ERROR_IO = ViError(0xBFFF003E);
inline constexpr ViStatus VI_ERROR_INV_FMT = ViError(0xBFFF003F);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = ViError(0xBFFF0067);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = ViError(0xBFFF0078);
inline constexpr ViStatus VI_ERROR_INV_SIZE = ViError(0xBFFF007B);
inline constexpr ViStatus VI_ERROR_SESN_NLOCKED = ViError(0xBFFF009C);
inline constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = ViError(0xBFFF009E);
inline constexpr ViStatus VI_ERROR_INV_PROT = ViError(0xBFFF0079);
inline constexpr ViStatus VI_ERROR_RSRC_BUSY = ViError(0xBFFF0072);
inline constexpr ViStatus VI_ERROR_CONN_LOST = ViError(0xBFFF00A6);

constexpr bool ViFailed(ViStatus Status) noexcept { return Status < 0; }

// ---- access modes, lock types, events ---------------------------------------------------------------
inline constexpr ViAccessMode VI_NO_LOCK = 0;
inline constexpr ViAccessMode VI_EXCLUSIVE_LOCK = 1;
inline constexpr ViAccessMode VI_SHARED_LOCK = 2;
inline constexpr ViAccessMode VI_LOAD_CONFIG = 4;
inline constexpr uint16_t VI_HNDLR = 2;
inline constexpr ViEventType VI_EVENT_SERVICE_REQ = 0x3FFF200B;
inline constexpr uint32_t VI_FIND_BUFLEN = 256;

// ---- attributes ----------------------------------------------------------------------------------------
inline constexpr ViAttr VI_ATTR_RSRC_IMPL_VERSION = 0x3FFF0003;
inline constexpr ViAttr VI_ATTR_RSRC_LOCK_STATE = 0x3FFF0004;
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
inline constexpr ViAttr VI_ATTR_IO_PROT = 0x3FFF001C;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038;
inline constexpr ViAttr VI_ATTR_RSRC_SPEC_VERSION = 0x3FFF0170;
inline constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171;
inline constexpr ViAttr VI_ATTR_RSRC_MANF_ID = 0x3FFF0175;
inline constexpr ViAttr VI_ATTR_INTF_NUM = 0x3FFF0176;
// String attributes: the value is written to a buffer of at least VI_FIND_BUFLEN characters.
inline constexpr ViAttr VI_ATTR_RSRC_NAME = 0xBFFF0002;
inline constexpr ViAttr VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174;
inline constexpr ViAttr VI_ATTR_INTF_INST_NAME = 0xBFFF00E9;

inline constexpr uint16_t VI_INTF_ASRL = 4;
inline constexpr uint16_t VI_INTF_TCPIP = 6;

// ---- resource names -------------------------------------------------------------------------------
// What a name the backend opens says: interface type and number, resource class ("SOCKET", "INSTR")
// and the name in its canonical form. False for a name it does not open.
struct TResourceNameParts {
  uint16_t InterfaceType = 0;
  uint16_t InterfaceNumber = 0;
  std::string ResourceClass;
  std::string Canonical;
};
bool ParseResourceName(std::string_view Name, TResourceNameParts& Parts);

// ---- the entry points ----------------------------------------------------------------------------------
struct TVisaEntryPoints {
  ViStatus (*viOpenDefaultRM)(ViSession* Vi);
  ViStatus (*viOpen)(ViSession Sesn, const char* Name, ViAccessMode Mode, uint32_t Timeout, ViSession* Vi);
  ViStatus (*viClose)(ViSession Vi);
  ViStatus (*viRead)(ViSession Vi, unsigned char* Buf, uint32_t Count, uint32_t* RetCount);
  ViStatus (*viWrite)(ViSession Vi, const unsigned char* Buf, uint32_t Count, uint32_t* RetCount);
  ViStatus (*viSetAttribute)(ViSession Vi, ViAttr Attribute, uint64_t State);
  ViStatus (*viGetAttribute)(ViSession Vi, ViAttr Attribute, void* State);
  ViStatus (*viLock)(ViSession Vi, ViAccessMode LockType, uint32_t Timeout, const char* RequestedKey,
                     char* AccessKey);
  ViStatus (*viUnlock)(ViSession Vi);
  ViStatus (*viInstallHandler)(ViSession Vi, ViEventType EventType, ViHndlr Handler, void* UserHandle);
  ViStatus (*viUninstallHandler)(ViSession Vi, ViEventType EventType, ViHndlr Handler, void* UserHandle);
  ViStatus (*viReadSTB)(ViSession Vi, uint16_t* Status);
  ViStatus (*viEnableEvent)(ViSession Vi, ViEventType EventType, uint16_t Mechanism, uint32_t Context);
  ViStatus (*viDisableEvent)(ViSession Vi, ViEventType EventType, uint16_t Mechanism);
};

// The bound library (binding it on the first call); raises the loader's error when a configured or
// found library cannot serve.
const TVisaEntryPoints& VisaLibrary();
// The system's own backend, whatever is installed.
const TVisaEntryPoints& OwnVisaBackend() noexcept;
// Forgets the binding, so that the next call binds again from the current setting. Only while no
// session of the old binding is open (tests switch between the backend and a library so).
void ResetVisaLibraryBinding() noexcept;

}  // namespace Vesk::Visa
