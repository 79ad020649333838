// The fills of the scan-line buffer. Waterlines over a sphere: with an edge
// test "the tool tip crosses level z between the two nodes" and a handler
// that interpolates the crossing, the traced contour of each level lies on
// the circle of radius sqrt((Rs + R)^2 - (z + R)^2) of a ball tool of
// radius R. The tool kernel's drop against brute force over every node,
// region fills, the same-cell filter and the order of handler calls.
#include "buffers/SbuffFill.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "buffers/SbuffTrace.h"
#include "position/TposShape.h"
#include "tests/support/gbuff_grid.h"
#include "tests/support/sbuff_fixture.h"

using namespace sbufftest;

namespace {

// Waterline edge test and handler at one level.
struct Level {
  double z;
  int calls = 0;
};

int32_t CrossesLevel(const TposResult_t* a, const TposResult_t* b, void* data) {
  const double z = static_cast<Level*>(data)->z;
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  return (a->toolPosition.z - z) * (b->toolPosition.z - z) < 0.0 ? 1 : 0;
}

ErrorKind InterpolateCrossing(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  Level* level = static_cast<Level*>(data);
  ++level->calls;
  for (int32_t k = 0; k + 1 < positions->count; ++k) {
    const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const TposResult_t* b = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    if (TposIsValid(a) == 0 || TposIsValid(b) == 0) continue;
    const double za = a->toolPosition.z - level->z, zb = b->toolPosition.z - level->z;
    if (!(za * zb <= 0.0) || za == zb) continue;
    const double t = za / (za - zb);
    SbuffPoint_t p = Record(a->toolPosition.x + t * (b->toolPosition.x - a->toolPosition.x),
                            a->toolPosition.y + t * (b->toolPosition.y - a->toolPosition.y), level->z, ix, iy);
    const ErrorKind rc = SbuffLineAdd(line, &p);
    if (rc != ERR_OK) return rc;
    break;
  }
  return ERR_OK;
}

// A height buffer of a sphere of radius rs centred over (c, c) at z 0.
gbufftest::GridPtr SphereHeights(double rs, double c, double step) {
  const int32_t n = static_cast<int32_t>(std::lround(2 * c / step)) + 1;
  return gbufftest::MakeGrid(n, n, step, 0, 1e-3, [&](int32_t i, int32_t j) {
    const double x = i * step - c, y = j * step - c;
    const double q = rs * rs - x * x - y * y;
    return q > 0 ? std::sqrt(q) : gbufftest::kGridFloor;
  });
}

TEST(SbuffFillFromHeights, WaterlinesOfASphereLieOnTheirCircles) {
  const double rs = 6.0, R = 2.0, c = 10.0;
  gbufftest::GridPtr gb = SphereHeights(rs, c, 0.05);
  FakeSetup f(R, 0.01);
  for (double z : {0.7, 2.5, 4.9}) {
    SbuffPtr b = NewSbuff();
    const Box_t box = MakeBox(0, 0, 2 * c, 2 * c);
    ASSERT_EQ(SbuffSetup(0, &f.setup, 0.25, &box, b.get()), ERR_OK);
    Level level{z};
    ASSERT_EQ(SbuffFillFromHeights(nullptr, &f.setup, gb.get(), b.get(), CrossesLevel, &level, InterpolateCrossing,
                                   &level),
              ERR_OK);
    EXPECT_GT(level.calls, 20);
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(SbuffTraceContours(0, b.get(), b->colLines, b->rowLines, nullptr, nullptr, nullptr, &out), ERR_OK);
    TraceListPtr owner(out);
    const std::vector<const Trace_t*> traces = Traces(out);
    ASSERT_EQ(traces.size(), 1u) << z;
    EXPECT_EQ(TraceIsClosed(traces[0]), 1);
    const double expected = std::sqrt((rs + R) * (rs + R) - (z + R) * (z + R));
    // Heights at 0.05 sampled every second node and linear interpolation
    // along edges of 0.25.
    for (const SbuffPoint_t& p : Records(traces[0]))
      EXPECT_NEAR(std::hypot(p.v.x - c, p.v.y - c), expected, 0.08) << z;
    EXPECT_GT(RingCount(traces[0]), 40);
  }
}

// The drop through the kernel against brute force over every node of the
// window with the ball's own formula: never above it, and close on a smooth
// surface (the drop samples every second node).
TEST(SbuffFillFromHeights, KernelDropAgainstBruteForce) {
  const double R = 1.0, step = 0.05;
  gbufftest::GridPtr gb = gbufftest::MakeGrid(121, 121, step, 0, 1e-3, [&](int32_t i, int32_t j) {
    return 1.0 + 0.5 * std::sin(i * step) * std::cos(j * step * 1.3);
  });
  FakeSetup f(R, 0.01);
  float* kernel = nullptr;
  int32_t k = 0;
  ASSERT_EQ(SbuffBuildToolKernel(f.tool.get(), step, &kernel, &k), ERR_OK);
  ASSERT_EQ(k, 41);
  // The centre entry: a ball touching a point under its axis has its tip there.
  EXPECT_NEAR(kernel[20 * k + 20], 0.0, 1e-9);
  EXPECT_TRUE(std::isnan(kernel[0]));  // the corner lies outside R
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(1.2, 4.8);
  for (int trial = 0; trial < 200; ++trial) {
    const Vec3_t p{u(rng), u(rng), 0};
    TposResult_t pos{};
    ASSERT_EQ(SbuffDropToolOnHeights(&p, kernel, k, gb.get(), &pos), ERR_OK);
    ASSERT_EQ(TposIsValid(&pos), 1);
    const int32_t ci = static_cast<int32_t>(std::lround(p.x / step)), cj = static_cast<int32_t>(std::lround(p.y / step));
    double brute = -DBL_MAX;
    for (int32_t i = ci - 20; i <= ci + 20; ++i) {
      for (int32_t j = cj - 20; j <= cj + 20; ++j) {
        const double dx = (i - ci) * step, dy = (j - cj) * step, d2 = dx * dx + dy * dy;
        if (d2 > R * R) continue;
        brute = std::fmax(brute, gb->heights[GbuffIndex(gb.get(), i, j)] - (R - std::sqrt(R * R - d2)));
      }
    }
    EXPECT_LE(pos.toolPosition.z, brute + 1e-5);
    EXPECT_GE(pos.toolPosition.z, brute - 0.01);
    EXPECT_EQ(pos.toolPosition.x, p.x);
  }
  // No height above the floor under the kernel: invalid at -DBL_MAX.
  gbufftest::GridPtr empty =
      gbufftest::MakeGrid(50, 50, step, 0, 1e-3, [](int32_t, int32_t) { return gbufftest::kGridFloor; });
  TposResult_t pos{};
  const Vec3_t p{1, 1, 0};
  ASSERT_EQ(SbuffDropToolOnHeights(&p, kernel, k, empty.get(), &pos), ERR_OK);
  EXPECT_EQ(TposIsValid(&pos), 0);
  EXPECT_EQ(pos.toolPosition.z, -DBL_MAX);
  std::free(kernel);
  EXPECT_EQ(SbuffBuildToolKernel(f.tool.get(), 1e-9, &kernel, &k), ERR_NO_MEMORY);
  EXPECT_EQ(SbuffBuildToolKernel(f.tool.get(), 0.0, &kernel, &k), ERR_BAD_ARG);
}

struct Call {
  int32_t ix, iy;
  Ring_t* line;
};
struct Recorder {
  std::vector<Call> calls;
  std::vector<std::pair<Vec3_t, Vec3_t>> tested;
};
int32_t FlagAll(const TposResult_t* a, const TposResult_t* b, void* data) {
  static_cast<Recorder*>(data)->tested.push_back({a->pathPoint, b->pathPoint});
  return 1;
}
ErrorKind Note(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  EXPECT_EQ(positions->count, 2);
  static_cast<Recorder*>(data)->calls.push_back({ix, iy, line});
  return ERR_OK;
}
int32_t FlagNone(const TposResult_t*, const TposResult_t*, void*) { return 0; }

TEST(SbuffFillFromHeights, HandlerOrderAndLines) {
  gbufftest::GridPtr gb = gbufftest::MakeGrid(21, 21, 0.5, 0, 1e-3, [](int32_t, int32_t) { return 1.0; });
  FakeSetup f(1.0, 0.01);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 3, 2);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  Recorder rec;
  ASSERT_EQ(SbuffFillFromHeights(nullptr, &f.setup, gb.get(), b.get(), FlagAll, &rec, Note, &rec), ERR_OK);
  // Row 0: three row edges; row 1: three row edges, then four vertical ones.
  std::vector<std::array<int32_t, 3>> expected;
  for (int32_t j = 0; j < 3; ++j) {
    for (int32_t i = 0; i < 3; ++i) expected.push_back({i, j, 0});
    if (j > 0)
      for (int32_t i = 0; i < 4; ++i) expected.push_back({i, j - 1, 1});
  }
  ASSERT_EQ(rec.calls.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(rec.calls[k].ix, expected[k][0]) << k;
    EXPECT_EQ(rec.calls[k].iy, expected[k][1]) << k;
    Ring_t* line = expected[k][2] != 0 ? SbuffColLine(b.get(), expected[k][0]) : SbuffRowLine(b.get(), expected[k][1]);
    EXPECT_EQ(rec.calls[k].line, line) << k;
  }
  Recorder none;
  ASSERT_EQ(SbuffFillFromHeights(nullptr, &f.setup, gb.get(), b.get(), FlagNone, &none, Note, &none), ERR_OK);
  EXPECT_TRUE(none.calls.empty());
  struct Cancel : CProgressMonitor {
    int IsCancelled() override { return 1; }
  } cancel;
  EXPECT_EQ(SbuffFillFromHeights(&cancel, &f.setup, gb.get(), b.get(), FlagAll, &rec, Note, &rec), ERR_CANCELLED);
  EXPECT_EQ(SbuffFillFromHeights(nullptr, &f.setup, nullptr, b.get(), FlagAll, &rec, Note, &rec), ERR_BAD_ARG);
  ProjSetup_t noTool = f.setup;
  noTool.tool = nullptr;
  EXPECT_EQ(SbuffFillFromHeights(nullptr, &noTool, gb.get(), b.get(), FlagAll, &rec, Note, &rec), ERR_BAD_ARG);
  // A failing handler ends the fill with its code.
  auto fail = [](int32_t, int32_t, const Array_t*, void*, Ring_t*) -> ErrorKind { return ERR_FAILED; };
  EXPECT_EQ(SbuffFillFromHeights(nullptr, &f.setup, gb.get(), b.get(), FlagAll, &rec, fail, &rec), ERR_FAILED);
}

