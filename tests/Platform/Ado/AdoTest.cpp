// The database object model on SQLite files in the test's temporary directory.
#include "Platform/Ado/Ado.h"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Core/ComObj.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/SafeArrays.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

// Each test opens a connection in SetUp on a fresh SQLite file in its temporary directory.
class AdoTest : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Conn = CreateAdoConnection();
    Conn->Open(ConnectionString(), {}, {}, 0);
  }
  // Also used to open further connections on the same file when testing how passwords are handled.
  UnicodeString ConnectionString() const { return u"Driver=SQLite3;Database=" + Name("db.sqlite"); }
  void Exec(std::u16string_view Sql) {
    // The affected count is read into Affected and then dropped.
    Variant Affected;
    Conn->Execute(UnicodeString(Sql), Affected, Ado::adExecuteNoRecords);
  }
  // An updatable recordset over Sql.
  TComPtr<Recordset> Open(std::u16string_view Sql, int32_t Lock = Ado::adLockOptimistic) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(UnicodeString(Sql)), Variant(Conn), Ado::adOpenStatic, Lock, Ado::adCmdText);
    return Rs;
  }
  // Reads the first column of the first record of Sql through a read-only recordset.
  Variant Scalar(std::u16string_view Sql) {
    auto Rs = Open(Sql, Ado::adLockReadOnly);
    return Rs->GetFields()->Item(Variant(0))->Value();
  }
  // The HRESULT of the EOleException that F raises (0 when it raises none).
  template <class F>
  static HRESULT CodeOf(F&& Fn, UnicodeString* Message = nullptr) {
    try {
      Fn();
    } catch (const EOleException& E) {
      // The message is copied out before returning, so tests can check its exact text.
      if (Message) *Message = E.Message();
      return E.ErrorCode;
    }
    return 0;
  }
  TComPtr<Connection> Conn;
};

TEST_F(AdoTest, ColumnsGiveTheVariantTypesOfTheirSqlTypes) {
  Exec(
      u"CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, s SMALLINT, r REAL, f DOUBLE, n NUMERIC(10,2), "
      u"txt TEXT, d DATE, ts TIMESTAMP, b BLOB, nul TEXT, flag BIT)");
  Exec(
      u"INSERT INTO t VALUES (1, 1099511627776, 7, 1.5, 2.25, 12.5, 'abc', '2024-02-29', "
      u"'2024-02-29 13:14:15', X'00FF10', NULL, 1)");
  // The SQLite driver gives each column its type from the declared SQL type; a NULL gives VT_NULL
  // whatever the column, and a BLOB gives a byte array.
  auto Rs = Open(u"SELECT * FROM t");
  auto F = Rs->GetFields();
  // The SQLite driver describes a NUMERIC column as double.
  struct TCase {
    const char16_t* Name;
    VARTYPE VType;
  } Cases[] = {{u"id", VT_I4},   {u"i", VT_I8},    {u"s", VT_I2},
               {u"f", VT_R8},    {u"n", VT_R8},    {u"txt", VT_BSTR},
               {u"d", VT_DATE},  {u"ts", VT_DATE}, {u"b", VT_ARRAY | VT_UI1},
               {u"nul", VT_NULL}};
  for (const TCase& C : Cases)
    EXPECT_EQ(F->Item(Variant(C.Name))->Value().VType(), C.VType) << ToUTF8(C.Name);
  // A 64-bit value in a column the driver calls integer is not cut.
  EXPECT_EQ(F->Item(Variant(u"i"))->Value().AsInt64(), 1099511627776);
  // The double 12.5 reads back as the text "12.5".
  EXPECT_EQ(VarToStr(F->Item(Variant(u"n"))->Value()), u"12.5");
  // The text '2024-02-29', a leap day, converts to the date value.
  EXPECT_EQ(F->Item(Variant(u"d"))->Value().AsDate(), EncodeDate(2024, 2, 29));
  // The time of day is a fraction of the date value, so the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(F->Item(Variant(u"ts"))->Value().AsDate(), EncodeDateTime(2024, 2, 29, 13, 14, 15, 0));
  // The three bytes of the blob give a 0-based array whose high bound is 2.
  EXPECT_EQ(VarArrayHighBound(F->Item(Variant(u"b"))->Value(), 1), 2);
}

