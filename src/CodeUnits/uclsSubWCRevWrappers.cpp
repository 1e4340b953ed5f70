// The working-copy revision component over Subversion, and its 21 script members.
//
// The component runs "svn info", "svn status" and "svn propget", each with --xml and
// --non-interactive, from an argument vector (never a shell) with "--" before the script's path, so
// that no path can become an option; it reads their output with the document layer's safe settings.
// A path that is no working copy (svn fails) gives IsSvnItem False and empty variants, never an error.
// Files count for the revisions; folders too when asked ("folders"), or when there are no files.
#include "CodeUnits/uclsSubWCRevWrappers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Variants/VtableDispatch.h"
#include "Platform/Xml/MsXml.h"
#include "TypeLibs/utlbSubWCRev.h"
#include "Utils/uclsSysUtils.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Declared for posix_spawnp, which receives it so that svn runs with this process's environment.
extern char** environ;

namespace Vesk {
namespace SubWCRevWrappers {
namespace {

// This unit's name serves twice: once to build the member name record, and once for the reader
// that registration checks against.
constexpr const char16_t* cUnitName = u"uclsSubWCRevWrappers";
// More than any working copy's report: a larger one is cut, and then does not parse.
constexpr std::size_t cMaxOutput = 256u << 20;

// Runs svn with Args; its standard output when it exits with 0, nothing otherwise.
bool RunSvn(const std::vector<std::string>& Args, std::string& Output) {
  // argv[0] is "svn", and the vector ends with the null pointer that exec requires. The
  // const_casts only satisfy posix_spawn's signature; the strings stay owned by Args until this
  // call returns.
  std::vector<char*> Argv{const_cast<char*>("svn")};
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  int Pipe[2];
  // Both pipe ends are close-on-exec, so the child keeps only the copy duplicated onto its
  // standard output and not the originals.
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Standard input and standard error both go to /dev/null, so svn reads no input and its messages
  // never reach Output or the caller's terminal.
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  // posix_spawnp looks svn up on PATH.
  const int Spawned = ::posix_spawnp(&Pid, "svn", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  Output.clear();
  // When svn could not be started, the read end is closed and there is no child to wait for.
  if (Spawned != 0) {
    ::close(Pipe[0]);
    return false;
  }
  char Buffer[65536];
  // Reads until end-of-file, retrying on EINTR. Data past cMaxOutput is still read but dropped, so
  // svn is not left blocked on a full pipe.
  for (;;) {
    const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    if (Output.size() < cMaxOutput) Output.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Pipe[0]);
  int Status = 0;
  // waitpid is retried on EINTR so the child is always reaped. Only a normal exit with status 0
  // counts as success; a signal or a non-zero code gives false, even though Output may hold text.
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// svn's XML, read under the document layer's safe defaults; null when it does not parse.
TComPtr<MsXml::IXMLDOMDocument3> ParsedXml(const std::string& Text) {
  // A new DOM document is made for each call; when parsing fails the result is a null pointer,
  // which every caller tests.
  auto Doc = MsXml::NewDomDocument();
  if (!Doc->loadXML(U(Text))) return {};
  return Doc;
}

UnicodeString Attribute(MsXml::IXMLDOMNode* Node, const char16_t* Name) {
  // A node that is not an element gives an empty string, and so does a missing attribute, whose
  // value comes back null.
  auto E = Supports<MsXml::IXMLDOMElement>(TComPtr<MsXml::IXMLDOMNode>(Node));
  if (!E) return {};
  const Variant V = E->getAttribute(Name);
  return V.IsNull() ? UnicodeString() : V.AsUnicodeString();
}
UnicodeString TextOf(MsXml::IXMLDOMNode* Node, const char16_t* Query) {
  // Query is an XPath expression relative to Node; when nothing matches, the result is an empty
  // string.
  auto Found = Node->selectSingleNode(Query);
  return Found ? Found->text() : UnicodeString();
}
int32_t Number(const UnicodeString& Text) {
  // -1 stands for "no revision": empty or non-numeric text gives it, and the revision loop skips
  // such values.
  int32_t N = 0;
  return TryStrToInt(Text.view(), N) ? N : -1;
}

// "2026-12-16T07:00:00.123456Z" as "2026/12/16 07:00:00".
UnicodeString DateText(const UnicodeString& Iso) {
  std::u16string S(Iso.view());
  // Text shorter than 19 characters is returned as it is. Otherwise characters 4 and 7 (the
  // dashes) become slashes and character 10 (the T) becomes a space, and the fractional seconds
  // and the zone are dropped.
  if (S.size() < 19) return Iso;
  S = S.substr(0, 19);
  S[4] = S[7] = u'/';
  S[10] = u' ';
  return UnicodeString(S);
}

// An externals definition is fixed when each of its lines names a revision ("-r N" or "@N").
bool AllFixed(const UnicodeString& Definition) {
  // Works on the UTF-8 text one line at a time, with trailing whitespace removed; blank lines and
  // '#' lines are skipped. A "-r" anywhere in a line, or an '@' directly followed by a digit,
  // makes the line fixed. So "^/lib@123 lib" is fixed, "^/lib lib" is not, and an empty definition
  // counts as fixed.
  const std::string Text = UnicodeToUTF8(Definition.view());
  std::size_t At = 0;
  while (At < Text.size()) {
    std::size_t End = Text.find('\n', At);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(At, End - At);
    At = End + 1;
    while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.back()))) Line.pop_back();
    if (Line.empty() || Line[0] == '#') continue;
    bool Fixed = Line.find("-r") != std::string::npos;
    for (std::size_t P = Line.find('@'); !Fixed && P != std::string::npos; P = Line.find('@', P + 1))
      Fixed = P + 1 < Line.size() && std::isdigit(static_cast<unsigned char>(Line[P + 1]));
    if (!Fixed) return false;
  }
  return true;
}

// Keeps the outcome of the last GetWCInfo call in FState, and every getter only reads it; before
// any call, the getters report a path that is no working copy.
class TSubWCRev final : public TVtableDispatchObject, public virtual ISubWCRev {
  VESK_CLASS(TSubWCRev, TVtableDispatchObject)

