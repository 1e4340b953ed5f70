#include "Tarnic/uclsRunBudget.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

namespace {
thread_local int64_t GStepsLeft = -1;
thread_local int64_t GBudget = -1;
}  // namespace

void SetRunStepBudget(int64_t Steps) noexcept { GStepsLeft = GBudget = Steps; }

void ChargeRunStep() {
  if (GStepsLeft < 0) return;
  if (GStepsLeft == 0) throw ERunBudgetSpent(TarnicMessages::SRunBudgetSpent, {GBudget});
  --GStepsLeft;
}

}  // namespace Vesk
