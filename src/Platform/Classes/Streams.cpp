#include "Platform/Classes/Streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {

constexpr int64_t DefaultCopyBuffer = 0x100000;
constexpr int64_t MaxCopyBuffer = int64_t(64) << 20;
// Memory streams grow in whole steps of this size, so that byte-by-byte writing seldom reallocates.
constexpr int64_t MemoryDelta = 0x2000;
// One read() or write() moves at most this much (the kernel's own limit for a single call).
constexpr int64_t MaxIoChunk = 0x7FFFF000;

// Script paths may use "\"; the file system takes "/".
std::string NativePath(const UnicodeString& fileName) {
  std::string path = OSNameFromUnicode(fileName.view());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The full, normalised path for messages.
UnicodeString ExpandedName(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return OSNameToUnicode(path);
  return OSNameToUnicode(full.lexically_normal().string());
}

int HandleToFd(THandle h) noexcept { return h <= static_cast<THandle>(INT_MAX) ? static_cast<int>(h) : -1; }

UnicodeString ErrnoText(int err) { return SysErrorMessage(WinErrorFromErrno(err)); }

// Whole-file lock that stands in for a sharing mode; 0 for none.
int ShareLock(uint16_t share, bool writes) noexcept {
  switch (share) {
    case fmShareDenyNone: return 0;
    case fmShareDenyWrite: return writes ? LOCK_EX : LOCK_SH;
    default: return LOCK_EX;  // compat, exclusive, deny read
  }
}

}  // namespace

// ---- TStream ------------------------------------------------------------------------------------------

int64_t TStream::ComputeSeekTarget(int64_t offset, int origin, int64_t current, int64_t size) {
  int64_t base;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = current; break;
    case soEnd: base = size; break;
    default: throw EStreamError(SInvalidSeekOrigin, {origin});
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) throw EStreamError(SInvalidStreamPosition, {offset});
  if (target < 0) throw EStreamError(SInvalidStreamPosition, {target});
  return target;
}

int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError(SInvalidStreamSize, {newSize});
  throw EStreamError(SStreamSizeFixed, {ClassName()});
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw EReadError(SReadError);
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  while (total < count) {
    const int64_t n = Read(p + total, count - total);
    if (n <= 0) throw EReadError(SReadError);
    total += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError(SWriteError);
  auto* p = static_cast<const uint8_t*>(buffer);
  int64_t total = 0;
  while (total < count) {
    const int64_t n = Write(p + total, count - total);
    if (n <= 0) throw EWriteError(SWriteError);
    total += n;
  }
}

int64_t TStream::CopyFrom(TStream* source, int64_t count, int64_t bufferSize) {
  if (!source) throw EStreamError(SStreamNotAssigned);
  if (count <= 0) {
    source->SetPosition(0);
    count = source->Size();
  } else {
    // Refuse a copy that cannot complete before writing any of it. A source without a position
    // (a pipe) cannot tell; its short read raises below.
    int64_t available = -1;
    try {
      available = source->Size() - source->Position();
    } catch (const EStreamError&) {
    }
    if (available >= 0 && count > available) throw EReadError(SReadError);
  }
  if (count == 0) return 0;
  if (source == this) {
    // Reading and writing one stream would overwrite bytes before they are read: copy through memory.
    TMemoryStream staged;
    staged.CopyFrom(this, count, bufferSize);
    staged.SetPosition(0);
    WriteBuffer(staged.Memory(), count);
    return count;
  }
  if (bufferSize <= 0) bufferSize = DefaultCopyBuffer;
  const int64_t chunk = std::min({count, bufferSize, MaxCopyBuffer});
  std::vector<uint8_t> buffer(static_cast<std::size_t>(chunk));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, chunk);
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- THandleStream ------------------------------------------------------------------------------------

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int fd = HandleToFd(FHandle);
  for (;;) {
    const ssize_t r = ::read(fd, buffer, static_cast<std::size_t>(std::min(count, MaxIoChunk)));
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? 0 : r;
  }
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int fd = HandleToFd(FHandle);
  for (;;) {
    const ssize_t r = ::write(fd, buffer, static_cast<std::size_t>(std::min(count, MaxIoChunk)));
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? 0 : r;
  }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence;
  switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: throw EStreamError(SInvalidSeekOrigin, {int32_t(origin)});
  }
  if (origin == soBeginning && offset < 0) throw EStreamError(SInvalidStreamPosition, {offset});
  const int fd = HandleToFd(FHandle);
  const off_t r = ::lseek(fd, offset, whence);
  if (r >= 0) return r;
  const int err = errno;
  if (err == EINVAL || err == EOVERFLOW) {
    // The target lies before the start or beyond what the system can address.
    const off_t current = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    const int64_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    ComputeSeekTarget(offset, origin, current < 0 ? 0 : current, size);
    throw EStreamError(SInvalidStreamPosition, {offset});
  }
  throw EStreamError(SStreamSeekError, {ErrnoText(err)});
}

void THandleStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError(SInvalidStreamSize, {newSize});
  Seek(newSize, soBeginning);
  const int fd = HandleToFd(FHandle);
  int r;
  do r = ::ftruncate(fd, newSize);
  while (r < 0 && errno == EINTR);
  if (r < 0) throw EStreamError(SStreamSetSizeError, {ErrnoText(errno)});
}

// ---- TFileStream --------------------------------------------------------------------------------------

TFileStream::TFileStream(const UnicodeString& fileName, uint16_t mode) : TFileStream(fileName, mode, 0) {}

