// The pieces of the scan-line level contours on hand-built input: the
// crossings of a level with lines written point by point, the refine
// filter's table, the line sink, the spacing and tiling rules, bad input
// and cancels at every query; and the contours of two cones standing on the
// borders of three tiles.
#include "strategies/TAHScanContours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffScan.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"

namespace {

// Owns a circular list of levels in the order given. Tests hand its head to a TahScanFillContext,
// where the refine filter and the line sink read the heights, or to TahScanLevelContours, which
// hangs the contours on the levels. The list must therefore outlive the calls that use it, and a
// run that wants levels without contours needs a new one.
struct LevelList {
  TahLevel_t* list = nullptr;
  explicit LevelList(std::vector<double> zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &list);
  }
  ~LevelList() { TahFreeLevels(&list); }
};

// A plate at z 0 over [-20, 20]^2 and the set-up of a tool over it; the
// buffer is the test's.
struct PlateScan {
  // The set-up is given a bare pointer to this geometry. Members are destroyed after the
  // destructor's body, so the geometry is still there when ProjSetupFree runs.
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  // Starts zeroed, as a buffer that has not been set up; the tests set it up directly or let the
  // scan do it.
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  explicit PlateScan(double tol = 0.01, double ballRadius = 1.0) {
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    levelparts::AddPlate(m.get(), -20, 20);
    // A box of 4 by 4 and height 3 stands on the plate round the origin and gives the levels
    // between 0 and 3 something to cross. A ball of radius 1 touches it only within 3 of the
    // origin in x and y, so a scan box starting at 5 sees the bare plate.
    meshtest::AddBox(m.get(), {-2, -2, 0}, {2, 2, 3});
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Ball(2 * ballRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
  }
  ~PlateScan() {
    SbuffFree(&buf);
    ProjSetupFree(&setup);
  }
  PlateScan(const PlateScan&) = delete;
  PlateScan& operator=(const PlateScan&) = delete;
};

// The contact is shifted by a different amount in each coordinate, so a mixed-up axis or a contact
// left uninterpolated shows in the expected values.
SbuffPoint_t LinePoint(double x, double y, double z, int32_t kind, int32_t ix, int32_t iy) {
  SbuffPoint_t p{};
  p.v.flags = kind;
  p.v.x = x;
  p.v.y = y;
  p.v.z = z;
  SbuffIx(&p) = ix;
  SbuffIy(&p) = iy;
  SbuffContact(&p) = Vec3_t{x + 10, y + 20, z - 1};
  return p;
}

// Copies the points out in ring order, so the result stays valid when the line is cleared or
// extended. A null or empty line gives an empty vector.
std::vector<SbuffPoint_t> Records(const Ring_t* line) {
  std::vector<SbuffPoint_t> out;
  if (line == nullptr || line->nodes == nullptr) return out;
  const RingNode_t* n = line->nodes;
  do {
    out.push_back(*SbuffNodePoint(n));
    n = RingNodeNext(n);
  } while (n != line->nodes);
  return out;
}

TEST(TahScanLevelCrossings, HandBuiltLinesOfBothFamilies) {
  PlateScan s;
  const Box_t box{{0, 0, 0}, {4, 4, 0}};
  // Crossings are written to the secondary lines, so the buffer has to be set up with them; the
  // next test shows the error without.
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, s.setup, 0.5, &box, s.buf), ERR_OK);
  struct P {
    double along, z;
  };
  struct Row {
    const char* name;
    double level;
    std::vector<P> points;
    std::vector<double> crossings;  // along-line coordinates
    std::vector<int> lowerOf;       // index of the lower point of each
  };
  const double e = kTahScanLevelBand;
  // A crossing lies between a point that is not above the level and a neighbour more than the band
  // above it. Rising from 0 at 0.25 to 2 at 1.25 meets level 1 halfway, at 0.75. A lower point
  // within the band gives the crossing at its own place. The point between two higher neighbours
  // belongs to two such pairs but must be recorded once, and NaN gives no crossing.
  const std::vector<Row> rows = {
      {"rising through the level", 1.0, {{0.25, 0}, {1.25, 2}}, {0.75}, {0}},
      {"falling through the level", 1.0, {{0.25, 2}, {1.25, 0}}, {0.75}, {1}},
      {"at the level, then higher", 1.0, {{0.25, 1}, {1.25, 2}}, {0.25}, {0}},
      {"two points at the level", 1.0, {{0.25, 1}, {1.25, 1}}, {}, {}},
      {"at the level, then lower", 1.0, {{0.25, 1}, {1.25, 0}}, {}, {}},
      {"lower within the band counts as at the level", 1.0, {{0.25, 1 - 0.5 * e}, {1.25, 2}}, {0.25}, {0}},
      {"higher within the band is not above", 1.0, {{0.25, 0}, {1.25, 1 + 0.5 * e}}, {}, {}},
      {"a point at the level between two higher ones once", 1.0, {{0.25, 2}, {1.25, 1}, {2.25, 2}}, {1.25}, {1}},
      {"a level of NaN height", std::nan(""), {{0.25, 0}, {1.25, 2}}, {}, {}},
  };
  for (const Row& r : rows) {
    for (int family = 0; family < 2; ++family) {
      const std::string what = std::string(r.name) + (family == 0 ? " (column line)" : " (row line)");
      // Column line 2 runs along y at x 1; row line 3 along x at y 1.5.
      Ring_t* line = family == 0 ? SbuffColLine(s.buf, 2) : SbuffRowLine(s.buf, 3);
      ASSERT_EQ(RingClear(line), ERR_OK);
      for (size_t k = 0; k < r.points.size(); ++k) {
        const double a = r.points[k].along;
        // The index along the line is set to 7, which is no crossing's cell, so the cell checked
        // below must come from the crossing's position and not be copied from a point.
        const SbuffPoint_t p = family == 0 ? LinePoint(1.0, a, r.points[k].z, 100 + static_cast<int>(k), 2, 7)
                                           : LinePoint(a, 1.5, r.points[k].z, 100 + static_cast<int>(k), 7, 3);
        ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
      }
      ASSERT_EQ(TahScanLevelCrossings(r.level, s.buf), ERR_OK) << what;
      const std::vector<SbuffPoint_t> got =
          Records(family == 0 ? SbuffLine(s.buf->colLines2, 2) : SbuffLine(s.buf->rowLines2, 3));
      // The secondary lines are not cleared by the test, so the count also shows that a call drops
      // the crossings of the call before.
      ASSERT_EQ(got.size(), r.crossings.size()) << what;
      for (size_t k = 0; k < got.size(); ++k) {
        const double along = family == 0 ? got[k].v.y : got[k].v.x;
        const double across = family == 0 ? got[k].v.x : got[k].v.y;
        EXPECT_NEAR(along, r.crossings[k], 1e-12) << what;
        EXPECT_NEAR(across, family == 0 ? 1.0 : 1.5, 1e-12) << what;
        EXPECT_EQ(got[k].v.z, r.level) << what;
        // Kinds are 100 plus the point's index, so the falling row, whose second point is the
        // lower, expects 101.
        EXPECT_EQ(got[k].v.flags, 100 + r.lowerOf[k]) << what << ": the lower point's kind";
        // The second point is interpolated like the point itself.
        EXPECT_NEAR(got[k].v.auxPoint0.x, (family == 0 ? 1.0 : along) + 10, 1e-12) << what;
        EXPECT_NEAR(got[k].v.auxPoint0.y, (family == 0 ? along : 1.5) + 20, 1e-12) << what;
        // Cells are 0.5 long and counted from the box corner at 0: a crossing at 0.75 is in cell
        // 1, one at 1.25 in cell 2.
        const int32_t cell = static_cast<int32_t>(along / 0.5);
        if (family == 0) {
          EXPECT_EQ(got[k].v.auxIndex0, 2) << what;
          EXPECT_EQ(got[k].v.auxIndex1, cell) << what;
        } else {
          EXPECT_EQ(got[k].v.auxIndex0, cell) << what;
          EXPECT_EQ(got[k].v.auxIndex1, 3) << what;
        }
      }
      ASSERT_EQ(RingClear(line), ERR_OK);
    }
  }
}

