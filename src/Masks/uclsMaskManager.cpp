// The mask managers of both twins; instantiated here for char16_t and char.
#include "Masks/uclsMaskManager.h"

#include "Masks/uclsAnsiMaskManager.h"
#include "Masks/uclsMasks.h"

namespace Vesk {

// Compilation waits for Matches, so an object that is never matched takes no records from the
// owner's pools.
template <class CharT>
TMaskObjectT<CharT>::TMaskObjectT(TMaskManagerT<CharT>* Owner, const StringT& Mask, TAdvMatchOptions AdvMatchOptions)
    : FOwner(Owner), FAdvMatchOptions(AdvMatchOptions), FMask(Mask) {}

template <class CharT>
TMaskObjectT<CharT>::~TMaskObjectT() {
  // Without an owner there are no pools to return the machine to and no list to leave.
  if (FOwner == nullptr) return;
  // The owner's pools must still exist here; the manager's destructor deletes its objects before
  // FreeMaskAllocaters for this reason.
  ReleaseMask(FStartState, FOwner->FMaskAllocaters);
  FStartState = nullptr;
  // Only the head has no predecessor, so unlinking it means moving the owner's FOwnedHead on.
  if (FPreviousOwned != nullptr) FPreviousOwned->FNextOwned = FNextOwned;
  else if (FOwner->FOwnedHead == this) FOwner->FOwnedHead = FNextOwned;
  if (FNextOwned != nullptr) FNextOwned->FPreviousOwned = FPreviousOwned;
}

template <class CharT>
bool TMaskObjectT<CharT>::Matches(const StringT& Value) {
  if (FStartState == nullptr) {
    PMaskState endState = nullptr;
    // Compiled once with the options captured at creation; later option changes on the manager
    // never reach an existing object.
    FStartState = CompileMaskT<CharT>(FMask.view(), FOwner->FMaskAllocaters, endState, FAdvMatchOptions, nullptr);
  }
  // mrNone and mrPartialMatch give false.
  return MatchMaskT<CharT>(FStartState, Value.c_str(), FOwner->FMaskAllocaters) > mrPartialMatch;
}

template <class CharT>
TMaskManagerT<CharT>::TMaskManagerT() {
  CreateMaskAllocaters(FMaskAllocaters);
}

template <class CharT>
TMaskManagerT<CharT>::~TMaskManagerT() {
  while (FOwnedHead != nullptr) delete FOwnedHead;  // each unlinks itself
  FreeMaskAllocaters(FMaskAllocaters);
}

template <class CharT>
bool TMaskManagerT<CharT>::GetByIndex(uint8_t Index) const noexcept {
  // Index is cast straight to the option enumeration, so it selects an option by its ordinal.
  return Index <= 7 && FAdvMatchOptions.Contains(static_cast<TAdvMatchOption>(Index));
}

template <class CharT>
void TMaskManagerT<CharT>::SetByIndex(uint8_t Index, bool Value) noexcept {
  if (Index > 7) return;
  if (Value) FAdvMatchOptions.Include(static_cast<TAdvMatchOption>(Index));
  else FAdvMatchOptions.Exclude(static_cast<TAdvMatchOption>(Index));
}

template <class CharT>
auto TMaskManagerT<CharT>::NewObject(const StringT& Mask) -> TObjectT* {
  auto object = New<TObjectT>(this, Mask, FAdvMatchOptions);
  // From here the object is freed either by deleting it directly or by the manager's destructor.
  TObjectT* o = object.release();  // the owned list holds it from here
  // Pushed at the front, so the newest object becomes the head.
  o->FNextOwned = FOwnedHead;
  if (FOwnedHead != nullptr) FOwnedHead->FPreviousOwned = o;
  FOwnedHead = o;
  return o;
}

template class TMaskObjectT<char16_t>;
template class TMaskObjectT<char>;
template class TMaskManagerT<char16_t>;
template class TMaskManagerT<char>;

}  // namespace Vesk
