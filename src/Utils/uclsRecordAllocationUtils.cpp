/*
 * TRecordAllocater hands out fixed-size records from malloc'd pages, each holding a header, a
 * bitmap of used records and an aligned record area. Pages sit in a doubly linked list kept in
 * address order and in a balanced tree rebuilt from that list whenever a page is added or freed;
 * FindPage searches that tree to map a record back to its page. A record comes from the page's
 * free list, then from the untouched slot at RecIndex, then from a clear bitmap bit. A release
 * either pushes the record on the free list (plPage) or clears its bit, and a page whose records
 * are all available is freed, with at most one empty page kept as a spare.
 * TBasicFastReleaseRecordAllocater chains pages that only its destructor frees, ReleaseAll makes
 * them all reusable at once, and TStackRecordAllocater's Pop walks back through pages by their
 * parent links.
 */
#include "Utils/uclsRecordAllocationUtils.h"

#include <bit>
#include <cstdlib>
#include <exception>
#include <limits>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

constexpr uint32_t PageHeaderSize = sizeof(TPageRecord);
constexpr int32_t FastPageHeaderSize = sizeof(TFastClearPageRecord);

uintptr_t Addr(const void* p) noexcept { return reinterpret_cast<uintptr_t>(p); }

// Rounds an address up to a multiple of alignment, where 0 means no rounding: address 1000 with
// alignment 64 gives 1024.
uint8_t* AlignUp(uint8_t* p, uint64_t alignment) noexcept {
  if (alignment == 0) return p;
  uintptr_t a = Addr(p);
  uintptr_t rem = a % alignment;
  return rem == 0 ? p : p + (alignment - rem);
}

void* AllocPage(std::size_t size) {
  void* mem = std::malloc(size);
  if (mem == nullptr) throw EOutOfMemory(SysConst::SOutOfMemory);
  return mem;
}

// Bit i lives in word i / 32 at position i % 32: record 37 is bit 5 of word 1.
bool BitSet(const uint32_t* bits, uint32_t i) noexcept { return (bits[i / 32] >> (i % 32)) & 1u; }
void SetBit(uint32_t* bits, uint32_t i) noexcept { bits[i / 32] |= 1u << (i % 32); }
void ClearBit(uint32_t* bits, uint32_t i) noexcept { bits[i / 32] &= ~(1u << (i % 32)); }

}  // namespace

// ---- TRecordAllocater ------------------------------------------------------------------------------

TRecordAllocater::TRecordAllocater(uint32_t RecordSize, uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                   TRecordPoolLevel PoolLevel, TRecordFinalizer Finalizer)
    : FPoolLevel(PoolLevel),
      FRecordSize(RecordSize),
      FMaxPageSize(MaxPageSize),
      FRecordAlignment(RecordAlignment),
      FFinalizer(Finalizer) {
  // An override of GetCustomAlignment is not reachable yet; alCustom pools lay out on first use.
  if (RecordAlignment != alCustom) ComputeLayout();
}

TRecordAllocater::~TRecordAllocater() {
  // The finaliser is the base's own, so every record still in use is finalised here.
  try {
    Clear();
  } catch (...) {
    // A pool found inconsistent while it dies has nobody left to tell; its pages are freed anyway.
  }
}

