// Record pools: fixed-size records handed out from large pages.
//
// High-volume data of the system lives in plain records that pools hand out and that link to each
// other through their own fields. Three pools:
//   TRecordAllocater                 the general pool; records go back one at a time, and the pool
//                                    level decides where a released record goes;
//   TBasicFastReleaseRecordAllocater a bump allocator whose records are never released one by one;
//   TStackRecordAllocater            the bump allocator used as a stack of records.
//
// A pool class derives from TRecordAllocater, passes its record size and its record finaliser
// (TRecordFinalizer) to the constructor and may override InitRecord. The finaliser is a plain function
// that the base owns, not a virtual: C++ reaches no override from a base destructor, so with a virtual
// every one of the many pool classes would have to remember to clear in its own destructor. As it is,
// the base destructor finalises every record still in use, whatever the subclass does or forgets.
//
// No pool locks; each has one owner that serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Platform/Core/Objects.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

enum TRecordAlignment : uint8_t { alNone, alNativeSize, al2, al4, al8, al512, al64K, alCustom };
enum TRecordPoolLevel : uint8_t { plGlobal, plPage, plNoPool };

// Alignment in bytes of each TRecordAlignment; alCustom starts at 0 and takes what GetCustomAlignment
// stores. 0 means no rounding at all.
constexpr uint32_t RecordAlignmentBytes[] = {0, 8, 2, 4, 8, 512, 65536, 0};

// The free-list link written into the first 8 bytes of a released record.
struct TLink;
using PLink = TLink*;
struct TLink {
  PLink RecNext;
};

// Header of one page of TRecordAllocater; the usage bitmap (RecData) and then the records follow it.
struct TPageRecord;
using PPageRecord = TPageRecord*;
struct TPageRecord {
  PPageRecord RecNext;               // next page in ascending address order
  PPageRecord RecPrev;               // previous page in that order
  PPageRecord RecLess;               // page search tree: lower addresses
  PPageRecord RecMore;               // page search tree: higher addresses
  uint32_t RecAvailableRecordCount;  // records of this page not in use
  uint32_t RecIndex;                 // positions 0 .. RecIndex-1 were handed out at least once
  uint8_t* RecRecordData;            // first record
  uint8_t* RecMaxData;               // end of the record area
  PLink RecFreeRecordHead;           // the page's own free list (plPage)
  uint32_t RecData[];                // usage bitmap: position i is bit i mod 32 of word i div 32
};
static_assert(sizeof(TPageRecord) == 64);
static_assert(offsetof(TPageRecord, RecData) == 64);

// What a pool does to a record it takes back (Release: Clearing false) and to every record still in use
// when it is cleared or destroyed (Clearing true); the hash index uses it the same way for its data
// records. Proc finalises the record's managed fields or frees what the record owns. It may read the
// record and Context only: Context must outlive the pool (a global, another pool, the owner of the
// pool), never a member of the pool's own subclass, which is already gone when the base destructor
// clears. A null Proc finalises nothing.
struct TRecordFinalizer {
  void (*Proc)(void* Context, void* Data, bool Clearing) = nullptr;
  void* Context = nullptr;

  void operator()(void* Data, bool Clearing) const {
    if (Proc != nullptr) Proc(Context, Data, Clearing);
  }

  // Finalises a record of type T by running its destructor: the record's own fields release what they
  // hold (a zero-filled record of strings and interfaces is a valid one).
  template <class T>
  static constexpr TRecordFinalizer Destroying() noexcept {
    return {[](void*, void* Data, bool) { static_cast<T*>(Data)->~T(); }, nullptr};
  }
};

class TRecordAllocater : public TObject {
  VESK_CLASS(TRecordAllocater, TObject)

  TRecordAllocater(uint32_t RecordSize, uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                   TRecordPoolLevel PoolLevel, TRecordFinalizer Finalizer = {});
  ~TRecordAllocater() override;
  TRecordAllocater(const TRecordAllocater&) = delete;
  TRecordAllocater& operator=(const TRecordAllocater&) = delete;

  // One record, already passed through InitRecord.
  void* New() {
    if (FGlobalRecordPoolHead != nullptr) {
      void* data = FGlobalRecordPoolHead;
      FGlobalRecordPoolHead = ReadLink(data);
      --FGlobalRecordPoolCount;
      InitRecord(data);
      return data;
    }
    return NewFromPages();
  }

  // Gives a record back: the finaliser (Clearing false), then what the pool level says. Null is
  // refused on every level, a record outside the pool on the page levels, and with plNoPool also a
  // record released twice, each before it is finalised again. The global level takes any other
  // pointer, and plPage cannot tell a second release of a record (its bit stays set while it is free).
  void Release(void* Data) {
    if (FPoolLevel == plGlobal && Data != nullptr) {
      FFinalizer(Data, false);
      WriteLink(Data, FGlobalRecordPoolHead);
      FGlobalRecordPoolHead = static_cast<PLink>(Data);
      ++FGlobalRecordPoolCount;
      return;
    }
    ReleaseToPage(Data);
  }

  // Finalises every record still in use (Clearing true) and frees every page; the pool stays usable.
  // The destructor does the same.
  void Clear();

  uint32_t UsedRecords() const noexcept;
  // Records taken from the pages so far, in use or parked on the global free list: under plGlobal the
  // most that were ever in use at once, since parked records are handed out first.
  uint32_t TakenRecords() const noexcept { return UsedRecords() + FGlobalRecordPoolCount; }
  uint32_t RecordSize() const noexcept { return FRecordSize; }
  bool InUse() const { return GetInUse(); }

