#include "surface/NurbsStroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/cv.h"
#include "base/tol.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsCurve.h"
#include "tests/support/judge_depth.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"
#include "trace/tracePredicates.h"

namespace {

using namespace nurbs_judge;

constexpr double kPiTest = 3.14159265358979323846;

std::vector<Vec3_t> Vertices(const Trace_t* trace, std::vector<int32_t>* flags = nullptr) {
  std::vector<Vec3_t> out;
  RingNode_t* first = RingFirstNode(trace);
  for (RingNode_t* node = first; node != nullptr;) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    out.push_back({v->x, v->y, v->z});
    if (flags != nullptr) flags->push_back(v->flags);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return out;
}

Vec3_t At(const NlibCurve_t* c, double t, int16_t side = 1) {
  double r[3];
  EXPECT_EQ(N_curevn(c, t, side, r), NLIB_OK);
  return {r[0], r[1], r[2]};
}

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

double SegmentDistance(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  Vec3_t foot;
  double t = -1.0, d = 0.0;
  if (Dist(a, b) == 0.0) return Dist(q, a);
  CvProjectOnSegment3D(&q, &a, &b, &foot, &t, &d);
  return d;
}

// The stroke parameters of a whole curve as CurveToTrace collects them.
std::vector<double> StrokeParams(const NlibCurve_t* curve, const NlibSurface_t* surface, double tol, double ptol) {
  double* breaks = nullptr;
  int32_t count = 0;
  EXPECT_EQ(CurveBreakParams(curve, &breaks, &count), ERR_OK);
  NlibParamList_t list{};
  for (int32_t i = 0; i < count; ++i) ParamListAdd(breaks[i], &list);
  if (count == 2) ParamListAdd((breaks[0] + breaks[1]) / 2.0, &list);
  std::vector<double> b(list.values, list.values + list.count);
  std::sort(b.begin(), b.end());
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    EXPECT_EQ(CurveStrokeInterval(curve, surface, tol, ptol, b[i], b[i + 1], &list), ERR_OK);
  }
  ParamListSortUnique(&list);
  std::vector<double> out(list.values, list.values + list.count);
  ParamListFree(&list);
  free(breaks);
  return out;
}

class NurbsStrokeTest : public nurbstest::DefaultContextTest {};

// Random curves of degrees 1 to 5, rational and not, planar and spatial,
// with interior knots of every multiplicity up to the degree: every chord
// stays within the tolerance of the curve between its end parameters (400
// samples per chord), every knot of multiplicity >= degree is a vertex, the
// trace is the curve at the stroke parameters, and consecutive vertices are
// more than 1e-14 apart.
TEST_F(NurbsStrokeTest, ChordsStayWithinTheTolerance) {
  std::mt19937 rng(60);
  Context ctx;
  double worst = 0.0;
  for (int32_t trial = 0; trial < 60; ++trial) {
    int32_t p = 1 + trial % 5;
    KnotOptions o;
    o.maxInteriorMult = p;
    Curve jc = RandomCurve(rng, p, trial % 2 == 0, o, trial % 3 == 0);
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    const double tol = trial % 4 < 2 ? 1e-2 : 1e-3;
    std::vector<double> params = StrokeParams(curve, nullptr, tol, 0.0);
    for (size_t i = 0; i + 1 < params.size(); ++i) {
      double a = params[i], b = params[i + 1];
      Vec3_t pa = At(curve, a, 1), pb = At(curve, b, 2);
      for (int32_t k = 1; k < 400; ++k) {
        double d = SegmentDistance(At(curve, a + (b - a) * k / 400.0), pa, pb);
        worst = std::max(worst, d / tol);
        ASSERT_LE(d, tol) << "trial " << trial << " chord " << i;
      }
    }
    Trace_t* trace = nullptr;
    ASSERT_EQ(CurveToTrace(0, tol, curve, &trace), ERR_OK) << trial;
    std::vector<Vec3_t> v = Vertices(trace);
    // The trace is the curve at those parameters (points within 1e-14 merged).
    size_t j = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      Vec3_t q = At(curve, params[i]);
      if (j < v.size() && Dist(q, v[j]) == 0.0) {
        ++j;
      } else {
        ASSERT_GT(j, 0u);
        EXPECT_LE(Dist(q, v[j - 1]), 1e-14);
      }
    }
    EXPECT_EQ(j, v.size());
    for (size_t i = 0; i + 1 < v.size(); ++i) EXPECT_GT(Dist(v[i], v[i + 1]), 1e-14);
    // Breaks are vertices.
    for (double u : DomainKnots(jc.knots, p, jc.n())) {
      int32_t mult = int32_t(std::count(jc.knots.begin(), jc.knots.end(), u));
      if (mult < p && u != jc.t0() && u != jc.t1()) continue;
      Vec3_t q = At(curve, u);
      double best = 1e300;
      for (const Vec3_t& w : v) best = std::min(best, Dist(q, w));
      EXPECT_LE(best, 1e-14) << "knot " << u;
    }
    RingDestroy(&trace);
    U_kilcur(curve, ctx.get());
  }
  RecordProperty("worst_chord_over_tolerance", std::to_string(worst));
}

