// DOS streams over host descriptors, with DOS text mode emulated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "doors/console.h"
#include "doors/whole_file.h"
#include "doors/write_all.h"
#include "platform/dos.h"

namespace dos {

struct File::Impl {
  int fd = -1;
  bool text = false;
  bool readable = false;
  bool writable = false;
  bool regular = false;  // a regular file: positions are the stream's to keep
  bool failed = false;
  bool ended = false;  // Ctrl-Z seen in text mode: the text is over
  // A text stream only read from, and not placed by a seek, translates each
  // block as it comes in: CR LF to LF, the text cut at a Ctrl-Z. Its runs
  // then go on across line ends (a line end at each CR cost a call a line).
  bool translated = false;  // rbuf[rpos, rlen) holds characters as getc gives them
  bool cr_held = false;     // the last block ended in a CR: it waits for the next byte
  bool cut = false;         // a Ctrl-Z ended the translated block: after it the text is over

  // Bytes read from the host and not yet delivered: rbuf[rpos, rlen).
  std::vector<unsigned char> rbuf;
  // A block to be translated comes in here first (and a held CR before it).
  std::vector<unsigned char> raw;
  std::size_t rpos = 0, rlen = 0;
  // Bytes written and not yet passed to the host.
  std::vector<unsigned char> wbuf;

  // After a seek the stream keeps its position itself and reads with
  // pread: a seek costs no system call, a record read after it one. While
  // `fetch_at` is set the host's offset means nothing, and rbuf[0, rlen)
  // holds the file's bytes from `rbase` on (rbase + rlen == fetch_at), so
  // that a seek into the bytes at hand reads nothing.
  std::int64_t fetch_at = -1;  // where the next read from the host starts
  std::int64_t rbase = -1;
  bool just_placed = false;  // the next read from the host is the first after a seek
  // A small file only read from, byte for byte, is taken whole by the first
  // read after a seek: records read here and there from it (a report's
  // viewables, a few hundred bytes each and shared by many entries) then
  // cost no system call. Its size when it was opened, else -1.
  static constexpr std::int64_t kWholeFile = 256 * 1024;
  std::int64_t small_size = -1;

  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kWord = 8;  // bytes the text translation takes at a time
  // Seeks this far and beyond go to the host at once, so that it refuses
  // what it cannot reach as it always did (a file system's size limit).
  static constexpr std::int64_t kKeptSeekLimit = std::int64_t{1} << 31;

  bool flush_writes() {
    const bool written = doors::write_all(fd, {reinterpret_cast<const char*>(wbuf.data()), wbuf.size()});
    if (!written) failed = true;
    wbuf.clear();
    return written;
  }

  // Before writing after reading or seeking: the host position goes to
  // where the reader stands.
  void drop_reads() {
    if (fetch_at >= 0) {
      ::lseek(fd, static_cast<off_t>(fetch_at - static_cast<std::int64_t>(rlen - rpos)), SEEK_SET);
      fetch_at = rbase = -1;
    } else if (rpos < rlen) {
      ::lseek(fd, -static_cast<off_t>(rlen - rpos), SEEK_CUR);
    }
    rpos = rlen = 0;
  }

  // Reads the next bytes from the host: a block, or just `wanted` bytes
  // when they are the first after a seek (a record, most likely: the rest
  // of the block would be read for nothing).
  [[gnu::noinline]] bool refill(std::size_t wanted = kBlock) {
    if (cut) {
      cut = false;
      ended = true;
      return false;
    }
    if (!wbuf.empty() && !flush_writes()) return false;
    if (just_placed && fetch_at >= 0 && fetch_at < small_size) return read_whole();
    // A held CR and a block; the translation may write a word past its end.
    if (rbuf.size() < kBlock + 1 + kWord) rbuf.resize(kBlock + 1 + kWord);
    const std::size_t size = just_placed ? std::clamp<std::size_t>(wanted, 1, kBlock) : kBlock;
    just_placed = false;
    const bool translate = text && !writable && fetch_at < 0;
    if (translate && raw.size() < kBlock + 1 + kWord) raw.resize(kBlock + 1 + kWord);  // the two change places
    for (;;) {
      // (The translation may have swapped the two buffers on the last round.)
      unsigned char* const into = translate ? raw.data() : rbuf.data();
      const std::size_t held = translate && cr_held ? 1 : 0;
      const ssize_t n = fetch_at >= 0 ? ::pread(fd, into, size, static_cast<off_t>(fetch_at))
                                      : ::read(fd, into + held, size);
      if (n < 0 && errno == EINTR) continue;
      rpos = 0;
      translated = translate;
      cr_held = false;
      if (n < 0) {
        failed = true;
        // A CR with nothing after it is a CR, as it is at the end.
        rlen = held;
        if (held) rbuf[0] = '\r';
        return held != 0;
      }
      rlen = held + static_cast<std::size_t>(n);
      if (fetch_at >= 0) {
        rbase = fetch_at;
        fetch_at += n;
      }
      if (translate) {
        if (held) raw[0] = '\r';
        translate_block(n == 0);
        // The block was one CR, held for the byte after it: read on.
        if (rlen == 0 && cr_held) continue;
      }
      return rlen > 0;
    }
  }

