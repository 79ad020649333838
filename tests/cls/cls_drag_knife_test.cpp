/*
 * Checks the path compensation for a drag knife, whose programmed points are shifted ahead of the
 * cut by the blade offset. Each case builds passes from markers and moves, runs ClsKnifeCompensate
 * on the document in place, and compares the resulting records as one line of text. Corners gain a
 * swivel arc and a new blade angle, made either in the material or lifted above it, depending on
 * the swivel limit. The last case checks the adding of blade angles on its own.
 */
#include "cls/ClsDragKnife.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_document_fixture.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// The describe line with ROTAXIS records as "R<angle>" and CIRCLE records
// with their centre, radius and axis direction.
std::string Knife(const ClsDocument_t* doc) {
  std::string s;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (!s.empty()) s += ' ';
    char buf[160];
    if (r->type == CLS_REC_ROTAXIS) {
      // %g drops trailing zeros, so the expected texts read R90 and not R90.000000.
      std::snprintf(buf, sizeof buf, "R%g", static_cast<const ClsRotAxis_t*>(r->payload)->primaryAngle);
    } else if (r->type == CLS_REC_CIRCLE) {
      const ClsCircle_t* c = static_cast<const ClsCircle_t*>(r->payload);
      // The sign is the sense of the arc seen from above: + for an axis pointing up,
      // counterclockwise, and - for clockwise.
      std::snprintf(buf, sizeof buf, "C(%g,%g,%g r%g %c)", c->centre.x, c->centre.y, c->centre.z, c->radius,
                    c->axis.z > 0 ? '+' : '-');
    } else if (r->type == CLS_REC_GOTO) {
      const Vec3_t* p = ClsMovePoint(r);
      std::snprintf(buf, sizeof buf, "G(%g,%g,%g)", p->x, p->y, p->z);
    } else if (r->type == CLS_REC_MARKER) {
      // In the expected lines M100 is the transfer marker, M96 the plunge, M101 the cut and M115
      // the retract, in the order in which Pass writes them.
      std::snprintf(buf, sizeof buf, "M%d", r->marker);
    } else {
      std::snprintf(buf, sizeof buf, "T%d", r->type);
    }
    s += buf;
  }
  return s;
}

class ClsDragKnife : public ClsDocumentTest {
 protected:
  // A pass: approach above the first cut point, plunge, cut through the
  // points, retract above the last.
  void Pass(const std::vector<Vec3_t>& cut) {
    // cut must hold at least one point, because front and back are read. The first point becomes
    // the plunge move, so n points give n - 1 moves after the cut marker.
    Marker(CLS_MK_TRANSFER);
    Goto(cut.front().x, cut.front().y, 5);
    Marker(CLS_MK_PLUNGE);
    Goto(cut.front().x, cut.front().y, cut.front().z);
    Marker(CLS_MK_CUT);
    for (size_t i = 1; i < cut.size(); ++i) Goto(cut[i].x, cut[i].y, cut[i].z);
    Marker(CLS_MK_RETRACT);
    Goto(cut.back().x, cut.back().y, 5);
  }
  // The offset is 0.5, and 10 is the height to which the knife is lifted for a swivel outside the
  // material. The swivel limit is in degrees.
  ClsKnifeParams_t Params(double swivelLimit) const { return ClsKnifeParams_t{0.5, 10, swivelLimit, 0.035, 0.07}; }
};

// The direction is +x, so 0.5 is added to each x, also to the approach and the retract. The blade
// angle goes in after the transfer marker, so the blade is turned before it comes down.
TEST_F(ClsDragKnife, StraightCutMovesEveryPointAheadByTheOffset) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(10, 0, -1)});
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_), "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) G(10.5,0,-1) M115 G(10.5,0,5)");
}

// The plunge point counts as the first cut point, so this pass has two; the straight cut above,
// with three, is compensated.
TEST_F(ClsDragKnife, CutOfTwoPointsIsLeftUnchanged) {
  Pass({P(0, 0, -1), P(10, 0, -1)});
  const std::string before = Knife(doc_);
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_), before);
}

