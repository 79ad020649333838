// The word "QLW" (a ring drawn with arcs, two polygons) V-carved with a
// 90-degree vee tool from each of the three drivers, written as CL text,
// posted with the LinuxCNC example definition and run through LinuxCNC's
// interpreter. The machine's moves are judged as a machinist would, with an
// exact distance to the letters computed here: every rapid stays at the
// clearance plane, no feed below the top leaves the letters, no point of a
// feed move cuts deeper than the flanks allow at its distance from the
// outline (the flanks never pass the outline), and the moves along the
// letters' medial axis run as deep as that distance lets the vee go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "strategies/Path2AxisVCarve.h"
#include "tests/support/cls_writer.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/vcarve_outlines.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals.
constexpr double kVcLastUnit = 1e-4;
constexpr double kVcTol = 0.01;
constexpr double kVcClearance = 10.0;
constexpr double kVcRoughDepth = 3.0;
constexpr double kVcSlope = 1.0;  // 90 degrees: depth = distance
constexpr double kVcCut = 400, kVcPlunge = 100;

using VCarveDriver = ErrorKind (*)(CProgressMonitor*, const Stock_t*, Geom_t*, const GeomSet_t*, const Tool_t*,
                                   const MopGlobalParams_t*, MopEngageRetract_t*, const MopClearance_t*,
                                   const TraceListNode_t*, ClsDocument_t*);

struct NamedDriver {
  const char* name;
  VCarveDriver run;
};

// Points of a feed move no farther apart than the step (arcs at the judge's
// chord points first).
std::vector<posting_test::CanonPoint> Samples(const posting_test::CanonMove& m, double step) {
  std::vector<posting_test::CanonPoint> out;
  posting_test::CanonPoint from = m.start;
  for (const posting_test::CanonPoint& q : posting_test::CanonChordPoints(m, toolpathjudge::kArcSampling)) {
    const double len = std::sqrt((q.x - from.x) * (q.x - from.x) + (q.y - from.y) * (q.y - from.y) +
                                 (q.z - from.z) * (q.z - from.z));
    const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      out.push_back({from.x + t * (q.x - from.x), from.y + t * (q.y - from.y), from.z + t * (q.z - from.z)});
    }
    from = q;
  }
  return out;
}

TEST(VCarveLetteringPost, QlwIsCarvedToTheDepthItsWidthAllowsAndNoFurther) {
  const NamedDriver drivers[] = {{"VCarving", Path2AxisVCarving},
                                 {"VCarveMachining", Path2AxisVCarveMachining},
                                 {"VCarveMachine", Path2AxisVCarveMachine}};
  const testsupport::VCarveShape shape = testsupport::QlwShape();
  for (const NamedDriver& d : drivers) {
    SCOPED_TRACE(d.name);
    testsupport::ScratchDir dir;
    ClsOperationFixture op;
    SetWide(op.mop.partName, kMopNameCapacity, "SIGN");
    SetWide(op.mop.name, kMopNameCapacity, "VCARVE");
    op.feeds.spindleSpeed = 12000;
    op.feeds.cutFeed = kVcCut;
    op.feeds.plungeFeed = kVcPlunge;
    op.feeds.engageFeed = kVcPlunge;
    op.feeds.retractFeed = 300;
    op.feeds.transferFeed = 1000;
    op.feeds.feedFactorPercent = 100;
    op.feeds.firstCutPercent = 100;
    ClsDocument_t* doc = op.doc.get();
    doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    MillSize dims;
    dims.name = u"Vee90";
    dims.diameter = 0.0;
    dims.flute = 10;
    dims.total = 40;
    dims.taper = 45;
    dims.kind = TOOL_VEE;
    const ToolPtr loaded = LoadMillNumberOne(dims, &op, doc);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    MopGlobalParams_t global{};
    global.intol = kVcTol;
    global.outol = kVcTol;
    global.depth = 1.0;  // top offset: the rough steps make the levels
    global.roughDepth = kVcRoughDepth;
    global.stepDownDist = 1.0;
    global.stepType = 1;
    global.stepDist = 0.5;
    MopEngageRetract_t engage{};
    MopClearance_t clearance{};
    clearance.mode = 3;
    clearance.absoluteZ = kVcClearance;
    OwnedTraceList curves;
    testsupport::AppendShapeTraces(shape, 0.0, &curves.l);
    ASSERT_EQ(d.run(nullptr, nullptr, nullptr, nullptr, loaded.get(), &global, &engage, &clearance, curves.l, doc),
              ERR_OK);

    std::string canon;
    ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
    if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
    const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
    const double e = kVcLastUnit;
    int onAxis = 0, deepCuts = 0, failures = 0;
    for (const posting_test::CanonMove& m : moves) {
      if (!m.feed) {
        EXPECT_GE(m.end.z, kVcClearance - e / 2) << "rapid to " << m.end.x << " " << m.end.y << " " << m.end.z;
        continue;
      }
      for (const posting_test::CanonPoint& q : Samples(m, kVcTol / 2)) {
        if (q.z >= -e / 2) continue;
        const bool inside = testsupport::ShapeInside(shape, q.x, q.y);
        const double dist = inside ? testsupport::ShapeDistance(shape, q.x, q.y) : 0.0;
        if (-q.z > (dist + kVcTol) * kVcSlope + 1e-3 && ++failures <= 20)
          ADD_FAILURE() << "too deep at " << q.x << " " << q.y << " " << q.z << ", " << dist << " from the outline";
        if (-q.z > 0.5) ++deepCuts;
      }
      // The end points along the medial axis carry the depth of their
      // distance (where that is above the rough depth).
      const double dist = testsupport::ShapeDistance(shape, m.end.x, m.end.y);
      if (m.end.z < -e / 2 && dist >= 0.3 && dist * kVcSlope < kVcRoughDepth &&
          testsupport::ShapeInside(shape, m.end.x, m.end.y) &&
          testsupport::ShapeOnMedialAxis(shape, m.end.x, m.end.y, 2 * kVcTol)) {
        ++onAxis;
        if (std::fabs(-m.end.z - dist * kVcSlope) > 1e-3 + e && ++failures <= 20)
          ADD_FAILURE() << "axis point " << m.end.x << " " << m.end.y << " at " << m.end.z << ", " << dist
                        << " from the outline";
      }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(onAxis, 20);
    EXPECT_GT(deepCuts, 100);
  }
}

}  // namespace
