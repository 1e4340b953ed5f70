// The TCP connection and client: sockets, reads with time-outs, replies, TLS.
//
// The socket stays non-blocking from the connect on: every wait is a poll with the caller's time-out,
// so a TLS session (whose reads may need writes and the other way round) waits the same way as a plain
// one.
#include "Platform/Mail/MailClients.h"

#include <algorithm>
#include <cstring>

#include "Platform/Classes/Streams.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

// System headers after the project's: fcntl.h defines LOCK_WRITE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A line-based TCP client for mail protocols, with optional TLS through OpenSSL.
// TIdTCPClientCustom resolves the host and connects a non-blocking socket, optionally bound to a
// local address or port range, and hands it to TIdTCPConnection. That class owns the socket, a
// byte buffer of unread input and any TLS session. Fill feeds the buffer, ReadLn cuts lines from
// it, and GetResponse passes lines to TIdReplyParser until a numbered reply is complete, storing
// it in FLastCmdResult. Read, write and reply failures close the socket before the exception goes
// on, so a caller that catches one finds the connection closed. TMsgDataStream turns message text
// into CR LF lines with leading dots doubled on the way out.
VESK_ENUM_TYPEINFO(Vesk::TIdUseTLS, u"utNoTLSSupport", u"utUseImplicitTLS", u"utUseRequireTLS", u"utUseExplicitTLS")
VESK_ENUM_TYPEINFO(Vesk::TIdReuseSocket, u"rsOSDependent", u"rsTrue", u"rsFalse")

