// The resident block as a joining program finds it, through the real join:
// a block made by a chain's first program, with the input laid over its
// start and its end (the header and the script steps), in a memory file
// that VSCREEN_STATE names. A block join() accepts is then used as a
// program would: the screen's text, a drawing, the script run to its end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/dump.h"
#include "screen/input.h"
#include "screen/resident_block.h"
#include "screen/virtual_screen.h"

namespace {

struct Template {
  std::vector<std::uint8_t> bytes;
  int fd = -1;
  Template() {
    screen::ChainSettings settings;
    settings.rows = 4;
    settings.steps = screen::parse_script("key 13 28\nmouse 100 20 1\nshift 8\npolls 3\nkey 27 1\n", 32).steps;
    auto block = screen::ResidentBlock::create(settings);
    const auto* base = reinterpret_cast<const std::uint8_t*>(&block->header());
    bytes.assign(base, base + block->header().total_bytes);
    fd = ::memfd_create("resident-block-fuzz", MFD_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const std::string where = std::to_string(fd) + ":" + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
                              ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
    ::setenv("VSCREEN_STATE", where.c_str(), 1);
  }
};

// join() says why it refuses a block on standard error: not for every input.
std::unique_ptr<screen::ResidentBlock> quiet_join() {
  static const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved = ::dup(2);
  ::dup2(devnull, 2);
  auto block = screen::ResidentBlock::join();
  ::dup2(saved, 2);
  ::close(saved);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Template t;
  std::vector<std::uint8_t> image = t.bytes;
  // The first byte may cut the block short or make it longer.
  if (size > 0 && (data[0] & 0x80)) image.resize(image.size() - (data[0] & 0x3F) + (data[0] & 0x40 ? 64 : 0));
  const std::size_t half = size / 2;
  for (std::size_t i = 0; i < half && i < image.size(); ++i) image[i] ^= data[i];
  for (std::size_t i = 0; i < size - half && i < image.size(); ++i) image[image.size() - 1 - i] ^= data[size - 1 - i];
  if (::ftruncate(t.fd, 0) != 0 || ::pwrite(t.fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) {
    return 0;
  }
  auto block = quiet_join();
  if (!block) return 0;
  screen::BlockHeader& h = block->header();
  screen::VirtualScreen vs(h.screen, block->cells(), block->pixels());
  (void)screen::text_dump(vs);
  vs.write_text(0, 70, "over the edge");
  vs.toggle({0, 0, 80, static_cast<unsigned>(vs.rows())});
  vs.fill(5, 5);
  screen::Input& in = h.input;
  for (int i = 0; i < 64 && !screen::script_finished(block->steps(), in); ++i) {
    screen::advance_script(block->steps(), in);
    ++in.reads;
    ++in.mouse_reads;
    ++in.shift_reads;
    if (in.waiting_key()) in.take_key();
    if (in.mouse.x >= screen::kPixelWidth || in.mouse.y >= vs.pixel_height()) __builtin_trap();
  }
  return 0;
}
