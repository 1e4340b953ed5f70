#include "Utils/uclsSysUtils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Core/Exceptions.h"
#include "Utils/uclsSystemCalls.h"

namespace Vesk {

namespace {

using namespace WinError;

constexpr std::u16string_view LongNamePrefix = u"\\\\?\\";
constexpr std::u16string_view LongUNCPrefix = u"\\\\?\\UNC\\";

// Closes a descriptor when it goes out of scope.
class TFd {
 public:
  explicit TFd(int fd) noexcept : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const noexcept { return FFd; }

 private:
  int FFd;
};

uint32_t LastError(const std::string& path, TOSOperation op = TOSOperation::osGeneric) {
  return WinErrorFromErrno(errno, path.c_str(), op);
}

[[noreturn]] void RaiseErrno(int err) { RaiseLastOSError(err); }

}  // namespace

std::string NativeFileName(const UnicodeString& FileName) {
  std::u16string_view name = FileName.view();
  std::u16string text;
  if (name.starts_with(LongUNCPrefix) || (name.size() > 7 && name.starts_with(LongNamePrefix) &&
                                          SameText(name.substr(4, 4), u"UNC\\"))) {
    text = u"\\\\";
    text += name.substr(LongUNCPrefix.size());
  } else if (name.starts_with(LongNamePrefix)) {
    text = name.substr(LongNamePrefix.size());
  } else {
    text = name;
  }
  std::string mapped;
  if (Detail::MappedDrive(text, mapped)) {
    std::string rest = OSNameFromUnicode(std::u16string_view(text).substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return rest.empty() ? mapped : mapped + rest;
  }
  std::string path = OSNameFromUnicode(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// ---- percent-encoding ------------------------------------------------------------------------------

UnicodeString PercentEncode(const UnicodeString& S) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const std::string utf8 = ToUTF8(S);
  std::u16string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char16_t(c);
    } else {
      out += u'%';
      out += char16_t(Hex[c >> 4]);
      out += char16_t(Hex[c & 15]);
    }
  }
  return UnicodeString(out);
}

// ---- directories -----------------------------------------------------------------------------------

bool ForceFileDirectory(const UnicodeString& FileName) {
  std::u16string_view name = FileName.view();
  std::size_t sep = name.find_last_of(u"\\/");
  if (sep == std::u16string_view::npos) return false;
  // The directory of "/x" is the root itself.
  const UnicodeString dir(name.substr(0, sep == 0 ? 1 : sep));
  const std::string path = NativeFileName(dir);
  // The parent is made at most once: a directory that still cannot be created then is a failure,
  // not a reason to go round again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const uint32_t err = LastError(path);
    if (err == ERROR_FILE_NOT_FOUND) {
      if (::mkdir(path.c_str(), 0777) == 0) return true;
      const uint32_t createErr = LastError(path, TOSOperation::osCreateDirectory);
      if (createErr == ERROR_PATH_NOT_FOUND) {
        if (attempt == 0 && ForceFileDirectory(dir)) continue;
        return false;
      }
      return createErr == ERROR_ALREADY_EXISTS;
    }
    if (err == ERROR_PATH_NOT_FOUND && attempt == 0 && ForceFileDirectory(dir)) continue;
    return false;
  }
  return false;
}

void ForceDirectory(const UnicodeString& Directory) {
  const std::string path = NativeFileName(Directory);
  for (int attempt = 0;; ++attempt) {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    const uint32_t err = LastError(path, TOSOperation::osCreateDirectory);
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return;
    if (err == ERROR_PATH_NOT_FOUND && attempt == 0) {
      ForceFileDirectory(Directory);
      continue;
    }
    RaiseOSError(err);
  }
}

// ---- the program's own file --------------------------------------------------------------------------

UnicodeString GetModuleFullFileName(HMODULE Module) {
  if (Module) {
    link_map* map = nullptr;
    if (::dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0 || !map) RaiseOSError(ERROR_INVALID_HANDLE);
    // The program itself has an empty name in the link map.
    if (map->l_name && *map->l_name) return OSNameToUnicode(map->l_name);
  }
  // A name that fills the buffer may have been cut: ask again with a larger one.
  std::vector<char> buf(131);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) RaiseErrno(errno);
    if (std::size_t(n) < buf.size()) return OSNameToUnicode(std::string_view(buf.data(), std::size_t(n)));
    buf.resize(buf.size() * 2);
  }
}

