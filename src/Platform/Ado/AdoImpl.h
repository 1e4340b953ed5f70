// The implementation of the database object model over the ODBC W functions; included only by this
// folder's sources (nothing outside sees an ODBC header).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <span>
#include <vector>

#include "Platform/Ado/Ado.h"
#include "Platform/Ado/AdoCriteria.h"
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
// Raises adErrFeatureNotAvailable for a feature the model does not offer, naming it.
[[noreturn]] void RaiseNotAvailable(const UnicodeString& Feature, const char16_t* Source);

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
  UnicodeString HelpFile() override { return {}; }
  int32_t HelpContext() override { return 0; }
  UnicodeString SQLState() override { return FState; }
  int32_t NativeError() override { return FNative; }

 private:
  int32_t FNumber;
  UnicodeString FSource, FDescription, FState;
  int32_t FNative;
};

// The position an Index variant names among Count items (a number from 0, or a name that NameOf
// gives), or -1.
template <class F>
int32_t ItemIndex(const Variant& Index, int32_t Count, F NameOf) {
  const Variant I = Index.Dereferenced();
  if (VarIsStr(I)) {
    const UnicodeString Name = VarToStr(I);
    for (int32_t K = 0; K < Count; ++K)
      if (AnsiSameText(NameOf(K).view(), Name.view())) return K;
  } else if (VarIsNumeric(I) && VarType(I) != VT_BOOL) {
    double D = 0;
    try {
      D = I.AsDouble();
    } catch (const Exception&) {
      return -1;
    }
    if (D >= 0 && D < Count && D == static_cast<double>(static_cast<int32_t>(D))) return static_cast<int32_t>(D);
  }
  return -1;
}

// A dynamic property: a name, a value and whether scripts may change it.
class TAdoProperty final : public TInterfacedObject, public AdoProperty {
  VESK_CLASS(TAdoProperty, TInterfacedObject)
  TAdoProperty(UnicodeString AName, Variant AValue, bool AWritable)
      : FName(std::move(AName)), FValue(std::move(AValue)), FWritable(AWritable) {}
  Variant Value() override { return FValue; }
  void SetValue(const Variant& Value) override;
  UnicodeString Name() override { return FName; }
  int32_t Type() override;
  int32_t Attributes() override { return FAttributes; }
  void SetAttributes(int32_t Value) override { FAttributes = Value; }

 private:
  UnicodeString FName;
  Variant FValue;
  bool FWritable;
  int32_t FAttributes = 1;
};

class TAdoProperties final : public TInterfacedObject, public AdoProperties {
  VESK_CLASS(TAdoProperties, TInterfacedObject)
  int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
  void Refresh() override {}
  TComPtr<AdoProperty> Item(const Variant& Index) override;
  void Add(const UnicodeString& Name, const Variant& Value, bool Writable = false);

 private:
  std::vector<TComPtr<TAdoProperty>> FItems;
};

// The properties of objects that have none of their own.
TComPtr<AdoProperties> NoProperties();

class TAdoErrors final : public TInterfacedObject, public AdoErrors {
  VESK_CLASS(TAdoErrors, TInterfacedObject)
  int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
  void Refresh() override {}
  TComPtr<AdoError> Item(const Variant& Index) override;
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
  TComPtr<Recordset> OpenSchema(int32_t Schema, const Variant& Restrictions, const Variant& SchemaID) override;
  UnicodeString Version() override { return u"6.1"; }
  UnicodeString DefaultDatabase() override;
  void SetDefaultDatabase(const UnicodeString& Value) override;
  int32_t IsolationLevel() override { return FIsolationLevel; }
  void SetIsolationLevel(int32_t Value) override { FIsolationLevel = Value; }
  int32_t Attributes() override { return FAttributes; }
  void SetAttributes(int32_t Value) override { FAttributes = Value; }
  int32_t CursorLocation() override { return FCursorLocation; }
  void SetCursorLocation(int32_t Value) override { FCursorLocation = Value; }
  int32_t Mode() override { return FMode; }
  void SetMode(int32_t Value) override;
  UnicodeString Provider() override { return FProvider; }
  void SetProvider(const UnicodeString& Value) override;
  void Cancel() override {}
  TComPtr<AdoProperties> Properties() override;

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
  // Open transactions: the first is the driver's, each further one a savepoint inside it.
  int32_t FTransactionLevel = 0;
  int32_t FIsolationLevel = Ado::adXactReadCommitted;
  int32_t FAttributes = 0;
  int32_t FCursorLocation = Ado::adUseServer;
  int32_t FMode = Ado::adModeUnknown;
  UnicodeString FProvider = u"MSDASQL";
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
  void SetValue(const Variant& Value) override;
  uint8_t Precision() override { return FPrecision; }
  void SetPrecision(uint8_t Value) override { FPrecision = Value; }
  uint8_t NumericScale() override { return FNumericScale; }
  void SetNumericScale(uint8_t Value) override { FNumericScale = Value; }
  int32_t Attributes() override { return FAttributes; }
  void SetAttributes(int32_t Value) override { FAttributes = Value; }
  TComPtr<AdoProperties> Properties() override { return NoProperties(); }

