/*
 * Implements the shared parts of Exception and the bridge from POSIX errno values to Windows-style
 * error codes, their texts and EOSError. Stack information is captured through a process-wide
 * hooks pointer. Each Exception keeps the hooks it captured with, and copying, assigning and
 * destroying pair Share with Release on that same hooks object. Inner exceptions are held as
 * std::exception_ptr and reached by rethrowing. WinErrorFromErrno turns an errno into a code,
 * SysErrorMessage and OSErrorMessage turn a code into text, and RaiseOSError and RaiseLastOSError
 * throw EOSError carrying that text.
 */
#include "Platform/Core/Exceptions.h"

#include "Platform/Core/WinErrorCodes.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {
// The hooks object is not owned. It must stay alive as long as any Exception captured with it,
// since each exception calls back into the hooks it stored.
std::atomic<const TExceptionStackInfoHooks*> GStackInfoHooks{nullptr};
}  // namespace

const TExceptionStackInfoHooks* SetExceptionStackInfoHooks(const TExceptionStackInfoHooks* Hooks) noexcept {
  // The previous hooks are returned. Exceptions already holding stack info keep using the hooks
  // they recorded, not the new ones. Acquire-release ordering makes the hooks' setup visible to
  // any thread that later loads the pointer.
  return GStackInfoHooks.exchange(Hooks, std::memory_order_acq_rel);
}

const TExceptionStackInfoHooks* GetExceptionStackInfoHooks() noexcept {
  return GStackInfoHooks.load(std::memory_order_acquire);
}

void* Exception::CaptureStackInfo(const TExceptionStackInfoHooks*& Hooks) noexcept {
  // Hooks receives the hooks in force now, so the matching Release later reaches the same object
  // even if the global is replaced. With no hooks installed the result is null and StackTrace
  // returns empty.
  Hooks = GetExceptionStackInfoHooks();
  return Hooks ? Hooks->Capture() : nullptr;
}

Exception::Exception(const Exception& O)
    : TObject(O),
      std::exception(O),
      FMessage(O.FMessage),
      FWhat(O.FWhat),
      FInner(O.FInner),
      FStackHooks(O.FStackHooks),
      FStackInfo(O.FStackInfo) {
  // Both objects now hold the same stack info. Share balances the extra Release that the copy's
  // destructor will make.
  if (FStackInfo) FStackHooks->Share(FStackInfo);
}

Exception& Exception::operator=(const Exception& O) {
  if (this == &O) return *this;
  // The incoming info is shared before the old one is released. When both objects hold the same
  // info, releasing first could drop it before it is shared again.
  if (O.FStackInfo) O.FStackHooks->Share(O.FStackInfo);
  if (FStackInfo) FStackHooks->Release(FStackInfo);
  FStackHooks = O.FStackHooks;
  FStackInfo = O.FStackInfo;
  FMessage = O.FMessage;
  FWhat = O.FWhat;
  FInner = O.FInner;
  return *this;
}

Exception::~Exception() {
  // The stack info is released through the hooks that captured it, not through the current global
  // hooks.
  if (FStackInfo) FStackHooks->Release(FStackInfo);
}

// The result is empty when no stack info was captured.
UnicodeString Exception::StackTrace() const { return FStackInfo ? FStackHooks->Text(FStackInfo) : UnicodeString(); }

Exception::Exception(std::u16string_view fmt, std::initializer_list<TVarRec> args) { SetMessage(Format(fmt, args)); }

void Exception::SetMessage(const UnicodeString& msg) {
  FMessage = msg;
  // FWhat is a UTF-8 copy of the message, set together with it here.
  FWhat = UnicodeToUTF8(msg.view());
}

const Exception* Exception::InnerException() const noexcept {
  if (!FInner) return nullptr;
  // The stored exception object lives as long as FInner; rethrowing hands out that same object.
  try {
    std::rethrow_exception(FInner);
  } catch (const Exception& e) {
    return &e;
  } catch (...) {
    // An inner exception that is not an Exception, such as a std::exception, is reported as none.
    return nullptr;
  }
}

const Exception* Exception::BaseException() const noexcept {
  const Exception* e = this;
  while (const Exception* inner = e->InnerException()) e = inner;
  return e;
}

