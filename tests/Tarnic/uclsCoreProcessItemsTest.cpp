/*
 * Tests process item lists, flow-control commands, loops, Choose and Case items by building small
 * item trees and running them. A list's ExecuteItems returns ekNormal, or ekBreakExit when an Exit
 * ended it. A loop item consumes Break, Continue and Retry itself. Each construct is built with a
 * parent list's flow control, which decides which commands its own lists accept at load time and
 * where issued commands go at run time. TLoopProgram is a shared fixture: a For loop inside a
 * program body that each flow-control test extends before running.
 */
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

#include <gtest/gtest.h>

#include "TarnicTestSupport.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

// A program body holding a For loop 1..3 whose body logs the index, runs Between (which may issue a
// command inside a nested block), and logs -index afterwards; after the loop the body logs 100.
struct TLoopProgram {
  // The program body; its ExecuteItems result shows whether an Exit reached it.
  TComPtr<TProcessBlockItemList> Body = New<TProcessBlockItemList>();
  TVariable K;
  std::vector<int> Log;
  TComPtr<TForLoopProcessItem> Loop;
  // The loop's body list; tests add their own items here before calling After.
  IProcessItemList* Inner = nullptr;

  TLoopProgram() {
    // The loop takes the body's flow control, so an Exit issued inside the loop ends the whole
    // program body.
    Loop = New<TForLoopProcessItem>(Body->GetProcessFlowControl(), Value<bxInt32>(1), Value<bxInt32>(3),
                                    K.Ref());
    Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
    Body->AddItem(Do([this] { Log.push_back(100); }));
    Inner = Loop->InnerProcessItems();
    Inner->AddItem(Do([this] { Log.push_back(K.Slot->RecValue.VInt32); }));
  }
  // Reads the loop variable directly; it is meaningful only while the loop runs, since the
  // variable has no value afterwards.
  int Index() const { return K.Slot->RecValue.VInt32; }
  // Must be called after the test adds its own items, so that -index is each pass's last log
  // entry.
  void After() {
    Inner->AddItem(Do([this] { Log.push_back(-Index()); }));
  }
};

}  // namespace

// ---- lists ------------------------------------------------------------------------------------------

TEST(ProcessItemList, EmptyListIsNormalAndGrowsByEight) {
  // An empty list runs as ekNormal. Capacity grows in steps of eight: eight items fit in 8, and
  // the ninth raises it to 16.
  auto L = New<TProcessItemList>(nullptr);
  EXPECT_EQ(L->ExecuteItems(), ekNormal);
  for (int I = 0; I < 8; ++I) L->AddItem(Do([] {}));
  EXPECT_EQ(L->Capacity(), 8);
  L->AddItem(Do([] {}));
  EXPECT_EQ(L->Capacity(), 16);
  EXPECT_EQ(L->Count(), 9);
}

TEST(ProcessItemList, ItemsAddedWhileRunningWaitForTheNextRun) {
  auto L = New<TProcessItemList>(nullptr);
  int Runs = 0;
  // The first item fills the list past its capacity, so that the array moves while it runs.
  L->AddItem(Do([&] {
    ++Runs;
    for (int I = 0; I < 8; ++I) L->AddItem(Do([&] { Runs += 10; }));
  }));
  L->AddItem(Do([&] { Runs += 100; }));
  L->ExecuteItems();
  // 1 from the first item plus 100 from the second. The eight items added during the run (10 each)
  // wait for a later run; otherwise the total would be 181.
  EXPECT_EQ(Runs, 101);
}

TEST(ProcessItemList, ARecursiveRunRestoresTheOuterState) {
  auto Body = New<TProcessBlockItemList>();
  bool Inner = false;
  int After = 0;
  // The inner run exits; the outer run's state is its own again afterwards and it goes on.
  Body->AddItem(Do([&] {
    if (Inner) return;
    Inner = true;
    // The nested run reaches the Exit command, because Inner is true, and returns ekBreakExit. The
    // outer run then skips the command, because Inner is false again, and counts After once.
    EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
    Inner = false;
  }));
  Body->AddItem(CommandIf(Body.Get(), fcExit, [&] { return Inner; }));
  Body->AddItem(Do([&] { ++After; }));
  EXPECT_EQ(Body->ExecuteItems(), ekNormal);
  EXPECT_EQ(After, 1);
}

