// The fills through a projection context, judged on analytic parts:
// waterlines of a tessellated sphere (ball tool of radius R) lie on the
// circles of radius sqrt((Rs + R)^2 - (z + R)^2), those of a stepped block
// on its rectangle grown by the ball's reach at that level; the fill from a
// height buffer of the same part agrees within a cell; nodes without part,
// edge tests that flag nothing, region rows, the fill by whole-line
// projection, and the scan pass with its spacing and tiles.
#include "buffers/SbuffFill.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "buffers/SbuffScan.h"
#include "buffers/SbuffTrace.h"
#include "position/ProjContext.h"
#include "tests/support/sbuff_fixture.h"
#include "tools/mtoolShape.h"

using namespace sbufftest;

namespace {

struct Level {
  double z;
  int calls = 0;
  int walked = 0;
};

int32_t CrossesLevel(const TposResult_t* a, const TposResult_t* b, void* data) {
  const double z = static_cast<Level*>(data)->z;
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  return (a->toolPosition.z - z) * (b->toolPosition.z - z) < 0.0 ? 1 : 0;
}

// The crossing of the level between the walked positions, interpolated.
ErrorKind InterpolateCrossing(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  Level* level = static_cast<Level*>(data);
  ++level->calls;
  level->walked += positions->count;
  for (int32_t k = 0; k + 1 < positions->count; ++k) {
    const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const TposResult_t* b = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    if (TposIsValid(a) == 0 || TposIsValid(b) == 0) continue;
    const double za = a->toolPosition.z - level->z, zb = b->toolPosition.z - level->z;
    if (!(za * zb <= 0.0) || za == zb) continue;
    const double t = za / (za - zb);
    SbuffPoint_t p = Record(a->toolPosition.x + t * (b->toolPosition.x - a->toolPosition.x),
                            a->toolPosition.y + t * (b->toolPosition.y - a->toolPosition.y), level->z, ix, iy);
    return SbuffLineAdd(line, &p);
  }
  return ERR_OK;
}

meshtest::GeomPtr Sphere(double rs) {
  meshtest::MeshPtr m = meshtest::NewMesh(20000);
  meshtest::AddSphereSoup(m.get(), rs, 96, 192);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A plate at z 0 over [-20, 20]^2 with a block 3 high over [0, 10] x [-5, 5].
meshtest::GeomPtr SteppedBlock() {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
  meshtest::AddBox(m.get(), {0, -5, 0}, {10, 5, 3});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

using FillFn = ErrorKind (*)(CProgressMonitor*, ProjSetup_t*, Sbuff_t*, SbuffEdgeTest, void*, SbuffEdgeHandler, void*);

TraceListPtr Waterline(ProjSetup_t* setup, const Box_t& box, double spacing, Level* level, FillFn fill = SbuffFill) {
  SbuffPtr b = NewSbuff();
  EXPECT_EQ(SbuffSetup(0, setup, spacing, &box, b.get()), ERR_OK);
  EXPECT_EQ(fill(nullptr, setup, b.get(), CrossesLevel, level, InterpolateCrossing, level), ERR_OK);
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(SbuffTraceContours(0, b.get(), b->colLines, b->rowLines, nullptr, nullptr, nullptr, &out), ERR_OK);
  return TraceListPtr(out);
}

TEST(SbuffFill, WaterlinesOfASphereLieOnTheirCircles) {
  const double rs = 6.0, R = 2.0;
  meshtest::GeomPtr part = Sphere(rs);
  SetupPtr setup = MakeSetup(part.get(), R, 0.005);
  ASSERT_NE(setup, nullptr);
  const Box_t box = MakeBox(-10, -10, 10, 10);
  for (FillFn fill : {SbuffFill, SbuffFillUnfiltered}) {
    // Levels whose circle keeps every crossing edge's ends on the part (the
    // test needs both ends valid; the ball reaches the sphere up to Rs + R).
    for (double z : {1.0, 3.0, 5.5}) {
      Level level{z};
      TraceListPtr out = Waterline(setup.get(), box, 0.5, &level, fill);
      const std::vector<const Trace_t*> traces = Traces(out.get());
      ASSERT_EQ(traces.size(), 1u) << z << " " << (fill == SbuffFill);
      EXPECT_EQ(TraceIsClosed(traces[0]), 1);
      const double expected = std::sqrt((rs + R) * (rs + R) - (z + R) * (z + R));
      // The facets of the sphere lie up to 0.002 inside it; the walk's
      // chordal tolerance and the linear interpolation add the rest.
      for (const SbuffPoint_t& p : Records(traces[0]))
        EXPECT_NEAR(std::hypot(p.v.x, p.v.y), expected, 0.02) << z;
      EXPECT_GT(RingCount(traces[0]), 20);
      EXPECT_GT(level.walked, 2 * level.calls);  // the edges were refined
    }
  }
}

// The unfiltered fill walks with twice the tolerance of SbuffFill: the same
// edges are handed over, refined by fewer positions.
TEST(SbuffFill, UnfilteredWalksCoarser) {
  const double rs = 6.0, R = 2.0;
  meshtest::GeomPtr part = Sphere(rs);
  SetupPtr setup = MakeSetup(part.get(), R, 0.05);
  const Box_t box = MakeBox(-10, -10, 10, 10);
  Level fine{3.0}, coarse{3.0};
  TraceListPtr a = Waterline(setup.get(), box, 0.5, &fine, SbuffFill);
  TraceListPtr b = Waterline(setup.get(), box, 0.5, &coarse, SbuffFillUnfiltered);
  EXPECT_EQ(fine.calls, coarse.calls);
  EXPECT_GT(fine.walked, coarse.walked);
  EXPECT_EQ(RingCount(a->trace), RingCount(b->trace));
}

double DistanceToRectangle(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = std::fmax(std::fmax(x0 - x, 0.0), x - x1);
  const double dy = std::fmax(std::fmax(y0 - y, 0.0), y - y1);
  return std::hypot(dx, dy);
}

TEST(SbuffFill, WaterlinesOfASteppedBlockAreItsRectangleGrown) {
  const double R = 2.0;
  meshtest::GeomPtr part = SteppedBlock();
  SetupPtr setup = MakeSetup(part.get(), R, 0.005);
  ASSERT_NE(setup, nullptr);
  const Box_t box = MakeBox(-8, -12, 18, 12);
  for (double z : {1.5, 2.5}) {
    Level level{z};
    TraceListPtr out = Waterline(setup.get(), box, 0.5, &level);
    const std::vector<const Trace_t*> traces = Traces(out.get());
    ASSERT_EQ(traces.size(), 1u) << z;
    // The ball rests on the block's top edge: its tip is at level z at the
    // distance d from the edge with 3 - R + sqrt(R^2 - d^2) = z.
    const double d = std::sqrt(R * R - (z - 3 + R) * (z - 3 + R));
    for (const SbuffPoint_t& p : Records(traces[0]))
      EXPECT_NEAR(DistanceToRectangle(p.v.x, p.v.y, 0, -5, 10, 5), d, 0.02) << z;
  }
}

// A height buffer of the part's own heights dropped through the tool kernel
// gives the same waterline within one cell of the scan buffer.
TEST(SbuffFill, FillFromHeightsAgreesWithinACell) {
  const double rs = 6.0, R = 2.0, spacing = 0.5;
  meshtest::GeomPtr part = Sphere(rs);
  SetupPtr setup = MakeSetup(part.get(), R, 0.005);
  const Box_t box = MakeBox(-10, -10, 10, 10);
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{-12, 12, -12, 12, -7, 7};
  ASSERT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part.get(), &r, -100, 0.05, 1e-3, gb), ERR_OK);
  Level a{3.0};
  TraceListPtr viaProjection = Waterline(setup.get(), box, spacing, &a);
  SbuffPtr b = NewSbuff();
  ASSERT_EQ(SbuffSetup(0, setup.get(), spacing, &box, b.get()), ERR_OK);
  Level c{3.0};
  ASSERT_EQ(SbuffFillFromHeights(nullptr, setup.get(), gb, b.get(), CrossesLevel, &c, InterpolateCrossing, &c), ERR_OK);
  TraceListNode_t* raw = nullptr;
  ASSERT_EQ(SbuffTraceContours(0, b.get(), b->colLines, b->rowLines, nullptr, nullptr, nullptr, &raw), ERR_OK);
  TraceListPtr viaHeights(raw);
  ASSERT_EQ(Traces(viaHeights.get()).size(), 1u);
  ASSERT_EQ(Traces(viaProjection.get()).size(), 1u);
  const std::vector<SbuffPoint_t> ph = Records(viaHeights->trace);
  const std::vector<SbuffPoint_t> pp = Records(viaProjection->trace);
  for (const SbuffPoint_t& p : ph) {
    double best = DBL_MAX;
    for (size_t k = 0; k + 1 < pp.size(); ++k) {
      const double ax = pp[k].v.x, ay = pp[k].v.y, bx = pp[k + 1].v.x, by = pp[k + 1].v.y;
      const double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
      double t = l2 > 0 ? ((p.v.x - ax) * (bx - ax) + (p.v.y - ay) * (by - ay)) / l2 : 0;
      t = std::fmin(1, std::fmax(0, t));
      best = std::fmin(best, std::hypot(ax + t * (bx - ax) - p.v.x, ay + t * (by - ay) - p.v.y));
    }
    EXPECT_LT(best, spacing);
  }
  GbuffFree(&gb);
}

struct Seen {
  std::vector<TposResult_t> tested;
  int32_t handled = 0;
};
int32_t Note(const TposResult_t* a, const TposResult_t* b, void* data) {
  static_cast<Seen*>(data)->tested.push_back(*a);
  static_cast<Seen*>(data)->tested.push_back(*b);
  return 0;
}
ErrorKind Count(int32_t, int32_t, const Array_t*, void* data, Ring_t*) {
  ++static_cast<Seen*>(data)->handled;
  return ERR_OK;
}

TEST(SbuffFill, NodesWithoutPartAndTestsThatFlagNothing) {
  meshtest::GeomPtr part = Plate(0, 0, 4, 4, 1.0);
  SetupPtr setup = MakeSetup(part.get(), 0.5, 0.005);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 10);
  ASSERT_EQ(SbuffSetup(0, setup.get(), 1.0, &box, b.get()), ERR_OK);
  Seen seen;
  ASSERT_EQ(SbuffFill(nullptr, setup.get(), b.get(), Note, &seen, Count, &seen), ERR_OK);
  EXPECT_EQ(seen.handled, 0);
  EXPECT_EQ(TotalRecords(b->colLines) + TotalRecords(b->rowLines), 0);
  int32_t invalid = 0;
  for (const TposResult_t& p : seen.tested) {
    if (TposIsValid(&p) != 0) {
      EXPECT_NEAR(p.toolPosition.z, 1.0, 1e-9);
      continue;
    }
    ++invalid;
    EXPECT_EQ(p.toolPosition.x, p.pathPoint.x);
    EXPECT_EQ(p.toolPosition.y, p.pathPoint.y);
    EXPECT_EQ(p.toolPosition.z, 0.0);
    EXPECT_GT(std::fmax(p.pathPoint.x, p.pathPoint.y), 4.4);
  }
  EXPECT_GT(invalid, 100);
  // A cancel ends the fill.
  struct Cancel : CProgressMonitor {
    int IsCancelled() override { return 1; }
  } cancel;
  EXPECT_EQ(SbuffFill(&cancel, setup.get(), b.get(), Note, &seen, Count, &seen), ERR_CANCELLED);
  EXPECT_EQ(SbuffFill(nullptr, nullptr, b.get(), Note, &seen, Count, &seen), ERR_BAD_ARG);
}

