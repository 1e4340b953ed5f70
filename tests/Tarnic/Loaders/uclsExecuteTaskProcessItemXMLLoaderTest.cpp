// Tasks and categories declared in the file and run through ExecuteTasks elements: entries in document
// order, the lists at their points of the run, a selection suspend, task references across blocks, the
// Self of a task, and the exact load errors of these elements.
#include "Tarnic/Loaders/uclsExecuteTaskProcessItemXMLLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/ProcessingStateTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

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

// A task whose Init and Execute parts append a digit each to Out.
std::string Task(const char* Name, int Init, int Execute, const std::string& Inside = "") {
  return std::string("<Task Identifier='") + Name + "'>" + Inside +
         "<Init><Execute Statement='Out := Out * 10 + " + std::to_string(Init) +
         "'/></Init><Block><Execute Statement='Out := Out * 10 + " + std::to_string(Execute) +
         "'/></Block></Task>";
}

class TaskLoad : public LoaderFixture {
 protected:
  TaskLoad() : LoaderFixture(false, true) {}
  void Configure(TProcessBlockXMLLoader& L) override {
    L.SetProcessingStateControl(TComPtr<IProcessingStateControl>(Host.Get()));
    L.SetTaskSelectionControl(TComPtr<ITaskSelectionControl>(Selection.Get()));
  }
  // Out after loading and running Body, or the error of the load or the run.
  std::string LoadAndRun(const std::string& Body) {
    const std::string Error = Load(Body);
    if (!Error.empty()) return Error;
    try {
      return std::to_string(Run());
    } catch (const Exception& E) {
      return "run: " + Testing::ChainText(E);
    }
  }

  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
  TComPtr<TScriptedSelection> Selection = New<TScriptedSelection>();
};

const std::string AB =
    "<TaskCategories><Category Identifier='Both' Description='A and B'>"
    "<Task Identifier='A'/><Task Identifier='b' IgnoreFailure='true'/></Category>"
    "</TaskCategories><Procedures>" +
    Task("A", 1, 2) + Task("B", 3, 4) + "</Procedures>";

TEST_F(TaskLoad, EntriesListsAndSelectionLoadAndRunInOrder) {
  EXPECT_EQ(
      LoadAndRun(AB + "<Block><Execute Statement='Out := 0'/>"
                      "<ExecuteTasks Unattended='1 = 2'>"
                      "<TaskCategory Identifier='Both'/><ExcludeTask Identifier='B'/>"
                      "<Task Identifier='B' Condition='1 = 2'/>"
                      "<BeforeInitTask><Execute Statement='Out := Out * 10 + 5'/></BeforeInitTask>"
                      "<SelectionSuspend><Resume.Timed Duration='-1'/></SelectionSuspend>"
                      "<BeforeExecuteTask><Execute Statement='Out := Out * 10 + 6'/></BeforeExecuteTask>"
                      "<AfterExecute><Execute Statement='Out := Out * 10 + 7'/></AfterExecute>"
                      "</ExecuteTasks></Block>"),
      "51627");
  EXPECT_EQ(Selection->Log, (std::vector<std::string>{"set", "clear"}));
}

// The roots run in the order of the entries; a name may come before its declaration and in another case.
TEST_F(TaskLoad, TasksDeclaredAnywhereInTheFileRunInTheOrderOfTheEntries) {
  EXPECT_EQ(
      LoadAndRun("<Procedures><Procedure Identifier='Run'><Block><ExecuteTasks Unattended='1 = 1'>"
                 "<Task Identifier='b'/><Task Identifier='A'/>"
                 "<BeforeExecute><Execute Statement='Out := Out * 10 + 5'/></BeforeExecute>"
                 "</ExecuteTasks></Block></Procedure>" +
                 Task("A", 1, 2) + Task("B", 3, 4) +
                 "</Procedures><Block><Execute Statement='Out := 0'/><Execute Statement='Run'/></Block>"),
      "31542");
  // A task of a routine's own block is found from inside the routine, and the routine's ExecuteTasks
  // may also name the program's tasks.
  EXPECT_EQ(
      LoadAndRun("<Procedures>" + Task("A", 1, 2) + "<Procedure Identifier='Run'><Procedures>" +
                 Task("Inner", 8, 9) +
                 "</Procedures><Block><ExecuteTasks Unattended='1 = 1'><Task Identifier='Inner'/>"
                 "<Task Identifier='A'/></ExecuteTasks></Block></Procedure>"
                 "</Procedures><Block><Execute Statement='Out := 0'/><Execute Statement='Run'/></Block>"),
      "8192");
}

