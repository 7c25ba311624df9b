// What the programs' files are after a run whatever stood in their place:
// dispset's Generate beside foreign files and through links, its files as
// FIFOs, cut short or in a program directory that takes no file; every
// program on a full temporary directory; the screen dumps on things that are
// not files; the capture file of an appbuild that is ended; printers whose
// reader goes away or whose command does not end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/fault_support.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using faults::entries;
using faults::old_definitions;

constexpr const char* kTabTabEnter = "key 9 15\nkey 9 15\nkey 13 28\n";  // the cursor to Generate, and Enter
// One record of 18 bytes. It holds zero bytes, so its length has to be given wherever it is used:
// taken as a C string it would end after three bytes.
constexpr const char* kBuiltIn = "\x3C\x3C\x01\x00\x00\x07\x07\x07\x07\x00\x80\x02\xC8\x00\x00\x3E\x3E\x00";

// The whole file as built from the defaults: 7 records of 18 bytes, 126 in all. The tests compare
// dispset.cfg as well as DEMO.qxg with it.
std::string seven_built_in() {
  std::string one(kBuiltIn, 18), all;
  for (int i = 0; i < 7; ++i) all += one;
  return all;
}


// dispset in bin/, the application in work/.
struct Place {
  // Each Place gets its own copy of dispset, because dispset.cfg lies beside the program: a shared
  // copy would carry the settings of one test into the next. Neither dispset.cfg nor DEMO.qxg
  // exists until a test or a run makes it.
  Place() {
    fs::create_directory(bin());
    fs::create_directory(work());
    testsupport::copy_program("dispset", bin());
  }
  std::string bin() const { return dir.file("bin"); }
  std::string work() const { return dir.file("work"); }
  std::string qxg() const { return work() + "/DEMO.qxg"; }
  std::string cfg() const { return bin() + "/dispset.cfg"; }
  // Runs the private copy with DEMO as a name relative to work(). The script is written again at
  // each call and lies outside bin() and work(), so that the listings of those two directories
  // show only what the test or dispset put there.
  testsupport::RunResult dispset(const std::string& script = kTabTabEnter) {
    write_file(dir.file("script"), script);
    testsupport::RunOptions o;
    o.cwd = work();
    // Variables set in the shell that started the tests would otherwise reach dispset and change
    // its screen or add output.
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_ROWS", "VSCREEN_MOUSE", "VSCREEN_DISPLAY", "VSCREEN_PNG",
                   "VSCREEN_TRACE", "VSCREEN_DUMP"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", dir.file("script")}};
    o.timeout_ms = 5000;  // a FIFO that holds the start
    return testsupport::run(bin() + "/dispset", {"DEMO", "/SPAWNED"}, o);
  }
  TempDir dir;
};

// What Generate makes of old_definitions() where nothing is in its way.
std::string generated() {
  // The expected bytes come from a run in a fresh Place, not from a stored copy, so the tests
  // compare a disturbed run with an undisturbed one of the same program.
  Place p;
  write_file(p.qxg(), old_definitions());
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(p.dispset().exit_code, 0);
  return read_file(p.qxg());
}

