// The client cursor: a recordset holds every row of its result as Variants, one table maps the SQL
// types to the Variant types its fields give, and changes go back through bound statements.
//
// Values read: integers give the narrowest of VT_I2 (SQL smallint and tinyint), VT_I4 (integer) and
// VT_I8 (bigint) that holds each value, so that a 64-bit value in a column the driver calls integer
// (SQLite's) is never cut; bit gives VT_BOOL; real VT_R4; float and double VT_R8; decimal and numeric
// VT_DECIMAL (VT_R8 when the text exceeds a decimal); date, time and timestamp VT_DATE; binary kinds a
// byte array; everything else text (VT_BSTR). A value the driver cannot give in its column's type (text
// in an SQLite column declared as a date) is read as text rather than lost.
//
// Deleted rows stay in the cache marked as deleted, so that the current record is "deleted" until the
// next move, as ADO has it: a walk that deletes and moves on sees every record once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "Platform/Ado/AdoConsts.h"
#include "Platform/Ado/AdoImpl.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/SafeArrays.h"

namespace Vesk {

using namespace AdoConsts;

namespace AdoImpl {

namespace {

struct TTypeRow {
  SQLSMALLINT SqlType;
  TAdoColumn::TKind Kind;
  int32_t AdoType;
};

// The one table of SQL types; a type it lacks is read as text.
constexpr TTypeRow cTypes[] = {
    {SQL_BIT, TAdoColumn::ckBit, Ado::adBoolean},
    {SQL_TINYINT, TAdoColumn::ckInteger, Ado::adTinyInt},
    {SQL_SMALLINT, TAdoColumn::ckInteger, Ado::adSmallInt},
    {SQL_INTEGER, TAdoColumn::ckInteger, Ado::adInteger},
    {SQL_BIGINT, TAdoColumn::ckInteger, Ado::adBigInt},
    {SQL_REAL, TAdoColumn::ckReal, Ado::adSingle},
    {SQL_FLOAT, TAdoColumn::ckDouble, Ado::adDouble},
    {SQL_DOUBLE, TAdoColumn::ckDouble, Ado::adDouble},
    {SQL_DECIMAL, TAdoColumn::ckDecimal, Ado::adNumeric},
    {SQL_NUMERIC, TAdoColumn::ckDecimal, Ado::adNumeric},
    {SQL_TYPE_DATE, TAdoColumn::ckDate, Ado::adDBDate},
    {SQL_DATE, TAdoColumn::ckDate, Ado::adDBDate},
    {SQL_TYPE_TIME, TAdoColumn::ckTime, Ado::adDBTime},
    {SQL_TIME, TAdoColumn::ckTime, Ado::adDBTime},
    {SQL_TYPE_TIMESTAMP, TAdoColumn::ckStamp, Ado::adDBTimeStamp},
    {SQL_TIMESTAMP, TAdoColumn::ckStamp, Ado::adDBTimeStamp},
    {SQL_BINARY, TAdoColumn::ckBinary, Ado::adBinary},
    {SQL_VARBINARY, TAdoColumn::ckBinary, Ado::adVarBinary},
    {SQL_LONGVARBINARY, TAdoColumn::ckBinary, Ado::adLongVarBinary},
    {SQL_CHAR, TAdoColumn::ckText, Ado::adChar},
    {SQL_VARCHAR, TAdoColumn::ckText, Ado::adVarChar},
    {SQL_LONGVARCHAR, TAdoColumn::ckText, Ado::adLongVarChar},
    {SQL_WCHAR, TAdoColumn::ckText, Ado::adWChar},
    {SQL_WVARCHAR, TAdoColumn::ckText, Ado::adVarWChar},
    {SQL_WLONGVARCHAR, TAdoColumn::ckText, Ado::adLongVarWChar},
    {SQL_GUID, TAdoColumn::ckText, Ado::adGUID},
};

// Names are read into a buffer that they leave room in: a name cut short would make an update write
// into another table or column. The driver's length is not trusted alone: a driver may report the cut
// length without a warning (SQLite's does), so a name that fills the buffer is read again into a larger
// one.
constexpr std::size_t cMaxNameChars = std::numeric_limits<SQLSMALLINT>::max() / sizeof(SQLWCHAR) - 1;

// The room for the next attempt after Length characters filled Room: false past what ODBC can take.
bool MoreRoom(std::size_t Length, std::vector<SQLWCHAR>& Buffer) {
  // The name fit when the driver's length leaves room for the terminator, so no second read is
  // needed. Otherwise the buffer grows to at least the reported length plus two, and to no less
  // than twice its size, capped at cMaxNameChars + 1 = 16383 characters so the byte room still
  // fits an SQLSMALLINT. Example: 256 characters and a reported 255 gives 512; a reported 1000
  // gives 1002.
  if (Length + 1 < Buffer.size()) return false;
  // A buffer already at the cap means the name cannot be read whole, so the read stops with an
  // error rather than keep a cut name.
  if (Buffer.size() > cMaxNameChars) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  // Length and the buffer size are counted in characters, not bytes.
  Buffer.resize(std::min(std::max(Length + 2, Buffer.size() * 2), cMaxNameChars + 1));
  return true;
}

// Reads one descriptor text of a column, such as a base table or schema name, growing the buffer
// through MoreRoom the same way Fill reads column names.
UnicodeString ColumnText(SQLHSTMT H, SQLUSMALLINT Col, SQLUSMALLINT Field) {
  std::vector<SQLWCHAR> Text(256);
  std::size_t Chars = 0;
  do {
    // The room is passed in bytes. At the 16383-character cap this is 32766 bytes, still within
    // SQLSMALLINT.
    const auto Room = static_cast<SQLSMALLINT>(Text.size() * sizeof(SQLWCHAR));
    SQLSMALLINT Length = 0;
    // A failed call or an empty attribute gives an empty string. Fill treats empty as absent and
    // falls back to another name.
    if (!SQL_SUCCEEDED(SQLColAttributeW(H, Col, Field, Text.data(), Room, &Length, nullptr)) || Length <= 0)
      return {};
    // The driver reports bytes, so the length is halved to UTF-16 units before MoreRoom decides
    // whether to read again.
    Chars = static_cast<std::size_t>(Length) / sizeof(SQLWCHAR);
  } while (MoreRoom(Chars, Text));
  return UnicodeString(reinterpret_cast<const char16_t*>(Text.data()), Chars);
}

// Picks the narrowest Variant for the declared SQL type and the value. Smallint and tinyint within
// int16 give VT_I2. Any type but bigint within int32 gives VT_I4. Everything else gives VT_I8.
// Examples: smallint 40000 gives VT_I4, integer 5000000000 gives VT_I8, and bigint 5 stays VT_I8.
Variant IntegerVariant(int64_t V, SQLSMALLINT SqlType) {
  if ((SqlType == SQL_SMALLINT || SqlType == SQL_TINYINT) && V >= INT16_MIN && V <= INT16_MAX)
    return Variant(static_cast<int16_t>(V));
  if (SqlType != SQL_BIGINT && V >= INT32_MIN && V <= INT32_MAX) return Variant(static_cast<int32_t>(V));
  return Variant(V);
}

// Text that a decimal column gave: VT_DECIMAL, else VT_R8, else the text itself.
Variant DecimalVariant(const UnicodeString& Text) {
  // Each attempt catches only EVariantError, so text that no number form takes, such as
  // out-of-range digits, still reaches the last fall-back as text.
  try {
    return VarAsType(Variant::FromOleStr(Text), VT_DECIMAL);
  } catch (const EVariantError&) {}
  try {
    return VarAsType(Variant::FromOleStr(Text), VT_R8);
  } catch (const EVariantError&) {}
  return Variant::FromOleStr(Text);
}

// Ok reports whether the struct held a valid date and time. False makes Fill read the cell again
// as text.
Variant StampVariant(const SQL_TIMESTAMP_STRUCT& T, TAdoColumn::TKind Kind, bool& Ok) {
  TDateTime D = 0, Time = 0;
  // The ODBC fraction is in nanoseconds. Dividing by one million keeps milliseconds, so 123456789
  // becomes 123.
  const auto Ms = static_cast<uint16_t>(T.fraction / 1000000u);
  Ok = TryEncodeTime(T.hour, T.minute, T.second, Ms, Time);
  // Time columns keep day 0 and only encode the clock. Date and stamp columns also need a valid
  // year, month and day, so month 13 makes Ok false.
  if (Ok && Kind != TAdoColumn::ckTime) Ok = TryEncodeDate(static_cast<uint16_t>(T.year), T.month, T.day, D);
  if (!Ok) return {};
  // Before 1899-12-30 the day count is negative and the time still adds to its magnitude.
  return Variant::FromDate(D < 0 ? D - Time : D + Time);
}

}  // namespace

// Builds a one-dimensional VT_UI1 safe array with lower bound 0 holding a copy of the bytes. An
// empty vector gives a zero-length array without locking its data.
Variant BytesVariant(const std::vector<uint8_t>& Bytes) {
  tagSAFEARRAY* A = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(Bytes.size()));
  // A null array from SafeArrayCreateVector is reported as out of memory.
  if (!A) RaiseAdo(E_OUTOFMEMORY, UnicodeString(SDataConversion), SrcRecordset);
  if (!Bytes.empty()) {
    void* Data = nullptr;
    SafeArrayAccessData(A, &Data);
    std::copy(Bytes.begin(), Bytes.end(), static_cast<uint8_t*>(Data));
    SafeArrayUnaccessData(A);
  }
  return Variant::FromSafeArray(A);
}

// The reverse of the table: the first row whose ADO type matches gives the kind. The switch covers
// ADO types the table does not list, and anything left over reads as text. AppendColumn uses this
// for fields appended by hand.
TAdoColumn::TKind KindOfAdoType(int32_t Type) noexcept {
  for (const TTypeRow& Row : cTypes)
    if (Row.AdoType == Type) return Row.Kind;
  switch (Type) {
    case Ado::adInteger:
    case Ado::adBigInt:
    case Ado::adUnsignedTinyInt: return TAdoColumn::ckInteger;
    case Ado::adDecimal:
    case Ado::adCurrency: return TAdoColumn::ckDecimal;
    case Ado::adDate: return TAdoColumn::ckStamp;
    default: return TAdoColumn::ckText;
  }
}

namespace {

// Reads a long value in pieces. False when the driver refuses the C type.
template <class TChar>
bool ReadLong(SQLHSTMT H, SQLUSMALLINT Col, SQLSMALLINT CType, std::vector<TChar>& Buffer, std::size_t& Size,
              bool& Null) {
  // A text piece ends in a null terminator that the driver writes and does not count as data. A
  // binary piece has none.
  constexpr std::size_t cTerminator = std::is_same_v<TChar, uint8_t> ? 0 : 1;
  Size = 0;
  Null = false;
  for (;;) {
    // The buffer always keeps at least 1024 free elements after what is read, doubling so that a
    // long value needs few reallocations.
    if (Buffer.size() < Size + 1024) Buffer.resize(std::max<std::size_t>(Buffer.size() * 2, Size + 1024));
    const std::size_t Room = Buffer.size() - Size;
    SQLLEN Indicator = 0;
    // Each call writes the next piece right after the data already read. The length is given in
    // bytes.
    const SQLRETURN R = SQLGetData(H, Col, CType, Buffer.data() + Size,
                                   static_cast<SQLLEN>(Room * sizeof(TChar)), &Indicator);
    // SQL_NO_DATA means nothing more is left, so Size already holds the whole value.
    if (R == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(R)) return false;
    if (Indicator == SQL_NULL_DATA) {
      Null = true;
      return true;
    }
    // The last piece: the indicator holds its byte length. Example: 3000 wide characters read as
    // truncated pieces of 1023 and 1024, then 953 with SQL_SUCCESS, sum to 3000.
    if (R == SQL_SUCCESS) {
      Size += static_cast<std::size_t>(Indicator) / sizeof(TChar);
      return true;
    }
    // Truncated: the piece filled the room (less the terminator of text).
    Size += Room - cTerminator;
  }
}

}  // namespace

// Reads the whole column as UTF-16 text whatever its SQL type. False means the driver refused the
// conversion; on a null value Text is empty and Null is true.
bool ReadText(SQLHSTMT H, SQLUSMALLINT Col, UnicodeString& Text, bool& Null) {
  std::vector<SQLWCHAR> Buffer;
  std::size_t Size = 0;
  if (!ReadLong(H, Col, SQL_C_WCHAR, Buffer, Size, Null)) return false;
  Text = Null ? UnicodeString() : UnicodeString(reinterpret_cast<const char16_t*>(Buffer.data()), Size);
  return true;
}

// ---- values bound as parameters ------------------------------------------------------------------------

bool PrepareBoundValue(const Variant& Given, SQLSMALLINT TargetType, SQLULEN TargetSize,
                       SQLSMALLINT TargetDigits, TBoundValue& B) {
  // A by-reference Variant binds the value it points to.
  const Variant V = Given.Dereferenced();
  const VARTYPE T = V.VType();
  // A nonzero TargetType describes the parameter as its column does: its SQL type and digits, and
  // its size when nonzero. Without one, the defaults given for the Variant's type are used.
  auto Typed = [&](SQLSMALLINT CType, SQLSMALLINT Default, SQLULEN Size, SQLSMALLINT Digits) {
    B.CType = CType;
    B.SqlType = TargetType ? TargetType : Default;
    B.ColumnSize = TargetType && TargetSize ? TargetSize : Size;
    B.Digits = TargetType ? TargetDigits : Digits;
    B.Indicator = 0;
  };
  // Binds text as wide characters. The column size is never below one character, and the length is
  // in bytes: "abc" gives Length and Indicator 6.
  auto AsText = [&](const UnicodeString& Text, SQLSMALLINT Default) {
    B.Text = Text;
    Typed(SQL_C_WCHAR, Default, static_cast<SQLULEN>(std::max(Text.Length(), 1)), 0);
    // A text longer than the column stays whole: the database decides, never a silent cut here.
    B.ColumnSize = std::max<SQLULEN>(B.ColumnSize, static_cast<SQLULEN>(std::max(Text.Length(), 1)));
    B.Length = static_cast<SQLLEN>(Text.Length()) * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    B.Indicator = B.Length;
  };
  switch (T) {
    case VT_EMPTY:
    case VT_NULL:
      // Empty and Null both bind as SQL NULL. The indicator marks the null, and the text buffer
      // stays empty.
      B.Text = UnicodeString();
      Typed(SQL_C_WCHAR, SQL_WVARCHAR, 1, 0);
      B.Indicator = SQL_NULL_DATA;
      return true;
    case VT_BOOL:
      // A true VARIANT_BOOL is nonzero, not necessarily 1, so it is folded to the 1 that SQL_C_BIT
      // expects.
      B.Bit = V.Data().VBoolean != 0 ? 1 : 0;
      Typed(SQL_C_BIT, SQL_BIT, 1, 0);
      return true;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_INT:
    case VT_UINT:
      // Every integer width up to signed 64 bits binds as one SQL_C_SBIGINT. The default size of
      // 19 digits covers INT64_MAX.
      B.Int = V.AsInt64();
      Typed(SQL_C_SBIGINT, SQL_BIGINT, 19, 0);
      return true;
    case VT_UI8:
      // An unsigned 64-bit value above INT64_MAX has no signed C form, so it goes as numeric text.
      // For example, 18446744073709551615 binds as those digits.
      if (V.Data().VUInt64 > static_cast<uint64_t>(INT64_MAX)) {
        AsText(VarToStr(V), SQL_NUMERIC);
      } else {
        B.Int = static_cast<int64_t>(V.Data().VUInt64);
        Typed(SQL_C_SBIGINT, SQL_BIGINT, 19, 0);
      }
      return true;
    case VT_R4:
    case VT_R8:
      B.Real = V.AsDouble();
      Typed(SQL_C_DOUBLE, SQL_DOUBLE, 15, 0);
      return true;
    case VT_CY:
    case VT_DECIMAL: {
      // Currency and decimal go as their text so no digit is lost to a binary double. Without a
      // column type the scale is the count of characters after the dot: "12.345" gives 6 - 1 - 2 =
      // 3.
      const UnicodeString Text = VarToStr(V);
      const auto Dot = Text.view().find(u'.');
      AsText(Text, SQL_NUMERIC);
      if (!TargetType)
        B.Digits = Dot == std::u16string_view::npos ? 0 : static_cast<SQLSMALLINT>(Text.Length() - 1 - Dot);
      return true;
    }
    case VT_DATE: {
      uint16_t Y, M, D, H, Mi, S, Ms;
      // The date is split into fields for the ODBC struct. Milliseconds become the nanosecond
      // fraction, so 250 ms gives 250000000.
      DecodeDateTime(V.Data().VDate, Y, M, D, H, Mi, S, Ms);
      B.Stamp = SQL_TIMESTAMP_STRUCT{
          static_cast<SQLSMALLINT>(Y), M, D, H, Mi, S, static_cast<SQLUINTEGER>(Ms) * 1000000u};
      Typed(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3);
      // For a timestamp column the bound size and scale are set to 23 and 3 whatever the column
      // reported, which matches the milliseconds the Variant carries.
      if (B.SqlType == SQL_TYPE_TIMESTAMP || B.SqlType == SQL_TIMESTAMP) {
        B.ColumnSize = 23;
        B.Digits = 3;
      }
      return true;
    }
    case VT_BSTR:
    case varUString:
    case varString: AsText(VarToStr(V), SQL_WVARCHAR); return true;
    default: break;
  }
  // Bytes are copied out of the safe array into B so the bound buffer no longer depends on the
  // array. Bounds 1..4 give four bytes.
  if (T == (VT_ARRAY | VT_UI1)) {
    tagSAFEARRAY* A = V.ArrayRef();
    // These starting values give zero bytes if the bound calls fail.
    int32_t Low = 0, High = -1;
    SafeArrayGetLBound(A, 1, &Low);
    SafeArrayGetUBound(A, 1, &High);
    B.Bytes.assign(static_cast<std::size_t>(std::max(High - Low + 1, 0)), 0);
    if (!B.Bytes.empty()) {
      void* Data = nullptr;
      // A failed lock of the data means the value cannot be bound, and the caller raises a
      // conversion error.
      if (Failed(SafeArrayAccessData(A, &Data))) return false;
      std::copy_n(static_cast<const uint8_t*>(Data), B.Bytes.size(), B.Bytes.data());
      SafeArrayUnaccessData(A);
    }
    // As with text, the column size is at least one and at least the byte count, so the whole
    // value is sent.
    Typed(SQL_C_BINARY, SQL_VARBINARY, std::max<SQLULEN>(B.Bytes.size(), 1), 0);
    B.ColumnSize = std::max<SQLULEN>(B.ColumnSize, B.Bytes.size());
    B.Length = static_cast<SQLLEN>(B.Bytes.size());
    B.Indicator = B.Length;
    return true;
  }
  // Any other Variant type, such as another array or an interface, cannot be bound. Every caller
  // here then raises adErrDataConversion.
  return false;
}

// ---- fields ------------------------------------------------------------------------------------------

namespace {

// A field is only an index into the recordset's columns. Values are read and written through the
// recordset's current record or pending edit. Each Item call makes a new one, so its chunk
// position and append state start fresh.
class TAdoField final : public TInterfacedObject, public Field {
  VESK_CLASS(TAdoField, TInterfacedObject)
  TAdoField(TComPtr<TAdoRecordset> ARecordset, int32_t AIndex)
      : FRecordset(std::move(ARecordset)), FIndex(AIndex) {}
  UnicodeString Name() override { return Col().Name; }
  int32_t Type() override { return Col().AdoType; }
  int64_t DefinedSize() override { return static_cast<int64_t>(Col().Size); }
  Variant Value() override { return FRecordset->Value(FIndex); }
  void SetValue(const Variant& Value) override {
    FRecordset->SetValue(FIndex, Value);
    // A plain assignment ends a chunked write, so the next AppendChunk replaces the value rather
    // than adding to it.
    FChunkAppended = false;
  }
  // Shape raises while the recordset is open, so column definitions change only before Open.
  void SetType(int32_t Value) override { Shape().AdoType = Value; }
  void SetDefinedSize(int64_t Value) override {
    if (Value < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcField);
    Shape().Size = static_cast<SQLULEN>(Value);
  }
  int32_t Attributes() override { return Col().Attributes; }
  void SetAttributes(int32_t Value) override { Shape().Attributes = Value; }
  uint8_t Precision() override { return Col().Precision; }
  void SetPrecision(uint8_t Value) override { Shape().Precision = Value; }
  uint8_t NumericScale() override { return static_cast<uint8_t>(Col().Digits); }
  void SetNumericScale(uint8_t Value) override { Shape().Digits = static_cast<SQLSMALLINT>(Value); }
  // Null or empty gives 0, a byte array its element count, and a text column its UTF-16 length.
  // Any other kind reports the defined size.
  int64_t ActualSize() override {
    const Variant V = Value();
    if (V.IsNull() || V.IsEmpty()) return 0;
    if (V.VType() == (VT_ARRAY | VT_UI1)) return VarArrayHighBound(V, 1) - VarArrayLowBound(V, 1) + 1;
    if (Col().Kind == TAdoColumn::ckText) return VarToStr(V).Length();
    return DefinedSize();
  }
  Variant OriginalValue() override { return FRecordset->OriginalValue(FIndex); }
  // A client cursor does not read the database again for this: the value as last read.
  Variant UnderlyingValue() override { return FRecordset->OriginalValue(FIndex); }
  void AppendChunk(const Variant& Data) override;
  Variant GetChunk(int32_t Length) override;
  TComPtr<IInterface> DataFormat() override { return FDataFormat; }
  void SetDataFormat(IInterface* Value) override { FDataFormat = Value; }
  // Every field reports adFieldOK; no per-field status is kept.
  int32_t Status() override { return Ado::adFieldOK; }
  // Built on each call from the column's base names, which Fill read from the driver or
  // AppendColumn set.
  TComPtr<AdoProperties> Properties() override {
    auto P = New<TAdoProperties>();
    P->Add(u"BASECOLUMNNAME"_us, Variant::FromOleStr(Col().BaseColumn));
    P->Add(u"BASETABLENAME"_us, Variant::FromOleStr(Col().BaseTable));
    P->Add(u"BASESCHEMANAME"_us, Variant::FromOleStr(Col().BaseSchema));
    return TComPtr<AdoProperties>(P);
  }

