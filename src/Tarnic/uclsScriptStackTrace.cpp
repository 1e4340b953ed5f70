#include "Tarnic/uclsScriptStackTrace.h"

#include <memory>
#include <mutex>
#include <new>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/ucstTarnicMessages.h"
#include "Utils/uclsRecordAllocationUtils.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// A trace deeper than this ends with one cut line: the text stays bounded whatever the recursion.
constexpr int32_t cMaxTraceLines = 100;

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

thread_local PScriptStackRecord GScriptStackHead = nullptr;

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

PScriptStackRecord PushScriptStack(PScriptStackRecord Head) noexcept {
  return std::exchange(GScriptStackHead, Head);
}

void SetScriptStack(PScriptStackRecord Head) noexcept { GScriptStackHead = Head; }

PScriptStackRecord CurrentScriptStack() noexcept { return GScriptStackHead; }

PScriptStackRecord CaptureScriptStack() noexcept {
  PScriptStackRecord Head = GScriptStackHead;
  if (Head) Head->RecRefCnt.fetch_add(1, std::memory_order_relaxed);
  return Head;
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
  UnicodeString Text;
  int32_t Lines = 0;
  for (PScriptStackRecord Entry = Info; Entry; Entry = NextFrame(Entry)) {
    if (Lines > 0) Text += u"\r\n";
    if (++Lines > cMaxTraceLines) {
      Text += STraceCut;
      break;
    }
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

void TStackBuilderProcessItem::Execute() {
  auto* Entry = new TScriptStackRecord{{1}, FScriptStackInfo, GScriptStackHead};
  GScriptStackHead = Entry;
  struct TPop {
    PScriptStackRecord FEntry;
    ~TPop() {
      GScriptStackHead = FEntry->RecPrevious;
      // Only this thread captures its own entries, so a count of 1 cannot grow behind our back.
      if (FEntry->RecRefCnt.load(std::memory_order_acquire) == 1) {
        delete FEntry;
        return;
      }
      // Captured: from now on the entry keeps its position and its caller alive itself. The references
      // are taken before our count goes, because a holder on another thread may release it meanwhile.
      AddInfoRef(FEntry->RecInfo);
      if (FEntry->RecPrevious) FEntry->RecPrevious->RecRefCnt.fetch_add(1, std::memory_order_relaxed);
      ReleaseScriptStack(FEntry);
    }
  } Pop{Entry};
  FInnerProcessItem->Execute();
}

}  // namespace Vesk
