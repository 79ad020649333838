// Slope boundaries: the slope test's mode table, node and position classes,
// and the boundaries of a truncated cone on a plate against the radii where
// the tool's contact passes from one face to the other.
#include "buffers/TAO.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "buffers/GbuffFill.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"
#include "trace/traceMeasure.h"

namespace {

using toolpart::GbuffPtr;

// Exercises slope classing in growing steps: bare normals and heights go into TaoSlopeTest, then a
// projected position and the nodes of a small buffer, and finally a whole scene whose boundaries
// come back as traced loops. Settings supplies the slope criteria for the direct calls, while the
// buffer and boundary entry points take a mode and an angle in radians instead. ConeScene builds
// part, projection setup and buffer in that order, and Traces flattens the resulting list for
// inspection. Expected loop radii are computed from the geometry, so ball size, cone size and grid
// step must be changed together.
constexpr double kDeg = 3.141592653589793 / 180;

// ProjSetupFree takes the address of a pointer; here that is the deleter's own copy, so nothing
// written through it reaches the unique_ptr.
struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;
// One node stands for the whole list, so a ListPtr must hold the list just once, and trace
// pointers taken from it end with it.
struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListDeleter>;

// Value initialisation leaves levels null, and the height range is wide open, so a test sees the
// effect of the normal alone until it narrows zMin and zMax or links levels. The second argument
// is a cosine, not an angle.
TaoSettings_t Settings(int32_t mode, double cosAngle, Vec3_t dir = {1, 0, 0}) {
  TaoSettings_t s{};
  s.mode = mode;
  s.cosAngle = cosAngle;
  s.direction = dir;
  s.zMin = -DBL_MAX;
  s.zMax = DBL_MAX;
  return s;
}

TEST(TaoSlopeTest, ModeTable) {
  // About 0.7071. The normal (0, 0.8, 0.6) has z 0.6 below it and counts as steep (53.1 degrees);
  // (0, 0.6, 0.8) has z 0.8 above it and counts as shallow (36.9 degrees).
  const double c45 = std::cos(45 * kDeg);
  const double r = std::sqrt(0.5);
  // With both wall bits set a wall has to pass both tests: (0, 1, 0) passes along but fails
  // across, so the combined row wants 0, while the shallow normal still gives 1.
  const struct {
    int32_t mode;
    double cosAngle;
    Vec3_t n;
    int32_t want;
  } cases[] = {
      {TAO_MODE_STEEP, c45, {0, 0.8, 0.6}, 1},
      {TAO_MODE_STEEP, c45, {0, 0.6, 0.8}, 0},
      {TAO_MODE_SHALLOW, c45, {0, 0.8, 0.6}, 0},
      {TAO_MODE_SHALLOW, c45, {0, 0.6, 0.8}, 1},
      {TAO_MODE_STEEP, 0.6, {0, 0.8, 0.6}, 0},  // equality: neither
      {TAO_MODE_SHALLOW, 0.6, {0, 0.8, 0.6}, 0},
      // Walls against the direction (1, 0, 0).
      {TAO_MODE_WALL_ALONG, c45, {0, 1, 0}, 1},
      {TAO_MODE_WALL_ALONG, c45, {1, 0, 0}, 0},
      {TAO_MODE_WALL_ALONG, c45, {r, r, 0}, 0},  // 0.7071 is beyond 0.707
      {TAO_MODE_WALL_ALONG, c45, {0.706, 0.70821, 0}, 1},
      {TAO_MODE_WALL_ACROSS, c45, {0, 1, 0}, 0},
      {TAO_MODE_WALL_ACROSS, c45, {-1, 0, 0}, 1},
      {TAO_MODE_WALL_ALONG, c45, {0, 0, 1}, 1},  // shallow
      {TAO_MODE_WALL_ACROSS, c45, {0, 0, 1}, 1},
      {TAO_MODE_WALL_ALONG, c45, {0, 0, -1}, 0},  // no horizontal part
      {TAO_MODE_WALL_ACROSS, c45, {0, 0, -1}, 1},
      {TAO_MODE_WALL_ALONG | TAO_MODE_WALL_ACROSS, c45, {0, 1, 0}, 0},
      {TAO_MODE_WALL_ALONG | TAO_MODE_WALL_ACROSS, c45, {1, 0, 0}, 0},
      {TAO_MODE_WALL_ALONG | TAO_MODE_WALL_ACROSS, c45, {0, 0.6, 0.8}, 1},
      {2, c45, {0, 1, 0}, 0},
      {2, c45, {0, 0, 1}, 1},
      {TAO_MODE_LEVELS, c45, {0, 0, 1}, 0},  // no levels
  };
  for (const auto& c : cases) {
    const TaoSettings_t s = Settings(c.mode, c.cosAngle);
    const Vec3_t p{3, 4, 5};
    EXPECT_EQ(TaoSlopeTest(&s, &p, &c.n), c.want) << c.mode << " (" << c.n.x << "," << c.n.y << "," << c.n.z << ")";
  }
}

TEST(TaoSlopeTest, HeightRangeAndLevels) {
  TaoSettings_t s = Settings(TAO_MODE_WALL_ALONG, 0.5);
  s.zMin = 1;
  s.zMax = 2;
  const Vec3_t wall{1, 0, 0};  // a wall along the direction: class 0 in range
  // Half a unit outside either end of the range. The same wall gives 0 at 1.5 below, so the 1 here
  // can come only from the height.
  for (double z : {0.5, 2.5}) {
    const Vec3_t p{0, 0, z};
    EXPECT_EQ(TaoSlopeTest(&s, &p, &wall), 1) << z;
  }
  const Vec3_t in{0, 0, 1.5};
  EXPECT_EQ(TaoSlopeTest(&s, &in, &wall), 0);
  // Levels at 1 and 2.5, a ring.
  TahLevel_t a{}, b{};
  // The two levels live on the stack and are linked both ways into a closed ring; they must
  // outlive the calls that reach them through s.levels.
  a.z = 1;
  b.z = 2.5;
  a.next = &b;
  b.next = &a;
  a.prev = &b;
  b.prev = &a;
  // Fresh settings also reopen the height range; with zMax still 2 the level at 2.5 would lie
  // outside it.
  s = Settings(TAO_MODE_LEVELS, 0.5);
  s.levels = &a;
  const Vec3_t up{0, 0, 1};
  // An offset of 5e-7 still hits the level and 2e-6 misses it, which brackets the matching
  // tolerance between the two.
  const struct {
    double z;
    int32_t want;
  } cases[] = {{1, 1}, {2.5 + 5e-7, 1}, {2.5 - 2e-6, 0}, {1.7, 0}};
  for (const auto& c : cases) {
    const Vec3_t p{0, 0, c.z};
    EXPECT_EQ(TaoSlopeTest(&s, &p, &up), c.want) << c.z;
  }
}

TEST(TaoClassify, InvalidPositionsAndNodesAreClassOne) {
  const TaoSettings_t s = Settings(TAO_MODE_STEEP, std::cos(45 * kDeg));
  TposResult_t pos;
  TposReset(&pos);
  // An upward normal is not steep, so the class 1 expected next is due to the missing valid flag
  // and turns to 0 once the flag is set.
  pos.contactNormal = Vec3_t{0, 0, 1};
  EXPECT_EQ(TaoClassifyPosition(&s, &pos), 1);
  pos.flags |= TPOS_F_VALID;
  EXPECT_EQ(TaoClassifyPosition(&s, &pos), 0);
  pos.contactNormal = Vec3_t{0, 0.8, 0.6};
  EXPECT_EQ(TaoClassifyPosition(&s, &pos), 1);

  GbuffPtr gb = toolpart::NewBuffer();
  // Step 1 over a unit square gives 2 x 2 nodes, stored with y running fastest: index 1 is node
  // (0, 1) and index 2 is node (1, 0).
  const GbuffRange_t r{0, 1, 0, 1, 0, 0};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, nullptr, &r, 0.0, 1.0, 0.01, gb.get()), ERR_OK);
  // All normals start upward so that nodes 1 and 2 can get class 1 only from their flags; node 3
  // is valid and gets it from its steep normal.
  for (int k = 0; k < 4; ++k) gb->normals[k] = GbuffNormalCell_t{0, 0, 1};
  gb->cellFlags[0] = GBUFF_CELL_VALID;
  gb->cellFlags[1] = 0;
  gb->cellFlags[2] = GBUFF_CELL_VALID | GBUFF_CELL_EDGE;
  gb->cellFlags[3] = GBUFF_CELL_VALID;
  gb->normals[3] = GbuffNormalCell_t{0, 0.8, 0.6};
  TaoSettings_t ctx = s;
  EXPECT_EQ(TaoClassifyNode(&ctx, gb.get(), 0, 0), 0);
  EXPECT_EQ(TaoClassifyNode(&ctx, gb.get(), 0, 1), 1);
  EXPECT_EQ(TaoClassifyNode(&ctx, gb.get(), 1, 0), 1);
  EXPECT_EQ(TaoClassifyNode(&ctx, gb.get(), 1, 1), 1);
  // Takes the angle itself, not its cosine, and leaves the result in the class bit of cellFlags.
  ASSERT_EQ(TaoClassifyBuffer(TAO_MODE_STEEP, 45 * kDeg, nullptr, nullptr, gb.get()), ERR_OK);
  EXPECT_EQ(gb->cellFlags[0] & GBUFF_CELL_CLASS, 0);
  EXPECT_EQ(gb->cellFlags[3] & GBUFF_CELL_CLASS, GBUFF_CELL_CLASS);
  // A side without a projection context gets its midpoint.
  Ring_t* ring = nullptr;
  ASSERT_EQ(TaoAddCrossing(&ctx, gb.get(), 0, 0, 2, &ring), 1);
  // Side 5 adds nothing: the call returns 0 and the ring keeps its single point.
  ASSERT_EQ(TaoAddCrossing(&ctx, gb.get(), 0, 0, 5, &ring), 0);
  ASSERT_EQ(RingCount(ring), 1);
  const TaoPoint_t* p = static_cast<const TaoPoint_t*>(RingFirstNode(ring)->payload);
  EXPECT_EQ(p->flags, 1);
  EXPECT_EQ(p->x, 1.0);
  EXPECT_EQ(p->y, 0.5);
  EXPECT_EQ(p->side, 2);
  EXPECT_EQ(ring->payloadSize, static_cast<int32_t>(sizeof(TraceVertex_t)));
  RingDestroy(&ring);
}

