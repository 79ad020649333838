// The rotary statements of the text writer: ROT4AXIS, 5AXANGS and ROT5AXIS
// for a tool frame, GOTO4AX and GOTO5AX for a move with a tool axis, and the
// ROTAXIS records computed the same way; their angles must turn the machine
// onto the tool axis, and angles outside the axis ranges are reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "cls/ClsTextWrite.h"
#include "tools/MachineMotion.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/machine_kinematics.h"

namespace {

using machine_test::MachineSetup;

// The solver's angles are radians, while statements and ROTAXIS records carry degrees; multiplying
// by this gives radians, dividing gives degrees.
constexpr double kDeg = M_PI / 180.0;

// A frame at the origin with its Z along the given vector. Mat3FromZAxis settles X and Y, so the
// tests rely on Z alone.
CvFrame_t ToolFrame(const Vec3_t& z) {
  CvFrame_t f{};
  EXPECT_EQ(Mat3FromZAxis(&z, &f.axes), ERR_OK);
  return f;
}

// The numbers after the slash of a statement.
std::vector<double> Numbers(const std::string& line) {
  std::vector<double> out;
  size_t p = line.find('/');
  // Steps from the slash to each following comma and keeps the fields that parse as numbers. Words
  // such as CCLW are skipped, so ROT4AXIS/30.0,CCLW gives just 30, and digits in the keyword
  // before the slash are not read.
  while (p != std::string::npos) {
    const char* start = line.c_str() + p + 1;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end != start) out.push_back(v);
    p = line.find(',', p + 1);
  }
  return out;
}

// A tool axis tilted by the angle about X.
Vec3_t TiltedAboutX(double degrees) { return {0, -std::sin(degrees * kDeg), std::cos(degrees * kDeg)}; }

// A table turning about X, with its limits in degrees. Tilts about X are what this single axis can
// follow.
MachinePtr FourAxisTable(double minDeg, double maxDeg) {
  MachinePtr m = machine_test::MakeMachine({"4-axis table X", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0},
                                            {0, 1, 0}, 0});
  // The range type has to be set along with the two limits, so that they take the place of the
  // default range.
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = minDeg;
  m->axis1MaxDeg = maxDeg;
  return m;
}

// A table on a table, about X and Y. Both ranges start at 0, so a small maximum leaves a narrow
// window that a test can make an axis miss on purpose.
MachinePtr TableTable(double max1, double max2) {
  MachinePtr m = machine_test::MakeMachine({"table-table X,Y", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0},
                                            {0, 1, 0}, 0});
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = 0;
  m->axis1MaxDeg = max1;
  m->axis2RangeType = MACHINE_RANGE_LIMITS;
  m->axis2MinDeg = 0;
  m->axis2MaxDeg = max2;
  return m;
}

TEST(ClsRotaryText, FourAxisAngleTurnsTheTableOntoTheToolAxis) {
  MachinePtr m = FourAxisTable(0, 360);
  // A known starting angle fixes the direction word checked below, as it depends on where the
  // table stood before.
  MachineSetLastAngles(m.get(), 0, 0);
  const Vec3_t t = TiltedAboutX(30);
  const CvFrame_t frame = ToolFrame(t);
  double angle = -1;
  ErrorKind rc = ERR_FAILED;
  // The lambda stores the result code as well as returning it, so the test can check the code and
  // the text of one call.
  const std::string text = WrittenText([&](FILE* f) { return rc = ClsWriteRot4Axis(f, m.get(), &frame, &angle); });
  EXPECT_EQ(rc, ERR_OK);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ROT4AXIS/", 0), 0u);
  const std::vector<double> v = Numbers(lines[0]);
  ASSERT_EQ(v.size(), 1u);
  // The statement is rounded to six decimals of a degree, hence the wider tolerance; the unrounded
  // angle is held to 1e-9 below.
  EXPECT_NEAR(v[0] * kDeg, angle, 1e-6);
  // Checks that the angle really carries the tool axis to the machine's instead of comparing with
  // 30, so the test does not depend on the sign convention.
  EXPECT_LT(machine_test::ReachResidual(*m, t, angle, 0), 1e-9);
  // The writer leaves its angle in the machine, and the next statement measures its turn from
  // there.
  EXPECT_EQ(m->lastAngle1, angle);
  // The table turned counter-clockwise from 0 to reach it, or clockwise.
  const std::string word = lines[0].substr(lines[0].rfind(',') + 1);
  // The turn takes the short way: from 0 an angle of 30 is counter-clockwise, while 330 is reached
  // by 30 degrees clockwise.
  EXPECT_EQ(word, angle < M_PI ? "CCLW" : "CLW");
  // The same frame again: no turn.
  const std::string again = WrittenText([&](FILE* f) { return ClsWriteRot4Axis(f, m.get(), &frame, &angle); });
  EXPECT_EQ(again.substr(again.rfind(',')), ",NONE\n");
}

