// Slot features: the slot base (boundary trace, flat mesh, Z range, the
// merging of two straight pieces into one slot) and the three kinds (V, T,
// prismatic) with their sections, outlines, side lines, display curves and
// merges. The cases come from what a recogniser hands over: pieces of one
// slot end to end, touching or with a gap, given either way round.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSlotFeature.h"
#include "features/MachTSlotFeature.h"
#include "features/MachVSlotFeature.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/mesh_area.h"
#include "tests/support/slot_shapes.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"

namespace {

using slottest::SlotBoundaryOf;
using slottest::SlotLine;
using slottest::SlotObround;
using slottest::SlotRectangle;

constexpr Vec3_t kSlotUp{0, 0, 1};

std::vector<Vec3_t> SlotPoints(const Trace_t* t) {
  std::vector<Vec3_t> out;
  if (t == nullptr) return out;
  const RingNode_t* n = RingFirstNode(t);
  for (int32_t i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) out.push_back(TraceVertexPos(TraceNodeVertex(n)));
  return out;
}

void ExpectSlotPoints(const Trace_t* t, const std::vector<Vec3_t>& want, double eps = 1e-12) {
  const std::vector<Vec3_t> got = SlotPoints(t);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, eps) << i;
    EXPECT_NEAR(got[i].y, want[i].y, eps) << i;
    EXPECT_NEAR(got[i].z, want[i].z, eps) << i;
  }
}

// A V-slot along a-b of the width with its rectangle as boundary.
std::unique_ptr<CMachVSlotFeature> VSlot(Vec3_t a, Vec3_t b, double width, double depth, bool start, bool end,
                                         bool withBoundary = true) {
  CSlotFeatureBoundary* boundary = withBoundary ? SlotBoundaryOf(SlotRectangle(a, b, width / 2, kSlotUp)) : nullptr;
  return std::make_unique<CMachVSlotFeature>(kSlotUp, SlotLine(a, b), boundary, width, depth, start, end);
}

std::unique_ptr<CMachTSlotFeature> TSlot(Vec3_t a, Vec3_t b, double width, double depth, double footWidth,
                                         double footHeight, bool start, bool end) {
  return std::make_unique<CMachTSlotFeature>(kSlotUp, SlotLine(a, b),
                                             SlotBoundaryOf(SlotRectangle(a, b, width / 2, kSlotUp)), width, depth,
                                             footWidth, footHeight, start, end);
}

std::unique_ptr<CMachPrismaticSlotFeature> PSlot(Vec3_t a, Vec3_t b, double width, double depth, double extra,
                                                 bool start, bool end, bool withBoundary = true) {
  CSlotFeatureBoundary* boundary = withBoundary ? SlotBoundaryOf(SlotObround(a, b, width / 2, kSlotUp)) : nullptr;
  return std::make_unique<CMachPrismaticSlotFeature>(kSlotUp, SlotLine(a, b), boundary, width, depth, extra, start,
                                                     end);
}

// ---- Joining the centre curves: the table of end distances ----------------------

struct JoinCase {
  const char* name;
  Vec3_t thisStart, thisEnd;
  bool thisStartFlag, thisEndFlag;
  Vec3_t otherStart, otherEnd;
  bool otherStartFlag, otherEndFlag;
  bool joins;
  std::vector<Vec3_t> curve;
  bool startFlag, endFlag;
};

