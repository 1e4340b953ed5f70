/*
 * Tests the SMTP client in layers. Reply lines and EHLO capabilities are parsed on their own
 * first; then TIdSMTP talks to a scripted local server that records each command line, keeps each
 * message body as one entry starting with "DATA:", and can be told to answer a command prefix with
 * a chosen reply. The bare TCP client is tested against a listening socket the fixture opens and
 * the test accepts on itself. TLS is tested against an aiosmtpd process with certificates made for
 * the test. Many tests take a snapshot of the commands before a refused call and compare it
 * afterwards, to show that nothing went out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "MailTestServers.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Mail/MailClients.h"
#include "TestTempDir.h"

#include <arpa/inet.h>

namespace Vesk {
namespace {

using Testing::TScriptedSmtpServer;

// ---- replies and capabilities --------------------------------------------------------------------------

TEST(MailReplyParser, ReadsCodesContinuationsAndRefusesBrokenForms) {
  // Code 0 marks a reply the parser must refuse; Texts is the number of text lines it keeps;
  // Refusal is a part of the expected message.
  const struct {
    std::vector<std::string> Lines;
    int32_t Code;        // 0: refused
    std::size_t Texts;
    const char* Refusal;  // part of the message
  } Cases[] = {
      {{"250 OK"}, 250, 1, ""},
      {{"250-first", "250-second", "250 last"}, 250, 3, ""},
      {{"221"}, 221, 1, ""},
      {{"354 go ahead"}, 354, 1, ""},
      {{"hello"}, 0, 0, "no reply code"},
      {{"25"}, 0, 0, "no reply code"},
      {{"250x"}, 0, 0, "no reply code"},
      {{"650 six"}, 0, 0, "no reply code"},
      {{""}, 0, 0, "no reply code"},
      {{"250-first", "251 second"}, 0, 0, "continues with another code"},
      {{"250-first", "oops"}, 0, 0, "no reply code"},
      {{"250 " + std::string(5000, 'x')}, 0, 0, "longer than 4096"},
  };
  for (const auto& C : Cases) {
    TIdReplyParser P;
    std::string Message;
    try {
      for (std::size_t K = 0; K < C.Lines.size(); ++K) {
        const auto State = P.AddLine(C.Lines[K]);
        // Only the last line of a reply reports rpDone; each continuation line before it reports
        // another state.
        EXPECT_EQ(State == TIdReplyParser::rpDone, K + 1 == C.Lines.size()) << C.Lines[K];
      }
    } catch (const EIdReplyRFCError& E) {
      Message = ToUTF8(E.Message());
    }
    if (C.Code) {
      EXPECT_EQ(Message, "") << C.Lines[0];
      EXPECT_EQ(P.Code(), C.Code);
      EXPECT_EQ(P.Lines().size(), C.Texts);
    } else {
      EXPECT_NE(Message.find(C.Refusal), std::string::npos) << C.Lines[0] << ": " << Message;
    }
  }
  TIdReplyParser Many;
  // One continuation line beyond cMaxLines raises, so an endless multi-line reply cannot grow
  // without bound.
  EXPECT_THROW(
      for (int K = 0; K <= TIdReplyParser::cMaxLines; ++K) Many.AddLine("250-line"), EIdReplyRFCError);
}

TEST(MailCapabilities, ReadKeywordsAndParametersWithoutRegardToCase) {
  TIdCapabilities C;
  // The first line is the server's greeting and is not a keyword; keywords match without regard to
  // case, AUTH parameters come from both the blank form and the "=" form, and they come back in
  // upper case ("login" gives "LOGIN").
  C.Assign({"mail.test greets you", "pipelining", "AUTH PLAIN login", "AUTH=CRAM-MD5", "SIZE 1000", "STARTTLS"});
  EXPECT_TRUE(C.Has("PIPELINING"));
  EXPECT_TRUE(C.Has("starttls"));
  EXPECT_FALSE(C.Has("mail.test"));  // the first line names the server
  // A keyword matches only whole, never as a prefix.
  EXPECT_FALSE(C.Has("SIZ"));
  EXPECT_FALSE(C.Has("XVERP"));
  EXPECT_EQ(C.Params("AUTH"), (std::vector<std::string>{"PLAIN", "LOGIN", "CRAM-MD5"}));
  EXPECT_EQ(C.Params("size"), (std::vector<std::string>{"1000"}));
  EXPECT_TRUE(C.Params("VRFY").empty());
}

// Has and Params read a line one way, and a line without a keyword offers nothing (and ends).
TEST(MailCapabilities, HasAndParamsAgreeOnEveryLineShape) {
  const struct {
    const char* Line;
    bool HasAuth;
    std::vector<std::string> AuthParams;
  } Cases[] = {
      {"=", false, {}},
      {"  = PLAIN", false, {}},
      {"", false, {}},
      {"AUTH\tX", true, {"X"}},
      {" AUTH PLAIN", true, {"PLAIN"}},
      {"AUTH=LOGIN\tplain", true, {"LOGIN", "PLAIN"}},
      {"AUTH", true, {}},
      {"AUTHX PLAIN", false, {}},
      {"AUTH= = X", true, {"X"}},
  };
  for (const auto& C : Cases) {
    TIdCapabilities Caps;
    Caps.Assign({"server.test", C.Line});
    EXPECT_EQ(Caps.Has("AUTH"), C.HasAuth) << C.Line;
    EXPECT_EQ(Caps.Params("AUTH"), C.AuthParams) << C.Line;
  }
}

// ---- against the scripted server -----------------------------------------------------------------------

std::string B64(std::string_view S) {
  // Standard base64 with "=" padding, used to build the tokens the scripted server expects: whole
  // groups of 3 bytes make 4 characters, a last single byte gives two characters and "==", a last
  // pair three and "=".
  static const char* T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string R;
  std::size_t K = 0;
  for (; K + 2 < S.size(); K += 3) {
    const unsigned V = (uint8_t(S[K]) << 16) | (uint8_t(S[K + 1]) << 8) | uint8_t(S[K + 2]);
    R += {T[V >> 18], T[(V >> 12) & 63], T[(V >> 6) & 63], T[V & 63]};
  }
  if (K + 1 == S.size()) {
    const unsigned V = uint8_t(S[K]) << 16;
    R += {T[V >> 18], T[(V >> 12) & 63], '=', '='};
  } else if (K + 2 == S.size()) {
    const unsigned V = (uint8_t(S[K]) << 16) | (uint8_t(S[K + 1]) << 8);
    R += {T[V >> 18], T[(V >> 12) & 63], T[(V >> 6) & 63], '='};
  }
  return R;
}

class MailClientScripted : public ::testing::Test {
 protected:
  TScriptedSmtpServer Server;
  std::unique_ptr<TIdSMTP> Smtp = New<TIdSMTP>();
  std::unique_ptr<TIdMessage> Msg = New<TIdMessage>();

  void SetUp() override {
    // The PLAIN token is base64 of NUL, user, NUL, password: 1 + 3 + 1 + 7 = 12 bytes, so the
    // length is given to keep the NULs.
    Server.PlainToken = B64(std::string("\0ann\0s3cret!", 12));
    Server.LoginUser = B64("ann");
    Server.LoginPassword = B64("s3cret!");
    Smtp->SetHost(u"127.0.0.1"_us);
    // The server's port is known before Start, and each test calls Start itself after changing
    // what the server offers.
    Smtp->SetPort(Server.Port());
    Smtp->SetReadTimeout(5000);
    Smtp->SetHeloName(u"client.test"_us);
    Msg->From()->SetText(u"Ann <ann@example.com>"_us);
    Msg->Recipients()->SetEMailAddresses(u"bob@example.org, carol@example.net"_us);
    Msg->CCList()->SetEMailAddresses(u"dave@example.org"_us);
    Msg->SetSubject(u"Hello"_us);
    Msg->Body()->Add(u"first line"_us);
    // A body line starting with a dot and one that is a lone dot exercise dot-stuffing.
    Msg->Body()->Add(u".hidden starts with a dot"_us);
    Msg->Body()->Add(u"."_us);
  }
  // The commands the server received, without the message data.
  std::vector<std::string> Commands() {
    std::vector<std::string> R;
    // Entries starting with "DATA:" hold message bodies; all other entries are commands.
    for (std::string& L : Server.Received())
      if (L.rfind("DATA:", 0) != 0) R.push_back(std::move(L));
    return R;
  }
  std::string Data() {
    // Gives the first message body only, without its "DATA:" prefix, or an empty string when none
    // was sent.
    for (std::string& L : Server.Received())
      if (L.rfind("DATA:", 0) == 0) return L.substr(5);
    return {};
  }
};

TEST_F(MailClientScripted, SendsAfterAuthPlainWithDotStuffingAndQuitsOnDisconnect) {
  Server.Start();
  Smtp->SetUsername(u"ann"_us);
  Smtp->SetPassword(u"s3cret!"_us);
  Smtp->Connect();
  EXPECT_EQ(Smtp->Greeting()->NumericCode(), 220);
  EXPECT_TRUE(Smtp->Connected());
  EXPECT_EQ(Smtp->Capabilities()->Count(), 4);
  EXPECT_TRUE(Smtp->Authenticate());
  EXPECT_TRUE(Smtp->DidAuthenticate());
  Smtp->Send(Msg.get());
  Smtp->Disconnect();
  EXPECT_FALSE(Smtp->Connected());
  EXPECT_FALSE(Smtp->DidAuthenticate());
  // AUTH PLAIN goes out with the whole token in one line, each recipient, CC included, gets its
  // own RCPT, and Disconnect sends QUIT.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test", "AUTH PLAIN " + Server.PlainToken,
                                                  "MAIL FROM:<ann@example.com>", "RCPT TO:<bob@example.org>",
                                                  "RCPT TO:<carol@example.net>", "RCPT TO:<dave@example.org>", "DATA",
                                                  "QUIT"}));
  const std::string D = Data();
  // After the blank line that ends the headers, ".hidden" goes out as "..hidden" and the lone "."
  // as "..".
  EXPECT_NE(D.find("\r\n\r\nfirst line\r\n..hidden starts with a dot\r\n..\r\n"), std::string::npos) << D;
  EXPECT_NE(D.find("Subject: Hello\r\n"), std::string::npos) << D;
}

// A message of several parts goes out whole, as the model saves it.
TEST_F(MailClientScripted, AMultipartMessageGoesOutAsTheModelSavesIt) {
  Server.Start();
  // The text part is made from the body, then the body is cleared, so the message content is only
  // in its parts.
  auto* Text = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), Msg->Body());
  Msg->Body()->Clear();
  auto* Attachment = static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
  Attachment->SetFileName(u"data.txt"_us);
  auto Content = New<TMemoryStream>();
  Content->Write("attached data\n", 14);
  Content->SetPosition(0);
  Attachment->LoadFromStream(Content.get());
  ASSERT_NE(Text, nullptr);
  auto Saved = New<TMemoryStream>();
  Msg->SaveToStream(Saved.get(), false);
  std::string Expected(static_cast<const char*>(Saved->Memory()), static_cast<std::size_t>(Saved->Size()));
  Smtp->Connect();
  Smtp->Send(Msg.get());
  // The model's text with its dot lines doubled; the date may have moved on by a second.
  std::string Sent = Data();
  // After inserting at K + 2 the doubled dot spans K to K + 3, so the next search starts at K + 4
  // and never finds the same dot again.
  for (std::size_t K = Expected.find("\r\n."); K != std::string::npos; K = Expected.find("\r\n.", K + 4))
    Expected.insert(K + 2, ".");
  // Takes from "Date: " up to the end of that header line.
  const auto DateOf = [](const std::string& T) { return T.substr(T.find("Date: "), T.find("\r\n", T.find("Date: ")) - T.find("Date: ")); };
  Sent.replace(Sent.find("Date: "), DateOf(Sent).size(), DateOf(Expected));
  // The boundary is taken as the 34 characters after boundary=" (the +10 skips the quote as well);
  // each save makes a new one, so the sent one is replaced by the saved one everywhere before the
  // comparison.
  const auto Boundary = [](const std::string& T) { return T.substr(T.find("boundary=") + 10, 34); };
  const std::string SentBoundary = Boundary(Sent), ExpectedBoundary = Boundary(Expected);
  for (std::size_t K = Sent.find(SentBoundary); K != std::string::npos; K = Sent.find(SentBoundary, K + 1))
    Sent.replace(K, SentBoundary.size(), ExpectedBoundary);
  EXPECT_EQ(Sent, Expected);
  EXPECT_NE(Sent.find("YXR0YWNoZWQgZGF0YQo=\r\n"), std::string::npos) << Sent;
}

TEST_F(MailClientScripted, AuthLoginWhereOnlyLoginIsOfferedAndSendAuthenticatesFirst) {
  Server.Capabilities = {"AUTH LOGIN"};
  Server.Start();
  Smtp->SetUsername(u"ann"_us);
  Smtp->SetPassword(u"s3cret!"_us);
  Smtp->Connect();
  Smtp->Send(Msg.get());
  // Send authenticates on its own when credentials are set and this has not yet happened.
  EXPECT_TRUE(Smtp->DidAuthenticate());
  const auto C = Commands();
  ASSERT_GE(C.size(), 4u);
  // With LOGIN the user and password each go out as a base64 line of their own after the command.
  EXPECT_EQ(C[1], "AUTH LOGIN");
  EXPECT_EQ(C[2], B64("ann"));
  EXPECT_EQ(C[3], B64("s3cret!"));
}

TEST_F(MailClientScripted, WithoutAUserNameAuthenticateAnswersFalseAndSendsNothing) {
  Server.Start();
  Smtp->Connect();
  // Without a user name no AUTH is sent at all.
  EXPECT_FALSE(Smtp->Authenticate());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test"}));
}

TEST_F(MailClientScripted, AnUnknownMechanismIsRefusedUnlessTheCheckIsOff) {
  Server.Capabilities = {"AUTH CRAM-MD5"};
  Server.Start();
  Smtp->SetUsername(u"ann"_us);
  Smtp->SetPassword(u"s3cret!"_us);
  Smtp->Connect();
  // Only CRAM-MD5 is offered, so LOGIN is refused while the capability check is on.
  EXPECT_THROW(Smtp->Authenticate(), EIdException);
  Smtp->SetValidateAuthLoginCapability(false);
  EXPECT_TRUE(Smtp->Authenticate());  // LOGIN tried all the same
}

TEST_F(MailClientScripted, ARefusedPasswordRaisesTheServersTextWithoutTheSecret) {
  Server.Start();
  Smtp->SetUsername(u"ann"_us);
  Smtp->SetPassword(u"wrong-pass"_us);
  Smtp->Connect();
  std::string Message;
  try {
    Smtp->Authenticate();
  } catch (const EIdSMTPReplyError& E) {
    Message = ToUTF8(E.Message());
  }
  // The refusal carries the server's reply and closes the connection.
  EXPECT_EQ(Message, "535 5.7.8 Authentication credentials invalid");
  EXPECT_FALSE(Smtp->Connected());
  EXPECT_FALSE(Smtp->DidAuthenticate());
  // A server that echoes what it got: neither the password nor its encoding reaches the message.
  const std::string Token = B64(std::string("\0ann\0wrong-pass", 15));
  // The injected reply echoes both the token and the password; the message masks each of them with
  // ***.
  Server.Inject("AUTH PLAIN", "535 bad token " + Token + " for wrong-pass\r\n");
  Smtp->Connect();
  try {
    Smtp->Authenticate();
  } catch (const EIdSMTPReplyError& E) {
    Message = ToUTF8(E.Message());
  }
  EXPECT_EQ(Message, "535 bad token *** for ***");
}

TEST_F(MailClientScripted, VerifyAndExpandAnswerWithTheServersText) {
  Server.Start();
  Smtp->Connect();
  EXPECT_EQ(ToUTF8(Smtp->Verify(u"ann"_us)), "ann <ann@scripted.test>");
  auto List = New<TStringList>();
  List->Add(u"old"_us);
  Smtp->Expand(u"staff"_us, List.get());
  ASSERT_EQ(List->Count(), 2);
  EXPECT_EQ(ToUTF8(List->Strings(1)), "Bob <bob@scripted.test>");
  EXPECT_THROW(Smtp->Expand(u"staff"_us, nullptr), EIdException);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test", "VRFY ann", "EXPN staff"}));
}

// A line break in anything that becomes part of a command is refused before a byte goes out.
TEST_F(MailClientScripted, LineBreaksInCommandArgumentsAreRefusedWithNothingSent) {
  Server.Start();
  Smtp->Connect();
  // The commands so far, to show that none of the refused calls adds one.
  const std::vector<std::string> Before = Commands();
  auto Recipients = New<TIdEMailAddressList>();
  Recipients->Add()->SetAddress(u"bob@example.org"_us);
  // A CRLF inside an address would start a second RCPT command if it went out.
  Recipients->Add()->SetAddress(u"eve@example.org>\r\nRCPT TO:<mallory@example.org"_us);
  EXPECT_THROW(Smtp->Send(Msg.get(), Recipients.get(), UnicodeString()), EIdException);
  Recipients->Items(1)->SetAddress(u"eve@example.org"_us);
  EXPECT_THROW(Smtp->Send(Msg.get(), Recipients.get(), u"ann@example.com\nDATA"_us), EIdException);
  EXPECT_THROW(Smtp->Verify(u"ann\r\nQUIT"_us), EIdException);
  auto Results = New<TStringList>();
  EXPECT_THROW(Smtp->Expand(u"x\ry"_us, Results.get()), EIdException);
  Smtp->SetUsername(u"ann\nNOOP"_us);
  EXPECT_THROW(Smtp->Authenticate(), EIdException);
  EXPECT_EQ(Commands(), Before);
  EXPECT_TRUE(Smtp->Connected());  // refused before the dialogue, so the session goes on
}

// An address is data: what could close its brackets or add a parameter is refused, naming the address,
// before AUTH or MAIL goes out; the session goes on and the next send works.
TEST_F(MailClientScripted, AddressesThatWouldAddParametersOrCommandsAreRefusedWithNothingSent) {
  const struct {
    const char16_t* Address;
    bool Sender;
    const char* Message;  // the whole message
  } Cases[] = {
      {u"eve@example.org> NOTIFY=NEVER ORCPT=rfc822;x", false,
       "Send: a recipient \"eve@example.org> NOTIFY=NEVER ORCPT=rfc822;x\" is not an address: it holds \"<\" "
       "or \">\""},
      {u"<eve@example.org>", false,
       "Send: a recipient \"<eve@example.org>\" is not an address: it holds \"<\" or \">\""},
      {u"eve @example.org", false,
       "Send: a recipient \"eve @example.org\" is not an address: it holds a blank outside a quoted local "
       "part"},
      {u"\"eve\"@exa mple.org", false,
       "Send: a recipient \"\"eve\"@exa mple.org\" is not an address: it holds a blank outside a quoted "
       "local part"},
      {u"\"eve x@example.org", false,
       "Send: a recipient \"\"eve x@example.org\" is not an address: it holds a blank outside a quoted local "
       "part"},
      {u"\"a>b\"@example.org", false,
       "Send: a recipient \"\"a>b\"@example.org\" is not an address: it holds \"<\" or \">\""},
      {u"eve@example.org\r\nRSET", false,
       "Send: a recipient \"eve@example.org\\r\\nRSET\" is not an address: it holds a line break"},
      {u"eve\t@example.org", false,
       "Send: a recipient \"eve\\x09@example.org\" is not an address: it holds a control character"},
      {u"eve\x7f@example.org", false,
       "Send: a recipient \"eve\\x7F@example.org\" is not an address: it holds a control character"},
      {u"ann@example.com SIZE=1", true,
       "Send: the sender \"ann@example.com SIZE=1\" is not an address: it holds a blank outside a quoted "
       "local part"},
      {u"ann@example.com>", true,
       "Send: the sender \"ann@example.com>\" is not an address: it holds \"<\" or \">\""},
      {u"bob@\u0301x.example", false,
       "Send: a recipient \"bob@\u0301x.example\" has a domain that is not a valid international domain "
       "name: string contains a forbidden leading combining character"},
  };
  Server.Start();
  Smtp->SetUsername(u"ann"_us);
  Smtp->SetPassword(u"s3cret!"_us);
  Smtp->Connect();
  const std::vector<std::string> Before = Commands();
  for (const auto& C : Cases) {
    auto Recipients = New<TIdEMailAddressList>();
    Recipients->Add()->SetAddress(u"bob@example.org"_us);
    // For a sender case the list holds only bob, and the bad address goes in as the sender
    // argument instead.
    if (!C.Sender) Recipients->Add()->SetAddress(UnicodeString(C.Address));
    std::string Message = "(nothing raised)";
    try {
      // An empty sender lets Send take the message's From address.
      Smtp->Send(Msg.get(), Recipients.get(), C.Sender ? UnicodeString(C.Address) : UnicodeString());
    } catch (const EIdException& E) {
      Message = ToUTF8(E.Message());
    }
    // Line breaks and control characters show escaped in the message (\r\n, \x09, \x7F), so the
    // message stays on one line.
    EXPECT_EQ(Message, C.Message);
    EXPECT_EQ(Commands(), Before) << C.Message;
    EXPECT_TRUE(Smtp->Connected()) << C.Message;
  }
  // Blanks inside a quoted local part are the address's own; the session is still good for a send.
  auto Recipients = New<TIdEMailAddressList>();
  // The quoted local part holds a blank and an escaped quote, both accepted and sent as given.
  Recipients->Add()->SetAddress(u"\"john \\\" doe\"@example.org"_us);
  Smtp->Send(Msg.get(), Recipients.get(), UnicodeString());
  const auto C = Commands();
  ASSERT_GE(C.size(), 5u);
  // The first AUTH comes only now, so the refused sends stopped before authenticating.
  EXPECT_EQ(C[1], "AUTH PLAIN " + Server.PlainToken);
  EXPECT_EQ(C[2], "MAIL FROM:<ann@example.com>");
  EXPECT_EQ(C[3], "RCPT TO:<\"john \\\" doe\"@example.org>");
  EXPECT_FALSE(Data().empty());
}

// A non-ASCII domain goes out as IDNA A-labels; a non-ASCII local part only where the server offers
// SMTPUTF8, and then MAIL FROM says so.
TEST_F(MailClientScripted, NonASCIIAddressesGoOutThroughIDNAAndSMTPUTF8) {
  Server.Start();
  Msg->Recipients()->SetEMailAddresses(u"bob@B\u00FCcher.example"_us);
  Msg->CCList()->Clear();
  Msg->From()->SetName(u"\u00C5sa \u00D6berg"_us);
  Smtp->Connect();
  Smtp->Send(Msg.get());
  // The domain goes out as its IDNA A-label; an ASCII local part needs no SMTPUTF8.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test", "MAIL FROM:<ann@example.com>",
                                                  "RCPT TO:<bob@xn--bcher-kva.example>", "DATA"}));
  // The display name in the header is an encoded word.
  EXPECT_NE(Data().find("From: =?UTF-8?B?w4VzYSDDlmJlcmc=?= <ann@example.com>\r\n"), std::string::npos) << Data();
  // No SMTPUTF8 offered: refused before MAIL FROM, naming the address, the session kept.
  Msg->Recipients()->SetEMailAddresses(u"bob@example.org, j\u00F6rg@b\u00FCcher.example"_us);
  std::string Message;
  try {
    Smtp->Send(Msg.get());
  } catch (const EIdException& E) {
    Message = ToUTF8(E.Message());
  }
  EXPECT_EQ(Message,
            "Send: a recipient \"j\u00F6rg@b\u00FCcher.example\" has a non-ASCII local part, and the "
            "server does not offer SMTPUTF8");
  // Still 4 commands: the refused send added none.
  EXPECT_EQ(Commands().size(), 4u);
  EXPECT_TRUE(Smtp->Connected());
  Smtp->Disconnect();

  // With SMTPUTF8 offered: the earlier 4 commands and QUIT make 5, then EHLO, MAIL, two RCPTs and
  // DATA make 10, with MAIL at index 6.
  Server.Capabilities.push_back("SMTPUTF8");
  Smtp->Connect();
  Smtp->Send(Msg.get(), Msg->Recipients(), u"\u00E5sa@example.com"_us);
  const auto C = Commands();
  ASSERT_EQ(C.size(), 10u);
  EXPECT_EQ(C[6], "MAIL FROM:<\u00E5sa@example.com> SMTPUTF8");
  EXPECT_EQ(C[7], "RCPT TO:<bob@example.org>");
  EXPECT_EQ(C[8], "RCPT TO:<j\u00F6rg@xn--bcher-kva.example>");
}

// A header address with a non-ASCII local part puts raw UTF-8 into the message's headers: MAIL FROM asks
// for SMTPUTF8 then, though the envelope's own addresses are ASCII; without the server's SMTPUTF8 the
// address is refused before MAIL FROM, as the envelope's are.
TEST_F(MailClientScripted, AHeaderAddressThatNeedsUTF8AsksForSMTPUTF8) {
  // Each role puts the same non-ASCII address into one header the envelope does not use.
  struct TRole {
    const char* Role;
    const char* Header;
    void (*Set)(TIdMessage&);
  } Roles[] = {
      {"a Reply-To address", "Reply-To",
       [](TIdMessage& M) { M.ReplyTo()->Add()->SetAddress(u"jos\u00E9@example.org"_us); }},
      {"the Sender address", "Sender",
       [](TIdMessage& M) { M.Sender()->SetAddress(u"jos\u00E9@example.org"_us); }},
      {"the Disposition-Notification-To address", "Disposition-Notification-To",
       [](TIdMessage& M) { M.ReceiptRecipient()->SetAddress(u"jos\u00E9@example.org"_us); }},
  };
  Server.Start();
  for (const TRole& R : Roles) {
    SCOPED_TRACE(R.Role);
    // All three header roles are cleared each round, so only the role under test has a non-ASCII
    // address.
    Msg->ReplyTo()->Clear();
    Msg->Sender()->SetAddress(u""_us);
    Msg->ReceiptRecipient()->SetAddress(u""_us);
    R.Set(*Msg);
    Server.Capabilities.clear();
    std::size_t Before = Commands().size();
    Smtp->Connect();
    try {
      Smtp->Send(Msg.get());
      ADD_FAILURE() << "sent";
    } catch (const EIdException& E) {
      EXPECT_EQ(ToUTF8(E.Message()),
                "Send: " + std::string(R.Role) +
                    " \"jos\u00E9@example.org\" has a non-ASCII local part, and the server "
                    "does not offer SMTPUTF8");
    }
    const auto Refused = Commands();
    ASSERT_GE(Refused.size(), Before);
    // Only the EHLO of this connection is new: the refusal comes before MAIL FROM.
    EXPECT_EQ(std::vector<std::string>(Refused.begin() + static_cast<std::ptrdiff_t>(Before), Refused.end()),
              std::vector<std::string>{"EHLO client.test"});
    Smtp->Disconnect();
    Server.Capabilities.push_back("SMTPUTF8");
    Before = Commands().size();
    Smtp->Connect();
    Smtp->Send(Msg.get());
    const auto C = Commands();
    ASSERT_GE(C.size(), Before + 2);
    // Before counts the commands before this connection, so C[Before] is its EHLO and C[Before +
    // 1] its MAIL FROM.
    EXPECT_EQ(C[Before + 1], "MAIL FROM:<ann@example.com> SMTPUTF8");
    std::string Last;
    // The last body is wanted, while Data() would give the first one sent in this test.
    for (std::string& L : Server.Received())
      if (L.rfind("DATA:", 0) == 0) Last = L.substr(5);
    EXPECT_NE(Last.find("\r\n" + std::string(R.Header) + ": jos\u00E9@example.org\r\n"), std::string::npos)
        << Last;
    Smtp->Disconnect();
  }
}

TEST_F(MailClientScripted, PipeliningBatchesTheEnvelopeAndVerpMarksTheSender) {
  Server.Start();
  Smtp->SetPipeLine(true);
  Smtp->SetUseVerp(true);
  Smtp->SetVerpDelims(u"+="_us);
  Smtp->Connect();
  Smtp->Send(Msg.get());
  const auto C = Commands();
  ASSERT_GE(C.size(), 6u);
  // VERP adds its delimiters as an XVERP parameter; with pipelining the envelope is EHLO, MAIL,
  // three RCPTs and DATA at index 5.
  EXPECT_EQ(C[1], "MAIL FROM:<ann@example.com> XVERP=+=");
  EXPECT_EQ(C[5], "DATA");
  EXPECT_FALSE(Data().empty());
}

TEST_F(MailClientScripted, RequiredTLSWithoutStartTLSIsRefused) {
  Server.Start();
  Smtp->SetUseTLS(utUseRequireTLS);
  // Asking for TLS does not change a port that was already set.
  EXPECT_EQ(Smtp->Port(), Server.Port());  // a port the script chose stays
  std::string Message;
  try {
    Smtp->Connect();
  } catch (const EIdTLSError& E) {
    Message = ToUTF8(E.Message());
  }
  EXPECT_EQ(Message, "SSL is not available on this server.");
  EXPECT_FALSE(Smtp->Connected());
  // Only EHLO goes out: the server offers no STARTTLS, so the client stops and disconnects.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test"}));
}

// Each failure raises with the server's text (or says what broke), closes the connection, and the
// client connects again afterwards.
TEST_F(MailClientScripted, FailuresAtEveryStepCloseTheConnectionAndConnectingAgainWorks) {
  // "<connect>" stands for the greeting and "." for the end of the data; an empty reply makes the
  // server close the connection.
  const struct {
    const char* Prefix;
    std::string Reply;
    const char* Message;  // part of the exception's message
  } Cases[] = {
      {"<connect>", "554 5.3.2 busy\r\n", "554 5.3.2 busy"},
      {"EHLO", "421 4.3.0 going down\r\n", "421 4.3.0 going down"},
      {"MAIL", "451 4.3.0 try later\r\n", "451 4.3.0 try later"},
      {"RCPT TO:<carol", "550 5.1.1 no such user\r\n", "550 5.1.1 no such user"},
      {"DATA", "554 5.5.1 no valid recipients\r\n", "554 5.5.1"},
      {".", "552 5.3.4 message too big\r\n", "552 5.3.4 message too big"},
      {"MAIL", "hello there\r\n", "no reply code"},
      {"MAIL", "250-fine\r\n251 broken\r\n", "continues with another code"},
      {"MAIL", "250 " + std::string(5000, 'x') + "\r\n", "longer than 4096"},
      {"MAIL", "", "Connection Closed Gracefully."},
  };
  Server.Start();
  for (const auto& C : Cases) {
    Server.Inject(C.Prefix, C.Reply);
    std::string Message = "(nothing raised)";
    try {
      Smtp->Connect();
      Smtp->Send(Msg.get());
    } catch (const EIdException& E) {
      Message = ToUTF8(E.Message());
    }
    EXPECT_NE(Message.find(C.Message), std::string::npos) << C.Prefix << ": " << Message;
    EXPECT_FALSE(Smtp->Connected()) << C.Prefix;
  }
  Smtp->Connect();
  Smtp->Send(Msg.get());
  Smtp->Disconnect();
  // One connection for each case and one for the final send.
  EXPECT_EQ(Server.Connections(), static_cast<int>(std::size(Cases)) + 1);
}

TEST_F(MailClientScripted, NilMessagesAndListsAreRefused) {
  Server.Start();
  Smtp->Connect();
  EXPECT_THROW(Smtp->Send(nullptr), EIdException);
  EXPECT_THROW(Smtp->Send(Msg.get(), nullptr, UnicodeString()), EIdException);
  EXPECT_THROW(Smtp->SendMsg(nullptr, false), EIdException);
  auto None = New<TIdEMailAddressList>();
  // An empty recipient list is refused like nil, and the connection is kept.
  EXPECT_THROW(Smtp->Send(Msg.get(), None.get(), UnicodeString()), EIdException);
  EXPECT_TRUE(Smtp->Connected());
}

TEST_F(MailClientScripted, ConnectingTwiceIsRefusedAndDisconnectWithoutNoticeSendsNoQuit) {
  Server.Start();
  Smtp->Connect();
  EXPECT_THROW(Smtp->Connect(), EIdAlreadyConnected);
  // Disconnect(false) closes without QUIT, so EHLO is the only command recorded.
  Smtp->Disconnect(false);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"EHLO client.test"}));
}

// ---- the bare TCP client -------------------------------------------------------------------------------

class MailTcpClient : public Testing::TempDirTest {
 protected:
  // A loopback socket listening on a port the kernel picks, found again with getsockname; it
  // accepts only where a test does so.
  int Listener = -1;
  uint16_t Port = 0;
  void SetUp() override {
    TempDirTest::SetUp();
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    ASSERT_EQ(::listen(Listener, 4), 0);
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Size);
    Port = ntohs(A.sin_port);
  }
  void TearDown() override {
    ::close(Listener);
    TempDirTest::TearDown();
  }
};

TEST_F(MailTcpClient, ARefusedConnectionRaisesTheSocketError) {
  ::close(Listener);
  Listener = ::socket(AF_INET, SOCK_STREAM, 0);
  auto C = New<TIdTCPClientCustom>();
  std::string Message;
  try {
    C->Connect(u"127.0.0.1"_us, Port);
  } catch (const EIdSocketError& E) {
    Message = ToUTF8(E.Message());
  }
  EXPECT_NE(Message.find("Connection refused"), std::string::npos) << Message;
  EXPECT_FALSE(C->Connected());
  // An empty host is refused with a socket error too.
  EXPECT_THROW(C->Connect(u""_us), EIdSocketError);
}

TEST_F(MailTcpClient, AServerThatSaysNothingRunsIntoTheReadTimeout) {
  auto Smtp = New<TIdSMTP>();
  Smtp->SetReadTimeout(200);
  Smtp->SetHost(u"127.0.0.1"_us);
  Smtp->SetPort(Port);  // the listener never accepts: the kernel completes the connect, nobody talks
  EXPECT_THROW(Smtp->Connect(), EIdReadTimeout);
  EXPECT_FALSE(Smtp->Connected());
}

TEST_F(MailTcpClient, BindsTheLocalAddressInThePortRangeAndReadsAll) {
  auto C = New<TIdTCPClientCustom>();
  C->SetBoundIP(u"127.0.0.1"_us);
  // The local port must come from 47100 to 47199; the peer sends back the port it sees, so the
  // test can check it.
  C->SetBoundPortMin(47100);
  C->SetBoundPortMax(47199);
  C->SetReuseSocket(rsTrue);
  C->SetUseNagle(false);
  C->SetHost(u"127.0.0.1"_us);
  C->SetPort(Port);
  std::thread Peer([&] {
    sockaddr_in A{};
    socklen_t Size = sizeof A;
    const int S = ::accept(Listener, reinterpret_cast<sockaddr*>(&A), &Size);
    // The peer writes the client's source port and "\r\nbye", then closes, which ends
    // ConnectAndGetAll's read.
    const std::string Hello = std::to_string(ntohs(A.sin_port)) + "\r\nbye";
    ::send(S, Hello.data(), Hello.size(), MSG_NOSIGNAL);
    ::close(S);
  });
  const std::string All = ToUTF8(C->ConnectAndGetAll());
  Peer.join();
  // atoi reads only the leading digits, the port.
  const int Local = std::atoi(All.c_str());
  EXPECT_GE(Local, 47100) << All;
  EXPECT_LE(Local, 47199) << All;
  EXPECT_NE(All.find("\r\nbye"), std::string::npos);
  EXPECT_FALSE(C->Connected());
}

TEST_F(MailTcpClient, ALocalPortRangeWithItsEndsSwappedSaysSo) {
  auto C = New<TIdTCPClientCustom>();
  C->SetHost(u"127.0.0.1"_us);
  C->SetPort(Port);
  // A maximum below the minimum, 0 included, leaves no port, and Connect says so before
  // connecting.
  for (const auto& [Min, Max] : {std::pair<uint16_t, uint16_t>{47200, 47100}, {47200, 0}}) {
    C->SetBoundPortMin(Min);
    C->SetBoundPortMax(Max);
    std::string Message;
    try {
      C->Connect();
    } catch (const EIdSocketError& E) {
      Message = ToUTF8(E.Message());
    }
    EXPECT_EQ(Message, "The local port range is empty: BoundPortMin (" + std::to_string(Min) +
                           ") is above BoundPortMax (" + std::to_string(Max) + ")");
    EXPECT_FALSE(C->Connected());
  }
}

// A peer that sends without end: ConnectAndGetAll stops at its limit with an error, not at the end of
// memory.
TEST_F(MailTcpClient, ConnectAndGetAllEndsAtItsLimitAgainstAnEndlessStream) {
  auto C = New<TIdTCPClientCustom>();
  C->SetHost(u"127.0.0.1"_us);
  C->SetPort(Port);
  C->SetReadTimeout(10000);
  std::thread Peer([&] {
    const int S = ::accept(Listener, nullptr, nullptr);
    const std::string Block(1 << 16, 'x');
    std::size_t Sent = 0;
    // Twice the limit at most, so that a client without one ends the test too.
    while (Sent < 2 * TIdTCPConnection::cMaxReadAll) {
      const ssize_t N = ::send(S, Block.data(), Block.size(), MSG_NOSIGNAL);
      if (N <= 0) break;
      Sent += static_cast<std::size_t>(N);
    }
    ::close(S);
  });
  std::string Message = "(nothing raised)";
  try {
    C->ConnectAndGetAll();
  } catch (const EIdReplyRFCError& E) {
    Message = ToUTF8(E.Message());
  }
  Peer.join();
  EXPECT_EQ(Message, "The server's reply is longer than 67108864 bytes");
  EXPECT_FALSE(C->Connected());
}

// A peer that sends a byte now and then, each well within the read time-out: the time-out bounds the
// whole reply (and the whole of ConnectAndGetAll), so the read ends all the same.
TEST_F(MailTcpClient, ATricklingPeerRunsIntoTheReadTimeoutOfTheWholeReply) {
  for (const bool Smtp : {true, false}) {
    std::thread Peer([&] {
      const int S = ::accept(Listener, nullptr, nullptr);
      // The "220-" continuation keeps the greeting unfinished, so the SMTP client keeps waiting
      // for more lines.
      const std::string Text = Smtp ? "220-" + std::string(100, 'x') : std::string(100, 'x');
      // 50 ms a byte for at most 5 s: a read time-out of each wait alone would never fire.
      for (const char Ch : Text) {
        if (::send(S, &Ch, 1, MSG_NOSIGNAL) <= 0) break;
        // 100 bytes at 50 ms each take 5 s, ten times the 500 ms time-out.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::close(S);
    });
    std::string Message = "(nothing raised)";
    std::unique_ptr<TIdTCPClientCustom> C =
        Smtp ? std::unique_ptr<TIdTCPClientCustom>(New<TIdSMTP>())
             : std::unique_ptr<TIdTCPClientCustom>(New<TIdTCPClientCustom>());
    C->SetHost(u"127.0.0.1"_us);
    C->SetPort(Port);
    C->SetReadTimeout(500);
    try {
      if (Smtp) C->Connect();
      else C->ConnectAndGetAll();
    } catch (const EIdException& E) {
      Message = ToUTF8(E.Message());
    }
    EXPECT_EQ(Message, "Read timed out.") << (Smtp ? "SMTP greeting" : "ConnectAndGetAll");
    EXPECT_FALSE(C->Connected());
    // The client is released before the peer thread is joined.
    C.reset();
    Peer.join();
  }
}

TEST(MailTcpConnection, CheckResponseAndTheObjectsItHolds) {
  auto C = New<TIdTCPConnection>();
  // The code passes when it is in the allowed list, blanks after commas being allowed; an empty
  // list lets any code pass.
  EXPECT_EQ(ToUTF8(C->CheckResponse(u"250"_us, u"250, 251"_us)), "250");
  EXPECT_EQ(ToUTF8(C->CheckResponse(u"999"_us, u""_us)), "999");
  EXPECT_THROW(C->CheckResponse(u"550"_us, u"250,251"_us), EIdReplyError);
  EXPECT_EQ(C->IOHandler(), nullptr);
  // With nil, the connection makes an IO handler of its own.
  C->CreateIOHandler(nullptr);
  TIdIOHandler* Own = C->IOHandler();
  ASSERT_NE(Own, nullptr);
  C->CreateIOHandler(nullptr);
  EXPECT_EQ(C->IOHandler(), Own);  // one is enough
  auto Outside = New<TIdIOHandler>();
  C->SetIOHandler(Outside.get());
  EXPECT_EQ(C->IOHandler(), Outside.get());
  Outside.reset();
  EXPECT_EQ(C->IOHandler(), nullptr);  // freed elsewhere: not handed out
  EXPECT_FALSE(C->Connected());
  EXPECT_NO_THROW(C->Disconnect());
  // Not connected, the check with true raises EIdConnClosedGracefully.
  EXPECT_THROW(C->CheckForGracefulDisconnect(true), EIdConnClosedGracefully);
  EXPECT_THROW(C->WriteLn("x"), EIdNotConnected);
}

// ---- TLS against aiosmtpd ------------------------------------------------------------------------------

class MailClientTLS : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The TLS tests need a Python aiosmtpd and are skipped without it.
    if (!Testing::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(Testing::MakeTestCertificate(Dir.string(), "good", "IP:127.0.0.1,DNS:localhost"));
    ASSERT_TRUE(Testing::MakeTestCertificate(Dir.string(), "other", "DNS:elsewhere.test"));
    // The tests set SSL_CERT_FILE, so the old value, or its absence, is kept for TearDown to
    // restore.
    const char* Old = std::getenv("SSL_CERT_FILE");
    FOldCertFile = Old ? Old : "";
    FHadCertFile = Old != nullptr;
    std::filesystem::create_directories(Path("store"));
  }
  void TearDown() override {
    if (FHadCertFile) ::setenv("SSL_CERT_FILE", FOldCertFile.c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
    TempDirTest::TearDown();
  }
  // Sends one message through a server of Mode with Stem's certificate, the client trusting Trusted.
  std::string SendThrough(const char* Mode, TIdUseTLS UseTLS, const char* Stem, const char* Trusted) {
    ::setenv("SSL_CERT_FILE", Path(std::string(Trusted) + ".pem").c_str(), 1);
    Testing::TSmtpdProcess Server(Dir.string(), Mode, Path("store"), Path(std::string(Stem) + ".pem"),
                                  Path(std::string(Stem) + ".key"));
    // Port 0 means the server did not start; this text then fails the caller's comparison.
    if (!Server.Port()) return "server did not start";
    auto Smtp = New<TIdSMTP>();
    auto Msg = New<TIdMessage>();
    Msg->From()->SetAddress(u"ann@example.com"_us);
    Msg->Recipients()->SetEMailAddresses(u"bob@example.org"_us);
    Msg->Body()->Add(u"over TLS"_us);
    Smtp->SetUseTLS(UseTLS);
    Smtp->SetHost(u"127.0.0.1"_us);
    Smtp->SetPort(Server.Port());
    Smtp->SetReadTimeout(10000);
    try {
      Smtp->Connect();
      Smtp->Send(Msg.get());
      Smtp->Disconnect();
    } catch (const EIdException& E) {
      // The error message is returned, so callers can check why the send failed.
      return ToUTF8(E.Message());
    }
    return "sent";
  }
  std::string FOldCertFile;
  bool FHadCertFile = false;
};

TEST_F(MailClientTLS, StartTLSAndImplicitTLSVerifyTheServer) {
  EXPECT_EQ(SendThrough("starttls", utUseExplicitTLS, "good", "good"), "sent");
  EXPECT_EQ(SendThrough("tls", utUseImplicitTLS, "good", "good"), "sent");
  int Stored = 0;
  // Both sends must have been stored with the server's mark that the envelope came over TLS.
  for (const auto& E : std::filesystem::directory_iterator(Path("store"))) {
    std::ifstream In(E.path(), std::ios::binary);
    const std::string Text(std::istreambuf_iterator<char>(In), {});
    EXPECT_NE(Text.find("X-Envelope-TLS: yes"), std::string::npos) << Text;
    ++Stored;
  }
  EXPECT_EQ(Stored, 2);
}

// A TLS peer that went away is an error of the client, not SIGPIPE (which this process does not ignore).
TEST_F(MailClientTLS, ATLSPeerThatIsGoneRaisesInsteadOfSignalling) {
  ::setenv("SSL_CERT_FILE", Path("good.pem").c_str(), 1);
  auto Smtp = New<TIdSMTP>();
  auto Msg = New<TIdMessage>();
  Msg->From()->SetAddress(u"ann@example.com"_us);
  Msg->Recipients()->SetEMailAddresses(u"bob@example.org"_us);
  {
    // The server lives only in this block, so the connection outlives its peer.
    Testing::TSmtpdProcess Server(Dir.string(), "tls", "", Path("good.pem"), Path("good.key"));
    ASSERT_NE(Server.Port(), 0);
    Smtp->SetUseTLS(utUseImplicitTLS);
    Smtp->SetHost(u"127.0.0.1"_us);
    Smtp->SetPort(Server.Port());
    Smtp->SetReadTimeout(10000);
    Smtp->Connect();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Many records written one after the other: the first one meets the reset, the next ones a closed pipe.
  for (int K = 0; K < 20000; ++K) Msg->Body()->Add(U(std::string(100, 'x')));
  EXPECT_THROW(Smtp->SendMsg(Msg.get(), false), EIdException);
  EXPECT_FALSE(Smtp->Connected());
  EXPECT_NO_THROW(Smtp->Disconnect());
}

TEST_F(MailClientTLS, ACertificateForAnotherHostOrFromNoTrustedIssuerIsRefused) {
  const std::string Mismatch = SendThrough("tls", utUseImplicitTLS, "other", "other");
  EXPECT_NE(Mismatch.find("certificate of \"127.0.0.1\" was not accepted"), std::string::npos) << Mismatch;
  EXPECT_NE(Mismatch.find("mismatch"), std::string::npos) << Mismatch;
  // A certificate valid for the host, but the client trusts only the other one.
  const std::string Untrusted = SendThrough("starttls", utUseExplicitTLS, "good", "other");
  EXPECT_NE(Untrusted.find("was not accepted"), std::string::npos) << Untrusted;
  // Neither refused send stored a message.
  EXPECT_TRUE(std::filesystem::is_empty(Path("store")));
}

}  // namespace
}  // namespace Vesk
