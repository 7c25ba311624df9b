// The built fileprt, run headless with its printer set to a file: the bytes
// printed, the messages and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fileprt/pages.h"
#include "tests/support/run.h"

namespace {

using fileprt_test::joined;
using fileprt_test::numbered;
using fileprt_test::page;
using testsupport::exists;
using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

// What one run left behind, read into memory after the program has ended. An empty printer text
// can mean either an empty file or none at all, and printer_created tells the two apart.
struct Printed {
  RunResult result;
  std::string printer;  // what reached the PRN file; empty when it was never created
  bool printer_created = false;
  std::vector<std::string> trace;  // the driver calls, one a line
  std::string dump;                // the screen's text at the end
};

struct Headless {
  std::string prn;     // empty: a file in the test's directory
  std::string script;  // input steps
  bool trace = true;
};

// Runs the program once and collects its traces from the directory. The file names are the same on
// every call, so a second run with the same directory prints to the same printer file. A test that
// wants a clean start needs its own TempDir.
Printed print(const TempDir& dir, const std::vector<std::string>& args, const Headless& h = {}) {
  const std::string prn = h.prn.empty() ? dir.file("printer.out") : h.prn;
  testsupport::RunOptions opt;
  opt.env = {{"VSCREEN_MODE", "headless"}, {"PRN", prn}, {"VSCREEN_DUMP", dir.file("screen.dump")}};
  if (h.trace) opt.env["VSCREEN_TRACE"] = dir.file("driver.trace");
  if (!h.script.empty()) {
    write_file(dir.file("input.script"), h.script);
    opt.env["VSCREEN_SCRIPT"] = dir.file("input.script");
  }
  // Running inside the directory lets a test pass a bare name such as doc.txt, which then also
  // stands in the page header exactly as given.
  opt.cwd = dir.path();
  Printed p;
  p.result = testsupport::run(testsupport::bin("fileprt"), args, opt);
  // Only a regular file is read back. A printer setting such as a pipe command or a device leaves
  // the flag false and the text empty.
  p.printer_created = std::filesystem::is_regular_file(prn);
  if (p.printer_created) p.printer = read_file(prn);  // never a device such as /dev/full
  // A run that made no trace file gives an empty list. That is how the tests for early failures
  // see that the driver was not called, and it is also what a run with tracing switched off gives.
  std::istringstream trace(exists(dir.file("driver.trace")) ? read_file(dir.file("driver.trace")) : "");
  for (std::string line; std::getline(trace, line);) p.trace.push_back(line);
  if (exists(dir.file("screen.dump"))) p.dump = read_file(dir.file("screen.dump"));
  return p;
}

// The texts written into the field row at `column` (hex, as the trace has it).
std::vector<std::string> field_writes(const Printed& p, const std::string& column) {
  // The prefix ends with the opening quote of the text. The cut below takes off the closing quote
  // as well, so padding blanks inside the quotes are kept.
  const std::string prefix = "fileprt 47 bh=0c bl=" + column + " dh=00 text=\"";
  std::vector<std::string> v;
  for (const auto& line : p.trace)
    if (line.rfind(prefix, 0) == 0) v.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
  return v;
}
// Hex 11 is column 17, where the page number stands.
std::vector<std::string> page_writes(const Printed& p) { return field_writes(p, "11"); }
// Hex 28 is column 40, where the percentage stands.
std::vector<std::string> percent_writes(const Printed& p) { return field_writes(p, "28"); }

// Row `row` of the text dump.
std::string dump_row(const Printed& p, int row) {
  std::istringstream in(p.dump);
  std::string line;
  // The loop's condition does the reading, so the body is empty. Row 0 takes one line, row 12
  // takes thirteen, and the last one read is the answer.
  for (int i = 0; i <= row && std::getline(in, line); ++i) {
  }
  return line;
}

std::string lines(int first, int count) { return joined(numbered(first, count), "\n"); }

TEST(Printing, ExactBytesOfThePages) {
  struct Case {
    const char* what;
    std::string file;
    std::string printed;
  };
  // Line ends are counted by newline, so CR LF is one line and a lone CR is none. In the Ctrl-Z
  // case the hex escape stops at "t" only because that is no hex digit. A following text that
  // began with a to f would become part of the escape.
  const std::vector<Case> cases = {
      {"57 lines: one page", lines(1, 57), page(1, "doc.txt", numbered(1, 57))},
      {"58 lines: the second page holds one", lines(1, 58),
       page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", {"line 58"})},
      {"CR LF counts once", joined(numbered(1, 58), "\r\n"),
       page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", {"line 58"})},
      {"Ctrl-Z ends the input", "one\ntwo\n\x1Athree\n", page(1, "doc.txt", {"one", "two"})},
      {"a last line without its end", "one\ntwo", page(1, "doc.txt", {"one", "two"})},
      {"a form feed is printed and not counted", "a\fb\n" + lines(2, 56) + "\f\n",
       page(1, "doc.txt", [&] {
         auto v = numbered(1, 57);
         v[0] = "a\fb";
         return v;
       }()) + page(2, "doc.txt", {"\f"})},
      {"a lone CR is printed as it stands", "a\rb\n", page(1, "doc.txt", {"a\rb"})},
      {"115 lines: three pages", lines(1, 115),
       page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", numbered(58, 57)) + page(3, "doc.txt", {"line 115"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, since the printer file is added to and not replaced: pages of
    // an earlier case would stand before the expected ones.
    TempDir dir;
    write_file(dir.file("doc.txt"), c.file);
    const Printed p = print(dir, {"doc.txt"});
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.result.out, "");
    EXPECT_EQ(p.result.err, "");
    EXPECT_EQ(p.printer, c.printed);
  }
}

TEST(Printing, ControlBytesOfTheNameAreQuestionMarksInTheHeader) {
  // The name opens the file as it stands; the header shows it on one line,
  // so every page keeps its 66.
  struct Case {
    std::string name, shown;
  };
  const std::vector<Case> cases = {
      {"a\nb.txt", "a?b.txt"},
      {"\r\f\t\x1B\x7F.txt", "?????.txt"},
      {"caf\xE9 \xB0.txt", "caf\xE9 \xB0.txt"},  // CP437 letters and graphics print as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    write_file(dir.file(c.name), lines(1, 58));
    const Printed p = print(dir, {c.name});
    EXPECT_EQ(p.result.exit_code, 0) << p.result.err;
    EXPECT_EQ(p.printer, page(1, c.shown, numbered(1, 57)) + page(2, c.shown, {"line 58"}));
  }
}

TEST(Printing, WithoutATraceTheSameBytesAndScreenAsWithOne) {
  // Untraced, the driver answers most cancel tests without its full path and
  // fileprt copies the plain stretches of a line at once; traced, every test
  // goes the full way. Lines of every length up to one longer than a read
  // block and the printer's room, empty lines, CR LF and lone CR ends, and a
  // Ctrl-Z with bytes after it.
  std::string text;
  for (int i = 0; i < 700; ++i) {
    // 181 is prime, so i * 37 % 181 runs through every length from 0 to 180 before it repeats, and
    // 700 lines go through them more than three times.
    text += std::string(static_cast<std::size_t>(i * 37 % 181), static_cast<char>('a' + i % 26));
    // Multiples of 3 get CR LF, other multiples of 7 a lone CR, and the rest a plain newline. A
    // lone CR does not end a line, so the next text runs on in the same one.
    text += i % 3 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : "\n";
    if (i == 350) text += std::string(150000, 'L') + "\n";
  }
  text += "\x1a after the end\n";
  // The two runs need separate directories, or the second would add its pages to the first one's
  // printer file.
  TempDir traced_dir, untraced_dir;
  write_file(traced_dir.file("doc.txt"), text);
  write_file(untraced_dir.file("doc.txt"), text);
  const Printed traced = print(traced_dir, {"doc.txt"});
  Headless no_trace;
  no_trace.trace = false;
  const Printed untraced = print(untraced_dir, {"doc.txt"}, no_trace);
  EXPECT_EQ(traced.result.exit_code, 0);
  EXPECT_EQ(untraced.result.exit_code, 0);
  EXPECT_EQ(untraced.result.err, traced.result.err);
  // Two empty outputs would also be equal. This makes sure that the long line really was printed
  // before the two are compared.
  EXPECT_GT(traced.printer.size(), 150000u);
  // Comparing inside EXPECT_TRUE keeps a failure from writing both long texts into the test's
  // output.
  EXPECT_TRUE(untraced.printer == traced.printer) << "the printed bytes differ";
  EXPECT_EQ(untraced.dump, traced.dump);
}

TEST(Printing, AnEmptyFilePrintsNothingAtAll) {
  TempDir dir;
  write_file(dir.file("empty.txt"), "");
  const Printed p = print(dir, {"empty.txt"});
  EXPECT_EQ(p.result.exit_code, 0);
  EXPECT_FALSE(p.printer_created);  // the printer is not even opened
  EXPECT_EQ(page_writes(p), std::vector<std::string>{});
  // The row still shows what the window was opened with, as no character came to change it. 11
  // blanks, 34 characters of text and 35 blanks make the full 80 columns.
  EXPECT_EQ(dump_row(p, 12), "           Page: 0    Percent Complete: 00.00" + std::string(35, ' '));
}

TEST(Printing, TheNameIsUsedAsGivenAndJobsPileUp) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  write_file(dir.file("sub/a b.txt"), "x\n");
  // This first run is there for the pages it leaves in the printer file. The second run must add
  // its own after them and number them from 1 again.
  print(dir, {"sub/a b.txt"});
  const Printed p = print(dir, {"sub/a b.txt", "/SPAWNED"});
  EXPECT_EQ(p.result.exit_code, 0);
  EXPECT_EQ(p.printer, page(1, "sub/a b.txt", {"x"}) + page(1, "sub/a b.txt", {"x"}));
}

TEST(ExitCodes, SpawnedEitherWayEndsWithZero) {
  // The switch is found in either position, and the other argument is taken as the file name.
  for (const auto& args : std::vector<std::vector<std::string>>{{"/SPAWNED", "doc.txt"}, {"doc.txt", "/SPAWNED"}}) {
    TempDir dir;
    write_file(dir.file("doc.txt"), "x\n");
    const Printed p = print(dir, args);
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.printer, page(1, "doc.txt", {"x"}));
  }
}

TEST(ExitCodes, UsageAndCantOpenBeforeAnythingElse) {
  // The usage text shows the program's full path with links resolved, so the expected text has to
  // be built from the canonical path too.
  const std::string self = std::filesystem::canonical(testsupport::bin("fileprt")).string();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  const std::string usage = "SYNTAX:   " + self + " <FILENAME>\r\n\r\n";
  // The switch is matched with its capitals, so "/spawned" counts as a second file name and gives
  // the usage text. Giving "/SPAWNED" twice is a usage error as well and ends with 1.
  const std::vector<Case> cases = {
      {{}, usage, 1},
      {{"a", "b"}, usage, 1},
      {{"/spawned", "doc.txt"}, usage, 1},
      {{"/SPAWNED", "/SPAWNED"}, usage, 1},
      {{"a", "b", "c"}, usage, 1},
      {{"missing.txt"}, "Can't open missing.txt\r\n\r\n", 10},
      {{"/SPAWNED", "missing.txt"}, "Can't open missing.txt\r\n\r\n", 10},
      {{"."}, "Can't open .\r\n\r\n", 10},  // a directory is no file to print
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args, " "));
    TempDir dir;
    // doc.txt exists in every case, so the "/spawned" case cannot fail just because its file is
    // missing.
    write_file(dir.file("doc.txt"), "x\n");
    const Printed p = print(dir, c.args);
    EXPECT_EQ(p.result.exit_code, c.exit_code);
    // These messages go to standard output, unlike those for read and print errors, which go to
    // standard error.
    EXPECT_EQ(p.result.out, c.out);
    EXPECT_EQ(p.result.err, "");
    EXPECT_FALSE(p.printer_created);
    EXPECT_EQ(p.trace, std::vector<std::string>{});  // not one driver call
  }
}

