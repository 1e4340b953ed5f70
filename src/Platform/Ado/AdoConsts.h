// The texts of the database object model's errors (ADO's own words, so that scripts that compare them
// keep working) and the components named as their source.
#pragma once

namespace Vesk::AdoConsts {

inline constexpr const char16_t* SInvalidArgument =
    u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
inline constexpr const char16_t* SNoCurrentRecord =
    u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
    u"current record.";
inline constexpr const char16_t* SIllegalOperation = u"Operation is not allowed in this context.";
inline constexpr const char16_t* SFeatureNotAvailable =
    u"Current Recordset does not support updating. This may be a limitation of the provider, or of the "
    u"selected locktype.";
// What the model does not offer at all (adErrFeatureNotAvailable with the feature named), so that it
// is not taken for a recordset that cannot be updated.
inline constexpr const char16_t* SNotAvailable = u"%s is not available";
inline constexpr const char16_t* SFeatureSchema = u"Schema %d";
inline constexpr const char16_t* SFeatureRecordURL = u"Opening a record from a URL";
inline constexpr const char16_t* SItemNotFound =
    u"Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr const char16_t* SDataConversion =
    u"Application uses a value of the wrong type for the current operation.";
inline constexpr const char16_t* SObjectClosed = u"Operation is not allowed when the object is closed.";
inline constexpr const char16_t* SObjectOpen = u"Operation is not allowed when the object is open.";
inline constexpr const char16_t* SInvalidConnection =
    u"The connection cannot be used to perform this operation. It is either closed or invalid in this "
    u"context.";
inline constexpr const char16_t* SRowNotLocated =
    u"Row cannot be located for updating. Some values may have been changed since it was last read.";
inline constexpr const char16_t* SInsufficientKey =
    u"Insufficient key column information for updating or refreshing.";
inline constexpr const char16_t* SCommandTypeNotSupported = u"The command type %d is not supported.";
// A driver's diagnostic: its text, then where it comes from.
inline constexpr const char16_t* SDriverError = u"%s (SQLSTATE %s, native error %d)";
inline constexpr const char16_t* SDriverFailed = u"The ODBC call failed without a diagnostic";
inline constexpr const char16_t* SHidden = u"****";
inline constexpr const char16_t* SSavedFileInvalid =
    u"Recordset cannot be created. Source XML is incomplete or invalid.";

inline constexpr const char16_t* SrcConnection = u"ADODB.Connection";
inline constexpr const char16_t* SrcCommand = u"ADODB.Command";
inline constexpr const char16_t* SrcRecordset = u"ADODB.Recordset";
inline constexpr const char16_t* SrcFields = u"ADODB.Fields";
inline constexpr const char16_t* SrcField = u"ADODB.Field";
inline constexpr const char16_t* SrcParameters = u"ADODB.Parameters";
inline constexpr const char16_t* SrcErrors = u"ADODB.Errors";
inline constexpr const char16_t* SrcProperties = u"ADODB.Properties";
inline constexpr const char16_t* SrcRecord = u"ADODB.Record";
inline constexpr const char16_t* SrcDriver = u"ODBC";

}  // namespace Vesk::AdoConsts
