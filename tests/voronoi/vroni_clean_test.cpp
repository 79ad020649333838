// Clean-up of sites on the integer grid before the diagram is built.
#include "voronoi/internal/VroniClean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Feeds small sets of grid points, segments and single points to VroniCleanSites and compares what
// is left with the expected geometry. The call edits the three vectors in place, so results are
// read back through the indices in the changed segments and singles, into the changed points. A
// table covers splitting, merging and dropping; the later tests check arc numbers on split pieces,
// a dense fan of crossings, and the refusal of bad arguments.
struct CleanCase {
  const char* name;
  std::vector<std::pair<int64_t, int64_t>> points;
  std::vector<std::pair<int32_t, int32_t>> segments;
  // Indices into points, like the two numbers of each segment; coordinates are not repeated here.
  std::vector<int32_t> singles;
  // Expected segments as sorted "x0,y0-x1,y1" texts, and single points.
  std::set<std::string> wantSegments;
  std::set<std::string> wantSingles;
};

std::string Text(const VroniGridPoint_t& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// The rounding case crosses at (1.5, 0.5) and expects (2, 1), so a half goes up in both
// coordinates. Each expected text runs from p0 to p1, so a piece that comes back reversed fails
// its case.
const CleanCase kCases[] = {
    {"clean square stays", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {},
     {"0,0-10,0", "10,0-10,10", "10,10-0,10", "0,10-0,0"}, {}},
    {"crossing segments split at the crossing", {{0, 0}, {10, 10}, {0, 10}, {10, 0}}, {{0, 1}, {2, 3}}, {},
     {"0,0-5,5", "5,5-10,10", "0,10-5,5", "5,5-10,0"}, {}},
    {"crossing off the grid rounds", {{0, 0}, {3, 1}, {0, 1}, {3, 0}}, {{0, 1}, {2, 3}}, {},
     {"0,0-2,1", "2,1-3,1", "0,1-2,1", "2,1-3,0"}, {}},
    {"touching end point splits the other", {{0, 0}, {10, 0}, {4, 0}, {4, 6}}, {{0, 1}, {2, 3}}, {},
     {"0,0-4,0", "4,0-10,0", "4,0-4,6"}, {}},
    {"overlap splits both", {{0, 0}, {10, 0}, {4, 0}, {14, 0}}, {{0, 1}, {2, 3}}, {},
     {"0,0-4,0", "4,0-10,0", "10,0-14,0"}, {}},
    {"repeat and reverse dropped", {{0, 0}, {10, 0}, {10, 0}, {0, 0}}, {{0, 1}, {2, 3}, {0, 1}}, {}, {"0,0-10,0"}, {}},
    {"zero length dropped", {{0, 0}, {0, 0}, {5, 5}}, {{0, 1}, {1, 2}}, {}, {"0,0-5,5"}, {}},
    {"single point on a segment splits it", {{0, 0}, {10, 0}, {3, 0}}, {{0, 1}}, {2}, {"0,0-3,0", "3,0-10,0"}, {}},
    {"single point at an end point is no site", {{0, 0}, {10, 0}, {10, 0}}, {{0, 1}}, {2}, {"0,0-10,0"}, {}},
    {"coincident singles merge", {{1, 1}, {1, 1}, {2, 2}}, {}, {0, 1, 2}, {}, {"1,1", "2,2"}},
};

TEST(VroniClean, CasesAsTable) {
  for (const CleanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<VroniGridPoint_t> points;
    // The -1 marks a point that belongs to no arc; the segments below use the same mark.
    for (auto [x, y] : c.points) points.push_back(VroniGridPoint_t{x, y, -1});
    std::vector<VroniGridSegment_t> segments;
    for (auto [a, b] : c.segments) segments.push_back(VroniGridSegment_t{a, b, -1});
    std::vector<int32_t> singles = c.singles;
    ASSERT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_OK);
    std::set<std::string> got;
    for (const VroniGridSegment_t& s : segments) {
      got.insert(Text(points[static_cast<size_t>(s.p0)]) + "-" + Text(points[static_cast<size_t>(s.p1)]));
    }
    EXPECT_EQ(got, c.wantSegments);
    // The set swallows repeats, so equal sizes prove that no piece was returned twice. The singles
    // get the same check below.
    EXPECT_EQ(got.size(), segments.size());
    std::set<std::string> gotSingles;
    for (int32_t q : singles) gotSingles.insert(Text(points[static_cast<size_t>(q)]));
    EXPECT_EQ(gotSingles, c.wantSingles);
    EXPECT_EQ(gotSingles.size(), singles.size());
  }
}