TEST(SlotJoin, EachEndDistanceCaseJoinsAsItsRowSays) {
  const std::vector<JoinCase> cases = {
      // Starts meet: the other's end flag, then this end flag, then neither.
      {"starts meet, other end flag", {10, 0, 0}, {20, 0, 0}, true, true, {8, 0, 0}, {0, 0, 0}, true, true, true,
       {{0, 0, 0}, {20, 0, 0}}, true, true},
      {"starts meet, this end flag", {10, 0, 0}, {20, 0, 0}, true, true, {8, 0, 0}, {0, 0, 0}, true, false, true,
       {{20, 0, 0}, {0, 0, 0}}, true, false},
      {"starts meet, no end flag", {10, 0, 0}, {20, 0, 0}, true, false, {8, 0, 0}, {0, 0, 0}, true, false, true,
       {{0, 0, 0}, {20, 0, 0}}, false, false},
      // This end meets the other start.
      {"this end to other start", {0, 0, 0}, {10, 0, 0}, false, true, {15, 0, 0}, {30, 0, 0}, true, false, true,
       {{0, 0, 0}, {30, 0, 0}}, true, false},
      {"this end to other start, other end flag", {0, 0, 0}, {10, 0, 0}, false, true, {15, 0, 0}, {30, 0, 0}, true,
       true, true, {{0, 0, 0}, {30, 0, 0}}, true, true},
      {"this end to other start without this end flag", {0, 0, 0}, {10, 0, 0}, true, false, {15, 0, 0}, {30, 0, 0},
       true, true, false, {}, false, false},
      // The other end meets this start.
      {"other end to this start", {15, 0, 0}, {30, 0, 0}, true, false, {0, 0, 0}, {10, 0, 0}, false, true, true,
       {{0, 0, 0}, {30, 0, 0}}, true, false},
      {"other end to this start without other end flag", {15, 0, 0}, {30, 0, 0}, true, true, {0, 0, 0},
       {10, 0, 0}, true, false, false, {}, false, false},
      // Ends meet.
      {"ends meet", {0, 0, 0}, {10, 0, 0}, false, true, {30, 0, 0}, {15, 0, 0}, false, true, true,
       {{30, 0, 0}, {0, 0, 0}}, true, true},
      {"ends meet without this end flag", {0, 0, 0}, {10, 0, 0}, true, false, {30, 0, 0}, {15, 0, 0}, false, true,
       false, {}, false, false},
      // dSS = dSE: a tie goes to the ends-meet case. The joints are corners
      // and stay.
      {"tie", {0, 0, 0}, {10, 0, 0}, false, true, {5, 3, 0}, {5, 20, 0}, false, true, true,
       {{5, 3, 0}, {5, 20, 0}, {10, 0, 0}, {0, 0, 0}}, true, true},
      {"tie without this end flag", {0, 0, 0}, {10, 0, 0}, true, false, {5, 3, 0}, {5, 20, 0}, false, true, false,
       {}, false, false},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto self = VSlot(c.thisStart, c.thisEnd, 2, 1, c.thisStartFlag, c.thisEndFlag);
    auto other = VSlot(c.otherStart, c.otherEnd, 2, 1, c.otherStartFlag, c.otherEndFlag);
    TraceOwner curve;
    bool s = false, e = false;
    ASSERT_EQ(self->JoinCentreCurves(other.get(), &curve.trace, &s, &e), ERR_OK);
    ASSERT_EQ(curve.trace != nullptr, c.joins);
    if (!c.joins) continue;
    ExpectSlotPoints(curve.trace, c.curve);
    EXPECT_EQ(s, c.startFlag);
    EXPECT_EQ(e, c.endFlag);
  }
}

TEST(SlotJoin, TouchingEndsJoinWithoutAZeroLengthPiece) {
  // Ends at 1e-7 and at exactly 0 apart: joined directly at this curve's end.
  for (double gap : {0.0, 1e-7}) {
    TraceOwner joined;
    TraceOwner a(SlotLine({0, 0, 0}, {10, 0, 0})), b(SlotLine({10 + gap, 0, 0}, {20, 0, 0}));
    ASSERT_EQ(CMachSlotFeature::JoinCurves(a.trace, b.trace, false, false, &joined.trace), ERR_OK) << gap;
    ExpectSlotPoints(joined.trace, {{0, 0, 0}, {20, 0, 0}});
  }
  // Just beyond the touching distance, off the line: the connecting line
  // stays between the two pieces' ends.
  TraceOwner joined;
  TraceOwner a(SlotLine({0, 0, 0}, {10, 0, 0})), b(SlotLine({10 + 2e-6, 1e-6, 0}, {20, 1, 0}));
  ASSERT_EQ(CMachSlotFeature::JoinCurves(a.trace, b.trace, false, false, &joined.trace), ERR_OK);
  ExpectSlotPoints(joined.trace, {{0, 0, 0}, {10, 0, 0}, {10 + 2e-6, 1e-6, 0}, {20, 1, 0}});
  // On one line, the joints inside the run go: the pieces make one line.
  TraceOwner straight;
  TraceOwner c(SlotLine({10 + 2e-6, 0, 0}, {20, 0, 0}));
  ASSERT_EQ(CMachSlotFeature::JoinCurves(a.trace, c.trace, false, false, &straight.trace), ERR_OK);
  ExpectSlotPoints(straight.trace, {{0, 0, 0}, {20, 0, 0}});
  // Reversing works on copies: the inputs stay as they were.
  TraceOwner reversed;
  ASSERT_EQ(CMachSlotFeature::JoinCurves(a.trace, b.trace, true, true, &reversed.trace), ERR_OK);
  ExpectSlotPoints(reversed.trace, {{10, 0, 0}, {0, 0, 0}, {20, 1, 0}, {10 + 2e-6, 1e-6, 0}});
  ExpectSlotPoints(a.trace, {{0, 0, 0}, {10, 0, 0}});
  EXPECT_EQ(CMachSlotFeature::JoinCurves(nullptr, b.trace, false, false, &joined.trace), ERR_BAD_ARG);
  EXPECT_EQ(CMachSlotFeature::JoinCurves(a.trace, nullptr, false, false, &joined.trace), ERR_BAD_ARG);
  EXPECT_EQ(CMachSlotFeature::JoinCurves(a.trace, b.trace, false, false, nullptr), ERR_BAD_ARG);
}