TFileStream::TFileStream(const UnicodeString& fileName, uint16_t mode, uint32_t rights)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName) {
  const std::string path = NativePath(fileName);
  const bool create = (mode & fmCreate) == fmCreate;
  auto fail = [&](uint32_t code) {
    const UnicodeString full = ExpandedName(path);
    const UnicodeString text = SysErrorMessage(code);
    if (create) throw EFCreateError(SFCreateErrorEx, {full, text});
    throw EFOpenError(SFOpenErrorEx, {full, text});
  };

  uint16_t share;
  int flags = O_CLOEXEC;
  bool writes;
  if (create) {
    uint16_t low = mode & 0xFF;
    if (low == 0xFF) low = fmShareExclusive;  // 65535: the whole word set
    share = low & 0xF0;
    flags |= O_RDWR | O_CREAT;
    if (low & fmExclusive) flags |= O_EXCL;
    writes = true;
  } else {
    share = mode & 0xF0;
    switch (mode & 3) {
      case fmOpenRead: flags |= O_RDONLY; writes = false; break;
      case fmOpenWrite: flags |= O_WRONLY; writes = true; break;
      case fmOpenReadWrite: flags |= O_RDWR; writes = true; break;
      default: fail(WinError::ERROR_INVALID_PARAMETER);
    }
  }
  if (share > fmShareDenyNone) fail(WinError::ERROR_INVALID_PARAMETER);

  const mode_t perms = rights ? static_cast<mode_t>(rights & 07777) : 0666;
  int fd;
  do fd = ::open(path.c_str(), flags, perms);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(WinErrorFromErrno(errno, path.c_str(), TOSOperation::osCreateFile));

  auto closeAndFail = [&](uint32_t code) {
    ::close(fd);
    fail(code);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) closeAndFail(WinErrorFromErrno(errno));
  // A directory opens on Linux but is no file to stream.
  if (S_ISDIR(st.st_mode)) closeAndFail(WinError::ERROR_ACCESS_DENIED);
  if (const int lock = ShareLock(share, writes)) {
    int r;
    do r = ::flock(fd, lock | LOCK_NB);
    while (r < 0 && errno == EINTR);
    if (r < 0) closeAndFail(errno == EWOULDBLOCK ? WinError::ERROR_SHARING_VIOLATION : WinErrorFromErrno(errno));
  }
  // Emptied only now, once the lock says nobody else holds the file.
  if (create && !(flags & O_EXCL) && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0)
    closeAndFail(WinErrorFromErrno(errno));
  FHandle = static_cast<THandle>(fd);
}

TFileStream::~TFileStream() {
  const int fd = HandleToFd(FHandle);
  if (fd >= 0) ::close(fd);
}

// ---- writing a file whole ----------------------------------------------------------------------------

