// What a person sees of a printed page: page 1 of a fixed fileprt job on
// plain and on greenbar paper, drawn by pdftoppm, against the reference
// pictures in golden/ (see golden/README.md for the tolerance and how to
// make new ones).
#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Font rasterisation may differ a little between hosts: a pixel differs when
// its grey level is off by more than kLevels, and a picture matches while at
// most kShare of its pixels differ.
constexpr int kLevels = 64;
constexpr double kShare = 0.005;
constexpr const char* kResolution = "40";  // dots an inch

struct Grey {
  unsigned width = 0, height = 0;
  std::vector<png_byte> pixels;
};

bool decode(const std::string& bytes, Grey& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_GRAY;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

const std::string kJob =
    "Plain text, then bold\rPlain text, then bold and underlined\r"
    "                          __________\n"
    "\tafter a tab\t\tand two\n"
    "\xc9\xcd\xcd\xcd\xcd\xbb  code page 437: \x80\x81\x82 \xe0\xe1\xe2 \xb0\xb1\xb2\xdb\n"
    "\xba    \xba\n"
    "\xc8\xcd\xcd\xcd\xcd\xbc\n" +
    std::string(100, '=') + "\n";

TEST(PaperPicture, PageOneAsThePersonSeesIt) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftoppm is missing: install the Debian package poppler-utils";
  }
  for (const std::string form : {"plain", "greenbar"}) {
    SCOPED_TRACE(form);
    TempDir dir;
    write_file(dir.file("doc.txt"), kJob);
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", "pdf:" + dir.file("page.pdf")}, {"PRN_PAPER", "a4"},
             {"PRN_FORM", form}};
    o.unset_env = {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG", "PRN_LINES", "PRN_COLUMNS"};
    ASSERT_EQ(testsupport::run(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, o).exit_code, 0);
    const auto drawn = testsupport::run("/usr/bin/env", {"pdftoppm", "-png", "-gray", "-r", kResolution, "-f", "1",
                                                          "-l", "1", "-singlefile", dir.file("page.pdf"),
                                                          dir.file("page")});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    const std::string picture = read_file(dir.file("page.png"));
    const std::string golden = std::string(PAPER_GOLDEN_DIR) + "/" + form + ".png";
    if (std::getenv("PAPER_GOLDEN_UPDATE")) {
      write_file(golden, picture);
      continue;
    }
    // Kept where ctest runs, to be looked at when it does not match.
    write_file("paper-" + form + ".png", picture);
    Grey got, want;
    ASSERT_TRUE(decode(picture, got));
    ASSERT_TRUE(decode(read_file(golden), want)) << "no reference picture " << golden;
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
      if (std::abs(int{got.pixels[i]} - int{want.pixels[i]}) > kLevels) ++differing;
    }
    EXPECT_LE(differing, static_cast<std::size_t>(kShare * got.pixels.size()))
        << differing << " pixels differ from " << golden << "; this run's picture is paper-" << form << ".png";
  }
}

}  // namespace
