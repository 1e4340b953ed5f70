// Connections, commands, parameters and errors over the ODBC driver manager.
//
// Secrets: a connection string is handed to the driver as it stands and kept only in the connection.
// The values of its password keys (and a password given to Open) are remembered while the connection
// lives, so that they can be masked in every diagnostic text; after Open the string reads back without
// them unless it says "Persist Security Info=True". Driver tracing is switched off on every connection.
#include <algorithm>
#include <limits>
#include <mutex>

#include "Platform/Ado/AdoConsts.h"
#include "Platform/Ado/AdoImpl.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace AdoConsts;

namespace AdoImpl {

namespace {

// Maps the model's error numbers to their texts. Any number without its own case,
// adErrIllegalOperation among them, gets the illegal-operation text, while RaiseAdo still puts the
// given number itself into the HRESULT.
const char16_t* AdoMessage(int32_t Number) noexcept {
  switch (Number) {
    case Ado::adErrInvalidArgument: return SInvalidArgument;
    case Ado::adErrNoCurrentRecord: return SNoCurrentRecord;
    case Ado::adErrFeatureNotAvailable: return SFeatureNotAvailable;
    case Ado::adErrItemNotFound: return SItemNotFound;
    case Ado::adErrDataConversion: return SDataConversion;
    case Ado::adErrObjectClosed: return SObjectClosed;
    case Ado::adErrObjectOpen: return SObjectOpen;
    case Ado::adErrInvalidConnection: return SInvalidConnection;
    default: return SIllegalOperation;
  }
}

// One part of a connection string: "Key=Value", the value possibly in braces ("{a;b}").
struct TPart {
  // Views into the string given to SplitConnectionString: Key and Value are trimmed of blanks, and
  // Text is the whole part as written. None of them may outlive that string.
  std::u16string_view Key, Value, Text;
};

// Splits on ';' outside braces and keeps only non-empty parts. Trace: "Driver=X;PWD={a;b}}c}"
// gives Key "Driver" with Value "X", then Key "PWD" with Value "a;b}}c". The ';' inside the braces
// does not split, "}}" is stepped over as one brace, and the last '}' ends the braces. The outer
// braces are stripped, but a doubled brace stays as written.
std::vector<TPart> SplitConnectionString(std::u16string_view S) {
  std::vector<TPart> Parts;
  std::size_t I = 0;
  while (I < S.size()) {
    const std::size_t Start = I;
    bool Braced = false;
    // Braced, once set by a '{' anywhere in a part, keeps separators inside the part until a
    // single '}' clears it.
    while (I < S.size() && (Braced || S[I] != u';')) {
      if (S[I] == u'{') Braced = true;
      else if (S[I] == u'}') {
        // "}}" inside braces stands for one brace.
        if (Braced && I + 1 < S.size() && S[I + 1] == u'}') ++I;
        else Braced = false;
      }
      ++I;
    }
    std::u16string_view Text = S.substr(Start, I - Start);
    // Without '=' the whole trimmed part becomes the key and the value is empty.
    const std::size_t Eq = Text.find(u'=');
    auto Trimmed = [](std::u16string_view V) {
      while (!V.empty() && V.front() == u' ') V.remove_prefix(1);
      while (!V.empty() && V.back() == u' ') V.remove_suffix(1);
      return V;
    };
    TPart P{Trimmed(Text.substr(0, Eq)),
            Eq == Text.npos ? std::u16string_view() : Trimmed(Text.substr(Eq + 1)), Text};
    if (P.Value.size() >= 2 && P.Value.front() == u'{' && P.Value.back() == u'}')
      P.Value = P.Value.substr(1, P.Value.size() - 2);
    // Empty parts, as from ";;" or a trailing ';', are dropped, so joining the parts again never
    // yields doubled separators.
    if (!Text.empty()) Parts.push_back(P);
    if (I < S.size()) ++I;  // the separator
  }
  return Parts;
}

// Compared without regard to case; only these two keys are treated as passwords, both for masking
// and for reading back.
bool IsSecretKey(std::u16string_view Key) noexcept {
  return SameText(Key, u"PWD") || SameText(Key, u"Password");
}

// A value for a connection string: in braces when it holds a separator, a brace or blanks at its ends.
UnicodeString ConnectionValue(const UnicodeString& V) {
  // The value is returned as is unless it holds ';', a brace or '=', or starts or ends with a
  // blank. In that case it is wrapped in braces with each '}' doubled, so "a;b}" becomes
  // "{a;b}}}", which SplitConnectionString reads as one part.
  const std::u16string_view S = V.view();
  if (S.find_first_of(u";{}=") == S.npos && (S.empty() || (S.front() != u' ' && S.back() != u' '))) return V;
  UnicodeString R(u"{");
  for (char16_t C : S) {
    R += C;
    if (C == u'}') R += C;
  }
  R += u'}';
  return R;
}

// Replaces every non-overlapping occurrence from left to right. An empty What, or one that is not
// found, returns Text unchanged. Example: "xAyA" with What "A" gives "x", By, "y", By.
UnicodeString ReplaceAll(const UnicodeString& Text, std::u16string_view What, std::u16string_view By) {
  if (What.empty()) return Text;
  std::u16string_view S = Text.view();
  std::size_t At = S.find(What);
  if (At == S.npos) return Text;
  UnicodeString R;
  std::size_t From = 0;
  for (; At != S.npos; At = S.find(What, From)) {
    R += S.substr(From, At - From);
    R += By;
    From = At + What.size();
  }
  R += S.substr(From);
  return R;
}

}  // namespace

// Raises the model's own error with the text from AdoMessage and the HRESULT of facility 10; for
// example 3265 (0xCC1) becomes 0x800A0CC1. It never returns.
void RaiseAdo(int32_t Number, const char16_t* Source) {
  throw EOleException(UnicodeString(AdoMessage(Number)), Ado::AdoHResult(Number), UnicodeString(Source));
}

// For errors that bring their own HRESULT and text, such as E_FAIL with a driver's message.
void RaiseAdo(HRESULT Code, const UnicodeString& Message, const char16_t* Source) {
  throw EOleException(Message, Code, UnicodeString(Source));
}

// Always carries the HRESULT of adErrFeatureNotAvailable, with a text that names Feature.
void RaiseNotAvailable(const UnicodeString& Feature, const char16_t* Source) {
  RaiseAdo(Ado::AdoHResult(Ado::adErrFeatureNotAvailable), Format(SNotAvailable, {Feature}), Source);
}

// Catalogue functions and SQLDriverConnectW take SQLSMALLINT lengths. A text longer than 32767
// characters raises adErrInvalidArgument instead of being cast to a negative length.
SQLSMALLINT ShortLength(const UnicodeString& Text, const char16_t* Source) {
  if (Text.Length() > std::numeric_limits<SQLSMALLINT>::max()) RaiseAdo(Ado::adErrInvalidArgument, Source);
  return static_cast<SQLSMALLINT>(Text.Length());
}

// One ODBC environment for the process, made once under call_once and set to ODBC 3 behaviour
// before any connection handle is allocated from it. If the allocation fails, Env stays null;
// because the once flag is spent, every later call raises instead of trying again.
SQLHENV Environment() {
  static SQLHENV Env = SQL_NULL_HENV;
  static std::once_flag Once;
  std::call_once(Once, [] {
    SQLHENV H = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &H))) return;
    SQLSetEnvAttr(H, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Env = H;
  });
  if (!Env) RaiseAdo(E_FAIL, UnicodeString(SDriverFailed), SrcDriver);
  return Env;
}

