// Height buffers of tool positions: the set-ups and their reuse, the fill
// against the tool dropped node by node (through the grid, and by brute
// force over every triangle), analytic parts, refills, aborts, the kernel
// and the sweep, rest depths, the pit check and the section members.
#include "buffers/GbuffFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mopid.h"
#include "base/progress.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/TposDrop.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"

namespace {

using toolpart::GbuffPtr;
using toolpart::NewBuffer;
using toolpart::ToolGrid;

// Layers for tests that read normals or contacts besides heights. The cell flags need no extra
// layer: several tests below ask for heights alone and still check GBUFF_CELL_VALID.
constexpr uint32_t kAll = GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS | GBUFF_LAYER_CELLS2;
// Lies far below the block, plates and box used here, so a node that met nothing cannot pass for
// one that stands on the part. It is exactly representable as a float, which lets the box test
// compare it with EXPECT_EQ.
constexpr double kFloor = -100.0;

// H and F turn a node's row ix (constant x) and its place iy in that row into the flat index that
// all layers share. Neither checks the range, so callers must stay below nx and ny. Heights are
// floats, and most tolerances in the tests allow for that rounding.
float H(const Gbuff_t* gb, int32_t ix, int32_t iy) { return gb->heights[GbuffIndex(gb, ix, iy)]; }
int32_t F(const Gbuff_t* gb, int32_t ix, int32_t iy) { return gb->cellFlags[GbuffIndex(gb, ix, iy)]; }

// The tool dropped at one point through a grid of the part's elements.
TposResult_t GridDrop(const MTool_t* tool, MeshGrid_t* grid, Geom_t* geom, double x, double y) {
  TposResult_t r;
  TposReset(&r);
  const double q[2] = {x, y};
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // stand in a function that returns a result. After a failure the caller still gets r, in
  // whatever state the drop left it.
  EXPECT_EQ(TposDropAtXY(tool, q, geom, grid, nullptr, &r), ERR_OK);
  return r;
}

// Stops the computation at the given progress message.
class AbortAt : public CProgressSink {
 public:
  // Messages are counted from 1, so at = 4 asks for the abort during the fourth message. The count
  // is compared with == and keeps rising, so one sink asks for one abort at most.
  explicit AbortAt(int at) : at_(at) {}
  void OnProgressMessage(uint32_t, uintptr_t, intptr_t) override {
    if (++seen_ == at_) ProgressRequestAbort();
  }

 private:
  int at_;
  int seen_ = 0;
};

// ProjSetupFree takes the address of the pointer. It gets that of the parameter s, a local copy,
// so whatever it writes there does not reach the unique_ptr.
struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

TEST(GbuffFill, EveryNodeEqualsTheToolPositionAtThatPoint) {
  // About 20,000 triangles: the row strips must not change a height against
  // the tool positioned at each node alone.
  meshtest::GeomPtr geom = toolpart::Terrain(100, 20, 11);
  // The array and the loop variable are not const because each tool is released into its set-up.
  // After that t.tool is null, and the test reaches the tool through setup->tool.
  struct {
    const char* name;
    MToolPtr tool;
  } tools[] = {{"ball", toolpart::Ball(6)}, {"flat", toolpart::Flat(6)}, {"bull", toolpart::Bull(8, 1.5)}};
  for (auto& t : tools) {
    ProjSetup_t* raw = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.001, 0.001, 0.0, t.tool.release(), geom.get(), &raw), ERR_OK);
    // Declared before the buffer, so it is destroyed after it: the buffer points at the grid and
    // the tool that this set-up holds.
    SetupPtr setup(raw);
    GbuffPtr gb = NewBuffer();
    const GbuffRange_t rect{-17, 17, -17, 17, -10, 10};
    ASSERT_EQ(GbuffSetupForPart(kAll, setup->grid, setup->tool, &rect, kFloor, 1.1, 0.01, nullptr, gb.get()), ERR_OK);
    ASSERT_EQ(gb->source, GBUFF_SRC_TOOL_POSITIONS);
    double lo = DBL_MAX, hi = -DBL_MAX;
    const Vec3_t along{0, 1, 0};
    // Under the sanitizers every stride-th node of each row, from a first
    // that moves along from row to row.
    const int32_t stride = testsupport::JudgeStride();
    // With a stride of 3, row 0 starts at node 0, row 1 at node 1, row 2 at node 2 and row 3 at
    // node 0 again, so the sample does not keep to the same columns. A stride of 1 visits each
    // node.
    for (int32_t ix = 0; ix < gb->nx; ++ix)
      for (int32_t iy = ix % stride; iy < gb->ny; iy += stride) {
        const Vec3_t p{GbuffNodeX(gb.get(), ix), GbuffNodeY(gb.get(), iy), 0};
        TposResult_t r;
        TposReset(&r);
        ASSERT_EQ(ProjPositionAtPoint(setup.get(), &p, &along, &r), ERR_OK);
        ASSERT_TRUE(TposIsValid(&r)) << t.name << " " << ix << "," << iy;
        // The stored height is a float. Between 8 and 16 its neighbours are about 9.5e-7 apart, so
        // 1e-6 leaves room for the rounding and little else.
        ASSERT_NEAR(H(gb.get(), ix, iy), r.toolPosition.z, 1e-6) << t.name << " " << ix << "," << iy;
        ASSERT_TRUE(F(gb.get(), ix, iy) & GBUFF_CELL_VALID);
        const GbuffContactCell_t& c = gb->contacts[GbuffIndex(gb.get(), ix, iy)];
        EXPECT_NEAR(c.z, r.contactPoint.z, 1e-6) << t.name;
        lo = std::min(lo, r.toolPosition.z);
        hi = std::max(hi, r.toolPosition.z);
      }
    // The range is held to 1e-9, finer than a float height could give near 10, so zMin and zMax
    // have to come from the double positions and not from the stored heights. Equality can be
    // asked only if each node was visited, since a sample may miss the lowest or the highest one.
    if (stride == 1) {
      EXPECT_NEAR(gb->zMin, lo, 1e-9) << t.name;
      EXPECT_NEAR(gb->zMax, hi, 1e-9) << t.name;
    } else {
      // A share of the nodes: their positions lie within the buffer's range.
      EXPECT_LE(gb->zMin, lo + 1e-9) << t.name;
      EXPECT_GE(gb->zMax, hi - 1e-9) << t.name;
    }
  }
}