// An offset of 1e-6 already counts as zero. The check compares node pointers, so replacing the arc
// by points would show even if the path looked the same.
TEST_F(ClsDragKnife, ZeroOffsetTouchesNothingNotEvenArcs) {
  Goto(10, 0, 0);
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 10, doc_, nullptr), 0);
  Goto(-10, 0, 0);
  const std::vector<CLSToolOp_t*> before = Records(doc_);
  ClsKnifeParams_t p = Params(120);
  p.offset = 1e-6;
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Records(doc_), before);
}

// At the corner (5,0) the old direction puts the knife at (5.5,0) and the new one at (5,0.5). A
// counterclockwise arc about the corner with the offset as radius joins the two, followed by the
// new angle and a fresh cut marker.
TEST_F(ClsDragKnife, LeftTurnSwivelsInTheMaterial) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(5, 5, -1)});
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_),
            "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) C(5,0,-1 r0.5 +) R90 M101 G(5,0.5,-1) "
            "G(5,5.5,-1) M115 G(5,5.5,5)");
}

// The blade goes from 0 to 270 degrees. This right turn does not count as 90, which would fit the
// limit of 120 as the left turn does. The knife retracts to height 10, swivels there, and plunges
// again at the shifted start of the next cut.
TEST_F(ClsDragKnife, SharpRightTurnLiftsSwivelsAboveAndPlunges) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(5, -5, -1)});
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_),
            "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) M115 G(5.5,0,10) C(5,0,10 r0.5 -) R270 M100 "
            "G(5,-0.5,10) M96 G(5,-0.5,-1) M101 G(5,-5.5,-1) M115 G(5,-5.5,5)");
}

// The same corner as in the lifted case, but 270 lies within the limit of 300, so the arc stays at
// cutting depth and no retract or plunge is added.
TEST_F(ClsDragKnife, RightTurnWithinAWideLimitSwivelsClockwiseInTheMaterial) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(5, -5, -1)});
  const ClsKnifeParams_t p = Params(300);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_),
            "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) C(5,0,-1 r0.5 -) R270 M101 G(5,-0.5,-1) "
            "G(5,-5.5,-1) M115 G(5,-5.5,5)");
}

// Two equal points give no direction of their own, so the previous one is kept. The repeated point
// is still shifted and written, not dropped.
TEST_F(ClsDragKnife, CoincidentPointsDoNotChangeTheDirection) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(5, 0, -1), P(10, 0, -1)});
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_),
            "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) G(5.5,0,-1) G(10.5,0,-1) M115 G(10.5,0,5)");
}

// The second pass takes its direction, +y, from its own points: it starts with R90 and has no
// swivel arc from the first pass.
TEST_F(ClsDragKnife, EveryPassIsCompensated) {
  Pass({P(0, 0, -1), P(5, 0, -1), P(10, 0, -1)});
  Pass({P(0, 10, -1), P(0, 15, -1), P(0, 20, -1)});
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_),
            "M100 R0 G(0.5,0,5) M96 G(0.5,0,-1) M101 G(5.5,0,-1) G(10.5,0,-1) M115 G(10.5,0,5) "
            "M100 R90 G(0,10.5,5) M96 G(0,10.5,-1) M101 G(0,15.5,-1) G(0,20.5,-1) M115 G(0,20.5,5)");
}

// Has three cut points, enough for a compensation, so the missing plunge is what leaves it alone.
TEST_F(ClsDragKnife, PassWithoutPlungeIsLeftUnchanged) {
  Marker(CLS_MK_CUT);
  Goto(0, 0, -1);
  Goto(5, 0, -1);
  Goto(10, 0, -1);
  Marker(CLS_MK_RETRACT);
  Goto(10, 0, 5);
  const std::string before = Knife(doc_);
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  EXPECT_EQ(Knife(doc_), before);
}

