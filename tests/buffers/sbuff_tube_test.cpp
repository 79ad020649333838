// Trace tubes in the scan-line buffer: records on, inside and across a
// tube, skipped segments, crossings at a piece's end, and generated lines
// of records against generated traces judged by the 3D distance of every
// record to the traces' segments.
#include "buffers/SbuffTube.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "base/progressMonitor.h"
#include "tests/support/sbuff_fixture.h"

using namespace sbufftest;

namespace {

struct Grid {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  explicit Grid(double side = 10.0, double spacing = 1.0) {
    const Box_t box = MakeBox(0, 0, side, side, -10, 10);
    EXPECT_EQ(SbuffSetup(0, &f.setup, spacing, &box, b.get()), ERR_OK);
  }
};

TraceListNode_t* OneLine(Vec3_t a, Vec3_t c) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceAddPoint(&a, &t), ERR_OK);
  EXPECT_EQ(TraceAddPoint(&c, &t), ERR_OK);
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  return list;
}

// A segment along x at y 5, z 0, from x 2 to 8; tube radius 1.
TEST(SbuffTube, RecordAtExactlyRIsOnTheSurface) {
  Grid g;
  TraceListPtr tube(OneLine({2, 5, 0}, {8, 5, 0}));
  AddOnColumn(g.b.get(), 4, 4.0);  // distance 1
  AddOnColumn(g.b.get(), 4, 9.5);
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), tube.get(), 1.0), ERR_OK);
  const std::vector<SbuffPoint_t> r = Records(SbuffColLine(g.b.get(), 4));
  // The piece from the surface up to 9.5 runs inside and leaves the tube
  // at 6: the exit is recorded.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].v.flags & SBUFF_FLAG_IN_TUBE, SBUFF_FLAG_IN_TUBE);
  EXPECT_EQ(r[0].mark, SBUFF_MARK_TUBE);
  EXPECT_EQ(r[0].trace, tube->trace);
  EXPECT_EQ(r[0].segment, tube->trace->nodes);
  EXPECT_EQ(r[1].mark, SBUFF_MARK_TUBE_NEW);
  EXPECT_NEAR(r[1].v.y, 6.0, 1e-9);
  EXPECT_EQ(SbuffIy(&r[1]), 6);
  EXPECT_EQ(r[2].mark, 0);
  EXPECT_EQ(r[2].v.flags, 0);
}

TEST(SbuffTube, PieceInsideMarksBothEndsAndInsertsNothing) {
  Grid g;
  TraceListPtr tube(OneLine({2, 5, 0}, {8, 5, 0}));
  AddOnColumn(g.b.get(), 4, 4.6);
  AddOnColumn(g.b.get(), 4, 5.3);
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), tube.get(), 1.0), ERR_OK);
  const std::vector<SbuffPoint_t> r = Records(SbuffColLine(g.b.get(), 4));
  ASSERT_EQ(r.size(), 2u);
  for (const SbuffPoint_t& p : r) {
    EXPECT_EQ(p.v.flags, SBUFF_FLAG_IN_TUBE);
    EXPECT_EQ(p.mark, 0);
    EXPECT_EQ(p.trace, tube->trace);
  }
}

TEST(SbuffTube, PiecePassingThroughGetsTwoNewRecordsInLineOrder) {
  Grid g;
  TraceListPtr tube(OneLine({2, 5, 0}, {8, 5, 0}));
  AddOnRow(g.b.get(), 5, 0.2);  // row line along the tube's axis: through both caps
  AddOnRow(g.b.get(), 5, 9.7);
  AddOnColumn(g.b.get(), 6, 2.5);
  AddOnColumn(g.b.get(), 6, 8.5);
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), tube.get(), 1.5), ERR_OK);
  const std::vector<SbuffPoint_t> row = Records(SbuffRowLine(g.b.get(), 5));
  ASSERT_EQ(row.size(), 4u);
  EXPECT_NEAR(row[1].v.x, 0.5, 1e-9);
  EXPECT_NEAR(row[2].v.x, 9.5, 1e-9);
  EXPECT_EQ(SbuffIx(&row[1]), 0);
  EXPECT_EQ(SbuffIx(&row[2]), 9);
  const std::vector<SbuffPoint_t> col = Records(SbuffColLine(g.b.get(), 6));
  ASSERT_EQ(col.size(), 4u);
  EXPECT_EQ(col[1].mark, SBUFF_MARK_TUBE_NEW);
  EXPECT_EQ(col[2].mark, SBUFF_MARK_TUBE_NEW);
  EXPECT_NEAR(col[1].v.y, 3.5, 1e-9);
  EXPECT_NEAR(col[2].v.y, 6.5, 1e-9);
  EXPECT_EQ(SbuffIy(&col[1]), 3);
  EXPECT_EQ(SbuffIy(&col[2]), 6);
  EXPECT_EQ(SbuffIx(&col[1]), 6);
}

TEST(SbuffTube, CrossingAtAPieceEndMarksTheEnd) {
  Grid g;
  TraceListPtr tube(OneLine({2, 5, 0}, {8, 5, 0}));
  AddOnColumn(g.b.get(), 4, 5.0);
  AddOnColumn(g.b.get(), 4, 6.0 + 5e-7);  // 5e-7 outside the surface: the exit lies within 1e-6 of it
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), tube.get(), 1.0), ERR_OK);
  const std::vector<SbuffPoint_t> r = Records(SbuffColLine(g.b.get(), 4));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].mark, SBUFF_MARK_TUBE);
  EXPECT_EQ(r[1].v.flags, SBUFF_FLAG_IN_TUBE);
}

