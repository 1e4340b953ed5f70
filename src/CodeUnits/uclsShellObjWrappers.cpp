// The shell link and its nine script setters. A link is kept as a freedesktop desktop entry: the keys
// a desktop reads (Exec, Path, Comment, Icon) and, for reading it back whole, the link's own values
// under X-Morvane- keys. A desktop entry without them was not written here and is refused on load
// (ERROR_BAD_FORMAT), never half read. A save is a whole-file write (see TWholeFileWriter), so a failed
// save leaves the old file whole.
#include "CodeUnits/uclsShellObjWrappers.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsSysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vesk {
namespace ShellObjWrappers {
namespace {

constexpr const char16_t* cUnitName = u"uclsShellObjWrappers";
// Both the header Entry writes first and the only group whose keys LoadFrom reads.
constexpr const char* cGroup = "[Desktop Entry]";
// Its presence marks an entry as written here; LoadFrom refuses an entry without it.
constexpr const char* cTargetKey = "X-Morvane-Target";
// Answered by Resolve for an empty or missing target and by LoadFrom when the file does not exist.
constexpr HRESULT cFileNotFound = HResultFromWin32(WinError::ERROR_FILE_NOT_FOUND);
constexpr HRESULT cBadFormat = HResultFromWin32(11);  // ERROR_BAD_FORMAT

// Maps the errno of a failed open or save to an HRESULT; any errno not listed gives E_FAIL.
HRESULT FromErrno(int Error) noexcept {
  switch (Error) {
    case ENOENT: return HResultFromWin32(3);  // path not found
    case EACCES:
    case EPERM:
    case EROFS: return E_ACCESSDENIED;
    default: return E_FAIL;
  }
}

// A string value of a desktop entry: backslash, line breaks and tabs escaped, a leading blank kept.
std::string Escaped(const UnicodeString& Value) {
  // Works on the UTF-8 bytes, so multi-byte characters pass through unchanged. Only a blank as the
  // very first character becomes \s: " a b" gives "\sa b".
  std::string R;
  const std::string Text = UnicodeToUTF8(Value.view());
  for (std::size_t I = 0; I < Text.size(); ++I) switch (Text[I]) {
      case '\\': R += "\\\\"; break;
      case '\n': R += "\\n"; break;
      case '\r': R += "\\r"; break;
      case '\t': R += "\\t"; break;
      case ' ': R += I == 0 ? "\\s" : " "; break;
      default: R += Text[I];
    }
  return R;
}

// Reverses Escaped: \s, \n, \r and \t give their characters, any other escaped character stands
// for itself (two backslashes give one), and a backslash at the very end is kept.
UnicodeString Unescaped(std::string_view Text) {
  std::string R;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\\' || I + 1 == Text.size()) {
      R += Text[I];
      continue;
    }
    switch (Text[++I]) {
      case 's': R += ' '; break;
      case 'n': R += '\n'; break;
      case 'r': R += '\r'; break;
      case 't': R += '\t'; break;
      default: R += Text[I];
    }
  }
  return U(R);
}

// The target as the Exec key quotes it: in double quotes, with the characters the key reserves escaped
// and "%" doubled, so that no part of a path becomes a field code or another argument.
std::string ExecTarget(const std::string& Path) {
  // Example: the path /opt/a"b%c becomes "/opt/a\"b%%c", quotes included.
  std::string R = "\"";
  for (char C : Path) {
    if (C == '"' || C == '`' || C == '$' || C == '\\') R += '\\';
    if (C == '%') R += '%';
    R += C;
  }
  return R + "\"";
}

class TShellLink final : public TInterfacedObject, public virtual IShellLinkW, public virtual IPersistFile {
  VESK_CLASS(TShellLink, TInterfacedObject)

