/*
 * Keeps a per-thread countdown of steps; once it reaches zero, every further charged step throws
 * and reports the budget that was set.
 */
#include "Tarnic/uclsRunBudget.h"

#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

namespace {
thread_local int64_t GBudget = -1;
}  // namespace

constinit thread_local int64_t Detail::GStepsLeft = -1;

void SetRunStepBudget(int64_t Steps) noexcept { Detail::GStepsLeft = GBudget = Steps; }

void Detail::ChargeBudgetedRunStep() {
  if (GStepsLeft == 0) throw ERunBudgetSpent(TarnicMessages::SRunBudgetSpent, {GBudget});
  --GStepsLeft;
}

}  // namespace Vesk
