// The input reads that the printers make before every character, answered
// without the driver's full path (inline where the driver is entered).
// While such a read can change nothing but counters (a headless chain whose
// script is over, or a terminal or window between two looks at it; no trace
// to write, the screen up and shown as it is), the resident driver leaves
// here what the read needs. Every other read, and every other call, takes
// the driver's full path.
//
// The words used below, and what each guarantees:
//   grant   the full path's promise, made at the end of a read, that the
//           next `budget` reads would each find the devices as they are
//           now: no key waits, the mouse stands, no gate of the frontend
//           would open. Reads taken within it are answered here.
//   budget  the reads of the grant not taken yet (counted down here).
//   settle  the first thing every full-path call does: the reads taken
//           since the grant are counted as the full path would have
//           counted them (the chain's read counters, the gates' asks), and
//           the grant ends. Drawing anything therefore ends it.
// Private to the screen stand-in: the rest of the process asks through the
// console and through doors::take_quiet_polls.
#pragma once

#include <cstdint>

#include <array>
#include <cstddef>
#include <cstring>

#include <optional>
#include <span>
#include <string_view>

#include "doors/console.h"
#include "doors/regs.h"
#include "screen/input.h"
#include "screen/virtual_screen.h"

namespace screen {

// After this many input reads in a row with no other driver or platform call
// and no input moving, the program is idle and each further read first waits
// a little for input (the full path does that).
inline constexpr int kIdleReads = 32;

// What the drawing count below shows before the chain is joined.
inline constexpr std::uint64_t kNoDrawings = 0;

struct QuietReads {
  // Reads may be granted (no trace, and headless once the script is over,
  // or a frontend that is looked at every so often); the full path grants
  // them only while no key waits.
  bool may_grant = false;
  // The chain's drawing count in the resident block: a read presents what
  // was drawn since this program's frontend last showed it (the full path).
  // Starting and stopping the screen count as drawings too.
  const std::uint64_t* drawings = &kNoDrawings;
  std::uint64_t presented = 0;  // the chain's drawing count when this frontend last presented
  // Reads the full path allows to be answered here, from the last read it
  // made on: none unless the screen was up (and, with a frontend that is
  // looked at, shown), nothing can change the devices before the frontend
  // is next asked, and there is no trace. With such a frontend it is what
  // is left of its gates' countdowns; headless, without end. Every call of
  // the full path first settles what these reads took (the gates' asks,
  // the chain's read counters) and takes the grant back, so that drawing
  // anything ends it.
  std::int64_t budget = 0;
  std::int64_t granted = 0;       // the budget when it was granted
  // DOS's console holds the second half of an extended key (its next read
  // gives it without asking the driver): no reads are granted meanwhile.
  bool key_half_held = false;
  // Of the reads taken, the ones made alone (a 62h, a key test); the rest
  // came in pairs, the printers' poll.
  std::int64_t single_mouse_reads = 0, single_key_reads = 0;
  // The chain's mouse as the grant found it (it changes only at a full
  // read); without one, a mouse that never moves.
  MouseState mouse{};

