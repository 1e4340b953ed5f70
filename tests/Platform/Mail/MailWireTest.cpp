// What a message looks like on the wire: sent to aiosmtpd (plain, STARTTLS, implicit TLS) and read back
// with Python's standard MIME parser, as a new user would; and what the writer refuses or encodes on the
// way (line ends, header lengths, boundaries, attachments from files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MailTestServers.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailClients.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;

// Prints what the standard parser makes of a stored message: the longest raw line and the count of bare
// CR or LF bytes in the data, the decoded subject, and per leaf part its type, file name and decoded
// payload (repr); then the parser's defects.
// Every byte value and a few lines: what an attachment must carry unchanged.
std::string SampleBytes() {
  std::string B = "a,b\r\n1,2\r\n";
  for (int I = 0; I < 256; ++I) B.push_back(static_cast<char>(I));
  return B;
}

// Bytes as Python's ascii() shows them.
std::string PythonBytes(const std::string& Bytes) {
  const bool Double = Bytes.find('\'') != std::string::npos && Bytes.find('"') == std::string::npos;
  std::string R = Double ? "b\"" : "b'";
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    char Hex[8];
    if (C == '\\') R += "\\\\";
    else if (C == '\'' && !Double) R += "\\'";
    else if (C == '\t') R += "\\t";
    else if (C == '\r') R += "\\r";
    else if (C == '\n') R += "\\n";
    else if (B < 32 || B >= 127) {
      std::snprintf(Hex, sizeof Hex, "\\x%02x", B);
      R += Hex;
    } else R += C;
  }
  return R + (Double ? "\"" : "'");
}

// Text without quotes as Python's ascii() shows it.
std::string PythonAscii(const UnicodeString& Text) {
  std::string R = "'";
  const std::u16string_view V = Text.view();
  for (std::size_t I = 0; I < V.size(); ++I) {
    uint32_t C = V[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < V.size()) C = 0x10000 + ((C - 0xD800) << 10) + (V[++I] - 0xDC00);
    char Hex[16];
    if (C == '\\') R += "\\\\";
    else if (C == '\r') R += "\\r";
    else if (C >= 0x20 && C < 0x7F) R += static_cast<char>(C);
    else {
      std::snprintf(Hex, sizeof Hex, C < 0x100 ? "\\x%02x" : C < 0x10000 ? "\\u%04x" : "\\U%08x", C);
      R += Hex;
    }
  }
  return R + "'";
}

const char* cReadBack = R"(
import email, sys
from email.header import decode_header, make_header
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\r\n')
print('maxline', max(len(l) for l in lines))
print('bare', data.replace(b'\r\n', b'').count(b'\r') + data.replace(b'\r\n', b'').count(b'\n'))
msg = email.message_from_bytes(data)
print('subject', str(make_header(decode_header(msg.get('Subject', '')))))
defects = 0
for part in msg.walk():
    defects += len(part.defects)
    if part.is_multipart():
        continue
    print('part', part.get_content_type(), part.get_filename(), repr(part.get_payload(decode=True)))
print('defects', defects)
)";

// Prints how a stored message reads under the standard parser's modern policy: whether its bytes are all
// printable ASCII, tabs and CR LF ("bytes clean") or hold a control or an 8-bit byte, every header of the
// message as its decoded value (ascii), and per leaf part its type, file name and decoded payload; then
// the parser's defects.
const char* cReadHeaders = R"(
import email, sys
from email import policy
data = open(sys.argv[1], 'rb').read()
rest = data.replace(b'\r\n', b'')
print('bytes', 'clean' if all(b == 9 or 32 <= b < 127 for b in rest) else 'dirty')
msg = email.message_from_bytes(data, policy=policy.default)
for k, v in msg.items():
    print('header', k, ascii(str(v)))
for part in msg.walk():
    if part.is_multipart():
        continue
    print('part', part.get_content_type(), part.get_filename(), ascii(part.get_payload(decode=True)))
print('defects', sum(len(p.defects) for p in msg.walk()))
)";

// Prints the fields that scripts set as text, as the standard parser's modern policy decodes them: the
// subject, organization, the first From display name and X-Note, and per leaf part its description and
// file name.
const char* cReadFields = R"(
import email, sys
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('subject', ascii(str(msg['Subject'])))
print('organization', ascii(str(msg['Organization'])))
print('from', ascii(msg['From'].addresses[0].display_name))
print('note', ascii(str(msg['X-Note'])))
for part in msg.walk():
    if not part.is_multipart():
        print('part', ascii(str(part['Content-Description'])), ascii(part.get_filename()))
print('defects', sum(len(p.defects) for p in msg.walk()))
)";

// Prints what the standard parser's modern policy reads in a stored message: the envelope's recipients,
// the address and text fields (repeated ones as one list), and per part, enclosed messages included, its
// type, whether its transfer encoding is an identity (7bit, 8bit, binary or none) or which, its charset,
// its other Content-Type parameters (but the boundary), its disposition and parameters, its X- fields and
// Content-ID, the subject of an enclosed message and the payload of a leaf; then the parser's defects.
const char* cReadParts = R"(
import email, sys
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('envelope', msg.get('X-Envelope-To'))
for name in ('From', 'To', 'Cc', 'Reply-To', 'Subject', 'Organization'):
    values = msg.get_all(name, [])
    if values:
        print(name.lower(), ascii(', '.join(str(v) for v in values)))
for part in msg.walk():
    ct, cd, cte = part['Content-Type'], part['Content-Disposition'], part.get('Content-Transfer-Encoding')
    cte = 'identity' if cte is None or str(cte).lower() in ('7bit', '8bit', 'binary') else str(cte).lower()
    charset = part.get_content_charset('us-ascii' if part.get_content_maintype() == 'text' else None)
    params = sorted((k, v) for k, v in (ct.params.items() if ct else []) if k not in ('boundary', 'charset'))
    fields = [(k, str(v)) for k, v in part.items()
              if k.lower() == 'content-id' or (k.lower().startswith('x-') and not k.startswith('X-Envelope'))]
    print('part', part.get_content_type(), cte, charset, ascii(params), cd.content_disposition if cd else None,
          ascii(sorted(cd.params.items()) if cd else []), ascii(fields))
    if part is not msg and part.get('Subject'):
        print('enclosed', ascii(str(part['Subject'])))
    if not part.is_multipart():
        print('payload', ascii(part.get_payload(decode=True)))
print('defects', sum(len(p.defects) for p in msg.walk()))
)";

