// Valley passes as the machine runs them: a V-groove that winds (crease at
// x = 2 sin(y / 15)) and climbs (1 in 5) as a height field of 51,200
// triangles, the contact chain of a ball of radius 3 resting in it, swept
// across by a ball of radius 1: the cross passes linked in zig-zag and the
// thinned valley passes, each written with PathOutputTraceCutcom into a CL
// document, finished by PathOutputOperation, posted with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. The surface
// judge (a brute-force drop that calls nothing of the kernel's positioning)
// finds no gouge beyond the inside tolerance and the posted rounding along
// the feed moves, links included, no rapid into the part, and a pass within
// one step of every point of the small ball's double-contact line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFTraceValley.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"

namespace {

constexpr double kValleyPostTol = 0.01;
constexpr double kValleyPostBig = 3.0, kValleyPostSmall = 1.0;
constexpr double kValleyPostWidth = 0.5, kValleyPostStep = 0.5;
constexpr double kValleyPostClimb = 0.2;
constexpr double kValleyPostClearance = 30.0;
// The example definition writes four decimals.
constexpr double kValleyPostUnit = 1e-4;

double ValleyPostCrease(double y) { return 2.0 * std::sin(y / 15.0); }
double ValleyPostCreaseSlope(double y) { return 2.0 / 15.0 * std::cos(y / 15.0); }

meshtest::GeomPtr ValleyPostPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * 160 * 160 + 16);
  meshtest::AddHeightField(m.get(), 160, -20.0, 20.0, [](double x, double y) {
    return std::fabs(x - ValleyPostCrease(y)) + kValleyPostClimb * y;
  });
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

Vec3_t ValleyPostUnit(double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  return Vec3_t{x / n, y / n, z / n};
}

// The big ball resting on the two flanks, taken as the planes tangent to
// them along the crease at y (each flank is straight across x).
ContactPoint_t ValleyPostRest(double y) {
  const double c = ValleyPostCreaseSlope(y);
  const Vec3_t nA = ValleyPostUnit(-1, c - kValleyPostClimb, 1);  // flank x > crease
  const Vec3_t nB = ValleyPostUnit(1, -c - kValleyPostClimb, 1);
  const Vec3_t p{ValleyPostCrease(y), y, kValleyPostClimb * y};
  const double s = kValleyPostBig / (1 + nA.x * nB.x + nA.y * nB.y + nA.z * nB.z);
  const Vec3_t centre{p.x + s * (nA.x + nB.x), p.y + s * (nA.y + nB.y), p.z + s * (nA.z + nB.z)};
  ContactPoint_t r{};
  r.x = centre.x;
  r.y = centre.y;
  r.z = centre.z - kValleyPostBig;
  r.contactA = Vec3_t{centre.x - kValleyPostBig * nA.x, centre.y - kValleyPostBig * nA.y,
                      centre.z - kValleyPostBig * nA.z};
  r.contactB = Vec3_t{centre.x - kValleyPostBig * nB.x, centre.y - kValleyPostBig * nB.y,
                      centre.z - kValleyPostBig * nB.z};
  r.normalA = nA;
  r.normalB = nB;
  return r;
}

TraceListNode_t* ValleyPostChains() {
  Trace_t* chain = nullptr;
  EXPECT_EQ(TraceCreate(&chain), ERR_OK);
  for (double y = -12.0; y <= 12.0 + 1e-9; y += 0.5) {
    const ContactPoint_t p = ValleyPostRest(y);
    TraceVertex_t v{};
    TafScanPointWrite(&p, &v);
    EXPECT_EQ(TraceAddVertex(chain, &v), ERR_OK);
  }
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(chain, &list), ERR_OK);
  return list;
}

// XY distance from p to the segment a-b.
double ValleyPostToSegment(double px, double py, const posting_test::CanonPoint& a, const posting_test::CanonPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - a.x - t * dx, py - a.y - t * dy);
}

