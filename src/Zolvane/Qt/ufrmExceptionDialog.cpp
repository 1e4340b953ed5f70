/*
 * Shows an exception as a tree and lets the user copy it or open a script position in an editor.
 * SetExceptionObject rethrows the stored exception_ptr in AddException to find its dynamic type;
 * AddDetails then adds the message, the positions or platform trace, the parser's text and,
 * recursively, the inner exception. Every node keeps its kind in cNodeKindRole, and position nodes
 * also keep file, line and column, which OpenPosition reads back to build the editor's arguments
 * through TEditorCommand. The details pane shows the current node's tooltip, and SelectedText
 * walks the selected items for the copy action.
 */
#include "Zolvane/Qt/ufrmExceptionDialog.h"

#include <cxxabi.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "IdentReg/uclsExceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Xml/uclsSAXHandler.h"
#include "Zolvane/Qt/ucstZolvaneQtMessages.h"

namespace Vesk {

namespace {

// Copies the UTF-16 code units unchanged, with no re-encoding.
QString ToQ(const UnicodeString& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}
UnicodeString FromQ(const QString& Text) {
  return UnicodeString(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}

// Demangles with the Itanium ABI; the buffer is malloc'd, hence std::free. If demangling fails
// (nonzero status or null result), the raw mangled name is shown; a null type gives "unknown".
QString TypeName(const std::type_info* Type) {
  if (!Type) return QStringLiteral("unknown");
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(Type->name(), nullptr, nullptr, &status),
                                              std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : Type->name());
}

// The next script routine outwards: past the positions of nested statement lists of the same routine.
PScriptStackRecord NextPosition(PScriptStackRecord Record) {
  while (Record && Record->RecInfo->RecBlockNestingLevel != 0) Record = Record->RecPrevious;
  // Returns the record before the first level-0 record. For a chain R1(level 1), R0(0), S1(2),
  // S0(0), T0, AddDetails lists R1, then S1, then T0: the innermost record of each routine.
  return Record ? Record->RecPrevious : nullptr;
}

}  // namespace

// The settings' program wins; its arguments default to just "%f". Only when it is empty is the
// environment tried, VISUAL before EDITOR. A configured argument list is still used, appended
// after the variable's own words.
TEditorCommand TEditorCommand::FromSettings() {
  QSettings settings;
  TEditorCommand editor;
  editor.Program = settings.value(QStringLiteral("ExceptionDialog/Editor")).toString();
  const QVariant arguments = settings.value(QStringLiteral("ExceptionDialog/EditorArguments"));
  if (!editor.Program.isEmpty()) {
    editor.Arguments = arguments.isValid() ? arguments.toStringList() : QStringList{QStringLiteral("%f")};
    return editor;
  }
  // Nothing configured: the user's own editor, as the environment names it.
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    // For VISUAL="myedit --wait" this gives Program "myedit" and Arguments {"--wait", "+%l",
    // "%f"}. Empty or unset variables give no words and are skipped; if both are skipped, Program
    // stays empty.
    QStringList words = QProcess::splitCommand(qEnvironmentVariable(variable));
    if (words.isEmpty()) continue;
    editor.Program = words.takeFirst();
    // "+line file" is what editors started this way understand.
    editor.Arguments =
        words + (arguments.isValid() ? arguments.toStringList()
                                     : QStringList{QStringLiteral("+%l"), QStringLiteral("%f")});
    break;
  }
  return editor;
}

QStringList TEditorCommand::ArgumentsFor(const QString& FileName, int Line, int Column) const {
  QStringList result;
  for (const QString& argument : Arguments) {
    // One pass, so that a file name holding "%l" stays as it is.
    QString out;
    for (qsizetype i = 0; i < argument.size(); ++i) {
      const QChar next = i + 1 < argument.size() ? argument[i + 1] : QChar();
      if (argument[i] == u'%' && (next == u'f' || next == u'l' || next == u'c' || next == u'%')) {
        if (next == u'f') out += FileName;
        else if (next == u'l') out += QString::number(Line);
        else if (next == u'c') out += QString::number(Column);
        else out += u'%';
        // Skips the placeholder letter that was just consumed.
        ++i;
      } else {
        out += argument[i];
      }
    }
    result << out;
  }
  return result;
}

