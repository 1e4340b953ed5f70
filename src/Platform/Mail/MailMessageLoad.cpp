// Reading a message's MIME text: headers, single-part bodies and nested multiparts.
//
// The reader works on one buffer of the whole text and hands byte ranges around, so that a large
// attachment is decoded straight from the buffer into its file. Whatever the text holds, it reads what
// it can: a missing closing boundary ends the part at the end of the text, a line that is no header
// field starts the body, an unknown charset reads as Latin-1, garbage in base64 is skipped.
// Nested multiparts beyond cMaxDepth are read as attachments, so that no text can exhaust the stack.
#include <algorithm>
#include <string_view>

#include "Platform/Classes/Streams.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

namespace Vesk {

using namespace Mail;

namespace {

constexpr int cMaxDepth = 32;

using TRange = std::string_view;

std::span<const uint8_t> Bytes(TRange R) { return {reinterpret_cast<const uint8_t*>(R.data()), R.size()}; }

// A line of header text: UTF-8 when it is valid UTF-8, else Latin-1.
UnicodeString HeaderText(TRange Line) {
  UnicodeString R;
  if (TEncoding::UTF8()->TryGetString(Bytes(Line), R)) return R;
  return BytesToLatin1(Line);
}

// The first line of a header field: its name (RFC 5322 2.2: printable ASCII but ":", no blank, no
// control) and the colon right after it.
bool IsFieldLine(TRange Line) noexcept {
  const std::size_t Colon = Line.find(':');
  return Colon != 0 && Colon != TRange::npos && std::all_of(Line.begin(), Line.begin() + Colon, [](char C) {
           return static_cast<unsigned char>(C) > 0x20 && static_cast<unsigned char>(C) < 0x7F;
         });
}

// Splits Text into its header lines (CR LF or LF ends; the CR dropped) and the body. The header section
// is the fields at the start, each a field's first line and the lines that continue it (which start
// with a blank). It ends at the first empty line, which belongs to neither, or at the first line that
// is no field, which starts the body: as other readers take it, so that a line they show as text (a
// name after a form feed, "Bcc\v:") is never a field here, and the text of a part whose headers run
// straight into it stays its text. A first line "From " is the envelope line of a mailbox file.
void SplitHeader(TRange Text, TStrings& Lines, TRange& Body) {
  std::size_t P = 0;
  while (P < Text.size()) {
    std::size_t E = Text.find('\n', P);
    const std::size_t Next = E == TRange::npos ? Text.size() : E + 1;
    if (E == TRange::npos) E = Text.size();
    std::size_t L = E;
    if (L > P && Text[L - 1] == '\r') --L;
    if (L == P) {
      Body = Text.substr(Next);
      return;
    }
    const TRange Line = Text.substr(P, L - P);
    const bool Continues = Line[0] == ' ' || Line[0] == '\t';
    if (P == 0 && Line.starts_with("From ")) {
      P = Next;
      continue;
    }
    if (!Continues && !IsFieldLine(Line)) {
      Body = Text.substr(P);
      return;
    }
    Lines.Add(HeaderText(Line));
    P = Next;
  }
  Body = TRange();
}

// The header lines of H whose fields no property holds (IsOwnField), to go out again: a line whose name
// is no field name ("X-Bad Name: v") could not be written again.
void KeepOtherFields(const TIdHeaderList& H, TIdHeaderList& Extra,
                     bool (*IsOwnField)(std::u16string_view) noexcept) {
  Extra.Clear();
  bool Keep = false;
  for (int32_t I = 0; I < H.Count(); ++I) {
    const UnicodeString Line = H.Strings(I);
    if (Line.IsEmpty() || (Line[0] != u' ' && Line[0] != u'\t')) {
      const UnicodeString Name = H.Names(I);
      Keep = IsFieldName(Name.view()) && !IsOwnField(Name.view());
    }
    if (Keep) Extra.Add(Line);
  }
}

// The content fields every part reads from its headers; Own: they are the part's own headers, whose
// other fields (X- fields, say) the part keeps in its ExtraHeaders to write them again.
void ReadPartFields(TIdMessagePart& P, const TIdHeaderList& Headers, bool Own) {
  const THeaderValue Type = ParseHeaderValue(Headers.Values(u"Content-Type").view());
  P.Headers()->Assign(&Headers);
  P.SetContentType(Type.Main);
  P.SetCharSet(Type.Param(u"charset"));
  P.SetContentTransfer(Headers.Values(u"Content-Transfer-Encoding"));
  P.SetContentDisposition(ParseHeaderValue(Headers.Values(u"Content-Disposition").view()).Main);
  P.SetContentID(StripAngles(Headers.Values(u"Content-ID")));
  P.SetContentDescription(DecodeHeaderText(Headers.Values(u"Content-Description").view()));
  P.SetContentLocation(Headers.Values(u"Content-Location"));
  if (Own) KeepOtherFields(Headers, *P.ExtraHeaders(), IsPartField);
}

// The decoded bytes of Content under a transfer encoding.
TBytes DecodeTransfer(TRange Content, std::u16string_view Cte) {
  TBytes Out;
  if (SameText(TrimBlanks(Cte).view(), u"base64")) Base64Decode(Bytes(Content), Out);
  else if (SameText(TrimBlanks(Cte).view(), u"quoted-printable")) DecodeQuotedPrintable(Bytes(Content), Out);
  else if (IsUUEncodeCte(Cte)) UUDecode(Bytes(Content), Out);
  else Out.assign(Content.begin(), Content.end());
  return Out;
}

}  // namespace

class TMimeReader {
 public:
  TMimeReader(TIdMessage& Msg, TRange Text) : M(Msg), FText(Text) {}
  void Read(bool HeadersOnly);

