// The exception dialog: an exception as a tree of its class, its message, the script positions at
// which it arose (one node per script routine, innermost first, as one list under the exception, so
// that a deep call trace does not run off to the right; each names its file, whose full path is in the
// tooltip) or else the platform's stack trace, the parser's report of a code-parsing error, and its
// inner exception with the same details. A load error's file, line and column, which its message
// ends with, are a position node too. Nodes down to the ninth level start open, deeper ones open on
// demand.
//
// No text is cut short: the tree scrolls sideways, each node's tooltip holds its text, and the pane
// below the tree shows the current node's whole text, wrapped.
//
// A double-click on a script position opens the file in the editor that the settings name
// ("ExceptionDialog/Editor", a program, with "ExceptionDialog/EditorArguments", a list in which %f,
// %l and %c stand for the file, line and column; default just the file). When the settings name
// none, the user's editor is taken from $VISUAL, then $EDITOR (its words split as a shell would, with
// "+%l" and "%f" after them). The program is started with that argument vector, never through a
// shell; without an editor a double-click says how to name one.
#pragma once

#include <QDialog>
#include <QStringList>

#include <exception>
#include <functional>

#include "Platform/Core/Strings.h"

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace Vesk {

class Exception;

struct TEditorCommand {
  QString Program;  // empty: no editor
  QStringList Arguments;

  // From the application's settings.
  static TEditorCommand FromSettings();
  // The arguments for a position, each placeholder replaced inside its own argument.
  QStringList ArgumentsFor(const QString& FileName, int Line, int Column) const;
};

// Kinds of nodes (the item data of role cNodeKindRole).
enum TExceptionInfoKind : int {
  eiUnknown,
  eiExceptionClass,
  eiMessage,
  eiMessageExt,
  eiStackInfo,
  eiStackTrace,
  eiInnerExceptionClass
};

class TfrmExceptionDialog : public QDialog {
 public:
  static constexpr int cNodeKindRole = Qt::UserRole;
  static constexpr int cFileRole = Qt::UserRole + 1;
  static constexpr int cLineRole = Qt::UserRole + 2;
  static constexpr int cColumnRole = Qt::UserRole + 3;
  // Starts Program with Arguments; false when it could not be started.
  using TLauncher = std::function<bool(const QString& Program, const QStringList& Arguments)>;

  explicit TfrmExceptionDialog(QWidget* Parent = nullptr,
                               TEditorCommand Editor = TEditorCommand::FromSettings());
  ~TfrmExceptionDialog() override;

  // The dialog keeps the exception alive while it shows it; null empties the tree.
  void SetExceptionObject(std::exception_ptr Value);
  void SetLauncher(TLauncher Launcher) { FLauncher = std::move(Launcher); }
  // How a word to the user (no editor, an editor that does not start) is shown: by default a message
  // box.
  void SetMessagePresenter(std::function<void(const QString&)> Presenter) {
    FShowMessage = std::move(Presenter);
  }

  QTreeWidget* Tree() const noexcept { return tvExceptions; }
  // The current node's whole text.
  QPlainTextEdit* Details() const noexcept { return edDetails; }
  // What a double-click on Item does: opens a script position in the editor.
  void OpenPosition(QTreeWidgetItem* Item);
  // The selected nodes' texts in tree order, indented by level, with line feeds, as copied to the
  // clipboard.
  QString SelectedText() const;

  // Shows Value modally in a dialog of its own.
  static void ShowException(std::exception_ptr Value, QWidget* Parent = nullptr);

 private:
  QTreeWidgetItem* AddException(QTreeWidgetItem* Parent, const std::exception_ptr& Value, bool Inner);
  void AddDetails(QTreeWidgetItem* Node, const Exception& E);
  QTreeWidgetItem* AddPosition(QTreeWidgetItem* Parent, const UnicodeString& FileName, int32_t Line,
                               int32_t Column);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, TExceptionInfoKind Kind, const QString& Text);
  void ExpandLevels(QTreeWidgetItem* Item, int Level);

  QTreeWidget* tvExceptions;
  QPlainTextEdit* edDetails;
  std::exception_ptr FExceptionObject;
  TEditorCommand FEditor;
  TLauncher FLauncher;
  std::function<void(const QString&)> FShowMessage;
};

}  // namespace Vesk
