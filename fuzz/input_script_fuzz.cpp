// The input script parser over arbitrary text (hand-written scripts and
// recordings alike), then the steps it accepts run against a reader that
// reads every device in turn, and the same text in words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "examples/recording_words.h"
#include "screen/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const screen::Script script = screen::parse_script(text, 200);
  if (script.error && (!script.steps.empty() || script.error->line == 0)) __builtin_trap();
  screen::Input in;
  for (int i = 0; i < 1000; ++i) {
    screen::advance_script(script.steps, in);
    ++in.reads;
    ++in.mouse_reads;
    ++in.shift_reads;
    if (in.waiting_key()) in.take_key();
    if (in.mouse.x >= 640 || in.mouse.y >= 200) __builtin_trap();
  }
  const appfiles::ScriptWords words = appfiles::script_in_words(text, text);
  if (words.error.has_value() != script.error.has_value()) __builtin_trap();
  return 0;
}
