// The suite as `make install` and `make deb` lay it out: the program
// directory under lib, links on bin, stripped binaries, manual pages, an
// uninstall that takes exactly its own files, and the installed programs at
// work from a directory of their user's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kSuite = "authoring-tools";
const std::vector<std::string> kCommands = {"appbuild", "appfiles", "dispset", "fileprt", "treeprt"};
const std::vector<std::string> kStandins = {"appcomp", "codemake", "lvlorder", "studio"};

// The full path of a program on the PATH; empty when there is none.
std::string on_path(const std::string& program) {
  const auto r = run("/bin/sh", {"-c", "command -v " + program});
  return r.exit_code == 0 && !r.out.empty() ? r.out.substr(0, r.out.find('\n')) : "";
}

// `make install PREFIX=/usr DESTDIR=root` of this build.
void install_into(const std::string& root) {
  const auto r = run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", "/usr", "--strip"},
                     {{{"DESTDIR", root}}, {}, {}, 60000});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The bytes of a gzip file (the installed manual pages and changelog).
std::string gunzip(const std::string& path) {
  const auto r = run("/bin/sh", {"-c", "exec gzip -dc \"$0\"", path});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return r.out;
}

// Pages of a printed report: its "Page N" headers.
int pages_of(const std::string& printed) {
  int pages = 0;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) pages += line.rfind("Page ", 0) == 0;
  return pages;
}

