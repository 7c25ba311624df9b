// The start-up convention shared by the four programs: the argument rule with
// the "/SPAWNED" marker, the usage message, the split of the program's own
// path, taking the screen over and handing it back, and the colour sets.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/screen_driver.h"

namespace common {

inline constexpr int kUsageExitCode = 1;

struct Arguments {
  bool spawned = false;
  int count = 0;                 // argument count after the marker was taken out (argument 0 included)
  std::string application_name;  // argument 1 when count == 2
  bool ok() const noexcept { return count == 2; }
};

// The argument rule: with exactly three arguments, "/SPAWNED" (exact case) as
// argument 1 or as argument 2 sets the flag and leaves the name in argument 1.
Arguments apply_argument_rule(int argc, const char* const* argv);

struct ProgramPath {
  std::string directory;  // argument 0 up to and including its last separator
  std::string base_name;  // the file name without its extension
};
// A path without a separator gives an empty directory and the whole file name
// (less its extension) as base name: the program is then found in the current
// directory.
ProgramPath split_program_path(std::string_view arg0);

// "SYNTAX:   %s <FILENAME>" followed by `line_ends`, on standard output.
void print_usage(std::string_view name, std::string_view line_ends);

// The exception in flight left a program's main (memory that could not be
// had, most likely): one line on standard error, "<name>: cannot go on: ...",
// and the exit code to end with. For the handler of main's try block, once
// everything main made is gone (the screen given back).
inline constexpr int kUncaughtExceptionExitCode = 70;
int report_uncaught_exception(const char* argv0) noexcept;

// Colour sets in the argument order of A3h (colour 1 first).
inline constexpr drv::Colours kDefaultColours = {1, 0, 1, 0, 2, 1, 0, 9};
inline constexpr drv::Colours kDispsetColours = {1, 0, 1, 0, 0, 1, 0, 9};

// Not spawned: 07h, 03h with AL = 0, and 79h unless `with_79` is false.
void take_over_screen(bool spawned, bool with_79 = true);

// Not spawned: 09h. Spawned: nothing (the caller ends with its exit code).
void hand_back_screen(bool spawned);

// Reads the driver's colours (A4h), keeps them, installs `colours` (A3h);
// gives the saved ones back with restore().
class SavedColours {
 public:
  explicit SavedColours(const drv::Colours& install);
  void restore() const;
  const drv::Colours& saved() const noexcept { return saved_; }

 private:
  drv::Colours saved_{};
};

// The window save buffer: width x height x 8 x factor bytes, the product
// taken in 16 bits as the driver's callers always did. It outlives every
// window the driver saves into it.
class SaveBuffer {
 public:
  SaveBuffer(unsigned width, unsigned height, unsigned factor);
  bool ok() const noexcept { return block_ != nullptr; }
  void hand_over();  // 2Eh; only when ok()
  std::size_t size() const noexcept { return size_; }
  // The program needs the block no more. The driver still holds its address
  // (only a later 2Eh would take it back), so the memory itself stays until
  // the object goes: a stray window then writes into live memory, never into
  // freed memory.
  void release() noexcept { released_ = true; }
  bool released() const noexcept { return released_; }

 private:
  std::unique_ptr<std::byte[]> block_;
  std::size_t size_ = 0;
  bool released_ = false;
};

// The Escape button at row R - 2, column 70, and its clickable area.
inline constexpr int kEscapeColumn = 70;
void draw_escape_button(unsigned rows, const char* label = " Escape ");
bool inside_escape_button(unsigned rows, int x, int y) noexcept;

// The cancel test of the printers: Escape waiting on the keyboard (a waiting
// key is always taken), or a mouse button held inside the Escape button.
bool cancel_requested(unsigned rows);

// How many of those tests in a row would each find nothing, answered from
// the resident driver's grant (no key waits and no button is held, and
// neither can change before its next full read), when each comes after a
// write to the printer; 0 when the tests must be made one by one.
std::int64_t quiet_cancel_tests() noexcept;
// `n` such tests made (n at most what quiet_cancel_tests gave).
void take_quiet_cancel_tests(std::int64_t n) noexcept;

}  // namespace common