TEST(ProcessItemList, ReleaseReferencesDropsItemsAndParent) {
  auto L = New<TProcessItemList>(nullptr);
  auto Item = Do([] {});
  L->AddItem(Item);
  // Held includes the list's own reference; releasing it should drop exactly one and leave the
  // list empty.
  const int32_t Held = static_cast<TLambdaItem*>(Item.Get())->RefCount();
  L->ReleaseReferences();
  EXPECT_EQ(static_cast<TLambdaItem*>(Item.Get())->RefCount(), Held - 1);
  EXPECT_EQ(L->Count(), 0);
}

// ---- flow control -------------------------------------------------------------------------------

TEST(FlowControl, EachCommandInALoopBody) {
  // One command and the full log it must produce in TLoopProgram.
  struct TCase {
    TFlowControl Command;
    std::vector<int> Log;
  };
  // The command is issued in a block nested in the body, at index 2 (Retry only on the first pass).
  const TCase Cases[] = {
      {fcBreak, {1, 1000, -1, 2, 100}},
      {fcContinue, {1, 1000, -1, 2, 3, 1000, -3, 100}},
      {fcRetry, {1, 1000, -1, 2, 2, 1000, -2, 3, 1000, -3, 100}},
      {fcExit, {1, 1000, -1, 2}},
  };
  // Traces at k = 2: Break logs 2 then leaves the loop (100 follows). Continue skips 1000 and -2.
  // Retry repeats k = 2 once, since Issued stops a second retry. Exit logs 2 and skips even the
  // 100.
  for (const TCase& C : Cases) {
    TLoopProgram P;
    auto Block = New<TBlockProcessItem>(P.Inner->GetProcessFlowControl());
    P.Inner->AddItem(TComPtr<IProcessItem>(Block.Get()));
    bool Issued = false;
    // The command is issued into the nested block's list. Because the block was built with the
    // loop body's flow control, it reaches the loop.
    Block->InnerProcessItems()->AddItem(CommandIf(Block->InnerProcessItems(), C.Command, [&] {
      if (P.Index() != 2 || Issued) return false;
      return Issued = true;
    }));
    Block->InnerProcessItems()->AddItem(Do([&] { P.Log.push_back(1000); }));
    P.After();
    const TExecuteKind Final = P.Body->ExecuteItems();
    EXPECT_EQ(P.Log, C.Log) << int(C.Command);
    // Only Exit leaves the body as ekBreakExit; the loop consumes the other three commands.
    EXPECT_EQ(Final, C.Command == fcExit ? ekBreakExit : ekNormal);
    // The loop clears its variable however it ends, including by Break or Exit.
    EXPECT_EQ(P.K.Status(), sNoValue) << "the loop variable holds no value after the loop";
  }
}

// A breakable block ends on Break and on Continue, and the body then logs 2. Exit passes through
// it and ends the whole body, so nothing is logged.
TEST(FlowControl, BreakableBlockEndsOnBreakAndContinueAndPassesExit) {
  for (TFlowControl Cmd : {fcBreak, fcContinue, fcExit}) {
    auto Body = New<TProcessBlockItemList>();
    auto Breakable = New<TConditionalBreakableBlockProcessItem>(Body->GetProcessFlowControl());
    Body->AddItem(Breakable->ProcessItemInt(nullptr));
    std::vector<int> Log;
    Body->AddItem(Do([&] { Log.push_back(2); }));
    IProcessItemList* In = Breakable->InnerProcessItems();
    In->AddItem(Command(In, Cmd));
    In->AddItem(Do([&] { Log.push_back(1); }));
    EXPECT_EQ(Body->ExecuteItems(), Cmd == fcExit ? ekBreakExit : ekNormal);
    EXPECT_EQ(Log, Cmd == fcExit ? std::vector<int>{} : std::vector<int>{2});
  }
}