TEST(ClsRotaryText, FourAxisAngleOutOfRangeIsReportedAndWritten) {
  // A tilt of 45 degrees about X cannot be met between 0 and 10 degrees. The limit is reported
  // through the result code, yet the statement is still written.
  MachinePtr m = FourAxisTable(0, 10);
  const CvFrame_t frame = ToolFrame(TiltedAboutX(45));
  double angle = 0;
  ErrorKind rc = ERR_OK;
  const std::string text = WrittenText([&](FILE* f) { return rc = ClsWriteRot4Axis(f, m.get(), &frame, &angle); });
  EXPECT_EQ(rc, CLS_ERR_ROTARY_FIRST);
  EXPECT_EQ(text.rfind("ROT4AXIS/", 0), 0u);
  // Without a stream only the machine follows.
  MachineSetLastAngles(m.get(), -DBL_MAX, -DBL_MAX);
  EXPECT_EQ(ClsWriteRot4Axis(nullptr, m.get(), &frame, &angle), CLS_ERR_ROTARY_FIRST);
  EXPECT_EQ(m->lastAngle1, angle);
  // A 5-axis machine has no four-axis statement.
  MachinePtr five = TableTable(360, 360);
  EXPECT_EQ(ClsWriteRot4Axis(nullptr, five.get(), &frame, &angle), ERR_BAD_ARG);
}

TEST(ClsRotaryText, FiveAxisResultsByTheAxisThatLeftItsRange) {
  // The axis leans in both X and Y, so both tables have to turn, and a maximum of half a degree is
  // too small for either.
  const Vec3_t t = machine_test::Unit({0.3, -0.4, 0.8});
  const CvFrame_t frame = ToolFrame(t);
  // The status is a set of bits: 32 for the first axis, 64 for the second, and 32 + 64 = 96 when
  // both leave their range.
  const struct {
    double max1, max2;
    ErrorKind rc;
    int32_t status;
  } cases[] = {
      {360, 360, ERR_OK, 0},
      {0.5, 360, CLS_ERR_ROTARY_FIRST, 32},
      {360, 0.5, CLS_ERR_ROTARY_SECOND, 64},
      {0.5, 0.5, CLS_ERR_ROTARY_BOTH, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max1) + " " + std::to_string(c.max2));
    MachinePtr m = TableTable(c.max1, c.max2);
    double a1 = 0, a2 = 0;
    ErrorKind rc = ERR_FAILED;
    const std::vector<std::string> lines =
        Lines(WrittenText([&](FILE* f) { return rc = ClsWriteRot5Axis(f, m.get(), &frame, &a1, &a2); }));
    EXPECT_EQ(rc, c.rc);
    // The two 5AXANGS lines and the ROT5AXIS line are written in the failing rows too, so a limit
    // error does not shorten the output.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("5AXANGS0/AAXIS,", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("5AXANGS1/AAXIS,", 0), 0u) << lines[1];
    EXPECT_NE(lines[0].find(",BAXIS,"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2].rfind("ROT5AXIS/", 0), 0u);
    const std::vector<double> v = Numbers(lines[2]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0] * kDeg, a1, 1e-6);
    EXPECT_NEAR(v[1] * kDeg, a2, 1e-6);
    // Reaching the tool axis is asked for just in the row without a limit error.
    if (c.rc == ERR_OK) {
      EXPECT_LT(machine_test::ReachResidual(*m, t, a1, a2), 1e-9);
    }
    EXPECT_EQ(m->lastAngle1, a1);
    EXPECT_EQ(m->lastAngle2, a2);

    // The ROTAXIS record of the same frame carries the result as its status.
    MachinePtr again = TableTable(c.max1, c.max2);
    ClsDocPtr doc = NewDoc();
    double b1 = 0, b2 = 0;
    // Adding the record succeeds even when an axis is out of range; the outcome goes into the
    // status. A fresh machine is used because m already remembers the angles of the writer, and
    // the two results must start from the same state to be comparable.
    ASSERT_EQ(ClsAddRotAxisFromFrame5(again.get(), &frame, &b1, &b2, doc.get()), ERR_OK);
    const auto* r = static_cast<const ClsRotAxis_t*>(doc->records->payload);
    EXPECT_EQ(r->secondary, 1);
    EXPECT_EQ(r->status, c.status);
    // The record holds degrees, while the writer handed back radians.
    EXPECT_NEAR(r->primaryAngle, a1 / kDeg, 1e-9);
    EXPECT_NEAR(r->secondaryAngle, a2 / kDeg, 1e-9);
  }
}

