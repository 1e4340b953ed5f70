// The main window over the real script world, offscreen: loading from the command line and by a drop,
// running, pausing and resuming, terminating, failures, saving reports and configuration.
#include "Zolvane/Qt/ufrmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsExceptions.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"
#include "Zolvane/Qt/uclsDesktopApplication.h"
#include "Zolvane/Qt/uclsDeviceArrivalMonitor.h"
#include "Zolvane/Qt/uclsRichEdit.h"
#include "Zolvane/Qt/uclsStatusbarPainter.h"
#include "Zolvane/Qt/uclsTaskSelectionTree.h"
#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"
#include "Zolvane/Qt/ufrmExceptionDialog.h"

namespace Vesk {
namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// With MORVANE_SCREENSHOTS naming a folder, Widget's picture goes there as Name.png, to be looked at.
void Snapshot(QWidget& Widget, const char* Name) {
  const QString folder = qEnvironmentVariable("MORVANE_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QApplication::processEvents();
  Widget.grab().save(folder + u'/' + QString::fromLatin1(Name) + QStringLiteral(".png"));
}

// A message box as the window shows it, photographed (for the screenshots) and closed again.
void SnapshotMessage(QWidget& Window, const QString& Text, const char* Name) {
  if (qEnvironmentVariable("MORVANE_SCREENSHOTS").isEmpty()) return;
  QMessageBox box(QMessageBox::Warning, Window.windowTitle(), Text, QMessageBox::Ok, &Window);
  box.show();
  Snapshot(box, Name);
}

// Serves Qt's events until Done holds; false after TimeoutMs.
bool ServeEventsUntil(const std::function<bool()>& Done, int TimeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!Done()) {
    if (timer.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

std::string Program(const std::string& Targets, const std::string& Body) {
  return "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
         "           xmlns:R='urn:morvane:script-report'>\n" +
         Targets + "<Block>\n" + Body + "</Block>\n</P:Program>\n";
}
const std::string cOneTarget =
    "<P:ReportTargets><P:Target Identifier='Main' Description='Greeting'/></P:ReportTargets>\n";
const std::string cTwoTargets =
    "<P:ReportTargets><P:Target Identifier='Main' Description='Greeting'/>"
    "<P:Target Identifier='Log' Description='Run log'/></P:ReportTargets>\n";
std::string Say(const std::string& Text, const std::string& Target = "") {
  return "<R:Reporter.Information" + (Target.empty() ? "" : " Target='" + Target + "'") + " Text=\"'" + Text +
         "'\"/>\n";
}

class TShutdownRecorder : public TInterfacedObject, public IShutdownBackend {
 public:
  void Shutdown(const UnicodeString& Message, uint32_t, bool) override { Calls.push_back(ToUTF8(Message)); }
  std::vector<std::string> Calls;
};

class MainWindow : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Window = std::make_unique<TfrmMain>();
    Window->SetExceptionPresenter([this](std::exception_ptr E) { Shown.push_back(E); });
    WriteFile("hello.xml", Program(cOneTarget, Say("Hello from Morvane") + Say("Done.")));
    WriteFile("two.xml", Program(cTwoTargets, Say("first page") + Say("second page", "Log")));
    WriteFile(
        "pause.xml",
        Program(cOneTarget, Say("before") + "<Suspend><Resume.ResumeRequest/></Suspend>\n" + Say("after")));
    WriteFile("fail.xml",
              Program("", Say("before") + "<R:Reporter.Information Text='IntToStr(1 div 0)'/>\n"));
    WriteFile("endless.xml",
              Program(cOneTarget,
                      Say("start") +
                          "<ForLoop Indexer='i' From='1' To='2000000000'><ExitOnAbortRequest/></ForLoop>\n" +
                          Say("after the loop")));
    // A script that never looks at the terminate request: only an arriving device ends its wait.
    WriteFile(
        "deaf.xml",
        Program(cOneTarget, Say("started") +
                                "<Suspend><Resume.EventHandle Handle='DeviceArrivalEvent'/></Suspend>\n" +
                                Say("ended")));
  }
  void TearDown() override {
    Window.reset();
    Shown.clear();
    TempDirTest::TearDown();
  }

  void CommandLine(std::vector<std::string> Arguments) {
    std::vector<UnicodeString> args{u"morvane"_us};
    for (const std::string& a : Arguments) args.push_back(U(a));
    Window->ApplyCommandLine(args);
  }
  bool WaitForRun() {
    return ServeEventsUntil([this] { return Window->RunFinished() && Window->ExecuteState() == esStop; });
  }
  // The run thread posts the controls' update after it changes the state, so the window shows a pause
  // a moment after the state reads paused: until then Execute is not yet Resume.
  bool WaitForPauseShown() {
    return ServeEventsUntil([this] {
      return Window->ExecuteState() == esPaused && Window->Action("actExecute")->text() == "Resume";
    });
  }
  QString PageText(int32_t Index = 0) { return Window->ReportPage(Index).toPlainText(); }
  // The message of the one exception shown, with its inner ones after " / ".
  std::string ShownMessages() {
    if (Shown.size() != 1) return "shown " + std::to_string(Shown.size()) + " exceptions";
    try {
      std::rethrow_exception(Shown[0]);
    } catch (const Exception& e) {
      std::string text = ToUTF8(e.ClassName()) + ": " + ToUTF8(e.Message());
      for (const Exception* inner = e.InnerException(); inner; inner = inner->InnerException())
        text += " / " + ToUTF8(inner->ClassName()) + ": " + ToUTF8(inner->Message());
      return text;
    } catch (...) {
      return "not an Exception";
    }
  }
  template <class T>
  T* Child(const char* Name) {
    return Window->findChild<T*>(QString::fromLatin1(Name));
  }
  QTabWidget* Tabs() { return Child<QTabWidget>("PageControlMain"); }
  bool TasksTabVisible() { return Tabs()->isTabVisible(3); }

  std::unique_ptr<TfrmMain> Window;
  std::vector<std::exception_ptr> Shown;
};

TEST_F(MainWindow, StartsWithNothingLoadedAndOnlyFileSelectionOffered) {
  EXPECT_EQ(Window->ExecuteState(), esStop);
  EXPECT_FALSE(Window->ProgramLoaded());
  EXPECT_TRUE(Window->Action("actGetfile")->isEnabled());
  for (const char* name :
       {"actLoad", "actLoadAndExecute", "actExecute", "actStopExecution", "actSaveReports", "actSaveReport"})
    EXPECT_FALSE(Window->Action(name)->isEnabled()) << name;
  EXPECT_EQ(Window->Action("actExecute")->text(), "Execute");
  EXPECT_EQ(Tabs()->tabText(0), "Reports");
  EXPECT_FALSE(TasksTabVisible());
  EXPECT_TRUE(Child<QCheckBox>("chkOptimize")->isChecked());
  EXPECT_TRUE(Window->windowTitle().startsWith("Morvane"));
  // Execute without a program.
  Window->Action("actExecute")->setEnabled(true);
  Window->Action("actExecute")->trigger();
  EXPECT_EQ(ShownMessages(), "Exception: No process");
}

TEST_F(MainWindow, TheCommandLineLoadsRunsAndSavesTheReport) {
  CommandLine({Path("hello.xml"), "-ReportPath", "out", "-Execute"});
  ASSERT_TRUE(Window->ProgramLoaded());
  EXPECT_EQ(Child<QLineEdit>("edFilename")->text(), Q(Path("hello.xml")));
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  ASSERT_EQ(Window->ReportPageCount(), 1);
  EXPECT_EQ(Child<QTabWidget>("pcReport")->tabText(0), "Greeting");
  // One target: its tab is not shown.
  EXPECT_TRUE(Child<QTabWidget>("pcReport")->tabBar()->isHidden());
  EXPECT_EQ(PageText(), "Hello from Morvane\nDone.\n");
  // "-ReportPath" checks "Save report after execute": relative to the program's folder.
  EXPECT_TRUE(Child<QCheckBox>("chAutoSave")->isChecked());
  const std::string saved = ReadFile("out/Greeting.rtf");
  EXPECT_EQ(saved.rfind("{\\rtf1", 0), 0u) << saved;
  EXPECT_NE(saved.find("Hello from Morvane"), std::string::npos);
  // A second run from the window replaces the page.
  EXPECT_TRUE(Window->Action("actExecute")->isEnabled());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "Hello from Morvane\nDone.\n");
}

TEST_F(MainWindow, CommandLineErrorsRaise) {
  EXPECT_THROW(CommandLine({"-Nonsense"}), Exception);
  EXPECT_THROW(CommandLine({Path("missing.xml")}), EXmlFileLoader);
  EXPECT_FALSE(Window->ProgramLoaded());
}

TEST_F(MainWindow, ADroppedFileLoadsUnlessARunIsActive) {
  auto drop = [this](const std::string& File) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(File))});
    // Straight to the window: the application would route a drop to the target of a real drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(Window.get())->event(&enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(Window.get())->event(&event);
  };
  drop(Path("two.xml"));
  ASSERT_TRUE(Window->ProgramLoaded()) << ShownMessages() << ToUTF8(Window->Filename());
  EXPECT_EQ(Window->Filename(), Name("two.xml"));
  ASSERT_EQ(Window->ReportPageCount(), 2);
  auto* pages = Child<QTabWidget>("pcReport");
  EXPECT_EQ(pages->tabText(1), "Run log");
  EXPECT_FALSE(pages->tabBar()->isHidden());
  EXPECT_TRUE(Window->Action("actSaveReports")->isEnabled());

  drop(Path("pause.xml"));
  ASSERT_EQ(Window->ReportPageCount(), 1);
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForPauseShown());
  // While a run is active a drop only changes the file name.
  drop(Path("hello.xml"));
  EXPECT_EQ(Window->Filename(), Name("hello.xml"));
  EXPECT_EQ(Window->ReportPageCount(), 1);
  EXPECT_FALSE(Window->Action("actLoad")->isEnabled());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "before\nafter\n");
}