// Inside a catch handler this stores the exception being handled. Elsewhere current_exception is
// null, and InnerException later returns nullptr.
void Exception::CaptureInner() noexcept { FInner = std::current_exception(); }

namespace {

// Trailing slashes are stripped, keeping a lone "/", then the part before the last slash is
// checked for an existing directory. Example: "/a/b/" checks "/a", "/x" checks "/", and "a/b"
// checks "a" relative to the current directory.
bool DirectoryOfExists(const char* path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return true;  // relative name: its directory is the current one
  std::string dir = slash == 0 ? "/" : p.substr(0, slash);
  struct stat st {};
  // A parent that exists but is not a directory counts as missing too.
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t WinErrorFromErrno(int err, const char* path, TOSOperation op) noexcept {
  using namespace WinError;
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
      // A missing parent directory gives path not found, otherwise file not found. With no path
      // given, the file case is assumed.
      if (path && !DirectoryOfExists(path)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // A directory given where a file is expected maps to access denied, as permission failures do.
    case EACCES: case EPERM: case EISDIR: return ERROR_ACCESS_DENIED;
    // Creating a directory over an existing name gives ERROR_ALREADY_EXISTS; every other operation
    // gives ERROR_FILE_EXISTS.
    case EEXIST: return op == TOSOperation::osCreateDirectory ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: case EDOM: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ESPIPE: return ERROR_SEEK;
    case ETXTBSY: case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOLCK: case EDEADLK: return ERROR_LOCK_VIOLATION;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_HANDLE_DISK_FULL;
    case ENOSYS: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // E2BIG: a program's arguments and environment past the system's limit, which the scripts' own system
    // reports as 206 too.
    case ENAMETOOLONG: case E2BIG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    case EAGAIN: return ERROR_NO_DATA;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case EINTR: case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ENXIO: case ENODEV: return ERROR_NOT_READY;
    case ESRCH: return ERROR_NOT_FOUND;
    case EFAULT: return ERROR_NOACCESS;
    // Both errno values, for a result too large for its buffer or type, share one code.
    case ERANGE: case EOVERFLOW: return ERROR_INSUFFICIENT_BUFFER;
    // Any errno not listed becomes ERROR_GEN_FAILURE, whose text speaks of a device not
    // functioning.
    default: return ERROR_GEN_FAILURE;
  }
}

UnicodeString SysErrorMessage(uint32_t code) {
  using namespace WinError;
  // The table also covers codes that WinErrorFromErrno never returns, such as
  // ERROR_INVALID_FUNCTION.
  switch (code) {
    case ERROR_SUCCESS: return u"The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return u"Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return u"The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return u"The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return u"The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return u"Access is denied.";
    case ERROR_INVALID_HANDLE: return u"The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return u"Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return u"The data is invalid.";
    case ERROR_OUTOFMEMORY: return u"Not enough memory resources are available to complete this operation.";
    case ERROR_INVALID_DRIVE: return u"The system cannot find the drive specified.";
    case ERROR_CURRENT_DIRECTORY: return u"The directory cannot be removed.";
    case ERROR_NOT_SAME_DEVICE: return u"The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return u"There are no more files.";
    case ERROR_WRITE_PROTECT: return u"The media is write protected.";
    case ERROR_NOT_READY: return u"The device is not ready.";
    case ERROR_SEEK: return u"The drive cannot locate a specific area or track on the disk.";
    case ERROR_WRITE_FAULT: return u"The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return u"The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return u"A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return u"The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION: return u"The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return u"Reached the end of the file.";
    case ERROR_HANDLE_DISK_FULL: return u"The disk is full.";
    case ERROR_NOT_SUPPORTED: return u"The request is not supported.";
    case ERROR_BAD_NETPATH: return u"The network path was not found.";
    case ERROR_NETWORK_ACCESS_DENIED: return u"Network access is denied.";
    case ERROR_BAD_NET_NAME: return u"The network name cannot be found.";
    case ERROR_FILE_EXISTS: return u"The file exists.";
    case ERROR_CANNOT_MAKE: return u"The directory or file cannot be created.";
    case ERROR_INVALID_PASSWORD: return u"The specified network password is not correct.";
    case ERROR_INVALID_PARAMETER: return u"The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return u"The pipe has been ended.";
    case ERROR_OPEN_FAILED: return u"The system cannot open the device or file specified.";
    case ERROR_BUFFER_OVERFLOW: return u"The file name is too long.";
    case ERROR_DISK_FULL: return u"There is not enough space on the disk.";
    case ERROR_CALL_NOT_IMPLEMENTED: return u"This function is not supported on this system.";
    case ERROR_INSUFFICIENT_BUFFER: return u"The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return u"The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return u"The directory is not empty.";
    case ERROR_BUSY: return u"The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return u"Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return u"The filename or extension is too long.";
    case ERROR_PIPE_BUSY: return u"All pipe instances are busy.";
    case ERROR_NO_DATA: return u"The pipe is being closed.";
    case ERROR_WAIT_TIMEOUT: return u"The wait operation timed out.";
    case ERROR_DIRECTORY: return u"The directory name is invalid.";
    case ERROR_OPERATION_ABORTED: return u"The I/O operation has been aborted because of either a thread exit or an application request.";
    case ERROR_IO_PENDING: return u"Overlapped I/O operation is in progress.";
    case ERROR_NOACCESS: return u"Invalid access to memory location.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return u"The specified service does not exist as an installed service.";
    case ERROR_ALREADY_ASSIGNED: return u"The local device name is already in use.";
    case ERROR_MORE_DATA: return u"More data is available.";
    case ERROR_INVALID_SERVICE_CONTROL: return u"The requested control is not valid for this service.";
    case ERROR_SERVICE_ALREADY_RUNNING: return u"An instance of the service is already running.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return u"The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE: return u"The service has not been started.";
    case ERROR_NO_ASSOCIATION:
      return u"No application is associated with the specified file for this operation.";
    case RPC_S_SERVER_UNAVAILABLE: return u"The RPC server is unavailable.";
    case ERROR_NOT_CONNECTED: return u"This network connection does not exist.";
    case ERROR_BAD_DEVICE: return u"The specified device name is invalid.";
    case ERROR_BADDB: return u"The configuration registry database is corrupt.";
    case ERROR_INVALID_WINDOW_HANDLE: return u"Invalid window handle.";
    case ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION: return u"This operation requires an interactive window station.";
    case ERROR_NO_UNICODE_TRANSLATION: return u"No mapping for the Unicode character exists in the target multi-byte code page.";
    case ERROR_IO_DEVICE: return u"The request could not be performed because of an I/O device error.";
    case ERROR_NOT_FOUND: return u"Element not found.";
    case ERROR_CONNECTION_REFUSED: return u"The remote computer refused the network connection.";
    case ERROR_PRIVILEGE_NOT_HELD: return u"A required privilege is not held by the client.";
    case ERROR_TIMEOUT: return u"This operation returned because the timeout period expired.";
    case ERROR_CANT_RESOLVE_FILENAME: return u"The name of the file cannot be resolved by the system.";
    case ERROR_NOT_A_REPARSE_POINT: return u"The file or directory is not a reparse point.";
    // Unknown codes still give a text carrying the number: 12345 gives "Unknown error 12345.".
    default: return Format(u"Unknown error %d.", {static_cast<int64_t>(code)});
  }
}

UnicodeString OSErrorMessage(uint32_t errorCode) {
  // SOSError is formatted with two arguments: the numeric code first, then the system text.
  return Format(SysConst::SOSError, {static_cast<int64_t>(errorCode), SysErrorMessage(errorCode)});
}

void RaiseOSError(uint32_t errorCode) {
  // A failure that left no error code has no system text to show.
  if (errorCode == WinError::ERROR_SUCCESS) throw EOSError(errorCode, SysConst::SUnkOSError);
  // This always throws; the function never returns normally.
  throw EOSError(errorCode, OSErrorMessage(errorCode));
}

// path may be null, in which case ENOENT is always reported as file not found. op matters only for
// EEXIST.
void RaiseLastOSError(int err, const char* path, TOSOperation op) { RaiseOSError(WinErrorFromErrno(err, path, op)); }

// This always throws, with a fixed English message.
void AbstractError() { throw EAbstractError(u"Abstract Error"); }

}  // namespace Vesk
