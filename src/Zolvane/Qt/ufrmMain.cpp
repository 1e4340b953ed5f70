#include "Zolvane/Qt/ufrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <typeinfo>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Mail/Mail.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Zolvane/Qt/uclsGlobalHotKey.h"
#include "Zolvane/Qt/uclsRichEdit.h"
#include "Zolvane/Qt/uclsStatusbarPainter.h"
#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"
#include "Zolvane/Qt/ucstZolvaneQtMessages.h"
#include "Zolvane/Qt/ufrmExceptionDialog.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

QString ToQ(const UnicodeString& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}
QString ToQ(const char16_t* Text) { return QString::fromUtf16(Text); }
UnicodeString FromQ(const QString& Text) {
  return UnicodeString(reinterpret_cast<const char16_t*>(Text.utf16()),
                       static_cast<std::size_t>(Text.size()));
}

// How often the window serves the core's message loop (report batches, status, the worker's end).
constexpr int cMessagePumpIntervalMs = 10;
// How long the window goes on serving the core's loop after a run or a status change of its own.
constexpr int cStatusTailMs = 500;
// How often closing looks whether the worker has ended.
constexpr int cWorkerPollMs = 10;

// "12.3 s", or "2 min 5.0 s" from a minute on.
UnicodeString ElapsedText(qint64 Milliseconds) {
  const auto seconds = [](qint64 Ms) { return FromQ(QString::number(double(Ms) / 1000.0, 'f', 1)); };
  if (Milliseconds < 60000) return Format(SElapsedSeconds, {seconds(Milliseconds)});
  return Format(SElapsedMinutes, {int32_t(Milliseconds / 60000), seconds(Milliseconds % 60000)});
}

// The message of E alone, as a person reads it.
QString FailureText(const std::exception_ptr& E) {
  QString text;
  try {
    std::rethrow_exception(E);
  } catch (const Exception& e) {
    text = ToQ(e.Message());
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {}
  // Messages of operating-system errors break their lines the Windows way.
  text.remove(u'\r');
  return text;
}

void WriteLine(std::FILE* Output, const UnicodeString& Text) {
  std::string bytes = ToUTF8(Text);
  // Messages of operating-system errors break their lines the Windows way.
  std::erase(bytes, '\r');
  bytes += '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), Output);
  std::fflush(Output);
}

}  // namespace

// ---- services for the worker ----------------------------------------------------------------------

void TMainWindowServices::SetPauseState(bool Paused) {
  if (FWindow.ChangeExecuteState(Paused ? esPaused : esRunning)) FWindow.PostUpdate(uiExecuteState);
}
uint64_t TMainWindowServices::GetUnPauseEvent() { return FWindow.FUnPauseEvent; }
uint64_t TMainWindowServices::GetAbortEvent() { return FWindow.FAbortEvent; }
bool TMainWindowServices::GetAbortRequestRC() { return FWindow.FHostVariables.AbortRequest(); }
bool TMainWindowServices::GetPauseRequestRC() { return FWindow.FHostVariables.PauseRequest(); }

void TMainWindowServices::SetTaskServices(const TComPtr<ITaskServices>& TaskServices) {
  {
    std::lock_guard lock(FWindow.FCriticalSection);
    FWindow.FTaskServices = TaskServices;
  }
  FWindow.PostUpdate(uiTaskSelection);
}

void TMainWindowServices::ClearTaskServices() {
  {
    std::lock_guard lock(FWindow.FCriticalSection);
    FWindow.FTaskServices = nullptr;
  }
  FWindow.PostUpdate(uiTaskSelection);
}

TComPtr<IMultiTargetReporter> TMainWindowServices::CreateReporter(bool Cached,
                                                                  IReportTargets* ReportTargets) {
  return FWindow.CreateReporter(Cached, ReportTargets);
}

// ---- construction ---------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* Parent, TTaskSelectionView TaskView) : QMainWindow(Parent) {
  // Failures carry their script positions, as they do in a run without a window ("StackInfo" is then
  // what it always was).
  Vesk::InstallScriptStackTrace();
  FShowException = [this](std::exception_ptr E) { TfrmExceptionDialog::ShowException(std::move(E), this); };
  FShowMessage = [this](const QString& Text) { QMessageBox::warning(this, ToQ(SAppTitle), Text); };
  FAbortEvent = AddHandle(TEventObject::Create(true, false));
  FUnPauseEvent = AddHandle(TEventObject::Create(true, false));
  BuildControls();
  if (TaskView.Widget) {
    delete tabTasks->findChild<QLabel*>(QStringLiteral("vtTasksPlaceholder"));
    tabTasks->layout()->addWidget(TaskView.Widget);
  }
  setAcceptDrops(true);
  const UnicodeString version = FormatVersionInfo(u"%d.%d.%d.%d"_us);
  setWindowTitle(ToQ(SAppTitle) + u' ' + ToQ(version));

  FShowStatusProxy = New<TThreadShowStatusProxy>(&FStatusPanel->StatusStack(), FMessageLoop);
  FServices = New<TMainWindowServices>(*this);
  TScriptWorldServices services;
  services.ProcessingStateControl = TComPtr<IProcessingStateControl>(FServices.Get());
  services.TaskSelectionControl =
      TaskView.Control ? TaskView.Control : TComPtr<ITaskSelectionControl>(FServices.Get());
  services.ReportServices = TComPtr<IReportServices>(FServices.Get());
  services.ShowStatus = TComPtr<IShowStatus>(FShowStatusProxy.Get());
  FWorld = New<TScriptWorld>(FHostVariables, services);

  FMessagePump = new QTimer(this);
  FMessagePump->setObjectName(QStringLiteral("MessagePump"));
  connect(FMessagePump, &QTimer::timeout, this, [this] { ServeMessageLoop(); });
  UpdateControls(cAllUpdateItems);
}

TfrmMain::~TfrmMain() {
  FMessagePump->stop();
  if (FHotKey) FHotKey->Release();
  if (FDeviceArrival) FDeviceArrival->Stop();
  StopWorker(false);
  ClearProgram();
  DropLoadingPages();
  FWorld.reset();
  FServices = nullptr;
  // The proxy's manager thread calls the status panel: the proxy goes first.
  FShowStatusProxy = nullptr;
  UninstallScriptStackTrace();
  CloseHandle(FAbortEvent);
  CloseHandle(FUnPauseEvent);
}

