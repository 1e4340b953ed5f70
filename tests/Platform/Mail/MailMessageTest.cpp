/*
 * Tests how the mail message model turns messages into text and back. A fixture forces the time
 * zone to UTC for each test and restores it afterwards, and builds a message with fixed values.
 * Three helpers move text and attachment bytes through in-memory streams. The tests cover: a
 * golden file written and reloaded byte for byte; nested parts surviving a round trip; attachment
 * names kept out of paths; malformed input loaded without throwing; header injection refused; and
 * part types, counters, setter rules and body encoding choices.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Mail/Mail.h"
#include "TestTempDir.h"

using namespace Vesk;

namespace {

namespace fs = std::filesystem;

// Saves into a fresh memory stream and copies Size bytes from Memory, so embedded NULs survive;
// HeadersOnly is passed straight to SaveToStream.
std::string SavedText(TIdMessage& Msg, bool HeadersOnly = false) {
  auto S = New<TMemoryStream>();
  Msg.SaveToStream(S.get(), HeadersOnly);
  return std::string(static_cast<const char*>(S->Memory()), static_cast<std::size_t>(S->Size()));
}

// The stream is rewound to 0 after writing; otherwise the load would start at the end and read
// nothing.
void LoadText(TIdMessage& Msg, std::string_view Text) {
  auto S = New<TMemoryStream>();
  S->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  S->SetPosition(0);
  Msg.LoadFromStream(S.get(), false);
}

// The attachment's content as bytes, for comparison with what was loaded into it.
std::string AttachmentBytes(TIdAttachment& A) {
  auto S = New<TMemoryStream>();
  A.SaveToStream(S.get());
  return std::string(static_cast<const char*>(S->Memory()), static_cast<std::size_t>(S->Size()));
}

// Every byte value, then a few lines of text: what an attachment must carry unchanged.
std::string SampleAttachment() {
  // Two CR LF lines (10 bytes) come first, then the 256 byte values, for 266 bytes in all.
  std::string B = "a,b\r\n1,2\r\n";
  // NUL is included; std::string keeps it because the size is tracked, not a terminator.
  for (int I = 0; I < 256; ++I) B.push_back(static_cast<char>(I));
  return B;
}

// Every test runs with TZ set to UTC and gets the temporary directory that Name and Dir refer to.
class MailMessage : public Testing::TempDirTest {
 protected:
  // The base SetUp runs first; TearDown undoes the steps in the reverse order.
  void SetUp() override {
    TempDirTest::SetUp();
    // Dates are written with the local offset: the golden text is written in UTC.
    const char* Tz = getenv("TZ");
    // Whether TZ was set is kept apart from its value, because an unset TZ and an empty one are
    // not the same to the C library.
    FOldTz = Tz ? Tz : "";
    FHadTz = Tz != nullptr;
    // Overwrite is 1 so an existing TZ is replaced; tzset makes the library reread it, or local
    // time could keep the old zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // Restores exactly the earlier state: the old value, or no variable at all.
    if (FHadTz) setenv("TZ", FOldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    TempDirTest::TearDown();
  }

  // The message of the golden file: a text part and an attachment, fixed date and boundary.
  std::unique_ptr<TIdMessage> GoldenMessage() {
    auto Msg = New<TIdMessage>();
    // Turned off before the date is set: the golden comparison needs the fixed Date, not one taken
    // at save time.
    Msg->SetUseNowForDate(false);
    Msg->SetDate(EncodeDateTime(2026, 12, 16, 4, 5, 6, 0));
    Msg->From()->SetText(u"Ann Example <ann@example.com>");
    Msg->Recipients()->SetEMailAddresses(u"Bob <bob@example.org>, carol@example.net");
    Msg->CCList()->SetEMailAddresses(u"J\u00f6rg <joerg@example.de>");
    Msg->SetSubject(u"Quarterly figures \u2013 r\u00e9sum\u00e9");
    Msg->SetMsgId(u"20261216040506.1@example.com");
    Msg->SetPriority(mpHigh);
    // A fixed boundary keeps the saved text the same on every run.
    Msg->SetContentType(u"multipart/mixed; boundary=\"=_Morvane_golden\"");
    auto Body = New<TStringList>();
    Body->SetText(u"Hello Bob,\r\n\r\nthe figures are attached.\r\nGr\u00fc\u00dfe, Ann");
    // The text part is created first, so it is part 0 and the attachment is part 1; the load test
    // relies on that order.
    TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), Body.get());
    auto* A = static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
    A->SetFileName(u"figures.csv");
    const std::string Bytes = SampleAttachment();
    auto Content = New<TMemoryStream>();
    Content->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Rewound so LoadFromStream reads all 266 bytes.
    Content->SetPosition(0);
    A->LoadFromStream(Content.get());
    return Msg;
  }

  // MORVANE_SOURCE_DIR must be defined at compile time; the path points into the source tree, so
  // an update run rewrites the checked-in file.
  static std::string GoldenPath() { return std::string(MORVANE_SOURCE_DIR) + "/tests/Platform/Mail/golden/multipart.eml"; }
  static std::string GoldenFile() {
    // Binary mode keeps CR LF intact. A file that cannot be opened yields an empty string, which
    // the tests assert against.
    std::ifstream F(GoldenPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }

 private:
  std::string FOldTz;
  bool FHadTz = false;
};

TEST_F(MailMessage, GoldenMultipartIsWrittenByteForByte) {
  auto Msg = GoldenMessage();
  const std::string Text = SavedText(*Msg);
  // MORVANE_UPDATE_GOLDEN=1 rewrites the file after a deliberate change of the text form.
  if (getenv("MORVANE_UPDATE_GOLDEN")) std::ofstream(GoldenPath(), std::ios::binary) << Text;
  // Read after the optional rewrite, so an update run compares against what it just wrote.
  const std::string Golden = GoldenFile();
  // A missing golden file fails here, not as a diff against the whole message.
  ASSERT_FALSE(Golden.empty());
  EXPECT_EQ(Text, Golden);
}

TEST_F(MailMessage, GoldenMultipartLoadsAndSavesUnchanged) {
  auto Msg = New<TIdMessage>();
  // Loading creates attachment files, so they need a directory.
  Msg->SetAttachmentTempDirectory(Name(""));
  LoadText(*Msg, GoldenFile());
  EXPECT_EQ(Msg->Subject(), u"Quarterly figures \u2013 r\u00e9sum\u00e9");
  EXPECT_EQ(Msg->From()->Text(), u"Ann Example <ann@example.com>");
  EXPECT_EQ(Msg->Recipients()->EMailAddresses(), u"Bob <bob@example.org>, carol@example.net");
  EXPECT_EQ(Msg->CCList()->Items(0)->Name(), u"J\u00f6rg");
  EXPECT_EQ(Msg->MsgId(), u"20261216040506.1@example.com");
  EXPECT_EQ(Msg->Priority(), mpHigh);
  EXPECT_EQ(Msg->Date(), EncodeDateTime(2026, 12, 16, 4, 5, 6, 0));
  ASSERT_EQ(Msg->MessageParts()->Count(), 2);
  auto* T = dynamic_cast<TIdText*>(Msg->MessageParts()->Items(0));
  ASSERT_NE(T, nullptr);
  // The body lines are "Hello Bob,", an empty line, "the figures are attached." and the greeting,
  // so index 3 is the greeting.
  EXPECT_EQ(T->Body()->Strings(3), u"Gr\u00fc\u00dfe, Ann");
  auto* A = dynamic_cast<TIdAttachment*>(Msg->MessageParts()->Items(1));
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->FileName(), u"figures.csv");
  // All 266 bytes must come back through the attachment's encoding.
  EXPECT_EQ(AttachmentBytes(*A), SampleAttachment());
  // Loading and saving again must reproduce the golden bytes, so nothing read is lost or
  // rewritten.
  EXPECT_EQ(SavedText(*Msg), GoldenFile());
}

// Part 0 is an empty multipart/alternative container, parts 1 and 2 point at it through
// ParentPart(0), and part 3 is a top-level attachment.
TEST_F(MailMessage, NestedMessageSavedAndLoadedBackIsEqual) {
  auto Msg = New<TIdMessage>();
  Msg->SetAttachmentTempDirectory(Name(""));
  Msg->SetUseNowForDate(false);
  Msg->SetDate(EncodeDateTime(2025, 1, 2, 3, 4, 5, 0));
  Msg->From()->SetText(u"\u00c5sa <asa@example.se>");
  Msg->Recipients()->SetEMailAddresses(u"x@example.com");
  Msg->ReplyTo()->SetEMailAddresses(u"Reply <r@example.com>");
  Msg->Sender()->SetText(u"s@example.com");
  // Forty copies of a non-ASCII letter, so the subject cannot go out as plain ASCII.
  Msg->SetSubject(UnicodeString(std::u16string(40, u'\u00e9')));
  Msg->SetOrganization(u"Example \u00e4b");
  Msg->SetInReplyTo(u"<a@b>");
  Msg->SetReferences(u"<a@b> <c@d>");
  Msg->SetPriority(mpLowest);
  Msg->ExtraHeaders()->AddValue(u"X-Mailer", u"test");
  auto* Alt = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  Alt->SetContentType(u"multipart/alternative");
  auto* Plain = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  // The body holds a line that starts with "--" and a line that is a lone dot; both must come back
  // as body text.
  Plain->Body()->SetText(u"plain \u20ac\r\n--not a boundary\r\n.");
  Plain->SetParentPart(0);
  auto* Html = TIdText::Create(TIdText::StaticClass(), Msg->MessageParts(), nullptr);
  Html->SetContentType(u"text/html");
  Html->SetCharSet(u"iso-8859-1");
  Html->Body()->SetText(u"<p>caf\u00e9</p>");
  Html->SetParentPart(0);
  auto* A = static_cast<TIdAttachment*>(MakeCollectionItem(TIdAttachment::StaticClass(), Msg->MessageParts()));
  A->SetFileName(u"r\u00e9sum\u00e9 2025.bin");
  A->SetContentID(u"part1@example");
  // Quoted-printable is asked for on content that holds every byte value.
  A->SetContentTransfer(u"quoted-printable");
  const std::string Bytes = SampleAttachment();
  auto Content = New<TMemoryStream>();
  Content->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Content->SetPosition(0);
  A->LoadFromStream(Content.get());
  const std::string Text = SavedText(*Msg);

  auto Back = New<TIdMessage>();
  Back->SetAttachmentTempDirectory(Name(""));
  LoadText(*Back, Text);
  EXPECT_EQ(Back->From()->Text(), Msg->From()->Text());
  EXPECT_EQ(Back->Subject(), Msg->Subject());
  EXPECT_EQ(Back->Organization(), Msg->Organization());
  EXPECT_EQ(Back->ReplyTo()->EMailAddresses(), u"Reply <r@example.com>");
  EXPECT_EQ(Back->Sender()->Address(), u"s@example.com");
  EXPECT_EQ(Back->InReplyTo(), u"<a@b>");
  EXPECT_EQ(Back->References(), u"<a@b> <c@d>");
  EXPECT_EQ(Back->Priority(), mpLowest);
  // The four parts must come back in the same order, with the nesting restored from the saved
  // structure.
  ASSERT_EQ(Back->MessageParts()->Count(), 4);
  EXPECT_EQ(Back->MessageParts()->Items(1)->ParentPart(), 0);
  EXPECT_EQ(Back->MessageParts()->Items(2)->ParentPart(), 0);
  EXPECT_EQ(static_cast<TIdText*>(Back->MessageParts()->Items(1))->Body()->Text(), Plain->Body()->Text());
  EXPECT_EQ(static_cast<TIdText*>(Back->MessageParts()->Items(2))->Body()->Text(), Html->Body()->Text());
  EXPECT_EQ(Back->MessageParts()->Items(2)->CharSet(), u"iso-8859-1");
  auto* BackA = dynamic_cast<TIdAttachment*>(Back->MessageParts()->Items(3));
  ASSERT_NE(BackA, nullptr);
  EXPECT_EQ(BackA->FileName(), A->FileName());
  EXPECT_EQ(BackA->ContentID(), u"part1@example");
  EXPECT_EQ(AttachmentBytes(*BackA), Bytes);
  // Saving the reloaded message must give the same text as the first save, so the round trip is
  // stable.
  EXPECT_EQ(SavedText(*Back), Text);
}

TEST_F(MailMessage, AttachmentNamesNeverBecomePaths) {
  // The directory is created first; DoCreateAttachment throws when its directory is missing.
  fs::create_directories(Dir / "att");
  auto Msg = New<TIdMessage>();
  Msg->SetAttachmentTempDirectory(Name("att"));
  LoadText(*Msg,
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: application/octet-stream; name=\"../x\"\r\n"
           "Content-Disposition: attachment; filename=\"../x\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           "aGVsbG8=\r\n--b--\r\n");
  ASSERT_EQ(Msg->MessageParts()->Count(), 1);
  auto* A = dynamic_cast<TIdAttachmentFile*>(Msg->MessageParts()->Items(0));
  ASSERT_NE(A, nullptr);
  // The "../" prefix is stripped and only the last name is kept.
  EXPECT_EQ(A->FileName(), u"x");
  const fs::path Stored(ToUTF8(A->StoredPathName()));
  // Both sides are canonicalised, so relative parts and symlinks in the temporary path do not
  // matter.
  EXPECT_EQ(fs::canonical(Stored.parent_path()), fs::canonical(Dir / "att"));
  EXPECT_FALSE(fs::exists(Dir / "x"));
  // The base64 body decodes to the bytes checked here.
  EXPECT_EQ(AttachmentBytes(*A), "hello");
  // The file is ours: it goes with the message.
  Msg.reset();
  // The path was taken before the reset, so its removal can still be checked.
  EXPECT_FALSE(fs::exists(Stored));
}

TEST_F(MailMessage, BadTextIsReadAsFarAsItGoes) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  // Cases 2, 3, 4, 7 and 11 are reloaded by index below, so a reorder must update those indexes.
  const TCase Cases[] = {
      {"empty", ""},
      {"headers only", "Subject: x"},
      {"no colon", "Subject x\r\nTo: a@b\r\n\r\nbody\r\n"},
      {"blank in a header name", "X-Good: w\r\nX-Bad Name: v\r\n\r\nbody\r\n"},
      {"open boundary",
       "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n\r\ncut"},
      {"boundary at the end", "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q"},
      {"broken word", "Subject: =?utf-8?B?####?= =?x?Q?=Z?= =?utf-8?\r\n\r\n"},
      {"unknown charset", "Content-Type: text/plain; charset=no-such-charset\r\n\r\n\xe9t\xe9\r\n"},
      {"base64 garbage",
       "Content-Type: application/pdf\r\nContent-Transfer-Encoding: "
       "base64\r\n\r\n!!%%\x01\xffQUJD==garbage\r\n"},
      {"qp garbage", "Content-Transfer-Encoding: quoted-printable\r\n\r\n=\r\n=4=G=\r\nend="},
      {"bad date", "Date: Moonday, 99 Foo 12345 99:99\r\nDate: \r\n\r\n"},
      {"bare LF", "Subject: lf\nContent-Type: multipart/mixed; boundary=z\n\n--z\n\nx\n--z--\n"},
      {"deep",
       [] {
         std::string T = "Content-Type: multipart/mixed; boundary=d\r\n\r\n";
         // Two hundred nested multipart headers with the same boundary and no closing line test
         // the reader's depth handling.
         for (int I = 0; I < 200; ++I) T += "--d\r\nContent-Type: multipart/mixed; boundary=d\r\n\r\n";
         return T;
       }()},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Msg = New<TIdMessage>();
    Msg->SetAttachmentTempDirectory(Name(""));
    // Each case only has to load and save without an exception; EXPECT lets the loop report every
    // failing case.
    EXPECT_NO_THROW(LoadText(*Msg, C.Text));
    EXPECT_NO_THROW(SavedText(*Msg));
  }
  // A line that is no field ends the header section and starts the body, as other readers take it: what
  // follows it is text, never a field.
  auto Msg = New<TIdMessage>();
  LoadText(*Msg, Cases[2].Text);
  // Once "Subject x" ends the headers, the To line is body text, so no recipient is read.
  EXPECT_EQ(Msg->Recipients()->Count(), 0);
  EXPECT_EQ(Msg->Body()->Text(), u"Subject x\r\nTo: a@b\r\n\r\nbody\r\n");
  LoadText(*Msg, Cases[3].Text);
  ASSERT_EQ(Msg->ExtraHeaders()->Count(), 1);
  // The valid field before the bad line stays a header; the bad line becomes the first body line.
  EXPECT_EQ(Msg->ExtraHeaders()->Strings(0), u"X-Good: w");
  EXPECT_EQ(Msg->Body()->Strings(0), u"X-Bad Name: v");
  LoadText(*Msg, Cases[4].Text);
  ASSERT_EQ(Msg->MessageParts()->Count(), 1);
  // A part cut off without a closing delimiter keeps its text, and a CR LF is added at the end.
  EXPECT_EQ(static_cast<TIdText*>(Msg->MessageParts()->Items(0))->Body()->Text(), u"cut\r\n");
  LoadText(*Msg, Cases[7].Text);
  // With an unknown charset, each 8-bit byte is read as the character of the same value.
  EXPECT_EQ(Msg->Body()->Strings(0), u"\u00e9t\u00e9");
  LoadText(*Msg, Cases[11].Text);
  EXPECT_EQ(Msg->Subject(), u"lf");
  // Bare LF line ends are accepted: the subject and the one part are still found.
  ASSERT_EQ(Msg->MessageParts()->Count(), 1);
}

// A multipart message from which no part is read (its boundary holds a bare CR, is empty or was taken by
// an open quote; or no delimiter line is in the body) is saved as a single text part of its text. It
// loads as that message: its body, or one attachment where its disposition says so; and a round trip
// keeps what it loaded.
TEST_F(MailMessage, AMultipartFromWhichNoPartIsReadLoadsAsTheMessageItIsSavedAs) {
  struct TCase {
    const char* Name;
    std::string Type;
    std::string Body;
    // For the "only the closing delimiter" case, the CR LF before the delimiter belongs to the
    // delimiter, so the content is just the word before it.
    std::string Content;  // of the attachment, or the body's text
  };
  const TCase Cases[] = {
      {"bare CR", "multipart/mixed; boundary=i\r/b", "--i\r\nx\r\n--i--\r\n", "--i\r\nx\r\n--i--\r\n"},
      {"empty", "multipart/mixed; boundary=\"\"", "--\r\nx\r\n", "--\r\nx\r\n"},
      {"open quote in the boundary", "multipart/mixed; boundary=\"abc; charset=x",
       "--abc\r\nx\r\n--abc--\r\n", "--abc\r\nx\r\n--abc--\r\n"},
      {"open quote in the type", "multipart/mixed\"; boundary=abc", "--abc\r\nx\r\n--abc--\r\n",
       "--abc\r\nx\r\n--abc--\r\n"},
      {"no delimiter line", "multipart/mixed; boundary=b", "text only\r\n", "text only\r\n"},
      {"only the closing delimiter", "multipart/mixed; boundary=b", "before\r\n--b--\r\nafter\r\n", "before"},
  };
  for (const TCase& C : Cases) {
    // Each case runs twice, once plain and once with Content-Disposition: attachment.
    for (const bool Attached : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Attached ? " attachment" : ""));
      const std::string Text = "Subject: s\r\nContent-Type: " + C.Type + "\r\n" +
                               (Attached ? "Content-Disposition: attachment\r\n" : "") + "\r\n" + C.Body;
      auto Msg = New<TIdMessage>();
      Msg->SetAttachmentTempDirectory(Name(""));
      LoadText(*Msg, Text);
      // Round 0 checks the loaded message; round 1 checks the same things after a save and reload.
      for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round ? "saved and loaded again" : "loaded");
        if (Attached) {
          ASSERT_EQ(Msg->MessageParts()->Count(), 1);
          auto* A = dynamic_cast<TIdAttachment*>(Msg->MessageParts()->Items(0));
          ASSERT_NE(A, nullptr);
          EXPECT_EQ(AttachmentBytes(*A), C.Content);
          EXPECT_TRUE(Msg->IsBodyEmpty());
        } else {
          EXPECT_EQ(Msg->MessageParts()->Count(), 0);
          // The body text always ends with CR LF, so one is added to content without it: "before"
          // is expected as "before" plus CR LF.
          EXPECT_EQ(ToUTF8(Msg->Body()->Text()),
                    C.Content.ends_with("\r\n") ? C.Content : C.Content + "\r\n");
        }
        const std::string Saved = SavedText(*Msg);
        // The new message replaces the old one, so the next round sees only what the saved text
        // holds.
        Msg = New<TIdMessage>();
        Msg->SetAttachmentTempDirectory(Name(""));
        LoadText(*Msg, Saved);
      }
    }
  }
}

TEST_F(MailMessage, ScriptValuesCannotAddHeaderLines) {
  auto Msg = New<TIdMessage>();
  Msg->SetSubject(u"hi\r\nBcc: victim@example.com");
  Msg->AddHeader(u"X-Raw: a\r\nX-Injected: 2");
  Msg->From()->SetText(u"Eve <eve@example.com>");
  Msg->From()->SetName(u"Eve\r\nX-Injected: 3");
  // Only the headers are saved; they are where injected lines would show.
  const std::string Text = SavedText(*Msg, true);
  EXPECT_EQ(Text.find("\nBcc:"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("\nX-Injected"), std::string::npos) << Text;
  // Only the first CR is compared; it must be the start of a CR LF.
  EXPECT_EQ(Text.find('\r'), Text.find("\r\n"));
  // An identifier with a line break is none: refused, naming it.
  Msg->SetMsgId(u"id\nX-Injected: 1");
  try {
    SavedText(*Msg, true);
    // Reached only if the save did not throw.
    ADD_FAILURE() << "saved";
  } catch (const EIdMessageException& E) {
    EXPECT_EQ(
        E.Message(),
        u"SaveToStream: the Message-Id \"id\\nX-Injected: 1\" is not an identifier: it holds a line break");
  }
}

TEST_F(MailMessage, PartTypesCountersAndEncoders) {
  // The base part class and both attachment classes report the attachment type; only the text
  // class reports text.
  EXPECT_EQ(TIdMessagePart::PartTypeOf(TIdMessagePart::StaticClass()), mptAttachment);
  EXPECT_EQ(TIdMessagePart::PartTypeOf(TIdAttachment::StaticClass()), mptAttachment);
  EXPECT_EQ(TIdMessagePart::PartTypeOf(TIdAttachmentFile::StaticClass()), mptAttachment);
  EXPECT_EQ(TIdMessagePart::PartTypeOf(TIdText::StaticClass()), mptText);
  auto Parts = New<TIdMessageParts>();
  EXPECT_EQ(Parts->AttachmentEncoding(), u"MIME");
  ASSERT_NE(Parts->MessageEncoderInfo(), nullptr);
  // Refusing UUE leaves the encoding as it was.
  EXPECT_THROW(Parts->SetAttachmentEncoding(u"UUE"), EIdException);
  EXPECT_EQ(Parts->AttachmentEncoding(), u"MIME");
  try {
    // An index into an empty collection throws, with the fixed message checked below.
    Parts->Items(0);
    FAIL();
  } catch (const EArgumentOutOfRangeException& E) {
    EXPECT_EQ(E.Message(), u"Argument out of range");
  }
  EXPECT_EQ(Parts->OwnerMessage(), nullptr);
  TIdText::Create(TIdText::StaticClass(), Parts.get(), nullptr);
  auto* Related = Parts->Add();
  Related->SetContentID(u"x");
  // The counters are read only after CountParts, which fills them.
  Parts->CountParts();
  EXPECT_EQ(Parts->TextPartCount(), 1);
  EXPECT_EQ(Parts->AttachmentCount(), 1);
  // Two parts give three counts of 1: the part made by Add is counted both as an attachment and,
  // through its Content-ID, as related.
  EXPECT_EQ(Parts->RelatedPartCount(), 1);
  // A part takes only another part's contents.
  auto Address = New<TIdEMailAddressItem>();
  // Assign takes only another part; a different type or null throws EConvertError both ways.
  EXPECT_THROW(Related->Assign(Address.get()), EConvertError);
  EXPECT_THROW(Related->Assign(nullptr), EConvertError);
  EXPECT_THROW(Address->Assign(Related), EConvertError);
  // Destroying a part takes it out of its collection.
  delete Related;
  // Deleting the part drops the count from 2 to 1; the raw pointer must not be used afterwards.
  EXPECT_EQ(Parts->Count(), 1);
}

TEST_F(MailMessage, DoCreateAttachmentMakesAFileOfItsOwn) {
  auto Msg = New<TIdMessage>();
  Msg->SetAttachmentTempDirectory(Name(""));
  TIdAttachment* A = nullptr;
  // A is an out parameter, filled with a part already added to the message.
  Msg->DoCreateAttachment(nullptr, A);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->MessageParts(), Msg->MessageParts());
  EXPECT_EQ(A->OwnerMessage(), Msg.get());
  auto* F = dynamic_cast<TIdAttachmentFile*>(A);
  ASSERT_NE(F, nullptr);
  // The backing file exists right after creation, before any content is written.
  EXPECT_TRUE(fs::exists(ToUTF8(F->StoredPathName())));
  Msg->MessageParts()->CountParts();
  EXPECT_EQ(Msg->MessageParts()->AttachmentCount(), 1);
  // A directory that does not exist is an error, not a file elsewhere.
  Msg->SetAttachmentTempDirectory(Name("missing"));
  EXPECT_THROW(Msg->DoCreateAttachment(nullptr, A), EIdException);
  // The failed call adds no part, so the count stays at 1.
  EXPECT_EQ(Msg->MessageParts()->Count(), 1);
}

TEST_F(MailMessage, EnumerationsAndOwnedObjects) {
  auto Msg = New<TIdMessage>();
  Msg->SetPriority(mpLowest);
  EXPECT_EQ(Msg->Priority(), mpLowest);
  // Out-of-range values throw ERangeError and leave the earlier priority in place.
  EXPECT_THROW(Msg->SetPriority(5), ERangeError);
  EXPECT_THROW(Msg->SetPriority(-1), ERangeError);
  EXPECT_EQ(Msg->Priority(), mpLowest);
  EXPECT_THROW(Msg->SetEncoding(3), ERangeError);
  // Each of these sub-objects must report being owned by another object.
  for (TObject* Owned : std::initializer_list<TObject*>{Msg->Body(), Msg->Recipients(), Msg->Headers(), Msg->MessageParts(),
                                                       Msg->MIMEBoundary(), Msg->Sender(), Msg->LastGeneratedHeaders()})
    EXPECT_TRUE(TObject::IsOwnedByObject(Owned));
  // Setters copy; nil is the assign error and leaves the object as it was.
  auto List = New<TIdEMailAddressList>();
  List->SetEMailAddresses(u"a@b.c");
  TIdEMailAddressList* Before = Msg->CCList();
  // SetCCList copies: clearing the source afterwards leaves the message's list with the same
  // pointer and address.
  Msg->SetCCList(List.get());
  List->Clear();
  EXPECT_EQ(Msg->CCList(), Before);
  EXPECT_EQ(Msg->CCList()->EMailAddresses(), u"a@b.c");
  // A null source throws EConvertError and leaves the lists as they were.
  EXPECT_THROW(Msg->SetCCList(nullptr), EConvertError);
  EXPECT_THROW(Msg->SetFrom(nullptr), EConvertError);
  EXPECT_EQ(Msg->FromList()->Count(), 0);
  EXPECT_EQ(Msg->CCList()->EMailAddresses(), u"a@b.c");
  // A null stream is refused with EIdException for both saving and loading.
  EXPECT_THROW(Msg->SaveToStream(nullptr, false), EIdException);
  EXPECT_THROW(Msg->LoadFromStream(nullptr, false), EIdException);
}

TEST_F(MailMessage, SinglePartBodiesPickTheirEncoding) {
  auto Msg = New<TIdMessage>();
  Msg->Body()->SetText(u"plain text");
  std::string Text = SavedText(*Msg);
  // Pure ASCII goes out as us-ascii with 7bit.
  EXPECT_NE(Text.find("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"),
            std::string::npos);
  EXPECT_NE(Text.find("\r\n\r\nplain text\r\n"), std::string::npos);
  Msg->Body()->SetText(u"caf\u00e9 = 1");
  Text = SavedText(*Msg);
  EXPECT_NE(Text.find("charset=utf-8"), std::string::npos);
  // A non-ASCII character switches to utf-8 and quoted-printable: the two UTF-8 bytes of the
  // accented letter become =C3=A9, and "=" itself becomes =3D.
  EXPECT_NE(Text.find("caf=C3=A9 =3D 1\r\n"), std::string::npos);
  auto Back = New<TIdMessage>();
  LoadText(*Back, Text);
  // The encoded body loads back to the same text.
  EXPECT_EQ(Back->Body()->Text(), Msg->Body()->Text());
  EXPECT_TRUE(Msg->IsBodyEncodingRequired());
  EXPECT_FALSE(Msg->IsBodyEmpty());
  Msg->ClearBody();
  // ClearBody leaves the body empty.
  EXPECT_TRUE(Msg->IsBodyEmpty());
}

}  // namespace
