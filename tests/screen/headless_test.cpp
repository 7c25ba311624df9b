// The stand-in as programs meet it in headless mode: scripts, residence
// across a chain, trace lines, dumps and the faults that end a run. Each case
// runs the probe program and compares exact bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

// The program's own name matters as well as its path: the expected trace lines and error messages
// below spell out screen_probe, so renaming the binary breaks those comparisons.
const std::string kProbe = std::string(TEST_BIN_DIR) + "/../tests/screen_probe";

// One Probe owns one temporary directory, removed with it. Repeated run() calls on the same Probe
// share that directory and `env`, so a dump path or trace path set once serves each later run; a
// case that needs a fresh start makes a new Probe.
struct Probe {
  TempDir dir;
  std::map<std::string, std::string> env;

  // Runs the probe headless with `script` (if any) and `env` on top of a
  // clean slate of settings.
  RunResult run(const std::vector<std::string>& args, const std::string& script = "", int timeout_ms = 20000) {
    testsupport::RunOptions opt;
    // Settings in the shell that starts the tests would otherwise reach the probe and change its
    // exact output. `env` is laid over this, so a test gets back only what it asks for.
    opt.unset_env = {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG",  "VSCREEN_ROWS",
                     "VSCREEN_DISPLAY", "VSCREEN_MOUSE", "VSCREEN_STATE", "VSCREEN_MODE"};
    opt.env = env;
    // Headless is only the default: a mode the test put in `env` stays, which the malformed
    // VSCREEN_MODE case relies on.
    if (!opt.env.count("VSCREEN_MODE")) opt.env["VSCREEN_MODE"] = "headless";
    // An empty `script` means that no script is written, not that an empty one is used. A
    // VSCREEN_SCRIPT the test set in `env` then stands; a non-empty `script` replaces it.
    if (!script.empty()) {
      write_file(dir.file("script"), script);
      opt.env["VSCREEN_SCRIPT"] = dir.file("script");
    }
    opt.cwd = dir.path();
    opt.timeout_ms = timeout_ms;
    return testsupport::run(kProbe, args, opt);
  }
  // Holds something only when the test has pointed VSCREEN_TRACE at this same path; run() does not
  // do so.
  std::string trace() { return read_file(dir.file("trace")); }
};

