/*
 * Draws text, boxes, fills, buttons and windows into two planes that the caller owns: cells hold
 * characters and attributes, pixels hold palette indexes. start() gives both planes their first
 * contents; screens sharing the planes need it just once between them. Drawing clips to the screen
 * and reports the touched range to damage_. open_window copies the covered area into the save
 * buffer before painting over it, and close_window finds the window by its area and copies the
 * bytes back. Colours are read from regs_ while drawing, so changing them repaints nothing.
 */
#include "screen/virtual_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace screen {

VirtualScreen::VirtualScreen(ScreenRegisters& regs, std::span<Cell> cells, std::span<std::uint8_t> pixels)
    : regs_(regs), cells_(cells), pixels_(pixels) {}

// The colours go back first, because the fills below read them through colour(). Open windows are
// forgotten without restoring what they covered; the row count and the save buffer stay as they
// are.
void VirtualScreen::start() {
  regs_.colours = kStartColours;
  regs_.draw_colour = 0;
  std::fill(cells_.begin(), cells_.end(), Cell{' ', colour(Role::text)});
  std::fill(pixels_.begin(), pixels_.end(), colour(Role::screen_background));
  windows_.clear();
  damage_all();
}

void VirtualScreen::put_pixel(int x, int y, std::uint8_t c) noexcept {
  if (!pixel_on_screen(x, y)) return;
  pixels_[pixel_index(x, y)] = c;
  damage_.pixels(x, y, x, y);
}

// Both corners are inclusive and must come in order: x1 > x2 or y1 > y2 paints nothing.
void VirtualScreen::fill_pixels(int x1, int y1, int x2, int y2, std::uint8_t c) noexcept {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kPixelWidth - 1);
  y2 = std::min(y2, pixel_height() - 1);
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) pixels_[pixel_index(x, y)] = c;
  }
  damage_.pixels(x1, y1, x2, y2);
}

// The swaps give fill_pixels its ordered corners. The edges are clipped one by one, so an edge
// beyond the screen disappears instead of moving to the border: with x2 = 700 the right edge runs
// from 700 to 639 and stays empty.
void VirtualScreen::outline(int x1, int y1, int x2, int y2, std::uint8_t c) noexcept {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  fill_pixels(x1, y1, x2, y1, c);
  fill_pixels(x1, y2, x2, y2, c);
  fill_pixels(x1, y1, x1, y2, c);
  fill_pixels(x2, y1, x2, y2, c);
}

// col advances past bytes off the screen too, so nothing wraps or shifts: abcd at column -2 shows
// cd from column 0. A cell keeps its highlight bit while its colour is replaced.
void VirtualScreen::write_cells(int row, int col, std::string_view bytes, std::uint8_t c) {
  for (const char b : bytes) {
    if (on_screen(row, col)) {
      Cell& cell = cells_[index(row, col)];
      cell.ch = static_cast<std::uint8_t>(b);
      cell.attr = static_cast<std::uint8_t>((cell.attr & kInverted) | c);
    }
    ++col;
  }
}

void VirtualScreen::write_text(int row, int col, std::string_view bytes) {
  // Text is drawn opaque, as a graphics-mode driver draws a character cell:
  // each written cell's pixels become the screen background (inverted where
  // the cell is highlighted, so that the second toggle still restores it).
  // Writing blanks is how a program clears what stood there.
  // A cell's pixel row is one 8-byte store: the printers write text once
  // per printed character.
  static_assert(kCellPixels == 8);
  const std::uint8_t background = colour(Role::screen_background);
  std::uint8_t* const plane = pixels_.data();
  int c = col;
  for (std::size_t i = 0; i < bytes.size(); ++i, ++c) {
    if (!on_screen(row, c)) continue;
    const bool inverted = cells_[index(row, c)].attr & kInverted;
    // The multiplication copies the palette index into all eight bytes: background 1 gives eight
    // times 01, or 0E when inverted. As the bytes are equal, byte order does not matter.
    const std::uint64_t eight = 0x0101010101010101u * (inverted ? background ^ 0x0F : background);
    std::uint8_t* p = plane + pixel_index(c * kCellPixels, row * kCellPixels);
    for (int y = 0; y < kCellPixels; ++y, p += kPixelWidth) std::memcpy(p, &eight, sizeof eight);
  }
  write_cells(row, col, bytes, colour(Role::text));
  if (row >= 0 && row < rows()) {
    damage_.cells(row, col, col + static_cast<int>(std::min<std::size_t>(bytes.size(), kColumns)) - 1);
  }
}

