// A test program that drives the screen stand-in the way the suite's programs
// do, one command after another from its arguments, and prints what it sees:
//
//   start | stop                       07h | 09h
//   text ROW COL TEXT                  47h (TEXT may hold \xhh escapes)
//   buffer BYTES                       a save buffer of BYTES bytes, 2Eh
//   window TOP LEFT W H | close ...    20h | 1Dh
//   toggle ROW COL W H                 0Eh
//   colours C1 .. C8 | get-colours     A3h | A4h, printed as "colours c1 .. c8"
//   geometry                           23h, printed as "rows R cols C s S cx CX dx DX bx BX"
//   mouse N                            N reads of 62h, each printed "mouse X Y B"
//   shift N                            N reads of the shift state, each printed "shift B"
//   read-key                           BIOS service 0, printed "key hhhh"
//   poll N                             N polls (62h, then the BIOS key test, taking a waiting
//                                      key); prints "mouse X Y B" when the mouse changed and
//                                      "key hhhh" for each key taken
//   poll-until-key                     polls the same way until a key is taken
//   wait-button ROW COL ROWS COLS      1Eh until it gives 1, then prints "chosen after N"
//   busy N                             N polls with a file write between them
//   spawn { ARGS } | exec { ARGS }     this program again, with ARGS; spawn prints "child N"
//   vanish                             ends at once, as a crash would: nothing written at the end
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_driver.h"
#include "platform/dos.h"

namespace {

std::string self;

void out(const std::string& line) { dos::write_handle(dos::kStdOut, line + "\n"); }

std::string unescape(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      r.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

struct Poller {
  drv::Mouse last{0xFFFF, 0xFFFF, 0xFF, 0, 0};
  // One poll; true when a key was taken.
  bool poll() {
    const drv::Mouse m = drv::f62_mouse();
    if (m.x != last.x || m.y != last.y || m.buttons != last.buttons) {
      out("mouse " + std::to_string(m.x) + " " + std::to_string(m.y) + " " + std::to_string(m.buttons));
      last = m;
    }
    if (dos::bios_key_waiting() != 0) {
      out("key " + hex4(dos::bios_read_key()));
      return true;
    }
    return false;
  }
};

// The arguments between `{` and the matching `}`, from args[i] (the `{`).
std::vector<std::string> group(const std::vector<std::string>& args, std::size_t& i) {
  std::vector<std::string> inner;
  int depth = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "{" && depth++ == 0) continue;
    if (args[i] == "}" && --depth == 0) break;
    inner.push_back(args[i]);
  }
  return inner;
}

}  // namespace

int main(int argc, char** argv) {
  self = dos::program_path(argv[0]);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<std::byte[]> buffer;
  Poller poller;
  auto num = [&](std::size_t& i) { return std::stoi(args.at(++i)); };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& c = args[i];
    if (c == "start") {
      drv::f07_start();
    } else if (c == "stop") {
      drv::f09_stop();
    } else if (c == "text") {
      const int row = num(i), col = num(i);
      const std::string t = unescape(args.at(++i));
      drv::f47_text(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), t.c_str());
    } else if (c == "buffer") {
      const int n = num(i);
      buffer = dos::far_alloc(static_cast<std::size_t>(n));
      drv::f2e_save_buffer({buffer.get(), static_cast<std::size_t>(n)});
    } else if (c == "window" || c == "close" || c == "toggle") {
      const int t = num(i), l = num(i), w = num(i), h = num(i);
      const auto top = static_cast<std::uint8_t>(t), left = static_cast<std::uint8_t>(l);
      const auto width = static_cast<std::uint16_t>(w), height = static_cast<std::uint16_t>(h);
      if (c == "window") drv::f20_open_window(top, left, width, height);
      if (c == "close") drv::f1d_close_window(top, left, width, height);
      if (c == "toggle") drv::f0e_toggle(top, left, width, height);
    } else if (c == "colours") {
      drv::Colours cs{};
      for (auto& v : cs) v = static_cast<std::uint8_t>(num(i));
      drv::fa3_set_colours(cs);
    } else if (c == "get-colours") {
      std::string line = "colours";
      for (const auto v : drv::fa4_get_colours()) line += " " + std::to_string(v);
      out(line);
    } else if (c == "geometry") {
      const drv::Geometry g = drv::f23_geometry();
      out("rows " + std::to_string(g.rows) + " cols " + std::to_string(g.columns) + " s " + std::to_string(g.factor) +
          " cx " + std::to_string(g.pixel_height) + " dx " + std::to_string(g.display_type) + " bx " +
          std::to_string(g.bx));
    } else if (c == "mouse") {
      for (int n = num(i); n > 0; --n) {
        const drv::Mouse m = drv::f62_mouse();
        out("mouse " + std::to_string(m.x) + " " + std::to_string(m.y) + " " + std::to_string(m.buttons));
      }
    } else if (c == "shift") {
      for (int n = num(i); n > 0; --n) out("shift " + std::to_string(dos::bios_shift_state()));
    } else if (c == "read-key") {
      out("key " + hex4(dos::bios_read_key()));
    } else if (c == "poll") {
      for (int n = num(i); n > 0; --n) poller.poll();
    } else if (c == "poll-until-key") {
      while (!poller.poll()) {
      }
    } else if (c == "wait-button") {
      const int row = num(i), col = num(i), rows = num(i), cols = num(i);
      int tries = 1;
      while (drv::f1e_wait(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col),
                           static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols)) != 1) {
        drv::f6a_wait_details();
        ++tries;
      }
      out("chosen after " + std::to_string(tries));
    } else if (c == "busy") {
      auto f = dos::File::open("/dev/null", "wb");
      for (int n = num(i); n > 0; --n) {
        poller.poll();
        f->putc('x');
      }
    } else if (c == "spawn") {
      const auto inner = group(args, ++i);
      out("child " + std::to_string(dos::spawn_wait(self, inner)));
    } else if (c == "exec") {
      const auto inner = group(args, ++i);
      dos::overlay(self, inner);
      out("exec failed");
      return 2;
    } else if (c == "vanish") {
      _exit(3);
    } else {
      out("unknown command " + c);
      return 2;
    }
  }
  return 0;
}
