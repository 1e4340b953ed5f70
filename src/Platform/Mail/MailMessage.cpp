// The message: its fields, header generation and the writer of its MIME text.
#include <random>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

VESK_ENUM_TYPEINFO(Vesk::TIdMessagePriority, u"mpHighest", u"mpHigh", u"mpNormal", u"mpLow", u"mpLowest")
VESK_ENUM_TYPEINFO(Vesk::TIdMessageEncoding, u"meDefault", u"meMIME", u"mePlainText")
VESK_ENUM_TYPEINFO(Vesk::TIdHeaderQuotingType, u"QuotePlain", u"QuoteRFC822", u"QuoteMIME", u"QuoteHTTP")

namespace Vesk {

using namespace Mail;

namespace {

// The header texts of each priority, indexed by its ordinal (which SetPriority keeps in range).
struct TPriorityText {
  const char16_t* XPriority;
  const char16_t* Importance;
};
constexpr TPriorityText cPriorityTexts[] = {
    {u"1 (Highest)", u"high"}, {u"2 (High)", u"high"}, {u"3 (Normal)", u"normal"},
    {u"4 (Low)", u"low"},      {u"5 (Lowest)", u"low"},
};
static_assert(std::size(cPriorityTexts) == mpLowest + 1);

// Bytes are flushed to the stream in pieces of about this size.
constexpr std::size_t cFlushSize = 1 << 16;
// Base64 lines of 76 characters carry 57 bytes; attachments are read in whole lines.
constexpr int32_t cBase64LineLength = 76;
constexpr std::size_t cAttachmentChunk = 57 * 1024;

UnicodeString AngleBracketed(const UnicodeString& Id) {
  const UnicodeString T = TrimBlanks(SingleLine(Id.view()).view());
  if (T.IsEmpty() || T[0] == u'<') return T;
  return u"<" + T + u">";
}

// An address with its display name as encoded words where it needs them.
UnicodeString EncodedAddress(const TIdEMailAddressItem& Item) {
  if (IsAsciiText(Item.Name().view())) return Item.Text();
  return EncodeHeaderText(Item.Name().view()) + u" <" + Item.Address() + u">";
}

UnicodeString EncodedAddresses(const TIdEMailAddressList& List) {
  std::u16string R;
  for (int32_t I = 0; I < List.Count(); ++I) {
    if (I > 0) R += u", ";
    R += EncodedAddress(*List.Items(I)).view();
  }
  return UnicodeString(R);
}

UnicodeString NewBoundary() {
  std::random_device Device;
  std::mt19937_64 Random((uint64_t(Device()) << 32) ^ Device());
  char Buf[40];
  std::snprintf(Buf, sizeof Buf, "=_Morvane_%016llx%08llx", static_cast<unsigned long long>(Random()),
                static_cast<unsigned long long>(Random() & 0xFFFFFFFF));
  return U(Buf);
}

bool IsMultipartType(std::u16string_view ContentType) { return StartsText(u"multipart/", TrimBlanks(ContentType).view()); }

// The lines of a list as CR LF text, each line ended.
UnicodeString CrLfText(const TStrings& Lines) {
  std::u16string R;
  for (int32_t I = 0; I < Lines.Count(); ++I) {
    R += Lines.Strings(I).view();
    R += u"\r\n";
  }
  return UnicodeString(R);
}

bool NeedsTransferEncoding(const UnicodeString& Text) {
  std::size_t Run = 0;
  for (char16_t C : Text.view()) {
    if (C >= 0x80 || C == 0) return true;
    Run = C == u'\n' ? 0 : Run + 1;
    if (Run > 998) return true;
  }
  return false;
}

}  // namespace

// The writer of a message's text.
class TMimeWriter {
 public:
  TMimeWriter(TIdMessage& Msg, TStream& Stream) : M(Msg), S(Stream) {}
  void Write(bool HeadersOnly);

