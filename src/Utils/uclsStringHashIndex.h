// Two small self-contained hash tables over strings, on the slot-array scheme and prime table of the
// hash index: the string indexer interns strings; the string dictionary maps names to values.
//
// Neither table removes entries, so indexes and positions stay valid for the life of the table.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsHashUtils.h"

namespace Vesk {

using TUnicodeStringArray = std::vector<UnicodeString>;

// Gives each distinct string (compared exactly) a stable index 0, 1, 2, ... in order of first appearance.
class TUnicodeStringIndexer : public TObject {
  VESK_CLASS(TUnicodeStringIndexer, TObject)
  TUnicodeStringIndexer() noexcept = default;
  TUnicodeStringIndexer(const TUnicodeStringIndexer&) = delete;
  TUnicodeStringIndexer& operator=(const TUnicodeStringIndexer&) = delete;
  ~TUnicodeStringIndexer() override;

  // The index of Value; appended when absent.
  int32_t IndexOf(const UnicodeString& Value);
  // The same for ValueLength characters at Value; a new entry keeps a copy of them.
  int32_t IndexOf(const char16_t* Value, int32_t ValueLength);
  // Lookup without appending; Index is written only when Value is present.
  bool GetIndex(const UnicodeString& Value, int32_t& Index) const noexcept;
  // The string at Index (0 .. ItemCount - 1); other indexes raise EUtilsInvalidOperation.
  UnicodeString ToString(int32_t Index) const;
  const UnicodeString& Strings(int32_t Index) const;
  int32_t ItemCount() const noexcept { return FItemCount; }

 private:
  int32_t Append(UnicodeString&& Value, int32_t Slot);
  void Rebuild();

  int32_t FItemCapacity = 0;
  int32_t FGrowPrimesIndex = 12;  // the first slot array takes the next prime: 1657 slots
  int32_t FItemCount = 0;
  int32_t FHashSlotCount = 0;
  TUnicodeStringArray FStrings;
  PHashSlotArray FHashSlotArray = nullptr;
};

struct TNameValueRecord {
  UnicodeString RecName;
  UnicodeString RecValue;
};
using TNameValueRecordArray = std::vector<TNameValueRecord>;

// Maps names to values, both strings; names compare without regard to the case of ASCII letters. The
// pairs keep their insertion order.
class TStringDictionary : public TObject {
  VESK_CLASS(TStringDictionary, TObject)
  // Room for 100 pairs and a slot array of 157 slots.
  TStringDictionary();
  TStringDictionary(const TStringDictionary&) = delete;
  TStringDictionary& operator=(const TStringDictionary&) = delete;
  ~TStringDictionary() override;

  // True when Name was present: its value is replaced unless DiscardOnExist is True. False when the
  // pair was appended.
  bool SetValue(const UnicodeString& Name, const UnicodeString& Value, bool DiscardOnExist);
  // True with the value when Name is present; False with Value empty.
  bool GetValue(const UnicodeString& Name, UnicodeString& Value) const;
  // The value of Name, or empty text when absent.
  UnicodeString GetNameValue(const UnicodeString& Name) const;
  // Name and value of the pair at a position (insertion order); positions outside 0 .. Count - 1
  // raise EUtilsInvalidOperation.
  UnicodeString GetNames(int32_t Index) const;
  UnicodeString GetValues(int32_t Index) const;
  int32_t Count() const noexcept { return FCount; }

 private:
  // The position of Name, or -1 with Slot = the empty slot where it would go.
  int32_t Find(const UnicodeString& Name, int32_t& Slot) const noexcept;
  void CheckIndex(int32_t Index) const;
  void Rebuild();

  int32_t FItemCapacity = 0;
  int32_t FGrowPrimesIndex = 0;
  int32_t FHashSlotCount = 0;
  TNameValueRecordArray FNameValues;
  int32_t FCount = 0;
  PHashSlotArray FHashSlotArray = nullptr;
};

}  // namespace Vesk