// Generated curves of the degrees that part surfaces bring, 2 and 3,
// polynomial and rational (weights 0.3 to 3), of 3 to 11 poles with interior
// knots up to the degree's multiplicity, stroked at 0.1 and 0.01: the largest
// distance of each chord from the curve between its end parameters, judged
// at 2,000 points per chord, stays within the tolerance. A flatness test
// that only samples a piece lets its peak pass between the samples (a
// rational quadratic of 8 poles at 0.1 had a chord 0.1002 from the curve).
TEST_F(NurbsStrokeTest, LargestDistanceOfEveryChordStaysWithinTheTolerance) {
  struct Kind {
    int32_t degree;
    bool rational;
    double tol;
  };
  const Kind kinds[] = {{2, true, 0.1},   {2, false, 0.1},  {3, true, 0.1},  {3, false, 0.1},
                        {2, true, 0.01},  {2, false, 0.01}, {3, true, 0.01}, {3, false, 0.01}};
  constexpr int32_t kChordSamples = 2000;
  const int32_t curves = testsupport::JudgeCases(16, 2);
  Context ctx;
  for (const Kind& kind : kinds) {
    std::mt19937 rng(uint32_t(kind.degree * 100 + (kind.rational ? 10 : 0) + (kind.tol > 0.05 ? 1 : 0)));
    double worst = 0.0;
    for (int32_t trial = 0; trial < curves; ++trial) {
      SCOPED_TRACE(testing::Message() << "degree " << kind.degree << (kind.rational ? " rational" : " polynomial")
                                      << " at " << kind.tol << ", curve " << trial);
      KnotOptions o;
      o.maxInteriorMult = kind.degree;
      const bool flat = trial % 3 == 0;
      Curve jc = RandomCurve(rng, kind.degree, kind.rational, o, flat);
      NlibCurve_t* curve = MakeCurve(jc, ctx.get());
      ASSERT_NE(curve, nullptr);
      const std::vector<double> params = StrokeParams(curve, nullptr, kind.tol, 0.0);
      for (size_t i = 0; i + 1 < params.size(); ++i) {
        const double a = params[i], b = params[i + 1];
        const Vec3_t pa = At(curve, a, 1), pb = At(curve, b, 2);
        double largest = 0.0;
        for (int32_t k = 1; k < kChordSamples; ++k) {
          largest = std::max(largest, SegmentDistance(At(curve, a + (b - a) * k / kChordSamples), pa, pb));
        }
        worst = std::max(worst, largest / kind.tol);
        EXPECT_LE(largest, kind.tol) << "chord " << i << " of " << params.size() - 1 << " over [" << a << ", " << b
                                     << "]";
      }
      U_kilcur(curve, ctx.get());
    }
    RecordProperty("worst_chord_over_tolerance_p" + std::to_string(kind.degree) + (kind.rational ? "r_" : "_") +
                       std::to_string(kind.tol),
                   std::to_string(worst));
  }
}