UnicodeString GetProcessFullFileName() { return GetModuleFullFileName(nullptr); }

UnicodeString GetModuleFile(HMODULE Module, const UnicodeString& FileName) {
  const UnicodeString full = GetModuleFullFileName(Module);
  std::size_t sep = full.view().find_last_of(u"\\/");
  UnicodeString result = (sep == std::u16string_view::npos ? UnicodeString() : full.SubStr(0, sep + 1)) + FileName;
  if (result.view().starts_with(LongNamePrefix)) result = result.SubStr(LongNamePrefix.size());
  return result;
}

UnicodeString GetProcessDirectory() {
  // Made once; the runtime makes concurrent first uses wait for the one that computes it.
  static const UnicodeString directory = GetModuleFile(nullptr, UnicodeString());
  return directory;
}

UnicodeString GetProcessFile(const UnicodeString& FileName) { return GetProcessDirectory() + FileName; }

// ---- temporary files ----------------------------------------------------------------------------------

UnicodeString GetTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (!resolved) return UnicodeString();
  std::string path(resolved);
  std::free(resolved);
  if (path.empty() || path.back() != '/') path += '/';
  return OSNameToUnicode(path);
}

UnicodeString CreateTempFileName() {
  const UnicodeString dir = GetTempDirectory();
  if (dir.IsEmpty()) RaiseErrno(errno ? errno : ENOENT);
  // mkstemps creates the file with O_EXCL: no other process can slip in between name and open.
  std::string tmpl = NativeFileName(dir) + "tmpXXXXXX.tmp";
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) RaiseErrno(errno);
  ::close(fd);
  return OSNameToUnicode(tmpl);
}

// ---- the path classifier -----------------------------------------------------------------------------

namespace {

// Character classes of the classifier.
enum TPathCharClass : uint8_t { pcQ, pcDot, pcSeparator, pcLetter, pcOther };

TPathCharClass ClassOf(char16_t c) noexcept {
  switch (c) {
    case u'"': case u'*': case u':': case u'<': case u'>': case u'?': case u'|': return pcQ;
    case u'.': return pcDot;
    case u'\\': case u'/': return pcSeparator;
    default:
      if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return pcLetter;
      return pcOther;
  }
}

// One transition: the next state (Invalid ends the scan: not relative) and whether it marks the name
// relative.
struct TPathTransition {
  int8_t Next;
  bool Relative;
};
constexpr int8_t Invalid = -1;
constexpr int8_t Special = -2;  // decided in code (the "\\?\" and "\\?\UNC\" prefixes)
constexpr TPathTransition X{Invalid, false};
constexpr TPathTransition S{Special, false};
constexpr TPathTransition T(int8_t next) { return {next, false}; }
constexpr TPathTransition R(int8_t next) { return {next, true}; }

// Rows by state, columns by TPathCharClass. State 7 is never reached.
constexpr TPathTransition PathTable[19][5] = {
    /* 0 start               */ {X, R(1), T(2), T(3), T(4)},
    /* 1 leading dot         */ {X, T(5), R(6), R(11), R(11)},
    /* 2 leading separator   */ {X, R(9), T(8), T(11), T(11)},
    /* 3 first letter        */ {S, R(11), R(12), R(11), R(11)},
    /* 4 other first char    */ {X, R(11), R(12), R(11), R(11)},
    /* 5 two leading dots    */ {X, R(11), R(6), R(11), R(11)},
    /* 6 after dots or server*/ {X, T(9), T(6), T(11), T(11)},
    /* 7                     */ {X, X, X, X, X},
    /* 8 two separators      */ {S, T(18), T(8), T(14), T(14)},
    /* 9 dot after separator */ {X, T(10), T(12), X, X},
    /* 10 two dots after sep */ {X, T(11), T(12), T(11), T(11)},
    /* 11 inside a name      */ {X, T(11), T(12), T(11), T(11)},
    /* 12 after a separator  */ {X, T(9), T(12), T(11), T(11)},
    /* 13 after "\\?"        */ {X, X, T(15), X, X},
    /* 14 server name        */ {X, X, T(6), T(14), T(14)},
    /* 15 after "\\?\"       */ {T(4), X, S, S, T(4)},
    /* 16 drive and colon    */ {X, T(1), T(12), T(11), T(11)},
    /* 17 after "\\?\UNC\"   */ {X, X, T(17), T(14), T(14)},
    /* 18 after "\\."        */ {X, X, T(6), X, X},
};

}  // namespace