TEST(GbuffFill, MatchesTheBruteForceDropOverEveryTriangle) {
  // Given to the grid's build as the tolerance of its offset pieces, and used again below as the
  // one-sided slack of the lower bound. The two uses must keep the same value.
  const double kPieceTol = 0.002;
  // A block on jittered ground: walls, edges, corners and faces.
  for (uint64_t seed : {3u, 4u}) {
    meshtest::GeomPtr geom = toolpart::Terrain(12, 10, seed);
    const struct {
      const char* name;
      MToolPtr tool;
    } tools[] = {{"ball", toolpart::Ball(5)}, {"flat", toolpart::Flat(4)}, {"bull", toolpart::Bull(6, 1)}};
    for (const auto& t : tools) {
      // The grid is built for one tool, so each tool gets its own. It is declared before the
      // buffer that will point at it and therefore outlives it.
      ToolGrid tg;
      ASSERT_EQ(tg.Build(t.tool.get(), geom.get(), kPieceTol), ERR_OK);
      GbuffPtr gb = NewBuffer();
      const GbuffRange_t rect{-8, 8, -8, 8, 0, 0};
      ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, t.tool.get(), &rect, kFloor, 0.43, 0.01, nullptr,
                                  gb.get()),
                ERR_OK);
      const ref::Profile pr = ref::ProfileOf(*t.tool);
      // Under the sanitizers every stride-th node of each row, from a first
      // that moves along from row to row.
      const int32_t stride = testsupport::JudgeStride();
      for (int32_t ix = 0; ix < gb->nx; ++ix)
        for (int32_t iy = ix % stride; iy < gb->ny; iy += stride) {
          const ref::Drop d = ref::BruteDrop(pr, geom.get(), GbuffNodeX(gb.get(), ix), GbuffNodeY(gb.get(), iy));
          // The tip height means nothing if the reference met no triangle, so this comes before
          // the two bounds. For a true tip at 4.0 they admit heights from 3.997999 to 4.000001: a
          // tool too high leaves material, and one too low by more than the piece tolerance cuts
          // into the part.
          ASSERT_TRUE(d.found);
          // Never above the part's true contact; below it by no more than
          // the tolerance the offset pieces were built with.
          const double h = H(gb.get(), ix, iy);
          ASSERT_LE(h, d.tip + 1e-6) << t.name << " seed " << seed << " " << ix << "," << iy;
          ASSERT_GE(h, d.tip - kPieceTol - 1e-6) << t.name << " seed " << seed << " " << ix << "," << iy;
        }
    }
  }
}

// The centre of a ball of radius R rolling on a sphere of radius Rs moves on a sphere of radius Rs
// + R, and its tip is R lower. That gives a closed formula to compare with, except that the mesh
// is made of flat faces; their greatest depth below the sphere is measured first and becomes the
// slack.
TEST(GbuffFill, BallOverSphereFollowsTheOffsetSphere) {
  const double Rs = 10, R = 3;
  meshtest::GeomPtr geom = toolpart::HemisphereCap(Rs, 80);
  // The deepest a face of the tessellation lies below the sphere.
  double chord = 0;
  Mesh_t* mesh = meshtest::FirstMesh(geom.get());
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[i], v), ERR_OK);
    const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
    const Vec3_t u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of two sides is the face's normal, and |n . a| / |n| the distance of its
    // plane from the origin, where the sphere has its centre. Rs minus that distance is how deep
    // the face's plane lies. The absolute value makes the winding of the triangle irrelevant.
    Vec3_t n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // chord stands first in std::max on purpose: a triangle without area would give 0 / 0, the
    // comparison with NaN is false, and the first argument is kept.
    chord = std::max(chord, Rs - std::fabs((n.x * a.x + n.y * a.y + n.z * a.z) / len));
  }
  MToolPtr ball = toolpart::Ball(2 * R);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t rect{-8, 8, -8, 8, 0, 0};
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  int checked = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix)
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy), d = std::hypot(x, y);
      // The contact lies at d Rs / (Rs + R) from the axis: well inside the cap.
      if (d * Rs / (Rs + R) > 0.8 * Rs) continue;
      // At d = 0 this is 13 - 3 = 10, the top of the sphere. At d = 5 it is sqrt(169 - 25) - 3 =
      // 9, with the contact 50 / 13 = 3.85 from the axis. The skip above drops nodes farther out
      // than d = 10.4.
      const double expect = std::sqrt((Rs + R) * (Rs + R) - d * d) - R;
      EXPECT_LE(H(gb.get(), ix, iy), expect + 1e-5) << x << "," << y;
      // Flat faces between points of the sphere lie inside it, so the height may fall short by the
      // chord depth but may exceed the formula by rounding alone.
      EXPECT_GE(H(gb.get(), ix, iy), expect - chord - 1e-5) << x << "," << y;
      ++checked;
    }
  // Guards against a loop that skips everything and passes. The rectangle grown by two steps runs
  // from -9 to 9, which is 37 by 37 = 1369 nodes, and the skip takes just those near the corners.
  EXPECT_GT(checked, 500);
}

// A flat tool stands on the box top as soon as its disc reaches the box, so the expected height
// depends on one number, the distance from the node to the box's outline. Nodes are sorted by it
// into those at height 4 and those without contact.
TEST(GbuffFill, FlatToolOverABoxStandsOnItsTopWhereverItsDiscOverlaps) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), {-3, -2, 0}, {3, 2, 4});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  const double R = 2.5;
  MToolPtr flat = toolpart::Flat(2 * R);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(flat.get(), geom.get()), ERR_OK);
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t rect{-7, 7, -7, 7, 0, 0};
  ASSERT_EQ(GbuffSetupForPart(kAll, tg.grid, flat.get(), &rect, kFloor, 0.3, 0.01, nullptr, gb.get()), ERR_OK);
  int on = 0, off = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix)
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
      // Each term is how far the node lies outside the box along one axis, zero if it is within.
      // At (5, 3) they are 2 and 1, the distance is 2.24, and a disc of radius 2.5 still overlaps
      // the top.
      const double ex = std::max(0.0, std::fabs(x) - 3), ey = std::max(0.0, std::fabs(y) - 2);
      const double dist = std::hypot(ex, ey);
      // Where the disc just touches the outline, rounding decides between contact and none, so
      // such nodes are left out.
      if (std::fabs(dist - R) < 1e-6) continue;
      const int64_t k = GbuffIndex(gb.get(), ix, iy);
      if (dist < R) {
        ++on;
        EXPECT_NEAR(gb->heights[k], 4.0, 1e-9) << x << "," << y;
        EXPECT_TRUE(gb->cellFlags[k] & GBUFF_CELL_VALID);
      } else {
        ++off;
        // No contact: floor value, normal up, contact at (0, 0, floor).
        EXPECT_EQ(gb->heights[k], static_cast<float>(kFloor)) << x << "," << y;
        EXPECT_FALSE(gb->cellFlags[k] & GBUFF_CELL_VALID);
        EXPECT_EQ(gb->normals[k].z, 1.0);
        EXPECT_EQ(gb->normals[k].x, 0.0);
        EXPECT_EQ(gb->contacts[k].x, 0.0);
        EXPECT_EQ(gb->contacts[k].y, 0.0);
        EXPECT_EQ(gb->contacts[k].z, kFloor);
      }
    }
  // Both branches must have been taken often; otherwise one half of the expectations would pass
  // without being tested.
  EXPECT_GT(on, 100);
  EXPECT_GT(off, 100);
  // Nodes without contact do not enter the range: zMin is 4 although more than a hundred nodes
  // hold the floor value of -100.
  EXPECT_DOUBLE_EQ(gb->zMin, 4.0);
  EXPECT_DOUBLE_EQ(gb->zMax, 4.0);
}

