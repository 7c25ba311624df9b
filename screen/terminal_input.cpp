#include "screen/terminal_input.h"

#include <algorithm>
#include <array>
#include <string>

namespace screen {
namespace {

using Kind = InputEvent::Kind;
using Action = InputEvent::MouseAction;

constexpr std::uint8_t kShiftBit = 2, kCtrlBit = 4, kAltBit = 8;

// Scan codes of the US keyboard, by the ASCII code of the unshifted and the
// shifted character each key types.
constexpr std::array<std::uint8_t, 128> make_scan_table() {
  std::array<std::uint8_t, 128> t{};
  const char* rows[][2] = {
      {"1234567890-=", "!@#$%^&*()_+"},  // scan 2..13
      {"qwertyuiop[]", "QWERTYUIOP{}"},  // scan 16..27
      {"asdfghjkl;'`", "ASDFGHJKL:\"~"},  // scan 30..41
      {"\\zxcvbnm,./", "|ZXCVBNM<>?"},   // scan 43..53
  };
  const std::uint8_t first[] = {2, 16, 30, 43};
  for (int r = 0; r < 4; ++r)
    for (int s = 0; s < 2; ++s)
      for (int i = 0; rows[r][s][i]; ++i) t[static_cast<unsigned char>(rows[r][s][i])] = static_cast<std::uint8_t>(first[r] + i);
  t[' '] = 57;
  t[27] = 1;
  t[8] = 14;
  t[127] = 14;
  t[9] = 15;
  t[13] = 28;
  for (int c = 1; c <= 26; ++c)
    if (c != 8 && c != 9 && c != 13) t[c] = t['a' + c - 1];  // Ctrl+letter
  return t;
}
constexpr auto kScan = make_scan_table();

InputEvent key_event(std::uint8_t ascii, std::uint8_t scan) {
  InputEvent e;
  e.kind = Kind::key;
  e.key = static_cast<std::uint16_t>((scan << 8) | ascii);
  return e;
}

InputEvent ascii_key(unsigned char c) {
  if (c == 127) return key_event(8, 14);  // the terminal's Backspace
  return key_event(c, kScan[c & 0x7F]);
}

InputEvent extended(std::uint8_t scan) { return key_event(0, scan); }

// BIOS shift bits from an xterm/kitty modifier parameter (1 + bit mask).
std::uint8_t bios_mods(int param) {
  if (param < 1) return 0;
  const int m = param - 1;
  std::uint8_t b = 0;
  if (m & 1) b |= kShiftBit;
  if (m & 2) b |= kAltBit;
  if (m & 4) b |= kCtrlBit;
  return b;
}

// Scan codes of the keys that come as CSI <n> ~.
std::uint8_t tilde_scan(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Insert
    case 3: return 83;           // Delete
    case 4: case 8: return 79;   // End
    case 5: return 73;           // Page Up
    case 6: return 81;           // Page Down
    case 11: return 59;          // F1..F4 (old xterm)
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;          // F5
    case 17: return 64;
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;          // F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: return 0;
  }
}

// Scan codes of the keys that end in a letter (CSI or SS3).
std::uint8_t letter_scan(char f) {
  switch (f) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

// A function key, with the fallback for Alt taking the place of F10.
void push_extended(std::vector<InputEvent>& out, std::uint8_t scan, std::uint8_t mods) {
  if (scan == 0) return;
  if (scan == 68 && mods == 0) {
    InputEvent e;
    e.kind = Kind::alt_tap;
    out.push_back(e);
    return;
  }
  out.push_back(extended(scan));
}

struct Csi {
  std::string params;    // parameter bytes (digits ; : < ? =)
  char final = 0;
  std::size_t length = 0;  // whole sequence, ESC included
};

// Parses a CSI sequence at `s` (which starts with ESC [). Returns false when
// it is cut off.
bool parse_csi(std::string_view s, Csi& csi) {
  std::size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 && static_cast<unsigned char>(s[i]) <= 0x3F) ++i;
  const std::size_t params_end = i;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2F) ++i;
  if (i >= s.size()) return false;
  csi.params = std::string(s.substr(2, params_end - 2));
  csi.final = s[i];
  csi.length = i + 1;
  return true;
}

// Parameters beyond any key code or cell saturate here, so a long run of
// digits cannot overflow.
constexpr int kParamLimit = 1 << 20;
int add_digit(int value, char c) { return std::min(kParamLimit, (value < 0 ? 0 : value) * 10 + (c - '0')); }

// Splits "a;b:c;d" into numbers; `sub` receives the first sub-parameter of
// the second field (kitty's event type).
std::vector<int> numbers(const std::string& p, int* sub = nullptr) {
  std::vector<int> v;
  int cur = -1, field = 0;
  bool in_sub = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (in_sub) {
        if (sub && field == 1) *sub = add_digit(*sub, c);
      } else {
        cur = add_digit(cur, c);
      }
    } else if (c == ';') {
      v.push_back(cur);
      cur = -1;
      in_sub = false;
      ++field;
    } else if (c == ':') {
      in_sub = true;
    }
  }
  v.push_back(cur);
  return v;
}

void push_mouse(std::vector<InputEvent>& out, int code, int x, int y, bool release) {
  InputEvent e;
  e.kind = Kind::mouse;
  e.col = x - 1;
  e.row = y - 1;
  e.mods = 0;
  if (code & 4) e.mods |= kShiftBit;
  if (code & 8) e.mods |= kAltBit;
  if (code & 16) e.mods |= kCtrlBit;
  const int b = code & 3;
  if (code & 64) {
    if (release) return;  // wheels have no release worth reporting
    e.action = b == 0 ? Action::wheel_up : Action::wheel_down;
    e.button = static_cast<std::uint8_t>(b);
  } else if (code & 32) {
    e.action = b == 3 ? Action::move : Action::drag;
    e.button = static_cast<std::uint8_t>(b);
  } else if (release || b == 3) {
    e.action = Action::release;
    e.button = static_cast<std::uint8_t>(b);
  } else {
    e.action = Action::press;
    e.button = static_cast<std::uint8_t>(b);
  }
  out.push_back(e);
}

