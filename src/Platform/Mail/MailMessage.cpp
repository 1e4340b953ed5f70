// The message: its fields, header generation and the writer of its MIME text.
#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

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
// Base64 lines of 76 characters carry 57 bytes, uuencoded lines 45; attachments are read in whole lines
// of either.
constexpr int32_t cBase64LineLength = 76;
constexpr std::size_t cBase64LineBytes = 57;
constexpr std::size_t cAttachmentChunk = cBase64LineBytes * cUULineBytes * 23;

// The value of header Name: text that is not printable ASCII goes out as encoded words, whatever the
// header, so that no control and no raw 8-bit byte reaches a header line.
UnicodeString HeaderText(std::u16string_view Name, const UnicodeString& Value) {
  return EncodeHeaderText(SingleLine(Value.view()).view(), Name.size() + 2);
}

void AddText(TIdHeaderList& H, const char16_t* Name, const UnicodeString& Value) {
  H.AddValue(Name, HeaderText(Name, Value));
}

// Unstructured text that a load read (Read: the headers as read) goes out as it was read, where it still
// decodes to Value and fits a header line as it is: encoded words keep their charset, also one that
// nothing here converts (whose words Value holds undecoded).
void AddTextAsRead(TIdHeaderList& H, const char16_t* Name, const UnicodeString& Value,
                   const TIdHeaderList& Read) {
  if (Read.IndexOfName(Name) >= 0) {
    const UnicodeString R = Read.Values(Name);
    if (FitsHeaderLine(R.view()) && DecodeHeaderText(R.view()) == Value) {
      H.AddValue(Name, R);
      return;
    }
  }
  AddText(H, Name, Value);
}

bool IsControlCharacter(char16_t C) noexcept { return (C < 0x20 && C != u'\t') || C == 0x7F; }

// The value a load read for header Name as it goes out again: as it is, or as encoded words where it
// holds a control, which no header line carries.
UnicodeString AsRead(std::u16string_view Name, const UnicodeString& Value) {
  const std::u16string_view V = Value.view();
  if (std::none_of(V.begin(), V.end(), IsControlCharacter)) return Value;
  return EncodeHeaderText(V, Name.size() + 2);
}

// An identifier (Message-Id, Content-ID) in angle brackets. One that holds a line break, a control, a
// blank or a non-ASCII character is no identifier: refused naming Member, the header and the identifier,
// unless it is the one a load read (Read: the headers as read), which goes out as it was read.
UnicodeString Identifier(const char16_t* Member, const char16_t* Name, const UnicodeString& Id,
                         const TIdHeaderList& Read) {
  const UnicodeString T = TrimBlanks(Id.view());
  const std::u16string_view V = T.view();
  const char16_t* Reason = nullptr;
  for (std::size_t I = 0; I < V.size() && !Reason; ++I) {
    if (V[I] == u'\r' || V[I] == u'\n') Reason = MailConsts::SAddressLineBreak;
    else if (V[I] < 0x20 || V[I] == 0x7F || (V[I] >= 0x80 && V[I] <= 0x9F))
      Reason = MailConsts::SAddressControl;
    else if (V[I] == u' ') Reason = MailConsts::SIdentifierBlank;
    else if (V[I] >= 0x80) Reason = MailConsts::SIdentifierNonAscii;
  }
  if (Reason) {
    if (Read.IndexOfName(Name) >= 0 && StripAngles(Read.Values(Name)) == Id)
      return AsRead(Name, Read.Values(Name));
    throw EIdMessageException(MailConsts::SIdentifierRefused, {Member, Name, ShownText(Id.view()), Reason});
  }
  if (T.IsEmpty() || T[0] == u'<') return T;
  return u"<" + T + u">";
}

// A structured value ("attachment; filename=...") as it is where it is printable ASCII, else composed
// again: its main value as encoded words, its parameters RFC 2231-encoded.
UnicodeString StructuredText(const UnicodeString& Value) {
  const UnicodeString Line = SingleLine(Value.view());
  if (IsPrintableAscii(Line.view())) return Line;
  return ComposeHeaderValue(ParseHeaderValue(Line.view()), QuoteMIME);
}

// An address as a header carries it: the address through the envelope's check (comments dropped, an
// international domain in its IDNA form), so that no address adds a header or a recipient; the display
// name as it is where it is plain text, else as encoded words.
UnicodeString HeaderAddress(const TIdEMailAddressItem& Item, const char16_t* Member, const char16_t* Role,
                            bool AllowUtf8) {
  bool Utf8 = false;
  const UnicodeString Address = UTF8ToUnicode(WireAddress(Item.Address(), Member, Role, Utf8));
  if (Utf8 && !AllowUtf8)
    throw EIdException(MailConsts::SAddressNeedsSMTPUTF8, {Member, Role, ShownText(Item.Address().view())});
  if (Item.Name().IsEmpty()) return Address;
  const UnicodeString Name = SingleLine(Item.Name().view());
  return (IsPlainHeaderText(Name.view()) ? QuotedDisplayName(Name.view()) : EncodeHeaderText(Name.view())) +
         u" <" + Address + u">";
}

UnicodeString HeaderAddresses(const TIdEMailAddressList& List, const char16_t* Member, const char16_t* Role,
                              bool AllowUtf8) {
  std::u16string R;
  for (int32_t I = 0; I < List.Count(); ++I) {
    if (I > 0) R += u", ";
    R += HeaderAddress(*List.Items(I), Member, Role, AllowUtf8).view();
  }
  return UnicodeString(R);
}

