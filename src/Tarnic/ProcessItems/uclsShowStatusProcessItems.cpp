#include "Tarnic/ProcessItems/uclsShowStatusProcessItems.h"

#include <limits>

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

// Depths beyond the signed range name a level no stack reaches: they change nothing, as any depth
// deeper than the stack.
constexpr int32_t Descent(uint32_t Depth) noexcept {
  return Depth > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(Depth);
}

}  // namespace

UnicodeString TShowStatusProcessItem::Text() {
  UnicodeString Value;
  if (const TProviderResult R = FShowStatusValueProvider->GetValue(Value); !HasValue(R))
    RaiseAcquireError(this, SText, *FShowStatusValueProvider, bxUnicodeString, R);
  return Value;
}

void TShowStatusProcessItem::InternalExecute() { FShowStatus->ShowInformation(Text()); }

void TDepthStatusProcessItem::InternalExecute() {
  FShowStatus->ShowDescentInformation(Text(), Descent(FDepth));
}

void TDepthClearStatusProcessItem::InternalExecute() { FShowStatus->ShowDescentNull(Descent(FDepth)); }

void TStatusBlockProcessItem::InternalExecute() {
  if (FTextVP) {
    UnicodeString Text;
    if (const TProviderResult R = FTextVP->GetValue(Text); R != sOk)
      RaiseAcquireError(this, SText, *FTextVP, bxUnicodeString, R);
    FShowStatus->ShowInformationAndPush(Text);
  } else {
    FShowStatus->PushStatusLevel();
  }
  UnicodeString LeaveText;
  try {
    FInnerProcessItems->ExecuteItems();
    if (FLeaveTextVP) {
      if (const TProviderResult R = FLeaveTextVP->GetValue(LeaveText); R != sOk)
        RaiseAcquireError(this, SLeaveText, *FLeaveTextVP, bxUnicodeString, R);
      FShowStatus->PopLevelAndShow(LeaveText);
      return;
    }
  } catch (...) {
    FShowStatus->PopStatusLevel();
    throw;
  }
  FShowStatus->PopStatusLevel();
}

}  // namespace Vesk
