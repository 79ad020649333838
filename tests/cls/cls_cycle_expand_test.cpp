/*
 * Turns drilling cycles into the moves they stand for and checks those moves point by point.
 * ClsCycleExpand takes a frame, a start point, a hole and a return point, and stores the moves as
 * a nested document in the cycle's payload; ClsCycleExpandAxis does the same with heights measured
 * outwards from an axis. ClsCycleExpandHoles works on a whole document read from CL text and puts
 * an expanded cycle before each hole. ClsCycleHoleMoves hands back the moves for one hole as a
 * separate document that the caller destroys.
 */
#include "cls/ClsCycleExpand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_text.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// The frame's origin is off zero so that a copied frame can be recognised in the nested document.
// The expected points show that the moves themselves are not shifted by it.
class ClsCycleExpandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ClsCreate(&doc_), 0); }
  void TearDown() override { ClsDestroy(&doc_); }
  // The new cycle is the tail of doc_, which keeps ownership of it.
  CLSToolOp_t* Cycle(int32_t variant, int32_t tapKind, double depth, double clearance, double increment) {
    EXPECT_EQ(ClsAddCycle(100, variant, tapKind, depth, 0, 10, clearance, increment, 0, 0, doc_), 0);
    return ClsPrev(doc_->records);
  }
  static ClsDocument_t* Nested(CLSToolOp_t* cycle) { return static_cast<ClsCycle_t*>(cycle->payload)->nested; }
  std::string ExpandAtHole(CLSToolOp_t* cycle) {
    // Only the heights of the start and return points show up in the moves, both 50; X and Y come
    // from the hole.
    const Vec3_t c = P(0, 0, 50), h = P(10, 20, 0), r = P(0, 0, 50);
    EXPECT_EQ(ClsCycleExpand(&frame_, &c, &h, &r, cycle), 0);
    return Nested(cycle) != nullptr ? ClsDescribe(Nested(cycle)) : std::string();
  }
  ClsDocument_t* doc_ = nullptr;
  CvFrame_t frame_{P(1, 2, 3), Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
};

// Heights are counted from the hole at z = 0: start at 50, clearance plane at 0 + 2 = 2, bottom at
// 0 - 5 = -5, back to 2 and out to 50.
TEST_F(ClsCycleExpandTest, PlainDrillingCycle) {
  CLSToolOp_t* cycle = Cycle(0, 0, 5, 2, 0);
  EXPECT_EQ(ExpandAtHole(cycle), "M100 G(10,20,50) M100 G(10,20,2) M101 G(10,20,-5) G(10,20,2) M100 G(10,20,50)");
  EXPECT_EQ(Nested(cycle)->origin.z, 3);
  EXPECT_EQ(Nested(cycle)->axes.m[8], 1);
}

