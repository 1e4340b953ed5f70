// Header lists.
#include <algorithm>

#include "Platform/Mail/Mail.h"
#include "Platform/Mail/MailConsts.h"
#include "Platform/Mail/MailCoder.h"

namespace Vesk {

using namespace Mail;

namespace {

// Only a line that starts with a blank or a tab continues the header above it, so an empty line
// never counts as a continuation.
bool IsContinuation(const UnicodeString& Line) noexcept {
  return Line.Length() > 0 && (Line[0] == u' ' || Line[0] == u'\t');
}

}  // namespace

// With ": " as the separator, each header line is written as name, colon, blank, value.
TIdHeaderList::TIdHeaderList(TIdHeaderQuotingType AQuoteType) : FNameValueSeparator(u": "), FQuoteType(AQuoteType) {}

UnicodeString TIdHeaderList::LineName(const UnicodeString& Line) const {
  // The separator's non-blank part ends the name: ":" of ": ".
  UnicodeString Sep = TrimBlanks(FNameValueSeparator.view());
  // Where the separator is blanks only, trimming would leave nothing, so the whole separator is
  // looked for instead.
  if (Sep.IsEmpty()) Sep = FNameValueSeparator;
  if (Sep.IsEmpty() || IsContinuation(Line)) return {};
  const std::size_t P = Line.Find(Sep.view());
  return P == UnicodeString::npos ? UnicodeString() : TrimBlanks(Line.view().substr(0, P));
}

// Counts the line at Index and the continuation lines after it, and is never less than 1. For
// "Subject: a", " b", "\tc", "To: x", index 0 gives 3.
int32_t TIdHeaderList::HeaderLineCount(int32_t Index) const {
  int32_t N = 1;
  while (Index + N < Count() && IsContinuation(Strings(Index + N))) ++N;
  return N;
}

// The value starts after the trimmed separator, so for "Subject:  hi" Sep is ":" and the value is
// "  hi", which trims to "hi". A line without the separator is its own value.
UnicodeString TIdHeaderList::ValueAt(int32_t Index) const {
  const UnicodeString Line = Strings(Index);
  UnicodeString Sep = TrimBlanks(FNameValueSeparator.view());
  if (Sep.IsEmpty()) Sep = FNameValueSeparator;
  const std::size_t P = Sep.IsEmpty() ? UnicodeString::npos : Line.Find(Sep.view());
  std::u16string V(P == UnicodeString::npos ? Line.view() : Line.view().substr(P + Sep.size()));
  // Without FUnfoldLines, only the value on the header's first line is returned, and its
  // continuations are ignored.
  if (FUnfoldLines) {
    // Unfolding removes the line breaks and keeps the blanks that start the continuation lines.
    const int32_t N = HeaderLineCount(Index);
    for (int32_t I = 1; I < N; ++I) V += Strings(Index + I).view();
  }
  return TrimBlanks(V);
}

std::vector<UnicodeString> TIdHeaderList::FoldedLines(const UnicodeString& AName, const UnicodeString& AValue) const {
  const UnicodeString Line = AName + FNameValueSeparator + SingleLine(AValue.view());
  std::vector<UnicodeString> R;
  // A single line is kept when folding is off, when the fold length is below 1, or when the whole
  // line fits.
  if (!FFoldLines || FFoldLength < 1 || Line.Length() <= FFoldLength) {
    R.push_back(Line);
    return R;
  }
  // Break before the last run of blanks that starts within FoldLength (or the first one after it when
  // a word is longer); the blanks start the continuation line, so that none is made of blanks only. The
  // first line keeps the value's first word: a break right after the separator would start the value
  // with a blank on a line of its own.
  std::u16string_view Rest = Line.view();
  const std::size_t Limit = static_cast<std::size_t>(FFoldLength);
  std::size_t From = AName.size() + FNameValueSeparator.size();
  while (From < Rest.size() && (Rest[From] == u' ' || Rest[From] == u'\t')) ++From;
  // From now points one past the first character of the value, so no cut can come before the first
  // word. It is at least 1, which keeps Rest[I - 1] within range.
  ++From;
  const auto Blank = [](char16_t C) { return C == u' ' || C == u'\t'; };
  // With FoldLength 12, "Subject: hello world" gives From 10. No blank lies within 12, so the
  // second search finds index 14, and the lines become "Subject: hello" and " world".
  while (Rest.size() > Limit) {
    std::size_t Cut = std::u16string_view::npos;
    for (std::size_t I = From; I < Rest.size() && I <= Limit; ++I)
      if (Blank(Rest[I]) && !Blank(Rest[I - 1])) Cut = I;
    if (Cut == std::u16string_view::npos)
      for (std::size_t I = std::max(Limit + 1, From); I < Rest.size() && Cut == std::u16string_view::npos;
           ++I)
        if (Blank(Rest[I]) && !Blank(Rest[I - 1])) Cut = I;
    // A word that has no blank after it is left as one overlong line; the folder does not split
    // inside words.
    if (Cut == std::u16string_view::npos) break;
    R.emplace_back(Rest.substr(0, Cut));
    Rest = Rest.substr(Cut);
    // Each continuation starts with its blanks. A cut needs a non-blank character before it, so
    // index 0 is never a cut and no piece is empty.
    From = 1;
  }
  R.emplace_back(Rest);
  return R;
}

void TIdHeaderList::AddStrings(const TStrings& Strings) {
  // Another header list already holds complete header lines and is copied as it is; any other list
  // is read as name=value pairs.
  if (dynamic_cast<const TIdHeaderList*>(&Strings)) {
    inherited::AddStrings(Strings);
    return;
  }
  AddStdValues(&Strings);
}

void TIdHeaderList::AddStdValues(const TStrings* ASrc) {
  if (!ASrc) RaiseNilArgument(u"AddStdValues", u"ASrc");
  const int32_t N = ASrc->Count();
  for (int32_t I = 0; I < N; ++I) {
    const UnicodeString Line = ASrc->Strings(I);
    const std::size_t Eq = Line.Find(ASrc->NameValueSeparator());
    // A line without the source's separator becomes a header with an empty value.
    if (Eq == UnicodeString::npos) AddValue(Line, UnicodeString());
    else AddValue(Line.SubStr(0, Eq), Line.SubStr(Eq + 1));
  }
}

void TIdHeaderList::AddValue(const UnicodeString& AName, const UnicodeString& AValue) {
  for (const UnicodeString& L : FoldedLines(SingleLine(AName.view()), AValue)) Add(L);
}

void TIdHeaderList::ConvertToStdValues(TStrings* ADest) const {
  if (!ADest) RaiseNilArgument(u"ConvertToStdValues", u"ADest");
  // The loop steps over the continuations, so each header gives exactly one "name=value" line,
  // with its value unfolded where FUnfoldLines is set.
  for (int32_t I = 0; I < Count(); I += HeaderLineCount(I)) {
    const UnicodeString Name = LineName(Strings(I));
    if (Name.IsEmpty()) continue;
    ADest->Add(Name + u"=" + ValueAt(I));
  }
}

void TIdHeaderList::Extract(const UnicodeString& AName, TStrings* ADest) const {
  if (!ADest) RaiseNilArgument(u"Extract", u"ADest");
  // Every header of that name, matched case-insensitively, is added in list order, so repeated
  // fields all come out.
  for (int32_t I = 0; I < Count(); I += HeaderLineCount(I))
    if (SameText(LineName(Strings(I)).view(), AName.view())) ADest->Add(ValueAt(I));
}

// Returns the first line whose name matches, or -1 when none does; a continuation line never
// matches.
int32_t TIdHeaderList::IndexOfName(const UnicodeString& AName) const {
  for (int32_t I = 0; I < Count(); ++I)
    if (SameText(LineName(Strings(I)).view(), AName.view()) && !IsContinuation(Strings(I))) return I;
  return -1;
}

UnicodeString TIdHeaderList::Names(int32_t Index) const { return LineName(Strings(Index)); }

UnicodeString TIdHeaderList::Values(const UnicodeString& AName) const {
  const int32_t I = IndexOfName(AName);
  return I < 0 ? UnicodeString() : ValueAt(I);
}

// The first header of that name is replaced in place together with its continuations, and later
// headers of the same name stay. An empty value removes the header, and a new name is appended
// only when its value is not empty.
void TIdHeaderList::SetValues(const UnicodeString& AName, const UnicodeString& AValue) {
  const int32_t I = IndexOfName(AName);
  if (I >= 0) {
    for (int32_t N = HeaderLineCount(I); N > 0; --N) Delete(I);
    if (AValue.IsEmpty()) return;
    int32_t At = I;
    for (const UnicodeString& L : FoldedLines(AName, AValue)) Insert(At++, L);
    return;
  }
  if (!AValue.IsEmpty()) AddValue(AName, AValue);
}

UnicodeString TIdHeaderList::Params(const UnicodeString& AName, const UnicodeString& AParam) const {
  return ParseHeaderValue(Values(AName).view()).Param(AParam.view());
}

// The whole value is composed again with the list's quoting type, and SetValues replaces its lines
// at the same position.
void TIdHeaderList::SetParams(const UnicodeString& AName, const UnicodeString& AParam, const UnicodeString& AValue) {
  THeaderValue V = ParseHeaderValue(Values(AName).view());
  V.SetParam(AParam, AValue);
  SetValues(AName, ComposeHeaderValue(V, FQuoteType));
}

UnicodeString TIdHeaderList::AllParams(const UnicodeString& AName) const {
  return ComposeParams(ParseHeaderValue(Values(AName).view()), FQuoteType);
}

// The main value is kept and every parameter is replaced by AValue, so "text/plain;
// charset=us-ascii" with "format=flowed" becomes "text/plain; format=flowed". An empty AValue
// leaves only the main value.
void TIdHeaderList::SetAllParams(const UnicodeString& AName, const UnicodeString& AValue) {
  const THeaderValue V = ParseHeaderValue(Values(AName).view());
  const UnicodeString Params = TrimBlanks(AValue.view());
  SetValues(AName, Params.IsEmpty() ? V.Main : V.Main + u"; " + Params);
}

}  // namespace Vesk
