// Corner features (fillets and chamfers): the empty corner, part measures
// against their formulas, the edge curves of closed and open strips, the
// outlines and offsets, the fillet part merge, and the records (round trips,
// every cut, refused versions, kind words, boundary-part types and counts).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "features/MachChamferFeature.h"
#include "features/MachCornerFeature.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachFilletFeature.h"
#include "features/MachiningFeature.h"
#include "features/MopMachFeature.h"
#include "mesh/mesh.h"
#include "tests/support/corner_shapes.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/memory_archive.h"
#include "trace/trace.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceSide.h"

namespace {

using featuretest::FeatureOwner;

// Unit vector, so a projection onto it is a plain difference in z; the expected heights below rely
// on that.
constexpr Vec3_t kCornerUp{0, 0, 1};

// Builds a trace through the points in the given order. A closed loop must repeat its first point
// at the end, since nothing is added here. The caller receives a raw pointer and has to hand it
// on, to a part or to an owner.
Trace_t* CornerLine(std::vector<Vec3_t> pts) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const Vec3_t& p : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    TraceAddVertex(t, &v);
  }
  return t;
}

// Makes a part with no curves and no boundary parts, only the arc through s, m and e, so what it
// answers can come from those three points alone. The raw pointer must go to a feature's list or a
// smart pointer.
CMachFilletFeaturePart* FilletPart(Vec3_t s, Vec3_t m, Vec3_t e) {
  return new CMachFilletFeaturePart(nullptr, false, nullptr, false, nullptr, nullptr, {}, s, m, e);
}

// The chamfer counterpart: a straight cross-section from s to e has no middle point, so the
// constructor takes two points instead of three.
CMachChamferFeaturePart* ChamferPart(Vec3_t s, Vec3_t e) {
  return new CMachChamferFeaturePart(nullptr, false, nullptr, false, nullptr, nullptr, {}, s, e);
}

// ---- The empty corner and the measures ------------------------------------------

TEST(CornerFeature, EmptyCornerAnswersItsSentinels) {
  CMachFilletFeature fillet;
  CMachChamferFeature chamfer;
  EXPECT_EQ(fillet.chainGap, kMachCornerDefaultChainGap);
  EXPECT_EQ(fillet.filletFlag, 1);
  EXPECT_EQ(fillet.classVersion, 2);
  // The calls go through a base class pointer on purpose. For the same chamfer object they give a
  // greatest height of 0 here and -DBL_MAX further down, so the answer depends on the static type
  // of the caller's pointer or variable.
  for (CMachCornerFeature* c : {static_cast<CMachCornerFeature*>(&fillet), static_cast<CMachCornerFeature*>(&chamfer)}) {
    double bottom = 0, top = 0;
    ASSERT_EQ(c->GetZRange(nullptr, &bottom, &top), ERR_OK);
    EXPECT_EQ(bottom, DBL_MAX);
    EXPECT_EQ(top, -DBL_MAX);
    // Top minus bottom is -DBL_MAX - DBL_MAX here, which overflows to -INFINITY, so the depth of
    // an empty corner is not a finite number.
    EXPECT_EQ(c->GetDepth(), -INFINITY);
    Box_t box{};
    ASSERT_EQ(c->GetBodyBox(0.01, nullptr, &box), ERR_OK);
    // The box of nothing is inverted, min above max, so a caller must test for that before using
    // its size.
    EXPECT_GT(box.min[0], box.max[0]);
    EXPECT_EQ(c->GetMaxHeight(), 0.0);
    EXPECT_EQ(c->GetMaxWidth(), 0.0);
    EXPECT_EQ(c->GetMinWidth(), DBL_MAX);
    // With no parts both questions are vacuously true: "all" and "none" answer 1 together, so
    // neither one proves that a part exists.
    EXPECT_EQ(c->AllPartsUpperSideFlag(), 1);
    EXPECT_EQ(c->NoPartUpperSideFlag(), 1);
    Trace_t* curve = nullptr;
    EXPECT_EQ(c->GetLowerCurve(nullptr, &curve), ERR_FAILED);
    EXPECT_EQ(curve, nullptr);
  }
  // The chamfer's own queries start from -DBL_MAX and DBL_MAX.
  EXPECT_EQ(chamfer.GetMaxHeight(), -DBL_MAX);
  EXPECT_EQ(chamfer.GetMaxWidth(), -DBL_MAX);
  EXPECT_EQ(chamfer.GetMinWidth(), DBL_MAX);
  EXPECT_EQ(chamfer.GetAngle(nullptr), 0.0);
  EXPECT_EQ(fillet.GetMaxRadius(), 0.0);
}

