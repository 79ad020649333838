// Contact chains as traces: stepping along, normals, clamping, untangling
// sides and contact regions; and the whole-chain operations of the contact
// module (orientation by the higher contact, order end to start, the
// three-point thinning test).
#include "strategies/TAFTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "position/TposCont.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"

namespace {

using chains::Point;
using chains::Tip;

// Used to break a coordinate on purpose. Every ordered comparison with it is false, so SamePoint
// never matches a point holding one, and the tests ask std::isfinite or std::isnan instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The corner equals half the diameter, and the kind is set by hand after MakeMill. A null result
// is passed on without being touched, so the callers are the ones who would notice it.
MToolPtr Ball(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  MToolPtr tool = MakeMill(s);
  if (tool) tool->kind = TOOL_BALL;
  return tool;
}

// Contacts beside the tool point, the same move as the tip.
ContactPoint_t Along(double x, double y, double z) {
  return Point(Vec3_t{x, y, z}, Vec3_t{x, y + 1, z + 1}, Vec3_t{x, y - 1, z + 1});
}

// Every vertex the walk produces, in order.
std::vector<ContactPoint_t> Walk(Trace_t* chain, const MTool_t* tool, double flat, double steep, int keep) {
  // A null cursor starts the walk, and the same cursor and vertex go back in on every call. Any
  // result other than 1 ends the loop. The guard stops a walk that makes no progress after a
  // million vertices, so such a case ends in a failed check rather than in a hang.
  std::vector<ContactPoint_t> out;
  RingNode_t* cursor = nullptr;
  TraceVertex_t v{};
  for (int guard = 0; guard < 1000000 && TafTraceStepAlong(chain, tool, flat, steep, keep, &cursor, &v) == 1;
       ++guard) {
    ContactPoint_t p;
    TafScanPointRead(&v, &p);
    out.push_back(p);
  }
  return out;
}

// The bound is inclusive, so a tolerance of 0 still accepts identical points. The random
// untangling test uses that to demand exact copies.
bool SamePoint(const Vec3_t& a, const Vec3_t& b, double tol = 1e-12) { return geo::Dist(a, b) <= tol; }

// The distance of p from the polyline of the chain's tool points.
double OffPolyline(const std::vector<ContactPoint_t>& chain, const Vec3_t& p) {
  // Projects p on each segment and clamps the parameter to the segment's ends. For a segment from
  // (0,0,0) to (2,0,0) and p at (3,1,0), t is 6/4, clamped to 1, and the distance is the square
  // root of 2. With fewer than two vertices the result stays DBL_MAX, which fails any bound.
  double best = DBL_MAX;
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    const Vec3_t a = Tip(chain[k]), d = geo::Sub(Tip(chain[k + 1]), a);
    // Repeated vertices give a segment of zero length. Taking t as 0 there avoids dividing by zero
    // and measures to the vertex itself.
    const double l2 = geo::Len2(d);
    const double t = l2 > 0 ? std::clamp(geo::Dot(geo::Sub(p, a), d) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, geo::Dist(p, geo::AddScaled(a, d, t)));
  }
  return best;
}

// The index in `produced` of each chain vertex, in order; -1 when missing.
std::vector<int> Positions(const std::vector<ContactPoint_t>& chain, const std::vector<ContactPoint_t>& produced) {
  // The search resumes just after the last match, so vertices found out of order, or one produced
  // vertex standing for two chain vertices, come out as -1. A missing vertex leaves the starting
  // place alone, so the ones after it can still be found.
  std::vector<int> at;
  size_t from = 0;
  for (const ContactPoint_t& c : chain) {
    int found = -1;
    for (size_t k = from; k < produced.size(); ++k) {
      if (SamePoint(Tip(c), Tip(produced[k]))) {
        found = static_cast<int>(k);
        from = k + 1;
        break;
      }
    }
    at.push_back(found);
  }
  return at;
}

// ---- Stepping along ---------------------------------------------------------------

struct StepCase {
  const char* name;
  std::vector<ContactPoint_t> chain;
  // Step lengths for a level and for a vertical stretch; a sloped one gets a blend of the two.
  // They reach TafTraceStepAlong unchanged, as does keep.
  double flat, steep;
  int keep;
  std::vector<Vec3_t> tips;  // the tool points produced, in order
};

TEST(TafTraceStepAlong, EdgeCasesProduceTheSpecifiedVertices) {
  MToolPtr tool = Ball(3.0);
  const std::vector<ContactPoint_t> vertical{Along(0, 0, 0), Along(0, 0, 1), Along(0, 0, 2.5)};
  const std::vector<ContactPoint_t> endsVertical{Along(0, 0, 0), Along(1, 0, 0), Along(1, 0, 5)};
  // Vertex places chosen so that no sample falls within rounding of a
  // vertex unless it lands there exactly.
  const std::vector<ContactPoint_t> level{Along(0, 0, 0), Along(1, 0, 0), Along(1.6, 0, 0), Along(2.2, 0, 0)};
  // On the level chain, 2.2 long with a step of 0.5, plain walking gives 0, 0.5, 1, 1.5, 2 and
  // then the end at 2.2. With keep set the count restarts at each vertex: 1.5 is followed by the
  // vertex 1.6, then 2.1, then 2.2. The sample at 1 falls exactly on a vertex, so that place
  // appears twice. A vertical stretch at the end yields no further points unless vertices are
  // kept.
  const std::vector<StepCase> cases{
      {"all vertical, walk", vertical, 0.5, 0.25, 0, {{0, 0, 0}}},
      {"all vertical, keeping vertices", vertical, 0.5, 0.25, 1, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2.5}}},
      {"last sample where a vertical end begins", endsVertical, 0.5, 0.25, 0, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}},
      {"vertical end, keeping vertices",
       endsVertical,
       0.5,
       0.25,
       1,
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 5}}},
      {"level walk ends on the last vertex",
       level,
       0.5,
       0.5,
       0,
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}, {2.2, 0, 0}}},
      {"level walk keeping vertices restarts at each",
       level,
       0.5,
       0.5,
       1,
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {1.6, 0, 0}, {2.1, 0, 0}, {2.2, 0, 0}}},
      {"a steep step above the flat one walks with the flat one",
       level,
       0.5,
       2.0,
       0,
       {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {2, 0, 0}, {2.2, 0, 0}}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOwner chain(chains::Make(c.chain));
    const std::vector<ContactPoint_t> got = Walk(chain.trace, tool.get(), c.flat, c.steep, c.keep);
    // Has to stop the test on a mismatch, because the loop below indexes the expected tips by the
    // produced count.
    ASSERT_EQ(got.size(), c.tips.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(SamePoint(Tip(got[k]), c.tips[k])) << k;
  }
}

