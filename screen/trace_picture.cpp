// trace_picture: the screen as it looked at one moment of a traced run,
// replayed from the VSCREEN_TRACE lines onto a virtual screen of its own and
// written as the composed picture. Headless runs only write their picture
// when a program ends; this catches the moments between (a progress window
// while it prints, a box while it waits).
//
//   trace_picture TRACE OUT.png [--before TEXT [--nth K]] [--scale N] [--rows R]
//
// Replays every line, or only those before the K-th (default first) line
// that holds TEXT. Each program of the trace has its own windows, as each
// process of a chain had; the planes and colours are shared, as the
// resident state was.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen/dump.h"
#include "screen/picture.h"
#include "screen/virtual_screen.h"

namespace {

using screen::VirtualScreen;

// One trace line taken apart. is_call stays false for a line that is not a call, and main then
// skips it.
struct Call {
  std::string program;
  unsigned fn = 0;
  std::map<std::string, unsigned> regs;  // input registers only
  std::string text;
  bool is_call = false;
};

// Undoes the escapes that trace_line writes: a\x22b gives a"b. The bound lets an escape sit at the
// very end of the text, and i += 3 plus the loop's own step passes its four characters.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoul(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Call parse(const std::string& line) {
  Call c;
  std::size_t at = line.find(' ');
  if (at == std::string::npos) return c;
  c.program = line.substr(0, at);
  const std::size_t fn_end = line.find(' ', at + 1);
  const std::string fn = line.substr(at + 1, fn_end == std::string::npos ? std::string::npos : fn_end - at - 1);
  // The function number must be exactly two upper-case hex digits. An error line has the word
  // error in this place, so it leaves here with is_call false.
  if (fn.size() != 2 || fn.find_first_not_of("0123456789ABCDEF") != std::string::npos) return c;
  c.fn = static_cast<unsigned>(std::stoul(fn, nullptr, 16));
  c.is_call = true;
  at = fn_end;
  while (at != std::string::npos && at < line.size()) {
    const std::size_t start = at + 1;
    // Results follow the arrow. They end the scan, because a result such as the al of 1Eh would
    // otherwise overwrite the input of the same name.
    if (line.compare(start, 2, "->") == 0) break;
    const std::size_t eq = line.find('=', start);
    if (eq == std::string::npos) break;
    const std::string key = line.substr(start, eq - start);
    if (key == "text") {
      // The text may hold spaces, so it cannot be cut at the next one. Its own quotes are escaped,
      // which makes the last quote of the line the closing one.
      const std::size_t close = line.rfind('"');
      c.text = unescape(line.substr(eq + 2, close - eq - 2));
      at = line.find(' ', close);
      continue;
    }
    const std::size_t end = line.find(' ', eq);
    c.regs[key] = static_cast<unsigned>(std::stoul(line.substr(eq + 1, end - eq - 1), nullptr, 16));
    at = end;
  }
  return c;
}

// The screen state shared by the traced programs, plus one VirtualScreen per program name. Those
// screens refer to regs, cells and pixels inside this object, so it must not be moved, nor its
// vectors resized, while they exist.
struct Replay {
  explicit Replay(int rows)
      : regs{static_cast<std::uint8_t>(rows), 0, screen::kStartColours},
        cells(static_cast<std::size_t>(rows) * screen::kColumns),
        pixels(static_cast<std::size_t>(rows) * screen::kCellPixels * screen::kPixelWidth) {}

  screen::ScreenRegisters regs;
  std::vector<screen::Cell> cells;
  std::vector<std::uint8_t> pixels;
  bool up = false;
  struct Program {
    std::unique_ptr<VirtualScreen> screen;
    std::vector<std::byte> buffer;
  };
  std::map<std::string, Program> programs;

  // Gives the program's screen, making it on first use. If the shared screen is down it is started
  // here, which resets the colours and both planes; a program that finds it up draws onto what is
  // there.
  VirtualScreen& of(const std::string& name) {
    Program& p = programs[name];
    if (!p.screen) p.screen = std::make_unique<VirtualScreen>(regs, cells, pixels);
    if (!up) {
      p.screen->start();
      up = true;
    }
    return *p.screen;
  }

