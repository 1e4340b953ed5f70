// The SMTP client: the dialogue of RFC 5321 with the extensions the server offers (STARTTLS, AUTH PLAIN
// and LOGIN, PIPELINING, XVERP).
#include "Platform/Mail/MailClients.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/Classes/Encodings.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

#include <unistd.h>

namespace Vesk {

using namespace MailConsts;
using Mail::ShownText;
using Mail::WireAddress;

namespace {

// Port for plain SMTP and STARTTLS; SetUseTLS switches to the next one only while no port has been
// set by hand.
constexpr uint16_t cSmtpPort = 25;
constexpr uint16_t cSmtpsPort = 465;

// Encodes raw bytes, not text, so the NUL separators of an AUTH PLAIN token pass through
// unchanged.
std::string Base64(std::string_view Bytes) {
  std::string Out;
  Base64Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()), Out);
  return Out;
}

// Text that goes into a command line: refused when it holds a line break, which would end the command
// and start another.
std::string CommandText(const UnicodeString& S, const char16_t* Member, const char16_t* What) {
  if (S.view().find_first_of(u"\r\n") != std::u16string_view::npos)
    throw EIdException(SLineBreakInArgument, {Member, What});
  return ToUTF8(S);
}

std::string HostName() {
  char Name[256] = {};
  // One byte is held back so the name stays terminated even when gethostname truncates it; a
  // failure or an empty name gives "localhost".
  if (::gethostname(Name, sizeof Name - 1) != 0 || !Name[0]) return "localhost";
  return Name;
}

// The search resumes after the inserted text, so a replacement that contains What is not matched
// again; an empty What would match everywhere for ever, so it does nothing. Example: "abcabc" with
// "abc" replaced by "***" gives "******".
void ReplaceAll(std::string& Text, const std::string& What, std::string_view By) {
  if (What.empty()) return;
  for (std::size_t K = Text.find(What); K != std::string::npos; K = Text.find(What, K + By.size()))
    Text.replace(K, What.size(), By);
}

}  // namespace

// ---- TIdSMTPBase ---------------------------------------------------------------------------------------

TIdSMTPBase::TIdSMTPBase() { SetPort(cSmtpPort); }

// Reflects the capabilities from the latest greeting only; SendGreeting clears them before asking
// again.
bool TIdSMTPBase::SupportsTLS() { return FServerCapabilities.Has("STARTTLS"); }

void TIdSMTPBase::SetUseEhlo(bool Value) { FUseEhlo = Value; }

void TIdSMTPBase::RaiseReplyError() {
  std::string Text = ToUTF8(LastCmdResult()->FormattedReply());
  // A server that echoes what AUTH sent must not carry the secret into the message.
  for (const std::string& S : FSecrets) ReplaceAll(Text, S, "***");
  throw EIdSMTPReplyError(UTF8ToUnicode(Text));
}

// Capabilities are cleared first so a failed or HELO greeting leaves none from an earlier session.
// With UseEhlo off, HELO is sent directly.
void TIdSMTPBase::SendGreeting() {
  const std::string Name = HeloName().IsEmpty() ? HostName() : CommandText(HeloName(), u"HeloName", u"the name");
  FServerCapabilities.Clear();
  FCapabilities->Clear();
  if (UseEhlo()) {
    WriteLn("EHLO " + Name);
    const int32_t Code = GetResponse();
    if (Code == 250) {
      std::vector<std::string> Lines;
      for (int32_t K = 0; K < LastCmdResult()->Text()->Count(); ++K)
        Lines.push_back(ToUTF8(LastCmdResult()->Text()->Strings(K)));
      FServerCapabilities.Assign(Lines);
      for (const std::string& L : FServerCapabilities.Lines()) FCapabilities->Add(UTF8ToUnicode(L));
      return;
    }
    // A server that does not know EHLO answers 5xx and takes HELO.
    if (Code < 500) {
      CloseSocket();
      RaiseReplyError();
    }
  }
  SendCmd("HELO " + Name, {250});
}

