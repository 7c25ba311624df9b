// The door to the resident screen driver: one register block, one entry point
// (the stand-in of software interrupt F3h) and an interrupt vector that a test
// may point at a driver of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// What one driver call carries. 16-bit registers hold their 8-bit halves as
// on the 8086 (AH is the high byte of AX). ES:SI is a far pointer on DOS; here
// it also carries the size of the block it points to, because the driver must
// refuse a save buffer too small for a window instead of writing past it.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  void* es_si = nullptr;
  std::size_t es_si_size = 0;

  static constexpr std::uint8_t hi(std::uint16_t r) noexcept { return static_cast<std::uint8_t>(r >> 8); }
  static constexpr std::uint8_t lo(std::uint16_t r) noexcept { return static_cast<std::uint8_t>(r & 0xFF); }
  static constexpr std::uint16_t pair(std::uint8_t h, std::uint8_t l) noexcept {
    return static_cast<std::uint16_t>((h << 8) | l);
  }
  std::uint8_t ah() const noexcept { return hi(ax); }
  std::uint8_t al() const noexcept { return lo(ax); }
  std::uint8_t bh() const noexcept { return hi(bx); }
  std::uint8_t bl() const noexcept { return lo(bx); }
  std::uint8_t ch() const noexcept { return hi(cx); }
  std::uint8_t cl() const noexcept { return lo(cx); }
  std::uint8_t dh() const noexcept { return hi(dx); }
  std::uint8_t dl() const noexcept { return lo(dx); }
};

// Whatever sits on interrupt F3h. The resident screen stand-in is the one
// installed at start; tests install a recorder.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void interrupt(Regs& regs) = 0;
};

// Points the vector at `driver` (nullptr: the resident stand-in again) and
// returns what it pointed at before. The caller keeps `driver` alive while it
// is installed.
Driver* set_driver(Driver* driver) noexcept;

// The software interrupt itself.
void call_driver(Regs& regs);

}  // namespace common