// The value of address header Name as a load read it (Read: the headers as read), where the message
// keeps it: its addresses are still those read (Items), and the message could not write them again
// itself, as they hold a group (which an address list does not hold), an address the rule refuses, or a
// display name with an encoded word left undecoded (of a charset that nothing here converts; written
// again it would be encoded once more). Repeated To, Cc, Bcc or Reply-To fields go out as one.
// Empty where the header is written from the addresses, checked. Single: a header of one address.
std::optional<UnicodeString> AddressesAsRead(const TIdHeaderList& Read, const char16_t* Name,
                                             const std::vector<const TIdEMailAddressItem*>& Items,
                                             bool Single) {
  if (Read.IndexOfName(Name) < 0) return std::nullopt;
  const UnicodeString Value = AddressFieldValue(Read, Name);
  auto Loaded = New<TIdEMailAddressList>();
  bool Group = false;
  if (Single) LoadAddress(*Loaded->Add(), Value);
  else Group = LoadAddressList(*Loaded, Value);
  if (Loaded->Count() != static_cast<int32_t>(Items.size())) return std::nullopt;
  bool Unwritable = Group;
  for (int32_t I = 0; I < Loaded->Count(); ++I) {
    const TIdEMailAddressItem& L = *Loaded->Items(I);
    if (L.Address() != Items[I]->Address() || L.Name() != Items[I]->Name()) return std::nullopt;
    if (LooksEncoded(L.Name().view())) Unwritable = true;
    try {
      bool Utf8 = false;
      WireAddress(L.Address(), u"", u"", Utf8);
    } catch (const EIdException&) {
      Unwritable = true;
    }
  }
  if (!Unwritable) return std::nullopt;
  return AsRead(Name, Value);
}

// A random boundary; Lead is its first character.
UnicodeString NewBoundary(char Lead = '=') {
  std::random_device Device;
  std::mt19937_64 Random((uint64_t(Device()) << 32) ^ Device());
  char Buf[40];
  std::snprintf(Buf, sizeof Buf, "%c_Morvane_%016llx%08llx", Lead, static_cast<unsigned long long>(Random()),
                static_cast<unsigned long long>(Random() & 0xFFFFFFFF));
  return U(Buf);
}

bool IsMultipartType(std::u16string_view ContentType) { return StartsText(u"multipart/", TrimBlanks(ContentType).view()); }

// The lines of a list as CR LF text, each line ended; a lone CR or LF inside a line is a line end too,
// so that text goes out with CR LF line ends only (RFC 5322 §2.3).
UnicodeString CrLfText(const TStrings& Lines) {
  std::u16string R;
  for (int32_t I = 0; I < Lines.Count(); ++I) {
    const UnicodeString L = Lines.Strings(I);
    const std::u16string_view V = L.view();
    for (std::size_t K = 0; K < V.size(); ++K) {
      if (V[K] == u'\r' || V[K] == u'\n') {
        if (V[K] == u'\r' && K + 1 < V.size() && V[K + 1] == u'\n') ++K;
        R += u"\r\n";
      } else {
        R += V[K];
      }
    }
    R += u"\r\n";
  }
  return UnicodeString(R);
}

bool SameCte(const UnicodeString& Cte, const char16_t* Name) {
  return SameText(TrimBlanks(Cte.view()).view(), Name);
}
bool IsEncodingCte(const UnicodeString& Cte) {
  return SameCte(Cte, u"base64") || SameCte(Cte, u"quoted-printable") || IsUUEncodeCte(Cte.view());
}

// Checks bytes that are to go out unencoded, line by line, as they come in pieces: no NUL, 8-bit bytes
// only where allowed, CR and LF only as CR LF (or, with AnyLineEnd, each as a line end, which the writer
// makes CR LF), lines of at most 998 octets, and no line that starts with the delimiter of an enclosing
// multipart ("--" and the boundary).
class TRawCheck {
 public:
  TRawCheck(bool Allow8Bit, const std::vector<std::string>& Delimiters, bool AnyLineEnd = false)
      : F8Bit(Allow8Bit), FAnyLineEnd(AnyLineEnd), FDelimiters(Delimiters) {}
  void Add(std::span<const uint8_t> Bytes) {
    for (const uint8_t B : Bytes) {
      if (!FFits) return;
      if (FPendingCr) {
        FPendingCr = false;
        if (B != '\n' && !FAnyLineEnd) FFits = false;
        EndLine();
        if (B == '\n') continue;
      }
      if (B == '\r') {
        FPendingCr = true;
        continue;
      }
      if (B == '\n' && FAnyLineEnd) {
        EndLine();
        continue;
      }
      if (B >= 0x80) FHas8Bit = true;
      if (B == '\n' || B == 0 || (B >= 0x80 && !F8Bit)) {
        FFits = false;
        continue;
      }
      if (++FLength > 998) FFits = false;
      if (FLine.size() < cLineStartKept) FLine.push_back(static_cast<char>(B));
    }
  }
  bool Fits() {
    if (FPendingCr && !FAnyLineEnd) FFits = false;
    EndLine();
    return FFits;
  }
  bool Has8Bit() const noexcept { return FHas8Bit; }

 private:
  static constexpr std::size_t cLineStartKept = 80;
  void EndLine() {
    for (const std::string& D : FDelimiters)
      if (std::string_view(FLine).starts_with(D) || (FLine.size() == cLineStartKept && D.starts_with(FLine)))
        FFits = false;
    FLine.clear();
    FLength = 0;
  }
  bool F8Bit;
  bool FAnyLineEnd;
  const std::vector<std::string>& FDelimiters;
  std::string FLine;
  std::size_t FLength = 0;
  bool FPendingCr = false;
  bool FFits = true;
  bool FHas8Bit = false;
};

