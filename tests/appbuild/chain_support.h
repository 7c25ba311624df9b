// A temporary program directory holding appbuild, the outside stand-ins and
// the test dispset, with the application's data files beside them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace chaintest {

inline const std::vector<std::string> kChain = {"appbuild", "lvlorder", "codemake", "appcomp", "studio"};

// Copies the chain into `dir`, less the programs in `missing` ("dispset" is
// the test dispset); creates DEMO.qxv and DEMO.qxh there unless told not to.
inline void lay_out(const testsupport::TempDir& dir, const std::vector<std::string>& missing = {},
                    bool data_files = true) {
  auto wanted = [&](const std::string& p) {
    for (const auto& m : missing)
      if (m == p) return false;
    return true;
  };
  for (const auto& p : kChain)
    if (wanted(p)) testsupport::copy_program(p, dir.path());
  if (wanted("dispset")) std::filesystem::copy_file(FAKE_DISPSET, dir.file("dispset"));
  if (data_files) {
    testsupport::write_file(dir.file("DEMO.qxv"), "");
    testsupport::write_file(dir.file("DEMO.qxh"), "");
  }
}

}  // namespace chaintest
