// The input recorder (VSCREEN_RECORD=FILE): what the programs of a chain
// read from the keyboard, the shift state and the mouse, written as an input
// script that gives a headless run the same reads in the same order.
//
// A step is written at the read where a program first sees it, preceded by
// the idle reads a replay must let pass first: a key when a key read finds it
// at the head of the ring, the shift state and the mouse when a read of that
// device finds them other than a replay would have them at that point. The
// polls are counted as a replay observes steps: from the read after the one
// that took the last key, or after the one that read the last mouse or shift
// step. The chain's read counter counts every read, the quiet ones too.
//
// The text is kept in the resident block, so every program of the chain adds
// to one recording. The file is written whole (a new file, then a rename) at
// the start, at an ending signal in whichever program of the chain it comes
// to, and, synced, at the end of the program that started the chain.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "screen/input.h"

namespace screen {

// The chain's recording, in the resident block: plain values only.
struct RecordShare {
  static constexpr std::size_t kPathRoom = 4096;
  static constexpr std::uint32_t kTextBytes = 1u << 19;  // the text part of the block when recording
  std::uint8_t on = 0;         // the chain records into `path`
  std::uint8_t full = 0;       // a step found no room: nothing more is recorded (2: and that was said)
  std::uint8_t told = 0;       // a failure to write the file was reported (once a chain)
  std::uint8_t key_untaken = 0;  // the last key recorded is not taken yet
  std::uint8_t shift = 0;      // the shift state a replay has at this point
  MouseState mouse;            // the mouse a replay has at this point
  std::int32_t starter_pid = 0;  // the process that started the chain (and ends it)
  std::uint32_t length = 0;    // bytes of text recorded (whole lines)
  std::uint64_t ready_at = 0;  // the read from which a replay applies the next step
  std::uint64_t keys_recorded = 0;  // keys recorded: the next new key is the one taken as this number
  std::array<char, kPathRoom> path{};  // absolute, zero-ended
};

// What is wrong with `share` (a copy of the block's) for a text part of
// `text_bytes`, empty when nothing is.
std::string check_record_share(const RecordShare& share, std::uint32_t text_bytes);

// The first line of a recording: the program that started the chain, the
// screen's size and the date (UTC), as a comment.
std::string record_header(const std::string& program, int rows, long long unix_seconds);

// One program's part in the chain's recording. Every hook does nothing when
// the chain does not record. Hooks are called after the read's begin, when
// the chain's read counter already counts it.
class Recorder {
 public:
  // This program's recording: `share` and `text` are in the resident block
  // and outlive the recorder. `starts`: the chain begins here, recording
  // into `path` (relative names are the current directory's). A failure is
  // given back in `error` (and the chain records nothing).
  void join(RecordShare& share, std::span<char> text, bool starts, const std::string& path, const std::string& program,
            int rows, std::string& error);

  bool on() const noexcept { return share_ && share_->on; }

  void key_seen(const Input& in) noexcept {
    if (on()) note_key(in);
  }
  void key_taken(const Input& in) noexcept {
    if (on() && share_->key_untaken && in.keys_taken == share_->keys_recorded) {
      share_->key_untaken = 0;
      share_->ready_at = in.reads;
    }
  }
  void mouse_read(const Input& in) noexcept {
    if (on() && !(in.mouse == share_->mouse)) note_mouse(in);
  }
  void shift_read(const Input& in) noexcept {
    if (on() && in.shift != share_->shift) note_shift(in);
  }
  // 7Ah: the program put the pointer there, as it will in a replay.
  void mouse_moved(const MouseState& m) noexcept {
    if (on()) share_->mouse = m;
  }
  // The reads the driver answers without its full path must find the mouse
  // where a replay has it: a change not yet recorded is first read in full.
  bool mouse_recorded(const MouseState& m) const noexcept { return !on() || m == share_->mouse; }

  // The chain's end, in the program that started it: writes the file whole
  // and synced; false, with the reason, when it cannot be (said once for
  // the chain). Elsewhere it does nothing: the chain goes on.
  bool make_whole(std::string& error);

 private:
  void note_key(const Input& in) noexcept;
  void note_mouse(const Input& in) noexcept;
  void note_shift(const Input& in) noexcept;
  void add_step(const Input& in, std::string_view step) noexcept;

  RecordShare* share_ = nullptr;
  std::span<char> text_;
};

}  // namespace screen