TEST(ClsRotaryText, TiltBeyondTheNutatingHeadIsReported) {
  MachinePtr m = machine_test::MakeMachine(
      {"nutating head", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {0, 1, 0}, 30});
  // The head reaches tool axes with z at least -cos 60 = -0.5.
  const Vec3_t reachable = machine_test::Unit({1, 0, -0.2});
  const Vec3_t beyond = machine_test::Unit({1, 0, -0.9});
  double a1 = 0, a2 = 0;
  CvFrame_t frame = ToolFrame(reachable);
  // With a null stream the angles are still solved and the result code still returned, so the
  // reach can be tested without any text.
  EXPECT_EQ(ClsWriteRot5Axis(nullptr, m.get(), &frame, &a1, &a2), ERR_OK);
  frame = ToolFrame(beyond);
  EXPECT_EQ(ClsWriteRot5Axis(nullptr, m.get(), &frame, &a1, &a2), CLS_ERR_ROTARY_TILT);
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddRotAxisFromFrame5(m.get(), &frame, &a1, &a2, doc.get()), ERR_OK);
  // This is the value that the second axis gives when it leaves its range, so the status alone
  // does not tell the two cases apart; the writer's result code does.
  EXPECT_EQ(static_cast<const ClsRotAxis_t*>(doc->records->payload)->status, 64);
}

TEST(ClsRotaryText, FourAxisRotAxisRecord) {
  // The same narrow range and 45 degree tilt as in the writer's test, so the record has to carry
  // the first-axis bit, 32.
  MachinePtr m = FourAxisTable(0, 10);
  ClsDocPtr doc = NewDoc();
  const CvFrame_t frame = ToolFrame(TiltedAboutX(45));
  double angle = 0;
  ASSERT_EQ(ClsAddRotAxisFromFrame4(m.get(), &frame, &angle, doc.get()), ERR_OK);
  const auto* r = static_cast<const ClsRotAxis_t*>(doc->records->payload);
  // A four-axis solution marks the record as having no secondary axis, so just the primary angle
  // counts.
  EXPECT_EQ(r->secondary, 0);
  EXPECT_EQ(r->status, 32);
  EXPECT_NEAR(r->primaryAngle, angle / kDeg, 1e-9);
  EXPECT_EQ(ClsAddRotAxisFromFrame4(m.get(), &frame, &angle, nullptr), ERR_BAD_ARG);
}

TEST(ClsRotaryText, GotoFourAxisContinuesTheAngleAndGivesTheMachinePoint) {
  // Two full turns either way leave the angle room to continue from the last one without meeting a
  // limit.
  MachinePtr m = FourAxisTable(-720, 720);
  // Makes the writer turn the point with the table, so that it differs from the programmed one.
  m->outputInMachineFrame = 1;
  MachineSetLastAngles(m.get(), 0, 0);
  const CvFrame_t docFrame = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // The machine is not reset between the rounds: the move at 20 degrees starts from the angle that
  // the move at 10 degrees left behind.
  for (double degrees : {10.0, 20.0}) {
    const Vec3_t t = TiltedAboutX(degrees);
    Vec3_t point = {1, 2, 3};
    // The call overwrites the point with its machine coordinates, so the programmed one is kept
    // for the distance check.
    const Vec3_t before = point;
    double angle = 0;
    ErrorKind rc = ERR_FAILED;
    const std::string line = WrittenText(
        [&](FILE* f) { return rc = ClsWriteGoto4Ax(f, m.get(), &t, &docFrame, &angle, 0.0, &point); });
    EXPECT_EQ(rc, ERR_OK);
    EXPECT_EQ(line.rfind("GOTO4AX/", 0), 0u) << line;
    const std::vector<double> v = Numbers(line);
    // Three coordinates and one angle in degrees.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], point.x, 1e-6);
    EXPECT_NEAR(v[1], point.y, 1e-6);
    EXPECT_NEAR(v[2], point.z, 1e-6);
    EXPECT_NEAR(v[3] * kDeg, angle, 1e-6);
    EXPECT_LT(machine_test::ReachResidual(*m, t, angle, 0), 1e-9);
    // The table turns the part: the point keeps its distance from the axis.
    EXPECT_NEAR(std::hypot(point.y, point.z), std::hypot(before.y, before.z), 1e-9);
    EXPECT_NEAR(point.x, before.x, 1e-9);
  }
}

