// The host variables: global script names that read a slot of the host at the moment they are read.
// Shared by the run without a window and the window itself, so nothing here knows of Qt.
//
// The object slots follow the run: "InputStrings" (a string list of the input lines) and
// "ConfigInifile" (an in-memory ini object over the configuration text) are made when a run starts and
// freed when it ends; between runs they hold nil. "CommandlineVariables" is the dictionary that the
// "Var" options fill, alive as long as this object. "DeviceArrivalEvent" is the number of an auto-reset
// event in the handle table, the same throughout; the window signals it when a device arrives, a run
// without a window never does. Scripts cannot free any of these objects.
#pragma once

#include <cstdint>
#include <memory>

#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Core/Exceptions.h"
#include "Utils/uclsStringHashIndex.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

class TMemIniFile;
class TStringList;

// A configuration file that cannot be taken as it stands.
VESK_EXCEPTION(EConfigFile, Exception)

struct TBatchRunSettings {
  bool Debugging = false;
  bool Verbose = false;
  bool Simulation = false;
  bool Pause = false;
  UnicodeString ReportPath;  // empty: no report directory
  UnicodeString InputText;   // the lines "InputStrings" holds during the run
  UnicodeString ConfigText;  // the ini text "ConfigInifile" holds during the run
};

class TBatchHostVariables {
 public:
  TBatchHostVariables();
  ~TBatchHostVariables();
  TBatchHostVariables(const TBatchHostVariables&) = delete;
  TBatchHostVariables& operator=(const TBatchHostVariables&) = delete;

  // Registers every name in Register (with the script types of the object slots when Register has a
  // type catalogue); Register must not outlive this object.
  void Register(TIdentifierRegister& Register);
  void Loaded(const UnicodeString& ScriptFilename, const UnicodeString& LanguageCode);
  // The language code the program is loaded with: the loader's "|LanguageCode|" path variable.
  PResultCache LanguageCodeCache() noexcept { return &FLanguageCode; }
  // Before a run (the window copies its check boxes when Execute starts): also makes the run's input
  // list and ini object and resets the device-arrival event.
  void Starting(const TBatchRunSettings& Settings);
  // After a run: the input list and the ini object are freed, "ReportingBase" is cleared.
  void Ended();

  TStringDictionary& CommandlineVariables() noexcept { return *FCommandlineVariables; }
  uint64_t DeviceArrivalEvent() const noexcept { return FDeviceArrivalEventHandle; }
  // The objects of the current run; null between runs.
  TStringList* InputStrings() const noexcept { return FInputStrings.get(); }
  TMemIniFile* ConfigInifile() const noexcept { return FConfigInifile.get(); }
  // The window's Terminate and its "Pause" box, also while a run is active: one byte the worker reads.
  void SetAbortRequest(bool Value);
  void SetPauseRequest(bool Value);
  // What "AbortRequest" and "PauseRequest" hold now (any thread).
  bool AbortRequest() const noexcept;
  bool PauseRequest() const noexcept;
  // The program is released: "ScriptFilename" has no value.
  void Unloaded();

 private:
  void FreeRunObjects() noexcept;

  TResultCache FAbortRequest, FPauseRequest, FIsDebugging, FIsVerbose, FIsSimulate, FInputStringsRC,
      FCommandlineVariablesRC, FConfigInifileRC, FScriptFilename, FLanguageCode, FReportingBase,
      FDeviceArrivalEventRC;
  std::unique_ptr<TStringDictionary> FCommandlineVariables;
  std::unique_ptr<TStringList> FInputStrings;
  std::unique_ptr<TMemIniFile> FConfigInifile;
  uint64_t FDeviceArrivalEventHandle = 0;
};

// The text of a configuration file, as the configuration page takes it: UTF-8 unless a byte-order mark
// names another encoding. Raises EFOpenError for a file that cannot be opened, and EConfigFile naming
// the file for text that is not in its encoding or holds a line that the ini object would drop or
// misread (with its line and column).
UnicodeString ReadConfigFile(const UnicodeString& FileName);

}  // namespace Vesk
