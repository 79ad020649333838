// Valley Remachine on small parts with valleys (a V-groove, a groove whose
// crease climbs beyond a kink, a walled block with fillets and a groove):
// every pattern kind judged on the posted cut moves (in the valley band of
// the reference ball, no gouge under a brute-force drop of the new ball),
// the slope split between the two lists, the offset passes of one list
// combined with the cross passes of the other into one document finished
// once, the offset passes on their own, and the caller's set-up, part and
// document after bad input and after a cancel at every poll.
#include "strategies/Path3AxisChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAFScanEngine.h"
#include "surface/Geom.h"
#include "tests/support/ball_intrusion.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/cls_writer.h"
#include "tests/support/filleted_block.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/rect_trace.h"
#include "tests/support/surface_drop.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kVrTol = 0.01;
constexpr double kVrRef = 3.0;    // the reference ball's radius
constexpr double kVrNew = 1.0;    // the new ball's radius
constexpr double kVrStep = 0.4;   // both lists' step
constexpr double kVrSlope = 30.0;  // V-groove flanks, degrees
// The deepest a cut move may intrude: the pass builders take the projected
// tip rows within the tolerance and snap a pass's ends and links within
// twice the tolerance of them (strategies/TAFTraceValley.h), so a pass
// point stands at most twice the tolerance inside the part.
constexpr double kVrGouge = 2 * kVrTol + 1e-6;

MToolPtr VrBall(double r) {
  MillSize s;
  s.diameter = 2 * r;
  s.corner = r;
  return MakeMill(s);
}

std::vector<Mesh_t*> VrMeshes(const Geom_t* part) {
  std::vector<Mesh_t*> out;
  const RingNode_t* first = RingFirstNode(part->meshes);
  for (const RingNode_t* n = first; n != nullptr;) {
    Mesh_t* m = nullptr;
    std::memcpy(&m, n->payload, sizeof m);
    out.push_back(m);
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

// A part, the caller's set-up for the reference ball (which the driver
// replaces through its handle), the new ball and the blocks of a run.
struct VrScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  ProjSetup_t* entrySetup = nullptr;
  std::vector<Mesh_t*> entryMeshes;
  Box_t entryBox{};
  MToolPtr tool = VrBall(kVrNew);
  double spacing;
  MopGlobalParams_t g{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  Sbuff_t* buffer = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  explicit VrScene(meshtest::GeomPtr part, double scanSpacing = 0.5) : geom(std::move(part)), spacing(scanSpacing) {
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kVrTol, kVrTol, 0.0, VrBall(kVrRef).release(), geom.get(),
                              &setup),
              ERR_OK);
    entrySetup = setup;
    entryMeshes = VrMeshes(geom.get());
    entryBox = geom->box;
    std::memset(&g, 0, sizeof g);
    g.intol = g.outol = kVrTol;
    g.passMode = 2;
    g.stepType = 1;
    g.stepDist = kVrStep;
    g.scanAngleLimit = 180.0;
    g.stepDownType = 1;
    g.stepDownDist = kVrStep;
    g.machineControl = 0;
    g.valleyPattern2 = 3;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
  }
  VrScene(const VrScene&) = delete;
  VrScene& operator=(const VrScene&) = delete;
  ~VrScene() {
    ProjSetupFree(&setup);
    SbuffFree(&buffer);
  }
  ErrorKind Run(ClsDocument_t* cl, CProgressMonitor* monitor = nullptr, const TraceListNode_t* regions = nullptr) {
    return Path3AxisValleyRemachine(monitor, nullptr, spacing, buffer, tool.get(), regions, &g, &engage, &clearance,
                                    &setup, cl);
  }
  // The part holds exactly the meshes it had on entry, in the box it had.
  void ExpectPartAsOnEntry() const {
    EXPECT_EQ(VrMeshes(geom.get()), entryMeshes);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(geom->box.min[i], entryBox.min[i]);
      EXPECT_EQ(geom->box.max[i], entryBox.max[i]);
    }
  }
};