namespace Vesk {

using namespace MailConsts;

namespace {

UnicodeString ErrnoText(int Error) { return U(std::strerror(Error)); }

// Always throws, carrying both the errno number and its text so the message shows which system
// error it was.
[[noreturn]] void RaiseSocketError(int Error) {
  throw EIdSocketError(SSocketError, {Error, ErrnoText(Error)});
}

bool IsDigit(char C) noexcept { return C >= '0' && C <= '9'; }

// Only ASCII letters are folded; every other byte, including those above 127, compares as it is.
char UpperAscii(char C) noexcept { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

// Strings of different lengths never match, so "auth" equals "AUTH" but "AUTH" does not equal
// "AUTH=".
bool SameTextAscii(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t K = 0; K < A.size(); ++K)
    if (UpperAscii(A[K]) != UpperAscii(B[K])) return false;
  return true;
}

bool IsBlank(char C) noexcept { return C == ' ' || C == '\t'; }

// One reading of a capability line, for Has and Params alike: blanks before the keyword are skipped,
// the keyword ends at a blank or "=" ("AUTH=LOGIN", as older servers write it), and the parameters are
// the words after it, split at blanks. A line without a keyword ("=", blanks) offers nothing. Rest
// receives what follows the keyword.
std::string_view CapabilityKeyword(std::string_view Line, std::string_view& Rest) noexcept {
  std::size_t K = 0;
  while (K < Line.size() && IsBlank(Line[K])) ++K;
  std::size_t E = K;
  while (E < Line.size() && !IsBlank(Line[E]) && Line[E] != '=') ++E;
  // Rest starts at the blank or "=" itself, which CapabilityParams skips: "  AUTH=LOGIN PLAIN"
  // gives the keyword "AUTH" and Rest "=LOGIN PLAIN".
  Rest = Line.substr(E);
  return Line.substr(K, E - K);
}

// Splits Rest into words at blanks. Only one leading run of blanks and "=" is skipped; a later "="
// stays inside its word. For example, "=LOGIN PLAIN" gives {"LOGIN", "PLAIN"}, and " a=b" gives
// {"a=b"}.
std::vector<std::string_view> CapabilityParams(std::string_view Rest) {
  std::vector<std::string_view> R;
  std::size_t K = 0;
  while (K < Rest.size() && (IsBlank(Rest[K]) || Rest[K] == '=')) ++K;
  while (K < Rest.size()) {
    std::size_t E = K;
    while (E < Rest.size() && !IsBlank(Rest[E])) ++E;
    R.push_back(Rest.substr(K, E - K));
    K = E;
    while (K < Rest.size() && IsBlank(Rest[K])) ++K;
  }
  return R;
}

// Waits until Socket can be read (POLLIN) or written; false when TimeoutMs passed (0 or below: no limit).
bool WaitFor(int Socket, short Events, int32_t TimeoutMs) {
  pollfd P{Socket, Events, 0};
  for (;;) {
    // A time-out of 0 or below becomes -1, which makes poll wait without limit.
    const int R = ::poll(&P, 1, TimeoutMs > 0 ? TimeoutMs : -1);
    // Any event counts as ready, an error or hang-up included; the read or write that follows then
    // reports it.
    if (R > 0) return true;
    if (R == 0) return false;
    // After an interrupt, poll starts again with the full time-out, not with what was left of it.
    if (errno != EINTR) RaiseSocketError(errno);
  }
}

// Takes the oldest queued OpenSSL error and drops the rest. An empty queue means the failure came
// without an OpenSSL error.
std::string OpenSSLErrorText() {
  const unsigned long E = ERR_get_error();
  ERR_clear_error();
  if (!E) return "the connection was closed";
  char Buf[256];
  ERR_error_string_n(E, Buf, sizeof Buf);
  return Buf;
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the peer has gone; this one sends
// with MSG_NOSIGNAL and is otherwise the socket BIO, so that a closed peer is an error, not a signal.
int NoSignalWrite(BIO* B, const char* Data, int Size) {
  int Fd = -1;
  BIO_get_fd(B, &Fd);
  // Cleared first so that an errno left over from earlier cannot turn a failed send into a retry.
  errno = 0;
  const int N = static_cast<int>(::send(Fd, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL));
  // The retry flag is set only for would-block or interrupted sends, so SSL_get_error reports
  // WANT_WRITE and the caller polls for POLLOUT instead of failing.
  BIO_clear_retry_flags(B);
  if (N <= 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(B);
  return N;
}

// Built once, on first use, and kept for the life of the process. Every entry except write is
// copied from the socket BIO, so BIO_set_fd and BIO_get_fd work through its ctrl as usual.
const BIO_METHOD* NoSignalSocketMethod() {
  static BIO_METHOD* const Method = [] {
    const BIO_METHOD* Socket = BIO_s_socket();
    BIO_METHOD* M = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    BIO_meth_set_write(M, &NoSignalWrite);
    BIO_meth_set_read(M, BIO_meth_get_read(Socket));
    BIO_meth_set_puts(M, BIO_meth_get_puts(Socket));
    BIO_meth_set_ctrl(M, BIO_meth_get_ctrl(Socket));
    BIO_meth_set_create(M, BIO_meth_get_create(Socket));
    BIO_meth_set_destroy(M, BIO_meth_get_destroy(Socket));
    return M;
  }();
  return Method;
}

// True only for a numeric IPv4 or IPv6 address. An in6_addr is large enough to hold the result of
// either conversion.
bool IsAddressLiteral(const std::string& Host) {
  in6_addr A;
  return ::inet_pton(AF_INET, Host.c_str(), &A) == 1 || ::inet_pton(AF_INET6, Host.c_str(), &A) == 1;
}

}  // namespace

// ---- replies -------------------------------------------------------------------------------------------

void TIdReplyParser::Reset() noexcept {
  FLines.clear();
  FCode = 0;
}

// Takes one reply line. It must start with three digits, the first from 1 to 5, optionally
// followed by a blank (the last line) or a hyphen (more lines follow). The length and count limits
// are checked before the code is parsed. "250-SIZE 1000" gives code 250, text "SIZE 1000" and
// rpMore; "250 OK" gives rpDone; a bare "250" gives empty text and rpDone.
TIdReplyParser::TState TIdReplyParser::AddLine(std::string_view Line) {
  if (Line.size() > cMaxLineLength)
    throw EIdReplyRFCError(SReplyLineTooLong, {static_cast<int32_t>(cMaxLineLength)});
  if (static_cast<int32_t>(FLines.size()) >= cMaxLines) throw EIdReplyRFCError(SReplyTooManyLines, {cMaxLines});
  // At most 80 bytes are quoted in errors, read as Latin-1 so that any byte can be shown.
  const UnicodeString Shown = Mail::BytesToLatin1(Line.substr(0, 80));
  if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2]) || Line[0] < '1' ||
      Line[0] > '5' || (Line.size() > 3 && Line[3] != ' ' && Line[3] != '-'))
    throw EIdReplyRFCError(SReplyNoCode, {Shown});
  const int32_t Code = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
  // Every line of one reply must repeat the code of its first line.
  if (!FLines.empty() && Code != FCode) throw EIdReplyRFCError(SReplyBrokenContinuation, {Shown});
  FCode = Code;
  // The text starts after the fourth character, so "250 " leaves empty text.
  FLines.emplace_back(Line.size() > 4 ? Line.substr(4) : std::string_view());
  return Line.size() > 3 && Line[3] == '-' ? rpMore : rpDone;
}

void TIdCapabilities::Assign(const std::vector<std::string>& ReplyLines) {
  // The first reply line is dropped and the rest are kept as capability lines. A reply of one
  // line, or of none, leaves the list empty.
  FLines.assign(ReplyLines.size() > 1 ? ReplyLines.begin() + 1 : ReplyLines.end(), ReplyLines.end());
}