TEST(Failures, AReadErrorIsToldAfterTheJobWithItsOwnExitCode) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  if (!exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  // Opening the file works and only the first read fails, so the program gets past its "Can't
  // open" check and ends with 11, not 10. The code is the same with "/SPAWNED", and no page was
  // begun, so no printer file exists.
  for (const auto& args : std::vector<std::vector<std::string>>{{"/proc/self/mem"}, {"/proc/self/mem", "/SPAWNED"}}) {
    TempDir dir;
    const Printed p = print(dir, args);
    EXPECT_EQ(p.result.exit_code, 11);
    EXPECT_EQ(p.result.out, "");
    EXPECT_EQ(p.result.err, "Can't read /proc/self/mem\r\n\r\n");
    EXPECT_FALSE(p.printer_created);
  }
}

// The job runs to its end all the same; the failure is told at the end.
TEST(Failures, APrinterThatTakesNothingNeverStopsTheJob) {
  TempDir dir;
  std::string big;
  // Some three times what a pipe holds: a command that ends at once is
  // noticed while the job still writes.
  for (int i = 0; i < 4000; ++i) big += "a line of text that goes on for a while " + std::to_string(i) + "\n";
  write_file(dir.file("big.txt"), big);
  for (const std::string prn : {"/dev/full", "|true", "|no-such-printer-command", "/no/such/dir/prn",
                                "pdf:/no/such/dir/out.pdf"}) {
    SCOPED_TRACE(prn);
    Headless h;
    h.prn = prn;
    h.trace = false;
    const Printed p = print(dir, {"big.txt"}, h);
    EXPECT_FALSE(p.result.timed_out);
    EXPECT_EQ(p.result.exit_code, 12);
    EXPECT_TRUE(p.result.err.starts_with("Can't print big.txt: " + prn + ": ")) << p.result.err;
    EXPECT_TRUE(p.result.err.ends_with("\r\n\r\n")) << p.result.err;
  }
}

