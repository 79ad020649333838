// LinuxCNC's own interpreter (rs274, Debian package linuxcnc-uspace) over a
// posted program, for the tests that check what a machine would make of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/posting_fixture.h"

namespace posting_test {

inline bool Rs274Installed() { return std::system("command -v rs274 >/dev/null 2>&1") == 0; }

// Runs the interpreter over `dir`/out.nc, with the tool table when one is
// named (the standalone interpreter knows only the tools of its table), and
// returns its canonical output in `dir`/canon.txt. Every line it reports on
// its standard error must be empty or "executing": it reports an error there
// and may still exit with 0. The interpreter keeps the loaded tool table in
// $HOME/.tool.mmap: each run gets `dir` as its own, so runs with other tables
// in parallel cannot change its tools.
inline std::string Rs274Canon(const std::filesystem::path& dir, const std::filesystem::path& tools = {}) {
  const auto canonPath = dir / "canon.txt";
  const auto errPath = dir / "rs274.err";
  const std::string table = tools.empty() ? std::string() : "-t '" + tools.string() + "' ";
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' rs274 " + table + "-g '" +
                          (dir / "out.nc").string() + "' > '" + canonPath.string() + "' 2> '" + errPath.string() +
                          "' < /dev/null";
  std::system(cmd.c_str());
  const std::string canon = ReadFile(canonPath);
  for (const std::string& line : Lines(ReadFile(errPath))) {
    EXPECT_TRUE(line.empty() || line == "executing") << "rs274: " << line << "\nprogram:\n"
                                                     << ReadFile(dir / "out.nc");
  }
  return canon;
}

}  // namespace posting_test
