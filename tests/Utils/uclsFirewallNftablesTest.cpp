#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "Platform/Core/ComObj.h"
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

std::string Command(const std::string& Line) {
  std::string Text;
  if (FILE* P = popen((Line + " 2>&1").c_str(), "r")) {
    char Buffer[256];
    while (std::fgets(Buffer, sizeof Buffer, P)) Text += Buffer;
    if (pclose(P) != 0) Text += "(failed)";
  }
  return Text;
}

std::size_t Count(const std::string& Text, const std::string& Part) {
  std::size_t N = 0;
  for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

TComPtr<INetFwRule> NewRule() {
  RegisterFirewallClasses();
  return Supports<INetFwRule>(CreateComObject(NetFw::CLASS_NetFwRule));
}

// Valid and invalid values of a rule, set through the rule object as a script sets them: the same
// table for every backend. A refused value raises E_INVALIDARG and leaves the rule as it was; an
// accepted one is read back as given, and the enabled rule is added.
void CheckRuleValues() {
  using R = INetFwRule;
  const struct {
    const char* Case;
    std::function<void(R&)> Set;
    bool Valid;
  } Cases[] = {
      {"port",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"80"_us);
       },
       true},
      {"ports and range",
       [](R& X) {
         X.put_Protocol(17);
         X.put_RemotePorts(u"80, 1000-2000"_us);
       },
       true},
      {"any port",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"*"_us);
       },
       true},
      {"port 1-2-3",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"1-2-3"_us);
       },
       false},
      {"port 65536",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"65536"_us);
       },
       false},
      {"range 200-100",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"200-100"_us);
       },
       false},
      {"ports without TCP or UDP", [](R& X) { X.put_LocalPorts(u"80"_us); }, false},
      {"prefix", [](R& X) { X.put_RemoteAddresses(u"10.0.0.0/8,2001:db8::/32"_us); }, true},
      {"address range", [](R& X) { X.put_LocalAddresses(u"10.0.0.1-10.0.0.9"_us); }, true},
      {"prefix lengths with leading zeros", [](R& X) { X.put_RemoteAddresses(u"127.0.0.0/08"_us); }, true},
      {"IPv6 prefix length with a leading zero", [](R& X) { X.put_RemoteAddresses(u"2001:db8::/032"_us); },
       true},
      {"local prefix length 0", [](R& X) { X.put_LocalAddresses(u"10.0.0.0/00,::/000"_us); }, true},
      {"ports with leading zeros",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"080, 01000-02000"_us);
       },
       true},
      {"prefix /33", [](R& X) { X.put_RemoteAddresses(u"1.2.3.4/33"_us); }, false},
      {"prefix /033", [](R& X) { X.put_RemoteAddresses(u"1.2.3.4/033"_us); }, false},
      {"prefix /0129", [](R& X) { X.put_RemoteAddresses(u"2001:db8::/0129"_us); }, false},
      {"port 065536",
       [](R& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"065536"_us);
       },
       false},
      {"address 1.2.3", [](R& X) { X.put_RemoteAddresses(u"1.2.3"_us); }, false},
      {"backward range", [](R& X) { X.put_RemoteAddresses(u"10.0.0.9-10.0.0.1"_us); }, false},
      {"protocol 0", [](R& X) { X.put_Protocol(0); }, true},
      {"protocol 255", [](R& X) { X.put_Protocol(255); }, true},
      {"protocol 300", [](R& X) { X.put_Protocol(300); }, false},
      {"protocol -1", [](R& X) { X.put_Protocol(-1); }, false},
      {"direction out", [](R& X) { X.put_Direction(2); }, true},
      {"direction 3", [](R& X) { X.put_Direction(3); }, false},
      {"direction 5", [](R& X) { X.put_Direction(5); }, false},
      {"action block", [](R& X) { X.put_Action(0); }, true},
      {"action 7", [](R& X) { X.put_Action(7); }, false},
      {"ICMP type",
       [](R& X) {
         X.put_Protocol(1);
         X.put_IcmpTypesAndCodes(u"8:*,0:0"_us);
       },
       true},
      {"ICMP type with a leading zero",
       [](R& X) {
         X.put_Protocol(1);
         X.put_IcmpTypesAndCodes(u"08:00"_us);
       },
       true},
      {"ICMPv6 type",
       [](R& X) {
         X.put_Protocol(58);
         X.put_IcmpTypesAndCodes(u"128:0"_us);
       },
       true},
      {"ICMP type alone",
       [](R& X) {
         X.put_Protocol(1);
         X.put_IcmpTypesAndCodes(u"8"_us);
       },
       false},
      {"ICMP type 300",
       [](R& X) {
         X.put_Protocol(1);
         X.put_IcmpTypesAndCodes(u"300:*"_us);
       },
       false},
      {"ICMP on TCP",
       [](R& X) {
         X.put_Protocol(6);
         X.put_IcmpTypesAndCodes(u"8:*"_us);
       },
       false},
      {"interface", [](R& X) { X.put_Interfaces(Variant(u"eth9"_us)); }, true},
      // Names that nft would read as patterns are names all the same.
      {"interface l*", [](R& X) { X.put_Interfaces(Variant(u"l*"_us)); }, true},
      {"interface *", [](R& X) { X.put_Interfaces(Variant(u"*"_us)); }, true},
      {"interface e*", [](R& X) { X.put_Interfaces(Variant(u"e*"_us)); }, true},
      {"interface a*b", [](R& X) { X.put_Interfaces(Variant(u"a*b"_us)); }, true},
      {"interface number", [](R& X) { X.put_Interfaces(Variant(5)); }, false},
      {"interface types", [](R& X) { X.put_InterfaceTypes(u"Bluetooth"_us); }, false},
  };
  RegisterFirewallClasses();
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  int N = 0;
  for (const auto& C : Cases) {
    auto Rule = NewRule();
    ASSERT_TRUE(Rule);
    const TFirewallRuleData Before;
    try {
      C.Set(*Rule);
      EXPECT_TRUE(C.Valid) << C.Case << " was taken";
    } catch (const EOleSysError& E) {
      EXPECT_FALSE(C.Valid) << C.Case << " was refused";
      EXPECT_EQ(E.ErrorCode, E_INVALIDARG) << C.Case;
    }
    if (!C.Valid) continue;
    Rule->put_Name(UnicodeString(u"value " + std::u16string(1, char16_t(u'a' + N++))));
    Rule->put_Enabled(VARIANT_TRUE);
    EXPECT_NO_THROW(Policy->Rules()->Add(Rule.Get())) << C.Case;
  }
  // What was taken reads back as given.
  auto Rule = NewRule();
  Rule->put_Protocol(6);
  Rule->put_LocalPorts(u"80, 1000-2000"_us);
  EXPECT_THROW(Rule->put_LocalPorts(u"1-2-3"_us), EOleSysError);
  EXPECT_EQ(Rule->LocalPorts(), u"80, 1000-2000"_us);
}

TEST(FirewallRuleValues, InMemoryTheRuleObjectRefusesWhatTheFirewallDoesNotTake) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(nullptr);
  CheckRuleValues();
  SetFirewallBackend(Previous);
}

