#include "Zolvane/uclsBatchHostVariables.h"

#include "CodeEval/uclsExpressionObjects.h"

namespace Vesk {

namespace {

constinit const TFunctionClass cHostVariable{u"THostVariable"_us, nullptr, 0, false, bxVariant,
                                             &MakeFunction<TValueRefFunction>};

void SetBoolean(TResultCache& Slot, bool Value) {
  ClearResultCache(Slot);
  StoreInBox<bxBoolean>(Slot.RecValue, Value);
  Slot.RecValueStatus = sOk;
}

void SetString(TResultCache& Slot, const UnicodeString& Value) {
  ClearResultCache(Slot);
  StoreInBox<bxUnicodeString>(Slot.RecValue, Value);
  Slot.RecValueStatus = sOk;
}

}  // namespace

TBatchHostVariables::TBatchHostVariables() {
  for (TResultCache* slot : {&FAbortRequest, &FPauseRequest, &FIsDebugging, &FIsVerbose, &FIsSimulate})
    SetBoolean(*slot, false);
  SetString(FLanguageCode, u"en-GB"_us);
}

TBatchHostVariables::~TBatchHostVariables() {
  for (TResultCache* slot : {&FAbortRequest, &FPauseRequest, &FIsDebugging, &FIsVerbose, &FIsSimulate,
                             &FScriptFilename, &FLanguageCode, &FReportingBase})
    ClearResultCache(*slot);
}

void TBatchHostVariables::Register(TIdentifierRegister& Register) {
  const struct {
    const char16_t* Name;
    TResultCache* Slot;
  } names[] = {{u"AbortRequest", &FAbortRequest}, {u"PauseRequest", &FPauseRequest},
               {u"IsDebugging", &FIsDebugging},   {u"IsVerbose", &FIsVerbose},
               {u"IsSimulate", &FIsSimulate},     {u"ScriptFilename", &FScriptFilename},
               {u"LanguageCode", &FLanguageCode}, {u"ReportingBase", &FReportingBase}};
  for (const auto& n : names) Register.AddFunction(UnicodeString(n.Name), cHostVariable, nullptr, nullptr, n.Slot);
}

void TBatchHostVariables::Loaded(const UnicodeString& ScriptFilename, const UnicodeString& LanguageCode) {
  SetString(FScriptFilename, ScriptFilename);
  if (!LanguageCode.IsEmpty()) SetString(FLanguageCode, LanguageCode);
}

void TBatchHostVariables::Starting(const TBatchRunSettings& Settings) {
  SetBoolean(FAbortRequest, false);
  SetBoolean(FPauseRequest, Settings.Pause);
  SetBoolean(FIsDebugging, Settings.Debugging);
  SetBoolean(FIsVerbose, Settings.Verbose);
  SetBoolean(FIsSimulate, Settings.Simulation);
  if (Settings.ReportPath.IsEmpty())
    ClearResultCache(FReportingBase);
  else
    SetString(FReportingBase, Settings.ReportPath);
}

void TBatchHostVariables::Ended() { ClearResultCache(FReportingBase); }

// Only the Boolean byte changes: a script may be copying the slot on the worker at this moment.
void TBatchHostVariables::SetAbortRequest(bool Value) { StoreInBox<bxBoolean>(FAbortRequest.RecValue, Value); }

void TBatchHostVariables::SetPauseRequest(bool Value) { StoreInBox<bxBoolean>(FPauseRequest.RecValue, Value); }

void TBatchHostVariables::Unloaded() { ClearResultCache(FScriptFilename); }

}  // namespace Vesk
