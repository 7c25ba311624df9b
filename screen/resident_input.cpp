// The driver's reads of the keyboard and the mouse: each asks the frontend
// when its gate opens, tells the recorder what was seen and taken, grants
// the quiet reads that cannot change anything and settles them afterwards,
// and ends a headless run that waits for input that can never come.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "screen/quiet_reads.h"
#include "screen/resident_state.h"

namespace screen {
namespace {

// Headless, waiting for input that can never come (the script is used up):
// the run ends after this long with the exit code of a timeout.
constexpr int kNoInputExit = 124;
constexpr std::int64_t kNoInputWaitNs = 2'000'000'000;

// An idle program (kIdleReads) waits this long a read. A terminal's wait
// ends as soon as input arrives; what comes from a window or a script waits
// for the wait's end, which 10 ms keeps unnoticed.
constexpr int kIdleWaitMs = 10;
// After a second of it, where the wait ends at the person's first move (a
// terminal), it is this long: a form left open wakes a fifth as often, and
// nobody waits the longer for it.
constexpr int kLongIdleWaitMs = 50;
constexpr std::int64_t kLongIdleAfterNs = 1'000'000'000;


}  // namespace

bool Resident::take_escape() {
  if (!block_ || headless_) return false;
  Input& in = input();
  for (std::size_t i = 0; i < in.key_count; ++i) {
    if ((in.keys[(in.key_first + i) % Input::kKeySlots] & 0xFF) != 27) continue;
    in.key_first = static_cast<std::uint8_t>((in.key_first + i + 1) % Input::kKeySlots);
    in.key_count = static_cast<std::uint8_t>(in.key_count - i - 1);
    return true;
  }
  return false;
}

void Resident::begin_read() {
  attach();
  settle_quiet_reads();
  // Nobody watches a headless screen: it is presented only at the moments
  // a program stops (for the pictures and the dumps).
  if (!headless_ && undisplayed() && present_gate_.due()) present_if_drawn();
  Input& in = input();
  int& idle_reads = resident_console.idle_reads();
  if (idle_reads >= kIdleReads) {
    if (headless_) end_if_no_input_can_come();
    present_now();
    frontend_->wait_idle(idle_wait_ms());
    poll_next_ = true;
  } else {
    stuck_since_ns_ = idle_since_ns_ = 0;  // something was done since the last idle read
  }
  const bool moving = !script_over_ && (headless_ || poll_next_ || poll_gate_.due()) && poll_frontend(in);
  ++in.reads;
  idle_reads = moving ? 0 : std::min(idle_reads + 1, kIdleReads);
  const BlockHeader& h = block_->header();
  // A headless screen is presented only where a program stops, so there a
  // read never has a present to make.
  const bool shown = h.screen_up && (headless_ || h.drawings == quiet_reads.presented);
  // A frontend's reads are quiet while its gates stay shut: the present
  // gate is asked too while something drawn waits to be shown. After input
  // moved, the next read asks the frontend again.
  const bool asks_next = !headless_ && poll_next_;
  if (quiet_reads.may_grant && h.screen_up && !asks_next && in.key_count == 0 && !quiet_reads.key_half_held &&
      (!h.has_mouse || recorder_.mouse_recorded(in.mouse))) {
    grant_quiet_reads(shown);
  }
}

// Headless, the devices change only at a full read; a frontend that is
// looked at is asked when its gate opens, and what was drawn is shown when
// the present gate opens: the reads up to the one that would open a gate.
void Resident::grant_quiet_reads(bool shown) {
  std::int64_t grant = INT64_MAX / 2;
  grant_has_present_ = !headless_ && !shown;
  if (!headless_) {
    std::int32_t asks = *poll_gate_.countdown();
    if (grant_has_present_) asks = std::min(asks, *present_gate_.countdown());
    grant = std::max<std::int64_t>(asks - 1, 0);
  }
  quiet_reads.budget = quiet_reads.granted = grant;
  const BlockHeader& h = block_->header();
  quiet_reads.mouse = h.has_mouse ? h.input.mouse : MouseState{};
}

// The quiet reads since the grant, counted as the full path counts its
// reads: the chain's read counters, and the asks of the gates.
void Resident::settle_grant() {
  QuietReads& q = quiet_reads;
  const std::int64_t taken = q.granted - q.budget;
  const std::int64_t pairs = (taken - q.single_mouse_reads - q.single_key_reads) / 2;
  Input& in = input();
  in.reads += static_cast<std::uint64_t>(taken);
  in.mouse_reads += static_cast<std::uint64_t>(pairs + q.single_mouse_reads);
  if (!headless_) {
    *poll_gate_.countdown() -= static_cast<std::int32_t>(taken);
    if (grant_has_present_) *present_gate_.countdown() -= static_cast<std::int32_t>(taken);
  }
  q.budget = q.granted = q.single_mouse_reads = q.single_key_reads = 0;
}

int Resident::idle_wait_ms() {
  if (headless_ || !frontend_->idle_wait_ends_on_input()) return kIdleWaitMs;
  const std::int64_t now = monotonic_ns();
  if (idle_since_ns_ == 0) idle_since_ns_ = now;
  return now - idle_since_ns_ >= kLongIdleAfterNs ? kLongIdleWaitMs : kIdleWaitMs;
}

// Only headless runs get here: a person at a terminal may always type, but a
// headless program that stays idle has either used the script up or does not
// read what its next step waits for (a key it never takes, a button it waits
// to see released), and nothing else will come.
void Resident::end_if_no_input_can_come() {
  const std::int64_t now = monotonic_ns();
  if (stuck_since_ns_ == 0) {
    stuck_since_ns_ = now;
  } else if (now - stuck_since_ns_ >= kNoInputWaitNs) {
    if (const Step* step = waiting_step(block_->steps(), input())) {
      say(name_ + " does not take the input script's step on line " + std::to_string(step->line) +
          ", and no other input can come: ending the run");
    } else {
      say(name_ + " waits for input, and none can come (no terminal, and no input script left): ending the run");
    }
    std::exit(kNoInputExit);
  }
}

bool Resident::poll_frontend(Input& in) {
  const bool moving = frontend_->poll(in);
  poll_next_ = moving;
  script_over_ = headless_ && !moving && script_finished(block_->steps(), in);
  // From here on a read that finds the screen shown only counts; with a
  // trace every call is written, so every call comes here.
  if (script_over_ && !trace_.enabled()) quiet_reads.may_grant = true;
  return moving;
}

std::optional<KeyCode> Resident::peek_key() {
  begin_read();
  const Input& in = input();
  if (in.key_count == 0) return std::nullopt;
  recorder_.key_seen(in);
  return in.keys[in.key_first];
}

KeyCode Resident::read_key() {
  for (;;) {
    begin_read();
    Input& in = input();
    if (in.waiting_key()) {
      recorder_.key_seen(in);
      const KeyCode k = in.take_key();
      recorder_.key_taken(in);
      return k;
    }
    // Nothing else is read until a key comes: a shift or mouse step that the
    // script set counts as seen.
    ++in.key_waits;
  }
}

std::uint8_t Resident::shift_state() {
  begin_read();
  Input& in = input();
  ++in.shift_reads;
  recorder_.shift_read(in);
  return in.shift;
}

// 1Eh: one read of the keyboard and the mouse. Enter or Escape, or a button
// held with the pointer inside the button's cells, chooses the button; any
// other key is taken and gives 0.
std::uint8_t Resident::input_wait(const Regs& r) {
  begin_read();
  Input& in = input();
  ++in.mouse_reads;
  if (in.waiting_key()) {
    recorder_.key_seen(in);
    const auto ascii = static_cast<std::uint8_t>(in.take_key() & 0xFF);
    recorder_.key_taken(in);
    return ascii == 13 || ascii == 27 ? 1 : 0;
  }
  if (!block_->header().has_mouse) return 0;
  recorder_.mouse_read(in);
  if (in.mouse.buttons == 0) return 0;
  const long x = in.mouse.x, y = in.mouse.y;
  const long left = long{r.dl()} * kCellPixels, top = long{r.dh()} * kCellPixels;
  const bool inside = x >= left && x < left + long{r.di} * kCellPixels && y >= top && y < top + long{r.si} * kCellPixels;
  return inside ? 1 : 0;
}

// 62h. AX to DX are written in one store: the caller reads them back at
// once, in pieces of its own choosing, and a read that spans several
// smaller writes waits for all of them to land (longer than the whole call
// takes otherwise).
void Resident::read_mouse(Regs& r) {
  static_assert(offsetof(Regs, ax) == 0 && offsetof(Regs, bx) == 2 && offsetof(Regs, cx) == 4 &&
                offsetof(Regs, dx) == 6);
  screen();
  begin_read();
  Input& i = input();
  ++i.mouse_reads;
  if (block_->header().has_mouse) recorder_.mouse_read(i);
  const MouseState m = block_->header().has_mouse ? i.mouse : MouseState{};
  const std::array<std::uint16_t, 4> ax_to_dx = {m.buttons, 0, m.x, m.y};
  std::memcpy(static_cast<void*>(&r), ax_to_dx.data(), sizeof ax_to_dx);
}

}  // namespace screen