// FLauncher and FShowMessage get defaults here; SetLauncher and SetMessagePresenter can replace
// them afterwards.
TfrmExceptionDialog::TfrmExceptionDialog(QWidget* Parent, TEditorCommand Editor)
    : QDialog(Parent),
      tvExceptions(new QTreeWidget(this)),
      edDetails(new QPlainTextEdit(this)),
      FEditor(std::move(Editor)) {
  setWindowTitle(ToQ(SExceptionDialogCaption));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  tvExceptions->setColumnCount(1);
  tvExceptions->setHeaderLabels({ToQ(SExceptionColumnMessage)});
  tvExceptions->header()->hide();
  tvExceptions->header()->setMinimumSectionSize(200);
  // No text is cut: the column is as wide as the longest line and the tree scrolls sideways; the pane
  // below shows the current node's whole text, wrapped.
  tvExceptions->header()->setStretchLastSection(false);
  // ResizeToContents together with ElideNone keeps long texts whole; the horizontal scroll bar
  // takes up the width.
  tvExceptions->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tvExceptions->setTextElideMode(Qt::ElideNone);
  tvExceptions->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tvExceptions->setUniformRowHeights(false);
  // Extended selection lets the copy action take several nodes at once.
  tvExceptions->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvExceptions->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(ToQ(SExceptionCopyToClipboard), tvExceptions);
  copy->setObjectName(QStringLiteral("mnuCopyToClipboard"));
  tvExceptions->addAction(copy);
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(SelectedText()); });
  connect(tvExceptions, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* Item) { OpenPosition(Item); });
  edDetails->setObjectName(QStringLiteral("edDetails"));
  edDetails->setReadOnly(true);
  edDetails->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(tvExceptions, &QTreeWidget::currentItemChanged, this,
          // The tooltip: a position's whole path, any other node's text.
          [this](QTreeWidgetItem* Item) { edDetails->setPlainText(Item ? Item->toolTip(0) : QString()); });
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(tvExceptions);
  splitter->addWidget(edDetails);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);
  layout->addWidget(buttons);
  resize(640, 360);
  FLauncher = [](const QString& Program, const QStringList& Arguments) {
    // Starts the editor with an argument vector, not a command line, so file names are never split
    // or interpreted.
    return QProcess::startDetached(Program, Arguments);
  };
  FShowMessage = [this](const QString& Text) { QMessageBox::information(this, windowTitle(), Text); };
}

TfrmExceptionDialog::~TfrmExceptionDialog() {
  // The nodes were made from the exception: they go first.
  tvExceptions->clear();
}

// Clearing first lets a second call replace the tree instead of adding to it.
void TfrmExceptionDialog::SetExceptionObject(std::exception_ptr Value) {
  tvExceptions->clear();
  FExceptionObject = std::move(Value);
  if (!FExceptionObject) return;
  QTreeWidgetItem* root = AddException(nullptr, FExceptionObject, false);
  // Level 1 is the root's own level, so nodes through the ninth level start open.
  ExpandLevels(root, 1);
  // The message is what the user wants to read first.
  tvExceptions->setCurrentItem(root->childCount() > 0 ? root->child(0) : root, 0,
                               QItemSelectionModel::NoUpdate);
}

QTreeWidgetItem* TfrmExceptionDialog::AddNode(QTreeWidgetItem* Parent, TExceptionInfoKind Kind,
                                              const QString& Text) {
  // A null parent makes a top-level item. The tooltip starts as the node's text, and the details
  // pane shows the tooltip.
  auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(tvExceptions);
  item->setText(0, Text);
  item->setToolTip(0, Text);
  item->setData(0, cNodeKindRole, Kind);
  // Class nodes and eiUnknown keep the critical icon.
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxCritical;
  if (Kind == eiMessage || Kind == eiMessageExt) icon = QStyle::SP_MessageBoxInformation;
  if (Kind == eiStackInfo || Kind == eiStackTrace) icon = QStyle::SP_FileIcon;
  item->setIcon(0, style()->standardIcon(icon));
  return item;
}

QTreeWidgetItem* TfrmExceptionDialog::AddException(QTreeWidgetItem* Parent, const std::exception_ptr& Value,
                                                   bool Inner) {
  const TExceptionInfoKind kind = Inner ? eiInnerExceptionClass : eiExceptionClass;
  try {
    // Rethrowing is how the dynamic type is found. For a std::exception only its type name is
    // shown, and for anything else the type comes from the ABI inside catch(...).
    std::rethrow_exception(Value);
  } catch (const Exception& e) {
    QTreeWidgetItem* node = AddNode(Parent, kind, ToQ(e.ClassName()));
    AddDetails(node, e);
    return node;
  } catch (const std::exception& e) {
    return AddNode(Parent, kind, TypeName(&typeid(e)));
  } catch (...) {
    return AddNode(Parent, kind, TypeName(abi::__cxa_current_exception_type()));
  }
}