// Each case lays something under the name DEMO.qxg.new, runs Generate and then looks at that thing
// again. Generate has to succeed all the same, with the usual result.
TEST(GenerateSafety, ForeignFilesBesideTheDefinitionsAreLeftAlone) {
  const std::string expected = generated();
  ASSERT_NE(expected, old_definitions());  // Generate moves record 0 into its slot: the file changes
  struct Case {
    const char* what;
    // Called before the run, when DEMO.qxg is already there.
    std::function<void(const Place&)> lay;
    // Called after the run, for what the directory listing cannot show: the content or the kind of
    // the thing that was laid.
    std::function<void(const Place&)> check;
  };
  const std::vector<Case> cases = {
      {"a file of the user's named DEMO.qxg.new", [](const Place& p) { write_file(p.qxg() + ".new", "mine\n"); },
       [](const Place& p) { EXPECT_EQ(read_file(p.qxg() + ".new"), "mine\n"); }},
      {"a link named DEMO.qxg.new to another file",
       [](const Place& p) {
         // The victim lies outside work(), so the listing below is the same two names in every
         // case. A write through the link would show in its content.
         write_file(p.dir.file("victim"), "someone else's\n");
         fs::create_symlink(p.dir.file("victim"), p.qxg() + ".new");
       },
       [](const Place& p) { EXPECT_EQ(read_file(p.dir.file("victim")), "someone else's\n"); }},
      {"a link named DEMO.qxg.new to a device that takes nothing",
       [](const Place& p) { fs::create_symlink("/dev/full", p.qxg() + ".new"); },
       [](const Place& p) { EXPECT_TRUE(fs::is_symlink(p.qxg() + ".new")); }},
      {"a directory named DEMO.qxg.new", [](const Place& p) { fs::create_directory(p.qxg() + ".new"); },
       [](const Place& p) { EXPECT_TRUE(fs::is_directory(p.qxg() + ".new")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place p;
    write_file(p.qxg(), old_definitions());
    c.lay(p);
    const auto r = p.dispset();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(p.qxg()), expected);
    // The exact list proves two things at once: the foreign entry still has its name, and Generate
    // left no file of its own behind.
    EXPECT_EQ(entries(p.work()), (std::vector<std::string>{"DEMO.qxg", "DEMO.qxg.new"}));
    c.check(p);
  }
}

// A process number that no process has now.
pid_t a_dead_process() {
  // The child ends at once and is reaped by the parent, which frees its number. Without the
  // waitpid it would stay a zombie and the number would still be taken.
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and the flushing of stdio buffers, which the child has inherited
  // as copies from the test program.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(GenerateSafety, TheDefinitionsKeepTheirPlaceAndTheirPermissions) {
  const std::string expected = generated();
  {
    SCOPED_TRACE("permission bits 0640");
    Place p;
    // The mode is set after the file is written and before the run. A file made anew under the
    // common umask 022 would get 0644, so 0640 afterwards shows that the mode was carried over.
    write_file(p.qxg(), old_definitions());
    ::chmod(p.qxg().c_str(), 0640);
    EXPECT_EQ(p.dispset().exit_code, 0);
    EXPECT_EQ(read_file(p.qxg()), expected);
    EXPECT_EQ(fs::status(p.qxg()).permissions(), fs::perms(0640));
  }
  {
    SCOPED_TRACE("DEMO.qxg a link to the file elsewhere");
    Place p;
    fs::create_directory(p.dir.file("kept"));
    write_file(p.dir.file("kept/DEMO.qxg"), old_definitions());
    // The target is relative to the link's own directory: from work/ it leads to kept/ beside it.
    fs::create_symlink("../kept/DEMO.qxg", p.qxg());
    EXPECT_EQ(p.dispset().exit_code, 0);
    // The text of the link is compared, not only the file behind it: a new file put in the link's
    // place would have the right content too, but would cut off the one in kept/.
    EXPECT_EQ(fs::read_symlink(p.qxg()), "../kept/DEMO.qxg");
    EXPECT_EQ(read_file(p.dir.file("kept/DEMO.qxg")), expected);
    // The new content must leave no helper file in the directory of the real file either.
    EXPECT_EQ(entries(p.dir.file("kept")), std::vector<std::string>{"DEMO.qxg"});
  }
  {
    SCOPED_TRACE("new files that killed runs left behind");
    Place p;
    write_file(p.qxg(), old_definitions());
    // Two forms of name are laid, with the dead process's number alone and with a further suffix.
    // Both must be gone after the run, unlike the plain DEMO.qxg.new of the test above, which
    // carries no number and stays.
    const std::string orphan = p.qxg() + ".new-" + std::to_string(a_dead_process());
    write_file(orphan, "half");
    write_file(orphan + "-0123456789abcdef", "half");
    EXPECT_EQ(p.dispset().exit_code, 0);
    EXPECT_EQ(read_file(p.qxg()), expected);
    EXPECT_EQ(entries(p.work()), std::vector<std::string>{"DEMO.qxg"});
  }
}

TEST(SettingsFiles, WhatIsNotAFileIsRefusedWithoutWaiting) {
  {
    SCOPED_TRACE("DEMO.qxg a FIFO");
    Place p;
    // Opening a FIFO normally blocks until the other end is opened, and nobody opens it here. A
    // dispset that waited would run into the time limit of Place::dispset and show as timed_out.
    ASSERT_EQ(::mkfifo(p.qxg().c_str(), 0644), 0);
    const auto r = p.dispset();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "dispset: can't open or create DEMO.qxg\n");
    EXPECT_TRUE(fs::is_fifo(p.qxg()));
  }
  {
    SCOPED_TRACE("dispset.cfg a FIFO: the built-in defaults, the FIFO left alone");
    Place p;
    ASSERT_EQ(::mkfifo(p.cfg().c_str(), 0644), 0);
    const auto r = p.dispset();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The definitions are still made and generated. The seven records are equal, so moving one
    // into another slot does not show in the file.
    EXPECT_EQ(read_file(p.qxg()), seven_built_in());
    EXPECT_TRUE(fs::is_fifo(p.cfg()));
  }
}

// The largest script there may be, read under a small address-space limit:
// the memory that cannot be had ends the run with a message, not an abort.
TEST(SettingsFiles, MemoryThatCannotBeHadEndsTheRunWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  Place p;
  // Filled with lines of 6 bytes up to 16 MiB: 2796202 lines make 16777212 bytes, and one more
  // would pass 16777216.
  std::string script;
  while (script.size() + 6 <= (std::size_t{16} << 20)) script += "key 1\n";
  write_file(p.dir.file("script"), script);
  testsupport::RunOptions o;
  o.cwd = p.work();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
  o.env = {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", p.dir.file("script")}};
  // ulimit -v counts in KiB, so 49152 is 48 MiB. The shell sets the limit on itself and exec hands
  // it on to dispset, while the test program keeps its own. The path goes in as $0, which spares
  // quoting it inside the command.
  const auto r = testsupport::run("/bin/sh", {"-c", "ulimit -v 49152 && exec \"$0\" DEMO /SPAWNED", p.bin() + "/dispset"}, o);
  EXPECT_EQ(r.exit_code, 70);
  EXPECT_EQ(r.err, "dispset: cannot go on: out of memory\n");
  // The run ended before it made any definitions.
  EXPECT_FALSE(testsupport::exists(p.qxg()));
}

TEST(SettingsFiles, ADefaultsFileShorterThanOneRecordIsMadeAgain) {
  struct Case {
    std::size_t size;
    bool damaged;
  };
  // The border is the record size: 17 bytes are one short of a record, 18 are exactly one. Size 0
  // is a file that exists but is empty, which is reported, unlike a missing one.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{17, true}, Case{18, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    Place p;
    const std::string cut = old_definitions().substr(0, c.size);
    write_file(p.cfg(), cut);
    const auto r = p.dispset();
    EXPECT_EQ(r.exit_code, 0);
    if (c.damaged) {
      EXPECT_EQ(r.err, "dispset: " + p.cfg() + " was damaged (shorter than one record): made again from the "
                                              "built-in defaults\n");
      // The repair reaches the disk, and the same run already works with the repaired values.
      EXPECT_EQ(read_file(p.cfg()), seven_built_in());
      EXPECT_EQ(read_file(p.qxg()), seven_built_in());
    } else {
      // One whole record is the user's: read as it stands, zeros after it.
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file(p.cfg()), cut);
      // Bytes 18 to 125 are the six records that the short file did not have: 18 + 108 = 126.
      EXPECT_EQ(read_file(p.qxg()).substr(18, 108), std::string(108, '\0'));
    }
  }
}