// The transfer encoding of text bytes: what was asked, unless the bytes cannot go out unencoded that way
// (then quoted-printable); nothing asked gives 7bit where the bytes allow it.
UnicodeString TextTransfer(std::span<const uint8_t> Bytes, const UnicodeString& Asked,
                           const std::vector<std::string>& Delimiters) {
  if (IsEncodingCte(Asked)) return TrimBlanks(Asked.view());
  const bool Auto = TrimBlanks(Asked.view()).IsEmpty();
  TRawCheck Check(!Auto && !SameCte(Asked, u"7bit"), Delimiters);
  Check.Add(Bytes);
  if (!Check.Fits()) return u"quoted-printable";
  return Auto ? UnicodeString(u"7bit") : TrimBlanks(Asked.view());
}

// The transfer encoding of an attachment: base64 unless another is asked; content asked to go out
// unencoded goes out base64 when its bytes could not arrive as they are. The body of a message/* part
// (Message) goes out unencoded whatever was asked, 7bit or 8bit as its bytes are, its line ends as CR LF
// (a message read from a file may have LF alone): readers take it as a message only so (RFC 2046 5.2).
// Only where no line could carry it (a NUL, a line over 998 octets) does it go out base64, its bytes
// kept.
UnicodeString AttachmentTransfer(TIdAttachment& Part, const UnicodeString& Asked,
                                 const std::vector<std::string>& Delimiters, bool Message) {
  if (!Message && TrimBlanks(Asked.view()).IsEmpty()) return u"base64";
  if (!Message && IsEncodingCte(Asked)) return TrimBlanks(Asked.view());
  TStream* Source = Part.OpenLoadStream();
  TRawCheck Check(Message || !SameCte(Asked, u"7bit"), Delimiters, Message);
  std::vector<uint8_t> Chunk(cAttachmentChunk);
  for (;;) {
    const int64_t N = Source->Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));
    if (N <= 0) break;
    Check.Add(std::span<const uint8_t>(Chunk.data(), static_cast<std::size_t>(N)));
  }
  if (!Check.Fits()) return u"base64";
  if (Message) return Check.Has8Bit() ? u"8bit" : u"7bit";
  return TrimBlanks(Asked.view());
}

std::vector<std::string> DelimiterOf(const UnicodeString& Boundary) { return {"--" + ToUTF8(Boundary)}; }

// A boundary that is neither one of the enclosing ones nor a prefix of one, nor has one as its prefix:
// every delimiter line then belongs to exactly one multipart.
bool BoundaryClashes(const std::string& Delimiter, const std::vector<std::string>& Enclosing) {
  return std::any_of(Enclosing.begin(), Enclosing.end(), [&](const std::string& E) {
    return Delimiter.starts_with(E) || E.starts_with(Delimiter);
  });
}

// A structured value (Content-Type, Content-Disposition) of part P: Own, what its properties give, with
// the parameters of the header that a load read (P's Headers) where the main value is still the one
// read, so that those that no property holds (format=flowed, method=REQUEST, x-unix-mode, size=) go out
// again; the properties' own parameters replace theirs.
THeaderValue WithReadParams(THeaderValue Own, const TIdMessagePart& P, const char16_t* Name) {
  const TIdHeaderList& Read = *P.Headers();
  if (Read.IndexOfName(Name) < 0) return Own;
  THeaderValue R = ParseHeaderValue(Read.Values(Name).view());
  if (!SameText(R.Main.view(), TrimBlanks(Own.Main.view()).view())) return Own;
  R.Main = Own.Main;
  for (const auto& [Param, Value] : Own.Params) R.SetParam(Param, Value);
  return R;
}

// The media type of part P and its parameters (WithReadParams).
THeaderValue PartContentType(const TIdMessagePart& P) {
  return WithReadParams(ParseHeaderValue(P.ResolveContentType(P.ContentType()).view()), P, u"Content-Type");
}

// Whether part P has a file name other than the one a load gave it: then it goes out as name= and
// filename=; else those go out as they were read (a name= that differs from the filename= too).
bool FileNameChanged(const TIdMessagePart& P) {
  return !P.FileName().IsEmpty() && P.FileName() != PartFileName(*P.Headers());
}

// A media type that is not printable ASCII is none: written as encoded words it would read back as
// another kind of content. It gives way to Default (text/plain, as readers take a type they cannot
// read, RFC 2045 5.2; multipart/mixed for a multipart; application/octet-stream for an attachment).
void KeepReadableType(THeaderValue& Type, const char16_t* Default) {
  if (!IsPrintableAscii(Type.Main.view())) Type.Main = Default;
}

// A media type that would swallow the parameters after it (an open quote in "multipart/x\"") gives way
// to multipart/mixed, so that the boundary reads back as it is written.
void KeepBoundaryReadable(THeaderValue& Type) {
  if (ParseHeaderValue(ComposeHeaderValue(Type, QuoteMIME).view()).Param(u"boundary") !=
      Type.Param(u"boundary"))
    Type.Main = u"multipart/mixed";
}

