/*
 * Tests how try/finally, try/except, raise and breakpoint items behave when they run, including
 * flow-control commands inside them. Each test builds a small tree of process items from lambda
 * items (Do) and command items (Command), runs it, and checks a log or the exception that escapes.
 * A try item built with a list's flow control can pass Break and similar commands on to that list.
 * A try item built with nullptr stands alone. Raise tests also check who frees the raised object:
 * the script, the handled raise, or its host.
 */
#include <gtest/gtest.h>

#include <ios>

#include "CodeEval/uclsExceptions.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TarnicTestSupport.h"

using namespace Vesk;
using namespace Vesk::Tarnic::Testing;

namespace {

// A two-level hierarchy under Exception, so On parts can be matched by base or by derived class.
VESK_EXCEPTION(EScriptBase, Exception)
VESK_EXCEPTION(EScriptDerived, EScriptBase)

TComPtr<IValueProvider> ObjectValue(TObject* O) { return Value<bxObject>(O); }

}  // namespace

// The loop condition is always true, so only the Break can end it. Break comes first in the try
// part, so the item that logs 1 never runs, and the log holds just the 2 from the finally part.
TEST(TryFinally, BreakInTheTryPartRunsTheFinallyPartAndEndsTheLoop) {
  std::vector<int> Log;
  auto Loop = New<TWhileLoopProcessItem>(nullptr, Value<bxBoolean>(true));
  // The try item takes the loop body's flow control; that is how a Break issued in its try part
  // reaches the loop.
  auto Try = New<TTryFinallyProcessItem>(Loop->InnerProcessItems()->GetProcessFlowControl());
  Loop->InnerProcessItems()->AddItem(TComPtr<IProcessItem>(Try.Get()));
  Try->TryProcessItems()->AddItem(Command(Try->TryProcessItems(), fcBreak));
  Try->TryProcessItems()->AddItem(Do([&] { Log.push_back(1); }));
  Try->FinallyProcessItems()->AddItem(Do([&] { Log.push_back(2); }));
  Loop->Execute();
  EXPECT_EQ(Log, std::vector<int>{2});
}

TEST(TryFinally, AnExceptionContinuesAfterTheFinallyPart) {
  std::vector<int> Log;
  auto Try = New<TTryFinallyProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(Do([] { throw EConvertError(u"first"); }));
  Try->FinallyProcessItems()->AddItem(Do([&] { Log.push_back(2); }));
  // The exception still reaches the caller with its own class and message after the finally part
  // has logged.
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { Try->Execute(); }), "first");
  EXPECT_EQ(Log, std::vector<int>{2});
}

TEST(TryExcept, TheFirstMatchingOnPartHandlesAndBindsTheObjectWhileItRuns) {
  TVariable E1, E2;
  std::vector<std::string> Log;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(Do([] { throw EScriptDerived(u"boom"); }));
  // The base class part is declared first: it catches the derived exception.
  Try->CreateOnBlock(E1.Ref(), EScriptBase::StaticClass())->AddItem(Do([&] {
    // E1 holds the exception object only while the handler runs; once Execute returns it is back
    // to sNoValue.
    ASSERT_EQ(E1.Status(), sOk);
    auto* O = static_cast<Exception*>(E1.Slot->RecValue.VObject.Get());
    Log.push_back(ToUTF8(O->ClassName()) + ":" + O->what());
    EXPECT_NE(CheckedObjectCast<EScriptDerived>(O), nullptr) << "the handler sees the object's own class";
  }));
  // Never runs: the EScriptBase part above already matched, so the log holds a single entry.
  Try->CreateOnBlock(E2.Ref(), EScriptDerived::StaticClass())->AddItem(Do([&] { Log.push_back("second"); }));
  Try->Execute();
  EXPECT_EQ(Log, std::vector<std::string>{"EScriptDerived:boom"});
  EXPECT_EQ(E1.Status(), sNoValue);
}

// Without the position trace too, a library's own exception reaches the handler as the system's.
TEST(TryExcept, ALibraryExceptionIsHandledAsTheSystemsOwn) {
  // The library exception arrives as an EStreamError. The prefix check (rfind at position 0)
  // allows text after the original message.
  TVariable E;
  std::string Seen;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(
      Do([] { throw std::ios_base::failure("reading the file: Is a directory"); }));
  Try->CreateOnBlock(E.Ref(), Exception::StaticClass())->AddItem(Do([&] {
    auto* O = static_cast<Exception*>(E.Slot->RecValue.VObject.Get());
    Seen = ToUTF8(O->ClassName()) + ":" + O->what();
  }));
  Try->Execute();
  EXPECT_EQ(Seen.rfind("EStreamError:reading the file: Is a directory", 0), 0u) << Seen;
}

