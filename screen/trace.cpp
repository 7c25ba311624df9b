/*
 * Turns one driver call, given as its registers before and after, into a line of text, and appends
 * such lines to a file. The function number in AH selects a signature, which says what registers
 * are worth printing; inputs come first, results after an arrow. Building the line keeps no state.
 * The file object does: it opens its file at the first line written, and after a failure it
 * reports once on standard error and drops what follows.
 */
#include "screen/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "doors/write_all.h"

namespace screen {
namespace {

using doors::Regs;

// The order matters twice: each value indexes kRegNames, and is_word() takes everything from ax
// onwards as 16 bits wide.
enum class Reg : std::uint8_t { ah, al, bh, bl, ch, cl, dh, dl, ax, bx, cx, dx, si, di };

constexpr std::array<std::string_view, 14> kRegNames = {"ah", "al", "bh", "bl", "ch", "cl", "dh",
                                                        "dl", "ax", "bx", "cx", "dx", "si", "di"};

unsigned value(const Regs& r, Reg g) noexcept {
  switch (g) {
    case Reg::ah: return r.ah();
    case Reg::al: return r.al();
    case Reg::bh: return r.bh();
    case Reg::bl: return r.bl();
    case Reg::ch: return r.ch();
    case Reg::cl: return r.cl();
    case Reg::dh: return r.dh();
    case Reg::dl: return r.dl();
    case Reg::ax: return r.ax;
    case Reg::bx: return r.bx;
    case Reg::cx: return r.cx;
    case Reg::dx: return r.dx;
    case Reg::si: return r.si;
    case Reg::di: return r.di;
  }
  return 0;
}

bool is_word(Reg g) noexcept { return g >= Reg::ax; }

// What a function takes and gives, in the order of the driver table.
struct Signature {
  // The sizes fit the longest lists below, nine inputs (0x1E) and eight results (0x6A, 0xA4).
  // sig() copies without a bounds check, so a longer list needs a larger array.
  std::array<Reg, 9> in{};
  std::size_t in_count = 0;
  std::array<Reg, 8> out{};
  std::size_t out_count = 0;
  bool text = false, size = false;
};

Signature sig(std::initializer_list<Reg> in, std::initializer_list<Reg> out = {}, bool text = false) {
  Signature s;
  for (const Reg g : in) s.in[s.in_count++] = g;
  for (const Reg g : out) s.out[s.out_count++] = g;
  s.text = text;
  return s;
}

// The order of each list is the order in which the registers are printed.
Signature signature_of(std::uint8_t fn) {
  using enum Reg;
  switch (fn) {
    case 0x00: case 0x07: case 0x77: case 0x78: case 0x79: case 0xAA: case 0xAB: return {};
    case 0x02: return sig({}, {ah, al});
    case 0x03: case 0x32: case 0x42: return sig({al});
    case 0x09: return sig({}, {ax});
    case 0x0E: case 0x1D: case 0x1F: case 0x20: return sig({bh, bl, cx, dx});
    case 0x1E: return sig({dh, dl, si, di, bh, bl, al, ch, cl}, {al});
    case 0x23: return sig({}, {ah, al, si, cx, dx, bx});
    case 0x2D: return sig({bh, bl});
    case 0x2E: {
      Signature s;
      s.size = true;
      return s;
    }
    case 0x47: return sig({bh, bl, dh}, {}, true);
    case 0x49: return sig({bx, cx, si, di});
    case 0x54: return sig({di, si});
    case 0x62: return sig({}, {cx, dx, al, bh, bl});
    case 0x6A: return sig({}, {bh, bl, ch, cl, dh, dl, ax, si});
    case 0x7A: return sig({cx, dx});
    case 0xA3: return sig({cl, dl, dh, bh, ch, al, si, bl});
    case 0xA4: return sig({}, {cl, dl, dh, bh, ch, al, ah, bl});
    case 0xC2: return sig({bh, bl, dl, al}, {}, true);
    // An unknown number is traced by its six word registers as given, with no results.
    default: return sig({ax, bx, cx, dx, si, di});  // not a function of the table
  }
}

// `digits` is a minimum: 5 with 4 digits gives 0005, while a wider value is printed whole.
void append_hex(std::string& s, unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  s += buf;
}

void append_regs(std::string& s, const Regs& r, std::span<const Reg> regs) {
  for (const Reg g : regs) {
    s += ' ';
    s += kRegNames[static_cast<std::size_t>(g)];
    s += '=';
    append_hex(s, value(r, g), is_word(g) ? 4 : 2);
  }
}

}  // namespace

// For program "demo", function 0x03 with AL=7 gives `demo 03 al=07`, and function 0x02 returning
// AX=0x5003 gives `demo 02 -> ah=50 al=03`. `text` is used only where the signature asks for it.
std::string trace_line(std::string_view program, const Regs& in, const Regs& out, std::string_view text) {
  const std::uint8_t fn = in.ah();
  const Signature signature = signature_of(fn);
  std::string s(program);
  char fn_hex[4];
  std::snprintf(fn_hex, sizeof fn_hex, " %02X", fn);
  s += fn_hex;
  append_regs(s, in, std::span(signature.in).first(signature.in_count));
  if (signature.size) {
    s += " size=";
    append_hex(s, static_cast<unsigned>(in.es_si ? in.es_si_size : 0), 4);
  }
  if (signature.text) {
    s += " text=\"";
    for (const char c : text) {
      // Where char is signed, byte 0xE9 would otherwise widen to ffffffe9 in the hex output.
      const auto b = static_cast<unsigned char>(c);
      // Escaping the quote and backslash keeps the end of the text unambiguous; escaping control
      // characters keeps the trace on one line.
      if (b < 0x20 || b > 0x7E || b == '"' || b == '\\') {
        s += "\\x";
        append_hex(s, b, 2);
      } else {
        s += c;
      }
    }
    s += '"';
  }
  if (signature.out_count > 0) {
    s += " ->";
    append_regs(s, out, std::span(signature.out).first(signature.out_count));
  }
  return s;
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) ::close(fd_);
}

// An empty path means no tracing. The line is taken by value because the newline is added to it.
void TraceFile::write(std::string line) {
  if (path_.empty() || failed_) return;
  if (fd_ < 0) {
    // O_APPEND puts each write at the file's current end, so several processes can add to one
    // trace; O_CLOEXEC keeps the descriptor from programs started by exec.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      failed_ = true;
      const std::string msg = "vscreen: cannot open the trace file " + path_ + ": " + std::strerror(errno) + "\n";
      (void)!::write(2, msg.data(), msg.size());
      return;
    }
  }
  line += '\n';
  if (!doors::write_all(fd_, line)) {
    failed_ = true;
    const std::string msg = "vscreen: cannot write the trace file " + path_ + ": " + std::strerror(errno) + "\n";
    (void)!::write(2, msg.data(), msg.size());
  }
}

}  // namespace screen
