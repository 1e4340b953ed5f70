#include "Zolvane/Qt/uclsRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "Zolvane/Qt/uclsRTFTextDocumentReader.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

// Streams a document already read once more, into the page's own document.
struct TReplay {
  std::string_view Rest;
  static uint32_t Callback(uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred) {
    auto& self = *reinterpret_cast<TReplay*>(Cookie);
    const std::size_t n = std::min(self.Rest.size(), static_cast<std::size_t>(std::max(Count, 0)));
    std::memcpy(Buffer, self.Rest.data(), n);
    self.Rest.remove_prefix(n);
    Transferred = static_cast<int32_t>(n);
    return 0;
  }
};

// Dot leaders: one dot every few pixels, kept clear of the text on both sides.
constexpr qreal cLeaderSpacing = 4;
constexpr qreal cLeaderClearance = 3;
// A tab ends on its stop up to rounding of the layout.
constexpr qreal cTabStopTolerance = 1.5;

// Lays a report page out lazily: a block is shaped only when it is painted or hit, so a page of a few
// hundred thousand lines costs its text, not its layout, and a change of size lays out nothing. The
// page does not wrap, so every block is one line; its height comes from the font of its mark (a
// report line ends in the format it is written in), known without shaping. Tab stops, indents and
// bullets are those of the block format.
class TReportPageLayout final : public QAbstractTextDocumentLayout {
 public:
  explicit TReportPageLayout(QTextDocument* Document) : QAbstractTextDocumentLayout(Document) {}

  void draw(QPainter* Painter, const PaintContext& Context) override;
  int hitTest(const QPointF& Point, Qt::HitTestAccuracy Accuracy) const override;
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override {
    const qreal margin = document()->documentMargin();
    return QSizeF(FWidth + 2 * margin, (FTops.empty() ? 0 : FTops.back()) + 2 * margin);
  }
  QRectF frameBoundingRect(QTextFrame*) const override { return QRectF(QPointF(0, 0), documentSize()); }
  QRectF blockBoundingRect(const QTextBlock& Block) const override;

 protected:
  void documentChanged(int From, int CharsRemoved, int CharsAdded) override;

 private:
  // The font of a block's mark (FormatIndex), which is the font of the line's end.
  const QFontMetricsF& Metrics(int FormatIndex, const QTextBlock& Block) const;
  // Where a line's text starts at the least, for its width: the indent and the first tab stop.
  qreal ParagraphStart(const QTextBlock& Block) const;
  // The block shaped, its layout placed on the page.
  QTextLayout* Shaped(const QTextBlock& Block) const;
  // The block whose line holds Y (page coordinates); the last one below the text.
  int BlockAt(qreal Y) const;
  static qreal LineStart(const QTextBlockFormat& Format) { return Format.leftMargin() + Format.textIndent(); }

  // FTops[n]: top of block n below the margin; one more entry: the end of the text.
  std::vector<qreal> FTops{0};
  mutable qreal FWidth = 0;
  mutable QHash<int, QFontMetricsF> FMetrics;
  mutable QHash<int, qreal> FParagraphStarts;
};

const QFontMetricsF& TReportPageLayout::Metrics(int FormatIndex, const QTextBlock& Block) const {
  auto it = FMetrics.find(FormatIndex);
  if (it == FMetrics.end()) it = FMetrics.insert(FormatIndex, QFontMetricsF(Block.charFormat().font()));
  return *it;
}

void TReportPageLayout::documentChanged(int From, int, int) {
  // Batches are appended: only the blocks from the changed one on are measured again, each by the
  // formats of its paragraph and of its mark, looked up by their index (a block's fragments are not
  // walked: that costs more than the line itself).
  const QTextBlock first = document()->findBlock(From);
  const int number = first.isValid() ? first.blockNumber() : 0;
  FTops.resize(std::min<std::size_t>(FTops.size(), std::size_t(number) + 1));
  if (FTops.size() < std::size_t(number) + 1) FTops.resize(std::size_t(number) + 1, FTops.back());
  if (number == 0) {
    // A new document: its formats may have other numbers.
    FWidth = 0;
    FMetrics.clear();
    FParagraphStarts.clear();
  }
  // The blocks after the first are new: they have no layout to clear.
  if (first.isValid()) first.layout()->clearLayout();
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    const QFontMetricsF& metrics = Metrics(block.charFormatIndex(), block);
    FTops.push_back(FTops.back() + std::ceil(metrics.ascent() + metrics.descent()));
    // The width before shaping: the first tab stop and an average character per character; a line
    // that is wider when shaped widens the page then.
    FWidth = std::max(FWidth, ParagraphStart(block) + metrics.averageCharWidth() * block.length());
  }
  emit documentSizeChanged(documentSize());
  emit update();
}