// The name callback gives an empty name for every record, so lookups go by position. A position
// outside 0..Count()-1 raises.
TComPtr<AdoError> TAdoErrors::Item(const Variant& Index) {
  const int32_t I = ItemIndex(Index, Count(), [](int32_t) { return UnicodeString(); });
  if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcErrors);
  return FItems[static_cast<std::size_t>(I)];
}

// ---- properties ------------------------------------------------------------------------------------

void TAdoProperty::SetValue(const Variant& Value) {
  // The writable flag is fixed when the property is added; the new value gets no type check.
  if (!FWritable) RaiseAdo(Ado::adErrIllegalOperation, SrcProperties);
  FValue = Value;
}

// The type follows the variant held now, not a declared type. Variant(int32_t{8}) reports
// adInteger, while strings, dates and every other variant type report adBSTR.
int32_t TAdoProperty::Type() {
  switch (VarType(FValue)) {
    case VT_BOOL: return Ado::adBoolean;
    case VT_I2: return Ado::adSmallInt;
    case VT_I4: return Ado::adInteger;
    case VT_I8: return Ado::adBigInt;
    case VT_R8: return Ado::adDouble;
    case VT_EMPTY: return Ado::adEmpty;
    default: return Ado::adBSTR;
  }
}

TComPtr<AdoProperty> TAdoProperties::Item(const Variant& Index) {
  // Names are read from each property, so a name lookup matches what that property's Name()
  // returns.
  const int32_t I = ItemIndex(Index, Count(), [this](int32_t K) { return FItems[static_cast<std::size_t>(K)]->Name(); });
  if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcProperties);
  return TComPtr<AdoProperty>(FItems[static_cast<std::size_t>(I)]);
}

void TAdoProperties::Add(const UnicodeString& Name, const Variant& Value, bool Writable) {
  // Properties keep the order in which they are added, and that order gives their positions for
  // Item.
  FItems.push_back(New<TAdoProperty>(Name, Value, Writable));
}

// A new empty collection on each call.
TComPtr<AdoProperties> NoProperties() { return TComPtr<AdoProperties>(New<TAdoProperties>()); }

// ---- connection ------------------------------------------------------------------------------------

TAdoConnection::TAdoConnection() : FErrors(New<TAdoErrors>()) {}