// CheckFlowControl reports whether a command may appear in a list. The tables are indexed by the
// enum value from fcBreak to fcReRaiseException, so their column order must follow the enum.
TEST(FlowControl, LoadTimeAnswersOfEachConstruct) {
  auto Body = New<TProcessBlockItemList>();
  auto Loop = New<TWhileLoopProcessItem>(Body->GetProcessFlowControl(), Value<bxBoolean>(false));
  auto Breakable = New<TConditionalBreakableBlockProcessItem>(Body->GetProcessFlowControl());
  // Built inside the loop body: its try part answers like the loop body, and its handler accepts
  // ReRaise as well.
  auto TryExcept = New<TTryExceptProcessItem>(Loop->InnerProcessItems()->GetProcessFlowControl());
  IProcessItemList* Handler = TryExcept->OtherwiseProcessItems();
  // A list with no parent flow control accepts no command at all.
  auto Plain = New<TProcessItemList>(nullptr);
  auto Ask = [](IProcessItemList* L, TFlowControl C) {
    bool Allowed = false;
    L->GetProcessFlowControl()->CheckFlowControl(C, Allowed);
    return Allowed;
  };
  //                         Break  Exit  Continue Retry ReRaise
  const bool BodyA[] = {false, true, false, false, false};
  const bool LoopA[] = {true, true, true, true, false};
  const bool BreakableA[] = {true, true, true, false, false};
  const bool HandlerA[] = {true, true, true, true, true};  // inside the loop; re-raise is its own
  const bool PlainA[] = {false, false, false, false, false};
  for (int C = fcBreak; C <= fcReRaiseException; ++C) {
    const auto Cmd = static_cast<TFlowControl>(C);
    EXPECT_EQ(Ask(Body.Get(), Cmd), BodyA[C]) << C;
    EXPECT_EQ(Ask(Loop->InnerProcessItems(), Cmd), LoopA[C]) << C;
    EXPECT_EQ(Ask(Breakable->InnerProcessItems(), Cmd), BreakableA[C]) << C;
    EXPECT_EQ(Ask(Handler, Cmd), HandlerA[C]) << C;
    EXPECT_EQ(Ask(TryExcept->TryProcessItems(), Cmd), LoopA[C]) << C;
    EXPECT_EQ(Ask(Plain.Get(), Cmd), PlainA[C]) << C;
  }
}

// Exit is issued first, in the try part; the Break from the finally part comes later and must not
// turn it into an ordinary loop end.
TEST(FlowControl, APendingExitWinsOverALaterBreak) {
  auto Body = New<TProcessBlockItemList>();
  auto Loop = New<TWhileLoopProcessItem>(Body->GetProcessFlowControl(), Value<bxBoolean>(true));
  Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
  IProcessItemList* In = Loop->InnerProcessItems();
  auto Finally = New<TTryFinallyProcessItem>(In->GetProcessFlowControl());
  In->AddItem(TComPtr<IProcessItem>(Finally.Get()));
  Finally->TryProcessItems()->AddItem(Command(Finally->TryProcessItems(), fcExit));
  // The Finally part issues Break after the Exit: the body list stays marked for Exit.
  Finally->FinallyProcessItems()->AddItem(Command(Finally->FinallyProcessItems(), fcBreak));
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
}

TEST(FlowControl, ConditionWithoutValueNamesTheStatementClass) {
  auto L = New<TProcessItemList>(nullptr);
  auto Break =
      New<TFlowControlProcessItem>(L->GetProcessFlowControl(), fcBreak)->ProcessItemInt(NoValue(bxBoolean));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Break->Execute(); }),
            "TFlowControlProcessItem: error acquiring Condition");
  // A lossy conversion is no success either.
  auto Lossy = New<TMakeConditionalProcessItem>(NoValue(bxBoolean, sStringConversionDataLoss), Do([] {}));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Lossy->Execute(); }),
            "TMakeConditionalProcessItem: error acquiring Condition");
}

