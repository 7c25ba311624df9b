// The DOS printer device (handle 4). Where the bytes go is the host's setting
// PRN: a file path (appended to, as pages pile up on a printer), or
// "|command args" (piped into the command, started without a shell). Unset:
// "|lp" when lp is on the PATH, else the file PRN in the current directory.
// Bytes go out unchanged. A destination that cannot be opened or written
// swallows the bytes: the printer device never stops a program, and close()
// tells at the end whether the job got through.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "doors/console.h"

namespace dos {

class Printer {
 public:
  // The device of this process, opened on first use.
  static Printer& device();
  // This process is about to be replaced by another program: what the
  // device holds goes to the destination now (nothing when it was never
  // opened; a program that takes this one's place starts without it).
  static void before_overlay() noexcept;

  virtual ~Printer() = default;
  // Buffered like a stream: bytes are handed to the printer when the
  // stream's 512 bytes are full, at flush() and at the end of the process.
  // Like a printer with a buffer of its own, the device passes what it was
  // handed to the destination in large writes, within 20 ms, and before the
  // process ends, normally or by SIGINT, SIGTERM or SIGHUP (a printer that
  // has stopped taking bytes is given two seconds after such a signal).
  virtual void putc(char c) = 0;
  virtual void write(std::string_view bytes) = 0;
  // Room in the stream buffer to put bytes into in place, with no call per
  // byte (none by default; PrinterStream uses it). It ends before the byte
  // that fills the stream buffer, which goes through putc and is handed over
  // at once, as always. Valid until the next call on the printer; filled(n)
  // first says how many bytes were put there.
  virtual std::span<char> room() { return {}; }
  virtual void filled(std::size_t n) { (void)n; }
  virtual void flush() = 0;
  // False once a write to the destination failed (callers may ignore it).
  virtual bool ok() const noexcept = 0;
  // The end of the print job: what the buffer holds goes out and the
  // destination is closed; a command is waited for. True when every byte
  // reached the destination: false after a failed write, or when the command
  // could not be started, ended before it had read everything, or ended
  // with a failure (an exit code other than 0, or a signal). Later bytes
  // are swallowed.
  virtual bool close() {
    flush();
    return ok();
  }
  // After close() returned false: the destination as PRN names it and why
  // it failed, for example "|lp: exit status 1" (empty when not known).
  virtual std::string failure() const { return {}; }
  // Where the bytes went, named for a person ("./PRN", "lp"), when the
  // device chose the destination itself because PRN was not set; empty
  // when PRN was set.
  virtual std::string default_destination() const { return {}; }
};

// A printer's putc without a call per byte: the bytes go into the room the
// printer lends; when it is used up, one putc and the next room. Every other
// call gives the room back first. Lives no longer than the printer, and
// nothing else calls the printer while it holds room.
class PrinterStream {
 public:
  explicit PrinterStream(Printer& printer) noexcept : printer_(printer) {}
  ~PrinterStream() { give_back(); }
  PrinterStream(const PrinterStream&) = delete;
  PrinterStream& operator=(const PrinterStream&) = delete;

  void putc(char c) {
    doors::console().note_activity();
    if (at_ != end_) [[likely]] {
      *at_++ = c;
    } else {
      put_and_borrow(c);
    }
  }
  // The room the printer lent, and n bytes put into it: as n putc would.
  std::span<char> room() const noexcept { return {at_, end_}; }
  void put_in_room(std::size_t n) noexcept {
    doors::console().note_activity();
    at_ += n;
  }
  void write(std::string_view bytes) {
    give_back();
    printer_.write(bytes);
  }
  // The flush of every line: the room comes back right after it.
  void flush() {
    give_back();
    printer_.flush();
    borrow();
  }
  // The printer is told how many bytes went into its room.
  void give_back() {
    if (begin_) printer_.filled(static_cast<std::size_t>(at_ - begin_));
    begin_ = at_ = end_ = nullptr;
  }

 private:
  [[gnu::noinline]] void put_and_borrow(char c) {
    give_back();
    printer_.putc(c);
    borrow();
  }
  void borrow() {
    const std::span<char> room = printer_.room();
    if (room.empty()) return;
    begin_ = at_ = room.data();
    end_ = begin_ + room.size();
  }

  Printer& printer_;
  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace dos
