// The resident driver: decodes each call on interrupt F3h once into a typed
// call on the chain's VirtualScreen, traces it, and serves DOS's console and
// the BIOS keyboard from the same input devices. Here: the driver's one
// instance, joining the chain, start and shutdown, and the entry on F3h with
// its quiet reads.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "doors/console.h"
#include "doors/running_program.h"
#include "doors/vector.h"
#include "screen/dump.h"
#include "screen/frontend.h"
#include "screen/picture.h"
#include "screen/quiet_reads.h"
#include "screen/resident_state.h"

namespace screen {
namespace {

// Malformed settings or input script.
constexpr int kBadSettingsExit = 125;

// Registered with atexit: the program ends (return from main or exit()).
void run_program_end() { the_resident().program_ends(); }

}  // namespace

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

Resident* resident = nullptr;

Resident& make_resident() {
  resident = new Resident;
  return *resident;
}

void say(const std::string& message) { the_resident().console_write(2, "vscreen: " + message + "\n"); }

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

void Resident::interrupt(Regs& r) { call(r); }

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