TEST_F(MainWindow, PauseShowsResumeAndExecuteResumes) {
  CommandLine({Path("pause.xml")});
  QAction* execute = Window->Action("actExecute");
  execute->trigger();
  ASSERT_TRUE(WaitForPauseShown());
  // The page takes the first batch while the script waits.
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "before\n"; })) << PageText().toStdString();
  EXPECT_EQ(execute->text(), "Resume");
  EXPECT_TRUE(execute->isEnabled());
  EXPECT_TRUE(Window->Action("actStopExecution")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>("chDebuggingMode")->isEnabled());
  execute->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "before\nafter\n");
  EXPECT_EQ(execute->text(), "Execute");
  EXPECT_TRUE(Child<QCheckBox>("chDebuggingMode")->isEnabled());
}

TEST_F(MainWindow, TerminateAsksTheScriptToStop) {
  CommandLine({Path("endless.xml")});
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "start\n"; }));
  EXPECT_EQ(Window->Action("actExecute")->text(), "Busy");
  EXPECT_FALSE(Window->Action("actExecute")->isEnabled());
  Window->Action("actStopExecution")->trigger();
  // Disabled at once, before the script has reacted.
  EXPECT_FALSE(Window->Action("actStopExecution")->isEnabled());
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(PageText(), "start\n");
}

TEST_F(MainWindow, ClosingDuringAPauseEndsTheWorker) {
  CommandLine({Path("pause.xml")});
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForPauseShown());
  // The pause listens only to the un-pause event: the window resumes it so that the worker ends.
  Window.reset();
  SUCCEED();
}

// Closing resumes a pause; a worker that reaches its pause only after that resets the event first: the
// window gives the resume again once the pause shows itself. Here the worker goes on to its pause only
// once the close has resumed; should the pause then wait for ever, it is resumed after a while, and the
// test fails instead of hanging.
TEST_F(MainWindow, ClosingEndsAPauseThatBeginsAfterTheClose) {
  WriteFile("late.xml",
            Program(cOneTarget, Say("waiting") + "<Suspend><Resume.EventHandle Handle='DeviceArrivalEvent'/>"
                                                 "</Suspend>\n<Pause/>\n"));
  CommandLine({Path("late.xml")});
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "waiting\n"; })) << ShownMessages();
  const uint64_t UnPause = Window->Services().GetUnPauseEvent(), Arrival = Window->DeviceArrivalEvent();
  std::atomic<bool> Closed{false}, Rescued{false};
  std::thread Device([&] {
    EXPECT_EQ(WaitForHandle(UnPause, 60000), WAIT_OBJECT_0);
    SetEventHandle(Arrival);
    for (int I = 0; I < 5000 && !Closed; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!Closed) {
      Rescued = true;
      SetEventHandle(UnPause);
    }
  });
  Window.reset();
  Closed = true;
  Device.join();
  EXPECT_FALSE(Rescued) << "the pause waited for the resume that the close had given before it began";
}

// A load builds the new program beside the loaded one: one that fails costs nothing of what is there.
TEST_F(MainWindow, AFailedLoadKeepsTheLoadedProgramAndItsPages) {
  std::vector<std::string> messages;
  Window->SetMessagePresenter([&](const QString& Text) { messages.push_back(Text.toStdString()); });
  Window->show();
  CommandLine({Path("two.xml"), "-Execute"});
  ASSERT_TRUE(WaitForRun());
  ASSERT_EQ(Window->ReportPageCount(), 2);
  auto* pages = Child<QTabWidget>("pcReport");
  auto kept = [&] {
    EXPECT_TRUE(Window->ProgramLoaded());
    EXPECT_EQ(Window->LoadedFilename(), U(Path("two.xml")));
    ASSERT_EQ(Window->ReportPageCount(), 2);
    EXPECT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(1), "Run log");
    EXPECT_EQ(PageText(0), "first page\n");
    EXPECT_EQ(PageText(1), "second page\n");
    for (const char* name : {"actExecute", "actSaveReports", "actSaveReport", "actLoad"})
      EXPECT_TRUE(Window->Action(name)->isEnabled()) << name;
  };
  // The report targets are read before the body fails.
  WriteFile("bad.xml", Program(cOneTarget, "<Nonsense/>\n"));
  Child<QLineEdit>("edFilename")->setText(Q(Path("bad.xml")));
  Window->Action("actLoad")->trigger();
  EXPECT_EQ(
      ShownMessages().rfind("EXmlFileLoader: Could not load program file: \"" + Path("bad.xml") + "\" / ", 0),
      0u)
      << ShownMessages();
  kept();
  // The place of the fault is a position, as a run's are.
  ASSERT_EQ(Shown.size(), 1u);
  TfrmExceptionDialog dialog(nullptr, {});
  std::vector<QString> said;
  dialog.SetMessagePresenter([&](const QString& Text) { said.push_back(Text); });
  dialog.SetExceptionObject(Shown[0]);
  QTreeWidgetItem* position = nullptr;
  for (QTreeWidgetItemIterator it(dialog.Tree()); *it && !position; ++it)
    if ((*it)->data(0, TfrmExceptionDialog::cNodeKindRole).toInt() == eiStackInfo) position = *it;
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cFileRole).toString(), Q(Path("bad.xml")));
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cLineRole).toInt(), 5);
  EXPECT_EQ(position->text(0).toStdString().rfind("bad.xml (line: 5, column: ", 0), 0u) << position->text(0).toStdString();
  dialog.OpenPosition(position);
  EXPECT_EQ(said.size(), 1u);

  // A name that names no file: the user reads what happened, the pages stay.
  Shown.clear();
  Child<QLineEdit>("edFilename")->setText(Q(Path("missing.xml")));
  Window->Action("actLoad")->trigger();
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(messages, std::vector<std::string>{"The file \"" + Path("missing.xml") + "\" does not exist"});
  kept();
  Snapshot(*Window, "item1-failed-load-keeps-pages");
  SnapshotMessage(*Window, Q(messages.back()), "item1-failed-load-message");

  // A load that stands replaces the program and its pages.
  Child<QLineEdit>("edFilename")->setText(Q(Path("hello.xml")));
  Window->Action("actLoad")->trigger();
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(Window->LoadedFilename(), U(Path("hello.xml")));
  EXPECT_EQ(Window->ReportPageCount(), 1);
  EXPECT_EQ(pages->count(), 1);
  EXPECT_EQ(pages->tabText(0), "Greeting");
}

TEST_F(MainWindow, AFailedRunShowsItsExceptionAndDoesNotShutDown) {
  auto recorder = MakeInterfaced<TShutdownRecorder, IShutdownBackend>();
  TComPtr<IShutdownBackend> previous = SetShutdownBackend(recorder);
  CommandLine({Path("fail.xml"), "-ShutDownOnTerminate", "-Execute"});
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(ShownMessages(), "EDivByZero: Division by zero");
  EXPECT_EQ(PageText(), "before\n");
  auto* calls = &static_cast<TShutdownRecorder*>(recorder.Get())->Calls;
  EXPECT_TRUE(calls->empty());
  // A run that ends well shuts down as asked.
  Shown.clear();
  Window->LoadProgram(Name("hello.xml"));
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(*calls, std::vector<std::string>{"Morvane wants to shutdown"});
  SetShutdownBackend(previous);
}

TEST_F(MainWindow, SaveReportAsksForTheFileOfTheActivePage) {
  CommandLine({Path("two.xml"), "-ActivateReportTarget", "log"});
  EXPECT_EQ(Child<QTabWidget>("pcReport")->currentIndex(), 1);
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  std::string proposed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    proposed = dialog->selectedFiles().value(0).toStdString();
    dialog->selectFile(Q(Path("chosen.rtf")));
    static_cast<QDialog*>(dialog)->accept();
  });
  Window->Action("actSaveReport")->trigger();
  EXPECT_NE(proposed.find("Run log.rtf"), std::string::npos) << proposed;
  EXPECT_EQ(ReadFile("chosen.rtf"), Window->ReportPage(1).Page().Document());
  EXPECT_NE(ReadFile("chosen.rtf").find("second page"), std::string::npos);
}

TEST_F(MainWindow, SaveAllReportsProposesTheProgramsFolderAndSkipsACancelledPage) {
  CommandLine({Path("two.xml"), "-Execute"});
  ASSERT_TRUE(WaitForRun());
  std::vector<std::string> proposed;
  bool first = true;
  std::function<void()> answer = [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return QTimer::singleShot(5, answer);
    proposed.push_back(dialog->selectedFiles().value(0).toStdString());
    if (first) {
      first = false;
      static_cast<QDialog*>(dialog)->reject();
      QTimer::singleShot(5, answer);
    } else {
      dialog->selectFile(Q(Path("sub/log.rtf")));
      static_cast<QDialog*>(dialog)->accept();
    }
  };
  QTimer::singleShot(0, answer);
  Window->Action("actSaveReports")->trigger();
  EXPECT_EQ(proposed, (std::vector<std::string>{Path("Greeting.rtf"), Path("Run log.rtf")}));
  EXPECT_NE(ReadFile("sub/log.rtf").find("second page"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("Greeting.rtf")));
}

