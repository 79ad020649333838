/*
 * Checks the repetition of a toolpath in a line, a grid or a circle. Each test builds a short
 * document, runs one pattern on it in place and compares the compact description of its records.
 * What stands after the last move is a trailer that stays once at the end.
 */
#include "cls/ClsPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_document_fixture.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsPattern : public ClsDocumentTest {
 protected:
  // Joins the minor texts of the command records in list order. Each character is narrowed to one
  // byte, which suits the plain ASCII texts used here.
  std::string Instances() {
    std::string s;
    for (CLSToolOp_t* r : Records(doc_)) {
      if (r->type != CLS_REC_COMMAND) continue;
      const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
      std::u16string t(c->minor);
      s += std::string(t.begin(), t.end()) + ";";
    }
    return s;
  }
};

// The count 2 means two further copies, at x + 50 and x + 100. Each begins with three moves to its
// first point under markers of their own, and the END command follows the last copy.
TEST_F(ClsPattern, LinearCopiesEnterEachInstance) {
  Goto(0, 0, 5);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  Goto(10, 0, 0);
  ASSERT_EQ(ClsAddCommand(u"END", u"", doc_), 0);
  const Vec3_t v = P(50, 0, 0);
  ASSERT_EQ(ClsLinearPattern(2, &v, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_),
            "G(0,0,5) M101 G(10,0,0) "
            "M100 G(50,0,5) M98 G(50,0,5) M101 G(50,0,5) M101 G(60,0,0) "
            "M100 G(100,0,5) M98 G(100,0,5) M101 G(100,0,5) M101 G(110,0,0) CMD");
}

// Three columns by two rows make six instances; the original is the first, so numbering starts at
// 2. Instance 4 opens the second row at (1, 51). Each copy is entered at height 20 before it goes
// down to the first point.
TEST_F(ClsPattern, GridInstancesAreNumberedRowByRow) {
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  Goto(1, 1, 0);
  Goto(2, 1, 0);
  ASSERT_EQ(ClsGridPattern(20, 0, 3, 2, 100, 50, doc_), 0);
  EXPECT_EQ(Instances(), "START;INSTANCE # 2;INSTANCE # 3;INSTANCE # 4;INSTANCE # 5;INSTANCE # 6;");
  const std::string s = ClsDescribe(doc_);
  EXPECT_NE(s.find("CMD M100 G(101,1,20) M98 G(101,1,0) M101 G(101,1,0) G(102,1,0) CMD"), std::string::npos);
  EXPECT_NE(s.find("M100 G(1,51,20) M98 G(1,51,0) M101 G(1,51,0) G(2,51,0)"), std::string::npos);
}

// With the second argument set, the copies are bare moves without markers or entry, and y advances
// before x. A grid of one by one adds nothing.
TEST_F(ClsPattern, PlainGridGoesColumnByColumn) {
  Goto(1, 1, 0);
  ASSERT_EQ(ClsGridPattern(20, 1, 2, 2, 100, 50, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,1,0) G(1,51,0) G(101,1,0) G(101,51,0)");
  ASSERT_EQ(ClsClear(doc_), 0);
  Goto(1, 1, 0);
  ASSERT_EQ(ClsGridPattern(20, 0, 1, 1, 100, 50, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,1,0)");
}

// All three patterns need a linear move to start from, and they refuse before altering the
// document.
TEST_F(ClsPattern, WithoutLinearMoveNothingChanges) {
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  const Vec3_t v = P(1, 0, 0), axis = P(0, 0, 1);
  EXPECT_EQ(ClsLinearPattern(2, &v, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsGridPattern(0, 0, 2, 2, 1, 1, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsCircularPattern(2, &v, &axis, 1, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsDescribe(doc_), "M101");
}

// Three copies and the original give four pairs of command and move, and the trailing marker makes
// nine records. Quarter turns take (10, 0) to (0, 10), (-10, 0) and (0, -10).
TEST_F(ClsPattern, CircularCopiesIncludeTheHeader) {
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  Goto(10, 0, 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_RETRACT, doc_), 0);  // the trailer
  const Vec3_t o = P(0, 0, 0), axis = P(0, 0, 1);
  ASSERT_EQ(ClsCircularPattern(3, &o, &axis, kPi / 2, doc_), 0);
  const auto recs = Records(doc_);
  ASSERT_EQ(recs.size(), 9u);
  const double expect[4][2] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(recs[2 * i]->type, CLS_REC_COMMAND);
    EXPECT_NEAR(ClsMovePoint(recs[2 * i + 1])->x, expect[i][0], 1e-12);
    EXPECT_NEAR(ClsMovePoint(recs[2 * i + 1])->y, expect[i][1], 1e-12);
  }
  EXPECT_EQ(recs[8]->marker, CLS_MK_RETRACT);
}

}  // namespace
