// Contact boundaries: the break rule, the node crossing test, the point
// callback's ring and closing rules, orientation and joining of traced
// rings, and V-grooves traced through a filled tool-position buffer against
// the line (or circle) where a ball touches both walls at once.
#include "buffers/TAF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "buffers/GBUFFTrace.h"
#include "buffers/GbuffFill.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"

namespace {

using toolpart::GbuffPtr;

constexpr double kPi = 3.141592653589793;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;
struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListDeleter>;

Vec3_t Unit(Vec3_t v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return Vec3_t{v.x / l, v.y / l, v.z / l};
}

TEST(TafContactBreakTest, RuleTable) {
  const Vec3_t up{0, 0, 1};
  const double a5 = 5 * kPi / 180;
  const Vec3_t slope0 = Unit({-0.5, 0, 1});
  // Turned 5 degrees about the slope's own line of steepest descent.
  const Vec3_t slope5 = Unit({slope0.x * std::cos(a5), std::sin(a5) * std::sqrt(1.25) * 0.9, slope0.z * std::cos(a5)});
  const Vec3_t fwd = Unit({0.5, 0, 1}), back = Unit({-0.5, 0, 1});
  const struct {
    const char* what;
    Vec3_t pA, nA, pB, nB;
    int32_t want;
  } cases[] = {
      {"level, 0.004 apart", {0, 0, 0}, up, {0.1, 0, 0.004}, up, 0},
      {"level, 0.006 apart", {0, 0, 0}, up, {0.1, 0, 0.006}, up, 1},
      {"level, 0.006 down", {0, 0, 0.006}, up, {0.1, 0, 0}, up, 1},
      {"nearly level, 0.5 apart", {0, 0, 0}, Unit({0, 0.002, 1}), {0.1, 0, 0.5}, up, 0},
      {"slope, normals 5 degrees apart", {0, 0, 0}, slope0, {0.1, 0, 0.05}, slope5, 0},
      {"valley: forward, then back", {0, 0, 0}, fwd, {0.01, 0, 0}, back, 1},
      {"ridge: back, then forward", {0, 0, 0}, back, {0.01, 0, 0}, fwd, 0},
      {"valley walked the other way", {0.01, 0, 0}, back, {0, 0, 0}, fwd, 1},
      {"ridge walked the other way", {0.01, 0, 0}, fwd, {0, 0, 0}, back, 0},
      {"wall to floor", {0, 0, 0}, Vec3_t{-1, 0, 0}, {0.01, 0, 0}, up, 1},
      {"coincident points", {1, 2, 3}, fwd, {1, 2, 3}, back, 0},
      {"points 1e-15 apart", {1, 2, 3}, fwd, {1 + 1e-15, 2, 3}, back, 0},
      {"a point that is not a number", {std::nan(""), 0, 0}, fwd, {0.01, 0, 0}, back, 0},
  };
  for (const auto& c : cases) {
    EXPECT_GT(std::fabs(slope0.x * slope5.x + slope0.y * slope5.y + slope0.z * slope5.z), 0.99);
    EXPECT_EQ(TafContactBreakTest(&c.pA, &c.nA, &c.pB, &c.nB), c.want) << c.what;
  }
}

// A 2 x 2 node buffer with normals and heights set by hand.
GbuffPtr FourNodes() {
  GbuffPtr gb = toolpart::NewBuffer();
  const GbuffRange_t r{0, 1, 0, 1, 0, 0};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, nullptr, &r, 0.0, 1.0, 0.01, gb.get()), ERR_OK);
  return gb;
}