bool TIdCapabilities::Has(std::string_view Keyword) const noexcept {
  std::string_view Rest;
  for (const std::string& L : FLines) {
    const std::string_view Found = CapabilityKeyword(L, Rest);
    if (!Found.empty() && SameTextAscii(Found, Keyword)) return true;
  }
  return false;
}

// Gathers the parameters of every line whose keyword matches, uppercased and without duplicates,
// in first-seen order. Lines "AUTH LOGIN plain" and "AUTH=PLAIN CRAM-MD5" give {"LOGIN", "PLAIN",
// "CRAM-MD5"}.
std::vector<std::string> TIdCapabilities::Params(std::string_view Keyword) const {
  std::vector<std::string> R;
  for (const std::string& L : FLines) {
    std::string_view Rest;
    const std::string_view Found = CapabilityKeyword(L, Rest);
    if (Found.empty() || !SameTextAscii(Found, Keyword)) continue;
    for (const std::string_view W : CapabilityParams(Rest)) {
      std::string P(W);
      std::transform(P.begin(), P.end(), P.begin(), UpperAscii);
      if (std::find(R.begin(), R.end(), P) == R.end()) R.push_back(std::move(P));
    }
  }
  return R;
}

TIdReply::TIdReply() : FText(NewOwnedObject<TStringList>()) {}
TIdReply::~TIdReply() = default;

// Each text line is prefixed with the code and a blank, and lines are joined with "\n": code 250
// with {"a", "b"} gives "250 a\n250 b". A reply with no text gives the bare code.
UnicodeString TIdReply::FormattedReply() const {
  UnicodeString R;
  const UnicodeString Code = U(std::to_string(FNumericCode));
  for (int32_t K = 0; K < FText->Count(); ++K) {
    if (K) R = R + u"\n";
    R = R + Code + u" " + FText->Strings(K);
  }
  return FText->Count() ? R : Code;
}

// Only another TIdReply is copied here; any other source goes to the base class.
void TIdReply::Assign(const TPersistent* Source) {
  if (const auto* S = CheckedObjectCast<TIdReply>(const_cast<TPersistent*>(Source))) {
    FNumericCode = S->FNumericCode;
    FText->Assign(S->FText.get());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TIdReply::Clear() {
  FNumericCode = 0;
  FText->Clear();
}

// ---- the connection ------------------------------------------------------------------------------------

TIdTCPConnection::TIdTCPConnection()
    : FGreeting(NewOwnedObject<TIdReply>()), FLastCmdResult(NewOwnedObject<TIdReply>()) {}

TIdTCPConnection::~TIdTCPConnection() { CloseSocket(); }

// Does nothing while a live handler is set. A made object that is not a TIdIOHandler is deleted
// and reported as a nil argument. Otherwise the handler is kept and owned through FOwnIOHandler.
void TIdTCPConnection::CreateIOHandler(TClass ABaseType) {
  if (IOHandler()) return;
  TComponent* Made = MakeComponent(ABaseType ? ABaseType : TIdIOHandler::StaticClass(), nullptr);
  auto* Handler = CheckedObjectCast<TIdIOHandler>(Made);
  if (!Handler) {
    delete Made;
    throw EIdException(SNilArgument, {u"CreateIOHandler", u"ABaseType"});
  }
  TObject::MarkOwnedByObject(Handler, true);
  FOwnIOHandler.reset(Handler);
  FIOHandler = Handler;
}

TIdIOHandler* TIdTCPConnection::IOHandler() const noexcept {
  // An outside handler that its script freed is no longer ours to hand out.
  return FIOHandler && TObject::IsLiveObject(FIOHandler) ? FIOHandler : nullptr;
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* Value) {
  // Handing back the owned handler changes nothing. Any other value frees the owned handler and is
  // kept without being owned.
  if (Value == FOwnIOHandler.get()) return;
  FOwnIOHandler.reset();
  FIOHandler = Value;
}

TIdConnectionIntercept* TIdTCPConnection::Intercept() const noexcept {
  // Like IOHandler, this returns null once the intercept object is no longer live.
  return FIntercept && TObject::IsLiveObject(FIntercept) ? FIntercept : nullptr;
}

void TIdTCPConnection::SetGreeting(const TIdReply* Value) {
  // The reply is copied, not kept; a null value clears the greeting.
  if (Value)
    FGreeting->Assign(Value);
  else
    FGreeting->Clear();
}

// A scope guard that turns FReadTimeout into one deadline shared by every wait in its scope. Only
// the outermost guard sets and clears it, so GetResponse inside ReadAll, for example, keeps the
// outer deadline.
struct TIdTCPConnection::TDeadline {
  TIdTCPConnection& Owner;
  bool Set = false;
  explicit TDeadline(TIdTCPConnection& AOwner) : Owner(AOwner) {
    // A zero time_point means no deadline is in force. A time-out of 0 or below sets none.
    if (Owner.FReadTimeout <= 0 || Owner.FDeadline != std::chrono::steady_clock::time_point{}) return;
    Owner.FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Owner.FReadTimeout);
    Set = true;
  }
  ~TDeadline() {
    if (Set) Owner.FDeadline = {};
  }
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;
};

// With no deadline, each wait gets the full FReadTimeout, where 0 or below means no limit. With a
// deadline, it gets the milliseconds left, rounded up and capped at FReadTimeout: with 5000 ms and
// 1200.3 ms left, the wait is 1201 ms.
int32_t TIdTCPConnection::WaitBudget() {
  if (FDeadline == std::chrono::steady_clock::time_point{}) return FReadTimeout;
  const auto Left =
      std::chrono::ceil<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now()).count();
  // A wait of 0 would mean no limit at all.
  if (Left <= 0) throw EIdReadTimeout(SReadTimeout);
  return static_cast<int32_t>(std::min<int64_t>(Left, FReadTimeout));
}

