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

class MailWire : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!Testing::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    fs::create_directories(Path("store"));
    WriteFile("readback.py", cReadBack);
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
  // The stored messages, oldest first.
  std::vector<fs::path> Stored() {
    std::vector<fs::path> R;
    for (const auto& E : fs::directory_iterator(Path("store")))
      if (E.path().extension() == ".eml") R.push_back(E.path());
    std::sort(R.begin(), R.end());
    return R;
  }
  std::string ReadBack(const fs::path& File) {
    const std::string Command = "/usr/bin/python3 '" + Path("readback.py") + "' '" + File.string() + "'";
    FILE* P = ::popen(Command.c_str(), "r");
    if (!P) return {};
    std::string Out;
    char B[4096];
    for (std::size_t N; (N = std::fread(B, 1, sizeof B, P)) > 0;) Out.append(B, N);
    ::pclose(P);
    return Out;
  }
  // Sends Msg in Mode and reads the first stored message back (the second is the one after it).
  std::string SendAndReadBack(TIdMessage& Msg, const std::string& Mode) {
    for (const fs::path& P : Stored()) fs::remove(P);
    const std::string Result = Send(Msg, Mode);
    if (Result != "sent") return Result;
    const std::vector<fs::path> Files = Stored();
    return Files.size() == 2 ? ReadBack(Files[0]) : "stored " + std::to_string(Files.size());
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
  auto Again = New<TIdMessage>();
  Again->SetAttachmentTempDirectory(Name(""));
  auto In = New<TMemoryStream>();
  In->Write(Text.data(), static_cast<int64_t>(Text.size()));
  In->SetPosition(0);
  Again->LoadFromStream(In.get(), false);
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
  auto Again = New<TIdMessage>();
  Again->SetAttachmentTempDirectory(Name(""));
  auto In = New<TMemoryStream>();
  In->Write(Text.data(), static_cast<int64_t>(Text.size()));
  In->SetPosition(0);
  Again->LoadFromStream(In.get(), false);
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
    auto Again = New<TIdMessage>();
    Again->SetAttachmentTempDirectory(Name(""));
    auto In = New<TMemoryStream>();
    In->Write(Text.data(), static_cast<int64_t>(Text.size()));
    In->SetPosition(0);
    Again->LoadFromStream(In.get(), false);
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

}  // namespace
}  // namespace Vesk
