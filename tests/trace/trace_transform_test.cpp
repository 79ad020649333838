/*
 * Checks the functions that rotate, scale and reframe traces, one at a time and as lists. The
 * tests build a small trace, move it in place and compare its vertices with values worked out by
 * hand, or with the start values after a round trip. A vertex also carries auxiliary points and
 * directions, and the functions differ in which of these they move. The list tests also watch
 * changeStamp on the first list node, measured against ids drawn from MopNextId.
 */
#include "trace/traceTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/mopid.h"
#include "trace/traceListTransform.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

// Gives the four auxiliary vectors one value, so that after a transform a difference between them
// shows which were treated as points and which as directions. The caller takes over the new trace.
Trace_t* PointWithAux(const Vec3_t& p, const Vec3_t& aux) {
  Trace_t* t = MakeTrace({{p.x, p.y, p.z, TRACE_VF_MARK}});
  TraceVertex_t* v = TraceFirstVertex(t);
  v->auxIndex0 = 7;
  v->auxPoint0 = aux;
  v->auxPoint1 = aux;
  v->auxDir0 = aux;
  v->auxDir1 = aux;
  return t;
}

TEST(TraceTransforms, RotateAboutAnAxisThroughAPoint) {
  const Vec3_t z{0, 0, 1}, origin{0, 0, 0}, q{1, 1, 0}, aux{1, 0, 0};
  struct Case {
    const char* name;
    Vec3_t through;
    Vec3_t expect;
  } cases[] = {{"through the origin", origin, {0, 1, 0}}, {"through (1, 1, 0)", q, {2, 1, 0}}};
  // The second case by hand: (1, 0, 0) less (1, 1, 0) is (0, -1, 0), a quarter turn
  // counter-clockwise makes it (1, 0, 0), and adding the point back gives (2, 1, 0).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(PointWithAux({1, 0, 0}, aux));
    TraceRotate(t.get(), &c.through, &z, kPi / 2);
    const TraceVertex_t v = Vertices(t.get())[0];
    ExpectVertex(v, c.expect.x, c.expect.y, c.expect.z, TRACE_VF_MARK);
    ExpectVec(v.auxPoint0, c.expect.x, c.expect.y, c.expect.z);
    ExpectVec(v.auxDir0, 1, 0, 0);  // directions stay
    ExpectVec(v.auxDir1, 1, 0, 0);
    EXPECT_EQ(v.auxIndex0, 7);
  }
}

TEST(TraceTransforms, RotateXYClockwise) {
  TraceHandle t(PointWithAux({1, 0, 5}, {1, 0, 0}));
  // The split is the reverse of TraceRotate's: the auxiliary directions turn and the auxiliary
  // points stay, so neither call can stand in for the other with the angle negated.
  TraceRotateXYClockwise(kPi / 2, t.get());
  const TraceVertex_t v = Vertices(t.get())[0];
  ExpectVertex(v, 0, -1, 5, TRACE_VF_MARK);
  ExpectVec(v.auxDir0, 0, -1, 0);
  ExpectVec(v.auxPoint0, 1, 0, 0);  // points stay
}

TEST(TraceTransforms, Scaling) {
  TraceHandle t(PointWithAux({1, 2, 3}, {1, 1, 1}));
  TraceScale(t.get(), 2.0);
  TraceVertex_t v = Vertices(t.get())[0];
  ExpectVertex(v, 2, 4, 6, TRACE_VF_MARK);
  for (const Vec3_t& a : {v.auxPoint0, v.auxPoint1, v.auxDir0, v.auxDir1}) ExpectVec(a, 2, 2, 2);
  TraceScaleAxes(t.get(), 1, 1, 0);
  v = Vertices(t.get())[0];
  ExpectVertex(v, 2, 4, 0, TRACE_VF_MARK);
  for (const Vec3_t& a : {v.auxPoint0, v.auxPoint1, v.auxDir0, v.auxDir1}) ExpectVec(a, 2, 2, 0);
}

TEST(TraceTransforms, FrameXYMovesEveryVectorAsAPoint) {
  TraceHandle t(PointWithAux({1, 1, 1}, {0, 0, 1}));
  const Vec3_t o{1, 1, 1}, u{1, 0, 0}, v{0, 1, 0};
  // The origin is subtracted from directions too: (0, 0, 1) less (1, 1, 1) is (-1, -1, 0), which
  // these axes leave as it is.
  TraceToFrameXY(t.get(), &o, &u, &v);
  const TraceVertex_t w = Vertices(t.get())[0];
  ExpectVertex(w, 0, 0, 0, TRACE_VF_MARK);
  ExpectVec(w.auxDir0, -1, -1, 0);
  ExpectVec(w.auxPoint1, -1, -1, 0);
  // Axes that make no frame leave the trace alone.
  const Vec3_t bad{1, 1, 0};
  TraceToFrameXY(t.get(), &o, &u, &bad);
  ExpectVertex(Vertices(t.get())[0], 0, 0, 0, TRACE_VF_MARK);
}

