/*
 * Rewrites program text from front to back, one character or stray byte per step, so that control
 * codes other than CR, LF, TAB and BS come out as printable marks. ASCII is settled first; in
 * UTF-8 mode a whole sequence is tried next, and what fails that falls to a single-byte rule. The
 * caller passes the mode in, and the locale query can supply it.
 */
#include "screen/console_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace screen {
namespace {

// Adding 40h turns 1Bh into '['; DEL would land outside ASCII, so it gets '?'.
void caret(std::string& out, unsigned char c) {
  out += '^';
  out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
}

bool shown_as_is(unsigned char c) noexcept { return c == '\r' || c == '\n' || c == '\t' || c == '\b'; }

// The length of a well-formed UTF-8 sequence at the start of `s`, 0 if none.
std::size_t utf8_length(std::string_view s) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (s.size() < n) return 0;
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 9B would decode to 1Bh, below 800h.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string visible_controls(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x20 || c == 0x7F) {
      if (shown_as_is(c)) {
        out += static_cast<char>(c);
      } else {
        caret(out, c);
      }
      text.remove_prefix(1);
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      text.remove_prefix(1);
      continue;
    }
    if (utf8) {
      const std::size_t n = utf8_length(text);
      // U+009B arrives as the valid pair C2 9B but is a control, so it becomes M-^[ before the
      // copy below can pass it.
      if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
        out += "M-";
        caret(out, static_cast<unsigned char>(text[1]) - 0x80);
        text.remove_prefix(2);
        continue;
      }
      if (n > 0) {
        out.append(text.substr(0, n));
        text.remove_prefix(n);
        continue;
      }
    }
    // Only one byte is consumed here, so after a malformed sequence decoding resumes at the very
    // next byte.
    if (c < 0xA0) {
      out += "M-";
      caret(out, static_cast<unsigned char>(c - 0x80));
    } else {
      out += static_cast<char>(c);
    }
    text.remove_prefix(1);
  }
  return out;
}

bool locale_is_utf8() {
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return false;  // an unknown locale is "C"
  const char* set = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
  ::freelocale(user);
  return utf8;
}

}  // namespace screen