TEST(TafNodesCross, FlagsAndRule) {
  GbuffPtr gb = FourNodes();
  const Vec3_t fwd = Unit({0.5, 0, 1}), back = Unit({-0.5, 0, 1});
  // Node (0, 0) on the wall facing +x, node (1, 0) on the wall facing -x:
  // a valley between them along x.
  const struct {
    int32_t fa, fb;
    int32_t want;
  } cases[] = {
      {GBUFF_CELL_VALID, GBUFF_CELL_VALID, 1},
      {GBUFF_CELL_VALID | GBUFF_CELL_MARK, GBUFF_CELL_VALID | GBUFF_CELL_MARK, 0},
      {GBUFF_CELL_VALID | GBUFF_CELL_MARK, GBUFF_CELL_VALID, 1},
      {0, GBUFF_CELL_VALID, 0},
      {GBUFF_CELL_VALID, 0, 0},
  };
  for (const auto& c : cases) {
    const int64_t a = GbuffIndex(gb.get(), 0, 0), b = GbuffIndex(gb.get(), 1, 0);
    gb->cellFlags[a] = c.fa;
    gb->cellFlags[b] = c.fb;
    gb->heights[a] = gb->heights[b] = 0.2;
    gb->normals[a] = GbuffNormalCell_t{static_cast<float>(fwd.x), 0, static_cast<float>(fwd.z)};
    gb->normals[b] = GbuffNormalCell_t{static_cast<float>(back.x), 0, static_cast<float>(back.z)};
    EXPECT_EQ(TafNodesCross(nullptr, gb.get(), 0, 0, 1, 0), c.want) << c.fa << " " << c.fb;
    // A valley either way; with the normals exchanged a ridge.
    EXPECT_EQ(TafNodesCross(nullptr, gb.get(), 1, 0, 0, 0), c.want) << c.fa << " " << c.fb;
    std::swap(gb->normals[a], gb->normals[b]);
    EXPECT_EQ(TafNodesCross(nullptr, gb.get(), 0, 0, 1, 0), 0) << c.fa << " " << c.fb;
    EXPECT_EQ(TafNodesCross(nullptr, gb.get(), 1, 0, 0, 0), 0) << c.fa << " " << c.fb;
  }
}

TafCrossing_t Record(Vec3_t p, Vec3_t a, Vec3_t b) {
  TafCrossing_t r;
  memset(&r, 0, sizeof r);
  r.x = p.x;
  r.y = p.y;
  r.z = p.z;
  r.contactA.point = a;
  r.contactB.point = b;
  r.contactA.kind = 1;
  r.contactB.kind = 2;
  return r;
}

Ring_t* RingOf(const std::vector<TafCrossing_t>& records) {
  Ring_t* r = nullptr;
  EXPECT_EQ(RingCreate(sizeof(TafCrossing_t), &r), ERR_OK);
  for (const TafCrossing_t& c : records) EXPECT_EQ(RingAdd(r, &c), ERR_OK);
  return r;
}

