// The settings text of appfiles both ways. Flag bit 0 clear: the rest is
// taken as a text; a text that is refused must say where, one that is read
// must come back from its bytes' own text as the same bytes. Bit 0 set: the
// rest is taken as file bytes (whole records); their text must be read back
// as exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "examples/settings_text.h"
#include "examples/text_tokens.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string bytes_of_text(const std::string& text) {
  std::istringstream in(text);
  return appfiles::settings_bytes(appfiles::parse_settings(in, "t"));
}

std::string text_of_bytes(const std::string& bytes) {
  std::ostringstream out;
  appfiles::write_settings_text(appfiles::settings_records(bytes, "f"), out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t flags = input.u8();
  std::string rest(input.bytes(size));
  if (flags & 1) {
    rest.resize(rest.size() - rest.size() % 18);
    std::string back;
    try {
      back = bytes_of_text(text_of_bytes(rest));
    } catch (const appfiles::Failure&) {
      fuzz::check(false, "the text of whole records was refused");
    }
    fuzz::check(back == rest, "bytes changed on their way through the text");
    return 0;
  }
  std::string bytes;
  try {
    bytes = bytes_of_text(rest);
  } catch (const appfiles::Failure& f) {
    fuzz::check(std::string(f.what()).rfind("t:", 0) == 0, "a refused text names no line");
    return 0;
  }
  fuzz::check(bytes.size() % 18 == 0, "a text made no whole records");
  fuzz::check(bytes_of_text(text_of_bytes(bytes)) == bytes, "a text's bytes changed on a second way through");
  return 0;
}
