// The virtual screen behind the driver stand-in: 80 columns by R rows of
// 8 x 8 pixel cells, a text plane of CP437 bytes over a pixel plane of
// 640 x 8R pixels in the 16-colour palette, the eight colour values, and the
// windows that save what they cover into the program's save buffer.
//
// The planes and the plain values live wherever the owner puts them (the
// resident block shared by a chain of programs, or a test's own storage);
// the windows belong to this process, because the bytes they saved are in
// this process's save buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace screen {

inline constexpr int kColumns = 80;
inline constexpr int kCellPixels = 8;
inline constexpr int kPixelWidth = kColumns * kCellPixels;  // 640
inline constexpr int kMaxRows = 255;                        // 23h reports R in one byte

// S, the save-buffer factor that 23h reports: bytes per cell per pixel line.
// Four bytes hold the line's eight 4-bit pixels; the fifth byte of pixel
// line 0 holds the cell's character and that of line 1 its attribute.
inline constexpr unsigned kSaveFactor = 5;

// The eight colour values, colour 1 first (the order of A3h's table).
using Colours = std::array<std::uint8_t, 8>;

// What each colour value paints; the value is a palette index, taken mod 16.
//
//   colour  start  paints
//   1       1      the screen background: a started screen is cleared to it
//   2       0      window frames: the outline just inside a window's edge
//   3       1      window backgrounds: 20h and 1Fh fill the window with it
//   4       0      push-button borders (C2h)
//   5       2      push-button faces (C2h)
//   6       1      push-button labels (C2h)
//   7       0      nothing: kept and handed back by A4h only
//   8       9      text written with 47h (on the screen background, opaque)
//
// 49h and 54h draw in the colour that 32h set, not in one of these.
enum class Role : std::uint8_t {
  screen_background = 0,
  window_frame = 1,
  window_background = 2,
  button_border = 3,
  button_face = 4,
  button_label = 5,
  unused = 6,
  text = 7,
};

// The colours of a started screen, before any program sets its own: the
// suite's default set, so that a program that reads and later restores the
// colours of a fresh screen leaves sensible ones.
inline constexpr Colours kStartColours = {1, 0, 1, 0, 2, 1, 0, 9};

// One text cell: a CP437 byte and its attribute.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0;  // low nibble: the character's colour; kInverted
  bool operator==(const Cell&) const = default;
};
inline constexpr std::uint8_t kInverted = 0x80;  // highlighted by 0Eh

// The plain values of a screen (no pointers: it may sit in shared memory).
struct ScreenRegisters {
  std::uint8_t rows = 25;
  std::uint8_t draw_colour = 0;  // 32h; palette index for 49h and 54h
  Colours colours = kStartColours;
};

// A block of cells; width and height come from 16-bit registers.
struct Area {
  int top = 0, left = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

enum class WindowFault : std::uint8_t { none, no_buffer, buffer_too_small };
struct WindowOpened {
  WindowFault fault = WindowFault::none;
  std::size_t needed = 0;     // bytes of save buffer the window takes
  std::size_t available = 0;  // bytes that were left for it
};

enum class WindowClosed : std::uint8_t { restored, not_saved, not_open };

// Bytes of save buffer that a window of `area` takes: width x height x 8 x S.
constexpr std::size_t window_save_bytes(const Area& a) noexcept {
  return std::size_t{a.width} * a.height * kCellPixels * kSaveFactor;
}

class VirtualScreen {
 public:
  // `cells` holds 80 x rows cells, `pixels` 640 x 8 rows palette indexes,
  // row by row; all three outlive the screen.
  VirtualScreen(ScreenRegisters& regs, std::span<Cell> cells, std::span<std::uint8_t> pixels);

  int rows() const noexcept { return regs_.rows; }
  int pixel_height() const noexcept { return regs_.rows * kCellPixels; }

  // A started screen: colours back to the start set, blank text on the
  // screen background, no windows.
  void start();