 public:
  void GetWCInfo(const UnicodeString& WcPath, bool Folders, bool Externals) override {
    // The same as GetWCInfo2 with ExternalsNoMixed false, so externals count for the mixed
    // revisions.
    GetWCInfo2(WcPath, Folders, Externals, false);
  }
  void GetWCInfo2(const UnicodeString& WcPath, bool Folders, bool Externals, bool ExternalsNoMixed) override {
    // Resetting first means every early return below leaves IsSvnItem False and carries nothing
    // over from an earlier call.
    FState = TState{};
    const std::string Path = NativeFileName(WcPath);
    std::string Output;
    // -R makes svn report every item below the path, one entry each.
    std::vector<std::string> InfoArgs{"info", "--xml", "--non-interactive", "-R"};
    if (Externals) InfoArgs.push_back("--include-externals");
    InfoArgs.insert(InfoArgs.end(), {"--", Path});
    if (!RunSvn(InfoArgs, Output)) return;
    auto Info = ParsedXml(Output);
    if (!Info) return;
    auto Entries = Info->selectNodes(u"/info/entry");
    // svn can succeed and still report no entry; that case also counts as no working copy.
    if (Entries->length() == 0) return;
    FState.IsSvnItem = true;
    // The URL, the lock and the repository root are taken from the first entry only.
    auto First = Entries->item(0);
    FState.Url = TextOf(First.Get(), u"url");
    // The copy counts as tagged when the URL contains "/tags/" anywhere, for example
    // ".../tags/1.0/src".
    FState.IsWcTagged = FState.Url.view().find(u"/tags/") != std::u16string_view::npos;
    if (auto Lock = First->selectSingleNode(u"lock")) {
      FState.IsLocked = true;
      FState.LockOwner = TextOf(Lock.Get(), u"owner");
      FState.LockComment = TextOf(Lock.Get(), u"comment");
      FState.LockCreationDate = DateText(TextOf(Lock.Get(), u"created"));
    }
    bool AnyFile = false;
    // Whether any entry is a file decides the filter below: when files are present, folders are
    // skipped unless Folders is set; when there are none, folders count anyway.
    for (int32_t K = 0; K < Entries->length(); ++K) AnyFile |= Attribute(Entries->item(K).Get(), u"kind") == u"file";
    // Externals do not count for the mixed revisions when so asked: their entries are not below the
    // working copy's own root URL.
    const UnicodeString Root = TextOf(First.Get(), u"repository/root");
    // An entry whose repository root differs from the first entry's is taken as an external.
    for (int32_t K = 0; K < Entries->length(); ++K) {
      auto Entry = Entries->item(K);
      if (AnyFile && !Folders && Attribute(Entry.Get(), u"kind") != u"file") continue;
      const int32_t Updated = Number(Attribute(Entry.Get(), u"revision"));
      auto Commit = Entry->selectSingleNode(u"commit");
      const int32_t Committed = Commit ? Number(Attribute(Commit.Get(), u"revision")) : -1;
      const bool External = TextOf(Entry.Get(), u"repository/root") != Root;
      // MinRev starts at -1 as "unset". Counted revisions 5, 7 and 6 give MinRev 5 and MaxRev 7.
      // With ExternalsNoMixed, externals are left out of these two but still take part in Revision
      // below.
      if (Updated >= 0 && !(ExternalsNoMixed && External)) {
        FState.MinRev = FState.MinRev < 0 ? Updated : std::min(FState.MinRev, Updated);
        FState.MaxRev = std::max(FState.MaxRev, Updated);
      }
      // Revision becomes the highest last-changed revision among the counted entries, together
      // with that commit's author and date. An entry without a commit element gives -1 and never
      // beats the starting 0.
      if (Committed > FState.Revision) {
        FState.Revision = Committed;
        FState.Author = TextOf(Commit.Get(), u"author");
        FState.Date = DateText(TextOf(Commit.Get(), u"date"));
      }
    }
    // Status runs after info, so a working copy whose status run fails keeps IsSvnItem True with
    // both status flags False.
    std::vector<std::string> StatusArgs{"status", "--xml", "--non-interactive"};
    if (!Externals) StatusArgs.push_back("--ignore-externals");
    StatusArgs.insert(StatusArgs.end(), {"--", Path});
    if (RunSvn(StatusArgs, Output))
      if (auto Status = ParsedXml(Output)) {
        auto Items = Status->selectNodes(u"//wc-status");
        for (int32_t K = 0; K < Items->length(); ++K) {
          const UnicodeString Item = Attribute(Items->item(K).Get(), u"item");
          const UnicodeString Props = Attribute(Items->item(K).Get(), u"props");
          // An item state other than normal, external, ignored or none (for example "added" or
          // "missing") counts as a modification, and so do modified or conflicted properties.
          // Unversioned items only set HasUnversioned.
          if (Item == u"unversioned") FState.HasUnversioned = true;
          else if ((Item != u"normal" && Item != u"external" && Item != u"ignored" && Item != u"none") ||
                   Props == u"modified" || Props == u"conflicted")
            FState.HasModifications = true;
        }
      }
    // NeedsLocking becomes True when any item below the path carries svn:needs-lock; a failed run
    // leaves it False.
    if (RunSvn({"propget", "--xml", "--non-interactive", "-R", "svn:needs-lock", "--", Path}, Output))
      if (auto Props = ParsedXml(Output)) FState.NeedsLocking = Props->selectNodes(u"//property")->length() > 0;
    // Every svn:externals definition must be fixed. AllExternalsFixed starts True, so a working
    // copy with no externals, or a failed run, reports True.
    if (RunSvn({"propget", "--xml", "--non-interactive", "-R", "svn:externals", "--", Path}, Output))
      if (auto Props = ParsedXml(Output)) {
        auto Definitions = Props->selectNodes(u"//property");
        for (int32_t K = 0; K < Definitions->length(); ++K)
          FState.AllExternalsFixed &= AllFixed(Definitions->item(K)->text());
      }
  }
  // The Variant getters answer an empty Variant, not zero or empty text, when the last path
  // examined was no working copy.
  Variant Revision() override { return FState.IsSvnItem ? Variant(FState.Revision) : Variant(); }
  Variant MinRev() override { return FState.IsSvnItem ? Variant(FState.MinRev) : Variant(); }
  Variant MaxRev() override { return FState.IsSvnItem ? Variant(FState.MaxRev) : Variant(); }
  Variant Date() override { return Text(FState.Date); }
  Variant Url() override { return Text(FState.Url); }
  Variant Author() override { return Text(FState.Author); }
  bool HasModifications() override { return FState.HasModifications; }
  bool HasUnversioned() override { return FState.HasUnversioned; }
  // Compares the recorded extremes, so a single revision everywhere gives False.
  bool HasMixedRevisions() override { return FState.IsSvnItem && FState.MinRev != FState.MaxRev; }
  bool HaveExternalsAllFixedRevision() override { return FState.AllExternalsFixed; }
  bool IsWcTagged() override { return FState.IsWcTagged; }
  bool IsSvnItem() override { return FState.IsSvnItem; }
  bool NeedsLocking() override { return FState.NeedsLocking; }
  bool IsLocked() override { return FState.IsLocked; }
  // The lock details are reported only when the first entry had a lock element.
  Variant LockCreationDate() override { return FState.IsLocked ? Text(FState.LockCreationDate) : Variant(); }
  Variant LockOwner() override { return FState.IsLocked ? Text(FState.LockOwner) : Variant(); }
  Variant LockComment() override { return FState.IsLocked ? Text(FState.LockComment) : Variant(); }