// A curve in the parameter plane of a bicubic patch: on the surface each
// chord stays within the tolerance of the image of the curve, and in the
// plane within the parameter tolerance.
TEST_F(NurbsStrokeTest, CurveOnSurfaceStaysWithinBothTolerances) {
  std::mt19937 rng(61);
  Context ctx;
  Surface js;
  js.p = js.q = 3;
  js.ku = js.kv = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  js.net.assign(5, std::vector<NlibPoint_t>(5));
  std::uniform_real_distribution<double> h(-2.0, 2.0);
  for (int32_t i = 0; i < 5; ++i) {
    for (int32_t k = 0; k < 5; ++k) js.net[i][k] = {i * 2.5, k * 2.5, h(rng), 1.0};
  }
  NlibSurface_t* surface = MakeSurface(js, ctx.get());
  ASSERT_NE(surface, nullptr);
  std::uniform_real_distribution<double> uv(0.0, 1.0);
  for (int32_t trial = 0; trial < 12; ++trial) {
    Curve jc;
    jc.p = 1 + trial % 3;
    jc.dim = 2;
    int32_t count = jc.p + 3;
    KnotOptions o;
    o.maxInteriorMult = jc.p;
    jc.knots = RandomKnots(rng, jc.p, count, o);
    for (int32_t i = 0; i < count; ++i) jc.poles.push_back({uv(rng), uv(rng), 0.0, 1.0});
    NlibCurve_t* curve = MakeCurve(jc, ctx.get());
    ASSERT_NE(curve, nullptr);
    const double tol = 1e-3, ptol = 1e-3;
    std::vector<double> params = StrokeParams(curve, surface, tol, ptol);
    for (size_t i = 0; i + 1 < params.size(); ++i) {
      double a = params[i], b = params[i + 1];
      Vec3_t qa = At(curve, a, 1), qb = At(curve, b, 2);
      double sa[3], sb[3];
      N_surevn(surface, qa.x, qa.y, 1, 2, sa);
      N_surevn(surface, qb.x, qb.y, 1, 2, sb);
      Vec3_t pa{sa[0], sa[1], sa[2]}, pb{sb[0], sb[1], sb[2]};
      for (int32_t k = 1; k < 100; ++k) {
        Vec3_t q = At(curve, a + (b - a) * k / 100.0);
        double s[3];
        N_surevn(surface, q.x, q.y, 1, 2, s);
        EXPECT_LE(SegmentDistance({s[0], s[1], s[2]}, pa, pb), tol) << trial << " " << i;
        EXPECT_LE(SegmentDistance(q, qa, qb), ptol) << trial << " " << i;
      }
    }
    Trace_t* trace = nullptr;
    ASSERT_EQ(CurveOnSurfaceToTrace(0, tol, ptol, curve, surface, &trace), ERR_OK);
    EXPECT_GE(RingCount(trace), 2);
    RingDestroy(&trace);
  }
}

