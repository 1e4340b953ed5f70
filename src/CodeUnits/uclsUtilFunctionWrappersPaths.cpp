// The utility library's path, module and code-text functions.
//
// Script paths may use "\" or "/": both delimit, and so does the colon of a drive. The pure text
// functions keep drive letters and UNC roots as text; the few that ask the file system (expanding a
// name, the short form) work on the native name. Module handles are not raw pointers here: a script
// has no way to obtain one, so only 0 (the program itself) names a module and any other value is the
// invalid-handle error, never dereferenced.

#include <unistd.h>

#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "CodeGen/uclsCodeGeneration.h"
#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk::UtilFunctionWrappers {
namespace {

using std::u16string_view;

// Both slash kinds count as path delimiters, whichever one the script uses.
constexpr bool IsDelimiter(char16_t C) noexcept { return C == u'\\' || C == u'/'; }
// Adds the drive colon, so that "C:file" splits after the colon.
constexpr bool IsDriveDelimiter(char16_t C) noexcept { return IsDelimiter(C) || C == u':'; }

// Index of the last "\", "/" or ":", or npos.
std::size_t LastDelimiter(u16string_view S) noexcept {
  // Counting down with I-- > 0 visits every index from the end to the start. For an empty string
  // the loop never runs and npos is returned.
  for (std::size_t I = S.size(); I-- > 0;)
    if (IsDriveDelimiter(S[I])) return I;
  return u16string_view::npos;
}
// A dot counts only if it comes after the last delimiter. In "dir.v1\file" the dot at index 3
// precedes the delimiter at index 6, so there is no extension. In ".cfg" the dot at index 0 makes
// the whole name the extension.
std::size_t ExtensionStart(u16string_view S) noexcept {
  const std::size_t Dot = S.rfind(u'.');
  const std::size_t Delim = LastDelimiter(S);
  if (Dot == u16string_view::npos || (Delim != u16string_view::npos && Dot < Delim)) return u16string_view::npos;
  return Dot;
}

// Always appends a backslash, even for paths that use "/". "a/b" becomes "a/b\", "a/" is returned
// unchanged, and an empty string becomes "\".
UnicodeString IncludeTrailingPathDelimiter(UnicodeString S) {
  if (!S.IsEmpty() && IsDelimiter(S[S.size() - 1])) return S;
  return S + u"\\"_us;
}
// Removes at most one delimiter: "a\\" becomes "a\".
UnicodeString ExcludeTrailingPathDelimiter(UnicodeString S) {
  if (!S.IsEmpty() && IsDelimiter(S[S.size() - 1])) return UnicodeString(S.view().substr(0, S.size() - 1));
  return S;
}
// The result keeps the delimiter: "C:\x\y.txt" gives "C:\x\", and "C:y" gives "C:". A name with no
// delimiter gives an empty result.
UnicodeString ExtractFilePath(UnicodeString FileName) {
  const std::size_t I = LastDelimiter(FileName.view());
  return I == u16string_view::npos ? UnicodeString() : UnicodeString(FileName.view().substr(0, I + 1));
}
// "C:\x\y.txt" gives "C:\x", because the delimiter at index 4 follows "x" and is dropped.
// "C:\y.txt" gives "C:\", because the delimiter follows the colon. "/y" gives "/". "C:y" gives
// "C:", because a colon is not a delimiter and is kept.
UnicodeString ExtractFileDir(UnicodeString FileName) {
  const u16string_view S = FileName.view();
  std::size_t I = LastDelimiter(S);
  if (I == u16string_view::npos) return {};
  // A root ("C:\", "\\") keeps its delimiter.
  if (I > 0 && IsDelimiter(S[I]) && !IsDriveDelimiter(S[I - 1])) return UnicodeString(S.substr(0, I));
  return UnicodeString(S.substr(0, I + 1));
}
// A colon in the second position makes the first two characters the drive. A leading pair of
// delimiters starts a UNC root instead. Anything else has no drive, and the result is empty.
UnicodeString ExtractFileDrive(UnicodeString FileName) {
  const u16string_view S = FileName.view();
  if (S.size() >= 2 && S[1] == u':') return UnicodeString(S.substr(0, 2));
  if (S.size() >= 2 && IsDelimiter(S[0]) && IsDelimiter(S[1])) {
    // Two delimiters, the server, one delimiter, the share.
    std::size_t I = 2, Found = 0;
    // The scan counts delimiters after the leading pair and stops at the second. For example,
    // "\\srv\share\f" gives "\\srv\share". Without a second delimiter, the whole string is
    // returned.
    while (I < S.size()) {
      if (IsDelimiter(S[I]) && ++Found == 2) break;
      ++I;
    }
    return UnicodeString(S.substr(0, I));
  }
  return {};
}
// With no delimiter the whole name is the file name. A name ending in a delimiter gives an empty
// result.
UnicodeString ExtractFileName(UnicodeString FileName) {
  const std::size_t I = LastDelimiter(FileName.view());
  return I == u16string_view::npos ? FileName : UnicodeString(FileName.view().substr(I + 1));
}
// The result includes the dot: "a.txt" gives ".txt".
UnicodeString ExtractFileExt(UnicodeString FileName) {
  const std::size_t I = ExtensionStart(FileName.view());
  return I == u16string_view::npos ? UnicodeString() : UnicodeString(FileName.view().substr(I));
}
// Extension is appended exactly as given, so the caller supplies the dot. ChangeFileExt("a.txt",
// "") gives "a", and ("a", ".bak") gives "a.bak".
UnicodeString ChangeFileExt(UnicodeString FileName, UnicodeString Extension) {
  const std::size_t I = ExtensionStart(FileName.view());
  const u16string_view Stem = I == u16string_view::npos ? FileName.view() : FileName.view().substr(0, I);
  return UnicodeString(Stem) + Extension;
}

// The full name against the current directory, with "." and ".." resolved as text (links are not
// followed, as the system's full-path function does not follow them). Empty when there is no
// current directory.
UnicodeString ExpandFileName(UnicodeString FileName) {
  // Returning early for empty text also guarantees that Name.front() below has a character to
  // read.
  if (FileName.IsEmpty()) return {};
  std::u16string Name(FileName.view());
  std::u16string Root;
  // A drive prefix is split off and re-attached as text afterwards, so ".." can never climb above
  // it. "C:rel" becomes "C:/rel" without consulting the current directory.
  if (Name.size() >= 2 && Name[1] == u':') {
    Root = Name.substr(0, 2);
    Name = Name.substr(2);
  }
  // Only a name with no drive and no leading delimiter is relative and gets the current directory
  // in front.
  if (Root.empty() && !IsDelimiter(Name.front())) {
    std::vector<char> Buf(256);
    // Starts with 256 bytes and doubles the buffer while getcwd reports ERANGE. Any other failure
    // means there is no current directory, and the result is empty.
    while (!::getcwd(Buf.data(), Buf.size())) {
      if (errno != ERANGE) return {};
      Buf.resize(Buf.size() * 2);
    }
    Name = std::u16string(OSNameToUnicode(Buf.data()).view()) + u"/" + Name;
  }
  std::vector<std::u16string> Parts;
  std::u16string Part;
  // A ".." part drops the previous part but stops at the root. Parts that are "." or empty, as
  // from "//", are dropped. For example, "/a/./b/../c" becomes "/a/c".
  auto Flush = [&] {
    if (Part == u"..") {
      if (!Parts.empty()) Parts.pop_back();
    } else if (!Part.empty() && Part != u".") {
      Parts.push_back(Part);
    }
    Part.clear();
  };
  for (char16_t C : Name) {
    if (IsDelimiter(C)) Flush();
    else Part += C;
  }
  Flush();
  // Read from Name rather than from the parts, so that "dir/" keeps its trailing delimiter after
  // the rebuild.
  const bool Trailing = IsDelimiter(Name.back());
  std::u16string R = Root;
  for (const auto& P : Parts) R += u"/" + P;
  // If nothing is left, or only the drive remains, a "/" is added. "/.." therefore becomes "/" and
  // "C:/.." becomes "C:/", rather than an empty or bare-drive result.
  if (R.empty() || R == Root || Trailing) R += u"/";
  return UnicodeString(R);
}
// No network drives are mapped here: the expanded name is already the universal one.
UnicodeString ExpandUNCFileName(UnicodeString FileName) { return ExpandFileName(FileName); }
// There are no short (8.3) names: the full name of an existing file, empty for one that does not exist.
UnicodeString ExtractShortPathName(UnicodeString FileName) {
  // The name is expanded first, and then its native form is tested with stat. A failed expansion
  // or a failed stat gives an empty result.
  const UnicodeString Full = ExpandFileName(FileName);
  struct stat St{};
  if (Full.IsEmpty() || ::stat(NativeFileName(Full).c_str(), &St) != 0) return {};
  return Full;
}

// Collects the text before each delimiter: "a\b\f.txt" gives "a" and "b". A leading delimiter
// gives an empty first entry. The entries are views into S, so S must outlive the result.
std::vector<u16string_view> SplitDirectories(u16string_view S) {
  std::vector<u16string_view> R;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < S.size(); ++I)
    if (IsDelimiter(S[I])) {
      R.push_back(S.substr(Start, I - Start));
      Start = I + 1;
    }
  return R;  // the directories only; what follows the last delimiter is the file name
}
// Drives are compared without regard to case, and different drives return DestName unchanged. The
// last part of BaseName is treated as a file name, so "C:\x\y" and "C:\x\y\" give different
// results.
UnicodeString ExtractRelativePath(UnicodeString BaseName, UnicodeString DestName) {
  const UnicodeString BaseDrive = ExtractFileDrive(BaseName), DestDrive = ExtractFileDrive(DestName);
  if (!SameText(BaseDrive.view(), DestDrive.view())) return DestName;
  const u16string_view BasePath = BaseName.view().substr(BaseDrive.size());
  const u16string_view DestPath = DestName.view().substr(DestDrive.size());
  const auto BaseDirs = SplitDirectories(BasePath), DestDirs = SplitDirectories(DestPath);
  std::size_t Common = 0;
  while (Common < BaseDirs.size() && Common < DestDirs.size() && SameText(BaseDirs[Common], DestDirs[Common])) ++Common;
  std::u16string R;
  for (std::size_t I = Common; I < BaseDirs.size(); ++I) R += u"..\\";
  for (std::size_t I = Common; I < DestDirs.size(); ++I) {
    R += DestDirs[I];
    R += u'\\';
  }
  // Only slashes are searched here, because the drive, colon included, has already been removed
  // from DestPath.
  const std::size_t Last = DestPath.find_last_of(u"\\/");
  R += Last == u16string_view::npos ? DestPath : DestPath.substr(Last + 1);
  return UnicodeString(R);
}

