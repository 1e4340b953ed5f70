// The implementation of the database object model over the ODBC W functions; included only by this
// folder's sources (nothing outside sees an ODBC header).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <span>
#include <vector>

#include "Platform/Ado/Ado.h"
#include "Platform/Core/ComObj.h"

namespace Vesk::AdoImpl {

inline SQLWCHAR* W(const char16_t* s) noexcept {
  return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s));
}
inline SQLWCHAR* W(char16_t* s) noexcept { return reinterpret_cast<SQLWCHAR*>(s); }

// The interface of kind I behind P, or null.
template <class I>
TComPtr<I> QueryAs(IInterface* P) {
  void* Out = nullptr;
  if (P && Succeeded(P->QueryInterface(I::IID, &Out))) return TComPtr<I>::Adopt(static_cast<I*>(Out));
  return nullptr;
}

// Raises the model's own error Number from Source.
[[noreturn]] void RaiseAdo(int32_t Number, const char16_t* Source);
[[noreturn]] void RaiseAdo(HRESULT Code, const UnicodeString& Message, const char16_t* Source);

// Text's length for an ODBC argument counted in SQLSMALLINT. Longer text raises the invalid-argument
// error from Source: cut to 16 bits, the driver would read another (shorter) text.
SQLSMALLINT ShortLength(const UnicodeString& Text, const char16_t* Source);

// Column Col of the current row as text, however long. False when the driver refuses.
bool ReadText(SQLHSTMT H, SQLUSMALLINT Col, UnicodeString& Text, bool& Null);

// The one ODBC environment of the process (ODBC 3 behaviour).
SQLHENV Environment();

class TAdoError final : public TInterfacedObject, public AdoError {
  VESK_CLASS(TAdoError, TInterfacedObject)
  TAdoError(int32_t ANumber, UnicodeString ASource, UnicodeString ADescription, UnicodeString AState,
            int32_t ANative)
      : FNumber(ANumber),
        FSource(std::move(ASource)),
        FDescription(std::move(ADescription)),
        FState(std::move(AState)),
        FNative(ANative) {}
  int32_t Number() override { return FNumber; }
  UnicodeString Source() override { return FSource; }
  UnicodeString Description() override { return FDescription; }
  UnicodeString SQLState() override { return FState; }
  int32_t NativeError() override { return FNative; }

 private:
  int32_t FNumber;
  UnicodeString FSource, FDescription, FState;
  int32_t FNative;
};

class TAdoErrors final : public TInterfacedObject, public AdoErrors {
  VESK_CLASS(TAdoErrors, TInterfacedObject)
  int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
  TComPtr<AdoError> Item(int32_t Index) override;
  void Clear() override { FItems.clear(); }
  void Add(TComPtr<AdoError> E) { FItems.push_back(std::move(E)); }

 private:
  std::vector<TComPtr<AdoError>> FItems;
};

// A statement handle freed with its holder.
struct TStatement {
  SQLHSTMT H = SQL_NULL_HSTMT;
  TStatement() = default;
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  ~TStatement() {
    if (H) SQLFreeHandle(SQL_HANDLE_STMT, H);
  }
};

// One value bound as a statement parameter; it must stay where it is until the statement has run.
struct TBoundValue {
  SQLSMALLINT CType = SQL_C_WCHAR;
  SQLSMALLINT SqlType = SQL_WVARCHAR;
  SQLULEN ColumnSize = 1;
  SQLSMALLINT Digits = 0;
  SQLLEN Length = 0;
  SQLLEN Indicator = 0;
  union {
    int64_t Int;
    double Real;
    unsigned char Bit;
    SQL_TIMESTAMP_STRUCT Stamp;
  };
  UnicodeString Text;
  std::vector<uint8_t> Bytes;
  TBoundValue() : Int(0) {}
};

// Fills B from V for a column of SQL type TargetType (0 when unknown); false for a value that no
// column takes (an interface, an array other than bytes).
bool PrepareBoundValue(const Variant& V, SQLSMALLINT TargetType, SQLULEN TargetSize, SQLSMALLINT TargetDigits,
                       TBoundValue& B);

class TAdoRecordset;

class TAdoConnection final : public TInterfacedObject, public Connection {
  VESK_CLASS(TAdoConnection, TInterfacedObject)
  TAdoConnection();
  ~TAdoConnection() override;