// Extra header lines after the generated ones: each stays a header line of its own. A line break at
// the start of a line does not make it a continuation, nor does a continuation continue a header that
// is not of the same list (either would add its text to the generated header above it); empty lines,
// which would end the header, are left out. A line that is not "name: value" is refused naming Member
// and the line: every reader would take it for the start of the body; so is a line of a field that the
// Owner ("message", "part") writes itself (IsOwnField), which would go out twice. A header whose text is
// not printable ASCII (8-bit text, controls), or holds what readers decode as an encoded word, goes out
// with its value as encoded words; but a header as a load read it (its lines are in Read) goes out as it
// was read, where its lines can carry it.
void AddExtraHeaders(TIdHeaderList& H, const TStrings& Extra, const char16_t* Member, const TStrings& Read,
                     bool (*IsOwnField)(std::u16string_view) noexcept, const char16_t* Owner) {
  UnicodeString FirstRaw;
  std::vector<UnicodeString> Lines;  // the header's first line and its continuations
  const auto Flush = [&] {
    if (Lines.empty()) return;
    const std::u16string_view First = Lines[0].view();
    const std::size_t Colon = First.find(u':');
    if (Colon == std::u16string_view::npos || !IsFieldName(First.substr(0, Colon)))
      throw EIdMessageException(MailConsts::SBadHeaderLine, {Member, ShownText(FirstRaw.view())});
    if (IsOwnField(First.substr(0, Colon)))
      throw EIdMessageException(MailConsts::SOwnFieldInExtraHeaders,
                                {Member, ShownText(FirstRaw.view()), Owner});
    const bool Printable = std::all_of(Lines.begin(), Lines.end(),
                                       [](const UnicodeString& L) { return IsPrintableAscii(L.view()); });
    const bool AsRead =
        std::all_of(Lines.begin(), Lines.end(), [&](const UnicodeString& L) { return Read.IndexOf(L) >= 0; });
    // As read, a header goes out as it is where its lines can carry it as they are: a word too long for
    // any line is encoded instead, so that what a load read never makes a save fail.
    const bool Fits = std::all_of(Lines.begin(), Lines.end(),
                                  [](const UnicodeString& L) { return FitsHeaderLine(L.view()); });
    if (Printable &&
        ((AsRead && Fits) || (!AsRead && std::none_of(Lines.begin(), Lines.end(), [](const UnicodeString& L) {
           return LooksEncoded(L.view());
         })))) {
      for (const UnicodeString& L : Lines) H.Add(L);
    } else {
      std::u16string Value(First.substr(Colon + 1));
      for (std::size_t K = 1; K < Lines.size(); ++K) Value += Lines[K].view();
      const UnicodeString Name(First.substr(0, Colon));
      H.AddValue(Name, EncodeHeaderText(TrimBlanks(Value).view(), Name.size() + 2));
    }
    Lines.clear();
  };
  for (int32_t I = 0; I < Extra.Count(); ++I) {
    const UnicodeString Raw = Extra.Strings(I);
    const UnicodeString Line = SingleLine(Raw.view());
    if (TrimBlanks(Line.view()).IsEmpty()) continue;
    const bool Continuation = !Lines.empty() && (Raw[0] == u' ' || Raw[0] == u'\t');
    if (!Continuation) {
      Flush();
      FirstRaw = Raw;
    }
    Lines.push_back(Continuation ? Line : TrimBlanks(Line.view()));
  }
  Flush();
}

}  // namespace

// The writer of a message's text. The constructor puts together everything but the attachments'
// content: it generates and checks every header (a header that cannot be folded under the limit is
// refused there) and encodes the text parts, so that a sender can refuse a message before it sends a
// command. WriteTo then writes the text, reading each attachment's content as it goes.
struct TMimeWriter::TPiece {
  std::string Text;
  TIdAttachment* Attachment;
  UnicodeString Cte;
  // A delimiter follows: the line break before it is the delimiter's, so unencoded content always gets
  // one of its own.
  bool Delimited;
};

TMimeWriter::TMimeWriter(TIdMessage& Msg, bool HeadersOnly, const char16_t* Member, bool Utf8)
    : M(Msg), FMember(Member), FUtf8(Utf8) {
  // GenerateHeader names the member it serves and knows what the addresses may hold, for this call only.
  struct TContext {
    TIdMessage& M;
    ~TContext() {
      M.FHeaderMember = u"GenerateHeader";
      M.FUtf8Headers = true;
    }
  } Context{M};
  M.FHeaderMember = Member;
  M.FUtf8Headers = Utf8;
  M.GenerateHeader();
  HeaderLines(*M.LastGeneratedHeaders());
  Buf += "\r\n";
  if (!HeadersOnly) Body();
  FPieces.push_back({std::move(Buf), nullptr, {}, false});
  Buf.clear();
}

TMimeWriter::~TMimeWriter() = default;