bool TfrmMain::StopWorker(bool ServeWindow) {
  if (!FProcessThread) return true;
  if (FRunEndHandled) {
    FProcessThread.reset();
    return true;
  }
  FStopping = true;
  FHostVariables.SetAbortRequest(true);
  SetEventHandle(FAbortEvent);
  {
    // A pause without exit condition listens only to the un-pause event. One that begins after this
    // resets the event first; it is resumed again when it shows itself.
    std::lock_guard lock(FCriticalSection);
    FClosing = true;
    SetEventHandle(FUnPauseEvent);
  }
  if (ServeWindow) {
    // Nothing starts or loads under the close: the controls say so, and clicks and keys wait.
    FCloseWait.start();
    centralWidget()->setEnabled(false);
  }
  // The status bar says what the window waits for.
  UpdateControls({uiExecuteState});
  // Report batches go on reaching the pages while the script comes to its end.
  QElapsedTimer waited;
  waited.start();
  while (!FProcessThread->Finished()) {
    if (waited.elapsed() >= FTerminateGracePeriod && !EndUnresponsiveRun(ServeWindow)) return false;
    if (ServeWindow) {
      // The window paints and its status counts down.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      if (FProcessThread->Finished()) break;
      if (const QString text = RunStateText(); lblRunState->text() != text) lblRunState->setText(text);
    }
    FMessageLoop.WaitForMessages(cWorkerPollMs);
    if (!FServing) {
      FServing = true;
      try {
        FMessageLoop.ProcessMessages();
      } catch (...) {}
      FServing = false;
    }
  }
  FProcessThread->WaitFor();
  if (!FRunEndHandled) EndRun();
  FProcessThread.reset();
  FStopping = false;
  FCloseWait.invalidate();
  return true;
}

bool TfrmMain::EndUnresponsiveRun(bool ServeWindow) {
  // The script does not look at the request: a thread cannot be stopped from outside, so the process
  // ends, after saving what the run reported.
  if (!FServing) {
    FServing = true;
    try {
      FMessageLoop.ProcessMessages();
    } catch (...) {}
    FServing = false;
  }
  const TBatchExitCode exitCode = FExitCode;
  FExitCode = ecRunFailed;
  if (FSaveOnClose) {
    SaveForClose();
  } else if (chAutoSave->isChecked() && !FCloseWithoutSaving) {
    bool saved = false;
    try {
      saved = SaveAllReports(true);
    } catch (...) {}
    if (!saved && FPersonCloses) FCloseSaveFailed = true;
  }
  // Pages that could not be saved are not dropped with the process: the window and the run stay.
  if (FCloseSaveFailed) {
    FExitCode = exitCode;
    return false;
  }
  const UnicodeString reason =
      Format(STerminateTimedOut, {int32_t((FTerminateGracePeriod + 999) / 1000)});
  if (FErrorOutput) WriteLine(FErrorOutput, reason);
  // Whoever closed the window reads why it went without the script's end; nobody waits for a
  // dialog when the command line closes it.
  lblRunState->setText(ToQ(reason));
  if (ServeWindow && !FUnattended && !chCloseOnTerminate->isChecked() && FShowMessage)
    FShowMessage(ToQ(reason));
  FEndProcess(FExitCode);
  // Only a test's stand-in returns; it ends the script itself.
  FTerminateGracePeriod = std::numeric_limits<int>::max();
  return true;
}

bool TfrmMain::SaveForClose() {
  if (!FSaveOnClose || FCloseSaveDone) return !FCloseSaveFailed;
  FCloseSaveDone = true;
  bool saved = false;
  try {
    saved = SaveAllReports(true);
  } catch (...) {
    ShowSaveFailure(std::current_exception());
  }
  if (!saved && FPersonCloses) FCloseSaveFailed = true;
  return !FCloseSaveFailed;
}

void TfrmMain::CloseCancelled() {
  {
    std::lock_guard lock(FCriticalSection);
    FClosing = false;
  }
  FStopping = false;
  FCloseWait.invalidate();
  FPersonCloses = FSaveOnClose = FCloseSaveDone = FCloseSaveFailed = FCloseWithoutSaving = false;
  FCloseSaveDirectory.Clear();
  centralWidget()->setEnabled(true);
  UpdateControls({uiExecuteState});
}

QAction* TfrmMain::NewAction(const char* Name, const char16_t* Caption, std::function<void()> Handler) {
  auto* action = new QAction(ToQ(Caption), this);
  action->setObjectName(QString::fromLatin1(Name));
  connect(action, &QAction::triggered, this, [this, Handler = std::move(Handler)] { Guarded(Handler); });
  return action;
}

QAction* TfrmMain::Action(const char* Name) const { return findChild<QAction*>(QString::fromLatin1(Name)); }

