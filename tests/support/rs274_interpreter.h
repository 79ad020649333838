// LinuxCNC's own interpreter (rs274, Debian package linuxcnc-uspace) over a
// posted program, for the tests that check what a machine would make of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/posting_fixture.h"

namespace posting_test {

// Asked of the shell once a process: every end-to-end check asks it first.
inline bool Rs274Installed() {
  static const bool installed = std::system("command -v rs274 >/dev/null 2>&1") == 0;
  return installed;
}

// Runs the interpreter over `dir`/out.nc, with the tool table when one is
// named (the standalone interpreter knows only the tools of its table), and
// returns its canonical output in `dir`/canon.txt. Every line it reports on
// its standard error must be empty or "executing": it reports an error there
// and may still exit with 0. The interpreter keeps the loaded tool table in
// $HOME/.tool.mmap: each run gets `dir` as its own, so runs with other tables
// in parallel cannot change its tools. In a program built with the library
// that buffers the interpreter's standard output (quenlow_test_rs274 in
// cmake/Quenlow.cmake), the interpreter runs with it: the canonical text is
// the same, written in large pieces instead of three calls a line.
inline std::string Rs274Canon(const std::filesystem::path& dir, const std::filesystem::path& tools = {}) {
  const auto canonPath = dir / "canon.txt";
  const auto errPath = dir / "rs274.err";
  const std::string table = tools.empty() ? std::string() : "-t '" + tools.string() + "' ";
#ifdef QUENLOW_RS274_STDOUT_BUFFER
  const std::string preload = "LD_PRELOAD='" + std::string(QUENLOW_RS274_STDOUT_BUFFER) + "' ";
#else
  const std::string preload;
#endif
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' " + preload + "rs274 " + table +
                          "-g '" +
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

// One motion of the interpreter: a straight move to (x, y, z, a) or an arc.
struct Motion {
  bool arc = false;
  bool feed = false;
  double x = 0, y = 0, z = 0, a = 0;
  double c1 = 0, c2 = 0;  // arc centre in the plane's two axes
  int plane = 0;          // 0 XY, 1 ZX, 2 YZ
  int turn = 0;           // +1 counter-clockwise about the plane's normal, -1 clockwise
  int turns = 0;          // an arc's turn count as the interpreter gives it (P), at least 1
  int tool = 0;           // the tool in force: the one selected when CHANGE_TOOL ran (0 before any)
  double feedRate = 0;    // the last SET_FEED_RATE before the move (0 before any)
};

// The tools the interpreter changes to, in order: at each CHANGE_TOOL the
// tool SELECT_TOOL chose before it (CHANGE_TOOL itself names the pocket).
inline std::vector<int> CanonToolChanges(const std::string& canon) {
  std::vector<int> out;
  int selected = 0;
  for (const std::string& line : Lines(canon)) {
    const size_t select = line.find("SELECT_TOOL(");
    if (select != std::string::npos) std::sscanf(line.c_str() + select + 12, "%d", &selected);
    if (line.find("CHANGE_TOOL(") != std::string::npos) out.push_back(selected);
  }
  return out;
}

// Motions of the interpreter's canonical output.
inline std::vector<Motion> CanonMotions(const std::string& canon) {
  std::vector<Motion> out;
  int plane = 0;
  int tool = 0, selected = 0;
  double feedRate = 0;
  for (const std::string& line : Lines(canon)) {
    const size_t rate = line.find("SET_FEED_RATE(");
    if (rate != std::string::npos) std::sscanf(line.c_str() + rate + 14, "%lf", &feedRate);
    // CHANGE_TOOL names the pocket of the tool table; the tool is the one
    // SELECT_TOOL chose before it.
    const size_t select = line.find("SELECT_TOOL(");
    if (select != std::string::npos) std::sscanf(line.c_str() + select + 12, "%d", &selected);
    if (line.find("CHANGE_TOOL(") != std::string::npos) tool = selected;
    if (line.find("SELECT_PLANE(CANON_PLANE_XY)") != std::string::npos) plane = 0;
    if (line.find("SELECT_PLANE(CANON_PLANE_XZ)") != std::string::npos) plane = 1;
    if (line.find("SELECT_PLANE(CANON_PLANE_YZ)") != std::string::npos) plane = 2;
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE("}) {
      const size_t at = line.find(word);
      Motion m;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + std::strlen(word), "%lf, %lf, %lf, %lf", &m.x, &m.y, &m.z, &m.a) == 4) {
        m.feed = word[9] == 'F';
        m.tool = tool;
        m.feedRate = feedRate;
        out.push_back(m);
      }
    }
    const size_t at = line.find("ARC_FEED(");
    double v[6];
    int rot = 0;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 9, "%lf, %lf, %lf, %lf, %d, %lf", &v[0], &v[1], &v[2], &v[3], &rot, &v[5]) ==
            6) {
      Motion m;
      m.arc = m.feed = true;
      m.plane = plane;
      m.turn = rot > 0 ? 1 : -1;
      m.turns = rot > 0 ? rot : -rot;
      m.tool = tool;
      m.feedRate = feedRate;
      m.c1 = v[2];
      m.c2 = v[3];
      if (plane == 0) {  // first X, second Y, axis Z
        m.x = v[0], m.y = v[1], m.z = v[5];
      } else if (plane == 1) {  // first Z, second X, axis Y
        m.z = v[0], m.x = v[1], m.y = v[5];
      } else {  // first Y, second Z, axis X
        m.y = v[0], m.z = v[1], m.x = v[5];
      }
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace posting_test