qreal TReportPageLayout::ParagraphStart(const QTextBlock& Block) const {
  const int index = Block.blockFormatIndex();
  auto it = FParagraphStarts.find(index);
  if (it == FParagraphStarts.end()) {
    const QTextBlockFormat format = Block.blockFormat();
    const QList<QTextOption::Tab> tabs = format.tabPositions();
    it = FParagraphStarts.insert(index, LineStart(format) + (tabs.isEmpty() ? 0 : tabs.front().position));
  }
  return *it;
}

int TReportPageLayout::BlockAt(qreal Y) const {
  const auto it = std::upper_bound(FTops.begin(), FTops.end() - 1, Y - document()->documentMargin());
  return std::max(0, int(it - FTops.begin()) - 1);
}

QRectF TReportPageLayout::blockBoundingRect(const QTextBlock& Block) const {
  const std::size_t n = std::size_t(Block.blockNumber());
  if (!Block.isValid() || n + 1 >= FTops.size()) return {};
  const qreal margin = document()->documentMargin();
  return QRectF(margin, margin + FTops[n], FWidth, FTops[n + 1] - FTops[n]);
}

QTextLayout* TReportPageLayout::Shaped(const QTextBlock& Block) const {
  QTextLayout* layout = Block.layout();
  const std::size_t n = std::size_t(Block.blockNumber());
  const qreal margin = document()->documentMargin();
  if (layout->lineCount() == 0) {
    const QTextBlockFormat format = Block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabs(format.tabPositions());
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
      line.setLineWidth(1e6);
      line.setPosition(QPointF(LineStart(format), 0));
    }
    layout->endLayout();
    // A line wider than its estimate widens the page once the paint is over.
    if (line.isValid() && LineStart(format) + line.naturalTextWidth() > FWidth) {
      FWidth = LineStart(format) + line.naturalTextWidth();
      auto* self = const_cast<TReportPageLayout*>(this);
      QMetaObject::invokeMethod(
          self, [self] { emit self->documentSizeChanged(self->documentSize()); }, Qt::QueuedConnection);
    }
  }
  layout->setPosition(QPointF(margin, margin + FTops[n]));
  return layout;
}

void TReportPageLayout::draw(QPainter* Painter, const PaintContext& Context) {
  if (FTops.size() < 2) return;
  const QRectF clip = Context.clip.isValid() ? Context.clip : QRectF(QPointF(0, 0), documentSize());
  Painter->save();
  Painter->setPen(Context.palette.color(QPalette::Text));
  const int last = BlockAt(clip.bottom());
  for (QTextBlock block = document()->findBlockByNumber(BlockAt(clip.top())); block.isValid();
       block = block.next()) {
    if (block.blockNumber() > last) break;
    QTextLayout* layout = Shaped(block);
    QList<QTextLayout::FormatRange> selections;
    const int start = block.position(), end = block.position() + block.length();
    for (const Selection& s : Context.selections) {
      const int from = std::max(s.cursor.selectionStart(), start),
                to = std::min(s.cursor.selectionEnd(), end);
      if (from >= to) continue;
      selections.append(QTextLayout::FormatRange{from - start, to - from, s.format});
    }
    layout->draw(Painter, QPointF(0, 0), selections, clip);
    if (QTextList* list = block.textList(); list && layout->lineCount() > 0) {
      // The bullet of a list paragraph hangs left of its text.
      const QTextLine line = layout->lineAt(0);
      const QFontMetricsF metrics(block.charFormat().font());
      const qreal size = std::max<qreal>(metrics.height() / 3, 3);
      const QPointF origin = layout->position() + line.position();
      Painter->setBrush(Painter->pen().color());
      Painter->drawEllipse(QRectF(origin.x() - size - metrics.horizontalAdvance(u' '),
                                  origin.y() + line.ascent() - metrics.xHeight() / 2 - size / 2, size, size));
      Painter->setBrush(Qt::NoBrush);
    }
  }
  Painter->restore();
}