TEST_F(ClsCycleExpandTest, PlainCycleIgnoresItsIncrement) {
  CLSToolOp_t* cycle = Cycle(0, 0, 5, 2, 2);
  EXPECT_EQ(ExpandAtHole(cycle), "M100 G(10,20,50) M100 G(10,20,2) M101 G(10,20,-5) G(10,20,2) M100 G(10,20,50)");
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct PeckCase {
  const char* name;
  int32_t variant;
  int32_t tapKind;
  double depth;
  double increment;
  const char* cut;  // the records between the R-plane move and the last TRANSFER
};

class ClsCyclePecks : public ClsCycleExpandTest, public ::testing::WithParamInterface<PeckCase> {};

TEST_P(ClsCyclePecks, CutSequence) {
  const PeckCase& p = GetParam();
  CLSToolOp_t* cycle = Cycle(p.variant, p.tapKind, p.depth, 2, p.increment);
  EXPECT_EQ(ExpandAtHole(cycle), std::string("M100 G(10,20,50) M100 G(10,20,2) M101 ") + p.cut + " M100 G(10,20,50)");
}

// Depth 5 in steps of 2 gives cuts to -2 and -4 and a last one to -5 for the remaining 1. Variant
// 2 returns to the clearance plane at 2 after each cut, while variant 4 and tap kind 24 back off
// by 2 only, from -2 to 0 and from -4 to -2. Depth 4 ends at -4 without a further cut.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ClsCyclePecks,
    ::testing::Values(
        PeckCase{"DeepPeck", 2, 0, 5, 2, "G(10,20,-2) G(10,20,2) G(10,20,-4) G(10,20,2) G(10,20,-5) G(10,20,2)"},
        PeckCase{"ChipBreak", 4, 0, 5, 2, "G(10,20,-2) G(10,20,0) G(10,20,-4) G(10,20,-2) G(10,20,-5) G(10,20,2)"},
        PeckCase{"TapChipBreak", 0, 24, 5, 2,
                 "G(10,20,-2) G(10,20,0) G(10,20,-4) G(10,20,-2) G(10,20,-5) G(10,20,2)"},
        PeckCase{"IncrementZero", 2, 0, 5, 0, "G(10,20,-5) G(10,20,2)"},
        PeckCase{"ExactMultipleEndsAtTheReachedPoint", 2, 0, 4, 2, "G(10,20,-2) G(10,20,2) G(10,20,-4) G(10,20,2)"},
        PeckCase{"NegativeDepthMakesNoPecks", 2, 0, -1, 2, "G(10,20,1) G(10,20,2)"},
        PeckCase{"NegativeIncrementMakesOneMove", 2, 0, 5, -2, "G(10,20,-5) G(10,20,2)"}),
    [](const ::testing::TestParamInfo<PeckCase>& info) { return std::string(info.param.name); });

TEST_F(ClsCycleExpandTest, AbsurdPeckCountIsRefusedAndTheOldNestedDocumentStays) {
  CLSToolOp_t* cycle = Cycle(2, 0, 5, 2, 2);
  ExpandAtHole(cycle);
  ClsDocument_t* before = Nested(cycle);
  ASSERT_NE(before, nullptr);
  // 5 / 1e-12 would be 5e12 pecks. The refusal comes before the old nested document is given up,
  // so the same pointer is still there afterwards.
  static_cast<ClsCycle_t*>(cycle->payload)->increment = 1e-12;
  const Vec3_t c = P(0, 0, 50), h = P(10, 20, 0), r = P(0, 0, 50);
  EXPECT_EQ(ClsCycleExpand(&frame_, &c, &h, &r, cycle), ERR_BAD_ARG);
  EXPECT_EQ(Nested(cycle), before);
  // With the increment back at 2, the NaN depth is the only reason left for the second refusal.
  static_cast<ClsCycle_t*>(cycle->payload)->increment = 2;
  static_cast<ClsCycle_t*>(cycle->payload)->depth = NAN;
  EXPECT_EQ(ClsCycleExpand(&frame_, &c, &h, &r, cycle), ERR_BAD_ARG);
  EXPECT_EQ(Nested(cycle), before);
}

TEST_F(ClsCycleExpandTest, ExpandingAgainReplacesTheNestedDocument) {
  CLSToolOp_t* cycle = Cycle(0, 0, 5, 2, 0);
  ExpandAtHole(cycle);
  // The text is the same as after one expansion; appended moves would have made it twice as long.
  EXPECT_EQ(ExpandAtHole(cycle), "M100 G(10,20,50) M100 G(10,20,2) M101 G(10,20,-5) G(10,20,2) M100 G(10,20,50)");
}

TEST_F(ClsCycleExpandTest, NeedsACycleRecord) {
  const Vec3_t c = P(0, 0, 50), h = P(10, 20, 0), r = P(0, 0, 50);
  EXPECT_EQ(ClsCycleExpand(&frame_, &c, &h, &r, nullptr), ERR_BAD_ARG);
  ASSERT_EQ(ClsAddGoto(&h, nullptr, doc_), 0);
  EXPECT_EQ(ClsCycleExpand(&frame_, &c, &h, &r, doc_->records), ERR_BAD_ARG);
}

