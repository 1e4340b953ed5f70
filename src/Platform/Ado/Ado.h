// The database object model: connections, commands, recordsets with their fields, parameters and the
// errors of a connection, shaped as the ADO interfaces that scripts know, over ODBC.
//
// A connection string goes to the ODBC driver manager as it stands ("Driver=SQLite3;Database=<file>"
// opens an SQLite file). A recordset is a client cursor: Open fetches every row, and the statement is
// gone before the first record is read, so walking, editing and deleting never hold a database lock.
// Changes of the records are written through statements of our own (INSERT, UPDATE and DELETE by the
// primary key) whose values are always bound as parameters and whose names are always quoted.
//
// Failures raise EOleException with ADO's error numbers for the model's own errors (an HRESULT of
// facility 10, as 0x800A0CC1 for an item that is not there) and E_FAIL with the driver's text, its
// SQLSTATE and native error for the database's. No error text holds a connection string or a password.
#pragma once

#include <cstdint>

#include "Platform/Core/Interfaces.h"
#include "Platform/Variants/Variants.h"

namespace Vesk {

// The values of ADO's enumerations that the model itself acts on.
namespace Ado {
enum : int32_t {
  adCmdUnspecified = -1,
  adCmdText = 1,
  adCmdTable = 2,
  adCmdStoredProc = 4,
  adCmdUnknown = 8,
  adCmdFile = 256,
  adCmdTableDirect = 512,
  adExecuteNoRecords = 128,
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenStatic = 3,
  adUseServer = 2,
  adUseClient = 3,
  adStateClosed = 0,
  adStateOpen = 1,
  adEditNone = 0,
  adEditInProgress = 1,
  adEditAdd = 2,
  adEditDelete = 4,
  adAffectCurrent = 1,
  adAffectGroup = 2,
  adAffectAll = 3,
  adAffectAllChapters = 4,
  adSearchForward = 1,
  adSearchBackward = -1,
  adBookmarkCurrent = 0,
  adBookmarkFirst = 1,
  adBookmarkLast = 2,
  adPosUnknown = -1,
  adPosBOF = -2,
  adPosEOF = -3,
  adFilterNone = 0,
  adFilterPendingRecords = 1,
  adFilterAffectedRecords = 2,
  adFilterFetchedRecords = 3,
  adFilterConflictingRecords = 5,
  adCompareLessThan = 0,
  adCompareEqual = 1,
  adCompareGreaterThan = 2,
  adCompareNotEqual = 3,
  adCompareNotComparable = 4,
  adRecOK = 0,
  adRecNew = 1,
  adRecModified = 2,
  adRecDeleted = 4,
  adRecUnmodified = 8,
  adFieldOK = 0,
  adSchemaTables = 20,
  adSchemaColumns = 4,
  adSchemaPrimaryKeys = 28,
  adPersistXML = 1,
  adPersistADTG = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adXactReadCommitted = 4096,
  adModeUnknown = 0,
  adSimpleRecord = 0,
  adFldUpdatable = 4,
  adFldIsNullable = 32,
  adFldMayBeNull = 64,
  adParamInput = 1,
  adParamUnknown = 0,
};
// ADO's data types (DataTypeEnum) of the fields and parameters.
enum : int32_t {
  adEmpty = 0,
  adTinyInt = 16,
  adSmallInt = 2,
  adInteger = 3,
  adBigInt = 20,
  adUnsignedTinyInt = 17,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDecimal = 14,
  adNumeric = 131,
  adBoolean = 11,
  adVariant = 12,
  adGUID = 72,
  adDate = 7,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adBSTR = 8,
  adChar = 129,
  adVarChar = 200,
  adLongVarChar = 201,
  adWChar = 130,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adBinary = 128,
  adVarBinary = 204,
  adLongVarBinary = 205,
};
// ADO's error numbers (ErrorValueEnum) that the model raises.
enum : int32_t {
  adErrInvalidArgument = 3001,
  adErrNoCurrentRecord = 3021,
  adErrIllegalOperation = 3219,
  adErrFeatureNotAvailable = 3251,
  adErrItemNotFound = 3265,
  adErrDataConversion = 3421,
  adErrObjectClosed = 3704,
  adErrObjectOpen = 3705,
  adErrInvalidConnection = 3709,
  adErrBoundToCommand = 3707,
  adErrNotReentrant = 3710,
  adErrProviderNotFound = 3706,
  adErrInvalidParamInfo = 3708,
};
// The HRESULT of an ADO error number.
constexpr HRESULT AdoHResult(int32_t Number) noexcept {
  return static_cast<HRESULT>(0x800A0000u | (static_cast<uint32_t>(Number) & 0xFFFFu));
}
}  // namespace Ado

class Connection;
class Recordset;
class Command;
class Fields;

// The numbered items of an ADO collection.
class AdoCollection : public virtual IInterface {
  VESK_INTERFACE(AdoCollection, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E70}")
 public:
  virtual int32_t Count() = 0;
  // Reads the items again where they come from somewhere else; a no-op for the others.
  virtual void Refresh() = 0;
};

// A collection that scripts add to and delete from.
class AdoDynaCollection : public AdoCollection {
  VESK_INTERFACE(AdoDynaCollection, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E71}")
 public:
  virtual void Append(IInterface* Object) = 0;
  virtual void Delete(const Variant& Index) = 0;
};

// One dynamic property of an object (a driver's information, a recordset's setting).
class AdoProperty : public virtual IInterface {
  VESK_INTERFACE(AdoProperty, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E72}")
 public:
  virtual Variant Value() = 0;
  // Raises adErrIllegalOperation for a property that cannot be written.
  virtual void SetValue(const Variant& Value) = 0;
  virtual UnicodeString Name() = 0;
  virtual int32_t Type() = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t Value) = 0;
};

