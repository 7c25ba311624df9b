// Where the printer's bytes go, chosen once from the PRN setting: a file or
// device, a command the bytes are piped into, or emulated paper. The
// printer's core (printer.cpp) keeps the buffer, the flush, the signal
// registration and the failure text; a destination only opens the
// descriptor the core writes into and judges the end of the job.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace dos {

class Destination {
 public:
  virtual ~Destination() = default;
  // The descriptor the core writes into, non-blocking, or -1 with `error`
  // set. Called once.
  virtual int open(std::string& error) = 0;
  // The process that reads the other end of the descriptor (a command, the
  // paper), once open() succeeded; -1 when there is none. The core waits for
  // its end and reaps it.
  virtual pid_t reader() const noexcept { return -1; }
  // The job's end, after the descriptor was closed and the reader (if any)
  // ended with `status`: whether the destination failed, and why, when it
  // can tell (an empty reason leaves the core's own: a write error, or the
  // reader ended before it read every byte).
  struct Verdict {
    bool failed = false;
    std::string why;
  };
  virtual Verdict end(int status) { (void)status; return {}; }
};

// The destination PRN names: "pdf:FILE" or "pdf:|command args" (paper),
// "|command args" (a command, started without a shell), else a file path.
// Unset (nullptr): "|lp" when lp is on the PATH, else the file PRN in the
// current directory.
struct ParsedDestination {
  std::unique_ptr<Destination> back_end;
  std::string name;    // for the failure text: as PRN names it, or the default's setting
  std::string chosen;  // the default's name for a person ("lp", "./PRN"); empty when PRN is set
};
ParsedDestination parse_destination(const char* setting);

// One step of a wait for the destination (20 ms), the terminal read
// meanwhile so that Ctrl-C still ends the program.
void printer_wait_step();

}  // namespace dos
