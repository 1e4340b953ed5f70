// The hash index of the system and the string hashes its users share.
//
// TAbstractHashIndex keeps fixed-size data records in one growable array and addresses them through
// an open-addressing slot array of prime size with linear probing. A subclass fixes what a record
// holds and how keys hash and compare:
//   InitializeParams            sets RecDataRecordSize (and may change the ratios);
//   Compare                     does a stored record hold the search key?
//   DetermineHashValue          hash of the key a stored record holds;
//   DetermineParameterHashValue hash of a search key; agrees with DetermineHashValue;
//   InitializeData              makes a record;
// and hands the constructor the finaliser of its records (TRecordFinalizer, the one of the record
// pools), which the deletes (Clearing false), Clear and the destructor (Clearing true) run on a record.
// The search key ("Parameter") is passed by address; each subclass fixes its type.
//
// C++ calls no override from a base constructor or destructor, so the base asks InitializeParams
// (and checks the parameters) at the first creating Find, and the finaliser is a function the base
// owns rather than a virtual: the base destructor finalises every live record, and no subclass has to
// remember to clear in its own.
//
// A record pointer from Find or the iteration stays valid only until the next creating Find: growing
// the record array may move the records (they are moved bytewise, which our strings allow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Core/Objects.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

struct TAbstractHashIndexParamsRecord {
  uint32_t RecDataRecordSize = 0;            // bytes of one data record; every subclass sets it
  uint32_t RecHashFactor = 3;                // a rebuilt slot array holds at least items x factor / divisor
  uint32_t RecHashDivisor = 1;
  uint32_t RecHashGrowThresHoldFactor = 2;   // rebuild when items + deleted slots reach
  uint32_t RecHashGrowThresHoldDivisor = 1;  //   slot count x grow divisor / grow factor
  uint32_t RecHashShrinkThresHoldFactor = 5; // validated only
  uint32_t RecHashShrinkThresHoldDivisor = 1;
};

// Slot values: a record index (0 or more), or one of these.
using THashSlotArray = int32_t[];
using PHashSlotArray = int32_t*;
constexpr int32_t HashSlotEmpty = -1;
constexpr int32_t HashSlotEndMarker = -2;  // in one extra slot after the last
constexpr int32_t HashSlotDeleted = -3;

// Slot counts of the hash tables, by position (TGrowPrimesIndex). The hash index uses positions 1
// onwards; the string indexer shares the table.
using TGrowPrimesIndex = uint8_t;  // 0 .. 63
constexpr int HashGrowPrimesCount = 64;
extern const uint32_t HashGrowPrimes[HashGrowPrimesCount];

// An entry of the deleted-record lists.
struct TDeletedRecordRecord;
using PDeletedRecordRecord = TDeletedRecordRecord*;
struct TDeletedRecordRecord {
  PDeletedRecordRecord RecNext;
  uint32_t RecIndex;  // index of a deleted data record
};

class TDeletedRecordRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TDeletedRecordRecordAllocater, TRecordAllocater)
  TDeletedRecordRecordAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment, TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TDeletedRecordRecord), MaxPageSize, RecordAlignment, PoolLevel) {}
};

class TAbstractHashIndex : public TObject {
  VESK_CLASS(TAbstractHashIndex, TObject)

  explicit TAbstractHashIndex(TRecordFinalizer Finalizer = {}) : FFinalizer(Finalizer) {}
  ~TAbstractHashIndex() override;
  TAbstractHashIndex(const TAbstractHashIndex&) = delete;
  TAbstractHashIndex& operator=(const TAbstractHashIndex&) = delete;

  // True with Data = the record when the key is present. Absent: without CreateAlways False and Data
  // unchanged; with CreateAlways a new record is made for the key, Data points to it, and the result
  // is False.
  bool Find(const void* Parameter, void*& Data, bool CreateAlways) {
    // Most lookups end at the first slot probed (a hit, or an empty slot); the rest of the probe goes
    // on out of line from that slot.
    uint32_t h = DetermineParameterHashValue(Parameter);
    if (FHashSlotCount != 0) {
      uint32_t s = SlotOf(h);
      int32_t v = FHashSlotArray[s];
      if (v >= 0) {
        if (Compare(Parameter, RecordAt(uint32_t(v)), h)) {
          Data = RecordAt(uint32_t(v));
          return true;
        }
      } else if (v == HashSlotEmpty) {
        if (CreateAlways) Data = CreateRecord(Parameter, h, s);
        return false;
      }
      return FindOnward(Parameter, h, s, Data, CreateAlways);
    }
    if (CreateAlways) Data = CreateRecord(Parameter, h, NoSlot);
    return false;
  }
  // Iterate the live records in index order (insertion order while nothing was deleted). One
  // iteration at a time; no creating Find and no Delete during it (FindDeleteAndNext is the way).
  bool FindFirst(void*& Data);
  bool FindNext(void*& Data);
  // Deletes the record of a key; False when absent. Its index is reused by later insertions.
  bool Delete(const void* Parameter);
  // During an iteration: deletes the current record (Data) and steps to the next one.
  bool FindDeleteAndNext(void*& Data);
  // Finalises and forgets every record; the sizes stay, so refilling does not rebuild.
  void Clear();

  uint32_t Count() const noexcept { return FItemCount; }