TEST(VroniClean, PiecesKeepTheirArc) {
  // The horizontal from (0, 10) to (20, 10) passes exactly through the arc's joint at (10, 10). It
  // splits there into two pieces, which with the two chords of arc 3 makes four.
  std::vector<VroniGridPoint_t> points{{0, 0, -1}, {10, 10, 3}, {20, 0, -1}, {0, 10, -1}, {20, 10, -1}};
  std::vector<VroniGridSegment_t> segments{{0, 1, 3}, {1, 2, 3}, {3, 4, -1}};
  std::vector<int32_t> singles;
  ASSERT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_OK);
  int arcPieces = 0;
  for (const VroniGridSegment_t& s : segments) arcPieces += s.arc == 3 ? 1 : 0;
  EXPECT_EQ(arcPieces, 2);
  // The joint touched by the other segment belongs to the arc no longer
  // alone, and the horizontal is split there.
  EXPECT_EQ(segments.size(), 4u);
  // Point 1 keeps its arc number although pieces without an arc now end at it.
  EXPECT_EQ(points[1].arc, 3);
}

TEST(VroniClean, ManyCrossingsSettle) {
  // A fan of long segments through a common area crossing each other.
  std::vector<VroniGridPoint_t> points;
  std::vector<VroniGridSegment_t> segments;
  for (int i = 0; i < 40; ++i) {
    // The lower ends lie 20 apart, from 0 to 780, while the upper ends scatter over a million: i =
    // 10 runs from x = 200 to x = 29470. The formulas are fixed, so each run sees the same fan.
    points.push_back({i * 1000003LL % 999983, 0, -1});
    points.push_back({(i * 102947LL) % 1000000, 1000000, -1});
    segments.push_back({2 * i, 2 * i + 1, -1});
  }
  std::vector<int32_t> singles;
  ASSERT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_OK);
  EXPECT_GT(segments.size(), 40u);
  // No two pieces cross any more: every meeting is at shared end points.
  auto orient = [](const VroniGridPoint_t& a, const VroniGridPoint_t& b, const VroniGridPoint_t& c) {
    const int64_t v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    // Reduced to -1, 0 or 1, so the products below cannot overflow and a point on the line gives
    // 0.
    return (v > 0) - (v < 0);
  };
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t j = i + 1; j < segments.size(); ++j) {
      const auto &a = points[segments[i].p0], &b = points[segments[i].p1];
      const auto &c = points[segments[j].p0], &d = points[segments[j].p1];
      // Both products must be negative, so a crossing counts when it lies inside both pieces. At a
      // shared end one orientation is 0 and the pair passes.
      const bool proper = orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
      EXPECT_FALSE(proper) << i << " " << j;
    }
  }
}

TEST(VroniClean, RejectsOutsideIndicesAndCoordinates) {
  std::vector<VroniGridPoint_t> points{{0, 0, -1}, {5, 5, -1}};
  // Index 2 is one past the last of the two points.
  std::vector<VroniGridSegment_t> segments{{0, 2, -1}};
  std::vector<int32_t> singles;
  EXPECT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_BAD_ARG);
  segments = {{0, 1, -1}};
  singles = {7};
  EXPECT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_BAD_ARG);
  // The segments and singles are valid again, which leaves the coordinate beyond the grid as the
  // one fault in the next call.
  singles.clear();
  points[1].x = kVroniGridSize + 1;
  EXPECT_EQ(VroniCleanSites(&points, &segments, &singles), ERR_BAD_ARG);
  EXPECT_EQ(VroniCleanSites(nullptr, &segments, &singles), ERR_BAD_ARG);
}

}  // namespace