// Any open transaction is rolled back first, because SQLDisconnect fails with an invalid
// transaction state while a manual-commit transaction is pending.
TAdoConnection::~TAdoConnection() {
  if (FDbc) {
    if (FTransactionLevel > 0) SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    SQLDisconnect(FDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  }
}

// While closed, the string reads back exactly as set. While open, it is rebuilt from
// FConnectionString, so a UID or PWD given to Open never appears. The last "Persist Security Info"
// part decides; unless its value is True, the PWD and Password parts are dropped. Example:
// "Driver=X;PWD=s" reads back as "Driver=X".
UnicodeString TAdoConnection::ConnectionString() {
  if (!FDbc) return FConnectionString;
  const auto Parts = SplitConnectionString(FConnectionString.view());
  bool Persist = false;
  for (const TPart& P : Parts)
    if (SameText(P.Key, u"Persist Security Info")) Persist = SameText(P.Value, u"True");
  if (Persist) return FConnectionString;
  UnicodeString R;
  for (const TPart& P : Parts) {
    if (IsSecretKey(P.Key)) continue;
    if (!R.IsEmpty()) R += u';';
    R += P.Text;
  }
  return R;
}

void TAdoConnection::SetConnectionString(const UnicodeString& Value) {
  if (FDbc) RaiseAdo(Ado::adErrObjectOpen, SrcConnection);
  FConnectionString = Value;
}

// Applied to each statement in Run as its query timeout, so a change affects only statements run
// afterwards.
void TAdoConnection::SetCommandTimeout(int32_t Value) {
  if (Value < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcConnection);
  FCommandTimeout = Value;
}

// The timeout reaches the driver only during Open, as its login timeout, so it cannot change while
// the connection is open.
void TAdoConnection::SetConnectionTimeout(int32_t Value) {
  if (FDbc) RaiseAdo(Ado::adErrObjectOpen, SrcConnection);
  if (Value < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcConnection);
  FConnectionTimeout = Value;
}

// The whole string used at Open is replaced before the single secrets. Replacing a password first
// would change the text so that the full string no longer matched. Both are empty while closed, so
// nothing is masked then.
UnicodeString TAdoConnection::Mask(UnicodeString Text) const {
  if (!FOpenedWith.IsEmpty()) Text = ReplaceAll(Text, FOpenedWith.view(), SHidden);
  for (const UnicodeString& S : FSecrets) Text = ReplaceAll(Text, S.view(), SHidden);
  return Text;
}

// Never returns. Reads the handle's diagnostic records from 1 until SQLGetDiagRecW stops
// succeeding. Each text is masked and added to Errors, which is cleared first. It then raises
// E_FAIL with the first record's formatted description, or with a generic driver-failure text when
// there is no record at all.
void TAdoConnection::RaiseDiagnostics(SQLSMALLINT Type, SQLHANDLE H) {
  FErrors->Clear();
  UnicodeString First;
  for (SQLSMALLINT I = 1;; ++I) {
    SQLWCHAR State[6] = {};
    SQLINTEGER Native = 0;
    SQLWCHAR Text[1024];
    SQLSMALLINT Length = 0;
    const SQLRETURN R = SQLGetDiagRecW(Type, H, I, State, &Native, Text, 1024, &Length);
    if (!SQL_SUCCEEDED(R)) break;
    // A truncated message reports its full length, so Length is clamped to the 1023 characters the
    // buffer holds before its terminator.
    const auto Chars = static_cast<std::size_t>(std::clamp<SQLSMALLINT>(Length, 0, 1023));
    const UnicodeString Message = Mask(UnicodeString(reinterpret_cast<const char16_t*>(Text), Chars));
    // The SQLSTATE is always five characters; the sixth element of the buffer is its terminator.
    const UnicodeString StateText(reinterpret_cast<const char16_t*>(State), 5);
    const UnicodeString Description =
        Format(SDriverError, {Message, StateText, static_cast<int32_t>(Native)});
    if (First.IsEmpty()) First = Description;
    FErrors->Add(New<TAdoError>(static_cast<int32_t>(E_FAIL), UnicodeString(SrcDriver), Message, StateText,
                                static_cast<int32_t>(Native)));
  }
  if (First.IsEmpty()) First = UnicodeString(SDriverFailed);
  RaiseAdo(E_FAIL, First, SrcDriver);
}

// Options is ignored. The text sent is the kept string plus UID and PWD parts built with
// ConnectionValue, so a ';' in the password stays inside its own part.
void TAdoConnection::Open(const UnicodeString& ConnectionString, const UnicodeString& UserID,
                          const UnicodeString& Password, int32_t) {
  if (FDbc) RaiseAdo(Ado::adErrObjectOpen, SrcConnection);
  if (!ConnectionString.IsEmpty()) FConnectionString = ConnectionString;
  UnicodeString Text = FConnectionString;
  if (!UserID.IsEmpty()) Text += u";UID=" + ConnectionValue(UserID);
  if (!Password.IsEmpty()) Text += u";PWD=" + ConnectionValue(Password);
  // The secrets and FOpenedWith are set before connecting, so the diagnostics of a failed connect
  // are already masked.
  FSecrets.clear();
  for (const TPart& P : SplitConnectionString(Text.view()))
    if (IsSecretKey(P.Key) && !P.Value.empty()) FSecrets.emplace_back(P.Value);
  // The length is checked before any handle is allocated, so a string that is too long raises with
  // no handle to free.
  const SQLSMALLINT TextLength = ShortLength(Text, SrcConnection);
  FOpenedWith = Text;
  FErrors->Clear();

  SQLHDBC H = SQL_NULL_HDBC;
  // An allocation failure is read from the environment's diagnostics, since there is no connection
  // handle yet.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &H)))
    RaiseDiagnostics(SQL_HANDLE_ENV, Environment());
  // The results of these two attribute calls are not checked, so a driver that refuses them still
  // goes on to connect.
  SQLSetConnectAttrW(H, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_OFF), 0);
  SQLSetConnectAttrW(H, SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FConnectionTimeout)), 0);
  // SQL_DRIVER_NOPROMPT keeps the driver from opening a dialog; a missing key makes the connect
  // fail instead.
  const SQLRETURN R = SQLDriverConnectW(H, nullptr, W(Text.c_str()), TextLength,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(R)) {
    // The guard frees the handle while RaiseDiagnostics' exception unwinds, which is after the
    // records have been read from it. FDbc is still null, so the connection stays closed.
    struct TFree {
      SQLHDBC H;
      ~TFree() { SQLFreeHandle(SQL_HANDLE_DBC, H); }
    } Free{H};
    RaiseDiagnostics(SQL_HANDLE_DBC, H);
  }
  // FDbc is set only after a successful connect, and every open-or-closed check looks at it.
  FDbc = H;
  SQLWCHAR Quote[4] = {};
  SQLSMALLINT Length = 0;
  // Length counts bytes, so at least 2 means one character came back. A blank is ODBC's answer
  // when identifiers cannot be quoted, and then FQuoteChar keeps its current value.
  if (SQL_SUCCEEDED(SQLGetInfoW(H, SQL_IDENTIFIER_QUOTE_CHAR, Quote, sizeof Quote, &Length)) && Length >= 2 &&
      Quote[0] != u' ')
    FQuoteChar = static_cast<char16_t>(Quote[0]);
}