void TRecordAllocater::ComputeLayout() {
  // An alignment value past alCustom reads the alNone entry; alCustom starts from its own entry,
  // which the virtual may change.
  uint32_t alignment = RecordAlignmentBytes[FRecordAlignment <= alCustom ? FRecordAlignment : alNone];
  if (FRecordAlignment == alCustom) GetCustomAlignment(alignment);
  FAlignment = alignment;

  uint64_t internalSize = FRecordSize;
  // Records are rounded up to the alignment, so 40 bytes with 16 becomes 48.
  if (alignment != 0) internalSize = (internalSize + alignment - 1) / alignment * alignment;
  // A free record holds a free-list link in its first bytes, so a record is never smaller than one
  // link.
  if (internalSize < sizeof(TLink)) internalSize = sizeof(TLink);

  uint64_t recordsPerPage = 1;
  if (FMaxPageSize > internalSize) {
    // A page too small for its slack keeps one record rather than wrapping to a huge count.
    int64_t room = int64_t(FMaxPageSize) - int64_t(alignment) - 63;
    recordsPerPage = room > 0 ? uint64_t(room) / internalSize : 0;
    if (recordsPerPage == 0) recordsPerPage = 1;
  }
  // Example with alignment 8, 40-byte records and a 65536-byte maximum: the room of 65465 bytes
  // holds 1636 records, the bitmap takes (1636 + 31) / 32 words of 4 bytes, which is 208, and the
  // page is 208 + 65440 + 8 + 63 = 65719 bytes.
  uint64_t bitmapSize = (recordsPerPage + 31) / 32 * 4;
  // Header, bitmap and records, plus the slack to reach the alignment: 63 + alignment, and at least
  // the whole 64-byte header when nothing is rounded.
  uint64_t pageSize = bitmapSize + recordsPerPage * internalSize + (alignment == 0 ? 1 : alignment) + 63;
  if (pageSize > std::numeric_limits<uint32_t>::max())
    throw ERecordAllocaterFatalException(SRecordAllocaterSizeTooLarge, {ClassName(), FRecordSize});

  FInternalRecordSize = uint32_t(internalSize);
  FRecordsPerPage = uint32_t(recordsPerPage);
  FUsedRecordIndexesSize = uint32_t(bitmapSize);
  FPageSize = uint32_t(pageSize);
  FLayoutDone = true;
}

void TRecordAllocater::RaiseFatal() const {
  throw ERecordAllocaterFatalException(SRecordAllocaterFatal, {ClassName()});
}

bool TRecordAllocater::GetInUse() const { return UsedRecords() != 0; }
void TRecordAllocater::InitRecord(void*) {}
void TRecordAllocater::GetCustomAlignment(uint32_t&) {}

uint32_t TRecordAllocater::UsedRecords() const noexcept {
  uint32_t used = 0;
  // Counts the occupied slots of every page, less the records parked on the global pool, which
  // their pages still count as taken.
  for (PPageRecord p = FInOrderHead; p != nullptr; p = p->RecNext) used += FRecordsPerPage - p->RecAvailableRecordCount;
  return used - FGlobalRecordPoolCount;
}

void* TRecordAllocater::NewFromPages() {
  EnsureLayout();
  PPageRecord page = FActivePage;
  if (page == nullptr) {
    // With no active page, the tree's root page is tried first; a new page is made only when no
    // page exists.
    page = FRoot != nullptr ? FRoot : NewPage();
    FActivePage = page;
  }
  if (page->RecAvailableRecordCount == 0) {
    PPageRecord found = nullptr;
    // Each release sets FPossibleRecordsInPages. A scan that finds nothing clears it, so later
    // full pages get a new page at once until something is released. The scan runs from the pages
    // after the active one, then wraps from the head back to it.
    if (FPossibleRecordsInPages) {
      for (PPageRecord p = page->RecNext; p != nullptr && found == nullptr; p = p->RecNext)
        if (p->RecAvailableRecordCount != 0) found = p;
      for (PPageRecord p = FInOrderHead; p != page && found == nullptr; p = p->RecNext)
        if (p->RecAvailableRecordCount != 0) found = p;
    }
    if (found == nullptr) {
      FPossibleRecordsInPages = false;
      found = NewPage();
    }
    page = found;
    FActivePage = page;
  }

  uint8_t* record;
  // Released records are reused first, the most recently released on top.
  if (page->RecFreeRecordHead != nullptr) {
    record = reinterpret_cast<uint8_t*>(page->RecFreeRecordHead);
    page->RecFreeRecordHead = ReadLink(record);
    --page->RecAvailableRecordCount;
  } else if (page->RecIndex < FRecordsPerPage) {
    uint32_t i = page->RecIndex;
    if (BitSet(page->RecData, i)) RaiseFatal();
    SetBit(page->RecData, i);
    ++page->RecIndex;
    --page->RecAvailableRecordCount;
    record = page->RecRecordData + std::size_t(i) * FInternalRecordSize;
  } else {
    // Reached only when the free list is empty and RecIndex has reached FRecordsPerPage; the first
    // word that is not all ones gives its lowest clear bit.
    uint32_t found = FRecordsPerPage;
    uint32_t words = (page->RecIndex + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t word = page->RecData[w];
      if (word == 0xFFFFFFFFu) continue;
      // countr_zero of the inverted word is the lowest clear bit: word 0b0111 gives bit 3.
      uint32_t i = w * 32 + uint32_t(std::countr_zero(~word));
      if (i < page->RecIndex) found = i;
      break;
    }
    if (found == FRecordsPerPage) RaiseFatal();
    SetBit(page->RecData, found);
    --page->RecAvailableRecordCount;
    record = page->RecRecordData + std::size_t(found) * FInternalRecordSize;
  }
  InitRecord(record);
  return record;
}