class MailWire : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!Testing::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    fs::create_directories(Path("store"));
    WriteFile("readback.py", cReadBack);
    WriteFile("headers.py", cReadHeaders);
    WriteFile("fields.py", cReadFields);
    WriteFile("parts.py", cReadParts);
  }

  // Sends Msg through a server of Mode ("plain", "starttls", "tls"); "sent" or the error's text.
  std::string Send(TIdMessage& Msg, const std::string& Mode) {
    if (Mode != "plain" && !fs::exists(Path("cert.pem"))) {
      if (!Testing::MakeTestCertificate(Dir.string(), "cert", "IP:127.0.0.1")) return "no certificate";
    }
    if (Mode != "plain") ::setenv("SSL_CERT_FILE", Path("cert.pem").c_str(), 1);
    Testing::TSmtpdProcess Server(Dir.string(), Mode, Path("store"), Path("cert.pem"), Path("cert.key"));
    if (!Server.Port()) return "server did not start";
    auto Smtp = New<TIdSMTP>();
    Smtp->SetUseTLS(Mode == "tls" ? utUseImplicitTLS : Mode == "starttls" ? utUseRequireTLS : utNoTLSSupport);
    Smtp->SetHost(u"127.0.0.1"_us);
    Smtp->SetPort(Server.Port());
    Smtp->SetReadTimeout(10000);
    std::string Result = "sent";
    try {
      Smtp->Connect();
      try {
        Smtp->Send(&Msg);
      } catch (const EIdException& E) {
        Result = ToUTF8(E.Message());
      }
      // The connection still serves: a message sent after a refusal arrives.
      auto Next = New<TIdMessage>();
      Next->From()->SetAddress(u"ann@example.com"_us);
      Next->Recipients()->SetEMailAddresses(u"bob@example.org"_us);
      Next->SetSubject(u"next"_us);
      Smtp->Send(Next.get());
      Smtp->Disconnect();
    } catch (const EIdException& E) {
      return "connection: " + ToUTF8(E.Message());
    }
    return Result;
  }
  // Sends each message on one connection to a plain server, then one more that must arrive: per message
  // "sent" or the error's text.
  std::vector<std::string> SendEach(const std::vector<TIdMessage*>& Messages) {
    Testing::TSmtpdProcess Server(Dir.string(), "plain", Path("store"), "", "");
    if (!Server.Port()) return {"server did not start"};
    auto Smtp = New<TIdSMTP>();
    Smtp->SetHost(u"127.0.0.1"_us);
    Smtp->SetPort(Server.Port());
    Smtp->SetReadTimeout(10000);
    std::vector<std::string> Results;
    try {
      Smtp->Connect();
      for (TIdMessage* Msg : Messages) {
        try {
          Smtp->Send(Msg);
          Results.push_back("sent");
        } catch (const EIdException& E) {
          Results.push_back(ToUTF8(E.Message()));
        }
      }
      auto Next = NewMessage();
      Next->SetSubject(u"next"_us);
      Smtp->Send(Next.get());
      Smtp->Disconnect();
    } catch (const EIdException& E) {
      Results.push_back("connection: " + ToUTF8(E.Message()));
    }
    return Results;
  }
  // The text of a save, or the error's text.
  // Each message is refused for its reason: at save ("SaveToStream: " and the reason) and at send on
  // one connection ("Send: " and the reason), where only the message sent after them arrives.
  void ExpectRefusedAtSaveAndSend(
      const std::vector<std::pair<std::unique_ptr<TIdMessage>, std::string>>& Refused) {
    std::vector<TIdMessage*> ToSend;
    std::vector<std::string> Expected;
    for (const auto& [Msg, Why] : Refused) {
      EXPECT_EQ(SavedOrError(*Msg), "SaveToStream: " + Why);
      ToSend.push_back(Msg.get());
      Expected.push_back("Send: " + Why);
    }
    EXPECT_EQ(SendEach(ToSend), Expected);
    ASSERT_EQ(Stored().size(), 1u);
    fs::remove(Stored()[0]);
  }
  static std::string SavedOrError(TIdMessage& Msg) {
    try {
      return Saved(Msg);
    } catch (const EIdException& E) {
      return ToUTF8(E.Message());
    }
  }
  // The stored messages, oldest first.
  std::vector<fs::path> Stored() {
    std::vector<fs::path> R;
    for (const auto& E : fs::directory_iterator(Path("store")))
      if (E.path().extension() == ".eml") R.push_back(E.path());
    std::sort(R.begin(), R.end());
    return R;
  }
  std::string ReadBack(const fs::path& File, const char* Script = "readback.py") {
    const std::string Command = "/usr/bin/python3 '" + Path(Script) + "' '" + File.string() + "'";
    FILE* P = ::popen(Command.c_str(), "r");
    if (!P) return {};
    std::string Out;
    char B[4096];
    for (std::size_t N; (N = std::fread(B, 1, sizeof B, P)) > 0;) Out.append(B, N);
    ::pclose(P);
    return Out;
  }
  // Sends Msg in Mode and reads the first stored message back (the second is the one after it).
  std::string SendAndReadBack(TIdMessage& Msg, const std::string& Mode, const char* Script = "readback.py") {
    for (const fs::path& P : Stored()) fs::remove(P);
    const std::string Result = Send(Msg, Mode);
    if (Result != "sent") return Result;
    const std::vector<fs::path> Files = Stored();
    return Files.size() == 2 ? ReadBack(Files[0], Script) : "stored " + std::to_string(Files.size());
  }
  // A message the model loads from Text, its attachment files in the test's directory.
  std::unique_ptr<TIdMessage> Loaded(const std::string& Text) {
    auto Msg = New<TIdMessage>();
    Msg->SetAttachmentTempDirectory(Name(""));
    auto In = New<TMemoryStream>();
    In->Write(Text.data(), static_cast<int64_t>(Text.size()));
    In->SetPosition(0);
    Msg->LoadFromStream(In.get(), false);
    return Msg;
  }
  // The message as the model saves it and as the standard parser reads that text.
  std::string SavedAndReadBack(TIdMessage& Msg) {
    WriteFile("saved.eml", Saved(Msg));
    return ReadBack(Path("saved.eml"), "headers.py");
  }
  // Msg saved, loaded again by the model and the bytes of its only attachment.
  std::string AttachmentAfterRoundTrip(TIdMessage& Msg) {
    Msg.SaveToFile(Name("round.eml"), false);
    auto Again = New<TIdMessage>();
    Again->SetAttachmentTempDirectory(Name(""));
    Again->LoadFromFile(Name("round.eml"), false);
    if (Again->MessageParts()->Count() != 1) return "parts " + std::to_string(Again->MessageParts()->Count());
    auto* A = dynamic_cast<TIdAttachment*>(Again->MessageParts()->Items(0));
    if (!A) return "not an attachment";
    auto Out = New<TMemoryStream>();
    A->SaveToStream(Out.get());
    return std::string(static_cast<const char*>(Out->Memory()), static_cast<std::size_t>(Out->Size()));
  }
  static TIdAttachment* Attach(TIdMessage& Msg, const std::string& Bytes, const char* Cte) {
    auto* A =
        static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg.MessageParts()));
    A->SetFileName(u"data.bin"_us);
    A->SetContentTransfer(U(Cte));
    auto Content = New<TMemoryStream>();
    Content->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Content->SetPosition(0);
    A->LoadFromStream(Content.get());
    return A;
  }
  static std::unique_ptr<TIdMessage> NewMessage() {
    auto Msg = New<TIdMessage>();
    Msg->From()->SetText(u"Ann <ann@example.com>"_us);
    Msg->Recipients()->SetEMailAddresses(u"bob@example.org"_us);
    return Msg;
  }
  static std::string Saved(TIdMessage& Msg) {
    auto S = New<TMemoryStream>();
    Msg.SaveToStream(S.get(), false);
    return std::string(static_cast<const char*>(S->Memory()), static_cast<std::size_t>(S->Size()));
  }
};

// Lone CRs and LFs in text become line ends, also before a dot: "x\r." must not end the data early.
TEST_F(MailWire, TextArrivesAsTheIntendedLinesInEveryTLSMode) {
  for (const char* Mode : {"plain", "starttls", "tls"}) {
    SCOPED_TRACE(Mode);
    auto Msg = NewMessage();
    Msg->SetSubject(u"line ends"_us);
    Msg->Body()->Add(u"one\rtwo"_us);
    Msg->Body()->Add(u"three\nfour"_us);
    Msg->Body()->Add(u"x\r."_us);
    Msg->Body()->Add(u"after the dot"_us);
    const std::string Back = SendAndReadBack(*Msg, Mode);
    EXPECT_NE(Back.find("bare 0\n"), std::string::npos) << Back;
    EXPECT_NE(Back.find("part text/plain None b'one\\r\\ntwo\\r\\nthree\\r\\nfour\\r\\nx\\r\\n.\\r\\nafter "
                        "the dot\\r\\n'"),
              std::string::npos)
        << Back;
    EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
  }
  // The same lines in the saved text, in a text part too.
  auto Msg = NewMessage();
  Msg->Body()->Add(u"a\rb\nc\r."_us);
  auto* T = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), Msg->Body());
  ASSERT_NE(T, nullptr);
  const std::string Text = Saved(*Msg);
  std::string Stripped = Text;
  for (std::size_t K; (K = Stripped.find("\r\n")) != std::string::npos;) Stripped.erase(K, 2);
  EXPECT_EQ(Stripped.find_first_of("\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\na\r\nb\r\nc\r\n.\r\n"), std::string::npos) << Text;
}