// ---- The merge test ------------------------------------------------------------------

TEST(SlotMerge, CanMergeFailsOnEachConditionInTurn) {
  auto other = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, false, true);
  auto partner = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, false);
  EXPECT_TRUE(other->CanMerge(partner.get()));
  EXPECT_FALSE(other->CanMerge(nullptr));  // 1
  struct Change {
    const char* name;
    void (*apply)(CMachVSlotFeature*);
  };
  const Change changes[] = {
      {"width", [](CMachVSlotFeature* s) { s->width += 1e-12; }},
      {"depth", [](CMachVSlotFeature* s) { s->depth -= 1e-12; }},
      {"no flag", [](CMachVSlotFeature* s) { s->startFlag = s->endFlag = false; }},
      {"axis", [](CMachVSlotFeature* s) { s->axis = Vec3_t{0, 0.01, 0.99995}; }},
      {"curved",
       [](CMachVSlotFeature* s) {
         RingDestroy(&s->centreCurve);
         s->centreCurve = SlotLine({15, 0, 0}, {22, 1, 0});
         slottest::SlotAddPoint(s->centreCurve, {30, 0, 0}, false);
       }},
      {"not parallel",
       [](CMachVSlotFeature* s) {
         RingDestroy(&s->centreCurve);
         s->centreCurve = SlotLine({15, 0, 0}, {30, 0.1, 0});
       }},
      {"off the line",
       [](CMachVSlotFeature* s) {
         RingDestroy(&s->centreCurve);
         s->centreCurve = SlotLine({15, 1e-5, 0}, {30, 1e-5, 0});
       }},
  };
  for (const Change& c : changes) {
    auto changed = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, false);
    c.apply(changed.get());
    EXPECT_FALSE(other->CanMerge(changed.get())) << c.name;
    // The test reads both slots alike: the changed one as the caller too,
    // but for the line test, which measures from the caller's start.
    if (std::string(c.name) != "off the line") {
      EXPECT_FALSE(changed->CanMerge(other.get())) << c.name;
    }
  }
  // A flag on either end of each slot is enough; opposite runs are parallel.
  auto reversed = VSlot({30, 0, 0}, {15, 0, 0}, 4, 2, false, true);
  EXPECT_TRUE(other->CanMerge(reversed.get()));
}

// ---- Merging ---------------------------------------------------------------------------

