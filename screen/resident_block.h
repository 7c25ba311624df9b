// The resident state of the stand-in: the screen, the colours, the input
// devices and the script of a chain of programs, in one block of memory that
// every program of the chain maps.
//
// The block is a file without a name in the directory TMPDIR names (made
// so: nothing is left there however early a program is killed), or
// anonymous shared memory when TMPDIR names none or its file system cannot
// make such files. Its descriptor is close-on-exec: the chain's programs of
// the screen are given it when they start or succeed one (see
// doors::Console::screen_descriptors), and VSCREEN_STATE=<descriptor>:
// <device>:<inode> in the environment tells them where it is; nothing else
// inherits it, so programs started independently never share a screen. A
// program that finds no valid block makes its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screen/input.h"
#include "screen/recorder.h"
#include "screen/terminal_share.h"
#include "screen/virtual_screen.h"

namespace screen {

// What the chain's first program read from the settings.
struct ChainSettings {
  int rows = 25;                   // VSCREEN_ROWS
  std::uint16_t display_type = 1;  // VSCREEN_DISPLAY
  bool has_mouse = true;           // VSCREEN_MOUSE (none: no mouse)
  std::vector<Step> steps;         // VSCREEN_SCRIPT
  std::string record_path;         // VSCREEN_RECORD
};

// Reads the settings and the script. A malformed one gives nullopt and a
// message naming it (and, for the script, its file and line) in `error`.
std::optional<ChainSettings> read_chain_settings(std::string& error);

struct BlockHeader {
  std::array<char, 8> magic{};
  std::uint32_t total_bytes = 0;
  std::uint32_t step_count = 0;
  std::uint16_t display_type = 1;
  std::uint8_t has_mouse = 1;
  std::uint8_t screen_up = 0;  // 07h (or the first use) starts it, 09h shuts it down
  std::uint64_t drawings = 0;  // calls that drew, by any program of the chain
  ScreenRegisters screen;
  Input input;
  TerminalShare terminal;  // the terminal frontends of the chain
  std::uint32_t record_bytes = 0;  // the recording's text part (0: the chain does not record)
  RecordShare record;
};

// What is wrong with the block `bytes` (a mapped block, or a copy of one),
// empty when every field holds what a program of ours can leave there.
// Shared memory is checked through a copy of each field, never in place.
std::string check_block(std::span<const std::byte> bytes);

class ResidentBlock {
 public:
  // The block this chain inherited, or nullptr when there is none (or it is
  // damaged: that is said on standard error).
  static std::unique_ptr<ResidentBlock> join();
  // A new block for a new chain; the environment now points the programs
  // this one starts at it. Without a temporary file the block is private to
  // this program (and says so on standard error).
  static std::unique_ptr<ResidentBlock> create(const ChainSettings& settings);

  ~ResidentBlock();
  ResidentBlock(const ResidentBlock&) = delete;
  ResidentBlock& operator=(const ResidentBlock&) = delete;

  BlockHeader& header() noexcept { return *static_cast<BlockHeader*>(base_); }
  std::span<Cell> cells() noexcept;
  std::span<std::uint8_t> pixels() noexcept;
  std::span<const Step> steps() const noexcept;
  std::span<char> record_text() noexcept;
  // The block's descriptor, or -1 for a block private to this program.
  int descriptor() const noexcept { return fd_; }

 private:
  ResidentBlock(void* base, std::size_t size, int fd) : base_(base), size_(size), fd_(fd) {}
  void* base_;
  std::size_t size_;
  int fd_;  // the chain's, open for the life of the process (its successors and children use it)
};

}  // namespace screen