UnicodeString PrefixToSupportLongFileNamesF(UnicodeString Path) { return PrefixToSupportLongFileNames(Path); }
UnicodeString GetFilenameFromBase(UnicodeString BasePath, UnicodeString Filename) {
  return GetFileNameFromBase(BasePath, Filename);
}

// The process's arguments as the C runtime received them (one token each).
std::vector<UnicodeString> CommandLineArguments() {
  // The file holds the arguments separated by NUL characters. If the file cannot be opened, the
  // loop never runs and the list is empty.
  std::ifstream F("/proc/self/cmdline", std::ios::binary);
  std::vector<UnicodeString> R;
  std::string Arg;
  while (std::getline(F, Arg, '\0')) R.push_back(OSNameToUnicode(Arg));
  return R;
}
// The first token is the program itself, so it is not counted. An empty list gives 0 rather than
// -1.
int32_t ParamCount() {
  const auto Args = CommandLineArguments();
  return Args.empty() ? 0 : static_cast<int32_t>(Args.size() - 1);
}
// Index 0 answers the process's full file name, not the first token. Other indices re-read the
// argument list on every call, and an index outside the list gives an empty result.
UnicodeString ParamStr(int32_t Index) {
  if (Index == 0) return GetProcessFullFileName();
  const auto Args = CommandLineArguments();
  if (Index < 0 || static_cast<std::size_t>(Index) >= Args.size()) return {};
  return Args[static_cast<std::size_t>(Index)];
}
UnicodeString ProcessFileName() { return GetProcessFullFileName(); }
UnicodeString ProcessDirectory() { return GetProcessDirectory(); }
UnicodeString ProcessFile(UnicodeString Filename) { return GetProcessFile(Filename); }
// Only 0 passes, and it becomes nullptr for the module routines. Any other value raises the
// invalid-handle error before the module routines run.
HMODULE CheckedModule(uint64_t Module) {
  if (Module != 0) RaiseOSError(WinError::ERROR_INVALID_HANDLE);
  return nullptr;
}
UnicodeString ModuleFileName(uint64_t Module) { return GetModuleFullFileName(CheckedModule(Module)); }
UnicodeString ModuleFile(uint64_t Module, UnicodeString Filename) { return GetModuleFile(CheckedModule(Module), Filename); }
UnicodeString LoginUserName() { return GetLoginUserName(); }
UnicodeString GetVersionInfoF(UnicodeString S) { return FormatVersionInfo(S); }