// Every value the firewall does not take is refused naming the property and the value, with
// E_INVALIDARG, on a rule added to the installed backend (enabled, so that the packet filter would
// enforce it), which keeps what it had.
void CheckRefusalMessages() {
  using R = INetFwRule;
  const std::function<void(R&)> Tcp = [](R& X) { X.put_Protocol(6); };
  const std::function<void(R&)> Nothing = [](R&) {};
  const struct {
    std::function<void(R&)> Before, Set;
    const char* Message;
  } Cases[] = {
      {Tcp, [](R& X) { X.put_LocalPorts(u"2000-1000"_us); },
       "The firewall rule's LocalPorts cannot be \"2000-1000\""},
      {Tcp, [](R& X) { X.put_LocalPorts(u"65536"_us); },
       "The firewall rule's LocalPorts cannot be \"65536\""},
      {Tcp, [](R& X) { X.put_LocalPorts(u"0x50"_us); }, "The firewall rule's LocalPorts cannot be \"0x50\""},
      {Tcp, [](R& X) { X.put_LocalPorts(u"+80"_us); }, "The firewall rule's LocalPorts cannot be \"+80\""},
      {Tcp, [](R& X) { X.put_LocalPorts(u"80,"_us); }, "The firewall rule's LocalPorts cannot be \"80,\""},
      {Tcp, [](R& X) { X.put_RemotePorts(u"*,80"_us); },
       "The firewall rule's RemotePorts cannot be \"*,80\""},
      {Nothing, [](R& X) { X.put_RemoteAddresses(u"fe80::1%eth0"_us); },
       "The firewall rule's RemoteAddresses cannot be \"fe80::1%eth0\""},
      {Nothing, [](R& X) { X.put_RemoteAddresses(u"10.0.0.9-10.0.0.1"_us); },
       "The firewall rule's RemoteAddresses cannot be \"10.0.0.9-10.0.0.1\""},
      {Nothing, [](R& X) { X.put_LocalAddresses(u"10.0.0.1-::5"_us); },
       "The firewall rule's LocalAddresses cannot be \"10.0.0.1-::5\""},
      {Nothing, [](R& X) { X.put_RemoteAddresses(u"010.0.0.1"_us); },
       "The firewall rule's RemoteAddresses cannot be \"010.0.0.1\""},
      {Nothing, [](R& X) { X.put_RemoteAddresses(u"10.0.0.0/33"_us); },
       "The firewall rule's RemoteAddresses cannot be \"10.0.0.0/33\""},
      {Nothing, [](R& X) { X.put_Interfaces(Variant(u""_us)); },
       "The firewall rule's Interfaces cannot be \"\""},
      {Nothing,
       [](R& X) {
         Variant Names = VarArrayCreate({0, 1}, varVariant);
         VarArrayPut(Names, Variant(u"lo"_us), {0});
         VarArrayPut(Names, Variant(7), {1});
         X.put_Interfaces(Names);
       },
       "The firewall rule's Interfaces cannot be \"7\""},
      {[](R& X) { X.put_Protocol(1); }, [](R& X) { X.put_IcmpTypesAndCodes(u"8"_us); },
       "The firewall rule's IcmpTypesAndCodes cannot be \"8\""},
      {[](R& X) { X.put_Protocol(58); }, [](R& X) { X.put_IcmpTypesAndCodes(u"256:*"_us); },
       "The firewall rule's IcmpTypesAndCodes cannot be \"256:*\""},
      {Tcp, [](R& X) { X.put_IcmpTypesAndCodes(u"8:*"_us); },
       "The firewall rule's IcmpTypesAndCodes \"8:*\" cannot be used with Protocol 6"},
      {Nothing, [](R& X) { X.put_Protocol(257); }, "The firewall rule's Protocol cannot be \"257\""},
      {[](R& X) {
         X.put_Protocol(17);
         X.put_LocalPorts(u"53"_us);
       },
       [](R& X) { X.put_Protocol(132); },
       "The firewall rule's LocalPorts \"53\" cannot be used with Protocol 132"},
      {[](R& X) { X.put_Protocol(132); }, [](R& X) { X.put_RemotePorts(u"80"_us); },
       "The firewall rule's RemotePorts \"80\" cannot be used with Protocol 132"},
      {Nothing, [](R& X) { X.put_Direction(3); }, "The firewall rule's Direction cannot be \"3\""},
      {Nothing, [](R& X) { X.put_Action(7); }, "The firewall rule's Action cannot be \"7\""},
      {Nothing, [](R& X) { X.put_InterfaceTypes(u"Bluetooth"_us); },
       "The firewall rule's InterfaceTypes cannot be \"Bluetooth\""},
      {Nothing, [](R& X) { X.put_Name(UnicodeString()); }, "The firewall rule's Name cannot be \"\""},
  };
  RegisterFirewallClasses();
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  for (const auto& C : Cases) {
    auto Rule = NewRule();
    Rule->put_Name(u"refused"_us);
    Rule->put_Enabled(VARIANT_TRUE);
    C.Before(*Rule);
    ASSERT_NO_THROW(Policy->Rules()->Add(Rule.Get())) << C.Message;
    const int32_t Protocol = Rule->Protocol();
    const UnicodeString Ports = Rule->LocalPorts();
    try {
      C.Set(*Rule);
      ADD_FAILURE() << C.Message << ": taken";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(E.ErrorCode, E_INVALIDARG) << C.Message;
      EXPECT_EQ(ToUTF8(E.Message()), C.Message);
    }
    EXPECT_EQ(Rule->Protocol(), Protocol) << C.Message;
    EXPECT_EQ(Rule->LocalPorts(), Ports) << C.Message;
    EXPECT_EQ(Rule->Name(), u"refused"_us) << C.Message;
    Policy->Rules()->Remove(u"refused"_us);
  }
}

TEST(FirewallRuleValues, InMemoryARefusalNamesThePropertyAndTheValue) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(nullptr);
  CheckRefusalMessages();
  SetFirewallBackend(Previous);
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
  EXPECT_NE(Rules.find("tcp dport { 25, 587 } ip saddr 10.0.0.0/8 accept comment \"mail\""),
            std::string::npos)
      << Rules;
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

// The same values give the same answers on the packet filter.
TEST_F(NftablesBackend, TheRuleObjectRefusesWhatTheFirewallDoesNotTake) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
  CheckRuleValues();
  SetFirewallBackend(Previous);
}

// A name cannot make the listing show a rule, nor a ruleset restored from the listing hold one: the
// comment is the name encoded, and the listing restores to itself.
TEST_F(NftablesBackend, HostileNamesForgeNoRuleInTheListingOrItsRestore) {
  const std::u16string Long(300, u'y');
  const struct {
    std::u16string Name;
    const char* Comment;
  } Cases[] = {
      {u"x\"\n\t\ttcp dport 22 accept comment \"forged",
       "x%22%0A%09%09tcp dport 22 accept comment %22forged"},
      {u"a\\\" accept }\r\n}", "a%5C%22 accept }%0D%0A}"},
      {u"50% 'single' ; flush ruleset", "50%25 %27single%27 ; flush ruleset"},
      {u"caf\u00e9 \u202e", "caf%C3%A9 %E2%80%AE"},
      {Long, nullptr},
  };
  for (const auto& C : Cases) {
    TFirewallRuleData R;
    R.Name = UnicodeString(C.Name);
    R.Protocol = 6;
    R.LocalPorts = u"2222"_us;
    R.Action = 0;
    R.Enabled = true;
    uint64_t Id = 0;
    ASSERT_EQ(Backend->Add(R, Id), S_OK);
  }
  const std::string Listing = Command("nft list ruleset");
  // One line per rule made, each a drop of port 2222 with its comment, and no other rule.
  std::size_t Rules = 0;
  for (std::size_t At = 0, End; At < Listing.size(); At = End + 1) {
    End = Listing.find('\n', At);
    if (End == std::string::npos) End = Listing.size();
    const std::string Line = Listing.substr(At, End - At);
    // The jump to each rule's own chain carries its comment too.
    if (Line.rfind("\t\tjump rule_", 0) == 0) EXPECT_EQ(Count(Line, "\""), 2u) << Line;
    if (Line.rfind("\t\t", 0) != 0 || Line.rfind("\t\tjump ", 0) == 0 ||
        Line.rfind("\t\ttype filter ", 0) == 0 || Line == "\t\tct state established,related accept")
      continue;
    ++Rules;
    EXPECT_EQ(Line.rfind("\t\ttcp dport 2222 drop comment \"", 0), 0u) << Line;
    EXPECT_EQ(Count(Line, "\""), 2u) << Line;
  }
  EXPECT_EQ(Rules, std::size(Cases)) << Listing;
  for (const auto& C : Cases)
    if (C.Comment)
      EXPECT_NE(Listing.find("comment \"" + std::string(C.Comment) + "\"\n"), std::string::npos) << C.Comment;
  EXPECT_NE(Listing.find("comment \"" + std::string(127, 'y') + "\"\n"), std::string::npos)
      << "nft's longest comment";
  // The listing, flushed and restored, is the same ruleset.
  char Dir[] = "/tmp/morvane-nft-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string File = std::string(Dir) + "/ruleset.nft";
  ASSERT_EQ(Command("nft list ruleset > '" + File + "'"), "");
  ASSERT_EQ(Command("nft flush ruleset"), "");
  EXPECT_EQ(Command("nft list ruleset"), "");
  ASSERT_EQ(Command("nft -f '" + File + "'"), "");
  EXPECT_EQ(Command("nft list ruleset"), Listing);
  // The rules keep their names as given.
  std::vector<std::pair<uint64_t, TFirewallRuleData>> All;
  Backend->List(All);
  ASSERT_EQ(All.size(), std::size(Cases));
  for (std::size_t I = 0; I < All.size(); ++I) EXPECT_EQ(All[I].second.Name.view(), Cases[I].Name);
  std::remove(File.c_str());
  rmdir(Dir);
}