TEST(Script, APressThenAReleaseIsSeenByAPollingReader) {
  Probe p;
  const RunResult r = p.run({"poll", "5"}, "mouse 600 190 1\nmouse 600 190 0\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Five polls give two lines, because the probe's "poll" prints a mouse state only when it
  // differs from the last one it printed. Its "mouse N" prints a line for each read.
  EXPECT_EQ(r.out, "mouse 600 190 1\nmouse 600 190 0\n");
}

TEST(Script, PollsDelaysTheNextStepByThatManyReads) {
  // With the largest count, 10, the first state fills 1 + 10 = 11 of the 14 reads and 3 are left
  // to show the second, so 14 is enough for each count here.
  for (const int n : {0, 1, 3, 10}) {
    SCOPED_TRACE(n);
    Probe p;
    const RunResult r = p.run({"mouse", "14"}, "mouse 10 10 0\npolls " + std::to_string(n) + "\nmouse 20 20 1\n");
    // The read that sees the first step, then n more, before the next.
    std::string want;
    for (int i = 0; i < 14; ++i) want += i < 1 + n ? "mouse 10 10 0\n" : "mouse 20 20 1\n";
    EXPECT_EQ(r.out, want);
  }
}

TEST(Script, StepsWaitToBeObservedOnTheirOwnDevice) {
  Probe p;
  // The shift step applies only once the key before it has been taken, and
  // the key after it only once the shift state has been read.
  const RunResult r = p.run({"shift", "1", "read-key", "shift", "2", "read-key", "shift", "1"},
                            "key 97 30\nshift 8\nkey 0 72\nshift 0\n");
  // A key prints as scan code then ASCII code in hex: "key 97 30" is 1e61 and "key 0 72" is 4800.
  // The first shift read still gives 0 because the key step ahead of "shift 8" has not been taken
  // yet.
  EXPECT_EQ(r.out, "shift 0\nkey 1e61\nshift 8\nshift 8\nkey 4800\nshift 0\n");
}

TEST(Script, AProgramWaitingForAKeyTakesShiftAndMouseStepsAsStates) {
  // The second key read sees neither device; the states stay for the reads
  // after it.
  Probe p;
  const RunResult r = p.run({"read-key", "read-key", "mouse", "1", "shift", "1"},
                            "key 49\nmouse 7 8 1\nshift 8\nkey 50\n", 5000);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The second read-key passes over the mouse and shift steps to reach "key 50"; if it stopped at
  // them, the run would hang or end early. A key step without a scan code has 0 in the high byte,
  // hence 0031.
  EXPECT_EQ(r.out, "key 0031\nkey 0032\nmouse 7 8 1\nshift 8\n");
}

TEST(Script, WhenTheProgramDoesNotTakeTheNextStepTheRunEndsWith124) {
  struct Case {
    std::vector<std::string> args;
    std::string script;
    int line;
  };
  const std::vector<Case> cases = {
      {{"mouse", "100000"}, "mouse 1 1 0\nkey 49\n", 2},  // a key that a mouse reader never takes
      {{"shift", "100000"}, "# Escape\n\nkey 27 1\nkey 13\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Probe p;
    const RunResult r = p.run(c.args, c.script, 8000);
    EXPECT_EQ(r.exit_code, 124);
    EXPECT_EQ(r.err, "vscreen: screen_probe does not take the input script's step on line " + std::to_string(c.line) +
                         ", and no other input can come: ending the run\n");
  }
}

TEST(Script, AfterTheLastStepThereAreNoKeysAndTheDevicesStayAsLastSet) {
  Probe p;
  const RunResult r =
      p.run({"shift", "1", "mouse", "1", "poll", "50", "shift", "2", "mouse", "1"}, "shift 8\nmouse 5 6 1\n");
  EXPECT_EQ(r.exit_code, 0);
  // Fifty polls add one line, since the state never changes during them. They also stay below the
  // idle limit: at the rate of the idle test below (150 polls in about 2.7 s) they take about 0.9
  // s.
  EXPECT_EQ(r.out, "shift 8\nmouse 5 6 1\nmouse 5 6 1\nshift 8\nshift 8\nmouse 5 6 1\n");
}

TEST(Script, WithoutOneAReaderWaitsAndTheRunDoesNotEndByItself) {
  Probe p;
  const RunResult r = p.run({"read-key"}, "", 400);
  // Here the timeout is the pass: with no script there is nothing to use up, so neither 124 nor
  // any output may come. The short limit is what the test costs on each successful run.
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.out, "");
}

// Once the script is used up, a program that only reads for two seconds
// ends (124); one that does other work between its idle stretches does not,
// however long they add up to.
TEST(Script, OnlyAnUnbrokenIdleStretchEndsTheRun) {
  const std::string script = "mouse 1 1 0\n";
  {
    SCOPED_TRACE("idle for about 2.7 s");
    Probe p;
    const RunResult r = p.run({"poll", "150"}, script);  // a 62h and a key test each
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_NE(r.err.find("screen_probe waits for input, and none can come"), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("three stretches of about 1 s with a write between");
    Probe p;
    // At about 18 ms a poll, 60 polls last about 1.1 s, below the two seconds, while the three
    // stretches together last over 3 s. The single output line shows that "poll" remembers the
    // last printed state from one command to the next.
    const RunResult r = p.run({"poll", "60", "busy", "1", "poll", "60", "busy", "1", "poll", "60"}, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "mouse 1 1 0\n");
  }
}

TEST(Script, AChainOfProgramsConsumesOneScript) {
  const std::string script = "key 49\nkey 50\nmouse 7 8 0\nkey 51\n";
  {
    Probe p;  // start and wait
    const RunResult r = p.run({"read-key", "spawn", "{", "read-key", "mouse", "1", "}", "read-key"}, script);
    EXPECT_EQ(r.exit_code, 0);
    // The child takes the second key and the mouse step, and the parent goes on with key 51. The
    // position in the script therefore has to pass back to the parent as well as down to the
    // child.
    EXPECT_EQ(r.out, "key 0031\nkey 0032\nmouse 7 8 0\nchild 0\nkey 0033\n");
  }
  {
    Probe p;  // started in place of the first
    const RunResult r = p.run({"read-key", "exec", "{", "read-key", "mouse", "1", "read-key", "}"}, script);
    EXPECT_EQ(r.exit_code, 0);
    // No "child" line this time: the first program was replaced, so nobody is left to report an
    // exit code.
    EXPECT_EQ(r.out, "key 0031\nkey 0032\nmouse 7 8 0\nkey 0033\n");
  }
}

TEST(Script, AMalformedScriptIsRefusedNamingItsLineWith125) {
  struct Case {
    std::string script, message;
  };
  const std::vector<Case> cases = {
      {"key\n", ":1: \"key\" takes key A [S], not 0 values"},
      {"# steps\n\n  \nmouse 1 2 3 4\n", ":4: \"mouse\" takes mouse X Y B, not 4 values"},
      {"key 65\npress 1\n", ":2: unknown step \"press\" (steps are key, shift, mouse and polls)"},
      {"key 256\n", ":1: ASCII code 256 is out of range 0..255"},
      {"key 13 0x1c\n", ":1: scan code \"0x1c\" is not a decimal number"},
      {"shift 8\r\nmouse 0 200 1\r\n", ":2: y 200 is out of range 0..199"},
      {"polls -1\n", ":1: count \"-1\" is not a decimal number"},
      {"polls 99999999999\n", ":1: count 99999999999 is out of range 0..4294967295"},
      {"key 27 # Escape\nshift eight\n", ":2: shift state \"eight\" is not a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Probe p;
    const RunResult r = p.run({"start", "read-key"}, c.script);
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vscreen: " + p.dir.file("script") + c.message + "\n");
  }
  Probe p;
  p.env["VSCREEN_SCRIPT"] = p.dir.file("missing");
  // The probe only starts the screen and asks for no input, yet the run is refused: a script that
  // can't be read is found without waiting for the first read.
  const RunResult r = p.run({"start"});
  EXPECT_EQ(r.exit_code, 125);
  EXPECT_EQ(r.err, "vscreen: cannot read the input script " + p.dir.file("missing") + ": No such file or directory\n");
}

TEST(Script, OnlyARegularFileOfAtMost16MiBIsAScriptAndNothingIsWaitedFor) {
  constexpr std::size_t kMost = std::size_t{16} << 20;
  struct Case {
    std::string what;
    std::function<std::string(const TempDir&)> lay;  // the script's path
    int exit_code;
    std::string err;  // after the path
  };
  const std::string not_regular = ": it is not a regular file\n";
  // The two large files sit on either side of the limit. 16777216 '#' and a newline make one byte
  // too many; 16777208 '#' plus the 8 bytes of "\nkey 49\n" make exactly the limit, and the key at
  // the very end proves that the file is read to its last byte.
  const std::vector<Case> cases = {
      {"a device without end", [](const TempDir&) { return std::string("/dev/zero"); }, 125, not_regular},
      {"a FIFO nobody writes",
       [](const TempDir& d) {
         EXPECT_EQ(::mkfifo(d.file("fifo").c_str(), 0644), 0);
         return d.file("fifo");
       },
       125, not_regular},
      {"a directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.file("dir"));
         return d.file("dir");
       },
       125, not_regular},
      {"one byte too many",
       [&](const TempDir& d) {
         write_file(d.file("big"), std::string(kMost, '#') + "\n");
         return d.file("big");
       },
       125, " is larger than a script may be (16777216 bytes)\n"},
      {"the most a script may hold",
       [&](const TempDir& d) {
         write_file(d.file("big"), std::string(kMost - 8, '#') + "\nkey 49\n");
         return d.file("big");
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe p;
    // The Probe has to exist first, because `lay` makes its file in that Probe's directory. The
    // path goes in through `env`, so run() below gets an empty script and does not replace it.
    p.env["VSCREEN_SCRIPT"] = c.lay(p.dir);
    const RunResult r = p.run({"read-key"}, "", 8000);
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a driver
    // that opened the path without care would be caught here.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The success case has an empty `err`, and front() on an empty string is undefined, so this
    // branch must come before the one that looks at the first character.
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, "key 0031\n");
    } else {
      const std::string lead = c.err.front() == ':' ? "vscreen: cannot read the input script " : "vscreen: the input script ";
      EXPECT_EQ(r.err, lead + p.env["VSCREEN_SCRIPT"] + c.err);
    }
  }
}

TEST(Script, OnATallerScreenTheMouseMayGoLower) {
  Probe p;
  p.env["VSCREEN_ROWS"] = "30";
  const RunResult r = p.run({"mouse", "1"}, "mouse 639 239 2\n");
  // 30 rows of 8 pixels make 240 lines, so 239 is the last one. With the default 25 rows the limit
  // is 199, as the malformed script cases show.
  EXPECT_EQ(r.out, "mouse 639 239 2\n");
}

TEST(Settings, MalformedOnesEndTheRunWith125) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VSCREEN_ROWS", "0"}, {"VSCREEN_ROWS", "256"}, {"VSCREEN_ROWS", "25x"},
      {"VSCREEN_DISPLAY", "65536"}, {"VSCREEN_MODE", "gui"},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name + "=" + value);
    Probe p;
    p.env[name] = value;
    const RunResult r = p.run({"geometry"});
    EXPECT_EQ(r.exit_code, 125);
    // rfind with position 0 only asks whether the text starts with this prefix. The explanation
    // after the second colon is left free.
    EXPECT_EQ(r.err.rfind("vscreen: " + name + "=" + value + ": ", 0), 0u) << r.err;
  }
}

