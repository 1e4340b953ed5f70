// The message texts of the mail message model.
#pragma once

namespace Vesk::MailConsts {

// Thrown as an ERangeError by SetEncoding when its value lies outside meDefault to mePlainText; %d
// is the value that was refused.
inline constexpr const char16_t* SArgumentOutOfRange = u"Argument out of range";
// The shown callers of RaiseNilArgument pass the method's name and then the argument's name, as in
// "AddStdValues: ASrc is not assigned".
inline constexpr const char16_t* SNilArgument = u"%s: %s is not assigned";
inline constexpr const char16_t* SUnknownMessageEncoder = u"Unknown message encoder \"%s\"";
// Thrown as an ERangeError by SetPriority when its value lies outside mpHighest to mpLowest; %d is
// the value that was refused.
inline constexpr const char16_t* SInvalidPriority = u"Invalid message priority (%d)";
inline constexpr const char16_t* SInvalidEncoding = u"Invalid message encoding (%d)";
inline constexpr const char16_t* SInvalidQuoteType = u"Invalid header quoting type (%d)";
inline constexpr const char16_t* SNoAttachmentFile = u"%s: the attachment has no stored file";
inline constexpr const char16_t* SCannotCreateAttachmentFile = u"Cannot create an attachment file in \"%s\". %s";
// %s is the header's name, taken from its line up to the colon and cut to 64 characters; %d is the
// 998-octet limit of a line.
inline constexpr const char16_t* SHeaderTooLong =
    u"The header \"%s\" cannot be folded into lines of at most %d characters";
// Raised by the part writer when every leading character from "=" to "z" has given a boundary that
// clashes with an enclosing delimiter.
inline constexpr const char16_t* SNoFreeBoundary =
    u"No MIME boundary is left that the enclosing multiparts do not use";
inline constexpr const char16_t* SNotRegularFile = u"Cannot attach \"%s\": it is not a regular file";
inline constexpr const char16_t* SCannotOpenAttachment = u"Cannot open \"%s\" to attach it. %s";
inline constexpr const char16_t* SPreamble = u"This is a multi-part message in MIME format";
// The clients.
inline constexpr const char16_t* SNotConnected = u"Not Connected";
inline constexpr const char16_t* SAlreadyConnected = u"Already connected.";
inline constexpr const char16_t* SConnectTimeout = u"Connect timed out.";
inline constexpr const char16_t* SReadTimeout = u"Read timed out.";
inline constexpr const char16_t* SConnClosedGracefully = u"Connection Closed Gracefully.";
inline constexpr const char16_t* SSocketError = u"Socket Error # %d: %s";
inline constexpr const char16_t* SHostNotFound = u"Cannot resolve host \"%s\": %s";
inline constexpr const char16_t* SNoHost = u"No host to connect to";
inline constexpr const char16_t* SBoundPortRange = u"No port from %d to %d could be bound: %s";
inline constexpr const char16_t* SReplyLineTooLong = u"The server's reply line is longer than %d characters";
inline constexpr const char16_t* SReplyTooManyLines = u"The server's reply has more than %d lines";
inline constexpr const char16_t* SReplyNoCode = u"The server's reply has no reply code: \"%s\"";
inline constexpr const char16_t* SReplyBrokenContinuation = u"The server's reply continues with another code: \"%s\"";
inline constexpr const char16_t* SReplyUnexpected = u"%s";
inline constexpr const char16_t* SResponseNotAllowed = u"Response \"%s\" is not one of \"%s\"";
inline constexpr const char16_t* STLSNotAvailable = u"SSL is not available on this server.";
inline constexpr const char16_t* STLSFailed = u"TLS negotiation with \"%s\" failed: %s";
inline constexpr const char16_t* SCertificateRefused = u"The certificate of \"%s\" was not accepted: %s";
inline constexpr const char16_t* SAuthNotSupported = u"The server offers no authentication method this client knows";
inline constexpr const char16_t* SLineBreakInArgument = u"%s: %s holds a line break";
inline constexpr const char16_t* SNoRecipients = u"No recipient to send the message to";
inline constexpr const char16_t* SBoundPortRangeEmpty =
    u"The local port range is empty: BoundPortMin (%d) is above BoundPortMax (%d)";
inline constexpr const char16_t* SReplyTooLong = u"The server's reply is longer than %d bytes";
// An envelope address: the member, the role ("the sender", "a recipient"), the address, why.
inline constexpr const char16_t* SAddressRefused = u"%s: %s \"%s\" is not an address: it holds %s";
// This reason and the next one also complete SIdentifierRefused, so the address reasons and the
// identifier reasons read alike.
inline constexpr const char16_t* SAddressLineBreak = u"a line break";
inline constexpr const char16_t* SAddressControl = u"a control character";
inline constexpr const char16_t* SAddressAngle = u"\"<\" or \">\"";
inline constexpr const char16_t* SAddressBlank = u"a blank outside a quoted local part";
inline constexpr const char16_t* SAddressComment = u"a \"(\" or \")\" that is not closed or not opened";
inline constexpr const char16_t* SAddressOpenQuote = u"a quote that is not closed";
inline constexpr const char16_t* SAddressSpecial = u"\"%s\" outside a quoted local part";
inline constexpr const char16_t* SAddressNoAt = u"no \"@\" after its local part";
inline constexpr const char16_t* SAddressSecondAt = u"more than one \"@\" outside a quoted local part";
inline constexpr const char16_t* SAddressNoLocalPart = u"no local part before its \"@\"";
inline constexpr const char16_t* SAddressDots =
    u"a dot at the start or the end of its local part, or two dots in a row";
inline constexpr const char16_t* SAddressNoDomain = u"no domain after its \"@\"";
inline constexpr const char16_t* SAddressDomainCharacter =
    u"\"%s\" in its domain (a domain label holds letters, digits and hyphens)";
inline constexpr const char16_t* SAddressEmptyLabel =
    u"an empty label in its domain (a dot at its start or its end, or two dots in a row)";
// These two limits are the DNS limits: 63 octets for a label and 253 characters for a whole domain
// name.
inline constexpr const char16_t* SAddressLongLabel = u"a domain label of more than 63 characters";
inline constexpr const char16_t* SAddressLongDomain = u"a domain of more than 253 characters";
inline constexpr const char16_t* SAddressLiteral =
    u"an address literal that is not \"[\", printable ASCII characters other than \"[\", \"]\" and "
    u"\"\\\", and \"]\"";
inline constexpr const char16_t* SAddressDomain =
    u"%s: %s \"%s\" has a domain that is not a valid international domain name: %s";
inline constexpr const char16_t* SAddressNeedsSMTPUTF8 =
    u"%s: %s \"%s\" has a non-ASCII local part, and the server does not offer SMTPUTF8";
// Header lines: the member, then the line or the header's name.
inline constexpr const char16_t* SBadHeaderLine =
    u"%s: the header line \"%s\" is not \"name: value\" (a name of printable ASCII characters without "
    u"blanks or \":\", then \":\")";
// The arguments are the member and the header's name; the writer checks every byte of each folded
// line against this and the next message.
inline constexpr const char16_t* SHeaderControl = u"%s: the header \"%s\" holds a control character";
inline constexpr const char16_t* SHeaderNeedsSMTPUTF8 =
    u"%s: the header \"%s\" holds 8-bit text, and the server does not offer SMTPUTF8";
inline constexpr const char16_t* SOwnFieldInExtraHeaders =
    u"%s: the header line \"%s\" is for a field that the %s writes itself";
// The arguments are the member, the header (Message-Id or Content-ID), and the identifier as it is
// shown. The last %s is one of SAddressLineBreak, SAddressControl, SIdentifierBlank or
// SIdentifierNonAscii.
inline constexpr const char16_t* SIdentifierRefused = u"%s: the %s \"%s\" is not an identifier: it holds %s";
inline constexpr const char16_t* SIdentifierBlank = u"a blank";
inline constexpr const char16_t* SIdentifierNonAscii = u"a character that is not ASCII";
// The version text of the mail components.
inline constexpr const char16_t* SVersion = u"Morvane Mail 1.0";

}  // namespace Vesk::MailConsts