TEST(Trace, StartUpWindowAndEndCallByCall) {
  // The calls common to both ways of starting. Numbers are in hex: the save buffer's size 2d00 is
  // 11520, which is 2304 times the 5 that call 23 returned in si. The last A3 gives back the
  // colours that A4 read, which here are the same as the set the program uses.
  const std::vector<std::string> window = {
      "fileprt 77",
      "fileprt 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000",
      "fileprt A4 -> cl=01 dl=00 dh=01 bh=00 ch=02 al=01 ah=00 bl=09",
      "fileprt A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09",
      "fileprt 2D bh=00 bl=00",
      "fileprt 42 al=00",
      "fileprt 2E size=2d00",
      "fileprt 20 bh=08 bl=00 cx=0030 dx=0006",
      "fileprt 47 bh=0a bl=0b dh=00 text=\"Printing:\"",
      "fileprt 47 bh=0a bl=15 dh=00 text=\"x.txt\"",
      "fileprt 47 bh=0c bl=0b dh=00 text=\"Page: 0    Percent Complete: 00.00\"",
      "fileprt C2 bh=17 bl=46 dl=00 al=08 text=\" Escape \"",
      "fileprt 62 -> cx=0000 dx=0000 al=00 bh=00 bl=00",
      "fileprt 47 bh=0c bl=11 dh=00 text=\"1   \"",
      "fileprt 47 bh=0c bl=28 dh=00 text=\"100.0\"",
      "fileprt A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09",
  };
  {
    TempDir dir;
    write_file(dir.file("x.txt"), "x");
    const Printed p = print(dir, {"x.txt"});
    // Started by itself, the program puts three calls in front of the common ones and one after
    // them. Spawned, it must make exactly the common ones.
    std::vector<std::string> expected = {"fileprt 07", "fileprt 03 al=00", "fileprt 79"};
    expected.insert(expected.end(), window.begin(), window.end());
    expected.push_back("fileprt 09 -> ax=0000");
    EXPECT_EQ(p.trace, expected);
    EXPECT_EQ(p.printer, page(1, "x.txt", {"x"}));
  }
  {
    TempDir dir;
    write_file(dir.file("x.txt"), "x");
    const Printed p = print(dir, {"/SPAWNED", "x.txt"});
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.trace, window);
  }
}

