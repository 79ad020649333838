// Remachining after a tool three times as wide, on the pockets where the
// rest lies beside walls and islands: islands on the wall and near it,
// parts closer than the previous tool's diameter, a star's sharp points,
// fine teeth off a block's corner.
// Each job is written as CL text, posted with the LinuxCNC example
// definition and run through LinuxCNC's interpreter; the machine's moves
// are judged as a machinist would (tests/support/toolpath_judge.h): the
// area a cylinder of the tool's radius sweeps along the cuts stays out of
// the walls and islands grown by the allowance less the tolerance (Clipper),
// and no cut comes nearer them than the radius plus the allowance, measured
// along every move. Flat and bull-nose mills, every rest mode.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cls/MopRecord.h"
#include "strategies/Path2AxisReMachining.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kRestTol = 0.01;
// The example definition writes four decimals: the judges leave the tool
// the tolerance and that rounding.
constexpr double kRestSlack = kRestTol + 1e-4;
constexpr double kRestClearance = 20.0;
constexpr double kRestChord = 1e-3;
constexpr double kRestDepth = 4.0;

// A pocket: its outline counter-clockwise and its islands clockwise, as
// closed point runs at z 0.
struct RestPocket {
  const char* kind = "";
  PointRun outline;
  std::vector<PointRun> islands;
};

