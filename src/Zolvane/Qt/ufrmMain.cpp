#include "Zolvane/Qt/ufrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Zolvane/Qt/uclsGlobalHotKey.h"
#include "Zolvane/Qt/uclsRichEdit.h"
#include "Zolvane/Qt/uclsStatusbarPainter.h"
#include "Zolvane/Qt/ucstZolvaneQtMessages.h"
#include "Zolvane/Qt/ufrmExceptionDialog.h"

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

}  // namespace

// ---- services for the worker ----------------------------------------------------------------------

void TMainWindowServices::SetPauseState(bool Paused) {
  if (FWindow.ChangeExecuteState(Paused ? esPaused : esRunning)) FWindow.PostUpdate(uiExecuteState);
}
uint64_t TMainWindowServices::GetUnPauseEvent() { return FWindow.FUnPauseEvent; }
uint64_t TMainWindowServices::GetAbortEvent() { return FWindow.FAbortEvent; }
bool TMainWindowServices::GetAbortRequestRC() { return FWindow.FAbortRequest.load(); }
bool TMainWindowServices::GetPauseRequestRC() { return FWindow.FPauseRequest.load(); }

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
  FShowException = [this](std::exception_ptr E) { TfrmExceptionDialog::ShowException(std::move(E), this); };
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
  connect(FMessagePump, &QTimer::timeout, this, [this] { ServeMessageLoop(); });
  FMessagePump->start(cMessagePumpIntervalMs);
  UpdateControls(cAllUpdateItems);
}

TfrmMain::~TfrmMain() {
  FMessagePump->stop();
  if (FHotKey) FHotKey->Release();
  if (FDeviceArrival) FDeviceArrival->Stop();
  StopWorker();
  ClearProgram();
  FWorld.reset();
  FServices = nullptr;
  // The proxy's manager thread calls the status panel: the proxy goes first.
  FShowStatusProxy = nullptr;
  UninstallScriptStackTrace();
  CloseHandle(FAbortEvent);
  CloseHandle(FUnPauseEvent);
}

void TfrmMain::StopWorker() {
  if (!FProcessThread) return;
  FHostVariables.SetAbortRequest(true);
  FAbortRequest = true;
  SetEventHandle(FAbortEvent);
  {
    // A pause without exit condition listens only to the un-pause event. One that begins after this
    // resets the event first; it is resumed again when it shows itself.
    std::lock_guard lock(FCriticalSection);
    FClosing = true;
    SetEventHandle(FUnPauseEvent);
  }
  FProcessThread->WaitFor();
  FProcessThread.reset();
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
  bottom->addWidget(edReportPath, 0, 2, 1, 3);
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
  configBottom->addWidget(edConfigFilename, 0, 2, 1, 3);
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
  FStatusPanel->setFixedWidth(400);
  statusBar()->addWidget(FStatusPanel);

  connect(edFilename, &QLineEdit::textChanged, this,
          [this](const QString& Text) { Guarded([&] { SetFilename(FromQ(Text), false); }); });
  connect(edConfigFilename, &QLineEdit::textChanged, this,
          [this](const QString& Text) { Guarded([&] { LoadConfigFile(FromQ(Text), false); }); });
  connect(chPauseRequest, &QCheckBox::toggled, this, [this](bool Checked) {
    FPauseRequest = Checked;
    FHostVariables.SetPauseRequest(Checked);
  });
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
    actStopExecution->setEnabled(FExecuteState != esStop && !FAbortRequest);
  }
  if (items.Contains(uiExecuteState)) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{chDebuggingMode, chSimulateMode, chVerbose, edReportPath})
      w->setEnabled(FExecuteState == esStop);
    actExecute->setText(ToQ(FExecuteState == esStop     ? SActExecute
                            : FExecuteState == esPaused ? SActResume
                                                        : SActBusy));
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
}