// Closing a connection that is already closed raises adErrObjectClosed.
void TAdoConnection::Close() {
  if (!FDbc) RaiseAdo(Ado::adErrObjectClosed, SrcConnection);
  // A transaction left open is rolled back: nothing half-done is committed by closing.
  if (FTransactionLevel > 0) SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  // The level is reset whether or not the rollback succeeded, since the handle is freed next
  // anyway.
  FTransactionLevel = 0;
  SQLDisconnect(FDbc);
  SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
  FDbc = SQL_NULL_HDBC;
  // The masking data goes with the connection, so a later Open starts from its own secrets.
  FOpenedWith = UnicodeString();
  FSecrets.clear();
}

// Raises adErrInvalidConnection under the caller's source name whenever no connection handle is
// held.
void TAdoConnection::CheckOpen(const char16_t* Source) {
  if (!FDbc) RaiseAdo(Ado::adErrInvalidConnection, Source);
}

TComPtr<Recordset> TAdoConnection::Execute(const UnicodeString& CommandText, Variant& RecordsAffected,
                                           int32_t Options) {
  CheckOpen(SrcConnection);
  int64_t Affected = -1;
  // adCmdUnspecified (-1) has every bit set, adExecuteNoRecords included, so it is tested on its
  // own. Example: adCmdText | adExecuteNoRecords (129) gives WantRows false and Type adCmdText,
  // while -1 gives WantRows true and Type adCmdUnknown.
  const bool WantRows = (Options & Ado::adExecuteNoRecords) == 0 || Options == Ado::adCmdUnspecified;
  const int32_t Type =
      Options == Ado::adCmdUnspecified ? Ado::adCmdUnknown : Options & ~Ado::adExecuteNoRecords;
  auto Rows = Run(CommandStatement(*this, CommandText, Type, SrcConnection), {}, FCommandTimeout, WantRows,
                  Ado::adLockReadOnly, Affected);
  // Counts above INT32_MAX are cut to INT32_MAX, and any negative count reads as -1.
  RecordsAffected = Variant(static_cast<int32_t>(std::clamp<int64_t>(Affected, -1, INT32_MAX)));
  return TComPtr<Recordset>(Rows);
}

namespace {
// The savepoint of transaction level Level (2 and up): a name of our own, never a script's text.
UnicodeString SavepointName(int32_t Level) { return Format(u"morvane_level_%d", {Level}); }
}  // namespace

// The first level turns autocommit off. Each deeper level is a savepoint named after the new
// level: at level 1 it runs SAVEPOINT with the name for 2 and returns 2. The level rises only
// after that statement succeeds.
int32_t TAdoConnection::BeginTrans() {
  CheckOpen(SrcConnection);
  int64_t Affected = 0;
  if (FTransactionLevel > 0) {
    Run(u"SAVEPOINT " + SavepointName(FTransactionLevel + 1), {}, FCommandTimeout, false, Ado::adLockReadOnly,
        Affected);
    return ++FTransactionLevel;
  }
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER)))
    RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
  FTransactionLevel = 1;
  return 1;
}

// Inner levels release their savepoint. At level 1, a failed commit raises and leaves the level at
// 1 with autocommit still off, so a rollback remains possible. After a successful commit,
// autocommit is turned back on.
void TAdoConnection::CommitTrans() {
  CheckOpen(SrcConnection);
  if (FTransactionLevel == 0) RaiseAdo(Ado::adErrIllegalOperation, SrcConnection);
  int64_t Affected = 0;
  if (FTransactionLevel > 1) {
    Run(u"RELEASE SAVEPOINT " + SavepointName(FTransactionLevel), {}, FCommandTimeout, false,
        Ado::adLockReadOnly, Affected);
    --FTransactionLevel;
    return;
  }
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_COMMIT))) RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
  FTransactionLevel = 0;
  SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                     SQL_IS_UINTEGER);
}

void TAdoConnection::RollbackTrans() {
  CheckOpen(SrcConnection);
  if (FTransactionLevel == 0) RaiseAdo(Ado::adErrIllegalOperation, SrcConnection);
  int64_t Affected = 0;
  // ROLLBACK TO leaves the savepoint in place, so it is released afterwards; the savepoints of the
  // lower levels are untouched.
  if (FTransactionLevel > 1) {
    const UnicodeString Name = SavepointName(FTransactionLevel);
    Run(u"ROLLBACK TO SAVEPOINT " + Name, {}, FCommandTimeout, false, Ado::adLockReadOnly, Affected);
    Run(u"RELEASE SAVEPOINT " + Name, {}, FCommandTimeout, false, Ado::adLockReadOnly, Affected);
    --FTransactionLevel;
    return;
  }
  // At level 1 the level and autocommit are reset before the result is checked, so a failed
  // rollback still leaves the connection outside a transaction.
  FTransactionLevel = 0;
  const SQLRETURN R = SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
  SQLSetConnectAttrW(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                     SQL_IS_UINTEGER);
  if (!SQL_SUCCEEDED(R)) RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
}

