// The resident driver's state, shared by the files of its jobs: start and
// shutdown (resident.cpp), the decode of a call (resident_serve.cpp), the
// reads of the keyboard and the mouse (resident_input.cpp) and the console
// DOS writes to and waits through (resident_console.cpp). Private to the
// driver: nothing outside screen/ includes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doors/vector.h"
#include "screen/frontend.h"
#include "screen/picture.h"
#include "screen/poll_gate.h"
#include "screen/quiet_reads.h"
#include "screen/recorder.h"
#include "screen/resident_block.h"
#include "screen/trace.h"

namespace screen {

// While a program keeps drawing and reading, what it drew is shown at most
// this often: the printers write their progress fields once per character.
inline constexpr std::int64_t kPresentEveryNs = 20'000'000;
// A terminal is read at most this often while a program keeps reading (the
// printers poll once per character); the script moves at every read.
inline constexpr std::int64_t kFrontendPollNs = 1'000'000;

std::string running_program_name();
std::string setting(const char* name);
void say(const std::string& message);

class Resident final : public doors::Driver {
 public:
  using Regs = doors::Regs;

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
extern Resident* resident;
[[gnu::noinline]] Resident& make_resident();

inline Resident& the_resident() { return resident ? *resident : make_resident(); }

}  // namespace screen