// The ramp groove (tests/support/valley_parts.h) machined inside a region
// that keeps the tool off the open mesh's rim, where a ball hanging over
// the kinked rim edge would touch it twice.
struct RampScene : VrScene {
  TraceListOwner region;
  RampScene(int cells, double half, double scanSpacing) : VrScene(valley::RampGroove(cells, half), scanSpacing) {
    g.slopeSplit = 1;
    g.hillSlopeLimit = 10.0;
    EXPECT_EQ(TraceListAppend(ClosedRectTrace(-(half - 1.5), -(half - 0.5), 2 * (half - 1.5), 2 * (half - 0.5), 0.0),
                              &region.list),
              ERR_OK);
  }
  ErrorKind Run(ClsDocument_t* cl) { return VrScene::Run(cl, nullptr, region.list); }
};

// The ramp groove's valleys: its crease (x 0) and the fold across it where
// the crease starts to climb (y 0).
double RampValleyDistance(const Vec3_t& p) { return std::min(std::fabs(p.x), std::fabs(p.y)); }

meshtest::GeomPtr VGroove(double width = 6.0, double half = 6.0) {
  return valley::Extrusion(valley::VGrooveSection(kVrSlope, width), half);
}

ClsDocPtr VrDoc() {
  ClsDocPtr doc = NewDoc();
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
  return doc;
}

bool VrMotionless(const ClsDocument_t* doc) {
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return true;
  do {
    if (r->type == CLS_REC_GOTO) return false;
    r = ClsNext(r);
  } while (r != doc->records);
  return true;
}

// The moves of the document with the marker each goes under.
struct VrMove {
  int32_t marker;
  Vec3_t p;
};
std::vector<VrMove> VrMoves(const ClsDocument_t* doc) {
  std::vector<VrMove> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  int32_t marker = 0;
  do {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (r->type == CLS_REC_GOTO) out.push_back({marker, *ClsMovePoint(r)});
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

std::vector<Vec3_t> VrCutPoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  for (const VrMove& m : VrMoves(doc))
    if (m.marker == CLS_MK_CUT) out.push_back(m.p);
  return out;
}

int VrMarkers(const ClsDocument_t* doc, int32_t marker) {
  int n = 0;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return 0;
  do {
    if (r->type == CLS_REC_MARKER && r->marker == marker) ++n;
    r = ClsNext(r);
  } while (r != doc->records);
  return n;
}

// A document finished once: it opens with the entry's transfer and closes
// with the exit's; every link between passes rises, crosses and plunges (two
// transfers and a plunge), the entry crosses and plunges. Finishing a
// finished document again leaves a second exit inside it.
void ExpectFinishedOnce(const ClsDocument_t* doc) {
  const std::vector<VrMove> moves = VrMoves(doc);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.front().marker, CLS_MK_TRANSFER);
  EXPECT_EQ(moves.back().marker, CLS_MK_TRANSFER);
  EXPECT_EQ(VrMarkers(doc, CLS_MK_TRANSFER), 2 * VrMarkers(doc, CLS_MK_PLUNGE));
}

// The deepest the new ball, at the cut moves sampled every 0.1 along their
// length, intrudes into the part (in 3D, tests/support/ball_intrusion.h).
double VrDeepestGouge(const Geom_t* part, const ClsDocument_t* doc) {
  const ballintrusion::Triangles judge(part);
  const std::vector<VrMove> moves = VrMoves(doc);
  std::vector<Vec3_t> samples;
  for (size_t k = 1; k < moves.size(); ++k) {
    if (moves[k].marker != CLS_MK_CUT) continue;
    const Vec3_t a = moves[k - 1].p, b = moves[k].p;
    const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.1)));
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      samples.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
    }
  }
  double worst = -DBL_MAX;
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  for (size_t k = 0; k < samples.size(); k += stride) {
    const double in = judge.Intrusion(samples[k], kVrNew);
    worst = std::max(worst, in);
  }
  return worst;
}

// The tip height of the set-up's tool dropped at (x, y).
double VrTip(ProjSetup_t* setup, double x, double y) {
  const Vec3_t p{x, y, 0.0}, dir{1.0, 0.0, 0.0};
  TposResult_t out{};
  EXPECT_EQ(ProjPositionAtPoint(setup, &p, &dir, &out), ERR_OK);
  EXPECT_TRUE((out.flags & TPOS_F_VALID) != 0);
  return out.toolPosition.z;
}

