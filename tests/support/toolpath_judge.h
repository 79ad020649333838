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
//
// The exact clearance of the cut moves (MaterialApproach): every feed below
// the top sampled finely and measured against the edges of the material
// (walls, islands, neighbouring parts), a chord across an edge at distance
// 0, so that a straight pass over an island is caught between its ends;
// and the runs the tool holds at one height (a tab's top).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"

namespace toolpathjudge {

// The chord tolerance at which the interpreter's arcs are sampled.
constexpr double kArcSampling = 1e-3;

// Posts a CL file with a definition by the command-line poster, the
// program written to `program` and the listing to `listing`; the poster's
// exit code (0 when it posted without an error). Needs the test program's
// QUENLOW_POST_PROGRAM.
inline int PostClFile(const std::filesystem::path& definition, const std::filesystem::path& cl,
                      const std::filesystem::path& program, const std::filesystem::path& listing) {
  const std::string post = "'" + std::string(QUENLOW_POST_PROGRAM) + "' '" + definition.string() + "' '" +
                           cl.string() + "' '" + program.string() + "' --listing '" + listing.string() +
                           "' > /dev/null 2>&1 < /dev/null";
  const int status = std::system(post.c_str());
  return status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes the operation as CL text into `dir`, posts it with the LinuxCNC
// example definition (the program lands in `dir`/out.nc) and, when the
// interpreter is installed, runs it there. True when the program was
// posted; *canon receives the interpreter's output (empty when it is not
// installed). Needs the test program's QUENLOW_POST_PROGRAM, QUENLOW_SOURCE_DIR
// and QUENLOW_TEST_DATA. options: the CL writer's (CLS_WRITE_HELICES).
inline bool PostAndInterpret(const Mop_t& mop, const std::filesystem::path& dir, std::string* canon,
                             int32_t options = 0) {
  namespace fs = std::filesystem;
  canon->clear();
  const fs::path clPath = dir / "job.cl";
  if (!WriteOperationClText(mop, clPath, options)) return false;
  const fs::path definition = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm";
  if (PostClFile(definition, clPath, dir / "out.nc", dir / "out.lis") != 0) {
    ADD_FAILURE() << "the poster failed on\n" << testfiles::ReadFile(clPath);
    return false;
  }
  if (posting_test::Rs274Installed())
    *canon = posting_test::Rs274Canon(dir, fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  return true;
}

inline bool PostAndInterpret(const ClsOperationFixture& op, const std::filesystem::path& dir, std::string* canon,
                             int32_t options = 0) {
  return PostAndInterpret(op.mop, dir, canon, options);
}

// A 2-axis operation on its way to the machine: an operation `name` of the
// part `part` posted as the judges post it, a flat mill of the size loaded
// as tool 1 behind its MOTION/START command, the mill the drivers take, and
// the blocks as a user leaves them: tolerance `tol` both ways, the
// clearance plane at `clearanceZ`, no link check.
struct PostedMillJob {
  ClsOperationFixture op;
  ToolPtr loaded;
  MToolPtr mill;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  PostedMillJob(const char* part, const char* name, const MillSize& dims, double tol, double clearanceZ) {
    SetPostedJob(part, name, &op);
    loaded = LoadMillNumberOne(dims, &op, op.doc.get());
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", op.doc.get()), ERR_OK);
    mill = MakeMill(dims);
    global.intol = tol;
    global.outol = tol;
    clearance.mode = 3;
    clearance.absoluteZ = clearanceZ;
  }
  PostedMillJob(const PostedMillJob&) = delete;
  PostedMillJob& operator=(const PostedMillJob&) = delete;
  // The interpreter's moves of the posted operation into *moves. False when
  // the program could not be posted (a test failure) or the interpreter is
  // not installed (*ran false, the caller skips).
  bool Machine(std::vector<posting_test::CanonMove>* moves, bool* ran);
};

// Clipper's integer point of a machine point (XY).
inline ClipperLib::IntPoint At(const posting_test::CanonPoint& p) { return ClipperPoint(p.x, p.y); }

inline bool PostedMillJob::Machine(std::vector<posting_test::CanonMove>* moves, bool* ran) {
  moves->clear();
  *ran = false;
  testsupport::ScratchDir dir;
  std::string canon;
  if (!PostAndInterpret(op, dir.path(), &canon)) return false;
  if (!posting_test::Rs274Installed()) return false;
  *ran = true;
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  *moves = posting_test::CanonMoves(canon);
  return true;
}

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

// The area a cylinder of radius r sweeps along the paths (one union), its
// round ends and joins within arcTolerance inside the true ones. A
// coverage check that forgives slivers narrower than the stepover may
// sweep coarser (and a little narrower), which unites many overlapping
// passes in a fraction of the time.
inline ClipperLib::Paths SweptArea(const ClipperLib::Paths& paths, double r, double arcTolerance = kArcSampling) {
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = arcTolerance * kClipperScale;
  o.AddPaths(paths, ClipperLib::jtRound, ClipperLib::etOpenRound);
  ClipperLib::Paths out;
  o.Execute(out, r * kClipperScale);
  return out;
}

// The area by which the sweep enters the forbidden region.
inline double IntrusionArea(const ClipperLib::Paths& swept, const ClipperLib::Paths& forbidden) {
  return pocketjudge::Area(pocketjudge::Clip(ClipperLib::ctIntersection, swept, forbidden));
}

// The area of the sweep of a tool of radius r along the paths that lies
// outside the allowed region, each path swept alone: what the union of the
// sweeps puts outside is the union of what each puts there, so the sum is
// at least that area and nothing only when it is nothing. Passes that lie
// over one another (the levels of a pocket) cost Clipper many times as much
// when they are united first.
inline double OutsideAreaByPath(const ClipperLib::Paths& paths, double r, const ClipperLib::Paths& allowed) {
  double area = 0;
  for (const ClipperLib::Path& p : paths) area += pocketjudge::Area(pocketjudge::Difference(SweptArea({p}, r), allowed));
  return area;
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

// ---- Clearance of the cut moves -------------------------------------------------

// The chord at which the clearance checks sample the interpreter's arcs: far
// below any clearance they check.
constexpr double kFineSampling = 1e-5;

// Where the cut moves come nearest the material.
struct Approach {
  double distance = HUGE_VAL;  // XY; 0 when a cut crosses into the material
  double x = 0, y = 0;         // the cut point where it does
  int inside = 0;              // feed runs that start inside the material
};

namespace detail {

inline double SegmentPoint(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

inline bool SegmentsCross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  const auto side = [](double ox, double oy, double px, double py, double qx, double qy) {
    return (px - ox) * (qy - oy) - (py - oy) * (qx - ox);
  };
  const double d1 = side(cx, cy, dx, dy, ax, ay), d2 = side(cx, cy, dx, dy, bx, by);
  const double d3 = side(ax, ay, bx, by, cx, cy), d4 = side(ax, ay, bx, by, dx, dy);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// The distance between two segments (0 when they cross).
inline double SegmentSegment(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  if (SegmentsCross(ax, ay, bx, by, cx, cy, dx, dy)) return 0.0;
  return std::min({SegmentPoint(ax, ay, cx, cy, dx, dy), SegmentPoint(bx, by, cx, cy, dx, dy),
                   SegmentPoint(cx, cy, ax, ay, bx, by), SegmentPoint(dx, dy, ax, ay, bx, by)});
}

// The material's edges in square cells of the reach, each edge in every cell
// its box grown by the reach meets: a chord asks only the cells of its box.
class EdgeGrid {
 public:
  struct Edge {
    double ax, ay, bx, by;
  };
  EdgeGrid(const ClipperLib::Paths& paths, double reach) : cell_(std::max(reach, 1e-3)) {
    for (const ClipperLib::Path& p : paths) {
      for (size_t i = 0; i < p.size(); ++i) {
        const ClipperLib::IntPoint& a = p[i];
        const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
        const Edge e{a.X / kClipperScale, a.Y / kClipperScale, b.X / kClipperScale, b.Y / kClipperScale};
        const uint32_t index = static_cast<uint32_t>(edges_.size());
        edges_.push_back(e);
        ForCells(std::min(e.ax, e.bx) - reach, std::min(e.ay, e.by) - reach, std::max(e.ax, e.bx) + reach,
                 std::max(e.ay, e.by) + reach, [&](int64_t key) { cells_[key].push_back(index); });
      }
    }
    stamps_.assign(edges_.size(), 0);
  }
  // f(edge) for every edge listed in a cell of the box, each once.
  template <typename F>
  void Near(double x0, double y0, double x1, double y1, F f) {
    ++stamp_;
    ForCells(x0, y0, x1, y1, [&](int64_t key) {
      const auto it = cells_.find(key);
      if (it == cells_.end()) return;
      for (uint32_t i : it->second) {
        if (stamps_[i] == stamp_) continue;
        stamps_[i] = stamp_;
        f(edges_[i]);
      }
    });
  }

 private:
  template <typename F>
  void ForCells(double x0, double y0, double x1, double y1, F f) const {
    const int64_t i0 = static_cast<int64_t>(std::floor(x0 / cell_)), i1 = static_cast<int64_t>(std::floor(x1 / cell_));
    const int64_t j0 = static_cast<int64_t>(std::floor(y0 / cell_)), j1 = static_cast<int64_t>(std::floor(y1 / cell_));
    for (int64_t i = i0; i <= i1; ++i)
      for (int64_t j = j0; j <= j1; ++j) f(i * 4000037 + j);
  }
  double cell_;
  std::vector<Edge> edges_;
  std::unordered_map<int64_t, std::vector<uint32_t>> cells_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 0;
};

}  // namespace detail

// The nearest approach of the feed moves whose ends lie at or below zTop to
// the material (closed paths, non-zero filling): each move sampled at
// `sampling`, every chord measured against the edges within `reach` of it
// (a chord crossing an edge at distance 0), and the start of every run of
// such feeds tested for lying inside the material. A distance at or beyond
// the reach is reported as measured, or HUGE_VAL when no edge was near.
inline Approach MaterialApproach(const std::vector<posting_test::CanonMove>& moves,
                                 const ClipperLib::Paths& material, double reach, double zTop,
                                 double sampling = kFineSampling) {
  detail::EdgeGrid grid(material, reach);
  Approach out;
  bool inRun = false;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed || m.start.z > zTop || m.end.z > zTop) {
      inRun = false;
      continue;
    }
    if (!inRun && pocketjudge::InsidePaths(material, m.start.x, m.start.y)) {
      ++out.inside;
      if (out.distance > 0.0) {
        out.distance = 0.0;
        out.x = m.start.x;
        out.y = m.start.y;
      }
    }
    inRun = true;
    posting_test::CanonPoint a = m.start;
    for (const posting_test::CanonPoint& b : posting_test::CanonChordPoints(m, sampling)) {
      grid.Near(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                [&](const detail::EdgeGrid::Edge& e) {
                  const double d = detail::SegmentSegment(a.x, a.y, b.x, b.y, e.ax, e.ay, e.bx, e.by);
                  if (d < out.distance) {
                    out.distance = d;
                    const bool nearA = detail::SegmentPoint(a.x, a.y, e.ax, e.ay, e.bx, e.by) <=
                                       detail::SegmentPoint(b.x, b.y, e.ax, e.ay, e.bx, e.by);
                    out.x = nearA ? a.x : b.x;
                    out.y = nearA ? a.y : b.y;
                  }
                });
      a = b;
    }
  }
  return out;
}

// The material of a pocket: everything outside its outline (a frame `margin`
// beyond the outline's box less the outline) and its islands.
inline ClipperLib::Paths PocketMaterial(const ClipperLib::Paths& outline, const ClipperLib::Paths& islands,
                                        double margin) {
  ClipperLib::cInt x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const ClipperLib::Path& p : outline)
    for (const ClipperLib::IntPoint& q : p) {
      x0 = any ? std::min(x0, q.X) : q.X;
      y0 = any ? std::min(y0, q.Y) : q.Y;
      x1 = any ? std::max(x1, q.X) : q.X;
      y1 = any ? std::max(y1, q.Y) : q.Y;
      any = true;
    }
  const ClipperLib::cInt m = static_cast<ClipperLib::cInt>(margin * kClipperScale);
  const ClipperLib::Paths frame{{{x0 - m, y0 - m}, {x1 + m, y0 - m}, {x1 + m, y1 + m}, {x0 - m, y1 + m}}};
  return pocketjudge::Clip(ClipperLib::ctUnion, pocketjudge::Difference(frame, outline), islands);
}

// ---- Heights ---------------------------------------------------------------------

// The XY lengths of the runs of feed moves held at height z (every point of
// a move within tol of it), in program order; a run ends at the first move
// that leaves the height.
inline std::vector<double> HeldRuns(const std::vector<posting_test::CanonMove>& moves, double z, double tol) {
  std::vector<double> out;
  bool open = false;
  for (const posting_test::CanonMove& m : moves) {
    const bool held = m.feed && std::fabs(m.start.z - z) <= tol && std::fabs(m.end.z - z) <= tol;
    if (!held) {
      open = false;
      continue;
    }
    if (!open) out.push_back(0.0);
    open = true;
    posting_test::CanonPoint a = m.start;
    for (const posting_test::CanonPoint& b : posting_test::CanonChordPoints(m, kArcSampling)) {
      out.back() += std::hypot(b.x - a.x, b.y - a.y);
      a = b;
    }
  }
  return out;
}

// The deepest bite of the cut moves: the largest drop from one cutting
// height to the next below it, the first measured from `top` (cutting
// heights: those of the feeds that move in XY at one height below the top).
inline double DeepestBite(const std::vector<posting_test::CanonMove>& moves, double top, double tol) {
  std::vector<double> heights;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed || m.end.z > top || std::fabs(m.end.z - m.start.z) > tol) continue;
    if (std::hypot(m.end.x - m.start.x, m.end.y - m.start.y) <= tol) continue;
    heights.push_back(m.end.z);
  }
  std::sort(heights.begin(), heights.end(), [](double a, double b) { return a > b; });
  double deepest = 0.0, above = top;
  for (double h : heights) {
    if (above - h > tol) {
      deepest = std::max(deepest, above - h);
      above = h;
    }
  }
  return deepest;
}