// ---- the catalogue -----------------------------------------------------------------------------------

namespace {
// Restriction K of a schema call: null (no restriction) when absent or empty.
UnicodeString Restriction(const Variant& Restrictions, int32_t K, bool& Given) {
  // Restrictions may come by reference, so it is dereferenced. Only a one-dimensional array is
  // read, with K counted from its low bound. An element past the end, Empty, Null or a missing
  // optional argument counts as not given. Example: an array from 0 holding (Empty, Empty,
  // "Orders") gives "Orders" for K 2, and K 3 is not given.
  Given = false;
  const Variant R = Restrictions.Dereferenced();
  if (!VarIsArray(R) || VarArrayDimCount(R) != 1) return {};
  const int32_t At = VarArrayLowBound(R, 1) + K;
  if (At > VarArrayHighBound(R, 1)) return {};
  const Variant V = VarArrayGet(R, {At});
  if (V.IsEmpty() || V.IsNull() || VarIsEmptyParam(V)) return {};
  Given = true;
  return VarToStr(V);
}

struct TSchemaArgument {
  UnicodeString Text;
  bool Given;
  // A null pointer with length 0 tells an ODBC catalogue function that an argument is not given.
  // The const_cast only meets the non-const parameter type of the ODBC API.
  SQLWCHAR* Pointer() const { return Given ? W(const_cast<char16_t*>(Text.c_str())) : nullptr; }
};
}  // namespace

// SchemaID is ignored. All four restriction lengths are checked before the statement is allocated,
// so the casts in Len never see a length above 32767.
TComPtr<Recordset> TAdoConnection::OpenSchema(int32_t Schema, const Variant& Restrictions, const Variant&) {
  CheckOpen(SrcConnection);
  FErrors->Clear();
  TSchemaArgument A[4];
  for (int32_t K = 0; K < 4; ++K) {
    A[K].Text = Restriction(Restrictions, K, A[K].Given);
    ShortLength(A[K].Text, SrcConnection);
  }
  TStatement S;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &S.H))) RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
  auto Len = [](const TSchemaArgument& X) { return X.Given ? static_cast<SQLSMALLINT>(X.Text.Length()) : SQLSMALLINT{0}; };
  SQLRETURN R = SQL_ERROR;
  // ADO's names of the first columns; the driver's further columns keep their own.
  std::vector<const char16_t*> Names;
  switch (Schema) {
    case Ado::adSchemaTables:
      R = SQLTablesW(S.H, A[0].Pointer(), Len(A[0]), A[1].Pointer(), Len(A[1]), A[2].Pointer(), Len(A[2]),
                     A[3].Pointer(), Len(A[3]));
      Names = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE", u"DESCRIPTION"};
      break;
    case Ado::adSchemaColumns:
      R = SQLColumnsW(S.H, A[0].Pointer(), Len(A[0]), A[1].Pointer(), Len(A[1]), A[2].Pointer(), Len(A[2]),
                      A[3].Pointer(), Len(A[3]));
      Names = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME"};
      break;
    case Ado::adSchemaPrimaryKeys:
      // SQLPrimaryKeys needs a table name, so the third restriction is required; the fourth
      // restriction is not passed.
      if (!A[2].Given) RaiseAdo(Ado::adErrInvalidArgument, SrcConnection);
      R = SQLPrimaryKeysW(S.H, A[0].Pointer(), Len(A[0]), A[1].Pointer(), Len(A[1]), A[2].Pointer(), Len(A[2]));
      Names = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME", u"ORDINAL"};
      break;
    // Any other schema raises here, so R is never tested while unset.
    default: RaiseNotAvailable(Format(SFeatureSchema, {int32_t(Schema)}), SrcConnection);
  }
  if (!SQL_SUCCEEDED(R)) RaiseDiagnostics(SQL_HANDLE_STMT, S.H);
  auto Rows = RecordsetOfStatement(*this, S.H);
  // Only as many columns are renamed as the result has; a driver that returns four table columns
  // gets no DESCRIPTION.
  for (std::size_t K = 0; K < Names.size() && static_cast<int32_t>(K) < Rows->ColumnCount(); ++K)
    Rows->MutableColumn(static_cast<int32_t>(K)).Name = UnicodeString(Names[K]);
  return TComPtr<Recordset>(Rows);
}

// Empty while closed or when the driver does not answer. Length counts bytes: "main" comes back as
// 8 and gives 4 characters. The clamp to 510 bytes limits the name read to 255 characters.
UnicodeString TAdoConnection::DefaultDatabase() {
  if (!FDbc) return {};
  SQLWCHAR Text[512] = {};
  SQLINTEGER Length = 0;
  if (!SQL_SUCCEEDED(SQLGetConnectAttrW(FDbc, SQL_ATTR_CURRENT_CATALOG, Text, sizeof Text - sizeof(SQLWCHAR), &Length)))
    return {};
  const auto Chars = static_cast<std::size_t>(std::clamp<SQLINTEGER>(Length, 0, 510)) / sizeof(SQLWCHAR);
  return UnicodeString(reinterpret_cast<const char16_t*>(Text), Chars);
}

