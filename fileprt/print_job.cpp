#include "fileprt/print_job.h"

#include <string>

#include "common/startup.h"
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

void write_header(dos::PrinterStream& printer, std::uint64_t page, const std::string& file_name) {
  std::string header = "Page " + std::to_string(page);
  if (header.size() < 8) header.resize(8, ' ');  // "%-3d"
  header += " File Name: ";
  header += file_name;
  header += "\r\n\r\n";
  printer.write(header);
}

}  // namespace

JobEnd print_file(const JobInfo& job, TextSource& input, dos::Printer& device, ProgressWindow& window) {
  dos::PrinterStream printer(device);
  unsigned line_count = kFirstLineCount;
  std::uint64_t page = 0;
  std::uint64_t chars_read = 0;
  JobEnd end = JobEnd::end_of_file;
  bool percent_line = false;  // line_count % kPercentEvery == 0, kept where the count changes

  for (int c = input.get();; c = input.get()) {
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
