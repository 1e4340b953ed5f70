// The mail library's clients: a TCP connection over POSIX sockets, the TCP client (time-outs, bound
// address and ports, socket options), TLS over OpenSSL (implicit, or explicit through the protocol's
// own command), and the SMTP client with its dialogue: EHLO or HELO, STARTTLS, AUTH PLAIN and LOGIN,
// MAIL, RCPT, DATA with dot-stuffing, VRFY, EXPN, PIPELINING and VERP where the server offers them,
// QUIT. Messages go out as the message model saves them.
//
// Safety, decided here rather than in the bindings:
// - TLS verifies the server's certificate and host name against the system's trust store (OpenSSL's
//   SSL_CERT_FILE names another trust file); a peer that does not verify is refused.
// - utUseRequireTLS refuses to go on when the server offers no STARTTLS.
// - The password is sent only inside AUTH and appears in no exception text.
// - A user name or VRFY/EXPN argument holding CR or LF is refused before anything is sent, so no script
//   text becomes a second command. A sender or recipient is data as well: angle brackets, blanks outside
//   a quoted local part, line breaks and controls are refused, so that no address adds an ESMTP
//   parameter, and comments are dropped. A non-ASCII domain goes out as IDNA A-labels; a non-ASCII local
//   part only to a server that offers SMTPUTF8, else the send is refused before MAIL FROM. The addresses
//   of the message's headers get the same check, and its header text goes out as encoded words where it
//   is not printable ASCII.
// - No read grows without bound: a reply line is at most TIdReplyParser::cMaxLineLength, a reply
//   TIdReplyParser::cMaxLines lines, ReadAll cMaxReadAll bytes; the read time-out bounds a whole reply
//   (and the whole of ReadAll), so a server that trickles bytes cannot hold the client.
// - Any failure of the dialogue (a refused connection, a time-out, a reply that does not parse, a 4xx or
//   5xx where another was expected) closes the connection and raises; the object can connect again.
//
// Everything runs on the caller's thread and blocks it; no state is shared between clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Mail/Mail.h"

namespace Vesk {

VESK_EXCEPTION(EIdSocketError, EIdException)
VESK_EXCEPTION(EIdConnectTimeout, EIdException)
VESK_EXCEPTION(EIdReadTimeout, EIdException)
VESK_EXCEPTION(EIdConnClosedGracefully, EIdException)
VESK_EXCEPTION(EIdNotConnected, EIdException)
VESK_EXCEPTION(EIdAlreadyConnected, EIdException)
VESK_EXCEPTION(EIdTLSError, EIdException)
// A reply that breaks the protocol's form (too long, no code, a broken continuation).
VESK_EXCEPTION(EIdReplyRFCError, EIdException)
// A reply whose code is not the one the step expects; the message is the server's text.
VESK_EXCEPTION(EIdReplyError, EIdException)
VESK_EXCEPTION(EIdSMTPReplyError, EIdReplyError)

enum TIdUseTLS : uint8_t { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };
enum TIdReuseSocket : uint8_t { rsOSDependent, rsTrue, rsFalse };

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TIdUseTLS)
VESK_DECLARE_TYPEINFO(Vesk::TIdReuseSocket)

namespace Vesk {

// ---- replies -------------------------------------------------------------------------------------------

// Reads a reply line by line: "250-first", "250-second", "250 last" (or "250" alone). The limits keep a
// hostile server from growing the reply without end.
class TIdReplyParser {
 public:
  static constexpr std::size_t cMaxLineLength = 4096;
  static constexpr int32_t cMaxLines = 1000;
  enum TState : uint8_t { rpMore, rpDone };
  // Takes one line without its line break; raises EIdReplyRFCError for a line of the wrong form.
  TState AddLine(std::string_view Line);
  void Reset() noexcept;
  int32_t Code() const noexcept { return FCode; }
  // The texts after the codes, one per line.
  const std::vector<std::string>& Lines() const noexcept { return FLines; }