 private:
  void Flush() {
    if (!Buf.empty()) S.WriteBuffer(Buf.data(), static_cast<int64_t>(Buf.size()));
    Buf.clear();
  }
  void MaybeFlush() {
    if (Buf.size() >= cFlushSize) Flush();
  }
  void Raw(std::string_view Bytes) { Buf.append(Bytes); }
  // Header lines go out as UTF-8 (only what a script put in raw can be other than ASCII), each on a line
  // of its own whatever it holds.
  void HeaderLines(const TStrings& Lines) {
    for (int32_t I = 0; I < Lines.Count(); ++I) {
      Buf += ToUTF8(SingleLine(Lines.Strings(I).view()));
      Buf += "\r\n";
    }
  }
  // Text encoded in Charset with the transfer encoding Cte; the result ends with a line break.
  void TextContent(const UnicodeString& Text, const UnicodeString& Charset, const UnicodeString& Cte);
  void AttachmentContent(TIdAttachment& Part, const UnicodeString& Cte);
  // The headers and content of part Index and, for a multipart container, of its children.
  void Part(int32_t Index);
  void Children(int32_t Parent, const UnicodeString& Boundary);
  // The part whose parent Index names, when that is an earlier multipart container; else -1.
  int32_t ParentOf(int32_t Index) const;
  static UnicodeString AutoTransfer(const UnicodeString& Text) {
    return NeedsTransferEncoding(Text) ? u"quoted-printable" : u"7bit";
  }

  TIdMessage& M;
  TStream& S;
  std::string Buf;
};

void TMimeWriter::TextContent(const UnicodeString& Text, const UnicodeString& Charset, const UnicodeString& Cte) {
  const TBytes Bytes = CharsetEncoding(Charset.view())->GetBytes(Text.view());
  const std::span<const uint8_t> B(Bytes);
  if (SameText(Cte.view(), u"base64")) {
    Base64Encode(B, Buf, cBase64LineLength);
  } else if (SameText(Cte.view(), u"quoted-printable")) {
    EncodeQuotedPrintable(B, Buf);
    if (!Buf.empty() && Buf.back() != '\n') Buf += "\r\n";
  } else {
    Buf.append(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    if (!Bytes.empty() && Bytes.back() != '\n') Buf += "\r\n";
  }
}

void TMimeWriter::AttachmentContent(TIdAttachment& Part, const UnicodeString& Cte) {
  TStream* Source = Part.OpenLoadStream();
  const bool Base64 = SameText(Cte.view(), u"base64");
  const bool Qp = SameText(Cte.view(), u"quoted-printable");
  std::vector<uint8_t> Chunk(cAttachmentChunk);
  bool EndsWithBreak = true;
  for (;;) {
    const int64_t N = Source->Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));
    if (N <= 0) break;
    const std::span<const uint8_t> B(Chunk.data(), static_cast<std::size_t>(N));
    // Whole base64 lines per chunk, so that the lines run on across chunks (a short read is completed).
    if (Base64) {
      std::size_t Have = B.size();
      while (Have % 57 != 0) {
        const int64_t More = Source->Read(Chunk.data() + Have, static_cast<int64_t>(Chunk.size() - Have));
        if (More <= 0) break;
        Have += static_cast<std::size_t>(More);
      }
      Base64Encode(std::span<const uint8_t>(Chunk.data(), Have), Buf, cBase64LineLength);
    } else if (Qp) {
      EncodeQuotedPrintable(B, Buf);
    } else {
      Buf.append(reinterpret_cast<const char*>(B.data()), B.size());
    }
    EndsWithBreak = !Buf.empty() && Buf.back() == '\n';
    MaybeFlush();
  }
  if (!EndsWithBreak) Buf += "\r\n";
}

int32_t TMimeWriter::ParentOf(int32_t Index) const {
  const TIdMessageParts& Parts = *M.MessageParts();
  const int32_t P = Parts.Items(Index)->ParentPart();
  // Only an earlier part can be a parent, so the tree has no cycles.
  if (P < 0 || P >= Index) return -1;
  const TIdMessagePart* Parent = Parts.Items(P);
  return IsMultipartType(Parent->ContentType().view()) ? P : -1;
}

