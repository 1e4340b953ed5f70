// The exception dialog's tree: nested exceptions, script positions of a real run, the parser's report,
// deep chains, objects that are no Exception, and the editor started with an argument vector.
#include "Zolvane/Qt/ufrmExceptionDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "IdentReg/uclsExceptions.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Xml/uclsSAXHandler.h"
#include "TestTempDir.h"
#include "Zolvane/uclsEngineBatchProgram.h"

namespace Vesk {
namespace {

// "text" of each node in tree order, indented by two blanks a level.
std::vector<std::string> Outline(QTreeWidget& Tree) {
  // Walks the tree depth first, each parent before its children, so the vector lists the nodes in
  // the order they appear on screen; only column 0 is read.
  std::vector<std::string> lines;
  // A std::function rather than a plain lambda, so the walk can call itself through the captured
  // reference.
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* Item, int Depth) {
    lines.push_back(std::string(size_t(Depth) * 2, ' ') + Item->text(0).toStdString());
    for (int i = 0; i < Item->childCount(); ++i) walk(Item->child(i), Depth + 1);
  };
  // Each top-level item starts at depth 0; an empty tree gives an empty vector.
  for (int i = 0; i < Tree.topLevelItemCount(); ++i) walk(Tree.topLevelItem(i), 0);
  return lines;
}

// Runs Raise and hands back whatever it threw, of any type, as an exception_ptr; if Raise returns
// normally the result is null, which tests check with ASSERT_TRUE.
template <class F>
std::exception_ptr Caught(F&& Raise) {
  try {
    Raise();
  } catch (...) {
    // current_exception keeps the thrown object alive past the catch block, so the dialog can
    // inspect it later.
    return std::current_exception();
  }
  return nullptr;
}

TEST(ExceptionDialog, ALoadErrorShowsItsInnerParsingErrorWithTheParsersReport) {
  // The parsing error is thrown first and the loader error is thrown as outer from its handler, so
  // the parser's exception becomes the loader error's inner one.
  const std::exception_ptr e = Caught([] {
    try {
      throw IdentReg::ECodeParsingExt(u"Operand expected"_us, u"1 +\n   ^"_us);
    } catch (...) {
      Exception::ThrowOuter(EXmlFileLoader(u"Could not load program file: \"a.xml\""_us));
    }
  });
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(e);
  EXPECT_EQ(dialog.windowTitle(), "Unhandled exception");
  // The class name is at the top, its message is the first child, and the inner exception's class
  // is the second child, with its message and the parser's extended report below it.
  EXPECT_EQ(Outline(*dialog.Tree()),
            (std::vector<std::string>{"EXmlFileLoader", "  Could not load program file: \"a.xml\"",
                                      "  ECodeParsingExt", "    Operand expected", "    1 +\n   ^"}));
  // child(1) is the inner exception node, as the outline above shows; child(0) is the outer
  // message.
  QTreeWidgetItem* inner = dialog.Tree()->topLevelItem(0)->child(1);
  EXPECT_EQ(inner->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiInnerExceptionClass);
  EXPECT_EQ(inner->child(1)->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiMessageExt);
  EXPECT_TRUE(inner->isExpanded());
  // A null exception_ptr empties the tree instead of leaving the previous exception shown.
  dialog.SetExceptionObject(nullptr);
  EXPECT_EQ(dialog.Tree()->topLevelItemCount(), 0);
}

TEST(ExceptionDialog, ObjectsThatAreNoExceptionShowTheirClassOnly) {
  TfrmExceptionDialog dialog;
  // A std::runtime_error is no Exception of the framework, so only its type name appears and its
  // text "x" does not.
  dialog.SetExceptionObject(Caught([] { throw std::runtime_error("x"); }));
  EXPECT_EQ(Outline(*dialog.Tree()), std::vector<std::string>{"std::runtime_error"});
  // Even a thrown int gets a node, named by its type.
  dialog.SetExceptionObject(Caught([] { throw 42; }));
  EXPECT_EQ(Outline(*dialog.Tree()), std::vector<std::string>{"int"});
}

TEST(ExceptionDialog, NodesBelowTheNinthLevelStartClosed) {
  // Each level catches what the level below threw and throws an outer EAbort, so raise(6) builds a
  // chain of seven exceptions: the innermost and six outer ones.
  std::function<void(int)> raise = [&](int Depth) {
    if (Depth == 0) throw EAbort(u"innermost"_us);
    try {
      raise(Depth - 1);
    } catch (...) {
      Exception::ThrowOuter(EAbort(u"outer"_us));
    }
  };
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(Caught([&] { raise(6); }));
  // Exception nodes sit on levels 1, 2, 3, ...: the inner ones down to level 9 are open.
  int level = 1;
  // Follows the chain through child(1), the inner exception node at each level, while child(0) is
  // the message; the innermost node has only its message, which ends the walk.
  for (QTreeWidgetItem* item = dialog.Tree()->topLevelItem(0); item; ++level) {
    EXPECT_EQ(item->isExpanded(), level <= 9) << level;
    item = item->childCount() > 1 ? item->child(1) : nullptr;
  }
  // Seven exception nodes were visited on levels 1 to 7, so the counter ends at 8, and every one
  // of them lies within the first nine levels.
  EXPECT_EQ(level, 8);
}

class ExceptionDialogOfARun : public Testing::TempDirTest {
 protected:
  // Runs a program that fails in a loop, with the script positions recorded.
  std::exception_ptr FailedRun(const std::string& Leaf) {
    WriteFile(Leaf,
              "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
              "           xmlns:R='urn:morvane:script-report'>\n"
              "  <Block>\n"
              "    <ForLoop Indexer='i' From='1' To='2'>\n"
              "      <R:Reporter.Information Text='IntToStr(i div 0)'/>\n"
              "    </ForLoop>\n"
              "  </Block>\n"
              "</P:Program>\n");
    // Installed before the program is loaded and run, so the script positions are recorded with
    // the exception; TearDown removes it even when an assertion ends the test early.
    InstallScriptStackTrace();
    TEngineBatchProgram program(TEngineBatchProgram::ProgramFileLoader());
    program.Load(Name(Leaf), u""_us);
    // Execute is expected to throw; if it does not, the result is null.
    return Caught([&] { program.Execute({}); });
  }
  void TearDown() override {
    UninstallScriptStackTrace();
    TempDirTest::TearDown();
  }
};

TEST_F(ExceptionDialogOfARun, APositionOpensTheEditorWithOneArgumentPerItem) {
  // The file name holds blanks and a semicolon; the launcher must receive it as a single argument
  // item, unchanged.
  const std::string file = Path("my file; rm -rf x.xml");
  const std::exception_ptr e = FailedRun("my file; rm -rf x.xml");
  ASSERT_TRUE(e);
  std::vector<QStringList> started;
  // The editor command is a program with an argument template: %l becomes the line, %f the full
  // file path, and %% a single percent sign, as the expected list below shows.
  TfrmExceptionDialog dialog(nullptr, {QStringLiteral("/usr/bin/editor"), {"--line=%l", "%f", "100%%"}});
  // The launcher records program and arguments instead of starting a process; returning true
  // reports a successful start.
  dialog.SetLauncher([&](const QString& Program, const QStringList& Arguments) {
    started.push_back(QStringList{Program} + Arguments);
    return true;
  });
  dialog.SetExceptionObject(e);
  // The statement inside the loop is the routine's position; the loop itself belongs to the same routine.
  EXPECT_EQ(Outline(*dialog.Tree()), (std::vector<std::string>{"EDivByZero", "  Division by zero",
                                                               "  my file; rm -rf x.xml (line: 5, column: 55)"}));
  QTreeWidgetItem* root = dialog.Tree()->topLevelItem(0);
  // child(0) is the message, not a position, so opening it starts nothing.
  dialog.OpenPosition(root->child(0));
  EXPECT_TRUE(started.empty());
  dialog.OpenPosition(root->child(1));
  ASSERT_EQ(started.size(), 1u);
  // "--line=%l" becomes "--line=5", "%f" becomes the full path as one item, and "100%%" becomes
  // "100%".
  EXPECT_EQ(started[0], (QStringList{"/usr/bin/editor", "--line=5", QString::fromStdString(file), "100%"}));

  // Without an editor a position starts nothing, and says how to name one.
  TfrmExceptionDialog plain(nullptr, {});
  plain.SetLauncher([&](const QString&, const QStringList&) {
    ADD_FAILURE() << "started";
    return true;
  });
  std::vector<std::string> said;
  // Messages are collected here instead of being shown in a box.
  plain.SetMessagePresenter([&](const QString& Text) { said.push_back(Text.toStdString()); });
  plain.SetExceptionObject(e);
  plain.OpenPosition(plain.Tree()->topLevelItem(0)->child(0));
  // A message node is passed over silently; only a position without an editor produces a message.
  EXPECT_TRUE(said.empty());
  plain.OpenPosition(plain.Tree()->topLevelItem(0)->child(1));
  ASSERT_EQ(said.size(), 1u);
  // rfind with position 0 returning 0 means the message starts with the expected text.
  EXPECT_EQ(said[0].rfind("No editor is set to open \"" + file + "\" at line 5.\n\nSet the VISUAL or EDITOR "
                          "environment variable",
                          0),
            0u)
      << said[0];
  // The hint also names the settings file in which an editor can be set.
  EXPECT_NE(said[0].find(QSettings().fileName().toStdString()), std::string::npos) << said[0];
  // An editor that cannot be started says so too.
  TfrmExceptionDialog broken(nullptr, {QStringLiteral("/no/such/editor"), {"%f"}});
  // Returning false reports that the program could not be started.
  broken.SetLauncher([](const QString&, const QStringList&) { return false; });
  broken.SetMessagePresenter([&](const QString& Text) { said.push_back(Text.toStdString()); });
  broken.SetExceptionObject(e);
  broken.OpenPosition(broken.Tree()->topLevelItem(0)->child(1));
  // The same vector collects the messages of both dialogs, so this one is the second.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1], "The editor \"/no/such/editor\" could not be started");

  // The selection is copied with its levels, in the order of the tree whatever the order of the clicks.
  root->setSelected(true);
  root->child(1)->setSelected(true);
  EXPECT_EQ(dialog.SelectedText().toStdString(), "EDivByZero\n  my file; rm -rf x.xml (line: 5, column: 55)\n");
  dialog.Tree()->clearSelection();
  root->child(1)->setSelected(true);
  root->setSelected(true);
  EXPECT_EQ(dialog.SelectedText().toStdString(), "EDivByZero\n  my file; rm -rf x.xml (line: 5, column: 55)\n");
}

TEST(ExceptionDialog, CopiedTextHasTheLineEndsOfThisSystem) {
  TfrmExceptionDialog dialog;
  // The message mixes CR LF and a lone CR as line breaks.
  dialog.SetExceptionObject(Caught([] { throw EAbort(u"first line\r\nsecond line\rthird"_us); }));
  QTreeWidgetItem* message = dialog.Tree()->topLevelItem(0)->child(0);
  message->setSelected(true);
  // Each break becomes "\n"; the message node is on the second level, so its first line is
  // indented by two blanks and the following lines are not.
  EXPECT_EQ(dialog.SelectedText().toStdString(), "  first line\nsecond line\nthird\n");
}

// A load error's message is long and ends with the place of the fault: none of it may be cut.
TEST(ExceptionDialog, ALongMessageIsShownWhole) {
  // The tail is the part a cut at the end would lose.
  const std::string tail = " at line 4 and column 36";
  const UnicodeString message =
      U("The attribute \"Value\" of the element \"Reporter.LabelValue\" holds an "
        "expression that could not be read: Operand expected" +
        tail);
  const std::exception_ptr e = Caught([&] {
    try {
      throw EAbort(message);
    } catch (...) {
      Exception::ThrowOuter(EXmlFileLoader(u"Could not load program file: \"a.xml\""_us));
    }
  });
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(e);
  dialog.show();
  QApplication::processEvents();
  // The outer node's second child is the inner exception class, and that node's first child is the
  // long message.
  QTreeWidgetItem* inner = dialog.Tree()->topLevelItem(0)->child(1)->child(0);
  ASSERT_EQ(inner->text(0).toStdString(), ToUTF8(message));
  // The column is as wide as the text, which is not elided; the tree scrolls instead.
  EXPECT_EQ(dialog.Tree()->textElideMode(), Qt::ElideNone);
  // Measured with the tree's own font, the one the view paints the text with.
  const int textWidth = QFontMetrics(dialog.Tree()->font()).horizontalAdvance(inner->text(0));
  // The text is wider than the viewport, so eliding would drop the tail; instead the column is at
  // least as wide as the text.
  EXPECT_GT(textWidth, dialog.Tree()->viewport()->width());
  EXPECT_GE(dialog.Tree()->header()->sectionSize(0), textWidth);
  EXPECT_EQ(inner->toolTip(0), inner->text(0));
  // The pane below shows the current node whole: first the message, then what is clicked.
  EXPECT_EQ(dialog.Details()->toPlainText().toStdString(), "Could not load program file: \"a.xml\"");
  dialog.Tree()->setCurrentItem(inner);
  EXPECT_EQ(dialog.Details()->toPlainText().toStdString(), ToUTF8(message));
  EXPECT_EQ(dialog.Details()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// Nothing configured: the user's editor from the environment, $VISUAL before $EDITOR. The settings
// are read from the test's own directory.
class ExceptionDialogEditor : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Points user-scope native settings into the test's temporary directory, so every QSettings
    // made later in the test reads and writes there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Path("settings")));
  }
};

TEST_F(ExceptionDialogEditor, TheEditorComesFromTheSettingsThenVisualThenEditor) {
  // Saves a variable on construction and, when the scope ends, restores it or unsets it if it was
  // not set, so later tests see the environment unchanged.
  struct TEnv {
    const char* Name;
    QByteArray Saved;
    bool Had;
    explicit TEnv(const char* N) : Name(N), Saved(qgetenv(N)), Had(qEnvironmentVariableIsSet(N)) {}
    ~TEnv() {
      if (Had) qputenv(Name, Saved);
      else qunsetenv(Name);
    }
  } visual("VISUAL"), editor("EDITOR");
  QSettings settings;
  // Confirms that QSettings really resolves into the temporary directory before the test writes to
  // it.
  ASSERT_TRUE(settings.fileName().startsWith(QString::fromStdString(Path("settings"))))
      << settings.fileName().toStdString();
  struct TCase {
    const char* Visual;
    const char* Editor;
    QString Program;
    QStringList Arguments;
  };
  // VISUAL wins over EDITOR; an empty VISUAL counts as unset; quotes group words, so "my editor"
  // is one program and -w comes before the default "+%l" and "%f"; with neither set the program is
  // empty.
  const TCase cases[] = {
      {"vim", "nano", "vim", {"+%l", "%f"}},
      {"", "nano", "nano", {"+%l", "%f"}},
      {nullptr, "\"my editor\" -w", "my editor", {"-w", "+%l", "%f"}},
      {nullptr, nullptr, "", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program.toStdString());
    if (c.Visual) qputenv("VISUAL", c.Visual);
    else qunsetenv("VISUAL");
    if (c.Editor) qputenv("EDITOR", c.Editor);
    else qunsetenv("EDITOR");
    const TEditorCommand command = TEditorCommand::FromSettings();
    EXPECT_EQ(command.Program, c.Program);
    // Arguments are only compared when a program was found.
    if (!c.Program.isEmpty()) EXPECT_EQ(command.Arguments, c.Arguments);
  }
  // The settings win.
  qputenv("VISUAL", "vim");
  // VISUAL is set again just above, yet the configured editor wins over it.
  settings.setValue(QStringLiteral("ExceptionDialog/Editor"), QStringLiteral("/usr/bin/kate"));
  settings.setValue(QStringLiteral("ExceptionDialog/EditorArguments"), QStringList{"-l", "%l", "%f"});
  // sync writes the values to the settings file in the temporary directory before FromSettings
  // reads them.
  settings.sync();
  const TEditorCommand configured = TEditorCommand::FromSettings();
  EXPECT_EQ(configured.Program, "/usr/bin/kate");
  EXPECT_EQ(configured.Arguments, (QStringList{"-l", "%l", "%f"}));
}

// A deep call trace is one list under the exception, innermost first, not a staircase that runs off to
// the right; each position names its file, with the full path in the tooltip.
TEST_F(ExceptionDialogOfARun, TheScriptRoutinesAreOneListInnermostFirst) {
  WriteFile("calls.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
            "           xmlns:R='urn:morvane:script-report'>\n"
            "  <Procedures>\n"
            "    <Function Identifier='f0' Type='Integer'><Block>\n"
            "      <R:Reporter.Information Text='IntToStr(1 div 0)'/>\n"
            "    </Block></Function>\n"
            "    <Function Identifier='f1' Type='Integer'><Block><R:Reporter.Information Text='IntToStr(f0())'/></Block></Function>\n"
            "    <Function Identifier='f2' Type='Integer'><Block><R:Reporter.Information Text='IntToStr(f1())'/></Block></Function>\n"
            "    <Function Identifier='f3' Type='Integer'><Block><R:Reporter.Information Text='IntToStr(f2())'/></Block></Function>\n"
            "  </Procedures>\n"
            "  <Block>\n"
            "    <ForLoop Indexer='i' From='1' To='2'>\n"
            "      <R:Reporter.Information Text='IntToStr(f3())'/>\n"
            "    </ForLoop>\n"
            "  </Block>\n"
            "</P:Program>\n");
  InstallScriptStackTrace();
  TEngineBatchProgram program(TEngineBatchProgram::ProgramFileLoader());
  program.Load(Name("calls.xml"), u""_us);
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(Caught([&] { program.Execute({}); }));
  const std::vector<std::string> outline = Outline(*dialog.Tree());
  ASSERT_EQ(outline.size(), 7u);
  EXPECT_EQ(outline[0], "EDivByZero");
  EXPECT_EQ(outline[1], "  Division by zero");
  EXPECT_EQ(outline[2], "  calls.xml (line: 5, column: 55)");
  // For i = 3, 4 and 5 the expected line is i + 4, that is 7, 8 and 9, the lines of f1, f2 and f3;
  // only the prefix is compared because their columns differ.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(outline[size_t(i)].rfind("  calls.xml (line: " + std::to_string(i + 4) + ", column: ", 0), 0u) << outline[size_t(i)];
  EXPECT_EQ(outline[6].rfind("  calls.xml (line: 13, column: ", 0), 0u) << outline[6];
  QTreeWidgetItem* root = dialog.Tree()->topLevelItem(0);
  // Index 0 is the message, so the loop starts at 1; each position is a leaf directly under the
  // exception, not nested in the one before.
  for (int i = 1; i < root->childCount(); ++i) {
    QTreeWidgetItem* position = root->child(i);
    EXPECT_EQ(position->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiStackInfo);
    EXPECT_EQ(position->childCount(), 0);
    // The file role keeps the full path while the node's text shows only the file name.
    EXPECT_EQ(position->data(0, TfrmExceptionDialog::cFileRole).toString().toStdString(), Path("calls.xml"));
    EXPECT_EQ(position->toolTip(0).toStdString().rfind(Path("calls.xml") + " (line: ", 0), 0u);
    // The pane below has the whole path too.
    dialog.Tree()->setCurrentItem(position);
    EXPECT_EQ(dialog.Details()->toPlainText(), position->toolTip(0));
  }
  // Every position starts at the same indentation, so nothing runs off the right edge.
  dialog.resize(640, 360);
  // The dialog must be shown and laid out before visualItemRect reports real geometry.
  dialog.show();
  QApplication::processEvents();
  const int left = dialog.Tree()->visualItemRect(root->child(1)).left();
  for (int i = 2; i < root->childCount(); ++i)
    EXPECT_EQ(dialog.Tree()->visualItemRect(root->child(i)).left(), left);
  // Screenshots are taken only when the variable names a folder; otherwise this block is skipped.
  if (const QString folder = qEnvironmentVariable("MORVANE_SCREENSHOTS"); !folder.isEmpty()) {
    dialog.Tree()->setCurrentItem(root->child(2));
    QApplication::processEvents();
    dialog.grab().save(folder + QStringLiteral("/item7-call-trace-as-a-list.png"));
    TfrmExceptionDialog plain(nullptr, {});
    // The box is shown long enough to be grabbed and is destroyed when the lambda returns, so
    // nothing waits for a click.
    plain.SetMessagePresenter([&](const QString& Text) {
      QMessageBox box(QMessageBox::Information, plain.windowTitle(), Text, QMessageBox::Ok, &plain);
      box.show();
      QApplication::processEvents();
      box.grab().save(folder + QStringLiteral("/item7-no-editor-message.png"));
    });
    plain.SetExceptionObject(Caught([&] { program.Execute({}); }));
    // plain has an empty editor command, so opening a position presents the no-editor message,
    // which the presenter above captures.
    plain.OpenPosition(plain.Tree()->topLevelItem(0)->child(1));
  }
}

// A load error's place, which its message ends with, is a position like a run's.
TEST(ExceptionDialog, TheFileLineAndColumnOfALoadErrorAreAPosition) {
  const std::exception_ptr e = Caught([] {
    try {
      // The inner message ends with the file, line and column in the form the dialog reads as a
      // position.
      throw EAbort(u"Error handling start of \"Nonsense\" in file \"/x/y z.xml\" on line 12 and column 7"_us);
    } catch (...) {
      Exception::ThrowOuter(EXmlFileLoader(u"Could not load program file: \"/x/y z.xml\""_us));
    }
  });
  TfrmExceptionDialog dialog;
  dialog.SetExceptionObject(e);
  QTreeWidgetItem* inner = dialog.Tree()->topLevelItem(0)->child(1);
  ASSERT_EQ(inner->childCount(), 2);
  QTreeWidgetItem* position = inner->child(1);
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiStackInfo);
  // The text keeps only the file's last path segment, blanks included; the tooltip and the file
  // role hold the whole path.
  EXPECT_EQ(position->text(0), "y z.xml (line: 12, column: 7)");
  EXPECT_EQ(position->toolTip(0), "/x/y z.xml (line: 12, column: 7)");
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cFileRole).toString(), "/x/y z.xml");
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cLineRole).toInt(), 12);
  EXPECT_EQ(position->data(0, TfrmExceptionDialog::cColumnRole).toInt(), 7);
  // The outer message names the file but no place: no position.
  EXPECT_EQ(dialog.Tree()->topLevelItem(0)->childCount(), 2);
  // Texts that only look like it.
  for (const char16_t* text : {u" in file \"a\" on line x and column 1", u" in file \"a\" on line 1 and row 2",
                               u"on line 1 and column 2"}) {
    UnicodeString file;
    // Output parameters, set to zero so that nothing unset is read.
    int32_t line = 0, column = 0;
    EXPECT_FALSE(FindLocationInFile(text, file, line, column)) << ToUTF8(UnicodeString(text));
  }
}

