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
#include "doors/cp437.h"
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

// A page's lines as a person reads them off the paper: no trailing blanks,
// no empty lines after the last line of text, a no-break space (FFh) as a
// blank, report dates left out (two runs of a job may be a second apart).
std::vector<std::string> readable(std::vector<std::string> lines) {
  static const std::regex kStamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  for (std::string& line : lines) {
    for (std::size_t at; (at = line.find("\u00a0")) != std::string::npos;) line.replace(at, 2, " ");
    line.erase(line.find_last_not_of(' ') + 1);
    line = std::regex_replace(line, kStamp, "(date)");
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Page `n` (from 1) as `pdftotext -layout` gives it.
std::vector<std::string> pdf_page(const std::string& pdf, int n) {
  const auto r = run_tool("/usr/bin/env",
                          {"pdftotext", "-layout", "-f", std::to_string(n), "-l", std::to_string(n), pdf, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::erase(line, '\f');  // the page break
    lines.push_back(line);
  }
  return readable(lines);
}

// The raw printer's bytes as pages of 66 CR LF lines, in UTF-8.
std::vector<std::vector<std::string>> raw_pages(const std::string& printed) {
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> page;
  std::size_t from = 0;
  for (std::size_t end; (end = printed.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line;
    for (const char c : printed.substr(from, end - from)) doors::append_cp437_utf8(line, static_cast<std::uint8_t>(c));
    page.push_back(line);
    if (page.size() == kPageLines) {
      pages.push_back(readable(page));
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

// The job printed raw and on paper; every PDF page reads back as the raw
// page, line for line and blank for blank.
void expect_same_pages(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                       std::size_t pages, const std::map<std::string, std::string>& env = {}) {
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
    EXPECT_EQ(pdf_page(pdf, static_cast<int>(i) + 1), expected[i]);
  }
}

// 57 lines of exactly 80 columns: words of 1 to 9 letters between runs of 1
// to 6 blanks, one line in four indented by up to 11, no two lines alike.
std::string spaced_lines() {
  std::uint32_t seed = 26;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string text;
  for (int line = 0; line < 57; ++line) {
    std::string s(next(4) == 0 ? next(12) : 0, ' ');
    while (s.size() < 80) {
      for (std::uint32_t n = 1 + next(9); n > 0; --n) s += static_cast<char>('a' + next(26));
      s.append(1 + next(6), ' ');
    }
    s.resize(80);
    s.back() = '|';
    text += s + "\n";
  }
  return text;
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
      {"80-column lines spaced every way", spaced_lines(), 1},
      {"blank lines between text", "one\n\ntwo\n\n\nthree\n\n\n\nfour\n\n\n\n\nfive\n", 1},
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
  expect_same_pages(dir, "treeprt", {"DEMO", "/SPAWNED"}, 3, {{"PRN_FORM", "greenbar"}});
}

// The printer's mechanics, through fileprt (which passes every byte but the
// line ends on): the text of each page as first struck, an underlined
// letter read as the letter whichever was struck first.
TEST(PaperPrint, OverprintTabBackspaceFormFeedAndLongLines) {
  NEED_POPPLER();
  const std::string long_line(100, 'x');
  const std::string text =
      "bold\rbold and underlined\r         __________\n"
      "\tone tab\t\ttwo more\n"
      "abc\b\b\b___ underlined by backspaces\n"
      "_\bl_\be_\bt_\bt_\be_\br after the line, w\b_o\b_r\b_d\b_ before it, "
      "_\bb\bb_\bo\bo both, ___ alone\n"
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
                                  "",
                                  "bold and underlined",
                                  "        one tab         two more",
                                  "abc underlined by backspaces",
                                  "letter after the line, word before it, bo both, ___ alone",
                                  "controls draw nothing",
                                  std::string(80, 'x'),
                                  std::string(20, 'x'),
                                  "before the form feed",
                              }));
  EXPECT_EQ(pdf_page(pdf, 2), (std::vector<std::string>{"after it"}));
}

// Half an inch (12.7 mm): the band along a sheet's edges that office
// printers cannot reach (points).
constexpr double kMargin = 36;

// A form of `lines` x `columns` cells full of X printed straight to the
// paper, edge to edge.
std::string full_form(int lines, int columns) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) bytes += std::string(static_cast<std::size_t>(columns), 'X') + "\r\n";
  return bytes;
}

struct Box {
  double x_min, y_min, x_max, y_max;  // points from the top left corner
};
struct BoxedPage {
  double width = 0, height = 0;
  std::vector<Box> words;
};

// Page 1 of a PDF as `pdftotext -bbox` gives it.
BoxedPage boxes(const std::string& pdf) {
  const auto r = run_tool("/usr/bin/env", {"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  BoxedPage page;
  static const std::regex kPage(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex kWord(R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">)re");
  std::smatch m;
  if (std::regex_search(r.out, m, kPage)) page = {std::stod(m[1]), std::stod(m[2]), {}};
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), kWord); it != std::sregex_iterator(); ++it) {
    page.words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return page;
}

// Every character's box keeps the margin on every paper and form, the text
// block is centred, and where it has to shrink, characters and lines shrink
// alike: a column stays 3/5 of a line (10 characters and 6 lines an inch).
TEST(PaperPrint, TheTextKeepsHalfAnInchFromEveryEdge) {
  NEED_POPPLER();
  struct Sheet {
    const char* paper;
    const char* form;
    int lines, columns;
    bool full_size;  // 10 characters an inch
  };
  const std::vector<Sheet> sheets = {
      {"a4", "plain", 66, 80, false},       {"letter", "plain", 66, 80, false},
      {"a4", "greenbar", 66, 80, false},    {"letter", "greenbar", 66, 80, false},
      {"letter", "plain", 100, 132, false}, {"a4", "plain", 20, 20, true},
  };
  // The box of a character as the PDF states it is rounded to a thousandth
  // of the type's size.
  constexpr double kSlack = 0.01;
  for (const Sheet& sheet : sheets) {
    SCOPED_TRACE(std::string(sheet.paper) + " " + sheet.form + " " + std::to_string(sheet.lines) + " x " +
                 std::to_string(sheet.columns));
    TempDir dir;
    const std::string pdf = dir.file("paper.pdf");
    const auto r = run_printer(dir, "printer_probe", {full_form(sheet.lines, sheet.columns)}, "pdf:" + pdf,
                               {{"PRN_PAPER", sheet.paper},
                                {"PRN_FORM", sheet.form},
                                {"PRN_LINES", std::to_string(sheet.lines)},
                                {"PRN_COLUMNS", std::to_string(sheet.columns)}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const BoxedPage page = boxes(pdf);
    ASSERT_EQ(page.words.size(), static_cast<std::size_t>(sheet.lines));
    for (const Box& b : page.words) {
      EXPECT_GE(b.x_min, kMargin - kSlack);
      EXPECT_GE(b.y_min, kMargin - kSlack);
      EXPECT_LE(b.x_max, page.width - kMargin + kSlack);
      EXPECT_LE(b.y_max, page.height - kMargin + kSlack);
    }
    const Box& first = page.words.front();
    EXPECT_NEAR(first.x_min, page.width - first.x_max, 0.1) << "centred";
    const double column = (first.x_max - first.x_min) / sheet.columns;
    const double line = (page.words.back().y_max - first.y_max) / (sheet.lines - 1);
    EXPECT_NEAR(column / line, 0.6, 1e-3);
    if (sheet.full_size) {
      EXPECT_NEAR(column, 7.2, 1e-3);
    }
  }
}

// The pale bands of listing paper lie with the text inside the margins;
// only the tractor strips' holes and perforations reach the edges.
TEST(PaperPrint, TheGreenbarBandsKeepTheMargins) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftoppm is missing: install the Debian package poppler-utils";
  }
  constexpr int kDotsAnInch = 36;  // a pixel is 2 points
  for (const char* paper : {"a4", "letter"}) {
    SCOPED_TRACE(paper);
    TempDir dir;
    const std::string pdf = dir.file("paper.pdf");
    ASSERT_EQ(run_printer(dir, "printer_probe", {"x\r\n"}, "pdf:" + pdf,
                          {{"PRN_PAPER", paper}, {"PRN_FORM", "greenbar"}})
                  .exit_code,
              0);
    ASSERT_EQ(run_tool("/usr/bin/env", {"pdftoppm", "-r", std::to_string(kDotsAnInch), "-singlefile", pdf,
                                        dir.file("page")})
                  .exit_code,
              0);
    // A binary PPM: "P6", width, height, 255, then RGB bytes.
    std::istringstream in(read_file(dir.file("page.ppm")));
    std::string magic;
    int width = 0, height = 0, levels = 0;
    in >> magic >> width >> height >> levels;
    in.get();
    ASSERT_EQ(magic, "P6");
    std::string rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
    ASSERT_TRUE(in.read(rgb.data(), static_cast<std::streamsize>(rgb.size())));
    const double points = 72.0 / kDotsAnInch;  // a pixel's size
    int green = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(&rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
        if (p[1] <= p[0] + 8) continue;
        ++green;
        // Some of the pixel inside the margins.
        EXPECT_TRUE((x + 1) * points > kMargin && x * points < width * points - kMargin &&
                    (y + 1) * points > kMargin && y * points < height * points - kMargin)
            << "band at pixel " << x << ", " << y;
      }
    }
    EXPECT_GT(green, width * height / 4) << "bands on the page";
  }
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
    std::vector<std::string> page2 = {"Page 2   File Name: doc.txt", ""};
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