// The two refusals differ: no buffer at all is ERR_EMPTY, a buffer set up without secondary lines
// is ERR_BAD_ARG.
TEST(TahScanLevelCrossings, MissingBufferOrSecondaryLines) {
  PlateScan s;
  EXPECT_EQ(TahScanLevelCrossings(1.0, nullptr), ERR_EMPTY);
  const Box_t box{{0, 0, 0}, {4, 4, 0}};
  ASSERT_EQ(SbuffSetup(0, s.setup, 0.5, &box, s.buf), ERR_OK);
  EXPECT_EQ(TahScanLevelCrossings(1.0, s.buf), ERR_BAD_ARG);
}

// The height is filled in even when the position is not valid, so the code under test has to go by
// the flag and not by z. The contact differs from the tool position in all three coordinates.
TposResult_t Position(bool valid, double z) {
  TposResult_t r{};
  TposReset(&r);
  r.toolPosition = Vec3_t{1, 2, z};
  r.contactPoint = Vec3_t{1.5, 2.5, z - 0.5};
  if (valid) r.flags |= TPOS_F_VALID;
  return r;
}

// For two valid positions the filter tells above, within the band and below apart and asks for
// refinement when they differ. That is wider than the crossing rule: at the level, then below,
// asks here but gives no crossing there. Beside a position without height, a valid one asks only
// when it is above the level.
TEST(TahScanRefineFilter, TableOfValidityAndHeights) {
  const double e = kTahScanLevelBand;
  struct Row {
    const char* name;
    bool pv;
    double pz;
    bool cv;
    double cz;
    int32_t want;
  };
  const double z = 2.0;
  const std::vector<Row> rows = {
      {"valid above, then none", true, z + 2 * e, false, 0, 1},
      {"valid at the level, then none", true, z, false, 0, 0},
      {"none, then valid above", false, 0, true, z + 1, 1},
      {"none, then valid below", false, 0, true, z - 1, 0},
      {"none, then none", false, 0, false, 0, 0},
      {"both above", true, z + 1, true, z + 2, 0},
      {"both below", true, z - 1, true, z - 2, 0},
      {"both within the band", true, z + 0.5 * e, true, z - 0.5 * e, 0},
      {"below, then above", true, z - 1, true, z + 1, 1},
      {"at the level, then above", true, z, true, z + 1, 1},
      {"at the level, then below", true, z, true, z - 1, 1},
  };
  LevelList one({z});
  for (const Row& r : rows) {
    TahScanFillContext ctx{1, one.list, 0.0};
    const TposResult_t p = Position(r.pv, r.pz), c = Position(r.cv, r.cz);
    EXPECT_EQ(TahScanRefineFilter(&p, &c, &ctx), r.want) << r.name;
  }
  // Any level of the list asks; none of an empty list does.
  LevelList three({9.0, 5.0, 1.0});
  TahScanFillContext ctx{1, three.list, 0.0};
  // Heights 4 and 6 lie on both sides of level 5, the middle one of the list, so they ask; 6 and 7
  // both lie between 5 and 9, so they do not.
  const TposResult_t a = Position(true, 4.0), b = Position(true, 6.0), c = Position(true, 7.0);
  EXPECT_EQ(TahScanRefineFilter(&a, &b, &ctx), 1);
  EXPECT_EQ(TahScanRefineFilter(&b, &c, &ctx), 0);
  TahScanFillContext empty{1, nullptr, 0.0};
  EXPECT_EQ(TahScanRefineFilter(&a, &b, &empty), 0);
}

