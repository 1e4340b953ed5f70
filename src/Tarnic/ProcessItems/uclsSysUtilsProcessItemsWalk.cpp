// Directory iteration, mask matching, and the script members of TDirectoryIterateInfo and TProcessInfo.
//
// The walk lists each directory in the order the file system returns its entries, depth first: a
// sub-directory is walked completely before its parent's listing goes on. It follows links to
// directories, but never into a directory it is already inside (by device and inode), so a link that
// points up the tree cannot make it go round. An entry's type comes from the listing where it says;
// only links and file systems that do not say are asked with a stat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "CodeEval/uclsWrapperRows.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"

namespace Vesk {

namespace {

template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  T Value{};
  AcquireValue(Item, Name, *VP, Value);
  return Value;
}

bool Stops(TExecuteKind Kind) noexcept {
  return Kind == ekBreak || Kind == ekBreakExit || Kind == exReRaiseException;
}

char16_t Fold(char16_t C) noexcept { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

// Names against a search pattern as the scripts know it: "*" any run, "?" one character, letters
// compared without regard to case; "*.*" is every name, also one without a dot.
class TSearchPattern {
 public:
  explicit TSearchPattern(const UnicodeString& Pattern) : FPattern(Pattern.view()) {
    FAll = FPattern == u"*" || FPattern == u"*.*";
  }
  bool Matches(std::string_view NativeName) const {
    if (FAll) return true;
    const UnicodeString Name = OSNameToUnicode(NativeName);
    const std::u16string_view N = Name.view(), P = FPattern;
    std::size_t I = 0, J = 0, StarP = std::u16string_view::npos, StarN = 0;
    while (I < N.size()) {
      if (J < P.size() && (P[J] == u'?' || Fold(P[J]) == Fold(N[I]))) {
        ++I, ++J;
      } else if (J < P.size() && P[J] == u'*') {
        StarP = J++;
        StarN = I;
      } else if (StarP != std::u16string_view::npos) {
        J = StarP + 1;
        I = ++StarN;
      } else {
        return false;
      }
    }
    while (J < P.size() && P[J] == u'*') ++J;
    return J == P.size();
  }

 private:
  std::u16string FPattern;
  bool FAll;
};

// One directory level of the walk.
struct TSearchContext {
  UnicodeString RecDirectory;    // as the script names it: the start, then "\" and a name per level
  std::string RecNative;         // as the system names it
  DIR* RecFindHandle = nullptr;  // null when the directory could not be listed
  bool RecOnPath = false;        // entered into the path guard
};

}  // namespace

// ---- TDirectoryIterateInfo ------------------------------------------------------------------------------

void TDirectoryIterateInfo::SetEntry(const UnicodeString& Directory, const std::string& NativeDirectory,
                                     std::string_view NativeName, bool IsLink) {
  FDirectory = Directory;
  FNativeDirectory = NativeDirectory;
  FNativeName = NativeName;
  FIsLink = IsLink;
  FFindDataValid = false;
}

UnicodeString TDirectoryIterateInfo::Filename() const { return OSNameToUnicode(FNativeName); }

UnicodeString TDirectoryIterateInfo::FilePath() const {
  if (FNativeName.empty()) return UnicodeString();
  return FDirectory + u"\\" + Filename();
}

const TFindData& TDirectoryIterateInfo::FindData() const {
  if (FFindDataValid || FNativeName.empty()) return FFindData;
  const std::string Path = FNativeDirectory + "/" + FNativeName;
  struct statx S {};
  constexpr unsigned Mask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(AT_FDCWD, Path.c_str(), 0, Mask, &S) == 0 ||
      ::statx(AT_FDCWD, Path.c_str(), AT_SYMLINK_NOFOLLOW, Mask, &S) == 0)
    FFindData = FindDataOf(S, FNativeName, FIsLink);
  else FFindData = {};  // gone since it was listed
  FFindDataValid = true;
  return FFindData;
}

// ---- TDirectoryIterateProcessItem -----------------------------------------------------------------------