void TfrmExceptionDialog::AddDetails(QTreeWidgetItem* Node, const Exception& E) {
  // The message must stay the first child: SetExceptionObject makes child 0 current.
  AddNode(Node, eiMessage, ToQ(E.Message()));
  bool positioned = false;
  if (ScriptStackTraceInstalled()) {
    // Script positions are used only when the script stack trace is installed; otherwise the
    // platform's trace string, if any, is used.
    for (PScriptStackRecord record = ExceptionScriptStack(E); record; record = NextPosition(record)) {
      const TScriptStackInfoRecord& info = *record->RecInfo;
      AddPosition(Node, info.RecFilename, info.RecLineNumber, info.RecColumn);
      positioned = true;
    }
  } else if (const UnicodeString trace = E.StackTrace(); !trace.IsEmpty()) {
    AddNode(Node, eiStackTrace, ToQ(trace));
    positioned = true;
  }
  // A load error was raised before anything ran: its place is in its message.
  UnicodeString file;
  int32_t line = 0, column = 0;
  // The location is parsed from the message only when no other position was found, so a run-time
  // error is not given a second position.
  if (!positioned && FindLocationInFile(E.Message(), file, line, column)) AddPosition(Node, file, line, column);
  if (const auto* parsing = dynamic_cast<const IdentReg::ECodeParsingExt*>(&E))
    AddNode(Node, eiMessageExt, ToQ(parsing->MultiLineMessage()));
  if (const Exception* inner = E.InnerException()) {
    // The inner exception is kept by E, which the dialog keeps alive.
    QTreeWidgetItem* node = AddNode(Node, eiInnerExceptionClass, ToQ(inner->ClassName()));
    // The recursion nests each inner exception under its own class node, one level deeper each
    // time.
    AddDetails(node, *inner);
  }
}

QTreeWidgetItem* TfrmExceptionDialog::AddPosition(QTreeWidgetItem* Parent, const UnicodeString& FileName,
                                                  int32_t Line, int32_t Column) {
  // The name is what tells the positions apart; the folder is in the tooltip.
  const QString path = ToQ(FileName);
  // The visible text names only the file; the tooltip, and so the details pane, has the full path.
  const QString name = QFileInfo(path).fileName();
  QTreeWidgetItem* position =
      AddNode(Parent, eiStackInfo,
              ToQ(Format(SExceptionPosition, {FromQ(name), Line, Column})));
  position->setToolTip(0, ToQ(Format(SExceptionPosition, {FileName, Line, Column})));
  // OpenPosition reads these roles back; line and column are stored as given, without checks.
  position->setData(0, cFileRole, path);
  position->setData(0, cLineRole, Line);
  position->setData(0, cColumnRole, Column);
  return position;
}

void TfrmExceptionDialog::ExpandLevels(QTreeWidgetItem* Item, int Level) {
  // Counted from the invisible root: levels 1 to 9 are open.
  if (Level > 9) return;
  Item->setExpanded(true);
  for (int i = 0; i < Item->childCount(); ++i) ExpandLevels(Item->child(i), Level + 1);
}

void TfrmExceptionDialog::OpenPosition(QTreeWidgetItem* Item) {
  // Only eiStackInfo nodes open an editor; a platform trace node has no file to open.
  if (!Item || Item->data(0, cNodeKindRole).toInt() != eiStackInfo) return;
  const QString file = Item->data(0, cFileRole).toString();
  const int line = Item->data(0, cLineRole).toInt();
  if (FEditor.Program.isEmpty()) {
    // A double-click that does nothing leaves the user guessing: say what it needs.
    if (FShowMessage)
      FShowMessage(ToQ(Format(SNoEditor, {FromQ(file), int32_t(line),
                                          FromQ(QSettings().fileName())})));
    return;
  }
  const QStringList arguments = FEditor.ArgumentsFor(file, line, Item->data(0, cColumnRole).toInt());
  // The launcher returns false when the program could not be started; that failure is reported
  // only if a presenter is set.
  if (!FLauncher(FEditor.Program, arguments) && FShowMessage)
    FShowMessage(ToQ(Format(SEditorNotStarted, {FromQ(FEditor.Program)})));
}

QString TfrmExceptionDialog::SelectedText() const {
  // In the order of the tree, whatever the order of the clicks.
  QString text;
  for (QTreeWidgetItemIterator it(tvExceptions, QTreeWidgetItemIterator::Selected); *it; ++it) {
    int depth = 0;
    // Counts ancestors, so a top-level node gets no indent and its message child gets two spaces.
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    text += QString(depth * 2, u' ') + (*it)->text(0) + u'\n';
  }
  // Messages of operating-system errors break their lines the Windows way; the clipboard gets ours.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

void TfrmExceptionDialog::ShowException(std::exception_ptr Value, QWidget* Parent) {
  // Uses the editor named by the settings or environment; the dialog lives only until exec
  // returns.
  TfrmExceptionDialog dialog(Parent);
  dialog.SetExceptionObject(std::move(Value));
  dialog.exec();
}

}  // namespace Vesk
