// The database object model against a PostgreSQL server that the test suite starts (the fixture
// tests/Platform/Ado/postgres-fixture.sh); skipped where none runs (MORVANE_PG_CONNECTION_FILE unset).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Platform/Ado/Ado.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/DateTime.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {
namespace {

// The fixture's connection string ("" without a server). It asks the driver for Booleans as bits
// (BoolsAsChar=0): by default the PostgreSQL driver describes them as text.
UnicodeString ServerConnectionString() {
  // The connection string is the whole content of the file named by the variable; when the
  // variable is unset the result is empty and SetUp skips the test.
  const char* File = std::getenv("MORVANE_PG_CONNECTION_FILE");
  if (!File) return {};
  std::ifstream In(File);
  return U(std::string(std::istreambuf_iterator<char>(In), {}));
}

// Each test opens its own connection to the server and works inside the ado_test schema.
class AdoPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const UnicodeString Server = ServerConnectionString();
    // GTEST_SKIP leaves SetUp early with Conn still null; TearDown runs anyway, which is why it
    // checks Conn.
    if (Server.IsEmpty()) GTEST_SKIP() << "no PostgreSQL server (MORVANE_PG_CONNECTION_FILE)";
    Conn = CreateAdoConnection();
    Conn->Open(Server, {}, {}, 0);
    // Each test in a schema of its own, dropped at the end.
    Exec(u"DROP SCHEMA IF EXISTS ado_test CASCADE");
    Exec(u"CREATE SCHEMA ado_test");
    // Unqualified table names now resolve in ado_test.
    Exec(u"SET search_path TO ado_test");
  }
  void TearDown() override {
    // The schema is dropped only over a connection that is still open.
    if (Conn && Conn->State() == Ado::adStateOpen) Exec(u"DROP SCHEMA ado_test CASCADE");
  }
  void Exec(std::u16string_view Sql) {
    Variant Affected;
    Conn->Execute(UnicodeString(Sql), Affected, Ado::adExecuteNoRecords);
  }
  TComPtr<Recordset> Open(std::u16string_view Sql, int32_t Lock = Ado::adLockOptimistic) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(UnicodeString(Sql)), Variant(Conn), Ado::adOpenStatic, Lock, Ado::adCmdText);
    return Rs;
  }
  // Reads the first column of the first row of Sql through a read-only recordset.
  Variant Scalar(std::u16string_view Sql) {
    return Open(Sql, Ado::adLockReadOnly)->GetFields()->Item(Variant(0))->Value();
  }
  TComPtr<Connection> Conn;
};

TEST_F(AdoPostgresTest, ColumnsGiveTheVariantTypesOfTheirSqlTypes) {
  Exec(
      u"CREATE TABLE t (id integer PRIMARY KEY, big bigint, s smallint, f double precision, "
      u"n numeric(10,2), txt varchar(20), d date, ts timestamp, flag boolean, nul text)");
  Exec(
      u"INSERT INTO t VALUES (1, 1099511627776, 7, 2.25, 12.50, 'abc', '2024-02-29', "
      u"'2024-02-29 13:14:15', true, NULL)");
  auto F = Open(u"SELECT * FROM t")->GetFields();
  // Unlike the SQLite driver, numeric here gives VT_DECIMAL; date and timestamp both give VT_DATE,
  // and a NULL gives VT_NULL whatever its column type.
  const struct {
    const char16_t* Name;
    VARTYPE VType;
  } Cases[] = {{u"id", VT_I4},    {u"big", VT_I8}, {u"s", VT_I2},    {u"f", VT_R8},      {u"n", VT_DECIMAL},
               {u"txt", VT_BSTR}, {u"d", VT_DATE}, {u"ts", VT_DATE}, {u"flag", VT_BOOL}, {u"nul", VT_NULL}};
  for (const auto& C : Cases) EXPECT_EQ(F->Item(Variant(C.Name))->Value().VType(), C.VType) << ToUTF8(C.Name);
  // The value does not fit in 32 bits, so it checks that bigint is not cut.
  EXPECT_EQ(F->Item(Variant(u"big"))->Value().AsInt64(), 1099511627776);
  EXPECT_EQ(F->Item(Variant(u"n"))->Value().AsDouble(), 12.5);
  EXPECT_EQ(F->Item(Variant(u"d"))->Value().AsDate(), EncodeDate(2024, 2, 29));
  // The time of day is a fraction of a date value, so the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(F->Item(Variant(u"ts"))->Value().AsDate(), EncodeDateTime(2024, 2, 29, 13, 14, 15, 0));
}