// On the V-groove: the set-up holds the ball of the radius and drops it
// where it rests on both flanks.
void ExpectSetupFor(ProjSetup_t* setup, double radius) {
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(ProjSetupRefresh(setup), ERR_OK);
  EXPECT_NEAR(setup->tool->radius, radius, 1e-9);
  EXPECT_NEAR(VrTip(setup, 0.0, 0.0), valley::VGrooveTip(kVrSlope, radius, radius), kVrTol);
}

// ---- Pattern kinds -----------------------------------------------------------------

TEST(Path3AxisValleyRemachine, EveryPatternKindOnTheVGrooveCutsInItsValleyWithoutGouging) {
  for (const int32_t kind : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(kind);
    VrScene s(VGroove());
    s.g.machineControl = kind;
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    ExpectSetupFor(s.setup, kVrNew);
    const std::vector<Vec3_t> cuts = VrCutPoints(doc.get());
    if (kind == 3) {
      EXPECT_TRUE(VrMotionless(doc.get()));
      continue;
    }
    ASSERT_FALSE(cuts.empty());
    ExpectFinishedOnce(doc.get());
    double reachY = 0.0;
    for (const Vec3_t& p : cuts) {
      EXPECT_LE(std::fabs(p.x), kVrRef + kVrStep);
      reachY = std::max(reachY, std::fabs(p.y));
    }
    // Along the groove, not one spot of it.
    EXPECT_GT(reachY, 2.0);
    EXPECT_LE(VrDeepestGouge(s.geom.get(), doc.get()), kVrGouge);
  }
}

// The distance in XY from (x, y) to the nearest valley line of the small
// block: the feet of its three walls and the groove's crease.
double BlockValleyDistance(const filleted::Block& b, double x, double y) {
  const double x0 = b.InnerX0(), x1 = b.InnerX1(), y1 = b.InnerY1();
  double d = std::min({filleted::DistanceXY(x, y, {x0, 0, 0}, {x0, y1, 0}),
                       filleted::DistanceXY(x, y, {x1, 0, 0}, {x1, y1, 0}),
                       filleted::DistanceXY(x, y, {x0, y1, 0}, {x1, y1, 0})});
  for (const filleted::Groove& gr : b.grooves)
    d = std::min(d, filleted::DistanceXY(x, y, {gr.at, 0, 0}, {gr.at, y1, 0}));
  return d;
}

// Every pattern kind. The along-mesh passes (kind 5) turn round the inner
// corners, where a straight move between two points of the valley mesh cuts
// across the walls' top edges unless the pass is dropped onto the part. The
// offset passes fill the valley regions along the fillets too.
TEST(Path3AxisValleyRemachine, PassesOnTheWalledBlockLieInItsValleysAndDoNotGouge) {
  const filleted::Block block = valley::SmallBlock(1.5);
  const int32_t kinds[] = {1, 0, 2, 4, 5};
  const int runs = testsupport::JudgeCases(5, 1);
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(kinds[i]);
    VrScene s(valley::BlockGeom(block));
    s.g.machineControl = kinds[i];
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    const std::vector<Vec3_t> cuts = VrCutPoints(doc.get());
    ASSERT_FALSE(cuts.empty());
    ExpectFinishedOnce(doc.get());
    // Every valley is machined: along each wall's foot and in the groove,
    // over most of its length.
    const double y1 = block.InnerY1();
    double left = 0.0, right = 0.0, back = 0.0, groove = 0.0;
    for (const Vec3_t& p : cuts) {
      EXPECT_LE(BlockValleyDistance(block, p.x, p.y), kVrRef + kVrStep) << p.x << " " << p.y;
      if (p.x < block.InnerX0() + kVrRef) left = std::max(left, y1 - p.y);
      if (p.x > block.InnerX1() - kVrRef) right = std::max(right, y1 - p.y);
      if (p.y > y1 - kVrRef) back = std::max(back, p.x);
      if (std::fabs(p.x - block.grooves[0].at) < 1.0) groove = std::max(groove, y1 - p.y);
    }
    EXPECT_GT(left, 0.75 * y1);
    EXPECT_GT(right, 0.75 * y1);
    EXPECT_GT(back, block.InnerX1() - kVrRef);
    EXPECT_GT(groove, 0.75 * y1);
    EXPECT_LE(VrDeepestGouge(s.geom.get(), doc.get()), kVrGouge);
  }
}