 private:
  UnicodeString FName;
  uint8_t FPrecision = 0, FNumericScale = 0;
  int32_t FAttributes = 0;
  int32_t FType = Ado::adEmpty;
  int32_t FDirection = Ado::adParamInput;
  int64_t FSize = 0;
  Variant FValue;
};

class TAdoParameters final : public TInterfacedObject, public AdoParameters {
  VESK_CLASS(TAdoParameters, TInterfacedObject)
  int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
  void Refresh() override {}
  TComPtr<Parameter> Item(const Variant& Index) override;
  // Only a Parameter can join; another object raises adErrInvalidArgument.
  void Append(IInterface* Object) override;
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
  TComPtr<AdoParameters> GetParameters() override { return FParameters; }
  TComPtr<Parameter> CreateParameter(const UnicodeString& Name, int32_t Type, int32_t Direction, int64_t Size,
                                     const Variant& Value) override;
  TComPtr<Recordset> Execute(Variant& RecordsAffected, const Variant& Params, int32_t Options) override;
  bool Prepared() override { return FPrepared; }
  void SetPrepared(bool Value) override { FPrepared = Value; }
  void Cancel() override {}
  int32_t State() override { return Ado::adStateClosed; }
  UnicodeString Dialect() override { return FDialect; }
  void SetDialect(const UnicodeString& Value) override { FDialect = Value; }
  bool NamedParameters() override { return FNamedParameters; }
  void SetNamedParameters(bool Value) override { FNamedParameters = Value; }
  Variant CommandStream() override;
  void SetCommandStream(IInterface* Value) override;
  TComPtr<AdoProperties> Properties() override { return NoProperties(); }

  // Runs the command; the rows as a recordset governed by LockType when WantRows and there are any.
  TComPtr<TAdoRecordset> Run(const Variant& Params, bool WantRows, int32_t LockType, int64_t& Affected);

 private:
  TComPtr<Connection> FConnection;
  UnicodeString FCommandText;
  UnicodeString FName;
  int32_t FCommandTimeout = 30;
  int32_t FCommandType = Ado::adCmdUnknown;
  bool FPrepared = false;
  bool FNamedParameters = false;
  UnicodeString FDialect = u"{C8B521FB-5CF3-11CE-ADE5-00AA0044773D}";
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
  int32_t Attributes = Ado::adFldUpdatable | Ado::adFldMayBeNull | Ado::adFldIsNullable;
  uint8_t Precision = 0;
};

