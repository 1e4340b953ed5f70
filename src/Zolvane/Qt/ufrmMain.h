// The main window: selects and loads a program file, runs it on the worker thread, pauses, resumes and
// terminates it, shows its report pages, input lines, configuration text and task selection, saves
// reports and configuration, and shows failures in the exception dialog.
//
// It is a thin layer over the core: the script world (TScriptWorld) with the host variables
// (TBatchHostVariables), the worker (TProcessThread) and the report encoder, whose batches reach the
// pages through the core's message loop, which the window serves from a timer. The worker reaches the
// window only through TMainWindowServices (pause state, stop and un-pause events, the reporter) and
// publishes its task view to the tree of the "Task selection" page; those calls take a lock and queue
// a refresh on the main thread.
//
// Errors go where a run without a window sends them too (standard error, from the program entry), and
// the window keeps the exit code that such a run would end with: the same program gives the same code
// and the same text whoever watches. When the command line asks to close after the run, nobody is
// there to click a dialog away, so none is shown.
//
// A load builds the new program beside the loaded one, with pages of its own; only when it stands do
// the old program and its pages go. A load that fails leaves the loaded program, its pages and their
// reports as they were. Execute runs the loaded program only: while the file-name field names another
// file, Execute says so instead of running something the field does not name.
//
// Closing the window during a run asks first, and offers to save report pages that hold unsaved text;
// then it asks the script to stop and also resumes a pause, so that a pause that only waits to be
// resumed ends. A script that does not look at the request is given a grace period, during which the
// window goes on painting, its controls disabled, and says how long it waits; after it the report
// pages are saved (where asked, or where saving after execute is on), the reason is shown and the
// process ends, rather than living on unseen with its worker. A save that fails keeps the window, its
// pages and the run; when the report directory cannot be made, Save asks for another folder first.
//
// The report directory only proposes where pages go: "Save report..." opens its dialog whatever the
// field holds (in a folder that is there), and a folder that cannot be made is said plainly.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/Core/Sets.h"
#include "Tarnic/Loaders/uclsReportTargetManager.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/uclsProcessThread.h"
#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Utils/uclsShowStatusUtils.h"
#include "Utils/uclsStringHashIndex.h"
#include "Zolvane/Qt/uintMainWindowHooks.h"
#include "Zolvane/uclsAppCommandLineParser.h"
#include "Zolvane/uclsBatchHostVariables.h"
#include "Zolvane/uclsBatchRun.h"
#include "Zolvane/uclsScriptWorld.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QWidget;

namespace Vesk {

class TRichEdit;
class TStatusPanel;
class TfrmMain;

enum TExecuteState : uint8_t { esStop, esRunning, esPaused, esUnPaused };
enum TFormUpdateItem : uint8_t {
  uiScriptLoadedState,
  uiReporters,
  uiFilename,
  uiConfigFilename,
  uiExecuteState,
  uiTaskSelection,
  uiTaskSelectedState
};
using TFormUpdateItems = TSet<TFormUpdateItem, 7>;
inline constexpr TFormUpdateItems cAllUpdateItems{uiScriptLoadedState, uiReporters,    uiFilename,
                                                  uiConfigFilename,    uiExecuteState, uiTaskSelection,
                                                  uiTaskSelectedState};

// The program file to load is not there: said as a plain message, not as a fault of the program.
VESK_EXCEPTION(EProgramFileMissing, EXmlFileLoader)

// What the worker and the loader call; forwards to the window, which outlives every run.
class TMainWindowServices final : public TInterfacedObject,
                                  public IProcessingStateControl,
                                  public ITaskSelectionControl,
                                  public IReportServices {
  VESK_CLASS(TMainWindowServices, TInterfacedObject)
  explicit TMainWindowServices(TfrmMain& Window) : FWindow(Window) {}

  void SetPauseState(bool Paused) override;
  uint64_t GetUnPauseEvent() override;
  uint64_t GetAbortEvent() override;
  bool GetAbortRequestRC() override;
  bool GetPauseRequestRC() override;
  void SetTaskServices(const TComPtr<ITaskServices>& TaskServices) override;
  void ClearTaskServices() override;
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets) override;

 private:
  TfrmMain& FWindow;
};

class TfrmMain : public QMainWindow, public TCommandLineHost {
  friend class TMainWindowServices;

 public:
  // Builds the script world over the task tree of TaskView (none: the page shows that there is no
  // tree); errors propagate.
  explicit TfrmMain(QWidget* Parent = nullptr, TTaskSelectionView TaskView = {});
  // During a run: asks the script to stop, resumes a pause and waits for the worker (for the grace
  // period: then the process ends).
  ~TfrmMain() override;

