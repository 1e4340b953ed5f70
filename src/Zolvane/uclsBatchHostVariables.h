// The host variables of a run without a window: global script names that read a slot of the host at
// the moment they are read. The window's object slots (input lines, command-line variables, the
// configuration ini file) and the device-arrival event are not among them.
#pragma once

#include "IdentReg/uclsIdentifierRegister.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

struct TBatchRunSettings {
  bool Debugging = false;
  bool Verbose = false;
  bool Simulation = false;
  bool Pause = false;
  UnicodeString ReportPath;  // empty: no report directory
};

class TBatchHostVariables {
 public:
  TBatchHostVariables();
  ~TBatchHostVariables();
  TBatchHostVariables(const TBatchHostVariables&) = delete;
  TBatchHostVariables& operator=(const TBatchHostVariables&) = delete;

  // Registers every name in Register, which must not outlive this object.
  void Register(TIdentifierRegister& Register);
  void Loaded(const UnicodeString& ScriptFilename, const UnicodeString& LanguageCode);
  // The language code the program is loaded with: the loader's "|LanguageCode|" path variable.
  PResultCache LanguageCodeCache() noexcept { return &FLanguageCode; }
  // Before a run (the window copies its check boxes when Execute starts).
  void Starting(const TBatchRunSettings& Settings);
  // After a run: "ReportingBase" is cleared.
  void Ended();

  // The window's Terminate and its "Pause" box, also while a run is active: one byte the worker reads.
  void SetAbortRequest(bool Value);
  void SetPauseRequest(bool Value);
  // The program is released: "ScriptFilename" has no value.
  void Unloaded();

 private:
  TResultCache FAbortRequest, FPauseRequest, FIsDebugging, FIsVerbose, FIsSimulate, FScriptFilename,
      FLanguageCode, FReportingBase;
};

}  // namespace Vesk