int TReportPageLayout::hitTest(const QPointF& Point, Qt::HitTestAccuracy Accuracy) const {
  if (FTops.size() < 2) return Accuracy == Qt::ExactHit ? -1 : 0;
  const qreal margin = document()->documentMargin();
  if (Accuracy == Qt::ExactHit && (Point.y() < margin || Point.y() >= margin + FTops.back())) return -1;
  const QTextBlock block = document()->findBlockByNumber(BlockAt(Point.y()));
  QTextLayout* layout = Shaped(block);
  if (layout->lineCount() == 0) return block.position();
  const QTextLine line = layout->lineAt(0);
  const qreal x = Point.x() - layout->position().x();
  if (Accuracy == Qt::ExactHit && (x < line.x() || x > line.x() + line.naturalTextWidth())) return -1;
  return block.position() + line.xToCursor(x);
}

}  // namespace

TRichEdit::TRichEdit(QWidget* Parent) : QTextEdit(Parent) {
  auto* document = new QTextDocument(this);
  document->setDocumentLayout(new TReportPageLayout(document));
  setDocument(document);
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
}

void TRichEdit::StreamIn(uint32_t Format, TEditStream& Stream) {
  FLastStreamError = UnicodeString();
  std::string text;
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
  try {
    const TRTFTextDocumentReader reader(text);
    TReplay replay{text};
    TEditStream again{reinterpret_cast<uintptr_t>(&replay), 0, &TReplay::Callback};
    FPage.StreamIn(Format, again);
    if (again.Error != 0) {
      Stream.Error = again.Error;
      FLastStreamError = SRTFReadNotAReportBatch;
      return;
    }
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() == bar->maximum();
    if ((Format & SFF_SELECTION) != 0) reader.AppendTo(*document());
    else reader.ReplaceIn(*document());
    if (follow) bar->setValue(bar->maximum());
  } catch (const ERTFReadError& e) {
    Stream.Error = 1;
    FLastStreamError = e.Message();
  }
}

void TRichEdit::paintEvent(QPaintEvent* Event) {
  QTextEdit::paintEvent(Event);
  PaintDotLeaders();
}

void TRichEdit::PaintDotLeaders() {
  QAbstractTextDocumentLayout* docLayout = document()->documentLayout();
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  const qreal bottom = viewport()->height();
  QPainter painter(viewport());
  for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
    if (docLayout->blockBoundingRect(block).translated(offset).top() > bottom) break;
    const QVariant dottedStops = block.blockFormat().property(cDotLeaderTabsProperty);
    if (!dottedStops.isValid()) continue;
    const QList<qreal> stops = dottedStops.value<QList<qreal>>();
    QTextLayout* layout = block.layout();
    const QPointF origin = layout->position() + offset;
    const QString text = block.text();
    for (int i = 0; i < text.size(); ++i) {
      if (text[i] != u'\t') continue;
      const QTextLine line = layout->lineForTextPosition(i);
      if (!line.isValid()) continue;
      const qreal from = line.cursorToX(i), to = line.cursorToX(i + 1);
      // Tab stops count from the paragraph's left margin.
      const qreal stop = to - block.blockFormat().leftMargin();
      if (std::none_of(stops.begin(), stops.end(),
                       [&](qreal s) { return std::abs(s - stop) < cTabStopTolerance; }))
        continue;
      // The dots take the colour of the tab character.
      QColor color = palette().color(QPalette::Text);
      for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(block.position() + i)) {
          const QBrush brush = fragment.charFormat().foreground();
          if (brush.style() != Qt::NoBrush) color = brush.color();
          break;
        }
      }
      painter.setPen(color);
      const qreal y = origin.y() + line.y() + line.ascent() - 1;
      for (qreal x = std::ceil(from + cLeaderClearance); x <= to - cLeaderClearance; x += cLeaderSpacing)
        painter.drawPoint(QPointF(origin.x() + x, y));
    }
  }
}

}  // namespace Vesk
