// A shaft whose shoulder leans back under its larger diameter (a lip over a
// groove on the small diameter), roughed and finished by the proving
// ground's turning passes, posted with the LinuxCNC lathe example and judged
// on the machine's moves over the lathe material. The insert stands over its
// nose: the roughing lines stop where the way up from them meets the lip,
// and the finishing pass may not run in under the lip either, where the
// insert over the nose would cut through it. Run in under the lip, the pass
// takes the column in front of the lip's tip and the groove's mouth, up to
// the lip's height over the small diameter (1.61 mm on the first shape, 1.87
// on the second), more than the allowance and a depth of cut, in one feed
// along the small diameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/judge_depth.h"
#include "tests/support/proving_ground.h"
#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/xy_polyline.h"

namespace {

struct TuCase {
  const char* name;
  std::vector<proving::Pt> profile;  // from the face over the top down to the axis
  double stock0, stock1, stockRadius;
  double nose, allowance, depth;
};

// Two shapes, millimetres: the lip's tip grown by the nose and the
// allowance stands 0.09 mm above the lowest line roughing may run in front
// of the first lip, and reaches below it in front of the second.
const std::vector<TuCase>& TuCases() {
  static const std::vector<TuCase> k = {
      {"lip 1.61 mm over the small diameter",
       {{0, 7.1374}, {10.287, 7.1374}, {7.432, 8.7452}, {8.3769, 10.4013}, {16.1976, 10.4013}, {16.1976, 8.1686},
        {23.048, 8.1686}, {23.048, 0}},
       -0.066, 24.9834, 12.3825, 0.4973, 0.2631, 1.1032},
      {"lip 1.87 mm over the small diameter",
       {{0, 7.0358}, {8.6258, 7.0358}, {5.9766, 8.9027}, {6.8885, 11.6307}, {15.5321, 11.6307}, {15.5321, 10.2006},
        {24.2062, 10.2006}, {24.2062, 0}},
       -0.5156, 25.2679, 12.9616, 0.6989, 0.3472, 1.1325},
  };
  return k;
}

proving::TurnShape TuShape(const TuCase& c) {
  proving::TurnShape s;
  s.family = "undercut";
  for (const proving::Pt& p : c.profile) s.profile.push_back(proving::TurnVertex(p.x, p.y));
  s.stock0 = c.stock0;
  s.stock1 = c.stock1;
  s.stockRadius = c.stockRadius;
  s.size = s.profile.size() * 50;
  return s;
}

proving::TurnSetup TuSetup(const TuCase& c) {
  proving::TurnSetup m;
  m.nose = c.nose;
  m.allowance = c.allowance;
  m.depth = c.depth;
  m.tol = 0.01;
  return m;
}

// The finishing pass's nose centres where the way straight up from the
// centre comes nearer the part than the nose radius less the tolerance:
// the insert over the nose would meet the part there. The deepest such
// approach, 0 when there is none.
double TuInsertIntoPart(const proving::TurnShape& s, const proving::TurnSetup& m, const Trace_t* pass) {
  const proving::Poly part = proving::TurnPartPolygon(s);
  double worst = 0;
  for (const testsupport::XyPt& c : testsupport::FlatXY(m.tol / 10, pass)) {
    for (double y = c.y; y <= s.stockRadius + 2 * m.nose; y += m.nose / 8) {
      double d = proving::kInf;
      for (size_t k = 0; k < part.size(); ++k)
        d = std::min(d, proving::SegmentDistance({c.x, y}, part[k], part[(k + 1) % part.size()]));
      if (proving::Inside(part, c.x, y)) d = -d;
      worst = std::max(worst, m.nose - m.tol - d);
    }
  }
  return worst;
}

TEST(TurnedUndercut, TheFinishingPassKeepsTheInsertOutOfTheGrooveUnderTheLip) {
  const int32_t wasMetric = TolIsMetric();
  TolSetMetric(1);
  for (const TuCase& c : TuCases()) {
    SCOPED_TRACE(c.name);
    const proving::TurnPasses passes(TuShape(c), TuSetup(c), true);
    ASSERT_EQ(passes.rc, ERR_OK) << passes.step;
    ASSERT_NE(passes.finish.l, nullptr);
    EXPECT_LE(TuInsertIntoPart(TuShape(c), TuSetup(c), passes.finish.l->trace), 0.0);
  }
  TolSetMetric(wasMetric);
}

TEST(TurnedUndercut, RoughingAndFinishingHoldEveryVerdict) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  for (const TuCase& c : TuCases()) {
    for (const proving::TurnDriver& driver : proving::TurnDrivers()) {
      testsupport::ScratchDir dir;
      proving::CaseResult r;
      r.driver = driver.name;
      r = proving::RunTurnSetup(driver, TuShape(c), TuSetup(c), dir.path(), r);
      bool judged = false;
      for (const proving::Verdict& v : r.verdicts) {
        EXPECT_TRUE(v.holds) << c.name << ", " << driver.name << ": " << v.name << " worst " << v.worst << " limit "
                             << v.limit << " at " << v.where;
        judged = judged || v.name == "bite";
      }
      EXPECT_TRUE(judged) << c.name << ", " << driver.name << ": the program was not judged";
    }
  }
}

}  // namespace
