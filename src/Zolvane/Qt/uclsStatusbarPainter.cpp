#include "Zolvane/Qt/uclsStatusbarPainter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

namespace Vesk {

namespace {

// The bottom row ends this far below the top of the panel (rows of 18, 18 and 20 pixels, each
// overlapping the one above by 5).
constexpr int cPanelHeight = 46;
constexpr int cPanelMinimumWidth = 200;

int TextFlags(TStatusDepth Depth) {
  // The current level is centred in its row, the outer levels sit at the top of theirs.
  return Qt::TextSingleLine | Qt::AlignLeft | (Depth == 0 ? Qt::AlignVCenter : Qt::AlignTop);
}

QRect ToQRect(const TStatusRect& R) {
  return QRect(QPoint(R.Left, R.Top), QPoint(R.Right - 1, R.Bottom - 1));
}

QString ToQString(const UnicodeString& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace

QColor StatusColor(uint32_t BlueGreenRed) {
  return QColor(static_cast<int>(BlueGreenRed & 0xFF), static_cast<int>((BlueGreenRed >> 8) & 0xFF),
                static_cast<int>((BlueGreenRed >> 16) & 0xFF));
}

TStatusPanel::TStatusPanel(QWidget* Parent)
    : QWidget(Parent), FStatusStack(New<TStatusbarStatusStack>(*this)) {
  MakeFonts();
  setMinimumSize(cPanelMinimumWidth, cPanelHeight);
}

TStatusPanel::~TStatusPanel() = default;

void TStatusPanel::MakeFonts() {
  for (int d = 0; d < cStatusDepthCount; ++d) {
    FDepthFonts[d] = font();
    FDepthFonts[d].setPixelSize(cStatusDepthStyles[d].FontHeight);
  }
}

void TStatusPanel::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    MakeFonts();
    update();
  }
}

QSize TStatusPanel::sizeHint() const { return QSize(cPanelMinimumWidth * 2, cPanelHeight); }

int32_t TStatusPanel::TextWidth(const UnicodeString& Text, TStatusDepth Depth) {
  const QFontMetrics metrics(FDepthFonts[Depth]);
  return metrics.boundingRect(QRect(), TextFlags(Depth), ToQString(Text)).width();
}

void TStatusPanel::DrawFrame(QPainter& Painter, const TStatusRect& Rect, TStatusDepth Depth) {
  const auto corners = TStatusbarStatusStack::FramePolygon(Rect, Depth);
  QPolygon polygon;
  for (const auto& c : corners) polygon << QPoint(c[0], c[1]);
  Painter.setPen(StatusColor(cStatusDepthStyles[Depth].PenColor));
  Painter.setBrush(StatusColor(cStatusDepthStyles[Depth].BrushColor));
  Painter.drawPolygon(polygon);
}

void TStatusPanel::Draw(QPainter& Painter, const QRect& Rect) {
  const TStatusRect area{Rect.left(), Rect.top(), Rect.right() + 1, Rect.bottom() + 1};
  const auto placements = FStatusStack->Layout(area);
  if (placements.empty()) return;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, false);
  // The rows overlap: every frame goes first, so that no frame covers the descenders of the text in
  // the row above it.
  for (const TStatusLevelPlacement& p : placements) DrawFrame(Painter, p.Rect, p.Depth);
  for (const TStatusLevelPlacement& p : placements) {
    if (p.Entry == nullptr || p.Entry->RecInfoKind != TStatusKind::Information) continue;
    // Text without background, cut with an ellipsis where the frame ends.
    const QRect box = ToQRect(p.Rect);
    const QFontMetrics metrics(FDepthFonts[p.Depth]);
    Painter.setFont(FDepthFonts[p.Depth]);
    Painter.setPen(palette().color(QPalette::WindowText));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawText(box, TextFlags(p.Depth),
                     metrics.elidedText(ToQString(p.Entry->RecValue), Qt::ElideRight, box.width()));
  }
  Painter.restore();
}

void TStatusPanel::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  Draw(painter, rect());
}

}  // namespace Vesk
