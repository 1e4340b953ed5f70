/*
 * Tests script blocks: a program block that clears its top-level variables after each run, library
 * blocks whose variables live until finalization, and the release of procedures that reference
 * each other. It also runs the libraries and the program on a TProcessThread whose terminate
 * handler is called on the waiting thread. TObjectManager builds task managers and registers from
 * the fixture's shared pools, and the fixture's Library helper creates libraries whose
 * initialization and finalization optionally log their name. The Lists member keeps each library's
 * data class list alive.
 */
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"

#include <gtest/gtest.h>

#include "Tarnic/uclsProcessThread.h"
#include "TarnicTestSupport.h"
#include "TaskTestSupport.h"

namespace Vesk::Tarnic::Testing {
namespace {

class TObjectManager : public TInterfacedObject, public IScriptObjectManager {
  VESK_CLASS(TObjectManager, TInterfacedObject)
  explicit TObjectManager(const TTaskAllocaters& A) : FA(A) {}
  std::unique_ptr<TTaskManager> CreateTaskManager() override { return New<TTaskManager>(FA); }
  std::unique_ptr<TTaskRegister> CreateTaskRegister(TTaskManager* M, TTaskRegister* Parent) override {
    return New<TTaskRegister>(FA, M, Parent);
  }
  std::unique_ptr<TTaskCategoryRegister> CreateTaskCategoryRegister(TTaskCategoryRegister* Parent) override {
    return New<TTaskCategoryRegister>(Parent, FA);
  }

 private:
  // A reference into the fixture's pools; P is declared before Objects, so it is built first and
  // destroyed last.
  const TTaskAllocaters& FA;
};

class ScriptBlocks : public ::testing::Test {
 protected:
  TPools P;
  TComPtr<IScriptObjectManager> Objects{New<TObjectManager>(P.A).Get()};
  std::vector<std::string> Log;

