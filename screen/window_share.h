// What the window process and the programs of its chain share: the events
// the window saw (a ring the window fills and the polling program empties),
// the count of presents that tells the window to redraw, the pointer moves
// the programs ask for, and whether the window is still there.
//
// It sits in a memory file of its own (VSCREEN_WINDOW=<descriptor>:<alive>
// in the environment, inherited by the chain like the resident block; <alive>
// is the read end of a pipe that hangs up when the window process is gone). Only one
// program of a chain polls at a time (the others wait for their child), so
// each side of the ring has one writer; the counters are lock-free atomics,
// which work across processes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace screen {

struct WindowEvent {
  enum class Kind : std::uint8_t { key, shift, mouse };
  Kind kind = Kind::key;
  std::uint8_t shift = 0;    // shift: the BIOS shift-state flags
  std::uint8_t buttons = 0;  // mouse: 62h's button state
  std::uint16_t key = 0;     // key: scan code high, ASCII low
  std::uint16_t x = 0, y = 0;  // mouse: screen pixels
};

enum class WindowState : std::uint8_t { open, closed_by_person, gone };

struct WindowShare {
  static constexpr std::uint32_t kSlots = 512;
  static constexpr std::uint64_t kMagic = 0x76736377696e6431;  // identifies a block made here

  std::uint64_t magic = kMagic;
  std::int32_t window_pid = 0;
  std::int32_t owner_pid = 0;  // the chain's first program, which the window ends with
  std::atomic<std::uint32_t> head{0};  // the window's: events [tail, head) wait
  std::atomic<std::uint32_t> tail{0};  // the polling program's
  std::array<WindowEvent, kSlots> events{};
  std::atomic<std::uint64_t> presents{0};  // bumped when the screen is to be shown anew
  std::atomic<std::uint32_t> warps{0};     // bumped when a program moved the pointer (7Ah)
  std::atomic<std::uint16_t> warp_x{0}, warp_y{0};
  std::atomic<WindowState> state{WindowState::open};
  // The polling program's side (carried from one program of the chain to
  // the next): the pointer position as the window last reported it, and the
  // read count that an applied shift or mouse event waits to see pass.
  std::uint16_t reported_x = 0, reported_y = 0;
  std::uint8_t waiting = 0;  // 1 shift, 2 mouse: an event waits to be read
  std::uint64_t waiting_mark = 0, waiting_since = 0;
};

}  // namespace screen
