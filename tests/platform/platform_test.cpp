// The DOS stand-in: text and binary streams, start-and-wait, the printer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "doors/signal_hub.h"
#include "doors/spawn.h"
#include "platform/dos.h"
#include "platform/printer.h"
#include "tests/support/run.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

std::string read_all_text(const std::string& path) {
  auto f = dos::File::open(path, "r");
  std::string s;
  for (int c; (c = f->getc()) >= 0;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(TextMode, ReadTranslation) {
  struct Case {
    std::string raw, text;
  };
  const std::vector<Case> cases = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},        // a lone CR is kept
      {"ab\x1A" "cd", "ab"},       // Ctrl-Z ends the text
      {"last", "last"},            // no final line end
      {"x\r", "x\r"},              // CR at the very end
      {"\r\r\n", "\r\n"},
      {"", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    write_file(dir.file("t"), c.raw);
    EXPECT_EQ(read_all_text(dir.file("t")), c.text);
  }
}

TEST(TextMode, CrLfAcrossTheReadBlock) {
  TempDir dir;
  std::string raw(64 * 1024 - 1, 'x');
  raw += "\r\nz";
  write_file(dir.file("t"), raw);
  EXPECT_EQ(read_all_text(dir.file("t")), std::string(64 * 1024 - 1, 'x') + "\nz");
}

// Read as the file printer reads: runs lent by the stream, taken byte by
// byte, and getc for the byte at a run's edge.
std::string read_all_by_runs(const std::string& path, const char* mode) {
  auto f = dos::File::open(path, mode);
  std::string s;
  for (;;) {
    const auto run = f->run();
    if (run.empty()) {
      const int c = f->getc();
      if (c < 0) break;
      s.push_back(static_cast<char>(c));
      continue;
    }
    const std::size_t n = (run.size() + 1) / 2;  // part of the run only: the rest comes again
    s.append(reinterpret_cast<const char*>(run.data()), n);
    f->take(n);
  }
  return s;
}

// The same with one call a run: a character and the run after it.
std::string read_all_by_getc_and_run(const std::string& path, const char* mode) {
  auto f = dos::File::open(path, mode);
  std::string s;
  std::span<const unsigned char> run;
  for (int c = f->getc_and_run(0, run); c >= 0; c = f->getc_and_run(run.size(), run)) {
    s.push_back(static_cast<char>(c));
    s.append(reinterpret_cast<const char*>(run.data()), run.size());
  }
  return s;
}

TEST(TextMode, RunsGiveWhatGetcGives) {
  const std::size_t block = 64 * 1024;
  const std::vector<std::string> raws = {
      "a\r\nb\r\n", "a\rb\n", "ab\x1A" "cd", "last", "x\r", "\r\r\n", "", "\x1A",
      std::string(block - 1, 'x') + "\r\nz",         // CR LF across the block edge
      std::string(block - 1, 'x') + "\ry",            // a lone CR ends the block
      std::string(block, 'x') + "\x1Anot this",       // Ctrl-Z opens the next block
      std::string(block + 3, 'x') + "\r\n\r\n" + std::string(block, 'y') + "\r",
  };
  TempDir dir;
  for (const auto& raw : raws) {
    SCOPED_TRACE(raw.size() > 20 ? std::to_string(raw.size()) + " bytes" : raw);
    write_file(dir.file("t"), raw);
    EXPECT_EQ(read_all_by_runs(dir.file("t"), "r"), read_all_text(dir.file("t")));
    EXPECT_EQ(read_all_by_runs(dir.file("t"), "rb"), raw);
    EXPECT_EQ(read_all_by_getc_and_run(dir.file("t"), "r"), read_all_text(dir.file("t")));
    EXPECT_EQ(read_all_by_getc_and_run(dir.file("t"), "rb"), raw);
  }
}

// A text stream only read from translates whole blocks as they come in; one
// opened for update reads byte by byte as before. Both must give the same
// characters, whatever stands at a block's edge, and whichever way they are
// read.
std::string read_all_by_read(const std::string& path, const char* mode) {
  auto f = dos::File::open(path, mode);
  std::string s;
  char buf[1000];
  for (std::size_t n; (n = f->read(buf, sizeof buf)) > 0;) s.append(buf, n);
  return s;
}

std::string read_all_by_gets(const std::string& path, const char* mode) {
  auto f = dos::File::open(path, mode);
  std::string s, line;
  while (f->gets(line, 109)) s += line;
  return s;
}

std::string read_all_by_getc(const std::string& path, const char* mode) {
  auto f = dos::File::open(path, mode);
  std::string s;
  for (int c; (c = f->getc()) >= 0;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(TextMode, BlockEdgesReadTheSameTranslatedOrNot) {
  const std::size_t block = 64 * 1024;
  const std::string x(block - 1, 'x');
  std::string lines, lines_text;
  for (int i = 0; lines.size() < 3 * block; ++i) {
    lines += "line " + std::to_string(i) + "\r\n";
    lines_text += "line " + std::to_string(i) + "\n";
  }
  struct Case {
    std::string raw, text;
  };
  std::vector<Case> cases = {
      {x + "\r\nz", x + "\nz"},                      // CR LF across the edge
      {x + "\r", x + "\r"},                           // the file ends after the CR
      {x + "\r\r\n", x + "\r\n"},                    // a lone CR, then CR LF
      {x + "\r\x1A" "tail", x + "\r"},                // Ctrl-Z right after the CR
      {x + "\ry", x + "\ry"},                          // a lone CR ends the block
      {"\r", "\r"},                                    // a block of one CR, then the end
      {x + "x\r", x + "x\r"},                           // the next block is one CR
      {x + "x\r\n", x + "x\n"},                        // ... and its LF
      {x.substr(1) + "\r\r\n", x.substr(1) + "\r\n"}, // two CRs end the block
      {std::string(block, 'x') + "\r\n\x1A\r\n", std::string(block, 'x') + "\n"},
      {lines, lines_text},
      {lines + "\x1A" + lines, lines_text},
  };
  // CRs, LFs and other bytes mixed over three blocks, so that CRs and CR LF
  // pairs fall at every place within the eight bytes the translation takes
  // at a time; the text is what a byte-by-byte reading gives.
  std::string mixed, mixed_text;
  std::uint32_t seed = 12345;
  while (mixed.size() < 3 * block) {
    seed = seed * 1103515245u + 12345u;
    const unsigned pick = (seed >> 16) % 8;
    mixed += pick < 2 ? '\r' : pick < 4 ? '\n' : static_cast<char>('a' + pick);
  }
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    if (mixed[i] == '\r' && i + 1 < mixed.size() && mixed[i + 1] == '\n') continue;
    mixed_text += mixed[i];
  }
  cases.push_back({mixed, mixed_text});
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.raw.size()) + " bytes, ending " + c.raw.substr(c.raw.size() - std::min<std::size_t>(4, c.raw.size())));
    write_file(dir.file("t"), c.raw);
    const std::string path = dir.file("t");
    for (const char* mode : {"r", "r+"}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(read_all_by_getc(path, mode), c.text);
      EXPECT_EQ(read_all_by_runs(path, mode), c.text);
      EXPECT_EQ(read_all_by_getc_and_run(path, mode), c.text);
      EXPECT_EQ(read_all_by_read(path, mode), c.text);
      EXPECT_EQ(read_all_by_gets(path, mode), c.text);
    }
  }
}