TEST(SbuffFillInRegion, RowsOfTheRegionOnly) {
  meshtest::GeomPtr part = Plate(-5, -5, 25, 25, 1.0);
  SetupPtr setup = MakeSetup(part.get(), 0.5, 0.005);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 20, 20);
  ASSERT_EQ(SbuffSetup(0, setup.get(), 1.0, &box, b.get()), ERR_OK);
  Trace_t* outer = nullptr;
  for (auto p : std::vector<Vec3_t>{{2, 5, 0}, {12, 5, 0}, {12, 9, 0}, {2, 9, 0}, {2, 5, 0}})
    ASSERT_EQ(TraceAddPoint(&p, &outer), ERR_OK);
  TraceNestNode_t region{};
  region.next = region.prev = &region;
  region.boundary = outer;
  Seen seen;
  ASSERT_EQ(SbuffFillInRegion(nullptr, setup.get(), b.get(), &region, Note, &seen, Count, &seen), ERR_OK);
  int32_t vertical = 0;
  for (size_t k = 0; k + 1 < seen.tested.size(); k += 2) {
    const TposResult_t& a = seen.tested[k];
    const TposResult_t& c = seen.tested[k + 1];
    EXPECT_GE(a.pathPoint.y, 5.0);
    EXPECT_LE(c.pathPoint.y, 9.0);
    if (a.pathPoint.x == c.pathPoint.x) {
      ++vertical;
      EXPECT_GE(c.pathPoint.y, 6.0);
    }
    // Outside the spans: invalid with tool height -DBL_MAX.
    for (const TposResult_t* p : {&a, &c}) {
      if (p->pathPoint.x < 2 || p->pathPoint.x > 12 || p->pathPoint.y >= 9) {
        EXPECT_EQ(TposIsValid(p), 0);
        EXPECT_EQ(p->toolPosition.z, -DBL_MAX);
      }
    }
  }
  EXPECT_EQ(vertical, 4 * 21);
  RingDestroy(&outer);
}

