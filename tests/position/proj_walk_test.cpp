#include "position/ProjWalk.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "position/TposDrop.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::GeomOf;
using meshtest::GeomPtr;
using meshtest::MeshPtr;
using meshtest::NewMesh;

struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

struct StackDeleter {
  void operator()(BsStack_t* s) const { BsStackFree(&s); }
};
using StackPtr = std::unique_ptr<BsStack_t, StackDeleter>;

// Drops from above through a triangles-only grid; counts the drops.
struct Dropper {
  const MTool_t* tool = nullptr;
  Geom_t* geom = nullptr;
  MeshGrid_t* grid = nullptr;
  int drops = 0;
};

ErrorKind DropAt(void* data, TposResult_t* r) {
  auto* d = static_cast<Dropper*>(data);
  ++d->drops;
  const double q[2] = {r->pathPoint.x, r->pathPoint.y};
  return TposDropAtXY(d->tool, q, d->geom, d->grid, nullptr, r);
}

ErrorKind Collect(void* data, TposResult_t* r) {
  static_cast<std::vector<TposResult_t>*>(data)->push_back(*r);
  return ERR_OK;
}

int32_t NeverAccept(void*, const TposResult_t*, const TposResult_t*) { return 0; }

TposResult_t At(double x, double y) {
  TposResult_t r;
  TposReset(&r);
  r.pathPoint = Vec3_t{x, y, 0};
  r.direction = Vec3_t{0, 0, 1};
  r.status = TPOS_STATUS_POINT;
  return r;
}

// A part, its grid and a tool, with a walk over it.
struct Scene {
  GeomPtr geom;
  GridPtr grid;
  MToolPtr tool;
  StackPtr stack;
  Dropper dropper;
  Scene(GeomPtr g, MToolPtr t) : geom(std::move(g)), tool(std::move(t)) {
    MeshGrid_t* raw = nullptr;
    EXPECT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, MToolMaxRadius(0.0, tool.get()), &raw), ERR_OK);
    grid.reset(raw);
    BsStack_t* s = nullptr;
    EXPECT_EQ(BsStackCreate(sizeof(TposResult_t), &s), ERR_OK);
    stack.reset(s);
    dropper = Dropper{tool.get(), geom.get(), grid.get(), 0};
  }
  ErrorKind Walk(double tol, Vec3_t a, Vec3_t b, std::vector<TposResult_t>* out, double maxStep = 0,
                 ProjFilter_t filter = nullptr) {
    const TposResult_t s = At(a.x, a.y), e = At(b.x, b.y);
    return ProjWalkSegment(tol, &s, &e, maxStep, tool.get(), stack.get(), &dropper, DropAt, nullptr, filter,
                           ProjNeedsSubdivision, ProjContactChanged, out, Collect);
  }
};

GeomPtr Dome() { return parts::Dome(24); }
using parts::Plate;
using parts::SteppedBlock;

double Along(const TposResult_t& r, Vec3_t a, Vec3_t b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return ((r.pathPoint.x - a.x) * dx + (r.pathPoint.y - a.y) * dy) / std::sqrt(dx * dx + dy * dy);
}

TEST(ProjWalkSegment, ShortSegmentEmitsStartAndEnd) {
  Scene sc(Plate(-20, -20, 20, 20, 1), MakeContactTool(TOOL_FLAT, false));
  std::vector<TposResult_t> out;
  ASSERT_EQ(sc.Walk(0.01, {1, 1, 0}, {1 + 5e-7, 1, 0}, &out), ERR_OK);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].pathPoint.x, 1.0);
  EXPECT_EQ(out[1].pathPoint.x, 1 + 5e-7);
  EXPECT_EQ(TposIsValid(&out[1]), 1);
}

