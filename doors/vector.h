// The door to the resident screen driver: one register block, one entry point
// (the stand-in of software interrupt F3h) and an interrupt vector that a test
// may point at a driver of its own.
#pragma once

#include <cstdint>

#include "doors/regs.h"

namespace doors {

// Whatever sits on interrupt F3h. The resident screen stand-in is the one
// there at start; tests install a recorder.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void interrupt(Regs& regs) = 0;
};

// The resident screen stand-in's entry, defined by it: the driver on the
// vector while no other is installed. Entered directly, without a virtual
// call, so that a read that changes nothing (the mouse read before every
// printed character) costs next to nothing; link-time optimisation inlines
// that part where the driver is called.
void resident_interrupt(Regs& regs);

// Points the vector at `driver` and returns what it pointed at before;
// nullptr stands for the resident stand-in, both ways. The caller keeps
// `driver` alive while it is installed.
Driver* set_driver(Driver* driver) noexcept;

namespace detail {
// The interrupt vector: nullptr stands for the resident stand-in.
inline Driver* vector_f3 = nullptr;
}  // namespace detail

// The vector holds the resident stand-in.
inline bool resident_on_vector() noexcept { return detail::vector_f3 == nullptr; }

// The software interrupt itself.
[[gnu::always_inline]] inline void call_driver(Regs& regs) {
  if (detail::vector_f3) [[unlikely]] {
    detail::vector_f3->interrupt(regs);
  } else {
    resident_interrupt(regs);
  }
}

// A stand-in extension, which no DOS driver had (doc/layout.md, "quiet
// polls"). A poll is what a printer's loop asks before each character: the
// cancel test (a 62h and a key test), made after a write to the printer,
// and, when `text` is given, the 47h of that zero-ended text at `text_at`
// (BX) after it. Of the next `polls` polls, the number the driver can
// answer now, each exactly as it would answer it then: no key waits, no
// button is held, the text would draw nothing new, and nothing can change
// that before the last of them. Those polls count as made (the script's
// steps, the driver's counters) and the caller does not make them; 0: make
// each one. A driver a test installs answers none.
std::uint64_t resident_quiet_polls(std::uint64_t polls, std::uint16_t text_at, const char* text) noexcept;
inline std::uint64_t take_quiet_polls(std::uint64_t polls, std::uint16_t text_at = 0,
                                      const char* text = nullptr) noexcept {
  return detail::vector_f3 ? 0 : resident_quiet_polls(polls, text_at, text);
}

}  // namespace doors