void TAdoConnection::SetDefaultDatabase(const UnicodeString& Value) {
  CheckOpen(SrcConnection);
  // The attribute length is given in bytes, two per character.
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(FDbc, SQL_ATTR_CURRENT_CATALOG, W(Value.c_str()),
                                        static_cast<SQLINTEGER>(Value.Length() * sizeof(SQLWCHAR)))))
    RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
}

// Mode and Provider are only kept for reading back, and they may change only while closed.
void TAdoConnection::SetMode(int32_t Value) {
  if (FDbc) RaiseAdo(Ado::adErrObjectOpen, SrcConnection);
  FMode = Value;
}

void TAdoConnection::SetProvider(const UnicodeString& Value) {
  if (FDbc) RaiseAdo(Ado::adErrObjectOpen, SrcConnection);
  FProvider = Value;
}

// Built again on each call, so the values follow the connection's current state. While closed,
// every name is present with an empty value.
TComPtr<AdoProperties> TAdoConnection::Properties() {
  auto P = New<TAdoProperties>();
  struct TInfo {
    const char16_t* Name;
    SQLUSMALLINT Id;
  };
  static constexpr TInfo cInfos[] = {{u"DBMS Name", SQL_DBMS_NAME},
                                     {u"DBMS Version", SQL_DBMS_VER},
                                     {u"Driver Name", SQL_DRIVER_NAME},
                                     {u"Driver Version", SQL_DRIVER_VER},
                                     {u"Data Source Name", SQL_DATA_SOURCE_NAME},
                                     {u"User Name", SQL_USER_NAME}};
  for (const TInfo& I : cInfos) {
    Variant V;
    if (FDbc) {
      SQLWCHAR Text[256] = {};
      SQLSMALLINT Length = 0;
      // Length counts bytes; it is clamped to 508 and halved, so at most 254 characters are taken.
      if (SQL_SUCCEEDED(SQLGetInfoW(FDbc, I.Id, Text, sizeof Text - sizeof(SQLWCHAR), &Length)))
        V = Variant::FromOleStr(UnicodeString(reinterpret_cast<const char16_t*>(Text),
                                              static_cast<std::size_t>(std::clamp<SQLSMALLINT>(Length, 0, 508)) / sizeof(SQLWCHAR)));
    }
    P->Add(UnicodeString(I.Name), V);
  }
  // Added with this fixed value whether or not the connection is open.
  P->Add(u"Transaction DDL"_us, Variant(int32_t{8}));
  return TComPtr<AdoProperties>(P);
}

// Wraps Name in the driver's quote character and doubles any quote inside: with '"', the name my"t
// becomes "my""t". A dotted name such as dbo.Orders becomes one identifier, not a schema and a
// table.
UnicodeString TAdoConnection::Quote(std::u16string_view Name) const {
  UnicodeString R(1, FQuoteChar);
  for (char16_t C : Name) {
    R += C;
    if (C == FQuoteChar) R += C;
  }
  R += FQuoteChar;
  return R;
}

// The key columns of Table in their order within the key (KEY_SEQ, column 5), for the statements
// that write records by primary key. The result is empty when the table has no key, and an empty
// Schema is passed as null.
std::vector<UnicodeString> TAdoConnection::PrimaryKey(const UnicodeString& Schema,
                                                      const UnicodeString& Table) {
  CheckOpen(SrcRecordset);
  const SQLSMALLINT SchemaLength = ShortLength(Schema, SrcRecordset);
  const SQLSMALLINT TableLength = ShortLength(Table, SrcRecordset);
  TStatement S;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &S.H))) RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
  SQLWCHAR* SchemaText = Schema.IsEmpty() ? nullptr : W(Schema.c_str());
  if (!SQL_SUCCEEDED(
          SQLPrimaryKeysW(S.H, nullptr, 0, SchemaText, SchemaLength, W(Table.c_str()), TableLength)))
    RaiseDiagnostics(SQL_HANDLE_STMT, S.H);
  std::vector<std::pair<int16_t, UnicodeString>> Keys;
  while (SQL_SUCCEEDED(SQLFetch(S.H))) {
    UnicodeString Name;
    bool Null = false;
    SQLSMALLINT Seq = 0;
    SQLLEN SeqLength = 0;
    // Read whole: a key column's name cut short would make updates find rows by another column.
    if (!ReadText(S.H, 4, Name, Null) || Null) continue;
    // The sequence read is not checked; if it fails, Seq stays 0 and that column sorts first.
    SQLGetData(S.H, 5, SQL_C_SSHORT, &Seq, 0, &SeqLength);
    Keys.emplace_back(Seq, std::move(Name));
  }
  // stable_sort keeps the driver's order for equal sequence numbers.
  std::stable_sort(Keys.begin(), Keys.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<UnicodeString> R;
  for (auto& K : Keys) R.push_back(std::move(K.second));
  return R;
}

