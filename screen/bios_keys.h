// The keys of the PC keyboard as BIOS service 0 gives them (scan code high,
// ASCII low), by the modifiers held: one table with a column per modifier,
// read by every frontend (the window from its key presses and modifier
// state, the terminal decoder from the modifiers its escape sequences carry).
#pragma once

#include <cstdint>
#include <optional>

#include "screen/input.h"

namespace screen {

// BIOS shift-state flags (service 2).
inline constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                              kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40;

// The keys that give no ASCII character of their own.
enum class PcKey : std::uint8_t {
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  up, down, left, right, home, end, page_up, page_down, insert, del,
  enter, escape, tab, backspace,
};

// The code of `key` with the modifiers in `shift` (BIOS flags; Alt wins
// over Ctrl, Ctrl over Shift, as the BIOS checks them); nullopt where the
// BIOS gives nothing for that combination.
std::optional<KeyCode> bios_key(PcKey key, std::uint8_t shift) noexcept;

// The code of a character key (`ascii` as the unshifted US key types it,
// 'a' for A) with Alt or Ctrl held: Alt gives ASCII 0 and the key's scan
// code (the digit row and - = have Alt codes of their own), Ctrl a letter's
// control code. nullopt when neither modifier changes the key (the typed
// character is taken as it comes).
std::optional<KeyCode> bios_modified_char(char ascii, std::uint8_t shift) noexcept;

// The PC scan code of the key that types `ascii` on a US keyboard (0 if none).
std::uint8_t scan_code_for(unsigned char ascii) noexcept;

// What the US key that types `ascii` unshifted types with Shift ('1' gives
// '!', 'a' gives 'A'); `ascii` itself where Shift changes nothing.
char shifted_char(char ascii) noexcept;

}  // namespace screen