// Three calls append to one line, as successive edges of a scan line do, and the record count
// after each shows which positions became points: two, then one more, then one more.
TEST(TahScanLineSink, PointsIndicesAndTheRepeatedFirstPosition) {
  Ring_t* line = nullptr;
  ASSERT_EQ(RingCreate(sizeof(SbuffPoint_t), &line), ERR_OK);
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 4, 4, &positions), ERR_OK);
  LevelList levels({8.0, 3.0});
  TahScanFillContext ctx{2, levels.list, -50.0};
  TposResult_t valid = Position(true, 5.0);
  TposResult_t none = Position(false, 0.0);
  // This position has no height but keeps its x and y; the sink must still record the place, with
  // a height below every level, so that a crossing arises beside higher ground.
  none.toolPosition = Vec3_t{4, 2, 0};
  ASSERT_EQ(ArrayAdd(&valid, positions), ERR_OK);
  ASSERT_EQ(ArrayAdd(&none, positions), ERR_OK);
  ASSERT_EQ(TahScanLineSink(3, 4, positions, &ctx, line), ERR_OK);
  std::vector<SbuffPoint_t> got = Records(line);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].v.flags, 2);
  EXPECT_EQ(got[0].v.x, 1.0);
  EXPECT_EQ(got[0].v.z, 5.0);
  EXPECT_EQ(got[0].v.auxPoint0.z, 4.5) << "the contact as second point";
  EXPECT_EQ(got[1].v.z, 3.0 - 1.0) << "no height: the lowest level - 1";
  EXPECT_EQ(got[1].v.auxPoint0.z, 2.0);
  EXPECT_EQ(got[1].v.x, 4.0);
  EXPECT_EQ(got[1].v.auxIndex0, 3);
  EXPECT_EQ(got[1].v.auxIndex1, 4);
  // The next edge starts where this one ended: only the indices change.
  ASSERT_EQ(ArrayClear(positions), ERR_OK);
  TposResult_t next = Position(true, 6.0);
  // Has the x and y of the position before it but height 6, and still becomes a point of its own;
  // the repeat that is folded away is the edge's first position, which matches the end of the
  // line.
  next.toolPosition = Vec3_t{4, 2, 6.0};
  ASSERT_EQ(ArrayAdd(&none, positions), ERR_OK);
  ASSERT_EQ(ArrayAdd(&next, positions), ERR_OK);
  ASSERT_EQ(TahScanLineSink(5, 6, positions, &ctx, line), ERR_OK);
  got = Records(line);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].v.auxIndex0, 5);
  EXPECT_EQ(got[1].v.auxIndex1, 6);
  EXPECT_EQ(got[1].v.z, 2.0);
  EXPECT_EQ(got[2].v.z, 6.0);
  // Without levels the floor below the part stands in for the lowest level.
  TahScanFillContext bare{1, nullptr, -50.0};
  ASSERT_EQ(ArrayClear(positions), ERR_OK);
  // Moved away from (4, 2), so that it is not taken for a repeat of the line's last point.
  none.toolPosition = Vec3_t{9, 9, 0};
  ASSERT_EQ(ArrayAdd(&none, positions), ERR_OK);
  ASSERT_EQ(TahScanLineSink(0, 0, positions, &bare, line), ERR_OK);
  got = Records(line);
  ASSERT_EQ(got.size(), 4u);
  // One below the floor of -50, as the first call gave one below the lowest level: 3 - 1 = 2.
  EXPECT_EQ(got[3].v.z, -51.0);
  EXPECT_EQ(TahScanLineSink(0, 0, positions, nullptr, line), ERR_BAD_ARG);
  ArrayFree(positions);
  RingDestroy(&line);
}