class AdoProperties : public AdoCollection {
  VESK_INTERFACE(AdoProperties, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E73}")
 public:
  // By position from 0 or by name without regard to case; another raises adErrItemNotFound.
  virtual TComPtr<AdoProperty> Item(const Variant& Index) = 0;
};

// What every object of the model has: its dynamic properties.
class AdoObj : public virtual IInterface {
  VESK_INTERFACE(AdoObj, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E74}")
 public:
  virtual TComPtr<AdoProperties> Properties() = 0;
};

// One diagnostic record of a failed call: ADO's number, the component that raised it, its text, the
// SQLSTATE and the database's own error code.
class AdoError : public virtual IInterface {
  VESK_INTERFACE(AdoError, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E61}")
 public:
  virtual int32_t Number() = 0;
  virtual UnicodeString Source() = 0;
  virtual UnicodeString Description() = 0;
  virtual UnicodeString HelpFile() = 0;
  virtual int32_t HelpContext() = 0;
  virtual UnicodeString SQLState() = 0;
  virtual int32_t NativeError() = 0;
};

// The diagnostics of a connection's last failed call.
class AdoErrors : public AdoCollection {
  VESK_INTERFACE(AdoErrors, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E62}")
 public:
  // Index from 0; another one raises adErrItemNotFound.
  virtual TComPtr<AdoError> Item(const Variant& Index) = 0;
  virtual void Clear() = 0;
};

