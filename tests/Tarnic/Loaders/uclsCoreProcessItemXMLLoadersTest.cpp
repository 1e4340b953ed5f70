// The core statements loaded through the state handler into a block and run: loops, blocks, exception
// handling, Choose and flow control, with the load errors and where they are reported.
#include "Tarnic/Loaders/uclsCoreProcessItemXMLLoaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"

namespace Vesk::LoaderTesting {
namespace {

// Core statements loaded as a program, using the recording routine registration.
class CoreStatementLoad : public LoaderFixture {
 protected:
  // Loads Body as the program's block and runs it; the value of Out, or the load error.
  std::string LoadAndRun(const std::string& Body) {
    // Every body sits in a Block that first sets Out to 0, so each case starts from 0 whatever the
    // last one left. This prefix also moves every reported error column by its length.
    const std::string Error = Load("<Block><Execute Statement='Out := 0'/>" + Body + "</Block>");
    if (!Error.empty()) return Error;
    // Reached only after a load without error, so a string of digits means the body ran.
    return std::to_string(Run());
  }
};

// ForLoop from 1 to 4 sums to 10. Reverse from 3 to 1 builds 3, 32, 321, and Reverse='0' counts up
// to 123. From 3 To 1 without Reverse runs no step, so Out stays 0. The indexer name can be reused
// by a later loop. A nested loop up to i adds 1, then 1+2, then 1+2+3, giving 10.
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
  // WhileLoop adds 2 while Out is below 5, giving 2, 4, 6, and a false condition runs nothing.
  // RepeatUntilLoop runs its body before testing: one step gives 7, and 3, 6, 9 stops at 9. The
  // streamed body names the failing case.
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// A Block runs unless its Condition is false, and a ConditionalBlock runs only when its Expression
// holds. Both load when empty, and the last case leaves Out at 0.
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

// A missing or unconvertible attribute fails at the start event of its element. Reverse takes
// 'true' and '0' but not 'yes', and each block kind refuses the other kind's condition attribute.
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

// Break at Out = 3 ends an endless loop. Continue skips i = 2, so 1+3+4+5 = 13. Break inside a
// Block or a Choose leaves the loop, giving 1+2 = 3 and 1+2+3 = 6. Retry repeats step 1 once, so
// Out goes 1 then 2, and step 2 makes 3.
TEST_F(CoreStatementLoad, FlowControlActsOnTheLoopAroundIt) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<WhileLoop Expression='1 = 1'><Execute Statement='Out := Out + 1'/><Break Condition='Out = 3'/>"
       "</WhileLoop>",
       "3"},
      {"<ForLoop Indexer='i' From='1' To='5'><Continue Condition='i = 2'/><Execute Statement='Out := Out + i'/>"
       "</ForLoop>",
       "13"},
      // A block passes the question to the loop around it.
      {"<ForLoop Indexer='i' From='1' To='5'><Block><Break Condition='i = 3'/></Block>"
       "<Execute Statement='Out := Out + i'/></ForLoop>",
       "3"},
      {"<ForLoop Indexer='i' From='1' To='5'><Choose><When Expression='i = 4'><Break/></When></Choose>"
       "<Execute Statement='Out := Out + i'/></ForLoop>",
       "6"},
      // Retry runs the same step again.
      {"<ForLoop Indexer='i' From='1' To='2'><Execute Statement='Out := Out + 1'/>"
       "<Retry Condition='Out = 1'/></ForLoop>",
       "3"},
      {"<Execute Statement='Out := 1'/><Exit/><Execute Statement='Out := 2'/>", "1"},
      {"<WhileLoop Expression='1 = 1'><Execute Statement='Out := 4'/><Exit/></WhileLoop>"
       "<Execute Statement='Out := 5'/>",
       "4"},
      {"<Exit Condition='1 = 2'/><Execute Statement='Out := 6'/>", "6"},
  };
  // Exit ends the whole body, even from inside a loop, so Out := 2 and Out := 5 never run; a false
  // Condition makes Exit do nothing.
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// Out 1 takes the first When, giving 10. Out 2 fails it and takes the second, giving 20. Out 5
// falls to Otherwise, giving 30. The nested case takes the outer first When, then the inner
// Otherwise, giving 7.
TEST_F(CoreStatementLoad, ChooseRunsTheFirstWhenThatHolds) {
  const std::string Choose =
      "<Choose><When Expression='Out = 1'><Execute Statement='Out := 10'/></When>"
      "<When Expression='Out &lt; 3'><Execute Statement='Out := 20'/></When>"
      "<Otherwise><Execute Statement='Out := 30'/></Otherwise></Choose>";
  EXPECT_EQ(LoadAndRun("<Execute Statement='Out := 1'/>" + Choose), "10");
  EXPECT_EQ(LoadAndRun("<Execute Statement='Out := 2'/>" + Choose), "20");
  EXPECT_EQ(LoadAndRun("<Execute Statement='Out := 5'/>" + Choose), "30");
  EXPECT_EQ(LoadAndRun("<Choose/>"), "0");
  // Nested: each Choose keeps its own branches.
  EXPECT_EQ(LoadAndRun("<Choose><When Expression='Out = 0'><Choose><When Expression='Out = 1'/>"
                       "<Otherwise><Execute Statement='Out := 7'/></Otherwise></Choose></When>"
                       "<Otherwise><Execute Statement='Out := 8'/></Otherwise></Choose>"),
            "7");
}

