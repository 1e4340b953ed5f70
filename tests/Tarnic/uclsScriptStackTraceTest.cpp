#include "Tarnic/uclsScriptStackTrace.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <any>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <variant>
#include <vector>

#include "TarnicTestSupport.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

class ScriptStackTrace : public ::testing::Test {
 protected:
  void SetUp() override { InstallScriptStackTrace(); }
};

// A statement at Line of "f.xml", wrapped as the process-block loader wraps it.
TComPtr<IProcessItem> At(int32_t Line, int32_t Level, TComPtr<IProcessItem> Item) {
  PScriptStackInfoRecord Info = NewScriptStackInfo(u"f.xml"_us, Line, 3);
  Info->RecBlockNestingLevel = Level;
  return TComPtr<IProcessItem>(New<TStackBuilderProcessItem>(std::move(Item), Info).Get());
}

// An exception of a library that derives from std::exception alone.
struct TOtherLibraryError : std::exception {
  const char* what() const noexcept override { return "other library"; }
};

std::string TraceOf(const std::function<void()>& Run) {
  try {
    Run();
  } catch (const Exception& E) {
    return ToUTF8(E.StackTrace());
  }
  return "(nothing raised)";
}

}  // namespace

TEST_F(ScriptStackTrace, ATopLevelStatementGivesOneLine) {
  auto Item = At(4, 0, Do([] { throw EConvertError(u"x"); }));
  EXPECT_EQ(TraceOf([&] { Item->Execute(); }), "f.xml (line: 4, column: 3)");
  EXPECT_EQ(CurrentScriptStack(), nullptr);
  EXPECT_EQ(TraceOf([] { throw EConvertError(u"outside"); }), "") << "no item runs: no script stack";
}

TEST_F(ScriptStackTrace, OneLinePerActiveBlock) {
  // A procedure whose loop (line 20) holds the failing statement (line 21), called from line 10.
  auto Failing = At(21, 1, Do([] { throw EConvertError(u"x"); }));
  auto Loop = At(20, 0, Do([&] { Failing->Execute(); }));
  auto Call = At(10, 0, Do([&] { Loop->Execute(); }));
  EXPECT_EQ(TraceOf([&] { Call->Execute(); }), "f.xml (line: 21, column: 3)\r\nf.xml (line: 10, column: 3)");
}

// The innermost fifty positions and the outermost fifty stay, with the number of those between.
TEST_F(ScriptStackTrace, ADeepRecursionKeepsItsInnermostAndOutermostPositions) {
  const auto Line = [](int L) { return "f.xml (line: " + std::to_string(L) + ", column: 3)"; };
  for (const int Levels : {100, 101, 150}) {
    int Depth = 0;
    // One item per level, its line the level's number, so that the order shows.
    std::vector<TComPtr<IProcessItem>> Items(std::size_t(Levels) + 1);
    for (int L = Levels; L >= 1; --L)
      Items[std::size_t(L)] = At(L, 0, Do([&, L] {
                                   ++Depth;
                                   if (L == Levels) throw EConvertError(u"deep");
                                   Items[std::size_t(L) + 1]->Execute();
                                 }));
    const std::string Trace = TraceOf([&] { Items[1]->Execute(); });
    std::string Expected;
    for (int L = Levels; L >= 1; --L) {
      if (Levels > 100 && L == Levels - 50)
        Expected += "...... " + std::to_string(Levels - 100) + " left out ......\r\n";
      if (Levels > 100 && L <= Levels - 50 && L > 50) continue;
      Expected += Line(L) + (L > 1 ? "\r\n" : "");
    }
    EXPECT_EQ(Trace, Expected) << Levels;
    EXPECT_EQ(Depth, Levels);
    Items.clear();
  }
}

TEST_F(ScriptStackTrace, AReRaisedExceptionKeepsThePositionsOfItsFirstRaise) {
  TVariable E;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(At(6, 1, Do([] { throw EConvertError(u"first"); })));
  IProcessItemList* On = Try->CreateOnBlock(E.Ref(), Exception::StaticClass());
  On->AddItem(At(8, 1, Command(On, fcReRaiseException)));
  auto Outer = At(5, 0, TComPtr<IProcessItem>(Try.Get()));
  EXPECT_EQ(TraceOf([&] { Outer->Execute(); }), "f.xml (line: 6, column: 3)");
}