TEST(Geometry, RowsColumnsFactorPixelHeightDisplay) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string out;
  };
  // cx is the pixel height, rows times 8: 25 gives 200, 30 gives 240 and 255 gives 2040. The
  // factor s is the 5 that the save buffer sizes in the Windows test are computed with.
  const std::vector<Case> cases = {
      {{}, "rows 25 cols 80 s 5 cx 200 dx 1 bx 0\n"},
      {{{"VSCREEN_ROWS", "30"}, {"VSCREEN_DISPLAY", "3"}}, "rows 30 cols 80 s 5 cx 240 dx 3 bx 0\n"},
      {{{"VSCREEN_ROWS", "255"}, {"VSCREEN_DISPLAY", "0"}}, "rows 255 cols 80 s 5 cx 2040 dx 0 bx 0\n"},
  };
  for (const Case& c : cases) {
    Probe p;
    p.env = c.env;
    EXPECT_EQ(p.run({"geometry"}).out, c.out);
  }
}

TEST(Mouse, NoneReportsTheCornerAndNoButton) {
  Probe p;
  p.env["VSCREEN_MOUSE"] = "none";
  // The button held inside the Escape button does not count; the Enter after it does.
  const RunResult r = p.run({"wait-button", "23", "70", "2", "10", "mouse", "1"}, "mouse 600 190 1\nkey 13\n");
  EXPECT_EQ(r.out, "chosen after 2\nmouse 0 0 0\n");
}

