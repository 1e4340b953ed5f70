// Addresses and address lists.
#include <algorithm>

#include <idn2.h>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailConsts.h"
#include "Platform/Mail/MailCoder.h"

namespace Vesk {

using namespace Mail;

namespace {

// Display names with any of these are written quoted.
bool NeedsQuoting(std::u16string_view Name) noexcept {
  return Name.find_first_of(u"()<>@,;:\\\".[]") != std::u16string_view::npos;
}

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

bool IsControl(char16_t C) noexcept { return C < 0x20 || C == 0x7F || (C >= 0x80 && C <= 0x9F); }

// The address without its comments: parenthesised text outside a quoted local part (nested, with
// backslash escapes). Null when a parenthesis is unbalanced.
bool DropComments(std::u16string_view V, std::u16string& Out) {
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

}  // namespace

namespace Mail {

std::string WireAddress(const UnicodeString& Address, const char16_t* Member, const char16_t* Role,
                        bool& Utf8) {
  std::u16string Bare;
  if (!DropComments(Address.view(), Bare))
    throw EIdException(MailConsts::SAddressRefused,
                       {Member, Role, ShownText(Address.view()), MailConsts::SAddressComment});
  const std::u16string_view V = Bare;
  const std::size_t At = std::min(V.rfind(u'@'), V.size());
  const char16_t* Reason = nullptr;
  bool Quoted = false, Escaped = false, BlankInQuotes = false;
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

  const std::u16string_view LocalPart = V.substr(0, At);
  if (!IsAsciiText(LocalPart)) Utf8 = true;
  if (At == V.size()) return ToUTF8(UnicodeString(V));
  const std::u16string_view Domain = V.substr(At + 1);
  std::string Out = ToUTF8(UnicodeString(V.substr(0, At + 1)));
  if (IsAsciiText(Domain)) return Out + ToUTF8(UnicodeString(Domain));
  char* Ascii = nullptr;
  const int R =
      idn2_to_ascii_8z(ToUTF8(UnicodeString(Domain)).c_str(), &Ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (R != IDN2_OK)
    throw EIdException(MailConsts::SAddressDomain,
                       {Member, Role, ShownText(Address.view()), U(idn2_strerror(R))});
  Out += Ascii;
  idn2_free(Ascii);
  return Out;
}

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

void TIdEMailAddressItem::SetAddress(const UnicodeString& Value) { FAddress = Value; }

UnicodeString TIdEMailAddressItem::Text() const {
  if (FName.IsEmpty()) return FAddress;
  return QuotedDisplayName(FName.view()) + u" <" + FAddress + u">";
}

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
    FName = TrimBlanks(V.substr(Paren + 1, (Close == V.npos || Close < Paren ? V.size() : Close) - Paren - 1));
    return;
  }
  FAddress = TrimBlanks(V);
  FName = UnicodeString();
}

UnicodeString TIdEMailAddressItem::Domain() const {
  const std::size_t At = FAddress.view().rfind(u'@');
  return At == std::u16string_view::npos ? UnicodeString() : FAddress.SubStr(At + 1);
}

void TIdEMailAddressItem::SetDomain(const UnicodeString& Value) {
  FAddress = Value.IsEmpty() ? User() : User() + u"@" + Value;
}

UnicodeString TIdEMailAddressItem::User() const {
  const std::size_t At = FAddress.view().rfind(u'@');
  return At == std::u16string_view::npos ? FAddress : FAddress.SubStr(0, At);
}

void TIdEMailAddressItem::SetUser(const UnicodeString& Value) {
  const UnicodeString D = Domain();
  FAddress = D.IsEmpty() && FAddress.view().find(u'@') == std::u16string_view::npos ? Value : Value + u"@" + D;
}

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

TIdEMailAddressItem* TIdEMailAddressList::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EArgumentOutOfRangeException(MailConsts::SArgumentOutOfRange);
  return static_cast<TIdEMailAddressItem*>(TCollection::Items(Index));
}

void TIdEMailAddressList::SetItems(int32_t Index, const TIdEMailAddressItem* Value) { Items(Index)->Assign(Value); }

UnicodeString TIdEMailAddressList::EMailAddresses() const {
  std::u16string R;
  for (int32_t I = 0; I < Count(); ++I) {
    if (I > 0) R += u", ";
    R += Items(I)->Text().view();
  }
  return UnicodeString(R);
}

void TIdEMailAddressList::SetEMailAddresses(const UnicodeString& Value) {
  BeginUpdate();
  Clear();
  const std::u16string_view V = Value.view();
  std::size_t Start = 0;
  bool Quoted = false;
  int Angle = 0, Comment = 0;
  for (std::size_t I = 0; I <= V.size(); ++I) {
    const char16_t C = I < V.size() ? V[I] : u',';
    if (Quoted && C == u'\\') {
      ++I;
      continue;
    }
    if (C == u'"') Quoted = !Quoted;
    else if (!Quoted && C == u'<') ++Angle;
    else if (!Quoted && C == u'>' && Angle > 0) --Angle;
    else if (!Quoted && C == u'(') ++Comment;
    else if (!Quoted && C == u')' && Comment > 0) --Comment;
    else if ((C == u',' || C == u';') && ((!Quoted && Angle == 0 && Comment == 0) || I == V.size())) {
      const UnicodeString Piece = TrimBlanks(V.substr(Start, I - Start));
      if (!Piece.IsEmpty()) Add()->SetText(Piece);
      Start = I + 1;
    }
  }
  EndUpdate();
}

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