namespace {

// How often a save that waits for a FIFO's reader looks at the stop request when no signal wakes it
// (the request may come from another thread, or a signal may be taken by another thread).
constexpr int cStopLookMs = 100;
std::atomic<bool> GWholeFileStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

// The new files of the saves under way, where RemoveWholeFileTemporaries (a signal handler) finds them
// without a lock. A slot's name is written only while its writer alone holds the slot (cSlotFilling),
// and read only once the remover has taken it (cSlotTaken), which it keeps: the process is ending, and
// no writer may write the name under the remover. A save that finds no free slot is not removed.
enum : uint8_t { cSlotFree, cSlotFilling, cSlotHeld, cSlotTaken };
struct TTemporarySlot {
  std::atomic<uint8_t> State{cSlotFree};
  char Name[PATH_MAX];
};
static_assert(std::atomic<uint8_t>::is_always_lock_free, "read and written by a signal handler");
// Room for more saves under way than a run makes: a thread saves one file at a time.
TTemporarySlot GTemporaries[16];

// Enters Name (made absolute: the working folder may change before the remover runs) for the remover;
// the slot, or -1.
int HoldTemporary(const std::string& Name) noexcept {
  for (int Slot = 0; Slot < static_cast<int>(std::size(GTemporaries)); ++Slot) {
    TTemporarySlot& T = GTemporaries[Slot];
    uint8_t Free = cSlotFree;
    if (!T.State.compare_exchange_strong(Free, cSlotFilling, std::memory_order_acquire)) continue;
    std::size_t At = 0;
    if (Name[0] != '/') {
      At = ::getcwd(T.Name, sizeof T.Name) ? std::strlen(T.Name) : sizeof T.Name;
      if (At < sizeof T.Name) T.Name[At++] = '/';
    }
    if (At + Name.size() >= sizeof T.Name) {
      T.State.store(cSlotFree, std::memory_order_release);
      return -1;
    }
    std::memcpy(T.Name + At, Name.c_str(), Name.size() + 1);
    T.State.store(cSlotHeld, std::memory_order_release);
    return Slot;
  }
  return -1;
}

void ReleaseTemporary(int Slot) noexcept {
  if (Slot < 0) return;
  // A slot the remover took stays its.
  uint8_t Held = cSlotHeld;
  GTemporaries[Slot].State.compare_exchange_strong(Held, cSlotFree, std::memory_order_release);
}

// The folder that holds the name Path.
std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// Whether the name Path, whose owner is Owner, is one that another user may have planted: in a sticky
// folder that every user may write, owned by neither the user nor the folder's owner. The kernel's
// fs.protected_symlinks and fs.protected_regular keep such names from being followed or written where
// the machine sets them; the writer follows links itself and holds the same rule wherever it runs.
bool InSharedFolder(const std::string& Path, uid_t Owner) {
  if (Owner == ::geteuid()) return false;
  struct stat Folder {};
  return ::stat(FolderOf(Path).c_str(), &Folder) == 0 &&
         (Folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && Owner != Folder.st_uid;
}

// Path with the links it goes through at its end followed, also to a target that is not there: the name
// whose file a save writes. Folders on the way are left to the system. A link that another user may
// have planted (InSharedFolder) is not followed: cLinkInSharedFolder, with Path naming it.
int FollowLinks(std::string& Path) {
  for (int Depth = 0;; ++Depth) {
    struct stat St {};
    if (::lstat(Path.c_str(), &St) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(St.st_mode)) return 0;
    if (Depth >= 40) return ELOOP;
    if (InSharedFolder(Path, St.st_uid)) return TWholeFileWriter::cLinkInSharedFolder;
    char To[PATH_MAX];
    const ssize_t N = ::readlink(Path.c_str(), To, sizeof To);
    if (N < 0) return errno;
    if (static_cast<std::size_t>(N) >= sizeof To) return ENAMETOOLONG;
    if (To[0] == '/') {
      Path.assign(To, static_cast<std::size_t>(N));
    } else {
      const std::size_t Slash = Path.rfind('/');
      Path.erase(Slash == std::string::npos ? 0 : Slash + 1).append(To, static_cast<std::size_t>(N));
    }
  }
}

// Whether the user may write the regular file Path (St): the system's own check, and the file layer's
// read-only rule (nobody has the write bit), which also holds for a user whom the system lets write
// anything. 0, EACCES, or the system's reason (a read-only mount).
int MayWrite(const std::string& Path, const struct stat& St) noexcept {
  if ((St.st_mode & 0222) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, Path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  // A program that runs from the file is no matter of permission: a replacing save may go on.
  if (errno == ETXTBSY) return 0;
  return errno == EPERM ? EACCES : errno;
}

// Whether the file Path is the root of a mount (a bind-mounted file), which no rename replaces.
bool IsMountPoint(const std::string& Path) noexcept {
  struct statx St {};
  return ::statx(AT_FDCWD, Path.c_str(), AT_STATX_DONT_SYNC, 0, &St) == 0 &&
         (St.stx_attributes_mask & St.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The permission bits the kernel gives a new file asked for with 0666 in a folder without a default
// ACL, read from /proc (umask() would change the mask under the threads that create files); -1 where
// it cannot be read.
int64_t NewFileMode() noexcept {
  int Fd;
  do Fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  while (Fd < 0 && errno == EINTR);
  if (Fd < 0) return -1;
  char Text[4096];
  ssize_t N;
  do N = ::read(Fd, Text, sizeof Text - 1);
  while (N < 0 && errno == EINTR);
  ::close(Fd);
  if (N <= 0) return -1;
  Text[N] = '\0';
  const char* Line = std::strstr(Text, "\nUmask:");
  return Line ? 0666 & ~std::strtol(Line + 7, nullptr, 8) : -1;
}

// A temporary name's random part, as mkstemp makes it: eight characters of 62.
void RandomPart(char (&Part)[8]) noexcept {
  static constexpr char cCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> Counter{0};
  uint64_t Bits = 0;
  if (::getrandom(&Bits, sizeof Bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Bits)) {
    // No entropy yet (early at boot): the clock, the process and a count, mixed (splitmix64).
    timespec Now{};
    ::clock_gettime(CLOCK_REALTIME, &Now);
    Bits = static_cast<uint64_t>(Now.tv_nsec) ^ (static_cast<uint64_t>(Now.tv_sec) << 30) ^
           (static_cast<uint64_t>(::getpid()) << 44) ^ Counter.fetch_add(0x9E3779B97F4A7C15u);
    Bits = (Bits ^ (Bits >> 30)) * 0xBF58476D1CE4E5B9u;
    Bits = (Bits ^ (Bits >> 27)) * 0x94D049BB133111EBu;
    Bits ^= Bits >> 31;
  }
  for (char& C : Part) {
    C = cCharacters[Bits % 62];
    Bits /= 62;
  }
}

// Copies the extended attributes of the file Path onto Fd; false where any of them cannot be copied.
bool CopyExtendedAttributes(const std::string& Path, int Fd) {
  ssize_t Size = ::llistxattr(Path.c_str(), nullptr, 0);
  if (Size < 0) return errno == ENOTSUP;
  if (Size == 0) return true;
  std::string Names(static_cast<std::size_t>(Size), '\0');
  Size = ::llistxattr(Path.c_str(), Names.data(), Names.size());
  if (Size < 0) return false;
  Names.resize(static_cast<std::size_t>(Size));
  std::string Value;
  for (std::size_t At = 0; At < Names.size();) {
    const char* Name = Names.c_str() + At;
    At += std::strlen(Name) + 1;
    const ssize_t Length = ::lgetxattr(Path.c_str(), Name, nullptr, 0);
    if (Length < 0) return false;
    Value.resize(static_cast<std::size_t>(Length));
    const ssize_t Got = ::lgetxattr(Path.c_str(), Name, Value.data(), Value.size());
    if (Got < 0 || ::fsetxattr(Fd, Name, Value.data(), static_cast<std::size_t>(Got), 0) != 0) return false;
  }
  return true;
}

}  // namespace

void RequestWholeFileStop() noexcept { GWholeFileStop.store(true); }
void WithdrawWholeFileStop() noexcept { GWholeFileStop.store(false); }

void RemoveWholeFileTemporaries() noexcept {
  for (TTemporarySlot& T : GTemporaries) {
    uint8_t Held = cSlotHeld;
    if (T.State.compare_exchange_strong(Held, cSlotTaken, std::memory_order_acquire)) ::unlink(T.Name);
  }
}

std::string_view ShortenedName(std::string_view Name, std::size_t Room) noexcept {
  std::size_t Keep = std::min(Name.size(), Room);
  while (Keep > 0 && Keep < Name.size() && (static_cast<unsigned char>(Name[Keep]) & 0xC0) == 0x80) --Keep;
  return Name.substr(0, Keep);
}

int TWholeFileWriter::Open(const std::string& Target, TOpenKind Kind) {
  Discard();
  if (Target.empty()) return ENOENT;
  FTarget = Target;
  if (Kind == okCreateNew) {
    struct stat St {};
    if (::lstat(Target.c_str(), &St) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    FLinks = true;
    const int Err = OpenReplacement(-1);
    return Err == EACCES || Err == EPERM ? cFolderDenied : Err;
  }
  // The file a link names gets the content, also where it is not there yet. A stream opened in place
  // leaves the links to the system, which follows them alike, but not into a shared folder's planted
  // names: they are looked at here for every kind.
  std::string Named = Target;
  if (const int Err = FollowLinks(Named); Err < 0 || (Err != 0 && Kind == okReplace)) return Err;
  if (Kind == okReplace) FTarget = Named;
  // What the name names decides how it is written (see the header); a name that changes between the
  // look and the open is looked at again.
  for (int Attempt = 0;; ++Attempt) {
    struct stat St {};
    const bool Missing = ::stat(FTarget.c_str(), &St) != 0;
    if (Missing && errno != ENOENT) return errno;
    const bool Regular = Missing || S_ISREG(St.st_mode);
    if (!Missing && Regular) {
      if (InSharedFolder(Named, St.st_uid)) return cFileInSharedFolder;
      if (const int Err = MayWrite(FTarget, St)) return Err;
    }
    if (Regular && Kind == okReplace) {
      if (Missing) {
        const int Err = OpenReplacement(-1);
        return Err == EACCES || Err == EPERM ? cFolderDenied : Err;
      }
      // The file streams' sharing locks keep it, as they keep it from a stream that empties it.
      do FLock = ::open(FTarget.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      while (FLock < 0 && errno == EINTR);
      if (FLock >= 0) {
        int R;
        do R = ::flock(FLock, LOCK_EX | LOCK_NB);
        while (R < 0 && errno == EINTR);
        if (R < 0) {
          const int Err = errno;
          Discard();
          return Err == EWOULDBLOCK ? cSharingViolation : Err;
        }
      }
      // A file of several names keeps them all only when written where it is; no rename replaces a
      // file that is a mount point.
      if (St.st_nlink > 1 || IsMountPoint(FTarget)) return OpenInPlace(St.st_dev, St.st_ino);
      const int Err = OpenReplacement(St.st_mode & 07777);
      // A folder that refuses a new file still lets the user write the file that is there.
      if (Err == EACCES || Err == EPERM) return OpenInPlace(St.st_dev, St.st_ino);
      if (Err != 0) return Err;
      if (!TakeOver(St.st_uid, St.st_gid)) {
        ::close(FFd);
        FFd = -1;
        RemoveReplacement();
        FMode = -1;
        return OpenInPlace(St.st_dev, St.st_ino);
      }
      return 0;
    }
    if (!Regular && S_ISDIR(St.st_mode)) return EISDIR;
    if (!Regular && !S_ISCHR(St.st_mode) && !S_ISFIFO(St.st_mode)) return cNotWritable;
    // Only a regular file written in place is created or emptied; a device or FIFO is opened as it
    // is. O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one, and a
    // device that would wait for a line (a modem) opens.
    int Fd;
    do
      Fd = ::open(FTarget.c_str(),
                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (Regular ? O_CREAT | O_TRUNC : 0), 0666);
    while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
      if (errno == ENOENT && !Regular && Attempt < 8) continue;
      if ((errno == EACCES || errno == EPERM) && Missing) return cFolderDenied;
      return errno == ENXIO && !Regular && S_ISFIFO(St.st_mode) ? cNoReader : errno;
    }
    struct stat Opened {};
    if (::fstat(Fd, &Opened) != 0) {
      const int Err = errno;
      ::close(Fd);
      return Err;
    }
    if (Regular ? !S_ISREG(Opened.st_mode) : Opened.st_dev != St.st_dev || Opened.st_ino != St.st_ino) {
      ::close(Fd);
      if (Attempt < 8) continue;
      return EAGAIN;
    }
    // A file or device is written as a shell writes it, blocking; a FIFO keeps O_NONBLOCK, so that a
    // reader that goes away ends the save with EPIPE rather than leaving it waiting (see Write).
    if (!S_ISFIFO(Opened.st_mode) && ::fcntl(Fd, F_SETFL, 0) != 0) {
      const int Err = errno;
      ::close(Fd);
      return Err;
    }
    FFd = Fd;
    FWaits = S_ISFIFO(Opened.st_mode);
    FInPlaceFile = S_ISREG(Opened.st_mode);
    return 0;
  }
}

int TWholeFileWriter::OpenInPlace(uint64_t Device, uint64_t Inode) {
  int Fd;
  do Fd = ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  while (Fd < 0 && errno == EINTR);
  if (Fd < 0) {
    const int Err = errno;
    Discard();
    return Err;
  }
  // The name was given another file meanwhile: it is not written blind.
  struct stat Opened {};
  if (::fstat(Fd, &Opened) != 0 || Opened.st_dev != Device || Opened.st_ino != Inode) {
    ::close(Fd);
    Discard();
    return EAGAIN;
  }
  FFd = Fd;
  FInPlaceFile = true;
  return 0;
}

bool TWholeFileWriter::TakeOver(uint32_t Owner, uint32_t Group) {
  struct stat New {};
  if (::fstat(FFd, &New) != 0) return false;
  // A user can give a file only to itself and its own groups: another user's file is written in place.
  if ((New.st_uid != Owner || New.st_gid != Group) && ::fchown(FFd, Owner, Group) != 0) return false;
  return CopyExtendedAttributes(FTarget, FFd);
}

int TWholeFileWriter::OpenReplacement(int64_t Mode) {
  const std::size_t Slash = FTarget.rfind('/');
  const std::size_t BaseAt = Slash == std::string::npos ? 0 : Slash + 1;
  const std::string_view Base = std::string_view(FTarget).substr(BaseAt);
  if (Base.size() > NAME_MAX) {
    Discard();
    return ENAMETOOLONG;
  }
  // Nobody but the owner may open the new file while it fills: it has the old file's owner bits, or
  // 0600 with a new file's bits set at Commit. A folder with a default ACL gives a new file its bits
  // itself, those the file will keep.
  mode_t CreateMode = Mode >= 0 ? static_cast<mode_t>(Mode & 0700) : 0600;
  FNewMode = Mode < 0;
  if (FNewMode && ::getxattr(FolderOf(FTarget).c_str(), "system.posix_acl_default", nullptr, 0) > 0) {
    CreateMode = 0666;
    FNewMode = false;
  }

  // Created exclusively under a name of our own beside the target (the same file system, so the
  // rename is atomic), with a random part that nobody can foresee and make first. The name is the
  // target's with a suffix, its visible part shortened where the whole would pass the longest name a
  // directory holds: a target of a legal name always has a temporary one.
  constexpr std::size_t cSuffixSize = 2 + 8;
  for (int Attempt = 0;; ++Attempt) {
    char Random[8];
    RandomPart(Random);
    FTemporary.assign(FTarget, 0, BaseAt);
    FTemporary.append(ShortenedName(Base, NAME_MAX - cSuffixSize)).append(".~").append(Random, sizeof Random);
    int Fd;
    do Fd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreateMode);
    while (Fd < 0 && errno == EINTR);
    if (Fd >= 0) {
      FFd = Fd;
      FMode = Mode;
      FTemporarySlot = HoldTemporary(FTemporary);
      return 0;
    }
    if (errno != EEXIST || Attempt >= 64) {
      const int Err = errno;
      FTemporary.clear();
      // A folder's refusal leaves the caller free to write the old file in place.
      if (Mode < 0 || (Err != EACCES && Err != EPERM)) Discard();
      return Err;
    }
  }
}

void TWholeFileWriter::RemoveReplacement() noexcept {
  if (FTemporary.empty()) return;
  // Removed before the remover lets go of it, so that a process that ends in between leaves nothing.
  ::unlink(FTemporary.c_str());
  ReleaseTemporary(FTemporarySlot);
  FTemporarySlot = -1;
  FTemporary.clear();
}

int TWholeFileWriter::Reserve(int64_t Size) noexcept {
  if (FFd < 0 || !FInPlaceFile || Size <= 0) return 0;
  // Reserved past the end without moving it: the old content stays as it is, also where the disk has
  // no room; the room becomes the file's as the content comes.
  int R;
  do R = ::fallocate(FFd, FALLOC_FL_KEEP_SIZE, 0, Size);
  while (R != 0 && errno == EINTR);
  if (R == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
  return errno;
}

int TWholeFileWriter::Write(const void* Data, int64_t Size) noexcept {
  if (FFd < 0) return EBADF;
  const auto* P = static_cast<const uint8_t*>(Data);
  while (Size > 0) {
    const ssize_t N = ::write(FFd, P, static_cast<std::size_t>(std::min(Size, MaxIoChunk)));
    if (N < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN || !FWaits) return errno;
      // The pipe is full: wait until its reader takes some. A reader that closes wakes the wait, and
      // the next write fails with EPIPE; a stop request ends the wait.
      pollfd Wait{FFd, POLLOUT, 0};
      for (;;) {
        if (GWholeFileStop.load()) return ECANCELED;
        const int R = ::poll(&Wait, 1, cStopLookMs);
        if (R > 0) break;
        if (R < 0 && errno != EINTR) return errno;
      }
      continue;
    }
    if (N == 0) return ENOSPC;
    P += N;
    Size -= N;
  }
  return 0;
}

int TWholeFileWriter::Commit() noexcept {
  if (FFd < 0) return EBADF;
  const int Fd = FFd;
  FFd = -1;
  if (FTemporary.empty()) {
    int Err = 0;
    // A file written in place ends where its new content ends.
    if (FInPlaceFile) {
      const off_t End = ::lseek(Fd, 0, SEEK_CUR);
      if (End < 0 || ::ftruncate(Fd, End) != 0) Err = errno;
    }
    if (::close(Fd) != 0 && errno != EINTR && Err == 0) Err = errno;
    Discard();
    return Err;
  }
  int Err = 0;
  const int64_t Mode = FMode >= 0 ? FMode : FNewMode ? NewFileMode() : -1;
  if (Mode >= 0 && ::fchmod(Fd, static_cast<mode_t>(Mode)) != 0) Err = errno;
  if (Err == 0 && ::fsync(Fd) != 0) Err = errno;
  if (::close(Fd) != 0 && Err == 0) Err = errno;
  if (Err == 0 && FLinks) {
    // Nothing is replaced: the name must still be free.
    if (::link(FTemporary.c_str(), FTarget.c_str()) != 0) Err = errno;
  } else if (Err == 0 && ::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    Err = errno;
  }
  if (Err == 0 && !FLinks) {
    // Renamed: the name is the target's now.
    ReleaseTemporary(FTemporarySlot);
    FTemporarySlot = -1;
    FTemporary.clear();
  }
  Discard();
  return Err;
}

int TWholeFileWriter::Save(const std::string& Target, const void* Data, int64_t Size) {
  TWholeFileWriter File;
  int Error = File.Open(Target);
  if (Error == 0) Error = File.Reserve(Size);
  if (Error == 0) Error = File.Write(Data, Size);
  if (Error == 0) Error = File.Commit();
  return Error;
}

void TWholeFileWriter::Discard() noexcept {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  RemoveReplacement();
  if (FLock >= 0) ::close(FLock);
  FLock = -1;
  FWaits = false;
  FInPlaceFile = false;
  FLinks = false;
  FMode = -1;
  FNewMode = false;
}

namespace {
// The reason of a whole-file write's failure in the words of the stream errors (the system's text).
UnicodeString WholeFileReason(int Error, const std::string& Target) {
  switch (Error) {
    case TWholeFileWriter::cNoReader: return SFifoWithoutReader;
    case TWholeFileWriter::cNotWritable: return SNotWritableWhole;
    case TWholeFileWriter::cSharingViolation: return SysErrorMessage(WinError::ERROR_SHARING_VIOLATION);
    case TWholeFileWriter::cFolderDenied: {
      // The folder of the file the save would have made, a link's target's where the name is a link.
      std::string Name = Target;
      FollowLinks(Name);
      return Format(SFolderNotWritable,
                    {SysErrorMessage(WinError::ERROR_ACCESS_DENIED), ExpandedName(FolderOf(Name))});
    }
    case TWholeFileWriter::cLinkInSharedFolder:
    case TWholeFileWriter::cFileInSharedFolder: {
      // The links are followed as the save followed them: up to the link refused, or to the file.
      std::string Name = Target;
      FollowLinks(Name);
      return Format(
          Error == TWholeFileWriter::cLinkInSharedFolder ? SLinkInSharedFolder : SFileInSharedFolder,
          {SysErrorMessage(WinError::ERROR_ACCESS_DENIED), ExpandedName(Name)});
    }
    default: return ErrnoText(Error);
  }
}
}  // namespace

UnicodeString WholeFileErrorText(int Error, const std::string& Target) {
  // A refusal by the rule of whole-file saves reads the same whatever the saver.
  if (Error < 0 || Error == EACCES) return WholeFileReason(Error, Target);
  return OSNameToUnicode(std::strerror(Error));
}

uint32_t WholeFileWinError(int Error, const std::string& Target) noexcept {
  switch (Error) {
    case TWholeFileWriter::cNoReader: return WinError::ERROR_BROKEN_PIPE;
    case TWholeFileWriter::cNotWritable: return WinError::ERROR_NOT_SUPPORTED;
    case TWholeFileWriter::cSharingViolation: return WinError::ERROR_SHARING_VIOLATION;
    case TWholeFileWriter::cFolderDenied:
    case TWholeFileWriter::cLinkInSharedFolder:
    case TWholeFileWriter::cFileInSharedFolder: return WinError::ERROR_ACCESS_DENIED;
    default: return WinErrorFromErrno(Error, Target.c_str(), TOSOperation::osCreateFile);
  }
}

void RaiseWholeFileOSError(int Error, const std::string& Target) {
  // The rule's refusals of a kind keep the code they have always had: none. Those of access give 5.
  const uint32_t Code = Error > 0 || WholeFileWinError(Error, Target) == WinError::ERROR_ACCESS_DENIED
                            ? WholeFileWinError(Error, Target)
                            : 0;
  throw EOSError(Code, Format(SFCreateErrorEx, {ExpandedName(Target), WholeFileReason(Error, Target)}));
}

void WriteFileReplacing(const UnicodeString& FileName, const void* Data, int64_t Size) {
  TWholeFileStream File(FileName);
  File.Reserve(Size);
  File.WriteBuffer(Data, Size);
  File.Commit();
}

TWholeFileStream::TWholeFileStream(const UnicodeString& FileName) : FTarget(NativePath(FileName)) {
  if (const int Err = FWriter.Open(FTarget)) Fail(Err);
}

void TWholeFileStream::Fail(int Error) const {
  throw EFCreateError(SFCreateErrorEx, {ExpandedName(FTarget), WholeFileReason(Error, FTarget)});
}

int64_t TWholeFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (const int Err = FWriter.Write(buffer, count)) Fail(Err);
  FPosition += count;
  return count;
}

int64_t TWholeFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t To = ComputeSeekTarget(offset, origin, FPosition, FPosition);
  if (To != FPosition) throw EStreamError(SStreamSeekError, {ErrnoText(ESPIPE)});
  return To;
}

void TWholeFileStream::Reserve(int64_t Size) {
  if (const int Err = FWriter.Reserve(Size)) Fail(Err);
}

void TWholeFileStream::Commit() {
  if (const int Err = FWriter.Commit()) Fail(Err);
}

// ---- TCustomMemoryStream ------------------------------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memmove(buffer, static_cast<uint8_t*>(FMemory) + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memmove(static_cast<uint8_t*>(FMemory) + FPosition, buffer, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = ComputeSeekTarget(offset, origin, FPosition, FSize);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (!stream) throw EStreamError(SStreamNotAssigned);
  if (FSize == 0) return;
  if (stream == this) {
    // Writing may move the memory that is being written: go through a copy.
    const std::vector<uint8_t> copy(static_cast<uint8_t*>(FMemory), static_cast<uint8_t*>(FMemory) + FSize);
    WriteBuffer(copy.data(), static_cast<int64_t>(copy.size()));
    return;
  }
  stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const UnicodeString& fileName) {
  WriteFileReplacing(fileName, FMemory, FSize);
}

// ---- TMemoryStream ------------------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() {
  if (FMemory && FHeapBlock) std::free(FMemory);
}

