/*
 * Turns pixel rectangles into runs of cells and back: drawn areas widen the runs through cells(),
 * and bounds() gives the rectangle enclosing them.
 */
#include "screen/damage.h"

#include <algorithm>

namespace screen {

void Damage::pixels(int x1, int y1, int x2, int y2) noexcept {
  if (x2 < x1 || y2 < y1 || x2 < 0 || y2 < 0) return;
  const int left = std::max(x1, 0) / kCellPixels, right = x2 / kCellPixels;
  // Rows are clamped here to bound the loop; cells() clips the columns.
  const int first = std::max(y1, 0) / kCellPixels, last = std::min(y2 / kCellPixels, kMaxRows - 1);
  for (int r = first; r <= last; ++r) cells(r, left, right);
}

void Damage::all(int rows) noexcept {
  for (int r = 0; r < std::min(rows, kMaxRows); ++r) cells(r, 0, kColumns - 1);
}

void Damage::clear() noexcept {
  if (empty()) return;
  // Rows outside top_..bottom_ are still empty, so resetting these is enough.
  for (int r = top_; r <= bottom_; ++r) rows_[static_cast<std::size_t>(r)] = Run{};
  top_ = kMaxRows;
  bottom_ = -1;
}

PixelRect Damage::bounds() const noexcept {
  if (empty()) return {};
  int left = kColumns, right = -1;
  for (int r = top_; r <= bottom_; ++r) {
    const Run& run = rows_[static_cast<std::size_t>(r)];
    if (run.empty()) continue;
    left = std::min<int>(left, run.left);
    right = std::max<int>(right, run.right);
  }
  // Column 2 of row 1 alone gives 16, 8, 23, 15.
  return {left * kCellPixels, top_ * kCellPixels, (right + 1) * kCellPixels - 1, (bottom_ + 1) * kCellPixels - 1};
}

}  // namespace screen
