// What the frontend paints outside its drawing: the text the programs wrote
// while the screen was up, onto the normal screen once it is back.
#pragma once

#include "screen/terminal_share.h"

namespace screen::tty {

// What the programs wrote while the screen was up, onto the normal screen.
// Async-signal-safe.
void write_held(int fd, TerminalShare& t) noexcept;

}  // namespace screen::tty