TEST_F(MailWire, LongHeadersAreFoldedOrEncodedUnderTheLimit) {
  auto Msg = NewMessage();
  Msg->SetSubject(U(std::string(3000, 'a')));
  // About 165 characters, none of them ASCII.
  std::u16string FileName;
  for (int K = 0; K < 160; ++K) FileName += char16_t(0x430 + K % 32);
  FileName += u".bin";
  auto* A =
      static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
  A->SetFileName(UnicodeString(FileName));
  auto Content = New<TMemoryStream>();
  Content->Write("data", 4);
  Content->SetPosition(0);
  A->LoadFromStream(Content.get());
  const std::string Text = Saved(*Msg);
  std::size_t Longest = 0;
  for (std::size_t B = 0, E; (E = Text.find("\r\n", B)) != std::string::npos && E > B; B = E + 2)
    Longest = std::max(Longest, E - B);
  EXPECT_LE(Longest, 78u) << Text;
  // The model reads its own continuations back.
  auto Again = Loaded(Text);
  EXPECT_EQ(Again->Subject(), U(std::string(3000, 'a')));
  ASSERT_EQ(Again->MessageParts()->Count(), 1);
  EXPECT_EQ(Again->MessageParts()->Items(0)->FileName(), UnicodeString(FileName));
  const std::string Back = SendAndReadBack(*Msg, "plain");
  EXPECT_NE(Back.find("subject " + std::string(3000, 'a') + "\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("part application/octet-stream " + ToUTF8(UnicodeString(FileName)) + " b'data'"),
            std::string::npos)
      << Back;
  EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
}

// A header that no folding brings under 998 octets is refused before any command: nothing is stored,
// and the next message on the same connection arrives.
TEST_F(MailWire, AHeaderThatCannotBeFoldedIsRefusedWithItsName) {
  auto Msg = NewMessage();
  Msg->AddHeader(U("X-Long: " + std::string(3000, 'b')));
  EXPECT_THROW(Saved(*Msg), EIdMessageException);
  WriteFile("kept.eml", "earlier text");
  EXPECT_THROW(Msg->SaveToFile(Name("kept.eml"), false), EIdMessageException);
  EXPECT_EQ(ReadFile("kept.eml"), "earlier text");
  const std::string Result = Send(*Msg, "plain");
  EXPECT_NE(Result.find("\"X-Long\""), std::string::npos) << Result;
  EXPECT_NE(Result.find("998"), std::string::npos) << Result;
  const std::vector<fs::path> Files = Stored();
  ASSERT_EQ(Files.size(), 1u);
  EXPECT_NE(ReadBack(Files[0]).find("subject next"), std::string::npos);
}

// A header line that starts with a line break stays a line of its own, so it cannot add a boundary to
// the generated Content-Type; a nested multipart that asks for its parent's boundary gets another; text
// that holds delimiter lines of the boundary goes out encoded.
TEST_F(MailWire, NoPartCanBreakTheMultipartStructure) {
  auto Msg = NewMessage();
  Msg->SetContentType(u"multipart/mixed; boundary=o"_us);
  Msg->AddHeader(u"\rX-Note: x; boundary=evil"_us);
  auto Lines = New<TStringList>();
  Lines->Add(u"before\r--o\r--o--\rafter"_us);
  TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), Lines.get());
  auto* Inner = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  Inner->SetContentType(u"multipart/alternative; boundary=o"_us);
  auto* InnerText = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  InnerText->Body()->Add(u"inside"_us);
  InnerText->SetParentPart(Inner->Index());
  auto* A =
      static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
  A->SetFileName(u"last.bin"_us);
  auto Content = New<TMemoryStream>();
  Content->Write("tail", 4);
  Content->SetPosition(0);
  A->LoadFromStream(Content.get());
  const std::string Back = SendAndReadBack(*Msg, "plain");
  // The line break before a delimiter belongs to the delimiter.
  EXPECT_NE(Back.find("part text/plain None b'before\\r\\n--o\\r\\n--o--\\r\\nafter'\n"
                      "part text/plain None b'inside'\n"
                      "part application/octet-stream last.bin b'tail'\n"),
            std::string::npos)
      << Back;
  EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
  const std::string Text = Saved(*Msg);
  EXPECT_NE(Text.find("\r\nX-Note: x; boundary=evil\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("boundary=o\r\n"), std::string::npos) << Text;
  // Reloaded, the model finds the same parts.
  auto Again = Loaded(Text);
  EXPECT_EQ(Again->MessageParts()->Count(), 4);
}

// A body that goes out as the preamble and holds a delimiter line of the boundary asked for gets
// another boundary: the line must not open a part.
TEST_F(MailWire, APreambleThatHoldsTheDelimiterChangesTheBoundary) {
  auto Msg = NewMessage();
  Msg->SetContentType(u"multipart/mixed; boundary=o"_us);
  Msg->SetConvertPreamble(false);
  Msg->Body()->Add(u"preamble\r--o"_us);
  TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr)->Body()->Add(u"only part"_us);
  const std::string Text = Saved(*Msg);
  EXPECT_EQ(Text.find("boundary=o\r\n"), std::string::npos) << Text;
  const std::string Back = SendAndReadBack(*Msg, "plain");
  EXPECT_NE(Back.find("part text/plain None b'only part'\ndefects 0"), std::string::npos) << Back;
}

// Content asked to go out unencoded keeps its bytes: where they could not arrive as they are (a bare LF,
// a NUL, 8-bit bytes in 7bit) it goes out base64, else as asked.
TEST_F(MailWire, AnAttachmentThatMustKeepItsBytesIsTransferEncoded) {
  struct TCase {
    const char* Cte;
    std::string Bytes;
    const char* Sent;
  } Cases[] = {{"8bit", "a\nb\r\n", "base64"},
               {"8bit", std::string("a\0b", 3), "base64"},
               {"7bit", "caf\xc3\xa9\r\n", "base64"},
               {"7bit", "--o\r\n", "base64"},
               {"8bit", "caf\xc3\xa9\r\nok", "8bit"},
               {"7bit", "plain\r\nlines", "7bit"},
               {"7bit", "ends with a line break\r\n", "7bit"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Cte + (" " + C.Bytes));
    auto Msg = NewMessage();
    Msg->SetContentType(u"multipart/mixed; boundary=o"_us);
    auto* A =
        static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
    A->SetContentTransfer(U(C.Cte));
    auto Content = New<TMemoryStream>();
    Content->Write(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
    Content->SetPosition(0);
    A->LoadFromStream(Content.get());
    const std::string Text = Saved(*Msg);
    EXPECT_NE(Text.find(std::string("Content-Transfer-Encoding: ") + C.Sent + "\r\n"), std::string::npos)
        << Text;
    auto Again = Loaded(Text);
    ASSERT_EQ(Again->MessageParts()->Count(), 1);
    auto Out = New<TMemoryStream>();
    static_cast<TIdAttachment*>(Again->MessageParts()->Items(0))->SaveToStream(Out.get());
    EXPECT_EQ(std::string(static_cast<const char*>(Out->Memory()), static_cast<std::size_t>(Out->Size())),
              C.Bytes);
  }
}

// Only regular files are attached: the open neither blocks on a FIFO without a writer nor reads a
// device as an empty file.
TEST_F(MailWire, AttachmentsComeOnlyFromRegularFiles) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(Path("folder"));
  auto A = New<TIdAttachment>();
  for (const std::string& F : {Path("fifo"), std::string("/dev/zero"), Path("folder")}) {
    SCOPED_TRACE(F);
    try {
      A->LoadFromFile(U(F));
      ADD_FAILURE() << "attached";
    } catch (const EIdException& E) {
      EXPECT_EQ(ToUTF8(E.Message()), "Cannot attach \"" + F + "\": it is not a regular file");
    }
  }
  // A file attachment whose stored path names a FIFO is refused alike when it is read to be sent.
  auto Stored = New<TIdAttachmentFile>();
  Stored->SetStoredPathName(U(Path("fifo")));
  try {
    Stored->OpenLoadStream();
    ADD_FAILURE() << "opened";
  } catch (const EIdException& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Cannot attach \"" + Path("fifo") + "\": it is not a regular file");
  }
  try {
    A->LoadFromFile(Name("missing"));
    ADD_FAILURE() << "attached";
  } catch (const EIdException& E) {
    EXPECT_NE(ToUTF8(E.Message()).find(Path("missing")), std::string::npos);
  }
  WriteFile("data.bin", "content");
  A->LoadFromFile(Name("data.bin"));
  auto Out = New<TMemoryStream>();
  A->SaveToStream(Out.get());
  EXPECT_EQ(std::string(static_cast<const char*>(Out->Memory()), static_cast<std::size_t>(Out->Size())),
            "content");
}

// Header text that is not printable ASCII never goes out raw to a server without SMTPUTF8: 8-bit text,
// NUL and other controls go out as encoded words (tabs stay), international domains in their IDNA form;
// the standard parser reads every value back as it was set.
TEST_F(MailWire, HeaderTextThatIsNotPrintableASCIIGoesOutAsEncodedWords) {
  auto Msg = NewMessage();
  Msg->From()->SetText(u"J\u00f6rg <joerg@b\u00fccher.example>"_us);
  Msg->Sender()->SetText(u"S\u00e4ndra <s@example.org>"_us);
  Msg->ReplyTo()->SetEMailAddresses(u"r@m\u00fcnchen.example"_us);
  Msg->CCList()->SetEMailAddresses(u"c@b\u00fccher.example"_us);
  Msg->SetSubject(
      UnicodeString(std::u16string(u"a\0b\x01"
                                   u"c",
                                   5)));
  Msg->SetOrganization(u"tab\there"_us);
  Msg->AddHeader(u"X-Note: caf\u00e9"_us);
  Msg->AddHeader(
      u"X-Ctl: a\x7f"
      u"b"_us);
  Msg->AddHeader(u"X-Folded: first"_us);
  Msg->AddHeader(u" caf\u00e9 second"_us);
  auto* A = Attach(*Msg, "data", "base64");
  A->SetContentDescription(UnicodeString(std::u16string(u"d\0e", 3)));
  A->ExtraHeaders()->Add(u"X-Part: na\u00efve"_us);
  const std::string Text = Saved(*Msg);
  EXPECT_NE(Text.find("\r\nOrganization: tab\there\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\nReply-To: r@xn--mnchen-3ya.example\r\n"), std::string::npos) << Text;
  const char* Expected[] = {
      "bytes clean\n",
      "header From 'J\\xf6rg <joerg@xn--bcher-kva.example>'\n",
      "header Sender 'S\\xe4ndra <s@example.org>'\n",
      "header Reply-To 'r@xn--mnchen-3ya.example'\n",
      "header Cc 'c@xn--bcher-kva.example'\n",
      "header Subject 'a\\x00b\\x01c'\n",
      "header Organization 'tab\\there'\n",
      "header X-Note 'caf\\xe9'\n",
      "header X-Ctl 'a\\x7fb'\n",
      "header X-Folded 'first caf\\xe9 second'\n",
      "part application/octet-stream data.bin b'data'\n",
  };
  const std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  for (const char* E : Expected) EXPECT_NE(Back.find(E), std::string::npos) << E << Back;
  EXPECT_NE(Back.find("header X-Envelope-From 'joerg@xn--bcher-kva.example'\n"), std::string::npos) << Back;
  // The part's headers too: its raw text holds no control and no 8-bit byte.
  const std::string Raw = ReadFile(fs::relative(Stored()[0], Dir).string());
  EXPECT_NE(Raw.find("Content-Description: =?UTF-8?B?"), std::string::npos) << Raw;
  EXPECT_NE(Raw.find("X-Part: =?UTF-8?B?"), std::string::npos) << Raw;
  // The model reads its own encoded words back.
  auto Again = Loaded(Text);
  EXPECT_EQ(Again->Subject(), Msg->Subject());
  EXPECT_EQ(Again->From()->Name(), u"J\u00f6rg"_us);
  ASSERT_EQ(Again->MessageParts()->Count(), 1);
  EXPECT_EQ(Again->MessageParts()->Items(0)->ContentDescription(), A->ContentDescription());
}

