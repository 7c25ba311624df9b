// The DOS printer device (handle 4). Where the bytes go is the host's setting
// PRN: a file path (appended to, as pages pile up on a printer), or
// "|command args" (piped into the command, started without a shell). Unset:
// "|lp" when lp is on the PATH, else the file PRN in the current directory.
// Bytes go out unchanged. A destination that cannot be opened or written
// swallows the bytes: the printer device never stops a program, and close()
// tells at the end whether the job got through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace dos