// Runs: both items are skipped while When is false (0). They run once it is true (1 + 10 = 11).
// Running the block itself ignores the condition (12).
TEST(FlowControl, ConditionalViewsRunOnlyWhenTheConditionHolds) {
  bool When = false;
  int Runs = 0;
  auto Block = New<TConditionalBlockProcessItem>(nullptr);
  Block->InnerProcessItems()->AddItem(Do([&] { ++Runs; }));
  auto Conditional = Block->ProcessItemInt(Condition([&] { return When; }));
  auto Wrapped = New<TMakeConditionalProcessItem>(Condition([&] { return When; }), Do([&] { Runs += 10; }));
  Conditional->Execute();
  Wrapped->Execute();
  EXPECT_EQ(Runs, 0);
  When = true;
  Conditional->Execute();
  Wrapped->Execute();
  EXPECT_EQ(Runs, 11);
  // The plain view runs unconditionally.
  When = false;
  Block->Execute();
  EXPECT_EQ(Runs, 12);
}

TEST(FlowControl, ExitWithResultAssignsThenExits) {
  auto Body = New<TProcessBlockItemList>();
  int Result = 0;
  // The result assignment runs before the Exit takes effect, so Result stays 7 and the next item
  // never runs.
  Body->AddItem(New<TExitWithResultProcessItem>(Body->GetProcessFlowControl(), Do([&] { Result = 7; }))
                    ->ProcessItemInt(nullptr));
  Body->AddItem(Do([&] { Result = 8; }));
  EXPECT_EQ(Body->ExecuteItems(), ekBreakExit);
  EXPECT_EQ(Result, 7);
}

// ---- loops --------------------------------------------------------------------------------------

namespace {
// Runs a forward or reverse For loop over From..To, returns the indices it saw, and checks the
// variable is cleared afterwards.
std::vector<int32_t> RunFor(bool Reverse, int32_t From, int32_t To) {
  TVariable K;
  std::vector<int32_t> Seen;
  auto Body = New<TProcessBlockItemList>();
  TComPtr<TAbstractLoopProcessItem> Loop;
  if (Reverse)
    Loop = New<TForReverseLoopProcessItem>(Body.Get(), Value<bxInt32>(From), Value<bxInt32>(To), K.Ref());
  else Loop = New<TForLoopProcessItem>(Body.Get(), Value<bxInt32>(From), Value<bxInt32>(To), K.Ref());
  Loop->InnerProcessItems()->AddItem(Do([&] { Seen.push_back(K.Slot->RecValue.VInt32); }));
  Loop->Execute();
  EXPECT_EQ(K.Status(), sNoValue);
  return Seen;
}
}  // namespace

TEST(Loops, ForRanges) {
  using V = std::vector<int32_t>;
  // A forward loop with From above To, or a reverse one with From below To, runs zero times.
  EXPECT_EQ(RunFor(false, 5, 4), V{});
  EXPECT_EQ(RunFor(false, 4, 4), V{4});
  EXPECT_EQ(RunFor(false, 1, 3), (V{1, 2, 3}));
  EXPECT_EQ(RunFor(true, 1, 3), V{});
  EXPECT_EQ(RunFor(true, 3, 1), (V{3, 2, 1}));
  // At the int32 limits the loop stops after To without wrapping: exactly two steps each.
  EXPECT_EQ(RunFor(false, INT32_MAX - 1, INT32_MAX), (V{INT32_MAX - 1, INT32_MAX}));
  EXPECT_EQ(RunFor(true, INT32_MIN + 1, INT32_MIN), (V{INT32_MIN + 1, INT32_MIN}));
}