TEST(CornerFeature, ConstructorTakesThePartsAndNullsTheCallersList) {
  std::vector<CMachCornerFeaturePart*> list = {FilletPart({0, 0, 0}, {1, 0, 1}, {2, 0, 3}),
                                               FilletPart({0, 0, 0}, {1, 0, 1}, {2, 0, 5}),
                                               FilletPart({0, 0, 0}, {1, 0, 1}, {2, 0, 4})};
  // The copy keeps the addresses, because the constructor overwrites the entries of the list while
  // leaving its size at 3. It also lets the test check that the order of the parts is kept.
  const std::vector<CMachCornerFeaturePart*> given = list;
  CMachFilletFeature fillet(0, &list, kCornerUp, 1e-4);
  ASSERT_EQ(list.size(), 3u);
  for (CMachCornerFeaturePart* p : list) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(fillet.parts, given);
  EXPECT_EQ(fillet.chainGap, 1e-4);
  EXPECT_EQ(fillet.filletFlag, 0);
  // The three arcs rise by 3, 5 and 4, and the largest sits in the middle of the list, so taking
  // just the first or the last part would give a wrong answer.
  EXPECT_EQ(fillet.GetMaxHeight(), 5.0);
  // Each arc start lies below its end: the width is their straight distance.
  EXPECT_EQ(fillet.GetMaxWidth(), std::sqrt(29.0));
  // The narrowest part goes from (0, 0, 0) to (2, 0, 3): sqrt(2 * 2 + 3 * 3) = sqrt(13). The
  // widest rises 5 instead: sqrt(4 + 25) = sqrt(29).
  EXPECT_EQ(fillet.GetMinWidth(), std::sqrt(13.0));
  // AddPart answers the number of parts after adding, 4 on top of the three already there, and not
  // the index of the new one.
  EXPECT_EQ(fillet.AddPart(FilletPart({0, 0, 0}, {0, 0, 0}, {0, 0, 0})), 4u);
}

TEST(CornerFeature, FilletRadiiMatchTheCircumradiusFormula) {
  // A fixed seed repeats the same triples on each run with the same library, so the index printed
  // on a failure leads back to its points.
  std::mt19937 rng(124);
  std::uniform_real_distribution<double> coord(-10, 10);
  for (int i = 0; i < 200; ++i) {
    Vec3_t p[3];
    for (Vec3_t& q : p) q = Vec3_t{coord(rng), coord(rng), coord(rng)};
    std::unique_ptr<CMachFilletFeaturePart> part(FilletPart(p[0], p[1], p[2]));
    // |a||b||a - b| / (2 |a x b|) with a, b from the middle point.
    const Vec3_t a = geo::Sub(p[0], p[1]), b = geo::Sub(p[2], p[1]);
    // For a = (1, 0, 0) and b = (0, 1, 0) this is 1 * 1 * sqrt(2) / (2 * 1) = 0.707, half the
    // hypotenuse, as it must be for a right triangle. The formula divides by zero when the points
    // are collinear, which is why that case is tested apart.
    const double expected = geo::Len(a) * geo::Len(b) * geo::Len(geo::Sub(a, b)) / (2 * geo::Len(geo::Cross(a, b)));
    // The tolerance is relative because nearly collinear triples give very large radii, where a
    // fixed 1e-9 would ask for more digits than a double has.
    EXPECT_NEAR(part->GetRadius(), expected, 1e-9 * expected) << i;
  }
  // Collinear points make no arc: radius 0, height and width still from the ends.
  std::unique_ptr<CMachFilletFeaturePart> flat(FilletPart({0, 0, 0}, {1, 0, 1}, {2, 0, 2}));
  EXPECT_EQ(flat->GetRadius(), 0.0);
  EXPECT_EQ(flat->GetHeight(kCornerUp), 2.0);
  EXPECT_EQ(flat->GetWidth(kCornerUp), std::sqrt(8.0));
}

