#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TypeLibs/utlbNetFw.h"
#include "Utils/uclsFirewall.h"

using namespace Vesk;

namespace {

// The rules of our table as nft lists them.
std::string Ruleset() {
  std::string Text;
  if (FILE* P = popen("nft list table inet morvane 2>&1", "r")) {
    char Buffer[256];
    while (std::fgets(Buffer, sizeof Buffer, P)) Text += Buffer;
    pclose(P);
  }
  return Text;
}

// Runs inside a network namespace of its own (unshare --net, as root), so that the machine's packet
// filter is never touched; skipped elsewhere.
class NftablesBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("MORVANE_NFT_NAMESPACE")) GTEST_SKIP() << "not in a network namespace of its own";
    Backend = NewNftablesFirewallBackend();
  }
  TComPtr<IFirewallBackend> Backend;
};

TEST_F(NftablesBackend, EnabledRulesReachThePacketFilterAndLeaveIt) {
  TFirewallRuleData Mail;
  Mail.Name = u"mail"_us;
  Mail.Protocol = 6;
  Mail.LocalPorts = u"25, 587"_us;
  Mail.RemoteAddresses = u"10.0.0.0/8,2001:db8::1"_us;
  Mail.Enabled = true;
  uint64_t Id = 0;
  ASSERT_EQ(Backend->Add(Mail, Id), S_OK);
  std::string Rules = Ruleset();
  EXPECT_NE(Rules.find("tcp dport { 25, 587 } ip saddr 10.0.0.0/8 accept comment \"mail\""), std::string::npos) << Rules;
  EXPECT_NE(Rules.find("ip6 saddr 2001:db8::1 accept comment \"mail\""), std::string::npos) << Rules;

  // Disabled: the rule stays, its packet filter rules go; blocking comes back as drop.
  Mail.Enabled = false;
  ASSERT_EQ(Backend->Update(Id, Mail), S_OK);
  EXPECT_EQ(Ruleset().find("mail"), std::string::npos) << Ruleset();
  Mail.Enabled = true;
  Mail.Action = 0;
  ASSERT_EQ(Backend->Update(Id, Mail), S_OK);
  EXPECT_NE(Ruleset().find("drop comment \"mail\""), std::string::npos);
  TFirewallRuleData Found;
  ASSERT_EQ(Backend->Find(Id, Found), S_OK);
  EXPECT_EQ(Found.LocalPorts, u"25, 587"_us);

  ASSERT_EQ(Backend->RemoveByName(u"MAIL"_us), S_OK);
  EXPECT_EQ(Ruleset().find("mail"), std::string::npos);
  EXPECT_EQ(Backend->Find(Id, Found), NetFw::FW_E_RULE_NOT_FOUND);
}

// Text that is not a port or address list is refused before nft sees it, and nothing is added.
TEST_F(NftablesBackend, PropertiesThatAreNotPortsOrAddressesAreRefused) {
  const struct {
    const char16_t* LocalPorts;
    const char16_t* RemoteAddresses;
    int32_t Protocol;
  } Cases[] = {
      {u"25; flush ruleset", u"*", 6},
      {u"70000", u"*", 6},
      {u"25", u"*", 256},  // ports without TCP or UDP
      {u"", u"10.0.0.1\" accept", 6},
      {u"", u"LocalSubnet", 6},
      {u"", u"10.0.0.0/33", 6},
  };
  for (const auto& C : Cases) {
    TFirewallRuleData R;
    R.Name = u"bad"_us;
    R.Enabled = true;
    R.Protocol = C.Protocol;
    R.LocalPorts = UnicodeString(C.LocalPorts);
    R.RemoteAddresses = UnicodeString(C.RemoteAddresses);
    uint64_t Id = 0;
    EXPECT_EQ(Backend->Add(R, Id), E_INVALIDARG) << ToUTF8(R.LocalPorts) << ' ' << ToUTF8(R.RemoteAddresses);
  }
  std::vector<std::pair<uint64_t, TFirewallRuleData>> All;
  Backend->List(All);
  EXPECT_TRUE(All.empty());
  EXPECT_EQ(Ruleset().find("bad"), std::string::npos);
}

}  // namespace
