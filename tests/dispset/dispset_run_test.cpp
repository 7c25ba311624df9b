// The built dispset run headless on the screen stand-in with input scripts:
// exit codes, the application definitions file byte for byte, the trace of
// driver calls and the text dump of the form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dispset/settings_file.h"
#include "tests/dispset/harness.h"
#include "tests/support/run.h"

namespace {

using dispset_test::bytes_of;
using dispset_test::ClosedDirectory;
using dispset_test::distinct_set;
using dispset_test::RecordSet;
using testsupport::read_file;
using testsupport::write_file;

// A newline at the end of the text adds no empty last line, and empty text gives an empty vector.
// The tests that compare a dump with exactly 25 or 30 rows depend on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The span only views the string's bytes and must not outlive them. Passing a temporary, as the
// tests do with read_file, works because it lives until the call has returned.
RecordSet set_of(const std::string& bytes) {
  return dispset::decode_set(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A program directory with dispset in it, and a working directory beside it
// where the application lives.
struct Headless {
  // The member dir is declared last but is constructed before this body runs, so programs() and
  // work() can already build their paths on it.
  Headless() {
    std::filesystem::create_directory(programs());
    std::filesystem::create_directory(work());
    testsupport::copy_program("dispset", programs());
  }
  std::string programs() const { return dir.file("bin"); }
  std::string work() const { return dir.file("work"); }
  // The tests pass DEMO without a directory, so the program looks for this file in its working
  // directory, which run() sets to work().
  std::string qxg() const { return work() + "/DEMO.qxg"; }
  std::string cfg() const { return programs() + "/dispset.cfg"; }

  // Runs the program once to its end and returns its exit code and output; dump() and trace() then
  // read the files it left. By default it starts as a spawned program, so Escape gives 241 rather
  // than 0.
  testsupport::RunResult run(const std::string& script, std::map<std::string, std::string> env = {},
                             std::vector<std::string> args = {"DEMO", "/SPAWNED"}) {
    write_file(dir.file("script"), script);
    testsupport::RunOptions o;
    o.cwd = work();
    // Settings in the environment of whoever starts the tests would change the rows, the mouse or
    // the display and with them the expected dumps, so they are taken away.
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_PNG"};
    o.env = {{"VSCREEN_MODE", "headless"},
             {"VSCREEN_SCRIPT", dir.file("script")},
             {"VSCREEN_TRACE", dir.file("trace")},
             {"VSCREEN_DUMP", dir.file("dump")}};
    // The caller's entries go in after the defaults and so win over them. VSCREEN_ROWS is also on
    // the unset list, yet a value given here still reaches the program, as the 30-row test needs.
    for (auto& [k, v] : env) o.env[k] = v;
    // A fixture can run the program more than once; with the old file gone, what trace() reads
    // belongs to the latest run.
    std::filesystem::remove(dir.file("trace"));
    return testsupport::run(programs() + "/dispset", args, o);
  }
  std::vector<std::string> dump() const { return lines_of(read_file(dir.file("dump"))); }
  std::vector<std::string> trace() const { return lines_of(read_file(dir.file("trace"))); }

  testsupport::TempDir dir;
};

// A key step gives the character code, then the scan code: 9 15 is Tab, 13 28 Enter, and 0 80 the
// Down arrow, which has no character. With a mouse the cursor starts on Generate, so the first Tab
// goes to Monitor Type, the second comes back, and Enter presses the button.
constexpr const char* kTabTabEnter = "key 9 15\nkey 9 15\nkey 13 28\n";
constexpr const char* kEsc = "key 27 1\n";

// Slot 1 editable and record 0 on it, as the Lightred runs need.
RecordSet editable_set() {
  // Bit k of the mask makes the colours of slot k editable, so 0b10 opens slot 1, the one for CGA.
  RecordSet s = distinct_set(0b0000'0010);
  return s;
}

TEST(Headless, TextDumpOfTheFormAfterStart) {
  Headless h;
  const auto r = h.run(kEsc);
  ASSERT_EQ(r.exit_code, 241) << r.err;
  // No .qxg file exists here, so the form shows the built-in record: CGA, with its colours locked,
  // which puts the notice where the colour choices would be. Rows count from 0.
  const std::vector<std::pair<int, std::string>> rows = {
      {0, "                               Runtime Definitions"},
      {2, "             Monitor Definition:                     Monitor Choices:"},
      {4, "              Monitor Type: CGA                 CGA           MGA"},
      {5, "                                                EGA           VGA"},
      {6, "             Color Definitions:                 HGA           ATT"},
      {8, "          Panel background: Black                    Color choices:"},
      {10, "         Button background: Black"},
      {11, "                                                  Only the current color"},
      {12, "             Button border: White"},
      {13, "                                                definitions are avialable"},
      {14, "        Window/Button Text: White"},
      {15, "                                                   for this monitor type"},
      {16, "       Report window title: White"},
      {18, "      Report window border: White"},
      {21, "         Show user defined buttons on .PCX panel:  YES  NO"},
      {23, "                                         Generate    Undo    Defaults   Escape"},
  };
  // Each text replaces as many blanks as it is long, so every row stays 80 wide and rows not
  // listed must be blank.
  std::vector<std::string> want(25, std::string(80, ' '));
  for (const auto& [row, text] : rows) want[static_cast<std::size_t>(row)].replace(0, text.size(), text);
  EXPECT_EQ(h.dump(), want);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Headless, StartAndEndInTheTrace) {
  for (bool spawned : {true, false}) {
    SCOPED_TRACE(spawned ? "spawned" : "by hand");
    Headless h;
    const auto r = h.run(kEsc, {}, spawned ? std::vector<std::string>{"/SPAWNED", "DEMO"} : std::vector<std::string>{"DEMO"});
    ASSERT_EQ(r.exit_code, spawned ? 241 : 0) << r.err;
    const auto t = h.trace();
    std::vector<std::string> head;
    // A program started by hand sets up the screen itself; a spawned one finds it ready and begins
    // with 23h.
    if (!spawned) head = {"dispset 07", "dispset 03 al=00"};
    head.push_back("dispset 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000");
    // One line of 80 blanks is written to each row, with the row number in bh. The expected line
    // takes 117 bytes with its terminator, so it fits the buffer.
    for (int row = 0; row < 25; ++row) {
      char line[160];
      std::snprintf(line, sizeof line, "dispset 47 bh=%02x bl=00 dh=00 text=\"%s\"", row, std::string(80, ' ').c_str());
      head.push_back(line);
    }
    // These registers are read by A4 at the start and must come back unchanged in the last A3. The
    // A3 at the start differs from them in ch alone, 00 instead of 02. The ah value that A4
    // returns goes back as the high byte of si.
    const std::string saved = "cl=01 dl=00 dh=01 bh=00 ch=02 al=01";
    head.push_back("dispset A4 -> " + saved + " ah=00 bl=09");
    head.push_back("dispset A3 cl=01 dl=00 dh=01 bh=00 ch=00 al=01 si=0001 bl=09");
    head.push_back("dispset 2D bh=00 bl=00");
    head.push_back("dispset AA");
    // The slice below would run past the end of a shorter trace, so the length has to be
    // established first.
    ASSERT_GE(t.size(), head.size() + 10);
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

    // After the form: 79h when by hand, 77h, the cursor on Generate, the
    // probe; then Esc moves the cursor to Escape and presses it.
    std::vector<std::string> tail;
    if (!spawned) tail.push_back("dispset 79");
    // In decimal, 0E highlights row 23, column 40, 10 wide and 2 high: the Generate button. 7A
    // puts the pointer on its centre, x = (40 + 5) * 8 = 360 and y = 190, and 62 reads that
    // position back with no button down.
    tail.insert(tail.end(), {"dispset 77", "dispset 0E bh=17 bl=28 cx=000a dx=0002", "dispset 7A cx=0168 dx=00be",
                             "dispset 62 -> cx=0168 dx=00be al=00 bh=00 bl=00"});
    const auto at = std::find(t.begin(), t.end(), tail.front());
    ASSERT_NE(at, t.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(tail.size())), tail);
    // The same 0E call sets a highlight and lifts it. The first lifts it from Generate, the second
    // sets it on Escape at column 70, and after the pointer has moved to x = 600 the third belongs
    // to the press. Colours go back before the final 78 or 09.
    std::vector<std::string> end = {"dispset 0E bh=17 bl=28 cx=000a dx=0002", "dispset 0E bh=17 bl=46 cx=000a dx=0002",
                                    "dispset 7A cx=0258 dx=00be", "dispset 0E bh=17 bl=46 cx=000a dx=0002",
                                    "dispset 42 al=00", "dispset A3 " + saved + " si=0001 bl=09",
                                    spawned ? "dispset 78" : "dispset 09 -> ax=0000"};
    ASSERT_GE(t.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(t.end() - static_cast<std::ptrdiff_t>(end.size()), t.end()), end);
  }
}

TEST(Headless, TabTabEnterGeneratesEscapeWritesNothing) {
  // code and written are separate because 0 doesn't show how the form was left: Escape gives 241
  // when spawned but 0 when started by hand.
  struct Case {
    const char* script;
    bool spawned;
    int code;
    bool written;
  };
  for (const Case c : {Case{kTabTabEnter, true, 0, true}, Case{kTabTabEnter, false, 0, true},
                       Case{kEsc, true, 241, false}, Case{"key 9 15\nkey 80 0\nkey 27 1\n", true, 241, false}}) {
    SCOPED_TRACE(std::string(c.script) + (c.spawned ? " spawned" : " by hand"));
    Headless h;
    RecordSet qxg = distinct_set();
    qxg[0].text_color = 3;  // Generate stores it into slot 1
    write_file(h.qxg(), bytes_of(qxg));
    const auto r = h.run(c.script, {}, c.spawned ? std::vector<std::string>{"DEMO", "/SPAWNED"} : std::vector<std::string>{"DEMO"});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    // In the other edited fields record 0 already agrees with slot 1, so text_color is the one
    // difference that Generate can make to the file.
    RecordSet want = qxg;
    if (c.written) want[1].text_color = 3;
    EXPECT_EQ(read_file(h.qxg()), bytes_of(want));
    // No temporary file may be left beside the settings, whether or not they were written.
    EXPECT_FALSE(testsupport::exists(h.qxg() + ".new"));
    // The display defaults lie beside the program, not in the working directory.
    EXPECT_EQ(read_file(h.cfg()).size(), 126u);
    EXPECT_FALSE(testsupport::exists(h.work() + "/dispset.cfg"));
  }
}

TEST(Headless, ButtonsFollowTheRowCount) {
  Headless h;
  // The buttons sit on the second row from the bottom. With 30 rows that is row 28, and y = 230
  // falls in it, since 230 / 8 = 28 with a remainder. The steps press and release Generate.
  const auto r = h.run("polls 1\nmouse 360 230 1\nmouse 360 230 0\n", {{"VSCREEN_ROWS", "30"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // There was no file before the run, so Generate has created it with a complete set of 126 bytes.
  EXPECT_EQ(read_file(h.qxg()).size(), 126u);
  const auto d = h.dump();
  ASSERT_EQ(d.size(), 30u);
  EXPECT_EQ(d[28].substr(40, 40), " Generate    Undo    Defaults   Escape  ");
}

TEST(Headless, AColourFieldThenLightred) {
  Headless h;
  // Slot 1 has to be editable, or the clicks on the field and the colour would be ignored.
  write_file(h.qxg(), bytes_of(editable_set()));
  // Panel background, Lightred, then Generate, all with the mouse.
  const auto r = h.run(
      "polls 1\n"
      "mouse 172 67 1\nmouse 172 67 0\n"
      "mouse 544 115 1\nmouse 544 115 0\n"
      "mouse 360 190 1\nmouse 360 190 0\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Row 14 holds the choice that was clicked, but the picked name is shown in the field's own row,
  // 8, padded to 12 columns so that a longer old name leaves nothing behind.
  EXPECT_EQ(h.dump()[8].substr(28, 12), "Lightred    ");
  const RecordSet out = set_of(read_file(h.qxg()));
  // Lightred is colour 12. It goes into record 0, the current settings, and into the slot of the
  // current monitor type.
  EXPECT_EQ(out[0].panel_background, 12);
  EXPECT_EQ(out[1].panel_background, 12);
  EXPECT_EQ(read_file(h.qxg()).substr(18, 3), bytes_of(editable_set()).substr(18, 3));
}

TEST(Headless, AMonitorChoiceBringsUpItsSlotAndSwapsNoticeAndChoices) {
  const std::vector<std::string> choices = {
      "Black         Gray        ", "Blue          Lightblue   ", "Green         Lightgreen  ",
      "Cyan          Lightcyan   ", "Red           Lightred    ", "Magenta       Lightmagenta",
      "Brown         Lightyellow ", "White         Brightwhite "};
  const std::vector<std::string> notice = {
      std::string(26, ' '), "  Only the current color  ", std::string(26, ' '), "definitions are avialable ",
      std::string(26, ' '), "   for this monitor type  ", std::string(26, ' '), std::string(26, ' ')};
  // In distinct_set the panel colour of slot k is k, so Green (2) proves that EGA's slot is shown
  // and Blue (1) that CGA's is. The second case goes to EGA and back, which must bring the notice
  // back over the colour choices.
  struct Case {
    const char* clicks;
    const char* monitor;
    const char* panel;
    const std::vector<std::string>* lines;
  };
  for (const Case c : {Case{"mouse 432 44 1\nmouse 432 44 0\n", "EGA         ", "Green       ", &choices},
                       Case{"mouse 432 44 1\nmouse 432 44 0\nmouse 432 36 1\nmouse 432 36 0\n", "CGA         ",
                            "Blue        ", &notice}}) {
    SCOPED_TRACE(c.monitor);
    Headless h;
    write_file(h.qxg(), bytes_of(distinct_set(0b0000'0100)));  // only EGA's slot editable
    // A key that arrives in the pass of a click moves the pointer before the
    // click acts: Esc waits for the pass to end.
    const auto r = h.run(std::string("polls 1\n") + c.clicks + "polls 2\n" + kEsc);
    ASSERT_EQ(r.exit_code, 241) << r.err;
    const auto d = h.dump();
    EXPECT_EQ(d[4].substr(28, 12), c.monitor);
    EXPECT_EQ(d[8].substr(28, 12), c.panel);
    // Notice and choices share rows 10 to 17, columns 48 to 73, so blank notice rows must be
    // written out as 26 blanks to wipe the colour names.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(d[10 + i].substr(48, 26), (*c.lines)[i]);
  }
}

TEST(Headless, YesAndNoFromTheKeyboard) {
  // hide is the opposite of the question on the form: YES, show the buttons, is stored as 0, and
  // NO as 1.
  struct Case {
    const char* keys;
    std::uint8_t hide;
  };
  // Tab to Monitor Type, Down onto YES; Right chooses NO, Left YES again.
  for (const Case c : {Case{"key 9 15\nkey 0 80\nkey 0 77\nkey 9 15\nkey 13 28\n", 1},
                       Case{"key 9 15\nkey 0 80\nkey 0 77\nkey 0 75\nkey 9 15\nkey 13 28\n", 0}}) {
    SCOPED_TRACE(c.keys);
    Headless h;
    const auto r = h.run(c.keys);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The arrows alone made the choice; the Enter at the end of the script was pressed on
    // Generate.
    EXPECT_EQ(set_of(read_file(h.qxg()))[0].hide_user_buttons, c.hide);
  }
}

TEST(Headless, AltToggleAlsoWithCapsAndNumLockOn) {
  // 0x20 and 0x40 are the Num Lock and Caps Lock bits of the shift state. They stay set
  // throughout, so Alt has to be recognised with them masked out: the states go 96, 104, 96.
  for (int locks : {0, 0x40 | 0x20}) {
    SCOPED_TRACE(locks);
    Headless h;
    write_file(h.qxg(), bytes_of(distinct_set()));  // slot k holds monitor type k
    // Tab to Monitor Type; Alt alone to CGA; Down to EGA; Enter chooses it;
    // Tab to Generate and Enter.
    const std::string s = "shift " + std::to_string(locks) + "\nkey 9 15\nshift " + std::to_string(locks | 8) +
                          "\nshift " + std::to_string(locks) + "\nkey 0 80\nkey 13 28\nkey 9 15\nkey 13 28\n";
    const auto r = h.run(s);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Had Alt done nothing, Down would have led from Monitor Type to YES and the type would still
    // be 1.
    EXPECT_EQ(set_of(read_file(h.qxg()))[0].monitor_type, 2);
    EXPECT_EQ(h.dump()[4].substr(28, 12), "EGA         ");
  }
}

TEST(Headless, AltWithAnotherModifierTogglesNothing) {
  Headless h;
  write_file(h.qxg(), bytes_of(distinct_set()));
  // Shift state 9 is Alt (8) together with a Shift key (1). If that counted as Alt alone, the
  // cursor would jump to CGA, and Down and Enter would choose EGA.
  const auto r = h.run("key 9 15\nshift 9\nshift 0\nkey 0 80\nkey 13 28\nkey 9 15\nkey 13 28\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Down from Monitor Type went to YES: the monitor type stayed.
  EXPECT_EQ(set_of(read_file(h.qxg()))[0].monitor_type, 1);
}

TEST(Headless, AHeldButtonMovedActsOnceWhereItWasPressed) {
  Headless h;
  RecordSet qxg = distinct_set();
  // Starting with NO marked tells the outcomes apart: acting at the press on YES gives 0, while
  // acting at the release on NO would leave 1. In between, x = 440 is column 55, in the gap
  // between the two words.
  qxg[0].hide_user_buttons = 1;  // NO marked
  write_file(h.qxg(), bytes_of(qxg));
  // Pressed on YES, moved onto NO, released there; then Tab, Enter.
  const auto r = h.run("polls 1\nmouse 420 171 1\nmouse 440 171 1\nmouse 456 171 1\nmouse 456 171 0\npolls 2\nkey 9 15\nkey 13 28\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(set_of(read_file(h.qxg()))[0].hide_user_buttons, 0);
}

TEST(Headless, AButtonNeverReleasedEndsTheRunWith124AndTheFileAsItWas) {
  // While the button is held the form reads only the mouse: the Escape after
  // it is never taken.
  Headless h;
  const std::string before = bytes_of(distinct_set());
  write_file(h.qxg(), before);
  const auto r = h.run("polls 1\nmouse 420 171 1\nkey 27 1\n");
  // The run has to end by itself with 124; being stopped by the harness for taking too long would
  // be a different failure.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 124);
  // The message counts lines of the script, where the key step is the third.
  EXPECT_EQ(r.err, "vscreen: dispset does not take the input script's step on line 3, and no other input can come: "
                   "ending the run\n");
  EXPECT_EQ(read_file(h.qxg()), before);
}

TEST(Headless, WithoutAMouseEnterBeforeAnyCursorKeyDoesNothing) {
  Headless h;
  const std::string before = bytes_of(distinct_set());
  write_file(h.qxg(), before);
  // Enter comes before any key has placed the cursor, so it has nothing to act on, and the Escape
  // ends the run.
  const auto r = h.run("key 13 28\nkey 27 1\n", {{"VSCREEN_MOUSE", "none"}});
  ASSERT_EQ(r.exit_code, 241) << r.err;
  EXPECT_EQ(read_file(h.qxg()), before);
  // After the probe nothing but what the Esc key does: the mouse is not read
  // again and Enter toggled nothing.
  const auto t = h.trace();
  // All zeros is the answer to the probe when there is no mouse. This line marks the point after
  // which no further 62 may appear.
  const auto probe = std::find(t.begin(), t.end(), "dispset 62 -> cx=0000 dx=0000 al=00 bh=00 bl=00");
  ASSERT_NE(probe, t.end());
  const std::vector<std::string> after(probe + 1, t.end());
  EXPECT_EQ(after, (std::vector<std::string>{"dispset 0E bh=17 bl=28 cx=000a dx=0002",
                                             "dispset 0E bh=17 bl=46 cx=000a dx=0002", "dispset 7A cx=0258 dx=00be",
                                             "dispset 0E bh=17 bl=46 cx=000a dx=0002", "dispset 42 al=00",
                                             "dispset A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09",
                                             "dispset 78"}));
  // The keyboard alone still reaches Generate.
  const auto g = h.run(kTabTabEnter, {{"VSCREEN_MOUSE", "none"}});
  EXPECT_EQ(g.exit_code, 0) << g.err;
}

TEST(Headless, FilesThatCannotBeHadAreReportedOnStandardError) {
  {
    Headless h;
    // The directory nowhere doesn't exist, so the settings file can be neither opened nor created,
    // and exit code 2 replaces the usual ones even for a spawned program.
    const auto r = h.run(kEsc, {}, {"nowhere/DEMO", "/SPAWNED"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "dispset: can't open or create nowhere/DEMO.qxg\n");
    EXPECT_EQ(r.out, "");
    const auto t = h.trace();
    ASSERT_GE(t.size(), 3u);
    // The screen is handed back on the error path too: 42, then the call that restores the
    // colours, then 78.
    EXPECT_EQ(t[t.size() - 3], "dispset 42 al=00");
    EXPECT_EQ(t.back(), "dispset 78");
  }
  {
    Headless h;
    const std::string before = bytes_of(distinct_set());
    write_file(h.qxg(), before);
    // The directory is closed only after DEMO.qxg has been written into it, so the program can
    // read its settings but fails when it generates.
    ClosedDirectory closed(h.work());
    // Where the directory stays writable the run would succeed and the checks below would say
    // nothing, so the test is skipped.
    if (!closed.ok()) GTEST_SKIP() << "cannot close a directory here";
    const auto r = h.run(kTabTabEnter, {}, {"DEMO"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "dispset: can't write DEMO.qxg, it was left as it was\n");
    EXPECT_EQ(read_file(h.qxg()), before);
    EXPECT_EQ(h.trace().back(), "dispset 09 -> ax=0000");
  }
}

}  // namespace
