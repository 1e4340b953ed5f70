// The system's own instrument backend, used when no vendor library is installed: raw TCP sockets
// ("TCPIP[n]::host::port::SOCKET") and serial terminals ("ASRL<n>::INSTR" for /dev/ttyS<n-1>,
// "ASRL<device>::INSTR" for a device path), with an in-process lock table and the standard's status
// codes.
//
// - Sockets block in each call, bounded by their time-outs (one receive per reply); terminals are
//   waited on with poll.
// - Reads end at the termination character (a line feed unless changed), at the count, or at the
//   time-out (VI_ERROR_TMO, with the bytes read so far counted). With VI_ATTR_TERMCHAR_EN off (binary
//   data, where a 0x0A is no end) a read ends at the count or, as a byte stream has no end marker, once
//   the bytes that arrived are read and no more come at once (VI_SUCCESS). Bytes that came after the
//   termination character wait for the next read. A peer that closed is VI_ERROR_CONN_LOST. Nothing is
//   ever written past the caller's count.
// - "ASRL" opens character devices that are terminals only (checked before and after opening, without
//   blocking), set raw at 9600 baud, 8 data bits, no parity, one stop bit.
// - The status byte is the reply to "*STB?" (the standard's rule for message-based sockets).
// - There are no service requests: enabling that event answers VI_ERROR_INV_EVENT.
// - Sessions are numbers of a table; an object stays alive while a call uses it, so a close from
//   another thread never pulls a descriptor from under a read. Closing a resource manager closes the
//   sessions opened through it.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Visa/Visa.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Vesk::Visa {

namespace {

using TClock = std::chrono::steady_clock;

constexpr uint32_t cDefaultTimeout = 2000;
constexpr uint32_t cInfinite = 0xFFFFFFFF;
constexpr uint32_t cSpecVersion = 0x00500800;  // the standard's version 5.8
constexpr uint32_t cImplVersion = 0x00010000;
constexpr const char* cManufacturer = "Morvane";

constexpr uint32_t cNoTimeoutApplied = 0xFFFFFFFE;

enum TSessionKind : uint8_t { skManager, skSocket, skSerial };

struct TSession {
  ViSession Id = 0;
  TSessionKind Kind = skManager;
  ViSession Manager = 0;
  std::string Name;      // the resource string as opened, canonical form
  std::string Resource;  // the lock table's key (the name with the interface part in upper case)
  uint16_t InterfaceNumber = 0;
  int Fd = -1;
  std::atomic<uint32_t> Timeout{cDefaultTimeout};
  std::atomic<uint8_t> TermChar{'\n'};
  std::atomic<bool> TermCharEnabled{true};
  std::atomic<bool> SendEnd{true};
  std::atomic<uint16_t> IoProtocol{1};
  std::string Pending;  // bytes after a termination character, for the next read
  uint32_t AppliedTimeout = cNoTimeoutApplied;  // a socket's send and receive time-out now
  std::vector<std::pair<ViHndlr, void*>> Handlers;  // installed for the service request, under GLock

  ~TSession() {
    if (Fd >= 0) ::close(Fd);
  }
};
using PSession = std::shared_ptr<TSession>;

struct TLockEntry {
  ViSession Exclusive = 0;
  uint32_t ExclusiveDepth = 0;
  std::string SharedKey;
  std::unordered_map<ViSession, uint32_t> Shared;
};

std::mutex GLock;
std::condition_variable GLockReleased;
std::unordered_map<ViSession, PSession> GSessions;
std::unordered_map<std::string, TLockEntry> GLocks;
ViSession GNextSession = 0x1000;
uint32_t GNextKey = 1;

PSession FindSession(ViSession Vi) {
  std::lock_guard Guard(GLock);
  auto It = GSessions.find(Vi);
  return It == GSessions.end() ? nullptr : It->second;
}

ViSession AddSession(PSession S) {
  std::lock_guard Guard(GLock);
  S->Id = GNextSession++;
  GSessions.emplace(S->Id, S);
  return S->Id;
}

// ---- resource names -------------------------------------------------------------------------------------

bool EqualsNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t K = 0; K < A.size(); ++K)
    if (std::toupper(static_cast<unsigned char>(A[K])) != std::toupper(static_cast<unsigned char>(B[K])))
      return false;
  return true;
}
bool StartsNoCase(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && EqualsNoCase(S.substr(0, Prefix.size()), Prefix);
}
bool AllDigits(std::string_view S) {
  return !S.empty() && S.size() <= 5 && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}
