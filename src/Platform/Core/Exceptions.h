// The root exception class and the runtime's exceptions.
//
// Exceptions are thrown by value and caught by reference:  throw EConvertError(u"...");
// An exception raised while another is being handled can keep it as its inner exception.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>

#include "Platform/Core/Objects.h"
#include "Platform/Core/VarRec.h"

namespace Vesk {

// Process-wide hooks that give every exception a stack information of its own (the script engine's
// position trace fills them). Capture runs when an exception object is made (C++ cannot see a raise,
// and an object is made to be raised); a copy shares the captured information; destroying an exception
// releases it, on whichever thread that happens. All four must be set together.
struct TExceptionStackInfoHooks {
  void* (*Capture)() noexcept;
  void (*Share)(void* Info) noexcept;
  void (*Release)(void* Info) noexcept;
  UnicodeString (*Text)(void* Info);
};
// Installs Hooks (null: none) and returns the ones installed before. Install while no exception exists
// that a hook must not see: an exception keeps the hooks that captured its information.
const TExceptionStackInfoHooks* SetExceptionStackInfoHooks(const TExceptionStackInfoHooks* Hooks) noexcept;
const TExceptionStackInfoHooks* GetExceptionStackInfoHooks() noexcept;

class Exception : public TObject, public std::exception {
  VESK_CLASS(Exception, TObject)
  Exception() = default;
  Exception(const Exception& O);
  Exception& operator=(const Exception& O);
  ~Exception() override;
  explicit Exception(const UnicodeString& msg) { SetMessage(msg); }
  explicit Exception(const char16_t* msg) { SetMessage(UnicodeString(msg)); }
  // Message built with Format.
  Exception(std::u16string_view fmt, std::initializer_list<TVarRec> args);

  const UnicodeString& Message() const noexcept { return FMessage; }
  void SetMessage(const UnicodeString& msg);
  const char* what() const noexcept override { return FWhat.c_str(); }

  // The exception that was being handled when this one was made (CaptureInner), or null.
  const Exception* InnerException() const noexcept;
  // The innermost exception of the chain (this one when there is no inner one).
  const Exception* BaseException() const noexcept;
  // Keeps the exception currently being handled as this one's inner exception.
  void CaptureInner() noexcept;
  // Throws this exception with the one being handled as its inner exception (the runtime's
  // RaiseOuterException). Call only from a handler.
  template <class E>
  [[noreturn]] static void ThrowOuter(E outer) {
    outer.CaptureInner();
    throw outer;
  }

  // Raises a copy of this exception as its own class. Every class a script can make must override it
  // (VESK_EXCEPTION does): one that does not is raised as its nearest ancestor that does, and a handler
  // of its own class misses it. The copy shares the stack information.
  [[noreturn]] virtual void RaiseCopy() const { throw *this; }

  // The stack information captured when the exception was made (null when no hooks were installed
  // then), and the hooks that own it.
  void* StackInfo() const noexcept { return FStackInfo; }
  const TExceptionStackInfoHooks* StackInfoHooks() const noexcept { return FStackHooks; }
  // The stack information as text; empty without one.
  UnicodeString StackTrace() const;

 private:
  static void* CaptureStackInfo(const TExceptionStackInfoHooks*& Hooks) noexcept;