TEST(TafTraceStepAlong, KeepingVerticesProducesEveryVertexInOrderAndWalkingOnlyTheSteps) {
  MToolPtr tool = Ball(3.0);
  std::mt19937 rng(7);
  // Each step in x is at least 0.05, so no two tips coincide and Positions can match every chain
  // vertex to one place. The fixed seed keeps the chain the same from run to run.
  std::uniform_real_distribution<double> step(0.05, 1.5), rise(-1.0, 1.0);
  std::vector<ContactPoint_t> chain;
  double x = 0, z = 0;
  for (int k = 0; k < 60; ++k) {
    chain.push_back(Along(x, 0.3 * x, z));
    x += step(rng);
    z += rise(rng);
  }
  TraceOwner t(chains::Make(chain));
  const std::vector<ContactPoint_t> kept = Walk(t.trace, tool.get(), 0.7, 0.2, 1);
  // Since Positions searches forward only, an index of 0 or more for every vertex proves both that
  // it is there and that the order is kept.
  for (int at : Positions(chain, kept)) EXPECT_GE(at, 0);
  // Without keeping: the first vertex, samples on the chain, the last vertex.
  const std::vector<ContactPoint_t> walked = Walk(t.trace, tool.get(), 0.7, 0.2, 0);
  ASSERT_GE(walked.size(), 2u);
  EXPECT_TRUE(SamePoint(Tip(walked.front()), Tip(chain.front())));
  EXPECT_TRUE(SamePoint(Tip(walked.back()), Tip(chain.back())));
  for (const ContactPoint_t& p : walked) EXPECT_LT(OffPolyline(chain, Tip(p)), 1e-9);
  EXPECT_LT(walked.size(), kept.size());
}

TEST(TafTraceStepAlong, EqualStepsResampleOnTheLargestOfTheThreeMoves) {
  MToolPtr tool = Ball(3.0);
  // Contact B fans out: it moves twice as far as the tool point, so it sets
  // the step; contact A stays put.
  std::vector<ContactPoint_t> chain;
  for (int k = 0; k <= 10; ++k) {
    const double x = k;
    chain.push_back(Point(Vec3_t{x, 0, 0}, Vec3_t{0, 5, 1}, Vec3_t{2 * x, -1, 1}));
  }
  TraceOwner t(chains::Make(chain));
  const std::vector<ContactPoint_t> got = Walk(t.trace, tool.get(), 0.5, 0.5, 0);
  // 20 units of B's path every 0.5; a sample landing on a vertex within
  // rounding may repeat it by a step of no length.
  int steps = 0;
  for (size_t k = 1; k < got.size(); ++k) {
    const double moveB = geo::Dist(got[k].contactB, got[k - 1].contactB);
    // A repeated vertex adds a pair without length. It is left out of both the length check and
    // the count, so the 40 below counts real steps.
    if (moveB < 1e-9) continue;
    ++steps;
    EXPECT_NEAR(moveB, 0.5, 1e-9) << k;
    // Within a segment the tip moves 1 while B moves 2, so a step of 0.5 along B carries the tip
    // 0.25.
    EXPECT_NEAR(geo::Dist(Tip(got[k]), Tip(got[k - 1])), 0.25, 1e-9) << k;
    EXPECT_TRUE(SamePoint(got[k].contactA, Vec3_t{0, 5, 1}));
  }
  EXPECT_EQ(steps, 40);
}

TEST(TafTraceStepAlong, SteepStretchesAreSampledAtTheSteepStep) {
  MToolPtr tool = Ball(3.0);
  // A 45-degree climb: |uz| = 0.707, weight 0.5 + 0.5 * (1 - 0.707).
  const double s = std::sqrt(0.5);
  TraceOwner t(chains::Make({Along(0, 0, 0), Along(10 * s, 0, 10 * s)}));
  const std::vector<ContactPoint_t> got = Walk(t.trace, tool.get(), 1.0, 0.5, 0);
  // Comes to about 0.646. The climb is 10 long, so 15 full steps reach about 9.70 and a rest of
  // about 0.30 leads to the last vertex. The loop below leaves out that final pair because it is
  // shorter than a step.
  const double weight = 0.5 * (1 - s) + 0.5;
  for (size_t k = 1; k + 1 < got.size(); ++k)
    EXPECT_NEAR(geo::Dist(Tip(got[k]), Tip(got[k - 1])), weight, 1e-9) << k;
}

TEST(TafTraceStepAlong, ProducedVerticesCarryRecomputedNormals) {
  MToolPtr tool = Ball(3.0);
  chains::RampGroove groove;
  std::vector<ContactPoint_t> chain = groove.Chain(0, 10, 2.5);
  // With zero normals in the input, blending the neighbours' normals could give nothing but zero.
  // A match with the groove therefore shows that they were worked out from the tool and the
  // contacts.
  for (ContactPoint_t& p : chain) p.normalA = p.normalB = Vec3_t{0, 0, 0};  // stale on purpose
  TraceOwner t(chains::Make(chain));
  const std::vector<ContactPoint_t> got = Walk(t.trace, tool.get(), 0.3, 0.3, 0);
  ASSERT_GT(got.size(), 10u);
  for (size_t k = 1; k + 1 < got.size(); ++k) {
    // The groove is evaluated at the produced vertex's own y, so samples between the chain's
    // vertices have an exact value to compare with.
    const ContactPoint_t exact = groove.At(got[k].y);
    EXPECT_TRUE(SamePoint(got[k].normalA, exact.normalA, 1e-9)) << k;
    EXPECT_TRUE(SamePoint(got[k].normalB, exact.normalB, 1e-9)) << k;
  }
}

