// The box index: what a query finds against a walk over every entry, for
// both orders, on boxes of the kinds segment sets have.
#include "spatial/BoxIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Entry {
  Box_t box;
  int tag;
};

Box_t BoxOf(double x0, double y0, double x1, double y1) {
  return Box_t{{std::fmin(x0, x1), std::fmin(y0, y1), 0}, {std::fmax(x0, x1), std::fmax(y0, y1), 0}};
}

// Boxes of segments: a fine gear-like ring of short teeth, a few long lines
// across everything, points, and lines along one x or one y.
std::vector<Entry> SegmentBoxes(std::mt19937* rng) {
  std::vector<Entry> out;
  const int teeth = 400;
  for (int k = 0; k < teeth; ++k) {
    const double a0 = 2 * M_PI * k / teeth, a1 = 2 * M_PI * (k + 1) / teeth;
    const double r0 = k % 2 ? 50 : 49.2, r1 = k % 2 ? 49.2 : 50;
    out.push_back({BoxOf(r0 * std::cos(a0), r0 * std::sin(a0), r1 * std::cos(a1), r1 * std::sin(a1)), k});
  }
  std::uniform_real_distribution<double> u(-60, 60);
  // The lines' ends are drawn last first (the order of a call's arguments is
  // the compiler's; this is the order the boxes were first drawn in).
  for (int k = 0; k < 8; ++k) {  // long lines
    const double y1 = u(*rng), y0 = u(*rng);
    out.push_back({BoxOf(-70, y0, 70, y1), 1000 + k});
  }
  for (int k = 0; k < 20; ++k) {
    const double x = u(*rng), y = u(*rng);
    out.push_back({BoxOf(x, y, x, y), 2000 + k});  // points
  }
  for (int k = 0; k < 20; ++k) {  // along x = 10
    const double y1 = u(*rng), y0 = u(*rng);
    out.push_back({BoxOf(10, y0, 10, y1), 3000 + k});
  }
  for (int k = 0; k < 20; ++k) {  // along y = -3
    const double x1 = u(*rng), x0 = u(*rng);
    out.push_back({BoxOf(x0, -3, x1, -3), 4000 + k});
  }
  std::shuffle(out.begin(), out.end(), *rng);
  return out;
}

std::vector<int> NearByWalk(const std::vector<Entry>& entries, const Box_t& box, double slack) {
  std::vector<int> out;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!BoxesApartXY(box, entries[i].box, slack)) out.push_back(static_cast<int>(i));
  return out;
}

TEST(BoxSweepIndex, FindsWhatAWalkOverEveryEntryFinds) {
  std::mt19937 rng(17);
  const std::vector<Entry> entries = SegmentBoxes(&rng);
  std::vector<Box_t> queries;
  std::uniform_real_distribution<double> u(-75, 75), w(0, 4);
  for (int k = 0; k < 300; ++k) {
    const double x = u(rng), y = u(rng);
    const double y1 = y + w(rng), x1 = x + w(rng);  // last first, as first drawn
    queries.push_back(BoxOf(x, y, x1, y1));
  }
  for (const Entry& e : entries) queries.push_back(e.box);  // every entry against the set
  queries.push_back(BoxOf(-80, 0.5, 80, 0.5));              // a level line across the part
  queries.push_back(BoxOf(10, -80, 10, 80));
  const double slacks[] = {0, 1e-9, 0.3};
  for (double slack : slacks) {
    const BoxSweepIndex<Entry> byX(entries, slack, BoxSweepIndex<Entry>::kX);
    const BoxSweepIndex<Entry> both(entries, slack, BoxSweepIndex<Entry>::kXY);
    ASSERT_EQ(byX.Count(), static_cast<int>(entries.size()));
    for (const Box_t& q : queries) {
      const std::vector<int> want = NearByWalk(entries, q, slack);
      std::vector<int> got;
      byX.Near(q, &got);
      EXPECT_EQ(got, want) << "slack " << slack;
      both.Near(q, &got);
      EXPECT_EQ(got, want) << "slack " << slack;
    }
  }
  // Positions refer to the entries as given.
  const BoxSweepIndex<Entry> index(entries, 0);
  for (int i = 0; i < index.Count(); ++i) EXPECT_EQ(index.At(i).tag, entries[static_cast<size_t>(i)].tag);
}