  // The whole of a small file, the reader placed where the seek put it.
  [[gnu::noinline]] bool read_whole() {
    just_placed = false;
    const auto size = static_cast<std::size_t>(small_size);
    if (rbuf.size() < size + 1) rbuf.resize(size + 1);  // one more: a file that grew shows it is not at its end
    const std::int64_t wanted = fetch_at;
    fetch_at = 0;
    std::size_t got = 0;
    while (got < size + 1) {
      const std::size_t n = read_direct(rbuf.data() + got, size + 1 - got);
      if (n == 0) break;
      got += n;
    }
    rbase = 0;
    rlen = got;
    rpos = static_cast<std::size_t>(std::min(wanted, fetch_at));
    return rpos < rlen;
  }

  // raw[0, rlen) into rbuf as text mode reads it: CR LF as LF, a lone CR
  // kept, the text cut at a Ctrl-Z. A CR at the end of a block waits for
  // the next one, unless the file ends there (`at_end`). A word at a time
  // while no CR is in it: lines are short, and a call or two a line to find
  // the CR and move the line cost more than the printing of it.
  void translate_block(bool at_end) {
    const unsigned char* in = raw.data();
    std::size_t end = rlen;
    if (const void* z = std::memchr(in, 0x1A, end)) {
      end = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - in);
      cut = true;
    } else if (!at_end && end > 0 && in[end - 1] == '\r') {
      cr_held = true;
      --end;
    }
    // Without a CR the block is the text as it stands: the buffers change
    // places, nothing is copied.
    const void* first_cr = std::memchr(in, '\r', end);
    if (!first_cr) {
      std::swap(raw, rbuf);
      rlen = end;
      return;
    }
    unsigned char* out = rbuf.data();
    std::size_t o = 0;
    for (std::size_t i = 0; i < end;) {
      if (std::endian::native == std::endian::little && end - i >= kWord) {
        std::uint64_t w;
        std::memcpy(&w, in + i, kWord);
        std::memcpy(out + o, &w, kWord);  // rbuf has a word of room past any end
        // The bytes of w that are CRs, as their top bits (exact up to the first).
        const std::uint64_t x = w ^ 0x0D0D0D0D0D0D0D0Dull;
        const std::uint64_t crs = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        const std::size_t before = crs == 0 ? kWord : static_cast<std::size_t>(std::countr_zero(crs)) / 8;
        o += before;
        i += before;
        if (before == kWord) continue;
      } else if (in[i] != '\r') {
        out[o++] = in[i++];
        continue;
      }
      // in[i] is a CR.
      if (i + 1 < end && in[i + 1] == '\n') {
        out[o++] = '\n';
        i += 2;
      } else {
        out[o++] = '\r';
        ++i;
      }
    }
    rlen = o;
  }

  int raw_getc() {
    if (rpos == rlen && !refill()) return -1;
    return rbuf[rpos++];
  }

