// The PSF font reader over arbitrary bytes (plain, or gzip when they start
// with its magic): a font or a reason, never a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto font = screen::parse_font(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!font && error.empty()) __builtin_trap();
  return 0;
}
