// "Matches", "WideMatches" and "AnsiMatches": a text tested against a mask of the system's mask language.
// Compiling a mask costs far more than running it, so every call site keeps the machine of its last mask
// and compiles again only when the mask text (or option set) changes; a constant mask is compiled once
// for the life of the call site. The machines live in the record pools of one shared TMatchesContext.
//
// Function objects are bound on the main thread while a program loads and evaluated on the worker
// thread while it runs; the two never overlap, so the pools take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Platform/Core/Objects.h"

namespace Vesk {

class TIdentifierRegister;
// The mask units are not included here: their record pools share names with the expression parser's,
// so no file sees both. The mask work lives in uclsMatchesMachine.cpp.
struct TMaskAllocatersRecord;

// The pools of every compiled "Matches" mask.
class TMatchesContext : public TObject {
  VESK_CLASS(TMatchesContext, TObject)
  // With OwnsPools the context takes the pools over (and frees them when it goes); otherwise it uses
  // the caller's record, which must outlive it.
  TMatchesContext(TMaskAllocatersRecord& Pools, bool OwnsPools);
  TMatchesContext(const TMatchesContext&) = delete;
  TMatchesContext& operator=(const TMatchesContext&) = delete;
  ~TMatchesContext() override;
  TMaskAllocatersRecord& Pools() noexcept { return *FPools; }
  // Masks compiled through this context so far (for diagnostics and tests).
  int64_t CompileCount() const noexcept { return FCompileCount; }
  void CountCompile() noexcept { ++FCompileCount; }
  // Mask states taken from the pools and not yet returned.
  uint32_t StatesInUse() const noexcept;

 private:
  std::unique_ptr<TMaskAllocatersRecord> FOwnedPools;
  TMaskAllocatersRecord* FPools;
  bool FOwnsPools;
  int64_t FCompileCount = 0;
};

// New pools and a context that owns them: what the main form keeps for its lifetime.
std::unique_ptr<TMatchesContext> NewMatchesContext();

namespace MatchesMachine {
// A compiled mask of the context's pools (null when the mask does not compile).
using TMachine = void*;
// Options as a bit set of the mask option ordinals; the two-parameter forms use DefaultOptions.
uint8_t DefaultOptions() noexcept;
// False when the text is not "[" option names separated by commas "]".
bool ParseOptions(std::u16string_view Text, uint8_t& Options);
TMachine Compile(TMatchesContext& Context, std::u16string_view Mask, uint8_t Options);
TMachine Compile(TMatchesContext& Context, std::string_view Mask, uint8_t Options);
// True for an exact or complete match (a partial match is no match).
bool Matches(TMatchesContext& Context, TMachine Machine, const char16_t* Value);
bool Matches(TMatchesContext& Context, TMachine Machine, const char* Value);
// Returns the machine's records to the pools; null is ignored.
void Release(TMatchesContext& Context, TMachine Machine) noexcept;
}  // namespace MatchesMachine

// The context is the registration context of all six registrations; it must outlive every expression
// bound with them.
void RegisterMatchesFunctions(TIdentifierRegister& Register, TMatchesContext* Context);

}  // namespace Vesk
