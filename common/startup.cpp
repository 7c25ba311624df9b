#include "common/startup.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "doors/vector.h"
#include "platform/dos.h"
#include "screen/quiet_reads.h"

namespace common {

Arguments apply_argument_rule(int argc, const char* const* argv) {
  Arguments a;
  a.count = argc;
  std::string arg1 = argc > 1 ? argv[1] : "";
  if (argc == 3) {
    const std::string given_third = argv[2];
    if (arg1 == "/SPAWNED") {
      a.spawned = true;
      arg1 = argv[2];
      --a.count;
    }
    // Independent of the step before: the third argument as given.
    if (given_third == "/SPAWNED") {
      a.spawned = true;
      --a.count;
    }
  }
  if (a.count == 2) a.application_name = arg1;
  return a;
}

ProgramPath split_program_path(std::string_view arg0) {
  ProgramPath p;
  p.directory = std::string(arg0);
  const auto sep = p.directory.rfind(dos::kPathSeparator);
  if (sep == std::string::npos) {
    // DOS always passed a full path; a bare name here means the current
    // directory, and the whole name is the base name.
    p.directory.clear();
    p.base_name = std::string(arg0);
  } else {
    p.base_name = p.directory.substr(sep + 1);
    p.directory.resize(sep + 1);
  }
  const auto dot = p.base_name.rfind('.');
  if (dot != std::string::npos) p.base_name.resize(dot);
  return p;
}

void print_usage(std::string_view name, std::string_view line_ends) {
  std::string msg = "SYNTAX:   ";
  msg += name;
  msg += " <FILENAME>";
  msg += line_ends;
  dos::write_handle(dos::kStdOut, msg);
}

int report_uncaught_exception(const char* argv0) noexcept {
  try {
    std::string what = "an exception of no known kind";
    try {
      throw;
    } catch (const std::bad_alloc&) {
      what = "out of memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    const std::string name = split_program_path(dos::program_path(argv0)).base_name;
    dos::write_handle(dos::kStdErr, name + ": cannot go on: " + what + "\n");
  } catch (...) {
    // Not even the message could be made: the exit code says it.
  }
  return kUncaughtExceptionExitCode;
}

void take_over_screen(bool spawned, bool with_79) {
  if (spawned) return;
  drv::f07_start();
  drv::f03_startup();
  if (with_79) drv::f79();
}

void hand_back_screen(bool spawned) {
  if (!spawned) drv::f09_stop();
}

SavedColours::SavedColours(const drv::Colours& install) : saved_(drv::fa4_get_colours()) {
  drv::fa3_set_colours(install);
}

void SavedColours::restore() const { drv::fa3_set_colours(saved_); }

SaveBuffer::SaveBuffer(unsigned width, unsigned height, unsigned factor)
    : size_(static_cast<std::uint16_t>(width * height * 8u * factor)) {
  block_ = dos::far_alloc(size_);
}

void SaveBuffer::hand_over() {
  if (block_) drv::f2e_save_buffer({block_.get(), size_});
}

void draw_escape_button(unsigned rows, const char* label) {
  drv::fc2_button(static_cast<std::uint8_t>(rows - 2), kEscapeColumn, label);
}

bool inside_escape_button(unsigned rows, int x, int y) noexcept {
  const int r = static_cast<int>(rows);
  return x >= 568 && x <= 632 && y >= 8 * r - 16 && y <= 8 * r - 4;
}

namespace {

// What the two reads found: every waiting key is taken; only Escape counts.
// An extended key comes as 0 and its scan code: both are taken, so a scan
// code of 27 (Alt+]) is not mistaken for Escape.
[[gnu::noinline]] bool cancel_by(unsigned rows, bool key_waiting, screen::MouseState m) {
  if (key_waiting) {
    const int key = dos::console_read_key();
    if (key == 0) {
      dos::console_read_key();
    } else if (key == 27) {
      return true;
    }
  }
  return m.buttons != 0 && inside_escape_button(rows, m.x, m.y);
}

// Both reads made by the driver, one after the other.
[[gnu::noinline]] bool cancel_by_full_reads(unsigned rows) {
  const drv::Mouse m = drv::f62_mouse();
  const bool key_waiting = dos::console_key_waiting();
  return cancel_by(rows, key_waiting, {m.x, m.y, m.buttons});
}

}  // namespace

bool cancel_requested(unsigned rows) {
  // The resident driver on the vector and both reads quiet: the 62h and the
  // key test in one (while reads are quiet no key waits, nor half of one),
  // and mostly no button held.
  if (doors::detail::vector_f3 || !screen::take_quiet_reads(2, 1)) [[unlikely]] {
    return cancel_by_full_reads(rows);
  }
  const screen::MouseState& m = screen::quiet_reads.mouse;
  if (m.buttons == 0) [[likely]] return false;
  return cancel_by(rows, false, m);
}

std::int64_t quiet_cancel_tests() noexcept {
  const screen::QuietReads& q = screen::quiet_reads;
  // Each test takes two reads; only the first can find the idle count high,
  // as the write before every later one was activity.
  if (doors::detail::vector_f3 || q.mouse.buttons != 0 || q.idle_reads >= screen::kIdleReads - 2 || q.budget < 2) return 0;
  return q.budget / 2;
}

void take_quiet_cancel_tests(std::int64_t n) noexcept {
  if (n <= 0) return;
  screen::QuietReads& q = screen::quiet_reads;
  q.budget -= 2 * n;
  q.idle_reads += 2;  // the last test's reads; the write after it is activity again
}

}  // namespace common