// A region's edges round many short segments: the few long ones, a box
// reaching to infinity and boxes with nothing in them among a staircase of
// short steps, each found where a walk finds it, from either order.
TEST(BoxSweepIndex, FindsLongAndUnboundedEntriesAmongShortOnes) {
  std::vector<Entry> entries;
  for (int k = 0; k < 300; ++k) {
    const double x = 0.1 * k;
    entries.push_back({BoxOf(x, 1 + (k % 2) * 0.1, x + 0.1, 1 + ((k + 1) % 2) * 0.1), k});
  }
  entries.push_back({BoxOf(-1, 0, 31, 0), 1000});  // the axis
  entries.push_back({BoxOf(-1, 5, 31, 5), 1001});  // the stock's top
  entries.push_back({BoxOf(31, 0, 31, 5), 1002});  // its end
  entries.push_back({BoxOf(-1, 0, -1, 5), 1003});
  Box_t unbounded = BoxOf(2, 2, 3, 3);
  unbounded.max[0] = INFINITY;
  entries.push_back({unbounded, 1004});
  Box_t none;
  BoxInitEmpty(&none);
  entries.push_back({none, 1005});
  std::mt19937 rng(5);
  std::shuffle(entries.begin(), entries.end(), rng);
  std::vector<Box_t> queries;
  for (int k = 0; k <= 70; ++k) {
    const double x = -2 + 0.5 * k;
    queries.push_back(BoxOf(x, -0.05, x + 0.2, 0.05));  // along the axis
    queries.push_back(BoxOf(x, 4.9, x + 0.2, 5.0));     // under the top
    queries.push_back(BoxOf(x, 0.9, x + 0.2, 1.2));     // on the steps
    queries.push_back(BoxOf(x, 2.5, x, 2.5));           // in the open
  }
  queries.push_back(BoxOf(30.9, 2, 31.1, 2.2));
  for (double slack : {0.0, 0.01}) {
    const BoxSweepIndex<Entry> byX(entries, slack, BoxSweepIndex<Entry>::kX);
    const BoxSweepIndex<Entry> both(entries, slack, BoxSweepIndex<Entry>::kXY);
    for (const Box_t& q : queries) {
      const std::vector<int> want = NearByWalk(entries, q, slack);
      std::vector<int> got;
      byX.Near(q, &got);
      EXPECT_EQ(got, want) << "slack " << slack << " at " << q.min[0] << ", " << q.min[1];
      both.Near(q, &got);
      EXPECT_EQ(got, want) << "slack " << slack << " at " << q.min[0] << ", " << q.min[1];
    }
  }
}

// Boxes of the outline of a stepped region: many short rises and flats, the
// long edge over them all and the two tall sides, a few far wider or taller
// than nearly every other box.
TEST(BoxSweepIndex, FindsWhatAWalkFindsBesideAFewFarWiderBoxes) {
  std::vector<Entry> entries;
  double x = 0, y = 10;
  for (int k = 0; k < 250; ++k) {
    const double rise = k % 7 < 4 ? 0.9 : -0.6;
    entries.push_back({BoxOf(x, y, x + 1.2, y), k});
    entries.push_back({BoxOf(x + 1.2, y, x + 1.2, y + rise), 1000 + k});
    x += 1.2;
    y += rise;
  }
  double top = 0;
  for (const Entry& e : entries) top = std::fmax(top, e.box.max[1] + 2);
  entries.push_back({BoxOf(x, y, x, top), 2000});
  entries.push_back({BoxOf(x, top, 0, top), 2001});
  entries.push_back({BoxOf(0, top, 0, 10), 2002});
  std::vector<Box_t> queries;
  for (double q = 9.75; q < top + 1; q += 0.5) queries.push_back(BoxOf(-1, q, x + 1, q));  // the cut lines
  for (const Entry& e : entries) queries.push_back(e.box);
  queries.push_back(BoxOf(x / 2, top - 1e-12, x / 2 + 0.1, top - 1e-12));  // just under the long edge
  queries.push_back(BoxOf(-0.5, 12, 0.0, 12.5));                           // beside the tall side
  for (double slack : {0.0, 1e-7, 0.5}) {
    for (auto axes : {BoxSweepIndex<Entry>::kX, BoxSweepIndex<Entry>::kXY}) {
      const BoxSweepIndex<Entry> index(entries, slack, axes);
      for (const Box_t& q : queries) {
        std::vector<int> got;
        index.Near(q, &got);
        EXPECT_EQ(got, NearByWalk(entries, q, slack)) << "slack " << slack << " axes " << axes;
      }
    }
  }
}

