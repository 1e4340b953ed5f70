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

TReportLines::TReportLines() { Clear(); }

void TReportLines::Clear() {
  FText.clear();
  FRuns.clear();
  FLines.assign(1, TLine{0, 0, 0, 0});
  FCharFormats.assign(1, TReportCharFormat{});
  FParaFormats.assign(1, TReportParaFormat{});
}

QStringView TReportLines::Text(int Line) const noexcept {
  const std::size_t start = FLines[std::size_t(Line)].TextStart;
  return QStringView(FText).mid(qsizetype(start), qsizetype(TextEnd(Line) - start));
}

std::span<const TReportLines::TRun> TReportLines::Runs(int Line) const noexcept {
  const std::size_t start = FLines[std::size_t(Line)].RunStart;
  return std::span<const TRun>(FRuns.data() + start, RunEnd(Line) - start);
}

QStringView TReportLines::RunText(int Line, const TRun& Run) const noexcept {
  const std::size_t index = std::size_t(&Run - FRuns.data());
  const std::size_t end = index + 1 < RunEnd(Line) ? FRuns[index + 1].Start : TextEnd(Line);
  return QStringView(FText).mid(qsizetype(Run.Start), qsizetype(end - Run.Start));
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
    text += QStringView(FText).mid(qsizetype(start), qsizetype(end - start));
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
  // Runs of one format that meet (a line continued by the next batch) stay one run.
  if (FRuns.size() == FLines.back().RunStart || FRuns.back().Format != Format)
    FRuns.push_back(TRun{uint32_t(FText.size()), uint16_t(Format)});
  FText += Text;
}

void TReportLines::AppendLatin1(std::string_view Text, int Format) {
  if (Text.empty()) return;
  if (FRuns.size() == FLines.back().RunStart || FRuns.back().Format != Format)
    FRuns.push_back(TRun{uint32_t(FText.size()), uint16_t(Format)});
  FText += QLatin1StringView(Text.data(), qsizetype(Text.size()));
}

TReportLines::TEnd TReportLines::End() const noexcept {
  return TEnd{std::size_t(FText.size()), FRuns.size(), FLines.size(), FLines.back().Para, FLines.back().Mark};
}

void TReportLines::CutBackTo(const TEnd& End) {
  FText.truncate(qsizetype(End.Text));
  FRuns.resize(End.Runs);
  FLines.resize(End.Lines);
  FLines.back().Para = End.Para;
  FLines.back().Mark = End.Mark;
}

void TReportLines::NewLine(int Para, int Mark) {
  FLines.push_back(TLine{uint32_t(FText.size()), uint32_t(FRuns.size()), uint16_t(Para), uint16_t(Mark)});
}

}  // namespace Vesk
