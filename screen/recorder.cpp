#include "screen/recorder.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>

#include "doors/signal_hub.h"
#include "doors/write_all.h"
#include "doors/whole_file.h"

namespace screen {
namespace {

// Process state by nature, read by the signal action alone: the chain's
// recording and the name of this process's new file, kept where the
// handler reaches them without allocating.
RecordShare* g_share = nullptr;
const char* g_text = nullptr;
std::array<char, RecordShare::kPathRoom + 32> g_new_name{};

std::uint32_t published_length(const RecordShare& s) noexcept {
  return std::atomic_ref<const std::uint32_t>(s.length).load(std::memory_order_acquire);
}

// The recording so far, written whole as whole_file::replace writes it (a
// new file of this process's name, then a rename) but not synced, with
// async-signal-safe calls only: at the start and at an ending signal. False
// when it cannot be (errno says why); the new file is gone then.
bool write_unsynced(const RecordShare& s) noexcept {
  const std::string_view text(g_text, published_length(s));
  const int fd = ::open(g_new_name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = doors::write_all(fd, text);
  written = ::close(fd) == 0 && written;
  written = written && ::rename(g_new_name.data(), s.path.data()) == 0;
  if (!written) {
    const int saved = errno;
    ::unlink(g_new_name.data());
    errno = saved;
  }
  return written;
}

// An ending signal. The chain may go on in another program, which writes
// the recording again, longer, later.
doors::signals::Verdict write_on_signal(int) noexcept {
  RecordShare* s = g_share;
  if (!s || !s->on) return doors::signals::Verdict::go_on;
  const int saved_errno = errno;
  if (!write_unsynced(*s) && !s->told) {
    s->told = 1;
    (void)doors::write_all(2, "vscreen: cannot write the input recording ");
    (void)doors::write_all(2, s->path.data());
    (void)doors::write_all(2, "\n");
  }
  errno = saved_errno;
  return doors::signals::Verdict::go_on;
}

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::array<char, RecordShare::kPathRoom> cwd{};
  if (!::getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.data()) + "/" + path;
}

// Writes `n` in decimal at `at`; gives the end of it.
char* put_number(char* at, char* end, std::uint64_t n) noexcept { return std::to_chars(at, end, n).ptr; }

// A separator after a number; the lines' buffers hold every step, so a full
// one only means a number that did not fit, and nothing is written past it.
char* put_blank(char* at, char* end) noexcept {
  if (at < end) *at++ = ' ';
  return at;
}

}  // namespace

std::string check_record_share(const RecordShare& s, std::uint32_t text_bytes) {
  if (s.on > 1 || s.full > 2 || s.told > 1 || s.key_untaken > 1) return "a recording flag that is neither set nor clear";
  if (s.length > text_bytes) return "a recording longer than its part of the block";
  if (s.on && std::find(s.path.begin(), s.path.end(), '\0') == s.path.end()) return "a recording's name without its end";
  return {};
}

std::string record_header(const std::string& program, int rows, long long unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  tm utc{};
  ::gmtime_r(&t, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return "# recorded from " + program + ", screen 80 x " + std::to_string(rows) + ", " + date + "\n";
}

void Recorder::join(RecordShare& share, std::span<char> text, bool starts, const std::string& path,
                    const std::string& program, int rows, std::string& error) {
  if (starts) {
    const std::string full = absolute(path);
    const std::string header = record_header(program, rows, static_cast<long long>(::time(nullptr)));
    if (full.size() >= share.path.size() || header.size() > text.size()) {
      error = "the name of the input recording " + path + " is too long";
      return;
    }
    std::copy(full.begin(), full.end(), share.path.begin());
    std::copy(header.begin(), header.end(), text.begin());
    share.length = static_cast<std::uint32_t>(header.size());
    share.on = 1;
  }
  if (!share.on) return;
  share_ = &share;
  text_ = text;
  const std::string fresh = std::string(share.path.data()) + ".new-" + std::to_string(::getpid());
  if (fresh.size() >= g_new_name.size()) return;
  std::copy(fresh.begin(), fresh.end(), g_new_name.begin());
  g_new_name[fresh.size()] = '\0';
  g_text = text.data();
  g_share = &share;
  static const doors::signals::Registration registration(doors::signals::Stage::recording, write_on_signal,
                                                         doors::signals::kEndings);
  if (!starts) return;
  share.starter_pid = static_cast<std::int32_t>(::getpid());
  // Made at once: a name that cannot be written is told now, while the
  // person can still choose another.
  if (!write_unsynced(share)) {
    share.told = 1;
    error = "cannot write the input recording " + std::string(share.path.data()) + ": " + std::strerror(errno);
  }
}

bool Recorder::make_whole(std::string& error) {
  if (!on() || share_->starter_pid != static_cast<std::int32_t>(::getpid())) return true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
  const whole_file::Result r = whole_file::replace(share_->path.data(), std::span(bytes, published_length(*share_)));
  if (r.outcome == whole_file::Outcome::written) {
    if (share_->full != 1) return true;
    share_->full = 2;
    error = "the input recording " + std::string(share_->path.data()) + " is full (" +
            std::to_string(text_.size() >> 20) + " MiB): what came after it is not recorded";
    return false;
  }
  if (share_->told) return true;  // said once for the chain
  share_->told = 1;
  const std::string why = r.outcome == whole_file::Outcome::refused ? "it is not a regular file" : std::strerror(r.error);
  error = "cannot write the input recording " + std::string(share_->path.data()) + ": " + why;
  return false;
}

void Recorder::note_key(const Input& in) noexcept {
  if (in.keys_taken < share_->keys_recorded) return;  // recorded when first seen
  const KeyCode k = in.keys[in.key_first];
  char line[24] = "key ";
  char* end = line + sizeof line;
  char* at = put_number(line + 4, end, k & 0xFF);
  at = put_blank(at, end);
  at = put_number(at, end, k >> 8);
  add_step(in, std::string_view(line, static_cast<std::size_t>(at - line)));
  share_->keys_recorded = in.keys_taken + 1;
  share_->key_untaken = 1;
}

void Recorder::note_mouse(const Input& in) noexcept {
  char line[40] = "mouse ";
  char* end = line + sizeof line;
  char* at = put_number(line + 6, end, in.mouse.x);
  at = put_blank(at, end);
  at = put_number(at, end, in.mouse.y);
  at = put_blank(at, end);
  at = put_number(at, end, in.mouse.buttons);
  add_step(in, std::string_view(line, static_cast<std::size_t>(at - line)));
  share_->mouse = in.mouse;
  if (!share_->key_untaken) share_->ready_at = in.reads;
}

void Recorder::note_shift(const Input& in) noexcept {
  char line[16] = "shift ";
  char* at = put_number(line + 6, line + sizeof line, in.shift);
  add_step(in, std::string_view(line, static_cast<std::size_t>(at - line)));
  share_->shift = in.shift;
  if (!share_->key_untaken) share_->ready_at = in.reads;
}

// The step, after the reads a replay must let pass before it applies at the
// read now in progress (counted already). While a key waits to be taken a
// replay holds every later step until it is; such a step follows at once.
void Recorder::add_step(const Input& in, std::string_view step) noexcept {
  RecordShare& s = *share_;
  if (s.full) return;
  char line[64];
  char* end = line + sizeof line;
  char* at = line;
  const std::uint64_t now = in.reads - 1;
  if (!s.key_untaken && now > s.ready_at) {
    std::memcpy(at, "polls ", 6);
    at = put_number(at + 6, end, now - s.ready_at);
    *at++ = '\n';
  }
  std::memcpy(at, step.data(), step.size());
  at += step.size();
  *at++ = '\n';
  const auto n = static_cast<std::size_t>(at - line);
  if (text_.size() - s.length < n) {
    s.full = 1;
    return;
  }
  std::memcpy(text_.data() + s.length, line, n);
  // The signal action writes what the length covers: the line is in place
  // before it counts.
  std::atomic_ref<std::uint32_t>(s.length).store(s.length + static_cast<std::uint32_t>(n), std::memory_order_release);
}

}  // namespace screen