std::vector<TafCrossing_t> Records(const Ring_t* ring) {
  std::vector<TafCrossing_t> out;
  RingNode_t* first = RingFirstNode(ring);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(*static_cast<const TafCrossing_t*>(n->payload));
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

TEST(TafRecords, SwapAgreeInsertAndPairHigher) {
  TafCrossing_t r = Record({0, 0, 0}, {-1, 0, 1}, {1, 0, 0});
  TafCrossing_t same = Record({0, 1, 0}, {-1, 1, 2}, {1, 1, 0});
  TafCrossing_t perpendicular = Record({0, 1, 0}, {0, 0, 0}, {0, 2, 0});
  EXPECT_EQ(TafRecordsAgree(&r, &same), 1);
  EXPECT_EQ(TafRecordsAgree(&r, &perpendicular), 1);  // a dot product of 0 agrees
  TafCrossing_t other = same;
  TafSwapRecord(&other);
  EXPECT_EQ(other.contactA.point.x, 1);
  EXPECT_EQ(other.contactA.kind, 2);
  EXPECT_EQ(TafRecordsAgree(&r, &other), 0);

  // Insertion turns a disagreeing record to agree with the node before it.
  Ring_t* ring = RingOf({r});
  ASSERT_EQ(TafInsertPoint(nullptr, &ring, &other, RingFirstNode(ring)), ERR_OK);
  std::vector<TafCrossing_t> got = Records(ring);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].contactA.point.x, -1);
  EXPECT_EQ(got[1].y, 1);
  EXPECT_EQ(TafInsertPoint(nullptr, &ring, nullptr, RingFirstNode(ring)), ERR_BAD_ARG);
  RingDestroy(&ring);
  // A ring of shorter payloads is refused rather than cut.
  Ring_t* shortRing = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t), &shortRing), ERR_OK);
  ASSERT_EQ(RingAdd(shortRing, &r), ERR_OK);
  EXPECT_EQ(TafInsertPoint(nullptr, &shortRing, &r, RingFirstNode(shortRing)), ERR_BAD_ARG);
  RingDestroy(&shortRing);

  TposResult_t a, b;
  TposReset(&a);
  TposReset(&b);
  a.flags = b.flags = TPOS_F_VALID;
  a.toolPosition.z = 2;
  b.toolPosition.z = 1;
  const struct {
    int32_t sa, sb;
    uint32_t fb;
    int32_t want;
  } cases[] = {
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, TPOS_F_VALID, 1},
      {TPOS_STATUS_STEP_AFTER, TPOS_STATUS_STEP_BEFORE, TPOS_F_VALID, 1},
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_BEFORE, TPOS_F_VALID, -1},
      {TPOS_STATUS_POINT, TPOS_STATUS_STEP_AFTER, TPOS_F_VALID, -1},
      {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, 0, -1},
  };
  for (const auto& c : cases) {
    a.status = c.sa;
    b.status = c.sb;
    b.flags = c.fb;
    EXPECT_EQ(TafPairHigher(&a, &b), c.want) << c.sa << c.sb << c.fb;
    if (c.want >= 0) {
      EXPECT_EQ(TafPairHigher(&b, &a), 0);
    }
  }
}

TEST(TafRecords, ChordDistance) {
  const TafCrossing_t a = Record({0, 0, 0}, {}, {}), c = Record({2, 0, 0}, {}, {});
  const double limit = 0.1;
  const struct {
    Vec3_t b;
    int32_t want;
  } cases[] = {
      {{1, 0.09, 0}, 0}, {{1, 0.11, 0}, 1}, {{1, 0, 0.11}, 1},  // off the middle, in XY and in z
      {{2.05, 0, 0}, 0},                                        // beyond the end, near it
      {{2.2, 0, 0}, 1},                                         // beyond the end: the end is nearest
      {{-0.2, 0, 0}, 1},
  };
  for (const auto& k : cases) {
    const TafCrossing_t b = Record(k.b, {}, {});
    int32_t out = -1;
    ASSERT_EQ(TafChordDistanceTest(const_cast<double*>(&limit), &a, &c, &b, &out), ERR_OK);
    EXPECT_EQ(out, k.want) << k.b.x << " " << k.b.y << " " << k.b.z;
  }
  int32_t out = 0;
  EXPECT_EQ(TafChordDistanceTest(nullptr, &a, &c, &a, &out), ERR_BAD_ARG);
}

TEST(TafRecords, FlaggedEdges) {
  MeshEdge_t plain{}, flagged{};
  flagged.flags = MESH_F_SILHOUETTE;
  MeshEdge_t* around[2] = {&plain, &flagged};
  MeshVertex_t v{};
  v.edgeList = around;
  v.edgeListCount = 2;
  MeshVertex_t lone{};
  lone.edgeList = around;
  lone.edgeListCount = 1;
  TposResult_t p;
  TposReset(&p);  // not valid: the flag is read all the same
  const struct {
    int16_t kind;
    const void* element;
    int32_t want;
  } cases[] = {
      {TPOS_CONTACT_EDGE, &flagged, 1}, {TPOS_CONTACT_EDGE, &plain, 0}, {TPOS_CONTACT_VERTEX, &v, 1},
      {TPOS_CONTACT_VERTEX, &lone, 0},  {TPOS_CONTACT_FACE, &flagged, 0}, {TPOS_CONTACT_EDGE, nullptr, 0},
  };
  for (const auto& c : cases) {
    p.contactKind = c.kind;
    p.contactElement = c.element;
    EXPECT_EQ(TafContactOnFlaggedEdge(&p), c.want) << c.kind;
  }
}