TEST_F(AdoPostgresTest, ChangesGoThroughTheKeyWithBoundValues) {
  Exec(u"CREATE TABLE t (id integer PRIMARY KEY, txt varchar(40), amount numeric(10,2), d date)");
  Exec(u"INSERT INTO t VALUES (1, 'one', 1, NULL), (2, 'two', 2, NULL)");
  // Text that would end a literal or a statement if it were spliced into SQL.
  const UnicodeString Tricky(u"O'Brien \"x\"; DROP TABLE t; --");
  auto Rs = Open(u"SELECT * FROM t ORDER BY id");
  auto F = Rs->GetFields();
  F->Item(Variant(u"txt"))->SetValue(Variant(Tricky));
  // The amount is given as text and must reach the numeric column as 3.75.
  F->Item(Variant(u"amount"))->SetValue(Variant(u"3.75"));
  F->Item(Variant(u"d"))->SetValue(Variant::FromDate(EncodeDate(2024, 1, 2)));
  Rs->Update();
  Rs->MoveNext();
  // After writing record 1 and moving on, this deletes id 2.
  Rs->Delete(Ado::adAffectCurrent);
  Rs->AddNew();
  // The same Fields object serves the new record.
  F->Item(Variant(u"id"))->SetValue(Variant(3));
  Rs->Update();
  EXPECT_EQ(VarToStr(Scalar(u"SELECT txt FROM t WHERE id = 1")), Tricky);
  EXPECT_EQ(VarToStr(Scalar(u"SELECT amount FROM t WHERE id = 1")), u"3.75");
  EXPECT_EQ(Scalar(u"SELECT d FROM t WHERE id = 1").AsDate(), EncodeDate(2024, 1, 2));
  // Ids 1 and 3 remain: 2 was deleted and 3 added.
  EXPECT_EQ(VarToStr(Scalar(u"SELECT string_agg(id::text, ',' ORDER BY id) FROM t")), u"1,3");
}

TEST_F(AdoPostgresTest, AFailedLoginNamesNoPassword) {
  UnicodeString Server = ServerConnectionString();
  // The fixture's string must carry PWD=; everything from it on is replaced by a wrong password.
  const auto At = Server.view().find(u"PWD=");
  ASSERT_NE(At, std::u16string_view::npos);
  const UnicodeString Wrong = UnicodeString(Server.view().substr(0, At)) + u"PWD=wrong-s3cr3t";
  auto Other = CreateAdoConnection();
  UnicodeString Message;
  try {
    Other->Open(Wrong, {}, {}, 0);
  } catch (const EOleException& E) {
    // If Open does not throw, Message stays empty and the first expectation fails.
    Message = E.Message();
  }
  EXPECT_NE(Message.view().find(u"password authentication failed"), std::u16string_view::npos)
      << ToUTF8(Message);
  // The wrong password must not appear in the error text.
  EXPECT_EQ(Message.view().find(u"s3cr3t"), std::u16string_view::npos) << ToUTF8(Message);
  EXPECT_EQ(Other->State(), Ado::adStateClosed);
  // And the real one does not read back once open.
  EXPECT_EQ(Conn->ConnectionString().view().find(u"PWD"), std::u16string_view::npos);
}

TEST_F(AdoPostgresTest, RefusedSqlGivesSqlState) {
  UnicodeString Message;
  try {
    Open(u"SELECT * FROM missing");
  } catch (const EOleException& E) {
    Message = E.Message();
  }
  // 42P01 is the SQL state PostgreSQL gives for an undefined table.
  EXPECT_NE(Message.view().find(u"SQLSTATE 42P01"), std::u16string_view::npos) << ToUTF8(Message);
}

}  // namespace
}  // namespace Vesk