TEST(ValleyPassesPost, CrossAndValleyPassesOverAWindingClimbingGroove) {
  const meshtest::GeomPtr part = ValleyPostPart();
  MillSize dims;
  dims.diameter = 2 * kValleyPostSmall;
  dims.corner = kValleyPostSmall;
  dims.total = 50;
  MillSize bigDims = dims;
  bigDims.diameter = 2 * kValleyPostBig;
  bigDims.corner = kValleyPostBig;
  MToolPtr small = MakeMill(dims), big = MakeMill(bigDims);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  const surfacejudge::SurfaceJudge judge(*small, part.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kValleyPostTol, kValleyPostTol, 0.0, small.release(), part.get(),
                            &setup),
            ERR_OK);
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &positions), ERR_OK);
  TraceListNode_t* chains = ValleyPostChains();

  for (const bool valley : {false, true}) {
    SCOPED_TRACE(valley ? "valley passes, thinned" : "cross passes in zig-zag");
    TraceListListNode_t* groups = nullptr;
    const ErrorKind made =
        valley ? TafTraceValleyPasses(nullptr, big.get(), kValleyPostWidth, 0.0, chains, setup, positions, 0.0, 1,
                                      &groups)
               : TafTraceValleyCrossPasses(nullptr, big.get(), 2, kValleyPostWidth, 0.0, chains, setup, positions,
                                           kValleyPostStep, &groups);
    ASSERT_EQ(made, ERR_OK);
    ASSERT_NE(groups, nullptr);
    // The largest step along the valley: the cross passes' step, or the
    // largest gap between neighbouring valley passes (all run one way).
    double largestStep = kValleyPostStep;
    if (valley) {
      const TraceListNode_t* n = groups->traces;
      do {
        const TraceListNode_t* next = TraceListNext(n);
        if (next != groups->traces)
          largestStep = std::max(largestStep, std::fabs(TraceFirstVertex(next->trace)->y - TraceFirstVertex(n->trace)->y));
        n = next;
      } while (n != groups->traces);
    }

    testsupport::ScratchDir dir;
    ClsOperationFixture op;
    SetPostedJob("groove", valley ? "valley passes" : "cross passes", &op);
    ClsDocument_t* doc = op.doc.get();
    ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    int32_t written = 0;
    ErrorKind rc = PathOutputTraceCutcom(-1, 0, kValleyPostClearance, groups, &written, doc);
    TraceListListFree(&groups);
    MopEngageRetract_t er{};
    MopClearance_t clearance{};
    clearance.mode = 3;
    clearance.absoluteZ = kValleyPostClearance;
    if (rc == ERR_OK) rc = PathOutputOperation(nullptr, setup, &er, &clearance, kValleyPostClearance, doc);
    ASSERT_EQ(rc, ERR_OK);
    EXPECT_GT(written, 5);
    const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
    ASSERT_NE(tool, nullptr);
    std::string canon;
    ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
    if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos);
    const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
    ASSERT_GT(moves.size(), 50u);

    // Feed moves, links included: no gouge beyond the inside tolerance and
    // the posted rounding, which a flank of slope s magnifies to
    // unit x (1 + s); the groove's flanks rise at most 1.13 in 1.
    const int stride = testsupport::JudgeStride();
    const double e = kValleyPostUnit * (1 + 1.13);
    const surfacejudge::Verdict v =
        surfacejudge::JudgeMoves(judge, moves, kValleyPostTol, 0.0, kValleyPostTol, stride);
    std::printf("%s: %d passes written, largest step %.3f, deepest gouge %.5f over %lld samples\n",
                valley ? "valley passes" : "cross passes", written, largestStep, v.deepestGouge,
                static_cast<long long>(v.samples));
    EXPECT_GT(v.samples, 1000 / stride);
    EXPECT_LE(v.deepestGouge, kValleyPostTol + e)
        << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
    // Rapids (after the first, which leaves the interpreter's origin) stay
    // out of the part.
    surfacejudge::Verdict rapids;
    for (size_t m = 1; m < moves.size(); ++m)
      if (!moves[m].feed)
        surfacejudge::JudgeMove(judge, moves[m], kValleyPostTol, 0.0, surfacejudge::MoveSampling{0.25, 0.0}, &rapids);
    EXPECT_LT(rapids.deepestGouge, 0.0) << "at " << rapids.gougeAt.x << "," << rapids.gougeAt.y << ","
                                        << rapids.gougeAt.z;
    // The small ball's double-contact line runs over the crease: every
    // point of it, away from the ends of the chain by the tool radius, has
    // a pass within the largest step in XY.
    std::vector<const posting_test::CanonMove*> cuts;
    for (size_t m = 1; m < moves.size(); ++m)
      if (moves[m].feed && moves[m].end.z < kValleyPostClearance - 1) cuts.push_back(&moves[m]);
    for (double y = -12.0 + kValleyPostSmall; y <= 12.0 - kValleyPostSmall; y += 0.1 * stride) {
      double nearest = DBL_MAX;
      for (const posting_test::CanonMove* m : cuts)
        nearest = std::min(nearest, ValleyPostToSegment(ValleyPostCrease(y), y, m->start, m->end));
      EXPECT_LE(nearest, largestStep + kValleyPostTol) << "y " << y;
    }
  }
  TraceFreeList(&chains);
  ArrayFree(positions);
  ProjSetupFree(&setup);
}

}  // namespace
