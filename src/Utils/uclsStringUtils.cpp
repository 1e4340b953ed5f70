/*
 * Implements the exact string comparison, the growing UTF-16 stream and the column-width manager.
 * Every stream writer funnels into Append, passing the size it needs (text plus terminating zero)
 * and a grow target of StreamGrowStep characters beyond it. The column manager keeps each distinct
 * request as a node from a paged pool, linked in (span, column) order and indexed by a search tree
 * that is rebuilt balanced after each insert. The first GetColumnWidth calls Freeze, which turns
 * the requests into per-column widths with prefix sums; after that, requests raise.
 */
#include "Utils/uclsStringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

namespace {

// Slack added on each growth, so a run of small writes reallocates about once per 10240 characters
// rather than on every write.
constexpr int32_t StreamGrowStep = 10240;

}  // namespace

// Lengths are compared first, so an empty S with Count 0 returns True without reading Chars.
bool SameStringChars(const UnicodeString& S, const char16_t* Chars, int32_t Count) noexcept {
  if (Count != S.Length()) return false;
  if (Count == 0) return true;
  return std::memcmp(S.data(), Chars, static_cast<std::size_t>(Count) * sizeof(char16_t)) == 0;
}

// ---- TUnicodeStringStream ------------------------------------------------------------------------

TUnicodeStringStream::~TUnicodeStringStream() { std::free(FBuffer); }

// A null result is only a failure for a nonzero size; FBuffer is replaced only after success, so
// the old buffer still belongs to the stream if this throws.
void TUnicodeStringStream::Reallocate(int32_t NewCapacity) {
  void* p = std::realloc(FBuffer, static_cast<std::size_t>(NewCapacity) * sizeof(char16_t));
  if (!p && NewCapacity > 0) throw EOutOfMemory(SysConst::SOutOfMemory);
  FBuffer = static_cast<char16_t*>(p);
  FCapacity = NewCapacity;
}

// Needed counts the terminating zero. Example: FCount 5 and 3 new characters give Needed 9; a
// capacity of 9 or less grows to 5 + 3 + 10240 = 10248.
void TUnicodeStringStream::Append(const char16_t* Value, int32_t Count, int64_t Needed, int64_t NewCapacity) {
  if (Needed >= FCapacity) {
    if (NewCapacity > std::numeric_limits<int32_t>::max()) throw EUtilsInvalidOperation(STextTooLong, {ClassName()});
    // The characters may come from this very buffer, which the reallocation moves.
    const auto at = reinterpret_cast<std::uintptr_t>(Value);
    const auto begin = reinterpret_cast<std::uintptr_t>(FBuffer);
    const bool inside = FBuffer && at >= begin && at < begin + std::size_t(FCapacity) * sizeof(char16_t);
    Reallocate(static_cast<int32_t>(NewCapacity));
    // Rebases the source pointer onto the moved buffer at the same character offset.
    if (inside) Value = FBuffer + (at - begin) / sizeof(char16_t);
  }
  // memmove rather than memcpy, because the source may lie inside this buffer.
  std::memmove(FBuffer + FCount, Value, static_cast<std::size_t>(Count) * sizeof(char16_t));
  FCount += Count;
  FBuffer[FCount] = 0;
}

void TUnicodeStringStream::Write(const UnicodeString& Value) {
  const int32_t len = Value.Length();
  if (len == 0) return;
  Append(Value.data(), len, int64_t(FCount) + len + 1, int64_t(FCount) + len + StreamGrowStep);
}

void TUnicodeStringStream::GrowAndWriteChar(char16_t Value) {
  // Reached when the inline path in WriteChar finds no room for the character plus its zero.
  Append(&Value, 1, int64_t(FCount) + 2, int64_t(FCount) + StreamGrowStep);
}

void TUnicodeStringStream::WriteChars(const char16_t* Value, int32_t Count) {
  if (Count < 0) throw EUtilsInvalidOperation(SInvalidCharCount, {ClassName(), Count});
  // Nothing is allocated for empty input, so a stream that has only received empty writes still
  // has a null buffer.
  if (Count == 0) return;
  Append(Value, Count, int64_t(FCount) + Count + 1, int64_t(FCount) + Count + StreamGrowStep);
}

void TUnicodeStringStream::Clear() noexcept {
  FCount = 0;
  // The buffer is still null when nothing was ever written.
  if (FBuffer) FBuffer[0] = 0;
}

