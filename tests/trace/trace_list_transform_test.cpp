/*
 * Checks the calls that mirror, translate, orient, intersect and project traces against
 * coordinates worked out by hand. Most of them change the trace or list they are given, so the
 * tests build small input with MakeTrace and read the vertices back afterwards; projection and the
 * group copy write to a separate output. Lists and groups are circular, and ownership matters
 * where a test hands a list on to a group.
 */
#include "trace/traceListTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/mopid.h"
#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"

namespace {

TEST(TraceMirror, AxesAndUnknownType) {
  const Vec3_t p{1, 2, 3};
  struct Case {
    int type;
    double x, y, z;
  };
  // Mirroring about the plane through p maps a coordinate c to 2p - c: type 0 acts on z (2*3 - 7 =
  // -1), type 1 on y (2*2 - 6 = -2), type 2 on x (2*1 - 5 = -3). Type 3 is unknown and must leave
  // the vertex as it was.
  const Case cases[] = {{0, 5, 6, -1}, {1, 5, -2, 7}, {2, -3, 6, 7}, {3, 5, 6, 7}};
  for (const Case& c : cases) {
    TraceHandle t(MakeTrace({{5, 6, 7}}));
    TraceMirror(t.get(), c.type, &p);
    ExpectVec(TraceVertexPos(TraceFirstVertex(t.get())), c.x, c.y, c.z);
  }
}

TEST(TraceTranslate, MovesPointsNotDirections) {
  TraceHandle t(MakeTrace({{1, 1, 1}}));
  TraceVertex_t* v = TraceFirstVertex(t.get());
  v->auxPoint0 = Vec3_t{1, 0, 0};
  v->auxDir0 = Vec3_t{0, 0, 1};
  const Vec3_t w{1, 2, 3};
  TraceTranslate(t.get(), &w);
  ExpectVec(TraceVertexPos(v), 2, 3, 4);
  ExpectVec(v->auxPoint0, 2, 2, 3);
  ExpectVec(v->auxDir0, 0, 0, 1);
}

TEST(TraceListTranslate, StampsTheFirstNode) {
  TraceListHandle list;
  TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr());
  // Cleared first, so that the 77 checked below must come from the translation.
  list.l->changeStamp = 0;
  MopSetNextId(77);
  const Vec3_t w{0, 0, 5};
  TraceListTranslate(list.l, &w);
  EXPECT_EQ(list.l->changeStamp, 77);
  // The id counter outlives this test, so the forced value is undone here.
  MopResetIdForTests();
  EXPECT_EQ(TraceFirstVertex(list.l->trace)->z, 5);
}

TEST(TraceListOrient, AllToAndDegenerate) {
  TraceListHandle list;
  TraceListAppend(MakeTrace({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}), list.addr());  // clockwise
  TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), list.addr());                       // degenerate
  TraceListOrientAll(1, list.l);
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(list.l->trace, &o), ERR_OK);
  EXPECT_EQ(o, 1);
  // Collinear points have no turning sense: TraceListOrientAll leaves their order alone, while
  // TraceListOrientTo below reverses them.
  EXPECT_EQ(TraceFirstVertex(TraceListNext(list.l)->trace)->x, 0);
  ASSERT_EQ(TraceListOrientTo(-1, list.l), ERR_OK);
  ASSERT_EQ(TraceOrientation(list.l->trace, &o), ERR_OK);
  EXPECT_EQ(o, -1);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(list.l)->trace)->x, 2);  // orientation 0 differs from -1
  EXPECT_EQ(TraceListOrientTo(1, nullptr), ERR_BAD_ARG);
  ASSERT_EQ(TraceListReverse(list.l), ERR_OK);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(list.l)->trace)->x, 0);
}

TEST(TraceVertexKind, BreakKindTwoOrOne) {
  const int32_t cases[][2] = {{0, 1}, {TRACE_VF_KIND1, 1}, {TRACE_VF_KIND2, 2}, {0x42, 1}};
  for (const auto& c : cases) EXPECT_EQ(TraceVertexKind(&c[0]), c[1]) << c[0];
}