TEST(InputWait, EnterEscapeOrAClickInsideTheButtonChooseIt) {
  struct Case {
    std::string script;
    int tries;
  };
  // The arguments are row, column, height, width, so the button covers x 560 to 639 and y 184 to
  // 199. In the last case the first read sees the first step, five more pass for "polls 5", and
  // the seventh finds the button held on the corner pixel.
  const std::vector<Case> cases = {
      {"key 13 28\n", 1},
      {"key 27 1\n", 1},
      {"key 32 57\nkey 97\nkey 27\n", 3},               // other keys are taken and give 0
      {"mouse 600 190 1\n", 1},                         // inside cells 70-79 of rows 23-24
      {"mouse 559 190 1\nmouse 560 184 1\n", 2},        // just left of it, then its corner
      {"mouse 600 190 0\npolls 5\nmouse 639 199 4\n", 7},  // held only after the polls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Probe p;
    EXPECT_EQ(p.run({"wait-button", "23", "70", "2", "10"}, c.script).out,
              "chosen after " + std::to_string(c.tries) + "\n");
  }
}

TEST(Residence, ASpawnedChildFindsTheScreenAndColoursItsCallerLeft) {
  Probe p;
  p.env["VSCREEN_DUMP"] = p.dir.file("dump");
  const RunResult r = p.run({"start", "colours", "1", "2", "3", "4", "5", "6", "7", "8", "text", "0", "0", "parent",
                             "spawn", "{", "get-colours", "text", "1", "0", "child", "colours", "9", "9", "9", "9",
                             "9", "9", "9", "9", "}", "get-colours", "text", "2", "0", "parent again"});
  // Colours travel both ways: the child prints the parent's 1 to 8 without setting them, and the
  // parent then prints the nines the child left.
  EXPECT_EQ(r.out, "colours 1 2 3 4 5 6 7 8\nchild 0\ncolours 9 9 9 9 9 9 9 9\n");
  const std::string dump = read_file(p.dir.file("dump"));
  // A dumped row is 80 characters and a newline, 81 bytes as long as the text is plain ASCII, so
  // this compares the first three rows.
  EXPECT_EQ(dump.substr(0, 3 * 81), "parent" + std::string(74, ' ') + "\nchild" + std::string(75, ' ') +
                                        "\nparent again" + std::string(68, ' ') + "\n");
}

