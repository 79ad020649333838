/*
 * Checks the exact text written for a machine controller from a document's records: spindle and
 * feed statements, plain moves, drilling cycles, rotary table angles and multi-axis moves. A test
 * fills the document and the feeds, then compares the written text with the expected one. The last
 * feed and spindle speed live in the fixture and are handed over by pointer, so they carry on from
 * one Write() to the next, and a test that wants a statement again has to reset them. In metric
 * output a feed is divided by 60, so 600 becomes V10.
 */
#include "cls/ClsMachineOut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_writer.h"

namespace {

struct MachineCommands : ::testing::Test, ClsOperationFixture {
  // No feed in these tests is -1, so the first one counts as changed and gets written.
  double lastFeed = -1;
  double lastSpindle = 8000;  // the fixture's speed: no spindle statement
  int32_t metric = 1;
  double scale = 1;
  Machine_t* machine = nullptr;

  // The members are read when the call runs, so a test can change metric, scale, feeds or machine
  // between two writes of the same document.
  std::string Write(ErrorKind* rc = nullptr) {
    return WrittenText(
        [&](FILE* f) {
          return ClsWriteMachineCommands(0, &mop, nullptr, doc.get(), metric, scale, mop.feeds, &lastFeed,
                                         &lastSpindle, machine, f);
        },
        rc);
  }
  void Goto(double x, double y, double z) {
    const Vec3_t p = {x, y, z};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  }
  void Fedrat(double value) { ASSERT_EQ(ClsAddFedrat(u"MMPM", value, doc.get()), ERR_OK); }
  // Both lengths are measured from the points that follow: a point at z 0 with depth 3 and
  // clearance 2 is drilled from the R plane at 2 down to -3.
  void DrillCycle(double depth, double clearance) {
    ASSERT_EQ(ClsAddCycle(100, 1, 0, depth, 0, 0, clearance, 0, 0, 0, doc.get()), ERR_OK);
  }
};

TEST_F(MachineCommands, SpindleClassesAndRepeatedSpeeds) {
  // A bound belongs to the lower class: 3000 is still 0 and 3000.5 already 1. The sign is dropped,
  // so -12000 falls in the class of 12000.
  const struct {
    double speed;
    int32_t cls;
  } cases[] = {{0, 0},      {3000, 0},     {3000.5, 1},   {3600, 1},   {4700, 2},   {5200, 3},
               {5800, 4},   {6400, 5},     {7000, 6},     {7500, 7},   {7800, 8},   {8400, 9},
               {9000, 10},  {9600, 11},    {10200, 12},   {10800, 13}, {11400, 14}, {12000, 15},
               {-12000, 15}};
  for (const auto& c : cases) EXPECT_EQ(ClsSpindleClass(c.speed), c.cls) << c.speed;

  for (double speed : {3000.0, 3000.5, 11400.0, 12000.0}) {
    // Without this reset 3000.5 would write nothing after 3000, since a speed with the same
    // integer part counts as unchanged.
    lastSpindle = 0;
    feeds.spindleSpeed = speed;
    EXPECT_EQ(Write(), "!RC" + std::to_string(ClsSpindleClass(speed)) + ";\n") << speed;
    EXPECT_EQ(lastSpindle, speed);
    EXPECT_EQ(Write(), "") << "the same speed again";
  }
  feeds.spindleSpeed = 12000.7;  // the same integer part
  EXPECT_EQ(Write(), "");
  feeds.spindleSpeed = 3000.5;  // a new integer part, whatever the class
  EXPECT_EQ(Write(), "!RC1;\n");
}

TEST_F(MachineCommands, FeedsInTheControllersUnit) {
  Fedrat(600);
  EXPECT_EQ(Write(), "V10;F10;\n");
  lastFeed = -1;
  // With metric 0 the feed is also multiplied by 25.4: 600 * 25.4 / 60 = 254. lastFeed keeps the
  // unconverted 600.
  metric = 0;
  EXPECT_EQ(Write(), "V254;F254;\n");
  EXPECT_EQ(lastFeed, 600);
  // The earlier record stays in the document, so the next write meets 600 first and 600.4 second.
  Fedrat(600.4);
  lastFeed = -1;
  EXPECT_EQ(Write(), "V254;F254;\n") << "600.4 after 600 writes nothing";
}

TEST_F(MachineCommands, LinearMoveScaledToIntegers) {
  scale = 100;
  Goto(1.5, 2.25, -0.5);
  EXPECT_EQ(Write(), "Z150,225,-50;\n");
}

TEST_F(MachineCommands, CoordinatesRoundToTheNearestUnit) {
  // A centre computed as 92.99999... is 93, not 92; halves go away from zero.
  const struct {
    // 0.0015 at scale 1000 is 1.5 and becomes 2, where cutting off would give 1; -2.49 becomes -2,
    // where rounding down would give -3.
    double value, scale;
    int32_t written;
  } cases[] = {{92.99999999999, 1, 93}, {93.4999, 1, 93},  {93.5, 1, 94},   {-0.5, 1, -1},
               {-2.49, 1, -2},          {0.0015, 1000, 2}, {1.9999, 10, 20}, {-92.99999999999, 1, -93}};
  for (const auto& c : cases) {
    ClsDocument_t* made = nullptr;
    ASSERT_EQ(ClsCreate(&made), ERR_OK);
    doc.reset(made);
    // reset() has freed the former document, so the operation must point at the new one before
    // Write() runs.
    mop.cl = made;
    scale = c.scale;
    Goto(c.value, 0, 0);
    const std::string v = std::to_string(c.written);
    EXPECT_EQ(Write(), "Z" + v + ",0,0;\n") << c.value << " x " << c.scale;
  }
}

TEST_F(MachineCommands, AfterAHoleTheToolRisesBeforeItCrosses) {
  // A cycle ends at the hole's R plane: the next move over to another place
  // first rises there, crosses at the higher of the two heights and then
  // comes down, so that it cuts no corner through the part beside the hole.
  const struct {
    Vec3_t next;
    const char* moves;
  } cases[] = {
      {{50, 20, 40}, "Z10,20,40;\nZ50,20,40;\n"},  // up over the hole, then across
      {{50, 20, 3}, "Z50,20,7;\nZ50,20,3;\n"},    // across at R, then down
      {{10, 20, 40}, "Z10,20,40;\n"},              // straight up the hole's own axis
      {{50, 20, 7}, "Z50,20,7;\n"},                // across at the R plane itself
  };
  for (const auto& c : cases) {
    ClsDocument_t* made = nullptr;
    ASSERT_EQ(ClsCreate(&made), ERR_OK);
    doc.reset(made);
    mop.cl = made;
    // With the last feed and the transfer feed both 0, no feed statement comes ahead of the R
    // plane; the drilling stroke still writes its V0;F0.
    lastFeed = feeds.transferFeed = feeds.cutFeed = 0;
    Goto(10, 20, 30);
    DrillCycle(8, 2);
    Goto(10, 20, 5);
    ASSERT_EQ(ClsAddCommand(u"CYCLE", u"OFF", doc.get()), ERR_OK);
    Goto(c.next.x, c.next.y, c.next.z);
    Goto(c.next.x + 5, c.next.y, c.next.z);  // an ordinary move after it stays as it is
    // The point at z 5 with clearance 2 and depth 8 puts the R plane at 7 and the bottom at -3,
    // and the tool is back at 7 when the next move starts.
    const std::string holes = "Z10,20,30;\nZ10,20,7\nV0;F0\nZ10,20,-3\nZ10,20,7\n";
    const std::string after = "Z" + std::to_string(static_cast<int>(c.next.x + 5)) + ",20," +
                              std::to_string(static_cast<int>(c.next.z)) + ";\n";
    EXPECT_EQ(Write(), holes + c.moves + after) << c.next.x << "," << c.next.z;
  }
}

TEST_F(MachineCommands, AbsurdCoordinatesSaturateInsteadOfOverflowing) {
  // The scaled values lie far outside 32 bits, and C++ leaves the conversion of such a double to
  // an integer undefined, so the limits have to be applied before converting. NaN lies near
  // neither limit and is written as 0.
  scale = 1e6;
  Goto(1e300, -1e300, NAN);
  EXPECT_EQ(Write(), "Z2147483647,-2147483648,0;\n");
}

TEST_F(MachineCommands, DrillingCycleOverTwoHolesAtOneXY) {
  feeds.transferFeed = 1200;
  feeds.cutFeed = 300;
  Goto(10, 20, 5);
  DrillCycle(3, 2);
  Goto(10, 20, 0);
  // The heights follow each hole's own point: z -1 gives an R plane at 1 and a bottom at -4. XY
  // stays the same, so no crossing move is written.
  Goto(10, 20, -1);
  ASSERT_EQ(ClsAddCommand(u"CYCLE", u"OFF", doc.get()), ERR_OK);
  Goto(10, 20, 10);
  EXPECT_EQ(Write(), "Z10,20,5;\n"
                     "V20;F20\nZ10,20,2\nV5;F5\nZ10,20,-3\nZ10,20,2\n"
                     "V20;F20\nZ10,20,1\nV5;F5\nZ10,20,-4\nZ10,20,1\n"
                     "Z10,20,10;\n");
}

TEST_F(MachineCommands, CycleMovesToEachNewHoleAtTheLastHeight) {
  feeds.transferFeed = 1200;
  feeds.cutFeed = 300;
  DrillCycle(3, 2);
  Goto(10, 20, 0);
  // Z30,20,2 is expected twice for this hole: once for crossing at height 2, where the first hole
  // ended, and once for its own R plane at 0 + 2.
  Goto(30, 20, 0);
  ASSERT_EQ(ClsAddCycle(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, doc.get()), ERR_OK);  // CYCLE/OFF as read from text
  // The cutting feed of the first hole makes the transfer feed due again.
  EXPECT_EQ(Write(), "V20;F20\nZ10,20,0\nZ10,20,2\nV5;F5\nZ10,20,-3\nZ10,20,2\n"
                     "V20;F20\nZ30,20,2\nZ30,20,2\nV5;F5\nZ30,20,-3\nZ30,20,2\n");
}

TEST_F(MachineCommands, CycleWithoutCycleOffGoesOnAfterItsLastHole) {
  feeds.transferFeed = 1200;
  feeds.cutFeed = 300;
  DrillCycle(3, 2);
  Goto(10, 20, 0);
  ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_RETRACT, doc.get()), ERR_OK);
  Goto(10, 20, 0);  // another hole
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"END", doc.get()), ERR_OK);
  // The RETRACT marker inside the cycle writes no feed; this one would show as V50;F50.
  feeds.retractFeed = 3000;
  const std::string text = Write();
  EXPECT_EQ(text, "V20;F20\nZ10,20,0\nZ10,20,2\nV5;F5\nZ10,20,-3\nZ10,20,2\n"
                  "V20;F20\nZ10,20,2\nV5;F5\nZ10,20,-3\nZ10,20,2\n");
  // No hole comes again as a plain move.
  EXPECT_EQ(text.find(";\n"), std::string::npos);
}

