// ExecuteTasks elements loaded through the state handler and run with tasks of a manager: entries in
// document order, the lists at their points of the run, a selection suspend, and the grammar's refusals.
#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"

#include "Tarnic/Loaders/uclsTaskDeclarations.h"

#include <gtest/gtest.h>

#include <map>

#include "LoaderTestSupport.h"
#include "Tarnic/ProcessItems/uclsTaskBlocks.h"
#include "Tarnic/ProcessingStateTestSupport.h"
#include "Tarnic/TaskTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

using Tarnic::Testing::Ascii;

class TScriptedSelection : public TInterfacedObject, public ITaskSelectionControl {
  VESK_CLASS(TScriptedSelection, TInterfacedObject)
  // The user takes every task offered.
  void SetTaskServices(const TComPtr<ITaskServices>& Services) override {
    Log.push_back("set");
    Services->SetSelectedStateAll(true);
  }
  void ClearTaskServices() override { Log.push_back("clear"); }
  std::vector<std::string> Log;
};

class ExecuteTasksLoad : public LoaderFixture, public ITaskLoadServices {
 protected:
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines, &Tasks);
    Loader->AddProcessItemXMLLoader(New<TExecuteStatementProcessItemXMLLoader>());
    Loader->AddProcessItemXMLLoader(New<TExecuteTaskProcessItemXMLLoader>(
        TComPtr<IProcessingStateControl>(Host.Get()), TComPtr<ITaskSelectionControl>(Selection.Get()), this));
    Handler = New<TTestRootHandler>(*Loader, Root.R, false);
    Handler->Init();
    for (const char16_t* N : {u"A", u"B"}) Declare(N);
  }
  void TearDown() override {
    LoaderFixture::TearDown();
    for (auto& [N, B] : Blocks) B->ReleaseReferences();
    T.M->ReleaseReferences();
  }

  ITaskManager* GetTaskManager() override { return T.M.get(); }
  PPTaskClassRecord TaskReference(const UnicodeString& Identifier) override {
    return &T.Classes.at(Ascii(Identifier));
  }
  PTaskCategoryRecord GetTaskCategory(const UnicodeString& Identifier) override {
    if (Ascii(Identifier) != "Both") throw EXmlLoader(u"Category with name %s not found", {Identifier});
    return &Both;
  }

  // A task whose parts log "Name.Part".
  void Declare(const char16_t* Name) {
    PTaskClassRecord C = T.Add(Name);
    auto B = New<TTaskBlock>();
    const std::string N = Ascii(UnicodeString(Name));
    const std::pair<void (TTaskBlock::*)(POwnedProcessItemList), const char*> Parts[] = {
        {&TTaskBlock::SetInitProcessItemList, ".Init"},
        {&TTaskBlock::SetExecuteProcessItemList, ".Execute"},
        {&TTaskBlock::SetFinalizationProcessItemList, ".Final"}};
    for (auto [Setter, Part] : Parts) {
      auto L = New<TOwnedProcessItemList>(B.Get());
      L->AddItem(Tarnic::Testing::Do([this, Text = N + Part] { Log.push_back(Text); }));
      (B.Get()->*Setter)(std::move(L));
    }
    C->RecTaskBlock = TComPtr<ITaskBlock>(B.Get());
    Blocks[N] = B;
  }

  Tarnic::Testing::TPools P;
  Tarnic::Testing::TManagerWithTasks T{P.A};
  std::map<std::string, TComPtr<TTaskBlock>> Blocks;
  TTaskCategoryTaskRecord MemberB{&T.Classes["B"], fbUndefined, nullptr};
  TTaskCategoryTaskRecord MemberA{&T.Classes["A"], fbUndefined, &MemberB};
  TTaskCategoryRecord Both{&MemberA, &MemberB};
  std::vector<std::string> Log;
  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
  TComPtr<TScriptedSelection> Selection = New<TScriptedSelection>();
};

TEST_F(ExecuteTasksLoad, EntriesListsAndSelectionLoadAndRunInOrder) {
  ASSERT_EQ(Load("<Block><Execute Statement='Out := 0'/>"
                 "<ExecuteTasks Unattended='1 = 2'>"
                 "<TaskCategory Identifier='Both'/><ExcludeTask Identifier='B'/>"
                 "<Task Identifier='B' Condition='1 = 2'/>"
                 "<BeforeInitTask><Execute Statement='Out := Out * 10 + 1'/></BeforeInitTask>"
                 "<SelectionSuspend><Resume.Timed Duration='-1'/></SelectionSuspend>"
                 "<BeforeExecuteTask><Execute Statement='Out := Out * 10 + 2'/></BeforeExecuteTask>"
                 "<AfterExecute><Execute Statement='Out := Out * 10 + 3'/></AfterExecute>"
                 "</ExecuteTasks></Block>"),
            "");
  EXPECT_EQ(Run(), 123);
  EXPECT_EQ(Log, (std::vector<std::string>{"A.Init", "A.Execute", "A.Final"}));
  EXPECT_EQ(Selection->Log, (std::vector<std::string>{"set", "clear"}));
}

