// The built fileprt, run headless with its printer set to a file: the bytes
// printed, the messages and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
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

struct Printed {
  RunResult result;
  std::string printer;  // what reached the PRN file; empty when it was never created
  bool printer_created = false;
};

Printed print(const TempDir& dir, const std::vector<std::string>& args, std::string prn = "") {
  if (prn.empty()) prn = dir.file("printer.out");
  testsupport::RunOptions opt;
  opt.env = {{"VSCREEN_MODE", "headless"}, {"PRN", prn}};
  opt.cwd = dir.path();
  Printed p;
  p.result = testsupport::run(testsupport::bin("fileprt"), args, opt);
  p.printer_created = std::filesystem::is_regular_file(prn);
  if (p.printer_created) p.printer = read_file(prn);  // never a device such as /dev/full
  return p;
}

TEST(Printing, ExactBytesOfThePages) {
  struct Case {
    const char* what;
    std::string file;
    std::string printed;
  };
  const auto lines = [](int first, int count) { return joined(numbered(first, count), "\n"); };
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
    TempDir dir;
    write_file(dir.file("doc.txt"), c.file);
    const Printed p = print(dir, {"doc.txt"});
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.result.out, "");
    EXPECT_EQ(p.result.err, "");
    EXPECT_EQ(p.printer, c.printed);
  }
}

TEST(Printing, AnEmptyFilePrintsNothingAtAll) {
  TempDir dir;
  write_file(dir.file("empty.txt"), "");
  const Printed p = print(dir, {"empty.txt"});
  EXPECT_EQ(p.result.exit_code, 0);
  EXPECT_FALSE(p.printer_created);  // the printer is not even opened
}

TEST(Printing, TheNameIsUsedAsGivenAndJobsPileUp) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  write_file(dir.file("sub/a b.txt"), "x\n");
  print(dir, {"sub/a b.txt"});
  const Printed p = print(dir, {"sub/a b.txt", "/SPAWNED"});
  EXPECT_EQ(p.result.exit_code, 0);
  EXPECT_EQ(p.printer, page(1, "sub/a b.txt", {"x"}) + page(1, "sub/a b.txt", {"x"}));
}

TEST(ExitCodes, SpawnedEitherWayEndsWithZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"/SPAWNED", "doc.txt"}, {"doc.txt", "/SPAWNED"}}) {
    TempDir dir;
    write_file(dir.file("doc.txt"), "x\n");
    const Printed p = print(dir, args);
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.printer, page(1, "doc.txt", {"x"}));
  }
}

TEST(ExitCodes, UsageAndCantOpenBeforeAnythingElse) {
  const std::string self = std::filesystem::canonical(testsupport::bin("fileprt")).string();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  const std::string usage = "SYNTAX:   " + self + " <FILENAME>\r\n\r\n";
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
    write_file(dir.file("doc.txt"), "x\n");
    const Printed p = print(dir, c.args);
    EXPECT_EQ(p.result.exit_code, c.exit_code);
    EXPECT_EQ(p.result.out, c.out);
    EXPECT_EQ(p.result.err, "");
    EXPECT_FALSE(p.printer_created);
  }
}

TEST(Failures, AReadErrorIsToldAfterTheJobWithItsOwnExitCode) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  if (!exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
  for (const auto& args : std::vector<std::vector<std::string>>{{"/proc/self/mem"}, {"/proc/self/mem", "/SPAWNED"}}) {
    TempDir dir;
    const Printed p = print(dir, args);
    EXPECT_EQ(p.result.exit_code, 11);
    EXPECT_EQ(p.result.out, "");
    EXPECT_EQ(p.result.err, "Can't read /proc/self/mem\r\n\r\n");
    EXPECT_FALSE(p.printer_created);
  }
}

TEST(Failures, APrinterThatTakesNothingNeverStopsTheJob) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "a line of text that goes on for a while " + std::to_string(i) + "\n";
  write_file(dir.file("big.txt"), big);
  for (const std::string prn : {"/dev/full", "|true", "|no-such-printer-command", "/no/such/dir/prn"}) {
    SCOPED_TRACE(prn);
    const Printed p = print(dir, {"big.txt"}, prn);
    EXPECT_FALSE(p.result.timed_out);
    EXPECT_EQ(p.result.exit_code, 0);
    EXPECT_EQ(p.result.err, "");
  }
}

}  // namespace
