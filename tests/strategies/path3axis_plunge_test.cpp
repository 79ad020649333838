// Plunge Roughing over a plate with a block on it, in a box stock whose top
// is the upper surface: the plunges read back from the CL document (a cut
// run that goes straight down and straight back up) and judged by the
// brute-force drop of the positioning tests; the samples of one pass, the
// moves of one plunge, bottoms where no part lies, pairs whose bottom is
// over the top, regions with holes and islands, the two relink settings,
// and every refused input with the document left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "position/PathOutput.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "simulation/Stock.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisPlunge.h"
#include "tests/support/cls_writer.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_contact_reference.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kPlTol = 0.01;
constexpr double kPlStep = 4.0;
constexpr double kPlStart = 2.0;
constexpr double kPlMargin = 1.0;
constexpr double kPlRadius = 2.0;
const Box_t kPlStockBox{{-20, -20, -5}, {20, 20, 8}};

struct StockRelease {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using StockPtr = std::unique_ptr<Stock_t, StockRelease>;

StockPtr BoxStockOf(const Box_t& box) {
  const Vec3_t none{0, 0, 0};
  Stock_t* s = nullptr;
  EXPECT_EQ(StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &s), ERR_OK);
  return StockPtr(s);
}

MToolPtr PlungeMill(double flute = 20.0) {
  MillSize m;
  m.diameter = 2 * kPlRadius;
  m.flute = flute;
  m.total = 50.0;
  return MakeMill(m);
}

struct CountingMonitor : CProgressMonitor {
  int polls = 0;
  int cancelAt = -1;  // the poll that answers yes, -1 never
  void Start() override {}
  int IsCancelled() override {
    const int poll = polls++;
    return cancelAt >= 0 && poll >= cancelAt ? 1 : 0;
  }
};

// One plunge read back: where it goes down, how deep, and the start over it.
struct Plunge {
  double x, y, bottom, start;
};

// Every cut GOTO that the GOTOs before and after it reach straight down and
// leave straight up.
std::vector<Plunge> Plunges(const ClsDocument_t* doc) {
  struct Go {
    Vec3_t p;
    int32_t marker;
  };
  std::vector<Go> gotos;
  int32_t marker = 0;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return {};
  do {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (ClsIsLinearType(r->type) != 0) gotos.push_back({*ClsMovePoint(r), marker});
    r = ClsNext(r);
  } while (r != doc->records);
  std::vector<Plunge> out;
  for (size_t i = 1; i + 1 < gotos.size(); ++i) {
    const Vec3_t a = gotos[i - 1].p, b = gotos[i].p, c = gotos[i + 1].p;
    if (gotos[i].marker != CLS_MK_CUT || gotos[i + 1].marker != CLS_MK_CUT) continue;
    const bool vertical = std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(c.x - b.x) < 1e-9 &&
                          std::fabs(c.y - b.y) < 1e-9;
    if (vertical && a.z > b.z && c.z > b.z) out.push_back({b.x, b.y, b.z, c.z});
  }
  return out;
}

struct PlungeScene {
  meshtest::GeomPtr part;
  StockPtr stock;
  ProjSetup_t* partSetup = nullptr;
  ProjSetup_t* upperSetup = nullptr;
  MToolPtr tool = PlungeMill();
  ref::Profile profile;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocPtr cl = NewDoc();

