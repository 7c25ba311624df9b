// In-process runs of the form: a recording driver whose mouse follows the
// pointer moves (7Ah) as a real mouse does, a keyboard fed from queues, a
// text plane rebuilt from the recorded writes, and settings files in a
// temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dispset/event_loop.h"
#include "dispset/settings_file.h"
#include "tests/support/recording_driver.h"
#include "tests/support/run.h"

namespace dispset_test {

using dispset::DisplaySettingsRecord;
using dispset::RecordSet;

// Key codes as the BIOS gives them: scan code high, ASCII low.
inline constexpr std::uint16_t kTab = 0x0F09;
inline constexpr std::uint16_t kEnter = 0x1C0D;
inline constexpr std::uint16_t kEsc = 0x011B;
inline constexpr std::uint16_t kUp = 72 << 8;
inline constexpr std::uint16_t kDown = 80 << 8;
inline constexpr std::uint16_t kLeft = 75 << 8;
inline constexpr std::uint16_t kRight = 77 << 8;

class QueuedKeyboard final : public dispset::Keyboard {
 public:
  std::uint8_t shift_state() override {
    if (shifts.empty()) return resting_shift;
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
  // Alt pressed and released alone.
  void alt() {
    shifts.push_back(static_cast<std::uint8_t>(resting_shift | 8));
    shifts.push_back(resting_shift);
  }

  std::deque<std::uint16_t> keys;
  std::deque<std::uint8_t> shifts;  // answers of service 2 in turn, then resting_shift
  std::uint8_t resting_shift = 0;   // e.g. 0x40 Caps Lock, 0x20 Num Lock
};

// The recorder, with a mouse that goes where 7Ah puts it unless the queue
// says otherwise. Without `has_mouse` the mouse stays at (0, 0), which is
// what the form's probe takes for no mouse.
class FormDriver final : public doors::Driver {
 public:
  FormDriver() { previous_ = doors::set_driver(this); }
  ~FormDriver() override { doors::set_driver(previous_); }
  FormDriver(const FormDriver&) = delete;
  FormDriver& operator=(const FormDriver&) = delete;

  void interrupt(doors::Regs& r) override {
    const doors::Regs in = r;
    rec.interrupt(r);
    if (in.ah() == 0x7A && has_mouse && rec.mouse.empty()) rec.last_mouse = {in.cx, in.dx, 0};
  }

  void click(int x, int y) {
    rec.mouse.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 1});
    rec.mouse.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0});
  }

  // The text plane as the recorded 47h writes left it (rows x 80).
  std::vector<std::string> text_plane() const {
    std::vector<std::string> plane(rec.rows, std::string(80, ' '));
    for (const auto& c : rec.calls) {
      if (c.function != 0x47) continue;
      const unsigned row = c.in.bh(), col = c.in.bl();
      for (std::size_t i = 0; i < c.text.size() && row < plane.size() && col + i < 80; ++i) plane[row][col + i] = c.text[i];
    }
    return plane;
  }
  std::string text_at(unsigned row, unsigned col, std::size_t n) const { return text_plane().at(row).substr(col, n); }

  // (row, column, width, height) of every 0Eh from call number `from` on.
  std::vector<std::array<int, 4>> toggles_since(std::size_t from) const {
    std::vector<std::array<int, 4>> t;
    for (std::size_t i = from; i < rec.calls.size(); ++i) {
      const auto& c = rec.calls[i];
      if (c.function == 0x0E) t.push_back({c.in.bh(), c.in.bl(), c.in.cx, c.in.dx});
    }
    return t;
  }

  testsupport::RecordingDriver rec;
  bool has_mouse = true;

 private:
  doors::Driver* previous_ = nullptr;
};

inline std::string bytes_of(const RecordSet& set) {
  const auto b = dispset::encode(set);
  return std::string(b.begin(), b.end());
}

inline RecordSet seven_defaults() {
  RecordSet s;
  s.fill(dispset::built_in_default());
  return s;
}

// Slot k names monitor type k and has panel background k; record 0 equals
// slot 1 in its edited fields. Every record's carried bytes differ so that a
// test sees which record they came from.
inline RecordSet distinct_set(std::uint8_t editable_slots_mask = 0) {
  RecordSet s;
  for (std::uint8_t k = 0; k < 7; ++k) {
    DisplaySettingsRecord& r = s[k];
    r = dispset::built_in_default();
    r.opaque_0 = static_cast<std::uint8_t>(0xA0 + k);
    r.opaque_1 = static_cast<std::uint8_t>(0xB0 + k);
    r.opaque_15 = static_cast<std::uint8_t>(0xC0 + k);
    r.opaque_16 = static_cast<std::uint8_t>(0xD0 + k);
    r.opaque_17 = static_cast<std::uint8_t>(0xE0 + k);
    const std::uint8_t slot = k == 0 ? 1 : k;
    r.monitor_type = slot;
    r.panel_background = slot;
    r.colors_editable = (editable_slots_mask >> slot) & 1;
  }
  return s;
}

// One in-process run of dispset in a directory of its own: the program
// directory and the application both lie in it.
struct FormRun {
  explicit FormRun(bool spawned = true) : spawned(spawned) {}

  std::string cfg() const { return dir.file("dispset.cfg"); }
  std::string app() const { return dir.file("DEMO"); }
  std::string qxg() const { return dir.file("DEMO.qxg"); }

  dispset::EventLoop& loop() {
    if (!form) form.emplace(dispset::Invocation{app(), dir.path() + "/", "dispset", spawned}, keyboard);
    return *form;
  }
  bool start() { return loop().start(); }
  // Passes until the form quits or `max_passes` have run.
  void passes(int max_passes = 200) {
    for (int i = 0; i < max_passes && loop().pass(); ++i) {
    }
  }
  int finish() { return loop().finish(); }
  int run_to_end() {
    if (start()) passes(10000);
    return finish();
  }
  const dispset::SettingsState& settings() { return loop().settings(); }
  // A click at the centre of item k (the form must have started).
  void click_item(int k) {
    const auto& it = loop().items()[static_cast<std::size_t>(k)];
    driver.click((it.x1 + it.x2) / 2, (it.y1 + it.y2) / 2);
  }

  testsupport::TempDir dir;
  bool spawned;
  FormDriver driver;
  QueuedKeyboard keyboard;
  std::optional<dispset::EventLoop> form;
};

// Makes a file impossible to write, also for root where the file system
// allows it (immutable flag); tells when it cannot.
class Unwritable {
 public:
  explicit Unwritable(std::string path);
  ~Unwritable();
  bool ok() const noexcept { return ok_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
};

// A directory in which no new file can be made (its files can still be
// written), also for root where the file system allows it (immutable flag);
// tells when it cannot.
class ClosedDirectory {
 public:
  explicit ClosedDirectory(std::string path);
  ~ClosedDirectory();
  bool ok() const noexcept { return ok_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace dispset_test
