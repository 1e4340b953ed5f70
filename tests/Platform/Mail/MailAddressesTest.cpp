/*
 * Tests the mail address model: TIdEMailAddressItem splits a text into address, display name, user
 * and domain and composes it again, and TIdEMailAddressList reads and writes a whole list, sorts
 * it by domain and user, gathers the domains and the addresses of one domain, and refuses bad
 * indexes and nil arguments. Most cases are table-driven, with each table row giving the input
 * text and every part expected from it. A last test checks that the message and base components
 * report the same non-empty Version and sit under the expected base classes.
 */
#include <gtest/gtest.h>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Mail/Mail.h"

using namespace Vesk;

namespace {

// Every field is compared exactly; an empty string marks a part the text does not have.
struct TAddressCase {
  const char16_t* Text;
  const char16_t* Address;
  const char16_t* Name;
  const char16_t* User;
  const char16_t* Domain;
  const char16_t* Composed;  // Text read back
};

// The table covers trimmed blanks, an address with a trailing comment that becomes the name and is
// then composed in angle form, an address with no "@" that is all user, and one missing its
// closing ">" that is still read and closed on composing.
const TAddressCase cAddressCases[] = {
    {u"joe@example.com", u"joe@example.com", u"", u"joe", u"example.com", u"joe@example.com"},
    {u"Joe Bloggs <joe@example.com>", u"joe@example.com", u"Joe Bloggs", u"joe", u"example.com",
     u"Joe Bloggs <joe@example.com>"},
    {u"\"Bloggs, Joe\" <joe@example.com>", u"joe@example.com", u"Bloggs, Joe", u"joe", u"example.com",
     u"\"Bloggs, Joe\" <joe@example.com>"},
    {u"  <joe@example.com>  ", u"joe@example.com", u"", u"joe", u"example.com", u"joe@example.com"},
    {u"joe@example.com (Joe)", u"joe@example.com", u"Joe", u"joe", u"example.com", u"Joe <joe@example.com>"},
    {u"\"a \\\"quoted\\\" one\" <q@x.org>", u"q@x.org", u"a \"quoted\" one", u"q", u"x.org",
     u"\"a \\\"quoted\\\" one\" <q@x.org>"},
    // A quoted "<" is part of the name, not the address.
    {u"\"x<y\" <r@x.org>", u"r@x.org", u"x<y", u"r", u"x.org", u"\"x<y\" <r@x.org>"},
    {u"local-only", u"local-only", u"", u"local-only", u"", u"local-only"},
    {u"Cut <joe@exa", u"joe@exa", u"Cut", u"joe", u"exa", u"Cut <joe@exa>"},
};

TEST(MailAddressItem, TextSplitsAndComposes) {
  for (const TAddressCase& C : cAddressCases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(C.Text)));
    auto Item = New<TIdEMailAddressItem>();
    Item->SetText(C.Text);
    EXPECT_EQ(Item->Address(), C.Address);
    EXPECT_EQ(Item->Name(), C.Name);
    EXPECT_EQ(Item->User(), C.User);
    EXPECT_EQ(Item->Domain(), C.Domain);
    EXPECT_EQ(Item->Text(), C.Composed);
  }
}

// SetDomain and SetUser change only their half of the address; on an empty address SetUser gives a
// bare user with no "@".
TEST(MailAddressItem, UserAndDomainRewriteTheirHalf) {
  auto Item = New<TIdEMailAddressItem>();
  Item->SetAddress(u"joe@example.com");
  Item->SetDomain(u"example.org");
  EXPECT_EQ(Item->Address(), u"joe@example.org");
  Item->SetUser(u"ann");
  EXPECT_EQ(Item->Address(), u"ann@example.org");
  Item->SetAddress(u"");
  EXPECT_EQ(Item->Address(), u"");
  Item->SetUser(u"bare");
  EXPECT_EQ(Item->Address(), u"bare");
}