std::vector<std::string_view> SplitName(std::string_view Name) {
  std::vector<std::string_view> Parts;
  for (;;) {
    const std::size_t At = Name.find("::");
    Parts.push_back(Name.substr(0, At));
    if (At == std::string_view::npos) return Parts;
    Name.remove_prefix(At + 2);
  }
}

struct TParsedName {
  TSessionKind Kind = skManager;
  uint16_t Board = 0;
  std::string Host, Port, Device, Canonical;
};

bool ParseName(std::string_view Name, TParsedName& P) {
  const auto Parts = SplitName(Name);
  if (StartsNoCase(Parts[0], "TCPIP")) {
    const std::string_view Board = Parts[0].substr(5);
    if (Parts.size() != 4 || !EqualsNoCase(Parts[3], "SOCKET") || (!Board.empty() && !AllDigits(Board)) ||
        Parts[1].empty() || !AllDigits(Parts[2]))
      return false;
    const int Port = std::stoi(std::string(Parts[2]));
    if (Port < 1 || Port > 65535) return false;
    P.Kind = skSocket;
    P.Board = Board.empty() ? 0 : static_cast<uint16_t>(std::stoi(std::string(Board)));
    P.Host = Parts[1];
    P.Port = std::to_string(Port);
    P.Canonical = "TCPIP" + std::to_string(P.Board) + "::" + P.Host + "::" + P.Port + "::SOCKET";
    return true;
  }
  if (StartsNoCase(Parts[0], "ASRL")) {
    if (Parts.size() > 2 || (Parts.size() == 2 && !EqualsNoCase(Parts[1], "INSTR"))) return false;
    const std::string_view Rest = Parts[0].substr(4);
    P.Kind = skSerial;
    if (AllDigits(Rest)) {
      const int N = std::stoi(std::string(Rest));
      if (N < 1) return false;
      P.Board = static_cast<uint16_t>(N);
      P.Device = "/dev/ttyS" + std::to_string(N - 1);
    } else {
      if (Rest.empty() || Rest[0] != '/') return false;
      P.Device = Rest;
    }
    P.Canonical = "ASRL" + std::string(Rest) + "::INSTR";
    return true;
  }
  return false;
}

// ---- waiting on a descriptor --------------------------------------------------------------------------

// The milliseconds left until Deadline (-1: none), at least 0.
int Remaining(bool HasDeadline, TClock::time_point Deadline) {
  if (!HasDeadline) return -1;
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return Left < 0 ? 0 : static_cast<int>(std::min<int64_t>(Left, 1 << 30));
}

// VI_SUCCESS when Fd is ready for Events, VI_ERROR_TMO at the deadline, VI_ERROR_CONN_LOST when it hung up.
ViStatus WaitFor(int Fd, short Events, bool HasDeadline, TClock::time_point Deadline) {
  for (;;) {
    pollfd P{Fd, Events, 0};
    const int R = ::poll(&P, 1, Remaining(HasDeadline, Deadline));
    if (R < 0 && errno == EINTR) continue;
    if (R < 0) return VI_ERROR_IO;
    if (R == 0) return VI_ERROR_TMO;
    if (P.revents & Events) return VI_SUCCESS;
    if (P.revents & (POLLHUP | POLLERR | POLLNVAL)) return VI_ERROR_CONN_LOST;
  }
}

// ---- opening ----------------------------------------------------------------------------------------------

ViStatus ConnectSocket(const TParsedName& P, uint32_t Timeout, int& Fd) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  if (::getaddrinfo(P.Host.c_str(), P.Port.c_str(), &Hints, &List) != 0) return VI_ERROR_RSRC_NFOUND;
  ViStatus Status = VI_ERROR_RSRC_NFOUND;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(Timeout);
  for (addrinfo* A = List; A && Fd < 0; A = A->ai_next) {
    const int S = ::socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A->ai_protocol);
    if (S < 0) continue;
    bool Connected = ::connect(S, A->ai_addr, A->ai_addrlen) == 0;
    if (!Connected && errno == EINPROGRESS && WaitFor(S, POLLOUT, true, Deadline) == VI_SUCCESS) {
      int Error = 0;
      socklen_t Length = sizeof Error;
      Connected = ::getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Length) == 0 && Error == 0;
    }
    if (!Connected) {
      ::close(S);
      continue;
    }
    // Commands are short and answered at once: no waiting to fill segments. From here on the socket
    // blocks, bounded by its send and receive time-outs: a reply costs one receive, not a poll and two.
    const int One = 1;
    ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    ::fcntl(S, F_SETFL, ::fcntl(S, F_GETFL) & ~O_NONBLOCK);
    Fd = S;
    Status = VI_SUCCESS;
  }
  ::freeaddrinfo(List);
  return Status;
}

