/*
 * Turns a parsed input script into numbered lines of plain words. The script is parsed first, and
 * a parse error ends the work before any words are made. The dump is then cut into rows of code
 * points and the script's comment lines are gathered by line number. One pass over the steps
 * merges both: comments from earlier lines go out before a step, and mouse steps are worded by
 * comparison with the mouse state left by the step before. That state must be updated after each
 * mouse step, or presses, drags and releases are told apart wrongly.
 */
#include "examples/recording_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <span>
#include <vector>

#include "screen/bios_keys.h"
#include "screen/input.h"

namespace appfiles {
namespace {

using screen::Step;
using screen::StepKind;

// In the order of screen::PcKey.
constexpr std::array<const char*, 26> kPcKeyNames = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Up",
    "Down", "Left", "Right", "Home", "End", "Page Up", "Page Down", "Insert", "Delete", "Enter", "Escape", "Tab",
    "Backspace"};

struct Modifier {
  std::uint8_t flags;
  const char* prefix;
};
// Plain first: a code that Shift leaves alone (the arrows) reads as the key.
constexpr std::array<Modifier, 4> kModifiers = {
    {{0, ""}, {screen::kLeftShift, "Shift+"}, {screen::kCtrl, "Ctrl+"}, {screen::kAlt, "Alt+"}}};

// The index is the bit number that shift_words tests, so the order matters: flags 0x05 give "Right
// Shift+Ctrl".
constexpr std::array<const char*, 8> kShiftFlags = {"Right Shift", "Left Shift", "Ctrl",    "Alt",
                                                     "Scroll Lock", "Num Lock",   "Caps Lock", "Insert"};

// A terminal's pace while a program waits for a person: the reads of an
// idle stretch after the first 32 wait 10 ms each, and after a second of
// that, 50 ms.
constexpr std::uint32_t kBusyReads = 32;
constexpr std::uint32_t kShortWaits = 100;
constexpr double kShortWaitSeconds = 0.010, kLongWaitSeconds = 0.050;

std::string shift_words(std::uint32_t flags) {
  if (flags == 0) return "none";
  std::string out;
  for (std::size_t bit = 0; bit < kShiftFlags.size(); ++bit) {
    if (flags & (1u << bit)) out += (out.empty() ? "" : "+") + std::string(kShiftFlags[bit]);
  }
  return out;
}

// The code points of one UTF-8 line (a text dump holds nothing else).
std::vector<std::u32string::value_type> code_points(std::string_view line) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the count of continuation bytes, and 0x3F >> extra keeps its payload
    // bits: for C3 A9, extra is 1, C3 & 0x1F is 3, and 3 << 6 | 0x29 makes U+00E9.
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    // The bound on i + k keeps a sequence cut off by the line's end from reading past it.
    for (int k = 1; k <= extra && i + k < line.size(); ++k) c = c << 6 | (line[i + k] & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

// The inverse of code_points, used to write a label back out: U+2502 becomes E2 94 82.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The text around column `col` of row `row` of the dump, up to two blanks
// on either side; empty where that cell is blank or off the dump.
std::string label_at(const std::vector<std::vector<char32_t>>& dump, std::uint32_t col, std::uint32_t row) {
  // The row is checked before dump[row] is touched. With no dump given there are no rows, so each
  // label is empty.
  if (row >= dump.size() || col >= dump[row].size() || dump[row][col] == U' ') return {};
  const auto& line = dump[row];
  std::size_t from = col, to = col + 1;
  // Positions past the end count as blank, which lets the rightward scan look at to + 1 on the
  // last cell. Both scans cross a single blank and stop at two: in "Save file  Quit", a click on
  // "file" gives "Save file".
  const auto blank = [&](std::size_t i) { return i >= line.size() || line[i] == U' '; };
  while (from > 0 && (!blank(from - 1) || (from > 1 && !blank(from - 2)))) --from;
  while (to < line.size() && (!blank(to) || !blank(to + 1))) ++to;
  std::string out;
  for (std::size_t i = from; i < to; ++i) put_utf8(out, line[i]);
  return out;
}

// Mouse positions are in pixels and a cell is 8 by 8, so x 170, y 64 is column 21 row 8.
std::string cell(std::uint32_t x, std::uint32_t y) {
  return "column " + std::to_string(x / 8) + " row " + std::to_string(y / 8);
}

std::string wait_words(std::uint32_t reads) {
  const std::string count = std::to_string(reads) + (reads == 1 ? " read" : " reads");
  // Up to 42 reads stand for at most 0.1 s of waiting, so the bare count is given. Past this test
  // the unsigned subtraction below cannot wrap.
  if (reads <= kBusyReads + 10) return "wait " + count;
  const std::uint32_t waits = reads - kBusyReads;
  const std::uint32_t short_waits = std::min(waits, kShortWaits);
  char seconds[32];
  // 232 reads leave 200 waits: 100 at 10 ms and 100 at 50 ms, together 6.0 s.
  std::snprintf(seconds, sizeof seconds, "%.1f",
                short_waits * kShortWaitSeconds + (waits - short_waits) * kLongWaitSeconds);
  return "wait about " + std::string(seconds) + " s (" + count + ")";
}

std::string click_words(std::uint32_t buttons) {
  switch (buttons) {
    case 1: return "click";
    case 2: return "right click";
    case 4: return "middle click";
    default: return "click with buttons " + std::to_string(buttons);
  }
}

}  // namespace

std::string key_name(unsigned code) {
  // Named keys are tried before the ASCII tests and the first match wins, so the order of
  // kModifiers decides which name a shared code gets.
  for (const Modifier& m : kModifiers) {
    for (std::size_t k = 0; k < kPcKeyNames.size(); ++k) {
      if (screen::bios_key(static_cast<screen::PcKey>(k), m.flags) == code) return m.prefix + std::string(kPcKeyNames[k]);
    }
  }
  const unsigned ascii = code & 0xFF, scan = code >> 8;
  if (ascii == ' ') return "Space";
  if (ascii > ' ' && ascii < 127) return "\"" + std::string(1, static_cast<char>(ascii)) + "\"";
  for (const Modifier& m : kModifiers) {
    if (m.flags != screen::kCtrl && m.flags != screen::kAlt) continue;
    for (char c = ' '; c < 127; ++c) {
      if (screen::bios_modified_char(c, m.flags) == code) {
        // Letters are shown in upper case, as on the keycaps, whichever case matched.
        return m.prefix + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
    }
  }
  return "ASCII " + std::to_string(ascii) + " scan " + std::to_string(scan);
}

ScriptWords script_in_words(std::string_view script, std::string_view screen_dump, int rows) {
  ScriptWords out;
  const screen::Script parsed = screen::parse_script(script, rows * 8);
  if (parsed.error) {
    out.error = std::to_string(parsed.error->line) + ": " + parsed.error->what;
    return out;
  }
  std::vector<std::vector<char32_t>> dump;
  for (std::size_t at = 0; at < screen_dump.size();) {
    // Without a final line end, find gives npos and min turns it into the size, so the last row is
    // kept. Empty lines are pushed too, which keeps the index equal to the screen row.
    const std::size_t nl = std::min(screen_dump.find('\n', at), screen_dump.size());
    dump.push_back(code_points(screen_dump.substr(at, nl - at)));
    at = nl + 1;
  }
  // Whole-line comments, by line number, shown where they stand.
  std::map<std::uint32_t, std::string_view> comments;
  std::uint32_t line_no = 0;
  for (std::size_t at = 0; at < script.size();) {
    const std::size_t nl = std::min(script.find('\n', at), script.size());
    std::string_view line = script.substr(at, nl - at);
    ++line_no;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') comments[line_no] = line.substr(first);
    at = nl + 1;
  }

  const std::span<const Step> steps = parsed.steps;
  auto comment = comments.begin();
  // The iterator moves forward through the ordered map and is shared by the calls, so a comment is
  // written once.
  const auto comments_before = [&](std::uint32_t line) {
    for (; comment != comments.end() && comment->first < line; ++comment) out.words += std::string(comment->second) + "\n";
  };
  screen::MouseState mouse;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // This reference stays on the press when i is later moved to its release, so the output line
    // carries the press's line number.
    const Step& s = steps[i];
    comments_before(s.line);
    std::string what;
    switch (s.kind) {
      case StepKind::key: what = key_name(s.b << 8 | s.a); break;
      case StepKind::shift: what = "shift: " + shift_words(s.a); break;
      case StepKind::polls: what = wait_words(s.a); break;
      case StepKind::mouse: {
        const bool moved = s.a != mouse.x || s.b != mouse.y;
        std::string label = label_at(dump, s.a / 8, s.b / 8);
        label = label.empty() ? "" : " (" + label + ")";
        if (mouse.buttons == 0 && s.c != 0) {
          // A press, and the release at the same place after it (past the
          // reads it was held): one click.
          std::size_t j = i + 1;
          while (j < steps.size() && steps[j].kind == StepKind::polls) ++j;
          // A key, a shift change or a move between the two breaks the match, and the press and
          // release are then told separately.
          const bool click = j < steps.size() && steps[j].kind == StepKind::mouse && steps[j].a == s.a &&
                             steps[j].b == s.b && steps[j].c == 0;
          what = (click ? click_words(s.c) : "press") + " at " + cell(s.a, s.b) + label;
          // Jumping to the release drops the reads in between from the output. Comments standing
          // there come out before the next step.
          if (click) i = j;
        } else if (mouse.buttons != 0 && s.c == 0) {
          what = "release at " + cell(s.a, s.b) + label;
        } else if (s.c != mouse.buttons) {
          what = "buttons " + std::to_string(s.c) + " at " + cell(s.a, s.b) + label;
        } else {
          what = (s.c ? "drag to " : "pointer to ") + cell(s.a, s.b) + (moved ? "" : " (again)");
        }
        // The buttons come from steps[i], not s: after a merged click, i is at the release, so the
        // state holds 0 and the next press is seen as new.
        mouse = {static_cast<std::uint16_t>(s.a), static_cast<std::uint16_t>(s.b), static_cast<std::uint8_t>(steps[i].c)};
        break;
      }
    }
    out.words += "line " + std::to_string(s.line) + ": " + what + "\n";
  }
  // Writes the comments that follow the last step.
  comments_before(UINT32_MAX);
  return out;
}

}  // namespace appfiles