// The envelope sender is left empty here, so EnvelopeCommands takes the first From address; Bcc
// recipients go into the envelope alongside To and CC.
void TIdSMTPBase::Send(TIdMessage* AMsg) {
  if (!AMsg) throw EIdException(SNilArgument, {u"Send", u"AMsg"});
  auto All = New<TIdEMailAddressList>();
  All->AddItems(AMsg->Recipients());
  All->AddItems(AMsg->CCList());
  All->AddItems(AMsg->BccList());
  Send(AMsg, All.get(), UnicodeString());
}

void TIdSMTPBase::Send(TIdMessage* AMsg, TIdEMailAddressList* ARecipients, const UnicodeString& AFrom) {
  if (!AMsg) throw EIdException(SNilArgument, {u"Send", u"AMsg"});
  if (!ARecipients) throw EIdException(SNilArgument, {u"Send", u"ARecipients"});
  SendTransaction(AMsg, *ARecipients, AFrom);
}

// The result's first entry is MAIL FROM and each following entry is one RCPT TO, in recipient
// order; SendTransaction relies on this layout to count replies.
std::vector<std::string> TIdSMTPBase::EnvelopeCommands(TIdMessage* AMsg,
                                                       const TIdEMailAddressList& ARecipients,
                                                       const UnicodeString& AFrom, bool Utf8Headers) const {
  UnicodeString From = AFrom;
  if (From.IsEmpty() && AMsg->FromList()->Count() > 0) From = AMsg->FromList()->Items(0)->Address();
  if (ARecipients.Count() == 0) throw EIdException(SNoRecipients);
  std::vector<std::string> Commands;
  bool Utf8 = Utf8Headers;
  std::string Mail = "MAIL FROM:<" + WireAddress(From, u"Send", u"the sender", Utf8) + ">";
  if (Utf8 && !FServerCapabilities.Has("SMTPUTF8"))
    throw EIdException(SAddressNeedsSMTPUTF8, {u"Send", u"the sender", ShownText(From.view())});
  // A placeholder for MAIL FROM, filled in last, because a recipient further on may still call for
  // the SMTPUTF8 parameter.
  Commands.push_back(std::string());
  for (int32_t K = 0; K < ARecipients.Count(); ++K) {
    const UnicodeString& To = ARecipients.Items(K)->Address();
    bool ToUtf8 = false;
    Commands.push_back("RCPT TO:<" + WireAddress(To, u"Send", u"a recipient", ToUtf8) + ">");
    if (ToUtf8 && !FServerCapabilities.Has("SMTPUTF8"))
      throw EIdException(SAddressNeedsSMTPUTF8, {u"Send", u"a recipient", ShownText(To.view())});
    Utf8 = Utf8 || ToUtf8;
  }
  // Added when the sender, any recipient or the message headers need UTF-8, e.g. an ASCII sender
  // with one UTF-8 recipient still gets it.
  if (Utf8) Mail += " SMTPUTF8";
  if (FUseVerp && (FServerCapabilities.Has("XVERP") || FServerCapabilities.Has("VERP"))) {
    Mail += " XVERP";
    if (!FVerpDelims.IsEmpty()) Mail += "=" + CommandText(FVerpDelims, u"Send", u"VerpDelims");
  }
  Commands[0] = std::move(Mail);
  return Commands;
}

