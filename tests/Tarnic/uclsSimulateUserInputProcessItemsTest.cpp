#include <gtest/gtest.h>

#include <vector>

#include "Tarnic/ProcessItems/uclsSimulateUserInputProcessItems.h"

using namespace Vesk;

namespace {

// A record as the table writes it: keyboard (virtual key, up) or mouse (flags, x, y).
struct TRec {
  bool Keyboard;
  uint32_t A, B = 0, C = 0;
  bool operator==(const TRec&) const = default;
};
std::ostream& operator<<(std::ostream& S, const TRec& R) {
  return S << (R.Keyboard ? "key " : "mouse ") << R.A << ' ' << R.B << ' ' << R.C;
}
TRec Down(uint32_t Vk) { return {true, Vk, 0}; }
TRec Up(uint32_t Vk) { return {true, Vk, 1}; }

std::vector<TRec> Records(const TSendInputCache& Cache) {
  std::vector<TRec> R;
  for (int32_t I = 0; I < Cache.Count(); ++I) {
    const tagINPUT& In = Cache.Input(I);
    if (In.type == INPUT_KEYBOARD) {
      EXPECT_EQ(In.ki.wScan, 0);
      EXPECT_EQ(In.ki.dwFlags & ~KEYEVENTF_KEYUP, 0u);  // virtual keys only, never extended or Unicode
      R.push_back({true, In.ki.wVk, (In.ki.dwFlags & KEYEVENTF_KEYUP) ? 1u : 0u});
    } else {
      R.push_back({false, In.mi.dwFlags, static_cast<uint32_t>(In.mi.dx), static_cast<uint32_t>(In.mi.dy)});
    }
  }
  return R;
}

TEST(SendInputCache, TextsBecomeKeysOfAUsLayout) {
  const struct {
    const char16_t* Text;
    std::vector<TRec> Expected;
  } Cases[] = {
      {u"", {}},
      {u"A", {Down(16), Down('A'), Up('A'), Up(16)}},
      {u"a1", {Down('A'), Up('A'), Down('1'), Up('1')}},
      {u"?", {Down(16), Down(0xBF), Up(0xBF), Up(16)}},
      // No key on the layout: Alt with the code's decimal digits on the numeric keypad.
      {u"\u00E9", {Down(18), Down(98), Up(98), Down(99), Up(99), Down(99), Up(99), Up(18)}},
      {u"\u20AC", {Down(18), Down(104), Up(104), Down(99), Up(99), Down(102), Up(102), Down(100), Up(100), Up(18)}},
      {u"\x01", {Down(18), Down(97), Up(97), Up(18)}},
  };
  for (const auto& C : Cases) {
    TSendInputCache Cache(1280, 1024);
    Cache.AddKeyPresses(UnicodeString(C.Text));
    EXPECT_EQ(Records(Cache), C.Expected) << static_cast<int>(C.Text[0]);
  }
}

TEST(SendInputCache, TheTwoHalvesOfASurrogatePairAreTypedApart) {
  TSendInputCache Cache(1280, 1024);
  Cache.AddKeyPresses(UnicodeString(u"\U0001F600"));
  // 55357 and 56832: Alt, five digits, Alt each.
  ASSERT_EQ(Cache.Count(), 24);
  EXPECT_EQ(Records(Cache)[1], Down(96 + 5));
  EXPECT_EQ(Records(Cache)[13], Down(96 + 5));
}

TEST(SendInputCache, AbsolutePositionsAreNormalisedOverTheScreen) {
  const struct {
    uint32_t X, Y, NX, NY;
  } Cases[] = {
      {0, 0, 0, 0},
      {640, 512, 32767, 32767},
      {1279, 1023, 65483, 65471},
      // The product wraps at 32 bits.
      {70000, 0, static_cast<uint32_t>((70000ull * 65535u) % (1ull << 32)) / 1280u, 0},
  };
  for (const auto& C : Cases) {
    TSendInputCache Cache(1280, 1024);
    Cache.AddMouseAbsolute(MOUSEEVENTF_MOVE, C.X, C.Y, 0, 0, 0);
    EXPECT_EQ(Records(Cache), (std::vector<TRec>{{false, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, C.NX, C.NY}}))
        << C.X << ',' << C.Y;
  }
}

TEST(SendInputCache, GrowsSixteenRecordsAtATimeAndSendsNothingWhenEmpty) {
  TSendInputCache Cache(1280, 1024);
  for (int I = 0; I < 40; ++I) Cache.AddKeyBoard(static_cast<uint16_t>('A' + I % 26), 0, 0, 0, 0);
  EXPECT_EQ(Cache.Count(), 40);
  EXPECT_EQ(Records(Cache)[39], Down('A' + 39 % 26));
  TSendInputCache Empty(1280, 1024);
  EXPECT_NO_THROW(Empty.Send());
}

TEST(SendInputCache, UnicodeKeysOfTheLayoutTable) {
  EXPECT_EQ(VkKeyScanW(u'A'), 0x141);
  EXPECT_EQ(VkKeyScanW(u'a'), 0x41);
  EXPECT_EQ(VkKeyScanW(u' '), 0x20);
  EXPECT_EQ(VkKeyScanW(u'\r'), 0x0D);
  EXPECT_EQ(VkKeyScanW(u'~'), 0x1C0);
  EXPECT_EQ(VkKeyScanW(u'\u00E9'), -1);
}

}  // namespace
