// The units whose member tables changed form register what they registered before: every owner type,
// name, overload, wrapper class, parameter description and result type, compared with the record the
// earlier tables made.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CodeUnitsTestSupport.h"
#include "RegisteredMembers.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

std::string Recorded(const char* Leaf) {
  std::ifstream In(std::string(MORVANE_SOURCE_DIR) + "/tests/CodeUnits/data/" + Leaf);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

TEST(BindingRows, ConvertedUnitsRegisterWhatTheyRegisteredBefore) {
  const std::string Expected = Recorded("converted-members.txt");
  ASSERT_FALSE(Expected.empty());
  EXPECT_EQ(ConvertedMembers(World().Register, *World().STR), Expected);
}

TEST(BindingRows, MailUnitRegistersWhatItRegisteredBefore) {
  const std::string Expected = Recorded("mail-members.txt");
  ASSERT_FALSE(Expected.empty());
  EXPECT_EQ(MailMembers(World().Register), Expected);
}

// The client members as the design's tables give them: wrapper names, parameter names and type names,
// result types, the suffixed overloads.
TEST(BindingRows, MailClientsRegisterTheRecordedMembers) {
  const std::string Expected = Recorded("mail-client-members.txt");
  ASSERT_FALSE(Expected.empty());
  EXPECT_EQ(MailClientMembers(World().Register), Expected);
}

}  // namespace
}  // namespace Vesk