TEST(TafJoinTraces, SwapsTheDestinationWhenTheJointDisagrees) {
  // Destination: contacts from -y to +y; source: from +y to -y.
  Ring_t* dst = RingOf({Record({0, 0, 0}, {0, -1, 0}, {0, 1, 0}), Record({1, 0, 0}, {1, -1, 0}, {1, 1, 0})});
  Ring_t* src = RingOf({Record({2, 0, 0}, {2, 1, 0}, {2, -1, 0}), Record({3, 0, 0}, {3, 1, 0}, {3, -1, 0})});
  ASSERT_EQ(TafJoinTraces(&src, &dst), ERR_OK);
  EXPECT_EQ(src, nullptr);
  const std::vector<TafCrossing_t> got = Records(dst);
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].x, static_cast<double>(i));
    EXPECT_EQ(got[i].contactA.point.y, 1) << i;  // all agree now
  }
  // An agreeing joint leaves the destination as it is.
  Ring_t* more = RingOf({Record({4, 0, 0}, {4, 2, 0}, {4, -2, 0})});
  ASSERT_EQ(TafJoinTraces(&more, &dst), ERR_OK);
  EXPECT_EQ(Records(dst)[0].contactA.point.y, 1);
  EXPECT_EQ(RingCount(dst), 5);

  Ring_t* none = nullptr;
  Ring_t* empty = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TafCrossing_t), &empty), ERR_OK);
  EXPECT_EQ(TafJoinTraces(&none, &dst), ERR_BAD_ARG);
  EXPECT_EQ(TafJoinTraces(&empty, &dst), ERR_BAD_ARG);
  EXPECT_EQ(TafJoinTraces(&dst, &empty), ERR_BAD_ARG);
  EXPECT_EQ(TafJoinTraces(nullptr, &dst), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(dst), 5);
  RingDestroy(&empty);
  RingDestroy(&dst);
}

TEST(TafOrientTraces, RightHandSideThenHeight) {
  // Travel +x; the right-hand side is -y.
  const struct {
    const char* what;
    double aSide, bSide;  // y of the contacts
    double aZ, bZ;        // their heights
    double rise;          // tool height gained per record
    bool reversed, swapped;
  } cases[] = {
      {"A right and higher: kept", -1, 1, 2, 1, 0, false, false},
      {"B right and lower: reversed only", 1, -1, 2, 1, 0, true, false},
      {"B right and higher: turned twice, swapped in place", 1, -1, 1, 2, 0, false, true},
      {"A right but lower: reversed and swapped", -1, 1, 1, 2, 0, true, true},
      // Level within 0.001 per step: the way decides, whichever is higher.
      {"level contacts, B higher, running down: reversed and swapped", -1, 1, 1, 1.0005, -0.1, true, true},
      {"level contacts, B higher, running up: kept", -1, 1, 1, 1.0005, 0.1, false, false},
      {"level contacts, A higher, running down: reversed and swapped", -1, 1, 1.0005, 1, -0.1, true, true},
      {"level contacts, A higher, running up: kept", -1, 1, 1.0005, 1, 0.1, false, false},
  };
  for (const auto& c : cases) {
    std::vector<TafCrossing_t> recs;
    for (int i = 0; i < 4; ++i) {
      recs.push_back(Record({double(i), 0, c.rise * i}, {double(i), c.aSide, c.aZ}, {double(i), c.bSide, c.bZ}));
    }
    Ring_t* ring = RingOf(recs);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(ring, &list), ERR_OK);
    ASSERT_EQ(TafOrientTraces(list), ERR_OK);
    const std::vector<TafCrossing_t> got = Records(list->trace);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].x, c.reversed ? 3.0 : 0.0) << c.what;
    const double firstA = c.swapped ? c.bSide : c.aSide;
    EXPECT_EQ(got[0].contactA.point.y, firstA) << c.what;
    // Whatever happened, contactA lies on the right of the way now.
    const double ux = got[1].x - got[0].x;
    EXPECT_LT(got[0].contactA.point.y * ux, 0) << c.what;
    TraceFreeList(&list);
  }
  EXPECT_EQ(TafOrientTraces(nullptr), ERR_OK);
}

