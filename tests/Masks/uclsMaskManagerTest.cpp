/*
 * Tests TMaskManager's six option properties as bits addressed by index, and the mask objects it
 * creates. An object takes the manager's options when NewObject is called and compiles its start
 * state at its first Matches. Each case is also checked against TAnsiMaskManager on the narrowed
 * text. Deleting objects unlinks them and returns their pool records, and a long run of matches on
 * one object must leave the pool counts unchanged.
 */
#include "Masks/uclsMaskManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Masks/MaskTestSupport.h"
#include "Masks/uclsAnsiMaskManager.h"

namespace Vesk {
namespace {

using namespace MaskTest;

// Each option property reads and writes the bit its index names.
TEST(MaskManager, PropertiesAreTheOptionBitsByIndex) {
  TMaskManager manager;
  using Getter = bool (TMaskManager::*)() const noexcept;
  using Setter = void (TMaskManager::*)(bool) noexcept;
  const struct {
    uint8_t Index;
    Getter Get;
    Setter Set;
  } properties[] = {
      {0, &TMaskManager::Groups, &TMaskManager::SetGroups},
      {1, &TMaskManager::CaseSensitive, &TMaskManager::SetCaseSensitive},
      {2, &TMaskManager::MatchAllStart, &TMaskManager::SetMatchAllStart},
      {3, &TMaskManager::MatchAllEnd, &TMaskManager::SetMatchAllEnd},
      {4, &TMaskManager::RootGroupMatchAll, &TMaskManager::SetRootGroupMatchAll},
      {5, &TMaskManager::RepeatingGroup, &TMaskManager::SetRepeatingGroup},
  };
  // Each property starts clear, and setting it turns on exactly its own index and no other
  // property.
  for (const auto& p : properties) {
    SCOPED_TRACE(p.Index);
    EXPECT_FALSE((manager.*p.Get)());
    (manager.*p.Set)(true);
    EXPECT_TRUE(manager.GetByIndex(p.Index));
    for (const auto& q : properties) EXPECT_EQ((manager.*q.Get)(), q.Index == p.Index);
    manager.SetByIndex(p.Index, false);
    EXPECT_FALSE((manager.*p.Get)());
  }
  // Bits 6 and 7 exist without an option; beyond them nothing does.
  manager.SetByIndex(6, true);
  EXPECT_TRUE(manager.GetByIndex(6));
  manager.SetByIndex(7, true);
  EXPECT_TRUE(manager.GetByIndex(7));
  // Indexes from 8 up are ignored on write and read back false.
  manager.SetByIndex(8, true);
  EXPECT_FALSE(manager.GetByIndex(8));
  EXPECT_FALSE(manager.GetByIndex(255));
  // Bits 6 and 7 stay set yet touch none of the six properties.
  for (const auto& p : properties) EXPECT_FALSE((manager.*p.Get)());
}

struct TObjectCase {
  std::u16string Mask;
  std::vector<uint8_t> Options;  // indexes set on the manager before the object is made
  std::u16string Value;
  bool Matches;
};

TEST(MaskManager, ObjectsMatchWithTheOptionsOfTheirCreation) {
  // With options 2 and 3 a mask may match inside the value, so b matches abc; with none, brackets,
  // bars and braces match themselves.
  const TObjectCase cases[] = {
      {u"(a)", {}, u"(a)", true},  // a new manager: brackets and bars are ordinary, case ignored
      {u"a|b", {}, u"A|B", true},
      {u"(a)", {0}, u"a", true},
      {u"abc", {1}, u"ABC", false},
      {u"abc", {}, u"ABC", true},
      {u"b", {2, 3}, u"abc", true},
      {u"x|y", {2, 3, 4}, u"-y-x-", true},
      {u"{ab}", {0, 5}, u"ababab", true},
      {u"{ab}", {}, u"{ab}", true},
      {u"", {}, u"", true},  // the empty mask matches only the empty value
      {u"", {}, u"a", false},
      {u"a?", {}, u"a", false},  // a partial match is no match
  };
  for (const TObjectCase& c : cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(c.Mask)) + " / " + ToUTF8(UnicodeString(c.Value)));
    // Fresh managers for each case, so options never carry over between cases.
    TMaskManager manager;
    TAnsiMaskManager ansi;
    for (uint8_t i : c.Options) {
      manager.SetByIndex(i, true);
      ansi.SetByIndex(i, true);
    }
    TMaskObject* object = manager.NewObject(c.Mask);
    // Every code unit here is below 256, so Narrow gives the same text in 8 bits and both managers
    // must agree.
    TAnsiMaskObject* ansiObject = ansi.NewObject(AnsiString(Narrow(c.Mask)));
    EXPECT_EQ(object->StartState(), nullptr);  // compiled at the first match
    EXPECT_EQ(object->Matches(c.Value), c.Matches);
    EXPECT_EQ(ansiObject->Matches(AnsiString(Narrow(c.Value))), c.Matches);
    EXPECT_NE(object->StartState(), nullptr);
  }
}