  // 47h: the bytes from (row, col) to the right; what falls off the screen
  // is dropped. Each written cell is opaque: its pixels become the screen
  // background. A cell keeps its highlight.
  void write_text(int row, int col, std::string_view bytes);
  // 0Eh: inverts the cells (pixels and text); the same call again restores.
  void toggle(const Area& area);
  // 32h, 49h, 54h. Coordinates are pixels; anything off the screen is clipped.
  void set_draw_colour(std::uint8_t colour) noexcept { regs_.draw_colour = colour; }
  void rectangle(int x1, int y1, int x2, int y2);
  // Fills the 4-connected region of the seed's colour with the draw colour.
  void fill(int x, int y);
  // C2h: face and border over x 8col+8 .. 8col+72, y 8row .. 8row+12 (the
  // clickable area), the label from row, col + 1.
  void button(int row, int col, std::string_view label);

  void set_colours(const Colours& colours) noexcept { regs_.colours = colours; }
  const Colours& colours() const noexcept { return regs_.colours; }
  std::uint8_t colour(Role role) const noexcept {
    return regs_.colours[static_cast<std::size_t>(role)] & 0x0F;
  }

  // 2Eh: where windows save what they cover from now on. Windows opened
  // before keep nothing: their bytes were in the previous buffer.
  void set_save_buffer(std::span<std::byte> buffer) noexcept;
  // 20h and 1Fh: saves what `area` covers after the windows already open,
  // then draws an empty framed window. Without room it opens unsaved and
  // says why.
  WindowOpened open_window(const Area& area);
  // 1Dh: puts back what the latest window of exactly `area` covered.
  WindowClosed close_window(const Area& area);
  std::size_t open_windows() const noexcept { return windows_.size(); }
  // The area of open window `i` (0 the oldest, below open_windows()).
  const Area& window_area(std::size_t i) const noexcept { return windows_[i].area; }

  const Cell& cell(int row, int col) const { return cells_[index(row, col)]; }
  std::uint8_t pixel(int x, int y) const { return pixels_[pixel_index(x, y)]; }
  std::span<const Cell> cells() const noexcept { return cells_; }
  std::span<const std::uint8_t> pixels() const noexcept { return pixels_; }

 private:
  struct Window {
    Area area;
    std::size_t offset = 0;  // into the save buffer
    std::size_t bytes = 0;   // of the save buffer it takes; 0 when unsaved
    bool saved = false;
  };

  bool on_screen(int row, int col) const noexcept {
    return row >= 0 && row < rows() && col >= 0 && col < kColumns;
  }
  bool pixel_on_screen(int x, int y) const noexcept {
    return x >= 0 && x < kPixelWidth && y >= 0 && y < pixel_height();
  }
  std::size_t index(int row, int col) const noexcept {
    return static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(col);
  }
  std::size_t pixel_index(int x, int y) const noexcept {
    return static_cast<std::size_t>(y) * kPixelWidth + static_cast<std::size_t>(x);
  }
  void put_pixel(int x, int y, std::uint8_t colour) noexcept;
  void fill_pixels(int x1, int y1, int x2, int y2, std::uint8_t colour) noexcept;
  void outline(int x1, int y1, int x2, int y2, std::uint8_t colour) noexcept;
  void write_cells(int row, int col, std::string_view bytes, std::uint8_t colour);
  void save_area(const Area& area, std::span<std::byte> into) const;
  void restore_area(const Area& area, std::span<const std::byte> from);

  ScreenRegisters& regs_;
  std::span<Cell> cells_;
  std::span<std::uint8_t> pixels_;
  std::span<std::byte> save_buffer_;
  std::vector<Window> windows_;
};

// A screen with storage of its own: a process without residence, and tests.
class OwnedScreen {
 public:
  explicit OwnedScreen(int rows = 25);
  OwnedScreen(const OwnedScreen&) = delete;
  OwnedScreen& operator=(const OwnedScreen&) = delete;
  VirtualScreen& screen() noexcept { return screen_; }

 private:
  ScreenRegisters regs_;
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> pixels_;
  VirtualScreen screen_;
};

}  // namespace screen
