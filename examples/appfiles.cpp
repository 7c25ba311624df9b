// appfiles: an application's three data files as a readable text, and back;
// the same for a display settings file (dispset.cfg or APP.qxg).
//
//   appfiles make TEXT APP            writes APP.qxv, APP.qxh and APP.qxe from TEXT
//   appfiles text APP                 writes the text of APP's three files on standard output
//   appfiles make-settings TEXT FILE  writes the settings file FILE from TEXT
//   appfiles settings FILE            writes the text of the settings file FILE
//   appfiles script FILE [DUMP]       writes the input script (or recording) FILE in words,
//                                     naming what clicks land on from the text dump DUMP
//
// The text holds every byte of the three files, so the files an author or a
// test makes are exactly what the text says, and a text written back from
// files makes those files again. Its form, one item a line ("#" starts a
// comment outside quotes):
//
//   viewable K              viewable record number K (1, 2, ... in turn)
//     item_number N         when it differs from K (a broken link)
//     file_name "..."  title "..."  text "..."  fallback_title "..."
//     flags 0x40            spare 0x00
//   hierarchy I             hierarchy record index I (0, 1, ... in turn)
//     link N                > 0 viewable number, 0 menu, < 0 external program
//     title "..."  text "..."
//     hotspot W1 W2 W3 W4
//     head HEX  tail HEX    the bytes at 0-101 and 218-339, trailing zeros left out
//   outline
//     entry I depth D       the entry code of record index I and D + 1 blanks
//     entry I parts F S depth D
//     line "..."            any other outline line, as it stands
//
// The settings text is described in examples/settings_text.h.
//
// Texts are quoted, with \" \\ and \xHH for other bytes; a text field's
// zeros after its last other byte are left out, so a text of the field's
// whole size has no NUL (a field of N bytes holds N - 1 characters and its
// NUL). Fields that are zero or empty may be left out.
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "examples/recording_words.h"
#include "examples/settings_text.h"
#include "examples/text_tokens.h"
#include "platform/dos.h"
#include "treeprt/application_files.h"

namespace {

using appfiles::Failure;
using appfiles::Tokens;
using treeprt::EntryCode;
using treeprt::HierarchyRecord;
using treeprt::ViewableRecord;

struct Application {
  std::vector<ViewableRecord> viewables;
  std::vector<HierarchyRecord> hierarchy;
  std::vector<std::string> outline;  // lines without their line ends
};

// ---- text values ----------------------------------------------------------

std::string quote(std::string_view bytes) {
  std::string q = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += ch;
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      q += hex;
    } else {
      q += ch;
    }
  }
  return q + "\"";
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string h;
  char pair[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    h += pair;
  }
  return h;
}

// The bytes up to the last nonzero one.
template <typename T>
std::span<const T> trimmed(std::span<const T> bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;
  return bytes.first(n);
}

template <std::size_t N>
std::string_view significant(const treeprt::TextField<N>& f) {
  const auto t = trimmed(std::span<const char>(f.bytes));
  return {t.data(), t.size()};
}

// A text may fill its field's whole room and then has no NUL, as files from
// elsewhere sometimes hold; the reader ends such a text at the room.
template <std::size_t N>
void set_text(treeprt::TextField<N>& field, const std::string& s, std::string_view name) {
  if (s.size() > N) throw Failure(std::string(name) + " takes at most " + std::to_string(N) + " bytes");
  field.bytes.fill('\0');
  s.copy(field.bytes.data(), s.size());
}

template <std::size_t N>
void set_hex(std::array<std::uint8_t, N>& bytes, const std::string& h, std::string_view name) {
  if (h.size() % 2 != 0 || h.size() / 2 > N) {
    throw Failure(std::string(name) + " takes at most " + std::to_string(N) + " bytes as pairs of hex digits");
  }
  bytes.fill(0);
  for (std::size_t i = 0; i < h.size() / 2; ++i) {
    bytes[i] = static_cast<std::uint8_t>(Tokens::parse_number(h.substr(2 * i, 2), 16, 0, 255));
  }
}