  // What the last 47h drew, and the chain's drawing count right after it
  // (the full path keeps it; a change of colours counts as a drawing): a
  // 47h that repeats it while the count stands would change nothing and is
  // not drawn again. Longer texts are not kept.
  struct LastText {
    static constexpr std::size_t kRoom = 8;  // the text and its ending zero: the printers' fields
    static constexpr std::uint32_t kNone = 0x10000;  // no BX is this
    std::uint32_t at = kNone;  // BX: row and column
    std::uint8_t length = 0;
    std::array<char, kRoom> text{};
    std::uint64_t drawings = 0;
  } last_text;
  // No trace to write: a repeat may end where it is called.
  bool texts_quiet = false;
};

// This process's; the resident driver keeps it up to date (one thread).
inline QuietReads quiet_reads;

// The console the resident driver installs before main: DOS's console and
// the BIOS keyboard read the driver's input. Its idle count (at most
// kIdleReads) is the one that the DOS stand-in's calls reset.
class ResidentConsole final : public doors::Console {
 public:
  std::optional<KeyCode> peek_key() override;
  KeyCode read_key() override;
  std::uint8_t shift_state() override;
  void key_half_held(bool held) noexcept override;
  void wait_for_device() override;
  bool take_escape() override;
  void show_drawing_now() override;
  void before_overlay() override;
  void write_text(int fd, std::string_view text) override;
  bool child_wait_serves_nothing() override;
  void wait_for_child(int pid, int child_fd, int timeout_ms) override;
  std::span<const int> screen_descriptors() override;
  int& idle_reads() noexcept { return idle_reads_; }
};
inline ResidentConsole resident_console;

// One input read (a 62h when `mouse`, else a key test), when it is quiet:
// taken from the grant, counted as an idle read, and true. False, with
// nothing counted, when it is not. (The printers' polls, two reads each,
// are taken by doors::take_quiet_polls.)
inline bool take_quiet_read(bool mouse) noexcept {
  QuietReads& q = quiet_reads;
  int& idle_reads = resident_console.idle_reads();
  // The read that makes the count kIdleReads is a full one: it sees that
  // something else was done since it was last there.
  if (q.budget < 1 || idle_reads >= kIdleReads - 1) return false;
  --q.budget;
  ++(mouse ? q.single_mouse_reads : q.single_key_reads);
  ++idle_reads;
  return true;
}

// DOS's console holds the second half of an extended key, or gave it: while
// it holds one, reads are not quiet.
inline void hold_key_half(bool held) noexcept {
  QuietReads& q = quiet_reads;
  q.key_half_held = held;
  q.granted -= q.budget;  // what was taken stays to be settled
  q.budget = 0;
}

// The program did work other than reading input (a file or printer write):
// its polls are not idle and must not be slowed.
inline void note_activity() noexcept { resident_console.note_activity(); }

// 62h when it is quiet (take_quiet_read counted it): AX the buttons, CX and
// DX the pointer, BX 0.
inline void quiet_mouse_read(doors::Regs& r) noexcept {
  const MouseState& m = quiet_reads.mouse;
  r.ax = m.buttons;
  r.bx = 0;
  r.cx = m.x;
  r.dx = m.y;
}

// A 47h of a zero-ended text at `at` (BX) that repeats the last one where it
// stands, with nothing drawn and no colour changed since. The screen is up:
// starting or stopping it counts as a drawing.
inline bool repeats_last_text(std::uint16_t at, const char* text) noexcept {
  const QuietReads& q = quiet_reads;
  const QuietReads::LastText& last = q.last_text;
  if (at != last.at || !text || *q.drawings != last.drawings) return false;
  // Up to the ending zero, in order: a shorter text stops at its own, and
  // no byte past it is read. Straight compares from the first byte on. (A
  // caller's short text seen by the compiler may draw a bounds warning for
  // the cases it cannot rule out; the length rules them out.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const char* t = text + last.length;
  const char* l = last.text.data() + last.length;
  static_assert(QuietReads::LastText::kRoom == 8);
  switch (last.length) {
    case 7: if (t[-7] != l[-7]) return false; [[fallthrough]];
    case 6: if (t[-6] != l[-6]) return false; [[fallthrough]];
    case 5: if (t[-5] != l[-5]) return false; [[fallthrough]];
    case 4: if (t[-4] != l[-4]) return false; [[fallthrough]];
    case 3: if (t[-3] != l[-3]) return false; [[fallthrough]];
    case 2: if (t[-2] != l[-2]) return false; [[fallthrough]];
    case 1: if (t[-1] != l[-1]) return false; [[fallthrough]];
    default: return t[0] == l[0];
  }
#pragma GCC diagnostic pop
}

// A 47h that repeats the last text, with no trace to write, ends here.
inline bool quiet_text(std::uint16_t at, const char* text) noexcept {
  if (!quiet_reads.texts_quiet || !repeats_last_text(at, text)) return false;
  note_activity();
  return true;
}

}  // namespace screen
