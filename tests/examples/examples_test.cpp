// The example application: its text tool writes and reads back the three
// files without losing a byte, its report is the one on file, and the demo
// runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"
#include "treeprt/application_files.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// Runs the built programs as separate processes and judges them by exit code, messages and the
// bytes they leave on disk. Most tests are round trips: a text is made into files, the files are
// turned back into text, and either end must match. The rest pin fields to byte offsets, check
// that a faulty text is refused, drive the settings form through a scripted mouse, and compare the
// printed report. Each test works in its own temporary directory, and the two folder names here
// come from the build as macros.
const std::string kExamples = EXAMPLES_DIR;
const std::string kExpected = EXPECTED_DIR;

// No working directory is given here, so callers pass full paths from dir.file, and error messages
// then carry the full path too. The tests that expect a bare "t.txt" in a message call run
// themselves with a directory.
testsupport::RunResult appfiles(const std::vector<std::string>& args) { return run(bin("appfiles"), args); }

// The lines that carry something: no comments, no blank lines, trimmed.
std::vector<std::string> significant_lines(const std::string& text) {
  // Two texts compare equal when they differ only in comments, blank lines and indentation. Order
  // still counts, and so does spacing inside a line.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool quoted = false;  // a "#" inside a quoted text is no comment
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash inside quotes takes the next character with it, so in "a\"#b" the middle quote
      // does not end the text and the # stays. Without the skip, the rest of the line would be cut
      // as a comment.
      if (quoted && line[i] == '\\') {
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else if (line[i] == '#' && !quoted) {
        // The cut makes the line exactly i long, so the loop ends here as well.
        line.resize(i);
      }
    }
    // Trimming comes after the comment is cut, so a line holding only an indented comment is empty
    // by now and is dropped.
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    lines.push_back(line);
  }
  return lines;
}

// Joins the three application files in a fixed order, so that one comparison covers them all.
std::string files_of(const std::string& base) {
  return read_file(base + ".qxv") + "|" + read_file(base + ".qxh") + "|" + read_file(base + ".qxe");
}

