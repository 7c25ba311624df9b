// The error window: what the children wrote to standard error, framed, over
// whatever the screen shows, until the user presses Escape. It is not a
// driver window: nothing is saved under it and it is never closed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace appbuild {

inline constexpr char kFrame = '\xBB';
inline constexpr std::size_t kRowWidth = 74;  // characters of every row
inline constexpr std::size_t kTextWidth = 71;    // of a captured line in its row
inline constexpr std::size_t kReadChars = 239;   // one read of the capture file
inline constexpr int kMaxCapturedRows = 20;

// What the window leaves out of the captured text: lines of which it shows
// nothing (those beyond its 20 rows) and lines it shows only in part (cut at
// 71 characters, or with pieces beyond its 20 rows).
struct LeftOut {
  std::size_t lines_not_shown = 0;
  std::size_t lines_cut = 0;
  bool any() const noexcept { return lines_not_shown != 0 || lines_cut != 0; }
  bool operator==(const LeftOut&) const = default;
};

struct ErrorWindow {
  std::vector<std::string> rows;  // top border first, each kRowWidth characters
  LeftOut left_out;
};

// The window. The captured lines read from `captured` (nullptr when the
// file could not be opened: no lines) and the framed blank row come before
// the message row. Where text is left out, the bottom border says how much,
// and that all of it goes to standard error; the file is then read to its
// end to count it. `capture_set_up` false: with no capture, `ending` (what
// ended the failed step, when known) stands in place of the captured lines,
// so that the window still says why; without it, the three rows border,
// message, border.
ErrorWindow error_window(bool capture_set_up, dos::File* captured, std::string_view ending = {});

// Each row with 47h at column 0, from row 0 down.
void draw_error_window(const std::vector<std::string>& rows);

// Reads console keys until Escape; every other key, an extended key with
// both its halves, is taken and ignored.
void wait_for_escape(const std::function<int()>& read_key);

}  // namespace appbuild