void TfrmMain::BuildControls() {
  actLoad = NewAction("actLoad", SActLoad, [this] { LoadProgram(); });
  actExecute = NewAction("actExecute", SActExecute, [this] { ExecuteClicked(); });
  actStopExecution = NewAction("actStopExecution", SActStopExecution, [this] { StopClicked(); });
  actLoadAndExecute = NewAction("actLoadAndExecute", SActLoadAndExecute, [this] {
    LoadProgram();
    StartExecution();
  });
  actGetfile = NewAction("actGetfile", SActGetFile, [this] { GetFileClicked(); });
  actSaveReports = NewAction("actSaveReports", SActSaveReports, [this] { SaveAllReports(false); });
  actSaveReport = NewAction("actSaveReport", SActSaveReport, [this] { SaveReportClicked(); });
  actSaveConfig = NewAction("actSaveConfig", SActSaveConfig, [this] { SaveConfigClicked(); });
  actLoadConfig = NewAction("actLoadConfig", SActLoadConfig, [this] { LoadConfigClicked(); });
  actConfigPreserveOnLoad = NewAction("actConfigPreserveOnLoad", SActConfigPreserveOnLoad, [] {});
  actConfigPreserveOnLoad->setCheckable(true);

  auto button = [this](QAction* Action, const char* Name) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(Name));
    b->setDefaultAction(Action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
  };
  auto check = [](const char* Name, const char16_t* Caption) {
    auto* c = new QCheckBox(ToQ(Caption));
    c->setObjectName(QString::fromLatin1(Name));
    return c;
  };

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* top = new QGridLayout;
  top->addWidget(button(actGetfile, "btnGetFile"), 0, 0);
  edFilename = new QLineEdit;
  edFilename->setObjectName(QStringLiteral("edFilename"));
  top->addWidget(edFilename, 0, 1, 1, 5);
  top->addWidget(button(actLoad, "btnLoad"), 1, 0);
  top->addWidget(button(actLoadAndExecute, "btnLoadRun"), 1, 1);
  top->addWidget(button(actExecute, "btnRun"), 1, 2);
  top->addWidget(button(actStopExecution, "btnCancel"), 1, 3);
  chkOptimize = check("chkOptimize", SChkOptimize);
  chkOptimize->setChecked(true);
  chSimulateMode = check("chSimulateMode", SChkSimulateMode);
  chVerbose = check("chVerbose", SChkVerbose);
  chPauseRequest = check("chPauseRequest", SChkPauseRequest);
  chDebuggingMode = check("chDebuggingMode", SChkDebuggingMode);
  chAutoSave = check("chAutoSave", SChkAutoSave);
  chCloseOnTerminate = check("chCloseOnTerminate", SChkCloseOnTerminate);
  chCloseWindowsOnTerminate = check("chCloseWindowsOnTerminate", SChkShutdownOnTerminate);
  int column = 0;
  for (QCheckBox* c : {chkOptimize, chSimulateMode, chVerbose, chPauseRequest, chDebuggingMode, chAutoSave,
                       chCloseOnTerminate, chCloseWindowsOnTerminate})
    top->addWidget(c, 2 + column / 4, column % 4), ++column;
  layout->addLayout(top);

  PageControlMain = new QTabWidget;
  PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
  layout->addWidget(PageControlMain, 1);

  tabOutputReport = new QWidget;
  auto* reports = new QVBoxLayout(tabOutputReport);
  reports->setContentsMargins(0, 0, 0, 0);
  pcReport = new QTabWidget;
  pcReport->setObjectName(QStringLiteral("pcReport"));
  reports->addWidget(pcReport, 1);
  auto* bottom = new QGridLayout;
  bottom->addWidget(button(actSaveReports, "btnSaveReports"), 0, 0);
  bottom->addWidget(button(actSaveReport, "btnSaveReport"), 0, 1);
  edReportPath = new QLineEdit;
  edReportPath->setObjectName(QStringLiteral("edReportPath"));
  edReportPath->setToolTip(ToQ(SReportPathHint));
  edReportPath->setPlaceholderText(ToQ(SReportPathPlaceholder));
  bottom->addWidget(edReportPath, 0, 2);
  // The field takes what the window gains; the buttons keep their size.
  bottom->setColumnStretch(2, 1);
  reports->addLayout(bottom);
  PageControlMain->addTab(tabOutputReport, ToQ(STabReports));

  auto plainEdit = [](const char* Name) {
    auto* e = new QPlainTextEdit;
    e->setObjectName(QString::fromLatin1(Name));
    e->setFrameShape(QFrame::NoFrame);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return e;
  };
  edInput = plainEdit("edInput");
  PageControlMain->addTab(edInput, ToQ(STabInput));

  auto* config = new QWidget;
  auto* configLayout = new QVBoxLayout(config);
  configLayout->setContentsMargins(0, 0, 0, 0);
  edConfig = plainEdit("edConfig");
  edConfig->setContextMenuPolicy(Qt::ActionsContextMenu);
  edConfig->addActions({actLoadConfig, actSaveConfig, actConfigPreserveOnLoad});
  configLayout->addWidget(edConfig, 1);
  auto* configBottom = new QGridLayout;
  configBottom->addWidget(button(actSaveConfig, "btnSaveIniFile"), 0, 0);
  configBottom->addWidget(button(actLoadConfig, "btnLoadConfig"), 0, 1);
  edConfigFilename = new QLineEdit;
  edConfigFilename->setObjectName(QStringLiteral("edConfigFilename"));
  edConfigFilename->setToolTip(ToQ(SConfigFilenameHint));
  edConfigFilename->setPlaceholderText(ToQ(SConfigFilenamePlaceholder));
  configBottom->addWidget(edConfigFilename, 0, 2);
  configBottom->setColumnStretch(2, 1);
  configLayout->addLayout(configBottom);
  PageControlMain->addTab(config, ToQ(STabConfig));

  tabTasks = new QWidget;
  auto* tasksLayout = new QVBoxLayout(tabTasks);
  tasksLayout->setContentsMargins(0, 0, 0, 0);
  auto* placeholder = new QLabel(ToQ(STaskTreeMissing));
  placeholder->setObjectName(QStringLiteral("vtTasksPlaceholder"));
  tasksLayout->addWidget(placeholder);
  PageControlMain->addTab(tabTasks, ToQ(STabTasks));
  PageControlMain->setCurrentWidget(tabOutputReport);
  setCentralWidget(central);

  FStatusPanel = new TStatusPanel;
  FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  // The status levels take the room the bar has.
  statusBar()->addWidget(FStatusPanel, 1);
  lblRunState = new QLabel;
  lblRunState->setObjectName(QStringLiteral("lblRunState"));
  statusBar()->addPermanentWidget(lblRunState);

  ReportPagesChanged();
  connect(edFilename, &QLineEdit::textChanged, this,
          [this](const QString& Text) { Guarded([&] { SetFilename(FromQ(Text), false); }); });
  connect(edFilename, &QLineEdit::returnPressed, this, [this] {
    if (actLoad->isEnabled()) actLoad->trigger();
  });
  connect(edConfigFilename, &QLineEdit::textChanged, this,
          [this](const QString& Text) { Guarded([&] { LoadConfigFile(FromQ(Text), false); }); });
  connect(chPauseRequest, &QCheckBox::toggled, this,
          [this](bool Checked) { FHostVariables.SetPauseRequest(Checked); });
  // Dropped files load wherever they are dropped: the edits do not take them as text.
  for (QWidget* w : std::initializer_list<QWidget*>{edFilename, edReportPath, edConfigFilename,
                                                    edInput->viewport(), edConfig->viewport()})
    w->installEventFilter(this);
  resize(900, 640);
}

// ---- hooks ----------------------------------------------------------------------------------------

void TfrmMain::TaskViewChanged(bool Shown) {
  FTaskViewShown = Shown;
  UpdateControls({uiTaskSelection});
}

void TfrmMain::SetGlobalHotKey(std::unique_ptr<IGlobalHotKey> HotKey) {
  if (FHotKey) FHotKey->Release();
  FHotKey = std::move(HotKey);
  if (!FHotKey) return;
  const char16_t letter = FHotKey->Grab(cHotKeyLetters, [this] { HotKeyPressed(); });
  actExecute->setToolTip(letter ? ToQ(Format(SHotKeyHint, {UnicodeString(1, letter)}))
                                : FHotKey->UnavailableHint());
}

