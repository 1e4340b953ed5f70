#include "Zolvane/Qt/uclsStatusbarPainter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace Vesk {
namespace {

// A status stack as the proxy builds it: level 0 at the bottom, each entry linked to the one further
// out, every entry held once by the stack.
class StatusPainterTest : public ::testing::Test {
 protected:
  ~StatusPainterTest() override {
    // Hand back what the display still holds, as the proxy would on its last pull.
    PStatusQueueRecord head = nullptr, tail = nullptr;
    Panel.StatusStack().SyncStatusStack(nullptr, head, tail);
  }
  void Show(std::initializer_list<const char16_t*> Texts) {
    PStatusQueueRecord top = nullptr;
    int32_t level = 0;
    for (const char16_t* text : Texts) {
      TStatusQueueRecord& e = Entries.emplace_back();
      e.RecLink = top;
      e.RecRefCount = 1;
      e.RecValue = text != nullptr ? UnicodeString(text) : UnicodeString();
      e.RecLevel = level++;
      e.RecInfoKind = text != nullptr ? TStatusKind::Information : TStatusKind::Null;
      top = &e;
    }
    PStatusQueueRecord head = nullptr, tail = nullptr;
    Panel.StatusStack().SyncStatusStack(top, head, tail);
  }
  // Paints into the left Width pixels of an image that may be wider.
  QImage Render(int Width, int ImageWidth = 0) {
    QImage image(std::max(Width, ImageWidth), 46, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Panel.Draw(painter, QRect(0, 0, Width, 46));
    return image;
  }
  std::vector<TStatusLevelPlacement> Layout(int Width) {
    return Panel.StatusStack().Layout({0, 0, Width, 46});
  }

  TStatusPanel Panel;
  std::deque<TStatusQueueRecord> Entries;
};

// Pixels of a rectangle that are neither white nor the frame's colours: text.
int TextPixels(const QImage& Image, QRect Box) {
  int n = 0;
  Box = Box.intersected(Image.rect());
  for (int y = Box.top(); y <= Box.bottom(); ++y)
    for (int x = Box.left(); x <= Box.right(); ++x)
      if (qGray(Image.pixel(x, y)) < 128) ++n;
  return n;
}

TEST_F(StatusPainterTest, LevelsArePaintedInTheirFramesWithTheirDepthColours) {
  Show({u"Outer", u"Middle", u"Current step"});
  const int width = 500;
  const auto placements = Layout(width);
  ASSERT_EQ(placements.size(), 3u);
  const QImage image = Render(width);
  for (const TStatusLevelPlacement& p : placements) {
    SCOPED_TRACE(p.Level);
    const TStatusDepthStyle& style = cStatusDepthStyles[p.Depth];
    // Inside the frame, right of the text: the frame's brush; on its top edge: its pen.
    EXPECT_EQ(QColor(image.pixel(p.Rect.Right + 1, p.Rect.Top + 3 + style.Bevel)),
              StatusColor(style.BrushColor));
    EXPECT_EQ(QColor(image.pixel(p.Rect.Right, p.Rect.Top)), StatusColor(style.PenColor));
    // The text stands in the level's rectangle.
    EXPECT_GT(TextPixels(image, QRect(QPoint(p.Rect.Left, p.Rect.Top), QPoint(p.Rect.Right, p.Rect.Bottom))),
              10);
  }
  // The current level is alone on the bottom row, in the largest style; the outer ones share the
  // middle row, the outermost to the left.
  EXPECT_EQ(placements[2].Depth, 0);
  EXPECT_EQ(placements[2].Rect.Top, 26);
  EXPECT_EQ(placements[0].Depth, 1);
  EXPECT_EQ(placements[1].Depth, 1);
  EXPECT_LT(placements[0].Rect.Right, placements[1].Rect.Left);
  // Outside every frame nothing is painted.
  EXPECT_EQ(QColor(image.pixel(width - 1, 2)), QColor(Qt::white));
  EXPECT_EQ(QColor(image.pixel(0, 45)), QColor(Qt::white));
}

TEST_F(StatusPainterTest, AMeasuredWidthHoldsTheWholeTextInThePaintedFont) {
  const UnicodeString text(u"Measuring the status text");
  const QString q = QStringLiteral("Measuring the status text");
  for (TStatusDepth d = 0; d < cStatusDepthCount; ++d) {
    SCOPED_TRACE(int(d));
    EXPECT_EQ(Panel.DepthFont(d).pixelSize(), cStatusDepthStyles[d].FontHeight);
    // A level given exactly its measured width is painted without an ellipsis.
    const QFontMetrics metrics(Panel.DepthFont(d));
    EXPECT_EQ(metrics.elidedText(q, Qt::ElideRight, Panel.TextWidth(text, d)), q);
    EXPECT_NE(metrics.elidedText(q, Qt::ElideRight, Panel.TextWidth(text, d) - 3), q);
  }
  EXPECT_GT(Panel.TextWidth(text, 0), Panel.TextWidth(text, 2));
  EXPECT_EQ(Panel.TextWidth(UnicodeString(), 1), 0);
}

TEST_F(StatusPainterTest, ALongCurrentTextStaysInsideItsFrame) {
  std::u16string longText;
  for (int i = 0; i < 40; ++i) longText += u"a long status text ";
  Show({longText.c_str()});
  const int width = 300;
  const auto placements = Layout(width);
  ASSERT_EQ(placements.size(), 1u);
  const TStatusRect r = placements[0].Rect;
  EXPECT_EQ(r.Right, width - cStatusDepthStyles[0].RightMargin);
  const QImage image = Render(width, width + 200);
  // Text fills the frame up to its end and nothing spills past it.
  EXPECT_GT(TextPixels(image, QRect(QPoint(r.Right - 40, r.Top), QPoint(r.Right - 1, r.Bottom - 1))), 5);
  EXPECT_EQ(TextPixels(image, QRect(QPoint(r.Right + 3 + cStatusDepthStyles[0].Bevel + 1, 0),
                                    QPoint(width + 199, 45))),
            0);
}

TEST_F(StatusPainterTest, ALongCurrentTextEndsInAnEllipsis) {
  // Capital Ws fill every column up to their cap height; the dots of an ellipsis sit on the baseline.
  // So the last columns of the frame show no ink above the baseline when the text is elided, and
  // strokes of a W when it is merely clipped.
  const std::u16string ws(300, u'W');
  Show({ws.c_str()});
  const int width = 300;
  const TStatusRect r = Layout(width)[0].Rect;
  const QImage image = Render(width);
  const QFontMetrics metrics(Panel.DepthFont(0));
  const int baseline = r.Top + (r.Bottom - r.Top - metrics.height()) / 2 + metrics.ascent();
  const QRect lastColumns(QPoint(r.Right - 3, baseline - metrics.capHeight() + 2),
                          QPoint(r.Right - 1, baseline - 4));
  EXPECT_EQ(TextPixels(image, lastColumns), 0);
  // The Ws themselves are there, up to the ellipsis.
  EXPECT_GT(
      TextPixels(image, QRect(QPoint(r.Left, lastColumns.top()), QPoint(r.Left + 40, lastColumns.bottom()))),
      20);
}

TEST_F(StatusPainterTest, TheRowBelowLeavesTheDescendersOfTheRowAboveVisible) {
  Show({u"Outer", u"gjpqy gjpqy gjpqy", u"Current"});
  const int width = 500;
  const auto placements = Layout(width);
  ASSERT_EQ(placements.size(), 3u);
  const auto depth = [&](TStatusDepth D) {
    return *std::find_if(placements.begin(), placements.end(), [&](const auto& P) { return P.Depth == D; });
  };
  const TStatusRect middle = depth(1).Rect, bottom = depth(0).Rect;
  // The rows overlap: the band where the bottom row's frame lies over the middle row's text.
  ASSERT_LT(bottom.Top, middle.Bottom);
  const QImage image = Render(width);
  const int textWidth =
      QFontMetrics(Panel.DepthFont(1)).horizontalAdvance(QStringLiteral("gjpqy gjpqy gjpqy"));
  const QRect band(QPoint(middle.Left, bottom.Top + 1), QPoint(middle.Left + textWidth, middle.Bottom - 1));
  EXPECT_GT(TextPixels(image, band), 0);
}

TEST_F(StatusPainterTest, NothingIsPaintedWithoutAVisibleLevel) {
  Show({nullptr});
  EXPECT_TRUE(Layout(400).empty());
  const QImage image = Render(400);
  EXPECT_EQ(TextPixels(image, image.rect()), 0);
  for (int x = 0; x < 400; x += 7) EXPECT_EQ(QColor(image.pixel(x, 30)), QColor(Qt::white)) << x;
}

}  // namespace
}  // namespace Vesk