void TMimeWriter::HeaderLines(const TStrings& Lines) {
  // Header lines go out each on a line of its own whatever it holds; a line over 78 octets is folded at
  // its blanks, and one that stays over 998 is refused with its header's name. The values were made
  // printable ASCII before (encoded words, RFC 2231 parameters, IDNA domains); a control that is still
  // there is refused, and so is 8-bit text (a non-ASCII local part) where the server takes no UTF-8.
  // A line that holds an encoded word is folded within 76 (RFC 2047 2).
  constexpr std::size_t cPlainFold = 78, cEncodedFold = 76, cLimit = 998;
  std::string Name;
  for (int32_t I = 0; I < Lines.Count(); ++I) {
    const std::string L = ToUTF8(SingleLine(Lines.Strings(I).view()));
    if (L.empty()) continue;
    const std::size_t cFold = L.find("=?") != std::string::npos ? cEncodedFold : cPlainFold;
    const bool FirstLine = L[0] != ' ' && L[0] != '\t';
    if (FirstLine) Name = L.substr(0, std::min(L.find(':'), std::size_t(64)));
    for (const char C : L) {
      const auto B = static_cast<uint8_t>(C);
      if ((B < 0x20 && B != '\t') || B == 0x7F)
        throw EIdMessageException(MailConsts::SHeaderControl,
                                  {FMember, ShownText(UTF8ToUnicode(Name).view())});
      if (B >= 0x80 && !FUtf8)
        throw EIdMessageException(MailConsts::SHeaderNeedsSMTPUTF8,
                                  {FMember, ShownText(UTF8ToUnicode(Name).view())});
      if (B >= 0x80) FUtf8Written = true;
    }
    // The value of a header's first line starts after its colon: a fold before the value's first word
    // would leave the header empty on its first line and start the value with a blank.
    std::size_t ValueStart = FirstLine && L.find(':') != std::string::npos ? L.find(':') + 1 : 0;
    std::string_view Rest = L;
    while (Rest.size() > cFold) {
      // The last blank that keeps the piece within 78, else the first after it; a blank that starts the
      // piece or follows only blanks is no place to fold.
      std::size_t Cut = std::string_view::npos, Later = std::string_view::npos;
      bool Text = false;
      for (std::size_t K = 0; K < Rest.size(); ++K) {
        const bool Blank = Rest[K] == ' ' || Rest[K] == '\t';
        if (Blank && Text && K > 0) {
          if (K <= cFold) Cut = K;
          else if (Later == std::string_view::npos) Later = K;
        }
        if (!Blank && K >= ValueStart) Text = true;
        if (Later != std::string_view::npos) break;
      }
      ValueStart = 0;
      if (Cut == std::string_view::npos) Cut = Later;
      if (Cut == std::string_view::npos) break;
      if (Cut > cLimit) break;
      Buf.append(Rest.substr(0, Cut)).append("\r\n");
      Rest = Rest.substr(Cut);
    }
    if (Rest.size() > cLimit)
      throw EIdMessageException(MailConsts::SHeaderTooLong, {UTF8ToUnicode(Name), int32_t(cLimit)});
    Buf.append(Rest).append("\r\n");
  }
}

void TMimeWriter::TextContent(std::span<const uint8_t> Bytes, const UnicodeString& Cte) {
  if (SameCte(Cte, u"base64")) {
    Base64Encode(Bytes, Buf, cBase64LineLength);
  } else if (IsUUEncodeCte(Cte.view())) {
    UUEncodeBegin(u"text.txt", Buf);
    UUEncodeLines(Bytes, Buf);
    UUEncodeEnd(Buf);
  } else if (SameCte(Cte, u"quoted-printable")) {
    EncodeQuotedPrintable(Bytes, Buf);
    if (!Buf.empty() && Buf.back() != '\n') Buf += "\r\n";
  } else {
    Buf.append(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    if (!Bytes.empty() && Bytes.back() != '\n') Buf += "\r\n";
  }
}

void TMimeWriter::Attachment(TIdAttachment& Part, const UnicodeString& Cte, bool Delimited) {
  FPieces.push_back({std::move(Buf), &Part, Cte, Delimited});
  Buf.clear();
}

void TMimeWriter::AttachmentContent(TStream& S, TIdAttachment& Part, const UnicodeString& Cte,
                                    bool Delimited) {
  TStream* Source = Part.OpenLoadStream();
  const bool Base64 = SameCte(Cte, u"base64");
  const bool Qp = SameCte(Cte, u"quoted-printable");
  const bool UU = IsUUEncodeCte(Cte.view());
  const std::size_t LineBytes = Base64 ? cBase64LineBytes : UU ? cUULineBytes : 1;
  std::vector<uint8_t> Chunk(cAttachmentChunk);
  std::string Out;
  if (UU) UUEncodeBegin(Part.FileName().view(), Out);
  bool EndsWithBreak = true;
  bool PendingCr = false;
  const auto Flush = [&] {
    if (!Out.empty()) S.WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
    Out.clear();
  };
  for (;;) {
    const int64_t N = Source->Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));
    if (N <= 0) break;
    const std::span<const uint8_t> B(Chunk.data(), static_cast<std::size_t>(N));
    // Whole base64 or uuencoded lines per chunk, so that the lines run on across chunks (a short read is
    // completed).
    if (Base64 || UU) {
      std::size_t Have = B.size();
      while (Have % LineBytes != 0) {
        const int64_t More = Source->Read(Chunk.data() + Have, static_cast<int64_t>(Chunk.size() - Have));
        if (More <= 0) break;
        Have += static_cast<std::size_t>(More);
      }
      const std::span<const uint8_t> Lines(Chunk.data(), Have);
      if (Base64) Base64Encode(Lines, Out, cBase64LineLength);
      else UUEncodeLines(Lines, Out);
    } else if (Qp) {
      EncodeQuotedPrintable(B, Out);
    } else {
      // Every line end as CR LF: AttachmentTransfer let only a message's body through with others.
      for (const uint8_t C : B) {
        if (PendingCr && C != '\n') Out += "\r\n";
        PendingCr = C == '\r';
        if (C == '\n') Out += "\r\n";
        else if (C != '\r') Out += static_cast<char>(C);
      }
    }
    EndsWithBreak = !PendingCr && !Out.empty() && Out.back() == '\n';
    if (Out.size() >= cFlushSize) Flush();
  }
  if (PendingCr) {
    Out += "\r\n";
    EndsWithBreak = true;
  }
  if (UU) UUEncodeEnd(Out);
  // The line break before a delimiter is the delimiter's (RFC 2046 5.1.1): content that ends with a line
  // break of its own, unencoded or quoted-printable, gets one more, so that its last one reads back.
  else if (!EndsWithBreak || (Delimited && !Base64)) Out += "\r\n";
  Flush();
}