TEST(ProjWalkSegment, FlatFaceWithALargeToleranceStepsByTheWalkStep) {
  MToolPtr tool = MakeContactTool(TOOL_FLAT, false);
  tool->radius = 3.0;  // the walk step
  Scene sc(Plate(-20, -20, 40, 20, 1), std::move(tool));
  EXPECT_EQ(MToolWalkStep(sc.tool.get()), 3.0);
  std::vector<TposResult_t> out;
  // Along y = 10, more than the tool's radius from the plate's diagonal edge.
  ASSERT_EQ(sc.Walk(5.0, {0, 10, 0}, {10, 10, 0}, &out), ERR_OK);
  const double want[] = {0, 3, 6, 9, 10};
  ASSERT_EQ(out.size(), 5u);
  for (size_t k = 0; k < out.size(); ++k) {
    EXPECT_NEAR(out[k].pathPoint.x, want[k], 1e-12);
    EXPECT_EQ(TposIsValid(&out[k]), 1);
  }
  // The maximum step counts only above zero.
  out.clear();
  ASSERT_EQ(sc.Walk(5.0, {0, 10, 0}, {10, 10, 0}, &out, -1.0), ERR_OK);
  EXPECT_EQ(out.size(), 5u);
  out.clear();
  ASSERT_EQ(sc.Walk(5.0, {0, 10, 0}, {10, 10, 0}, &out, std::nan("")), ERR_OK);
  EXPECT_EQ(out.size(), 5u);
  out.clear();
  ASSERT_EQ(sc.Walk(5.0, {0, 10, 0}, {10, 10, 0}, &out, 2.0), ERR_OK);
  EXPECT_EQ(out.size(), 6u);  // 0, 2, 4, 6, 8, 10
}

