// The cost of one change of a firewall rule kept by the packet filter (nftables), with 50 and with
// 1,000 rules in the table: a rule's port changed, a rule disabled or enabled, a rule's description
// changed. Each iteration changes the next rule of the table, as a script that sets properties of
// every rule does. Timed by the wall clock, since most of the work is the kernel's.
//
// The program makes a network namespace of its own before anything else runs, so that it never
// touches the machine's packet filter; that needs root (CAP_SYS_ADMIN), and without it every case
// reports the namespace not found, as other programs here report a missing corpus.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/uclsFirewall.h"

using namespace Vesk;

namespace {

const bool OwnNetworkNamespace = unshare(CLONE_NEWNET) == 0;

// An enabled inbound block of TCP port Port.
TFirewallRuleData PortBlock(int I, int Port) {
  TFirewallRuleData R;
  R.Name = U("rule " + std::to_string(I));
  R.Protocol = 6;
  R.LocalPorts = U(std::to_string(Port));
  R.Action = 0;
  R.Enabled = true;
  return R;
}

enum TChange { cPort, cEnabled, cDescription };

// Arguments: the number of rules in the table, and the change (TChange).
void BM_FirewallRuleChange(benchmark::State& State) {
  if (!OwnNetworkNamespace) return State.SkipWithError("network namespace of its own not found (needs root)");
  const int Rules = static_cast<int>(State.range(0));
  const auto Change = static_cast<TChange>(State.range(1));
  TComPtr<IFirewallBackend> Backend = NewNftablesFirewallBackend();
  std::vector<std::pair<uint64_t, TFirewallRuleData>> Made;
  for (int I = 0; I < Rules; ++I) {
    TFirewallRuleData R = PortBlock(I, 10000 + I);
    uint64_t Id = 0;
    if (Backend->Add(R, Id) != S_OK) return State.SkipWithError("a rule was not added");
    Made.emplace_back(Id, std::move(R));
  }
  std::size_t Next = 0;
  int Round = 0;
  for (auto _ : State) {
    auto& [Id, R] = Made[Next];
    switch (Change) {
      case cPort: R.LocalPorts = U(std::to_string(20000 + Round % 2 * 10000 + static_cast<int>(Next))); break;
      case cEnabled: R.Enabled = !R.Enabled; break;
      case cDescription: R.Description = U("round " + std::to_string(Round)); break;
    }
    if (Backend->Update(Id, R) != S_OK) return State.SkipWithError("a change was refused");
    if (++Next == Made.size()) {
      Next = 0;
      ++Round;
    }
  }
  State.SetLabel(Change == cPort ? "port" : Change == cEnabled ? "enabled" : "description");
}
BENCHMARK(BM_FirewallRuleChange)
    ->ArgNames({"rules", "change"})
    ->ArgsProduct({{50, 1000}, {cPort, cEnabled, cDescription}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
