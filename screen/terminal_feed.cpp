/*
 * Queues keys, mouse states and shift states from terminal events and passes them to the shared
 * Input no faster than the program reads them. take() builds each mouse or shift entry on the last
 * one queued, and apply() uses Input's read counters to tell when the previous change has been
 * seen.
 */
#include "screen/terminal_feed.h"

#include <algorithm>

#include "screen/bios_keys.h"
#include "screen/virtual_screen.h"

namespace screen {
namespace {

using Action = InputEvent::MouseAction;

// The mouse driver's button bits: 1 left, 2 right, 4 middle.
std::uint8_t button_bit(std::uint8_t terminal_button) noexcept {
  switch (terminal_button) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 2;
    default: return 0x07;  // a legacy release does not say which: all of them
  }
}

}  // namespace

void TerminalFeed::take(const InputEvent& e, int rows) {
  switch (e.kind) {
    case InputEvent::Kind::key:
      keys_.push_back(e.key);
      return;
    case InputEvent::Kind::mouse: {
      if (e.action == Action::wheel_up || e.action == Action::wheel_down) return;
      MouseState m = mouse_last_;
      // A click in a cell is at that cell's pixel centre, so that it lands
      // inside every hit rectangle drawn around the cell's label.
      const int col = std::clamp(e.col, 0, kColumns - 1), row = std::clamp(e.row, 0, std::max(rows - 1, 0));
      m.x = static_cast<std::uint16_t>(col * kCellPixels + kCellPixels / 2);
      m.y = static_cast<std::uint16_t>(row * kCellPixels + kCellPixels / 2);
      if (e.action == Action::press || e.action == Action::drag) m.buttons |= button_bit(e.button);
      if (e.action == Action::release) m.buttons &= static_cast<std::uint8_t>(~button_bit(e.button));
      mouse_.push_back(m);
      mouse_last_ = m;
      return;
    }
    case InputEvent::Kind::modifier: {
      const std::uint8_t s = e.pressed ? shift_last_ | e.shift_bit : shift_last_ & ~e.shift_bit;
      // A repeated press of a held modifier queues nothing, since each entry costs the program a
      // shift read.
      if (s != shift_last_) shift_.push_back(s);
      shift_last_ = s;
      return;
    }
    case InputEvent::Kind::alt_tap:
      // Alt down, then the state before it: apply() gives out one entry per shift read, so both
      // are seen.
      shift_.push_back(shift_last_ | kAlt);
      shift_.push_back(shift_last_);
      return;
    case InputEvent::Kind::kitty_supported:
      return;
  }
}

bool TerminalFeed::apply(Input& in, bool keys_held) {
  bool moved = false;
  // A key leaves the queue only once push_key() accepts it; a refused one stays first for a later
  // call.
  while (!keys_held && !keys_.empty() && in.push_key(keys_.front())) {
    keys_.pop_front();
    moved = true;
  }

  if (!mouse_seen_ && in.mouse_reads > mouse_mark_) mouse_seen_ = true;
  // Moves overwrite one another within a call, but a button change stops the loop until
  // mouse_reads passes the mark, so a quick press and release are both read.
  while (!mouse_.empty() && mouse_seen_) {
    const MouseState next = mouse_.front();
    mouse_.pop_front();
    const bool button_change = next.buttons != in.mouse.buttons;
    in.mouse = next;
    moved = true;
    if (button_change) {
      mouse_seen_ = false;
      mouse_mark_ = in.mouse_reads;
    }
  }

  if (!shift_seen_ && in.shift_reads > shift_mark_) shift_seen_ = true;
  if (!shift_.empty() && shift_seen_) {
    in.shift = shift_.front();
    shift_.pop_front();
    shift_seen_ = false;
    shift_mark_ = in.shift_reads;
    moved = true;
  }
  return moved;
}

}  // namespace screen
