// The report page of a run without a window, and the file names of saved pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  const std::string target = OSNameFromUnicode(FileName.view());
  const std::string text = Document();
  // The new text goes to a file of its own (created exclusively beside the target) and replaces the
  // old one only when it is complete, so a failed save never leaves a truncated report.
  std::string temp = target + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    int err = errno;
    throw EFCreateError(SReportPageCreateFailed, {FileName, U(std::strerror(err))});
  }
  auto fail = [&](const char16_t* Msg, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw EWriteError(Msg, {FileName, U(std::strerror(err))});
  };
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(SReportPageWriteFailed, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail(SReportPageWriteFailed, errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EWriteError(SReportPageWriteFailed, {FileName, U(std::strerror(err))});
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EWriteError(SReportPageReplaceFailed, {FileName, U(std::strerror(err))});
  }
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
