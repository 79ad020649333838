/*
 * Checks the operations that change a curve record in place (reverse, rotate, mirror, switching
 * between weighted and plain poles) and those that hand back new records (split, degree change,
 * knot removal). A test builds a judge curve, random or by hand, turns it into a library record,
 * applies the edit and compares the evaluated record with the judge. The judge curve is not
 * touched by the edit, so it remains the reference for both shape and parameter range. Refusals
 * are tested beside the working cases: the exact error code and, where an operation makes new
 * records, cleared outputs and an unchanged node count in the context.
 */
#include "surface/NurbsCurveEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

using namespace nurbs_judge;

class NurbsCurveEditTest : public nurbstest::DefaultContextTest {};

// A NaN coordinate cannot slip through as a match: the result is then NaN or infinite, and
// EXPECT_LE against a tolerance fails for both.
double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The judge at t, held on the domain against rounding at its ends.
Vec3_t JudgePoint(const Curve& c, double t) {
  t = std::min(c.t1(), std::max(c.t0(), t));
  double out[6];
  // With derivative order 1 the buffer holds six doubles; the position is in the first three and
  // the rest is ignored.
  CurvePointDer(c, t, 1, out);
  return {out[0], out[1], out[2]};
}

// EXPECT is used because the ASSERT macros need a void function. A failed wrap therefore marks the
// test as failed but still returns, so a caller that goes on to dereference the record should
// check it for null first.
NurbsCurve_t* Record(const Curve& c) {
  NurbsCurve_t* r = nullptr;
  EXPECT_EQ(NlibCurveWrap(MakeCurve(c, NlibDefaultContext()), NlibDefaultContext(), &r), ERR_OK);
  return r;
}

// The point starts at zero so that it has a defined value even if the evaluation fails; the
// failure itself is reported by the EXPECT.
Vec3_t Eval(const NurbsCurve_t* r, double t) {
  Vec3_t p{};
  EXPECT_EQ(NlibCurveEvaluate(r, t, &p), ERR_OK);
  return p;
}

// Rodrigues' formula, written here independently of the library.
Vec3_t Turn(const Vec3_t& p, const Vec3_t& q, Vec3_t k, double a) {
  // The axis is scaled to unit length here, so callers may pass any nonzero vector. A zero axis
  // would divide by zero.
  const double len = std::hypot(k.x, k.y, k.z);
  k = {k.x / len, k.y / len, k.z / len};
  const Vec3_t d{p.x - q.x, p.y - q.y, p.z - q.z};
  const double c = std::cos(a), s = std::sin(a), dot = k.x * d.x + k.y * d.y + k.z * d.z;
  const Vec3_t cr{k.y * d.z - k.z * d.y, k.z * d.x - k.x * d.z, k.x * d.y - k.y * d.x};
  // Sums the three parts of the turned offset, d cos a, (k x d) sin a and k (k.d)(1 - cos a), then
  // adds the pivot back. For p = (1, 1, 0), pivot at the origin, axis (0, 0, 2) and a quarter
  // turn: k = (0, 0, 1), d = (1, 1, 0), k x d = (-1, 1, 0) and k.d = 0, which gives (-1, 1, 0).
  return {q.x + d.x * c + cr.x * s + k.x * dot * (1 - c), q.y + d.y * c + cr.y * s + k.y * dot * (1 - c),
          q.z + d.z * c + cr.z * s + k.z * dot * (1 - c)};
}

// Copies the vertex positions out in ring order. The nodes form a cycle, so the walk ends on
// meeting the first node again; a ring without nodes gives an empty vector.
std::vector<Vec3_t> TracePoints(const Trace_t* t) {
  std::vector<Vec3_t> out;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
    // Tested after the step, not in the loop condition: n equals first on entry too, and a check
    // there would end the walk before any vertex was read.
    if (n == first) break;
  }
  return out;
}