  int getc() {
    if (!readable || ended) return -1;
    int c = raw_getc();
    if (!text || c < 0 || translated) return c;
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

  std::span<const unsigned char> run() {
    if (!readable || ended) return {};
    if (rpos == rlen && !refill()) return {};
    const unsigned char* from = rbuf.data() + rpos;
    std::size_t n = rlen - rpos;
    if (text && !translated) {
      if (const void* cr = std::memchr(from, '\r', n)) n = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - from);
      if (const void* z = std::memchr(from, 0x1A, n)) n = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - from);
    }
    return {from, n};
  }

  std::size_t read(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    if (!readable) return 0;
    while (got < n && !ended) {
      if (rpos == rlen) {
        if (!text && ((just_placed && fetch_at >= small_size) || n - got >= kBlock) && wbuf.empty()) {
          // A large read goes straight to the caller, and so does the first
          // after a seek (a record, most likely: a block would be read for
          // nothing, and the record would be copied once more).
          just_placed = false;
          const std::size_t direct = read_direct(out + got, n - got);
          got += direct;
          if (direct == 0) break;
          continue;
        }
        if (!refill(n - got)) break;
      }
      const std::size_t avail = std::min(n - got, rlen - rpos);
      const unsigned char* from = rbuf.data() + rpos;
      std::size_t run = avail;
      if (text && !translated) {
        // Up to the first byte that needs a look of its own.
        run = 0;
        while (run < avail && from[run] != '\r' && from[run] != 0x1A) ++run;
      }
      std::memcpy(out + got, from, run);
      rpos += run;
      got += run;
      if (run < avail) {
        const int c = getc();
        if (c < 0) break;
        out[got++] = static_cast<unsigned char>(c);
      }
    }
    return got;
  }

  std::size_t read_direct(unsigned char* out, std::size_t n) {
    for (;;) {
      const ssize_t got = fetch_at >= 0 ? ::pread(fd, out, n, static_cast<off_t>(fetch_at)) : ::read(fd, out, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        return 0;
      }
      rpos = rlen = 0;
      if (fetch_at >= 0) {
        fetch_at += got;
        rbase = fetch_at;
      }
      return static_cast<std::size_t>(got);
    }
  }

  bool seek(std::int64_t offset) {
    if (!wbuf.empty() && !flush_writes()) return false;
    ended = false;
    cut = false;
    cr_held = false;
    if (fetch_at >= 0 && offset >= rbase && offset <= fetch_at) {
      rpos = static_cast<std::size_t>(offset - rbase);
      return true;
    }
    rpos = rlen = 0;
    if (fetch_at >= 0) rbase = fetch_at;
    if (offset < 0) return false;
    if (regular && offset < kKeptSeekLimit) {
      fetch_at = rbase = offset;
      just_placed = true;
      return true;
    }
    fetch_at = rbase = -1;
    just_placed = false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }

  bool put_raw(unsigned char c) {
    wbuf.push_back(c);
    return wbuf.size() < kBlock || flush_writes();
  }

  bool putc(int c) {
    if (!writable) return false;
    if (rlen || fetch_at >= 0) drop_reads();
    if (text && c == '\n' && !put_raw('\r')) return false;
    return put_raw(static_cast<unsigned char>(c));
  }

  // Bytes go into the block in runs, LF made CR LF in text mode. Returns the
  // bytes taken before a write to the host failed.
  std::size_t write(const unsigned char* in, std::size_t n) {
    if (!writable) return 0;
    if (rlen || fetch_at >= 0) drop_reads();
    std::size_t done = 0;
    while (done < n) {
      std::size_t run = std::min(n - done, kBlock - std::min(wbuf.size(), kBlock - 1));
      if (text) {
        const void* nl = std::memchr(in + done, '\n', run);
        if (nl) run = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - (in + done));
      }
      wbuf.insert(wbuf.end(), in + done, in + done + run);
      done += run;
      if (wbuf.size() < kBlock && text && done < n && in[done] == '\n') {
        wbuf.push_back('\r');
        wbuf.push_back('\n');
        ++done;
      }
      // The byte that filled the block is not taken when the block cannot
      // be written, as with putc.
      if (wbuf.size() >= kBlock && !flush_writes()) return done - 1;
    }
    return done;
  }
};

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

File::~File() { close(); }

std::unique_ptr<File> File::open(const std::string& path, std::string_view mode) { return open_as(path, mode, false); }

std::unique_ptr<File> File::open_regular(const std::string& path, std::string_view mode) {
  return open_as(path, mode, true);
}

