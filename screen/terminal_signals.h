// The terminal's signal path: the ending signals give the terminal back,
// a stop (SIGTSTP) gives it back until the program continues, and a resize
// or a continue is noted for the next poll. A handler may use only
// async-signal-safe calls, so what it writes is prepared beforehand. One
// terminal per process: this is process state by nature, reached by the
// handlers and by the frontend that arms them.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <sys/types.h>

#include "screen/terminal_share.h"

namespace screen::tty {

struct SignalRestore {
  int in_fd = -1, out_fd = -1;
  TerminalShare* chain = nullptr;
  std::array<char, 512> bytes{};  // mouse off, plain attributes, cursor on, main screen
  std::size_t length = 0;
  std::array<char, 512> take{};   // the screen's modes again: second screen, cursor off, mouse on
  std::size_t take_length = 0;
  pid_t parent = 0;  // this process's parent when the frontend was made
};
extern SignalRestore g_restore;
extern volatile sig_atomic_t g_armed;      // g_restore is complete and this process takes part in the terminal
extern volatile sig_atomic_t g_resized;    // SIGWINCH came
extern volatile sig_atomic_t g_continued;  // SIGCONT came: what was drawn may be gone

// Installs the handlers, once a process: a signal the program ignores stays
// ignored.
void install_handlers();

}  // namespace screen::tty
