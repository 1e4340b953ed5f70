// The script position trace: for an exception raised while a script runs, which script elements were
// executing, one line per active process block ("file (line: n, column: m)").
//
// While the trace is installed, loaders record the position of each element they build and wrap the
// item in a TStackBuilderProcessItem, which pushes a frame with that position on a stack of the
// executing thread while the item runs. The frame lives on the native stack of Execute: running a
// statement allocates nothing. Every exception made on a thread captures that thread's stack as it
// stands (through the exception stack-information hooks): the capture copies the frames into
// reference-counted heap entries, which stay alive after the items have returned and may be
// formatted and released on another thread. A frame remembers its copy, so that later captures under
// the same frame share it instead of copying again.
//
// Reference rules:
//   1. NewScriptStackInfo hands out an info record with count 0; each builder that stores it adds one.
//   2. A frame holds no reference to its info or to its caller: the running builder and the outer
//      frames keep them alive.
//   3. A heap entry holds one reference to its info and one to its previous entry.
//   4. A capture makes the heap entries its frames lack (each with one count held by its frame) and
//      adds one count to the innermost entry. A builder that pops its frame drops the frame's count
//      on the frame's entry, if it has one.
//   5. Releasing an entry drops its count; at 0 it drops its info reference (back to the pool at 0),
//      releases its previous entry by this same rule, and is freed.
// Counts change atomically; the one lock guards only the info pool.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

// The script position of one loaded element.
struct TScriptStackInfoRecord {
  std::atomic<int32_t> RecRefCnt;
  // 0 for an element directly in the body of a program, library, procedure, function, task or
  // accessor; one more per enclosing statement list.
  int32_t RecBlockNestingLevel;
  UnicodeString RecFilename;
  int32_t RecLineNumber;
  int32_t RecColumn;
};
using PScriptStackInfoRecord = TScriptStackInfoRecord*;

// One entry of a captured script stack (a plain heap block).
struct TScriptStackRecord {
  std::atomic<int32_t> RecRefCnt;
  PScriptStackInfoRecord RecInfo;
  TScriptStackRecord* RecPrevious;
};
using PScriptStackRecord = TScriptStackRecord*;

// One frame of a thread's live script stack, on the native stack of the builder that runs.
struct TScriptStackFrame {
  PScriptStackInfoRecord RecInfo;
  TScriptStackFrame* RecCaller;
  // The heap entry that a capture made of this frame, or null.
  PScriptStackRecord RecCaptured;
};
using PScriptStackFrame = TScriptStackFrame*;

// Installs the trace once (main thread, before loading); a second call does nothing.
void InstallScriptStackTrace();
// Removes it (main thread, after the loaded program is released); nothing when not installed. The
// position pool stays: exceptions made while the trace was installed may still hold positions.
void UninstallScriptStackTrace();
// True while installed: only then do loaders record positions and wrap items.
bool ScriptStackInfoEnabled() noexcept;
// True when installed and the exception hooks are still this trace's: only then is an exception's
// stack information a PScriptStackRecord.
bool ScriptStackTraceInstalled() noexcept;

// A position record from the pool, count 0, nesting level 0. Requires the trace installed.
PScriptStackInfoRecord NewScriptStackInfo(const UnicodeString& Filename, int32_t LineNumber, int32_t Column);
// The thread's innermost frame.
PScriptStackFrame CurrentScriptStack() noexcept;

// The hooks: capture (rule 4: the innermost entry with one more count, or null), share (one more
// count), text and release (rule 5; null is ignored).
PScriptStackRecord CaptureScriptStack() noexcept;
void ShareScriptStack(PScriptStackRecord Info) noexcept;
UnicodeString FormatScriptStack(PScriptStackRecord Info);
void ReleaseScriptStack(PScriptStackRecord Info) noexcept;

// The captured script stack of an exception, when it has one made by this trace.
PScriptStackRecord ExceptionScriptStack(const Exception& E) noexcept;

// Pushes its position while the wrapped item runs.
class TStackBuilderProcessItem : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TStackBuilderProcessItem, TInterfacedObject)
  // ScriptStackInfo is never null.
  TStackBuilderProcessItem(TComPtr<IProcessItem> ProcessItem, PScriptStackInfoRecord ScriptStackInfo);
  ~TStackBuilderProcessItem() override;
  void Execute() override;

 private:
  TComPtr<IProcessItem> FInnerProcessItem;
  PScriptStackInfoRecord FScriptStackInfo;
};

}  // namespace Vesk
