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

const std::string kExamples = EXAMPLES_DIR;
const std::string kExpected = EXPECTED_DIR;

testsupport::RunResult appfiles(const std::vector<std::string>& args) { return run(bin("appfiles"), args); }

// The lines that carry something: no comments, no blank lines, trimmed.
std::vector<std::string> significant_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool quoted = false;  // a "#" inside a quoted text is no comment
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (quoted && line[i] == '\\') {
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else if (line[i] == '#' && !quoted) {
        line.resize(i);
      }
    }
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string files_of(const std::string& base) {
  return read_file(base + ".qxv") + "|" + read_file(base + ".qxh") + "|" + read_file(base + ".qxe");
}

TEST(ExampleText, MakesTheFilesAndComesBackFromThem) {
  TempDir dir;
  const auto made = appfiles({"make", kExamples + "/demo.txt", dir.file("DEMO")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto text = appfiles({"text", dir.file("DEMO")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(significant_lines(text.out), significant_lines(read_file(kExamples + "/demo.txt")));

  write_file(dir.file("again.txt"), text.out);
  ASSERT_EQ(appfiles({"make", dir.file("again.txt"), dir.file("AGAIN")}).exit_code, 0);
  EXPECT_EQ(files_of(dir.file("AGAIN")), files_of(dir.file("DEMO")));
  EXPECT_EQ(read_file(dir.file("DEMO.qxv")).size(), 6u * 228u);
  EXPECT_EQ(read_file(dir.file("DEMO.qxh")).size(), 14u * 340u);
}

TEST(ExampleText, EveryByteOfArbitraryFilesSurvivesTheText) {
  TempDir dir;
  std::mt19937 random(11);
  const auto noise = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
  };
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
  EXPECT_EQ(files_of(dir.file("BACK")), files_of(dir.file("RAW")));
  EXPECT_NE(text.out.find("  entry 62144 parts 0 2 depth 2\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  line \"00p0.\"\n"), std::string::npos);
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
  ASSERT_EQ(v.size(), 228u);
  ASSERT_EQ(h.size(), 340u);
  EXPECT_EQ(v.substr(0, 4), std::string("\x05\0\0\0", 4));
  EXPECT_EQ(v.substr(65, 2), std::string("T\0", 2));
  EXPECT_EQ(v[226], '\x40');
  EXPECT_EQ(h.substr(0, 2), "\x01\x02");
  EXPECT_EQ(h.substr(102, 4), "\xfe\xff\xff\xff");
  EXPECT_EQ(h.substr(106, 5), std::string("Prog\0", 5));
  EXPECT_EQ(h.substr(210, 8), std::string("\x01\0\0\0\0\0\x01\x02", 8));
  EXPECT_EQ(h[218], '\xff');
  EXPECT_EQ(read_file(dir.file("T.qxe")), "0001 \r\n1000  \r\nodd\r\n");
}

TEST(ExampleText, AFaultyTextIsRefusedWithItsLineAndNoFileChanges) {
  struct Case {
    std::string text, error;
  };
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
    const auto r = run(bin("appfiles"), {"make", "t.txt", "OLD"}, {{}, {}, dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "appfiles: " + c.error + "\n");
    EXPECT_EQ(read_file(dir.file("OLD.qxv")), "old");
  }
}

TEST(ExampleText, FilesThatAreNoWholeRecordsAreNamed) {
  TempDir dir;
  write_file(dir.file("A.qxv"), std::string(230, '\0'));
  write_file(dir.file("A.qxh"), "");
  write_file(dir.file("A.qxe"), "");
  const auto r = appfiles({"text", dir.file("A")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "appfiles: " + dir.file("A.qxv") + ": 2 bytes after the last whole record\n");
}

TEST(ExampleReport, IsTheReportOnFile) {
  TempDir dir;
  ASSERT_EQ(appfiles({"make", kExamples + "/demo.txt", dir.file("DEMO")}).exit_code, 0);
  const auto r = run(bin("treeprt"), {"DEMO"},
                     {{{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("report.prn")}}, {"VSCREEN_SCRIPT"}, dir.path()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "error in Hierarchy - Viewable file linkage\n");
  std::string expected;
  for (const char c : read_file(kExpected + "/demo_report.txt")) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(treefix::mask_date_stamps(read_file(dir.file("report.prn"))), expected);
}

TEST(ExampleDemo, RunsAndShowsTheReport) {
  TempDir dir;
  // The demo script with a build folder of its own that holds the programs.
  std::filesystem::create_directories(dir.file("build/bin"));
  for (const char* p : {"appfiles", "treeprt", "appbuild", "dispset", "lvlorder", "codemake", "appcomp", "studio"})
    testsupport::copy_program(p, dir.file("build/bin"));
  const auto r = run("/bin/sh", {kExamples + "/demo.sh", dir.file("build")}, {{}, {"PRN", "VSCREEN_MODE"}, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("error in Hierarchy - Viewable file linkage\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPage 1   Application: DEMO      "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n      Sailing ships of the harbour, 1850 to 1900 <Viewable> \n"), std::string::npos);
  EXPECT_NE(r.out.find("\n(47 empty lines complete page 1)\n"), std::string::npos);
  const std::string printed = read_file(dir.file("build/demo/DEMO.prn"));
  EXPECT_EQ(treefix::split_crlf(printed).size(), 66u);
  // The chain's part: the stand-ins in order after dispset generated.
  EXPECT_NE(r.out.find("  lvlorder DEMO\n  codemake DEMO /SPAWNED\n  appcomp DEMO\n  studio /SPAWNED DEMO\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir.file("build/demo/DEMO.qxg")).size(), 126u);
}

}  // namespace