// The body overwrites the index variable with a string. The loop still takes its own three steps
// and clears the variable at the end.
TEST(Loops, ForBodyAssignmentsNeitherStopTheCountNorLeak) {
  TVariable K;
  int Steps = 0;
  auto Loop = New<TForLoopProcessItem>(nullptr, Value<bxInt32>(1), Value<bxInt32>(3), K.Ref());
  Loop->InnerProcessItems()->AddItem(Do([&] {
    ++Steps;
    // The body stores a string in the index variable.
    ClearResultCache(*K.Slot);
    K.Slot->RecValue.SetUnicodeString(u"x"_us);
    K.Slot->RecValueStatus = sOk;
  }));
  Loop->Execute();
  EXPECT_EQ(Steps, 3);
  EXPECT_EQ(K.Status(), sNoValue);
}

TEST(Loops, ARunOfTheLoopInsideItsOwnBodyLeavesTheOuterStepsTheirState) {
  // As a recursive procedure does: at k = 2 the body runs its own loop again, whose first step breaks.
  // The outer step goes on after it (its list is normal again), and so do the outer steps after it.
  TLoopProgram P;
  int Depth = 0;
  P.Inner->AddItem(Do([&] {
    // Only the outer pass at k = 2 starts a nested run. Depth 1 makes the Break fire inside that
    // run, which logs 1 and then ends. The outer pass then logs 1000 as usual.
    if (Depth != 0 || P.Index() != 2) return;
    Depth = 1;
    P.Loop->Execute();
    Depth = 0;
  }));
  P.Inner->AddItem(CommandIf(P.Inner, fcBreak, [&] { return Depth == 1; }));
  P.Inner->AddItem(Do([&] { P.Log.push_back(1000 + Depth); }));
  EXPECT_EQ(P.Body->ExecuteItems(), ekNormal);
  EXPECT_EQ(P.Log, (std::vector<int>{1, 1000, 2, 1, 1000, 3, 1000, 100}));
}

TEST(Loops, BoundErrorsAndTheVariableAfterAnException) {
  TVariable K;
  auto Bad = New<TForLoopProcessItem>(nullptr, Value<bxInt32>(1), NoValue(bxInt32), K.Ref());
  // Each bound error names the bound that failed: To here, From for the reverse loop below.
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Bad->Execute(); }),
            "TForLoopProcessItem: error acquiring To");
  auto BadFrom =
      New<TForReverseLoopProcessItem>(nullptr, NoValue(bxInt32, eprConvertError), Value<bxInt32>(1), K.Ref());
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { BadFrom->Execute(); }),
            "TForReverseLoopProcessItem: error acquiring From");
  auto Throws = New<TForLoopProcessItem>(nullptr, Value<bxInt32>(1), Value<bxInt32>(3), K.Ref());
  Throws->InnerProcessItems()->AddItem(Do([] { throw EConvertError(u"inner"); }));
  // An exception from the body leaves the loop, and the variable is still cleared.
  EXPECT_THROW(Throws->Execute(), EConvertError);
  EXPECT_EQ(K.Status(), sNoValue);
}

TEST(Loops, WhileContinueTestsTheConditionAgainAndRepeatRunsFirst) {
  int N = 0;
  std::vector<int> Log;
  auto While = New<TWhileLoopProcessItem>(nullptr, Condition([&] { return N < 3; }));
  IProcessItemList* In = While->InnerProcessItems();
  In->AddItem(Do([&] { ++N; }));
  In->AddItem(CommandIf(In, fcContinue, [&] { return N == 2; }));
  In->AddItem(Do([&] { Log.push_back(N); }));
  While->Execute();
  // N reaches 2, Continue skips the log and the condition is tested again. N = 3 is logged, then N
  // < 3 fails: {1, 3}.
  EXPECT_EQ(Log, (std::vector<int>{1, 3}));

  int Runs = 0;
  auto Repeat = New<TRepeatUntilLoopProcessItem>(nullptr, Value<bxBoolean>(true));
  Repeat->InnerProcessItems()->AddItem(Do([&] { ++Runs; }));
  // Repeat runs its body before testing, so a condition that is already true still gives one run.
  Repeat->Execute();
  EXPECT_EQ(Runs, 1);
  auto BadWhile = New<TWhileLoopProcessItem>(nullptr, NoValue(bxBoolean));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { BadWhile->Execute(); }),
            "TWhileLoopProcessItem: error acquiring Condition");
}

