// Several parts profiled in one operation by the profile driver from curves
// when they stand nearer each other than the tool's diameter, and concave
// contours profiled with arc leads; written as CL text, posted with the
// LinuxCNC example definition and run through LinuxCNC's interpreter. The
// machine's moves are judged as a machinist would
// (tests/support/toolpath_judge.h): no cut, lead included, comes nearer any
// part of the operation than the tool radius plus the allowance, measured
// along every move; the wall band the tool can reach is cut at the last
// level; no bite is deeper than the step-down.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kNbTol = 1e-3;
// The example definition writes four decimals; the judges leave the tool a
// thousandth (the tolerance and that rounding).
constexpr double kNbSlack = 1e-3;
constexpr double kNbClearance = 25.0;
constexpr double kNbChord = 1e-3;
constexpr double kNbCoarse = 5e-3;

// How a profile job is set.
struct NbSettings {
  double radius = 4.0;
  double allowance = 0.5;
  double passWidth = 3.2;  // two passes a step apart
  int32_t leadIn = 0;      // engage type: 0 none, 4 line, 5 arc
  int32_t leadOut = 0;     // retract type: 0 none, 4 line, 5 arc
  double leadRadius = 1.8;
  double leadLength = 3.0;
  double depth = 6.0;
  double stepDown = 2.0;
};

using NbVerdict = toolpathjudge::PostedVerdict;

// A CCW closed trace of the points.
Trace_t* NbTrace(const PointRun& run) { return PolylineTrace(run); }

PointRun NbRect(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// A polygon of n sides about the centre, counter-clockwise (a circle at the
// judges' chord when n is large).
PointRun NbCircle(double cx, double cy, double r, int n) {
  PointRun out;
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return out;
}

// Gear teeth about the centre: n teeth between the root and tip radii,
// counter-clockwise (a point at the root, the tip, the tip, the root).
PointRun NbGear(double cx, double cy, int n, double root, double tip) {
  PointRun out;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, w = 2 * M_PI / n;
    const double as[4] = {a, a + 0.3 * w, a + 0.5 * w, a + 0.8 * w};
    const double rs[4] = {root, tip, tip, root};
    for (int k = 0; k < 4; ++k) out.push_back({cx + rs[k] * std::cos(as[k]), cy + rs[k] * std::sin(as[k]), 0});
  }
  out.push_back(out.front());
  return out;
}

ClipperLib::Path NbPath(const PointRun& run) {
  ClipperLib::Path p;
  for (size_t i = 0; i + 1 < run.size(); ++i) p.push_back(ClipperPoint(run[i].x, run[i].y));
  if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
  return p;
}

// The parts profiled outside with the settings, posted and interpreted;
// the approach of every cut to the parts, the bites and (with coverage)
// what the last level leaves of the wall band the tool can reach: the band
// 2R wide beyond the allowance, less what lies between parts too near for
// the tool.
NbVerdict ProfileParts(const std::vector<PointRun>& parts, const NbSettings& s, bool coverage) {
  NbVerdict v;
  MillSize dims;
  dims.diameter = 2 * s.radius;
  dims.flute = 20;
  dims.total = 50;
  toolpathjudge::PostedMillJob job("PARTS", "PROFILE", dims, kNbTol, kNbClearance);
  MopGlobalParams_t& g = job.global;
  g.stock = s.allowance;
  g.cutDirection = 0;  // the counter-clockwise contours run clockwise: passes off the parts
  g.orderingSwitch = 1;
  g.stepDownDist = s.stepDown;
  g.roughDepth = s.depth;
  std::memcpy(reinterpret_cast<uint8_t*>(&g) + kMopRoughWidthAt, &s.passWidth, sizeof(double));
  std::memcpy(reinterpret_cast<uint8_t*>(&g) + kMopRoughStepAt, &s.passWidth, sizeof(double));
  if (s.leadIn != 0) {
    job.engage.entryMode = 1;
    job.engage.engageType = s.leadIn;
    job.engage.engageRadius = s.leadRadius;
    job.engage.engageLength = s.leadLength;
  }
  if (s.leadOut != 0) {
    job.engage.exitMode = 1;
    job.engage.retractType = s.leadOut;
    job.engage.retractRadius = s.leadRadius;
    job.engage.retractLength = s.leadLength;
  }
  TraceListNode_t* contours = nullptr;
  for (const PointRun& p : parts) EXPECT_EQ(TraceListAppend(NbTrace(p), &contours), ERR_OK);
  ProjSetup_t* setup = nullptr;
  v.rc = Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, job.mill.get(), &g, &job.engage, &job.clearance,
                          &setup, contours, nullptr, job.op.doc.get());
  TraceFreeList(&contours);
  if (v.rc != ERR_OK) return v;
  if (!job.Machine(&v.moves, &v.ran)) return v;

  ClipperLib::Paths material;
  for (const PointRun& p : parts) material.push_back(NbPath(p));
  material = pocketjudge::Clip(ClipperLib::ctUnion, material, {});
  const double kept = s.radius + s.allowance;
  v.approach = toolpathjudge::MaterialApproach(v.moves, material, kept + 1.0, 0.0);
  v.deepestBite = toolpathjudge::DeepestBite(v.moves, 0.0, 1e-4);
  if (coverage) {
    const ClipperLib::Paths grown = pocketjudge::Offset(material, s.allowance, kNbChord);
    const ClipperLib::Paths reach = pocketjudge::Offset(grown, 2 * s.radius, kNbChord);
    // Where the tool's disc fits off the parts: the room around them
    // opened by the radius.
    const ClipperLib::Paths room = pocketjudge::Difference(pocketjudge::Offset(reach, 2 * s.radius, kNbChord), grown);
    const ClipperLib::Paths fits =
        pocketjudge::Offset(pocketjudge::Offset(room, -s.radius, kNbChord), s.radius, kNbChord);
    const ClipperLib::Paths band = pocketjudge::Clip(ClipperLib::ctIntersection,
                                                     toolpathjudge::WallBand(material, s.allowance, s.radius, kNbTol),
                                                     fits);
    // Swept coarsely (chords and round ends within kNbCoarse of the true
    // ones), and slivers of twice that forgiven.
    const ClipperLib::Paths swept = toolpathjudge::SweptArea(
        toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(v.moves, -s.depth + 1e-4, kNbCoarse)), s.radius,
        kNbCoarse);
    const ClipperLib::Paths left = toolpathjudge::Uncovered(band, swept, 2 * kNbCoarse);
    toolpathjudge::NoteLeft(left, &v);
  }
  return v;
}

