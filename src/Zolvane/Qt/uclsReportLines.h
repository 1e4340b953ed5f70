// The text of a report page in the window: its lines, each a run list over one text, with the
// paragraph format of the line and the character format of its mark (the format the line ends in).
//
// A report page only grows at its end and is replaced whole, and it has a handful of formats for a few
// hundred thousand lines, so the store keeps one text for all lines, two small records per line and
// run, and each distinct format once (a line refers to its formats by index). Appending a line costs
// its characters and no allocation of its own. The page widget lays out and paints only what it shows.
//
// The text is held in chunks, each a line's text whole: a full chunk is never grown (which would copy
// and touch the whole page again), the open line moves on to the next one. Places in the text count
// as in the chunks joined.
//
// Lines are the paragraphs of the report: the store always has at least one (the open line after the
// last paragraph mark, empty until more text arrives), as a text document has its last block.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextOption>

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Vesk {

// A character format as the page shows it. Empty families, a point size of 0 and an invalid colour
// stand for the page's own font, size and text colour.
struct TReportCharFormat {
  QStringList Families;
  bool FixedPitch = false;
  qreal PointSize = 0;
  bool Bold = false, Italic = false, Underline = false;
  QColor Color;
  friend bool operator==(const TReportCharFormat&, const TReportCharFormat&) = default;
};

// A paragraph format: margins in pixels, tab stops (from the left margin) and those of them that have a
// dot leader, and whether the line is a bullet point.
struct TReportParaFormat {
  qreal LeftMargin = 0, TextIndent = 0;
  bool Bullet = false;
  QList<QTextOption::Tab> Tabs;
  QList<qreal> DottedTabs;
  friend bool operator==(const TReportParaFormat&, const TReportParaFormat&) = default;
};

// A place in the text: a line and a column (UTF-16 code units) of it.
struct TReportPosition {
  int Line = 0, Column = 0;
  friend auto operator<=>(const TReportPosition&, const TReportPosition&) = default;
};

class TReportLines {
 public:
  // A run of a line: from Start (in the store's text) to the next run or the line's end.
  struct TRun {
    uint32_t Start;
    uint16_t Format;
  };

  // Characters a chunk holds at the most unless one line needs more.
  static constexpr std::size_t cChunkSize = std::size_t(1) << 20;
  explicit TReportLines(std::size_t ChunkSize = cChunkSize);

  int LineCount() const noexcept { return int(FLines.size()); }
  QStringView Text(int Line) const noexcept;
  std::span<const TRun> Runs(int Line) const noexcept;
  // The run's characters.
  QStringView RunText(int Line, const TRun& Run) const noexcept;
  const TReportParaFormat& ParaFormat(int Line) const noexcept { return FParaFormats[FLines[Line].Para]; }
  int MarkFormatIndex(int Line) const noexcept { return FLines[Line].Mark; }
  // The format of the character at Column; the mark's at and after the line's end.
  const TReportCharFormat& FormatAt(int Line, int Column) const noexcept;
  int CharFormatCount() const noexcept { return int(FCharFormats.size()); }
  const TReportCharFormat& CharFormat(int Index) const noexcept { return FCharFormats[Index]; }
  int ParaFormatIndex(int Line) const noexcept { return FLines[Line].Para; }

  // The text from From to To as the page copies it: lines joined by "\n", line and paragraph breaks
  // inside a line "\n" too, no-break spaces plain spaces (what a copy from a text document gives).
  QString TextBetween(TReportPosition From, TReportPosition To) const;
  QString ToPlainText() const;

  // Building: formats are entered once and named by their index.
  int AddCharFormat(const TReportCharFormat& Format);
  int AddParaFormat(const TReportParaFormat& Format);
  // The open last line takes these formats.
  void SetLineFormats(int Para, int Mark);
  void AppendText(QStringView Text, int Format);
  // Text of one byte per character, each the character of its code.
  void AppendLatin1(std::string_view Text, int Format);
  // Closes the last line; a new open line starts with Para and Mark.
  void NewLine(int Para, int Mark);
  // One empty line in the page's formats; the formats are forgotten.
  void Clear();

  // The end of the lines as it is now, to cut them back to (formats entered since stay).
  struct TEnd {
    std::size_t Text, Runs, Lines;
    uint16_t Para, Mark;
  };
  TEnd End() const noexcept;
  void CutBackTo(const TEnd& End);

 private:
  struct TLine {
    uint32_t TextStart, RunStart;
    uint16_t Para, Mark;
  };
  struct TChunk {
    std::size_t Base;  // where its text starts in the whole
    QString Text;
  };
  std::size_t TextSize() const noexcept { return FChunks.back().Base + std::size_t(FChunks.back().Text.size()); }
  std::size_t TextEnd(int Line) const noexcept {
    return std::size_t(Line) + 1 < FLines.size() ? FLines[std::size_t(Line) + 1].TextStart : TextSize();
  }
  // The text from Start to End, which lie in one line.
  QStringView Span(std::size_t Start, std::size_t End) const noexcept;
  // Room for Count more characters of the open line in the last chunk.
  void Reserve(std::size_t Count);
  std::size_t RunEnd(int Line) const noexcept {
    return std::size_t(Line) + 1 < FLines.size() ? FLines[std::size_t(Line) + 1].RunStart : FRuns.size();
  }

  std::size_t FChunkSize;
  std::vector<TChunk> FChunks;
  std::vector<TLine> FLines;
  std::vector<TRun> FRuns;
  std::vector<TReportCharFormat> FCharFormats;
  std::vector<TReportParaFormat> FParaFormats;
};

}  // namespace Vesk
