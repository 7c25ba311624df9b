// What the resident screen stand-in offers the rest of this process: the
// handler on interrupt F3h and the input source that DOS's console and the
// BIOS keyboard read from (the same one the driver's mouse comes from).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/driver.h"
#include "screen/input.h"

namespace screen {

// The handler of interrupt F3h in this process. It joins the resident state
// that the calling program left (if any) on first use.
common::Driver& resident_driver();

// Each of these is one input read (it counts for the script's `polls` steps).
// peek_key: a key is waiting; it is not taken. It is asked before every
// printed character, so it comes inline over a plain number (the key plus
// kKeyWaiting, 0 when none) that needs no trip through memory to test.
inline constexpr std::uint32_t kKeyWaiting = 0x10000;
std::uint32_t peek_key_code();
inline std::optional<KeyCode> peek_key() {
  const std::uint32_t code = peek_key_code();
  if (code == 0) return std::nullopt;
  return static_cast<KeyCode>(code);
}
KeyCode read_key();                 // takes a key, waiting for one (each try is a read)
std::uint8_t shift_state();         // BIOS shift-state flags (8 = Alt alone)

// The program did work other than reading input (a file or printer write):
// its polls are not idle and must not be slowed.
void note_activity() noexcept;

// The program waits for a device other than the keyboard (a printer that
// takes nothing more just now): the terminal is read all the same, so that
// Ctrl-C still ends the program. Keys typed meanwhile wait for the program's
// next read; this is no input read of the program's (no script step counts
// it).
void read_terminal_while_waiting();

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

}  // namespace screen
