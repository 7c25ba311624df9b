// What the programs of a chain that show the screen in one terminal must
// agree on: who took the terminal (and so gives it back), what it was like
// before, and whose drawing is on it now. It sits in the resident block, so
// plain values only.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

struct TerminalShare {
  // The process that put the terminal into the screen's modes (raw input,
  // alternate screen, mouse reports) and alone restores them; 0 when the
  // terminal is as it was found. A program started in its owner's place
  // keeps the process id and so the ownership.
  std::int32_t owner_pid = 0;
  // The process that drew last: any other one must repaint every cell,
  // because its own record of the terminal's contents is stale.
  std::int32_t presenter_pid = 0;
  // The keyboard enhancement flags were pushed and must be popped.
  std::uint8_t kitty_pushed = 0;
  std::uint8_t modes_saved = 0;  // `modes` holds the terminal's modes as found
  // The terminal's modes as the owner found them (the host's terminal-mode
  // record, copied byte for byte).
  alignas(8) std::array<unsigned char, 256> modes{};
};

}  // namespace screen