TEST_F(ExecuteTasksLoad, TheGrammarRefusesMissingEntriesAndListsOutOfOrder) {
  for (const char* Body :
       {"<ExecuteTasks/>", "<ExecuteTasks><BeforeInit/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><AfterInit/><BeforeInit/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><BeforeExecute/><Task Identifier='B'/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><AfterExecute/><SelectionSuspend/></ExecuteTasks>"})
    EXPECT_NE(Load("<Block>" + std::string(Body) + "</Block>"), "") << Body;
  EXPECT_EQ(Load("<Block><ExecuteTasks><Task "
                 "Identifier='A'/><BeforeExecute/><AfterExecute/></ExecuteTasks></Block>"),
            "");
  EXPECT_EQ(Load("<Block><ExecuteTasks><ExcludeTaskCategory Identifier='Both'/></ExecuteTasks></Block>"), "");
  EXPECT_EQ(Load("<Block><ExecuteTasks><Task Identifier='A'/><SelectionRules><PropagateSelection/>"
                 "<PropagateSelection/></SelectionRules><BeforeInit/></ExecuteTasks></Block>"),
            "");
  EXPECT_NE(
      Load(
          "<Block><ExecuteTasks><Task Identifier='A'/><BeforeInit/><SelectionRules/></ExecuteTasks></Block>"),
      "");
}

TEST_F(ExecuteTasksLoad, UnknownCategoriesAndUnnamedTaskObjectsFailWithAMessage) {
  EXPECT_NE(Load("<Block><ExecuteTasks><TaskCategory Identifier='None'/></ExecuteTasks></Block>")
                .find("Category with name None not found"),
            std::string::npos);
  EXPECT_NE(
      Load(
          "<Block><ExecuteTasks><Task Identifier='A'/><AfterInitTask Identifier='T'/></ExecuteTasks></Block>")
          .find("The task object cannot be named \"T\""),
      std::string::npos);
}

// Tasks declared in the file itself, registered through the task declarations: the entries find them
// also when they are declared further down, and each runs its own parts.
class TaskProgramLoad : public LoaderFixture {
 protected:
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Loader = New<TProcessBlockXMLLoader>(nullptr, Root.STR.get(), &Routines, Decl.get());
    MakeInterfaced<TBasicProcessBlockInitializer, IProcessBlockInitializer>()->InitProcessBlockXMLLoader(
        *Loader);
    Loader->AddProcessItemXMLLoader(New<TExecuteTaskProcessItemXMLLoader>(
        TComPtr<IProcessingStateControl>(Host.Get()), nullptr, Decl.get()));
    Handler = New<TTestRootHandler>(*Loader, Root.R, false);
    Handler->Init();
  }
  void TearDown() override {
    LoaderFixture::TearDown();
    Decl.reset();
    Manager->ReleaseReferences();
  }
  static std::string Task(const char* Name, int Init, int Execute) {
    return std::string("<Task Identifier='") + Name + "'><Init><Execute Statement='Out := Out * 10 + " +
           std::to_string(Init) + "'/></Init><Block><Execute Statement='Out := Out * 10 + " +
           std::to_string(Execute) + "'/></Block></Task>";
  }

  Tarnic::Testing::TPools P;
  std::unique_ptr<TTaskManager> Manager = New<TTaskManager>(P.A);
  std::unique_ptr<TTaskDeclarations> Decl = New<TTaskDeclarations>(P.A, Manager.get());
  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
};

TEST_F(TaskProgramLoad, DeclaredTasksRunTheirPartsThroughExecuteTasks) {
  ASSERT_EQ(Load("<Procedures>" + Task("A", 1, 2) +
                 "</Procedures>"
                 "<Block><Execute Statement='Out := 0'/><ExecuteTasks>"
                 "<Task Identifier='A'/><Task Identifier='B' Condition='Out = 0'/>"
                 "<BeforeExecute><Execute Statement='Out := Out * 10 + 5'/></BeforeExecute>"
                 "</ExecuteTasks></Block>"),
            "");
  // B is declared nowhere: the name stays open until the file's end refuses it.
  EXPECT_NE(Tarnic::Testing::RaisedMessage<Exception>([&] { Decl->ResolveUnboundTasks(); }),
            "(nothing raised)");
}

// The roots run in the order of the entries, each task's parts in the order of the run.
TEST_F(TaskProgramLoad, TwoDeclaredTasksRunInTheOrderOfTheEntries) {
  ASSERT_EQ(Load("<Procedures>" + Task("A", 1, 2) + Task("B", 3, 4) +
                 "</Procedures>"
                 "<Block><Execute Statement='Out := 0'/><ExecuteTasks>"
                 "<Task Identifier='B'/><Task Identifier='A'/>"
                 "<BeforeExecute><Execute Statement='Out := Out * 10 + 5'/></BeforeExecute>"
                 "</ExecuteTasks></Block>"),
            "");
  Decl->ResolveUnboundTasks();
  EXPECT_EQ(Run(), 31542);  // Init B, Init A, BeforeExecute, Execute B, Execute A
}

}  // namespace
}  // namespace Vesk::LoaderTesting