bool ClassifyPath(const UnicodeString& FileName) {
  const std::u16string_view name = FileName.view();
  // A native absolute path, whatever follows ("/../x" included).
  if (name.starts_with(u'/')) return false;
  int state = 0;
  int uncCount = 0;  // letters of "UNC" seen in state 15
  bool relative = false;
  for (char16_t c : name) {
    const TPathCharClass cls = ClassOf(c);
    TPathTransition t = PathTable[state][cls];
    if (t.Next == Special) {
      if (state == 3) {
        t = c == u':' ? T(16) : X;
      } else if (state == 8) {
        t = c == u'?' ? T(13) : X;
      } else if (cls == pcLetter) {  // state 15
        static constexpr char16_t UNC[] = u"UNC";
        if (uncCount < 3 && AsciiUpper(c) == UNC[uncCount]) {
          ++uncCount;
          t = T(15);
        } else {
          t = T(uncCount == 0 ? 3 : 11);
        }
      } else {  // state 15, a separator
        t = uncCount == 0 ? T(15) : uncCount == 3 ? T(17) : X;
      }
    }
    if (t.Next == Invalid) return false;
    relative |= t.Relative;
    state = t.Next;
  }
  // A name of one character other than a dot or separator ("x") names a file in the base directory;
  // the table alone would leave it "not relative" and so never join it to the base.
  if (name.size() == 1 && (state == 3 || state == 4)) return true;
  return relative;
}

UnicodeString GetFileNameFromBase(const UnicodeString& BaseDirectory, const UnicodeString& FileName) {
  return ClassifyPath(FileName) ? BaseDirectory + FileName : FileName;
}

UnicodeString PrefixToSupportLongFileNames(const UnicodeString& FileName) {
  const std::u16string_view name = FileName.view();
  if (!name.starts_with(u"\\\\")) return LongNamePrefix + FileName;
  if (name.starts_with(LongNamePrefix)) return FileName;
  return UnicodeString(LongUNCPrefix) + name.substr(2);
}

// ---- comparing files ----------------------------------------------------------------------------------

namespace {

// Reads until Count bytes are in or the file ends; returns the bytes read.
int64_t ReadFull(int fd, uint8_t* buf, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, buf + done, std::size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Opens for reading: -1 with Missing set when the file or its path does not exist; other failures raise.
int OpenForCompare(const UnicodeString& name, bool& missing) {
  const std::string path = NativeFileName(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  missing = false;
  if (fd >= 0) return fd;
  const uint32_t err = LastError(path);
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
    missing = true;
    return -1;
  }
  RaiseOSError(err);
}

}  // namespace

TCompareFileResult CompareFiles(const UnicodeString& SourceFileName, const UnicodeString& TargetFileName) {
  constexpr int64_t MaxBlock = 10 * 1024 * 1024;
  constexpr int64_t SmallFile = 64 * 1024;
  bool sourceMissing = false, targetMissing = false;
  TFd source(OpenForCompare(SourceFileName, sourceMissing));
  TFd target(OpenForCompare(TargetFileName, targetMissing));
  if (sourceMissing && targetMissing) return cfTargetAndSourceNotFound;
  if (sourceMissing) return cfSourceNotFound;
  if (targetMissing) return cfTargetNotFound;

  struct stat ss {}, ts {};
  if (::fstat(source.Get(), &ss) != 0 || ::fstat(target.Get(), &ts) != 0) RaiseErrno(errno);
  if (ss.st_size != ts.st_size) return cfDifferent;
  const int64_t size = ss.st_size;
  if (size == 0) return cfEqual;

  int64_t block;
  if (size >= (int64_t(4) << 30)) block = MaxBlock;
  else if (size <= SmallFile) block = size;
  else block = std::min(MaxBlock, (size / 16 + SmallFile - 1) / SmallFile * SmallFile);
  std::vector<uint8_t> a(static_cast<std::size_t>(block)), b(static_cast<std::size_t>(block));
  for (;;) {
    const int64_t na = ReadFull(source.Get(), a.data(), block);
    const int64_t nb = ReadFull(target.Get(), b.data(), block);
    // A file that grew or shrank while it was read differs.
    if (na != nb) return cfDifferent;
    if (na == 0) return cfEqual;
    if (std::memcmp(a.data(), b.data(), std::size_t(na)) != 0) return cfDifferent;
  }
}

// ---- symbolic links ----------------------------------------------------------------------------------

namespace {

// Reads the link itself without following it: True for a symbolic link, else False with the result
// (not a link, not found, open error) in Failure.
template <class TNames, class TResult>
bool StatLink(const std::string& path, struct stat& st, TResult& failure) {
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return true;
    failure = TNames::NotALink;
    return false;
  }
  const uint32_t err = LastError(path);
  failure = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? TNames::LinkNotFound : TNames::LinkOpenError;
  return false;
}

// The two result types share the names of the link errors; these give StatLink each type's values.
struct TMatchNames {
  static constexpr TSymbolicLinkMatchResult NotALink = Vesk::NotALink, LinkNotFound = Vesk::LinkNotFound,
                                            LinkOpenError = Vesk::LinkOpenError;
};
struct TTargetNames {
  static constexpr TSymbolicTargetResult NotALink = SymbolicTarget::NotALink,
                                         LinkNotFound = SymbolicTarget::LinkNotFound,
                                         LinkOpenError = SymbolicTarget::LinkOpenError;
};

}  // namespace

