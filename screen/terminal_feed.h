// Decoded terminal events into the chain's input devices, at the pace the
// program reads them: a button change (press or release) or a change of the
// shift state stays in place until the program has read that device once,
// so that a click whose press and release came in one read, or Alt pressed
// and released in one, is still seen held and then free, as on the PC.
#pragma once

#include <cstdint>
#include <deque>

#include "screen/input.h"
#include "screen/terminal_input.h"

namespace screen {

class TerminalFeed {
 public:
  // `rows`: text rows of the screen; the mouse is kept on it.
  void take(const InputEvent& event, int rows);

  // Applies what is due to `input`. Returns true when something applied.
  // What waits for a read of its device waits without counting as input
  // moving: a program that never reads the mouse must still go idle. With
  // `keys_held` the keys stay here, in order, for a later apply.
  bool apply(Input& input, bool keys_held = false);

  bool empty() const noexcept { return keys_.empty() && mouse_.empty() && shift_.empty(); }

 private:
  std::deque<KeyCode> keys_;        // waiting for room in the key ring
  std::deque<MouseState> mouse_;    // states to come, oldest first
  std::deque<std::uint8_t> shift_;  // shift states to come, oldest first
  MouseState mouse_last_;           // the latest state taken (what mouse_ ends in)
  std::uint8_t shift_last_ = 0;
  bool mouse_seen_ = true, shift_seen_ = true;  // the device was read since its last change
  std::uint64_t mouse_mark_ = 0, shift_mark_ = 0;
};

}  // namespace screen