TEST(Cancel, EscapeKeyOrAButtonHeldOnTheEscapeButton) {
  const std::string az = "abcdefghijklmnopqrstuvwxyz\n0123456789\n";
  const std::string whole = page(1, "doc.txt", {"abcdefghijklmnopqrstuvwxyz", "0123456789"});
  struct Case {
    const char* what;
    std::string file, script, printed;
  };
  // Every character is polled with two input reads: the mouse, then the
  // keyboard. With 25 rows the Escape button takes 568..632 by 184..196.
  const std::vector<Case> cases = {
      {"Escape waiting before the first character", az, "key 27 1\n", ""},
      {"button held on Escape before the first character", az, "mouse 600 190 1\n", ""},
      {"Escape after ten characters", az, "polls 20\nkey 27 1\n", page(1, "doc.txt", {"abcdefghij"})},
      {"button held on Escape after three", az, "polls 6\nmouse 632 196 2\nmouse 0 0 0\n", page(1, "doc.txt", {"abc"})},
      {"another key is taken and swallowed", az, "key 65 30\nkey 27 1\n", page(1, "doc.txt", {"a"})},
      {"another key alone", az, "key 65 30\n", whole},
      {"an extended key whose scan code is 27", az, "key 0 27\n", whole},
      {"button held outside, left", az, "mouse 567 190 1\n", whole},
      {"button held outside, below", az, "mouse 600 197 1\n", whole},
      {"on the button with none held", az, "mouse 600 190 0\n", whole},
      {"a cancel on page 2 completes that page", lines(1, 60), "polls 900\nkey 27 1\n",
       page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", {"lin"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("doc.txt"), c.file);
    Headless h;
    h.script = c.script;
    const Printed p = print(dir, {"doc.txt"}, h);
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.result.err, "");
    EXPECT_EQ(p.printer, c.printed);
    // A cancel before the first character must not even open the printer.
    if (c.printed.empty()) {
      EXPECT_FALSE(p.printer_created);
    }
    // The job ends the same way however it ends: colours back, screen down.
    ASSERT_GE(p.trace.size(), 2u);
    // The index counts back from the end, so it depends on the size check just above: with fewer
    // than two calls the subtraction would wrap.
    EXPECT_EQ(p.trace[p.trace.size() - 2].substr(0, 11), "fileprt A3 ");
    EXPECT_EQ(p.trace.back(), "fileprt 09 -> ax=0000");
  }
}