 private:
  // The index is checked on each use, since DeleteColumn can shrink the column list after this
  // field was made.
  const TAdoColumn& Col() const {
    if (FIndex >= FRecordset->ColumnCount()) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
    return FRecordset->Column(FIndex);
  }
  TAdoColumn& Shape() {
    if (FRecordset->IsOpen()) RaiseAdo(Ado::adErrObjectOpen, SrcField);
    return FRecordset->MutableColumn(FIndex);
  }

  TComPtr<TAdoRecordset> FRecordset;
  int32_t FIndex;
  // The UTF-16 or byte offset of the next GetChunk. Only GetChunk moves it, always forward.
  int64_t FChunkOffset = 0;
  // False until the first AppendChunk after the object was made or after SetValue. It decides
  // whether the next chunk replaces or extends the value.
  bool FChunkAppended = false;
  TComPtr<IInterface> FDataFormat;
};

void TAdoField::AppendChunk(const Variant& Data) {
  const Variant D = Data.Dereferenced();
  // Chunks apply only to text and binary columns. Any other kind raises before anything changes.
  const bool Binary = Col().Kind == TAdoColumn::ckBinary;
  if (Col().Kind != TAdoColumn::ckText && !Binary) RaiseAdo(Ado::adErrDataConversion, SrcField);
  // The first chunk of an edit replaces the value; the next ones add to it.
  const Variant Old = FChunkAppended ? Value() : Variant();
  if (!Binary) {
    if (D.IsArray() || D.VType() == VT_UNKNOWN || D.VType() == VT_DISPATCH) RaiseAdo(Ado::adErrDataConversion, SrcField);
    // The text is joined and stored through SetValue, which begins or continues the pending edit.
    // Chunks "ab" then "cd" give "abcd".
    FRecordset->SetValue(FIndex, Variant::FromOleStr(VarToStr(Old) + VarToStr(D)));
  } else {
    if (D.VType() != (VT_ARRAY | VT_UI1)) RaiseAdo(Ado::adErrDataConversion, SrcField);
    std::vector<uint8_t> Bytes;
    // A Null from the first chunk is skipped, so only byte arrays contribute, old bytes first.
    for (const Variant* Part : {&Old, &D}) {
      if (Part->VType() != (VT_ARRAY | VT_UI1)) continue;
      const int32_t Low = VarArrayLowBound(*Part, 1), High = VarArrayHighBound(*Part, 1);
      for (int32_t I = Low; I <= High; ++I) Bytes.push_back(static_cast<uint8_t>(VarArrayGet(*Part, {I}).AsInt64()));
    }
    FRecordset->SetValue(FIndex, BytesVariant(Bytes));
  }
  FChunkAppended = true;
}

// Returns successive pieces of the current value from FChunkOffset. After the end it returns Null.
// A 10-byte value read with GetChunk(4) gives 4, 4 and 2 bytes, then Null.
Variant TAdoField::GetChunk(int32_t Length) {
  if (Length < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcField);
  const Variant V = Value();
  // A null value gives Null without moving the offset.
  if (V.IsNull()) return Null();
  if (V.VType() == (VT_ARRAY | VT_UI1)) {
    const int64_t Size = VarArrayHighBound(V, 1) - VarArrayLowBound(V, 1) + 1;
    if (FChunkOffset >= Size) return Null();
    const int64_t N = std::min<int64_t>(Length, Size - FChunkOffset);
    std::vector<uint8_t> Bytes(static_cast<std::size_t>(N));
    const int32_t Low = VarArrayLowBound(V, 1);
    for (int64_t I = 0; I < N; ++I)
      Bytes[static_cast<std::size_t>(I)] = static_cast<uint8_t>(VarArrayGet(V, {Low + static_cast<int32_t>(FChunkOffset + I)}).AsInt64());
    FChunkOffset += N;
    return BytesVariant(Bytes);
  }
  // Any value other than a byte array is cut as text in UTF-16 units.
  const UnicodeString S = VarToStr(V);
  if (FChunkOffset >= S.Length()) return Null();
  const int64_t N = std::min<int64_t>(Length, S.Length() - FChunkOffset);
  Variant R = Variant::FromOleStr(UnicodeString(S.view().substr(static_cast<std::size_t>(FChunkOffset), static_cast<std::size_t>(N))));
  FChunkOffset += N;
  return R;
}

class TAdoFields final : public TInterfacedObject, public Fields {
  VESK_CLASS(TAdoFields, TInterfacedObject)
  explicit TAdoFields(TComPtr<TAdoRecordset> ARecordset) : FRecordset(std::move(ARecordset)) {}
  // The count is read from the recordset on each call, so it follows AppendColumn and
  // DeleteColumn.
  int32_t Count() override { return FRecordset->ColumnCount(); }
  void Refresh() override {}
  TComPtr<Field> Item(const Variant& Index) override {
    return TComPtr<Field>(New<TAdoField>(FRecordset, IndexOf(Index)));
  }
  void Append(const UnicodeString& Name, int32_t Type, int64_t DefinedSize, int32_t Attrib,
              const Variant& FieldValue) override {
    FRecordset->AppendColumn(Name, Type, DefinedSize, Attrib);
    // Fields appended here take no value: anything but an empty or missing value raises invalid
    // argument.
    if (!FieldValue.IsEmpty() && !VarIsEmptyParam(FieldValue)) RaiseAdo(Ado::adErrInvalidArgument, SrcFields);
  }
  void Delete(const Variant& Index) override { FRecordset->DeleteColumn(IndexOf(Index)); }
  void Update() override { FRecordset->Update(); }
  // The recordset's Resync ignores both arguments and reads every record again.
  void Resync(int32_t ResyncValues) override { FRecordset->Resync(Ado::adAffectCurrent, ResyncValues); }
  void CancelUpdate() override { FRecordset->CancelUpdate(); }

