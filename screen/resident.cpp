// The resident driver: decodes each call on interrupt F3h once into a typed
// call on the chain's VirtualScreen, traces it, and serves DOS's console and
// the BIOS keyboard from the same input devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doors/console.h"
#include "doors/running_program.h"
#include "doors/vector.h"
#include "doors/write_all.h"
#include "screen/console_text.h"
#include "screen/dump.h"
#include "screen/frontend.h"
#include "screen/picture.h"
#include "screen/poll_gate.h"
#include "screen/quiet_reads.h"
#include "screen/recorder.h"
#include "screen/resident_block.h"
#include "screen/trace.h"

namespace screen {
namespace {

using doors::Regs;

// A window that cannot save what it covers ends a headless run with this.
constexpr int kWindowFaultExit = 126;
// Malformed settings or input script.
constexpr int kBadSettingsExit = 125;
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

// While a program keeps drawing and reading, what it drew is shown at most
// this often: the printers write their progress fields once per character.
constexpr std::int64_t kPresentEveryNs = 20'000'000;
// A terminal is read at most this often while a program keeps reading (the
// printers poll once per character); the script moves at every read.
constexpr std::int64_t kFrontendPollNs = 1'000'000;

std::string running_program_name() {
  const std::string& file = doors::running_program_file();
  const std::string path = file.empty() ? std::string("program") : file;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Appends `text` to what the chain holds for the normal screen: what fits,
// and a count of what did not.
void hold(TerminalShare& t, std::string_view text) noexcept {
  const std::size_t used = std::min<std::size_t>(t.held_length, t.held.size());
  // Once something was dropped, later text is too: what is kept has no gap.
  const std::size_t n = t.held_dropped ? 0 : std::min(t.held.size() - used, text.size());
  std::copy_n(text.data(), n, t.held.data() + used);
  t.held_length = static_cast<std::uint32_t>(used + n);
  const std::uint64_t dropped = std::uint64_t{t.held_dropped} + (text.size() - n);
  t.held_dropped = static_cast<std::uint32_t>(std::min<std::uint64_t>(dropped, UINT32_MAX));
}

void say(const std::string& message);

std::string hex4(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04zx", v);
  return buf;
}

// The ES:SI text of 47h: zero-ended, within the block when its size is known.
std::string_view zero_ended(const Regs& r) {
  if (!r.es_si) return {};
  const auto* p = static_cast<const char*>(r.es_si);
  return r.es_si_size ? std::string_view(p, ::strnlen(p, r.es_si_size)) : std::string_view(p);
}

// The label of C2h: AL bytes, or fewer when it ends in a zero before.
std::string_view label(const Regs& r) {
  if (!r.es_si) return {};
  std::size_t n = r.al();
  if (r.es_si_size) n = std::min(n, r.es_si_size);
  const auto* p = static_cast<const char*>(r.es_si);
  return std::string_view(p, ::strnlen(p, n));
}

Area area_of(const Regs& r) { return {r.bh(), r.bl(), r.cx, r.dx}; }

class Resident final : public doors::Driver {
 public:
  void interrupt(Regs& r) override;

  void call(Regs& r) {
    settle_quiet_reads();
    // The printers read the mouse before every character they print: with
    // no trace to write, that read is all the call does.
    if (r.ah() == 0x62 && !trace_.enabled()) {
      read_mouse(r);
    } else {
      serve(r);
    }
  }
  std::optional<KeyCode> peek_key();
  KeyCode read_key();
  std::uint8_t shift_state();
  void read_terminal_while_waiting();
  bool take_escape();
  void present_now();
  void program_ends(bool overlay = false);
  void console_write(int fd, std::string_view text);
  void wait_for_child(int pid, int child_fd, int timeout_ms);
  bool child_wait_serves_nothing() const { return !block_ || headless_; }
  std::span<const int> screen_descriptors();

 private:
  void attach() {
    if (!block_) join_chain();
  }
  void settle_quiet_reads() {
    if (quiet_reads.granted != 0) settle_grant();
  }
  [[gnu::noinline]] void settle_grant();
  void grant_quiet_reads(bool shown);
  [[gnu::noinline]] void join_chain();
  // Out of the way of the reads that come once per printed character.
  [[gnu::noinline]] void serve(Regs& r);
  [[gnu::noinline]] void start_screen();
  [[gnu::noinline]] bool poll_frontend(Input& in);
  VirtualScreen& screen();  // the chain's screen, started if none is up
  VirtualScreen& canvas() {  // the same, to be drawn on
    VirtualScreen& s = screen();
    ++block_->header().drawings;
    ++own_drawings_;
    return s;
  }
  bool undisplayed() { return block_->header().drawings != quiet_reads.presented; }
  void present_if_drawn();
  Input& input() { return block_->header().input; }
  void begin_read();
  void end_if_no_input_can_come();
  int idle_wait_ms();
  void read_mouse(Regs& r);
  void write_text(const Regs& r, std::string_view text);
  void stop_screen();
  void write_dumps();
  void window_fault(std::uint8_t fn, const Area& a, const WindowOpened& w);
  std::uint8_t input_wait(const Regs& r);

  std::string name_ = running_program_name();
  TraceFile trace_{setting("VSCREEN_TRACE")};
  std::string dump_path_ = setting("VSCREEN_DUMP");
  std::string png_path_ = setting("VSCREEN_PNG");
  std::unique_ptr<PictureSettings> picture_;  // read when a picture is to be made
  std::unique_ptr<ResidentBlock> block_;
  std::unique_ptr<VirtualScreen> screen_;
  std::unique_ptr<Frontend> frontend_;
  Recorder recorder_;
  bool headless_ = true;
  // The idle count, since when a headless program has been stuck and what
  // this frontend presented are in quiet_reads.
  std::uint64_t own_drawings_ = 0;  // of the drawings since the last present, the ones this program made
  PollGate present_gate_{kPresentEveryNs};
  PollGate poll_gate_{kFrontendPollNs};
  // Headless, idle with no input left since then (0: not). A read that
  // finds the program not idle starts it again.
  std::int64_t stuck_since_ns_ = 0;
  std::int64_t idle_since_ns_ = 0;  // the start of the idle stretch a frontend's long wait counts from (0: none)
  bool grant_has_present_ = false;  // the quiet reads granted count down the present gate too
  bool poll_next_ = true;  // input was moving, or an idle wait just ended: ask the frontend at the next read
  bool joining_ = false;             // join_chain() runs: its messages must not join again
  int utf8_ = -1;                    // the locale is UTF-8 (-1: not asked yet)
  // Headless, every step of the script applied and observed: from here on
  // nothing comes in, and a read need not ask the frontend.
  bool script_over_ = false;
  std::string errors_;   // error lines of the call in progress, traced after it
  bool fatal_ = false;
  std::array<int, 3> screen_fds_{};  // what screen_descriptors() gives, valid for its count
};

// Never destroyed: the end of the program still writes through it, after
// static objects may be gone. Made on first use; the programs are single
// threaded, and the reads of every printed character come through here, so
// the test is a plain one.
Resident* resident = nullptr;

[[gnu::noinline]] Resident& make_resident() {
  resident = new Resident;
  return *resident;
}

Resident& the_resident() { return resident ? *resident : make_resident(); }

// Registered with atexit: the program ends (return from main or exit()).
void run_program_end() { the_resident().program_ends(); }

void say(const std::string& message) { the_resident().console_write(2, "vscreen: " + message + "\n"); }

// Program text for a console handle. On a terminal its control characters
// are made visible; while the chain's screen is up on that same terminal it
// is held for the normal screen (the owner writes it there when it gives the
// terminal back), so that it neither tears the drawing nor is lost with the
// alternate screen.
void Resident::console_write(int fd, std::string_view text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
    doors::write_all(fd, text);
    return;
  }
  // A program of a chain that writes before its first driver call still
  // finds the chain's terminal taken.
  if (!block_ && !joining_ && std::getenv("VSCREEN_STATE")) attach();
  if (utf8_ < 0) utf8_ = locale_is_utf8() ? 1 : 0;
  const std::string shown = visible_controls(text, utf8_ == 1);
  if (block_) {
    TerminalShare& t = block_->header().terminal;
    if (t.owner_pid != 0 && t.device != 0 && t.device == static_cast<std::uint64_t>(st.st_rdev)) {
      hold(t, shown);
      return;
    }
  }
  doors::write_all(fd, shown);
}

void Resident::wait_for_child(int interrupted, int child_fd, int timeout_ms) {
  settle_quiet_reads();
  if (child_wait_serves_nothing()) {
    Input unused;
    Frontend().wait_child(unused, interrupted, child_fd, timeout_ms);
    return;
  }
  frontend_->wait_child(input(), interrupted, child_fd, timeout_ms);
}

std::span<const int> Resident::screen_descriptors() {
  if (!block_) return {};
  std::size_t n = 0;
  if (block_->descriptor() >= 0) screen_fds_[n++] = block_->descriptor();
  for (const int fd : window_descriptors()) {
    if (fd >= 0) screen_fds_[n++] = fd;
  }
  return {screen_fds_.data(), n};
}

void Resident::join_chain() {
  joining_ = true;
  const std::string mode_setting = setting("VSCREEN_MODE");
  const bool display = !setting("DISPLAY").empty() || !setting("WAYLAND_DISPLAY").empty() || chain_has_window();
  const auto mode = choose_mode(mode_setting, ::isatty(0), ::isatty(1), display);
  if (!mode) {
    say("VSCREEN_MODE=" + mode_setting + ": the mode must be terminal, window or headless");
    std::exit(kBadSettingsExit);
  }
  block_ = ResidentBlock::join();
  std::string record_path;  // the chain begins here and records into it
  if (!block_) {
    std::string error;
    const auto settings = read_chain_settings(error);
    if (!settings) {
      say(error);
      std::exit(kBadSettingsExit);
    }
    block_ = ResidentBlock::create(*settings);
    record_path = settings->record_path;
  }
  {
    std::string error;
    BlockHeader& h = block_->header();
    recorder_.join(h.record, block_->record_text(), !record_path.empty(), record_path, name_, h.screen.rows, error);
    if (!error.empty()) say(error);
  }
  screen_ = std::make_unique<VirtualScreen>(block_->header().screen, block_->cells(), block_->pixels());
  if (!png_path_.empty() || !setting("VSCREEN_FONT").empty()) {
    std::string error;
    auto picture = read_picture_settings(error);
    if (!picture) {
      say(error);
      std::exit(kBadSettingsExit);
    }
    picture_ = std::make_unique<PictureSettings>(std::move(*picture));
  }
  std::string error;
  frontend_ = make_frontend(*mode, {block_->header().screen.rows, block_->header().has_mouse != 0,
                                    &block_->header().terminal, screen_.get()}, error);
  if (!frontend_ && *mode == Mode::window) {
    // Asked for by name, a window that cannot open is a bad setting; by
    // default the run goes on headless.
    if (!mode_setting.empty()) {
      say("VSCREEN_MODE=window: " + error);
      std::exit(kBadSettingsExit);
    }
  }
  headless_ = !frontend_;
  if (!frontend_) frontend_ = std::make_unique<HeadlessFrontend>(block_->steps());
  BlockHeader& h = block_->header();
  quiet_reads.drawings = &h.drawings;
  quiet_reads.texts_quiet = !trace_.enabled();
  // A person may type at any moment, but the frontend is asked only when
  // its gate opens: the reads between are quiet (with no trace to write).
  if (!headless_ && !trace_.enabled()) quiet_reads.may_grant = true;
  joining_ = false;
  std::atexit(run_program_end);
}

VirtualScreen& Resident::screen() {
  attach();
  if (!block_->header().screen_up) start_screen();
  return *screen_;
}

void Resident::start_screen() {
  BlockHeader& h = block_->header();
  screen_->start();
  h.screen_up = 1;
  ++h.drawings;
}

void Resident::write_dumps() {
  std::string error;
  if (!dump_path_.empty() && !replace_file(dump_path_, text_dump(*screen_), error)) {
    say("cannot write the text dump " + dump_path_ + ": " + error);
  }
  if (!png_path_.empty()) {
    const auto png = png_dump(*screen_, picture_->font, picture_->scale);
    if (!png) {
      const std::string& why = png_unavailable();
      say("cannot make the screen picture " + png_path_ + (why.empty() ? "" : ": " + why));
    } else if (!replace_file(png_path_, *png, error)) {
      say("cannot write the screen picture " + png_path_ + ": " + error);
    }
  }
}

// Whoever drew last (this program, or a child it waited for), the frontend
// shows the screen as it is now.
void Resident::present_if_drawn() {
  const BlockHeader& h = block_->header();
  if (h.screen_up && h.drawings != quiet_reads.presented) {
    // The screen's damage is this program's own drawing: when another
    // program of the chain drew meanwhile, all of it may have changed.
    if (h.drawings - quiet_reads.presented != own_drawings_) screen_->damage_all();
    frontend_->present(*screen_);
    screen_->clear_damage();
    quiet_reads.presented = h.drawings;
    own_drawings_ = 0;
  }
}

// The program stops drawing for a while (it starts a child and waits for it,
// or waits for a device): what it drew is shown now, not when it next reads.
void Resident::present_now() {
  settle_quiet_reads();
  if (!block_ || !undisplayed()) return;
  present_if_drawn();
  present_gate_.restart();
}

void Resident::read_terminal_while_waiting() {
  if (!block_) return;
  present_now();  // which settles the quiet reads first
  if (!headless_) frontend_->poll(input());
}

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

void Resident::stop_screen() {
  if (!block_ || !block_->header().screen_up) return;
  write_dumps();
  present_if_drawn();
  frontend_->stop();
  block_->header().screen_up = 0;
  ++block_->header().drawings;  // what any frontend showed of it is gone
}

void Resident::program_ends(bool overlay) {
  settle_quiet_reads();
  if (!block_) return;
  if (block_->header().screen_up) {
    write_dumps();
    present_if_drawn();
  }
  if (overlay) {
    frontend_->hand_over();
  } else {
    frontend_->stop();
    if (std::string error; !recorder_.make_whole(error)) say(error);
  }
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

void Resident::window_fault(std::uint8_t fn, const Area& a, const WindowOpened& w) {
  char head[8];
  std::snprintf(head, sizeof head, "%02X", fn);
  const std::string size = std::to_string(a.width) + " x " + std::to_string(a.height);
  std::string what = w.fault == WindowFault::no_buffer
                         ? "no save buffer for a window of " + size + " cells, which needs " + hex4(w.needed) + " bytes"
                         : "save buffer too small for a window of " + size + " cells: it needs " + hex4(w.needed) +
                               " bytes, " + hex4(w.available) + " are left";
  errors_ += name_ + " error " + head + " " + what + "\n";
  if (headless_) {
    say(name_ + ": " + what);
    fatal_ = true;
  }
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

// 47h. The printers write their percent field on every character of every
// fifth line, mostly the same digits where they stand: such a repeat is not
// drawn again (the trace has it all the same).
void Resident::write_text(const Regs& r, std::string_view text) {
  screen();
  QuietReads::LastText& last = quiet_reads.last_text;
  const bool zero_ended = r.es_si_size == 0;
  if (zero_ended && repeats_last_text(r.bx, static_cast<const char*>(r.es_si))) return;
  canvas().write_text(r.bh(), r.bl(), text);
  if (!zero_ended || text.size() >= last.text.size()) {
    last.at = QuietReads::LastText::kNone;
    return;
  }
  last.at = r.bx;
  last.length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), last.text.begin());
  last.text[text.size()] = '\0';
  last.drawings = block_->header().drawings;
}

void Resident::interrupt(Regs& r) { call(r); }

void Resident::serve(Regs& r) {
  const Regs in = r;
  const std::uint8_t fn = r.ah();
  std::string_view text;
  if (fn != 0x62 && fn != 0x1E && fn != 0x6A) note_activity();

  switch (fn) {
    case 0x02:
      r.ax = 0;
      break;
    case 0x07:
      screen();
      break;
    case 0x09:
      stop_screen();
      r.ax = 0;
      break;
    case 0x0E:
      canvas().toggle(area_of(r));
      break;
    case 0x1D:
      if (canvas().close_window(area_of(r)) == WindowClosed::not_open) {
        char line[96];
        std::snprintf(line, sizeof line, " error 1D no window open at row %u, column %u, %u x %u cells\n", r.bh(),
                      r.bl(), r.cx, r.dx);
        errors_ += name_ + line;
      }
      break;
    case 0x1E:
      screen();
      r.ax = input_wait(r);
      break;
    case 0x1F:
    case 0x20: {
      const Area a = area_of(r);
      const WindowOpened w = canvas().open_window(a);
      if (w.fault != WindowFault::none) window_fault(fn, a, w);
      break;
    }
    case 0x23: {
      const VirtualScreen& s = screen();
      r.ax = Regs::pair(static_cast<std::uint8_t>(s.rows()), kColumns);
      r.si = kSaveFactor;
      r.cx = static_cast<std::uint16_t>(s.pixel_height());
      r.dx = block_->header().display_type;
      r.bx = 0;
      break;
    }
    case 0x2E:
      screen().set_save_buffer(r.es_si ? std::span(static_cast<std::byte*>(r.es_si), r.es_si_size)
                                       : std::span<std::byte>());
      break;
    case 0x32:
      screen().set_draw_colour(r.al());
      break;
    case 0x47:
      text = zero_ended(r);
      write_text(r, text);
      break;
    case 0x49:
      canvas().rectangle(static_cast<std::int16_t>(r.bx), static_cast<std::int16_t>(r.cx),
                         static_cast<std::int16_t>(r.si), static_cast<std::int16_t>(r.di));
      break;
    case 0x54:
      canvas().fill(static_cast<std::int16_t>(r.di), static_cast<std::int16_t>(r.si));
      break;
    case 0x62:
      read_mouse(r);
      break;
    case 0x6A:
      screen();
      r.ax = r.bx = r.cx = r.dx = r.si = 0;  // no details of a wait to give
      break;
    case 0x7A: {
      const VirtualScreen& s = screen();
      MouseState& m = input().mouse;
      m.x = std::min<std::uint16_t>(r.cx, kPixelWidth - 1);
      m.y = std::min<std::uint16_t>(r.dx, static_cast<std::uint16_t>(s.pixel_height() - 1));
      recorder_.mouse_moved(m);
      break;
    }
    case 0xA3:
      // Colour 6 comes in AL and again as SI's low byte; AL is the one taken.
      // A drawing: what is drawn next may look different (a repeated 47h is
      // drawn again).
      canvas().set_colours({r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), Regs::hi(r.si), r.bl()});
      break;
    case 0xA4: {
      const Colours& c = screen().colours();
      r.cx = Regs::pair(c[4], c[0]);
      r.dx = Regs::pair(c[2], c[1]);
      r.bx = Regs::pair(c[3], c[7]);
      r.ax = Regs::pair(c[6], c[5]);
      break;
    }
    case 0xC2:
      text = label(r);
      canvas().button(r.bh(), r.bl(), text);
      break;
    default:
      break;  // 00h, 03h, 2Dh, 42h, 77h-79h, AAh, ABh: completion only
  }