// Reversal: C'(t) = C(a + b - t) on random curves of degrees 1 to 5, rational
// or not; the trace runs the other way; reversing twice gives the poles back.
TEST_F(NurbsCurveEditTest, ReverseRunsTheCurveBackwards) {
  std::mt19937 rng(531);
  for (int32_t trial = 0; trial < 40; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 2;
    // Odd trials are rational and allow double interior knots, even ones are neither. Ten trials
    // pair each of the five degrees with both kinds, so forty go through the whole set four times.
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 2 == 1, o);
    NurbsCurve_t* r = Record(jc);
    ASSERT_NE(r, nullptr);
    // The ends are taken from the judge before the reversal, and the trace is made of exactly
    // these two points, so its vertices can later be compared without a tolerance.
    const Vec3_t a = JudgePoint(jc, jc.t0()), b = JudgePoint(jc, jc.t1());
    r->trace = nurbstest::TraceOf({a, b});
    ASSERT_EQ(NlibCurveReverse(r), ERR_OK);
    for (int32_t k = 0; k <= 30; ++k) {
      const double t = jc.t0() + (jc.t1() - jc.t0()) * k / 30.0;
      // The sum of the ends minus t may round to just outside the domain at the first or last
      // sample; JudgePoint clamps it.
      EXPECT_LE(Dist(Eval(r, t), JudgePoint(jc, jc.t0() + jc.t1() - t)), 1e-10) << trial << " t " << t;
    }
    const std::vector<Vec3_t> tp = TracePoints(r->trace);
    ASSERT_EQ(tp.size(), 2u);
    // Reversal may only reorder the vertices, not recompute them, hence the distance of exactly
    // zero.
    EXPECT_EQ(Dist(tp[0], b), 0.0);
    EXPECT_EQ(Dist(tp[1], a), 0.0);
    ASSERT_EQ(NlibCurveReverse(r), ERR_OK);
    // Exact equality again: two reversals have to restore the stored pole values bit for bit,
    // which holds if poles are swapped and not recalculated.
    for (int32_t i = 0; i <= jc.n(); ++i) {
      const NlibPoint_t& p = r->curve->polygon->poles[i];
      EXPECT_EQ(p.x, jc.poles[i].x);
      EXPECT_EQ(p.w, jc.poles[i].w);
    }
    NlibCurveFree(r);
  }
}

// Rotation matches Rodrigues' formula on the curve and on its trace, also
// for an axis that is not of unit length; children turn with their parent.
TEST_F(NurbsCurveEditTest, RotateMovesCurveChildrenAndTraceAlike) {
  std::mt19937 rng(532);
  std::uniform_real_distribution<double> c(-3.0, 3.0);
  for (int32_t trial = 0; trial < 20; ++trial) {
    KnotOptions o;
    Curve jc = RandomCurve(rng, 1 + trial % 4, trial % 2 == 0, o);
    NurbsCurve_t* r = Record(jc);
    ASSERT_NE(r, nullptr);
    std::vector<Vec3_t> samples;
    // The samples are taken before the rotation and serve twice: as the vertices of the trace and,
    // once turned by the independent formula, as the expected points of the curve.
    for (int32_t k = 0; k <= 10; ++k) samples.push_back(JudgePoint(jc, jc.t0() + (jc.t1() - jc.t0()) * k / 10.0));
    r->trace = nurbstest::TraceOf(samples);
    // Braced initialisers are evaluated from left to right, so the draws from the seeded generator
    // always land in the same components.
    const Vec3_t axis{c(rng), c(rng), c(rng)}, point{c(rng), c(rng), c(rng)};
    const double angle = c(rng);
    ASSERT_EQ(NlibCurveRotate(&axis, &point, angle, r), ERR_OK);
    const std::vector<Vec3_t> tp = TracePoints(r->trace);
    for (int32_t k = 0; k <= 10; ++k) {
      const Vec3_t want = Turn(samples[size_t(k)], point, axis, angle);
      // Rotation must leave the parametrisation alone, which is why the turned sample k is looked
      // for at the same parameter as before.
      EXPECT_LE(Dist(Eval(r, jc.t0() + (jc.t1() - jc.t0()) * k / 10.0), want), 1e-9) << trial;
      EXPECT_LE(Dist(tp[size_t(k)], want), 1e-9) << trial;
    }
    NlibCurveFree(r);
  }
  // A composite of two lines: both children turn.
  Curve l1, l2;
  l1.p = l2.p = 1;
  l1.knots = l2.knots = {0, 0, 1, 1};
  l1.poles = {{0, 0, 0, 1}, {1, 0, 0, 1}};
  l2.poles = {{1, 0, 0, 1}, {1, 1, 0, 1}};
  // The parent has no curve of its own, only a ring of children, so the rotation has to work
  // through that ring.
  NurbsCurve_t* parent = new NurbsCurve_t{};
  // The ring stores pointers to records, not records. That is why RingAdd gets the address of the
  // child pointer and the payload is read back through a double pointer.
  ASSERT_EQ(RingCreate(sizeof(NurbsCurve_t*), &parent->children), ERR_OK);
  for (const Curve* lc : {&l1, &l2}) {
    NurbsCurve_t* child = Record(*lc);
    RingAdd(parent->children, &child);
  }
  const Vec3_t z{0, 0, 2}, o{0, 0, 0};
  ASSERT_EQ(NlibCurveRotate(&z, &o, kPi / 2, parent), ERR_OK);
  const NurbsCurve_t* second = *static_cast<NurbsCurve_t**>(RingLastNode(parent->children)->payload);
  // The second line ends at (1, 1, 0); a quarter turn about z takes that to (-1, 1, 0). The axis
  // has length 2, so a missing normalisation would show here.
  EXPECT_LE(Dist(Eval(second, 1.0), Vec3_t{-1, 1, 0}), 1e-12);
  NlibCurveFree(parent);
}