// Queries beside, on and far beyond the edges of everything indexed (a
// long trace's segments met with a small trace's index), among entries of
// which one reaches to infinity or has a y that is no number (apart from no
// query, as a walk finds it; the order by x alone finds it too, the order
// by y cannot place it): each finds what a walk finds.
TEST(BoxSweepIndex, FindsWhatAWalkFindsAroundAndBeyondItsEntries) {
  std::vector<Entry> clustered;
  for (int k = 0; k < 60; ++k) {
    const double a = 2 * M_PI * k / 60;
    clustered.push_back({BoxOf(3 + std::cos(a), 4 + std::sin(a), 3 + std::cos(a + 0.1), 4 + std::sin(a + 0.1)), k});
  }
  std::vector<Entry> withNaN = clustered;
  Box_t noNumber = BoxOf(3, 4, 3.5, 4.5);
  noNumber.max[1] = NAN;
  withNaN.push_back({noNumber, 100});
  std::vector<Entry> withInfinite = clustered;
  Box_t unbounded = BoxOf(3, 4, 3.5, 4.5);
  unbounded.min[0] = -INFINITY;
  withInfinite.push_back({unbounded, 101});
  const struct {
    const char* name;
    const std::vector<Entry>* entries;
    bool byY;  // the index may sort by y too
  } sets[] = {{"clustered", &clustered, true},
              {"one box no number", &withNaN, false},
              {"one box unbounded", &withInfinite, true}};
  std::vector<Box_t> queries;
  for (double d : {0.0, 1e-7, 0.05, 1.0, 50.0}) {
    queries.push_back(BoxOf(4 + d, 4, 4.1 + d, 4.1));  // right of the ring
    queries.push_back(BoxOf(2 - d, 4, 1.9 - d, 4.1));  // left
    queries.push_back(BoxOf(3, 5 + d, 3.1, 5.1 + d));  // above
    queries.push_back(BoxOf(3, 3 - d, 3.1, 2.9 - d));  // below
    queries.push_back(BoxOf(4 + d, 5 + d, 4 + d, 5 + d));  // off a corner
  }
  queries.push_back(BoxOf(-100, 4.2, 100, 4.2));  // a line across
  for (const auto& set : sets) {
    for (double slack : {0.0, 1e-6, 0.1}) {
      for (auto axes : {BoxSweepIndex<Entry>::kX, BoxSweepIndex<Entry>::kXY}) {
        if (axes == BoxSweepIndex<Entry>::kXY && !set.byY) continue;
        const BoxSweepIndex<Entry> index(*set.entries, slack, axes);
        for (const Box_t& q : queries) {
          std::vector<int> got;
          index.Near(q, &got);
          EXPECT_EQ(got, NearByWalk(*set.entries, q, slack))
              << set.name << ", slack " << slack << " axes " << axes << " at " << q.min[0] << ", " << q.min[1];
        }
      }
    }
  }
}

TEST(BoxesApartXY, SlackAndTouchingEdges) {
  const Box_t a = BoxOf(0, 0, 1, 1);
  const struct {
    Box_t b;
    double slack;
    bool apart;
  } cases[] = {
      {BoxOf(1, 0, 2, 1), 0, false},        // sharing an edge
      {BoxOf(1.1, 0, 2, 1), 0, true},
      {BoxOf(1.1, 0, 2, 1), 0.1, false},    // within the slack
      {BoxOf(0, 1.2, 1, 2), 0.1, true},
      {BoxOf(-2, -2, -1e-12, 0.5), 0, true},
      {BoxOf(0.5, 0.5, 0.5, 0.5), 0, false},  // a point inside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoxesApartXY(a, c.b, c.slack), c.apart);
    EXPECT_EQ(BoxesApartXY(c.b, a, c.slack), c.apart);
  }
  // z is not compared.
  Box_t high = a;
  high.min[2] = high.max[2] = 100;
  EXPECT_FALSE(BoxesApartXY(a, high, 0));
}

TEST(BoxSweepIndex, EmptyIndexFindsNothing) {
  const BoxSweepIndex<Entry> index({}, 0.1, BoxSweepIndex<Entry>::kXY);
  std::vector<int> got{7};
  index.Near(BoxOf(0, 0, 1, 1), &got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(index.Count(), 0);
}

}  // namespace
