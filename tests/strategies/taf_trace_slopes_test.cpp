// Slope pieces of contact chains: cutting a chain at a slope angle into
// steep and shallow pieces, copying pieces with extensions, sorting short
// pieces into their neighbours, keeping the shallow pieces, and orienting.
#include "strategies/TAFTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "base/geomath.h"
#include "position/TposCont.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

using chains::Point;
using chains::Tip;

// A 6 mm wide mill whose corner radius equals half its diameter is a full ball. The kind is then
// set by hand to the ball kind, behind a null check because the tool is used here before any test
// has looked at it.
MToolPtr SlopeBall() {
  MillSize s;
  s.diameter = 6.0;
  s.corner = 3.0;
  MToolPtr tool = MakeMill(s);
  if (tool) tool->kind = TOOL_BALL;
  return tool;
}

// A chain along X through the (x, z) points, contacts beside the tip.
std::vector<ContactPoint_t> Profile(const std::vector<std::pair<double, double>>& xz) {
  // All tips lie at y 0, so a segment's slope comes from its x and z steps alone. Contact A sits
  // at y 1 and contact B at y -1, both one above the tip, which lets a test tell a point
  // interpolated along the chain from a wrong one.
  std::vector<ContactPoint_t> v;
  for (const auto& [x, z] : xz) v.push_back(Point(Vec3_t{x, 0, z}, Vec3_t{x, 1, z + 1}, Vec3_t{x, -1, z + 1}));
  return v;
}

using Spans = std::vector<std::pair<double, double>>;

// Each piece as the x of its first and last tool point.
Spans SpansOf(TraceListNode_t* list) {
  Spans out;
  for (Trace_t* t : chains::Traces(list)) {
    const std::vector<ContactPoint_t> v = chains::Read(t);
    // A trace without points has no ends to report and is skipped, so the number of spans counts
    // only the pieces that hold vertices.
    if (!v.empty()) out.push_back({v.front().x, v.back().x});
  }
  return out;
}

// The size assertion ends only this helper, not the calling test. It has to come first because the
// loop indexes both lists by the expected pairing, which also makes the order of the pieces part
// of the check.
void ExpectSpans(const Spans& got, const Spans& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].first, expected[k].first, 1e-12) << k;
    EXPECT_NEAR(got[k].second, expected[k].second, 1e-12) << k;
  }
}

// The angle is in degrees and the two minimums are lengths measured along the chain. The expected
// spans stand in the order in which the pieces must appear in their lists.
struct SplitCase {
  const char* name;
  std::vector<std::pair<double, double>> xz;
  double angle, minSteep, minShallow;
  Spans steep, shallow;
};