// From a pipe a read may bring a single CR: it waits for the byte after it,
// which the next read brings, in whichever buffer that read lands.
TEST(TextMode, ACrThatComesAloneFromAPipeWaitsForItsLf) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (const char* piece : {"ab", "\r", "\nc\r", "\r\n"}) {
      (void)!::write(fd, piece, std::strlen(piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
  });
  EXPECT_EQ(read_all_by_getc(fifo, "r"), "ab\nc\r\n");
  writer.join();
}

TEST(TextMode, ASeekAfterCtrlZReadsAgain) {
  TempDir dir;
  write_file(dir.file("t"), std::string(70000, 'a') + "\r\nb\x1A" "c");
  auto f = dos::File::open(dir.file("t"), "r");
  std::string first, second;
  for (int c; (c = f->getc()) >= 0;) first.push_back(static_cast<char>(c));
  EXPECT_EQ(f->getc(), -1);
  ASSERT_TRUE(f->seek(0));
  for (int c; (c = f->getc()) >= 0;) second.push_back(static_cast<char>(c));
  EXPECT_EQ(first, std::string(70000, 'a') + "\nb");
  EXPECT_EQ(second, first);
}

TEST(TextMode, WriteTranslatesLf) {
  TempDir dir;
  {
    auto f = dos::File::open(dir.file("w"), "w");
    ASSERT_TRUE(f);
    f->write(std::string_view("one\ntwo\r\n"));
  }
  EXPECT_EQ(read_file(dir.file("w")), "one\r\ntwo\r\r\n");
}

