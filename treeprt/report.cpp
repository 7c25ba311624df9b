#include "treeprt/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/cancel_test.h"

namespace treeprt {
namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kLineEnd = "\r\n";

void pad_right(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

void say(std::string_view message) { dos::write_handle(dos::kStdOut, message); }

}  // namespace

std::string format_date_stamp(const dos::LocalTime& t) {
  // Clamping keeps the index inside the table for a value out of range: a month of 13 reads as
  // Dec.
  const auto day = kDayNames[static_cast<std::size_t>(std::clamp(t.weekday, 0, 6))];
  const auto month = kMonthNames[static_cast<std::size_t>(std::clamp(t.month, 1, 12) - 1)];
  char digits[32];
  std::snprintf(digits, sizeof digits, " %02d, %04d %02d:%02d:%02d", t.day, t.year, t.hour, t.minute, t.second);
  std::string s;
  s += day;
  s += ' ';
  s += month;
  s += digits;
  return s;
}

std::string_view kind_label(EntryKind kind, bool hotspot) noexcept {
  switch (kind) {
    case EntryKind::kViewable:
      return hotspot ? " <Viewable,Hotspot> " : " <Viewable> ";
    case EntryKind::kExternalProgram:
      return hotspot ? " <Ext Prog,Hotspot> " : " <Ext Prog> ";
    case EntryKind::kMenu:
      break;
  }
  return hotspot ? " <Menu,Hotspot> " : " <Menu> ";
}

std::size_t indentation_width(std::size_t line_length) noexcept {
  // The sizes are unsigned, so a shorter line would wrap to a huge width below. Three characters
  // beyond the shortest give 6 spaces, unless kIndentationRoom is less.
  if (line_length < kShortestEntryLine) return 0;
  return std::min(2 * line_length - 2 * kShortestEntryLine, kIndentationRoom);
}

Report::Report(PrinterSource printer, std::string application_name, std::string date_stamp)
    : source_(std::move(printer)), application_name_(std::move(application_name)), date_stamp_(std::move(date_stamp)) {
  line_.reserve(256);
}

void Report::print(std::string_view bytes) {
  if (!printer_) printer_ = &source_();
  printer_->write(bytes);
}

void Report::flush() {
  if (printer_) printer_->flush();
}

// A report that never printed has nothing to close and counts as a success.
bool Report::close() { return !printer_ || printer_->close(); }

const dos::Printer& Report::printer() const noexcept {
  // Stands in for the device a report that printed nothing never opened.
  class NoPrinter final : public dos::Printer {
   public:
    void putc(char) override {}
    void write(std::string_view) override {}
    void flush() override {}
    bool ok() const noexcept override { return true; }
  };
  static const NoPrinter none;
  if (printer_) return *printer_;
  return none;
}

void Report::empty_line() {
  print(kLineEnd);
  ++line_count_;
}

void Report::start_page() {
  ++page_;
  // The first page has none before it to fill. The padding must run before the count is cleared,
  // since it measures the old page.
  if (page_ >= 2) {
    while (line_count_ < kPageLines) empty_line();
  }
  line_count_ = 0;
  // "Page %-3d Application: %-8s  %s" and the empty line under it, neither
  // of them counted. A longer name is printed whole.
  line_ = "Page ";
  pad_right(line_, std::to_string(page_), 3);
  line_ += " Application: ";
  pad_right(line_, application_name_, 8);
  line_ += "  ";
  line_ += date_stamp_;
  line_ += kLineEnd;
  line_ += kLineEnd;
  print(line_);
}

void Report::print_entry(std::size_t line_length, std::string_view title, std::string_view label) {
  // Tested before the climb's empty line: an entry met at exactly kPageLimit stays on this page
  // and can bring the count to kPageLimit + 2.
  if (line_count_ > kPageLimit) start_page();
  // A climb, however many levels, gets one empty line.
  if (previous_length_ > line_length) empty_line();
  previous_length_ = line_length;
  ++line_count_;
  line_.assign(indentation_width(line_length), ' ');
  line_ += title;
  line_ += label;
  line_ += kLineEnd;
  print(line_);
}

void Report::finish() {
  while (line_count_ < kPageLines) empty_line();
}

void print_hierarchy_report(ApplicationFiles& files, Report& report, unsigned text_rows) {
  std::string line;
  for (bool more = files.next_outline_line(line); more; more = files.next_outline_line(line)) {
    // A cancel still reaches finish below, so the last page is filled out.
    if (common::cancel_requested(text_rows)) break;
    const auto code = line.size() < kShortestEntryLine ? std::nullopt : decode_entry_code(line);
    if (!code) {
      // The line names no record: listing one anyway would put a wrong
      // entry on paper.
      say("error in Hierarchy outline - line " + std::to_string(files.outline_line_number()) +
          (line.size() < kShortestEntryLine ? " too short for an entry\n" : " has no valid entry code\n"));
      // A skipped line never reaches print_entry, so the next climb is judged against the last
      // entry printed.
      continue;
    }
    files.read_hierarchy_record(code->record_index);
    // Item numbers start at 1: a zero or negative link would give an offset before the start of
    // the file.
    if (files.hierarchy().link > 0) files.read_viewable_record(files.hierarchy().link);
    const ResolvedEntry entry = files.resolve_entry();
    report.print_entry(line.size(), entry.title, kind_label(entry.kind, entry.hotspot));
  }
  report.finish();
}

}  // namespace treeprt