TEST(MaskManager, LaterOptionsDoNotReachExistingObjects) {
  TMaskManager manager;
  TMaskObject* before = manager.NewObject(u"abc");
  // Only objects made after this call see case sensitivity.
  manager.SetCaseSensitive(true);
  TMaskObject* after = manager.NewObject(u"abc");
  EXPECT_TRUE(before->Matches(u"ABC"));
  EXPECT_FALSE(after->Matches(u"ABC"));
  EXPECT_TRUE(after->Matches(u"abc"));
  EXPECT_EQ(before->Mask(), u"abc");
}

TEST(MaskManager, ObjectsGiveTheirMachinesBackAndLeaveTheList) {
  auto manager = New<TMaskManager>();
  manager->SetGroups(true);
  TMaskObject* a = manager->NewObject(u"[a|b]*");
  TMaskObject* b = manager->NewObject(u"x<0-9>");
  TMaskObject* c = manager->NewObject(u"%.c");
  // Baseline before any match; compiling and matching take records from the pools.
  const auto empty = InUse(manager->MaskAllocaters());
  for (TMaskObject* o : {a, b, c}) o->Matches(u"ba");
  EXPECT_NE(InUse(manager->MaskAllocaters()), empty);
  // After deleting the middle and head objects the last stays usable, and once all are gone the
  // counts return to the baseline.
  delete b;  // the middle of the list
  delete c;  // the head
  EXPECT_TRUE(a->Matches(u"abzz"));
  delete a;
  EXPECT_EQ(InUse(manager->MaskAllocaters()), empty);
  manager->NewObject(u"left for the manager")->Matches(u"left");
  manager->NewObject(u"and another");
  // Two objects are still owned by the manager here, one compiled and one not.
  manager.reset();  // destroys what is left; LeakSanitizer checks
}

TEST(MaskManager, ManyMatchesOfOneObjectKeepMemoryFlat) {
  TMaskManager manager;
  manager.SetGroups(true);
  manager.SetRepeatingGroup(true);
  TMaskObject* object = manager.NewObject(u"[*.txt|<a-c>?|{x}]*");
  ASSERT_TRUE(object->Matches(u"bqxx.txt"));
  const auto after = InUse(manager.MaskAllocaters());
  // For i = 0, 3, 6, and so on the value is xxx and must fail; every other i uses a.txtaqx and
  // must match.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(object->Matches(i % 3 ? u"a.txtaqx" : u"xxx"), i % 3 != 0);
  EXPECT_EQ(InUse(manager.MaskAllocaters()), after);
  // No visit, path context, registration or path record stays in use between matches.
  EXPECT_EQ(MatchRecords(manager.MaskAllocaters()), (std::array<uint32_t, 4>{}));
}

}  // namespace
}  // namespace Vesk