TEST(CornerFeature, PartMeasuresFollowTheirCrossSections) {
  // The middle point m counts only for fillets and angle, in degrees, only for chamfers; the other
  // rows leave a filler there that is not checked.
  struct MeasureCase {
    const char* name;
    bool fillet;
    Vec3_t a, m, b;
    double height, width, angle;
  };
  const double r2 = std::sqrt(2.0);
  // Width is normally measured across the axis: (0, 0, 3) to (3, 0, 0) gives height 3 and width 3.
  // With the start below the end it becomes the straight distance: (0, 0, 0) to (3, 0, 4) gives
  // height 4 and width sqrt(9 + 16) = 5, not 3. The chamfer angle is measured from the axis, so a
  // drop of 2 with a width of 2 is 45, and a chamfer along the axis is 0.
  const MeasureCase cases[] = {
      // A rounded top edge of radius 3: from the top face at (0, 0, 3) down
      // to the wall at (3, 0, 0); and one of radius 5 whose wall end lies 5
      // below the top.
      {"fillet quarter", true, {0, 0, 3}, {3 / r2, 0, 3 / r2}, {3, 0, 0}, 3, 3, 0},
      {"fillet quarter of 5", true, {0, 0, 5}, {5 / r2, 0, 5 / r2}, {5, 0, 0}, 5, 5, 0},
      // arcStart below arcEnd: the projection snaps to arcEnd.
      {"fillet start below end", true, {0, 0, 0}, {1, 0, 2}, {3, 0, 4}, 4, 5, 0},
      {"fillet ends together", true, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, 0, 0, 0},
      {"chamfer 45", false, {0, 0, 2}, {}, {2, 0, 0}, 2, 2, 45},
      {"chamfer along the axis", false, {0, 0, 2}, {}, {0, 0, 0}, 2, 0, 0},
      {"chamfer points together", false, {1, 2, 3}, {}, {1, 2, 3}, 0, 0, 0},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast gives both branches of the conditional one type; two different derived pointers
    // would not compile.
    std::unique_ptr<CMachCornerFeaturePart> part(c.fillet ? static_cast<CMachCornerFeaturePart*>(FilletPart(c.a, c.m, c.b))
                                                          : ChamferPart(c.a, c.b));
    EXPECT_NEAR(part->GetHeight(kCornerUp), c.height, 1e-12);
    EXPECT_NEAR(part->GetWidth(kCornerUp), c.width, 1e-12);
    // A single part has one width, so its least width must equal its width.
    EXPECT_NEAR(part->GetMinWidth(kCornerUp), c.width, 1e-12);
    if (!c.fillet) {
      EXPECT_NEAR(static_cast<CMachChamferFeaturePart*>(part.get())->GetAngle(kCornerUp), c.angle, 1e-12);
      EXPECT_TRUE(std::isfinite(part->GetWidth(kCornerUp)));
    }
  }
  // Random chamfers: width = h tan(angle).
  std::mt19937 rng(7);
  // The angles stop at 80 because tan grows without bound towards 90 degrees; at 80 degrees and
  // height 10 the width is already about 56.7.
  std::uniform_real_distribution<double> angle(0.5, 80), height(0.1, 10), turn(0, 2 * M_PI);
  for (int i = 0; i < 100; ++i) {
    const double a = angle(rng), h = height(rng), t = turn(rng);
    const double w = h * std::tan(a * M_PI / 180);
    // The turn t only swings the chamfer around the axis. Height, width and angle must not depend
    // on it, which the fixed cases, nearly all in the XZ plane, cannot show.
    std::unique_ptr<CMachChamferFeaturePart> part(ChamferPart({w * std::cos(t), w * std::sin(t), h}, {0, 0, 0}));
    EXPECT_NEAR(part->GetHeight(kCornerUp), h, 1e-12);
    EXPECT_NEAR(part->GetWidth(kCornerUp), w, 1e-9 * (1 + w));
    EXPECT_NEAR(part->GetAngle(kCornerUp), a, 1e-9);
  }
}

