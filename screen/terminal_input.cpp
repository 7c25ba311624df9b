#include "screen/terminal_input.h"

#include <algorithm>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>

#include "screen/bios_keys.h"

namespace screen {
namespace {

using Kind = InputEvent::Kind;
using Action = InputEvent::MouseAction;

InputEvent key_event(KeyCode code) {
  InputEvent e;
  e.kind = Kind::key;
  e.key = code;
  return e;
}

constexpr std::uint8_t kModifierKeys = kLeftShift | kRightShift | kCtrl | kAlt;

// BIOS shift bits from an xterm/kitty modifier parameter (1 + bit mask);
// of kitty's lock bits Caps Lock is kept, as it changes what a letter types.
std::uint8_t bios_mods(int param) {
  if (param < 1) return 0;
  const int m = param - 1;
  std::uint8_t b = 0;
  if (m & 1) b |= kLeftShift;
  if (m & 2) b |= kAlt;
  if (m & 4) b |= kCtrl;
  if (m & 64) b |= kCapsLock;
  return b;
}

// The keys that come as CSI <n> ~.
std::optional<PcKey> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return PcKey::home;
    case 2: return PcKey::insert;
    case 3: return PcKey::del;
    case 4: case 8: return PcKey::end;
    case 5: return PcKey::page_up;
    case 6: return PcKey::page_down;
    case 11: return PcKey::f1;  // F1..F4 (old xterm)
    case 12: return PcKey::f2;
    case 13: return PcKey::f3;
    case 14: return PcKey::f4;
    case 15: return PcKey::f5;
    case 17: return PcKey::f6;
    case 18: return PcKey::f7;
    case 19: return PcKey::f8;
    case 20: return PcKey::f9;
    case 21: return PcKey::f10;
    case 23: return PcKey::f11;
    case 24: return PcKey::f12;
    default: return std::nullopt;
  }
}

// The keys that end in a letter (CSI or SS3).
std::optional<PcKey> letter_key(char f) {
  switch (f) {
    case 'A': return PcKey::up;
    case 'B': return PcKey::down;
    case 'C': return PcKey::right;
    case 'D': return PcKey::left;
    case 'H': return PcKey::home;
    case 'F': return PcKey::end;
    case 'P': return PcKey::f1;
    case 'Q': return PcKey::f2;
    case 'R': return PcKey::f3;
    case 'S': return PcKey::f4;
    default: return std::nullopt;
  }
}

// A key of the BIOS table with `mods` held; F10 alone is the fallback for
// Alt pressed and released alone.
void push_pc_key(std::vector<InputEvent>& out, std::optional<PcKey> key, std::uint8_t mods) {
  if (!key) return;
  if (*key == PcKey::f10 && (mods & kModifierKeys) == 0) {
    InputEvent e;
    e.kind = Kind::alt_tap;
    out.push_back(e);
    return;
  }
  if (const auto code = bios_key(*key, mods)) out.push_back(key_event(*code));
}

// The key that types `c` (a character or control byte as the terminal sends
// it) with `mods` held.
void push_char(std::vector<InputEvent>& out, unsigned char c, std::uint8_t mods) {
  switch (c) {
    case 27: return push_pc_key(out, PcKey::escape, mods);
    case 13: return push_pc_key(out, PcKey::enter, mods);
    case 9: return push_pc_key(out, PcKey::tab, mods);
    case 8: case 127: return push_pc_key(out, PcKey::backspace, mods);
    default: break;
  }
  if (mods & (kAlt | kCtrl)) {
    if (const auto code = bios_modified_char(static_cast<char>(c), mods)) return out.push_back(key_event(*code));
    if (mods & kAlt) return;  // a key the PC has no Alt form of
  }
  // A key reported by its unshifted character (kitty's keys) types its
  // shifted one with Shift; Caps Lock turns only the letters.
  const bool shift = (mods & (kLeftShift | kRightShift)) != 0;
  const bool letter = c >= 'a' && c <= 'z';
  if (letter ? shift != ((mods & kCapsLock) != 0) : shift) c = static_cast<unsigned char>(shifted_char(static_cast<char>(c)));
  out.push_back(key_event(static_cast<KeyCode>(scan_code_for(c) << 8 | c)));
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
  if (code & 4) e.mods |= kLeftShift;
  if (code & 8) e.mods |= kAlt;
  if (code & 16) e.mods |= kCtrl;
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
    case 57441: bit = kLeftShift; break;
    case 57447: bit = kRightShift; break;
    case 57442: case 57448: bit = kCtrl; break;
    case 57443: case 57449: bit = kAlt; break;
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
  if (code < 128) return push_char(out, static_cast<unsigned char>(code), mods);
  // The keypad's keys, which the terminal names by what Num Lock makes of
  // them: a digit, the point or an operator typed (Shift makes no other
  // character of them), or the key each doubles as.
  constexpr std::string_view kKeypadTypes = "0123456789./*-+\r=,";  // from KP_0, 57399
  constexpr PcKey kKeypadKeys[] = {PcKey::left,      PcKey::right, PcKey::up,  PcKey::down,   PcKey::page_up,
                                   PcKey::page_down, PcKey::home,  PcKey::end, PcKey::insert, PcKey::del};  // from 57417
  constexpr int kTypesFirst = 57399, kKeysFirst = 57417;
  if (code >= kTypesFirst && code < kTypesFirst + static_cast<int>(kKeypadTypes.size())) {
    const auto c = static_cast<unsigned char>(kKeypadTypes[static_cast<std::size_t>(code - kTypesFirst)]);
    return push_char(out, c, c == '\r' ? mods : static_cast<std::uint8_t>(mods & (kCtrl | kAlt)));
  }
  if (code >= kKeysFirst && code < kKeysFirst + static_cast<int>(std::size(kKeypadKeys))) {
    return push_pc_key(out, kKeypadKeys[code - kKeysFirst], mods);
  }
  // The locks and the other keys beyond ASCII: no PC key of their own.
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
  if (csi.final == '~') return push_pc_key(out, tilde_key(n[0]), mods);
  if (csi.final == 'Z') return push_pc_key(out, PcKey::tab, mods | kLeftShift);  // back tab
  push_pc_key(out, letter_key(csi.final), mods);
}

}  // namespace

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
      push_char(r.events, c, 0);
      ++i;
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.size() == 1) {
      if (!final) break;
      push_char(r.events, 27, 0);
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
        if (rest[3] >= 'A' && rest[3] <= 'E') push_pc_key(r.events, static_cast<PcKey>(rest[3] - 'A'), 0);  // F1..F5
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
      // Some terminals put the modifier parameter between (ESC O 2 P: Shift+F1).
      const bool modified = rest.size() >= 3 && rest[2] >= '1' && rest[2] <= '9';
      const std::size_t length = modified ? 4 : 3;
      if (rest.size() < length) {
        if (!final) break;
        i = s.size();
        continue;
      }
      push_pc_key(r.events, letter_key(rest[length - 1]), modified ? bios_mods(rest[2] - '0') : 0);
      i += length;
      continue;
    }
    if (second == 0x1B) {  // Esc pressed twice
      push_char(r.events, 27, 0);
      ++i;
      continue;
    }
    // ESC and a character: that character with Alt, as the PC reports it.
    const unsigned char k = static_cast<unsigned char>(second);
    if (k < 0x80) push_char(r.events, k, kAlt);
    i += 2;
  }
  r.consumed = i;
  return r;
}

}  // namespace screen