 private:
  Variant Text(const UnicodeString& S) const { return FState.IsSvnItem ? Variant(S) : Variant(); }

  // The defaults are exactly what a path that is no working copy reports; MinRev -1 marks that no
  // revision has been counted yet.
  struct TState {
    bool IsSvnItem = false;
    int32_t Revision = 0;
    int32_t MinRev = -1;
    int32_t MaxRev = 0;
    UnicodeString Date, Url, Author, LockCreationDate, LockOwner, LockComment;
    bool HasModifications = false, HasUnversioned = false, IsWcTagged = false, NeedsLocking = false,
         IsLocked = false, AllExternalsFixed = true;
  };
  TState FState;
};

// ---- the members ---------------------------------------------------------------------------------------

using namespace Bindings;
using TComponent = TComPtr<ISubWCRev>;
// A Boolean argument whose script type name is WordBool, the type under which the interface's
// flags appear to scripts.
template <TRowName N>
inline constexpr TParamSpec WordBool = Arg<N, u"WordBool", bxBoolean>;

void GetWCInfoF(TComponent C, TExact<UnicodeString> Path, bool Folders, bool Externals) {
  C->GetWCInfo(Path.Value, Folders, Externals);
}
void GetWCInfo2F(TComponent C, TExact<UnicodeString> Path, bool Folders, bool Externals, bool NoMixed) {
  C->GetWCInfo2(Path.Value, Folders, Externals, NoMixed);
}
// Boxed turns each Variant getter into a property by converting its result with
// VariantToBoxedValue; Flag below does the same for the Boolean getters without any conversion.
template <Variant (ISubWCRev::*Get)()>
TBoxedValue Boxed(TComponent C) {
  TBoxedValue Box;
  VariantToBoxedValue((C.Get()->*Get)(), Box, true);
  return Box;
}
template <bool (ISubWCRev::*Get)()>
bool Flag(TComponent C) {
  return (C.Get()->*Get)();
}
// The class argument only selects CoSubWCRev; both creators hand back the component that
// CoSubWCRev makes.
TComPtr<ISubWCRev> CreateF(TClassOf<CoSubWCRev>) { return CoSubWCRev::Create(); }
TComPtr<ISubWCRev> CreateRemoteF(TClassOf<CoSubWCRev>, TExact<UnicodeString> MachineName) {
  return CoSubWCRev::CreateRemote(MachineName.Value);
}

using TRows = TMembersOf<ISubWCRev>;
using I = ISubWCRev;
// The order of these rows, followed by cCreators, must match the unit's name record: 2 procedures
// and 17 properties here, plus 2 creators, make the 21 checked below.
constinit const TClassMember cMembers[] = {
    TRows::Procedure<u"GetWCInfo", &GetWCInfoF, Arg<u"wcPath", u"WideString", bxUnicodeString>, WordBool<u"folders">,
                     WordBool<u"externals">>(),
    TRows::Procedure<u"GetWCInfo2", &GetWCInfo2F, Arg<u"wcPath", u"WideString", bxUnicodeString>,
                     WordBool<u"folders">, WordBool<u"externals">, WordBool<u"externalsNoMixed">>(),
    TRows::Property<u"Revision", &Boxed<&I::Revision>>(),
    TRows::Property<u"MinRev", &Boxed<&I::MinRev>>(),
    TRows::Property<u"MaxRev", &Boxed<&I::MaxRev>>(),
    TRows::Property<u"Date", &Boxed<&I::Date>>(),
    TRows::Property<u"Url", &Boxed<&I::Url>>(),
    TRows::Property<u"Author", &Boxed<&I::Author>>(),
    TRows::Property<u"HasModifications", &Flag<&I::HasModifications>>(),
    TRows::Property<u"HasUnversioned", &Flag<&I::HasUnversioned>>(),
    TRows::Property<u"HasMixedRevisions", &Flag<&I::HasMixedRevisions>>(),
    TRows::Property<u"HaveExternalsAllFixedRevision", &Flag<&I::HaveExternalsAllFixedRevision>>(),
    TRows::Property<u"IsWcTagged", &Flag<&I::IsWcTagged>>(),
    TRows::Property<u"IsSvnItem", &Flag<&I::IsSvnItem>>(),
    TRows::Property<u"NeedsLocking", &Flag<&I::NeedsLocking>>(),
    TRows::Property<u"IsLocked", &Flag<&I::IsLocked>>(),
    TRows::Property<u"LockCreationDate", &Boxed<&I::LockCreationDate>>(),
    TRows::Property<u"LockOwner", &Boxed<&I::LockOwner>>(),
    TRows::Property<u"LockComment", &Boxed<&I::LockComment>>(),
};
constinit const TClassMember cCreators[] = {
    TMembersOf<CoSubWCRev>::ClassFunction<u"Create", &CreateF>(),
    TMembersOf<CoSubWCRev>::ClassFunction<u"CreateRemote", &CreateRemoteF, u"MachineName">(),
};

// The chain ISubWCRev, IDispatch, IInterfaceTypeInfo lets the bindings describe the interface
// together with its ancestors.
const TInterfaceTypeInfo cIDispatchInfo{u"IDispatch", IDispatch::IID, &IInterfaceTypeInfo};
const TInterfaceTypeInfo cISubWCRevInfo{u"ISubWCRev", ISubWCRev::IID, &cIDispatchInfo};

}  // namespace
}  // namespace SubWCRevWrappers