TEST(SlotMerge, EdgeCasesOfTheMerge) {
  {
    // The first with its end flag, the second with its start flag: dSE = 5.
    auto a = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, false, true);
    auto b = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, false);
    CMachSlotFeature* merged = nullptr;
    ASSERT_EQ(a->MergeWith(b.get(), &merged), ERR_OK);
    ASSERT_NE(merged, nullptr);
    std::unique_ptr<CMachSlotFeature> owned(merged);
    EXPECT_EQ(merged->GetType(), MACHFEATURE_VSLOT);
    EXPECT_EQ(merged->classVersion, 1);
    Vec3_t s{}, e{};
    ASSERT_EQ(merged->GetStartPoint(&s), ERR_OK);
    ASSERT_EQ(merged->GetEndPoint(&e), ERR_OK);
    EXPECT_EQ(s.x, 0.0);
    EXPECT_EQ(e.x, 30.0);
    EXPECT_TRUE(merged->startFlag);
    EXPECT_FALSE(merged->endFlag);
    EXPECT_EQ(merged->width, 4.0);
    EXPECT_EQ(merged->depth, 2.0);
    // The merged boundary is the hull of both rectangles.
    TraceOwner outline;
    ASSERT_EQ(merged->GetBoundaryTrace(nullptr, &outline.trace, false), ERR_OK);
    Box_t box{};
    TraceBox(outline.trace, &box);
    EXPECT_NEAR(box.min[0], 0, 1e-12);
    EXPECT_NEAR(box.max[0], 30, 1e-12);
    EXPECT_NEAR(box.min[1], -2, 1e-12);
    EXPECT_NEAR(box.max[1], 2, 1e-12);
    // The inputs are as they were.
    ExpectSlotPoints(a->centreCurve, {{0, 0, 0}, {10, 0, 0}});
    ExpectSlotPoints(b->centreCurve, {{15, 0, 0}, {30, 0, 0}});
  }
  {
    // The first with only its start flag: no join, no feature.
    auto a = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, false);
    auto b = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, false);
    CMachSlotFeature* merged = nullptr;
    EXPECT_EQ(a->MergeWith(b.get(), &merged), ERR_OK);
    EXPECT_EQ(merged, nullptr);
  }
  {
    // Lengths 10 and 20 on one line merge; 1e-5 sideways they do not.
    auto a = PSlot({0, 0, 0}, {10, 0, 0}, 3, 1, 0.5, true, true);
    auto b = PSlot({12, 0, 0}, {32, 0, 0}, 3, 1, 0.5, true, true);
    auto c = PSlot({12, 1e-5, 0}, {32, 1e-5, 0}, 3, 1, 0.5, true, true);
    CMachSlotFeature* merged = nullptr;
    ASSERT_EQ(a->MergeWith(b.get(), &merged), ERR_OK);
    ASSERT_NE(merged, nullptr);
    std::unique_ptr<CMachSlotFeature> owned(merged);
    EXPECT_EQ(static_cast<CMachPrismaticSlotFeature*>(merged)->extraValue, 0.5);
    EXPECT_EQ(merged->classVersion, 2);
    CMachSlotFeature* none = nullptr;
    EXPECT_EQ(a->MergeWith(c.get(), &none), ERR_OK);
    EXPECT_EQ(none, nullptr);
  }
  {
    // Touching ends now merge (the pieces a recogniser gives most often).
    auto a = TSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 8, 1, false, true);
    auto b = TSlot({10, 0, 0}, {20, 0, 0}, 4, 2, 8, 1, true, true);
    CMachSlotFeature* merged = nullptr;
    ASSERT_EQ(a->MergeWith(b.get(), &merged), ERR_OK);
    ASSERT_NE(merged, nullptr);
    std::unique_ptr<CMachSlotFeature> owned(merged);
    ExpectSlotPoints(merged->centreCurve, {{0, 0, 0}, {20, 0, 0}});
    auto* t = static_cast<CMachTSlotFeature*>(merged);
    EXPECT_EQ(t->footWidth, 8.0);
    EXPECT_EQ(t->footHeight, 1.0);
    // T-slots that differ in the foot height (or width) do not merge.
    auto higher = TSlot({10, 0, 0}, {20, 0, 0}, 4, 2, 8, 1.5, true, true);
    auto wider = TSlot({10, 0, 0}, {20, 0, 0}, 4, 2, 9, 1, true, true);
    for (CMachTSlotFeature* other : {higher.get(), wider.get()}) {
      CMachSlotFeature* none = nullptr;
      EXPECT_EQ(a->MergeWith(other, &none), ERR_OK);
      EXPECT_EQ(none, nullptr);
    }
  }
}