PointRun RestRect(double x0, double y0, double x1, double y1, bool clockwise) {
  if (clockwise) return {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// A star of n points about (cx, cy), points at radius ro, notches at ri,
// turned by the phase; counter-clockwise unless asked.
PointRun RestStar(double cx, double cy, double ro, double ri, int n, double phase, bool clockwise) {
  PointRun out;
  for (int i = 0; i <= 2 * n; ++i) {
    const int k = clockwise ? (2 * n - i) % (2 * n) : i % (2 * n);
    const double a = phase + k * M_PI / n, r = k % 2 == 0 ? ro : ri;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return out;
}

ClipperLib::Path RestPath(const PointRun& run) {
  ClipperLib::Path p;
  for (size_t i = 0; i + 1 < run.size(); ++i) p.push_back(ClipperPoint(run[i].x, run[i].y));
  return p;
}

// The pockets the rest gathers in, drawn from the generator for a new tool
// of radius r after one of radius d:
//   0 a block standing on the bottom wall and one within the previous
//     diameter of the wall and of it;
//   1 two parts nearer each other than the previous diameter and one near
//     a corner;
//   2 a star pocket with a star island: sharp concave points;
//   3 a wheel of fine teeth off a block's corner, nearer than the previous
//     diameter.
RestPocket DrawRestPocket(int kind, double r, double d, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  RestPocket p;
  const double w = 60 + 20 * u(rng), h = 40 + 20 * u(rng);
  // A gap the new tool passes and the previous one does not.
  auto narrow = [&] { return 2 * r + 0.3 + (2 * d - 2 * r - 0.6) * u(rng); };
  if (kind == 0) {
    p.kind = "islands on the wall";
    p.outline = RestRect(0, 0, w, h, false);
    const double x0 = 12 + 10 * u(rng), bw = 8 + 8 * u(rng), bh = 10 + 10 * u(rng);
    p.islands.push_back(RestRect(x0, 0, x0 + bw, bh, true));
    const double x1 = x0 + bw + narrow(), gy = narrow();
    p.islands.push_back(RestRect(x1, gy, x1 + 6 + 6 * u(rng), gy + 8 + 8 * u(rng), true));
  } else if (kind == 1) {
    p.kind = "parts closer than the previous tool";
    p.outline = RestRect(0, 0, w, h, false);
    const double x0 = 10 + 8 * u(rng), y0 = 10 + 6 * u(rng), bw = 10 + 8 * u(rng), bh = 12 + 8 * u(rng);
    p.islands.push_back(RestRect(x0, y0, x0 + bw, y0 + bh, true));
    const double x1 = x0 + bw + narrow(), y1 = y0 + 4 * u(rng) - 2;
    p.islands.push_back(RestRect(x1, y1, x1 + 8 + 8 * u(rng), y1 + 10 + 8 * u(rng), true));
    const double g = narrow();
    p.islands.push_back(RestRect(w - g - 6, h - g - 6, w - g, h - g, true));
  } else if (kind == 3) {
    p.kind = "fine teeth beside a block's corner";
    const double x0 = 8 + 6 * u(rng), y0 = 8 + 6 * u(rng), bw = 14 + 8 * u(rng), bh = 10 + 8 * u(rng);
    p.islands.push_back(RestRect(x0, y0, x0 + bw, y0 + bh, true));
    // A wheel of fine teeth off the block's upper right corner, nearer it
    // than the previous tool passes, room round it on the other sides.
    const double ro = 6 + 4 * u(rng), g = (narrow() + ro) / std::sqrt(2.0);
    const double cx = x0 + bw + g, cy = y0 + bh + g;
    p.islands.push_back(
        RestStar(cx, cy, ro, ro * 0.93, 90 + static_cast<int>(60 * u(rng)), u(rng), true));
    p.outline = RestRect(0, 0, std::max(w, cx + ro + 4 * d), std::max(h, cy + ro + 4 * d), false);
  } else {
    p.kind = "star points";
    const double ro = 30 + 6 * u(rng), cx = ro + 2, cy = ro + 2;
    p.outline = RestStar(cx, cy, ro, ro * (0.55 + 0.15 * u(rng)), 5 + static_cast<int>(3 * u(rng)), u(rng), false);
    const double io = 5 + 3 * u(rng);
    p.islands.push_back(RestStar(cx, cy, io, io * 0.5, 4 + static_cast<int>(3 * u(rng)), u(rng), true));
  }
  return p;
}

struct RestRun {
  ErrorKind rc = ERR_OK;
  bool ran = false;
  double intrusion = 0.0;  // mm2 of the sweep in the grown walls and islands
  toolpathjudge::Approach approach;
  int feeds = 0;
};

// The pocket remachined by a tool of radius r (corner radius rc) after one
// of radius 3r, rest mode by the pattern code, allowance a; posted, run and
// judged.
RestRun RemachineAndJudge(const RestPocket& pocket, double r, double rc, int32_t code, double a) {
  RestRun out;
  MillSize dims;
  dims.diameter = 2 * r;
  dims.corner = rc;
  dims.flute = 20;
  dims.total = 50;
  toolpathjudge::PostedMillJob job("REST", "REMACHINE", dims, kRestTol, kRestClearance);
  MopGlobalParams_t& g = job.global;
  g.stock = a;
  g.stepType = 2;
  g.stepPercentDia = 40;
  g.stepDownDist = 2.0;
  g.roughDepth = kRestDepth;
  g.orderingSwitch = 1;
  MopSetPocketPattern(&g, code);
  MopSetPreviousToolDiameter(&g, 6 * r);
  TraceListNode_t* regions = nullptr;
  EXPECT_EQ(TraceListAppend(PolylineTrace(pocket.outline), &regions), ERR_OK);
  for (const PointRun& island : pocket.islands) EXPECT_EQ(TraceListAppend(PolylineTrace(island), &regions), ERR_OK);
  ProjSetup_t* setup = nullptr;
  out.rc = Path2AxisReMachining(nullptr, nullptr, nullptr, nullptr, job.mill.get(), &g, &job.engage, &job.clearance,
                                &setup, regions, job.op.doc.get());
  TraceFreeList(&regions);
  if (out.rc != ERR_OK) return out;
  std::vector<posting_test::CanonMove> moves;
  if (!job.Machine(&moves, &out.ran)) return out;
  for (const posting_test::CanonMove& m : moves) out.feeds += m.feed && m.end.z < -1e-4 ? 1 : 0;

  const ClipperLib::Paths outline{RestPath(pocket.outline)};
  ClipperLib::Paths islands;
  for (const PointRun& island : pocket.islands) islands.push_back(RestPath(island));
  // Where the tool's cylinder may go: inside the outline and outside the
  // islands by the allowance less the tolerance and the program's rounding.
  const ClipperLib::Paths room = pocketjudge::Difference(pocketjudge::Offset(outline, -(a - kRestSlack), kRestChord),
                                                         pocketjudge::Offset(islands, a - kRestSlack, kRestChord));
  out.intrusion = toolpathjudge::OutsideAreaByPath(toolpathjudge::FeedPathsBelow(moves, -1e-4, kRestChord), r, room);
  const ClipperLib::Paths material = toolpathjudge::PocketMaterial(outline, islands, 10.0);
  out.approach = toolpathjudge::MaterialApproach(moves, material, r + a + 1.0, -1e-4);
  return out;
}

// The rest in the corners and narrow places, and along the walls, is cut
// where it lies, never through the walls and islands beside it: a
// bull-nose's corner radius takes nothing off its clearance there (the rest
// regions once kept only the radius of its flat bottom off them, its corner
// radius into the wall).
TEST(RemachiningClearancePost, RestBesideWallsAndIslandsKeepsTheToolOut) {
  std::mt19937 rng(15507);
  std::uniform_real_distribution<double> u(0, 1);
  const int cases = testsupport::JudgeCases(12);
  // Drawn further, a star island whose rest along the walls was faced
  // inside the island at the last level (the walls' rest took the new
  // tool's centre loops at a radius the previous centres did not share).
  const int witness = 18;
  int judged = 0;
  for (int i = 0; i <= std::max(cases - 1, witness); ++i) {
    const double r = 1.5 + 1.0 * u(rng);
    const RestPocket pocket = DrawRestPocket(i % 4, r, 3 * r, rng);
    const bool bull = i % 4 != 1 || u(rng) < 0.5;
    const double rc = bull ? (0.2 + 0.3 * u(rng)) * r : 0.0;
    const double a = i % 2 == 0 ? 0.0 : 0.1 + 0.3 * u(rng);
    if (i >= cases && i != witness) continue;
    for (const int32_t code : {1, 2, 0}) {
      if (code == 0 && i % 2 == 0) continue;
      SCOPED_TRACE(testing::Message() << "case " << i << " (" << pocket.kind << ") code " << code << " r " << r
                                      << " corner " << rc << " allowance " << a);
      const RestRun v = RemachineAndJudge(pocket, r, rc, code, a);
      ASSERT_EQ(v.rc, ERR_OK);
      if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
      if (v.feeds == 0) continue;
      ++judged;
      EXPECT_LT(v.intrusion, 1e-6) << "mm2 of the walls and islands swept";
      EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, r + a - kRestSlack));
    }
  }
  EXPECT_GT(judged, 0);
}

}  // namespace
