// Every example a manual page shows, read as a person reads it (the page
// rendered by groff) and run as it stands by the installed suite, headless,
// in an empty directory of its own: each command succeeds and says nothing
// on standard error, and what it names as printed output is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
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

const std::string kSuite = "authoring-tools";

std::string on_path(const std::string& program) {
  const auto r = run("/bin/sh", {"-c", "command -v " + program});
  return r.exit_code == 0 && !r.out.empty() ? r.out.substr(0, r.out.find('\n')) : "";
}

// The blocks of example commands in a rendered page: the lines of its
// EXAMPLES section indented deeper than its prose, a blank line ending a block.
std::vector<std::string> example_blocks(const std::string& rendered) {
  std::vector<std::string> blocks;
  std::istringstream lines(rendered);
  bool in_examples = false;
  std::string block;
  const auto end_block = [&] {
    if (!block.empty()) blocks.push_back(block);
    block.clear();
  };
  constexpr std::size_t kProseIndent = 7;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') {
      end_block();
      in_examples = line == "EXAMPLES";
      continue;
    }
    if (!in_examples) continue;
    const auto indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || indent <= kProseIndent) {
      end_block();
      continue;
    }
    block += line.substr(indent) + "\n";
  }
  end_block();
  return blocks;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

TEST(ManualPages, EveryExampleRunsAsItStands) {
  const auto groff = on_path("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is missing (Debian package groff-base)";
  TempDir root;
  const auto installed = run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", "/usr"},
                             {{{"DESTDIR", root.path()}}, {}, {}, 60000});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const std::string usr = root.file("usr");

  // A spooler's `lp` that takes the job into a file beside the example.
  TempDir spooler;
  write_file(spooler.file("lp"), "#!/bin/sh\nexec cat >>lp.out\n");
  fs::permissions(spooler.file("lp"), fs::perms::owner_all);

  for (const auto& entry : fs::directory_iterator(usr + "/share/man/man1")) {
    const std::string page = entry.path().filename().string();
    SCOPED_TRACE(page);
    const auto rendered = run("/bin/sh", {"-c", "gzip -dc \"$0\" | \"$1\" -man -Tascii -P-cbou", entry.path().string(), groff},
                              {{{"LC_ALL", "C"}}, {}, {}});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const auto blocks = example_blocks(rendered.out);
    EXPECT_FALSE(blocks.empty()) << "no examples in\n" << rendered.out;

    TempDir work;
    // The text file the printing examples print.
    write_file(work.file("notes.txt"), read_file(std::string(SOURCE_DIR) + "/examples/demo.txt"));
    testsupport::RunOptions o;
    o.env = {{"PATH", usr + "/bin:" + spooler.path() + ":/usr/bin:/bin"}};
    o.unset_env = {"DISPLAY",     "WAYLAND_DISPLAY", "VSCREEN_MODE", "VSCREEN_SCRIPT", "VSCREEN_STATE", "VSCREEN_ROWS",
                   "VSCREEN_DUMP", "VSCREEN_PNG",    "VSCREEN_FONT", "PRN",            "PRN_LINES",     "PRN_COLUMNS",
                   "PRN_PAPER",   "PRN_FORM",        "STANDIN_LOG"};
    o.cwd = work.path();
    o.timeout_ms = 60000;
    std::vector<std::string> raw;
    for (auto block : blocks) {
      SCOPED_TRACE(block);
      // The page names the installed places under /usr; here they lie under the scratch root.
      replace_all(block, "/usr/share/doc/" + kSuite, usr + "/share/doc/" + kSuite);
      replace_all(block, "/usr/lib/" + kSuite, usr + "/lib/" + kSuite);
      const auto r = run("/bin/sh", {"-ec", block}, o);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
      // Where PRN sent the pages, they are: a PDF, the spooler's file, or the file named.
      static const std::regex prn(R"(PRN=('([^']*)'|(\S+)))");
      for (std::sregex_iterator m(block.begin(), block.end(), prn), end; m != end; ++m) {
        const std::string destination = (*m)[2].matched ? (*m)[2].str() : (*m)[3].str();
        SCOPED_TRACE(destination);
        if (destination.rfind("pdf:", 0) == 0) {
          EXPECT_EQ(read_file(work.file(destination.substr(4))).substr(0, 5), "%PDF-");
        } else {
          raw.push_back(destination.rfind("|lp", 0) == 0 ? "lp.out" : destination);
          EXPECT_NE(read_file(work.file(raw.back())), "");
        }
      }
    }
    // A page's raw printouts, in files or through the spooler, are the same bytes.
    for (std::size_t i = 1; i < raw.size(); ++i) {
      EXPECT_TRUE(read_file(work.file(raw[i])) == read_file(work.file(raw[0]))) << raw[i] << " and " << raw[0];
    }
  }
}

}  // namespace
