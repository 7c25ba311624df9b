// The outside stand-ins as appbuild and the tests use them: their log line,
// settings, command lines, and codemake's reading of the data files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

// One run of a program and everything it must leave behind. `err` and `log` are the whole standard
// error and the whole log file, compared byte for byte, so their newlines count. `what` only
// labels a failure.
struct Case {
  const char* what;
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
  std::string err;
  std::string log;
};

// Gives each case a fresh directory, so the log it compares can hold only the lines of that one
// run. With `with_data_files` the two files are there but empty, and the codemake cases that
// expect exit 0 show that this is enough for it.
void check(const std::vector<Case>& cases, bool with_data_files) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (with_data_files) {
      testsupport::write_file(dir.file("DEMO.qxv"), "");
      testsupport::write_file(dir.file("DEMO.qxh"), "");
    }
    testsupport::RunOptions opt;
    opt.env = c.env;
    // Set after the case's own environment is copied, so these two win over entries of the same
    // name in a case.
    opt.env["STANDIN_LOG"] = dir.file("log");
    opt.env["VSCREEN_MODE"] = "headless";
    opt.cwd = dir.path();
    const auto r = testsupport::run(testsupport::bin(c.program), c.args, opt);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // Compared for failing runs too: a refused command line must still have left its log line.
    EXPECT_EQ(testsupport::read_file(dir.file("log")), c.log);
  }
}

TEST(StandIns, LogSettingsAndCommandLines) {
  check(
      {
          {"lvlorder, nothing set", "lvlorder", {"DEMO"}, {}, 0, "", "lvlorder DEMO\n"},
          {"exit code and standard error from the settings",
           "appcomp",
           {"DEMO"},
           {{"STANDIN_APPCOMP_EXIT", "7"}, {"STANDIN_APPCOMP_STDERR", "one\\ntwo"}},
           7,
           "one\ntwo",
           "appcomp DEMO\n"},
          {"another program's settings do not count", "lvlorder", {"DEMO"}, {{"STANDIN_APPCOMP_EXIT", "7"}}, 0, "",
           "lvlorder DEMO\n"},
          {"a name with a directory", "lvlorder", {"sub/DEMO"}, {}, 0, "", "lvlorder sub/DEMO\n"},
          {"a wrong command line is logged, then refused",
           "appcomp",
           {"DEMO", "/SPAWNED"},
           {},
           1,
           "SYNTAX:   appcomp <FILENAME>\n",
           "appcomp DEMO /SPAWNED\n"},
          {"an exit setting that is not a code",
           "lvlorder",
           {"DEMO"},
           {{"STANDIN_LVLORDER_EXIT", "300"}},
           1,
           "lvlorder: STANDIN_LVLORDER_EXIT must be a number from 0 to 255, not \"300\"\n",
           "lvlorder DEMO\n"},
          {"codemake with its marker", "codemake", {"DEMO", "/SPAWNED"}, {}, 0, "", "codemake DEMO /SPAWNED\n"},
          {"codemake, marker first", "codemake", {"/SPAWNED", "DEMO"}, {}, 0, "", "codemake /SPAWNED DEMO\n"},
          {"codemake exit setting", "codemake", {"DEMO", "/SPAWNED"}, {{"STANDIN_CODEMAKE_EXIT", "4"}}, 4, "",
           "codemake DEMO /SPAWNED\n"},
          {"codemake wrong command line", "codemake", {"/spawned", "DEMO"}, {}, 1,
           "SYNTAX:   codemake <FILENAME> [/SPAWNED]\n", "codemake /spawned DEMO\n"},
      },
      true);
}

// With both files absent codemake must name each of them, .qxv before .qxh, rather than stop at
// the first, and only then write the text of its STDERR setting. The exit code is 1 although no
// exit setting asks for it.
TEST(StandIns, CodemakeFailsWithoutItsDataFiles) {
  check({{"neither file",
          "codemake",
          {"DEMO", "/SPAWNED"},
          {{"STANDIN_CODEMAKE_STDERR", "said\\n"}},
          1,
          "codemake: can't read DEMO.qxv\ncodemake: can't read DEMO.qxh\nsaid\n",
          "codemake DEMO /SPAWNED\n"}},
        false);

  // Run outside `check`, which creates both data files or neither; here .qxh is readable and .qxv
  // is not, so exactly one message may appear.
  TempDir dir;
  testsupport::write_file(dir.file("DEMO.qxh"), "");
  // On Linux a directory can be opened for reading and only the read fails, so a test for
  // existence, or for a successful open, would not produce the message expected below.
  ASSERT_EQ(::mkdir(dir.file("DEMO.qxv").c_str(), 0755), 0);  // there, but not a file to read
  testsupport::RunOptions opt;
  opt.cwd = dir.path();
  const auto r = testsupport::run(testsupport::bin("codemake"), {"DEMO", "/SPAWNED"}, opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "codemake: can't read DEMO.qxv\n");
}

TEST(Studio, HeadlessWithoutInputJustEnds) {
  check(
      {
          {"spawned", "studio", {"/SPAWNED", "DEMO"}, {}, 0, "", "studio /SPAWNED DEMO\n"},
          {"by hand", "studio", {"DEMO"}, {}, 0, "", "studio DEMO\n"},
          {"its exit setting", "studio", {"/SPAWNED", "DEMO"}, {{"STANDIN_STUDIO_EXIT", "5"}}, 5, "",
           "studio /SPAWNED DEMO\n"},
      },
      false);
  // Without a name studio prints its syntax on standard output, where appcomp and codemake use
  // standard error. `check` doesn't look at standard output, so this run is made by hand.
  TempDir dir;
  testsupport::RunOptions opt;
  opt.env["VSCREEN_MODE"] = "headless";
  const auto r = testsupport::run(testsupport::bin("studio"), {}, opt);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "SYNTAX:   studio <FILENAME>\n\n");
}

}  // namespace