TEST_F(MachineCommands, MarkerFeeds) {
  const struct {
    int32_t kind;
    double transfer;
    int32_t rapidTransfer;
    const char* text;
  } cases[] = {
      {CLS_MOVE_TRANSFER, 0, 0, "V2;F2;\n"},       // plunge feed 120
      {CLS_MOVE_TRANSFER, 1800, 0, "V30;F30;\n"},  // transfer feed
      {CLS_MOVE_TRANSFER, 1800, 1, "V2;F2;\n"},    // rapid transfer: plunge feed
      {CLS_MOVE_CUT, 0, 0, "V10;F10;\n"},
      {CLS_MOVE_ENGAGE, 0, 0, "V3;F3;\n"},
      {CLS_MOVE_RETRACT, 0, 0, "V4;F4;\n"},
      {CLS_MOVE_APPROACH, 0, 0, "V5;F5;\n"},
      {CLS_MOVE_DEPART, 0, 0, "V6;F6;\n"},
      {CLS_MOVE_FEEDFACTOR_CUT, 0, 0, "V5;F5;\n"},  // 50 percent
  };
  // The values are chosen so that the text tells which feed was picked: 120 gives V2, 600 V10, 180
  // V3, 240 V4, 360 V6. Only V5 has two sources, the approach feed 300 and 50 percent of the cut
  // feed 600.
  feeds.plungeFeed = 120;
  feeds.cutFeed = 600;
  feeds.engageFeed = 180;
  feeds.retractFeed = 240;
  feeds.approachFeed = 300;
  feeds.departFeed = 360;
  feeds.feedFactorPercent = 50;
  for (const auto& c : cases) {
    // The document is emptied in place, so mop.cl goes on pointing at it.
    ClsClear(doc.get());
    ASSERT_EQ(ClsAddMoveKindMarker(c.kind, doc.get()), ERR_OK);
    feeds.transferFeed = c.transfer;
    feeds.rapidTransfer = c.rapidTransfer;
    // Makes each row independent of the feed that the row before it left behind.
    lastFeed = -1;
    EXPECT_EQ(Write(), c.text) << c.kind << " " << c.transfer;
  }
  ClsClear(doc.get());
  ASSERT_EQ(ClsAddMarker(CLS_MK_ZLEVEL, doc.get()), ERR_OK);  // no move kind
  EXPECT_EQ(Write(), "");
}

