// The screen as a person sees it: the pixel plane with the text plane drawn
// over it in 8 x 8 glyphs. The PNG pictures and the window show this one
// picture, so that what a test reads from a file is what the window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/font.h"
#include "screen/virtual_screen.h"

namespace screen {

// Palette indexes (0-15, the colours of kPalette in dump.h), row by row.
struct Picture {
  int width = 0, height = 0;  // pixels
  std::vector<std::uint8_t> index;
  std::uint8_t at(int x, int y) const { return index[static_cast<std::size_t>(y) * width + x]; }
};

// 640 x 8R. A cell's glyph pixels take the cell's colour (inverted with the
// cell while it is highlighted); every other pixel is the pixel plane's, which
// a text write has already made opaque in the screen background.
Picture compose(const VirtualScreen& screen, const Font& font);

// Each pixel as `sx` x `sy` pixels.
Picture scaled(const Picture& picture, int sx, int sy);

// An indexed-colour PNG of the picture in the 16 PC colours; nullopt when
// libpng failed or could not be loaded.
std::optional<std::string> png_of(const Picture& picture);

// Why no picture can be made (libpng could not be loaded), empty when one can.
const std::string& png_unavailable();

// The screen as it looks, 640 x 8R pixels with `scale` 0, else each pixel
// as `scale` x 2`scale` pixels (the 4:3 look of a 200-line screen), as an
// indexed-colour PNG in the 16-colour palette. nullopt when
// libpng failed (it has said why on standard error).
std::optional<std::string> png_dump(const VirtualScreen& screen, const Font& font, int scale);

// The font and the picture scale the settings ask for (VSCREEN_FONT, else
// the default font; VSCREEN_PNG_SCALE, else 0). nullopt with a message
// naming the setting or the file in `error` when either is bad.
inline constexpr int kMaxPngScale = 8;
struct PictureSettings {
  Font font;
  int scale = 0;
};
std::optional<PictureSettings> read_picture_settings(std::string& error);

}  // namespace screen
