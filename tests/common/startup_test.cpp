// The start-up convention: argument rule, usage messages, path split, the
// driver calls of take-over and hand-back, and the register layout of the
// colour functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/arguments.h"
#include "common/colours.h"
#include "common/escape_button.h"
#include "common/program_path.h"
#include "common/save_buffer.h"
#include "common/screen_driver.h"
#include "common/take_over.h"
#include "tests/support/recording_driver.h"
#include "tests/support/run.h"

namespace {

using testsupport::RecordingDriver;

// argv starts with the program's own name and count includes it, so one remaining argument gives a
// count of 2, the one count for which the rows expect a name.
struct RuleCase {
  std::vector<const char*> argv;
  bool spawned;
  int count;
  const char* name;
};

TEST(ArgumentRule, MarkerBeforeOrAfterAndTheOddCases) {
  // The marker is taken out when exactly two arguments follow the program name: the count drops
  // from 3 to 2 and the other argument is the name. Two markers both go, leaving 1 and no name. A
  // marker on its own counts as a name, and with three arguments nothing is removed. The match is
  // case-sensitive.
  const std::vector<RuleCase> cases = {
      {{"p", "/SPAWNED", "DEMO"}, true, 2, "DEMO"},
      {{"p", "DEMO", "/SPAWNED"}, true, 2, "DEMO"},
      {{"p", "/spawned", "DEMO"}, false, 3, ""},
      {{"p", "/SPAWNED", "/SPAWNED"}, true, 1, ""},
      {{"p", "/SPAWNED"}, false, 2, "/SPAWNED"},
      {{"p"}, false, 1, ""},
      {{"p", "DEMO"}, false, 2, "DEMO"},
      {{"p", "A", "B"}, false, 3, ""},
      {{"p", "A", "B", "C"}, false, 4, ""},
      {{"p", "/SPAWNED", "DEMO", "/SPAWNED"}, false, 4, ""},
  };
  for (const auto& c : cases) {
    const auto a = common::apply_argument_rule(static_cast<int>(c.argv.size()), c.argv.data());
    SCOPED_TRACE(std::to_string(c.argv.size()) + " args, first " + (c.argv.size() > 1 ? c.argv[1] : "-"));
    EXPECT_EQ(a.spawned, c.spawned);
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.application_name, c.name);
  }
}

TEST(ProgramPathSplit, DirectoryAndBaseName) {
  struct Case {
    std::string arg0, dir, base;
  };
  // A directory of 302 characters and a name of 40 must both come through uncut.
  const std::string long_dir = "/" + std::string(300, 'd') + "/";
  const std::string long_name(40, 'n');
  const std::vector<Case> cases = {
      {"/opt/tools/prog.exe", "/opt/tools/", "prog"},
      {"/prog.exe", "/", "prog"},
      {"/usr/bin/dispset", "/usr/bin/", "dispset"},
      {"prog.exe", "", "prog"},
      {"/a.b/prog", "/a.b/", "prog"},
      {"/x/archive.tar.gz", "/x/", "archive.tar"},
      {long_dir + long_name + ".exe", long_dir, long_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg0);
    // The path is cut after its last slash, and the ending goes from the last dot of the base
    // name: archive.tar.gz keeps archive.tar, while the dot in /a.b/ has no effect.
    const auto p = common::split_program_path(c.arg0);
    EXPECT_EQ(p.directory, c.dir);
    EXPECT_EQ(p.base_name, c.base);
  }
}