// Addresses in headers get the envelope's check: what would end the address or the header line is
// refused naming the role and the address, before any command and by a save alike; a comment is dropped;
// a non-ASCII local part goes to no server without SMTPUTF8, but is saved as it is.
TEST_F(MailWire, HeaderAddressesGetTheEnvelopesCheck) {
  struct TCase {
    const char* Role;
    std::u16string Address;
    const char* Why;
  } Cases[] = {
      {"a Reply-To address", u"r@example.org> Bcc: x@y", "\"<\" or \">\""},
      {"a Reply-To address", u"r@example.org\r\nBcc: x@y", "a line break"},
      {"the Sender address", u"s@exa mple.org", "a blank outside a quoted local part"},
      {"a Cc address", u"c\x01@example.org", "a control character"},
      {"a From address", u"ann(work@example.com", "a \"(\" or \")\" that is not closed or not opened"},
      {"the Disposition-Notification-To address", u"n@example.org>", "\"<\" or \">\""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Role);
    auto Msg = NewMessage();
    const std::string Role = C.Role;
    if (Role == "a Reply-To address") Msg->ReplyTo()->Add()->SetAddress(UnicodeString(C.Address));
    else if (Role == "the Sender address") Msg->Sender()->SetAddress(UnicodeString(C.Address));
    else if (Role == "a Cc address") Msg->CCList()->Add()->SetAddress(UnicodeString(C.Address));
    else if (Role == "a From address") Msg->From()->SetAddress(UnicodeString(C.Address));
    else Msg->ReceiptRecipient()->SetAddress(UnicodeString(C.Address));
    const std::string Shown = ToUTF8(UnicodeString(C.Address));
    std::string Escaped;
    for (const char Ch : Shown)
      Escaped += Ch == '\r' ? "\\r" : Ch == '\n' ? "\\n" : Ch == '\x01' ? "\\x01" : std::string(1, Ch);
    try {
      Saved(*Msg);
      ADD_FAILURE() << "saved";
    } catch (const EIdException& E) {
      EXPECT_EQ(ToUTF8(E.Message()),
                "SaveToStream: " + Role + " \"" + Escaped + "\" is not an address: it holds " + C.Why);
    }
    const std::string Result = Send(*Msg, "plain");
    // The envelope refuses a sender or recipient first, naming it as such.
    EXPECT_NE(Result.find("Send: "), std::string::npos) << Result;
    EXPECT_NE(Result.find("\"" + Escaped + "\" is not an address: it holds " + C.Why), std::string::npos)
        << Result;
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_NE(ReadBack(Stored()[0]).find("subject next"), std::string::npos);
    fs::remove(Stored()[0]);
  }
  // A comment goes neither into the envelope nor into the header.
  auto Msg = NewMessage();
  Msg->From()->SetAddress(u"ann(work)@example.com"_us);
  Msg->ReplyTo()->Add()->SetAddress(u"desk@(front)example.com"_us);
  std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  EXPECT_NE(Back.find("header X-Envelope-From 'ann@example.com'\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("header From 'Ann <ann@example.com>'\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("header Reply-To 'desk@example.com'\n"), std::string::npos) << Back;
  // A non-ASCII local part: refused to this server, kept in a saved message.
  Msg = NewMessage();
  Msg->ReplyTo()->Add()->SetAddress(u"j\u00f6rg@example.de"_us);
  EXPECT_EQ(
      Send(*Msg, "plain"),
      "Send: a Reply-To address \"j\u00f6rg@example.de\" has a non-ASCII local part, and the server does not "
      "offer SMTPUTF8");
  EXPECT_NE(Saved(*Msg).find("\r\nReply-To: j\u00f6rg@example.de\r\n"), std::string::npos);
}

// A line of ExtraHeaders that is not "name: value" would start the body for every reader: it is refused
// at send and at save, naming the line, on the message and on a part; the file a save names is left as
// it was.
TEST_F(MailWire, ExtraHeaderLinesThatAreNotHeadersAreRefusedNamingTheLine) {
  const std::u16string Bad[] = {u"X-Bad Name: v",      u"NoColon",      u": no name",
                                u"X-\u00e9t\u00e9: v", u"X-Ctl\x01: v", u" continues nothing"};
  for (const bool OnPart : {false, true}) {
    for (const std::u16string& Line : Bad) {
      SCOPED_TRACE(ToUTF8(UnicodeString(Line)) + (OnPart ? " on a part" : ""));
      auto Msg = NewMessage();
      TIdHeaderList* Extra = Msg->ExtraHeaders();
      if (OnPart) Extra = Attach(*Msg, "data", "base64")->ExtraHeaders();
      Extra->Add(UnicodeString(Line));
      Extra->Add(u"X-Good: stays"_us);
      std::string Shown = ToUTF8(UnicodeString(Line));
      if (const std::size_t K = Shown.find('\x01'); K != std::string::npos) Shown.replace(K, 1, "\\x01");
      const std::string Why =
          "\"" + Shown +
          "\" is not \"name: value\" (a name of printable ASCII characters without blanks or "
          "\":\", then \":\")";
      WriteFile("kept.eml", "earlier text");
      try {
        Msg->SaveToFile(Name("kept.eml"), false);
        ADD_FAILURE() << "saved";
      } catch (const EIdMessageException& E) {
        EXPECT_EQ(ToUTF8(E.Message()), "SaveToFile: the header line " + Why);
      }
      EXPECT_EQ(ReadFile("kept.eml"), "earlier text");
      EXPECT_EQ(Send(*Msg, "plain"), "Send: the header line " + Why);
      ASSERT_EQ(Stored().size(), 1u);
      fs::remove(Stored()[0]);
    }
  }
  // Header lines of either form, with continuations, go out as they are.
  auto Msg = NewMessage();
  Msg->AddHeader(u"X-Spaced: v"_us);
  Msg->AddHeader(u"X-Tight:v"_us);
  Msg->AddHeader(u"\tcontinued"_us);
  const std::string Text = Saved(*Msg);
  EXPECT_NE(Text.find("\r\nX-Spaced: v\r\nX-Tight:v\r\n\tcontinued\r\n"), std::string::npos) << Text;
}

// A long header folds after a word: a Subject of 3,000 characters, one word, starts on the header's line
// and reads back without a blank before it; one of many words folds between them within 78 octets.
TEST_F(MailWire, ALongHeaderFoldsAfterAWordNeverAfterTheColon) {
  std::string Words;
  for (int K = 0; K < 80; ++K) Words += (K ? " word" : "word") + std::to_string(K);
  for (const std::string& Subject : {std::string(3000, 'a'), Words}) {
    SCOPED_TRACE(Subject.substr(0, 20));
    auto Msg = NewMessage();
    Msg->SetSubject(U(Subject));
    // One word of 3,000 characters cannot be folded into an extra header's line: that is refused.
    if (Subject == Words) Msg->AddHeader(U("X-Long: " + Subject));
    const std::string Text = Saved(*Msg);
    EXPECT_EQ(Text.find("Subject:\r\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("X-Long:\r\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find(":\r\n "), std::string::npos) << Text;
    const std::string Back = SavedAndReadBack(*Msg);
    EXPECT_NE(Back.find("header Subject '" + Subject + "'\n"), std::string::npos) << Back;
    if (Subject == Words)
      EXPECT_NE(Back.find("header X-Long '" + Subject + "'\n"), std::string::npos) << Back;
    EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
  }
  auto Msg = NewMessage();
  Msg->SetSubject(U(Words));
  const std::string Text = Saved(*Msg);
  for (std::size_t B = 0, E; (E = Text.find("\r\n", B)) != std::string::npos && E > B; B = E + 2)
    EXPECT_LE(E - B, 78u) << Text.substr(B, E - B);
}

// An attachment reads back as the bytes attached, on the wire and through the model's own save and
// load, in every transfer encoding: the line break before a delimiter is the delimiter's, so content
// that ends with a line break keeps it; x-uuencode is uuencode that readers decode.
TEST_F(MailWire, AttachmentsReadBackAsTheBytesAttached) {
  const std::string Contents[] = {".\r\n..\r\n.\r\n",
                                  "a\r\n",
                                  "no line break",
                                  "blank at the end \r\n",
                                  "\r\n",
                                  "",
                                  std::string("\0\x01\xff\r\n-- \r\n", 9),
                                  std::string(13, '-'),
                                  std::string(45 * 3 + 13, 'x'),
                                  SampleBytes()};
  for (const char* Cte : {"quoted-printable", "x-uuencode", "base64", "8bit"}) {
    for (const std::string& Bytes : Contents) {
      SCOPED_TRACE(std::string(Cte) + " " + std::to_string(Bytes.size()) + " bytes");
      auto Msg = NewMessage();
      Attach(*Msg, Bytes, Cte);
      EXPECT_EQ(AttachmentAfterRoundTrip(*Msg), Bytes);
      const std::string Back = SavedAndReadBack(*Msg);
      EXPECT_NE(Back.find("part application/octet-stream data.bin " + PythonBytes(Bytes) + "\n"),
                std::string::npos)
          << Back;
      EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
    }
  }
  // Over the wire, and as a message of that one part.
  auto Msg = NewMessage();
  Attach(*Msg, Contents[0], "quoted-printable");
  Attach(*Msg, SampleBytes(), "x-uuencode");
  std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  EXPECT_NE(Back.find("part application/octet-stream data.bin " + PythonBytes(Contents[0]) + "\n" +
                      "part application/octet-stream data.bin " + PythonBytes(SampleBytes()) + "\n"),
            std::string::npos)
      << Back;
  Msg = NewMessage();
  Msg->SetIsMsgSinglePartMime(true);
  Attach(*Msg, Contents[0], "x-uuencode");
  EXPECT_EQ(AttachmentAfterRoundTrip(*Msg), Contents[0]);
  Back = SavedAndReadBack(*Msg);
  EXPECT_NE(Back.find("part application/octet-stream data.bin " + PythonBytes(Contents[0]) + "\n"),
            std::string::npos)
      << Back;
  // A text part asked to go out x-uuencode is uuencoded too.
  Msg = NewMessage();
  auto* T = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  T->Body()->Add(u"text line"_us);
  T->SetContentTransfer(u"x-uuencode"_us);
  Back = SavedAndReadBack(*Msg);
  EXPECT_NE(Back.find("part text/plain None b'text line\\r\\n'\n"), std::string::npos) << Back;
}

// The attachment files of a message that was never freed go when the run ends.
TEST_F(MailWire, TemporaryAttachmentFilesGoAtTheEndOfTheRun) {
  auto Msg = New<TIdMessage>();
  Msg->SetAttachmentTempDirectory(Name(""));
  TIdAttachment* A = nullptr;
  Msg->DoCreateAttachment(nullptr, A);
  const std::string Stored = ToUTF8(static_cast<TIdAttachmentFile*>(A)->StoredPathName());
  ASSERT_TRUE(fs::exists(Stored));
  EXPECT_EQ(fs::path(Stored).filename().string().substr(0, 3), "att");
  RemoveTemporaryAttachmentFiles();
  EXPECT_FALSE(fs::exists(Stored));
  // The attachment itself goes later without harm.
  Msg.reset();
}

// One rule for every address, in the envelope and in every header that carries one: one local part (a
// dot-atom or a quoted string), "@" and one domain (labels of 1 to 63 letters, digits and hyphens after
// IDNA, at most 253 in all) or an address literal. Anything else is refused naming the role and the
// address, at save and at send, before any command: no address adds a recipient or a reply address.
TEST_F(MailWire, AnAddressIsOneLocalPartAndOneDomainInEveryRole) {
  struct TCase {
    std::u16string Address;
    std::string Why;
  } Cases[] = {
      {u"r@example.com,eve@evil.example",
       "\",\" in its domain (a domain label holds letters, digits and hyphens)"},
      {u"r,eve@evil.example", "\",\" outside a quoted local part"},
      {u"r;eve@evil.example", "\";\" outside a quoted local part"},
      {u"\"r@evil.example", "a quote that is not closed"},
      {u"r\\x@example.org", "\"\\\" outside a quoted local part"},
      {u"r.example.org", "no \"@\" after its local part"},
      {u"r@evil.example@example.org", "more than one \"@\" outside a quoted local part"},
      {u"r@example.org.",
       "an empty label in its domain (a dot at its start or its end, or two dots in a row)"},
      {u"r@b\u00fccher..example",
       "an empty label in its domain (a dot at its start or its end, or two dots in a row)"},
      {u"r@" + std::u16string(64, u'a') + u".example", "a domain label of more than 63 characters"},
      {u".r@example.org", "a dot at the start or the end of its local part, or two dots in a row"},
      {u"r..s@example.org", "a dot at the start or the end of its local part, or two dots in a row"},
      {u"@example.org", "no local part before its \"@\""},
      {u"r@", "no domain after its \"@\""},
      {u"r@exa_mple.org", "\"_\" in its domain (a domain label holds letters, digits and hyphens)"},
      {u"r@[192.0.2.1",
       "an address literal that is not \"[\", printable ASCII characters other than \"[\", \"]\" and \"\\\", "
       "and "
       "\"]\""},
  };
  // The role as errors name it, the role the envelope gives it (none: header only), and where it goes.
  struct TRole {
    const char* Role;
    const char* Envelope;
    void (*Set)(TIdMessage&, const UnicodeString&);
  } Roles[] = {
      {"a From address", "the sender",
       [](TIdMessage& M, const UnicodeString& A) { M.From()->SetAddress(A); }},
      {"the Sender address", nullptr,
       [](TIdMessage& M, const UnicodeString& A) { M.Sender()->SetAddress(A); }},
      {"a Reply-To address", nullptr,
       [](TIdMessage& M, const UnicodeString& A) { M.ReplyTo()->Add()->SetAddress(A); }},
      {"a To address", "a recipient",
       [](TIdMessage& M, const UnicodeString& A) { M.Recipients()->Add()->SetAddress(A); }},
      {"a Cc address", "a recipient",
       [](TIdMessage& M, const UnicodeString& A) { M.CCList()->Add()->SetAddress(A); }},
      {"a Bcc address", "a recipient",
       [](TIdMessage& M, const UnicodeString& A) { M.BccList()->Add()->SetAddress(A); }},
      {"the Disposition-Notification-To address", nullptr,
       [](TIdMessage& M, const UnicodeString& A) { M.ReceiptRecipient()->SetAddress(A); }},
  };
  std::vector<std::unique_ptr<TIdMessage>> Messages;
  std::vector<std::string> Expected;
  for (const TRole& R : Roles) {
    for (const TCase& C : Cases) {
      const std::string Address = ToUTF8(UnicodeString(C.Address));
      SCOPED_TRACE(std::string(R.Role) + " " + Address);
      auto Msg = NewMessage();
      R.Set(*Msg, UnicodeString(C.Address));
      const std::string Refusal = "\"" + Address + "\" is not an address: it holds " + C.Why;
      // Bcc goes into no saved text.
      if (std::string(R.Role) != "a Bcc address") {
        EXPECT_EQ(SavedOrError(*Msg), "SaveToStream: " + std::string(R.Role) + " " + Refusal);
      }
      Expected.push_back("Send: " + std::string(R.Envelope ? R.Envelope : R.Role) + " " + Refusal);
      Messages.push_back(std::move(Msg));
    }
  }
  std::vector<TIdMessage*> ToSend;
  for (const auto& M : Messages) ToSend.push_back(M.get());
  EXPECT_EQ(SendEach(ToSend), Expected);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_NE(ReadBack(Stored()[0]).find("subject next"), std::string::npos);
  fs::remove(Stored()[0]);

  // What the rule takes goes out as it is: a quoted local part, an address literal, a label of 63.
  const std::string Label63(63, 'a');
  auto Msg = NewMessage();
  Msg->Recipients()->SetEMailAddresses(U("\"john doe\"@example.org, user@[192.0.2.1], a.b+c@" + Label63 +
                                         ".example, x@b\xc3\xbc"
                                         "cher.example"));
  const std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  EXPECT_NE(Back.find("header X-Envelope-To '\"john doe\"@example.org,user@[192.0.2.1],a.b+c@" + Label63 +
                      ".example,x@xn--bcher-kva.example'\n"),
            std::string::npos)
      << Back;
  EXPECT_NE(Back.find("header To '\"john doe\"@example.org, user@[192.0.2.1], a.b+c@" + Label63 +
                      ".example, x@xn--bcher-kva.example'\n"),
            std::string::npos)
      << Back;
}

// Text that has the form of an encoded word goes out encoded itself, in every header that carries text
// and in a file name, so that readers (the model's own loader too) read it back as it was set; so does
// text with a CR in a file name, and text with long runs of blanks.
TEST_F(MailWire, HeaderTextReadsBackAsItWasSet) {
  const auto Ascii = [](const std::string& T) { return PythonAscii(U(T)); };
  for (const std::string& Text : {std::string("=?utf-8?q?x?="), std::string("price =?utf-8?b?SGk=?= now"),
                                  std::string("a=?iso-8859-1?Q?b?=c"), "a" + std::string(1200, ' ') + "b",
                                  "a" + std::string(200, ' ') + "b"}) {
    SCOPED_TRACE(Text.substr(0, 30));
    auto Msg = NewMessage();
    Msg->SetSubject(U(Text));
    Msg->SetOrganization(U(Text));
    Msg->From()->SetName(U(Text));
    // An extra header line goes out as it is where it can: one that no fold brings under the line limit is
    // refused (MailWire.AHeaderThatCannotBeFoldedIsRefusedWithItsName).
    const bool Foldable = Text.size() < 998;
    Msg->AddHeader(U("X-Note: " + (Foldable ? Text : "=?utf-8?q?x?=")));
    auto* A = Attach(*Msg, "data", "base64");
    A->SetContentDescription(U(Text));
    A->SetFileName(U(Text + ".exe"));
    auto* B = Attach(*Msg, "data", "base64");
    B->SetFileName(u"a\rb.txt"_us);
    const std::string Saved = this->Saved(*Msg);
    // No continuation line is made of blanks only.
    EXPECT_EQ(Saved.find("\r\n \r\n"), std::string::npos) << Saved;
    for (std::size_t L = 0, E; (E = Saved.find("\r\n", L)) != std::string::npos; L = E + 2) {
      const std::string Line = Saved.substr(L, E - L);
      if (Line.empty()) break;
      EXPECT_NE(Line.find_first_not_of(" \t"), std::string::npos) << Saved;
    }
    WriteFile("saved.eml", Saved);
    const std::string Back = ReadBack(Path("saved.eml"), "fields.py");
    for (const char* Field : {"subject", "organization"})
      EXPECT_NE(Back.find(std::string(Field) + " " + Ascii(Text) + "\n"), std::string::npos) << Field << "\n"
                                                                                             << Back;
    // The standard parser folds runs of blanks in a display name into one, whatever the text says.
    if (Text.find("  ") == std::string::npos) {
      EXPECT_NE(Back.find("from " + Ascii(Text) + "\n"), std::string::npos) << Back;
    }
    EXPECT_NE(Back.find("note " + Ascii(Foldable ? Text : "=?utf-8?q?x?=") + "\n"), std::string::npos)
        << Back;
    EXPECT_NE(Back.find("part " + Ascii(Text) + " " + Ascii(Text + ".exe") + "\n"), std::string::npos)
        << Back;
    EXPECT_NE(Back.find("part 'None' " + Ascii("a\rb.txt") + "\n"), std::string::npos) << Back;
    auto Again = Loaded(Saved);
    EXPECT_EQ(ToUTF8(Again->Subject()), Text);
    EXPECT_EQ(ToUTF8(Again->Organization()), Text);
    EXPECT_EQ(ToUTF8(Again->From()->Name()), Text);
    ASSERT_EQ(Again->MessageParts()->Count(), 2);
    EXPECT_EQ(ToUTF8(Again->MessageParts()->Items(0)->ContentDescription()), Text);
    EXPECT_EQ(ToUTF8(Again->MessageParts()->Items(0)->FileName()), Text + ".exe");
    EXPECT_EQ(Again->MessageParts()->Items(1)->FileName(), u"a\rb.txt"_us);
  }
}

// An encoded word holds whole characters, and a line that holds one is at most 76 characters (the first
// line of a header whose name leaves no room for one character's word excepted).
TEST_F(MailWire, EncodedWordsHoldWholeCharactersOnLinesOf76) {
  std::string Mixed;
  while (Mixed.size() < 500) Mixed += "caf\xc3\xa9 \xf0\x9f\x98\x80x\xe2\x82\xac ";
  Mixed.pop_back();
  auto Msg = NewMessage();
  Msg->SetSubject(U(Mixed));
  Msg->SetOrganization(U(Mixed));
  const std::string Name60 = "X-" + std::string(58, 'n');
  Msg->AddHeader(U(Name60 + ": \xf0\x9f\x98\x80\xf0\x9f\x98\x80"));
  Msg->AddHeader(U("X-Note: " + Mixed));
  const std::string Text = Saved(*Msg);
  for (std::size_t L = 0, E; (E = Text.find("\r\n", L)) != std::string::npos && E > L; L = E + 2) {
    const std::string Line = Text.substr(L, E - L);
    if (Line.find("=?") != std::string::npos && Line.rfind(Name60, 0) != 0) {
      EXPECT_LE(Line.size(), 76u) << Line;
    }
    // Every word decodes to whole UTF-8 characters.
    for (std::size_t W = Line.find("=?UTF-8?B?"); W != std::string::npos;
         W = Line.find("=?UTF-8?B?", W + 1)) {
      const std::size_t End = Line.find("?=", W + 10);
      ASSERT_NE(End, std::string::npos) << Line;
      TBytes Bytes;
      Base64Decode(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Line.data() + W + 10), End - W - 10),
          Bytes);
      UnicodeString Decoded;
      EXPECT_TRUE(TEncoding::UTF8()->TryGetString(Bytes, Decoded)) << Line;
    }
  }
  const std::string Back = SavedAndReadBack(*Msg);
  EXPECT_NE(Back.find("header Subject " + PythonAscii(U(Mixed)) + "\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("header Organization " + PythonAscii(U(Mixed)) + "\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("header X-Note " + PythonAscii(U(Mixed)) + "\n"), std::string::npos) << Back;
  auto Again = Loaded(Text);
  EXPECT_EQ(ToUTF8(Again->Subject()), Mixed);
  EXPECT_EQ(ToUTF8(Again->Organization()), Mixed);
  WriteFile("saved.eml", Text);
  const std::string Fields = ReadBack(Path("saved.eml"), "headers.py");
  EXPECT_NE(Fields.find("header " + Name60 + " '\\U0001f600\\U0001f600'\n"), std::string::npos) << Fields;
}

// ExtraHeaders add headers: a line of a field that the message or the part writes itself would go out
// twice (a Bcc line that every recipient sees, a second Content-Transfer-Encoding), and is refused at save
// and at send, naming the line.
TEST_F(MailWire, ExtraHeadersDoNotRepeatTheFieldsTheMessageWrites) {
  struct TCase {
    bool OnPart;
    const char* Line;
  } Cases[] = {{false, "Bcc: spy@evil.example"},
               {false, "To: eve@evil.example"},
               {false, "From: eve@evil.example"},
               {false, "content-type: text/html"},
               {false, "Content-Transfer-Encoding: base64"},
               {false, "MIME-Version: 1.0"},
               {false, "Reply-To: eve@evil.example"},
               {true, "Content-Type: text/html"},
               {true, "Content-Transfer-Encoding: base64"},
               {true, "Content-Disposition: inline"}};
  std::vector<std::pair<std::unique_ptr<TIdMessage>, std::string>> Refused;
  for (const TCase& C : Cases) {
    auto Msg = NewMessage();
    if (C.OnPart) Attach(*Msg, "data", "base64")->ExtraHeaders()->Add(U(C.Line));
    else Msg->AddHeader(U(C.Line));
    Refused.emplace_back(std::move(Msg), "the header line \"" + std::string(C.Line) +
                                             "\" is for a field that the " + (C.OnPart ? "part" : "message") +
                                             " writes itself");
  }
  ExpectRefusedAtSaveAndSend(Refused);
  // Other lines still go out, on the message and on a part.
  auto Msg = NewMessage();
  Msg->AddHeader(u"X-Mailer: m"_us);
  Attach(*Msg, "data", "base64")->ExtraHeaders()->Add(u"X-Part: p"_us);
  const std::string Text = Saved(*Msg);
  EXPECT_NE(Text.find("\r\nX-Mailer: m\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\nX-Part: p\r\n"), std::string::npos) << Text;
}

// An identifier with a non-ASCII character, a control or a blank is refused naming it; a boundary with a
// non-ASCII character is replaced by a fresh one, so that readers find the parts.
TEST_F(MailWire, IdentifiersAreCheckedAndBoundariesAreASCII) {
  struct TCase {
    const char* Header;
    std::u16string Id;
    const char* Shown;
    const char* Why;
  } Cases[] = {
      {"Message-Id", u"id\u00e9@example.org", "id\xc3\xa9@example.org", "a character that is not ASCII"},
      {"Message-Id", u"id\x01@example.org", "id\\x01@example.org", "a control character"},
      {"Message-Id", u"<a b@example.org>", "<a b@example.org>", "a blank"},
      {"Content-ID", u"c\u00e9@example.org", "c\xc3\xa9@example.org", "a character that is not ASCII"}};
  std::vector<std::pair<std::unique_ptr<TIdMessage>, std::string>> Refused;
  for (const TCase& C : Cases) {
    auto Msg = NewMessage();
    if (std::string(C.Header) == "Message-Id") Msg->SetMsgId(UnicodeString(C.Id));
    else Attach(*Msg, "data", "base64")->SetContentID(UnicodeString(C.Id));
    Refused.emplace_back(std::move(Msg), "the " + std::string(C.Header) + " \"" + C.Shown +
                                             "\" is not an identifier: it holds " + C.Why);
  }
  ExpectRefusedAtSaveAndSend(Refused);

  auto Msg = NewMessage();
  Msg->SetMsgId(u"id@example.org"_us);
  Msg->SetContentType(u"multipart/mixed; boundary=b\u00e9"_us);
  auto* Inner = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  Inner->SetContentType(u"multipart/alternative; boundary=c\u00e9"_us);
  auto* T = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  T->Body()->Add(u"inside"_us);
  T->SetParentPart(Inner->Index());
  Attach(*Msg, "data", "base64");
  const std::string Text = Saved(*Msg);
  EXPECT_NE(Text.find("\r\nMessage-Id: <id@example.org>\r\n"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("b\xc3\xa9"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("c\xc3\xa9"), std::string::npos) << Text;
  const std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  EXPECT_NE(Back.find("bytes clean\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("part text/plain None b'inside'\npart application/octet-stream data.bin b'data'\n"),
            std::string::npos)
      << Back;
  EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
}

// A group loads as its members and saves as the group it was, its ";" kept; an empty group too. Once the
// script changes the list, the header is written from the addresses, each checked.
TEST_F(MailWire, GroupsLoadAsTheirMembersAndSaveAsGroups) {
  struct TCase {
    const char* Header;
    std::vector<std::string> Members;
  } Cases[] = {{"undisclosed-recipients:;", {}},
               {"Team: b@example.org, \"Carl, C\" <c@example.org>;", {"b@example.org", "c@example.org"}},
               {"Team: b@example.org;, d@example.org", {"b@example.org", "d@example.org"}}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Header);
    auto Msg = Loaded(std::string("From: ann@example.com\r\nTo: ") + C.Header +
                      "\r\nBcc: hidden@example.org\r\nSubject: s\r\n\r\nbody\r\n");
    std::vector<std::string> Members;
    for (int32_t I = 0; I < Msg->Recipients()->Count(); ++I)
      Members.push_back(ToUTF8(Msg->Recipients()->Items(I)->Address()));
    EXPECT_EQ(Members, C.Members);
    const std::string Text = Saved(*Msg);
    EXPECT_NE(Text.find("\r\nTo: " + std::string(C.Header) + "\r\n"), std::string::npos) << Text;
    WriteFile("saved.eml", Text);
    const std::string Back = ReadBack(Path("saved.eml"), "headers.py");
    EXPECT_NE(Back.find("header To '" + std::string(C.Header) + "'\n"), std::string::npos) << Back;
    EXPECT_NE(Back.find("defects 0"), std::string::npos) << Back;
  }
  // Sent, the members and the Bcc are the recipients; the group is what they see.
  auto Msg = Loaded(
      "From: ann@example.com\r\nTo: Team: b@example.org, c@example.org;\r\nSubject: s\r\n\r\nbody\r\n");
  std::string Back = SendAndReadBack(*Msg, "plain", "headers.py");
  EXPECT_NE(Back.find("header X-Envelope-To 'b@example.org,c@example.org'\n"), std::string::npos) << Back;
  EXPECT_NE(Back.find("header To 'Team: b@example.org, c@example.org;'\n"), std::string::npos) << Back;
  // Changed, the list is written from its addresses.
  Msg->Recipients()->Add()->SetAddress(u"d@example.org"_us);
  EXPECT_NE(Saved(*Msg).find("\r\nTo: b@example.org, c@example.org, d@example.org\r\n"), std::string::npos);
  // A script's group gives its members.
  Msg = NewMessage();
  Msg->Recipients()->SetEMailAddresses(u"Team: b@example.org, c@example.org;"_us);
  EXPECT_EQ(Msg->Recipients()->EMailAddresses(), u"b@example.org, c@example.org"_us);
  EXPECT_NE(Saved(*Msg).find("\r\nTo: b@example.org, c@example.org\r\n"), std::string::npos);
}

// Every message that loads saves again: an address header that holds an address the rule refuses, and
// an identifier that is none, go out as they were read while the message keeps them; what the script
// changes is checked. Extra headers with encoded words go out as read, not encoded once more.
TEST_F(MailWire, ALoadedMessageSavesAgainWithWhatItRead) {
  struct TCase {
    std::string Line;    // as read
    const char* Saved;   // as saved
    const char* Change;  // a change the script makes, then refused
  } Cases[] = {
      {"From: \"Doe, J\" <j@d)e>, x@y", "From: \"Doe, J\" <j@d)e>, x@y",
       "SaveToStream: a From address \"j@d)e\" is not an address: it holds a \"(\" or \")\" that is not "
       "closed or "
       "not opened"},
      {"Reply-To: r@example.com,,eve@", "Reply-To: r@example.com,,eve@",
       "SaveToStream: a Reply-To address \"eve@\" is not an address: it holds no domain after its \"@\""},
      {"To: bob", "To: bob",
       "SaveToStream: a To address \"bob\" is not an address: it holds no \"@\" after its local part"},
      {"Cc: a@b@c", "Cc: a@b@c",
       "SaveToStream: a Cc address \"a@b@c\" is not an address: it holds more than one \"@\" outside a "
       "quoted local "
       "part"},
      {"Sender: s@example..org", "Sender: s@example..org", nullptr},
      {"Disposition-Notification-To: n@", "Disposition-Notification-To: n@", nullptr},
      {"Message-Id: <a b@example.org>", "Message-Id: <a b@example.org>", nullptr},
      {"X-Note: =?utf-8?q?caf=C3=A9?=", "X-Note: =?utf-8?q?caf=C3=A9?=", nullptr},
      {std::string("From: a\0b@example.org", 22), "From: =?UTF-8?B?YQBiQGV4YW1wbGUub3Jn?=", nullptr},
      // What a part keeps as read: a parameter whose name is no token is none; a field with a word too
      // long for any line goes out as encoded words.
      {"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nX-Long: " + std::string(1200, 'a') +
           "\r\nContent-Type: text/plain; a\x01"
           "b=1; format=flowed\r\n\r\nx\r\n--b--",
       "Content-Type: text/plain; format=flowed; charset=us-ascii", nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Line);
    auto Msg = Loaded("Subject: s\r\n" + C.Line + "\r\n\r\nbody\r\n");
    const std::string Text = SavedOrError(*Msg);
    EXPECT_NE(("\r\n" + Text).find("\r\n" + std::string(C.Saved) + "\r\n"), std::string::npos) << Text;
    // Loaded again, the same (where it was kept as it is); and saved again, the same text.
    auto Again = Loaded(Text);
    if (C.Line == C.Saved) {
      EXPECT_EQ(Again->FromList()->EMailAddresses(), Msg->FromList()->EMailAddresses());
      EXPECT_EQ(Again->ReplyTo()->EMailAddresses(), Msg->ReplyTo()->EMailAddresses());
      EXPECT_EQ(Again->MsgId(), Msg->MsgId());
    }
    EXPECT_NE(("\r\n" + SavedOrError(*Again)).find("\r\n" + std::string(C.Saved) + "\r\n"),
              std::string::npos);
    if (C.Change) {
      TIdEMailAddressList* Lists[] = {Msg->FromList(), Msg->ReplyTo(), Msg->Recipients(), Msg->CCList()};
      for (TIdEMailAddressList* L : Lists)
        if (L->Count() > 0) L->Add()->SetAddress(u"added@example.org"_us);
      EXPECT_EQ(SavedOrError(*Msg), C.Change);
    }
  }
  // The fuzz input of the issue: it saves, its From as read.
  auto Msg = Loaded(
      std::string("Subject: =?iso-8859-1?Q?caf=E9?= =?utf-8?B?w6k=?=\r\nFrom: \"Doe, J\" <j@d)e>, x@y\r\n"
                  "Content-Type: text/plain; charset=koi8-r\r\nContent-TransferReferences:q") +
      std::string(7, '\0') + "(intable\r\n\r\n=C1=C2 soft=\r\nbreak\r\n");
  const std::string Text = Saved(*Msg);
  EXPECT_EQ(Text.find("From: \"Doe, J\" <j@d)e>, x@y\r\n"), 0u) << Text;
  // The standard parser reads the note as it was read.
  WriteFile("saved.eml",
            Saved(*Loaded("From: ann@example.com\r\nX-Note: =?utf-8?q?caf=C3=A9?=\r\n\r\nbody\r\n")));
  const std::string Back = ReadBack(Path("saved.eml"), "headers.py");
  EXPECT_NE(Back.find("header X-Note 'caf\\xe9'\n"), std::string::npos) << Back;
}

// What the model reads in a loaded message: its addresses, text fields, body, form and parts (a text
// part's body too).
std::string Described(TIdMessage& Msg) {
  std::string R = "from " + ToUTF8(Msg.FromList()->EMailAddresses()) + "\nto " +
                  ToUTF8(Msg.Recipients()->EMailAddresses()) + "\ncc " +
                  ToUTF8(Msg.CCList()->EMailAddresses()) + "\nbcc " +
                  ToUTF8(Msg.BccList()->EMailAddresses()) + "\nreply-to " +
                  ToUTF8(Msg.ReplyTo()->EMailAddresses()) + "\nsubject " + ToUTF8(Msg.Subject()) +
                  "\norganization " + ToUTF8(Msg.Organization()) + "\nbody " + ToUTF8(Msg.Body()->Text()) +
                  "\nsingle-part " + (Msg.IsMsgSinglePartMime() ? "yes" : "no") + "\n";
  for (int32_t I = 0; I < Msg.MessageParts()->Count(); ++I) {
    const TIdMessagePart& P = *Msg.MessageParts()->Items(I);
    R += "part " + ToUTF8(P.ContentType()) + " " + ToUTF8(P.FileName()) + "\n";
    if (const auto* T = dynamic_cast<const TIdText*>(&P); T && T->Body()->Count() > 0)
      R += "text " + ToUTF8(T->Body()->Text()) + "\n";
  }
  return R;
}

// Message files in the forms mailers write, loaded, saved and sent: the model reads in a file what other
// readers read (Model: lines of Described), and the standard parser reads the saved file and the
// message as the server stored it as it reads the file itself (parts.py, less the envelope and the
// defects), without a defect; Python: lines of that reading that the row is about; Envelope: the
// envelope's recipients.
TEST_F(MailWire, LoadedMessageFilesSaveAndSendAsOtherReadersReadThem) {
  struct TCase {
    const char* File;
    std::vector<std::string> Model;
    std::vector<std::string> Python;
    const char* Envelope;
  } Cases[] = {
      // A name behind a control character is no field: that line and what follows are the body.
      {"control-before-field.eml",
       {"\ncc \n", "\nbcc \n",
        "\nbody \fBcc: hidden@evil.example\r\nCc\v: also@evil.example\r\n\r\ntext\r\n"},
       {"payload b'\\x0cBcc: hidden@evil.example\\r\\nCc\\x0b: also@evil.example\\r\\n\\r\\ntext\\r\\n'"},
       "bob@example.org"},
      // Repeated To, Cc, Bcc and Reply-To fields (any case) are one list each.
      {"repeated-address-fields.eml",
       {"\nto bob@example.org, \"Carl, C\" <carl@example.org>\n",
        "\ncc c1@example.org, c2@example.org, c3@example.org, c4@example.org\n",
        "\nbcc b1@example.org, b2@example.org\n", "\nreply-to r1@example.org, r2@example.org\n"},
       {"cc 'c1@example.org, c2@example.org, Team: c3@example.org, c4@example.org;'"},
       "bob@example.org,carl@example.org,c1@example.org,c2@example.org,c3@example.org,c4@example.org,"
       "b1@example.org,b2@example.org"},
      // Enclosed messages (LF line ends): a forward and its attachment, a delivery report, an external
      // body and a digest entry that names no type.
      {"enclosed-messages.eml",
       {"\npart message/rfc822 \n", "\npart message/delivery-status \n", "\npart message/external-body \n"},
       {"part message/rfc822 identity None [] None [] []", "enclosed 'inner'", "payload b'\\x00\\x01\\x02'",
        "part message/delivery-status identity None [] None [] []", "enclosed 'digest entry'"},
       "bob@example.org"},
      {"enclosed-message-only.eml",
       {"\nsingle-part yes\npart message/rfc822 \n"},
       {"subject 'a message of a message'\npart message/rfc822 identity None [] None [] []",
        "enclosed 'enclosed'", "payload b'caf\\xc3\\xa9\\r\\n'"},
       "bob@example.org"},
      // Header blocks that run straight into the text, of the message and of its parts.
      {"headers-without-blank-line.eml",
       {"\ntext first part text\r\nsecond line\r\n", "\ntext <p>second part</p>\r\n"},
       {"payload b'first part text\\r\\nsecond line'", "payload b'<p>second part</p>'"},
       "bob@example.org"},
      // What no property holds: parameters, X- fields, the Content-ID of a nested multipart, a name=
      // beside another filename=.
      {"part-parameters.eml",
       {"\npart application/octet-stream report.txt\n"},
       {"part multipart/alternative identity None [] None [] [('Content-ID', '<alt@example.org>'), "
        "('X-Part-Note', 'nested')]",
        "part text/plain identity us-ascii [('delsp', 'yes'), ('format', 'flowed')] None [] []",
        "part text/calendar identity utf-8 [('method', 'REQUEST')] None [] []",
        "part application/octet-stream base64 None [('name', 'report-v2.txt'), ('x-mac-type', '54455854'), "
        "('x-unix-mode', '0644')] attachment [('creation-date', 'Wed, 12 Feb 1997 16:29:51 -0500'), "
        "('filename', 'report.txt'), ('size', '5')] [('X-Attachment-Id', 'f_abc123')]",
        "part application/pdf base64 None [('title', 'This is ***fun***')] None [] []"},
       "bob@example.org"},
      {"single-part-smime.eml",
       {"\nsingle-part yes\npart application/pkcs7-mime smime.p7m\n"},
       {"subject 'enveloped'\npart application/pkcs7-mime base64 None [('name', 'smime.p7m'), ('smime-type', "
        "'enveloped-data')] attachment [('filename', 'smime.p7m')] []"},
       "bob@example.org"},
      // ISO-2022-JP, EUC-JP, ISO-2022-KR and HZ words decode; words of a charset that ICU does not convert
      // here (ISO-8859-16, an unknown one) stay as they are, and go out as they came.
      {"encoded-word-charsets.eml",
       {"\nsubject \u30c6\u30b9\u30c8\u30c6\u30b9\u30c8\n",
        "\norganization \ud55c\uad6d\u4e2d\u6587 =?x-unknown?Q?kept?=\n",
        "\nfrom =?ISO-8859-16?Q?=AAtefan?= <ann@example.com>\n"},
       {"from '\\u0218tefan <ann@example.com>'", "subject '\\u30c6\\u30b9\\u30c8\\u30c6\\u30b9\\u30c8'"},
       "bob@example.org"},
  };
  // The parser's reading without its first line, the envelope, and its last, the defects.
  const auto Reading = [&](const fs::path& File, std::string& Envelope, std::string& Defects) {
    std::string R = ReadBack(File, "parts.py");
    const std::size_t D = std::min(R.rfind("defects "), R.size());
    Defects = R.substr(D);
    R.erase(D);
    Envelope = R.substr(0, R.find('\n'));
    R.erase(0, R.find('\n') + 1);
    return R;
  };
  const std::string Dir = std::string(MORVANE_SOURCE_DIR) + "/tests/Platform/Mail/messages/";
  std::vector<std::unique_ptr<TIdMessage>> Loaded;
  std::vector<TIdMessage*> ToSend;
  std::vector<std::string> Originals;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    auto Msg = New<TIdMessage>();
    Msg->SetAttachmentTempDirectory(Name(""));
    Msg->LoadFromFile(U(Dir + C.File), false);
    const std::string Model = Described(*Msg);
    for (const std::string& L : C.Model)
      EXPECT_NE(("\n" + Model).find(L), std::string::npos) << L << "\n" << Model;
    std::string Envelope, Defects;
    Originals.push_back(Reading(Dir + C.File, Envelope, Defects));
    for (const std::string& L : C.Python)
      EXPECT_NE(Originals.back().find(L + "\n"), std::string::npos) << L << "\n" << Originals.back();
    Msg->SaveToFile(Name("saved.eml"), false);
    EXPECT_EQ(Reading(Path("saved.eml"), Envelope, Defects), Originals.back());
    EXPECT_EQ(Defects, "defects 0\n");
    ToSend.push_back(Msg.get());
    Loaded.push_back(std::move(Msg));
  }
  EXPECT_EQ(SendEach(ToSend), std::vector<std::string>(ToSend.size(), "sent"));
  const std::vector<fs::path> Files = Stored();
  ASSERT_EQ(Files.size(), ToSend.size() + 1);
  for (std::size_t I = 0; I < ToSend.size(); ++I) {
    SCOPED_TRACE(Cases[I].File);
    std::string Envelope, Defects;
    EXPECT_EQ(Reading(Files[I], Envelope, Defects), Originals[I]);
    EXPECT_EQ(Defects, "defects 0\n");
    EXPECT_EQ(Envelope, "envelope " + std::string(Cases[I].Envelope));
  }
  // Text added to the body of a message that is one part goes out beside the part, never dropped.
  for (std::size_t I = 0; I < ToSend.size(); ++I) {
    if (std::string_view(Cases[I].File) != "single-part-smime.eml") continue;
    ToSend[I]->Body()->Add(u"a note"_us);
    WriteFile("noted.eml", Saved(*ToSend[I]));
    std::string Envelope, Defects;
    const std::string Noted = Reading(Path("noted.eml"), Envelope, Defects);
    EXPECT_NE(Noted.find("payload b'a note'\n"), std::string::npos) << Noted;
    EXPECT_NE(Noted.find(Cases[I].Python[0].substr(Cases[I].Python[0].find("\npart ") + 1) + "\n"),
              std::string::npos)
        << Noted;
  }
}

}  // namespace
}  // namespace Vesk