// Runs a statement's text with its parameters, bound in span order from 1, then executed directly.
// The driver reads the bound buffers and indicators at SQLExecDirectW, so Values must stay
// unchanged until this returns.
TComPtr<TAdoRecordset> TAdoConnection::Run(const UnicodeString& Text, std::span<TBoundValue> Values,
                                           int32_t Timeout, bool WantRows, int32_t LockType,
                                           int64_t& Affected) {
  CheckOpen(SrcCommand);
  FErrors->Clear();
  TStatement S;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FDbc, &S.H))) RaiseDiagnostics(SQL_HANDLE_DBC, FDbc);
  SQLSetStmtAttrW(S.H, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(Timeout)),
                  0);
  SQLUSMALLINT Number = 0;
  for (TBoundValue& B : Values) {
    ++Number;
    // Values of other C types are bound from B.Int; text and bytes are bound from their own
    // buffers.
    SQLPOINTER Data = &B.Int;
    if (B.CType == SQL_C_WCHAR) Data = W(B.Text.c_str());
    else if (B.CType == SQL_C_BINARY) Data = B.Bytes.data();
    if (!SQL_SUCCEEDED(SQLBindParameter(S.H, Number, SQL_PARAM_INPUT, B.CType, B.SqlType, B.ColumnSize,
                                        B.Digits, Data, B.Length, &B.Indicator)))
      RaiseDiagnostics(SQL_HANDLE_STMT, S.H);
  }
  const SQLRETURN R = SQLExecDirectW(S.H, W(Text.c_str()), static_cast<SQLINTEGER>(Text.Length()));
  // SQL_NO_DATA, as from an UPDATE or DELETE that matched no row, is not an error and counts as 0
  // rows.
  if (R != SQL_NO_DATA && !SQL_SUCCEEDED(R)) RaiseDiagnostics(SQL_HANDLE_STMT, S.H);
  SQLLEN Count = -1;
  if (R != SQL_NO_DATA) SQLRowCount(S.H, &Count);
  Affected = R == SQL_NO_DATA ? 0 : Count;
  SQLSMALLINT Columns = 0;
  // Returns null when rows are not wanted or the statement produced no result set. Otherwise Fill
  // reads the rows while S still holds the statement.
  if (!WantRows || R == SQL_NO_DATA || !SQL_SUCCEEDED(SQLNumResultCols(S.H, &Columns)) || Columns <= 0)
    return nullptr;
  auto Rows = New<TAdoRecordset>();
  Rows->Fill(*this, S.H, LockType);
  return Rows;
}

// Table and procedure names go through Quote. A stored procedure uses ODBC's call escape. Example:
// Orders with '"' gives SELECT * FROM "Orders".
UnicodeString CommandStatement(TAdoConnection& Conn, const UnicodeString& Text, int32_t CommandType,
                               const char16_t* Source) {
  switch (CommandType) {
    case Ado::adCmdTable:
    case Ado::adCmdTableDirect: return u"SELECT * FROM " + Conn.Quote(Text.view());
    case Ado::adCmdStoredProc: return u"{call " + Conn.Quote(Text.view()) + u"}";
    case Ado::adCmdText:
    case Ado::adCmdUnknown:
    case 0:  // no type given beside execute options
    case Ado::adCmdUnspecified: return Text;
    // Any other type, such as adCmdFile, raises E_FAIL naming the number.
    default: RaiseAdo(E_FAIL, Format(SCommandTypeNotSupported, {CommandType}), Source);
  }
}

// ---- parameters ------------------------------------------------------------------------------------

std::size_t TAdoParameters::IndexOf(const Variant& Index) {
  // A string matches the first parameter of that name without regard to case, and an integer is a
  // position from 0. Anything else, or no match, raises adErrItemNotFound; RaiseAdo never returns.
  if (VarIsStr(Index)) {
    const UnicodeString Name = VarToStr(Index);
    for (std::size_t I = 0; I < FItems.size(); ++I)
      if (SameText(FItems[I]->Name().view(), Name.view())) return I;
  } else if (VarIsOrdinal(Index)) {
    const int64_t I = Index.AsInt64();
    if (I >= 0 && static_cast<uint64_t>(I) < FItems.size()) return static_cast<std::size_t>(I);
  }
  RaiseAdo(Ado::adErrItemNotFound, SrcParameters);
}

TComPtr<Parameter> TAdoParameters::Item(const Variant& Index) { return FItems[IndexOf(Index)]; }

void TAdoParameters::Append(IInterface* Object) {
  // Only objects that answer as Parameter are accepted; a null object raises adErrInvalidArgument.
  auto P = QueryAs<Parameter>(Object);
  if (!P) RaiseAdo(Ado::adErrInvalidArgument, SrcParameters);
  FItems.push_back(std::move(P));
}

void TAdoParameter::SetValue(const Variant& Value) {
  // Values are bound as they are; an object or a nested array has no column to go to.
  const Variant V = Value.Dereferenced();
  // Only VT_UNKNOWN and VT_DISPATCH are refused here, and the dereferenced value is stored, not
  // the reference.
  if (V.VType() == VT_UNKNOWN || V.VType() == VT_DISPATCH) RaiseAdo(Ado::adErrDataConversion, SrcParameters);
  FValue = V;
}

void TAdoParameters::Delete(const Variant& Index) {
  // IndexOf raises for a bad index before anything is erased.
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(IndexOf(Index)));
}

// ---- command ---------------------------------------------------------------------------------------

TAdoCommand::TAdoCommand() : FParameters(New<TAdoParameters>()) {}

// A null connection detaches the command.
void TAdoCommand::SetActiveConnection(Connection* Value) {
  // Only connections of this model can run a command.
  if (Value && !dynamic_cast<TAdoConnection*>(Value)) RaiseAdo(Ado::adErrInvalidConnection, SrcCommand);
  FConnection = Value;
}

void TAdoCommand::SetCommandTimeout(int32_t Value) {
  if (Value < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcCommand);
  FCommandTimeout = Value;
}

