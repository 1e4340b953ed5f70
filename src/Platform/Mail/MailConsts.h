// The message texts of the mail message model.
#pragma once

namespace Vesk::MailConsts {

inline constexpr const char16_t* SArgumentOutOfRange = u"Argument out of range";
inline constexpr const char16_t* SNilArgument = u"%s: %s is not assigned";
inline constexpr const char16_t* SUnknownMessageEncoder = u"Unknown message encoder \"%s\"";
inline constexpr const char16_t* SInvalidPriority = u"Invalid message priority (%d)";
inline constexpr const char16_t* SInvalidEncoding = u"Invalid message encoding (%d)";
inline constexpr const char16_t* SInvalidQuoteType = u"Invalid header quoting type (%d)";
inline constexpr const char16_t* SNoAttachmentFile = u"%s: the attachment has no stored file";
inline constexpr const char16_t* SCannotCreateAttachmentFile = u"Cannot create an attachment file in \"%s\". %s";
inline constexpr const char16_t* SPreamble = u"This is a multi-part message in MIME format";
// The version text of the mail components.
inline constexpr const char16_t* SVersion = u"Morvane Mail 1.0";

}  // namespace Vesk::MailConsts