// ---- text to application --------------------------------------------------

void parse_viewable_field(ViewableRecord& r, const std::string& key, Tokens& t) {
  if (key == "item_number") r.item_number = static_cast<std::int32_t>(t.number(INT32_MIN, INT32_MAX));
  else if (key == "file_name") set_text(r.file_name, t.quoted(), key);
  else if (key == "title") set_text(r.title, t.quoted(), key);
  else if (key == "text") set_text(r.further_text, t.quoted(), key);
  else if (key == "fallback_title") set_text(r.fallback_title, t.quoted(), key);
  else if (key == "flags") r.flags = static_cast<std::uint8_t>(t.number(0, 255));
  else if (key == "spare") r.spare = static_cast<std::uint8_t>(t.number(0, 255));
  else throw Failure("a viewable has no field " + key);
}

void parse_hierarchy_field(HierarchyRecord& r, const std::string& key, Tokens& t) {
  if (key == "link") r.link = static_cast<std::int32_t>(t.number(INT32_MIN, INT32_MAX));
  else if (key == "title") set_text(r.title, t.quoted(), key);
  else if (key == "text") set_text(r.further_text, t.quoted(), key);
  else if (key == "hotspot") {
    for (auto& w : r.hotspot) w = static_cast<std::uint16_t>(t.number(0, 65535));
  } else if (key == "head") set_hex(r.head, t.word(), key);
  else if (key == "tail") set_hex(r.tail, t.word(), key);
  else throw Failure("a hierarchy record has no field " + key);
}