// Goes through the setters, so an object Value raises adErrDataConversion just as SetValue does.
TComPtr<Parameter> TAdoCommand::CreateParameter(const UnicodeString& Name, int32_t Type, int32_t Direction,
                                                int64_t Size, const Variant& Value) {
  auto P = New<TAdoParameter>();
  P->SetName(Name);
  P->SetType(Type);
  P->SetDirection(Direction);
  P->SetSize(Size);
  P->SetValue(Value);
  return TComPtr<Parameter>(P);
}

TComPtr<TAdoRecordset> TAdoCommand::Run(const Variant& Params, bool WantRows, int32_t LockType,
                                        int64_t& Affected) {
  auto* Conn = dynamic_cast<TAdoConnection*>(FConnection.Get());
  if (!Conn) RaiseAdo(Ado::adErrInvalidConnection, SrcCommand);
  Conn->CheckOpen(SrcCommand);
  std::vector<Variant> Values;
  // Params: an array is read over its first dimension from its low to its high bound, and any
  // other non-empty value counts as one value.
  if (VarIsArray(Params)) {
    const int32_t Low = VarArrayLowBound(Params, 1), High = VarArrayHighBound(Params, 1);
    for (int32_t I = Low; I <= High; ++I) Values.push_back(VarArrayGet(Params, {I}));
  } else if (!VarIsEmpty(Params) && !VarIsEmptyParam(Params)) {
    Values.push_back(Params);
  }
  const auto& Items = FParameters->Items();
  // Values replace the parameters position by position. With 2 parameters and an array of 3, all
  // three bound values come from the array. With 3 parameters and 1 value, the last two parameters
  // keep their own values.
  std::vector<TBoundValue> Bound(std::max(Items.size(), Values.size()));
  for (std::size_t I = 0; I < Bound.size(); ++I) {
    const Variant V = I < Values.size() ? Values[I] : Items[I]->Value();
    if (!PrepareBoundValue(V, 0, 0, 0, Bound[I])) RaiseAdo(Ado::adErrDataConversion, SrcCommand);
  }
  // The command's own CommandType decides the statement; the options given to Execute do not.
  return Conn->Run(CommandStatement(*Conn, FCommandText, FCommandType, SrcCommand), Bound, FCommandTimeout,
                   WantRows, LockType, Affected);
}

// Both accessors always raise, since commands here are only text.
Variant TAdoCommand::CommandStream() { RaiseNotAvailable(u"CommandStream"_us, SrcCommand); }
void TAdoCommand::SetCommandStream(IInterface*) { RaiseNotAvailable(u"CommandStream"_us, SrcCommand); }

TComPtr<Recordset> TAdoCommand::Execute(Variant& RecordsAffected, const Variant& Params, int32_t Options) {
  int64_t Affected = -1;
  // Same rule as Connection::Execute, but the type bits of Options are not used here.
  const bool WantRows = Options == Ado::adCmdUnspecified || (Options & Ado::adExecuteNoRecords) == 0;
  auto Rows = Run(Params, WantRows, Ado::adLockReadOnly, Affected);
  RecordsAffected = Variant(static_cast<int32_t>(std::clamp<int64_t>(Affected, -1, INT32_MAX)));
  return TComPtr<Recordset>(Rows);
}

}  // namespace AdoImpl

// Each function returns a new object.
TComPtr<Connection> CreateAdoConnection() { return TComPtr<Connection>(New<AdoImpl::TAdoConnection>()); }
TComPtr<Command> CreateAdoCommand() { return TComPtr<Command>(New<AdoImpl::TAdoCommand>()); }
TComPtr<Recordset> CreateAdoRecordset() { return TComPtr<Recordset>(New<AdoImpl::TAdoRecordset>()); }
TComPtr<Parameter> CreateAdoParameter() { return TComPtr<Parameter>(New<AdoImpl::TAdoParameter>()); }
TComPtr<AdoRecord> CreateAdoRecord() { return TComPtr<AdoRecord>(New<AdoImpl::TAdoRecord>()); }

// ADO's own class ids, so that scripts that name them keep working.
const TGUID CLASS_Connection = TGUID::FromLiteral("{00000514-0000-0010-8000-00AA006D2EA4}");
const TGUID CLASS_Record = TGUID::FromLiteral("{00000560-0000-0010-8000-00AA006D2EA4}");
const TGUID CLASS_Command = TGUID::FromLiteral("{00000507-0000-0010-8000-00AA006D2EA4}");
const TGUID CLASS_Recordset = TGUID::FromLiteral("{00000535-0000-0010-8000-00AA006D2EA4}");
const TGUID CLASS_Parameter = TGUID::FromLiteral("{0000050B-0000-0010-8000-00AA006D2EA4}");

// Because of call_once, later calls register nothing more. Each factory creates a new object per
// request under ADO's ProgIDs.
void RegisterAdoClasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    RegisterComClass(CLASS_Connection, u"ADODB.Connection"_us,
                     [] { return TComPtr<IInterface>(CreateAdoConnection()); });
    RegisterComClass(CLASS_Record, u"ADODB.Record"_us, [] { return TComPtr<IInterface>(CreateAdoRecord()); });
    RegisterComClass(CLASS_Command, u"ADODB.Command"_us, [] { return TComPtr<IInterface>(CreateAdoCommand()); });
    RegisterComClass(CLASS_Recordset, u"ADODB.Recordset"_us,
                     [] { return TComPtr<IInterface>(CreateAdoRecordset()); });
    RegisterComClass(CLASS_Parameter, u"ADODB.Parameter"_us,
                     [] { return TComPtr<IInterface>(CreateAdoParameter()); });
  });
}

}  // namespace Vesk
