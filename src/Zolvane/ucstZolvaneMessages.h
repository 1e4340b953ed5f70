// Message texts of the application shell.
#pragma once

namespace Vesk {

// Command-line options (uclsAppCommandLineParser), raised as ECommandLine.
inline constexpr const char16_t* SCmdLineIncompleteOption = u"Incomplete parameter option: %s";
// The option's name is ours: a long command line does not show which option came twice.
inline constexpr const char16_t* SCmdLineDuplicateOption = u"Duplicate parameter option: %s";
inline constexpr const char16_t* SCmdLineVariableAlreadySet = u"Parameter variable: \"%s\" already set";

// Report pages (uclsRTFReportReader), raised as ERTFReadError; the number is the byte offset.
inline constexpr const char16_t* SRTFReadNotADocument = u"RTF at byte %d: the text does not start with {\\rtf";
inline constexpr const char16_t* SRTFReadUnclosedGroup = u"RTF at byte %d: the text ends inside a group";
inline constexpr const char16_t* SRTFReadTextAfterDocument = u"RTF at byte %d: text after the end of the document";
inline constexpr const char16_t* SRTFReadBadHexEscape = u"RTF at byte %d: \\' needs two hexadecimal digits";
inline constexpr const char16_t* SRTFReadBadUnicode = u"RTF at byte %d: \\u needs a number from -32768 to 65535";
inline constexpr const char16_t* SRTFReadBackslashAtEnd = u"RTF at byte %d: the text ends with a backslash";
// A stream appended to a report page that is not a batch of the report encoder.
inline constexpr const char16_t* SRTFReadNotAReportBatch = u"The appended RTF document does not start with the report header";
// The stream into a report page failed before it was read.
inline constexpr const char16_t* SRTFReadStreamFailed = u"The RTF stream into the report page failed with code %d";

}  // namespace Vesk

namespace Vesk {

// Batch runs (uclsBatchRun), written to standard error.
inline constexpr const char16_t* SBatchUsage =
    u"usage: morvane [-Execute] [-CloseOnTerminate] [-ReportPath directory] [-Var name value]... "
    u"[-LanguageCode code] [-AltConfig file] [-StackInfo] [-ShutDownOnTerminate] program.xml";
inline constexpr const char16_t* SBatchNoProgram = u"No program file given";
inline constexpr const char16_t* SBatchExtraParameter = u"More than one program file given: %s";
inline constexpr const char16_t* SBatchEmptyReportPath =
    u"The report directory given with ReportPath is empty";
inline constexpr const char16_t* SBatchReportPathFailed = u"Creating the report directory %s failed:";
inline constexpr const char16_t* SBatchLoadFailed = u"Loading %s failed:";
inline constexpr const char16_t* SBatchRunFailed = u"The run of %s failed:";
inline constexpr const char16_t* SBatchSaveFailed = u"Saving the report page \"%s\" failed:";
inline constexpr const char16_t* SBatchReportRenamed =
    u"The report page \"%s\" is saved as %s: another page of the run has its file name";
inline constexpr const char16_t* SBatchConfigFailed = u"Loading the configuration file %s failed:";
inline constexpr const char16_t* SBatchStopping =
    u"%s received: the script is asked to stop (a second signal ends the process at once)";
inline constexpr const char16_t* SBatchStopped = u"The run was stopped by %s";
inline constexpr const char16_t* SBatchStopGraceOver =
    u"The script did not stop within %d seconds of %s: the report pages are saved as they stand and the "
    u"process ends";
inline constexpr const char16_t* SBatchShutdownFailed = u"Shutting down the machine after the run failed:";
// The executable of the window did not start (its path, the system's reason).
inline constexpr const char16_t* SDesktopStartFailed = u"The window cannot be shown: %s: %s";
// A display is named but does not answer: the program runs without a window (what was named).
inline constexpr const char16_t* SDesktopUnavailable =
    u"The display named by %s does not answer: the program runs without a window";
// What the machine's users are told before it shuts down after a run.
inline constexpr const char16_t* SBatchShutdownMessage = u"Morvane wants to shutdown";

// Configuration files (uclsBatchHostVariables), raised as EConfigFile.
inline constexpr const char16_t* SConfigFileNotText =
    u"The configuration file %s is not text in its encoding (UTF-8 unless a byte-order mark names another)";
inline constexpr const char16_t* SConfigFileBadLine = u"The configuration file %s (line: %d, column: %d): %s";

}  // namespace Vesk