// The same call is made four times. A value planted in heights[0] tells a reuse, which keeps it,
// from a refill, which overwrites it, and the buffer's stamp must agree. The tool's stamp and the
// grid's stamp are changed one after the other, so each is shown to force the refill by itself.
TEST(GbuffSetupForPart, ReusesUntilGridOrToolChange) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t rect{-5, 5, -5, 5, 0, 0};
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  const int32_t first = gb->stamp;
  EXPECT_DOUBLE_EQ(gb->x0, -6.0);  // grown by two steps
  EXPECT_DOUBLE_EQ(gb->y1, 6.0);
  // From -6 to 6 in steps of 0.5 there are 24 steps and so 25 nodes.
  EXPECT_EQ(gb->nx, 25);
  gb->heights[0] = 1234;  // a reuse leaves this alone
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  EXPECT_EQ(gb->stamp, first);
  EXPECT_EQ(gb->heights[0], 1234.0f);
  // Nothing but the stamp changes, neither shape nor size, so the rebuild has to rest on the
  // stamp. Code that edits a tool must therefore give it a new one, or the old heights stay in
  // use.
  ball->changeStamp = MopNextId();  // the tool was touched
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  EXPECT_NE(gb->stamp, first);
  EXPECT_NE(gb->heights[0], 1234.0f);
  const int32_t second = gb->stamp;
  // Planted again because the last set-up overwrote it. The tool's new stamp is now the one the
  // buffer knows, so the next rebuild can come from the grid alone.
  gb->heights[0] = 1234;
  tg.grid->stamp = MopNextId();  // the grid was refilled
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  EXPECT_NE(gb->stamp, second);
  EXPECT_NE(gb->heights[0], 1234.0f);
}

TEST(GbuffSetupForPart, ChoosesTheFillerByGridToolAndSource) {
  meshtest::GeomPtr geom = parts::Plate(-10, -10, 10, 10, 2.0);
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  // A source buffer: one raised node.
  GbuffPtr src = NewBuffer();
  const GbuffRange_t srect{-4, 4, -4, 4, 0, 0};
  // GbuffSetup takes the rectangle as it is, without the two-step margin of GbuffSetupForPart, so
  // node (8, 8) lies at -4 + 8 * 0.5 = 0 on both axes.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &srect, 0.0, 0.5, 0.01, src.get()), ERR_OK);
  src->heights[GbuffIndex(src.get(), 8, 8)] = 1.0f;
  // The order of choice shows in the third row: a grid together with a source buffer gives the
  // part's own heights, even with a tool. The source is swept only if there is no grid, and then a
  // tool is needed too. With neither pair the set-up still succeeds and leaves the floor value,
  // here 0.
  const struct {
    bool grid, tool, source;
    int32_t kind;
    double centre;  // height at (0, 0)
  } cases[] = {
      {true, true, false, GBUFF_SRC_TOOL_POSITIONS, 2.0},
      {true, false, false, GBUFF_SRC_MESHES, 2.0},
      {true, true, true, GBUFF_SRC_MESHES, 2.0},
      {false, true, true, GBUFF_SRC_SWEPT, 51.0},  // the tool's length (50) over the raised node
      {false, true, false, GBUFF_SRC_NONE, 0.0},
      {false, false, false, GBUFF_SRC_NONE, 0.0},
  };
  for (const auto& c : cases) {
    GbuffPtr gb = NewBuffer();
    const GbuffRange_t rect{-3, 3, -3, 3, 0, 0};
    ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, c.grid ? tg.grid : nullptr, c.tool ? ball.get() : nullptr, &rect,
                                0.0, 0.5, 0.01, c.source ? src.get() : nullptr, gb.get()),
              ERR_OK);
    EXPECT_EQ(gb->source, c.kind) << c.grid << c.tool << c.source;
    // The rectangle grows to -4..4, which gives 17 nodes a side; node 8 is the centre, (0, 0). The
    // buffer is square, so one index serves both axes.
    const int32_t mid = (gb->nx - 1) / 2;
    EXPECT_NEAR(H(gb.get(), mid, mid), c.centre, 1e-6) << c.grid << c.tool << c.source;
    // The buffer keeps the link to its source just for the swept fill. In the third row a source
    // was passed but not used, and the link must be null.
    EXPECT_EQ(gb->sourceBuffer, c.kind == GBUFF_SRC_SWEPT ? src.get() : nullptr);
  }
}

// Covers coordinates that are NaN or infinite, a rectangle with its sides reversed, steps of zero
// or next to it, a NaN floor and a node count beyond the limit. All must give ERR_BAD_ARG,
// whatever else in the call is sound.
TEST(GbuffSetupForPart, BadInputFailsAndMarksTheBufferInvalid) {
  meshtest::GeomPtr geom = parts::Plate(-10, -10, 10, 10, 0.0);
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  const double nan = std::nan("");
  const struct {
    GbuffRange_t rect;
    double step, floor;
  } cases[] = {
      {{nan, 1, 0, 1, 0, 0}, 0.1, 0},          {{0, HUGE_VAL, 0, 1, 0, 0}, 0.1, 0},
      {{2, 1, 0, 1, 0, 0}, 0.1, 0},            {{0, 1, 0, 1, 0, 0}, 0.0, 0},
      {{0, 1, 0, 1, 0, 0}, 1e-300, 0},         {{0, 1, 0, 1, 0, 0}, 0.1, nan},
      {{-1e6, 1e6, -1e6, 1e6, 0, 0}, 1e-3, 0},  // more nodes than the record counts
  };
  for (const auto& c : cases) {
    GbuffPtr gb = NewBuffer();
    const ErrorKind rc = GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &c.rect, c.floor, c.step, 0.01,
                                           nullptr, gb.get());
    EXPECT_EQ(rc, ERR_BAD_ARG) << c.rect.x0 << " " << c.step;
    // For the steps 0 and 1e-300 the test asks for the error code and makes no demand on the
    // buffer. In the other cases the step is usable, and the buffer must be marked so that nobody
    // reads it as filled.
    if (c.step > kGbuffMinStep) {
      EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID);
    }
  }
  const GbuffRange_t ok{0, 1, 0, 1, 0, 0};
  EXPECT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &ok, 0, 0.1, 0.01, nullptr, nullptr),
            ERR_BAD_ARG);
  // A fill needs grid, tool and the layers it writes.
  GbuffPtr gb = NewBuffer();
  // This buffer has had no set-up, so it has neither grid nor tool to fill from.
  EXPECT_EQ(GbuffFill(GBUFF_LAYER_HEIGHTS, gb.get()), ERR_BAD_ARG);
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &ok, 0, 0.1, 0.01, nullptr, gb.get()),
            ERR_OK);
  // The set-up just made prepared the heights layer alone, so a fill that asks for another layer
  // is refused even though grid and tool are now there.
  EXPECT_EQ(GbuffFill(GBUFF_LAYER_CELLS2, gb.get()), ERR_BAD_ARG);
}