class TAdoRecordset final : public TInterfacedObject, public Recordset, private TColumnLookup {
  VESK_CLASS(TAdoRecordset, TInterfacedObject)
  TAdoRecordset();
  int32_t CursorLocation() override { return FCursorLocation; }
  void SetCursorLocation(int32_t Value) override;
  int32_t CursorType() override { return FCursorType; }
  void SetCursorType(int32_t Value) override;
  int32_t LockType() override { return FLockType; }
  void SetLockType(int32_t Value) override;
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
  void Move(int64_t NumRecords, const Variant& Start) override;
  void AddNew() override;
  void AddNew(const Variant& FieldList, const Variant& Values) override;
  void Update() override;
  void Update(const Variant& FieldList, const Variant& Values) override;
  void CancelUpdate() override;
  void Delete(int32_t AffectRecords) override;
  TComPtr<Fields> GetFields() override;
  Variant GetRows(int32_t Rows, const Variant& Start, const Variant& FieldList) override;
  void Requery(int32_t Options) override;
  void Resync(int32_t AffectRecords, int32_t ResyncValues) override;
  TComPtr<Recordset> Clone(int32_t LockType) override;
  void UpdateBatch(int32_t AffectRecords) override;
  void CancelBatch(int32_t AffectRecords) override;
  TComPtr<Recordset> NextRecordset(Variant& RecordsAffected) override;
  bool Supports(int32_t CursorOptions) override;
  void Find(const UnicodeString& Criteria, int64_t SkipRecords, int32_t SearchDirection,
            const Variant& Start) override;
  int64_t AbsolutePosition() override;
  void SetAbsolutePosition(int64_t Value) override;
  Variant Bookmark() override;
  void SetBookmark(const Variant& Value) override;
  int32_t CacheSize() override { return FCacheSize; }
  void SetCacheSize(int32_t Value) override;
  int64_t MaxRecords() override { return FMaxRecords; }
  void SetMaxRecords(int64_t Value) override;
  int64_t AbsolutePage() override;
  void SetAbsolutePage(int64_t Value) override;
  int64_t PageCount() override;
  int32_t PageSize() override { return FPageSize; }
  void SetPageSize(int32_t Value) override;
  Variant Filter() override { return FFilter; }
  void SetFilter(const Variant& Value) override;
  UnicodeString Sort() override { return FSort; }
  void SetSort(const UnicodeString& Value) override;
  int32_t Status() override;
  Variant Collect(const Variant& Index) override;
  void SetCollect(const Variant& Index, const Variant& Value) override;
  int32_t MarshalOptions() override { return FMarshalOptions; }
  void SetMarshalOptions(int32_t Value) override { FMarshalOptions = Value; }
  void Cancel() override {}
  void Save(const Variant& Destination, int32_t PersistFormat) override;
  int32_t CompareBookmarks(const Variant& Bookmark1, const Variant& Bookmark2) override;
  TComPtr<IInterface> DataSource() override { return FDataSource; }
  void SetDataSource(IInterface* Value) override { FDataSource = Value; }
  TComPtr<Command> ActiveCommand() override { return FActiveCommand; }
  bool StayInSync() override { return FStayInSync; }
  void SetStayInSync(bool Value) override { FStayInSync = Value; }
  UnicodeString DataMember() override { return FDataMember; }
  void SetDataMember(const UnicodeString& Value) override { FDataMember = Value; }
  void Seek(const Variant& KeyValues, int32_t SeekOption) override;
  UnicodeString Index() override { return {}; }
  void SetIndex(const UnicodeString& Value) override;
  TComPtr<AdoProperties> Properties() override;

  // ---- for the connection, which fills a new recordset, and for the fields and records
  // Reads the columns and every row of H.
  void Fill(TAdoConnection& Conn, SQLHSTMT H, int32_t LockType);
  // Fills from the rows of a catalogue call (read-only, no key).
  int32_t ColumnCount() const noexcept { return static_cast<int32_t>(FColumns.size()); }
  const TAdoColumn& Column(int32_t Index) const { return FColumns[static_cast<std::size_t>(Index)]; }
  TAdoColumn& MutableColumn(int32_t Index);
  // -1 when no column has that name.
  int32_t ColumnIndex(std::u16string_view Name) const;
  const Variant& Value(int32_t Column);
  void SetValue(int32_t Column, const Variant& Value);
  // The value as read (before edits kept for a batch) of the current record.
  Variant OriginalValue(int32_t Column);
  void CheckOpen() const;
  bool IsOpen() const noexcept { return FOpen; }
  // Columns of a recordset made by hand: only while closed.
  void AppendColumn(const UnicodeString& Name, int32_t Type, int64_t DefinedSize, int32_t Attrib);
  void DeleteColumn(int32_t Index);
  // The record status of the current record (adRecOK, adRecNew, ...).
  int32_t RecordStatus() const;
  // A copy that shares nothing, positioned on the current record (what a Record opens).
  TComPtr<TAdoRecordset> CopyOfCurrent();

 private:
  int32_t ColumnOf(std::u16string_view Name) const override { return ColumnIndex(Name); }
  std::size_t RowCount() const noexcept { return FColumns.empty() ? 0 : FCells.size() / FColumns.size(); }
  std::size_t ViewCount() const noexcept { return FView.size(); }
  Variant* Row(std::size_t R) noexcept { return FCells.data() + R * FColumns.size(); }
  std::size_t Current() const noexcept { return FView[static_cast<std::size_t>(FPosition)]; }
  std::size_t NextLive(std::ptrdiff_t From) const noexcept;         // first live position after From, or the count
  std::ptrdiff_t PreviousLive(std::ptrdiff_t From) const noexcept;  // last live position before From, or -1
  bool HasCurrent() const noexcept;
  void RequireCurrent() const;
  void RequireUpdatable() const;
  bool Batch() const noexcept { return FLockType == Ado::adLockBatchOptimistic; }
  // Writes a pending edit before a move.
  void FlushEdit();
  void EndEdit() noexcept;
  // The WHERE clause that finds the record whose key cells are Cells, with its values appended.
  UnicodeString KeyCondition(const Variant* Cells, std::vector<TBoundValue>& Values);
  // The statements that write row R's change (an edit with Changed, an insert, a delete).
  void WriteInsert(const Variant* Cells, const std::vector<bool>& Changed);
  void WriteUpdate(const Variant* Original, const Variant* Cells, const std::vector<bool>& Changed);
  void WriteDelete(const Variant* Original);
  // Rebuilds the view from the filter and the sort, keeping the current record where it can.
  void Rebuild();
  // The position of a bookmark; raises adErrInvalidArgument for one that is not of this data.
  std::ptrdiff_t PositionOf(const Variant& Bookmark);
  // The row of a bookmark (in the view or not); raises as PositionOf.
  std::ptrdiff_t RowOfBookmark(const Variant& Bookmark);
  // The position to start from: Start a bookmark (adBookmarkFirst, adBookmarkLast, adBookmarkCurrent
  // or one of ours), empty the current one.
  std::ptrdiff_t StartPosition(const Variant& Start);
  void TakeRows(TAdoRecordset& From);
  void LoadFile(const UnicodeString& Path);
  void MoveTo(std::ptrdiff_t Position);
  void Reset();