  explicit PlungeScene(meshtest::GeomPtr p = parts::SteppedBlock(), const Box_t& stockBox = kPlStockBox,
                       double upperFlute = 20.0)
      : part(std::move(p)), stock(BoxStockOf(stockBox)) {
    profile = ref::ProfileOf(*tool);
    EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kPlTol, kPlTol, 0.0, tool.get(), part.get(), &partSetup),
              ERR_OK);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlTol, kPlTol, 0.0, PlungeMill(upperFlute).release(),
                              stock->geometry, &upperSetup),
              ERR_OK);
    global.intol = global.outol = kPlTol;
    global.stepType = 1;
    global.stepDist = kPlStep;
    global.passMode = 2;
    engage.engageDistance = kPlStart;
    engage.engageType = 3;
    engage.retractType = 3;
    clearance.mode = 3;
    clearance.absoluteZ = 30.0;
    clearance.retractMargin = kPlMargin;
  }
  ~PlungeScene() {
    ProjSetupFree(&partSetup);
    ProjSetupFree(&upperSetup);
  }
  PlungeScene(const PlungeScene&) = delete;
  PlungeScene& operator=(const PlungeScene&) = delete;

  ErrorKind Run(const TraceListNode_t* regions = nullptr, CProgressMonitor* monitor = nullptr) {
    ClsClear(cl.get());
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", cl.get()), ERR_OK);
    return Path3AxisPlungeRoughing(monitor, stock.get(), upperSetup, partSetup, &global, &engage, &clearance,
                                   regions, cl.get());
  }
  double Drop(double x, double y) const {
    const ref::Drop d = ref::BruteDrop(profile, part.get(), x, y);
    return d.found ? d.tip : -std::numeric_limits<double>::infinity();
  }
};

// The plunges' lattice over the whole stock footprint: passes one step
// apart across Y, samples one step apart along X and at each pass's end.
TEST(Path3AxisPlungeRoughing, WithoutRegionsTheWholeStockFootprintIsPlungedOntoThePart) {
  PlungeScene s;
  ASSERT_EQ(s.Run(), ERR_OK);
  const std::vector<Plunge> plunges = Plunges(s.cl.get());
  ASSERT_FALSE(plunges.empty());
  std::set<std::pair<long, long>> seen;
  for (const Plunge& p : plunges) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_GE(p.x, kPlStockBox.min[0] - kPlTol);
    EXPECT_LE(p.x, kPlStockBox.max[0] + kPlTol);
    EXPECT_GE(p.y, kPlStockBox.min[1] - kPlTol);
    EXPECT_LE(p.y, kPlStockBox.max[1] + kPlTol);
    // The flat tool stands on the stock's top; the start is over it.
    EXPECT_NEAR(p.start, kPlStockBox.max[2] + kPlStart, 1e-9);
    // On the part: no deeper than the tolerance under the reference drop,
    // never above it.
    const double drop = s.Drop(p.x, p.y);
    EXPECT_LE(p.bottom - drop, 1e-9);
    EXPECT_GE(p.bottom - drop, -kPlTol);
    seen.insert({std::lround(p.x * 1000), std::lround(p.y * 1000)});
  }
  // Every point of the footprint has a plunge within a step in X and in Y.
  for (double x = kPlStockBox.min[0]; x <= kPlStockBox.max[0]; x += 1.0)
    for (double y = kPlStockBox.min[1]; y <= kPlStockBox.max[1]; y += 1.0) {
      bool near = false;
      for (const Plunge& p : plunges) near = near || (std::fabs(p.x - x) <= kPlStep && std::fabs(p.y - y) <= kPlStep);
      EXPECT_TRUE(near) << x << "," << y;
    }
  EXPECT_EQ(seen.size(), plunges.size()) << "one plunge a place";
  // The one write-back: vertical entry and exit.
  EXPECT_EQ(s.engage.engageType, 1);
  EXPECT_EQ(s.engage.retractType, 1);
}

