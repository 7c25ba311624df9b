// The platform's text-mode streams over arbitrary bytes: a file opened "r"
// read whole by getc, gets or read (or all three in turn), against the
// definition of DOS text mode; then that text written through a "w" stream,
// which must give every LF as CR LF and nothing else changed. Optionally the
// bytes stand behind a filler that ends 1 to 8 bytes before the reader's
// 64 KiB block boundary, so that a CR LF pair or a Ctrl-Z straddles it.
//
// Input: flags (bits 0-1 the read: getc, gets, read, each in turn; bits 2
// and 7 both set: the filler, which costs a good 64 KiB of reading, so it is
// the exception; bits 3-5 how far before the boundary it ends, less 1), the
// count for gets and read (1 to 256), then the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

enum class Method { getc, gets, read, each };

// One step of `method`: appends what it delivers; false at the end.
bool step(dos::File& f, Method method, std::size_t count, std::string& text) {
  switch (method) {
    case Method::getc: {
      const int c = f.getc();
      if (c < 0) return false;
      fuzz::check(c <= 0xFF, "getc gave more than a byte");
      text += static_cast<char>(c);
      return true;
    }
    case Method::gets: {
      std::string line;
      if (!f.gets(line, count)) return false;
      fuzz::check(line.size() <= count, "gets gave more than it was asked for");
      const std::size_t newline = line.find('\n');
      fuzz::check(newline == std::string::npos || newline + 1 == line.size(), "gets read on past a newline");
      text += line;
      return true;
    }
    case Method::read: {
      std::string chunk(count, '\0');
      const std::size_t got = f.read(chunk.data(), count);
      fuzz::check(got <= count, "read gave more than it was asked for");
      text.append(chunk, 0, got);
      return got > 0;
    }
    case Method::each:
      break;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  const std::size_t count = std::size_t{in.u8()} + 1;
  const bool filler = (flags & 0x84) == 0x84;
  const std::size_t filler_size = filler ? kReadBlock - 1 - ((flags >> 3) & 7) : 0;
  const std::string_view tail = in.rest();
  const std::string path = fuzz::scratch_dir() + "/text";
  fuzz::write_file(path, std::string(filler_size, 'x') + std::string(tail));

  const auto method = static_cast<Method>(flags & 3);
  std::string text;
  {
    auto f = dos::File::open(path, "r");
    fuzz::check(f != nullptr, "the file does not open");
    if (filler) {
      // Most of the filler in one read, the rest by the method.
      std::string head(filler_size - 16, '\0');
      fuzz::check(f->read(head.data(), head.size()) == head.size() && head.find_first_not_of('x') == std::string::npos,
                  "the filler reads wrong");
      text.assign(head.size(), 'x');
    }
    for (int turn = 0;; ++turn) {
      const Method m = method == Method::each ? static_cast<Method>(turn % 3) : method;
      if (!step(*f, m, count, text)) {
        // The end stays the end, whichever way it is asked for.
        fuzz::check(f->getc() < 0, "getc gives more after the end");
        break;
      }
    }
    fuzz::check(!f->error(), "reading a file reported an error");
  }
  // The filler holds no CR and no Ctrl-Z: its text is itself.
  fuzz::check(text.size() >= filler_size && text.compare(0, filler_size, std::string(filler_size, 'x')) == 0 &&
                  text.compare(filler_size, std::string::npos, fuzz::text_mode(tail)) == 0,
              "the text read differs from the file's text");
  if (filler) return 0;  // the writer carries nothing over its blocks

  {
    auto f = dos::File::open(path, "w");
    fuzz::check(f != nullptr, "the file does not open for writing");
    fuzz::check(f->write(text), "a text write failed");
    fuzz::check(f->close(), "closing a text write failed");
  }
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  fuzz::check(fuzz::read_file(path) == expected, "the text written differs from the text given");
  return 0;
}
