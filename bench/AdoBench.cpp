// Walking a 100,000-row SQLite table: through the recordset layer (open, then MoveNext and every field's
// Value), against the sqlite3 shell printing the same SELECT to /dev/null, and as a script's
// "Recordset.Iterate" with "Field.GetValue" of every field, run by morvane. Beside it: GetRows of the
// whole set (against the walk), and Find and Filter on the client cursor (against the shell running the
// same condition as a WHERE). The database is made once, in $MORVANE_BENCH_DIR (else the temporary
// directory).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PeerProcess.h"
#include "Platform/Ado/Ado.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;

constexpr int cRows = 100000;

fs::path BenchRoot() {
  static const fs::path Root = [] {
    const char* Dir = std::getenv("MORVANE_BENCH_DIR");
    fs::path P = (Dir && *Dir ? fs::path(Dir) : fs::temp_directory_path()) / "morvane-ado-bench";
    fs::create_directories(P);
    return P;
  }();
  return Root;
}

const std::string& Sqlite3() {
  static const std::string Path = Bench::FindProgram({"/usr/bin/sqlite3", "/usr/local/bin/sqlite3"});
  return Path;
}

// id, an integer, a real and a text per row.
const fs::path& Database() {
  static const fs::path File = [] {
    const fs::path P = BenchRoot() / "walk.sqlite";
    if (!fs::exists(P) && !Sqlite3().empty()) {
      const std::string Sql =
          "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, x REAL, txt TEXT); "
          "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
          std::to_string(cRows) + ") INSERT INTO t SELECT i, i * 7, i * 0.5, 'row ' || i FROM c;";
      const std::string Command = Sqlite3() + " '" + P.string() + "' \"" + Sql + "\"";
      if (std::system(Command.c_str()) != 0) fs::remove(P);
    }
    return P;
  }();
  return File;
}

UnicodeString ConnectionString() { return U("Driver=SQLite3;Database=" + Database().string()); }

void BM_RecordsetWalk(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  auto Conn = CreateAdoConnection();
  Conn->Open(ConnectionString(), {}, {}, 0);
  int64_t Cells = 0;
  for (auto _ : State) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(u"SELECT * FROM t"_us), Variant(Conn), Ado::adOpenStatic,
             Ado::adLockReadOnly, Ado::adCmdText);
    auto F = Rs->GetFields();
    TComPtr<Field> Columns[4];
    for (int32_t I = 0; I < 4; ++I) Columns[I] = F->Item(Variant(I));
    for (; !Rs->Eof(); Rs->MoveNext())
      for (auto& C : Columns) {
        Variant V = C->Value();
        benchmark::DoNotOptimize(V);
        ++Cells;
      }
    Rs->Close();
  }
  if (Cells != static_cast<int64_t>(State.iterations()) * cRows * 4) State.SkipWithError("rows missed");
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_RecordsetWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3ShellSelect(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  for (auto _ : State) {
    const Bench::TProcessCost Cost = Bench::RunProcess({Sqlite3(), Database().string(), "SELECT * FROM t"});
    if (!Cost.Ran || Cost.ExitCode != 0) State.SkipWithError("sqlite3 failed");
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_Sqlite3ShellSelect)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, then every row and field as one Variant array.
void BM_RecordsetGetRows(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  auto Conn = CreateAdoConnection();
  Conn->Open(ConnectionString(), {}, {}, 0);
  for (auto _ : State) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(u"SELECT * FROM t"_us), Variant(Conn), Ado::adOpenStatic,
             Ado::adLockReadOnly, Ado::adCmdText);
    Variant Rows = Rs->GetRows(-1, Variant(), Variant());
    if (VarArrayHighBound(Rows, 2) != cRows - 1) State.SkipWithError("rows missed");
    benchmark::DoNotOptimize(Rows);
    Rs->Close();
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_RecordsetGetRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last row matches: Find reads every row before it. The recordset is opened (the rows fetched)
// in each iteration, as the shell reads the table in each of its runs.
void BM_RecordsetFind(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  auto Conn = CreateAdoConnection();
  Conn->Open(ConnectionString(), {}, {}, 0);
  const UnicodeString Criteria = U("n = " + std::to_string(cRows * 7));
  for (auto _ : State) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(u"SELECT * FROM t"_us), Variant(Conn), Ado::adOpenStatic,
             Ado::adLockReadOnly, Ado::adCmdText);
    Rs->Find(Criteria, 0, Ado::adSearchForward, Variant());
    if (Rs->Eof()) State.SkipWithError("not found");
    Rs->Close();
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_RecordsetFind)->Unit(benchmark::kMillisecond)->UseRealTime();

// Half the rows pass.
void BM_RecordsetFilter(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  auto Conn = CreateAdoConnection();
  Conn->Open(ConnectionString(), {}, {}, 0);
  const UnicodeString Criteria = U("n > " + std::to_string(cRows / 2 * 7));
  for (auto _ : State) {
    auto Rs = CreateAdoRecordset();
    Rs->Open(Variant::FromOleStr(u"SELECT * FROM t"_us), Variant(Conn), Ado::adOpenStatic,
             Ado::adLockReadOnly, Ado::adCmdText);
    Rs->SetFilter(Variant(Criteria));
    if (Rs->RecordCount() != cRows / 2) State.SkipWithError("wrong count");
    Rs->Close();
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_RecordsetFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3ShellWhere(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  const std::string Sql = "SELECT * FROM t WHERE n > " + std::to_string(cRows / 2 * 7);
  for (auto _ : State) {
    const Bench::TProcessCost Cost = Bench::RunProcess({Sqlite3(), Database().string(), Sql});
    if (!Cost.Ran || Cost.ExitCode != 0) State.SkipWithError("sqlite3 failed");
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_Sqlite3ShellWhere)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole morvane process: its start and the load of the program are part of the figure.
void BM_ScriptIterate(benchmark::State& State) {
  if (!fs::exists(Database())) return State.SkipWithError("sqlite3 is not installed");
  const fs::path Script = BenchRoot() / "walk.xml";
  std::ofstream(Script) << R"xml(<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script"
    xmlns:A="urn:morvane:script-ado">
  <Variables>
    <Variable Identifier="Id" Type="Variant"/><Variable Identifier="N" Type="Variant"/>
    <Variable Identifier="X" Type="Variant"/><Variable Identifier="Txt" Type="Variant"/>
  </Variables>
  <Block>
    <A:Connection.OpenBlock ConnectionString="GetEnvironmentVariable('ADO_CONNECTION')">
      <A:Command.CreateBlock CommandType="adCmdText" CommandText="'SELECT * FROM t'">
        <A:Recordset.OpenBlock>
          <A:Recordset.Iterate>
            <A:Field.GetValue Index="0" Identifier="Id"/>
            <A:Field.GetValue Index="1" Identifier="N"/>
            <A:Field.GetValue Index="2" Identifier="X"/>
            <A:Field.GetValue Index="3" Identifier="Txt"/>
          </A:Recordset.Iterate>
        </A:Recordset.OpenBlock>
      </A:Command.CreateBlock>
    </A:Connection.OpenBlock>
  </Block>
</P:Program>
)xml";
  setenv("ADO_CONNECTION", ToUTF8(ConnectionString()).c_str(), 1);
  for (auto _ : State) {
    const Bench::TProcessCost Cost =
        Bench::RunProcess({MORVANE_EXECUTABLE, "-Execute", "-CloseOnTerminate", Script.string()});
    if (!Cost.Ran || Cost.ExitCode != 0) State.SkipWithError("morvane failed");
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cRows);
}
BENCHMARK(BM_ScriptIterate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace Vesk