TEST(Loops, StringLoopsGiveCharactersAndUnsignedOrdinals) {
  TVariable Ch, Ord;
  std::vector<uint32_t> Ordinals;
  std::u16string Chars;
  auto Wide = New<TStringLoopProcessItem>(nullptr, Value<bxUnicodeString>(u"AB"_us), Ch.Ref(), Ord.Ref());
  Wide->InnerProcessItems()->AddItem(Do([&] {
    Chars += Ch.Slot->RecValue.VWideChar;
    Ordinals.push_back(Ord.Slot->RecValue.VUInt32);
  }));
  Wide->Execute();
  EXPECT_EQ(Chars, u"AB");
  // Ordinals are the UTF-16 code units as unsigned values.
  EXPECT_EQ(Ordinals, (std::vector<uint32_t>{65, 66}));
  EXPECT_EQ(Ch.Status(), sNoValue);
  EXPECT_EQ(Ord.Status(), sNoValue);

  Ordinals.clear();
  auto Ansi =
      New<TAnsiStringLoopProcessItem>(nullptr, Value<bxAnsiString>(AnsiString("\xE9")), nullptr, Ord.Ref());
  Ansi->InnerProcessItems()->AddItem(Do([&] { Ordinals.push_back(Ord.Slot->RecValue.VUInt32); }));
  Ansi->Execute();
  EXPECT_EQ(Ordinals, std::vector<uint32_t>{233});

  int Runs = 0;
  auto Empty =
      New<TStringLoopProcessItem>(nullptr, Value<bxUnicodeString>(UnicodeString()), Ch.Ref(), nullptr);
  Empty->InnerProcessItems()->AddItem(Do([&] { ++Runs; }));
  // An empty string runs the body zero times.
  Empty->Execute();
  EXPECT_EQ(Runs, 0);
  auto Bad = New<TStringLoopProcessItem>(nullptr, NoValue(bxUnicodeString), Ch.Ref(), nullptr);
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Bad->Execute(); }),
            "TStringLoopProcessItem: error acquiring StringValue");
}

TEST(Loops, FlagsLoopVisitsTheSetBits) {
  // Returns the indices of the set bits that the loop visits, lowest first.
  auto Bits = [](uint64_t Flags) {
    TVariable B;
    std::vector<uint32_t> Seen;
    auto Loop = New<TFlagsLoopProcessItem>(nullptr, Value<bxUInt64>(Flags), B.Ref());
    Loop->InnerProcessItems()->AddItem(Do([&] { Seen.push_back(B.Slot->RecValue.VUInt32); }));
    Loop->Execute();
    EXPECT_EQ(B.Status(), sNoValue);
    return Seen;
  };
  using V = std::vector<uint32_t>;
  EXPECT_EQ(Bits(0), V{});
  EXPECT_EQ(Bits(1 | (uint64_t(1) << 63)), (V{0, 63}));
  // Each hex group covers 16 bits: 0x0010 gives 4, 0x0001 gives 16, and 0x8421 in the top group
  // gives 48, 53, 58 and 63.
  EXPECT_EQ(Bits(0x8421'0000'0001'0010ull), (V{4, 16, 48, 53, 58, 63}));
  EXPECT_EQ(Bits(0xF), (V{0, 1, 2, 3}));
}

// ---- Choose and Case ----------------------------------------------------------------------------

TEST(Choose, FirstTrueBranchRunsAndLaterConditionsAreNotAsked) {
  std::vector<int> Log;
  auto Choose = New<TChooseProcessItem>(nullptr);
  bool First = true;
  Choose->AddWhen(Condition([&] { return First; }))->AddItem(Do([&] { Log.push_back(1); }));
  // This condition has no value, but it is never asked while the first branch holds.
  Choose->AddWhen(NoValue(bxBoolean))->AddItem(Do([&] { Log.push_back(2); }));
  Choose->OtherwiseProcessItems()->AddItem(Do([&] { Log.push_back(3); }));
  Choose->Execute();
  EXPECT_EQ(Log, std::vector<int>{1});
  First = false;
  // Once the first condition is false, the valueless second one is asked and the whole Choose
  // fails.
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Choose->Execute(); }),
            "TChooseProcessItem: error acquiring when condition");
}