 private:
  int32_t IndexOf(const Variant& Index) {
    // ItemIndex resolves a number or a column name through the given name lookup. A negative
    // result means no match and raises adErrItemNotFound.
    const int32_t I = ItemIndex(Index, Count(), [this](int32_t K) { return FRecordset->Column(K).Name; });
    if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
    return I;
  }
  TComPtr<TAdoRecordset> FRecordset;
};

}  // namespace

// ---- recordset ---------------------------------------------------------------------------------------

void TAdoRecordset::Fill(TAdoConnection& Conn, SQLHSTMT H, int32_t LockType) {
  FConnection = &Conn;
  // A recordset filled from a statement is read-only unless a lock type was asked for.
  FLockType = LockType == Ado::adLockUnspecified ? Ado::adLockReadOnly : LockType;
  FCursorType = Ado::adOpenStatic;
  FCursorLocation = Ado::adUseClient;
  SQLSMALLINT Count = 0;
  SQLNumResultCols(H, &Count);
  // A failed or negative column count leaves no columns, so each row adds no cells.
  FColumns.assign(static_cast<std::size_t>(std::max<SQLSMALLINT>(Count, 0)), {});
  // ODBC numbers result columns from 1; FColumns is indexed from 0.
  for (SQLUSMALLINT C = 1; C <= FColumns.size(); ++C) {
    TAdoColumn& Col = FColumns[C - 1];
    std::vector<SQLWCHAR> Name(256);
    SQLSMALLINT NameLength = 0, Nullable = 0;
    do {
      // The name buffer length is given in characters. The same call also stores the column's SQL
      // type, size and digits.
      if (!SQL_SUCCEEDED(SQLDescribeColW(H, C, Name.data(), static_cast<SQLSMALLINT>(Name.size()), &NameLength,
                                         &Col.SqlType, &Col.Size, &Col.Digits, &Nullable)))
        Conn.RaiseDiagnostics(SQL_HANDLE_STMT, H);
      // A negative length is taken as zero so MoreRoom sees a fitting name and the loop ends.
      NameLength = std::max<SQLSMALLINT>(NameLength, 0);
    } while (MoreRoom(static_cast<std::size_t>(NameLength), Name));
    Col.Name = UnicodeString(reinterpret_cast<const char16_t*>(Name.data()), static_cast<std::size_t>(NameLength));
    Col.BaseColumn = ColumnText(H, C, SQL_DESC_BASE_COLUMN_NAME);
    // The base names drive the table and column names in the statements that write changes back.
    // An expression column without a base name uses its own label, and a missing base table falls
    // back to the table name.
    if (Col.BaseColumn.IsEmpty()) Col.BaseColumn = Col.Name;
    Col.BaseTable = ColumnText(H, C, SQL_DESC_BASE_TABLE_NAME);
    if (Col.BaseTable.IsEmpty()) Col.BaseTable = ColumnText(H, C, SQL_DESC_TABLE_NAME);
    Col.BaseSchema = ColumnText(H, C, SQL_DESC_SCHEMA_NAME);
    // The first row with the column's SQL type sets the kind and ADO type. A type not in the table
    // keeps the column's defaults.
    for (const TTypeRow& Row : cTypes)
      if (Row.SqlType == Col.SqlType) {
        Col.Kind = Row.Kind;
        Col.AdoType = Row.AdoType;
        break;
      }
  }
  // These buffers are reused for every long cell of every row, and ReadLong only grows them.
  std::vector<char16_t> Text;
  std::vector<uint8_t> Bytes;
  for (;;) {
    // Cells are appended row after row, one per column in column order.
    const SQLRETURN R = SQLFetch(H);
    if (R == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(R)) Conn.RaiseDiagnostics(SQL_HANDLE_STMT, H);
    for (SQLUSMALLINT C = 1; C <= FColumns.size(); ++C) {
      const TAdoColumn& Col = FColumns[C - 1];
      SQLLEN Indicator = 0;
      // G starts as a failure so that text, GUID and decimal columns, and any kind whose typed
      // read failed, take the text read below.
      SQLRETURN G = SQL_ERROR;
      Variant V;
      switch (Col.Kind) {
        case TAdoColumn::ckInteger: {
          SQLBIGINT I = 0;
          // Fixed-size C types ignore the buffer length, so 0 is passed.
          G = SQLGetData(H, C, SQL_C_SBIGINT, &I, 0, &Indicator);
          if (SQL_SUCCEEDED(G) && Indicator != SQL_NULL_DATA) V = IntegerVariant(I, Col.SqlType);
          break;
        }
        case TAdoColumn::ckBit: {
          unsigned char Bit = 0;
          G = SQLGetData(H, C, SQL_C_BIT, &Bit, 0, &Indicator);
          if (SQL_SUCCEEDED(G) && Indicator != SQL_NULL_DATA) V = Variant(Bit != 0);
          break;
        }
        case TAdoColumn::ckReal:
        case TAdoColumn::ckDouble: {
          double D = 0;
          G = SQLGetData(H, C, SQL_C_DOUBLE, &D, 0, &Indicator);
          if (SQL_SUCCEEDED(G) && Indicator != SQL_NULL_DATA)
            V = Col.Kind == TAdoColumn::ckReal ? Variant(static_cast<float>(D)) : Variant(D);
          break;
        }
        case TAdoColumn::ckDate:
        case TAdoColumn::ckTime:
        case TAdoColumn::ckStamp: {
          SQL_TIMESTAMP_STRUCT T{};
          // Date, time and stamp columns are all read as a full timestamp struct, and StampVariant
          // keeps the parts each kind needs.
          G = SQLGetData(H, C, SQL_C_TYPE_TIMESTAMP, &T, sizeof T, &Indicator);
          if (SQL_SUCCEEDED(G) && Indicator != SQL_NULL_DATA) {
            bool Ok = false;
            V = StampVariant(T, Col.Kind, Ok);
            // Out-of-range parts are treated as a failed read, so the cell is read again as text
            // rather than lost.
            if (!Ok) G = SQL_ERROR;
          }
          break;
        }
        case TAdoColumn::ckBinary: {
          std::size_t Size = 0;
          bool Null = false;
          // If the driver refuses binary, G stays a failure and the cell is read as text.
          if (ReadLong(H, C, SQL_C_BINARY, Bytes, Size, Null)) {
            G = SQL_SUCCESS;
            if (Null) Indicator = SQL_NULL_DATA;
            else
              V = BytesVariant(
                  std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Size)));
          }
          break;
        }
        default: break;
      }
      if (!SQL_SUCCEEDED(G)) {
        // Text: the column's own kind, or the fall-back for a value its kind could not give.
        std::size_t Size = 0;
        bool Null = false;
        // The text read is the last resort. If it also fails, the whole fill raises with the
        // driver's diagnostics.
        if (!ReadLong(H, C, SQL_C_WCHAR, Text, Size, Null)) Conn.RaiseDiagnostics(SQL_HANDLE_STMT, H);
        if (Null) Indicator = SQL_NULL_DATA;
        else {
          UnicodeString S(Text.data(), Size);
          // Decimal text is converted through DecimalVariant. Every other kind keeps the text as
          // it came.
          V = Col.Kind == TAdoColumn::ckDecimal ? DecimalVariant(S) : Variant::FromOleStr(S);
        }
      }
      // A null from any of the paths becomes a Null Variant, whatever V held.
      if (Indicator == SQL_NULL_DATA) V = Null();
      FCells.push_back(std::move(V));
    }
  }
  // Reset sizes the per-row state to the rows just read and places the cursor on the first record.
  Reset();
  FOpen = true;
}

