// A bar whose stock overhangs the part's face, roughed and finished by the
// proving ground's turning passes, posted with the LinuxCNC lathe example
// and judged on the machine's moves over the lathe material. The finishing
// pass starts beyond the stock's face and runs on over the overhang a nose
// radius below the part's first diameter: the roughing has to take the
// overhang down to there and the allowance, or the finishing pass takes it
// from the stock's radius down in one feed. The
// part has no steep face but its own (a chamfer joins its two diameters),
// so every verdict of both operations holds, in both units.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/judge_depth.h"
#include "tests/support/proving_ground.h"
#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"

namespace {

// Two diameters joined by a 45-degree chamfer, square at the part's face;
// the stock flush with the part's end and overhanging its face by a few
// millimetres to more than the part's radius.
proving::TurnShape OhBar(proving::Draw& d, const proving::TurnInput&) {
  proving::TurnShape s;
  s.family = "overhung-bar";
  const double r0 = d.U(6, 12), rise = d.U(1, 4), x1 = d.U(6, 12), end = x1 + rise + d.U(6, 12);
  s.profile = {proving::TurnVertex(0, r0), proving::TurnVertex(x1, r0), proving::TurnVertex(x1 + rise, r0 + rise),
               proving::TurnVertex(end, r0 + rise), proving::TurnVertex(end, 0)};
  s.stock0 = -d.U(2, 14);
  s.stock1 = end;
  s.stockRadius = r0 + rise + d.U(1, 5);
  return s;
}

TEST(TurnedOverhang, RoughingTakesTheStockBeyondThePartsFaceBeforeTheFinishingPass) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const proving::TurnFamily family{"overhung-bar", OhBar};
  const int seeds = testsupport::JudgeCases(6, 2);
  for (const proving::TurnDriver& driver : proving::TurnDrivers()) {
    for (int seed = 1; seed <= seeds; ++seed) {
      testsupport::ScratchDir dir;
      const proving::CaseResult r = proving::RunTurnCase(driver, family, static_cast<uint32_t>(seed), dir.path());
      bool judged = false;
      for (const proving::Verdict& v : r.verdicts) {
        EXPECT_TRUE(v.holds) << driver.name << " seed " << seed << (r.inches ? " inch" : " metric") << ": " << v.name
                             << " worst " << v.worst << " limit " << v.limit << " at " << v.where << "\n"
                             << r.description;
        judged = judged || v.name == "bite";
      }
      EXPECT_TRUE(judged) << driver.name << " seed " << seed << ": the program was not judged";
    }
  }
}

// A shaft chamfered at its face, its stock overhanging the face by 6.6 mm,
// whose lowest roughing line over the overhang stands 1.85 mm above what the
// lines may take there: the finishing pass runs on over the overhang with
// the nose's centre at the chamfer's foot, a nose radius lower, and the
// roughing has to be carried out there at that radius, or the pass takes the
// allowance, 1.85 mm and the nose radius across the overhang in one feed.
TEST(TurnedOverhang, RoughingIsCarriedOverTheOverhangToWhereTheFinishingPassCuts) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  proving::TurnShape s;
  s.family = "chamfered-shaft";
  const double profile[][3] = {{0, 9.6637, 0},       {0.6942, 10.3579, 0}, {6.7292, 10.3579, 0}, {7.545, 10.02, 1},
                               {7.883, 9.2041, 0},   {13.9408, 9.2041, 0}, {13.9408, 7.616, 0}, {21.4422, 7.616, 0},
                               {25.2581, 9.1967, 1}, {26.8387, 13.0126, 0}, {36.0681, 13.0126, 0}, {36.0681, 0, 0}};
  for (const auto& v : profile) s.profile.push_back(proving::TurnVertex(v[0], v[1], v[2] != 0));
  s.stock0 = -6.5999;
  s.stock1 = 43.8626;
  s.stockRadius = 16.0179;
  s.size = s.profile.size() * 50;
  proving::TurnSetup m;
  m.nose = 0.4472;
  m.allowance = 0.3045;
  m.depth = 2.0996;
  m.tol = 0.01;
  for (const proving::TurnDriver& driver : proving::TurnDrivers()) {
    testsupport::ScratchDir dir;
    proving::CaseResult r;
    r.driver = driver.name;
    r = proving::RunTurnSetup(driver, s, m, dir.path(), r);
    bool judged = false;
    for (const proving::Verdict& v : r.verdicts) {
      EXPECT_TRUE(v.holds) << driver.name << ": " << v.name << " worst " << v.worst << " limit " << v.limit << " at "
                           << v.where;
      judged = judged || v.name == "bite";
    }
    EXPECT_TRUE(judged) << driver.name << ": the program was not judged";
  }
}

}  // namespace