TEST(TextMode, GetsStopsAfterNewlineOrAtMax) {
  TempDir dir;
  write_file(dir.file("t"), "abcdef\r\ngh");
  auto f = dos::File::open(dir.file("t"), "r");
  std::string line;
  ASSERT_TRUE(f->gets(line, 4));
  EXPECT_EQ(line, "abcd");
  ASSERT_TRUE(f->gets(line, 4));
  EXPECT_EQ(line, "ef\n");
  ASSERT_TRUE(f->gets(line, 4));
  EXPECT_EQ(line, "gh");
  EXPECT_FALSE(f->gets(line, 4));
}

TEST(BinaryMode, UpdateModesAreByteForByte) {
  TempDir dir;
  const std::string p = dir.file("b");
  EXPECT_EQ(dos::File::open(p, "r+b"), nullptr);  // r+b does not create
  {
    auto f = dos::File::open(p, "w+b");
    ASSERT_TRUE(f);
    f->write(std::string_view("a\r\nb\x1A" "c"));
    ASSERT_TRUE(f->seek(0));
    char buf[16] = {};
    EXPECT_EQ(f->read(buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "a\r\nb\x1A" "c");
  }
  {
    auto f = dos::File::open(p, "r+b");
    char c2[2];
    EXPECT_EQ(f->read(c2, 2), 2u);
    f->putc('X');  // writes where the reader stands
  }
  EXPECT_EQ(read_file(p), "a\rXb\x1A" "c");
  EXPECT_EQ(dos::find_file_size(p), 6u);
  EXPECT_EQ(dos::find_file_size(dir.path()), std::nullopt);
  EXPECT_EQ(dos::find_file_size(dir.file("none")), std::nullopt);
}

TEST(BinaryMode, RecordsReadHereAndThereAreTheFilesBytes) {
  // Below the size a stream takes whole and above it: seeks anywhere (past
  // the end too), reads of every length up to a few records, getc between.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{200000}, std::size_t{300000}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    std::string bytes(size, '\0');
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (char& b : bytes) b = static_cast<char>(next() >> 24);
    write_file(dir.file("records"), bytes);
    auto f = dos::File::open(dir.file("records"), "rb");
    ASSERT_TRUE(f);
    for (int i = 0; i < 3000; ++i) {
      const std::size_t at = next() % (size + 500);
      const std::size_t want = next() % 700;
      ASSERT_TRUE(f->seek(static_cast<std::int64_t>(at)));
      std::string got(want, '\0');
      got.resize(f->read(got.data(), want));
      const std::string expected = at < size ? bytes.substr(at, want) : "";
      ASSERT_EQ(got, expected) << "read " << want << " at " << at;
      const int c = f->getc();
      ASSERT_EQ(c, at + want < size ? static_cast<unsigned char>(bytes[at + want]) : -1) << "getc after it";
    }
    // Bytes added after a read took the file whole are read too.
    std::string more(50, 'm');
    {
      const int fd = ::open(dir.file("records").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, more.data(), more.size()), 50);
      ::close(fd);
    }
    ASSERT_TRUE(f->seek(static_cast<std::int64_t>(size > 10 ? size - 10 : 0)));
    std::string tail(100, '\0');
    tail.resize(f->read(tail.data(), tail.size()));
    EXPECT_EQ(tail, (bytes + more).substr(size > 10 ? size - 10 : 0));
  }
}

