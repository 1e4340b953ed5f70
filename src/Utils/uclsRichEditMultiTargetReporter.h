// The multi-target RTF reporter: the reporter behind the report pages, one page per report target.
//
// The worker's report calls are queued by the serializer base; a dispatch thread encodes the queued
// items as RTF into one chain of 64 KB pages per target; the main thread streams that text into the
// targets' controls in batches, each batch a small RTF document appended at the end of the control's
// text. The cached variant also keeps every item of the run so that scripts can iterate a target's
// items again.
//
// Every byte the encoder writes is below 128: other characters are escaped. A character above U+00FE,
// and one from U+0080 to U+009F (which \'80..\'9f would give as code page 1252's characters), is
// written as "\u" with its value as a signed 16-bit number, as the RTF format defines the control
// word (U+FFFD is \u-3?), so that readers which take the parameter as a signed word read it right.
//
// The control is reached only through TRichEditControl, the stand-in of the rich edit's stream-in;
// TRTFReportPage is the control of a run without a window: it keeps the page's RTF document and saves
// it to a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsReportUtils.h"

namespace Vesk {

enum TRTFColors : uint8_t { rcBlack, rcRed, rcH1, rcH2, rcH3, rcH4, rcH5, rcH6, rcLabel, rcValue, rcComment };
enum TFontSizes : uint8_t { fsUndefined, fsNormal, fsH1, fsH2, fsH3, fsH4, fsH5, fsH6 };
enum TTabStyle : uint8_t { tsUndefined, tsLabelValue };
enum TListStyle : uint8_t { lsNone, lsBullet };
enum TRTFReadState : uint8_t { rsStart, rsWaitForCallBack, rsInHeader, rsInBody, rsBodyDone, rsDocumentDone };

// The document header of every batch, 336 bytes: font table and the colour table whose entries 1 to
// 11 belong to rcBlack .. rcComment.
extern const std::string_view cRTFHeader;

// The rich edit's stream-in, as the reporter uses it.
constexpr uint32_t SF_RTF = 0x0002;
constexpr uint32_t SFF_SELECTION = 0x8000;
// Fills Buffer with at most Count bytes and sets Transferred (0: the end of the stream); a non-zero
// result is an error that stops the stream.
using TEditStreamCallback = uint32_t (*)(uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred);
struct TEditStream {
  uintptr_t Cookie;
  uint32_t Error;
  TEditStreamCallback Callback;
};

class TRichEditControl {
 public:
  // EM_STREAMIN: with SF_RTF the document replaces the whole text; with SFF_SELECTION | SF_RTF it is
  // inserted at the end (the reporter selects the end first). A failed stream sets Stream.Error.
  virtual void StreamIn(uint32_t Format, TEditStream& Stream) = 0;

 protected:
  ~TRichEditControl() = default;
};

// One page of encoded text: 64 KB with its links.
struct TBufferRecord;
using PBufferRecord = TBufferRecord*;
constexpr int32_t cBufferDataSize = 65504;
struct TBufferRecord {
  char RecData[cBufferDataSize];
  char* RecWritePos;   // next byte to write
  char* RecReadPos;    // next byte to stream
  char* RecLimit;      // end of the data area
  PBufferRecord RecNext;
};
static_assert(sizeof(TBufferRecord) == 65536);

// The encoder and page chains of one report target.
class TRTFBuffer : public TObject {
  VESK_CLASS(TRTFBuffer, TObject)
  explicit TRTFBuffer(TRichEditControl* Control);
  ~TRTFBuffer() override;
  TRTFBuffer(const TRTFBuffer&) = delete;
  TRTFBuffer& operator=(const TRTFBuffer&) = delete;

  void Write(PInformationQueueRecord QueueRecord);
  void Write(PLabelValueQueueRecord QueueRecord);
  // Streams pending text into the control (main thread only).
  void UpdateControl();
  // Frees the write chain; the next update gives the control an empty document.
  void Reset();

  TRichEditControl* Control() const noexcept { return FControl; }
  // The text written and not yet handed to the control (for tests and benchmarks).
  std::string PendingText();
  // Hands the pending pages back for reuse without streaming them (benchmarks).
  void DiscardPending();

 private:
  static uint32_t StreamCallback(uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred);
  int32_t ReadStream(char* Buffer, int32_t Count);
  void SetStyle(uint32_t IndentLevel, TListStyle ListStyle, TFontSizes FontSize, bool Bold, bool Italics,
                TRTFColors Color, TTabStyle TabStyle);
  void WriteText(const UnicodeString& Text);
  void WriteBytes(const char* Data, std::size_t Count);
  void WriteStr(std::string_view S) { WriteBytes(S.data(), S.size()); }
  void WriteNumber(int64_t Value);
  PBufferRecord NewWritePage();
  static void FreeChain(PBufferRecord& Head) noexcept;

