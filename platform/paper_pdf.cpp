// The only file that draws with cairo. Each form becomes one PDF page the
// moment it is complete: cairo writes a page's content when the page is
// shown, and keeps back only the font subset and the page index for the end,
// so memory does not grow with the job.
//
// cairo and FreeType are loaded when the first document opens: linked in,
// they (and the display libraries cairo pulls in) would load at the start of
// every program, and a chain of programs would pay for them each time.
#include "platform/paper_pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "doors/cp437.h"

namespace paper {
namespace {

// Where distributions put DejaVu Sans Mono (Debian's fonts-dejavu-core first).
constexpr std::array<const char*, 3> kFontPaths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
};

// The type's height against its width.
constexpr double kTypeHeight = 0.9;

// How far right a second strike of the same character lands (points).
constexpr double kStrikeOffset = 0.3;

// Greenbar paper: pale bands three lines high, perforations and punched
// holes on the tractor strips (points, and grey levels or RGB 0-1).
constexpr int kBandLines = 3;
constexpr std::array<double, 3> kBandColour = {0.85, 0.94, 0.85};
constexpr double kHoleDiameter = 72.0 * 5 / 32;
constexpr double kHolePitch = 72.0 / 2;
constexpr double kHoleGrey = 0.82, kPerforationGrey = 0.6;

#define PAPER_CAIRO_FUNCTIONS(X)                                                                         \
  X(cairo_arc) X(cairo_create) X(cairo_destroy) X(cairo_fill) X(cairo_font_extents)                      \
  X(cairo_font_face_status) X(cairo_ft_font_face_create_for_ft_face) X(cairo_get_scaled_font)            \
  X(cairo_glyph_free) X(cairo_glyph_path) X(cairo_line_to) X(cairo_matrix_init_scale) X(cairo_move_to)   \
  X(cairo_new_sub_path) X(cairo_pdf_surface_create_for_stream) X(cairo_rectangle) X(cairo_restore)       \
  X(cairo_save) X(cairo_scaled_font_text_to_glyphs) X(cairo_set_dash) X(cairo_set_font_face)             \
  X(cairo_set_font_matrix) X(cairo_set_font_size) X(cairo_set_line_width) X(cairo_set_source_rgb)        \
  X(cairo_show_page) X(cairo_show_text_glyphs) X(cairo_status) X(cairo_status_to_string) X(cairo_stroke) \
  X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_status)
#define PAPER_FREETYPE_FUNCTIONS(X) X(FT_Init_FreeType) X(FT_New_Face)

struct Libraries {
#define PAPER_MEMBER(name) decltype(&::name) name = nullptr;
  PAPER_CAIRO_FUNCTIONS(PAPER_MEMBER)
  PAPER_FREETYPE_FUNCTIONS(PAPER_MEMBER)
#undef PAPER_MEMBER
  bool loaded = false;

  // Once for the process; false with the reason in `error` when a library
  // or a function of it is missing.
  bool load(std::string& error) {
    if (loaded) return true;
    void* cairo = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    void* freetype = cairo ? ::dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!cairo || !freetype) {
      error = std::string("cannot load ") + (cairo ? "FreeType (install the Debian package libfreetype6)"
                                                   : "cairo (install the Debian package libcairo2)") +
              ": " + ::dlerror();
      return false;
    }
#define PAPER_LOAD(lib_handle, name)                                                  \
  name = reinterpret_cast<decltype(name)>(::dlsym(lib_handle, #name));               \
  if (!name) {                                                                       \
    error = "cannot load the PDF libraries: no " #name;                              \
    return false;                                                                    \
  }
#define PAPER_LOAD_CAIRO(name) PAPER_LOAD(cairo, name)
#define PAPER_LOAD_FREETYPE(name) PAPER_LOAD(freetype, name)
    PAPER_CAIRO_FUNCTIONS(PAPER_LOAD_CAIRO)
    PAPER_FREETYPE_FUNCTIONS(PAPER_LOAD_FREETYPE)
#undef PAPER_LOAD_FREETYPE
#undef PAPER_LOAD_CAIRO
#undef PAPER_LOAD
    loaded = true;
    return true;
  }
};
Libraries lib;

// A character cell's glyph and the text it stands for.
struct Glyph {
  unsigned long index = 0;
  std::string utf8;
};

// The font, loaded once for the process and kept to its end: cairo holds on
// to a font face (and so to the FreeType face and library under it) in its
// caches after the last document that used it is gone.
cairo_font_face_t* load_font(const std::string& path) {
  static std::string loaded_path;
  static cairo_font_face_t* font = nullptr;
  if (font) return loaded_path == path ? font : nullptr;
  static FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (!library && lib.FT_Init_FreeType(&library) != 0) return nullptr;
  if (lib.FT_New_Face(library, path.c_str(), 0, &face) != 0) return nullptr;
  font = lib.cairo_ft_font_face_create_for_ft_face(face, 0);
  loaded_path = path;
  return font;
}

}  // namespace

