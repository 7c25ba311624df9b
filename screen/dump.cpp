#include "screen/dump.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "doors/cp437.h"
#include "doors/whole_file.h"
#include "doors/write_all.h"

namespace screen {

// The PC's 16 colours, as its colour adapters showed them.
const std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

std::string text_dump(const VirtualScreen& screen) {
  std::string out;
  out.reserve(static_cast<std::size_t>(screen.rows()) * (kColumns * 3 + 1));
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) doors::append_cp437_utf8(out, screen.cell(r, c).ch);
    out += '\n';
  }
  return out;
}

namespace {

// Into a device or a FIFO as they are: never made a file in their place. A
// FIFO that nobody reads is not waited for, and one whose reader went away
// is a failed write, not the end of the program.
bool write_into(const std::string& path, const std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? "nothing reads it" : std::strerror(errno);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  sigset_t pipe_signal, before, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  int write_errno = doors::write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}) ? 0 : errno;
  if (write_errno == EPIPE && !was_pending) {
    const timespec now{};
    ::sigtimedwait(&pipe_signal, nullptr, &now);  // the broken pipe's signal, taken here
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (::close(fd) != 0 && write_errno == 0) write_errno = errno;
  if (write_errno != 0) error = std::strerror(write_errno);
  return write_errno == 0;
}

}  // namespace

bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    return write_into(path, bytes, error);
  }
  const auto data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const whole_file::Result r = whole_file::replace(path, data);
  switch (r.outcome) {
    case whole_file::Outcome::written: return true;
    case whole_file::Outcome::refused:
      error = "it is not a file, a character device or a FIFO, and is left alone";
      return false;
    default:
      error = std::strerror(r.error);
      return false;
  }
}

}  // namespace screen