void TfrmMain::SetDeviceArrivalMonitor(std::unique_ptr<IDeviceArrivalMonitor> Monitor) {
  if (FDeviceArrival) FDeviceArrival->Stop();
  FDeviceArrival = std::move(Monitor);
  if (FDeviceArrival) FDeviceArrival->Start(FHostVariables.DeviceArrivalEvent());
}

void TfrmMain::HotKeyPressed() { actExecute->trigger(); }

// ---- refresh --------------------------------------------------------------------------------------

void TfrmMain::PostUpdate(TFormUpdateItem Item) {
  QMetaObject::invokeMethod(
      this, [this, Item] { UpdateControls({Item}); }, Qt::QueuedConnection);
}

void TfrmMain::EndUpdate(TFormUpdateItems Items) {
  --FUpdateRef;
  UpdateControls(Items);
}

TExecuteState TfrmMain::ExecuteState() {
  std::lock_guard lock(FCriticalSection);
  return FExecuteState;
}

void TfrmMain::UpdateControls(TFormUpdateItems Items) {
  for (int i = 0; i < 7; ++i)
    if (Items.Contains(TFormUpdateItem(i))) FUpdateItems.Include(TFormUpdateItem(i));
  if (FUpdateRef > 0) return;
  std::lock_guard lock(FCriticalSection);
  const TFormUpdateItems items = FUpdateItems;
  FUpdateItems = {};
  if (items.Contains(uiReporters)) {
    const bool has = FReportTargets && FReportTargets->GetCount() > 0;
    actSaveReport->setEnabled(has);
    actSaveReports->setEnabled(has);
  }
  if (items.Contains(uiScriptLoadedState) || items.Contains(uiFilename) || items.Contains(uiExecuteState)) {
    actLoad->setEnabled(FExecuteState == esStop && !edFilename->text().isEmpty());
    actLoadAndExecute->setEnabled(actLoad->isEnabled());
    actExecute->setEnabled(FExecuteState != esRunning && FExecuteState != esUnPaused && FProcessBlock);
    actStopExecution->setEnabled(FExecuteState != esStop && !FHostVariables.AbortRequest());
  }
  if (items.Contains(uiExecuteState)) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{chDebuggingMode, chSimulateMode, chVerbose, edReportPath})
      w->setEnabled(FExecuteState == esStop);
    actExecute->setText(ToQ(FExecuteState == esStop     ? SActExecute
                            : FExecuteState == esPaused ? SActResume
                                                        : SActBusy));
    lblRunState->setText(RunStateText());
  }
  if (items.Contains(uiTaskSelection)) {
    const int index = PageControlMain->indexOf(tabTasks);
    const bool shown = FTaskViewShown || bool(FTaskServices);
    if (shown != PageControlMain->isTabVisible(index)) {
      if (!shown && PageControlMain->currentWidget() == tabTasks)
        PageControlMain->setCurrentWidget(tabOutputReport);
      PageControlMain->setTabVisible(index, shown);
      if (shown) PageControlMain->setCurrentWidget(tabTasks);
    }
  }
}

bool TfrmMain::ChangeExecuteState(TExecuteState State) {
  std::lock_guard lock(FCriticalSection);
  if (State == esPaused && FClosing) SetEventHandle(FUnPauseEvent);
  if (FExecuteState == State) return false;
  FExecuteState = State;
  return true;
}

void TfrmMain::SetExecuteState(TExecuteState State) {
  if (ChangeExecuteState(State)) UpdateControls({uiExecuteState});
}

void TfrmMain::KeepPumping(int Milliseconds) {
  if (!FPumpClock.isValid()) FPumpClock.start();
  FPumpUntil = std::max(FPumpUntil, FPumpClock.elapsed() + Milliseconds);
  if (!FMessagePump->isActive()) FMessagePump->start(cMessagePumpIntervalMs);
}

void TfrmMain::ServeMessageLoop() {
  // A handler that opens a modal dialog serves Qt's events again: the core's loop is not re-entered.
  if (FServing) return;
  FServing = true;
  try {
    FMessageLoop.ProcessMessages();
  } catch (...) {
    FServing = false;
    ShowException(std::current_exception());
    return;
  }
  FServing = false;
  // Idle: nothing runs and nothing is on its way, so the window wakes no more.
  const bool running = FProcessThread && !FRunEndHandled;
  if (!running && FPumpClock.elapsed() >= FPumpUntil && !FShowStatusProxy->PullTimerActive() &&
      !FMessageLoop.WaitForMessages(0))
    FMessagePump->stop();
}

QString TfrmMain::RunStateText() const {
  if (FCloseWait.isValid()) {
    const qint64 left = std::max<qint64>(0, qint64(FTerminateGracePeriod) - FCloseWait.elapsed());
    return ToQ(Format(SClosingWaits, {int32_t((left + 999) / 1000)}));
  }
  if (FExecuteState != esStop) {
    if (!FHostVariables.AbortRequest()) return {};
    // Terminate leaves a pause waiting: only Resume lets the script see the request.
    return ToQ(FExecuteState == esPaused ? STerminatingWhilePaused : STerminating);
  }
  if (FRunElapsed < 0) return {};
  return ToQ(Format(FRunFailed       ? SRunFailed
                    : FRunTerminated ? SRunTerminated
                                     : SRunFinished,
                    {ElapsedText(FRunElapsed)}));
}

void TfrmMain::ClearStatus() {
  // Levels that a script left open are closed; the bottom one shows nothing.
  const std::size_t levels = FStatusPanel->StatusStack().ShownTexts().size();
  for (std::size_t i = 1; i < levels; ++i) FShowStatusProxy->PopStatusLevel();
  FShowStatusProxy->ShowNull();
  // The display takes it from the status thread a moment later.
  KeepPumping(cStatusTailMs);
}

void TfrmMain::Guarded(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EProgramFileMissing& e) {
    if (FShowMessage) FShowMessage(ToQ(e.Message()));
  } catch (...) {
    ShowException(std::current_exception());
  }
}

void TfrmMain::ShowException(std::exception_ptr E) {
  if (FShowException) FShowException(std::move(E));
}

// ---- loading --------------------------------------------------------------------------------------

void TfrmMain::SetFilename(const UnicodeString& Name, bool UpdateEdit) {
  if (Name == FFilename) return;
  if (UpdateEdit) {
    const QSignalBlocker blocker(edFilename);
    edFilename->setText(ToQ(Name));
  }
  BeginUpdate();
  FFilename = Name;
  EndUpdate({uiFilename});
}

void TfrmMain::SetProcessBlock(TComPtr<IProcessItem> ProcessBlock) {
  FProcessBlock = std::move(ProcessBlock);
  UpdateControls({uiScriptLoadedState});
}