// The deepest the new tool stands inside the part on its cut moves sampled
// every fifth of its radius along the path, judged across
// (DropsAround, tests/support/surface_drop.h): a sample is in the part by the least
// height by which it stands below the reference drop over its place and
// the places the tolerance round it, so that a tool beside a vertical wall,
// the tolerance or less into it (the drop over its place sits on the wall's
// top), is not read as deep in it. *at the worst sample.
double VrDeepestBelowDrop(const Geom_t* part, const MTool_t& tool, const ClsDocument_t* doc, Vec3_t* at) {
  const surfacejudge::SurfaceJudge judge(tool, part);
  const std::vector<VrMove> moves = VrMoves(doc);
  const double spacing = 0.2 * kVrNew;
  double worst = -DBL_MAX;
  const int stride = testsupport::JudgeStride();
  int sample = 0;
  double next = 0.0;  // the path length from the move's start to the next sample
  for (size_t k = 1; k < moves.size(); ++k) {
    if (moves[k].marker != CLS_MK_CUT) {
      next = 0.0;
      continue;
    }
    const Vec3_t a = moves[k - 1].p, b = moves[k].p;
    const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    for (; next <= length; next += spacing) {
      if (sample++ % stride != 0) continue;
      const double t = length > 0.0 ? next / length : 0.0;
      const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
      const ref::Drop d = judge.Drop(p.x, p.y);
      if (!d.found) continue;
      double below = d.tip - p.z;
      if (below > kVrTol) below = surfacejudge::DropsAround(judge, p.x, p.y, kVrTol).lowest - p.z;
      if (below > worst) worst = below, *at = p;
    }
    next -= length;
  }
  return worst;
}

// Cross passes on the walled block: its valleys run along the walls' feet
// out to the open front, where the walls end in vertical edges, and up the
// inner corners to the walls' top edges. A pass there is cut from one row
// of positions between the reference ball's tips and its zig-zag links are
// ramped straight from one pass's end to the next one's start, so both
// round those edges. Every kind of new tool (ball, bull-nose, flat) keeps
// out of the part, one pass way and zig-zag alike: no cut move inside the
// part, judged across by the reference drop of the new tool, by more than
// the tolerance. The block's grid is coarse, so that the judge stays cheap.
TEST(Path3AxisValleyRemachine, CrossPassesRoundTheWallsEdgesKeepEveryToolOutOfThePart) {
  struct Case {
    double corner;  // of the new tool, radius 1
    int32_t passMode;
  };
  const Case cases[] = {{1.0, 2}, {0.3, 2}, {0.0, 2}, {0.3, 0}};
  const int runs = testsupport::JudgeCases(4, 1);
  filleted::Block block = valley::SmallBlock(0.5);
  block.step = 2.0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(testing::Message() << "corner " << cases[i].corner << " pass mode " << cases[i].passMode);
    VrScene s(valley::BlockGeom(block));
    MillSize size;
    size.diameter = 2 * kVrNew;
    size.corner = cases[i].corner;
    s.tool = MakeMill(size);
    s.g.machineControl = 0;
    s.g.passMode = cases[i].passMode;
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    ASSERT_FALSE(VrCutPoints(doc.get()).empty());
    Vec3_t at{};
    const double below = VrDeepestBelowDrop(s.geom.get(), *s.tool, doc.get(), &at);
    EXPECT_LE(below, kVrTol + 1e-6) << "at " << at.x << " " << at.y << " " << at.z;
  }
}

// ---- The two lists -----------------------------------------------------------------

