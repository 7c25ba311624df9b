// floor_print: the least a faithful file printer does per character, the
// floor that fileprt is measured against. It prints the same pages byte for
// byte (66-line pages, the header, CR LF written by itself) and, for every
// character, looks at the mouse and the keyboard (a load and a compare of
// state in shared memory, as the resident driver's devices are), counts it,
// keeps the page and line counts and the percent digits (built only when
// they change, shown nowhere), and at every line end hands the bytes on as
// the printer does (in 64 KB writes, or when the oldest waited 10 ms). No
// screen, no driver, no streams.
//
//   floor_print FILE OUTPUT    FILE in text mode (CR LF as LF, Ctrl-Z ends it), appended to OUTPUT
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// The devices, where another program of a chain could change them.
struct Devices {
  std::uint16_t x, y;
  std::uint8_t buttons;
  std::uint8_t keys_waiting;
};

std::int64_t coarse_now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  ~Output() { drain(); }
  void put(char c) {
    bytes_[length_++] = c;
    if (length_ == bytes_.size()) drain();
  }
  void add(const std::string& s) {
    for (const char c : s) put(c);
  }
  // A line end: the bytes go on once the oldest of them waited 10 ms.
  void flush() {
    if (length_ == 0) return;
    const std::int64_t now = coarse_now_ns();
    if (since_ == 0) since_ = now;
    if (now - since_ >= 10'000'000) drain();
  }

 private:
  void drain() {
    if (length_) (void)!write(fd_, bytes_.data(), length_);
    length_ = 0;
    since_ = 0;
  }
  int fd_;
  std::array<char, kBlock> bytes_{};
  std::size_t length_ = 0;
  std::int64_t since_ = 0;
};

// The file in 64 KB reads, a byte at a time.
class Input {
 public:
  explicit Input(int fd) : fd_(fd) {}
  int next() {
    if (at_ == length_ && !fill()) return -1;
    return bytes_[at_++];
  }
  void unget() { --at_; }  // only right after next() gave a byte

 private:
  bool fill() {
    const ssize_t n = read(fd_, bytes_.data(), bytes_.size());
    if (n <= 0) return false;
    at_ = 0;
    length_ = static_cast<std::size_t>(n);
    return true;
  }
  int fd_;
  std::array<unsigned char, kBlock> bytes_{};
  std::size_t at_ = 0, length_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: floor_print FILE OUTPUT\n", stderr);
    return 1;
  }
  const std::string name = argv[1];
  const int in = open(argv[1], O_RDONLY);
  if (in < 0) return 10;
  struct stat st {};
  fstat(in, &st);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const int out_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (out_fd < 0) return 2;
  auto* devices = static_cast<volatile Devices*>(
      mmap(nullptr, sizeof(Devices), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (devices == MAP_FAILED) return 2;

  Output out(out_fd);
  Input text(in);
  unsigned line_count = 95;
  std::uint64_t page = 0, chars = 0;
  std::uint64_t percent_from = 1, percent_until = 0;
  std::array<char, 6> percent{};
  for (;;) {
    int c = text.next();
    if (c < 0 || c == 0x1A) break;
    if (c == '\r') {
      const int after = text.next();
      if (after == '\n') {
        c = '\n';
      } else if (after >= 0) {
        text.unget();  // a lone CR is kept
      }
    }
    // The poll: the mouse and the keyboard as they stand.
    const volatile Devices& d = *devices;
    if (d.keys_waiting != 0) break;
    if (d.buttons != 0 && d.x >= 568 && d.x <= 632 && d.y >= 184 && d.y <= 196) break;
    ++chars;
    if (line_count > 56) {
      ++page;
      if (page >= 2) {
        for (; line_count < 64; ++line_count) out.add("\r\n");
      }
      line_count = 0;
      std::string header = "Page " + std::to_string(page);
      if (header.size() < 8) header.resize(8, ' ');
      out.add(header + " File Name: " + name + "\r\n\r\n");
      out.flush();
    }
    if (c == '\n') {
      ++line_count;
      out.flush();
    }
    if (line_count % 5 == 0 && (chars < percent_from || chars >= percent_until)) {
      const std::uint64_t v = chars * 10000 / size;
      percent = {static_cast<char>('0' + v / 1000), static_cast<char>('0' + v / 100 % 10), '.',
                 static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), '\0'};
      percent_from = (v * size + 9999) / 10000;
      percent_until = ((v + 1) * size + 9999) / 10000;
    }
    if (c == '\n') out.put('\r');
    out.put(static_cast<char>(c));
  }
  for (; line_count < 64; ++line_count) out.add("\r\n");
  // The digits are the job's, even shown nowhere.
  return percent[0] == 'x';
}
