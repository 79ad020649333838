// Outlines a pocket cannot be cut in: a vertex with a NaN or infinite
// coordinate, a boundary crossing itself (a bow tie). The pocketing, facing
// and V-cut calls refuse them with ERR_BAD_ARG and hand out nothing, as a
// pocketing call that fails for any other reason does; a fixed offset by a
// distance that is no number is refused too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "regions/TAHOffset.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "regions/VCut.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 0.01;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct BadRegion {
  const char* name;
  std::function<std::vector<Trace_t*>()> make;
};

std::vector<BadRegion> BadRegions() {
  return {
      {"NaN vertex on the boundary",
       [] { return std::vector<Trace_t*>{PolylineTrace({{0, 0, 0}, {60, 0, 0}, {60, kNaN, 0}, {0, 40, 0}, {0, 0, 0}})}; }},
      {"infinite vertex on the boundary",
       [] { return std::vector<Trace_t*>{PolylineTrace({{0, 0, 0}, {kInf, 0, 0}, {60, 40, 0}, {0, 40, 0}, {0, 0, 0}})}; }},
      {"infinite z on the boundary",
       [] { return std::vector<Trace_t*>{PolylineTrace({{0, 0, 0}, {60, 0, -kInf}, {60, 40, 0}, {0, 40, 0}, {0, 0, 0}})}; }},
      {"NaN vertex on an island",
       [] {
         return std::vector<Trace_t*>{SquareTrace(0, 0, 60, 40),
                                      PolylineTrace({{25, 15, 0}, {25, 25, 0}, {kNaN, 25, 0}, {35, 15, 0}, {25, 15, 0}})};
       }},
      {"bow tie", [] { return std::vector<Trace_t*>{PolylineTrace({{0, 0, 0}, {20, 20, 0}, {20, 0, 0}, {0, 20, 0}, {0, 0, 0}})}; }},
  };
}

TEST(RegionBadOutline, PocketingRefusesAndHandsOutNothing) {
  for (const BadRegion& b : BadRegions()) {
    SCOPED_TRACE(b.name);
    NestRegion region(b.make());
    TraceNestNode_t* out = nullptr;
    EXPECT_EQ(TracePocketingOffsetRegion(0, 1, 3, 0, 0, 3, kTol, nullptr, nullptr, region.nest,
                                         region.nest->children, &out),
              ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    TraceNestFreeAll(&out);
  }
}

TEST(RegionBadOutline, FacingRefusesAndMakesNoPass) {
  for (const BadRegion& b : BadRegions()) {
    for (int32_t leftover : {0, 1}) {
      SCOPED_TRACE(testing::Message() << b.name << ", leftover " << leftover);
      NestRegion region(b.make());
      EXPECT_EQ(TraceFacingRegion(nullptr, 1, 0, leftover, 3, 0, 3, kTol, nullptr, nullptr, region.nest,
                                  region.nest->children),
                ERR_BAD_ARG);
      EXPECT_EQ(region.nest->traceLists, nullptr);
    }
  }
}

TEST(RegionBadOutline, VCutRefusesAndMakesNoGroup) {
  for (const BadRegion& b : BadRegions()) {
    SCOPED_TRACE(b.name);
    NestRegion region(b.make());
    TraceListListNode_t* groups = nullptr;
    EXPECT_EQ(VCutRegionLines(0, 1, 1, 2, 0.3, 1.0, region.nest, &groups), ERR_BAD_ARG);
    EXPECT_EQ(groups, nullptr);
    TraceListListFree(&groups);
  }
}

TEST(RegionBadOutline, PocketingWithABadToolRadiusHandsOutNothing) {
  for (double r : {-1.0, kNaN, kInf}) {
    SCOPED_TRACE(r);
    NestRegion region({SquareTrace(0, 0, 60, 40)});
    TraceNestNode_t* out = nullptr;
    EXPECT_EQ(TracePocketingOffsetRegion(0, 1, r, 0, 0, 3, kTol, nullptr, nullptr, region.nest, region.nest->children,
                                         &out),
              ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    TraceNestFreeAll(&out);
  }
}

TEST(RegionBadOutline, SoundOutlinesAreStillPocketed) {
  // The checks refuse only what they name: the same rectangle, an island
  // met along a side, an outline whose corner repeats.
  const std::vector<std::function<std::vector<Trace_t*>()>> sound = {
      [] { return std::vector<Trace_t*>{SquareTrace(0, 0, 60, 40)}; },
      [] {
        return std::vector<Trace_t*>{SquareTrace(0, 0, 60, 40),
                                     PolylineTrace({{25, 15, 0}, {25, 25, 0}, {35, 25, 0}, {35, 15, 0}, {25, 15, 0}})};
      },
      [] { return std::vector<Trace_t*>{PolylineTrace({{0, 0, 0}, {60, 0, 0}, {60, 0, 0}, {60, 40, 0}, {0, 40, 0}, {0, 0, 0}})}; },
  };
  for (size_t k = 0; k < sound.size(); ++k) {
    SCOPED_TRACE(k);
    NestRegion region(sound[k]());
    TraceNestNode_t* out = nullptr;
    EXPECT_EQ(TracePocketingOffsetRegion(0, 1, 3, 0, 0, 3, kTol, nullptr, nullptr, region.nest, region.nest->children,
                                         &out),
              ERR_OK);
    EXPECT_NE(out, nullptr);
    TraceNestFreeAll(&out);
  }
}

TEST(RegionBadOutline, FixedOffsetRefusesADistanceThatIsNoNumber) {
  // A distance not above 1e-6 makes no offset: the boundary itself is the
  // loop (area 60 x 40); 2 in gives 56 x 36.
  struct Case {
    double distance;
    ErrorKind rc;
    double area;
  };
  const Case cases[] = {{kNaN, ERR_BAD_ARG, 0}, {kInf, ERR_BAD_ARG, 0}, {-kInf, ERR_BAD_ARG, 0},
                        {1e-7, ERR_OK, 2400},   {2.0, ERR_OK, 2016}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    NestRegion region({SquareTrace(0, 0, 60, 40)});
    TraceListNode_t* out = nullptr;
    EXPECT_EQ(TahOffsetRegionFixed(kTol, c.distance, region.nest, region.nest->children, &out), c.rc);
    double area = 0;
    if (out != nullptr) {
      EXPECT_EQ(TraceListNext(out), out);
      EXPECT_EQ(TraceArea(out->trace, &area), ERR_OK);
    }
    EXPECT_NEAR(area, c.area, 1e-6);
    TraceFreeList(&out);
  }
}

}  // namespace