// The ramp groove's crease is level for y < 0 and climbs at 20 degrees
// beyond; with a slope-piece angle of 10 degrees the level stretch is
// shallow, the climbing one steep. Within a ball radius of the fold (y 0)
// either list may cut.
TEST(Path3AxisValleyRemachine, SlopeSplitGivesShallowValleysToListZeroAndSteepOnesToListOne) {
  struct Case {
    const char* what;
    int32_t choice;
    int32_t kind0, kind1;
    bool level, climbing;  // where cut points are wanted
  };
  const Case cases[] = {
      {"both kinds, list 0 cut", 0, 0, 3, true, false},
      {"both kinds, list 1 cut", 0, 3, 0, false, true},
      {"both kinds, both cut", 0, 0, 2, true, true},
      {"shallow only into list 0", 1, 0, 0, true, false},
      {"steep only into list 0", 2, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RampScene s(12, 6.0, 0.5);
    s.g.pieceChoice = c.choice;
    s.g.machineControl = c.kind0;
    s.g.valleyPattern2 = c.kind1;
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    bool level = false, climbing = false;
    for (const Vec3_t& p : VrCutPoints(doc.get())) {
      EXPECT_LE(RampValleyDistance(p), kVrRef + kVrStep) << p.x << " " << p.y;
      level = level || p.y < -kVrRef;
      climbing = climbing || p.y > kVrRef;
    }
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(climbing, c.climbing);
    EXPECT_LE(VrDeepestGouge(s.geom.get(), doc.get()), kVrGouge);
  }
}

// List 0 (the level stretch) as offset passes, list 1 (the climbing one) as
// cross passes: one document, finished once, holding first the offset
// passes, as list 0 gives them alone, and then the cross passes, all on the
// climbing side or at the fold.
TEST(Path3AxisValleyRemachine, OffsetsOfOneListAndCrossPassesOfTheOtherMakeOneDocumentFinishedOnce) {
  auto cutsOf = [](int32_t kind1, bool finishedOnce) {
    RampScene s(12, 6.0, 0.5);
    s.g.machineControl = 1;
    s.g.valleyPattern2 = kind1;
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    if (finishedOnce) ExpectFinishedOnce(doc.get());
    return VrCutPoints(doc.get());
  };
  const std::vector<Vec3_t> offsets = cutsOf(3, false), both = cutsOf(0, true);
  ASSERT_FALSE(offsets.empty());
  for (const Vec3_t& p : offsets) EXPECT_LT(p.y, kVrRef);
  ASSERT_GT(both.size(), offsets.size());
  for (size_t k = 0; k < both.size(); ++k) {
    if (k < offsets.size()) {
      EXPECT_NEAR(both[k].x, offsets[k].x, 1e-9) << k;
      EXPECT_NEAR(both[k].y, offsets[k].y, 1e-9) << k;
      EXPECT_NEAR(both[k].z, offsets[k].z, 1e-9) << k;
    } else {
      EXPECT_GT(both[k].y, -kVrRef) << k;
      EXPECT_LE(RampValleyDistance(both[k]), kVrRef + kVrStep) << k;
    }
  }
}

// Without the slope split, offset passes put a box mesh under the part for
// the rebuilt set-up (and take it out again); other patterns do not.
struct PartWatch : CProgressMonitor {
  const Geom_t* part;
  int most = 0;
  explicit PartWatch(const Geom_t* p) : part(p) {}
  int IsCancelled() override {
    most = std::max(most, GeomMeshCount(part));
    return 0;
  }
};

TEST(Path3AxisValleyRemachine, OffsetsWithoutSlopeSplitStandTheRebuiltSetupOnABoxMesh) {
  for (const int32_t kind : {1, 0}) {
    SCOPED_TRACE(kind);
    VrScene s(VGroove());
    s.g.machineControl = kind;
    PartWatch watch(s.geom.get());
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get(), &watch), ERR_OK);
    EXPECT_EQ(watch.most, kind == 1 ? 2 : 1);
    s.ExpectPartAsOnEntry();
    ExpectSetupFor(s.setup, kVrNew);
  }
}

