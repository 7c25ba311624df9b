// The printer stand-in's core: the buffer, the flush, the signal
// registration and the failure text, whatever the destination is (a file
// or device, a command, the paper: printer_destination.h).
//
// Like a printer with a buffer of its own, it keeps what a flush hands it and
// passes it on in large writes: when 64 KB are waiting, when a flush finds
// the oldest waiting byte 10 ms old, when a one-shot timer finds bytes left
// 15 ms after they came (the program stopped flushing), at the end of the
// process, and at SIGINT, SIGTERM and SIGHUP before the signal takes its
// course. So a program that flushes at every line costs one write system
// call per 64 KB, not one per line, and nothing it flushed is lost.
//
// Writes to the destination never block. A printer that takes nothing just
// now is waited for in short steps that read the terminal (so that Ctrl-C
// still ends a program whose printer has stalled), until it takes more, its
// reader (a command, the paper) ends, or an ending signal comes; a signal's
// handler gives it two seconds at most. The reader's end is waited for the
// same way: without limit while it takes its bytes, however slowly, with
// the screen live (Escape or an ending signal gives up; printer_command.h
// has the rest of the rule). close() tells whether it took every byte and
// ended well. At an ending signal a paper, which completes its document
// once its input ends, is given two seconds for that before the process
// ends, so that the exit status comes only once the document is whole or gone.
#include "platform/printer.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doors/console.h"
#include "doors/signal_hub.h"
#include "platform/printer_command.h"
#include "platform/printer_destination.h"

