// Terminal bytes in, PC keyboard and mouse events out: a pure decoder, so
// that every escape sequence a terminal may send is tested in one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace screen {

struct InputEvent {
  enum class Kind : std::uint8_t {
    key,             // `key`: scan code high, ASCII low, as BIOS service 0 gives it
    mouse,           // `action` at cell (`col`, `row`), `button`, `mods`
    modifier,        // a modifier key alone went down or up (kitty protocol): `shift_bit`, `pressed`
    alt_tap,         // the fallback for Alt pressed and released alone
    kitty_supported  // the terminal answered the kitty keyboard query
  };
  enum class MouseAction : std::uint8_t { press, release, drag, move, wheel_up, wheel_down };

  Kind kind = Kind::key;
  std::uint16_t key = 0;
  MouseAction action = MouseAction::press;
  int col = 0, row = 0;        // cells from 0
  std::uint8_t button = 0;     // 0 left, 1 middle, 2 right; 3 = unknown (legacy release)
  std::uint8_t mods = 0;       // BIOS shift-state bits: 1|2 Shift, 4 Ctrl, 8 Alt
  std::uint8_t shift_bit = 0;  // for `modifier`: the BIOS bit of that key
  bool pressed = false;

  bool operator==(const InputEvent&) const = default;
};

struct DecodeResult {
  std::vector<InputEvent> events;
  std::size_t consumed = 0;  // bytes of the input that the events account for
};

// The key that stands in for Alt pressed and released alone where the
// terminal cannot tell modifier events: F10.
inline constexpr std::uint16_t kAltFallbackKey = 68 << 8;

// Decodes as much of `bytes` as forms whole sequences. An escape sequence cut
// off at the end is left unconsumed, unless `final` is set (no more bytes came
// within the Esc delay): then a lone ESC is the Esc key.
DecodeResult decode_terminal_input(std::string_view bytes, bool final);

}  // namespace screen