namespace {
// Bookmarks: the data's identity above the row's number, as a double, which keeps 53 bits: the row
// takes 32, the identity the 21 above them.
constexpr uint64_t cIdentityMask = (uint64_t{1} << 21) - 1;
// Atomic, so recordsets built on several threads still get distinct counters.
std::atomic<uint64_t> GIdentities{0};
}  // namespace

// The identity is the counter masked to 21 bits. The first recordset gets 1, and the one made
// after 2^21 others wraps back to 1.
TAdoRecordset::TAdoRecordset() : FIdentity((GIdentities.fetch_add(1) + 1) & cIdentityMask) {}

// Sets every per-row vector to the cached row count, drops sort, filter and any pending edit, and
// shows the rows in read order. With no rows, NextLive(-1) returns 0, which equals ViewCount, so
// the cursor starts at EOF.
void TAdoRecordset::Reset() {
  const std::size_t N = RowCount();
  FDeleted.assign(N, false);
  FRowStatus.assign(N, static_cast<uint8_t>(Ado::adRecUnmodified));
  FOriginal.assign(N, {});
  FChangedCells.assign(N, {});
  FFilter = Variant(int32_t{0});
  FCriteria = {};
  FSort = UnicodeString();
  FSortKeys.clear();
  FEditMode = Ado::adEditNone;
  FEdit.clear();
  FChanged.clear();
  // FView maps view positions to row indexes in the cache. Deleted rows keep their entries, and
  // moves skip them.
  FView.resize(N);
  for (std::size_t I = 0; I < N; ++I) FView[I] = I;
  // FLive counts the rows not marked deleted, which RecordCount reports and moves use to detect an
  // empty recordset.
  FLive = N;
  FPosition = static_cast<std::ptrdiff_t>(NextLive(-1));
}

