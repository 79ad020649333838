// Offset loops with their leftover passes judged by Clipper: the tool's discs
// swept along every loop and every leftover pass of the pass tree cover the
// tool-centre region grown by the tool's radius (less the tolerance), on
// pockets whose loops meet islands or are rounded at their corners, where
// the loops the step keeps run apart from the plain offsets; and every
// leftover pass keeps the tool's centre in the tool-centre region (inside the boundary,
// outside every island, crossed by the loops or not), on generated pockets
// with islands on and near the walls and near each other.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kChord = kTol / 4;

// The path the tool's centre follows along the trace: its flattened points,
// or the single point of a leftover cut from one place.
ClipperLib::Path CentrePath(const Trace_t* t) {
  ClipperLib::Path p = ClipperPathOf(kChord, t);
  if (p.empty()) {
    const Vec3_t v = TraceVertexPos(TraceFirstVertex(t));
    p.push_back(ClipperPoint(v.x, v.y));
  }
  return p;
}

// Every loop of the pass tree and every pass hung on a loop, added to the
// sweep; *leftovers counts the leftover passes.
void AddTree(const TraceNestNode_t* ring, ClipperLib::ClipperOffset* sweep, int* leftovers) {
  std::vector<const TraceNestNode_t*> stack{ring};
  while (!stack.empty()) {
    const TraceNestNode_t* r = stack.back();
    stack.pop_back();
    if (r == nullptr) continue;
    const TraceNestNode_t* n = r;
    do {
      if (n->boundary != nullptr && n->boundary->nodes != nullptr)
        sweep->AddPath(CentrePath(n->boundary), ClipperLib::jtRound, ClipperLib::etClosedLine);
      if (n->traceList != nullptr) {
        const TraceListNode_t* p = n->traceList;
        do {
          if (p->trace != nullptr && p->trace->nodes != nullptr) {
            const ClipperLib::Path c = CentrePath(p->trace);
            sweep->AddPath(c, ClipperLib::jtRound, c.size() > 2 ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
            if (p->segmentCode == PATH_SEG_LEFTOVER) ++*leftovers;
          }
          p = TraceListNext(p);
        } while (p != n->traceList);
      }
      stack.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != r);
  }
}

struct CoverCase {
  const char* name;
  double r, stepover;
  std::vector<std::vector<double>> islands;  // round islands: x, y, radius
  double cornerRadius = 0;                   // 0: loops not rounded
};

// The tool's centre along the path (its corners and points between them at
// most `step` apart), each point outside the region farther than the
// tolerance reported; *worst the farthest.
void CentreStaysIn(const ClipperLib::Paths& region, const ClipperLib::Path& path, const char* what, int* outside,
                   double* worst) {
  const double step = 20 * kTol;
  for (size_t k = 0; k < path.size(); ++k) {
    const double ax = static_cast<double>(path[k].X) / kClipperScale, ay = static_cast<double>(path[k].Y) / kClipperScale;
    const ClipperLib::IntPoint& q = path[(k + 1) % path.size()];
    const double bx = static_cast<double>(q.X) / kClipperScale, by = static_cast<double>(q.Y) / kClipperScale;
    const int parts = std::max(1, static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / step)));
    for (int i = 0; i < parts; ++i) {
      const double x = ax + (bx - ax) * i / parts, y = ay + (by - ay) * i / parts;
      if (pocketjudge::InsidePaths(region, x, y)) continue;
      const double d = pocketjudge::DistanceToPaths(region, x, y);
      if (d <= kTol) continue;
      *worst = std::max(*worst, d);
      if (++*outside == 1) ADD_FAILURE() << what << " takes the tool's centre " << d << " outside the region at (" << x << ", " << y << ")";
    }
  }
}

// The pass tree of the region judged: the discs along the loops and the
// leftover passes cover what the tool reaches from the first loop in, and
// the leftover passes keep the tool's centre in the region.
void JudgeTree(const std::vector<Trace_t*>& outlines, double r, double stepover, double cornerRadius) {
  NestRegion region(outlines);
  TraceNestNode_t* tree = nullptr;
  const double* corner = cornerRadius > 0 ? &cornerRadius : nullptr;
  ASSERT_EQ(TracePocketingOffsetRegion(1, 1, r, 1, 0, stepover, kTol, nullptr, corner, region.nest,
                                       region.nest->children, &tree),
            ERR_OK);
  ClipperLib::ClipperOffset sweep;
  sweep.ArcTolerance = kChord * kClipperScale;
  int leftovers = 0;
  AddTree(tree, &sweep, &leftovers);
  ClipperLib::Paths swept;
  sweep.Execute(swept, r * kClipperScale);
  // What the tool reaches from the first loop in: the rounding takes the
  // outline's own corners off by design.
  const ClipperLib::Paths reach = pocketjudge::RegionPaths(region.nest, kChord);
  ClipperLib::Paths outline = reach;
  outline[0] = ClipperPathOf(kChord, tree->boundary);
  if (!ClipperLib::Orientation(outline[0])) ClipperLib::ReversePath(outline[0]);
  const ClipperLib::Paths required = pocketjudge::Offset(outline, r - 2 * kTol, kChord);
  const ClipperLib::Paths left = pocketjudge::Difference(required, swept);
  for (const ClipperLib::Path& p : left) {
    double x = 0, y = 0;
    pocketjudge::MeanPoint(p, &x, &y);
    ADD_FAILURE() << "left uncut: " << std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) << " at ("
                  << x << ", " << y << "), " << leftovers << " leftover passes";
  }
  // Every leftover pass hung on a loop.
  int outside = 0;
  double worst = 0;
  std::vector<const TraceNestNode_t*> stack{tree};
  while (!stack.empty()) {
    const TraceNestNode_t* ring = stack.back();
    stack.pop_back();
    if (ring == nullptr) continue;
    const TraceNestNode_t* n = ring;
    do {
      if (n->traceList != nullptr) {
        const TraceListNode_t* p = n->traceList;
        do {
          if (p->segmentCode == PATH_SEG_LEFTOVER && p->trace != nullptr && p->trace->nodes != nullptr)
            CentreStaysIn(reach, CentrePath(p->trace), "a leftover pass", &outside, &worst);
          p = TraceListNext(p);
        } while (p != n->traceList);
      }
      stack.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != ring);
  }
  EXPECT_EQ(outside, 0) << "worst " << worst;
  TraceNestFreeAll(&tree);
}