int32_t TMimeWriter::ParentOf(int32_t Index) const {
  const TIdMessageParts& Parts = *M.MessageParts();
  const int32_t P = Parts.Items(Index)->ParentPart();
  // Only an earlier part can be a parent, so the tree has no cycles.
  if (P < 0 || P >= Index) return -1;
  const TIdMessagePart* Parent = Parts.Items(P);
  return IsMultipartType(Parent->ContentType().view()) ? P : -1;
}

void TMimeWriter::Children(int32_t Parent, std::vector<std::string>& Enclosing) {
  const std::string Delimiter = Enclosing.back();
  for (int32_t I = 0; I < M.MessageParts()->Count(); ++I) {
    if (ParentOf(I) != Parent) continue;
    Buf += Delimiter;
    Buf += "\r\n";
    Part(I, Enclosing);
  }
  Buf += Delimiter;
  Buf += "--\r\n";
}

void TMimeWriter::Part(int32_t Index, std::vector<std::string>& Enclosing) {
  TIdMessagePart& P = *M.MessageParts()->Items(Index);
  TInPlace<TIdHeaderList> H(QuoteMIME);
  THeaderValue Type = PartContentType(P);
  const bool Container = IsMultipartType(Type.Main.view());
  std::string Delimiter;
  TBytes Bytes;
  UnicodeString Cte = TrimBlanks(P.ContentTransfer().view());
  auto* Attachment = dynamic_cast<TIdAttachment*>(&P);
  if (Container) {
    UnicodeString Boundary = Type.Param(u"boundary");
    // A nested multipart never takes a boundary of one around it: its closing delimiter would close that
    // one too.
    // An enclosing boundary that is a prefix of ours ("=", say) clashes with every boundary of the same
    // start, so another first character is tried until one is free.
    for (const char* Lead = "=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
         !IsWritableBoundary(Boundary.view()) || BoundaryClashes("--" + ToUTF8(Boundary), Enclosing);
         ++Lead) {
      if (!*Lead) throw EIdMessageException(MailConsts::SNoFreeBoundary);
      Boundary = NewBoundary(*Lead);
    }
    Delimiter = "--" + ToUTF8(Boundary);
    KeepReadableType(Type, u"multipart/mixed");
    Type.SetParam(u"boundary", Boundary);
    KeepBoundaryReadable(Type);
    Cte = UnicodeString();
  } else if (Attachment) {
    if (FileNameChanged(P)) Type.SetParam(u"name", P.FileName());
    KeepReadableType(Type, u"application/octet-stream");
    // Opened once here, so that a content that cannot be read fails before anything is written.
    Attachment->OpenLoadStream();
    Cte = AttachmentTransfer(*Attachment, Cte, Enclosing, IsMessageType(Type.Main.view()));
  } else {
    UnicodeString Text;
    if (auto* T = dynamic_cast<TIdText*>(&P)) Text = CrLfText(*T->Body());
    KeepReadableType(Type, u"text/plain");
    UnicodeString Charset = P.CharSet().IsEmpty() ? Type.Param(u"charset") : P.CharSet();
    if (Charset.IsEmpty()) Charset = DefaultCharset(Text.view());
    Type.SetParam(u"charset", Charset);
    Bytes = CharsetEncoding(Charset.view())->GetBytes(Text.view());
    Cte = TextTransfer(Bytes, Cte, Enclosing);
  }
  H.AddValue(u"Content-Type", ComposeHeaderValue(Type, QuoteMIME));
  if (!Cte.IsEmpty()) AddText(H, u"Content-Transfer-Encoding", Cte);
  if (!P.ContentID().IsEmpty())
    H.AddValue(u"Content-ID", Identifier(FMember, u"Content-ID", P.ContentID(), *P.Headers()));
  if (!P.ContentDescription().IsEmpty())
    AddTextAsRead(H, u"Content-Description", P.ContentDescription(), *P.Headers());
  if (!P.ContentLocation().IsEmpty()) AddText(H, u"Content-Location", P.ContentLocation());
  THeaderValue Disposition =
      WithReadParams(ParseHeaderValue(P.ContentDisposition().view()), P, u"Content-Disposition");
  // A part read without a disposition (an inline image of a related part, an enclosed message) goes
  // out without one, unless it gets a file name of its own.
  if (Attachment && Disposition.Main.IsEmpty() && (FileNameChanged(P) || P.Headers()->Count() == 0))
    Disposition.Main = u"attachment";
  if (Attachment && FileNameChanged(P)) Disposition.SetParam(u"filename", P.FileName());
  if (!Disposition.Main.IsEmpty()) H.AddValue(u"Content-Disposition", ComposeHeaderValue(Disposition, QuoteMIME));
  AddExtraHeaders(H, *P.ExtraHeaders(), FMember, *P.Headers(), IsPartField, u"part");
  HeaderLines(H);
  Buf += "\r\n";
  if (Container) {
    Enclosing.push_back(Delimiter);
    Children(Index, Enclosing);
    Enclosing.pop_back();
  } else if (Attachment) {
    this->Attachment(*Attachment, Cte, true);
  } else {
    TextContent(Bytes, Cte);
  }
}