// What the model does not offer answers "not available" with the feature named, under ADO's number for
// it, and is not mistaken for a recordset that cannot be updated.
TEST_F(AdoTest, FeaturesThatAreNotOfferedSayNotAvailableAndNameTheFeature) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY)");
  auto Rs = Open(u"SELECT * FROM t");
  auto Cmd = CreateAdoCommand();
  auto Rec = CreateAdoRecord();
  // An empty string serves for every text argument.
  const UnicodeString U;
  // Each case pairs a call with the exact message it must raise.
  const struct {
    std::function<void()> Call;
    const char* Expected;
  } Cases[] = {
      {[&] { Rs->Seek(Variant(1), 1); }, "Seek is not available"},
      {[&] { Rs->SetIndex(u"PRIMARY"_us); }, "Index is not available"},
      {[&] { Cmd->CommandStream(); }, "CommandStream is not available"},
      {[&] { Cmd->SetCommandStream(nullptr); }, "CommandStream is not available"},
      {[&] { Rec->MoveRecord(U, U, U, U, 0, false); }, "MoveRecord is not available"},
      {[&] { Rec->CopyRecord(U, U, U, U, 0, false); }, "CopyRecord is not available"},
      {[&] { Rec->DeleteRecord(U, false); }, "DeleteRecord is not available"},
      {[&] { Rec->Open(Variant(u"http://host/doc"), Variant(), 0, 0, 0, U, U); },
       "Opening a record from a URL is not available"},
      {[&] { Conn->OpenSchema(12345, Variant(), Variant()); }, "Schema 12345 is not available"},
  };
  for (const auto& C : Cases) {
    UnicodeString Message;
    // Both the code and the whole message are checked, so the feature must be named word for word.
    EXPECT_EQ(CodeOf(C.Call, &Message), Ado::AdoHResult(Ado::adErrFeatureNotAvailable)) << C.Expected;
    EXPECT_EQ(ToUTF8(Message), C.Expected);
  }
}

TEST_F(AdoTest, FieldsAreFoundByPositionAndByNameWithoutRegardToCase) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, Name TEXT)");
  Exec(u"INSERT INTO t VALUES (1, 'a')");
  auto Rs = Open(u"SELECT id, Name FROM t");
  auto F = Rs->GetFields();
  EXPECT_EQ(F->Count(), 2);
  // Column index 1 is the second column, Name.
  EXPECT_EQ(VarToStr(F->Item(Variant(1))->Value()), u"a");
  EXPECT_EQ(VarToStr(F->Item(Variant(u"NAME"))->Value()), u"a");
  // Index 2 is one past the last of two columns; -1 and an unknown name are also missing.
  for (const Variant& Missing : {Variant(2), Variant(-1), Variant(u"nosuch")})
    EXPECT_EQ(CodeOf([&] { F->Item(Missing); }), Ado::AdoHResult(Ado::adErrItemNotFound));
}

TEST_F(AdoTest, WalkingStopsAtEofAndMovingPastItRaises) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY)");
  auto Empty = Open(u"SELECT * FROM t");
  // An empty result is at BOF and at EOF together, and reading a field raises no current record.
  EXPECT_TRUE(Empty->Bof());
  EXPECT_TRUE(Empty->Eof());
  EXPECT_EQ(CodeOf([&] { Empty->GetFields()->Item(Variant(0))->Value(); }),
            Ado::AdoHResult(Ado::adErrNoCurrentRecord));
  Exec(u"INSERT INTO t VALUES (1), (2), (3)");
  auto Rs = Open(u"SELECT id FROM t ORDER BY id");
  // The field is fetched once and read on each move, so it follows the current record.
  auto Id = Rs->GetFields()->Item(Variant(0));
  int64_t Sum = 0;
  // Each id becomes a digit, 1, 12 and then 123, so the sum also proves the order.
  for (; !Rs->Eof(); Rs->MoveNext()) Sum = Sum * 10 + Id->Value().AsInt64();
  EXPECT_EQ(Sum, 123);
  // Moving on from EOF raises instead of staying put.
  EXPECT_EQ(CodeOf([&] { Rs->MoveNext(); }), Ado::AdoHResult(Ado::adErrNoCurrentRecord));
  // From EOF one step back reaches the last record, id 3.
  Rs->MovePrevious();
  EXPECT_EQ(Id->Value().AsInt32(), 3);
}