// ---- Parts nearer each other than the tool ----------------------------------------

TEST(ProfileNeighboursPost, PassesOfEachPartKeepClearOfTheOther) {
  // A square 40 x 30 and a circle of radius 15 with 5 mm between them, a
  // tool of 8, two passes each: the square's passes would run through the
  // circle and the circle's through the square. With and without leads,
  // in either order.
  const PointRun square = NbRect(0, 0, 40, 30);
  const PointRun circle = NbCircle(60, 15, 15, 360);
  for (int leads = 0; leads < 2; ++leads) {
    for (int order = 0; order < 2; ++order) {
      SCOPED_TRACE("leads " + std::to_string(leads) + ", order " + std::to_string(order));
      NbSettings s;
      s.depth = 4.0;
      if (leads != 0) {
        s.leadIn = 5;
        s.leadOut = 5;
      }
      const std::vector<PointRun> parts =
          order == 0 ? std::vector<PointRun>{square, circle} : std::vector<PointRun>{circle, square};
      const NbVerdict v = ProfileParts(parts, s, true);
      ASSERT_EQ(v.rc, ERR_OK);
      if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
      EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kNbSlack));
      EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
      EXPECT_LT(v.leftArea, 1e-6);
    }
  }
}

// A square of side a about (cx, cy) turned by the angle, counter-clockwise.
PointRun NbTurnedSquare(double cx, double cy, double a, double degrees) {
  PointRun out;
  for (int i = 0; i <= 4; ++i) {
    const double t = degrees * M_PI / 180 + M_PI / 4 + (i % 4) * M_PI / 2;
    out.push_back({cx + a / std::sqrt(2.0) * std::cos(t), cy + a / std::sqrt(2.0) * std::sin(t), 0});
  }
  return out;
}

TEST(ProfileNeighboursPost, PiecesOfAPassClippedRoundANeighbourAreNotJoinedAcrossIt) {
  // Small turned studs in a grid nearer each other than the tool's
  // diameter: the outer pass of each stud is clipped where it would run
  // into its neighbours' clearance, and two pieces whose ends lie within
  // one and a half steps were joined by a straight feed that cut the
  // corner of the neighbour between them.
  const struct {
    double pitch, side, turn;
  } cases[] = {{9.0, 1.2, 30.0}, {9.4, 1.3, 35.0}, {8.8, 1.35, 25.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("pitch " + std::to_string(c.pitch) + ", side " + std::to_string(c.side) + ", turned " +
                 std::to_string(c.turn));
    std::vector<PointRun> studs;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) studs.push_back(NbTurnedSquare(i * c.pitch, j * c.pitch, c.side, c.turn + 7 * (i + 2 * j)));
    }
    NbSettings s;
    s.radius = 2.8;
    s.allowance = 0.3;
    s.passWidth = 0.6 * s.radius;
    s.depth = 4.0;
    const NbVerdict v = ProfileParts(studs, s, false);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kNbSlack));
    EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
  }
}

// ---- Leads on concave contours -----------------------------------------------------

