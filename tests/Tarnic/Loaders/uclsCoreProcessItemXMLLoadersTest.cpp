// The core statements loaded through the state handler into a block and run: loops, blocks, exception
// handling, Choose and flow control, with the load errors and where they are reported.
#include "Tarnic/Loaders/uclsCoreProcessItemXMLLoaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoaderTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

using Testing::MatchesGlob;

MATCHER_P(WrappedAs, Pattern, "") { return MatchesGlob(arg, Pattern); }

class CoreStatementLoad : public LoaderFixture {
 protected:
  // Loads Body as the program's block and runs it; the value of Out, or the load error.
  std::string LoadAndRun(const std::string& Body) {
    const std::string Error = Load("<Block><Execute Statement='Out := 0'/>" + Body + "</Block>");
    if (!Error.empty()) return Error;
    return std::to_string(Run());
  }
};

TEST_F(CoreStatementLoad, LoopsRunTheirBodies) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<ForLoop Indexer='i' From='1' To='4'><Execute Statement='Out := Out + i'/></ForLoop>", "10"},
      {"<ForLoop Indexer='i' From='3' To='1' Reverse='true'><Execute Statement='Out := Out * 10 + i'/>"
       "</ForLoop>",
       "321"},
      {"<ForLoop Indexer='i' From='1' To='3' Reverse='0'><Execute Statement='Out := Out * 10 + i'/></ForLoop>",
       "123"},
      {"<ForLoop Indexer='i' From='3' To='1'><Execute Statement='Out := 99'/></ForLoop>", "0"},
      {"<ForLoop Indexer='i' From='1' To='2'/><ForLoop Indexer='i' From='5' To='5'>"
       "<Execute Statement='Out := i'/></ForLoop>",
       "5"},
      {"<ForLoop Indexer='i' From='1' To='3'><ForLoop Indexer='j' From='1' To='i'>"
       "<Execute Statement='Out := Out + j'/></ForLoop></ForLoop>",
       "10"},
      {"<WhileLoop Expression='Out &lt; 5'><Execute Statement='Out := Out + 2'/></WhileLoop>", "6"},
      {"<WhileLoop Expression='Out &gt; 5'><Execute Statement='Out := 99'/></WhileLoop>", "0"},
      {"<RepeatUntilLoop Expression='Out &gt; -1'><Execute Statement='Out := Out + 7'/></RepeatUntilLoop>", "7"},
      {"<RepeatUntilLoop Expression='Out &gt;= 9'><Execute Statement='Out := Out + 3'/></RepeatUntilLoop>", "9"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

TEST_F(CoreStatementLoad, BlocksRunWhenTheirConditionHolds) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<Block><Execute Statement='Out := 1'/></Block>", "1"},
      {"<Block Condition='1 = 2'><Execute Statement='Out := 1'/></Block>", "0"},
      {"<Block Condition='1 = 1'><Execute Statement='Out := 2'/></Block>", "2"},
      {"<ConditionalBlock Expression='1 = 2'><Execute Statement='Out := 1'/></ConditionalBlock>", "0"},
      {"<ConditionalBlock Expression='Out = 0'><Execute Statement='Out := 3'/></ConditionalBlock>", "3"},
      {"<ConditionalBlock/><Block/>", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

TEST_F(CoreStatementLoad, LoopAndBlockLoadErrors) {
  // Each error names the element and its position (after the 115 characters of the document's start).
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<ForLoop Indexer='i' From='1'/>",
       "Error handling start of \"ForLoop\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line 1 "
       "and column 137 | Attribuut \"To\" on element \"ForLoop\" of namespace \"urn:morvane:script\" could not "
       "be found"},
      {"<ForLoop Indexer='i' From='1' To='2' Reverse='yes'/>",
       "Error handling start of \"ForLoop\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line 1 "
       "and column 158 | Attribuut \"Reverse\" on element \"ForLoop\" of namespace \"urn:morvane:script\" could "
       "not be converted"},
      // The loop variable is known only inside the loop, and only for reading.
      {"<ForLoop Indexer='i' From='1' To='2'/><Execute Statement='Out := i'/>",
       "Error handling start of \"Execute\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line 1 "
       "and column 175 | Code \"Out := i\" could not be parsed"},
      {"<ForLoop Indexer='i' From='1' To='2'><Execute Statement='i := 3'/></ForLoop>",
       "Error handling start of \"Execute\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line 1 "
       "and column 172 | i: a read-only variable cannot be assigned"},
      {"<WhileLoop/>",
       "Error handling start of \"WhileLoop\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line "
       "1 and column 118 | Attribuut \"Expression\" on element \"WhileLoop\" of namespace "
       "\"urn:morvane:script\" could not be found"},
      {"<RepeatUntilLoop Expression='1 +'/>",
       "Error handling start of \"RepeatUntilLoop\" of namespace \"urn:morvane:script\" in file \"test.xml\" on "
       "line 1 and column 141 | Code \"1 +\" could not be parsed"},
      {"<ConditionalBlock Condition='1 = 1'/>",
       "Error handling start of \"ConditionalBlock\" of namespace \"urn:morvane:script\" in file \"test.xml\" "
       "on line 1 and column 143 | Attribuut \"Condition\" on element \"ConditionalBlock\" of namespace "
       "\"urn:morvane:script\" was not expected"},
      {"<Block Expression='1 = 1'/>",
       "Error handling start of \"Block\" of namespace \"urn:morvane:script\" in file \"test.xml\" on line 1 "
       "and column 133 | Attribuut \"Expression\" on element \"Block\" of namespace \"urn:morvane:script\" was "
       "not expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

}  // namespace
}  // namespace Vesk::LoaderTesting
