#include "Zolvane/Qt/uclsRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Core/SysUtils.h"
#include "Zolvane/Qt/uclsRTFReportReader.h"
#include "Zolvane/Qt/ucstZolvaneQtMessages.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

// The blank around the text, as rich-text views have it.
constexpr qreal cMargin = 4;
// Shaped lines kept: a screenful many times over; beyond it the page forgets them all and shapes what
// it shows again.
constexpr std::size_t cMaxShapedLines = 1024;
// Dot leaders: one dot every few pixels, kept clear of the text on both sides.
constexpr qreal cLeaderSpacing = 4;
constexpr qreal cLeaderClearance = 3;
// A tab ends on its stop up to rounding of the layout.
constexpr qreal cTabStopTolerance = 1.5;
// A line has no width of its own: the widest line is this wide at the most.
constexpr qreal cLineWidth = 1e6;

QString ToQ(const char16_t* Text) { return QString::fromUtf16(Text); }

}  // namespace

TRichEdit::TRichEdit(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  FRefreshTimer.setSingleShot(true);
  connect(&FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
  LinesChanged(0);
}

TRichEdit::~TRichEdit() = default;

void TRichEdit::StreamIn(uint32_t Format, TEditStream& Stream) {
  FLastStreamError = UnicodeString();
  std::string text;
  // Batches are of much the same size: one allocation for the next instead of a string that doubles.
  text.reserve(FLastStreamSize);
  char chunk[4096];
  for (;;) {
    int32_t got = 0;
    Stream.Error = Stream.Callback(Stream.Cookie, chunk, static_cast<int32_t>(sizeof chunk), got);
    if (Stream.Error != 0) {
      FLastStreamError = Vesk::Format(SRTFReadStreamFailed, {static_cast<int32_t>(Stream.Error)});
      return;
    }
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(std::min<int32_t>(got, sizeof chunk)));
  }
  FLastStreamSize = text.size() + text.size() / 8;
  const bool append = (Format & SFF_SELECTION) != 0;
  // An appended batch's first paragraph goes on in the last line.
  const int first = append ? FLines.LineCount() - 1 : 0;
  const TReportLines::TEnd end = FLines.End();
  TReportLines replacing;
  try {
    TRTFReportReader::AppendTo(text, append ? FLines : replacing);
    // The lines have what they need: the text goes on to the encoder's document.
    if (const uint32_t error = FPage.AddDocument(Format, std::move(text)); error != 0) {
      if (append) FLines.CutBackTo(end);
      Stream.Error = error;
      FLastStreamError = SRTFReadNotAReportBatch;
      return;
    }
    if (!append) {
      FLines = std::move(replacing);
      FAnchor = FCursor = TReportPosition{};
    }
    ++FRevision;
    LinesChanged(first);
  } catch (const ERTFReadError& e) {
    Stream.Error = 1;
    FLastStreamError = e.Message();
  }
}

const TRichEdit::TFontInfo& TRichEdit::FontInfo(int Format) const {
  if (std::size_t(Format) >= FFonts.size()) FFonts.resize(std::size_t(Format) + 1);
  std::unique_ptr<TFontInfo>& info = FFonts[std::size_t(Format)];
  if (!info) {
    const TReportCharFormat& f = FLines.CharFormat(Format);
    QFont font = this->font();
    if (!f.Families.isEmpty()) font.setFamilies(f.Families);
    if (f.FixedPitch) {
      font.setFixedPitch(true);
      font.setStyleHint(QFont::TypeWriter);
    }
    if (f.PointSize > 0) font.setPointSizeF(f.PointSize);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    const QFontMetricsF metrics(font, viewport());
    info = std::make_unique<TFontInfo>(
        TFontInfo{font, metrics.averageCharWidth(), int(std::ceil(metrics.ascent() + metrics.descent()))});
  }
  return *info;
}

