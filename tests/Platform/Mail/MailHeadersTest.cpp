/*
 * Tests for the mail header list and the MIME boundary stack. Each test builds a fresh object and
 * checks it only through its public calls. The header-list tests cover name and value lookup,
 * folding and unfolding, line breaks inside values, parameter reads and writes, and conversion to
 * and from lists of name=value lines. The last test pushes and pops boundaries, each stored with
 * the index of its parent part.
 */
#include <gtest/gtest.h>

#include "Platform/Mail/Mail.h"

using namespace Vesk;

namespace {

TEST(MailHeaderList, NewListUsesColonSpaceAndFolds) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  EXPECT_EQ(H->NameValueSeparator(), u": ");
  EXPECT_TRUE(H->FoldLines());
  EXPECT_TRUE(H->UnfoldLines());
  // These are the defaults a new list starts with; later tests rely on them, for example the
  // 78-character line limit in the folding test.
  EXPECT_EQ(H->FoldLength(), 78);
  H->SetValues(u"Subject", u"Hello");
  EXPECT_EQ(H->Strings(0), u"Subject: Hello");
  EXPECT_EQ(H->Values(u"SUBJECT"), u"Hello");
  EXPECT_EQ(H->Names(0), u"Subject");
  EXPECT_EQ(H->IndexOfName(u"subject"), 0);
  EXPECT_EQ(H->IndexOfName(u"To"), -1);
  // Setting an empty value removes the header rather than keeping "Subject: ", so the list drops
  // from one line to zero.
  H->SetValues(u"subject", u"");
  EXPECT_EQ(H->Count(), 0);
}

TEST(MailHeaderList, NamesOutsideTheListRaiseTheListError) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  H->AddValue(u"A", u"1");
  // The list holds one item, so the only valid index is 0, and both -1 and 1 must raise the list's
  // own error with the index in the message.
  for (int32_t Index : {-1, 1}) {
    try {
      H->Names(Index);
      FAIL() << Index;
    } catch (const EStringListError& E) {
      EXPECT_EQ(E.Message(), Index < 0 ? u"List index out of bounds (-1)" : u"List index out of bounds (1)");
    }
  }
}

TEST(MailHeaderList, LongValuesFoldAtBlanksAndUnfoldBack) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  std::u16string Long;
  // Builds 30 six-character pieces ("worda ", "wordb ", ...) for 180 characters, then drops the
  // trailing blank, leaving 179, well past one 78-character line.
  for (int I = 0; I < 30; ++I) Long += u"word" + std::u16string(1, char16_t(u'a' + I % 26)) + u" ";
  Long.pop_back();
  H->SetValues(u"X-Long", UnicodeString(Long));
  ASSERT_GT(H->Count(), 1);
  for (int32_t I = 0; I < H->Count(); ++I) {
    EXPECT_LE(H->Strings(I).Length(), 78);
    // Each continuation line starts with a blank, and unfolding later turns that blank back into
    // the separator between words.
    if (I > 0) EXPECT_EQ(H->Strings(I)[0], u' ');
  }
  EXPECT_EQ(H->Values(u"X-Long"), UnicodeString(Long));
  // A first word longer than the line stays on the header's line: a fold right after the colon would
  // leave the header empty there and start its value with a blank.
  const std::u16string Word(90, u'w');
  for (const std::u16string& Value : {Word + u" tail", u"  " + Word + u" tail"}) {
    H->SetValues(u"X-Word", UnicodeString(Value));
    const int32_t At = H->IndexOfName(u"X-Word");
    ASSERT_GE(At, 0);
    // "X-Word: " plus the 90-character word gives 98 characters, past the limit, yet the word
    // stays whole on the header's line.
    EXPECT_TRUE(H->Strings(At).view().ends_with(Word)) << ToUTF8(H->Strings(At));
    ASSERT_LT(At + 1, H->Count());
    EXPECT_EQ(H->Strings(At + 1), u" tail");
    // The two leading blanks of the second value are gone after the round trip.
    EXPECT_EQ(H->Values(u"X-Word"), UnicodeString(Word + u" tail"));
  }
  // Removing X-Word here is what leaves exactly one line for the count check after X-Long is
  // replaced.
  H->SetValues(u"X-Word", UnicodeString());
  // Replacing the header removes all its lines.
  H->SetValues(u"X-Long", u"short");
  EXPECT_EQ(H->Count(), 1);
  // Below 1: no folding.
  H->SetFoldLength(0);
  H->SetValues(u"X-Long", UnicodeString(Long));
  EXPECT_EQ(H->Count(), 1);
  // A negative length is stored as given and is not clamped.
  H->SetFoldLength(-5);
  EXPECT_EQ(H->FoldLength(), -5);
}

TEST(MailHeaderList, LineBreaksInValuesCannotAddHeaders) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  H->AddValue(u"Subject", u"hi\r\nBcc: victim@example.com\nX: y");
  ASSERT_EQ(H->Count(), 1);
  // Each line break, CRLF or bare LF, becomes one blank, so the text stays in the Subject value
  // and no Bcc header appears.
  EXPECT_EQ(H->Values(u"Subject"), u"hi Bcc: victim@example.com X: y");
  EXPECT_EQ(H->IndexOfName(u"Bcc"), -1);
}