 private:
  std::vector<std::string> FLines;
  int32_t FCode = 0;
};

// What EHLO answered: the capability lines after the greeting line, keyword first.
class TIdCapabilities {
 public:
  // From the lines of an EHLO reply (the first is the server's name, not a capability).
  void Assign(const std::vector<std::string>& ReplyLines);
  void Clear() noexcept { FLines.clear(); }
  // Whether a capability line's keyword is Keyword (compared without regard to ASCII case). Has and
  // Params read a line alike: blanks before the keyword skipped, the keyword ending at a blank (space or
  // tab) or "=" ("AUTH=LOGIN" is read as "AUTH LOGIN", as older servers write it).
  bool Has(std::string_view Keyword) const noexcept;
  // The words after Keyword ("PLAIN", "LOGIN" of "AUTH PLAIN LOGIN"), upper-cased; empty when none.
  std::vector<std::string> Params(std::string_view Keyword) const;
  const std::vector<std::string>& Lines() const noexcept { return FLines; }

 private:
  std::vector<std::string> FLines;
};

// A server reply: its code and its text lines.
class TIdReply : public TCollectionItem {
  VESK_CLASS(TIdReply, TCollectionItem)
  TIdReply();
  ~TIdReply() override;
  int32_t NumericCode() const noexcept { return FNumericCode; }
  void SetNumericCode(int32_t Value) noexcept { FNumericCode = Value; }
  TStrings* Text() const noexcept { return FText.get(); }
  // The code and text as one line per text line ("250 OK").
  UnicodeString FormattedReply() const;
  void Assign(const TPersistent* Source) override;
  void Clear();

 private:
  std::unique_ptr<TStringList> FText;
  int32_t FNumericCode = 0;
};

// Places in the class tree that a connection holds: an interceptor that sees the data and the object
// through which a connection reads and writes. The connection does its own I/O; scripts may hand these
// around as the class tree allows.
class TIdConnectionIntercept : public TIdBaseComponent {
  VESK_CLASS(TIdConnectionIntercept, TIdBaseComponent)
  TIdConnectionIntercept() noexcept = default;
};
class TIdIOHandler : public TIdComponent {
  VESK_CLASS(TIdIOHandler, TIdComponent)
  TIdIOHandler() noexcept = default;
};

// ---- the connection ------------------------------------------------------------------------------------

class TIdTCPConnection : public TIdComponent {
  VESK_CLASS(TIdTCPConnection, TIdComponent)
  TIdTCPConnection();
  ~TIdTCPConnection() override;

  // A new I/O handler of class ABaseType (nil: TIdIOHandler) owned by the connection, unless it has one.
  void CreateIOHandler(TClass ABaseType);
  // Whether the peer closed the connection; with ARaiseExceptionIfDisconnected that raises
  // EIdConnClosedGracefully (and the connection is closed).
  void CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected);
  // AResponse when it is one of the comma-separated AAllowedResponse ("250,251"; empty allows all),
  // else EIdReplyError naming both.
  UnicodeString CheckResponse(const UnicodeString& AResponse, const UnicodeString& AAllowedResponse);
  virtual bool Connected();
  // Disconnect(True): the protocol says goodbye first.
  void Disconnect() { Disconnect(true); }
  virtual void Disconnect(bool ANotifyPeer);
  // What a protocol says before it closes (SMTP's QUIT); nothing on a bare connection.
  virtual void DisconnectNotifyPeer() {}

  TIdReply* Greeting() const noexcept { return FGreeting.get(); }
  // Copies Value (nil clears).
  void SetGreeting(const TIdReply* Value);
  virtual TIdConnectionIntercept* Intercept() const noexcept;
  virtual void SetIntercept(TIdConnectionIntercept* Value) noexcept { FIntercept = Value; }
  TIdIOHandler* IOHandler() const noexcept;
  // An outside handler is used as given (the connection does not free it); nil drops the own one.
  virtual void SetIOHandler(TIdIOHandler* Value);