TEST(SbuffFillFromHeights, NarrowBoxHasOneColumnAndOnlyVerticalEdges) {
  gbufftest::GridPtr gb = gbufftest::MakeGrid(21, 21, 0.5, 0, 1e-3, [](int32_t, int32_t) { return 1.0; });
  FakeSetup f(1.0, 0.01);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(2, 0, 2.4, 3);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  ASSERT_EQ(b->nodesX, 1);
  Recorder rec;
  ASSERT_EQ(SbuffFillFromHeights(nullptr, &f.setup, gb.get(), b.get(), FlagAll, &rec, Note, &rec), ERR_OK);
  ASSERT_EQ(rec.calls.size(), 3u);
  for (const Call& c : rec.calls) EXPECT_EQ(c.line, SbuffColLine(b.get(), 0));
}

// A region whose rows are 5 to 9: the other rows are not touched, vertical
// edges are tested for rows 6 to 9 only; two spans sharing a column keep one
// entry per column.
TEST(SbuffFillFromHeights, RegionRowsAndSharedColumns) {
  gbufftest::GridPtr gb = gbufftest::MakeGrid(41, 41, 0.5, 0, 1e-3, [](int32_t, int32_t) { return 1.0; });
  FakeSetup f(1.0, 0.01);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 20, 20);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  // Two squares side by side meeting at column 8: two spans sharing it.
  Trace_t* outer = nullptr;
  for (auto p : std::vector<Vec3_t>{{2, 5, 0}, {8, 5, 0}, {8, 9, 0}, {2, 9, 0}, {2, 5, 0}})
    ASSERT_EQ(TraceAddPoint(&p, &outer), ERR_OK);
  Trace_t* second = nullptr;
  for (auto p : std::vector<Vec3_t>{{8, 5, 0}, {14, 5, 0}, {14, 9, 0}, {8, 9, 0}, {8, 5, 0}})
    ASSERT_EQ(TraceAddPoint(&p, &second), ERR_OK);
  TraceNestNode_t kid{};
  kid.next = kid.prev = &kid;
  kid.boundary = second;  // counted as an island: its edges join the table
  TraceNestNode_t region{};
  region.next = region.prev = &region;
  region.boundary = outer;
  region.children = &kid;
  struct Seen {
    std::vector<std::pair<Vec3_t, Vec3_t>> tested;
    int32_t handled = 0;
  } seen;
  auto test = [](const TposResult_t* a, const TposResult_t* c, void* data) -> int32_t {
    static_cast<Seen*>(data)->tested.push_back({a->pathPoint, c->pathPoint});
    return TposIsValid(a) != 0 && TposIsValid(c) != 0 ? 1 : 0;
  };
  auto handler = [](int32_t, int32_t, const Array_t*, void* data, Ring_t*) -> ErrorKind {
    ++static_cast<Seen*>(data)->handled;
    return ERR_OK;
  };
  ASSERT_EQ(SbuffFillInRegionFromHeights(nullptr, &f.setup, gb.get(), b.get(), &region, test, &seen, handler, &seen),
            ERR_OK);
  double ymin = DBL_MAX, ymax = -DBL_MAX;
  int32_t vertical = 0;
  for (const auto& t : seen.tested) {
    ymin = std::fmin(ymin, std::fmin(t.first.y, t.second.y));
    ymax = std::fmax(ymax, std::fmax(t.first.y, t.second.y));
    if (t.first.x == t.second.x) {
      ++vertical;
      EXPECT_GE(t.second.y, 6.0);
      EXPECT_EQ(t.second.y - t.first.y, 1.0);  // positions of one column, one row apart
    } else {
      EXPECT_EQ(t.second.x - t.first.x, 1.0);  // neighbours: one entry per column
    }
  }
  EXPECT_EQ(ymin, 5.0);
  EXPECT_EQ(ymax, 9.0);
  EXPECT_EQ(vertical, 4 * 21);  // rows 6 to 9, every column
  // Valid nodes: columns 2 to 14 of rows 5 to 9 (row 9 is the edges' last row
  // and has no span).
  EXPECT_GT(seen.handled, 0);
  RingDestroy(&outer);
  RingDestroy(&second);
}