TDirectoryIterateProcessItem::TDirectoryIterateProcessItem(IProcessFlowControl* AProcessFlowControl,
                                                           TComPtr<IValueProvider> ADirectoryValueProvider,
                                                           TComPtr<IValueProvider> ARecursiveValueProvider,
                                                           TComPtr<IValueProvider> ASearchValueProvider,
                                                           PPResultCache ADirectoryInfo)
    : FDirectoryInfo(ADirectoryInfo),
      FDirectoryProcessedProcessItems(New<TOwnedProcessItemList>(this)),
      FDirectoryProcessItems(New<TOwnedProcessItemList>(this)),
      FFileProcessItems(New<TOwnedProcessItemList>(this)),
      FDirectoryValueProvider(std::move(ADirectoryValueProvider)),
      FProcessFlowControl(AProcessFlowControl),
      FRecursiveValueProvider(std::move(ARecursiveValueProvider)),
      FSearchValueProvider(std::move(ASearchValueProvider)) {}

void TDirectoryIterateProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  switch (Command) {
    case fcBreak:
    case fcContinue: Allowed = true; break;
    case fcExit:
    case fcReRaiseException:
      if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
      break;
    default: break;
  }
}

void TDirectoryIterateProcessItem::ExecuteFlowControl(TFlowControl Command) {
  if ((Command == fcExit || Command == fcReRaiseException) && FProcessFlowControl)
    FProcessFlowControl->ExecuteFlowControl(Command);
}

void TDirectoryIterateProcessItem::InternalExecute() {
  const auto Start = Read<UnicodeString>(FDirectoryValueProvider.Get(), this, u"Directory");
  const TSearchPattern Pattern(Read<UnicodeString>(FSearchValueProvider.Get(), this, u"Search"));
  const bool Recursive = Read<bool>(FRecursiveValueProvider.Get(), this, u"Recursive");

  auto Info = New<TDirectoryIterateInfo>();
  TObject::MarkOwnedByObject(Info.get(), true);
  std::vector<TSearchContext> Stack;
  TDirectoryPathGuard PathGuard;
  // However the walk ends: the variable first (it must never name a freed object), then the listings.
  struct TEnd {
    PPResultCache Variable;
    std::vector<TSearchContext>& Stack;
    ~TEnd() {
      ClearResultCache(**Variable);
      for (TSearchContext& C : Stack)
        if (C.RecFindHandle) ::closedir(C.RecFindHandle);
    }
  } End{FDirectoryInfo, Stack};
  {
    TResultCache& C = **FDirectoryInfo;
    ClearResultCache(C);
    C.RecValue.VObject = Info.get();
    C.RecValue.VType = bxObject;
    C.RecValueStatus = sOk;
  }

  // Opens a level; false when it is a directory the walk is already inside (then nothing is pushed).
  auto Open = [&](UnicodeString Directory) {
    TSearchContext C;
    C.RecNative = NativeFileName(Directory);
    C.RecDirectory = std::move(Directory);
    C.RecFindHandle = ::opendir(C.RecNative.c_str());
    if (C.RecFindHandle) {
      struct stat S {};
      if (::fstat(::dirfd(C.RecFindHandle), &S) == 0) {
        if (!PathGuard.Enter(S.st_dev, S.st_ino)) {
          ::closedir(C.RecFindHandle);
          return false;
        }
        C.RecOnPath = true;
      }
    }
    Stack.push_back(std::move(C));
    return true;
  };
  Open(Start);

  while (!Stack.empty()) {
    TSearchContext& Top = Stack.back();
    const dirent* E = Top.RecFindHandle ? ::readdir(Top.RecFindHandle) : nullptr;
    if (!E) {
      if (Top.RecFindHandle) ::closedir(Top.RecFindHandle);
      Top.RecFindHandle = nullptr;
      if (FDirectoryProcessedProcessItems->Count() > 0) {
        if (FDirectory) {
          TResultCache& C = **FDirectory;
          ClearResultCache(C);
          C.RecValue.SetUnicodeString(Top.RecDirectory);
          C.RecValueStatus = sOk;
        }
        if (Stops(FDirectoryProcessedProcessItems->ExecuteItems())) return;
      }
      if (Stack.back().RecOnPath) PathGuard.Leave();
      Stack.pop_back();
      continue;
    }
    const std::string_view Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    if (!Pattern.Matches(Name)) continue;
    bool IsDirectory = E->d_type == DT_DIR;
    const bool IsLink = E->d_type == DT_LNK;
    if (IsLink || E->d_type == DT_UNKNOWN) {
      struct stat S {};
      IsDirectory = ::fstatat(::dirfd(Top.RecFindHandle), E->d_name, &S, 0) == 0 && S_ISDIR(S.st_mode);
    }
    Info->SetEntry(Top.RecDirectory, Top.RecNative, Name, IsLink);
    if (!IsDirectory) {
      if (Stops(FFileProcessItems->ExecuteItems())) return;
      continue;
    }
    bool Recurse = Recursive;
    if (FProcessSubdirectories) {
      TResultCache& C = **FProcessSubdirectories;
      ClearResultCache(C);
      C.RecValue.VBoolean = Recurse;
      C.RecValue.VType = bxBoolean;
      C.RecValueStatus = sOk;
    }
    // The list may run a nested walk or anything else: the level is found again afterwards.
    UnicodeString Sub = Stack.back().RecDirectory + u"\\" + OSNameToUnicode(Name);
    if (Stops(FDirectoryProcessItems->ExecuteItems())) return;
    if (FProcessSubdirectories) {
      const TResultCache& C = **FProcessSubdirectories;
      if (C.RecValueStatus == sOk && C.RecValue.VType == bxBoolean) Recurse = C.RecValue.VBoolean;
    }
    if (Recurse) Open(std::move(Sub));
  }
}