  // ---- I/O for the protocols above ----
  void WriteLn(std::string_view Line);
  void WriteBytes(std::string_view Bytes);
  // What ReadAll gathers at most.
  static constexpr std::size_t cMaxReadAll = std::size_t(64) << 20;
  // One line without its CR LF; EIdReadTimeout, EIdConnClosedGracefully, EIdReplyRFCError when over
  // TIdReplyParser::cMaxLineLength.
  std::string ReadLn();
  // Everything until the peer closes; EIdReplyRFCError past cMaxReadAll. The read time-out bounds the
  // whole read, so a peer that trickles bytes cannot hold it open.
  std::string ReadAll();
  // Reads one reply into LastCmdResult and answers its code. The read time-out bounds the whole reply.
  int32_t GetResponse();
  // Reads a reply and raises the protocol's reply error unless its code is one of Allowed.
  int32_t GetResponse(std::initializer_list<int32_t> Allowed);
  // Sends Command, reads the reply, checks it as above.
  int32_t SendCmd(std::string_view Command, std::initializer_list<int32_t> Allowed);
  TIdReply* LastCmdResult() const noexcept { return FLastCmdResult.get(); }

 protected:
  // Turns the open socket into a TLS session with the server named Host; EIdTLSError when the handshake
  // or the check of the certificate fails.
  void StartTLS(const std::string& Host);
  bool IsTLS() const noexcept { return FSSL != nullptr; }
  void Open(int Socket) noexcept;
  // Closes the socket and the TLS session; never fails.
  void CloseSocket() noexcept;
  // The reply error of the protocol (SMTP: EIdSMTPReplyError) with the last reply's text.
  [[noreturn]] virtual void RaiseReplyError();
  int32_t FReadTimeout = 0;

 private:
  // Reads more bytes into FInput; false when the peer closed.
  bool Fill();
  void FreeTLS() noexcept;
  // The milliseconds the next wait may take: the read time-out, cut to what is left of a running
  // operation's deadline; EIdReadTimeout when that has passed.
  int32_t WaitBudget();
  // Sets the deadline of a whole read for its scope (none when the read time-out is off, or one runs).
  struct TDeadline;

  std::unique_ptr<TIdReply> FGreeting;
  std::unique_ptr<TIdReply> FLastCmdResult;
  std::unique_ptr<TIdIOHandler> FOwnIOHandler;
  TIdIOHandler* FIOHandler = nullptr;
  TIdConnectionIntercept* FIntercept = nullptr;
  std::string FInput;
  std::size_t FInputPos = 0;
  // When a whole read (a reply, ReadAll) must be over; zero: no deadline.
  std::chrono::steady_clock::time_point FDeadline{};
  int FSocket = -1;
  void* FSSL = nullptr;      // SSL*
  void* FSSLCtx = nullptr;   // SSL_CTX*
};

class TIdTCPClientCustom : public TIdTCPConnection {
  VESK_CLASS(TIdTCPClientCustom, TIdTCPConnection)
  TIdTCPClientCustom() = default;

  // Connects to Host:Port; EIdAlreadyConnected, EIdSocketError, EIdConnectTimeout.
  virtual void Connect();
  void Connect(const UnicodeString& AHost);
  void Connect(const UnicodeString& AHost, uint16_t APort);
  // Connects, reads until the peer closes and answers what came (at most cMaxReadAll bytes).
  UnicodeString ConnectAndGetAll();

  const UnicodeString& Host() const noexcept { return FHost; }
  virtual void SetHost(const UnicodeString& Value) { FHost = Value; }
  uint16_t Port() const noexcept { return FPort; }
  virtual void SetPort(uint16_t Value) { FPort = Value; }
  const UnicodeString& BoundIP() const noexcept { return FBoundIP; }
  void SetBoundIP(const UnicodeString& Value) { FBoundIP = Value; }
  uint16_t BoundPort() const noexcept { return FBoundPort; }
  void SetBoundPort(uint16_t Value) noexcept { FBoundPort = Value; }
  uint16_t BoundPortMin() const noexcept { return FBoundPortMin; }
  void SetBoundPortMin(uint16_t Value) noexcept { FBoundPortMin = Value; }
  uint16_t BoundPortMax() const noexcept { return FBoundPortMax; }
  void SetBoundPortMax(uint16_t Value) noexcept { FBoundPortMax = Value; }
  // Milliseconds; 0 or below: the system's own limit.
  int32_t ConnectTimeout() const noexcept { return FConnectTimeout; }
  void SetConnectTimeout(int32_t Value) noexcept { FConnectTimeout = Value; }
  // Milliseconds for each read (a reply or ConnectAndGetAll as a whole); 0 or below: no limit.
  int32_t ReadTimeout() const noexcept { return FReadTimeout; }
  void SetReadTimeout(int32_t Value) noexcept { FReadTimeout = Value; }
  TIdReuseSocket ReuseSocket() const noexcept { return FReuseSocket; }
  void SetReuseSocket(TIdReuseSocket Value) noexcept { FReuseSocket = Value; }
  bool UseNagle() const noexcept { return FUseNagle; }
  void SetUseNagle(bool Value) noexcept { FUseNagle = Value; }

