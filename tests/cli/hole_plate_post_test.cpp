// Holes milled in a plate 12 deep, each driver's operation written as CL
// text with its helices kept as HELIX statements (spirals as their moves),
// posted with the LinuxCNC example definition and read back by LinuxCNC's
// interpreter. The machine's moves are judged with Clipper as a machinist
// would: rapids at the clearance plane, links between holes above the
// plate, no cut into the plate around or between the holes, a pocketed
// hole cleared to its wall, a profiled hole's wall reached all around, and
// each kept helix one arc of the interpreter's whose turns descend one
// pitch each.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_writer.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kHalfUnit = 0.5e-4;
constexpr double kTol = 1e-3;
constexpr double kClearance = 25.0;
constexpr double kToolRadius = 4.0;
constexpr double kDepth = 12.0;
constexpr double kPitch = 1.5;

struct PlateHole {
  double x, y, r;
};
// The plate's holes: two Ø20 to pocket, one Ø16 to profile, one Ø20 to
// thread M20x1.5.
constexpr PlateHole kPocketA{25, 30, 10}, kPocketB{55, 30, 10}, kProfiled{85, 30, 8}, kThreaded{115, 30, 10};
const std::vector<PlateHole> kPlateHoles{kPocketA, kPocketB, kProfiled, kThreaded};

ClipperLib::Paths Disc(const PlateHole& h, double grow) {
  Trace_t* t = TwoArcCircleTrace(h.x, h.y, h.r + grow, 0);
  ClipperLib::Paths out{ClipperPathOf(kTol / 4, t)};
  RingDestroy(&t);
  if (!ClipperLib::Orientation(out[0])) ClipperLib::ReversePath(out[0]);
  return out;
}

ClipperLib::Paths Discs(const std::vector<PlateHole>& holes, double grow) {
  ClipperLib::Paths all;
  for (const PlateHole& h : holes) {
    const ClipperLib::Paths d = Disc(h, grow);
    all.insert(all.end(), d.begin(), d.end());
  }
  return pocketjudge::Offset(all, 0.0, kTol / 4);  // one union
}

// The plate around the holes: its box less every hole.
ClipperLib::Paths PlateMaterial() {
  const ClipperLib::Paths box{{ClipperPoint(-20, -20), ClipperPoint(150, -20), ClipperPoint(150, 80),
                               ClipperPoint(-20, 80)}};
  return pocketjudge::Difference(box, Discs(kPlateHoles, 1e-3));
}

struct HoleMillJob : toolpathjudge::PostedMillJob {
  TraceListNode_t* curves = nullptr;
  HoleMillJob(const char* name, const MillSize& dims) : PostedMillJob("PLATE", name, dims, kTol, kClearance) {
    MopSetHoleOperationDepth(&global, kDepth);
    global.flatRegionSwitch = 1;  // diameters from the curves
    global.stepType = 2;
    global.stepPercentDia = 40.0;
    global.stepDownType = 1;
    global.stepDownDist = 4.0;
    global.lineMode = 1;  // a finish circle on every level
    const int32_t given = 1;
    const double pitch = kPitch, diameter = 4.0, approach = 1.0;
    std::memcpy(reinterpret_cast<uint8_t*>(&engage) + kMopHelixPitchGivenAt, &given, sizeof given);
    std::memcpy(reinterpret_cast<uint8_t*>(&engage) + kMopHelixPitchAt, &pitch, sizeof pitch);
    std::memcpy(reinterpret_cast<uint8_t*>(&engage) + kMopPocketApproachHeightAt, &approach, sizeof approach);
    MopSetHelixDiameter(&engage, diameter);
  }
  ~HoleMillJob() { TraceFreeList(&curves); }
  void Add(const PlateHole& h) { ASSERT_EQ(TraceListAppend(TwoArcCircleTrace(h.x, h.y, h.r, 0), &curves), ERR_OK); }
  bool Machine(std::vector<posting_test::CanonMove>* moves, bool* ran) {
    moves->clear();
    *ran = false;
    testsupport::ScratchDir dir;
    std::string canon;
    if (!toolpathjudge::PostAndInterpret(op, dir.path(), &canon, CLS_WRITE_HELICES)) return false;
    if (!posting_test::Rs274Installed()) return false;
    *ran = true;
    EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
    EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon;
    *moves = posting_test::CanonMoves(canon);
    return true;
  }
};