void* TMemoryStream::Realloc(int64_t newCapacity) {
  if (newCapacity == 0) {
    std::free(FMemory);
    FHeapBlock = false;
    return nullptr;
  }
  void* p = std::realloc(FMemory, static_cast<std::size_t>(newCapacity));
  if (!p) throw EStreamError(SMemoryStreamError);
  FHeapBlock = true;
  return p;
}

void TMemoryStream::SetCapacityRaw(int64_t newCapacity) {
  if (newCapacity == FCapacity) return;
  void* p = Realloc(newCapacity);
  FMemory = p;
  FCapacity = newCapacity;
  if (FSize > newCapacity) FSize = newCapacity;
}

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (newCapacity < 0) throw EStreamError(SInvalidStreamSize, {newCapacity});
  if (newCapacity > MaxSize) throw EStreamError(SMemoryStreamError);
  SetCapacityRaw(newCapacity);
}

void TMemoryStream::Grow(int64_t newSize) {
  if (newSize <= FCapacity) return;
  if (newSize > MaxSize) throw EStreamError(SMemoryStreamError);
  int64_t cap = std::max(newSize, FCapacity + FCapacity / 2);
  cap = std::min((cap + MemoryDelta - 1) / MemoryDelta * MemoryDelta, MaxSize);
  SetCapacityRaw(cap);
}

