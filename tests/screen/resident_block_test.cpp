// The resident block as a program finds it when it joins a chain: every
// field is checked, and a block that no program of ours could have left is
// refused (the program then gets a screen of its own), never read.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "screen/resident_block.h"
#include "tests/support/run.h"

namespace {

using screen::BlockHeader;

// A block made the way a chain's first program makes it: 25 rows, a key,
// a mouse step and a count of polls.
std::unique_ptr<screen::ResidentBlock> made_block() {
  screen::ChainSettings settings;
  // The three lines become steps 0 (key), 1 (mouse) and 2 (polls). The step cases below pick them
  // by these indices, and the count of three fixes where the steps are looked for, so a change to
  // this script must be carried there.
  settings.steps = screen::parse_script("key 13 28\nmouse 100 50 1\npolls 3\n", 200).steps;
  return screen::ResidentBlock::create(settings);
}

// Copies total_bytes bytes starting at the header, which relies on the block being one contiguous
// stretch with its header first. The result is a private copy, so damage done to it leaves the
// live block alone.
std::vector<std::byte> image_of(screen::ResidentBlock& block) {
  const auto* base = reinterpret_cast<const std::byte*>(&block.header());
  return {base, base + block.header().total_bytes};
}

TEST(ResidentBlock, EveryFieldIsCheckedOnJoining) {
  auto block = made_block();
  const std::vector<std::byte> made = image_of(*block);
  // The undamaged image has to pass first; otherwise a fault reported below could not be put down
  // to the damage.
  ASSERT_EQ(screen::check_block(made), "");

  // The steps are the last part of the block, so their start is counted back from the end.
  const std::size_t steps_at = made.size() - 3 * sizeof(screen::Step);
  // Wraps a change to the header as a damage function. The header is copied out, changed and
  // copied back, since the byte vector holds no BlockHeader object to refer to. The returned
  // function keeps its own copy of the change because it runs after this call has ended.
  const auto header = [](std::function<void(BlockHeader&)> change) {
    return [change](std::vector<std::byte>& b) {
      BlockHeader h;
      std::memcpy(&h, b.data(), sizeof h);
      change(h);
      std::memcpy(b.data(), &h, sizeof h);
    };
  };
  // Here i counts from 0 while the messages count from 1, so step(1, ...) is reported as script
  // step 2.
  const auto step = [steps_at](int i, std::function<void(screen::Step&)> change) {
    return [=](std::vector<std::byte>& b) {
      screen::Step s;
      std::memcpy(&s, b.data() + steps_at + i * sizeof s, sizeof s);
      change(s);
      std::memcpy(b.data() + steps_at + i * sizeof s, &s, sizeof s);
    };
  };
  // Pixels are one byte each and follow the header and the 25 * 80 cells. There are 25 * 8 * 640 =
  // 128000 of them, so i runs from 0 to 127999, and 64001 lies just past the middle.
  const auto pixel = [](std::size_t i, int value) {
    return [=](std::vector<std::byte>& b) { b[sizeof(BlockHeader) + 25 * 80 * sizeof(screen::Cell) + i] = std::byte(value); };
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::byte>&)> damage;
    // The whole text check_block must return, compared exactly; an empty one means the block must
    // be accepted.
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"cut short", [](auto& b) { b.resize(b.size() - 1); }, "its size is not the one it was made with"},
      {"shorter than a header", [](auto& b) { b.resize(8); }, "shorter than its header"},
      {"another magic", header([](BlockHeader& h) { h.magic[7] = '2'; }), "not a resident screen"},
      {"no rows", header([](BlockHeader& h) { h.screen.rows = 0; }), "no rows"},
      {"more rows than it holds", header([](BlockHeader& h) { h.screen.rows = 26; }), "its parts do not fill it"},
      {"more steps than it holds", header([](BlockHeader& h) { h.step_count = 0xFFFFFFFF; }),
       "its parts do not fill it"},
      {"a mouse flag of 2", header([](BlockHeader& h) { h.has_mouse = 2; }), "a flag that is neither set nor clear"},
      {"a screen flag of 255", header([](BlockHeader& h) { h.screen_up = 255; }),
       "a flag that is neither set nor clear"},
      {"the key ring's first slot beyond it", header([](BlockHeader& h) { h.input.key_first = 16; }),
       "a key ring out of bounds"},
      {"more keys than the ring holds", header([](BlockHeader& h) { h.input.key_count = 17; }),
       "a key ring out of bounds"},
      {"the mouse right of the screen", header([](BlockHeader& h) { h.input.mouse.x = 640; }),
       "the mouse off the screen"},
      {"the mouse below the screen", header([](BlockHeader& h) { h.input.mouse.y = 200; }), "the mouse off the screen"},
      {"a script position beyond its steps", header([](BlockHeader& h) { h.input.cursor.next = 4; }),
       "a script position beyond its steps"},
      {"a terminal flag of 7", header([](BlockHeader& h) { h.terminal.modes_saved = 7; }),
       "a terminal flag that is neither set nor clear"},
      {"the first pixel outside the palette", pixel(0, 16), "a pixel outside the palette"},
      {"a pixel in the middle outside it", pixel(64001, 0x80), "a pixel outside the palette"},
      {"the last pixel outside it", pixel(25 * 8 * 640 - 1, 0xF0), "a pixel outside the palette"},
      {"every pixel at the palette's top",
       [pixel](auto& b) {
         // Colour 15 in all pixels must pass, which pins the limit from the other side of the 16
         // refused above.
         for (std::size_t i = 0; i < 25 * 8 * 640; ++i) pixel(i, 15)(b);
       },
       ""},
      {"a step of no kind", step(0, [](screen::Step& s) { s.kind = static_cast<screen::StepKind>(9); }),
       "script step 1 is not one a script can hold"},
      {"a key code beyond a byte", step(0, [](screen::Step& s) { s.a = 256; }),
       "script step 1 is not one a script can hold"},
      {"a mouse step off the screen", step(1, [](screen::Step& s) { s.b = 200; }),
       "script step 2 is not one a script can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that damages do not add up and hide one another.
    std::vector<std::byte> b = made;
    c.damage(b);
    EXPECT_EQ(screen::check_block(b), c.fault);
  }
}

// A forged block handed to a program: it says so and runs on a screen of its
// own.
TEST(ResidentBlock, AProgramGivenADamagedBlockRunsOnAScreenOfItsOwn) {
  auto block = made_block();  // VSCREEN_STATE now names it, for the programs this test starts
  // Handed on as a start hands it to a program of the screen.
  ASSERT_EQ(::fcntl(block->descriptor(), F_SETFD, 0), 0);
  // This writes to the live block, not to a copy, because the started program must meet the
  // damage. The block holds only three steps.
  block->header().input.cursor.next = 0x7FFFFFFF;
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("doc.txt"), "one line\n");
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("prn")}};
  // VSCREEN_STATE is left out of this list on purpose: the program has to inherit it to find the
  // block.
  o.unset_env = {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
  const auto r = testsupport::run(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, o);
  EXPECT_EQ(r.exit_code, 0);
  // The text in brackets is the fault check_block gives for the script position case above, so
  // rewording it means changing both tests.
  EXPECT_EQ(r.err,
            "vscreen: the resident screen named by VSCREEN_STATE is damaged (a script position beyond its steps); "
            "this program gets a screen of its own\n");
  // The printed text shows that the program did its work after refusing the block, which the exit
  // code alone would not.
  EXPECT_NE(testsupport::read_file(dir.file("prn")).find("one line"), std::string::npos);
}

}  // namespace