void TIdSMTPBase::SendTransaction(TIdMessage* AMsg, const TIdEMailAddressList& ARecipients,
                                  const UnicodeString& AFrom) {
  // Everything is checked and put together before the first byte goes out: the envelope first, then
  // the message, whose 8-bit headers ask for SMTPUTF8 too (RFC 6531 3.4).
  EnvelopeCommands(AMsg, ARecipients, AFrom);
  // The writer is told whether the server accepts SMTPUTF8, and reports through Utf8Headers
  // whether the headers it produced need it.
  TMimeWriter Text(*AMsg, false, u"Send", FServerCapabilities.Has("SMTPUTF8"));
  const std::vector<std::string> Commands = EnvelopeCommands(AMsg, ARecipients, AFrom, Text.Utf8Headers());
  if (!Connected()) throw EIdNotConnected(SNotConnected);

  // All commands and DATA go out in one write, then the replies are read in the same order: 250
  // for MAIL, 250 or 251 for each RCPT, 354 for DATA. With two recipients that is four replies.
  if (FPipeLine && FServerCapabilities.Has("PIPELINING")) {
    std::string Batch;
    for (const std::string& C : Commands) Batch.append(C).append("\r\n");
    Batch.append("DATA\r\n");
    WriteBytes(Batch);
    GetResponse({250});
    for (std::size_t K = 1; K < Commands.size(); ++K) GetResponse({250, 251});
    GetResponse({354});
  } else {
    // Without pipelining each command waits for its reply, so the first refusal stops the rest
    // from being sent.
    SendCmd(Commands[0], {250});
    for (std::size_t K = 1; K < Commands.size(); ++K) SendCmd(Commands[K], {250, 251});
    SendCmd("DATA", {354});
  }
  // The message as it is produced, the end mark in the same write as its last piece: a second small
  // write right after the first would wait for the server's delayed acknowledgement (Nagle), some 40 ms
  // a message.
  WriteMsgText(Text, true);
  // The server's verdict on the whole message; a refusal here raises like any other reply error.
  GetResponse({250});
}

// ---- TIdSMTP -------------------------------------------------------------------------------------------

TIdSMTP::TIdSMTP() = default;
TIdSMTP::~TIdSMTP() = default;

// Marks the port as chosen so a later SetUseTLS leaves it alone, e.g. port 587 stays 587 when
// implicit TLS is switched on.
void TIdSMTP::SetPort(uint16_t Value) {
  FPortChosen = true;
  TIdSMTPBase::SetPort(Value);
}

void TIdSMTP::SetUseTLS(TIdUseTLS Value) {
  TIdSMTPBase::SetUseTLS(Value);
  // With no port set by hand, implicit TLS gives 465 and any other mode gives 25.
  if (!FPortChosen) TIdSMTPBase::SetPort(Value == utUseImplicitTLS ? cSmtpsPort : cSmtpPort);
}