namespace {
// Case labels are 64-bit ordinals. Single makes a one-value label; Range makes a start/end pair.
TOptimizedOrdinalValue Ord(int64_t V) {
  TOptimizedOrdinalValue O;
  O.IntType = itInt64;
  O.VInt64 = V;
  return O;
}
TOrdinalSelectionArray Single(int64_t V) { return {{Ord(V), isSingle}}; }
TOrdinalSelectionArray Range(int64_t A, int64_t B) { return {{Ord(A), isStartRange}, {Ord(B), isEndRange}}; }
}  // namespace

TEST(Case, LabelErrors) {
  auto Case = New<TCaseProcessItem>(nullptr, Value<bxInt32>(0));
  // Labels may be added out of order; the duplicate check still finds 2 among 1, 3, 2.
  Case->AddOn(Single(1));
  Case->AddOn(Single(3));
  Case->AddOn(Single(2));
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Case->AddOn(Single(2)); }), "Case selector duplicate error: 2");
  auto C2 = New<TCaseProcessItem>(nullptr, Value<bxInt32>(0));
  // Each refused label below leaves C2 holding only 1..5: a single inside it, an overlapping
  // range, and an inverted range.
  C2->AddOn(Range(1, 5));
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { C2->AddOn(Single(3)); }),
            "Case selector error: 3 fits between 1 and 5");
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { C2->AddOn(Range(4, 9)); }),
            "Case selector error: 4 until 9 intersects with 1 until 5");
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { C2->AddOn(Range(7, 6)); }),
            "Case selector invalid range: 7 between 6");
  auto C3 = New<TCaseProcessItem>(nullptr, Value<bxInt32>(0));
  C3->AddOn(Single(5));
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { C3->AddOn(Range(0, 9)); }),
            "Case selector error: 0 until 9 overlaps 5");
}

TEST(Case, DescendingLabelsStayShallowAndSelect) {
  TVariable Sel;
  auto Case = New<TCaseProcessItem>(nullptr, Sel.Provider(bxInt32));
  int Hit = -1;
  // 10000 labels, 19998 down to 0, added in descending order. The optimized B-tree must stay at
  // most 15 deep (log2 of 10000 is about 13.3).
  for (int V = 9999; V >= 0; --V) Case->AddOn(Single(V * 2))->AddItem(Do([&Hit, V] { Hit = V; }));
  Case->OtherwiseProcessItems()->AddItem(Do([&] { Hit = -2; }));
  auto Item = Case->GetProcessInt(coBTree);
  EXPECT_LE(Case->OptimizedDepth(), 15);
  // The selector slot is written directly; the Case reads it each time the item runs.
  Sel.Slot->RecValue.VType = bxInt32;
  Sel.Slot->RecValueStatus = sOk;
  for (int V : {0, 4321, 9999}) {
    Sel.Slot->RecValue.VInt32 = V * 2;
    Item->Execute();
    EXPECT_EQ(Hit, V);
  }
  Sel.Slot->RecValue.VInt32 = 7;
  Item->Execute();
  // 7 is odd, so it matches no label and the Otherwise part sets -2.
  EXPECT_EQ(Hit, -2);
}