  void apply(const Call& c) {
    auto r = [&](const char* k) { return c.regs.count(k) ? c.regs.at(k) : 0u; };
    const screen::Area area{static_cast<int>(r("bh")), static_cast<int>(r("bl")), r("cx"), r("dx")};
    switch (c.fn) {
      // 09h just marks the screen as down. The planes keep their contents until the next call that
      // goes through of() starts the screen afresh.
      case 0x09: up = false; break;
      case 0x0E: of(c.program).toggle(area); break;
      case 0x1D: of(c.program).close_window(area); break;
      case 0x1F: case 0x20: of(c.program).open_window(area); break;
      case 0x2E: {
        VirtualScreen& s = of(c.program);
        Program& p = programs[c.program];
        // assign may move the bytes, so the screen must get the new span right after it. The
        // vector stays in Program because later windows save into it.
        p.buffer.assign(r("size"), std::byte{0});
        s.set_save_buffer(p.buffer);
        break;
      }
      case 0x32: of(c.program).set_draw_colour(static_cast<std::uint8_t>(r("al"))); break;
      case 0x47: of(c.program).write_text(static_cast<int>(r("bh")), static_cast<int>(r("bl")), c.text); break;
      case 0x49:
        // The casts to signed 16 bits bring back negative coordinates: bx=fff8 becomes -8, which
        // the screen then clips.
        of(c.program).rectangle(static_cast<std::int16_t>(r("bx")), static_cast<std::int16_t>(r("cx")),
                                static_cast<std::int16_t>(r("si")), static_cast<std::int16_t>(r("di")));
        break;
      case 0x54: of(c.program).fill(static_cast<std::int16_t>(r("di")), static_cast<std::int16_t>(r("si"))); break;
      case 0xA3: {
        const auto b = [](unsigned v) { return static_cast<std::uint8_t>(v); };
        // Colour 7 travels in the high byte of si: si=0300 gives 3.
        of(c.program).set_colours({b(r("cl")), b(r("dl")), b(r("dh")), b(r("bh")), b(r("ch")), b(r("al")),
                                   b(r("si") >> 8), b(r("bl"))});
        break;
      }
      case 0xC2: of(c.program).button(static_cast<int>(r("bh")), static_cast<int>(r("bl")), c.text); break;
      // These calls draw nothing here, but they bring the screen up if it was down.
      case 0x07: case 0x1E: case 0x23: case 0x62: case 0x6A: case 0x7A: case 0xA4: of(c.program); break;
      default: break;
    }
  }
};

int usage() {
  std::fprintf(stderr, "usage: trace_picture TRACE OUT.png [--before TEXT [--nth K]] [--scale N] [--rows R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string trace_path = argv[1], out_path = argv[2];
  std::string before;
  int nth = 1, scale = 0, rows = 25;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--before") before = argv[i + 1];
    else if (opt == "--nth") nth = std::atoi(argv[i + 1]);
    else if (opt == "--scale") scale = std::atoi(argv[i + 1]);
    else if (opt == "--rows") rows = std::atoi(argv[i + 1]);
    else return usage();
  }
  if (rows < 1 || rows > screen::kMaxRows || scale < 0 || scale > screen::kMaxPngScale) return usage();
  std::ifstream in(trace_path);
  if (!in) {
    std::fprintf(stderr, "trace_picture: cannot read %s\n", trace_path.c_str());
    return 1;
  }
  std::string error;
  const char* named = std::getenv("VSCREEN_FONT");
  const auto font = screen::read_font(named && *named ? named : screen::kDefaultFontPath, error);
  if (!font) {
    std::fprintf(stderr, "trace_picture: %s\n", error.c_str());
    return 1;
  }
  Replay replay(rows);
  int seen = 0;
  bool found = before.empty();
  for (std::string line; std::getline(in, line);) {
    // The test comes before parse, so the matching line itself is not replayed, and error lines
    // can match too. seen grows just on a match: with --nth 2 the second such line ends the
    // replay.
    if (!before.empty() && line.find(before) != std::string::npos && ++seen == nth) {
      found = true;
      break;
    }
    const Call c = parse(line);
    if (c.is_call) replay.apply(c);
  }
  if (!found) {
    std::fprintf(stderr, "trace_picture: no line %d holds \"%s\"\n", nth, before.c_str());
    return 1;
  }
  // The name does not affect the picture, as the planes are shared. If the screen is down at this
  // point, of() starts it and the picture shows a blank screen.
  VirtualScreen& s = replay.of("trace_picture");
  const auto png = screen::png_dump(s, *font, scale);
  if (!png) error = screen::png_unavailable();
  if (!png || !screen::replace_file(out_path, *png, error)) {
    std::fprintf(stderr, "trace_picture: cannot write %s %s\n", out_path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
