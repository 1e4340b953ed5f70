// File operations that answer Windows error codes, the Windows view of an entry, the guard of a walk's
// path and the drive mappings.
//
// A copy is a whole-file write of its target by the rule of TWholeFileWriter: written under a
// temporary name beside the target and renamed (or linked, when the target must not exist) into place
// once complete, so that a failed copy leaves no half-written target; a target that cannot be replaced
// as it was (another user's, one of several links) is written in place; what is not a regular file
// keeps what it is (a link's file gets the copy, a character device or a FIFO that a process reads is
// written into, anything else is refused). The data moves with copy_file_range, so that the kernel
// copies (or shares) the blocks without a trip through user space; where it cannot, with read and write.
#include "Utils/uclsSystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/Exceptions.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {

using namespace WinError;

namespace {

constexpr uint64_t cUnixEpochFileTime = 116444736000000000;
// The bits the entry itself decides; the rest of a mask is stored.
constexpr uint32_t cDerivedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL |
                                        FILE_ATTRIBUTE_REPARSE_POINT;

class TFd {
 public:
  explicit TFd(int fd = -1) noexcept : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  void Reset() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  int Get() const noexcept { return FFd; }

 private:
  int FFd;
};

uint32_t ErrnoCode(int err, const std::string& path, TOSOperation op = TOSOperation::osGeneric) noexcept {
  return WinErrorFromErrno(err, path.c_str(), op);
}

uint64_t FileTimeOf(const struct statx_timestamp& T) noexcept {
  const int64_t Ticks = T.tv_sec * 10000000LL + T.tv_nsec / 100;
  return Ticks < -static_cast<int64_t>(cUnixEpochFileTime) ? 0 : cUnixEpochFileTime + Ticks;
}

struct timespec TimespecOf(uint64_t FileTime) noexcept {
  const int64_t Ticks = static_cast<int64_t>(FileTime - cUnixEpochFileTime);
  struct timespec T {};
  T.tv_sec = Ticks / 10000000;
  T.tv_nsec = (Ticks % 10000000) * 100;
  if (T.tv_nsec < 0) {
    T.tv_nsec += 1000000000;
    --T.tv_sec;
  }
  return T;
}

std::string_view BaseName(std::string_view Path) noexcept {
  while (Path.size() > 1 && Path.back() == '/') Path.remove_suffix(1);
  const auto Sep = Path.find_last_of('/');
  return Sep == std::string_view::npos ? Path : Path.substr(Sep + 1);
}

std::string DirectoryOf(const std::string& Path) {
  const auto Sep = Path.find_last_of('/');
  if (Sep == std::string::npos) return ".";
  return Sep == 0 ? "/" : Path.substr(0, Sep);
}

uint32_t StoredAttributes(const char* Path) noexcept {
  uint32_t Bits = 0;
  if (::getxattr(Path, cFileAttributesXattr, &Bits, sizeof Bits) != sizeof Bits) return 0;
  return Bits & ~cDerivedAttributes;
}

// True when A and B name one directory entry (the same name in the same directory), as opposed to two
// hard links of one file.
bool IsSameEntry(const std::string& A, const std::string& B) {
  if (BaseName(A) != BaseName(B)) return false;
  struct stat DA {}, DB {};
  return ::stat(DirectoryOf(A).c_str(), &DA) == 0 && ::stat(DirectoryOf(B).c_str(), &DB) == 0 &&
         DA.st_dev == DB.st_dev && DA.st_ino == DB.st_ino;
}

// Moves the bytes of In to Out, to the end of the data: Size (what the file claims to hold) goes
// through the kernel, the rest is read until the end, since files of /proc and /sys claim 0 bytes and a
// file may grow while it is copied.
int CopyData(int In, int Out, uint64_t Size) noexcept {
  uint64_t Done = 0;
  while (Done < Size) {
    const ssize_t N = ::copy_file_range(In, nullptr, Out, nullptr, Size - Done, 0);
    if (N > 0) {
      Done += static_cast<uint64_t>(N);
      continue;
    }
    if (N == 0) break;  // the source shrank
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  if (::lseek(In, static_cast<off_t>(Done), SEEK_SET) < 0 || ::lseek(Out, static_cast<off_t>(Done), SEEK_SET) < 0)
    return errno;
  // The large buffer only once there is more than the first block: a whole copy usually ends here.
  char First[4096];
  std::vector<char> Buffer;
  for (;;) {
    char* const Into = Buffer.empty() ? First : Buffer.data();
    const std::size_t Room = Buffer.empty() ? sizeof First : Buffer.size();
    const ssize_t N = ::read(In, Into, Room);
    if (N == 0) return 0;
    if (N < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t W = 0; W < N;) {
      const ssize_t M = ::write(Out, Into + W, static_cast<std::size_t>(N - W));
      if (M < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      W += M;
    }
    if (Buffer.empty()) {
      try {
        Buffer.resize(1 << 20);
      } catch (...) {
        return ENOMEM;
      }
    }
  }
}

uint32_t WholeFileCode(int Err, const std::string& Target) noexcept {
  return Err == 0 ? ERROR_SUCCESS : WholeFileWinError(Err, Target);
}

// Moves the rest of In into a device or FIFO through Out, which waits for a FIFO's reader.
int CopyIntoNonRegular(int In, TWholeFileWriter& Out) {
  std::vector<uint8_t> Buffer(1 << 16);
  for (;;) {
    const ssize_t N = ::read(In, Buffer.data(), Buffer.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return errno;
    if (N == 0) return 0;
    if (const int Err = Out.Write(Buffer.data(), N)) return Err;
  }
}

// A copy is a whole-file write of the target (see TWholeFileWriter): a replaced target keeps its owner,
// links and extended attributes, but for the Windows attributes, which come from the source as the
// content, mode and times do. Set-id bits come along only where the copy has the source's owner and
// group. A target written in place (another user's, one of several links, in a folder the user may not
// write) keeps its own mode; its times and attributes follow the source where the user may set them.
uint32_t CopyFileNative(const std::string& Source, const std::string& Target, bool FailIfExists,
                        bool WriteThrough) {
  TFd In(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (In.Get() < 0) return ErrnoCode(errno, Source);
  struct stat S {};
  if (::fstat(In.Get(), &S) != 0) return ErrnoCode(errno, Source);
  if (S_ISDIR(S.st_mode)) return ERROR_ACCESS_DENIED;
  struct stat T {};
  if (::stat(Target.c_str(), &T) == 0) {
    if (FailIfExists) return ERROR_FILE_EXISTS;
    if (S_ISDIR(T.st_mode) || (T.st_mode & 0222) == 0) return ERROR_ACCESS_DENIED;
    if (T.st_dev == S.st_dev && T.st_ino == S.st_ino) return ERROR_SHARING_VIOLATION;
  }
  TWholeFileWriter Out;
  if (const int Err =
          Out.Open(Target, FailIfExists ? TWholeFileWriter::okCreateNew : TWholeFileWriter::okReplace))
    return WholeFileCode(Err, Target);
  if (!Out.WritesRegularFile()) {
    if (const int Err = CopyIntoNonRegular(In.Get(), Out)) return WholeFileCode(Err, Target);
    return WholeFileCode(Out.Commit(), Target);
  }
  // A target written in place keeps its old content where the disk has no room for the source's.
  if (S_ISREG(S.st_mode))
    if (const int Err = Out.Reserve(S.st_size)) return WholeFileCode(Err, Target);
  const int Fd = Out.Handle();
  if (const int Err = CopyData(In.Get(), Fd, static_cast<uint64_t>(S.st_size))) return ErrnoCode(Err, Target);
  uint32_t Kept = 0;
  const bool HasKept = ::fgetxattr(In.Get(), cFileAttributesXattr, &Kept, sizeof Kept) == sizeof Kept;
  const struct timespec Times[2] = {S.st_atim, S.st_mtim};
  // The source's Windows attributes, where the target's file system keeps them (and, in place, where the
  // user may set them).
  if (HasKept) ::fsetxattr(Fd, cFileAttributesXattr, &Kept, sizeof Kept, 0);
  else ::fremovexattr(Fd, cFileAttributesXattr);
  if (Out.Replaces()) {
    struct stat N {};
    if (::fstat(Fd, &N) != 0) return ErrnoCode(errno, Target);
    mode_t Mode = S.st_mode & 07777;
    if (N.st_uid != S.st_uid) Mode &= ~S_ISUID;
    if (N.st_gid != S.st_gid) Mode &= ~S_ISGID;
    Out.SetMode(Mode);
    if (::futimens(Fd, Times) != 0) return ErrnoCode(errno, Target);
  } else {
    // Another user's file keeps what only its owner may change.
    if (WriteThrough && ::fsync(Fd) != 0) return ErrnoCode(errno, Target);
    // The times once the file is cut to its new length, which sets them.
    if (const int Err = Out.Commit()) return WholeFileCode(Err, Target);
    ::utimensat(AT_FDCWD, Target.c_str(), Times, 0);
    return ERROR_SUCCESS;
  }
  return WholeFileCode(Out.Commit(), Target);
}

}  // namespace

TFindData FindDataOf(const struct statx& S, std::string_view Name, bool IsLink) noexcept {
  TFindData D;
  const bool IsDirectory = S_ISDIR(S.stx_mode);
  if (IsDirectory) D.RecFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((S.stx_mode & 0222) == 0) D.RecFileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (!Name.empty() && Name[0] == '.' && Name != "." && Name != "..")
    D.RecFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
  if (IsLink) D.RecFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (D.RecFileAttributes == 0) D.RecFileAttributes = FILE_ATTRIBUTE_NORMAL;
  D.RecLastWriteTime = FileTimeOf(S.stx_mtime);
  D.RecLastAccessTime = FileTimeOf(S.stx_atime);
  D.RecCreationTime = (S.stx_mask & STATX_BTIME) ? FileTimeOf(S.stx_btime) : D.RecLastWriteTime;
  D.RecFileSize = IsDirectory ? 0 : S.stx_size;
  return D;
}

bool TDirectoryPathGuard::Enter(uint64_t Device, uint64_t Inode) {
  for (const TEntry& E : FPath)
    if (E.Device == Device && E.Inode == Inode) return false;
  FPath.push_back({Device, Inode});
  return true;
}

uint32_t CopyFileOS(const UnicodeString& Source, const UnicodeString& Target, bool FailIfExists) {
  return CopyFileNative(NativeFileName(Source), NativeFileName(Target), FailIfExists, false);
}

uint32_t MoveFileOS(const UnicodeString& Source, const UnicodeString& Target, uint32_t Flags) {
  if (Flags & MOVEFILE_DELAY_UNTIL_REBOOT) return ERROR_NOT_SUPPORTED;
  const std::string From = NativeFileName(Source), To = NativeFileName(Target);
  struct stat S {};
  if (::lstat(From.c_str(), &S) != 0) return ErrnoCode(errno, From);
  struct stat T {};
  const bool Exists = ::lstat(To.c_str(), &T) == 0;
  const bool SameFile = Exists && T.st_dev == S.st_dev && T.st_ino == S.st_ino;
  if (SameFile && !S_ISDIR(S.st_mode) && !IsSameEntry(From, To)) {
    // Two hard links of one file: rename(2) does nothing and succeeds, which would leave the source in
    // place. The target already is the file, so the move is the source name going.
    if (!(Flags & MOVEFILE_REPLACE_EXISTING)) return ERROR_ALREADY_EXISTS;
    return ::unlink(From.c_str()) == 0 ? ERROR_SUCCESS : ErrnoCode(errno, From);
  }
  if (Exists && !SameFile) {
    if (!(Flags & MOVEFILE_REPLACE_EXISTING)) return ERROR_ALREADY_EXISTS;
    if (S_ISDIR(T.st_mode) || (!S_ISLNK(T.st_mode) && (T.st_mode & 0222) == 0)) return ERROR_ACCESS_DENIED;
  }
  const unsigned RenameFlags = Exists || (Flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RenameFlags) == 0) return ERROR_SUCCESS;
  const int Err = errno;
  if (Err == EEXIST) return ERROR_ALREADY_EXISTS;
  if (Err != EXDEV) return ErrnoCode(Err, Err == ENOENT ? To : From);
  if (!(Flags & MOVEFILE_COPY_ALLOWED)) return ERROR_NOT_SAME_DEVICE;
  if (S_ISDIR(S.st_mode)) return ERROR_ACCESS_DENIED;
  if (const uint32_t Code = CopyFileNative(From, To, !(Flags & MOVEFILE_REPLACE_EXISTING),
                                           (Flags & MOVEFILE_WRITE_THROUGH) != 0))
    return Code;
  if (::unlink(From.c_str()) != 0) return ErrnoCode(errno, From);
  return ERROR_SUCCESS;
}

uint32_t DeleteFileOS(const UnicodeString& FileName) {
  const std::string Path = NativeFileName(FileName);
  struct stat S {};
  if (::lstat(Path.c_str(), &S) != 0) return ErrnoCode(errno, Path);
  if (S_ISDIR(S.st_mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISLNK(S.st_mode) && (S.st_mode & 0222) == 0) return ERROR_ACCESS_DENIED;
  return ::unlink(Path.c_str()) == 0 ? ERROR_SUCCESS : ErrnoCode(errno, Path);
}

uint32_t GetFileAttributesOS(const UnicodeString& FileName, uint32_t& Attributes) {
  Attributes = INVALID_FILE_ATTRIBUTES;
  const std::string Path = NativeFileName(FileName);
  struct statx S {};
  constexpr unsigned Mask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(AT_FDCWD, Path.c_str(), AT_SYMLINK_NOFOLLOW, Mask, &S) != 0) return ErrnoCode(errno, Path);
  bool IsLink = S_ISLNK(S.stx_mode);
  // A link is described by its target, as a listing shows it; a dangling one by itself.
  if (IsLink) {
    struct statx L {};
    if (::statx(AT_FDCWD, Path.c_str(), 0, Mask, &L) == 0) S = L;
  }
  uint32_t A = FindDataOf(S, BaseName(Path), IsLink).RecFileAttributes;
  if (const uint32_t Kept = StoredAttributes(Path.c_str())) A = (A & ~FILE_ATTRIBUTE_NORMAL) | Kept;
  Attributes = A;
  return ERROR_SUCCESS;
}

uint32_t SetFileAttributesOS(const UnicodeString& FileName, uint32_t Attributes) {
  const std::string Path = NativeFileName(FileName);
  struct stat S {};
  if (::lstat(Path.c_str(), &S) != 0) return ErrnoCode(errno, Path);
  // A link has no attributes of its own here, and a change must never reach its target (which may lie
  // outside the tree a script walks): the system's refusal of a link's mode stands.
  if (S_ISLNK(S.st_mode)) return ErrnoCode(EOPNOTSUPP, Path);
  mode_t Mode = S.st_mode & 07777;
  if (Attributes & FILE_ATTRIBUTE_READONLY) Mode &= ~mode_t(0222);
  else if ((Mode & 0222) == 0) Mode |= S_IWUSR;
  // No-follow as well: the entry may have been replaced by a link since it was looked at.
  if (Mode != (S.st_mode & 07777) && ::fchmodat(AT_FDCWD, Path.c_str(), Mode, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrnoCode(errno, Path);
  const uint32_t Kept = Attributes & ~cDerivedAttributes;
  if (Kept) {
    if (::lsetxattr(Path.c_str(), cFileAttributesXattr, &Kept, sizeof Kept, 0) != 0 && errno != ENOTSUP)
      return ErrnoCode(errno, Path);
  } else if (::lremovexattr(Path.c_str(), cFileAttributesXattr) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return ErrnoCode(errno, Path);
  }
  return ERROR_SUCCESS;
}

uint32_t GetFileTimeOS(const UnicodeString& FileName, uint64_t* CreationTime, uint64_t* LastAccessTime,
                       uint64_t* LastWriteTime) {
  const std::string Path = NativeFileName(FileName);
  struct statx S {};
  if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &S) != 0)
    return ErrnoCode(errno, Path);
  const TFindData D = FindDataOf(S, BaseName(Path), false);
  if (CreationTime) *CreationTime = D.RecCreationTime;
  if (LastAccessTime) *LastAccessTime = D.RecLastAccessTime;
  if (LastWriteTime) *LastWriteTime = D.RecLastWriteTime;
  return ERROR_SUCCESS;
}

uint32_t SetFileTimeOS(const UnicodeString& FileName, const uint64_t* CreationTime,
                       const uint64_t* LastAccessTime, const uint64_t* LastWriteTime) {
  const std::string Path = NativeFileName(FileName);
  // The entry itself: the times of a link are its own, and a change never reaches its target.
  struct statx S {};
  if (::statx(AT_FDCWD, Path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &S) != 0)
    return ErrnoCode(errno, Path);
  // The file system keeps the birth time itself: the time the file already has is accepted (so that the
  // times read from a file can be written back), any other would report a change that never happened.
  if (CreationTime && *CreationTime != FindDataOf(S, BaseName(Path), false).RecCreationTime)
    return ERROR_NOT_SUPPORTED;
  if (!LastAccessTime && !LastWriteTime) return ERROR_SUCCESS;
  struct timespec Times[2];
  Times[0].tv_nsec = UTIME_OMIT;
  Times[1].tv_nsec = UTIME_OMIT;
  if (LastAccessTime) Times[0] = TimespecOf(*LastAccessTime);
  if (LastWriteTime) Times[1] = TimespecOf(*LastWriteTime);
  return ::utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW) == 0 ? ERROR_SUCCESS
                                                                              : ErrnoCode(errno, Path);
}

uint32_t CreateDirectoryOS(const UnicodeString& Path) {
  const std::string Native = NativeFileName(Path);
  if (::mkdir(Native.c_str(), 0777) == 0) return ERROR_SUCCESS;
  return ErrnoCode(errno, Native, TOSOperation::osCreateDirectory);
}

uint32_t RemoveDirectoryOS(const UnicodeString& Path) {
  const std::string Native = NativeFileName(Path);
  if (::rmdir(Native.c_str()) == 0) return ERROR_SUCCESS;
  const int Err = errno;
  if (Err == ENOTDIR) {
    struct stat S {};
    if (::stat(Native.c_str(), &S) == 0) return ERROR_DIRECTORY;
  }
  return ErrnoCode(Err == EEXIST ? ENOTEMPTY : Err, Native);
}

// ---- drive mappings ----------------------------------------------------------------------------------

namespace {

struct TConnections {
  std::shared_mutex Lock;
  std::string Drives[26];                   // native directory of each letter, empty when free
  std::map<std::u16string, int> Resources;  // resources connected (also those without a letter)
};

TConnections& Connections() {
  static TConnections C;
  return C;
}

int DriveIndex(std::u16string_view Name) noexcept {
  if (Name.size() < 2 || Name[1] != u':') return -1;
  const char16_t L = Name[0];
  if (L >= u'a' && L <= u'z') return L - u'a';
  if (L >= u'A' && L <= u'Z') return L - u'A';
  return -1;
}

}  // namespace

namespace Detail {
// The directory of a mapped drive letter at the start of Path ("X:" alone or followed by a separator);
// false when the letter is not mapped.
bool MappedDrive(std::u16string_view Path, std::string& Directory) {
  const int Index = DriveIndex(Path);
  if (Index < 0 || (Path.size() > 2 && Path[2] != u'\\' && Path[2] != u'/')) return false;
  TConnections& C = Connections();
  std::shared_lock Guard(C.Lock);
  if (C.Drives[Index].empty()) return false;
  Directory = C.Drives[Index];
  return true;
}
}  // namespace Detail

uint32_t ConnectNetworkResource(const UnicodeString& Resource, const UnicodeString& LocalName) {
  const int Index = LocalName.IsEmpty() ? -1 : DriveIndex(LocalName.view());
  if (!LocalName.IsEmpty() && (Index < 0 || LocalName.Length() != 2)) return ERROR_BAD_DEVICE;
  const std::string Directory = NativeFileName(Resource);
  struct stat S {};
  if (Resource.IsEmpty() || ::stat(Directory.c_str(), &S) != 0 || !S_ISDIR(S.st_mode))
    return ERROR_BAD_NET_NAME;
  TConnections& C = Connections();
  std::unique_lock Guard(C.Lock);
  if (Index >= 0) {
    if (!C.Drives[Index].empty()) return ERROR_ALREADY_ASSIGNED;
    std::string Root = Directory;
    while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
    C.Drives[Index] = Root;
  }
  ++C.Resources[std::u16string(Resource.view())];
  return ERROR_SUCCESS;
}

uint32_t CancelNetworkConnection(const UnicodeString& Name) {
  // Resolved before the lock: the name may itself start with a mapped letter.
  const std::string Directory = NativeFileName(Name);
  TConnections& C = Connections();
  std::unique_lock Guard(C.Lock);
  const int Index = DriveIndex(Name.view());
  if (Index >= 0 && Name.Length() == 2) {
    if (C.Drives[Index].empty()) return ERROR_NOT_CONNECTED;
    C.Drives[Index].clear();
    return ERROR_SUCCESS;
  }
  const auto It = C.Resources.find(std::u16string(Name.view()));
  if (It == C.Resources.end()) return ERROR_NOT_CONNECTED;
  // Letters mapped to the resource go with it.
  for (std::string& D : C.Drives)
    if (!D.empty() && (D == Directory || D + "/" == Directory)) D.clear();
  C.Resources.erase(It);
  return ERROR_SUCCESS;
}

}  // namespace Vesk
