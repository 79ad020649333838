// The canonical-move reader over LinuxCNC's interpreter: arcs in XY and ZX
// in both turns and a helix of three turns, expanded into chords and checked
// against the circle computed here; straight moves pass through unchanged;
// the tool in force and the lathe reading.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"

namespace {

using posting_test::CanonMove;
using posting_test::CanonPoint;

// Runs the interpreter over `program` with a table holding tool 5 in pocket 2.
std::vector<CanonMove> CanonOfProgram(const std::string& program) {
  testsupport::ScratchDir dir;
  const std::filesystem::path folder(dir.path());
  testfiles::WriteFile(folder / "out.nc", program);
  testfiles::WriteFile(folder / "tools.tbl", "T5 P2 D6 Z0 ;\n");
  return posting_test::CanonMoves(posting_test::Rs274Canon(folder, folder / "tools.tbl"));
}

struct CanonArcCase {
  const char* what;
  const char* program;  // ends with the arc, after a rapid to its start
  int plane, turn, turns;
  CanonPoint centre;
  double radius, sweep;  // sweep in radians, in the arc's sense
};

constexpr double kCanonPi = 3.14159265358979323846;

const CanonArcCase kCanonArcCases[] = {
    {"XY counter-clockwise", "G17\nG0 X10 Y0 Z0\nG3 X0 Y10 I-10 J0 F100\n", 0, 1, 1, {0, 0, 0}, 10, kCanonPi / 2},
    {"XY clockwise", "G17\nG0 X10 Y0 Z0\nG2 X0 Y-10 I-10 J0 F100\n", 0, -1, 1, {0, 0, 0}, 10, kCanonPi / 2},
    {"ZX counter-clockwise", "G18\nG0 X10 Y0 Z0\nG3 X0 Z-10 I-10 K0 F100\n", 1, 1, 1, {0, 0, 0}, 10, kCanonPi / 2},
    {"ZX clockwise", "G18\nG0 X12 Y0 Z5\nG2 X2 Z15 I-10 K0 F100\n", 1, -1, 1, {2, 0, 5}, 10, kCanonPi / 2},
    {"XY helix of three turns", "G17\nG0 X10 Y0 Z0\nG3 X0 Y10 Z-6 I-10 J0 P3 F100\n", 0, 1, 3, {0, 0, 0}, 10,
     4 * kCanonPi + kCanonPi / 2},
};

double Along(const CanonPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

TEST(Rs274CanonReader, ArcsExpandOntoTheirCircleWithinTheChordTolerance) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  constexpr double kChord = 0.01;
  for (const CanonArcCase& c : kCanonArcCases) {
    const std::vector<CanonMove> moves =
        CanonOfProgram(std::string("G21 G90 G94\nT5 M6\n") + c.program + "M2\n");
    ASSERT_EQ(moves.size(), 2u) << c.what;
    const CanonMove& arc = moves[1];
    ASSERT_TRUE(arc.arc && arc.feed) << c.what;
    EXPECT_FALSE(moves[0].feed) << c.what;
    EXPECT_EQ(arc.plane, c.plane) << c.what;
    EXPECT_EQ(arc.turn, c.turn) << c.what;
    EXPECT_EQ(arc.turns, c.turns) << c.what;
    EXPECT_EQ(arc.tool, 5) << c.what;
    EXPECT_NEAR(arc.centre.x, c.centre.x, 1e-9) << c.what;
    EXPECT_NEAR(arc.centre.y, c.centre.y, 1e-9) << c.what;
    EXPECT_NEAR(arc.centre.z, c.centre.z, 1e-9) << c.what;

    const int u = c.plane == 0 ? 0 : c.plane == 1 ? 2 : 1;  // first axis of the plane
    const int v = c.plane == 0 ? 1 : c.plane == 1 ? 0 : 2;  // second axis
    const int w = 3 - u - v;                                  // normal
    const std::vector<CanonPoint> points = posting_test::CanonChordPoints(arc, kChord);
    ASSERT_GE(points.size(), 2u) << c.what;
    const CanonPoint& last = points.back();
    EXPECT_EQ(last.x, arc.end.x) << c.what;
    EXPECT_EQ(last.y, arc.end.y) << c.what;
    EXPECT_EQ(last.z, arc.end.z) << c.what;
    // Walk the chords: every point on the circle, every chord's middle at
    // most the tolerance inside it, each step turning in the arc's sense,
    // the normal coordinate following the swept angle.
    double swept = 0;
    CanonPoint from = arc.start;
    const double normalStart = Along(arc.start, w), normalEnd = Along(arc.end, w);
    for (const CanonPoint& p : points) {
      const double pu = Along(p, u) - Along(c.centre, u), pv = Along(p, v) - Along(c.centre, v);
      const double fu = Along(from, u) - Along(c.centre, u), fv = Along(from, v) - Along(c.centre, v);
      EXPECT_NEAR(std::hypot(pu, pv), c.radius, 1e-9) << c.what;
      const double sagitta = c.radius - std::hypot((pu + fu) / 2, (pv + fv) / 2);
      EXPECT_LE(sagitta, kChord + 1e-12) << c.what;
      const double step = std::atan2(fu * pv - fv * pu, fu * pu + fv * pv) * c.turn;
      EXPECT_GT(step, 0) << c.what;
      swept += step;
      EXPECT_NEAR(Along(p, w), normalStart + (normalEnd - normalStart) * swept / c.sweep, 1e-9) << c.what;
      from = p;
    }
    EXPECT_NEAR(swept, c.sweep, 1e-9) << c.what;
  }
}

TEST(Rs274CanonReader, StraightMovesPassThroughUnchanged) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<CanonMove> moves =
      CanonOfProgram("G21 G90 G94\nG0 X1 Y2 Z3\nG1 X4 Y-5.25 Z6 F100\nG1 Z-1\nM2\n");
  ASSERT_EQ(moves.size(), 3u);
  const CanonPoint ends[] = {{1, 2, 3}, {4, -5.25, 6}, {4, -5.25, -1}};
  CanonPoint from;
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_FALSE(moves[i].arc);
    EXPECT_EQ(moves[i].feed, i > 0);
    EXPECT_EQ(moves[i].tool, 0);
    EXPECT_EQ(moves[i].start.x, from.x);
    EXPECT_EQ(moves[i].start.y, from.y);
    EXPECT_EQ(moves[i].start.z, from.z);
    const std::vector<CanonPoint> points = posting_test::CanonChordPoints(moves[i], 0.01);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, ends[i].x);
    EXPECT_EQ(points[0].y, ends[i].y);
    EXPECT_EQ(points[0].z, ends[i].z);
    from = moves[i].end;
  }
}

// In G7 the interpreter takes X as a diameter and reports the radius: the
// lathe reading keeps it, Z axial and X radial.
TEST(Rs274CanonReader, TheLatheReadingKeepsTheRadiusTheInterpreterGives) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<CanonMove> moves =
      CanonOfProgram("G18 G7 G21 G90 G94\nG0 X30 Z2\nG1 Z-10 F100\nG2 X40 Z-15 I5 K0\nM2\n");
  ASSERT_EQ(moves.size(), 3u);
  const posting_test::LathePoint feed = posting_test::LatheReading(moves[1].end);
  EXPECT_DOUBLE_EQ(feed.radial, 15);
  EXPECT_DOUBLE_EQ(feed.axial, -10);
  ASSERT_TRUE(moves[2].arc);
  const posting_test::LathePoint centre = posting_test::LatheReading(moves[2].centre);
  EXPECT_DOUBLE_EQ(centre.radial, 20);
  EXPECT_DOUBLE_EQ(centre.axial, -10);
  const posting_test::LathePoint end = posting_test::LatheReading(moves[2].end);
  EXPECT_DOUBLE_EQ(end.radial, 20);
  EXPECT_DOUBLE_EQ(end.axial, -15);
}

}  // namespace