void VirtualScreen::toggle(const Area& a) {
  const int top = std::max(a.top, 0);
  const int left = std::max(a.left, 0);
  const int bottom = static_cast<int>(std::min<long>(long{a.top} + a.height, rows()));
  const int right = static_cast<int>(std::min<long>(long{a.left} + a.width, kColumns));
  for (int r = top; r < bottom; ++r) {
    damage_.cells(r, left, right - 1);
    for (int c = left; c < right; ++c) {
      // Attribute and pixels must flip together, because write_text reads this bit to choose its
      // background. XOR with 0F turns index 1 into 14 and back.
      cells_[index(r, c)].attr ^= kInverted;
      for (int y = r * kCellPixels; y < (r + 1) * kCellPixels; ++y) {
        for (int x = c * kCellPixels; x < (c + 1) * kCellPixels; ++x) pixels_[pixel_index(x, y)] ^= 0x0F;
      }
    }
  }
}

void VirtualScreen::rectangle(int x1, int y1, int x2, int y2) { outline(x1, y1, x2, y2, regs_.draw_colour & 0x0F); }

void VirtualScreen::fill(int x, int y) {
  if (!pixel_on_screen(x, y)) return;
  const std::uint8_t target = pixel(x, y);
  const std::uint8_t paint = regs_.draw_colour & 0x0F;
  // Needed for the loop to end: painted pixels would still equal target, and new seeds would be
  // added forever.
  if (target == paint) return;
  // Span by span: each seed grows to the run of `target` around it, and the
  // runs above and below it seed the next spans.
  std::vector<std::pair<int, int>> seeds{{x, y}};
  while (!seeds.empty()) {
    auto [sx, sy] = seeds.back();
    seeds.pop_back();
    // Another span may have painted this pixel since it became a seed.
    if (pixel(sx, sy) != target) continue;
    int l = sx, r = sx;
    while (l > 0 && pixel(l - 1, sy) == target) --l;
    while (r < kPixelWidth - 1 && pixel(r + 1, sy) == target) ++r;
    for (int i = l; i <= r; ++i) pixels_[pixel_index(i, sy)] = paint;
    damage_.pixels(l, sy, r, sy);
    for (const int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= pixel_height()) continue;
      bool in_run = false;
      // One seed per run is enough, since it grows to both sides when taken: over target, target,
      // other, target the first and the fourth pixel become seeds.
      for (int i = l; i <= r; ++i) {
        const bool t = pixel(i, ny) == target;
        if (t && !in_run) seeds.emplace_back(i, ny);
        in_run = t;
      }
    }
  }
}

// The far edges are inclusive, so a button is 65 x 13 pixels: row 2, col 10 covers x 88..152 and y
// 16..28, five lines into the next cell row. The label goes through write_cells, as write_text
// would paint the screen background over the face.
void VirtualScreen::button(int row, int col, std::string_view label) {
  const int x1 = kCellPixels * col + 8, x2 = kCellPixels * col + 72;
  const int y1 = kCellPixels * row, y2 = kCellPixels * row + 12;
  fill_pixels(x1, y1, x2, y2, colour(Role::button_face));  // its damage covers the label's cells
  outline(x1, y1, x2, y2, colour(Role::button_border));
  write_cells(row, col + 1, label, colour(Role::button_label));
}

// The windows stay in the list, so closing one still finds it and answers not_saved. As they no
// longer count as saved, the next window starts at offset 0 of the new buffer.
void VirtualScreen::set_save_buffer(std::span<std::byte> buffer) noexcept {
  save_buffer_ = buffer;
  for (Window& w : windows_) {
    w.saved = false;
    w.bytes = 0;
  }
}

// The layout in the buffer: cell rows top down; in each, pixel line 0 to 7;
// in each, the cells left to right, kSaveFactor bytes each. Cells off the
// screen take their room but hold zeros.
void VirtualScreen::save_area(const Area& a, std::span<std::byte> into) const {
  std::size_t at = 0;
  for (unsigned r = 0; r < a.height; ++r) {
    const int row = a.top + static_cast<int>(r);
    for (int line = 0; line < kCellPixels; ++line) {
      for (unsigned c = 0; c < a.width; ++c, at += kSaveFactor) {
        const int col = a.left + static_cast<int>(c);
        auto out = into.subspan(at, kSaveFactor);
        if (!on_screen(row, col)) {
          std::fill(out.begin(), out.end(), std::byte{0});
          continue;
        }
        const int y = row * kCellPixels + line;
        for (int i = 0; i < 4; ++i) {
          const int x = col * kCellPixels + 2 * i;
          // The left pixel of a pair takes the high nibble: 1 and 14 become 1E. restore_area
          // splits them the same way.
          out[i] = static_cast<std::byte>((pixel(x, y) << 4) | pixel(x + 1, y));
        }
        const Cell& cell = cells_[index(row, col)];
        out[4] = static_cast<std::byte>(line == 0 ? cell.ch : line == 1 ? cell.attr : 0);
      }
    }
  }
}