// The samples of a pass of length L with step s: 0, s, 2s, ... and the end
// unless the last lies on it.
TEST(Path3AxisPlungePoints, SamplesEveryStepAndTheEndUnlessAStepEndsThere) {
  meshtest::GeomPtr plate = parts::Plate(-50, -50, 50, 50, 0);
  ProjSetupPtr setup;
  {
    ProjSetup_t* raw = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlTol, kPlTol, 0.0, PlungeMill().release(), plate.get(), &raw),
              ERR_OK);
    setup.reset(raw);
  }
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 16, 16, &positions), ERR_OK);
  ProjContext_t* context = nullptr;
  ASSERT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  const double s = 2.0;
  struct Case {
    double length;
    std::vector<double> at;
  };
  const Case cases[] = {
      {3 * s, {0, s, 2 * s, 3 * s}},
      {2.5 * s, {0, s, 2 * s, 2.5 * s}},
      {0.0, {0}},
      {s - 0.5e-6, {0}},  // the end within the snap of the start
      {0.5 * s, {0, 0.5 * s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    OwnedTraceList pass;
    const Vec3_t a{-10, 3, 0}, b{-10 + c.length * 0.6, 3 + c.length * 0.8, 0};
    int32_t flag = 0;
    ASSERT_EQ(TraceListLineCreate(&a, &b, &pass.l, &flag), ERR_OK);
    Ring_t* points = nullptr;
    ASSERT_EQ(Path3AxisPlungePoints(pass.l, context, s, &points), ERR_OK);
    std::vector<double> got;
    for (int32_t k = 0; k < RingCount(points); ++k) {
      const auto* p = static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(points, k));
      EXPECT_EQ(p->status, PATH3AXIS_PLUNGE_VALID);
      EXPECT_NEAR(p->point.z, 0.0, 1e-9);
      got.push_back(std::hypot(p->point.x - a.x, p->point.y - a.y));
    }
    RingDestroy(&points);
    const std::vector<double> want = c.length == s - 0.5e-6 ? std::vector<double>{0, c.length} : c.at;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9);
  }
  // Off the plate: the sample point with status -1.
  {
    OwnedTraceList pass;
    const Vec3_t a{60, 0, 0}, b{64, 0, 0};
    int32_t flag = 0;
    ASSERT_EQ(TraceListLineCreate(&a, &b, &pass.l, &flag), ERR_OK);
    Ring_t* points = nullptr;
    ASSERT_EQ(Path3AxisPlungePoints(pass.l, context, s, &points), ERR_OK);
    ASSERT_EQ(RingCount(points), 3);
    const auto* p = static_cast<const Path3AxisPlungePoint_t*>(RingDataAt(points, 1));
    EXPECT_EQ(p->status, PATH3AXIS_PLUNGE_NO_POSITION);
    EXPECT_NEAR(p->point.x, 62.0, 1e-12);
    RingDestroy(&points);
  }
  // Refused: no pass, steps that are no stepover, too many samples.
  {
    OwnedTraceList pass;
    const Vec3_t a{0, 0, 0}, b{40, 0, 0};
    int32_t flag = 0;
    ASSERT_EQ(TraceListLineCreate(&a, &b, &pass.l, &flag), ERR_OK);
    Ring_t* points = nullptr;
    EXPECT_EQ(Path3AxisPlungePoints(nullptr, context, s, &points), ERR_BAD_ARG);
    for (double bad : {0.0, -1.0, std::nan("")}) EXPECT_EQ(Path3AxisPlungePoints(pass.l, context, bad, &points), ERR_BAD_ARG);
    EXPECT_EQ(Path3AxisPlungePoints(pass.l, context, 1e-7, &points), ERR_STEPOVER);
    EXPECT_EQ(points, nullptr);
  }
  ProjContextFree(&context);
  ArrayFree(positions);
}

