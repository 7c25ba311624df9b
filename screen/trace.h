// The trace: one line per driver call, appended to the file VSCREEN_TRACE
// names, by every program of a chain in turn.
//
//   <program> <FN> <name>=<value>... [text="..."] [-> <name>=<value>...]
//
// FN is the function number in two upper-case hex digits; the input
// registers the function takes follow in the order of the driver table,
// 8-bit ones as two lower-case hex digits and 16-bit ones as four; an ES:SI
// text comes last, with bytes outside printable ASCII, `"` and `\` as \xhh;
// 2Eh gives the buffer's size in bytes as size=hhhh. Functions with results
// add ` -> ` and the output registers. A fault the stand-in reports is a line
// `<program> error <FN> <what>`.
#pragma once

#include <string>
#include <string_view>

#include "doors/vector.h"

namespace screen {

// The line of one call: `in` as the program passed it, `out` as it got it
// back, `text` the ES:SI text the driver read (47h, C2h).
std::string trace_line(std::string_view program, const doors::Regs& in, const doors::Regs& out,
                       std::string_view text);

// The trace file of this process, opened on the first line (appending).
class TraceFile {
 public:
  explicit TraceFile(std::string path) : path_(std::move(path)) {}
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool enabled() const noexcept { return !path_.empty(); }
  // Writes `line` and a line end in one write, so that the lines of a chain
  // stay whole and in order.
  void write(std::string line);

 private:
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace screen