TEST(MailAddressList, EMailAddressesRoundTrip) {
  auto List = New<TIdEMailAddressList>();
  // Both ";" and "," separate entries, commas inside a quoted name do not, and empty entries are
  // skipped: three items.
  List->SetEMailAddresses(u"Joe <joe@b.com>; \"Doe, Ann\" <ann@a.com>, x@c.com,, ");
  ASSERT_EQ(List->Count(), 3);
  EXPECT_EQ(List->Items(1)->Name(), u"Doe, Ann");
  const UnicodeString Text = List->EMailAddresses();
  // Composing joins the items with ", " and quotes a name that holds a comma, so reading the text
  // again gives the same text.
  EXPECT_EQ(Text, u"Joe <joe@b.com>, \"Doe, Ann\" <ann@a.com>, x@c.com");
  auto Again = New<TIdEMailAddressList>();
  Again->SetEMailAddresses(Text);
  EXPECT_EQ(Again->EMailAddresses(), Text);
}

TEST(MailAddressList, SortByDomainOrdersByDomainThenUserStably) {
  auto List = New<TIdEMailAddressList>();
  List->SetEMailAddresses(u"z@B.com, a@c.com, First <y@b.com>, Second <y@b.com>, x@a.com");
  List->SortByDomain();
  EXPECT_EQ(List->EMailAddresses(), u"x@a.com, First <y@b.com>, Second <y@b.com>, z@B.com, a@c.com");
  auto Domains = New<TStringList>();
  List->GetDomains(Domains.get());
  // One entry for each domain, whatever its case in the items.
  EXPECT_EQ(Domains->CommaText(), u"a.com,b.com,c.com");
  auto Sub = New<TIdEMailAddressList>();
  // The domain is matched without regard to case.
  List->AddressesByDomain(Sub.get(), u"B.COM");
  EXPECT_EQ(Sub->EMailAddresses(), u"First <y@b.com>, Second <y@b.com>, z@B.com");
  // A list may gather into itself.
  List->AddressesByDomain(List.get(), u"c.com");
  EXPECT_EQ(List->EMailAddresses(), u"a@c.com");
  // Adding the list to itself appends a copy of its one item, giving two.
  List->AddItems(List.get());
  EXPECT_EQ(List->Count(), 2);
}

TEST(MailAddressList, IndexesAndNilArgumentsRaise) {
  auto List = New<TIdEMailAddressList>();
  try {
    List->Items(0);
    FAIL();
  } catch (const EArgumentOutOfRangeException& E) {
    // An index into an empty list raises with this message.
    EXPECT_EQ(E.Message(), u"Argument out of range");
  }
  EXPECT_THROW(List->Items(-1), EArgumentOutOfRangeException);
  List->Add()->SetText(u"a@b.c");
  // A nil item is refused and the existing item stays as it was.
  EXPECT_THROW(List->SetItems(0, nullptr), EConvertError);
  EXPECT_EQ(List->Items(0)->Address(), u"a@b.c");
  // Each method that takes a list or string list refuses nil with EIdException.
  EXPECT_THROW(List->FillTStrings(nullptr), EIdException);
  EXPECT_THROW(List->AddItems(nullptr), EIdException);
  EXPECT_THROW(List->GetDomains(nullptr), EIdException);
  EXPECT_THROW(List->AddressesByDomain(nullptr, u"x"), EIdException);
  // Setting an item copies: the source stays separate.
  auto Other = New<TIdEMailAddressList>();
  Other->Add()->SetText(u"N <n@m.o>");
  List->SetItems(0, Other->Items(0));
  Other->Items(0)->SetName(u"Changed");
  EXPECT_EQ(List->Items(0)->Text(), u"N <n@m.o>");
}

// The message component and the bare base component report the same non-empty Version.
TEST(MailComponents, VersionIsSharedByTheComponents) {
  auto Msg = New<TIdMessage>();
  auto Base = New<TIdBaseComponent>();
  EXPECT_FALSE(Msg->Version().IsEmpty());
  EXPECT_EQ(Msg->Version(), Base->Version());
  EXPECT_TRUE(Msg->InheritsFrom(TComponent::StaticClass()));
  EXPECT_TRUE(TIdText::StaticClass()->InheritsFrom(TCollectionItem::StaticClass()));
  EXPECT_TRUE(TIdHeaderList::StaticClass()->InheritsFrom(TStringList::StaticClass()));
}

}  // namespace