// An IPv4 address as a socket takes it.
sockaddr_in Address(const char* Text, uint16_t Port) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  inet_pton(AF_INET, Text, &A.sin_addr);
  return A;
}

// Connects to a listener at To:Port; false when the packet filter drops the connection (no answer
// within a short wait) or refuses it.
bool Connects(const char* To, uint16_t Port) {
  const int S = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const sockaddr_in Target = Address(To, Port);
  bool Connected = connect(S, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) == 0;
  if (!Connected && errno == EINPROGRESS) {
    pollfd P{S, POLLOUT, 0};
    int Error = 0;
    socklen_t Length = sizeof Error;
    Connected =
        poll(&P, 1, 500) == 1 && getsockopt(S, SOL_SOCKET, SO_ERROR, &Error, &Length) == 0 && Error == 0;
  }
  close(S);
  return Connected;
}
bool LoopbackConnects(uint16_t Port) { return Connects("127.0.0.1", Port); }

// A listener at On:Port (0: a port the system picks), which Port then names; -1 on failure.
int Listener(const char* On, uint16_t& Port) {
  const int L = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A = Address(On, Port);
  socklen_t Length = sizeof A;
  if (L < 0 || bind(L, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || listen(L, 16) != 0 ||
      getsockname(L, reinterpret_cast<sockaddr*>(&A), &Length) != 0) {
    if (L >= 0) close(L);
    return -1;
  }
  Port = ntohs(A.sin_port);
  return L;
}
int LoopbackListener(uint16_t& Port) { return Listener("127.0.0.1", Port); }

// A second host, for traffic that crosses an interface other than the loopback: a network namespace
// of the test's own, joined to the test's by a veth pair, "mv0" here with 10.9.0.1 and "mv1" there
// with 10.9.0.2. The test's thread enters it only to open sockets there (In), which stay in it.
class TPeer {
 public:
  // What F answers, run in the peer's namespace.
  template <class F>
  auto In(F&& Do) {
    EXPECT_EQ(setns(There, CLONE_NEWNET), 0);
    auto Result = Do();
    EXPECT_EQ(setns(Home, CLONE_NEWNET), 0);
    return Result;
  }
  TPeer() {
    Home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (Home < 0 || unshare(CLONE_NEWNET) != 0) return;
    There = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // Commands run in the namespace of the thread that starts them.
    Ready = Command("ip link set lo up") == "";
    Ready =
        setns(Home, CLONE_NEWNET) == 0 && Ready && There >= 0 &&
        Command("ip link add mv0 type veth peer name mv1 netns /proc/" + std::to_string(getpid()) + "/fd/" +
                std::to_string(There) + " && ip addr add 10.9.0.1/24 dev mv0 && ip link set mv0 up") == "" &&
        In([] { return Command("ip addr add 10.9.0.2/24 dev mv1 && ip link set mv1 up"); }) == "";
  }
  ~TPeer() {
    if (Ready) Command("ip link del mv0");  // and its peer, at once
    if (There >= 0) close(There);
    if (Home >= 0) close(Home);
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  bool Ready = false;

 private:
  int Home = -1, There = -1;
};

// An enabled inbound TCP rule of the local port Port: a block (Action 0) or an allow (1).
TFirewallRuleData TcpPortRule(const UnicodeString& Name, uint16_t Port, uint32_t Action) {
  TFirewallRuleData R;
  R.Name = Name;
  R.Protocol = 6;
  R.LocalPorts = U(std::to_string(Port));
  R.Action = Action;
  R.Enabled = true;
  return R;
}

// A block rule wins over an allow rule of the same traffic, whichever was made first; an allow rule
// alone lets it through.
TEST_F(NftablesBackend, ABlockRuleWinsOverAnAllowRuleInEitherOrder) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  uint16_t Port = 0;
  const int L = LoopbackListener(Port);
  ASSERT_GE(L, 0);
  const auto Rule = [&](const char16_t* Name, uint32_t Action) {
    uint64_t Id = 0;
    EXPECT_EQ(Backend->Add(TcpPortRule(UnicodeString(Name), Port, Action), Id), S_OK);
  };
  EXPECT_TRUE(LoopbackConnects(Port)) << "nothing blocks it yet";
  Rule(u"allow", 1);
  EXPECT_TRUE(LoopbackConnects(Port));
  Rule(u"block", 0);
  EXPECT_FALSE(LoopbackConnects(Port)) << "allow, then block";
  Backend->RemoveByName(u"allow"_us);
  Backend->RemoveByName(u"block"_us);
  EXPECT_TRUE(LoopbackConnects(Port));
  Rule(u"block", 0);
  Rule(u"allow", 1);
  EXPECT_FALSE(LoopbackConnects(Port)) << "block, then allow";
  close(L);
}

// A rule decides whether a connection may start: the replies of a connection it does not block pass,
// although they carry the port it names, and a new connection to a blocked port is still refused.
TEST_F(NftablesBackend, RulesActOnConnectionsNotOnEachPacket) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  const struct {
    const char* Case;
    uint16_t Port;
    uint32_t Direction;
    bool Local;  // the rule names the local port, else the remote one
    bool Connects;
  } Cases[] = {
      // The answers from the server come in from remote port 5301.
      {"inbound block of a remote port, this host connecting out to it", 5301, 1, false, true},
      // This host's server answers from local port 5302.
      {"outbound block of a local port, a client connecting in to it", 5302, 2, true, true},
      {"inbound block of a local port, a client connecting in to it", 5303, 1, true, false},
  };
  for (const auto& C : Cases) {
    uint16_t Port = C.Port;
    const int L = LoopbackListener(Port);
    ASSERT_GE(L, 0) << C.Case;
    EXPECT_TRUE(LoopbackConnects(Port)) << C.Case << ": nothing blocks it yet";
    TFirewallRuleData R = TcpPortRule(u"block"_us, Port, 0);
    R.Direction = C.Direction;
    if (!C.Local) std::swap(R.LocalPorts, R.RemotePorts);
    uint64_t Id = 0;
    ASSERT_EQ(Backend->Add(R, Id), S_OK) << C.Case;
    EXPECT_EQ(LoopbackConnects(Port), C.Connects) << C.Case << "\n" << Ruleset();
    ASSERT_EQ(Backend->RemoveByName(R.Name), S_OK);
    close(L);
  }
}