  // Parses and applies the command line (the first parameter the executable); errors are written to
  // the error output, set the exit code and raise.
  void ApplyCommandLine(std::span<const UnicodeString> Arguments);
  // Where errors are written as a run without a window writes them; null (the default): nowhere.
  void SetErrorOutput(std::FILE* Output) noexcept { FErrorOutput = Output; }
  // The exit code of a run without a window for the same command line and the same runs.
  TBatchExitCode ExitCode() const noexcept { return FExitCode; }
  // The command line asked to close after the run: no dialog waits for a person.
  bool Unattended() const noexcept { return FUnattended; }
  // How long closing waits for a run to end after asking it to; then the process ends.
  void SetTerminateGracePeriod(int Milliseconds) noexcept { FTerminateGracePeriod = Milliseconds; }
  // How the process ends then (by default at once, with the exit code, running no destructors: the
  // worker still uses the program).
  void SetProcessEnd(std::function<void(int ExitCode)> EndProcess) { FEndProcess = std::move(EndProcess); }
  // True once the window was closed by the command line or after a run.
  bool ClosedByProgram() const noexcept { return FClosedByProgram; }

  // The pieces beside the window (uintMainWindowHooks.h), given after construction.
  void SetGlobalHotKey(std::unique_ptr<IGlobalHotKey> HotKey);
  void SetDeviceArrivalMonitor(std::unique_ptr<IDeviceArrivalMonitor> Monitor);
  // How failures are shown: by default the modal exception dialog.
  void SetExceptionPresenter(std::function<void(std::exception_ptr)> Presenter) {
    FShowException = std::move(Presenter);
  }
  // How plain messages (a report that could not be saved) are shown: by default a message box.
  void SetMessagePresenter(std::function<void(const QString&)> Presenter) {
    FShowMessage = std::move(Presenter);
  }

  // Operations of the window (main thread).
  void SetFilename(const UnicodeString& Name, bool UpdateEdit);
  void LoadProgram();
  void StartExecution() override;
  void LoadConfigFile(const UnicodeString& FileName, bool UpdateEdit);
  void SaveConfigFile(const UnicodeString& FileName);
  // Automatic: every page into the report directory; otherwise a save dialog per page. False when a
  // page could not be saved.
  bool SaveAllReports(bool Automatic);
  UnicodeString GetReportDirectory(bool CreateIt);
  void BeginUpdate() { ++FUpdateRef; }
  void EndUpdate(TFormUpdateItems Items);

  // State, for the status of the controls and for tests.
  TExecuteState ExecuteState();
  bool ProgramLoaded() const noexcept { return bool(FProcessBlock); }
  const UnicodeString& Filename() const noexcept { return FFilename; }
  // The file of the loaded program (empty when none): what Execute runs.
  const UnicodeString& LoadedFilename() const noexcept { return FLoadedFilename; }
  int32_t ReportPageCount() const noexcept { return int32_t(FReportPages.size()); }
  TRichEdit& ReportPage(int32_t Index) const { return *FReportPages.at(size_t(Index)); }
  UnicodeString ReportDescription(int32_t Index) const;
  // The worker of the current or last run has ended and its end was handled.
  bool RunFinished() const noexcept { return !FProcessThread || FRunEndHandled; }
  QAction* Action(const char* Name) const;
  TBatchHostVariables& HostVariables() noexcept { return FHostVariables; }
  TMessageLoop& MessageLoop() noexcept { return FMessageLoop; }
  uint64_t DeviceArrivalEvent() const noexcept { return FHostVariables.DeviceArrivalEvent(); }
  // What the worker and the loader are given.
  TMainWindowServices& Services() noexcept { return *FServices; }
  // The variables of the "Var" option, kept for the program's life (the script's CommandlineVariables).
  TStringDictionary& CommandlineVariables() noexcept { return FHostVariables.CommandlineVariables(); }
  // The task tree took over a published or withdrawn view (main thread): the page follows.
  void TaskViewChanged(bool Shown);