// The records of one plunge, and of the link into the next.
TEST(Path3AxisPlungeMove, FirstPlungeStartsACutAndLaterOnesLinkOverTheStartPlusTheMargin) {
  ClsDocPtr doc = NewDoc();
  const Path3AxisPlungePoint_t t1{0, {1, 2, 10}}, b1{0, {1, 2, 4}};
  ASSERT_EQ(Path3AxisPlungeMove(&t1, &b1, 3.0, 1.5, doc.get()), ERR_OK);
  struct Rec {
    int32_t type;
    int32_t marker;
    Vec3_t p;
  };
  auto records = [&]() {
    std::vector<Rec> out;
    const CLSToolOp_t* r = doc->records;
    do {
      Rec x{r->type, r->type == CLS_REC_MARKER ? r->marker : 0, {}};
      if (ClsIsLinearType(r->type) != 0) x.p = *ClsMovePoint(r);
      out.push_back(x);
      r = ClsNext(r);
    } while (r != doc->records);
    return out;
  };
  std::vector<Rec> rs = records();
  ASSERT_EQ(rs.size(), 5u);
  EXPECT_EQ(rs[0].marker, CLS_MK_CUT);
  EXPECT_EQ(ClsIsLinearType(rs[1].type), 1);
  EXPECT_EQ(rs[1].p.z, 13.0);
  EXPECT_EQ(rs[2].marker, CLS_MK_CUT);
  EXPECT_EQ(rs[3].p.z, 4.0);
  EXPECT_EQ(rs[4].p.z, 13.0);
  // The transfer runs at the next start plus the margin, or at the last
  // point where that is higher.
  const struct {
    double topZ;
    double height;
  } cases[] = {{7.0, 13.0}, {11.5, 16.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topZ);
    const size_t before = records().size();
    const Path3AxisPlungePoint_t t{0, {5, 2, c.topZ}}, b{0, {5, 2, 1}};
    const Vec3_t from = *ClsMovePoint(ClsLastMove(doc.get()));
    ASSERT_EQ(Path3AxisPlungeMove(&t, &b, 3.0, 1.5, doc.get()), ERR_OK);
    rs = records();
    std::vector<Rec> added(rs.begin() + static_cast<long>(before), rs.end());
    std::vector<int32_t> markers;
    std::vector<Vec3_t> gotos;
    for (const Rec& r : added) {
      if (r.type == CLS_REC_MARKER) markers.push_back(r.marker);
      if (ClsIsLinearType(r.type) != 0) gotos.push_back(r.p);
    }
    EXPECT_EQ(markers, (std::vector<int32_t>{CLS_MK_RETRACT, CLS_MK_TRANSFER, CLS_MK_ENGAGE, CLS_MK_CUT}));
    ASSERT_EQ(gotos.size(), 5u);
    EXPECT_EQ(gotos[0].x, from.x);
    EXPECT_EQ(gotos[0].z, c.height);
    EXPECT_EQ(gotos[1].x, 5.0);
    EXPECT_EQ(gotos[1].z, c.height);
    EXPECT_EQ(gotos[2].z, c.topZ + 3.0);
    EXPECT_EQ(gotos[3].z, 1.0);
    EXPECT_EQ(gotos[4].z, c.topZ + 3.0);
  }
  EXPECT_EQ(Path3AxisPlungeMove(nullptr, &b1, 3.0, 1.5, doc.get()), ERR_BAD_ARG);
}

// No part under the tool (the part is a plate over half the stock): the
// plunge goes the upper tool's flute length under the top, never under the
// stock's bottom.
TEST(Path3AxisPlungeRoughing, WithoutPartUnderTheToolThePlungeGoesTheFluteLengthDownNotThroughTheFloor) {
  const struct {
    double flute;
    double bottom;
  } cases[] = {{6.0, 8.0 - 6.0}, {30.0, -5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flute);
    PlungeScene s(parts::Plate(-20, -20, 0, 20, -3), kPlStockBox, c.flute);
    ASSERT_EQ(s.Run(), ERR_OK);
    int off = 0;
    for (const Plunge& p : Plunges(s.cl.get())) {
      if (p.x <= kPlRadius + kPlTol) {
        EXPECT_NEAR(p.bottom, -3.0, kPlTol) << p.x << "," << p.y;
      } else {
        ++off;
        EXPECT_NEAR(p.bottom, c.bottom, 1e-9) << p.x << "," << p.y;
      }
    }
    EXPECT_GT(off, 10);
  }
}

