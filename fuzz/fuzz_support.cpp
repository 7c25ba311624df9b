/*
 * Gives fuzz targets files to work on and an interrupt handler for the program under test, and
 * aborts the process at the first check that does not hold. The scratch directory is made on the
 * first call for it, after directories left by dead processes are swept away, and an exit handler
 * removes it. A CheckingDriver installs itself when constructed; interrupt() then picks the
 * function by AH, answering from fields a target may set beforehand or recording what the program
 * passed. 2Eh, 20h and 1Dh share one buffer and a stack of windows, so their checks depend on the
 * order of the calls.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace fuzz {

using doors::Regs;

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

void prepare_process() {
  static bool done = false;
  if (done) return;
  done = true;
  ::setenv("VSCREEN_MODE", "headless", 1);
  for (const char* name : {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG", "VSCREEN_STATE",
                           "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "PRN"}) {
    ::unsetenv(name);
  }
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
}

namespace {

constexpr std::string_view kScratchPrefix = "qx_fuzz_";  // qx_fuzz_<pid>_XXXXXX

std::string scratch_base() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && ::access(tmp, W_OK) == 0) return tmp;
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// A run that crashed or was stopped (libFuzzer's own ends skip exit
// handlers) leaves its directory: the next run removes those of gone
// processes of this user.
void remove_abandoned(const std::string& base) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(kScratchPrefix)) continue;
    int pid = 0;
    const char* digits = name.data() + kScratchPrefix.size();
    const auto [end, err] = std::from_chars(digits, name.data() + name.size(), pid);
    // For qx_fuzz_123_ab12cd the pid is 123 and `end` stands on the second underscore. A name that
    // ends after its digits is still fine to look at here, since the string's closing zero is read
    // and fails the comparison.
    if (err != std::errc{} || *end != '_' || pid <= 0) continue;
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. Any error but ESRCH,
    // such as EPERM, means it may still run, so its directory stays.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(e.path(), ec);
  }
}

std::string& made_scratch() {
  static std::string dir;
  return dir;
}

void remove_scratch() {
  std::error_code ec;
  if (!made_scratch().empty()) std::filesystem::remove_all(made_scratch(), ec);
}

}  // namespace

const std::string& scratch_dir() {
  std::string& dir = made_scratch();
  if (dir.empty()) {
    const std::string base = scratch_base();
    remove_abandoned(base);
    std::string templ = base + "/" + std::string(kScratchPrefix) + std::to_string(::getpid()) + "_XXXXXX";
    if (!::mkdtemp(templ.data())) fail("no scratch directory");
    dir = templ;
    // Registered after made_scratch() has built its static string, so at exit the handler runs
    // before that string is destroyed.
    std::atexit(remove_scratch);
  }
  return dir;
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot write " + path);
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so the loop goes on from `done`.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string read_file(const std::string& path, bool* exists) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (exists) *exists = fd >= 0;
  if (fd < 0) return bytes;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

// For example, "a\r\r\nb\x1a" followed by anything gives "a\r\nb": the first CR has no LF right
// after it and is kept, the second is dropped.
std::string text_mode(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // the LF stands for both
    text += bytes[i];
  }
  return text;
}

// Drivers nest: each puts back the one it replaced, so they must be destroyed in the reverse order
// of their making.
CheckingDriver::CheckingDriver() { previous_ = doors::set_driver(this); }
CheckingDriver::~CheckingDriver() { doors::set_driver(previous_); }

void CheckingDriver::click(int x, int y) {
  mouse.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 1});
  mouse.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0});
}

void CheckingDriver::interrupt(Regs& r) {
  const std::uint8_t fn = r.ah();
  functions.push_back(fn);
  switch (fn) {
    case 0x23:
      r.ax = Regs::pair(rows, 80);
      r.si = factor;
      r.cx = pixel_height;
      r.dx = display_type;
      r.bx = 0;
      break;
    case 0xA3:
      // AH holds the function number on the way in, so colours[6] arrives in the high half of SI;
      // A4h hands it back in AH.
      colours = {r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), Regs::hi(r.si), r.bl()};
      break;
    case 0xA4:
      if (!colours_read_) colours_at_start = colours;
      colours_read_ = true;
      r.cx = Regs::pair(colours[4], colours[0]);
      r.dx = Regs::pair(colours[2], colours[1]);
      r.bx = Regs::pair(colours[3], colours[7]);
      r.ax = Regs::pair(colours[6], colours[5]);
      break;
    case 0x62: {
      const Mouse m = mouse.empty() ? last_mouse : mouse.front();
      if (!mouse.empty()) mouse.pop_front();
      last_mouse = m;
      r.cx = m.x;
      r.dx = m.y;
      r.ax = m.buttons;
      r.bx = 0;
      break;
    }
    case 0x7A:
      // Queued answers take precedence, so a pointer move cannot disturb a scripted click.
      if (mouse_follows_pointer && mouse.empty()) last_mouse = {r.cx, r.dx, 0};
      break;
    case 0x1E:
      r.ax = 1;
      break;
    case 0x47: {
      check(r.es_si != nullptr, "47h without a text");
      texts.emplace_back(static_cast<const char*>(r.es_si));  // reads up to the zero
      break;
    }
    case 0xC2: {
      check(r.es_si != nullptr, "C2h without a label");
      const auto* label = static_cast<const char*>(r.es_si);
      // Volatile keeps the compiler from dropping the reads, whose only purpose is to touch the
      // label's memory.
      volatile char sum = 0;
      for (std::size_t i = 0; i < r.al() && label[i] != '\0'; ++i) sum = static_cast<char>(sum + label[i]);
      break;
    }
    case 0x2E:
      check(r.es_si != nullptr || r.es_si_size == 0, "2Eh with a size but no block");
      buffer_ = {static_cast<std::byte*>(r.es_si), r.es_si_size};
      // The recorded offsets belong to the former buffer and mean nothing in the new one.
      windows_.clear();
      break;
    case 0x20: {
      // Saved under: width x height cells of 8 pixel lines, `factor` bytes each.
      const std::size_t bytes = std::size_t{r.cx} * r.dx * 8u * factor;
      // Windows lie end to end: with factor 5, a 10 x 4 window takes 10 * 4 * 8 * 5 = 1600 bytes,
      // and the next starts at 1600.
      const std::size_t at = windows_.empty() ? 0 : windows_.back().at + windows_.back().bytes;
      check(!buffer_.empty() || bytes == 0, "20h without a save buffer");
      check(at + bytes <= buffer_.size(), "20h: the save buffer is too small for the window");
      // The fill varies with the depth, A5h for the first window and A4h for the second, so one
      // window's bytes written over its neighbour's are noticed.
      const auto fill = static_cast<std::uint8_t>(0xA5 ^ windows_.size());
      std::memset(buffer_.data() + at, fill, bytes);
      windows_.push_back({at, bytes, fill});
      break;
    }
    case 0x1D: {
      if (windows_.empty()) break;  // a window opened with 1Fh saved nothing
      // The window opened last closes first, which keeps back() the end of the used part of the
      // buffer.
      const Window w = windows_.back();
      windows_.pop_back();
      for (std::size_t i = 0; i < w.bytes; ++i) {
        check(static_cast<std::uint8_t>(buffer_[w.at + i]) == w.fill, "1Dh: what the window saved was overwritten");
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace fuzz
