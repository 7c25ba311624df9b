// The paper destination of the printer device ("pdf:FILE", "pdf:|command
// args"): a process of its own that reads the printer's bytes from a pipe,
// puts them on emulated paper and writes the PDF, page by page, into a new
// file that replaces FILE when the job ends, or into the command's pipe.
//
// The printer passes bytes to it as to any printer command, so its
// buffering and signal rules stay as they are; the drawing never runs in a
// signal handler. Whenever the printing process ends (normally, by a signal,
// even killed outright), the pipe closes and the paper finishes the document
// with every page begun. The paper ignores the terminal's signals (Ctrl-C
// goes to the whole foreground group) and ends at the end of its input.
#pragma once

#include <sys/types.h>

#include <string>

namespace dos {

struct PaperProcess {
  int input = -1;     // the pipe's write end, for the printer; -1 when it did not start
  pid_t pid = -1;
  int reason = -1;    // where the paper says why it failed (read end)
  std::string error;  // why it did not start
};

// `target` is what follows "pdf:". The paper settings come from PRN_LINES,
// PRN_COLUMNS, PRN_PAPER, PRN_FORM and /etc/papersize.
PaperProcess start_paper(const std::string& target);

// Why the paper failed, as it said before it ended (empty when it said
// nothing, or has not said it yet); closes `reason`.
std::string paper_failure(int reason);

}  // namespace dos
