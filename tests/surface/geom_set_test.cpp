#include "surface/GeomSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/mopid.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "tests/support/nurbs_records.h"

namespace {

class GeomSetTest : public nurbstest::DefaultContextTest {};

using nurbstest::TraceOf;

Trace_t* Square(double z, double dx = 0) {
  return TraceOf({{dx, 0, z}, {dx + 1, 0, z}, {dx + 1, 1, z}, {dx, 1, z}, {dx, 0, z}});
}

// A straight degree-1 curve from a to b in the context (NULL: default).
NurbsCurve_t* Line(NlibContext* ctx, const Vec3_t& a, const Vec3_t& b) {
  const double knots[4] = {0, 0, 1, 1}, points[6] = {a.x, a.y, a.z, b.x, b.y, b.z}, weights[2] = {1, 1};
  NurbsCurve_t* c = nullptr;
  EXPECT_EQ(NlibCurveFromArrays(ctx != nullptr ? ctx : NlibDefaultContext(), 1, 4, knots, 2, points, weights, 0, 0,
                                0, &c),
            ERR_OK);
  if (c != nullptr) c->context = ctx;
  return c;
}

Vec3_t At(const NurbsCurve_t* c, double t) {
  Vec3_t p{};
  EXPECT_EQ(NlibCurveEvaluate(c, t, &p), ERR_OK);
  return p;
}

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

std::vector<Vec3_t> FirstPoints(const GeomSet_t* set) {
  std::vector<Vec3_t> out;
  const TraceListNode_t* n = set->traces;
  if (n == nullptr) return out;
  do {
    out.push_back(TraceVertexPos(TraceFirstVertex(n->trace)));
    n = TraceListNext(n);
  } while (n != set->traces);
  return out;
}

TEST_F(GeomSetTest, NewSetAndAddingASquare) {
  GeomSet_t* set = nullptr;
  ASSERT_EQ(GeomSetCreate(1, 7, &set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 0);
  EXPECT_EQ(BoxIsSet(&set->box), 0);
  EXPECT_EQ(set->curves, nullptr);
  const int32_t stamp = set->changeStamp;
  ASSERT_EQ(GeomSetAddTrace(Square(2), set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 1);
  Box_t b;
  ASSERT_EQ(GeomSetGetBox(set, &b), ERR_OK);
  EXPECT_EQ(b.min[0], 0.0);
  EXPECT_EQ(b.max[1], 1.0);
  EXPECT_EQ(b.min[2], 2.0);
  EXPECT_EQ(b.max[2], 2.0);
  EXPECT_EQ(set->changeStamp, stamp);
  EXPECT_NE(set->traces->changeStamp, 0);
  GeomSetFree(&set);
  EXPECT_EQ(set, nullptr);
}

// The examples of the set's operations, one set each.
TEST_F(GeomSetTest, TransformsRemovalAndArrays) {
  // Translate with curves but no traces: nothing, curves included.
  GeomSet_t* set = nullptr;
  GeomSetCreate(0, 0, &set);
  GeomSetAddCurve(Line(nullptr, {0, 0, 0}, {1, 0, 0}), set);
  const int32_t stamp = set->changeStamp;
  const Vec3_t v{5, 0, 0};
  GeomSetTranslate(set, &v);
  EXPECT_EQ(At(*static_cast<NurbsCurve_t**>(RingFirstNode(set->curves)->payload), 0.0).x, 0.0);
  EXPECT_EQ(set->changeStamp, stamp);
  // With a trace, translation moves curve, trace and box.
  GeomSetAddTrace(Square(0), set);
  GeomSetTranslate(set, &v);
  EXPECT_EQ(At(*static_cast<NurbsCurve_t**>(RingFirstNode(set->curves)->payload), 0.0).x, 5.0);
  EXPECT_EQ(FirstPoints(set)[0].x, 5.0);
  EXPECT_EQ(set->box.min[0], 5.0);
  EXPECT_NE(set->changeStamp, stamp);
  // Scale by 1 changes nothing.
  const int32_t before = set->changeStamp;
  GeomSetScale(set, 1.0);
  EXPECT_EQ(set->changeStamp, before);
  EXPECT_EQ(set->box.max[0], 6.0);
  // Scale by 2 scales both.
  GeomSetScale(set, 2.0);
  EXPECT_EQ(set->box.max[0], 12.0);
  EXPECT_EQ(At(*static_cast<NurbsCurve_t**>(RingFirstNode(set->curves)->payload), 1.0).x, 12.0);
  // Rotation moves the traces only.
  const Vec3_t o{0, 0, 0}, z{0, 0, 3};
  GeomSetRotate(set, &o, &z, kPi / 2);
  EXPECT_NEAR(FirstPoints(set)[0].y, 10.0, 1e-12);
  EXPECT_NEAR(set->box.max[1], 12.0, 1e-12);
  EXPECT_EQ(At(*static_cast<NurbsCurve_t**>(RingFirstNode(set->curves)->payload), 1.0).x, 12.0);
  GeomSetFree(&set);

  // Remove at index 1 of two traces and one curve: the second trace goes,
  // the curve stays.
  GeomSetCreate(0, 0, &set);
  GeomSetAddTrace(Square(0), set);
  GeomSetAddTrace(Square(1), set);
  GeomSetAddCurve(Line(nullptr, {0, 0, 0}, {1, 0, 0}), set);
  EXPECT_EQ(GeomSetRemoveAt(1, set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 2);
  EXPECT_EQ(FirstPoints(set).size(), 1u);
  EXPECT_EQ(FirstPoints(set)[0].z, 0.0);
  EXPECT_EQ(RingCount(set->curves), 1);
  EXPECT_EQ(set->box.max[2], 1.0);  // the box is left alone
  EXPECT_EQ(GeomSetRemoveAt(0, set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 0);
  EXPECT_EQ(GeomSetRemoveAt(5, set), ERR_OK);
  GeomSetFree(&set);

  // Linear array of count 3 over a list of two traces: six traces at step,
  // 2 step and 3 step.
  GeomSetCreate(0, 0, &set);
  GeomSetAddTrace(Square(0), set);
  GeomSetAddTrace(Square(0, 3), set);
  const Vec3_t step{0, 10, 0};
  ASSERT_EQ(GeomSetArrayLinear(3, set, &step, set->traces), ERR_OK);
  const std::vector<Vec3_t> firsts = FirstPoints(set);
  ASSERT_EQ(firsts.size(), 8u);
  for (int32_t round = 1; round <= 3; ++round) {
    EXPECT_EQ(firsts[size_t(2 * round)].y, 10.0 * round);
    EXPECT_EQ(firsts[size_t(2 * round + 1)].x, 3.0);
  }
  EXPECT_EQ(set->box.max[1], 31.0);
  EXPECT_EQ(GeomSetArrayLinear(-1, set, &step, set->traces), ERR_BAD_ARG);
  EXPECT_EQ(GeomSetArrayLinear(1, set, &step, nullptr), ERR_BAD_ARG);
  // Count 0 moves the list itself.
  const int32_t s0 = set->changeStamp;
  ASSERT_EQ(GeomSetArrayLinear(0, set, &step, set->traces), ERR_OK);
  EXPECT_EQ(FirstPoints(set)[0].y, 10.0);
  EXPECT_EQ(set->box.max[1], 41.0);
  EXPECT_NE(set->changeStamp, s0);
  // Move to origin at corner 1, bottom.
  GeomSetMoveToOrigin(set, 1, 1);
  EXPECT_EQ(set->box.min[0], 0.0);
  EXPECT_EQ(set->box.min[1], 0.0);
  EXPECT_EQ(set->box.min[2], 0.0);
  // Mirrored copies in x through x = 0 double the traces.
  const Vec3_t origin{0, 0, 0};
  ASSERT_EQ(GeomSetMirror(1, set, 2, &origin), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 16);
  EXPECT_EQ(set->box.min[0], -4.0);
  GeomSetResetStamps(set);
  EXPECT_EQ(set->changeStamp, 1);
  EXPECT_EQ(set->traces->changeStamp, 1);
  GeomSetFree(&set);
}

TEST_F(GeomSetTest, AbsorbAndContexts) {
  // Into a null destination: handed over unchanged.
  GeomSet_t* src = nullptr;
  GeomSet_t* dst = nullptr;
  GeomSetCreate(0, 0, &src);
  GeomSetAddTrace(Square(0), src);
  GeomSet_t* original = src;
  ASSERT_EQ(GeomSetAbsorb(&src, &dst), ERR_OK);
  EXPECT_EQ(dst, original);
  EXPECT_EQ(src, nullptr);
  GeomSetFree(&dst);

  // Both with contexts: the absorbed curves still evaluate after the source
  // is gone, and everything is released with the destination.
  for (int32_t destinationHasContext : {1, 0}) {
    GeomSetCreate(0, 0, &src);
    GeomSetCreate(0, 0, &dst);
    ASSERT_EQ(GeomSetOpenNurbsContext(src), ERR_OK);
    if (destinationHasContext != 0) {
      ASSERT_EQ(GeomSetOpenNurbsContext(dst), ERR_OK);
    }
    GeomSetAddCurve(Line(src->nurbsContext, {0, 0, 0}, {1, 2, 3}), src);
    GeomSetAddCurve(Line(dst->nurbsContext, {0, 0, 0}, {4, 0, 0}), dst);
    GeomSetAddTrace(Square(5), src);
    GeomSetAddTrace(Square(0), dst);
    const int32_t stamp = dst->changeStamp;
    ASSERT_EQ(GeomSetAbsorb(&src, &dst), ERR_OK);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(GeomSetCount(dst), 4);
    EXPECT_EQ(dst->box.max[2], 5.0);
    EXPECT_NE(dst->changeStamp, stamp);
    ASSERT_NE(dst->nurbsContext, nullptr);
    const NurbsCurve_t* absorbed = *static_cast<NurbsCurve_t**>(RingLastNode(dst->curves)->payload);
    EXPECT_EQ(absorbed->context, dst->nurbsContext);
    EXPECT_LE(Dist(At(absorbed, 1.0), Vec3_t{1, 2, 3}), 0.0);
    GeomSetFree(&dst);
  }
  EXPECT_EQ(GeomSetAbsorb(nullptr, &dst), ERR_BAD_ARG);
}

// Stroking adds one trace per curve (a composite as one trace) and widens
// nothing but what adding a trace widens; the stamp stays.
TEST_F(GeomSetTest, StrokeCurves) {
  GeomSet_t* set = nullptr;
  GeomSetCreate(0, 0, &set);
  GeomSetOpenNurbsContext(set);
  GeomSetAddCurve(Line(set->nurbsContext, {0, 0, 0}, {2, 0, 0}), set);
  NurbsCurve_t* composite = new NurbsCurve_t{};
  composite->context = set->nurbsContext;
  ASSERT_EQ(RingCreate(sizeof(NurbsCurve_t*), &composite->children), ERR_OK);
  NurbsCurve_t* a = Line(set->nurbsContext, {0, 5, 1}, {1, 5, 1});
  NurbsCurve_t* b = Line(set->nurbsContext, {1, 5, 1}, {1, 7, 1});
  RingAdd(composite->children, &a);
  RingAdd(composite->children, &b);
  GeomSetAddCurve(composite, set);
  NurbsCurve_t* extra = Line(set->nurbsContext, {9, 9, 9}, {9, 9, 10});
  EXPECT_EQ(GeomSetAppendCurve(&extra, set), ERR_OK);
  const int32_t stamp = set->changeStamp;
  ASSERT_EQ(GeomSetStrokeCurves(0.01, set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 6);
  EXPECT_EQ(set->changeStamp, stamp);
  EXPECT_EQ(set->box.min[0], 0.0);
  EXPECT_EQ(set->box.max[1], 9.0);
  EXPECT_EQ(set->box.max[2], 10.0);
  const std::vector<Vec3_t> firsts = FirstPoints(set);
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_EQ(firsts[1].y, 5.0);
  const Trace_t* joined = TraceListNext(set->traces)->trace;
  EXPECT_LE(Dist(TraceVertexPos(TraceLastVertex(joined)), Vec3_t{1, 7, 1}), 1e-12);
  EXPECT_EQ(GeomSetStrokeCurves(0.01, nullptr), ERR_BAD_ARG);
  // Attaching a list replaces (and frees) the traces held before.
  TraceListNode_t* list = nullptr;
  TraceListAppend(Square(3), &list);
  ASSERT_EQ(GeomSetAttachTraces(set, list), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 4);
  EXPECT_EQ(set->box.min[2], 3.0);
  double distance = -1;
  const Vec3_t o{0, 0, 0}, zAxis{0, 0, 1};
  ASSERT_EQ(GeomSetMaxDistanceFromLine(set, &o, &zAxis, &distance), ERR_OK);
  EXPECT_NEAR(distance, std::sqrt(2.0), 1e-12);
  GeomSetFree(&set);
}

}  // namespace