 protected:
  // The socket connected to Host:Port with the options above.
  void OpenSocket();

 private:
  UnicodeString FHost, FBoundIP;
  int32_t FConnectTimeout = 0;
  uint16_t FPort = 0;
  uint16_t FBoundPort = 0, FBoundPortMin = 0, FBoundPortMax = 0;
  TIdReuseSocket FReuseSocket = rsOSDependent;
  bool FUseNagle = true;
};

class TIdExplicitTLSClient : public TIdTCPClientCustom {
  VESK_CLASS(TIdExplicitTLSClient, TIdTCPClientCustom)
  TIdExplicitTLSClient();
  ~TIdExplicitTLSClient() override;

  // Connects; with utUseImplicitTLS the session starts in TLS.
  void Connect() override;
  using TIdTCPClientCustom::Connect;
  // Whether the server offered the protocol's TLS command.
  virtual bool SupportsTLS() { return false; }
  TStrings* Capabilities() const noexcept { return FCapabilities.get(); }
  TIdUseTLS UseTLS() const noexcept { return FUseTLS; }
  virtual void SetUseTLS(TIdUseTLS Value);

 protected:
  std::unique_ptr<TStringList> FCapabilities;
  TIdUseTLS FUseTLS = utNoTLSSupport;
};

class TIdMessageClient : public TIdExplicitTLSClient {
  VESK_CLASS(TIdMessageClient, TIdExplicitTLSClient)
  TIdMessageClient() = default;

  // Writes the message as the model saves it, lines starting with "." doubled, ending with CR LF (the
  // protocol adds its own end mark), part by part as it is produced. AMsg nil raises.
  virtual void SendMsg(TIdMessage* AMsg, bool AHeadersOnly);
  int32_t MsgLineLength() const noexcept { return FMsgLineLength; }
  void SetMsgLineLength(int32_t Value) noexcept { FMsgLineLength = Value; }
  const UnicodeString& MsgLineFold() const noexcept { return FMsgLineFold; }
  void SetMsgLineFold(const UnicodeString& Value) { FMsgLineFold = Value; }

 protected:
  // Writes a message's text to the connection as SendMsg does, as it is produced; with EndMark the end of
  // data line "." follows in the same write as the last of the text. A failure on the way closes the
  // connection, since the peer cannot tell where the text broke off.
  void WriteMsgText(TMimeWriter& Text, bool EndMark);

 private:
  UnicodeString FMsgLineFold = UnicodeString(u"\t");
  int32_t FMsgLineLength = 76;
};

class TIdSMTPBase : public TIdMessageClient {
  VESK_CLASS(TIdSMTPBase, TIdMessageClient)
  TIdSMTPBase();

  // Sends AMsg to its To, Cc and Bcc addresses from its From address.
  virtual void Send(TIdMessage* AMsg);
  // Sends AMsg to ARecipients from AFrom (empty: the message's From address).
  virtual void Send(TIdMessage* AMsg, TIdEMailAddressList* ARecipients, const UnicodeString& AFrom);