TEST_F(NurbsCurveEditTest, RotateByZeroAndRefusals) {
  Curve jc;
  jc.p = 1;
  jc.knots = {0, 0, 1, 1};
  jc.poles = {{1, 2, 3, 1}, {4, 5, 6, 1}};
  NurbsCurve_t* r = Record(jc);
  r->trace = nurbstest::TraceOf({{1, 2, 3}, {4, 5, 6}});
  // The pivot lies away from the origin, so a zero angle has to cancel it completely to give back
  // the coordinates exactly.
  const Vec3_t axis{0, 0, 1}, zero{0, 0, 0}, point{7, 8, 9};
  ASSERT_EQ(NlibCurveRotate(&axis, &point, 0.0, r), ERR_OK);
  const std::vector<Vec3_t> tp = TracePoints(r->trace);
  EXPECT_EQ(tp[0].x, 1.0);
  EXPECT_EQ(tp[1].z, 6.0);
  // An axis of zero length has no direction and is refused as a bad argument, as is a missing
  // record, whereas a record that holds nothing reports ERR_EMPTY.
  EXPECT_EQ(NlibCurveRotate(&zero, &point, 1.0, r), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveRotate(&axis, &point, 1.0, nullptr), ERR_BAD_ARG);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveRotate(&axis, &point, 1.0, &empty), ERR_EMPTY);
  EXPECT_EQ(NlibCurveReverse(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveReverse(&empty), ERR_EMPTY);
  NlibCurveFree(r);
}

// Mirroring reflects the evaluated curve, rational ones included; type 5 and
// the other unknown types change nothing.
TEST_F(NurbsCurveEditTest, MirrorReflectsTheCurve) {
  std::mt19937 rng(533);
  const Vec3_t point{0.5, -1.25, 2.0};
  struct Case {
    int32_t type;
    int32_t axis;  // coordinate negated, -1 none
  };
  // Type 0 mirrors in z, 1 in y and 2 in x. The types that change nothing still have to return
  // ERR_OK, so an unknown type is not an error.
  const Case cases[] = {{0, 2}, {1, 1}, {2, 0}, {5, -1}, {-1, -1}, {3, -1}};
  for (const Case& k : cases) {
    KnotOptions o;
    Curve jc = RandomCurve(rng, 3, true, o);
    NurbsCurve_t* r = Record(jc);
    ASSERT_EQ(NlibCurveMirror(k.type, &point, r), ERR_OK) << k.type;
    for (int32_t s = 0; s <= 20; ++s) {
      const double t = jc.t0() + (jc.t1() - jc.t0()) * s / 20.0;
      Vec3_t want = JudgePoint(jc, t);
      // Reflection in the plane through the point: with point.x = 0.5, a curve point at x = 2 goes
      // to 2 * 0.5 - 2 = -1.
      if (k.axis == 0) want.x = 2 * point.x - want.x;
      if (k.axis == 1) want.y = 2 * point.y - want.y;
      if (k.axis == 2) want.z = 2 * point.z - want.z;
      EXPECT_LE(Dist(Eval(r, t), want), 1e-9) << k.type;
    }
    NlibCurveFree(r);
  }
  // A plane curve mirrored in z off its plane becomes spatial.
  Curve flat = RandomCurve(rng, 2, false, KnotOptions{}, true);
  NurbsCurve_t* r = Record(flat);
  EXPECT_EQ(r->dimension, 2);
  ASSERT_EQ(NlibCurveMirror(0, &point, r), ERR_OK);
  EXPECT_EQ(r->dimension, 3);
  Vec3_t start = JudgePoint(flat, flat.t0());
  // The flat curve lies at z = 0, so its image lies at 2 * 2.0 - 0 = 4 and the record may no
  // longer be marked as two-dimensional.
  start.z = 2 * point.z;
  EXPECT_LE(Dist(Eval(r, flat.t0()), start), 1e-12);
  NlibCurveFree(r);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveMirror(0, &point, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveMirror(0, &point, &empty), ERR_EMPTY);
}

