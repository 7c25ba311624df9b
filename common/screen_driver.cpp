/*
 * Packs typed arguments into a register block, raises the driver's interrupt through
 * doors::call_driver and unpacks the registers it leaves. Apart from the mouse read, the bindings
 * go through call(), while area() and text_at() fill the layouts that several functions share. No
 * state is kept here, so the order of the calls and the lifetime of a buffer handed over rest with
 * the caller.
 */
#include "common/screen_driver.h"

#include "doors/vector.h"

namespace drv {
namespace {

using doors::Regs;

// Only AH is replaced: AL of the block passed in survives, which is how 32h and C2h get their
// value. A colour of 5 goes out as AX = 3205h.
[[gnu::always_inline]] inline Regs call(std::uint8_t function, Regs regs = {}) {
  regs.ax = Regs::pair(function, Regs::lo(regs.ax));
  doors::call_driver(regs);
  return regs;
}

Regs area(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height) {
  Regs r;
  r.bx = Regs::pair(top, left);
  r.cx = width;
  r.dx = height;
  return r;
}

Regs text_at(std::uint8_t row, std::uint8_t col, const char* text) {
  Regs r;
  r.bx = Regs::pair(row, col);
  r.es_si = const_cast<char*>(text);  // the driver only reads a text
  r.es_si_size = 0;                   // zero-ended: the driver finds the end
  return r;
}

}  // namespace

void f00_before_children() { call(0x00); }

UsageResult f02_usage_error() {
  const Regs r = call(0x02);
  return {r.ah(), r.al()};
}

void f03_startup() { call(0x03); }
void f07_start() { call(0x07); }
std::uint16_t f09_stop() { return call(0x09).ax; }

void f0e_toggle(std::uint8_t row, std::uint8_t col, std::uint16_t width, std::uint16_t height) {
  call(0x0E, area(row, col, width, height));
}

void f1d_close_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height) {
  call(0x1D, area(top, left, width, height));
}

std::uint8_t f1e_wait(std::uint8_t row, std::uint8_t col, std::uint16_t rows, std::uint16_t cols) {
  Regs r;
  r.ax = 1;
  r.bx = Regs::pair(1, 1);
  r.cx = Regs::pair(1, 1);
  r.dx = Regs::pair(row, col);
  r.si = rows;
  r.di = cols;
  return call(0x1E, r).al();
}

void f1f_open_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height) {
  call(0x1F, area(top, left, width, height));
}

void f20_open_window(std::uint8_t top, std::uint8_t left, std::uint16_t width, std::uint16_t height) {
  call(0x20, area(top, left, width, height));
}

Geometry f23_geometry() {
  const Regs r = call(0x23);
  // The values are matched to Geometry's members by position, so reordering that struct would
  // silently swap them.
  return {r.ah(), r.al(), r.si, r.cx, r.dx, r.bx};
}

void f2d_startup() { call(0x2D); }

void f2e_save_buffer(std::span<std::byte> buffer) {
  Regs r;
  r.es_si = buffer.data();
  r.es_si_size = buffer.size();
  call(0x2E, r);
}

void f32_colour(std::uint8_t colour) {
  Regs r;
  r.ax = colour;
  call(0x32, r);
}

void f42_reset() { call(0x42); }

void f47_text(std::uint8_t row, std::uint8_t col, const char* text) { call(0x47, text_at(row, col, text)); }

void f49_rectangle(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  Regs r;
  // The cast keeps the bit pattern of a negative coordinate: -1 goes out as FFFFh.
  r.bx = static_cast<std::uint16_t>(x1);
  r.cx = static_cast<std::uint16_t>(y1);
  r.si = static_cast<std::uint16_t>(x2);
  r.di = static_cast<std::uint16_t>(y2);
  call(0x49, r);
}

void f54_fill(std::int16_t x, std::int16_t y) {
  Regs r;
  // Here x travels in DI and y in SI, the reverse of the second corner in 49h.
  r.di = static_cast<std::uint16_t>(x);
  r.si = static_cast<std::uint16_t>(y);
  call(0x54, r);
}

// Read before every printed character: the registers are read where the
// driver left them, not from a copy (copying the block the driver has just
// written piecemeal stalls the processor longer than the rest of the call).
Mouse f62_mouse() {
  Regs r;
  // Sets AH by hand, because call() would return the block by value.
  r.ax = Regs::pair(0x62, 0);
  doors::call_driver(r);
  return {r.cx, r.dx, r.al(), r.bh(), r.bl()};
}

WaitDetails f6a_wait_details() {
  const Regs r = call(0x6A);
  return {r.bh(), r.bl(), r.ch(), r.cl(), r.dh(), r.dl(), r.ax, r.si};
}

void f77() { call(0x77); }
void f78() { call(0x78); }
void f79() { call(0x79); }

void f7a_move_mouse(std::uint16_t x, std::uint16_t y) {
  Regs r;
  r.cx = x;
  r.dx = y;
  call(0x7A, r);
}

void fa3_set_colours(const Colours& c) {
  Regs r;
  r.cx = Regs::pair(c[4], c[0]);  // CH = colour 5, CL = colour 1
  r.dx = Regs::pair(c[2], c[1]);  // DH = colour 3, DL = colour 2
  r.bx = Regs::pair(c[3], c[7]);  // BH = colour 4, BL = colour 8
  r.ax = c[5];                    // AL = colour 6
  // Colour 6 is sent twice, here and in AL, while colour 7 travels only in this high byte.
  // kDefaultColours gives CX = 0201h, DX = 0100h, BX = 0009h and SI = 0001h.
  r.si = Regs::pair(c[6], c[5]);  // colour 7 x 256 + colour 6
  call(0xA3, r);
}

Colours fa4_get_colours() {
  const Regs r = call(0xA4);
  // Colour 7 comes back in AH, not in SI as it was sent. The list puts colour 1 first again, so
  // the result can go straight back to fa3_set_colours.
  return {r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), r.ah(), r.bl()};
}

void faa_begin_boxes() { call(0xAA); }
void fab_end_boxes() { call(0xAB); }

void fc2_button(std::uint8_t row, std::uint8_t col, const char* label) {
  Regs r = text_at(row, col, label);
  // Fixed, not measured from the label, so a label of another length would still be announced as
  // 8.
  r.ax = 8;  // label length
  call(0xC2, r);
}

}  // namespace drv
