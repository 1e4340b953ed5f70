// Mask managers: a family of mask objects sharing one set of pools. A mask object is one mask text with
// the options its manager had when it was made, compiled at its first match.
//
// One template over the character type: TMaskManager / TMaskObject (UTF-16) here, TAnsiMaskManager /
// TAnsiMaskObject in uclsAnsiMaskManager.h. The manager owns its objects (an intrusive list): deleting an
// object unlinks it, deleting the manager deletes those left. No locking: matching marks the shared
// machines, so a manager and its objects serve one thread at a time.
#pragma once

#include <cstdint>

#include "Masks/uclsMaskUtils.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

template <class CharT>
struct TMaskManagerNames;
template <>
struct TMaskManagerNames<char16_t> {
  static constexpr const char16_t* Manager = u"TMaskManager";
  static constexpr const char16_t* Object = u"TMaskObject";
};
template <>
struct TMaskManagerNames<char> {
  static constexpr const char16_t* Manager = u"TAnsiMaskManager";
  static constexpr const char16_t* Object = u"TAnsiMaskObject";
};

template <class CharT>
class TMaskManagerT;

template <class CharT>
class TMaskObjectT : public TObject {
  VESK_CLASS_NAMED(TMaskObjectT, TObject, TMaskManagerNames<CharT>::Object)
  using TScriptNameOwner = TMaskObjectT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TMaskManagerNames<CharT>::Object; }
  using StringT = BasicRefString<CharT>;

  // Stores the three; compiles nothing. Made by TMaskManagerT::NewObject.
  TMaskObjectT(TMaskManagerT<CharT>* Owner, const StringT& Mask, TAdvMatchOptions AdvMatchOptions);
  TMaskObjectT(const TMaskObjectT&) = delete;
  TMaskObjectT& operator=(const TMaskObjectT&) = delete;
  // Gives the machine back to the owner's pools and leaves the owner's list.
  ~TMaskObjectT() override;

  // True for mrExactMatch, mrMatchBounded and mrMatchUnbounded. The value is read up to its first #0.
  bool Matches(const StringT& Value);

  const StringT& Mask() const noexcept { return FMask; }
  TAdvMatchOptions AdvMatchOptions() const noexcept { return FAdvMatchOptions; }
  PMaskState StartState() const noexcept { return FStartState; }

 private:
  friend class TMaskManagerT<CharT>;
  TMaskObjectT* FNextOwned = nullptr;
  TMaskObjectT* FPreviousOwned = nullptr;
  TMaskManagerT<CharT>* FOwner;
  PMaskState FStartState = nullptr;
  TAdvMatchOptions FAdvMatchOptions;
  StringT FMask;
};

template <class CharT>
class TMaskManagerT : public TObject {
  VESK_CLASS_NAMED(TMaskManagerT, TObject, TMaskManagerNames<CharT>::Manager)
  using TScriptNameOwner = TMaskManagerT;
  static constexpr const char16_t* ScriptNameOf() noexcept { return TMaskManagerNames<CharT>::Manager; }
  using StringT = BasicRefString<CharT>;
  using TObjectT = TMaskObjectT<CharT>;

  TMaskManagerT();
  TMaskManagerT(const TMaskManagerT&) = delete;
  TMaskManagerT& operator=(const TMaskManagerT&) = delete;
  ~TMaskManagerT() override;

  // Bit Index of the options; indexes above 7 read False and change nothing.
  bool GetByIndex(uint8_t Index) const noexcept;
  void SetByIndex(uint8_t Index, bool Value) noexcept;

  bool Groups() const noexcept { return GetByIndex(aoGroups); }
  void SetGroups(bool Value) noexcept { SetByIndex(aoGroups, Value); }
  bool CaseSensitive() const noexcept { return GetByIndex(aoCaseSensitive); }
  void SetCaseSensitive(bool Value) noexcept { SetByIndex(aoCaseSensitive, Value); }
  bool MatchAllStart() const noexcept { return GetByIndex(aoMatchAllStart); }
  void SetMatchAllStart(bool Value) noexcept { SetByIndex(aoMatchAllStart, Value); }
  bool MatchAllEnd() const noexcept { return GetByIndex(aoMatchAllEnd); }
  void SetMatchAllEnd(bool Value) noexcept { SetByIndex(aoMatchAllEnd, Value); }
  bool RootGroupMatchAll() const noexcept { return GetByIndex(aoRootGroupMatchAll); }
  void SetRootGroupMatchAll(bool Value) noexcept { SetByIndex(aoRootGroupMatchAll, Value); }
  bool RepeatingGroup() const noexcept { return GetByIndex(aoRepeatingGroup); }
  void SetRepeatingGroup(bool Value) noexcept { SetByIndex(aoRepeatingGroup, Value); }

  // A new object with the manager's current options, owned by the manager.
  TObjectT* NewObject(const StringT& Mask);

  TMaskAllocatersRecord& MaskAllocaters() noexcept { return FMaskAllocaters; }

 private:
  friend class TMaskObjectT<CharT>;
  TObjectT* FOwnedHead = nullptr;
  TMaskAllocatersRecord FMaskAllocaters;
  TAdvMatchOptions FAdvMatchOptions;
};

using TMaskManager = TMaskManagerT<char16_t>;
using TMaskObject = TMaskObjectT<char16_t>;

extern template class TMaskObjectT<char16_t>;
extern template class TMaskObjectT<char>;
extern template class TMaskManagerT<char16_t>;
extern template class TMaskManagerT<char>;

}  // namespace Vesk
