// The input reads that the printers make before every character, done where
// they are called. While such a read can change nothing but counters (a
// headless chain whose script is over, or a terminal or window between two
// looks at it; no trace to write, the screen up and shown as it is), the
// resident driver leaves here what the read needs: the chain's devices in
// the resident block, read in place. Every other read, and every other call,
// takes the driver's full path.
#pragma once

#include <cstdint>

#include <array>
#include <cstddef>
#include <cstring>

#include "common/regs.h"
#include "screen/input.h"
#include "screen/virtual_screen.h"

namespace screen {

// After this many input reads in a row with no other driver or platform call
// and no input moving, the program is idle and each further read first waits
// a little for input (the full path does that).
inline constexpr int kIdleReads = 32;

inline constexpr std::uint64_t kNeverQuiet = UINT64_MAX;
// What the pointers below show before the chain is joined.
inline constexpr std::uint8_t kNoScreen = 0;
inline constexpr std::uint64_t kNoDrawings = 0;
inline constexpr MouseState kNoMouse{};

struct QuietReads {
  // The chain's devices once reads can be quiet (headless, the script over,
  // no trace); nullptr before.
  Input* input = nullptr;
  // The chain's screen in the resident block: a read presents what was
  // drawn since this program's frontend last showed it (the full path).
  // Starting and stopping the screen count as drawings too.
  const std::uint8_t* screen_up = &kNoScreen;
  const std::uint64_t* drawings = &kNoDrawings;
  std::uint64_t presented = 0;  // the chain's drawing count when this frontend last presented
  // Reads are quiet while the chain's drawing count is this: the one at
  // which the full path last found the screen up (and headless, presented),
  // with `input` set. kNeverQuiet otherwise.
  std::uint64_t quiet_at = kNeverQuiet;
  // The chain's mouse; without one, a mouse that never moves (kNoMouse).
  const MouseState* mouse = &kNoMouse;
  // With a frontend that is looked at every so often (a terminal, a
  // window): the countdown of the gate that asks it, which a quiet read
  // counts down as the full path would, and reads are quiet only while it
  // stays above 0. Such reads also keep the chain's read counters. nullptr
  // headless, where the script is over and the counters pace nothing.
  std::int32_t* gate = nullptr;
  // With such a frontend, while what was drawn waits to be shown: the
  // countdown of the gate that presents it, kept the same way.
  std::int32_t* present_gate = nullptr;
  int idle_reads = 0;  // input reads in a row with nothing else done, at most kIdleReads
  std::int64_t stuck_since_ns = 0;  // headless, idle with no input left since then (0: not)