// ---- Grooves traced through a filled buffer -------------------------------

// The V-groove z = -a x' (x' < 0), b x' (x' > 0), plus t y', in a frame
// turned by phi about z. A ball of radius R touches both walls where its
// tool point lies at x' = xc, tip height w + t y' - R.
struct Groove {
  double a, b, t, phi;
  double Xc(double R) const {
    return R * (std::sqrt(1 + a * a + t * t) - std::sqrt(1 + b * b + t * t)) / (a + b);
  }
  double W(double R) const { return R * std::sqrt(1 + a * a + t * t) - a * Xc(R); }
  Vec3_t World(double xl, double yl, double z) const {
    return Vec3_t{xl * std::cos(phi) - yl * std::sin(phi), xl * std::sin(phi) + yl * std::cos(phi), z};
  }
  void Local(double x, double y, double* xl, double* yl) const {
    *xl = x * std::cos(phi) + y * std::sin(phi);
    *yl = -x * std::sin(phi) + y * std::cos(phi);
  }
  double Z(double xl, double yl) const { return (xl < 0 ? -a * xl : b * xl) + t * yl; }
  // Which wall a part point lies on: -1 the left, 1 the right, 0 neither.
  int Wall(const Vec3_t& p) const {
    double xl = 0, yl = 0;
    Local(p.x, p.y, &xl, &yl);
    if (std::fabs(p.z - Z(xl, yl)) > 1e-4) return 0;
    return xl < -1e-4 ? -1 : (xl > 1e-4 ? 1 : 0);
  }
};

meshtest::GeomPtr GrooveMesh(const Groove& g) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  const double L = 12;
  for (double y0 = -L; y0 < L; y0 += 6) {
    const double y1 = y0 + 6;
    auto P = [&](double xl, double yl) { return g.World(xl, yl, g.Z(xl, yl)); };
    meshtest::AddTri(m.get(), P(-L, y0), P(0, y0), P(0, y1));
    meshtest::AddTri(m.get(), P(-L, y0), P(0, y1), P(-L, y1));
    meshtest::AddTri(m.get(), P(0, y0), P(L, y0), P(L, y1));
    meshtest::AddTri(m.get(), P(0, y0), P(L, y1), P(0, y1));
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A part, its projection set-up with a ball, a filled buffer and the TAF
// settings over the set-up.
struct Scene {
  meshtest::GeomPtr geom;
  SetupPtr setup;
  GbuffPtr gb = toolpart::NewBuffer();
  TafSettings_t s{};
  // fill false: the buffer's grid only, nothing filled.
  Scene(meshtest::GeomPtr part, double diameter, const GbuffRange_t& rect, double step, bool fill = true)
      : geom(std::move(part)) {
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.001, 0.001, 0.0, toolpart::Ball(diameter).release(),
                              geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    if (fill) {
      EXPECT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, setup->grid, setup->tool, &rect, -100,
                                  step, 0.002, nullptr, gb.get()),
                ERR_OK);
    } else {
      EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, nullptr, &rect, -100, step, 0.01, gb.get()),
                ERR_OK);
    }
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &s.positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, s.positions, ProjSinkAppend, nullptr, &s.context),
              ERR_OK);
  }
  ~Scene() {
    ProjContextFree(&s.context);
    ArrayFree(s.positions);
  }
  ListPtr Trace() {
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(GbuffTraceBoundary(gb.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, TafNodesCross, &s,
                                 TafAddCrossing, &list),
              ERR_OK);
    return ListPtr(list);
  }
};

