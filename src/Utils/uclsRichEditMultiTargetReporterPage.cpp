// The report page of a run without a window, and the file names of saved pages.
#include "Platform/Classes/Streams.h"
#include "Platform/Core/Exceptions.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Utils/ucstReportMessages.h"

namespace Vesk {

// ---- TRTFReportPage -------------------------------------------------------------------------------

void TRTFReportPage::StreamIn(uint32_t Format, TEditStream& Stream) {
  std::string doc;
  char chunk[4096];
  for (;;) {
    int32_t got = 0;
    Stream.Error = Stream.Callback(Stream.Cookie, chunk, static_cast<int32_t>(sizeof chunk), got);
    if (Stream.Error != 0) return;
    if (got <= 0) break;
    doc.append(chunk, static_cast<std::size_t>(got));
  }
  Stream.Error = AddDocument(Format, std::move(doc));
}

uint32_t TRTFReportPage::AddDocument(uint32_t Format, std::string Document) {
  if (Document.empty() || Document.back() != '}') return 1;
  Document.pop_back();
  ++FStreamCount;
  if ((Format & SFF_SELECTION) == 0) {
    FHeader = std::move(Document);
    FBody.clear();
    return 0;
  }
  if (Document.compare(0, cRTFHeader.size(), cRTFHeader) != 0) return 1;
  if (FHeader.empty()) FHeader = cRTFHeader;
  // An inserted document starts with fresh paragraph and character formatting.
  if (!FBody.empty()) FBody += "\\pard\\plain ";
  FBody.append(Document, cRTFHeader.size());
  return 0;
}

std::string TRTFReportPage::Document() const {
  if (FHeader.empty()) return {};
  return FHeader + FBody + "}";
}

void TRTFReportPage::SaveToFile(const UnicodeString& FileName) const {
  const std::string text = Document();
  // Written whole by the rule of every whole-file save: a failed save never leaves a truncated report,
  // and a device or FIFO named like the page is written into, never replaced.
  TWholeFileWriter file;
  const std::string target = OSNameFromUnicode(FileName.view());
  if (const int err = file.Open(target))
    throw EFCreateError(SReportPageCreateFailed, {FileName, WholeFileErrorText(err, target)});
  if (const int err = file.Reserve(static_cast<int64_t>(text.size())))
    throw EWriteError(SReportPageWriteFailed, {FileName, WholeFileErrorText(err, target)});
  if (const int err = file.Write(text.data(), static_cast<int64_t>(text.size())))
    throw EWriteError(SReportPageWriteFailed, {FileName, WholeFileErrorText(err, target)});
  if (const int err = file.Commit())
    throw EWriteError(SReportPageReplaceFailed, {FileName, WholeFileErrorText(err, target)});
}

UnicodeString ReportFileName(const UnicodeString& Directory, const UnicodeString& Description) {
  std::u16string name(Description.view());
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c < 32) c = u'_';
  // A run of dots ("..") could name a parent directory: every dot of such a run goes.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != u'.') continue;
    std::size_t j = i;
    while (j < name.size() && name[j] == u'.') ++j;
    if (j - i >= 2)
      for (std::size_t k = i; k < j; ++k) name[k] = u'_';
    i = j;
  }
  if (name.empty() || name == u".") name.assign(1, u'_');
  std::u16string path(Directory.view());
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
  return UnicodeString(path + name + u".rtf");
}

}  // namespace Vesk