TEST(ProjWalkSegment, RefusesToleranceBelowTheFloorOrNotANumber) {
  Scene sc(Plate(-20, -20, 20, 20, 1), MakeContactTool(TOOL_BALL, false));
  std::vector<TposResult_t> out;
  for (double tol : {0.0, -0.01, 1e-7, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(sc.Walk(tol, {0, 0, 0}, {10, 0, 0}, &out), ERR_BAD_ARG) << tol;
    EXPECT_TRUE(out.empty());
  }
  const TposResult_t s = At(0, 0), e = At(1, 0);
  EXPECT_EQ(ProjWalkSegment(0.01, &s, &e, 0, sc.tool.get(), nullptr, &sc.dropper, DropAt, nullptr, nullptr,
                            ProjNeedsSubdivision, ProjContactChanged, &out, Collect),
            ERR_BAD_ARG);
}

TEST(ProjWalkSegment, LeavingThePartNarrowsTheSpacing) {
  const double tol = 0.01;
  Scene sc(Plate(-20, -20, 5, 20, 1), MakeContactTool(TOOL_BALL, false));
  std::vector<TposResult_t> out;
  ASSERT_EQ(sc.Walk(tol, {0, 0, 0}, {30, 0, 0}, &out), ERR_OK);
  // The last valid position and the first one without contact.
  size_t k = 0;
  while (k + 1 < out.size() && TposIsValid(&out[k + 1])) ++k;
  ASSERT_LT(k + 1, out.size());
  ASSERT_EQ(TposIsValid(&out[k]), 1);
  const double gap = out[k + 1].pathPoint.x - out[k].pathPoint.x;
  EXPECT_GT(gap, 0.0);
  EXPECT_LT(gap, 2 * 0.1 * tol + 1e-12);
  // The edge of the reach: the plate's edge plus the ball's radius.
  EXPECT_NEAR(out[k].pathPoint.x, 5.0 + sc.tool->radius, 2 * 0.1 * tol);
}

TEST(ProjWalkSegment, StepsAreBracketedInOrderAndTheFilterCanRefuse) {
  const double tol = 0.01;
  Scene sc(SteppedBlock(), MakeContactTool(TOOL_FLAT, false));
  std::vector<TposResult_t> out;
  // Across the block: the flat of radius 5 climbs at x = -5 and comes down at x = 15.
  const Vec3_t a{-15, 0, 0}, b{19, 0, 0};
  ASSERT_EQ(sc.Walk(tol, a, b, &out), ERR_OK);
  int pairs = 0;
  for (size_t k = 0; k + 1 < out.size(); ++k) {
    EXPECT_LT(Along(out[k], a, b), Along(out[k + 1], a, b)) << k;
    if (out[k].status == TPOS_STATUS_STEP_BEFORE) {
      ASSERT_EQ(out[k + 1].status, TPOS_STATUS_STEP_AFTER) << k;
      EXPECT_EQ(TposIsValid(&out[k]), 1);
      EXPECT_EQ(TposIsValid(&out[k + 1]), 1);
      EXPECT_LT(Along(out[k + 1], a, b) - Along(out[k], a, b), tol);
      EXPECT_EQ(ProjContactChanged(&out[k], &out[k + 1]), 1);
      ++pairs;
    }
  }
  EXPECT_GE(pairs, 1);
  // The wall's jumps in height lie within the tolerance of a pair.
  int jumps = 0;
  for (size_t k = 0; k + 1 < out.size(); ++k) {
    if (TposIsValid(&out[k]) == 0 || TposIsValid(&out[k + 1]) == 0) continue;
    if (std::fabs(out[k + 1].toolPosition.z - out[k].toolPosition.z) < 1.0) continue;
    ++jumps;
    // Bracketed: the position after the jump is marked, and the one before
    // is its pair, or the earlier position the bracket started from (never
    // emitted twice), in both cases within the tolerance.
    EXPECT_EQ(out[k + 1].status, TPOS_STATUS_STEP_AFTER) << k;
    EXPECT_NE(out[k].status, TPOS_STATUS_STEP_AFTER) << k;
    EXPECT_LT(Along(out[k + 1], a, b) - Along(out[k], a, b), tol) << k;
  }
  EXPECT_EQ(jumps, 2);

  out.clear();
  ASSERT_EQ(sc.Walk(tol, a, b, &out, 0, NeverAccept), ERR_OK);
  for (const TposResult_t& r : out) {
    EXPECT_NE(r.status, TPOS_STATUS_STEP_BEFORE);
    EXPECT_NE(r.status, TPOS_STATUS_STEP_AFTER);
  }
}

// Over a stepped block and a dome: ordered positions, no valid height above
// the brute force, step pairs where the brute-force contact changes.
TEST(ProjWalkSegment, AgreesWithTheBruteForce) {
  const double tol = 0.01;
  struct Case {
    std::string name;
    GeomPtr (*part)();
    Vec3_t a, b;
  };
  const Case cases[] = {{"block", SteppedBlock, {-15, -3, 0}, {15, 4, 0}}, {"dome", Dome, {-11, -2, 0}, {11, 3, 0}}};
  for (const Case& c : cases) {
    for (int32_t kind : {TOOL_BALL, TOOL_FLAT}) {
      Scene sc(c.part(), MakeContactTool(kind, false));
      const ref::Profile pr = ref::ProfileOf(*sc.tool);
      std::vector<TposResult_t> out;
      ASSERT_EQ(sc.Walk(tol, c.a, c.b, &out), ERR_OK);
      ASSERT_GE(out.size(), 2u);
      SCOPED_TRACE(c.name + " kind " + std::to_string(kind));
      for (size_t k = 0; k < out.size(); ++k) {
        if (k + 1 < out.size()) {
          EXPECT_LT(Along(out[k], c.a, c.b), Along(out[k + 1], c.a, c.b));
        }
        if (!TposIsValid(&out[k])) continue;
        const ref::Drop judge = ref::BruteDrop(pr, sc.geom.get(), out[k].pathPoint.x, out[k].pathPoint.y);
        ASSERT_TRUE(judge.found);
        EXPECT_LE(out[k].toolPosition.z, judge.tip + 1e-9);
        EXPECT_GE(out[k].toolPosition.z, judge.tip - 1e-6);
        if (out[k].status == TPOS_STATUS_STEP_BEFORE && k + 1 < out.size()) {
          EXPECT_LT(Along(out[k + 1], c.a, c.b) - Along(out[k], c.a, c.b), tol);
          // The brute force's contact moves across the pair: another element or a distant point.
          const ref::Drop after = ref::BruteDrop(pr, sc.geom.get(), out[k + 1].pathPoint.x, out[k + 1].pathPoint.y);
          const double moved = std::hypot(after.contact.x - judge.contact.x, after.contact.y - judge.contact.y);
          EXPECT_TRUE(after.element != judge.element || moved > tol) << k;
        }
      }
      // Between consecutive valid positions that are no step pair, the part
      // under the ball (brute force every fifth of the tolerance) stays
      // within the tolerance of the chord.
      for (size_t k = 0; kind == TOOL_BALL && k + 1 < out.size(); ++k) {
        const TposResult_t& p = out[k];
        const TposResult_t& q = out[k + 1];
        if (!TposIsValid(&p) || !TposIsValid(&q) || q.status == TPOS_STATUS_STEP_AFTER) continue;
        const double len = std::hypot(q.pathPoint.x - p.pathPoint.x, q.pathPoint.y - p.pathPoint.y);
        const int n = static_cast<int>(len / (0.2 * tol));
        // Under the sanitizers every stride-th sample, from a first that
        // moves along from one pair of positions to the next.
        const int stride = testsupport::JudgeStride();
        for (int i = 1 + static_cast<int>(k % static_cast<size_t>(stride)); i < n; i += stride) {
          const double t = static_cast<double>(i) / n;
          const double x = p.pathPoint.x + t * (q.pathPoint.x - p.pathPoint.x);
          const double y = p.pathPoint.y + t * (q.pathPoint.y - p.pathPoint.y);
          const ref::Drop under = ref::BruteDrop(pr, sc.geom.get(), x, y);
          if (!under.found) continue;
          const double chord = p.toolPosition.z + t * (q.toolPosition.z - p.toolPosition.z);
          EXPECT_LE(std::fabs(under.tip - chord), tol) << "between " << k << " and " << k + 1 << " at " << t;
        }
      }
      // The first and the last position are the segment's ends.
      EXPECT_NEAR(out.front().pathPoint.x, c.a.x, 1e-12);
      EXPECT_NEAR(out.back().pathPoint.x, c.b.x, 1e-12);
    }
  }
}

TEST(ProjWalkFixedStep, StepsAlongInXY) {
  Scene sc(Plate(-20, -20, 40, 20, 1), MakeContactTool(TOOL_FLAT, false));
  std::vector<TposResult_t> out;
  const TposResult_t s = At(0, 0), e = At(10, 0);
  ASSERT_EQ(ProjWalkFixedStep(3.0, &s, &e, &sc.dropper, DropAt, &out, Collect), ERR_OK);
  const double want[] = {0, 3, 6, 9, 10};
  ASSERT_EQ(out.size(), 5u);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k].pathPoint.x, want[k], 1e-12);
  out.clear();
  const TposResult_t same = At(0, 0);
  ASSERT_EQ(ProjWalkFixedStep(3.0, &s, &same, &sc.dropper, DropAt, &out, Collect), ERR_OK);
  EXPECT_EQ(out.size(), 2u);
  for (double step : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_EQ(ProjWalkFixedStep(step, &s, &e, &sc.dropper, DropAt, &out, Collect), ERR_BAD_ARG);
}