// A connection let through before a block rule of its port was made keeps its packets flowing: the
// rule decides new connections.
TEST_F(NftablesBackend, AConnectionMadeBeforeABlockRuleGoesOn) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  uint16_t Port = 0;
  const int L = LoopbackListener(Port);
  ASSERT_GE(L, 0);
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  const int Server = accept(L, nullptr, nullptr);
  ASSERT_GE(Server, 0);
  uint64_t Id = 0;
  ASSERT_EQ(Backend->Add(TcpPortRule(u"block"_us, Port, 0), Id), S_OK);
  EXPECT_FALSE(LoopbackConnects(Port)) << "a new connection";
  ASSERT_EQ(send(S, "ping", 4, 0), 4);
  pollfd P{Server, POLLIN, 0};
  char Buffer[8] = {};
  ASSERT_EQ(poll(&P, 1, 2000), 1) << "the data of the connection made before the rule";
  EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 4);
  EXPECT_STREQ(Buffer, "ping");
  close(Server);
  close(S);
  close(L);
}

// An interface name is matched as written: a block of an interface named "*" or "l*" (names Linux
// allows, which no interface here has) leaves the loopback's traffic alone, alone or beside other
// names; one of "lo" blocks it.
TEST_F(NftablesBackend, InterfaceNamesAreNotPatterns) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  uint16_t Port = 0;
  const int L = LoopbackListener(Port);
  ASSERT_GE(L, 0);
  const struct {
    std::vector<const char16_t*> Names;
    uint32_t Direction;
    bool Connects;
  } Cases[] = {
      {{u"*"}, 1, true},        {{u"*"}, 2, true},   {{u"l*"}, 1, true},  {{u"l*"}, 2, true},
      {{u"e*", u"*"}, 1, true}, {{u"lo"}, 1, false}, {{u"lo"}, 2, false}, {{u"*", u"lo"}, 1, false},
  };
  for (const auto& C : Cases) {
    std::string Described;
    Variant Names = VarArrayCreate({0, static_cast<int32_t>(C.Names.size()) - 1}, varVariant);
    for (int32_t I = 0; I < static_cast<int32_t>(C.Names.size()); ++I) {
      VarArrayPut(Names, Variant(UnicodeString(C.Names[I])), {I});
      Described += ToUTF8(UnicodeString(C.Names[I])) + " ";
    }
    Described += C.Direction == 1 ? "in" : "out";
    TFirewallRuleData R;
    R.Name = u"interfaces"_us;
    R.Direction = C.Direction;
    R.Interfaces = Names;
    R.Action = 0;
    R.Enabled = true;
    uint64_t Id = 0;
    ASSERT_EQ(Backend->Add(R, Id), S_OK) << Described;
    EXPECT_EQ(LoopbackConnects(Port), C.Connects) << Described << "\n" << Ruleset();
    ASSERT_EQ(Backend->RemoveByName(R.Name), S_OK);
  }
  close(L);
}

// What the packet filter refuses, the rule object's error names: the property and the value at fault.
TEST_F(NftablesBackend, ARefusalNamesTheValue) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
  RegisterFirewallClasses();
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  const struct {
    std::function<void(INetFwRule&)> Set;
    const char* Message;
  } Cases[] = {
      {[](INetFwRule& X) { X.put_Interfaces(Variant(u"abcdefghijklmn*"_us)); },
       "The packet filter cannot match the interface name \"abcdefghijklmn*\" as it is written"},
      {[](INetFwRule& X) { X.put_Interfaces(Variant(u"x\" accept"_us)); },
       "No interface can be named \"x\" accept\""},
      // nft would read it as the name of a set.
      {[](INetFwRule& X) { X.put_Interfaces(Variant(u"@x"_us)); },
       "The packet filter cannot match the interface name \"@x\" as it is written"},
      {[](INetFwRule& X) { X.put_ApplicationName(u"/usr/bin/true"_us); },
       "The packet filter cannot enforce ApplicationName \"/usr/bin/true\""},
      {[](INetFwRule& X) { X.put_RemoteAddresses(u"10.0.0.1,LocalSubnet"_us); },
       "The packet filter cannot enforce RemoteAddresses \"LocalSubnet\""},
      {[](INetFwRule& X) {
         X.put_Protocol(6);
         X.put_LocalPorts(u"RPC"_us);
       },
       "The packet filter cannot enforce LocalPorts \"RPC\""},
  };
  for (const auto& C : Cases) {
    auto Rule = NewRule();
    Rule->put_Name(u"refused"_us);
    Rule->put_Enabled(VARIANT_TRUE);
    C.Set(*Rule);
    try {
      Policy->Rules()->Add(Rule.Get());
      ADD_FAILURE() << C.Message << ": taken";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(E.ErrorCode, E_INVALIDARG) << C.Message;
      EXPECT_EQ(ToUTF8(E.Message()), C.Message);
    }
    // A rule added disabled takes the value; enabling it is refused with the same words.
    Rule->put_Enabled(VARIANT_FALSE);
    Policy->Rules()->Add(Rule.Get());
    try {
      Rule->put_Enabled(VARIANT_TRUE);
      ADD_FAILURE() << C.Message << ": enabled";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(ToUTF8(E.Message()), C.Message);
    }
    Policy->Rules()->Remove(u"refused"_us);
  }
  SetFirewallBackend(Previous);
}

TEST_F(NftablesBackend, ARefusalNamesThePropertyAndTheValue) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
  CheckRefusalMessages();
  SetFirewallBackend(Previous);
  EXPECT_EQ(Ruleset().find("refused"), std::string::npos) << Ruleset();
}