TPageRecord* TRecordAllocater::NewPage() {
  PPageRecord page = FSparePage;
  // The spare page is reused as is; every header field is reset below, so its old contents do not
  // matter.
  if (page != nullptr) FSparePage = nullptr;
  else page = static_cast<PPageRecord>(AllocPage(FPageSize));
  page->RecNext = page->RecPrev = page->RecLess = page->RecMore = nullptr;
  page->RecAvailableRecordCount = FRecordsPerPage;
  page->RecIndex = 0;
  page->RecFreeRecordHead = nullptr;
  std::memset(page->RecData, 0, FUsedRecordIndexesSize);
  // Records start after the header and bitmap, rounded up to the alignment; RecMaxData is one past
  // the last of FRecordsPerPage records.
  page->RecRecordData = AlignUp(reinterpret_cast<uint8_t*>(page) + PageHeaderSize + FUsedRecordIndexesSize, FAlignment);
  page->RecMaxData = page->RecRecordData + std::size_t(FRecordsPerPage) * FInternalRecordSize;

  // Find the neighbours in address order by descending the tree.
  PPageRecord before = nullptr;
  PPageRecord after = nullptr;
  // The descent notes the nearest page on each side. A record area that overlaps an existing one
  // frees the new page and raises.
  for (PPageRecord node = FRoot; node != nullptr;) {
    bool overlaps;
    if (Addr(page->RecRecordData) < Addr(node->RecRecordData)) {
      overlaps = Addr(page->RecMaxData) > Addr(node->RecRecordData);
      after = node;
      node = node->RecLess;
    } else {
      overlaps = Addr(page->RecRecordData) < Addr(node->RecMaxData);
      before = node;
      node = node->RecMore;
    }
    if (overlaps) {
      std::free(page);
      RaiseFatal();
    }
  }
  page->RecPrev = before;
  page->RecNext = after;
  // List neighbours follow address order, so the rebuilt tree stays a search tree by address.
  if (before != nullptr) before->RecNext = page; else FInOrderHead = page;
  if (after != nullptr) after->RecPrev = page; else FInOrderTail = page;
  RebuildTree();
  return page;
}

// Binary search over record areas; an address inside a page header or outside every page gives
// null.
TPageRecord* TRecordAllocater::FindPage(const void* Data) const noexcept {
  uintptr_t a = Addr(Data);
  PPageRecord node = FRoot;
  while (node != nullptr) {
    if (a < Addr(node->RecRecordData)) node = node->RecLess;
    else if (a >= Addr(node->RecMaxData)) node = node->RecMore;
    else return node;
  }
  return nullptr;
}

bool TRecordAllocater::IsPoolRecord(const void* Data) const noexcept {
  PPageRecord page = FindPage(Data);
  if (page == nullptr) return false;
  std::size_t offset = Addr(Data) - Addr(page->RecRecordData);
  if (offset % FInternalRecordSize != 0) return false;
  uint32_t i = uint32_t(offset / FInternalRecordSize);
  // Beyond the boundary check, the slot must have been handed out (below RecIndex) and must have
  // its bit set.
  return i < page->RecIndex && BitSet(page->RecData, i);
}