TEST_F(ClsCycleExpandTest, RadialHolesAboutAnAxis) {
  CLSToolOp_t* cycle = Cycle(0, 0, 5, 2, 0);
  // Axis along X through the origin; the hole on the surface at radius 20
  // above the axis, entered from radius 50 and left to radius 60.
  const Vec3_t a = P(0, 0, 0), v = P(1, 0, 0);
  // Heights become distances from the axis: start 50, clearance 20 + 2 = 22, bottom 20 - 5 = 15.
  // The return point (10,60,0) lies in another direction, but only its distance of 60 is used, and
  // the move stays above the hole.
  const Vec3_t c = P(10, 0, 50), h = P(10, 0, 20), r = P(10, 60, 0);
  ASSERT_EQ(ClsCycleExpandAxis(&a, &v, &frame_, &c, &h, &r, cycle), 0);
  EXPECT_EQ(ClsDescribe(Nested(cycle)),
            "M100 G(10,0,50) M100 G(10,0,22) M101 G(10,0,15) G(10,0,22) M100 G(10,0,60)");
  for (const CLSToolOp_t* rec : Records(Nested(cycle))) {
    if (rec->type == CLS_REC_MARKER) continue;
    ASSERT_EQ(rec->type, CLS_REC_GOTO_AXIS);
    // The tool axis points from the drilling axis to the hole, here straight up, and is the same
    // for all moves of the hole.
    const Vec3_t& axis = static_cast<const ClsGotoAxis_t*>(rec->payload)->axis;
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.y, 0);
    EXPECT_EQ(axis.z, 1);
  }
  // A hole on the axis itself has no outward direction, so there is nothing to drill along.
  const Vec3_t onAxis = P(5, 0, 0);
  EXPECT_EQ(ClsCycleExpandAxis(&a, &v, &frame_, &c, &onAxis, &r, cycle), ERR_DEGENERATE);
}