void TMimeWriter::Children(int32_t Parent, const UnicodeString& Boundary) {
  const std::string Delimiter = "--" + ToUTF8(Boundary);
  for (int32_t I = 0; I < M.MessageParts()->Count(); ++I) {
    if (ParentOf(I) != Parent) continue;
    Raw(Delimiter);
    Raw("\r\n");
    Part(I);
  }
  Raw(Delimiter);
  Raw("--\r\n");
}

void TMimeWriter::Part(int32_t Index) {
  TIdMessagePart& P = *M.MessageParts()->Items(Index);
  TInPlace<TIdHeaderList> H(QuoteMIME);
  THeaderValue Type = ParseHeaderValue(P.ResolveContentType(P.ContentType()).view());
  const bool Container = IsMultipartType(Type.Main.view());
  UnicodeString Boundary;
  UnicodeString Text;
  UnicodeString Cte = TrimBlanks(P.ContentTransfer().view());
  auto* Attachment = dynamic_cast<TIdAttachment*>(&P);
  if (Container) {
    Boundary = Type.Param(u"boundary");
    if (Boundary.IsEmpty()) Boundary = NewBoundary();
    Type.SetParam(u"boundary", Boundary);
    Cte = UnicodeString();
  } else if (Attachment) {
    if (!P.FileName().IsEmpty()) Type.SetParam(u"name", P.FileName());
    if (Cte.IsEmpty()) Cte = u"base64";
  } else {
    if (auto* T = dynamic_cast<TIdText*>(&P)) Text = CrLfText(*T->Body());
    UnicodeString Charset = P.CharSet().IsEmpty() ? Type.Param(u"charset") : P.CharSet();
    if (Charset.IsEmpty()) Charset = DefaultCharset(Text.view());
    Type.SetParam(u"charset", Charset);
    if (Cte.IsEmpty()) Cte = AutoTransfer(Text);
  }
  H.AddValue(u"Content-Type", ComposeHeaderValue(Type, QuoteMIME));
  if (!Cte.IsEmpty()) H.AddValue(u"Content-Transfer-Encoding", Cte);
  if (!P.ContentID().IsEmpty()) H.AddValue(u"Content-ID", AngleBracketed(P.ContentID()));
  if (!P.ContentDescription().IsEmpty()) H.AddValue(u"Content-Description", EncodeHeaderText(P.ContentDescription().view()));
  if (!P.ContentLocation().IsEmpty()) H.AddValue(u"Content-Location", P.ContentLocation());
  THeaderValue Disposition = ParseHeaderValue(P.ContentDisposition().view());
  if (Attachment && Disposition.Main.IsEmpty()) Disposition.Main = u"attachment";
  if (Attachment && !P.FileName().IsEmpty()) Disposition.SetParam(u"filename", P.FileName());
  if (!Disposition.Main.IsEmpty()) H.AddValue(u"Content-Disposition", ComposeHeaderValue(Disposition, QuoteMIME));
  H.AddStrings(*P.ExtraHeaders());
  HeaderLines(H);
  Raw("\r\n");
  if (Container) Children(Index, Boundary);
  else if (Attachment) AttachmentContent(*Attachment, Cte);
  else TextContent(Text, Type.Param(u"charset"), Cte);
  MaybeFlush();
}

