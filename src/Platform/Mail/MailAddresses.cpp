// Addresses and address lists.
#include <algorithm>

#include <idn2.h>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailCoder.h"
#include "Platform/Mail/MailConsts.h"

namespace Vesk {

using namespace Mail;

namespace {

// Display names with any of these are written quoted.
bool NeedsQuoting(std::u16string_view Name) noexcept {
  return Name.find_first_of(u"()<>@,;:\\\".[]") != std::u16string_view::npos;
}

// Strips blanks and, only when the text both starts and ends with a quote, drops those quotes and
// each escaping backslash. Example: "A \"B\"" becomes A "B". A backslash just before the closing
// quote is kept as itself; unquoted text comes back only trimmed.
UnicodeString Unquote(std::u16string_view S) {
  UnicodeString T = TrimBlanks(S);
  if (T.Length() < 2 || T[0] != u'"' || T[T.size() - 1] != u'"') return T;
  std::u16string R;
  for (std::size_t I = 1; I + 1 < T.size(); ++I) {
    if (T[I] == u'\\' && I + 2 < T.size()) ++I;
    R += T[I];
  }
  return UnicodeString(R);
}

// Covers C0 controls, DEL and the C1 range 0x80 to 0x9F; WireAddress tests CR and LF before this
// so a line break gets its own reason.
bool IsControl(char16_t C) noexcept { return C < 0x20 || C == 0x7F || (C >= 0x80 && C <= 0x9F); }

// The address without its comments: parenthesised text outside a quoted local part (nested, with
// backslash escapes). Null when a parenthesis is unbalanced.
bool DropComments(std::u16string_view V, std::u16string& Out) {
  // Out is appended to, so the caller passes it empty. Example: a(x(y)z)@b gives a@b, while
  // "a(b)"@c keeps its parentheses because they sit inside quotes. A ")" with no open comment
  // returns false at once; a comment still open at the end returns false through Depth.
  int Depth = 0;
  bool Quoted = false;
  for (std::size_t I = 0; I < V.size(); ++I) {
    const char16_t C = V[I];
    if (Depth > 0) {
      if (C == u'\\') ++I;
      else if (C == u'(') ++Depth;
      else if (C == u')') --Depth;
      continue;
    }
    if (Quoted && C == u'\\' && I + 1 < V.size()) {
      Out += C;
      Out += V[++I];
      continue;
    }
    if (C == u'"') Quoted = !Quoted;
    if (!Quoted && C == u'(') {
      Depth = 1;
      continue;
    }
    if (!Quoted && C == u')') return false;
    Out += C;
  }
  return Depth == 0;
}

// Letters, digits and the other characters a dot-atom's atoms may hold (RFC 5322 3.2.3); non-ASCII
// letters too, which a local part carries under SMTPUTF8 (RFC 6531).
bool IsAtomCharacter(char16_t C) noexcept {
  // Every character from 0x80 up counts as an atom character, so a non-ASCII local part passes
  // here and is flagged for UTF-8 later in WireAddress.
  if (C >= 0x80) return true;
  if ((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9')) return true;
  return std::u16string_view(u"!#$%&'*+-/=?^_`{|}~").find(C) != std::u16string_view::npos;
}

// ASCII only; WireAddress applies it just to characters below 0x80 and leaves the rest to IDNA
// conversion.
bool IsLabelCharacter(char16_t C) noexcept {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'-';
}

// Why an ASCII domain (an IDNA one after its conversion) is none: labels of 1 to 63 letters, digits and
// hyphens, at most 253 characters in all; null when it is one.
const char16_t* DomainFault(std::string_view Domain) noexcept {
  // Splits on dots with B and E as the bounds of each label. Example: "a..b" gives B=2, E=2, an
  // empty label; a trailing dot in "a." ends the same way. The 253 limit counts characters of the
  // ASCII form.
  if (Domain.size() > 253) return MailConsts::SAddressLongDomain;
  for (std::size_t B = 0;;) {
    const std::size_t E = std::min(Domain.find('.', B), Domain.size());
    if (E == B) return MailConsts::SAddressEmptyLabel;
    if (E - B > 63) return MailConsts::SAddressLongLabel;
    if (E == Domain.size()) return nullptr;
    B = E + 1;
  }
}

// Never returns, so code after a Refuse call runs only when the check before it passed.
[[noreturn]] void Refuse(const char16_t* Member, const char16_t* Role, const UnicodeString& Address,
                         const UnicodeString& Reason) {
  throw EIdException(MailConsts::SAddressRefused, {Member, Role, ShownText(Address.view()), Reason});
}

UnicodeString CharacterReason(const char16_t* Format, char16_t C) {
  return Vesk::Format(Format, {ShownText(std::u16string_view(&C, 1))});
}

}  // namespace

namespace Mail {

// Drops comments, refuses any forbidden character, then splits one local part from one domain and
// returns both as UTF-8. The domain is either an address literal or an ASCII form, converted
// through IDNA when needed. Utf8 is only ever set, never cleared, so one flag can gather the
// result of several addresses.
std::string WireAddress(const UnicodeString& Address, const char16_t* Member, const char16_t* Role,
                        bool& Utf8) {
  std::u16string Bare;
  if (!DropComments(Address.view(), Bare))
    throw EIdException(MailConsts::SAddressRefused,
                       {Member, Role, ShownText(Address.view()), MailConsts::SAddressComment});
  const std::u16string_view V = Bare;
  // With no "@" the whole text counts as local part here, so blanks are allowed only inside
  // quotes.
  const std::size_t At = std::min(V.rfind(u'@'), V.size());
  const char16_t* Reason = nullptr;
  bool Quoted = false, Escaped = false, BlankInQuotes = false;
  // Stops at the first reason found. Inside a quoted local part a backslash escapes one character,
  // so \" neither opens nor closes the quote. Example: "a b"@x passes, while a b@x is refused for
  // its blank.
  for (std::size_t I = 0; I < V.size() && !Reason; ++I) {
    const char16_t C = V[I];
    const bool Local = I < At;
    if (C == u'\r' || C == u'\n') Reason = MailConsts::SAddressLineBreak;
    else if (IsControl(C)) Reason = MailConsts::SAddressControl;
    else if (C == u'<' || C == u'>') Reason = MailConsts::SAddressAngle;
    else if (C == u' ' && !(Local && Quoted)) Reason = MailConsts::SAddressBlank;
    else if (Local && Quoted && !Escaped && C == u'\\') {
      Escaped = true;
      continue;
    } else if (Local && !Escaped && C == u'"') Quoted = !Quoted;
    else if (C == u' ') BlankInQuotes = true;
    Escaped = false;
  }
  // A quote that never closes quotes nothing.
  if (!Reason && Quoted && BlankInQuotes) Reason = MailConsts::SAddressBlank;
  if (Reason)
    throw EIdException(MailConsts::SAddressRefused, {Member, Role, ShownText(Address.view()), Reason});

  // An empty address stays empty: the null reverse path of the envelope.
  if (V.empty()) return std::string();
  // One local part, a dot-atom or a quoted string, then "@" and one domain: what else an address holds
  // (a "," or ";" that starts another, a second "@", a stray quote) would make readers find another.
  std::size_t P = 0;
  // P ends just past the closing quote. The min keeps P inside V when a trailing backslash stepped
  // beyond the end; that case is refused as unclosed anyway.
  if (V[0] == u'"') {
    bool Closed = false;
    for (P = 1; P < V.size() && !Closed; ++P) {
      if (V[P] == u'\\') ++P;
      else if (V[P] == u'"') Closed = true;
    }
    if (!Closed) Refuse(Member, Role, Address, MailConsts::SAddressOpenQuote);
    P = std::min(P, V.size());
  } else {
    while (P < V.size() && (IsAtomCharacter(V[P]) || V[P] == u'.')) ++P;
    const std::u16string_view Atoms = V.substr(0, P);
    if (P < V.size() && V[P] == u'@' && Atoms.empty())
      Refuse(Member, Role, Address, MailConsts::SAddressNoLocalPart);
    if (!Atoms.empty() && (Atoms.front() == u'.' || Atoms.back() == u'.' || Atoms.find(u"..") != Atoms.npos))
      Refuse(Member, Role, Address, MailConsts::SAddressDots);
  }
  // Example: "user" ends the local part at the end of the text, with no "@".
  if (P == V.size()) Refuse(Member, Role, Address, MailConsts::SAddressNoAt);
  if (V[P] != u'@') Refuse(Member, Role, Address, CharacterReason(MailConsts::SAddressSpecial, V[P]));
  const std::u16string_view LocalPart = V.substr(0, P);
  const std::u16string_view Domain = V.substr(P + 1);
  if (Domain.empty()) Refuse(Member, Role, Address, MailConsts::SAddressNoDomain);
  if (!IsAsciiText(LocalPart)) Utf8 = true;
  // The local part and its "@" go out unchanged, quotes and escapes included.
  std::string Out = ToUTF8(UnicodeString(V.substr(0, P + 1)));
  // An address literal: "[192.0.2.1]", "[IPv6:2001:db8::1]".
  if (Domain[0] == u'[') {
    // Only printable ASCII other than brackets and backslash may stand between the brackets; the
    // text is not checked further as an IP address. The size guard keeps the substr count from
    // wrapping on a one-character domain.
    const std::u16string_view Inner = Domain.substr(1, Domain.size() >= 2 ? Domain.size() - 2 : 0);
    if (Domain.size() < 3 || Domain.back() != u']' ||
        !std::all_of(Inner.begin(), Inner.end(),
                     [](char16_t C) { return C > 0x20 && C < 0x7F && C != u'[' && C != u']' && C != u'\\'; }))
      Refuse(Member, Role, Address, MailConsts::SAddressLiteral);
    return Out + ToUTF8(UnicodeString(Domain));
  }
  // P comes from parsing, not from the last "@", so a@b@c leaves "b@c" as the domain and is
  // refused here.
  for (const char16_t C : Domain) {
    if (C == u'@') Refuse(Member, Role, Address, MailConsts::SAddressSecondAt);
    if (C < 0x80 && C != u'.' && !IsLabelCharacter(C))
      Refuse(Member, Role, Address, CharacterReason(MailConsts::SAddressDomainCharacter, C));
  }
  std::string Ascii;
  if (IsAsciiText(Domain)) {
    Ascii = ToUTF8(UnicodeString(Domain));
  } else {
    char* Converted = nullptr;
    // The domain is normalised to NFC and converted with nontransitional processing. The result is
    // copied before idn2_free releases the library's buffer.
    const int R = idn2_to_ascii_8z(ToUTF8(UnicodeString(Domain)).c_str(), &Converted,
                                   IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (R != IDN2_OK)
      throw EIdException(MailConsts::SAddressDomain,
                         {Member, Role, ShownText(Address.view()), U(idn2_strerror(R))});
    Ascii = Converted;
    idn2_free(Converted);
  }
  // Limits are checked on the ASCII form, so an IDNA domain is measured by its converted length.
  if (const char16_t* Fault = DomainFault(Ascii)) Refuse(Member, Role, Address, Fault);
  return Out + Ascii;
}

// Splits a header value at "," or ";" found outside quotes, angle brackets, comments and literals.
// Each non-empty piece becomes an item through SetText. Returns true when a group name was seen.
bool ReadAddressList(TIdEMailAddressList& List, std::u16string_view V) {
  List.BeginUpdate();
  List.Clear();
  std::size_t Start = 0;
  bool Quoted = false, Literal = false, Group = false;
  int Angle = 0, Comment = 0;
  for (std::size_t I = 0; I <= V.size(); ++I) {
    const char16_t C = I < V.size() ? V[I] : u',';
    if (Quoted && C == u'\\') {
      ++I;
      continue;
    }
    // Taken before this character updates the state, so the quote or bracket being read is judged
    // by the state before it.
    const bool Outside = !Quoted && Angle == 0 && Comment == 0 && !Literal;
    if (C == u'"') Quoted = !Quoted;
    else if (!Quoted && C == u'<') ++Angle;
    else if (!Quoted && C == u'>' && Angle > 0) --Angle;
    else if (!Quoted && C == u'(') ++Comment;
    else if (!Quoted && C == u')' && Comment > 0) --Comment;
    else if (!Quoted && C == u'[') Literal = true;
    else if (!Quoted && C == u']') Literal = false;
    else if (C == u':' && Outside && V.substr(Start, I - Start).find(u'@') == std::u16string_view::npos) {
      // "Team: a@b, c@d;": the group's name is no address; its members are.
      Group = true;
      // Example: "Team: a@b, c@d;" drops "Team" and yields a@b and c@d. A ":" after an "@", as in
      // a@b:x, is not a group.
      Start = I + 1;
    } else if ((C == u',' || C == u';') && (Outside || I == V.size())) {
      const UnicodeString Piece = TrimBlanks(V.substr(Start, I - Start));
      // Empty pieces are skipped, so "a@b,,c@d;" yields two items.
      if (!Piece.IsEmpty()) List.Add()->SetText(Piece);
      Start = I + 1;
    }
  }
  List.EndUpdate();
  return Group;
}

// Like ReadAddressList, but each display name then passes through DecodeHeaderText.
bool LoadAddressList(TIdEMailAddressList& List, const UnicodeString& Value) {
  const bool Group = ReadAddressList(List, Value.view());
  for (int32_t I = 0; I < List.Count(); ++I)
    List.Items(I)->SetName(DecodeHeaderText(List.Items(I)->Name().view()));
  return Group;
}

void LoadAddress(TIdEMailAddressItem& Item, const UnicodeString& Value) {
  Item.SetText(Value);
  Item.SetName(DecodeHeaderText(Item.Name().view()));
}

// Names other than To, Cc, Bcc and Reply-To return a single value from Values. For these four, the
// non-blank values are joined with ", " so ReadAddressList reads them as separate entries.
UnicodeString AddressFieldValue(const TIdHeaderList& Headers, const char16_t* Name) {
  const std::u16string_view N(Name);
  if (!SameText(N, u"To") && !SameText(N, u"Cc") && !SameText(N, u"Bcc") && !SameText(N, u"Reply-To"))
    return Headers.Values(Name);
  // Every field of the name, in any case ("Cc", "CC", "cc"): a recipient of a second field is a
  // recipient as much as one of the first.
  TInPlace<TStringList> Values;
  Headers.Extract(Name, &Values);
  std::u16string R;
  for (int32_t I = 0; I < Values.Count(); ++I) {
    const UnicodeString V = Values.Strings(I);
    if (TrimBlanks(V.view()).IsEmpty()) continue;
    if (!R.empty()) R += u", ";
    R += V.view();
  }
  return UnicodeString(R);
}

// Escapes quotes and backslashes inside the quotes; Unquote reverses this. Example: Smith, "Jr"
// becomes "Smith, \"Jr\"".
UnicodeString QuotedDisplayName(std::u16string_view Name) {
  if (!NeedsQuoting(Name)) return UnicodeString(Name);
  std::u16string Q = u"\"";
  for (char16_t C : Name) {
    if (C == u'"' || C == u'\\') Q += u'\\';
    Q += C;
  }
  return UnicodeString(Q + u"\"");
}

}  // namespace Mail

// Stored as given, with no checks.
void TIdEMailAddressItem::SetAddress(const UnicodeString& Value) { FAddress = Value; }

// Example: name Doe, J and address j@x give "Doe, J" <j@x>; with no name only the address is
// returned.
UnicodeString TIdEMailAddressItem::Text() const {
  if (FName.IsEmpty()) return FAddress;
  return QuotedDisplayName(FName.view()) + u" <" + FAddress + u">";
}

// The last "<" outside quotes wins. Example: a <b> <c@d> gives address c@d and name a <b>. When
// the ">" is missing, the address runs to the end of the text.
void TIdEMailAddressItem::SetText(const UnicodeString& Value) {
  const std::u16string_view V = Value.view();
  // The last "<" outside a quoted name opens the address.
  std::size_t Open = std::u16string_view::npos;
  bool Quoted = false;
  for (std::size_t I = 0; I < V.size(); ++I) {
    if (V[I] == u'\\' && Quoted) {
      ++I;
      continue;
    }
    if (V[I] == u'"') Quoted = !Quoted;
    else if (V[I] == u'<' && !Quoted) Open = I;
  }
  if (Open != std::u16string_view::npos) {
    const std::size_t Close = V.find(u'>', Open);
    FAddress = TrimBlanks(V.substr(Open + 1, (Close == V.npos ? V.size() : Close) - Open - 1));
    FName = Unquote(V.substr(0, Open));
    return;
  }
  // "addr (Name)"
  const std::size_t Paren = V.find(u'(');
  if (Paren != std::u16string_view::npos) {
    const std::size_t Close = V.rfind(u')');
    FAddress = TrimBlanks(V.substr(0, Paren));
    // Uses the first "(" and the last ")". When the ")" is missing or comes before the "(", the
    // name runs to the end.
    FName = TrimBlanks(V.substr(Paren + 1, (Close == V.npos || Close < Paren ? V.size() : Close) - Paren - 1));
    return;
  }
  FAddress = TrimBlanks(V);
  FName = UnicodeString();
}

// Splits at the last "@"; an address without one has an empty domain.
UnicodeString TIdEMailAddressItem::Domain() const {
  const std::size_t At = FAddress.view().rfind(u'@');
  return At == std::u16string_view::npos ? UnicodeString() : FAddress.SubStr(At + 1);
}

// An empty Value drops the "@" along with the old domain.
void TIdEMailAddressItem::SetDomain(const UnicodeString& Value) {
  FAddress = Value.IsEmpty() ? User() : User() + u"@" + Value;
}

UnicodeString TIdEMailAddressItem::User() const {
  const std::size_t At = FAddress.view().rfind(u'@');
  return At == std::u16string_view::npos ? FAddress : FAddress.SubStr(0, At);
}

// An address without "@" becomes Value alone. An address that ends in "@" keeps it: a@ with Value
// b gives b@.
void TIdEMailAddressItem::SetUser(const UnicodeString& Value) {
  const UnicodeString D = Domain();
  FAddress = D.IsEmpty() && FAddress.view().find(u'@') == std::u16string_view::npos ? Value : Value + u"@" + D;
}

// Only the address and name are copied, and only from an item that passes IsLiveObject. Any other
// source, null included, goes to AssignError.
void TIdEMailAddressItem::Assign(const TPersistent* Source) {
  if (const auto* S = dynamic_cast<const TIdEMailAddressItem*>(Source); S && IsLiveObject(S)) {
    FAddress = S->FAddress;
    FName = S->FName;
    return;
  }
  AssignError(Source);
}

// ---- lists ----

TIdEMailAddressItem* TIdEMailAddressList::Add() { return static_cast<TIdEMailAddressItem*>(TCollection::Add()); }

// Range is checked before the cast, so a bad index throws rather than reaching TCollection.
TIdEMailAddressItem* TIdEMailAddressList::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EArgumentOutOfRangeException(MailConsts::SArgumentOutOfRange);
  return static_cast<TIdEMailAddressItem*>(TCollection::Items(Index));
}

// Copies into the existing item at Index through Assign.
void TIdEMailAddressList::SetItems(int32_t Index, const TIdEMailAddressItem* Value) { Items(Index)->Assign(Value); }

// Joins each Text with ", ". SetEMailAddresses reads that form back, but drops the group flag and
// does not decode names.
UnicodeString TIdEMailAddressList::EMailAddresses() const {
  std::u16string R;
  for (int32_t I = 0; I < Count(); ++I) {
    if (I > 0) R += u", ";
    R += Items(I)->Text().view();
  }
  return UnicodeString(R);
}

void TIdEMailAddressList::SetEMailAddresses(const UnicodeString& Value) {
  ReadAddressList(*this, Value.view());
}

// Appends without clearing AStrings.
void TIdEMailAddressList::FillTStrings(TStrings* AStrings) const {
  if (!AStrings) RaiseNilArgument(u"FillTStrings", u"AStrings");
  for (int32_t I = 0; I < Count(); ++I) AStrings->Add(Items(I)->Text());
}

void TIdEMailAddressList::AddItems(const TIdEMailAddressList* AList) {
  if (!AList) RaiseNilArgument(u"AddItems", u"AList");
  // Counted first: AList may be this list.
  const int32_t N = AList->Count();
  for (int32_t I = 0; I < N; ++I) Add()->Assign(AList->Items(I));
}

// Keeps the first spelling of each domain, compared without regard to case, in list order. All
// items without "@" add one empty entry between them.
void TIdEMailAddressList::GetDomains(TStrings* AStrings) const {
  if (!AStrings) RaiseNilArgument(u"GetDomains", u"AStrings");
  AStrings->Clear();
  for (int32_t I = 0; I < Count(); ++I) {
    const UnicodeString D = Items(I)->Domain();
    bool Seen = false;
    for (int32_t J = 0; J < AStrings->Count() && !Seen; ++J) Seen = SameText(AStrings->Strings(J).view(), D.view());
    if (!Seen) AStrings->Add(D);
  }
}

void TIdEMailAddressList::SortByDomain() {
  struct TEntry {
    UnicodeString Domain, User, Address, Name;
  };
  std::vector<TEntry> Entries;
  for (int32_t I = 0; I < Count(); ++I) {
    const TIdEMailAddressItem* It = Items(I);
    Entries.push_back({LowerAscii(It->Domain().view()), LowerAscii(It->User().view()), It->Address(), It->Name()});
  }
  std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) {
    if (A.Domain != B.Domain) return A.Domain < B.Domain;
    return A.User < B.User;
  });
  for (int32_t I = 0; I < Count(); ++I) {
    Items(I)->SetAddress(Entries[I].Address);
    Items(I)->SetName(Entries[I].Name);
  }
}

// Domains are compared without regard to case. An empty ADomain matches items without "@". AList
// is cleared before it is filled.
void TIdEMailAddressList::AddressesByDomain(TIdEMailAddressList* AList, const UnicodeString& ADomain) const {
  if (!AList) RaiseNilArgument(u"AddressesByDomain", u"AList");
  // Gathered first: AList may be this list.
  std::vector<std::pair<UnicodeString, UnicodeString>> Found;
  for (int32_t I = 0; I < Count(); ++I)
    if (SameText(Items(I)->Domain().view(), ADomain.view())) Found.emplace_back(Items(I)->Address(), Items(I)->Name());
  AList->Clear();
  for (const auto& [Address, Name] : Found) {
    TIdEMailAddressItem* It = AList->Add();
    It->SetAddress(Address);
    It->SetName(Name);
  }
}

UnicodeString TIdBaseComponent::Version() const { return UnicodeString(MailConsts::SVersion); }

}  // namespace Vesk
