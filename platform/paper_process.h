// The paper destination of the printer device ("pdf:FILE", "pdf:|command
// args"): a process of its own that reads the printer's bytes from a pipe,
// puts them on emulated paper and writes the PDF, page by page, into a new
// file that replaces FILE when the job ends, or into the command's pipe.
//
// The printer passes bytes to it as to any printer command, so its
// buffering and signal rules stay as they are; the drawing never runs in a
// signal handler. Whenever the printing process ends (normally, by a signal,
// even killed outright), the pipe closes and the paper finishes the document
// with every page begun. The paper goes on through the terminal's signals
// (Ctrl-C goes to the whole foreground group) and ends at the end of its
// input; a command it pipes into starts with their default actions and ends
// with the job.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <string>

namespace dos {

// What the printer's ending-signal handlers must see of the process that
// reads its bytes (a command, the paper) from the moment it exists: filled
// in place as it starts, and living as long as the printing process.
struct ReaderRecord {
  std::atomic<pid_t> pid{-1};  // while it runs; -1 before it starts and once it is reaped
  // The paper finishes the job once its input ends (it completes the
  // document): an ending signal waits for it.
  std::atomic<bool> finishes_at_input_end{false};
  // A file of the paper's that only ever holds a half-made document (it is
  // renamed away once whole): the printing process removes it when the
  // paper has ended. Zero-ended; empty when there is none.
  std::array<char, 4096> temporary{};
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handlers read it");

struct PaperProcess {
  int input = -1;     // the pipe's write end, for the printer; -1 when it did not start
  pid_t pid = -1;
  int reason = -1;    // where the paper says why it failed (read end)
  std::string error;  // why it did not start
};

// `target` is what follows "pdf:". The paper settings come from PRN_LINES,
// PRN_COLUMNS, PRN_PAPER, PRN_FORM and /etc/papersize. `record` is filled
// as the paper starts. A command the paper pipes into gets `output` and
// `error` as its standard output and error (when >= 0). `watched`: someone
// can give up a stalled destination; otherwise the paper ends a command
// that takes nothing for the commands' patience (printer_command.h).
PaperProcess start_paper(const std::string& target, ReaderRecord& record, int output, int error, bool watched);

// Why the paper failed, as it said before it ended (empty when it said
// nothing, or has not said it yet); closes `reason`.
std::string paper_failure(int reason);

}  // namespace dos