// The upper surface a plate at z 1 over the stock's footprint: over the
// block (3 high) the bottom lies over the top and nothing is plunged; the
// plate at 0 is plunged from 1. Entirely under the part: nothing to cut.
TEST(Path3AxisPlungeRoughing, PairsWhoseBottomLiesOverTheTopAreNotPlunged) {
  // The upper surfaces outlive the set-ups that borrow them.
  meshtest::GeomPtr low = parts::Plate(-20, -20, 20, 20, 1.0);
  meshtest::GeomPtr under = parts::Plate(-20, -20, 20, 20, -1.0);
  PlungeScene s;
  ProjSetupFree(&s.upperSetup);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlTol, kPlTol, 0.0, PlungeMill().release(), low.get(),
                            &s.upperSetup),
            ERR_OK);
  ASSERT_EQ(s.Run(), ERR_OK);
  const std::vector<Plunge> plunges = Plunges(s.cl.get());
  ASSERT_FALSE(plunges.empty());
  for (const Plunge& p : plunges) {
    EXPECT_LE(p.bottom, 1.0) << p.x << "," << p.y;
    EXPECT_NEAR(p.start, 1.0 + kPlStart, 1e-9);
    EXPECT_FALSE(p.x > -kPlRadius && p.x < 10 + kPlRadius && p.y > -10 - kPlRadius && p.y < 10 + kPlRadius)
        << "over the block at " << p.x << "," << p.y;
  }
  ProjSetupFree(&s.upperSetup);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPlTol, kPlTol, 0.0, PlungeMill().release(), under.get(),
                            &s.upperSetup),
            ERR_OK);
  EXPECT_EQ(s.Run(), ERR_NOTHING_TO_CUT);
  EXPECT_EQ(s.cl->records, nullptr);
}

bool InsideRect(const Plunge& p, double x0, double y0, double x1, double y1) {
  return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

// A region with a hole and an island in the hole: plunges inside the region
// and on the island, none in the hole around the island or outside.
TEST(Path3AxisPlungeRoughing, RegionsNestedInHolesArePlungedAndTheHolesAreNot) {
  PlungeScene s;
  s.global.stepDist = 1.5;
  OwnedTraceList regions;
  TraceListAppend(SquareTrace(-18, -18, 18, 18), &regions.l);
  TraceListAppend(SquareTrace(-10, -10, 10, 10), &regions.l);
  TraceListAppend(SquareTrace(-4, -4, 4, 4), &regions.l);
  ASSERT_EQ(s.Run(regions.l), ERR_OK);
  const std::vector<Plunge> plunges = Plunges(s.cl.get());
  int ring = 0, island = 0;
  for (const Plunge& p : plunges) {
    const double e = 2 * kPlTol;
    EXPECT_TRUE(InsideRect(p, -18 - e, -18 - e, 18 + e, 18 + e)) << p.x << "," << p.y;
    const bool inHole = InsideRect(p, -10 + e, -10 + e, 10 - e, 10 - e);
    const bool onIsland = InsideRect(p, -4 - e, -4 - e, 4 + e, 4 + e);
    EXPECT_TRUE(!inHole || onIsland) << "in the hole at " << p.x << "," << p.y;
    if (onIsland) ++island;
    if (!inHole) ++ring;
    EXPECT_GE(p.bottom - s.Drop(p.x, p.y), -kPlTol);
  }
  EXPECT_GT(island, 9);
  EXPECT_GT(ring, 100);
}

// Both relink settings give the same plunges; the links between them never
// dip under the starts they join.
TEST(Path3AxisPlungeRoughing, RelinkAgainstTheUpperSetupKeepsThePlunges) {
  std::vector<std::vector<Plunge>> runs;
  for (int32_t relink : {0, 1}) {
    SCOPED_TRACE(relink);
    PlungeScene s;
    s.clearance.relinkFlag = relink;
    ASSERT_EQ(s.Run(), ERR_OK);
    runs.push_back(Plunges(s.cl.get()));
    // Rapid and feed moves off the plunges stay over the stock's top.
    int32_t marker = 0;
    const CLSToolOp_t* r = s.cl->records;
    do {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (ClsIsLinearType(r->type) != 0 && marker != CLS_MK_CUT) {
        EXPECT_GE(ClsMovePoint(r)->z, kPlStockBox.max[2]) << "marker " << marker;
      }
      r = ClsNext(r);
    } while (r != s.cl->records);
    EXPECT_EQ(s.engage.engageType, 1);
    EXPECT_EQ(s.engage.retractType, 1);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].x, runs[1][i].x);
    EXPECT_EQ(runs[0][i].bottom, runs[1][i].bottom);
  }
}