ViStatus OpenSerial(const TParsedName& P, int& Fd) {
  // Only a terminal: a character device, opened without blocking and checked again once open.
  struct stat St{};
  if (::stat(P.Device.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return VI_ERROR_RSRC_NFOUND;
  const int D = ::open(P.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (D < 0) return VI_ERROR_RSRC_NFOUND;
  termios T{};
  if (!::isatty(D) || ::tcgetattr(D, &T) != 0) {
    ::close(D);
    return VI_ERROR_RSRC_NFOUND;
  }
  ::cfmakeraw(&T);
  T.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  T.c_cflag |= CS8 | CLOCAL | CREAD;
  T.c_cc[VMIN] = 0;
  T.c_cc[VTIME] = 0;
  ::cfsetispeed(&T, B9600);
  ::cfsetospeed(&T, B9600);
  if (::tcsetattr(D, TCSANOW, &T) != 0) {
    ::close(D);
    return VI_ERROR_IO;
  }
  Fd = D;
  return VI_SUCCESS;
}

// ---- the lock table ---------------------------------------------------------------------------------------

bool HoldsLock(const TLockEntry& E, ViSession Vi) { return E.Exclusive == Vi || E.Shared.count(Vi) != 0; }

// Whether Vi may use its resource now (GLock held).
bool MayAccess(const TSession& S) {
  auto It = GLocks.find(S.Resource);
  if (It == GLocks.end()) return true;
  const TLockEntry& E = It->second;
  if (E.Exclusive != 0) return E.Exclusive == S.Id;
  return E.Shared.empty() || E.Shared.count(S.Id) != 0;
}

// Locks are rare: while the table is empty, I/O asks nothing of it.
std::atomic<std::size_t> GLockEntries{0};

bool CheckAccess(const TSession& S) {
  if (GLockEntries.load(std::memory_order_acquire) == 0) return true;
  std::lock_guard Guard(GLock);
  return MayAccess(S);
}

ViStatus AcquireLock(const TSession& S, ViAccessMode Type, uint32_t Timeout, const char* RequestedKey,
                     char* AccessKey) {
  if (Type != VI_EXCLUSIVE_LOCK && Type != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
  std::unique_lock Guard(GLock);
  const std::string Key = Type == VI_SHARED_LOCK && RequestedKey && *RequestedKey
                              ? std::string(RequestedKey).substr(0, VI_FIND_BUFLEN - 1)
                              : std::string();
  // The entry is looked up again after every wait: an unlock may have removed it meanwhile.
  auto Free = [&] {
    auto It = GLocks.find(S.Resource);
    if (It == GLocks.end()) return true;
    const TLockEntry& E = It->second;
    if (Type == VI_EXCLUSIVE_LOCK)
      return (E.Exclusive == 0 || E.Exclusive == S.Id) &&
             (E.Shared.empty() || (E.Shared.size() == 1 && E.Shared.count(S.Id)));
    return (E.Exclusive == 0 || E.Exclusive == S.Id) &&
           (E.Shared.empty() || E.Shared.count(S.Id) || Key.empty() || Key == E.SharedKey);
  };
  if (!Free()) {
    if (Timeout == 0) return VI_ERROR_RSRC_LOCKED;
    if (Timeout == cInfinite)
      GLockReleased.wait(Guard, Free);
    else if (!GLockReleased.wait_for(Guard, std::chrono::milliseconds(Timeout), Free))
      return VI_ERROR_TMO;
  }
  TLockEntry& E = GLocks[S.Resource];
  GLockEntries.store(GLocks.size(), std::memory_order_release);
  if (AccessKey) AccessKey[0] = '\0';
  if (Type == VI_EXCLUSIVE_LOCK) {
    const bool Nested = E.Exclusive == S.Id;
    E.Exclusive = S.Id;
    ++E.ExclusiveDepth;
    return Nested ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
  }
  if (E.Shared.empty()) E.SharedKey = Key.empty() ? "MorvaneKey" + std::to_string(GNextKey++) : Key;
  const bool Nested = ++E.Shared[S.Id] > 1;
  if (AccessKey) std::memcpy(AccessKey, E.SharedKey.c_str(), E.SharedKey.size() + 1);
  return Nested ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

// GLock held.
void DropLocks(ViSession Vi, const std::string& Resource) {
  auto It = GLocks.find(Resource);
  if (It == GLocks.end()) return;
  if (It->second.Exclusive == Vi) It->second.Exclusive = 0, It->second.ExclusiveDepth = 0;
  It->second.Shared.erase(Vi);
  if (It->second.Exclusive == 0 && It->second.Shared.empty()) GLocks.erase(It);
  GLockEntries.store(GLocks.size(), std::memory_order_release);
  GLockReleased.notify_all();
}

// ---- I/O ------------------------------------------------------------------------------------------------

// Sets a socket's send and receive time-outs to Milliseconds (0 waits for ever) when they differ.
void ApplySocketTimeout(TSession& S, uint32_t Milliseconds) {
  if (S.AppliedTimeout == Milliseconds) return;
  timeval T{};
  if (Milliseconds != cInfinite) {
    T.tv_sec = Milliseconds / 1000;
    T.tv_usec = static_cast<suseconds_t>(Milliseconds % 1000) * 1000;
  }
  ::setsockopt(S.Fd, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
  ::setsockopt(S.Fd, SOL_SOCKET, SO_SNDTIMEO, &T, sizeof T);
  S.AppliedTimeout = Milliseconds;
}

// A socket blocks in each receive until data, the peer's end or its time-out; a reply in several pieces
// waits only for what is left of the operation's time-out.
ViStatus ReadSocket(TSession& S, unsigned char* Buf, uint32_t Count, uint32_t& Got, bool UseTerm, unsigned char Term) {
  const uint32_t Timeout = S.Timeout.load(std::memory_order_relaxed);
  const int Flags = Timeout == 0 ? MSG_DONTWAIT : 0;
  if (Timeout != 0) ApplySocketTimeout(S, Timeout);
  const auto Deadline = TClock::now() + std::chrono::milliseconds(Timeout == cInfinite ? 0 : Timeout);
  while (Got < Count) {
    // Without a termination character the message ends where the bytes that came end.
    const bool AtOnce = !UseTerm && Got > 0;
    const ssize_t N = ::recv(S.Fd, Buf + Got, Count - Got, Flags | (AtOnce ? MSG_DONTWAIT : 0));
    if (N > 0) {
      const uint32_t Start = Got;
      Got += static_cast<uint32_t>(N);
      if (UseTerm)
        if (const void* At = std::memchr(Buf + Start, Term, static_cast<std::size_t>(N))) {
          const auto End = static_cast<uint32_t>(static_cast<const unsigned char*>(At) - Buf) + 1;
          S.Pending.append(reinterpret_cast<const char*>(Buf) + End, Got - End);
          Got = End;
          return VI_SUCCESS_TERM_CHAR;
        }
      if (Got < Count && UseTerm && Timeout != 0 && Timeout != cInfinite) {
        const int Left = Remaining(true, Deadline);
        if (Left == 0) return VI_ERROR_TMO;
        ApplySocketTimeout(S, static_cast<uint32_t>(Left));
      }
      continue;
    }
    if (N == 0) return AtOnce ? VI_SUCCESS : VI_ERROR_CONN_LOST;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return AtOnce ? VI_SUCCESS : VI_ERROR_TMO;
    return errno == ECONNRESET ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
  }
  return VI_SUCCESS_MAX_CNT;
}

ViStatus ReadBytes(TSession& S, unsigned char* Buf, uint32_t Count, uint32_t& Got) {
  Got = 0;
  const bool UseTerm = S.TermCharEnabled.load(std::memory_order_relaxed);
  const auto Term = static_cast<unsigned char>(S.TermChar.load(std::memory_order_relaxed));
  // What an earlier read left over comes first.
  if (!S.Pending.empty()) {
    std::size_t Take = std::min<std::size_t>(S.Pending.size(), Count);
    bool Ended = false;
    if (UseTerm)
      if (const void* At = std::memchr(S.Pending.data(), Term, Take)) {
        Take = static_cast<std::size_t>(static_cast<const char*>(At) - S.Pending.data()) + 1;
        Ended = true;
      }
    std::memcpy(Buf, S.Pending.data(), Take);
    S.Pending.erase(0, Take);
    Got = static_cast<uint32_t>(Take);
    if (Ended) return VI_SUCCESS_TERM_CHAR;
    if (Got == Count) return VI_SUCCESS_MAX_CNT;
  }
  if (S.Kind == skSocket) return ReadSocket(S, Buf, Count, Got, UseTerm, Term);
  const uint32_t Timeout = S.Timeout.load(std::memory_order_relaxed);
  bool HasDeadline = false;
  TClock::time_point Deadline;
  while (Got < Count) {
    const ssize_t N = ::read(S.Fd, Buf + Got, Count - Got);
    if (N > 0) {
      const uint32_t Start = Got;
      Got += static_cast<uint32_t>(N);
      if (UseTerm)
        if (const void* At = std::memchr(Buf + Start, Term, static_cast<std::size_t>(N))) {
          const auto End = static_cast<uint32_t>(static_cast<const unsigned char*>(At) - Buf) + 1;
          S.Pending.append(reinterpret_cast<const char*>(Buf) + End, Got - End);
          Got = End;
          return VI_SUCCESS_TERM_CHAR;
        }
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno == EIO ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
    if (!UseTerm && Got > 0) return VI_SUCCESS;
    // Nothing there yet: the time-out counts from the first wait.
    if (!HasDeadline && Timeout != cInfinite) {
      HasDeadline = true;
      Deadline = TClock::now() + std::chrono::milliseconds(Timeout);
    }
    if (const ViStatus W = WaitFor(S.Fd, POLLIN, HasDeadline, Deadline); W != VI_SUCCESS) {
      // A hang-up with bytes still to read is read first.
      if (W == VI_ERROR_CONN_LOST) {
        pollfd P{S.Fd, POLLIN, 0};
        if (::poll(&P, 1, 0) > 0 && (P.revents & POLLIN)) continue;
      }
      return W;
    }
  }
  return VI_SUCCESS_MAX_CNT;
}

ViStatus WriteSocket(TSession& S, const unsigned char* Buf, uint32_t Count, uint32_t& Written) {
  const uint32_t Timeout = S.Timeout.load(std::memory_order_relaxed);
  const int Flags = MSG_NOSIGNAL | (Timeout == 0 ? MSG_DONTWAIT : 0);
  if (Timeout != 0) ApplySocketTimeout(S, Timeout);
  while (Written < Count) {
    const ssize_t N = ::send(S.Fd, Buf + Written, Count - Written, Flags);
    if (N > 0) {
      Written += static_cast<uint32_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EPIPE || errno == ECONNRESET)) return VI_ERROR_CONN_LOST;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return VI_ERROR_TMO;
    return VI_ERROR_IO;
  }
  return VI_SUCCESS;
}

ViStatus WriteBytes(TSession& S, const unsigned char* Buf, uint32_t Count, uint32_t& Written) {
  Written = 0;
  if (S.Kind == skSocket) return WriteSocket(S, Buf, Count, Written);
  const uint32_t Timeout = S.Timeout.load(std::memory_order_relaxed);
  const bool HasDeadline = Timeout != cInfinite;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(HasDeadline ? Timeout : 0);
  while (Written < Count) {
    const ssize_t N = ::write(S.Fd, Buf + Written, Count - Written);
    if (N > 0) {
      Written += static_cast<uint32_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO)) return VI_ERROR_CONN_LOST;
    if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return VI_ERROR_IO;
    if (const ViStatus W = WaitFor(S.Fd, POLLOUT, HasDeadline, Deadline); W != VI_SUCCESS) return W;
  }
  return VI_SUCCESS;
}

// ---- the entry points -----------------------------------------------------------------------------------

ViStatus OwnOpenDefaultRM(ViSession* Vi) {
  if (!Vi) return VI_ERROR_INV_PARAMETER;
  auto S = std::make_shared<TSession>();
  *Vi = AddSession(std::move(S));
  return VI_SUCCESS;
}

ViStatus OwnOpen(ViSession Sesn, const char* Name, ViAccessMode Mode, uint32_t Timeout, ViSession* Vi) {
  if (Vi) *Vi = 0;
  const PSession Manager = FindSession(Sesn);
  if (!Manager || Manager->Kind != skManager) return VI_ERROR_INV_OBJECT;
  if (!Name || !Vi) return VI_ERROR_INV_PARAMETER;
  if (Mode & ~(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG) ||
      (Mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK))
    return VI_ERROR_INV_ACC_MODE;
  TParsedName P;
  if (!ParseName(Name, P)) return VI_ERROR_INV_RSRC_NAME;
  auto S = std::make_shared<TSession>();
  S->Kind = P.Kind;
  S->Manager = Sesn;
  S->Name = P.Canonical;
  S->Resource = P.Kind == skSocket ? "TCPIP" + std::to_string(P.Board) + "::" + P.Host + "::" + P.Port
                                   : P.Device;
  S->InterfaceNumber = P.Board;
  const ViStatus Opened =
      P.Kind == skSocket ? ConnectSocket(P, std::max(Timeout, cDefaultTimeout), S->Fd) : OpenSerial(P, S->Fd);
  if (ViFailed(Opened)) return Opened;
  const ViSession Id = AddSession(S);
  if (Mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) {
    const ViStatus Locked = AcquireLock(*S, Mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK), Timeout, nullptr, nullptr);
    if (ViFailed(Locked)) {
      std::lock_guard Guard(GLock);
      GSessions.erase(Id);
      return VI_ERROR_RSRC_LOCKED;
    }
  }
  *Vi = Id;
  return VI_SUCCESS;
}

ViStatus OwnClose(ViSession Vi) {
  std::vector<PSession> Closing;  // released after the lock: closing a descriptor may take a while
  {
    std::lock_guard Guard(GLock);
    auto It = GSessions.find(Vi);
    if (It == GSessions.end()) return VI_ERROR_INV_OBJECT;
    Closing.push_back(It->second);
    GSessions.erase(It);
    if (Closing[0]->Kind == skManager) {
      for (auto I = GSessions.begin(); I != GSessions.end();)
        if (I->second->Manager == Vi) {
          Closing.push_back(I->second);
          I = GSessions.erase(I);
        } else {
          ++I;
        }
    }
    for (const PSession& S : Closing)
      if (S->Kind != skManager) DropLocks(S->Id, S->Resource);
  }
  return VI_SUCCESS;
}

// A resource session (not a manager) that may be used now, or the status that refuses it.
ViStatus UsableResource(ViSession Vi, PSession& S) {
  S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  if (S->Kind == skManager) return VI_ERROR_NSUP_OPER;
  if (!CheckAccess(*S)) return VI_ERROR_RSRC_LOCKED;
  return VI_SUCCESS;
}

ViStatus OwnRead(ViSession Vi, unsigned char* Buf, uint32_t Count, uint32_t* RetCount) {
  if (RetCount) *RetCount = 0;
  PSession S;
  if (const ViStatus St = UsableResource(Vi, S); ViFailed(St)) return St;
  if (!Buf && Count) return VI_ERROR_INV_PARAMETER;
  uint32_t Got = 0;
  const ViStatus Status = Count ? ReadBytes(*S, Buf, Count, Got) : VI_SUCCESS;
  if (RetCount) *RetCount = Got;
  return Status;
}

ViStatus OwnWrite(ViSession Vi, const unsigned char* Buf, uint32_t Count, uint32_t* RetCount) {
  if (RetCount) *RetCount = 0;
  PSession S;
  if (const ViStatus St = UsableResource(Vi, S); ViFailed(St)) return St;
  if (!Buf && Count) return VI_ERROR_INV_PARAMETER;
  uint32_t Written = 0;
  const ViStatus Status = WriteBytes(*S, Buf, Count, Written);
  if (RetCount) *RetCount = Written;
  return Status;
}

ViStatus OwnReadSTB(ViSession Vi, uint16_t* Status) {
  if (Status) *Status = 0;
  PSession S;
  if (const ViStatus St = UsableResource(Vi, S); ViFailed(St)) return St;
  if (!Status) return VI_ERROR_INV_PARAMETER;
  static constexpr unsigned char cQuery[] = {'*', 'S', 'T', 'B', '?', '\n'};
  uint32_t Count = 0;
  if (const ViStatus W = WriteBytes(*S, cQuery, sizeof cQuery, Count); ViFailed(W)) return W;
  unsigned char Reply[64];
  if (const ViStatus R = ReadBytes(*S, Reply, sizeof Reply, Count); ViFailed(R)) return R;
  // A decimal number, optionally signed with "+", between blanks; anything else is a broken reply.
  uint32_t K = 0, Value = 0, Digits = 0;
  while (K < Count && (Reply[K] == ' ' || Reply[K] == '\t')) ++K;
  if (K < Count && Reply[K] == '+') ++K;
  for (; K < Count && Reply[K] >= '0' && Reply[K] <= '9'; ++K, ++Digits) {
    Value = Value * 10 + (Reply[K] - '0');
    if (Value > 0xFFFF) return VI_ERROR_IO;
  }
  while (K < Count && (Reply[K] == ' ' || Reply[K] == '\t' || Reply[K] == '\r' || Reply[K] == '\n')) ++K;
  if (Digits == 0 || K != Count) return VI_ERROR_IO;
  *Status = static_cast<uint16_t>(Value);
  return VI_SUCCESS;
}

template <class T>
void Put(void* State, T Value) {
  std::memcpy(State, &Value, sizeof Value);
}
void PutText(void* State, const std::string& Text) {
  const std::size_t N = std::min<std::size_t>(Text.size(), VI_FIND_BUFLEN - 1);
  std::memcpy(State, Text.data(), N);
  static_cast<char*>(State)[N] = '\0';
}

ViStatus OwnGetAttribute(ViSession Vi, ViAttr Attribute, void* State) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  if (!State) return VI_ERROR_INV_PARAMETER;
  switch (Attribute) {
    case VI_ATTR_TMO_VALUE: Put<uint32_t>(State, S->Timeout.load()); return VI_SUCCESS;
    case VI_ATTR_RSRC_SPEC_VERSION: Put<uint32_t>(State, cSpecVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_IMPL_VERSION: Put<uint32_t>(State, cImplVersion); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_ID: Put<uint16_t>(State, 0); return VI_SUCCESS;
    case VI_ATTR_RSRC_MANF_NAME: PutText(State, cManufacturer); return VI_SUCCESS;
    default: break;
  }
  if (S->Kind == skManager) return VI_ERROR_NSUP_ATTR;
  switch (Attribute) {
    case VI_ATTR_TERMCHAR: Put<uint8_t>(State, S->TermChar.load()); return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: Put<uint16_t>(State, S->TermCharEnabled.load()); return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN: Put<uint16_t>(State, S->SendEnd.load()); return VI_SUCCESS;
    case VI_ATTR_IO_PROT: Put<uint16_t>(State, S->IoProtocol.load()); return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE: Put<uint16_t>(State, S->Kind == skSocket ? VI_INTF_TCPIP : VI_INTF_ASRL); return VI_SUCCESS;
    case VI_ATTR_INTF_NUM: Put<uint16_t>(State, S->InterfaceNumber); return VI_SUCCESS;
    case VI_ATTR_RSRC_NAME: PutText(State, S->Name); return VI_SUCCESS;
    case VI_ATTR_INTF_INST_NAME: PutText(State, S->Kind == skSocket ? "TCPIP" : "ASRL"); return VI_SUCCESS;
    case VI_ATTR_RSRC_LOCK_STATE: {
      std::lock_guard Guard(GLock);
      auto It = GLocks.find(S->Resource);
      Put<uint32_t>(State, It == GLocks.end()         ? VI_NO_LOCK
                           : It->second.Exclusive != 0 ? VI_EXCLUSIVE_LOCK
                                                       : VI_SHARED_LOCK);
      return VI_SUCCESS;
    }
    default: return VI_ERROR_NSUP_ATTR;
  }
}

ViStatus OwnSetAttribute(ViSession Vi, ViAttr Attribute, uint64_t State) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  switch (Attribute) {
    case VI_ATTR_TMO_VALUE:
      if (State > cInfinite) return VI_ERROR_NSUP_ATTR_STATE;
      S->Timeout = static_cast<uint32_t>(State);
      return VI_SUCCESS;
    case VI_ATTR_RSRC_SPEC_VERSION:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_MANF_ID:
    case VI_ATTR_RSRC_MANF_NAME: return VI_ERROR_ATTR_READONLY;
    default: break;
  }
  if (S->Kind == skManager) return VI_ERROR_NSUP_ATTR;
  switch (Attribute) {
    case VI_ATTR_TERMCHAR:
      if (State > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      S->TermChar = static_cast<uint8_t>(State);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_SEND_END_EN:
      if (State > 1) return VI_ERROR_NSUP_ATTR_STATE;
      (Attribute == VI_ATTR_TERMCHAR_EN ? S->TermCharEnabled : S->SendEnd) = State != 0;
      return VI_SUCCESS;
    case VI_ATTR_IO_PROT:
      if (State > 0xFFFF) return VI_ERROR_NSUP_ATTR_STATE;
      S->IoProtocol = static_cast<uint16_t>(State);
      return VI_SUCCESS;
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_INTF_INST_NAME:
    case VI_ATTR_RSRC_LOCK_STATE: return VI_ERROR_ATTR_READONLY;
    default: return VI_ERROR_NSUP_ATTR;
  }
}

ViStatus OwnLock(ViSession Vi, ViAccessMode LockType, uint32_t Timeout, const char* RequestedKey, char* AccessKey) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  if (S->Kind == skManager) return VI_ERROR_NSUP_OPER;
  return AcquireLock(*S, LockType, Timeout, RequestedKey, AccessKey);
}

ViStatus OwnUnlock(ViSession Vi) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  std::lock_guard Guard(GLock);
  auto It = GLocks.find(S->Resource);
  if (It == GLocks.end() || !HoldsLock(It->second, Vi)) return VI_ERROR_SESN_NLOCKED;
  TLockEntry& E = It->second;
  if (E.Exclusive == Vi) {
    if (--E.ExclusiveDepth == 0) E.Exclusive = 0;
  } else if (--E.Shared[Vi] == 0) {
    E.Shared.erase(Vi);
  }
  if (E.Exclusive == 0 && E.Shared.empty()) GLocks.erase(It);
  GLockEntries.store(GLocks.size(), std::memory_order_release);
  GLockReleased.notify_all();
  return VI_SUCCESS;
}

ViStatus OwnInstallHandler(ViSession Vi, ViEventType EventType, ViHndlr Handler, void* UserHandle) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  if (EventType != VI_EVENT_SERVICE_REQ || S->Kind == skManager) return VI_ERROR_INV_EVENT;
  if (!Handler) return VI_ERROR_INV_HNDLR_REF;
  std::lock_guard Guard(GLock);
  S->Handlers.emplace_back(Handler, UserHandle);
  return VI_SUCCESS;
}

ViStatus OwnUninstallHandler(ViSession Vi, ViEventType EventType, ViHndlr Handler, void* UserHandle) {
  const PSession S = FindSession(Vi);
  if (!S) return VI_ERROR_INV_OBJECT;
  if (EventType != VI_EVENT_SERVICE_REQ || S->Kind == skManager) return VI_ERROR_INV_EVENT;
  std::lock_guard Guard(GLock);
  auto It = std::find(S->Handlers.begin(), S->Handlers.end(), std::make_pair(Handler, UserHandle));
  if (It == S->Handlers.end()) return VI_ERROR_INV_HNDLR_REF;
  S->Handlers.erase(It);
  return VI_SUCCESS;
}

ViStatus OwnEnableEvent(ViSession Vi, ViEventType, uint16_t Mechanism, uint32_t) {
  if (!FindSession(Vi)) return VI_ERROR_INV_OBJECT;
  if (Mechanism != VI_HNDLR) return VI_ERROR_INV_MECH;
  // No interface of this backend delivers service requests (or any other event).
  return VI_ERROR_INV_EVENT;
}

ViStatus OwnDisableEvent(ViSession Vi, ViEventType EventType, uint16_t Mechanism) {
  if (!FindSession(Vi)) return VI_ERROR_INV_OBJECT;
  if (Mechanism != VI_HNDLR) return VI_ERROR_INV_MECH;
  if (EventType != VI_EVENT_SERVICE_REQ) return VI_ERROR_INV_EVENT;
  return VI_SUCCESS_EVENT_DIS;
}

constexpr TVisaEntryPoints cOwnBackend{&OwnOpenDefaultRM, &OwnOpen,          &OwnClose,
                                       &OwnRead,          &OwnWrite,         &OwnSetAttribute,
                                       &OwnGetAttribute,  &OwnLock,          &OwnUnlock,
                                       &OwnInstallHandler, &OwnUninstallHandler, &OwnReadSTB,
                                       &OwnEnableEvent,   &OwnDisableEvent};

}  // namespace

const TVisaEntryPoints& OwnVisaBackend() noexcept { return cOwnBackend; }

bool ParseResourceName(std::string_view Name, TResourceNameParts& Parts) {
  TParsedName P;
  if (!ParseName(Name, P)) return false;
  Parts.InterfaceType = P.Kind == skSocket ? VI_INTF_TCPIP : VI_INTF_ASRL;
  Parts.InterfaceNumber = P.Board;
  Parts.ResourceClass = P.Kind == skSocket ? "SOCKET" : "INSTR";
  Parts.Canonical = P.Canonical;
  return true;
}

}  // namespace Vesk::Visa
