// The screen as a person sees it: the PSF font reader over fonts made here,
// the settings that name a font and a scale, and the composed picture of
// real programs read back glyph by glyph against their text plane.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "doors/cp437.h"
#include "screen/font.h"
#include "screen/picture.h"
#include "tests/support/run.h"

namespace {

using screen::Font;
using screen::Glyph;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// A glyph that tells its index apart: row 0 holds the index, row 7 its
// complement.
Glyph glyph_for(unsigned i) {
  return {static_cast<std::uint8_t>(i), 0x81, 0x42, 0x24, 0x18, 0x24, 0x42, static_cast<std::uint8_t>(~i)};
}

void put_le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A PSF1 font of `count` glyphs of height `height`; with `table`, glyph i is
// the one for code point `first_cp + i` (so the CP437 lookup has to go
// through the table).
std::string psf1(unsigned count, unsigned height, bool table, char32_t first_cp = 0) {
  std::string s = {0x36, 0x04, static_cast<char>((count == 512 ? 1 : 0) | (table ? 2 : 0)), static_cast<char>(height)};
  for (unsigned g = 0; g < count; ++g) {
    const Glyph gl = glyph_for(g);
    for (unsigned y = 0; y < height; ++y) s.push_back(static_cast<char>(gl[y % 8]));
  }
  if (table) {
    for (unsigned g = 0; g < count; ++g) {
      const char32_t cp = first_cp + g;
      s.push_back(static_cast<char>(cp & 0xFF));
      s.push_back(static_cast<char>(cp >> 8));
      s += "\xFF\xFF";
    }
  }
  return s;
}

// A PSF2 font of 8 x `height` glyphs whose table gives glyph g the CP437
// glyph of byte 255 - g (UTF-8), with a sequence entry to skip on glyph 0.
std::string psf2(unsigned width, unsigned height) {
  std::string s = "\x72\xB5\x4A\x86";
  put_le32(s, 0);
  put_le32(s, 32);
  put_le32(s, 1);
  put_le32(s, 256);
  put_le32(s, height * ((width + 7) / 8));
  put_le32(s, height);
  put_le32(s, width);
  for (unsigned g = 0; g < 256; ++g) {
    const Glyph gl = glyph_for(g);
    for (unsigned y = 0; y < height * ((width + 7) / 8); ++y) s.push_back(static_cast<char>(gl[y % 8]));
  }
  for (unsigned g = 0; g < 256; ++g) {
    if (g == 0) s += "\xFE" "A\xCC\x81";  // a sequence (A + combining acute): not a glyph of its own
    doors::append_cp437_utf8(s, static_cast<std::uint8_t>(255 - g));
    s += "\xFF";
  }
  return s;
}

std::string gzip(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(plain.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.erase(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Font, ReadsBothVersionsPlainAndPacked) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned glyph_of_41h;  // the glyph index that byte 41h ('A') must show
  };
  const std::vector<Case> cases = {
      {"PSF1 without a table: CP437 order", psf1(256, 8, false), 0x41},
      {"PSF1 of 512 with a table from U+0000", psf1(512, 8, true), 0x41},
      {"PSF1 with a table from U+0020", psf1(256, 8, true, U' '), 0x41 - 0x20},
      {"PSF2 with a UTF-8 table, reversed", psf2(8, 8), 255 - 0x41},
      {"gzip PSF2", gzip(psf2(8, 8)), 255 - 0x41},
      {"gzip PSF1", gzip(psf1(256, 8, false)), 0x41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto font = screen::parse_font(c.bytes, error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->glyphs[0x41], glyph_for(c.glyph_of_41h));
  }
  // PSF2 reversed: byte B is glyph 255 - B throughout, control glyphs included.
  std::string error;
  const auto font = screen::parse_font(psf2(8, 8), error);
  ASSERT_TRUE(font);
  for (unsigned b : {0x01u, 0x10u, 0xB3u, 0xDBu}) EXPECT_EQ(font->glyphs[b], glyph_for(255 - b)) << b;
}

TEST(Font, CodePointsTheFontLacksComeFromOurOwnTable) {
  // Only U+0000..U+00FF in the font: the seven that console fonts lack
  // come from our own table, the rest of the box drawing is marked missing.
  std::string error;
  const auto font = screen::parse_font(psf1(256, 8, true), error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->glyphs[0x10], (Glyph{0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}));  // ►
  EXPECT_EQ(font->glyphs[0xF0], (Glyph{0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}));  // ≡
  EXPECT_NE(font->glyphs[0xC9], Glyph{}) << "a glyph nobody has is drawn as a box, not left blank";
  EXPECT_EQ(font->glyphs[0x00], glyph_for(0x20)) << "00h shows the space";
}

TEST(Font, RefusesWhatIsNoFontOf8x8Glyphs) {
  const std::string good = psf2(8, 8);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  std::string damaged_gzip = gzip(good);
  damaged_gzip.resize(damaged_gzip.size() / 2);
  const std::vector<Case> cases = {
      {"empty", "", "not a PSF font"},
      {"text", "hello, world\n", "not a PSF font"},
      {"PSF1 8 x 16", psf1(256, 16, false), "8 x 16 pixels, not 8 x 8"},
      {"PSF2 9 x 8", psf2(9, 8), "9 x 8 pixels, not 8 x 8"},
      {"PSF1 cut in its glyphs", psf1(256, 8, false).substr(0, 1000), "ends within its glyphs"},
      {"PSF2 cut in its glyphs", good.substr(0, 40), "ends within its glyphs"},
      {"PSF2 header size beyond the file", good.substr(0, 8) + std::string("\xFF\xFF\x00\x00", 4) + good.substr(12, 20),
       "header is damaged"},
      {"gzip cut short", damaged_gzip, "gzip data is damaged"},
      {"a PSF1 of 256 without a table but too short", psf1(256, 8, false).substr(0, 4 + 255 * 8), "ends within"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(screen::parse_font(c.bytes, error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST(Font, TheDefaultFontHasEveryGlyph) {
  if (!std::filesystem::exists(screen::kDefaultFontPath)) {
    GTEST_SKIP() << screen::kDefaultFontPath << " is missing: install the Debian package console-setup-linux";
  }
  std::string error;
  const auto font = screen::read_font(screen::kDefaultFontPath, error);
  ASSERT_TRUE(font) << error;
  const Glyph missing = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
  for (int b = 0; b < 256; ++b) {
    const bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
    EXPECT_EQ(font->glyphs[b] == Glyph{}, blank) << std::hex << b;
    EXPECT_NE(font->glyphs[b], missing) << std::hex << b;
  }
}

// The composed picture as a file, decoded to palette RGB triples.
struct Decoded {
  unsigned width = 0, height = 0;
  std::vector<png_byte> rgb;
  std::uint32_t at(unsigned x, unsigned y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 3;
    return std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

Decoded decode_png(const std::string& bytes) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return {};
  d.width = image.width;
  d.height = image.height;
  return d;
}

// The CP437 byte of each cell, from a UTF-8 text dump.
std::vector<std::vector<std::uint8_t>> cells_of_dump(const std::string& dump) {
  std::map<char32_t, std::uint8_t> byte_of;
  for (int b = 255; b >= 0; --b) byte_of[doors::cp437_code_point(static_cast<std::uint8_t>(b))] = static_cast<std::uint8_t>(b);
  std::vector<std::vector<std::uint8_t>> rows(1);
  for (std::size_t i = 0; i < dump.size();) {
    const auto b = static_cast<unsigned char>(dump[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(dump[i + k]) & 0x3F);
    rows.back().push_back(byte_of[c]);
    i += n;
  }
  rows.pop_back();
  return rows;
}

struct Dispset {
  TempDir dir;
  // `qxg`: the application's definitions file to start from, if any.
  testsupport::RunResult run(const std::string& script, std::map<std::string, std::string> env = {},
                             const std::string& qxg = "") {
    std::filesystem::create_directory(dir.file("bin"));
    std::filesystem::create_directory(dir.file("work"));
    if (!qxg.empty()) write_file(dir.file("work/DEMO.qxg"), qxg);
    testsupport::copy_program("dispset", dir.file("bin"));
    write_file(dir.file("script"), script);
    testsupport::RunOptions o;
    o.cwd = dir.file("work");
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_FONT",
                   "VSCREEN_PNG_SCALE", "VSCREEN_TRACE"};
    o.env = {{"VSCREEN_MODE", "headless"},
             {"VSCREEN_SCRIPT", dir.file("script")},
             {"VSCREEN_DUMP", dir.file("dump")},
             {"VSCREEN_PNG", dir.file("screen.png")}};
    for (auto& [k, v] : env) o.env[k] = v;
    return testsupport::run(dir.file("bin") + "/dispset", {"DEMO", "/SPAWNED"}, o);
  }
};

// Every glyph cell of the form, read back: in each cell whose text is not
// blank, the pixels of one colour form exactly the font's glyph of the
// cell's character, so each label is drawn whole and stands out from all
// that is around it.
TEST(Picture, EveryCellOfTheFormShowsTheGlyphOfItsText) {
  if (!std::filesystem::exists(screen::kDefaultFontPath)) {
    GTEST_SKIP() << screen::kDefaultFontPath << " is missing: install the Debian package console-setup-linux";
  }
  std::string error;
  const auto font = screen::read_font(screen::kDefaultFontPath, error);
  ASSERT_TRUE(font) << error;
  // Seven records on CGA with editable colours, the panel blue.
  std::string editable;
  for (int k = 0; k < 7; ++k) {
    editable += std::string("\x3C\x3C\x01\x01\x00\x07\x0F\x07\x07\x00\x80\x02\xC8\x00\x01\x3E\x3E\x00", 18);
  }
  // Escape at once; and the colour picker open (a click on the panel
  // background field) with its highlights.
  for (const char* script : {"key 27 1\n", "polls 1\nmouse 172 67 1\nmouse 172 67 0\npolls 20\nkey 27 1\n"}) {
    SCOPED_TRACE(script);
    Dispset d;
    const auto r = d.run(script, {}, editable);
    ASSERT_EQ(r.exit_code, 241) << r.err;
    const Decoded png = decode_png(read_file(d.dir.file("screen.png")));
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 200u);
    const auto cells = cells_of_dump(read_file(d.dir.file("dump")));
    ASSERT_EQ(cells.size(), 25u);
    int read_back = 0;
    for (unsigned row = 0; row < 25; ++row) {
      for (unsigned col = 0; col < 80; ++col) {
        const std::uint8_t ch = cells[row][col];
        const Glyph& want = font->glyphs[ch];
        if (want == Glyph{}) continue;
        std::map<std::uint32_t, Glyph> masks;  // colour -> where it is in the cell
        for (unsigned y = 0; y < 8; ++y) {
          for (unsigned x = 0; x < 8; ++x) masks[png.at(col * 8 + x, row * 8 + y)][y] |= 0x80 >> x;
        }
        bool found = false;
        for (const auto& [colour, mask] : masks) found = found || mask == want;
        EXPECT_TRUE(found) << "cell " << row << ", " << col << " should show byte " << int{ch};
        ++read_back;
      }
    }
    EXPECT_GT(read_back, 300) << "the form's labels";
  }
}

TEST(Picture, ScaleMakesEachPixelNBy2N) {
  Dispset one, scaled;
  ASSERT_EQ(one.run("key 27 1\n").exit_code, 241);
  ASSERT_EQ(scaled.run("key 27 1\n", {{"VSCREEN_PNG_SCALE", "2"}}).exit_code, 241);
  const Decoded a = decode_png(read_file(one.dir.file("screen.png")));
  const Decoded b = decode_png(read_file(scaled.dir.file("screen.png")));
  ASSERT_EQ(b.width, 1280u);
  ASSERT_EQ(b.height, 800u);
  int differ = 0;
  for (unsigned y = 0; y < b.height; ++y) {
    for (unsigned x = 0; x < b.width; ++x) differ += b.at(x, y) != a.at(x / 2, y / 4);
  }
  EXPECT_EQ(differ, 0);
}

// The README's pictures are replayed from traces: the replay of a whole run
// is the picture the run itself left.
TEST(Picture, ATraceReplayedGivesTheRunsOwnPicture) {
  if (!std::filesystem::exists(screen::kDefaultFontPath)) GTEST_SKIP() << "no default font";
  Dispset d;
  const auto r = d.run("polls 1\nmouse 172 67 1\nmouse 172 67 0\npolls 20\nkey 27 1\n",
                       {{"VSCREEN_TRACE", d.dir.file("trace")}, {"VSCREEN_PNG_SCALE", "1"}});
  ASSERT_EQ(r.exit_code, 241) << r.err;
  const auto replay = testsupport::run(std::string(TEST_BIN_DIR) + "/../tools/trace_picture",
                                       {d.dir.file("trace"), d.dir.file("replay.png"), "--scale", "1"});
  ASSERT_EQ(replay.exit_code, 0) << replay.err;
  const Decoded want = decode_png(read_file(d.dir.file("screen.png")));
  const Decoded got = decode_png(read_file(d.dir.file("replay.png")));
  ASSERT_EQ(got.width, 640u);
  EXPECT_TRUE(got.rgb == want.rgb);
}

// A bad font or scale stops the program at start, as any bad setting does.
TEST(Picture, ABadFontOrScaleIsRefusedWithExit125) {
  TempDir files;
  write_file(files.file("tall.psf"), psf1(256, 16, false));
  write_file(files.file("damaged.psf.gz"), gzip(psf2(8, 8)).substr(0, 100));
  write_file(files.file("good.psf"), psf2(8, 8));
  ASSERT_EQ(::mkfifo(files.file("fifo.psf").c_str(), 0644), 0);  // it would hold the start
  struct Case {
    std::map<std::string, std::string> env;
    int exit_code;
    std::string message;  // in standard error
  };
  const std::vector<Case> cases = {
      {{{"VSCREEN_FONT", files.file("none.psf")}}, 125, "cannot read the font " + files.file("none.psf")},
      {{{"VSCREEN_FONT", files.file("fifo.psf")}}, 125, "cannot read the font " + files.file("fifo.psf") + ": it is not a regular file"},
      {{{"VSCREEN_FONT", "/dev/zero"}}, 125, "cannot read the font /dev/zero: it is not a regular file"},
      {{{"VSCREEN_FONT", files.file("tall.psf")}}, 125, "the font " + files.file("tall.psf") + " is no font of 8 x 8 glyphs: its glyphs are 8 x 16 pixels"},
      {{{"VSCREEN_FONT", files.file("damaged.psf.gz")}}, 125, "the font " + files.file("damaged.psf.gz") + " is no font of 8 x 8 glyphs: its gzip data is damaged"},
      {{{"VSCREEN_PNG_SCALE", "0"}}, 125, "VSCREEN_PNG_SCALE=0: the scale must be a whole number from 1 to 8"},
      {{{"VSCREEN_PNG_SCALE", "2x"}}, 125, "VSCREEN_PNG_SCALE=2x: the scale must be"},
      {{{"VSCREEN_FONT", files.file("good.psf")}}, 241, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Dispset d;
    const auto r = d.run("key 27 1\n", c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("vscreen: " + c.message, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
      EXPECT_FALSE(std::filesystem::exists(d.dir.file("screen.png")));
    }
  }
}

}  // namespace