// A library's own exception that leaves a statement reaches handlers as the system's exception, with
// its text and the position of the statement it left.
TEST_F(ScriptStackTrace, ALibraryExceptionBecomesTheSystemsOwnWithItsPosition) {
  const struct {
    std::function<void()> Throw;
    const char* Seen;  // class, message and position; for EOSError also its code
  } Cases[] = {
      {[] { throw std::ios_base::failure("basic_filebuf::underflow error reading the file"); },
       "EStreamError|basic_filebuf::underflow error reading the file*|f.xml (line: 6, column: 3)"},
      {[] { throw std::system_error(ENOENT, std::generic_category(), "open"); },
       "EOSError|open*|f.xml (line: 6, column: 3)|2"},
      {[] { throw std::bad_alloc(); }, "EOutOfMemory|Out of memory|f.xml (line: 6, column: 3)"},
      {[] { throw std::out_of_range("vector::_M_range_check"); },
       "Exception|vector::_M_range_check|f.xml (line: 6, column: 3)"},
      // The families raised where a statement's work can fail are turned into the system's in the
      // statement's own frame.
      {[] { throw std::bad_array_new_length(); }, "EOutOfMemory|Out of memory|f.xml (line: 6, column: 3)"},
      {[] { throw std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::file_exists)); },
       "EOSError|*copy*|f.xml (line: 6, column: 3)|80"},
      {[] { throw std::overflow_error("bitset::to_ulong"); },
       "Exception|bitset::to_ulong|f.xml (line: 6, column: 3)"},
      {[] { throw std::future_error(std::future_errc::no_state); }, "Exception|*|f.xml (line: 6, column: 3)"},
      // The other exceptions of std::exception alone, the standard library's programming faults and
      // another library's, are turned into the system's where the handler catches them, with the
      // position of the statement that handles them.
      {[] { (void)std::any_cast<int>(std::any()); }, "Exception|bad any_cast|f.xml (line: 5, column: 3)"},
      {[] { throw std::bad_cast(); }, "Exception|std::bad_cast|f.xml (line: 5, column: 3)"},
      {[] { throw std::bad_typeid(); }, "Exception|std::bad_typeid|f.xml (line: 5, column: 3)"},
      {[] { throw std::bad_exception(); }, "Exception|std::bad_exception|f.xml (line: 5, column: 3)"},
      {[] { std::function<void()>()(); }, "Exception|bad_function_call|f.xml (line: 5, column: 3)"},
      {[] { (void)std::shared_ptr<int>(std::weak_ptr<int>()); },
       "Exception|bad_weak_ptr|f.xml (line: 5, column: 3)"},
      {[] { (void)std::get<int>(std::variant<int, long>(1L)); },
       "Exception|*variant*|f.xml (line: 5, column: 3)"},
      {[] { (void)std::optional<int>().value(); },
       "Exception|bad optional access|f.xml (line: 5, column: 3)"},
      {[] { throw TOtherLibraryError(); }, "Exception|other library|f.xml (line: 5, column: 3)"},
  };
  for (const auto& C : Cases) {
    TVariable E;
    std::string Seen;
    auto Try = New<TTryExceptProcessItem>(nullptr);
    Try->TryProcessItems()->AddItem(At(6, 1, Do(C.Throw)));
    Try->CreateOnBlock(E.Ref(), Exception::StaticClass())->AddItem(Do([&] {
      auto* O = static_cast<Exception*>(E.Slot->RecValue.VObject.Get());
      Seen = ToUTF8(O->ClassName()) + "|" + O->what() + "|" + ToUTF8(O->StackTrace());
      if (auto* Os = dynamic_cast<EOSError*>(O)) Seen += "|" + std::to_string(Os->ErrorCode);
    }));
    At(5, 0, TComPtr<IProcessItem>(Try.Get()))->Execute();
    EXPECT_EQ(fnmatch(C.Seen, Seen.c_str(), 0), 0) << Seen;
  }
}

TEST_F(ScriptStackTrace, ACapturedStackOutlivesItsItemsUntilTheExceptionGoes) {
  std::exception_ptr Kept;
  {
    auto Inner = At(2, 1, Do([] { throw EConvertError(u"kept"); }));
    auto Outer = At(1, 0, Do([&] { Inner->Execute(); }));
    try {
      Outer->Execute();
    } catch (...) {
      Kept = std::current_exception();
    }
  }
  // The items and their builders are gone; the entries and positions live on with the exception.
  try {
    std::rethrow_exception(Kept);
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.StackTrace()), "f.xml (line: 2, column: 3)");
    PScriptStackRecord S = ExceptionScriptStack(E);
    ASSERT_NE(S, nullptr);
    ASSERT_NE(S->RecPrevious, nullptr);
    EXPECT_EQ(S->RecPrevious->RecInfo->RecLineNumber, 1);
  }
  Kept = nullptr;  // LeakSanitizer checks that every entry went
}