TEST_F(MainWindow, ConfigIsLoadedFromAFileKeptOnLoadAndSaved) {
  auto* config = Child<QPlainTextEdit>("edConfig");
  QAction* preserve = Window->Action("actConfigPreserveOnLoad");
  // A name that names no file leaves the page as it is.
  config->setPlainText("kept");
  Window->LoadConfigFile(Name("missing.ini"), true);
  EXPECT_EQ(config->toPlainText(), "kept");
  EXPECT_FALSE(preserve->isChecked());
  WriteFile("a.ini", "[Section]\nKey=Wert \xC3\xA4\n");
  Window->LoadConfigFile(Name("a.ini"), true);
  EXPECT_EQ(Child<QLineEdit>("edConfigFilename")->text(), Q(Path("a.ini")));
  EXPECT_EQ(config->toPlainText(), QString::fromUtf8("[Section]\nKey=Wert \xC3\xA4\n"));
  EXPECT_TRUE(preserve->isChecked());
  // A file that is no configuration: the user is told which, the page stays.
  WriteFile("latin1.ini", "[Section]\nKey=Wert \xE4\n");
  Child<QLineEdit>("edConfigFilename")->setText(Q(Path("latin1.ini")));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(ShownMessages().find("EConfigFile: "), std::string::npos) << ShownMessages();
  EXPECT_NE(ShownMessages().find(Path("latin1.ini")), std::string::npos) << ShownMessages();
  EXPECT_EQ(config->toPlainText(), QString::fromUtf8("[Section]\nKey=Wert \xC3\xA4\n"));
  Shown.clear();
  // Checked: a load keeps the page.
  WriteFile("cfg.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>"
            "<P:Config>from the program</P:Config><Block/></P:Program>");
  Window->LoadProgram(Name("cfg.xml"));
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(config->toPlainText(), QString::fromUtf8("[Section]\nKey=Wert \xC3\xA4\n"));
  preserve->setChecked(false);
  Window->LoadProgram();
  EXPECT_EQ(config->toPlainText(), "from the program");
  Window->SaveConfigFile(Name("b.ini"));
  EXPECT_EQ(ReadFile("b.ini"), "from the program");
  EXPECT_THROW(Window->SaveConfigFile(Name("no/such/dir/c.ini")), EOSError);
}

// Errors go where a run without a window writes them, and the window keeps that run's exit code.
class MainWindowErrors : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    Errors = std::tmpfile();
    ASSERT_NE(Errors, nullptr);
    Window->SetErrorOutput(Errors);
  }
  void TearDown() override {
    MainWindow::TearDown();
    std::fclose(Errors);
  }
  std::string Written() {
    std::fflush(Errors);
    std::rewind(Errors);
    std::string text;
    for (int c; (c = std::fgetc(Errors)) != EOF;) text += char(c);
    return text;
  }
  std::FILE* Errors = nullptr;
};

TEST_F(MainWindowErrors, EachFailureHasTheExitCodeOfARunWithoutAWindow) {
  struct TCase {
    std::vector<std::string> Arguments;
    TBatchExitCode Code;
    std::string Written;  // what is written
  };
  const TCase cases[] = {
      {{"-Nonsense"}, ecCommandLineError, "ECommandLine: Unknown option: Nonsense\nusage: morvane ["},
      {{Path("missing.xml")}, ecLoadFailed, "Loading " + Path("missing.xml") + " failed:\nE"},
      {{Path("hello.xml"), "-AltConfig", Path("missing.ini")},
       ecLoadFailed,
       "Loading the configuration file " + Path("missing.ini") + " failed:\nEFOpenError: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments[0]);
    Window = std::make_unique<TfrmMain>();
    std::rewind(Errors);
    ASSERT_EQ(::ftruncate(::fileno(Errors), 0), 0);
    Window->SetErrorOutput(Errors);
    EXPECT_THROW(CommandLine(c.Arguments), Exception);
    EXPECT_EQ(Window->ExitCode(), c.Code);
    EXPECT_EQ(Written().rfind(c.Written, 0), 0u) << Written();
  }
}

TEST_F(MainWindowErrors, AFailedRunThatClosesShowsNoDialogAndWritesThePositions) {
  Window->show();
  CommandLine({"-Execute", "-CloseOnTerminate", Path("fail.xml")});
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Window->Unattended());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_TRUE(Window->ClosedByProgram());
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Window->ExitCode(), ecRunFailed);
  EXPECT_EQ(Written().rfind("The run of " + Path("fail.xml") + " failed:\nEDivByZero: Division by zero\n" +
                                Path("fail.xml") + " (line: 5, column: ",
                            0),
            0u)
      << Written();
}

TEST_F(MainWindowErrors, AFailedRunWithSomeoneWatchingIsShownWithItsPositions) {
  CommandLine({Path("fail.xml"), "-Execute"});
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(Window->ExitCode(), ecRunFailed);
  ASSERT_EQ(Shown.size(), 1u);
  // Without "StackInfo" too: the dialog has the script positions.
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(Shown[0]);
  QTreeWidgetItem* root = dialog.Tree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(1)->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiStackInfo);
  EXPECT_EQ(root->child(1)->text(0).toStdString().rfind("fail.xml (line: 5, column: ", 0), 0u)
      << root->child(1)->text(0).toStdString();
  EXPECT_EQ(root->child(1)->toolTip(0).toStdString().rfind(Path("fail.xml") + " (line: 5, column: ", 0), 0u)
      << root->child(1)->toolTip(0).toStdString();
  // The next run that ends well gives the exit code of success.
  Window->LoadProgram(Name("hello.xml"));
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(Window->ExitCode(), ecSuccess);
}

TEST_F(MainWindowErrors, ThePagesOfAFailedRunAreSavedAfterExecute) {
  CommandLine({Path("fail.xml"), "-ReportPath", "out", "-CloseOnTerminate", "-Execute"});
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(Window->ExitCode(), ecRunFailed);
  WriteFile("fail.xml",
            Program(cOneTarget, Say("before") + "<R:Reporter.Information Text='IntToStr(1 div 0)'/>\n"));
  CommandLine({Path("fail.xml"), "-ReportPath", "out", "-CloseOnTerminate", "-Execute"});
  ASSERT_TRUE(WaitForRun());
  EXPECT_NE(ReadFile("out/Greeting.rtf").find("before"), std::string::npos);
}

TEST_F(MainWindow, ClosingDuringARunAsksFirst) {
  CommandLine({Path("endless.xml")});
  // The pages are saved after the run anyway: the question has no word on them.
  Child<QCheckBox>("chAutoSave")->setChecked(true);
  Window->show();
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "start\n"; }));
  std::vector<std::string> asked;
  auto answer = [&](QMessageBox::StandardButton Button) {
    QTimer::singleShot(0, [&, Button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      asked.push_back(box->text().toStdString());
      box->button(Button)->click();
    });
  };
  answer(QMessageBox::No);
  EXPECT_FALSE(Window->close());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "A program is running. Ask it to terminate and close the window?");
  EXPECT_TRUE(Window->isVisible());
  EXPECT_FALSE(Window->RunFinished());
  // Yes: the script is asked to stop, and the window waits for it while it still shows.
  answer(QMessageBox::Yes);
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->RunFinished());
  EXPECT_EQ(Window->ExitCode(), ecSuccess);
}

// A script that does not look at the terminate request: after the grace period the pages are saved
// and the process ends. Here the end of the process is a stand-in that records it and then lets the
// script go on, so that the test can end it.
TEST_F(MainWindowErrors, AScriptThatDoesNotStopEndsTheProcessAfterTheGracePeriod) {
  CommandLine({Path("deaf.xml"), "-ReportPath", "out", "-Execute"});
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "started\n"; })) << ShownMessages();
  Window->show();
  std::vector<int> ended;
  std::string savedWhenEnded, writtenWhenEnded;
  std::vector<std::string> said;
  Window->SetMessagePresenter([&](const QString& Text) {
    said.push_back(Text.toStdString());
    EXPECT_TRUE(ended.empty()) << "the reason is shown before the process ends";
    Snapshot(*Window, "item2-close-reason-in-window");
    SnapshotMessage(*Window, Text, "item2-close-reason-message");
  });
  Window->SetTerminateGracePeriod(600);
  Window->SetProcessEnd([&](int Code) {
    ended.push_back(Code);
    savedWhenEnded = ReadFile("out/Greeting.rtf");
    writtenWhenEnded = Written();
    SetEventHandle(Window->DeviceArrivalEvent());
  });
  // The window goes on serving its events while it waits: it paints and says what it waits for.
  std::string statusWhileWaiting;
  QTimer::singleShot(200, Window.get(), [&] {
    statusWhileWaiting = Child<QLabel>("lblRunState")->text().toStdString();
    Snapshot(*Window, "item2-close-waits-for-the-script");
  });
  QElapsedTimer timer;
  timer.start();
  Window->Close();
  EXPECT_GE(timer.elapsed(), 600);
  EXPECT_EQ(statusWhileWaiting, "Closing: waiting for the script to end (1 s left)");
  EXPECT_EQ(ended, std::vector<int>{ecRunFailed});
  EXPECT_NE(savedWhenEnded.find("started"), std::string::npos) << savedWhenEnded;
  const std::string reason = "The program did not end within 1 seconds of the terminate request: the process ends";
  EXPECT_EQ(writtenWhenEnded, reason + "\n");
  EXPECT_EQ(said, std::vector<std::string>{reason});
  EXPECT_TRUE(Window->RunFinished());
}