TEST(SlotMerge, RefusedMergesGiveTheirCodesAndLeaveBothSlots) {
  auto v = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true);
  auto t = TSlot({15, 0, 0}, {30, 0, 0}, 4, 2, 8, 1, true, true);
  auto p = PSlot({15, 0, 0}, {30, 0, 0}, 4, 2, 0, true, true);
  auto flipped = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, true);
  flipped->axis = Vec3_t{0, 0, -1};
  auto beside = VSlot({15, 1e-5, 0}, {30, 1e-5, 0}, 4, 2, true, true);
  CMachSlotFeature* merged = nullptr;
  EXPECT_EQ(v->MergeWith(nullptr, &merged), ERR_BAD_ARG);
  EXPECT_EQ(v->MergeWith(t.get(), nullptr), ERR_BAD_ARG);
  for (CMachSlotFeature* other : {static_cast<CMachSlotFeature*>(t.get()), static_cast<CMachSlotFeature*>(p.get()),
                                  static_cast<CMachSlotFeature*>(v.get()),
                                  static_cast<CMachSlotFeature*>(flipped.get()),
                                  static_cast<CMachSlotFeature*>(beside.get())}) {
    merged = reinterpret_cast<CMachSlotFeature*>(&merged);  // overwritten with null
    EXPECT_EQ(v->MergeWith(other, &merged), ERR_OK);
    EXPECT_EQ(merged, nullptr);
  }
  ExpectSlotPoints(v->centreCurve, {{0, 0, 0}, {10, 0, 0}});
  // Pieces without boundary: the V-slot passes the failure up, the prismatic
  // slot answers with no merge.
  auto bareA = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true, false);
  auto bareB = VSlot({12, 0, 0}, {20, 0, 0}, 4, 2, true, true, false);
  EXPECT_EQ(bareA->MergeWith(bareB.get(), &merged), ERR_EMPTY);
  EXPECT_EQ(merged, nullptr);
  auto bareP = PSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 0, true, true, false);
  auto bareQ = PSlot({12, 0, 0}, {20, 0, 0}, 4, 2, 0, true, true, false);
  EXPECT_EQ(bareP->MergeWith(bareQ.get(), &merged), ERR_OK);
  EXPECT_EQ(merged, nullptr);
  // A curved centre line is no line and merges with nothing.
  auto curved = VSlot({12, 0, 0}, {16, 1, 0}, 4, 2, true, true);
  slottest::SlotAddPoint(curved->centreCurve, {20, 0, 0}, false);
  Vec3_t start{}, vector{};
  EXPECT_EQ(curved->GetLine(&start, &vector), 0);
  EXPECT_EQ(v->MergeWith(curved.get(), &merged), ERR_OK);
  EXPECT_EQ(merged, nullptr);
  ASSERT_EQ(v->GetLine(&start, &vector), 1);
  EXPECT_EQ(vector.x, 10.0);
}

TEST(SlotMerge, AChainOfAThousandPiecesMergesIntoOneSlot) {
  constexpr int kPieces = 1000;
  auto merged = PSlot({0, 0, 0}, {1, 0, 0}, 0.4, 0.2, 0, false, true);
  for (int i = 1; i < kPieces; ++i) {
    // Touching pieces and pieces with a gap, every other one given reversed.
    const double a = i * 1.0 + (i % 3 == 0 ? 0.25 : 0.0), b = (i + 1) * 1.0;
    auto piece = i % 2 == 0 ? PSlot({a, 0, 0}, {b, 0, 0}, 0.4, 0.2, 0, true, true)
                            : PSlot({b, 0, 0}, {a, 0, 0}, 0.4, 0.2, 0, true, true);
    const int32_t before = RingCount(piece->centreCurve);
    CMachSlotFeature* next = nullptr;
    ASSERT_EQ(merged->MergeWith(piece.get(), &next), ERR_OK) << i;
    ASSERT_NE(next, nullptr) << i;
    EXPECT_EQ(RingCount(piece->centreCurve), before);
    merged.reset(static_cast<CMachPrismaticSlotFeature*>(next));
  }
  Vec3_t s{}, e{};
  ASSERT_EQ(merged->GetStartPoint(&s), ERR_OK);
  ASSERT_EQ(merged->GetEndPoint(&e), ERR_OK);
  EXPECT_NEAR(std::fabs(e.x - s.x), kPieces, 1e-9);
  TraceOwner outline;
  ASSERT_EQ(merged->GetBoundaryTrace(nullptr, &outline.trace, false), ERR_OK);
  Box_t box{};
  TraceBox(outline.trace, &box);
  EXPECT_NEAR(box.min[0], -0.2, 1e-9);
  EXPECT_NEAR(box.max[0], kPieces + 0.2, 1e-9);
  // The hull keeps only the outline's corners and arc points, the curve only
  // its two ends.
  EXPECT_LT(RingCount(outline.trace), 12);
  EXPECT_EQ(RingCount(merged->centreCurve), 2);
}

