// The display side of the status stack: keeps its own references to the entries it shows and lays the
// nested status levels out in the status bar's first panel: the current level alone on the bottom row
// in the largest style, the levels further out on the rows above in smaller ones, outer levels to the
// left within a row. What does not fit is left out, the levels nearest the current one being kept.
//
// The status bar is reached through TStatusBarView (text measuring and repaint requests), so the
// layout is the same with or without a window. Main thread only; SyncStatusStack runs under the
// proxy's stack lock, Layout reads only the display's own array and the entries it holds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Utils/uclsShowStatusUtils.h"

namespace Vesk {

// The drawing style of a level: 0 largest, 2 smallest.
using TStatusDepth = uint8_t;
inline constexpr int cStatusDepthCount = 3;

struct TStatusRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TStatusRect&, const TStatusRect&) = default;
};

// The status bar as the display needs it.
class TStatusBarView {
 public:
  // Width of Text in the font of Depth (font heights 16, 14, 12).
  virtual int32_t TextWidth(const UnicodeString& Text, TStatusDepth Depth) = 0;
  // The status bar is to be repainted.
  virtual void Invalidate() = 0;

 protected:
  ~TStatusBarView() = default;
};

struct TStatusStackInfo {
  PStatusQueueRecord RecStatusQR = nullptr;  // the entry shown at this level
  uint8_t RecValidDepths = 0;                // bit d: the width at depth d is cached
  std::array<int32_t, cStatusDepthCount> RecDepthTextWidths{};
  TStatusDepth RecDepth = 0;
  bool RecEndingDepth = false;  // the last level of its row: it takes the rest of the row
};

// Where one level is painted. Entry is one the display holds; its text is painted only when its kind
// is Information.
struct TStatusLevelPlacement {
  int32_t Level;
  TStatusDepth Depth;
  TStatusRect Rect;
  PStatusQueueRecord Entry;
};

struct TStatusDepthStyle {
  int32_t FontHeight;
  uint32_t BrushColor;  // blue-green-red
  uint32_t PenColor;
  int32_t Bevel;
  int32_t Gap;          // after a frame on a row
  int32_t LeftMargin;
  int32_t RightMargin;
  int32_t RowHeight;
};
extern const TStatusDepthStyle cStatusDepthStyles[cStatusDepthCount];

class TStatusbarStatusStack : public TInterfacedObject, public ISyncStatusStack {
  VESK_CLASS(TStatusbarStatusStack, TInterfacedObject)
  // The view must outlive the display.
  explicit TStatusbarStatusStack(TStatusBarView& StatusBar);

  void SyncStatusStack(PStatusQueueRecord Top, PStatusQueueRecord& ReleaseHead,
                       PStatusQueueRecord& ReleaseTail) override;

  // The levels that fit into Rect, outermost first, each with its depth and rectangle; empty when no
  // entry is visible.
  std::vector<TStatusLevelPlacement> Layout(const TStatusRect& Rect);
  // The 12 corners of a level's frame (notched left side, pointed right side).
  static std::array<std::array<int32_t, 2>, 12> FramePolygon(const TStatusRect& Rect, TStatusDepth Depth);

  PStatusQueueRecord VisibleTop() const noexcept { return FVisibleTop; }
  // The texts shown from level 0 up to the visible top (tests and diagnostics).
  std::vector<UnicodeString> ShownTexts() const;

 private:
  int32_t TextWidth(int32_t Level, TStatusDepth Depth);
  void Drop(int32_t Level, PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail);

  TStatusBarView& FStatusBar;
  PStatusQueueRecord FVisibleTop = nullptr;
  std::vector<TStatusStackInfo> FStatusStackInfoArray;
  int32_t FShownLevels = 0;  // levels 0 .. FShownLevels - 1 hold entries
};

}  // namespace Vesk