TEST(Residence, IndependentProgramsAndAScreenAfter09hStartFresh) {
  Probe p;
  p.run({"start", "colours", "9", "9", "9", "9", "9", "9", "9", "9"});
  // Both runs use the same directory and settings, so a state kept in a file there would show up
  // as nines. 1 0 1 0 2 1 0 9 are the colours of a fresh screen.
  EXPECT_EQ(p.run({"get-colours"}).out, "colours 1 0 1 0 2 1 0 9\n") << "a second program shares nothing";
  EXPECT_EQ(p.run({"start", "colours", "9", "9", "9", "9", "9", "9", "9", "9", "stop", "get-colours"}).out,
            "colours 1 0 1 0 2 1 0 9\n");
  // A program started as spawned with no screen up gets a fresh one.
  EXPECT_EQ(p.run({"spawn", "{", "get-colours", "}"}).out, "colours 1 0 1 0 2 1 0 9\nchild 0\n");
}

TEST(Windows, WithoutRoomInTheSaveBufferTheRunEndsWith126) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A window needs width x height x 8 x 5 bytes: 38 x 6 x 8 x 5 = 9120, which is 23a0 in hex. The
  // second case gives one byte less, 9119 or 239f.
  const std::vector<Case> cases = {
      {{"start", "window", "1", "1", "38", "6"},
       "screen_probe error 20 no save buffer for a window of 38 x 6 cells, which needs 23a0 bytes"},
      {{"start", "buffer", "9119", "window", "1", "1", "38", "6"},
       "screen_probe error 20 save buffer too small for a window of 38 x 6 cells: it needs 23a0 bytes, 239f are "
       "left"},
  };
  for (const Case& c : cases) {
    Probe p;
    p.env["VSCREEN_TRACE"] = p.dir.file("trace");
    const RunResult r = p.run(c.args);
    EXPECT_EQ(r.exit_code, 126);
    const std::string trace = p.trace();
    // The failing call is traced first, without an arrow because it has no results, and the error
    // line must follow it directly.
    EXPECT_NE(trace.find("screen_probe 20 bh=01 bl=01 cx=0026 dx=0006\n" + c.error + "\n"), std::string::npos)
        << trace;
  }
  Probe p;  // exactly 38 x 6 x 8 x 5 bytes is enough
  EXPECT_EQ(p.run({"start", "buffer", "9120", "window", "1", "1", "38", "6", "close", "1", "1", "38", "6"}).exit_code,
            0);
}

