/*
 * Keeps the waiting keys in a ring and plays an input script into the same Input. parse_script()
 * turns the text into steps; advance_script() then applies a step only after the program has
 * observed the one before it. That is judged by counters: applying a step stores the current count
 * as a mark in the cursor, and observed() later compares the count with the mark. The cursor lives
 * in Input, so the steps themselves are never changed.
 */
#include "screen/input.h"

#include <charconv>

#include "screen/virtual_screen.h"

namespace screen {

// False when all slots are taken: the new key is dropped and the waiting ones stay.
bool Input::push_key(KeyCode key) noexcept {
  if (key_count == kKeySlots) return false;
  // The free slot lies key_count places after the first key, round the end of the array: with one
  // key waiting in the last slot, it is slot 0.
  keys[(key_first + key_count) % kKeySlots] = key;
  ++key_count;
  return true;
}

std::optional<KeyCode> Input::waiting_key() const noexcept {
  if (key_count == 0) return std::nullopt;
  return keys[key_first];
}

// The ring must not be empty, which waiting_key() tells beforehand; key_count is lowered
// unchecked. Raising keys_taken is what lets a script go on past its key step.
KeyCode Input::take_key() noexcept {
  const KeyCode k = keys[key_first];
  key_first = static_cast<std::uint8_t>((key_first + 1) % kKeySlots);
  --key_count;
  ++keys_taken;
  return k;
}

namespace {

struct StepSyntax {
  std::string_view word;
  StepKind kind;
  // At most 3, the number of slots and limits in parse_step().
  std::size_t min_args, max_args;
  std::string_view usage;
};

constexpr std::array<StepSyntax, 4> kSteps = {{
    {"key", StepKind::key, 1, 2, "key A [S]"},
    {"shift", StepKind::shift, 1, 1, "shift B"},
    {"mouse", StepKind::mouse, 3, 3, "mouse X Y B"},
    {"polls", StepKind::polls, 1, 1, "polls N"},
}};

// The words are views into the text of `line` and live only as long as it does. CR counts as a
// blank, so that lines ending in CR LF read the same.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number in 0..max, or an explanation.
std::optional<std::uint32_t> number(std::string_view word, std::uint32_t max, std::string_view name,
                                    std::string& what) {
  // Wider than the result, so that 4294967296 is read whole and reported as out of range.
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec == std::errc::result_out_of_range || (ec == std::errc{} && end == word.data() + word.size() && v > max)) {
    what = std::string(name) + " " + std::string(word) + " is out of range 0.." + std::to_string(max);
    return std::nullopt;
  }
  // from_chars() stops before the x of "12x", and finds no number in "-5", as an unsigned value
  // takes no sign.
  if (ec != std::errc{} || end != word.data() + word.size()) {
    what = std::string(name) + " \"" + std::string(word) + "\" is not a decimal number";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// `line` must hold at least one word, as words[0] is read unchecked; parse_script() skips lines
// without any.
std::optional<Step> parse_step(std::string_view line, std::uint32_t line_no, int pixel_height, std::string& what) {
  const auto words = words_of(line);
  const StepSyntax* syntax = nullptr;
  for (const StepSyntax& s : kSteps) {
    if (s.word == words[0]) syntax = &s;
  }
  if (!syntax) {
    what = "unknown step \"" + std::string(words[0]) + "\" (steps are key, shift, mouse and polls)";
    return std::nullopt;
  }
  const std::size_t args = words.size() - 1;
  if (args < syntax->min_args || args > syntax->max_args) {
    what = "\"" + std::string(syntax->word) + "\" takes " + std::string(syntax->usage) + ", not " +
           std::to_string(args) + (args == 1 ? " value" : " values");
    return std::nullopt;
  }
  Step step{syntax->kind, line_no};
  // Values fill a, b and c in the order written. One left out, such as the S of a key step, keeps
  // its default.
  std::array<std::uint32_t*, 3> slots = {&step.a, &step.b, &step.c};
  struct Limit {
    std::uint32_t max;
    std::string_view name;
  };
  std::array<Limit, 3> limits{};
  switch (syntax->kind) {
    case StepKind::key: limits = {{{255, "ASCII code"}, {255, "scan code"}, {}}}; break;
    case StepKind::shift: limits = {{{255, "shift state"}, {}, {}}}; break;
    case StepKind::mouse:
      // On a screen 200 pixels high y runs from 0 to 199; pixel_height must be at least 1.
      limits = {{{kPixelWidth - 1, "x"},
                 {static_cast<std::uint32_t>(pixel_height - 1), "y"},
                 {255, "button state"}}};
      break;
    case StepKind::polls: limits = {{{0xFFFFFFFFu, "count"}, {}, {}}}; break;
  }
  for (std::size_t i = 0; i < args; ++i) {
    const auto v = number(words[i + 1], limits[i].max, limits[i].name, what);
    if (!v) return std::nullopt;
    *slots[i] = *v;
  }
  return step;
}

// For shift and mouse a new key wait counts too, so that a program which waits for a key without
// reading them does not hold up the script. With a mark of 100, "polls 3" is over once reads is
// 103.
bool observed(const Step& s, const Input& in) noexcept {
  switch (s.kind) {
    case StepKind::key: return in.keys_taken > in.cursor.mark;
    case StepKind::shift: return in.shift_reads > in.cursor.mark || in.key_waits > in.cursor.key_wait_mark;
    case StepKind::mouse: return in.mouse_reads > in.cursor.mark || in.key_waits > in.cursor.key_wait_mark;
    case StepKind::polls: return in.reads - in.cursor.mark >= s.a;
  }
  return true;
}

}  // namespace

Script parse_script(std::string_view text, int pixel_height) {
  Script script;
  std::uint32_t line_no = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted as well, so that an error names the line's true place in
    // the text.
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    if (words_of(line).empty()) continue;
    std::string what;
    const auto step = parse_step(line, line_no, pixel_height, what);
    if (!step) {
      // A script with an error yields no steps at all, not those before the bad line.
      script.steps.clear();
      script.error = ScriptError{line_no, what};
      return script;
    }
    script.steps.push_back(*step);
  }
  return script;
}

bool advance_script(std::span<const Step> steps, Input& in) noexcept {
  bool moved = false;
  while (in.cursor.next < steps.size()) {
    // A step just applied has its mark at the current count, so the loop normally ends here on the
    // next round; only "polls 0" lets another step follow in the same call.
    if (in.cursor.next > 0 && !observed(steps[in.cursor.next - 1], in)) break;
    const Step& s = steps[in.cursor.next++];
    moved = true;
    in.cursor.key_wait_mark = in.key_waits;
    switch (s.kind) {
      case StepKind::key:
        // The scan code goes in the high byte: "key 13 28" becomes 1C0Dh.
        in.push_key(static_cast<KeyCode>((s.b << 8) | s.a));
        in.cursor.mark = in.keys_taken;
        break;
      case StepKind::shift:
        in.shift = static_cast<std::uint8_t>(s.a);
        in.cursor.mark = in.shift_reads;
        break;
      case StepKind::mouse:
        in.mouse = {static_cast<std::uint16_t>(s.a), static_cast<std::uint16_t>(s.b), static_cast<std::uint8_t>(s.c)};
        in.cursor.mark = in.mouse_reads;
        break;
      case StepKind::polls: in.cursor.mark = in.reads; break;
    }
  }
  // A running polls step also counts as moving input, so that the reads it counts are not taken
  // for idling.
  const bool counting = in.cursor.next > 0 && steps[in.cursor.next - 1].kind == StepKind::polls &&
                        !observed(steps[in.cursor.next - 1], in);
  return moved || counting;
}

bool script_finished(std::span<const Step> steps, const Input& in) noexcept {
  return in.cursor.next == steps.size() && (steps.empty() || observed(steps.back(), in));
}

// Points into `steps`. With steps still to come, it gives the last one applied even if that was
// observed since the last advance_script().
const Step* waiting_step(std::span<const Step> steps, const Input& in) noexcept {
  if (in.cursor.next == 0 || in.cursor.next > steps.size() || script_finished(steps, in)) return nullptr;
  return &steps[in.cursor.next - 1];
}

}  // namespace screen