TComPtr<TAdoRecordset> RecordsetOfStatement(TAdoConnection& Conn, SQLHSTMT H) {
  auto Rows = New<TAdoRecordset>();
  Rows->Fill(Conn, H, Ado::adLockReadOnly);
  return Rows;
}

// No bounds check here. TAdoField::Shape reaches this only after Col-style checks on the index it
// was made with.
TAdoColumn& TAdoRecordset::MutableColumn(int32_t Index) { return FColumns[static_cast<std::size_t>(Index)]; }

void TAdoRecordset::CheckOpen() const {
  if (!FOpen) RaiseAdo(Ado::adErrObjectClosed, SrcRecordset);
}

void TAdoRecordset::SetCursorLocation(int32_t Value) {
  // Cursor location, cursor type and lock type can be set only while closed.
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcRecordset);
  FCursorLocation = Value;
}

void TAdoRecordset::SetCursorType(int32_t Value) {
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcRecordset);
  FCursorType = Value;
}

void TAdoRecordset::SetLockType(int32_t Value) {
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcRecordset);
  FLockType = Value;
}

// Takes the rows and columns of a freshly run recordset. The key columns are cleared so
// KeyCondition finds them again for the new result, and Reset rebuilds the per-row state before
// opening.
void TAdoRecordset::TakeRows(TAdoRecordset& From) {
  FConnection = std::move(From.FConnection);
  FColumns = std::move(From.FColumns);
  FCells = std::move(From.FCells);
  FKeyColumns.clear();
  FKeyKnown = false;
  Reset();
  FOpen = true;
}

void TAdoRecordset::Open(const Variant& Source, const Variant& ActiveConnection, int32_t CursorType,
                         int32_t LockType, int32_t Options) {
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcRecordset);
  if (CursorType != Ado::adOpenUnspecified) FCursorType = CursorType;
  if (LockType != Ado::adLockUnspecified) FLockType = LockType;
  const int32_t Lock = FLockType;
  int64_t Affected = -1;
  TComPtr<TAdoRecordset> Rows;
  const Variant S = Source.Dereferenced();
  const Variant A = ActiveConnection.Dereferenced();
  // An empty, null, missing or cleared connection argument all count as no connection.
  const bool NoConnection = A.IsEmpty() || A.IsNull() || VarIsEmptyParam(A) || VarIsClear(A);
  if (S.VType() == VT_UNKNOWN || S.VType() == VT_DISPATCH) {
    // Only this library's own command objects can be run; any other Command raises invalid
    // argument.
    auto Cmd = QueryAs<Command>(S.AsInterface().Get());
    auto* Own = dynamic_cast<TAdoCommand*>(Cmd.Get());
    if (!Own) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
    // The command object is kept so Requery can run it again.
    Rows = Own->Run(Variant(), true, Lock, Affected);
    FSourceCommand = Own;
    FActiveCommand = Cmd;
    FSourceText = UnicodeString();
  } else if (VarIsStr(S) && Options != Ado::adCmdUnspecified && (Options & Ado::adCmdFile) != 0) {
    LoadFile(VarToStr(S));
    return;
  } else if (VarIsStr(S) && NoConnection) {
    // Without a connection a text names a saved recordset, as ADO reads it.
    LoadFile(VarToStr(S));
    return;
  } else if ((S.IsEmpty() || VarIsEmptyParam(S)) && NoConnection) {
    // A recordset made by hand: the fields appended, no rows, nothing behind it.
    if (FColumns.empty()) RaiseAdo(Ado::adErrInvalidConnection, SrcRecordset);
    FCells.clear();
    FConnection = nullptr;
    Reset();
    FOpen = true;
    return;
  } else if (VarIsStr(S)) {
    TComPtr<Connection> Conn;
    // A connection string opens a new connection here. A connection object is used as given and
    // must be this library's own.
    if (VarIsStr(A)) {
      Conn = CreateAdoConnection();
      Conn->Open(VarToStr(A), {}, {}, 0);
    } else if (A.VType() == VT_UNKNOWN || A.VType() == VT_DISPATCH) {
      Conn = QueryAs<Connection>(A.AsInterface().Get());
    }
    auto* Own = dynamic_cast<TAdoConnection*>(Conn.Get());
    if (!Own) RaiseAdo(Ado::adErrInvalidConnection, SrcRecordset);
    // Only the option bits under 0x400 pass as the command type, so higher option flags do not
    // reach CommandStatement. Unspecified is treated as adCmdUnknown.
    const int32_t Type = Options == Ado::adCmdUnspecified ? Ado::adCmdUnknown : Options & 0x3FF;
    FSourceText = CommandStatement(*Own, VarToStr(S), Type, SrcRecordset);
    FSourceCommand = nullptr;
    // The resulting statement text is kept in FSourceText so Requery can run it again on the same
    // connection.
    Rows = Own->Run(FSourceText, {}, Own->CommandTimeout(), true, Lock, Affected);
  } else {
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  }
  // A statement without rows opens nothing, as ADO leaves such a recordset closed.
  if (!Rows) RaiseAdo(Ado::adErrObjectClosed, SrcRecordset);
  TakeRows(*Rows);
}

void TAdoRecordset::Requery(int32_t) {
  CheckOpen();
  // A pending edit is written first, so if Update raises, nothing is read again.
  FlushEdit();
  int64_t Affected = -1;
  TComPtr<TAdoRecordset> Rows;
  if (FSourceCommand) Rows = FSourceCommand->Run(Variant(), true, FLockType, Affected);
  else if (FConnection && !FSourceText.IsEmpty())
    Rows = FConnection->Run(FSourceText, {}, FConnection->CommandTimeout(), true, FLockType, Affected);
  // A recordset made by hand or read from a file has nothing to run again.
  else RaiseAdo(Ado::adErrFeatureNotAvailable, SrcRecordset);
  if (!Rows) RaiseAdo(Ado::adErrObjectClosed, SrcRecordset);
  // The sort and filter are saved because TakeRows calls Reset, which clears them. They are
  // applied again to the new rows.
  const Variant Filter = FFilter;
  const UnicodeString Sort = FSort;
  TakeRows(*Rows);
  if (!Sort.IsEmpty()) SetSort(Sort);
  // A filter of 0 is the value Reset sets for no filter, so only any other filter is applied
  // again.
  if (!(VarIsOrdinal(Filter) && Filter.AsInt64() == 0)) SetFilter(Filter);
}

void TAdoRecordset::Resync(int32_t, int32_t) {
  CheckOpen();
  // The values of every record as the database has them now; the current record stays where it was
  // when it is still there.
  const std::ptrdiff_t Position = FPosition;
  Requery(0);
  // An index past the new view is not restored, and Reset's first live row stays current.
  if (Position >= 0 && Position <= static_cast<std::ptrdiff_t>(ViewCount())) FPosition = Position;
}