// Whichever way the child is started.
TEST(SpawnWait, ExitCodesComeBackAsTheyAre) {
  TempDir dir;
  write_file(dir.file("not-a-program"), "\x01\x02 not a program\n");
  ::chmod(dir.file("not-a-program").c_str(), 0755);
  using doors::StartWay;
  for (const StartWay way : {StartWay::host, StartWay::host_fallback, StartWay::portable}) {
    SCOPED_TRACE(static_cast<int>(way));
    doors::testing_start_way(way);
    EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "exit 1"}), 1);
    EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "exit 241"}), 241);
    EXPECT_EQ(dos::spawn_wait("/nonexistent/program", {}), 0xFF);
    // Executable but no program: the exec fails in the child, which ends there.
    EXPECT_EQ(dos::spawn_wait(dir.file("not-a-program"), {}), 0xFF);
    EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "exit 3"}), 3);  // and this process goes on as it was
    EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "kill -9 $$"}), 128 + 9);
  }
  doors::testing_start_way(StartWay::host);
}

// The program started begins clean, whether the kernel, the child or
// posix_spawn resets it: nothing blocked; the caller's handlers and what
// the hub made ignored at their default, what the caller found ignored
// (SIGUSR2 here, ignored outside the hub) still ignored; standard input,
// output and error and the kept descriptors alone.
TEST(SpawnWait, TheChildStartsClean) {
  // What this test was started with ignored stays ignored in the child too
  // (a start by posix_spawn, as make's, leaves glibc's two signals so).
  const std::string own_status = read_file("/proc/self/status");
  const auto found_ignored = std::stoull(own_status.substr(own_status.find("\nSigIgn:\t") + 9, 16), nullptr, 16);
  struct sigaction caught {};
  caught.sa_handler = [](int) {};
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction old_term {}, old_int {}, old_usr2 {};
  ASSERT_EQ(::sigaction(SIGTERM, &caught, &old_term), 0);
  ASSERT_EQ(::sigaction(SIGINT, &caught, &old_int), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &ignored, &old_usr2), 0);
  doors::signals::keep_ignored(SIGPIPE);
  sigset_t usr1{}, old_mask{};
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &usr1, &old_mask), 0);
  const int leaked = ::fcntl(1, F_DUPFD, 20);  // open across exec, as a careless library leaves one
  const int kept = ::fcntl(1, F_DUPFD_CLOEXEC, 30);
  ASSERT_GE(leaked, 20);
  ASSERT_GE(kept, 30);
  TempDir dir;
  const std::string out = dir.file("started");
  ::setenv("START_PROBE_OUT", out.c_str(), 1);
  using doors::StartWay;
  for (const StartWay way : {StartWay::host, StartWay::host_fallback, StartWay::portable}) {
    SCOPED_TRACE(static_cast<int>(way));
    doors::testing_start_way(way);
    // glibc's posix_spawn leaves its own two signals (32 and 33) ignored in
    // the child, and takes no request for them.
    const unsigned long long glibc_own = way == StartWay::portable ? 3ULL << 31 : 0;
    char ignoring[17];
    std::snprintf(ignoring, sizeof ignoring, "%016llx", found_ignored | (1ULL << (SIGUSR2 - 1)) | glibc_own);
    const std::string signals = std::string(" SigBlk 0000000000000000 SigIgn ") + ignoring + "\n";
    ::unlink(out.c_str());
    ASSERT_EQ(dos::spawn_wait(START_PROBE, {}), 0);
    EXPECT_EQ(read_file(out), "start_probe fds 0 1 2 block -1 group caller's" + signals);
    ::unlink(out.c_str());
    char* const argv[] = {const_cast<char*>(START_PROBE), nullptr};
    doors::SpawnRequest request;
    request.path = START_PROBE;
    request.argv = argv;
    request.keep = std::span<const int>(&kept, 1);
    const pid_t pid = doors::spawn(request);
    ASSERT_GT(pid, 0);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(read_file(out), "start_probe fds 0 1 2 " + std::to_string(kept) + " block -1 group caller's" + signals);
    // The caller's own handlers are as they were.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, caught.sa_handler);
  }
  doors::testing_start_way(StartWay::host);
  ::unsetenv("START_PROBE_OUT");
  ::close(leaked);
  ::close(kept);
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
}

TEST(SpawnWait, ArgumentsReachTheChildUnchanged) {
  TempDir dir;
  const std::string out = dir.file("args");
  EXPECT_EQ(dos::spawn_wait("/bin/sh", {"-c", "printf '%s|' \"$@\" > " + out, "sh", "DEMO", "/SPAWNED", "a b"}), 0);
  EXPECT_EQ(read_file(out), "DEMO|/SPAWNED|a b|");
}