TEST(ProfileNeighboursPost, ArcLeadsKeepTheAllowanceOnFineTeeth) {
  // A gear of 300 teeth (root 95, tip 98) profiled outside with arc leads
  // of radius 1.8, tool of 6, two passes: the pass runs over the teeth, and
  // an arc leaving it swings toward the next tooth's tip. With the
  // allowance 0.3, and 0 (where the lead marks the part).
  // One level: the lead-out of the last level is the one that swings in.
  const double allowances[] = {0.3, 0.0};
  for (int k = 0; k < testsupport::JudgeCases(2, 1); ++k) {
    const double allowance = allowances[k];
    SCOPED_TRACE(allowance);
    NbSettings s;
    s.depth = 2.0;
    s.radius = 3.0;
    s.allowance = allowance;
    s.passWidth = 2.0;
    s.leadIn = 5;
    s.leadOut = 5;
    s.leadRadius = 1.8;
    const NbVerdict v = ProfileParts({NbGear(0, 0, 300, 95, 98)}, s, false);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kNbSlack));
    // The leads are still there: the last cut of the last level leaves the
    // pass, away from the part (a lead of at least a quarter of its radius).
    const posting_test::CanonMove* out = nullptr;
    for (const posting_test::CanonMove& m : v.moves) {
      if (m.feed && std::fabs(m.end.z + s.depth) < 1e-4 && std::fabs(m.start.z + s.depth) < 1e-4) out = &m;
    }
    ASSERT_NE(out, nullptr);
    const ClipperLib::Paths gear{NbPath(NbGear(0, 0, 300, 95, 98))};
    EXPECT_GT(pocketjudge::DistanceToPaths(gear, out->end.x, out->end.y),
              pocketjudge::DistanceToPaths(gear, out->start.x, out->start.y) + s.leadRadius / 8);
  }
}

// ---- Generated parts -------------------------------------------------------------

// Two to four parts in a row, rectangles and discs of random sizes, each
// the gap from the one before it (a gap less than the tool's diameter, or
// less than the tool plus both allowances, most of the time).
std::vector<PointRun> NbGeneratedRow(std::mt19937& rng, double radius) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int count = 2 + static_cast<int>(3 * u(rng)) % 3;
  std::vector<PointRun> parts;
  double x = 0.0;
  for (int i = 0; i < count; ++i) {
    const double size = 12 + 18 * u(rng), y = 10 * u(rng) - 5;
    if (u(rng) < 0.5) {
      parts.push_back(NbRect(x, y, x + size, y + size * (0.6 + 0.6 * u(rng))));
    } else {
      parts.push_back(NbCircle(x + size / 2, y + size / 2, size / 2, 180));
    }
    x += size + 2 * radius * (0.2 + 1.0 * u(rng));
  }
  return parts;
}

int NbGeneratedCount() { return testsupport::JudgeCases(10, 2); }

TEST(ProfileNeighboursPost, GeneratedRowsAndToothedPartsKeepClearWithEveryLead) {
  // Rows of parts nearer each other than the tool (either order of the
  // contours), and toothed parts (concave between the teeth) with arc
  // leads, one to three passes, line, arc or no leads: every cut, lead
  // included, keeps the radius plus the allowance from every part; the
  // last level takes the wall band the tool can reach; no deeper bites.
  std::mt19937 rng(1532);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < NbGeneratedCount(); ++k) {
    NbSettings s;
    s.radius = 2.0 + 3.0 * u(rng);
    s.allowance = 0.25 * (k % 3);
    s.passWidth = (k % 3) * s.radius * 0.8;
    const int32_t leads[3] = {0, 4, 5};
    s.leadIn = leads[k % 3];
    s.leadOut = leads[(k + 1) % 3];
    s.leadRadius = s.radius * (0.5 + u(rng));
    s.leadLength = s.radius * (0.5 + u(rng));
    std::vector<PointRun> parts;
    const bool toothed = k % 2 == 1;
    if (toothed) {
      parts.push_back(NbGear(0, 0, 30 + static_cast<int>(40 * u(rng)), 30, 31 + 3 * u(rng)));
      s.leadIn = s.leadOut = 5;
      s.depth = 4.0;
    } else {
      parts = NbGeneratedRow(rng, s.radius);
      if (k % 4 == 2) std::reverse(parts.begin(), parts.end());
    }
    SCOPED_TRACE("case " + std::to_string(k) + (toothed ? ": toothed" : ": row of " + std::to_string(parts.size())) +
                 ", radius " + std::to_string(s.radius) + ", allowance " + std::to_string(s.allowance) +
                 ", leads " + std::to_string(s.leadIn) + "/" + std::to_string(s.leadOut));
    const NbVerdict v = ProfileParts(parts, s, true);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kNbSlack));
    EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
    EXPECT_LT(v.leftArea, 1e-6) << "left uncut:" << v.left;
  }
}

}  // namespace
