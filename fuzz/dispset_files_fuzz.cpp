// dispset's form over arbitrary display defaults (dispset.cfg) and
// application definitions (<app>.qxg) of any length: load, detect_slot, the
// form drawn and its values shown, a run of clicks and keys from the input,
// then every monitor choice, Undo, Defaults and Generate. Afterwards the
// files are checked: dispset.cfg untouched (or made whole, also when it was
// shorter than one record), <app>.qxg as
// it was after Escape, and after Generate 126 bytes whose carried bytes are
// those read at start.
//
// Input: flags (bit 0 spawned, bit 1 no dispset.cfg, bit 2 no <app>.qxg),
// text rows, screen height in pixels (16 bits), display type, the sizes of
// dispset.cfg and <app>.qxg (16 bits each), their bytes, then the actions:
// one byte each, at most kMaxActions of them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>

#include "dispset/event_loop.h"
#include "fuzz/fuzz_support.h"

namespace {

using dispset::RecordSet;

constexpr std::size_t kMaxActions = 64;
constexpr std::array<std::size_t, 5> kCarriedOffsets = {0, 1, 15, 16, 17};

class QueuedKeyboard final : public dispset::Keyboard {
 public:
  std::uint8_t shift_state() override {
    if (shifts.empty()) return 0;
    const std::uint8_t s = shifts.front();
    shifts.pop_front();
    return s;
  }
  std::uint16_t key_waiting() override { return keys.empty() ? 0 : keys.front(); }
  std::uint16_t read_key() override {
    if (keys.empty()) return 0;
    const std::uint16_t k = keys.front();
    keys.pop_front();
    return k;
  }
  std::deque<std::uint16_t> keys;
  std::deque<std::uint8_t> shifts;
};

// Tab, Enter, Escape, the four arrows, a letter; scan code high, ASCII low.
constexpr std::array<std::uint16_t, 8> kKeys = {0x0F09, 0x1C0D, 0x011B, 72 << 8, 80 << 8, 75 << 8, 77 << 8, 0x2D78};

RecordSet set_of(std::string_view bytes) {
  return dispset::decode_set(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string bytes_of(const RecordSet& set) {
  const auto b = dispset::encode(set);
  return std::string(b.begin(), b.end());
}

struct Form {
  fuzz::CheckingDriver& driver;
  QueuedKeyboard& keyboard;
  dispset::EventLoop& loop;

  // Passes until the queued input is taken, and one more; false once the
  // form has quit.
  bool settle() {
    for (int i = 0; i < 64; ++i) {
      const bool idle = driver.mouse.empty() && keyboard.keys.empty() && keyboard.shifts.empty();
      if (!loop.pass()) return false;
      const int slot = loop.settings().current_slot;
      fuzz::check(slot >= 0 && slot <= 6, "the current slot left 0-6");
      if (idle) return true;
    }
    return true;
  }
  void click_item(int k) {
    const auto& it = loop.items()[static_cast<std::size_t>(k)];
    driver.click((it.x1 + it.x2) / 2, (it.y1 + it.y2) / 2);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::prepare_process();
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  fuzz::CheckingDriver driver;
  driver.rows = in.u8();
  driver.pixel_height = in.u16();
  driver.display_type = in.u8();
  const std::uint16_t cfg_size = in.u16();
  const std::uint16_t qxg_size = in.u16();
  const std::string_view cfg_bytes = in.bytes(cfg_size);
  const std::string_view qxg_bytes = in.bytes(qxg_size);
  const bool have_cfg = !(flags & 2), have_qxg = !(flags & 4);

  const std::string dir = fuzz::scratch_dir() + "/";
  const std::string cfg = dir + "dispset.cfg", app = dir + "APP", qxg = app + ".qxg";
  if (have_cfg) fuzz::write_file(cfg, cfg_bytes); else fuzz::remove_file(cfg);
  if (have_qxg) fuzz::write_file(qxg, qxg_bytes); else fuzz::remove_file(qxg);

  QueuedKeyboard keyboard;
  const bool spawned = flags & 1;
  dispset::EventLoop loop({app, dir, "dispset", spawned}, keyboard);
  Form form{driver, keyboard, loop};
  fuzz::check(loop.start(), "the form did not start on files it can write");

  RecordSet defaults;
  defaults.fill(dispset::built_in_default());
  // Shorter than one record, the file is damaged: made again from the built-in record.
  const bool cfg_whole = have_cfg && cfg_bytes.size() >= dispset::kRecordSize;
  if (cfg_whole) defaults = set_of(cfg_bytes);
  fuzz::check(loop.settings().display_defaults == defaults, "the display defaults are not what the file holds");
  RecordSet startup = defaults;
  if (have_qxg) {
    startup = set_of(qxg_bytes);
  } else {
    startup[0] = defaults[static_cast<std::size_t>(loop.settings().detect_slot(driver.pixel_height))];
  }
  fuzz::check(loop.settings().startup_copy == startup, "the start-up copy is not what the file holds");

  bool running = form.settle();
  for (std::size_t n = 0; running && n < kMaxActions && !in.rest().empty(); ++n) {
    const std::uint8_t a = in.u8();
    if (a < 72) {
      form.click_item(a % dispset::kItemCount);
    } else if (a < 72 + kKeys.size()) {
      keyboard.keys.push_back(kKeys[a - 72]);
    } else if (a < 72 + kKeys.size() + 1) {
      keyboard.shifts = {8, 0};  // Alt pressed and released alone
    } else {
      const int x = in.u16() % 640;
      driver.click(x, in.u16() % (8 * (driver.rows + 1)));
    }
    running = form.settle();
  }
  for (int k = dispset::kFirstMonitorChoice; running && k < dispset::kFirstMonitorChoice + 6; ++k) {
    form.click_item(k);
    running = form.settle();
  }
  for (int k : {dispset::kUndo, dispset::kDefaults, dispset::kGenerate}) {
    if (!running) break;
    form.click_item(k);
    running = form.settle();
  }
  const int quit = loop.quit_value();
  const RecordSet working = loop.settings().working;
  const int code = loop.finish();

  bool exists = false;
  const std::string cfg_after = fuzz::read_file(cfg, &exists);
  fuzz::check(exists && cfg_after == (cfg_whole ? std::string(cfg_bytes) : bytes_of(defaults)),
              "dispset.cfg was changed, or not made whole");
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    fuzz::check(e.path().filename().string().find(".new-") == std::string::npos, "a new file was left behind");
  }
  const std::string qxg_after = fuzz::read_file(qxg, &exists);
  fuzz::check(exists, "the definitions file is gone");
  if (quit == 1) {
    fuzz::check(code == 0, "Generate did not end with 0");
    fuzz::check(qxg_after == bytes_of(working), "Generate did not write the working set");
    const RecordSet written = set_of(qxg_after);
    for (std::size_t r = 0; r < written.size(); ++r) {
      const auto was = dispset::encode(startup[r]), now = dispset::encode(written[r]);
      for (std::size_t at : kCarriedOffsets) fuzz::check(was[at] == now[at], "a carried byte changed");
    }
  } else {
    fuzz::check(qxg_after == (have_qxg ? std::string(qxg_bytes) : bytes_of(startup)),
                "the definitions file changed without Generate");
    if (quit == -14) fuzz::check(code == (spawned ? 241 : 0), "Escape did not end with its exit code");
  }
  fuzz::check(driver.colours == driver.colours_at_start, "the driver's colours are not given back");
  return 0;
}