// ---- mask matching --------------------------------------------------------------------------------------

TBaseMaskMatchProcessItem::TBaseMaskMatchProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                     TComPtr<IValueProvider> AInputValueProvider)
    : FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)),
      FInputValueProvider(std::move(AInputValueProvider)) {}

namespace Detail {

template <class CharT>
UnicodeString TMaskMatchProcessItemT<CharT>::Mask() const {
  if constexpr (std::is_same_v<CharT, char16_t>) return FMaskTextExtracter.Mask();
  else return AnsiToUnicode(FMaskTextExtracter.Mask());
}

template <class CharT>
void TMaskMatchProcessItemT<CharT>::SetMask(const UnicodeString& Value) {
  FMappings.clear();
  if constexpr (std::is_same_v<CharT, char16_t>) FMaskTextExtracter.SetMask(Value);
  else FMaskTextExtracter.SetMask(UnicodeToAnsi(Value.view()));
}

template <class CharT>
void TMaskMatchProcessItemT<CharT>::AddMapping(const TBits& ABits, PPResultCache Target) {
  // Pushed in front: the list runs from the last "Copy" to the first.
  FMappings.insert(FMappings.begin(), TMapping{FMaskTextExtracter.AddVariable(ABits), Target});
}

template <class CharT>
void TMaskMatchProcessItemT<CharT>::InternalExecute() {
  BasicRefString<CharT> Input;
  // A value that cannot be read matches as the empty text.
  if (FInputValueProvider->GetValue(Input) != sOk) Input = BasicRefString<CharT>();
  if (!FMaskTextExtracter.Match(Input)) return;
  for (const TMapping& M : FMappings) {
    TResultCache& C = **M.RecTarget;
    ClearResultCache(C);
    if constexpr (std::is_same_v<CharT, char16_t>)
      C.RecValue.SetUnicodeString(FMaskTextExtracter.TakeText(M.RecSource));
    else C.RecValue.SetAnsiString(FMaskTextExtracter.TakeText(M.RecSource));
    C.RecValueStatus = sOk;
  }
  FInnerProcessItems->ExecuteItems();
  // The variables hold their text only while the block runs.
  for (const TMapping& M : FMappings) ClearResultCache(**M.RecTarget);
}

template class TMaskMatchProcessItemT<char16_t>;
template class TMaskMatchProcessItemT<char>;

}  // namespace Detail

// ---- script members ---------------------------------------------------------------------------------------

