#include "Utils/uclsStatusbarStatusStack.h"

namespace Vesk {

const TStatusDepthStyle cStatusDepthStyles[cStatusDepthCount] = {
    {16, 0xEDE4D9, 0xADA499, 6, 16, 22, 2, 22},
    {14, 0xDDD4C9, 0x9D9489, 5, 15, 16, 8, 20},
    {12, 0xD5CCC1, 0x8D8479, 4, 14, 10, 14, 18},
};

namespace {
// The rows overlap: each row starts this much above the bottom of the row above it.
constexpr int32_t cRowOverlap = 5;
// How far the info array grows beyond the level it must hold.
constexpr std::size_t cInfoGrowth = 16;
}  // namespace

TStatusbarStatusStack::TStatusbarStatusStack(TStatusBarView& StatusBar) : FStatusBar(StatusBar) {}

void TStatusbarStatusStack::Drop(int32_t Level, PStatusQueueRecord& ReleaseHead, PStatusQueueRecord& ReleaseTail) {
  TStatusStackInfo& info = FStatusStackInfoArray[static_cast<std::size_t>(Level)];
  if (info.RecStatusQR != nullptr) ReleaseStatusEntry(info.RecStatusQR, ReleaseHead, ReleaseTail);
  info = TStatusStackInfo{};
}

void TStatusbarStatusStack::SyncStatusStack(PStatusQueueRecord Top, PStatusQueueRecord& ReleaseHead,
                                            PStatusQueueRecord& ReleaseTail) {
  // Levels opened without text yet, and levels cleared, are not shown: the visible top is the first
  // Information entry from the top down.
  PStatusQueueRecord visible = Top;
  while (visible != nullptr && visible->RecInfoKind != TStatusKind::Information) visible = visible->RecLink;
  bool changed = visible != FVisibleTop;
  FVisibleTop = visible;
  const int32_t newLevels = visible != nullptr ? visible->RecLevel + 1 : 0;
  for (int32_t level = FShownLevels - 1; level >= newLevels; --level) Drop(level, ReleaseHead, ReleaseTail);
  if (static_cast<std::size_t>(newLevels) > FStatusStackInfoArray.size())
    FStatusStackInfoArray.resize(static_cast<std::size_t>(newLevels) + cInfoGrowth);
  if (FShownLevels > newLevels) changed = true;
  for (PStatusQueueRecord entry = visible; entry != nullptr; entry = entry->RecLink) {
    const int32_t level = entry->RecLevel;
    if (level < 0 || level >= newLevels) break;  // not a stack the proxy built
    TStatusStackInfo& info = FStatusStackInfoArray[static_cast<std::size_t>(level)];
    if (info.RecStatusQR == entry) continue;
    ++entry->RecRefCount;
    if (info.RecStatusQR != nullptr) Drop(level, ReleaseHead, ReleaseTail);
    info.RecStatusQR = entry;
    entry->RecSyncLink = entry->RecLink;
    changed = true;
  }
  FShownLevels = newLevels;
  if (changed) FStatusBar.Invalidate();
}

std::vector<UnicodeString> TStatusbarStatusStack::ShownTexts() const {
  std::vector<UnicodeString> texts;
  for (int32_t level = 0; level < FShownLevels; ++level) {
    PStatusQueueRecord entry = FStatusStackInfoArray[static_cast<std::size_t>(level)].RecStatusQR;
    texts.push_back(entry != nullptr && entry->RecInfoKind == TStatusKind::Information ? entry->RecValue
                                                                                       : UnicodeString());
  }
  return texts;
}

int32_t TStatusbarStatusStack::TextWidth(int32_t Level, TStatusDepth Depth) {
  TStatusStackInfo& info = FStatusStackInfoArray[static_cast<std::size_t>(Level)];
  if ((info.RecValidDepths & (1u << Depth)) == 0) {
    PStatusQueueRecord entry = info.RecStatusQR;
    info.RecDepthTextWidths[Depth] =
        entry != nullptr && entry->RecInfoKind == TStatusKind::Information ? FStatusBar.TextWidth(entry->RecValue, Depth) : 0;
    info.RecValidDepths |= static_cast<uint8_t>(1u << Depth);
  }
  return info.RecDepthTextWidths[Depth];
}

std::vector<TStatusLevelPlacement> TStatusbarStatusStack::Layout(const TStatusRect& Rect) {
  std::vector<TStatusLevelPlacement> placements;
  if (FVisibleTop == nullptr || FShownLevels == 0) return placements;
  const int32_t n = FShownLevels - 1;
  const int32_t W = Rect.Right - Rect.Left;
  auto room = [&](TStatusDepth d) { return W - cStatusDepthStyles[d].RightMargin - cStatusDepthStyles[d].LeftMargin; };
  auto info = [&](int32_t level) -> TStatusStackInfo& { return FStatusStackInfoArray[static_cast<std::size_t>(level)]; };

  // 1. Depths and row ends, from the current level outwards.
  info(n).RecDepth = 0;
  info(n).RecEndingDepth = true;
  TStatusDepth d = 1;
  bool first = true;
  int32_t Room = room(d);
  int32_t lowest = n;
  int32_t width = 0;
  bool retry = false;
  for (int32_t level = n - 1; level >= 0;) {
    // A level tried again on the next row keeps the width it was measured with on the row before.
    if (!retry) width = TextWidth(level, d);
    retry = false;
    if (Room - width >= 0) {
      info(level).RecDepth = d;
      info(level).RecEndingDepth = first;
      Room -= width + cStatusDepthStyles[d].Gap;
      first = false;
      lowest = level--;
    } else if (first) {
      // Alone on its row and still too wide: it is cut with an ellipsis.
      info(level).RecDepth = d;
      info(level).RecEndingDepth = true;
      lowest = level--;
      if (d == 2) break;
      ++d;
      first = true;
      Room = room(d);
    } else {
      if (d == 2) break;  // this level and those further out are left out
      ++d;
      first = true;
      Room = room(d);
      retry = true;
    }
  }

  // 2. Rectangles, from the outermost placed level inwards, rows stepping down as the depth shrinks.
  TStatusDepth rowDepth = 2;
  TStatusRect row{Rect.Left, Rect.Top, Rect.Right, Rect.Top + cStatusDepthStyles[2].RowHeight};
  bool startsRow = true;
  int32_t right = 0;
  for (int32_t level = lowest; level <= n; ++level) {
    const TStatusStackInfo& li = info(level);
    if (startsRow) {
      while (li.RecDepth < rowDepth) {
        const int32_t top = row.Bottom - cRowOverlap;
        row.Bottom = top + cStatusDepthStyles[rowDepth].RowHeight;
        row.Top = top;
        --rowDepth;
      }
    }
    const TStatusDepthStyle& style = cStatusDepthStyles[rowDepth];
    TStatusRect r{startsRow ? Rect.Left + style.LeftMargin : right + style.Gap, row.Top, 0, row.Bottom};
    r.Right = li.RecEndingDepth ? Rect.Right - style.RightMargin : r.Left + TextWidth(level, rowDepth);
    placements.push_back({level, rowDepth, r, li.RecStatusQR});
    right = r.Right;
    startsRow = li.RecEndingDepth;
  }
  return placements;
}

std::array<std::array<int32_t, 2>, 12> TStatusbarStatusStack::FramePolygon(const TStatusRect& Rect, TStatusDepth Depth) {
  const int32_t L = Rect.Left, R = Rect.Right, T = Rect.Top, b = cStatusDepthStyles[Depth].Bevel;
  return {{{L - 5 - b, T},
           {L - 5 - b, T + 3},
           {L - 5, T + 3 + b},
           {L - 5, T + 6 + b},
           {L - 5 - b, T + 6 + 2 * b},
           {L - 5 - b, T + 9 + 2 * b},
           {R + 3, T + 9 + 2 * b},
           {R + 3, T + 6 + 2 * b},
           {R + 3 + b, T + 6 + b},
           {R + 3 + b, T + 3 + b},
           {R + 3, T + 3},
           {R + 3, T}}};
}

}  // namespace Vesk