TEST(TracePlaneIntersectNearest, LinesAndArcs) {
  TraceHandle t(MakeTrace({{-10, 0, 0}, {10, 0, 0}}));
  const Vec3_t normal{1, 0, 0};
  const Vec3_t p{3, 5, 0};
  TracePosition_t pos{};
  int32_t found = 0;
  ASSERT_EQ(TracePlaneIntersectNearest(t.get(), &p, &normal, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(pos.x, 3, 1e-12);
  // param is the fraction along the segment: from x = -10 to 10, the hit at 3 gives 13 / 20 =
  // 0.65.
  EXPECT_NEAR(pos.param, 0.65, 1e-12);
  // A plane that misses: the position is untouched.
  const Vec3_t away{30, 0, 0};
  TracePosition_t untouched{};
  untouched.x = 42;
  // A miss still returns ERR_OK, so callers must look at found before they use the position.
  ASSERT_EQ(TracePlaneIntersectNearest(t.get(), &away, &normal, &untouched, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(untouched.x, 42);
  // An arc crossed twice: the nearer crossing with its own fraction.
  TraceHandle arc(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}}));
  const Vec3_t horizontal{0, 1, 0};
  const Vec3_t right{20, 6, 0};
  // The plane y = 6 cuts the half circle of radius 10 at (8, 6) and (-8, 6), and the point at x =
  // 20 is nearer the first. That hit lies asin(0.6) = 0.6435 rad into a sweep of pi, a fraction of
  // about 0.205.
  ASSERT_EQ(TracePlaneIntersectNearest(arc.get(), &right, &horizontal, &pos, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(pos.x, 8, 1e-9);
  EXPECT_NEAR(pos.y, 6, 1e-9);
  EXPECT_NEAR(pos.param, std::asin(0.6) / M_PI, 1e-9);
}

TEST(TraceProjectOntoPlane, CopiesOrProjects) {
  TraceHandle t(MakeTrace({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}}));
  const Vec3_t up{0, 0, 1};
  const Vec3_t at2{5, 5, 2}, at0{0, 0, 0};
  TraceHandle same, moved;
  // at2 lies in the trace's own plane z = 2, so the vertices keep their height; at0 puts the plane
  // at z = 0 and forces a projection.
  ASSERT_EQ(TraceProjectOntoPlane(t.get(), &at2, &up, 0.01, same.addr()), ERR_OK);
  EXPECT_EQ(RingCount(same.get()), 3);
  EXPECT_EQ(TraceFirstVertex(same.get())->z, 2);
  ASSERT_EQ(TraceProjectOntoPlane(t.get(), &at0, &up, 0.01, moved.addr()), ERR_OK);
  for (const TraceVertex_t& v : Vertices(moved.get())) EXPECT_NEAR(v.z, 0, 1e-12);
  // A trace in a tilted plane is flattened onto the XY plane.
  TraceHandle tilted(MakeTrace({{0, 0, 0}, {1, 0, 1}, {1, 1, 1}}));
  TraceHandle flat;
  ASSERT_EQ(TraceProjectOntoPlane(tilted.get(), &at0, &up, 0.01, flat.addr()), ERR_OK);
  for (const TraceVertex_t& v : Vertices(flat.get())) EXPECT_NEAR(v.z, 0, 1e-12);
  EXPECT_EQ(RingCount(flat.get()), 3);
}

TEST(TraceListSetters, FlagsZShiftsAndGroups) {
  TraceListHandle list;
  TraceListAppend(MakeTrace({{0, 0, 1, TRACE_VF_MARK}, {1, 0, 1}}), list.addr());
  TraceListSetVertexFlags(TRACE_VF_BREAK, list.l);
  EXPECT_EQ(TraceFirstVertex(list.l->trace)->flags, TRACE_VF_BREAK);
  TraceListAssignZ(3, list.l);
  TraceShiftZ(1, list.l->trace);
  EXPECT_EQ(TraceLastVertex(list.l->trace)->z, 4);
  TraceListListNode_t* groups = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  groups->next = groups;
  groups->prev = groups;
  groups->traces = list.l;
  // groups now owns the traces; without this the list handle and TraceListListFree would both
  // release them.
  list.l = nullptr;
  TraceListHandle out;
  const Vec3_t w{1, 0, 0};
  ASSERT_EQ(TraceGroupsTranslateCopy(&w, groups, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceFirstVertex(out.l->trace)->x, 1);
  // The source groups are moved too, from x = 0 to 1, while the output holds traces of its own.
  EXPECT_EQ(TraceFirstVertex(groups->traces->trace)->x, 1);
  EXPECT_NE(out.l->trace, groups->traces->trace);
  TraceListListFree(&groups);
}

}  // namespace