namespace {
// Builds a balanced tree of the next Count pages of the in-order list, advancing Cursor past them;
// the root is the page at (Count - 1) div 2.
PPageRecord BuildPageTree(PPageRecord& cursor, uint32_t count) noexcept {
  // With five pages p0 to p4, the left call over two pages makes p0 with p1 as its greater child,
  // p2 becomes the root, and the right call makes p3 with p4.
  if (count == 0) return nullptr;
  uint32_t lower = (count - 1) / 2;
  PPageRecord less = BuildPageTree(cursor, lower);
  PPageRecord root = cursor;
  cursor = cursor->RecNext;
  root->RecLess = less;
  root->RecMore = BuildPageTree(cursor, count - 1 - lower);
  return root;
}
}  // namespace

void TRecordAllocater::RebuildTree() noexcept {
  uint32_t count = 0;
  // Counting and relinking are linear in the number of pages, and happen after every page is added
  // or freed.
  for (PPageRecord p = FInOrderHead; p != nullptr; p = p->RecNext) ++count;
  PPageRecord cursor = FInOrderHead;
  FRoot = BuildPageTree(cursor, count);
}

void TRecordAllocater::FreePage(PPageRecord page) noexcept {
  if (page->RecPrev != nullptr) page->RecPrev->RecNext = page->RecNext; else FInOrderHead = page->RecNext;
  if (page->RecNext != nullptr) page->RecNext->RecPrev = page->RecPrev; else FInOrderTail = page->RecPrev;
  if (FActivePage == page) FActivePage = nullptr;
  // At most one empty page is kept for NewPage; any further empty page goes back to malloc.
  if (FSparePage == nullptr) FSparePage = page;
  else std::free(page);
  RebuildTree();
}

void TRecordAllocater::ReleaseToPage(void* Data) {
  if (Data == nullptr) RaiseFatal();
  PPageRecord page = FindPage(Data);
  if (page == nullptr) RaiseFatal();
  // plPage pushes the record on the page's free list and leaves its bit set. Other levels check
  // the slot boundary and that the bit is set, so a second release of the same record raises, then
  // clear the bit.
  if (FPoolLevel == plPage) {
    FFinalizer(Data, false);
    WriteLink(Data, page->RecFreeRecordHead);
    page->RecFreeRecordHead = static_cast<PLink>(Data);
  } else {
    std::size_t offset = static_cast<uint8_t*>(Data) - page->RecRecordData;
    if (offset % FInternalRecordSize != 0) RaiseFatal();
    uint32_t i = uint32_t(offset / FInternalRecordSize);
    if (!BitSet(page->RecData, i)) RaiseFatal();
    FFinalizer(Data, false);
    ClearBit(page->RecData, i);
  }
  // A release marks that some page may have room, which enables the scan in NewFromPages.
  FPossibleRecordsInPages = true;
  // A page whose records are all available is freed at once.
  if (++page->RecAvailableRecordCount == FRecordsPerPage) FreePage(page);
}