TEST_F(MachineCommands, RotarySpeedBeforeTheFirstTableAngleOnly) {
  // The second member sets the sign: 0 leaves 30 as A30.000, 1 turns 45 into B-45.000. The letter
  // comes from the axis number given to ClsAddRotabl, 0 for A and 1 for B.
  const ClsRotationSettings_t a = {30, 0, 1, 1};
  const ClsRotationSettings_t b = {45, 1, 1, 1};
  const Vec3_t p = {0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(0, &p, &a, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddRotabl(1, &p, &b, doc.get()), ERR_OK);
  metric = 0;
  EXPECT_EQ(Write(), "V200\n!ZE A30.000;\n!ZE B-45.000;\n");
  // The rotary speed is written again on the second Write() of the same document: unlike the feed,
  // it is not remembered between calls.
  metric = 1;
  EXPECT_EQ(Write(), "V85\n!ZE A30.000;\n!ZE B-45.000;\n");
}

TEST_F(MachineCommands, RotarySetupOperationWritesItsTableStatementsOnly) {
  mop.type = 101;
  scale = 10;
  Goto(1, 2, 3);
  const ClsRotationSettings_t abs = {90, 1, 1, 1};
  // With 0 as the last member the angle 15 is not written; the statement reads B0.000.
  const ClsRotationSettings_t inc = {15, 0, 1, 0};
  const Vec3_t p = {0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(0, &p, &abs, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddRotabl(1, &p, &inc, doc.get()), ERR_OK);
  // In an operation of another type this record would write V10;F10; type 101 leaves it out.
  Fedrat(600);
  const std::string expected = "!ZM0;\n!ZEX10Y20Z30;\n!ZE A-90.000;\n!ZEY0;\n!ZE B0.000;\n!ZEX0;\n";
  EXPECT_EQ(Write(), expected);
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteRotaryTableCommands(&mop, doc.get(), scale, f); }), expected);
  // Called directly, the table writer checks the type itself and writes nothing for an ordinary
  // operation.
  mop.type = 1;
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteRotaryTableCommands(&mop, doc.get(), scale, f); }), "");
}