TEST(MailHeaderList, UnfoldingCanBeSwitchedOff) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  H->Add(u"Subject: first");
  H->Add(u"\tsecond");
  // Unfolding drops the line break but keeps the continuation's leading tab inside the value.
  EXPECT_EQ(H->Values(u"Subject"), u"first\tsecond");
  H->SetUnfoldLines(false);
  EXPECT_EQ(H->Values(u"Subject"), u"first");
  // A continuation line names no header.
  EXPECT_EQ(H->Names(1), u"");
}

TEST(MailHeaderList, ParamsReadAndWriteParameters) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  H->SetValues(u"Content-Type", u"text/plain; charset=\"iso-8859-1\"; format=flowed");
  EXPECT_EQ(H->Params(u"Content-Type", u"charset"), u"iso-8859-1");
  EXPECT_EQ(H->Params(u"Content-Type", u"FORMAT"), u"flowed");
  EXPECT_EQ(H->Params(u"Content-Type", u"none"), u"");
  H->SetParams(u"Content-Type", u"charset", u"utf-8");
  H->SetParams(u"Content-Type", u"name", u"a b.txt");
  // The existing charset is replaced where it stands, and the new name goes at the end; only the
  // value containing a blank is quoted.
  EXPECT_EQ(H->Values(u"Content-Type"), u"text/plain; charset=utf-8; format=flowed; name=\"a b.txt\"");
  // An empty parameter value removes that parameter.
  H->SetParams(u"Content-Type", u"format", u"");
  EXPECT_EQ(H->AllParams(u"Content-Type"), u"charset=utf-8; name=\"a b.txt\"");
  H->SetAllParams(u"Content-Type", u"x=1");
  EXPECT_EQ(H->Values(u"Content-Type"), u"text/plain; x=1");
  // RFC 2231: continuations and a charset.
  H->SetValues(u"Content-Disposition",
               u"attachment; filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\".txt\"");
  // The percent-encoded first piece is decoded as UTF-8 and joined with the quoted second piece,
  // in the order of their numbers.
  EXPECT_EQ(H->Params(u"Content-Disposition", u"filename"), u"\u00e9t\u00e9.txt");
  H->SetParams(u"Content-Disposition", u"filename", u"\u00e9.txt");
  // Writing a non-ASCII value replaces both numbered pieces with one starred, percent-encoded
  // parameter.
  EXPECT_EQ(H->Values(u"Content-Disposition"), u"attachment; filename*=utf-8''%C3%A9.txt");
  // Without quoting a value goes as it is.
  auto Plain = New<TIdHeaderList>(QuotePlain);
  Plain->SetValues(u"X", u"v");
  Plain->SetParams(u"X", u"p", u"a b");
  EXPECT_EQ(Plain->Values(u"X"), u"v; p=a b");
}

TEST(MailHeaderList, StdValuesAndExtract) {
  auto H = New<TIdHeaderList>(QuoteRFC822);
  auto Std = New<TStringList>();
  Std->Add(u"To=a@b.c");
  Std->Add(u"Received=one");
  Std->Add(u"Received=two");
  // The source lines use "=" as their separator, and each one becomes a "Name: value" header,
  // repeated names included.
  H->AddStdValues(Std.get());
  EXPECT_EQ(H->Text(), u"To: a@b.c\r\nReceived: one\r\nReceived: two\r\n");
  auto Out = New<TStringList>();
  H->Extract(u"received", Out.get());
  // The name matches regardless of case, and every repeat is collected in list order.
  EXPECT_EQ(Out->CommaText(), u"one,two");
  Out->Clear();
  H->ConvertToStdValues(Out.get());
  EXPECT_EQ(Out->Text(), Std->Text());
  // A plain list's lines are name=value pairs; a header list's are copied.
  auto Other = New<TIdHeaderList>(QuoteRFC822);
  Other->AddStrings(*Std);
  Other->AddStrings(*H);
  // Three lines are converted from the plain list and three are copied from the header list.
  EXPECT_EQ(Other->Count(), 6);
  EXPECT_THROW(H->Extract(u"x", nullptr), EIdException);
  EXPECT_THROW(H->ConvertToStdValues(nullptr), EIdException);
  EXPECT_THROW(H->AddStdValues(nullptr), EIdException);
}

TEST(MailBoundary, StackKeepsBoundariesWithTheirParents) {
  auto B = New<TIdMIMEBoundary>();
  EXPECT_EQ(B->Count(), 0);
  EXPECT_EQ(B->Boundary(), u"");
  EXPECT_EQ(B->ParentPart(), -1);
  // Popping an empty stack raises nothing.
  B->Pop();
  B->Push(u"outer", -1);
  B->Push(u"inner", 3);
  EXPECT_EQ(B->Boundary(), u"inner");
  EXPECT_EQ(B->ParentPart(), 3);
  B->Pop();
  EXPECT_EQ(B->Boundary(), u"outer");
  B->Clear();
  EXPECT_EQ(B->Count(), 0);
}

}  // namespace
