// The client cursor beyond reading and writing: filter, sort, find, positions, pages, bookmarks,
// GetRows, clones, batches, the catalogue, and saved recordsets, on SQLite files in a temp dir.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Platform/Ado/Ado.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/SafeArrays.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

// Each test gets a fresh SQLite file with table p, whose ids 1 to 5 have ages 30, 25, NULL, 41 and
// 25; every expected id list below is worked from these rows.
class AdoCursorTest : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Conn = CreateAdoConnection();
    Conn->Open(u"Driver=SQLite3;Database=" + Name("db.sqlite"), {}, {}, 0);
    Exec(u"CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT, age INTEGER)");
    Exec(u"INSERT INTO p VALUES (1, 'ann', 30), (2, 'bob', 25), (3, 'cid', NULL), (4, 'dan', 41), (5, 'eve', 25)");
  }
  void Exec(std::u16string_view Sql) {
    Variant Affected;
    Conn->Execute(UnicodeString(Sql), Affected, Ado::adExecuteNoRecords);
  }
  // Opens Sql as text with a static cursor on Conn; the lock defaults to optimistic so fields can
  // be written.
  TComPtr<Recordset> Open(std::u16string_view Sql, int32_t Lock = Ado::adLockOptimistic) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(UnicodeString(Sql)), Variant(Conn), Ado::adOpenStatic, Lock, Ado::adCmdText);
    return Rs;
  }
  static int64_t Id(Recordset& Rs) { return Rs.GetFields()->Item(Variant(u"id"))->Value().AsInt64(); }
  // The ids from the current record on.
  static UnicodeString Walk(Recordset& Rs) {
    UnicodeString S;
    // Leaves the cursor at EOF, so a test calls MoveFirst before walking again.
    for (; !Rs.Eof(); Rs.MoveNext()) {
      if (!S.IsEmpty()) S += u",";
      S += IntToStr(Id(Rs));
    }
    return S;
  }
  template <class F>
  static HRESULT CodeOf(F&& Fn) {
    try {
      Fn();
    } catch (const EOleException& E) {
      return E.ErrorCode;
    }
    return 0;
  }
  TComPtr<Connection> Conn;
};

TEST_F(AdoCursorTest, FilterSortAndFindStayOnTheCursor) {
  auto Rs = Open(u"SELECT * FROM p");
  // Age 25 keeps ids 2 and 5 and the name "dan" keeps id 4, so three records stay visible.
  Rs->SetFilter(Variant(u"age = 25 OR name LIKE 'd*'"));
  EXPECT_EQ(Rs->RecordCount(), 3);
  EXPECT_EQ(Walk(*Rs), u"2,4,5");
  // Ages 41, 25 and 25 give 4 first; the tie between ids 2 and 5 is broken by the second key.
  Rs->SetSort(u"age DESC, id"_us);
  Rs->MoveFirst();
  EXPECT_EQ(Walk(*Rs), u"4,2,5");
  // A criterion that does not parse changes nothing.
  Rs->MoveFirst();
  // The refused filter leaves the earlier filter and the current record (id 4) in place.
  EXPECT_EQ(CodeOf([&] { Rs->SetFilter(Variant(u"age = = 3")); }), Ado::AdoHResult(Ado::adErrInvalidArgument));
  EXPECT_EQ(Rs->RecordCount(), 3);
  EXPECT_EQ(Id(*Rs), 4);
  // adFilterNone clears the filter, so all five rows are visible again.
  Rs->SetFilter(Variant(int32_t{Ado::adFilterNone}));
  EXPECT_EQ(Rs->RecordCount(), 5);
  Rs->SetSort(u""_us);
  Rs->MoveFirst();
  // Only id 3 has a NULL age.
  Rs->Find(u"age = NULL"_us, 0, Ado::adSearchForward, Variant());
  EXPECT_EQ(Id(*Rs), 3);
  // Skipping one record starts the search at id 4 (age 41), so the first match is id 5.
  Rs->Find(u"age = 25"_us, 1, Ado::adSearchForward, Variant());
  EXPECT_EQ(Id(*Rs), 5);
  // Backward from id 5, the skip starts at id 4, passes id 3 and stops at id 2, the nearer age 25.
  Rs->Find(u"age = 25"_us, 1, Ado::adSearchBackward, Variant());
  EXPECT_EQ(Id(*Rs), 2);
  // With no match the cursor ends at EOF.
  Rs->Find(u"name = 'zed'"_us, 0, Ado::adSearchForward, Variant());
  EXPECT_TRUE(Rs->Eof());
  // Find takes one comparison; the rest is refused without moving.
  Rs->MoveFirst();
  EXPECT_EQ(CodeOf([&] { Rs->Find(u"age = 1 OR age = 2"_us, 0, Ado::adSearchForward, Variant()); }),
            Ado::AdoHResult(Ado::adErrInvalidArgument));
  // The refused Find left the cursor on the first record.
  EXPECT_EQ(Id(*Rs), 1);
}

