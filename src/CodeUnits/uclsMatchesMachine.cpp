// The mask side of the matches functions: the context's pools, compiling, matching and releasing. Kept
// apart from the function objects because the mask units and the expression parser share record-pool
// names.
#include "CodeUnits/uclsMatchesWrappers.h"
#include "Masks/uclsAnsiMasks.h"
#include "Masks/uclsMasks.h"
#include "Platform/Core/TypInfo.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

TMatchesContext::TMatchesContext(TMaskAllocatersRecord& Pools, bool OwnsPools)
    : FPools(&Pools), FOwnsPools(OwnsPools) {
  if (OwnsPools) {
    FOwnedPools = std::make_unique<TMaskAllocatersRecord>();
    TMaskAllocatersRecord& O = *FOwnedPools;
    O.RecCharacterStateVisit = std::move(Pools.RecCharacterStateVisit);
    O.RecMaskState = std::move(Pools.RecMaskState);
    O.RecPathContext = std::move(Pools.RecPathContext);
    O.RecTransition = std::move(Pools.RecTransition);
    O.RecContextRegistration = std::move(Pools.RecContextRegistration);
    O.RecGroupState = std::move(Pools.RecGroupState);
    O.RecPath = std::move(Pools.RecPath);
    O.RecCharacterRange = std::move(Pools.RecCharacterRange);
    FPools = &O;
  }
}

// Only a context that took the pools over frees them; a context using the caller's record leaves
// them alone.
TMatchesContext::~TMatchesContext() {
  if (FOwnedPools) FreeMaskAllocaters(*FOwnedPools);
}

// Zero when no mask-state pool exists.
uint32_t TMatchesContext::StatesInUse() const noexcept {
  return FPools->RecMaskState ? FPools->RecMaskState->UsedRecords() : 0;
}

// The local record only carries the new pools into the context, which moves them out before this
// returns.
std::unique_ptr<TMatchesContext> NewMatchesContext() {
  TMaskAllocatersRecord Pools;
  CreateMaskAllocaters(Pools);
  return New<TMatchesContext>(Pools, true);
}

namespace MatchesMachine {

namespace {

const TTypeInfo& AdvMatchOptionTypeInfo() {
  static const char16_t* const Names[] = {u"aoGroups",      u"aoCaseSensitive",     u"aoMatchAllStart",
                                          u"aoMatchAllEnd", u"aoRootGroupMatchAll", u"aoRepeatingGroup"};
  static const TTypeInfo Info = [] {
    TTypeInfo T;
    T.Kind = tkEnumeration;
    T.Name = u"TAdvMatchOption";
    T.OrdType = otUByte;
    T.MaxValue = 5;
    T.EnumNames = Names;
    T.BaseType = &Info;
    return T;
  }();
  return Info;
}

// Bits above 5 are ignored.
TAdvMatchOptions AsOptions(uint8_t Bits) noexcept {
  TAdvMatchOptions O{};
  for (int I = 0; I < 6; ++I)
    if (Bits & (1u << I)) O.Include(static_cast<TAdvMatchOption>(I));
  return O;
}

}  // namespace

uint8_t DefaultOptions() noexcept { return (1u << aoGroups) | (1u << aoRepeatingGroup); }

// Example: "[aoGroups,aoCaseSensitive]" sets bits 0 and 1, giving 3. Options is written only on
// success, so a failed parse leaves the caller's value as it was.
bool ParseOptions(std::u16string_view Text, uint8_t& Options) {
  uint8_t Parsed = 0;
  const bool Ok =
      ParseEnumSetString(&Parsed, Text, &AdvMatchOptionTypeInfo(), [](void* Data, int32_t Ordinal) {
        *static_cast<uint8_t*>(Data) |= static_cast<uint8_t>(1u << Ordinal);
      });
  if (Ok) Options = Parsed;
  return Ok;
}

// End receives the mask's final state, which is not needed here; the returned start state serves
// as the machine.
TMachine Compile(TMatchesContext& Context, std::u16string_view Mask, uint8_t Options) {
  PMaskState End = nullptr;
  return CompileMask(Mask, Context.Pools(), End, AsOptions(Options));
}
TMachine Compile(TMatchesContext& Context, std::string_view Mask, uint8_t Options) {
  PMaskState End = nullptr;
  return CompileAnsiMask(Mask, Context.Pools(), End, AsOptions(Options));
}

bool Matches(TMatchesContext& Context, TMachine Machine, const char16_t* Value) {
  return MatchMask(static_cast<PMaskState>(Machine), Value, Context.Pools()) >= mrExactMatch;
}
bool Matches(TMatchesContext& Context, TMachine Machine, const char* Value) {
  return MatchAnsiMask(static_cast<PMaskState>(Machine), Value, Context.Pools()) >= mrExactMatch;
}

void Release(TMatchesContext& Context, TMachine Machine) noexcept {
  if (Machine) ReleaseMask(static_cast<PMaskState>(Machine), Context.Pools());
}

}  // namespace MatchesMachine

}  // namespace Vesk
