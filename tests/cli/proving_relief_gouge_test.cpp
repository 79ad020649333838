// The proving ground's gouge over its reliefs: how far the tool comes into
// a surface, along the surface's normal. A tool standing against a torus's
// belly at the plate, or in its hole, its side a hair past the widest
// circle (within the tolerance), holds, though a vertical drop there reads
// the belly's whole height below it; the same tool a twentieth inside
// fails, as a flat tool and a bull-nose do, a ball touching the tube from
// beside it, and a flat tool sunk into a bump's top.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_canon.h"

namespace {

using posting_test::CanonMove;
using posting_test::CanonPoint;

constexpr double kRgR = 3;                           // the tool's radius
constexpr double kRgTorus[4] = {20, 30, 12, 4};      // centre, major and minor radius
constexpr double kRgBump[4] = {32, 56, 6, 5};        // centre, height and width
constexpr double kRgTol = 0.01;
constexpr double kRgDecimal = 1e-4;
constexpr double kRgTop = 12;

proving::MillShape RgTorusAndBump() {
  proving::MillShape s;
  s.family = "torus-and-bump";
  s.prisms.push_back({proving::RectPoly(0, 0, 70, 70), {}, -5, 0, false});
  s.reliefs.push_back(proving::TorusRelief(kRgTorus[0], kRgTorus[1], kRgTorus[2], kRgTorus[3], s.meshChord));
  s.reliefs.push_back(proving::GaussianBump(kRgBump[0], kRgBump[1], kRgBump[2], kRgBump[3], s.meshChord));
  s.stock = {0, 0, -5, 70, 70, kRgTop};
  s.top = kRgTop;
  s.floor = 0;
  return s;
}

// A rapid above the point (the first move stands for the interpreter's
// start, which the judge skips), a feed down to it, a short way along
// (dx, dy) away from the relief's wall and back, a rapid up from it to a
// little above the stock (low enough for the judge to follow it over the
// reliefs).
std::vector<CanonMove> RgVisit(const CanonPoint& p, double dx, double dy) {
  const CanonPoint above{p.x, p.y, kRgTop + kRgR / 2};
  const CanonPoint along{p.x + dx, p.y + dy, p.z};
  return {StraightMove({0, 0, kRgTop + 2 * kRgR}, above, false), StraightMove(above, p, true),
          StraightMove(p, along, true), StraightMove(along, p, true), StraightMove(p, above, false)};
}

TEST(ProvingReliefGouge, TheToolComesIntoAReliefAlongItsNormal) {
  const double tx = kRgTorus[0], ty = kRgTorus[1], Rm = kRgTorus[2], rm = kRgTorus[3], zc = rm / 2;
  struct Case {
    const char* name;
    double rc;  // the tool's corner: 0 flat, the radius a ball
    CanonPoint at;
    double dx, dy;
    bool holds;
  };
  // Along +x from the torus's centre (where its mesh has a vertex round the
  // axis), on the plate. Beside the belly, the tool `in` into the tube: its
  // side inside the widest circle where its corner lies below the tube's
  // centre circle, else its corner's centre that much nearer the centre
  // circle than touching.
  auto outside = [&](double rc, double in) {
    if (rc <= zc) return CanonPoint{tx + (Rm + rm - in + kRgR), ty, 0};
    const double reach = std::sqrt((rm + rc - in) * (rm + rc - in) - (rc - zc) * (rc - zc));
    return CanonPoint{tx + (Rm + reach + kRgR - rc), ty, 0};
  };
  // In the hole: the side `in` past the hole's least radius.
  auto inside = [&](double in) { return CanonPoint{tx + (Rm - rm - kRgR + in), ty, 0}; };
  const double bumpTop = kRgBump[2];
  const Case cases[] = {
      {"a flat tool's side a hair inside the belly", 0, outside(0, 0.005), 1, 0, true},
      {"a flat tool's side a twentieth inside the belly", 0, outside(0, 0.05), 1, 0, false},
      {"a flat tool's side a hair past the hole's wall", 0, inside(0.005), -1, 0, true},
      {"a flat tool's side a twentieth past the hole's wall", 0, inside(0.05), -1, 0, false},
      {"a bull-nose's side a hair inside the belly", 1, outside(1, 0.005), 1, 0, true},
      {"a bull-nose's side a twentieth inside the belly", 1, outside(1, 0.05), 1, 0, false},
      {"a bull-nose's corner a hair into the tube", 2.5, outside(2.5, 0.005), 1, 0, true},
      {"a bull-nose's corner a twentieth into the tube", 2.5, outside(2.5, 0.05), 1, 0, false},
      {"a ball a hair into the tube beside it", kRgR, outside(kRgR, 0.005), 1, 0, true},
      {"a ball a twentieth into the tube beside it", kRgR, outside(kRgR, 0.05), 1, 0, false},
      {"a flat tool resting on the bump's top", 0, {kRgBump[0], kRgBump[1], bumpTop}, 0.5, 0, true},
      {"a flat tool sunk a twentieth into the bump's top", 0, {kRgBump[0], kRgBump[1], bumpTop - 0.05}, 0.5, 0, false},
  };
  const proving::MillShape shape = RgTorusAndBump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proving::MillJudging job;
    job.tool.R = kRgR;
    job.tool.rc = c.rc;
    job.tolerance = kRgTol;
    job.biteLimit = 100;
    proving::MillJudge judge(shape, job, kRgDecimal);
    const std::vector<proving::Verdict> verdicts = judge.Judge(RgVisit(c.at, c.dx, c.dy));
    const proving::Verdict* gouge = proving::VerdictNamed(verdicts, "gouge");
    const proving::Verdict* rapid = proving::VerdictNamed(verdicts, "rapid");
    ASSERT_NE(gouge, nullptr);
    ASSERT_NE(rapid, nullptr);
    EXPECT_EQ(gouge->holds, c.holds) << "worst " << gouge->worst << " limit " << gouge->limit << " at " << gouge->where;
    if (!c.holds) {
      EXPECT_NE(gouge->where.find("over a relief"), std::string::npos) << gouge->where;
    }
    // The rapid up from where the feed ended comes into the part as far.
    EXPECT_EQ(rapid->holds, c.holds) << "worst " << rapid->worst << " limit " << rapid->limit << " at " << rapid->where;
  }
}

}  // namespace
