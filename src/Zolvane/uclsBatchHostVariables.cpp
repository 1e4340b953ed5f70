#include "Zolvane/uclsBatchHostVariables.h"

#include <atomic>
#include <sys/stat.h>

#include <vector>

#include "CodeEval/uclsExpressionObjects.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Utils/uclsHandleTable.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

constinit const TFunctionClass cHostVariable{
    u"THostVariable"_us, nullptr, 0, false, bxVariant, &MakeFunction<TValueRefFunction>};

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

void SetObject(TResultCache& Slot, TObject* Value) {
  ClearResultCache(Slot);
  StoreInBox<bxObject>(Slot.RecValue, Value);
  Slot.RecValueStatus = sOk;
}

}  // namespace

TBatchHostVariables::TBatchHostVariables() : FCommandlineVariables(New<TStringDictionary>()) {
  for (TResultCache* slot : {&FAbortRequest, &FPauseRequest, &FIsDebugging, &FIsVerbose, &FIsSimulate})
    SetBoolean(*slot, false);
  SetObject(FInputStringsRC, nullptr);
  SetObject(FConfigInifileRC, nullptr);
  RegisterHostObject(FCommandlineVariables.get());
  SetObject(FCommandlineVariablesRC, FCommandlineVariables.get());
  SetString(FLanguageCode, u"en-GB"_us);
  // A system without events leaves the number at 0, which names nothing: waiting on it fails.
  if (auto event = TEventObject::Create(false, false))
    FDeviceArrivalEventHandle = AddHandle(std::move(event));
  ClearResultCache(FDeviceArrivalEventRC);
  StoreInBox<bxUInt64>(FDeviceArrivalEventRC.RecValue, FDeviceArrivalEventHandle);
  FDeviceArrivalEventRC.RecValueStatus = sOk;
}

TBatchHostVariables::~TBatchHostVariables() {
  FreeRunObjects();
  for (TResultCache* slot : {&FAbortRequest, &FPauseRequest, &FIsDebugging, &FIsVerbose, &FIsSimulate,
                             &FInputStringsRC, &FCommandlineVariablesRC, &FConfigInifileRC, &FScriptFilename,
                             &FLanguageCode, &FReportingBase, &FDeviceArrivalEventRC})
    ClearResultCache(*slot);
  UnregisterHostObject(FCommandlineVariables.get());
  if (FDeviceArrivalEventHandle) CloseHandle(FDeviceArrivalEventHandle);
}

void TBatchHostVariables::Register(TIdentifierRegister& Register) {
  TStructuredTypeIdentifierIdentifierRegisterRegistration* types = Register.STR();
  const struct {
    const char16_t* Name;
    TResultCache* Slot;
    DT (*Type)(TStructuredTypeIdentifierIdentifierRegisterRegistration&);
  } names[] = {
      {u"AbortRequest", &FAbortRequest, nullptr},
      {u"PauseRequest", &FPauseRequest, nullptr},
      {u"IsDebugging", &FIsDebugging, nullptr},
      {u"IsVerbose", &FIsVerbose, nullptr},
      {u"IsSimulate", &FIsSimulate, nullptr},
      {u"InputStrings", &FInputStringsRC, [](auto& T) { return T.GetTStrings(TStrings::StaticClass()); }},
      {u"CommandlineVariables", &FCommandlineVariablesRC,
       [](auto& T) { return T.GetTStringDictionary(TStringDictionary::StaticClass()); }},
      {u"ConfigInifile", &FConfigInifileRC,
       [](auto& T) { return T.GetTCustomIniFile(TCustomIniFile::StaticClass()); }},
      {u"ScriptFilename", &FScriptFilename, nullptr},
      {u"LanguageCode", &FLanguageCode, nullptr},
      {u"ReportingBase", &FReportingBase, nullptr},
      {u"DeviceArrivalEvent", &FDeviceArrivalEventRC, nullptr},
  };
  for (const auto& n : names)
    Register.AddFunction(UnicodeString(n.Name), cHostVariable, n.Type && types ? n.Type(*types) : nullptr,
                         nullptr, n.Slot);
}

void TBatchHostVariables::Loaded(const UnicodeString& ScriptFilename, const UnicodeString& LanguageCode) {
  SetString(FScriptFilename, ScriptFilename);
  if (!LanguageCode.IsEmpty()) SetString(FLanguageCode, LanguageCode);
}