TEST_F(ExceptionDialogOfARun, WithoutTheTraceTheStackTraceTextIsShownInstead) {
  // The exception is made while the trace is installed; with the trace uninstalled afterwards, the
  // dialog shows the stack trace as one text node instead of position nodes.
  const std::exception_ptr e = FailedRun("f.xml");
  UninstallScriptStackTrace();
  TfrmExceptionDialog dialog(nullptr, {QStringLiteral("/usr/bin/editor"), {"%f"}});
  dialog.SetLauncher([&](const QString&, const QStringList&) {
    ADD_FAILURE() << "a trace text is no position";
    return true;
  });
  dialog.SetExceptionObject(e);
  QTreeWidgetItem* root = dialog.Tree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(1)->data(0, TfrmExceptionDialog::cNodeKindRole).toInt(), eiStackTrace);
  EXPECT_NE(root->child(1)->text(0).toStdString().find("f.xml (line: 5, column: 55)"), std::string::npos);
  // A stack trace text is no position, so opening it must not reach the launcher, which fails the
  // test if called.
  dialog.OpenPosition(root->child(1));
  // An exception made while no trace was installed has neither.
  TfrmExceptionDialog plain;
  // Made with no trace installed at all, this exception shows only its class and message.
  plain.SetExceptionObject(Caught([] { throw EAbort(u"plain"_us); }));
  EXPECT_EQ(Outline(*plain.Tree()), (std::vector<std::string>{"EAbort", "  plain"}));
}

}  // namespace
}  // namespace Vesk