std::vector<Ring_t*> Rings(TraceListNode_t* list) {
  std::vector<Ring_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && RingCount(n->trace) > 0) out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(TafTrace, VGroovesGiveTheirValleyLine) {
  const double R = 1.0;
  const Groove grooves[] = {
      {0.5, 0.5, 0.1, 0.0},   {0.5, 0.5, 0.15, 0.3}, {1.0, 0.4, 0.0, 1.0},
      {0.8, 0.6, -0.2, 2.2},  {0.6, 1.2, 0.05, -0.7},
  };
  for (const Groove& g : grooves) {
    SCOPED_TRACE(testing::Message() << "groove a " << g.a << " b " << g.b << " t " << g.t << " phi " << g.phi);
    const double step = 0.2;
    Scene sc(GrooveMesh(g), 2 * R, GbuffRange_t{-5.05, 5.05, -5.05, 5.05, 0, 0}, step);
    ListPtr list = sc.Trace();
    const std::vector<Ring_t*> rings = Rings(list.get());
    ASSERT_EQ(rings.size(), 1u);
    ASSERT_EQ(TafOrientTraces(list.get()), ERR_OK);
    const std::vector<TafCrossing_t> recs = Records(rings[0]);
    // The valley crosses the square: at least one point per cell it passes.
    EXPECT_GE(recs.size(), static_cast<size_t>(10.0 / step));
    const double xc = g.Xc(R), w = g.W(R);
    double travelled = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      const TafCrossing_t& r = recs[i];
      double xl = 0, yl = 0;
      g.Local(r.x, r.y, &xl, &yl);
      EXPECT_NEAR(xl, xc, 0.01) << i;
      EXPECT_NEAR(r.z, w + g.t * yl - R, 0.01) << i;
      // One contact on each wall; A on the right of the way and higher
      // (or, level, the way runs up).
      const int wa = g.Wall(r.contactA.point), wb = g.Wall(r.contactB.point);
      EXPECT_NE(wa, 0) << i;
      EXPECT_EQ(wa, -wb) << i;
      if (g.a != g.b) {
        EXPECT_GT(r.contactA.point.z, r.contactB.point.z) << i;
      }
      if (i > 0) {
        const double ux = r.x - recs[i - 1].x, uy = r.y - recs[i - 1].y;
        const double len = std::hypot(ux, uy);
        travelled += len;
        if (len > 1e-9) {
          const double side = (r.contactA.point.x - r.x) * uy - (r.contactA.point.y - r.y) * ux;
          EXPECT_GT(side, 0) << i;
        }
      }
    }
    EXPECT_GT(travelled, 9.0);
    if (g.a == g.b && g.t != 0) {
      EXPECT_GT(recs.back().z, recs.front().z);
    }
  }
}

