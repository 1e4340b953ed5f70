/*
 * Checks the register that maps enumeration item names to values. With a prefix, names that carry
 * it are looked up without it and case-sensitively, while other names, and a name that is only the
 * prefix, stay whole. It also checks what the untyped base refuses, and that the typed
 * TEnumItemRegister writes both the enum and the set.
 */
#include "Xml/uclsBaseEnumItemRegister.h"

#include <gtest/gtest.h>

namespace Vesk::XmlEnumTest {
enum TPrefixed : uint8_t { pkFirst, pkSecond, Plain, pk };
}
VESK_DECLARE_TYPEINFO(Vesk::XmlEnumTest::TPrefixed)
VESK_ENUM_TYPEINFO(Vesk::XmlEnumTest::TPrefixed, u"pkFirst", u"pkSecond", u"Plain", u"pk")

namespace Vesk {
namespace {

using XmlEnumTest::TPrefixed;

TEST(BaseEnumItemRegisterTest, DropsThePrefixCaseSensitivelyAndKeepsOtherNames) {
  TInPlace<TBaseEnumItemRegister> r(TypeInfo<TPrefixed>(), u"pk"_us);
  int64_t item = -1;
  EXPECT_TRUE(r.GetItem(u"First", item));
  EXPECT_EQ(item, XmlEnumTest::pkFirst);
  // Only the stripped spelling matches: a change of case misses, and so does the full name.
  EXPECT_FALSE(r.GetItem(u"first", item));
  EXPECT_FALSE(r.GetItem(u"pkFirst", item));
  EXPECT_TRUE(r.GetItem(u"Plain", item));
  EXPECT_EQ(item, XmlEnumTest::Plain);
  // A name that is only the prefix keeps it.
  EXPECT_TRUE(r.GetItem(u"pk", item));
  EXPECT_EQ(item, XmlEnumTest::pk);

  // An empty prefix strips nothing, so only the full names match.
  TInPlace<TBaseEnumItemRegister> full(TypeInfo<TPrefixed>(), UnicodeString());
  EXPECT_TRUE(full.GetItem(u"pkSecond", item));
  EXPECT_EQ(item, XmlEnumTest::pkSecond);
  EXPECT_FALSE(full.GetItem(u"Second", item));
}

TEST(BaseEnumItemRegisterTest, RefusesWhatItCannotDo) {
  try {
    TInPlace<TBaseEnumItemRegister> r(TypeInfo<int32_t>(), UnicodeString());
    FAIL();
  } catch (const EBaseEnumItemRegister& e) {
    EXPECT_EQ(e.Message(), u"Enumeration type expected");
  }
  TInPlace<TBaseEnumItemRegister> r(TypeInfo<TPrefixed>(), u"pk"_us);
  TPrefixed v{};
  try {
    r.CopyToEnum(&v, 1);
    FAIL();
  } catch (const EBaseEnumItemRegister& e) {
    EXPECT_EQ(e.Message(), u"Copy to enum not implemented");
  }
  try {
    r.AddToSet(&v, 1);
    FAIL();
  } catch (const EBaseEnumItemRegister& e) {
    EXPECT_EQ(e.Message(), u"Add to set not implemented");
  }
  // The typed register can do both writes that the base refuses.
  TInPlace<TEnumItemRegister<TPrefixed>> typed(u"pk"_us);
  typed.CopyToEnum(&v, XmlEnumTest::Plain);
  EXPECT_EQ(v, XmlEnumTest::Plain);
  TSet<TPrefixed> s;
  typed.AddToSet(&s, XmlEnumTest::pkSecond);
  typed.AddToSet(&s, XmlEnumTest::pk);
  EXPECT_EQ(s, (TSet<TPrefixed>{XmlEnumTest::pkSecond, XmlEnumTest::pk}));
}

}  // namespace
}  // namespace Vesk
