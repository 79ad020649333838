// Helices of whole and part turns posted by the LinuxCNC example definition
// and read by LinuxCNC's own interpreter: P must be a whole number, and the
// interpreter must turn the helix as often as the CL asks (the turns begun,
// the last part turn ending at the CL end point) and reach the CL end point.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "post/PostRun.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_interpreter.h"

namespace {

using posting_test::Lines;
using posting_test::Rs274Canon;
using posting_test::Rs274Installed;

constexpr double kPi = 3.14159265358979323846;

struct HelixCase {
  const char* name;
  double turns;  // counter-clockwise about +Z, lead 1
  int rotation;  // what the interpreter must report: the turns begun
};

class LinuxCncHelix : public posting_test::PostingFixture, public ::testing::WithParamInterface<HelixCase> {};

TEST_P(LinuxCncHelix, InterpreterTurnsTheHelixAsOftenAsTheClAsks) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const HelixCase& c = GetParam();
  // Radius 5 about (30, 30), starting at (35, 30, 3), lead 1 per turn.
  const double angle = 2.0 * kPi * c.turns;
  const double ex = 30.0 + 5.0 * std::cos(angle), ey = 30.0 + 5.0 * std::sin(angle), ez = 3.0 - c.turns;
  char cl[1024];
  std::snprintf(cl, sizeof cl,
                "PARTNO/HELIX\nRAPID\nGOTO/35,30,10\nFEDRAT/MMPM,200\nGOTO/35,30,3\n"
                "HELIX/1,%.6f\nCIRCLE/30,30,3,0,0,1,5\nGOTO/%.6f,%.6f,%.6f\n",
                c.turns, ex, ey, ez);
  const std::filesystem::path source = QUENLOW_SOURCE_DIR;
  ASSERT_EQ(Open(source / "examples" / "linuxcnc_mill.spm"), 0);
  ASSERT_EQ(Post(cl), 0);
  EmitProgramEnd();
  EXPECT_EQ(Errors(), 0) << Listing();
  EXPECT_EQ(Close(), 0);
  const std::string program = Program();

  const std::string canon = Rs274Canon(dir_);
  int arcs = 0;
  for (const std::string& line : Lines(canon)) {
    const size_t at = line.find("ARC_FEED(");
    if (at == std::string::npos) continue;
    double x = 0, y = 0, cx = 0, cy = 0, z = 0;
    int rotation = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + at + 9, "%lf, %lf, %lf, %lf, %d, %lf", &x, &y, &cx, &cy, &rotation, &z), 6)
        << line;
    ++arcs;
    EXPECT_EQ(rotation, c.rotation) << line << "\nprogram:\n" << program;
    EXPECT_NEAR(x, ex, 1e-3);
    EXPECT_NEAR(y, ey, 1e-3);
    EXPECT_NEAR(z, ez, 1e-3);
    EXPECT_NEAR(cx, 30.0, 1e-3);
    EXPECT_NEAR(cy, 30.0, 1e-3);
  }
  EXPECT_EQ(arcs, 1) << canon << "\nprogram:\n" << program;
}

INSTANTIATE_TEST_SUITE_P(Turns, LinuxCncHelix,
                         ::testing::Values(HelixCase{"One", 1.0, 1}, HelixCase{"TwoAndAThird", 2.3, 3},
                                           HelixCase{"Three", 3.0, 3}, HelixCase{"AQuarter", 0.25, 1}),
                         [](const ::testing::TestParamInfo<HelixCase>& i) { return std::string(i.param.name); });

}  // namespace