// A ring groove around the origin: inner wall falling outward with slope a
// to the valley at radius r0, outer wall rising with slope b, faceted in n
// sectors.
meshtest::GeomPtr RingGroove(double r0, double a, double b, int n) {
  meshtest::MeshPtr m = meshtest::NewMesh(8 * n);
  const double rIn = 1, rOut = 11;
  auto P = [&](double r, int i) {
    const double ang = 2 * kPi * i / n;
    const double z = r < r0 ? a * (r0 - r) : b * (r - r0);
    return Vec3_t{r * std::cos(ang), r * std::sin(ang), z};
  };
  for (int i = 0; i < n; ++i) {
    meshtest::AddTri(m.get(), P(rIn, i), P(r0, i), P(r0, i + 1));
    meshtest::AddTri(m.get(), P(rIn, i), P(r0, i + 1), P(rIn, i + 1));
    meshtest::AddTri(m.get(), P(r0, i), P(rOut, i), P(rOut, i + 1));
    meshtest::AddTri(m.get(), P(r0, i), P(rOut, i + 1), P(r0, i + 1));
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

struct ProbeCtx {
  TafSettings_t* s;
  int calls = 0;
};

// The contact change along the cross segment, when there is exactly one.
int32_t ProbeAcross(void* ctx, const Vec3_t*, const Vec3_t*, const Vec3_t* a, const Vec3_t* b, void* record) {
  ProbeCtx* p = static_cast<ProbeCtx*>(ctx);
  ++p->calls;
  Vec3_t s = *a, e = *b;
  TafCrossing_t r;
  memset(&r, 0, sizeof r);
  if (TafFindContactChange(p->s, &s, &e, &r) != 1) return 0;
  memcpy(record, &r, sizeof r);
  return 1;
}

TEST(TafTrace, RingGrooveTracedAndRefinedStaysOnItsCircle) {
  const double R = 1.0, r0 = 6, a = 0.7, b = 0.5;
  const int sectors = 120;
  const Groove cut{a, b, 0, 0};
  const double rc = r0 + cut.Xc(R);
  // Facets bring the valley in by at most the sagitta.
  const double sag = r0 * (1 - std::cos(kPi / sectors));
  Scene sc(RingGroove(r0, a, b, sectors), 2 * R, GbuffRange_t{-9.1, 9.1, -9.1, 9.1, 0, 0}, 0.5);
  ListPtr list = sc.Trace();
  std::vector<Ring_t*> rings = Rings(list.get());
  ASSERT_EQ(rings.size(), 1u);
  const size_t before = RingCount(rings[0]);
  // Every cell the circle passes gives a point: about its length in steps.
  EXPECT_GT(before, static_cast<size_t>(2 * kPi * rc / 0.5 * 0.9));
  double limit = 0.002;
  ProbeCtx probe{&sc.s};
  TafCrossing_t scratch;
  memset(&scratch, 0, sizeof scratch);
  ASSERT_EQ(GbuffContourRefineTriples(0.25, &probe, ProbeAcross, nullptr, TafInsertPoint, &limit,
                                      TafChordDistanceTest, &scratch, &list->trace),
            ERR_OK);
  rings = Rings(list.get());
  ASSERT_EQ(rings.size(), 1u);
  const std::vector<TafCrossing_t> recs = Records(rings[0]);
  EXPECT_GE(recs.size(), before);
  EXPECT_GT(probe.calls, 0);
  for (size_t i = 0; i < recs.size(); ++i) {
    const double rad = std::hypot(recs[i].x, recs[i].y);
    EXPECT_LT(rad, rc + 0.01) << i;
    EXPECT_GT(rad, rc - sag - 0.01) << i;
    // All records agree with their neighbours (insertion turned them).
    if (i > 0) {
      EXPECT_EQ(TafRecordsAgree(&recs[i - 1], &recs[i]), 1) << i;
    }
    // The inner contact lies inside the valley circle, the outer outside.
    const double ra = std::hypot(recs[i].contactA.point.x, recs[i].contactA.point.y);
    const double rb = std::hypot(recs[i].contactB.point.x, recs[i].contactB.point.y);
    EXPECT_GT(std::fabs(ra - rb), 0.5 * R) << i;
  }
  // Oriented: the inner wall is steeper, so its contact is the higher one
  // and lies on the right: the trace runs clockwise.
  ASSERT_EQ(TafOrientTraces(list.get()), ERR_OK);
  const std::vector<TafCrossing_t> oriented = Records(list->trace);
  double area2 = 0;
  for (size_t i = 0; i < oriented.size(); ++i) {
    const TafCrossing_t& p = oriented[i];
    const TafCrossing_t& q = oriented[(i + 1) % oriented.size()];
    area2 += p.x * q.y - q.x * p.y;
    EXPECT_LT(std::hypot(p.contactA.point.x, p.contactA.point.y), rc) << i;
  }
  EXPECT_LT(area2, 0);
}

// A W: two valleys 0.6 apart with a ridge between, along y.
meshtest::GeomPtr DoubleGroove() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  const double xs[] = {-12, -0.3, 0, 0.3, 12};
  const double zs[] = {11.7, 0, 0.3, 0, 11.7};
  for (int k = 0; k < 4; ++k) {
    meshtest::AddQuad(m.get(), {xs[k], -12, zs[k]}, {xs[k + 1] - xs[k], 0, zs[k + 1] - zs[k]}, {0, 24, 0});
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

TEST(TafAddCrossing, SideRules) {
  // Cells one unit wide: the side from x = -0.5 to 0.5 crosses both valleys.
  Scene sc(DoubleGroove(), 0.4, GbuffRange_t{-0.5, 1.5, -0.5, 1.5, 0, 0}, 1.0, false);
  ASSERT_EQ(sc.gb->nx, 3);
  Ring_t* ring = nullptr;
  int32_t& word = sc.gb->cellFlags[GbuffIndex(sc.gb.get(), 0, 0)];
  word &= ~GBUFF_CELL_VISITS;
  // Side 1 (along x at y = -0.5) meets two changes: the cell closes.
  EXPECT_EQ(TafAddCrossing(&sc.s, sc.gb.get(), 0, 0, 1, &ring), 0);
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(word & GBUFF_CELL_VISITS, GBUFF_WALK_CLOSED << 5);
  // A closed cell gives nothing, whichever side.
  EXPECT_EQ(TafAddCrossing(&sc.s, sc.gb.get(), 0, 0, 4, &ring), 0);
  word &= ~GBUFF_CELL_VISITS;
  // Side 4 (along y at x = -0.5) has no change at all.
  EXPECT_EQ(TafAddCrossing(&sc.s, sc.gb.get(), 0, 0, 4, &ring), 0);
  EXPECT_EQ(word & GBUFF_CELL_VISITS, 0);
  // Sides outside 1 to 4 stop.
  EXPECT_EQ(TafAddCrossing(&sc.s, sc.gb.get(), 0, 0, 0, &ring), 0);
  EXPECT_EQ(TafAddCrossing(&sc.s, sc.gb.get(), 0, 0, 5, &ring), 0);
  EXPECT_EQ(ring, nullptr);

  // A side across one valley: cell (0, 0) over [-0.5, 0.5] at a finer buffer.
  Scene one(DoubleGroove(), 0.4, GbuffRange_t{-0.5, 0.0, -0.5, 0.0, 0, 0}, 0.5, false);
  ASSERT_EQ(one.gb->nx, 2);
  Ring_t* pooled = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t), &pooled), ERR_OK);
  // An empty ring of trace vertices (a pooled trace) is replaced.
  ASSERT_EQ(TafAddCrossing(&one.s, one.gb.get(), 0, 0, 1, &pooled), 1);
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(pooled->payloadSize, static_cast<int32_t>(sizeof(TafCrossing_t)));
  ASSERT_EQ(RingCount(pooled), 1);
  const TafCrossing_t first = Records(pooled)[0];
  EXPECT_EQ(first.flags, 0);
  EXPECT_NEAR(first.x, -0.3, 0.01);
  EXPECT_EQ(first.contactA.kind != 0 && first.contactB.kind != 0, true);
  // Side 3 crosses the valley the other way (towards -x): its record is
  // turned to agree with the ring's last one.
  ASSERT_EQ(TafAddCrossing(&one.s, one.gb.get(), 0, 0, 3, &pooled), 1);
  const std::vector<TafCrossing_t> both = Records(pooled);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[1].x, -0.3, 0.01);
  EXPECT_EQ(TafRecordsAgree(&both[0], &both[1]), 1);
  EXPECT_EQ(both[0].contactA.point.x < -0.3, both[1].contactA.point.x < -0.3);
  RingDestroy(&pooled);
  // A filled ring of shorter payloads ends the walk rather than cut records.
  Ring_t* filled = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t), &filled), ERR_OK);
  TraceVertex_t v{};
  ASSERT_EQ(RingAdd(filled, &v), ERR_OK);
  EXPECT_EQ(TafAddCrossing(&one.s, one.gb.get(), 0, 0, 1, &filled), 0);
  EXPECT_EQ(RingCount(filled), 1);
  RingDestroy(&filled);
  // Without a context nothing is found.
  TafSettings_t bare{};
  Ring_t* none = nullptr;
  EXPECT_EQ(TafAddCrossing(&bare, one.gb.get(), 0, 0, 1, &none), 0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
