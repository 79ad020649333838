// A 2-axis toolpath judged as the machine runs it, knowing nothing of the
// code that made it: the operation's CL document written as CL text, posted
// by the command-line poster with the LinuxCNC example definition, run
// through LinuxCNC's interpreter with the test tool table, and the
// interpreter's moves (arcs at chord points) swept by a cylindrical tool of
// radius R with Clipper:
//   - the swept area of the feed moves at or below a height: each move an
//     open path offset by R with round ends, all unioned;
//   - the area of a target region the sweep leaves uncovered (material the
//     tool should have taken);
//   - the area by which the sweep enters a forbidden region (the part grown
//     by the allowance less the tolerance, islands included).
// Clipper rounds on the circle, so the swept area it gives lies inside the
// true one by at most the arc tolerance: an intrusion it finds is real, and
// a coverage check leaves that much to its tolerance.
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"

namespace toolpathjudge {

// The chord tolerance at which the interpreter's arcs are sampled.
constexpr double kArcSampling = 1e-3;

// Writes the operation as CL text into `dir`, posts it with the LinuxCNC
// example definition (the program lands in `dir`/out.nc) and, when the
// interpreter is installed, runs it there. True when the program was
// posted; *canon receives the interpreter's output (empty when it is not
// installed). Needs the test program's QUENLOW_POST_PROGRAM, QUENLOW_SOURCE_DIR
// and QUENLOW_TEST_DATA.
inline bool PostAndInterpret(const Mop_t& mop, const std::filesystem::path& dir, std::string* canon) {
  namespace fs = std::filesystem;
  canon->clear();
  const fs::path clPath = dir / "job.cl";
  if (!WriteOperationClText(mop, clPath)) return false;
  const fs::path definition = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm";
  const fs::path program = dir / "out.nc";
  const std::string post = "'" + std::string(QUENLOW_POST_PROGRAM) + "' '" + definition.string() + "' '" +
                           clPath.string() + "' '" + program.string() + "' > /dev/null 2>&1 < /dev/null";
  if (std::system(post.c_str()) != 0) {
    ADD_FAILURE() << "the poster failed on\n" << testfiles::ReadFile(clPath);
    return false;
  }
  if (posting_test::Rs274Installed())
    *canon = posting_test::Rs274Canon(dir, fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  return true;
}

inline bool PostAndInterpret(const ClsOperationFixture& op, const std::filesystem::path& dir, std::string* canon) {
  return PostAndInterpret(op.mop, dir, canon);
}

// Clipper's integer point of a machine point (XY).
inline ClipperLib::IntPoint At(const posting_test::CanonPoint& p) { return ClipperPoint(p.x, p.y); }

// The feed moves whose every point lies at or below zMax, each as an open
// path through its start and its chord points (arcs within `sampling`). The
// chords of an arc lie inside it by up to the sampling: a check that leaves
// the tool a margin no wider than that samples finer.
inline ClipperLib::Paths FeedPathsBelow(const std::vector<posting_test::CanonMove>& moves, double zMax,
                                        double sampling = kArcSampling) {
  ClipperLib::Paths out;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed || m.start.z > zMax) continue;
    ClipperLib::Path path{At(m.start)};
    bool below = true;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, sampling)) {
      below = below && p.z <= zMax;
      path.push_back(At(p));
    }
    if (below) out.push_back(path);
  }
  return out;
}

// The paths with each one that starts where the one before it ends joined
// onto it: the same sweep with far fewer round ends for Clipper to unite
// (a toolpath of thousands of short moves sweeps in seconds, not minutes).
inline ClipperLib::Paths JoinedRuns(const ClipperLib::Paths& paths) {
  ClipperLib::Paths out;
  for (const ClipperLib::Path& p : paths) {
    if (p.empty()) continue;
    if (!out.empty() && !out.back().empty() && out.back().back() == p.front()) {
      out.back().insert(out.back().end(), p.begin() + 1, p.end());
    } else {
      out.push_back(p);
    }
  }
  return out;
}

// The area a cylinder of radius r sweeps along the paths (one union).
inline ClipperLib::Paths SweptArea(const ClipperLib::Paths& paths, double r) {
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = kArcSampling * kClipperScale;
  o.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etOpenRound);
  ClipperLib::Paths out;
  o.Execute(out, r * kClipperScale);
  return out;
}

// The area by which the sweep enters the forbidden region.
inline double IntrusionArea(const ClipperLib::Paths& swept, const ClipperLib::Paths& forbidden) {
  return pocketjudge::Area(pocketjudge::Clip(ClipperLib::ctIntersection, swept, forbidden));
}

// What the sweep leaves of the target, shrunk by tol (slivers along the
// edge of the sweep within the tolerance do not count).
inline ClipperLib::Paths Uncovered(const ClipperLib::Paths& target, const ClipperLib::Paths& swept, double tol) {
  return pocketjudge::Offset(pocketjudge::Difference(target, swept), -tol, kArcSampling);
}

// The material a tool of radius r along the part's walls must take: the
// band between the part grown by the allowance and by the allowance + 2r
// (islands shrunk alike), opened by a disc of radius r less the margin (a
// band exactly 2r wide would close to nothing at r itself).
inline ClipperLib::Paths WallBand(const ClipperLib::Paths& part, double allowance, double r, double margin) {
  const ClipperLib::Paths band = pocketjudge::Difference(pocketjudge::Offset(part, allowance + 2 * r, kArcSampling),
                                                         pocketjudge::Offset(part, allowance, kArcSampling));
  const double opening = r - margin;
  return pocketjudge::Offset(pocketjudge::Offset(band, -opening, kArcSampling), opening, kArcSampling);
}

}  // namespace toolpathjudge
