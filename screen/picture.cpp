/*
 * Lays the text plane over the pixel plane as palette indexes, enlarges the result if asked and
 * encodes it as a PNG held in memory. A dump runs through compose, then scaled unless the scale is
 * 0, then png_of, which goes on only when the libpng functions were all found at run time. That
 * lookup happens once per process, and its outcome, good or bad, serves every later call.
 */
#include "screen/picture.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "screen/dump.h"

namespace screen {

Picture compose(const VirtualScreen& screen, const Font& font) {
  Picture p{kPixelWidth, screen.pixel_height(), {screen.pixels().begin(), screen.pixels().end()}};
  for (int row = 0; row < screen.rows(); ++row) {
    for (int col = 0; col < kColumns; ++col) {
      const Cell& cell = screen.cell(row, col);
      const Glyph& glyph = font.glyphs[cell.ch];
      // Highlighting flips the four colour bits: colour 7 becomes 7 ^ 15 = 8. The mask keeps the
      // index within the 16 palette entries.
      const auto ink = static_cast<std::uint8_t>((cell.attr & 0x0F) ^ ((cell.attr & kInverted) ? 0x0F : 0x00));
      for (int y = 0; y < kCellPixels; ++y) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
        if (bits == 0) continue;
        std::uint8_t* line = &p.index[static_cast<std::size_t>(row * kCellPixels + y) * kPixelWidth + col * kCellPixels];
        for (int x = 0; x < kCellPixels; ++x) {
          if (bits & (0x80 >> x)) line[x] = ink;
        }
      }
    }
  }
  return p;
}

// `sy` must be at least 1: each line is written once before its copies are counted, and a buffer
// sized for 0 lines has no room for it.
Picture scaled(const Picture& picture, int sx, int sy) {
  Picture out{picture.width * sx, picture.height * sy, {}};
  out.index.resize(static_cast<std::size_t>(out.width) * out.height);
  std::size_t at = 0;
  for (int y = 0; y < picture.height; ++y) {
    const std::size_t line_start = at;
    for (int x = 0; x < picture.width; ++x) {
      for (int k = 0; k < sx; ++k) out.index[at++] = picture.at(x, y);
    }
    // The widened line already stands, so sy - 1 copies follow, and `at` ends at the start of the
    // next output line.
    for (int k = 1; k < sy; ++k, at += static_cast<std::size_t>(out.width)) {
      std::copy_n(out.index.begin() + static_cast<std::ptrdiff_t>(line_start), out.width,
                  out.index.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  return out;
}

namespace {

// libpng is loaded when the first picture is made, not at every start:
// linked in, it would bind the maths library at every program's start, and
// most runs make no picture at all.
#define SCREEN_PNG_FUNCTIONS(X)                                                                              \
  X(create_write_struct) X(create_info_struct) X(set_write_fn) X(get_io_ptr) X(set_longjmp_fn) X(set_IHDR) \
  X(set_PLTE) X(write_info) X(write_row) X(write_end) X(destroy_write_struct)

struct PngApi {
#define SCREEN_PNG_MEMBER(name) decltype(&png_##name) name = nullptr;
  SCREEN_PNG_FUNCTIONS(SCREEN_PNG_MEMBER)
#undef SCREEN_PNG_MEMBER
  std::string error;  // why the library cannot be used, empty when it can

  // Stops at the first missing function and leaves the pointers after it null, so nothing may be
  // called through this object while `error` is set.
  PngApi() {
    void* lib = ::dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      error = std::string("cannot load libpng (install the Debian package libpng16-16): ") + ::dlerror();
      return;
    }
#define SCREEN_PNG_LOAD(name)                                              \
  name = reinterpret_cast<decltype(name)>(::dlsym(lib, "png_" #name));   \
  if (!name) {                                                             \
    error = "cannot load libpng: it has no png_" #name;                    \
    return;                                                                \
  }
    SCREEN_PNG_FUNCTIONS(SCREEN_PNG_LOAD)
#undef SCREEN_PNG_LOAD
  }
};

const PngApi& png_api() {
  static const PngApi api;
  return api;
}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_api().get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Only plain locals here: libpng leaves through longjmp on an error.
bool encode(const PngApi& api, png_structp png, png_infop info, const Picture& p, png_byte* row,
            const png_color* palette) {
  // The first pass gives 0 and goes on; a libpng error in a call below comes back here with a
  // nonzero value. The jump runs no destructors, so the row, the palette and the output string
  // belong to png_of, which also frees the libpng structs.
  if (setjmp(*api.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
  api.set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  api.set_PLTE(png, info, palette, 16);
  api.write_info(png, info);
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* line = &p.index[static_cast<std::size_t>(y) * p.width];
    for (int x = 0; x < p.width; x += 2) {  // two 4-bit pixels a byte, the left one high
      // An odd width leaves the last low half 0: 5 pixels take 3 bytes. Pixels 7 and 12 pack to
      // 0x7C.
      const std::uint8_t right = x + 1 < p.width ? line[x + 1] & 0x0F : 0;
      row[x / 2] = static_cast<png_byte>(((line[x] & 0x0F) << 4) | right);
    }
    api.write_row(png, row);
  }
  api.write_end(png, info);
  return true;
}

}  // namespace

const std::string& png_unavailable() { return png_api().error; }

std::optional<std::string> png_of(const Picture& picture) {
  const PngApi& api = png_api();
  if (!api.error.empty()) return std::nullopt;
  std::string out;
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width + 1) / 2);
  std::array<png_color, 16> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  // Gives null when the loaded library does not fit the header version compiled in. With no error
  // handler passed, libpng prints its own message on standard error before it jumps back to
  // encode.
  png_structp png = api.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = api.create_info_struct(png);
  bool ok = false;
  if (info) {
    api.set_write_fn(png, &out, append_to_string, flush_nothing);
    ok = encode(api, png, info, picture, row.data(), palette.data());
  }
  api.destroy_write_struct(&png, &info);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> png_dump(const VirtualScreen& screen, const Font& font, int scale) {
  const Picture picture = compose(screen, font);
  return png_of(scale == 0 ? picture : scaled(picture, scale, 2 * scale));
}

std::optional<PictureSettings> read_picture_settings(std::string& error) {
  PictureSettings settings;
  if (const char* scale = std::getenv("VSCREEN_PNG_SCALE"); scale && *scale) {
    char* end = nullptr;
    const long n = std::strtol(scale, &end, 10);
    // "2x" stops strtol at the x and is refused; a number too large for long comes back clamped
    // and fails the range. 0 is refused too: the unscaled picture comes from leaving the variable
    // unset or empty.
    if (*end != '\0' || n < 1 || n > kMaxPngScale) {
      error = std::string("VSCREEN_PNG_SCALE=") + scale + ": the scale must be a whole number from 1 to " +
              std::to_string(kMaxPngScale);
      return std::nullopt;
    }
    settings.scale = static_cast<int>(n);
  }
  const char* named = std::getenv("VSCREEN_FONT");
  auto font = read_font(named && *named ? named : kDefaultFontPath, error);
  if (!font) return std::nullopt;
  settings.font = *font;
  return settings;
}

}  // namespace screen