// Weighted and plain pole coordinates round-trip; a curve without weights is
// left alone.
TEST_F(NurbsCurveEditTest, SetWeightedRoundTrips) {
  std::mt19937 rng(534);
  for (int32_t trial = 0; trial < 10; ++trial) {
    Curve jc = RandomCurve(rng, 2 + trial % 3, trial % 2 == 0, KnotOptions{});
    NurbsCurve_t* r = Record(jc);
    // Flag 0 asks for plain coordinates, flag 1 for weighted ones. The judge's poles are stored
    // multiplied by their weights, so a stored x of 3 with weight 2 must become 1.5 and later 3
    // again.
    ASSERT_EQ(NlibCurveSetWeighted(r, 0), ERR_OK);
    for (int32_t i = 0; i <= jc.n(); ++i) {
      const NlibPoint_t& got = r->curve->polygon->poles[i];
      const NlibPoint_t& was = jc.poles[i];
      const bool rational = trial % 2 == 0;
      EXPECT_NEAR(got.x, rational ? was.x / was.w : was.x, 1e-12);
      // The weight itself stays exactly as it was; it is needed to multiply the coordinates back.
      EXPECT_EQ(got.w, was.w);
    }
    ASSERT_EQ(NlibCurveSetWeighted(r, 1), ERR_OK);
    for (int32_t i = 0; i <= jc.n(); ++i) {
      EXPECT_NEAR(r->curve->polygon->poles[i].x, jc.poles[i].x, 1e-12);
      EXPECT_NEAR(r->curve->polygon->poles[i].z, jc.poles[i].z, 1e-12);
    }
    NlibCurveFree(r);
  }
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveSetWeighted(nullptr, 1), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveSetWeighted(&empty, 1), ERR_EMPTY);
}

// The halves of a split reproduce the curve on their ranges and meet at t.
TEST_F(NurbsCurveEditTest, SplitHalvesReproduceTheCurve) {
  std::mt19937 rng(535);
  // The fraction keeps t strictly inside the domain, because a split at either end is refused.
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  for (int32_t trial = 0; trial < 30; ++trial) {
    KnotOptions o;
    o.maxInteriorMult = 1 + trial % 2;
    // Degree, knot multiplicity and rationality cycle with periods 5, 2 and 3, so the thirty
    // trials meet each combination once.
    Curve jc = RandomCurve(rng, 1 + trial % 5, trial % 3 == 0, o);
    NurbsCurve_t* r = Record(jc);
    const double t = jc.t0() + (jc.t1() - jc.t0()) * unit(rng);
    NurbsCurve_t *a = nullptr, *b = nullptr;
    ASSERT_EQ(NlibCurveSplit(r, t, &a, &b), ERR_OK);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int32_t k = 0; k <= 40; ++k) {
      const double s = jc.t0() + (jc.t1() - jc.t0()) * k / 40.0;
      // Both halves keep the parameters of the original curve and are not rescaled to a range of
      // their own, so s is passed on unchanged.
      EXPECT_LE(Dist(Eval(s <= t ? a : b, s), JudgePoint(jc, s)), 1e-11) << trial;
    }
    double a0, a1, b0, b1;
    NlibCurveRange(a, &a0, &a1);
    NlibCurveRange(b, &b0, &b1);
    // The shared end must be t itself in both halves, without rounding, so that their ranges leave
    // neither gap nor overlap.
    EXPECT_EQ(a1, t);
    EXPECT_EQ(b0, t);
    EXPECT_EQ(a->rational, r->rational);
    NlibCurveFree(a);
    NlibCurveFree(b);
    NlibCurveFree(r);
  }
}

