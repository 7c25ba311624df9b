// The 8 x 8 glyphs the screen draws its text cells with: one for each CP437
// byte, read from a PSF console font (version 1 or 2, plain or gzip).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace screen {

// Row 0 first; in each row the leftmost pixel is the high bit.
using Glyph = std::array<std::uint8_t, 8>;

struct Font {
  std::array<Glyph, 256> glyphs{};  // by CP437 byte
};

// Where the font comes from when VSCREEN_FONT names none (Debian's
// console-setup-linux).
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";

// The font in `bytes` (a PSF1 or PSF2 file, gzip-compressed or not). A
// font with a Unicode table is looked up by each byte's CP437 code point;
// one without it is taken to be in CP437 order. nullopt with the reason in
// `error` when the bytes are no PSF font of 8 x 8 glyphs.
std::optional<Font> parse_font(std::string_view bytes, std::string& error);

// The font in the file at `path`; nullopt with a message naming the file in
// `error` when it is missing, damaged or of another size.
std::optional<Font> read_font(const std::string& path, std::string& error);

}  // namespace screen
