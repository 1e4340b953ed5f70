/*
 * Checks the run-time type information for an enumeration declared through the two macros below:
 * its kind, name, range and self base type, index-to-name lookup that gives an empty result out of
 * range, and name-to-value lookup that ignores case and returns -1 for unknown names.
 */
#include "Platform/Core/TypInfo.h"

#include <gtest/gtest.h>

namespace TypInfoSample {
enum TColour : uint8_t { clRed, clGreen, clBlue };
}
VESK_DECLARE_TYPEINFO(TypInfoSample::TColour)
VESK_ENUM_TYPEINFO(TypInfoSample::TColour, u"clRed", u"clGreen", u"clBlue")

namespace Vesk {
namespace {

TEST(TypInfoTest, EnumerationNamesAndValues) {
  PTypeInfo t = TypeInfo<TypInfoSample::TColour>();
  EXPECT_EQ(t->Kind, tkEnumeration);
  EXPECT_EQ(UnicodeString(t->Name), u"TColour");
  EXPECT_EQ(t->MaxValue, 2);
  EXPECT_EQ(t->BaseType, t);
  EXPECT_EQ(t->GetEnumName(1), u"clGreen");
  // Index 3 is one past MaxValue, so it gives no name.
  EXPECT_TRUE(t->GetEnumName(3).IsEmpty());
  EXPECT_TRUE(t->GetEnumName(-1).IsEmpty());
  EXPECT_EQ(t->GetEnumValue(u"CLBLUE"), 2);
  EXPECT_EQ(t->GetEnumValue(u"clPink"), -1);
  // Built-in types carry type information too: bool names its values, and the integer and floating
  // types report their range and kind.
  EXPECT_EQ(TypeInfo<bool>()->GetEnumName(1), u"True");
  EXPECT_EQ(TypeInfo<int16_t>()->MinValue, -32768);
  EXPECT_EQ(TypeInfo<double>()->Kind, tkFloat);
}

}  // namespace
}  // namespace Vesk