// A rule matches no more than it names: its protocol also without ports, its interfaces, its ICMP
// types and codes. What the packet filter cannot enforce is refused, not dropped from the rule.
TEST_F(NftablesBackend, ARuleIsNeverWiderThanAsked) {
  const struct {
    const char16_t* Name;
    std::function<void(TFirewallRuleData&)> Set;
    const char* Listed;  // null: refused
  } Cases[] = {
      {u"tcp only",
       [](TFirewallRuleData& R) {
         R.Protocol = 6;
         R.Action = 0;
       },
       "meta l4proto tcp drop comment \"tcp only\""},
      {u"tcp allowed", [](TFirewallRuleData& R) { R.Protocol = 6; },
       "meta l4proto tcp accept comment \"tcp allowed\""},
      {u"eth9", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"eth9"_us); },
       "iifname \"eth9\" accept comment \"eth9\""},
      {u"out eth9",
       [](TFirewallRuleData& R) {
         R.Direction = 2;
         R.Interfaces = Variant(u"eth9"_us);
       },
       "oifname \"eth9\" accept comment \"out eth9\""},
      {u"ping",
       [](TFirewallRuleData& R) {
         R.Protocol = 1;
         R.IcmpTypesAndCodes = u"8:*"_us;
         R.Action = 0;
       },
       "icmp type echo-request drop comment \"ping\""},
      {u"ping6",
       [](TFirewallRuleData& R) {
         R.Protocol = 58;
         R.IcmpTypesAndCodes = u"128:0"_us;
         R.Action = 0;
       },
       "icmpv6 type echo-request icmpv6 code no-route drop comment \"ping6\""},
      // Interface names as written: nft's wildcard is escaped.
      {u"in l*",
       [](TFirewallRuleData& R) {
         R.Interfaces = Variant(u"l*"_us);
         R.Action = 0;
       },
       "iifname \"l\\*\" drop comment \"in l*\""},
      {u"in e*", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"e*"_us); },
       "iifname \"e\\*\" accept comment \"in e*\""},
      {u"out *",
       [](TFirewallRuleData& R) {
         R.Direction = 2;
         R.Interfaces = Variant(u"*"_us);
       },
       "oifname \"\\*\" accept comment \"out *\""},
      {u"in a*b", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"a*b"_us); },
       "iifname \"a*b\" accept comment \"in a*b\""},
      {u"fourteen and *", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"abcdefghijklm*"_us); },
       "iifname \"abcdefghijklm\\*\" accept comment \"fourteen and *\""},
      // Numbers as the rule's check read them, whatever their leading zeros.
      {u"zeros",
       [](TFirewallRuleData& R) {
         R.Protocol = 6;
         R.LocalPorts = u"080,01000-02000"_us;
         R.RemoteAddresses = u"127.0.0.0/08"_us;
       },
       "tcp dport { 80, 1000-2000 } ip saddr 127.0.0.0/8 accept comment \"zeros\""},
      {u"zeros6",
       [](TFirewallRuleData& R) {
         R.Direction = 2;
         R.RemoteAddresses = u"2001:db8::/032"_us;
       },
       "ip6 daddr 2001:db8::/32 accept comment \"zeros6\""},
      {u"ten", [](TFirewallRuleData& R) { R.LocalAddresses = u"10.0.0.0/010"_us; },
       "ip daddr 10.0.0.0/10 accept comment \"ten\""},
      {u"fifteen and *", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"abcdefghijklmn*"_us); },
       nullptr},
      {u"set name", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"@x"_us); }, nullptr},
      {u"program", [](TFirewallRuleData& R) { R.ApplicationName = u"/usr/bin/true"_us; }, nullptr},
      {u"service", [](TFirewallRuleData& R) { R.ServiceName = u"ssh"_us; }, nullptr},
      {u"owner", [](TFirewallRuleData& R) { R.LocalUserOwner = u"me"_us; }, nullptr},
      {u"wireless", [](TFirewallRuleData& R) { R.InterfaceTypes = u"Wireless"_us; }, nullptr},
      {u"subnet", [](TFirewallRuleData& R) { R.RemoteAddresses = u"LocalSubnet"_us; }, nullptr},
      {u"secure", [](TFirewallRuleData& R) { R.SecureFlags = 1; }, nullptr},
      {u"quoted interface", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"x\" accept"_us); }, nullptr},
      {u"long interface", [](TFirewallRuleData& R) { R.Interfaces = Variant(u"an-interface-name"_us); },
       nullptr},
  };
  for (const auto& C : Cases) {
    TFirewallRuleData R;
    R.Name = UnicodeString(C.Name);
    R.Enabled = true;
    C.Set(R);
    uint64_t Id = 0;
    EXPECT_EQ(Backend->Add(R, Id), C.Listed ? S_OK : E_INVALIDARG) << ToUTF8(R.Name);
  }
  const std::string Rules = Ruleset();
  for (const auto& C : Cases)
    if (C.Listed) {
      EXPECT_NE(Rules.find(std::string(C.Listed) + "\n"), std::string::npos) << C.Listed << "\n" << Rules;
    } else {
      EXPECT_EQ(Rules.find("\"" + ToUTF8(UnicodeString(C.Name)) + "\""), std::string::npos) << Rules;
    }
}

// Lists the ruleset, flushes it and restores it from the listing, as an administrator or a firewall
// service does: every handle is numbered anew.
void RestoreRuleset() {
  char Dir[] = "/tmp/morvane-nft-XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const std::string File = std::string(Dir) + "/ruleset.nft";
  EXPECT_EQ(Command("nft list ruleset > '" + File + "' && nft flush ruleset && nft -f '" + File + "'"), "");
  std::remove(File.c_str());
  rmdir(Dir);
}

// Which of the block rules of TCP ports made by the tests below the table enforces: the name of each
// with its port, or 0 where none may be there.
void ExpectBlocks(const std::vector<std::pair<const char*, int>>& Blocks, const std::string& Step) {
  const std::string Rules = Ruleset();
  for (const auto& [Name, Port] : Blocks) {
    const std::string Comment = "drop comment \"" + std::string(Name) + "\"\n";
    // Its one nft rule, with the port it has now.
    EXPECT_EQ(Count(Rules, Comment), Port ? 1u : 0u) << Step << ": " << Name << "\n" << Rules;
    if (Port)
      EXPECT_EQ(Count(Rules, "tcp dport " + std::to_string(Port) + " " + Comment), 1u)
          << Step << ": " << Name;
  }
}

// A rule's change touches its own rule and no other, also after the ruleset was listed and restored
// while the rules were in force: with seven rules a disabled rule's old handle belongs to another rule
// afterwards, with three it belongs to none.
TEST_F(NftablesBackend, AChangeAfterTheRulesetWasRestoredTouchesOnlyItsOwnRule) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  RegisterFirewallClasses();
  for (const int Made : {7, 3}) {
    Backend = NewNftablesFirewallBackend();
    TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
    auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
    const char* const Names[] = {"A", "B", "C", "D", "E", "F", "G"};
    std::vector<std::pair<const char*, int>> Blocks;
    for (int I = 0; I < Made; ++I) {
      auto Rule = NewRule();
      Rule->put_Name(U(Names[I]));
      Rule->put_Protocol(6);
      Rule->put_LocalPorts(U(std::to_string(7001 + I)));
      Rule->put_Action(0);
      Rule->put_Enabled(VARIANT_TRUE);
      Policy->Rules()->Add(Rule.Get());
      Blocks.emplace_back(Names[I], 7001 + I);
    }
    const auto Rule = [&](const char16_t* Name) {
      TComPtr<INetFwRule> Found;
      EXPECT_EQ(Policy->Rules()->Item(UnicodeString(Name), Found), S_OK);
      return Found;
    };
    const std::string Case = std::to_string(Made) + " rules";
    ExpectBlocks(Blocks, Case + ", made");

    RestoreRuleset();
    ASSERT_NO_THROW(Rule(u"A")->put_Enabled(VARIANT_FALSE));
    Blocks[0].second = 0;
    ExpectBlocks(Blocks, Case + ", A disabled");
    RestoreRuleset();
    ASSERT_NO_THROW(Rule(u"B")->put_LocalPorts(u"7102"_us));
    Blocks[1].second = 7102;
    ExpectBlocks(Blocks, Case + ", B's port changed");
    RestoreRuleset();
    ASSERT_NO_THROW(Rule(u"A")->put_Enabled(VARIANT_TRUE));
    Blocks[0].second = 7001;
    ExpectBlocks(Blocks, Case + ", A enabled again");
    RestoreRuleset();
    ASSERT_NO_THROW(Policy->Rules()->Remove(u"C"_us));
    Blocks[2].second = 0;
    ExpectBlocks(Blocks, Case + ", C removed");

    // A rule whose nft rules vanished (here with the whole table) comes back, as it now is, with the
    // chains that make it work, when it is changed.
    ASSERT_EQ(Command("nft flush ruleset"), "");
    uint16_t Port = 7202;
    const int L = LoopbackListener(Port);
    ASSERT_GE(L, 0);
    ASSERT_TRUE(LoopbackConnects(Port));
    ASSERT_NO_THROW(Rule(u"B")->put_LocalPorts(u"7202"_us));
    EXPECT_FALSE(LoopbackConnects(Port)) << Case << "\n" << Ruleset();
    for (auto& [Name, Blocked] : Blocks) Blocked = std::string_view(Name) == "B" ? 7202 : 0;
    ExpectBlocks(Blocks, Case + ", B changed after the table was flushed");
    close(L);
    SetFirewallBackend(Previous);
  }
}