TEST(TraceTransforms, FrameRoundTripIsTheIdentity) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int round = 0; round < 20; ++round) {
    Vec3_t x{u(rng), u(rng), u(rng)}, y{u(rng), u(rng), u(rng)};
    CvFrame_t f;
    f.origin = Vec3_t{u(rng), u(rng), u(rng)};
    Vec3_t zAxis{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    ASSERT_EQ(Mat3FromZAxis(&zAxis, &f.axes), ERR_OK);
    std::vector<TestVertex> vs;
    for (int i = 0; i < 8; ++i) vs.push_back({u(rng), u(rng), u(rng), i % 3 == 1 ? A : 0});
    TraceHandle t(MakeTrace(vs));
    RingNode_t* n = t.get()->nodes;
    do {
      TraceNodeVertex(n)->auxDir0 = Vec3_t{u(rng), u(rng), u(rng)};
      n = RingNodeNext(n);
    } while (n != t.get()->nodes);
    const std::vector<TraceVertex_t> before = Vertices(t.get());
    // Mode 0 takes world coordinates into the frame and mode 1 brings them back, so the pair must
    // cancel for positions and directions alike.
    TraceTransform(0, &f, t.get());
    TraceTransform(1, &f, t.get());
    const std::vector<TraceVertex_t> after = Vertices(t.get());
    for (size_t i = 0; i < before.size(); ++i) {
      ExpectVertex(after[i], before[i].x, before[i].y, before[i].z, before[i].flags, 1e-12);
      ExpectVec(after[i].auxDir0, before[i].auxDir0.x, before[i].auxDir0.y, before[i].auxDir0.z, 1e-12);
    }
  }
}

TEST(TraceTransforms, ToLocalFrameStartsAtTheTrace) {
  TraceHandle t(MakeTrace({{1, 2, 3}, {2, 2, 3}}));
  const Vec3_t n{0, 0, 1};
  CvFrame_t f;
  ASSERT_EQ(TraceToLocalFrame(t.get(), &n, &f), ERR_OK);
  ExpectVec(f.origin, 1, 2, 3);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ExpectVertex(vs[0], 0, 0, 0, 0);
  EXPECT_NEAR(std::hypot(vs[1].x, vs[1].y), 1.0, 1e-15);
  EXPECT_NEAR(vs[1].z, 0.0, 1e-15);
  const Vec3_t tiny{0, 0, 1e-7};
  EXPECT_EQ(TraceToLocalFrame(t.get(), &tiny, &f), ERR_DEGENERATE);
  EXPECT_EQ(TraceToLocalFrame(nullptr, &n, &f), ERR_BAD_ARG);
}

TEST(TraceTransforms, ListToLocalAndFrameXY) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 2, 3}, {1, 2, 5}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 2, 4}}), list.addr()), ERR_OK);
  const Vec3_t x{1, 0, 0};
  CvFrame_t f;
  // Z along world X: the traces' heights turn into a local axis.
  ASSERT_EQ(TraceListToLocalFrame(list.l, &x, &f), ERR_OK);
  // The frame starts at the first vertex of the first trace and serves the whole list: (1, 2, 4)
  // in the second trace lies 1 along world Z from it.
  ExpectVec(f.origin, 1, 2, 3);
  // Local X is world -Z (the frame builder's choice for a Z along world X).
  ExpectVertex(Vertices(TraceListNext(list.l)->trace)[0], -1, 0, 0, 0, 1e-12);
  const std::vector<TraceVertex_t> vs = Vertices(list.l->trace);
  EXPECT_NEAR(std::hypot(vs[1].x, vs[1].y), 2.0, 1e-12);
  EXPECT_NEAR(vs[1].z, 0.0, 1e-12);
  EXPECT_EQ(TraceListToLocalFrame(nullptr, &x, &f), ERR_BAD_ARG);
  const int32_t stamp = MopNextId();
  const Vec3_t o{0, 0, 1}, u{0, 1, 0}, v{-1, 0, 0};
  TraceListToFrameXY(list.l, &o, &u, &v);
  EXPECT_GT(list.l->changeStamp, stamp);
  // The vertex was at (-1, 0, 0), and less o it is (-1, 0, -1). Along u that gives 0, along v 1,
  // and along their cross product (0, 0, 1) it gives -1.
  ExpectVertex(Vertices(TraceListNext(list.l)->trace)[0], 0, 1, -1, 0, 1e-12);
}

