// Raw terminal bytes and the PC events each gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/terminal_input.h"

namespace {

using screen::decode_terminal_input;
using screen::InputEvent;
using Kind = InputEvent::Kind;
using Action = InputEvent::MouseAction;

// Packs a key as the PC BIOS returns it, scan code in the high byte and character in the low one:
// key('a', 30) is 30 * 256 + 97 = 7777. Keys without a character, such as the arrows, have 0 in
// the low byte.
InputEvent key(std::uint8_t ascii, std::uint8_t scan) {
  InputEvent e;
  e.key = static_cast<std::uint16_t>(scan << 8 | ascii);
  return e;
}
// Cells are counted from 0, while the sequences count from 1, so a report of 11;5 is expected as
// 10, 4. Whole events are compared, so a button or modifier left at its default is checked too.
InputEvent mouse(Action a, int col, int row, std::uint8_t button = 0, std::uint8_t mods = 0) {
  InputEvent e;
  e.kind = Kind::mouse;
  e.action = a;
  e.col = col;
  e.row = row;
  e.button = button;
  e.mods = mods;
  return e;
}
// The bit is the one in the PC shift state: 8 for either Alt key, 2 for the left Shift.
InputEvent modifier(std::uint8_t bit, bool pressed) {
  InputEvent e;
  e.kind = Kind::modifier;
  e.shift_bit = bit;
  e.pressed = pressed;
  return e;
}
InputEvent of_kind(Kind k) {
  InputEvent e;
  e.kind = k;
  return e;
}

// Spells out the events for a failure message. Kinds and actions appear as their enum numbers, and
// to_string prints the byte fields as numbers, not characters.
std::string show(const std::vector<InputEvent>& v) {
  std::string s;
  for (const auto& e : v)
    s += "{kind " + std::to_string(int(e.kind)) + " key " + std::to_string(e.key) + " act " + std::to_string(int(e.action)) +
         " at " + std::to_string(e.col) + "," + std::to_string(e.row) + " b" + std::to_string(e.button) + " m" +
         std::to_string(e.mods) + " bit" + std::to_string(e.shift_bit) + (e.pressed ? " down" : "") + "} ";
  return s;
}

TEST(TerminalInput, OneTableOfSequences) {
  struct Case {
    std::string bytes;
    bool final;
    std::vector<InputEvent> events;
  };
  const std::vector<Case> cases = {
      {"a", false, {key('a', 30)}},
      {"A", false, {key('A', 30)}},
      {"\r", false, {key(13, 28)}},
      {"\t", false, {key(9, 15)}},
      {"\x7f", false, {key(8, 14)}},
      {" ", false, {key(' ', 57)}},
      {"\x03", false, {key(3, 46)}},                       // Ctrl+C
      {"\x1b", false, {}},                                 // Esc may start a sequence: wait
      {"\x1b", true, {key(27, 1)}},                        // ... and after the delay it is Esc
      {"\x1b\x1b", true, {key(27, 1), key(27, 1)}},
      {"\x1bx", false, {key(0, 45)}},                      // Alt+x
      {"\x1b[A", false, {key(0, 72)}},                     // arrows
      {"\x1b[B", false, {key(0, 80)}},
      {"\x1b[D", false, {key(0, 75)}},
      {"\x1b[C", false, {key(0, 77)}},
      {"\x1bOA", false, {key(0, 72)}},                     // application mode
      {"\x1bOP", false, {key(0, 59)}},                     // F1
      {"\x1b[15~", false, {key(0, 63)}},                   // F5
      {"\x1b[24~", false, {key(0, 134)}},                  // F12
      {"\x1b[[A", false, {key(0, 59)}},                    // F1 on the Linux console
      {"\x1b[3~", false, {key(0, 83)}},                    // Delete
      {"\x1b[21~", false, {of_kind(Kind::alt_tap)}},       // F10: the Alt fallback
      {"\x1b[21;129~", false, {of_kind(Kind::alt_tap)}},   // kitty: F10 with Num Lock on, still the fallback
      {"\x1b[", false, {}},                                // cut off: wait
      {"\x1b[<0;11;5M", false, {mouse(Action::press, 10, 4)}},
      {"\x1b[<0;11;5m", false, {mouse(Action::release, 10, 4)}},
      {"\x1b[<32;12;5M", false, {mouse(Action::drag, 11, 4)}},
      {"\x1b[<35;12;5M", false, {mouse(Action::move, 11, 4, 3)}},
      {"\x1b[<2;1;1M", false, {mouse(Action::press, 0, 0, 2)}},
      {"\x1b[<64;3;3M", false, {mouse(Action::wheel_up, 2, 2)}},
      {"\x1b[<65;3;3M", false, {mouse(Action::wheel_down, 2, 2, 1)}},
      {"\x1b[<16;3;3M", false, {mouse(Action::press, 2, 2, 0, 4)}},   // Ctrl+click
      {"\x1b[M !!", false, {mouse(Action::press, 0, 0)}},             // legacy press
      {"\x1b[M#!!", false, {mouse(Action::release, 0, 0, 3)}},        // legacy release
      {std::string("\x1b[M") + char(32 + 32) + char(32 + 80) + char(32 + 25), false,
       {mouse(Action::drag, 79, 24)}},
      {"\x1b[M ", false, {}},                                          // cut off
      {"\x1b[?15u", false, {of_kind(Kind::kitty_supported)}},
      {"\x1b[57443u", false, {modifier(8, true)}},                     // kitty: left Alt down
      {"\x1b[57443;3:3u", false, {modifier(8, false)}},                // ... and up
      {"\x1b[57449;1:1u", false, {modifier(8, true)}},                 // right Alt
      {"\x1b[57441u", false, {modifier(2, true)}},
      {"\x1b[97u", false, {key('a', 30)}},
      {"\x1b[97;1:3u", false, {}},                                     // a release: nothing
      {"\x1b[97;3u", false, {key(0, 30)}},                             // Alt+a
      {"\x1b[27u", false, {key(27, 1)}},
      {"\x1b[13u", false, {key(13, 28)}},
      {"\x1b[57358u", false, {}},                                      // Caps Lock alone
      {"\x1b[1;1:3A", false, {}},                                      // kitty: arrow released
      {"\x1b[I", false, {}},                                           // focus report
      {"\xc3\xa9x", false, {key('x', 45)}},                            // UTF-8 is skipped
      {"\x1b[500000000000744u", false, {}},                          // found by fuzzing: no overflow
      {"\x1b[<99999999999;5;5M", false, {mouse(Action::press, 4, 4)}},
      // Modifiers in the xterm form (1 + Shift 1, Alt 2, Ctrl 4) give the
      // key's Shift, Ctrl or Alt code of the PC's table; Alt wins over Ctrl,
      // Ctrl over Shift.
      {"\x1b[1;2A", false, {key(0, 0x48)}},               // Shift+Up: the cursor key's own code
      {"\x1b[1;5A", false, {key(0, 0x8D)}},               // Ctrl+Up
      {"\x1b[1;3B", false, {key(0, 0xA0)}},               // Alt+Down
      {"\x1b[1;5D", false, {key(0, 0x73)}},               // Ctrl+Left
      {"\x1b[1;5C", false, {key(0, 0x74)}},               // Ctrl+Right
      {"\x1b[1;6D", false, {key(0, 0x73)}},               // Ctrl+Shift+Left
      {"\x1b[1;7C", false, {key(0, 0x9D)}},               // Ctrl+Alt+Right
      {"\x1b[1;5H", false, {key(0, 0x77)}},               // Ctrl+Home
      {"\x1b[1;5F", false, {key(0, 0x75)}},               // Ctrl+End
      {"\x1b[5;5~", false, {key(0, 0x84)}},               // Ctrl+Page Up
      {"\x1b[6;5~", false, {key(0, 0x76)}},               // Ctrl+Page Down
      {"\x1b[2;3~", false, {key(0, 0xA2)}},               // Alt+Insert
      {"\x1b[3;5~", false, {key(0, 0x93)}},               // Ctrl+Delete
      {"\x1b[1;2P", false, {key(0, 0x54)}},               // Shift+F1
      {"\x1b[1;5P", false, {key(0, 0x5E)}},               // Ctrl+F1
      {"\x1b[1;3P", false, {key(0, 0x68)}},               // Alt+F1
      {"\x1b[1;2S", false, {key(0, 0x57)}},               // Shift+F4
      {"\x1b[13;5~", false, {key(0, 0x60)}},              // Ctrl+F3 (kitty's F3)
      {"\x1b[15;2~", false, {key(0, 0x58)}},              // Shift+F5
      {"\x1b[21;2~", false, {key(0, 0x5D)}},              // Shift+F10: a key, not the fallback
      {"\x1b[21;3~", false, {key(0, 0x71)}},              // Alt+F10
      {"\x1b[23;2~", false, {key(0, 0x87)}},              // Shift+F11
      {"\x1b[24;5~", false, {key(0, 0x8A)}},              // Ctrl+F12
      {"\x1b[24;3~", false, {key(0, 0x8C)}},              // Alt+F12
      {"\x1bO2P", false, {key(0, 0x54)}},                 // Shift+F1, the modifier inside SS3
      {"\x1bO5A", false, {key(0, 0x8D)}},                 // Ctrl+Up, likewise
      {"\x1bO2", false, {}},                              // cut off: wait
      {"\x1b[1;5:3P", false, {}},                         // kitty: Ctrl+F1 released
      {"\x1b[Z", false, {key(0, 0x0F)}},                  // back tab
      {"\x1b[13;5u", false, {key(10, 0x1C)}},             // kitty: Ctrl+Enter
      {"\x1b[9;2u", false, {key(0, 0x0F)}},               // kitty: Shift+Tab
      {"\x1b[9;5u", false, {key(0, 0x94)}},               // kitty: Ctrl+Tab
      {"\x1b[127;5u", false, {key(127, 0x0E)}},           // kitty: Ctrl+Backspace
      {"\x1b[27;3u", false, {key(0, 0x01)}},              // kitty: Alt+Esc
      {"\x1b[97;5u", false, {key(1, 0x1E)}},              // kitty: Ctrl+a
      {"\x1b[97;2u", false, {key('A', 0x1E)}},            // kitty: Shift+a
      {"\x1b[49;3u", false, {key(0, 0x78)}},              // kitty: Alt+1
      {"\x1b[91;5u", false, {key(27, 0x1A)}},             // kitty: Ctrl+[
      // Kitty names a character key by what it types unshifted: Shift gives
      // the US key's shifted character, Caps Lock (lock bit 64) turns the
      // letters alone.
      {"\x1b[49;2u", false, {key('!', 0x02)}},            // Shift+1
      {"\x1b[59;2u", false, {key(':', 0x27)}},            // Shift+;
      {"\x1b[39;2u", false, {key('"', 0x28)}},            // Shift+'
      {"\x1b[92;2u", false, {key('|', 0x2B)}},            // Shift+backslash
      {"\x1b[97;65u", false, {key('A', 0x1E)}},           // a with Caps Lock on
      {"\x1b[97;66u", false, {key('a', 0x1E)}},           // Shift+a with Caps Lock on
      {"\x1b[49;65u", false, {key('1', 0x02)}},           // 1 with Caps Lock on
      {"\x1b[21;65~", false, {of_kind(Kind::alt_tap)}},   // F10 with Caps Lock on: still the fallback
      {"\x1b[1;65A", false, {key(0, 0x48)}},              // Up with Caps Lock on
      // Kitty's keypad keys: what Num Lock makes of each.
      {"\x1b[57400;129u", false, {key('1', 0x02)}},       // KP_1 with Num Lock: types 1
      {"\x1b[57400;130u", false, {key('1', 0x02)}},       // ... with Shift too: still 1
      {"\x1b[57409u", false, {key('.', 0x34)}},           // KP_DECIMAL
      {"\x1b[57413u", false, {key('+', 0x0D)}},           // KP_ADD
      {"\x1b[57414u", false, {key(13, 0x1C)}},            // KP_ENTER
      {"\x1b[57414;5u", false, {key(10, 0x1C)}},          // Ctrl+KP_ENTER
      {"\x1b[57419u", false, {key(0, 0x48)}},             // KP_UP
      {"\x1b[57417;5u", false, {key(0, 0x73)}},           // Ctrl+KP_LEFT
      {"\x1b[57426u", false, {key(0, 0x53)}},             // KP_DELETE
      {"\x1b[57427u", false, {}},                         // KP_BEGIN (5 without Num Lock): nothing
      {"\x1b[57414;1:3u", false, {}},                     // KP_ENTER released
      {"\x1b" "1", false, {key(0, 0x78)}},                // Alt+1
      {"\x1b=", false, {key(0, 0x83)}},                   // Alt+=
      {"\x1b\t", false, {key(0, 0xA5)}},                  // Alt+Tab
      {"\x1b\r", false, {key(0, 0x1C)}},                  // Alt+Enter
      {"\x1b\x7f", false, {key(0, 0x0E)}},                // Alt+Backspace
      {"ab\x1b[Ac", false, {key('a', 30), key('b', 48), key(0, 72), key('c', 46)}},
  };
  for (const auto& c : cases) {
    const auto r = decode_terminal_input(c.bytes, c.final);
    EXPECT_EQ(r.events, c.events) << "bytes: " << testing::PrintToString(c.bytes) << "\n got " << show(r.events);
  }
}

TEST(TerminalInput, CutOffSequenceIsLeftForTheNextRead) {
  const std::string bytes = "x\x1b[<0;1";
  const auto r = decode_terminal_input(bytes, false);
  // Just the "x" is used up. The unfinished mouse report stays with the caller, who must put it in
  // front of the next bytes.
  EXPECT_EQ(r.consumed, 1u);
  // The rest joined to the new bytes reads Esc [ < 0 ; 10 ; 2 M, a press at column 10, row 2, so
  // cell 9, 1. The cut falls inside the number 10, so a decoder that took the "1" as complete
  // would give column 0.
  const auto whole = decode_terminal_input(bytes.substr(r.consumed) + "0;2M", false);
  ASSERT_EQ(whole.events.size(), 1u);
  EXPECT_EQ(whole.events[0].col, 9);
  EXPECT_EQ(whole.events[0].row, 1);
}

TEST(TerminalInput, ArbitraryBytesNeverReadPastTheEnd) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Tries every prefix, from the empty one to all 256 bytes, hence the <=. The view carries its
  // length, so the zero byte at the front does not end the input.
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const auto a = decode_terminal_input(std::string_view(all).substr(0, cut), false);
    const auto b = decode_terminal_input(std::string_view(all).substr(0, cut), true);
    // Less than the whole may be consumed when more can follow: a cut of 28 ends on byte 27, Esc,
    // which may begin a sequence.
    EXPECT_LE(a.consumed, cut);
    // With final set nothing may be left over, whatever the last bytes are, since no later read
    // would complete them.
    EXPECT_EQ(b.consumed, cut);
  }
}

}  // namespace
