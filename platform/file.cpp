// DOS streams over host descriptors, with DOS text mode emulated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "screen/resident.h"

namespace dos {

struct File::Impl {
  int fd = -1;
  bool text = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;
  bool ended = false;  // Ctrl-Z seen in text mode: the text is over

  // Bytes read from the host and not yet delivered: rbuf[rpos, rlen).
  std::vector<unsigned char> rbuf;
  std::size_t rpos = 0, rlen = 0;
  // Bytes written and not yet passed to the host.
  std::vector<unsigned char> wbuf;

  static constexpr std::size_t kBlock = 64 * 1024;

  bool flush_writes() {
    std::size_t off = 0;
    while (off < wbuf.size()) {
      const ssize_t n = ::write(fd, wbuf.data() + off, wbuf.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        wbuf.clear();
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    wbuf.clear();
    return true;
  }

  // Before writing after reading: the host position goes back to where the
  // reader stands.
  void drop_reads() {
    if (rpos < rlen) ::lseek(fd, -static_cast<off_t>(rlen - rpos), SEEK_CUR);
    rpos = rlen = 0;
  }

  bool refill() {
    if (!wbuf.empty() && !flush_writes()) return false;
    if (rbuf.size() < kBlock) rbuf.resize(kBlock);
    for (;;) {
      const ssize_t n = ::read(fd, rbuf.data(), rbuf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        return false;
      }
      rpos = 0;
      rlen = static_cast<std::size_t>(n);
      return n > 0;
    }
  }

  int raw_getc() {
    if (rpos == rlen && !refill()) return -1;
    return rbuf[rpos++];
  }

  int getc() {
    if (!readable || ended) return -1;
    int c = raw_getc();
    if (!text || c < 0) return c;
    if (c == 0x1A) {
      ended = true;
      return -1;
    }
    if (c == '\r') {
      const int next = raw_getc();
      if (next == '\n') return '\n';
      if (next >= 0) --rpos;  // a lone CR is kept; the byte after it is read next
    }
    return c;
  }

  bool put_raw(unsigned char c) {
    wbuf.push_back(c);
    return wbuf.size() < kBlock || flush_writes();
  }

  bool putc(int c) {
    if (!writable) return false;
    if (rlen) drop_reads();
    if (text && c == '\n' && !put_raw('\r')) return false;
    return put_raw(static_cast<unsigned char>(c));
  }
};

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

File::~File() { close(); }

std::unique_ptr<File> File::open(const std::string& path, std::string_view mode) {
  auto impl = std::make_unique<Impl>();
  int flags = 0;
  const bool plus = mode.find('+') != std::string_view::npos;
  impl->text = mode.find('b') == std::string_view::npos;
  switch (mode.empty() ? '?' : mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      impl->readable = true;
      impl->writable = plus;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      impl->readable = plus;
      impl->writable = true;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      impl->readable = plus;
      impl->writable = true;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  impl->fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (impl->fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(impl->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(impl->fd);
    errno = EISDIR;
    return nullptr;
  }
  return std::unique_ptr<File>(new File(std::move(impl)));
}

int File::getc() {
  screen::note_activity();
  return impl_->getc();
}

std::size_t File::read(void* data, std::size_t n) {
  screen::note_activity();
  auto* out = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  if (!impl_->text) {
    while (got < n && impl_->readable) {
      if (impl_->rpos == impl_->rlen && !impl_->refill()) break;
      const std::size_t take = std::min(n - got, impl_->rlen - impl_->rpos);
      std::memcpy(out + got, impl_->rbuf.data() + impl_->rpos, take);
      impl_->rpos += take;
      got += take;
    }
    return got;
  }
  while (got < n) {
    const int c = impl_->getc();
    if (c < 0) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  return got;
}

bool File::gets(std::string& line, std::size_t max_chars) {
  screen::note_activity();
  line.clear();
  while (line.size() < max_chars) {
    const int c = impl_->getc();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool File::putc(int c) {
  screen::note_activity();
  return impl_->putc(c);
}

std::size_t File::write(const void* data, std::size_t n) {
  screen::note_activity();
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < n && impl_->putc(in[done])) ++done;
  return done;
}

bool File::seek(std::int64_t offset) {
  if (!impl_->wbuf.empty() && !impl_->flush_writes()) return false;
  impl_->rpos = impl_->rlen = 0;
  impl_->ended = false;
  if (offset < 0) return false;
  return ::lseek(impl_->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool File::flush() { return impl_->wbuf.empty() || impl_->flush_writes(); }

bool File::close() {
  if (!impl_ || impl_->fd < 0) return impl_ && !impl_->failed;
  flush();
  if (::close(impl_->fd) != 0) impl_->failed = true;
  impl_->fd = -1;
  return !impl_->failed;
}

bool File::error() const noexcept { return impl_->failed; }
int File::handle() const noexcept { return impl_->fd; }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::uint32_t> find_file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // DOS kept sizes in 32 bits; a larger file has no size the system can use.
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_size);
}

}  // namespace dos
