// The proving ground's floor, the lowest the tool reaches over each node of
// the stock map, in a channel narrower than the tool whose walls' edges fall
// between the nodes: the tool rests on both edges, however the nodes fall.
// Passes along the channel at every offset across it, each resting on the
// nearer edge, leave nothing the tool reaches, and the judge reads nothing
// left; the same passes held a little higher leave stock over the whole
// channel, which it reads. A floor read from the nodes alone meets an edge
// at the next node beyond it, as if the tool's outer rim touched it, and
// sinks into the channel by up to the corner's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_canon.h"

namespace {

using posting_test::CanonMove;
using posting_test::CanonPoint;

constexpr double kTfTop = 10;  // the blocks' tops and the stock's
constexpr double kTfLength = 20;

// Where the channel lies across the map: its near edge and its width.
struct TfChannelAt {
  double edge, width;
};

// The channel for a tool of radius R on the judge's map, whose cell is a
// sixth of the radius on a shape this small, its first row the radius and
// two cells below the stock: each edge lies 0.85 of a cell short of the
// row of nodes beyond it (in the block), and the width is 10.3 cells,
// narrower than the tool. A node in the middle of the channel meets the
// blocks' nodes nearest it almost a cell beyond the edges.
TfChannelAt TfPlace(double R) {
  const double c = R / 6, y0 = -R - 2 * c;
  return {y0 + 18.85 * c, 10.3 * c};
}

// Two blocks flush with the stock's top on a plate at 0, the channel
// between them; they run on beyond the stock's ends, so that the tool
// reaches the channel's ends only along it.
proving::MillShape TfChannel(const TfChannelAt& at) {
  const double far = at.edge + at.width, x0 = -kTfLength, x1 = 2 * kTfLength;
  proving::MillShape s;
  s.family = "channel";
  s.prisms.push_back({proving::RectPoly(x0, 0, x1, far + at.edge), {}, -5, 0, false});
  s.prisms.push_back({proving::RectPoly(x0, 0, x1, at.edge), {}, 0, kTfTop, false});
  s.prisms.push_back({proving::RectPoly(x0, far, x1, far + at.edge), {}, 0, kTfTop, false});
  s.stock = {0, 0, -5, kTfLength, far + at.edge, kTfTop};
  s.top = kTfTop;
  s.floor = 0;
  return s;
}

// Passes along the channel, their centres `step` apart across it, each at
// the height the nearer edge holds the tool at, raised by `raise`.
std::vector<CanonMove> TfPasses(const proving::ToolShape& tool, const TfChannelAt& at, double step, double raise) {
  std::vector<CanonMove> out;
  const double mid = at.edge + at.width / 2, x0 = -tool.R - 1, x1 = kTfLength + tool.R + 1, clear = kTfTop + 5;
  CanonPoint from{x0, mid, clear};
  out.push_back(StraightMove({0, 0, clear}, from, false));
  const int n = static_cast<int>(std::ceil(at.width / step));
  for (int k = 0; k <= n; ++k) {
    const double t = -at.width / 2 + at.width * k / n;
    const double rest = kTfTop - tool.Lower(std::min(at.width / 2 - std::fabs(t), tool.R)) + raise;
    const CanonPoint above{x0, mid + t, clear}, start{x0, mid + t, rest}, end{x1, mid + t, rest};
    out.push_back(StraightMove(from, above, false));
    out.push_back(StraightMove(above, start, true));
    out.push_back(StraightMove(start, end, true));
    out.push_back(StraightMove(end, {x1, mid + t, clear}, false));
    out.push_back(StraightMove({x1, mid + t, clear}, above, false));
    from = above;
  }
  return out;
}

TEST(ProvingToolFloor, AChannelNarrowerThanTheToolHoldsItOnBothEdges) {
  struct Case {
    const char* name;
    double R, rc;
    double raise;  // of the passes above where the edges hold the tool
    bool holds;
  };
  const Case cases[] = {
      {"a ball", 2.5, 2.5, 0, true},
      {"a bull nose", 3, 0.8, 0, true},
      {"a flat tool", 2.5, 0, 0, true},
      {"a ball held 0.6 high", 2.5, 2.5, 0.6, false},
      {"a bull nose held 0.6 high", 3, 0.8, 0.6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TfChannelAt at = TfPlace(c.R);
    const proving::MillShape shape = TfChannel(at);
    proving::MillJudging job;
    job.tool.R = c.R;
    job.tool.rc = c.rc;
    job.tolerance = 0.01;
    job.biteLimit = 100;
    job.promise = proving::Promise::kLevels;
    proving::MillJudge judge(shape, job, 1e-4);
    ASSERT_NEAR(judge.map.c, c.R / 6, 1e-12);
    ASSERT_NEAR(judge.map.y0, -c.R - 2 * judge.map.c, 1e-12);
    const std::vector<proving::Verdict> verdicts = judge.Judge(TfPasses(job.tool, at, 0.02, c.raise));
    const proving::Verdict* left = proving::VerdictNamed(verdicts, "left");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->holds, c.holds) << "worst " << left->worst << " at " << left->where;
    const proving::Verdict* gouge = proving::VerdictNamed(verdicts, "gouge");
    ASSERT_NE(gouge, nullptr);
    EXPECT_TRUE(gouge->holds) << gouge->where;
  }
}

}  // namespace