// Kitty's keys: ASCII codes, and the private-use codes of the modifiers.
void push_kitty_key(std::vector<InputEvent>& out, int code, std::uint8_t mods, int event) {
  const bool release = event == 3;
  std::uint8_t bit = 0;
  switch (code) {
    case 57441: bit = 2; break;  // left Shift
    case 57447: bit = 1; break;  // right Shift
    case 57442: case 57448: bit = kCtrlBit; break;
    case 57443: case 57449: bit = kAltBit; break;
    default: break;
  }
  if (bit) {
    InputEvent e;
    e.kind = Kind::modifier;
    e.shift_bit = bit;
    e.pressed = !release;
    out.push_back(e);
    return;
  }
  if (release || code < 0) return;
  if (code >= 57358 && code <= 57360) return;  // Caps, Scroll and Num Lock: no key of their own
  if (code == 27) return out.push_back(key_event(27, 1));
  if (code == 13) return out.push_back(key_event(13, 28));
  if (code == 9) return out.push_back(key_event(9, 15));
  if (code == 127 || code == 8) return out.push_back(key_event(8, 14));
  if (code < 128) {
    unsigned char c = static_cast<unsigned char>(code);
    if (mods & kAltBit) return out.push_back(extended(kScan[c]));
    if (mods & kCtrlBit && c >= 'a' && c <= 'z') return out.push_back(key_event(static_cast<std::uint8_t>(c - 'a' + 1), kScan[c]));
    if (mods & kShiftBit && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return out.push_back(ascii_key(c));
  }
}

void handle_csi(std::vector<InputEvent>& out, const Csi& csi) {
  if (!csi.params.empty() && csi.params[0] == '<' && (csi.final == 'M' || csi.final == 'm')) {
    const auto n = numbers(csi.params.substr(1));
    if (n.size() >= 3) push_mouse(out, n[0], n[1], n[2], csi.final == 'm');
    return;
  }
  if (!csi.params.empty() && csi.params[0] == '?') {
    if (csi.final == 'u') {
      InputEvent e;
      e.kind = Kind::kitty_supported;
      out.push_back(e);
    }
    return;  // other replies to queries carry no input
  }
  int event = 1;
  int sub = -1;
  const auto n = numbers(csi.params, &sub);
  if (sub > 0) event = sub;
  const std::uint8_t mods = n.size() > 1 ? bios_mods(n[1]) : 0;
  if (csi.final == 'u') return push_kitty_key(out, n[0], mods, event);
  if (event == 3) return;  // kitty: the release of a function key
  if (csi.final == '~') return push_extended(out, tilde_scan(n[0]), mods);
  if (csi.final == 'Z') return out.push_back(extended(15));  // Shift+Tab
  push_extended(out, letter_scan(csi.final), mods);
}

}  // namespace

std::uint8_t scan_code_for(unsigned char ascii) noexcept { return ascii < 128 ? kScan[ascii] : 0; }

DecodeResult decode_terminal_input(std::string_view s, bool final) {
  DecodeResult r;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c != 0x1B) {
      if (c >= 0x80) {
        // A UTF-8 character: nothing of the PC keyboard; skip it whole.
        std::size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
        if (i + len > s.size() && !final) break;
        i += std::min(len, s.size() - i);
        continue;
      }
      r.events.push_back(c == '\r' ? key_event(13, 28) : ascii_key(c));
      ++i;
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.size() == 1) {
      if (!final) break;
      r.events.push_back(key_event(27, 1));
      ++i;
      continue;
    }
    const char second = rest[1];
    if (second == '[') {
      if (rest.size() >= 3 && rest[2] == 'M') {  // legacy mouse: three bytes offset by 32
        if (rest.size() < 6) {
          if (!final) break;
          i = s.size();
          continue;
        }
        const int code = static_cast<unsigned char>(rest[3]) - 32;
        push_mouse(r.events, code, static_cast<unsigned char>(rest[4]) - 32, static_cast<unsigned char>(rest[5]) - 32,
                   false);
        i += 6;
        continue;
      }
      if (rest.size() >= 3 && rest[2] == '[') {  // Linux console F1..F5
        if (rest.size() < 4) {
          if (!final) break;
          i = s.size();
          continue;
        }
        if (rest[3] >= 'A' && rest[3] <= 'E') push_extended(r.events, static_cast<std::uint8_t>(59 + rest[3] - 'A'), 0);
        i += 4;
        continue;
      }
      Csi csi;
      if (!parse_csi(rest, csi)) {
        if (!final) break;
        i = s.size();  // a cut-off sequence after the delay is noise
        continue;
      }
      handle_csi(r.events, csi);
      i += csi.length;
      continue;
    }
    if (second == 'O') {  // SS3: application-mode arrows and F1..F4
      if (rest.size() < 3) {
        if (!final) break;
        i = s.size();
        continue;
      }
      push_extended(r.events, letter_scan(rest[2]), 0);
      i += 3;
      continue;
    }
    if (second == 0x1B) {  // Esc pressed twice
      r.events.push_back(key_event(27, 1));
      ++i;
      continue;
    }
    // ESC and a character: that character with Alt, as the PC reports it.
    const unsigned char k = static_cast<unsigned char>(second);
    if (k < 0x80 && kScan[k]) r.events.push_back(extended(kScan[k]));
    i += 2;
  }
  r.consumed = i;
  return r;
}

}  // namespace screen