// Closing during a run of a script that never looks at the terminate request, with report pages that
// hold unsaved text: the question says so and offers to save them. Save: the pages are saved into the
// report directory as the script leaves them, before the process ends; close without saving: nothing
// is written; cancel: the run goes on, unasked to stop. A save that fails says why and keeps the
// window, its pages and the run. The end of the process is a stand-in that records it and lets the
// script end.
TEST_F(MainWindowErrors, ClosingWithUnsavedPagesOffersToSaveThem) {
  const struct {
    const char* Name;
    QMessageBox::StandardButton Answer;
    bool Closes;
  } cases[] = {
      {"save", QMessageBox::Save, true},
      {"discard", QMessageBox::Discard, true},
      {"cancel", QMessageBox::Cancel, false},
      // The page's file cannot be written: a folder has its name.
      {"save-fails", QMessageBox::Save, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Path("out"));
    Window = std::make_unique<TfrmMain>();
    Window->SetExceptionPresenter([this](std::exception_ptr E) { Shown.push_back(E); });
    Window->SetErrorOutput(Errors);
    std::vector<std::string> said;
    Window->SetMessagePresenter([&](const QString& Text) { said.push_back(Text.toStdString()); });
    CommandLine({Path("deaf.xml")});
    Child<QLineEdit>("edReportPath")->setText("out");
    Window->show();
    Window->Action("actExecute")->trigger();
    ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "started\n"; })) << ShownMessages();
    const bool failing = std::string(c.Name) == "save-fails";
    if (failing) std::filesystem::create_directories(Path("out/Greeting.rtf/taken"));
    std::vector<int> ended;
    std::string savedWhenEnded = "none";
    Window->SetTerminateGracePeriod(1500);
    Window->SetProcessEnd([&](int Code) {
      ended.push_back(Code);
      if (std::filesystem::is_regular_file(Path("out/Greeting.rtf")))
        savedWhenEnded = ReadFile("out/Greeting.rtf");
      SetEventHandle(Window->DeviceArrivalEvent());
    });
    std::string question;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      question = box->text().toStdString();
      std::vector<std::string> buttons;
      for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
      std::sort(buttons.begin(), buttons.end());
      EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Close without saving", "Save"}));
      if (std::string(c.Name) == "save") Snapshot(*box, "item2-close-question");
      box->button(c.Answer)->click();
    });
    // While closing waits, the window says so and how long, and its controls are disabled.
    std::string statusWhileWaiting;
    bool controlsEnabledWhileWaiting = true;
    QTimer::singleShot(300, Window.get(), [&] {
      statusWhileWaiting = Child<QLabel>("lblRunState")->text().toStdString();
      controlsEnabledWhileWaiting = Child<QWidget>("btnGetFile")->isEnabled();
      if (std::string(c.Name) == "save") Snapshot(*Window, "item2-closing-waits");
    });
    EXPECT_EQ(Window->close(), c.Closes);
    EXPECT_EQ(
        question,
        "A program is running. Ask it to terminate and close the window?\n\nIts report pages are not saved. "
        "Save puts them into \"" +
            Path("out/") + "\" as the program leaves them.");
    if (c.Answer != QMessageBox::Cancel) {
      EXPECT_EQ(statusWhileWaiting, "Closing: waiting for the script to end (2 s left)");
      EXPECT_FALSE(controlsEnabledWhileWaiting);
    }
    if (c.Closes) {
      EXPECT_EQ(ended, std::vector<int>{ecRunFailed});
      if (c.Answer == QMessageBox::Save) {
        EXPECT_NE(savedWhenEnded.find("started"), std::string::npos) << savedWhenEnded;
        EXPECT_EQ(savedWhenEnded.find("ended"), std::string::npos) << savedWhenEnded;
      } else {
        EXPECT_EQ(savedWhenEnded, "none");
      }
      EXPECT_EQ(said,
                std::vector<std::string>{
                    "The program did not end within 2 seconds of the terminate request: the process ends"});
      ASSERT_TRUE(ServeEventsUntil([this] { return Window->RunFinished(); }));
      continue;
    }
    // The window stays, with its page and its run; nothing ended the process.
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(Window->RunFinished());
    EXPECT_EQ(PageText(), "started\n");
    EXPECT_TRUE(Child<QWidget>("btnGetFile")->isEnabled());
    EXPECT_FALSE(std::filesystem::is_regular_file(Path("out/Greeting.rtf")));
    if (c.Answer == QMessageBox::Cancel) {
      EXPECT_TRUE(said.empty());
      EXPECT_FALSE(Window->HostVariables().AbortRequest()) << "the run was not asked to stop";
    } else {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(Path("out/Greeting.rtf")), std::string::npos) << said[0];
      EXPECT_NE(said[0].find("The window stays open with its report pages."), std::string::npos) << said[0];
      if (!said.empty()) SnapshotMessage(*Window, QString::fromStdString(said[0]), "item2-close-save-failed");
    }
    SetEventHandle(Window->DeviceArrivalEvent());
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(PageText(), "started\nended\n");
  }
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
}

// A script that looks at the terminate request: the pages asked to be saved on closing are saved when
// it has ended.
TEST_F(MainWindow, ClosingSavesThePagesOfAScriptThatStops) {
  CommandLine({Path("endless.xml")});
  Child<QLineEdit>("edReportPath")->setText("out");
  Window->show();
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "start\n"; }));
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Save)->click();
  });
  EXPECT_TRUE(Window->close());
  EXPECT_TRUE(Window->RunFinished());
  EXPECT_NE(ReadFile("out/Greeting.rtf").find("start"), std::string::npos);
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
}

// A name in the file-name field that names no file: Execute says so, and does not offer Load, which
// could only fail.
TEST_F(MainWindow, ExecuteWithAMissingFileInTheFieldSaysItIsNotThere) {
  std::vector<std::string> messages;
  Window->SetMessagePresenter([&](const QString& Text) { messages.push_back(Text.toStdString()); });
  CommandLine({Path("hello.xml")});
  Child<QLineEdit>("edFilename")->setText(Q(Path("missing.xml")));
  Window->Action("actExecute")->trigger();
  EXPECT_TRUE(Window->RunFinished());
  EXPECT_EQ(messages, std::vector<std::string>{"The file \"" + Path("missing.xml") +
                                               "\" does not exist: Execute runs the loaded program \"" +
                                               Path("hello.xml") + "\" while the file name field names it"});
  SnapshotMessage(*Window, Q(messages.at(0)), "item3-execute-missing-file");
}

TEST_F(MainWindowErrors, AReportThatCannotBeSavedIsAPlainMessage) {
  std::vector<std::string> messages;
  Window->SetMessagePresenter([&](const QString& Text) { messages.push_back(Text.toStdString()); });
  CommandLine({Path("two.xml"), "-Execute"});
  ASSERT_TRUE(WaitForRun());
  // A relative report path is taken in the program's folder, as "Save all reports..." takes it.
  Child<QLineEdit>("edReportPath")->setText("out");
  std::vector<std::string> proposed;
  auto answer = [&](const std::string& Chosen) {
    QTimer::singleShot(0, [&, Chosen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      proposed.push_back(dialog->selectedFiles().value(0).toStdString());
      dialog->selectFile(Q(Chosen));
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer("new/folder/log.rtf");
  Window->Action("actSaveReport")->trigger();
  EXPECT_EQ(proposed, std::vector<std::string>{Path("out/Greeting.rtf")});
  // A folder that is not there is made.
  EXPECT_NE(ReadFile("out/new/folder/log.rtf").find("first page"), std::string::npos);
  EXPECT_TRUE(messages.empty());
  // A file cannot be a folder: the user reads why, no exception tree.
  answer(Path("hello.xml/log.rtf"));
  Window->Action("actSaveReport")->trigger();
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(Path("hello.xml")), std::string::npos) << messages[0];
  // After execute too: the other page is saved, and the run is a failed one, as without a window.
  std::filesystem::create_directories(Path("out/Greeting.rtf/taken"));
  Child<QCheckBox>("chAutoSave")->setChecked(true);
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find(Path("out/Greeting.rtf")), std::string::npos) << messages[1];
  EXPECT_NE(ReadFile("out/Run log.rtf").find("second page"), std::string::npos);
  EXPECT_EQ(Window->ExitCode(), ecRunFailed);
  EXPECT_EQ(Written().rfind("Saving the report page \"Greeting\" failed:\nE", 0), 0u) << Written();
}

// After a run, a report path that cannot be made a folder (a file has its name, or one of its parents'):
// "Save report..." still opens its dialog, in the program's folder (or the executable's, when that is
// gone too), and saves the page where the person picks; "Save all reports..." says which folder could
// not be made and why, and asks for no file. Neither is an unhandled exception.
TEST_F(MainWindow, AReportPathThatCannotBeMadeStillLetsAPageBeSaved) {
  std::filesystem::create_directories(Path("p"));
  WriteFile("p/hello.xml", ReadFile("hello.xml"));
  const std::string processFolder = ToUTF8(GetProcessDirectory());
  const struct {
    const char* Program;
    std::string Field;
    // Replaced by a plain file after the run.
    const char* Replaced;
    std::string Proposed;
    std::string Unmade, Reason;
  } cases[] = {
      {"hello.xml", "hello.xml/sub", "", Path("Greeting.rtf"), Path("hello.xml/sub"), "Not a directory"},
      {"hello.xml", "hello.xml", "", Path("Greeting.rtf"), Path("hello.xml"), "Not a directory"},
      {"hello.xml", Path("hello.xml/a/b"), "", Path("Greeting.rtf"), Path("hello.xml/a/b"),
       "Not a directory"},
      {"hello.xml", "  hello.xml/sub  ", "", Path("Greeting.rtf"), Path("hello.xml/sub"), "Not a directory"},
      {"hello.xml", std::string(300, 'x'), "", Path("Greeting.rtf"), Path(std::string(300, 'x')),
       "File name too long"},
      {"p/hello.xml", "out", "p", processFolder + "Greeting.rtf", Path("p/out"), "Not a directory"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    Window = std::make_unique<TfrmMain>();
    Window->SetExceptionPresenter([this](std::exception_ptr E) { Shown.push_back(E); });
    std::vector<std::string> said;
    Window->SetMessagePresenter([&](const QString& Text) { said.push_back(Text.toStdString()); });
    CommandLine({Path(c.Program), "-Execute"});
    ASSERT_TRUE(WaitForRun());
    Child<QLineEdit>("edReportPath")->setText(Q(c.Field));
    if (*c.Replaced) {
      std::filesystem::remove_all(Path(c.Replaced));
      WriteFile(c.Replaced, "a file now");
    }
    const std::string chosen = "saved-" + std::to_string(++n) + ".rtf";
    std::string proposed;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      proposed = dialog->selectedFiles().value(0).toStdString();
      dialog->selectFile(Q(Path(chosen)));
      static_cast<QDialog*>(dialog)->accept();
    });
    Window->Action("actSaveReport")->trigger();
    EXPECT_EQ(proposed, c.Proposed);
    EXPECT_NE(ReadFile(chosen).find("Hello from Morvane"), std::string::npos);
    EXPECT_TRUE(said.empty());
    bool asked = false;
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        asked = true;
        static_cast<QDialog*>(dialog)->reject();
      }
    });
    Window->Action("actSaveReports")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
    EXPECT_EQ(said,
              std::vector<std::string>{"Could not create the directory \"" + c.Unmade + "\": " + c.Reason});
    EXPECT_TRUE(Shown.empty()) << ShownMessages();
    Shown.clear();
    if (*c.Replaced) std::filesystem::remove(Path(c.Replaced));
  }
}

