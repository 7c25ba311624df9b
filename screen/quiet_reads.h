// The input reads that the printers make before every character, done where
// they are called. While such a read can change nothing but counters (a
// headless chain whose script is over, no trace to write, the screen up and
// shown as it is), the resident driver leaves here what the read needs: the
// chain's devices in the resident block, read in place. Every other read,
// and every other call, takes the driver's full path.
#pragma once

#include <cstdint>

#include "common/regs.h"
#include "screen/input.h"

namespace screen {

// After this many input reads in a row with no other driver or platform call
// and no input moving, the program is idle and each further read first waits
// a little for input (the full path does that).
inline constexpr int kIdleReads = 32;

struct QuietReads {
  // The chain's devices while reads are quiet; nullptr: they are not.
  Input* input = nullptr;
  // The chain's screen in the resident block: a read presents what was
  // drawn since this program's frontend last showed it (the full path).
  const std::uint8_t* screen_up = nullptr;
  const std::uint64_t* drawings = nullptr;
  std::uint64_t presented = 0;  // the chain's drawing count when this frontend last presented
  bool has_mouse = true;
  int idle_reads = 0;  // input reads in a row with nothing else done, at most kIdleReads
};

// This process's; the resident driver keeps it up to date (one thread).
inline QuietReads quiet_reads;

inline bool read_is_quiet() noexcept {
  const QuietReads& q = quiet_reads;
  return q.input && q.idle_reads < kIdleReads && *q.screen_up && *q.drawings == q.presented;
}

// The program did work other than reading input (a file or printer write):
// its polls are not idle and must not be slowed.
inline void note_activity() noexcept { quiet_reads.idle_reads = 0; }

// The full path of the resident driver.
void resident_call(common::Regs& regs);

// 62h when it is quiet: AX the buttons, CX and DX the pointer, BX 0.
inline void quiet_mouse_read(common::Regs& r) noexcept {
  QuietReads& q = quiet_reads;
  Input& in = *q.input;
  ++in.reads;
  ++in.mouse_reads;
  ++q.idle_reads;
  const MouseState m = q.has_mouse ? in.mouse : MouseState{};
  r.ax = m.buttons;
  r.bx = 0;
  r.cx = m.x;
  r.dx = m.y;
}

// The resident driver on interrupt F3h.
inline void resident_interrupt(common::Regs& r) {
  if (r.ah() == 0x62 && read_is_quiet()) {
    quiet_mouse_read(r);
  } else {
    resident_call(r);
  }
}

// Is a key waiting: the key plus kKeyWaiting, 0 when none; it is not taken.
// One input read.
inline constexpr std::uint32_t kKeyWaiting = 0x10000;
std::uint32_t peek_key_code_full();
inline std::uint32_t peek_key_code() {
  if (!read_is_quiet()) return peek_key_code_full();
  Input& in = *quiet_reads.input;
  ++in.reads;
  ++quiet_reads.idle_reads;
  return in.key_count == 0 ? 0 : kKeyWaiting | in.keys[in.key_first];
}

}  // namespace screen