TEST(TafTraceSplitBySlope, ChainsAreCutWhereTheSlopeClassChanges) {
  MToolPtr tool = SlopeBall();
  // In the first case the climb from x 2 to 4 and the drop from 4 to 5 are both about 63 degrees,
  // yet they are cut at 4 because the direction reverses. In the second the two runs are 2.24 long
  // each, together under the minimum of 10, so the reversal does not cut. Shallow runs are not cut
  // at reversals at all, as the third case shows. At angle 90 the vertical piece has the span 1 to
  // 1 because its x never changes.
  const std::vector<SplitCase> cases{
      {"with no minimum every change and every reversal cuts",
       {{0, 0}, {2, 0}, {3, 2}, {4, 4}, {5, 2}, {7, 2}, {8, 4}},
       45,
       0,
       0,
       {{2, 4}, {4, 5}, {7, 8}},
       {{0, 2}, {5, 7}}},
      {"a steep run up and down within its minimum stays whole",
       {{0, 0}, {1, 2}, {2, 0}, {20, 0}},
       45,
       10,
       0,
       {{0, 2}},
       {{2, 20}}},
      {"all shallow is one shallow piece", {{0, 0}, {3, 1}, {6, 0}, {9, 2}}, 45, 0, 0, {}, {{0, 9}}},
      {"all steep is one steep piece", {{0, 0}, {1, 3}, {1.5, 5}, {2, 9}}, 45, 0, 0, {{0, 2}}, {}},
      {"a short shallow run goes to the steep run after it",
       {{0, 0}, {1, 3}, {2, 3}, {2.2, 3.6}, {3, 6}},
       45,
       1,
       3,
       {{0, 1}, {1, 3}},
       {}},
      {"angle 0: every segment is steep", {{0, 0}, {3, 0}, {6, 1}}, 0, 0, 0, {{0, 6}}, {}},
      {"angle 90: only vertical segments are steep",
       {{0, 0}, {1, 5}, {1, 7}, {2, 7}},
       90,
       0,
       0,
       {{1, 1}},
       {{0, 1}, {1, 2}}},
      {"angle 120: nothing is steep", {{0, 0}, {1, 5}, {1, 7}}, 120, 0, 0, {}, {{0, 1}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The split appends to its output lists, so these owners are made anew for each case;
    // otherwise pieces of an earlier case would be counted again.
    TraceListOwner chain, steep, shallow;
    chains::Append(Profile(c.xz), &chain);
    EXPECT_EQ(TafTraceSplitBySlope(c.angle, tool.get(), 0, c.minSteep, c.minShallow, chain.list, &steep.list,
                                   &shallow.list),
              ERR_OK);
    ExpectSpans(SpansOf(steep.list), c.steep);
    ExpectSpans(SpansOf(shallow.list), c.shallow);
    // Neighbouring pieces share their meeting vertex and together cover the
    // chain once.
    double covered = 0;
    // The spans only fix the ends of the pieces. Summing their lengths also covers the inside: a
    // segment left out makes the sum too small, one put in both lists makes it too large.
    for (TraceListNode_t* l : {steep.list, shallow.list}) {
      for (Trace_t* t : chains::Traces(l)) {
        double length = 0;
        EXPECT_EQ(TraceLength(t, &length), ERR_OK);
        covered += length;
      }
    }
    double whole = 0;
    // The chain can still be measured here because the split copies its pieces out and leaves the
    // input trace in place.
    EXPECT_EQ(TraceLength(chain.list->trace, &whole), ERR_OK);
    EXPECT_NEAR(covered, whole, 1e-9);
  }
}

TEST(TafTraceSplitBySlope, ArcsAndTinyChainsGiveNoPiece) {
  MToolPtr tool = SlopeBall();
  std::vector<ContactPoint_t> arc = Profile({{0, 0}, {1, 1}, {2, 0}});
  // A single vertex flagged as an arc is enough to keep the whole chain out of both lists, and the
  // call still succeeds.
  arc[1].state = TRACE_VF_ARC;
  TraceListOwner chain, steep, shallow;
  chains::Append(arc, &chain);
  EXPECT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, 0, 0, chain.list, &steep.list, &shallow.list), ERR_OK);
  EXPECT_EQ(steep.list, nullptr);
  EXPECT_EQ(shallow.list, nullptr);

  TraceListOwner one;
  // The first call drops the one-vertex trace but leaves its list node, now with a null trace. The
  // second call shows that such a node is accepted, while a null list is refused.
  chains::Append(Profile({{0, 0}}), &one);
  EXPECT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, 0, 0, one.list, &steep.list, &shallow.list), ERR_OK);
  EXPECT_EQ(one.list->trace, nullptr);
  EXPECT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, 0, 0, one.list, &steep.list, &shallow.list), ERR_OK);
  EXPECT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, 0, 0, nullptr, &steep.list, &shallow.list), ERR_BAD_ARG);

  // Every vertex equal: no segment takes part.
  TraceListOwner same;
  chains::Append(Profile({{1, 1}, {1, 1}, {1, 1}}), &same);
  EXPECT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, 0, 0, same.list, &steep.list, &shallow.list), ERR_OK);
  EXPECT_EQ(steep.list, nullptr);
  EXPECT_EQ(shallow.list, nullptr);
}

// ---- Copies with extensions --------------------------------------------------------