void VirtualScreen::restore_area(const Area& a, std::span<const std::byte> from) {
  mark_area(a);
  std::size_t at = 0;
  for (unsigned r = 0; r < a.height; ++r) {
    const int row = a.top + static_cast<int>(r);
    for (int line = 0; line < kCellPixels; ++line) {
      for (unsigned c = 0; c < a.width; ++c, at += kSaveFactor) {
        const int col = a.left + static_cast<int>(c);
        // The loop's step still moves at past this cell's five bytes, which keeps the following
        // cells aligned with what save_area wrote.
        if (!on_screen(row, col)) continue;
        const auto in = from.subspan(at, kSaveFactor);
        const int y = row * kCellPixels + line;
        for (int i = 0; i < 4; ++i) {
          const int x = col * kCellPixels + 2 * i;
          const auto b = std::to_integer<std::uint8_t>(in[i]);
          pixels_[pixel_index(x, y)] = b >> 4;
          pixels_[pixel_index(x + 1, y)] = b & 0x0F;
        }
        Cell& cell = cells_[index(row, col)];
        if (line == 0) cell.ch = std::to_integer<std::uint8_t>(in[4]);
        if (line == 1) cell.attr = std::to_integer<std::uint8_t>(in[4]);
      }
    }
  }
}

void VirtualScreen::mark_area(const Area& a) noexcept {
  const long bottom = std::min<long>(long{a.top} + a.height, rows());
  for (long r = std::max(a.top, 0); r < bottom; ++r) {
    const long right = std::min<long>(long{a.left} + a.width - 1, kColumns);
    damage_.cells(static_cast<int>(r), a.left, static_cast<int>(right));
  }
}

WindowOpened VirtualScreen::open_window(const Area& a) {
  WindowOpened result;
  result.needed = window_save_bytes(a);
  std::size_t used = 0;  // windows close in any order: the room after the last one still saved
  for (const Window& w : windows_) {
    if (w.saved) used = std::max(used, w.offset + w.bytes);
  }
  // Room freed below the last saved window is not reused: with windows at bytes 0..1199 and
  // 1200..1999, closing the first leaves used at 2000. The comparison keeps the unsigned
  // difference from wrapping.
  result.available = save_buffer_.size() > used ? save_buffer_.size() - used : 0;
  Window w{a, used, 0};
  if (save_buffer_.empty()) {
    result.fault = WindowFault::no_buffer;
  } else if (result.needed > result.available) {
    result.fault = WindowFault::buffer_too_small;
  } else {
    save_area(a, save_buffer_.subspan(used, result.needed));
    w.bytes = result.needed;
    w.saved = true;
  }
  // Unsaved windows are listed too, so that close_window can tell not_saved from not_open.
  windows_.push_back(w);

  const int x1 = a.left * kCellPixels, y1 = a.top * kCellPixels;
  const int x2 = static_cast<int>((long{a.left} + a.width) * kCellPixels - 1);
  const int y2 = static_cast<int>((long{a.top} + a.height) * kCellPixels - 1);
  // An empty area gives x2 = x1 - 1 or y2 = y1 - 1; outline would swap such corners and draw a
  // frame all the same.
  if (a.width > 0 && a.height > 0) {
    fill_pixels(x1, y1, x2, y2, colour(Role::window_background));
    outline(x1, y1, x2, y2, colour(Role::window_frame));
    const int bottom = static_cast<int>(std::min<long>(long{a.top} + a.height, rows()));
    const int right = static_cast<int>(std::min<long>(long{a.left} + a.width, kColumns));
    for (int r = std::max(a.top, 0); r < bottom; ++r) {
      for (int c = std::max(a.left, 0); c < right; ++c) cells_[index(r, c)] = Cell{' ', colour(Role::text)};
    }
    mark_area(a);
  }
  return result;
}

WindowClosed VirtualScreen::close_window(const Area& a) {
  const auto it = std::find_if(windows_.rbegin(), windows_.rend(), [&](const Window& w) { return w.area == a; });
  if (it == windows_.rend()) return WindowClosed::not_open;
  const Window w = *it;
  // base() of a reverse iterator points one past its element, hence the step first. w is a copy
  // because the erase invalidates the element.
  windows_.erase(std::next(it).base());
  if (!w.saved) return WindowClosed::not_saved;
  restore_area(a, save_buffer_.subspan(w.offset, w.bytes));
  return WindowClosed::restored;
}

// screen_ refers to the other three members, so they must stay declared, and thus built, before
// it. rows must not exceed kMaxRows: regs_ keeps it in one byte, while the planes are sized from
// the full value.
OwnedScreen::OwnedScreen(int rows)
    : regs_{static_cast<std::uint8_t>(rows), 0, kStartColours},
      cells_(static_cast<std::size_t>(rows) * kColumns),
      pixels_(static_cast<std::size_t>(rows) * kCellPixels * kPixelWidth),
      screen_(regs_, cells_, pixels_) {
  screen_.start();
}

}  // namespace screen
