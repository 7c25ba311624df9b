// Expected printer bytes for the file printer's tests: pages built line by
// line from the text the page should hold.
#pragma once

#include <string>
#include <vector>

namespace fileprt_test {

// One printed page: its header, `lines` (each given without its CR LF),
// and blank lines up to 66 lines in all.
inline std::string page(int number, const std::string& file_name, const std::vector<std::string>& lines) {
  std::string num = std::to_string(number);
  if (num.size() < 3) num.resize(3, ' ');
  std::string p = "Page " + num + " File Name: " + file_name + "\r\n\r\n";
  for (const auto& l : lines) p += l + "\r\n";
  for (std::size_t n = lines.size(); n < 64; ++n) p += "\r\n";
  return p;
}

// `count` numbered lines "line 1", "line 2", ... starting at `first`.
inline std::vector<std::string> numbered(int first, int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) v.push_back("line " + std::to_string(first + i));
  return v;
}

inline std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

}  // namespace fileprt_test