void TfrmMain::Guarded(const std::function<void()>& Action) {
  try {
    Action();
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
  FHostVariables.Unloaded();
}

void TfrmMain::LoadProgram() {
  BeginUpdate();
  try {
    ClearProgram();
    UnitRegister().CleanUp();
    FWorld->Loader().SetOptimizeExpressions(chkOptimize->isChecked());
    TProgramOutput output;
    try {
      FHostVariables.Loaded(FFilename, u""_us);
      FWorld->Load(FFilename, output);
    } catch (const Exception&) {
      // Nothing of the failed program stays: no pages, no targets, no reporter.
      output = {};
      ClearProgram();
      Exception::ThrowOuter(EXmlFileLoader(Format(SCouldNotLoadProgramFile, {FFilename})));
    }
    SetProcessBlock(output.RecProgram);
    if (!actConfigPreserveOnLoad->isChecked()) edConfig->setPlainText(ToQ(output.RecConfigText));
  } catch (...) {
    EndUpdate({uiReporters});
    throw;
  }
  EndUpdate({uiReporters});
}

void TfrmMain::LoadProgram(const UnicodeString& FileName) {
  SetFilename(FileName, true);
  LoadProgram();
}

TComPtr<IMultiTargetReporter> TfrmMain::CreateReporter(bool Cached, IReportTargets* ReportTargets) {
  FMultiTargetReporter = nullptr;
  if (Cached) FMultiTargetReporter = New<TCachedMultiTargetRTFEncodingReporter>(FMessageLoop);
  else FMultiTargetReporter = New<TMultiTargetRTFEncodingReporter>(FMessageLoop);
  FReportTargets = TComPtr<IReportTargets>(ReportTargets);
  const int32_t count = ReportTargets->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* page = new TRichEdit;
    page->setObjectName(QStringLiteral("ReportPage%1").arg(i));
    FMultiTargetReporter->AddReportTarget(page);
    FReportPages.push_back(page);
    pcReport->addTab(page, ToQ(ReportTargets->GetDescription(i)));
  }
  pcReport->tabBar()->setVisible(count > 1);
  pcReport->setCurrentIndex(count > 0 ? 0 : -1);
  return TComPtr<IMultiTargetReporter>(FMultiTargetReporter.Get());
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

UnicodeString TfrmMain::GetReportDirectory(bool CreateIt) {
  QString r = edReportPath->text().trimmed();
  const QString d = FFilename.IsEmpty() ? QString() : QFileInfo(ToQ(FFilename)).absolutePath();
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
  FAbortRequest = false;
  FPauseRequest = settings.Pause;
  FProcessThread = New<TProcessThread>(true, FProcessBlock, &FMessageLoop);
  FRunEndHandled = false;
  // Handled outside the pass of the core's loop that delivers it: the handler may open a dialog.
  FProcessThread->SetOnTerminate([this](TProcessThread&) {
    QMetaObject::invokeMethod(
        this, [this] { ProcessThreadTerminate(); }, Qt::QueuedConnection);
  });
  SetExecuteState(esRunning);
  FProcessThread->Start();
}

void TfrmMain::ExecuteClicked() {
  std::lock_guard lock(FCriticalSection);
  if (FExecuteState == esStop) {
    StartExecution();
  } else if (FExecuteState == esPaused) {
    SetEventHandle(FUnPauseEvent);
    UpdateControls({uiExecuteState});
  }
}

void TfrmMain::StopClicked() {
  SetEventHandle(FAbortEvent);
  FAbortRequest = true;
  FHostVariables.SetAbortRequest(true);
  UpdateControls({uiExecuteState});
}

void TfrmMain::ProcessThreadTerminate() {
  if (!FProcessThread || FRunEndHandled) return;
  FRunEndHandled = true;
  const std::exception_ptr failure = FProcessThread->FatalException();
  try {
    FHostVariables.Ended();
    if (failure) ShowException(failure);
    else if (chAutoSave->isChecked()) SaveAllReports(true);
    if (chCloseOnTerminate->isChecked()) Close();
    // A failed run does not take the machine down with it.
    if (chCloseWindowsOnTerminate->isChecked() && !failure)
      InitiateWindowsShutdown(UnicodeString(SAppTitle) + SWantsToShutdown, 5, false);
  } catch (...) {
    SetExecuteState(esStop);
    UnitRegister().CleanUp();
    ShowException(std::current_exception());
    return;
  }
  SetExecuteState(esStop);
  UnitRegister().CleanUp();
}

// ---- saving ---------------------------------------------------------------------------------------

void TfrmMain::SaveAllReports(bool Automatic) {
  if (!FReportTargets || FReportPages.empty()) return;
  const UnicodeString directory = GetReportDirectory(true);
  for (int32_t i = 0; i < ReportPageCount(); ++i) {
    const UnicodeString description = ReportDescription(i);
    if (Automatic) {
      ReportPage(i).Page().SaveToFile(ReportFileName(directory, description));
      continue;
    }
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FileSaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(ToQ(SFilterRtf));
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    if (!directory.IsEmpty()) dialog.setDirectory(ToQ(directory));
    dialog.selectFile(ToQ(ReportFileName(directory, description)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) continue;
    const QString chosen = dialog.selectedFiles().first();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFileInfo(chosen).absolutePath().toStdString()),
                                        ec);
    if (ec)
      throw EOSError(
          uint32_t(ec.value()),
          Format(SCouldNotCreateDirectory, {FromQ(QFileInfo(chosen).absolutePath()), U(ec.message())}));
    ReportPage(i).Page().SaveToFile(FromQ(chosen));
  }
}

void TfrmMain::SaveReportClicked() {
  const int index = pcReport->currentIndex();
  if (index < 0 || index >= ReportPageCount()) return;
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("FileSaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(ToQ(SFilterRtf));
  dialog.setDefaultSuffix(QStringLiteral("rtf"));
  if (!edReportPath->text().isEmpty()) dialog.setDirectory(edReportPath->text());
  dialog.selectFile(ToQ(ReportDescription(index)) + QStringLiteral(".rtf"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ReportPage(index).Page().SaveToFile(FromQ(dialog.selectedFiles().first()));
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
  QFile file(ToQ(FileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(edConfig->toPlainText().toUtf8()) < 0 || !file.flush())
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
  TInPlace<TAppCommandlineParser> parser{FHostVariables.CommandlineVariables()};
  parser.ParseArguments(Arguments);
  Vesk::ApplyCommandLine(parser, *this);
}

void TfrmMain::MapVolumeKey() { qApp->installEventFilter(this); }

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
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
