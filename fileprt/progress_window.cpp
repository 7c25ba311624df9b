#include "fileprt/progress_window.h"

#include <algorithm>
#include <cstdint>

#include "common/cancel_test.h"
#include "common/escape_button.h"
#include "common/screen_driver.h"

namespace fileprt {
namespace {

constexpr std::uint8_t kTop = 8;
constexpr std::uint8_t kTextRow = 10;
constexpr std::uint8_t kFieldRow = 12;
constexpr std::uint8_t kPageColumn = 17;
constexpr std::uint8_t kPercentColumn = 40;

char digit(std::uint64_t d) { return static_cast<char>('0' + d % 10); }

}  // namespace

std::array<char, 5> page_field(std::uint64_t page) {
  std::array<char, 5> field{' ', ' ', ' ', ' ', '\0'};
  constexpr char kScale[] = " kMGTPE";
  std::size_t scale = 0;
  if (page > 9999) {
    do {
      page /= 1000;
      ++scale;
    } while (page > 999);
  }
  std::size_t at = 0;
  if (page > 999) field[at++] = digit(page / 1000);
  if (page > 99) field[at++] = digit(page / 100);
  if (page > 9) field[at++] = digit(page / 10);
  field[at++] = digit(page);
  if (scale > 0) field[at] = kScale[scale];  // at most three digits stand before it
  return field;
}

std::array<char, 6> percent_field(std::uint64_t chars, std::optional<std::uint32_t> size) {
  if (!size || *size == 0) return {'-', '-', '.', '-', '-', '\0'};
  if (chars >= *size) return {'1', '0', '0', '.', '0', '\0'};
  // Hundredths of a percent, truncated, in whole numbers: the same digits a
  // fraction would give without the rounding of 0.57 to 0.5699999...
  // chars < size < 2^32, so the product fits.
  std::uint64_t v = chars * 10000 / *size;
  std::array<char, 6> field{'0', '0', '.', '0', '0', '\0'};
  field[0] = digit(v / 1000);
  v %= 1000;
  field[1] = digit(v / 100);
  v %= 100;
  field[3] = digit(v / 10);
  field[4] = digit(v % 10);
  return field;
}

ProgressWindow::ProgressWindow(unsigned rows, const std::string& file_name, bool save_under) {
  if (save_under) {
    drv::f20_open_window(kTop, 0, kWindowWidth, kWindowHeight);
  } else {
    drv::f1f_open_window(kTop, 0, kWindowWidth, kWindowHeight);
  }
  drv::f47_text(kTextRow, 11, "Printing:");
  drv::f47_text(kTextRow, 21, file_name.c_str());
  drv::f47_text(kFieldRow, 11, "Page: 0    Percent Complete: 00.00");
  common::draw_escape_button(rows);
}

void ProgressWindow::show_page(std::uint64_t page) {
  page_ = page;
  drv::f47_text(kFieldRow, kPageColumn, page_field(page).data());
}

void ProgressWindow::show_percent(std::uint64_t chars, std::optional<std::uint32_t> size) {
  if (chars < from_ || chars >= until_) [[unlikely]] {
    percent_ = percent_field(chars, size);
    if (!size || *size == 0) {
      from_ = 0;
      until_ = UINT64_MAX;
    } else if (chars >= *size) {
      from_ = *size;
      until_ = UINT64_MAX;
    } else {
      // The counts whose hundredths of a percent, chars x 10000 / size
      // truncated, are the ones just built: from ceil(v x size / 10000) to
      // ceil((v + 1) x size / 10000). v < 10000 and size < 2^32: no overflow.
      const std::uint64_t v = chars * 10000 / *size;
      from_ = (v * *size + 9999) / 10000;
      until_ = std::min<std::uint64_t>(((v + 1) * *size + 9999) / 10000, *size);
    }
  }
  drv::f47_text(kFieldRow, kPercentColumn, percent_.data());
}

std::uint64_t ProgressWindow::percent_repeats_after(std::uint64_t chars) const noexcept {
  if (chars + 1 < from_ || chars + 1 >= until_) return 0;
  return until_ - 1 - chars;
}

common::RepeatedText ProgressWindow::percent_text() const noexcept {
  return {kFieldRow, kPercentColumn, percent_.data()};
}

}  // namespace fileprt
