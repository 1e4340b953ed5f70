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
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#ifdef MORVANE_QTEST
#include <QTest>
#endif

#include "TestTempDir.h"
#include "Zolvane/Qt/uclsRTFTextDocumentReader.h"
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
  QTextDocument document;
  TRTFTextDocumentReader(Rtf).ReplaceIn(document);
  return document.toPlainText();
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

}  // namespace
}  // namespace Vesk