TEST(Case, AscendingLabelsAppendAndALaterLabelFindsItsPlace) {
  TVariable Sel;
  auto Case = New<TCaseProcessItem>(nullptr, Sel.Provider(bxInt32));
  int Hit = -1;
  // 1000 ascending even labels, 0..1998, then 1 out of order. Depth at most 11 fits about 1001
  // labels.
  for (int V = 0; V < 1000; ++V) Case->AddOn(Single(V * 2))->AddItem(Do([&Hit, V] { Hit = V; }));
  // Out of order after a long ascending chain; the duplicate check still sees every label.
  Case->AddOn(Single(1))->AddItem(Do([&] { Hit = -3; }));
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Case->AddOn(Single(1998)); }),
            "Case selector duplicate error: 1998");
  auto Item = Case->GetProcessInt(coBTree);
  EXPECT_LE(Case->OptimizedDepth(), 11);
  Sel.Slot->RecValue.VType = bxInt32;
  Sel.Slot->RecValueStatus = sOk;
  // Label 500 was added by V = 250, so Hit becomes 250.
  for (auto [Label, Expected] : {std::pair{1, -3}, {0, 0}, {1998, 999}, {500, 250}}) {
    Sel.Slot->RecValue.VInt32 = Label;
    Item->Execute();
    EXPECT_EQ(Hit, Expected) << Label;
  }
}

TEST(Case, IntegerMappingAtItsLimit) {
  auto Accepted = New<TCaseProcessItem>(nullptr, Value<bxInt32>(65536));
  int Hit = 0;
  Accepted->AddOn(Single(0))->AddItem(Do([&] { Hit = 1; }));
  Accepted->AddOn(Single(65536))->AddItem(Do([&] { Hit = 2; }));
  // Integer mapping accepts labels spanning 0..65536, and selector 65536 picks the second label.
  Accepted->GetProcessInt(coIntegerMapping)->Execute();
  EXPECT_EQ(Hit, 2);
  auto Refused = New<TCaseProcessItem>(nullptr, Value<bxInt32>(0));
  Refused->AddOn(Single(0));
  // A span of 0..65537 is one too wide, and so is the full int32 range below.
  Refused->AddOn(Single(65537));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Refused->GetProcessInt(coIntegerMapping); }),
            "Case: integer mapping optimalisation not possible");
  auto Wide = New<TCaseProcessItem>(nullptr, Value<bxInt32>(0));
  Wide->AddOn(Single(INT32_MIN));
  Wide->AddOn(Single(INT32_MAX));
  EXPECT_THROW(Wide->GetProcessInt(coIntegerMapping), EXmlProcessItem);
}

TEST(Case, SelectorKindsAndOtherwise) {
  int Hit = 0;
  // A Case with no labels runs its Otherwise part.
  auto Empty = New<TCaseProcessItem>(nullptr, Value<bxInt32>(3));
  Empty->OtherwiseProcessItems()->AddItem(Do([&] { Hit = 9; }));
  Empty->GetProcessInt(coBTree)->Execute();
  EXPECT_EQ(Hit, 9);
  auto Chars = New<TCaseProcessItem>(nullptr, Value<bxWideChar>(u'A'));
  // A character selector is compared as its ordinal: 'A' is 65, inside 65..70.
  Chars->AddOn(Range(65, 70))->AddItem(Do([&] { Hit = 1; }));
  Chars->GetProcessInt(coBTree)->Execute();
  EXPECT_EQ(Hit, 1);
  auto Bool = New<TCaseProcessItem>(nullptr, Value<bxBoolean>(true));
  Bool->AddOn(Single(1));
  // A Boolean selector fails to be read as an ordinal selector, and the error names the Selector
  // field.
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Bool->GetProcessInt(coBTree)->Execute(); }),
            "TCaseProcessItem: error acquiring Selector");
}
