// Wave-front pocketing judged as a machinist judges it, knowing nothing of
// the code: pockets P (a rectangle, an L, a rectangle with an island, a star
// with three islands) are given as their tool-centre regions C (P's walls
// offset inward and its islands outward by R + allowance, Clipper); the
// passes are walked as the tool runs them:
//   - no tool centre leaves C by more than the tolerance;
//   - what the tool reaches (C grown by R) is swept but for corner remnants
//     narrower than a disc of one stepover (the widest stripe left);
//   - the radial engagement of each front, the area it sweeps that the
//     moves before it had not (Clipper) over the length of its outer edge
//     (the front's length x (K + R) / K for a front of radius K), stays at
//     most 1.2 stepovers, but on the first turn of the opening spiral.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWjTol = 0.01;
constexpr double kWjRadius = 5;      // the tool's radius R (D = 10)
constexpr double kWjAllowance = 0.5;
constexpr double kWjStepover = 3;    // 30 % of D
constexpr double kWjEngagement = 1.2;
constexpr int32_t kWjSpiralCode = 119;

struct WjShape {
  const char* name;
  PointRun outline;
  std::vector<PointRun> islands;
};

PointRun WjRectangle(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

PointRun WjCircle(double cx, double cy, double r) {
  PointRun out;
  for (int i = 0; i < 64; ++i) out.push_back({cx + r * std::cos(M_PI * i / 32), cy + r * std::sin(M_PI * i / 32), 0});
  return out;
}

std::vector<WjShape> WjShapes() {
  PointRun star;
  for (int i = 0; i < 10; ++i) {
    const double a = M_PI * i / 5 + 0.1, r = i % 2 == 0 ? 80 : 48;
    star.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  std::vector<PointRun> starIslands;
  for (int i = 0; i < 3; ++i) {
    const double a = 2 * M_PI * i / 3 + 0.4;
    starIslands.push_back(WjCircle(24 * std::cos(a), 24 * std::sin(a), 5));
  }
  return {
      {"rectangle", WjRectangle(0, 0, 120, 70), {}},
      {"L", {{0, 0, 0}, {120, 0, 0}, {120, 45, 0}, {55, 45, 0}, {55, 100, 0}, {0, 100, 0}}, {}},
      {"rectangle with an island", WjRectangle(0, 0, 120, 80), {WjRectangle(50, 30, 75, 50)}},
      {"star with three islands", star, starIslands},
  };
}

ClipperLib::Path WjPath(const PointRun& run) {
  ClipperLib::Path p;
  for (const Vec3_t& v : run) p.push_back(ClipperPoint(v.x, v.y));
  return p;
}

// The tool-centre region of the pocket as a region tree: its outer paths
// counter-clockwise with the holes inside each as islands.
TraceNestNode_t* WjCentreRegion(const WjShape& shape) {
  ClipperLib::Paths pocket{WjPath(shape.outline)};
  if (!ClipperLib::Orientation(pocket[0])) ClipperLib::ReversePath(pocket[0]);
  for (const PointRun& island : shape.islands) {
    pocket.push_back(WjPath(island));
    if (ClipperLib::Orientation(pocket.back())) ClipperLib::ReversePath(pocket.back());
  }
  const ClipperLib::Paths centres = pocketjudge::Offset(pocket, -(kWjRadius + kWjAllowance), kWjTol);
  TraceListNode_t* list = nullptr;
  for (const ClipperLib::Path& p : centres) {
    PointRun run;
    for (const ClipperLib::IntPoint& q : p) {
      run.push_back({static_cast<double>(q.X) / kClipperScale, static_cast<double>(q.Y) / kClipperScale, 0});
    }
    run.push_back(run.front());
    EXPECT_EQ(TraceListAppend(PolylineTrace(run), &list), ERR_OK);
  }
  TraceNestNode_t* nest = nullptr;
  EXPECT_EQ(TraceNestFromList(list, &nest), ERR_OK);
  EXPECT_EQ(TraceNestBuild(&nest), ERR_OK);
  EXPECT_EQ(TraceNestOrient(nest), ERR_OK);
  // The nest owns the traces from here on.
  TraceListNode_t* n = list;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != list);
  TraceFreeList(&list);
  return nest;
}

double WjArcAngle(const Vec3_t& a, const Vec3_t& m, const Vec3_t& b, Vec3_t* centre, double* radius) {
  const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
  if (std::fabs(d) < 1e-12) return 0;
  const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
  *centre = {(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
             (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d, 0};
  *radius = std::hypot(a.x - centre->x, a.y - centre->y);
  const double t0 = std::atan2(a.y - centre->y, a.x - centre->x), t1 = std::atan2(m.y - centre->y, m.x - centre->x),
               t2 = std::atan2(b.y - centre->y, b.x - centre->x);
  auto sweep = [](double from, double to) {
    double v = std::fmod(to - from, 2 * M_PI);
    if (v < 0) v += 2 * M_PI;
    return v;
  };
  // The turn from a through m to b, either way round.
  const double ccw = sweep(t0, t2);
  return sweep(t0, t1) <= ccw ? ccw : 2 * M_PI - ccw;
}

struct WjEngagement {
  int fronts = 0;  // every front past the opening wider than a stepover
  int judged = 0;  // those judged for engagement (every stride-th)
};

// The arc as points about its centre, a piece at most kWjPiece long.
constexpr double kWjPiece = 0.2;
// Chord of the swept areas: their error over a front's edge is a small
// share of a stepover.
constexpr double kWjSweepChord = 0.02;

// Every move of the groups' passes in cutting order; the arcs wider than a
// stepover (the fronts and circles) are judged for engagement against
// everything swept before them. Moves between judged arcs are swept as one
// run each.
WjEngagement WjJudgeEngagement(const TraceListListNode_t* groups, int stride) {
  WjEngagement res;
  ClipperLib::Paths swept;
  std::vector<PointRun> pending;
  int arcs = 0;
  for (const TraceListNode_t* p : patternpasses::PassNodes(groups)) {
    double spiralTurn = 0;
    PointRun run;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(p->trace, &cursor, &s)) {
      if (!TraceSegmentIsArc(&s)) {
        if (run.empty()) run.push_back(TraceVertexPos(s.vertex[0]));
        run.push_back(TraceVertexPos(s.vertex[1]));
        continue;
      }
      const Vec3_t a = TraceVertexPos(s.vertex[0]), m = TraceVertexPos(s.vertex[1]), b = TraceVertexPos(s.vertex[2]);
      Vec3_t c{};
      double k = 0;
      const double angle = WjArcAngle(a, m, b, &c, &k);
      const int count = std::max(2, static_cast<int>(std::ceil(angle * k / kWjPiece)));
      const double t0 = std::atan2(a.y - c.y, a.x - c.x);
      // Counter-clockwise when the mid point lies right of the chord.
      const double turn = (m.x - a.x) * (b.y - a.y) - (m.y - a.y) * (b.x - a.x) > 0 ? 1 : -1;
      PointRun piece;
      for (int i = 0; i <= count; ++i) {
        const double t = t0 + turn * angle * i / count;
        piece.push_back({c.x + k * std::cos(t), c.y + k * std::sin(t), 0});
      }
      const bool opening = p->segmentCode == kWjSpiralCode && spiralTurn < 2 * M_PI;
      if (p->segmentCode == kWjSpiralCode) spiralTurn += angle;
      const bool front = !opening && k > kWjStepover + kWjTol;
      if (front) ++res.fronts;
      if (front && (arcs++ % stride) == 0) {
        if (!run.empty()) pending.push_back(run);
        run.clear();
        if (!pending.empty()) {
          swept = pocketjudge::Clip(ClipperLib::ctUnion, swept,
                                    patternpasses::SweptArea(pending, kWjRadius, kWjSweepChord));
          pending.clear();
        }
        const ClipperLib::Paths sweep = patternpasses::SweptArea({piece}, kWjRadius, kWjSweepChord);
        const double fresh = pocketjudge::Area(pocketjudge::Difference(sweep, swept));
        const double engagement = fresh / (angle * (k + kWjRadius));
        ++res.judged;
        EXPECT_LE(engagement, kWjEngagement * kWjStepover)
            << "arc of radius " << k << " about (" << c.x << ", " << c.y << ")";
      }
      if (run.empty()) {
        run = piece;
      } else {
        run.insert(run.end(), piece.begin() + 1, piece.end());
      }
    }
    if (!run.empty()) pending.push_back(run);
  }
  return res;
}

TEST(WaveFrontPocketJudge, ShapesAreClearedWithinTheirWallsAtBoundedEngagement) {
  for (const WjShape& shape : WjShapes()) {
    SCOPED_TRACE(shape.name);
    TraceNestNode_t* tree = WjCentreRegion(shape);
    ASSERT_NE(tree, nullptr);
    for (const int32_t word : {0, 1}) {
      SCOPED_TRACE(word);
      ASSERT_EQ(WaveFrontPocket(kWjTol, 0, word, 0, kWjStepover, nullptr, nullptr, tree), ERR_OK);
      // Under the sanitizers the directions share the judges: the raster
      // for one, the engagement for the other.
      const bool raster = testsupport::FullJudges() || word == 0;
      const TraceNestNode_t* region = tree;
      do {
        ASSERT_NE(region->traceLists, nullptr);
        if (raster) {
          const pocketjudge::Verdict v = pocketjudge::Judge(region, kWjRadius, kWjTol, 0.5);
          EXPECT_EQ(v.centresOutside(), 0) << "deepest " << v.deepestOutside;
          EXPECT_LE(v.largestSpike, 2 * kWjStepover);
        }
        // The two directions mirror each other's fronts: one is judged for
        // engagement.
        if (word == 1) {
          const WjEngagement e = WjJudgeEngagement(region->traceLists, testsupport::JudgeStride());
          EXPECT_GT(e.fronts, 5);
          EXPECT_GT(e.judged, 0);
        }
        region = TraceNestNext(region);
      } while (region != tree);
      // The next direction starts from clean regions.
      region = tree;
      do {
        TraceNestNode_t* r = const_cast<TraceNestNode_t*>(region);
        TraceListListFree(&r->traceLists);
        region = TraceNestNext(region);
      } while (region != tree);
    }
    TraceNestFreeAll(&tree);
  }
}

}  // namespace