void TRecordAllocater::Clear() {
  bool inconsistent = false;
  std::exception_ptr finalizeError;

  // Records parked on the global list go back to their pages' free lists.
  if (FGlobalRecordPoolHead != nullptr) FPossibleRecordsInPages = true;
  for (PLink rec = FGlobalRecordPoolHead; rec != nullptr;) {
    PLink next = ReadLink(rec);
    PPageRecord page = FindPage(rec);
    // A parked record that belongs to no page marks the pool inconsistent and is skipped.
    if (page == nullptr) {
      inconsistent = true;
    } else {
      WriteLink(rec, page->RecFreeRecordHead);
      page->RecFreeRecordHead = rec;
      ++page->RecAvailableRecordCount;
    }
    rec = next;
  }
  FGlobalRecordPoolHead = nullptr;
  FGlobalRecordPoolCount = 0;

  std::free(FSparePage);
  FSparePage = nullptr;
  PPageRecord page = FInOrderHead;
  FActivePage = nullptr;
  // All heads are reset before pages are freed, so the allocator is empty even when Clear raises.
  FInOrderHead = FInOrderTail = nullptr;
  FRoot = nullptr;

  // Every page is freed even when one is found inconsistent or a finaliser raises; the first
  // problem is reported afterwards.
  while (page != nullptr) {
    PPageRecord nextPage = page->RecNext;
    // Free-list records have their bits cleared first, so only records still in use are finalised
    // below, with true as the second argument.
    for (PLink rec = page->RecFreeRecordHead; rec != nullptr; rec = ReadLink(rec)) {
      uintptr_t a = Addr(rec);
      // A link outside the page or off a record boundary stops the walk of this page's list.
      if (a < Addr(page->RecRecordData) || a >= Addr(page->RecMaxData)) {
        inconsistent = true;
        break;
      }
      std::size_t offset = a - Addr(page->RecRecordData);
      uint32_t i = uint32_t(offset / FInternalRecordSize);
      if (offset % FInternalRecordSize != 0 || !BitSet(page->RecData, i)) {
        inconsistent = true;
        break;
      }
      ClearBit(page->RecData, i);
    }
    uint32_t words = (page->RecIndex + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
      uint32_t word = page->RecData[w];
      while (word != 0) {
        uint32_t i = w * 32 + uint32_t(std::countr_zero(word));
        // word &= word - 1 drops the lowest set bit: 0b1010 becomes 0b1000.
        word &= word - 1;
        ClearBit(page->RecData, i);
        try {
          FFinalizer(page->RecRecordData + std::size_t(i) * FInternalRecordSize, true);
        } catch (...) {
          if (!finalizeError) finalizeError = std::current_exception();
        }
      }
    }
    page->RecIndex = 0;
    std::free(page);
    page = nextPage;
  }
  if (finalizeError) std::rethrow_exception(finalizeError);
  if (inconsistent) RaiseFatal();
}

// ---- TBasicFastReleaseRecordAllocater -----------------------------------------------------------------

TBasicFastReleaseRecordAllocater::TBasicFastReleaseRecordAllocater(int32_t RecordSize, int32_t MaxPageSize,
                                                                   TRecordAlignment RecordAlignment)
    : FRecordSize(RecordSize), FMaxPageSize(MaxPageSize), FRecordAlignment(RecordAlignment) {
  if (RecordAlignment != alCustom) ComputeLayout();
}

// Every page ever allocated is on the allocation chain and is freed here; no finaliser runs.
TBasicFastReleaseRecordAllocater::~TBasicFastReleaseRecordAllocater() {
  for (PFastClearPageRecord p = FAllocatedPageHead; p != nullptr;) {
    PFastClearPageRecord next = p->RecAllocNext;
    std::free(p);
    p = next;
  }
}

void TBasicFastReleaseRecordAllocater::GetCustomAlignment(int32_t&) {}

