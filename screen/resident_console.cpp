// The console the DOS stand-in uses: program text for a handle, held for
// the normal screen while the chain's screen is up on the same terminal, the
// waits for a child or a device, and the keyboard as DOS reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doors/write_all.h"
#include "screen/console_text.h"
#include "screen/quiet_reads.h"
#include "screen/resident_state.h"

namespace screen {
namespace {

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

}  // namespace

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

void Resident::read_terminal_while_waiting() {
  if (!block_) return;
  present_now();  // which settles the quiet reads first
  if (!headless_) frontend_->poll(input());
}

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

}  // namespace screen
