// The progress window of the file printer: the file name, the page number
// field and the percent field, and the Escape button below it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/cancel_test.h"

namespace fileprt {

// The window covers 48 columns by 6 rows from row 8, column 0.
inline constexpr unsigned kWindowWidth = 48;
inline constexpr unsigned kWindowHeight = 6;

// The page number field: four characters and the ending zero. Numbers of
// one to four digits stand left-aligned with blanks after them. A larger
// number is scaled by thousands with a letter after it ("12k ", "75M ")
// so that the field never runs into the text beside it.
std::array<char, 5> page_field(std::uint64_t page);

// The percent field: five characters and the ending zero, "dd.dd" for the
// share of `size` that `chars` makes, truncated. Every byte read (or more,
// when the file grew after its size was taken) shows "100.0"; with no size
// to divide by (the directory search failed or found 0 bytes) it shows
// "--.--".
std::array<char, 6> percent_field(std::uint64_t chars, std::optional<std::uint32_t> size);

class ProgressWindow {
 public:
  // Draws the window and everything in it. `save_under`: the window saves
  // what it covers (20h), which needs the save buffer handed to the driver;
  // without one it is opened with 1Fh, which saves nothing.
  ProgressWindow(unsigned rows, const std::string& file_name, bool save_under);

  void show_page(std::uint64_t page);
  // Called on every character of every fifth line: the digits are built
  // again only when `chars` leaves the range that gives the ones shown.
  void show_percent(std::uint64_t chars, std::optional<std::uint32_t> size);
  // How many of the counts after `chars` show the field as it stands: the
  // 47h of each repeats the last one (percent_text). 0 when the next count
  // changes the digits.
  std::uint64_t percent_repeats_after(std::uint64_t chars) const noexcept;
  // The 47h that show_percent makes while the digits stay.
  common::RepeatedText percent_text() const noexcept;
  // The page number last shown: the pages begun.
  std::uint64_t page() const noexcept { return page_; }

 private:
  std::uint64_t page_ = 0;
  std::array<char, 6> percent_{};
  // Counts of characters in [from_, until_) give percent_; empty at first.
  std::uint64_t from_ = 1, until_ = 0;
};

}  // namespace fileprt
