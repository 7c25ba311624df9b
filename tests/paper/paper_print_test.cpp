// The printers' jobs on the emulated paper, read back from the PDF with
// poppler-utils page by page and held against the pages a raw destination
// receives; the paper's end when the job is cut short; and what the
// printers say of the destination they chose themselves.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paper.h"
#include "screen/cp437.h"
#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

constexpr int kPageLines = 66;

bool have_poppler() {
  return std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0;
}

#define NEED_POPPLER()                                                                        \
  if (!have_poppler()) GTEST_SKIP() << "pdftotext and pdfinfo are missing: install the Debian " \
                                       "package poppler-utils"

testsupport::RunResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
  testsupport::RunOptions o;
  o.timeout_ms = 20000;
  return testsupport::run(tool, args, o);
}

// Pages of a PDF that pdfinfo finds sound; -1 when it does not.
int pdf_pages(const std::string& pdf) {
  const auto r = run_tool("/usr/bin/env", {"pdfinfo", pdf});
  if (r.exit_code != 0 || !r.err.empty()) return -1;
  std::smatch m;
  static const std::regex kPages("Pages: +([0-9]+)");
  return std::regex_search(r.out, m, kPages) ? std::stoi(m[1]) : -1;
}

// Lines as a person compares them: blank ones left out, no trailing blanks,
// the indentation they have in common taken off (a page's text block sits
// inside a margin), report dates left out.
std::vector<std::string> comparable(const std::vector<std::string>& lines) {
  static const std::regex kStamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  std::vector<std::string> out;
  std::size_t common = std::string::npos;
  for (std::string line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    common = std::min(common, line.find_first_not_of(' '));
    out.push_back(std::regex_replace(line, kStamp, "(date)"));
  }
  for (auto& line : out) line.erase(0, common);
  return out;
}