// The examples: a straight cubic strokes into 3 vertices; the degree-1
// curve with knots 0, 0, 1, 2, 3, 3 into its 4 corners.
TEST_F(NurbsStrokeTest, StraightCurvesAndPolylines) {
  Context ctx;
  Curve line;
  line.p = 3;
  line.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  line.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}, {3, 3, 0, 1}};
  NlibCurve_t* c = MakeCurve(line, ctx.get());
  Trace_t* trace = nullptr;
  ASSERT_EQ(CurveToTrace(0, 1e-3, c, &trace), ERR_OK);
  std::vector<Vec3_t> v = Vertices(trace);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[1].x, 1.5, 1e-12);
  RingDestroy(&trace);

  Curve poly;
  poly.p = 1;
  poly.knots = {0, 0, 1, 2, 3, 3};
  poly.poles = {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 3, 0, 1}, {0, 3, 1, 1}};
  NlibCurve_t* pc = MakeCurve(poly, ctx.get());
  ASSERT_EQ(CurveToTrace(0, 1e-3, pc, &trace), ERR_OK);
  v = Vertices(trace);
  ASSERT_EQ(v.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, poly.poles[i].x);
    EXPECT_EQ(v[i].y, poly.poles[i].y);
    EXPECT_EQ(v[i].z, poly.poles[i].z);
  }
  RingDestroy(&trace);
}

// A circle through CurveToTrace is a polyline on the circle; through
// NurbsCurveToTrace an exact arc (three vertices, the middle flagged) or the
// full circle.
TEST_F(NurbsStrokeTest, CircularCurves) {
  double c[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  for (double sweep : {90.0, 360.0}) {
    Curve arc = ArcCurve(c, x, y, 2.0, 0.0, sweep * kPiTest / 180.0);
    NlibCurve_t* lib = MakeCurve(arc, NlibDefaultContext());
    Trace_t* poly = nullptr;
    ASSERT_EQ(CurveToTrace(0, 1e-3, lib, &poly), ERR_OK);
    std::vector<int32_t> flags;
    std::vector<Vec3_t> v = Vertices(poly, &flags);
    EXPECT_GT(v.size(), 10u);
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(flags[i] & TRACE_VF_ARC, 0);
      EXPECT_NEAR(std::hypot(v[i].x - 1, v[i].y - 2), 2.0, 1e-9);
    }
    RingDestroy(&poly);

    NurbsCurve_t* record = nullptr;
    ASSERT_EQ(NlibCurveRecordNew(lib, &record), ERR_OK);
    Trace_t* exact = nullptr;
    ASSERT_EQ(NurbsCurveToTrace(record, 1e-6, &exact), ERR_OK);
    if (sweep == 90.0) {
      v = Vertices(exact, &(flags = {}));
      ASSERT_EQ(v.size(), 3u);
      EXPECT_NE(flags[1] & TRACE_VF_ARC, 0);
      EXPECT_NEAR(Dist(v[1], {1, 2, 3}), 2.0, 1e-12);
      EXPECT_NEAR(v[1].x, 1 + 2 * std::cos(kPiTest / 4), 1e-12);
      EXPECT_NEAR(v[0].x, 3.0, 1e-12);
      EXPECT_NEAR(v[2].y, 4.0, 1e-12);
    } else {
      EXPECT_EQ(TraceIsCircle(exact), 1);
    }
    RingDestroy(&exact);
    NlibCurveFree(record);
  }
}

TEST_F(NurbsStrokeTest, RangesAndParameterLists) {
  Context ctx;
  std::mt19937 rng(62);
  KnotOptions o;
  o.maxInteriorMult = 3;
  Curve jc = RandomCurve(rng, 3, false, o);
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  Trace_t* trace = reinterpret_cast<Trace_t*>(&jc);  // must be cleared
  double tiny[2] = {jc.t0(), jc.t0() + 1e-15};
  EXPECT_EQ(CurveRangeToTrace(1e-3, tiny, curve, &trace), ERR_OK);
  EXPECT_EQ(trace, nullptr);
  // A range strokes between its ends.
  double range[2] = {jc.t0() + 0.25 * (jc.t1() - jc.t0()), jc.t0() + 0.75 * (jc.t1() - jc.t0())};
  ASSERT_EQ(CurveRangeToTrace(1e-3, range, curve, &trace), ERR_OK);
  std::vector<Vec3_t> v = Vertices(trace);
  EXPECT_LE(Dist(v.front(), At(curve, range[0])), 1e-14);
  EXPECT_LE(Dist(v.back(), At(curve, range[1], 2)), 1e-14);
  RingDestroy(&trace);
  // Duplicates leave the sorted list once.
  NlibParamList_t list{};
  for (double d : {3.0, 1.0, 2.0, 1.0, 3.0}) ASSERT_EQ(ParamListAdd(d, &list), ERR_OK);
  ParamListSortUnique(&list);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.values[0], 1.0);
  EXPECT_EQ(list.values[2], 3.0);
  ParamListFree(&list);
  double a = 1.0, b = 2.0, nan = NAN;
  EXPECT_EQ(CompareDoubleAscending(&a, &b), -1);
  EXPECT_EQ(CompareDoubleAscending(&b, &a), 1);
  EXPECT_EQ(CompareDoubleAscending(&a, &a), 0);
  EXPECT_EQ(CompareDoubleAscending(&nan, &a), 1);
  EXPECT_EQ(CompareDoubleAscending(&a, &nan), 1);
}