namespace {

// Splits at newlines and keeps blank lines as empty strings. Only a newline completes a line:
// "a\nb" gives just "a".
std::vector<std::string> trace_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = testsupport::read_file(path), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// studio and the chain (with the test dispset) in one program directory, run
// headless with `script`; the stand-ins log into the trace.
std::vector<std::string> run_studio(const TempDir& dir, const std::vector<std::string>& args,
                                    const std::string& script, int& exit_code) {
  chaintest::lay_out(dir);
  testsupport::write_file(dir.file("script"), script);
  testsupport::RunOptions opt;
  // Trace and log are the same file, so screen calls and program starts of the whole chain fall
  // into one sequence and their order can be checked. It needs every program to append; one that
  // truncated the file would lose the lines before it.
  opt.env = {{"VSCREEN_MODE", "headless"},
             {"VSCREEN_SCRIPT", dir.file("script")},
             {"VSCREEN_TRACE", dir.file("trace")},
             {"STANDIN_LOG", dir.file("trace")}};
  opt.cwd = dir.path();
  // Bounds the whole chain, not one program, since the run starts only studio and the rest follows
  // from it.
  opt.timeout_ms = 10000;
  const auto r = testsupport::run(dir.file("studio"), args, opt);
  exit_code = r.exit_code;
  return trace_lines(dir.file("trace"));
}

// Picks the lines that begin with `prefix`, in their order; `rfind` from position 0 can match
// nowhere else. "appbuild" takes "appbuild 00" but not "studio DEMO".
std::vector<std::string> of(const std::vector<std::string>& trace, const std::string& prefix) {
  std::vector<std::string> picked;
  for (const auto& l : trace)
    if (l.rfind(prefix, 0) == 0) picked.push_back(l);
  return picked;
}

// studio's menu on an 80 x 25 screen, up to its first mouse read.
const std::vector<std::string> kMenu = {
    "studio 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000",
    "studio 2E size=4650",
    "studio 20 bh=08 bl=0f cx=0032 dx=0009",
    "studio 47 bh=0a bl=12 dh=00 text=\"Studio - application DEMO\"",
    "studio 47 bh=0c bl=12 dh=00 text=\"G  generate the application\"",
    "studio 47 bh=0d bl=12 dh=00 text=\"Q  quit (or Escape)\"",
    "studio C2 bh=0f bl=14 dl=00 al=08 text=\"Generate\"",
    "studio C2 bh=0f bl=30 dl=00 al=08 text=\"  Quit  \"",
    "studio 62 -> cx=0000 dx=0000 al=00 bh=00 bl=00",
};

// Lets `kMenu` stand between literal lines, and more than once, in one expected trace.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The script's two keys go to two different studio processes, so the second must read on where the
// first stopped; from the start it would get G again. The blanks count down the dots: the message
// starts at column 0b (11) and its dots follow 24 characters, at 23, 24 and 25 hex. The one at 25
// goes after lvlorder, the one at 24 after codemake, and after appcomp the box itself is closed.
TEST(Studio, ByHandItOffersToGenerateAndComesBackSpawned) {
  TempDir dir;
  // Not a code a program can exit with, so a value never filled in fails the comparison with 0.
  int exit_code = -1;
  // G generates; studio comes back in appbuild's place and quits on Q.
  const auto trace = run_studio(dir, {"DEMO"}, "key 103 34\nkey 113 16\n", exit_code);
  EXPECT_EQ(exit_code, 0);
  // The first studio starts the screen; appbuild, spawned, leaves it as it
  // is; the second studio takes it as it finds it and leaves it up.
  EXPECT_EQ(trace, join({{"studio DEMO", "studio 07", "studio 03 al=00", "studio 79"},
                         kMenu,
                         {
                             "appbuild 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000",
                             "appbuild 2E size=5780",
                             "appbuild A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09",
                             "appbuild 00",
                             "dispset DEMO /SPAWNED",
                             "appbuild 20 bh=01 bl=01 cx=0026 dx=0006",
                             "appbuild 47 bh=04 bl=0b dh=00 text=\"Generating Application: ...\"",
                             "lvlorder DEMO",
                             "appbuild 47 bh=04 bl=25 dh=00 text=\" \"",
                             "codemake DEMO /SPAWNED",
                             "appbuild 47 bh=04 bl=24 dh=00 text=\" \"",
                             "appcomp DEMO",
                             "appbuild 1D bh=01 bl=01 cx=0026 dx=0006",
                             "studio /SPAWNED DEMO",
                         },
                         kMenu,
                         {"studio 1D bh=08 bl=0f cx=0032 dx=0009"}}));
}

// This studio started the screen itself, so its last call is 09; the spawned one in the test above
// ends with 1D and leaves the screen up.
TEST(Studio, QuitByHandShutsTheScreenDown) {
  TempDir dir;
  int exit_code = -1;
  const auto trace = run_studio(dir, {"DEMO"}, "key 120 45\nkey 27 1\n", exit_code);  // x is ignored, Escape quits
  EXPECT_EQ(exit_code, 0);
  // Has to stop the test here, because `front` and `back` of an empty vector are undefined.
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "studio DEMO");
  EXPECT_EQ(trace.back(), "studio 09 -> ax=0000");
  // No appbuild line at all: neither the ignored key nor Escape may start the generation.
  EXPECT_EQ(of(trace, "appbuild"), std::vector<std::string>{});
}

}  // namespace
