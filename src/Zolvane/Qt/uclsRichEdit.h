// The report page of the window: one per report target, the control that the RTF reporter streams its
// batches into.
//
// Each stream is one RTF document of the encoder: without SFF_SELECTION it replaces the page, with it
// it is appended at the end. The page reads it into its lines (TRTFReportReader into TReportLines) and
// also keeps the encoder's own document (TRTFReportPage), which is what a saved report holds: the
// lines are never written back. A stream that is not a document of the subset fails (the reporter
// then raises "Invalid operation" and stops updating this page) and changes neither.
//
// A page of a few hundred thousand lines must cost its text, not its layout: the page knows each
// line's height from the fonts of its formats without laying it out, and shapes (QTextLayout) only
// the lines it paints or that a click hits, keeping a bounded number of them. It does not wrap, so a
// line is one row. Read-only, no border, both scroll bars; text can be selected with the mouse (and
// Shift; a double click takes a word, a third click the line), all of it with the select-all key,
// and copied. Bullets and the dot leaders of tab stops are
// painted by the page. A page scrolled to its end follows the text as batches arrive.
//
// Batches can arrive a hundred times a second; the page takes each at once (its lines, what it
// copies and hit-tests) but shows them, moving its scroll bars and repainting, at most once per
// cRefreshInterval: a screen that changes faster shows nothing more, and a repaint costs more than a
// batch of lines.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTextLine>
#include <QTimer>

#include <memory>
#include <unordered_map>
#include <vector>

#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Zolvane/Qt/uclsReportLines.h"

class QTextLayout;

namespace Vesk {

class TRichEdit : public QAbstractScrollArea, public TRichEditControl {
 public:
  explicit TRichEdit(QWidget* Parent = nullptr);
  ~TRichEdit() override;

  void StreamIn(uint32_t Format, TEditStream& Stream) override;

  // The encoder's document of the page, to be saved as the report.
  const TRTFReportPage& Page() const noexcept { return FPage; }
  // The page holds text that was not saved since it arrived; MarkSaved: what it holds now was saved.
  bool Unsaved() const noexcept {
    return FRevision != FSavedRevision && FLines.LineCount() > 0 && !toPlainText().isEmpty();
  }
  void MarkSaved() noexcept { FSavedRevision = FRevision; }
  // Why the last stream failed (empty when it did not).
  const UnicodeString& LastStreamError() const noexcept { return FLastStreamError; }

  // What the page shows.
  const TReportLines& Lines() const noexcept { return FLines; }
  QString toPlainText() const { return FLines.ToPlainText(); }

  // The place in the text under Point (viewport coordinates), the nearest one outside the text; with
  // CursorOnCharacter the place before the character under Point.
  TReportPosition PositionAt(QPoint Point,
                             QTextLine::CursorPosition Mode = QTextLine::CursorBetweenCharacters) const;
  // Where the cursor at Position would stand (viewport coordinates): a line's height, no width.
  QRectF CursorRect(TReportPosition Position) const;
  // The selection: from where it was started to where it was extended (in either order).
  void SetSelection(TReportPosition Anchor, TReportPosition Position);
  QString SelectedText() const;
  void selectAll();
  // Puts the selection on the clipboard.
  void copy() const;
  // How many lines have a layout now: the page shapes only what it shows.
  int ShapedLineCount() const noexcept { return int(FShaped.size()); }
  // Lines have arrived that the page does not show yet: it will within the refresh interval.
  bool RefreshPending() const noexcept { return FRefreshTimer.isActive(); }
  static constexpr int cRefreshInterval = 40;  // ms
  void SetRefreshInterval(int Milliseconds) { FRefreshInterval = Milliseconds; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  // Metrics of a character format (by its index in the lines).
  struct TFontInfo {
    QFont Font;
    qreal AverageCharWidth;
    int Height;
  };
  const TFontInfo& FontInfo(int Format) const;
  // The lines from First on changed (were appended or replaced): their tops and the page's width.
  void LinesChanged(int First);
  void UpdateScrollBars();
  // Shows the lines: now, or when the last refresh is cRefreshInterval ago.
  void RequestRefresh();
  void Refresh();
  // Where a line's text starts on the page (its margin and indent) and where, at the least, the text
  // after its first tab stands.
  static qreal LineStart(const TReportParaFormat& Format) { return Format.LeftMargin + Format.TextIndent; }
  // The line whose row holds Y (page coordinates below the margin), clamped to the lines.
  int LineAtY(qreal Y) const;
  // The line laid out, its position relative to the page's origin.
  QTextLayout& Shaped(int Line) const;
  QPointF PageOffset() const;
  void PaintLine(QPainter& Painter, int Line, const QRectF& Clip) const;
  void PaintDotLeaders(QPainter& Painter, int Line, const QTextLayout& Layout, QPointF Origin) const;
  // Offers the selection to X11's middle-button paste.
  void OfferSelection() const;

  TInPlace<TRTFReportPage> FPage;
  UnicodeString FLastStreamError;
  std::size_t FLastStreamSize = 0;
  // Batches taken in, and how many of them the last save held.
  uint64_t FRevision = 0, FSavedRevision = 0;
  TReportLines FLines;
  // FTops[n]: top of line n below the margin; one more entry: the end of the text.
  std::vector<int> FTops{0};
  mutable qreal FWidth = 0;
  mutable std::vector<std::unique_ptr<TFontInfo>> FFonts;
  mutable std::unordered_map<int, std::unique_ptr<QTextLayout>> FShaped;
  int FRefreshInterval = cRefreshInterval;
  QElapsedTimer FLastRefresh;
  QTimer FRefreshTimer;
  TReportPosition FAnchor, FCursor;
  bool FSelecting = false;
  // Where and when the last double click was: a click there soon after it takes the line.
  QElapsedTimer FDoubleClicked;
  QPoint FDoubleClickAt;
};

}  // namespace Vesk