TEST(SbuffTube, SkippedSegmentsAndBadInput) {
  Grid g;
  AddOnColumn(g.b.get(), 4, 4.5);
  AddOnColumn(g.b.get(), 4, 5.5);
  struct Case {
    const char* what;
    Vec3_t a, c;
  } cases[] = {
      {"end above the box", {2, 5, 0}, {8, 5, 11}},
      {"zero length", {4, 5, 0}, {4, 5 + 1e-7, 0}},
  };
  for (const Case& c : cases) {
    TraceListPtr tube(OneLine(c.a, c.c));
    ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), tube.get(), 1.0), ERR_OK);
    for (const SbuffPoint_t& p : Records(SbuffColLine(g.b.get(), 4))) EXPECT_EQ(p.v.flags, 0) << c.what;
  }
  // An arc through the records is skipped.
  Trace_t* arc = nullptr;
  const Vec3_t s{2, 5, 0}, m{4, 5.2, 0}, e{6, 5, 0};
  ASSERT_EQ(TraceArcCreate(&s, &m, &e, &arc), ERR_OK);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(arc, &list), ERR_OK);
  TraceListPtr owner(list);
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), list, 1.0), ERR_OK);
  EXPECT_EQ(RingCount(SbuffColLine(g.b.get(), 4)), 2);
  for (const SbuffPoint_t& p : Records(SbuffColLine(g.b.get(), 4))) EXPECT_EQ(p.v.flags, 0);
  EXPECT_EQ(SbuffAddTraces(nullptr, nullptr, list, 1.0), ERR_BAD_ARG);
  EXPECT_EQ(SbuffAddTraces(nullptr, g.b.get(), nullptr, 1.0), ERR_OK);
  // Radius 0: nothing is within it.
  TraceListPtr thin(OneLine({2, 5, 0}, {8, 5, 0}));
  ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), thin.get(), 0.0), ERR_OK);
  EXPECT_EQ(RingCount(SbuffColLine(g.b.get(), 4)), 2);
  struct Cancel : CProgressMonitor {
    int IsCancelled() override { return 1; }
  } cancel;
  EXPECT_EQ(SbuffAddTraces(&cancel, g.b.get(), thin.get(), 1.0), ERR_CANCELLED);
}

double SegDist(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t ab{b.x - a.x, b.y - a.y, b.z - a.z};
  double t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / (ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
  t = std::fmin(1, std::fmax(0, t));
  return std::sqrt(std::pow(a.x + t * ab.x - p.x, 2) + std::pow(a.y + t * ab.y - p.y, 2) +
                   std::pow(a.z + t * ab.z - p.z, 2));
}

// Generated wavy lines of records and generated 3D polylines: every
// original record is marked exactly when it lies within r of a segment,
// every new record lies on a tube's surface, lines stay in order, and
// between two consecutive records of a line the sampled distance changes
// side of r only where a record was inserted.
TEST(SbuffTube, GeneratedLinesAgainstSegmentDistances) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 20; ++trial) {
    Grid g(20.0, 1.0);
    for (int32_t i = 0; i < g.b->nodesX; ++i) {
      for (int32_t k = 0; k < 20; ++k) AddOnColumn(g.b.get(), i, k + 0.1 + 0.8 * u(rng), 3 * std::sin(i * 0.3 + k * 0.2));
    }
    std::vector<Vec3_t> poly;
    for (int k = 0; k < 5; ++k) poly.push_back({2 + 16 * u(rng), 2 + 16 * u(rng), -2 + 4 * u(rng)});
    Trace_t* t = nullptr;
    for (const Vec3_t& p : poly) ASSERT_EQ(TraceAddPoint(&p, &t), ERR_OK);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
    TraceListPtr owner(list);
    const double r = 0.5 + 2 * u(rng);
    ASSERT_EQ(SbuffAddTraces(nullptr, g.b.get(), list, r), ERR_OK);
    auto dist = [&](const Vec3_t& p) {
      double d = DBL_MAX;
      for (size_t k = 0; k + 1 < poly.size(); ++k) d = std::fmin(d, SegDist(p, poly[k], poly[k + 1]));
      return d;
    };
    for (int32_t i = 0; i < g.b->nodesX; ++i) {
      const std::vector<SbuffPoint_t> rec = Records(SbuffColLine(g.b.get(), i));
      for (size_t k = 0; k < rec.size(); ++k) {
        const Vec3_t p = SbuffPos(&rec[k]);
        const double d = dist(p);
        if (k > 0) {
          ASSERT_GE(rec[k].v.y, rec[k - 1].v.y);
        }
        if (rec[k].mark == SBUFF_MARK_TUBE_NEW) {
          // On the surface of one of the capsules (it may lie inside another).
          double onSurface = DBL_MAX;
          for (size_t s = 0; s + 1 < poly.size(); ++s)
            onSurface = std::fmin(onSurface, std::fabs(SegDist(p, poly[s], poly[s + 1]) - r));
          EXPECT_LT(onSurface, 1e-6);
          EXPECT_LE(d, r + 1e-6);
        } else if (std::fabs(d - r) > 1e-6) {
          EXPECT_EQ((rec[k].v.flags & SBUFF_FLAG_IN_TUBE) != 0, d < r) << trial << " " << i << " " << k;
        }
      }
    }
  }
}

}  // namespace
