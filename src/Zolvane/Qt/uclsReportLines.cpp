#include "Zolvane/Qt/uclsReportLines.h"

#include <algorithm>

namespace Vesk {

namespace {

// Formats are looked up by comparison: a report has a handful. A document that asks for more (it
// would have to be made for that) shows the rest of its text in the page's format.
constexpr std::size_t cMaxFormats = 4096;

template <class T>
int Intern(std::vector<T>& Formats, const T& Format) {
  const auto it = std::find(Formats.begin(), Formats.end(), Format);
  if (it != Formats.end()) return int(it - Formats.begin());
  if (Formats.size() >= cMaxFormats) return 0;
  Formats.push_back(Format);
  return int(Formats.size() - 1);
}

}  // namespace

TReportLines::TReportLines(std::size_t ChunkSize) : FChunkSize(std::max<std::size_t>(ChunkSize, 1)) { Clear(); }

void TReportLines::Clear() {
  FChunks.assign(1, TChunk{0, QString()});
  FRuns.clear();
  FLines.assign(1, TLine{0, 0, 0, 0});
  FCharFormats.assign(1, TReportCharFormat{});
  FParaFormats.assign(1, TReportParaFormat{});
}

QStringView TReportLines::Span(std::size_t Start, std::size_t End) const noexcept {
  if (Start >= End) return {};
  // The last chunk that starts at or before Start: a line is in one chunk.
  const auto it = std::upper_bound(FChunks.begin(), FChunks.end(), Start,
                                   [](std::size_t S, const TChunk& C) { return S < C.Base; });
  const TChunk& chunk = *(it - 1);
  return QStringView(chunk.Text).mid(qsizetype(Start - chunk.Base), qsizetype(End - Start));
}

void TReportLines::Reserve(std::size_t Count) {
  TChunk& last = FChunks.back();
  const std::size_t used = std::size_t(last.Text.size()), capacity = std::size_t(last.Text.capacity());
  if (used + Count <= capacity) return;
  const std::size_t lineStart = FLines.back().TextStart - last.Base;
  if (lineStart == 0) {
    // The open line is the chunk's only text: it grows where it is.
    last.Text.reserve(qsizetype(std::max(used + Count, 2 * capacity)));
    return;
  }
  // Chunks grow up to the chunk size, so that a short page takes little.
  const std::size_t lineLength = used - lineStart;
  QString next;
  next.reserve(qsizetype(std::max(std::min(FChunkSize, 2 * capacity), 2 * (lineLength + Count))));
  next.append(QStringView(last.Text).mid(qsizetype(lineStart)));
  last.Text.truncate(qsizetype(lineStart));
  const std::size_t base = last.Base + lineStart;
  FChunks.push_back(TChunk{base, std::move(next)});
}

QStringView TReportLines::Text(int Line) const noexcept {
  return Span(FLines[std::size_t(Line)].TextStart, TextEnd(Line));
}

std::span<const TReportLines::TRun> TReportLines::Runs(int Line) const noexcept {
  const std::size_t start = FLines[std::size_t(Line)].RunStart;
  return std::span<const TRun>(FRuns.data() + start, RunEnd(Line) - start);
}

QStringView TReportLines::RunText(int Line, const TRun& Run) const noexcept {
  const std::size_t index = std::size_t(&Run - FRuns.data());
  const std::size_t end = index + 1 < RunEnd(Line) ? FRuns[index + 1].Start : TextEnd(Line);
  return Span(Run.Start, end);
}

const TReportCharFormat& TReportLines::FormatAt(int Line, int Column) const noexcept {
  const std::size_t at = FLines[std::size_t(Line)].TextStart + std::size_t(std::max(Column, 0));
  const std::span<const TRun> runs = Runs(Line);
  if (at >= TextEnd(Line) || runs.empty()) return FCharFormats[MarkFormatIndex(Line)];
  const auto it = std::upper_bound(runs.begin(), runs.end(), at,
                                   [](std::size_t A, const TRun& R) { return A < R.Start; });
  return FCharFormats[(it == runs.begin() ? *it : *(it - 1)).Format];
}

QString TReportLines::TextBetween(TReportPosition From, TReportPosition To) const {
  if (To < From) std::swap(From, To);
  From.Line = std::clamp(From.Line, 0, LineCount() - 1);
  To.Line = std::clamp(To.Line, 0, LineCount() - 1);
  const auto offset = [&](TReportPosition P) {
    return FLines[std::size_t(P.Line)].TextStart +
           std::clamp<std::size_t>(std::size_t(std::max(P.Column, 0)), 0,
                                   TextEnd(P.Line) - FLines[std::size_t(P.Line)].TextStart);
  };
  const std::size_t from = offset(From), to = offset(To);
  QString text;
  text.reserve(qsizetype(to - from) + (To.Line - From.Line));
  for (int line = From.Line; line <= To.Line; ++line) {
    const std::size_t start = line == From.Line ? from : FLines[std::size_t(line)].TextStart;
    const std::size_t end = line == To.Line ? to : TextEnd(line);
    text += Span(start, end);
    if (line != To.Line) text += u'\n';
  }
  // As a text document copies its text: breaks inside a line are line ends, no-break spaces spaces.
  for (QChar& c : text) {
    switch (c.unicode()) {
      case QChar::LineSeparator:
      case QChar::ParagraphSeparator: c = u'\n'; break;
      case QChar::Nbsp: c = u' '; break;
      default: break;
    }
  }
  return text;
}

QString TReportLines::ToPlainText() const {
  return TextBetween({0, 0}, {LineCount() - 1, int(Text(LineCount() - 1).size())});
}

int TReportLines::AddCharFormat(const TReportCharFormat& Format) { return Intern(FCharFormats, Format); }
int TReportLines::AddParaFormat(const TReportParaFormat& Format) { return Intern(FParaFormats, Format); }

void TReportLines::SetLineFormats(int Para, int Mark) {
  FLines.back().Para = uint16_t(Para);
  FLines.back().Mark = uint16_t(Mark);
}

void TReportLines::AppendText(QStringView Text, int Format) {
  if (Text.isEmpty()) return;
  Reserve(std::size_t(Text.size()));
  // Runs of one format that meet (a line continued by the next batch) stay one run.
  if (FRuns.size() == FLines.back().RunStart || FRuns.back().Format != Format)
    FRuns.push_back(TRun{uint32_t(TextSize()), uint16_t(Format)});
  FChunks.back().Text += Text;
}

void TReportLines::AppendLatin1(std::string_view Text, int Format) {
  if (Text.empty()) return;
  Reserve(Text.size());
  if (FRuns.size() == FLines.back().RunStart || FRuns.back().Format != Format)
    FRuns.push_back(TRun{uint32_t(TextSize()), uint16_t(Format)});
  FChunks.back().Text += QLatin1StringView(Text.data(), qsizetype(Text.size()));
}

TReportLines::TEnd TReportLines::End() const noexcept {
  return TEnd{TextSize(), FRuns.size(), FLines.size(), FLines.back().Para, FLines.back().Mark};
}

void TReportLines::CutBackTo(const TEnd& End) {
  FRuns.resize(End.Runs);
  FLines.resize(End.Lines);
  // The chunks begun since for later lines go; the open line is in the last chunk that stays.
  while (FChunks.size() > 1 && FChunks.back().Base > FLines.back().TextStart) FChunks.pop_back();
  FChunks.back().Text.truncate(qsizetype(End.Text - FChunks.back().Base));
  FLines.back().Para = End.Para;
  FLines.back().Mark = End.Mark;
}

void TReportLines::NewLine(int Para, int Mark) {
  FLines.push_back(TLine{uint32_t(TextSize()), uint32_t(FRuns.size()), uint16_t(Para), uint16_t(Mark)});
}

}  // namespace Vesk
