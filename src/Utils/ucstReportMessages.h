// Message texts of reporting and status: the report serializer, the RTF reporter with its report
// pages, and the status proxy.
#pragma once

namespace Vesk {

// Report serializer (uclsReportUtils)
inline constexpr const char16_t* SReportOperationNotSupported = u"Operation not supported";

// RTF reporter (uclsRichEditMultiTargetReporter): a stream into a control failed or ran in the wrong
// state.
inline constexpr const char16_t* SReportInvalidOperation = u"Invalid operation";
// Saving a report page.
inline constexpr const char16_t* SReportPageCreateFailed = u"Cannot create the report file \"%s\": %s";
inline constexpr const char16_t* SReportPageWriteFailed = u"Cannot write the report file \"%s\": %s";
inline constexpr const char16_t* SReportPageReplaceFailed = u"Cannot replace the report file \"%s\": %s";

}  // namespace Vesk