TEST(Fields, PageNumberOncePerPage) {
  TempDir dir;
  write_file(dir.file("doc.txt"), lines(1, 57 * 11 + 1));
  const Printed p = print(dir, {"doc.txt"});
  EXPECT_EQ(page_writes(p), (std::vector<std::string>{"1   ", "2   ", "3   ", "4   ", "5   ", "6   ", "7   ", "8   ",
                                                      "9   ", "10  ", "11  ", "12  "}));
  // The cut at 40 stops just before the percentage, which this test leaves open. "12" takes two of
  // the field's four places, and the blanks after it keep the next word in its column.
  EXPECT_EQ(dump_row(p, 12).substr(0, 40), "           Page: 12   Percent Complete: ");
}

TEST(Fields, PercentOnLinesCountedInFives) {
  {
    // Lines of 3 characters: the characters of lines 0, 5 and 10 of the
    // page, and the newline that brings the count to 5 or 10.
    TempDir dir;
    std::string text;
    for (int i = 0; i < 12; ++i) text += "ab\n";
    write_file(dir.file("doc.txt"), text);
    const Printed p = print(dir, {"doc.txt"});
    EXPECT_EQ(percent_writes(p),
              (std::vector<std::string>{"02.77", "05.55", "41.66", "44.44", "47.22", "83.33", "86.11", "88.88"}));
    // The file was read to its end, but the window stays at 88.88. Character 32 was the last one
    // on a line counted in fives, and the four after it show nothing.
    EXPECT_EQ(dump_row(p, 12).substr(11, 34), "Page: 1    Percent Complete: 88.88");
  }
  {
    // 10000 bytes whose first 2000 characters are line 0: one write each.
    TempDir dir;
    // The first line has 1999 letters and a newline, and 80 lines of 100 bring the file to 10000
    // bytes. One character is then 0.01 percent, so writes[n] shows n + 1 hundredths: writes[1233]
    // is "12.34".
    std::string text = std::string(1999, 'p') + "\n";
    while (text.size() < 10000) text += std::string(99, 'q') + "\n";
    write_file(dir.file("doc.txt"), text);
    const Printed p = print(dir, {"doc.txt"});
    const auto writes = percent_writes(p);
    ASSERT_GE(writes.size(), 1234u);
    EXPECT_EQ(writes[0], "00.01");
    EXPECT_EQ(writes[499], "05.00");
    EXPECT_EQ(writes[1233], "12.34");
  }
  {
    // CR LF ends: the size counts two bytes a line end, the characters one.
    TempDir dir;
    write_file(dir.file("doc.txt"), "ab\r\nab\r\nab\r\nab\r\nab\r\n");
    const Printed p = print(dir, {"doc.txt"});
    // The file has 20 bytes but gives only 15 characters. "a" is 1/20 and "b" is 2/20, and the
    // fifth newline is 15/20, so such a file ends at 75.00 and not at 100.0.
    EXPECT_EQ(percent_writes(p), (std::vector<std::string>{"05.00", "10.00", "75.00"}));
  }
}

TEST(Fields, PercentWithoutASizeToDivideBy) {
  // The kernel gives this file's text but reports its size as 0.
  if (!exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
  TempDir dir;
  const Printed p = print(dir, {"/proc/self/status"});
  EXPECT_EQ(p.result.exit_code, 0);
  const auto writes = percent_writes(p);
  // The loop below would pass without checking anything if no field had been written.
  ASSERT_FALSE(writes.empty());
  for (const auto& w : writes) EXPECT_EQ(w, "--.--");
  // Only the header line is compared, because the text after it differs from one process to the
  // next. "Page 1   File Name: " has 20 characters, the path 17 and the line end 2, which makes
  // 39.
  EXPECT_EQ(p.printer.substr(0, 39), "Page 1   File Name: /proc/self/status\r\n");
}

}  // namespace
