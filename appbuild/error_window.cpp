#include "appbuild/error_window.h"

#include <cstdint>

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

}  // namespace

std::vector<std::string> error_window_rows(bool capture_set_up, dos::File* captured) {
  std::vector<std::string> rows{border()};
  if (capture_set_up) {
    std::string line;
    for (int n = 0; captured && n < kMaxCapturedRows && captured->gets(line, kReadChars); ++n) {
      if (line.back() == '\n') line.pop_back();
      // The driver takes zero-ended text: a NUL the child wrote would cut the
      // row short and lose its right frame.
      for (char& c : line)
        if (c == '\0') c = ' ';
      rows.push_back(framed(line, kTextWidth));
    }
    rows.push_back(framed("", kTextWidth));
  }
  rows.push_back(framed(kMessage, kTextWidth));
  rows.push_back(border());
  return rows;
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