// ---- Sub-features move to the merged slot ------------------------------------------

TEST(SlotMerge, SubFeaturesMoveToTheMergedSlotAndStayInItsRecord) {
  auto a = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, false, true);
  auto b = VSlot({15, 0, 0}, {30, 0, 0}, 4, 2, true, false);
  CMachFeature* hole1 = new CMachVSlotFeature();
  CMachFeature* hole2 = new CMachTSlotFeature();
  ASSERT_TRUE(a->AddSubFeature(hole1));
  ASSERT_TRUE(a->AddSubFeature(hole2));
  CMachSlotFeature* merged = nullptr;
  ASSERT_EQ(a->MergeWith(b.get(), &merged), ERR_OK);
  ASSERT_NE(merged, nullptr);
  std::unique_ptr<CMachSlotFeature> owned(merged);
  EXPECT_TRUE(a->subFeatures.empty());
  ASSERT_EQ(merged->subFeatures.size(), 2u);
  EXPECT_EQ(merged->subFeatures[0], hole1);
  EXPECT_EQ(merged->subFeatures[1], hole2);
  EXPECT_EQ(hole1->parent, merged);
  EXPECT_EQ(hole2->parent, merged);
  EXPECT_EQ(a->HandOverSubFeatures(nullptr), ERR_BAD_ARG);
  // Written and read back, the merged slot's tree keeps both.
  ErrorKind rc = ERR_FAILED;
  const std::string bytes = featuretest::TypedBytes(merged, &rc);
  ASSERT_EQ(rc, ERR_OK);
  featuretest::FeatureOwner back;
  ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back), ERR_OK);
  ASSERT_EQ(back->subFeatures.size(), 2u);
  EXPECT_EQ(back->subFeatures[0]->GetType(), MACHFEATURE_VSLOT);
  EXPECT_EQ(back->subFeatures[1]->GetType(), MACHFEATURE_TSLOT);
  EXPECT_EQ(back->subFeatures[0]->parent, back.get());
  // The old slot's record lists none.
  featuretest::FeatureOwner old;
  ASSERT_EQ(featuretest::ReadTypedBytes(featuretest::TypedBytes(a.get()), &old), ERR_OK);
  EXPECT_TRUE(old->subFeatures.empty());
}

// ---- Geometry of the base ---------------------------------------------------------------

