// treeprt's whole run over arbitrary viewables, hierarchy and outline files:
// the reader, the checks, the report loop and the pages, printed into
// memory, on a driver that checks the window against its save buffer.
//
// Input: flags (bit 0 spawned, bit 1 a click on the Escape button after
// `cancel_after` further mouse reads, bit 2 a printer that fails), text
// rows, save-buffer factor (16 bits), cancel_after, the sizes of the
// viewables and hierarchy files (16 bits each), their bytes, then the
// outline file: the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "treeprt/program.h"

namespace {

// What every report holds, whatever the files: the first page opened by its
// header, and whole pages of 66 lines (the header, the empty line under it
// and 64 counted lines). Titles are bytes from the record files, printed as
// they stand: the lines are counted only when those files hold no CR or LF
// (and no text that looks like a header).
void check_pages(const std::string& printed, bool count_lines) {
  if (printed.empty()) return;
  fuzz::check(printed.rfind("Page 1   Application: ", 0) == 0, "the report does not open with page 1's header");
  fuzz::check(printed.size() >= 2 && printed.compare(printed.size() - 2, 2, "\r\n") == 0,
              "the report does not end with a line end");
  if (!count_lines) return;
  std::size_t lines = 0, headers = 0;
  for (std::size_t at = 0; at < printed.size();) {
    const std::size_t end = printed.find("\r\n", at);
    const std::string_view line(printed.data() + at, end - at);
    if (line.rfind("Page ", 0) == 0 && line.find(" Application: ") != std::string_view::npos) ++headers;
    ++lines;
    at = end + 2;
  }
  fuzz::check(lines == 66 * headers, "the pages are not 66 lines each");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  fuzz::CheckingDriver driver;
  driver.rows = in.u8();
  driver.factor = in.u16();
  const std::uint8_t cancel_after = in.u8();
  const std::uint16_t qxv_size = in.u16();
  const std::uint16_t qxh_size = in.u16();
  const std::string app = fuzz::scratch_dir() + "/APP";
  const std::string_view qxv = in.bytes(qxv_size), qxh = in.bytes(qxh_size);
  fuzz::write_file(app + ".qxv", qxv);
  fuzz::write_file(app + ".qxh", qxh);
  const auto plain = [](std::string_view b) {
    return b.find_first_of("\r\n") == std::string_view::npos && b.find("Application: ") == std::string_view::npos;
  };
  fuzz::write_file(app + ".qxe", in.rest());
  if (flags & 2) {
    for (int i = 0; i < cancel_after; ++i) driver.mouse.push_back({});
    driver.mouse.push_back({600, static_cast<std::uint16_t>(8 * driver.rows - 10), 1});
    driver.mouse.push_back({});
  }

  fuzz::MemoryPrinter printer;
  printer.failing = flags & 4;
  const bool spawned = flags & 1;
  const char* argv_spawned[] = {"treeprt", app.c_str(), "/SPAWNED", nullptr};
  const char* argv_by_hand[] = {"treeprt", app.c_str(), nullptr};
  const int code = spawned ? treeprt::run_treeprt(3, argv_spawned, [&]() -> dos::Printer& { return printer; })
                           : treeprt::run_treeprt(2, argv_by_hand, [&]() -> dos::Printer& { return printer; });

  // A failing printer is told only when the report printed something.
  const int expected_code = printer.failing && !printer.bytes.empty() ? treeprt::kPrinterFailedExitCode : 0;
  fuzz::check(code == expected_code, "the exit code does not tell how the report went");
  check_pages(printer.bytes, plain(qxv) && plain(qxh));
  fuzz::check(driver.open_windows() == 0, "the progress window is left open");
  fuzz::check(driver.colours == driver.colours_at_start, "the driver's colours are not given back");
  // Spawned, the last call closes the window, or gives the colours back
  // when there was no buffer for a window.
  const std::uint8_t last = driver.functions.empty() ? 0 : driver.functions.back();
  fuzz::check(spawned ? last == 0x1D || last == 0xA3 : last == 0x09, "the run does not end with its last driver call");
  return 0;
}
