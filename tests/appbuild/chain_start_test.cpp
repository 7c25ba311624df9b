// How appbuild starts its steps: each one clean (no signal blocked, none
// ignored but what appbuild itself was started with, standard input,
// output and error alone), the resident screen's block handed only to the
// chain's own programs of the screen (dispset; studio, which takes
// appbuild's place), and the outside programs each in a process group of
// their own. Every program of the chain is the start probe here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/appbuild/chain_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::TempDir;

// What the probe says of how it was started, less its name.
std::string how_started(const std::string& lines, const std::string& name) {
  const auto at = lines.find(name + " fds ");
  if (at == std::string::npos) return "(not started)";
  const auto from = at + name.size() + 1;
  return lines.substr(from, lines.find('\n', from) - from);
}

std::string signals_of(const std::string& line) { return line.substr(line.find(" SigBlk ")); }

TEST(ChainStart, EveryStepStartsCleanAndOnlyTheScreensProgramsGetTheBlock) {
  TempDir programs, work;
  for (const char* name : {"dispset", "lvlorder", "codemake", "appcomp", "studio"}) {
    std::filesystem::copy_file(START_PROBE, programs.file(name));
  }
  testsupport::copy_program("appbuild", programs.path());
  testsupport::RunOptions opt;
  opt.cwd = work.path();
  opt.env = {{"VSCREEN_MODE", "headless"}, {"START_PROBE_OUT", work.file("started")}};

  // What any program started here finds: the baseline of the signals.
  ASSERT_EQ(testsupport::run(START_PROBE, {}, opt).exit_code, 0);
  const std::string as_started = signals_of(how_started(testsupport::read_file(work.file("started")), "start_probe"));
  ASSERT_EQ(as_started.substr(0, 25), " SigBlk 0000000000000000 ") << "the test itself blocks a signal";
  std::filesystem::remove(work.file("started"));

  const auto r = testsupport::run(programs.file("appbuild"), {"DEMO", "/SPAWNED"}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string lines = testsupport::read_file(work.file("started"));
  const std::string dispset = how_started(lines, "dispset");
  const std::string block = dispset.substr(dispset.find(" block ") + 7, dispset.find(" group") - dispset.find(" block ") - 7);
  ASSERT_NE(block, "-1") << lines;

  struct Case {
    const char* name;
    std::string started;
  };
  const std::vector<Case> cases = {
      {"dispset", "fds 0 1 2 " + block + " block " + block + " group caller's"},
      {"lvlorder", "fds 0 1 2 block -1 group own"},
      {"codemake", "fds 0 1 2 block -1 group own"},
      {"appcomp", "fds 0 1 2 block -1 group own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(how_started(lines, c.name), c.started + as_started);
  }
  // studio takes appbuild's place: the same process, still given the block.
  const std::string studio = how_started(lines, "studio");
  EXPECT_NE(studio.find(" block " + block + " "), std::string::npos) << studio;
}

}  // namespace
