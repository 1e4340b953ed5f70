// Both the wide registers and their 8-bit twins run every test.
#include "Utils/uclsCharacterTreeRegister.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Utils/uclsAnsiCharacterTreeRegister.h"

namespace Vesk {
namespace {

// Widens each byte as unsigned, so bytes above 127 keep their value in both char and char16_t.
template <class CharT>
typename TCharacterTreeTraits<CharT>::StringT Str(std::string_view ascii) {
  std::basic_string<CharT> s;
  for (char c : ascii) s += CharT(static_cast<unsigned char>(c));
  return typename TCharacterTreeTraits<CharT>::StringT(s);
}

// Shows the item table of a mapping.
template <class CharT>
class TProbeMapping : public TMappingRegisterT<CharT> {
 public:
  using TMappingRegisterT<CharT>::TMappingRegisterT;
  // The number of slots in the item table that maps item numbers back to keys.
  uint32_t Capacity() const { return this->FCapacity; }
  TCharNodeRecordT<CharT>* Root() const { return this->FRoot; }
};

template <class CharT>
class CharacterTreeTest : public ::testing::Test {
 protected:
  using StringT = typename TCharacterTreeTraits<CharT>::StringT;
  static StringT S(std::string_view ascii) { return Str<CharT>(ascii); }
  static std::basic_string_view<CharT> V(const StringT& s) { return s.view(); }
};

using CharTypes = ::testing::Types<char16_t, char>;
TYPED_TEST_SUITE(CharacterTreeTest, CharTypes);

// The first constructor argument false makes keys case-insensitive, as the look-ups below show.
TYPED_TEST(CharacterTreeTest, CaseInsensitiveKeysFoldAsciiLettersOnly) {
  using C = TypeParam;
  TProbeMapping<C> map(false, false);
  map.Add(this->S("Red"), 0, nullptr);
  try {
    map.Add(this->S("RED"), 1, nullptr);
    ADD_FAILURE() << "same key accepted twice";
  } catch (const ECharacterTreeRegister& e) {
    EXPECT_EQ(e.Message(), u"Duplicate key");
  }
  int64_t item = -5;
  EXPECT_TRUE(map.GetItem(this->V(this->S("rEd")), item));
  EXPECT_EQ(item, 0);
  typename TCharacterTreeTraits<C>::StringT key;
  // GetKey returns the key as it was added, not as it was looked up.
  EXPECT_TRUE(map.GetKey(0, key));
  EXPECT_EQ(key, this->S("Red"));

  // The search moves one character per SearchAdvance with the same case folding as look-ups; a
  // miss leaves the position where it was.
  map.SearchStart();
  EXPECT_TRUE(map.SearchAdvance(C('r')));
  // "r" is only a prefix, so it holds no item.
  EXPECT_FALSE(map.SearchItem(item));
  EXPECT_TRUE(map.SearchAdvance(C('E')));
  EXPECT_FALSE(map.SearchAdvance(C('x')));  // no change on a miss
  EXPECT_TRUE(map.SearchAdvance(C('d')));
  item = -5;
  EXPECT_TRUE(map.SearchItem(item));
  EXPECT_EQ(item, 0);

  // Only a..z fold: other characters are compared as they are.
  TCharacterTreeInt64RegisterT<C> reg(false);
  reg.Add(this->S("a[1]"), 7, nullptr);
  EXPECT_TRUE(reg.GetItem(this->V(this->S("A[1]")), item));
  // '[' and '{' lie 0x20 apart, like 'A' and 'a', yet only letters fold, so "a{1}" does not match.
  EXPECT_FALSE(reg.GetItem(this->V(this->S("a{1}")), item));
}

TYPED_TEST(CharacterTreeTest, CaseSensitiveKeysAreDistinct) {
  using C = TypeParam;
  TCharacterTreeInt64RegisterT<C> reg(true);
  reg.Add(this->S("a"), 1, nullptr);
  reg.Add(this->S("A"), 2, nullptr);
  int64_t item = 0;
  EXPECT_TRUE(reg.GetItem(this->V(this->S("a")), item));
  EXPECT_EQ(item, 1);
  EXPECT_TRUE(reg.GetItem(this->V(this->S("A")), item));
  EXPECT_EQ(item, 2);
  // Find without a node looks at the first characters of all keys.
  EXPECT_EQ(reg.Find(C('b')), nullptr);
}

TYPED_TEST(CharacterTreeTest, IncrementalSearchStopsAtKeyEndsAndContinuesPastThem) {
  using C = TypeParam;
  TCharacterTreeInt64RegisterT<C> reg(true);
  reg.Add(this->S("in"), 1, nullptr);
  reg.Add(this->S("index"), 2, nullptr);
  int64_t item = 0;
  // Without SearchStart there is no position to move from.
  EXPECT_FALSE(reg.SearchAdvance(C('i')));  // no search started
  reg.SearchStart();
  EXPECT_FALSE(reg.SearchItem(item));
  EXPECT_TRUE(reg.SearchAdvance(C('i')));
  EXPECT_TRUE(reg.SearchAdvance(C('n')));
  EXPECT_TRUE(reg.SearchItem(item));
  EXPECT_EQ(item, 1);
  // The search goes past the end of "in" on toward "index".
  EXPECT_TRUE(reg.SearchAdvance(C('d')));
  EXPECT_FALSE(reg.SearchItem(item));
  for (C c : {C('e'), C('x')}) EXPECT_TRUE(reg.SearchAdvance(c));
  EXPECT_TRUE(reg.SearchItem(item));
  EXPECT_EQ(item, 2);
  EXPECT_FALSE(reg.SearchAdvance(C('x')));
  // Whole-key and node look-ups agree.
  EXPECT_FALSE(reg.GetItem(this->V(this->S("ind")), item));
  EXPECT_FALSE(reg.GetItem(this->V(this->S("")), item));
  // Find with a node steps to the next character below it: the 'n' under 'i' ends "in" and holds
  // item 1, while 'i' alone holds none.
  auto* node = reg.Find(C('n'), reg.Find(C('i')));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(reg.GetNodeItem(node, item));
  EXPECT_EQ(item, 1);
  EXPECT_FALSE(reg.GetNodeItem(reg.Find(C('i')), item));
}

TYPED_TEST(CharacterTreeTest, ObjectRegisterStoresObjectsAndMinusOne) {
  using C = TypeParam;
  TObject a, b;
  TCharacterTreeRegisterT<C> reg(true);
  // Added with an object only, a key's ID reads back as -1.
  reg.Add(this->S("alpha"), &a);
  reg.Add(this->S("beta"), 4, &b);
  TObject* obj = nullptr;
  EXPECT_TRUE(reg.GetItem(this->V(this->S("alpha")), obj));
  EXPECT_EQ(obj, &a);
  EXPECT_EQ(reg.GetIDsByKey(this->V(this->S("alpha"))), -1);
  EXPECT_EQ(reg.GetObjectsByKey(this->V(this->S("beta"))), &b);
  reg.SearchStart();
  for (char c : std::string("beta")) reg.SearchAdvance(C(c));
  obj = nullptr;
  EXPECT_TRUE(reg.SearchItem(obj));
  EXPECT_EQ(obj, &b);
  try {
    reg.GetObjectsByKey(this->V(this->S("Gamma")));
    ADD_FAILURE() << "unknown key found";
  } catch (const ECharacterTreeRegister& e) {
    EXPECT_EQ(e.Message(), u"Key \"Gamma\" could not be found");
  }
  // Unlike GetItem, which returns false, the ByKey getters throw on a missing key.
  EXPECT_THROW(reg.GetIDsByKey(this->V(this->S(""))), ECharacterTreeRegister);
}

// Each refusal must come before any change: at the end the table has no capacity and the tree no
// root.
TYPED_TEST(CharacterTreeTest, BadInputIsRefusedBeforeAnyNodeIsTouched) {
  using C = TypeParam;
  TProbeMapping<C> map(true, false);
  EXPECT_THROW(map.Add(this->S(""), 0, nullptr), ECharacterTreeRegister);
  TCharacterTreeRegisterT<C> reg(true);
  EXPECT_THROW(reg.Add(this->S(""), nullptr), ECharacterTreeRegister);
  TObject* obj;
  EXPECT_THROW(reg.GetNodeItem(nullptr, obj), ECharacterTreeRegister);
  EXPECT_THROW(reg.Find(C('a'), nullptr), ECharacterTreeRegister);
  int64_t item;
  TCharacterTreeInt64RegisterT<C> ints(true);
  EXPECT_THROW(ints.GetNodeItem(nullptr, item), ECharacterTreeRegister);
  // A node is read only by the register that made it: not another register's, not one of a register
  // already gone, not an address inside a node.
  const auto expectForeign = [&](TCharacterTreeRegisterT<C>& owner, TCharNodeRecordT<C>* node) {
    try {
      owner.GetNodeItem(node, obj);
      ADD_FAILURE() << "foreign node read";
    } catch (const ECharacterTreeRegister& e) {
      EXPECT_EQ(e.Message(), UnicodeString(TCharacterTreeRegisterT<C>::StaticClass()->ClassName()) +
                                 UnicodeString(u": the node is not a node of this register"));
    }
    EXPECT_THROW(owner.Find(C('a'), node), ECharacterTreeRegister);
  };
  reg.Add(this->S("ab"), nullptr);
  TCharacterTreeRegisterT<C> other(true);
  other.Add(this->S("ab"), nullptr);
  // goneNode outlives its register, so a freed register's node must also be refused.
  auto gone = New<TCharacterTreeRegisterT<C>>(true);
  gone->Add(this->S("ab"), nullptr);
  auto* goneNode = gone->Find(C('a'));
  gone.reset();
  auto* own = reg.Find(C('a'));
  ASSERT_NE(own, nullptr);
  for (auto* node : {other.Find(C('a')), goneNode,
                     reinterpret_cast<TCharNodeRecordT<C>*>(reinterpret_cast<char*>(own) + 8)}) {
    expectForeign(reg, node);
  }
  EXPECT_NE(reg.Find(C('b'), own), nullptr);
  EXPECT_FALSE(reg.GetNodeItem(own, obj));
  // Items must lie between 0 and MaxMappingItem; the message gives that range as 0 to 16777215.
  for (int64_t bad : {int64_t(-1), int64_t(TMappingRegisterT<C>::MaxMappingItem) + 1, INT64_MAX, INT64_MIN}) {
    try {
      map.Add(this->S("k"), bad, nullptr);
      ADD_FAILURE() << "item " << bad << " accepted";
    } catch (const ECharacterTreeRegister& e) {
      EXPECT_EQ(e.Message(), UnicodeString(TMappingRegisterT<C>::StaticClass()->ClassName()) +
                                 U(": item number " + std::to_string(bad) + " is out of range (0 to 16777215)"));
    }
  }
  EXPECT_EQ(map.Capacity(), 0u);
  EXPECT_EQ(map.Root(), nullptr);
}

TYPED_TEST(CharacterTreeTest, MappingTableGrowsBySixteensAndShrinksOnOptimize) {
  TProbeMapping<TypeParam> map(true, false);
  // Item 3 needs a table of 16 slots; item 16 needs 17, so it grows to 32; Optimize shrinks it to
  // the highest item plus one, 17; item 17 grows it back to 32.
  map.Add(this->S("c"), 3, nullptr);
  EXPECT_EQ(map.Capacity(), 16u);
  map.Add(this->S("q"), 16, nullptr);
  EXPECT_EQ(map.Capacity(), 32u);
  map.Add(this->S("a"), 0, nullptr);
  EXPECT_EQ(map.Capacity(), 32u);
  map.Optimize();
  EXPECT_EQ(map.Capacity(), 17u);
  map.Add(this->S("r"), 17, nullptr);
  EXPECT_EQ(map.Capacity(), 32u);
  typename TCharacterTreeTraits<TypeParam>::StringT key;
  for (int64_t i : {0, 3, 16, 17}) EXPECT_TRUE(map.GetKey(i, key)) << i;
  // Slot 1 was never used, so GetKey fails and clears the key.
  EXPECT_FALSE(map.GetKey(1, key));
  EXPECT_TRUE(key.IsEmpty());
}

TYPED_TEST(CharacterTreeTest, MappingRefusesUsedItemsAndUnknownItems) {
  using C = TypeParam;
  TObject red;
  TProbeMapping<C> map(false, false);
  map.Add(this->S("Red"), 2, &red);
  const auto expectMessage = [](auto&& call, const char16_t* message) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const ECharacterTreeRegister& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  // Each item number takes one key, and the item-based calls need a registered item.
  expectMessage([&] { map.Add(this->S("Rouge"), 2, nullptr); }, u"Mapping was already registered");
  expectMessage([&] { map.GetKeys(5); }, u"Mapping was not registered");
  expectMessage([&] { map.GetObjects(-1); }, u"Mapping was not registered");
  expectMessage([&] { map.AddAlias(this->S("Rot"), 3); }, u"Mapping was not registered");
  TObject* obj = &red;
  // A miss returns false and sets the object to null.
  EXPECT_FALSE(map.GetObject(40, obj));
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(map.GetObject(2, obj));
  EXPECT_EQ(obj, &red);
  EXPECT_EQ(map.GetKeys(2), this->S("Red"));
}

TYPED_TEST(CharacterTreeTest, AliasesFindTheItemButKeepTheKey) {
  using C = TypeParam;
  TObject red;
  TProbeMapping<C> map(false, false);
  map.Add(this->S("Red"), 1, &red);
  map.AddAlias(this->S("Rouge"), 1);
  int64_t item = -1;
  EXPECT_TRUE(map.GetItem(this->V(this->S("ROUGE")), item));
  EXPECT_EQ(item, 1);
  EXPECT_EQ(map.GetObjectsByKey(this->V(this->S("rouge"))), &red);
  // An alias finds the item and its object, but GetKeys still gives the first key.
  EXPECT_EQ(map.GetKeys(1), this->S("Red"));
  uint64_t flags = 0;
  EXPECT_TRUE(map.GetFlags(this->V(this->S("rouge")), flags, C(','), false));
  // Item 1 sets bit 1, so the flags are 2.
  EXPECT_EQ(flags, 2u);
}

TYPED_TEST(CharacterTreeTest, FlagsReadAndWriteKeySets) {
  using C = TypeParam;
  TProbeMapping<C> map(true, false);
  map.Add(this->S("A"), 0, nullptr);
  map.Add(this->S("B"), 1, nullptr);
  map.Add(this->S("X"), 40, nullptr);
  map.Add(this->S("Big"), 64, nullptr);
  map.Add(this->S("Bi"), 2, nullptr);
  // Bits 0 and 40, the items of "A" and "X".
  const uint64_t ax = (uint64_t(1) << 0) | (uint64_t(1) << 40);
  const struct {
    const char* keySet;
    bool allowWhiteSpace;
    bool ok;
    uint64_t flags;
  } cases[] = {
      {"A, X", true, true, ax},
      {"A X", true, true, ax},
      {" \tA ,\r\nX ", true, true, ax},
      {"A,X", false, true, ax},
      {"A,X,", false, true, ax},  // a trailing separator is accepted
      {"", false, true, 0},
      {"A,,B", false, false, 0},
      {",A", false, false, 0},
      {"A, X", false, false, 0},   // blanks only with AllowWhiteSpace
      {"A X", false, false, 0},
      {"A;X", true, false, 0},     // not the separator
      {"Q", false, false, 0},      // no such key
      {"Bi,B", false, true, 0b110},
      {"Big", false, false, 0},    // item 64 has no bit
      {"Bx", false, false, 0},
      {"a", false, false, 0},      // case-sensitive register
  };
  // A refused set leaves flags at 0xDEAD, so a failed GetFlags never writes; "Bi,B" sets bits 2
  // and 1, giving 0b110.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keySet);
    uint64_t flags = 0xDEAD;
    EXPECT_EQ(map.GetFlags(this->V(this->S(c.keySet)), flags, C(','), c.allowWhiteSpace), c.ok);
    EXPECT_EQ(flags, c.ok ? c.flags : 0xDEAD);
  }
  // Keys come out in item order; with the last argument true a blank follows each separator.
  EXPECT_EQ(map.FlagsToString(ax, C(','), true), this->S("A, X"));
  EXPECT_EQ(map.FlagsToString(ax | 2, C('|'), false), this->S("A|B|X"));
  EXPECT_EQ(map.FlagsToString(0, C(','), true), this->S(""));
  // Bit 63 has no key, which throws.
  EXPECT_THROW(map.FlagsToString(uint64_t(1) << 63, C(','), true), ECharacterTreeRegister);
  // A round trip over every registered bit.
  uint64_t back = 0;
  // ax | 6 adds items 1 and 2, so the text is "A, B, Bi, X".
  EXPECT_TRUE(map.GetFlags(this->V(map.FlagsToString(ax | 6, C(','), true)), back, C(','), true));
  EXPECT_EQ(back, ax | 6);
}

TYPED_TEST(CharacterTreeTest, OptimizeBalancesEachLevelAroundTheLowerMiddle) {
  using C = TypeParam;
  TProbeMapping<C> map(true, false);
  // Keys added in order make one chain at the first level.
  for (const char* k : {"A", "B", "C", "D"}) map.Add(this->S(k), k[0] - 'A', nullptr);
  map.Optimize();
  auto* root = map.Root();
  ASSERT_NE(root, nullptr);
  // Of four nodes, index 1 ('B') becomes the root, with 'A' below it to the left and 'C' to the
  // right, and 'D' below 'C'.
  EXPECT_EQ(root->RecChar, C('B'));
  ASSERT_NE(root->RecLess, nullptr);
  EXPECT_EQ(root->RecLess->RecChar, C('A'));
  ASSERT_NE(root->RecMore, nullptr);
  EXPECT_EQ(root->RecMore->RecChar, C('C'));
  EXPECT_EQ(root->RecMore->RecLess, nullptr);
  ASSERT_NE(root->RecMore->RecMore, nullptr);
  EXPECT_EQ(root->RecMore->RecMore->RecChar, C('D'));
}

// Depth of a level's binary tree.
template <class CharT>
int Depth(const TCharNodeRecordT<CharT>* n) {
  // Only RecLess and RecMore are followed, so this measures one level and never the characters
  // below it.
  return n == nullptr ? 0 : 1 + std::max(Depth(n->RecLess), Depth(n->RecMore));
}

TYPED_TEST(CharacterTreeTest, OptimizeKeepsEveryKeyAndASearchInProgress) {
  using C = TypeParam;
  TProbeMapping<C> map(false, false);
  std::map<std::string, int64_t> keys;
  std::mt19937 rng(5);
  // Keys added in order make degenerate levels; random ones fill deeper levels.
  for (int i = 0; i < 26; ++i) keys[std::string(1, char('A' + i))] = i;
  for (int i = 26; i < 600; ++i) {
    std::string k;
    // Keys of two to seven letters; the count check keeps the item of a key's first draw.
    for (int n = 2 + int(rng() % 6); n > 0; --n) k += char('A' + rng() % 26);
    if (!keys.count(k)) keys[k] = i;
  }
  // std::map iterates in sorted order, so the 26 first letters arrive in order and form a chain 26
  // deep.
  for (auto& [k, v] : keys) map.Add(this->S(k), v, nullptr);
  EXPECT_EQ(Depth<C>(map.Root()), 26);
  map.SearchStart();
  // Lower-case 'q' matches 'Q' in this case-insensitive map.
  EXPECT_TRUE(map.SearchAdvance(C('q')));
  map.Optimize();
  // 26 nodes fit in 5 levels, since 2^5 - 1 = 31.
  EXPECT_EQ(Depth<C>(map.Root()), 5);
  int64_t item;
  for (auto& [k, v] : keys) {
    ASSERT_TRUE(map.GetItem(this->V(this->S(k)), item)) << k;
    EXPECT_EQ(item, v);
    typename TCharacterTreeTraits<C>::StringT key;
    ASSERT_TRUE(map.GetKey(v, key));
    EXPECT_EQ(key, this->S(k));
  }
  // The search goes on from where it was.
  std::string rest;
  for (auto& [k, v] : keys)
    if (k.size() == 3 && k[0] == 'Q') {
      rest = k.substr(1);
      item = v;
      break;
    }
  if (!rest.empty()) {
    for (char c : rest) EXPECT_TRUE(map.SearchAdvance(C(c)));
    int64_t found = -1;
    EXPECT_TRUE(map.SearchItem(found));
    EXPECT_EQ(found, item);
  }
}

TYPED_TEST(CharacterTreeTest, VeryLongKeysAreAddedFoundAndBalanced) {
  using C = TypeParam;
  TCharacterTreeInt64RegisterT<C> reg(true);
  std::string longKey(200000, 'x');
  // Every seventh character is varied so the key is not one letter repeated.
  for (std::size_t i = 0; i < longKey.size(); i += 7) longKey[i] = char('a' + i % 26);
  reg.Add(this->S(longKey), 9, nullptr);
  reg.Add(this->S(longKey.substr(0, 1000)), 8, nullptr);
  reg.Optimize();
  int64_t item = 0;
  EXPECT_TRUE(reg.GetItem(this->V(this->S(longKey)), item));
  EXPECT_EQ(item, 9);
  EXPECT_TRUE(reg.GetItem(this->V(this->S(longKey.substr(0, 1000))), item));
  EXPECT_EQ(item, 8);
  // The 1000-character prefix is a key of its own, and 999 characters match none.
  EXPECT_FALSE(reg.GetItem(this->V(this->S(longKey.substr(0, 999))), item));
}

TEST(AnsiCharacterTreeTest, EightBitCharactersOrderAndMatchAsBytes) {
  TAnsiCharacterTreeInt64Register reg(false);
  reg.Add(AnsiString("\xE9t\xE9"), 1, nullptr);  // été in 1252
  reg.Add(AnsiString("\xC9T\xC9"), 2, nullptr);  // ÉTÉ: not folded, a different key
  reg.Add(AnsiString("a"), 3, nullptr);
  reg.Optimize();
  int64_t item = 0;
  // 't' folds to 'T', but bytes above 127 do not.
  EXPECT_TRUE(reg.GetItem("\xE9T\xE9", item));
  EXPECT_EQ(item, 1);
  EXPECT_TRUE(reg.GetItem("\xC9t\xC9", item));
  EXPECT_EQ(item, 2);
  EXPECT_TRUE(reg.GetItem("A", item));
  EXPECT_EQ(TAnsiMappingRegister::StaticClass()->ClassName(), u"TAnsiMappingRegister");
  EXPECT_EQ(TMappingRegister::StaticClass()->ClassName(), u"TMappingRegister");
  try {
    reg.GetIDsByKey("\xE9");
    ADD_FAILURE();
  } catch (const ECharacterTreeRegister& e) {
    // The message shows the key byte as the wide character U+00E9.
    EXPECT_EQ(e.Message(), u"Key \"\u00E9\" could not be found");
  }
}

}  // namespace
}  // namespace Vesk
