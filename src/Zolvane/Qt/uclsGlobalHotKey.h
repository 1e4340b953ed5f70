// The window's global hot key: Ctrl+Alt and the first letter of cHotKeyLetters that no other client
// of the X server holds, grabbed on the root window, so that the key reaches the window (to start or
// resume a run) while another program has the focus. On a display that is not X11 no hot key is
// offered and the hint says so; when every letter is taken there is none and the hint stays empty.
//
// A press is passed on once Ctrl, Alt, Shift and the logo keys are up again (at most about five
// seconds later), so the keys still held do not reach what the run then does. Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <functional>
#include <string_view>

#include "Platform/Core/SysUtils.h"

struct xcb_connection_t;

namespace Vesk {

// Tried in this order.
inline constexpr std::u16string_view cHotKeyLetters = u"PLAYTHISCRQWEYUIDFGJKZXVBNM";

// Modifier bits of an X key event.
inline constexpr uint16_t cXShiftMask = 0x01, cXLockMask = 0x02, cXControlMask = 0x04, cXMod1Mask = 0x08,
                          cXMod2Mask = 0x10, cXMod4Mask = 0x40;

class TGlobalHotKey final : public QAbstractNativeEventFilter {
 public:
  // OnHotKey runs on the main thread for each press of the key.
  explicit TGlobalHotKey(std::function<void()> OnHotKey);
  ~TGlobalHotKey() override;
  TGlobalHotKey(const TGlobalHotKey&) = delete;
  TGlobalHotKey& operator=(const TGlobalHotKey&) = delete;

  // Grabs the key on the application's X11 display; False where there is none or no letter is free.
  bool Register();
  // Grabs the key on a connection of one's own (its events do not reach the application's filter).
  bool Register(xcb_connection_t* Connection, uint32_t RootWindow);
  void Unregister();

  bool IsRegistered() const noexcept { return FKeycode != 0; }
  // The letter held with Ctrl and Alt, 0 without a hot key.
  char16_t Letter() const noexcept { return FLetter; }
  // The hint of the Execute action: "<CTRL><ALT><P>", why none is offered, or empty.
  const UnicodeString& Hint() const noexcept { return FHint; }

  // A press of Keycode with Ctrl and Alt and no other modifier but Caps Lock and Num Lock.
  static bool IsHotKeyPress(uint16_t State, uint8_t Detail, uint8_t Keycode) noexcept;
  // The keycode whose keysyms include the letter (either case), 0 when none: Keysyms holds
  // KeysymsPerKeycode entries for each keycode from MinKeycode on, Count entries in all.
  static uint8_t KeycodeOfLetter(const uint32_t* Keysyms, int Count, int KeysymsPerKeycode,
                                 uint8_t MinKeycode, char16_t Letter) noexcept;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

 private:
  bool Grab(uint8_t Keycode);
  void Ungrab(uint8_t Keycode, int Count);
  void KeyPressed();
  void CheckModifiersReleased();

  std::function<void()> FOnHotKey;
  xcb_connection_t* FConnection = nullptr;
  uint32_t FRoot = 0;
  uint8_t FKeycode = 0;
  char16_t FLetter = 0;
  UnicodeString FHint;
  bool FFiltering = false;
  QTimer FReleaseWait;
  int FReleaseChecks = 0;
};

}  // namespace Vesk