void TBasicFastReleaseRecordAllocater::ComputeLayout() {
  int32_t alignment = int32_t(RecordAlignmentBytes[FRecordAlignment <= alCustom ? FRecordAlignment : alNone]);
  if (FRecordAlignment == alCustom) GetCustomAlignment(alignment);
  // A non-positive record size or a negative alignment is refused.
  if (FRecordSize <= 0 || alignment < 0)
    throw ERecordAllocaterFatalException(SRecordAllocaterSizeInvalid, {ClassName(), FRecordSize, alignment});
  FAlignment = alignment;

  int64_t internalSize = FRecordSize;
  if (alignment > 0) internalSize = (internalSize + alignment - 1) / alignment * alignment;
  int64_t maxPage = FMaxPageSize;
  int64_t recordsPerPage = 1;
  // Each record is weighed as its bytes plus one bit. A 4096-byte maximum, alignment 8 and 32-byte
  // records give 4025 · 8 / 257 = 125 records and a page of 4071 bytes.
  if (maxPage > internalSize) recordsPerPage = ((maxPage - alignment - 63) * 8) / (internalSize * 8 + 1);
  if (recordsPerPage < 1) recordsPerPage = 1;
  int64_t pageSize = recordsPerPage * internalSize + alignment + 63;
  while (pageSize > maxPage && recordsPerPage > 1) {
    // The excess bytes are rounded up to whole records and taken off, never leaving fewer than one
    // record.
    int64_t excess = (pageSize - maxPage + internalSize - 1) / internalSize;
    recordsPerPage = excess >= recordsPerPage ? 1 : recordsPerPage - excess;
    pageSize = recordsPerPage * internalSize + alignment + 63;
  }
  // A page serves records per page + 1 records; records too large for the page's spare bytes get
  // the page enlarged by what the last one needs.
  int64_t needed = FastPageHeaderSize + (alignment > 0 ? alignment - 1 : 0) + (recordsPerPage + 1) * internalSize;
  if (needed > pageSize) pageSize = needed;
  if (pageSize > std::numeric_limits<int32_t>::max())
    throw ERecordAllocaterFatalException(SRecordAllocaterSizeTooLarge, {ClassName(), FRecordSize});

  FInternalRecordSize = int32_t(internalSize);
  FRecordsPerPage = int32_t(recordsPerPage);
  FPageSize = int32_t(pageSize);
  FLayoutDone = true;
}

void* TBasicFastReleaseRecordAllocater::NextPage() {
  EnsureLayout();
  PFastClearPageRecord page = FAvailableAllocatedPage;
  if (page != nullptr) {
    FAvailableAllocatedPage = page->RecAllocNext;
  } else {
    page = static_cast<PFastClearPageRecord>(AllocPage(std::size_t(FPageSize)));
    page->RecAllocNext = nullptr;
    page->RecRecordData = AlignUp(reinterpret_cast<uint8_t*>(page) + FastPageHeaderSize, uint64_t(FAlignment));
    page->RecRecordMaxData = page->RecRecordData + std::size_t(FRecordsPerPage) * std::size_t(FInternalRecordSize);
    // Pages are appended in allocation order, the order in which ReleaseAll hands them out again.
    if (FAllocatedPageTail != nullptr) FAllocatedPageTail->RecAllocNext = page; else FAllocatedPageHead = page;
    FAllocatedPageTail = page;
  }
  // RecParent remembers the page that was active, so Pop can step back to it.
  page->RecParent = FActivePage;
  FActivePage = page;
  FPageMinData = page->RecRecordData;
  FPageMaxData = page->RecRecordMaxData;
  FCurrentData = page->RecRecordData;
  return FCurrentData;
}

// Nothing is freed or finalised; the next NextPage starts again at the first allocated page.
void TBasicFastReleaseRecordAllocater::ReleaseAll() noexcept {
  FAvailableAllocatedPage = FAllocatedPageHead;
  FActivePage = nullptr;
  FCurrentData = FPageMinData = FPageMaxData = nullptr;
}

// ---- TStackRecordAllocater --------------------------------------------------------------------------------

void* TStackRecordAllocater::Pop() noexcept {
  uint8_t* top = FCurrentData;
  if (top == nullptr) return nullptr;
  if (top == FPageMinData) {
    // Step back to the page that was active before this one; its last record is on top.
    FCurrentData = FPageMinData = FPageMaxData = nullptr;
    // The popped page becomes the next one NextPage hands out.
    FAvailableAllocatedPage = FActivePage;
    FActivePage = FActivePage->RecParent;
    if (FActivePage != nullptr) {
      FPageMinData = FActivePage->RecRecordData;
      // The previous page's top is its record at RecRecordMaxData, the extra slot that each page's
      // layout reserves.
      FPageMaxData = FCurrentData = FActivePage->RecRecordMaxData;
    }
  } else {
    FCurrentData = top - FInternalRecordSize;
  }
  return top;
}

}  // namespace Vesk