// Records re-checked against drops at their cell edge's ends: over a plate
// covering x < 5 a record whose edge ends both touch it is kept, the others
// removed; the test sees the nodes of the record's edge.
TEST(SbuffFilterRecords, DropsAtTheEdgeEndsDecide) {
  meshtest::GeomPtr part = Plate(-5, -5, 5.2, 15, 1.0);
  SetupPtr setup = MakeSetup(part.get(), 1.0, 0.01);
  ASSERT_NE(setup, nullptr);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 10);
  ASSERT_EQ(SbuffSetup(0, setup.get(), 1.0, &box, b.get()), ERR_OK);
  for (int32_t i = 0; i < 11; ++i) AddOnColumn(b.get(), i, 3.5);
  for (int32_t j = 0; j < 11; ++j) AddOnRow(b.get(), j, 6.5 - 0.5 * (j % 3));
  struct Seen {
    int32_t calls = 0;
    int32_t wrongNodes = 0;
  } seen;
  auto test = [](void* data, const TposResult_t* a, const TposResult_t* c, const SbuffPoint_t* r) -> int32_t {
    Seen* s = static_cast<Seen*>(data);
    ++s->calls;
    const bool onColumn = a->pathPoint.x == c->pathPoint.x;
    if (a->pathPoint.x != SbuffIx(r) || a->pathPoint.y != SbuffIy(r)) ++s->wrongNodes;
    if (onColumn ? c->pathPoint.y != SbuffIy(r) + 1 : c->pathPoint.x != SbuffIx(r) + 1) ++s->wrongNodes;
    if (TposIsValid(a) == 0 || TposIsValid(c) == 0) return 0;
    if (std::fabs(a->toolPosition.z - 1.0) > 1e-6 || std::fabs(c->toolPosition.z - 1.0) > 1e-6) return 0;
    return 1;
  };
  ASSERT_EQ(SbuffFilterRecords(setup.get(), test, &seen, b.get()), ERR_OK);
  EXPECT_EQ(seen.calls, 22);
  EXPECT_EQ(seen.wrongNodes, 0);
  // The ball of radius 1 still rests on the plate up to x = 6.2 with its tip
  // at 1 only over the plate itself (x <= 5.2).
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(RingCount(SbuffColLine(b.get(), i)), i <= 5 ? 1 : 0) << i;
  for (int32_t j = 0; j < 11; ++j) {
    const std::vector<SbuffPoint_t> r = Records(SbuffRowLine(b.get(), j));
    // Row records between columns 5 and 6 or 6 and 7: the right end is off the plate.
    EXPECT_EQ(r.size(), 0u) << j;
  }
  ProjSetup_t noGrid = *setup;
  noGrid.grid = nullptr;
  EXPECT_EQ(SbuffFilterRecords(&noGrid, test, &seen, b.get()), ERR_BAD_ARG);
}

TEST(SbuffSameCellFilter, Table) {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 10);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  struct Case {
    double ax, ay, bx, by;
    int32_t same;
  } cases[] = {
      {2.2, 3.3, 2.8, 3.9, 1},  {2.2, 3.3, 3.2, 3.3, 0}, {2.2, 3.3, 2.2, 4.5, 0},
      {2.5, 3.0, 2.5, 3.0, 1},  {2.0, 3.5, 2.9, 3.5, 0},  // 2.0 - 1e-6 falls in band 1
      {2.1, 3.5, 2.999, 3.5, 1}, {2.1, 3.5, 2.9999995, 3.5, 0},
  };
  for (const Case& c : cases) {
    TposResult_t a{}, d{};
    a.pathPoint = {c.ax, c.ay, 0};
    d.pathPoint = {c.bx, c.by, 0};
    EXPECT_EQ(SbuffSameCellFilter(b.get(), &a, &d), c.same) << c.ax << " " << c.bx << " " << c.by;
  }
}

}  // namespace