// The EScriptBase part does not match EConvertError, so Execute lets the original exception
// through.
TEST(TryExcept, WithoutAMatchingPartTheExceptionLeavesUnchanged) {
  TVariable E;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(Do([] { throw EConvertError(u"unhandled"); }));
  Try->CreateOnBlock(E.Ref(), EScriptBase::StaticClass());
  EXPECT_EQ(RaisedMessage<EConvertError>([&] { Try->Execute(); }), "unhandled");
}

// The loop runs k = 1..2. Each pass the try part raises, and the Otherwise handler breaks before
// logging 1. The loop body then logs 3, so two passes give {3, 3}.
TEST(TryExcept, CommandsInAHandlerEndOnlyTheHandlerAndReRaiseRaisesTheSameObject) {
  TVariable E;
  std::vector<int> Log;
  auto Body = New<TProcessBlockItemList>();
  auto Loop = New<TForLoopProcessItem>(Body.Get(), Value<bxInt32>(1), Value<bxInt32>(2), E.Ref());
  Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
  // The try item sits inside the loop body. A Break in its Otherwise part is expected to end only
  // the handler.
  auto Try = New<TTryExceptProcessItem>(Loop->InnerProcessItems()->GetProcessFlowControl());
  Loop->InnerProcessItems()->AddItem(TComPtr<IProcessItem>(Try.Get()));
  Loop->InnerProcessItems()->AddItem(Do([&] { Log.push_back(3); }));
  Try->TryProcessItems()->AddItem(Do([] { throw EScriptBase(u"x"); }));
  IProcessItemList* Other = Try->OtherwiseProcessItems();
  Other->AddItem(Command(Other, fcBreak));
  Other->AddItem(Do([&] { Log.push_back(1); }));
  Body->ExecuteItems();
  EXPECT_EQ(Log, (std::vector<int>{3, 3})) << "Break ended the handler only; the loop went on";

  // The handler records the bound object, then re-raises. Comparing addresses shows the object
  // thrown in the try part leaves Execute itself.
  const Exception* Seen = nullptr;
  auto ReRaise = New<TTryExceptProcessItem>(nullptr);
  ReRaise->TryProcessItems()->AddItem(Do([] { throw EScriptBase(u"again"); }));
  IProcessItemList* On = ReRaise->CreateOnBlock(E.Ref(), Exception::StaticClass());
  On->AddItem(Do([&] { Seen = static_cast<Exception*>(E.Slot->RecValue.VObject.Get()); }));
  On->AddItem(Command(On, fcReRaiseException));
  try {
    ReRaise->Execute();
    ADD_FAILURE() << "nothing raised";
  } catch (const EScriptBase& X) {
    EXPECT_EQ(&X, Seen) << "the same exception object";
  }
}

// Raising nil is caught only by the Otherwise part: Handled becomes 2, not 1. With no handler it
// raises EScriptRaiseWithoutObject. A provider with no value instead gives an error naming the
// item class and its ExceptionObject field.
TEST(Raise, NilIsCaughtByOtherwiseOnlyAndFailsARun) {
  TVariable E;
  int Handled = 0;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(New<TRaiseProcessItem>(ObjectValue(nullptr))->ProcessItemInt(nullptr));
  Try->CreateOnBlock(E.Ref(), Exception::StaticClass())->AddItem(Do([&] { Handled = 1; }));
  Try->OtherwiseProcessItems()->AddItem(Do([&] { Handled = 2; }));
  Try->Execute();
  EXPECT_EQ(Handled, 2);
  auto Alone = New<TRaiseProcessItem>(ObjectValue(nullptr));
  EXPECT_EQ(RaisedMessage<EScriptRaiseWithoutObject>([&] { Alone->Execute(); }),
            "Exception raised without an exception object");
  auto Bad = New<TRaiseProcessItem>(NoValue(bxObject));
  EXPECT_EQ(RaisedMessage<EXmlProcessItem>([&] { Bad->Execute(); }),
            "TRaiseProcessItem: error acquiring ExceptionObject");
}

// release() hands the object over, so the raise owns it. After it escapes the object is no longer
// live. Raising the same pointer again is refused as an unassigned instance.
TEST(Raise, AnObjectTheScriptMadeIsRaisedAsItsClassAndNotLeaked) {
  Exception* Made = New<EScriptDerived>(u"made").release();
  auto Raise = New<TRaiseProcessItem>(ObjectValue(Made));
  EXPECT_EQ(RaisedMessage<EScriptDerived>([&] { Raise->Execute(); }), "made");
  EXPECT_FALSE(TObject::IsLiveObject(Made)) << "the raise took the object over";
  auto Freed = New<TRaiseProcessItem>(ObjectValue(Made));
  EXPECT_EQ(RaisedMessage<CodeEval::ESelfReference>([&] { Freed->Execute(); }),
            "TRaiseProcessItem: instance is not assigned");
}