bool load_libraries(std::string& error) { return lib.load(error); }

std::string find_font() {
  for (const char* path : kFontPaths) {
    if (::access(path, R_OK) == 0) return path;
  }
  return {};
}

struct PdfDocument::Impl {
  Settings settings;
  Layout layout;
  Output output;
  bool write_failed = false;
  cairo_font_face_t* font = nullptr;  // for the process (see load_font)
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_scaled_font_t* scaled = nullptr;  // owned by cr
  double baseline = 0;                    // below a line's top (points)
  std::uint64_t pages = 0;
  std::array<Glyph, 256> glyphs{};
  // Reused for every line.
  std::string text, utf8;
  std::vector<std::uint8_t> source;
  std::vector<cairo_glyph_t> run;
  std::vector<cairo_text_cluster_t> clusters;

  ~Impl() {
    if (cr) lib.cairo_destroy(cr);
    if (surface) lib.cairo_surface_destroy(surface);
  }

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Impl*>(closure);
    if (self->write_failed ||
        !self->output(std::string_view(reinterpret_cast<const char*>(data), length))) {
      self->write_failed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  void draw_greenbar() {
    const Layout& l = layout;
    lib.cairo_save(cr);
    lib.cairo_set_source_rgb(cr, kBandColour[0], kBandColour[1], kBandColour[2]);
    for (int line = 0; line < settings.lines; line += 2 * kBandLines) {
      const int n = std::min(kBandLines, settings.lines - line);
      lib.cairo_rectangle(cr, l.strip_width, l.top + line * l.line_pitch, l.sheet_width - 2 * l.strip_width,
                      n * l.line_pitch);
    }
    lib.cairo_fill(cr);
    lib.cairo_set_source_rgb(cr, kHoleGrey, kHoleGrey, kHoleGrey);
    for (double y = kHolePitch / 2; y < l.sheet_height; y += kHolePitch) {
      for (const double x : {l.strip_width / 2, l.sheet_width - l.strip_width / 2}) {
        lib.cairo_new_sub_path(cr);
        lib.cairo_arc(cr, x, y, kHoleDiameter / 2, 0, 6.283185307179586);
      }
    }
    lib.cairo_fill(cr);
    const double dashes[] = {3, 3};
    lib.cairo_set_dash(cr, dashes, 2, 0);
    lib.cairo_set_line_width(cr, 0.5);
    lib.cairo_set_source_rgb(cr, kPerforationGrey, kPerforationGrey, kPerforationGrey);
    for (const double x : {l.strip_width, l.sheet_width - l.strip_width}) {
      lib.cairo_move_to(cr, x, 0);
      lib.cairo_line_to(cr, x, l.sheet_height);
    }
    lib.cairo_stroke(cr);
    lib.cairo_restore(cr);
  }

  // The text a line gives back: in each cell the character first struck
  // there, or the letter struck with an underscore (underlining by
  // overprinting, before or after the letter); `source` holds the layer of
  // that strike. False when every cell's text is its first strike.
  bool pick_text(const std::vector<std::string>& layers) {
    text = layers[0];
    source.assign(text.size(), 0);
    bool moved = false;
    if (layers.size() == 1) return moved;
    for (std::size_t col = 0; col < text.size(); ++col) {
      if (text[col] != '_') continue;
      for (std::size_t k = 1; k < layers.size() && layers[k][col] != kNoStrike; ++k) {
        if (layers[k][col] == '_') continue;
        text[col] = layers[k][col];
        source[col] = static_cast<std::uint8_t>(k);
        moved = true;
        break;
      }
    }
    return moved;
  }

  // The line's text as one run of glyphs, from the first column to the
  // last one struck, blanks included, in clusters that carry its text: a
  // character alone, a blank between two characters alone (a text extractor
  // reads one blank from such a gap), and every other blank (at the start of
  // the line, or two or more in a row) together with the character after
  // it. cairo writes a cluster of several glyphs with its text beside it (an
  // ActualText span), which an extractor gives back blank for blank where it
  // would guess the blanks from the gap's width. A line with a no-break
  // space (FFh), which an extractor reads as a blank alone, goes out as one
  // cluster. False when the line is blank.
  bool gather_text(double y) {
    run.clear();
    utf8.clear();
    clusters.clear();
    const std::size_t end = text.find_last_not_of(kNoStrike) + 1;  // 0 on a blank line
    const bool whole = text.find('\xff') < end;
    for (std::size_t col = 0; col < end;) {
      std::size_t next = col + 1;
      if (whole) {
        next = end;
      } else if (text[col] == kNoStrike) {
        next = text.find_first_not_of(kNoStrike, col) + 1;
        if (col > 0 && next - col == 2) next = col + 1;
      }
      const std::size_t bytes = utf8.size(), count = run.size();
      for (; col < next; ++col) {
        const auto c = static_cast<std::uint8_t>(text[col]);
        run.push_back({glyphs[c].index, layout.left + static_cast<double>(col) * layout.column_pitch, y});
        utf8 += glyphs[c].utf8;
      }
      clusters.push_back({static_cast<int>(utf8.size() - bytes), static_cast<int>(run.size() - count)});
    }
    return end > 0;
  }

  // The strikes of layer k that are not the line's text, as ink only; a
  // second strike of the character a cell reads as lands a little to the
  // right, as on a real printer, so that overprinted text looks bold.
  // False when there are none.
  bool gather_ink(const std::string& layer, std::size_t k, double y) {
    run.clear();
    const std::size_t end = layer.find_last_not_of(kNoStrike) + 1;
    for (std::size_t col = 0; col < end; ++col) {
      if (layer[col] == kNoStrike || source[col] == k) continue;
      double x = layout.left + static_cast<double>(col) * layout.column_pitch;
      if (layer[col] == text[col]) x += kStrikeOffset;
      run.push_back({glyphs[static_cast<std::uint8_t>(layer[col])].index, x, y});
    }
    return !run.empty();
  }

  void draw(const Page& page) {
    if (settings.form == FormStyle::greenbar) draw_greenbar();
    for (int line = 0; line < page.lines(); ++line) {
      const auto& layers = page.layers(line);
      const double y = layout.top + line * layout.line_pitch + baseline;
      const bool moved = pick_text(layers);
      if (gather_text(y)) {
        lib.cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), run.data(),
                                   static_cast<int>(run.size()), clusters.data(),
                                   static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
      }
      // Layer 0 is ink only where an underscore gave way to its letter.
      for (std::size_t k = moved ? 0 : 1; k < layers.size(); ++k) {
        if (gather_ink(layers[k], k, y)) {
          lib.cairo_glyph_path(cr, run.data(), static_cast<int>(run.size()));
          lib.cairo_fill(cr);
        }
      }
    }
    lib.cairo_show_page(cr);
    ++pages;
  }
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const Settings& settings, const std::string& font_path, Output output,
                                               std::string& error) {
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.settings = settings;
  d.layout = layout_for(settings);
  d.output = std::move(output);
  if (!lib.load(error)) return nullptr;
  d.font = load_font(font_path);
  if (!d.font || lib.cairo_font_face_status(d.font) != CAIRO_STATUS_SUCCESS) {
    error = "cannot load the font " + font_path;
    return nullptr;
  }
  d.surface = lib.cairo_pdf_surface_create_for_stream(&Impl::write, &d, d.layout.sheet_width, d.layout.sheet_height);
  d.cr = lib.cairo_create(d.surface);
  lib.cairo_set_font_face(d.cr, d.font);
  // A character fills its column (so that box-drawing and block characters
  // join as on a printer) and is a little lower than it is wide; its box
  // from ascent to descent, as the font gives them (a text extractor's box
  // of it), fits the line, so that the text block holds all of the type.
  // The descenders end at the line's foot, so that an underline stays with
  // its own line.
  lib.cairo_set_font_size(d.cr, 1);
  cairo_font_extents_t unit{};
  lib.cairo_font_extents(d.cr, &unit);
  const double width = d.layout.column_pitch / unit.max_x_advance;
  const double height = std::min(kTypeHeight * width, d.layout.line_pitch / (unit.ascent + unit.descent));
  cairo_matrix_t shape;
  lib.cairo_matrix_init_scale(&shape, width, height);
  lib.cairo_set_font_matrix(d.cr, &shape);
  lib.cairo_set_source_rgb(d.cr, 0, 0, 0);
  d.baseline = d.layout.line_pitch - height * unit.descent;
  d.scaled = lib.cairo_get_scaled_font(d.cr);
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    Glyph& g = d.glyphs[static_cast<std::size_t>(b)];
    doors::append_cp437_utf8(g.utf8, static_cast<std::uint8_t>(b));
    cairo_glyph_t* found = nullptr;
    int n = 0;
    if (lib.cairo_scaled_font_text_to_glyphs(d.scaled, 0, 0, g.utf8.data(), static_cast<int>(g.utf8.size()), &found, &n,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        n == 1) {
      g.index = found[0].index;
    }
    lib.cairo_glyph_free(found);
  }
  if (lib.cairo_status(d.cr) != CAIRO_STATUS_SUCCESS) {
    error = lib.cairo_status_to_string(lib.cairo_status(d.cr));
    return nullptr;
  }
  return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
}

void PdfDocument::page(const Page& page) {
  if (lib.cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS) impl_->draw(page);
}

bool PdfDocument::finish(std::string& error) {
  Impl& d = *impl_;
  if (d.pages == 0 && lib.cairo_status(d.cr) == CAIRO_STATUS_SUCCESS) d.draw(Page(d.settings));
  lib.cairo_surface_finish(d.surface);
  const cairo_status_t status = lib.cairo_surface_status(d.surface);
  if (status == CAIRO_STATUS_SUCCESS && !d.write_failed) return true;
  error = d.write_failed ? "cannot write the document" : lib.cairo_status_to_string(status);
  return false;
}

}  // namespace paper