  UnicodeString ConnectionString() override;
  void SetConnectionString(const UnicodeString& Value) override;
  int32_t CommandTimeout() override { return FCommandTimeout; }
  void SetCommandTimeout(int32_t Value) override;
  int32_t ConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(int32_t Value) override;
  int32_t State() override { return FDbc ? Ado::adStateOpen : Ado::adStateClosed; }
  void Open(const UnicodeString& ConnectionString, const UnicodeString& UserID, const UnicodeString& Password,
            int32_t Options) override;
  void Close() override;
  TComPtr<Recordset> Execute(const UnicodeString& CommandText, Variant& RecordsAffected,
                             int32_t Options) override;
  int32_t BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  TComPtr<AdoErrors> Errors() override { return FErrors; }

  // ---- for the commands and recordsets of this connection
  SQLHDBC Handle() const noexcept { return FDbc; }
  // Raises adErrInvalidConnection unless open.
  void CheckOpen(const char16_t* Source);
  // Raises EOleException with the diagnostics of H (its kind Type), which also go into Errors; the
  // connection's secrets are masked in every text.
  [[noreturn]] void RaiseDiagnostics(SQLSMALLINT Type, SQLHANDLE H);
  // Runs Text with Values bound in order; with WantRows and a result, the rows as a recordset that
  // LockType governs. Affected receives the changed-row count (-1 when the driver does not know).
  TComPtr<TAdoRecordset> Run(const UnicodeString& Text, std::span<TBoundValue> Values, int32_t Timeout,
                             bool WantRows, int32_t LockType, int64_t& Affected);
  // Name quoted for this database; a quote inside is doubled.
  UnicodeString Quote(std::u16string_view Name) const;
  // The primary-key columns of a table, in key order; empty when it has none.
  std::vector<UnicodeString> PrimaryKey(const UnicodeString& Schema, const UnicodeString& Table);

 private:
  UnicodeString Mask(UnicodeString Text) const;

  SQLHDBC FDbc = SQL_NULL_HDBC;
  UnicodeString FConnectionString;
  // What was handed to the driver: kept only while open, for masking the driver's texts.
  UnicodeString FOpenedWith;
  std::vector<UnicodeString> FSecrets;
  int32_t FCommandTimeout = 30;
  int32_t FConnectionTimeout = 15;
  bool FInTransaction = false;
  char16_t FQuoteChar = u'"';
  TComPtr<TAdoErrors> FErrors;
};

class TAdoParameter final : public TInterfacedObject, public Parameter {
  VESK_CLASS(TAdoParameter, TInterfacedObject)
  UnicodeString Name() override { return FName; }
  void SetName(const UnicodeString& Value) override { FName = Value; }
  int32_t Type() override { return FType; }
  void SetType(int32_t Value) override { FType = Value; }
  int32_t Direction() override { return FDirection; }
  void SetDirection(int32_t Value) override { FDirection = Value; }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t Value) override { FSize = Value; }
  Variant Value() override { return FValue; }
  void SetValue(const Variant& Value) override { FValue = Value; }

 private:
  UnicodeString FName;
  int32_t FType = Ado::adEmpty;
  int32_t FDirection = Ado::adParamInput;
  int64_t FSize = 0;
  Variant FValue;
};

class TAdoParameters final : public TInterfacedObject, public Parameters {
  VESK_CLASS(TAdoParameters, TInterfacedObject)
  int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
  TComPtr<Parameter> Item(const Variant& Index) override;
  void Append(Parameter* Object) override;
  void Delete(const Variant& Index) override;
  const std::vector<TComPtr<Parameter>>& Items() const noexcept { return FItems; }

 private:
  std::size_t IndexOf(const Variant& Index);
  std::vector<TComPtr<Parameter>> FItems;
};

class TAdoCommand final : public TInterfacedObject, public Command {
  VESK_CLASS(TAdoCommand, TInterfacedObject)
  TAdoCommand();
  TComPtr<Connection> ActiveConnection() override { return FConnection; }
  void SetActiveConnection(Connection* Value) override;
  UnicodeString CommandText() override { return FCommandText; }
  void SetCommandText(const UnicodeString& Value) override { FCommandText = Value; }
  int32_t CommandTimeout() override { return FCommandTimeout; }
  void SetCommandTimeout(int32_t Value) override;
  int32_t CommandType() override { return FCommandType; }
  void SetCommandType(int32_t Value) override { FCommandType = Value; }
  UnicodeString Name() override { return FName; }
  void SetName(const UnicodeString& Value) override { FName = Value; }
  TComPtr<Parameters> GetParameters() override { return FParameters; }
  TComPtr<Parameter> CreateParameter(const UnicodeString& Name, int32_t Type, int32_t Direction, int64_t Size,
                                     const Variant& Value) override;
  TComPtr<Recordset> Execute(Variant& RecordsAffected, const Variant& Params, int32_t Options) override;

  // Runs the command; the rows as a recordset governed by LockType when WantRows and there are any.
  TComPtr<TAdoRecordset> Run(const Variant& Params, bool WantRows, int32_t LockType, int64_t& Affected);