TEST(TafTraceStepAlong, StepsWithoutLengthEndTheWalkAtOnce) {
  MToolPtr tool = Ball(3.0);
  TraceOwner t(chains::Make({Along(0, 0, 0), Along(1, 0, 0)}));
  // Either step being zero, negative, not a number or infinite refuses the walk, even when the
  // other is usable, and so does a pair as small as 1e-10. The stepping function is called
  // directly here, since Walk would hide whether the cursor had moved off null.
  const double bad[][2] = {{0, 0}, {0.5, 0}, {0, 0.5}, {kNaN, 0.5}, {0.5, kNaN}, {-1, 0.5}, {0.5, -1},
                           {1e-10, 1e-10}, {std::numeric_limits<double>::infinity(), 0.5}};
  for (const auto& b : bad) {
    RingNode_t* cursor = nullptr;
    TraceVertex_t v{};
    EXPECT_EQ(TafTraceStepAlong(t.trace, tool.get(), b[0], b[1], 0, &cursor, &v), 0) << b[0] << " " << b[1];
    EXPECT_EQ(cursor, nullptr);
  }
}

TEST(TafTraceStepAlong, ShortAndBrokenChainsEndCleanly) {
  MToolPtr tool = Ball(3.0);
  TraceOwner empty(chains::Make({}));
  EXPECT_TRUE(Walk(empty.trace, tool.get(), 0.5, 0.5, 0).empty());
  EXPECT_TRUE(Walk(nullptr, tool.get(), 0.5, 0.5, 0).empty());
  TraceOwner one(chains::Make({Along(1, 2, 3)}));
  EXPECT_EQ(Walk(one.trace, tool.get(), 0.5, 0.5, 0).size(), 1u);
  TraceOwner equal(chains::Make({Along(1, 2, 3), Along(1, 2, 3), Along(1, 2, 3)}));
  // Three coinciding vertices have no length to step along, so walking gives the first alone,
  // while keeping vertices gives all three.
  EXPECT_EQ(Walk(equal.trace, tool.get(), 0.5, 0.5, 0).size(), 1u);
  EXPECT_EQ(Walk(equal.trace, tool.get(), 0.5, 0.5, 1).size(), 3u);
  // A vertex with a contact that is not a number is passed over.
  ContactPoint_t broken = Along(1, 0, 0);
  broken.contactA.y = kNaN;
  TraceOwner holed(chains::Make({Along(0, 0, 0), broken, Along(2, 0, 0)}));
  for (const ContactPoint_t& p : Walk(holed.trace, tool.get(), 0.5, 0.5, 1)) {
    EXPECT_TRUE(std::isfinite(p.contactA.y) && std::isfinite(p.normalA.x) && std::isfinite(p.normalB.z));
  }
  // Far from the origin a step below the coordinates' rounding still moves.
  TraceOwner far(chains::Make({Along(1e9, 0, 0), Along(1e9 + 1e-6, 0, 0)}));
  // Near 1e9 neighbouring doubles lie about 1.2e-7 apart, so adding 2e-9 to x changes nothing.
  // Covering the gap of roughly 1e-6 in such steps would take several hundred vertices; the bound
  // of 3 demands that the walk gets across without them.
  EXPECT_LE(Walk(far.trace, tool.get(), 2e-9, 2e-9, 0).size(), 3u);
}

// ---- Normals and clamping -----------------------------------------------------------

TEST(TafTraceUpdateNormals, NormalsFollowTheToolAndContacts) {
  MToolPtr tool = Ball(3.0);
  chains::RampGroove groove{30.0, 20.0, 2.0, 3.0};
  std::vector<ContactPoint_t> exact = groove.Chain(-3, 8, 0.5);
  std::vector<ContactPoint_t> stale = exact;
  for (ContactPoint_t& p : stale) p.normalA = p.normalB = Vec3_t{1, 0, 0};
  // Contact A of this vertex stays good, yet its normal is expected to keep the stale value as
  // well: one broken contact makes the whole vertex be skipped.
  stale[3].contactB.x = kNaN;
  TraceOwner t(chains::Make(stale));
  EXPECT_EQ(TafTraceUpdateNormals(tool.get(), t.trace), ERR_OK);
  const std::vector<ContactPoint_t> got = chains::Read(t.trace);
  for (size_t k = 0; k < got.size(); ++k) {
    if (k == 3) {
      EXPECT_TRUE(SamePoint(got[k].normalA, Vec3_t{1, 0, 0}));  // skipped, nothing written
      continue;
    }
    EXPECT_TRUE(SamePoint(got[k].normalA, exact[k].normalA, 1e-9)) << k;
    EXPECT_TRUE(SamePoint(got[k].normalB, exact[k].normalB, 1e-9)) << k;
  }
  EXPECT_EQ(TafTraceUpdateNormals(tool.get(), nullptr), ERR_OK);
  EXPECT_EQ(TafTraceUpdateNormals(nullptr, t.trace), ERR_BAD_ARG);
}

