#include "Tarnic/uclsScriptStackTrace.h"

#include <algorithm>
#include <exception>
#include <ios>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/uclsExceptions.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsRecordAllocationUtils.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// A deeper trace gives this many of its innermost and of its outermost positions.
constexpr int32_t cInnermostLines = 50;
constexpr int32_t cOutermostLines = 50;

// The frames' catch clauses rely on these: a stream's failure is a runtime error, and the system's own
// exceptions are of neither family.
static_assert(std::is_base_of_v<std::runtime_error, std::ios_base::failure>);
static_assert(!std::is_base_of_v<std::logic_error, Exception> &&
              !std::is_base_of_v<std::runtime_error, Exception>);

class TScriptStackInfoRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TScriptStackInfoRecordAllocater, TRecordAllocater)
  TScriptStackInfoRecordAllocater()
      : TRecordAllocater(sizeof(TScriptStackInfoRecord), 65536, alNativeSize, plGlobal,
                         TRecordFinalizer::Destroying<TScriptStackInfoRecord>()) {}
  PScriptStackInfoRecord NewInfo() { return static_cast<PScriptStackInfoRecord>(New()); }

 protected:
  void InitRecord(void* Data) override { ::new (Data) TScriptStackInfoRecord{}; }
};

std::mutex GPoolLock;
// Guarded by GPoolLock. Made on the first installation and kept when the trace is uninstalled: an
// exception that outlives the trace still holds entries that point into it.
std::unique_ptr<TScriptStackInfoRecordAllocater> GPool;
std::atomic<bool> GInstalled{false};

thread_local PScriptStackFrame GScriptStackHead = nullptr;

void* CaptureHook() noexcept { return CaptureScriptStack(); }
void ShareHook(void* Info) noexcept { ShareScriptStack(static_cast<PScriptStackRecord>(Info)); }
void ReleaseHook(void* Info) noexcept { ReleaseScriptStack(static_cast<PScriptStackRecord>(Info)); }
UnicodeString TextHook(void* Info) { return FormatScriptStack(static_cast<PScriptStackRecord>(Info)); }

constexpr TExceptionStackInfoHooks cScriptStackHooks{&CaptureHook, &ShareHook, &ReleaseHook, &TextHook};