TEST(ProjInterpolatePositions, ParameterRange) {
  TposResult_t a = At(0, 0), b = At(10, 0), out = At(-1, -1);
  a.direction = Vec3_t{1, 0, 0};
  b.direction = Vec3_t{0, 1, 0};
  const struct {
    double t;
    int32_t ok;
    double x;
  } cases[] = {{0.0, 1, 0.0}, {0.5, 1, 5.0}, {1.0, 1, 10.0}, {1.0001, 0, 0}, {-0.0001, 0, 0}, {std::nan(""), 0, 0}};
  for (const auto& c : cases) {
    out = At(-1, -1);
    EXPECT_EQ(ProjInterpolatePositions(&a, &b, c.t, &out), c.ok) << c.t;
    if (c.ok) {
      EXPECT_NEAR(out.pathPoint.x, c.x, 1e-12);
      EXPECT_NEAR(std::hypot(out.direction.x, out.direction.y), 1.0, 1e-12);
    } else {
      EXPECT_EQ(out.pathPoint.x, -1.0);
    }
  }
}

TEST(ProjContactChanged, SurfacesAndLevelSteps) {
  auto contact = [](Vec3_t p, Vec3_t n) {
    TposResult_t r = At(p.x, p.y);
    r.contactPoint = p;
    r.contactNormal = n;
    return r;
  };
  const Vec3_t up{0, 0, 1};
  const double s = std::sqrt(0.5);
  const struct {
    TposResult_t a, b;
    int32_t changed;
  } cases[] = {
      {contact({0, 0, 0}, up), contact({1, 0, 0.0005}, up), 0},          // one level face
      {contact({0, 0, 0}, up), contact({1, 0, 0.002}, up), 1},           // two level faces apart in z
      {contact({0, 0, 0}, {0, 0.3, 0.954}), contact({1, 0, 0.5}, {0, 0.31, 0.9507}), 0},  // one sloped face
      // A ridge: the contacts lie on the sides their normals face.
      {contact({1, 0, 0}, {s, 0, s}), contact({-1, 0, 0}, {-s, 0, s}), 0},
      // A valley: they face each other.
      {contact({-1, 0, 0}, {s, 0, s}), contact({1, 0, 0}, {-s, 0, s}), 1},
      {contact({0, 0, 0}, {s, 0, s}), contact({0, 0, 0}, {-s, 0, s}), 0},  // one point
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
    EXPECT_EQ(ProjContactChanged(&cases[k].a, &cases[k].b), cases[k].changed) << k;
}

TEST(ProjNeedsSubdivision, Rules) {
  const double tol = 0.1;
  auto pos = [](double x, double z, bool valid) {
    TposResult_t r = At(x, 0);
    r.toolPosition = Vec3_t{x, 0, z};
    r.contactPoint = Vec3_t{x, 0, z};
    r.contactNormal = Vec3_t{0, 0, 1};
    if (valid) r.flags |= TPOS_F_VALID;
    return r;
  };
  int32_t split = -1, emit = -1;
  // None valid: no split.
  TposResult_t P = pos(0, 0, false), M = pos(1, 0, false), N = pos(2, 0, false);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 0);
  // Half-intervals below a tenth of the tolerance: no split.
  P = pos(0, 0, true), M = pos(0.005, 0, false), N = pos(0.01, 0, false);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 0);
  // Mixed validity: the length against the squared tolerance.
  P = pos(0, 0, true), M = pos(0.02, 0, true), N = pos(0.04, 0, false);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);  // 0.04 > 0.01
  P = pos(0, 0, true), M = pos(0.03, 0, true), N = pos(0.06, 0, false);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, 0.24, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);  // 0.06 > 0.0576
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, 0.25, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 0);  // 0.06 < 0.0625
  EXPECT_EQ(emit, 1);   // M has a contact
  // All valid on a straight level line within the tolerance: nothing.
  P = pos(0, 1, true), M = pos(0.05, 1, true), N = pos(0.1, 1, true);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 0);
  // Longer than the step: split and emit.
  P = pos(0, 1, true), M = pos(2, 1, true), N = pos(4, 1, true);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);
  EXPECT_EQ(emit, 1);
  // A bump in the middle beyond a quarter of the tolerance.
  P = pos(0, 1, true), M = pos(1, 1.03, true), N = pos(2, 1, true);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);
  P = pos(0, 1, true), M = pos(1, 1.02, true), N = pos(2, 1, true);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 0);
  // A normal turned away: split.
  M.contactNormal = Vec3_t{0.3, 0, std::sqrt(1 - 0.09)};
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 3, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);
}

