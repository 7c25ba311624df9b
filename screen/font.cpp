/*
 * Turns the bytes of a console font into a table of 256 glyphs. read_font() fetches the file under
 * a size limit and hands the bytes to parse_font(), which unpacks them, has them split into glyphs
 * and code points, and then picks a glyph for each CP437 byte. The PSF version decides only how
 * the header and the code point table are read; both versions end in the same Parsed. A step that
 * fails returns nullopt with the reason in `error`, and the steps after it are not run.
 */
#include "screen/font.h"

#include <zlib.h>

#include <iterator>
#include <map>
#include <vector>

#include "doors/cp437.h"
#include "doors/whole_file.h"

namespace screen {
namespace {

// No console font comes near this; a larger file (or what it unpacks to) is
// not a font.
constexpr std::size_t kMaxFontBytes = 1u << 20;

// The few CP437 glyphs that the usual console fonts lack, drawn here.
struct OwnGlyph {
  char32_t code_point;
  Glyph rows;
};
// Consulted only when the font has a Unicode table that lacks the code point; a glyph of the font
// itself wins.
constexpr std::array<OwnGlyph, 7> kOwnGlyphs = {{
    {U'\u25BA', {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}},  // ► (10h)
    {U'\u25C4', {0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0x00}},  // ◄ (11h)
    {U'\u20A7', {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},  // ₧ (9Eh)
    {U'\u2310', {0x00, 0x00, 0x00, 0xFC, 0xC0, 0xC0, 0x00, 0x00}},  // ⌐ (A9h)
    {U'\u221E', {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},  // ∞ (ECh)
    {U'\u2229', {0x00, 0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00}},  // ∩ (EFh)
    {U'\u2261', {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}},  // ≡ (F0h)
}};

// What a code point that neither the font nor our table has looks like.
constexpr Glyph kMissingGlyph = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};

// `b` must hold at least at + 4 bytes. Each byte goes through uint8_t first, since a negative char
// would spread its sign over the higher bytes: 72h B5h 4Ah 86h gives 864AB572h.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} | std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24;
}

// gzip data unpacked (at most kMaxFontBytes), anything else as it is.
std::optional<std::string> unpack(std::string_view bytes, std::string& error) {
  // Input too short for the two gzip bytes passes through as well; parse_psf() then turns it down.
  if (bytes.size() < 2 || static_cast<std::uint8_t>(bytes[0]) != 0x1F || static_cast<std::uint8_t>(bytes[1]) != 0x8B) {
    return std::string(bytes);
  }
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "cannot unpack it";
    return std::nullopt;
  }
  // One byte more than the limit, so that output of exactly the limit leaves room to spare, and a
  // full buffer without the stream's end means too large.
  std::string out(kMaxFontBytes + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call is enough, as all the input and all the room for output are there: anything but
  // Z_STREAM_END means that the stream is cut short, damaged or did not fit.
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    error = produced > kMaxFontBytes ? "it is too large for a font" : "its gzip data is damaged";
    return std::nullopt;
  }
  // Cut to what was produced; the zero bytes left over would otherwise pass for font data in the
  // length checks of parse_psf().
  out.resize(produced);
  return out;
}

// The glyphs and the code points of each glyph, from either PSF version.
struct Parsed {
  std::vector<Glyph> glyphs;
  std::map<char32_t, std::size_t> glyph_of;  // code point -> glyph index
  // Taken from the header, so it is true even when the table that follows turns out empty.
  bool has_table = false;
};

// PSF2 table: per glyph, UTF-8 code points, FEh starting sequences (skipped),
// FFh ending the glyph's entry.
void read_utf8_table(std::string_view t, Parsed& p) {
  std::size_t glyph = 0, i = 0;
  bool in_sequence = false;
  while (i < t.size() && glyph < p.glyphs.size()) {
    const auto b = static_cast<std::uint8_t>(t[i]);
    if (b == 0xFF) {
      ++glyph;
      in_sequence = false;
      ++i;
      continue;
    }
    if (b == 0xFE) {
      in_sequence = true;
      ++i;
      continue;
    }
    // The lead byte gives the number of continuation bytes, -1 when it cannot start a character.
    // E2h 96h BAh has two: c goes from 2 to 96h to 25BAh.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    bool ok = extra >= 0;
    for (int k = 0; ok && k < extra; ++k, ++i) {
      // i stays on the byte that does not fit, so that it is read again as a start: an FFh after a
      // cut-off character still ends the entry, and later glyphs keep their right numbers.
      if (i >= t.size() || (static_cast<std::uint8_t>(t[i]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<std::uint8_t>(t[i]) & 0x3F);
    }
    // emplace() leaves an existing entry alone, so the first glyph to claim a code point keeps it.
    if (ok && !in_sequence) p.glyph_of.emplace(c, glyph);
  }
}

// PSF1 table: per glyph, 16-bit code points, FFFEh starting sequences
// (skipped), FFFFh ending the glyph's entry.
void read_ucs2_table(std::string_view t, Parsed& p) {
  std::size_t glyph = 0;
  bool in_sequence = false;
  // An odd byte at the end is left unread. The bound on `glyph` keeps every stored index valid for
  // p.glyphs.
  for (std::size_t i = 0; i + 1 < t.size() && glyph < p.glyphs.size(); i += 2) {
    const char32_t c = static_cast<std::uint8_t>(t[i]) | static_cast<std::uint8_t>(t[i + 1]) << 8;
    if (c == 0xFFFF) {
      ++glyph;
      in_sequence = false;
    } else if (c == 0xFFFE) {
      in_sequence = true;
    } else if (!in_sequence) {
      p.glyph_of.emplace(c, glyph);
    }
  }
}

std::optional<Parsed> parse_psf(std::string_view b, std::string& error) {
  Parsed p;
  std::size_t count = 0, at = 0, table = 0;
  if (b.size() >= 4 && static_cast<std::uint8_t>(b[0]) == 0x36 && static_cast<std::uint8_t>(b[1]) == 0x04) {
    const auto mode = static_cast<std::uint8_t>(b[2]);
    const auto height = static_cast<std::uint8_t>(b[3]);
    if (height != 8) {
      error = "its glyphs are 8 x " + std::to_string(height) + " pixels, not 8 x 8";
      return std::nullopt;
    }
    // With 256 glyphs the table starts at 4 + 256 * 8 = 2052, with 512 at 4100.
    count = (mode & 0x01) ? 512 : 256;
    at = 4;
    table = at + count * 8;
    p.has_table = (mode & 0x06) != 0;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    const std::uint32_t header = le32(b, 8), flags = le32(b, 12), length = le32(b, 16), charsize = le32(b, 20),
                        height = le32(b, 24), width = le32(b, 28);
    if (width != 8 || height != 8) {
      error = "its glyphs are " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not 8 x 8";
      return std::nullopt;
    }
    // These limits also keep the sums below small: 65536 glyphs take 524288 bytes, so `table`
    // cannot overflow.
    if (charsize != 8 || header < 32 || header > b.size() || length == 0 || length > 65536) {
      error = "its header is damaged";
      return std::nullopt;
    }
    count = length;
    at = header;
    table = at + count * 8;
    p.has_table = (flags & 1) != 0;
  } else {
    error = "it is not a PSF font";
    return std::nullopt;
  }
  // Guards both the copy of the glyphs and the substr() after it. A table that starts exactly at
  // the end is merely empty.
  if (table > b.size()) {
    error = "it ends within its glyphs";
    return std::nullopt;
  }
  p.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t y = 0; y < 8; ++y) p.glyphs[g][y] = static_cast<std::uint8_t>(b[at + g * 8 + y]);
  }
  if (p.has_table) {
    const std::string_view rest = b.substr(table);
    // The first byte is enough to tell the versions apart here, because a PSF2 file starts with
    // 72h.
    if (static_cast<std::uint8_t>(b[0]) == 0x36) {
      read_ucs2_table(rest, p);
    } else {
      read_utf8_table(rest, p);
    }
  }
  return p;
}

}  // namespace