TEST_F(AdoTest, AddNewUpdateAndDeleteWriteThroughBoundValues) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT, amount NUMERIC(10,2))");
  Exec(u"INSERT INTO t VALUES (1, 'one', 1), (2, 'two', 2), (3, 'three', 3)");
  // Text that would end a literal or a statement if it were spliced into SQL.
  const UnicodeString Tricky(u"O'Brien \"x\"; DROP TABLE t; --");
  auto Rs = Open(u"SELECT * FROM t ORDER BY id");
  auto F = Rs->GetFields();
  // AddNew puts the cursor in add mode until Update writes the record.
  Rs->AddNew();
  EXPECT_EQ(Rs->EditMode(), Ado::adEditAdd);
  F->Item(Variant(u"id"))->SetValue(Variant(4));
  F->Item(Variant(u"txt"))->SetValue(Variant(Tricky));
  Rs->Update();
  EXPECT_EQ(Rs->EditMode(), Ado::adEditNone);
  // The field reads back the exact text after it was written.
  EXPECT_EQ(VarToStr(F->Item(Variant(u"txt"))->Value()), Tricky);
  Rs->MoveFirst();
  // Setting a field on an existing record starts an edit.
  F->Item(Variant(u"txt"))->SetValue(Variant(u"uno"));
  EXPECT_EQ(Rs->EditMode(), Ado::adEditInProgress);
  Rs->MoveNext();  // writes the pending edit
  // The pending edit has been written to id 1; this deletes id 2.
  Rs->Delete(Ado::adAffectCurrent);
  Rs->MoveNext();
  // Moving on from the deleted record reaches id 3.
  EXPECT_EQ(F->Item(Variant(u"id"))->Value().AsInt32(), 3);
  EXPECT_EQ(VarToStr(Scalar(u"SELECT txt FROM t WHERE id = 4")), Tricky);
  EXPECT_EQ(VarToStr(Scalar(u"SELECT txt FROM t WHERE id = 1")), u"uno");
  // Four rows after the insert, less the one deleted, leave three.
  EXPECT_EQ(Scalar(u"SELECT count(*) FROM t").AsInt32(), 3);
  EXPECT_EQ(Scalar(u"SELECT count(*) FROM t WHERE id = 2").AsInt32(), 0);
}

TEST_F(AdoTest, CancelledAndRefusedChangesWriteNothing) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)");
  Exec(u"CREATE TABLE nokey (n INTEGER)");
  Exec(u"INSERT INTO t VALUES (1, 10)");
  Exec(u"INSERT INTO nokey VALUES (10), (10)");
  auto Rs = Open(u"SELECT * FROM t");
  auto N = Rs->GetFields()->Item(Variant(u"n"));
  Rs->AddNew();
  N->SetValue(Variant(20));
  // CancelUpdate drops the new record before anything is written.
  Rs->CancelUpdate();
  EXPECT_EQ(N->Value().AsInt32(), 10);  // back on the record before AddNew
  // A value the column cannot hold fails at once and leaves the record as it was.
  EXPECT_EQ(CodeOf([&] { N->SetValue(Variant(u"not a number")); }),
            Ado::AdoHResult(Ado::adErrDataConversion));
  // The refused value started no edit.
  EXPECT_EQ(Rs->EditMode(), Ado::adEditNone);
  N->SetValue(Variant(11));
  Rs->Close();  // drops the pending edit
  // Neither the cancelled new record nor the dropped edit reached the table.
  EXPECT_EQ(Scalar(u"SELECT count(*) FROM t").AsInt32(), 1);
  EXPECT_EQ(Scalar(u"SELECT n FROM t").AsInt32(), 10);

  auto ReadOnly = Open(u"SELECT * FROM t", Ado::adLockReadOnly);
  // A read-only recordset refuses both writing a field and AddNew as not available.
  EXPECT_EQ(CodeOf([&] { ReadOnly->GetFields()->Item(Variant(0))->SetValue(Variant(5)); }),
            Ado::AdoHResult(Ado::adErrFeatureNotAvailable));
  EXPECT_EQ(CodeOf([&] { ReadOnly->AddNew(); }), Ado::AdoHResult(Ado::adErrFeatureNotAvailable));

  // Two equal rows without a key: neither is changed or deleted.
  auto Twins = Open(u"SELECT * FROM nokey");
  Twins->GetFields()->Item(Variant(0))->SetValue(Variant(11));
  // The two rows are alike and have no key, so Update fails with E_FAIL.
  EXPECT_EQ(CodeOf([&] { Twins->Update(); }), E_FAIL);
  // This drops the refused edit so that Delete is tried on its own.
  Twins->CancelUpdate();
  EXPECT_EQ(CodeOf([&] { Twins->Delete(Ado::adAffectCurrent); }), E_FAIL);
  // Both rows still hold 10.
  EXPECT_EQ(Scalar(u"SELECT count(*) FROM nokey WHERE n = 10").AsInt32(), 2);
}

