// The global hot key: which presses count, how a letter is found in a keyboard mapping, no hot key on
// a display that is not X11, and real grabs on a private X server where Xvfb is installed.
#include "Zolvane/Qt/uclsGlobalHotKey.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"

#if MORVANE_HAVE_XCB
#include <xcb/xcb.h>
#endif
#if MORVANE_HAVE_XCB_XTEST
#include <xcb/xtest.h>
#endif

extern char** environ;

namespace Vesk {
namespace {

TEST(GlobalHotKey, APressCountsWithCtrlAndAltAndTheLocksOnly) {
  constexpr uint8_t Key = 46;
  const struct {
    uint16_t State;
    uint8_t Detail;
    bool Expected;
  } Cases[] = {
      {cXControlMask | cXMod1Mask, Key, true},
      {cXControlMask | cXMod1Mask | cXLockMask, Key, true},
      {cXControlMask | cXMod1Mask | cXMod2Mask | cXLockMask, Key, true},
      {cXControlMask | cXMod1Mask | cXShiftMask, Key, false},
      {cXControlMask | cXMod1Mask | cXMod4Mask, Key, false},
      {cXControlMask, Key, false},
      {cXMod1Mask, Key, false},
      {cXControlMask | cXMod1Mask, Key + 1, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TGlobalHotKey::IsHotKeyPress(C.State, C.Detail, Key), C.Expected)
        << C.State << " " << int(C.Detail);
  // Without a grabbed key nothing counts.
  EXPECT_FALSE(TGlobalHotKey::IsHotKeyPress(cXControlMask | cXMod1Mask, 0, 0));
}

TEST(GlobalHotKey, FindsTheKeycodeOfALetterInAKeyboardMapping) {
  // Two keysyms per keycode from keycode 8: 8 = "1 !", 9 = "p P", 10 = "l L", 11 = only "A".
  const uint32_t Mapping[] = {'1', '!', 'p', 'P', 'l', 'L', 'A', 0};
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(Mapping, 8, 2, 8, u'P'), 9);
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(Mapping, 8, 2, 8, u'l'), 10);
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(Mapping, 8, 2, 8, u'A'), 11);
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(Mapping, 8, 2, 8, u'Q'), 0);
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(Mapping, 8, 2, 8, u'\u00C4'), 0);
  EXPECT_EQ(TGlobalHotKey::KeycodeOfLetter(nullptr, 0, 2, 8, u'P'), 0);
}

// The tests run on the offscreen platform: no X11, so no hot key, and the hint says why.
TEST(GlobalHotKey, IsNotOfferedWithoutX11) {
  if (QGuiApplication::platformName() == "xcb") GTEST_SKIP() << "running on X11";
  int Presses = 0;
  TGlobalHotKey Key([&] { ++Presses; });
  EXPECT_FALSE(Key.Register());
  EXPECT_FALSE(Key.IsRegistered());
  EXPECT_EQ(Key.Letter(), 0);
  EXPECT_EQ(Key.Hint(), UnicodeString(SHotKeyNotOffered));
  EXPECT_FALSE(Key.Register(nullptr, 0));
  EXPECT_EQ(Key.Hint(), UnicodeString(SHotKeyNotOffered));
}

#if MORVANE_HAVE_XCB