TEST(ClsRotaryText, GotoFiveAxisPicksTheSolutionNearTheLastAngles) {
  MachinePtr m = TableTable(360, 360);
  // The default range replaces the limits that TableTable set, which started at 0 and would have
  // kept small negative turns out.
  m->axis1RangeType = m->axis2RangeType = MACHINE_RANGE_DEFAULT;
  // The start at zero is what the nearest solution is measured from.
  MachineSetLastAngles(m.get(), 0, 0);
  const CvFrame_t docFrame = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  const Vec3_t t = machine_test::Unit({0.1, -0.2, 1});
  Vec3_t point = {1, 2, 3};
  double first[2], second[2];
  ErrorKind rc = ERR_FAILED;
  const std::string line = WrittenText(
      [&](FILE* f) { return rc = ClsWriteGoto5Ax(f, m.get(), &t, &docFrame, first, second, 0.0, &point); });
  EXPECT_EQ(rc, ERR_OK);
  // The machine-frame output is not switched on here, so the point is written as it was
  // programmed.
  EXPECT_EQ(line.rfind("GOTO5AX/1.000000,2.000000,3.000000,", 0), 0u) << line;
  const std::vector<double> v = Numbers(line);
  ASSERT_EQ(v.size(), 5u);
  // The angles are read back from the rounded text, so the tolerance is wider than for angles
  // taken straight from a call.
  EXPECT_LT(machine_test::ReachResidual(*m, t, v[3] * kDeg, v[4] * kDeg), 1e-6);
  // A small tilt from the start is reached by small turns.
  EXPECT_LT(std::fabs(v[3]), 30.0);
  EXPECT_LT(std::fabs(v[4]), 30.0);
  EXPECT_NEAR(m->lastAngle1, v[3] * kDeg, 1e-6);
}

TEST(ClsRotaryText, WriterTurnsToolAxisMovesIntoRotaryStatementsOnMultiAxisMachines) {
  ClsOperationFixture op;
  // With the document's axes equal to the machine's, the tilt comes from the move's own tool axis.
  op.doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const Vec3_t p = {1, 2, 3};
  const Vec3_t t = TiltedAboutX(15);
  ASSERT_EQ(ClsAddGotoAxis(&p, &t, op.doc.get()), ERR_OK);
  MachinePtr four = FourAxisTable(-360, 360);
  std::string text = WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, four.get(), 0, 0, 0, nullptr, nullptr, &op.mop, f); });
  // The move is the document's sole record, so its statement is the last line, whatever the writer
  // puts before it.
  EXPECT_EQ(Lines(text).back().rfind("GOTO4AX/", 0), 0u) << text;
  MachinePtr five = TableTable(360, 360);
  text = WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, five.get(), 0, 0, 0, nullptr, nullptr, &op.mop, f); });
  EXPECT_EQ(Lines(text).back().rfind("GOTO5AX/", 0), 0u) << text;
  // The plain-tool-axis flag keeps the six-value statement.
  text = WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, five.get(), 1, 0, 0, nullptr, nullptr, &op.mop, f); });
  // The same machine and record as before with the fifth argument set to 1: the tool axis is
  // written as a vector and not solved into angles.
  EXPECT_EQ(Lines(text).back().rfind("GOTO/1.000000,2.000000,3.000000,", 0), 0u) << text;
}

}  // namespace

