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
};
// The HRESULT of an ADO error number.
constexpr HRESULT AdoHResult(int32_t Number) noexcept {
  return static_cast<HRESULT>(0x800A0000u | (static_cast<uint32_t>(Number) & 0xFFFFu));
}
}  // namespace Ado

class Connection;
class Recordset;

// One diagnostic record of a failed call: ADO's number, the component that raised it, its text, the
// SQLSTATE and the database's own error code.
class AdoError : public virtual IInterface {
  VESK_INTERFACE(AdoError, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E61}")
 public:
  virtual int32_t Number() = 0;
  virtual UnicodeString Source() = 0;
  virtual UnicodeString Description() = 0;
  virtual UnicodeString SQLState() = 0;
  virtual int32_t NativeError() = 0;
};

// The diagnostics of a connection's last failed call.
class AdoErrors : public virtual IInterface {
  VESK_INTERFACE(AdoErrors, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E62}")
 public:
  virtual int32_t Count() = 0;
  // Index from 0; another one raises adErrItemNotFound.
  virtual TComPtr<AdoError> Item(int32_t Index) = 0;
  virtual void Clear() = 0;
};

// A column of the current record.
class Field : public virtual IInterface {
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
};

class Fields : public virtual IInterface {
  VESK_INTERFACE(Fields, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E64}")
 public:
  virtual int32_t Count() = 0;
  // By position from 0 (an integer) or by name without regard to case (a string); another raises
  // adErrItemNotFound.
  virtual TComPtr<Field> Item(const Variant& Index) = 0;
};

class Parameter : public virtual IInterface {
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
};

// The parameters of a command, bound in order to the markers ("?") of its text.
class Parameters : public virtual IInterface {
  VESK_INTERFACE(Parameters, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E66}")
 public:
  virtual int32_t Count() = 0;
  virtual TComPtr<Parameter> Item(const Variant& Index) = 0;
  virtual void Append(Parameter* Object) = 0;
  virtual void Delete(const Variant& Index) = 0;
};

class Connection : public virtual IInterface {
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
  // The level of the transaction begun (transactions do not nest: a second raises).
  virtual int32_t BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
  virtual TComPtr<AdoErrors> Errors() = 0;
};

class Command : public virtual IInterface {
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
  virtual TComPtr<Parameters> GetParameters() = 0;
  virtual TComPtr<Parameter> CreateParameter(const UnicodeString& Name, int32_t Type, int32_t Direction,
                                             int64_t Size, const Variant& Value) = 0;
  // Params, when not empty, is a Variant array of values that replaces the parameters' values for this
  // run. The result as Connection.Execute.
  virtual TComPtr<Recordset> Execute(Variant& RecordsAffected, const Variant& Params, int32_t Options) = 0;
};

class Recordset : public virtual IInterface {
  VESK_INTERFACE(Recordset, "{6D0A1F3E-52B7-4C19-9E84-3A7B0C5D2E69}")
 public:
  // Every recordset is a client cursor; the location is kept for scripts that ask.
  virtual int32_t CursorLocation() = 0;
  virtual void SetCursorLocation(int32_t Value) = 0;
  virtual int32_t CursorType() = 0;
  virtual int32_t LockType() = 0;
  virtual int32_t State() = 0;
  // Source: a Command, or a text (SQL, or a table name with adCmdTable) run on ActiveConnection (a
  // Connection or a connection string). Unspecified cursor and lock types keep the current ones;
  // adLockReadOnly, the default, refuses changes.
  virtual void Open(const Variant& Source, const Variant& ActiveConnection, int32_t CursorType,
                    int32_t LockType, int32_t Options) = 0;
  // Drops a pending edit: nothing half-written reaches the database.
  virtual void Close() = 0;
  virtual bool Bof() = 0;
  virtual bool Eof() = 0;
  virtual int32_t EditMode() = 0;
  virtual int32_t RecordCount() = 0;
  // Moving with an edit pending writes it first, as Update does.
  virtual void MoveFirst() = 0;
  virtual void MoveLast() = 0;
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  // A new record, current and pending until Update.
  virtual void AddNew() = 0;
  // Writes the pending edit or new record to the database.
  virtual void Update() = 0;
  virtual void CancelUpdate() = 0;
  // Deletes the current record (adAffectCurrent; other values raise adErrInvalidArgument).
  virtual void Delete(int32_t AffectRecords) = 0;
  virtual TComPtr<Fields> GetFields() = 0;
};

// New, closed objects.
TComPtr<Connection> CreateAdoConnection();
TComPtr<Command> CreateAdoCommand();
TComPtr<Recordset> CreateAdoRecordset();
TComPtr<Parameter> CreateAdoParameter();

}  // namespace Vesk