TEST(TafTraceCopyPiece, PiecesAreExtendedOnlyWhereTheChainGoesOn) {
  // The chain runs along X with one vertex per unit, so a vertex's index equals its x. Storing the
  // index in the state and a constant 7 in the column shows later whether a point was copied and
  // which vertex its flags came from.
  MToolPtr tool = SlopeBall();
  std::vector<std::pair<double, double>> xz;
  for (int k = 0; k <= 10; ++k) xz.push_back({double(k), 0});
  std::vector<ContactPoint_t> points = Profile(xz);
  for (size_t k = 0; k < points.size(); ++k) {
    points[k].state = static_cast<int32_t>(k);
    points[k].column = 7;
  }
  TraceOwner chain(chains::Make(points));
  auto node = [&](int k) { return RingNodeAt(chain.trace, k); };
  // The inner piece from 3 to 5 is 2 long. With a minimum of 1 it is extended by 1.5 each way,
  // taking in vertices 2 and 6 and ending at interpolated points 1.5 and 6.5. With a minimum of 2
  // it is not longer than the minimum and stays as it is. A minimum of 0 is replaced by 2 * 1.5 =
  // 3, which again exceeds the length.
  struct Case {
    const char* name;
    int from, to;
    double extension, minLength;
    std::vector<double> xs;
  } const cases[] = {
      {"inner piece, both ways", 3, 5, 1.5, 1, {1.5, 2, 3, 4, 5, 6, 6.5}},
      {"not longer than the minimum: not extended", 3, 5, 1.5, 2, {3, 4, 5}},
      {"minimum below 1e-6 stands for twice the extension", 3, 5, 1.5, 0, {3, 4, 5}},
      {"at the chain's start only forward", 0, 2, 1.5, 1, {0, 1, 2, 3, 3.5}},
      {"at the chain's end only backward", 8, 10, 1.5, 1, {6.5, 7, 8, 9, 10}},
      {"an extension beyond the chain stops at its ends", 4, 6, 50, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"no extension", 4, 6, 0, 0, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListOwner pieces;
    EXPECT_EQ(TafTraceCopyPiece(tool.get(), c.extension, c.minLength, chain.trace, node(c.from), node(c.to),
                                &pieces.list),
              ERR_OK);
    // The list is dereferenced on the next line, and the loop below reads the expected x values by
    // the same index, so both checks must stop the test rather than just report.
    ASSERT_NE(pieces.list, nullptr);
    const std::vector<ContactPoint_t> got = chains::Read(pieces.list->trace);
    ASSERT_EQ(got.size(), c.xs.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].x, c.xs[k], 1e-12) << k;
      // Chain vertices have whole x values, so a whole x marks a copied vertex, which must keep
      // its column. The extensions of 1.5 end halfway between vertices, which marks the
      // interpolated points.
      const bool whole = std::fabs(got[k].x - std::round(got[k].x)) < 1e-12;
      if (whole) {
        EXPECT_EQ(got[k].column, 7) << k;
        continue;
      }
      // The interpolated end: flags of the vertex the extension came from
      // (the one towards the piece), other words zero, contacts on the
      // chain, normals from the tool.
      const int before = got[k].x > c.to ? int(std::floor(got[k].x)) : int(std::ceil(got[k].x));
      // At 6.5, beyond the piece's end at 5, the flags come from vertex 6; at 1.5, before its
      // start at 3, they come from vertex 2. The state was set to the index, so it names the
      // source directly.
      EXPECT_EQ(got[k].state, before);
      EXPECT_EQ(got[k].column, 0);
      EXPECT_NEAR(got[k].contactA.y, 1.0, 1e-12);
      Vec3_t n;
      const Vec3_t tip = Tip(got[k]);
      // The normal is computed again from the tool, the interpolated tip and the interpolated
      // contact, and must match the stored one; blending the neighbours' normals is not what is
      // expected.
      ASSERT_EQ(TposContNormal(tool.get(), &tip, &got[k].contactA, &n), ERR_OK);
      EXPECT_NEAR(geo::Dist(n, got[k].normalA), 0.0, 1e-12);
    }
  }
  TraceListOwner none;
  // A missing end node and a piece without length both count as nothing to copy: the call succeeds
  // and adds no trace to the list.
  EXPECT_EQ(TafTraceCopyPiece(tool.get(), 1, 1, chain.trace, nullptr, node(3), &none.list), ERR_OK);
  EXPECT_EQ(none.list, nullptr);
  TraceOwner single(chains::Make(Profile({{0, 0}})));
  EXPECT_EQ(TafTraceCopyPiece(tool.get(), 1, 1, single.trace, single.trace->nodes, single.trace->nodes, &none.list),
            ERR_OK);
  EXPECT_EQ(none.list, nullptr);
}