void TMemoryStream::Clear() {
  SetCapacityRaw(0);
  FSize = 0;
  FPosition = 0;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end;
  if (__builtin_add_overflow(FPosition, count, &end) || end > MaxSize) throw EStreamError(SMemoryStreamError);
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  if (end > FCapacity) {
    // The source may lie in our own block, which growing can move.
    const auto* block = static_cast<const uint8_t*>(FMemory);
    const bool inside = block && src >= block && src < block + FCapacity;
    const std::ptrdiff_t offset = inside ? src - block : 0;
    Grow(end);
    if (inside) src = static_cast<const uint8_t*>(FMemory) + offset;
  }
  auto* mem = static_cast<uint8_t*>(FMemory);
  if (FPosition > FSize) std::memset(mem + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
  std::memmove(mem + FPosition, src, static_cast<std::size_t>(count));
  if (end > FSize) FSize = end;
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError(SInvalidStreamSize, {newSize});
  if (newSize > MaxSize) throw EStreamError(SMemoryStreamError);
  const int64_t oldSize = FSize;
  const int64_t cap = std::min((newSize + MemoryDelta - 1) / MemoryDelta * MemoryDelta, MaxSize);
  SetCapacityRaw(cap);
  if (newSize > oldSize) std::memset(static_cast<uint8_t*>(FMemory) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
  FSize = newSize;
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  if (!stream) throw EStreamError(SStreamNotAssigned);
  if (stream == this) return;  // its content already is all of the stream
  stream->SetPosition(0);
  const int64_t count = stream->Size();
  if (count > MaxSize) throw EStreamError(SMemoryStreamError);
  // Read into a separate block first, so that a failing read leaves the content as it was.
  std::unique_ptr<uint8_t[]> staged;
  if (count > 0) {
    staged.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(count)]);
    if (!staged) throw EStreamError(SMemoryStreamError);
    stream->ReadBuffer(staged.get(), count);
  }
  SetSize(count);
  if (count > 0) std::memcpy(FMemory, staged.get(), static_cast<std::size_t>(count));
}