// Records made from whole-line projections: every crossing of the level
// along each grid line.
TEST(SbuffFillByProjection, RecordsOnTheirLinesWithTheirCells) {
  const double rs = 6.0, R = 2.0;
  meshtest::GeomPtr part = Sphere(rs);
  SetupPtr setup = MakeSetup(part.get(), R, 0.005);
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(-10, -10, 10, 10);
  ASSERT_EQ(SbuffSetup(0, setup.get(), 0.5, &box, b.get()), ERR_OK);
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
  ProjContext_t* context = nullptr;
  ASSERT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  struct Convert {
    Array_t* positions;
    double z;
  } convert{positions, 3.0};
  auto fn = [](void* data, Array_t* records) -> ErrorKind {
    const Convert* c = static_cast<const Convert*>(data);
    for (int32_t k = 0; k + 1 < c->positions->count; ++k) {
      const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(c->positions, k));
      const TposResult_t* d = static_cast<const TposResult_t*>(ArrayAt(c->positions, k + 1));
      if (TposIsValid(a) == 0 || TposIsValid(d) == 0) continue;
      const double za = a->toolPosition.z - c->z, zb = d->toolPosition.z - c->z;
      if (!(za * zb < 0.0)) continue;
      const double t = za / (za - zb);
      SbuffPoint_t p = Record(a->toolPosition.x + t * (d->toolPosition.x - a->toolPosition.x),
                              a->toolPosition.y + t * (d->toolPosition.y - a->toolPosition.y), c->z, -1, -1);
      const ErrorKind rc = ArrayAdd(&p, records);
      if (rc != ERR_OK) return rc;
    }
    return ERR_OK;
  };
  Array_t* records = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(SbuffPoint_t), 10, 10, &records), ERR_OK);
  ASSERT_EQ(SbuffFillByProjection(nullptr, context, records, b.get(), fn, &convert), ERR_OK);
  const double expected = std::sqrt((rs + R) * (rs + R) - (3.0 + R) * (3.0 + R));
  int32_t n = 0;
  for (int32_t onColumn = 0; onColumn < 2; ++onColumn) {
    const ArrayPtr_t* lines = onColumn != 0 ? b->colLines : b->rowLines;
    for (int32_t k = 0; k < lines->count; ++k) {
      for (const SbuffPoint_t& p : Records(SbuffLine(lines, k))) {
        ++n;
        EXPECT_NEAR(std::hypot(p.v.x, p.v.y), expected, 0.02);
        if (onColumn != 0) {
          EXPECT_EQ(SbuffIx(&p), k);
          EXPECT_EQ(SbuffIy(&p), static_cast<int32_t>(std::trunc((p.v.y + 10) / 0.5)));
        } else {
          EXPECT_EQ(SbuffIy(&p), k);
          EXPECT_EQ(SbuffIx(&p), static_cast<int32_t>(std::trunc((p.v.x + 10) / 0.5)));
        }
      }
    }
  }
  EXPECT_GT(n, 40);
  // The records trace into the same circle.
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(SbuffTraceContours(0, b.get(), b->colLines, b->rowLines, nullptr, nullptr, nullptr, &out), ERR_OK);
  TraceListPtr owner(out);
  EXPECT_EQ(Traces(out).size(), 1u);
  EXPECT_EQ(SbuffFillByProjection(nullptr, nullptr, records, b.get(), fn, &convert), ERR_BAD_ARG);
  ProjContextFree(&context);
  ArrayFree(records);
  ArrayFree(positions);
}

