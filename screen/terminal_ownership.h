// Taking the terminal and giving it back: the modes a taking puts on, and
// who gives the terminal back. What the signal path uses here is
// async-signal-safe.
#pragma once

#include <pthread.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doors/signal_hub.h"
#include "doors/write_all.h"
#include "screen/terminal_share.h"

namespace screen::tty {

// Mouse: button-event tracking (presses, drags and releases; a mouse merely
// moved leaves the pointer where the program put it, as a PC mouse at rest
// does) with the SGR encoding; a terminal without SGR falls back to the
// legacy bytes, which the decoder reads as well.
inline constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// The keyboard protocol: the query, and the flags pushed when it is answered
// (1 disambiguate, 2 report releases, 8 every key as a sequence, which is
// what reports a modifier key pressed alone).
inline constexpr std::string_view kKittyQuery = "\x1b[?u";
inline constexpr std::string_view kKittyPush = "\x1b[>11u";
inline constexpr std::string_view kKittyPop = "\x1b[<u";

static_assert(sizeof(termios) <= sizeof(TerminalShare::modes), "the saved modes must fit the shared record");

// The terminal's modes as found, made raw for the screen. A read waits for
// a byte (MIN 1, TIME 0), so that a shell that gets the terminal in these
// modes before they are given back waits for a key rather than reading an
// end of file; the frontend reads a description of its own that does not.
termios raw_modes(termios t);

// While it lives, this thread may set the terminal's modes and drop its
// input from a background process group: a program of the chain left there
// (its caller killed, the shell in front again) must still give the
// terminal back, which SIGTTOU would stop or, in an orphaned group, refuse.
// Async-signal-safe.
struct AnyGroupMayGiveBack : doors::signals::SignalsHeld {
  AnyGroupMayGiveBack() noexcept : SignalsHeld({SIGTTOU}) {}
};

// Async-signal-safe.
using doors::write_all;

// Async-signal-safe: decimal digits of `v` at the end of `buf`; returns the first.
char* digits(char* end, std::uint64_t v) noexcept;

// The process has ended (a zombie not yet waited for counts as ended) or
// never was. Async-signal-safe.
bool process_gone(std::int32_t pid) noexcept;

// This process gives the terminal back: it owns it, or its owner is gone
// (killed, or ended without its handlers) and this one is still here.
// Async-signal-safe.
bool gives_back(const TerminalShare& t) noexcept;

}  // namespace screen::tty