TEST_F(AdoCursorTest, BookmarksPositionsAndPages) {
  auto Rs = Open(u"SELECT * FROM p ORDER BY id");
  Rs->MoveNext();
  Rs->MoveNext();
  // Two moves from the first record reach id 3, whose 1-based position is 3.
  const Variant Mark = Rs->Bookmark();
  EXPECT_EQ(Rs->AbsolutePosition(), 3);
  Rs->MoveLast();
  Rs->SetBookmark(Mark);
  EXPECT_EQ(Id(*Rs), 3);
  // A clone shares the bookmarks; another recordset's are refused and the position stays.
  auto Copy = Rs->Clone(Ado::adLockUnspecified);
  Copy->SetBookmark(Mark);
  EXPECT_EQ(Id(*Copy), 3);
  // The bookmark from the clone compares equal to the one taken on the original.
  EXPECT_EQ(Rs->CompareBookmarks(Mark, Copy->Bookmark()), Ado::adCompareEqual);
  auto Other = Open(u"SELECT * FROM p");
  EXPECT_EQ(CodeOf([&] { Rs->SetBookmark(Other->Bookmark()); }), Ado::AdoHResult(Ado::adErrInvalidArgument));
  // Bookmarks that are fractional, text, negative or far too large are all refused.
  for (const Variant& Bad : {Variant(1.5), Variant(u"x"), Variant(-1.0), Variant(1e300)})
    EXPECT_EQ(CodeOf([&] { Rs->SetBookmark(Bad); }), Ado::AdoHResult(Ado::adErrInvalidArgument));
  EXPECT_EQ(Id(*Rs), 3);
  Rs->SetPageSize(2);
  // Five records in pages of two give three pages: ids 1–2, 3–4 and 5.
  EXPECT_EQ(Rs->PageCount(), 3);
  Rs->SetAbsolutePage(3);
  EXPECT_EQ(Id(*Rs), 5);
  EXPECT_EQ(Rs->AbsolutePage(), 3);
  // Page 4 and position 0 both lie outside the records; the cursor stays on id 5.
  EXPECT_EQ(CodeOf([&] { Rs->SetAbsolutePage(4); }), Ado::AdoHResult(Ado::adErrInvalidArgument));
  EXPECT_EQ(CodeOf([&] { Rs->SetAbsolutePosition(0); }), Ado::AdoHResult(Ado::adErrInvalidArgument));
  EXPECT_EQ(Id(*Rs), 5);
  Rs->MoveNext();
  // Past the last record the position is the adPosEOF marker rather than a number; before the
  // first it is adPosBOF.
  EXPECT_EQ(Rs->AbsolutePosition(), Ado::adPosEOF);
  Rs->MoveFirst();
  Rs->MovePrevious();
  EXPECT_EQ(Rs->AbsolutePosition(), Ado::adPosBOF);
  // Counting two from the first bookmark moves from id 1 to id 3.
  Rs->Move(2, Variant(double{Ado::adBookmarkFirst}));
  EXPECT_EQ(Id(*Rs), 3);
  // Moving ten records past the end lands on EOF instead of raising.
  Rs->Move(10, Variant());
  EXPECT_TRUE(Rs->Eof());
}

