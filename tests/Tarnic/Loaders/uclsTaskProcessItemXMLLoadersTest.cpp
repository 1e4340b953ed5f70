// The Task.* statements in tasks declared by the file: loaded through the core list, run by an
// ExecuteTasks element of the file, with what each does to its task and the load errors of the places
// and attributes the statements refuse.
#include "Tarnic/Loaders/uclsTaskProcessItemXMLLoaders.h"

#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/ProcessingStateTestSupport.h"
#include "Tarnic/TaskTestSupport.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"

namespace Vesk::LoaderTesting {
namespace {

using Tarnic::Testing::Ascii;

// What statements report, one "target|text|markup" line each.
class TRecordingReporter final : public TInterfacedObject, public IMultiTargetReporter {
  VESK_CLASS(TRecordingReporter, TInterfacedObject)
 public:
  std::vector<std::string> Lines;
  void BeginReport() override {}
  void EndReport() override {}
  void Report(int32_t TargetIndex, const UnicodeString& Text, TMarkupKind MarkupKind) override {
    Lines.push_back(std::to_string(TargetIndex) + "|" + Ascii(Text) + "|" + std::to_string(int(MarkupKind)));
  }
  void ReportLabelValue(int32_t, const UnicodeString&, const UnicodeString&) override {}
  void SetDefaultTargetIndex(int32_t) override {}
  TComPtr<IReportItemIterator> GetIterator(int32_t) override { return nullptr; }
};

// Unattended runs never ask for a selection.
class TNoSelection final : public TInterfacedObject, public ITaskSelectionControl {
  VESK_CLASS(TNoSelection, TInterfacedObject)
 public:
  void SetTaskServices(const TComPtr<ITaskServices>&) override { ADD_FAILURE() << "selection asked for"; }
  void ClearTaskServices() override {}
};

// One target, "Main", at index 1.
class TOneTarget final : public TInterfacedObject, public IReportTargetRegister {
  VESK_CLASS(TOneTarget, TInterfacedObject)
 public:
  TComPtr<TRecordingReporter> Reporter = New<TRecordingReporter>();
  int32_t GetTargetIndex(const UnicodeString& Identifier) override {
    if (SameText(Identifier, u"Main")) return 1;
    throw EXmlLoader(u"Report target \"%s\" not found", {Identifier});
  }
  TComPtr<IMultiTargetReporter> GetReporter() override {
    return TComPtr<IMultiTargetReporter>(Reporter.Get());
  }
};

// Tasks declared in the file, run by an ExecuteTasks element of the file's block.
class TaskStatementLoad : public LoaderFixture {
 protected:
  TaskStatementLoad() : LoaderFixture(false, true) {}
  void Configure(TProcessBlockXMLLoader& L) override {
    L.SetProcessingStateControl(TComPtr<IProcessingStateControl>(Host.Get()));
    L.SetTaskSelectionControl(TComPtr<ITaskSelectionControl>(Selection.Get()));
    L.AddProcessItemXMLLoader(New<TNoExitLoader>());
  }
  void SetUp() override {
    LoaderFixture::SetUp();
    Root.R.AddLocal(u"W"_us, W.Ref(), Root.R.GetDataTypeInfo(u"TObject"_us), {sOk, sNoValue});
    // The script properties of tasks, which task variables are read through.
    Tarnic::TRegInfo Names;
    InitGeneratedRegNames(Names);
    RegisterGeneratedObjectFunctions(Root.R, *Root.STR, Names);
    Handler->Targets = Targets.Get();
    // <Probe Value='I '/> in a per-task list of task T logs "I name:description:hint:kind:status" when it
    // runs; <Probe Value='X'/> records the task's successful execute time.
    Probe->OnStart = [this](TElementContext& C) {
      UnicodeString Part;
      C.AttributeValue(Probe->Value, Part, RequiredAttribute);
      auto TaskVP = Probe->ProcessBlockControl()->GetExpressionValueProvider(u"T"_us, bxObject);
      Probe->AddProcessItem(
          C, nullptr, Tarnic::Testing::Do([this, TaskVP, Part = Ascii(Part)] {
            TObject* O = nullptr;
            TaskVP->GetValue(O);
            TTask* T = CheckedObjectCast<TTask>(O);
            if (Part == "X")
              ExecuteTimes.push_back(T->TaskManager()->GetSuccessfulExecuteTime(T->TaskInstance()));
            else
              Log.push_back(Part + Ascii(T->Name()) + ":" + Ascii(T->Description()) + ":" + Ascii(T->Hint()) +
                            ":" + std::to_string(T->Kind()) + ":" + std::to_string(T->Status()));
          }));
    };
  }