void TMimeWriter::Write(bool HeadersOnly) {
  M.GenerateHeader();
  HeaderLines(*M.LastGeneratedHeaders());
  Raw("\r\n");
  if (HeadersOnly) {
    Flush();
    return;
  }
  TIdMessageParts& Parts = *M.MessageParts();
  const THeaderValue Type = ParseHeaderValue(M.LastGeneratedHeaders()->Values(u"Content-Type").view());
  if (Parts.Count() == 0) {
    const UnicodeString Text = CrLfText(*M.Body());
    const UnicodeString Cte = M.NoEncode() ? UnicodeString(u"8bit") : M.LastGeneratedHeaders()->Values(u"Content-Transfer-Encoding");
    TextContent(Text, Type.Param(u"charset"), Cte);
  } else if (M.IsMsgSinglePartMime() && Parts.Count() == 1) {
    // The one part is the message's content: its headers were merged into the message's.
    TIdMessagePart& P = *Parts.Items(0);
    const UnicodeString Cte = M.LastGeneratedHeaders()->Values(u"Content-Transfer-Encoding");
    if (auto* A = dynamic_cast<TIdAttachment*>(&P)) AttachmentContent(*A, Cte);
    else if (auto* T = dynamic_cast<TIdText*>(&P)) TextContent(CrLfText(*T->Body()), Type.Param(u"charset"), Cte);
  } else {
    const UnicodeString Boundary = Type.Param(u"boundary");
    M.MIMEBoundary()->Clear();
    M.MIMEBoundary()->Push(Boundary, -1);
    // The body before the first part: a preamble, or with ConvertPreamble a text part of its own.
    if (!M.IsBodyEmpty()) {
      const UnicodeString Text = CrLfText(*M.Body());
      if (M.ConvertPreamble()) {
        const UnicodeString Charset = M.CharSet().IsEmpty() ? DefaultCharset(Text.view()) : M.CharSet();
        const UnicodeString Cte = AutoTransfer(Text);
        Raw("--" + ToUTF8(Boundary) + "\r\n");
        Raw("Content-Type: text/plain; charset=" + ToUTF8(Charset) + "\r\nContent-Transfer-Encoding: " + ToUTF8(Cte) +
            "\r\n\r\n");
        TextContent(Text, Charset, Cte);
      } else {
        TextContent(Text, M.CharSet().IsEmpty() ? DefaultCharset(Text.view()) : M.CharSet(), u"8bit");
        Raw("\r\n");
      }
    }
    Children(-1, Boundary);
  }
  Flush();
}

// ---- TIdMessage ----

TIdMessage::TIdMessage(TComponent* AOwner)
    : TIdBaseComponent(AOwner),
      FHeaders(NewOwnedObject<TIdHeaderList>(QuoteRFC822)),
      FExtraHeaders(NewOwnedObject<TIdHeaderList>(QuoteRFC822)),
      FLastGeneratedHeaders(NewOwnedObject<TIdHeaderList>(QuoteRFC822)),
      FMessageParts(NewOwnedObject<TIdMessageParts>(this)),
      FMIMEBoundary(NewOwnedObject<TIdMIMEBoundary>()),
      FBody(NewOwnedObject<TStringList>()),
      FNewsGroups(NewOwnedObject<TStringList>()),
      FBccList(NewOwnedObject<TIdEMailAddressList>(this)),
      FCCList(NewOwnedObject<TIdEMailAddressList>(this)),
      FFromList(NewOwnedObject<TIdEMailAddressList>(this)),
      FRecipients(NewOwnedObject<TIdEMailAddressList>(this)),
      FReplyTo(NewOwnedObject<TIdEMailAddressList>(this)),
      FSender(NewOwnedObject<TIdEMailAddressItem>()),
      FReceiptRecipient(NewOwnedObject<TIdEMailAddressItem>()) {
  ResetHeaderFields();
}

TIdMessage::~TIdMessage() = default;

void TIdMessage::ResetHeaderFields() {
  FMsgId = FUID = FCharSet = FContentTransferEncoding = FContentDisposition = UnicodeString();
  FOrganization = FReferences = FInReplyTo = FSubject = UnicodeString();
  FContentType = u"text/plain";
  FDate = 0;
  FPriority = mpNormal;
  FEncoding = meDefault;
  FIsEncoded = false;
}

void TIdMessage::AddHeader(const UnicodeString& AValue) { FExtraHeaders->Add(AValue); }

void TIdMessage::Clear() {
  ClearHeader();
  ClearBody();
}

void TIdMessage::ClearBody() {
  FBody->Clear();
  FMessageParts->Clear();
  FMIMEBoundary->Clear();
}

