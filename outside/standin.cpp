#include "outside/standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "doors/write_all.h"

namespace outside {
void say(std::string_view text) { doors::write_all(2, text); }

std::string line_ends(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash before any other character, or at the very end, is kept; the backslash itself
    // has no escape.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

StandIn::StandIn(std::string_view name, int argc, char** argv) : name_(name), argc_(argc), argv_(argv) {
  // toupper is undefined for a negative char, hence the cast.
  for (char c : name_) upper_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string StandIn::setting(std::string_view what) const {
  const std::string key = "STANDIN_" + upper_ + "_" + std::string(what);
  const char* v = std::getenv(key.c_str());
  return v ? v : "";
}

void StandIn::log_start() const {
  const char* path = std::getenv("STANDIN_LOG");
  if (!path || !*path) return;
  std::string line = name_;
  for (int i = 1; i < argc_; ++i) {
    line += ' ';
    line += argv_[i];
  }
  line += '\n';
  // O_APPEND and a single write: lines of a chain never interleave.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  // A log that can't be opened is reported, but the run goes on.
  if (fd < 0) {
    say(name_ + ": can't write the log " + path + "\n");
    return;
  }
  doors::write_all(fd, line);
  ::close(fd);
}

void StandIn::write_stderr_setting() const { say(line_ends(setting("STDERR"))); }

std::optional<int> StandIn::exit_setting() const {
  const std::string v = setting("EXIT");
  if (v.empty()) return 0;
  int code = -1;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), code);
  // The end check rejects "12x", which from_chars reads as 12; "300" parses but fails the range.
  if (ec != std::errc{} || end != v.data() + v.size() || code < 0 || code > 255) {
    say(name_ + ": STANDIN_" + upper_ + "_EXIT must be a number from 0 to 255, not \"" + v + "\"\n");
    return std::nullopt;
  }
  return code;
}

}  // namespace outside