void TfrmMain::ClearProgram() {
  FProcessThread.reset();
  FLoadedFilename.Clear();
  SetProcessBlock(nullptr);
  FReportTargets = nullptr;
  // The reporter writes into the pages and posts to the loop: it goes before them.
  FMultiTargetReporter = nullptr;
  while (pcReport->count() > 0) {
    QWidget* page = pcReport->widget(pcReport->count() - 1);
    pcReport->removeTab(pcReport->count() - 1);
    delete page;
  }
  FReportPages.clear();
  ReportPagesChanged();
  FHostVariables.Unloaded();
}

void TfrmMain::ReportPagesChanged() {
  // The page control hands its focus to its tab bar: a hidden bar would hold Tab where it is.
  const bool tabs = FReportPages.size() > 1;
  pcReport->tabBar()->setVisible(tabs);
  // Pages made now would come last in the tab chain: they go between their tabs and the save buttons
  // below them, where they stand. Qt orders only controls that take focus.
  pcReport->setFocusPolicy(Qt::TabFocus);
  QWidget* previous = pcReport;
  for (TRichEdit* page : FReportPages) {
    QWidget::setTabOrder(previous, page);
    previous = page;
  }
  QWidget::setTabOrder(previous, findChild<QWidget*>(QStringLiteral("btnSaveReports")));
  pcReport->setFocusPolicy(tabs ? Qt::TabFocus : Qt::NoFocus);
}

void TfrmMain::LoadProgram() {
  // A name typed or picked that names no file is the user's slip, not a fault of a program: said
  // plainly.
  if (const QFileInfo file(ToQ(FFilename)); FFilename.IsEmpty() || !file.exists())
    throw EProgramFileMissing(Format(SProgramFileMissing, {FromQ(file.absoluteFilePath())}));
  LoadProgramFile();
}

void TfrmMain::LoadProgramFile() {
  BeginUpdate();
  try {
    UnitRegister().CleanUp();
    FWorld->Loader().SetOptimizeExpressions(chkOptimize->isChecked());
    TProgramOutput output;
    try {
      // Scripts may read it while they load.
      FHostVariables.Loaded(FFilename, u""_us);
      FWorld->Load(FFilename, output);
    } catch (const Exception&) {
      // The loaded program stays as it was, with its pages and their reports.
      output = {};
      DropLoadingPages();
      if (FProcessBlock) FHostVariables.Loaded(FLoadedFilename, u""_us);
      else FHostVariables.Unloaded();
      Exception::ThrowOuter(EXmlFileLoader(Format(SCouldNotLoadProgramFile, {FFilename})));
    }
    // The new program stands: the old one and its pages make room for it.
    TComPtr<IReportTargets> targets = std::move(FLoadingTargets);
    TComPtr<TMultiTargetRTFEncodingReporter> reporter = std::move(FLoadingReporter);
    std::vector<TRichEdit*> pages = std::move(FLoadingPages);
    FLoadingPages.clear();
    ClearProgram();
    ClearStatus();
    FReportTargets = std::move(targets);
    FMultiTargetReporter = std::move(reporter);
    FReportPages = std::move(pages);
    for (std::size_t i = 0; i < FReportPages.size(); ++i)
      pcReport->addTab(FReportPages[i], ToQ(FReportTargets->GetDescription(int32_t(i))));
    pcReport->setCurrentIndex(FReportPages.empty() ? -1 : 0);
    ReportPagesChanged();
    FHostVariables.Loaded(FFilename, u""_us);
    FLoadedFilename = FFilename;
    FRunElapsed = -1;
    SetProcessBlock(output.RecProgram);
    if (!actConfigPreserveOnLoad->isChecked()) edConfig->setPlainText(ToQ(output.RecConfigText));
  } catch (...) {
    DropLoadingPages();
    EndUpdate({uiReporters, uiExecuteState});
    throw;
  }
  EndUpdate({uiReporters, uiExecuteState});
}

void TfrmMain::DropLoadingPages() {
  FLoadingTargets = nullptr;
  // The reporter writes into the pages: it goes before them.
  FLoadingReporter = nullptr;
  for (TRichEdit* page : FLoadingPages) delete page;
  FLoadingPages.clear();
}

TComPtr<IMultiTargetReporter> TfrmMain::CreateReporter(bool Cached, IReportTargets* ReportTargets) {
  // Only a load asks; its pages wait beside the loaded program's until the load stands.
  DropLoadingPages();
  if (Cached) FLoadingReporter = New<TCachedMultiTargetRTFEncodingReporter>(FMessageLoop);
  else FLoadingReporter = New<TMultiTargetRTFEncodingReporter>(FMessageLoop);
  FLoadingTargets = TComPtr<IReportTargets>(ReportTargets);
  const int32_t count = ReportTargets->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* page = new TRichEdit;
    page->setObjectName(QStringLiteral("ReportPage%1").arg(i));
    FLoadingReporter->AddReportTarget(page);
    page->viewport()->installEventFilter(this);
    FLoadingPages.push_back(page);
  }
  return TComPtr<IMultiTargetReporter>(FLoadingReporter.Get());
}

UnicodeString TfrmMain::ReportDescription(int32_t Index) const {
  return FReportTargets ? FReportTargets->GetDescription(Index) : UnicodeString();
}

void TfrmMain::DropFiles(const QStringList& Files) {
  std::lock_guard lock(FCriticalSection);
  if (Files.isEmpty()) return;
  SetFilename(FromQ(QFileInfo(Files.first()).absoluteFilePath()), true);
  if (FExecuteState == esStop) LoadProgram();
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  // The close under way waits for the worker already.
  if (FStopping) {
    Event->ignore();
    return;
  }
  FPersonCloses = FSaveOnClose = FCloseSaveDone = FCloseSaveFailed = FCloseWithoutSaving = false;
  FCloseSaveDirectory.Clear();
  if (FProcessThread && !FRunEndHandled && !FClosedByProgram && !FUnattended) {
    if (!AskToCloseDuringRun()) {
      Event->ignore();
      return;
    }
    FPersonCloses = true;
  }
  // The window is still there, and paints, while the script comes to its end.
  const bool stopped = StopWorker(true);
  // A run that ended while the question was open has its pages saved here.
  if (!stopped || !SaveForClose()) {
    CloseCancelled();
    Event->ignore();
    return;
  }
  FPersonCloses = false;
  QMainWindow::closeEvent(Event);
}