  // TCommandLineHost
  void MapVolumeKey() override;
  void InstallScriptStackTrace() override;
  void CheckOption(TOptionType Option) override;
  void SetLanguageCode(const UnicodeString& LanguageCode) override;
  void LoadProgram(const UnicodeString& FileName) override;
  void ActivateReportTarget(const UnicodeString& Identifier) override;
  // Unlike a name typed on the page, a file the command line names must be there.
  void LoadConfigFile(const UnicodeString& FileName) override;
  void Close() override;
  void SetReportPath(const UnicodeString& Directory) override;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildControls();
  QAction* NewAction(const char* Name, const char16_t* Caption, std::function<void()> Handler);
  void UpdateControls(TFormUpdateItems Items);
  // Posts a refresh to the main thread (any thread).
  void PostUpdate(TFormUpdateItem Item);
  bool ChangeExecuteState(TExecuteState State);
  void SetExecuteState(TExecuteState State);
  void ClearProgram();
  // Loads FFilename beside the loaded program and puts it in its place when it stands.
  void LoadProgramFile();
  // The pages, targets and reporter of a load that failed go; the loaded program's stay.
  void DropLoadingPages();
  void SetProcessBlock(TComPtr<IProcessItem> ProcessBlock);
  TComPtr<IMultiTargetReporter> CreateReporter(bool Cached, IReportTargets* ReportTargets);
  void ProcessThreadTerminate();
  // The worker has ended: the run's objects go, the outcome is written and kept as the exit code, the
  // pages are saved where saving after execute is on, and a failure is shown unless nobody watches.
  void EndRun();
  // Nobody waits for a dialog: the command line or the check box closes the window after the run.
  bool Watched() const;
  // Writes Heading and E as a run without a window does, and keeps Code as the exit code.
  void WriteFailure(const UnicodeString& Heading, const std::exception_ptr& E, TBatchExitCode Code);
  void WriteFailure(const UnicodeString& Heading, const Exception& E, TBatchExitCode Code);
  // The folder of the program that runs or is loaded (empty when none).
  QString ProgramFolder() const;
  // A folder that is there for a dialog to start in: the program's, else the executable's (with a
  // trailing delimiter).
  UnicodeString ExistingFolder() const;
  // The save dialog for one page, proposing Description in Directory; empty when cancelled.
  QString AskReportFileName(const UnicodeString& Directory, const UnicodeString& Description);
  // Saves page Index into FileName, making its folder; a failure is told in a plain message (false).
  bool SaveReportPage(int32_t Index, const QString& FileName);
  void ShowSaveFailure(const std::exception_ptr& E);
  // Some report page holds text that no save holds.
  bool UnsavedReportPages() const;
  // The question before closing during a run: true to close (FSaveOnClose says whether to save).
  bool AskToCloseDuringRun();
  // The close question's Save when the report directory cannot be made: a folder dialog; false when
  // the person picked none.
  bool AskCloseSaveDirectory();
  // The pages of a person's close are saved, when asked and not done yet; false (the close is off)
  // when a page could not be saved.
  bool SaveForClose();
  // A close that could not save goes no further: the window is as before, the run goes on.
  void CloseCancelled();
  // The pages and the report list after a load: a page control with one page or none shows no tabs
  // and takes no focus, so that Tab goes on to the page and the buttons below it.
  void ReportPagesChanged();
  void ExecuteClicked();
  void StopClicked();
  // The status bar's word on the run: terminating while a stop waits for the script, how the last run
  // ended once it has.
  QString RunStateText() const;
  // The file-name field names the loaded program (or nothing, which then names it again).
  bool FieldNamesLoadedProgram();
  void GetFileClicked();
  void SaveReportClicked();
  void LoadConfigClicked();
  void SaveConfigClicked();
  void HotKeyPressed();
  void DropFiles(const QStringList& Files);
  // A drag of files over one of the edits is the window's: true when Event was one.
  bool DropOnChild(QEvent* Event);
  // Serves the core's message loop from now on, and for at least Milliseconds after the run.
  void KeepPumping(int Milliseconds = 0);
  // The status levels the last run or program left behind go.
  void ClearStatus();
  void ServeMessageLoop();
  // Runs a user action; what it raises goes to the exception dialog.
  void Guarded(const std::function<void()>& Action);
  void ShowException(std::exception_ptr E);
  // ServeWindow: Qt's events go on being served (but for user input) while it waits, so that the window
  // paints and says how long it waits, its controls disabled; not from the destructor. False when
  // the worker goes on: the pages of a person's close could not be saved.
  bool StopWorker(bool ServeWindow);
  // The grace period has passed: pages saved, the reason said, the process ended. False, and nothing
  // ended, when a person's close could not save the pages.
  bool EndUnresponsiveRun(bool ServeWindow);