TEST(SettingsFiles, AProgramDirectoryThatTakesNoFile) {
  {
    SCOPED_TRACE("dispset.cfg there: read");
    Place p;
    const std::string cfg = old_definitions();
    write_file(p.cfg(), cfg);
    // The order matters: dispset.cfg has to be written before the directory is locked. The lock is
    // declared after the Place, so it is destroyed first and the temporary directory can be
    // removed again.
    faults::Immutable locked(p.bin());
    if (!locked.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
    const auto r = p.dispset("key 27 1\n");
    // The script only presses Escape, so Generate never runs. DEMO.qxg is there all the same, made
    // at the start: record 1 stands in place of record 0 (bytes 0 to 17), and bytes 18 to 125 are
    // as in dispset.cfg.
    EXPECT_EQ(r.exit_code, 241);
    EXPECT_EQ(r.err, "");
    // Made from the defaults it read: no slot has 200 lines, so slot 1 is record 0.
    EXPECT_EQ(read_file(p.qxg()), cfg.substr(18, 18) + cfg.substr(18));
    EXPECT_EQ(entries(p.bin()), (std::vector<std::string>{"dispset", "dispset.cfg"}));
  }
  {
    SCOPED_TRACE("no dispset.cfg: the built-in defaults, no file made, nothing said");
    Place p;
    faults::Immutable locked(p.bin());
    if (!locked.ok()) GTEST_SKIP() << "cannot make a directory unwritable here";
    const auto r = p.dispset();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(p.qxg()), seven_built_in());
    EXPECT_EQ(entries(p.bin()), std::vector<std::string>{"dispset"});
  }
}