// A task joins categories of its enclosing block; categories of a routine live as long as the program.
TEST_F(TaskLoad, CategoriesCollectTheirMembersInOrder) {
  EXPECT_EQ(LoadAndRun("<TaskCategories><Category Identifier='Late'/></TaskCategories><Procedures>" +
                       Task("A", 1, 2, "<Category Identifier='late'/>") + Task("B", 3, 4) +
                       Task("C", 5, 6, "<Category Identifier='Late' IgnoreFailure='false'/>") +
                       "</Procedures><Block><Execute Statement='Out := 0'/><ExecuteTasks Unattended='1 = 1'>"
                       "<TaskCategory Identifier='Late'/></ExecuteTasks></Block>"),
            "1526");
  EXPECT_EQ(
      LoadAndRun("<Procedures><Procedure Identifier='Run'>"
                 "<TaskCategories><Category Identifier='Mine'><Task Identifier='B'/></Category>"
                 "</TaskCategories><Procedures>" +
                 Task("B", 3, 4) +
                 "</Procedures><Block><ExecuteTasks Unattended='1 = 1'><TaskCategory Identifier='Mine'/>"
                 "</ExecuteTasks></Block></Procedure></Procedures>"
                 "<Block><Execute Statement='Out := 0'/><Execute Statement='Run'/>"
                 "<Execute Statement='Run'/></Block>"),
      "3434");
}

TEST_F(TaskLoad, TheGrammarRefusesMissingEntriesAndListsOutOfOrder) {
  for (const char* Body :
       {"<ExecuteTasks/>", "<ExecuteTasks><BeforeInit/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><AfterInit/><BeforeInit/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><BeforeExecute/><Task Identifier='B'/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><AfterExecute/><SelectionSuspend/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><BeforeInit/><SelectionRules/></ExecuteTasks>"})
    EXPECT_THAT(Load(AB + "<Block>" + Body + "</Block>"), WrappedAs("*Unexpected*")) << Body;
  for (const char* Body :
       {"<ExecuteTasks><Task Identifier='A'/><BeforeExecute/><AfterExecute/></ExecuteTasks>",
        "<ExecuteTasks><ExcludeTaskCategory Identifier='Both'/></ExecuteTasks>",
        "<ExecuteTasks><Task Identifier='A'/><SelectionRules><PropagateSelection/><PropagateSelection/>"
        "</SelectionRules><BeforeInit/></ExecuteTasks>"})
    EXPECT_EQ(Load(AB + "<Block>" + Body + "</Block>"), "") << Body;
}

// EnumerateTasks runs its body once for every task of the run, with the task under its own name.
TEST_F(TaskLoad, EnumerateTasksVisitsEveryTaskOfTheRun) {
  EXPECT_EQ(LoadAndRun(AB + "<Block><Execute Statement='Out := 0'/><ExecuteTasks Unattended='1 = 1'>"
                            "<TaskCategory Identifier='Both'/><AfterInit><EnumerateTasks Identifier='Each'>"
                            "<Execute Statement='Out := Out * 10 + 8' Condition='Each is TTask'/>"
                            "</EnumerateTasks></AfterInit></ExecuteTasks></Block>"),
            "138824");
}