 private:
  TComPtr<Connection> FConnection;
  UnicodeString FCommandText;
  UnicodeString FName;
  int32_t FCommandTimeout = 30;
  int32_t FCommandType = Ado::adCmdUnknown;
  TComPtr<TAdoParameters> FParameters;
};

// The statement text of a command of type CommandType on Conn.
UnicodeString CommandStatement(TAdoConnection& Conn, const UnicodeString& Text, int32_t CommandType,
                               const char16_t* Source);

// A column of a recordset, as the driver described it.
struct TAdoColumn {
  enum TKind : uint8_t {
    ckInteger,
    ckBit,
    ckReal,
    ckDouble,
    ckDecimal,
    ckDate,
    ckTime,
    ckStamp,
    ckText,
    ckBinary
  };
  UnicodeString Name;        // the label scripts find it by
  UnicodeString BaseColumn;  // its column in the base table
  UnicodeString BaseTable;
  UnicodeString BaseSchema;
  SQLSMALLINT SqlType = SQL_UNKNOWN_TYPE;
  SQLULEN Size = 0;
  SQLSMALLINT Digits = 0;
  TKind Kind = ckText;
  int32_t AdoType = Ado::adVarWChar;
};

class TAdoRecordset final : public TInterfacedObject, public Recordset {
  VESK_CLASS(TAdoRecordset, TInterfacedObject)
  int32_t CursorLocation() override { return FCursorLocation; }
  void SetCursorLocation(int32_t Value) override;
  int32_t CursorType() override { return FCursorType; }
  int32_t LockType() override { return FLockType; }
  int32_t State() override { return FOpen ? Ado::adStateOpen : Ado::adStateClosed; }
  void Open(const Variant& Source, const Variant& ActiveConnection, int32_t CursorType, int32_t LockType,
            int32_t Options) override;
  void Close() override;
  bool Bof() override;
  bool Eof() override;
  int32_t EditMode() override { return FEditMode; }
  int32_t RecordCount() override;
  void MoveFirst() override;
  void MoveLast() override;
  void MoveNext() override;
  void MovePrevious() override;
  void AddNew() override;
  void Update() override;
  void CancelUpdate() override;
  void Delete(int32_t AffectRecords) override;
  TComPtr<Fields> GetFields() override;

  // ---- for the connection, which fills a new recordset, and for the fields
  // Reads the columns and every row of H.
  void Fill(TAdoConnection& Conn, SQLHSTMT H, int32_t LockType);
  int32_t ColumnCount() const noexcept { return static_cast<int32_t>(FColumns.size()); }
  const TAdoColumn& Column(int32_t Index) const { return FColumns[static_cast<std::size_t>(Index)]; }
  // -1 when no column has that name.
  int32_t ColumnIndex(std::u16string_view Name) const;
  const Variant& Value(int32_t Column);
  void SetValue(int32_t Column, const Variant& Value);
  void CheckOpen() const;

 private:
  std::size_t RowCount() const noexcept { return FColumns.empty() ? 0 : FCells.size() / FColumns.size(); }
  Variant* Row(std::size_t R) noexcept { return FCells.data() + R * FColumns.size(); }
  std::size_t NextLive(std::ptrdiff_t From) const noexcept;         // first live row after From, or the count
  std::ptrdiff_t PreviousLive(std::ptrdiff_t From) const noexcept;  // last live row before From, or -1
  bool HasCurrent() const noexcept;
  void RequireCurrent() const;
  void RequireUpdatable() const;
  // Writes a pending edit before a move.
  void FlushEdit();
  void EndEdit() noexcept;
  // The WHERE clause that finds row R by its key, with its values appended to Values.
  UnicodeString KeyCondition(std::size_t R, std::vector<TBoundValue>& Values);

  TComPtr<TAdoConnection> FConnection;
  std::vector<TAdoColumn> FColumns;
  std::vector<Variant> FCells;  // row after row
  std::vector<bool> FDeleted;
  std::size_t FLive = 0;  // rows not deleted: asked at every move, so never counted
  std::vector<int32_t> FKeyColumns;
  bool FKeyKnown = false;
  std::ptrdiff_t FPosition = -1;
  std::ptrdiff_t FPositionBeforeAdd = -1;
  std::vector<Variant> FEdit;  // the record being edited or added
  std::vector<bool> FChanged;
  int32_t FEditMode = Ado::adEditNone;
  int32_t FCursorLocation = Ado::adUseServer;
  int32_t FCursorType = Ado::adOpenForwardOnly;
  int32_t FLockType = Ado::adLockReadOnly;
  bool FOpen = false;
};

}  // namespace Vesk::AdoImpl