void TRichEdit::LinesChanged(int First) {
  if (First == 0) {
    // A new text: its formats may have other numbers.
    FFonts.clear();
    FShaped.clear();
    FWidth = 0;
  } else {
    // The lines after the first are new: they have no layout to forget.
    FShaped.erase(First);
  }
  FTops.resize(std::size_t(First) + 1);
  const int count = FLines.LineCount();
  for (int n = First; n < count; ++n) {
    // A line is as high as its largest font, which the formats of its runs and its mark tell without
    // laying it out.
    const TFontInfo& mark = FontInfo(FLines.MarkFormatIndex(n));
    int height = mark.Height;
    for (const TReportLines::TRun& run : FLines.Runs(n))
      height = std::max(height, FontInfo(run.Format).Height);
    FTops.push_back(FTops.back() + height);
    // The width before shaping: the first tab stop and an average character per character; a line
    // that is wider when shaped widens the page then.
    const TReportParaFormat& para = FLines.ParaFormat(n);
    const qreal start = LineStart(para) + (para.Tabs.isEmpty() ? 0 : para.Tabs.front().position);
    FWidth = std::max(FWidth, start + mark.AverageCharWidth * qreal(FLines.Text(n).size()));
  }
  RequestRefresh();
}

void TRichEdit::RequestRefresh() {
  if (FRefreshTimer.isActive()) return;
  const qint64 since = FLastRefresh.isValid() ? FLastRefresh.elapsed() : FRefreshInterval;
  if (since >= FRefreshInterval) Refresh();
  else FRefreshTimer.start(int(FRefreshInterval - since));
}

void TRichEdit::Refresh() {
  FRefreshTimer.stop();
  FLastRefresh.start();
  // The scroll bars are as the last refresh left them: a reader at the end then stays at the end.
  QScrollBar* bar = verticalScrollBar();
  const bool follow = bar->value() == bar->maximum();
  UpdateScrollBars();
  if (follow) bar->setValue(bar->maximum());
  viewport()->update();
}

void TRichEdit::UpdateScrollBars() {
  const QSize size = viewport()->size();
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, FTops.back() + int(2 * cMargin) - size.height()));
  v->setPageStep(size.height());
  v->setSingleStep(FontInfo(0).Height);
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, int(std::ceil(FWidth + 2 * cMargin)) - size.width()));
  h->setPageStep(size.width());
  h->setSingleStep(FontInfo(0).Height);
}

int TRichEdit::LineAtY(qreal Y) const {
  const auto it = std::upper_bound(FTops.begin(), FTops.end() - 1, Y);
  return std::clamp(int(it - FTops.begin()) - 1, 0, FLines.LineCount() - 1);
}

QPointF TRichEdit::PageOffset() const {
  return QPointF(cMargin - horizontalScrollBar()->value(), cMargin - verticalScrollBar()->value());
}

QTextLayout& TRichEdit::Shaped(int Line) const {
  if (auto it = FShaped.find(Line); it != FShaped.end()) return *it->second;
  if (FShaped.size() >= cMaxShapedLines) FShaped.clear();
  const QStringView text = FLines.Text(Line);
  auto layout = std::make_unique<QTextLayout>(text.toString(), FontInfo(FLines.MarkFormatIndex(Line)).Font);
  QList<QTextLayout::FormatRange> ranges;
  const std::span<const TReportLines::TRun> runs = FLines.Runs(Line);
  const qsizetype lineStart = runs.empty() ? 0 : qsizetype(runs.front().Start);
  for (const TReportLines::TRun& run : runs) {
    QTextCharFormat format;
    format.setFont(FontInfo(run.Format).Font);
    if (const QColor& color = FLines.CharFormat(run.Format).Color; color.isValid())
      format.setForeground(color);
    ranges.append(QTextLayout::FormatRange{int(qsizetype(run.Start) - lineStart),
                                           int(FLines.RunText(Line, run).size()), format});
  }
  layout->setFormats(ranges);
  const TReportParaFormat& para = FLines.ParaFormat(Line);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  // Tab stops count from the left margin; a line counts them from where its text starts.
  QList<QTextOption::Tab> tabs = para.Tabs;
  for (QTextOption::Tab& tab : tabs) tab.position -= para.TextIndent;
  option.setTabs(tabs);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) {
    line.setLineWidth(cLineWidth);
    line.setPosition(QPointF(LineStart(para), 0));
  }
  layout->endLayout();
  layout->setPosition(QPointF(0, FTops[std::size_t(Line)]));
  // A line wider than its estimate widens the page once the paint is over.
  if (line.isValid() && LineStart(para) + line.naturalTextWidth() > FWidth) {
    FWidth = LineStart(para) + line.naturalTextWidth();
    auto* self = const_cast<TRichEdit*>(this);
    QMetaObject::invokeMethod(
        self, [self] { self->UpdateScrollBars(); }, Qt::QueuedConnection);
  }
  return *FShaped.emplace(Line, std::move(layout)).first->second;
}