TSymbolicLinkMatchResult LinksToFile(const UnicodeString& LinkFileName, const UnicodeString& TargetFileName) {
  const std::string link = NativeFileName(LinkFileName);
  const std::string target = NativeFileName(TargetFileName);
  struct stat ls {};
  TSymbolicLinkMatchResult failure = NoMatch;
  if (!StatLink<TMatchNames>(link, ls, failure)) return failure;
  struct stat ts {};
  if (::stat(target.c_str(), &ts) != 0) {
    const uint32_t err = LastError(target);
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? TargetNotFound : TargetOpenError;
  }
  // Following the link reaches the file it resolves to; a dangling link matches nothing.
  struct stat rs {};
  if (::stat(link.c_str(), &rs) != 0) return NoMatch;
  return rs.st_dev == ts.st_dev && rs.st_ino == ts.st_ino ? LinksToTarget : NoMatch;
}

TSymbolicTargetResult GetSymbolicLinkTarget(const UnicodeString& LinkFileName, UnicodeString& SubstituteName,
                                            UnicodeString& PrintName) {
  SubstituteName = UnicodeString();
  PrintName = UnicodeString();
  const std::string link = NativeFileName(LinkFileName);
  struct stat ls {};
  TSymbolicTargetResult failure = SymbolicTarget::LinkInfoError;
  if (!StatLink<TTargetNames>(link, ls, failure)) return failure;
  std::vector<char> buf(std::max<std::size_t>(std::size_t(ls.st_size) + 1, 256));
  for (;;) {
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return SymbolicTarget::LinkInfoError;
    if (std::size_t(n) < buf.size()) {
      buf.resize(std::size_t(n));
      break;
    }
    // The link changed since lstat: grow and ask again.
    buf.resize(buf.size() + 65536);
  }
  SubstituteName = OSNameToUnicode(std::string_view(buf.data(), buf.size()));
  PrintName = SubstituteName;
  return !buf.empty() && buf[0] == '/' ? SymbolicTarget::AbsoluteLink : SymbolicTarget::RelativeLink;
}

// ---- reference holders ---------------------------------------------------------------------------------

TReleaseReferenceContainer::~TReleaseReferenceContainer() {
  // Everyone lets go of what it holds before anyone is released, so that cycles among them break.
  FInterfaceRefHead.ForEach(true, [](const TComPtr<IReleaseReferences>& p) { p->ReleaseReferences(); });
  FInterfaceRefHead.Release(true);
}

TReferenceTaker::~TReferenceTaker() { FInterfaceRefHead.Release(false); }

}  // namespace Vesk