// Any object can be raised: it travels in an exception that names its class, a handler's variable gets
// the object itself, On parts match it by its own class, and a handled raise frees it.
TEST(Raise, AnObjectThatIsNoExceptionIsRaisedAndHandledAsItself) {
  TObject* Made = New<TStringList>().release();
  TObject::MarkOwnedByScript(Made, true);  // as a constructor called by the script does
  auto Raise = New<TRaiseProcessItem>(ObjectValue(Made));
  // Unhandled, the object travels inside an EScriptRaisedObject whose message names its class. The
  // object itself is not freed.
  EXPECT_EQ(RaisedMessage<EScriptRaisedObject>([&] { Raise->Execute(); }),
            "Raised object of class TStringList");
  EXPECT_TRUE(TObject::IsLiveObject(Made)) << "an unhandled raise leaves the object to its owner";

  TVariable E1, E2;
  TObject* Bound = nullptr;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  // The same raise item is reused inside a try item, so it raises the still-live object again.
  Try->TryProcessItems()->AddItem(Raise->ProcessItemInt(nullptr));
  // The Exception part must not match a plain TStringList. The test expects the TStrings part
  // after it to handle the raise.
  Try->CreateOnBlock(E1.Ref(), Exception::StaticClass())->AddItem(Do([&] {
    ADD_FAILURE() << "no exception";
  }));
  Try->CreateOnBlock(E2.Ref(), TStrings::StaticClass())->AddItem(Do([&] {
    ASSERT_EQ(E2.Status(), sOk);
    Bound = E2.Slot->RecValue.VObject;
  }));
  Try->Execute();
  EXPECT_EQ(Bound, Made);
  EXPECT_FALSE(TObject::IsLiveObject(Made)) << "the handled raise freed the object";

  // Raised again from its handler, it is the same exception; objects the script does not own stay.
  auto Host = New<TStringList>();
  // A registered host object belongs to the host; it is unregistered at the end of the test.
  RegisterHostObject(Host.get());
  auto Again = New<TTryExceptProcessItem>(nullptr);
  Again->TryProcessItems()->AddItem(New<TRaiseProcessItem>(ObjectValue(Host.get()))->ProcessItemInt(nullptr));
  // The handler raises its own bound variable again; the escaping EScriptRaisedObject still
  // carries the host object.
  Again->CreateOnBlock(E1.Ref(), TObject::StaticClass())
      ->AddItem(New<TRaiseProcessItem>(E1.Provider(bxObject))->ProcessItemInt(nullptr));
  try {
    Again->Execute();
    ADD_FAILURE() << "nothing raised";
  } catch (const EScriptRaisedObject& X) {
    EXPECT_EQ(X.RaisedObject(), Host.get());
  }
  auto Handled = New<TTryExceptProcessItem>(nullptr);
  Handled->TryProcessItems()->AddItem(
      New<TRaiseProcessItem>(ObjectValue(Host.get()))->ProcessItemInt(nullptr));
  // Requesting the Otherwise list, left empty, makes this raise handled. Even so, the host object
  // must stay live afterwards.
  Handled->OtherwiseProcessItems();
  Handled->Execute();
  EXPECT_TRUE(TObject::IsLiveObject(Host.get())) << "a host object is never freed by a script";
  UnregisterHostObject(Host.get());
}

// Raising the bound variable of an EScriptBase handler lets the original exception, message
// "bound", leave the try item.
TEST(Raise, TheBoundObjectOfAHandlerIsRaisedAgainAsItIs) {
  TVariable E;
  auto Try = New<TTryExceptProcessItem>(nullptr);
  Try->TryProcessItems()->AddItem(Do([] { throw EScriptBase(u"bound"); }));
  Try->CreateOnBlock(E.Ref(), EScriptBase::StaticClass())
      ->AddItem(New<TRaiseProcessItem>(E.Provider(bxObject))->ProcessItemInt(nullptr));
  EXPECT_EQ(RaisedMessage<EScriptBase>([&] { Try->Execute(); }), "bound");
}

TEST(Breakpoint, WithoutADebuggerRaisesACatchableException) {
  // Skipped under a debugger. Without one, the breakpoint item raises an EScriptBreakpoint, and
  // the matching On part counts it once.
  if (DebuggerAttached()) GTEST_SKIP() << "a debugger is attached";
  auto Try = New<TTryExceptProcessItem>(nullptr);
  TVariable E;
  int Caught = 0;
  Try->TryProcessItems()->AddItem(New<TBreakpointProcessItem>()->ProcessItemInt(nullptr));
  Try->CreateOnBlock(E.Ref(), EScriptBreakpoint::StaticClass())->AddItem(Do([&] { ++Caught; }));
  Try->Execute();
  EXPECT_EQ(Caught, 1);
}