TEST_F(NurbsCurveEditTest, SplitRefusals) {
  Curve jc;
  jc.p = 1;
  jc.knots = {0, 0, 1, 1};
  jc.poles = {{0, 0, 0, 1}, {1, 0, 0, 1}};
  NurbsCurve_t* r = Record(jc);
  // Counted after the record was made, so its own nodes are included and any difference comes from
  // the refused calls.
  const int32_t before = nurbstest::NodeCount(NlibDefaultContext());
  struct Case {
    double t;
    ErrorKind want;
  };
  // Both ends of the domain count as outside, since one half would have no length. NaN fails every
  // ordered comparison and has its own error code.
  const Case cases[] = {{0.0, NLIB_OUTSIDE}, {1.0, NLIB_OUTSIDE}, {2.0, NLIB_OUTSIDE}, {NAN, NLIB_INVALID}};
  for (const Case& k : cases) {
    // The outputs start as a valid pointer, so finding null afterwards proves that the refused
    // call cleared them.
    NurbsCurve_t* a = r;
    NurbsCurve_t* b = r;
    EXPECT_EQ(NlibCurveSplit(r, k.t, &a, &b), k.want) << k.t;
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    // Nothing made is left in the context.
    EXPECT_EQ(nurbstest::NodeCount(NlibDefaultContext()), before);
  }
  NurbsCurve_t *a = nullptr, *b = nullptr;
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveSplit(nullptr, 0.5, &a, &b), ERR_BAD_ARG);
  // An empty record is a bad argument here, unlike in the reversal, rotation and mirroring tests,
  // which expect ERR_EMPTY.
  EXPECT_EQ(NlibCurveSplit(&empty, 0.5, &a, &b), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveSplit(r, 0.5, nullptr, &b), ERR_BAD_ARG);
  NlibCurveFree(r);
}