// The things an installed program opens at run time, beyond its libraries:
// the PDF paper (a process of its own, with its font) and the picture of the
// screen in the console font. The picture is the built program's, byte for
// byte; the PDF has the report's pages.
void expect_pdf_and_picture(const std::string& treeprt, const TempDir& work, int pages) {
  const auto print = [&](const std::string& program, const std::string& stem) {
    return run(program, {"DEMO"},
               {{{"VSCREEN_MODE", "headless"}, {"PRN", "pdf:" + work.file(stem + ".pdf")},
                 {"VSCREEN_PNG", work.file(stem + ".png")}},
                {"VSCREEN_SCRIPT", "VSCREEN_FONT", "PRN_LINES", "PRN_COLUMNS", "PRN_PAPER", "PRN_FORM"},
                work.path()});
  };
  const auto installed = print(treeprt, "installed");
  EXPECT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(installed.err, "");
  const auto built = print(bin("treeprt"), "built");
  EXPECT_EQ(built.exit_code, 0) << built.err;
  const std::string picture = read_file(work.file("installed.png"));
  EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
  EXPECT_TRUE(picture == read_file(work.file("built.png"))) << "the installed program draws another picture";
  const std::string pdf = read_file(work.file("installed.pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  if (const auto pdfinfo = on_path("pdfinfo"); !pdfinfo.empty()) {
    const auto info = run(pdfinfo, {work.file("installed.pdf")});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    std::istringstream fields(info.out.substr(std::min(info.out.find("Pages:"), info.out.size())));
    std::string name;
    int pdf_pages = -1;
    fields >> name >> pdf_pages;
    EXPECT_EQ(pdf_pages, pages) << info.out;
  }
}

// The example application's report, printed by the installed treeprt in a
// directory of its own, is the report on file.
void expect_example_report(const std::string& usr) {
  TempDir work;
  const auto made = run(usr + "/bin/appfiles", {"make", std::string(SOURCE_DIR) + "/examples/demo.txt", "DEMO"},
                        {{}, {}, work.path()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto r = run(usr + "/bin/treeprt", {"DEMO"},
                     {{{"VSCREEN_MODE", "headless"}, {"PRN", work.file("DEMO.prn")}}, {"VSCREEN_SCRIPT"}, work.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "error in Hierarchy - Viewable file linkage\n");
  std::string expected;
  for (const char c : read_file(std::string(SOURCE_DIR) + "/tests/examples/demo_report.txt")) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(treefix::mask_date_stamps(read_file(work.file("DEMO.prn"))), expected);
  expect_pdf_and_picture(usr + "/bin/treeprt", work, pages_of(expected));
}

TEST(Install, ProgramDirectoryLinksAndStrippedBinaries) {
  TempDir root;
  install_into(root.path());
  const std::string usr = root.file("usr"), suite = usr + "/lib/" + kSuite;
  EXPECT_EQ(names_in(usr + "/bin"), std::set<std::string>(kCommands.begin(), kCommands.end()));
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(fs::is_symlink(usr + "/bin/" + c));
    EXPECT_EQ(fs::read_symlink(usr + "/bin/" + c).string(), "../lib/" + kSuite + "/" + c);
  }
  std::vector<std::string> programs = kCommands;
  programs.insert(programs.end(), kStandins.begin(), kStandins.end());
  const auto held = names_in(suite);
  for (const auto& p : programs) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(held.count(p));
    EXPECT_TRUE(fs::is_regular_file(suite + "/" + p));
    EXPECT_NE(fs::status(suite + "/" + p).permissions() & fs::perms::owner_exec, fs::perms::none);
    if (const auto readelf = on_path("readelf"); !readelf.empty()) {
      const auto sections = run(readelf, {"-S", "-W", suite + "/" + p});
      ASSERT_EQ(sections.exit_code, 0) << sections.err;
      EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
      EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << "not stripped";
    }
  }
  EXPECT_EQ(read_file(suite + "/dispset.cfg"), read_file(bin("dispset.cfg")));
  const std::string examples = usr + "/share/doc/" + kSuite + "/examples";
  EXPECT_EQ(read_file(examples + "/demo.txt"), read_file(std::string(SOURCE_DIR) + "/examples/demo.txt"));
  EXPECT_EQ(read_file(examples + "/dispset.txt"), read_file(std::string(SOURCE_DIR) + "/examples/dispset.txt"));
}

TEST(Install, EveryCommandHasAManualPageThatRendersWithoutWarnings) {
  const auto groff = on_path("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is missing (Debian package groff-base)";
  TempDir root;
  install_into(root.path());
  const std::string man1 = root.file("usr/share/man/man1");
  std::set<std::string> pages;
  for (const auto& c : kCommands) pages.insert(c + ".1.gz");
  EXPECT_EQ(names_in(man1), pages);
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    const auto r = run("/bin/sh", {"-c", "gzip -dc \"$0\" | \"$1\" -ww -z -man", man1 + "/" + page, groff});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }
  // What `man fileprt` must answer.
  const std::string fileprt = gunzip(man1 + "/fileprt.1.gz");
  for (const char* section : {".SH SYNOPSIS", ".SH SCREEN", ".SH EXIT STATUS", ".SH ENVIRONMENT",
                              ".SH \"WHERE THE PRINTOUT GOES\""}) {
    EXPECT_NE(fileprt.find(section), std::string::npos) << section;
  }
}

// studio started in the program directory, and appbuild through its link,
// from a directory elsewhere: the chain finds dispset, the stand-ins and the
// installed dispset.cfg in the directory the executable really lies in.
TEST(Install, TheStudioRoundTripRunsHeadlessFromAnotherDirectory) {
  TempDir root;
  install_into(root.path());
  const std::string usr = root.file("usr"), suite = usr + "/lib/" + kSuite;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string script;
    std::vector<std::string> log;
  };
  const std::string generate = "key 9 15\nkey 9 15\nkey 13 28\n";  // dispset: Tab, Tab, Enter
  const std::vector<Case> cases = {
      {suite + "/studio", {"DEMO"}, "key 103 34\n" + generate + "key 113 16\n",  // G ... Q
       {"studio DEMO", "lvlorder DEMO", "codemake DEMO /SPAWNED", "appcomp DEMO", "studio /SPAWNED DEMO"}},
      {usr + "/bin/appbuild", {"DEMO", "/SPAWNED"}, generate,
       {"lvlorder DEMO", "codemake DEMO /SPAWNED", "appcomp DEMO", "studio /SPAWNED DEMO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir work;
    ASSERT_EQ(run(usr + "/bin/appfiles", {"make", usr + "/share/doc/" + kSuite + "/examples/demo.txt", "DEMO"},
                  {{}, {}, work.path()})
                  .exit_code,
              0);
    write_file(work.file("script"), c.script);
    testsupport::RunOptions o;
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", work.file("script")}, {"STANDIN_LOG", work.file("log")}};
    o.unset_env = {"VSCREEN_ROWS", "VSCREEN_STATE", "PRN"};
    o.cwd = work.path();
    const auto r = run(c.program, c.args, o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> log;
    std::istringstream lines(read_file(work.file("log")));
    for (std::string l; std::getline(lines, l);) log.push_back(l);
    EXPECT_EQ(log, c.log);
    // Generated from the installed defaults: CGA for the 200 lines of 25 rows, and every slot.
    EXPECT_EQ(read_file(work.file("DEMO.qxg")), read_file(suite + "/dispset.cfg"));
    EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
  }
  expect_example_report(usr);
}

// Every file, link and directory under `dir`, relative to it.
std::set<std::string> entries_under(const std::string& dir) {
  std::set<std::string> entries;
  if (!fs::exists(dir)) return entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) entries.insert(fs::relative(e.path(), dir).string());
  return entries;
}

// `make install` then `make uninstall` with the same DESTDIR: what was there
// before stays, files and folders alike, and so does what others put there
// meanwhile; the folders the install made go once they are empty.
TEST(Install, UninstallRemovesExactlyWhatWasInstalled) {
  struct Case {
    std::string name;
    std::vector<std::string> their_dirs, their_files;
    std::string spelling;  // appended to the root's name in the install's DESTDIR, not in the uninstall's
  };
  const std::vector<Case> cases = {
      {"a fresh root", {}, {}, ""},
      {"a fresh root, named with a slash at its end to install", {}, {}, "/"},
      {"a root with folders and files of others",
       {"usr/bin", "usr/share/man/man1", "usr/lib/other", "usr/share/doc", "usr/share/empty"},
       {"usr/bin/studio", "usr/share/man/man1/other.1", "usr/lib/other/dispset.cfg", "usr/share/doc/other/demo.txt"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string root = scratch.file("root");
    for (const auto& d : c.their_dirs) fs::create_directories(root + "/" + d);
    for (const auto& f : c.their_files) {
      fs::create_directories(fs::path(root + "/" + f).parent_path());
      write_file(root + "/" + f, "theirs");
    }
    const auto before = entries_under(root);
    const auto script = [&](const std::string& name, const std::string& destdir) {
      return run(std::string(SOURCE_DIR) + "/tools/" + name, {BUILD_DIR, "/usr", destdir}, {{}, {}, {}, 60000});
    };
    const auto installed = script("install.sh", root + c.spelling);
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    ASSERT_TRUE(fs::exists(root + "/usr/lib/" + kSuite + "/dispset"));
    const bool others_later = !c.their_dirs.empty();
    if (others_later) write_file(root + "/usr/bin/later", "theirs too");
    const auto removed = script("uninstall.sh", root);
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    auto expected = before;
    if (others_later) expected.insert("usr/bin/later");
    EXPECT_EQ(entries_under(root), expected);
    EXPECT_EQ(fs::exists(root), !before.empty());
  }
}

TEST(Deb, UnpackedIntoAScratchRootItPrintsTheExample) {
  const auto dpkg_deb = on_path("dpkg-deb");
  if (dpkg_deb.empty()) GTEST_SKIP() << "dpkg-deb is missing (Debian package dpkg)";
  TempDir packages, root;
  const auto made = run(CPACK_COMMAND, {"-G", "DEB", "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                        "-B", packages.path()},
                        {{}, {}, packages.path(), 110000});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  std::string deb;
  for (const auto& e : fs::directory_iterator(packages.path())) {
    if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty()) << made.out;
  const auto field = run(dpkg_deb, {"-f", deb, "Package"});
  EXPECT_EQ(field.out, kSuite + "\n");
  // Opened at run time, so no library scan finds them: the PDF paper's
  // cairo, FreeType and font, the console font of the window and the
  // pictures, the window's SDL2.
  const auto depends = run(dpkg_deb, {"-f", deb, "Depends"});
  std::vector<std::string> needed = {"fonts-dejavu-core", "console-setup-linux", "libcairo2", "libfreetype6",
                                     "libpng16-16"};
  // And what the scan must find where the terminfo library is linked shared
  // (a Release build carries its archive where that is installed).
  if (const auto readelf = on_path("readelf"); !readelf.empty()) {
    if (run(readelf, {"-d", bin("treeprt")}).out.find("[libtinfo.so") != std::string::npos) {
      needed.push_back("libtinfo6");
    }
  }
#ifdef SCREEN_HAS_WINDOW
  needed.push_back("libsdl2-2.0-0 (>= 2.0.18)");
#endif
  for (const auto& package : needed) {
    EXPECT_NE((", " + depends.out).find(", " + package), std::string::npos) << package << " in " << depends.out;
  }
  const auto x = run(dpkg_deb, {"-x", deb, root.path()});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_EQ(names_in(root.file("usr/bin")), std::set<std::string>(kCommands.begin(), kCommands.end()));
  EXPECT_TRUE(fs::is_regular_file(root.file("usr/lib/" + kSuite + "/studio")));
  EXPECT_TRUE(fs::is_regular_file(root.file("usr/share/man/man1/fileprt.1.gz")));
  // Debian's own checker: no error and no warning (its notes on hardening
  // flags and on the executables in the program directory are information).
  // A Release build carries zlib and the terminfo library in its programs,
  // which a distribution's package would not: `make deb` packages the
  // other build.
  if (const auto lintian = on_path("lintian"); !lintian.empty()) {
    std::vector<std::string> args = {"--fail-on", "error,warning", deb};
#ifdef STATIC_ARCHIVES
    args.insert(args.begin(), {"--suppress-tags", "embedded-library"});
#endif
    const auto checked = run(lintian, args, {{}, {}, {}, 110000});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(("\n" + checked.out).find("\nE: "), std::string::npos) << checked.out;
    EXPECT_EQ(("\n" + checked.out).find("\nW: "), std::string::npos) << checked.out;
  }
  expect_example_report(root.file("usr"));
}

}  // namespace
