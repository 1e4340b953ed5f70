// The loops: While, RepeatUntil, For (up and down), StringLoop (wide and 8-bit) and Flags.Loop.
//
// Bounds, strings and flags are read once per run of the loop. The loop variable is set to its type
// and status once; per step only its payload is written, unless the body stored something else in it,
// in which case it is cleared and set again (so that a string stored by the body is neither leaked nor
// misread as a number). When the loop ends in any way the variable holds no value.
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Prepares a loop variable's current cache for values of kind K.
inline TResultCache& PrepareLoopVariable(PPResultCache Variable, TBaseType K) noexcept {
  TResultCache& C = **Variable;
  if (C.RecValueStatus != sOk || C.RecValue.VType != K) {
    ClearResultCache(C);
    C.RecValue.VType = K;
    C.RecValueStatus = sOk;
  }
  return C;
}

// Leaves the variables without value however the loop ends.
class TLoopVariablesGuard {
 public:
  TLoopVariablesGuard(PPResultCache A, PPResultCache B = nullptr) noexcept : FA(A), FB(B) {}
  ~TLoopVariablesGuard() {
    if (FA) ClearResultCache(**FA);
    if (FB) ClearResultCache(**FB);
  }
  TLoopVariablesGuard(const TLoopVariablesGuard&) = delete;
  TLoopVariablesGuard& operator=(const TLoopVariablesGuard&) = delete;

 private:
  PPResultCache FA;
  PPResultCache FB;
};

}  // namespace

TAbstractLoopProcessItem::TAbstractLoopProcessItem(IProcessFlowControl* ProcessFlowControl)
    : FProcessFlowControl(ProcessFlowControl), FInnerProcessItems(New<TOwnedProcessItemList>(this)) {}

void TAbstractLoopProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (Command == fcExit || Command == fcReRaiseException) {
    if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
  } else {
    Allowed = true;
  }
}

void TAbstractLoopProcessItem::ExecuteFlowControl(TFlowControl Command) {
  // The others stop only the body, which has recorded them already.
  if ((Command == fcExit || Command == fcReRaiseException) && FProcessFlowControl)
    FProcessFlowControl->ExecuteFlowControl(Command);
}

bool TConditionalLoopProcessItem::Condition() {
  bool Value = false;
  if (const TProviderResult R = FConditionProvider->GetValue(Value); R != sOk)
    RaiseAcquireError(this, SCondition, *FConditionProvider, bxBoolean, R);
  return Value;
}

void TWhileLoopProcessItem::InternalExecute() {
  TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
  while (Condition())
    if (!RunStep(Body)) break;
}

void TRepeatUntilLoopProcessItem::InternalExecute() {
  TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
  do {
    if (!RunStep(Body)) break;
  } while (!Condition());
}

template <int Direction>
void TAbstractForLoopProcessItem::Run() {
  int32_t Start = 0, End = 0;
  AcquireValue(this, SFrom, *FStartIndexValueProvider, Start);
  AcquireValue(this, STo, *FCountValueProvider, End);
  ClearResultCache(**FResultRC);
  TLoopVariablesGuard Guard(FResultRC);
  TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
  // One counter in 64 bits: the whole Int32 range is a valid loop, and End + Direction cannot wrap.
  const int64_t Stop = int64_t(End) + Direction;
  for (int64_t Index = Start; Direction > 0 ? Index < Stop : Index > Stop; Index += Direction) {
    // Read through the slot each step: a recursive call in the body moves the slot to another cache
    // and back.
    PrepareLoopVariable(FResultRC, bxInt32).RecValue.VInt32 = static_cast<int32_t>(Index);
    if (!RunStep(Body)) break;
  }
}

void TForLoopProcessItem::InternalExecute() { Run<1>(); }
void TForReverseLoopProcessItem::InternalExecute() { Run<-1>(); }

template <class S>
void TAbstractStringLoopProcessItem::Run() {
  constexpr bool Wide = std::is_same_v<S, UnicodeString>;
  constexpr TBaseType CharKind = Wide ? bxWideChar : bxAnsiChar;
  S Value;
  AcquireValue(this, SStringValue, *FStringValueVP, Value);
  // A variable that is not given is replaced by one scratch cache that nobody reads.
  TResultCache Scratch;
  PResultCache ScratchSlot = &Scratch;
  const PPResultCache CharRC = FCharacterIdentifierRC ? FCharacterIdentifierRC : &ScratchSlot;
  const PPResultCache OrdinalRC = FOrdinalIdentifierRC ? FOrdinalIdentifierRC : &ScratchSlot;
  ClearResultCache(**CharRC);
  ClearResultCache(**OrdinalRC);
  TLoopVariablesGuard Guard(FCharacterIdentifierRC, FOrdinalIdentifierRC);
  TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
  const auto View = Value.view();
  for (const auto Ch : View) {
    TResultCache& C = PrepareLoopVariable(CharRC, CharKind);
    if constexpr (Wide) C.RecValue.VWideChar = Ch;
    else C.RecValue.VAnsiChar = Ch;
    // Zero-extended: an 8-bit character 0xE9 is 233.
    using TUnit = std::make_unsigned_t<std::remove_cvref_t<decltype(Ch)>>;
    PrepareLoopVariable(OrdinalRC, bxUInt32).RecValue.VUInt32 = static_cast<TUnit>(Ch);
    if (!RunStep(Body)) break;
  }
}

void TStringLoopProcessItem::InternalExecute() { Run<UnicodeString>(); }
void TAnsiStringLoopProcessItem::InternalExecute() { Run<AnsiString>(); }

void TFlagsLoopProcessItem::InternalExecute() {
  uint64_t Flags = 0;
  AcquireValue(this, SFlags, *FFlagsVP, Flags);
  ClearResultCache(**FOrdinalIdentifierRC);
  TLoopVariablesGuard Guard(FOrdinalIdentifierRC);
  TProcessItemList::TRepeatedRun Body(*FInnerProcessItems);
  uint32_t Bit = 0;
  // Runs of clear bits are skipped in strides of 4, 8 or 16.
  while (Flags != 0) {
    if (Flags & 0xF) {
      if (Flags & 1) {
        PrepareLoopVariable(FOrdinalIdentifierRC, bxUInt32).RecValue.VUInt32 = Bit;
        if (!RunStep(Body)) break;
      }
      Flags >>= 1;
      Bit += 1;
    } else if (Flags & 0xFF) {
      Flags >>= 4;
      Bit += 4;
    } else if (Flags & 0xFFFF) {
      Flags >>= 8;
      Bit += 8;
    } else {
      Flags >>= 16;
      Bit += 16;
    }
  }
}

}  // namespace Vesk