TEST_F(MachineCommands, MultiAxisMovesWriteTheirAngleAndPositionFirst) {
  // The solved position is what gets written, not p: X4 Y5 Z6 rather than X1 Y2 Z3. Angles go in
  // as radians and come out in degrees with one decimal.
  const Vec3_t p = {1, 2, 3}, axis = {0, 0, 1}, solved = {4, 5, 6}, solved2 = {7, 8, 9};
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved, &axis, M_PI / 2, 0, 0, 0, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved2, &axis, M_PI / 4, 0, 0, 0, doc.get()), ERR_OK);
  EXPECT_EQ(Write(), "!ZE A90.0;\n!ZE X4 Y5 Z6;\n!ZE X4 Y5 Z6 A90.0;\n!ZE X7 Y8 Z9 A45.0;\n");
}

TEST_F(MachineCommands, ToolAxisMovesTurnAboutTheRotaryAxis) {
  Machine_t* raw = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_4AXIS, &raw), ERR_OK);
  // m owns the machine and the fixture's member only borrows it, so Write() may use it only while
  // m is in scope.
  MachinePtr m(raw);
  m->axis1Centre = {0, 0, 0};
  m->axis1Direction = {1, 0, 0};
  machine = m.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const Vec3_t p1 = {5, 0, 10}, up = {0, 0, 1};
  // (6, 10, 0) lies 10 from the rotary axis along X, so it is written as Z10 although its own z is
  // 0.
  const Vec3_t p2 = {6, 10, 0}, side = {0, 1, 0};
  ASSERT_EQ(ClsAddGotoAxis(&p1, &up, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoAxis(&p2, &side, doc.get()), ERR_OK);
  // +Y lies three quarter turns about +X from Z: the angle is 2 pi - 3 pi / 2;
  // its distance from the rotary axis is the height.
  EXPECT_EQ(Write(), "!ZE A0.0;\n!ZE X5 Y0 Z10;\n!ZE X5 Z10 A0.0;\n!ZE X6 Z10 A90.0;\n");
  machine = nullptr;
  EXPECT_EQ(Write(), "") << "no machine, no tool-axis moves";
}