// ---- Sorting ---------------------------------------------------------------------------

struct Sorted {
  // Both the sort under test and the plain reference sort fill this same set of lists, so their
  // results can be compared list by list.
  TraceListOwner steep, shallow, shortPieces;
};

ErrorKind Sort(const std::vector<std::vector<ContactPoint_t>>& input, double tolerance, double minSteep,
               double minShallow, Sorted* out, double angle = 45) {
  MToolPtr tool = SlopeBall();
  TraceListOwner list;
  for (const auto& c : input) chains::Append(c, &list);
  const ErrorKind rc = TafTraceSortSlopePieces(tolerance, tool.get(), angle, minSteep, minShallow, 0, &list.list,
                                               &out->steep.list, &out->shallow.list, &out->shortPieces.list);
  // A successful sort takes over the input list and leaves the caller's pointer null, even for
  // empty input. Calls that are meant to be refused keep their list, so they can't go through this
  // helper.
  EXPECT_EQ(list.list, nullptr);
  return rc;
}

TEST(TafTraceSortSlopePieces, ShortPiecesJoinTheirNeighboursOrStayShort) {
  // A floor ending in a short climb (1.118 long).
  const auto climbAtEnd = Profile({{0, 0}, {5, 0}, {10, 0}, {10.5, 1}});
  {
    // The climb is 1.118 long, which lies between five tolerances (0.05) and the minimum of 2, so
    // it counts as short. It meets the 10 long floor at x 10 and the two become one shallow piece.
    SCOPED_TRACE("a short steep end joins the floor before it");
    Sorted s;
    EXPECT_EQ(Sort({climbAtEnd}, 0.01, 2, 2, &s), ERR_OK);
    EXPECT_EQ(s.steep.list, nullptr);
    EXPECT_EQ(s.shortPieces.list, nullptr);
    ExpectSpans(SpansOf(s.shallow.list), {{0, 10.5}});
  }
  {
    // Five tolerances are now 1.5, more than the climb's 1.118, so it is not taken out as a short
    // piece and keeps its place among the steep ones.
    SCOPED_TRACE("not longer than five tolerances: a sliver stays steep");
    Sorted s;
    EXPECT_EQ(Sort({climbAtEnd}, 0.3, 2, 2, &s), ERR_OK);
    ExpectSpans(SpansOf(s.steep.list), {{10, 10.5}});
    ExpectSpans(SpansOf(s.shallow.list), {{0, 10}});
    EXPECT_EQ(s.shortPieces.list, nullptr);
  }
  {
    // The runs are 1.118 and 1 long in the first chain and 1.118 in the second, all below 2, so no
    // long piece is there to take them. The first two meet at x 0.5 and become one; the one at x
    // 20 touches nothing and stays alone.
    SCOPED_TRACE("short pieces with no neighbour of the other kind are joined among themselves");
    Sorted s;
    EXPECT_EQ(Sort({Profile({{0, 0}, {0.5, 1}, {1.5, 1}}), Profile({{20, 0}, {20.5, 1}})}, 0.01, 2, 2, &s), ERR_OK);
    EXPECT_EQ(s.steep.list, nullptr);
    EXPECT_EQ(s.shallow.list, nullptr);
    Spans joined = SpansOf(s.shortPieces.list);
    // The order of the joined pieces is not part of this check, so they are sorted by their
    // starting x before comparing.
    std::sort(joined.begin(), joined.end());
    ExpectSpans(joined, {{0, 1.5}, {20, 20.5}});
  }
  {
    // The pieces are 10, about 5.1 and 9 long, all above the minimum of 2, so none is moved or
    // joined.
    SCOPED_TRACE("long pieces stay in their lists in order");
    Sorted s;
    EXPECT_EQ(Sort({Profile({{0, 0}, {10, 0}, {11, 5}, {20, 5}})}, 0.01, 2, 2, &s), ERR_OK);
    ExpectSpans(SpansOf(s.steep.list), {{10, 11}});
    ExpectSpans(SpansOf(s.shallow.list), {{0, 10}, {11, 20}});
  }
}