// A straight cubic (a line elevated twice) goes down to degree 1 in two
// reduction steps, the second on the result of the first, and stays the
// line; elevation keeps any curve.
TEST_F(NurbsCurveEditTest, ChangeDegreeBothWays) {
  Curve line;
  line.p = 3;
  // Nine knots and degree 3 give five poles. Each abscissa is the mean of three neighbouring
  // knots: (0 + 0 + 0.4) / 3, (0 + 0.4 + 1) / 3 and (0.4 + 1 + 1) / 3 between the ends 0 and 1.
  line.knots = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
  // Poles at the Greville abscissae of a line from (0, 0, 0) to (3, 6, 9).
  for (double g : {0.0, 0.4 / 3, 1.4 / 3, 2.4 / 3, 1.0}) line.poles.push_back({3 * g, 6 * g, 9 * g, 1});
  NurbsCurve_t* r = Record(line);
  NurbsCurve_t* out = nullptr;
  ASSERT_EQ(NlibCurveChangeDegree(r, 1, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(NlibCurveDegree(out), 1);
  for (int32_t k = 0; k <= 20; ++k) {
    EXPECT_LE(Dist(Eval(out, k / 20.0), JudgePoint(line, k / 20.0)), 1e-12);
  }
  NlibCurveFree(out);
  std::mt19937 rng(536);
  for (int32_t trial = 0; trial < 10; ++trial) {
    Curve jc = RandomCurve(rng, 1 + trial % 4, trial % 2 == 0, KnotOptions{});
    NurbsCurve_t* c = Record(jc);
    // Raising by two takes degrees 1 to 4 to 3 to 6. The previous result in out has been freed by
    // now, so overwriting the pointer loses nothing.
    ASSERT_EQ(NlibCurveChangeDegree(c, jc.p + 2, &out), ERR_OK);
    EXPECT_EQ(NlibCurveDegree(out), jc.p + 2);
    for (int32_t k = 0; k <= 40; ++k) {
      const double t = jc.t0() + (jc.t1() - jc.t0()) * k / 40.0;
      EXPECT_LE(Dist(Eval(out, t), JudgePoint(jc, t)), 1e-12 * 30) << trial;
    }
    // And back down: the elevated curve reduces without a deviation.
    NurbsCurve_t* back = nullptr;
    // The input is the elevated record, which remains owned by this test; the reduced curve is a
    // separate one, so all three records are freed below.
    ASSERT_EQ(NlibCurveChangeDegree(out, jc.p, &back), ERR_OK) << trial;
    for (int32_t k = 0; k <= 40; ++k) {
      const double t = jc.t0() + (jc.t1() - jc.t0()) * k / 40.0;
      EXPECT_LE(Dist(Eval(back, t), JudgePoint(jc, t)), 1e-9) << trial;
    }
    NlibCurveFree(back);
    NlibCurveFree(out);
    NlibCurveFree(c);
  }
  NlibCurveFree(r);
}

TEST_F(NurbsCurveEditTest, ChangeDegreeRefusals) {
  std::mt19937 rng(537);
  Curve jc = RandomCurve(rng, 3, false, KnotOptions{});
  NurbsCurve_t* r = Record(jc);
  const int32_t before = nurbstest::NodeCount(NlibDefaultContext());
  struct Case {
    const NurbsCurve_t* record;
    int32_t degree;
    ErrorKind want;
  };
  NurbsCurve_t empty{};
  const Case cases[] = {
      {r, 3, ERR_BAD_ARG},              // the current degree
      {r, 0, ERR_FAILED},               // below 1
      {nullptr, 2, ERR_FAILED},         // no record
      {&empty, 2, ERR_EMPTY},           // no library curve
      {r, kNlibMaxDegree + 1, NLIB_INVALID},  // above the library's largest
  };
  for (const Case& k : cases) {
    // Set to a valid record first, to show that each refusal resets the output to null.
    NurbsCurve_t* out = r;
    EXPECT_EQ(NlibCurveChangeDegree(k.record, k.degree, &out), k.want) << k.degree;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(nurbstest::NodeCount(NlibDefaultContext()), before);
  }
  // A missing output pointer gives ERR_FAILED here, while the split reports ERR_BAD_ARG for the
  // same mistake.
  EXPECT_EQ(NlibCurveChangeDegree(r, 2, nullptr), ERR_FAILED);
  NlibCurveFree(r);
}

// Knots inserted into a curve are removed again; a curve with nothing to
// remove gives ERR_NOTHING_REMOVED and no output.
TEST_F(NurbsCurveEditTest, RemoveKnots) {
  std::mt19937 rng(538);
  KnotOptions o;
  o.maxInteriorMult = 1;
  Curve jc = RandomCurve(rng, 3, true, o);
  NurbsCurve_t* r = Record(jc);
  NurbsCurve_t* out = r;
  // The interior knots of this random cubic are simple and carry its shape, so none can go within
  // 1e-9.
  EXPECT_EQ(NlibCurveRemoveKnots(r, 1e-9, &out), ERR_NOTHING_REMOVED);
  EXPECT_EQ(out, nullptr);
  // A cubic Bezier with 0.5 inserted once (Boehm: every alpha is 1/2 here)
  // loses that knot again and stays the curve.
  Curve bezier;
  bezier.p = 3;
  bezier.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  bezier.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, -1, 1, 1}, {4, 1, 2, 1}};
  Curve fine = bezier;
  // Inserting 0.5 turns 4 poles into 5 and 8 knots into 9. The end poles stay and the inner ones
  // are midpoints: (0.5, 1, 0), (2, 0.5, 0.5) and (3.5, 0, 1.5).
  fine.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  fine.poles = {bezier.poles[0]};
  for (int32_t i = 1; i <= 3; ++i) {
    const NlibPoint_t &a = bezier.poles[size_t(i) - 1], &b = bezier.poles[size_t(i)];
    fine.poles.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 1});
  }
  fine.poles.push_back(bezier.poles[3]);
  NurbsCurve_t* up = Record(fine);
  ASSERT_EQ(NlibCurveRemoveKnots(up, 1e-9, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  // Back to the counts of the Bezier curve, which satisfy knots = poles + degree + 1: 8 = 4 + 3 +
  // 1.
  EXPECT_EQ(NlibCurveKnotCount(out), 8);
  EXPECT_EQ(NlibCurvePoleCount(out), 4);
  for (int32_t k = 0; k <= 40; ++k) EXPECT_LE(Dist(Eval(out, k / 40.0), JudgePoint(bezier, k / 40.0)), 1e-12);
  NlibCurveFree(out);
  // A negative tolerance is an invalid input, not a case of nothing to remove. The pointer still
  // holds the freed record before the call, so the call has to clear it.
  EXPECT_EQ(NlibCurveRemoveKnots(r, -1.0, &out), NLIB_INVALID);
  EXPECT_EQ(out, nullptr);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveRemoveKnots(&empty, 0.1, &out), ERR_EMPTY);
  EXPECT_EQ(NlibCurveRemoveKnots(nullptr, 0.1, &out), ERR_BAD_ARG);
  NlibCurveFree(up);
  NlibCurveFree(r);
}

}  // namespace