// Vertical entry and exit: the tool comes down over the first plunge and
// leaves straight up from the last one to the clearance plane.
TEST(Path3AxisPlungeRoughing, EntryAndExitAreVerticalOverTheFirstAndLastPlunge) {
  PlungeScene s;
  ASSERT_EQ(s.Run(), ERR_OK);
  const std::vector<Plunge> plunges = Plunges(s.cl.get());
  ASSERT_FALSE(plunges.empty());
  std::vector<Vec3_t> moves;
  const CLSToolOp_t* r = s.cl->records;
  do {
    if (ClsIsLinearType(r->type) != 0) moves.push_back(*ClsMovePoint(r));
    r = ClsNext(r);
  } while (r != s.cl->records);
  ASSERT_GE(moves.size(), 2u);
  EXPECT_NEAR(moves.front().x, plunges.front().x, 1e-9);
  EXPECT_NEAR(moves.front().y, plunges.front().y, 1e-9);
  EXPECT_GE(moves.front().z, plunges.front().start - 1e-9);
  EXPECT_NEAR(moves.back().x, plunges.back().x, 1e-9);
  EXPECT_NEAR(moves.back().y, plunges.back().y, 1e-9);
  EXPECT_NEAR(moves.back().z, s.clearance.absoluteZ, 1e-9);
}

// The pass-count step type counts over the regions' box (here the stock's
// footprint, 40 wide): ten passes over 40 widened by the tool's diameter,
// nine steps between them.
TEST(Path3AxisPlungeRoughing, PassCountStepoverIsTakenOverTheRegionBox) {
  PlungeScene s;
  s.global.stepType = 0;
  s.global.stepCount = 10;
  ASSERT_EQ(s.Run(), ERR_OK);
  std::set<long> ys;
  for (const Plunge& p : Plunges(s.cl.get())) ys.insert(std::lround(p.y * 1e6));
  ASSERT_GE(ys.size(), 2u);
  EXPECT_NEAR((*std::next(ys.begin()) - *ys.begin()) * 1e-6, (40.0 + 2 * kPlRadius) / 9, 1e-6);
}