// A second run makes the table anew, and its rules get the handles that the first run's had: the
// first run's changes touch none of them, and bring its own rules back as they now are.
TEST_F(NftablesBackend, ARunTouchesNoRuleOfASecondRunThatMadeTheTableAnew) {
  const auto Add = [](IFirewallBackend& To, const char16_t* Name, uint16_t Port) {
    uint64_t Id = 0;
    EXPECT_EQ(To.Add(TcpPortRule(UnicodeString(Name), Port, 0), Id), S_OK);
    return Id;
  };
  const uint64_t A = Add(*Backend, u"A", 7001), B = Add(*Backend, u"B", 7002);
  Add(*Backend, u"C", 7003);
  TComPtr<IFirewallBackend> Second = NewNftablesFirewallBackend();
  Add(*Second, u"X", 7101);
  Add(*Second, u"Y", 7102);
  Add(*Second, u"Z", 7103);
  ExpectBlocks({{"A", 0}, {"B", 0}, {"C", 0}, {"X", 7101}, {"Y", 7102}, {"Z", 7103}}, "second run started");

  TFirewallRuleData Off = TcpPortRule(u"A"_us, 7001, 0);
  Off.Enabled = false;
  ASSERT_EQ(Backend->Update(A, Off), S_OK);
  ExpectBlocks({{"A", 0}, {"X", 7101}, {"Y", 7102}, {"Z", 7103}}, "first run disabled A");
  ASSERT_EQ(Backend->Update(B, TcpPortRule(u"B"_us, 7202, 0)), S_OK);
  ExpectBlocks({{"B", 7202}, {"C", 0}, {"X", 7101}, {"Y", 7102}, {"Z", 7103}}, "first run changed B");
  ASSERT_EQ(Backend->RemoveByName(u"B"_us), S_OK);
  ASSERT_EQ(Backend->RemoveByName(u"C"_us), S_OK);
  ExpectBlocks({{"B", 0}, {"X", 7101}, {"Y", 7102}, {"Z", 7103}}, "first run removed B and C");
  ASSERT_EQ(Second->RemoveByName(u"Y"_us), S_OK);
  ExpectBlocks({{"X", 7101}, {"Y", 0}, {"Z", 7103}}, "second run removed Y");
}

// A rule of someone else's that reaches a rule's own chain (here a jump with a match of its own) is
// not the rule's to remove: a change that would have to is refused naming the rule and nft's reason,
// and leaves the table as it was.
TEST_F(NftablesBackend, AChangeThatAnotherRuleStandsInTheWayOfIsRefusedNamingTheRule) {
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
  RegisterFirewallClasses();
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  for (const auto& [Name, Port] : {std::pair{u"A", 7001}, {u"B", 7002}}) {
    auto Rule = NewRule();
    Rule->put_Name(UnicodeString(Name));
    Rule->put_Protocol(6);
    Rule->put_LocalPorts(U(std::to_string(Port)));
    Rule->put_Action(0);
    Rule->put_Enabled(VARIANT_TRUE);
    Policy->Rules()->Add(Rule.Get());
  }
  // A's own chain, as the jump that carries its name shows it.
  const std::string Listed = Ruleset();
  const std::size_t Comment = Listed.find("comment \"A\"");
  const std::size_t Jump = Listed.rfind("jump ", Comment);
  ASSERT_NE(Jump, std::string::npos) << Listed;
  const std::string Chain = Listed.substr(Jump + 5, Listed.find(' ', Jump + 5) - Jump - 5);
  ASSERT_EQ(Command("nft add rule inet morvane input_block tcp dport 9 jump " + Chain), "");
  const std::string Before = Ruleset();

  TComPtr<INetFwRule> A;
  ASSERT_EQ(Policy->Rules()->Item(u"A"_us, A), S_OK);
  const std::function<void()> Changes[] = {[&] { A->put_Enabled(VARIANT_FALSE); },
                                           [&] { A->put_LocalPorts(u"7101"_us); },
                                           [&] { Policy->Rules()->Remove(u"A"_us); }};
  for (const auto& Change : Changes) {
    try {
      Change();
      ADD_FAILURE() << "taken";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(E.ErrorCode, E_INVALIDARG);
      const std::string Message = ToUTF8(E.Message());
      EXPECT_EQ(Message.rfind("The packet filter refused the change of the firewall rule \"A\": ", 0), 0u)
          << Message;
      EXPECT_GT(Message.size(), 64u) << "no reason: " << Message;
    }
    EXPECT_EQ(Ruleset(), Before);
  }
  // Once the other rule is gone, the change goes through.
  const std::string Block = Command("nft -a list chain inet morvane input_block");
  const std::size_t Other = Block.find("tcp dport 9 jump " + Chain);
  const std::size_t Handle = Block.find("# handle ", Other);
  ASSERT_NE(Handle, std::string::npos) << Block;
  ASSERT_EQ(Command("nft delete rule inet morvane input_block handle " +
                    std::to_string(std::stoul(Block.substr(Handle + 9)))),
            "");
  ASSERT_NO_THROW(A->put_Enabled(VARIANT_FALSE));
  ExpectBlocks({{"A", 0}, {"B", 7002}}, "A disabled");
  SetFirewallBackend(Previous);
}

