#include "CodeEval/uclsCodeParser.h"

#include <gtest/gtest.h>

namespace Vesk {
namespace {
TEST(CodeParser, Builds) {
  TCodeParser parser({});
  PParsedExpression pe = parser.ParseCode(UnicodeString(u"abc"), grIdentifier, {}, nullptr);
  EXPECT_EQ(pe->RecParseResult, prSuccess);
  parser.FreeParsedExpression(pe);
}
}  // namespace
}  // namespace Vesk
