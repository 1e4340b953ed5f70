/*
 * Binds Control+Mod1 plus a letter as a hot key for the whole X11 desktop, and calls the given
 * callback when it is pressed. Register reaches the X connection through Qt and reads the keyboard
 * mapping to turn each of cHotKeyLetters into a keycode. It keeps the first letter whose grab on
 * the root window succeeds in every lock variant, and FHint then names that letter or says no key
 * is offered. While a grab is held, the object filters Qt's native events. A matching press waits,
 * on a timer, until the modifiers are released before the callback runs. Unregister, which
 * Register and the destructor also call, stops the timer, removes the filter and ungrabs.
 */
#include "Zolvane/Qt/uclsGlobalHotKey.h"

#include <QGuiApplication>

#include <array>
#include <cctype>
#include <cstdlib>

#include "Zolvane/Qt/ucstTaskTreeAndHooksMessages.h"

#if MORVANE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace Vesk {

namespace {

// IsHotKeyPress checks for exactly these two among Shift, Control, Mod1 and Mod4, so adding Shift
// or Mod4 to the chord does not count.
constexpr uint16_t cHotKeyModifiers = cXControlMask | cXMod1Mask;
// The same key with Caps Lock or Num Lock on: X delivers a grab only for the exact modifiers.
constexpr std::array<uint16_t, 4> cLockVariants{0, cXLockMask, cXMod2Mask, cXLockMask | cXMod2Mask};
// Checked every 50 ms, at most 100 times.
constexpr int cReleaseCheckInterval = 50;
// The first check is immediate, so at most 99 timer ticks follow, about 5 s. After that the
// callback runs even with keys still held.
constexpr int cReleaseChecks = 100;

}  // namespace

TGlobalHotKey::TGlobalHotKey(std::function<void()> OnHotKey) : FOnHotKey(std::move(OnHotKey)) {
  FReleaseWait.setInterval(cReleaseCheckInterval);
  // The timer repeats until stopped, so each timeout is one more check.
  QObject::connect(&FReleaseWait, &QTimer::timeout, [this] { CheckModifiersReleased(); });
}

TGlobalHotKey::~TGlobalHotKey() { Unregister(); }

bool TGlobalHotKey::IsHotKeyPress(uint16_t State, uint8_t Detail, uint8_t Keycode) noexcept {
  constexpr uint16_t Relevant = cXShiftMask | cXControlMask | cXMod1Mask | cXMod4Mask;
  // The lock masks are left out of Relevant, so a press with Caps Lock or Num Lock on still
  // matches. A Keycode of 0 means nothing is grabbed and never matches.
  return Keycode != 0 && Detail == Keycode && (State & Relevant) == cHotKeyModifiers;
}

uint8_t TGlobalHotKey::KeycodeOfLetter(const uint32_t* Keysyms, int Count, int KeysymsPerKeycode,
                                       uint8_t MinKeycode, char16_t Letter) noexcept {
  // A result of 0 means no key: no map, a bad row width, or a letter outside ASCII.
  if (!Keysyms || KeysymsPerKeycode <= 0 || Letter > 0x7F) return 0;
  // The keysyms of Latin letters are their ASCII codes.
  const uint32_t Upper = uint32_t(std::toupper(int(Letter))), Lower = uint32_t(std::tolower(int(Letter)));
  for (int I = 0; I < Count; ++I)
    if (Keysyms[I] == Upper || Keysyms[I] == Lower) {
      // The map holds KeysymsPerKeycode entries per keycode, starting at MinKeycode. With 4 per
      // keycode and MinKeycode 8, entry 42 is keycode 8 + 42/4 = 18.
      const int Keycode = MinKeycode + I / KeysymsPerKeycode;
      return Keycode <= 255 ? uint8_t(Keycode) : 0;
    }
  return 0;
}

bool TGlobalHotKey::Register() {
  Unregister();
  auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!X11 || !X11->connection()) {
    FHint = SHotKeyNotOffered;
    return false;
  }
#if MORVANE_HAVE_XCB
  xcb_connection_t* Connection = X11->connection();
  const xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(xcb_get_setup(Connection));
  // Only the first screen's root is grabbed. The filter is installed after a successful grab, and
  // FFiltering records that Unregister must remove it.
  if (!Screens.rem || !Register(Connection, Screens.data->root)) return false;
  qGuiApp->installNativeEventFilter(this);
  FFiltering = true;
  return true;
#else
  FHint = SHotKeyNotOffered;
  return false;
#endif
}