void AddInfoRef(PScriptStackInfoRecord Info) noexcept {
  Info->RecRefCnt.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseInfo(PScriptStackInfoRecord Info) noexcept {
  if (Info->RecRefCnt.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard Lock(GPoolLock);
  GPool->Release(Info);
}

// The entry that follows Entry in the text: the caller of the block of Entry's element.
PScriptStackRecord NextFrame(PScriptStackRecord Entry) noexcept {
  while (Entry) {
    const bool BlockLevel = Entry->RecInfo->RecBlockNestingLevel == 0;
    Entry = Entry->RecPrevious;
    if (BlockLevel) break;
  }
  return Entry;
}

}  // namespace

void InstallScriptStackTrace() {
  if (GInstalled.load(std::memory_order_acquire)) return;
  {
    std::lock_guard Lock(GPoolLock);
    if (!GPool) GPool = New<TScriptStackInfoRecordAllocater>();
  }
  SetExceptionStackInfoHooks(&cScriptStackHooks);
  GInstalled.store(true, std::memory_order_release);
}

void UninstallScriptStackTrace() {
  if (!GInstalled.load(std::memory_order_acquire)) return;
  if (GetExceptionStackInfoHooks() == &cScriptStackHooks) SetExceptionStackInfoHooks(nullptr);
  GInstalled.store(false, std::memory_order_release);
}

bool ScriptStackInfoEnabled() noexcept { return GInstalled.load(std::memory_order_acquire); }

bool ScriptStackTraceInstalled() noexcept {
  return ScriptStackInfoEnabled() && GetExceptionStackInfoHooks() == &cScriptStackHooks;
}

PScriptStackInfoRecord NewScriptStackInfo(const UnicodeString& Filename, int32_t LineNumber, int32_t Column) {
  if (!ScriptStackInfoEnabled()) throw EInvalidOperation(SInvalidOperation);
  std::lock_guard Lock(GPoolLock);
  PScriptStackInfoRecord Info = GPool->NewInfo();
  Info->RecFilename = Filename;
  Info->RecLineNumber = LineNumber;
  Info->RecColumn = Column;
  return Info;
}

PScriptStackFrame CurrentScriptStack() noexcept { return GScriptStackHead; }

PScriptStackRecord CaptureScriptStack() noexcept {
  PScriptStackFrame Frame = GScriptStackHead;
  if (!Frame) return nullptr;
  // Copies the frames from the innermost outwards until one that was captured before (whose callers
  // all were too), so that a stack is copied once however many exceptions it sees. Iterative, so
  // that a deep recursion cannot exhaust the native stack here either.
  PScriptStackRecord Innermost = nullptr;
  PScriptStackRecord* Link = &Innermost;
  for (; Frame && !Frame->RecCaptured; Frame = Frame->RecCaller) {
    auto* Entry = new (std::nothrow) TScriptStackRecord{{1}, Frame->RecInfo, nullptr};
    if (!Entry) break;  // memory exhausted: the capture ends at the frames copied so far
    AddInfoRef(Frame->RecInfo);
    Frame->RecCaptured = Entry;
    *Link = Entry;
    if (Link != &Innermost) Entry->RecRefCnt.fetch_add(1, std::memory_order_relaxed);  // its callee's
    Link = &Entry->RecPrevious;
  }
  if (Frame && Frame->RecCaptured) {
    *Link = Frame->RecCaptured;
    if (Link != &Innermost) ShareScriptStack(Frame->RecCaptured);
  }
  ShareScriptStack(Innermost);
  return Innermost;
}

void ShareScriptStack(PScriptStackRecord Info) noexcept {
  if (Info) Info->RecRefCnt.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseScriptStack(PScriptStackRecord Info) noexcept {
  // Iterative along RecPrevious, so that a deep recursion's chain cannot exhaust the native stack.
  while (Info && Info->RecRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    PScriptStackRecord Previous = Info->RecPrevious;
    ReleaseInfo(Info->RecInfo);
    delete Info;
    Info = Previous;
  }
}

UnicodeString FormatScriptStack(PScriptStackRecord Info) {
  // The innermost positions say where it failed, the outermost how the run got there: a trace longer
  // than both gives those and counts the rest, so that its text stays bounded whatever the recursion.
  int32_t Lines = 0;
  for (PScriptStackRecord Entry = Info; Entry; Entry = NextFrame(Entry)) ++Lines;
  const int32_t LeftOut = std::max(0, Lines - cInnermostLines - cOutermostLines);
  UnicodeString Text;
  int32_t Line = 0;
  for (PScriptStackRecord Entry = Info; Entry; Entry = NextFrame(Entry), ++Line) {
    if (LeftOut > 0 && Line >= cInnermostLines && Line < cInnermostLines + LeftOut) {
      if (Line == cInnermostLines) {
        Text += u"\r\n";
        Text += Format(STraceCut, {LeftOut});
      }
      continue;
    }
    if (Line > 0) Text += u"\r\n";
    const PScriptStackInfoRecord I = Entry->RecInfo;
    Text += Format(SScriptPosition, {I->RecFilename, I->RecLineNumber, I->RecColumn});
  }
  return Text;
}

PScriptStackRecord ExceptionScriptStack(const Exception& E) noexcept {
  return E.StackInfoHooks() == &cScriptStackHooks ? static_cast<PScriptStackRecord>(E.StackInfo()) : nullptr;
}

TStackBuilderProcessItem::TStackBuilderProcessItem(TComPtr<IProcessItem> ProcessItem,
                                                   PScriptStackInfoRecord ScriptStackInfo)
    : FInnerProcessItem(std::move(ProcessItem)), FScriptStackInfo(ScriptStackInfo) {
  AddInfoRef(FScriptStackInfo);
}

TStackBuilderProcessItem::~TStackBuilderProcessItem() { ReleaseInfo(FScriptStackInfo); }

// Every statement of a traced run passes here: the compiler's guess at the inner item's class (a test
// and a branch per statement) never pays, since that class is seldom this one.
[[gnu::optimize("no-devirtualize-speculatively")]] void TStackBuilderProcessItem::Execute() {
  struct TPush {
    TScriptStackFrame FFrame;
    ~TPush() {
      GScriptStackHead = FFrame.RecCaller;
      if (FFrame.RecCaptured) ReleaseScriptStack(FFrame.RecCaptured);
    }
  } Push{{FScriptStackInfo, GScriptStackHead, nullptr}};
  GScriptStackHead = &Push.FFrame;
  // A standard library exception is turned into the system's while this statement's frame still
  // stands, so that it carries the position and handlers catch it. The clauses name the families that
  // the library raises where a statement's work can fail (memory, streams and the system, ranges and
  // lengths), from which none of the system's own exceptions derive: those unwind through every frame
  // without a catch and a rethrow, and every clause is a type test in every frame they pass. Any other
  // exception of std::exception alone (a programming fault such as std::bad_variant_access, or another
  // library's) is turned into the system's where a handler catches it.
  try {
    FInnerProcessItem->Execute();
  } catch (const std::runtime_error& E) {  // std::system_error and std::ios_base::failure among them
    RaiseAsSystemException(E);
  } catch (const std::logic_error& E) {
    RaiseAsSystemException(E);
  } catch (const std::bad_alloc& E) {
    RaiseAsSystemException(E);
  }
}

}  // namespace Vesk
