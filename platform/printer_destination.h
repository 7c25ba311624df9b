// Where the printer's bytes go, chosen once from the PRN setting: a file or
// device, a command the bytes are piped into, or emulated paper. The
// printer's core (printer.cpp) keeps the buffer, the flush, the signal
// registration and the failure text; a destination only opens the
// descriptor the core writes into and judges the end of the job.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/paper_process.h"

namespace dos {

class Destination {
 public:
  virtual ~Destination() = default;
  // The descriptor the core writes into, non-blocking, or -1 with `error`
  // set. Called once. The process that reads the other end (a command, the
  // paper) goes into `reader` as it starts; the core waits for its end and
  // reaps it.
  virtual int open(std::string& error, ReaderRecord& reader) = 0;
  // After the descriptor was closed: the bytes its reader has not taken yet,
  // where that is what the wait for the reader's end goes by (a command);
  // none for a reader that bounds its own waits (the paper).
  virtual std::optional<std::size_t> untaken() const { return std::nullopt; }
  // The job's end, after the descriptor was closed and the reader (if any)
  // ended with `status`: whether the destination failed, and why, when it
  // can tell (an empty reason leaves the core's own: a write error, or the
  // reader ended before it read every byte). What a command wrote on its
  // standard output and error goes to the program's own now.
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
