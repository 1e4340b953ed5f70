// The utility library's system functions: GUIDs and object creation, temporary files, windows, clocks,
// files and links, processes, timers, the computer and its locales, the program's version.
//
// Handles that scripts see are numbers of the handle table (Utils/uclsHandleTable.h): "OpenProcess"
// and "CreateWaitableTimer" enter objects there, and "CloseHandle", "GetExitCodeProcess" and the timer
// functions find only what the table holds, so a foreign or closed number is error 6. Functions that
// report failure by result leave the reason as the thread's last error for "RaiseLastOSError". None of
// these functions is deterministic.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "Platform/Core/ComObj.h"
#include "CodeUnits/uclsUtilFunctionWrappers.h"
#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "CodeUnits/ucstUtilFunctionMessages.h"
#include "Platform/Core/ComObj.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsEnvironment.h"
#include "Utils/uclsHandleTable.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsWindowUtils.h"

namespace Vesk {

// ---- the unit's routines ------------------------------------------------------------------------------

bool GetComputerNameString(UnicodeString& Name) {
  // The buffer is zeroed and gethostname gets one byte less than its size, so even a cut-off name
  // still ends in a zero.
  char Host[256] = {};
  if (::gethostname(Host, sizeof Host - 1) != 0) {
    // The errno value is translated into the Windows-style code that is kept as the last error.
    SetLastOSError(WinErrorFromErrno(errno));
    return false;
  }
  // The machine's short name in capitals, at most 15 characters, as a NetBIOS name is.
  std::string S(Host);
  // Cut at the first dot and then to 15 characters: "myhost.local" becomes "myhost", then
  // "MYHOST"; only ASCII letters are upper-cased.
  S = S.substr(0, S.find('.')).substr(0, 15);
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  Name = UTF8ToUnicode(S);
  return true;
}

TDateTime FileTimeToLocalDateTime(uint64_t FileTime) {
  // The system converts file times up to 0x7FFFFFFFFFFFFFFF only.
  if (FileTime > 0x7FFFFFFFFFFFFFFFull) RaiseOSError(WinError::ERROR_INVALID_PARAMETER);
  // The file-time value of the Unix epoch, in 100-nanosecond units.
  constexpr int64_t cUnixEpochFileTime = 116444736000000000;
  const int64_t Units = static_cast<int64_t>(FileTime) - cUnixEpochFileTime;
  // Floor division, so that moments before 1970 keep a positive remainder.
  int64_t Secs = Units / 10000000;
  // Example: Units = -1 first gives Secs 0 and Rest -1, which the correction turns into Rest
  // 9999999 and Secs -1.
  int64_t Rest = Units % 10000000;
  if (Rest < 0) {
    Rest += 10000000;
    --Secs;
  }
  const time_t T = static_cast<time_t>(Secs);
  tm Local{};
  // A time that localtime_r cannot convert raises the same invalid-parameter error as an oversized
  // file time.
  if (!::localtime_r(&T, &Local)) RaiseOSError(WinError::ERROR_INVALID_PARAMETER);
  const int64_t Year = int64_t(Local.tm_year) + 1900;
  // Years outside 1 to 9999 cannot be encoded as a TDateTime and raise EConvertError.
  if (Year < 1 || Year > 9999) throw EConvertError(SysConst::SDateEncodeError);
  // tm_sec can be 60 in a leap second, so it is clamped to 59; Rest / 10000 turns 100-nanosecond
  // units into milliseconds in 0 to 999.
  return EncodeDateTime(uint16_t(Year), uint16_t(Local.tm_mon + 1), uint16_t(Local.tm_mday), uint16_t(Local.tm_hour),
                        uint16_t(Local.tm_min), uint16_t(std::min(Local.tm_sec, 59)), uint16_t(Rest / 10000));
}

namespace UtilFunctionWrappers {
namespace {

// ---- locales ------------------------------------------------------------------------------------------

struct TLocaleInfo {
  // Compared with the low 16 bits of the locale id that a caller asks for.
  uint32_t Id;
  const char16_t* Name;
  // Each separator is a single character, which is all GetLocaleCharOrDefault can return.
  char16_t Decimal, Thousand, List, Date, Time;
};
// The locales this system knows; their separators are those of the system's locale data.
constexpr TLocaleInfo cLocales[] = {
    {0x0409, u"en-US", u'.', u',', u',', u'/', u':'}, {0x0809, u"en-GB", u'.', u',', u',', u'/', u':'},
    {0x0407, u"de-DE", u',', u'.', u';', u'.', u':'}, {0x0807, u"de-CH", u'.', u'\'', u';', u'.', u':'},
    {0x0C07, u"de-AT", u',', u'.', u';', u'.', u':'}, {0x040C, u"fr-FR", u',', u' ', u';', u'/', u':'},
    {0x0413, u"nl-NL", u',', u'.', u';', u'-', u':'}, {0x0813, u"nl-BE", u',', u'.', u';', u'/', u':'},
    {0x0410, u"it-IT", u',', u'.', u';', u'/', u':'}, {0x0C0A, u"es-ES", u',', u'.', u';', u'/', u':'},
    {0x0416, u"pt-BR", u',', u'.', u';', u'/', u':'}, {0x041D, u"sv-SE", u',', u' ', u';', u'-', u':'},
    {0x0406, u"da-DK", u',', u'.', u';', u'-', u'.'}, {0x0414, u"nb-NO", u',', u' ', u';', u'.', u':'},
    {0x040B, u"fi-FI", u',', u' ', u';', u'.', u'.'}, {0x0415, u"pl-PL", u',', u' ', u';', u'.', u':'},
    {0x0411, u"ja-JP", u'.', u',', u',', u'/', u':'}, {0x0804, u"zh-CN", u'.', u',', u',', u'/', u':'},
};
// Ids that stand for the default locale; FindLocale replaces them, and 0, with the thread locale.
constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400, LOCALE_SYSTEM_DEFAULT = 0x0800;
// The locale item codes that GetLocaleCharOrDefault answers; it compares the low 16 bits of
// LocaleType with them.
constexpr uint32_t LOCALE_SLIST = 0x0C, LOCALE_SDECIMAL = 0x0E, LOCALE_STHOUSAND = 0x0F, LOCALE_SDATE = 0x1D,
                   LOCALE_STIME = 0x1E;

// "en-GB", "en_GB" and "en_GB.UTF-8" alike.
const TLocaleInfo* FindLocaleByName(std::u16string_view Name) {
  // An encoding suffix such as ".UTF-8" is dropped before comparing.
  const std::size_t Dot = Name.find(u'.');
  if (Dot != std::u16string_view::npos) Name = Name.substr(0, Dot);
  for (const auto& L : cLocales) {
    const std::u16string_view N(L.Name);
    // The length must match exactly, so "en" or "en_GB@euro" matches no entry.
    if (N.size() != Name.size()) continue;
    bool Same = true;
    for (std::size_t I = 0; I < N.size() && Same; ++I)
      Same = (N[I] == u'-' && (Name[I] == u'_' || Name[I] == u'-')) || AsciiUpper(N[I]) == AsciiUpper(Name[I]);
    if (Same) return &L;
  }
  return nullptr;
}
uint32_t ThreadLocale() {
  // The first variable that is set and not empty decides: an unknown value gives 0x0409 without
  // looking at later variables, so LC_ALL="C" gives en-US even when LANG names de_DE.
  for (const char* Var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* V = std::getenv(Var);
    if (V && *V) {
      const TLocaleInfo* L = FindLocaleByName(UTF8ToUnicode(V).view());
      return L ? L->Id : 0x0409;
    }
  }
  return 0x0409;
}
const TLocaleInfo* FindLocale(uint32_t Id) {
  // 0 and both default ids stand for the thread locale.
  if (Id == 0 || Id == LOCALE_USER_DEFAULT || Id == LOCALE_SYSTEM_DEFAULT) Id = ThreadLocale();
  for (const auto& L : cLocales)
    if (L.Id == (Id & 0xFFFF)) return &L;
  return nullptr;
}

}  // namespace

char16_t GetLocaleCharOrDefault(uint32_t Locale, uint32_t LocaleType, char16_t Default) {
  const TLocaleInfo* L = FindLocale(Locale);
  // An unknown locale returns the caller's default.
  if (!L) return Default;
  switch (LocaleType & 0xFFFF) {
    case LOCALE_SDECIMAL: return L->Decimal;
    case LOCALE_STHOUSAND: return L->Thousand;
    case LOCALE_SLIST: return L->List;
    case LOCALE_SDATE: return L->Date;
    case LOCALE_STIME: return L->Time;
    default: return Default;  // no item, or one longer than one character
  }
}

namespace {

// ---- GUIDs and objects --------------------------------------------------------------------------------

int32_t CreateGUIDF(TResultCache& Guid) {
  // A new GUID is written into the out variable; the result is always S_OK.
  StoreResult<bxGUID>(Guid, TGUID::Create());
  return S_OK;
}
TRowResult<TComPtr<IInterface>> CreateComObjectF(const TBoxedValue& ClassID) {
  // A ClassID box that does not hold a GUID answers Invalid.
  if (ClassID.VType != bxGUID) return TRowResult<TComPtr<IInterface>>::Invalid();
  return {sOk, CreateComObject(ClassID.VGUID)};
}
// Objects are made in this process only.
TRowResult<TComPtr<IInterface>> CreateRemoteComObjectF(UnicodeString MachineName, const TBoxedValue& ClassID) {
  if (ClassID.VType != bxGUID) return TRowResult<TComPtr<IInterface>>::Invalid();
  // Even with a valid GUID this always throws EOleSysError with E_NOTIMPL, naming MachineName in
  // the message.
  throw EOleSysError(Format(CodeUnits::SNoRemoteActivation, {MachineName}), E_NOTIMPL);
}
void OleCheckF(int32_t Result) { OleCheck(Result); }

// ---- files, clocks, windows ---------------------------------------------------------------------------

UnicodeString GetTempPathF() { return GetTempDirectory(); }
UnicodeString GetTempFileNameF() { return CreateTempFileName(); }
bool IsWindowVisibleF(int64_t hWnd) { return IsWindowVisible(hWnd); }
TRowResult<int64_t> ActiveWindow(int64_t ThreadID) {
  int64_t W = 0;
  // NoValue when GetThreadActiveWindow finds no window for the thread.
  if (!GetThreadActiveWindow(ThreadID, W)) return TRowResult<int64_t>::NoValue();
  return {sOk, W};
}
TRowResult<int64_t> FocusWindow(int64_t ThreadID) {
  int64_t W = 0;
  if (!GetThreadFocusWindow(ThreadID, W)) return TRowResult<int64_t>::NoValue();
  return {sOk, W};
}
UnicodeString WindowClassName(int64_t Handle) { return GetWindowClassNameString(Handle); }
UnicodeString WindowText(int64_t Handle) { return GetWindowTextString(Handle); }

uint64_t MilliSecondsSinceBoot() {
  timespec T{};
  ::clock_gettime(CLOCK_BOOTTIME, &T);
  // CLOCK_BOOTTIME also counts time spent suspended; seconds and nanoseconds are combined into
  // milliseconds.
  return uint64_t(T.tv_sec) * 1000 + uint64_t(T.tv_nsec) / 1000000;
}
int64_t GetTickCount64() { return static_cast<int64_t>(MilliSecondsSinceBoot()); }
// Keeps only the low 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(MilliSecondsSinceBoot()); }
double NowF() { return Now(); }

// What a name is: 0 nothing, 1 a file, 2 a directory. Without FollowLink a link is what its target is
// when that is a directory (as a directory link is), otherwise a file, even when dangling.
int KindOfPath(const UnicodeString& Name, bool FollowLink) {
  // An empty name is 0 without asking the file system.
  if (Name.IsEmpty()) return 0;
  const std::string Native = NativeFileName(Name);
  struct stat St{};
  // Only when links are not followed is lstat asked; a link is then judged by stat of its target,
  // and a dangling link, where stat fails, counts as a file.
  if (!FollowLink && ::lstat(Native.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    struct stat Target{};
    return ::stat(Native.c_str(), &Target) == 0 && S_ISDIR(Target.st_mode) ? 2 : 1;
  }
  // stat follows links, so with FollowLink a link is whatever its target is, and a missing target
  // gives 0.
  if (::stat(Native.c_str(), &St) != 0) return 0;
  return S_ISDIR(St.st_mode) ? 2 : 1;
}
// FileExists and DirectoryExists01 always follow links; the other two leave the choice to the
// script.
bool FileExists(UnicodeString FileName) { return KindOfPath(FileName, true) == 1; }
bool FileExists01(UnicodeString FileName, bool FollowLink) { return KindOfPath(FileName, FollowLink) == 1; }
bool DirectoryExists(UnicodeString Directory, bool FollowLink) { return KindOfPath(Directory, FollowLink) == 2; }
bool DirectoryExists01(UnicodeString Directory) { return KindOfPath(Directory, true) == 2; }

// ---- processes and handles ----------------------------------------------------------------------------

TRowResult<uint32_t> GetExitCodeProcess(int32_t hProcess) {
  // A handle read as Int32 is sign-extended.
  const auto P = FindHandleOf<TProcessHandleObject>(static_cast<uint64_t>(static_cast<int64_t>(hProcess)));
  uint32_t Code = 0;
  // A number the table does not hold as a process object, or a process whose exit code ExitCode
  // cannot give, answers NoValue.
  if (!P || !P->ExitCode(Code)) return TRowResult<uint32_t>::NoValue();
  return {sOk, Code};
}
// The counter of the clipboard that the simulated-input statements write.
uint32_t GetClipboardSequenceNumber() { return GetClipboardSequenceNumberX(); }
TRowResult<UnicodeString> GetComputerName() {
  UnicodeString N;
  // When gethostname fails the result is NoValue and the reason is left as the last error.
  if (!GetComputerNameString(N)) return TRowResult<UnicodeString>::NoValue();
  return {sOk, N};
}
// The environment that "SetEnvironmentVariable" writes and started processes inherit.
UnicodeString GetEnvironmentVariableF(UnicodeString Name) {
  UnicodeString Value;
  // An invalid name and a variable that is not set both give an empty text, so the result does not
  // tell them apart.
  if (!IsValidEnvironmentName(Name.view()) || !GetEnvironmentValue(Name.view(), Value))
    return UnicodeString();
  return Value;
}
TRowResult<int64_t> QueryPerformanceCounter() {
  timespec T{};
  if (::clock_gettime(CLOCK_MONOTONIC, &T) != 0) return TRowResult<int64_t>::NoValue();
  // The count is in nanoseconds, matching the frequency of 1000000000 that
  // QueryPerformanceFrequency reports.
  return {sOk, int64_t(T.tv_sec) * 1000000000 + T.tv_nsec};
}
TRowResult<int64_t> QueryPerformanceFrequency() { return {sOk, 1000000000}; }

// The access mask and inheritance have no meaning for a process descriptor; the id must name a
// running process.
uint64_t OpenProcess(uint32_t, bool, uint32_t dwProcessId) {
  // Id 0 and ids above 0x3FFFFFFF are rejected with an invalid-parameter error before any system
  // call.
  if (dwProcessId == 0 || dwProcessId > 0x3FFFFFFF) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return 0;
  }
  // pidfd_open gives a descriptor that refers to the process itself.
  const long Fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(dwProcessId), 0u);
  if (Fd < 0) {
    // ESRCH, no such process, is reported as an invalid parameter; other failures are translated
    // from errno.
    SetLastOSError(errno == ESRCH ? WinError::ERROR_INVALID_PARAMETER : WinErrorFromErrno(errno));
    return 0;
  }
  // The descriptor and the id go into a process object in the handle table, and the table number
  // is what the script gets.
  return AddHandle(std::make_shared<TProcessHandleObject>(static_cast<int>(Fd), static_cast<int>(dwProcessId)));
}
// Only numbers the handle table holds can be closed.
bool CloseHandleF(uint64_t hObject) { return CloseHandle(hObject); }

// ---- locales ------------------------------------------------------------------------------------------

TRowResult<char16_t> GetLocaleCharChecked(uint32_t Locale, uint32_t LocaleType, const TBoxedValue& Default) {
  char16_t D = 0;
  // A Default that does not convert to one character answers Invalid.
  if (BoxedValueToWideChar(Default, D) != sOk) return TRowResult<char16_t>::Invalid();
  return {sOk, GetLocaleCharOrDefault(Locale, LocaleType, D)};
}
uint32_t GetThreadLocale() { return ThreadLocale(); }
// 0 is rejected here because FindLocale would turn it into the thread locale; the default ids are
// still accepted, and the flags are ignored.
bool IsValidLocale(uint32_t Locale, uint32_t) { return Locale != 0 && FindLocale(Locale) != nullptr; }
int32_t LocaleNameToLCID(UnicodeString lpName, uint32_t) {
  // An empty name gives the thread locale's id, and an unknown name gives 0.
  const TLocaleInfo* L = lpName.IsEmpty() ? FindLocale(0) : FindLocaleByName(lpName.view());
  return L ? int32_t(L->Id) : 0;
}

// ---- links and timers ---------------------------------------------------------------------------------

// The target is stored as given (a relative target stays relative); the directory flag has no meaning
// for links here.
bool CreateSymbolicLink(UnicodeString lpSymlinkFileName, UnicodeString lpTargetFileName, uint32_t) {
  // Empty names are rejected with an invalid-parameter error before the file system is touched.
  if (lpSymlinkFileName.IsEmpty() || lpTargetFileName.IsEmpty()) {
    SetLastOSError(WinError::ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string Link = NativeFileName(lpSymlinkFileName);
  // symlink takes the target first and the link's own name second.
  if (::symlink(NativeFileName(lpTargetFileName).c_str(), Link.c_str()) != 0) {
    // The link's path and the operation go along, so the error code can reflect the name being
    // created.
    SetLastOSError(WinErrorFromErrno(errno, Link.c_str(), TOSOperation::osCreateFile));
    return false;
  }
  return true;
}
uint64_t CreateWaitableTimer(bool ManualReset) {
  auto T = TWaitableTimerObject::Create(ManualReset);
  // When the timer cannot be created, 0 is returned and nothing enters the table.
  return T ? AddHandle(std::move(T)) : 0;
}
// Resume (waking a suspended machine) is not offered: the timer works as without it.
bool SetWaitableTimer(uint64_t hTimer, int64_t DueTime, int32_t Period, bool) {
  const auto T = FindHandleOf<TWaitableTimerObject>(hTimer);
  // An unknown number gives False; the Resume flag is ignored.
  return T && T->Set(DueTime, Period);
}
bool CancelWaitableTimer(uint64_t hTimer) {
  const auto T = FindHandleOf<TWaitableTimerObject>(hTimer);
  return T && T->Cancel();
}
// Raises the error that an earlier failing function left as the last error.
void RaiseLastOSErrorF() { RaiseOSError(GetLastOSError()); }
int32_t LinksToFileF(UnicodeString LinkFilename, UnicodeString TargetFilename) {
  return LinksToFile(LinkFilename, TargetFilename);
}
int32_t GetSymbolicLinkTargetF(UnicodeString LinkFilename, TResultCache& TargetFilename, TResultCache& TargetPrintFilename) {
  UnicodeString Substitute, Print;
  // Both out variables are written whatever R reports.
  const int32_t R = GetSymbolicLinkTarget(LinkFilename, Substitute, Print);
  StoreResult<bxUnicodeString>(TargetFilename, Substitute);
  StoreResult<bxUnicodeString>(TargetPrintFilename, Print);
  return R;
}
TRowResult<bool> GetVersionInfo01(TResultCache& Version, TResultCache& MinorVersion, TResultCache& Release,
                                   TResultCache& Build) {
  // Every in/out variable must hold a Word before anything happens; if one does not, the result is
  // Invalid and no variable is written.
  uint16_t W = 0;
  for (TResultCache* C : {&Version, &MinorVersion, &Release, &Build})
    if (!ReadWordVariable(*C, W)) return TRowResult<bool>::Invalid();
  uint16_t Parts[4] = {};
  // Parts start at zero; the four values are stored as Int32 whether or not GetVersionInfo
  // succeeds, and Ok becomes the result.
  const bool Ok = GetVersionInfo(Parts[0], Parts[1], Parts[2], Parts[3]);
  StoreResult<bxInt32>(Version, int32_t(Parts[0]));
  StoreResult<bxInt32>(MinorVersion, int32_t(Parts[1]));
  StoreResult<bxInt32>(Release, int32_t(Parts[2]));
  StoreResult<bxInt32>(Build, int32_t(Parts[3]));
  return {sOk, Ok};
}

// ---- rows ---------------------------------------------------------------------------------------------

constexpr auto cDWORD = u"DWORD"_us, cTHandle = u"THandle"_us;
// An Out parameter, which CreateGUIDF fills through its TResultCache.
constexpr TParameterInfo cGuid[] = {Out(u"Guid"_us, bxGUID, u"TGUID"_us)};
constexpr TParameterInfo cClassID[] = {In(u"ClassID"_us, bxGUID, u"TGUID"_us)};
constexpr TParameterInfo cRemote[] = {In(u"MachineName"_us, bxUnicodeString, u"WideString"_us),
                                            In(u"ClassID"_us, bxGUID, u"TGUID"_us)};
constexpr TParameterInfo cOleCheck[] = {In(u"Result"_us, bxInt32, u"HResult"_us)};
constexpr TParameterInfo cHWnd[] = {In(u"hWnd"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cThreadID[] = {In(u"ThreadID"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cHandle[] = {In(u"Handle"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cFileName[] = {Str(u"FileName"_us)};
constexpr TParameterInfo cFileNameLink[] = {Str(u"FileName"_us), In(u"FollowLink"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cDirLink[] = {Str(u"Directory"_us), In(u"FollowLink"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cDir[] = {Str(u"Directory"_us)};
// hProcess travels as an Int32, so GetExitCodeProcess sign-extends it before looking it up.
constexpr TParameterInfo cHProcess[] = {In(u"hProcess"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cName[] = {Str(u"Name"_us)};
constexpr TParameterInfo cOpenProcess[] = {In(u"dwDesiredAccess"_us, bxUInt32, cDWORD),
                                                 In(u"bInheritHandle"_us, bxBoolean, u"BOOL"_us),
                                                 In(u"dwProcessId"_us, bxUInt32, cDWORD)};
// Handle numbers travel as UInt64, the type the handle table functions take.
constexpr TParameterInfo cHObject[] = {In(u"hObject"_us, bxUInt64, cTHandle)};
constexpr TParameterInfo cLocaleChar[] = {In(u"Locale"_us, bxUInt32, cDWORD), In(u"LocaleType"_us, bxUInt32, cDWORD),
                                                In(u"Default"_us, bxWideChar, u"Char"_us)};
constexpr TParameterInfo cValidLocale[] = {In(u"Locale"_us, bxUInt32, cDWORD), In(u"dwFlags"_us, bxUInt32, cDWORD)};
constexpr TParameterInfo cLocaleName[] = {In(u"lpName"_us, bxUnicodeString, u"PWideChar"_us),
                                                In(u"dwFlags"_us, bxUInt32, cDWORD)};
constexpr TParameterInfo cSymlink[] = {In(u"lpSymlinkFileName"_us, bxUnicodeString, u"LPWSTR"_us),
                                             In(u"lpTargetFileName"_us, bxUnicodeString, u"LPWSTR"_us),
                                             In(u"dwFlags"_us, bxUInt32, cDWORD)};
constexpr TParameterInfo cSetTimer[] = {In(u"hTimer"_us, bxUInt64, cTHandle), In(u"DueTime"_us, bxInt64, u"Int64"_us),
                                              In(u"Period"_us, bxInt32, u"Longint"_us), In(u"Resume"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cManualReset[] = {In(u"ManualReset"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cHTimer[] = {In(u"hTimer"_us, bxUInt64, cTHandle)};
constexpr TParameterInfo cLinks[] = {Str(u"LinkFilename"_us), Str(u"TargetFilename"_us)};
constexpr TParameterInfo cLinkTarget[] = {Str(u"LinkFilename"_us), Out(u"TargetFilename"_us, bxUnicodeString, u"string"_us),
                                                Out(u"TargetPrintFilename"_us, bxUnicodeString, u"string"_us)};
// The in/out values travel as UInt32 but are declared UInt16, and GetVersionInfo01 checks each
// with ReadWordVariable.
constexpr TParameterInfo cVersion[] = {InOut(u"Version"_us, bxUInt32, u"UInt16"_us),
                                             InOut(u"MinorVersion"_us, bxUInt32, u"UInt16"_us),
                                             InOut(u"Release"_us, bxUInt32, u"UInt16"_us),
                                             InOut(u"Build"_us, bxUInt32, u"UInt16"_us)};

// Builds the row r<Name> with the class name "T<Name>Function" from literal concatenation; no
// deterministic flag is passed. VESK_ROW0 does the same for functions without parameters.
#define VESK_ROW(Name, Params, Fn) constinit const auto r##Name = MakeWrapperRow(u"T" #Name "Function"_us, Params, &Fn);
#define VESK_ROW0(Name, Fn) constinit const auto r##Name = MakeWrapperRow(u"T" #Name "Function"_us, &Fn);
VESK_ROW(CreateGUID, cGuid, CreateGUIDF)
VESK_ROW(CreateComObject, cClassID, CreateComObjectF)
VESK_ROW(CreateRemoteComObject, cRemote, CreateRemoteComObjectF)
constinit const auto rOleCheck = MakeWrapperRow(u"TOleCheckProcedure"_us, cOleCheck, &OleCheckF);
VESK_ROW0(GetTempPath, GetTempPathF)
VESK_ROW0(GetTempFileName, GetTempFileNameF)
VESK_ROW(IsWindowVisible, cHWnd, IsWindowVisibleF)
VESK_ROW(ActiveWindow, cThreadID, ActiveWindow)
VESK_ROW(FocusWindow, cThreadID, FocusWindow)
VESK_ROW(WindowClassName, cHandle, WindowClassName)
VESK_ROW(WindowText, cHandle, WindowText)
VESK_ROW0(GetTickCount64, GetTickCount64)
VESK_ROW0(GetTickCount, GetTickCount)
VESK_ROW0(Now, NowF)
VESK_ROW(FileExists, cFileName, FileExists)
constinit const auto rFileExists01 = MakeWrapperRow(u"TFileExistsFunction01"_us, cFileNameLink, &FileExists01);
VESK_ROW(DirectoryExists, cDirLink, DirectoryExists)
constinit const auto rDirectoryExists01 = MakeWrapperRow(u"TDirectoryExistsFunction01"_us, cDir, &DirectoryExists01);
VESK_ROW(GetExitCodeProcess, cHProcess, GetExitCodeProcess)
VESK_ROW0(GetClipboardSequenceNumber, GetClipboardSequenceNumber)
VESK_ROW0(GetComputerName, GetComputerName)
VESK_ROW(GetEnvironmentVariable, cName, GetEnvironmentVariableF)
VESK_ROW0(QueryPerformanceCounter, QueryPerformanceCounter)
VESK_ROW0(QueryPerformanceFrequency, QueryPerformanceFrequency)
VESK_ROW(OpenProcess, cOpenProcess, OpenProcess)
VESK_ROW(CloseHandle, cHObject, CloseHandleF)
VESK_ROW(GetLocaleChar, cLocaleChar, GetLocaleCharChecked)
VESK_ROW0(GetThreadLocale, GetThreadLocale)
VESK_ROW(IsValidLocale, cValidLocale, IsValidLocale)
VESK_ROW(LocaleNameToLCID, cLocaleName, LocaleNameToLCID)
VESK_ROW(CreateSymbolicLink, cSymlink, CreateSymbolicLink)
VESK_ROW(SetWaitableTimer, cSetTimer, SetWaitableTimer)
VESK_ROW(CreateWaitableTimer, cManualReset, CreateWaitableTimer)
VESK_ROW(CancelWaitableTimer, cHTimer, CancelWaitableTimer)
constinit const auto rRaiseLastOSError = MakeWrapperRow(u"TRaiseLastOSErrorProcedure"_us, &RaiseLastOSErrorF);
VESK_ROW(LinksToFile, cLinks, LinksToFileF)
VESK_ROW(GetSymbolicLinkTarget, cLinkTarget, GetSymbolicLinkTargetF)
constinit const auto rGetVersionInfo01 = MakeWrapperRow(u"TGetVersionInfoFunction01"_us, cVersion, &GetVersionInfo01);
#undef VESK_ROW
#undef VESK_ROW0

// Position numbers 222 to 262 of this file; together with the other files' tables each position
// occurs once.
constinit const TUtilRow cRows[] = {
    {222, &rCreateGUID.Class},        {223, &rCreateComObject.Class},    {224, &rCreateRemoteComObject.Class},
    {225, &rOleCheck.Class},          {226, &rGetTempPath.Class},        {227, &rGetTempFileName.Class},
    {228, &rIsWindowVisible.Class},   {229, &rActiveWindow.Class},       {230, &rFocusWindow.Class},
    {231, &rWindowClassName.Class},   {232, &rWindowText.Class},         {233, &rGetTickCount64.Class},
    {234, &rGetTickCount.Class},      {235, &rNow.Class},                {236, &rFileExists.Class},
    {237, &rFileExists01.Class},      {238, &rDirectoryExists.Class},    {239, &rDirectoryExists01.Class},
    {240, &rGetExitCodeProcess.Class}, {241, &rGetClipboardSequenceNumber.Class}, {242, &rGetComputerName.Class},
    {243, &rGetEnvironmentVariable.Class}, {244, &rQueryPerformanceCounter.Class},
    {245, &rQueryPerformanceFrequency.Class}, {249, &rOpenProcess.Class}, {250, &rCloseHandle.Class},
    {251, &rGetLocaleChar.Class},     {252, &rGetThreadLocale.Class},    {253, &rIsValidLocale.Class},
    {254, &rLocaleNameToLCID.Class},  {255, &rCreateSymbolicLink.Class}, {256, &rSetWaitableTimer.Class},
    {257, &rCreateWaitableTimer.Class}, {258, &rCancelWaitableTimer.Class}, {259, &rRaiseLastOSError.Class},
    {260, &rLinksToFile.Class},       {261, &rGetSymbolicLinkTarget.Class}, {262, &rGetVersionInfo01.Class},
};

}  // namespace

// The span views the static table and stays valid for the whole run of the program.
std::span<const TUtilRow> SystemRows() noexcept { return cRows; }

}  // namespace UtilFunctionWrappers
}  // namespace Vesk