TEST_F(AdoTest, DriverErrorsCarrySqlStateAndNativeError) {
  UnicodeString Message;
  // The driver's text, its SQLSTATE and its native error number all appear in one message.
  EXPECT_EQ(CodeOf([&] { Open(u"SELECT * FROM missing"); }, &Message), E_FAIL);
  EXPECT_NE(Message.view().find(u"no such table"), std::u16string_view::npos) << ToUTF8(Message);
  EXPECT_NE(Message.view().find(u"SQLSTATE"), std::u16string_view::npos) << ToUTF8(Message);
  EXPECT_NE(Message.view().find(u"native error 1)"), std::u16string_view::npos) << ToUTF8(Message);
  auto Errors = Conn->Errors();
  ASSERT_GE(Errors->Count(), 1);
  // An SQLSTATE is five characters long.
  EXPECT_EQ(Errors->Item(0)->SQLState().Length(), 5);
  // Count is one past the last index.
  EXPECT_EQ(CodeOf([&] { Errors->Item(Errors->Count()); }), Ado::AdoHResult(Ado::adErrItemNotFound));
}

TEST_F(AdoTest, ClosedObjectsRefuseWork) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY)");
  Exec(u"INSERT INTO t VALUES (1)");
  auto Rs = Open(u"SELECT * FROM t");
  auto Id = Rs->GetFields()->Item(Variant(0));
  Rs->Close();
  // A field taken before Close refuses to read once its recordset is closed.
  EXPECT_EQ(CodeOf([&] { Id->Value(); }), Ado::AdoHResult(Ado::adErrObjectClosed));
  EXPECT_EQ(CodeOf([&] { Rs->MoveNext(); }), Ado::AdoHResult(Ado::adErrObjectClosed));
  Conn->Close();
  Variant Affected;
  // A closed connection refuses Execute as an invalid connection, and a second Close raises object
  // closed.
  EXPECT_EQ(CodeOf([&] { Conn->Execute(u"SELECT 1"_us, Affected, 0); }),
            Ado::AdoHResult(Ado::adErrInvalidConnection));
  EXPECT_EQ(CodeOf([&] { Conn->Close(); }), Ado::AdoHResult(Ado::adErrObjectClosed));
}

TEST_F(AdoTest, CommandsBindTheirParametersAndCountChangedRows) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, txt TEXT)");
  auto Cmd = CreateAdoCommand();
  Cmd->SetActiveConnection(Conn.Get());
  Cmd->SetCommandText(u"INSERT INTO t (id, txt) VALUES (?, ?)"_us);
  Cmd->SetCommandType(Ado::adCmdText);
  auto Params = Cmd->GetParameters();
  // The parameters are appended in the order of the placeholders; the text one is sized for 50
  // characters.
  Params->Append(Cmd->CreateParameter(u"id"_us, Ado::adInteger, Ado::adParamInput, 0, Variant(1)).Get());
  Params->Append(
      Cmd->CreateParameter(u"txt"_us, Ado::adVarWChar, Ado::adParamInput, 50, Variant(u"a'b")).Get());
  Variant Affected;
  // With adExecuteNoRecords, Execute returns no recordset and reports one row changed.
  EXPECT_FALSE(Cmd->Execute(Affected, Variant(), Ado::adExecuteNoRecords));
  EXPECT_EQ(Affected.AsInt32(), 1);
  // Parameters are found by name without regard to case, and by index.
  Params->Item(Variant(u"ID"))->SetValue(Variant(2));
  // A Null value binds SQL NULL.
  Params->Item(Variant(1))->SetValue(Null());
  Cmd->Execute(Affected, Variant(), Ado::adExecuteNoRecords);
  EXPECT_TRUE(Scalar(u"SELECT txt FROM t WHERE id = 2").IsNull());
  EXPECT_EQ(VarToStr(Scalar(u"SELECT txt FROM t WHERE id = 1")), u"a'b");
  Cmd->SetCommandText(u"UPDATE t SET txt = 'x'"_us);
  // The new text has no placeholders, so both parameters are removed, the higher index first.
  Params->Delete(Variant(1));
  Params->Delete(Variant(0));
  Cmd->Execute(Affected, Variant(), Ado::adExecuteNoRecords);
  // The UPDATE changes both rows, ids 1 and 2.
  EXPECT_EQ(Affected.AsInt32(), 2);
  // A table name as the command: quoted, so that it cannot carry a statement.
  Exec(u"CREATE TABLE \"we\"\"ird\" (n INTEGER)");
  // The table name is given raw, with its double quote; quoting must double that quote.
  Cmd->SetCommandText(u"we\"ird"_us);
  Cmd->SetCommandType(Ado::adCmdTable);
  auto Rs = Cmd->Execute(Affected, Variant(), 0);
  ASSERT_TRUE(Rs);
  // The table is empty, so the recordset is at EOF at once.
  EXPECT_TRUE(Rs->Eof());
}

