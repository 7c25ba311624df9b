// The error window: what the children wrote to standard error, framed, over
// whatever the screen shows, until the user presses Escape. It is not a
// driver window: nothing is saved under it and it is never closed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace appbuild {

inline constexpr char kFrame = '\xBB';
inline constexpr std::size_t kRowWidth = 74;  // characters of every row
inline constexpr std::size_t kTextWidth = 71;    // of a captured line in its row
inline constexpr std::size_t kReadChars = 239;   // one read of the capture file
inline constexpr int kMaxCapturedRows = 20;

// The rows of the window, top border first. `capture_set_up` false: the
// three-row window (border, message, border). Otherwise the captured lines
// read from `captured` (nullptr when the file could not be opened: no lines)
// and the framed blank row come before the message row.
std::vector<std::string> error_window_rows(bool capture_set_up, dos::File* captured);

// Each row with 47h at column 0, from row 0 down.
void draw_error_window(const std::vector<std::string>& rows);

// Reads console keys until Escape; every other key, an extended key with
// both its halves, is taken and ignored.
void wait_for_escape(const std::function<int()>& read_key);

}  // namespace appbuild