std::optional<Font> parse_font(std::string_view bytes, std::string& error) {
  const auto plain = unpack(bytes, error);
  if (!plain) return std::nullopt;
  const auto parsed = parse_psf(*plain, error);
  if (!parsed) return std::nullopt;
  // Without a table the byte itself is the index, so all 256 glyphs must be there. With one, a
  // smaller font will do, as the gaps are filled below.
  if (!parsed->has_table && parsed->glyphs.size() < 256) {
    error = "it has fewer than 256 glyphs and no Unicode table";
    return std::nullopt;
  }
  Font font;
  for (int byte = 0; byte < 256; ++byte) {
    Glyph& glyph = font.glyphs[static_cast<std::size_t>(byte)];
    if (!parsed->has_table) {
      glyph = parsed->glyphs[static_cast<std::size_t>(byte)];
      continue;
    }
    const char32_t c = doors::cp437_code_point(static_cast<std::uint8_t>(byte));
    if (const auto it = parsed->glyph_of.find(c); it != parsed->glyph_of.end()) {
      glyph = parsed->glyphs[it->second];
      continue;
    }
    // The order matters: the box first, then our own drawing over it where there is one, and last
    // the blank for the no-break space.
    glyph = kMissingGlyph;
    for (const OwnGlyph& own : kOwnGlyphs) {
      if (own.code_point == c) glyph = own.rows;
    }
    if (c == U'\u00A0') glyph = {};  // a no-break space is a blank like any other
  }
  return font;
}

std::optional<Font> read_font(const std::string& path, std::string& error) {
  // The limit holds here for the file as stored; unpack() applies its own to what gzip data grows
  // to.
  const whole_file::Contents file = whole_file::read_regular(path, kMaxFontBytes);
  switch (file.outcome) {
    case whole_file::Contents::Outcome::read: break;
    case whole_file::Contents::Outcome::not_regular:
      error = "cannot read the font " + path + ": it is not a regular file";
      return std::nullopt;
    case whole_file::Contents::Outcome::too_large:
      error = "the font " + path + " is no font: it is too large for one";
      return std::nullopt;
    case whole_file::Contents::Outcome::failed:
      error = "cannot read the font " + path;
      if (path == kDefaultFontPath) error += " (install the Debian package console-setup-linux, or name a font with VSCREEN_FONT)";
      return std::nullopt;
  }
  std::string why;
  auto font = parse_font(file.bytes, why);
  // The reasons from parse_font() begin with "it" or "its" so that they read on from this text, or
  // follow it as "cannot unpack it".
  if (!font) error = "the font " + path + " is no font of 8 x 8 glyphs: " + why;
  return font;
}

}  // namespace screen
