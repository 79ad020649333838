// The parameter fix-up after loading or editing: derived depths and
// step-downs, the older cut directions, the lead kinds by type and the
// colour commands of the toolpath, as tables.
#include "strategies/MopNormalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "operations/Mop.h"
#include "tools/mtool.h"

namespace {

// Runs MopNormalizeParams on operations built in memory and compares the fields it rewrites with
// tables of expected values. Op creates an operation of the given type and frees it when it goes
// out of scope, and its accessors reach into the milling block that the tests fill with raw input.
// Ball lends a tool by plain pointer, which the tests that use one set back to null before the
// objects die. Fields are mostly seeded with values the fix-up would not produce, so an unchanged
// field can be told from a rewritten one. The last test uses a hole operation, which has no
// milling block.
struct Op {
  Mop_t* m = nullptr;
  explicit Op(int32_t type) {
    MopCreateMilling(type, u"Op", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &m);
  }
  ~Op() { MopFree(&m); }
  MopGlobalParams_t& g() { return m->mill->global; }
  MopEngageRetract_t& e() { return m->mill->engageRetract; }
};

// A ball mill of the radius in a tool wrapper.
struct Ball {
  MTool_t record{};
  Tool_t tool{};
  explicit Ball(double radius) {
    record.kind = TOOL_BALL;
    record.radius = radius;
    record.fluteLength = 20;
    tool.family = TOOL_FAMILY_MILL;
    // The pointer leads into this same object, so a copied Ball would still refer to the record of
    // the original.
    tool.record = &record;
  }
};

TEST(MopNormalize, TwoAxisDepthsFromTopAndBottom) {
  // Depth is top less bottom, 10 - 2 = 8, and a count of 4 makes the step-down 8 / 4 = 2. With
  // either flag off the depth is 0, yet the step-down is still replaced: 0 / 4 gives 0, not the
  // seeded 9.5.
  const struct {
    int32_t useTop, useBottom, stepDownType, stepDownCount;
    double depth, stepDownDist;
  } cases[] = {
      {1, 1, 0, 4, 8, 2},      // 10 down to 2 in four steps
      {1, 0, 0, 4, 0, 0},      // no bottom: nothing derived
      {0, 1, 0, 4, 0, 0},
      {1, 1, 0, 0, 8, 9.5},    // no count: the step-down stays
      {1, 1, 2, 0, 8, 3},      // 30 % of a 10 mm tool
      {1, 1, 1, 4, 8, 9.5},    // a distance stays
  };
  for (int32_t type : {34, 35, 36, 62}) {
    for (const auto& c : cases) {
      Op op(type);
      ASSERT_NE(op.m, nullptr);
      Ball ball(5);
      op.m->tool = &ball.tool;
      op.g().useTop = c.useTop, op.g().top = 10;
      op.g().useBottom = c.useBottom, op.g().bottom = 2;
      op.g().stepDownType = c.stepDownType, op.g().stepDownCount = c.stepDownCount;
      // No row derives 9.5, so a row expecting it shows that the step-down was left alone.
      op.g().stepDownDist = 9.5, op.g().stepDownPercentDia = 30;
      // Seeded non-zero so that the 0 expected below shows the finish depth being cleared.
      op.g().finishDepth = 1;
      MopNormalizeParams(1, op.m);
      EXPECT_EQ(op.g().depth, c.depth) << type;
      EXPECT_EQ(op.g().roughDepth, c.depth) << type;
      EXPECT_EQ(op.g().finishDepth, 0) << type;
      EXPECT_DOUBLE_EQ(op.g().stepDownDist, c.stepDownDist) << type << " " << c.useTop << c.useBottom
                                                            << c.stepDownType;
      // The ball is destroyed before the operation, being declared after it, so the pointer is
      // dropped while both are still alive.
      op.m->tool = nullptr;
    }
  }
  // The pattern kind clears the line mode.
  Op op(34);
  op.g().machineControl = 1;
  op.g().lineMode = 3;
  MopNormalizeParams(1, op.m);
  EXPECT_EQ(op.g().lineMode, 0);
}

TEST(MopNormalize, ProfilePassesOfType35TakeTheStepover) {
  Op op(35);
  Ball ball(5);
  op.m->tool = &ball.tool;
  op.g().stepCount = 3;
  op.g().stepType = 2;  // percent of the diameter
  op.g().stepPercentDia = 40;
  MopNormalizeParams(1, op.m);
  // 40 % of the 10 mm diameter is a spacing of 4, and three passes of it make the width 12.
  EXPECT_DOUBLE_EQ(op.g().profilePassSpacing, 4.0);
  EXPECT_DOUBLE_EQ(op.g().profileWidth, 12.0);
  // One pass, or a stepover the frame refuses: nothing changes.
  Op one(35);
  one.m->tool = &ball.tool;
  // The same stepover with a single pass; the seeded width of 7 must survive.
  one.g().stepCount = 1, one.g().stepType = 2, one.g().stepPercentDia = 40, one.g().profileWidth = 7;
  MopNormalizeParams(1, one.m);
  EXPECT_EQ(one.g().profileWidth, 7);
  Op refused(35);
  refused.m->tool = &ball.tool;
  // Three passes are asked for, but a stepover given as a distance of 0 is refused, so the width
  // again stays 7.
  refused.g().stepCount = 3, refused.g().stepType = 1, refused.g().stepDist = 0, refused.g().profileWidth = 7;
  MopNormalizeParams(1, refused.m);
  EXPECT_EQ(refused.g().profileWidth, 7);
  op.m->tool = one.m->tool = refused.m->tool = nullptr;
}

TEST(MopNormalize, EngravingDepths) {
  // The depth is the sum of both inputs, 3 + 1 = 4. The new step-down is 1 / 2 = 0.5 in the first
  // row and 3 / 3 = 1 in the second; with both counts at zero the old 3 stays.
  const struct {
    int32_t type;
    double stepDownDist, stepDist;
    int32_t stepDownCount, stepCount;
    double depth, newStepDown;
  } cases[] = {
      {41, 3, 1, 0, 2, 4, 0.5},
      {40, 3, 1, 3, 2, 4, 1},
      {41, 3, 1, 0, 0, 4, 3},
  };
  for (const auto& c : cases) {
    Op op(c.type);
    op.g().stepDownDist = c.stepDownDist, op.g().stepDist = c.stepDist;
    op.g().stepDownCount = c.stepDownCount, op.g().stepCount = c.stepCount;
    MopNormalizeParams(1, op.m);
    EXPECT_EQ(op.g().depth, c.depth);
    // Compared with the input, not the field: the old step-down has to reach the rough depth
    // before it is overwritten.
    EXPECT_EQ(op.g().roughDepth, c.stepDownDist);
    EXPECT_EQ(op.g().finishDepth, c.stepDist);
    EXPECT_DOUBLE_EQ(op.g().stepDownDist, c.newStepDown);
  }
}

TEST(MopNormalize, Type102And103AndTheOlderCutDirections) {
  for (int32_t metric : {1, 0}) {
    Op op(102);
    op.g().useTop = op.g().useBottom = 1;
    op.g().top = 5, op.g().bottom = 1;
    MopNormalizeParams(metric, op.m);
    EXPECT_EQ(op.g().useTop, 0);
    EXPECT_EQ(op.g().useBottom, 0);
    EXPECT_EQ(op.g().top, 0);
    EXPECT_EQ(op.g().bottom, 0);
    EXPECT_EQ(op.g().stepDownType, 2);
    EXPECT_EQ(op.g().stepDownPercentDia, 50);
    // The only result here that depends on the unit flag.
    EXPECT_EQ(op.g().stepDownDist, metric != 0 ? 2.5 : 0.25);
  }
  Op op103(103);
  op103.g().stepDownSwitch = 4;
  MopNormalizeParams(1, op103.m);
  EXPECT_EQ(op103.g().stepDownSwitch, 0);

  // Directions 0 to 3 pack two choices. The new direction is the old one halved, rounding down;
  // the new cut type is the remainder if the old cut type was 1, otherwise 2. So (3, 1) gives (1,
  // 1) and (3, 2) gives (1, 2). Directions outside that range, here 4 and -1, leave both fields
  // alone.
  const struct {
    int32_t direction, cutType;
    int32_t newDirection, newCutType;
  } cuts[] = {{0, 1, 0, 0}, {0, 0, 0, 2}, {1, 1, 0, 1}, {1, 3, 0, 2}, {2, 1, 1, 0},
              {2, 0, 1, 2}, {3, 1, 1, 1}, {3, 2, 1, 2}, {4, 1, 4, 1}, {-1, 0, -1, 0}};
  for (int32_t type : {3, 10, 21, 46}) {
    for (const auto& c : cuts) {
      // A fresh operation per case matters, since old and new codes overlap: (1, 1) becomes (0,
      // 1), which is itself an input that becomes (0, 0).
      Op op(type);
      op.g().cutDirection = c.direction, op.g().cutType = c.cutType;
      MopNormalizeParams(1, op.m);
      EXPECT_EQ(op.g().cutDirection, c.newDirection) << type << " " << c.direction << c.cutType;
      EXPECT_EQ(op.g().cutType, c.newCutType) << type << " " << c.direction << c.cutType;
    }
  }
}

TEST(MopNormalize, PocketEntryAndEngageKinds) {
  // Kinds 0, 1, 6 and 7 move up by exactly one step; 0 must end as 1 and not run on to 2. Kinds 2
  // and 8 stay.
  const int32_t entry[][2] = {{0, 1}, {1, 2}, {6, 7}, {7, 8}, {2, 2}, {8, 8}};
  for (int32_t type : {1, 34, 36, 45, 62}) {
    for (const auto& k : entry) {
      Op op(type);
      op.e().pocketEntryType = k[0];
      MopNormalizeParams(1, op.m);
      EXPECT_EQ(op.e().pocketEntryType, k[1]) << type << " " << k[0];
    }
  }
  const int32_t engage[][2] = {{0, 1}, {3, 4}, {4, 5}, {1, 1}, {2, 2}};
  for (int32_t type : {11, 23}) {
    for (int32_t radial : {0, 1}) {
      for (const auto& k : engage) {
        Op op(type);
        op.e().engageType = k[0];
        // 6 is a kind that the pocket upgrade turns into 7, so it shows whether that upgrade ran.
        op.e().pocketEntryType = 6;
        op.g().radialWord = radial;
        MopNormalizeParams(1, op.m);
        EXPECT_EQ(op.e().engageType, k[1]) << type;
        // Type 11 with the word set also upgrades the pocket entry.
        EXPECT_EQ(op.e().pocketEntryType, type == 11 && radial != 0 ? 7 : 6) << type;
      }
    }
  }
}

TEST(MopNormalize, ProfileLeadsOfType35) {
  // -1 marks a field left untouched. Kind 3 becomes 4 and takes its length from the engage value
  // 6, with an angle of 45; kind 4 becomes 5 and takes its radius from the retract value 9. Both
  // leads receive the same numbers. Kind 1 changes nothing, so the retract kind keeps its 7.
  const struct {
    int32_t engage;
    int32_t newEngage, newRetract;
    double length, angle, radius;
  } cases[] = {{0, 0, 0, -1, -1, -1}, {3, 4, 4, 6, 45, -1}, {4, 5, 5, -1, -1, 9}, {1, 1, 7, -1, -1, -1}};
  for (const auto& c : cases) {
    Op op(35);
    MopEngageRetract_t& e = op.e();
    e.engageType = c.engage, e.retractType = 7;
    e.engageLiftFlag = e.retractLiftFlag = 1;
    e.engageLength = e.retractLength = e.engageAngle = e.retractAngle = e.engageRadius = e.retractRadius = -1;
    e.profileEngageValue = 6, e.profileRetractValue = 9;
    MopNormalizeParams(1, op.m);
    EXPECT_EQ(e.engageType, c.newEngage) << c.engage;
    EXPECT_EQ(e.retractType, c.newRetract) << c.engage;
    EXPECT_EQ(e.engageLiftFlag, c.engage == 1 ? 1 : 0) << c.engage;
    EXPECT_EQ(e.retractLiftFlag, c.engage == 1 ? 1 : 0) << c.engage;
    EXPECT_EQ(e.engageLength, c.length) << c.engage;
    EXPECT_EQ(e.retractLength, c.length) << c.engage;
    EXPECT_EQ(e.engageAngle, c.angle) << c.engage;
    EXPECT_EQ(e.retractAngle, c.angle) << c.engage;
    EXPECT_EQ(e.engageRadius, c.radius) << c.engage;
    EXPECT_EQ(e.retractRadius, c.radius) << c.engage;
  }
}

TEST(MopNormalize, LiftLeadsOfTheOtherMillingTypes) {
  for (int32_t type : {2, 10, 20, 21, 22, 30, 31, 32, 33, 37, 40, 41, 80}) {
    // Kind 0 turns the lift on and takes its height from the engage distance, 3.5. Kinds 1 and 2
    // move up by one and clear flag and height. Kind 5 keeps the seeded 7 and 8.
    const struct {
      int32_t engage;
      int32_t newType;
      int32_t lift;
      double height;
    } cases[] = {{0, 0, 1, 3.5}, {1, 2, 0, 0}, {2, 3, 0, 0}, {5, 5, 7, 8}};
    for (const auto& c : cases) {
      Op op(type);
      MopEngageRetract_t& e = op.e();
      // A retract kind of 9 shows that the retract follows the engage. The row with kind 5 starts
      // with both equal, because one column holds the expected kind of both.
      e.engageType = c.engage, e.retractType = c.engage == 5 ? 5 : 9;
      e.engageDistance = 3.5;
      e.engageLiftFlag = e.retractLiftFlag = 7;
      e.engageLiftHeight = e.retractLiftHeight = 8;
      MopNormalizeParams(1, op.m);
      EXPECT_EQ(e.engageType, c.newType) << type << " " << c.engage;
      EXPECT_EQ(e.retractType, c.newType) << type << " " << c.engage;
      EXPECT_EQ(e.engageLiftFlag, c.lift) << type << " " << c.engage;
      EXPECT_EQ(e.retractLiftFlag, c.lift) << type << " " << c.engage;
      EXPECT_EQ(e.engageLiftHeight, c.height) << type << " " << c.engage;
      EXPECT_EQ(e.retractLiftHeight, c.height) << type << " " << c.engage;
    }
  }
}

TEST(MopNormalize, WithoutAMillingBlockOnlyTheColourCommandsChange) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_PAINT, doc, &r), 0);
  ClsPaint_t* paint = static_cast<ClsPaint_t*>(r->payload);
  // The size of the literal includes its terminator, so the word is copied as a complete string.
  std::memcpy(paint->word, u"COLOR", sizeof u"COLOR");
  paint->value = 3;
  ASSERT_EQ(ClsAppendRecord(doc, r), 0);
  Mop_t* mop = nullptr;
  ASSERT_EQ(MopCreateHole(100, u"Op", nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, doc, &mop), ERR_OK);
  // The records are still read through the operation below, so they must outlive this document.
  ClsDestroy(&doc);
  // Type 102 normally has milling fields rewritten, so choosing the work by type alone would reach
  // through the null block.
  mop->type = 102;  // a type-102 record read without its milling block
  ASSERT_EQ(mop->mill, nullptr);
  const MopHoleParams_t before = *mop->holeParams;
  MopNormalizeParams(1, mop);
  EXPECT_EQ(mop->type, 102);
  EXPECT_EQ(std::memcmp(&before, mop->holeParams, sizeof before), 0);
  ASSERT_NE(mop->cl->records, nullptr);
  EXPECT_EQ(mop->cl->records->type, CLS_REC_MARKER);  // the colour became its move kind
  EXPECT_EQ(mop->cl->records->marker, 101);
  MopFree(&mop);
  // A null operation must simply be accepted; returning without a crash is the whole check.
  MopNormalizeParams(1, nullptr);
}

}  // namespace