// Buffers aligned to the same reference and step have their nodes on one lattice. The low corner
// moves outward to a lattice point, while the high corner keeps its plain margin of two steps.
TEST(GbuffSetupAligned, SnapsTheCornerToTheReferenceLattice) {
  meshtest::GeomPtr geom = parts::Plate(-20, -20, 20, 20, 1.0);
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  const struct {
    double x0, y0, refX, refY, step;
  } cases[] = {
      {0.0, 0.0, 0.0, 0.0, 0.5},   {1.3, -2.7, 0.1, 0.2, 0.4}, {-5.05, 3.3, 0.0, -1.0, 0.25},
      {7.0, 7.0, -3.3, 2.2, 0.3},  {-1.0, -1.0, -1.0, -1.0, 0.5},
  };
  for (const auto& c : cases) {
    GbuffPtr gb = NewBuffer();
    const GbuffRange_t rect{c.x0, c.x0 + 3, c.y0, c.y0 + 2, 0, 0};
    const GbuffRange_t ref{c.refX, c.refX + 1, c.refY, c.refY + 1, 0, 0};
    ASSERT_EQ(GbuffSetupAligned(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), c.step, &rect, &ref, kFloor, 0.01, nullptr,
                                gb.get()),
              ERR_OK);
    // The corner's distance from the reference, counted in steps, must be a whole number.
    // Reference and corner may lie on either side of each other, so the number can be negative.
    const double kx = (gb->x0 - c.refX) / c.step, ky = (gb->y0 - c.refY) / c.step;
    EXPECT_NEAR(kx, std::round(kx), 1e-9) << c.x0;
    EXPECT_NEAR(ky, std::round(ky), 1e-9) << c.y0;
    // The corner keeps at least the two-step margin, and snapping may add less than two steps
    // more. With x0 = -5.05 and a step of 0.25 the margin ends at -5.55, so -5.75 and -6.0 are
    // both lattice points that would pass.
    EXPECT_LE(gb->x0, c.x0 - 2 * c.step + 1e-9);
    EXPECT_GT(gb->x0, c.x0 - 4 * c.step - 1e-9);
    EXPECT_LE(gb->y0, c.y0 - 2 * c.step + 1e-9);
    // The far side is not snapped: for the same case it is -2.05 + 0.5 = -1.55, which is no
    // lattice point. The width therefore need not be a whole number of steps.
    EXPECT_DOUBLE_EQ(gb->x1, c.x0 + 3 + 2 * c.step);
    EXPECT_EQ(gb->floorValue, kFloor);
    // Over the plate every node stands at its top.
    EXPECT_NEAR(gb->zMin, 1.0, 1e-9);
    EXPECT_NEAR(gb->zMax, 1.0, 1e-9);
  }
}

TEST(GbuffSetupHighestPoints, CountsAndSpacing) {
  meshtest::GeomPtr geom = parts::Plate(-10, -10, 10, 10, 0.5);
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  toolpart::RawGrid faces(geom.get(), 2.0);  // the highest points need the triangles
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t square{0, 1, 0, 1, -1, 1};
  // Without a tool the nodes take the height of the part itself. The rectangle is not grown here:
  // a side of 1 at 0.1 gives 10 steps and 11 nodes.
  ASSERT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, faces.grid, nullptr, &square, 0.1, 0.01, gb.get()), ERR_OK);
  EXPECT_EQ(gb->nx, 11);
  EXPECT_EQ(gb->ny, 11);
  EXPECT_NEAR(gb->dx, 0.1, 1e-15);
  EXPECT_NEAR(gb->dy, 0.1, 1e-15);
  for (int32_t ix = 0; ix < 11; ++ix)
    for (int32_t iy = 0; iy < 11; ++iy) {
      EXPECT_FLOAT_EQ(H(gb.get(), ix, iy), 0.5f);
      EXPECT_TRUE(F(gb.get(), ix, iy) & GBUFF_CELL_VALID);
    }
  // With the tool: tool positions, the same over a level plate.
  ASSERT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &square, 0.1, 0.01, gb.get()), ERR_OK);
  EXPECT_NEAR(H(gb.get(), 5, 5), 0.5, 1e-6);
  // The sides are 10 and 10.5 steps long, so the asked spacing cannot fit both. The same buffer
  // held a good result a moment ago, and the failed call must mark it invalid.
  const GbuffRange_t uneven{0, 1, 0, 1.05, -1, 1};
  EXPECT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, faces.grid, nullptr, &uneven, 0.1, 0.01, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID);
  // The sides are a tenth of one step, too short to hold a single interval.
  const GbuffRange_t tiny{0, 0.01, 0, 0.01, 0, 0};
  EXPECT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, faces.grid, nullptr, &tiny, 0.1, 0.01, gb.get()), ERR_BAD_ARG);
  // Off the plate: the floor value and no valid flag.
  const GbuffRange_t beside{30, 31, 0, 1, 0, 0};
  ASSERT_EQ(GbuffSetupHighestPoints(GBUFF_LAYER_HEIGHTS, faces.grid, nullptr, &beside, 0.5, 0.01, gb.get()), ERR_OK);
  // This call takes no floor value, and empty nodes get -DBL_MAX. That is beyond the range of a
  // float, so the expected value goes through GbuffToFloat and not through a plain cast.
  EXPECT_EQ(H(gb.get(), 1, 1), GbuffToFloat(-DBL_MAX));
  EXPECT_FALSE(F(gb.get(), 1, 1) & GBUFF_CELL_VALID);
}

