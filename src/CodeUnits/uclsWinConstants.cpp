/*
 * Keeps a fixed table of named operating-system constants and hands each one to an identifier
 * register. RegisterWinConstants walks the table once, in table order, and calls AddConstant with
 * each name and value. Values are stored unsigned in the table and narrowed to a signed Int32 on
 * the way out, except for the single name held in cUnsignedConstant, which is passed with its
 * unsigned value. WinConstantCount reports the table length, which is the number of AddConstant
 * calls one registration makes. The table is the only state the two functions share, and nothing
 * changes it after constant initialization.
 */
#include "CodeUnits/uclsWinConstants.h"

#include <iterator>

#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {

// One table row: the name a script uses and its raw 32-bit value. Values are kept unsigned so that
// hexadecimal literals above 0x7FFFFFFF, such as the result codes, can be written as plain
// literals without a narrowing error in the braced initializer.
struct TWinConstant {
  // The name passed to AddConstant. It is also compared with cUnsignedConstant to choose the
  // registration type, so the spelling must match exactly, including case.
  UnicodeString Name;
  // Raw bit pattern. Several rows share a value: VK_KANA and VK_HANGUL are both 0x15, and
  // SW_MAXIMIZE and SW_SHOWMAXIMIZED are both 3. Each row is still passed to AddConstant on its
  // own.
  uint32_t Value;
};

