// The console: what the DOS stand-in needs of the screen stand-in. DOS's
// console and the BIOS keyboard read the same input as the screen driver's
// mouse, and a program's text, its waits for a child or a device and its
// overlay start all concern the screen the chain shares. The resident screen
// stand-in installs its console before main; until one is installed (a
// program linked without it) the console has no keyboard and writes text as
// it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace doors {

// A key as the BIOS gives it: scan code in the high byte, ASCII in the low.
using KeyCode = std::uint16_t;

class Console {
 public:
  virtual ~Console() = default;

  // Each of these is one input read (a script's `polls` steps count it).
  // peek_key: the key that waits, not taken; read_key waits for one.
  virtual std::optional<KeyCode> peek_key() { return std::nullopt; }
  virtual KeyCode read_key() { return 0; }
  virtual std::uint8_t shift_state() { return 0; }  // BIOS shift-state flags (8 = Alt alone)

  // DOS's console read gave the first half of an extended key (held: its
  // next read gives the scan code without asking), or that second half.
  virtual void key_half_held(bool held) noexcept { (void)held; }

  // The program did work other than reading input (a file or printer
  // write): its next input reads are not idle and must not be slowed. No
  // call: it comes with nearly every printed character.
  void note_activity() noexcept { idle_reads_ = 0; }

  // The program waits for a device other than the keyboard (a printer that
  // takes nothing more just now): the terminal is read all the same, so
  // that Ctrl-C still ends the program. Keys typed meanwhile wait for the
  // program's next read; this is no input read of the program's.
  virtual void wait_for_device() {}
  // During such a wait: the person typed Escape to give it up (taken,
  // with the keys typed before it; those after it wait). No input read of
  // the program's, so no script or recording sees it; never where nobody
  // watches (headless).
  virtual bool take_escape() { return false; }

  // The program stops drawing for a while (it is about to start a child
  // and wait for it): what it drew is shown now, not at its next read.
  virtual void show_drawing_now() {}

  // The process is about to be replaced by another program: what a
  // program's end writes (dumps, trace) is written, and the screen is left
  // to the successor.
  virtual void before_overlay() {}

  // Program text for standard output or standard error (or a handle made
  // from them). Bytes to a file or a pipe go out as they stand.
  virtual void write_text(int fd, std::string_view text);

  // Nothing is to be served while this process waits for a child (no
  // screen, or nobody watches it): the wait may simply block until the
  // child ends. Otherwise the waiter calls wait_for_child in a loop.
  virtual bool child_wait_serves_nothing() { return true; }
  // Up to `timeout_ms` of the wait for a child (`child_fd`: a process
  // descriptor of it, or -1), reading the terminal meanwhile where the
  // child does not, so that keys typed wait in order and Ctrl-C (SIGINT)
  // and Ctrl-\ (SIGQUIT) go to `interrupted` (the child, or -group for
  // the child's process group) as a terminal's go to its foreground job.
  virtual void wait_for_child(int interrupted, int child_fd, int timeout_ms) {
    (void)interrupted, (void)child_fd, (void)timeout_ms;
  }

  // The descriptors through which a program started from this one joins
  // the chain's screen (the resident block, the window's); none before
  // this program has joined it. They are close-on-exec here: a start
  // keeps them for a program of the screen, and before_overlay for the
  // successor.
  virtual std::span<const int> screen_descriptors() { return {}; }

 protected:
  // Input reads in a row with nothing else done: the console's reads count
  // it up (and may wait a little once the program is idle).
  int idle_reads_ = 0;
};

namespace detail {
extern Console* installed_console;  // never null
}  // namespace detail

// The console of this process. Its owner keeps it alive to the process's end.
inline Console& console() noexcept { return *detail::installed_console; }
void install_console(Console& console) noexcept;

}  // namespace doors