bool TfrmMain::AskToCloseDuringRun() {
  const bool unsaved = UnsavedReportPages();
  // Where Save puts the pages: the report directory, made now (the run made it when it started and
  // the field is locked during a run, so only a folder removed since is made again), so that the
  // question can say when it cannot be used.
  QString directory;
  std::exception_ptr folderFailure;
  if (unsaved) {
    try {
      directory = ToQ(GetReportDirectory(true));
    } catch (...) {
      folderFailure = std::current_exception();
    }
  }
  // Pages that are saved after every run anyway need no word; they are not when their folder cannot be
  // made.
  if (!unsaved || (chAutoSave->isChecked() && !folderFailure)) {
    const auto answer = QMessageBox::question(this, ToQ(SAppTitle), ToQ(SCloseWhileRunning),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The run may have ended while the question was open.
    return answer == QMessageBox::Yes || !FProcessThread || FRunEndHandled;
  }
  const UnicodeString question = folderFailure
                                     ? Format(SCloseWhileRunningNoFolder, {FromQ(FailureText(folderFailure))})
                                     : Format(SCloseWhileRunningUnsaved, {FromQ(directory)});
  QMessageBox box(QMessageBox::Question, ToQ(SAppTitle), ToQ(question),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("CloseQuestion"));
  box.button(QMessageBox::Save)->setText(ToQ(folderFailure ? SCloseSaveElsewhere : SCloseSave));
  box.button(QMessageBox::Discard)->setText(ToQ(SCloseWithoutSaving));
  box.button(QMessageBox::Cancel)->setText(ToQ(SCloseCancel));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  const auto answer = box.standardButton(box.clickedButton());
  // Cancel keeps the window, also when the run ended meanwhile: its pages are not saved. So does a
  // Save that is given no folder to put them into.
  if (answer != QMessageBox::Save && answer != QMessageBox::Discard) return false;
  if (answer == QMessageBox::Save && folderFailure && !AskCloseSaveDirectory()) return false;
  FSaveOnClose = answer == QMessageBox::Save;
  FCloseWithoutSaving = answer == QMessageBox::Discard;
  return true;
}

bool TfrmMain::AskCloseSaveDirectory() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ReportFolderDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowTitle(ToQ(SReportFolderDialogTitle));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDirectory(ToQ(ExistingFolder()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FCloseSaveDirectory = FromQ(QDir::cleanPath(dialog.selectedFiles().first()) + u'/');
  return true;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* Event) {
  QStringList files;
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  Event->acceptProposedAction();
  Guarded([&] { DropFiles(files); });
}

bool TfrmMain::DropOnChild(QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(Event);
  if (!drop->mimeData()->hasUrls()) return false;
  if (type == QEvent::Drop) dropEvent(drop);
  else drop->acceptProposedAction();
  return true;
}

void TfrmMain::GetFileClicked() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("FileOpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(ToQ(SFilterXml));
  dialog.setDirectory(FFilename.IsEmpty() ? ToQ(GetProcessDirectory())
                                          : QFileInfo(ToQ(FFilename)).absolutePath());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SetFilename(FromQ(dialog.selectedFiles().first()), true);
  if (ExecuteState() == esStop) LoadProgram();
}

// ---- running --------------------------------------------------------------------------------------

QString TfrmMain::ProgramFolder() const {
  // The folder of what runs, not of a name typed or dropped since.
  const UnicodeString& program = FLoadedFilename.IsEmpty() ? FFilename : FLoadedFilename;
  return program.IsEmpty() ? QString() : QFileInfo(ToQ(program)).absolutePath();
}

UnicodeString TfrmMain::ExistingFolder() const {
  const QString folder = ProgramFolder();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return FromQ(folder + u'/');
  return GetProcessDirectory();
}

UnicodeString TfrmMain::GetReportDirectory(bool CreateIt) {
  QString r = edReportPath->text().trimmed();
  const QString d = ProgramFolder();
  if (!r.isEmpty()) {
    if (!d.isEmpty()) r = ToQ(GetFileNameFromBase(FromQ(d + u'/'), FromQ(r)));
  } else {
    if (d.isEmpty()) return {};
    r = d;
  }
  r = QDir::cleanPath(QFileInfo(r).absoluteFilePath());
  if (CreateIt) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(r.toStdString()), ec);
    if (ec)
      throw EOSError(uint32_t(ec.value()), Format(SCouldNotCreateDirectory, {FromQ(r), U(ec.message())}));
  }
  return FromQ(r + u'/');
}

void TfrmMain::StartExecution() {
  if (!FProcessBlock) throw Exception(SNoProcess);
  TBatchRunSettings settings;
  settings.ReportPath = GetReportDirectory(true);
  ResetEventHandle(FAbortEvent);
  if (FProcessThread) FProcessThread.reset();
  settings.Pause = chPauseRequest->isChecked();
  settings.Simulation = chSimulateMode->isChecked();
  settings.Verbose = chVerbose->isChecked();
  settings.Debugging = chDebuggingMode->isChecked();
  settings.InputText = FromQ(edInput->toPlainText());
  settings.ConfigText = FromQ(edConfig->toPlainText());
  // Also resets the device-arrival event: only devices that arrive during the run count.
  FHostVariables.Starting(settings);
  FProcessThread = New<TProcessThread>(true, FProcessBlock, &FMessageLoop);
  FRunEndHandled = false;
  FRunElapsed = -1;
  FRunClock.start();
  // Handled outside the pass of the core's loop that delivers it: the handler may open a dialog.
  FProcessThread->SetOnTerminate([this](TProcessThread&) {
    QMetaObject::invokeMethod(
        this, [this] { ProcessThreadTerminate(); }, Qt::QueuedConnection);
  });
  KeepPumping();
  SetExecuteState(esRunning);
  FProcessThread->Start();
}

void TfrmMain::ExecuteClicked() {
  std::lock_guard lock(FCriticalSection);
  if (FExecuteState == esStop) {
    if (!FieldNamesLoadedProgram()) {
      // Load can only fail on a name that is not there.
      const bool missing = !QFileInfo::exists(ToQ(FFilename));
      if (FShowMessage)
        FShowMessage(ToQ(missing ? Format(SProgramFileMissingNotRun, {FFilename, FLoadedFilename})
                                 : Format(SProgramFileNotLoaded, {FFilename})));
      return;
    }
    StartExecution();
  } else if (FExecuteState == esPaused) {
    SetEventHandle(FUnPauseEvent);
    UpdateControls({uiExecuteState});
  }
}