TEST(ExampleText, MakesTheFilesAndComesBackFromThem) {
  TempDir dir;
  const auto made = appfiles({"make", kExamples + "/demo.txt", dir.file("DEMO")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto text = appfiles({"text", dir.file("DEMO")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // The hand-written example and the tool's own output differ in comments and layout, so only the
  // lines that carry something are compared.
  EXPECT_EQ(significant_lines(text.out), significant_lines(read_file(kExamples + "/demo.txt")));

  // Second trip: the tool's own text must be valid input and give the same bytes. This catches a
  // loss that the comparison of texts above would not show.
  write_file(dir.file("again.txt"), text.out);
  ASSERT_EQ(appfiles({"make", dir.file("again.txt"), dir.file("AGAIN")}).exit_code, 0);
  EXPECT_EQ(files_of(dir.file("AGAIN")), files_of(dir.file("DEMO")));
  // Records have a fixed size, 228 bytes for a viewable and 340 for a hierarchy, so the sizes
  // prove 6 and 14 whole records.
  EXPECT_EQ(read_file(dir.file("DEMO.qxv")).size(), 6u * 228u);
  EXPECT_EQ(read_file(dir.file("DEMO.qxh")).size(), 14u * 340u);
}

TEST(ExampleText, EveryByteOfArbitraryFilesSurvivesTheText) {
  TempDir dir;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  const auto noise = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
  };
  // Random bytes also fill text fields and whatever lies after their end, so the text form has to
  // carry bytes that no named value would show.
  write_file(dir.file("RAW.qxv"), noise(3 * 228));
  write_file(dir.file("RAW.qxh"), noise(4 * 340));
  // Outline lines of every sort, none holding a CR, LF or Ctrl-Z of its own.
  write_file(dir.file("RAW.qxe"), "0001 \r\n1000   \r\n00p0.\r\n\r\n0003x\r\noooo" + std::string(104, ' ') +
                                      "\r\n\x01\x7f\xff\"\\\r\n");
  const auto text = appfiles({"text", dir.file("RAW")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  write_file(dir.file("raw.txt"), text.out);
  const auto made = appfiles({"make", dir.file("raw.txt"), dir.file("BACK")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The real check is byte equality of all three files. The lines looked for below only pin how
  // the text spells the awkward cases.
  EXPECT_EQ(files_of(dir.file("BACK")), files_of(dir.file("RAW")));
  // Comes from "1000" and three spaces. Read as base-64 digits, 1000 is 262144, which is 2 x
  // 100000 + 62144, hence the part 2 and the entry 62144. The spaces number one more than the
  // depth, so three mean depth 2.
  EXPECT_NE(text.out.find("  entry 62144 parts 0 2 depth 2\n"), std::string::npos) << text.out;
  // An outline line that does not fit the entry pattern is kept word for word as a quoted line.
  EXPECT_NE(text.out.find("  line \"00p0.\"\n"), std::string::npos);
  // Bytes outside printable ASCII come out as \x escapes, and the quote and backslash are escaped,
  // so the quoted text can be read back without doubt.
  EXPECT_NE(text.out.find("  line \"\\x01\\x7f\\xff\\\"\\\\\"\n"), std::string::npos);
}

TEST(ExampleText, FieldsLandAtTheirBytes) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "viewable 1\n  item_number 5\n  title \"T\"  # a comment\n  flags 0x40\n"
             "hierarchy 0\n  link -2\n  title \"Prog\"\n  hotspot 1 0 0 513\n  head 0102\n  tail ff\n"
             "outline\n  entry 1 depth 0\n  entry 62144 parts 0 2 depth 1\n  line \"odd\"\n");
  ASSERT_EQ(appfiles({"make", dir.file("t.txt"), dir.file("T")}).exit_code, 0);
  const std::string v = read_file(dir.file("T.qxv")), h = read_file(dir.file("T.qxh"));
  // The sizes are asserted first because substr throws when its start lies past the end.
  ASSERT_EQ(v.size(), 228u);
  ASSERT_EQ(h.size(), 340u);
  // Numbers are stored low byte first. The explicit length is needed because the literal holds
  // zero bytes, at which a plain C string would end.
  EXPECT_EQ(v.substr(0, 4), std::string("\x05\0\0\0", 4));
  EXPECT_EQ(v.substr(65, 2), std::string("T\0", 2));
  EXPECT_EQ(v[226], '\x40');
  EXPECT_EQ(h.substr(0, 2), "\x01\x02");
  // -2 as a 32-bit two's complement number, low byte first.
  EXPECT_EQ(h.substr(102, 4), "\xfe\xff\xff\xff");
  EXPECT_EQ(h.substr(106, 5), std::string("Prog\0", 5));
  // Four 16-bit values: 1, 0, 0 and 513, which is 0x0201 and so lies as 01 02.
  EXPECT_EQ(h.substr(210, 8), std::string("\x01\0\0\0\0\0\x01\x02", 8));
  EXPECT_EQ(h[218], '\xff');
  // Depth 0 writes one space after the four characters and depth 1 writes two. The quoted line
  // goes out as it stands, and each line ends in CR LF.
  EXPECT_EQ(read_file(dir.file("T.qxe")), "0001 \r\n1000  \r\nodd\r\n");
}

TEST(ExampleText, AFaultyTextIsRefusedWithItsLineAndNoFileChanges) {
  struct Case {
    std::string text, error;
  };
  // Several cases sit just past a limit: 42 bytes where 41 fit, 100000 after 99999, depth 104
  // after 103. Parts 1 68 are refused because four base-64 digits end at 64^4 - 1 = 16777215.
  const std::vector<Case> cases = {
      {"viewable 2\n", "t.txt:1: viewable 1 comes next"},
      {"hierarchy 0\n  link 0\nhierarchy 2\n", "t.txt:3: hierarchy 1 comes next"},
      {"viewable 1\n  title \"" + std::string(42, 'x') + "\"\n", "t.txt:2: title takes at most 41 bytes"},
      {"viewable 1\n  title \"open\n", "t.txt:2: the quoted text does not end"},
      {"hierarchy 0\n  link 3000000000\n", "t.txt:2: 3000000000 is outside -2147483648 to 2147483647"},
      {"outline\n  entry 100000 depth 0\n", "t.txt:2: 100000 is outside 0 to 99999"},
      {"outline\n  entry 1 parts 1 68 depth 0\n", "t.txt:2: these parts cannot be coded in four characters"},
      {"outline\n  entry 1 depth 104\n", "t.txt:2: 104 is outside 0 to 103"},
      {"hierarchy 0\n  colour 3\n", "t.txt:2: a hierarchy record has no field colour"},
      {"title \"x\"\n", "t.txt:1: \"viewable\", \"hierarchy\" or \"outline\" was expected, not title"},
      {"hierarchy 0\n  link 1 2\n", "t.txt:2: there is more on the line than link takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    write_file(dir.file("OLD.qxv"), "old");
    write_file(dir.file("t.txt"), c.text);
    // Runs inside the directory with relative names, so that the message starts with plain "t.txt"
    // whatever the temporary path is.
    const auto r = run(bin("appfiles"), {"make", "t.txt", "OLD"}, {{}, {}, dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "appfiles: " + c.error + "\n");
    // The file must still hold its old content, so a text has to be read through without error
    // before the output is written.
    EXPECT_EQ(read_file(dir.file("OLD.qxv")), "old");
  }
}

TEST(ExampleText, FilesThatAreNoWholeRecordsAreNamed) {
  TempDir dir;
  // 230 is one record of 228 and 2 bytes over. The other two files are empty, so only this one can
  // be at fault.
  write_file(dir.file("A.qxv"), std::string(230, '\0'));
  write_file(dir.file("A.qxh"), "");
  write_file(dir.file("A.qxe"), "");
  const auto r = appfiles({"text", dir.file("A")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "appfiles: " + dir.file("A.qxv") + ": 2 bytes after the last whole record\n");
}

// ---- display settings as text ------------------------------------------------

TEST(SettingsText, TheExampleMakesTheBuiltFileAndComesBackFromIt) {
  TempDir dir;
  const auto made = appfiles({"make-settings", kExamples + "/dispset.txt", dir.file("dispset.cfg")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string cfg = read_file(dir.file("dispset.cfg"));
  EXPECT_EQ(cfg, read_file(bin("dispset.cfg")));  // what the build put beside the programs
  // Seven records of 18 bytes. Slot k starts at k x 18, so slot 5 starts at byte 90. In its bytes,
  // 80 02 is 0x0280 = 640 and e0 01 is 0x01E0 = 480.
  ASSERT_EQ(cfg.size(), 126u);
  // Slot 5, VGA: 640 x 480, colours editable, the opaque bytes as dispset writes them.
  EXPECT_EQ(cfg.substr(5 * 18, 18), std::string("\x3c\x3c\x05\x01\x03\x0f\x0f\x0e\x0b\x00\x80\x02\xe0\x01\x01\x3e\x3e\x00", 18));
  const auto text = appfiles({"settings", dir.file("dispset.cfg")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(significant_lines(text.out), significant_lines(read_file(kExamples + "/dispset.txt")));
}

TEST(SettingsText, EveryByteOfArbitraryRecordsSurvivesTheText) {
  TempDir dir;
  std::mt19937 random(17);
  // Nine records, two more than the form's own seven: the text tool takes any number of whole
  // records.
  std::string bytes(9 * 18, '\0');
  for (auto& c : bytes) c = static_cast<char>(random());
  // Within a record, byte 2 is the monitor type and byte 3 the panel background. Byte 20 is
  // therefore the monitor type of record 1 (18 + 2).
  bytes[2] = 5, bytes[3] = 12, bytes[20] = 7;  // a named monitor and colour, and an unused monitor type
  write_file(dir.file("RAW.qxg"), bytes);
  const auto text = appfiles({"settings", dir.file("RAW.qxg")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("record 0\n  monitor_type VGA\n  panel_background Lightred\n"), std::string::npos) << text.out;
  // Type 7 has no name, so it is written as a number; a made-up name could not be read back.
  EXPECT_NE(text.out.find("record 1\n  monitor_type 7\n"), std::string::npos) << text.out;
  write_file(dir.file("raw.txt"), text.out);
  const auto made = appfiles({"make-settings", dir.file("raw.txt"), dir.file("BACK.qxg")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(read_file(dir.file("BACK.qxg")), bytes);
}

TEST(SettingsText, NamesNumbersAndLeftOutFieldsLandAtTheirBytes) {
  TempDir dir;
  write_file(dir.file("t.txt"),
             "record 0  # built-in values\n"
             "record 1\n  monitor_type ega\n  text_color LIGHTRED\n  button_border 200\n"
             "  hide_user_buttons 1\n  screen_width 720\n  screen_height 0x15e\n  colors_editable 9\n"
             "  opaque 1 2 3 4 0xff\n");
  const auto r = appfiles({"make-settings", dir.file("t.txt"), dir.file("S.cfg")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Record 0 shows the built-in values, which also fill whatever record 1 leaves out. Names match
  // in any case: ega gives 2 and LIGHTRED 0x0c. 720 lies as d0 02 and 0x15e as 5e 01. The 9 is
  // kept and not reduced to 1. The five opaque values go to bytes 0, 1, 15, 16 and 17.
  EXPECT_EQ(read_file(dir.file("S.cfg")),
            std::string("\x3c\x3c\x01\x00\x00\x07\x07\x07\x07\x00\x80\x02\xc8\x00\x00\x3e\x3e\x00"
                        "\x01\x02\x02\x00\x00\xc8\x0c\x07\x07\x01\xd0\x02\x5e\x01\x09\x03\x04\xff",
                        36));
}

TEST(SettingsText, AFaultyTextIsRefusedWithItsLineAndNoFileChanges) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"record 1\n", "t.txt:1: record 0 comes next"},
      {"record 0\nrecord 0\n", "t.txt:2: record 1 comes next"},
      {"  monitor_type VGA\n", "t.txt:1: \"record 0\" was expected, not monitor_type"},
      {"record 0\n  monitor_type XGA\n", "t.txt:2: \"XGA\" is no monitor name nor a number"},
      {"record 0\n\n  panel_background Pink\n", "t.txt:3: \"Pink\" is no colour name nor a number"},
      {"record 0\n  text_color 256\n", "t.txt:2: 256 is outside 0 to 255"},
      {"record 0\n  screen_height 65536\n", "t.txt:2: 65536 is outside 0 to 65535"},
      {"record 0\n  opaque 1 2 3 4\n", "t.txt:2: a value is missing"},
      {"record 0\n  colors_editable 1 1\n", "t.txt:2: there is more on the line than colors_editable takes"},
      {"record 0\n  colour 3\n", "t.txt:2: a settings record has no field colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    write_file(dir.file("OLD.cfg"), "old");
    write_file(dir.file("t.txt"), c.text);
    const auto r = run(bin("appfiles"), {"make-settings", "t.txt", "OLD.cfg"}, {{}, {}, dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "appfiles: " + c.error + "\n");
    EXPECT_EQ(read_file(dir.file("OLD.cfg")), "old");
  }
  TempDir dir;
  // One record of 18 bytes and 2 over.
  write_file(dir.file("A.cfg"), std::string(20, '\0'));
  const auto r = appfiles({"settings", dir.file("A.cfg")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "appfiles: " + dir.file("A.cfg") + ": 2 bytes after the last whole record\n");
}

// The example's defaults make the form alive: a new application starts on
// CGA (the 25-row screen's 200 lines), where the form offers no colours;
// choosing VGA brings up its own colours and the colour choices, and a colour
// field then takes a choice.
TEST(ExampleSettings, ChoosingVgaOnTheFormOpensTheColours) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("programs"));
  std::filesystem::create_directories(dir.file("work"));
  testsupport::copy_program("dispset", dir.file("programs"));
  // The defaults lie beside the program while the application's own file is made in the working
  // directory, so the two are kept in separate folders.
  std::filesystem::copy_file(bin("dispset.cfg"), dir.file("programs/dispset.cfg"));
  const std::string cfg = read_file(bin("dispset.cfg"));
  struct Case {
    std::string clicks;
    std::string monitor, panel, choices_row_10;
    char saved_monitor, saved_panel;
  };
  const std::string vga = "mouse 520 44 1\nmouse 520 44 0\n";
  // With 200 lines on 25 rows a row is 8 high, so y 67 falls on row 8, the panel's row in the
  // dump. The second click picks from the list of colours.
  const std::string panel_then_lightred = "mouse 172 67 1\nmouse 172 67 0\nmouse 544 115 1\nmouse 544 115 0\n";
  // The second and fourth cases make the same two clicks. On CGA they change nothing; after VGA
  // they choose colour 12. The first case shows the untouched start.
  const std::vector<Case> cases = {
      {"", "CGA         ", "Black       ", "                          ", 1, 0},
      {panel_then_lightred, "CGA         ", "Black       ", "                          ", 1, 0},
      {vga, "VGA         ", "Blue        ", "Black         Gray        ", 5, 1},
      {vga + panel_then_lightred, "VGA         ", "Lightred    ", "Black         Gray        ", 5, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clicks);
    // The case before saved this file, and the form would start from it instead of from the
    // defaults.
    std::filesystem::remove(dir.file("work/DEMO.qxg"));
    write_file(dir.file("script"), "polls 1\n" + c.clicks + "mouse 360 190 1\nmouse 360 190 0\n");  // then Generate
    // Sets the screen variables the run needs and removes those that could change its rows, mouse
    // or state, so the caller's environment has no say.
    const auto r = run(dir.file("programs/dispset"), {"DEMO", "/SPAWNED"},
                       {{{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", dir.file("script")}, {"VSCREEN_DUMP", dir.file("dump")}},
                        {"VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_STATE"},
                        dir.file("work")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> dump;
    std::istringstream lines(read_file(dir.file("dump")));
    for (std::string l; std::getline(lines, l);) dump.push_back(l);
    // Asserted before the rows below are indexed.
    ASSERT_EQ(dump.size(), 25u);
    EXPECT_EQ(dump[4].substr(28, 12), c.monitor);
    EXPECT_EQ(dump[8].substr(28, 12), c.panel);
    EXPECT_EQ(dump[10].substr(48, 26), c.choices_row_10);
    const std::string qxg = read_file(dir.file("work/DEMO.qxg"));
    ASSERT_EQ(qxg.size(), 126u);
    // Bytes 2 and 3 of record 0, the settings now in force, must agree with what the screen
    // showed.
    EXPECT_EQ(qxg[2], c.saved_monitor);
    EXPECT_EQ(qxg[3], c.saved_panel);
    EXPECT_EQ(qxg.substr(18, 4 * 18), cfg.substr(18, 4 * 18));  // slots 1-4 as the defaults gave them
  }
}

TEST(ExampleReport, IsTheReportOnFile) {
  TempDir dir;
  ASSERT_EQ(appfiles({"make", kExamples + "/demo.txt", dir.file("DEMO")}).exit_code, 0);
  const auto r = run(bin("treeprt"), {"DEMO"},
                     {{{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("report.prn")}}, {"VSCREEN_SCRIPT"}, dir.path()});
  EXPECT_EQ(r.exit_code, 0);
  // The example's data brings up this message, yet the report is still printed and the exit code
  // stays 0.
  EXPECT_EQ(r.out, "error in Hierarchy - Viewable file linkage\n");
  std::string expected;
  // The expected report is kept with plain LF line ends, while the printer file has CR LF, so a CR
  // is put before each LF.
  for (const char c : read_file(kExpected + "/demo_report.txt")) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  // Date stamps change from day to day, so they are masked before comparing.
  EXPECT_EQ(treefix::mask_date_stamps(read_file(dir.file("report.prn"))), expected);
}

TEST(ExampleDemo, RunsAndShowsTheReport) {
  TempDir dir;
  // The demo script with a build folder of its own that holds the programs.
  std::filesystem::create_directories(dir.file("build/bin"));
  // All the programs the demo script calls must be here, as it looks for them in the build folder
  // it is given.
  for (const char* p : {"appfiles", "treeprt", "appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"})
    testsupport::copy_program(p, dir.file("build/bin"));
  std::filesystem::copy_file(bin("dispset.cfg"), dir.file("build/bin/dispset.cfg"));
  // PRN and VSCREEN_MODE are removed so that the script's own choices hold and not those of the
  // caller.
  const auto r = run("/bin/sh", {kExamples + "/demo.sh", dir.file("build")}, {{}, {"PRN", "VSCREEN_MODE"}, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("error in Hierarchy - Viewable file linkage\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPage 1   Application: DEMO      "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n      Sailing ships of the harbour, 1850 to 1900 <Viewable> \n"), std::string::npos);
  // The demo's listing replaces the empty end of the page with this note, while the printed file
  // holds all 66 lines.
  EXPECT_NE(r.out.find("\n(47 empty lines complete page 1)\n"), std::string::npos);
  const std::string printed = read_file(dir.file("build/demo/DEMO.prn"));
  EXPECT_EQ(treefix::split_crlf(printed).size(), 66u);
  // The chain's part: the stand-ins in order after dispset generated.
  EXPECT_NE(r.out.find("  lvlorder DEMO\n  codemake DEMO /SPAWNED\n  appcomp DEMO\n  studio /SPAWNED DEMO\n"),
            std::string::npos) << r.out;
  // Last, the form with VGA chosen and its panel made Lightred.
  EXPECT_NE(r.out.find("  |              Monitor Type: VGA          "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  |          Panel background: Lightred     "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   monitor_type VGA\n   panel_background Lightred\n"), std::string::npos) << r.out;
  const std::string qxg = read_file(dir.file("build/demo/DEMO.qxg"));
  ASSERT_EQ(qxg.size(), 126u);
  // 05 is VGA and 0c is 12, Lightred: the choices seen on the screen have reached the file.
  EXPECT_EQ(qxg.substr(0, 4), "\x3c\x3c\x05\x0c");
  // It ends with what it made, all there, and the command to try by hand.
  const std::string ending = r.out.substr(std::min(r.out.rfind("\nMade in "), r.out.size()));
  EXPECT_NE(ending.find("\nTry the form by hand: cd " + dir.file("build/demo") + " && ../bin/studio DEMO"),
            std::string::npos) << r.out;
  // Only the opening signature of the PDF and of the PNG is checked, enough to show that a file of
  // the right kind was made.
  EXPECT_EQ(read_file(dir.file("build/demo/DEMO.pdf")).substr(0, 5), "%PDF-");
  EXPECT_EQ(read_file(dir.file("build/demo/form.png")).substr(0, 4), "\x89PNG");
}

}  // namespace