TEST(GbuffFill, EdgeFlagFollowsSilhouetteEdges) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  Mesh_t* mesh = meshtest::FirstMesh(geom.get());
  // The block's top edges are silhouettes.
  int flagged = 0;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t* e = &mesh->edges[i];
    if (MeshVertexPoint(e->end0).z == 3 && MeshVertexPoint(e->end1).z == 3) {
      // The flags are set before either grid is built, so the tool's grid and the judge's grid
      // both come from the marked mesh.
      e->flags |= 0x4;
      ++flagged;
    }
  }
  ASSERT_GT(flagged, 0);
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t rect{-5, 15, -15, 15, 0, 0};
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.45, 0.01, nullptr, gb.get()),
            ERR_OK);
  // A grid over the plain triangles, apart from the tool's offset pieces. The drop through it
  // tells independently whether a node's contact lies on a marked edge.
  toolpart::RawGrid judge(geom.get(), 2.0);
  int edges = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix)
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const TposResult_t r =
          GridDrop(ball.get(), judge.grid, geom.get(), GbuffNodeX(gb.get(), ix), GbuffNodeY(gb.get(), iy));
      const bool expect = TposContactOnFlaggedEdge(&r) != 0;
      EXPECT_EQ((F(gb.get(), ix, iy) & GBUFF_CELL_EDGE) != 0, expect) << ix << "," << iy;
      edges += expect ? 1 : 0;
    }
  // Without some flagged nodes a fill that never sets GBUFF_CELL_EDGE would pass too.
  EXPECT_GT(edges, 10);
}

// Two grids stand for the part before and after a change. The buffer is filled from the first and
// pointed at the second, and one row and one node are redone. Those must equal a buffer filled
// wholly from the new part, and the rest must still show the old plate at height 0.
TEST(GbuffRefill, RowAndNodeFollowTheChangedPart) {
  meshtest::GeomPtr before = parts::Plate(-10, -10, 10, 10, 0.0);
  meshtest::GeomPtr after = parts::SteppedBlock();
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid g0, g1;
  ASSERT_EQ(g0.Build(ball.get(), before.get()), ERR_OK);
  ASSERT_EQ(g1.Build(ball.get(), after.get()), ERR_OK);
  const GbuffRange_t rect{-4, 8, -4, 4, 0, 0};
  GbuffPtr fresh = NewBuffer(), gb = NewBuffer();
  ASSERT_EQ(GbuffSetupForPart(kAll, g1.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, fresh.get()), ERR_OK);
  ASSERT_EQ(GbuffSetupForPart(kAll, g0.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()), ERR_OK);
  // Set directly and not through a set-up, which would notice the other grid and refill
  // everything.
  gb->grid = g1.grid;  // the part changed under the buffer
  // The grown rectangle starts at (-5, -5), so row 14 is x = 2 and the single node is at x = 3, y
  // = -3.5. Both are over the block, where old and new heights differ.
  const int32_t row = 14, nodeRow = 16, nodeCol = 3;
  ASSERT_EQ(GbuffRefillRow(kAll, gb.get(), row), ERR_OK);
  ASSERT_EQ(GbuffRefillNode(kAll, gb.get(), nodeRow, nodeCol), ERR_OK);
  for (int32_t ix = 0; ix < gb->nx; ++ix)
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const bool redone = ix == row || (ix == nodeRow && iy == nodeCol);
      const double expect = redone ? H(fresh.get(), ix, iy) : 0.0;
      EXPECT_NEAR(H(gb.get(), ix, iy), expect, 1e-9) << ix << "," << iy;
      if (redone) {
        const int64_t k = GbuffIndex(gb.get(), ix, iy);
        EXPECT_NEAR(gb->normals[k].x, fresh->normals[k].x, 1e-9);
        EXPECT_NEAR(gb->contacts[k].z, fresh->contacts[k].z, 1e-9);
      }
    }
  EXPECT_GT(H(gb.get(), row, 8), 1.0);  // the row crosses the block
  // Outside the grid nothing happens.
  EXPECT_EQ(GbuffRefillRow(kAll, gb.get(), -1), ERR_OK);
  // nx is the first row past the end. An index outside is not an error for the refills: they
  // return ERR_OK and change nothing.
  EXPECT_EQ(GbuffRefillRow(kAll, gb.get(), gb->nx), ERR_OK);
  EXPECT_EQ(GbuffRefillNode(kAll, gb.get(), 0, gb->ny), ERR_OK);
}

// An abort is not reported as an error. The return code is ERR_OK, and the caller learns of it
// from the layers member, so code that uses a buffer after a set-up has to look there as well.
TEST(GbuffFill, AbortLeavesTheBufferMarkedFailed) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  const GbuffRange_t rect{-5, 5, -5, 5, 0, 0};
  // With 1 the request is already pending when the fill begins; with 4 it arrives from the sink
  // while the fill is running.
  for (int at : {1, 4}) {
    GbuffPtr gb = NewBuffer();
    AbortAt sink(at);
    ProgressStart();
    ProgressSetGlobalWindow(&sink);
    if (at == 1) ProgressRequestAbort();  // pending before the first row
    EXPECT_EQ(GbuffSetupForPart(kAll, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()), ERR_OK);
    // The sink is local to this pass of the loop, so the global pointer to it is cleared before it
    // goes out of scope. The reset takes back the abort request; otherwise the set-up at the end
    // of the pass would stop as well.
    ProgressSetGlobalWindow(nullptr);
    ProgressReset();
    EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID) << at;
    // The stamp is not that of a finished set-up: the next one rebuilds.
    EXPECT_NE(GbuffNeedsRebuild(kAll, tg.grid, ball.get(), &rect, kFloor, 0.01, 0.5, nullptr, gb.get()), 0);
    // The rows after the abort are empty.
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      // Rows that were not reached hold 0 and no flags, not the floor value of -100 that a
      // finished fill gives a node without contact.
      EXPECT_EQ(H(gb.get(), gb->nx - 1, iy), 0.0f);
      EXPECT_EQ(F(gb.get(), gb->nx - 1, iy), 0);
    }
    // A set-up without the abort completes.
    ASSERT_EQ(GbuffSetupForPart(kAll, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()), ERR_OK);
    EXPECT_EQ(gb->layers, kAll);
    EXPECT_NEAR(H(gb.get(), gb->nx - 1, 0), 3.0, 1e-9);  // on the block
    EXPECT_TRUE(F(gb.get(), gb->nx - 1, 0) & GBUFF_CELL_VALID);
  }
}

