// The terminal's capabilities, from ncurses' terminfo database. This pair
// of files is the only one that includes ncurses: its headers name a type
// `struct screen`, and its state (the current terminal) is set up once here.
#pragma once

#include <string>

namespace screen::tty {

// Sets terminfo up for the terminal on `fd`; false when its type is unknown
// or cannot place the cursor (no `cup`), so cannot show the screen.
bool set_up(int fd);

// The capability as terminfo has it (padding marks and parameters in it).
std::string raw_capability(const char* name);

// A capability without parameters, ready to write.
std::string capability(const char* name);

// `cap` as raw_capability() gave it, with its parameters, ready to write.
std::string with_parameters(const std::string& cap, int a, int b = 0);

bool flag(const char* name);
int number(const char* name);  // negative when the terminal has none

}  // namespace screen::tty