  // What the last 47h drew, and the chain's drawing count and colours right
  // after it (the full path keeps it): a 47h that repeats it while they
  // stand would change nothing and is not drawn again. Longer texts are not
  // kept.
  struct LastText {
    static constexpr std::size_t kRoom = 16;  // the text and its ending zero
    bool valid = false;
    std::uint16_t at = 0;  // BX: row and column
    std::uint8_t length = 0;
    std::array<char, kRoom> text{};
    std::uint64_t drawings = 0;
    Colours colours{};
  } last_text;
  // No trace to write: a repeat may end where it is called.
  bool texts_quiet = false;
  const Colours* colours = nullptr;  // the chain's colour values
};

// This process's; the resident driver keeps it up to date (one thread).
inline QuietReads quiet_reads;

// `reads` input reads in a row (`mouse_reads` of them 62h), when every one
// of them is quiet: counted as the full path counts them (the idle reads;
// with a gate, its countdown and the chain's reads too), and true. False,
// with nothing counted, when they are not.
inline bool take_quiet_reads(int reads, int mouse_reads) noexcept {
  QuietReads& q = quiet_reads;
  if (*q.drawings != q.quiet_at || q.idle_reads > kIdleReads - reads) return false;
  if (q.gate) [[unlikely]] {
    if (*q.gate <= reads || (q.present_gate && *q.present_gate <= reads)) return false;
    *q.gate -= reads;
    if (q.present_gate) *q.present_gate -= reads;
    q.input->reads += static_cast<std::uint64_t>(reads);
    q.input->mouse_reads += static_cast<std::uint64_t>(mouse_reads);
  }
  q.idle_reads += reads;
  return true;
}

// The program did work other than reading input (a file or printer write):
// its polls are not idle and must not be slowed.
inline void note_activity() noexcept {
  quiet_reads.idle_reads = 0;
  quiet_reads.stuck_since_ns = 0;
}

// The full path of the resident driver.
void resident_call(common::Regs& regs);

// 62h when it is quiet (take_quiet_reads counted it): AX the buttons, CX and
// DX the pointer, BX 0. Headless, the chain's read counters only pace the
// script, which is over: a quiet read leaves them as they are (and so stays
// a load and a compare).
inline void quiet_mouse_read(common::Regs& r) noexcept {
  const MouseState& m = *quiet_reads.mouse;
  r.ax = m.buttons;
  r.bx = 0;
  r.cx = m.x;
  r.dx = m.y;
}

// A 47h (zero-ended text) that repeats the last one where it stands, with
// nothing drawn and no colour changed since.
inline bool repeats_last_text(const common::Regs& r) noexcept {
  const QuietReads& q = quiet_reads;
  const QuietReads::LastText& last = q.last_text;
  if (!last.valid || r.bx != last.at || !r.es_si || r.es_si_size != 0) return false;
  if (!*q.screen_up || *q.drawings != last.drawings) return false;
  // Eight colour values: one compare.
  std::uint64_t now = 0, then = 0;
  static_assert(sizeof now == sizeof last.colours);
  std::memcpy(&now, q.colours->data(), sizeof now);
  std::memcpy(&then, last.colours.data(), sizeof then);
  if (now != then) return false;
  // Up to the ending zero: a shorter text stops at its own.
  const char* text = static_cast<const char*>(r.es_si);
  for (std::size_t i = 0; i <= last.length; ++i) {
    if (text[i] != last.text[i]) return false;
  }
  return true;
}

// A copy goes the full way: the caller's block never leaves its registers,
// so a quiet read costs no trip through memory. Kept out of line, so that
// what is left where the driver is called stays small enough to go inline
// there too (the 47h of the percent field, on every fifth line).
[[gnu::noinline]] inline common::Regs resident_full(common::Regs through) {
  resident_call(through);
  return through;
}

// The resident driver on interrupt F3h.
inline void resident_interrupt(common::Regs& r) {
  if (r.ah() == 0x62 && take_quiet_reads(1, 1)) {
    quiet_mouse_read(r);
  } else if (r.ah() == 0x47 && quiet_reads.texts_quiet && repeats_last_text(r)) {
    note_activity();
  } else {
    r = resident_full(r);
  }
}

// The printers' poll before each character, a 62h and then a key test, when
// both reads are quiet: the first leaves the second quiet, so the two are
// answered at once, exactly as one after the other (each counts as a read).
// False when they are not quiet; the caller then makes both calls.
inline bool quiet_mouse_and_key(MouseState& mouse, bool& key_waiting) noexcept {
  QuietReads& q = quiet_reads;
  if (!take_quiet_reads(2, 1)) return false;
  mouse = *q.mouse;
  key_waiting = q.input->key_count != 0;
  return true;
}

// Is a key waiting: the key plus kKeyWaiting, 0 when none; it is not taken.
// One input read.
inline constexpr std::uint32_t kKeyWaiting = 0x10000;
std::uint32_t peek_key_code_full();
inline std::uint32_t peek_key_code() {
  if (!take_quiet_reads(1, 0)) return peek_key_code_full();
  const Input& in = *quiet_reads.input;
  return in.key_count == 0 ? 0 : kKeyWaiting | in.keys[in.key_first];
}

}  // namespace screen