// The kernel is a square table of the tool's height above its tip, negated: 0 at the centre and
// falling outward. GbuffSweepTool's expected heights below are built from the same formula.
TEST(GbuffToolKernel, BallKernelIsTheInvertedBall) {
  const double R = 3, c = 0.25;
  MToolPtr ball = toolpart::Ball(2 * R);
  float* k = nullptr;
  int32_t m = 0;
  ASSERT_EQ(GbuffToolKernel(ball.get(), R, c, &k, &m), ERR_OK);
  // The radius is 3 / 0.25 = 12 cells, and 12 on each side of the centre make 2 * 12 + 1 = 25.
  ASSERT_EQ(m, 25);
  const int n = 12;
  for (int i = -n; i <= n; ++i)
    for (int j = -n; j <= n; ++j) {
      const double d2 = (i * c) * (i * c) + (j * c) * (j * c);
      const float v = k[(n + i) * m + (n + j)];
      // A cell exactly on the rim, such as i = 12, j = 0 with d2 = 9, belongs to the tool; the
      // small margin keeps it on that side.
      if (d2 > R * R + 1e-9) {
        EXPECT_EQ(v, kGbuffKernelOut) << i << "," << j;
      } else {
        // One unit from the axis, at i = 4, this is sqrt(8) - 3 = -0.172. On the rim it is -3, the
        // condition below holds, and the value is raised by 9e-6 to -2.999991.
        double expect = std::sqrt(R * R - d2) - R;
        if (expect <= 1e-6 - R) expect += d2 * 1e-6;
        EXPECT_NEAR(v, expect, 1e-5) << i << "," << j;
        // The cell opposite through the centre must hold the same bits, so the comparison is
        // exact.
        EXPECT_EQ(v, k[(n - i) * m + (n - j)]);
      }
    }
  // The table belongs to the caller and comes from the C heap, so free releases it. It has to go
  // before k is passed in again for the flat tool, or the pointer would be lost.
  free(k);
  MToolPtr flat = toolpart::Flat(2 * R);
  ASSERT_EQ(GbuffToolKernel(flat.get(), R, c, &k, &m), ERR_OK);
  EXPECT_EQ(k[12 * m + 12], 0.0f);
  EXPECT_EQ(k[0], kGbuffKernelOut);  // the square's corner is beyond the radius
  free(k);
}

TEST(GbuffToolKernel, BadArguments) {
  MToolPtr ball = toolpart::Ball(6);
  // A cell size can be valid and still ask for too much. 3 / 3e-5 is 100,000 cells to the radius,
  // a square of 200,001 a side and some 160 GB of floats, which is reported as ERR_NO_MEMORY and
  // not as a bad argument.
  const struct {
    double radius, cell;
    ErrorKind rc;
  } cases[] = {
      {std::nan(""), 0.1, ERR_BAD_ARG}, {3, 0.0, ERR_BAD_ARG},       {3, -1, ERR_BAD_ARG},
      {HUGE_VAL, 0.1, ERR_BAD_ARG},     {3, 1e-300, ERR_NO_MEMORY},  {3, 3e-5, ERR_NO_MEMORY},
  };
  for (const auto& c : cases) {
    float* k = nullptr;
    int32_t m = 0;
    EXPECT_EQ(GbuffToolKernel(ball.get(), c.radius, c.cell, &k, &m), c.rc) << c.radius << " " << c.cell;
    // On failure the pointer stays null, so the caller has nothing to free.
    EXPECT_EQ(k, nullptr);
  }
  float* k = nullptr;
  int32_t m = 0;
  EXPECT_EQ(GbuffToolKernel(nullptr, 3, 0.1, &k, &m), ERR_BAD_ARG);
  // A radius of zero is accepted and gives a kernel of the centre cell alone.
  ASSERT_EQ(GbuffToolKernel(ball.get(), 0.0, 0.1, &k, &m), ERR_OK);
  EXPECT_EQ(m, 1);
  free(k);
}

// A source buffer with heights from a function and floor 0.
GbuffPtr SourceBuffer(double half, double step, double (*h)(double, double)) {
  // The range is not grown, so half = 6 and step = 0.25 give 49 nodes a side with one exactly at
  // 0. Just the heights are written afterwards; the cell flags stay as GbuffSetup left them.
  GbuffPtr src = NewBuffer();
  const GbuffRange_t r{-half, half, -half, half, 0, 0};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, step, 0.01, src.get()), ERR_OK);
  for (int32_t ix = 0; ix < src->nx; ++ix)
    for (int32_t iy = 0; iy < src->ny; ++iy)
      src->heights[GbuffIndex(src.get(), ix, iy)] =
          static_cast<float>(h(GbuffNodeX(src.get(), ix), GbuffNodeY(src.get(), iy)));
  return src;
}

TEST(GbuffSweepTool, SpikeGivesTheInvertedToolAndAPlateauWidens) {
  const double R = 2, step = 0.25;
  MToolPtr ball = toolpart::Ball(2 * R), flat = toolpart::Flat(2 * R);
  // Taken from the ball and used for the flat tool as well, so both must have the same total
  // length for the expected heights to hold.
  const double L = ball->totalLength;
  const struct {
    const char* name;
    const MTool_t* tool;
    // A plain function pointer, so the lambdas in the table must not capture anything. The spike
    // can compare with x == 0 because steps of 0.25 from -6 are exact in binary and reach 0
    // without rounding.
    double (*h)(double, double);
  } cases[] = {
      {"ball spike", ball.get(), [](double x, double y) { return x == 0 && y == 0 ? 5.0 : 0.0; }},
      {"flat plateau", flat.get(),
       [](double x, double y) { return std::fabs(x) <= 1.0 && std::fabs(y) <= 1.0 ? 3.0 : 0.0; }},
      {"ball ridge", ball.get(), [](double x, double) { return std::fabs(x) <= 0.5 ? 2.0 + x : 0.0; }},
  };
  for (const auto& c : cases) {
    GbuffPtr src = SourceBuffer(6, step, c.h);
    GbuffPtr target = NewBuffer();
    const GbuffRange_t r{-6, 6, -6, 6, 0, 0};
    ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, step, 0.01, target.get()), ERR_OK);
    ASSERT_EQ(GbuffSweepTool(c.tool, src.get(), target.get()), ERR_OK) << c.name;
    // The judge: every source node above the floor against every target
    // node within the radius, the tool's shape from its own formula.
    for (int32_t tx = 0; tx < target->nx; ++tx)
      for (int32_t ty = 0; ty < target->ny; ++ty) {
        const double x = GbuffNodeX(target.get(), tx), y = GbuffNodeY(target.get(), ty);
        // Starts at the target's floor, which is also the result if no source node is within
        // reach.
        double best = 0.0;
        for (int32_t sx = 0; sx < src->nx; ++sx)
          for (int32_t sy = 0; sy < src->ny; ++sy) {
            const double hs = src->heights[GbuffIndex(src.get(), sx, sy)];
            if (hs <= 0) continue;
            const double d2 = std::pow(x - GbuffNodeX(src.get(), sx), 2) + std::pow(y - GbuffNodeY(src.get(), sy), 2);
            if (d2 > R * R + 1e-9) continue;
            // The reach test above lets d2 exceed R * R by up to 1e-9, so the difference is held
            // at zero before the square root. The next line repeats the small lift that the kernel
            // has at the rim.
            double k = c.tool == ball.get() ? std::sqrt(std::max(0.0, R * R - d2)) - R : 0.0;
            if (k <= 1e-6 - R) k += d2 * 1e-6;
            // Straight over the spike this is 0 + 50 + 5 = 55 with the tool's length of 50. One
            // unit aside it is sqrt(3) - 2 + 55 = 54.73. The highest of all source nodes in reach
            // wins.
            best = std::max(best, k + L + hs);
          }
        const int64_t i = GbuffIndex(target.get(), tx, ty);
        ASSERT_NEAR(target->heights[i], best, 1e-4) << c.name << " " << x << "," << y;
        // Any node in reach gives a height well above 0 because of the tool's length, so best > 0
        // says the same as having been reached.
        EXPECT_EQ((target->cellFlags[i] & GBUFF_CELL_VALID) != 0, best > 0) << c.name;
      }
  }
  // The plateau widened by the radius: a node 1.9 beyond its side is on it.
  GbuffPtr src = SourceBuffer(6, step, cases[1].h);
  GbuffPtr target = NewBuffer();
  const GbuffRange_t r{-6, 6, -6, 6, 0, 0};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, step, 0.01, target.get()), ERR_OK);
  ASSERT_EQ(GbuffSweepTool(flat.get(), src.get(), target.get()), ERR_OK);
  // Coordinates become indices by rounding to the nearest node; plain truncation could land one
  // node short. For x = 2.75 the index is 8.75 / 0.25 = 35.
  auto at = [&](double x, double y) {
    return target->heights[GbuffIndex(target.get(), static_cast<int32_t>(std::lround((x + 6) / step)),
                                       static_cast<int32_t>(std::lround((y + 6) / step)))];
  };
  // The plateau's last node is at x = 1. From 2.75 it is 1.75 away, within the radius of 2, and
  // the height is 3 + L. From 3.25 it is 2.25 away, out of reach, and the floor remains.
  EXPECT_FLOAT_EQ(at(2.75, 0), static_cast<float>(3 + L));
  EXPECT_FLOAT_EQ(at(3.25, 0), 0.0f);
  EXPECT_FLOAT_EQ(target->zMax, static_cast<float>(3 + L));
}