// Page `n` (from 1) as pdftotext gives it, in columns of `pitch` points (10
// characters an inch unless the form is narrowed).
std::vector<std::string> pdf_page(const std::string& pdf, int n, double pitch = 7.2) {
  const auto r = run_tool("/usr/bin/env", {"pdftotext", "-layout", "-fixed", std::to_string(pitch), "-f",
                                           std::to_string(n), "-l", std::to_string(n), pdf, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // The page break; a no-break space (FFh) reads as a blank.
    for (std::size_t at; (at = line.find("\f")) != std::string::npos;) line.erase(at, 1);
    for (std::size_t at; (at = line.find("\u00a0")) != std::string::npos;) line.replace(at, 2, " ");
    lines.push_back(line);
  }
  return comparable(lines);
}

// The raw printer's bytes as pages of 66 CR LF lines, in UTF-8.
std::vector<std::vector<std::string>> raw_pages(const std::string& printed) {
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> page;
  std::size_t from = 0;
  for (std::size_t end; (end = printed.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line;
    for (const char c : printed.substr(from, end - from)) screen::append_cp437_utf8(line, static_cast<std::uint8_t>(c));
    for (std::size_t at; (at = line.find("\u00a0")) != std::string::npos;) line.replace(at, 2, " ");
    page.push_back(line);
    if (page.size() == kPageLines) {
      pages.push_back(comparable(page));
      page.clear();
    }
  }
  EXPECT_TRUE(page.empty() && from == printed.size()) << "a page of whole lines at the end";
  return pages;
}

testsupport::RunResult run_printer(const TempDir& dir, const std::string& program,
                                   const std::vector<std::string>& args, const std::string& prn,
                                   std::map<std::string, std::string> env = {}) {
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.env = std::move(env);
  o.env["VSCREEN_MODE"] = "headless";
  o.env["PRN"] = prn;
  o.env["PRN_PAPER"] = "a4";
  o.unset_env = {"VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG", "PRN_LINES", "PRN_COLUMNS",
                 "PRN_FORM"};
  return testsupport::run(testsupport::bin(program), args, o);
}

// The job printed raw and on paper; every PDF page is the raw page.
void expect_same_pages(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                       std::size_t pages, const std::map<std::string, std::string>& env = {}, double pitch = 7.2) {
  const std::string raw = dir.file("raw.prn"), pdf = dir.file("paper.pdf");
  std::filesystem::remove(raw);
  ASSERT_EQ(run_printer(dir, program, args, raw, env).exit_code, 0);
  const auto r = run_printer(dir, program, args, "pdf:" + pdf, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto expected = raw_pages(read_file(raw));
  ASSERT_EQ(expected.size(), pages);
  ASSERT_EQ(pdf_pages(pdf), static_cast<int>(pages));
  for (std::size_t i = 0; i < pages; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(pdf_page(pdf, static_cast<int>(i) + 1, pitch), expected[i]);
  }
}

TEST(PaperPrint, FileprtPagesReadBackAsTheRawPages) {
  NEED_POPPLER();
  std::string cp437;
  for (int b = 0x80; b <= 0xFF; ++b) {
    cp437 += static_cast<char>(b);
    if (b % 64 == 63) cp437 += '\n';
  }
  struct FileCase {
    const char* what;
    std::string text;
    std::size_t pages;
  };
  const std::vector<FileCase> cases = {
      {"57 lines: one page", faults::numbered_lines(57), 1},
      {"58 lines: two pages", faults::numbered_lines(58), 2},
      {"115 lines: three pages", faults::numbered_lines(115), 3},
      {"indented lines and code page 437", "left\n    four in\n        eight in\n" + cp437 + "\xc9\xcd\xcd\xbb\n", 1},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("doc.txt"), c.text);
    expect_same_pages(dir, "fileprt", {"doc.txt", "/SPAWNED"}, c.pages);
  }
}

TEST(PaperPrint, TreeprtReportOfSeveralPagesReadsBackAsTheRawPages) {
  NEED_POPPLER();
  TempDir dir;
  faults::write_report_files(dir, 130);
  expect_same_pages(dir, "treeprt", {"DEMO", "/SPAWNED"}, 3);
  // Letter and the listing paper hold the same text.
  expect_same_pages(dir, "treeprt", {"DEMO", "/SPAWNED"}, 3, {{"PRN_PAPER", "letter"}});
  paper::Settings greenbar;
  greenbar.form = paper::FormStyle::greenbar;
  expect_same_pages(dir, "treeprt", {"DEMO", "/SPAWNED"}, 3, {{"PRN_FORM", "greenbar"}},
                    paper::layout_for(greenbar).column_pitch);
}

// The printer's mechanics, through fileprt (which passes every byte but the
// line ends on): the text of each page as first struck.
TEST(PaperPrint, OverprintTabBackspaceFormFeedAndLongLines) {
  NEED_POPPLER();
  const std::string long_line(100, 'x');
  const std::string text =
      "bold\rbold and underlined\r         __________\n"
      "\tone tab\t\ttwo more\n"
      "abc\b\b\b___ underlined by backspaces\n"
      "\x01\x1b" "controls\x7f draw nothing\n" +
      long_line + "\n"
      "before the form feed\fafter it\n";
  TempDir dir;
  write_file(dir.file("doc.txt"), text);
  const std::string pdf = dir.file("paper.pdf");
  const auto r = run_printer(dir, "fileprt", {"doc.txt", "/SPAWNED"}, "pdf:" + pdf);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The form feed ends page 1 where it stands; page 2 holds the rest of the
  // 66 raw lines.
  ASSERT_EQ(pdf_pages(pdf), 2);
  EXPECT_EQ(pdf_page(pdf, 1), (std::vector<std::string>{
                                  "Page 1   File Name: doc.txt",
                                  "bold and underlined",
                                  "        one tab         two more",
                                  "abc underlined by backspaces",
                                  "controls draw nothing",
                                  std::string(80, 'x'),
                                  std::string(20, 'x'),
                                  "before the form feed",
                              }));
  EXPECT_EQ(pdf_page(pdf, 2), (std::vector<std::string>{"after it"}));
}

// "pdf:|command" pipes the document into a command started without a shell;
// "pdf:FILE" is replaced whole by every job, with nothing left beside it.
TEST(PaperPrint, IntoACommandAndAFileReplacedWhole) {
  NEED_POPPLER();
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(100));
  write_file(dir.file("short.txt"), faults::numbered_lines(3));
  const std::string piped = dir.file("piped.pdf");
  auto r = run_printer(dir, "fileprt", {"doc.txt", "/SPAWNED"}, "pdf:|dd of=" + piped + " status=none");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(pdf_pages(piped), 2);

  const std::string pdf = dir.file("paper.pdf");
  ASSERT_EQ(run_printer(dir, "fileprt", {"doc.txt", "/SPAWNED"}, "pdf:" + pdf).exit_code, 0);
  EXPECT_EQ(pdf_pages(pdf), 2);
  ASSERT_EQ(run_printer(dir, "fileprt", {"short.txt", "/SPAWNED"}, "pdf:" + pdf).exit_code, 0);
  EXPECT_EQ(pdf_pages(pdf), 1);
  EXPECT_EQ(pdf_page(pdf, 1).at(0), "Page 1   File Name: short.txt");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"doc.txt", "paper.pdf", "piped.pdf", "short.txt"}));
}