bool TfrmMain::FieldNamesLoadedProgram() {
  // Without a program StartExecution says so.
  if (!FProcessBlock) return true;
  if (FFilename.IsEmpty()) {
    SetFilename(FLoadedFilename, true);
    return true;
  }
  return QFileInfo(ToQ(FFilename)).absoluteFilePath() == QFileInfo(ToQ(FLoadedFilename)).absoluteFilePath();
}

void TfrmMain::StopClicked() {
  SetEventHandle(FAbortEvent);
  FHostVariables.SetAbortRequest(true);
  UpdateControls({uiExecuteState});
}

void TfrmMain::ProcessThreadTerminate() {
  if (!FProcessThread || FRunEndHandled) return;
  // Called from Qt's event loop: nothing may leave it.
  Guarded([this] { EndRun(); });
  // Closing waits for this run: the window goes anyway, and the machine stays up.
  if (FClosing) return;
  if (chCloseOnTerminate->isChecked()) Close();
  // A failed run does not take the machine down with it.
  if (chCloseWindowsOnTerminate->isChecked() && FExitCode == ecSuccess) {
    try {
      InitiateWindowsShutdown(UnicodeString(SAppTitle) + SWantsToShutdown, 5, false);
    } catch (...) {
      WriteFailure(SBatchShutdownFailed, std::current_exception(), ecShutdownFailed);
      if (Watched()) ShowException(std::current_exception());
    }
  }
}

bool TfrmMain::Watched() const { return !FUnattended && !FClosing && !chCloseOnTerminate->isChecked(); }

void TfrmMain::EndRun() {
  FRunEndHandled = true;
  const std::exception_ptr failure = FProcessThread->FatalException();
  FRunElapsed = FRunClock.isValid() ? FRunClock.elapsed() : 0;
  FRunFailed = bool(failure);
  FRunTerminated = FHostVariables.AbortRequest();
  const auto stop = [this] {
    SetExecuteState(esStop);
    UnitRegister().CleanUp();
    // Attachment files of the run's messages go with the run, also those of messages it never freed.
    RemoveTemporaryAttachmentFiles();
  };
  try {
    FHostVariables.Ended();
    FExitCode = ecSuccess;
    if (failure) WriteFailure(Format(SBatchRunFailed, {FFilename}), failure, ecRunFailed);
    // The pages of a failed run are saved too: they tell how far it came.
    if (FSaveOnClose) SaveForClose();
    else if (chAutoSave->isChecked() && !FCloseWithoutSaving && !SaveAllReports(true) && FPersonCloses)
      FCloseSaveFailed = true;
  } catch (...) {
    // The window is ready for the next run whatever went wrong.
    stop();
    throw;
  }
  stop();
  ClearStatus();
  if (failure && Watched()) ShowException(failure);
}

void TfrmMain::WriteFailure(const UnicodeString& Heading, const Exception& E, TBatchExitCode Code) {
  FExitCode = Code;
  if (!FErrorOutput) return;
  WriteLine(FErrorOutput, Heading);
  TBatchRunHost::WriteError(FErrorOutput, E);
}

void TfrmMain::WriteFailure(const UnicodeString& Heading, const std::exception_ptr& E, TBatchExitCode Code) {
  try {
    std::rethrow_exception(E);
  } catch (const Exception& e) {
    return WriteFailure(Heading, e, Code);
  } catch (...) {}
  FExitCode = Code;
  if (!FErrorOutput) return;
  WriteLine(FErrorOutput, Heading);
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    WriteLine(FErrorOutput, U(typeid(e).name()) + u": "_us + U(e.what()));
  } catch (...) {
    WriteLine(FErrorOutput, u"unknown exception"_us);
  }
}

// ---- saving ---------------------------------------------------------------------------------------

bool TfrmMain::SaveAllReports(bool Automatic) {
  if (!FReportTargets || FReportPages.empty()) return true;
  bool saved = true;
  if (Automatic) {
    // Each page on its own, as a run without a window saves them: one that fails does not keep the
    // others from being saved.
    for (int32_t i = 0; i < ReportPageCount(); ++i) {
      const UnicodeString description = ReportDescription(i);
      try {
        // A close's save goes where the person picked when the report directory could not be used.
        const UnicodeString directory =
            FCloseSaveDirectory.IsEmpty() ? GetReportDirectory(true) : FCloseSaveDirectory;
        ReportPage(i).Page().SaveToFile(ReportFileName(directory, description));
        ReportPage(i).MarkSaved();
      } catch (...) {
        saved = false;
        WriteFailure(Format(SBatchSaveFailed, {description}), std::current_exception(), ecRunFailed);
        if (Watched() || FPersonCloses) ShowSaveFailure(std::current_exception());
      }
    }
    return saved;
  }
  // Every page is proposed in the report directory, which is made first; one that cannot be made is
  // said plainly, and "Save report..." still saves a page wherever the person picks.
  UnicodeString directory;
  try {
    directory = GetReportDirectory(true);
  } catch (const EOSError&) {
    ShowSaveFailure(std::current_exception());
    return false;
  }
  for (int32_t i = 0; i < ReportPageCount(); ++i) {
    const QString chosen = AskReportFileName(directory, ReportDescription(i));
    if (!chosen.isEmpty()) saved = SaveReportPage(i, chosen) && saved;
  }
  return saved;
}