namespace dos {
namespace {

// What the old stream buffer held: that many bytes not yet flushed are handed
// to the printer all the same, as a full stream buffer was.
constexpr std::size_t kStreamBuffer = 512;
constexpr std::size_t kLargeWrite = 64 * 1024;
// Room for a large write and the stream buffer after it; never grows.
constexpr std::size_t kCapacity = 2 * kLargeWrite;
// Flushed bytes reach the destination within 20 ms: a flush passes them on
// once the oldest is 10 ms old (the coarse clock is off by up to a tick of
// 4 ms), the timer 15 ms after they came when no flush follows.
constexpr std::int64_t kHoldAtFlushNs = 10'000'000;
constexpr long kHoldTimerNs = 15'000'000;

// A printer that takes nothing just now is looked at again after this long
// (and the terminal read meanwhile).
constexpr int kWaitStepMs = 20;
// How long after an ending signal a printer that takes nothing is still
// waited for: a slow one gets what it was handed, a stalled one does not
// keep the process from ending.
constexpr std::int64_t kSignalPatienceNs = 2'000'000'000;

std::int64_t coarse_now_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);  // read from memory the kernel shares: no system call
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The printer's buffer and the destination, as the signal handlers see them.
//
// bytes[0, written) have gone to the destination, bytes[written, committed)
// were handed over and wait, bytes[committed, length) are still the
// program's stream buffer. The program's own flow and the handlers (which
// interrupt it on the same thread) share it thus: the handlers write out
// [written, committed) and move `written`, but only while `writing` is
// clear; the program's flow sets `writing` around everything else it does to
// the destination or to written bytes, and a handler that finds it set
// leaves the work to it. The state is never destroyed: a signal may come
// while the process ends.
struct PrinterState {
  std::unique_ptr<char[]> bytes;  // kCapacity, when the device opens
  std::size_t length = 0;  // the program's flow alone
  std::atomic<std::size_t> written{0}, committed{0};
  std::atomic<int> fd{-1};
  std::atomic<bool> failed{false};
  std::atomic<int> write_errno{0};  // the first write error, for the user
  std::atomic<bool> writing{false};
  std::atomic<bool> timer_armed{false};
  std::atomic<int> deferred_signal{0};  // an ending signal came while `writing` was set
  std::atomic<std::int64_t> deferred_at_ns{0};  // when it came
  std::atomic<bool> gave_up{false};     // a second one came meanwhile: it ends the process at once
  ReaderRecord reader;                  // the destination's reader (a command, the paper)
  int child_status = 0;                 // how it ended, once it did
  bool command = false;                 // a process reads the destination
  const char* given_up = nullptr;       // why the job's end stopped waiting for the reader
  std::int64_t waiting_since_ns = 0;    // when bytes last began to wait
  timer_t timer{};
  bool have_timer = false;
  int timer_signal = 0;
  doors::signals::Registration ending;  // while the device is open
  bool opened = false;  // the device is up and passes bytes on
};

static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handlers use these");

PrinterState& state() {
  static PrinterState* s = new PrinterState;
  return *s;
}

std::int64_t now_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// What is left of a paper's half-made document goes once the paper has
// ended (whole, it was renamed away). Async-signal-safe.
void remove_temporary(PrinterState& s) noexcept {
  if (s.reader.temporary[0] == '\0') return;
  ::unlink(s.reader.temporary.data());
  s.reader.temporary[0] = '\0';
}

// The destination's reader has ended (it is reaped, its status kept); false
// while it runs and when there is none. Async-signal-safe.
bool command_ended(PrinterState& s) noexcept {
  const pid_t pid = s.reader.pid.load(std::memory_order_relaxed);
  if (pid <= 0) return s.command;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  s.child_status = status;
  s.reader.pid.store(-1, std::memory_order_relaxed);
  remove_temporary(s);
  return true;
}

// The reader that is still running is killed and reaped. Async-signal-safe.
void kill_reader(PrinterState& s) noexcept {
  const pid_t pid = s.reader.pid.load(std::memory_order_relaxed);
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (!command_ended(s)) ::poll(nullptr, 0, 1);
}

// Who waits for a printer that takes nothing just now, and how long.
enum class Patience {
  none,    // the timer: the bytes wait for the next flush
  signal,  // an ending signal's handler: kSignalPatienceNs
  flow,    // the program's flow: until the printer takes more or its command
           // ends, or kSignalPatienceNs after an ending signal came
  closing, // the job's end: as the flow, but Escape or an ending signal gives up at once
};

// Someone watches the screen and can give up a wait.
bool watched() { return !doors::console().child_wait_serves_nothing(); }

// The job's end is given up: an ending signal came, or the person typed
// Escape. The program's flow only.
bool closing_given_up(PrinterState& s) {
  if (s.deferred_signal.load(std::memory_order_relaxed) != 0) {
    s.given_up = "given up at a signal";
    return true;
  }
  if (!doors::console().take_escape()) return false;
  s.given_up = "given up with Escape";
  return true;
}

// The program's flow has waited long enough since an ending signal came.
bool signal_waited_for(const PrinterState& s) noexcept {
  return s.deferred_signal.load(std::memory_order_relaxed) != 0 &&
         now_ns() - s.deferred_at_ns.load(std::memory_order_relaxed) >= kSignalPatienceNs;
}

// One wait for room at the destination; false when the waiting is over and
// the rest is to be given up. Async-signal-safe but for the flow's
// terminal read.
bool wait_for_room(PrinterState& s, int fd, Patience patience, std::int64_t since_ns) noexcept {
  if (command_ended(s)) return false;  // nothing will read the pipe again
  if (patience == Patience::flow && signal_waited_for(s)) return false;
  if (patience == Patience::closing && closing_given_up(s)) return false;
  if (patience == Patience::signal && now_ns() - since_ns >= kSignalPatienceNs) return false;
  pollfd p{fd, POLLOUT, 0};
  ::poll(&p, 1, kWaitStepMs);
  if (patience == Patience::flow || patience == Patience::closing) doors::console().wait_for_device();
  return true;
}

// Passes the waiting bytes on. Async-signal-safe (but for the flow's waits);
// only ever one caller at a time (a handler runs it only while the program's
// flow is not writing).
void write_waiting(PrinterState& s, Patience patience, std::int64_t since_ns = 0) noexcept {
  std::size_t from = s.written.load(std::memory_order_relaxed);
  const std::size_t to = s.committed.load(std::memory_order_relaxed);
  while (from < to) {
    const int fd = s.fd.load(std::memory_order_relaxed);
    if (fd < 0) break;
    const ssize_t n = ::write(fd, s.bytes.get() + from, to - from);
    const int error = n < 0 ? errno : 0;
    if (n < 0 && error == EINTR) continue;
    if (n < 0 && error == EAGAIN) {
      if (patience == Patience::none) return;  // the rest waits, as it was
      if (wait_for_room(s, fd, patience, since_ns)) continue;
    }
    if (n <= 0) {
      int none = 0;
      if (error != EAGAIN) s.write_errno.compare_exchange_strong(none, error, std::memory_order_relaxed);
      // A printer that takes nothing more is switched off for the rest of
      // the run; the job goes on as it did on DOS.
      s.failed.store(true, std::memory_order_relaxed);
      ::close(fd);
      s.fd.store(-1, std::memory_order_relaxed);
      (void)command_ended(s);  // a reader that died: what it left is removed now
      break;
    }
    from += static_cast<std::size_t>(n);
    s.written.store(from, std::memory_order_relaxed);
  }
  s.written.store(to, std::memory_order_relaxed);  // bytes a switched-off printer swallowed count as gone
}

// An ending signal ends the process: the destination's input ends, and a
// paper is given kSignalPatienceNs to complete its document, then killed
// (its half-made file goes with it). Async-signal-safe.
void end_input_at_ending(PrinterState& s) noexcept {
  const int fd = s.fd.exchange(-1, std::memory_order_relaxed);
  if (fd >= 0) ::close(fd);
  if (s.reader.finishes_at_input_end.load(std::memory_order_relaxed)) {
    const std::int64_t since_ns = now_ns();
    while (s.reader.pid.load(std::memory_order_relaxed) > 0 && !command_ended(s) &&
           now_ns() - since_ns < kSignalPatienceNs) {
      ::poll(nullptr, 0, 5);
    }
    kill_reader(s);
  }
  remove_temporary(s);  // a signal before the paper was recorded as started
}

doors::signals::Verdict on_ending_signal(int sig) noexcept {
  const int saved_errno = errno;
  PrinterState& s = state();
  auto verdict = doors::signals::Verdict::go_on;
  if (s.writing.load(std::memory_order_relaxed)) {
    // The program's flow is in the middle of a write: it finishes the
    // waiting bytes and resumes the ending itself. A person who insists
    // (a second signal, the printer command hangs) gets the process ended now.
    if (s.deferred_signal.load(std::memory_order_relaxed) == 0) s.deferred_at_ns.store(now_ns(), std::memory_order_relaxed);
    if (s.deferred_signal.exchange(sig, std::memory_order_relaxed) != 0) {
      s.gave_up.store(true, std::memory_order_relaxed);
    } else {
      verdict = doors::signals::Verdict::held;
    }
  } else {
    s.writing.store(true, std::memory_order_relaxed);  // for good: the process ends
    write_waiting(s, Patience::signal, now_ns());
    end_input_at_ending(s);
  }
  errno = saved_errno;
  return verdict;
}

void on_timer(int) {
  const int saved_errno = errno;
  PrinterState& s = state();
  s.timer_armed.store(false, std::memory_order_relaxed);
  // While the program's flow writes, it writes every waiting byte itself.
  if (!s.writing.load(std::memory_order_relaxed)) write_waiting(s, Patience::none);
  errno = saved_errno;
}

// The program's flow between these two has the destination to itself.
void begin_writing(PrinterState& s) noexcept {
  s.writing.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_writing(PrinterState& s) noexcept {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.writing.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The write just done took every waiting byte: a signal that came during
  // it can take its course now.
  const int sig = s.deferred_signal.load(std::memory_order_relaxed);
  if (sig != 0 && !s.gave_up.load(std::memory_order_relaxed)) {
    s.writing.store(true, std::memory_order_relaxed);
    end_input_at_ending(s);
    doors::signals::resume_ending(doors::signals::Stage::printer, sig);
  }
}

// The stream buffer goes to the printer: from here on the bytes are the
// printer's to pass on, signal or not.
void commit(PrinterState& s) noexcept {
  const std::size_t before = s.committed.load(std::memory_order_relaxed);
  if (s.length == before) return;
  std::atomic_signal_fence(std::memory_order_release);  // the bytes before the mark that shows them
  s.committed.store(s.length, std::memory_order_relaxed);
  if (s.written.load(std::memory_order_relaxed) == before) s.waiting_since_ns = coarse_now_ns();
}

// With every handed-over byte written, the stream buffer moves to the
// front. Only while writing: the handlers must not see it move.
void compact(PrinterState& s) noexcept {
  const std::size_t done = s.written.load(std::memory_order_relaxed);
  if (done == 0 || done != s.committed.load(std::memory_order_relaxed)) return;
  const std::size_t rest = s.length - done;
  std::memmove(s.bytes.get(), s.bytes.get() + done, rest);
  s.length = rest;
  s.written.store(0, std::memory_order_relaxed);
  s.committed.store(0, std::memory_order_relaxed);
}

// Everything, the stream buffer too, to the destination now.
void write_everything(PrinterState& s) noexcept {
  begin_writing(s);
  commit(s);
  write_waiting(s, Patience::flow);
  compact(s);
  end_writing(s);
}

class DevicePrinter final : public Printer {
 public:
  DevicePrinter() : s_(state()) {
    s_.bytes.reset(new char[kCapacity]);
    ParsedDestination parsed = parse_destination(std::getenv("PRN"));
    back_end_ = std::move(parsed.back_end);
    destination_ = std::move(parsed.name);
    chosen_ = std::move(parsed.chosen);
    // A destination whose reader went away is a printer that failed, not
    // the end of the program.
    doors::signals::keep_ignored(SIGPIPE);
    // Before the destination opens: what it makes (a paper's new file) is
    // the handlers' to clean up from the moment it exists.
    install_handlers();
    const int fd = back_end_->open(open_error_, s_.reader);
    s_.fd.store(fd, std::memory_order_relaxed);
    if (fd < 0) {
      s_.failed.store(true, std::memory_order_relaxed);
      return;  // everything is swallowed: nothing to keep, nothing to pass on
    }
    reached_ = true;
    s_.command = s_.reader.pid.load(std::memory_order_relaxed) > 0;
    s_.opened = true;
  }

  ~DevicePrinter() override { close(); }

  bool close() override {
    if (closed_) return ok();
    closed_ = true;
    s_.opened = false;
    begin_writing(s_);
    commit(s_);
    write_waiting(s_, Patience::closing);
    const int fd = s_.fd.exchange(-1, std::memory_order_relaxed);
    if (fd >= 0) ::close(fd);
    if (s_.command) wait_for_reader();
    if (s_.given_up) s_.failed.store(true, std::memory_order_relaxed);
    Destination::Verdict verdict;
    if (reached_) verdict = back_end_->end(s_.child_status);
    if (verdict.failed) s_.failed.store(true, std::memory_order_relaxed);
    if (!ok()) failure_ = destination_ + ": " + why_failed(verdict.why);
    remove_handlers();
    s_.length = 0;
    s_.written.store(0, std::memory_order_relaxed);
    s_.committed.store(0, std::memory_order_relaxed);
    // A signal that came during the last write ends the process as it would
    // have, now that nothing is left to lose.
    const int sig = s_.deferred_signal.exchange(0, std::memory_order_relaxed);
    end_writing(s_);
    if (sig != 0) ::raise(sig);
    return ok();
  }

  void putc(char c) override {
    doors::console().note_activity();
    if (s_.length == kCapacity) make_room();
    // Everything is read before the byte is stored: a char store may alias
    // anything, and would have it all read again.
    char* const at = s_.bytes.get() + s_.length;
    const std::size_t unflushed = ++s_.length - s_.committed.load(std::memory_order_relaxed);
    *at = c;
    if (unflushed >= kStreamBuffer) hand_over();
  }

  void write(std::string_view bytes) override {
    doors::console().note_activity();
    while (!bytes.empty()) {
      if (s_.length == kCapacity) make_room();
      const std::size_t take = std::min(bytes.size(), kCapacity - s_.length);
      std::memcpy(s_.bytes.get() + s_.length, bytes.data(), take);
      s_.length += take;
      bytes.remove_prefix(take);
      if (s_.length - s_.committed.load(std::memory_order_relaxed) >= kStreamBuffer) hand_over();
    }
  }

  void flush() override { hand_over(); }

  // After the bytes the program holds, up to one short of a full stream
  // buffer. The handlers never look past `committed`, and the flow moves
  // bytes (compact) only in calls the borrower makes after filled().
  std::span<char> room() override {
    if (!s_.opened) return {};
    const std::size_t end = std::min(s_.committed.load(std::memory_order_relaxed) + kStreamBuffer - 1, kCapacity);
    if (s_.length >= end) return {};
    return {s_.bytes.get() + s_.length, end - s_.length};
  }
  void filled(std::size_t n) override { s_.length += n; }

  bool ok() const noexcept override { return !s_.failed.load(std::memory_order_relaxed); }
  std::string failure() const override { return failure_; }
  std::string default_destination() const override { return chosen_; }

 private:
  [[gnu::noinline]] void hand_over() {
    commit(s_);
    const std::size_t waiting =
        s_.committed.load(std::memory_order_relaxed) - s_.written.load(std::memory_order_relaxed);
    if (waiting == 0) return;
    if (waiting >= kLargeWrite || coarse_now_ns() - s_.waiting_since_ns >= kHoldAtFlushNs) {
      begin_writing(s_);
      write_waiting(s_, Patience::flow);
      compact(s_);
      end_writing(s_);
    } else if (s_.have_timer && !s_.timer_armed.load(std::memory_order_relaxed)) {
      s_.timer_armed.store(true, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      itimerspec once{};
      once.it_value.tv_nsec = kHoldTimerNs;
      ::timer_settime(s_.timer, 0, &once, nullptr);
    }
  }

  // The end of its input: a command that prints finishes now. Waited for
  // in steps that read the terminal, as a stalled printer is, by the
  // commands' rule (printer_command.h); one whose time is up, or whose wait
  // is given up, is ended, and the job counts as failed.
  void wait_for_reader() {
    CommandEndClock clock(!watched());
    while (!command_ended(s_)) {
      if (closing_given_up(s_)) return give_up_reader();
      const std::optional<std::size_t> untaken = back_end_->untaken();
      if (untaken && clock.overdue(*untaken, now_ns())) {
        s_.given_up = *untaken == 0 ? "did not end after it took every byte" : "it stopped taking bytes";
        return end_command();
      }
      printer_wait_step();
    }
  }

  // A command is asked to end and then killed; a paper, which goes on
  // through the signals, completes its document at a signal as at any
  // ending, and is killed at Escape.
  void give_up_reader() {
    if (!s_.reader.finishes_at_input_end.load(std::memory_order_relaxed)) return end_command();
    if (s_.deferred_signal.load(std::memory_order_relaxed) != 0) {
      end_input_at_ending(s_);
    } else {
      kill_reader(s_);
    }
  }

  void end_command() {
    end_process(s_.reader.pid.load(std::memory_order_relaxed), now_ns, [this] { return command_ended(s_); },
                [] { ::poll(nullptr, 0, kWaitStepMs); });
  }

  // The buffer is full of the program's own bytes: they go out as a full
  // stream buffer did.
  [[gnu::noinline]] void make_room() { write_everything(s_); }

  void install_handlers() {
    s_.ending = doors::signals::Registration(doors::signals::Stage::printer, on_ending_signal,
                                             doors::signals::kInterrupts);
    // The timer's signal interrupts no system call for good (SA_RESTART);
    // a timer dies with the process image, so a program started in this
    // one's place never sees it.
    s_.timer_signal = SIGRTMIN;
    struct sigaction tick {};
    tick.sa_handler = on_timer;
    tick.sa_flags = SA_RESTART;
    sigemptyset(&tick.sa_mask);
    // An ending signal waits while the timer writes: its handler would
    // otherwise write the same waiting bytes again from where `written`
    // still stands.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&tick.sa_mask, sig);
    if (::sigaction(s_.timer_signal, &tick, nullptr) != 0) return;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = s_.timer_signal;
    s_.have_timer = ::timer_create(CLOCK_MONOTONIC, &ev, &s_.timer) == 0;
  }

  // Only while writing, at the end: no handler of ours runs after this.
  void remove_handlers() {
    if (s_.have_timer) {
      ::timer_delete(s_.timer);
      s_.have_timer = false;
      s_.timer_armed.store(false, std::memory_order_relaxed);
    }
    s_.ending = {};
  }

  // The first cause there is: the destination could not be opened, it said
  // why it failed (the paper, the command's end), a write failed, or the
  // reader ended before it took every byte.
  std::string why_failed(const std::string& destination_said) const {
    if (!open_error_.empty()) return open_error_;
    if (s_.given_up) return s_.given_up;
    if (!destination_said.empty()) return destination_said;
    if (const int e = s_.write_errno.load(std::memory_order_relaxed)) return std::strerror(e);
    return "ended before it read every byte";
  }

  PrinterState& s_;
  bool closed_ = false;
  std::string destination_;  // as PRN names it
  std::string chosen_;       // the default's name, when PRN is not set
  std::unique_ptr<Destination> back_end_;  // chosen once, from PRN
  bool reached_ = false;     // the back end opened
  std::string open_error_;   // why the destination could not be opened
  std::string failure_;      // set at close() when the job failed
};

}  // namespace

void printer_wait_step() {
  ::poll(nullptr, 0, kWaitStepMs);
  doors::console().wait_for_device();
}

Printer& Printer::device() {
  static DevicePrinter printer;
  return printer;
}

void Printer::before_overlay() noexcept {
  PrinterState& s = state();
  if (s.opened) write_everything(s);
}

}  // namespace dos
