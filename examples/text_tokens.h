// The words and quoted texts of one line of appfiles' texts, and the one
// error those texts give.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appfiles {

// Takes one line apart from front to back and reports bad input as Failure. Tokens holds a view of
// the unread rest, and word, quoted and number each remove the next item from its front, so they
// must be called in the order of the items. The line itself must outlive the Tokens object.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One line of the text, split into words and quoted texts.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : rest_(line) {}

  bool at_end() {
    skip_blanks();
    return rest_.empty() || rest_.front() == '#';
  }

  std::string word() {
    if (at_end()) throw Failure("a value is missing");
    if (rest_.front() == '"') throw Failure("a word was expected, not a quoted text");
    // A # ends a word even without a blank before it: "640#wide" gives "640".
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] != ' ' && rest_[n] != '\t' && rest_[n] != '#') ++n;
    std::string w(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return w;
  }

  std::string quoted() {
    if (at_end() || rest_.front() != '"') throw Failure("a quoted text was expected");
    rest_.remove_prefix(1);
    std::string s;
    while (!rest_.empty() && rest_.front() != '"') {
      char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '\\') {
        // A backslash as the last character leaves nothing to escape; the check after the loop
        // then reports the missing closing quote.
        if (rest_.empty()) break;
        c = rest_.front();
        rest_.remove_prefix(1);
        if (c == 'x') {
          if (rest_.size() < 2) throw Failure("\\x needs two hex digits");
          c = static_cast<char>(parse_number(std::string(rest_.substr(0, 2)), 16, 0, 255));
          rest_.remove_prefix(2);
        } else if (c != '"' && c != '\\') {
          throw Failure(std::string("unknown escape \\") + c);
        }
      }
      s += c;
    }
    if (rest_.empty()) throw Failure("the quoted text does not end");
    rest_.remove_prefix(1);
    return s;
  }

  // Base 0 lets the prefix choose: "0x40" is 64, and "010" is octal 8.
  long long number(long long lo, long long hi) { return parse_number(word(), 0, lo, hi); }

  static long long parse_number(const std::string& w, int base, long long lo, long long hi) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    const long long v = std::strtoll(w.c_str(), &end, base);
    if (w.empty() || *end != '\0' || errno != 0) throw Failure("\"" + w + "\" is not a number");
    if (v < lo || v > hi) throw Failure(w + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }

 private:
  void skip_blanks() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\r')) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

}  // namespace appfiles