// A column of the current record.
class Field : public AdoObj {
  VESK_INTERFACE(Field, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E63}")
 public:
  virtual UnicodeString Name() = 0;
  // ADO's data type (adInteger, adVarWChar, ...).
  virtual int32_t Type() = 0;
  virtual int64_t DefinedSize() = 0;
  // The value of the current record, or of the record being edited; raises adErrNoCurrentRecord at BOF
  // or EOF and adErrObjectClosed after Close.
  virtual Variant Value() = 0;
  // Starts an edit of the current record when none is pending; a value the column cannot take raises
  // adErrDataConversion and changes nothing.
  virtual void SetValue(const Variant& Value) = 0;
  // The shape of a column may change only while its recordset is closed (a recordset made by hand).
  virtual void SetType(int32_t Value) = 0;
  virtual void SetDefinedSize(int64_t Value) = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t Value) = 0;
  virtual uint8_t Precision() = 0;
  virtual void SetPrecision(uint8_t Value) = 0;
  virtual uint8_t NumericScale() = 0;
  virtual void SetNumericScale(uint8_t Value) = 0;
  // The size of the current value: characters of text, bytes of binary data.
  virtual int64_t ActualSize() = 0;
  // The value as read from the database, before edits not yet written.
  virtual Variant OriginalValue() = 0;
  virtual Variant UnderlyingValue() = 0;
  // Appends to a text or binary value (the first call of an edit replaces it).
  virtual void AppendChunk(const Variant& Data) = 0;
  // The next Length characters or bytes of the value, from where the last call stopped.
  virtual Variant GetChunk(int32_t Length) = 0;
  virtual TComPtr<IInterface> DataFormat() = 0;
  virtual void SetDataFormat(IInterface* Value) = 0;
  virtual int32_t Status() = 0;
};

class Fields : public AdoCollection {
  VESK_INTERFACE(Fields, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E64}")
 public:
  // By position from 0 (an integer) or by name without regard to case (a string); another raises
  // adErrItemNotFound.
  virtual TComPtr<Field> Item(const Variant& Index) = 0;
  // A column of a recordset made by hand (closed); an open one raises adErrObjectOpen. Append of an open
  // record's fields sets the value too.
  virtual void Append(const UnicodeString& Name, int32_t Type, int64_t DefinedSize, int32_t Attrib,
                      const Variant& FieldValue) = 0;
  virtual void Delete(const Variant& Index) = 0;
  // Update, Resync and CancelUpdate act on the current record of the recordset.
  virtual void Update() = 0;
  virtual void Resync(int32_t ResyncValues) = 0;
  virtual void CancelUpdate() = 0;
};

class Parameter : public AdoObj {
  VESK_INTERFACE(Parameter, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E65}")
 public:
  virtual UnicodeString Name() = 0;
  virtual void SetName(const UnicodeString& Value) = 0;
  virtual int32_t Type() = 0;
  virtual void SetType(int32_t Value) = 0;
  virtual int32_t Direction() = 0;
  virtual void SetDirection(int32_t Value) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t Value) = 0;
  virtual Variant Value() = 0;
  virtual void SetValue(const Variant& Value) = 0;
  virtual uint8_t Precision() = 0;
  virtual void SetPrecision(uint8_t Value) = 0;
  virtual uint8_t NumericScale() = 0;
  virtual void SetNumericScale(uint8_t Value) = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t Value) = 0;
};

// The parameters of a command, bound in order to the markers ("?") of its text.
class AdoParameters : public AdoDynaCollection {
  VESK_INTERFACE(AdoParameters, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E66}")
 public:
  virtual TComPtr<Parameter> Item(const Variant& Index) = 0;
};
using Parameters = AdoParameters;