QString TfrmMain::AskReportFileName(const UnicodeString& Directory, const UnicodeString& Description) {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("FileSaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(ToQ(SFilterRtf));
  dialog.setDefaultSuffix(QStringLiteral("rtf"));
  if (!Directory.IsEmpty()) dialog.setDirectory(ToQ(Directory));
  dialog.selectFile(ToQ(ReportFileName(Directory, Description)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool TfrmMain::SaveReportPage(int32_t Index, const QString& FileName) {
  try {
    std::error_code ec;
    const QString folder = QFileInfo(FileName).absolutePath();
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), ec);
    if (ec)
      throw EOSError(uint32_t(ec.value()),
                     Format(SCouldNotCreateDirectory, {FromQ(folder), U(ec.message())}));
    ReportPage(Index).Page().SaveToFile(FromQ(FileName));
    ReportPage(Index).MarkSaved();
    return true;
  } catch (...) {
    ShowSaveFailure(std::current_exception());
    return false;
  }
}

void TfrmMain::ShowSaveFailure(const std::exception_ptr& E) {
  // A file that cannot be written is no fault of the program: the reason is all the user needs.
  QString text = FailureText(E);
  if (FPersonCloses) text += QStringLiteral("\n\n") + ToQ(SCloseKeptOpen);
  if (FShowMessage) FShowMessage(text);
}

bool TfrmMain::UnsavedReportPages() const {
  return std::any_of(FReportPages.begin(), FReportPages.end(),
                     [](const TRichEdit* Page) { return Page->Unsaved(); });
}

void TfrmMain::SaveReportClicked() {
  const int index = pcReport->currentIndex();
  if (index < 0 || index >= ReportPageCount()) return;
  // The same folder as "Save all reports...": the report directory, relative to the program's folder.
  // It only proposes where the page goes: one that cannot be made (a file has its name, or one of its
  // parents') does not keep the page from going elsewhere, and the dialog starts in a folder that is
  // there.
  UnicodeString directory;
  try {
    directory = GetReportDirectory(true);
  } catch (const EOSError&) {
    directory = ExistingFolder();
  }
  const QString chosen = AskReportFileName(directory, ReportDescription(index));
  if (!chosen.isEmpty()) SaveReportPage(index, chosen);
}

void TfrmMain::LoadConfigFile(const UnicodeString& FileName, bool UpdateEdit) {
  if (UpdateEdit) {
    const QSignalBlocker blocker(edConfigFilename);
    edConfigFilename->setText(ToQ(FileName));
  }
  BeginUpdate();
  FConfigFilename = FileName;
  EndUpdate({uiConfigFilename});
  if (FileName.IsEmpty()) return;
  UnicodeString text;
  try {
    text = ReadConfigFile(FileName);
  } catch (const EFOpenError&) {
    // A name that does not (yet) name a readable file leaves the page as it is.
    return;
  }
  edConfig->setPlainText(ToQ(text));
  actConfigPreserveOnLoad->setChecked(true);
}

void TfrmMain::SaveConfigFile(const UnicodeString& FileName) {
  // Written whole, as every whole-file save: a device or FIFO is written into, never replaced.
  const QByteArray Text = edConfig->toPlainText().toUtf8();
  if (TWholeFileWriter::Save(OSNameFromUnicode(FileName.view()), Text.constData(), Text.size()) != 0)
    throw EOSError(0, Format(SCouldNotSaveFile, {FileName}));
}

void TfrmMain::LoadConfigClicked() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ConfigFileOpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(ToQ(SFilterIni));
  if (!FConfigFilename.IsEmpty()) dialog.selectFile(ToQ(FConfigFilename));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  LoadConfigFile(FromQ(dialog.selectedFiles().first()), true);
}

void TfrmMain::SaveConfigClicked() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ConfigFileSaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(ToQ(SFilterIni));
  dialog.setDefaultSuffix(QStringLiteral("ini"));
  if (!FConfigFilename.IsEmpty()) dialog.selectFile(ToQ(FConfigFilename));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveConfigFile(FromQ(dialog.selectedFiles().first()));
}

// ---- command line ---------------------------------------------------------------------------------

void TfrmMain::ApplyCommandLine(std::span<const UnicodeString> Arguments) {
  // Looked for before parsing, so that not even a faulty command line waits for a person.
  for (std::size_t i = 1; i < Arguments.size(); ++i) {
    const UnicodeString& a = Arguments[i];
    if (!a.IsEmpty() && (a[0] == u'-' || a[0] == u'/') &&
        SameText(UnicodeString(std::u16string_view(a).substr(1)), cOptionTable[otCloseOnTerminate].Text))
      FUnattended = true;
  }
  TInPlace<TAppCommandlineParser> parser{FHostVariables.CommandlineVariables()};
  try {
    parser.ParseArguments(Arguments);
  } catch (const Exception& e) {
    FExitCode = ecCommandLineError;
    if (FErrorOutput) {
      TBatchRunHost::WriteError(FErrorOutput, e);
      WriteLine(FErrorOutput, SBatchUsage);
    }
    throw;
  }
  try {
    Vesk::ApplyCommandLine(parser, *this);
  } catch (...) {
    // A load has written its own failure; what is left failed the run.
    if (FExitCode == ecSuccess)
      WriteFailure(Format(SBatchRunFailed, {FFilename}), std::current_exception(), ecRunFailed);
    throw;
  }
}

void TfrmMain::LoadProgram(const UnicodeString& FileName) {
  SetFilename(FileName, true);
  try {
    // The loader's own failure, as a run without a window writes it.
    LoadProgramFile();
  } catch (const Exception& e) {
    // Written as a run without a window writes it: the load's own failure, without the window's frame.
    const Exception* inner = e.InnerException();
    WriteFailure(Format(SBatchLoadFailed, {FileName}), inner ? *inner : e, ecLoadFailed);
    throw;
  }
}

void TfrmMain::LoadConfigFile(const UnicodeString& FileName) {
  // A configuration that was asked for and is not there would leave the run on another one unseen.
  try {
    ReadConfigFile(FileName);
  } catch (...) {
    WriteFailure(Format(SBatchConfigFailed, {FileName}), std::current_exception(), ecLoadFailed);
    throw;
  }
  LoadConfigFile(FileName, true);
}

void TfrmMain::MapVolumeKey() { qApp->installEventFilter(this); }

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != this && DropOnChild(Event)) return true;
  if (Event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_VolumeUp &&
      isActiveWindow()) {
    actExecute->trigger();
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::InstallScriptStackTrace() { Vesk::InstallScriptStackTrace(); }

void TfrmMain::CheckOption(TOptionType Option) {
  switch (Option) {
    case otPause: chPauseRequest->setChecked(true); break;
    case otSimulation: chSimulateMode->setChecked(true); break;
    case otDebugging: chDebuggingMode->setChecked(true); break;
    case otVerbose: chVerbose->setChecked(true); break;
    case otCloseOnTerminate: chCloseOnTerminate->setChecked(true); break;
    case otShutdownWindowsOnTerminate: chCloseWindowsOnTerminate->setChecked(true); break;
    default: break;
  }
}

void TfrmMain::SetLanguageCode(const UnicodeString& LanguageCode) {
  FHostVariables.Loaded(FFilename, LanguageCode);
  // Only a load gives "ScriptFilename" a value.
  if (!FProcessBlock) FHostVariables.Unloaded();
}

void TfrmMain::ActivateReportTarget(const UnicodeString& Identifier) {
  if (!FReportTargets) return;
  for (int32_t i = 0; i < FReportTargets->GetCount(); ++i)
    if (SameText(FReportTargets->GetIdentifier(i), Identifier)) pcReport->setCurrentIndex(i);
}

void TfrmMain::Close() {
  FClosedByProgram = true;
  close();
}

void TfrmMain::SetReportPath(const UnicodeString& Directory) {
  chAutoSave->setChecked(true);
  edReportPath->setText(ToQ(Directory));
}

}  // namespace Vesk