// The offset passes of one list called on their own write a finished
// document; a null list writes nothing.
TEST(Path3AxisValleyOffsetPasses, WriteAFinishedDocumentOfPassesInsideTheValley) {
  VrScene s(VGroove());
  TraceListOwner chains;
  ASSERT_EQ(TafScanContactChains(nullptr, s.setup, 10 * kVrTol, 0, 180.0, 1, 0, s.spacing, s.buffer, nullptr,
                                 &chains.list),
            ERR_OK);
  MToolPtr reference = VrBall(kVrRef);
  ProjSetup_t* small = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kVrTol, kVrTol, 0.0, VrBall(kVrNew).release(), s.geom.get(),
                            &small),
            ERR_OK);
  const double width = (s.buffer->spacingX + s.buffer->spacingY) / 2.0;
  {
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(Path3AxisValleyOffsetPasses(nullptr, nullptr, width, kVrStep, 0.0, &s.g, &s.engage, &s.clearance, 20.0,
                                          reference.get(), s.tool.get(), small, nullptr, doc.get()),
              ERR_OK);
    EXPECT_TRUE(VrMotionless(doc.get()));
  }
  ClsDocPtr doc = VrDoc();
  ASSERT_EQ(Path3AxisValleyOffsetPasses(nullptr, nullptr, width, kVrStep, 0.0, &s.g, &s.engage, &s.clearance, 20.0,
                                        reference.get(), s.tool.get(), small, chains.list, doc.get()),
            ERR_OK);
  ProjSetupFree(&small);
  const std::vector<Vec3_t> cuts = VrCutPoints(doc.get());
  ASSERT_FALSE(cuts.empty());
  ExpectFinishedOnce(doc.get());
  for (const Vec3_t& p : cuts) EXPECT_LE(std::fabs(p.x), kVrRef);
  EXPECT_LE(VrDeepestGouge(s.geom.get(), doc.get()), kVrGouge);
}

// ---- Bad input ---------------------------------------------------------------------