namespace {

// The open flags and the stream's sides for a mode; false for a mode of no
// known kind.
bool mode_flags(std::string_view mode, int& flags, bool& text, bool& readable, bool& writable) {
  const bool plus = mode.find('+') != std::string_view::npos;
  text = mode.find('b') == std::string_view::npos;
  switch (mode.empty() ? '?' : mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      readable = true;
      writable = plus;
      return true;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      readable = plus;
      writable = true;
      return true;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      readable = plus;
      writable = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<File> File::open_as(const std::string& path, std::string_view mode, bool regular_only) {
  int flags = 0;
  bool text = false, readable = false, writable = false;
  if (!mode_flags(mode, flags, text, readable, writable)) {
    errno = EINVAL;
    return nullptr;
  }
  // A FIFO would hold the open (or the first read) until someone came to
  // its other end; a link where the file is made or emptied would have
  // another file made or emptied.
  if (regular_only) flags |= O_NONBLOCK | ((flags & (O_CREAT | O_TRUNC)) ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if ((stated && S_ISDIR(st.st_mode)) || (regular_only && !(stated && S_ISREG(st.st_mode)))) {
    ::close(fd);
    errno = stated && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  if (regular_only) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return over(fd, S_ISREG(st.st_mode), st.st_size, text, readable, writable);
}

std::unique_ptr<File> File::over(int fd, bool regular, std::int64_t size, bool text, bool readable, bool writable) {
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->text = text;
  impl->readable = readable;
  impl->writable = writable;
  impl->regular = regular;
  if (regular && !text && !writable && size <= Impl::kWholeFile) impl->small_size = size;
  return std::unique_ptr<File>(new File(std::move(impl)));
}

int File::getc() {
  doors::console().note_activity();
  return impl_->getc();
}

std::span<const unsigned char> File::run() {
  doors::console().note_activity();
  return impl_->run();
}

void File::take(std::size_t n) noexcept { impl_->rpos += n; }

int File::getc_and_run(std::size_t taken, std::span<const unsigned char>& next_run) {
  doors::console().note_activity();
  Impl& f = *impl_;
  f.rpos += taken;
  const auto run = f.run();
  if (!run.empty()) {
    ++f.rpos;
    next_run = run.subspan(1);
    return run[0];
  }
  const int c = f.getc();  // a CR or Ctrl-Z, or the end
  next_run = c >= 0 ? f.run() : std::span<const unsigned char>();
  return c;
}

std::size_t File::read(void* data, std::size_t n) {
  doors::console().note_activity();
  return impl_->read(static_cast<unsigned char*>(data), n);
}

bool File::gets(std::string& line, std::size_t max_chars) {
  doors::console().note_activity();
  line.clear();
  while (line.size() < max_chars) {
    // Whole runs up to the line end; a CR or Ctrl-Z at a run's edge through getc.
    const auto run = impl_->run();
    if (!run.empty()) {
      std::size_t n = std::min(run.size(), max_chars - line.size());
      const void* nl = std::memchr(run.data(), '\n', n);
      if (nl) n = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - run.data()) + 1;
      line.append(reinterpret_cast<const char*>(run.data()), n);
      impl_->rpos += n;
      if (nl) break;
      continue;
    }
    const int c = impl_->getc();
    if (c < 0) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool File::putc(int c) {
  doors::console().note_activity();
  return impl_->putc(c);
}

std::size_t File::write(const void* data, std::size_t n) {
  doors::console().note_activity();
  return impl_->write(static_cast<const unsigned char*>(data), n);
}

bool File::seek(std::int64_t offset) { return impl_->seek(offset); }

bool File::flush() { return impl_->wbuf.empty() || impl_->flush_writes(); }

bool File::close() {
  if (!impl_ || impl_->fd < 0) return impl_ && !impl_->failed;
  flush();
  if (::close(impl_->fd) != 0) impl_->failed = true;
  impl_->fd = -1;
  return !impl_->failed;
}

bool File::error() const noexcept { return impl_->failed; }
int File::handle() const noexcept {
  // Whoever uses the descriptor itself finds it where the stream stands.
  if (impl_->fetch_at >= 0) impl_->drop_reads();
  return impl_->fd;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

WholeFile create_file_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
  switch (whole_file::create(path, bytes).outcome) {
    case whole_file::Outcome::written: return WholeFile::written;
    case whole_file::Outcome::exists: return WholeFile::exists;
    default: return WholeFile::failed;
  }
}

bool replace_file_whole(const std::string& path, std::span<const std::uint8_t> bytes) {
  return whole_file::replace(path, bytes).outcome == whole_file::Outcome::written;
}

struct KeptFile::Impl {
  std::unique_ptr<File> stream;
  whole_file::Place place;
  Opened how = Opened::opened;
};

KeptFile::KeptFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeptFile::~KeptFile() = default;

std::unique_ptr<KeptFile> KeptFile::open(const std::string& path, std::string_view mode,
                                         std::span<const std::uint8_t> fresh) {
  int flags = 0;
  bool text = false, readable = false, writable = false;
  if (!mode_flags(mode, flags, text, readable, writable) || mode[0] != 'r') {
    errno = EINVAL;
    return nullptr;
  }
  whole_file::Placed placed = whole_file::open_placed(path, writable, fresh);
  if (placed.outcome == whole_file::Placed::Outcome::failed) {
    errno = placed.error;
    return nullptr;
  }
  struct stat st {};
  ::fstat(placed.fd, &st);
  auto impl = std::make_unique<Impl>();
  impl->stream = File::over(placed.fd, true, st.st_size, text, readable, writable);
  impl->place = std::move(placed.place);
  impl->how = placed.outcome == whole_file::Placed::Outcome::created ? Opened::created : Opened::opened;
  return std::unique_ptr<KeptFile>(new KeptFile(std::move(impl)));
}

KeptFile::Opened KeptFile::how() const noexcept { return impl_->how; }
File& KeptFile::stream() noexcept { return *impl_->stream; }

KeptFile::Replaced KeptFile::replace_whole(std::span<const std::uint8_t> bytes) {
  switch (whole_file::replace_placed(impl_->place, bytes).outcome) {
    case whole_file::Outcome::written: return Replaced::written;
    case whole_file::Outcome::moved: return Replaced::moved;
    default: return Replaced::failed;
  }
}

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