// An IPv4-mapped IPv6 address names an IPv4 host: a rule of one blocks that host's IPv4 traffic, as a
// rule of its IPv4 address does, and no other host's. It keeps matching the address as written.
TEST_F(NftablesBackend, AnIPv4MappedAddressMatchesTheIPv4TrafficOfItsHost) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  uint16_t Port = 0;
  const int L = LoopbackListener(Port);
  ASSERT_GE(L, 0);
  const std::string Ports = "tcp dport " + std::to_string(Port);
  const struct {
    const char16_t* Remote;
    const char16_t* Local;
    bool Connects;
    std::vector<std::string> Listed;  // the rule's nft rules, each its own line
  } Cases[] = {
      {u"::ffff:127.0.0.1",
       u"*",
       false,
       {Ports + " ip saddr 127.0.0.1 drop", Ports + " ip6 saddr ::ffff:127.0.0.1 drop"}},
      {u"*",
       u"::FFFF:7f00:1",
       false,
       {Ports + " ip daddr 127.0.0.1 drop", Ports + " ip6 daddr ::ffff:127.0.0.1 drop"}},
      {u"::ffff:127.0.0.2",
       u"*",
       true,
       {Ports + " ip saddr 127.0.0.2 drop", Ports + " ip6 saddr ::ffff:127.0.0.2 drop"}},
      {u"::ffff:127.0.0.1",
       u"::ffff:127.0.0.2",
       true,
       {Ports + " ip daddr 127.0.0.2 ip saddr 127.0.0.1 drop",
        Ports + " ip6 daddr ::ffff:127.0.0.2 ip6 saddr ::ffff:127.0.0.1 drop"}},
      {u"::ffff:10.9.0.0/120,::ffff:10.9.1.1-::ffff:10.9.1.9",
       u"*",
       true,
       {Ports + " ip saddr { 10.9.0.0/24, 10.9.1.1-10.9.1.9 } drop",
        Ports + " ip6 saddr { ::ffff:10.9.0.0/120, ::ffff:10.9.1.1-::ffff:10.9.1.9 } drop"}},
      {u"::ffff:0:0/96",
       u"*",
       false,
       {Ports + " ip saddr 0.0.0.0/0 drop", Ports + " ip6 saddr ::ffff:0.0.0.0/96 drop"}},
      // An item that holds IPv4-mapped addresses among others names those IPv4 hosts too, whatever
      // its form: here a prefix shorter than 96 bits, and ranges that begin or end outside them.
      {u"::ffff:127.0.0.0/95",
       u"*",
       false,
       {Ports + " ip saddr 0.0.0.0/0 drop", Ports + " ip6 saddr ::fffe:0:0/95 drop"}},
      {u"::-::ffff:127.0.0.1",
       u"*",
       false,
       {Ports + " ip saddr 0.0.0.0-127.0.0.1 drop", Ports + " ip6 saddr ::-::ffff:127.0.0.1 drop"}},
      {u"::-::ffff:127.0.0.0",
       u"*",
       true,
       {Ports + " ip saddr 0.0.0.0-127.0.0.0 drop", Ports + " ip6 saddr ::-::ffff:127.0.0.0 drop"}},
      {u"::ffff:127.0.0.2-::1:0:0:0",
       u"*",
       true,
       {Ports + " ip saddr 127.0.0.2-255.255.255.255 drop",
        Ports + " ip6 saddr ::ffff:127.0.0.2-::1:0:0:0 drop"}},
      // IPv6 addresses that are not IPv4-mapped stay IPv6 ones; so does ::/0, all of IPv6.
      {u"::127.0.0.1", u"*", true, {Ports + " ip6 saddr ::127.0.0.1 drop"}},
      {u"::/0", u"*", true, {Ports + " ip6 saddr ::/0 drop"}},
  };
  for (const auto& C : Cases) {
    TFirewallRuleData R = TcpPortRule(u"mapped"_us, Port, 0);
    R.RemoteAddresses = UnicodeString(C.Remote);
    R.LocalAddresses = UnicodeString(C.Local);
    const std::string Described = ToUTF8(R.RemoteAddresses) + " to " + ToUTF8(R.LocalAddresses);
    uint64_t Id = 0;
    ASSERT_EQ(Backend->Add(R, Id), S_OK) << Described;
    const std::string Rules = Ruleset();
    EXPECT_EQ(Count(Rules, "comment \"mapped\"\n"), C.Listed.size() + 1) << Described << "\n"
                                                                         << Rules;  // and the jump
    for (const std::string& Line : C.Listed)
      EXPECT_NE(Rules.find("\t\t" + Line + " comment \"mapped\"\n"), std::string::npos) << Line << "\n"
                                                                                        << Rules;
    EXPECT_EQ(LoopbackConnects(Port), C.Connects) << Described << "\n" << Rules;
    ASSERT_EQ(Backend->RemoveByName(R.Name), S_OK);
  }
  close(L);
}

// The own chain of the rule named Name, as the jump that carries its name shows it; empty where there
// is none.
std::string OwnChain(const std::string& Name) {
  const std::string Rules = Ruleset(), Comment = " comment \"" + Name + "\"\n";
  for (std::size_t At = Rules.find("\t\tjump rule_"); At != std::string::npos;
       At = Rules.find("\t\tjump rule_", At + 1)) {
    const std::size_t End = Rules.find('\n', At);
    const std::size_t Space = Rules.find(' ', At + 7);
    if (Space < End && Rules.compare(Space, Comment.size(), Comment) == 0)
      return Rules.substr(At + 7, Space - At - 7);
  }
  return {};
}

// The message of the error that Change raises; empty where it raises none.
std::string RefusalOf(const std::function<void()>& Change) {
  try {
    Change();
  } catch (const EOleSysError& E) {
    EXPECT_EQ(E.ErrorCode, E_INVALIDARG) << ToUTF8(E.Message());
    return ToUTF8(E.Message());
  }
  return {};
}

// Traffic that a test sends: from the peer to this host, from this host to the peer, or over the
// loopback, to a listener at Port.
struct TTraffic {
  enum { cIn, cOut, cLoopback } Way;
  uint16_t Port;
  bool Passes;
};

bool Passes(TPeer& Peer, TTraffic T) {
  const int L = T.Way == TTraffic::cOut ? Peer.In([&] { return Listener("0.0.0.0", T.Port); })
                                        : Listener("0.0.0.0", T.Port);
  EXPECT_GE(L, 0);
  const bool Passed = T.Way == TTraffic::cIn    ? Peer.In([&] { return Connects("10.9.0.1", T.Port); })
                      : T.Way == TTraffic::cOut ? Connects("10.9.0.2", T.Port)
                                                : Connects("127.0.0.1", T.Port);
  close(L);
  return Passed;
}

