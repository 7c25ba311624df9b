// The built treeprt run headless with the printer stand-in writing to a
// file: the exact bytes printed, the exact standard output, exit codes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"

namespace {

using testsupport::TempDir;
using treefix::AppFiles;
using treefix::entry;
using treefix::outline_line;
using treefix::page;
using treefix::viewable;

// Result of one run. printer_used is kept apart from bytes because the tests of a run without
// output check that the printer file was not even created; an empty string could not tell that
// from a file of no bytes.
struct Printed {
  testsupport::RunResult run;
  bool printer_used = false;  // the printer file was created
  std::string bytes;          // as printed
  std::string masked;         // date stamps replaced by <date>
};

// Runs treeprt in `dir` on the application files of `app` named `name`.
Printed run_treeprt(const TempDir& dir, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) {
  // The printer file has a fixed name inside `dir`, so a second run in the same directory meets
  // the file the first one left. emplace leaves alone a key that the caller already put into env,
  // so a test may give its own value for these two.
  const std::string prn = dir.file("printer.out");
  env.emplace("VSCREEN_MODE", "headless");
  env.emplace("PRN", prn);
  Printed p;
  p.run = testsupport::run(testsupport::bin("treeprt"), args, {env, {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_STATE"}, dir.path()});
  p.printer_used = testsupport::exists(prn);
  if (p.printer_used) p.bytes = testsupport::read_file(prn);
  // Masking also tests: it checks the form of each header's stamp and that the headers of one run
  // agree, so a bad stamp is reported here, before a page is compared. Without a printer file it
  // gets an empty string and gives one back.
  p.masked = treefix::mask_date_stamps(p.bytes);
  return p;
}

// Lines for the entries `from` to `to`, both included, titled as add_menus does by default and
// placed at depth 0. The blank after the label belongs to the printed line. (1, 57) gives 57
// lines; a `from` above `to` gives none.
std::vector<std::string> top_level_lines(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back("M" + std::to_string(i) + " <Menu> ");
  return lines;
}

// A page has room for 57 entries, so the 58th opens a second page. page() expects 66 lines a page:
// two for the header and 64 more, here 57 entries and 7 empty lines, then 1 entry and 63 empty
// lines. The switch is tried on both sides of the name and must not change the print.
TEST(TreeprtProgram, FiftyEightTopLevelEntriesByHandAndSpawned) {
  AppFiles app;
  app.add_menus(58, 0);
  for (const auto& args : std::vector<std::vector<std::string>>{{"APP"}, {"APP", "/SPAWNED"}, {"/SPAWNED", "APP"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempDir dir;
    app.write(dir.file("APP"));
    const Printed p = run_treeprt(dir, args);
    EXPECT_EQ(p.run.exit_code, 0);
    EXPECT_EQ(p.run.out, "");
    EXPECT_EQ(p.masked, page(1, "APP", top_level_lines(1, 57)) + page(2, "APP", {"M58 <Menu> "}));
  }
}

TEST(TreeprtProgram, MessagesOnStandardOutputAndEveryEntryListed) {
  AppFiles app;
  app.viewables = {viewable(1, "Harbour", "not this"), viewable(2, "", "Fallback of two"), viewable(3, "Flagged", "", 0x40)};
  // The sign of the link picks the label: 0 is a menu, a negative one an external program, a
  // positive one the number of a viewable, whose title is then printed. One nonzero value in any
  // of the four hotspot places adds "Hotspot", which is why the nonzero place varies.
  app.hierarchy = {entry(0, "Main", {0, 0, 0, 1}), entry(1, ""), entry(2, "", {5, 0, 0, 0}), entry(7, ""),
                   entry(3, ""), entry(-4, "Game"), entry(-4, "Draw", {0, 1, 0, 0}), entry(0, "Tools")};
  // The records have the indexes 0 to 7, so 8 is the first one beyond the end. The unreadable
  // index stands once at the start, where no record was read before it, and once after record 6,
  // because the two cases print different things.
  app.outline = outline_line(9'999, 0)  // beyond the hierarchy file: a zero record
                + outline_line(0, 1) + outline_line(1, 2) + outline_line(2, 2) + outline_line(3, 3) +
                outline_line(4, 3) + outline_line(5, 1) + outline_line(6, 1) + outline_line(8, 0) +
                outline_line(7, 0);
  TempDir dir;
  app.write(dir.file("APP"));
  const Printed p = run_treeprt(dir, {"APP"});
  EXPECT_EQ(p.run.exit_code, 0);
  // The empty lines come from the climbs from depth 3 to 1 and from 1 to 0. The indentation is two
  // blanks a level, and a zero record prints as a menu without a title, which leaves just the
  // blank before the label.
  EXPECT_EQ(p.masked, page(1, "APP",
                           {
                               " <Menu> ",
                               "  Main <Menu,Hotspot> ",
                               "    Harbour <Viewable> ",
                               "    Fallback of two <Viewable,Hotspot> ",
                               "      Fallback of two <Viewable> ",  // link 7: no such viewable
                               "      Flagged <Viewable> ",
                               "",
                               "  Game <Ext Prog> ",
                               "  Draw <Ext Prog,Hotspot> ",
                               "",
                               "Draw <Ext Prog,Hotspot> ",  // index 8 beyond: the record before again
                               "Tools <Menu> ",
                           }));
  // Messages come in outline order. The read errors belong to indexes 9999 and 8. Of the three
  // linkage errors, two come from link 7, which matches no viewable, and one from viewable 3 with
  // its flag 40h; both entries are printed all the same.
  EXPECT_EQ(p.run.out,
            "ERROR trying to read HIERARCHY FILE\n\n"
            "error in Hierarchy - Viewable file linkage\n"
            "error in Hierarchy - Viewable file linkage\n"
            "error in Hierarchy - Viewable file linkage\n"
            "ERROR trying to read HIERARCHY FILE\n\n");
  EXPECT_EQ(p.run.err, "");
}

TEST(TreeprtProgram, AMissingFileEndsTheRunBeforeAnythingIsPrinted) {
  struct Case {
    // Extensions that keep their small letters; the others are renamed to capitals. With none
    // present the message names .qxv, which shows that this file is reported ahead of the other
    // two.
    std::vector<std::string> present;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "Can't open Demo.qxv\n\n"},
      {{".qxh", ".qxe"}, "Can't open Demo.qxv\n\n"},
      {{".qxv", ".qxe"}, "Can't open Demo.qxh\n\n"},
      {{".qxv", ".qxh"}, "Can't open Demo.qxe\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    AppFiles app;
    app.add_menus(3, 0);
    app.write(dir.file("Demo"));
    for (const std::string ext : {".qxv", ".qxh", ".qxe"}) {
      if (std::find(c.present.begin(), c.present.end(), ext) == c.present.end()) {
        // The same file with its extension in capitals is another file.
        std::filesystem::rename(dir.file("Demo" + ext), dir.file("Demo" + std::string(ext == ".qxv" ? ".QXV" : ext == ".qxh" ? ".QXH" : ".QXE")));
      }
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"Demo"}, {"Demo", "/SPAWNED"}}) {
      const Printed p = run_treeprt(dir, args);
      EXPECT_EQ(p.run.exit_code, 10);
      EXPECT_EQ(p.run.out, c.message);
      // Both runs share the directory, so this also fails in the second run if the first one left
      // a printer file behind.
      EXPECT_FALSE(p.printer_used);
    }
  }
}

TEST(TreeprtProgram, WhatIsNotAFileIsOneThatCannotBeOpenedAtOnce) {
  // A FIFO would hold the open until a writer came; a directory or a device
  // holds no application data.
  struct Case {
    std::string ext;
    // Puts something other than a regular file at the given path. An ASSERT inside leaves just
    // this function, not the test, so a failed mkfifo is reported and the run still follows.
    std::function<void(const std::string&)> lay;
  };
  const std::vector<Case> cases = {
      {".qxv", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {".qxh", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {".qxe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {".qxe", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {".qxh", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    TempDir dir;
    AppFiles app;
    app.add_menus(3, 0);
    app.write(dir.file("Demo"));
    // The regular file must go first: mkfifo, create_directory and create_symlink all fail on a
    // name that is taken.
    std::filesystem::remove(dir.file("Demo" + c.ext));
    c.lay(dir.file("Demo" + c.ext));
    const Printed p = run_treeprt(dir, {"Demo"});
    // Checked ahead of the exit code, so that a run which hung on the open is reported as such and
    // not just as a wrong code.
    EXPECT_FALSE(p.run.timed_out);
    EXPECT_EQ(p.run.exit_code, 10);
    EXPECT_EQ(p.run.out, "Can't open Demo" + c.ext + "\n\n");
    EXPECT_FALSE(p.printer_used);
  }
}

TEST(TreeprtProgram, AWrongCommandLineGivesTheUsageMessage) {
  // The usage message shows the program's resolved path, so symbolic links and dot parts are
  // resolved here too. canonical throws if the program does not exist.
  const std::string self = std::filesystem::canonical(testsupport::bin("treeprt")).string();
  // No name, two names and three names are refused. "/spawned" in small letters is refused along
  // with them, since the switch is known in capitals alone.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"A", "B"}, {"/spawned", "APP"}, {"A", "B", "C"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempDir dir;
    const Printed p = run_treeprt(dir, args);
    EXPECT_EQ(p.run.exit_code, 1);
    EXPECT_EQ(p.run.out, "SYNTAX:   " + self + " <FILENAME>\n\n");
    EXPECT_FALSE(p.printer_used);
  }
}

TEST(TreeprtProgram, AnEmptyOutlinePrintsNothingAtAll) {
  TempDir dir;
  AppFiles app;
  // The hierarchy has a record but the outline does not refer to it. What is printed follows the
  // outline, so this record must not bring up a page or even the printer file.
  app.hierarchy = {entry(0, "Unlisted")};
  app.write(dir.file("APP"));
  const Printed p = run_treeprt(dir, {"APP"});
  EXPECT_EQ(p.run.exit_code, 0);
  EXPECT_EQ(p.run.out, "");
  EXPECT_FALSE(p.printer_used);
}

TEST(TreeprtProgram, HeaderNamesPageNumbersAndTheDateStampInAnyLocale) {
  TempDir dir;
  AppFiles app;
  // 11 * 57 + 1 = 628 entries fill eleven pages and put one entry on the twelfth, so page numbers
  // of one and of two digits both occur.
  app.add_menus(11 * 57 + 1, 0);
  // The names lie on both sides of the field width of 8: "AB" is padded with six blanks, while
  // names of 9 and more characters are printed whole and push the stamp to the right.
  for (const std::string name : {"AB", "NINECHARS", "A_LONGER_NAME_PRINTED_WHOLE"}) {
    SCOPED_TRACE(name);
    app.write(dir.file(name));
    // The directory is reused for each name, and old bytes would pass for new ones if a later run
    // printed nothing. Removing a file that is not there, as in the first round, is no error.
    std::filesystem::remove(dir.file("printer.out"));
    const Printed p = run_treeprt(dir, {name}, {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}, {"TZ", "UTC"}});
    const auto lines = treefix::split_crlf(p.bytes);
    ASSERT_EQ(lines.size(), 12u * 66u);
    std::string padded = name;
    if (padded.size() < 8) padded.append(8 - padded.size(), ' ');
    const std::string rest = " Application: " + padded + "  ";
    // Each page takes 66 lines, so the header of page 7 is at 6 * 66 = 396. The stamp is cut off
    // by its 25 characters counted from the end, because the name before it varies in length.
    for (const auto& [index, page] : std::vector<std::pair<int, std::string>>{{0, "1  "}, {6, "7  "}, {11, "12 "}}) {
      const std::string& header = lines[static_cast<std::size_t>(index) * 66];
      EXPECT_EQ(header.substr(0, header.size() - 25), "Page " + page + rest);
      EXPECT_TRUE(treefix::is_date_stamp(header.substr(header.size() - 25))) << header;
    }
  }
}

TEST(TreeprtProgram, LinesOutsideTheIndentationAndAPieceOfALongLine) {
  TempDir dir;
  AppFiles app;
  app.add_menus(4, 0, "E");
  // The second line is 4 + 105 + 4 + 1 = 114 characters long. Its first 109 give entry E2 at the
  // deepest indentation; the other 5 are read as an entry of their own, E3 at depth 0, and this
  // climb brings the empty line in the print.
  app.outline = outline_line(0, 40)                                          // depth 40: 78 blanks
                + treefix::code(1) + std::string(105, '.') + treefix::code(2) + ".\r\n"  // 114: 109 and 5
                + "\r\n"                                                     // no entry
                + outline_line(3, 1);
  app.write(dir.file("APP"));
  const Printed p = run_treeprt(dir, {"APP"});
  const std::string deepest(78, ' ');
  EXPECT_EQ(p.masked, page(1, "APP", {deepest + "E1 <Menu> ", deepest + "E2 <Menu> ", "", "E3 <Menu> ", "  E4 <Menu> "}));
  // The message counts lines of the file, not pieces: the long second line was read in two pieces,
  // yet the empty line after it is still number 3. It prints nothing on the page.
  EXPECT_EQ(p.run.out, "error in Hierarchy outline - line 3 too short for an entry\n");
}

// ---- with the screen stand-in's input script and trace --------------------

TEST(TreeprtProgram, EscapeAndTheMouseCancelBeforeTheNextEntry) {
  struct Case {
    std::string script;
    // With two reads an entry, "polls 6" lets three entries through and the key stops the fourth.
    int printed;  // entries printed before the cancel; 5 = no cancel
  };
  // Each entry's poll is two input reads (the mouse, the key test) while no
  // key is waiting.
  const std::vector<Case> cases = {
      {"key 27\n", 0},
      {"polls 6\nkey 27\n", 3},
      {"key 65\n", 5},             // taken, no effect
      {"key 65\nkey 27\n", 1},     // 65 was taken, so the Escape behind it comes
      {"key 0 27\n", 5},           // an extended key whose scan code is 27
      {"mouse 600 190 1\n", 0},
      {"polls 4\nmouse 632 196 1\n", 2},
      {"mouse 600 190 0\n", 5},    // inside, no button
      {"mouse 567 190 1\n", 5},    // a button, outside
  };
  AppFiles app;
  app.add_menus(5, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    app.write(dir.file("APP"));
    testsupport::write_file(dir.file("script"), c.script);
    const Printed p = run_treeprt(dir, {"APP", "/SPAWNED"}, {{"VSCREEN_SCRIPT", dir.file("script")}});
    EXPECT_EQ(p.run.exit_code, 0);
    EXPECT_EQ(p.run.out, "");
    // A cancel at the first poll comes before the printer is opened, so there is no file. After a
    // later cancel the begun page is still filled to its full length, which page() expects.
    if (c.printed == 0) {
      EXPECT_FALSE(p.printer_used);
    } else {
      EXPECT_EQ(p.masked, page(1, "APP", top_level_lines(1, c.printed)));
    }
  }
}

TEST(TreeprtProgram, TheDriverCallsAsTraced) {
  AppFiles app;
  app.add_menus(2, 0);
  // The calls both ways of starting have in common. Size 20d0 is 8400 = 35 * 6 * 8 * 5: the
  // window's 35 columns and 6 rows, 8 and the 5 answered in si. The two 62 lines are the polls of
  // the two entries, and 1D names the same rectangle as 20.
  const std::string start =
      "treeprt 77\n"
      "treeprt 23 -> ah=1e al=50 si=0005 cx=00f0 dx=0001 bx=0000\n"
      "treeprt A4 -> cl=01 dl=00 dh=01 bh=00 ch=02 al=01 ah=00 bl=09\n"
      "treeprt A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09\n"
      "treeprt 2D bh=00 bl=00\n"
      "treeprt 42 al=00\n"
      "treeprt 2E size=20d0\n"
      "treeprt 20 bh=08 bl=00 cx=0023 dx=0006\n"
      "treeprt 47 bh=0a bl=0b dh=00 text=\"Printing: ...\"\n"
      "treeprt C2 bh=1c bl=46 dl=00 al=08 text=\" Escape \"\n"
      "treeprt 62 -> cx=0000 dx=0000 al=00 bh=00 bl=00\n"
      "treeprt 62 -> cx=0000 dx=0000 al=00 bh=00 bl=00\n"
      "treeprt A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09\n"
      "treeprt 1D bh=08 bl=00 cx=0023 dx=0006\n";
  for (const bool spawned : {false, true}) {
    SCOPED_TRACE(spawned ? "spawned" : "by hand");
    TempDir dir;
    app.write(dir.file("APP"));
    const Printed p = run_treeprt(dir, spawned ? std::vector<std::string>{"/SPAWNED", "APP"} : std::vector<std::string>{"APP"},
                                  {{"VSCREEN_TRACE", dir.file("trace")}, {"VSCREEN_ROWS", "30"}, {"VSCREEN_DUMP", dir.file("dump")}});
    EXPECT_EQ(p.run.exit_code, 0);
    // Started by hand, the program makes three more calls before the common part and one after it.
    // When spawned it must leave these out.
    EXPECT_EQ(testsupport::read_file(dir.file("trace")),
              spawned ? start : "treeprt 07\ntreeprt 03 al=00\ntreeprt 79\n" + start + "treeprt 09 -> ax=0000\n");
    // The window is gone; the Escape button stays where it was drawn, on
    // row R - 2, its label one cell in from column 70.
    const std::string dump = testsupport::read_file(dir.file("dump"));
    EXPECT_EQ(dump.find("Printing"), std::string::npos);
    // A dumped row is 80 cells and a line end, 81 characters. With 30 rows the button is on row
    // 28, so its label starts at 28 * 81 + 71 = 2339.
    EXPECT_EQ(dump.find(" Escape "), 28u * 81u + 71u) << dump;
  }
}

}  // namespace