void TIdTCPConnection::Open(int Socket) noexcept {
  // Any earlier socket, its TLS session and its unread input go first; the connection then owns
  // Socket.
  CloseSocket();
  FSocket = Socket;
}

void TIdTCPConnection::FreeTLS() noexcept {
  if (FSSL) SSL_free(static_cast<SSL*>(FSSL));
  if (FSSLCtx) SSL_CTX_free(static_cast<SSL_CTX*>(FSSLCtx));
  FSSL = nullptr;
  FSSLCtx = nullptr;
}

// Afterwards FSocket is -1 and the buffer is empty, so Connected is false and reads and writes
// throw EIdNotConnected.
void TIdTCPConnection::CloseSocket() noexcept {
  if (FSSL && FSocket >= 0) SSL_shutdown(static_cast<SSL*>(FSSL));  // one try: the socket does not wait
  FreeTLS();
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
  FInput.clear();
  FInputPos = 0;
}

bool TIdTCPConnection::Connected() {
  if (FSocket < 0) return false;
  // Unread buffered input counts as connected, even if the peer has already closed.
  if (FInputPos < FInput.size()) return true;
  pollfd P{FSocket, POLLIN | POLLRDHUP, 0};
  // A zero-time poll: hang-up, error or a peer shutdown closes the socket. Data waiting without
  // any of them still counts as connected.
  if (::poll(&P, 1, 0) > 0 && (P.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
    CloseSocket();
    return false;
  }
  return true;
}

// Errors from DisconnectNotifyPeer are swallowed, and the socket is closed in every case.
void TIdTCPConnection::Disconnect(bool ANotifyPeer) {
  if (ANotifyPeer && FSocket >= 0) {
    try {
      DisconnectNotifyPeer();
    } catch (const Exception&) {
      // The peer that does not answer its goodbye is left all the same.
    }
  }
  CloseSocket();
}

void TIdTCPConnection::CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected) {
  if (!Connected() && ARaiseExceptionIfDisconnected) throw EIdConnClosedGracefully(SConnClosedGracefully);
}

// AAllowedResponse is a comma-separated list. Items are trimmed of blanks and compared exactly,
// case included, so "+OK, -ERR" allows "-ERR" but not "-err". An empty list allows anything.
UnicodeString TIdTCPConnection::CheckResponse(const UnicodeString& AResponse, const UnicodeString& AAllowedResponse) {
  const std::u16string_view Allowed = AAllowedResponse.view();
  if (Allowed.empty()) return AResponse;
  std::size_t K = 0;
  // "<=" lets the item after the last comma be checked; after it, K moves past the end.
  while (K <= Allowed.size()) {
    std::size_t E = Allowed.find(u',', K);
    if (E == std::u16string_view::npos) E = Allowed.size();
    std::u16string_view Item = Allowed.substr(K, E - K);
    while (!Item.empty() && Item.front() == u' ') Item.remove_prefix(1);
    while (!Item.empty() && Item.back() == u' ') Item.remove_suffix(1);
    if (Item == AResponse.view()) return AResponse;
    K = E + 1;
  }
  throw EIdReplyError(SResponseNotAllowed, {AResponse, AAllowedResponse});
}