TEST_F(AdoTest, RollbackForgetsAndCommitKeeps) {
  Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY)");
  Conn->BeginTrans();
  Exec(u"INSERT INTO t VALUES (1)");
  // The rollback drops id 1.
  Conn->RollbackTrans();
  // BeginTrans returns the nesting level: 1 for the outer transaction.
  EXPECT_EQ(Conn->BeginTrans(), 1);
  Exec(u"INSERT INTO t VALUES (2)");
  // A transaction inside another: its rollback drops only what it did.
  EXPECT_EQ(Conn->BeginTrans(), 2);
  Exec(u"INSERT INTO t VALUES (3)");
  Conn->RollbackTrans();
  // After the inner rollback the level is back to 1, so the next BeginTrans again returns 2.
  EXPECT_EQ(Conn->BeginTrans(), 2);
  Exec(u"INSERT INTO t VALUES (4)");
  Conn->CommitTrans();
  // The first commit ends the inner level, the second ends the outer one.
  Conn->CommitTrans();
  // A third commit finds no transaction open.
  EXPECT_EQ(CodeOf([&] { Conn->CommitTrans(); }), Ado::AdoHResult(Ado::adErrIllegalOperation));
  // Ids 1 and 3 were rolled back; 2 and 4 were kept.
  EXPECT_EQ(VarToStr(Scalar(u"SELECT group_concat(id) FROM t")), u"2,4");
}

TEST_F(AdoTest, PasswordsNeverShowOnceOpen) {
  // Each suffix adds a password: the braces let its value hold a semicolon, and Persist Security
  // Info=True keeps the text as given.
  struct TCase {
    const char16_t* Suffix;
    bool Persist;
  } Cases[] = {{u";PWD=s3cr3t;UID=me", false},
               {u";Password={s3;cr3t}", false},
               {u";pwd=s3cr3t;Persist Security Info=True", true}};
  for (const TCase& C : Cases) {
    auto Other = CreateAdoConnection();
    const UnicodeString Text = ConnectionString() + C.Suffix;
    Other->Open(Text, {}, {}, 0);
    const UnicodeString Back = Other->ConnectionString();
    // Without persistence no part of the password may read back; in the persisting case this
    // compares a value with itself, so the next check carries that case.
    EXPECT_EQ(Back.view().find(u"s3"), C.Persist ? Back.view().find(u"s3") : std::u16string_view::npos)
        << ToUTF8(Back);
    // The text reads back unchanged only when persistence is asked for.
    EXPECT_EQ(Back == Text, C.Persist);
    // The parts that are not secret still read back.
    EXPECT_NE(Back.view().find(u"Database="), std::u16string_view::npos);
  }
  // A driver text that echoes the password shows it masked.
  auto Open = CreateAdoConnection();
  Open->Open(ConnectionString() + u";PWD=s3cr3t", {}, {}, 0);
  UnicodeString Echo;
  Variant Affected;
  // The table name begins with the password, so the driver's text for the missing table contains
  // it.
  EXPECT_EQ(CodeOf([&] { Open->Execute(u"SELECT * FROM s3cr3t_table"_us, Affected, 0); }, &Echo), E_FAIL);
  // The password is shown as four asterisks in the message.
  EXPECT_NE(Echo.view().find(u"no such table: ****_table"), std::u16string_view::npos) << ToUTF8(Echo);
  EXPECT_EQ(Open->Errors()->Item(0)->Description().view().find(u"s3cr3t"), std::u16string_view::npos);
  // A login that fails leaves the connection closed and names no password.
  auto Failing = CreateAdoConnection();
  UnicodeString Message;
  // The directory does not exist, so opening fails; the password is also part of the file name, so
  // the message must hide it there too.
  const UnicodeString Bad = u"Driver=SQLite3;Database=" + Name("no/such/dir/s3cr3t.db") + u";PWD=s3cr3t";
  EXPECT_EQ(CodeOf([&] { Failing->Open(Bad, {}, {}, 0); }, &Message), E_FAIL);
  EXPECT_EQ(Message.view().find(u"s3cr3t"), std::u16string_view::npos) << ToUTF8(Message);
  EXPECT_EQ(Failing->State(), Ado::adStateClosed);
  // Every error entry is checked for the password, not only the first.
  for (int32_t I = 0; I < Failing->Errors()->Count(); ++I)
    EXPECT_EQ(Failing->Errors()->Item(I)->Description().view().find(u"s3cr3t"), std::u16string_view::npos);
}

}  // namespace
}  // namespace Vesk