TEST_F(MachineCommands, MachineSetupRotatesTypeOneSetupsOnly) {
  Machine_t* raw = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_4AXIS, &raw), ERR_OK);
  MachinePtr m(raw);
  // At scale 100 this becomes Z200, in a statement that is written only when the flag is 1.
  m->toolChangePoint = {0, 0, 2};
  m->axis1Direction = {1, 0, 0};
  MopGroup_t setup{};
  setup.setupType = 1;
  setup.angle = 30;
  // Captures by reference, so the later changes to setup and to the machine's axis take effect in
  // the next call.
  auto write = [&](int32_t flag) {
    return WrittenText([&](FILE* f) { return ClsWriteMachineSetup(m.get(), &setup, 100, flag, f); });
  };
  EXPECT_EQ(write(1), "!ZM0;\n!ZEX0Y0Z200;\n!ZE A30.000;\n!ZEY0;\n");
  EXPECT_EQ(write(0), "!ZM0;\n!ZE A30.000;\n!ZEY0;\n");
  setup.rotaryDirection = 1;
  // An axis along Y changes the letter to B and the closing statement from Y0 to X0; the minus
  // comes from rotaryDirection.
  m->axis1Direction = {0, 1, 0};
  EXPECT_EQ(write(0), "!ZM0;\n!ZE B-30.000;\n!ZEX0;\n");
  // autoAngle puts 0 in place of the 30 degrees, but the sign of the rotary direction stays, hence
  // B-0.000.
  setup.autoAngle = 1;
  EXPECT_EQ(write(0), "!ZM0;\n!ZE B-0.000;\n!ZEX0;\n");
  setup.setupType = 0;
  EXPECT_EQ(write(1), "");
}

TEST_F(MachineCommands, NothingWithoutOperationDocumentOrStreamAndFailuresReported) {
  // Gives the writer something to write, so that an empty result comes from the null argument and
  // the full device really receives text.
  Goto(1, 1, 1);
  EXPECT_EQ(ClsWriteMachineCommands(0, &mop, nullptr, doc.get(), 1, 1, &feeds, &lastFeed, &lastSpindle, nullptr,
                                    nullptr),
            ERR_OK);
  EXPECT_EQ(WrittenText([&](FILE* f) {
              return ClsWriteMachineCommands(0, nullptr, nullptr, doc.get(), 1, 1, &feeds, &lastFeed, &lastSpindle,
                                             nullptr, f);
            }),
            "");
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail, but stdio holds a text this short in its buffer. The error can be
  // returned here, ahead of fclose(), only if the writer flushes the stream first.
  EXPECT_EQ(ClsWriteMachineCommands(0, &mop, nullptr, doc.get(), 1, 1, &feeds, &lastFeed, &lastSpindle, nullptr,
                                    full),
            ERR_WRITE);
  std::fclose(full);
}

}  // namespace
