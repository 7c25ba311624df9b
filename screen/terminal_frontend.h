// The terminal frontend: the virtual screen drawn in the terminal the program
// runs in, the keyboard and the mouse read from it. The terminal's
// capabilities come from ncurses' terminfo database; the drawing is our own,
// cell by cell against a record of what this process last put on the
// terminal, because several processes of a chain draw on one terminal in
// turn and each must carry on over what the one before left (the curses
// screen layer would clear it and switch screens at every start).
//
// One program of the chain owns the terminal: the first to draw. It alone
// switches to the alternate screen, turns on raw input, mouse reports and
// the keyboard protocol, and restores all of it at 09h, at its exit and on a
// fatal signal. A program started in its place (same process) carries the
// ownership on; programs it spawns only draw and read.
//
// The frontend's work sits in files of one job each: terminal_ownership
// (taking the terminal and giving it back), terminal_signals (the same on
// a signal, a stop and a resize), terminal_paint (the drawing and the text
// held while the screen is up), terminal_read (the input), terminal_wait
// (the wait for a child), terminal_terminfo (the only user of ncurses).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/cell_look.h"
#include "screen/frontend.h"
#include "screen/terminal_feed.h"
#include "screen/terminal_share.h"

namespace screen {

class TerminalFrontend final : public Frontend {
 public:
  // `in_fd` and `out_fd` are this frontend's own descriptors of the terminal
  // (it closes them); terminfo is set up for `out_fd`. `chain` outlives it.
  TerminalFrontend(TerminalShare& chain, const FrontendSettings& settings, int in_fd, int out_fd);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void present(const VirtualScreen& screen) override;
  bool poll(Input& input) override;
  void wait_idle(int timeout_ms) override;
  bool idle_wait_ends_on_input() const override { return true; }
  void wait_child(Input& input, int interrupted, int child_fd, int timeout_ms) override;
  void stop() override;
  void hand_over() override;

 private:
  // A lone ESC with nothing after it for this long is the Esc key.
  static constexpr std::int64_t kEscDelayNs = 30'000'000;

  bool owner() const noexcept;
  void join();
  void restore();
  void check_size();
  // The rows of `screen` this terminal shows from the top: all of them, or
  // all but a blank last row; 0 when it cannot show the screen (the notice).
  int rows_shown(const VirtualScreen& screen) const;
  void draw(const VirtualScreen& screen);
  void show_notice(int rows);
  void read_terminal(std::int64_t now_ns);
  void decode_pending(std::int64_t now_ns);  // what was read, as far as it can be told yet
  void handle(const InputEvent& event);
  void append_colours(std::string& out, const CellLook& look) const;
  void append_glyph(std::string& out, char32_t glyph) const;
  CellLook charset_look(const CellLook& look, const VirtualScreen& screen) const noexcept;
  void show_pointer();
  [[noreturn]] void terminal_gone();
  void write_out(const std::string& bytes) const;

  TerminalShare& chain_;
  int in_fd_, out_fd_;
  bool in_waits_;  // a read of in_fd_ waits for a byte: poll first
  int pid_;  // this process (a program started in its place gets a new frontend)
  bool mouse_;  // the chain has a mouse: the terminal reports it
  int colours_ = 0;  // the terminal's number of colours (0: none)
  bool direct_colour_ = false;  // the terminal takes RGB colours
  bool utf8_ = true;            // the locale's characters are UTF-8; else the alternate set or ASCII
  // cup_, setaf_ and setab_ as terminfo has them (their parameters are put
  // in for each use); the others ready to write.
  std::string cup_, sgr0_, bold_, rev_, setaf_, setab_, el_, ed_, clear_, civis_, cnorm_, smcup_, rmcup_;
  std::string smacs_, rmacs_;
  std::array<char, 256> acs_{};  // the alternate set: key ('q') -> the byte to send, 0 when none

  bool joined_ = false;    // this process has taken part in the terminal since its start (or 09h)
  bool full_ = true;       // the next drawing repaints every cell
  // The notice is up instead of the screen: no key reaches the program (they
  // wait in the feed, in order) and no click is taken.
  bool too_small_ = false;
  int term_rows_ = 0, term_cols_ = 0;
  const VirtualScreen* last_ = nullptr;  // what was presented last, for redrawing after a resize
  std::vector<CellLook> shown_;          // what this process last put in each cell

  std::string pending_;  // input bytes not yet decoded (a sequence cut off)
  std::int64_t last_byte_ns_ = 0;
  int interrupted_ = 0;  // while waiting for a child: what Ctrl-C interrupts (kill(2)'s target)
  void interrupt(int sig) const noexcept;
  std::uint32_t takings_seen_ = 0;  // the chain's takings of the terminal when this one last drew it whole
  bool pointer_held_ = false;  // a mouse button is held on the terminal
  int pointer_cell_ = 0;       // where (row * 80 + column)
  int pointer_shown_ = -1;     // the cell shown as the pointer, -1 none
  CellLook pointer_look_;      // how that cell was drawn
  TerminalFeed feed_;
  int rows_;  // text rows of the screen
};

}  // namespace screen