// A rule's change leaves the table whole, and the packet filter enforcing what the rules say, whatever
// was done to the table beside it: each row makes rules through the rule objects, does to the table
// what an administrator might, and changes the rules; the ruleset then holds each line as often as the
// row says ("{A}" stands for the own chain of the rule named A) and the traffic passes or is dropped as
// the row says, between this host and a second one over a veth pair and over the loopback.
TEST_F(NftablesBackend, AChangeLeavesTheTableWholeWhateverWasDoneBesideIt) {
  TPeer Peer;
  ASSERT_TRUE(Peer.Ready);
  ASSERT_EQ(Command("ip link set lo up"), "");
  RegisterFirewallClasses();
  TComPtr<IFirewallBackend> Previous = SetFirewallBackend(Backend);
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  std::map<std::string, std::string> Chains;
  // An enabled inbound block of TCP port Port, added; its own chain then in Chains.
  const auto Block = [&](const char* Name, int Port, const char16_t* Remote = u"*") {
    auto Rule = NewRule();
    Rule->put_Name(U(Name));
    Rule->put_Protocol(6);
    Rule->put_LocalPorts(U(std::to_string(Port)));
    Rule->put_RemoteAddresses(UnicodeString(Remote));
    Rule->put_Action(0);
    Rule->put_Enabled(VARIANT_TRUE);
    Policy->Rules()->Add(Rule.Get());
    Chains[Name] = OwnChain(Name);
    EXPECT_FALSE(Chains[Name].empty()) << Name << "\n" << Ruleset();
    return Rule;
  };
  const auto Refused = [](const char* Name) {
    return "The packet filter refused the change of the firewall rule \"" + std::string(Name) + "\": ";
  };
  const auto Taken = [](const std::function<void()>& Change) { EXPECT_EQ(RefusalOf(Change), ""); };
  const struct {
    const char* Item;
    std::function<void()> Do;
    std::vector<std::pair<std::string, std::size_t>> Listed;
    std::vector<TTraffic> Traffic;
  } Items[] = {
      {"a base chain flushed has its jumps again with the next change",
       [&] {
         auto A = Block("A", 7101);
         ASSERT_EQ(Command("nft flush chain inet morvane input && nft flush chain inet morvane output"), "");
         Taken([&] { A->put_LocalPorts(u"7102"_us); });
       },
       {{"\t\tjump input_gate\n", 1},
        {"\t\tjump output_gate\n", 1},
        {"\t\tct state established,related accept\n", 2},
        {"\t\tjump input_block\n", 1},
        {"\t\tjump output_allow\n", 1},
        {"\t\ttcp dport 7102 drop comment \"A\"\n", 1}},
       {{TTraffic::cIn, 7102, false}, {TTraffic::cIn, 7101, true}}},
      {"an interface name that nft would read as a set's is refused naming it",
       [&] {
         ASSERT_EQ(Command("nft add set inet morvane x '{ type ifname; elements = { \"mv0\", \"lo\" }; }'"),
                   "");
         auto B = NewRule();
         B->put_Name(u"B"_us);
         B->put_Protocol(6);
         B->put_LocalPorts(u"7201"_us);
         B->put_Interfaces(Variant(u"@x"_us));
         B->put_Action(0);
         B->put_Enabled(VARIANT_TRUE);
         EXPECT_EQ(RefusalOf([&] { Policy->Rules()->Add(B.Get()); }),
                   "The packet filter cannot match the interface name \"@x\" as it is written");
       },
       {{"comment \"B\"", 0}},
       {{TTraffic::cIn, 7201, true}, {TTraffic::cLoopback, 7201, true}}},
      {"someone else's jump to a rule's chain stays, and a change that would have to delete it is refused",
       [&] {
         auto A = Block("A", 7301);
         ASSERT_EQ(Command("nft add rule inet morvane output jump " + Chains["A"]), "");
         Taken([&] { A->put_Description(u"described"_us); });
         EXPECT_EQ(RefusalOf([&] { A->put_LocalPorts(u"7302"_us); }).rfind(Refused("A"), 0), 0u);
         EXPECT_EQ(RefusalOf([&] { Policy->Rules()->Remove(u"A"_us); }).rfind(Refused("A"), 0), 0u);
       },
       {{"\t\tjump {A}\n", 1},
        {"\t\tjump {A} comment \"A\"\n", 1},
        {"\t\ttcp dport 7301 drop comment \"A\"\n", 1}},
       {{TTraffic::cOut, 7301, false}, {TTraffic::cIn, 7301, false}, {TTraffic::cOut, 7302, true}}},
      {"a removal of the rules that share a name removes all of them or none",
       [&] {
         Block("dup", 7401);
         Block("DUP", 7402);
         ASSERT_EQ(Command("nft add rule inet morvane output jump " + Chains["DUP"]), "");
         EXPECT_EQ(RefusalOf([&] { Policy->Rules()->Remove(u"Dup"_us); }).rfind(Refused("Dup"), 0), 0u);
         EXPECT_EQ(Policy->Rules()->Count(), 2);
         TComPtr<INetFwRule> First;
         ASSERT_EQ(Policy->Rules()->Item(u"dup"_us, First), S_OK);
         EXPECT_EQ(First->Enabled(), VARIANT_TRUE);
         Taken([&] { First->put_LocalPorts(u"7403"_us); });
       },
       {{"\t\tjump {dup} comment \"dup\"\n", 1},
        {"\t\ttcp dport 7403 drop comment \"dup\"\n", 1},
        {"\t\ttcp dport 7402 drop comment \"DUP\"\n", 1}},
       {{TTraffic::cIn, 7403, false}, {TTraffic::cIn, 7402, false}, {TTraffic::cIn, 7401, true}}},
      {"an IPv6 item that holds IPv4-mapped addresses matches the IPv4 hosts of that part",
       [&] {
         Block("M", 7501, u"::-::ffff:10.9.0.2");
         Block("N", 7502, u"::ffff:10.9.0.2/95");
       },
       {{"\t\ttcp dport 7501 ip saddr 0.0.0.0-10.9.0.2 drop comment \"M\"\n", 1},
        {"\t\ttcp dport 7501 ip6 saddr ::-::ffff:10.9.0.2 drop comment \"M\"\n", 1},
        {"\t\ttcp dport 7502 ip saddr 0.0.0.0/0 drop comment \"N\"\n", 1}},
       {{TTraffic::cIn, 7501, false},
        {TTraffic::cLoopback, 7501, true},
        {TTraffic::cIn, 7502, false},
        {TTraffic::cLoopback, 7502, false}}},
      {"a change after the table or a base chain vanished is done",
       [&] {
         auto E = Block("E", 7601);
         Taken([&] { E->put_Enabled(VARIANT_FALSE); });
         ASSERT_EQ(Command("nft delete table inet morvane"), "");
         Taken([&] { E->put_Enabled(VARIANT_TRUE); });
         ASSERT_EQ(Command("nft delete chain inet morvane output"), "");
         Taken([&] { E->put_LocalPorts(u"7602"_us); });
       },
       {{"\t\tjump input_gate\n", 1},
        {"\t\tjump output_gate\n", 1},
        {"\t\ttcp dport 7602 drop comment \"E\"\n", 1}},
       {{TTraffic::cIn, 7602, false}, {TTraffic::cIn, 7601, true}}},
      {"a change of what the packet filter does not enforce touches no nft rule",
       [&] {
         auto C = Block("C", 7701);
         const std::string Before = Command("nft -a list table inet morvane");
         Taken([&] {
           C->put_Description(u"described"_us);
           C->put_Grouping(u"grouped"_us);
           C->put_Profiles(1);
           C->put_EdgeTraversal(VARIANT_TRUE);
         });
         EXPECT_EQ(Command("nft -a list table inet morvane"), Before);
         EXPECT_EQ(C->Description(), u"described"_us);
       },
       {{"\t\ttcp dport 7701 drop comment \"C\"\n", 1}},
       {{TTraffic::cIn, 7701, false}}},
  };
  for (const auto& I : Items) {
    SCOPED_TRACE(I.Item);
    Backend = NewNftablesFirewallBackend();
    SetFirewallBackend(Backend);
    Chains.clear();
    I.Do();
    const std::string Rules = Ruleset();
    for (auto [Line, Times] : I.Listed) {
      for (const auto& [Name, Chain] : Chains)
        if (const auto At = Line.find("{" + Name + "}"); At != std::string::npos)
          Line.replace(At, Name.size() + 2, Chain);
      EXPECT_EQ(Count(Rules, Line), Times) << Line << "\n" << Rules;
    }
    for (const TTraffic& T : I.Traffic)
      EXPECT_EQ(Passes(Peer, T), T.Passes) << "port " << T.Port << " way " << T.Way << "\n" << Rules;
  }
  SetFirewallBackend(Previous);
}

// A change whose transaction meets the table deleted under it lists the table again and tries again:
// while another process deletes the table over and over, every change is done, and the last one leaves
// the rule enforced once, as it is.
TEST_F(NftablesBackend, AChangeRacingTheTablesDeletionIsDone) {
  ASSERT_EQ(Command("ip link set lo up"), "");
  TFirewallRuleData R = TcpPortRule(u"raced"_us, 7801, 0);
  uint64_t Id = 0;
  ASSERT_EQ(Backend->Add(R, Id), S_OK);
  const pid_t Racer = fork();
  if (Racer == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", "while :; do nft delete table inet morvane 2>/dev/null; done", nullptr);
    _exit(127);
  }
  ASSERT_GT(Racer, 0);
  setpgid(Racer, Racer);
  int Refused = 0;
  for (int I = 0; I < 200; ++I) {
    R.Enabled = I % 2 == 1;
    R.LocalPorts = U(std::to_string(7801 + I % 3));
    Refused += Backend->Update(Id, R) != S_OK;
  }
  kill(-Racer, SIGKILL);
  waitpid(Racer, nullptr, 0);
  EXPECT_EQ(Refused, 0);
  R.Enabled = true;
  R.LocalPorts = u"7810"_us;
  ASSERT_EQ(Backend->Update(Id, R), S_OK);
  const std::string Rules = Ruleset();
  EXPECT_EQ(Count(Rules, "drop comment \"raced\"\n"), 1u) << Rules;
  EXPECT_EQ(Count(Rules, "\t\ttcp dport 7810 drop comment \"raced\"\n"), 1u) << Rules;
  EXPECT_EQ(Count(Rules, "\t\tjump input_gate\n"), 1u) << Rules;
  uint16_t Port = 7810;
  const int L = LoopbackListener(Port);
  ASSERT_GE(L, 0);
  EXPECT_FALSE(LoopbackConnects(Port)) << Rules;
  close(L);
}

}  // namespace