TEST(Path3AxisValleyRemachine, BadInputGivesItsCodeAnEmptyDocumentAndTheCallersSetupAndPart) {
  struct Case {
    const char* what;
    void (*set)(VrScene*);
    ErrorKind want;
  };
  const Case cases[] = {
      {"tolerances 0", [](VrScene* s) { s->g.intol = s->g.outol = 0.0; }, ERR_TOL_TOO_SMALL},
      {"tolerances NaN", [](VrScene* s) { s->g.intol = s->g.outol = std::numeric_limits<double>::quiet_NaN(); },
       ERR_TOL_TOO_SMALL},
      {"a new tool wider than the reference", [](VrScene* s) { s->tool = VrBall(kVrRef + 0.5); }, ERR_BAD_ARG},
      {"second list's step type 0",
       [](VrScene* s) {
         s->g.slopeSplit = 1;
         s->g.stepDownType = 0;
       },
       ERR_BAD_ARG},
      {"second list's step type 3",
       [](VrScene* s) {
         s->g.slopeSplit = 1;
         s->g.stepDownType = 3;
       },
       ERR_BAD_ARG},
      {"second list's step negative",
       [](VrScene* s) {
         s->g.slopeSplit = 1;
         s->g.stepDownDist = -0.4;
       },
       ERR_BAD_ARG},
      {"second list's step 0",
       [](VrScene* s) {
         s->g.slopeSplit = 1;
         s->g.stepDownDist = 0.0;
       },
       ERR_BAD_ARG},
      {"second list's percentage NaN",
       [](VrScene* s) {
         s->g.slopeSplit = 1;
         s->g.stepDownType = 2;
         s->g.stepDownPercentDia = std::numeric_limits<double>::quiet_NaN();
       },
       ERR_BAD_ARG},
      {"first list's stepover 0", [](VrScene* s) { s->g.stepDist = 0.0; }, ERR_STEPOVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrScene s(VGroove(6.0, 3.0));
    c.set(&s);
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(s.Run(doc.get()), c.want);
    EXPECT_TRUE(VrMotionless(doc.get()));
    EXPECT_EQ(s.setup, s.entrySetup);
    s.ExpectPartAsOnEntry();
    ExpectSetupFor(s.setup, kVrRef);
  }
  // Chain lengths of 0 and below fall back to the tolerance floor; one
  // longer than every valley leaves no valley to machine, and no pass.
  for (const double length : {0.0, -1.0, 1e9}) {
    SCOPED_TRACE(length);
    VrScene s(VGroove(6.0, 3.0));
    s.g.chainLength = length;
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(s.Run(doc.get()), ERR_OK);
    EXPECT_EQ(VrCutPoints(doc.get()).empty(), length > 1.0);
    s.ExpectPartAsOnEntry();
  }
  {
    SCOPED_TRACE("a part without valleys");
    VrScene s(valley::Extrusion(valley::RoofSection(kVrSlope, 4.0, 6.0), 3.0));
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(s.Run(doc.get()), ERR_TAF_SCAN_NO_CHAIN);
    EXPECT_TRUE(VrMotionless(doc.get()));
    EXPECT_EQ(s.setup, s.entrySetup);
    s.ExpectPartAsOnEntry();
  }
  {
    SCOPED_TRACE("only an avoid region");
    VrScene s(VGroove(6.0, 3.0));
    TraceListOwner regions;
    ASSERT_EQ(TraceListAppend(ClosedRectTrace(-4.0, -2.0, 8.0, 4.0, 0.0), &regions.list), ERR_OK);
    regions.list->regionFlags |= REGION_AVOID;
    ClsDocPtr doc = VrDoc();
    EXPECT_EQ(s.Run(doc.get(), nullptr, regions.list), ERR_NOTHING_TO_CUT);
    EXPECT_TRUE(VrMotionless(doc.get()));
    EXPECT_EQ(s.setup, s.entrySetup);
  }
  {
    SCOPED_TRACE("missing blocks");
    VrScene s(VGroove(6.0, 3.0));
    ClsDocPtr doc = VrDoc();
    ProjSetup_t* none = nullptr;
    const MTool_t* tool = s.tool.get();
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, &s.g, &s.engage, &s.clearance,
                                       nullptr, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, &s.g, &s.engage, &s.clearance,
                                       &none, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, nullptr, nullptr, &s.g, &s.engage,
                                       &s.clearance, &s.setup, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, nullptr, tool, nullptr, &s.g, &s.engage, &s.clearance,
                                       &s.setup, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, nullptr, &s.engage,
                                       &s.clearance, &s.setup, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, &s.g, nullptr, &s.clearance,
                                       &s.setup, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, &s.g, &s.engage, nullptr,
                                       &s.setup, doc.get()),
              ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisValleyRemachine(nullptr, nullptr, 0.5, s.buffer, tool, nullptr, &s.g, &s.engage, &s.clearance,
                                       &s.setup, nullptr),
              ERR_BAD_ARG);
    EXPECT_TRUE(VrMotionless(doc.get()));
    EXPECT_EQ(s.setup, s.entrySetup);
    s.ExpectPartAsOnEntry();
  }
}

// Every slope split, piece choice and pair of pattern kinds runs to a
// document finished once (or none), lays no pass outside the valley band nor
// under the new ball's drop, and leaves the set-up rebuilt and the part as
// it was.
TEST(Path3AxisValleyRemachine, EveryCombinationOfSplitChoiceAndPatternKinds) {
  struct Combination {
    int32_t split, choice, kind0, kind1;
  };
  // Without the slope split the piece choice and the second list are not
  // read, nor is the second list with piece choice 1 or 2.
  std::vector<Combination> all;
  for (int32_t split : {0, 1})
    for (int32_t choice : {0, 1, 2})
      for (int32_t kind0 = 0; kind0 <= 5; ++kind0)
        for (int32_t kind1 = 0; kind1 <= 5; ++kind1)
          if ((split == 1 && choice == 0) || (kind1 == 3 && (split == 1 || choice == 0)))
            all.push_back({split, choice, kind0, kind1});
  // Under the sanitizers a fixed share, spread over the table.
  const int runs = testsupport::JudgeCases(static_cast<int>(all.size()), 8);
  const size_t stride = all.size() / static_cast<size_t>(runs);
  for (size_t i = 0; i < all.size(); i += stride) {
    const Combination& c = all[i];
    SCOPED_TRACE(testing::Message() << "split " << c.split << " choice " << c.choice << " kinds " << c.kind0 << " "
                                    << c.kind1);
    RampScene s(8, 4.0, 1.0);
    s.g.slopeSplit = c.split;
    s.g.pieceChoice = c.choice;
    s.g.machineControl = c.kind0;
    s.g.valleyPattern2 = c.kind1;
    ClsDocPtr doc = VrDoc();
    ASSERT_EQ(s.Run(doc.get()), ERR_OK);
    s.ExpectPartAsOnEntry();
    EXPECT_NEAR(s.setup->tool->radius, kVrNew, 1e-9);
    if (VrMotionless(doc.get())) continue;
    ExpectFinishedOnce(doc.get());
    for (const Vec3_t& p : VrCutPoints(doc.get())) EXPECT_LE(RampValleyDistance(p), kVrRef + kVrStep);
    EXPECT_LE(VrDeepestGouge(s.geom.get(), doc.get()), kVrGouge);
  }
}