void TUnicodeStringStream::SetCapacity(int32_t Value) {
  // The capacity must hold the text and its zero: with FCount 10, Value must be at least 11.
  if (int64_t(Value) < int64_t(FCount) + 1) throw EUtilsInvalidOperation(SCapacityBelowCount, {ClassName()});
  if (Value == FCapacity) return;
  Reallocate(Value);
  // Writes the terminator, which a freshly allocated buffer does not yet have.
  FBuffer[FCount] = 0;
}

// ---- TTextColumnManager --------------------------------------------------------------------------

TTextColumnManager::~TTextColumnManager() {
  // Nodes live inside pages and are never freed one by one; deleting the pages frees every node.
  while (FColumnSizeNodePageHead) {
    PColumnSizeNodePage next = FColumnSizeNodePageHead->RecNext;
    delete FColumnSizeNodePageHead;
    FColumnSizeNodePageHead = next;
  }
}

TTextColumnManager::PColumnSizeNode TTextColumnManager::NewNode() {
  PColumnSizeNodePage page = FColumnSizeNodePageHead;
  // Bump allocation from the newest page; a full page is replaced by a new head page.
  if (!page || page->RecUsed == NodesPerPage) {
    page = new TColumnSizeNodePage;
    page->RecUsed = 0;
    page->RecNext = FColumnSizeNodePageHead;
    FColumnSizeNodePageHead = page;
  }
  PColumnSizeNode node = &page->RecNodes[page->RecUsed++];
  *node = TColumnSizeNode{};
  return node;
}

namespace {

using PNode = TTextColumnManager::PColumnSizeNode;

// Builds a balanced tree from Count list nodes starting at First; the middle node becomes the root.
// Next receives the node behind the last one used.
PNode BuildTree(PNode First, int32_t Count, PNode& Next) noexcept {
  if (Count == 0) {
    Next = First;
    return nullptr;
  }
  // The first (Count - 1) / 2 list nodes form the left subtree, the next node is the root and the
  // rest go right. Example: with Count 4 the left side gets 1 node, the second node becomes the
  // root and the right side gets 2.
  const int32_t leftCount = (Count - 1) / 2;
  PNode rest;
  PNode left = BuildTree(First, leftCount, rest);
  PNode root = rest;
  root->RecLess = left;
  root->RecMore = BuildTree(root->RecNext, Count - 1 - leftCount, Next);
  return root;
}

// Order of the nodes: by span, then by column.
int ComparePair(int32_t Span, int32_t ColumIndex, const TTextColumnManager::TColumnSizeNode& n) noexcept {
  if (Span != n.RecSpan) return Span < n.RecSpan ? -1 : 1;
  if (ColumIndex != n.RecColumIndex) return ColumIndex < n.RecColumIndex ? -1 : 1;
  return 0;
}

}  // namespace

void TTextColumnManager::RebuildTree() noexcept {
  PNode next;
  // A full O(n) rebuild after every insert keeps the next descent logarithmic.
  FNodeRoot = BuildTree(FNodeHead, FNodeCount, next);
}

void TTextColumnManager::RequestColumnWidth(int32_t ColumIndex, int32_t Span, int32_t Width) {
  if (FReadOnly) throw ETextColumnManager(SColumnsReadOnly);
  if (ColumIndex < 0) throw ETextColumnManager(SInvalidColumnIndex, {ColumIndex});
  if (Span < 1) throw ETextColumnManager(SInvalidColumnSpan, {Span});
  const int64_t end = int64_t(ColumIndex) + Span;
  // ColumIndex + Span becomes the column count, so it must fit in int32.
  if (end > std::numeric_limits<int32_t>::max()) throw ETextColumnManager(SColumnRangeTooLarge, {ColumIndex, Span});
  FColumnCount = std::max(FColumnCount, static_cast<int32_t>(end));

  // Descend the tree; the last nodes passed on either side are the new node's list neighbours.
  PColumnSizeNode prev = nullptr;
  PColumnSizeNode next = nullptr;
  for (PColumnSizeNode n = FNodeRoot; n;) {
    const int c = ComparePair(Span, ColumIndex, *n);
    if (c == 0) {
      // A repeated (span, column) pair keeps the larger of its widths.
      n->RecWidth = std::max(n->RecWidth, Width);
      return;
    }
    if (c < 0) {
      next = n;
      n = n->RecLess;
    } else {
      prev = n;
      n = n->RecMore;
    }
  }

  PColumnSizeNode node = NewNode();
  node->RecColumIndex = ColumIndex;
  node->RecSpan = Span;
  node->RecWidth = Width;
  node->RecPrev = prev;
  node->RecNext = next;
  // A missing neighbour means the new node is the list's new head or tail.
  if (prev) prev->RecNext = node; else FNodeHead = node;
  if (next) next->RecPrev = node; else FNodeTail = node;
  ++FNodeCount;
  RebuildTree();
}

