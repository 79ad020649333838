// The job of the simulation tests that play a whole program against a
// stock: a ball raster over one side of a 60 x 40 x 20 block, a flat-tool
// contour on the other side entered by a helix and cut with arcs both ways,
// and two drilled holes, with transfers above the stock between them, each
// operation as a user's CL file spells it; its tools; and the straight moves
// of that text as a reference reads them, knowing nothing of the CL reader:
// GOTOs as they stand, CIRCLE + GOTO as chords of the chord height (HELIX:
// its turns), each hole of a drilling cycle from the R plane down to its
// bottom and back.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/vec.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tools/Tool.h"

namespace simjob {

// The operations, one CL text each, as a user's file spells them.
inline std::string BallRaster() {
  std::string cl = "PARTNO/SIMULATED JOB\nLOADTL/1,LENGTH,50\nSPINDL/RPM,8000,CLW\nRAPID\nGOTO/-4,0,30\n"
                   "FEDRAT/MMPM,1200\nGOTO/-4,0,16\n";
  bool right = true;
  for (int row = 0; row <= 12; ++row) {
    const std::string y = std::to_string(row * 1.5);
    if (row > 0) cl += std::string("GOTO/") + (right ? "-4," : "64,") + y + ",16\n";
    cl += std::string("GOTO/") + (right ? "64," : "-4,") + y + ",16\n";
    right = !right;
  }
  return cl + "RAPID\nGOTO/-4,18,30\n";
}

inline constexpr char kContour[] =
    "LOADTL/2,LENGTH,50\n"
    "SPINDL/RPM,6000,CLW\n"
    "RAPID\n"
    "GOTO/36,31,30\n"
    "RAPID\n"
    "GOTO/36,31,21\n"
    "FEDRAT/MMPM,300\n"
    "  HELIX/3,9\n"
    "  CIRCLE/30,31,21,0,0,1,6\n"
    "  GOTO/36,31,12\n"
    "\tCIRCLE/30,31,12,0,0,1,6\n"
    "\tGOTO/24,31,12\n"
    "\tCIRCLE/30,31,12,0,0,1,6\n"
    "\tGOTO/36,31,12\n"
    "\tCIRCLE/30,31,12,0,0,-1,6\n"
    "\tGOTO/30,25,12\n"
    "GOTO/30,27,12\n"
    "RAPID\n"
    "GOTO/30,27,30\n";

inline constexpr char kDrill[] =
    "LOADTL/3,LENGTH,50\n"
    "SPINDL/RPM,2000,CLW\n"
    "RAPID\n"
    "GOTO/8,31,30\n"
    "CYCLE/DRILL,15,CLEAR,2,IPM,100\n"
    "GOTO/8,31,20\n"
    "GOTO/52,31,20\n"
    "CYCLE/OFF\n"
    "RAPID\n"
    "GOTO/52,31,30\n";

struct Tools {
  cutsimjob::ToolPtr ball = cutsimjob::Mill(TOOL_BALL, 3, 3);
  cutsimjob::ToolPtr flat = cutsimjob::Mill(TOOL_FLAT, 2);
  cutsimjob::ToolPtr drill = cutsimjob::Drill(2.5, 118);
  const Tool_t* ByNumber(int n) const {
    return n == 1 ? ball.get() : n == 2 ? flat.get() : n == 3 ? drill.get() : nullptr;
  }
};

struct Move {
  Vec3_t a, b;
  int tool;
};

// ---- The CL text read as the references read it --------------------------------

struct Statement {
  std::string word;
  std::vector<double> numbers;
};

inline Statement Parse(const std::string& line) {
  Statement s;
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos) return s;
  const size_t slash = line.find('/', at);
  s.word = line.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
  while (!s.word.empty() && (s.word.back() == ' ' || s.word.back() == '\r')) s.word.pop_back();
  if (slash == std::string::npos) return s;
  std::string rest = line.substr(slash + 1);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t end = rest.find(',', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string field = rest.substr(pos, end - pos);
    char* stop = nullptr;
    const double v = std::strtod(field.c_str(), &stop);
    if (stop != field.c_str()) s.numbers.push_back(v);
    pos = end + 1;
  }
  return s;
}

// The straight moves of one operation's CL text: GOTOs as they stand,
// CIRCLE + GOTO as chords (HELIX: its turns, lead and total depth), each
// hole of a drilling cycle from the R plane down to its bottom and back.
inline void ReadCl(const std::string& text, int tool, double chord, Vec3_t* at, bool* started,
                   std::vector<Move>* out) {
  const std::vector<std::string> lines = ::Lines(text);
  auto go = [&](const Vec3_t& p) {
    if (*started) out->push_back({*at, p, tool});
    *at = p;
    *started = true;
  };
  double helixTurns = 0, cycleDepth = 0, cycleClear = 0;
  bool inCycle = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Statement s = Parse(lines[i]);
    if (s.word == "HELIX" && s.numbers.size() == 2) helixTurns = s.numbers[1] / s.numbers[0];
    if (s.word == "CYCLE") {
      inCycle = s.numbers.size() >= 2;
      if (inCycle) cycleDepth = s.numbers[0], cycleClear = s.numbers[1];
    }
    if (s.word == "GOTO" && s.numbers.size() == 3) {
      const Vec3_t p{s.numbers[0], s.numbers[1], s.numbers[2]};
      if (inCycle) {
        const Vec3_t r{p.x, p.y, p.z + cycleClear}, bottom{p.x, p.y, p.z - cycleDepth};
        go(r);
        go(bottom);
        go(r);
      } else {
        go(p);
      }
    }
    if (s.word == "CIRCLE" && s.numbers.size() == 7 && i + 1 < lines.size()) {
      const Statement next = Parse(lines[++i]);
      const double cx = s.numbers[0], cy = s.numbers[1], sense = s.numbers[5] > 0 ? 1 : -1, r = s.numbers[6];
      const Vec3_t e{next.numbers[0], next.numbers[1], next.numbers[2]};
      const double a0 = std::atan2(at->y - cy, at->x - cx);
      double sweep = (std::atan2(e.y - cy, e.x - cx) - a0) * sense;
      while (sweep <= 1e-12) sweep += 2 * M_PI;
      while (sweep > 2 * M_PI + 1e-12) sweep -= 2 * M_PI;
      if (helixTurns > 1) sweep += 2 * M_PI * (std::ceil(helixTurns - 1e-9) - 1);
      helixTurns = 0;
      const double step = 2 * std::acos(1 - chord / r);
      const int n = std::max(1, static_cast<int>(std::ceil(sweep / step)));
      const Vec3_t start = *at;
      for (int k = 1; k < n; ++k) {
        const double a = a0 + sense * sweep * k / n;
        go(Vec3_t{cx + r * std::cos(a), cy + r * std::sin(a), start.z + (e.z - start.z) * k / n});
      }
      go(e);
    }
  }
}

}  // namespace simjob