UnicodeString DescriptionToIdentifier(UnicodeString Description, bool InitCap) {
  return TextToIdentifier(Description, InitCap);
}
UnicodeString EncodeSourceString(UnicodeString Value) { return TextToDelphiLiteral(Value); }
// A negative level indents nothing.
UnicodeString IndentString(UnicodeString Value, int32_t IndentLevel) {
  // A level of 0 also returns Value unchanged without calling IndentText.
  return IndentLevel <= 0 ? Value : IndentText(Value, IndentLevel, 2);
}

constexpr TParameterInfo cS[] = {Str(u"S"_us)};
constexpr TParameterInfo cFileName[] = {Str(u"FileName"_us)};
constexpr TParameterInfo cChangeExt[] = {Str(u"FileName"_us), Str(u"Extension"_us)};
constexpr TParameterInfo cRelative[] = {Str(u"BaseName"_us), Str(u"DestName"_us)};
constexpr TParameterInfo cPath[] = {Str(u"Path"_us)};
constexpr TParameterInfo cFromBase[] = {Str(u"BasePath"_us), Str(u"Filename"_us)};
constexpr TParameterInfo cIndex[] = {In(u"Index"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cFilename[] = {Str(u"Filename"_us)};
constexpr TParameterInfo cModule[] = {In(u"Module"_us, bxUInt64, u"THandle"_us)};
constexpr TParameterInfo cModuleFile[] = {In(u"Module"_us, bxUInt64, u"THandle"_us), Str(u"Filename"_us)};
constexpr TParameterInfo cDescription[] = {Str(u"Description"_us), In(u"InitCap"_us, bxBoolean, u"Boolean"_us)};
constexpr TParameterInfo cValue[] = {Str(u"Value"_us)};
constexpr TParameterInfo cIndent[] = {Str(u"Value"_us), In(u"IndentLevel"_us, bxInt32, u"Integer"_us)};

// Every row in this file carries this flag, including the rows that read the process, the file
// system or the current user.
constexpr uint8_t D = rfDeterministic;
constinit const auto cPrefix = MakeWrapperRow(u"TPrefixToSupportLongFileNamesFunction"_us, cPath, &PrefixToSupportLongFileNamesF, D);
constinit const auto cFromBaseRow = MakeWrapperRow(u"TGetFilenameFromBaseFunction"_us, cFromBase, &GetFilenameFromBase, D);
constinit const auto cExclude = MakeWrapperRow(u"TExcludeTrailingPathDelimiterFunction"_us, cS, &ExcludeTrailingPathDelimiter, D);
constinit const auto cInclude = MakeWrapperRow(u"TIncludeTrailingPathDelimiterFunction"_us, cS, &IncludeTrailingPathDelimiter, D);
constinit const auto cParamCount = MakeWrapperRow(u"TParamCountFunction"_us, &ParamCount, D);
constinit const auto cParamStr = MakeWrapperRow(u"TParamStrFunction"_us, cIndex, &ParamStr, D);
constinit const auto cChangeFileExt = MakeWrapperRow(u"TChangeFileExtFunction"_us, cChangeExt, &ChangeFileExt, D);
constinit const auto cExtractFilePath = MakeWrapperRow(u"TExtractFilePathFunction"_us, cFileName, &ExtractFilePath, D);
constinit const auto cExtractFileDir = MakeWrapperRow(u"TExtractFileDirFunction"_us, cFileName, &ExtractFileDir, D);
constinit const auto cExtractFileDrive = MakeWrapperRow(u"TExtractFileDriveFunction"_us, cFileName, &ExtractFileDrive, D);
constinit const auto cExtractFileName = MakeWrapperRow(u"TExtractFileNameFunction"_us, cFileName, &ExtractFileName, D);
constinit const auto cExtractFileExt = MakeWrapperRow(u"TExtractFileExtFunction"_us, cFileName, &ExtractFileExt, D);
constinit const auto cExpandFileName = MakeWrapperRow(u"TExpandFileNameFunction"_us, cFileName, &ExpandFileName, D);
constinit const auto cExpandUNCFileName = MakeWrapperRow(u"TExpandUNCFileNameFunction"_us, cFileName, &ExpandUNCFileName, D);
constinit const auto cExtractRelativePath = MakeWrapperRow(u"TExtractRelativePathFunction"_us, cRelative, &ExtractRelativePath, D);
constinit const auto cExtractShortPathName = MakeWrapperRow(u"TExtractShortPathNameFunction"_us, cFileName, &ExtractShortPathName, D);
constinit const auto cGetVersionInfo = MakeWrapperRow(u"TGetVersionInfoFunction"_us, cS, &GetVersionInfoF, D);
constinit const auto cProcessDirectory = MakeWrapperRow(u"TProcessDirectoryFunction"_us, &ProcessDirectory, D);
constinit const auto cProcessFile = MakeWrapperRow(u"TProcessFileFunction"_us, cFilename, &ProcessFile, D);
constinit const auto cLoginUserName = MakeWrapperRow(u"TLoginUserNameFunction"_us, &LoginUserName, D);
constinit const auto cProcessFileName = MakeWrapperRow(u"TProcessFileNameFunction"_us, &ProcessFileName, D);
constinit const auto cModuleFileName = MakeWrapperRow(u"TModuleFileNameFunction"_us, cModule, &ModuleFileName, D);
constinit const auto cModuleFileRow = MakeWrapperRow(u"TModuleFileFunction"_us, cModuleFile, &ModuleFile, D);
constinit const auto cDescriptionToIdentifier = MakeWrapperRow(u"TDescriptionToIdentifierFunction"_us, cDescription, &DescriptionToIdentifier, D);
constinit const auto cEncodeSourceString = MakeWrapperRow(u"TEncodeSourceStringFunction"_us, cValue, &EncodeSourceString, D);
constinit const auto cIndentString = MakeWrapperRow(u"TIndentStringFunction"_us, cIndent, &IndentString, D);

// Pairs each class with its number. The numbers have gaps, and the rows from the decimal and
// number tables fill some of them.
constinit const TUtilRow cRows[] = {
    {19, &cPrefix.Class},           {20, &cFromBaseRow.Class},       {52, &cExclude.Class},
    {61, &cInclude.Class},          {107, &cParamCount.Class},       {108, &cParamStr.Class},
    {163, &cChangeFileExt.Class},   {164, &cExtractFilePath.Class},  {165, &cExtractFileDir.Class},
    {166, &cExtractFileDrive.Class}, {167, &cExtractFileName.Class}, {168, &cExtractFileExt.Class},
    {169, &cExpandFileName.Class},  {170, &cExpandUNCFileName.Class}, {171, &cExtractRelativePath.Class},
    {172, &cExtractShortPathName.Class}, {173, &cGetVersionInfo.Class}, {174, &cProcessDirectory.Class},
    {175, &cProcessFile.Class},     {176, &cLoginUserName.Class},    {177, &cProcessFileName.Class},
    {178, &cModuleFileName.Class},  {179, &cModuleFileRow.Class},    {180, &cDescriptionToIdentifier.Class},
    {181, &cEncodeSourceString.Class}, {182, &cIndentString.Class},
};

}  // namespace

// The table has static storage, so the span returned here stays valid for the whole run.
std::span<const TUtilRow> PathRows() noexcept { return cRows; }

}  // namespace Vesk::UtilFunctionWrappers