 public:
  // Getters copy the field and never fail; every setter, including hot key and show command, marks
  // the link dirty.
  HRESULT GetPath(UnicodeString& File) noexcept override { return Get(File, FPath); }
  HRESULT GetDescription(UnicodeString& Name) noexcept override { return Get(Name, FDescription); }
  HRESULT SetDescription(const char16_t* Name) noexcept override { return Set(FDescription, Name); }
  HRESULT GetWorkingDirectory(UnicodeString& Dir) noexcept override { return Get(Dir, FWorkingDirectory); }
  HRESULT SetWorkingDirectory(const char16_t* Dir) noexcept override { return Set(FWorkingDirectory, Dir); }
  HRESULT GetArguments(UnicodeString& Args) noexcept override { return Get(Args, FArguments); }
  HRESULT SetArguments(const char16_t* Args) noexcept override { return Set(FArguments, Args); }
  HRESULT GetHotkey(uint16_t& Hotkey) noexcept override {
    Hotkey = FHotkey;
    return S_OK;
  }
  HRESULT SetHotkey(uint16_t Hotkey) noexcept override {
    FHotkey = Hotkey;
    FDirty = true;
    return S_OK;
  }
  HRESULT GetShowCmd(int32_t& ShowCmd) noexcept override {
    ShowCmd = FShowCmd;
    return S_OK;
  }
  HRESULT SetShowCmd(int32_t ShowCmd) noexcept override {
    FShowCmd = ShowCmd;
    FDirty = true;
    return S_OK;
  }
  HRESULT GetIconLocation(UnicodeString& IconPath, int32_t& Icon) noexcept override {
    Icon = FIconIndex;
    return Get(IconPath, FIconPath);
  }
  HRESULT SetIconLocation(const char16_t* IconPath, int32_t Icon) noexcept override {
    FIconIndex = Icon;
    return Set(FIconPath, IconPath);
  }
  // The flags are ignored; only the relative path is kept, written to and read back from the
  // X-Morvane-RelativePath key.
  HRESULT SetRelativePath(const char16_t* PathRel, uint32_t) noexcept override { return Set(FRelativePath, PathRel); }
  // Only checks that the target exists: the window and flags are ignored and nothing is searched
  // for.
  HRESULT Resolve(uint64_t, uint32_t) noexcept override {
    if (FPath.IsEmpty()) return cFileNotFound;
    try {
      struct stat S;
      // A failure converting the name is caught and answered like a missing file.
      return ::stat(NativeFileName(FPath).c_str(), &S) == 0 ? S_OK : cFileNotFound;
    } catch (...) {
      return cFileNotFound;
    }
  }
  HRESULT SetPath(const char16_t* File) noexcept override { return Set(FPath, File); }