// In registration order. "RULE_NOT_FOUND" is the system's own: the result code made from
// ERROR_FILE_NOT_FOUND.
constinit const TWinConstant cWinConstants[] = {
    // File attributes
    {u"FILE_ATTRIBUTE_ARCHIVE"_us, 0x20}, {u"FILE_ATTRIBUTE_COMPRESSED"_us, 0x800},
    {u"FILE_ATTRIBUTE_DEVICE"_us, 0x40}, {u"FILE_ATTRIBUTE_DIRECTORY"_us, 0x10},
    {u"FILE_ATTRIBUTE_ENCRYPTED"_us, 0x4000}, {u"FILE_ATTRIBUTE_HIDDEN"_us, 2}, {u"FILE_ATTRIBUTE_NORMAL"_us, 0x80},
    {u"FILE_ATTRIBUTE_NOT_CONTENT_INDEXED"_us, 0x2000}, {u"FILE_ATTRIBUTE_OFFLINE"_us, 0x1000},
    {u"FILE_ATTRIBUTE_READONLY"_us, 1}, {u"FILE_ATTRIBUTE_REPARSE_POINT"_us, 0x400},
    {u"FILE_ATTRIBUTE_SPARSE_FILE"_us, 0x200}, {u"FILE_ATTRIBUTE_SYSTEM"_us, 4},
    {u"FILE_ATTRIBUTE_TEMPORARY"_us, 0x100}, {u"FILE_ATTRIBUTE_VIRTUAL"_us, 0x10000},
    // Move-file options
    {u"MOVEFILE_REPLACE_EXISTING"_us, 1}, {u"MOVEFILE_COPY_ALLOWED"_us, 2}, {u"MOVEFILE_DELAY_UNTIL_REBOOT"_us, 4},
    {u"MOVEFILE_WRITE_THROUGH"_us, 8}, {u"MOVEFILE_CREATE_HARDLINK"_us, 0x10},
    {u"MOVEFILE_FAIL_IF_NOT_TRACKABLE"_us, 0x20},
    // Keystroke flags
    {u"KF_EXTENDED"_us, 0x100}, {u"KF_DLGMODE"_us, 0x800}, {u"KF_MENUMODE"_us, 0x1000}, {u"KF_ALTDOWN"_us, 0x2000},
    {u"KF_REPEAT"_us, 0x4000}, {u"KF_UP"_us, 0x8000},
    // Virtual-key codes
    {u"VK_LBUTTON"_us, 1}, {u"VK_RBUTTON"_us, 2}, {u"VK_CANCEL"_us, 3}, {u"VK_MBUTTON"_us, 4}, {u"VK_XBUTTON1"_us, 5},
    {u"VK_XBUTTON2"_us, 6}, {u"VK_BACK"_us, 8}, {u"VK_TAB"_us, 9}, {u"VK_CLEAR"_us, 0xC}, {u"VK_RETURN"_us, 0xD},
    {u"VK_SHIFT"_us, 0x10}, {u"VK_CONTROL"_us, 0x11}, {u"VK_MENU"_us, 0x12}, {u"VK_PAUSE"_us, 0x13},
    {u"VK_CAPITAL"_us, 0x14}, {u"VK_KANA"_us, 0x15}, {u"VK_HANGUL"_us, 0x15}, {u"VK_JUNJA"_us, 0x17},
    {u"VK_FINAL"_us, 0x18}, {u"VK_HANJA"_us, 0x19}, {u"VK_KANJI"_us, 0x19}, {u"VK_CONVERT"_us, 0x1C},
    {u"VK_NONCONVERT"_us, 0x1D}, {u"VK_ACCEPT"_us, 0x1E}, {u"VK_MODECHANGE"_us, 0x1F}, {u"VK_ESCAPE"_us, 0x1B},
    {u"VK_SPACE"_us, 0x20}, {u"VK_PRIOR"_us, 0x21}, {u"VK_NEXT"_us, 0x22}, {u"VK_END"_us, 0x23},
    {u"VK_HOME"_us, 0x24}, {u"VK_LEFT"_us, 0x25}, {u"VK_UP"_us, 0x26}, {u"VK_RIGHT"_us, 0x27}, {u"VK_DOWN"_us, 0x28},
    {u"VK_SELECT"_us, 0x29}, {u"VK_PRINT"_us, 0x2A}, {u"VK_EXECUTE"_us, 0x2B}, {u"VK_SNAPSHOT"_us, 0x2C},
    {u"VK_INSERT"_us, 0x2D}, {u"VK_DELETE"_us, 0x2E}, {u"VK_HELP"_us, 0x2F}, {u"VK_LWIN"_us, 0x5B},
    {u"VK_RWIN"_us, 0x5C}, {u"VK_APPS"_us, 0x5D}, {u"VK_SLEEP"_us, 0x5F}, {u"VK_NUMPAD0"_us, 0x60},
    {u"VK_NUMPAD1"_us, 0x61}, {u"VK_NUMPAD2"_us, 0x62}, {u"VK_NUMPAD3"_us, 0x63}, {u"VK_NUMPAD4"_us, 0x64},
    {u"VK_NUMPAD5"_us, 0x65}, {u"VK_NUMPAD6"_us, 0x66}, {u"VK_NUMPAD7"_us, 0x67}, {u"VK_NUMPAD8"_us, 0x68},
    {u"VK_NUMPAD9"_us, 0x69}, {u"VK_MULTIPLY"_us, 0x6A}, {u"VK_ADD"_us, 0x6B}, {u"VK_SEPARATOR"_us, 0x6C},
    {u"VK_SUBTRACT"_us, 0x6D}, {u"VK_DECIMAL"_us, 0x6E}, {u"VK_DIVIDE"_us, 0x6F}, {u"VK_F1"_us, 0x70},
    {u"VK_F2"_us, 0x71}, {u"VK_F3"_us, 0x72}, {u"VK_F4"_us, 0x73}, {u"VK_F5"_us, 0x74}, {u"VK_F6"_us, 0x75},
    {u"VK_F7"_us, 0x76}, {u"VK_F8"_us, 0x77}, {u"VK_F9"_us, 0x78}, {u"VK_F10"_us, 0x79}, {u"VK_F11"_us, 0x7A},
    {u"VK_F12"_us, 0x7B}, {u"VK_F13"_us, 0x7C}, {u"VK_F14"_us, 0x7D}, {u"VK_F15"_us, 0x7E}, {u"VK_F16"_us, 0x7F},
    {u"VK_F17"_us, 0x80}, {u"VK_F18"_us, 0x81}, {u"VK_F19"_us, 0x82}, {u"VK_F20"_us, 0x83}, {u"VK_F21"_us, 0x84},
    {u"VK_F22"_us, 0x85}, {u"VK_F23"_us, 0x86}, {u"VK_F24"_us, 0x87}, {u"VK_NUMLOCK"_us, 0x90},
    {u"VK_SCROLL"_us, 0x91}, {u"VK_LSHIFT"_us, 0xA0}, {u"VK_RSHIFT"_us, 0xA1}, {u"VK_LCONTROL"_us, 0xA2},
    {u"VK_RCONTROL"_us, 0xA3}, {u"VK_LMENU"_us, 0xA4}, {u"VK_RMENU"_us, 0xA5}, {u"VK_BROWSER_BACK"_us, 0xA6},
    {u"VK_BROWSER_FORWARD"_us, 0xA7}, {u"VK_BROWSER_REFRESH"_us, 0xA8}, {u"VK_BROWSER_STOP"_us, 0xA9},
    {u"VK_BROWSER_SEARCH"_us, 0xAA}, {u"VK_BROWSER_FAVORITES"_us, 0xAB}, {u"VK_BROWSER_HOME"_us, 0xAC},
    {u"VK_VOLUME_MUTE"_us, 0xAD}, {u"VK_VOLUME_DOWN"_us, 0xAE}, {u"VK_VOLUME_UP"_us, 0xAF},
    {u"VK_MEDIA_NEXT_TRACK"_us, 0xB0}, {u"VK_MEDIA_PREV_TRACK"_us, 0xB1}, {u"VK_MEDIA_STOP"_us, 0xB2},
    {u"VK_MEDIA_PLAY_PAUSE"_us, 0xB3}, {u"VK_LAUNCH_MAIL"_us, 0xB4}, {u"VK_LAUNCH_MEDIA_SELECT"_us, 0xB5},
    {u"VK_LAUNCH_APP1"_us, 0xB6}, {u"VK_LAUNCH_APP2"_us, 0xB7}, {u"VK_OEM_1"_us, 0xBA}, {u"VK_OEM_PLUS"_us, 0xBB},
    {u"VK_OEM_COMMA"_us, 0xBC}, {u"VK_OEM_MINUS"_us, 0xBD}, {u"VK_OEM_PERIOD"_us, 0xBE}, {u"VK_OEM_2"_us, 0xBF},
    {u"VK_OEM_3"_us, 0xC0}, {u"VK_OEM_4"_us, 0xDB}, {u"VK_OEM_5"_us, 0xDC}, {u"VK_OEM_6"_us, 0xDD},
    {u"VK_OEM_7"_us, 0xDE}, {u"VK_OEM_8"_us, 0xDF}, {u"VK_OEM_102"_us, 0xE2}, {u"VK_PACKET"_us, 0xE7},
    {u"VK_PROCESSKEY"_us, 0xE5}, {u"VK_ATTN"_us, 0xF6}, {u"VK_CRSEL"_us, 0xF7}, {u"VK_EXSEL"_us, 0xF8},
    {u"VK_EREOF"_us, 0xF9}, {u"VK_PLAY"_us, 0xFA}, {u"VK_ZOOM"_us, 0xFB}, {u"VK_NONAME"_us, 0xFC},
    {u"VK_PA1"_us, 0xFD}, {u"VK_OEM_CLEAR"_us, 0xFE},
    // Directory-change filters
    {u"FILE_NOTIFY_CHANGE_FILE_NAME"_us, 1}, {u"FILE_NOTIFY_CHANGE_DIR_NAME"_us, 2},
    {u"FILE_NOTIFY_CHANGE_ATTRIBUTES"_us, 4}, {u"FILE_NOTIFY_CHANGE_SIZE"_us, 8},
    {u"FILE_NOTIFY_CHANGE_LAST_WRITE"_us, 0x10}, {u"FILE_NOTIFY_CHANGE_SECURITY"_us, 0x100},
    // Firewall
    {u"NET_FW_ACTION_BLOCK"_us, 0}, {u"NET_FW_ACTION_ALLOW"_us, 1}, {u"NET_FW_PROFILE_DOMAIN"_us, 0},
    {u"NET_FW_PROFILE_STANDARD"_us, 1}, {u"NET_FW_PROFILE_CURRENT"_us, 2}, {u"NET_FW_PROFILE_TYPE_MAX"_us, 3},
    {u"NET_FW_RULE_DIR_IN"_us, 1}, {u"NET_FW_RULE_DIR_OUT"_us, 2}, {u"NET_FW_SERVICE_FILE_AND_PRINT"_us, 0},
    {u"NET_FW_SERVICE_UPNP"_us, 1}, {u"NET_FW_SERVICE_REMOTE_DESKTOP"_us, 2}, {u"NET_FW_SERVICE_NONE"_us, 3},
    {u"NET_FW_IP_PROTOCOL_TCP"_us, 6}, {u"NET_FW_IP_PROTOCOL_UDP"_us, 0x11}, {u"NET_FW_SCOPE_ALL"_us, 0},
    {u"NET_FW_SCOPE_LOCAL_SUBNET"_us, 1}, {u"NET_FW_SCOPE_CUSTOM"_us, 2}, {u"NET_FW_IP_VERSION_V4"_us, 0},
    {u"NET_FW_IP_VERSION_V6"_us, 1}, {u"NET_FW_IP_VERSION_ANY"_us, 2}, {u"NET_FW_PROFILE2_DOMAIN"_us, 1},
    {u"NET_FW_PROFILE2_PRIVATE"_us, 2}, {u"NET_FW_PROFILE2_PUBLIC"_us, 4}, {u"NET_FW_PROFILE2_ALL"_us, 0x7FFFFFFF},
    {u"NET_FW_MODIFY_STATE_OK"_us, 0}, {u"NET_FW_MODIFY_STATE_GP_OVERRIDE"_us, 1},
    {u"NET_FW_MODIFY_STATE_INBOUND_BLOCKED"_us, 2},
    // Result codes
    {u"S_OK"_us, 0}, {u"E_ACCESSDENIED"_us, 0x80070005}, {u"E_INVALIDARG"_us, 0x80070057},
    {u"E_OUTOFMEMORY"_us, 0x8007000E}, {u"E_POINTER"_us, 0x80004003}, {u"ERROR_FILE_NOT_FOUND"_us, 2},
    {u"RULE_NOT_FOUND"_us, 0x80070002},
    // Service states
    {u"SERVICE_CONTINUE_PENDING"_us, 5}, {u"SERVICE_PAUSE_PENDING"_us, 6}, {u"SERVICE_PAUSED"_us, 7},
    {u"SERVICE_RUNNING"_us, 4}, {u"SERVICE_START_PENDING"_us, 2}, {u"SERVICE_STOP_PENDING"_us, 3},
    {u"SERVICE_STOPPED"_us, 1}, {u"SERVICE_ACTIVE"_us, 1}, {u"SERVICE_INACTIVE"_us, 2}, {u"SERVICE_STATE_ALL"_us, 3},
    // Process-creation flags
    {u"CREATE_BREAKAWAY_FROM_JOB"_us, 0x1000000}, {u"CREATE_DEFAULT_ERROR_MODE"_us, 0x4000000},
    {u"CREATE_NEW_CONSOLE"_us, 0x10}, {u"CREATE_NEW_PROCESS_GROUP"_us, 0x200}, {u"CREATE_NO_WINDOW"_us, 0x8000000},
    {u"CREATE_PROTECTED_PROCESS"_us, 0x40000}, {u"CREATE_PRESERVE_CODE_AUTHZ_LEVEL"_us, 0x2000000},
    {u"CREATE_SEPARATE_WOW_VDM"_us, 0x800}, {u"CREATE_SHARED_WOW_VDM"_us, 0x1000}, {u"CREATE_SUSPENDED"_us, 4},
    {u"CREATE_UNICODE_ENVIRONMENT"_us, 0x400}, {u"DEBUG_ONLY_THIS_PROCESS"_us, 2}, {u"DEBUG_PROCESS"_us, 1},
    {u"DETACHED_PROCESS"_us, 8}, {u"EXTENDED_STARTUPINFO_PRESENT"_us, 0x80000},
    {u"INHERIT_PARENT_AFFINITY"_us, 0x10000},
    // Show-window commands
    {u"SW_HIDE"_us, 0}, {u"SW_MAXIMIZE"_us, 3}, {u"SW_MINIMIZE"_us, 6}, {u"SW_RESTORE"_us, 9}, {u"SW_SHOW"_us, 5},
    {u"SW_SHOWDEFAULT"_us, 0xA}, {u"SW_SHOWMAXIMIZED"_us, 3}, {u"SW_SHOWMINIMIZED"_us, 2},
    {u"SW_SHOWMINNOACTIVE"_us, 7}, {u"SW_SHOWNA"_us, 8}, {u"SW_SHOWNOACTIVATE"_us, 4}, {u"SW_SHOWNORMAL"_us, 1},
    // Service-manager access
    {u"SC_MANAGER_ALL_ACCESS"_us, 0xF003F}, {u"SC_MANAGER_CREATE_SERVICE"_us, 2}, {u"SC_MANAGER_CONNECT"_us, 1},
    {u"SC_MANAGER_ENUMERATE_SERVICE"_us, 4}, {u"SC_MANAGER_LOCK"_us, 8}, {u"SC_MANAGER_MODIFY_BOOT_CONFIG"_us, 0x20},
    {u"SC_MANAGER_QUERY_LOCK_STATUS"_us, 0x10},
    // Generic rights
    {u"GENERIC_READ"_us, 0x80000000}, {u"GENERIC_WRITE"_us, 0x40000000}, {u"GENERIC_EXECUTE"_us, 0x20000000},
    {u"GENERIC_ALL"_us, 0x10000000},
    // Service access
    {u"SERVICE_ALL_ACCESS"_us, 0xF01FF}, {u"SERVICE_CHANGE_CONFIG"_us, 2}, {u"SERVICE_ENUMERATE_DEPENDENTS"_us, 8},
    {u"SERVICE_INTERROGATE"_us, 0x80}, {u"SERVICE_PAUSE_CONTINUE"_us, 0x40}, {u"SERVICE_QUERY_CONFIG"_us, 1},
    {u"SERVICE_QUERY_STATUS"_us, 4}, {u"SERVICE_START"_us, 0x10}, {u"SERVICE_STOP"_us, 0x20},
    // Standard rights
    {u"ACCESS_SYSTEM_SECURITY"_us, 0x1000000}, {u"DELETE"_us, 0x10000}, {u"READ_CONTROL"_us, 0x20000},
    {u"WRITE_DAC"_us, 0x40000}, {u"WRITE_OWNER"_us, 0x80000},
    // Process access
    {u"PROCESS_ALL_ACCESS"_us, 0x1FFFFF}, {u"PROCESS_CREATE_PROCESS"_us, 0x80}, {u"PROCESS_CREATE_THREAD"_us, 2},
    {u"PROCESS_DUP_HANDLE"_us, 0x40}, {u"PROCESS_QUERY_INFORMATION"_us, 0x400},
    {u"PROCESS_QUERY_LIMITED_INFORMATION"_us, 0x1000}, {u"PROCESS_SET_INFORMATION"_us, 0x200},
    {u"PROCESS_SET_QUOTA"_us, 0x100}, {u"PROCESS_SUSPEND_RESUME"_us, 0x800}, {u"PROCESS_TERMINATE"_us, 1},
    {u"PROCESS_VM_OPERATION"_us, 8}, {u"PROCESS_VM_READ"_us, 0x10}, {u"PROCESS_VM_WRITE"_us, 0x20},
    // XML DOM node types
    {u"NODE_INVALID"_us, 0}, {u"NODE_ELEMENT"_us, 1}, {u"NODE_ATTRIBUTE"_us, 2}, {u"NODE_TEXT"_us, 3},
    {u"NODE_CDATA_SECTION"_us, 4}, {u"NODE_ENTITY_REFERENCE"_us, 5}, {u"NODE_ENTITY"_us, 6},
    {u"NODE_PROCESSING_INSTRUCTION"_us, 7}, {u"NODE_COMMENT"_us, 8}, {u"NODE_DOCUMENT"_us, 9},
    {u"NODE_DOCUMENT_TYPE"_us, 0xA}, {u"NODE_DOCUMENT_FRAGMENT"_us, 0xB}, {u"NODE_NOTATION"_us, 0xC},
    // Locale information
    {u"LOCALE_SDECIMAL"_us, 0xE}, {u"LOCALE_STHOUSAND"_us, 0xF}, {u"LCID_INSTALLED"_us, 1}, {u"LCID_SUPPORTED"_us, 2},
    {u"LCID_ALTERNATE_SORTS"_us, 4},};