  PBufferRecord FWriteBufferHead = nullptr;
  PBufferRecord FWriteBufferTail = nullptr;
  PBufferRecord FReadBufferHead = nullptr;
  PBufferRecord FReadReleaseHead = nullptr;
  PBufferRecord FWriteReleaseHead = nullptr;
  std::mutex FCriticalSection;
  // Reset on the worker, streaming on the main thread.
  std::atomic<TRTFReadState> FRTFReadState{rsStart};
  bool FStyleStateBold = false;
  bool FStyleStateItalics = false;
  TFontSizes FStyleStateFontSize = fsUndefined;
  TRTFColors FStyleStateColor = rcBlack;
  TRichEditControl* FControl;
  const char* FHeaderPos = nullptr;
  int32_t FHeaderSizeLeft = 0;
  TTabStyle FStyleStateTabStyle = tsUndefined;
  uint32_t FStyleStateIndentLevel = 0;
  TListStyle FStyleStateListStyle = lsNone;
};

class TMultiTargetRTFEncodingReporter : public TReportSerializer, protected TMessageWindow {
  VESK_CLASS(TMultiTargetRTFEncodingReporter, TReportSerializer)
  // MessageLoop: the main thread's loop, which streams the text into the controls; it must outlive
  // the reporter.
  explicit TMultiTargetRTFEncodingReporter(TMessageLoop& MessageLoop);
  ~TMultiTargetRTFEncodingReporter() override;

  // Buffer i serves target index i.
  void AddReportTarget(TRichEditControl* Control);
  void Clear();
  TRTFBuffer& GetBuffer(int32_t Index) const { return *FRTFBufferArray.at(static_cast<std::size_t>(Index)); }
  int32_t BufferCount() const noexcept { return static_cast<int32_t>(FRTFBufferArray.size()); }

  void BeginReport() override;
  void EndReport() override;

 protected:
  void Enqueue(PReportQueueBase Item) override;
  virtual void ReleaseItems(PReportQueueBase Head, PReportQueueBase Tail);
  void Dispatch();
  void WndProc(uint32_t Msg, uintptr_t WParam) override;

  class TDispatchThread;
  std::unique_ptr<TDispatchThread> FDispatchThread;
  TMessageLoop& FMessageLoop;
  std::vector<std::unique_ptr<TRTFBuffer>> FRTFBufferArray;
  std::atomic<bool> FMessagePosted{false};  // a WM_USER+1 is pending
  int32_t FInitRefCount = 0;    // nesting of BeginReport
  PReportQueueBase FQueueHead = nullptr;
  PReportQueueBase FQueueTail = nullptr;
};

class TCachedMultiTargetRTFEncodingReporter : public TMultiTargetRTFEncodingReporter {
  VESK_CLASS(TCachedMultiTargetRTFEncodingReporter, TMultiTargetRTFEncodingReporter)
  using TMultiTargetRTFEncodingReporter::TMultiTargetRTFEncodingReporter;
  ~TCachedMultiTargetRTFEncodingReporter() override;

  void BeginReport() override;
  void EndReport() override;
  TComPtr<IReportItemIterator> GetIterator(int32_t TargetIndex) override;

 protected:
  void Enqueue(PReportQueueBase Item) override;
  void ReleaseItems(PReportQueueBase Head, PReportQueueBase Tail) override;

 private:
  class TIterator;
  void ReleaseCache();

  PReportQueueBase FCachedHead = nullptr;
  PReportQueueBase FCachedTail = nullptr;
};

// The control of a page without a window: keeps the RTF document that the reporter streams into it.
// Each batch after the first is appended behind a paragraph and character reset, as a rich edit that
// inserts a document at its end starts it with fresh formatting.
class TRTFReportPage : public TObject, public TRichEditControl {
  VESK_CLASS(TRTFReportPage, TObject)
  TRTFReportPage() = default;

  void StreamIn(uint32_t Format, TEditStream& Stream) override;
  // Takes in a document already read from a stream (a page that reads it itself hands it on without a
  // copy); the result is StreamIn's Error: 0, or 1 when it is not a document the page can take.
  uint32_t AddDocument(uint32_t Format, std::string Document);
  // The whole page as one RTF document (empty before the first stream).
  std::string Document() const;
  // Writes the document to FileName; an existing file is replaced only once the new one is complete.
  void SaveToFile(const UnicodeString& FileName) const;
  // Number of streams the page took in.
  int32_t StreamCount() const noexcept { return FStreamCount; }

 private:
  std::string FHeader;  // the document's opening, without the closing brace
  std::string FBody;
  int32_t FStreamCount = 0;
};

// The file of a report page: the target's description, with every character that could lead out of
// Directory or is not allowed in a file name replaced by "_", followed by ".rtf".
UnicodeString ReportFileName(const UnicodeString& Directory, const UnicodeString& Description);

}  // namespace Vesk