  TComPtr<TAdoConnection> FConnection;
  std::vector<TAdoColumn> FColumns;
  std::vector<Variant> FCells;  // row after row
  std::vector<bool> FDeleted;
  // What a batch keeps of each row until UpdateBatch: its status and the cells as read.
  std::vector<uint8_t> FRowStatus;
  std::vector<std::vector<Variant>> FOriginal;  // by row; empty where the row was not changed
  std::vector<std::vector<bool>> FChangedCells;
  std::vector<std::size_t> FView;  // the rows the filter lets through, in the sort's order
  std::size_t FLive = 0;  // live rows of the view: asked at every move, so never counted
  std::vector<int32_t> FKeyColumns;
  bool FKeyKnown = false;
  std::ptrdiff_t FPosition = -1;  // in the view
  std::ptrdiff_t FPositionBeforeAdd = -1;
  std::vector<Variant> FEdit;  // the record being edited or added
  std::vector<bool> FChanged;
  uint64_t FIdentity = 0;  // the data's: shared by clones, so that their bookmarks cross
  int32_t FEditMode = Ado::adEditNone;
  int32_t FCursorLocation = Ado::adUseServer;
  int32_t FCursorType = Ado::adOpenForwardOnly;
  int32_t FLockType = Ado::adLockReadOnly;
  int32_t FCacheSize = 1;
  int64_t FMaxRecords = 0;
  int32_t FPageSize = 10;
  int32_t FMarshalOptions = 0;
  bool FStayInSync = true;
  bool FOpen = false;
  Variant FFilter = Variant(int32_t{0});
  TCriteria FCriteria;
  uint8_t FFilterKind = 0;
  std::vector<bool> FFilterRows;  // of a filter by bookmarks
  UnicodeString FSort;
  std::vector<TSortKey> FSortKeys;
  UnicodeString FDataMember;
  TComPtr<IInterface> FDataSource;
  TComPtr<Command> FActiveCommand;
  // What Requery runs again.
  UnicodeString FSourceText;
  TComPtr<TAdoCommand> FSourceCommand;
};

class TAdoRecord final : public TInterfacedObject, public AdoRecord {
  VESK_CLASS(TAdoRecord, TInterfacedObject)
  UnicodeString MoveRecord(const UnicodeString&, const UnicodeString&, const UnicodeString&, const UnicodeString&,
                           int32_t, bool) override;
  UnicodeString CopyRecord(const UnicodeString&, const UnicodeString&, const UnicodeString&, const UnicodeString&,
                           int32_t, bool) override;
  void DeleteRecord(const UnicodeString& Source, bool Async) override;
  void Open(const Variant& Source, const Variant& ActiveConnection, int32_t Mode, int32_t CreateOptions,
            int32_t Options, const UnicodeString& UserName, const UnicodeString& Password) override;
  void Close() override;
  void Cancel() override {}
  int32_t State() override { return FRows ? Ado::adStateOpen : Ado::adStateClosed; }
  int32_t Mode() override { return FMode; }
  void SetMode(int32_t Value) override;
  UnicodeString ParentURL() override { return {}; }
  TComPtr<Fields> GetFields() override;
  int32_t RecordType() override { return Ado::adSimpleRecord; }
  TComPtr<AdoProperties> Properties() override { return NoProperties(); }

 private:
  TComPtr<TAdoRecordset> FRows;
  int32_t FMode = Ado::adModeUnknown;
};

// The kind of column that holds values of ADO's data type Type.
TAdoColumn::TKind KindOfAdoType(int32_t Type) noexcept;
// A byte array of Bytes.
Variant BytesVariant(const std::vector<uint8_t>& Bytes);

// A new recordset over the rows of H (a catalogue call's statement), read-only.
TComPtr<TAdoRecordset> RecordsetOfStatement(TAdoConnection& Conn, SQLHSTMT H);

}  // namespace Vesk::AdoImpl