void TIdMessage::ClearHeader() {
  FHeaders->Clear();
  FExtraHeaders->Clear();
  FLastGeneratedHeaders->Clear();
  FBccList->Clear();
  FCCList->Clear();
  FFromList->Clear();
  FRecipients->Clear();
  FReplyTo->Clear();
  FNewsGroups->Clear();
  FSender->SetText(UnicodeString());
  FReceiptRecipient->SetText(UnicodeString());
  ResetHeaderFields();
}

TIdEMailAddressItem* TIdMessage::From() {
  if (FFromList->Count() == 0) FFromList->Add();
  return FFromList->Items(0);
}

void TIdMessage::SetFrom(const TIdEMailAddressItem* Value) {
  // Nil is the assign error, raised before an empty list gets its first item.
  if (!Value) throw EConvertError(ClassesConsts::SAssignError, {u"nil", TIdEMailAddressItem::StaticClass()->Name});
  From()->Assign(Value);
}

void TIdMessage::SetContentType(const UnicodeString& Value) {
  FContentType = Value;
  if (const UnicodeString C = ParseHeaderValue(Value.view()).Param(u"charset"); !C.IsEmpty()) FCharSet = C;
}

void TIdMessage::SetEncoding(int32_t Value) {
  if (Value < meDefault || Value > mePlainText) throw ERangeError(MailConsts::SInvalidEncoding, {Value});
  FEncoding = static_cast<TIdMessageEncoding>(Value);
}

void TIdMessage::SetPriority(int32_t Value) {
  if (Value < mpHighest || Value > mpLowest) throw ERangeError(MailConsts::SInvalidPriority, {Value});
  FPriority = static_cast<TIdMessagePriority>(Value);
}

bool TIdMessage::IsBodyEncodingRequired() const { return NeedsTransferEncoding(CrLfText(*FBody)); }

bool TIdMessage::IsBodyEmpty() const {
  for (int32_t I = 0; I < FBody->Count(); ++I)
    if (!TrimBlanks(FBody->Strings(I).view()).IsEmpty()) return false;
  return true;
}

