// Texts of the desktop window and the exception dialog.
#pragma once

namespace Vesk {

inline constexpr const char16_t* SAppTitle = u"Morvane";
inline constexpr const char16_t* SWantsToShutdown = u" wants to shutdown";

// Pages, buttons and check boxes of the main window.
inline constexpr const char16_t* STabReports = u"Reports";
inline constexpr const char16_t* STabInput = u"Input";
inline constexpr const char16_t* STabConfig = u"Config";
inline constexpr const char16_t* STabTasks = u"Task selection";
inline constexpr const char16_t* SActLoad = u"Load";
inline constexpr const char16_t* SActExecute = u"Execute";
inline constexpr const char16_t* SActBusy = u"Busy";
inline constexpr const char16_t* SActResume = u"Resume";
inline constexpr const char16_t* SActStopExecution = u"Terminate";
inline constexpr const char16_t* SActLoadAndExecute = u"Load and execute";
inline constexpr const char16_t* SActGetFile = u"Select file...";
inline constexpr const char16_t* SActSaveReports = u"Save all reports...";
inline constexpr const char16_t* SActSaveReport = u"Save report...";
inline constexpr const char16_t* SActSaveConfig = u"Save config...";
inline constexpr const char16_t* SActLoadConfig = u"Load config...";
inline constexpr const char16_t* SActConfigPreserveOnLoad = u"Preserve on load";
inline constexpr const char16_t* SChkOptimize = u"Optimize";
inline constexpr const char16_t* SChkSimulateMode = u"Simulation mode";
inline constexpr const char16_t* SChkVerbose = u"Verbose logging";
inline constexpr const char16_t* SChkPauseRequest = u"Pause";
inline constexpr const char16_t* SChkDebuggingMode = u"Debug mode";
inline constexpr const char16_t* SChkAutoSave = u"Save report after execute";
inline constexpr const char16_t* SChkCloseOnTerminate = u"Close after execute";
inline constexpr const char16_t* SChkShutdownOnTerminate = u"Close Windows after execute";
inline constexpr const char16_t* SReportPathHint = u"Report directory";
inline constexpr const char16_t* SReportPathPlaceholder = u"Report directory (is relative to script file)";
inline constexpr const char16_t* SConfigFilenameHint = u"Config filename";
inline constexpr const char16_t* SConfigFilenamePlaceholder = u"Config file";
inline constexpr const char16_t* SFilterXml = u"XML files (*.xml)";
inline constexpr const char16_t* SFilterRtf = u"Richtext (*.rtf)";
inline constexpr const char16_t* SFilterIni = u"Ini files (*.ini)";
// The context menu of a report page.
inline constexpr const char16_t* SPageCopy = u"&Copy";
inline constexpr const char16_t* SPageSelectAll = u"Select &All";
inline constexpr const char16_t* STaskTreeMissing =
    u"The task selection is shown here while a program selects its tasks.";

// Errors of the main window.
inline constexpr const char16_t* SNoProcess = u"No process";
inline constexpr const char16_t* SCouldNotLoadProgramFile = u"Could not load program file: \"%s\"";
inline constexpr const char16_t* SProgramFileMissing = u"The file \"%s\" does not exist";
inline constexpr const char16_t* SProgramFileNotLoaded =
    u"The file \"%s\" is not loaded yet: Load (or Return in the file name field) loads it";
// Execute while the field names a file that is not there (that file, the loaded program's).
inline constexpr const char16_t* SProgramFileMissingNotRun =
    u"The file \"%s\" does not exist: Execute runs the loaded program \"%s\" while the file name field "
    u"names it";
inline constexpr const char16_t* SCouldNotSaveFile = u"Could not write the file \"%s\"";
inline constexpr const char16_t* SCouldNotCreateDirectory = u"Could not create the directory \"%s\": %s";
// Closing the window while a program runs.
inline constexpr const char16_t* SCloseWhileRunning =
    u"A program is running. Ask it to terminate and close the window?";
// The same question when the report pages hold text that is not saved (the report directory).
inline constexpr const char16_t* SCloseWhileRunningUnsaved =
    u"A program is running. Ask it to terminate and close the window?\n\nIts report pages are not saved. "
    u"Save puts them into \"%s\" as the program leaves them.";
// The same question when the report directory cannot be made (why): Save asks for another folder.
inline constexpr const char16_t* SCloseWhileRunningNoFolder =
    u"A program is running. Ask it to terminate and close the window?\n\nIts report pages are not saved. "
    u"%s.\n\nSave... asks for a folder to put them into as the program leaves them.";
inline constexpr const char16_t* SReportFolderDialogTitle = u"Folder for the report pages";
inline constexpr const char16_t* SCloseSave = u"Save";
inline constexpr const char16_t* SCloseSaveElsewhere = u"Save...";
inline constexpr const char16_t* SCloseWithoutSaving = u"Close without saving";
inline constexpr const char16_t* SCloseCancel = u"Cancel";
// A save on closing failed: the window does not close (after the reason).
inline constexpr const char16_t* SCloseKeptOpen = u"The window stays open with its report pages.";
// The status bar while closing waits for the script (seconds until the process ends).
inline constexpr const char16_t* SClosingWaits = u"Closing: waiting for the script to end (%d s left)";
inline constexpr const char16_t* STerminateTimedOut =
    u"The program did not end within %d seconds of the terminate request: the process ends";
// The status bar while a terminated run has not ended yet, and when a run has ended.
inline constexpr const char16_t* STerminatingWhilePaused = u"Terminating: resume to let the script end";
inline constexpr const char16_t* STerminating = u"Terminating: the script has not stopped yet";
inline constexpr const char16_t* SRunFinished = u"Finished in %s";
inline constexpr const char16_t* SRunFailed = u"Failed after %s";
inline constexpr const char16_t* SRunTerminated = u"Terminated after %s";
inline constexpr const char16_t* SElapsedSeconds = u"%s s";
inline constexpr const char16_t* SElapsedMinutes = u"%d min %s s";

// The exception dialog.
inline constexpr const char16_t* SExceptionDialogCaption = u"Unhandled exception";
inline constexpr const char16_t* SExceptionColumnMessage = u"Message";
inline constexpr const char16_t* SExceptionCopyToClipboard = u"Copy to clipboard";
inline constexpr const char16_t* SExceptionPosition = u"%s (line: %d, column: %d)";
inline constexpr const char16_t* SEditorNotStarted = u"The editor \"%s\" could not be started";
inline constexpr const char16_t* SNoEditor =
    u"No editor is set to open \"%s\" at line %d.\n\nSet the VISUAL or EDITOR environment variable (for "
    u"example VISUAL=gedit) before starting Morvane, or name a program as \"Editor\" in the "
    u"[ExceptionDialog] section of the settings file \"%s\".";

}  // namespace Vesk