std::string parse_outline_line(const std::string& key, Tokens& t) {
  if (key == "line") return t.quoted();
  if (key != "entry") throw Failure("an outline line is \"entry ...\" or \"line ...\", not " + key);
  EntryCode code;
  code.record_index = static_cast<std::uint32_t>(t.number(0, 99'999));
  std::string w = t.word();
  if (w == "parts") {
    code.first = static_cast<std::uint32_t>(t.number(0, 1));
    code.second = static_cast<std::uint32_t>(t.number(0, 99));
    w = t.word();
  }
  if (w != "depth") throw Failure("\"depth\" was expected, not " + w);
  const auto depth = static_cast<std::size_t>(t.number(0, 108 - 5));
  const auto chars = treeprt::encode_entry_code(code);
  if (!chars) throw Failure("these parts cannot be coded in four characters");
  return std::string(chars->data(), chars->size()) + std::string(depth + 1, ' ');
}

Application parse_text(std::istream& in, const std::string& source) {
  enum class Section { kNone, kViewable, kHierarchy, kOutline } section = Section::kNone;
  Application app;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      Tokens t(line);
      if (t.at_end()) continue;
      const std::string key = t.word();
      if (key == "viewable") {
        const auto k = t.number(1, INT32_MAX);
        if (k != static_cast<long long>(app.viewables.size()) + 1) {
          throw Failure("viewable " + std::to_string(app.viewables.size() + 1) + " comes next");
        }
        section = Section::kViewable;
        app.viewables.emplace_back().item_number = static_cast<std::int32_t>(k);
      } else if (key == "hierarchy") {
        if (t.number(0, 99'999) != static_cast<long long>(app.hierarchy.size())) {
          throw Failure("hierarchy " + std::to_string(app.hierarchy.size()) + " comes next");
        }
        section = Section::kHierarchy;
        app.hierarchy.emplace_back();
      } else if (key == "outline") {
        section = Section::kOutline;
      } else if (section == Section::kViewable) {
        parse_viewable_field(app.viewables.back(), key, t);
      } else if (section == Section::kHierarchy) {
        parse_hierarchy_field(app.hierarchy.back(), key, t);
      } else if (section == Section::kOutline) {
        app.outline.push_back(parse_outline_line(key, t));
      } else {
        throw Failure("\"viewable\", \"hierarchy\" or \"outline\" was expected, not " + key);
      }
      if (!t.at_end()) throw Failure("there is more on the line than " + key + " takes");
    } catch (const Failure& f) {
      throw Failure(source + ":" + std::to_string(number) + ": " + f.what());
    }
  }
  return app;
}

// ---- application files ----------------------------------------------------

// Written beside the old file and renamed over it, so a failed write leaves
// the old file whole.
void write_whole(const std::string& path, std::string_view mode, const std::string& bytes) {
  const std::string temporary = path + ".new";
  {
    auto f = dos::File::open(temporary, mode);
    if (!f) throw Failure("cannot create " + temporary);
    const bool written = f->write(bytes.data(), bytes.size()) == bytes.size();
    if (!f->close() || !written) {
      dos::remove_file(temporary);
      throw Failure("cannot write " + temporary);
    }
  }
  if (!dos::rename_file(temporary, path)) {
    dos::remove_file(temporary);
    throw Failure("cannot replace " + path);
  }
}

void write_files(const Application& app, const std::string& name) {
  std::string v, h, e;
  for (const auto& r : app.viewables) {
    const auto b = r.encode();
    v.append(b.begin(), b.end());
  }
  for (const auto& r : app.hierarchy) {
    const auto b = r.encode();
    h.append(b.begin(), b.end());
  }
  for (const auto& l : app.outline) e += l + "\n";  // text mode: CR LF
  write_whole(name + ".qxv", "wb", v);
  write_whole(name + ".qxh", "wb", h);
  write_whole(name + ".qxe", "w", e);
}

std::string read_whole(const std::string& path, std::string_view mode) {
  auto f = dos::File::open(path, mode);
  if (!f) throw Failure("cannot open " + path);
  std::string bytes;
  char block[4096];
  for (std::size_t n; (n = f->read(block, sizeof block)) > 0;) bytes.append(block, n);
  if (f->error()) throw Failure("cannot read " + path);
  return bytes;
}

template <typename Record>
std::vector<Record> split_records(const std::string& bytes, const std::string& path) {
  if (bytes.size() % Record::kSize != 0) {
    throw Failure(path + ": " + std::to_string(bytes.size() % Record::kSize) + " bytes after the last whole record");
  }
  std::vector<Record> records;
  for (std::size_t at = 0; at < bytes.size(); at += Record::kSize) {
    std::array<std::uint8_t, Record::kSize> b;
    std::memcpy(b.data(), bytes.data() + at, b.size());
    records.push_back(Record::decode(b));
  }
  return records;
}

Application read_files(const std::string& name) {
  Application app;
  app.viewables = split_records<ViewableRecord>(read_whole(name + ".qxv", "rb"), name + ".qxv");
  app.hierarchy = split_records<HierarchyRecord>(read_whole(name + ".qxh", "rb"), name + ".qxh");
  std::stringstream outline(read_whole(name + ".qxe", "r"));
  for (std::string line; std::getline(outline, line);) app.outline.push_back(line);
  return app;
}

// ---- application to text --------------------------------------------------

std::string outline_text(const std::string& line) {
  const auto code = treeprt::decode_entry_code(line);
  const bool blanks = line.size() > 4 && line.find_first_not_of(' ', 4) == std::string::npos;
  if (!code || !blanks) return "  line " + quote(line);
  std::string s = "  entry " + std::to_string(code->record_index);
  if (code->first != 0 || code->second != 0) {
    s += " parts " + std::to_string(code->first) + " " + std::to_string(code->second);
  }
  return s + " depth " + std::to_string(line.size() - 5);
}

void write_text(const Application& app, std::ostream& out) {
  for (std::size_t k = 1; k <= app.viewables.size(); ++k) {
    const ViewableRecord& r = app.viewables[k - 1];
    out << "viewable " << k << "\n";
    if (r.item_number != static_cast<std::int32_t>(k)) out << "  item_number " << r.item_number << "\n";
    out << "  file_name " << quote(significant(r.file_name)) << "\n";
    out << "  title " << quote(significant(r.title)) << "\n";
    if (!significant(r.further_text).empty()) out << "  text " << quote(significant(r.further_text)) << "\n";
    if (!significant(r.fallback_title).empty()) out << "  fallback_title " << quote(significant(r.fallback_title)) << "\n";
    char byte[8];
    if (r.flags != 0) out << "  flags " << (std::snprintf(byte, sizeof byte, "0x%02x", r.flags), byte) << "\n";
    if (r.spare != 0) out << "  spare " << (std::snprintf(byte, sizeof byte, "0x%02x", r.spare), byte) << "\n";
    out << "\n";
  }
  for (std::size_t i = 0; i < app.hierarchy.size(); ++i) {
    const HierarchyRecord& r = app.hierarchy[i];
    out << "hierarchy " << i << "\n";
    out << "  link " << r.link << "\n";
    out << "  title " << quote(significant(r.title)) << "\n";
    if (!significant(r.further_text).empty()) out << "  text " << quote(significant(r.further_text)) << "\n";
    if (r.hotspot != std::array<std::uint16_t, 4>{}) {
      out << "  hotspot " << r.hotspot[0] << " " << r.hotspot[1] << " " << r.hotspot[2] << " " << r.hotspot[3] << "\n";
    }
    if (const auto h = trimmed(std::span<const std::uint8_t>(r.head)); !h.empty()) out << "  head " << hex(h) << "\n";
    if (const auto t = trimmed(std::span<const std::uint8_t>(r.tail)); !t.empty()) out << "  tail " << hex(t) << "\n";
    out << "\n";
  }
  out << "outline\n";
  for (const auto& line : app.outline) out << outline_text(line) << "\n";
}

int usage() {
  std::cerr << "usage: appfiles make TEXT APP             (writes APP.qxv, APP.qxh, APP.qxe)\n"
               "       appfiles text APP                  (writes their text on standard output)\n"
               "       appfiles make-settings TEXT FILE   (writes the settings file FILE)\n"
               "       appfiles settings FILE             (writes its text on standard output)\n"
               "       appfiles script FILE [DUMP]        (writes the input script FILE in words)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "make") {
      std::ifstream in(args[1], std::ios::binary);
      if (!in) throw Failure("cannot open " + args[1]);
      write_files(parse_text(in, args[1]), args[2]);
      return 0;
    }
    if (args.size() == 2 && args[0] == "text") {
      const Application app = read_files(args[1]);
      write_text(app, std::cout);
      std::cout.flush();
      if (!std::cout) throw Failure("cannot write standard output");
      return 0;
    }
    if (args.size() == 3 && args[0] == "make-settings") {
      std::ifstream in(args[1], std::ios::binary);
      if (!in) throw Failure("cannot open " + args[1]);
      write_whole(args[2], "wb", appfiles::settings_bytes(appfiles::parse_settings(in, args[1])));
      return 0;
    }
    if (args.size() == 2 && args[0] == "settings") {
      appfiles::write_settings_text(appfiles::settings_records(read_whole(args[1], "rb"), args[1]), std::cout);
      std::cout.flush();
      if (!std::cout) throw Failure("cannot write standard output");
      return 0;
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "script") {
      const std::string dump = args.size() == 3 ? read_whole(args[2], "rb") : std::string();
      const appfiles::ScriptWords w = appfiles::script_in_words(read_whole(args[1], "rb"), dump);
      if (w.error) throw Failure(args[1] + ":" + *w.error);
      std::cout << w.words;
      std::cout.flush();
      if (!std::cout) throw Failure("cannot write standard output");
      return 0;
    }
    return usage();
  } catch (const Failure& f) {
    std::cerr << "appfiles: " << f.what() << "\n";
    return 1;
  }
}