TEST(TahScanLevelContours, SpacingRulesAndGuards) {
  PlateScan s;
  TahScanFillContext ctx{1, nullptr, 0.0};
  // A side of 1 at spacing 0.5: 100 lines, spacing 0.01; levels null fill only.
  const Box_t unit{{0, 0, 0}, {1, 1, 0}};
  ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &unit, s.setup, s.buf, &ctx, nullptr), ERR_OK);
  EXPECT_NEAR(s.buf->spacingX, 0.01, 1e-15);
  // 100 spacings need 101 nodes, since both ends of the side carry one.
  EXPECT_EQ(s.buf->nodesX, 101);
  EXPECT_EQ(ctx.floorZ, 0.0);
  struct Bad {
    const char* name;
    Box_t box;
    double factor;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each entry must be refused before any work is done. The last has a side of 1e6 at a spacing of
  // at most 0.5, which makes at least two million spacings.
  const std::vector<Bad> bad = {
      {"no extent", {{1, 1, 0}, {1, 1, 0}}, 1.0},
      {"not finite", {{0, 0, 0}, {nan, 1, 0}}, 1.0},
      {"factor not finite", unit, nan},
      {"more than a million spacings", {{0, 0, 0}, {1e6, 1, 0}}, 1.0},
  };
  for (const Bad& b : bad) {
    // A new zeroed buffer for each case: its pool is still null afterwards only if the guard ran
    // before the buffer was set up.
    Sbuff_t* fresh = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    EXPECT_EQ(TahScanLevelContours(nullptr, 0.5, b.factor, &b.box, s.setup, fresh, &ctx, nullptr), ERR_BAD_ARG)
        << b.name;
    EXPECT_EQ(fresh->pool, nullptr) << b.name << ": the buffer was touched";
    SbuffFree(&fresh);
  }
  EXPECT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &unit, nullptr, s.buf, &ctx, nullptr), ERR_EMPTY);
  EXPECT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &unit, s.setup, nullptr, &ctx, nullptr), ERR_EMPTY);
  // A sliver of a box and a tool wider than the box run through.
  LevelList levels({10.0, 1.0, -1.0});
  const Box_t sliver{{0, 0, 0}, {1, 1e-9, 0}};
  EXPECT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &sliver, s.setup, s.buf, &ctx, levels.list), ERR_OK);
  const Box_t small{{5, 5, 0}, {5.5, 5.5, 0}};
  EXPECT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &small, s.setup, s.buf, &ctx, levels.list), ERR_OK);
  // The list is circular, so the walk ends on coming back to its head.
  for (const TahLevel_t* l = levels.list; l != nullptr;) {
    EXPECT_EQ(l->traces, nullptr) << "nothing on the plate at z " << l->z;
    l = TahLevelNext(l);
    if (l == levels.list) break;
  }
}

