#include "screen/dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "screen/cp437.h"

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
    for (int c = 0; c < kColumns; ++c) append_cp437_utf8(out, screen.cell(r, c).ch);
    out += '\n';
  }
  return out;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int write_errno = done < bytes.size() ? (errno ? errno : EIO) : 0;
  if (::close(fd) != 0 && write_errno == 0 && done == bytes.size()) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (write_errno != 0) {
    error = std::strerror(write_errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace screen