namespace {

constexpr TParameterInfo cDirectoryIterateInfoSelf[] = {
    {u"Self"_us, bxObject, u"TDirectoryIterateInfo"_us, pikSelf, pmRequired}};
constexpr TParameterInfo cProcessInfoSelf[] = {
    {u"Self"_us, bxObject, u"TProcessInfo"_us, pikSelf, pmRequired}};

// The 64-bit values are Int64 to scripts, with the same bits.
template <uint64_t (TDirectoryIterateInfo::*Member)() const>
int64_t AsInt64(TDirectoryIterateInfo* Self) {
  return static_cast<int64_t>((Self->*Member)());
}
template <class T, auto Member>
auto ReadMember(T* Self) {
  return (Self->*Member)();
}

#define VESK_INFO_ROW(Member, Fn)           \
  constinit const auto cInfo##Member##Row = \
      MakeWrapperRow(u"TDirectoryIterateInfo" #Member "Function"_us, cDirectoryIterateInfoSelf, Fn);
VESK_INFO_ROW(Attributes, (&ReadMember<TDirectoryIterateInfo, &TDirectoryIterateInfo::Attributes>))
VESK_INFO_ROW(Filename, (&ReadMember<TDirectoryIterateInfo, &TDirectoryIterateInfo::Filename>))
VESK_INFO_ROW(FilePath, (&ReadMember<TDirectoryIterateInfo, &TDirectoryIterateInfo::FilePath>))
VESK_INFO_ROW(FileSize, &AsInt64<&TDirectoryIterateInfo::FileSize>)
VESK_INFO_ROW(CreationFileTime, &AsInt64<&TDirectoryIterateInfo::CreationFileTime>)
VESK_INFO_ROW(LastAccessFileTime, &AsInt64<&TDirectoryIterateInfo::LastAccessFileTime>)
VESK_INFO_ROW(LastWriteFileTime, &AsInt64<&TDirectoryIterateInfo::LastWriteFileTime>)
#undef VESK_INFO_ROW

#define VESK_PROCESS_ROW(Member)                                                 \
  constinit const auto cProcess##Member##Row =                                   \
      MakeWrapperRow(u"TProcessInfoGet" #Member "Function"_us, cProcessInfoSelf, \
                     &ReadMember<TProcessInfo, &TProcessInfo::Member>);
VESK_PROCESS_ROW(ProcessHandle)
VESK_PROCESS_ROW(ProcessID)
VESK_PROCESS_ROW(ThreadHandle)
VESK_PROCESS_ROW(ThreadID)
VESK_PROCESS_ROW(ExitCode)
#undef VESK_PROCESS_ROW

// In registration order, with the script names.
constinit const TFunctionClass* const cInfoFunctions[] = {
    &cInfoAttributesRow.Class,       &cInfoFilenameRow.Class,         &cInfoFilePathRow.Class,
    &cInfoFileSizeRow.Class,         &cInfoCreationFileTimeRow.Class, &cInfoLastAccessFileTimeRow.Class,
    &cInfoLastWriteFileTimeRow.Class};
constinit const TFunctionClass* const cProcessProperties[] = {
    &cProcessProcessHandleRow.Class, &cProcessProcessIDRow.Class, &cProcessThreadHandleRow.Class,
    &cProcessThreadIDRow.Class, &cProcessExitCodeRow.Class};
constexpr const char16_t* cNames[SysUtils::TRegInfo::Count] = {
    u"Attributes",       u"Filename",           u"FilePath",          u"FileSize",
    u"CreationFileTime", u"LastAccessFileTime", u"LastWriteFileTime", u"ProcessHandle",
    u"ProcessID",        u"ThreadHandle",       u"ThreadID",          u"ExitCode"};

}  // namespace

void InitSysUtilsRegNames(SysUtils::TRegInfo& Names) {
  for (int I = 0; I < SysUtils::TRegInfo::Count; ++I) Names.RecNames[I] = UnicodeString(cNames[I]);
}

void RegisterSysUtilsObjectFunctions(TIdentifierRegister& Register,
                                     TStructuredTypeIdentifierRegistration& TypeRegistration,
                                     const SysUtils::TRegInfo& Names) {
  const auto InfoType = TypeRegistration.GetTDirectoryIterateInfo(TDirectoryIterateInfo::StaticClass());
  int I = 0;
  for (const TFunctionClass* F : cInfoFunctions)
    Register.AddObjectFunction(Names.RecNames[I++], InfoType, *F);
  const auto ProcessType = TypeRegistration.GetTProcessInfo(TProcessInfo::StaticClass());
  for (const TFunctionClass* F : cProcessProperties)
    Register.AddObjectProperty(Names.RecNames[I++], ProcessType, F, nullptr);
}

}  // namespace Vesk