// The report directory is replaced by a plain file while a script runs. "Save report..." still opens
// its dialog and "Save all reports..." says why it cannot save. Closing with the pages unsaved says
// that their folder cannot be made, and its Save asks for another folder: the pages go there, as the
// script leaves them, whether the script stops or the process ends after the grace period, and also
// when saving after execute is on (which would have saved them into the report directory). A folder
// dialog that is cancelled keeps the window, its pages and the run, which was not asked to stop.
// "Close without saving" saves nothing on the way out, not even after execute: the window closes when
// the script stops, or after the grace period, as it does with a usable folder.
TEST_F(MainWindow, ClosingWhenTheReportFolderCannotBeMadeAsksForAnother) {
  const struct {
    const char* Name;
    const char* Program;
    bool AutoSave;
    bool PickFolder;
    bool EndsProcess;
    QMessageBox::StandardButton Answer = QMessageBox::Save;
  } cases[] = {
      {"a script that does not stop", "deaf.xml", false, true, true},
      {"saving after execute", "deaf.xml", true, true, true},
      {"a script that stops", "endless.xml", false, true, false},
      {"no folder picked", "deaf.xml", false, false, false},
      {"without saving, saving after execute", "deaf.xml", true, false, true, QMessageBox::Discard},
      {"without saving, a script that stops", "endless.xml", true, false, false, QMessageBox::Discard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove_all(Path("picked"));
    std::filesystem::create_directories(Path("picked"));
    Window = std::make_unique<TfrmMain>();
    Window->SetExceptionPresenter([this](std::exception_ptr E) { Shown.push_back(E); });
    std::vector<std::string> said;
    Window->SetMessagePresenter([&](const QString& Text) { said.push_back(Text.toStdString()); });
    CommandLine({Path(c.Program)});
    Child<QLineEdit>("edReportPath")->setText("out");
    Child<QCheckBox>("chAutoSave")->setChecked(c.AutoSave);
    Window->show();
    Window->Action("actExecute")->trigger();
    // "start" or "started": the script has begun.
    ASSERT_TRUE(ServeEventsUntil([this] { return PageText().startsWith("start"); })) << ShownMessages();
    ASSERT_TRUE(std::filesystem::is_directory(Path("out")));
    std::filesystem::remove_all(Path("out"));
    WriteFile("out", "a file now");
    const std::string unmade = "Could not create the directory \"" + Path("out") + "\": Not a directory";

    // The buttons below the pages: the page's dialog opens (and is cancelled), the other says why.
    std::string proposed;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      proposed = dialog->selectedFiles().value(0).toStdString();
      static_cast<QDialog*>(dialog)->reject();
    });
    Window->Action("actSaveReport")->trigger();
    EXPECT_EQ(proposed, Path("Greeting.rtf"));
    Window->Action("actSaveReports")->trigger();
    EXPECT_EQ(said, std::vector<std::string>{unmade});
    said.clear();

    std::vector<int> ended;
    std::string savedWhenEnded = "none";
    Window->SetTerminateGracePeriod(c.EndsProcess ? 1000 : 20000);
    Window->SetProcessEnd([&](int Code) {
      ended.push_back(Code);
      if (std::filesystem::is_regular_file(Path("picked/Greeting.rtf")))
        savedWhenEnded = ReadFile("picked/Greeting.rtf");
      SetEventHandle(Window->DeviceArrivalEvent());
    });
    std::string question, saveButton, folderTitle, folderStart;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      question = box->text().toStdString();
      saveButton = box->button(QMessageBox::Save)->text().toStdString();
      if (c.PickFolder && c.EndsProcess && !c.AutoSave) Snapshot(*box, "close-question-no-report-folder");
      box->button(c.Answer)->click();
    });
    std::function<void()> pick = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return QTimer::singleShot(5, pick);
      folderTitle = dialog->windowTitle().toStdString();
      folderStart = dialog->directory().absolutePath().toStdString();
      if (!c.PickFolder) return static_cast<QDialog*>(dialog)->reject();
      dialog->selectFile(Q(Path("picked")));
      static_cast<QDialog*>(dialog)->accept();
    };
    const bool saving = c.Answer == QMessageBox::Save;
    if (saving) QTimer::singleShot(5, pick);
    const bool closes = c.PickFolder || !saving;
    EXPECT_EQ(Window->close(), closes);
    EXPECT_EQ(question,
              "A program is running. Ask it to terminate and close the window?\n\nIts report pages are not "
              "saved. " +
                  unmade + ".\n\nSave... asks for a folder to put them into as the program leaves them.");
    EXPECT_EQ(saveButton, "Save...");
    if (saving) {
      EXPECT_EQ(folderTitle, "Folder for the report pages");
      EXPECT_EQ(folderStart, Dir.string());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("out")));
    EXPECT_TRUE(Shown.empty()) << ShownMessages();
    if (closes) {
      EXPECT_FALSE(Window->isVisible());
      if (c.EndsProcess) {
        EXPECT_EQ(ended, std::vector<int>{ecRunFailed});
        if (saving) {
          EXPECT_NE(savedWhenEnded.find("start"), std::string::npos) << savedWhenEnded;
          EXPECT_EQ(savedWhenEnded.find("ended"), std::string::npos) << savedWhenEnded;
        } else {
          EXPECT_EQ(savedWhenEnded, "none");
        }
        EXPECT_EQ(said,
                  std::vector<std::string>{
                      "The program did not end within 1 seconds of the terminate request: the process ends"});
      } else {
        EXPECT_TRUE(ended.empty());
        if (saving) EXPECT_NE(ReadFile("picked/Greeting.rtf").find("start"), std::string::npos);
        EXPECT_TRUE(said.empty());
      }
      if (!saving) EXPECT_FALSE(std::filesystem::exists(Path("picked/Greeting.rtf")));
      ASSERT_TRUE(ServeEventsUntil([this] { return Window->RunFinished(); }));
      continue;
    }
    // The window stays, with its page and its run; nothing was saved and nothing ended the process.
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(Window->RunFinished());
    EXPECT_FALSE(Window->HostVariables().AbortRequest()) << "the run was not asked to stop";
    EXPECT_TRUE(Child<QWidget>("btnGetFile")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(Path("picked/Greeting.rtf")));
    EXPECT_EQ(PageText(), "started\n");
    SetEventHandle(Window->DeviceArrivalEvent());
    ASSERT_TRUE(WaitForRun());
    EXPECT_EQ(PageText(), "started\nended\n");
  }
}

