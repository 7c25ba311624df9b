#include "screen/bios_keys.h"

#include <array>

namespace screen {
namespace {

// The character keys of the US keyboard, row by row: the character each
// types unshifted and shifted, and the scan code of the row's first key.
struct KeyRow {
  const char* plain;
  const char* shifted;
  std::uint8_t first_scan;
};
constexpr KeyRow kKeyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};

// Scan codes by the ASCII code of the unshifted and the shifted character
// each key types.
constexpr std::array<std::uint8_t, 128> make_scan_table() {
  std::array<std::uint8_t, 128> t{};
  for (const KeyRow& row : kKeyRows) {
    for (int i = 0; row.plain[i]; ++i) {
      const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
      t[static_cast<unsigned char>(row.plain[i])] = scan;
      t[static_cast<unsigned char>(row.shifted[i])] = scan;
    }
  }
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

// The shifted character by the unshifted one; 0 where Shift changes nothing.
constexpr std::array<char, 128> make_shift_table() {
  std::array<char, 128> t{};
  for (const KeyRow& row : kKeyRows) {
    for (int i = 0; row.plain[i]; ++i) t[static_cast<unsigned char>(row.plain[i])] = row.shifted[i];
  }
  return t;
}
constexpr auto kShifted = make_shift_table();

// Each row: normal, Shift, Ctrl, Alt (0 where the BIOS gives nothing).
struct Row {
  KeyCode normal, shift, ctrl, alt;
};

// For example, k(28, 13) is 0x1C0D.
constexpr KeyCode k(std::uint8_t scan, std::uint8_t ascii = 0) { return static_cast<KeyCode>(scan << 8 | ascii); }

// The row order must match PcKey, whose value is the index: enter is 22, so Enter must stay the
// 23rd row.
constexpr std::array<Row, 26> kTable = {{
    {k(59), k(84), k(94), k(104)},     // F1
    {k(60), k(85), k(95), k(105)},     // F2
    {k(61), k(86), k(96), k(106)},     // F3
    {k(62), k(87), k(97), k(107)},     // F4
    {k(63), k(88), k(98), k(108)},     // F5
    {k(64), k(89), k(99), k(109)},     // F6
    {k(65), k(90), k(100), k(110)},    // F7
    {k(66), k(91), k(101), k(111)},    // F8
    {k(67), k(92), k(102), k(112)},    // F9
    {k(68), k(93), k(103), k(113)},    // F10
    {k(133), k(135), k(137), k(139)},  // F11
    {k(134), k(136), k(138), k(140)},  // F12
    {k(72), k(72), k(141), k(152)},    // Up
    {k(80), k(80), k(145), k(160)},    // Down
    {k(75), k(75), k(115), k(155)},    // Left
    {k(77), k(77), k(116), k(157)},    // Right
    {k(71), k(71), k(119), k(151)},    // Home
    {k(79), k(79), k(117), k(159)},    // End
    {k(73), k(73), k(132), k(153)},    // Page Up
    {k(81), k(81), k(118), k(161)},    // Page Down
    {k(82), k(82), k(146), k(162)},    // Insert
    {k(83), k(83), k(147), k(163)},    // Delete
    {k(28, 13), k(28, 13), k(28, 10), k(28)},   // Enter
    {k(1, 27), k(1, 27), k(1, 27), k(1)},       // Escape
    {k(15, 9), k(15), k(148), k(165)},          // Tab (Shift+Tab: back tab)
    {k(14, 8), k(14, 8), k(14, 127), k(14)},    // Backspace
}};

}  // namespace

std::uint8_t scan_code_for(unsigned char ascii) noexcept { return ascii < 128 ? kScan[ascii] : 0; }

char shifted_char(char ascii) noexcept {
  const auto c = static_cast<unsigned char>(ascii);
  return c < 128 && kShifted[c] != 0 ? kShifted[c] : ascii;
}

std::optional<KeyCode> bios_key(PcKey key, std::uint8_t shift) noexcept {
  const Row& r = kTable[static_cast<std::size_t>(key)];
  const KeyCode code = (shift & kAlt) ? r.alt : (shift & kCtrl) ? r.ctrl : (shift & (kLeftShift | kRightShift)) ? r.shift : r.normal;
  // Only a wholly empty entry is 0: F1 has ASCII 0 too, but its scan code makes it 0x3B00.
  if (code == 0) return std::nullopt;
  return code;
}

std::optional<KeyCode> bios_modified_char(char ascii, std::uint8_t shift) noexcept {
  const auto c = static_cast<unsigned char>(ascii);
  if (shift & kAlt) {
    // The codes follow the keyboard row, not ASCII: '1' gives 120, '9' gives 128, and '0' comes
    // after them with 129.
    if (c >= '1' && c <= '9') return k(static_cast<std::uint8_t>(120 + c - '1'));
    if (c == '0') return k(129);
    if (c == '-') return k(130);
    if (c == '=') return k(131);
    const std::uint8_t scan = scan_code_for(c);
    if (scan == 0) return std::nullopt;
    return k(scan);
  }
  if (shift & kCtrl) {
    // Only lower case matches: 'c' gives ASCII 3, while 'C' ends as nullopt.
    if (c >= 'a' && c <= 'z') return k(scan_code_for(c), static_cast<std::uint8_t>(c - 'a' + 1));
    if (c == '[') return k(26, 27);
    if (c == '\\') return k(43, 28);
    if (c == ']') return k(27, 29);
    // The last three go by the unshifted character of the keys for _, ^ and @, whose control codes
    // are 31, 30 and 0.
    if (c == '-') return k(12, 31);
    if (c == '6') return k(7, 30);
    if (c == '2') return k(3, 0);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace screen