// A plate at z 0 over [-20, 20]^2 carrying a truncated cone with 45 degree
// sides: foot radius 8, top radius 4 at z 4, faceted finely.
meshtest::GeomPtr ConeOnPlate(int n = 160) {
  meshtest::MeshPtr m = meshtest::NewMesh(4 * n + 16);
  meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
  auto ring = [&](double r, double z, int i) {
    const double a = 2 * 3.141592653589793 * i / n;
    return Vec3_t{r * std::cos(a), r * std::sin(a), z};
  };
  // Two triangles per side facet and one of the top fan, ordered so that their normals point
  // outward and up. The chords cut inside the foot circle by 8 (1 - cos(pi / 160)), about 0.0015,
  // far less than a grid cell.
  for (int i = 0; i < n; ++i) {
    const Vec3_t f0 = ring(8, 0, i), f1 = ring(8, 0, i + 1), t0 = ring(4, 4, i), t1 = ring(4, 4, i + 1);
    meshtest::AddTri(m.get(), f0, f1, t1);
    meshtest::AddTri(m.get(), f0, t1, t0);
    meshtest::AddTri(m.get(), Vec3_t{0, 0, 4}, t0, t1);
  }
  // An ASSERT macro returns without a value and would not compile in a function that returns one.
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The members' order matters: geom is declared before setup and so destroyed after it, since the
// setup is created from a plain pointer to it.
struct ConeScene {
  meshtest::GeomPtr geom = ConeOnPlate();
  SetupPtr setup;
  GbuffPtr gb = toolpart::NewBuffer();
  explicit ConeScene(double step) {
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.001, 0.001, 0.0, toolpart::Ball(4).release(), geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    // The square holds the foot loop at about 8.83, and a ball of radius 2 centred on its border
    // reaches only 15, so the plate's edges at 20 stay out of play.
    const GbuffRange_t rect{-13, 13, -13, 13, 0, 0};
    EXPECT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, setup->grid, setup->tool, &rect, -100, step,
                                0.002, nullptr, gb.get()),
              ERR_OK);
  }
};

