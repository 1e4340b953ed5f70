#include "Zolvane/Qt/uclsRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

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

}  // namespace

TRichEdit::TRichEdit(QWidget* Parent) : QTextEdit(Parent) {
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