// A job cut short (a signal to the program alone, Ctrl-C to its whole
// group, or the program killed outright) still leaves a sound PDF that
// holds the pages begun, the complete ones as printed.
TEST(PaperPrint, AJobCutShortLeavesASoundDocument) {
  NEED_POPPLER();
  struct Cut {
    const char* what;
    int sig;
    bool group;
  };
  for (const Cut& cut : {Cut{"SIGTERM", SIGTERM, false}, Cut{"Ctrl-C", SIGINT, true}, Cut{"SIGKILL", SIGKILL, false}}) {
    SCOPED_TRACE(cut.what);
    TempDir dir;
    write_file(dir.file("doc.txt"), faults::numbered_lines(400000));
    const std::string pdf = dir.file("paper.pdf");
    faults::Background job(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"},
                           {{"VSCREEN_MODE", "headless"}, {"PRN", "pdf:" + pdf}, {"PRN_PAPER", "a4"}}, dir.path());
    // Cut once the paper has written a few pages into its new file.
    const auto written = [&] {
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().filename().string().starts_with("paper.pdf.") && e.file_size() > 30000) return true;
      }
      return false;
    };
    for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (cut.group) {
      job.signal_group(cut.sig);
    } else {
      job.signal(cut.sig);
    }
    const auto status = job.wait(10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + cut.sig);
    // The paper finishes on its own once the pipe is closed.
    for (int i = 0; i < 200 && !testsupport::exists(pdf); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int pages = pdf_pages(pdf);
    ASSERT_GE(pages, 2) << "a sound PDF of some pages";
    EXPECT_LT(pages, 400000 / 57);
    std::vector<std::string> page2 = {"Page 2   File Name: doc.txt"};
    for (int i = 58; i <= 114; ++i) page2.push_back("line " + std::to_string(i) + " of the listing");
    EXPECT_EQ(pdf_page(pdf, 2), page2);
  }
}

// With PRN not set the device chooses the destination itself, and the
// printers say once where the pages went; with PRN set they say nothing.
TEST(DefaultPrinter, ThePrintersSayWhereThePagesWent) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(100));
  faults::write_report_files(dir, 60);
  std::filesystem::create_directory(dir.file("bin"));
  const std::string no_lp = dir.file("nothing");
  std::filesystem::create_directory(no_lp);
  // PATH holds only these folders: a host's real lp must never get a page.
  testsupport::write_file(dir.file("bin/lp"), "#!/bin/sh\n/bin/cat >>" + dir.file("spooled") + "\n");
  std::filesystem::permissions(dir.file("bin/lp"), std::filesystem::perms::owner_all);
  struct Where {
    const char* program;
    std::vector<std::string> args;
    std::string path;  // PATH; the PRN variable is not set
    std::string err;
  };
  const std::vector<Where> cases = {
      {"fileprt", {"doc.txt"}, no_lp, "2 pages went to ./PRN\n"},
      {"fileprt", {"doc.txt", "/SPAWNED"}, dir.file("bin"), "2 pages went to lp\n"},
      {"treeprt", {"DEMO", "/SPAWNED"}, no_lp, "2 pages went to ./PRN\n"},
      {"treeprt", {"DEMO"}, dir.file("bin"), "2 pages went to lp\n"},
  };
  for (const Where& w : cases) {
    SCOPED_TRACE(std::string(w.program) + " with PATH " + w.path);
    std::filesystem::remove(dir.file("PRN"));
    std::filesystem::remove(dir.file("spooled"));
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"VSCREEN_MODE", "headless"}, {"PATH", w.path}};
    o.unset_env = {"PRN", "VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
    const auto r = testsupport::run(testsupport::bin(w.program), w.args, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, w.err);
    const std::string where = w.err.ends_with("lp\n") ? dir.file("spooled") : dir.file("PRN");
    const std::string printed = read_file(where);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = printed.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 2u * kPageLines) << "two pages at " << where;
    // With PRN set, not a word.
    o.env["PRN"] = dir.file("set.prn");
    EXPECT_EQ(testsupport::run(testsupport::bin(w.program), w.args, o).err, "");
  }
  // A default that fails is named as the device chose it.
  testsupport::write_file(dir.file("bin/lp"), "#!/bin/sh\n/bin/cat >/dev/null\nexit 1\n");
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.env = {{"VSCREEN_MODE", "headless"}, {"PATH", dir.file("bin")}};
  o.unset_env = {"PRN", "VSCREEN_SCRIPT", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
  const auto r = testsupport::run(testsupport::bin("fileprt"), {"doc.txt"}, o);
  EXPECT_EQ(r.exit_code, 12);
  EXPECT_EQ(r.err, "Can't print doc.txt: |lp: exit status 1\r\n\r\n");
}

}  // namespace
