// The text codings of mail that the message model's files share: charsets, encoded words, header
// parameters, quoted-printable and dates. Included only by the model's own .cpp files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Classes/Encodings.h"
#include "Platform/Core/Strings.h"

namespace Vesk::Mail {

// EIdException "<Member>: <Argument> is not assigned".
[[noreturn]] void RaiseNilArgument(const char16_t* Member, const char16_t* Argument);

bool IsAsciiText(std::u16string_view S) noexcept;
bool StartsText(std::u16string_view Prefix, std::u16string_view S) noexcept;
UnicodeString TrimBlanks(std::u16string_view S);
UnicodeString LowerAscii(std::u16string_view S);
// Every CR, LF or run of them becomes one blank: a value can never start a new header line.
UnicodeString SingleLine(std::u16string_view S);
// Bytes as text, ASCII unchanged, other bytes as Latin-1 (headers of unknown charset).
UnicodeString BytesToLatin1(std::string_view S);

// The encoding of a MIME charset name; an unknown or empty name gives Latin-1, which reads every byte.
std::unique_ptr<TEncoding> CharsetEncoding(std::u16string_view Charset);
// "us-ascii" for ASCII text, else "utf-8".
UnicodeString DefaultCharset(std::u16string_view Text);

// Unstructured header text: ASCII as it is, anything else (and text with a word too long for a header
// line) as RFC 2047 encoded words (UTF-8, base64), each word at most 75 characters, separated by blanks.
UnicodeString EncodeHeaderText(std::u16string_view Text);
// Decodes the encoded words of a header value (blanks between two words dropped); a broken or unknown
// word stays as it is.
UnicodeString DecodeHeaderText(std::u16string_view Text);

// A structured value "main; a=b; c=\"d e\"" split into the main value and its parameters (names in
// lower case; RFC 2231 continuations and charsets decoded).
struct THeaderValue {
  UnicodeString Main;
  std::vector<std::pair<UnicodeString, UnicodeString>> Params;
  UnicodeString Param(std::u16string_view Name) const;
  // Replaces, adds or (empty Value) removes a parameter.
  void SetParam(const UnicodeString& Name, const UnicodeString& Value);
};
THeaderValue ParseHeaderValue(std::u16string_view Value);
// "main; a=b; ..." with values quoted where they need it (QuotePlain ordinal: never); non-ASCII values as
// RFC 2231 "name*=utf-8''...". Under QuoteMIME a value longer than 60 characters is split into RFC 2231
// continuations.
UnicodeString ComposeParams(const THeaderValue& Value, uint8_t QuoteType);
UnicodeString ComposeHeaderValue(const THeaderValue& Value, uint8_t QuoteType);

// Quoted-printable (RFC 2045): lines of at most 76 characters with soft breaks, CR LF line ends; no line
// starts with "--".
void EncodeQuotedPrintable(std::span<const uint8_t> Bytes, std::string& Out);
// Soft breaks removed, "=XX" decoded; a broken escape stays as it is.
void DecodeQuotedPrintable(std::span<const uint8_t> Text, TBytes& Out);

// "Wed, 16 Dec 2026 04:05:06 +0000" for a local TDateTime.
UnicodeString DateTimeToMailDate(double DateTime);
// The local TDateTime of an RFC 5322 date (obsolete zone names too); false when it does not parse.
bool MailDateToDateTime(std::u16string_view Text, double& DateTime);

}  // namespace Vesk::Mail