TEST(SlotGeometry, ZRangeIsRoundedToFourteenDecimals) {
  auto s = VSlot({0, 0, 2.0000000000000004}, {10, 0, 2.0000000000000004}, 4, 0.5, true, true);
  double bottom = 0, top = 0;
  ASSERT_EQ(s->GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_EQ(top, 2.0);
  EXPECT_EQ(bottom, 1.5);
  EXPECT_EQ(s->GetDepth(), 0.5);
  // In a frame 1 higher: the start's height there.
  CvFrame_t frame{{0, 0, 1}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  ASSERT_EQ(s->GetZRange(&frame, &bottom, &top), ERR_OK);
  EXPECT_EQ(top, 1.0);
  EXPECT_EQ(bottom, 0.5);
  CMachVSlotFeature empty;
  EXPECT_EQ(empty.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);
}

TEST(SlotGeometry, BoundaryTraceWithAndWithoutMarksAndInAFrame) {
  auto s = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true);
  TraceOwner plain, marked, framed;
  ASSERT_EQ(s->GetBoundaryTrace(nullptr, &plain.trace, false), ERR_OK);
  ASSERT_EQ(s->GetBoundaryTrace(nullptr, &marked.trace, true), ERR_OK);
  EXPECT_EQ(TraceAnyVertexFlag(plain.trace, TRACE_VF_KIND1), 0);
  // Marked: every vertex carries the wall class of its part.
  EXPECT_EQ(TraceAllVertexFlag(marked.trace, TRACE_VF_KIND1), 1);
  EXPECT_EQ(RingCount(marked.trace), RingCount(plain.trace));
  CvFrame_t frame{{5, 1, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  ASSERT_EQ(s->GetBoundaryTrace(&frame, &framed.trace, false), ERR_OK);
  const std::vector<Vec3_t> world = SlotPoints(plain.trace), local = SlotPoints(framed.trace);
  ASSERT_EQ(world.size(), local.size());
  for (size_t i = 0; i < world.size(); ++i) {
    // Local x is world y - 1, local y is 5 - world x.
    EXPECT_NEAR(local[i].x, world[i].y - 1, 1e-12);
    EXPECT_NEAR(local[i].y, 5 - world[i].x, 1e-12);
  }
  EXPECT_EQ(s->GetBoundaryTrace(nullptr, nullptr, false), ERR_BAD_ARG);
  auto bare = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true, false);
  Trace_t* none = nullptr;
  EXPECT_EQ(bare->GetBoundaryTrace(nullptr, &none, false), ERR_EMPTY);
  EXPECT_EQ(none, nullptr);
}

TEST(SlotGeometry, FlatMeshCoversTheBoundary) {
  auto v = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(v->BuildMesh(0.01, &mesh), ERR_OK);
  ASSERT_NE(mesh, nullptr);
  EXPECT_NEAR(meshtest::VisibleArea(mesh), 40.0, 1e-9);
  MeshFree(&mesh);
  // The prismatic slot's top: the outline with round ends, within the chord.
  auto p = PSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 0, true, true);
  ASSERT_EQ(p->BuildMesh(0.001, &mesh), ERR_OK);
  const double full = 40.0 + M_PI * 4;
  EXPECT_LT(meshtest::VisibleArea(mesh), full);
  EXPECT_GT(meshtest::VisibleArea(mesh), full - 0.01);
  MeshFree(&mesh);
  auto bare = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true, false);
  EXPECT_EQ(bare->BuildMesh(0.01, &mesh), ERR_EMPTY);
  EXPECT_EQ(v->BuildMesh(0.01, nullptr), ERR_BAD_ARG);
}

// ---- Sections, outlines, side lines and display curves ---------------------------

TEST(SlotKinds, SectionsOutlinesAndSideLinesOfTheThreeKinds) {
  auto v = VSlot({0, 0, 0}, {10, 0, 0}, 4, 2, true, true);
  TraceOwner section, outline;
  ASSERT_EQ(v->GetSideCurves(&section.trace), ERR_OK);
  ExpectSlotPoints(section.trace, {{0, -2, 0}, {0, 0, -2}, {0, 2, 0}});
  ASSERT_EQ(v->GetOutline(&outline.trace), ERR_OK);
  ExpectSlotPoints(outline.trace, {{0, 2, 0}, {10, 2, 0}, {10, -2, 0}, {0, -2, 0}, {0, 2, 0}});

  auto t = TSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 8, 1, true, true);
  TraceOwner tsection;
  ASSERT_EQ(t->GetSideCurves(&tsection.trace), ERR_OK);
  ExpectSlotPoints(tsection.trace, {{0, -2, 0}, {0, -2, -2}, {0, -4, -2}, {0, -4, -3}, {0, 4, -3}, {0, 4, -2},
                                    {0, 2, -2}, {0, 2, 0}});

  for (CMachSlotFeature* s : {static_cast<CMachSlotFeature*>(v.get()), static_cast<CMachSlotFeature*>(t.get())}) {
    TraceListOwner sides;
    const ErrorKind rc = s->GetType() == MACHFEATURE_VSLOT ? static_cast<CMachVSlotFeature*>(s)->GetSideLines(&sides.list)
                                                           : static_cast<CMachTSlotFeature*>(s)->GetSideLines(&sides.list);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_EQ(BsListCount(sides.list), 2);
    ExpectSlotPoints(sides.list->trace, {{0, 2, 0}, {10, 2, 0}});
    ExpectSlotPoints(TraceListNext(sides.list)->trace, {{0, -2, 0}, {10, -2, 0}});
    // Display curves: the section at both ends, then the side lines.
    const TraceListNode_t* curves = s->GetDisplayCurves(0.01);
    ASSERT_EQ(BsListCount(curves), 4);
    TraceOwner first;
    ASSERT_EQ(s->GetSideCurves(&first.trace), ERR_OK);
    std::vector<Vec3_t> moved = SlotPoints(first.trace);
    for (Vec3_t& p : moved) p.x += 10;
    ExpectSlotPoints(curves->trace, SlotPoints(first.trace));
    ExpectSlotPoints(TraceListNext(curves)->trace, moved);
    // The body: the section swept along the slot, open at both ends.
    const Mesh_t* body = s->GetBodyMesh(0.01);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(s->GetBodyMesh(0.5), body);
  }
  // The V body: two slanted walls of 10 x sqrt(2^2 + 2^2).
  EXPECT_NEAR(meshtest::VisibleArea(v->GetBodyMesh(0.01)), 2 * 10 * std::sqrt(8.0), 1e-9);

  // The prismatic slot without boundary: its rectangle, counter-clockwise,
  // and the display curves add it at -depth.
  auto p = PSlot({0, 0, 0}, {10, 0, 0}, 4, 3, 0, true, true, false);
  TraceOwner poutline;
  ASSERT_EQ(p->GetOutline(&poutline.trace), ERR_OK);
  ExpectSlotPoints(poutline.trace, {{0, -2, 0}, {10, -2, 0}, {10, 2, 0}, {0, 2, 0}, {0, -2, 0}});
  const TraceListNode_t* pcurves = p->GetDisplayCurves(0.01);
  ASSERT_EQ(BsListCount(pcurves), 2);
  ExpectSlotPoints(pcurves->trace, SlotPoints(poutline.trace));
  ExpectSlotPoints(TraceListNext(pcurves)->trace,
                   {{0, -2, -3}, {10, -2, -3}, {10, 2, -3}, {0, 2, -3}, {0, -2, -3}});
}