// Cancels at its n-th query.
class CancelAt : public CProgressMonitor {
 public:
  explicit CancelAt(int n) : left_(n) {}
  // Counts down before answering: 0 cancels the first query, 2 lets two pass and cancels the
  // third. Once it has cancelled, it goes on doing so at later queries.
  int IsCancelled() override { return left_-- <= 0 ? 1 : 0; }

 private:
  int left_;
};

// Cancels at the first query and at queries spread over the whole run
// (the fill's rows, each level per tile, each level at the end).
TEST(TahScanLevelContours, CancelAtQueriesKeepsWhatWasAppended) {
  // Set-up and buffer are shared by all the runs, so a scan must also work on a buffer that a
  // cancelled run left half filled.
  PlateScan s;
  const Box_t box{{-4, -4, 0}, {4, 4, 0}};
  bool finished = false;
  // The steps grow with n (0, 1, 2, 3, 5, 7, 10, 14), close together early in the run and wider
  // later. The loop ends at the first n beyond the number of queries, where the scan completes.
  for (int n = 0; n < 100000 && !finished; n += n / 3 + 1) {
    // New levels for each run, so that contours appended before a cancel do not count for the
    // next.
    LevelList levels({2.0, 1.0});
    TahScanFillContext ctx{1, nullptr, 0.0};
    CancelAt monitor(n);
    const ErrorKind rc = TahScanLevelContours(&monitor, 0.5, 1.0, &box, s.setup, s.buf, &ctx, levels.list);
    ASSERT_TRUE(rc == ERR_OK || rc == ERR_CANCELLED) << "query " << n << ": " << rc;
    if (n == 0) {
      EXPECT_EQ(rc, ERR_CANCELLED);
    }
    finished = rc == ERR_OK;
    if (finished) {
      // Both levels pass through the box part of height 3, so a completed scan must leave contours
      // on each.
      EXPECT_NE(levels.list->traces, nullptr);
      EXPECT_NE(TahLevelNext(levels.list)->traces, nullptr);
    }
  }
  EXPECT_TRUE(finished);
}

// Two cones of a flat tool's scale on the borders of the first and second
// of three tiles (2,500 lines along x): their loops are joined across the
// borders and still meet the analytic circles.
TEST(TahScanLevelContours, LoopsAcrossTileBordersAreJoined) {
  const double tol = 0.001, r = 0.05, b = 0.06, h = 0.08;
  // 2,500 spacings over three tiles round up to 834 each, so the borders are at x 0.834 and 1.668,
  // and the third tile takes the remaining 832.
  const double spacing = 0.001, tile = 834 * spacing;
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  levelparts::AddPlate(m.get(), -2, 4);
  for (double cx : {tile, 2 * tile})
    levelparts::AddRevolution(m.get(), levelparts::ConeProfile(b, h), levelparts::SegmentsFor(b, tol / 10), cx, 0);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  MToolPtr tool = toolpart::Flat(2 * r);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  // The y side of 0.3 leaves room for the widest circle, 0.095. A hundredth of it is 0.003, more
  // than the 0.001 asked for, so the spacing stays as given.
  const Box_t box{{0, -0.15, 0}, {2.5, 0.15, 0}};
  LevelList levels({0.06, 0.02});
  TahScanFillContext ctx{1, nullptr, 0.0};
  ASSERT_EQ(TahScanLevelContours(nullptr, spacing, 1.0, &box, setup, buf, &ctx, levels.list), ERR_OK);
  // The buffer holds the third tile.
  EXPECT_NEAR(buf->box.min[0], 2 * tile, 1e-9);
  EXPECT_NEAR(buf->spacingX, spacing, 1e-15);
  const TahLevel_t* level = levels.list;
  do {
    // The cone's section plus the flat tool's radius: 0.065 at level 0.06 and 0.095 at level 0.02.
    const double radius = b * (1 - level->z / h) + r;
    // Each circle is cut in two by a border. Exactly two closed loops are expected, so halves left
    // unjoined fail the count.
    levelparts::ExpectContoursMatch(level->traces, level->z,
                                    {levelparts::Circle(tile, 0, radius), levelparts::Circle(2 * tile, 0, radius)}, 2,
                                    tol, spacing, "cones on tile borders at z " + std::to_string(level->z));
    level = TahLevelNext(level);
  } while (level != levels.list);
  SbuffFree(&buf);
  ProjSetupFree(&setup);
}

}  // namespace