  HRESULT GetClassID(TGUID& ClassID) noexcept override {
    ClassID = CLSID_ShellLink;
    return S_OK;
  }
  // S_OK means changed since the last load or remembering save; S_FALSE means unchanged.
  HRESULT IsDirty() noexcept override { return FDirty ? S_OK : S_FALSE; }
  // The mode is ignored; any exception from reading or converting becomes E_FAIL, so none leaves
  // the noexcept interface.
  HRESULT Load(const char16_t* FileName, int32_t) noexcept override {
    if (!FileName || !*FileName) return E_INVALIDARG;
    try {
      return LoadFrom(FileName);
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT Save(const char16_t* FileName, int32_t Remember) noexcept override {
    // A null or empty name saves to the current file; with no current file either, the save is
    // refused.
    const UnicodeString Name = FileName && *FileName ? UnicodeString(FileName) : FCurFile;
    if (Name.IsEmpty()) return E_INVALIDARG;
    try {
      const HRESULT R = SaveTo(Name);
      // The file becomes current and the link clean only on success, and only when Remember is set
      // or the current file was used. A copy saved with Remember zero leaves both as they were.
      if (Succeeded(R) && (Remember || !FileName || !*FileName)) {
        FCurFile = Name;
        FDirty = false;
      }
      return R;
    } catch (...) {
      return E_FAIL;
    }
  }
  // Nothing to finish: SaveTo has already written the whole file.
  HRESULT SaveCompleted(const char16_t*) noexcept override { return S_OK; }
  HRESULT GetCurFile(UnicodeString& FileName) noexcept override {
    FileName = FCurFile;
    // Answers S_FALSE with an empty name while no file has been loaded or remembered.
    return FCurFile.IsEmpty() ? S_FALSE : S_OK;
  }

 private:
  static HRESULT Get(UnicodeString& Out, const UnicodeString& Value) noexcept {
    Out = Value;
    return S_OK;
  }
  // A null value is refused with the field and dirty flag untouched; a failed allocation answers
  // E_OUTOFMEMORY.
  HRESULT Set(UnicodeString& Field, const char16_t* Value) noexcept {
    if (!Value) return E_INVALIDARG;
    try {
      Field = UnicodeString(Value);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    FDirty = true;
    return S_OK;
  }

  // Builds the whole entry text. First come the standard keys a desktop uses to show and run the
  // link. Then every field follows again under X-Morvane- keys, in the link's own form, so
  // LoadFrom can restore it exactly.
  std::string Entry(const UnicodeString& FileName) const {
    std::string Stem = NativeFileName(FileName);
    // Name is the file name without its directory and last extension: /home/u/Tool.desktop gives
    // Tool. A name like .hidden is kept whole, because Dot must be above 0.
    if (const auto Slash = Stem.rfind('/'); Slash != std::string::npos) Stem.erase(0, Slash + 1);
    if (const auto Dot = Stem.rfind('.'); Dot != std::string::npos && Dot > 0) Stem.erase(Dot);
    std::string E = std::string(cGroup) + "\nType=Application\nVersion=1.0\nName=" + Escaped(U(Stem)) + "\n";
    // An empty target still gives a quoted empty string as the program.
    std::string Exec = ExecTarget(FPath.IsEmpty() ? std::string() : NativeFileName(FPath));
    if (!FArguments.IsEmpty()) {
      std::string Args;
      // Arguments are appended unquoted, so their own spaces separate them; only % is doubled, so
      // none becomes a field code.
      for (char C : UnicodeToUTF8(FArguments.view())) Args += C == '%' ? std::string("%%") : std::string(1, C);
      Exec += " " + Args;
    }
    // The Exec value is escaped twice, first by the Exec quoting rules and then as a string value,
    // so each backslash ExecTarget added is doubled here.
    E += "Exec=" + Escaped(U(Exec)) + "\n";
    // Path and Icon carry native file names, while the X-Morvane- keys below keep the link's own
    // text.
    if (!FWorkingDirectory.IsEmpty()) E += "Path=" + Escaped(U(NativeFileName(FWorkingDirectory))) + "\n";
    if (!FDescription.IsEmpty()) E += "Comment=" + Escaped(FDescription) + "\n";
    if (!FIconPath.IsEmpty()) E += "Icon=" + Escaped(U(NativeFileName(FIconPath))) + "\n";
    // Written even when empty, since this key is what marks the entry as written here on load.
    E += std::string(cTargetKey) + "=" + Escaped(FPath) + "\n";
    E += "X-Morvane-Arguments=" + Escaped(FArguments) + "\n";
    E += "X-Morvane-WorkingDirectory=" + Escaped(FWorkingDirectory) + "\n";
    E += "X-Morvane-Description=" + Escaped(FDescription) + "\n";
    E += "X-Morvane-IconPath=" + Escaped(FIconPath) + "\n";
    // Numbers are written in decimal and read back with stol by LoadFrom.
    E += "X-Morvane-IconIndex=" + std::to_string(FIconIndex) + "\n";
    E += "X-Morvane-Hotkey=" + std::to_string(FHotkey) + "\n";
    E += "X-Morvane-ShowCmd=" + std::to_string(FShowCmd) + "\n";
    E += "X-Morvane-RelativePath=" + Escaped(FRelativePath) + "\n";
    return E;
  }

  HRESULT SaveTo(const UnicodeString& FileName) {
    const std::string Text = Entry(FileName);
    // Written whole by the rule of every whole-file save (a device or FIFO is written into, never
    // replaced). A failure answers the Windows code of its reason (a directory: access denied; a full
    // device: disk full; a FIFO without a reader: broken pipe; a socket: not supported), as a failed
    // save of the system's own does.
    const std::string Target = NativeFileName(FileName);
    const int Error = TWholeFileWriter::Save(Target, Text.data(), static_cast<int64_t>(Text.size()));
    if (Error == 0) return S_OK;
    // These four reasons map as they do for a failed open; every other errno goes through
    // WholeFileWinError, which is also given the target.
    if (Error == ENOENT || Error == EACCES || Error == EPERM || Error == EROFS) return FromErrno(Error);
    return HResultFromWin32(WholeFileWinError(Error, Target));
  }

  HRESULT LoadFrom(const UnicodeString& FileName) {
    std::string Text;
    {
      std::FILE* F = std::fopen(NativeFileName(FileName).c_str(), "rb");
      // errno is read straight after fopen: a missing file gives file not found, and any other
      // reason goes through FromErrno.
      if (!F) return errno == ENOENT ? cFileNotFound : FromErrno(errno);
      char Buffer[4096];
      std::size_t N;
      // A desktop entry is small; a large file is none of ours.
      while ((N = std::fread(Buffer, 1, sizeof Buffer, F)) > 0 && Text.size() < (1u << 20)) Text.append(Buffer, N);
      std::fclose(F);
    }
    // InGroup tracks whether the current line lies under [Desktop Entry]; Ours becomes true only
    // when the target key is seen there.
    bool InGroup = false, Ours = false;
    // Values go to a local copy first, so a refused file leaves the link's fields as they were.
    struct {
      UnicodeString FPath, FArguments, FWorkingDirectory, FDescription, FIconPath, FRelativePath;
      int32_t FIconIndex = 0;
      uint16_t FHotkey = 0;
      // Same default as the field, so an entry lacking the key loads with the field's usual value.
      int32_t FShowCmd = 1;
    } Read;
    std::size_t At = 0;
    while (At < Text.size()) {
      std::size_t End = Text.find('\n', At);
      if (End == std::string::npos) End = Text.size();
      std::string_view Line(Text.data() + At, End - At);
      At = End + 1;
      if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
      // Blank lines and lines starting with # are skipped, after any trailing CR has been dropped.
      if (Line.empty() || Line[0] == '#') continue;
      if (Line[0] == '[') {
        // Any other group header switches key reading off until [Desktop Entry] appears again.
        InGroup = Line == cGroup;
        continue;
      }
      const std::size_t Eq = Line.find('=');
      // Lines outside the group or without = are skipped; only the first = splits, so a value may
      // hold further = signs.
      if (!InGroup || Eq == std::string_view::npos) continue;
      const std::string_view Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
      // Parses a decimal number and casts it to the field's type; text stol cannot read, or a
      // number too large for long, leaves the field unchanged. Example: a hot key of 70000 becomes
      // 4464 after the cast to 16 bits.
      auto Number = [&](auto& Field) {
        try {
          Field = static_cast<std::remove_reference_t<decltype(Field)>>(std::stol(std::string(Value)));
        } catch (...) {
        }
      };
      // A key repeated later in the group overwrites the earlier value; keys not listed, the
      // standard ones included, are ignored on load.
      if (Key == cTargetKey) {
        Read.FPath = Unescaped(Value);
        Ours = true;
      } else if (Key == "X-Morvane-Arguments") Read.FArguments = Unescaped(Value);
      else if (Key == "X-Morvane-WorkingDirectory") Read.FWorkingDirectory = Unescaped(Value);
      else if (Key == "X-Morvane-Description") Read.FDescription = Unescaped(Value);
      else if (Key == "X-Morvane-IconPath") Read.FIconPath = Unescaped(Value);
      else if (Key == "X-Morvane-RelativePath") Read.FRelativePath = Unescaped(Value);
      else if (Key == "X-Morvane-IconIndex") Number(Read.FIconIndex);
      else if (Key == "X-Morvane-Hotkey") Number(Read.FHotkey);
      else if (Key == "X-Morvane-ShowCmd") Number(Read.FShowCmd);
    }
    // A file without the target key is refused whole; nothing has been assigned yet, so the link
    // keeps its previous state.
    if (!Ours) return cBadFormat;
    FPath = Read.FPath;
    FArguments = Read.FArguments;
    FWorkingDirectory = Read.FWorkingDirectory;
    FDescription = Read.FDescription;
    FIconPath = Read.FIconPath;
    FRelativePath = Read.FRelativePath;
    FIconIndex = Read.FIconIndex;
    FHotkey = Read.FHotkey;
    FShowCmd = Read.FShowCmd;
    // A successful load makes this the current file and leaves the link clean.
    FCurFile = FileName;
    FDirty = false;
    return S_OK;
  }

  UnicodeString FPath, FArguments, FWorkingDirectory, FDescription, FIconPath, FRelativePath, FCurFile;
  int32_t FIconIndex = 0;
  uint16_t FHotkey = 0;
  int32_t FShowCmd = 1;  // SW_SHOWNORMAL
  bool FDirty = false;
};

// ---- the nine setters ----------------------------------------------------------------------------------

using Bindings::In;
using Bindings::Self;
using TLink = TComPtr<IShellLinkW>;
using TText = TExact<UnicodeString>;

// Each setter hands the link's HRESULT back as the script's Integer result.
int32_t SetDescriptionF(TLink L, TText Name) { return L->SetDescription(Name.Value.c_str()); }
int32_t SetWorkingDirectoryF(TLink L, TText Dir) { return L->SetWorkingDirectory(Dir.Value.c_str()); }
int32_t SetArgumentsF(TLink L, TText Args) { return L->SetArguments(Args.Value.c_str()); }
// A hot key is a Word: a larger value is refused before the link is called.
TRowResult<int32_t> SetHotkeyF(TLink L, TExact<uint32_t> Hotkey) {
  // Example: 65536 is refused without calling the link, while 65535 is passed on as a Word.
  if (Hotkey.Value > 0xFFFF) return eInvalidParameter;
  return L->SetHotkey(static_cast<uint16_t>(Hotkey.Value));
}
int32_t SetShowCmdF(TLink L, TExact<int32_t> ShowCmd) { return L->SetShowCmd(ShowCmd.Value); }
int32_t SetIconLocationF(TLink L, TText IconPath, TExact<int32_t> Icon) {
  return L->SetIconLocation(IconPath.Value.c_str(), Icon.Value);
}
// dwReserved is passed on, and TShellLink ignores it.
int32_t SetRelativePathF(TLink L, TText PathRel, TExact<uint32_t> Reserved) {
  return L->SetRelativePath(PathRel.Value.c_str(), Reserved.Value);
}
int32_t ResolveF(TLink L, TExact<uint64_t> Wnd, TExact<uint32_t> Flags) { return L->Resolve(Wnd.Value, Flags.Value); }
int32_t SetPathF(TLink L, TText File) { return L->SetPath(File.Value.c_str()); }

// Every row starts with the link itself as the Self parameter, followed by the setter's own
// parameters.
constexpr TParameterInfo cSelf = Self(bxInterface, u"IShellLink"_us);
constexpr TParameterInfo cDescriptionParams[] = {cSelf, In(u"pszName"_us, bxUnicodeString, u"LPWSTR"_us)};
constexpr TParameterInfo cDirParams[] = {cSelf, In(u"pszDir"_us, bxUnicodeString, u"LPWSTR"_us)};
constexpr TParameterInfo cArgsParams[] = {cSelf, In(u"pszArgs"_us, bxUnicodeString, u"LPWSTR"_us)};
// Declared to scripts as a Word; SetHotkeyF checks the range.
constexpr TParameterInfo cHotkeyParams[] = {cSelf, In(u"wHotkey"_us, bxInt32, u"Word"_us)};
constexpr TParameterInfo cShowCmdParams[] = {cSelf, In(u"iShowCmd"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIconParams[] = {cSelf, In(u"pszIconPath"_us, bxUnicodeString, u"LPWSTR"_us),
                                          In(u"iIcon"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cRelativeParams[] = {cSelf, In(u"pszPathRel"_us, bxUnicodeString, u"LPWSTR"_us),
                                              In(u"dwReserved"_us, bxUInt32, u"DWORD"_us)};
constexpr TParameterInfo cResolveParams[] = {cSelf, In(u"Wnd"_us, bxUInt64, u"HWND"_us),
                                             In(u"fFlags"_us, bxUInt32, u"DWORD"_us)};
constexpr TParameterInfo cPathParams[] = {cSelf, In(u"pszFile"_us, bxUnicodeString, u"LPWSTR"_us)};

constinit const auto cSetDescription =
    MakeWrapperRow(u"IShellLinkSetDescriptionFunction"_us, cDescriptionParams, &SetDescriptionF);
constinit const auto cSetWorkingDirectory =
    MakeWrapperRow(u"IShellLinkSetWorkingDirectoryFunction"_us, cDirParams, &SetWorkingDirectoryF);
constinit const auto cSetArguments = MakeWrapperRow(u"IShellLinkSetArgumentsFunction"_us, cArgsParams, &SetArgumentsF);
constinit const auto cSetHotkey = MakeWrapperRow(u"IShellLinkSetHotkeyFunction"_us, cHotkeyParams, &SetHotkeyF);
constinit const auto cSetShowCmd = MakeWrapperRow(u"IShellLinkSetShowCmdFunction"_us, cShowCmdParams, &SetShowCmdF);
constinit const auto cSetIconLocation =
    MakeWrapperRow(u"IShellLinkSetIconLocationFunction"_us, cIconParams, &SetIconLocationF);
constinit const auto cSetRelativePath =
    MakeWrapperRow(u"IShellLinkSetRelativePathFunction"_us, cRelativeParams, &SetRelativePathF);
constinit const auto cResolve = MakeWrapperRow(u"IShellLinkResolveFunction"_us, cResolveParams, &ResolveF);
constinit const auto cSetPath = MakeWrapperRow(u"IShellLinkSetPathFunction"_us, cPathParams, &SetPathF);

// Order matters: RegisterShellObjWrappers pairs the n-th class with the n-th name the reader
// returns, and those names come from cNames in this same order.
constinit const TFunctionClass* const cFunctions[] = {
    &cSetDescription.Class, &cSetWorkingDirectory.Class, &cSetArguments.Class,
    &cSetHotkey.Class,      &cSetShowCmd.Class,          &cSetIconLocation.Class,
    &cSetRelativePath.Class, &cResolve.Class,            &cSetPath.Class};
constinit const UnicodeString cNames[] = {u"SetDescription"_us, u"SetWorkingDirectory"_us, u"SetArguments"_us,
                                          u"SetHotkey"_us,      u"SetShowCmd"_us,          u"SetIconLocation"_us,
                                          u"SetRelativePath"_us, u"Resolve"_us,            u"SetPath"_us};
// Checks only that the counts agree, not the pairing.
static_assert(std::size(cNames) == std::size(cFunctions));

// Registered under the script name "IShellLink" (the catalogue's own name for it).
const TInterfaceTypeInfo cIShellLinkInfo{u"IShellLinkW", IShellLinkW::IID, &IInterfaceTypeInfo};

}  // namespace
}  // namespace ShellObjWrappers

// call_once registers the COM class once however often registration runs; each instance the
// factory makes is a new TShellLink handed out as IShellLinkW.
void RegisterShellLinkClass() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    RegisterComClass(CLSID_ShellLink, UnicodeString(),
                     []() -> TComPtr<IInterface> { return MakeInterfaced<ShellObjWrappers::TShellLink, IShellLinkW>(); });
  });
}

// Supplies the nine script names, in the order of cFunctions.
void InitShellObjRegNames(TRegInfo& Info) { Info.RecNames = ShellObjWrappers::cNames; }

// Registers the COM class first, so scripts creating CLSID_ShellLink get a TShellLink. Then each
// setter is added as a function of the IShellLink interface type under the next registered name.
void RegisterShellObjWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  RegisterShellLinkClass();
  const DT Link = STR.GetCustomIShellLink(&ShellObjWrappers::cIShellLinkInfo);
  TRegNameReader Reader(Info, ShellObjWrappers::cUnitName);
  for (const TFunctionClass* F : ShellObjWrappers::cFunctions) R.AddInterfaceFunction(Reader.Next(), Link, *F);
  Reader.Done();
}

// Gives scripts the class identifier for creating a link.
void RegisterShellObjConstants(TIdentifierRegister& R) { R.AddConstant(u"CLSID_ShellLink"_us, CLSID_ShellLink); }

}  // namespace Vesk
