// The input side of the stand-in: the keyboard, the shift state and the mouse
// as every program of a chain sees them, and the input script that drives
// them in headless mode.
//
// Script steps, one a line (`#` starts a comment, blank lines are skipped):
//   key A [S]      a key with ASCII code A and scan code S (decimal, S = 0 by default)
//   shift B        the BIOS shift-state flags become B
//   mouse X Y B    the mouse is at pixel X, Y with button state B (0 = none)
//   polls N        N input reads pass before the next step applies
// A step applies once the step before it has been observed: a key when the
// program has taken it, shift and mouse when the program has read that device
// after the step applied, polls after N further input reads of any kind.
// Shift and mouse steps set states: a program that waits for a key reads
// nothing else meanwhile, and takes them as seen once it waits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

// A key as the BIOS gives it: scan code in the high byte, ASCII in the low.
using KeyCode = std::uint16_t;

struct MouseState {
  std::uint16_t x = 0, y = 0;  // pixels
  std::uint8_t buttons = 0;    // 0 = none held
  bool operator==(const MouseState&) const = default;
};

enum class StepKind : std::uint8_t { key, shift, mouse, polls };

struct Step {
  StepKind kind = StepKind::key;
  std::uint32_t line = 0;  // in the script file, from 1
  std::uint32_t a = 0, b = 0, c = 0;  // key: ASCII, scan; shift: flags; mouse: x, y, buttons; polls: N
};

// How far a chain has come through its script.
struct ScriptCursor {
  std::uint32_t next = 0;  // the step to apply next; the one before it waits to be observed
  std::uint64_t mark = 0;  // the counter the waiting step compares with
  std::uint64_t key_wait_mark = 0;  // Input::key_waits when the waiting step applied
};

// The devices, shared by the chain (plain values: it sits in shared memory).
// The counters count input reads since the chain began; the script's steps
// are observed against them.
struct Input {
  static constexpr std::size_t kKeySlots = 16;
  std::array<KeyCode, kKeySlots> keys{};  // ring of waiting keys
  std::uint8_t key_first = 0, key_count = 0;
  std::uint8_t shift = 0;
  MouseState mouse;
  std::uint64_t reads = 0, mouse_reads = 0, shift_reads = 0, keys_taken = 0;
  std::uint64_t key_waits = 0;  // reads that waited for a key and found none
  ScriptCursor cursor;

  // False when the ring is full (the key is dropped, as the BIOS beeped).
  bool push_key(KeyCode key) noexcept;
  std::optional<KeyCode> waiting_key() const noexcept;
  KeyCode take_key() noexcept;  // only when a key is waiting
};

struct ScriptError {
  std::uint32_t line = 0;
  std::string what;
};

struct Script {
  std::vector<Step> steps;
  std::optional<ScriptError> error;  // the first malformed line; no steps then
};

// Mouse positions must lie on a screen `pixel_height` pixels high.
Script parse_script(std::string_view text, int pixel_height);

// Applies every step that is due (before an input read looks at `input`).
// Returns true when a step applied or the waiting step counts reads, that is
// when reads are moving the script on.
bool advance_script(std::span<const Step> steps, Input& input) noexcept;

// Every step has applied and the last one has been observed.
bool script_finished(std::span<const Step> steps, const Input& input) noexcept;

// The last step applied, while the script is not finished (nullptr before the
// first step and after the last): the one a stuck run waits to be observed.
const Step* waiting_step(std::span<const Step> steps, const Input& input) noexcept;

}  // namespace screen