void TBatchHostVariables::Starting(const TBatchRunSettings& Settings) {
  SetBoolean(FAbortRequest, false);
  WithdrawWholeFileStop();
  SetBoolean(FPauseRequest, Settings.Pause);
  SetBoolean(FIsDebugging, Settings.Debugging);
  SetBoolean(FIsVerbose, Settings.Verbose);
  SetBoolean(FIsSimulate, Settings.Simulation);
  if (Settings.ReportPath.IsEmpty()) ClearResultCache(FReportingBase);
  else SetString(FReportingBase, Settings.ReportPath);
  if (FDeviceArrivalEventHandle) ResetEventHandle(FDeviceArrivalEventHandle);

  // A run that ended without Ended (its start failed) leaves its objects to this one.
  FreeRunObjects();
  auto input = New<TStringList>();
  input->SetText(Settings.InputText);
  auto config = New<TMemIniFile>(UnicodeString());
  {
    TInPlace<TStringList> lines;
    lines.SetText(Settings.ConfigText);
    config->SetStrings(lines);
  }
  FInputStrings = std::move(input);
  FConfigInifile = std::move(config);
  RegisterHostObject(FInputStrings.get());
  RegisterHostObject(FConfigInifile.get());
  SetObject(FInputStringsRC, FInputStrings.get());
  SetObject(FConfigInifileRC, FConfigInifile.get());
}

void TBatchHostVariables::Ended() {
  FreeRunObjects();
  ClearResultCache(FReportingBase);
}

void TBatchHostVariables::FreeRunObjects() noexcept {
  // The slots let go first: a script never reads a freed object.
  SetObject(FInputStringsRC, nullptr);
  SetObject(FConfigInifileRC, nullptr);
  for (const TObject* o :
       {static_cast<const TObject*>(FInputStrings.get()), static_cast<const TObject*>(FConfigInifile.get())})
    if (o) UnregisterHostObject(o);
  FInputStrings.reset();
  FConfigInifile.reset();
}

UnicodeString ReadConfigFile(const UnicodeString& FileName) {
  // A pipe would block the open until a writer comes, and a device (/dev/zero) or a process's file
  // (/proc/self/environ, whose size reads as 0) is no configuration: only a regular file is read.
  struct stat st {};
  if (::stat(OSNameFromUnicode(FileName.view()).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EFOpenError(ClassesConsts::SFOpenErrorEx,
                      {FileName, UnicodeString(ClassesConsts::SNotARegularFile)});
  TBytes bytes;
  {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    // Read to the end rather than to the size the file states: files of /proc state none.
    constexpr std::size_t cChunk = 64 * 1024;
    for (;;) {
      const std::size_t have = bytes.size();
      bytes.resize(have + cChunk);
      const int64_t n = stream.Read(bytes.data() + have, int64_t(cChunk));
      bytes.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
      if (n <= 0) break;
    }
  }
  TEncoding* encoding = nullptr;
  const int32_t mark = TEncoding::GetBufferEncoding(bytes, encoding, TEncoding::UTF8());
  UnicodeString text;
  // Decoding leniently would replace what it cannot read, and the configuration would change unseen.
  // A NUL is no character of a text file (it ends the entries of /proc/self/environ).
  if (!encoding->TryGetString(std::span<const uint8_t>(bytes).subspan(static_cast<std::size_t>(mark)),
                              text) ||
      text.view().find(u'\0') != std::u16string_view::npos)
    throw EConfigFile(SConfigFileNotText, {FileName});
  TInPlace<TStringList> lines;
  lines.SetText(text);
  int32_t column = 0;
  const char16_t* message = nullptr;
  if (const int32_t line = FindIniTextError(lines, column, message))
    throw EConfigFile(SConfigFileBadLine, {FileName, line, column, UnicodeString(message)});
  return text;
}

// Only the Boolean byte changes: a script may be copying the slot on the worker at this moment.
// The slots hold Booleans from construction on; during a run only the byte changes, while the worker
// reads it.
void TBatchHostVariables::SetAbortRequest(bool Value) {
  std::atomic_ref(FAbortRequest.RecValue.VBoolean).store(Value, std::memory_order_release);
  // The run's stop request also ends a save that waits for a FIFO's reader.
  if (Value) RequestWholeFileStop();
  else WithdrawWholeFileStop();
}

void TBatchHostVariables::SetPauseRequest(bool Value) {
  std::atomic_ref(FPauseRequest.RecValue.VBoolean).store(Value, std::memory_order_release);
}

bool TBatchHostVariables::AbortRequest() const noexcept {
  return std::atomic_ref(const_cast<bool&>(FAbortRequest.RecValue.VBoolean)).load(std::memory_order_acquire);
}

bool TBatchHostVariables::PauseRequest() const noexcept {
  return std::atomic_ref(const_cast<bool&>(FPauseRequest.RecValue.VBoolean)).load(std::memory_order_acquire);
}

void TBatchHostVariables::Unloaded() { ClearResultCache(FScriptFilename); }

}  // namespace Vesk