// Needs an open socket. Builds a fresh context and session on each call, requires TLS 1.2 or
// later, and verifies the peer certificate. The handshake runs on the non-blocking socket and
// polls for whichever direction OpenSSL asks for.
void TIdTCPConnection::StartTLS(const std::string& Host) {
  FInput.clear();  // nothing sent before the handshake may pass for what comes after it
  FInputPos = 0;
  FreeTLS();
  auto* Ctx = SSL_CTX_new(TLS_client_method());
  FSSLCtx = Ctx;
  auto* Ssl = Ctx ? SSL_new(Ctx) : nullptr;
  FSSL = Ssl;
  if (!Ssl) throw EIdTLSError(STLSFailed, {U(Host), U(OpenSSLErrorText())});
  SSL_CTX_set_min_proto_version(Ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(Ctx);  // the system's store, or SSL_CERT_FILE
  SSL_set_verify(Ssl, SSL_VERIFY_PEER, nullptr);
  // A numeric address gets no SNI name and is checked against the certificate's IP entries; a host
  // name is sent as SNI and checked as a name.
  if (IsAddressLiteral(Host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Ssl), Host.c_str());
  } else {
    SSL_set_tlsext_host_name(Ssl, Host.c_str());
    SSL_set1_host(Ssl, Host.c_str());
  }
  BIO* Bio = BIO_new(NoSignalSocketMethod());
  if (!Bio) throw EIdTLSError(STLSFailed, {U(Host), U(OpenSSLErrorText())});
  // BIO_NOCLOSE leaves closing the socket to CloseSocket. The session owns the BIO, set for both
  // directions, and frees it with itself.
  BIO_set_fd(Bio, FSocket, BIO_NOCLOSE);
  SSL_set_bio(Ssl, Bio, Bio);
  for (;;) {
    // Clears the queue so that SSL_get_error and OpenSSLErrorText see only this call's errors.
    ERR_clear_error();
    const int R = SSL_connect(Ssl);
    if (R == 1) return;
    const int E = SSL_get_error(Ssl, R);
    if (E == SSL_ERROR_WANT_READ || E == SSL_ERROR_WANT_WRITE) {
      // Each handshake wait gets the full FReadTimeout, not a shared deadline.
      if (!WaitFor(FSocket, E == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, FReadTimeout)) {
        CloseSocket();
        throw EIdReadTimeout(SReadTimeout);
      }
      continue;
    }
    // The verify result and the error text are read before CloseSocket frees the session. A
    // refused certificate is reported in preference to OpenSSL's general error.
    const long Verify = SSL_get_verify_result(Ssl);
    const std::string Reason = OpenSSLErrorText();
    CloseSocket();
    if (Verify != X509_V_OK)
      throw EIdTLSError(SCertificateRefused, {U(Host), U(X509_verify_cert_error_string(Verify))});
    throw EIdTLSError(STLSFailed, {U(Host), U(Reason)});
  }
}