void TIdMessage::GenerateHeader() {
  FMessageParts->CountParts();
  TIdHeaderList& H = *FLastGeneratedHeaders;
  H.Clear();
  const auto Address = [&H](const char16_t* Name, const TIdEMailAddressList& List) {
    if (List.Count() > 0) H.AddValue(Name, EncodedAddresses(List));
  };
  Address(u"From", *FFromList);
  if (!FSender->Address().IsEmpty()) H.AddValue(u"Sender", EncodedAddress(*FSender));
  Address(u"Reply-To", *FReplyTo);
  Address(u"To", *FRecipients);
  Address(u"Cc", *FCCList);
  if (FNewsGroups->Count() > 0) H.AddValue(u"Newsgroups", FNewsGroups->CommaText());
  if (!FSubject.IsEmpty()) H.AddValue(u"Subject", EncodeHeaderText(SingleLine(FSubject.view()).view()));
  H.AddValue(u"Date", DateTimeToMailDate(FUseNowForDate || FDate == 0 ? Now() : FDate));
  if (!FMsgId.IsEmpty()) H.AddValue(u"Message-Id", AngleBracketed(FMsgId));
  if (!FInReplyTo.IsEmpty()) H.AddValue(u"In-Reply-To", FInReplyTo);
  if (!FReferences.IsEmpty()) H.AddValue(u"References", FReferences);
  if (!FOrganization.IsEmpty()) H.AddValue(u"Organization", EncodeHeaderText(SingleLine(FOrganization.view()).view()));
  if (!FReceiptRecipient->Address().IsEmpty())
    H.AddValue(u"Disposition-Notification-To", EncodedAddress(*FReceiptRecipient));
  if (FPriority != mpNormal) {
    H.AddValue(u"X-Priority", cPriorityTexts[FPriority].XPriority);
    H.AddValue(u"Importance", cPriorityTexts[FPriority].Importance);
  }
  const int32_t PartCount = FMessageParts->Count();
  if (FEncoding != mePlainText || PartCount > 0) H.AddValue(u"MIME-Version", u"1.0");
  THeaderValue Type = ParseHeaderValue(FContentType.view());
  UnicodeString Cte = FContentTransferEncoding;
  if (PartCount == 0) {
    const UnicodeString Text = CrLfText(*FBody);
    if (Type.Main.IsEmpty() || IsMultipartType(Type.Main.view())) Type = THeaderValue{u"text/plain", {}};
    Type.SetParam(u"charset", FCharSet.IsEmpty() ? DefaultCharset(Text.view()) : FCharSet);
    if (Cte.IsEmpty()) Cte = NeedsTransferEncoding(Text) ? u"quoted-printable" : u"7bit";
    if (FNoEncode) Cte = u"8bit";
  } else if (FIsMsgSinglePartMime && PartCount == 1) {
    TIdMessagePart& P = *FMessageParts->Items(0);
    Type = ParseHeaderValue(P.ResolveContentType(P.ContentType()).view());
    if (dynamic_cast<TIdAttachment*>(&P)) {
      if (!P.FileName().IsEmpty()) Type.SetParam(u"name", P.FileName());
      Cte = P.ContentTransfer().IsEmpty() ? UnicodeString(u"base64") : P.ContentTransfer();
    } else {
      const UnicodeString Text = dynamic_cast<TIdText*>(&P) ? CrLfText(*static_cast<TIdText&>(P).Body()) : UnicodeString();
      Type.SetParam(u"charset", P.CharSet().IsEmpty() ? DefaultCharset(Text.view()) : P.CharSet());
      Cte = P.ContentTransfer().IsEmpty() ? UnicodeString(NeedsTransferEncoding(Text) ? u"quoted-printable" : u"7bit")
                                          : P.ContentTransfer();
    }
  } else {
    if (!IsMultipartType(Type.Main.view())) {
      Type = THeaderValue{FMessageParts->AttachmentCount() == 0 && FMessageParts->TextPartCount() > 1
                              ? u"multipart/alternative"
                              : u"multipart/mixed",
                          {}};
    }
    if (Type.Param(u"boundary").IsEmpty()) Type.SetParam(u"boundary", NewBoundary());
    Type.SetParam(u"charset", UnicodeString());
    Cte = UnicodeString();
  }
  H.AddValue(u"Content-Type", ComposeHeaderValue(Type, QuoteMIME));
  if (!Cte.IsEmpty()) H.AddValue(u"Content-Transfer-Encoding", Cte);
  if (!FContentDisposition.IsEmpty()) H.AddValue(u"Content-Disposition", FContentDisposition);
  H.AddStrings(*FExtraHeaders);
}

void TIdMessage::SaveToStream(TStream* AStream, bool AHeadersOnly) {
  if (!AStream) RaiseNilArgument(u"SaveToStream", u"AStream");
  TMimeWriter(*this, *AStream).Write(AHeadersOnly);
}

void TIdMessage::SaveToFile(const UnicodeString& AFileName, bool AHeadersOnly) {
  auto File = New<TFileStream>(AFileName, fmCreate);
  SaveToStream(File.get(), AHeadersOnly);
}

void TIdMessage::LoadFromFile(const UnicodeString& AFileName, bool AHeadersOnly) {
  auto File = New<TFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(File.get(), AHeadersOnly);
}

void TIdMessage::DoCreateAttachment(const TStrings* AHeaders, TIdAttachment*& VAttachment) {
  auto* Part = static_cast<TIdAttachmentFile*>(MakeCollectionItem(TIdAttachmentFile::StaticClass(), nullptr));
  try {
    Part->CreateTempFile(FAttachmentTempDirectory);
    if (AHeaders) Part->Headers()->AddStrings(*AHeaders);
  } catch (...) {
    delete Part;
    throw;
  }
  Part->SetCollection(FMessageParts.get());
  VAttachment = Part;
}

}  // namespace Vesk