 protected:
  virtual bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) = 0;
  virtual void InitializeParams(TAbstractHashIndexParamsRecord& Params);
  virtual uint32_t DetermineHashValue(const void* Data) = 0;
  virtual uint32_t DetermineParameterHashValue(const void* Parameter) = 0;
  // Prepares a new record for the key; the base zero-fills it.
  virtual void InitializeData(void* Data, const void* Parameter, uint32_t HashValue);

  // h mod FHashSlotCount without a division (every lookup takes one).
  uint32_t SlotOf(uint32_t h) const noexcept {
    return uint32_t((static_cast<unsigned __int128>(FSlotCountReciprocal * h) * FHashSlotCount) >> 64);
  }

  uint8_t* RecordAt(uint32_t index) const noexcept {
    return FDataRecordsArray + static_cast<std::size_t>(index) * FAbstractHashIndexParams.RecDataRecordSize;
  }

  TAbstractHashIndexParamsRecord FAbstractHashIndexParams;
  uint8_t* FDataRecordsArray = nullptr;
  uint32_t FDeletedItemsCount = 0;
  TDeletedRecordRecordAllocater FDeletedRecordRecordAllocater{4096, alNativeSize, plGlobal};
  uint32_t FDeletedSlotCount = 0;
  uint8_t* FFindAlertData = nullptr;
  uint8_t* FFindCurrentData = nullptr;
  int32_t FFindIndex = -1;
  uint8_t* FFindMaxData = nullptr;
  TGrowPrimesIndex FGrowPrimesIndex = 0;
  PHashSlotArray FHashSlotArray = nullptr;
  uint32_t FHashSlotCount = 0;
  uint32_t FItemCapacity = 0;
  uint32_t FItemCount = 0;
  PDeletedRecordRecord FNextDeletedRecordHead = nullptr;
  PDeletedRecordRecord FPrevDeletedRecordHead = nullptr;
  int32_t FSortedDeletedItemsCount = 0;
  PDeletedRecordRecord FSortedDeletedRecordHead = nullptr;
  uint32_t FSupportingItems = 0;
  PDeletedRecordRecord FUnSortedDeletedRecordHead = nullptr;
  uint64_t FSlotCountReciprocal = 0;  // 2^64 / slot count, rounded up

 private:
  void EnsureParams() {
    if (!FParamsDone) InitParams();
  }
  void InitParams();
  // Probes for the key from slot Start on (StartCompared: the record there was already compared):
  // the record index (>= 0) when present, else -1 with Slot = where a new record goes (the first
  // tombstone passed, else the empty slot that ended the probe).
  int32_t Probe(const void* Parameter, uint32_t HashValue, uint32_t Start, bool StartCompared, uint32_t& Slot);
  // Find after its first slot neither held the key nor was empty.
  bool FindOnward(const void* Parameter, uint32_t HashValue, uint32_t Start, void*& Data, bool CreateAlways);
  // Makes the record of an absent key (Find with CreateAlways) in the slot the probe chose.
  void* CreateRecord(const void* Parameter, uint32_t HashValue, uint32_t Slot);
  void GrowRecordArray();
  void RebuildSlots();
  void MergeDeletedLists() noexcept;
  bool StepNext(void*& Data) noexcept;
  void DeleteAt(uint32_t slot, uint32_t index);

  // Records are finalised by the TRecordFinalizer given to the constructor. This final stand-in makes a
  // subclass that declares FinalizeData the old way (which nothing would call) fail to compile.
  virtual void FinalizeData(void* Data) final {}

  static constexpr uint32_t NoSlot = 0xFFFFFFFFu;
  bool FParamsDone = false;
  TRecordFinalizer FFinalizer;
};

// String hashes: the sum (mod 2^32) of one table entry per character, indexed by the character's low
// byte (UTF-16 characters that differ only in the high byte hash alike). The folding table differs
// only in that 'a'..'z' take the entries of 'A'..'Z'. An empty text hashes to 0.
extern const uint32_t* const CaseSensitiveHashTable;   // 256 entries
extern const uint32_t* const CaseInsensitiveHashTable; // 256 entries

inline uint32_t CaseSensitiveCharsHash(const char16_t* Chars, int32_t Count) noexcept {
  uint32_t h = 0;
  for (int32_t i = 0; i < Count; ++i) h += CaseSensitiveHashTable[static_cast<uint8_t>(Chars[i])];
  return h;
}
inline uint32_t CaseSensitiveStringHash(std::u16string_view S) noexcept {
  uint32_t h = 0;
  for (char16_t c : S) h += CaseSensitiveHashTable[static_cast<uint8_t>(c)];
  return h;
}
inline uint32_t CaseInsensitiveStringHash(std::u16string_view S) noexcept {
  uint32_t h = 0;
  for (char16_t c : S) h += CaseInsensitiveHashTable[static_cast<uint8_t>(c)];
  return h;
}
inline uint32_t AnsiStringHash(std::string_view S) noexcept {
  uint32_t h = 0;
  for (char c : S) h += CaseInsensitiveHashTable[static_cast<uint8_t>(c)];
  return h;
}

// Hashes for addressing string-keyed tables: order-dependent and well mixed, so identifier-like keys
// and anagrams spread. Each form folds exactly as the comparison it serves, so keys that compare equal
// hash alike. Values are not stable across versions: never store or show them.
//   AddressHash            exact comparison (operator==, CompareStr)
//   AddressHashAsciiCase   only A-Z fold (SameText, CompareText)
//   AddressHashFoldCase    Unicode simple case folding of whole code points (AnsiSameText); the 8-bit
//                          form folds the code page 1252 character of each byte the same way
uint32_t AddressHash(std::u16string_view S) noexcept;
uint32_t AddressHashAsciiCase(std::u16string_view S) noexcept;
uint32_t AddressHashFoldCase(std::u16string_view S) noexcept;
uint32_t AddressHash(std::string_view S) noexcept;
uint32_t AddressHashAsciiCase(std::string_view S) noexcept;
uint32_t AddressHashFoldCase(std::string_view S) noexcept;

}  // namespace Vesk
