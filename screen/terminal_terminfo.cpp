#include "screen/terminal_terminfo.h"

// ncurses' terminfo layer. Its headers name a type `struct screen`, which
// would clash with this project's namespace: renamed for this file only (it
// is only ever a pointer in C functions, so linking does not see the name).
#define screen ncurses_screen
#include <curses.h>
#include <term.h>
#undef screen

namespace screen::tty {
namespace {

// terminfo strings may ask for padding ("$<5>"): tputs turns that into
// what the terminal needs (delays, pad characters, or nothing).
std::string* g_padded = nullptr;
int put_padded(int c) {
  g_padded->push_back(static_cast<char>(c));
  return c;
}
std::string padded(const char* cap) {
  std::string out;
  if (cap == nullptr || *cap == '\0') return out;
  g_padded = &out;
  ::tputs(cap, 1, put_padded);
  g_padded = nullptr;
  return out;
}

}  // namespace

bool set_up(int fd) {
  int error = 0;
  return ::setupterm(nullptr, fd, &error) == OK && ::tigetstr("cup") != nullptr &&
         ::tigetstr("cup") != reinterpret_cast<char*>(-1);
}

// The capability as terminfo has it (padding marks and parameters in it).
std::string raw_capability(const char* name) {
  const char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// A capability without parameters, ready to write.
std::string capability(const char* name) { return padded(raw_capability(name).c_str()); }

// `cap` as raw_capability() gave it, with its parameters, ready to write.
std::string with_parameters(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  return padded(::tiparm(cap.c_str(), a, b));
}

bool flag(const char* name) { return ::tigetflag(name) > 0; }

int number(const char* name) { return ::tigetnum(name); }

}  // namespace screen::tty