TEST(TafTraceSortSlopePieces, BadLengthsAreRefusedAndEmptyListsGiveNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Each row spoils one of tolerance, steep minimum and shallow minimum with a value that is not
  // finite, and keeps the other two valid, so a refusal can be traced to that one argument.
  const double bad[][3] = {{nan, 1, 1}, {inf, 1, 1}, {0.01, nan, 1}, {0.01, 1, inf}};
  for (const auto& b : bad) {
    MToolPtr tool = SlopeBall();
    TraceListOwner list;
    chains::Append(Profile({{0, 0}, {1, 0}}), &list);
    Sorted s;
    EXPECT_EQ(TafTraceSortSlopePieces(b[0], tool.get(), 45, b[1], b[2], 0, &list.list, &s.steep.list,
                                      &s.shallow.list, &s.shortPieces.list),
              ERR_BAD_ARG);
    EXPECT_NE(list.list, nullptr);  // nothing consumed
  }
  Sorted s;
  EXPECT_EQ(Sort({}, 0.01, 1, 1, &s), ERR_OK);
  EXPECT_EQ(s.steep.list, nullptr);
  EXPECT_EQ(s.shallow.list, nullptr);
  EXPECT_EQ(s.shortPieces.list, nullptr);
  Sorted tiny;
  // A chain without vertices, one with a single vertex and one of two equal vertices have no
  // segment to classify. They yield no steep piece, yet the input list is consumed as usual.
  EXPECT_EQ(Sort({{}, Profile({{0, 0}}), Profile({{1, 1}, {1, 1}})}, 0.01, 1, 1, &tiny), ERR_OK);
  EXPECT_EQ(tiny.steep.list, nullptr);
}

// The sort as written: split every chain, move the pieces strictly between
// five tolerances and their minimum to short lists, offer each to the whole
// list of the other kind, join what is left end to start over the whole
// short list.
void LiteralSort(const std::vector<std::vector<ContactPoint_t>>& input, double tol, double minSteep,
                 double minShallow, Sorted* out) {
  MToolPtr tool = SlopeBall();
  // Chains are split one at a time into shared output lists. As the split appends, the pieces keep
  // the order of the input chains, which the exact comparison with the tested sort depends on.
  for (const auto& c : input) {
    TraceListOwner one;
    chains::Append(c, &one);
    ASSERT_EQ(TafTraceSplitBySlope(45, tool.get(), 0, minSteep, minShallow, one.list, &out->steep.list,
                                   &out->shallow.list),
              ERR_OK);
  }
  // Empties the given list into two, keeping the order in both. The long pieces and the slivers go
  // back to the caller's list, and the short ones are returned for the caller to own.
  auto take = [tol](double high, TraceListNode_t** from) {
    TraceListNode_t *keep = nullptr, *shortOnes = nullptr;
    while (*from != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(from, &n);
      double length = 0;
      TraceLength(n->trace, &length);
      // Both bounds are strict: with a tolerance of 0.01 and a minimum of 0.5, a piece of exactly
      // 0.05 or 0.5 is kept, and one of 0.3 is short.
      BsListAppendTyped(n, length > 5 * tol && length < high ? &shortOnes : &keep);
    }
    *from = keep;
    return shortOnes;
  };
  // Short pieces of both kinds are taken out before any is offered, so a short piece can only
  // attach to pieces that were kept, not to another short one that is still waiting.
  TraceListOwner shortSteep(take(minSteep, &out->steep.list)), shortShallow(take(minShallow, &out->shallow.list));
  // A piece that finds a neighbour is merged into it and its pointer becomes null; otherwise the
  // pointer survives and the piece goes to the left list. A merge lengthens the neighbour, so
  // later pieces are offered to the grown one and the order of offering can change the result.
  auto offer = [](TraceListNode_t** loose, TraceListNode_t** others, TraceListNode_t** left) {
    while (*loose != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(loose, &n);
      if (*others != nullptr) {
        ASSERT_EQ(TraceListAttach(1e-6, &n, others), ERR_OK);
      }
      if (n != nullptr) BsListAppendTyped(n, left);
    }
  };
  TraceListOwner leftSteep, leftShallow;
  offer(&shortSteep.list, &out->shallow.list, &leftSteep.list);
  offer(&shortShallow.list, &out->steep.list, &leftShallow.list);
  // What is left of the steep pieces goes in front of the shallow ones, and this order feeds the
  // join. Release hands the nodes over, so the temporary owners no longer hold them.
  BsListAppendListTyped(leftSteep.Release(), &out->shortPieces.list);
  BsListAppendListTyped(leftShallow.Release(), &out->shortPieces.list);
  if (out->shortPieces.list != nullptr) {
    ASSERT_EQ(TraceListJoin(1e-6, &out->shortPieces.list), ERR_OK);
  }
}

