// Terminal events into the chain's devices at the pace the program reads.
#include <gtest/gtest.h>

#include "screen/terminal_feed.h"

namespace {

using screen::Input;
using screen::InputEvent;
using screen::MouseState;
using screen::TerminalFeed;
using Action = InputEvent::MouseAction;

// Columns and rows are cells counted from 0. The button is the terminal's number, not the PC mask:
// 0 shows up as buttons 1, and 2 as buttons 2.
InputEvent mouse(Action a, int col, int row, std::uint8_t button = 0) {
  InputEvent e;
  e.kind = InputEvent::Kind::mouse;
  e.action = a;
  e.col = col;
  e.row = row;
  e.button = button;
  return e;
}

InputEvent modifier(std::uint8_t bit, bool pressed) {
  InputEvent e;
  e.kind = InputEvent::Kind::modifier;
  e.shift_bit = bit;
  e.pressed = pressed;
  return e;
}

TEST(TerminalFeed, AClickInOneReadIsStillSeenHeldThenFree) {
  TerminalFeed feed;
  Input in;
  feed.take(mouse(Action::press, 10, 5), 25);
  feed.take(mouse(Action::release, 10, 5), 25);
  EXPECT_TRUE(feed.apply(in));
  // The cell's pixel centre: 8c + 4, 8r + 4.
  EXPECT_EQ(in.mouse, (MouseState{84, 44, 1}));
  feed.apply(in);  // no mouse read yet: still held
  EXPECT_EQ(in.mouse.buttons, 1);
  // Raising the counter stands for the program polling the mouse. The queued release is held back
  // until it moves, so a press and release that arrive together still give one poll with the
  // button down.
  ++in.mouse_reads;
  feed.apply(in);
  EXPECT_EQ(in.mouse, (MouseState{84, 44, 0}));
}

TEST(TerminalFeed, MovesWithTheSameButtonsGoStraightThrough) {
  TerminalFeed feed;
  Input in;
  feed.take(mouse(Action::press, 1, 1, 2), 25);  // right button
  feed.apply(in);
  ++in.mouse_reads;
  feed.take(mouse(Action::drag, 2, 1, 2), 25);
  feed.take(mouse(Action::drag, 3, 2, 2), 25);
  feed.take(mouse(Action::wheel_up, 9, 9), 25);  // no state of the PC mouse
  feed.apply(in);
  // Both drags land in one apply because the buttons stay the same, so only the last cell remains:
  // 3 * 8 + 4 = 28, 2 * 8 + 4 = 20.
  EXPECT_EQ(in.mouse, (MouseState{28, 20, 2}));
  feed.take(mouse(Action::move, 100, 40), 25);  // beyond the screen: its last cell
  feed.apply(in);
  EXPECT_EQ(in.mouse.buttons, 2);  // the release has not come
  feed.take(mouse(Action::release, 100, 40, 3), 25);  // legacy: "some button"
  // No new read is needed here: the one after the press was enough, and the moves since then did
  // not start the wait again. Column 100 is clamped to 79 and row 40 to 24, which gives 636 and
  // 196.
  feed.apply(in);
  EXPECT_EQ(in.mouse, (MouseState{636, 196, 0}));
}

TEST(TerminalFeed, AltTappedOrPressedAndReleasedInOneReadIsSeenOnce) {
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
  };
  InputEvent tap;
  tap.kind = InputEvent::Kind::alt_tap;
  const std::vector<Case> cases = {
      {"the fallback key", {tap}},
      {"kitty: Alt down and up", {modifier(8, true), modifier(8, false)}},
  };
  for (const auto& c : cases) {
    TerminalFeed feed;
    Input in;
    for (const auto& e : c.events) feed.take(e, 25);
    feed.apply(in);
    EXPECT_EQ(in.shift, 8) << c.what;
    feed.apply(in);
    EXPECT_EQ(in.shift, 8) << c.what << ": not read yet";
    // Shift state has a read counter of its own; the release of Alt waits for this one.
    ++in.shift_reads;
    feed.apply(in);
    EXPECT_EQ(in.shift, 0) << c.what;
  }
}

TEST(TerminalFeed, KeysBeyondTheRingWaitForRoom) {
  TerminalFeed feed;
  Input in;
  for (int i = 0; i < 20; ++i) {
    // The kind keeps its default, which the feed takes as a key.
    InputEvent e;
    e.key = static_cast<std::uint16_t>('a' + i);
    feed.take(e, 25);
  }
  feed.apply(in);
  EXPECT_EQ(in.key_count, Input::kKeySlots);
  std::string got;
  while (in.waiting_key()) {
    got.push_back(static_cast<char>(in.take_key()));
    // Each key taken frees a slot, and this apply refills it from the queue in order.
    feed.apply(in);
  }
  EXPECT_EQ(got, "abcdefghijklmnopqrst");
}

}  // namespace