void TMimeWriter::Body() {
  TIdMessageParts& Parts = *M.MessageParts();
  const THeaderValue Type = ParseHeaderValue(M.LastGeneratedHeaders()->Values(u"Content-Type").view());
  const UnicodeString Cte = M.LastGeneratedHeaders()->Values(u"Content-Transfer-Encoding");
  const auto Text = [&](const TStrings& Lines) {
    const TBytes Bytes = CharsetEncoding(Type.Param(u"charset").view())->GetBytes(CrLfText(Lines).view());
    TextContent(Bytes, Cte);
  };
  if (Parts.Count() == 0) {
    Text(*M.Body());
  } else if (M.IsSinglePart()) {
    // The one part is the message's content: its headers were merged into the message's.
    TIdMessagePart& P = *Parts.Items(0);
    if (auto* A = dynamic_cast<TIdAttachment*>(&P)) {
      A->OpenLoadStream();
      Attachment(*A, Cte, false);
    } else if (auto* T = dynamic_cast<TIdText*>(&P)) Text(*T->Body());
  } else {
    const UnicodeString Boundary = Type.Param(u"boundary");
    std::vector<std::string> Enclosing = DelimiterOf(Boundary);
    M.MIMEBoundary()->Clear();
    M.MIMEBoundary()->Push(Boundary, -1);
    // The body before the first part: a preamble, or with ConvertPreamble a text part of its own.
    if (!M.IsBodyEmpty()) {
      const UnicodeString Body = CrLfText(*M.Body());
      const UnicodeString Charset = M.CharSet().IsEmpty() ? DefaultCharset(Body.view()) : M.CharSet();
      const TBytes Bytes = CharsetEncoding(Charset.view())->GetBytes(Body.view());
      if (M.ConvertPreamble()) {
        const UnicodeString PartCte = TextTransfer(Bytes, UnicodeString(), Enclosing);
        Buf += Enclosing.back() + "\r\n";
        Buf += "Content-Type: text/plain; charset=" + ToUTF8(SingleLine(Charset.view())) +
               "\r\nContent-Transfer-Encoding: " + ToUTF8(PartCte) + "\r\n\r\n";
        TextContent(Bytes, PartCte);
      } else {
        // GenerateHeader chose a boundary that the preamble does not hold.
        TextContent(Bytes, u"8bit");
        Buf += "\r\n";
      }
    }
    Children(-1, Enclosing);
  }
}

