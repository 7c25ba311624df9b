// What the program fuzz targets share: a reader over the fuzz input, a
// scratch directory for the files a program reads, a printer that keeps its
// bytes in memory, and a screen driver that answers like the resident one
// and checks what the programs hand it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doors/vector.h"
#include "platform/printer.h"

namespace fuzz {

// Takes the fuzz input apart front to back; past its end everything reads as
// zero or empty, so every input is a valid one.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t u8() {
    if (rest_.empty()) return 0;
    const auto v = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return v;
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::string_view bytes(std::size_t n) {
    const std::string_view b = rest_.substr(0, n);
    rest_.remove_prefix(b.size());
    return b;
  }
  std::string_view rest() const noexcept { return rest_; }

 private:
  std::string_view rest_;
};

// Stops the run at once with a message: libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Once per process: the resident stand-in headless and without settings from
// the caller's environment, the programs' messages on standard output thrown
// away (libFuzzer reports on standard error).
void prepare_process();

// A directory of this process's own, made on first use in TMPDIR, else in
// /dev/shm when there is one (the targets write their files for every
// input), and removed with everything in it when the process exits.
const std::string& scratch_dir();
void write_file(const std::string& path, std::string_view bytes);
// The file's bytes; `exists` false (and nothing) when there is none.
std::string read_file(const std::string& path, bool* exists = nullptr);
void remove_file(const std::string& path);

// The characters a DOS text-mode read of `bytes` gives: CR LF as LF, a lone
// CR kept, nothing from the first Ctrl-Z on.
std::string text_mode(std::string_view bytes);

// Everything printed, in memory; `failing` makes it a printer that took
// nothing (the bytes are kept all the same, to check the job went on). Like
// the device, which is opened by the first byte, it has lost nothing when
// nothing was printed.
class MemoryPrinter final : public dos::Printer {
 public:
  void putc(char c) override { bytes.push_back(c); }
  void write(std::string_view b) override { bytes.append(b); }
  void flush() override {}
  bool ok() const noexcept override { return !failing || bytes.empty(); }
  std::string bytes;
  bool failing = false;
};

// A driver on interrupt F3h for one run. It answers geometry, colours and
// the mouse like the resident stand-in, follows 7Ah with the pointer (a
// real mouse does), and checks that every window fits the save buffer the
// program handed over, writing into the buffer what a window covers as the
// resident one does, so that a buffer too small or already freed shows.
class CheckingDriver final : public doors::Driver {
 public:
  CheckingDriver();
  ~CheckingDriver() override;
  CheckingDriver(const CheckingDriver&) = delete;
  CheckingDriver& operator=(const CheckingDriver&) = delete;

  void interrupt(doors::Regs& r) override;

  struct Mouse {
    std::uint16_t x = 0, y = 0;  // pixels
    std::uint8_t buttons = 0;
  };
  // A press and a release at (x, y).
  void click(int x, int y);

  // What 23h reports.
  std::uint8_t rows = 25;
  std::uint16_t factor = 5, pixel_height = 200, display_type = 1;
  std::array<std::uint8_t, 8> colours{7, 7, 7, 7, 7, 7, 7, 7};
  std::array<std::uint8_t, 8> colours_at_start{7, 7, 7, 7, 7, 7, 7, 7};  // what A4h first gave
  std::deque<Mouse> mouse;  // answers of 62h in turn, then `last_mouse`
  Mouse last_mouse;
  bool mouse_follows_pointer = true;  // 7Ah moves `last_mouse` when the queue is empty

  std::vector<std::uint8_t> functions;  // in call order
  std::vector<std::string> texts;       // of 47h, in call order
  std::size_t open_windows() const noexcept { return windows_.size(); }

 private:
  struct Window {
    std::size_t at = 0, bytes = 0;
    std::uint8_t fill = 0;
  };
  doors::Driver* previous_ = nullptr;
  std::span<std::byte> buffer_;
  std::vector<Window> windows_;
  bool colours_read_ = false;
};

}  // namespace fuzz
