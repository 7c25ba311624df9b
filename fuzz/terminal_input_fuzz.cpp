// The terminal input decoder over arbitrary bytes, fed whole and in two
// pieces, as reads from a terminal may split a sequence anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = screen::decode_terminal_input(bytes, true);
  if (whole.consumed != size) __builtin_trap();
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  const auto first = screen::decode_terminal_input(bytes.substr(0, cut), false);
  if (first.consumed > cut) __builtin_trap();
  screen::decode_terminal_input(bytes.substr(first.consumed), true);
  return 0;
}