// Refused input: the code, the document empty, the caller's engage block
// as it was.
TEST(Path3AxisPlungeRoughing, RefusedInputLeavesTheDocumentEmptyAndTheBlocksAlone) {
  struct Case {
    const char* name;
    ErrorKind want;
    void (*spoil)(PlungeScene*);
  };
  const Case cases[] = {
      {"tolerances 0", ERR_TOL_TOO_SMALL, [](PlungeScene* s) { s->global.intol = s->global.outol = 0; }},
      {"tolerances NaN", ERR_TOL_TOO_SMALL,
       [](PlungeScene* s) { s->global.intol = s->global.outol = std::nan(""); }},
      {"stepover 0", ERR_STEPOVER, [](PlungeScene* s) { s->global.stepDist = 0; }},
      {"stepover NaN", ERR_STEPOVER, [](PlungeScene* s) { s->global.stepDist = std::nan(""); }},
      {"stepover 1e-7", ERR_STEPOVER, [](PlungeScene* s) { s->global.stepDist = 1e-7; }},
      {"too many plunges", ERR_STEPOVER, [](PlungeScene* s) { s->global.stepDist = 1e-2; }},
      {"start height negative", ERR_BAD_ARG, [](PlungeScene* s) { s->engage.engageDistance = -1; }},
      {"start height NaN", ERR_BAD_ARG, [](PlungeScene* s) { s->engage.engageDistance = std::nan(""); }},
      {"part set-up without tool", ERR_BAD_ARG, [](PlungeScene* s) { s->partSetup->tool = nullptr; }},
      {"part set-up without part", ERR_BAD_ARG, [](PlungeScene* s) { s->partSetup->part = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlungeScene s;
    Geom_t* part = s.partSetup->part;
    MTool_t* tool = s.partSetup->tool;
    c.spoil(&s);
    const MopEngageRetract_t engage0 = s.engage;
    EXPECT_EQ(s.Run(), c.want);
    s.partSetup->part = part;
    s.partSetup->tool = tool;
    EXPECT_EQ(s.cl->records, nullptr);
    EXPECT_EQ(std::memcmp(&engage0, &s.engage, sizeof engage0), 0);
  }
}

struct EmptyPartScene : PlungeScene {
  meshtest::GeomPtr empty = meshtest::GeomOf(meshtest::NewMesh());
};

TEST(Path3AxisPlungeRoughing, MissingArgumentsAreRefused) {
  EmptyPartScene s;
  ClsDocument_t* cl = s.cl.get();
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, nullptr, s.upperSetup, s.partSetup, &s.global, &s.engage, &s.clearance,
                                    nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), nullptr, s.partSetup, &s.global, &s.engage, &s.clearance,
                                    nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), s.upperSetup, nullptr, &s.global, &s.engage, &s.clearance,
                                    nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), s.upperSetup, s.partSetup, nullptr, &s.engage,
                                    &s.clearance, nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), s.upperSetup, s.partSetup, &s.global, nullptr,
                                    &s.clearance, nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), s.upperSetup, s.partSetup, &s.global, &s.engage, nullptr,
                                    nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, s.stock.get(), s.upperSetup, s.partSetup, &s.global, &s.engage,
                                    &s.clearance, nullptr, nullptr),
            ERR_BAD_ARG);
  EXPECT_EQ(s.cl->records, nullptr);
  // A stock without box or geometry and a part without meshes: no box.
  Stock_t bare{};
  s.partSetup->part = s.empty.get();
  EXPECT_EQ(Path3AxisPlungeRoughing(nullptr, &bare, s.upperSetup, s.partSetup, &s.global, &s.engage, &s.clearance,
                                    nullptr, cl),
            ERR_BAD_ARG);
  s.partSetup->part = s.part.get();
  EXPECT_EQ(s.cl->records, nullptr);
}

// Regions that are only avoid regions, and regions the avoid regions
// cover, leave nothing to cut; regions outside the stock plunge nothing.
TEST(Path3AxisPlungeRoughing, AvoidRegionsAloneOrRegionsOffTheStockLeaveNothing) {
  {
    PlungeScene s;
    OwnedTraceList regions;
    TraceListAppend(SquareTrace(-5, -5, 5, 5), &regions.l);
    regions.l->regionFlags = REGION_AVOID;
    EXPECT_EQ(s.Run(regions.l), ERR_NOTHING_TO_CUT);
    EXPECT_EQ(s.cl->records, nullptr);
    // The caller's regions are not changed.
    ASSERT_NE(regions.l, nullptr);
    EXPECT_EQ(regions.l->regionFlags, REGION_AVOID);
  }
  {
    PlungeScene s;
    OwnedTraceList regions;
    TraceListAppend(SquareTrace(100, 100, 120, 120), &regions.l);
    EXPECT_EQ(s.Run(regions.l), ERR_NOTHING_TO_CUT);
    EXPECT_EQ(s.cl->records, nullptr);
  }
}

// A cancel at every poll in turn ends the run with -20 and an empty document.
TEST(Path3AxisPlungeRoughing, CancelAtEveryPollEndsTheRunEmpty) {
  PlungeScene s;
  s.global.stepDist = 8.0;
  CountingMonitor count;
  ASSERT_EQ(s.Run(nullptr, &count), ERR_OK);
  ASSERT_GT(count.polls, 0);
  const int polls = count.polls;
  for (int at = 0; at < polls; ++at) {
    SCOPED_TRACE(at);
    CountingMonitor m;
    m.cancelAt = at;
    EXPECT_EQ(s.Run(nullptr, &m), ERR_CANCELLED);
    EXPECT_EQ(s.cl->records, nullptr);
  }
}

}  // namespace
