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

  // The terminal device (st_rdev) the owner took; 0 when none is taken.
  std::uint64_t device = 0;
  // Counts the owner's takings of the terminal (at the start and after a
  // stop by SIGTSTP): a frontend that saw another count repaints everything,
  // as what it drew is gone.
  std::uint32_t takings = 0;
  // The process that last read the terminal's input. A program waiting for
  // a child reads the terminal only while no other live process does, so
  // that no two decoders split one escape sequence between them.
  std::int32_t reader_pid = 0;

  // Text the programs wrote to this terminal while the screen was up (with
  // its control characters already made visible), in the order written, for
  // the normal screen once the owner gives the terminal back. What did not
  // fit is counted, and the count is told after it.
  std::uint32_t held_length = 0;
  std::uint32_t held_dropped = 0;
  std::array<char, 16384> held{};
};

}  // namespace screen