  if (trace_.enabled()) {
    trace_.write(trace_line(name_, in, r, text));
    if (!errors_.empty()) {
      errors_.pop_back();  // each line gets its line end from the trace
      trace_.write(errors_);
    }
  }
  errors_.clear();
  if (fatal_) std::exit(kWindowFaultExit);
}

}  // namespace

std::optional<KeyCode> ResidentConsole::peek_key() {
  // No key was waiting when the reads were granted, and none can come
  // before the next full read.
  if (take_quiet_read(/*mouse=*/false)) return std::nullopt;
  return the_resident().peek_key();
}
KeyCode ResidentConsole::read_key() { return the_resident().read_key(); }
std::uint8_t ResidentConsole::shift_state() { return the_resident().shift_state(); }
void ResidentConsole::key_half_held(bool held) noexcept { hold_key_half(held); }
void ResidentConsole::wait_for_device() { the_resident().read_terminal_while_waiting(); }
bool ResidentConsole::take_escape() { return the_resident().take_escape(); }
void ResidentConsole::show_drawing_now() { the_resident().present_now(); }
void ResidentConsole::before_overlay() {
  the_resident().program_ends(/*overlay=*/true);
  for (const int fd : the_resident().screen_descriptors()) ::fcntl(fd, F_SETFD, 0);
}
std::span<const int> ResidentConsole::screen_descriptors() { return the_resident().screen_descriptors(); }
void ResidentConsole::write_text(int fd, std::string_view text) { the_resident().console_write(fd, text); }
bool ResidentConsole::child_wait_serves_nothing() { return the_resident().child_wait_serves_nothing(); }
void ResidentConsole::wait_for_child(int pid, int child_fd, int timeout_ms) {
  the_resident().wait_for_child(pid, child_fd, timeout_ms);
}

