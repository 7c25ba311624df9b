// The registers of one call of the resident screen driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace doors {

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

}  // namespace doors