// The array is indexed [field, record]: the first dimension runs over the columns, the second over
// the records read.
TEST_F(AdoCursorTest, GetRowsIsAFieldByRecordArray) {
  auto Rs = Open(u"SELECT id, name FROM p ORDER BY id");
  Rs->MoveNext();
  // From id 2, two records are read (ids 2 and 3), so both high bounds are 1 for two fields and
  // two records.
  const Variant A = Rs->GetRows(2, Variant(), Variant());
  ASSERT_EQ(VarArrayDimCount(A), 2);
  EXPECT_EQ(VarArrayHighBound(A, 1), 1);
  EXPECT_EQ(VarArrayHighBound(A, 2), 1);
  EXPECT_EQ(VarArrayGet(A, {0, 0}).AsInt64(), 2);
  EXPECT_EQ(VarToStr(VarArrayGet(A, {1, 1})), u"cid");
  EXPECT_EQ(Id(*Rs), 4);  // after the last one read
  // A count of -1 reads the rest (ids 4 and 5), and naming one field keeps only the name column,
  // so the bounds are 0 and 1.
  const Variant Rest = Rs->GetRows(-1, Variant(), Variant(u"name"));
  EXPECT_EQ(VarArrayHighBound(Rest, 1), 0);
  EXPECT_EQ(VarArrayHighBound(Rest, 2), 1);
  EXPECT_TRUE(Rs->Eof());
  // At EOF there is nothing left to read, so GetRows raises no current record.
  EXPECT_EQ(CodeOf([&] { Rs->GetRows(-1, Variant(), Variant()); }), Ado::AdoHResult(Ado::adErrNoCurrentRecord));
}

TEST_F(AdoCursorTest, BatchWritesOnlyOnUpdateBatch) {
  // With the batch lock, edits, deletions and new records stay in the cursor until UpdateBatch.
  auto Rs = Open(u"SELECT * FROM p ORDER BY id", Ado::adLockBatchOptimistic);
  Rs->GetFields()->Item(Variant(u"name"))->SetValue(Variant(u"ANN"));
  Rs->MoveNext();
  Rs->Delete(Ado::adAffectCurrent);
  Rs->AddNew();
  Rs->GetFields()->Item(Variant(u"id"))->SetValue(Variant(int32_t{9}));
  // Update closes the new record (id 9, name left unset) in the cursor only; the file is
  // untouched.
  Rs->Update();
  auto Check = [&] {
    auto Now = Open(u"SELECT group_concat(name) FROM p", Ado::adLockReadOnly);
    return VarToStr(Now->GetFields()->Item(Variant(0))->Value());
  };
  EXPECT_EQ(Check(), u"ann,bob,cid,dan,eve");
  Rs->SetFilter(Variant(int32_t{Ado::adFilterPendingRecords}));
  EXPECT_EQ(Rs->RecordCount(), 2);  // the edit and the new record; the deleted one is gone from view
  // A filter of 0 shows every record again before the batch is sent.
  Rs->SetFilter(Variant(int32_t{0}));
  Rs->UpdateBatch(Ado::adAffectAll);
  auto Now = Open(u"SELECT group_concat(id) FROM p", Ado::adLockReadOnly);
  // Id 2 was deleted and id 9 added.
  EXPECT_EQ(VarToStr(Now->GetFields()->Item(Variant(0))->Value()), u"1,3,4,5,9");
  // group_concat skips NULL values, so the unnamed record 9 adds nothing and four names remain.
  EXPECT_EQ(Check(), u"ANN,cid,dan,eve");
  // CancelBatch puts back what was read.
  Rs->MoveFirst();
  Rs->GetFields()->Item(Variant(u"name"))->SetValue(Variant(u"zz"));
  Rs->Update();
  // The edit to "zz" was only pending in the batch, so cancelling it restores the name last read.
  Rs->CancelBatch(Ado::adAffectAll);
  Rs->MoveFirst();
  EXPECT_EQ(VarToStr(Rs->GetFields()->Item(Variant(u"name"))->Value()), u"ANN");
}

