// The built printers run headless with every driver call traced, on inputs
// whose scripts cancel part-way (a key, a click) or let the job run out, and
// compared byte for byte with what they gave before any of their hot paths
// were made faster: the trace (every call, in order: none may be skipped or
// merged), the printed bytes, the screen dump, standard output and error and
// the exit code. The expected files are in expected/; `GOLDEN_UPDATE=1` makes
// the test write them instead of comparing (read the diff before committing
// new ones: a change there is a change of behaviour).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Lines of the file printer's input: short ones, so that a page and a half
// stays a small trace, with longer ones, a tab and a form feed among them.
std::vector<std::string> text_lines() {
  std::vector<std::string> v;
  for (int i = 1; i <= 70; ++i) {
    std::string line = "L" + std::to_string(i);
    if (i % 7 == 0) line += "\tthe quick brown fox jumps";
    if (i == 20) line += "\f";
    v.push_back(line);
  }
  return v;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// CR LF ends, a lone CR inside line 3, and a Ctrl-Z after line 66 that ends
// the text before the bytes after it.
std::string crlf_text() {
  auto lines = text_lines();
  lines[2] += "\rover";
  std::string s;
  for (std::size_t i = 0; i < 66; ++i) s += lines[i] + "\r\n";
  return s + "\x1Anot printed\r\n";
}

// An application of 70 entries over depths 0 to 3, every kind and hotspots,
// with one viewable that fails its link check (a message on standard output).
treefix::AppFiles application() {
  treefix::AppFiles app;
  for (int k = 1; k <= 6; ++k) {
    app.viewables.push_back(treefix::viewable(k, k == 3 ? "" : "View " + std::to_string(k), "Fallback " + std::to_string(k),
                                              k == 5 ? treeprt::ViewableRecord::kLinkCheckFailed : 0));
  }
  const std::size_t depths[] = {0, 1, 2, 3, 3, 1, 2, 0, 1};
  for (std::uint32_t i = 0; i < 70; ++i) {
    const std::int32_t link = i % 3 == 0 ? 0 : i % 3 == 1 ? static_cast<std::int32_t>(1 + i % 6) : -1;
    const std::array<std::uint16_t, 4> hotspot = {static_cast<std::uint16_t>(i % 4 == 0), 0, 0, 0};
    app.hierarchy.push_back(treefix::entry(link, "Entry " + std::to_string(i), hotspot));
    app.outline += treefix::outline_line(i, depths[i % 9]);
  }
  return app;
}

struct Case {
  std::string name;     // of the expected files
  std::string program;  // fileprt or treeprt
  std::vector<std::string> args;
  std::string script;   // input steps; empty: none
};

// Polls: each printed character (fileprt) or entry (treeprt) takes a mouse
// read and a key test, and one read more for each key taken.
const std::vector<Case> kCases = {
    {"fileprt_lf_escape", "fileprt", {"lf.txt"}, "key 65 30\npolls 600\nkey 0 27\npolls 300\nkey 27 1\n"},
    {"fileprt_crlf_click", "fileprt", {"/SPAWNED", "crlf.txt"},
     "mouse 100 190 1\npolls 300\nmouse 600 190 0\npolls 600\nmouse 600 190 1\n"},
    {"fileprt_crlf_whole", "fileprt", {"crlf.txt"}, "polls 700\nkey 120 45\n"},
    {"treeprt_escape", "treeprt", {"APP"}, "polls 60\nkey 13 28\npolls 40\nkey 27 1\n"},
    {"treeprt_click_spawned", "treeprt", {"APP", "/SPAWNED"}, "polls 80\nmouse 632 196 1\npolls 50\nmouse 570 185 1\n"},
    {"treeprt_whole", "treeprt", {"APP"}, ""},
};

std::string result_text(const testsupport::RunResult& r) {
  return "exit " + std::to_string(r.exit_code) + "\n--- standard output\n" + r.out + "--- standard error\n" + r.err;
}

// Each case runs twice: traced, where every call takes the driver's full
// path, and untraced, where the reads may take their quiet path; both must
// cancel at the same character and leave the same pages, dump and exit.
TEST(GoldenRuns, TraceBytesDumpAndExitAsBefore) {
  const bool update = std::getenv("GOLDEN_UPDATE") != nullptr;
  for (const Case& c : kCases) for (const bool traced : {true, false}) {
    SCOPED_TRACE(c.name + (traced ? ", traced" : ", untraced"));
    if (update && !traced) continue;
    TempDir dir;
    write_file(dir.file("lf.txt"), joined(text_lines(), "\n"));
    write_file(dir.file("crlf.txt"), crlf_text());
    application().write(dir.file("APP"));
    testsupport::RunOptions opt;
    opt.env = {{"VSCREEN_MODE", "headless"},
               {"PRN", dir.file("printer.out")},
               {"VSCREEN_DUMP", dir.file("screen.dump")}};
    if (traced) opt.env["VSCREEN_TRACE"] = dir.file("driver.trace");
    opt.unset_env = {"VSCREEN_TRACE", "VSCREEN_SCRIPT", "VSCREEN_PNG", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_STATE"};
    if (!c.script.empty()) {
      write_file(dir.file("input.script"), c.script);
      opt.env["VSCREEN_SCRIPT"] = dir.file("input.script");
    }
    opt.cwd = dir.path();
    const auto r = testsupport::run(testsupport::bin(c.program), c.args, opt);
    ASSERT_FALSE(r.timed_out);
    std::string printed = testsupport::exists(dir.file("printer.out")) ? read_file(dir.file("printer.out")) : "";
    if (c.program == "treeprt") printed = treefix::mask_date_stamps(printed);

    std::vector<std::pair<std::string, std::string>> got = {
        {".prn", printed},
        {".dump", read_file(dir.file("screen.dump"))},
        {".result", result_text(r)},
    };
    if (traced) got.emplace_back(".trace", read_file(dir.file("driver.trace")));
    for (const auto& [suffix, bytes] : got) {
      const std::string path = std::string(GOLDEN_DIR) + "/" + c.name + suffix;
      if (update) {
        write_file(path, bytes);
        continue;
      }
      ASSERT_TRUE(testsupport::exists(path)) << path << " is missing (GOLDEN_UPDATE=1 writes it)";
      // Whole files compared, but a difference is shown where it starts.
      const std::string want = read_file(path);
      if (bytes == want) continue;
      std::size_t at = 0;
      while (at < bytes.size() && at < want.size() && bytes[at] == want[at]) ++at;
      const std::size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
      ADD_FAILURE() << c.name << suffix << " differs from byte " << at << " (" << bytes.size() << " bytes, "
                    << want.size() << " expected)\nexpected: " << want.substr(from, 200)
                    << "\ngot:      " << bytes.substr(std::min(from, bytes.size()), 200);
    }
  }
}

}  // namespace