class Connection : public AdoObj {
  VESK_INTERFACE(Connection, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E67}")
 public:
  // As set; once open without the password, unless the string says "Persist Security Info=True".
  virtual UnicodeString ConnectionString() = 0;
  // Raises adErrObjectOpen while open.
  virtual void SetConnectionString(const UnicodeString& Value) = 0;
  virtual int32_t CommandTimeout() = 0;
  virtual void SetCommandTimeout(int32_t Value) = 0;
  virtual int32_t ConnectionTimeout() = 0;
  virtual void SetConnectionTimeout(int32_t Value) = 0;
  virtual int32_t State() = 0;
  // An empty ConnectionString keeps the one set before; UserID and Password, when given, are added.
  virtual void Open(const UnicodeString& ConnectionString, const UnicodeString& UserID,
                    const UnicodeString& Password, int32_t Options) = 0;
  virtual void Close() = 0;
  // Runs CommandText; the rows it returns as a read-only recordset, null with adExecuteNoRecords or
  // when it returns none. RecordsAffected receives the count of changed rows (-1 when unknown).
  virtual TComPtr<Recordset> Execute(const UnicodeString& CommandText, Variant& RecordsAffected,
                                     int32_t Options) = 0;
  // The level of the transaction begun; a transaction begun inside another is a savepoint of it.
  virtual int32_t BeginTrans() = 0;
  // Commit and Rollback end the innermost transaction.
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
  virtual TComPtr<AdoErrors> Errors() = 0;
  // The catalogue's answer to Schema (adSchemaTables, adSchemaColumns, ...) as a read-only recordset;
  // Restrictions, when an array, narrows it (catalog, schema, name, type for tables).
  virtual TComPtr<Recordset> OpenSchema(int32_t Schema, const Variant& Restrictions, const Variant& SchemaID) = 0;
  virtual UnicodeString Version() = 0;
  virtual UnicodeString DefaultDatabase() = 0;
  virtual void SetDefaultDatabase(const UnicodeString& Value) = 0;
  virtual int32_t IsolationLevel() = 0;
  virtual void SetIsolationLevel(int32_t Value) = 0;
  virtual int32_t Attributes() = 0;
  virtual void SetAttributes(int32_t Value) = 0;
  virtual int32_t CursorLocation() = 0;
  virtual void SetCursorLocation(int32_t Value) = 0;
  virtual int32_t Mode() = 0;
  virtual void SetMode(int32_t Value) = 0;
  virtual UnicodeString Provider() = 0;
  virtual void SetProvider(const UnicodeString& Value) = 0;
  // Nothing runs asynchronously here: there is nothing to cancel.
  virtual void Cancel() = 0;
};

class Command : public AdoObj {
  VESK_INTERFACE(Command, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E68}")
 public:
  virtual TComPtr<Connection> ActiveConnection() = 0;
  virtual void SetActiveConnection(Connection* Value) = 0;
  virtual UnicodeString CommandText() = 0;
  virtual void SetCommandText(const UnicodeString& Value) = 0;
  virtual int32_t CommandTimeout() = 0;
  virtual void SetCommandTimeout(int32_t Value) = 0;
  virtual int32_t CommandType() = 0;
  virtual void SetCommandType(int32_t Value) = 0;
  virtual UnicodeString Name() = 0;
  virtual void SetName(const UnicodeString& Value) = 0;
  virtual TComPtr<AdoParameters> GetParameters() = 0;
  virtual TComPtr<Parameter> CreateParameter(const UnicodeString& Name, int32_t Type, int32_t Direction,
                                             int64_t Size, const Variant& Value) = 0;
  // Params, when not empty, is a Variant array of values that replaces the parameters' values for this
  // run. The result as Connection.Execute.
  virtual TComPtr<Recordset> Execute(Variant& RecordsAffected, const Variant& Params, int32_t Options) = 0;
  virtual bool Prepared() = 0;
  virtual void SetPrepared(bool Value) = 0;
  virtual void Cancel() = 0;
  virtual int32_t State() = 0;
  virtual UnicodeString Dialect() = 0;
  virtual void SetDialect(const UnicodeString& Value) = 0;
  virtual bool NamedParameters() = 0;
  virtual void SetNamedParameters(bool Value) = 0;
  // Commands are text here: a stream raises adErrFeatureNotAvailable.
  virtual Variant CommandStream() = 0;
  virtual void SetCommandStream(IInterface* Value) = 0;
};