TEST(Trace, OneLinePerCallInputsInTableOrderTextLastResultsAfterTheArrow) {
  Probe p;
  p.env["VSCREEN_TRACE"] = p.dir.file("trace");
  // The trace is appended to, never started anew: a chain of programs writes into one file, so
  // this line has to survive.
  write_file(p.dir.file("trace"), "earlier line\n");
  const RunResult r =
      p.run({"start", "geometry", "buffer", "11520", "window", "8", "0", "35", "6", "text", "10", "11",
             "Printing: \"\\x5c\\xbb\\x01", "toggle", "23", "40", "10", "2", "mouse", "1", "wait-button", "23", "70",
             "2", "10", "colours", "1", "0", "1", "0", "2", "1", "0", "9", "get-colours", "close", "8", "0", "35", "6",
             "spawn", "{", "mouse", "1", "}", "stop"},
            "mouse 300 100 1\nkey 27 1\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Numbers are in hex: the buffer of 11520 bytes is 2d00, the mouse at 300, 100 is 012c, 0064.
  // The quote in the text comes out as \x22, so it can't be taken for the end of the text. The
  // child's own mouse read stands between the parent's last two calls, and starting it leaves no
  // line.
  EXPECT_EQ(p.trace(),
            "earlier line\n"
            "screen_probe 07\n"
            "screen_probe 23 -> ah=19 al=50 si=0005 cx=00c8 dx=0001 bx=0000\n"
            "screen_probe 2E size=2d00\n"
            "screen_probe 20 bh=08 bl=00 cx=0023 dx=0006\n"
            "screen_probe 47 bh=0a bl=0b dh=00 text=\"Printing: \\x22\\x5c\\xbb\\x01\"\n"
            "screen_probe 0E bh=17 bl=28 cx=000a dx=0002\n"
            "screen_probe 62 -> cx=012c dx=0064 al=01 bh=00 bl=00\n"
            "screen_probe 1E dh=17 dl=46 si=0002 di=000a bh=01 bl=01 al=01 ch=01 cl=01 -> al=01\n"
            "screen_probe A3 cl=01 dl=00 dh=01 bh=00 ch=02 al=01 si=0001 bl=09\n"
            "screen_probe A4 -> cl=01 dl=00 dh=01 bh=00 ch=02 al=01 ah=00 bl=09\n"
            "screen_probe 1D bh=08 bl=00 cx=0023 dx=0006\n"
            "screen_probe 62 -> cx=012c dx=0064 al=01 bh=00 bl=00\n"
            "screen_probe 09 -> ax=0000\n");
}

TEST(Dump, EightyCharactersARowCP437GlyphsWrittenAtTheEndAnd09h) {
  Probe p;
  p.env["VSCREEN_DUMP"] = p.dir.file("dump");
  p.env["VSCREEN_ROWS"] = "3";
  const std::string blank(80, ' ');
  // At the end of a program that leaves the screen up.
  p.run({"start", "text", "0", "0", "\\xc9\\xcd\\xbb", "text", "1", "78", "\\xb3\\x01\\x02", "text", "2", "0",
         "\\xff"});
  // The dump is UTF-8, so a glyph may take several bytes and only the characters add up to 80. The
  // text at column 78 has room for two characters; its third, \x02, falls off the right edge and
  // must not wrap into the next row.
  EXPECT_EQ(read_file(p.dir.file("dump")), "╔═╗" + blank.substr(3) + "\n" + blank.substr(2) + "│☺\n" + "\u00A0" +
                                               blank.substr(1) + "\n");
  // At 09h: what was there, not the fresh screen a later call would start.
  p.run({"start", "text", "0", "0", "at 09h", "stop", "vanish"});
  EXPECT_EQ(read_file(p.dir.file("dump")), "at 09h" + blank.substr(6) + "\n" + blank + "\n" + blank + "\n");
  // Before an overlay start, even if the successor never gets to its end.
  p.run({"start", "text", "0", "0", "before", "exec", "{", "text", "0", "0", "after", "vanish", "}"});
  EXPECT_EQ(read_file(p.dir.file("dump")), "before" + blank.substr(6) + "\n" + blank + "\n" + blank + "\n");
}

// A 47h that repeats the last text where it stands is not drawn again; once
// anything changed under it (a window, another program, the screen started
// again, the colours), the repeat must be drawn. Traced and untraced the
// driver takes different paths to that answer.
TEST(Text, ARepeatIsDrawnAgainOnceAnythingChangedUnderIt) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<std::string> ab = {"text", "0", "0", "AB"};
  // Builds start, AB, the disturbance, AB again. Both texts must be the same at the same place, or
  // the second would not count as a repeat and the case would test nothing.
  auto with = [&](std::vector<std::string> middle) {
    std::vector<std::string> v = {"start"};
    v.insert(v.end(), ab.begin(), ab.end());
    v.insert(v.end(), middle.begin(), middle.end());
    v.insert(v.end(), ab.begin(), ab.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"a window over it", with({"buffer", "5000", "window", "0", "0", "10", "3"})},
      {"another program drew over it", with({"spawn", "{", "text", "0", "0", "XY", "}"})},
      {"the screen stopped and started", with({"stop", "start"})},
  };
  for (const bool traced : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (traced ? ", traced" : ""));
      Probe p;
      p.env["VSCREEN_DUMP"] = p.dir.file("dump");
      if (traced) p.env["VSCREEN_TRACE"] = p.dir.file("trace");
      ASSERT_EQ(p.run(c.args).exit_code, 0);
      // A repeat wrongly skipped would leave "XY" or blanks here. The two spaces check that
      // nothing else was left beside the text.
      EXPECT_EQ(read_file(p.dir.file("dump")).substr(0, 4), "AB  ");
    }
    // New colours paint the repeat, and only the repeat.
    SCOPED_TRACE(traced ? "colours, traced" : "colours");
    Probe p;
    p.env["VSCREEN_PNG"] = p.dir.file("screen.png");
    if (traced) p.env["VSCREEN_TRACE"] = p.dir.file("trace");
    // Only the first colour differs from a fresh screen's, 4 (red) in place of 1 (blue). Setting
    // colours repaints nothing by itself, so red can appear only where the repeat was drawn.
    ASSERT_EQ(p.run(with({"colours", "4", "0", "1", "0", "2", "1", "0", "9"})).exit_code, 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string bytes = read_file(p.dir.file("screen.png"));
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // The order matters to libpng: reading the header fills in the image's own format, this line
    // then asks for plain RGB, and PNG_IMAGE_SIZE below computes the buffer from that choice.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](int x, int y) {
      const std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3;
      return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0xAA, 0x00, 0x00})) << "the repeated text's cell on red";
    EXPECT_EQ(at(100, 100), (std::vector<int>{0x00, 0x00, 0xAA})) << "the rest still blue";
  }
}

TEST(Dump, ThePictureIsThePixelPlaneInThe16Colours) {
  Probe p;
  p.env["VSCREEN_PNG"] = p.dir.file("screen.png");
  // Unlike wait-button, toggle takes the width before the height: 10 columns and 2 rows from row
  // 23, column 40, that is x 320 to 399 and y 184 to 199. The checks below take its first pixel
  // and the first one to its right.
  ASSERT_EQ(p.run({"start", "toggle", "23", "40", "10", "2"}).exit_code, 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string bytes = read_file(p.dir.file("screen.png"));
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 200u);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3;
    return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{0x00, 0x00, 0xAA})) << "colour 1 (blue) is the background";
  // Inverting flips all four bits of the colour number: 1 becomes 14.
  EXPECT_EQ(at(320, 184), (std::vector<int>{0xFF, 0xFF, 0x55})) << "inverted blue is yellow";
  EXPECT_EQ(at(400, 184), (std::vector<int>{0x00, 0x00, 0xAA}));
}

}  // namespace