  // The core's message loop outlives everything that posts to it: first made, last gone.
  TInPlace<TMessageLoop> FMessageLoop;
  std::recursive_mutex FCriticalSection;
  TBatchHostVariables FHostVariables;
  uint64_t FAbortEvent = 0, FUnPauseEvent = 0;
  TExecuteState FExecuteState = esStop;
  // The window is going and ends the run: every pause is resumed (under the lock).
  bool FClosing = false;
  TComPtr<TMainWindowServices> FServices;
  std::unique_ptr<TScriptWorld> FWorld;
  TComPtr<IProcessItem> FProcessBlock;
  TComPtr<IReportTargets> FReportTargets;
  TComPtr<TMultiTargetRTFEncodingReporter> FMultiTargetReporter;
  std::vector<TRichEdit*> FReportPages;
  // What a load in progress makes for the new program; swapped in when the load stands.
  TComPtr<IReportTargets> FLoadingTargets;
  TComPtr<TMultiTargetRTFEncodingReporter> FLoadingReporter;
  std::vector<TRichEdit*> FLoadingPages;
  std::unique_ptr<TProcessThread> FProcessThread;
  bool FRunEndHandled = false;
  // The run's duration and how it ended, for the status bar.
  QElapsedTimer FRunClock;
  qint64 FRunElapsed = -1;
  bool FRunFailed = false, FRunTerminated = false;
  // Closing waits for the worker: a second close does not wait again.
  bool FStopping = false;
  // Runs from the start of a close's wait for the worker that the window shows.
  QElapsedTimer FCloseWait;
  // A person closes during a run: a save that fails keeps the window. FSaveOnClose: they asked to save
  // the pages; FCloseSaveDone: that save was made; FCloseSaveFailed: a page could not be saved;
  // FCloseWithoutSaving: they chose not to save, so no save runs on the way out.
  bool FPersonCloses = false, FSaveOnClose = false, FCloseSaveDone = false, FCloseSaveFailed = false,
       FCloseWithoutSaving = false;
  // Where the pages of that save go when the report directory could not be made (picked by the
  // person; empty: the report directory).
  UnicodeString FCloseSaveDirectory;
  // Without a tree the worker publishes its view to the window itself, which shows only the page.
  TComPtr<ITaskServices> FTaskServices;
  bool FTaskViewShown = false;
  std::unique_ptr<IGlobalHotKey> FHotKey;
  std::unique_ptr<IDeviceArrivalMonitor> FDeviceArrival;
  UnicodeString FFilename, FConfigFilename, FLoadedFilename;
  TFormUpdateItems FUpdateItems;
  int FUpdateRef = 0;
  bool FServing = false;
  bool FClosedByProgram = false;
  std::function<void(std::exception_ptr)> FShowException;
  std::function<void(const QString&)> FShowMessage;
  std::FILE* FErrorOutput = nullptr;
  TBatchExitCode FExitCode = ecSuccess;
  bool FUnattended = false;
  int FTerminateGracePeriod = 5000;
  std::function<void(int)> FEndProcess = [](int ExitCode) { std::_Exit(ExitCode); };

  // Controls.
  TStatusPanel* FStatusPanel = nullptr;
  QLabel* lblRunState = nullptr;
  // The pump serves the core's loop only while there is something to serve: a run, the status
  // display's pull cycle, pending messages, or the tail after a run until this time.
  QElapsedTimer FPumpClock;
  qint64 FPumpUntil = 0;
  TComPtr<TThreadShowStatusProxy> FShowStatusProxy;
  QTimer* FMessagePump = nullptr;
  QTabWidget* PageControlMain = nullptr;
  QWidget* tabOutputReport = nullptr;
  QWidget* tabTasks = nullptr;
  QTabWidget* pcReport = nullptr;
  QLineEdit* edFilename = nullptr;
  QLineEdit* edReportPath = nullptr;
  QLineEdit* edConfigFilename = nullptr;
  QPlainTextEdit* edInput = nullptr;
  QPlainTextEdit* edConfig = nullptr;
  QCheckBox *chkOptimize = nullptr, *chSimulateMode = nullptr, *chVerbose = nullptr,
            *chPauseRequest = nullptr, *chDebuggingMode = nullptr, *chAutoSave = nullptr,
            *chCloseOnTerminate = nullptr, *chCloseWindowsOnTerminate = nullptr;
  QAction *actLoad = nullptr, *actExecute = nullptr, *actStopExecution = nullptr,
          *actLoadAndExecute = nullptr, *actGetfile = nullptr, *actSaveReports = nullptr,
          *actSaveReport = nullptr, *actSaveConfig = nullptr, *actLoadConfig = nullptr,
          *actConfigPreserveOnLoad = nullptr;
};

}  // namespace Vesk