// Each per-task list sees the task it runs for under its own name, known only inside the list.
TEST_F(TaskLoad, APerTaskListNamesItsTask) {
  Probe->OnStart = [&](TElementContext&) {
    TIdentifierRegister* R = Probe->ProcessBlockControl()->GetIdentifierRegister();
    PRegistrationBaseRecord Found = nullptr;
    ASSERT_TRUE(R->FindQualifiedDeep(u"Current"_us, nullptr, Found));
    EXPECT_EQ(Found->RecRegistrationType, cObject);
  };
  EXPECT_EQ(Load(AB + "<Block><ExecuteTasks><Task Identifier='A'/>"
                      "<BeforeInitTask Identifier='Current'><Probe/></BeforeInitTask>"
                      "<AfterInitTask Identifier='Current'><Probe/></AfterInitTask></ExecuteTasks></Block>"),
            "");
  EXPECT_THAT(Load(AB + "<Block><ExecuteTasks><Task Identifier='A'/><BeforeInitTask Identifier='Current'/>"
                        "</ExecuteTasks><Execute Statement='Out := Current'/></Block>"),
              WrappedAs("*Code \"Out := Current\" could not be parsed*"));
}

// SelfConstruction builds one object per instance at the start of its Init part; the task's names
// resolve on it, and it is freed with the instance.
TEST_F(TaskLoad, ATaskBuildsItsSelfForEachInstance) {
  EXPECT_EQ(LoadAndRun("<Type><DataClass Identifier='TCounter'><Field Identifier='Start' DataType='int32'/>"
                       "</DataClass></Type><Procedures>"
                       "<Task Identifier='A' SelfType='TCounter' SelfConstruction='TCounter.Create(4)'>"
                       "<Init><Execute Statement='Out := Out * 10 + Start'/>"
                       "<Execute Statement='Start := Start + 1'/></Init>"
                       "<Block><Execute Statement='Out := Out * 10 + Self.Start'/></Block></Task>"
                       "</Procedures><Block><Execute Statement='Out := 0'/><ExecuteTasks Unattended='1 = 1'>"
                       "<Task Identifier='A'/></ExecuteTasks><ExecuteTasks Unattended='1 = 1'>"
                       "<Task Identifier='A'/></ExecuteTasks></Block>"),
            "4545");
  // A construction that delivers no object ends the run with the engine's message.
  EXPECT_THAT(
      LoadAndRun("<Variables><Variable Identifier='Nothing' Type='TObject'/></Variables>"
                 "<Procedures><Task Identifier='A' SelfConstruction='Nothing'/></Procedures>"
                 "<Block><ExecuteTasks Unattended='1 = 1'><Task Identifier='A'/></ExecuteTasks></Block>"),
      WrappedAs("run: *Error creating task self*"));
}

// Every error names the element and its position (after the 69 characters of the document's start).
TEST_F(TaskLoad, LoadErrorsOfTasksAndCategories) {
  const struct {
    std::string Body;
    std::string Expected;
  } Cases[] = {
      {"<Procedures><Task Identifier='A'/><Task Identifier='a'/></Procedures>",
       LoadError("Task", 124, "Task \"a\" already exists")},
      {"<TaskCategories><Category Identifier='C'/><Category Identifier='c'/></TaskCategories>",
       LoadError("Category", 136, "Category with name c already exists")},
      {"<Procedures><Task Identifier='A'><Category Identifier='None'/></Task></Procedures>",
       LoadError("Category", 130, "Category with name None not found")},
      {"<Block><ExecuteTasks><TaskCategory Identifier='None'/></ExecuteTasks></Block>",
       LoadError("TaskCategory", 122, "Category with name None not found")},
      {"<Block><ExecuteTasks><Task Identifier='Missing'/></ExecuteTasks></Block>",
       LoadError("Program", 154, "Task \"Missing\" is not implemented", "end", "urn:morvane:packages")},
      {"<TaskCategories><Category Identifier='C'><Task Identifier='Missing'/></Category></TaskCategories>",
       LoadError("Program", 179, "Task \"Missing\" is not implemented", "end", "urn:morvane:packages")},
      {"<TaskCategories><Category><Task Identifier='A'/></Category></TaskCategories>",
       LoadError(
           "Category", 95,
           "Attribuut \"Identifier\" on element \"Category\" of namespace \"urn:morvane:script\" could not "
           "be found")},
      {"<TaskCategories><Category Identifier='C'><Task Identifier='A' IgnoreFailure='maybe'/></Category>"
       "</TaskCategories>",
       LoadError(
           "Task", 153,
           "Attribuut \"IgnoreFailure\" on element \"Task\" of namespace \"urn:morvane:script\" could not be "
           "converted")},
      {"<Procedures><Task Identifier='A' SelfType='NoSuchType' SelfConstruction='nil'/></Procedures>",
       LoadError("Task", 147, "Requested was a type named \"NoSuchType\", but it could not be found")},
      {"<Procedures><Task Identifier='A' SelfType='Integer' SelfConstruction='nil'/></Procedures>",
       LoadError("Task", 144, "\"Integer\" is not a class type")},
      {"<Procedures><Task Identifier='A' SelfConstruction='1 + 2'/></Procedures>",
       LoadError("Task", 127,
                 "Attribuut \"SelfConstruction\" on element \"Task\" of namespace "
                 "\"urn:morvane:script\" delivers no object")},
      {"<Procedures><Task Identifier='A' SelfConstruction='NoSuchClass.Create'/></Procedures>",
       LoadError("Task", 140, "Code \"NoSuchClass.Create\" could not be parsed")},
      {"<Procedures><Task Identifier='A'><Block/><Finalization/><Init/></Task></Procedures>",
       LoadError("Init", 131, "Invalid operation: taskfase")},
      {"<Block><EnumerateTasks Identifier='T'/></Block>",
       LoadError("EnumerateTasks", 107, "Iterate task can only be called within an ExecuteTask element")},
  };
  for (const auto& C : Cases) EXPECT_EQ(Load(C.Body), C.Expected) << C.Body;
}