bool TGlobalHotKey::Register(xcb_connection_t* Connection, uint32_t RootWindow) {
  Unregister();
  FHint = UnicodeString();
#if MORVANE_HAVE_XCB
  if (!Connection || xcb_connection_has_error(Connection)) {
    FHint = SHotKeyNotOffered;
    return false;
  }
  FConnection = Connection;
  FRoot = RootWindow;
  const xcb_setup_t* Setup = xcb_get_setup(Connection);
  // The request covers every keycode from min to max, that is max - min + 1 of them.
  xcb_get_keyboard_mapping_reply_t* Mapping = xcb_get_keyboard_mapping_reply(
      Connection,
      xcb_get_keyboard_mapping(Connection, Setup->min_keycode,
                               uint8_t(Setup->max_keycode - Setup->min_keycode + 1)),
      nullptr);
  if (Mapping) {
    const xcb_keysym_t* Keysyms = xcb_get_keyboard_mapping_keysyms(Mapping);
    const int Count = xcb_get_keyboard_mapping_keysyms_length(Mapping);
    // Letters are tried in the order of cHotKeyLetters, and the first one that grabs wins.
    for (char16_t Letter : cHotKeyLetters) {
      const uint8_t Keycode =
          KeycodeOfLetter(Keysyms, Count, Mapping->keysyms_per_keycode, Setup->min_keycode, Letter);
      if (Keycode && Grab(Keycode)) {
        FKeycode = Keycode;
        FLetter = Letter;
        const char16_t Text[2] = {Letter, 0};
        FHint = Format(SHotKeyHint, {UnicodeString(Text)});
        break;
      }
    }
    // The xcb reply belongs to the caller and is freed with free.
    std::free(Mapping);
  }
  // Without a grab the connection is dropped, so a later Unregister sends no ungrab, and FHint
  // stays empty.
  if (!FKeycode) FConnection = nullptr;
  return FKeycode != 0;
#else
  FHint = SHotKeyNotOffered;
  return false;
#endif
}

// All lock variants or none: a letter another client holds in one of them is passed over.
bool TGlobalHotKey::Grab(uint8_t Keycode) {
#if MORVANE_HAVE_XCB
  for (int I = 0; I < int(cLockVariants.size()); ++I) {
    const xcb_void_cookie_t Cookie =
        xcb_grab_key_checked(FConnection, 0, FRoot, uint16_t(cHotKeyModifiers | cLockVariants[size_t(I)]),
                             Keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* Error = xcb_request_check(FConnection, Cookie)) {
      std::free(Error);
      Ungrab(Keycode, I);
      return false;
    }
  }
  return true;
#else
  return false;
#endif
}

void TGlobalHotKey::Ungrab(uint8_t Keycode, int Count) {
#if MORVANE_HAVE_XCB
  for (int I = 0; I < Count; ++I)
    xcb_ungrab_key(FConnection, Keycode, FRoot, uint16_t(cHotKeyModifiers | cLockVariants[size_t(I)]));
  // No reply is awaited for an ungrab, so the flush sends the requests now.
  xcb_flush(FConnection);
#endif
}

void TGlobalHotKey::Unregister() {
  FReleaseWait.stop();
  if (FFiltering) {
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    FFiltering = false;
  }
  if (FKeycode && FConnection) Ungrab(FKeycode, int(cLockVariants.size()));
  FConnection = nullptr;
  FKeycode = 0;
  FLetter = 0;
}

bool TGlobalHotKey::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
#if MORVANE_HAVE_XCB
  if (!FKeycode || EventType != "xcb_generic_event_t") return false;
  const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
  // The high bit of response_type marks an event sent by another client; masking it lets such
  // presses match as well.
  if ((Event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  const auto* Press = static_cast<const xcb_key_press_event_t*>(Message);
  // Returning true consumes the press, so Qt does not see it.
  if (Press->event != FRoot || !IsHotKeyPress(Press->state, Press->detail, FKeycode)) return false;
  KeyPressed();
  return true;
#else
  return false;
#endif
}

void TGlobalHotKey::KeyPressed() {
  // Presses while the wait runs, such as key repeat, do not start a second wait or call.
  if (FReleaseWait.isActive()) return;  // still waiting for the keys of the last press
  FReleaseChecks = 0;
  CheckModifiersReleased();
}

void TGlobalHotKey::CheckModifiersReleased() {
  constexpr Qt::KeyboardModifiers Held =
      Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
  // The callback waits until Control, Alt, Shift and Meta are all up, so what it does starts
  // without the hot key's modifiers still held.
  const bool Released = (QGuiApplication::queryKeyboardModifiers() & Held) == Qt::NoModifier;
  if (!Released && ++FReleaseChecks < cReleaseChecks) {
    if (!FReleaseWait.isActive()) FReleaseWait.start();
    return;
  }
  FReleaseWait.stop();
  if (FOnHotKey) FOnHotKey();
}

}  // namespace Vesk