 protected:
  virtual bool GetInUse() const;
  // Called on every record New hands out, fresh or reused. Empty here.
  virtual void InitRecord(void* Data);
  // For alCustom: stores the alignment in bytes. Empty here, so alCustom aligns nothing. It is asked
  // when the pool first needs its layout (a constructor cannot reach an override).
  virtual void GetCustomAlignment(uint32_t& Alignment);

  // The free-list link of a released record; records may be unaligned (alNone), hence memcpy.
  static PLink ReadLink(const void* data) noexcept {
    PLink p;
    std::memcpy(&p, data, sizeof p);
    return p;
  }
  static void WriteLink(void* data, PLink link) noexcept { std::memcpy(data, &link, sizeof link); }

  PPageRecord FRoot = nullptr;
  PPageRecord FInOrderHead = nullptr;
  PPageRecord FInOrderTail = nullptr;
  uint32_t FRecordsPerPage = 0;
  uint32_t FAlignment = 0;
  PPageRecord FActivePage = nullptr;
  uint32_t FInternalRecordSize = 0;
  uint32_t FPageSize = 0;
  uint32_t FUsedRecordIndexesSize = 0;
  TRecordPoolLevel FPoolLevel;
  PLink FGlobalRecordPoolHead = nullptr;
  uint32_t FGlobalRecordPoolCount = 0;
  bool FPossibleRecordsInPages = false;
  uint32_t FRecordSize;

  // True when Data is the start of a record position of one of this pool's pages that is in use
  // (released records parked on a free list still count). Reads no record, so any address may be
  // asked about.
  bool IsPoolRecord(const void* Data) const noexcept;

  // The page layout (sizes above) is computed on first need when the alignment is alCustom.
  void EnsureLayout() {
    if (!FLayoutDone) ComputeLayout();
  }

 private:
  [[noreturn]] void RaiseFatal() const;
  void ComputeLayout();
  void* NewFromPages();
  void ReleaseToPage(void* Data);
  PPageRecord NewPage();
  PPageRecord FindPage(const void* Data) const noexcept;
  void FreePage(PPageRecord page) noexcept;
  void RebuildTree() noexcept;

  // Records are finalised by the TRecordFinalizer given to the constructor. This final stand-in makes a
  // subclass that declares FinalizeRecord the old way (which nothing would call) fail to compile.
  virtual void FinalizeRecord(void* Data, bool Clearing) final {}

  uint32_t FMaxPageSize;
  TRecordAlignment FRecordAlignment;
  bool FLayoutDone = false;
  TRecordFinalizer FFinalizer;
  // The last page freed by Release, kept for the next new page so that a pool that empties and
  // refills a page does not hand it to the memory manager and fault it in again each time.
  PPageRecord FSparePage = nullptr;
};

// Header of one page of the bump pools; the records follow it.
struct TFastClearPageRecord;
using PFastClearPageRecord = TFastClearPageRecord*;
struct TFastClearPageRecord {
  PFastClearPageRecord RecAllocNext;  // next page in allocation order
  PFastClearPageRecord RecParent;     // page that was active before this one
  uint8_t* RecRecordData;             // first record
  uint8_t* RecRecordMaxData;          // position of the last record
  uint8_t RecData[];                  // start of the record area
};
static_assert(sizeof(TFastClearPageRecord) == 32);

// A bump allocator: records come one after the other from pages kept until the pool is destroyed.
// Records are not initialised.
class TBasicFastReleaseRecordAllocater : public TObject {
  VESK_CLASS(TBasicFastReleaseRecordAllocater, TObject)

  TBasicFastReleaseRecordAllocater(int32_t RecordSize, int32_t MaxPageSize, TRecordAlignment RecordAlignment);
  ~TBasicFastReleaseRecordAllocater() override;
  TBasicFastReleaseRecordAllocater(const TBasicFastReleaseRecordAllocater&) = delete;
  TBasicFastReleaseRecordAllocater& operator=(const TBasicFastReleaseRecordAllocater&) = delete;

  void* New() {
    if (FCurrentData != nullptr && FCurrentData < FPageMaxData) {
      FCurrentData += FInternalRecordSize;
      return FCurrentData;
    }
    return NextPage();
  }
  // Forgets every record; the pages are reused from the first one on.
  void ReleaseAll() noexcept;

 protected:
  // For alCustom: stores the alignment in bytes. Empty here. Asked on the first New.
  virtual void GetCustomAlignment(int32_t& Alignment);
  void EnsureLayout() {
    if (!FLayoutDone) ComputeLayout();
  }

  uint8_t* FCurrentData = nullptr;
  uint8_t* FPageMinData = nullptr;
  uint8_t* FPageMaxData = nullptr;
  int32_t FRecordsPerPage = 0;
  int32_t FAlignment = 0;
  PFastClearPageRecord FActivePage = nullptr;
  PFastClearPageRecord FAllocatedPageHead = nullptr;
  PFastClearPageRecord FAllocatedPageTail = nullptr;
  PFastClearPageRecord FAvailableAllocatedPage = nullptr;
  int32_t FInternalRecordSize = 0;
  int32_t FPageSize = 0;

 private:
  void ComputeLayout();
  void* NextPage();

  int32_t FRecordSize;
  int32_t FMaxPageSize;
  TRecordAlignment FRecordAlignment;
  bool FLayoutDone = false;
};

// The bump allocator used as a stack of records.
class TStackRecordAllocater : public TBasicFastReleaseRecordAllocater {
  VESK_CLASS(TStackRecordAllocater, TBasicFastReleaseRecordAllocater)
  using TBasicFastReleaseRecordAllocater::TBasicFastReleaseRecordAllocater;

  // Reserves one record on top of the stack.
  void* Push() { return New(); }
  // Removes the top record and returns it (readable until the next Push); null when empty.
  void* Pop() noexcept;
};

}  // namespace Vesk
