// fileprt's whole run over a file of arbitrary bytes: the text-mode reader of
// the platform (CR LF as one newline, Ctrl-Z as the end), the directory
// search for the size, the print loop with its page and percent fields, and
// the pages, printed into memory. The pages are checked against a plain
// rendering of the text, built here from the definition of text mode and of
// the page, not from the program's code.
//
// Input: flags (bit 0 spawned, bit 1 a click on the Escape button after
// `cancel_after` further mouse reads, bit 2 a printer that fails), text
// rows, save-buffer factor (16 bits), cancel_after (16 bits), then the
// file's bytes. (The reader's block boundary, which inputs of this size
// never reach, is text_reader_fuzz's.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/arguments.h"
#include "fileprt/file_printer.h"
#include "fuzz/fuzz_support.h"

namespace {

// Pages of a two-line header, 57 lines of the text and blank lines up to 64
// counted lines; every newline goes out as CR LF.
std::string pages_of(std::string_view text, const std::string& name) {
  std::string out;
  std::size_t at = 0;
  for (int page = 1; at < text.size(); ++page) {
    std::string header = "Page " + std::to_string(page);
    header.resize(std::max<std::size_t>(header.size(), 8), ' ');
    out += header + " File Name: " + name + "\r\n\r\n";
    int lines = 0;
    while (at < text.size() && lines < 57) {
      const char c = text[at++];
      if (c == '\n') {
        out += "\r\n";
        ++lines;
      } else {
        out += c;
      }
    }
    for (; lines < 64; ++lines) out += "\r\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  fuzz::CheckingDriver driver;
  driver.rows = in.u8();
  driver.factor = in.u16();
  const std::uint16_t cancel_after = in.u16();
  const std::string name = fuzz::scratch_dir() + "/doc.txt";
  const std::string_view file = in.rest();
  fuzz::write_file(name, file);
  // The button's area lies on the screen only from one text row on.
  const bool cancel = (flags & 2) && driver.rows >= 1;
  if (cancel) {
    for (int i = 0; i < cancel_after; ++i) driver.mouse.push_back({});
    driver.mouse.push_back({568, static_cast<std::uint16_t>(8 * driver.rows - 4), 1});
    driver.mouse.push_back({});
  }

  common::Arguments args;
  args.spawned = flags & 1;
  args.count = 2;
  args.application_name = name;
  fuzz::MemoryPrinter printer;
  printer.failing = flags & 4;
  const int code = fileprt::run("fileprt", args, printer);

  // A failing printer is told only when the job printed something.
  const int expected_code = printer.failing && !printer.bytes.empty() ? fileprt::kPrinterFailedExitCode : 0;
  fuzz::check(code == expected_code, "the exit code does not tell how the job went");
  std::string text = fuzz::text_mode(file);
  // One mouse read before every character: the click stops the job before
  // character number cancel_after + 1.
  if (cancel && text.size() > cancel_after) text.resize(cancel_after);
  fuzz::check(printer.bytes == pages_of(text, name), "the pages differ from the text");
  fuzz::check(driver.colours == driver.colours_at_start, "the driver's colours are not given back");
  return 0;
}