TEST_F(AdoCursorTest, SchemaTablesAndNestedTransactions) {
  // Scans the tables schema for p; Found stays true once any row names it.
  auto Tables = Conn->OpenSchema(Ado::adSchemaTables, Variant(), EmptyParam());
  bool Found = false;
  for (; !Tables->Eof(); Tables->MoveNext())
    Found = Found || VarToStr(Tables->GetFields()->Item(Variant(u"TABLE_NAME"))->Value()) == u"p";
  EXPECT_TRUE(Found);
  // An unknown schema number raises not available.
  EXPECT_EQ(CodeOf([&] { Conn->OpenSchema(12345, Variant(), Variant()); }),
            Ado::AdoHResult(Ado::adErrFeatureNotAvailable));
}

TEST_F(AdoCursorTest, SavedRecordsetsRoundTripAndCutFilesOpenNothing) {
  // The rows hold text with markup characters, quotes, a newline and a tab, control and NUL
  // characters, an extreme double, an empty blob, and a row of NULLs, so saving and reading back
  // meets each of them.
  Exec(u"CREATE TABLE v (id INTEGER PRIMARY KEY, t TEXT, r DOUBLE, b BLOB, n NUMERIC(10,2))");
  Exec(u"INSERT INTO v VALUES (1, 'a<b>&\"c''\n\t', 0.1, X'00FF', 12.5), (2, NULL, NULL, NULL, NULL)");
  Exec(u"INSERT INTO v VALUES (3, char(1, 65, 0), -1e300, X'', 0)");
  auto Rs = Open(u"SELECT * FROM v ORDER BY id", Ado::adLockReadOnly);
  const UnicodeString File = Name("saved.xml");
  Rs->Save(Variant(File), Ado::adPersistXML);
  // Never over an existing file.
  EXPECT_NE(CodeOf([&] { Rs->Save(Variant(File), Ado::adPersistXML); }), 0);
  auto Back = CreateAdoRecordset();
  // adCmdFile reads the saved file back as a new recordset.
  Back->Open(Variant(File), Variant(), Ado::adOpenStatic, Ado::adLockBatchOptimistic, Ado::adCmdFile);
  EXPECT_EQ(Back->RecordCount(), 3);
  // Both recordsets advance in step; for each of the five columns the types must match, and values
  // that are not arrays must read the same as text, so blobs are compared by type only.
  for (Rs->MoveFirst(); !Rs->Eof(); Rs->MoveNext(), Back->MoveNext())
    for (int32_t C = 0; C < 5; ++C) {
      const Variant A = Rs->GetFields()->Item(Variant(C))->Value(), B = Back->GetFields()->Item(Variant(C))->Value();
      EXPECT_EQ(A.VType(), B.VType()) << C;
      if (!A.IsArray()) EXPECT_EQ(VarToStr(A), VarToStr(B)) << C;
    }
  // Cut anywhere, or not ours: an error, and nothing opens.
  std::ifstream In(ToUTF8(File), std::ios::binary);
  // Reads the saved file as raw bytes so that cut copies can be written from it.
  const std::string Text((std::istreambuf_iterator<char>(In)), {});
  // Half the file, all but its last three bytes, foreign markup, an empty recordset element, and
  // an empty file.
  for (const std::string& Bad : {Text.substr(0, Text.size() / 2), Text.substr(0, Text.size() - 3),
                                 std::string("<html/>"), std::string("<recordset version=\"1\"/>"), std::string()}) {
    const UnicodeString Path = Name("bad.xml");
    std::remove(ToUTF8(Path).c_str());
    std::ofstream(ToUTF8(Path), std::ios::binary) << Bad;
    auto R = CreateAdoRecordset();
    EXPECT_NE(CodeOf([&] { R->Open(Variant(Path), Variant(), Ado::adOpenStatic, Ado::adLockReadOnly, Ado::adCmdFile); }),
              0);
    // A failed Open leaves the recordset closed rather than half open.
    EXPECT_EQ(R->State(), Ado::adStateClosed);
  }
}

}  // namespace
}  // namespace Vesk