TEST(Bindings, ColourRegistersInTheirOddOrder) {
  RecordingDriver d;
  // Eight different values, so that two swapped registers can't go unnoticed.
  drv::fa3_set_colours({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(d.calls.size(), 1u);
  const auto& r = d.calls[0].in;
  EXPECT_EQ(r.ah(), 0xA3);
  EXPECT_EQ(r.cl(), 1);
  EXPECT_EQ(r.dl(), 2);
  EXPECT_EQ(r.dh(), 3);
  EXPECT_EQ(r.bh(), 4);
  EXPECT_EQ(r.ch(), 5);
  EXPECT_EQ(r.al(), 6);
  // The seventh colour travels in the high byte of si, and the low byte repeats the sixth, which
  // is also in al: 7 * 256 + 6 = 1798.
  EXPECT_EQ(r.si, 7 * 256 + 6);
  EXPECT_EQ(r.bl(), 8);
  // The recorder keeps the colours it was given, so reading them back checks that both directions
  // use the same register order.
  EXPECT_EQ(drv::fa4_get_colours(), (drv::Colours{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Bindings, InputRegistersAsTheTableGivesThem) {
  RecordingDriver d;
  drv::f47_text(10, 11, "Printing:");
  drv::fc2_button(23, 70, " Escape ");
  drv::f1e_wait(23, 70, 2, 10);
  drv::f49_rectangle(-1, 2, 3, 4);
  drv::f54_fill(100, 50);
  ASSERT_EQ(d.calls.size(), 5u);
  // Row 10 goes in the high byte and column 11 in the low byte, giving 0x0A0B.
  EXPECT_EQ(d.calls[0].in.bx, 0x0A0B);
  EXPECT_EQ(d.calls[0].in.dh(), 0);
  EXPECT_EQ(d.calls[0].text, "Printing:");
  EXPECT_EQ(d.calls[1].in.bx, (23 << 8) | 70);
  EXPECT_EQ(d.calls[1].in.dl(), 0);
  // al carries the length of the label, and the blanks around it count: " Escape " is 8.
  EXPECT_EQ(d.calls[1].in.al(), 8);
  const auto& w = d.calls[2].in;
  // The wait takes its position in dx, not in bx as the text and button calls do; the caller
  // doesn't supply the values expected in bx, cx and al.
  EXPECT_EQ(w.dx, (23 << 8) | 70);
  EXPECT_EQ(w.bx, 0x0101);
  EXPECT_EQ(w.cx, 0x0101);
  EXPECT_EQ(w.al(), 1);
  EXPECT_EQ(w.si, 2);
  EXPECT_EQ(w.di, 10);
  // A coordinate of -1 must arrive as the 16-bit pattern 0xFFFF.
  EXPECT_EQ(d.calls[3].in.bx, 0xFFFF);
  EXPECT_EQ(d.calls[4].in.di, 100);
  EXPECT_EQ(d.calls[4].in.si, 50);
}

TEST(TakeOver, NotSpawnedStartsTheScreenSpawnedTouchesNothing) {
  {
    RecordingDriver d;
    common::take_over_screen(false);
    common::hand_back_screen(false);
    // Taking over makes the first three calls and handing back the last one, 0x09.
    EXPECT_EQ(d.functions(), (std::vector<std::uint8_t>{0x07, 0x03, 0x79, 0x09}));
    EXPECT_EQ(d.calls[1].in.al(), 0);
  }
  {
    RecordingDriver d;
    // With false as the second argument 0x79 is left out, which lets a program make that call
    // later, once its form is drawn.
    common::take_over_screen(false, false);
    EXPECT_EQ(d.functions(), (std::vector<std::uint8_t>{0x07, 0x03}));
  }
  {
    RecordingDriver d;
    common::take_over_screen(true);
    common::hand_back_screen(true);
    EXPECT_TRUE(d.calls.empty());
  }
}

TEST(SavedColours, ReadInstallRestore) {
  RecordingDriver d;
  d.colours = {3, 3, 3, 3, 3, 3, 3, 3};
  common::SavedColours saved(common::kDefaultColours);
  EXPECT_EQ(d.colours, common::kDefaultColours);
  saved.restore();
  EXPECT_EQ(d.colours, (std::array<std::uint8_t, 8>{3, 3, 3, 3, 3, 3, 3, 3}));
  // The constructor reads the old colours before it installs the new ones; in the other order
  // there would be nothing left to restore.
  EXPECT_EQ(d.functions(), (std::vector<std::uint8_t>{0xA4, 0xA3, 0xA3}));
}

TEST(SaveBuffer, SizeTakenIn16BitsAndHandedOver) {
  RecordingDriver d;
  common::SaveBuffer fileprt_window(48, 6, 5);
  // One unit of the factor is 48 * 6 * 8 = 2304 bytes, so five of them make 11520.
  EXPECT_EQ(fileprt_window.size(), 2304u * 5);
  fileprt_window.hand_over();
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0].function, 0x2E);
  EXPECT_EQ(d.calls[0].in.es_si_size, 2304u * 5);
  // A factor large enough to overflow 16 bits wraps, as it did on DOS.
  common::SaveBuffer wrapped(80, 7, 20);
  // 80 * 7 * 8 * 20 is 89600, which leaves 24064 after the wrap.
  EXPECT_EQ(wrapped.size(), (80u * 7 * 8 * 20) & 0xFFFF);
}

TEST(SaveBuffer, HoldsTheWindowOnlyWhenItsSizeNeitherWrappedNorIsZero) {
  // holds is expected when width * height * 8 * factor lies between 1 and 65535. The size alone
  // can't show this, since a wrapped size looks like that of a small block.
  struct Case {
    unsigned width, height, factor;
    bool holds;
  };
  const Case cases[] = {
      {80, 7, 14, true},   // appbuild's box: 62720 bytes
      {80, 7, 15, false},  // 67200 wraps to 1664
      {48, 6, 28, true},   // fileprt's window: 64512
      {48, 6, 29, false},  // 66816 wraps to 1280
      {35, 6, 39, true},   // treeprt's window: 65520
      {35, 6, 40, false},  // 67200 wraps to 1664
      {32, 32, 64, false},  // 65536 wraps to 0
      {48, 6, 0, false},   // an empty block
  };
  for (const Case& c : cases) {
    const common::SaveBuffer b(c.width, c.height, c.factor);
    EXPECT_EQ(b.holds_window(), c.holds) << c.width << " x " << c.height << " x 8 x " << c.factor;
  }
}

TEST(EscapeButton, ClickableArea) {
  // On 25 rows: 568..632 by 184..196.
  EXPECT_TRUE(common::inside_escape_button(25, 568, 184));
  // The far corner still belongs to the area: both limits are inclusive, and y = 197 is already
  // outside.
  EXPECT_TRUE(common::inside_escape_button(25, 632, 196));
  EXPECT_FALSE(common::inside_escape_button(25, 567, 190));
  EXPECT_FALSE(common::inside_escape_button(25, 600, 197));
  // Five more rows of 8 pixels move the area down by 40, so its top edge is now 224.
  EXPECT_TRUE(common::inside_escape_button(30, 600, 224));
}

// The usage path of every program, run for real: the message byte for byte on
// standard output, exit code 1, nothing else.
TEST(UsageMessage, EveryProgramEveryWrongCommandLine) {
  struct Program {
    std::string name;
    bool whole_path;
    std::string ends;
  };
  const std::vector<Program> programs = {
      {"fileprt", true, "\r\n\r\n"}, {"treeprt", true, "\n\n"}, {"dispset", false, "\n\n"}, {"appbuild", false, "\n\n"}};
  // Each of these leaves no single application name: the lower-case word is an ordinary argument,
  // and a pair of markers uses itself up.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"/spawned", "DEMO"}, {"/SPAWNED", "/SPAWNED"}, {"A", "B"}, {"A", "B", "C"}};
  testsupport::TempDir dir;
  for (const auto& p : programs) {
    const std::string path = testsupport::bin(p.name);
    // Two of the programs show their full path, and canonical gives it with symbolic links
    // resolved, so a linked build directory is compared in its resolved form.
    const std::string shown = p.whole_path ? std::filesystem::canonical(path).string() : p.name;
    for (const auto& args : wrong) {
      SCOPED_TRACE(p.name + " with " + std::to_string(args.size()) + " args");
      testsupport::RunOptions o;
      o.cwd = dir.path();
      o.env["VSCREEN_MODE"] = "headless";
      const auto r = testsupport::run(path, args, o);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "SYNTAX:   " + shown + " <FILENAME>" + p.ends);
    }
  }
}

}  // namespace