void TAdoRecordset::Close() {
  CheckOpen();
  // Unlike a move or Requery, closing drops a pending edit without writing it.
  EndEdit();
  FOpen = false;
  FCells.clear();
  FConnection = nullptr;
  Reset();
  FPosition = -1;
}

// Returns the next view position after From whose row is not deleted, or ViewCount as EOF. With
// view 0, 1, 2 and row 1 deleted, NextLive(0) returns 2.
std::size_t TAdoRecordset::NextLive(std::ptrdiff_t From) const noexcept {
  std::size_t P = static_cast<std::size_t>(From + 1);
  while (P < FView.size() && FDeleted[FView[P]]) ++P;
  return std::min(P, FView.size());
}

std::ptrdiff_t TAdoRecordset::PreviousLive(std::ptrdiff_t From) const noexcept {
  // From is first clamped to the view size. The result is the previous live position, or -1 as
  // BOF.
  std::ptrdiff_t P = std::min<std::ptrdiff_t>(From, static_cast<std::ptrdiff_t>(FView.size())) - 1;
  while (P >= 0 && FDeleted[FView[static_cast<std::size_t>(P)]]) --P;
  return P;
}

bool TAdoRecordset::Bof() {
  CheckOpen();
  // While a record is being added there is a current record, so neither BOF nor EOF holds.
  if (FEditMode == Ado::adEditAdd) return false;
  // With no live rows, BOF and EOF are both true wherever the position is.
  return FPosition < 0 || FLive == 0;
}

bool TAdoRecordset::Eof() {
  CheckOpen();
  if (FEditMode == Ado::adEditAdd) return false;
  return FPosition >= static_cast<std::ptrdiff_t>(ViewCount()) || FLive == 0;
}

int32_t TAdoRecordset::RecordCount() {
  CheckOpen();
  return static_cast<int32_t>(FLive);
}

bool TAdoRecordset::HasCurrent() const noexcept {
  if (FEditMode == Ado::adEditAdd) return true;
  // A deleted row stays at its position but is not current, so field reads raise until the next
  // move.
  return FPosition >= 0 && FPosition < static_cast<std::ptrdiff_t>(ViewCount()) && !FDeleted[Current()];
}

void TAdoRecordset::RequireCurrent() const {
  CheckOpen();
  if (!HasCurrent()) RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
}

void TAdoRecordset::RequireUpdatable() const {
  // Only the read-only lock refuses changes; every other lock type permits them.
  if (FLockType == Ado::adLockReadOnly) RaiseAdo(Ado::adErrFeatureNotAvailable, SrcRecordset);
}

void TAdoRecordset::FlushEdit() {
  // Moves and Requery write a pending edit or addition first. If writing raises, the caller's move
  // does not happen.
  if (FEditMode == Ado::adEditInProgress || FEditMode == Ado::adEditAdd) Update();
}

void TAdoRecordset::EndEdit() noexcept {
  // Discards the pending values without writing. It cannot fail, so Close and Delete can call it
  // first.
  FEditMode = Ado::adEditNone;
  FEdit.clear();
  FChanged.clear();
}

void TAdoRecordset::MoveFirst() {
  CheckOpen();
  FlushEdit();
  FPosition = static_cast<std::ptrdiff_t>(NextLive(-1));
}

void TAdoRecordset::MoveLast() {
  CheckOpen();
  FlushEdit();
  // The last live position, searched from the end of the view. With no live rows the cursor goes
  // to EOF.
  const std::ptrdiff_t Last = PreviousLive(static_cast<std::ptrdiff_t>(ViewCount()));
  FPosition = Last < 0 ? static_cast<std::ptrdiff_t>(ViewCount()) : Last;
}

void TAdoRecordset::MoveNext() {
  CheckOpen();
  FlushEdit();
  // Eof is false on a deleted current row that is not past the end, so a loop that deletes and
  // moves on still advances.
  if (Eof()) RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
  FPosition = static_cast<std::ptrdiff_t>(NextLive(FPosition));
}

void TAdoRecordset::MovePrevious() {
  CheckOpen();
  FlushEdit();
  if (Bof()) RaiseAdo(Ado::adErrNoCurrentRecord, SrcRecordset);
  FPosition = PreviousLive(FPosition);
}

int32_t TAdoRecordset::ColumnIndex(std::u16string_view Name) const {
  for (std::size_t I = 0; I < FColumns.size(); ++I)
    if (AnsiSameText(FColumns[I].Name.view(), Name)) return static_cast<int32_t>(I);
  return -1;
}

const Variant& TAdoRecordset::Value(int32_t Column) {
  RequireCurrent();
  // During an edit the edit buffer answers, holding the changed values and, for an edit, the row's
  // other cells as copied when the edit began.
  if (FEditMode != Ado::adEditNone) return FEdit[static_cast<std::size_t>(Column)];
  return Row(Current())[Column];
}

Variant TAdoRecordset::OriginalValue(int32_t Column) {
  RequireCurrent();
  // A record being added has no original value.
  if (FEditMode == Ado::adEditAdd) return Null();
  const std::size_t R = Current();
  // A row changed in batch mode keeps its cells as read in FOriginal. Any other row's current
  // cells are its original.
  if (!FOriginal[R].empty()) return FOriginal[R][static_cast<std::size_t>(Column)];
  return Row(R)[Column];
}

int32_t TAdoRecordset::RecordStatus() const {
  // Without a current record, or while closed, this gives 0. During AddNew it gives adRecNew.
  if (!FOpen || !HasCurrent() || FEditMode == Ado::adEditAdd) return Ado::adRecNew * (FEditMode == Ado::adEditAdd);
  const uint8_t S = FRowStatus[Current()];
  // A row whose changes are written or unchanged reports adRecOK.
  return S == Ado::adRecUnmodified ? Ado::adRecOK : S;
}

int32_t TAdoRecordset::Status() {
  CheckOpen();
  return RecordStatus();
}

void TAdoRecordset::SetValue(int32_t Column, const Variant& Given) {
  RequireCurrent();
  RequireUpdatable();
  const TAdoColumn& Col = FColumns[static_cast<std::size_t>(Column)];
  // Converted to the column's kind now, so that a value the column cannot hold fails here, changing
  // nothing, and the record reads back as the database will give it.
  Variant V;
  try {
    const Variant G = Given.Dereferenced();
    // An empty or null value stores Null in a column of any kind.
    if (G.IsEmpty() || G.IsNull()) V = Null();
    else switch (Col.Kind) {
        case TAdoColumn::ckInteger: V = IntegerVariant(G.AsInt64(), Col.SqlType); break;
        case TAdoColumn::ckBit: V = Variant(G.AsBoolean()); break;
        // The value is narrowed to float so it reads back as a VT_R4 column would give it.
        case TAdoColumn::ckReal: V = Variant(static_cast<float>(G.AsDouble())); break;
        case TAdoColumn::ckDouble: V = Variant(G.AsDouble()); break;
        case TAdoColumn::ckDecimal: V = VarAsType(G, VT_DECIMAL); break;
        case TAdoColumn::ckDate:
        case TAdoColumn::ckTime:
        case TAdoColumn::ckStamp: V = Variant::FromDate(G.AsDate()); break;
        case TAdoColumn::ckBinary:
          // A binary column takes only a byte array; anything else raises before the edit starts.
          if (G.VType() != (VT_ARRAY | VT_UI1)) RaiseAdo(Ado::adErrDataConversion, SrcField);
          V = G;
          break;
        default:
          // Text columns refuse arrays and interfaces rather than store their string form.
          if (G.IsArray() || G.VType() == VT_UNKNOWN || G.VType() == VT_DISPATCH)
            RaiseAdo(Ado::adErrDataConversion, SrcField);
          V = Variant::FromOleStr(VarToStr(G));
          break;
      }
  } catch (const EVariantError&) {
    // Only Variant conversion errors become adErrDataConversion. Other exceptions pass through
    // unchanged.
    RaiseAdo(Ado::adErrDataConversion, SrcField);
  }
  // The first change starts the edit with a copy of the whole row and no column marked, so later
  // writes know which columns changed.
  if (FEditMode == Ado::adEditNone) {
    const Variant* R = Row(Current());
    FEdit.assign(R, R + FColumns.size());
    FChanged.assign(FColumns.size(), false);
    FEditMode = Ado::adEditInProgress;
  }
  FEdit[static_cast<std::size_t>(Column)] = std::move(V);
  FChanged[static_cast<std::size_t>(Column)] = true;
}

void TAdoRecordset::AddNew() {
  CheckOpen();
  RequireUpdatable();
  FlushEdit();
  // CancelUpdate returns here, since Update moves the cursor to the new record.
  FPositionBeforeAdd = FPosition;
  // The new record starts all Null with nothing marked, so an addition with no values set is
  // inserted with DEFAULT VALUES.
  FEdit.assign(FColumns.size(), Null());
  FChanged.assign(FColumns.size(), false);
  FEditMode = Ado::adEditAdd;
}