// Tips are returned as plain arrays so that whole lists compare with ==, without tolerance. Any
// difference in the order of pieces, the direction of a piece or a single coordinate then shows
// up.
std::vector<std::vector<std::array<double, 3>>> TipsOf(TraceListNode_t* list) {
  std::vector<std::vector<std::array<double, 3>>> out;
  for (Trace_t* t : chains::Traces(list)) {
    out.emplace_back();
    for (const ContactPoint_t& p : chains::Read(t)) out.back().push_back({p.x, p.y, p.z});
  }
  return out;
}

TEST(TafTraceSortSlopePieces, AgreesWithTheSortAsWrittenOnJaggedChains) {
  // The fixed seed repeats the same chains on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(18141);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  size_t shortLeft = 0, pieces = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::vector<ContactPoint_t>> input;
    const int count = 1 + round % 6;
    // In even rounds each chain begins where the one before ended, so pieces
    // of different chains meet too; in odd ones they lie apart.
    double x = 0, z = 0;
    for (int c = 0; c < count; ++c) {
      // Starts are 100 apart in z, while a chain of at most 49 points moves less than 48 * 0.6 =
      // 28.8 from its start, so chains of an odd round cannot touch.
      if (round % 2 != 0) x = 0, z = 100.0 * c;
      std::vector<std::pair<double, double>> xz;
      for (int k = 0; k < 30 + round; ++k) {
        xz.push_back({x, z});
        // The position is not advanced after the last vertex, so in even rounds the next chain
        // starts on exactly the same point and the two ends can be joined.
        if (k + 1 < 30 + round) {
          // Each step goes forward by 0.05 to 0.55 in x and up or down by at most 0.6 in z, which
          // mixes segments on both sides of 45 degrees and many reversals.
          x += 0.3 + 0.25 * u(rng);
          z += 0.6 * u(rng);
        }
      }
      input.push_back(Profile(xz));
    }
    Sorted fast, literal;
    // The minimums vary from 0.5 to 0.9 and from 0.8 to 1.0, close to the length of one or two
    // segments, so many runs fall on either side of them.
    const double minSteep = 0.5 + 0.1 * (round % 5), minShallow = 0.8 + 0.1 * (round % 3);
    ASSERT_EQ(Sort(input, 0.01, minSteep, minShallow, &fast), ERR_OK);
    LiteralSort(input, 0.01, minSteep, minShallow, &literal);
    EXPECT_EQ(TipsOf(fast.steep.list), TipsOf(literal.steep.list)) << round;
    EXPECT_EQ(TipsOf(fast.shallow.list), TipsOf(literal.shallow.list)) << round;
    EXPECT_EQ(TipsOf(fast.shortPieces.list), TipsOf(literal.shortPieces.list)) << round;
    shortLeft += chains::Traces(fast.shortPieces.list).size();
    pieces += chains::Traces(fast.steep.list).size() + chains::Traces(fast.shallow.list).size();
  }
  // The inputs do exercise every step: pieces kept, short ones joined.
  EXPECT_GT(shortLeft, 10u);
  EXPECT_GT(pieces, 100u);
}

// ---- Keeping the shallow pieces --------------------------------------------------------

