// The screen's size in cells and pixels, and the record of what changed on
// it since a frontend last showed it.
//
// The drawing calls keep the record; a frontend reads it when it presents and
// repaints only that much, so that a refresh costs in proportion to what
// changed rather than to the size of the screen. The terminal reads it as
// cells, a picture of the pixels as the rectangle those cells cover: two
// views of the same record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace screen {

inline constexpr int kColumns = 80;
inline constexpr int kCellPixels = 8;
inline constexpr int kPixelWidth = kColumns * kCellPixels;  // 640
inline constexpr int kMaxRows = 255;                        // 23h reports R in one byte

// A rectangle of pixels, both corners inside it.
struct PixelRect {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  bool empty() const noexcept { return x2 < x1 || y2 < y1; }
  bool operator==(const PixelRect&) const = default;
};

// Cells whose text or any of whose pixels may have changed, kept as one run
// of columns per row (what lies between two changes of a row counts too).
// Plain values of a fixed size, so that it can sit wherever its screen's
// planes sit.
class Damage {
 public:
  // Columns left to right of one row, both included; none when right < left.
  struct Run {
    std::int16_t left = kColumns, right = -1;
    bool empty() const noexcept { return right < left; }
  };

  // Cells `left` to `right` of `row`, both included; what lies off the
  // screen is left out. Inline: the printers write their progress fields
  // once per character.
  void cells(int row, int left, int right) noexcept {
    if (row < 0 || row >= kMaxRows) return;
    Run& run = rows_[static_cast<std::size_t>(row)];
    if (left >= run.left && right <= run.right) return;  // the same field again, mostly
    left = left < 0 ? 0 : left;
    right = right >= kColumns ? kColumns - 1 : right;
    if (left > right) return;
    if (left < run.left) run.left = static_cast<std::int16_t>(left);
    if (right > run.right) run.right = static_cast<std::int16_t>(right);
    if (row < top_) top_ = row;
    if (row > bottom_) bottom_ = row;
  }
  // The cells that pixels x1..x2, y1..y2 (included) touch.
  void pixels(int x1, int y1, int x2, int y2) noexcept;
  // Every cell of a screen of `rows` rows.
  void all(int rows) noexcept;
  void clear() noexcept;

  bool empty() const noexcept { return top_ > bottom_; }
  // The damaged rows lie in top() .. bottom(); only when not empty().
  int top() const noexcept { return top_; }
  int bottom() const noexcept { return bottom_; }
  const Run& row(int r) const noexcept { return rows_[static_cast<std::size_t>(r)]; }
  // The pixels of every damaged cell lie in here (empty when nothing is).
  PixelRect bounds() const noexcept;

 private:
  std::array<Run, kMaxRows> rows_{};
  int top_ = kMaxRows, bottom_ = -1;
};

}  // namespace screen