TEST_F(ScriptStackTrace, CapturesUnderTheSameFramesShareTheirEntries) {
  // Three exceptions kept while their items still run: two raised by the statement at line 2 and one
  // by the block at line 1 around it, after the inner ones were caught there.
  std::exception_ptr Inner1, Inner2, Outer;
  auto Raise = [](std::exception_ptr& Into) {
    try {
      throw EConvertError(u"x");
    } catch (...) {
      Into = std::current_exception();
    }
  };
  auto Inner = At(2, 1, Do([&] {
                    Raise(Inner1);
                    Raise(Inner2);
                  }));
  auto Block = At(1, 0, Do([&] {
                    Inner->Execute();
                    Raise(Outer);
                  }));
  auto Call = At(9, 0, Do([&] { Block->Execute(); }));
  Call->Execute();
  EXPECT_EQ(CurrentScriptStack(), nullptr);
  auto StackOf = [](const std::exception_ptr& P) -> std::pair<PScriptStackRecord, std::string> {
    try {
      std::rethrow_exception(P);
    } catch (const Exception& E) {
      return {ExceptionScriptStack(E), ToUTF8(E.StackTrace())};
    }
  };
  const auto [S1, T1] = StackOf(Inner1);
  const auto [S2, T2] = StackOf(Inner2);
  const auto [S3, T3] = StackOf(Outer);
  EXPECT_EQ(T1, "f.xml (line: 2, column: 3)\r\nf.xml (line: 9, column: 3)");
  EXPECT_EQ(T2, T1);
  EXPECT_EQ(T3, "f.xml (line: 1, column: 3)\r\nf.xml (line: 9, column: 3)");
  ASSERT_NE(S1, nullptr);
  ASSERT_NE(S3, nullptr);
  EXPECT_EQ(S2, S1) << "a second capture in the same frame copies nothing";
  EXPECT_EQ(S1->RecPrevious, S3) << "the caller's entry is shared with the captures inside it";
  ASSERT_NE(S3->RecPrevious, nullptr);
  EXPECT_EQ(S3->RecPrevious->RecInfo->RecLineNumber, 9);
  EXPECT_EQ(S3->RecPrevious->RecPrevious, nullptr);
  // Released in an order unlike the capture's: LeakSanitizer and AddressSanitizer check the counts.
  Inner2 = nullptr;
  Outer = nullptr;
  Call.Reset();
  Block.Reset();
  Inner.Reset();
  EXPECT_EQ(StackOf(Inner1).second, T1) << "the entries outlive the items";
  Inner1 = nullptr;
}

TEST_F(ScriptStackTrace, AFrameRunAgainAfterACaptureStartsAFreshEntry) {
  std::exception_ptr First, Second;
  int Run = 0;
  auto Item = At(5, 0, Do([&] {
                   try {
                     throw EConvertError(u"x");
                   } catch (...) {
                     (Run++ == 0 ? First : Second) = std::current_exception();
                   }
                 }));
  Item->Execute();
  Item->Execute();
  PScriptStackRecord S1 = nullptr, S2 = nullptr;
  try {
    std::rethrow_exception(First);
  } catch (const Exception& E) {
    S1 = ExceptionScriptStack(E);
  }
  try {
    std::rethrow_exception(Second);
  } catch (const Exception& E) {
    S2 = ExceptionScriptStack(E);
    EXPECT_EQ(ToUTF8(E.StackTrace()), "f.xml (line: 5, column: 3)");
  }
  ASSERT_NE(S1, nullptr);
  EXPECT_NE(S1, S2);
  First = Second = nullptr;
}

TEST_F(ScriptStackTrace, InstallingTwiceChangesNothingAndUninstallingStopsTheCapture) {
  EXPECT_TRUE(ScriptStackTraceInstalled());
  InstallScriptStackTrace();
  EXPECT_TRUE(ScriptStackInfoEnabled());
  std::exception_ptr Kept;
  {
    auto Item = At(3, 0, Do([] { throw EConvertError(u"x"); }));
    try {
      Item->Execute();
    } catch (...) {
      Kept = std::current_exception();
    }
  }
  UninstallScriptStackTrace();
  // An exception made while the trace was installed keeps its positions.
  try {
    std::rethrow_exception(Kept);
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.StackTrace()), "f.xml (line: 3, column: 3)");
  }
  Kept = nullptr;
  EXPECT_FALSE(ScriptStackInfoEnabled());
  EXPECT_FALSE(ScriptStackTraceInstalled());
  UninstallScriptStackTrace();
  EXPECT_EQ(EConvertError(u"x").StackInfo(), nullptr);
  InstallScriptStackTrace();
  EXPECT_TRUE(ScriptStackTraceInstalled());
}

TEST_F(ScriptStackTrace, ExceptionOfAWorkerIsFormattedAndFreedOnAnotherThread) {
  std::exception_ptr FromWorker;
  auto Item = At(12, 0, Do([] { throw EConvertError(u"worker"); }));
  std::thread Worker([&] {
    try {
      Item->Execute();
    } catch (...) {
      FromWorker = std::current_exception();
    }
    EXPECT_EQ(CurrentScriptStack(), nullptr);
  });
  Worker.join();
  EXPECT_EQ(CurrentScriptStack(), nullptr) << "each thread has its own stack";
  try {
    std::rethrow_exception(FromWorker);
  } catch (const Exception& E) {
    EXPECT_EQ(ToUTF8(E.StackTrace()), "f.xml (line: 12, column: 3)");
  }
  FromWorker = nullptr;
}
