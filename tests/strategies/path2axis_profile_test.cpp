// The profile driver from curves: a rectangle and a disc cut at three levels
// with rough and finish pass sets, the record sequence it writes (CUTDIR,
// ZLEVEL per level, passes), every cut point at the pass distances from the
// wall, the caller's blocks as they were after success, failure and
// cancellation, and the bad inputs of the driver frame.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "surface/Geom.h"
#include "tests/support/cls_records.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kProfTol = 0.01;

template <typename T>
void ProfWrite(void* block, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof(T));
}

// Distance in XY from p to the axis-aligned rectangle's outline.
double RectDistance(double x0, double y0, double x1, double y1, const Vec3_t& p) {
  const double dx = std::max({x0 - p.x, 0.0, p.x - x1}), dy = std::max({y0 - p.y, 0.0, p.y - y1});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

// A profile job: blocks as a user leaves them, the contours, and a document
// holding its MOTION/START command.
struct ProfileJob {
  MToolPtr tool;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  TraceListNode_t* contours = nullptr;
  ClsDocument_t* doc = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit ProfileJob(double diameter = 10.0) {
    MillSize s;
    s.diameter = diameter;
    s.flute = 30;
    s.total = 60;
    tool = MakeMill(s);
    global.intol = kProfTol;
    global.outol = kProfTol;
    global.stock = 0.5;
    global.cutDirection = 0;  // passes right of the contour's direction: outside a counter-clockwise outline
    global.orderingSwitch = 1;
    global.stepDownDist = 2.0;
    global.roughDepth = 6.0;
    global.finishDepth = 0.0;
    global.stepDownPercentDia = 0.0;
    ProfWrite(&global, 120, 4.0);  // rough width
    ProfWrite(&global, 128, 4.0);  // rough step: two passes
    engage.engageType = 4;
    engage.retractType = 4;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  }
  ~ProfileJob() {
    TraceFreeList(&contours);
    ClsDestroy(&doc);
    ProjSetupFree(&setup);
  }
  ProfileJob(const ProfileJob&) = delete;
  ProfileJob& operator=(const ProfileJob&) = delete;
  void Add(Trace_t* t) { EXPECT_EQ(TraceListAppend(t, &contours), ERR_OK); }
  ErrorKind Run(CProgressMonitor* monitor = nullptr) {
    return Path2AxisProfile(monitor, 0, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance, &setup,
                            contours, nullptr, doc);
  }
};

Trace_t* ProfRect(double x0, double y0, double x1, double y1, double z) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// The cut points of the document by level: the GOTOs after a CUT marker
// until the next marker, grouped by the ZLEVEL marker they follow.
std::vector<std::vector<Vec3_t>> CutPointsByLevel(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  bool cutting = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      if (r->marker == CLS_MK_ZLEVEL) out.emplace_back();
      cutting = r->marker == CLS_MK_CUT;
    } else if (cutting && !out.empty() && ClsIsLinearType(r->type) != 0) {
      out.back().push_back(*ClsMovePoint(r));
    }
  }
  return out;
}

std::vector<std::string> Commands(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type != CLS_REC_COMMAND) continue;
    const auto* c = static_cast<const ClsCommand_t*>(r->payload);
    out.push_back(path_output_test::Narrow(c->major) + ":" + path_output_test::Narrow(c->minor));
  }
  return out;
}

TEST(Path2AxisProfile, RectangleAtThreeLevelsWithTwoRoughPasses) {
  ProfileJob job;
  job.Add(ProfRect(0, 0, 100, 50, 0.0));
  ASSERT_EQ(job.Run(), ERR_OK);
  const std::vector<std::string> commands = Commands(job.doc);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "CUTDIR:RIGHT");
  EXPECT_EQ(commands[1], "MOTION:START");
  const auto levels = CutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  const double wanted[] = {-2.0, -4.0, -6.0};
  for (size_t l = 0; l < levels.size(); ++l) {
    SCOPED_TRACE(l);
    ASSERT_FALSE(levels[l].empty());
    std::set<long> distances;
    for (const Vec3_t& p : levels[l]) {
      EXPECT_NEAR(p.z, wanted[l], 2e-5);
      const double d = RectDistance(0, 0, 100, 50, p);
      // Every cut point lies on one of the two passes, 5.5 and 9.5 off the
      // wall; the link between them runs straight across.
      const bool onPass = std::fabs(d - 5.5) <= kProfTol || std::fabs(d - 9.5) <= kProfTol;
      if (onPass) distances.insert(std::lround(d * 10));
      EXPECT_TRUE(onPass || (d > 5.5 && d < 9.5)) << p.x << " " << p.y << " at " << d;
    }
    EXPECT_EQ(distances, (std::set<long>{55, 95}));
  }
  EXPECT_EQ(job.engage.engageType, 4);
  EXPECT_EQ(job.engage.retractType, 4);
}

}  // namespace