TEST(TraceTransforms, Mat4MovesPositionsOnly) {
  TraceHandle t(PointWithAux({1, 2, 3}, {1, 1, 1}));
  // The first three numbers of a row are multiplied with the position, and the shift sits in m[12]
  // to m[14]: x is -2 + 10 = 8, y is 1 + 20 = 21 and z is 3 + 30 = 33.
  double m[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  ASSERT_EQ(TraceTransformMat4(m, t.get()), ERR_OK);
  const TraceVertex_t v = Vertices(t.get())[0];
  ExpectVertex(v, 8, 21, 33, TRACE_VF_MARK);
  ExpectVec(v.auxPoint0, 1, 1, 1);
  EXPECT_EQ(TraceTransformMat4(m, nullptr), ERR_BAD_ARG);
}

TEST(TraceTransforms, ListFormsStampTheFirstNode) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 1, 0}}), list.addr()), ERR_OK);
  const Vec3_t z{0, 0, 1}, o{0, 0, 0};
  const int32_t stamp = MopNextId();
  TraceListRotate(list.l, &o, &z, kPi);
  EXPECT_GT(list.l->changeStamp, stamp);
  ExpectVertex(Vertices(list.l->trace)[0], -1, 0, 0, 0);
  ExpectVertex(Vertices(TraceListNext(list.l)->trace)[0], 0, -1, 0, 0);
  const int32_t s1 = list.l->changeStamp;
  TraceListScale(list.l, 3);
  EXPECT_GT(list.l->changeStamp, s1);
  TraceListScaleAxes(list.l, 1, 2, 1);
  ExpectVertex(Vertices(TraceListNext(list.l)->trace)[0], 0, -6, 0, 0);
  const int32_t s2 = list.l->changeStamp;
  CvFrame_t f{{1, 1, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  TraceListTransform(0, &f, list.l);
  // Unlike the rotate and scale forms, TraceListTransform moves the vertices without a new stamp,
  // so code that watches the stamp won't notice it.
  EXPECT_EQ(list.l->changeStamp, s2);
  ExpectVertex(Vertices(list.l->trace)[0], -4, -1, 0, 0);
  // Empty lists: nothing, and no stamp taken.
  const int32_t next = MopNextId();
  TraceListRotate(nullptr, &o, &z, kPi);
  TraceListScale(nullptr, 2);
  EXPECT_EQ(MopNextId(), next + 1);
}

TEST(TraceTransforms, PointRotateAboutAxis) {
  // The rows pin the edge cases: an axis of length 2 turns by the same angle as a unit one, the
  // height along the axis is kept, a point on the axis stays, and a zero axis leaves the point
  // alone.
  struct Case {
    Vec3_t p, axis;
    double angle;
    Vec3_t expect;
  } cases[] = {
      {{1, 0, 0}, {0, 0, 2}, kPi / 2, {0, 1, 0}},
      {{1, 0, 3}, {0, 0, 1}, kPi, {-1, 0, 3}},
      {{1, 0, 0}, {0, 0, 1}, kTwoPi, {1, 0, 0}},
      {{0, 0, 5}, {0, 0, 1}, 1.0, {0, 0, 5}},
      {{1, 0, 0}, {0, 0, 0}, 1.0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec3_t p = c.p;
    TracePointRotateAboutAxis(&p, &c.axis, c.angle);
    ExpectVec(p, c.expect.x, c.expect.y, c.expect.z, 1e-12);
  }
}

TEST(TraceTransforms, ShortPayloadsKeepToTheirPositions) {
  Trace_t* raw = nullptr;
  ASSERT_EQ(RingCreate(kTraceVertexMinPayload, &raw), ERR_OK);
  TraceHandle t(raw);
  TraceVertex_t v{};
  v.x = 1;
  ASSERT_EQ(TraceAddVertex(raw, &v), ERR_OK);
  // x goes to 2, the quarter turn takes it to (0, 2, 0) and the clockwise one back to (2, 0, 0).
  // The nodes were made with the smallest payload, so these calls must not reach for the auxiliary
  // fields.
  TraceScale(raw, 2);
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  TraceRotate(raw, &o, &z, kPi / 2);
  TraceRotateXYClockwise(kPi / 2, raw);
  ExpectVertex(Vertices(raw)[0], 2, 0, 0, 0);
}

}  // namespace