TEST_F(MainWindow, AFileDroppedOnAnEditLoadsAndLeavesTheEditsText) {
  WriteFile("cfg.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>"
            "<P:Config>from the program</P:Config><Block/></P:Program>");
  CommandLine({Path("two.xml")});
  auto* input = Child<QPlainTextEdit>("edInput");
  auto* config = Child<QPlainTextEdit>("edConfig");
  auto* reportPath = Child<QLineEdit>("edReportPath");
  input->setPlainText("typed input");
  reportPath->setText("typed path");
  QWidget* const targets[] = {Child<QLineEdit>("edFilename"),
                              reportPath,
                              Child<QLineEdit>("edConfigFilename"),
                              input->viewport(),
                              config->viewport(),
                              Window->ReportPage(0).viewport()};
  int n = 0;
  for (QWidget* target : targets) {
    SCOPED_TRACE(n);
    const std::string file = Path(n++ % 2 == 0 ? "cfg.xml" : "hello.xml");
    QMimeData data;
    // File managers offer the file's URL as text too.
    data.setUrls({QUrl::fromLocalFile(Q(file))});
    data.setText(QUrl::fromLocalFile(Q(file)).toString());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(Window->Filename(), U(file));
    EXPECT_TRUE(Window->ProgramLoaded()) << ShownMessages();
    EXPECT_EQ(Child<QLineEdit>("edFilename")->text(), Q(file));
    EXPECT_EQ(input->toPlainText(), "typed input");
    EXPECT_EQ(reportPath->text(), "typed path");
    EXPECT_TRUE(Child<QLineEdit>("edConfigFilename")->text().isEmpty());
    EXPECT_FALSE(config->toPlainText().contains("file:"));
  }
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
}

TEST_F(MainWindow, TerminateDuringAPauseSaysThatTheScriptWaitsForResume) {
  CommandLine({Path("pause.xml")});
  auto* state = Child<QLabel>("lblRunState");
  ASSERT_NE(state, nullptr);
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForPauseShown());
  EXPECT_TRUE(state->text().isEmpty());
  Window->Action("actStopExecution")->trigger();
  EXPECT_EQ(state->text(), "Terminating: resume to let the script end");
  EXPECT_FALSE(Window->Action("actStopExecution")->isEnabled());
  EXPECT_TRUE(Window->Action("actExecute")->isEnabled());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(state->text().startsWith("Terminated after ")) << state->text().toStdString();
}

// The hint stays while the run goes on after a resume: in its next pause, and while it waits for
// something else that is no stop request.
TEST_F(MainWindow, TheTerminatingHintStaysUntilTheRunEnds) {
  WriteFile("rounds.xml",
            Program(cOneTarget,
                    "<ForLoop Indexer='i' From='1' To='2'>" + std::string("<R:Reporter.Information Text=\"'round ' + IntToStr(i)\"/>") +
                        "<Suspend><Resume.ResumeRequest/></Suspend></ForLoop>\n" + Say("deaf") +
                        "<Suspend><Resume.EventHandle Handle='DeviceArrivalEvent'/></Suspend>\n"));
  CommandLine({Path("rounds.xml")});
  auto* state = Child<QLabel>("lblRunState");
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil(
      [&] { return PageText() == "round 1\n" && Window->Action("actExecute")->isEnabled(); }));
  Window->Action("actStopExecution")->trigger();
  EXPECT_EQ(state->text(), "Terminating: resume to let the script end");
  Window->Action("actExecute")->trigger();
  // Paused again once the window offers "Resume" again.
  ASSERT_TRUE(ServeEventsUntil([&] {
    return PageText() == "round 1\nround 2\n" && Window->Action("actExecute")->isEnabled();
  }));
  EXPECT_EQ(state->text(), "Terminating: resume to let the script end");
  EXPECT_FALSE(Window->Action("actStopExecution")->isEnabled());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([&] {
    return PageText().endsWith("deaf\n") && Window->Action("actExecute")->text() == "Busy";
  }));
  EXPECT_EQ(state->text(), "Terminating: the script has not stopped yet");
  SetEventHandle(Window->DeviceArrivalEvent());
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(state->text().startsWith("Terminated after ")) << state->text().toStdString();
}

// A script that does not look at the request: the status bar says that the stop waits for it.
TEST_F(MainWindow, TerminateOfAScriptThatDoesNotPollSaysThatItWaits) {
  CommandLine({Path("deaf.xml"), "-Execute"});
  ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "started\n"; })) << ShownMessages();
  auto* state = Child<QLabel>("lblRunState");
  EXPECT_TRUE(state->text().isEmpty());
  Window->Action("actStopExecution")->trigger();
  EXPECT_EQ(state->text(), "Terminating: the script has not stopped yet");
  // It stays while the script goes on.
  ServeEventsUntil([] { return false; }, 200);
  EXPECT_EQ(state->text(), "Terminating: the script has not stopped yet");
  EXPECT_FALSE(Window->Action("actStopExecution")->isEnabled());
  SetEventHandle(Window->DeviceArrivalEvent());
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "started\nended\n");
  EXPECT_TRUE(state->text().startsWith("Terminated after ")) << state->text().toStdString();
}

// When a run ends the status bar says how, and how long it took; a load starts afresh.
TEST_F(MainWindow, TheStatusBarSaysHowTheRunEnded) {
  auto* state = Child<QLabel>("lblRunState");
  struct TCase {
    const char* File;
    bool Stop;
    const char* Pattern;
  };
  const TCase cases[] = {
      {"hello.xml", false, "^Finished in \\d+\\.\\d s$"},
      {"fail.xml", false, "^Failed after \\d+\\.\\d s$"},
      {"endless.xml", true, "^Terminated after \\d+\\.\\d s$"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    Window->LoadProgram(Name(c.File));
    EXPECT_TRUE(state->text().isEmpty()) << state->text().toStdString();
    Window->Action("actExecute")->trigger();
    if (c.Stop) {
      ASSERT_TRUE(ServeEventsUntil([this] { return PageText() == "start\n"; }));
      EXPECT_TRUE(state->text().isEmpty());
      Window->Action("actStopExecution")->trigger();
    }
    ASSERT_TRUE(WaitForRun());
    EXPECT_TRUE(QRegularExpression(c.Pattern).match(state->text()).hasMatch()) << state->text().toStdString();
  }
  EXPECT_EQ(Shown.size(), 1u);
  Window->LoadProgram(Name("hello.xml"));
  EXPECT_TRUE(state->text().isEmpty());
}

// Execute runs what the file-name field names: a name dropped during a run or typed without Load is
// not run in place of it, and the save dialogs take the folder of the program that ran.
TEST_F(MainWindow, ExecuteRunsOnlyTheProgramThatTheFieldNames) {
  std::vector<std::string> messages;
  Window->SetMessagePresenter([&](const QString& Text) { messages.push_back(Text.toStdString()); });
  std::filesystem::create_directories(Path("other"));
  WriteFile("other/hello.xml", Program(cOneTarget, Say("from the other folder")));
  CommandLine({Path("pause.xml")});
  auto* field = Child<QLineEdit>("edFilename");
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForPauseShown());
  // A drop during the run names the file, and loads nothing.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(Path("other/hello.xml")))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &drop);
  EXPECT_EQ(field->text(), Q(Path("other/hello.xml")));
  EXPECT_EQ(Window->LoadedFilename(), U(Path("pause.xml")));
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "before\nafter\n");
  // The report folder is the one of the program that ran.
  EXPECT_EQ(Window->GetReportDirectory(false), U(Path("")));
  // Execute does not run pause.xml under the other file's name.
  Window->Action("actExecute")->trigger();
  EXPECT_EQ(Window->ExecuteState(), esStop);
  EXPECT_TRUE(Window->RunFinished());
  EXPECT_EQ(messages, std::vector<std::string>{"The file \"" + Path("other/hello.xml") +
                                               "\" is not loaded yet: Load (or Return in the file name field) loads it"});
  EXPECT_EQ(field->text(), Q(Path("other/hello.xml")));
  // Return in the field loads it; then Execute runs it.
  QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &returnKey);
  EXPECT_EQ(Window->LoadedFilename(), U(Path("other/hello.xml")));
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "from the other folder\n");
  EXPECT_EQ(Window->GetReportDirectory(false), U(Path("other/")));
  // An emptied field names the loaded program again.
  field->clear();
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(field->text(), Q(Path("other/hello.xml")));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
}