namespace {

TEST(ClsRotaryText, MovesOfATiltedFrameAreWrittenInMachineCoordinates) {
  ClsOperationFixture op;
  // The frame's Z axis lies along -Y: the table turns the part a quarter turn.
  op.doc->axes = Mat3_t{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
  const Vec3_t p = {1, 2, 3};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, op.doc.get()), ERR_OK);
  const Vec3_t centre = {0, 0, 0}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddCircleCentre(&centre, &axis, 2, op.doc.get(), nullptr), ERR_OK);
  MachinePtr m = FourAxisTable(-360, 360);
  m->outputInMachineFrame = 1;
  const std::vector<std::string> lines = Lines(WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, m.get(), 0, 0, 0, nullptr, nullptr, &op.mop, f); }));
  ASSERT_GE(lines.size(), 2u);
  // The writer's angle turns the frame's Z axis onto the machine's.
  const Vec3_t frameZ = {0, -1, 0};
  // The angle is the one that writing the text left in the machine, so the text has to be written
  // before this check and before the expected points are computed.
  EXPECT_LT(machine_test::ReachResidual(*m, frameZ, m->lastAngle1, 0), 1e-9);
  const CvFrame_t docFrame = {op.doc->origin, op.doc->axes};
  // The transform changes both arguments in place. The up vector is needed for the call, but its
  // result is not compared.
  Vec3_t expected = p, up = {0, 0, 1};
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &docFrame, 0.0, m->lastAngle1, &expected, &up), ERR_OK);
  // The document ends with a goto and a circle, so the move is the last line but one.
  const std::vector<double> g = Numbers(lines[lines.size() - 2]);
  ASSERT_EQ(g.size(), 3u) << lines[lines.size() - 2];
  EXPECT_NEAR(g[0], expected.x, 1e-6);
  EXPECT_NEAR(g[1], expected.y, 1e-6);
  EXPECT_NEAR(g[2], expected.z, 1e-6);
  // The part point turned with the table stays as far from the axis.
  EXPECT_NEAR(std::hypot(g[1], g[2]), std::hypot(2.0, 3.0), 1e-6);
  // The circle goes through the same transform and angle as the move, because an axis left
  // unturned would put the arc in the wrong plane.
  Vec3_t c = centre, a = axis;
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &docFrame, 0.0, m->lastAngle1, &c, &a), ERR_OK);
  const std::vector<double> circle = Numbers(lines.back());
  // Centre, axis and radius: 3 + 3 + 1 values. Turning the table changes the axis but not the
  // radius of 2.
  ASSERT_EQ(circle.size(), 7u) << lines.back();
  EXPECT_NEAR(circle[3], a.x, 1e-6);
  EXPECT_NEAR(circle[4], a.y, 1e-6);
  EXPECT_NEAR(circle[5], a.z, 1e-6);
  EXPECT_NEAR(circle[6], 2, 1e-12);
  // Without the machine frame the points stay in the document's frame.
  m->outputInMachineFrame = 0;
  // The index comes from the first run, so the check relies on both runs writing the same number
  // of lines.
  EXPECT_EQ(Lines(WrittenText([&](FILE* f) {
              return ClsWriteText(1, 1, 0, m.get(), 0, 0, 0, nullptr, nullptr, &op.mop, f);
            }))[lines.size() - 2],
            "GOTO/1.000000,2.000000,3.000000");
}

TEST(ClsRotaryText, ToolChangePointOfAFiveAxisMachine) {
  MachinePtr m = TableTable(360, 360);
  // Distinct numbers in the two points show at once if the writer swaps them. The direction in
  // ROTAXS is the X axis that TableTable gives the first table.
  m->toolChangePoint = {1, 2, 3};
  m->axis1Centre = {4, 5, 6};
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteToolChangePoint(f, m.get()); }),
            "TLCHPT/1.000000,2.000000,3.000000\nMACHINE/2\nROTCTR/4.000000,5.000000,6.000000\n"
            "ROTAXS/1.000000,0.000000,0.000000\n");
}

TEST(ClsRotaryText, AToolAxisOutOfTheMachinesReachIsReported) {
  MachinePtr m = machine_test::MakeMachine(
      {"table-head X,Z", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 0, 1}, 0});
  // Almost along X, which a turn about X cannot bring Z onto. The next vector has no X part, so a
  // turn about X alone reaches it.
  const Vec3_t beyond = machine_test::Unit({0.994, -0.042, -0.098});
  const Vec3_t reachable = machine_test::Unit({0, 0.6, 0.8});
  double a1 = 0, a2 = 0;
  CvFrame_t frame = ToolFrame(reachable);
  EXPECT_EQ(ClsWriteRot5Axis(nullptr, m.get(), &frame, &a1, &a2), ERR_OK);
  frame = ToolFrame(beyond);
  // No pair of angles exists here, which has a code of its own, apart from an angle that exists
  // but lies outside its range.
  EXPECT_EQ(ClsWriteRot5Axis(nullptr, m.get(), &frame, &a1, &a2), CLS_ERR_ROTARY_REACH);
  ClsDocPtr doc = NewDoc();
  // As with range errors, the record is still added, and the failure has to be read from its
  // status.
  ASSERT_EQ(ClsAddRotAxisFromFrame5(m.get(), &frame, &a1, &a2, doc.get()), ERR_OK);
  const auto* r = static_cast<const ClsRotAxis_t*>(doc->records->payload);
  EXPECT_NE(r->status, 0);
}

}  // namespace
