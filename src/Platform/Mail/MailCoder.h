// The text codings of mail that the message model's files share: charsets, encoded words, header
// parameters, quoted-printable, uuencode, addresses and dates. Included only by the mail folder's own
// .cpp files.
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

namespace Vesk {
class TIdEMailAddressItem;
class TIdEMailAddressList;
class TIdHeaderList;
}  // namespace Vesk

namespace Vesk::Mail {

// EIdException "<Member>: <Argument> is not assigned".
[[noreturn]] void RaiseNilArgument(const char16_t* Member, const char16_t* Argument);

bool IsAsciiText(std::u16string_view S) noexcept;
// Printable ASCII and tabs only: text that can stand in a header line as it is.
bool IsPrintableAscii(std::u16string_view S) noexcept;
// A header field name (RFC 5322 2.2): one or more printable ASCII characters other than blanks and ":".
bool IsFieldName(std::u16string_view S) noexcept;
// Text as an error shows it: on one line, its controls as escapes ("\r", "\n", "\x00").
UnicodeString ShownText(std::u16string_view S);
bool StartsText(std::u16string_view Prefix, std::u16string_view S) noexcept;
UnicodeString TrimBlanks(std::u16string_view S);
UnicodeString LowerAscii(std::u16string_view S);
// Every CR, LF or run of them becomes one blank: a value can never start a new header line.
UnicodeString SingleLine(std::u16string_view S);
// Bytes as text, ASCII unchanged, other bytes as Latin-1 (headers of unknown charset).
UnicodeString BytesToLatin1(std::string_view S);

// The encoding of a MIME charset name; an unknown or empty name gives Latin-1, which reads every byte.
std::unique_ptr<TEncoding> CharsetEncoding(std::u16string_view Charset);
// The text of Bytes in a MIME charset: through its encoding where CharsetEncoding knows the name, else
// through ICU's converter of that name (ISO-2022-JP, EUC-JP, HZ, ...). False, and Text untouched, where
// neither converts it.
bool DecodeCharset(std::u16string_view Charset, std::span<const uint8_t> Bytes, UnicodeString& Text);
// "us-ascii" for ASCII text, else "utf-8".
UnicodeString DefaultCharset(std::u16string_view Text);

// Unstructured header text: printable ASCII as it is, anything else (8-bit text, controls such as NUL,
// text with a word too long for a header line, text that holds an encoded word) as RFC 2047 encoded
// words (UTF-8, base64), each word at most 75 characters and whole characters, separated by blanks: no
// header line carries a control or a raw 8-bit byte. Lead is the length of what goes before the text on
// its line ("Subject: "): the first word is made short enough that the line keeps within 76 characters,
// since no fold can come before it (but holds one character, whatever Lead leaves).
UnicodeString EncodeHeaderText(std::u16string_view Text, std::size_t Lead = 0);
// Text that readers would decode as holding an encoded word ("=?utf-8?q?x?="): it goes out encoded
// itself, so that it reads back as it is.
bool LooksEncoded(std::u16string_view Text) noexcept;
// Text that can stand in a header line as it is: printable ASCII, and no word too long for a line.
bool FitsHeaderLine(std::u16string_view Text) noexcept;
// Text that EncodeHeaderText leaves as it is: it fits a header line and holds no encoded word.
bool IsPlainHeaderText(std::u16string_view Text) noexcept;
// Decodes the encoded words of a header value (blanks between two words dropped); a broken word, or one
// of a charset that DecodeCharset does not convert, stays as it is.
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

// A boundary that can stand on a delimiter line: not empty, and no control in it (a bare CR, say).
bool IsUsableBoundary(std::u16string_view Boundary) noexcept;
// A boundary the writer keeps: usable, and ASCII, so that its delimiter lines are the bytes readers
// look for.
bool IsWritableBoundary(std::u16string_view Boundary) noexcept;

// Quoted-printable (RFC 2045): lines of at most 76 characters with soft breaks, CR LF line ends; no line
// starts with "--".
void EncodeQuotedPrintable(std::span<const uint8_t> Bytes, std::string& Out);
// Soft breaks removed, "=XX" decoded; a broken escape stays as it is.
void DecodeQuotedPrintable(std::span<const uint8_t> Text, TBytes& Out);

// Uuencode, as readers of the x-uuencode transfer encoding take it: a "begin 644 <name>" line, lines of
// at most 45 bytes, and a "`" line and an "end" line. UUEncodeLines takes whole lines of 45 bytes but for
// its last call; no line it writes starts with "-", so that none reads as a boundary delimiter.
inline constexpr std::size_t cUULineBytes = 45;
bool IsUUEncodeCte(std::u16string_view Cte) noexcept;
void UUEncodeBegin(std::u16string_view Name, std::string& Out);
void UUEncodeLines(std::span<const uint8_t> Bytes, std::string& Out);
void UUEncodeEnd(std::string& Out);
// The bytes of the lines between the "begin" line and the "end" line; text without a "begin" line is
// left as it is.
void UUDecode(std::span<const uint8_t> Text, TBytes& Out);

// An address as it goes out, between the angle brackets of the envelope or of a header: one local part
// (a dot-atom or a quoted string), "@" and one domain (labels of 1 to 63 letters, digits and hyphens
// after IDNA, at most 253 characters in all) or an address literal ("[192.0.2.1]"). Anything else (what
// could end the brackets, the command or the header line; a "," or ";" that starts another address; a
// second "@"; an empty label) is refused naming Member, Role and the address. Comments
// ("bob(work)@example.org") are dropped, and an unbalanced parenthesis is refused; an empty address
// stays empty (the null reverse path). A non-ASCII domain goes out as IDNA A-labels; Utf8 is set when
// the local part is not ASCII, which only SMTPUTF8 carries.
std::string WireAddress(const UnicodeString& Address, const char16_t* Member, const char16_t* Role,
                        bool& Utf8);
// Replaces List's items by the addresses of a "," or ";" separated list (separators inside quotes,
// comments, angle brackets and address literals do not count); a group ("Team: a@b, c@d;") gives its
// members. True when V holds a group.
bool ReadAddressList(TIdEMailAddressList& List, std::u16string_view V);
// The addresses of an address header as a load reads them (display names decoded); true when the
// header holds a group.
bool LoadAddressList(TIdEMailAddressList& List, const UnicodeString& Value);
void LoadAddress(TIdEMailAddressItem& Item, const UnicodeString& Value);
// The value of address field Name in Headers as a load reads it: the first field's; for To, Cc, Bcc and
// Reply-To, which a message may repeat, the values of all of them as one list.
UnicodeString AddressFieldValue(const TIdHeaderList& Headers, const char16_t* Name);
// A display name as a header carries it: quoted where it holds specials.
UnicodeString QuotedDisplayName(std::u16string_view Name);

// An identifier ("<id@host>") without its angle brackets.
UnicodeString StripAngles(const UnicodeString& Id);

// The file name a load gives a part of these headers: the last component of the Content-Disposition
// "filename", else of the Content-Type "name" (shown and offered, never used as a path).
UnicodeString PartFileName(const TIdHeaderList& Headers);
// A media type whose body readers take only unencoded (RFC 2046 5.2): message/rfc822, delivery-status,
// external-body and the other message/ types.
bool IsMessageType(std::u16string_view Type) noexcept;

// The header fields that a message writes from its properties (and that a load reads into them), and
// those that a part writes from its own.
bool IsMessageField(std::u16string_view Name) noexcept;
bool IsPartField(std::u16string_view Name) noexcept;

// "Wed, 16 Dec 2026 04:05:06 +0000" for a local TDateTime.
UnicodeString DateTimeToMailDate(double DateTime);
// The local TDateTime of an RFC 5322 date (obsolete zone names too); false when it does not parse.
bool MailDateToDateTime(std::u16string_view Text, double& DateTime);

}  // namespace Vesk::Mail