namespace {
// The columns and values of AddNew and Update with arguments: one of each, or two arrays of one size.
template <class F>
void EachFieldValue(const Variant& FieldList, const Variant& Values, F Set) {
  // No field list means nothing to set. A single name pairs with a single value, and arrays pair
  // element by element from their own lower bounds.
  const Variant L = FieldList.Dereferenced(), V = Values.Dereferenced();
  if (L.IsEmpty() || VarIsEmptyParam(L)) return;
  if (VarIsArray(L) != VarIsArray(V)) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  if (!VarIsArray(L)) return Set(L, V);
  if (VarArrayDimCount(L) != 1 || VarArrayDimCount(V) != 1) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  const int32_t LL = VarArrayLowBound(L, 1), LH = VarArrayHighBound(L, 1);
  const int32_t VL = VarArrayLowBound(V, 1), VH = VarArrayHighBound(V, 1);
  // Lists of different lengths raise before any value is set. Bounds 0..2 and 1..3 pair (0,1),
  // (1,2) and (2,3).
  if (LH - LL != VH - VL) RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  for (int32_t I = 0; I <= LH - LL; ++I) Set(VarArrayGet(L, {LL + I}), VarArrayGet(V, {VL + I}));
}
}  // namespace

void TAdoRecordset::AddNew(const Variant& FieldList, const Variant& Values) {
  // Every name is checked before the record is begun: a wrong one adds nothing.
  EachFieldValue(FieldList, Values, [this](const Variant& F, const Variant&) {
    if (ItemIndex(F, ColumnCount(), [this](int32_t K) { return FColumns[static_cast<std::size_t>(K)].Name; }) < 0)
      RaiseAdo(Ado::adErrItemNotFound, SrcFields);
  });
  AddNew();
  const Variant L = FieldList.Dereferenced();
  if (L.IsEmpty() || VarIsEmptyParam(L)) return;
  try {
    Update(FieldList, Values);
  } catch (...) {
    // A value that fails conversion or an insert that fails drops the whole addition, so no partly
    // set record stays pending.
    CancelUpdate();
    throw;
  }
}

void TAdoRecordset::Update(const Variant& FieldList, const Variant& Values) {
  // Each pair goes through SetValue, so a value that fails leaves the earlier ones in the pending
  // edit.
  EachFieldValue(FieldList, Values, [this](const Variant& F, const Variant& V) {
    const int32_t I = ItemIndex(F, ColumnCount(), [this](int32_t K) { return FColumns[static_cast<std::size_t>(K)].Name; });
    if (I < 0) RaiseAdo(Ado::adErrItemNotFound, SrcFields);
    SetValue(I, V);
  });
  Update();
}

void TAdoRecordset::CancelUpdate() {
  CheckOpen();
  // Only an addition moved the position, so only an addition restores it.
  if (FEditMode == Ado::adEditAdd) FPosition = FPositionBeforeAdd;
  EndEdit();
}

UnicodeString TAdoRecordset::KeyCondition(const Variant* Cells, std::vector<TBoundValue>& Values) {
  // The key is worked out once per result set, since TakeRows clears FKeyKnown. Every column must
  // come from the same base table, and every primary key column must match a result column by base
  // name, compared without regard to case. A key partly absent gives no key at all.
  if (!FKeyKnown) {
    const TAdoColumn& First = FColumns.front();
    bool OneTable = !First.BaseTable.IsEmpty();
    for (const TAdoColumn& C : FColumns) OneTable = OneTable && C.BaseTable == First.BaseTable;
    std::vector<int32_t> Keys;
    if (OneTable)
      for (const UnicodeString& Name : FConnection->PrimaryKey(First.BaseSchema, First.BaseTable)) {
        int32_t Found = -1;
        for (std::size_t I = 0; I < FColumns.size(); ++I)
          if (SameText(FColumns[I].BaseColumn.view(), Name.view())) Found = static_cast<int32_t>(I);
        if (Found < 0) {
          Keys.clear();
          break;
        }
        Keys.push_back(Found);
      }
    FKeyColumns = std::move(Keys);
    FKeyKnown = true;
  }
  // Without the whole primary key a row cannot be told from its twins: nothing is written.
  if (FKeyColumns.empty()) RaiseAdo(E_FAIL, UnicodeString(SInsufficientKey), SrcRecordset);
  UnicodeString Where(u" WHERE ");
  for (std::size_t I = 0; I < FKeyColumns.size(); ++I) {
    const TAdoColumn& Col = FColumns[static_cast<std::size_t>(FKeyColumns[I])];
    if (I) Where += u" AND ";
    Where += FConnection->Quote(Col.BaseColumn.view());
    const Variant& V = Cells[FKeyColumns[I]];
    // A null key cell is matched with IS NULL and binds no parameter, since equality with NULL
    // matches no row.
    if (V.IsNull()) {
      Where += u" IS NULL";
      continue;
    }
    Where += u" = ?";
    // Key values are appended after any values the caller already bound, in the same order as
    // their markers in the text.
    Values.emplace_back();
    if (!PrepareBoundValue(V, Col.SqlType, Col.Size, Col.Digits, Values.back()))
      RaiseAdo(Ado::adErrDataConversion, SrcRecordset);
  }
  return Where;
}

namespace {
UnicodeString TableName(TAdoConnection& Conn, const TAdoColumn& C) {
  // Without a base table there is no table to write to, reported as an insufficient key.
  if (C.BaseTable.IsEmpty()) RaiseAdo(E_FAIL, UnicodeString(SInsufficientKey), SrcRecordset);
  // An empty schema leaves the table name unqualified.
  UnicodeString Name = C.BaseSchema.IsEmpty() ? UnicodeString() : Conn.Quote(C.BaseSchema.view()) + u".";
  return Name + Conn.Quote(C.BaseTable.view());
}
}  // namespace

void TAdoRecordset::WriteInsert(const Variant* Cells, const std::vector<bool>& Changed) {
  // A recordset built by hand or loaded from a file has no connection, so changes stay only in the
  // cache.
  if (!FConnection) return;
  // Bound values must not move while the statement runs: reserve for every column.
  std::vector<TBoundValue> Values;
  Values.reserve(FColumns.size());
  UnicodeString Names, Markers;
  for (std::size_t I = 0; I < FColumns.size(); ++I) {
    // Only columns set during the edit are listed, so the database fills the rest with its
    // defaults.
    if (!Changed[I]) continue;
    if (!Names.IsEmpty()) {
      Names += u", ";
      Markers += u", ";
    }
    Names += FConnection->Quote(FColumns[I].BaseColumn.view());
    Markers += u"?";
    Values.emplace_back();
    if (!PrepareBoundValue(Cells[I], FColumns[I].SqlType, FColumns[I].Size, FColumns[I].Digits, Values.back()))
      RaiseAdo(Ado::adErrDataConversion, SrcRecordset);
  }
  // The table comes from the first column; KeyCondition requires all columns to share it.
  const UnicodeString Table = TableName(*FConnection, FColumns.front());
  const UnicodeString Sql = Names.IsEmpty()
                                ? u"INSERT INTO " + Table + u" DEFAULT VALUES"
                                : u"INSERT INTO " + Table + u" (" + Names + u") VALUES (" + Markers + u")";
  int64_t Affected = -1;
  FConnection->Run(Sql, Values, FConnection->CommandTimeout(), false, Ado::adLockReadOnly, Affected);
}

void TAdoRecordset::WriteUpdate(const Variant* Original, const Variant* Cells, const std::vector<bool>& Changed) {
  if (!FConnection) return;
  std::vector<TBoundValue> Values;
  // Each column can add one SET value and one key value, so twice the column count keeps every
  // bound value in place.
  Values.reserve(FColumns.size() * 2);
  UnicodeString Sets;
  for (std::size_t I = 0; I < FColumns.size(); ++I) {
    if (!Changed[I]) continue;
    if (!Sets.IsEmpty()) Sets += u", ";
    Sets += FConnection->Quote(FColumns[I].BaseColumn.view()) + u" = ?";
    Values.emplace_back();
    if (!PrepareBoundValue(Cells[I], FColumns[I].SqlType, FColumns[I].Size, FColumns[I].Digits, Values.back()))
      RaiseAdo(Ado::adErrDataConversion, SrcRecordset);
  }
  // An edit that changed no column sends no statement.
  if (Sets.IsEmpty()) return;
  const UnicodeString Table = TableName(*FConnection, FColumns.front());
  // The key is taken from the cells as read, not from the new values, so a changed key column
  // still finds its row.
  const UnicodeString Sql = u"UPDATE " + Table + u" SET " + Sets + KeyCondition(Original, Values);
  int64_t Affected = -1;
  FConnection->Run(Sql, Values, FConnection->CommandTimeout(), false, Ado::adLockReadOnly, Affected);
  // No row matching the key as read means the write did not take effect, and it is reported as a
  // row not located.
  if (Affected == 0) RaiseAdo(E_FAIL, UnicodeString(SRowNotLocated), SrcRecordset);
}