TEST(CornerFeature, ZRangeOfPartsWithAndWithoutEdgeCurves) {
  // Lower curve: bottom at its lowest, top at its highest + height.
  std::unique_ptr<CMachFilletFeaturePart> withLower(new CMachFilletFeaturePart(
      CornerLine({{0, 0, 1}, {5, 0, 2}}), false, nullptr, false, nullptr, nullptr, {}, {0, 0, 0}, {1, 0, 1}, {2, 0, 3}));
  double bottom = 0, top = 0;
  // The arc rises from z 0 to z 3, so the height is 3. The lower curve spans z 1 to 2, which gives
  // a bottom of 1 and a top of 2 + 3 = 5; the z values of the arc itself are not used as
  // positions.
  ASSERT_EQ(withLower->GetZRange(nullptr, kCornerUp, &bottom, &top), ERR_OK);
  EXPECT_NEAR(bottom, 1, 1e-12);
  EXPECT_NEAR(top, 5, 1e-12);
  // Upper curve only: top at its highest, bottom at its lowest - height; the
  // chamfer does the same.
  std::unique_ptr<CMachChamferFeaturePart> upperOnly(new CMachChamferFeaturePart(
      nullptr, false, CornerLine({{0, 0, 4}, {5, 0, 4}}), false, nullptr, nullptr, {}, {0, 0, 1.5}, {1, 0, 0}));
  // The upper curve lies flat at z 4 and the chamfer is 1.5 high, so the bottom is 4 - 1.5 = 2.5.
  ASSERT_EQ(upperOnly->GetZRange(nullptr, kCornerUp, &bottom, &top), ERR_OK);
  EXPECT_NEAR(top, 4, 1e-12);
  EXPECT_NEAR(bottom, 2.5, 1e-12);
  // Neither: the feature's range ignores the part.
  std::vector<CMachCornerFeaturePart*> list = {ChamferPart({0, 0, 1}, {1, 0, 0}), upperOnly.release()};
  // The second part was released from its smart pointer when the list was built, so the feature is
  // its sole owner from here on and it is not deleted twice.
  CMachChamferFeature chamfer(&list, kCornerUp, 1e-6);
  ASSERT_EQ(chamfer.GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_NEAR(bottom, 2.5, 1e-12);
  EXPECT_NEAR(top, 4, 1e-12);
  Box_t box{};
  ASSERT_EQ(chamfer.GetBodyBox(0, nullptr, &box), ERR_OK);
  EXPECT_NEAR(box.max[0], 5, 1e-9);
  // The box follows the curve that is really there: its lowest z is 4, although the Z range above
  // reaches down to 2.5.
  EXPECT_NEAR(box.min[2], 4, 1e-9);
}

// ---- Edge curves ---------------------------------------------------------------------

std::unique_ptr<CMachFilletFeature> SquareLoops(double lowerSide, double upperSide, bool flipLower,
                                                bool flipUpper) {
  // Half sides, because the squares are centred on the origin: a side of 10 has its corners at
  // plus and minus 5.
  const double l = lowerSide / 2, u = upperSide / 2;
  // The points run counter-clockwise seen from above, starting at (s, -s), with the first repeated
  // to close the loop. Reversing the ring makes it clockwise without changing its shape.
  auto loop = [](double s, double z, bool flip) {
    Trace_t* t = CornerLine({{s, -s, z}, {s, s, z}, {-s, s, z}, {-s, -s, z}, {s, -s, z}});
    if (flip) RingReverse(t);
    return t;
  };
  // The arc goes from (l, 0, 0) to (u, 0, 2), so its height of 2 agrees with the distance in z
  // between the two loops.
  std::vector<CMachCornerFeaturePart*> list = {new CMachFilletFeaturePart(
      loop(l, 0, flipLower), false, loop(u, 2, flipUpper), false, nullptr, nullptr, {}, {l, 0, 0}, {l, 0, 1}, {u, 0, 2})};
  return std::make_unique<CMachFilletFeature>(1, &list, kCornerUp, 1e-6);
}

// Answers 1 for counter-clockwise and -1 for clockwise. The starting 0 matches neither, so a
// failed call cannot pass for a direction.
int32_t CornerOrientation(const Trace_t* t) {
  int32_t o = 0;
  // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in a
  // function that returns one.
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

TEST(CornerCurves, ClosedLoopsAreOrientedByLengthAndStartedNearTheLowerStart) {
  for (bool lowerLonger : {true, false}) {
    // Bit 0 reverses the lower loop and bit 1 the upper, which covers the four ways to give the
    // pair. The results below must be the same for each.
    for (int flips = 0; flips < 4; ++flips) {
      SCOPED_TRACE(flips);
      auto fillet = SquareLoops(lowerLonger ? 10 : 6, lowerLonger ? 6 : 10, flips & 1, flips & 2);
      TraceOwner lower, upper;
      ASSERT_EQ(fillet->GetEdgeCurves(nullptr, &lower.trace, &upper.trace, false), ERR_OK);
      EXPECT_EQ(CornerOrientation(lower.trace), lowerLonger ? 1 : -1);
      EXPECT_EQ(CornerOrientation(upper.trace), lowerLonger ? 1 : -1);
      // The upper loop starts at its point nearest the lower start, in 3D.
      const Vec3_t s = TraceVertexPos(TraceFirstVertex(lower.trace));
      const Vec3_t us = TraceVertexPos(TraceFirstVertex(upper.trace));
      // Lower corner (5, -5) finds the upper corner (3, -3); lower corner
      // (3, -3) finds the upper edge at (3, -5).
      const double across = lowerLonger ? std::sqrt(8.0) : 2.0;
      EXPECT_NEAR(std::hypot(us.x - s.x, us.y - s.y), across, 1e-9);
      // The loops are 2 apart in z, hence the 2 * 2 = 4 added under the root.
      EXPECT_NEAR(geo::Dist(us, s), std::sqrt(across * across + 4), 1e-9);
      // The plan outline is the longer loop; the not-raised outline both.
      TraceOwner plan;
      ASSERT_EQ(fillet->GetPlanOutline(nullptr, &plan.trace), ERR_OK);
      double length = 0;
      ASSERT_EQ(TraceLength(plan.trace, &length), ERR_OK);
      // The longer square has side 10 whether it is the lower or the upper one, so its perimeter
      // is 40 in both cases; the shorter would give 24.
      EXPECT_NEAR(length, 40, 1e-9);
      TraceListOwner outline;
      ASSERT_EQ(fillet->GetOutlineTraces(nullptr, &outline.list, false), ERR_OK);
      EXPECT_EQ(BsListCount(outline.list), 2);
    }
  }
}

TEST(CornerCurves, OpenCurvesGivenOppositeWaysRunAlike) {
  for (int flips = 0; flips < 4; ++flips) {
    SCOPED_TRACE(flips);
    Trace_t* lower = CornerLine({{0, 0, 0}, {10, 0, 0}, {20, 3, 0}});
    Trace_t* upper = CornerLine({{0, 2, 2}, {10, 2, 2}, {20, 5, 2}});
    // As with the loops, bit 0 reverses the lower curve and bit 1 the upper. This must happen
    // before the part is built, since the part receives these pointers.
    if (flips & 1) RingReverse(lower);
    if (flips & 2) RingReverse(upper);
    std::vector<CMachCornerFeaturePart*> list = {new CMachChamferFeaturePart(
        lower, false, upper, false, nullptr, nullptr, {}, {0, 2, 2}, {0, 0, 0})};
    CMachChamferFeature chamfer(&list, kCornerUp, 1e-6);
    for (bool raised : {false, true}) {
      TraceOwner lo, up;
      ASSERT_EQ(chamfer.GetEdgeCurves(nullptr, &lo.trace, &up.trace, raised), ERR_OK);
      const Vec3_t ls = TraceVertexPos(TraceFirstVertex(lo.trace));
      const Vec3_t us = TraceVertexPos(TraceFirstVertex(up.trace));
      const Vec3_t ue = TraceVertexPos(TraceLastVertex(up.trace));
      // The two curves run the same way when the upper one starts nearer to the lower start than
      // it ends.
      EXPECT_LT(std::hypot(us.x - ls.x, us.y - ls.y), std::hypot(ue.x - ls.x, ue.y - ls.y));
      // Running alike is not enough, as both could be reversed together. The fixed side of the
      // upper curve settles the direction of the pair whichever way the curves came in.
      EXPECT_EQ(TracePointSide(&us, lo.trace), 1);
      // Raising lifts the lower curve by the height of the corner, here from z 0 to z 2, level
      // with the upper curve.
      EXPECT_NEAR(ls.z, raised ? 2 : 0, 1e-12);
    }
    // Without end curves the strip's not-raised outline cannot close.
    TraceListNode_t* none = nullptr;
    EXPECT_NE(chamfer.GetOutlineTraces(nullptr, &none, false), ERR_OK);
    EXPECT_EQ(none, nullptr);
    // Raised, it is the lower curve, the upper reversed and the start again.
    TraceListOwner outline;
    ASSERT_EQ(chamfer.GetOutlineTraces(nullptr, &outline.list, true), ERR_OK);
    ASSERT_EQ(BsListCount(outline.list), 1);
    // 3 points of the lower curve, 3 of the reversed upper curve and 1 repeated start make 7.
    EXPECT_EQ(RingCount(outline.list->trace), 7);
    EXPECT_NE(TraceIsClosed(outline.list->trace), 0);
  }
}

TEST(CornerCurves, EndCurvesCloseTheNotRaisedOutline) {
  std::vector<CMachCornerFeaturePart*> list = {new CMachChamferFeaturePart(
      CornerLine({{0, 0, 0}, {10, 0, 0}}), false, CornerLine({{10, 2, 2}, {0, 2, 2}}), false,
      CornerLine({{0, 0, 0}, {0, 2, 2}}), CornerLine({{10, 2, 2}, {10, 0, 0}}), {}, {0, 2, 2}, {0, 0, 0})};
  // The four curves meet exactly at their corners, so the small gap is enough to chain them. The
  // upper curve is given from x 10 back to x 0, which already follows the loop.
  CMachChamferFeature chamfer(&list, kCornerUp, 1e-6);
  TraceListOwner outline;
  ASSERT_EQ(chamfer.GetOutlineTraces(nullptr, &outline.list, false), ERR_OK);
  ASSERT_EQ(BsListCount(outline.list), 1);
  EXPECT_NE(TraceIsClosed(outline.list->trace), 0);
  // Four corners and the repeated start. A junction point kept twice would raise this count.
  EXPECT_EQ(RingCount(outline.list->trace), 5);
  // Display curves: that outline.
  const TraceListNode_t* curves = chamfer.GetDisplayCurves(0.01);
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(BsListCount(curves), 1);
}

TEST(CornerCurves, TwoLowerChainsOrOneClosedCurveFail) {
  std::vector<CMachCornerFeaturePart*> list = {
      new CMachFilletFeaturePart(CornerLine({{0, 0, 0}, {5, 0, 0}}), false, CornerLine({{0, 1, 1}, {5, 1, 1}}), false,
                                 nullptr, nullptr, {}, {0, 0, 0}, {0, 1, 0.5}, {0, 1, 1}),
      new CMachFilletFeaturePart(CornerLine({{8, 0, 0}, {12, 0, 0}}), false, CornerLine({{5, 1, 1}, {12, 1, 1}}),
                                 false, nullptr, nullptr, {}, {0, 0, 0}, {0, 1, 0.5}, {0, 1, 1})};
  // The lower curves end at x 5 and start again at x 8, a gap of 3 that is far above 1e-6, so they
  // stay two chains.
  CMachFilletFeature fillet(1, &list, kCornerUp, 1e-6);
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  TraceListNode_t* l = nullptr;
  EXPECT_EQ(fillet.GetLowerCurve(nullptr, &a), ERR_FAILED);
  EXPECT_EQ(fillet.GetRaisedLowerCurve(nullptr, &a), ERR_FAILED);
  EXPECT_EQ(fillet.GetEdgeCurves(nullptr, &a, &b, true), ERR_FAILED);
  EXPECT_EQ(fillet.GetOutlineTraces(nullptr, &l, true), ERR_FAILED);
  EXPECT_EQ(fillet.GetPlanOutline(nullptr, &a), ERR_FAILED);
  EXPECT_EQ(fillet.GetOffsetEdgeCurves(nullptr, &a, &b, 1, 0.01), ERR_FAILED);
  int notLonger = -1;
  EXPECT_EQ(fillet.UpperCurveNotLonger(&notLonger), ERR_FAILED);
  // Checked once after all the failing calls: none of them may leave a trace behind in its output,
  // not even those that fail after part of the work.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(l, nullptr);
  // The upper curves chain into one.
  TraceOwner upper;
  EXPECT_EQ(fillet.GetUpperCurve(nullptr, &upper.trace), ERR_OK);
  // A closed lower loop beside an open upper curve.
  std::vector<CMachCornerFeaturePart*> mixed = {new CMachFilletFeaturePart(
      CornerLine({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0}}), false, CornerLine({{0, 1, 1}, {5, 1, 1}}), false,
      nullptr, nullptr, {}, {0, 0, 0}, {0, 1, 0.5}, {0, 1, 1})};
  // Each curve chains well by itself here; the failure comes from pairing a closed curve with an
  // open one.
  CMachFilletFeature odd(1, &mixed, kCornerUp, 1e-6);
  EXPECT_EQ(odd.GetEdgeCurves(nullptr, &a, &b, false), ERR_FAILED);
  EXPECT_EQ(a, nullptr);
}

TEST(CornerCurves, OffsetsMoveTheUpperCurveOnlyWithAnUpperSideFlag) {
  auto fillet = SquareLoops(10, 6, false, true);  // counter-clockwise: right is outwards
  TraceOwner lower, upper, baseLower, baseUpper;
  ASSERT_EQ(fillet->GetEdgeCurves(nullptr, &baseLower.trace, &baseUpper.trace, false), ERR_OK);
  ASSERT_EQ(fillet->GetOffsetEdgeCurves(nullptr, &lower.trace, &upper.trace, 1, 0.001), ERR_OK);
  Box_t box{};
  TraceBox(lower.trace, &box);
  // The lower square reaches x 5 and moves outwards by 1, so its box ends at 6.
  EXPECT_NEAR(box.max[0], 6, 1e-6);
  EXPECT_EQ(RingCount(upper.trace), RingCount(baseUpper.trace));
  TraceBox(upper.trace, &box);
  // The part has no upper side flag yet, so the upper square still ends at 3. The tolerance is
  // tight because the curve should not have moved at all.
  EXPECT_NEAR(box.max[0], 3, 1e-12);
  // Changing the flag on the part is enough for the next call to follow it: the upper square now
  // moves from 3 to 3 + 1 = 4.
  fillet->parts[0]->upperSideFlag = true;
  TraceOwner lower2, upper2;
  ASSERT_EQ(fillet->GetOffsetEdgeCurves(nullptr, &lower2.trace, &upper2.trace, 1, 0.001), ERR_OK);
  TraceBox(upper2.trace, &box);
  EXPECT_NEAR(box.max[0], 4, 1e-6);
  // Distances that are no distance, and one the inward loop cannot take.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN needs its own case because each ordered comparison with it is false, so a plain test for d
  // <= 0 would let it through.
  for (double d : {0.0, -1.0, nan, static_cast<double>(INFINITY)}) {
    Trace_t* a = nullptr;
    Trace_t* b = nullptr;
    EXPECT_EQ(fillet->GetOffsetEdgeCurves(nullptr, &a, &b, d, 0.001), ERR_BAD_ARG) << d;
    EXPECT_EQ(a, nullptr);
  }
  auto inward = SquareLoops(6, 10, false, false);  // clockwise: right is inwards
  Trace_t* a = nullptr;
  Trace_t* b = nullptr;
  // The lower square reaches only 3 from its centre, so moving its sides inwards by 4 leaves no
  // loop.
  EXPECT_EQ(inward->GetOffsetEdgeCurves(nullptr, &a, &b, 4, 0.001), ERR_FAILED);
  EXPECT_EQ(a, nullptr);
  TraceListNode_t* outline = nullptr;
  EXPECT_EQ(inward->GetOffsetOutline(nullptr, &outline, 4, 0.001), ERR_FAILED);
  EXPECT_EQ(outline, nullptr);
}

// ---- The fillet part merge -----------------------------------------------------------

// A fillet part along X from x0 to x1: its start curve where the arc leaves
// the face y = 1 (z 0), its end curve where it meets the face z = 1 (y 0);
// crosswise the two are given the other way round.
std::unique_ptr<CMachFilletFeaturePart> MergePart(double x0, double x1, bool crosswise, double endShift = 0) {
  Trace_t* start = CornerLine({{x0, 1, 0}, {x1, 1, 0}});
  // endShift slides only the end curve along X, so two parts can meet at their start curves while
  // their end curves stay apart.
  Trace_t* end = CornerLine({{x0 + endShift, 0, 1}, {x1 + endShift, 0, 1}});
  std::vector<CMachFeature3DBoundaryPart*> boundary = {new CMachFeatureFaceBoundaryPart(static_cast<int32_t>(x0), 1)};
  // The lower side flag is set only when x0 is above 0, which makes a part starting at 0 differ
  // from the one merged into it. The arc points stay the same when the curves are given crosswise,
  // and only the two curve arguments change places.
  return std::make_unique<CMachFilletFeaturePart>(CornerLine({{x0, 2, 0}, {x1, 2, 0}}), x0 > 0, nullptr, false,
                                                  crosswise ? end : start, crosswise ? start : end, boundary,
                                                  Vec3_t{x0, 1, 0}, Vec3_t{x0, 0.3, 0.3}, Vec3_t{x0, 0, 1});
}

TEST(CornerFilletMerge, StartWithStartAndCrosswise) {
  for (bool crosswise : {false, true}) {
    SCOPED_TRACE(crosswise);
    auto a = MergePart(0, 5, false);
    // Crosswise, the start curve of b lies on the face of a's end curve, so the merge has to join
    // start with end and end with start.
    auto b = MergePart(5, 10, crosswise);
    // Remembered before the merge, which moves the boundary part over and leaves a null in its old
    // place.
    CMachFeature3DBoundaryPart* moved = b->boundaryParts[0];
    ASSERT_EQ(a->Merge(b.get(), 1e-6), ERR_OK);
    EXPECT_EQ(b->boundaryParts[0], nullptr);
    ASSERT_EQ(a->boundaryParts.size(), 2u);
    EXPECT_EQ(a->boundaryParts[1], moved);
    // The flag was false in a and true in b, so it can only have come from the other part.
    EXPECT_TRUE(a->lowerSideFlag);
    // Both curves now run from x 0 to x 10 on their own face.
    for (const Trace_t* t : {a->startCurve, a->endCurve}) {
      // Two curves of 2 points share the one at x 5, which must appear once: 3 points and not 4.
      ASSERT_EQ(RingCount(t), 3);
      EXPECT_EQ(TraceVertexPos(TraceFirstVertex(t)).x, 0.0);
      EXPECT_EQ(TraceVertexPos(TraceLastVertex(t)).x, 10.0);
    }
    EXPECT_EQ(TraceVertexPos(TraceFirstVertex(a->startCurve)).y, 1.0);
    EXPECT_EQ(TraceVertexPos(TraceFirstVertex(a->endCurve)).z, 1.0);
    // The lower curve is the other's; arcEnd the other's, in this arc's plane.
    EXPECT_EQ(TraceVertexPos(TraceFirstVertex(a->lowerCurve)).x, 5.0);
    // The arc of b ends at (5, 0, 1); brought into the plane of this arc at x 0, that becomes (0,
    // 0, 1).
    EXPECT_NEAR(a->arcEnd.x, 0, 1e-12);
    EXPECT_NEAR(a->arcEnd.z, 1, 1e-12);
  }
}

TEST(CornerFilletMerge, EndCurvesTooFarApartLeaveThePartAsItWas) {
  auto a = MergePart(0, 5, false);
  const int32_t before = RingCount(a->startCurve);
  // Nothing meets; then the start curves meet but the end curves do not.
  auto far = MergePart(20, 30, false);
  // The start curve runs from x 5 and touches a, but the end curve is shifted to run from 45 to
  // 50, 40 away from the end of a.
  auto half = MergePart(5, 10, false, 40);
  for (CMachFilletFeaturePart* other : {far.get(), half.get()}) {
    EXPECT_EQ(a->Merge(other, 1e-6), ERR_FAILED);
    // For the second part one of the two joins would succeed. A failed merge must still change
    // nothing in either part, so both joins have to be known to work before anything is stored or
    // moved.
    EXPECT_EQ(RingCount(a->startCurve), before);
    EXPECT_EQ(RingCount(a->endCurve), before);
    EXPECT_EQ(TraceVertexPos(TraceFirstVertex(a->lowerCurve)).x, 0.0);
    EXPECT_FALSE(a->lowerSideFlag);
    EXPECT_EQ(a->boundaryParts.size(), 1u);
    EXPECT_NE(other->boundaryParts[0], nullptr);
  }
  // A part without start and end curves has nothing to join; that is a bad argument, unlike curves
  // that exist but do not meet.
  std::unique_ptr<CMachFilletFeaturePart> bare(FilletPart({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
  EXPECT_EQ(a->Merge(bare.get(), 1e-6), ERR_BAD_ARG);
  EXPECT_EQ(a->Merge(nullptr, 1e-6), ERR_BAD_ARG);
}

TEST(CornerTraceFunctions, JoinAtEndsByEveryPairing) {
  struct JoinRow {
    int32_t kind;
    std::vector<Vec3_t> first, second, joined;
  };
  // The kind names the ends that meet: 0 is the end of the first with the start of the second, 1
  // end with end, 2 start with start, 3 the start of the first with the end of the second. Each of
  // these gives x 0, 1, 2. The last row shows that kind 7 joins nothing and gives back the first
  // trace alone.
  const JoinRow rows[] = {
      {0, {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {1, {{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {2, {{1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {3, {{1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {7, {{1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}},
  };
  for (const JoinRow& r : rows) {
    SCOPED_TRACE(r.kind);
    Trace_t* first = CornerLine(r.first);
    Trace_t* second = CornerLine(r.second);
    int32_t pairing = -1;
    double distance = -1;
    ASSERT_EQ(TraceNearestEnds(first, second, &pairing, &distance), ERR_OK);
    // Kind 7 is no pairing of ends, so the search for the nearest ends cannot be compared with it.
    if (r.kind < 4) {
      EXPECT_EQ(pairing, r.kind);
    }
    TraceOwner out;
    ASSERT_EQ(TraceJoinAtEnds(r.kind, &first, &second, &out.trace), ERR_OK);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(RingCount(out.trace), static_cast<int32_t>(r.joined.size()));
    const RingNode_t* n = RingFirstNode(out.trace);
    for (const Vec3_t& p : r.joined) {
      EXPECT_EQ(TraceVertexPos(TraceNodeVertex(n)).x, p.x);
      n = RingNodeNext(n);
    }
    // Frees what is still held in second; in the row of kind 7 none of its points went into the
    // result.
    RingDestroy(&second);
  }
  Trace_t* t = nullptr;
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceJoinAtEnds(0, &t, &t, &out), ERR_BAD_ARG);
  // The far end of a trace from another.
  TraceOwner a(CornerLine({{0, 0, 0}, {10, 0, 0}})), b(CornerLine({{12, 0, 0}, {20, 0, 0}}));
  int nearer = -1;
  ASSERT_EQ(TraceEndIsNearer(a.trace, b.trace, &nearer), ERR_OK);
  // The question is about the second trace: its start at x 12 is nearer to a than its end at x 20,
  // so the answer is 0 and the far end is x 20.
  EXPECT_EQ(nearer, 0);
  Vec3_t far{};
  ASSERT_EQ(TraceFarEndPoint(a.trace, b.trace, &far), ERR_OK);
  EXPECT_EQ(far.x, 20.0);
  EXPECT_EQ(TraceFarEndPoint(nullptr, b.trace, &far), ERR_BAD_ARG);
  EXPECT_EQ(TraceEndIsNearer(a.trace, nullptr, &nearer), ERR_BAD_ARG);
}

}  // namespace

namespace {

// A straight line from (x0, y0) to (x1, y1) at z.
Trace_t* CornerPlanLine(double x0, double y0, double x1, double y1, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  // The loop runs over the addresses of x0 and x1, and the address picks the matching y. Comparing
  // the values instead would take y0 twice for a line with x0 equal to x1.
  for (const double* p : {&x0, &x1}) {
    TraceVertex_t v{};
    v.x = *p;
    v.y = p == &x0 ? y0 : y1;
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

TEST(CornerPlanOutline, OneStraightPartOfAnyProportionGivesItsParallelogram) {
  struct PlanCase {
    double length, rise, gap;  // the lower edge runs (length, rise); the upper lies gap above it in Y
    bool upperBack;            // the upper edge given the other way
  };
  // Long and narrow, square, and short and wide strips, straight or slanted,
  // the upper edge given either way: the plan is the length x gap
  // parallelogram, never a bow tie.
  const PlanCase cases[] = {{10, 0, 1, false},      {10, 0, 1, true},       {3, 0, 3, false},
                            {3, 0, 3, true},        {1.6, 0, 4.5, false},   {1.6, 0, 4.5, true},
                            {1.38, 0.83, 4.49, false}, {1.38, 0.83, 4.49, true}, {0.5, 0.4, 8, false},
                            {0.5, 0.4, 8, true}};
  // The slanted rows are the hard ones. With 0.5, 0.4 and 8 the lower end (0.5, 0.4) is about 7.6
  // from the upper start (0, 8) in plan, nearer than the 8 between the two starts. Pairing the
  // curves by their closest ends would therefore cross them.
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.length);
    SCOPED_TRACE(c.upperBack);
    Trace_t* lower = CornerPlanLine(0, 0, c.length, c.rise, -1);
    // Both forms describe the same edge from (0, gap) to (length, rise + gap); only the order of
    // the points differs.
    Trace_t* upper = c.upperBack ? CornerPlanLine(c.length, c.rise + c.gap, 0, c.gap, 0)
                                 : CornerPlanLine(0, c.gap, c.length, c.rise + c.gap, 0);
    std::vector<CMachCornerFeaturePart*> parts{new CMachChamferFeaturePart(
        lower, false, upper, false, nullptr, nullptr, {}, Vec3_t{0, c.gap, 0}, Vec3_t{0, 0, -1})};
    CMachChamferFeature chamfer(&parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
    TraceOwner plan;
    ASSERT_EQ(chamfer.GetPlanOutline(nullptr, &plan.trace), ERR_OK);
    EXPECT_TRUE(TraceIsClosed(plan.trace));
    double area = 0;
    ASSERT_EQ(TraceArea(plan.trace, &area), ERR_OK);
    // The rise drops out, since slanting shears the strip without changing its area: 1.38 * 4.49 =
    // 6.1962 for the rise of 0.83. In a bow tie the signed halves cancel to 0, so a crossed
    // outline cannot reach this value.
    EXPECT_NEAR(area, c.length * c.gap, 1e-9);
  }
}

}  // namespace