// The half circle runs counterclockwise from (10,0) to (-10,0). It becomes a chain of points, and
// each bend between two chords then gets its own swivel arc.
TEST_F(ClsDragKnife, ArcsAreReplacedByPointsBeforeTheCompensation) {
  Marker(CLS_MK_TRANSFER);
  Goto(10, 0, 5);
  Marker(CLS_MK_PLUNGE);
  Goto(10, 0, -1);
  Marker(CLS_MK_CUT);
  const Vec3_t c = P(0, 0, -1), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 10, doc_, nullptr), 0);
  Goto(-10, 0, -1);
  Marker(CLS_MK_RETRACT);
  Goto(-10, 0, 5);
  const ClsKnifeParams_t p = Params(120);
  ASSERT_EQ(ClsKnifeCompensate(doc_, &p), 0);
  int circles = 0, blades = 0;
  for (const CLSToolOp_t* r : Records(doc_)) {
    if (r->type == CLS_REC_CIRCLE) {
      ++circles;
      // Only swivel arcs: about a vertex of the half circle, radius the offset.
      const ClsCircle_t* arc = static_cast<const ClsCircle_t*>(r->payload);
      EXPECT_EQ(arc->radius, 0.5);
      // The swivel centres lie at distance 10 from the origin, so the points replacing the arc are
      // on the original circle.
      EXPECT_NEAR(std::hypot(arc->centre.x, arc->centre.y), 10, 1e-9);
    }
    blades += r->type == CLS_REC_ROTAXIS ? 1 : 0;
  }
  EXPECT_GT(circles, 2);
  // One angle at the start of the pass and one after each swivel.
  EXPECT_EQ(blades, circles + 1);
  // The first blade angle points along the half circle's start tangent.
  const CLSToolOp_t* first = Records(doc_)[1];
  ASSERT_EQ(first->type, CLS_REC_ROTAXIS);
  // The tangent at (10,0) points to 90 degrees; the first chord leans slightly inwards, so its
  // angle is a little more.
  EXPECT_GT(static_cast<const ClsRotAxis_t*>(first->payload)->primaryAngle, 90);
  EXPECT_LT(static_cast<const ClsRotAxis_t*>(first->payload)->primaryAngle, 120);
}

TEST_F(ClsDragKnife, EmptyOrMissingDocumentIsRefused) {
  const ClsKnifeParams_t p = Params(120);
  EXPECT_EQ(ClsKnifeCompensate(nullptr, &p), ERR_EMPTY);
  EXPECT_EQ(ClsKnifeCompensate(doc_, &p), ERR_EMPTY);
}

// The last argument chooses what happens to the new record: null appends it, a pointer holding
// null receives it loose, and a pointer to a record inserts it behind that record and is moved on
// to the new one.
TEST_F(ClsDragKnife, BladeAngleIsAppendedHandedOutOrInserted) {
  Goto(0, 0, 0);
  const Vec3_t left = P(-1, 0, 0), down = P(0, -2, 0), diagonal = P(1, 1, 0);
  ASSERT_EQ(ClsAddBladeAngle(&left, doc_, nullptr), 0);
  CLSToolOp_t* loose = nullptr;
  ASSERT_EQ(ClsAddBladeAngle(&down, doc_, &loose), 0);
  ASSERT_NE(loose, nullptr);
  // The vector (0,-2) points to 270 whatever its length; the angle is counted counterclockwise
  // from +x within a full turn.
  EXPECT_EQ(static_cast<ClsRotAxis_t*>(loose->payload)->primaryAngle, 270);
  EXPECT_EQ(Records(doc_).size(), 2u);
  // The loose record is not in the list, so it has to be given back here.
  ClsFreeRecord(doc_, &loose);
  CLSToolOp_t* at = doc_->records;
  ASSERT_EQ(ClsAddBladeAngle(&diagonal, doc_, &at), 0);
  EXPECT_EQ(Knife(doc_), "G(0,0,0) R45 R180");
  EXPECT_EQ(at, Records(doc_)[1]);
  const ClsRotAxis_t* a = static_cast<const ClsRotAxis_t*>(at->payload);
  EXPECT_EQ(a->secondary, 1);
  EXPECT_EQ(a->secondaryAngle, 0);
  EXPECT_EQ(std::u16string(a->primaryDirection), u"CCLW");
  EXPECT_EQ(std::u16string(a->secondaryDirection), u"CCLW");
  EXPECT_EQ(a->status, 0);
}

}  // namespace