// A private X server for one test, on the first free display (-displayfd), gone with the object.
class TXvfb {
 public:
  TXvfb() {
    const char* Program = "/usr/bin/Xvfb";
    if (access(Program, X_OK) != 0) return;
    int Fds[2];
    if (pipe(Fds) != 0) return;
    fcntl(Fds[0], F_SETFD, FD_CLOEXEC);
    const std::string WriteFd = std::to_string(Fds[1]);
    const char* Argv[] = {Program,   "-displayfd", WriteFd.c_str(), "-nolisten", "tcp",
                          "-screen", "0",          "320x200x24",    nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const int Spawned = posix_spawn(&FPid, Program, &Actions, nullptr, const_cast<char**>(Argv), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Fds[1]);
    if (Spawned != 0) {
      FPid = 0;
      close(Fds[0]);
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string Number;
    pollfd P{Fds[0], POLLIN, 0};
    char C;
    while (poll(&P, 1, 10000) > 0 && read(Fds[0], &C, 1) == 1 && C != '\n') Number += C;
    close(Fds[0]);
    if (!Number.empty()) FDisplay = ":" + Number;
  }
  ~TXvfb() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  const std::string& Display() const noexcept { return FDisplay; }

 private:
  pid_t FPid = 0;
  std::string FDisplay;
};

// A client of the server: its root window and the keycodes of letters.
struct TXClient {
  xcb_connection_t* C;
  xcb_window_t Root = 0;
  explicit TXClient(const std::string& Display) : C(xcb_connect(Display.c_str(), nullptr)) {
    if (!xcb_connection_has_error(C)) Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
  }
  ~TXClient() { xcb_disconnect(C); }
  uint8_t Keycode(char16_t Letter) const {
    const xcb_setup_t* S = xcb_get_setup(C);
    xcb_get_keyboard_mapping_reply_t* M = xcb_get_keyboard_mapping_reply(
        C, xcb_get_keyboard_mapping(C, S->min_keycode, uint8_t(S->max_keycode - S->min_keycode + 1)),
        nullptr);
    if (!M) return 0;
    const uint8_t K = TGlobalHotKey::KeycodeOfLetter(xcb_get_keyboard_mapping_keysyms(M),
                                                     xcb_get_keyboard_mapping_keysyms_length(M),
                                                     M->keysyms_per_keycode, S->min_keycode, Letter);
    free(M);
    return K;
  }
  // Another program's grab of Ctrl+Alt+Letter; False when someone holds it already.
  bool Grab(char16_t Letter) const {
    xcb_generic_error_t* E =
        xcb_request_check(C, xcb_grab_key_checked(C, 0, Root, cXControlMask | cXMod1Mask, Keycode(Letter),
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool Free = E == nullptr;
    free(E);
    return Free;
  }
};

TEST(GlobalHotKey, GrabsTheFirstFreeLetterOnAnX11Server) {
  TXvfb Server;
  if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb to start";
  TXClient Other(Server.Display()), Ours(Server.Display());
  ASSERT_FALSE(xcb_connection_has_error(Other.C));
  ASSERT_FALSE(xcb_connection_has_error(Ours.C));
  ASSERT_TRUE(Other.Grab(u'P'));

  int Presses = 0;
  TGlobalHotKey Key([&] { ++Presses; });
  ASSERT_TRUE(Key.Register(Ours.C, Ours.Root));
  EXPECT_EQ(Key.Letter(), u'L');
  EXPECT_EQ(Key.Hint(), u"<CTRL><ALT><L>"_us);
  // Held by us now, also with Caps Lock on.
  EXPECT_FALSE(Other.Grab(u'L'));

  // A press of the key as the server reports it, and one of another key.
  xcb_key_press_event_t Press{};
  Press.response_type = XCB_KEY_PRESS;
  Press.event = Ours.Root;
  Press.root = Ours.Root;
  Press.detail = Ours.Keycode(u'L');
  Press.state = cXControlMask | cXMod1Mask | cXLockMask;
  EXPECT_TRUE(Key.nativeEventFilter("xcb_generic_event_t", &Press, nullptr));
  EXPECT_EQ(Presses, 1);
  Press.detail = Ours.Keycode(u'P');
  EXPECT_FALSE(Key.nativeEventFilter("xcb_generic_event_t", &Press, nullptr));
  EXPECT_EQ(Presses, 1);

  // Released: another program can have it.
  Key.Unregister();
  EXPECT_FALSE(Key.IsRegistered());
  EXPECT_TRUE(Other.Grab(u'L'));

  // Every letter taken: no hot key and no hint.
  for (char16_t Letter : cHotKeyLetters) Other.Grab(Letter);
  EXPECT_FALSE(Key.Register(Ours.C, Ours.Root));
  EXPECT_EQ(Key.Letter(), 0);
  EXPECT_TRUE(Key.Hint().IsEmpty());
}

#endif

#if MORVANE_HAVE_XCB_XTEST

// The keycode of a keysym on the application's display, 0 when none.
uint8_t KeycodeOf(xcb_connection_t* C, uint32_t Keysym) {
  const xcb_setup_t* S = xcb_get_setup(C);
  xcb_get_keyboard_mapping_reply_t* M = xcb_get_keyboard_mapping_reply(
      C, xcb_get_keyboard_mapping(C, S->min_keycode, uint8_t(S->max_keycode - S->min_keycode + 1)), nullptr);
  if (!M) return 0;
  const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(M);
  uint8_t Result = 0;
  for (int I = 0; I < xcb_get_keyboard_mapping_keysyms_length(M) && !Result; ++I)
    if (Syms[I] == Keysym) Result = uint8_t(S->min_keycode + I / M->keysyms_per_keycode);
  free(M);
  return Result;
}

// Only with the application on X11 (ctest runs it under xvfb-run): the key is grabbed on the
// application's own display, and a press of Ctrl+Alt+letter made through XTest, while no window of the
// application has the focus, reaches the handler once the keys are up again.
TEST(GlobalHotKeyOnX11, ARealPressReachesTheHandlerAfterTheKeysAreReleased) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the application on X11";
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(X11, nullptr);
  xcb_connection_t* C = X11->connection();
  int Presses = 0;
  TGlobalHotKey Key([&] { ++Presses; });
  ASSERT_TRUE(Key.Register());
  EXPECT_EQ(Key.Letter(), u'P');
  EXPECT_EQ(Key.Hint(), u"<CTRL><ALT><P>"_us);

  const uint8_t Control = KeycodeOf(C, 0xFFE3), Alt = KeycodeOf(C, 0xFFE9), P = KeycodeOf(C, 'p');
  ASSERT_TRUE(Control && Alt && P);
  const auto Fake = [&](uint8_t Type, uint8_t Keycode) {
    xcb_test_fake_input(C, Type, Keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  Fake(XCB_KEY_PRESS, Control);
  Fake(XCB_KEY_PRESS, Alt);
  Fake(XCB_KEY_PRESS, P);
  Fake(XCB_KEY_RELEASE, P);
  Fake(XCB_KEY_RELEASE, Alt);
  Fake(XCB_KEY_RELEASE, Control);
  xcb_flush(C);
  QElapsedTimer Clock;
  Clock.start();
  while (Presses == 0 && Clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(Presses, 1);

  // Another key with the same modifiers is not ours.
  const uint8_t Q = KeycodeOf(C, 'q');
  Fake(XCB_KEY_PRESS, Control);
  Fake(XCB_KEY_PRESS, Alt);
  Fake(XCB_KEY_PRESS, Q);
  Fake(XCB_KEY_RELEASE, Q);
  Fake(XCB_KEY_RELEASE, Alt);
  Fake(XCB_KEY_RELEASE, Control);
  xcb_flush(C);
  Clock.restart();
  while (Clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(Presses, 1);
}

#endif

}  // namespace
}  // namespace Vesk