namespace {
// Installed before main, so that a program's first read or write already
// finds it.
[[maybe_unused]] const bool console_installed = (doors::install_console(resident_console), true);
}  // namespace

}  // namespace screen

namespace doors {
namespace {

// A copy goes the full way: the caller's block never leaves its registers,
// so a quiet read costs no trip through memory. Kept out of line, so that
// what is left where the driver is called stays small enough to go inline
// there too (the 47h of the percent field, on every fifth line).
[[gnu::noinline]] Regs resident_full(Regs through) {
  screen::the_resident().call(through);
  return through;
}

// Out of line: the polls without a text stay small enough to go inline
// where they are asked.
[[gnu::noinline]] bool texts_repeat(std::uint16_t at, const char* text) noexcept {
  return screen::quiet_reads.texts_quiet && screen::repeats_last_text(at, text);
}

}  // namespace

// The resident driver on interrupt F3h: the 62h and the repeated 47h that
// change nothing end here; everything else takes the full path.
void resident_interrupt(Regs& r) {
  if (r.ah() == 0x62 && screen::take_quiet_read(/*mouse=*/true)) {
    screen::quiet_mouse_read(r);
  } else if (r.ah() == 0x47 && r.es_si_size == 0 && screen::quiet_text(r.bx, static_cast<const char*>(r.es_si))) {
  } else {
    r = resident_full(r);
  }
}

// Each poll is two reads; only the first can find the idle count high, as
// the printer write before every later one was activity.
std::uint64_t resident_quiet_polls(std::uint64_t polls, std::uint16_t text_at, const char* text) noexcept {
  screen::QuietReads& q = screen::quiet_reads;
  int& idle_reads = screen::resident_console.idle_reads();
  if (q.mouse.buttons != 0 || idle_reads >= screen::kIdleReads - 2 || q.budget < 2) return 0;
  if (text && !texts_repeat(text_at, text)) return 0;
  const std::uint64_t n = std::min(polls, static_cast<std::uint64_t>(q.budget / 2));
  if (n == 0) return 0;
  q.budget -= static_cast<std::int64_t>(2 * n);
  idle_reads += 2;  // the last poll's reads; the write after it is activity again
  return n;
}

}  // namespace doors
