/*
 * Encodes report records as RTF and streams them into rich edit controls, one TRTFBuffer per
 * target. Report calls enqueue records under the serializer lock, and a dispatch thread, woken
 * when the queue goes from empty to non-empty, takes the whole queue. It appends each record's RTF
 * to its target buffer's chain of pages, then posts WM_USER + 1 to the message loop. On that
 * message each buffer hands its written pages to its control through StreamCallback, wrapped in
 * the fixed header and a closing brace. BeginReport and EndReport nest by count: the outermost
 * begin starts the thread and clears the controls, and the outermost end stops it and dispatches
 * what is left on the calling thread. The cached variant keeps every record of a run in one chain
 * so iterators can walk a target's items until the run ends.
 */
#include "Utils/uclsRichEditMultiTargetReporter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Utf.h"
#include "Utils/ucstReportMessages.h"

namespace Vesk {

// Opens the \rtf1 group that ReadStream closes with a single '}' after the body, and defines one
// font, Consolas, plus the colour table that the \cfN words index.
const std::string_view cRTFHeader =
    "{\\rtf1\\ansi\\deff0\r"
    "{\\fonttbl{\\f0\\fmodern\\fcharset0 Consolas;}}\r"
    "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red26\\green83\\blue255;\\red51\\green102\\blue255;"
    "\\red77\\green121\\blue255;\\red77\\green121\\blue255;\\red102\\green140\\blue255;\\red153\\green179\\blue255;"
    "\\red60\\green0\\blue120;\\red81\\green139\\blue174;\\red0\\green80\\blue45;}\r"
    "{\\ltrch}\r";

namespace {

// Indexed by TFontSizes; \fs counts half-points, so \fs20 is 10 points, and the first entry writes
// nothing.
constexpr std::string_view cFontSizeWords[] = {"", "\\fs20", "\\fs40", "\\fs30", "\\fs24", "\\fs20", "\\fs16", "\\fs14"};
// Indexed by TRTFColors: entry i selects colour table entry i + 1, the entry after the empty
// default.
constexpr std::string_view cColorWords[] = {"\\cf1", "\\cf2", "\\cf3", "\\cf4", "\\cf5", "\\cf6",
                                            "\\cf7", "\\cf8", "\\cf9", "\\cf10", "\\cf11"};
// Indexed by TListStyle: either nothing, or a bulleted paragraph whose first line hangs 360 twips
// left of its indent.
constexpr std::string_view cListStyleWords[] = {"", "{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'B7}}\\fi-360"};
// Indexed by TTabStyle: either nothing, or dotted-leader tab stops every 1000 twips from 5000 to
// 10000, used by label-value lines.
constexpr std::string_view cTabStyleWords[] = {
    "", "\\tldot\\tx5000\\tldot\\tx6000\\tldot\\tx7000\\tldot\\tx8000\\tldot\\tx9000\\tldot\\tx10000"};

// The style of an information line, by markup.
struct TMarkupStyle {
  uint32_t Indent;
  TListStyle List;
  TFontSizes Size;
  bool Bold;
  bool Italics;
  TRTFColors Color;
};
// Indexed by TMarkupKind; the static_assert below keeps one row per kind.
constexpr TMarkupStyle cMarkupStyles[cMarkupKindCount] = {
    {0, lsNone, fsNormal, false, false, rcBlack},   // mkNormal
    {0, lsNone, fsH1, true, false, rcH1},           // mkHeader1
    {0, lsNone, fsH2, true, false, rcH2},           // mkHeader2
    {0, lsNone, fsH3, true, false, rcH3},           // mkHeader3
    {0, lsNone, fsH4, true, false, rcH4},           // mkHeader4
    {0, lsNone, fsH5, true, false, rcH5},           // mkHeader5
    {0, lsNone, fsH6, true, false, rcH6},           // mkHeader6
    {1, lsNone, fsNormal, false, true, rcComment},  // mkComment
    {0, lsNone, fsNormal, false, false, rcRed},     // mkError
    {1, lsBullet, fsNormal, false, false, rcBlack}, // mkBulletList
};

// A digit followed by this mark is written underlined and the mark is dropped.
constexpr char16_t cCombiningLowLine = 0x0332;
constexpr char cHexDigits[] = "0123456789abcdef";

// Raised during streaming, StreamCallback turns it into a failed transfer; raised by
// UpdateControl, WndProc swallows it.
[[noreturn]] void RaiseInvalidOperation() { throw Exception(SReportInvalidOperation); }

}  // namespace

static_assert(sizeof(cMarkupStyles) / sizeof(cMarkupStyles[0]) == cMarkupKindCount);

// ---- TRTFBuffer -----------------------------------------------------------------------------------

TRTFBuffer::TRTFBuffer(TRichEditControl* Control) : FControl(Control) {}

// Each page sits on one of four chains: being written, being streamed, or one of the two free
// lists.
TRTFBuffer::~TRTFBuffer() {
  FreeChain(FWriteBufferHead);
  FreeChain(FReadBufferHead);
  FreeChain(FReadReleaseHead);
  FreeChain(FWriteReleaseHead);
}

// Leaves Head null; pages come from malloc, so free is the matching release.
void TRTFBuffer::FreeChain(PBufferRecord& Head) noexcept {
  while (Head != nullptr) {
    PBufferRecord next = Head->RecNext;
    std::free(Head);
    Head = next;
  }
}

// Returning to rsStart makes the next UpdateControl first stream the empty document that clears
// the control; dropping the write chain makes the next line write every style word.
void TRTFBuffer::Reset() {
  std::lock_guard lock(FCriticalSection);
  FreeChain(FWriteBufferHead);
  FWriteBufferTail = nullptr;
  FRTFReadState = rsStart;
  FStyleStateBold = false;
  FStyleStateFontSize = fsUndefined;
  FStyleStateTabStyle = tsUndefined;
  FStyleStateListStyle = lsNone;
  FStyleStateIndentLevel = 0;
}

// Takes a page from the writer's free list, refilling that list from the pages ReadStream released
// when it is empty, else allocates one; the page is then reset and appended to the write chain.
PBufferRecord TRTFBuffer::NewWritePage() {
  PBufferRecord page = FWriteReleaseHead;
  if (page == nullptr) {
    // The caller holds the lock: pages the streaming has finished with may change hands.
    FWriteReleaseHead = std::exchange(FReadReleaseHead, nullptr);
    page = FWriteReleaseHead;
  }
  if (page != nullptr) {
    FWriteReleaseHead = page->RecNext;
  } else {
    page = static_cast<PBufferRecord>(std::malloc(sizeof(TBufferRecord)));
    if (page == nullptr) throw EOutOfMemory(u"Out of memory");
  }
  page->RecWritePos = page->RecData;
  page->RecReadPos = page->RecData;
  page->RecLimit = page->RecData + cBufferDataSize;
  page->RecNext = nullptr;
  if (FWriteBufferTail != nullptr)
    FWriteBufferTail->RecNext = page;
  else
    FWriteBufferHead = page;
  FWriteBufferTail = page;
  return page;
}

// Fills the tail page and chains new pages as needed, and a Count of zero allocates nothing.
// Example: 10 bytes with 4 free in the tail page puts 4 there and 6 at the start of a new page.
void TRTFBuffer::WriteBytes(const char* Data, std::size_t Count) {
  PBufferRecord page = FWriteBufferTail;
  while (Count > 0) {
    if (page == nullptr || page->RecWritePos == page->RecLimit) page = NewWritePage();
    std::size_t room = static_cast<std::size_t>(page->RecLimit - page->RecWritePos);
    std::size_t n = Count < room ? Count : room;
    std::memcpy(page->RecWritePos, Data, n);
    page->RecWritePos += n;
    Data += n;
    Count -= n;
  }
}

void TRTFBuffer::WriteNumber(int64_t Value) {
  // Most significant digit first, no leading zeros.
  char digits[24];
  char* p = digits + sizeof digits;
  // Negating in unsigned arithmetic keeps INT64_MIN in range. Example: -123 fills 3, 2, 1 from the
  // end, then '-', and writes the 4 bytes "-123".
  uint64_t v = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (Value < 0) *--p = '-';
  WriteBytes(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// Writes only the RTF words whose style differs from the cached state, then one space to end the
// control words.
void TRTFBuffer::SetStyle(uint32_t IndentLevel, TListStyle ListStyle, TFontSizes FontSize, bool Bold, bool Italics,
                          TRTFColors Color, TTabStyle TabStyle) {
  // The first line since the last hand-over starts a new document: every style word is written.
  const bool First = FWriteBufferHead == nullptr;
  if (First) FStyleStateIndentLevel = 0;
  bool Force = First;
  bool Changed = false;
  // A change of tab or list style restarts the paragraph format, so Force makes every word after
  // it be written again.
  if (TabStyle != FStyleStateTabStyle || ListStyle != FStyleStateListStyle || Force) {
    FStyleStateTabStyle = TabStyle;
    FStyleStateListStyle = ListStyle;
    // No \pard comes before the first words: the stream starts right after the header.
    if (!First) WriteStr("\\pard");
    WriteStr(cListStyleWords[ListStyle]);
    WriteStr(cTabStyleWords[TabStyle]);
    Changed = true;
    Force = true;
  }
  if (IndentLevel != FStyleStateIndentLevel || Force) {
    FStyleStateIndentLevel = IndentLevel;
    WriteStr("\\li");
    // \li is in twips, 720 per level, so level 1 gives \li720.
    WriteNumber(static_cast<int64_t>(IndentLevel) * 720);
    Changed = true;
  }
  if (FontSize != FStyleStateFontSize || Force) {
    FStyleStateFontSize = FontSize;
    WriteStr(cFontSizeWords[FontSize]);
    Changed = true;
  }
  if (Bold != FStyleStateBold || Force) {
    FStyleStateBold = Bold;
    WriteStr(Bold ? "\\b" : "\\b0");
    Changed = true;
  }
  if (Italics != FStyleStateItalics || Force) {
    FStyleStateItalics = Italics;
    WriteStr(Italics ? "\\i" : "\\i0");
    Changed = true;
  }
  if (Color != FStyleStateColor || Force) {
    FStyleStateColor = Color;
    WriteStr(cColorWords[Color]);
    Changed = true;
  }
  if (Changed) WriteStr(" ");
}

void TRTFBuffer::WriteText(const UnicodeString& Text) {
  const char16_t* p = Text.data();
  const char16_t* end = p + Text.size();
  // Plain characters are gathered and written in one run.
  char run[256];
  std::size_t used = 0;
  auto flush = [&] {
    WriteBytes(run, used);
    used = 0;
  };
  for (; p < end; ++p) {
    char16_t c = *p;
    // Keeps 16 bytes free, since the longest entry added to the run is four bytes (\'hh).
    if (used > sizeof run - 16) flush();
    // Under \ansi a reader takes \'80..\'9f as code page 1252's characters (the euro sign, curly
    // quotes, ...): only \'a0..\'ff are the same characters as their code, so U+0080..U+009F go out
    // as \u too.
    if (c >= 255 || (c >= 0x80 && c < 0xA0)) {
      // An unpaired surrogate (a byte of a file name that was not UTF-8) shows as the replacement mark.
      if (IsHighSurrogate(c) && p + 1 < end && IsLowSurrogate(p[1])) {
        flush();
        WriteStr("\\u");
        WriteNumber(static_cast<int16_t>(c));
        WriteStr("?");
        c = *++p;
      } else if (IsSurrogate(c)) {
        c = ReplacementChar;
      }
      flush();
      WriteStr("\\u");
      WriteNumber(static_cast<int16_t>(c));
      WriteStr("?");
    } else if (c < 32 || c >= 0xA0) {
      run[used++] = '\\';
      run[used++] = '\'';
      // c is below 0xFF here, so both nibbles index the sixteen digits: 0x0D gives \'0d.
      run[used++] = cHexDigits[c >> 4];
      run[used++] = cHexDigits[c & 15];
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      run[used++] = '\\';
      run[used++] = static_cast<char>(c);
    } else if (c >= u'0' && c <= u'9' && p + 1 < end && p[1] == cCombiningLowLine) {
      // An underlined digit: the mark is consumed.
      flush();
      WriteStr("\\ul ");
      run[used++] = static_cast<char>(c);
      flush();
      WriteStr("\\ulnone ");
      // Skips the combining mark that followed the digit.
      ++p;
    } else {
      run[used++] = static_cast<char>(c);
    }
  }
  flush();
}

void TRTFBuffer::Write(PInformationQueueRecord QueueRecord) {
  // An out-of-range markup kind is drawn as mkNormal instead of indexing past the table.
  const TMarkupStyle& s = cMarkupStyles[QueueRecord->RecMarkupKind < cMarkupKindCount ? QueueRecord->RecMarkupKind : mkNormal];
  // The buffer's lock covers the style state and pages, which UpdateControl and ReadStream share
  // from the message loop thread.
  std::lock_guard lock(FCriticalSection);
  SetStyle(s.Indent, s.List, s.Size, s.Bold, s.Italics, s.Color, tsUndefined);
  WriteText(QueueRecord->RecValue);
  WriteStr("\\par\r");
}

void TRTFBuffer::Write(PLabelValueQueueRecord QueueRecord) {
  std::lock_guard lock(FCriticalSection);
  SetStyle(1, lsNone, fsNormal, false, false, rcLabel, tsLabelValue);
  WriteText(QueueRecord->RecLabel);
  // The \cf10 written next changes colour outside SetStyle, so rcValue is recorded as current, and
  // the next line's SetStyle writes its own colour word if it differs.
  FStyleStateColor = rcValue;
  WriteStr("\\tab\\cf10 ");
  WriteText(QueueRecord->RecValue);
  WriteStr("\\par\r");
}

// Copies the bytes not yet streamed from every page of the write chain without consuming them.
std::string TRTFBuffer::PendingText() {
  std::lock_guard lock(FCriticalSection);
  std::string text;
  for (PBufferRecord p = FWriteBufferHead; p != nullptr; p = p->RecNext) text.append(p->RecReadPos, p->RecWritePos);
  return text;
}

// Moves the whole write chain onto the writer's free list; with the write chain then empty, the
// next line writes every style word.
void TRTFBuffer::DiscardPending() {
  std::lock_guard lock(FCriticalSection);
  if (FWriteBufferTail == nullptr) return;
  FWriteBufferTail->RecNext = FWriteReleaseHead;
  FWriteReleaseHead = std::exchange(FWriteBufferHead, nullptr);
  FWriteBufferTail = nullptr;
}

// Runs on the message loop thread. The first call of a run streams an empty document with SF_RTF,
// replacing the control's content; each later batch uses SFF_SELECTION and is inserted at the
// selection. The lock is held only while chains change hands, so the dispatch thread keeps writing
// new pages during the streaming.
void TRTFBuffer::UpdateControl() {
  FReadBufferHead = nullptr;
  TEditStream stream{reinterpret_cast<uintptr_t>(this), 0, &TRTFBuffer::StreamCallback};
  if (FRTFReadState == rsStart) {
    // An empty document that clears the control and sets its font and colour tables.
    FRTFReadState = rsWaitForCallBack;
    FControl->StreamIn(SF_RTF, stream);
    if (stream.Error != 0) RaiseInvalidOperation();
    FRTFReadState = rsDocumentDone;
  }
  {
    std::lock_guard lock(FCriticalSection);
    bool unread = false;
    // True when some page holds bytes; a chain of empty pages stays as the write chain.
    for (PBufferRecord p = FWriteBufferHead; p != nullptr && !unread; p = p->RecNext)
      unread = p->RecReadPos != p->RecWritePos;
    if (unread) {
      FReadBufferHead = std::exchange(FWriteBufferHead, nullptr);
      FWriteBufferTail = nullptr;
    }
  }
  if (FReadBufferHead == nullptr) return;
  // Any other state means the opening stream did not finish, so the batch is not streamed.
  if (FRTFReadState == rsDocumentDone) {
    FRTFReadState = rsWaitForCallBack;
    FControl->StreamIn(SFF_SELECTION | SF_RTF, stream);
    if (stream.Error == 0) return;
  }
  // The batch cannot be shown; its pages go back for reuse rather than being lost.
  {
    std::lock_guard lock(FCriticalSection);
    // Moves every page to the front of the reader's free list, from which NewWritePage takes them.
    while (FReadBufferHead != nullptr) {
      PBufferRecord next = FReadBufferHead->RecNext;
      FReadBufferHead->RecNext = FReadReleaseHead;
      FReadReleaseHead = FReadBufferHead;
      FReadBufferHead = next;
    }
  }
  RaiseInvalidOperation();
}

// Cookie is the buffer passed in TEditStream; no exception crosses the control, and any failure
// answers 1 with nothing transferred.
uint32_t TRTFBuffer::StreamCallback(uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred) {
  Transferred = 0;
  try {
    Transferred = reinterpret_cast<TRTFBuffer*>(Cookie)->ReadStream(Buffer, Count);
    return 0;
  } catch (...) {
    return 1;
  }
}

// A state machine across calls: the header, possibly split over several requests, then the read
// chain page by page, then one '}' closing the header's group, and after rsDocumentDone 0 bytes.
// Example: with 25 header bytes left and Count 10, it returns 10 and leaves 15 for the next call.
int32_t TRTFBuffer::ReadStream(char* Buffer, int32_t Count) {
  int32_t done = 0;
  switch (FRTFReadState.load()) {
    case rsStart:
      RaiseInvalidOperation();
    case rsWaitForCallBack:
      FHeaderPos = cRTFHeader.data();
      FHeaderSizeLeft = static_cast<int32_t>(cRTFHeader.size());
      FRTFReadState = rsInHeader;
      [[fallthrough]];
    case rsInHeader:
      if (FHeaderSizeLeft > Count) {
        std::memcpy(Buffer, FHeaderPos, static_cast<std::size_t>(Count));
        FHeaderPos += Count;
        FHeaderSizeLeft -= Count;
        return Count;
      }
      std::memcpy(Buffer, FHeaderPos, static_cast<std::size_t>(FHeaderSizeLeft));
      done = FHeaderSizeLeft;
      FHeaderSizeLeft = 0;
      FRTFReadState = rsInBody;
      [[fallthrough]];
    case rsInBody:
      while (FReadBufferHead != nullptr) {
        PBufferRecord page = FReadBufferHead;
        int32_t available = static_cast<int32_t>(page->RecWritePos - page->RecReadPos);
        int32_t n = available < Count - done ? available : Count - done;
        std::memcpy(Buffer + done, page->RecReadPos, static_cast<std::size_t>(n));
        page->RecReadPos += n;
        done += n;
        if (page->RecReadPos != page->RecWritePos) return done;  // the request is full
        // A drained page joins the reader's free list under the lock, because NewWritePage takes
        // that list on the dispatch thread.
        std::lock_guard lock(FCriticalSection);
        FReadBufferHead = page->RecNext;
        page->RecNext = FReadReleaseHead;
        FReadReleaseHead = page;
      }
      FRTFReadState = rsBodyDone;
      // A request that the body fills exactly gets the '}' on the next call, from rsBodyDone.
      if (done == Count) return done;
      [[fallthrough]];
    case rsBodyDone:
      // done is below Count here, so the brace fits.
      Buffer[done++] = '}';
      FRTFReadState = rsDocumentDone;
      return done;
    case rsDocumentDone:
      return done;
  }
  return done;
}

// ---- TMultiTargetRTFEncodingReporter --------------------------------------------------------------

class TMultiTargetRTFEncodingReporter::TDispatchThread {
 public:
  explicit TDispatchThread(TMultiTargetRTFEncodingReporter& Reporter)
      : FRTFEncodingReporter(Reporter), FThread([this] { Execute(); }) {}
  ~TDispatchThread() {
    SignalStop();
    if (FThread.joinable()) FThread.join();
  }
  void DataAvailable() { FEvent.SetEvent(); }
  void SignalStop() {
    FStopped.store(true);
    FEvent.SetEvent();
  }
  // Joins without signalling, so callers send SignalStop first.
  void WaitFor() {
    if (FThread.joinable()) FThread.join();
  }

 private:
  // One Dispatch per wake-up; an item queued while Dispatch runs finds the queue empty and sets
  // the event again, so none waits. A stop ends the loop without dispatching, and EndReport
  // dispatches the rest.
  void Execute() {
    for (;;) {
      FEvent.WaitFor();
      if (FStopped.load()) break;
      FRTFEncodingReporter.Dispatch();
    }
  }
  TMultiTargetRTFEncodingReporter& FRTFEncodingReporter;
  TSyncEvent FEvent{false, false};
  std::atomic<bool> FStopped{false};
  // Declared last: members are built in order, so FEvent and FStopped exist before the thread
  // starts running Execute.
  std::thread FThread;
};

// Registers the reporter with the message loop so that posted WM_USER + 1 messages reach WndProc.
TMultiTargetRTFEncodingReporter::TMultiTargetRTFEncodingReporter(TMessageLoop& MessageLoop)
    : FMessageLoop(MessageLoop) {
  FMessageLoop.AllocateHWnd(this);
}

TMultiTargetRTFEncodingReporter::~TMultiTargetRTFEncodingReporter() {
  // A run that was never ended still has its thread: stop it before the buffers go.
  if (FDispatchThread) FDispatchThread.reset();
  FMessageLoop.DeallocateHWnd(this);
  Clear();
}

// A target's index in Report is the order in which it was added, from 0; capacity grows eight
// entries at a time.
void TMultiTargetRTFEncodingReporter::AddReportTarget(TRichEditControl* Control) {
  if (FRTFBufferArray.size() == FRTFBufferArray.capacity()) FRTFBufferArray.reserve(FRTFBufferArray.size() + 8);
  FRTFBufferArray.push_back(New<TRTFBuffer>(Control));
}

void TMultiTargetRTFEncodingReporter::Clear() { FRTFBufferArray.clear(); }

// Only the first of nested BeginReport calls resets the buffers, starts the dispatch thread and
// posts a message, whose UpdateControl clears each control. FMessagePosted is set first so that
// Dispatch does not post a second message.
void TMultiTargetRTFEncodingReporter::BeginReport() {
  TReportSerializer::BeginReport();
  if (++FInitRefCount != 1) return;
  for (auto& buffer : FRTFBufferArray) buffer->Reset();
  {
    std::lock_guard lock(FCriticalSection);
    // Created under the lock because Enqueue, which runs under the same lock, tests
    // FDispatchThread to decide whether to queue.
    FDispatchThread = std::make_unique<TDispatchThread>(*this);
  }
  FMessagePosted = true;
  FMessageLoop.PostMessage(this, WM_USER + 1);
}

void TMultiTargetRTFEncodingReporter::EndReport() {
  // An EndReport without its BeginReport has nothing to end.
  if (FInitRefCount == 0) return;
  // Only the last matching EndReport stops the thread.
  if (--FInitRefCount > 0) return;
  std::unique_ptr<TDispatchThread> thread;
  {
    // From here on nothing is queued any more; what is queued is written below.
    std::lock_guard lock(FCriticalSection);
    // Taking the thread under the lock makes Enqueue give back every later item.
    thread = std::move(FDispatchThread);
  }
  thread->SignalStop();
  thread->WaitFor();
  thread.reset();
  // With the thread joined, this Dispatch on the calling thread writes the items left in the
  // queue, none of them twice.
  Dispatch();
  TReportSerializer::EndReport();
}

// Runs with FCriticalSection already held by Report.
void TMultiTargetRTFEncodingReporter::Enqueue(PReportQueueBase Item) {
  if (!FDispatchThread) {
    // Outside a run nothing encodes: the item is given back rather than left in a queue that the next
    // run would show under its own report.
    ReleaseRecord(Item);
    return;
  }
  if (FQueueTail != nullptr) {
    // Not empty: the dispatch thread was signalled for the first item and takes the whole queue.
    FQueueTail->RecNext = Item;
    FQueueTail = Item;
    return;
  }
  FQueueHead = Item;
  FQueueTail = Item;
  FDispatchThread->DataAvailable();
}

// next is read before the release, since the record goes back to its pool; the walk stops at Tail.
void TMultiTargetRTFEncodingReporter::ReleaseItems(PReportQueueBase Head, PReportQueueBase Tail) {
  std::lock_guard lock(FCriticalSection);
  for (PReportQueueBase p = Head; p != nullptr;) {
    PReportQueueBase next = p->RecNext;
    bool last = p == Tail;
    ReleaseRecord(p);
    if (last) break;
    p = next;
  }
}

// Called on the dispatch thread and, once that thread is joined, by EndReport. The queue is taken
// whole under the lock and encoded outside it, each buffer taking its own lock, so Report keeps
// queueing into a fresh queue meanwhile.
void TMultiTargetRTFEncodingReporter::Dispatch() {
  PReportQueueBase head, tail;
  {
    std::lock_guard lock(FCriticalSection);
    head = std::exchange(FQueueHead, nullptr);
    tail = std::exchange(FQueueTail, nullptr);
  }
  if (head == nullptr) return;
  const auto count = static_cast<std::size_t>(BufferCount());
  // The walk ends at tail, not at a null link: in the cached reporter, tail's RecNext goes on into
  // records queued after the swap.
  for (PReportQueueBase p = head;; p = p->RecNext) {
    // An index without a buffer would write outside the array: such an item is not shown.
    if (static_cast<std::size_t>(p->RecTargetIndex) < count) {
      TRTFBuffer& buffer = *FRTFBufferArray[static_cast<std::size_t>(p->RecTargetIndex)];
      if (p->RecKind == ikInformation)
        buffer.Write(reinterpret_cast<PInformationQueueRecord>(p));
      else
        buffer.Write(reinterpret_cast<PLabelValueQueueRecord>(p));
    }
    if (p == tail) break;
  }
  ReleaseItems(head, tail);
  // Posts only when no earlier message is still unhandled, so at most one is pending.
  if (!FMessagePosted.exchange(true)) FMessageLoop.PostMessage(this, WM_USER + 1);
}

void TMultiTargetRTFEncodingReporter::WndProc(uint32_t Msg, uintptr_t) {
  if (Msg != WM_USER + 1) return;
  // Cleared first: items encoded during the update post a new message.
  FMessagePosted.store(false);
  for (auto& buffer : FRTFBufferArray) {
    try {
      buffer->UpdateControl();
    } catch (...) {
      // A failing control only stops updating.
    }
  }
}

// ---- TCachedMultiTargetRTFEncodingReporter --------------------------------------------------------

class TCachedMultiTargetRTFEncodingReporter::TIterator : public TInterfacedObject, public IReportItemIterator {
  VESK_CLASS(TIterator, TInterfacedObject)
  TIterator(TCachedMultiTargetRTFEncodingReporter* Reporter, int32_t TargetIndex)
      : FReporter(Reporter), FTargetIndex(TargetIndex) {}

  // Visits one target's items in queue order and stops when a callback sets Continue to false.
  // Head and tail are read under the lock, but the walk itself runs without it.
  void Iterate(IIterateReporter* Reporter) override {
    PReportQueueBase head, tail;
    {
      std::lock_guard lock(FReporter->FCriticalSection);
      head = FReporter->FCachedHead;
      tail = FReporter->FCachedTail;
    }
    // Items that the callback itself reports are not visited: the walk ends at the tail it started
    // with, so a callback that reports to its own target cannot make the iteration endless.
    bool Continue = true;
    for (PReportQueueBase p = head; p != nullptr && Continue; p = p == tail ? nullptr : p->RecNext) {
      if (p->RecTargetIndex != FTargetIndex) continue;
      if (p->RecKind == ikInformation) {
        auto* r = reinterpret_cast<PInformationQueueRecord>(p);
        Reporter->IterateInformation(r->RecValue, r->RecMarkupKind, Continue);
      } else {
        auto* r = reinterpret_cast<PLabelValueQueueRecord>(p);
        Reporter->IterateLabelValue(r->RecLabel, r->RecValue, Continue);
      }
    }
  }

 private:
  // A counted reference, so the reporter and its cache stay alive as long as an iterator does.
  TComPtr<TCachedMultiTargetRTFEncodingReporter> FReporter;
  int32_t FTargetIndex;
};

TCachedMultiTargetRTFEncodingReporter::~TCachedMultiTargetRTFEncodingReporter() = default;

// Walks to a null link, not to a tail: the cache is the run's whole chain, and the last record's
// RecNext is null because new records are zero-filled.
void TCachedMultiTargetRTFEncodingReporter::ReleaseCache() {
  std::lock_guard lock(FCriticalSection);
  for (PReportQueueBase p = FCachedHead; p != nullptr;) {
    PReportQueueBase next = p->RecNext;
    ReleaseRecord(p);
    p = next;
  }
  FCachedHead = nullptr;
  FCachedTail = nullptr;
}

void TCachedMultiTargetRTFEncodingReporter::BeginReport() {
  // Only the outermost BeginReport starts a new cache: a nested one would drop items still queued.
  if (FInitRefCount == 0) ReleaseCache();
  TMultiTargetRTFEncodingReporter::BeginReport();
}

void TCachedMultiTargetRTFEncodingReporter::EndReport() {
  // The base has decremented the count, so zero here means the run has ended and its remaining
  // items have been dispatched.
  TMultiTargetRTFEncodingReporter::EndReport();
  // A nested EndReport keeps the cache: the run goes on and may still iterate or queue.
  if (FInitRefCount == 0) ReleaseCache();
}

// Every record of the run joins the cached chain, and the queue is the undispatched part of it,
// from FQueueHead to FQueueTail. Example: with A and B dispatched and the queue empty, C is linked
// after B, becomes head and tail of the queue and wakes the thread.
void TCachedMultiTargetRTFEncodingReporter::Enqueue(PReportQueueBase Item) {
  if (!FDispatchThread) {
    ReleaseRecord(Item);
    return;
  }
  // The queue is a window onto the cached chain, linked through the same RecNext.
  if (FCachedTail != nullptr)
    FCachedTail->RecNext = Item;
  else
    FCachedHead = Item;
  FCachedTail = Item;
  FQueueTail = Item;
  if (FQueueHead != nullptr) return;  // the dispatch thread is signalled already
  FQueueHead = Item;
  FDispatchThread->DataAvailable();
}

// Dispatched records stay in the cache for iterators; ReleaseCache gives them back when the run
// ends or a new one begins.
void TCachedMultiTargetRTFEncodingReporter::ReleaseItems(PReportQueueBase, PReportQueueBase) {}

// Each iterator walks one target's items in the current cache.
TComPtr<IReportItemIterator> TCachedMultiTargetRTFEncodingReporter::GetIterator(int32_t TargetIndex) {
  return MakeInterfaced<TIterator, IReportItemIterator>(this, TargetIndex);
}

}  // namespace Vesk