TEST(GbuffRestDepths, AppearOnlyWhereTheLargerToolCannotReach) {
  // Heights of a 4 mm ball, then the 10 mm ball dropped again: material is
  // left only at the foot of the block's walls, the part's inner corners.
  meshtest::GeomPtr geom = parts::SteppedBlock();
  MToolPtr small = toolpart::Ball(4), large = toolpart::Ball(10);
  ToolGrid gs, gl;
  ASSERT_EQ(gs.Build(small.get(), geom.get()), ERR_OK);
  ASSERT_EQ(gl.Build(large.get(), geom.get()), ERR_OK);
  const GbuffRange_t rect{-8, 14, -14, 14, 0, 0};
  const double b = 0.01;
  toolpart::RawGrid judge(geom.get(), 5.0);
  for (bool withRest : {true, false}) {
    GbuffPtr gb = NewBuffer();
    ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, gs.grid, small.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
              ERR_OK);
    // The call below writes its depths over the heights, so the small ball's heights are copied
    // first for the judge.
    std::vector<float> stored(gb->heights, gb->heights + static_cast<int64_t>(gb->nx) * gb->ny);
    // Tool and grid are exchanged together, as a grid is built for one tool. No set-up follows,
    // since that would replace the small ball's heights, which the depths are measured from.
    gb->tool = large.get();
    gb->grid = gl.grid;
    double rest = -1;
    ASSERT_EQ(GbuffRestDepths(1e9, b, withRest ? &rest : nullptr, gb.get()), ERR_OK);
    double most = 0;
    int left = 0;
    for (int32_t ix = 0; ix < gb->nx; ++ix)
      for (int32_t iy = 0; iy < gb->ny; ++iy) {
        const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
        const int64_t k = GbuffIndex(gb.get(), ix, iy);
        const TposResult_t r = GridDrop(large.get(), judge.grid, geom.get(), x, y);
        // How much higher the large ball stands than the small one, less the allowance b. Where
        // both come to rest at the same height this is -0.01, below zero, and counts as no rest.
        const double d = r.toolPosition.z - stored[k] - b;
        // Distance from the node to the block's footprint, outside it.
        const double ex = std::max({0.0, -x, x - 10}), ey = std::max(0.0, std::fabs(y) - 10);
        const double out = std::hypot(ex, ey);
        if (d > 1e-4) {
          // Rest is expected beside the block, not over it, and no farther out than the large
          // ball's radius of 5, beyond which the ball no longer meets the walls.
          EXPECT_GT(out, 0.0) << x << "," << y;
          EXPECT_LT(out, 5.0 + 1e-9) << x << "," << y;
          ++left;
          most = std::max(most, d);
        }
        // The pointer for the greatest rest selects the form of the result. With it, only nodes
        // with a depth above zero are changed and marked, and the others keep their heights.
        // Without it, each node receives its difference, negative ones included.
        if (withRest) {
          const bool changed = d > 0;
          EXPECT_NEAR(gb->heights[k], changed ? d : stored[k], 1e-4) << x << "," << y;
          if (changed) {
            EXPECT_EQ(gb->cellFlags[k] & GBUFF_CELL_VISITS, kGbuffRestVisit);
          }
        } else {
          EXPECT_NEAR(gb->heights[k], d, 1e-4) << x << "," << y;
        }
      }
    EXPECT_GT(left, 20);
    if (withRest) {
      EXPECT_NEAR(rest, most, 1e-4);
    }
    EXPECT_EQ(gb->floorValue, kFloor);
  }
  // An allowance above every depth changes nothing and leaves the rest at 0.
  GbuffPtr gb = NewBuffer();
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, gs.grid, small.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  std::vector<float> stored(gb->heights, gb->heights + static_cast<int64_t>(gb->nx) * gb->ny);
  gb->tool = large.get();
  gb->grid = gl.grid;
  // Starts at -1 so that the expected 0 proves that the call wrote it.
  double rest = -1;
  ASSERT_EQ(GbuffRestDepths(0, 100, &rest, gb.get()), ERR_OK);
  EXPECT_EQ(rest, 0.0);
  // Compared exactly: an untouched height must not even be rounded anew.
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(gb->heights[i], stored[i]);
  EXPECT_EQ(gb->floorValue, kFloor);
}

TEST(GbuffRestDepths, AbortMarksTheBufferFailed) {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  MToolPtr ball = toolpart::Ball(4);
  ToolGrid tg;
  ASSERT_EQ(tg.Build(ball.get(), geom.get()), ERR_OK);
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t rect{-5, 5, -5, 5, 0, 0};
  ASSERT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, tg.grid, ball.get(), &rect, kFloor, 0.5, 0.01, nullptr, gb.get()),
            ERR_OK);
  ProgressStart();
  // The request is made directly, without a sink, so it is pending before the first node. As with
  // the fill, the call returns ERR_OK and the abort shows in the layers member.
  ProgressRequestAbort();
  double rest = 0;
  EXPECT_EQ(GbuffRestDepths(1, 0.01, &rest, gb.get()), ERR_OK);
  ProgressReset();
  EXPECT_EQ(gb->layers, GBUFF_LAYERS_INVALID);
  EXPECT_EQ(GbuffRestDepths(1, std::nan(""), &rest, gb.get()), ERR_BAD_ARG);
}