// Every field of the two records the same, bit for bit.
bool SameRecord(const TposResult_t& a, const TposResult_t& b) {
  auto same = [](const Vec3_t& u, const Vec3_t& v) { return std::memcmp(&u, &v, sizeof(Vec3_t)) == 0; };
  return same(a.pathPoint, b.pathPoint) && same(a.direction, b.direction) && same(a.toolPosition, b.toolPosition) &&
         same(a.contactPoint, b.contactPoint) && same(a.contactNormal, b.contactNormal) &&
         a.contactElement == b.contactElement && a.contactKind == b.contactKind && a.status == b.status &&
         a.flags == b.flags;
}

// A walk from a start the same drop has placed emits the same records as
// one that drops the start itself, with one drop fewer when the start is
// valid; an invalid start (off the part) is dropped as before.
TEST(ProjWalkSegmentFromPlaced, EmitsWhatTheWalkEmitsWithoutDroppingAValidStartAgain) {
  struct Case {
    std::string name;
    GeomPtr (*part)();
    Vec3_t a, b;
    bool validStart;
  };
  const Case cases[] = {{"block", SteppedBlock, {-15, -3, 0}, {15, 4, 0}, true},
                        {"dome", Dome, {-11, -2, 0}, {11, 3, 0}, true},
                        {"dome from off the part", Dome, {-40, -2, 0}, {11, 3, 0}, false}};
  for (const Case& c : cases) {
    for (int32_t kind : {TOOL_BALL, TOOL_FLAT}) {
      SCOPED_TRACE(c.name + " kind " + std::to_string(kind));
      Scene sc(c.part(), MakeContactTool(kind, false));
      std::vector<TposResult_t> plain, placed;
      ASSERT_EQ(sc.Walk(0.01, c.a, c.b, &plain), ERR_OK);
      const int plainDrops = sc.dropper.drops;
      TposResult_t s = At(c.a.x, c.a.y);
      const TposResult_t e = At(c.b.x, c.b.y);
      ASSERT_EQ(DropAt(&sc.dropper, &s), ERR_OK);
      ASSERT_EQ(TposIsValid(&s), c.validStart ? 1 : 0);
      sc.dropper.drops = 0;
      ASSERT_EQ(ProjWalkSegmentFromPlaced(0.01, &s, &e, 0, sc.tool.get(), sc.stack.get(), &sc.dropper, DropAt, nullptr,
                                          nullptr, ProjNeedsSubdivision, ProjContactChanged, &placed, Collect),
                ERR_OK);
      EXPECT_EQ(sc.dropper.drops, plainDrops - (c.validStart ? 1 : 0));
      ASSERT_EQ(placed.size(), plain.size());
      for (size_t k = 0; k < plain.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(SameRecord(placed[k], plain[k]));
      }
    }
  }
}

}  // namespace