// ---- A posted operation's verdict ---------------------------------------------

// What the judges found of a posted 2-axis operation: the driver's status,
// whether the interpreter ran, the approach of the cuts to the material, the
// deepest bite, the lowest feed and what the tool left of what it reaches.
struct PostedVerdict {
  ErrorKind rc = ERR_OK;
  bool ran = false;
  Approach approach;
  double deepestBite = 0.0;
  double lowest = 0.0;
  double leftArea = 0.0;
  std::string left;  // where it lies: " (x, y)" a piece
  std::vector<posting_test::CanonMove> moves;
};

// The pieces left uncut into the verdict: their area, and where they lie.
inline void NoteLeft(const ClipperLib::Paths& left, PostedVerdict* v) {
  v->leftArea = pocketjudge::Area(left);
  for (const ClipperLib::Path& piece : left) {
    double x = 0, y = 0;
    pocketjudge::MeanPoint(piece, &x, &y);
    v->left += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
}

// Whether no cut starts inside the material and every cut keeps at least
// `kept` from it; where it does not, the place.
inline testing::AssertionResult KeepsClear(const Approach& a, double kept) {
  if (a.inside != 0) return testing::AssertionFailure() << a.inside << " feed runs start inside the material";
  if (!(a.distance >= kept)) {
    return testing::AssertionFailure() << "a cut at " << a.x << " " << a.y << " comes within " << a.distance
                                       << " of the material (" << kept << " kept)";
  }
  return testing::AssertionSuccess();
}

}  // namespace toolpathjudge