TEST(SbuffScanContours, SpacingAndTiles) {
  FakeSetup f(5.0, 0.1);
  double w = 0;
  ASSERT_EQ(MToolBallCutWidth(f.tool.get(), 0.1, &w), ERR_OK);
  const double h = w;  // width factor 1, no maximum below it
  // A box of side 50 h: 100 lines at least, so the spacing halves.
  Box_t box = MakeBox(0, 0, 50 * h, 20 * h);
  double s = 0;
  ASSERT_EQ(SbuffScanSpacing(&f.setup, 1e9, 1.0, &box, &s), ERR_OK);
  EXPECT_NEAR(s, 0.5 * h, 1e-12);
  ASSERT_EQ(SbuffScanSpacing(&f.setup, 0.25 * h, 1.0, &box, &s), ERR_OK);
  EXPECT_NEAR(s, 0.25 * h, 1e-12);
  ASSERT_EQ(SbuffScanSpacing(&f.setup, 1e-9, 1.0, &box, &s), ERR_OK);
  EXPECT_NEAR(s, 0.1, 1e-12);  // at least the mean tolerance
  // 2,500 lines along x: three tiles of whole spacings; y in one tile.
  box = MakeBox(0, 0, 2500 * 0.1, 30);
  int32_t nx = 0, ny = 0;
  double wx = 0, wy = 0;
  ASSERT_EQ(SbuffScanTiles(&box, 0.1, &nx, &ny, &wx, &wy), ERR_OK);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 1);
  EXPECT_NEAR(wx, 834 * 0.1, 1e-9);
  EXPECT_EQ(wy, 30);
  const Box_t flat = MakeBox(1, 1, 1, 1);
  EXPECT_EQ(SbuffScanSpacing(&f.setup, 1.0, 1.0, &flat, &s), ERR_BAD_ARG);
}