 private:
  // The parts of a multipart body (nested ones too); Parent is the container's index or -1. Digest: the
  // body is a multipart/digest's, whose parts are message/rfc822 where they name no type (RFC 2046
  // 5.1.5).
  void Multipart(TRange Body, const UnicodeString& Boundary, int32_t Parent, int Depth, bool Digest);
  // One part of a multipart body.
  void Part(TRange Text, int32_t Parent, int Depth, bool Digest);
  void TextPart(TIdText& Part, TRange Content, const TIdHeaderList& Headers);
  // Own: the headers are the part's own, not the message's (a message that is one attachment).
  void AttachmentPart(TRange Content, const TIdHeaderList& Headers, int32_t Parent, bool Own);
  UnicodeString DecodeText(TRange Content, const UnicodeString& Cte, const UnicodeString& Charset) const {
    return CharsetEncoding(Charset.view())->GetString(DecodeTransfer(Content, Cte.view()));
  }

  TIdMessage& M;
  TRange FText;
  // The text before the first delimiter of the message's multipart body.
  TRange FPreamble;
};

void TMimeReader::Read(bool HeadersOnly) {
  TRange Body;
  SplitHeader(FText, *M.FHeaders, Body);
  M.ProcessHeaders();
  if (HeadersOnly) return;
  const THeaderValue Type = ParseHeaderValue(M.FHeaders->Values(u"Content-Type").view());
  const UnicodeString Cte = M.FHeaders->Values(u"Content-Transfer-Encoding");
  if (M.FNoDecode) {
    M.FBody->SetText(CharsetEncoding(M.FCharSet.view())->GetString(Bytes(Body)));
    return;
  }
  const UnicodeString Boundary = Type.Param(u"boundary");
  const THeaderValue Disposition = ParseHeaderValue(M.FHeaders->Values(u"Content-Disposition").view());
  const bool Attached = SameText(Disposition.Main.view(), u"attachment");
  // A load gives the message the form it has: single-part where its content is one attachment.
  M.FIsMsgSinglePartMime = false;
  if (StartsText(u"multipart/", Type.Main.view())) {
    // A multipart message is read as the message it will be saved as. With parts, that is its parts.
    // Without any (its boundary stands on no delimiter line: empty, a bare CR in it, an open quote that
    // took the rest of the header; or no delimiter line in the body), it is saved as a single text/plain
    // part of its text, which loads as the message's body, or as one attachment where its disposition
    // says "attachment": so it is read here, and a round trip keeps the parts.
    TRange Content = Body;
    if (IsUsableBoundary(Boundary.view())) {
      Multipart(Body, Boundary, -1, 0, SameText(Type.Main.view(), u"multipart/digest"));
      if (M.FMessageParts->Count() > 0 || !Attached) return;
      M.FBody->Clear();
      Content = FPreamble;
    }
    TInPlace<TIdHeaderList> Headers(QuoteRFC822);
    Headers.Assign(M.FHeaders.get());
    Headers.SetValues(u"Content-Type", u"text/plain");
    if (Attached) AttachmentPart(Content, Headers, -1, false);
    else M.FBody->SetText(DecodeText(Content, Cte, M.FCharSet));
    return;
  }
  if ((Type.Main.IsEmpty() || StartsText(u"text/", Type.Main.view())) && !Attached) {
    M.FBody->SetText(DecodeText(Body, Cte, M.FCharSet));
    return;
  }
  // Any other content (an enclosed message, an S/MIME envelope, an attached file) is one attachment,
  // and the message stays of its type.
  AttachmentPart(Body, *M.FHeaders, -1, false);
  M.FIsMsgSinglePartMime = true;
}

void TMimeReader::Multipart(TRange Body, const UnicodeString& Boundary, int32_t Parent, int Depth,
                            bool Digest) {
  const std::string Delimiter = "--" + ToUTF8(Boundary);
  // The start of each delimiter line, and whether it closes.
  std::size_t Search = 0;
  std::size_t PartStart = TRange::npos;
  bool First = true;
  for (;;) {
    std::size_t D = Body.find(Delimiter, Search);
    while (D != TRange::npos && D > 0 && Body[D - 1] != '\n') D = Body.find(Delimiter, D + 1);
    const std::size_t End = D == TRange::npos ? Body.size() : D;
    // The line break before a delimiter belongs to it.
    std::size_t ContentEnd = End;
    if (D != TRange::npos && ContentEnd > 0 && Body[ContentEnd - 1] == '\n') {
      --ContentEnd;
      if (ContentEnd > 0 && Body[ContentEnd - 1] == '\r') --ContentEnd;
    }
    if (First) {
      if (Parent < 0) {
        FPreamble = Body.substr(0, std::min(ContentEnd, End));
        if (!FPreamble.empty()) M.FBody->SetText(HeaderText(FPreamble));
      }
      First = false;
    } else if (PartStart != TRange::npos) {
      Part(Body.substr(PartStart, ContentEnd > PartStart ? ContentEnd - PartStart : 0), Parent, Depth,
           Digest);
    }
    if (D == TRange::npos) return;
    const std::size_t After = D + Delimiter.size();
    const bool Closing = Body.substr(After, 2) == "--";
    const std::size_t LineEnd = Body.find('\n', After);
    if (Closing) return;
    if (LineEnd == TRange::npos) return;
    PartStart = LineEnd + 1;
    Search = PartStart;
  }
}

void TMimeReader::Part(TRange Text, int32_t Parent, int Depth, bool Digest) {
  TInPlace<TIdHeaderList> Headers(QuoteRFC822);
  TRange Content;
  // A part that starts with its empty line has no headers.
  if (!Text.empty() && (Text[0] == '\n' || Text.substr(0, 2) == "\r\n")) Content = Text.substr(Text[0] == '\n' ? 1 : 2);
  else SplitHeader(Text, Headers, Content);
  if (Digest && Headers.IndexOfName(u"Content-Type") < 0)
    Headers.AddValue(u"Content-Type", u"message/rfc822");
  const THeaderValue Type = ParseHeaderValue(Headers.Values(u"Content-Type").view());
  const THeaderValue Disposition = ParseHeaderValue(Headers.Values(u"Content-Disposition").view());
  const UnicodeString Boundary = Type.Param(u"boundary");
  TIdMessageParts& Parts = *M.FMessageParts;
  if (StartsText(u"multipart/", Type.Main.view()) && !Boundary.IsEmpty() && Depth < cMaxDepth) {
    TIdText* Container = TIdText::Create(TIdText::StaticClass(), &Parts, nullptr);
    ReadPartFields(*Container, Headers, true);
    Container->SetContentType(Headers.Values(u"Content-Type"));
    Container->SetParentPart(Parent);
    const int32_t Index = Container->Index();
    M.FMIMEBoundary->Push(Boundary, Index);
    Multipart(Content, Boundary, Index, Depth + 1, SameText(Type.Main.view(), u"multipart/digest"));
    return;
  }
  const bool IsText = Type.Main.IsEmpty() || StartsText(u"text/", Type.Main.view());
  if (SameText(Disposition.Main.view(), u"attachment") || !PartFileName(Headers).IsEmpty() || !IsText) {
    AttachmentPart(Content, Headers, Parent, true);
    return;
  }
  TIdText* T = TIdText::Create(TIdText::StaticClass(), &Parts, nullptr);
  T->SetParentPart(Parent);
  TextPart(*T, Content, Headers);
}

void TMimeReader::TextPart(TIdText& Part, TRange Content, const TIdHeaderList& Headers) {
  ReadPartFields(Part, Headers, true);
  Part.Body()->SetText(DecodeText(Content, Part.ContentTransfer(), Part.CharSet()));
}

void TMimeReader::AttachmentPart(TRange Content, const TIdHeaderList& Headers, int32_t Parent, bool Own) {
  TIdAttachment* A = nullptr;
  M.DoCreateAttachment(&Headers, A);
  ReadPartFields(*A, Headers, Own);
  A->SetParentPart(Parent);
  A->SetFileName(PartFileName(Headers));
  const TBytes Decoded = DecodeTransfer(Content, A->ContentTransfer().view());
  TStream* Target = A->PrepareTempStream();
  if (!Decoded.empty()) Target->WriteBuffer(Decoded.data(), static_cast<int64_t>(Decoded.size()));
  A->FinishTempStream();
}

void TIdMessage::ProcessHeaders() {
  const TIdHeaderList& H = *FHeaders;
  LoadAddressList(*FFromList, AddressFieldValue(H, u"From"));
  LoadAddressList(*FReplyTo, AddressFieldValue(H, u"Reply-To"));
  LoadAddressList(*FRecipients, AddressFieldValue(H, u"To"));
  LoadAddressList(*FCCList, AddressFieldValue(H, u"Cc"));
  LoadAddressList(*FBccList, AddressFieldValue(H, u"Bcc"));
  LoadAddress(*FSender, H.Values(u"Sender"));
  LoadAddress(*FReceiptRecipient, H.Values(u"Disposition-Notification-To"));
  FSubject = DecodeHeaderText(H.Values(u"Subject").view());
  FOrganization = DecodeHeaderText(H.Values(u"Organization").view());
  FMsgId = StripAngles(H.Values(u"Message-Id"));
  FInReplyTo = H.Values(u"In-Reply-To");
  FReferences = H.Values(u"References");
  FNewsGroups->SetCommaText(H.Values(u"Newsgroups"));
  double Date = 0;
  FDate = MailDateToDateTime(H.Values(u"Date").view(), Date) ? Date : 0;
  FPriority = mpNormal;
  const UnicodeString XPriority = H.Values(u"X-Priority");
  if (!XPriority.IsEmpty() && XPriority[0] >= u'1' && XPriority[0] <= u'5') {
    FPriority = static_cast<TIdMessagePriority>(XPriority[0] - u'1');
  } else {
    const UnicodeString Importance = TrimBlanks(H.Values(u"Importance").view());
    if (SameText(Importance.view(), u"high")) FPriority = mpHigh;
    else if (SameText(Importance.view(), u"low")) FPriority = mpLow;
  }
  const UnicodeString ContentType = H.Values(u"Content-Type");
  FContentType = ContentType.IsEmpty() ? UnicodeString(u"text/plain") : ContentType;
  FCharSet = ParseHeaderValue(ContentType.view()).Param(u"charset");
  FContentTransferEncoding = H.Values(u"Content-Transfer-Encoding");
  FContentDisposition = H.Values(u"Content-Disposition");
  FEncoding = H.IndexOfName(u"MIME-Version") >= 0 ? meMIME : mePlainText;
  // The headers that no field holds go out again with the message.
  KeepOtherFields(H, *FExtraHeaders, IsMessageField);
  FMIMEBoundary->Clear();
  if (const UnicodeString B = ParseHeaderValue(ContentType.view()).Param(u"boundary"); !B.IsEmpty())
    FMIMEBoundary->Push(B, -1);
}

void TIdMessage::LoadFromStream(TStream* AStream, bool AHeadersOnly) {
  if (!AStream) throw EIdException(MailConsts::SNilArgument, {u"LoadFromStream", u"AStream"});
  std::string Text;
  const int64_t Rest = AStream->Size() - AStream->Position();
  if (Rest > 0) {
    Text.resize(static_cast<std::size_t>(Rest));
    Text.resize(static_cast<std::size_t>(AStream->Read(Text.data(), Rest)));
  }
  Clear();
  // A loaded message keeps the date it was written with.
  FUseNowForDate = false;
  TMimeReader(*this, Text).Read(AHeadersOnly);
}

}  // namespace Vesk