// Storing into a mapped page that a full tmpfs cannot back raises SIGBUS, which would end the
// program. Here each program has to finish with exit code 0 and a single message.
TEST(FullTemporaryDirectory, NoProgramDiesOfABusError) {
  faults::SmallDisk disk(64);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  disk.fill();
  // Programs, documents and printer output lie in ordinary temporary directories. Only the
  // directory that the child gets as TMPDIR is full, so a failure can come from nowhere else.
  TempDir programs, work;
  for (const char* p : {"fileprt", "treeprt", "dispset"}) testsupport::copy_program(p, programs.path());
  write_file(work.file("doc.txt"), faults::numbered_lines(3));
  faults::write_report_files(work, 3);
  write_file(work.file("script"), "key 13 28\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"fileprt", {"doc.txt", "/SPAWNED"}}, {"treeprt", {"DEMO", "/SPAWNED"}}, {"dispset", {"DEMO", "/SPAWNED"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testsupport::RunOptions o;
    o.cwd = work.path();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_DUMP", "VSCREEN_PNG"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"TMPDIR", disk.path()}, {"PRN", work.file("prn")},
             {"VSCREEN_SCRIPT", work.file("script")}};
    const auto r = testsupport::run(programs.file(c.program), c.args, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err,
              "vscreen: no temporary file for the resident screen (No space left on device); programs started from "
              "here get a screen of their own\n");
  }
}

TEST(Dumps, OnlyAFileIsReplaced) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(3));
  // Prints the same document each time and varies only where the screen dump goes, so each dump
  // can be compared with the first one, made into a plain new file.
  const auto print = [&](const std::string& dump) {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_SCRIPT", "VSCREEN_PNG"};
    o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", dir.file("prn")}, {"VSCREEN_DUMP", dump}};
    o.timeout_ms = 5000;
    return testsupport::run(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, o);
  };
  const auto r0 = print(dir.file("plain"));
  ASSERT_EQ(r0.exit_code, 0);
  const std::string screen = read_file(dir.file("plain"));
  // An empty reference would let the comparisons below pass without any dump.
  ASSERT_FALSE(screen.empty());

  {
    SCOPED_TRACE("a link to a file: the file is replaced, the link stays");
    write_file(dir.file("target"), "old");
    fs::create_symlink("target", dir.file("link"));
    const auto r = print(dir.file("link"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(read_file(dir.file("target")), screen);
  }
  {
    SCOPED_TRACE("a FIFO with a reader: written into");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string got;
    // The reader is there before fileprt looks for one: opened without
    // waiting for a writer, it sees no hang-up until a writer has come.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Nothing between here and the join may leave the block: destroying a thread that is still
    // joinable ends the whole test program. The variable got belongs to the reader until the join,
    // and is read only after it.
    std::thread reader([&] {
      faults::read_to_end(fd, got, 5000);
      ::close(fd);
    });
    const auto r = print(fifo);
    reader.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(got, screen);
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  {
    SCOPED_TRACE("a FIFO that nobody reads: not waited for");
    // This builds on the block before: its FIFO is still there, and its reader has closed the only
    // read end.
    const auto r = print(dir.file("fifo"));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "vscreen: cannot write the text dump " + dir.file("fifo") + ": nothing reads it\n");
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
  }
  {
    SCOPED_TRACE("a directory: one message, no dump");
    fs::create_directory(dir.file("folder"));
    const auto r = print(dir.file("folder"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "vscreen: cannot write the text dump " + dir.file("folder") +
                         ": it is not a file, a character device or a FIFO, and is left alone\n");
    EXPECT_TRUE(entries(dir.file("folder")).empty());
  }
  {
    SCOPED_TRACE("a dump that cannot be made is reported");
    // As with the other dumps that fail, the message is all that happens: the print job itself
    // still ends with 0.
    const auto r = print(dir.file("no/such/dir/dump"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "vscreen: cannot write the text dump " + dir.file("no/such/dir/dump") +
                         ": No such file or directory\n");
  }
  {
    SCOPED_TRACE("a character device: written into, still a device");
    // A null device of the test's own (root only), not the system's.
    const std::string device = dir.file("null");
    // Device 1, 3 is the null device on Linux. This block comes last because GTEST_SKIP returns
    // from the whole test, and blocks after it would not run.
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    const auto r = print(device);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_character_file(device));
  }
}

// appbuild ended by a signal while a child runs, or while the error window
// waits for Escape: its capture file goes with it.
TEST(CaptureFile, AppbuildEndedBySignalLeavesNone) {
  struct Case {
    // Sent to appbuild, and expected back in its exit status: SIGTERM is 15, so 143.
    int sig;
    bool in_error_window;  // else while lvlorder runs
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.in_error_window ? " in the error window" : " while a child runs"));
    TempDir programs, work;
    for (const char* p : {"appbuild", "dispset", "codemake", "appcomp", "studio"}) testsupport::copy_program(p, programs.path());
    // A script takes the place of the real lvlorder. It either fails at once, which brings up the
    // error window, or writes its process number and stays. The exec keeps that number, so the
    // file "started" names the sleep itself.
    faults::script(programs, "lvlorder",
                   c.in_error_window ? "echo 'lvlorder: failed' >&2\nexit 3\n" : "echo $$ > started\nexec sleep 30\n");
    write_file(work.file("script"), "key 13 28\n");  // Generate in dispset; no Escape ever
    faults::Background app(programs.file("appbuild"), {"DEMO"},
                           {{"VSCREEN_MODE", "headless"}, {"VSCREEN_SCRIPT", work.file("script")},
                            {"VSCREEN_TRACE", work.file("trace")}},
                           work.path());
    // The signal must land in the intended state: either the child has written its number, or the
    // trace shows the text of the error window.
    const auto ready = [&] {
      if (!c.in_error_window) return testsupport::exists(work.file("started"));
      return testsupport::exists(work.file("trace")) &&
             read_file(work.file("trace")).find("Error has occurred") != std::string::npos;
    };
    // Looks up to 500 times with 10 ms between, about 5 seconds, and goes on as soon as the state
    // is reached.
    for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ready());
    // The capture file has to be there before the signal, or its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(testsupport::exists(work.file("DEMO.qxz")));
    app.signal(c.sig);
    EXPECT_EQ(app.wait(5000), 128 + c.sig);
    EXPECT_FALSE(testsupport::exists(work.file("DEMO.qxz")));
    // Only appbuild got the signal, not its process group, so the sleep could otherwise run on for
    // up to 30 seconds after the test.
    if (!c.in_error_window) ::kill(std::stoi(read_file(work.file("started"))), SIGKILL);
  }
}

