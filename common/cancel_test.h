// The printers' cancel test, made before every character or line they print.
#pragma once

#include <cstdint>

namespace common {

// Escape waiting on the keyboard (a waiting key is always taken), or a
// mouse button held inside the Escape button: a 62h and a key test.
bool cancel_requested(unsigned rows);

// A zero-ended text that the loop draws with 47h after each cancel test.
struct RepeatedText {
  std::uint8_t row = 0, col = 0;
  const char* text = nullptr;
};

// Of the next `most` cancel tests, each after a write to the printer (and
// followed by the 47h of `each`, when given), the ones the driver answers
// now, all alike: none would find a key or a button, nor draw anything. They
// count as made; the caller skips them. 0: make each test.
std::uint64_t skip_quiet_cancel_tests(std::uint64_t most, const RepeatedText* each = nullptr) noexcept;

}  // namespace common