// Statement loaders reach the task around them: its task object, only in the parts they allow.
TEST_F(TaskLoad, TheEnclosingTaskIsGivenToTheStatementsOfItsParts) {
  std::vector<std::string> Seen;
  Probe->OnStart = [&](TElementContext&) {
    TTask* Task = Probe->ProcessBlockControl()->GetTaskForFase(1 | 4);
    Seen.push_back(Tarnic::Testing::Ascii(Task->TaskClass()->RecName));
    // The same object is the task's constant, under the name its Task attribute gives.
    PRegistrationBaseRecord Found = nullptr;
    TIdentifierRegister* R = Probe->ProcessBlockControl()->GetIdentifierRegister();
    if (R->FindQualifiedDeep(u"Me"_us, nullptr, Found) || R->FindQualifiedDeep(u"Task"_us, nullptr, Found))
      Seen.back() += Found->RecRegistrationType == cObject ? " object" : " other";
  };
  EXPECT_EQ(Load("<Procedures><Task Identifier='First'><Init><Probe/></Init></Task>"
                 "<Task Identifier='Second' Task='Me'><Block><Probe/></Block></Task></Procedures>"),
            "");
  EXPECT_EQ(Seen, (std::vector<std::string>{"First object", "Second object"}));
  EXPECT_EQ(Load("<Procedures><Task Identifier='First'><AfterInit><Probe/></AfterInit></Task></Procedures>"),
            LoadError("Probe", 124, "This operation is not allowed within the afterinit part of a task"));
}

// After any of these failures the next load in the same loader starts clean (and nothing leaks).
TEST_F(TaskLoad, AFailedLoadLeavesNothingBehind) {
  EXPECT_NE(Load(AB + "<Procedures><Task Identifier='Half'><Variables><Variable Identifier='x'/></Variables>"
                      "<Init><Execute Statement='x := 1'/><Execute Statement='nosuchname'/></Init></Task>"
                      "</Procedures>"),
            "");
  EXPECT_NE(Load(AB +
                 "<Procedures><Procedure Identifier='P'><TaskCategories><Category Identifier='Mine'/>"
                 "</TaskCategories><Procedures>" +
                 Task("Inner", 1, 2) +
                 "</Procedures><Block><Execute Statement='Out := nosuchname'/></Block>"
                 "</Procedure></Procedures>"),
            "");
  EXPECT_EQ(LoadAndRun(AB + "<Block><Execute Statement='Out := 0'/><ExecuteTasks Unattended='1 = 1'>"
                            "<TaskCategory Identifier='Both'/></ExecuteTasks></Block>"),
            "1324");
}

}  // namespace
}  // namespace Vesk::LoaderTesting