// Tab visits every control of the window once, in reading order, the report page's save buttons and
// folder field too, and comes back to the first: whatever the number of pages (a page control with one
// page or none shows no tabs), before a run and after a failed one.
TEST_F(MainWindow, TabVisitsEveryControlOnceInReadingOrder) {
  WriteFile("three.xml", Program("<P:ReportTargets><P:Target Identifier='A' Description='One'/>"
                                 "<P:Target Identifier='B' Description='Two'/>"
                                 "<P:Target Identifier='C' Description='Three'/></P:ReportTargets>\n",
                                 Say("first page")));
  Window->show();
  Window->activateWindow();
  QApplication::setActiveWindow(Window.get());
  ASSERT_TRUE(ServeEventsUntil([&] { return Window->isActiveWindow(); }, 5000));
  // Snapshot: the window while the focus is on the button that saves the shown page.
  const auto cycle = [&](const std::string& Snapshot = {}) {
    QWidget* first = Child<QWidget>("btnGetFile");
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ServeEventsUntil([&] { return QApplication::focusWidget() == first; }, 5000));
    std::vector<std::string> visited;
    for (int i = 0; i < 40; ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (!focus) break;
      // A page control's tabs are named after it.
      visited.push_back(qobject_cast<QTabBar*>(focus)
                            ? focus->parentWidget()->objectName().toStdString() + "Tabs"
                            : focus->objectName().toStdString());
      if (!Snapshot.empty() && visited.back() == "btnSaveReport") Vesk::Snapshot(*Window, Snapshot.c_str());
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(focus, &tab);
      QApplication::processEvents();
      if (QApplication::focusWidget() == first) break;
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab comes back to the first control";
    return visited;
  };
  const std::vector<std::string> checks{
      "chkOptimize",        "chSimulateMode", "chVerbose",          "chPauseRequest",
      "chDebuggingMode",    "chAutoSave",     "chCloseOnTerminate", "chCloseWindowsOnTerminate",
      "PageControlMainTabs"};
  const auto chain = [&](std::vector<std::string> Head, std::vector<std::string> Tail) {
    Head.insert(Head.end(), checks.begin(), checks.end());
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
  };
  const std::vector<std::string> loaded{"btnGetFile", "edFilename", "btnLoad", "btnLoadRun", "btnRun"};
  // Nothing loaded: no page, and the buttons that need a file or a program are disabled.
  EXPECT_EQ(cycle(), chain({"btnGetFile", "edFilename"}, {"edReportPath"}));
  const struct {
    const char* File;
    bool Run;
    std::vector<std::string> Tail;
  } cases[] = {
      {"hello.xml", false, {"ReportPage0", "btnSaveReports", "btnSaveReport", "edReportPath"}},
      {"hello.xml", true, {"ReportPage0", "btnSaveReports", "btnSaveReport", "edReportPath"}},
      // A failed run of a program with one page (the default target).
      {"fail.xml", true, {"ReportPage0", "btnSaveReports", "btnSaveReport", "edReportPath"}},
      {"three.xml",
       false,
       {"pcReportTabs", "ReportPage0", "btnSaveReports", "btnSaveReport", "edReportPath"}},
      {"two.xml", true, {"pcReportTabs", "ReportPage0", "btnSaveReports", "btnSaveReport", "edReportPath"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + (c.Run ? " after a run" : ""));
    Window->LoadProgram(Name(c.File));
    if (c.Run) {
      Window->Action("actExecute")->trigger();
      ASSERT_TRUE(WaitForRun());
    }
    EXPECT_EQ(cycle(std::string("item1-focus-") + c.File + (c.Run ? "-run" : "")), chain(loaded, c.Tail));
  }
  EXPECT_EQ(Shown.size(), 1u) << "the failed run";
}

TEST_F(MainWindow, FieldsAndTheStatusPanelTakeTheRoomOfAWideWindow) {
  Window->show();
  Window->resize(1400, 700);
  ASSERT_TRUE(ServeEventsUntil([&] { return Window->width() == 1400; }, 5000));
  QApplication::processEvents();
  EXPECT_GT(Child<QLineEdit>("edReportPath")->width(), 700);
  Tabs()->setCurrentIndex(2);
  QApplication::processEvents();
  EXPECT_GT(Child<QLineEdit>("edConfigFilename")->width(), 700);
  EXPECT_GT(Child<TStatusPanel>("StatusPanel")->width(), 900);
}

TEST_F(MainWindow, TheStatusOfARunGoesWhenItEnds) {
  WriteFile("status.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
            "           xmlns:S='urn:morvane:script-showstatus'>\n<Block>\n"
            "<S:ShowStatus.Information Text=\"'working'\"/>\n"
            "<Suspend><Resume.ResumeRequest/></Suspend>\n</Block>\n</P:Program>\n");
  CommandLine({Path("status.xml"), "-Execute"});
  TStatusbarStatusStack& status = Child<TStatusPanel>("StatusPanel")->StatusStack();
  auto shown = [&] {
    std::string text;
    for (const UnicodeString& t : status.ShownTexts()) text += ToUTF8(t) + ";";
    return text;
  };
  ASSERT_TRUE(ServeEventsUntil([&] { return shown() == "working;"; })) << shown();
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(ServeEventsUntil([&] { return shown().find("working") == std::string::npos; }, 3000))
      << shown();
  // And after a load of another program.
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(ServeEventsUntil([&] { return shown() == "working;"; })) << shown();
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
}

TEST_F(MainWindow, TheWindowServesTheCoresLoopOnlyWhileThereIsSomethingToServe) {
  auto* pump = Window->findChild<QTimer*>(QStringLiteral("MessagePump"));
  ASSERT_NE(pump, nullptr);
  EXPECT_FALSE(pump->isActive());
  CommandLine({Path("pause.xml")});
  Window->Action("actExecute")->trigger();
  EXPECT_TRUE(pump->isActive());
  // Paused, once the window offers "Resume".
  ASSERT_TRUE(ServeEventsUntil([this] { return Window->Action("actExecute")->isEnabled(); }));
  EXPECT_TRUE(pump->isActive());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "before\nafter\n");
  EXPECT_TRUE(ServeEventsUntil([&] { return !pump->isActive(); }, 5000));
}

TEST_F(MainWindow, TheWorkerReadsTheRequestsFromTheScriptsVariables) {
  TBatchHostVariables& host = Window->HostVariables();
  IProcessingStateControl& worker = Window->Services();
  host.SetPauseRequest(true);
  EXPECT_TRUE(worker.GetPauseRequestRC());
  host.SetPauseRequest(false);
  EXPECT_FALSE(worker.GetPauseRequestRC());
  Child<QCheckBox>("chPauseRequest")->setChecked(true);
  EXPECT_TRUE(host.PauseRequest());
  EXPECT_TRUE(worker.GetPauseRequestRC());
  host.SetAbortRequest(true);
  EXPECT_TRUE(worker.GetAbortRequestRC());
  // A run starts with no request to stop, and Terminate sets the one both read.
  CommandLine({Path("endless.xml")});
  Child<QCheckBox>("chPauseRequest")->setChecked(false);
  Window->Action("actExecute")->trigger();
  EXPECT_FALSE(worker.GetAbortRequestRC());
  EXPECT_FALSE(host.AbortRequest());
  Window->Action("actStopExecution")->trigger();
  EXPECT_TRUE(host.AbortRequest());
  EXPECT_TRUE(worker.GetAbortRequestRC());
  ASSERT_TRUE(WaitForRun());
}

// Without a tree the window itself takes the worker's view and shows the page with its placeholder.
class TNoTasks final : public TInterfacedObject, public ITaskServices {
 public:
  int32_t GetRootTaskCount() override { return 0; }
  PExecuteStateTaskRecord GetRootTask(int32_t) override { return nullptr; }
  TTaskStatus GetStatus(PExecuteStateTaskRecord) override { return tsUnInitialized; }
  TTaskReferenceArray GetRequiredTasks(PExecuteStateTaskRecord) override { return {}; }
  UnicodeString GetDescription(PExecuteStateTaskRecord) override { return {}; }
  UnicodeString GetHint(PExecuteStateTaskRecord) override { return {}; }
  TDateTime GetSuccessfulExecuteTime(PExecuteStateTaskRecord) override { return {}; }
  TSelectedState GetSelectedState(PExecuteStateTaskRecord) override { return ssNotSelected; }
  bool HasRequiredTasks(PExecuteStateTaskRecord) override { return false; }
  void SetSelected(PExecuteStateTaskRecord, bool) override {}
  void SetSelectedStateAll(bool) override {}
  TSelectedState GetSelectedStateAll() override { return ssNotSelected; }
};

TEST_F(MainWindow, WithoutATreeTheTaskPageFollowsTheWorkersTaskView) {
  ITaskSelectionControl& worker = Window->Services();
  worker.SetTaskServices(MakeInterfaced<TNoTasks, ITaskServices>());
  // Posted: the page follows on the main thread.
  EXPECT_FALSE(TasksTabVisible());
  ASSERT_TRUE(ServeEventsUntil([&] { return TasksTabVisible(); }));
  EXPECT_EQ(Tabs()->currentIndex(), 3);
  EXPECT_NE(Child<QLabel>("vtTasksPlaceholder"), nullptr);
  worker.ClearTaskServices();
  ASSERT_TRUE(ServeEventsUntil([&] { return !TasksTabVisible(); }));
  EXPECT_EQ(Tabs()->currentIndex(), 0);
}

class TFakeHotKey final : public IGlobalHotKey {
 public:
  explicit TFakeHotKey(char16_t Free, std::vector<std::string>& Log) : FFree(Free), FLog(Log) {}
  char16_t Grab(std::u16string_view Letters, std::function<void()> Pressed) override {
    FLog.push_back("grab " + ToUTF8(UnicodeString(Letters)));
    this->Pressed = std::move(Pressed);
    return Letters.find(FFree) == std::u16string_view::npos ? 0 : FFree;
  }
  void Release() override { FLog.push_back("release"); }
  QString UnavailableHint() const override { return "no X11"; }
  std::function<void()> Pressed;

 private:
  char16_t FFree;
  std::vector<std::string>& FLog;
};

class TFakeDeviceArrival final : public IDeviceArrivalMonitor {
 public:
  explicit TFakeDeviceArrival(std::vector<std::string>& Log) : FLog(Log) {}
  void Start(uint64_t Event) override { FLog.push_back("start " + std::to_string(Event)); }
  void Stop() override { FLog.push_back("stop"); }

 private:
  std::vector<std::string>& FLog;
};

