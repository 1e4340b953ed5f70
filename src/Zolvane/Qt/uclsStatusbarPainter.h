// The first panel of the window's status bar: paints the nested status levels that the status display
// (TStatusbarStatusStack) lays out, each level's text inside a tab-shaped frame, the current level in
// the largest font on the bottom row and the levels further out in smaller fonts on the rows above.
//
// The panel is the display's TStatusBarView: it measures texts with the fonts it paints them with and
// repaints when the display changes. Main thread only. The status proxy holds the display: release
// the proxy before the panel.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>

#include "Utils/uclsStatusbarStatusStack.h"

class QPainter;

namespace Vesk {

class TStatusPanel : public QWidget, public TStatusBarView {
 public:
  explicit TStatusPanel(QWidget* Parent = nullptr);
  ~TStatusPanel() override;

  // The display to hand to the status proxy.
  TStatusbarStatusStack& StatusStack() const noexcept { return *FStatusStack; }

  int32_t TextWidth(const UnicodeString& Text, TStatusDepth Depth) override;
  void Invalidate() override { update(); }

  // Paints the shown levels into Rect.
  void Draw(QPainter& Painter, const QRect& Rect);
  static void DrawFrame(QPainter& Painter, const TStatusRect& Rect, TStatusDepth Depth);

  const QFont& DepthFont(TStatusDepth Depth) const { return FDepthFonts[Depth]; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void MakeFonts();

  std::array<QFont, cStatusDepthCount> FDepthFonts;
  TComPtr<TStatusbarStatusStack> FStatusStack;
};

// A colour of the status styles (blue-green-red) as Qt's.
QColor StatusColor(uint32_t BlueGreenRed);

}  // namespace Vesk
