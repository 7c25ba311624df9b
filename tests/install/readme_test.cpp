// The README's commands as a newcomer runs them: every shell block marked
// `<!-- checked -->` runs as it stands, from the top of the source tree, on a
// copy of what `make demo` leaves (examples/demo.sh on the built programs),
// headless. A block marked `<!-- checked, typing: KEYS -->` gets those keys
// as an input script, where a person would type them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

struct Block {
  int line = 0;        // of the marker, in README.md
  std::string typing;  // the keys named in the marker, blank-separated
  std::string commands;
};

std::vector<Block> checked_blocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream lines(readme);
  const std::string marker = "<!-- checked", typing = ", typing: ";
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.rfind(marker, 0) != 0) continue;
    Block b;
    b.line = number;
    if (const auto at = line.find(typing); at != std::string::npos) {
      b.typing = line.substr(at + typing.size(), line.rfind(" -->") - at - typing.size());
    }
    std::string fence;
    std::getline(lines, fence);
    ++number;
    EXPECT_EQ(fence, "```sh") << "README.md:" << number << ": a checked block opens with ```sh";
    for (std::string command; std::getline(lines, command) && command != "```";) {
      ++number;
      b.commands += command + "\n";
    }
    ++number;
    blocks.push_back(b);
  }
  return blocks;
}

// Key names as a person reads them on the page, as script steps.
std::string script_for(const std::string& typing) {
  static const std::map<std::string, std::string> kNamed = {
      {"Enter", "key 13 28"}, {"Escape", "key 27 1"}, {"Tab", "key 9 15"}};
  std::string script;
  std::istringstream keys(typing);
  for (std::string key; keys >> key;) {
    if (const auto named = kNamed.find(key); named != kNamed.end()) script += named->second + "\n";
    else if (key.size() == 1) script += "key " + std::to_string(static_cast<unsigned char>(key[0])) + "\n";
    else ADD_FAILURE() << "no key named " << key;
  }
  return script;
}

TEST(Readme, EveryCheckedBlockRunsAsItStands) {
  const auto blocks = checked_blocks(read_file(std::string(SOURCE_DIR) + "/README.md"));
  ASSERT_FALSE(blocks.empty());

  // The top of a source tree after `make demo`: its examples, and the demo's
  // build folder with the built programs.
  TempDir top;
  fs::create_symlink(std::string(SOURCE_DIR) + "/examples", top.file("examples"));
  fs::create_directories(top.file("build-demo"));
  fs::create_directory_symlink(std::string(BUILD_DIR) + "/bin", top.file("build-demo/bin"));
  const std::vector<std::string> unset = {"DISPLAY",     "WAYLAND_DISPLAY", "VSCREEN_MODE", "VSCREEN_SCRIPT",
                                          "VSCREEN_STATE", "VSCREEN_ROWS",  "VSCREEN_DUMP", "VSCREEN_PNG",
                                          "VSCREEN_TRACE", "PRN",           "PRN_FORM",     "STANDIN_LOG"};
  const auto demo = run("/bin/sh", {std::string(SOURCE_DIR) + "/examples/demo.sh", top.file("build-demo")},
                        {{}, unset, top.path(), 60000});
  ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;

  for (const auto& b : blocks) {
    SCOPED_TRACE("README.md:" + std::to_string(b.line) + "\n" + b.commands);
    testsupport::RunOptions o;
    o.unset_env = unset;
    o.cwd = top.path();
    o.timeout_ms = 60000;
    if (!b.typing.empty()) {
      write_file(top.file("typed.script"), script_for(b.typing));
      write_file(top.file("standin.log"), "");
      o.env = {{"VSCREEN_SCRIPT", top.file("typed.script")}, {"STANDIN_LOG", top.file("standin.log")}};
    }
    const auto r = run("/bin/sh", {"-ec", b.commands}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    if (!b.typing.empty()) {
      // The round trip as the README tells it: the chain ran and studio came back.
      EXPECT_EQ(read_file(top.file("standin.log")),
                "studio DEMO\nlvlorder DEMO\ncodemake DEMO /SPAWNED\nappcomp DEMO\nstudio /SPAWNED DEMO\n");
    }
  }
}

}  // namespace
