// The paged hierarchy report: one line per outline entry, indented by depth,
// with its kind label, on 66-line pages (a two-line header and 64 counted
// lines) that the report fills with empty lines itself; no form feed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/printer.h"
#include "treeprt/application_files.h"

namespace treeprt {

// The line count starts above the page limit so that the first entry opens
// page 1.
inline constexpr int kLineCountStart = 95;
inline constexpr int kPageLimit = 56;   // a count above it starts a new page
inline constexpr int kPageLines = 64;   // counted lines on a page, fillers included
inline constexpr std::size_t kIndentationRoom = 78;  // blanks: depths 0 to 39
// Outline lines shorter than this (the code and one depth character) hold
// no entry.
inline constexpr std::size_t kShortestEntryLine = kEntryCodeLength + 1;

// "Www Mmm dd, yyyy hh:mm:ss" with English names whatever the host's locale.
std::string format_date_stamp(const dos::LocalTime& t);

// " <Viewable> ", " <Menu,Hotspot> " and so on.
std::string_view kind_label(EntryKind kind, bool hotspot) noexcept;

// 2 x length - 10 blanks: depth d gets 2 x d. Lines beyond depth 39 keep the
// deepest indentation there is, so the title never leaves its column range.
std::size_t indentation_width(std::size_t line_length) noexcept;

// Where the report's bytes go. The printer is asked for only when the first
// byte is printed: a run that prints nothing starts no print job.
using PrinterSource = std::function<dos::Printer&()>;

class Report {
 public:
  // The printer outlives the report; the report writes its own CR LF.
  Report(PrinterSource printer, std::string application_name, std::string date_stamp);

  // One entry with the length of its outline line (without line end).
  void print_entry(std::size_t line_length, std::string_view title, std::string_view label);

  // Fills the last page to its 66 lines; after no entry at all, prints
  // nothing.
  void finish();

  // Hands what the printer's stream still holds to the printer, if anything
  // was printed.
  void flush();

  // The end of the print job, if anything was printed: the stream flushed
  // and the printer closed; false when the printer did not take every byte.
  bool close();

  int page_number() const noexcept { return page_; }
  // The printer the report went to; one that took nothing when nothing was
  // printed.
  const dos::Printer& printer() const noexcept;

 private:
  void start_page();
  void empty_line();
  void print(std::string_view bytes);

  PrinterSource source_;
  dos::Printer* printer_ = nullptr;
  std::string application_name_, date_stamp_;
  int page_ = 0;
  int line_count_ = kLineCountStart;
  std::size_t previous_length_ = 0;
  std::string line_;  // reused for every report line
};

// The report loop: before every outline line the cancel test (mouse read,
// waiting key); then the entry's records, read, checked and listed. A line
// that holds no entry is named on standard output and skipped. Stops at the
// end of the outline or at a cancel, and fills the last page.
void print_hierarchy_report(ApplicationFiles& files, Report& report, unsigned text_rows);

}  // namespace treeprt