// A scan pass over a long box in three tiles gives the contours of one fine
// buffer over the whole box, within a cell.
TEST(SbuffScanContours, TiledPassMatchesOneBuffer) {
  const double R = 0.5;
  meshtest::GeomPtr part = SteppedBlock();
  SetupPtr setup = MakeSetup(part.get(), R, 0.005);
  // Spacing 0.012: the box of 30 needs 2,500 lines along x. The band
  // crosses the block's side at y = -5, grown by the ball's radius.
  const Box_t box = MakeBox(-10, -5.3, 20, -4.3);
  double h = 0;
  ASSERT_EQ(SbuffScanSpacing(setup.get(), 0.012, 100.0, &box, &h), ERR_OK);
  int32_t nx = 0, ny = 0;
  double wx = 0, wy = 0;
  ASSERT_EQ(SbuffScanTiles(&box, h, &nx, &ny, &wx, &wy), ERR_OK);
  ASSERT_EQ(nx, 3);
  SbuffPtr b = NewSbuff();
  Level level{1.5};
  TraceListNode_t* raw = nullptr;
  ASSERT_EQ(SbuffScanContours(nullptr, 0.012, 100.0, &box, setup.get(), b.get(), &level, CrossesLevel, &level,
                              InterpolateCrossing, nullptr, nullptr, nullptr, &raw),
            ERR_OK);
  TraceListPtr tiled(raw);
  Level one{1.5};
  TraceListPtr whole = Waterline(setup.get(), box, h, &one);
  // Every point of either result lies within a cell of the other's
  // polylines (the pass drops vertices within a tenth of the tolerance of
  // their chords, so points are compared with segments).
  std::vector<std::vector<SbuffPoint_t>> a, c;
  for (const Trace_t* t : Traces(tiled.get())) a.push_back(Records(t));
  for (const Trace_t* t : Traces(whole.get())) c.push_back(Records(t));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(c.size(), 2u);
  auto distance = [](const SbuffPoint_t& p, const std::vector<std::vector<SbuffPoint_t>>& polys) {
    double best = DBL_MAX;
    for (const auto& poly : polys) {
      for (size_t k = 0; k + 1 < poly.size(); ++k) {
        const double ax = poly[k].v.x, ay = poly[k].v.y, bx = poly[k + 1].v.x, by = poly[k + 1].v.y;
        const double l2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        double t = l2 > 0 ? ((p.v.x - ax) * (bx - ax) + (p.v.y - ay) * (by - ay)) / l2 : 0;
        t = std::fmin(1, std::fmax(0, t));
        best = std::fmin(best, std::hypot(ax + t * (bx - ax) - p.v.x, ay + t * (by - ay) - p.v.y));
      }
    }
    return best;
  };
  for (const auto& poly : a)
    for (const SbuffPoint_t& p : poly) EXPECT_LT(distance(p, c), h);
  for (const auto& poly : c)
    for (const SbuffPoint_t& p : poly) EXPECT_LT(distance(p, a), h);
  // Two open pieces crossing the band beside the block, at x = -R and 10 + R.
  for (const auto& poly : a) {
    EXPECT_NEAR(std::fabs(poly.back().v.x - 5.0), 5.0 + R, 1e-3);
  }
  // Cell indices over the whole box.
  for (const auto& poly : a) {
    for (const SbuffPoint_t& p : poly) {
      EXPECT_EQ(SbuffIx(&p), static_cast<int32_t>(std::lround((p.v.x + 10) / h)));
      EXPECT_EQ(SbuffIy(&p), static_cast<int32_t>(std::lround((p.v.y + 5.3) / h)));
    }
  }
}

}  // namespace