TEST_F(MainWindow, TheHotKeyNamesItsLetterAndRunsExecuteOnlyWhenEnabled) {
  std::vector<std::string> log;
  auto key = std::make_unique<TFakeHotKey>(u'Y', log);
  TFakeHotKey* hotKey = key.get();
  Window->SetGlobalHotKey(std::move(key));
  EXPECT_EQ(log, std::vector<std::string>{"grab PLAYTHISCRQWEYUIDFGJKZXVBNM"});
  EXPECT_EQ(Window->Action("actExecute")->toolTip(), "<CTRL><ALT><Y>");
  // Nothing loaded: Execute is disabled and the key does nothing.
  hotKey->Pressed();
  EXPECT_TRUE(Shown.empty());
  CommandLine({Path("hello.xml")});
  hotKey->Pressed();
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "Hello from Morvane\nDone.\n");
  // A key that cannot be had: the hint says why.
  Window->SetGlobalHotKey(std::make_unique<TFakeHotKey>(u'!', log));
  EXPECT_EQ(Window->Action("actExecute")->toolTip(), "no X11");
  Window.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"grab PLAYTHISCRQWEYUIDFGJKZXVBNM", "release",
                                           "grab PLAYTHISCRQWEYUIDFGJKZXVBNM", "release"}));
}

TEST_F(MainWindow, TheDeviceMonitorSignalsTheWindowsEvent) {
  std::vector<std::string> log;
  const uint64_t event = Window->DeviceArrivalEvent();
  Window->SetDeviceArrivalMonitor(std::make_unique<TFakeDeviceArrival>(log));
  Window.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"start " + std::to_string(event), "stop"}));
}

TEST_F(MainWindow, TheVolumeKeyRunsExecuteOnceMapped) {
  CommandLine({Path("hello.xml"), "-MapVolumeKey"});
  Window->show();
  Window->activateWindow();
  ASSERT_TRUE(ServeEventsUntil([this] { return Window->isActiveWindow(); }, 5000));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_VolumeUp, Qt::NoModifier);
  QApplication::sendEvent(Child<QLineEdit>("edFilename"), &release);
  ASSERT_TRUE(WaitForRun());
  EXPECT_EQ(PageText(), "Hello from Morvane\nDone.\n");
}

TEST_F(MainWindow, CloseAfterLoadClosesWithoutRunningAndVariablesAreKept) {
  Window->show();
  CommandLine({"-Var", "Name", "Value", Path("hello.xml"), "-Execute", "-CloseAfterLoad", "-Debug"});
  EXPECT_TRUE(Window->ProgramLoaded());
  EXPECT_TRUE(Window->ClosedByProgram());
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->RunFinished());
  EXPECT_EQ(Window->ExecuteState(), esStop);
  EXPECT_TRUE(Child<QCheckBox>("chDebuggingMode")->isChecked());
  EXPECT_EQ(Window->CommandlineVariables().GetNameValue(u"Name"_us), u"Value"_us);
}

// The window as the program entry builds it: the real task tree, hot key and device monitor.
class EntryWindow : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    Window = NewMainWindow();
    Window->SetExceptionPresenter([this](std::exception_ptr E) { Shown.push_back(E); });
  }
  TTaskSelectionTree* Tree() { return Child<TTaskSelectionTree>("vtTasks"); }
  static QString Text(const QModelIndex& Index) { return Index.data(Qt::DisplayRole).toString(); }
  // Two tasks offered for selection; the selection waits until the user resumes.
  void WriteTasksProgram() {
    WriteFile("tasks.xml",
              Program(cOneTarget +
                          "<Procedures>"
                          "<Task Identifier='A'><Block>" +
                          Say("ran A") +
                          "</Block></Task>"
                          "<Task Identifier='B'><Block>" +
                          Say("ran B") + "</Block></Task></Procedures>\n",
                      "<ExecuteTasks Unattended='1 = 2'><Task Identifier='A'/><Task Identifier='B'/>"
                      "<SelectionSuspend><Resume.ResumeRequest/></SelectionSuspend></ExecuteTasks>\n" +
                          Say("done")));
  }
  // Runs the tasks program until its selection waits with the tasks shown.
  bool RunUntilTheSelectionWaits() {
    CommandLine({Path("tasks.xml"), "-Execute"});
    return Shown.empty() && ServeEventsUntil([&] {
             return TasksTabVisible() && Tree()->Model().rowCount() == 2 &&
                    Window->Action("actExecute")->isEnabled();
           });
  }
};

TEST_F(EntryWindow, TheTreeShowsTheProgramsTasksAndTheCheckedOneRuns) {
  WriteTasksProgram();
  ASSERT_NE(Tree(), nullptr);
  EXPECT_EQ(Child<QLabel>("vtTasksPlaceholder"), nullptr);
  EXPECT_FALSE(TasksTabVisible());
  // The selection waits for the user: the page shows the tasks and the window offers "Resume".
  ASSERT_TRUE(RunUntilTheSelectionWaits()) << ShownMessages();
  TTaskTreeModel& model = Tree()->Model();
  EXPECT_EQ(Window->ExecuteState(), esPaused);
  EXPECT_EQ(Tabs()->currentIndex(), 3);
  EXPECT_EQ(Text(model.index(0, 0)), "A");
  EXPECT_EQ(Text(model.index(1, 0)), "B");
  EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(Window->Action("actExecute")->text(), "Resume");
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(PageText(), "ran B\ndone\n");
  // The view is withdrawn: the page goes and "Reports" is active again.
  ASSERT_TRUE(ServeEventsUntil([&] { return !TasksTabVisible(); }));
  EXPECT_EQ(Tabs()->currentIndex(), 0);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(EntryWindow, ClosingDuringTheSelectionEndsTheRunBeforeTheProgramGoes) {
  WriteTasksProgram();
  ASSERT_TRUE(RunUntilTheSelectionWaits()) << ShownMessages();
  Window.reset();
}

TEST_F(EntryWindow, TheRunsInputAndConfigurationComeFromThePages) {
  WriteFile(
      "objects.xml",
      Program(cOneTarget,
              "<R:Reporter.Information Text=\"'input'\" Condition='InputStrings is TStrings'/>\n"
              "<R:Reporter.Information Text=\"'config'\" Condition='ConfigInifile is TCustomIniFile'/>\n"
              "<R:Reporter.Information Text=\"'variables'\" "
              "Condition='CommandlineVariables is TStringDictionary'/>\n"
              "<Suspend><Resume.ResumeRequest/></Suspend>\n"));
  Child<QPlainTextEdit>("edInput")->setPlainText("first line\nsecond line");
  CommandLine({"-Var", "Target", "x86", Path("objects.xml")});
  ASSERT_TRUE(Shown.empty()) << ShownMessages();
  // A load puts the program's configuration on the page; the user edits it before the run.
  Child<QPlainTextEdit>("edConfig")->setPlainText("[Db]\nServer=remote");
  EXPECT_EQ(Window->HostVariables().InputStrings(), nullptr);
  Window->Action("actExecute")->trigger();
  // Paused, once the window offers "Resume".
  ASSERT_TRUE(ServeEventsUntil([&] { return Window->Action("actExecute")->isEnabled(); }));
  ASSERT_EQ(Window->ExecuteState(), esPaused);
  TBatchHostVariables& host = Window->HostVariables();
  ASSERT_NE(host.InputStrings(), nullptr);
  EXPECT_EQ(host.InputStrings()->Count(), 2);
  EXPECT_EQ(host.InputStrings()->Strings(0), u"first line"_us);
  EXPECT_EQ(host.InputStrings()->Strings(1), u"second line"_us);
  ASSERT_NE(host.ConfigInifile(), nullptr);
  EXPECT_EQ(host.ConfigInifile()->ReadString(u"Db"_us, u"Server"_us, u""_us), u"remote"_us);
  EXPECT_EQ(host.CommandlineVariables().GetNameValue(u"Target"_us), u"x86"_us);
  EXPECT_EQ(&host.CommandlineVariables(), &Window->CommandlineVariables());
  Window->Action("actExecute")->trigger();
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(PageText(), "input\nconfig\nvariables\n");
  // The run's objects end with it.
  EXPECT_EQ(host.InputStrings(), nullptr);
  EXPECT_EQ(host.ConfigInifile(), nullptr);
}

TEST_F(EntryWindow, AnArrivingDeviceWakesAScriptWaitingOnDeviceArrivalEvent) {
  WriteFile("device.xml",
            Program(cOneTarget, Say("waiting") +
                                    "<Suspend><Resume.EventHandle Handle='DeviceArrivalEvent'/></Suspend>\n" +
                                    Say("arrived")));
  CommandLine({Path("device.xml")});
  ASSERT_TRUE(Shown.empty()) << ShownMessages();
  // The event of the window is the host variable the script reads.
  EXPECT_EQ(Window->DeviceArrivalEvent(), Window->HostVariables().DeviceArrivalEvent());
  ASSERT_NE(Window->DeviceArrivalEvent(), 0u);
  // A device that arrived before the run does not count.
  SetEventHandle(Window->DeviceArrivalEvent());
  Window->Action("actExecute")->trigger();
  TDeviceArrivalMonitor udev(Window->DeviceArrivalEvent());
  udev.DeviceChanged("remove");
  EXPECT_FALSE(ServeEventsUntil([&] { return Window->RunFinished(); }, 300));
  udev.DeviceChanged("add");
  ASSERT_TRUE(WaitForRun());
  EXPECT_TRUE(Shown.empty()) << ShownMessages();
  EXPECT_EQ(PageText(), "waiting\narrived\n");
}

TEST_F(EntryWindow, TheHotKeyHintIsOnExecute) {
  // Offscreen there is no X11 display to grab a key on.
  if (QGuiApplication::platformName() == "xcb") GTEST_SKIP() << "running on X11";
  EXPECT_EQ(Window->Action("actExecute")->toolTip(), QString::fromUtf16(SHotKeyNotOffered));
}

}  // namespace
}  // namespace Vesk
