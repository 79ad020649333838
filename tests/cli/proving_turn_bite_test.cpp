// The proving ground's bite of a turning finishing pass: the thickness of
// material the pass engages, on a stepped bar after roughing lines that keep
// the allowance off the part. The finishing pass along the small diameter
// and up the shoulder takes the strip roughing left beside the shoulder, one
// allowance wide and as tall as the shoulder, and holds; the same pass where
// roughing left a strip three depths of cut wide, or where the stock
// overhangs the face and roughing never took it, fails; read by height (as
// roughing is), the pass up the shoulder fails, and a roughing line that
// takes the column the lines above it left fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_canon.h"

namespace {

using posting_test::CanonMove;
using posting_test::CanonPoint;

constexpr double kTbNose = 0.8, kTbAllowance = 0.3, kTbDepth = 2;
constexpr double kTbShoulder = 10;  // the shoulder's axial place, from radius 8 up to 16
constexpr double kTbClear = 20;     // the radius rapids run at

// A bar of radius 8 from its face at 0 to the shoulder, then 16 to 30; the
// stock of radius 17 from `stock0` to 30.
proving::TurnShape TbSteppedBar(double stock0) {
  proving::TurnShape s;
  s.family = "stepped-bar";
  s.profile = {proving::TurnVertex(0, 8), proving::TurnVertex(kTbShoulder, 8), proving::TurnVertex(kTbShoulder, 16),
               proving::TurnVertex(30, 16), proving::TurnVertex(30, 0)};
  s.stock0 = stock0;
  s.stock1 = 30;
  s.stockRadius = 17;
  return s;
}

// A move of the nose's centre from (axial, radial) to (axial, radial).
CanonMove TbMove(double a0, double r0, double a1, double r1, bool feed) {
  CanonMove m;
  m.start = CanonPoint{r0, 0, a0};
  m.end = CanonPoint{r1, 0, a1};
  m.feed = feed;
  return m;
}

// The moves start with one from the interpreter's start, which the judge skips.
std::vector<CanonMove> TbStart() { return {TbMove(40, kTbClear, 40, kTbClear, false)}; }

// A roughing line: a rapid down beyond the stock to the line's level (the
// nose's lowest point at `bottom`), a feed along it, a rapid out and back.
void TbLine(double bottom, double from, double to, std::vector<CanonMove>* out) {
  const double c = bottom + kTbNose;
  out->push_back(TbMove(from, kTbClear, from, c, false));
  out->push_back(TbMove(from, c, to, c, true));
  out->push_back(TbMove(to, c, to, kTbClear, false));
  out->push_back(TbMove(to, kTbClear, from, kTbClear, false));
}

// Roughing lines a depth of cut apart: one along the whole bar down to the
// large diameter's allowance, then the lines over the small diameter from
// `from` down to its allowance, the upper ones ending where the nose stands
// `upperStrip` off the shoulder, the last `lastStrip` off it.
std::vector<CanonMove> TbRoughing(double from, double upperStrip, double lastStrip) {
  std::vector<CanonMove> out = TbStart();
  TbLine(16 + kTbAllowance, 32, from, &out);
  for (double bottom = 16 + kTbAllowance - kTbDepth; bottom > 8 + kTbAllowance + kTbDepth / 2; bottom -= kTbDepth)
    TbLine(bottom, from, kTbShoulder - upperStrip - kTbNose, &out);
  TbLine(8 + kTbAllowance, from, kTbShoulder - lastStrip - kTbNose, &out);
  return out;
}

// The finishing pass on the part: from `from` along the small diameter into
// the shoulder's corner, up the shoulder and along the large diameter.
std::vector<CanonMove> TbFinishing(double from) {
  const double a = kTbShoulder - kTbNose, low = 8 + kTbNose, high = 16 + kTbNose;
  std::vector<CanonMove> out = TbStart();
  out.push_back(TbMove(40, kTbClear, from, kTbClear, false));
  out.push_back(TbMove(from, kTbClear, from, low, false));
  out.push_back(TbMove(from, low, a, low, true));
  out.push_back(TbMove(a, low, a, high, true));
  out.push_back(TbMove(a, high, 32, high, true));
  out.push_back(TbMove(32, high, 32, kTbClear, false));
  return out;
}

TEST(ProvingTurnBite, AFinishingPassBitesTheThicknessItEngages) {
  struct Case {
    const char* name;
    double stock0;
    std::vector<CanonMove> roughing;
    bool finishing;  // the finishing pass judged after the roughing; else the roughing judged
    bool across;     // the finishing reading; else the radius a cell loses
    double standsFrom, standsTo;  // where the finishing pass meets the large diameter's height or more
    bool holds;
    const char* reads;  // what the figure's place says it read
  };
  const double a = kTbAllowance, d = kTbDepth;
  const Case cases[] = {
      {"the pass up the shoulder takes the allowance's strip", 0, TbRoughing(-2, a, a), true, true, kTbShoulder - a + 0.05,
       kTbShoulder - 0.05, true, " lost "},
      {"read by height, the pass up the shoulder takes its height", 0, TbRoughing(-2, a, a), true, false,
       kTbShoulder - a + 0.05, kTbShoulder - 0.05, false, "the feed to"},
      {"roughing left a strip three depths of cut wide", 0, TbRoughing(-2, 3 * d, 3 * d), true, true,
       kTbShoulder - 3 * d + 0.05, kTbShoulder - 0.05, false, "along the axis"},
      {"the overhang from the stock's radius down", -5, TbRoughing(0, a, a), true, true, -4.9, -1, false,
       "along the axis"},
      {"the roughing lines", 0, TbRoughing(-2, a, a), false, false, 0, 0, true, "the feed to"},
      {"a roughing line takes the column the lines above left", 0, TbRoughing(-2, 3 * d, a), false, false, 0, 0, false,
       "the feed to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const proving::TurnShape shape = TbSteppedBar(c.stock0);
    proving::TurnJudging job;
    job.nose = kTbNose;
    job.tolerance = 0.01;
    job.depthOfCut = d;
    job.roughAllowance = a;
    job.finishing = c.finishing;
    job.allowance = 0;
    job.lineAllowance = c.finishing ? 0 : a;
    job.biteLimit = c.finishing ? a + d : d;
    job.acrossLimit = c.finishing && c.across ? a + d : 0;
    proving::TurnJudge judge(shape, job, 1e-4);
    std::vector<CanonMove> judged = c.roughing;
    if (c.finishing) {
      judge.Cut(c.roughing);
      // The stock roughing left stands where the pass will take it.
      if (c.standsTo > c.standsFrom) {
        EXPECT_GE(judge.material.Highest(c.standsFrom, c.standsTo), 16 + a - 1e-9);
      }
      judged = TbFinishing(c.stock0 - 2);
    }
    const std::vector<proving::Verdict> verdicts = judge.Judge(judged);
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, c.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    EXPECT_NE(bite->where.find(c.reads), std::string::npos) << bite->where;
  }
}

}  // namespace