// ---- Cancel --------------------------------------------------------------------------

// Counts the polls of a run and notes the first at which the caller's
// handle names the rebuilt set-up.
struct HandleWatch : CProgressMonitor {
  ProjSetup_t* const* handle;
  const ProjSetup_t* entry;
  int calls = 0;
  int rebuiltAt = -1;
  HandleWatch(ProjSetup_t* const* h, const ProjSetup_t* e) : handle(h), entry(e) {}
  int IsCancelled() override {
    if (rebuiltAt < 0 && *handle != entry) rebuiltAt = calls;
    ++calls;
    return 0;
  }
};

// A cancel at every poll, until the run gets through: ERR_CANCELLED and an
// empty document; the part with its entry meshes; the caller's set-up until
// the rebuild has run, the rebuilt one from then on, either usable. Every
// poll from a few before the rebuild on is cancelled at; of the polls of the
// chain search before it, which all leave the caller's set-up untouched,
// ten spread over them.
TEST(Path3AxisValleyRemachine, CancelAtEveryPollLeavesTheSetupAndPartAsStated) {
  for (const int32_t kind : {1, 0}) {
    SCOPED_TRACE(kind);
    int polls = 0, rebuiltAt = 0;
    {
      VrScene s(VGroove(4.0, 2.0), 1.0);
      s.g.machineControl = kind;
      HandleWatch watch(&s.setup, s.entrySetup);
      ClsDocPtr doc = VrDoc();
      ASSERT_EQ(s.Run(doc.get(), &watch), ERR_OK);
      polls = watch.calls;
      rebuiltAt = watch.rebuiltAt;
    }
    ASSERT_GT(rebuiltAt, 0);
    // Under the sanitizers a share of the polls after the search, always
    // with those about the rebuild and the last.
    const int dense = std::max(0, rebuiltAt - 8);
    const int searchSamples = testsupport::JudgeCases(10, 3);
    const int stride = testsupport::JudgeStride();
    std::vector<int> at;
    for (int i = 0; i < searchSamples; ++i) at.push_back(i * dense / searchSamples);
    for (int k = dense; k <= polls; ++k)
      if ((k - dense) % stride == 0 || std::abs(k - rebuiltAt) <= 1 || k == polls) at.push_back(k);
    bool rebuilt = false;
    for (const int k : at) {
      SCOPED_TRACE(k);
      VrScene s(VGroove(4.0, 2.0), 1.0);
      s.g.machineControl = kind;
      testsupport::CancelAfter cancel(k);
      ClsDocPtr doc = VrDoc();
      const ErrorKind rc = s.Run(doc.get(), &cancel);
      s.ExpectPartAsOnEntry();
      if (k == polls) {
        // Every poll answered no: the run gets through.
        EXPECT_EQ(rc, ERR_OK);
        EXPECT_TRUE(rebuilt);
        EXPECT_FALSE(VrCutPoints(doc.get()).empty());
        break;
      }
      ASSERT_EQ(rc, ERR_CANCELLED);
      EXPECT_TRUE(VrMotionless(doc.get()));
      if (s.setup != s.entrySetup) rebuilt = true;
      // Once rebuilt, a later cancel cannot give the caller's set-up back.
      EXPECT_EQ(s.setup != s.entrySetup, rebuilt);
      EXPECT_EQ(rebuilt, k >= rebuiltAt);
      ExpectSetupFor(s.setup, rebuilt ? kVrNew : kVrRef);
    }
  }
}

}  // namespace
