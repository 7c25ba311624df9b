// The platform's binary streams ("rb", "r+b", "w+b") under any sequence of
// seeks, reads, getc, runs lent in place, writes and flushes, against a plain model of a file
// and a position. The stream keeps read-ahead blocks, serves seeks into the
// bytes at hand without the host, reads records after a seek on their own
// and large reads straight into the caller's buffer: every read must give
// the model's bytes, and the file at the end must be the model's.
//
// Input: the mode, the file's first size in KiB (its bytes are a fixed
// pattern), then operations, each a byte and its arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

constexpr std::int64_t kFar = std::int64_t{1} << 31;  // seeks from here on go to the host at once
constexpr std::int64_t kWritesBelow = 1 << 20;          // no write lands beyond: the file stays small

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const char* const modes[] = {"rb", "r+b", "w+b"};
  const char* mode = modes[in.u8() % 3];
  const bool writable = mode[1] == '+';
  const std::size_t kib = in.u8() % 200u;
  std::string model = pattern(kib * 1024 + in.u8());
  const std::string path = fuzz::scratch_dir() + "/stream";
  fuzz::write_file(path, model);
  if (mode[0] == 'w') model.clear();

  auto f = dos::File::open(path, mode);
  fuzz::check(f != nullptr, "the file does not open");
  std::int64_t at = 0;
  for (int ops = 0; ops < 200 && !in.rest().empty(); ++ops) {
    const std::uint8_t op = in.u8();
    switch (op % 6) {
      case 0: {  // seek: near the bytes, past the end, or far away
        const std::uint16_t v = in.u16();
        std::int64_t to = static_cast<std::int64_t>(v % (model.size() + 70000));
        if (op & 0x40) to = kFar + v;
        if (op & 0x80) to = at + (v % 512) - 256;
        if (to < 0) {
          f->seek(to);  // refused; where the stream then stands is not defined
          return 0;
        }
        fuzz::check(f->seek(to), "a seek was refused");
        at = to;
        break;
      }
      case 1: {  // read, up to twice a block
        const std::size_t n = in.u16() * 2u + (op >> 3);
        std::string got(n, '\0');
        const std::size_t k = f->read(got.data(), n);
        got.resize(k);
        const std::string want = at < static_cast<std::int64_t>(model.size())
                                     ? model.substr(static_cast<std::size_t>(at), n)
                                     : std::string();
        fuzz::check(got == want, "read gave other bytes than the file holds there");
        at += static_cast<std::int64_t>(k);
        break;
      }
      case 2: {
        if (op & 0x80) {  // a run lent in place, part of it taken
          const auto run = f->run();
          const std::string got(reinterpret_cast<const char*>(run.data()), run.size());
          const bool left = at < static_cast<std::int64_t>(model.size());
          const std::string want = left ? model.substr(static_cast<std::size_t>(at), run.size()) : std::string();
          fuzz::check(got == want, "a run held other bytes than the file holds there");
          fuzz::check(!run.empty() || !left, "no run although bytes are left");
          const std::size_t n = std::min<std::size_t>(run.size(), in.u8());
          f->take(n);
          at += static_cast<std::int64_t>(n);
          break;
        }
        const int c = f->getc();
        const int want = at < static_cast<std::int64_t>(model.size()) ? static_cast<unsigned char>(model[at]) : -1;
        fuzz::check(c == want, "getc gave another byte than the file holds there");
        if (c >= 0) ++at;
        break;
      }
      case 3:
      case 4: {  // write some bytes of the input, or one
        const std::string_view bytes = in.bytes(op % 6 == 3 ? in.u8() : 1);
        if (!writable || bytes.empty() || at + static_cast<std::int64_t>(bytes.size()) > kWritesBelow) break;
        fuzz::check(f->write(bytes.data(), bytes.size()) == bytes.size(), "a write failed");
        if (static_cast<std::int64_t>(model.size()) < at) model.resize(static_cast<std::size_t>(at), '\0');
        model.replace(static_cast<std::size_t>(at), std::min(bytes.size(), model.size() - static_cast<std::size_t>(at)),
                      bytes);
        at += static_cast<std::int64_t>(bytes.size());
        break;
      }
      default:
        fuzz::check(f->flush(), "a flush failed");
        break;
    }
    fuzz::check(!f->error(), "the stream reports an error");
  }
  fuzz::check(f->close(), "closing failed");
  f.reset();
  fuzz::check(fuzz::read_file(path) == model, "the file differs from what was written");
  return 0;
}
