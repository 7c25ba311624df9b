// A test program for the terminal frontend: a small form drawn through the
// driver bindings, polled the way the suite's programs poll, that shows on
// its own screen what it read. Run by hand in a terminal or by the tmux
// tests.
//
//   terminal_probe            starts the screen (07h), draws, polls until q, 09h
//   terminal_probe child      as a spawned program: no 07h or 09h, draws a
//                             line over its caller's screen, ends with 7 on x
//   terminal_probe successor  started in the place of the first (overlay):
//                             carries on over the screen, ends with 09h on q
//
// Keys in the first: s spawns a child, o starts the successor in its place,
// e writes escape sequences through 47h (they must show as glyphs), w opens
// a window and c closes it, h toggles the highlight of "Target", b writes on
// the last row and l draws a box in its pixels alone, k ends with a crash
// signal, q ends.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "common/screen_driver.h"
#include "platform/dos.h"

namespace {

std::string self;

void text(int row, int col, const std::string& s) {
  drv::f47_text(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), s.c_str());
}

// Blank-padded to a fixed width, so a shorter value wipes a longer one.
void field(int row, int col, std::string s) {
  s.resize(30, ' ');
  text(row, col, s);
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

void draw_form(int rows) {
  text(0, 30, "Terminal probe");
  text(2, 2, "key:");
  text(3, 2, "mouse:");
  text(4, 2, "shift:");
  text(5, 2, "child:");
  text(6, 2, "alt taps:");
  // A grey box with a black frame, as the form's boxes are drawn.
  drv::f32_colour(8);
  drv::f49_rectangle(381, 29, 594, 58);
  drv::f54_fill(487, 43);
  drv::f32_colour(0);
  drv::f49_rectangle(381, 29, 594, 58);
  drv::f49_rectangle(380, 29, 595, 58);
  text(4, 50, "Boxed label");
  text(8, 2, "Target");  // a click target for the tests: x 16..63, y 64..71
  drv::fc2_button(static_cast<std::uint8_t>(rows - 2), 70, " Escape ");
}

// Polls like a form: the mouse, the shift state, a waiting key. Returns the
// key taken, or 0.
struct Poller {
  drv::Mouse last{0xFFFF, 0xFFFF, 0xFF, 0, 0};
  unsigned shift = 0xFFFF;
  int alt_taps = 0;
  int target_clicks = 0;
  bool was_held = false;

  std::uint16_t poll() {
    const drv::Mouse m = drv::f62_mouse();
    if (m.x != last.x || m.y != last.y || m.buttons != last.buttons) {
      field(3, 12, std::to_string(m.x) + " " + std::to_string(m.y) + " " + std::to_string(m.buttons));
      // A click (press seen, then release) inside "Target".
      if (was_held && m.buttons == 0 && last.x >= 16 && last.x <= 63 && last.y >= 64 && last.y <= 71) {
        field(8, 12, "clicked " + std::to_string(++target_clicks));
      }
      was_held = m.buttons != 0;
      last = m;
    }
    const unsigned s = dos::bios_shift_state();
    if (s != shift) {
      field(4, 12, std::to_string(s));
      if (s == 8) field(6, 12, std::to_string(++alt_taps));
      shift = s;
    }
    if (dos::bios_key_waiting() == 0) return 0;
    const std::uint16_t k = dos::bios_read_key();
    field(2, 12, hex4(k));
    return k;
  }
};

int run_child() {
  text(12, 2, "CHILD DRAWS HERE");
  Poller p;
  for (;;) {
    if ((p.poll() & 0xFF) == 'x') return 7;
  }
}

int run_main(bool started_in_place) {
  const drv::Geometry g = drv::f23_geometry();
  if (!started_in_place) {
    drv::f07_start();
    draw_form(g.rows);
  } else {
    text(13, 2, "SUCCESSOR CARRIES ON");
  }
  const std::size_t buffer_bytes = 20 * 5 * 8 * g.factor;
  auto buffer = dos::far_alloc(buffer_bytes);
  drv::f2e_save_buffer({buffer.get(), buffer_bytes});
  Poller p;
  for (;;) {
    switch (p.poll() & 0xFF) {
      case 'q':
        drv::f09_stop();
        return 0;
      case 's': {
        const int code = dos::spawn_wait(self, {"child"});
        field(5, 12, "returned " + std::to_string(code));
        break;
      }
      case 'o':
        dos::overlay(self, {"successor"});
        field(5, 12, "overlay failed");
        break;
      case 'e':
        // A title change, the main screen, mouse reports off, a clear: as a
        // child's standard error could hold them. They must stay glyphs.
        text(10, 2, "\x1b]2;HIJACKED\x07\x1b[?1049l\x1b[?1000l\x1b[2Jend");
        break;
      case 'w':
        drv::f20_open_window(14, 30, 20, 5);
        text(16, 33, "In a window");
        break;
      case 'c':
        drv::f1d_close_window(14, 30, 20, 5);
        break;
      case 'h':
        drv::f0e_toggle(8, 2, 6, 1);  // "Target"
        break;
      case 'b':
        text(g.rows - 1, 2, "BOTTOM ROW");
        break;
      case 'l': {
        const auto bottom = static_cast<std::int16_t>(g.rows * 8 - 1);
        drv::f32_colour(15);
        drv::f49_rectangle(8, static_cast<std::int16_t>(bottom - 5), 100, static_cast<std::int16_t>(bottom - 2));
        drv::f32_colour(0);
        break;
      }
      case 'k':
        std::raise(SIGSEGV);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  self = dos::program_path(argv[0]);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "child") return run_child();
  return run_main(mode == "successor");
}