TEST(PocketLeftoverCoverage, LoopsAndLeftoversCoverWhatTheToolReaches) {
  // The offsets run through the islands they meet; the loops follow the
  // islands' outlines instead, farther from the loop before.
  const CoverCase cases[] = {
      {"island near the wall", 2, 3.5, {{9.3, 8.1, 3.2}}},
      {"island near the wall, small stepover", 2, 2.6, {{7.7, 6.4, 2.5}}},
      {"islands near each other", 2, 3.2, {{12, 12, 3}, {19.5, 13.1, 2.6}, {15.2, 20.4, 2.2}}},
      {"islands closer than the tool", 2.5, 4.2, {{10, 15, 3}, {16.6, 15.4, 3}, {23.1, 14.2, 3}, {30, 15.8, 2.4}}},
      // Rounded loops cut less in their corners than the sharp offsets.
      {"rounded loops, stepover 1.5 r", 2, 3, {}, 4},
      {"rounded loops, stepover 1.8 r", 2, 3.6, {}, 2},
  };
  for (const CoverCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Trace_t*> outlines{pocketshapes::Rectangle(0, 0, 40, 30)};
    for (const std::vector<double>& i : k.islands) outlines.push_back(pocketshapes::ClockwiseCircle(i[0], i[1], i[2]));
    JudgeTree(outlines, k.r, k.stepover, k.cornerRadius);
  }
}

// Round islands placed at random without touching: `nearWall` of them
// nearer a wall than the tool's diameter, the rest anywhere, each at least
// `gap` from the others and the walls.
std::vector<std::vector<double>> PlaceIslands(std::mt19937& rng, double w, double h, double r, int nearWall, int count,
                                              double rmin, double rmax, double gap) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<double>> out;
  for (int tries = 0; static_cast<int>(out.size()) < count && tries < 4000; ++tries) {
    const double ri = rmin + (rmax - rmin) * u(rng);
    double x = ri + gap + (w - 2 * (ri + gap)) * u(rng), y = ri + gap + (h - 2 * (ri + gap)) * u(rng);
    if (static_cast<int>(out.size()) < nearWall) {
      // Pushed to one wall, closer to it than the tool's width.
      const double off = ri + gap + 2 * r * u(rng);
      switch (static_cast<int>(u(rng) * 4)) {
        case 0: x = off; break;
        case 1: x = w - off; break;
        case 2: y = off; break;
        default: y = h - off; break;
      }
    }
    bool clear = x - ri >= gap && y - ri >= gap && w - x - ri >= gap && h - y - ri >= gap;
    for (const std::vector<double>& o : out)
      clear = clear && std::hypot(x - o[0], y - o[1]) >= ri + o[2] + gap;
    if (clear) out.push_back({x, y, ri});
  }
  return out;
}

TEST(PocketLeftoverCoverage, GeneratedIslandsOnWallsAndNearEachOther) {
  // From seed 3 on: the first case run under the sanitizers too is one
  // whose stock the leftovers measured against the plain offsets left.
  const int first = 3, cases = testsupport::JudgeCases(4, 2);
  for (int seed = first; seed < first + cases; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> u(0, 1);
    const double r = 1.5 + 1.5 * u(rng);
    const double stepover = (0.5 + 0.45 * u(rng)) * 2 * r;
    const double w = 35 + 15 * u(rng), h = 25 + 10 * u(rng);
    // Even seeds: a few islands on the walls; odd seeds: many small
    // islands, closer to each other than the tool's width.
    const bool many = seed % 2 != 0;
    const std::vector<std::vector<double>> islands =
        many ? PlaceIslands(rng, w, h, r, 4, 20, 0.6, 1.8, 0.3) : PlaceIslands(rng, w, h, r, 4, 5, 2, 4, 0.3);
    const double corner = seed % 3 == 0 ? stepover / 2 : 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": r " + std::to_string(r) + ", stepover " + std::to_string(stepover) +
                 ", " + std::to_string(islands.size()) + " islands" + (corner > 0 ? ", rounded loops" : ""));
    std::vector<Trace_t*> outlines{pocketshapes::Rectangle(0, 0, w, h)};
    for (const std::vector<double>& i : islands) outlines.push_back(pocketshapes::ClockwiseCircle(i[0], i[1], i[2]));
    JudgeTree(outlines, r, stepover, corner);
  }
}

}  // namespace
