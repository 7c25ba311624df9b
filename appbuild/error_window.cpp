#include "appbuild/error_window.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/screen_driver.h"

namespace appbuild {
namespace {

constexpr std::string_view kMessage = "Error has occurred, Press escape to continue: ";

std::string border() { return std::string(kRowWidth, kFrame); }

// Frame, blank, `text` cut or padded to `width`, frame.
std::string framed(std::string_view text, std::size_t width) {
  std::string row(1, kFrame);
  row += ' ';
  row += text.substr(0, width);
  row.resize(2 + width, ' ');
  row += kFrame;
  return row;
}

// "20 more lines, 20 cut short: ...": the host's words in the window where
// the system's rows cannot hold all that was captured.
std::string left_out_note(const LeftOut& left_out) {
  auto count = [](std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + std::string(n == 1 ? one : many);
  };
  std::string note;
  if (left_out.lines_not_shown != 0) note = count(left_out.lines_not_shown, " more line", " more lines");
  if (left_out.lines_cut != 0) {
    note += note.empty() ? count(left_out.lines_cut, " line cut short", " lines cut short")
                         : ", " + std::to_string(left_out.lines_cut) + " cut short";
  }
  return note + ": all of it goes to standard error";
}

}  // namespace

ErrorWindow error_window(bool capture_set_up, dos::File* captured, std::string_view ending) {
  ErrorWindow w{{border()}, {}};
  if (!capture_set_up && !ending.empty()) {
    w.rows.push_back(framed(ending, kTextWidth));
    w.rows.push_back(framed("", kTextWidth));
  } else if (capture_set_up) {
    // One line of the file may take several reads (and rows): it counts as
    // cut when any of its pieces does not show whole.
    bool line_shown = false, line_cut = false, in_line = false;
    auto line_ends = [&] {
      if (!line_shown) ++w.left_out.lines_not_shown;
      else if (line_cut) ++w.left_out.lines_cut;
      line_shown = line_cut = in_line = false;
    };
    std::string piece;
    int rows = 0;
    while (captured && captured->gets(piece, kReadChars)) {
      in_line = true;
      const bool ends = piece.back() == '\n';
      if (ends) piece.pop_back();
      if (rows < kMaxCapturedRows) {
        ++rows;
        // The driver takes zero-ended text: a NUL the child wrote would cut
        // the row short and lose its right frame.
        for (char& c : piece)
          if (c == '\0') c = ' ';
        w.rows.push_back(framed(piece, kTextWidth));
        line_shown = true;
        line_cut |= piece.size() > kTextWidth;
      } else {
        line_cut = true;
      }
      if (ends) line_ends();
    }
    if (in_line) line_ends();
    w.rows.push_back(framed("", kTextWidth));
  }
  w.rows.push_back(framed(kMessage, kTextWidth));
  std::string bottom = border();
  if (w.left_out.any()) {
    // In the border, a frame character left at either end.
    std::string note = " " + left_out_note(w.left_out) + " ";
    note.resize(std::min(note.size(), kRowWidth - 2));
    bottom.replace(1, note.size(), note);
  }
  w.rows.push_back(bottom);
  return w;
}

void draw_error_window(const std::vector<std::string>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) drv::f47_text(static_cast<std::uint8_t>(r), 0, rows[r].c_str());
}

void wait_for_escape(const std::function<int()>& read_key) {
  for (;;) {
    const int key = read_key();
    if (key == 27) return;
    // An extended key comes as 0 and its scan code; a scan code of 27
    // (Alt+]) is not Escape.
    if (key == 0) read_key();
  }
}

}  // namespace appbuild
