// appbuild's error window over an arbitrary error capture file, read back as
// the failure handler reads it (text mode) and drawn on the checking driver,
// then the wait for Escape over keys from the input. Every row is checked
// against the definition of the window: borders, at most 20 captured rows
// of 71 characters each cut from reads of 239, the blank and message rows.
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
std::vector<std::string> captured_rows(std::string_view bytes) {
  const std::string text = fuzz::text_mode(bytes);
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size() && rows.size() < 20;) {
    std::size_t n = 0;
    while (at + n < text.size() && n < 239 && text[at + n] != '\n') ++n;
    std::string line = text.substr(at, n);
    at += n;
    if (n < 239 && at < text.size()) ++at;  // the newline ends this read
    for (char& c : line)
      if (c == '\0') c = ' ';
    line.resize(71, ' ');
    rows.push_back("\xBB " + line + "\xBB");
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
  const std::vector<std::string> rows = appbuild::error_window_rows(true, file.get());
  file.reset();
  appbuild::draw_error_window(rows);

  const std::string border(74, '\xBB');
  std::vector<std::string> expected = {border};
  for (const std::string& r : captured_rows(captured)) expected.push_back(r);
  expected.push_back("\xBB" + std::string(72, ' ') + "\xBB");
  std::string message = "\xBB Error has occurred, Press escape to continue: ";
  message.resize(73, ' ');
  expected.push_back(message + "\xBB");
  expected.push_back(border);
  fuzz::check(rows == expected, "the window's rows differ from the capture");
  fuzz::check(driver.texts == rows, "the rows drawn differ from the rows built");

  // Any keys, then Escape: the wait takes them all and stops at Escape.
  std::size_t next = 0;
  appbuild::wait_for_escape(
      [&]() -> int { return next < keys.size() ? static_cast<unsigned char>(keys[next++]) : 27; });
  return 0;
}
