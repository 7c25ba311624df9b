// Application files made in a test, and the printed pages a report of them
// should give.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run.h"
#include "treeprt/application_files.h"

namespace treefix {

using treeprt::HierarchyRecord;
using treeprt::ViewableRecord;

inline ViewableRecord viewable(std::int32_t number, std::string_view title, std::string_view fallback = "",
                               std::uint8_t flags = 0) {
  ViewableRecord r;
  r.item_number = number;
  r.file_name.assign("ITEM" + std::to_string(number) + ".PCX");
  r.title.assign(title);
  r.fallback_title.assign(fallback);
  r.flags = flags;
  return r;
}

inline HierarchyRecord entry(std::int32_t link, std::string_view title, std::array<std::uint16_t, 4> hotspot = {}) {
  HierarchyRecord r;
  r.link = link;
  r.title.assign(title);
  r.hotspot = hotspot;
  return r;
}

inline std::string code(std::uint32_t record_index) {
  const auto c = treeprt::encode_entry_code({0, 0, record_index});
  return c ? std::string(c->data(), c->size()) : std::string("????");
}

// An outline line of record `index` at `depth`, with its DOS line end.
inline std::string outline_line(std::uint32_t index, std::size_t depth) {
  return code(index) + std::string(depth + 1, '.') + "\r\n";
}

struct AppFiles {
  std::vector<ViewableRecord> viewables;
  std::vector<HierarchyRecord> hierarchy;
  std::string outline;  // the outline file's bytes as they stand

  // A menu entry per title at `depth`, each its own hierarchy record.
  void add_menus(std::size_t count, std::size_t depth, std::string_view prefix = "M") {
    for (std::size_t i = 0; i < count; ++i) {
      outline += outline_line(static_cast<std::uint32_t>(hierarchy.size()), depth);
      hierarchy.push_back(entry(0, std::string(prefix) + std::to_string(i + 1)));
    }
  }

  // Writes <base>.qxv, <base>.qxh and <base>.qxe.
  void write(const std::string& base) const {
    std::string v, h;
    for (const auto& r : viewables) {
      const auto b = r.encode();
      v.append(b.begin(), b.end());
    }
    for (const auto& r : hierarchy) {
      const auto b = r.encode();
      h.append(b.begin(), b.end());
    }
    testsupport::write_file(base + ".qxv", v);
    testsupport::write_file(base + ".qxh", h);
    testsupport::write_file(base + ".qxe", outline);
  }
};

// ---- printed pages ----------------------------------------------------------

inline constexpr std::string_view kDateMask = "<date>";

inline std::vector<std::string> split_crlf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));  // a line without CR LF: shows as a fault
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// True for "Www Mmm dd, yyyy hh:mm:ss" with English names.
inline bool is_date_stamp(std::string_view s) {
  static const std::string_view days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 25) return false;
  bool day = false, month = false;
  for (auto d : days) day |= s.substr(0, 3) == d;
  for (auto m : months) month |= s.substr(4, 3) == m;
  const std::string_view form = "Www Mmm 00, 0000 00:00:00";
  for (std::size_t i = 7; i < form.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (form[i] == '0' ? !digit : s[i] != form[i]) return false;
  }
  return day && month && s[3] == ' ';
}

// The printed bytes with every page header's date stamp replaced by <date>,
// after checking its form and that every header carries the same stamp.
inline std::string mask_date_stamps(const std::string& printed) {
  std::string out, stamp;
  std::size_t at = 0;
  while (at < printed.size()) {
    auto end = printed.find("\r\n", at);
    if (end == std::string::npos) end = printed.size();
    std::string line = printed.substr(at, end - at);
    if (line.rfind("Page ", 0) == 0 && line.size() >= 25) {
      const std::string found = line.substr(line.size() - 25);
      EXPECT_TRUE(is_date_stamp(found)) << "header: " << line;
      if (stamp.empty()) stamp = found;
      EXPECT_EQ(found, stamp) << "the stamp is built once";
      line = line.substr(0, line.size() - 25) + std::string(kDateMask);
    }
    out += line;
    if (end < printed.size()) out += "\r\n";
    at = end + 2;
  }
  return out;
}

// "Page %-3d Application: %-8s  <date>" and its empty line.
inline std::string header(int page, const std::string& name) {
  std::string p = std::to_string(page), n = name;
  if (p.size() < 3) p.append(3 - p.size(), ' ');
  if (n.size() < 8) n.append(8 - n.size(), ' ');
  return "Page " + p + " Application: " + n + "  " + std::string(kDateMask) + "\r\n\r\n";
}

// One printed page: the header, then `body` ("" for an empty line), filled
// with empty lines to 64 counted lines.
inline std::string page(int number, const std::string& name, const std::vector<std::string>& body) {
  std::string p = header(number, name);
  for (const auto& line : body) p += line + "\r\n";
  for (std::size_t n = body.size(); n < 64; ++n) p += "\r\n";
  return p;
}

}  // namespace treefix
