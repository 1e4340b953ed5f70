// The desktop front end end to end. On a real X server (ctest runs these under xvfb-run with
// QT_QPA_PLATFORM=xcb) the window is driven with simulated mouse and key input: select the program
// file in the file dialog, execute, wait for the report page, save it through the save dialog and
// read the saved RTF's text back. The executable itself shows the window when a platform is given.
#include <sys/wait.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#ifdef MORVANE_QTEST
#include <QTest>
#endif

#include "TestTempDir.h"
#include "Zolvane/Qt/uclsRTFReportReader.h"
#include "Zolvane/Qt/uclsRichEdit.h"
#include "Zolvane/Qt/ufrmMain.h"

namespace Vesk {
namespace {

const char* const cHello =
    "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
    "           xmlns:R='urn:morvane:script-report'>\n"
    "  <P:ReportTargets><P:Target Identifier='Main' Description='Greeting'/></P:ReportTargets>\n"
    "  <Block>\n"
    "    <R:Reporter.Information Markup='Header1' Text=\"'Hello from Morvane'\"/>\n"
    "    <R:Reporter.LabelValue Label=\"'2 + 3'\" Value='IntToStr(2 + 3)'/>\n"
    "    <R:Reporter.Information Text=\"'Done.'\"/>\n"
    "  </Block>\n"
    "</P:Program>\n";

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 30000) {
  for (int waited = 0; !Done(); waited += 5) {
    if (waited > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return true;
}

QString TextOfRtf(const std::string& Rtf) {
  TReportLines lines;
  TRTFReportReader::ReplaceIn(Rtf, lines);
  return lines.ToPlainText();
}

class DesktopEndToEnd : public Testing::TempDirTest {};

#ifdef MORVANE_QTEST
// Types Name into the open file dialog's name field and presses Return, once the dialog is up.
void AnswerFileDialog(const QString& Name) {
  QTimer::singleShot(50, [Name] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return AnswerFileDialog(Name);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    // Typed names open the completer's list, which takes the Return: the name is put in whole.
    edit->setText(Name);
    QTest::keyClick(edit, Qt::Key_Return);
  });
}

TEST_F(DesktopEndToEnd, SelectLoadExecuteAndSaveWithSimulatedInput) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  WriteFile("hello.xml", cHello);
  TfrmMain window;
  std::vector<std::exception_ptr> shown;
  window.SetExceptionPresenter([&](std::exception_ptr E) { shown.push_back(E); });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto button = [&](const char* Name) { return window.findChild<QToolButton*>(QString::fromLatin1(Name)); };

  AnswerFileDialog(QString::fromStdString(Path("hello.xml")));
  QTest::mouseClick(button("btnGetFile"), Qt::LeftButton);
  ASSERT_TRUE(window.ProgramLoaded());
  ASSERT_TRUE(button("btnRun")->isEnabled());
  QTest::mouseClick(button("btnRun"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return window.RunFinished() && window.ExecuteState() == esStop; }));
  ASSERT_TRUE(shown.empty());
  ASSERT_EQ(window.ReportPageCount(), 1);
  const QString page = window.ReportPage(0).toPlainText();
  EXPECT_TRUE(page.startsWith("Hello from Morvane\n")) << page.toStdString();

  AnswerFileDialog(QString::fromStdString(Path("saved.rtf")));
  QTest::mouseClick(button("btnSaveReport"), Qt::LeftButton);
  const std::string saved = ReadFile("saved.rtf");
  ASSERT_EQ(saved.rfind("{\\rtf1", 0), 0u) << saved;
  // The saved document reads back to the text the page shows.
  EXPECT_EQ(TextOfRtf(saved), page);
  EXPECT_TRUE(TextOfRtf(saved).contains("Done."));
}
#endif

// The executable with a platform shows the window, applies its command line there, runs, saves the
// report after the run and closes.
TEST_F(DesktopEndToEnd, TheExecutableRunsTheWindowWhenAPlatformIsGiven) {
  WriteFile("hello.xml", cHello);
  const std::string platform = QGuiApplication::platformName().toStdString();
  const std::string command = "QT_QPA_PLATFORM=" + platform + " LSAN_OPTIONS=suppressions='" +
                              MORVANE_LSAN_SUPPRESSIONS + "' '" + MORVANE_EXECUTABLE +
                              "' -Execute -CloseOnTerminate '" + Path("hello.xml") + "' -ReportPath '" +
                              Path("out") + "' 2>'" + Path("err.txt") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile("err.txt");
  const std::string saved = ReadFile("out/Greeting.rtf");
  ASSERT_EQ(saved.rfind("{\\rtf1", 0), 0u) << saved << ReadFile("err.txt");
  EXPECT_TRUE(TextOfRtf(saved).startsWith("Hello from Morvane\n"));
}