// The records of a document: type, and for linear moves the point and the
// cycle-point flag, for cycles their nested moves.
std::string HoleRecords(const ClsDocument_t* doc) {
  // The loop tests at the bottom because the ring ends where it began; the document must therefore
  // hold at least one record. Records that are neither cycles nor linear moves are left out.
  std::string out;
  const CLSToolOp_t* r = doc->records;
  do {
    if (r->type == CLS_REC_CYCLE) {
      const auto* c = static_cast<const ClsCycle_t*>(r->payload);
      out += c->onFlag == 1 ? "[CYCLE" : "[OFF";
      if (c->nested != nullptr) out += " " + ClsDescribe(c->nested);
      out += "] ";
    } else if (ClsIsLinearType(r->type) != 0) {
      const auto* g = static_cast<const ClsGoto_t*>(r->payload);
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s(%g,%g,%g) ", (g->moveFlags & CLS_MOVEFLAG_CYCLE_POINT) != 0 ? "H" : "G",
                    g->point.x, g->point.y, g->point.z);
      out += buf;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

TEST(ClsCycleExpandHoles, EachHoleOfATextCycleGetsItsExpandedCycle) {
  ErrorKind rc = ERR_OK;
  ClsDocument_t* doc = ReadString(
      "GOTO/50,10,20\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/50,10,0\nGOTO/60,10,-1\nCYCLE/OFF\nGOTO/60,10,20\n", &rc);
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_NE(doc, nullptr);
  const int32_t stamp = doc->stamp;
  // Each hole starts and ends at its own clearance height, not at the 20 of the move before: the
  // hole at z = -1 uses -1 + 2 = 1 and goes down to -1 - 5 = -6. The opening cycle stays without
  // moves, and the holes are flagged as cycle points.
  ASSERT_EQ(ClsCycleExpandHoles(doc), ERR_OK);
  EXPECT_EQ(HoleRecords(doc),
            "G(50,10,20) [CYCLE] "
            "[CYCLE M100 G(50,10,2) M100 G(50,10,2) M101 G(50,10,-5) G(50,10,2) M100 G(50,10,2)] H(50,10,0) "
            "[CYCLE M100 G(60,10,1) M100 G(60,10,1) M101 G(60,10,-6) G(60,10,1) M100 G(60,10,1)] H(60,10,-1) "
            "[OFF] G(60,10,20) ");
  // The stamp changes along with the records.
  EXPECT_NE(doc->stamp, stamp);
  // Done again: the cycles with nested documents and their holes stay.
  const std::string once = HoleRecords(doc);
  ASSERT_EQ(ClsCycleExpandHoles(doc), ERR_OK);
  EXPECT_EQ(HoleRecords(doc), once);
  ClsDestroy(&doc);
  EXPECT_EQ(ClsCycleExpandHoles(nullptr), ERR_EMPTY);
}

// The first cycle could be expanded, but the second needs 1000 / 1e-9 = 1e12 pecks. The failure of
// one hole leaves the whole document as it was, the first cycle included.
TEST(ClsCycleExpandHoles, AHoleThatCannotBeExpandedLeavesTheDocument) {
  ErrorKind rc = ERR_OK;
  // The second cycle asks for more pecks than can be held.
  ClsDocument_t* doc = ReadString(
      "CYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/50,10,0\nCYCLE/OFF\n"
      "CYCLE/DRILL,DEEP,1000,INCR,0.000000001,CLEAR,2,IPM,80\nGOTO/70,10,0\nCYCLE/OFF\n",
      &rc);
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_NE(doc, nullptr);
  const std::string before = HoleRecords(doc);
  EXPECT_EQ(ClsCycleExpandHoles(doc), ERR_BAD_ARG);
  EXPECT_EQ(HoleRecords(doc), before);
  ClsDestroy(&doc);
}

// A hole cycle of CL text opens a run of holes; one with moves of its own,
// CYCLE/OFF and other records do not. Its moves at a hole come as a new
// document, refused for numbers no cycle is drilled with.
TEST(ClsCycleExpandHoles, HoleMovesOfAnOpenCycle) {
  ErrorKind rc = ERR_OK;
  ClsDocument_t* doc = ReadString("CYCLE/DRILL,5,CLEAR,2,IPM,100\nCYCLE/OFF\nGOTO/1,2,3\n", &rc);
  ASSERT_EQ(rc, ERR_OK);
  CLSToolOp_t* open = doc->records;
  EXPECT_TRUE(ClsCycleOpensHoles(open));
  EXPECT_FALSE(ClsCycleOpensHoles(ClsNext(open)));
  EXPECT_FALSE(ClsCycleOpensHoles(ClsNext(ClsNext(open))));
  EXPECT_FALSE(ClsCycleOpensHoles(nullptr));
  const CvFrame_t frame{Vec3_t{0, 0, 0}, doc->axes};
  const Vec3_t hole{50, 10, 0};
  ClsDocument_t* moves = nullptr;
  ASSERT_EQ(ClsCycleHoleMoves(&frame, static_cast<const ClsCycle_t*>(open->payload), &hole, &moves), ERR_OK);
  // HoleRecords leaves out markers, so only the five points show. The first two are equal because
  // start and clearance height are both 2.
  EXPECT_EQ(HoleRecords(moves), "G(50,10,2) G(50,10,2) G(50,10,-5) G(50,10,2) G(50,10,2) ");
  ClsDestroy(&moves);
  // A plain copy of the struct is enough to spoil the depth without touching the cycle in the
  // document.
  ClsCycle_t bad = *static_cast<const ClsCycle_t*>(open->payload);
  bad.depth = std::nan("");
  // The output pointer starts on a known document, so a refused call that wrote to it would be
  // noticed. It is only an alias and is not destroyed.
  ClsDocument_t* untouched = doc;
  EXPECT_EQ(ClsCycleHoleMoves(&frame, &bad, &hole, &untouched), ERR_BAD_ARG);
  EXPECT_EQ(untouched, doc);
  EXPECT_EQ(ClsCycleHoleMoves(&frame, nullptr, &hole, &untouched), ERR_BAD_ARG);
  EXPECT_EQ(ClsCycleHoleMoves(&frame, &bad, nullptr, &untouched), ERR_BAD_ARG);
  ClsDestroy(&doc);
}

}  // namespace