// The printer device is one per process, so each destination runs in a child
// program: the test suite's own helper tool.
TEST(Printer, FileAppendsCommandGetsBytesBadDestinationDoesNotStop) {
  TempDir dir;
  const std::string tool = testsupport::bin("printer_probe");
  testsupport::RunOptions o;
  o.env["PRN"] = dir.file("prn");
  write_file(dir.file("prn"), "old\r\n");
  auto r = testsupport::run(tool, {"line\r\n\x0c"}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("prn")), "old\r\nline\r\n\x0c");

  o.env["PRN"] = "|/bin/sh -c cat>" + dir.file("piped");
  // A command line is split on blanks, without a shell: give it one word.
  o.env["PRN"] = "|/usr/bin/tee " + dir.file("piped");
  r = testsupport::run(tool, {std::string("\x1b[2J\r\n\x00z", 7)}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("piped")), std::string("\x1b[2J\r\n"));

  for (const std::string& bad : {dir.path() + "/no/such/dir/prn", std::string("/dev/full"), std::string("|/bin/true"),
                                std::string("|/nonexistent/cmd")}) {
    SCOPED_TRACE(bad);
    o.env["PRN"] = bad;
    r = testsupport::run(tool, {std::string(100000, 'x')}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every name in `dir`, its kind, and a regular file's bytes.
std::string what_is_in(const TempDir& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const auto kind = fs::symlink_status(e.path()).type();
    std::string line = e.path().string() + " " + std::to_string(static_cast<int>(kind));
    if (kind == fs::file_type::regular) line += " " + read_file(e.path().string());
    if (kind == fs::file_type::symlink) line += " -> " + fs::read_symlink(e.path()).string();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Files written whole: what stands at the name decides what happens to it.
TEST(WholeFile, CreateAndReplaceByWhatStandsThere) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> lay;  // what stands at f before
    dos::WholeFile create;
    bool replace;
    std::function<void(const TempDir&)> check;  // after the replace
  };
  const std::vector<Case> cases = {
      {"nothing", [](const TempDir&) {}, dos::WholeFile::written, true,
       [](const TempDir& d) { EXPECT_EQ(read_file(d.file("f")), "new"); }},
      {"a file", [](const TempDir& d) { write_file(d.file("f"), "old"); }, dos::WholeFile::exists, true,
       [](const TempDir& d) { EXPECT_EQ(read_file(d.file("f")), "new"); }},
      {"two links, relative, into another directory",
       [](const TempDir& d) {
         fs::create_directories(d.file("a/b"));
         write_file(d.file("a/b/target"), "old");
         fs::create_symlink("b/target", d.file("a/hop"));
         fs::create_symlink("a/hop", d.file("f"));
       },
       dos::WholeFile::exists, true,
       [](const TempDir& d) {
         EXPECT_EQ(read_file(d.file("a/b/target")), "new");
         EXPECT_TRUE(fs::is_symlink(d.file("f")));
         EXPECT_TRUE(fs::is_symlink(d.file("a/hop")));
       }},
      {"a dangling link", [](const TempDir& d) { fs::create_symlink("missing", d.file("f")); },
       dos::WholeFile::exists, true,
       [](const TempDir& d) {
         EXPECT_TRUE(fs::is_symlink(d.file("f")));
         EXPECT_EQ(read_file(d.file("missing")), "new");
       }},
      {"a FIFO", [](const TempDir& d) { ::mkfifo(d.file("f").c_str(), 0644); }, dos::WholeFile::exists, false,
       [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.file("f"))); }},
      {"a directory", [](const TempDir& d) { fs::create_directory(d.file("f")); }, dos::WholeFile::exists, false,
       [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d.file("f"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir created, replaced;
    c.lay(created);
    c.lay(replaced);
    const std::string before = what_is_in(created);
    EXPECT_EQ(dos::create_file_whole(created.file("f"), bytes_of("new")), c.create);
    if (c.create == dos::WholeFile::exists) {
      EXPECT_EQ(what_is_in(created), before);
    }
    EXPECT_EQ(dos::replace_file_whole(replaced.file("f"), bytes_of("new")), c.replace);
    c.check(replaced);
    for (const auto& e : fs::recursive_directory_iterator(replaced.path())) {
      EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