// Order is fixed: read the 220 banner, greet, upgrade with STARTTLS if asked, then greet again.
// Any failure closes the socket and rethrows, so no half-set-up connection is left open.
void TIdSMTP::Connect() {
  TIdSMTPBase::Connect();
  FDidAuthenticate = false;
  try {
    GetResponse({220});
    SetGreeting(LastCmdResult());
    SendGreeting();
    // With explicit TLS a server that does not offer STARTTLS is used unencrypted; only
    // utUseRequireTLS refuses it.
    if (UseTLS() == utUseExplicitTLS || UseTLS() == utUseRequireTLS) {
      if (SupportsTLS()) {
        SendCmd("STARTTLS", {220});
        StartTLS(ToUTF8(Host()));
        SendGreeting();  // what the server offers may differ under TLS
      } else if (UseTLS() == utUseRequireTLS) {
        throw EIdTLSError(STLSNotAvailable);
      }
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
}

// Resets the authentication flag and capabilities so the next Connect and Send start afresh,
// including a new AUTH.
void TIdSMTP::Disconnect(bool ANotifyPeer) {
  TIdSMTPBase::Disconnect(ANotifyPeer);
  FDidAuthenticate = false;
  FServerCapabilities.Clear();
  FCapabilities->Clear();
}

// Sends QUIT only on a live connection; the reply is read but its code is not checked.
void TIdSMTP::DisconnectNotifyPeer() {
  if (!Connected()) return;
  WriteLn("QUIT");
  GetResponse();
}

// Returns false without a username. PLAIN is preferred over LOGIN; when the server offers neither,
// LOGIN is tried anyway unless FValidateAuthLoginCapability demands it be offered.
bool TIdSMTP::Authenticate() {
  if (FUsername.IsEmpty()) return false;
  const std::string User = CommandText(FUsername, u"Authenticate", u"Username");
  if (!Connected()) throw EIdNotConnected(SNotConnected);
  const std::vector<std::string> Offered = FServerCapabilities.Params("AUTH");
  const auto Offers = [&](const char* M) { return std::find(Offered.begin(), Offered.end(), M) != Offered.end(); };
  bool Plain = Offers("PLAIN"), Login = Offers("LOGIN");
  if (!Plain && !Login) {
    if (FValidateAuthLoginCapability) throw EIdException(SAuthNotSupported);
    Login = true;
  }
  const std::string Password = ToUTF8(FPassword);
  // Zeroes and drops the secrets on every exit, thrown or not, so RaiseReplyError masks them only
  // during the exchange.
  struct TForget {
    std::vector<std::string>& Secrets;
    ~TForget() {
      for (std::string& S : Secrets) std::fill(S.begin(), S.end(), '\0');
      Secrets.clear();
    }
  } Forget{FSecrets};
  if (Plain) {
    std::string Token;
    // Empty authorisation identity, then user and password each after a NUL: user "a", password
    // "b" gives the four bytes 00 61 00 62, sent as "AGEAYg==".
    Token.append(1, '\0').append(User).append(1, '\0').append(Password);
    // Both the encoded token and the bare password are masked, whichever form a server echoes
    // back.
    FSecrets = {Base64(Token), Password};
    std::fill(Token.begin(), Token.end(), '\0');
    SendCmd("AUTH PLAIN " + FSecrets[0], {235});
  } else {
    FSecrets = {Base64(Password), Password};
    // Each 334 prompt is answered in turn: first the encoded user name, then the encoded password.
    SendCmd("AUTH LOGIN", {334});
    SendCmd(Base64(User), {334});
    SendCmd(FSecrets[0], {235});
  }
  FDidAuthenticate = true;
  return true;
}

void TIdSMTP::Send(TIdMessage* AMsg, TIdEMailAddressList* ARecipients, const UnicodeString& AFrom) {
  // Authenticates once per connection when a username is set; the envelope is built first only to
  // raise on a bad address before any credentials are sent.
  if (!FDidAuthenticate && !FUsername.IsEmpty() && Connected()) {
    // A refused address stops the send before AUTH goes out, too.
    if (AMsg && ARecipients) EnvelopeCommands(AMsg, *ARecipients, AFrom);
    Authenticate();
  }
  TIdSMTPBase::Send(AMsg, ARecipients, AFrom);
}

void TIdSMTP::Expand(const UnicodeString& AUserName, TStrings* AResults) {
  if (!AResults) throw EIdException(SNilArgument, {u"Expand", u"AResults"});
  const std::string Name = CommandText(AUserName, u"Expand", u"AUserName");
  if (!Connected()) throw EIdNotConnected(SNotConnected);
  SendCmd("EXPN " + Name, {250, 251});
  // The results are the reply lines as the server sent them.
  AResults->Assign(LastCmdResult()->Text());
}

UnicodeString TIdSMTP::Verify(const UnicodeString& AUserName) {
  const std::string Name = CommandText(AUserName, u"Verify", u"AUserName");
  if (!Connected()) throw EIdNotConnected(SNotConnected);
  // 252 is accepted as well, since the server may answer that it cannot verify the user but will
  // still take mail for it.
  SendCmd("VRFY " + Name, {250, 251, 252});
  const TStrings& Lines = *LastCmdResult()->Text();
  UnicodeString Answer;
  // Reply lines are joined with CRLF, e.g. "a" and "b" give "a\r\nb"; a single line is returned as
  // is.
  for (int32_t K = 0; K < Lines.Count(); ++K) Answer = K ? Answer + u"\r\n" + Lines.Strings(K) : Lines.Strings(K);
  return Answer;
}

}  // namespace Vesk