// The list is circular, so the walk ends on returning to its start, and null is the empty list.
// The traces returned remain owned by the list.
std::vector<Trace_t*> Traces(TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(TaoBoundaries, ConeGivesLoopsAtTheFootAndAtTheTopEdge) {
  // Ball of radius 2 at 30 degrees: at the foot (a 135 degree inner corner)
  // the contact jumps from the plate to the cone side where the ball
  // touches both, at radius 8 + R (sqrt 2 - 1); over the top edge the
  // contact normal turns with the ball's centre and passes 30 degrees at
  // radius 4 + R sin 30.
  const double R = 2, s = 0.25;
  // About 8.828 and 5.0. On the plate the ball's centre is at height 2, and its distance to the
  // side, (x + 2 - 8) / sqrt 2, equals 2 at x = 8.828.
  const double foot = 8 + R * (std::sqrt(2.0) - 1), top = 4 + R * std::sin(30 * kDeg);
  for (bool refined : {false, true}) {
    // A new scene per pass, so the refined run does not start from a buffer the plain run has
    // already classed.
    ConeScene sc(s);
    TraceListNode_t* raw = nullptr;
    const Vec3_t dir{1, 0, 0};
    ASSERT_EQ((refined ? TaoBoundariesRefined : TaoBoundaries)(TAO_MODE_STEEP, 30 * kDeg, &dir, sc.setup.get(),
                                                               sc.gb.get(), &raw),
              ERR_OK);
    ListPtr list(raw);
    const std::vector<Trace_t*> traces = Traces(raw);
    ASSERT_EQ(traces.size(), 2u) << refined;
    int atFoot = 0, atTop = 0;
    for (Trace_t* t : traces) {
      ASSERT_TRUE(TraceIsClosedXY(t));
      double lo = 1e9, hi = 0;
      RingNode_t* first = RingFirstNode(t);
      for (RingNode_t* n = first; n != nullptr;) {
        const TraceVertex_t* v = TraceNodeVertex(n);
        const double rad = std::hypot(v->x, v->y);
        lo = std::min(lo, rad);
        hi = std::max(hi, rad);
        if (refined) {
          EXPECT_EQ(v->z, 0.0);
        }
        n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
      }
      // Within a cell of the radius where the class changes.
      const double band = s * std::sqrt(2.0) + 0.02;
      if (std::fabs(lo - foot) < band && std::fabs(hi - foot) < band) ++atFoot;
      if (std::fabs(lo - top) < band && std::fabs(hi - top) < band) ++atTop;
      double area = 0;
      ASSERT_EQ(TraceArea(t, &area), ERR_OK);
      // The bound is 0.3125 at this step; the absolute value makes the check independent of the
      // loop's direction.
      EXPECT_GT(std::fabs(area), std::max(0.04, 5 * s * s));
    }
    EXPECT_EQ(atFoot, 1) << refined;
    EXPECT_EQ(atTop, 1) << refined;
  }
}

TEST(TaoBoundaries, BadArguments) {
  ConeScene sc(1.0);
  TraceListNode_t* out = nullptr;
  const Vec3_t dir{1, 0, 0};
  EXPECT_EQ(TaoBoundaries(0, 0.5, &dir, nullptr, sc.gb.get(), &out), ERR_EMPTY);
  EXPECT_EQ(TaoBoundaries(0, 0.5, &dir, sc.setup.get(), nullptr, &out), ERR_EMPTY);
  EXPECT_EQ(TaoBoundariesRefined(0, 0.5, &dir, nullptr, sc.gb.get(), &out), ERR_EMPTY);
  // Not a number, past 90 degrees, negative and infinite: each is refused and the output list
  // stays null.
  for (double angle : {std::nan(""), 91 * kDeg, -0.1, HUGE_VAL}) {
    EXPECT_EQ(TaoBoundaries(0, angle, &dir, sc.setup.get(), sc.gb.get(), &out), ERR_BAD_ARG) << angle;
    EXPECT_EQ(out, nullptr);
  }
  // A buffer without normals cannot be classed by slope.
  GbuffPtr bare = toolpart::NewBuffer();
  // The setup passed below is a valid one, so the error has to come from the buffer, which has
  // heights only.
  const GbuffRange_t r{0, 1, 0, 1, 0, 0};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, 0.5, 0.01, bare.get()), ERR_OK);
  EXPECT_EQ(TaoBoundaries(0, 0.5, &dir, sc.setup.get(), bare.get(), &out), ERR_BAD_ARG);
}

}  // namespace