// Specialized so that the bindings find cISubWCRevInfo wherever they need the type of ISubWCRev.
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<ISubWCRev>() noexcept {
  return &SubWCRevWrappers::cISubWCRevInfo;
}

namespace SubWCRevWrappers {
namespace {
constexpr Bindings::TClassBlock cBlocks[] = {
    Bindings::Bound<cMembers>(Bindings::TypeOf<ISubWCRev>),
    Bindings::Bound<cCreators>(Bindings::TypeOf<CoSubWCRev>),
};
// Adding or removing a row in either table stops compilation until this count and the header's
// count of 21 are changed as well.
static_assert(Bindings::PositionCount(cBlocks) == 21, "the member tables do not match the name record");

// The names are derived from the blocks themselves, in block order, under this unit's name.
const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }
}  // namespace
}  // namespace SubWCRevWrappers

void RegisterSubWCRevClass() {
  // call_once runs the registration once, however many callers arrive. MsXml classes are
  // registered first because GetWCInfo2 parses svn's output through MsXml documents.
  static std::once_flag Once;
  std::call_once(Once, [] {
    MsXml::RegisterMsXmlClasses();
    RegisterComClass(SubWCRev::CLASS_SubWCRev, SubWCRev::cProgId, []() -> TComPtr<IInterface> {
      return MakeInterfaced<SubWCRevWrappers::TSubWCRev, ISubWCRev>();
    });
  });
}

void InitSubWCRevRegNames(TRegInfo& Info) { Info.RecNames = SubWCRevWrappers::Names(); }

// Registers the component's class first, then binds both blocks while reading their names from
// Info under this unit's name; Done is called only after all blocks have been read.
void RegisterSubWCRevWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  RegisterSubWCRevClass();
  TRegNameReader Reader(Info, SubWCRevWrappers::cUnitName);
  Bindings::RegisterBlocks(R, STR, Reader, SubWCRevWrappers::cBlocks);
  Reader.Done();
}

}  // namespace Vesk