// A tolerance of 0 is the table's chord tolerance; a negative one is
// refused; a list never grows past kStrokeMaxPoints.
TEST_F(NurbsStrokeTest, TolerancesAndLimits) {
  Context ctx;
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 0, 1};
  Curve jc;
  jc.p = 3;
  jc.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  jc.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, -2, 1, 1}, {4, 0, 0, 1}};
  (void)c, (void)x, (void)y;
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  double chord = 0.0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  Trace_t *zero = nullptr, *table = nullptr;
  ASSERT_EQ(CurveToTrace(0, 0.0, curve, &zero), ERR_OK);
  ASSERT_EQ(CurveToTrace(0, chord, curve, &table), ERR_OK);
  EXPECT_EQ(RingCount(zero), RingCount(table));
  RingDestroy(&zero);
  RingDestroy(&table);
  Trace_t* none = nullptr;
  EXPECT_EQ(CurveToTrace(0, -1e-3, curve, &none), ERR_BAD_ARG);
  EXPECT_EQ(CurveToTrace(0, NAN, curve, &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CurveToTrace(0, 1e-3, nullptr, &none), ERR_EMPTY);

  NlibParamList_t list{};
  for (int32_t i = 0; i < kStrokeMaxPoints; ++i) ASSERT_EQ(ParamListAdd(double(i), &list), ERR_OK);
  EXPECT_EQ(ParamListAdd(1.5, &list), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(list.count, kStrokeMaxPoints);
  ParamListFree(&list);
}

// Bad records end with a status, never a hang, and build nothing.
TEST_F(NurbsStrokeTest, BadCurves) {
  Context ctx;
  Curve jc;
  jc.p = 2;
  jc.knots = {0, 0, 0, 1, 1, 1};
  jc.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}};
  NlibCurve_t* curve = MakeCurve(jc, ctx.get());
  curve->polygon->poles[1].y = NAN;
  Trace_t* trace = nullptr;
  EXPECT_NE(CurveToTrace(0, 1e-3, curve, &trace), ERR_OK);
  EXPECT_EQ(trace, nullptr);
  curve->polygon->poles[1].y = 1.0;
  curve->polygon->poles[1].w = 0.0;
  EXPECT_NE(CurveToTrace(0, 1e-3, curve, &trace), ERR_OK);
  EXPECT_EQ(trace, nullptr);
  curve->polygon->poles[1].w = 1.0;
  curve->degree = 0;
  EXPECT_NE(CurveToTrace(0, 1e-3, curve, &trace), ERR_OK);
  EXPECT_EQ(trace, nullptr);
  curve->degree = 2;
  double* breaks = nullptr;
  int32_t count = 0;
  ASSERT_EQ(CurveBreakParams(curve, &breaks, &count), ERR_OK);
  EXPECT_EQ(count, 2);
  free(breaks);
}

}  // namespace