// 0x80000000 does not fit a positive Int32.
constexpr std::u16string_view cUnsignedConstant = u"GENERIC_READ";

}  // namespace

// Counted at compile time from the table with std::size, so adding or removing a row changes the
// result with no other edit. The cast to int32_t cannot overflow for a table of this size.
int32_t WinConstantCount() noexcept { return static_cast<int32_t>(std::size(cWinConstants)); }

// A single pass with no filtering, so the register receives the rows in the table's order. What
// happens to a name that is already registered is left to AddConstant.
void RegisterWinConstants(TIdentifierRegister& Register) {
  // Iterates by const reference, so the UnicodeString names are not copied for each row.
  for (const TWinConstant& C : cWinConstants) {
    // Only an exact match with GENERIC_READ takes the unsigned overload, so its value arrives as
    // 2147483648. Every other row is converted to int32_t, which keeps the bit pattern and wraps
    // values at or above 0x80000000 to negatives. For example, E_ACCESSDENIED, 0x80070005 =
    // 2147942405, becomes 2147942405 - 4294967296 = -2147024891. Rows below that stay positive, as
    // NET_FW_PROFILE2_ALL does at 0x7FFFFFFF. This conversion is defined as modular from C++20 on.
    if (C.Name.view() == cUnsignedConstant)
      Register.AddConstant(C.Name, C.Value);
    else
      Register.AddConstant(C.Name, static_cast<int32_t>(C.Value));
  }
}

}  // namespace Vesk