TReportPosition TRichEdit::PositionAt(QPoint Point, QTextLine::CursorPosition Mode) const {
  const QPointF p = QPointF(Point) - PageOffset();
  if (p.y() < 0) return {0, 0};
  const int line = LineAtY(p.y());
  if (p.y() >= FTops.back()) return {line, int(FLines.Text(line).size())};
  const QTextLayout& layout = Shaped(line);
  if (layout.lineCount() == 0) return {line, 0};
  return {line, layout.lineAt(0).xToCursor(p.x() - layout.position().x(), Mode)};
}

QRectF TRichEdit::CursorRect(TReportPosition Position) const {
  const int line = std::clamp(Position.Line, 0, FLines.LineCount() - 1);
  const QTextLayout& layout = Shaped(line);
  const qreal x = layout.lineCount() == 0 ? 0 : layout.lineAt(0).cursorToX(Position.Column);
  const qreal top = FTops[std::size_t(line)];
  return QRectF(QPointF(x, top) + PageOffset(), QSizeF(0, FTops[std::size_t(line) + 1] - top));
}

void TRichEdit::SetSelection(TReportPosition Anchor, TReportPosition Position) {
  FAnchor = Anchor;
  FCursor = Position;
  viewport()->update();
}

QString TRichEdit::SelectedText() const {
  return FAnchor == FCursor ? QString() : FLines.TextBetween(FAnchor, FCursor);
}

void TRichEdit::selectAll() {
  const int last = FLines.LineCount() - 1;
  SetSelection({0, 0}, {last, int(FLines.Text(last).size())});
}

void TRichEdit::copy() const {
  if (FAnchor != FCursor) QGuiApplication::clipboard()->setText(SelectedText());
}

void TRichEdit::paintEvent(QPaintEvent* Event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QRectF clip = Event->rect();
  const qreal top = clip.top() - PageOffset().y(), bottom = clip.bottom() - PageOffset().y();
  if (bottom < 0 || top >= FTops.back()) return;
  for (int n = LineAtY(top), last = LineAtY(bottom); n <= last; ++n) PaintLine(painter, n, clip);
}

void TRichEdit::PaintLine(QPainter& Painter, int Line, const QRectF& Clip) const {
  const QTextLayout& layout = Shaped(Line);
  if (layout.lineCount() == 0) return;
  const QTextLine line = layout.lineAt(0);
  const QPointF origin = PageOffset();
  QList<QTextLayout::FormatRange> selections;
  const TReportPosition from = std::min(FAnchor, FCursor), to = std::max(FAnchor, FCursor);
  if (from != to && from.Line <= Line && Line <= to.Line) {
    const int length = int(FLines.Text(Line).size());
    const int start = Line == from.Line ? std::min(from.Column, length) : 0;
    const int end = Line == to.Line ? std::min(to.Column, length) : length;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    if (end > start) selections.append(QTextLayout::FormatRange{start, end - start, selected});
    // A selected line end shows as a blank after the text.
    if (Line < to.Line) {
      const QPointF at = origin + layout.position() + QPointF(line.cursorToX(length), line.y());
      Painter.fillRect(
          QRectF(at, QSizeF(QFontMetricsF(layout.font()).horizontalAdvance(u' '), line.height())),
          palette().brush(QPalette::Highlight));
    }
  }
  layout.draw(&Painter, origin, selections, Clip);
  const TReportParaFormat& para = FLines.ParaFormat(Line);
  if (para.Bullet) {
    // The bullet of a list paragraph hangs left of its text.
    const QFontMetricsF metrics(layout.font());
    const qreal size = std::max<qreal>(metrics.height() / 3, 3);
    const QPointF at = origin + layout.position() + line.position();
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setBrush(Painter.pen().color());
    Painter.drawEllipse(QRectF(at.x() - size - metrics.horizontalAdvance(u' '),
                               at.y() + line.ascent() - metrics.xHeight() / 2 - size / 2, size, size));
    Painter.restore();
  }
  if (!para.DottedTabs.isEmpty()) PaintDotLeaders(Painter, Line, layout, origin + layout.position());
}

