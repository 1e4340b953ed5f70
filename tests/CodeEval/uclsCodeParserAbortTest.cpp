// A parse that a handler's error cuts short gives back everything it holds, also the steps of callers
// that waited on an invocation of the same grammar (a call's "((" enters the expression twice at once).
#include <gtest/gtest.h>

#include "GrammarTestSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {

TEST(ParseAbort, AnErrorInsideAJoinedInvocationLeaksNoRecords) {
  TCodeParser parser({goUseExceptions});
  TComPtr<TSmallWorldProvider> provider = New<TSmallWorldProvider>();
  TCodeElementRecordAllocater& elements = parser.ConsolidatedElementRecordAllocater();
  for (const char16_t* text : {u"zz((k", u"zz(((((k", u"f(((x) + (zz"}) {
    const auto parseOnce = [&] {
      EXPECT_THROW(parser.ParseCode(UnicodeString(text), grExpression, {}, provider.Get()), Exception) << Narrow(text);
    };
    parseOnce();
    const uint32_t used = elements.UsedRecords();
    for (int i = 0; i < 3; ++i) parseOnce();
    EXPECT_EQ(elements.UsedRecords(), used) << Narrow(text);
    // The parser is usable afterwards.
    EXPECT_EQ(ParseText(parser, u"f(x)", grExpression, provider.Get()), "T<f>List(T<x>)") << Narrow(text);
  }
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
