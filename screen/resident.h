// What the resident screen stand-in offers the rest of this process: the
// handler on interrupt F3h and the input source that DOS's console and the
// BIOS keyboard read from (the same one the driver's mouse comes from).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doors/vector.h"
#include "screen/input.h"
#include "screen/quiet_reads.h"

namespace screen {

// Each of these is one input read (it counts for the script's `polls` steps).
// peek_key: a key is waiting; it is not taken. It is asked before every
// printed character, so it comes inline over a plain number
// (peek_key_code) that needs no trip through memory to test.
inline std::optional<KeyCode> peek_key() {
  const std::uint32_t code = peek_key_code();
  if (code == 0) return std::nullopt;
  return static_cast<KeyCode>(code);
}
KeyCode read_key();                 // takes a key, waiting for one (each try is a read)
std::uint8_t shift_state();         // BIOS shift-state flags (8 = Alt alone)

// The program waits for a device other than the keyboard (a printer that
// takes nothing more just now): the terminal is read all the same, so that
// Ctrl-C still ends the program. Keys typed meanwhile wait for the program's
// next read; this is no input read of the program's (no script step counts
// it).
void read_terminal_while_waiting();

// The program stops drawing for a while: it is about to start a child and
// wait for it. What it drew is shown now (otherwise it is shown at the
// program's next input read, at most every 20 ms while it keeps drawing).
void present_now();

// The process is about to be replaced by another program (overlay start):
// write what a program's end writes (dumps, trace) and leave the state to the
// successor.
void before_overlay();

// Program text for standard output or standard error (or a handle made from
// them): bytes to a file or a pipe go out as they stand; on a terminal,
// control characters other than CR, LF, TAB and BS are shown visibly (^[),
// and while the chain's screen is up on that terminal the text is held, in
// order, and written to the normal screen once the screen is handed back.
void console_write(int fd, std::string_view text);

// The process waits for its child `pid` (`child_fd`: a process descriptor
// of it, or -1): up to `timeout_ms`, reading the terminal meanwhile where
// the child does not, so that keys typed wait in order and Ctrl-C
// interrupts the child as a terminal does its foreground job.
void wait_for_child(int pid, int child_fd, int timeout_ms);

// Nothing is to be served while this process waits for a child (no screen,
// or nobody watches it): the wait may simply block until the child ends.
bool child_wait_serves_nothing();

// The file of the running program as the system names it (empty when it
// cannot tell): asked once a process, the driver and the program's own
// path both want it.
const std::string& running_program_file();

}  // namespace screen