void TRichEdit::PaintDotLeaders(QPainter& Painter, int Line, const QTextLayout& Layout,
                                QPointF Origin) const {
  const TReportParaFormat& para = FLines.ParaFormat(Line);
  const QStringView text = FLines.Text(Line);
  const QTextLine line = Layout.lineAt(0);
  Painter.save();
  for (int i = 0; i < int(text.size()); ++i) {
    if (text[i] != u'\t') continue;
    const qreal from = line.cursorToX(i), to = line.cursorToX(i + 1);
    // Tab stops count from the paragraph's left margin.
    const qreal stop = to - para.LeftMargin;
    if (std::none_of(para.DottedTabs.begin(), para.DottedTabs.end(),
                     [&](qreal s) { return std::abs(s - stop) < cTabStopTolerance; }))
      continue;
    // The dots take the colour of the tab character.
    const QColor& color = FLines.FormatAt(Line, i).Color;
    Painter.setPen(color.isValid() ? color : palette().color(QPalette::Text));
    const qreal y = Origin.y() + line.y() + line.ascent() - 1;
    for (qreal x = std::ceil(from + cLeaderClearance); x <= to - cLeaderClearance; x += cLeaderSpacing)
      Painter.drawPoint(QPointF(Origin.x() + x, y));
  }
  Painter.restore();
}

void TRichEdit::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

void TRichEdit::scrollContentsBy(int, int) { viewport()->update(); }

void TRichEdit::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(Event);
  const QPoint p = Event->position().toPoint();
  const TReportPosition at = PositionAt(p);
  if (FDoubleClicked.isValid() && FDoubleClicked.elapsed() < QApplication::doubleClickInterval() &&
      (p - FDoubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
    // The line and its end, as far as the start of the next line.
    FDoubleClicked.invalidate();
    const bool last = at.Line + 1 == FLines.LineCount();
    SetSelection({at.Line, 0}, last ? TReportPosition{at.Line, int(FLines.Text(at.Line).size())}
                                    : TReportPosition{at.Line + 1, 0});
    OfferSelection();
    return;
  }
  SetSelection((Event->modifiers() & Qt::ShiftModifier) ? FAnchor : at, at);
  FSelecting = true;
}

void TRichEdit::mouseMoveEvent(QMouseEvent* Event) {
  if (!FSelecting || !(Event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(Event);
  // Dragging past the page's edge scrolls it.
  const QPoint p = Event->position().toPoint();
  QScrollBar* v = verticalScrollBar();
  if (p.y() < 0) v->setValue(v->value() - v->singleStep());
  else if (p.y() > viewport()->height()) v->setValue(v->value() + v->singleStep());
  SetSelection(FAnchor, PositionAt(p));
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* Event) {
  if (!FSelecting || Event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(Event);
  FSelecting = false;
  OfferSelection();
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(Event);
  FSelecting = false;
  FDoubleClicked.start();
  FDoubleClickAt = Event->position().toPoint();
  // The word (or the run of blanks or the mark) under the mouse.
  const TReportPosition at = PositionAt(FDoubleClickAt, QTextLine::CursorOnCharacter);
  const QStringView text = FLines.Text(at.Line);
  if (at.Column >= int(text.size())) return SetSelection(at, at);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text.data(), text.size());
  words.setPosition(at.Column);
  const qsizetype start = words.isAtBoundary() ? at.Column : std::max<qsizetype>(words.toPreviousBoundary(), 0);
  words.setPosition(at.Column);
  const qsizetype end = words.toNextBoundary();
  SetSelection({at.Line, int(start)}, {at.Line, int(end < 0 ? text.size() : end)});
  OfferSelection();
}

void TRichEdit::OfferSelection() const {
  // X11 users paste what they selected with the middle button.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (FAnchor != FCursor && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TRichEdit::keyPressEvent(QKeyEvent* Event) {
  QScrollBar* v = verticalScrollBar();
  if (Event == QKeySequence::Copy) copy();
  else if (Event == QKeySequence::SelectAll) selectAll();
  else if (Event == QKeySequence::MoveToStartOfDocument) v->setValue(v->minimum());
  else if (Event == QKeySequence::MoveToEndOfDocument) v->setValue(v->maximum());
  else return QAbstractScrollArea::keyPressEvent(Event);
  Event->accept();
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(ToQ(SPageCopy), this, [this] { copy(); });
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(FAnchor != FCursor);
  menu.addAction(ToQ(SPageSelectAll), this, [this] { selectAll(); })->setShortcut(QKeySequence::SelectAll);
  menu.exec(Event->globalPos());
}

void TRichEdit::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  // The page's font is that of the lines without a font of their own: every line is measured again.
  if (Event->type() == QEvent::FontChange) LinesChanged(0);
}

}  // namespace Vesk