  UnicodeString FMessage;
  std::string FWhat;
  std::exception_ptr FInner;
  const TExceptionStackInfoHooks* FStackHooks = nullptr;
  void* FStackInfo = CaptureStackInfo(FStackHooks);
};

// Declares an exception class that adds nothing but its name and constructors.
#define VESK_EXCEPTION(Name, ParentName)          \
  class Name : public ParentName {                \
    VESK_CLASS(Name, ParentName)                  \
    using ParentName::ParentName;                 \
    Name() = default;                             \
    [[noreturn]] void RaiseCopy() const override { throw *this; } \
  };

VESK_EXCEPTION(EAbort, Exception)
VESK_EXCEPTION(EConvertError, Exception)
VESK_EXCEPTION(EListError, Exception)
VESK_EXCEPTION(EStringListError, Exception)
VESK_EXCEPTION(EAbstractError, Exception)
VESK_EXCEPTION(EAssertionFailed, Exception)
VESK_EXCEPTION(EInvalidCast, Exception)
VESK_EXCEPTION(EInvalidPointer, Exception)
VESK_EXCEPTION(EInvalidOperation, Exception)
VESK_EXCEPTION(ENotSupportedException, Exception)
VESK_EXCEPTION(EArgumentException, Exception)
VESK_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
VESK_EXCEPTION(EEncodingError, Exception)
VESK_EXCEPTION(EOutOfMemory, Exception)
VESK_EXCEPTION(EExternal, Exception)
VESK_EXCEPTION(EIntError, EExternal)
VESK_EXCEPTION(EDivByZero, EIntError)
VESK_EXCEPTION(ERangeError, EIntError)
VESK_EXCEPTION(EIntOverflow, EIntError)
VESK_EXCEPTION(EMathError, EExternal)
VESK_EXCEPTION(EInvalidOp, EMathError)
VESK_EXCEPTION(EZeroDivide, EMathError)
VESK_EXCEPTION(EOverflow, EMathError)
VESK_EXCEPTION(EUnderflow, EMathError)
VESK_EXCEPTION(EVariantError, Exception)
VESK_EXCEPTION(EStreamError, Exception)
VESK_EXCEPTION(EFCreateError, EStreamError)
VESK_EXCEPTION(EFOpenError, EStreamError)
VESK_EXCEPTION(EReadError, EStreamError)
VESK_EXCEPTION(EWriteError, EStreamError)
VESK_EXCEPTION(EBitsError, Exception)

// An operating-system failure with its Windows error code.
class EOSError : public Exception {
  VESK_CLASS(EOSError, Exception)
  EOSError() = default;
  EOSError(uint32_t errorCode, const UnicodeString& msg) : Exception(msg), ErrorCode(errorCode) {}
  [[noreturn]] void RaiseCopy() const override { throw *this; }
  uint32_t ErrorCode = 0;
};

// Windows error codes that the system branches on.
namespace WinError {
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_OUTOFMEMORY = 14;
constexpr uint32_t ERROR_INVALID_DRIVE = 15;
constexpr uint32_t ERROR_CURRENT_DIRECTORY = 16;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_SEEK = 25;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_BAD_NETPATH = 53;
constexpr uint32_t ERROR_NETWORK_ACCESS_DENIED = 65;
constexpr uint32_t ERROR_BAD_NET_NAME = 67;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_CANNOT_MAKE = 82;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_PIPE_BUSY = 231;
constexpr uint32_t ERROR_NO_DATA = 232;
constexpr uint32_t ERROR_WAIT_TIMEOUT = 258;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_NOACCESS = 998;
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t ERROR_IO_DEVICE = 1117;
constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ERROR_NOT_FOUND = 1168;
constexpr uint32_t ERROR_CONNECTION_REFUSED = 1225;
constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr uint32_t ERROR_INVALID_PASSWORD = 86;
constexpr uint32_t ERROR_TIMEOUT = 1460;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr uint32_t ERROR_NOT_A_REPARSE_POINT = 4390;
}  // namespace WinError

// What the failing call was doing, where that decides between two Windows codes.
enum class TOSOperation : uint8_t { osGeneric, osCreateFile, osCreateDirectory };

// The Windows error code of an errno value. For ENOENT, Path (when given) tells "file not found" (its
// directory exists) from "path not found"; EEXIST is 80 for files and 183 for directories.
uint32_t WinErrorFromErrno(int err, const char* path = nullptr, TOSOperation op = TOSOperation::osGeneric) noexcept;
// The English system text of a Windows error code (no trailing line break).
UnicodeString SysErrorMessage(uint32_t errorCode);
// "System Error.  Code: %d.\r\n%s"
UnicodeString OSErrorMessage(uint32_t errorCode);
// Raises EOSError for a Windows error code; code 0 gives "A call to an OS function failed".
[[noreturn]] void RaiseOSError(uint32_t errorCode);
// Raises EOSError for errno (as RaiseLastOSError after a failed call).
[[noreturn]] void RaiseLastOSError(int err, const char* path = nullptr, TOSOperation op = TOSOperation::osGeneric);

// Raises EAbstractError "Abstract Error" (a routine that a class must override was called).
[[noreturn]] void AbstractError();

}  // namespace Vesk
