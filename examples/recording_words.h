// An input script (a recording, or one written by hand) in words, one line a
// step, so that a person can read it before editing it:
//
//   line 3: Tab
//   line 5: click at column 21 row 8 (Panel background: Black)
//   line 7: wait about 0.3 s (64 reads)
//
// A press and the release at the same place after it read as one click.
// Columns and rows are text cells counted from 0, as the driver counts them.
// A text dump of the screen (VSCREEN_DUMP), when given, names what a click
// lands on: the text around that cell, up to two blanks on either side. A
// wait is given in the time it stands for in a terminal, where a program
// waiting for a person waits 10 ms a read after its first 32 idle reads,
// and 50 ms after a second of that (a replay lets the reads pass at once).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace appfiles {

struct ScriptWords {
  std::string words;          // one line a step, each ending in a line end
  std::optional<std::string> error;  // "LINE: what", for a malformed script; no words then
};

// `rows`: the screen's text rows (mouse positions must lie on it).
ScriptWords script_in_words(std::string_view script, std::string_view screen_dump, int rows = 25);

// The name of the key with BIOS code `code` (scan high, ASCII low), as on
// the PC's keyboard: "Tab", "Shift+Tab", "Alt+F", "\"q\"", or the codes
// where no key gives it.
std::string key_name(unsigned code);

}  // namespace appfiles
