#include "fileprt/print_job.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "common/cancel_test.h"
#include "fileprt/progress_window.h"

namespace fileprt {
namespace {

// Lines are counted from the last header on; a page is the two header lines
// and 64 counted lines. The count starts high so that the first character
// opens page 1.
constexpr unsigned kFirstLineCount = 95;
constexpr unsigned kLastLineOfText = 56;  // above this a new page starts: 57 lines of the file a page
constexpr unsigned kLinesPerPage = 64;
constexpr unsigned kPercentEvery = 5;  // the percent field follows lines 0, 5, 10, ...

void complete_page(dos::PrinterStream& printer, unsigned& line_count) {
  while (line_count < kLinesPerPage) {
    printer.write("\r\n");
    ++line_count;
  }
}

// The header takes two lines of the page whatever the name holds: a control
// byte in it (a line end, a form feed) would move the paper uncounted, so it
// is printed as '?'.
void write_header(dos::PrinterStream& printer, std::uint64_t page, const std::string& file_name) {
  std::string header = "Page " + std::to_string(page);
  if (header.size() < 8) header.resize(8, ' ');  // "%-3d"
  header += " File Name: ";
  for (const char c : file_name) {
    const auto byte = static_cast<unsigned char>(c);
    header += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  header += "\r\n\r\n";
  printer.write(header);
}

// Characters of a line, at most `most`, for which the driver answers every
// cancel test (and the percent field's 47h, `percent`, on a line that shows
// it) alike, as finding nothing: they go from the source's run into the
// printer's room in one copy, the tests counted as made. The line's end is
// the loop's.
[[gnu::always_inline]] inline std::size_t copy_plain_stretch(TextSource& input, dos::PrinterStream& printer,
                                                             std::uint64_t most, const common::RepeatedText* percent) {
  const std::span<const unsigned char> text = input.at_hand();
  const std::span<char> room = printer.room();
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({text.size(), room.size(), most}));
  if (n == 0) return 0;
  if (const void* line_end = std::memchr(text.data(), '\n', n)) {
    n = static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - text.data());
    if (n == 0) return 0;
  }
  n = static_cast<std::size_t>(common::skip_quiet_cancel_tests(n, percent));
  if (n == 0) return 0;
  std::memcpy(room.data(), text.data(), n);
  input.skip(n);
  printer.put_in_room(n);
  return n;
}

}  // namespace

JobEnd print_file(const JobInfo& job, TextSource& input, dos::Printer& device, ProgressWindow& window) {
  dos::PrinterStream printer(device);
  unsigned line_count = kFirstLineCount;
  std::uint64_t page = 0;
  std::uint64_t chars_read = 0;
  JobEnd end = JobEnd::end_of_file;
  bool percent_line = false;  // line_count % kPercentEvery == 0, kept where the count changes

  for (;;) {
    // On a line that shows the percent, only while its 47h repeats itself.
    if (line_count <= kLastLineOfText) {
      if (!percent_line) {
        chars_read += copy_plain_stretch(input, printer, UINT64_MAX, nullptr);
      } else if (const std::uint64_t most = window.percent_repeats_after(chars_read); most != 0) {
        const common::RepeatedText percent = window.percent_text();
        chars_read += copy_plain_stretch(input, printer, most, &percent);
      }
    }
    const int c = input.get();
    if (c < 0) {
      if (input.failed()) end = JobEnd::read_error;
      break;
    }
    if (common::cancel_requested(job.rows)) {
      end = JobEnd::cancelled;
      break;
    }
    ++chars_read;
    if (line_count > kLastLineOfText) {
      ++page;
      window.show_page(page);
      if (page >= 2) complete_page(printer, line_count);
      line_count = 0;
      percent_line = true;
      write_header(printer, page, job.file_name);
      printer.flush();
    }
    if (c == '\n') {
      ++line_count;
      percent_line = line_count % kPercentEvery == 0;
      printer.flush();
    }
    if (percent_line) window.show_percent(chars_read, job.size);
    if (c == '\n') printer.putc('\r');
    printer.putc(static_cast<char>(c));
  }

  complete_page(printer, line_count);
  printer.flush();
  return end;
}

}  // namespace fileprt