std::string SpikeReport(const Gbuff_t* gb, double t) {
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(GbuffCheckSpikesTo(gb, t, f), ERR_OK);
  std::string out;
  // A stream that was written must be repositioned before it is read. The report is then gathered
  // in pieces of up to 255 characters, and closing the temporary file removes it.
  rewind(f);
  char buf[256];
  while (fgets(buf, sizeof buf, f) != nullptr) out += buf;
  fclose(f);
  return out;
}

TEST(GbuffCheckSpikes, ReportsInnerPitsBelowBothNeighbours) {
  GbuffPtr gb = NewBuffer();
  const GbuffRange_t r{0, 4, 0, 4, 0, 0};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, 1.0, 0.01, gb.get()), ERR_OK);
  // Five nodes a side make the 25 counted here. All start level and valid, so the lines below are
  // the only pits and the only gap.
  for (int64_t k = 0; k < 25; ++k) {
    gb->heights[k] = 1.0f;
    gb->cellFlags[k] = GBUFF_CELL_VALID;
  }
  gb->heights[GbuffIndex(gb.get(), 2, 2)] = 0.0f;   // a pit
  gb->heights[GbuffIndex(gb.get(), 1, 0)] = -5.0f;  // border column: never
  gb->heights[GbuffIndex(gb.get(), 3, 1)] = 0.5f;   // not deep enough
  gb->heights[GbuffIndex(gb.get(), 0, 3)] = -5.0f;  // a pit beside an invalid node
  gb->cellFlags[GbuffIndex(gb.get(), 0, 4)] = 0;
  // The pit at (2, 2) is 1.0 deep and passes a threshold of 0.6. The one at (3, 1) is 0.5 deep and
  // appears only at 0.4. At 2.0 neither is left, and the two nodes at -5 stay out at each
  // threshold despite their depth.
  EXPECT_EQ(SpikeReport(gb.get(), 0.6), "Spike Detected at section 2 and pos 2\n");
  EXPECT_EQ(SpikeReport(gb.get(), 0.4), "Spike Detected at section 2 and pos 2\nSpike Detected at section 3 and pos 1\n");
  EXPECT_EQ(SpikeReport(gb.get(), 2.0), "");
  EXPECT_EQ(GbuffCheckSpikes(nullptr, 1), ERR_BAD_ARG);
}

TEST(GbuffSetupSections, PreparesMembersForTheBox) {
  meshtest::GeomPtr geom = parts::Plate(-10, -10, 10, 10, 0.0);
  MToolPtr ball = toolpart::Ball(4);
  // Filled by hand with borrowed pointers. The part and the tool still belong to geom and ball, so
  // this set-up is not passed to ProjSetupFree.
  ProjSetup_t setup{};
  setup.part = geom.get();
  setup.tool = ball.get();
  setup.insideTol = 0.01;
  setup.outsideTol = 0.03;
  // The first box has 100 / 0.5 = 200 steps and 201 rows. The second would have 20 steps on its
  // longer side, fewer than a hundred, so the step drops to 10 / 100 = 0.1 and gives 101 by 51
  // nodes. The third names its corners in reverse and must still give an ordered range.
  const struct {
    Box_t box;
    double step;
    int32_t nx, ny;
    double used;
  } cases[] = {
      {{{0, 0, -1}, {100, 50, 2}}, 0.5, 201, 101, 0.5},
      {{{0, 0, -1}, {10, 5, 2}}, 0.5, 101, 51, 0.1},  // at least a hundred steps
      {{{100, 50, 2}, {0, 0, -1}}, 0.25, 401, 201, 0.25},  // corners in either order
  };
  for (const auto& c : cases) {
    GbuffPtr gb = NewBuffer();
    ASSERT_EQ(GbuffSetupSections(&setup, c.step, &c.box, gb.get()), ERR_OK);
    EXPECT_EQ(gb->nx, c.nx);
    EXPECT_EQ(gb->ny, c.ny);
    EXPECT_NEAR(gb->step, c.used, 1e-12);
    EXPECT_EQ(gb->zMin, -1.0);
    EXPECT_EQ(gb->zMax, 2.0);
    // The mean of the inside tolerance 0.01 and the outside tolerance 0.03.
    EXPECT_DOUBLE_EQ(gb->tolerance, 0.02);
    ASSERT_NE(gb->sectionRowTraces, nullptr);
    // There is one slot for a trace per row and one per column, so the counts follow nx and ny.
    EXPECT_EQ(ArrayPtrCount(gb->sectionRowTraces), c.nx);
    EXPECT_EQ(ArrayPtrCount(gb->sectionColumnTraces), c.ny);
    EXPECT_NE(gb->sectionStack, nullptr);
    EXPECT_EQ(ArrayCount(gb->sectionElements), 0);
    // Again with a larger count: the arrays grow; with a smaller they stay.
    const Box_t big{{0, 0, 0}, {200, 5, 0}};
    ASSERT_EQ(GbuffSetupSections(&setup, c.step, &big, gb.get()), ERR_OK);
    EXPECT_GE(ArrayPtrCount(gb->sectionRowTraces), gb->nx);
  }
  GbuffPtr gb = NewBuffer();
  const Box_t box{{0, 0, 0}, {1, 1, 0}};
  ProjSetup_t empty{};
  EXPECT_EQ(GbuffSetupSections(nullptr, 0.1, &box, gb.get()), ERR_BAD_ARG);
  EXPECT_EQ(GbuffSetupSections(&empty, 0.1, &box, gb.get()), ERR_BAD_ARG);
  // A box without extent in x and y has no longer side to divide into steps.
  const Box_t point{{1, 1, 0}, {1, 1, 0}};
  EXPECT_EQ(GbuffSetupSections(&setup, 0.1, &point, gb.get()), ERR_BAD_ARG);
  // A box with no width in y; what the call is given to refuse is the step, which would need 1e300
  // nodes along x.
  const Box_t flat{{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(GbuffSetupSections(&setup, 1e-300, &flat, gb.get()), ERR_BAD_ARG);
  // A buffer whose arrays are too short for the new counts drops them.
  const GbuffRange_t r{0, 1, 0, 1, 0, 0};
  // Gives the buffer a heights array of 3 by 3 nodes. The sections that follow need 101 by 101, as
  // the step is again reduced to 0.1, and the old array is released and not enlarged. Heights must
  // be set up anew before they are read.
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, 0.0, 0.5, 0.01, gb.get()), ERR_OK);
  const Box_t wide{{0, 0, 0}, {10, 10, 0}};
  ASSERT_EQ(GbuffSetupSections(&setup, 0.5, &wide, gb.get()), ERR_OK);
  EXPECT_EQ(gb->heights, nullptr);
  EXPECT_EQ(gb->capacity, 0);
}

}  // namespace