TEST(TafTraceKeepShallow, AValleyOverAFloorAndARampKeepsTheFloor) {
  MToolPtr tool = SlopeBall();
  // This chain is level up to its kink and climbs beyond it more steeply than the limit of 20
  // degrees used below, so it must be cut at the kink.
  chains::RampGroove groove{45.0, 30.0, 0.0, 3.0};
  TraceListOwner list;
  chains::Append(groove.Chain(-10, 10, 0.5), &list);
  chains::Append(chains::RampGroove{}.Chain(0, 5, 1), &list);  // level throughout
  EXPECT_EQ(TafTraceKeepShallow(20.0, tool.get(), &list.list), ERR_OK);
  const std::vector<Trace_t*> kept = chains::Traces(list.list);
  ASSERT_EQ(kept.size(), 2u);
  const std::vector<ContactPoint_t> floor = chains::Read(kept[0]);
  EXPECT_NEAR(floor.front().y, -10, 1e-12);
  EXPECT_NEAR(floor.back().y, groove.Kink(), 1e-12);
  // Equal height at all vertices shows that nothing of the climbing part has stayed in the kept
  // piece.
  for (const ContactPoint_t& p : floor) EXPECT_NEAR(p.z, groove.At(-10).z, 1e-12);
  // The level chain from 0 to 5 in steps of 1 has 6 vertices and comes through whole.
  EXPECT_EQ(chains::Read(kept[1]).size(), 6u);

  // An empty list is valid input and stays empty; only a missing pointer to the list is refused.
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafTraceKeepShallow(20.0, tool.get(), &empty), ERR_OK);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(TafTraceKeepShallow(20.0, tool.get(), nullptr), ERR_BAD_ARG);
}

// ---- Orientation -------------------------------------------------------------------------

TEST(TafTraceOrientPieces, SteepPiecesClimbOrDescendAndShallowOnesKeepTheHighSideRight) {
  struct Case {
    const char* name;
    int heightMode, reverseMode;
    // The first piece starts at x 1 and descends, so climbing mode turns it to start at 0. The
    // second climbs from 1 and is turned to start at 1.2 only in descending mode. The third starts
    // and ends at the same height, has no direction to correct and starts at 0 in all cases.
    double steepStart[3];  // x of the first vertex of each steep piece after orienting
    double shallowStart;   // y of the first vertex of the shallow piece
  } const cases[] = {
      {"climbing", 0, 0, {0, 1, 0}, 4},
      {"descending", 1, 0, {1, 1.2, 0}, 4},
      {"other modes leave them", 2, 0, {1, 1, 0}, 4},
      {"shallow pieces reversed after orienting", 0, 1, {0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListOwner steep, shallow, shortPieces;
    chains::Append(Profile({{1, 5}, {0, 0}}), &steep);          // descends
    chains::Append(Profile({{1, 0}, {1.2, 5}}), &steep);        // climbs
    chains::Append(Profile({{0, 0}, {0.5, 3}, {1, 0}}), &steep);  // ends level
    // B higher and on the left of the travel: turned by the orientation.
    std::vector<ContactPoint_t> groove;
    // The groove is walked from y 0 to 4 with the higher contact B at x -1, to the left. Orienting
    // turns it to start at y 4, with B on the right; the reverse mode then turns it once more,
    // back to y 0.
    for (int k = 0; k < 5; ++k)
      groove.push_back(Point(Vec3_t{0, double(k), 0}, Vec3_t{1, double(k), 1}, Vec3_t{-1, double(k), 2}));
    chains::Append(groove, &shallow);
    // The short pieces get the same groove because they must be oriented by the shallow rule,
    // which the equal expected start below checks.
    chains::Append(groove, &shortPieces);
    EXPECT_EQ(TafTraceOrientPieces(45, c.heightMode, c.reverseMode, steep.list, shallow.list, shortPieces.list),
              ERR_OK);
    const std::vector<Trace_t*> s = chains::Traces(steep.list);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(chains::Read(s[k]).front().x, c.steepStart[k]) << k;
    EXPECT_EQ(chains::Read(shallow.list->trace).front().y, c.shallowStart);
    EXPECT_EQ(chains::Read(shortPieces.list->trace).front().y, c.shallowStart);
  }
  // Missing lists are accepted here, unlike in the split and the keep-shallow calls: there is
  // simply nothing to orient.
  EXPECT_EQ(TafTraceOrientPieces(0, 0, 0, nullptr, nullptr, nullptr), ERR_OK);
}

}  // namespace
