// The decode of a call on interrupt F3h: the function number in AH becomes
// one typed call on the chain's screen, written to the trace with any error
// it gave.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "screen/quiet_reads.h"
#include "screen/resident_state.h"
#include "screen/trace.h"

namespace screen {
namespace {

using doors::Regs;

// A window that cannot save what it covers ends a headless run with this.
constexpr int kWindowFaultExit = 126;

std::string hex4(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04zx", v);
  return buf;
}

// The ES:SI text of 47h: zero-ended, within the block when its size is known.
std::string_view zero_ended(const Regs& r) {
  if (!r.es_si) return {};
  const auto* p = static_cast<const char*>(r.es_si);
  return r.es_si_size ? std::string_view(p, ::strnlen(p, r.es_si_size)) : std::string_view(p);
}

// The label of C2h: AL bytes, or fewer when it ends in a zero before.
std::string_view label(const Regs& r) {
  if (!r.es_si) return {};
  std::size_t n = r.al();
  if (r.es_si_size) n = std::min(n, r.es_si_size);
  const auto* p = static_cast<const char*>(r.es_si);
  return std::string_view(p, ::strnlen(p, n));
}

Area area_of(const Regs& r) { return {r.bh(), r.bl(), r.cx, r.dx}; }

}  // namespace

void Resident::window_fault(std::uint8_t fn, const Area& a, const WindowOpened& w) {
  char head[8];
  std::snprintf(head, sizeof head, "%02X", fn);
  const std::string size = std::to_string(a.width) + " x " + std::to_string(a.height);
  std::string what = w.fault == WindowFault::no_buffer
                         ? "no save buffer for a window of " + size + " cells, which needs " + hex4(w.needed) + " bytes"
                         : "save buffer too small for a window of " + size + " cells: it needs " + hex4(w.needed) +
                               " bytes, " + hex4(w.available) + " are left";
  errors_ += name_ + " error " + head + " " + what + "\n";
  if (headless_) {
    say(name_ + ": " + what);
    fatal_ = true;
  }
}

// 47h. The printers write their percent field on every character of every
// fifth line, mostly the same digits where they stand: such a repeat is not
// drawn again (the trace has it all the same).
void Resident::write_text(const Regs& r, std::string_view text) {
  screen();
  QuietReads::LastText& last = quiet_reads.last_text;
  const bool zero_ended = r.es_si_size == 0;
  if (zero_ended && repeats_last_text(r.bx, static_cast<const char*>(r.es_si))) return;
  canvas().write_text(r.bh(), r.bl(), text);
  if (!zero_ended || text.size() >= last.text.size()) {
    last.at = QuietReads::LastText::kNone;
    return;
  }
  last.at = r.bx;
  last.length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), last.text.begin());
  last.text[text.size()] = '\0';
  last.drawings = block_->header().drawings;
}

void Resident::serve(Regs& r) {
  const Regs in = r;
  const std::uint8_t fn = r.ah();
  std::string_view text;
  if (fn != 0x62 && fn != 0x1E && fn != 0x6A) note_activity();

  switch (fn) {
    case 0x02:
      r.ax = 0;
      break;
    case 0x07:
      screen();
      break;
    case 0x09:
      stop_screen();
      r.ax = 0;
      break;
    case 0x0E:
      canvas().toggle(area_of(r));
      break;
    case 0x1D:
      if (canvas().close_window(area_of(r)) == WindowClosed::not_open) {
        char line[96];
        std::snprintf(line, sizeof line, " error 1D no window open at row %u, column %u, %u x %u cells\n", r.bh(),
                      r.bl(), r.cx, r.dx);
        errors_ += name_ + line;
      }
      break;
    case 0x1E:
      screen();
      r.ax = input_wait(r);
      break;
    case 0x1F:
    case 0x20: {
      const Area a = area_of(r);
      const WindowOpened w = canvas().open_window(a);
      if (w.fault != WindowFault::none) window_fault(fn, a, w);
      break;
    }
    case 0x23: {
      const VirtualScreen& s = screen();
      r.ax = Regs::pair(static_cast<std::uint8_t>(s.rows()), kColumns);
      r.si = kSaveFactor;
      r.cx = static_cast<std::uint16_t>(s.pixel_height());
      r.dx = block_->header().display_type;
      r.bx = 0;
      break;
    }
    case 0x2E:
      screen().set_save_buffer(r.es_si ? std::span(static_cast<std::byte*>(r.es_si), r.es_si_size)
                                       : std::span<std::byte>());
      break;
    case 0x32:
      screen().set_draw_colour(r.al());
      break;
    case 0x47:
      text = zero_ended(r);
      write_text(r, text);
      break;
    case 0x49:
      canvas().rectangle(static_cast<std::int16_t>(r.bx), static_cast<std::int16_t>(r.cx),
                         static_cast<std::int16_t>(r.si), static_cast<std::int16_t>(r.di));
      break;
    case 0x54:
      canvas().fill(static_cast<std::int16_t>(r.di), static_cast<std::int16_t>(r.si));
      break;
    case 0x62:
      read_mouse(r);
      break;
    case 0x6A:
      screen();
      r.ax = r.bx = r.cx = r.dx = r.si = 0;  // no details of a wait to give
      break;
    case 0x7A: {
      const VirtualScreen& s = screen();
      MouseState& m = input().mouse;
      m.x = std::min<std::uint16_t>(r.cx, kPixelWidth - 1);
      m.y = std::min<std::uint16_t>(r.dx, static_cast<std::uint16_t>(s.pixel_height() - 1));
      recorder_.mouse_moved(m);
      break;
    }
    case 0xA3:
      // Colour 6 comes in AL and again as SI's low byte; AL is the one taken.
      // A drawing: what is drawn next may look different (a repeated 47h is
      // drawn again).
      canvas().set_colours({r.cl(), r.dl(), r.dh(), r.bh(), r.ch(), r.al(), Regs::hi(r.si), r.bl()});
      break;
    case 0xA4: {
      const Colours& c = screen().colours();
      r.cx = Regs::pair(c[4], c[0]);
      r.dx = Regs::pair(c[2], c[1]);
      r.bx = Regs::pair(c[3], c[7]);
      r.ax = Regs::pair(c[6], c[5]);
      break;
    }
    case 0xC2:
      text = label(r);
      canvas().button(r.bh(), r.bl(), text);
      break;
    default:
      break;  // 00h, 03h, 2Dh, 42h, 77h-79h, AAh, ABh: completion only
  }

  if (trace_.enabled()) {
    trace_.write(trace_line(name_, in, r, text));
    if (!errors_.empty()) {
      errors_.pop_back();  // each line gets its line end from the trace
      trace_.write(errors_);
    }
  }
  errors_.clear();
  if (fatal_) std::exit(kWindowFaultExit);
}

}  // namespace screen