class Recordset : public AdoObj {
  VESK_INTERFACE(Recordset, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E69}")
 public:
  // Every recordset is a client cursor; the location is kept for scripts that ask.
  virtual int32_t CursorLocation() = 0;
  virtual void SetCursorLocation(int32_t Value) = 0;
  virtual int32_t CursorType() = 0;
  virtual void SetCursorType(int32_t Value) = 0;
  virtual int32_t LockType() = 0;
  virtual void SetLockType(int32_t Value) = 0;
  virtual int32_t State() = 0;
  // Source: a Command, or a text (SQL, or a table name with adCmdTable) run on ActiveConnection (a
  // Connection or a connection string); with adCmdFile, or without a connection, the path of a saved
  // recordset. Empty without a connection: the fields appended by hand, no rows. Unspecified cursor and
  // lock types keep the current ones; adLockReadOnly, the default, refuses changes.
  virtual void Open(const Variant& Source, const Variant& ActiveConnection, int32_t CursorType,
                    int32_t LockType, int32_t Options) = 0;
  // Drops a pending edit: nothing half-written reaches the database.
  virtual void Close() = 0;
  virtual bool Bof() = 0;
  virtual bool Eof() = 0;
  virtual int32_t EditMode() = 0;
  // The records the filter lets through.
  virtual int32_t RecordCount() = 0;
  // Moving with an edit pending writes it first, as Update does.
  virtual void MoveFirst() = 0;
  virtual void MoveLast() = 0;
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  // NumRecords from Start (a bookmark; empty: the current record).
  virtual void Move(int64_t NumRecords, const Variant& Start) = 0;
  // A new record, current and pending until Update.
  virtual void AddNew() = 0;
  // AddNew, then the values of FieldList (a name, a position or an array of them) and Update.
  virtual void AddNew(const Variant& FieldList, const Variant& Values) = 0;
  // Writes the pending edit or new record to the database (with adLockBatchOptimistic, to the cache
  // until UpdateBatch).
  virtual void Update() = 0;
  virtual void Update(const Variant& FieldList, const Variant& Values) = 0;
  virtual void CancelUpdate() = 0;
  // Deletes the current record (adAffectCurrent) or the records the filter lets through (adAffectGroup).
  virtual void Delete(int32_t AffectRecords) = 0;
  virtual TComPtr<Fields> GetFields() = 0;
  // Rows records from Start as a two-dimensional Variant array (field, record); Rows -1 for all.
  virtual Variant GetRows(int32_t Rows, const Variant& Start, const Variant& FieldList) = 0;
  virtual void Requery(int32_t Options) = 0;
  // Reads the current values (adAffectCurrent) or all of them again from the database.
  virtual void Resync(int32_t AffectRecords, int32_t ResyncValues) = 0;
  // Another cursor over the same records, with its own position; bookmarks cross between them.
  virtual TComPtr<Recordset> Clone(int32_t LockType) = 0;
  // Writes the changes kept by a batch cursor; CancelBatch drops them.
  virtual void UpdateBatch(int32_t AffectRecords) = 0;
  virtual void CancelBatch(int32_t AffectRecords) = 0;
  // A client cursor holds one result: the next is always null (and this recordset is closed).
  virtual TComPtr<Recordset> NextRecordset(Variant& RecordsAffected) = 0;
  virtual bool Supports(int32_t CursorOptions) = 0;
  // Criteria is one comparison ("Name = 'x'", "Id > 3", "Name LIKE 'a*'"); SearchDirection
  // adSearchForward or adSearchBackward; Start a bookmark or empty. Not found: EOF (or BOF).
  virtual void Find(const UnicodeString& Criteria, int64_t SkipRecords, int32_t SearchDirection,
                    const Variant& Start) = 0;
  // 1-based; adPosUnknown, adPosBOF or adPosEOF where there is no current record.
  virtual int64_t AbsolutePosition() = 0;
  virtual void SetAbsolutePosition(int64_t Value) = 0;
  virtual Variant Bookmark() = 0;
  // A bookmark of this recordset or of one of its clones; another raises adErrInvalidArgument.
  virtual void SetBookmark(const Variant& Value) = 0;
  virtual int32_t CacheSize() = 0;
  virtual void SetCacheSize(int32_t Value) = 0;
  virtual int64_t MaxRecords() = 0;
  virtual void SetMaxRecords(int64_t Value) = 0;
  virtual int64_t AbsolutePage() = 0;
  virtual void SetAbsolutePage(int64_t Value) = 0;
  virtual int64_t PageCount() = 0;
  virtual int32_t PageSize() = 0;
  virtual void SetPageSize(int32_t Value) = 0;
  // A criteria text, adFilterNone (0), adFilterPendingRecords or an array of bookmarks.
  virtual Variant Filter() = 0;
  virtual void SetFilter(const Variant& Value) = 0;
  // "Name [ASC|DESC], ..."; empty for the order read.
  virtual UnicodeString Sort() = 0;
  virtual void SetSort(const UnicodeString& Value) = 0;
  virtual int32_t Status() = 0;
  virtual Variant Collect(const Variant& Index) = 0;
  virtual void SetCollect(const Variant& Index, const Variant& Value) = 0;
  virtual int32_t MarshalOptions() = 0;
  virtual void SetMarshalOptions(int32_t Value) = 0;
  virtual void Cancel() = 0;
  // Writes every record (the filter aside) to Destination, a path, in the model's own XML form.
  virtual void Save(const Variant& Destination, int32_t PersistFormat) = 0;
  virtual int32_t CompareBookmarks(const Variant& Bookmark1, const Variant& Bookmark2) = 0;
  virtual TComPtr<IInterface> DataSource() = 0;
  virtual void SetDataSource(IInterface* Value) = 0;
  virtual TComPtr<Command> ActiveCommand() = 0;
  virtual bool StayInSync() = 0;
  virtual void SetStayInSync(bool Value) = 0;
  virtual UnicodeString DataMember() = 0;
  virtual void SetDataMember(const UnicodeString& Value) = 0;
  // No provider index here: Seek and setting Index raise adErrFeatureNotAvailable.
  virtual void Seek(const Variant& KeyValues, int32_t SeekOption) = 0;
  virtual UnicodeString Index() = 0;
  virtual void SetIndex(const UnicodeString& Value) = 0;
};

