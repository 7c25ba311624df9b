// What the stand-in leaves behind when a program ends, at 09h and before an
// overlay start: the screen's text (VSCREEN_DUMP) and a picture of its pixels
// (VSCREEN_PNG).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "screen/virtual_screen.h"

namespace screen {

// R lines of exactly 80 characters, each followed by "\n": the text plane as
// UTF-8 CP437 glyphs, blank cells as spaces.
std::string text_dump(const VirtualScreen& screen);

// The PNG picture of the screen is in picture.h.

// The palette as RGB, index 0-15.
struct Rgb {
  std::uint8_t r, g, b;
};
extern const std::array<Rgb, 16> kPalette;

// Puts `bytes` where `path` names: a regular file (the one a symbolic link
// leads to) is replaced whole, a missing one made; a character device or a
// FIFO is written into; anything else is left alone. False with a reason in
// `error` when the bytes did not get there.
bool replace_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace screen