TEST(PrinterEnds, AReaderThatGoesAwayIsAFailedPrinter) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(20000));  // far more than a FIFO holds
  const std::string fifo = dir.file("printer");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The reader needs a thread of its own: opening a FIFO for reading waits for a writer, and that
  // writer is the fileprt started below.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    std::string some;
    // Takes the beginning of the job only. Once the read end is closed, further writes fail with
    // EPIPE and raise SIGPIPE, whose default action would end fileprt before it could give its
    // message and exit code 12.
    faults::read_some(fd, 1000, some, 5000);
    ::close(fd);  // the printer is switched off in the middle of the job
  });
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_SCRIPT", "VSCREEN_DUMP", "VSCREEN_PNG"};
  o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", fifo}};
  const auto r = testsupport::run(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, o);
  reader.join();
  EXPECT_EQ(r.exit_code, 12);
  EXPECT_EQ(r.err, "Can't print doc.txt: " + fifo + ": Broken pipe\r\n\r\n");
}

TEST(PrinterEnds, ACommandDoesNotOutliveTheJob) {
  TempDir dir;
  write_file(dir.file("doc.txt"), faults::numbered_lines(3));
  // The command never reads its input and sleeps far longer than the job should take. Through exec
  // the number in the file is that of the sleep, so the check at the end looks at the process that
  // really lingers.
  const std::string command = faults::script(dir, "stuck", "echo $$ > " + dir.file("pid") + "\nexec sleep 1000\n");
  testsupport::RunOptions o;
  o.cwd = dir.path();
  o.unset_env = {"VSCREEN_STATE", "VSCREEN_TRACE", "VSCREEN_SCRIPT", "VSCREEN_DUMP", "VSCREEN_PNG"};
  // The leading bar makes PRN name a command to print into instead of a file.
  o.env = {{"VSCREEN_MODE", "headless"}, {"PRN", "|" + command}};
  const auto r = testsupport::run(testsupport::bin("fileprt"), {"doc.txt", "/SPAWNED"}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 12);
  EXPECT_EQ(r.err, "Can't print doc.txt: |" + command + ": it stopped taking bytes\r\n\r\n");
  const pid_t pid = std::stoi(read_file(dir.file("pid")));
  // Signal 0 sends nothing and only asks whether the process exists, so a result other than 0
  // means that it is gone.
  EXPECT_NE(::kill(pid, 0), 0) << "the printer command still runs";
  // The expectation above does not end the test, so a command that did survive is still killed
  // here.
  if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
}

}  // namespace