// One record as an object of its own: opened on the current record of a recordset.
class AdoRecord : public AdoObj {
  VESK_INTERFACE(AdoRecord, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E6A}")
 public:
  // Documents of a provider (URLs, moving and copying them) do not exist here: adErrFeatureNotAvailable.
  virtual UnicodeString MoveRecord(const UnicodeString& Source, const UnicodeString& Destination,
                                   const UnicodeString& UserName, const UnicodeString& Password, int32_t Options,
                                   bool Async) = 0;
  virtual UnicodeString CopyRecord(const UnicodeString& Source, const UnicodeString& Destination,
                                   const UnicodeString& UserName, const UnicodeString& Password, int32_t Options,
                                   bool Async) = 0;
  virtual void DeleteRecord(const UnicodeString& Source, bool Async) = 0;
  // Source: an open Recordset, whose current record this becomes.
  virtual void Open(const Variant& Source, const Variant& ActiveConnection, int32_t Mode, int32_t CreateOptions,
                    int32_t Options, const UnicodeString& UserName, const UnicodeString& Password) = 0;
  virtual void Close() = 0;
  virtual void Cancel() = 0;
  virtual int32_t State() = 0;
  virtual int32_t Mode() = 0;
  virtual void SetMode(int32_t Value) = 0;
  virtual UnicodeString ParentURL() = 0;
  virtual TComPtr<Fields> GetFields() = 0;
  virtual int32_t RecordType() = 0;
};

// New, closed objects.
TComPtr<Connection> CreateAdoConnection();
TComPtr<Command> CreateAdoCommand();
TComPtr<Recordset> CreateAdoRecordset();
TComPtr<Parameter> CreateAdoParameter();
TComPtr<AdoRecord> CreateAdoRecord();

// The class ids of the model's creatable objects (ADO's own), registered for CreateComObject by
// RegisterAdoClasses, which may be called any number of times.
extern const TGUID CLASS_Connection;
extern const TGUID CLASS_Record;
extern const TGUID CLASS_Command;
extern const TGUID CLASS_Recordset;
extern const TGUID CLASS_Parameter;
void RegisterAdoClasses();

}  // namespace Vesk