TEST(SlotKinds, UnusableSizesAndCurvesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -1.0, nan, inf}) {
    SCOPED_TRACE(bad);
    auto v = VSlot({0, 0, 0}, {10, 0, 0}, bad, 2, true, true);
    auto vd = VSlot({0, 0, 0}, {10, 0, 0}, 4, bad, true, true);
    auto tf = TSlot({0, 0, 0}, {10, 0, 0}, 4, 2, bad, 1, true, true);
    auto th = TSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 8, bad, true, true);
    auto p = PSlot({0, 0, 0}, {10, 0, 0}, 4, bad, 0, true, true, false);
    Trace_t* out = nullptr;
    EXPECT_EQ(v->GetSideCurves(&out), ERR_BAD_ARG);
    EXPECT_EQ(v->GetOutline(&out), ERR_BAD_ARG);
    EXPECT_EQ(vd->GetSideCurves(&out), ERR_BAD_ARG);
    EXPECT_EQ(tf->GetSideCurves(&out), ERR_BAD_ARG);
    EXPECT_EQ(th->GetSideCurves(&out), ERR_BAD_ARG);
    EXPECT_EQ(p->GetOutline(&out), ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(v->GetBodyMesh(0.01), nullptr);
    EXPECT_EQ(th->GetBodyMesh(0.01), nullptr);
    Mesh_t* mesh = nullptr;
    EXPECT_EQ(p->BuildClosedMesh(0.01, &mesh), ERR_BAD_ARG);
    EXPECT_EQ(mesh, nullptr);
    auto good = PSlot({0, 0, 0}, {10, 0, 0}, 4, 2, 0, true, true);
    EXPECT_EQ(good->BuildClosedMesh(bad, &mesh), ERR_BAD_ARG);
  }
  // A centre curve of zero length has no tangent.
  auto point = VSlot({1, 1, 0}, {1, 1, 0}, 4, 2, true, true, false);
  Trace_t* out = nullptr;
  EXPECT_EQ(point->GetSideCurves(&out), ERR_EMPTY);
  EXPECT_EQ(point->GetOutline(&out), ERR_EMPTY);
  EXPECT_EQ(out, nullptr);
  CMachTSlotFeature none;
  EXPECT_EQ(none.GetSideCurves(&out), ERR_BAD_ARG);
  none.width = none.depth = none.footWidth = none.footHeight = 1;
  EXPECT_EQ(none.GetSideCurves(&out), ERR_EMPTY);
  Vec3_t p{};
  EXPECT_EQ(none.GetStartPoint(&p), ERR_EMPTY);
}

}  // namespace
