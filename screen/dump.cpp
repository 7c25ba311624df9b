#include "screen/dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screen/cp437.h"

namespace screen {

// The PC's 16 colours, as its colour adapters showed them.
const std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

namespace {

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Only plain locals here: libpng leaves through longjmp on an error.
bool encode(png_structp png, png_infop info, const std::uint8_t* pixels, png_uint_32 height, png_byte* row,
            const png_color* palette) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, kPixelWidth, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    const std::uint8_t* line = pixels + std::size_t{y} * kPixelWidth;
    for (int x = 0; x < kPixelWidth / 2; ++x) {  // two 4-bit pixels a byte, the left one high
      row[x] = static_cast<png_byte>(((line[2 * x] & 0x0F) << 4) | (line[2 * x + 1] & 0x0F));
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::optional<std::string> png_dump(const VirtualScreen& screen) {
  std::string out;
  std::vector<png_byte> row(kPixelWidth / 2);
  std::array<png_color, 16> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info) {
    png_set_write_fn(png, &out, append_to_string, flush_nothing);
    ok = encode(png, info, screen.pixels().data(), static_cast<png_uint_32>(screen.pixel_height()), row.data(),
                palette.data());
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::nullopt;
  return out;
}

std::string text_dump(const VirtualScreen& screen) {
  std::string out;
  out.reserve(static_cast<std::size_t>(screen.rows()) * (kColumns * 3 + 1));
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) append_cp437_utf8(out, screen.cell(r, c).ch);
    out += '\n';
  }
  return out;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temp = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int write_errno = done < bytes.size() ? (errno ? errno : EIO) : 0;
  if (::close(fd) != 0 && write_errno == 0 && done == bytes.size()) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (write_errno != 0) {
    error = std::strerror(write_errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace screen