void TAdoRecordset::WriteDelete(const Variant* Original) {
  if (!FConnection) return;
  std::vector<TBoundValue> Values;
  Values.reserve(FColumns.size());
  const UnicodeString Table = TableName(*FConnection, FColumns.front());
  // The key comes from the cells as read, which batch mode kept in FOriginal.
  const UnicodeString Sql = u"DELETE FROM " + Table + KeyCondition(Original, Values);
  int64_t Affected = -1;
  FConnection->Run(Sql, Values, FConnection->CommandTimeout(), false, Ado::adLockReadOnly, Affected);
  if (Affected == 0) RaiseAdo(E_FAIL, UnicodeString(SRowNotLocated), SrcRecordset);
}

void TAdoRecordset::Update() {
  CheckOpen();
  // With no pending edit, Update does nothing, even on a read-only recordset.
  if (FEditMode == Ado::adEditNone) return;
  RequireUpdatable();
  // On failure the edit stays pending, for the caller to correct or cancel.
  if (FEditMode == Ado::adEditAdd) {
    // In immediate mode the row is inserted before the cache changes, so a failed insert leaves
    // the addition pending and the cache unchanged.
    if (!Batch()) WriteInsert(FEdit.data(), FChanged);
    const std::size_t R = RowCount();
    for (Variant& V : FEdit) FCells.push_back(std::move(V));
    FDeleted.push_back(false);
    // A batch addition stays adRecNew with its changed flags kept, so UpdateBatch can insert it
    // later. An immediate one is already written.
    FRowStatus.push_back(static_cast<uint8_t>(Batch() ? Ado::adRecNew : Ado::adRecUnmodified));
    FOriginal.emplace_back();
    FChangedCells.push_back(Batch() ? FChanged : std::vector<bool>());
    FView.push_back(R);
    ++FLive;
    // The added row goes at the end of the view, and the cursor moves to it.
    FPosition = static_cast<std::ptrdiff_t>(ViewCount()) - 1;
  } else {
    const std::size_t R = Current();
    Variant* Cells = Row(R);
    if (Batch()) {
      // The cells as read are kept for the key of the later statement.
      if (FOriginal[R].empty()) FOriginal[R].assign(Cells, Cells + FColumns.size());
      if (FChangedCells[R].empty()) FChangedCells[R].assign(FColumns.size(), false);
      // Flags accumulate over edits, so the later UPDATE sets every column changed since the read.
      for (std::size_t I = 0; I < FColumns.size(); ++I) FChangedCells[R][I] = FChangedCells[R][I] || FChanged[I];
      // A row added in the same batch stays new and is inserted with all its values.
      if (FRowStatus[R] != Ado::adRecNew) FRowStatus[R] = static_cast<uint8_t>(Ado::adRecModified);
    } else {
      // The row's cells still hold the values as read, so they serve as the key, and the edit
      // buffer holds the new values.
      WriteUpdate(Cells, FEdit.data(), FChanged);
    }
    // Only changed cells are moved in, so unchanged ones keep their stored Variants.
    for (std::size_t I = 0; I < FColumns.size(); ++I)
      if (FChanged[I]) Cells[I] = std::move(FEdit[I]);
  }
  EndEdit();
}

void TAdoRecordset::Delete(int32_t AffectRecords) {
  CheckOpen();
  if (AffectRecords != Ado::adAffectCurrent && AffectRecords != Ado::adAffectGroup)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  RequireUpdatable();
  // A record being added is not in the cache yet, so deleting it only cancels the addition.
  if (FEditMode == Ado::adEditAdd) {
    // A record not yet written is only dropped.
    CancelUpdate();
    return;
  }
  std::vector<std::size_t> Rows;
  if (AffectRecords == Ado::adAffectGroup) {
    // adAffectGroup deletes every live row the view shows.
    for (std::size_t P = 0; P < ViewCount(); ++P)
      if (!FDeleted[FView[P]]) Rows.push_back(FView[P]);
  } else {
    RequireCurrent();
    Rows.push_back(Current());
  }
  // Any pending edit of the current record is dropped, not written.
  EndEdit();
  for (std::size_t R : Rows) {
    if (Batch()) {
      // The cells as read are saved for the later DELETE key unless an earlier change saved them
      // already.
      if (FRowStatus[R] != Ado::adRecNew && FOriginal[R].empty()) FOriginal[R].assign(Row(R), Row(R) + FColumns.size());
      // A row added and deleted in the same batch is marked unmodified and deleted, so UpdateBatch
      // sends nothing for it.
      FRowStatus[R] = static_cast<uint8_t>(FRowStatus[R] == Ado::adRecNew ? Ado::adRecUnmodified : Ado::adRecDeleted);
    } else {
      // Rows are written one at a time. If one raises, the rows before it are already deleted in
      // the database and marked deleted in the cache.
      WriteDelete(Row(R));
    }
    FDeleted[R] = true;
    --FLive;
  }
}

void TAdoRecordset::UpdateBatch(int32_t AffectRecords) {
  CheckOpen();
  if (AffectRecords < Ado::adAffectCurrent || AffectRecords > Ado::adAffectAllChapters)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  FlushEdit();
  // Outside batch mode every change was written when made, so only the flush above is needed.
  if (!Batch()) return;
  if (!FConnection) RaiseAdo(Ado::adErrInvalidConnection, SrcRecordset);
  // In the order read; a failure stops the batch and leaves the rest pending.
  for (std::size_t R = 0; R < RowCount(); ++R) {
    const uint8_t S = FRowStatus[R];
    if (S == Ado::adRecUnmodified) continue;
    // adAffectCurrent writes only the current row. A deleted current row has no current record, so
    // its deletion is not written this way.
    if (AffectRecords == Ado::adAffectCurrent && !(HasCurrent() && Current() == R)) continue;
    if (S == Ado::adRecNew) WriteInsert(Row(R), FChangedCells[R]);
    else if (S == Ado::adRecModified) WriteUpdate(FOriginal[R].data(), Row(R), FChangedCells[R]);
    else if (S == Ado::adRecDeleted) WriteDelete(FOriginal[R].data());
    // The state is cleared only after the row's statement returns. A raise leaves this row and
    // later ones pending.
    FRowStatus[R] = static_cast<uint8_t>(Ado::adRecUnmodified);
    FOriginal[R].clear();
    FChangedCells[R].clear();
  }
}

void TAdoRecordset::CancelBatch(int32_t AffectRecords) {
  CheckOpen();
  if (AffectRecords < Ado::adAffectCurrent || AffectRecords > Ado::adAffectAllChapters)
    RaiseAdo(Ado::adErrInvalidArgument, SrcRecordset);
  EndEdit();
  // Any pending edit has already been dropped. Each changed row is then undone in the cache, and
  // nothing is sent to the database.
  for (std::size_t R = 0; R < RowCount(); ++R) {
    const uint8_t S = FRowStatus[R];
    if (S == Ado::adRecUnmodified) continue;
    if (S == Ado::adRecNew) {
      // Rows added in the batch are hidden as deleted, and the live count drops only if they were
      // not already deleted.
      if (!FDeleted[R]) --FLive;
      FDeleted[R] = true;
    } else {
      // Modified or deleted rows take back the cells saved at their first change, and a deleted
      // one becomes live again.
      std::copy(FOriginal[R].begin(), FOriginal[R].end(), Row(R));
      if (FDeleted[R]) ++FLive;
      FDeleted[R] = false;
    }
    FRowStatus[R] = static_cast<uint8_t>(Ado::adRecUnmodified);
    FOriginal[R].clear();
    FChangedCells[R].clear();
  }
}

TComPtr<Fields> TAdoRecordset::GetFields() {
  // Each call makes a new collection that holds a reference to this recordset.
  return TComPtr<Fields>(New<TAdoFields>(TComPtr<TAdoRecordset>(this)));
}

void TAdoRecordset::AppendColumn(const UnicodeString& Name, int32_t Type, int64_t DefinedSize, int32_t Attrib) {
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcFields);
  // The name must be non-empty and unique without regard to case, and the size non-negative.
  if (Name.IsEmpty() || ColumnIndex(Name.view()) >= 0 || DefinedSize < 0) RaiseAdo(Ado::adErrInvalidArgument, SrcFields);
  TAdoColumn C;
  C.Name = Name;
  C.BaseColumn = Name;
  C.AdoType = Type;
  C.Size = static_cast<SQLULEN>(DefinedSize);
  // Attributes of -1 keep the column's default attributes.
  if (Attrib != -1) C.Attributes = Attrib;
  C.Kind = KindOfAdoType(Type);
  FColumns.push_back(std::move(C));
}

void TAdoRecordset::DeleteColumn(int32_t Index) {
  if (FOpen) RaiseAdo(Ado::adErrObjectOpen, SrcFields);
  // The index is not checked here. The Fields collection checks it with IndexOf before calling.
  FColumns.erase(FColumns.begin() + Index);
}

}  // namespace AdoImpl
}  // namespace Vesk