// Appends one read of up to 16 KiB to FInput. Returns true when bytes arrived and false on an
// orderly end. A would-block waits within WaitBudget and tries again.
bool TIdTCPConnection::Fill() {
  // The buffer is reset only when all of it has been consumed, so unread bytes keep their offsets.
  if (FInputPos > 0 && FInputPos == FInput.size()) {
    FInput.clear();
    FInputPos = 0;
  }
  char Buf[16384];
  for (;;) {
    if (FSSL) {
      auto* Ssl = static_cast<SSL*>(FSSL);
      ERR_clear_error();
      const int N = SSL_read(Ssl, Buf, sizeof Buf);
      if (N > 0) {
        FInput.append(Buf, static_cast<std::size_t>(N));
        return true;
      }
      const int E = SSL_get_error(Ssl, N);
      // A syscall error with an empty OpenSSL queue is taken as the end of the stream, like a
      // plain EOF.
      if (E == SSL_ERROR_ZERO_RETURN || (E == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) return false;
      if (E != SSL_ERROR_WANT_READ && E != SSL_ERROR_WANT_WRITE) throw EIdTLSError(STLSFailed, {u"", U(OpenSSLErrorText())});
      if (!WaitFor(FSocket, E == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, WaitBudget()))
        throw EIdReadTimeout(SReadTimeout);
    } else {
      const ssize_t N = ::recv(FSocket, Buf, sizeof Buf, 0);
      if (N > 0) {
        FInput.append(Buf, static_cast<std::size_t>(N));
        return true;
      }
      if (N == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
      if (!WaitFor(FSocket, POLLIN, WaitBudget())) throw EIdReadTimeout(SReadTimeout);
    }
  }
}

// Loops until every byte is out. Each wait gets the full FReadTimeout. Any failure or time-out
// closes the socket before the exception goes on.
void TIdTCPConnection::WriteBytes(std::string_view Bytes) {
  if (FSocket < 0) throw EIdNotConnected(SNotConnected);
  try {
    while (!Bytes.empty()) {
      if (FSSL) {
        auto* Ssl = static_cast<SSL*>(FSSL);
        ERR_clear_error();
        // Each TLS write is capped at 1 MiB, which keeps the length within an int.
        const int N = SSL_write(Ssl, Bytes.data(), static_cast<int>(std::min<std::size_t>(Bytes.size(), 1 << 20)));
        if (N > 0) {
          Bytes.remove_prefix(static_cast<std::size_t>(N));
          continue;
        }
        const int E = SSL_get_error(Ssl, N);
        if (E != SSL_ERROR_WANT_READ && E != SSL_ERROR_WANT_WRITE)
          throw EIdTLSError(STLSFailed, {u"", U(OpenSSLErrorText())});
        if (!WaitFor(FSocket, E == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, FReadTimeout))
          throw EIdReadTimeout(SReadTimeout);
      } else {
        const ssize_t N = ::send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        if (N >= 0) {
          Bytes.remove_prefix(static_cast<std::size_t>(N));
          continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
        if (!WaitFor(FSocket, POLLOUT, FReadTimeout)) throw EIdReadTimeout(SReadTimeout);
      }
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
}

void TIdTCPConnection::WriteLn(std::string_view Line) {
  std::string L;
  L.reserve(Line.size() + 2);
  // The line and its CR LF go out in a single WriteBytes call.
  L.append(Line).append("\r\n");
  WriteBytes(L);
}

// Returns the next line without its LF and without one CR just before it; a lone CR inside the
// line is kept. Any failure closes the socket.
std::string TIdTCPConnection::ReadLn() {
  if (FSocket < 0) throw EIdNotConnected(SNotConnected);
  try {
    for (;;) {
      const std::size_t End = FInput.find('\n', FInputPos);
      if (End != std::string::npos) {
        std::size_t Stop = End;
        if (Stop > FInputPos && FInput[Stop - 1] == '\r') --Stop;
        if (Stop - FInputPos > TIdReplyParser::cMaxLineLength)
          throw EIdReplyRFCError(SReplyLineTooLong, {static_cast<int32_t>(TIdReplyParser::cMaxLineLength)});
        std::string Line = FInput.substr(FInputPos, Stop - FInputPos);
        FInputPos = End + 1;
        return Line;
      }
      // Without an LF yet, at most cMaxLineLength + 1 unread bytes are allowed, which is a full
      // line plus its CR, before the line counts as too long.
      if (FInput.size() - FInputPos > TIdReplyParser::cMaxLineLength + 1)
        throw EIdReplyRFCError(SReplyLineTooLong, {static_cast<int32_t>(TIdReplyParser::cMaxLineLength)});
      // An end before the line break throws, and the partial line is dropped when the socket
      // closes.
      if (!Fill()) throw EIdConnClosedGracefully(SConnClosedGracefully);
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
}

// Reads until the peer closes, all under one deadline and capped at cMaxReadAll unread bytes. It
// returns what is unread, including bytes a ReadLn left in the buffer. The socket is closed on
// success too.
std::string TIdTCPConnection::ReadAll() {
  if (FSocket < 0) throw EIdNotConnected(SNotConnected);
  try {
    const TDeadline Deadline(*this);
    while (Fill())
      if (FInput.size() - FInputPos > cMaxReadAll)
        throw EIdReplyRFCError(SReplyTooLong, {static_cast<int32_t>(cMaxReadAll)});
  } catch (...) {
    CloseSocket();
    throw;
  }
  std::string All = FInput.substr(FInputPos);
  CloseSocket();
  return All;
}

// Reads lines under one deadline, so a multi-line reply must finish within FReadTimeout as a
// whole. A malformed reply or a time-out closes the socket.
int32_t TIdTCPConnection::GetResponse() {
  TIdReplyParser Parser;
  try {
    const TDeadline Deadline(*this);
    while (Parser.AddLine(ReadLn()) == TIdReplyParser::rpMore) {
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
  // FLastCmdResult is replaced only after a complete reply; its lines are decoded as UTF-8.
  FLastCmdResult->Clear();
  FLastCmdResult->SetNumericCode(Parser.Code());
  for (const std::string& L : Parser.Lines()) FLastCmdResult->Text()->Add(UTF8ToUnicode(L));
  return Parser.Code();
}

int32_t TIdTCPConnection::GetResponse(std::initializer_list<int32_t> Allowed) {
  const int32_t Code = GetResponse();
  // An empty Allowed list rejects every code. A rejected code closes the socket and throws with
  // the formatted reply.
  if (std::find(Allowed.begin(), Allowed.end(), Code) == Allowed.end()) {
    CloseSocket();
    RaiseReplyError();
  }
  return Code;
}

int32_t TIdTCPConnection::SendCmd(std::string_view Command, std::initializer_list<int32_t> Allowed) {
  WriteLn(Command);
  return GetResponse(Allowed);
}

void TIdTCPConnection::RaiseReplyError() { throw EIdReplyError(FLastCmdResult->FormattedReply()); }

// ---- the client ----------------------------------------------------------------------------------------

void TIdTCPClientCustom::Connect() {
  // Connected also closes a hung-up socket, so a dead connection can be opened again here.
  if (Connected()) throw EIdAlreadyConnected(SAlreadyConnected);
  OpenSocket();
}

void TIdTCPClientCustom::Connect(const UnicodeString& AHost) {
  SetHost(AHost);
  Connect();
}

void TIdTCPClientCustom::Connect(const UnicodeString& AHost, uint16_t APort) {
  SetHost(AHost);
  SetPort(APort);
  Connect();
}

UnicodeString TIdTCPClientCustom::ConnectAndGetAll() {
  Connect();
  // The text is whatever the server sends until it closes, decoded as UTF-8; the socket is closed
  // afterwards.
  return UTF8ToUnicode(ReadAll());
}

// Tries each resolved address in order with a new non-blocking socket and keeps the first one that
// connects. When every address fails, a time-out is reported first, then a failed port range, then
// the last errno.
void TIdTCPClientCustom::OpenSocket() {
  if (FHost.IsEmpty()) throw EIdSocketError(SNoHost);
  // A range whose ends are swapped would try no port and blame the last bind error.
  if (!FBoundPort && (FBoundPortMin || FBoundPortMax) && FBoundPortMin > FBoundPortMax)
    throw EIdSocketError(SBoundPortRangeEmpty, {int32_t(FBoundPortMin), int32_t(FBoundPortMax)});
  const std::string Host = ToUTF8(FHost);
  const std::string Service = std::to_string(FPort);
  addrinfo Hints{};
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_family = AF_UNSPEC;
  addrinfo* Found = nullptr;
  if (const int R = ::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Found))
    throw EIdSocketError(SHostNotFound, {FHost, U(::gai_strerror(R))});
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> Addresses(Found, &::freeaddrinfo);

  // The local ports to try: the one bound port, or the range, or any.
  uint32_t First = FBoundPort, Last = FBoundPort;
  // A bound port takes precedence over the range. With Min 5000 and Max 5002 the ports tried are
  // 5000, 5001 and 5002. With all three at 0, a bind happens only for FBoundIP, to port 0, which
  // lets the system choose.
  if (!FBoundPort && (FBoundPortMin || FBoundPortMax)) First = FBoundPortMin, Last = FBoundPortMax;
  // Reported only if no address produced an error of its own.
  int LastError = ECONNREFUSED;
  bool TimedOut = false, RangeFailed = false;
  for (addrinfo* A = Found; A; A = A->ai_next) {
    const int S = ::socket(A->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (S < 0) {
      LastError = errno;
      continue;
    }
    // Records the error and closes this address's socket; the loop moves on to the next address.
    auto Fail = [&](int Error) {
      LastError = Error;
      ::close(S);
    };
    const int One = 1;
    // rsOSDependent and rsFalse both leave the system default.
    if (FReuseSocket == rsTrue) ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    if (!FUseNagle) ::setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (!FBoundIP.IsEmpty() || First || Last) {
      addrinfo LocalHints{};
      LocalHints.ai_family = A->ai_family;
      LocalHints.ai_socktype = SOCK_STREAM;
      // The local address takes the remote address's family and must be numeric; an IPv4 FBoundIP
      // therefore fails every IPv6 address with EADDRNOTAVAIL. A missing IP gives the wildcard
      // address.
      LocalHints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
      addrinfo* Local = nullptr;
      const std::string Ip = ToUTF8(FBoundIP);
      if (::getaddrinfo(Ip.empty() ? nullptr : Ip.c_str(), "0", &LocalHints, &Local) || !Local) {
        Fail(EADDRNOTAVAIL);
        continue;
      }
      bool Bound = false;
      int BindError = EADDRINUSE;
      // A 32-bit counter, so a range ending at 65535 stops instead of wrapping to 0.
      for (uint32_t P = First; P <= Last && !Bound; ++P) {
        if (Local->ai_family == AF_INET)
          reinterpret_cast<sockaddr_in*>(Local->ai_addr)->sin_port = htons(static_cast<uint16_t>(P));
        else
          reinterpret_cast<sockaddr_in6*>(Local->ai_addr)->sin6_port = htons(static_cast<uint16_t>(P));
        Bound = ::bind(S, Local->ai_addr, Local->ai_addrlen) == 0;
        if (!Bound) BindError = errno;
      }
      ::freeaddrinfo(Local);
      if (!Bound) {
        // Set only when more than one port was tried, and never cleared for later addresses.
        RangeFailed = First != Last;
        Fail(BindError);
        continue;
      }
    }
    // A non-blocking connect normally reports EINPROGRESS. The wait uses FConnectTimeout, and
    // SO_ERROR then gives the outcome.
    if (::connect(S, A->ai_addr, A->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        Fail(errno);
        continue;
      }
      if (!WaitFor(S, POLLOUT, FConnectTimeout)) {
        TimedOut = true;
        Fail(ETIMEDOUT);
        continue;
      }
      int Error = 0;
      socklen_t Size = sizeof Error;
      ::getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Size);
      if (Error) {
        Fail(Error);
        continue;
      }
    }
    Open(S);
    return;
  }
  if (TimedOut) throw EIdConnectTimeout(SConnectTimeout);
  if (RangeFailed)
    throw EIdSocketError(SBoundPortRange, {int32_t(FBoundPortMin), int32_t(FBoundPortMax), ErrnoText(LastError)});
  RaiseSocketError(LastError);
}

// ---- explicit TLS --------------------------------------------------------------------------------------

TIdExplicitTLSClient::TIdExplicitTLSClient() : FCapabilities(NewOwnedObject<TStringList>()) {}
TIdExplicitTLSClient::~TIdExplicitTLSClient() = default;

void TIdExplicitTLSClient::Connect() {
  TIdTCPClientCustom::Connect();
  // With implicit TLS the handshake runs straight after the connect, before any reply is read; the
  // other modes leave the socket plain here.
  if (FUseTLS == utUseImplicitTLS) StartTLS(ToUTF8(Host()));
}

void TIdExplicitTLSClient::SetUseTLS(TIdUseTLS Value) { FUseTLS = Value; }

// ---- the message client --------------------------------------------------------------------------------

namespace {

// The data of a message as the writer hands it over: every line end made CR LF (a lone CR or LF cannot
// reach the peer, RFC 5321 §2.3.8), a line that starts with "." given a second one, so that no line of
// the message ends the data; written to the connection in pieces as they fill.
class TMsgDataStream final : public TStream {
  VESK_CLASS(TMsgDataStream, TStream)
  explicit TMsgDataStream(TIdTCPConnection& Connection) : FConnection(Connection) {
    // Room for one full piece plus the growth of the last Write before it is flushed.
    FOut.reserve(cPiece + 1024);
  }

  // Write-only: reading always yields nothing.
  int64_t Read(void*, int64_t) override { return 0; }
  // A CR is held until the next byte shows whether it starts CR LF; either way it becomes one CR
  // LF, even across Write calls. "a\rb\n.x" becomes "a\r\nb\r\n..x".
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    for (const char C : std::string_view(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count))) {
      if (FPendingCr) {
        FPendingCr = false;
        FOut += "\r\n";
        FLineStart = true;
        if (C == '\n') continue;
      }
      if (C == '\r') {
        FPendingCr = true;
        continue;
      }
      if (C == '\n') {
        FOut += "\r\n";
        FLineStart = true;
        continue;
      }
      if (FLineStart && C == '.') FOut += '.';
      FOut += C;
      FLineStart = false;
    }
    // Counts the bytes handed in, not the bytes sent after conversion.
    FWritten += Count;
    // Flushes once 64 KiB or more are pending; less stays buffered until Finish.
    if (FOut.size() >= cPiece) {
      FConnection.WriteBytes(FOut);
      FOut.clear();
    }
    return Count;
  }
  // Only tells the position: what went out cannot be gone back to.
  int64_t Seek(int64_t, TSeekOrigin) override { return FWritten; }
  // The text ends with a line break; then the end mark, if asked, and the rest in one write.
  void Finish(bool EndMark) {
    // An empty message gets no line break. Otherwise an unended last line or a held CR is ended
    // with CR LF.
    if (FPendingCr || (FWritten > 0 && !FLineStart)) FOut += "\r\n";
    FPendingCr = false;
    FLineStart = true;
    if (EndMark) FOut += ".\r\n";
    if (!FOut.empty()) FConnection.WriteBytes(FOut);
    FOut.clear();
  }

 private:
  static constexpr std::size_t cPiece = 1 << 16;
  TIdTCPConnection& FConnection;
  std::string FOut;
  int64_t FWritten = 0;
  // Starts true, so a leading dot on the very first line is doubled too.
  bool FLineStart = true;
  bool FPendingCr = false;
};

}  // namespace

// On any failure the socket is closed, so no later command follows a partly written message on
// that connection.
void TIdMessageClient::WriteMsgText(TMimeWriter& Text, bool EndMark) {
  try {
    TMsgDataStream Data(*this);
    Text.WriteTo(Data);
    Data.Finish(EndMark);
  } catch (...) {
    CloseSocket();
    throw;
  }
}

void TIdMessageClient::SendMsg(TIdMessage* AMsg, bool AHeadersOnly) {
  if (!AMsg) throw EIdException(SNilArgument, {u"SendMsg", u"AMsg"});
  // The writer is built before the connection is checked; the text is then sent without the end
  // mark.
  TMimeWriter Text(*AMsg, AHeadersOnly, u"SendMsg", true);
  if (!Connected()) throw EIdNotConnected(SNotConnected);
  WriteMsgText(Text, false);
}

}  // namespace Vesk