void TMemoryStream::LoadFromFile(const UnicodeString& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// ---- TBytesStream -------------------------------------------------------------------------------------

TBytesStream::TBytesStream(TBytes bytes) : FBytes(std::move(bytes)) {
  const int64_t n = static_cast<int64_t>(FBytes.size());
  SetPointer(n ? FBytes.data() : nullptr, n);
  FCapacity = n;
}

TBytesStream::~TBytesStream() { Clear(); }

void* TBytesStream::Realloc(int64_t newCapacity) {
  if (newCapacity == 0) {
    TBytes().swap(FBytes);
    return nullptr;
  }
  try {
    FBytes.resize(static_cast<std::size_t>(newCapacity));
  } catch (const std::exception&) {
    throw EStreamError(SMemoryStreamError);
  }
  return FBytes.data();
}

// ---- TStringStream ------------------------------------------------------------------------------------

namespace {

TBytes EncodeForStream(const UnicodeString& s, TEncoding* encoding, bool ownsEncoding) {
  if (!encoding) throw EStreamError(SEncodingNotAssigned);
  try {
    return encoding->GetBytes(s.view());
  } catch (...) {
    if (ownsEncoding) TEncoding::FreeEncoding(encoding);
    throw;
  }
}

}  // namespace

TStringStream::TStringStream() : TStringStream(UnicodeString(), TEncoding::ANSI(), false) {}

TStringStream::TStringStream(const UnicodeString& aString) : TStringStream(aString, TEncoding::ANSI(), false) {}

TStringStream::TStringStream(const UnicodeString& aString, TEncoding* aEncoding, bool aOwnsEncoding)
    : TBytesStream(EncodeForStream(aString, aEncoding, aOwnsEncoding)),
      FEncoding(aEncoding),
      FOwnsEncoding(aOwnsEncoding) {
  if (FOwnsEncoding && !TEncoding::IsStandardEncoding(FEncoding)) TObject::MarkOwnedByObject(FEncoding, true);
}

TStringStream::TStringStream(const UnicodeString& aString, int32_t aCodePage)
    : TStringStream(aString, TEncoding::GetEncoding(aCodePage).release(), true) {}

TStringStream::~TStringStream() {
  if (FOwnsEncoding && TObject::IsLiveObject(FEncoding)) TEncoding::FreeEncoding(FEncoding);
}

// The encoding is the caller's object (or handed over): it may have been freed meanwhile.
const TEncoding& TStringStream::LiveEncoding() const {
  if (!TObject::IsLiveObjectOf(FEncoding, TEncoding::StaticClass())) throw EStreamError(SEncodingNotAssigned);
  return *FEncoding;
}

UnicodeString TStringStream::ReadString(int32_t count) {
  if (count < 0) throw EStreamError(SInvalidByteCount, {count});
  const TEncoding& encoding = LiveEncoding();
  const int64_t available = std::max<int64_t>(0, FSize - FPosition);
  const int64_t n = std::min<int64_t>(count, available);
  if (n == 0) return UnicodeString();
  UnicodeString s = encoding.GetString(
      std::span<const uint8_t>(static_cast<const uint8_t*>(FMemory) + FPosition, static_cast<std::size_t>(n)));
  FPosition += n;
  return s;
}

void TStringStream::WriteString(const UnicodeString& aString) {
  const TBytes bytes = LiveEncoding().GetBytes(aString.view());
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

UnicodeString TStringStream::DataString() {
  const TEncoding& encoding = LiveEncoding();
  if (FSize == 0) return UnicodeString();
  return encoding.GetString(std::span<const uint8_t>(static_cast<const uint8_t*>(FMemory), static_cast<std::size_t>(FSize)));
}

// ---- TStreamAdapter -----------------------------------------------------------------------------------

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(soReference) {
  if (!stream) throw EStreamError(SStreamNotAssigned);
  SetStreamOwnership(ownership);
}

void TStreamAdapter::SetStreamOwnership(TStreamOwnership value) noexcept {
  FOwnership = value;
  if (TStream* stream = LiveStream()) TObject::MarkOwnedByObject(stream, value == soOwned);
}

TStreamAdapter::~TStreamAdapter() {
  if (FOwnership == soOwned) delete LiveStream();
}

TStream* TStreamAdapter::LiveStream() const noexcept {
  return TObject::IsLiveObjectOf(FStream, TStream::StaticClass()) ? FStream : nullptr;
}

HRESULT TStreamAdapter::Read(void* buffer, uint32_t count, uint32_t* bytesRead) noexcept {
  if (bytesRead) *bytesRead = 0;
  if (!buffer) return STG_E_INVALIDPOINTER;
  TStream* stream = LiveStream();
  if (!stream) return E_FAIL;
  try {
    const int64_t n = stream->Read(buffer, count);
    if (bytesRead) *bytesRead = static_cast<uint32_t>(n);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TStreamAdapter::Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) noexcept {
  if (bytesWritten) *bytesWritten = 0;
  if (!buffer) return STG_E_INVALIDPOINTER;
  TStream* stream = LiveStream();
  if (!stream) return STG_E_CANTSAVE;
  try {
    const int64_t n = stream->Write(buffer, count);
    if (bytesWritten) *bytesWritten = static_cast<uint32_t>(n);
    return S_OK;
  } catch (...) {
    return STG_E_CANTSAVE;
  }
}

HRESULT TStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) noexcept {
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  TStream* stream = LiveStream();
  if (!stream) return E_FAIL;
  try {
    const int64_t pos = stream->Seek(move, static_cast<TSeekOrigin>(origin));
    if (newPosition) *newPosition = static_cast<uint64_t>(pos);
    return S_OK;
  } catch (const EStreamError&) {
    return STG_E_INVALIDFUNCTION;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TStreamAdapter::SetSize(uint64_t newSize) noexcept {
  if (newSize > static_cast<uint64_t>(INT64_MAX)) return STG_E_MEDIUMFULL;
  TStream* stream = LiveStream();
  if (!stream) return E_UNEXPECTED;
  try {
    stream->SetSize(static_cast<int64_t>(newSize));
    return stream->Size() == static_cast<int64_t>(newSize) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TStreamAdapter::CopyTo(IStream* destination, uint64_t count, uint64_t* bytesRead, uint64_t* bytesWritten) noexcept {
  uint64_t totalRead = 0, totalWritten = 0;
  auto done = [&](HRESULT hr) {
    if (bytesRead) *bytesRead = totalRead;
    if (bytesWritten) *bytesWritten = totalWritten;
    return hr;
  };
  if (!destination) return done(STG_E_INVALIDPOINTER);
  TStream* stream = LiveStream();
  if (!stream) return done(E_UNEXPECTED);
  try {
    constexpr uint32_t ChunkSize = 0x10000;
    std::vector<uint8_t> buffer(ChunkSize);
    while (totalRead < count) {
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count - totalRead, ChunkSize));
      const int64_t n = stream->Read(buffer.data(), want);
      if (n <= 0) break;
      totalRead += static_cast<uint64_t>(n);
      uint32_t written = 0;
      const HRESULT hr = destination->Write(buffer.data(), static_cast<uint32_t>(n), &written);
      totalWritten += written;
      if (Failed(hr)) return done(hr);
      if (written < static_cast<uint32_t>(n)) return done(STG_E_MEDIUMFULL);
    }
    return done(S_OK);
  } catch (...) {
    return done(E_UNEXPECTED);
  }
}

HRESULT TStreamAdapter::Commit(uint32_t) noexcept { return S_OK; }

HRESULT TStreamAdapter::Revert() noexcept { return STG_E_REVERTED; }

HRESULT TStreamAdapter::LockRegion(uint64_t, uint64_t, uint32_t) noexcept { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::UnlockRegion(uint64_t, uint64_t, uint32_t) noexcept { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::Stat(TStatStg* stat, uint32_t) noexcept {
  if (!stat) return STG_E_INVALIDPOINTER;
  TStream* stream = LiveStream();
  if (!stream) return E_UNEXPECTED;
  try {
    *stat = TStatStg{};
    stat->Type = STGTY_STREAM;
    stat->Size = static_cast<uint64_t>(stream->Size());
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TStreamAdapter::Clone(IStream** clone) noexcept {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

TComPtr<IStream> StreamAdapterToIStream(TStreamAdapter* adapter) noexcept {
  if (!adapter) return {};
  return Supports<IStream>(static_cast<IInterface*>(adapter));
}

}  // namespace Vesk
