// One binding per function of the resident screen driver. Each passes exactly
// the input registers its function takes (everything else zero) and hands back
// exactly its outputs. Rows and columns are cells from 0; x and y are pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>


namespace drv {

// 00h: before the first child is started.
void f00_before_children();

struct UsageResult {
  std::uint8_t ah = 0, al = 0;
};
// 02h: on a usage error; callers do not read the result.
UsageResult f02_usage_error();

// 03h with AL = 0: start-up, after 07h.
void f03_startup();

// 07h: start the driver's screen.
void f07_start();

// 09h: shut the driver's screen down.
std::uint16_t f09_stop();

// 0Eh: invert a cell area; a second identical call restores it.
void f0e_toggle(std::uint8_t row, std::uint8_t col, std::uint16_t width, std::uint16_t height);

// 1Dh: close a window, restoring the area it covers.
void f1d_close_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height);

// 1Eh: input wait on a button at (row, col) of `rows` by `cols` cells;
// BH, BL, AL, CH and CL are passed as 1. Returns AL: 1 when the button was chosen.
std::uint8_t f1e_wait(std::uint8_t row, std::uint8_t col, std::uint16_t rows, std::uint16_t cols);

// 1Fh: open a window.
void f1f_open_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height);

// 20h: open a window, saving what it covers.
void f20_open_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height);

struct Geometry {
  std::uint8_t rows = 0;           // AH: text rows R
  std::uint8_t columns = 0;        // AL
  std::uint16_t factor = 0;        // SI: save-buffer bytes per cell per pixel line (S)
  std::uint16_t pixel_height = 0;  // CX
  std::uint16_t display_type = 0;  // DX
  std::uint16_t bx = 0;
};
// 23h: screen geometry.
Geometry f23_geometry();

// 2Dh with BH = 0, BL = 0: start-up, after A3h.
void f2d_startup();

// 2Eh: the window save buffer (ES:SI). The driver keeps using it until the
// next 2Eh; the caller keeps it alive that long.
void f2e_save_buffer(std::span<std::byte> buffer);

// 32h: pixel drawing colour.
void f32_colour(std::uint8_t colour);

// 42h with AL = 0: start-up, after 2Dh; at exit.
void f42_reset();

// 47h: write a zero-ended text at (row, col), DH = 0.
void f47_text(std::uint8_t row, std::uint8_t col, const char* text);

// 49h: rectangle outline, pixels.
void f49_rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

// 54h: flood fill the region around (x, y), pixels.
void f54_fill(std::int16_t x, std::int16_t y);

struct Mouse {
  std::uint16_t x = 0, y = 0;  // CX, DX: pixels
  std::uint8_t buttons = 0;    // AL: 0 = none held
  std::uint8_t bh = 0, bl = 0;
};
// 62h: read the mouse.
Mouse f62_mouse();

struct WaitDetails {
  std::uint8_t bh = 0, bl = 0, ch = 0, cl = 0, dh = 0, dl = 0;
  std::uint16_t ax = 0, si = 0;
};
// 6Ah: details after 1Eh; the results start as zero, as callers set them.
WaitDetails f6a_wait_details();

// 77h, 78h, 79h: completion only.
void f77();
void f78();
void f79();

// 7Ah: move the mouse pointer to (x, y), pixels.
void f7a_move_mouse(std::uint16_t x, std::uint16_t y);

// The eight colour values, colour 1 first.
using Colours = std::array<std::uint8_t, 8>;

// A3h: set the eight colours (CL, DL, DH, BH, CH, AL = colours 1-6,
// SI = colour 7 x 256 + colour 6, BL = colour 8).
void fa3_set_colours(const Colours& colours);

// A4h: read the eight colours (CL, DL, DH, BH, CH, AL, AH, BL = colours 1-8).
Colours fa4_get_colours();

// AAh and ABh: around the drawing of pixel boxes.
void faa_begin_boxes();
void fab_end_boxes();

// C2h: push button at (row, col) with an 8-character label; DL = 0, AL = 8.
// Clickable x 8col+8 .. 8col+72, y 8row .. 8row+12.
void fc2_button(std::uint8_t row, std::uint8_t col, const char* label);

}  // namespace drv