void TMimeWriter::WriteTo(TStream& S) {
  for (TPiece& P : FPieces) {
    if (!P.Text.empty()) S.WriteBuffer(P.Text.data(), static_cast<int64_t>(P.Text.size()));
    if (P.Attachment) AttachmentContent(S, *P.Attachment, P.Cte, P.Delimited);
  }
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

bool TIdMessage::IsBodyEncodingRequired() const {
  const UnicodeString Text = CrLfText(*FBody);
  const TBytes Bytes =
      CharsetEncoding(FCharSet.IsEmpty() ? DefaultCharset(Text.view()).view() : FCharSet.view())
          ->GetBytes(Text.view());
  return !SameCte(TextTransfer(Bytes, UnicodeString(), {}), u"7bit");
}

bool TIdMessage::IsSinglePart() const {
  return FIsMsgSinglePartMime && FMessageParts->Count() == 1 && IsBodyEmpty();
}

bool TIdMessage::IsBodyEmpty() const {
  for (int32_t I = 0; I < FBody->Count(); ++I)
    if (!TrimBlanks(FBody->Strings(I).view()).IsEmpty()) return false;
  return true;
}

void TIdMessage::GenerateHeader() {
  FMessageParts->CountParts();
  TIdHeaderList& H = *FLastGeneratedHeaders;
  H.Clear();
  // An address header that a load read goes out as it was read where the message keeps it
  // (AddressesAsRead); else from the addresses, each checked.
  const auto Address = [&](const char16_t* Name, const TIdEMailAddressList& List, const char16_t* Role) {
    std::vector<const TIdEMailAddressItem*> Items;
    for (int32_t I = 0; I < List.Count(); ++I) Items.push_back(List.Items(I));
    if (const auto Read = AddressesAsRead(*FHeaders, Name, Items, false)) H.AddValue(Name, *Read);
    else if (List.Count() > 0) H.AddValue(Name, HeaderAddresses(List, FHeaderMember, Role, FUtf8Headers));
  };
  const auto OneAddress = [&](const char16_t* Name, const TIdEMailAddressItem& Item, const char16_t* Role) {
    if (const auto Read = AddressesAsRead(*FHeaders, Name, {&Item}, true)) H.AddValue(Name, *Read);
    else if (!Item.Address().IsEmpty())
      H.AddValue(Name, HeaderAddress(Item, FHeaderMember, Role, FUtf8Headers));
  };
  Address(u"From", *FFromList, u"a From address");
  OneAddress(u"Sender", *FSender, u"the Sender address");
  Address(u"Reply-To", *FReplyTo, u"a Reply-To address");
  Address(u"To", *FRecipients, u"a To address");
  Address(u"Cc", *FCCList, u"a Cc address");
  if (FNewsGroups->Count() > 0) AddText(H, u"Newsgroups", FNewsGroups->CommaText());
  if (!FSubject.IsEmpty()) AddTextAsRead(H, u"Subject", FSubject, *FHeaders);
  H.AddValue(u"Date", DateTimeToMailDate(FUseNowForDate || FDate == 0 ? Now() : FDate));
  if (!FMsgId.IsEmpty())
    H.AddValue(u"Message-Id", Identifier(FHeaderMember, u"Message-Id", FMsgId, *FHeaders));
  if (!FInReplyTo.IsEmpty()) AddText(H, u"In-Reply-To", FInReplyTo);
  if (!FReferences.IsEmpty()) AddText(H, u"References", FReferences);
  if (!FOrganization.IsEmpty()) AddTextAsRead(H, u"Organization", FOrganization, *FHeaders);
  OneAddress(u"Disposition-Notification-To", *FReceiptRecipient, u"the Disposition-Notification-To address");
  if (FPriority != mpNormal) {
    H.AddValue(u"X-Priority", cPriorityTexts[FPriority].XPriority);
    H.AddValue(u"Importance", cPriorityTexts[FPriority].Importance);
  }
  const int32_t PartCount = FMessageParts->Count();
  if (FEncoding != mePlainText || PartCount > 0) H.AddValue(u"MIME-Version", u"1.0");
  THeaderValue Type = ParseHeaderValue(FContentType.view());
  UnicodeString Cte = FContentTransferEncoding;
  // The transfer encoding of text: what was asked unless the text cannot go out that way unencoded.
  const auto TextCte = [](const UnicodeString& Text, const UnicodeString& Charset,
                          const UnicodeString& Asked) {
    const TBytes Bytes = CharsetEncoding(Charset.view())->GetBytes(Text.view());
    return TextTransfer(Bytes, Asked, {});
  };
  if (PartCount == 0) {
    const UnicodeString Text = CrLfText(*FBody);
    if (Type.Main.IsEmpty() || IsMultipartType(Type.Main.view())) Type = THeaderValue{u"text/plain", {}};
    KeepReadableType(Type, u"text/plain");
    Type.SetParam(u"charset", FCharSet.IsEmpty() ? DefaultCharset(Text.view()) : FCharSet);
    Cte = FNoEncode ? UnicodeString(u"8bit") : TextCte(Text, Type.Param(u"charset"), Cte);
  } else if (IsSinglePart()) {
    TIdMessagePart& P = *FMessageParts->Items(0);
    Type = PartContentType(P);
    if (auto* A = dynamic_cast<TIdAttachment*>(&P)) {
      if (FileNameChanged(P)) Type.SetParam(u"name", P.FileName());
      KeepReadableType(Type, u"application/octet-stream");
      Cte = AttachmentTransfer(*A, P.ContentTransfer(), {}, IsMessageType(Type.Main.view()));
    } else {
      const UnicodeString Text = dynamic_cast<TIdText*>(&P) ? CrLfText(*static_cast<TIdText&>(P).Body()) : UnicodeString();
      KeepReadableType(Type, u"text/plain");
      Type.SetParam(u"charset", P.CharSet().IsEmpty() ? DefaultCharset(Text.view()) : P.CharSet());
      Cte = TextCte(Text, Type.Param(u"charset"), P.ContentTransfer());
    }
  } else {
    if (!IsMultipartType(Type.Main.view())) {
      Type = THeaderValue{FMessageParts->AttachmentCount() == 0 && FMessageParts->TextPartCount() > 1
                              ? u"multipart/alternative"
                              : u"multipart/mixed",
                          {}};
    }
    KeepReadableType(Type, u"multipart/mixed");
    // A body that goes out as the preamble must not hold a delimiter line of the boundary.
    const auto PreambleHolds = [this](const UnicodeString& Boundary) {
      if (FConvertPreamble || IsBodyEmpty()) return false;
      const TBytes Bytes = TEncoding::UTF8()->GetBytes(CrLfText(*FBody).view());
      const std::vector<std::string> Delimiters = DelimiterOf(Boundary);
      TRawCheck Check(true, Delimiters);
      Check.Add(Bytes);
      return !Check.Fits();
    };
    if (!IsWritableBoundary(Type.Param(u"boundary").view()) || PreambleHolds(Type.Param(u"boundary")))
      Type.SetParam(u"boundary", NewBoundary());
    KeepBoundaryReadable(Type);
    Type.SetParam(u"charset", UnicodeString());
    Cte = UnicodeString();
  }
  H.AddValue(u"Content-Type", ComposeHeaderValue(Type, QuoteMIME));
  if (!Cte.IsEmpty()) AddText(H, u"Content-Transfer-Encoding", Cte);
  if (!FContentDisposition.IsEmpty()) H.AddValue(u"Content-Disposition", StructuredText(FContentDisposition));
  AddExtraHeaders(H, *FExtraHeaders, FHeaderMember, *FHeaders, IsMessageField, u"message");
}

void TIdMessage::SaveToStream(TStream* AStream, bool AHeadersOnly) {
  if (!AStream) RaiseNilArgument(u"SaveToStream", u"AStream");
  TMimeWriter(*this, AHeadersOnly, u"SaveToStream", true).WriteTo(*AStream);
}

void TIdMessage::SaveToFile(const UnicodeString& AFileName, bool AHeadersOnly) {
  // A message that is refused leaves the file as it was.
  TMimeWriter Text(*this, AHeadersOnly, u"SaveToFile", true);
  // Written whole: a device or a FIFO that a process reads is written into, never replaced.
  auto File = New<TWholeFileStream>(AFileName);
  Text.WriteTo(*File);
  File->Commit();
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