  TComPtr<TLibraryBlock> Library(const std::string& Name, bool WithParts) {
    auto Lib =
        New<TLibraryBlock>(Objects, std::unique_ptr<TIdentifierRegister>(), New<TObjectList>(true).release());
    // The library block does not own the list of its data classes: the test's block list does.
    Lists.emplace_back(Lib->DataClasses());
    if (WithParts) {
      auto Init = New<TProgramBlockItemList>();
      Init->AddItem(Do([this, Name] { Log.push_back("init " + Name); }));
      auto Final = New<TProgramBlockItemList>();
      Final->AddItem(Do([this, Name] { Log.push_back("final " + Name); }));
      Lib->SetInitializationBlockItemList(TComPtr<TProcessItemList>(Init.Get()));
      Lib->SetFinalizationBlockItemList(TComPtr<TProcessItemList>(Final.Get()));
    }
    return Lib;
  }
  std::vector<std::unique_ptr<TObjectList>> Lists;
};

TEST_F(ScriptBlocks, AProgramClearsItsTopLevelVariablesAndEndsOnExit) {
  auto Program = New<TProgramBlock>(Objects);
  // No locals manager exists until LocalsManager is first called below.
  EXPECT_FALSE(Program->HasLocalsManager());
  PLocalsSlotRecord V = Program->LocalsManager()->AddVariable(nullptr, false, bxInt32, nullptr, {sOk});
  TProcessBlockItemList* Body = Program->ProgramBlockItemList();
  Body->AddItem(Do([&] {
    V->RecResultCache->RecValue.VInt32 = 7;
    V->RecResultCache->RecValue.VType = bxInt32;
    V->RecResultCache->RecValueStatus = sOk;
    Log.push_back("body");
  }));
  // The exit stops the body, so "after exit" is never logged.
  Body->AddItem(Command(Body, fcExit));
  Body->AddItem(Do([&] { Log.push_back("after exit"); }));
  Program->Execute();
  Program->Execute();
  EXPECT_EQ(Log, (std::vector<std::string>{"body", "body"}));
  // After each run, the program's top-level variable is back to sNoValue.
  EXPECT_EQ(V->RecResultCache->RecValueStatus, sNoValue);
}

TEST_F(ScriptBlocks, ALibraryKeepsItsVariablesUntilFinalizationAndClearsThemAlsoWhenItRaises) {
  auto Lib = Library("L", false);
  // A library with no parts can be initialized and finalized without effect.
  Lib->Initialize();  // no parts: nothing happens
  Lib->Finalize();
  // No task manager is exported until one has been made.
  EXPECT_EQ(Lib->GetExportedTaskManager(), nullptr);
  PLocalsSlotRecord V = Lib->LocalsManager()->AddVariable(nullptr, false, bxInt32, nullptr, {sOk});
  auto Init = New<TProgramBlockItemList>();
  Init->AddItem(Do([&] {
    V->RecResultCache->RecValue.VInt32 = 3;
    V->RecResultCache->RecValue.VType = bxInt32;
    V->RecResultCache->RecValueStatus = sOk;
  }));
  auto Final = New<TProgramBlockItemList>();
  Final->AddItem(Do([&] { throw ETarnic(u"final failed"); }));
  Lib->SetInitializationBlockItemList(TComPtr<TProcessItemList>(Init.Get()));
  Lib->SetFinalizationBlockItemList(TComPtr<TProcessItemList>(Final.Get()));
  Lib->Initialize();
  // Unlike a program, a library keeps its variable after initialization.
  EXPECT_EQ(V->RecResultCache->RecValueStatus, sOk);
  EXPECT_EQ(RaisedMessage<ETarnic>([&] { Lib->Finalize(); }), "final failed");
  // The variable is cleared even though finalization raised.
  EXPECT_EQ(V->RecResultCache->RecValueStatus, sNoValue);
  // Made on first use; the library then exports it.
  TTaskManager* Made = Lib->TaskManager();
  EXPECT_EQ(Lib->GetExportedTaskManager(), Made);
}

// Procedures that call each other form reference cycles; the program's release breaks them, so that
// every list is freed (the leak check of the test build would report one that stays).
TEST_F(ScriptBlocks, ReleasingAProgramFreesMutuallyRecursiveProcedures) {
  auto Program = New<TProgramBlock>(Objects);
  auto Even = New<TProcedureBlockItemList>(), Odd = New<TProcedureBlockItemList>();
  // Each list holds the other, so neither can be freed by its own reference count.
  Even->AddItem(TComPtr<IProcessItem>(static_cast<IProcessItem*>(Odd.Get())));
  Odd->AddItem(TComPtr<IProcessItem>(static_cast<IProcessItem*>(Even.Get())));
  Program->AddToRelease(TComPtr<IReleaseReferences>(static_cast<IReleaseReferences*>(Even.Get())));
  Program->AddToRelease(TComPtr<IReleaseReferences>(static_cast<IReleaseReferences*>(Odd.Get())));
  Program->AddObjectToRelease(New<TObject>());
  const std::size_t Live = TObject::LiveObjectCount();
  Even.Reset();
  Odd.Reset();
  EXPECT_EQ(TObject::LiveObjectCount(), Live);  // the cycle keeps them until the program goes
  Program.Reset();
  // After the program goes, the live count drops by more than three.
  EXPECT_LT(TObject::LiveObjectCount(), Live - 3);
}

// The runnable program: libraries' initialization in load order, the program, finalization in reverse.
TEST_F(ScriptBlocks, AProgramWithTwoLibrariesRunsOnTheWorkerThread) {
  auto L1 = Library("L1", true), L2 = Library("L2", true);
  auto Program = New<TProgramBlock>(Objects);
  std::thread::id Worker;
  bool Raise = false;
  Program->ProgramBlockItemList()->AddItem(Do([&] {
    Worker = std::this_thread::get_id();
    Log.push_back("program");
    if (Raise) throw ETarnic(u"program failed");
  }));
  // Initialization runs in load order and finalization in reverse.
  auto Runner = Do([&] {
    L1->Initialize();
    L2->Initialize();
    Program->Execute();
    L2->Finalize();
    L1->Finalize();
  });
  TMessageLoop Loop;
  for (bool Fail : {false, true}) {
    Raise = Fail;
    Log.clear();
    auto Thread = New<TProcessThread>(true, Runner, &Loop);
    std::string Seen = "(not called)";
    std::thread::id HandlerThread;
    Thread->SetOnTerminate([&](TProcessThread& Sender) {
      HandlerThread = std::this_thread::get_id();
      Seen = "(none)";
      if (Sender.FatalException()) try {
          std::rethrow_exception(Sender.FatalException());
        } catch (const Exception& E) {
          Seen = E.what();
        }
    });
    Thread->Start();
    while (Seen == "(not called)") Loop.WaitForMessages(100), Loop.ProcessMessages();
    EXPECT_NE(Worker, std::this_thread::get_id());
    EXPECT_EQ(HandlerThread, std::this_thread::get_id());
    if (!Fail) {
      EXPECT_EQ(Seen, "(none)");
      EXPECT_EQ(Log, (std::vector<std::string>{"init L1", "init L2", "program", "final L2", "final L1"}));
    } else {
      EXPECT_EQ(Seen, "program failed");
      // The raise skips both finalizations; the exception comes back as the thread's fatal
      // exception.
      EXPECT_EQ(Log, (std::vector<std::string>{"init L1", "init L2", "program"}));
    }
  }
}

TEST(ProcessThread, EnterAndLeaveHooksRunAroundTheProgramAlsoWhenItRaises) {
  // Atomic because the hooks run on the worker thread while the test thread reads the counts.
  static std::atomic<int> Entered{0}, Left{0};
  // The previous hooks are kept and restored after the run.
  const TProcessThreadHooks Previous = SetProcessThreadHooks({[] { ++Entered; }, [] { ++Left; }});
  auto Thread = New<TProcessThread>(false, Do([] { throw ETarnic(u"x"); }));
  std::thread::id Handler;
  Thread->SetOnTerminate([&](TProcessThread&) { Handler = std::this_thread::get_id(); });
  // Without a message loop, the handler runs on the thread that waits.
  Thread->WaitFor();
  SetProcessThreadHooks(Previous);
  EXPECT_EQ(Entered.load(), 1);
  // Each hook runs once even though the program raised.
  EXPECT_EQ(Left.load(), 1);
  EXPECT_TRUE(Thread->Finished());
  EXPECT_TRUE(static_cast<bool>(Thread->FatalException()));
  EXPECT_EQ(Handler, std::this_thread::get_id());
}

}  // namespace
}  // namespace Vesk::Tarnic::Testing