MillSize Mill() {
  MillSize dims;
  dims.diameter = 2 * kToolRadius;
  dims.flute = 30;
  dims.total = 60;
  return dims;
}

// What every operation on the plate keeps to: rapids at the clearance
// plane, feeds that cross between holes above the plate, no cut into the
// plate around the holes.
void JudgeSafe(const std::vector<posting_test::CanonMove>& moves, const std::vector<PlateHole>& holes) {
  const auto holeOf = [&](const posting_test::CanonPoint& p) {
    for (size_t i = 0; i < holes.size(); ++i)
      if (std::hypot(p.x - holes[i].x, p.y - holes[i].y) < holes[i].r + kTol) return static_cast<int>(i);
    return -1;
  };
  int feeds = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kClearance - kHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
      continue;
    }
    ++feeds;
    EXPECT_GE(m.end.z, -kDepth - kHalfUnit) << m.end.x << " " << m.end.y;
    const int from = holeOf(m.start), to = holeOf(m.end);
    if (from != to) {
      EXPECT_GE(std::fmin(m.start.z, m.end.z), -kHalfUnit)
          << "feed between holes from " << m.start.x << " " << m.start.y << " " << m.start.z << " to " << m.end.x
          << " " << m.end.y << " " << m.end.z;
    }
  }
  EXPECT_GE(feeds, 2);
  const ClipperLib::Paths swept = toolpathjudge::SweptArea(toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(moves, -kHalfUnit)),
                                                           kToolRadius);
  EXPECT_LT(toolpathjudge::IntrusionArea(swept, PlateMaterial()), 1e-6);
}

TEST(HolePlatePost, PocketedHolesAreClearedToTheirWallsAndNoFurther) {
  HoleMillJob job("POCKET", Mill());
  job.Add(kPocketA);
  job.Add(kPocketB);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(Path2AxisHolePocket(nullptr, nullptr, nullptr, nullptr, job.mill.get(), &job.global, &job.engage,
                                &job.clearance, &setup, job.curves, nullptr, job.op.doc.get()),
            ERR_OK);
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  const bool posted = job.Machine(&moves, &ran);
  if (!ran) {
    if (posted) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    return;
  }
  JudgeSafe(moves, kPlateHoles);
  // At the last level each disc is cleared; nothing leaves it.
  const ClipperLib::Paths bottom = toolpathjudge::SweptArea(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(moves, -kDepth + kHalfUnit)), kToolRadius);
  for (const PlateHole& h : {kPocketA, kPocketB}) {
    SCOPED_TRACE(h.x);
    const ClipperLib::Paths left = toolpathjudge::Uncovered(Disc(h, 0.0), bottom, kTol);
    EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered pieces: " << left.size();
  }
  // Every helix: one arc of a whole number of turns at the helix radius,
  // one pitch down a turn.
  int helices = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.arc || std::fabs(m.end.z - m.start.z) < kHalfUnit) continue;
    ++helices;
    EXPECT_NEAR(std::hypot(m.start.x - m.centre.x, m.start.y - m.centre.y), 2.0, 1e-3);
    EXPECT_LT(m.end.z, m.start.z);
    EXPECT_LE((m.start.z - m.end.z) / m.turns, kPitch + 1e-4);
  }
  EXPECT_EQ(helices, 2 * 3);  // three levels a hole
}

