// appbuild's error window over an arbitrary error capture file, read back as
// the failure handler reads it (text mode) and drawn on the checking driver,
// then the wait for Escape over keys from the input. Every row is checked
// against the definition of the window: borders, at most 20 captured rows
// of 71 characters each cut from reads of 239, the blank and message rows,
// and the note in the bottom border where lines are left out or cut.
//
// Input: the number of keys before Escape, those keys, then the capture
// file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "appbuild/error_window.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

// The rows the captured bytes give: text mode, then reads of at most 239
// characters up to and including a newline, each shown without it, a NUL
// shown as a blank, cut or padded to 71, framed.
// A line (up to a newline, or the end) is left out when none of its reads
// makes one of the 20 rows, and cut when it is shown and longer than 71.
std::vector<std::string> captured_rows(std::string_view bytes, appbuild::LeftOut& left_out) {
  const std::string text = fuzz::text_mode(bytes);
  std::vector<std::string> rows;
  std::size_t reads = 0, line_first_read = 0, line_length = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = 0;
    while (at + n < text.size() && n < 239 && text[at + n] != '\n') ++n;
    std::string line = text.substr(at, n);
    at += n;
    line_length += n;
    const bool ends = (n < 239 && at < text.size()) || at == text.size();
    if (n < 239 && at < text.size()) ++at;  // the newline ends this read
    if (reads++ < 20) {
      for (char& c : line)
        if (c == '\0') c = ' ';
      line.resize(71, ' ');
      rows.push_back("\xBB " + line + "\xBB");
    }
    if (ends) {
      if (line_first_read >= 20) ++left_out.lines_not_shown;
      else if (line_length > 71) ++left_out.lines_cut;
      line_first_read = reads;
      line_length = 0;
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const std::uint8_t key_count = in.u8();
  const std::string_view keys = in.bytes(key_count);
  const std::string_view captured = in.rest();
  const std::string path = fuzz::scratch_dir() + "/APP.qxz";
  fuzz::write_file(path, captured);

  fuzz::CheckingDriver driver;
  auto file = dos::File::open(path, "r");
  fuzz::check(file != nullptr, "the capture file does not open");
  const appbuild::ErrorWindow window = appbuild::error_window(true, file.get());
  const std::vector<std::string>& rows = window.rows;
  file.reset();
  appbuild::draw_error_window(rows);

  const std::string border(74, '\xBB');
  std::vector<std::string> expected = {border};
  appbuild::LeftOut left_out;
  for (const std::string& r : captured_rows(captured, left_out)) expected.push_back(r);
  expected.push_back("\xBB" + std::string(72, ' ') + "\xBB");
  std::string message = "\xBB Error has occurred, Press escape to continue: ";
  message.resize(73, ' ');
  expected.push_back(message + "\xBB");
  fuzz::check(window.left_out == left_out, "the lines left out or cut are miscounted");
  if (left_out.any()) {
    const std::string& bottom = rows.back();
    fuzz::check(bottom.size() == 74 && bottom.front() == '\xBB' && bottom.back() == '\xBB' &&
                    bottom.find(": all of it goes to standard error") != std::string::npos,
                "the bottom border does not say what is left out");
    expected.push_back(bottom);
  } else {
    expected.push_back(border);
  }
  fuzz::check(rows == expected, "the window's rows differ from the capture");
  fuzz::check(driver.texts == rows, "the rows drawn differ from the rows built");

  // Any keys, then Escape: the wait takes them all and stops at Escape.
  std::size_t next = 0;
  appbuild::wait_for_escape(
      [&]() -> int { return next < keys.size() ? static_cast<unsigned char>(keys[next++]) : 27; });
  return 0;
}