  // Loads Procedures as the file's declarations and runs the Roots through an ExecuteTasks element;
  // Out (from 0) as it ends, or the load or run error. After each task's Init and AfterInit parts a
  // per-task list logs "I name:description:hint:kind:status" and "A ..." respectively.
  std::string RunTasks(const std::string& Procedures, std::initializer_list<const char*> Roots) {
    std::string Entries;
    for (const char* Name : Roots) Entries += std::string("<Task Identifier='") + Name + "'/>";
    const std::string Error =
        Load("<Procedures>" + Procedures + "</Procedures><Block><Execute Statement='Out := 0'/>" +
             "<ExecuteTasks Unattended='1 = 1'>" + Entries +
             "<AfterInitTask Identifier='T'><Probe Value='I '/></AfterInitTask>"
             "<AfterAfterInitTask Identifier='T'><Probe Value='A '/></AfterAfterInitTask>"
             "<AfterExecuteTask Identifier='T'><Probe Value='X'/></AfterExecuteTask>"
             "</ExecuteTasks></Block>");
    if (!Error.empty()) return Error;
    try {
      return std::to_string(Run());
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
  }
  static std::string Task(const char* Name, const std::string& Parts) {
    return std::string("<Task Identifier='") + Name + "'>" + Parts + "</Task>";
  }
  static std::string Set(const char* Digit) {
    return std::string("<Execute Statement='Out := Out * 10 + ") + Digit + "'/>";
  }

  TComPtr<Tarnic::Testing::TTestProcessingState> Host = New<Tarnic::Testing::TTestProcessingState>();
  TComPtr<TNoSelection> Selection = New<TNoSelection>();
  TComPtr<TOneTarget> Targets = New<TOneTarget>();
  Tarnic::Testing::TVariable W;
  std::vector<std::string> Log;
  std::vector<double> ExecuteTimes;
};

TEST_F(TaskStatementLoad, ATaskDescribesItselfInItsInitAndAfterInitParts) {
  EXPECT_EQ(
      RunTasks(Task("A",
                    "<Init><Task.Description Expression=\"'Alpha'\"/><Task.Hint Expression=\"'first'\"/>"
                    "<Task.Kind Expression='1 - 1'/></Init>"
                    "<AfterInit><Task.Hint Expression=\"'second'\"/>"
                    "<Task.Description Expression=\"'Beta'\" Condition='1 = 2'/></AfterInit>"
                    "<Block><Task.SuccessfulExecuteTime Expression='45000.5'/>" +
                        Set("1") + "</Block>"),
               {"A"}),
      "1");
  const std::string Initialized = std::to_string(tsInitialized);
  EXPECT_EQ(Log, (std::vector<std::string>{"I A:Alpha:first:0:" + Initialized,
                                           "A A:Alpha:second:0:" + Initialized}));
  EXPECT_EQ(ExecuteTimes, (std::vector<double>{45000.5}));
}

// A failed mark stops the task before its execute part, and the task that requires it with it; a
// handled one needs no execute part either.
TEST_F(TaskStatementLoad, MarksSetTheStatusOfTheirTask) {
  EXPECT_EQ(
      RunTasks(Task("A", "<Init><Task.MarkFailed/></Init><Block>" + Set("1") + "</Block>") +
                   Task("B", "<Init><Task.AddDependency Task='A'/></Init><Block>" + Set("2") + "</Block>") +
                   Task("C", "<Init><Task.Mark Success='1 = 2'/></Init><Block>" + Set("3") + "</Block>") +
                   Task("D", "<Init><Task.Mark Success='1 = 1'/></Init><Block>" + Set("4") + "</Block>") +
                   Task("E", "<Init><Task.MarkUnhandled Condition='1 = 2'/></Init><Block>" + Set("5") +
                                 "<Task.MarkHandled/></Block>"),
               {"B", "C", "D", "E"}),
      "5");
  // B adds A while it initializes, so A's Init follows B's; the failed ones get no AfterInit part.
  const std::string Failed = std::to_string(tsFailed), Handled = std::to_string(tsHandled),
                    Initialized = std::to_string(tsInitialized);
  EXPECT_EQ(Log,
            (std::vector<std::string>{"I B:B::0:" + Initialized, "I A:A::0:" + Failed, "I C:C::0:" + Failed,
                                      "I D:D::0:" + Handled, "I E:E::0:" + Initialized, "A D:D::0:" + Handled,
                                      "A E:E::0:" + Initialized}));
}

TEST_F(TaskStatementLoad, AFailedAssertReportsMarksTheTaskFailedAndEndsThePart) {
  EXPECT_EQ(
      RunTasks(
          Task("A", "<Block><Task.Assert Expression='Out = 0'/>" + Set("1") +
                        "<Task.Assert Expression='Out = 0' FailMessage=\"'broken'\" FailTarget='Main'/>" +
                        Set("2") + "</Block>") +
              Task("B", "<Block><Task.Assert Expression='1 = 2'/>" + Set("3") + "</Block>"),
          {"A", "B"}),
      "1");
  EXPECT_EQ(Targets->Reporter->Lines, (std::vector<std::string>{"1|broken|" + std::to_string(int(mkError))}));
}

// A dependency added in Init runs first; its TaskInfo variable shows it in the later parts, and the
// iterations walk the tasks it requires (none) and those that need it (the task itself).
TEST_F(TaskStatementLoad, DependenciesAddedInInitRunFirstAndCanBeIterated) {
  EXPECT_EQ(
      RunTasks(Task("A", "<Block>" + std::string(Set("1")) + "</Block>") +
                   Task("B",
                        "<Init><Task.AddDependency Task='A' TaskInfo='Dep' IgnoreFailure='1 = 2'/></Init>"
                        "<Block><Task.Iterate.DependOnTasks Task='Dep' DependsOnTask='T'>" +
                            Set("8") +
                            "</Task.Iterate.DependOnTasks>"
                            "<Task.Iterate.NeededForTasks Task='Dep' NeededForTask='T' Condition='Out = 1'>" +
                            Set("7") + "<Break/>" + Set("9") + "</Task.Iterate.NeededForTasks></Block>"),
               {"B"}),
      "17");
}

// The TaskInfo variable is typed TTask: the later parts read the required task's members through it.
TEST_F(TaskStatementLoad, ATaskInfoVariableReadsTheRequiredTask) {
  EXPECT_EQ(
      RunTasks(Task("A", "<Init><Task.Description Expression=\"'Alpha'\"/></Init>") +
                   Task("B",
                        "<Init><Task.AddDependency Task='A' TaskInfo='Dep'/></Init><Block>"
                        "<Execute Statement='Out := Out * 10 + 1' Condition=\"Dep.Description = 'Alpha'\"/>"
                        "<Execute Statement='Out := Out * 10 + 2' Condition=\"Dep.Name = 'A'\"/>"
                        "<Execute Statement='Out := Out * 10 + 3' Condition='Dep is TTask'/></Block>"),
               {"B"}),
      "123");
}

// Marks and times that name their task by an expression stand anywhere; a task reference never
// acquired is released as nothing.
TEST_F(TaskStatementLoad, StatementsThatNameTheirTaskStandOutsideTasks) {
  EXPECT_EQ(
      Load("<Block><Task.MarkFailed Task='W' Condition='1 = 2'/><Task.Mark Task='W' Success='1 = 1' "
           "Condition='1 = 2'/><Task.SuccessfulExecuteTime Task='W' Expression='1.5' Condition='1 = 2'/>"
           "<Task.ReleaseTaskReference ReleaseObj='W' Free='1 = 1'/>"
           "<Task.Iterate.DependOnTasks Task='W' DependsOnTask='T' Condition='1 = 2'/></Block>"),
      "");
  Run();
  EXPECT_EQ(W.Status(), sNoValue);
  // A condition may name the iteration's variable: it is declared first.
  EXPECT_EQ(
      Load(
          "<Block><Task.Iterate.DependOnTasks Task='W' DependsOnTask='T' Condition='T is TObject'/></Block>"),
      "");
}

TEST_F(TaskStatementLoad, AKindOutsideTaskKindsIsARunError) {
  EXPECT_EQ(RunTasks(Task("A", "<Init><Task.Kind Expression='2'/></Init>"), {"A"}),
            "TTaskSetKindProcessItem: error acquiring TaskKind");
}

std::string Missing(const char* Attribute, const char* Element) {
  return std::string("Attribuut \"") + Attribute + "\" on element \"" + Element +
         "\" of namespace \"urn:morvane:script\" could not be found";
}

TEST_F(TaskStatementLoad, TaskStatementsAreRefusedOutsideTheirParts) {
  const std::string Within = "This operation is only allowed within a task";
  const std::string NotInit = "This operation is not allowed within the init part of a task";
  const std::string NotAfterInit = "This operation is not allowed within the afterinit part of a task";
  const std::string NotExecute = "This operation is not allowed within the execute part of a task";
  const struct {
    const char* Body;
    std::string Expected;
  } cases[] = {
      {"<Block><Task.MarkFailed/></Block>", LoadError("Task.MarkFailed", 93, Within)},
      {"<Block><Task.SuccessfulExecuteTime Expression='1.5'/></Block>",
       LoadError("Task.SuccessfulExecuteTime", 121, Within)},
      {"<Procedures><Task Identifier='P1'><Block><Task.Description Expression=\"'d'\"/></Block></Task>"
       "</Procedures>",
       LoadError("Task.Description", 145, NotExecute)},
      {"<Procedures><Task Identifier='P2'><Block><Task.Hint Expression=\"'h'\"/></Block></Task></Procedures>",
       LoadError("Task.Hint", 138, NotExecute)},
      {"<Procedures><Task Identifier='P3'><AfterInit><Task.Kind "
       "Expression='0'/></AfterInit></Task></Procedures>",
       LoadError("Task.Kind", 140, NotAfterInit)},
      {"<Procedures><Task Identifier='P4'><Init/><Block><Task.AddDependency Task='P4'/></Block></Task>"
       "</Procedures>",
       LoadError("Task.AddDependency", 147, NotExecute)},
      {"<Procedures><Task Identifier='P5'><AfterInit><Task.AcquireTaskReference Task='P5' RefObj='W'/>"
       "</AfterInit></Task></Procedures>",
       LoadError("Task.AcquireTaskReference", 162, NotAfterInit)},
      {"<Procedures><Task Identifier='P6'><Block><Task.AddReferencedDependency TaskReference='W'/></Block>"
       "</Task></Procedures>",
       LoadError("Task.AddReferencedDependency", 158, NotExecute)},
      // A failed assertion ends the part: an exit, which the place must allow.
      {"<Procedures><Task Identifier='P8'><Block><NoExit><Task.Assert Expression='1 = 1'/></NoExit></Block>"
       "</Task></Procedures>",
       LoadError("Task.Assert", 150, "Exit not allowed here")},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.Body), c.Expected) << c.Body;
}

TEST_F(TaskStatementLoad, AttributeErrorsOfTheTaskStatements) {
  const auto InInit = [](const char* Task) {
    return std::string("<Procedures><Task Identifier='") + Task + "'><Init>";
  };
  const std::string End = "</Init></Task></Procedures>";
  const struct {
    std::string Body;
    std::string Expected;
  } cases[] = {
      {InInit("Q1") + "<Task.AddDependency Task='Q1' Result='R'/>" + End,
       LoadError("Task.AddDependency", 150, Missing("ResultType", "Task.AddDependency"))},
      {InInit("Q2") +
           "<Task.AddDependency Task='Q2' Result='R' ResultType='Integer' DelayFinalization='1 = 1'/>" + End,
       LoadError("Task.AddDependency", 197, "DelayFinalization should not be used with task results")},
      {InInit("Q3") +
           "<Task.AddReferencedDependency TaskReference='W' Result='R' DelayFinalization='1 = 2'/>" + End,
       LoadError("Task.AddReferencedDependency", 194,
                 "DelayFinalization should not be used with task results")},
      {InInit("Q4") + "<Task.AddReferencedDependency IgnoreFailure='1 = 1'/>" + End,
       LoadError("Task.AddReferencedDependency", 161,
                 Missing("TaskReference", "Task.AddReferencedDependency"))},
      {InInit("Q5") + "<Task.AcquireTaskReference Task='Q5'/>" + End,
       LoadError("Task.AcquireTaskReference", 146, Missing("RefObj", "Task.AcquireTaskReference"))},
      {InInit("Q6") + "<Task.MarkHandled Success='1 = 1'/>" + End,
       LoadError("Task.MarkHandled", 143,
                 "Attribuut \"Success\" on element \"Task.MarkHandled\" of namespace \"urn:morvane:script\" "
                 "was not "
                 "expected")},
      {InInit("Q7") + "<Task.Assert Expression='1 = 1' FailTarget='Nope'/>" + End,
       LoadError("Task.Assert", 159, "Report target \"Nope\" not found")},
      {InInit("Q8") + "<Task.AddDependency Task='Q8' ResultType='Nope' Result='R'/>" + End,
       LoadError("Task.AddDependency", 168,
                 "Requested was a type named \"Nope\", but it could not be found")},
      {"<Block><Task.Iterate.DependOnTasks DependsOnTask='T'/></Block>",
       LoadError("Task.Iterate.DependOnTasks", 122, Missing("Task", "Task.Iterate.DependOnTasks"))},
      {"<Block><Task.ReleaseTaskReference/></Block>",
       LoadError("Task.ReleaseTaskReference", 103, Missing("ReleaseObj", "Task.ReleaseTaskReference"))},
      // The iteration's variable is known inside the element only.
      {"<Block><Task.Iterate.NeededForTasks Task='W' NeededForTask='T'/><Execute Statement='W := "
       "T'/></Block>",
       LoadError("Execute", 161, "Code \"W := T\" could not be parsed")},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.Body), c.Expected) << c.Body;
  // Without Result, DelayFinalization is fine; AcquireTaskReference needs no ReleaseObj.
  EXPECT_EQ(
      Load(InInit("Q9") + "<Task.AddDependency Task='Q9' DelayFinalization='1 = 1' InstanceObject='W'/>" +
           "<Task.AcquireTaskReference Task='Q9' RefObj='W'/>" + End),
      "");
}

}  // namespace
}  // namespace Vesk::LoaderTesting