TEST(HolePlatePost, AProfiledHoleHasItsWallReachedAllAround) {
  HoleMillJob job("PROFILE", Mill());
  job.Add(kProfiled);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(Path2AxisHoleProfile(nullptr, nullptr, nullptr, nullptr, job.mill.get(), &job.global, &job.engage,
                                 &job.clearance, &setup, job.curves, nullptr, job.op.doc.get()),
            ERR_OK);
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  const bool posted = job.Machine(&moves, &ran);
  if (!ran) {
    if (posted) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    return;
  }
  JudgeSafe(moves, kPlateHoles);
  // The band the tool sweeps along the wall at the bottom is the ring from
  // the wall in by the tool's diameter.
  const ClipperLib::Paths bottom = toolpathjudge::SweptArea(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(moves, -kDepth + kHalfUnit)), kToolRadius);
  const ClipperLib::Paths ring =
      pocketjudge::Difference(Disc(kProfiled, 0.0), Disc({kProfiled.x, kProfiled.y, kProfiled.r - 2 * kToolRadius}, 0));
  const ClipperLib::Paths left = toolpathjudge::Uncovered(ring, bottom, kTol);
  EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered pieces: " << left.size();
  // One helix along the wall: 8 turns of 1.5 over the 12.
  int helices = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.arc || std::fabs(m.end.z - m.start.z) < kHalfUnit) continue;
    ++helices;
    EXPECT_NEAR(std::hypot(m.start.x - m.centre.x, m.start.y - m.centre.y), kProfiled.r - kToolRadius, 1e-3);
    EXPECT_NEAR(m.start.z - m.end.z, kDepth, 1e-3);
    EXPECT_EQ(m.turns, 8);
  }
  EXPECT_EQ(helices, 1);
}

TEST(HolePlatePost, AThreadIsOneHelixOfThePitchReachingTheThreadDiameter) {
  HoleMillJob job("THREAD", Mill());
  job.global.roughDepth = 2 * kThreaded.r;  // the thread diameter
  const int32_t turns = 1, sense = 1, given = 1;
  const double pitch = kPitch;
  std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + kMopThreadTurnsAt, &turns, sizeof turns);
  std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + kMopThreadSenseAt, &sense, sizeof sense);
  std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + kMopThreadPitchGivenAt, &given, sizeof given);
  std::memcpy(reinterpret_cast<uint8_t*>(&job.global) + kMopThreadPitchAt, &pitch, sizeof pitch);
  job.engage.engageType = 5;
  job.engage.retractType = 5;
  job.engage.engageDistance = 2.0;  // lead offset: arcs of radius 4 inside the pass circle
  Trace_t* centre = nullptr;
  const Vec3_t at{kThreaded.x, kThreaded.y, 0};
  ASSERT_EQ(TraceAddPoint(&at, &centre), ERR_OK);
  ASSERT_EQ(TraceListAppend(centre, &job.curves), ERR_OK);
  ASSERT_EQ(Path2AxisThreadMill(nullptr, nullptr, nullptr, nullptr, job.mill.get(), &job.global, &job.engage,
                                &job.clearance, job.curves, nullptr, job.op.doc.get()),
            ERR_OK);
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  const bool posted = job.Machine(&moves, &ran);
  if (!ran) {
    if (posted) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    return;
  }
  JudgeSafe(moves, kPlateHoles);
  const double passRadius = kThreaded.r - kToolRadius;
  int helices = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.arc || std::fabs(m.end.z - m.start.z) < kHalfUnit) continue;
    ++helices;
    // Sense 1, direction 0: counter-clockwise, down the hole.
    EXPECT_EQ(m.turn, 1);
    EXPECT_LT(m.end.z, m.start.z);
    EXPECT_NEAR((m.start.z - m.end.z) / m.turns, kPitch, 1e-4);
    EXPECT_NEAR(std::hypot(m.start.x - m.centre.x, m.start.y - m.centre.y), passRadius, 1e-4);
    EXPECT_NEAR(std::hypot(m.end.x - m.centre.x, m.end.y - m.centre.y), passRadius, 1e-4);
    const double reach = std::hypot(m.centre.x - kThreaded.x, m.centre.y - kThreaded.y) + passRadius + kToolRadius;
    EXPECT_NEAR(reach, kThreaded.r, 1e-3);
  }
  EXPECT_EQ(helices, 1);
}

}  // namespace
