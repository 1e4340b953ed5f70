// Addresses and address lists.
#include <algorithm>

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

}  // namespace

void TIdEMailAddressItem::SetAddress(const UnicodeString& Value) { FAddress = Value; }

UnicodeString TIdEMailAddressItem::Text() const {
  if (FName.IsEmpty()) return FAddress;
  UnicodeString Name = FName;
  if (NeedsQuoting(Name.view())) {
    std::u16string Q = u"\"";
    for (char16_t C : Name.view()) {
      if (C == u'"' || C == u'\\') Q += u'\\';
      Q += C;
    }
    Name = UnicodeString(Q + u"\"");
  }
  return Name + u" <" + FAddress + u">";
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