// Breakpoint raises, so the statement after it is skipped: 1, then the handler adds 10, giving 11.
// With a false Condition nothing is raised and the handler never runs. In the nested case Out goes
// 1, inner finally 10, the raise, outer finally 15, handler 30. A re-raise gives 1 plus 40, 41,
// and from inside a loop 2 plus 40, 42.
TEST_F(CoreStatementLoad, ExceptionHandling) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<TryExcept><Try><Execute Statement='Out := 1'/><Breakpoint/><Execute Statement='Out := 2'/></Try>"
       "<Except><On Identifier='E' ClassType='TObject'><Execute Statement='Out := Out + 10'/></On></Except>"
       "</TryExcept>",
       "11"},
      {"<TryExcept><Try><Breakpoint Condition='1 = 2'/></Try><Except><Otherwise>"
       "<Execute Statement='Out := 3'/></Otherwise></Except></TryExcept>",
       "0"},
      // The finally part runs on the way out; the inner one belongs to the inner statement.
      {"<TryExcept><Try><TryFinally><Try><TryFinally><Try><Execute Statement='Out := 1'/></Try>"
       "<Finally><Execute Statement='Out := Out * 10'/></Finally></TryFinally><Breakpoint/></Try>"
       "<Finally><Execute Statement='Out := Out + 5'/></Finally></TryFinally></Try>"
       "<Except><Otherwise><Execute Statement='Out := Out * 2'/></Otherwise></Except></TryExcept>",
       "30"},
      // A handler re-raises to the one around it; each On has its own variable of the same name.
      {"<TryExcept><Try><TryExcept><Try><Breakpoint/></Try><Except>"
       "<On Identifier='E' ClassType='TObject'><Execute Statement='Out := 1'/><Raise/></On>"
       "</Except></TryExcept></Try>"
       "<Except><On Identifier='E' ClassType='TObject'><Execute Statement='Out := Out + 40'/></On></Except>"
       "</TryExcept>",
       "41"},
      {"<TryExcept><Try/><Except/></TryExcept>", "0"},
      // A loop passes a re-raise on to the handler around it.
      {"<TryExcept><Try><TryExcept><Try><Breakpoint/></Try><Except><On Identifier='E' ClassType='TObject'>"
       "<ForLoop Indexer='i' From='1' To='1'><Execute Statement='Out := 2'/><Raise/></ForLoop></On></Except>"
       "</TryExcept></Try><Except><Otherwise><Execute Statement='Out := Out + 40'/></Otherwise></Except>"
       "</TryExcept>",
       "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// Break, Continue and Retry need a loop around them, and Raise needs an exception handler. Exit
// loads without Result but not with one here. The fixture's default Configure gives no host for
// ExitOnAbortRequest.
TEST_F(CoreStatementLoad, FlowControlAndExceptionLoadErrors) {
  const std::string Ns = " of namespace \"urn:morvane:script\"";
  const struct {
    const char* Body;
    std::string Expected;
  } cases[] = {
      // Outside a loop, and a re-raise outside an exception handler.
      {"<Block><Break/></Block>", LoadError("Break", 121, "Break not allowed here")},
      {"<Continue/>", LoadError("Continue", 117, "Continue not allowed here")},
      {"<Retry/>", LoadError("Retry", 114, "Retry not allowed here")},
      {"<Exit Result='1'/>", LoadError("Exit", 124, "Exit with result not allowed here")},
      {"<Raise/>", LoadError("Raise", 114, "Reraising not allowed here")},
      {"<ExitOnAbortRequest/>",
       LoadError("ExitOnAbortRequest", 127, "ExitOnAbortRequest needs a host that can request an abort")},
      // The order of the parts.
      {"<TryFinally><Try/></TryFinally>",
       LoadError("TryFinally", 139, "Unexpected end of element \"TryFinally\"" + Ns, "end")},
      {"<TryFinally><Finally/><Try/></TryFinally>",
       LoadError("Finally", 128, "Unexpected start of element \"Finally\"" + Ns)},
      {"<TryExcept><Try/><Except><Otherwise/><On Identifier='E' ClassType='TObject'/></Except></TryExcept>",
       LoadError("On", 183, "Unexpected start of element \"On\"" + Ns)},
      // The class of a handler, and its variable outside it.
      {"<TryExcept><Try/><Except><On Identifier='E' ClassType='Integer'/></Except></TryExcept>",
       LoadError("On", 171, "\"Integer\" is not a class type")},
      {"<TryExcept><Try/><Except><On Identifier='E' ClassType='TNoSuchClass'/></Except></TryExcept>",
       LoadError("On", 176, "Requested was a type named \"TNoSuchClass\", but it could not be found")},
      {"<TryExcept><Try/><Except><On Identifier='E' ClassType='TObject'/></Except></TryExcept>"
       "<Execute Statement='Out := E'/>",
       LoadError("Execute", 223, "Code \"Out := E\" could not be parsed")},
      {"<Choose><When/></Choose>",
       LoadError("When", 121, "Attribuut \"Expression\" on element \"When\"" + Ns + " could not be found")},
  };
  // A missing Finally is found only at the end event of TryFinally, so that case is reported with
  // "end"; the other order errors come at the start of the misplaced part.
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// StringLoop over 'abc' adds the ordinals 97, 98 and 99, giving 294. The Ansi loop sets 5 when it
// reaches 'b', and with no identifiers the loop still steps three times. Flags 5 visits bits 0 and
// 2: 0*10+0+1 = 1, then 1*10+2+1 = 13.
TEST_F(CoreStatementLoad, StringAndFlagsLoopsCaseAndScope) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<StringLoop StringValue=\"'abc'\" OrdinalIdentifier='o'><Execute Statement='Out := Out + o'/></StringLoop>",
       "294"},
      {"<StringLoop StringValue=\"'abc'\" Ansi='true' CharacterIdentifier='c'>"
       "<ConditionalBlock Expression=\"c = 'b'\"><Execute Statement='Out := 5'/></ConditionalBlock></StringLoop>",
       "5"},
      {"<StringLoop StringValue=\"'abc'\"><Execute Statement='Out := Out + 1'/></StringLoop>", "3"},
      {"<Flags.Loop Flags='5' OrdinalIdentifier='b'><Execute Statement='Out := Out * 10 + b + 1'/></Flags.Loop>",
       "13"},  // bits 0 and 2
      {"<Case Expression='Out'><On Select='0'><Execute Statement='Out := 1'/></On>"
       "<On Select='1'><Execute Statement='Out := 2'/></On></Case>",
       "1"},
      {"<Execute Statement='Out := 4'/><Case Expression='Out' Optimalisation='integermapping'>"
       "<On Select='1'><Execute Statement='Out := 2'/></On><On Select='3..5'><Execute Statement='Out := 3'/></On>"
       "</Case>",
       "3"},
      {"<Execute Statement='Out := 9'/><Case Expression='Out'><On Select='1'/>"
       "<Otherwise><Case Expression='Out'><On Select='9'><Execute Statement='Out := 90'/></On></Case></Otherwise>"
       "</Case>",
       "90"},
      {"<Case Expression='Out'/>", "0"},
      {"<Scope><Alias Identifier='X' RefersTo='Out'/><Block><Execute Statement='X := 9'/></Block></Scope>", "9"},
  };
  // Case with Out 0 picks Select 0. With integermapping, Out 4 falls in 3..5. Out 9 matches no On,
  // so the inner Case in Otherwise sets 90, and an empty Case does nothing. The Alias X writes Out
  // from a nested Block, giving 9.
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// Optimalisation accepts 'integermapping' but not 'integer'. Otherwise must be single and last,
// and selectors may not overlap, so 0..2 after 1 fails. An Alias must name a known identifier,
// come before the Scope's statements, and is gone after the Scope.
TEST_F(CoreStatementLoad, CaseAndScopeLoadErrors) {
  const std::string Ns = " of namespace \"urn:morvane:script\"";
  const auto Unexpected = [&](const char* Element) {
    return "Unexpected start of element \"" + std::string(Element) + "\"" + Ns;
  };
  const struct {
    const char* Body;
    std::string Expected;
  } cases[] = {
      {"<Case Expression='Out' Optimalisation='integer'/>",
       LoadError("Case", 155, "Attribuut \"Optimalisation\" on element \"Case\"" + Ns + " could not be converted")},
      {"<Case Expression='Out'><Otherwise/><Otherwise/></Case>", LoadError("Otherwise", 153, Unexpected("Otherwise"))},
      {"<Case Expression='Out'><Otherwise/><On Select='1'/></Case>", LoadError("On", 157, Unexpected("On"))},
      {"<Case Expression='Out'><On Select='1'/><On Select='0..2'/></Case>",
       LoadError("On", 164, "Case selector error: 0 until 2 overlaps 1")},
      {"<Scope><Alias Identifier='X' RefersTo='Nope'/><Block/></Scope>",
       LoadError("Alias", 152, "Identifier \"Nope\" could not be found")},
      // An alias lives as long as its Scope.
      {"<Scope><Alias Identifier='X' RefersTo='Out'/><Block/></Scope><Execute Statement='X := 1'/>",
       LoadError("Execute", 196, "Code \"X := 1\" could not be parsed")},
      {"<Scope><Block/><Alias Identifier='X' RefersTo='Out'/></Scope>", LoadError("Alias", 159, Unexpected("Alias"))},
      {"<Flags.Loop Flags='5'/>",
       LoadError("Flags.Loop", 129,
                 "Attribuut \"OrdinalIdentifier\" on element \"Flags.Loop\"" + Ns + " could not be found")},
      {"<StringLoop StringValue=\"'a'\" Ansi='yes'/>",
       LoadError("StringLoop", 148, "Attribuut \"Ansi\" on element \"StringLoop\"" + Ns + " could not be converted")},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// The exception object of a handler is the object at hand in these tests.
std::string InHandler(const std::string& Body) {
  // Breakpoint raises at once, so Body runs inside the handler, with E holding the exception as a
  // TObject.
  return "<TryExcept><Try><Breakpoint/></Try><Except><On Identifier='E' ClassType='TObject'>" + Body +
         "</On></Except></TryExcept>";
}

// Loaded only: no script here can make an object of its own for them to use (and free).
TEST_F(CoreStatementLoad, ObjectUseLoadErrors) {
  // Integer is refused as the object type. With LocalVariable false, Identifier must name an
  // existing variable. Objects.Use needs its Object parts before a statement and a statement after
  // them; the missing statement is found at the end event.
  const std::string Ns = " of namespace \"urn:morvane:script\"";
  const struct {
    std::string Body;
    std::string Expected;
  } cases[] = {
      {InHandler("<Object.Use Expression='E' Type='Integer' Identifier='O'/>"),
       LoadError("Object.Use", 246, "ObjectUse: class type expected")},
      {InHandler("<Objects.Use><Object Expression='E' Type='Integer' Identifier='O'/><Block/></Objects.Use>"),
       LoadError("Object", 255, "ObjectUse: class type expected")},
      {InHandler("<Object.Use Expression='E' Type='TObject' Identifier='Nope' LocalVariable='false'/>"),
       LoadError("Object.Use", 271, "Requested was a variable/parameter named \"Nope\", but it could not be found")},
      {InHandler("<Objects.Use><Block/></Objects.Use>"),
       LoadError("Block", 209, "Unexpected start of element \"Block\"" + Ns)},
      {InHandler("<Objects.Use><Object Expression='E' Type='TObject' Identifier='A'/></Objects.Use>"),
       LoadError("Objects.Use", 271, "Unexpected end of element \"Objects.Use\"" + Ns, "end")},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
}

// Type may be left out when Init is given, giving 4. A false Condition leaves V declared but
// without a value, so a later assignment gives 7, while reading it directly leaves Out without a
// value and Run returns -999999.
TEST_F(CoreStatementLoad, VariableDeclaresAtLoadTimeAndAssignsItsInitialValue) {
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<Variable Identifier='V' Type='Integer' Init='4'/><Execute Statement='Out := V + 1'/>", "5"},
      {"<Variable Identifier='V' Init='4'/><Execute Statement='Out := V'/>", "4"},
      // A false condition skips only the initial value: the variable exists and takes later values.
      {"<Variable Identifier='V' Type='Integer' Init='4' Condition='1 = 2'/><Execute Statement='V := 7'/>"
       "<Execute Statement='Out := V'/>",
       "7"},
      {"<Variable Identifier='V' Type='Integer' Init='4' Condition='1 = 2'/><Execute Statement='Out := V'/>",
       "-999999"},
      {"<Variable Identifier='V' Type='Integer' DisabledChecks='empty error'/><Execute Statement='Out := 3'/>", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndRun(c.Body), c.Expected) << c.Body;
  // DisabledChecks takes 'empty error' but not 'loss', and Identifier is required.
  EXPECT_EQ(LoadAndRun("<Variable Identifier='V' DisabledChecks='loss'/>"),
            LoadError("Variable", 154,
                      "Attribuut \"DisabledChecks\" on element \"Variable\" of namespace \"urn:morvane:script\" "
                      "could not be converted"));
  EXPECT_EQ(LoadAndRun("<Variable Type='Integer'/>"),
            LoadError("Variable", 132,
                      "Attribuut \"Identifier\" on element \"Variable\" of namespace \"urn:morvane:script\" could "
                      "not be found"));
}

}  // namespace
}  // namespace Vesk::LoaderTesting