  const UnicodeString& MailAgent() const noexcept { return FMailAgent; }
  void SetMailAgent(const UnicodeString& Value) { FMailAgent = Value; }
  // The name sent with EHLO/HELO; empty: the machine's host name.
  const UnicodeString& HeloName() const noexcept { return FHeloName; }
  void SetHeloName(const UnicodeString& Value) { FHeloName = Value; }
  bool UseEhlo() const noexcept { return FUseEhlo; }
  virtual void SetUseEhlo(bool Value);
  bool PipeLine() const noexcept { return FPipeLine; }
  void SetPipeLine(bool Value) noexcept { FPipeLine = Value; }
  bool UseVerp() const noexcept { return FUseVerp; }
  void SetUseVerp(bool Value) noexcept { FUseVerp = Value; }
  const UnicodeString& VerpDelims() const noexcept { return FVerpDelims; }
  void SetVerpDelims(const UnicodeString& Value) { FVerpDelims = Value; }
  bool SupportsTLS() override;

 protected:
  // MAIL FROM and the RCPT TO commands of a message, every address checked (EIdException naming the
  // first refused one); nothing is sent. MAIL FROM asks for SMTPUTF8 where an address needs it or
  // Utf8Headers says that the message's headers do.
  std::vector<std::string> EnvelopeCommands(TIdMessage* AMsg, const TIdEMailAddressList& ARecipients,
                                            const UnicodeString& AFrom, bool Utf8Headers = false) const;
  // The dialogue of one message: MAIL, RCPT for each address, DATA, the message, ".".
  void SendTransaction(TIdMessage* AMsg, const TIdEMailAddressList& ARecipients, const UnicodeString& AFrom);
  // EHLO (or HELO); fills Capabilities.
  void SendGreeting();
  [[noreturn]] void RaiseReplyError() override;
  TIdCapabilities FServerCapabilities;
  // What AUTH sends while it runs: no reply error may repeat it.
  std::vector<std::string> FSecrets;

 private:
  UnicodeString FMailAgent, FHeloName, FVerpDelims;
  bool FUseEhlo = true;
  bool FPipeLine = false;
  bool FUseVerp = false;
};

class TIdSMTP : public TIdSMTPBase {
  VESK_CLASS(TIdSMTP, TIdSMTPBase)
  TIdSMTP();
  ~TIdSMTP() override;

  // Connects, reads the greeting, says EHLO (or HELO) and starts TLS as UseTLS says.
  void Connect() override;
  using TIdSMTPBase::Connect;
  void Disconnect(bool ANotifyPeer) override;
  using TIdSMTPBase::Disconnect;
  // QUIT, when connected.
  void DisconnectNotifyPeer() override;
  // AUTH with PLAIN or LOGIN (the first the server offers); False without a user name. A refusal raises
  // EIdSMTPReplyError with the server's text.
  virtual bool Authenticate();
  // EXPN: the addresses of a list, one per line into AResults (nil raises).
  virtual void Expand(const UnicodeString& AUserName, TStrings* AResults);
  // VRFY: the server's answer for a user.
  virtual UnicodeString Verify(const UnicodeString& AUserName);
  using TIdSMTPBase::Send;
  void Send(TIdMessage* AMsg, TIdEMailAddressList* ARecipients, const UnicodeString& AFrom) override;

  bool DidAuthenticate() const noexcept { return FDidAuthenticate; }
  const UnicodeString& Username() const noexcept { return FUsername; }
  void SetUsername(const UnicodeString& Value) { FUsername = Value; }
  const UnicodeString& Password() const noexcept { return FPassword; }
  void SetPassword(const UnicodeString& Value) { FPassword = Value; }
  bool ValidateAuthLoginCapability() const noexcept { return FValidateAuthLoginCapability; }
  void SetValidateAuthLoginCapability(bool Value) noexcept { FValidateAuthLoginCapability = Value; }
  // The port follows the mode while the script has not chosen one: 465 for implicit TLS, else 25.
  void SetUseTLS(TIdUseTLS Value) override;
  void SetPort(uint16_t Value) override;

 private:
  UnicodeString FUsername, FPassword;
  bool FDidAuthenticate = false;
  bool FValidateAuthLoginCapability = true;
  bool FPortChosen = false;
};

}  // namespace Vesk