// Both contacts start at the same high point with the same normal, so one expected contact and
// normal serve for the two sides. The height test is inclusive: a rise of exactly 2 moves the
// contact, 1e-9 less leaves contact and normal untouched.
TEST(TafTraceClampContacts, ContactsAtLeastTheHeightAboveTheTipComeDown) {
  MToolPtr tool = Ball(2.0);
  const double h = 2.0;
  const Vec3_t sideways = geo::Scale(Vec3_t{1, 1, 1}, 1 / std::sqrt(3.0));
  struct Case {
    const char* name;
    double rise;
    Vec3_t normal;
    bool moved;
  } const cases[] = {
      {"exactly the height", h, sideways, true},
      {"above the height", h + 0.5, sideways, true},
      {"just below", h - 1e-9, sideways, false},
      {"vertical normal stays", h + 1, Vec3_t{0, 0, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3_t tip{1, 2, 3};
    const Vec3_t high{0.2, 2.5, 3 + c.rise};
    TraceListOwner list;
    chains::Append({Point(tip, high, high, c.normal, c.normal)}, &list);
    EXPECT_EQ(TafTraceClampContacts(123.0, tool.get(), h, list.list), ERR_OK);
    const ContactPoint_t got = chains::Read(list.list->trace)[0];
    if (!c.moved) {
      EXPECT_TRUE(SamePoint(got.contactA, high));
      EXPECT_TRUE(SamePoint(got.normalA, c.normal));
      continue;
    }
    Vec3_t n = c.normal;
    // The normal is laid flat and brought back to unit length: (1,1,1)/sqrt(3) becomes about
    // (0.707, 0.707, 0). Both quotients are taken from the old n before the assignment. A vertical
    // normal has no horizontal part to divide by, so it is kept as it is.
    if (std::hypot(n.x, n.y) > kTolZero) n = Vec3_t{n.x / std::hypot(n.x, n.y), n.y / std::hypot(n.x, n.y), 0};
    Vec3_t expected;
    // The expected contact is built from the tip and the flattened normal, not by lowering the old
    // contact, so its x and y may change along with its z.
    ASSERT_EQ(TposContContactFromTip(tool.get(), &tip, &n, &expected), ERR_OK);
    for (const auto& [contact, normal] : {std::pair{got.contactA, got.normalA}, std::pair{got.contactB, got.normalB}}) {
      EXPECT_TRUE(SamePoint(normal, n, 1e-12));
      EXPECT_TRUE(SamePoint(contact, expected, 1e-12));
      EXPECT_LE(contact.z - tip.z, h + 1e-12);
    }
  }
  EXPECT_EQ(TafTraceClampContacts(0, tool.get(), h, nullptr), ERR_OK);
}

TEST(TafTraceClampContacts, BrokenVerticesAreLeftAsTheyAre) {
  MToolPtr tool = Ball(2.0);
  TraceListOwner list;
  // Both contacts sit 9 above the tip, well over the height of 2, and would come down if the
  // vertex were whole. Side A has a broken contact and side B a broken normal; both have to stay
  // at 9.
  ContactPoint_t p = Point(Vec3_t{0, 0, 0}, Vec3_t{kNaN, 0, 9}, Vec3_t{1, 0, 9}, Vec3_t{1, 0, 0}, Vec3_t{kNaN, 0, 0});
  chains::Append({p}, &list);
  chains::Append({}, &list);
  EXPECT_EQ(TafTraceClampContacts(0, tool.get(), 2.0, list.list), ERR_OK);
  const ContactPoint_t got = chains::Read(list.list->trace)[0];
  EXPECT_EQ(got.contactA.z, 9.0);
  EXPECT_EQ(got.contactB.z, 9.0);
}

// ---- Untangling ---------------------------------------------------------------------

// The rule as written: for each vertex against its predecessor, the sides
// of that vertex and of every later one swapped when they cross.
bool LiteralCross(const ContactPoint_t& prev, const ContactPoint_t& cur, double tol) {
  const Vec3_t d = geo::Sub(Tip(cur), Tip(prev));
  // Without a travel direction there is no uz to judge by, and dividing by the length would spoil
  // it, so coinciding tips count as not crossed.
  if (geo::Len(d) < 1e-14) return false;
  const double uz = d.z / geo::Len(d);
  // Heights are dropped so that the paths of A and B between the two vertices are compared as seen
  // from above.
  const Vec3_t ca{cur.contactA.x, cur.contactA.y, 0}, pa{prev.contactA.x, prev.contactA.y, 0};
  const Vec3_t cb{cur.contactB.x, cur.contactB.y, 0}, pb{prev.contactB.x, prev.contactB.y, 0};
  Vec3_t x, x2;
  double t = 0, u = 0, t2 = 0, u2 = 0;
  int32_t state = -1;
  CvXLineLine(&ca, &pa, &cb, &pb, &x, &t, &u, &x2, &t2, &u2, &state);
  // A meeting with t within the tolerance of 0 or 1 touches an end of A's path rather than
  // crossing it, and does not call for a swap.
  if (state == CVX_MEET && std::fabs(t) > tol && std::fabs(t - 1) > tol) return true;
  // On a step within about 0.8 degrees of vertical the paths seen from above have little or no
  // length to cross. Instead, each contact has to stand where the other one stood.
  if (std::fabs(uz) > 0.9999 && geo::DistXY(ca, pb) <= tol && geo::DistXY(cb, pa) <= tol) return true;
  // The better of the two same-side matches is the one to beat. A cross-side match must exceed it
  // and also 0.985, which means normals within about 10 degrees of each other.
  const double same = std::max(geo::Dot(cur.normalA, prev.normalA), geo::Dot(cur.normalB, prev.normalB));
  const double ba = geo::Dot(cur.normalB, prev.normalA), ab = geo::Dot(cur.normalA, prev.normalB);
  return (ba > same && ba > 0.985) || (ab > same && ab > 0.985);
}

// Needs at least one vertex when closed is set, because n - 1 is unsigned.
void LiteralUntangle(std::vector<ContactPoint_t>* v, bool closed, double tol) {
  const size_t n = v->size();
  size_t start = 1;
  ContactPoint_t prev0{};
  if (closed) {
    // Looks backwards for the last segment longer than the tolerance and takes its first vertex as
    // the predecessor of vertex 0. The closing vertex itself repeats the start and would give no
    // direction. If every segment is too short there is nothing to compare with, and the chain is
    // left alone.
    long last = -1;
    for (size_t k = n - 1; k >= 1; --k) {
      if (geo::Dist(Tip((*v)[k]), Tip((*v)[k - 1])) > tol) {
        last = static_cast<long>(k - 1);
        break;
      }
    }
    if (last < 0) return;
    // Copied before any swap, so a swap that starts at vertex 0 and runs to the end does not
    // change what vertex 0 was compared with.
    prev0 = (*v)[static_cast<size_t>(last)];
    start = 0;
  }
  for (size_t i = start; i < n; ++i) {
    // Read after the earlier swaps have been applied, so each vertex is judged against its
    // predecessor's corrected sides.
    const ContactPoint_t prev = i == 0 ? prev0 : (*v)[i - 1];
    if (LiteralCross(prev, (*v)[i], tol)) {
      // Swapping the whole rest of the chain means that a second crossing undoes the first for
      // what follows. With vertex 5 of 8 out of step, vertices 5 to 7 are swapped; 6 then crosses
      // the corrected 5, and 6 and 7 are swapped back.
      for (size_t j = i; j < n; ++j) TafScanSwapSides(&(*v)[j]);
    }
  }
}

// TafTraceUntangleSides takes no tolerance argument, so the tests read this slot to run the
// literal rule on the same footing.
double ChordTol() {
  double tol = 0;
  TolGet(TOL_SLOT_CHORD, &tol);
  return tol;
}

// A chain along X with contact A at y +1 and B at y -1; the vertices listed
// in `crossed` have them exchanged.
std::vector<ContactPoint_t> Band(int n, const std::vector<int>& crossed) {
  // The sides also differ by normal: A's and B's have a dot product of 0.28. Beside a crossed
  // vertex the same-side match is therefore 0.28 and the cross-side match 1, so the normal rule
  // agrees with the crossing paths. Swapping is a toggle: an index listed twice in `crossed` would
  // cancel out.
  std::vector<ContactPoint_t> v;
  for (int k = 0; k < n; ++k) {
    ContactPoint_t p = Point(Vec3_t{double(k), 0, 0}, Vec3_t{double(k), 1, 1}, Vec3_t{double(k), -1, 1},
                             Vec3_t{0, -0.6, 0.8}, Vec3_t{0, 0.6, 0.8});
    for (int c : crossed) {
      if (c == k) TafScanSwapSides(&p);
    }
    v.push_back(p);
  }
  return v;
}

// The bands run along +X, so left of travel is +Y.
bool AIsLeft(const std::vector<ContactPoint_t>& v, size_t k) { return v[k].contactA.y > v[k].contactB.y; }

TEST(TafTraceUntangleSides, CrossedSidesAreSwappedToTheEndOfTheChain) {
  TraceListOwner list;
  chains::Append(Band(8, {3, 4, 5, 6, 7}), &list);  // crossed from vertex 3 on
  chains::Append(Band(8, {0}), &list);              // an open chain's first vertex
  chains::Append(Band(8, {5}), &list);              // one vertex out of step
  EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
  const std::vector<Trace_t*> t = chains::Traces(list.list);
  const std::vector<ContactPoint_t> a = chains::Read(t[0]), b = chains::Read(t[1]), c = chains::Read(t[2]);
  for (size_t k = 0; k < 8; ++k) EXPECT_TRUE(AIsLeft(a, k)) << k;
  // An open chain's first vertex has no predecessor and sets the sides for the rest. Here it is
  // the one out of step, so the other seven are turned to match it.
  EXPECT_FALSE(AIsLeft(b, 0));  // never swapped
  for (size_t k = 1; k < 8; ++k) EXPECT_FALSE(AIsLeft(b, k)) << k;
  for (size_t k = 0; k < 8; ++k) EXPECT_TRUE(AIsLeft(c, k)) << k;
}

// A normal in the XZ plane, the angle from the vertical in degrees.
Vec3_t Tilted(double degrees) { return Vec3_t{std::sin(chains::Deg(degrees)), 0, std::cos(chains::Deg(degrees))}; }

TEST(TafTraceUntangleSides, VerticalStepsAndNormalsTellOfASwap) {
  const double tol = ChordTol();
  // With every normal pointing up, the same-side match is already 1 and no cross-side match can
  // exceed it. That keeps the normal rule out of the two cases that test the vertical rule.
  const Vec3_t up{0, 0, 1};
  // Both vertices have their contacts on one line across the travel or
  // parallel lines along it, so the contact segments never cross in a single
  // point: only the vertical rule or the normal rule can call for a swap.
  const double across = std::acos(0.99) * 180 / M_PI, short_ = std::acos(0.98) * 180 / M_PI;
  struct Case {
    const char* name;
    ContactPoint_t prev, cur;
    bool swapped;
  } const cases[] = {
      {"vertical, contacts exchanged in XY",
       Point({0, 0, 0}, {0, 1, 1}, {0, -1, 1}, up, up),
       Point({0, 0, 10}, {0, -1, 11}, {0, 1, 11}, up, up),
       true},
      {"sloped, contacts exchanged in XY",
       Point({0, 0, 0}, {0, 1, 1}, {0, -1, 1}, up, up),
       Point({0.1, 0, 0.1}, {0, -1, 1}, {0, 1, 1}, up, up),
       false},
      {"B's normal within 0.99 of A's old one",
       Point({0, 0, 0}, {0, 1, 1}, {1, -1, 1}, Tilted(40), Tilted(-40)),
       Point({1, 0, 0}, {1, 1, 1}, {2, -1, 1}, Tilted(-40 - across), Tilted(40 + across)),
       true},
      {"B's normal only within 0.98 of A's old one",
       Point({0, 0, 0}, {0, 1, 1}, {1, -1, 1}, Tilted(40), Tilted(-40)),
       Point({1, 0, 0}, {1, 1, 1}, {2, -1, 1}, Tilted(-40 - short_), Tilted(40 + short_)),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The literal rule runs on the same pair, so the hand-written flag and the rule check each
    // other as well as the tested function.
    std::vector<ContactPoint_t> literal{c.prev, c.cur};
    LiteralUntangle(&literal, false, tol);
    TraceListOwner list;
    chains::Append({c.prev, c.cur}, &list);
    EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
    const std::vector<ContactPoint_t> got = chains::Read(list.list->trace);
    EXPECT_EQ(!SamePoint(got[1].contactA, c.cur.contactA), c.swapped);
    EXPECT_TRUE(SamePoint(got[0].contactA, c.prev.contactA));
    EXPECT_TRUE(SamePoint(got[1].contactA, literal[1].contactA));
    EXPECT_TRUE(SamePoint(got[1].normalA, literal[1].normalA));
  }
}

TEST(TafTraceUntangleSides, ClosedChainsCompareAcrossTheClosingVertexUnlessAllTiny) {
  const double tol = ChordTol();
  // A closed square whose first vertex (and its repeat at the end) has its
  // sides crossed against the vertex before the end.
  std::vector<ContactPoint_t> square;
  const double corners[][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  for (const auto& c : corners) {
    square.push_back(Point(Vec3_t{c[0], c[1], 0}, Vec3_t{c[0] - 0.5, c[1] - 0.5, 1},
                           Vec3_t{c[0] + 0.5, c[1] + 0.5, 1}));
  }
  // Seen from above, the sides of vertex 0 now cross those of vertex 3, the start of the last long
  // segment: both paths pass through (0, 2) at their midpoints. An open chain would leave its
  // first vertex alone.
  TafScanSwapSides(&square[0]);
  std::vector<ContactPoint_t> literal = square;
  LiteralUntangle(&literal, true, tol);
  TraceListOwner list;
  chains::Append(square, &list);
  // Tiny closed chain: every segment below the tolerance.
  std::vector<ContactPoint_t> tiny;
  for (int k = 0; k < 4; ++k) {
    // The tips alternate between 0 and a tenth of the tolerance, so no segment is long enough to
    // supply a predecessor for the start. Vertex 2 has its sides exchanged, and must keep them
    // that way.
    ContactPoint_t p = Point(Vec3_t{tol * 0.1 * (k % 2), 0, 0}, Vec3_t{0, 1, 1}, Vec3_t{0, -1, 1});
    if (k == 2) TafScanSwapSides(&p);
    tiny.push_back(p);
  }
  tiny.push_back(tiny.front());
  chains::Append(tiny, &list);
  EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
  const std::vector<Trace_t*> t = chains::Traces(list.list);
  const std::vector<ContactPoint_t> got = chains::Read(t[0]);
  for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(SamePoint(got[k].contactA, literal[k].contactA)) << k;
  const std::vector<ContactPoint_t> tinyGot = chains::Read(t[1]);
  for (size_t k = 0; k < tiny.size(); ++k) EXPECT_TRUE(SamePoint(tinyGot[k].contactA, tiny[k].contactA)) << k;
}

TEST(TafTraceUntangleSides, OnePassAgreesWithTheRuleAsWrittenOnRandomChains) {
  const double tol = ChordTol();
  std::mt19937 rng(166);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> coin(0, 5);
  int swapped = 0;
  for (int round = 0; round < 200; ++round) {
    const bool closed = round % 3 == 0;
    // Runs from 2 to 41 vertices; every third round is closed by repeating the first vertex at the
    // end.
    const int n = 2 + round % 40;
    std::vector<ContactPoint_t> v;
    double x = 0, z = 0;
    for (int k = 0; k < n; ++k) {
      x += 0.5 + 0.5 * u(rng);
      z += coin(rng) == 0 ? 5.0 : 0.2 * u(rng);  // now and then a vertical step
      const double w = 1.0 + 0.3 * u(rng);
      const Vec3_t nA = geo::Scale(Vec3_t{0.3 * u(rng), -0.6, 0.8}, 1.0);
      const Vec3_t nB = geo::Scale(Vec3_t{0.3 * u(rng), 0.6, 0.8}, 1.0);
      ContactPoint_t p = Point(Vec3_t{x, 0.2 * u(rng), z}, Vec3_t{x + 0.3 * u(rng), w, z + 1},
                               Vec3_t{x + 0.3 * u(rng), -w, z + 1}, geo::Scale(nA, 1 / geo::Len(nA)),
                               geo::Scale(nB, 1 / geo::Len(nB)));
      if (coin(rng) == 0) TafScanSwapSides(&p);
      v.push_back(p);
    }
    if (closed) v.push_back(v.front());
    std::vector<ContactPoint_t> literal = v;
    LiteralUntangle(&literal, closed, tol);
    TraceListOwner list;
    chains::Append(v, &list);
    ASSERT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
    const std::vector<ContactPoint_t> got = chains::Read(list.list->trace);
    ASSERT_EQ(got.size(), literal.size());
    for (size_t k = 0; k < got.size(); ++k) {
      // The tolerance of 0 demands the very same coordinates: swapping may exchange the sides but
      // not recompute them.
      ASSERT_TRUE(SamePoint(got[k].contactA, literal[k].contactA, 0)) << round << " " << k;
      ASSERT_TRUE(SamePoint(got[k].normalB, literal[k].normalB, 0)) << round << " " << k;
      if (!SamePoint(got[k].contactA, v[k].contactA, 0)) ++swapped;
    }
  }
  // Guards against a test that agrees because nothing happens: without enough swapped vertices, a
  // function that left the chains alone could match the rule.
  EXPECT_GT(swapped, 500);  // the chains do get untangled
}

TEST(TafTraceUntangleSides, ShortAndBrokenChainsAreLeftAlone) {
  TraceListOwner list;
  chains::Append({}, &list);
  chains::Append(Band(1, {0}), &list);
  std::vector<ContactPoint_t> holed = Band(4, {2});
  holed[1].contactA.x = kNaN;
  chains::Append(holed, &list);
  EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
  EXPECT_EQ(TafTraceUntangleSides(nullptr), ERR_OK);
  const std::vector<ContactPoint_t> got = chains::Read(chains::Traces(list.list)[2]);
  // Untangling may exchange the sides of this vertex, so the broken coordinate is accepted on
  // either one.
  EXPECT_TRUE(std::isnan(got[1].contactA.x) || std::isnan(got[1].contactB.x));
}

// ---- Contact regions ----------------------------------------------------------------

double RegionArea(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

int Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

TEST(TafTraceContactRegions, AStraightValleyGivesOneCounterClockwiseBand) {
  for (int reversed = 0; reversed < 2; ++reversed) {
    std::vector<ContactPoint_t> v;
    for (int k = 0; k <= 10; ++k) v.push_back(Point(Vec3_t{double(k), 0, 0}, Vec3_t{double(k), 1, 1},
                                                    Vec3_t{double(k), -1.5, 1}));
    // Reversing the travel puts A on the right instead of the left. The region must come out
    // counter-clockwise either way.
    if (reversed != 0) std::reverse(v.begin(), v.end());
    TraceListOwner list, regions;
    chains::Append(v, &list);
    EXPECT_EQ(TafTraceContactRegions(list.list, &regions.list), ERR_OK);
    const std::vector<Trace_t*> r = chains::Traces(regions.list);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Orientation(r[0]), 1);
    // The band is 10 long and 1 + 1.5 wide, which makes 25.
    EXPECT_NEAR(RegionArea(r[0]), 25.0, 1e-9);
    EXPECT_EQ(TraceIsClosed(r[0]), 1);
  }
}

TEST(TafTraceContactRegions, AFigureOfEightGivesTwoCounterClockwiseRegions) {
  std::vector<ContactPoint_t> v;
  for (int k = 0; k <= 10; ++k) {
    const double y = 1.0 - 0.2 * k;  // A from +1 to -1, B from -1 to +1: they cross at x 5
    v.push_back(Point(Vec3_t{double(k), 0, 0}, Vec3_t{double(k), y, 1}, Vec3_t{double(k), -y, 1}));
  }
  TraceListOwner list, regions;
  chains::Append(v, &list);
  EXPECT_EQ(TafTraceContactRegions(list.list, &regions.list), ERR_OK);
  const std::vector<Trace_t*> r = chains::Traces(regions.list);
  ASSERT_EQ(r.size(), 2u);
  for (Trace_t* t : r) {
    EXPECT_EQ(Orientation(t), 1);
    // Each half is a triangle with a base of 2 at the chain's end and a height of 5 up to the
    // crossing. Taken as one outline the halves run in opposite senses, so their signed areas
    // would cancel.
    EXPECT_NEAR(RegionArea(t), 5.0, 1e-9);
  }
}

TEST(TafTraceContactRegions, SpikeTipsAreRemovedAndFlaggedVerticesKept) {
  // Contact A runs out to a needle at x 5 and back.
  std::vector<ContactPoint_t> v;
  const double ax[] = {0, 2, 4.999, 5, 5.001, 8, 10};
  const double ay[] = {1, 1, 1, 6, 1, 1, 1};
  for (int k = 0; k < 7; ++k)
    v.push_back(Point(Vec3_t{ax[k], 0, 0}, Vec3_t{ax[k], ay[k], 1}, Vec3_t{ax[k], -1, 1}));
  TraceListOwner list, regions;
  chains::Append(v, &list);
  EXPECT_EQ(TafTraceContactRegions(list.list, &regions.list), ERR_OK);
  const std::vector<Trace_t*> r = chains::Traces(regions.list);
  ASSERT_EQ(r.size(), 1u);
  // The band without the needle is 10 by 2. The needle, 0.002 wide at its foot and 5 high, would
  // add 0.005, far more than the tolerance allows.
  EXPECT_NEAR(RegionArea(r[0]), 20.0, 1e-6);
  for (const ContactPoint_t& p : chains::Read(r[0])) EXPECT_LT(p.y, 1.5);

  double limit = kTafTraceSpikeCos;
  TraceVertex_t tip{}, before{}, after{};
  tip.x = 5, tip.y = 6;
  before.x = 4.999, before.y = 1;
  after.x = 5.001, after.y = 1;
  EXPECT_EQ(TafTraceSpikeVertex(&limit, &tip, &before, &after), 1);
  // The same sharp corner stays once it carries a keep flag, so the flag outweighs the angle.
  tip.flags = kTafTraceKeepFlags;
  EXPECT_EQ(TafTraceSpikeVertex(&limit, &tip, &before, &after), 0);
  tip.flags = 0;
  // Moves one neighbour far out, which opens the corner from nearly nothing to about 39 degrees.
  after.x = 9;
  EXPECT_EQ(TafTraceSpikeVertex(&limit, &tip, &before, &after), 0);
  EXPECT_EQ(TafTraceSpikeVertex(nullptr, &tip, &before, &after), 0);
}

TEST(TafTraceContactRegions, DegenerateChainsGiveNoRegionAndNothingBroken) {
  TraceListOwner list, regions;
  chains::Append({}, &list);
  chains::Append(Band(1, {}), &list);
  // Contacts on one line: the band has no area.
  std::vector<ContactPoint_t> flat;
  for (int k = 0; k < 5; ++k) flat.push_back(Point(Vec3_t{double(k), 0, 0}, Vec3_t{double(k), 0, 1},
                                                   Vec3_t{double(k), 0, 1}));
  chains::Append(flat, &list);
  std::vector<ContactPoint_t> holed = Band(5, {});
  holed[2].contactB.y = kNaN;
  chains::Append(holed, &list);
  EXPECT_EQ(TafTraceContactRegions(list.list, &regions.list), ERR_OK);
  const std::vector<Trace_t*> r = chains::Traces(regions.list);
  // The empty chain, the single vertex and the band without area give nothing. The band with one
  // broken contact still yields a region, with no broken coordinate in it.
  ASSERT_EQ(r.size(), 1u);  // the holed band alone
  for (const ContactPoint_t& p : chains::Read(r[0])) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_EQ(Orientation(r[0]), 1);
  TraceListNode_t junk{};
  // Starts out non-null so that the check below shows the output being cleared even when there is
  // no input list.
  TraceListNode_t* none = &junk;
  EXPECT_EQ(TafTraceContactRegions(nullptr, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TafTraceContactRegions(list.list, nullptr), ERR_BAD_ARG);
}

// ---- Whole chains of the contact module ------------------------------------------------

// A groove chain along +Y: contact A at x +1, B at x -1, B higher or lower.
std::vector<ContactPoint_t> Groove(int n, double bRise) {
  // Travel is along +Y, so A at x +1 lies right and B at x -1 left. The sign of bRise alone
  // decides which contact is the higher.
  std::vector<ContactPoint_t> v;
  for (int k = 0; k < n; ++k) v.push_back(Point(Vec3_t{0, double(k), 0}, Vec3_t{1, double(k), 1},
                                                Vec3_t{-1, double(k), 1 + bRise}));
  return v;
}

TEST(TafScanOrientChains, ChainsTurnSoThatTheHigherContactLiesRight) {
  TraceListOwner list;
  chains::Append(Groove(5, 0.5), &list);   // B higher, on the left: reversed
  chains::Append(Groove(5, -0.5), &list);  // A higher, on the right: kept
  chains::Append(Groove(5, 0.0), &list);   // equal sums choose B: reversed
  // Two vertices with both contacts on the travel line: no vote, kept.
  chains::Append({Point(Vec3_t{0, 0, 0}, Vec3_t{0, -1, 1}, Vec3_t{0, 2, 1}),
                  Point(Vec3_t{0, 1, 0}, Vec3_t{0, 0, 1}, Vec3_t{0, 3, 1})},
                 &list);
  chains::Append({}, &list);
  const std::vector<Trace_t*> before = chains::Traces(list.list);
  EXPECT_EQ(TafScanOrientChains(&list.list), ERR_OK);
  // Chains are turned in place: the list holds the same trace pointers in the same order, so
  // `before` can be used to read the results.
  EXPECT_EQ(chains::Traces(list.list), before);  // the order never changes
  const double firstY[] = {4, 0, 4, 0};
  // Chains have their vertices at y 0 to 4, so a first y of 4 shows a reversal. The loop stops
  // before the fifth chain, which is empty and has no front vertex.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(chains::Read(before[k]).front().y, firstY[k]) << k;
  for (Trace_t* t : {before[0], before[1], before[2]}) {
    int32_t right = 0, left = 0;
    const std::vector<ContactPoint_t> v = chains::Read(t);
    // Uses >= so that equal heights choose B, the same choice as the third chain expects.
    const bool useB = v[0].contactB.z >= v[0].contactA.z;
    EXPECT_EQ(TafScanChainSide(t, useB ? 1 : 0, &right, &left), ERR_OK);
    // Five vertices make four steps, and all of them must now have the higher contact on the
    // right.
    EXPECT_EQ(right, 4);
    EXPECT_EQ(left, 0);
  }
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafScanOrientChains(&empty), ERR_OK);
  EXPECT_EQ(TafScanOrientChains(nullptr), ERR_BAD_ARG);
}

TEST(TafScanOrientChains, ATieOfStepsLeavesTheChain) {
  // Two steps with the higher contact right, two with it left.
  std::vector<ContactPoint_t> v;
  // Contact A is the higher one throughout. Taken at the first vertex of each step its sides are
  // 1, 1, -1, -1, a tie of two against two; taken at the last vertex they would be one against
  // three and the chain would turn.
  const double side[] = {1, 1, -1, -1, -1};
  for (int k = 0; k < 5; ++k) v.push_back(Point(Vec3_t{0, double(k), 0}, Vec3_t{side[k], double(k), 2},
                                                Vec3_t{-side[k], double(k), 1}));
  TraceListOwner list;
  chains::Append(v, &list);
  EXPECT_EQ(TafScanOrientChains(&list.list), ERR_OK);
  EXPECT_EQ(chains::Read(list.list->trace).front().y, 0.0);
}

TEST(TafScanOrderChains, EachChainIsFollowedByTheNearestStart) {
  auto line = [](double x0, double x1) {
    // Every start lies at z 0 and every end at z 5, so the gap in height is the same for each
    // candidate and x decides the order.
    return std::vector<ContactPoint_t>{Point(Vec3_t{x0, 0, 0}, {}, {}), Point(Vec3_t{x1, 0, 5}, {}, {})};
  };
  TraceListOwner list;
  chains::Append(line(0, 1), &list);    // a
  chains::Append(line(10, 11), &list);  // b
  chains::Append(line(2, 3), &list);    // c: after a
  chains::Append(line(5, 6), &list);    // d: after c
  chains::Append(line(5, 7), &list);    // e: ties with d, which comes first
  const std::vector<Trace_t*> t = chains::Traces(list.list);
  EXPECT_EQ(TafScanOrderChains(&list.list), ERR_OK);
  // From a's end at 1 the nearest start is c at 2. From c's end at 3, d and e tie at 5 and d goes
  // first. From d's end at 6, e at 5 is nearer than b at 10, so b comes last.
  const std::vector<Trace_t*> expected{t[0], t[2], t[3], t[4], t[1]};
  EXPECT_EQ(chains::Traces(list.list), expected);

  TraceListOwner one;
  chains::Append(line(0, 1), &one);
  Trace_t* only = one.list->trace;
  EXPECT_EQ(TafScanOrderChains(&one.list), ERR_OK);
  ASSERT_EQ(chains::Traces(one.list).size(), 1u);
  EXPECT_EQ(one.list->trace, only);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafScanOrderChains(&empty), ERR_OK);
  EXPECT_EQ(TafScanOrderChains(nullptr), ERR_BAD_ARG);
}

TEST(TafScanOrderChains, ManyChainsKeepEveryChainOnce) {
  TraceListOwner list;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1000);
  for (int k = 0; k < 10000; ++k) {
    const double x = u(rng), y = u(rng);
    chains::Append({Point(Vec3_t{x, y, 0}, {}, {}), Point(Vec3_t{x + 1, y, 0}, {}, {})}, &list);
  }
  chains::Append({}, &list);
  std::vector<Trace_t*> before = chains::Traces(list.list);
  EXPECT_EQ(TafScanOrderChains(&list.list), ERR_OK);
  std::vector<Trace_t*> after = chains::Traces(list.list);
  EXPECT_EQ(after.front(), before.front());
  // Sorting both lists of pointers before comparing them ignores the new order but still catches a
  // chain that was lost or listed twice.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
  EXPECT_EQ(TafScanOrientChains(&list.list), ERR_OK);
  EXPECT_EQ(TafTraceUntangleSides(list.list), ERR_OK);
}

TEST(TafScanVertexRemovable, AllThreePointsMustLieWithinTheDistanceOfBothNeighbours) {
  auto vertex = [](const ContactPoint_t& p) {
    TraceVertex_t v;
    // Copies the leading bytes of a contact point into a trace vertex, which relies on the two
    // types sharing their layout. Contacts A and B then appear as auxPoint0 and auxPoint1.
    std::memcpy(&v, &p, sizeof(v));
    return v;
  };
  const TraceVertex_t a = vertex(Point({0, 0, 0}, {0, 1, 0}, {0, -1, 0}));
  TraceVertex_t b = a, c = a;
  double zero = 0;
  EXPECT_EQ(TafScanVertexRemovable(&zero, &b, &a, &c), 1);
  double d = 0.1;
  // Each entry shifts just one of the three points by 0.05. That is too much for a distance of 0
  // and within 0.1, so every point is shown to count by itself.
  TraceVertex_t moved[3] = {a, a, a};
  moved[0].x += 0.05;
  moved[1].auxPoint0.y += 0.05;
  moved[2].auxPoint1.z += 0.05;
  for (const TraceVertex_t& m : moved) {
    EXPECT_EQ(TafScanVertexRemovable(&zero, &m, &a, &c), 0);
    EXPECT_EQ(TafScanVertexRemovable(&zero, &b, &m, &c), 0);
    EXPECT_EQ(TafScanVertexRemovable(&d, &m, &a, &c), 1);
  }
  TraceVertex_t far = a;
  far.auxPoint1.x += 0.2;
  EXPECT_EQ(TafScanVertexRemovable(&d, &b, &a, &far), 0);
  EXPECT_EQ(TafScanVertexRemovable(nullptr, &b, &a, &c), 0);
  EXPECT_EQ(TafScanVertexRemovable(&d, nullptr, &a, &c), 0);
  EXPECT_EQ(TafScanVertexRemovable(&d, &b, nullptr, &c), 0);
  EXPECT_EQ(TafScanVertexRemovable(&d, &b, &a, nullptr), 0);
  // Through the thinning of the trace kernel: a run of coinciding vertices
  // keeps its ends only.
  TraceOwner chain(chains::Make({Point({0, 0, 0}, {}, {}), Point({0, 0, 0}, {}, {}), Point({0, 0, 0}, {}, {}),
                                 Point({1, 0, 0}, {}, {})}));
  EXPECT_EQ(TraceRemoveVertices(DBL_MAX, &zero, TafScanVertexRemovable, chain.trace), ERR_OK);
  // Only the middle one of the three coinciding vertices goes. The third stays because its next
  // neighbour is 1 away, and with the last vertex that leaves three.
  EXPECT_EQ(chains::Read(chain.trace).size(), 3u);
}

}  // namespace