// A relative report directory lies in the program file's folder, with a window and without one: the
// same command line, started from another folder, names the same file.
TEST_F(DesktopEndToEnd, ARelativeReportPathNamesTheSameFileWithAndWithoutAWindow) {
  std::filesystem::create_directories(Path("A"));
  std::filesystem::create_directories(Path("W"));
  WriteFile("A/hello.xml", cHello);
  const std::string platform = QGuiApplication::platformName().toStdString();
  for (const std::string environment :
       {"QT_QPA_PLATFORM=" + platform, std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM")}) {
    SCOPED_TRACE(environment);
    std::filesystem::remove_all(Path("A/rep"));
    const std::string command = "cd '" + Path("W") + "' && " + environment + " LSAN_OPTIONS=suppressions='" +
                                MORVANE_LSAN_SUPPRESSIONS +
                                "':print_suppressions=0 QT_LOGGING_RULES='*=false' '" + MORVANE_EXECUTABLE +
                                "' -Execute -CloseOnTerminate ../A/hello.xml -ReportPath rep 2>'" +
                                Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile("err.txt");
    EXPECT_TRUE(TextOfRtf(ReadFile("A/rep/Greeting.rtf")).startsWith("Hello from Morvane\n"))
        << ReadFile("err.txt");
    EXPECT_FALSE(std::filesystem::exists(Path("W/rep")));
  }
}

// The same command line with a window and without one: the same exit code and the same standard
// error, and nothing waits for a person when the run is to close afterwards.
TEST_F(DesktopEndToEnd, TheWindowEndsAsARunWithoutAWindowWould) {
  WriteFile("hello.xml", cHello);
  WriteFile("fail.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
            "           xmlns:R='urn:morvane:script-report'>\n"
            "  <Block>\n"
            "    <R:Reporter.Information Text='IntToStr(1 div 0)'/>\n"
            "  </Block>\n"
            "</P:Program>\n");
  WriteFile("broken.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>\n"
            "  <Block><Nonsense/></Block>\n</P:Program>\n");
  struct TCase {
    std::string Arguments;
    int Code;
  };
  const TCase cases[] = {
      {"-Execute -CloseOnTerminate '" + Path("hello.xml") + "'", 0},
      {"-Execute -CloseOnTerminate '" + Path("fail.xml") + "'", 1},
      {"-Execute -CloseOnTerminate -Nonsense '" + Path("hello.xml") + "'", 2},
      {"-Execute -CloseOnTerminate '" + Path("broken.xml") + "'", 3},
      {"-Execute -CloseOnTerminate '" + Path("missing.xml") + "'", 3},
      {"-Execute -CloseOnTerminate '" + Path("hello.xml") + "' -AltConfig '" + Path("missing.ini") + "'", 3},
  };
  const std::string platform = QGuiApplication::platformName().toStdString();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    auto run = [&](const std::string& Environment, const std::string& Errors) {
      const std::string command = Environment + " LSAN_OPTIONS=suppressions='" + MORVANE_LSAN_SUPPRESSIONS +
                                  "':print_suppressions=0 QT_LOGGING_RULES='*=false' timeout 60 '" +
                                  MORVANE_EXECUTABLE + "' " + c.Arguments + " 2>'" + Path(Errors) + "'";
      const int status = std::system(command.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int windowed = run("QT_QPA_PLATFORM=" + platform, "window.txt");
    const int batch = run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "batch.txt");
    EXPECT_EQ(batch, c.Code) << ReadFile("batch.txt");
    EXPECT_EQ(windowed, c.Code) << ReadFile("window.txt");
    EXPECT_EQ(ReadFile("window.txt"), ReadFile("batch.txt"));
    if (c.Code != 0) EXPECT_FALSE(ReadFile("batch.txt").empty());
  }
}

}  // namespace
}  // namespace Vesk
