#include "screen/terminal_paint.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "screen/console_text.h"
#include "doors/cp437.h"
#include "screen/dump.h"
#include "screen/terminal_frontend.h"
#include "screen/terminal_ownership.h"
#include "screen/terminal_signals.h"
#include "screen/terminal_terminfo.h"

namespace screen {
namespace {

// Nothing stands in the row on its own: no character in it, and its pixels
// all of one colour, or in the screen's background colour but where they
// carry on a shape of the row above downwards (the lower edges of the push
// buttons and windows that stand there).
bool nothing_of_its_own(const VirtualScreen& screen, int row) {
  for (int c = 0; c < kColumns; ++c) {
    const std::uint8_t ch = screen.cell(row, c).ch;
    if (ch != 0x00 && ch != 0x20 && ch != 0xFF) return false;
  }
  const int top = row * kCellPixels, bottom = top + kCellPixels;
  const std::uint8_t first = screen.pixel(0, top);
  bool uniform = true;
  for (int y = top; y < bottom && uniform; ++y) {
    for (int x = 0; x < kPixelWidth && uniform; ++x) uniform = screen.pixel(x, y) == first;
  }
  if (uniform) return true;
  const std::uint8_t background = screen.colour(Role::screen_background);
  for (int x = 0; x < kPixelWidth; ++x) {
    bool hangs = top > 0 && screen.pixel(x, top - 1) != background;
    for (int y = top; y < bottom; ++y) {
      if (screen.pixel(x, y) == background) {
        hangs = false;
      } else if (!hangs) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

namespace tty {

void write_held(int fd, TerminalShare& t) noexcept {
  const std::size_t n = std::min<std::size_t>(t.held_length, t.held.size());
  write_all(fd, {t.held.data(), n});
  if (t.held_dropped != 0) {
    if (n > 0 && t.held[n - 1] != '\n') write_all(fd, "\r\n");  // the note on a line of its own
    char note[96];
    char* const end = note + sizeof note;
    constexpr std::string_view kTail = " more bytes of output came while the screen was up; they were not kept\n";
    constexpr std::string_view kHead = "vscreen: ";
    char number[24];
    const char* first = digits(number + sizeof number, t.held_dropped);
    char* p = note;
    for (char c : kHead) *p++ = c;
    for (const char* q = first; q < number + sizeof number; ++q) *p++ = *q;
    for (char c : kTail) {
      if (p < end) *p++ = c;
    }
    write_all(fd, {note, static_cast<std::size_t>(p - note)});
  }
  t.held_length = 0;
  t.held_dropped = 0;
}

}  // namespace tty

using namespace tty;

void TerminalFrontend::check_size() {
  if (!g_resized) return;
  g_resized = 0;
  winsize ws{};
  int rows = 0, cols = 0;
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = std::max(0, number("lines"));
    cols = std::max(0, number("cols"));
  }
  if (rows != term_rows_ || cols != term_cols_) {
    term_rows_ = rows;
    term_cols_ = cols;
    full_ = true;
  }
}

void TerminalFrontend::present(const VirtualScreen& screen) {
  join();
  last_ = &screen;
  rows_ = screen.rows();
  check_size();
  if (chain_.presenter_pid != pid_) full_ = true;
  draw(screen);
  chain_.presenter_pid = pid_;
  show_pointer();
}

int TerminalFrontend::rows_shown(const VirtualScreen& screen) const {
  const int rows = screen.rows();
  if (term_cols_ < kColumns) return 0;
  if (term_rows_ >= rows) return rows;
  // A terminal one row short (80 x 24 for 25 rows) shows all but a last row
  // with nothing of its own in it.
  if (term_rows_ == rows - 1 && nothing_of_its_own(screen, rows - 1)) return rows - 1;
  return 0;
}

void TerminalFrontend::show_notice(int rows) {
  const std::string need = "This screen needs a terminal of 80 x " + std::to_string(rows) + " characters;";
  const std::string have = "this one has " + std::to_string(term_cols_) + " x " + std::to_string(term_rows_) + ".";
  const std::string ask = "Please make the window larger:";
  const std::string how = "for example resize -s " + std::to_string(rows) + " " +
                          std::to_string(std::max(term_cols_, kColumns)) + ", or the terminal's own settings.";
  std::string out = sgr0_ + clear_;
  const std::string_view notice[] = {need, have, ask, how};
  int row = std::max(0, term_rows_ / 2 - 1);
  for (std::string_view line : notice) {
    // Wrapped to the width there is, each piece centred.
    const auto width = static_cast<std::size_t>(std::max(term_cols_, 1));
    while (!line.empty() && row < term_rows_) {
      std::string_view piece = line.substr(0, width);
      if (piece.size() < line.size()) {
        const auto blank = piece.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) piece = piece.substr(0, blank);
      }
      const int col = std::max(0, (term_cols_ - static_cast<int>(piece.size())) / 2);
      out += with_parameters(cup_, row, col);
      out += piece;
      line.remove_prefix(piece.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      ++row;
    }
  }
  write_out(out);
}

void TerminalFrontend::append_colours(std::string& out, const CellLook& look) const {
  out += sgr0_;
  if (direct_colour_) {
    // The PC's own colours, where the terminal takes any.
    const Rgb f = kPalette[look.fg & 0x0F], b = kPalette[look.bg & 0x0F];
    char sgr[48];
    std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm", f.r, f.g, f.b, b.r, b.g, b.b);
    out += sgr;
  } else if (colours_ >= 16) {
    out += with_parameters(setaf_, terminal_colour(look.fg));
    out += with_parameters(setab_, terminal_colour(look.bg));
  } else if (colours_ >= 8) {
    const EightColourPen pen = eight_colour_pen(look.fg, look.bg);
    if (pen.bold) out += bold_;
    out += with_parameters(setaf_, pen.fg);
    out += with_parameters(setab_, pen.bg);
  }
  if (look.reverse) out += rev_;
}

CellLook TerminalFrontend::charset_look(const CellLook& look, const VirtualScreen& screen) const noexcept {
  return utf8_ ? look : without_half_blocks(look, screen.colour(Role::screen_background));
}

void TerminalFrontend::append_glyph(std::string& out, char32_t glyph) const {
  if (utf8_) {
    doors::append_utf8(out, glyph);
  } else if (glyph >= 0x20 && glyph < 0x7F) {
    out += static_cast<char>(glyph);
  } else if (const char key = acs_key(glyph); key != 0 && acs_[static_cast<unsigned char>(key)] != 0) {
    out += smacs_;
    out += acs_[static_cast<unsigned char>(key)];
    out += rmacs_;
  } else {
    out += ascii_stand_in(glyph);
  }
}

void TerminalFrontend::draw(const VirtualScreen& screen) {
  const int rows = rows_shown(screen);
  if (rows == 0) {
    if (!too_small_ || full_) show_notice(screen.rows());
    too_small_ = true;
    full_ = false;
    shown_.clear();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    full_ = true;
  }
  std::string out;
  const std::size_t cells = static_cast<std::size_t>(rows) * kColumns;
  const bool full = full_ || shown_.size() != cells;
  const Damage& damage = screen.damage();
  if (!full && damage.empty()) return;
  if (full) {
    // Every cell is written over in place: no clearing, so no blank flash.
    // What lies beyond the 80 x R cells is wiped once.
    shown_.assign(cells, CellLook{0, 0, 0, false});
    out += sgr0_;
    if (term_cols_ > kColumns && !el_.empty()) {
      for (int r = 0; r < rows; ++r) out += with_parameters(cup_, r, kColumns) + el_;
    }
    if (term_rows_ > rows && !ed_.empty()) out += with_parameters(cup_, rows, 0) + ed_;
  }
  full_ = false;

  // Only the damaged cells and their neighbours are worked out again: the
  // look of a cell depends on the pixels just beyond its edges.
  auto around = [&](int r) {
    if (full) return Damage::Run{0, kColumns - 1};
    Damage::Run near;
    for (int d = -1; d <= 1; ++d) {
      if (r + d < damage.top() || r + d > damage.bottom()) continue;
      const Damage::Run& run = damage.row(r + d);
      if (run.empty()) continue;
      near.left = std::min(near.left, static_cast<std::int16_t>(std::max(run.left - 1, 0)));
      near.right = std::max(near.right, static_cast<std::int16_t>(std::min(run.right + 1, kColumns - 1)));
    }
    return near;
  };
  const int first = full ? 0 : std::max(damage.top() - 1, 0);
  const int last = full ? rows - 1 : std::min(damage.bottom() + 1, rows - 1);
  CellLook pen;                  // the attributes last set
  bool pen_set = false;          // none yet in this drawing
  int at_row = -1, at_col = -1;  // where the cursor is, when known
  for (int r = first; r <= last; ++r) {
    const Damage::Run redo = around(r);
    for (int c = redo.left; c <= redo.right; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kColumns + static_cast<std::size_t>(c);
      const CellLook look = charset_look(look_of(screen, r, c), screen);
      CellLook& shown = shown_[i];
      if (look == shown) continue;
      if (r != at_row || c != at_col) out += with_parameters(cup_, r, c);
      if (!pen_set || look.fg != pen.fg || look.bg != pen.bg || look.reverse != pen.reverse) {
        append_colours(out, look);
        pen = look;
        pen_set = true;
      }
      append_glyph(out, look.glyph);
      shown = look;
      at_row = r;
      at_col = c + 1 < kColumns ? c + 1 : -1;  // after the last column the cursor waits to wrap
    }
  }
  if (!out.empty()) {
    // Plain attributes for whoever writes next.
    out += sgr0_;
    write_out(out);
  }
}

// While a button is held the pointer's cell shows in reverse video, so that
// a drag shows where the release will land; otherwise the pointer is where
// the program put it and shows nothing of its own.
void TerminalFrontend::show_pointer() {
  if (shown_.empty() || !last_ || too_small_) {
    pointer_shown_ = -1;
    return;
  }
  // A drawing since put the cell's own look there, or left it out (the last
  // row, after a resize to one row short).
  if (pointer_shown_ >= 0 && (static_cast<std::size_t>(pointer_shown_) >= shown_.size() ||
                              shown_[static_cast<std::size_t>(pointer_shown_)] != pointer_look_)) {
    pointer_shown_ = -1;
  }
  const int want = pointer_held_ ? pointer_cell_ : -1;
  if (want == pointer_shown_) return;
  std::string out;
  auto paint = [&](int i, bool marked) {
    CellLook look = charset_look(look_of(*last_, i / kColumns, i % kColumns), *last_);
    if (marked) look.reverse = !look.reverse;
    out += with_parameters(cup_, i / kColumns, i % kColumns);
    append_colours(out, look);
    append_glyph(out, look.glyph);
    shown_[static_cast<std::size_t>(i)] = look;
    return look;
  };
  if (pointer_shown_ >= 0) paint(pointer_shown_, false);
  if (want >= 0 && static_cast<std::size_t>(want) < shown_.size()) pointer_look_ = paint(want, true);
  pointer_shown_ = want;
  out += sgr0_;
  write_out(out);
}

}  // namespace screen