int64_t TTextColumnManager::WidthBelow(int64_t Column) const noexcept {
  // Finds the first listed column at or after Column; its RecWidthBefore already sums every listed
  // column to its left. Past the end, the result is the total width.
  auto it = std::lower_bound(FColumnWidths.begin(), FColumnWidths.end(), Column,
                             [](const TColumnWidthRecord& r, int64_t c) { return r.RecColumn < c; });
  if (it == FColumnWidths.end()) {
    if (FColumnWidths.empty()) return 0;
    const TColumnWidthRecord& last = FColumnWidths.back();
    return last.RecWidthBefore + last.RecWidth;
  }
  return it->RecWidthBefore;
}

void TTextColumnManager::Freeze() {
  // Width only ever goes to the last column of a request, so those are the columns to keep.
  std::vector<TColumnWidthRecord> widths;
  widths.reserve(static_cast<std::size_t>(FNodeCount));
  for (PColumnSizeNode n = FNodeHead; n; n = n->RecNext)
    widths.push_back(TColumnWidthRecord{n->RecColumIndex + n->RecSpan - 1, 0, 0});
  auto byColumn = [](const TColumnWidthRecord& a, const TColumnWidthRecord& b) { return a.RecColumn < b.RecColumn; };
  std::sort(widths.begin(), widths.end(), byColumn);
  widths.erase(std::unique(widths.begin(), widths.end(),
                           [](const TColumnWidthRecord& a, const TColumnWidthRecord& b) { return a.RecColumn == b.RecColumn; }),
               widths.end());

  // Narrow spans first, and within a span from left to right.
  for (PColumnSizeNode n = FNodeHead; n; n = n->RecNext) {
    const int32_t last = n->RecColumIndex + n->RecSpan - 1;
    auto it = std::lower_bound(widths.begin(), widths.end(), n->RecColumIndex,
                               [](const TColumnWidthRecord& r, int32_t c) { return r.RecColumn < c; });
    // Example: a request over columns 0..1 of width 30, with column 0 at 10 and column 1 at 5,
    // gives missing 15, so column 1 becomes 20.
    int64_t current = 0;
    for (; it->RecColumn != last; ++it) current += it->RecWidth;
    const int64_t missing = int64_t(n->RecWidth) - current - it->RecWidth;
    // The span then sums to the request's width, so no single column can pass the Integer range.
    if (missing > 0) it->RecWidth += static_cast<int32_t>(missing);
  }

  // Prefix sums are kept in 64 bits because many columns near the int32 limit can add up beyond
  // it.
  int64_t before = 0;
  for (TColumnWidthRecord& r : widths) {
    r.RecWidthBefore = before;
    before += r.RecWidth;
  }
  FColumnWidths = std::move(widths);
  FReadOnly = true;
}

int32_t TTextColumnManager::GetColumnWidth(int32_t ColumIndex, int32_t Span) {
  if (ColumIndex < 0) throw ETextColumnManager(SInvalidColumnIndex, {ColumIndex});
  if (!FReadOnly) Freeze();
  if (ColumIndex >= FColumnCount || Span < 1) return 0;
  // The span is cut at the column count. Example: with FColumnCount 5, ColumIndex 3 and Span 4
  // give end 5, so only columns 3 and 4 count.
  const int64_t end = std::min<int64_t>(int64_t(ColumIndex) + Span, FColumnCount);
  const int64_t width = WidthBelow(end) - WidthBelow(ColumIndex);
  if (width > std::numeric_limits<int32_t>::max())
    throw ETextColumnManager(SColumnWidthOverflow, {ColumIndex, static_cast<int32_t>(end - 1)});
  return static_cast<int32_t>(width);
}

}  // namespace Vesk
