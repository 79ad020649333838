// The measuring and splitting shortcuts against the calls they stand for:
// one walk for a trace's length and middle, the chord standing in for an
// arc's length in a comparison, and a split that takes an uncut trace
// instead of copying it. Each must give what the plain calls give, to the
// bit, on the traces that are hard to measure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/ring.h"
#include "tests/support/judge_depth.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceSplit.h"
#include "trace_length_sources.h"
#include "trace_test_util.h"

namespace {

// Owns a crossing array for the length of a test.
struct CrossingsShortcut {
  Array_t* a = nullptr;
  CrossingsShortcut() = default;
  CrossingsShortcut(const CrossingsShortcut&) = delete;
  CrossingsShortcut& operator=(const CrossingsShortcut&) = delete;
  ~CrossingsShortcut() { ArrayFree(a); }
};

bool SameBitsShortcut(const Vec3_t& a, const Vec3_t& b) { return std::memcmp(&a, &b, sizeof(Vec3_t)) == 0; }

// The vertices of every trace of the list, with their flags, and the tags.
std::vector<std::vector<double>> ListBitsShortcut(const TraceListNode_t* list) {
  std::vector<std::vector<double>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    std::vector<double> one{static_cast<double>(n->trace->tag)};
    const RingNode_t* v = n->trace->nodes;
    if (v != nullptr) {
      do {
        const TraceVertex_t* tv = TraceNodeVertex(v);
        one.insert(one.end(), {tv->x, tv->y, tv->z, static_cast<double>(tv->flags)});
        v = RingNodeNext(v);
      } while (v != n->trace->nodes);
    }
    out.push_back(one);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// The traces the shortcuts are judged on: the hard length sources, and
// plain shapes with break marks and repeated vertices, which a copy changes.
std::vector<lengthsources::LengthSource> ShortcutSources(unsigned seed) {
  std::vector<lengthsources::LengthSource> out = lengthsources::LengthSources(seed);
  constexpr int32_t A = TRACE_VF_ARC;
  out.push_back({"break mark inside", {{0, 0, 0}, {1, 0, 0, TRACE_VF_BREAK}, {2, 1, 0}, {3, 0, 0}}});
  out.push_back({"repeated corner", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0}}});
  out.push_back({"corner repeated within a tolerance", {{0, 0, 0}, {1, 0, 0}, {1 + 1e-13, 0, 0}, {1, 2, 0}}});
  out.push_back({"arc then line", {{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}, {4, 0, 0}}});
  out.push_back({"one vertex", {{3, 4, 0}}});
  out.push_back({"a point twice", {{3, 4, 0}, {3, 4, 0}}});
  return out;
}

// One walk gives the length TraceLength gives and the middle TraceEndTangent
// gives, to the bit.
TEST(TraceLengthAndMiddle, GivesTheLengthAndMiddleOfThePlainCalls) {
  int compared = 0, differing = 0;
  const int rounds = testsupport::JudgeCases(8, 2);
  for (int round = 0; round < rounds; ++round) {
    for (const lengthsources::LengthSource& src : ShortcutSources(311 + round)) {
      TraceHandle t(MakeTrace(src.vertices));
      double length = -1.0, judgeLength = -2.0;
      Vec3_t middle{9, 9, 9}, judgeMiddle{0, 0, 0}, tangent{0, 0, 0};
      ASSERT_EQ(TraceLengthAndMiddle(t.get(), &length, &middle), ERR_OK) << src.name;
      ASSERT_EQ(TraceLength(t.get(), &judgeLength), ERR_OK) << src.name;
      ASSERT_EQ(TraceEndTangent(2, t.get(), &judgeMiddle, &tangent), ERR_OK) << src.name;
      ++compared;
      if ((std::memcmp(&length, &judgeLength, sizeof(double)) != 0 || !SameBitsShortcut(middle, judgeMiddle)) &&
          ++differing <= 10) {
        ADD_FAILURE() << src.name << ": length " << length << " against " << judgeLength << ", middle ("
                      << middle.x << ", " << middle.y << ") against (" << judgeMiddle.x << ", " << judgeMiddle.y
                      << ")";
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared;
  EXPECT_GT(compared, 10);
}

TEST(TraceLengthAndMiddle, EmptyTraceIsZeroAtTheOriginAndNullIsRefused) {
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  double length = 5.0;
  Vec3_t middle{1, 2, 3};
  EXPECT_EQ(TraceLengthAndMiddle(empty.get(), &length, &middle), ERR_OK);
  EXPECT_EQ(length, 0.0);
  EXPECT_TRUE(SameBitsShortcut(middle, Vec3_t{0, 0, 0}));
  EXPECT_NE(TraceLengthAndMiddle(nullptr, &length, &middle), ERR_OK);
  EXPECT_NE(TraceLengthAndMiddle(empty.get(), nullptr, &middle), ERR_OK);
}

// Whatever the limit, the chord it may give lies on the same side of the
// limit as the arc's measured length; where it measures, it gives the
// measured length itself.
TEST(TraceSegmentLengthAgainst, FallsOnTheSameSideOfTheLimitAsTheLength) {
  const double limits[] = {1e-14, 1e-12, 1e-9, 1e-6, 1e-3, 0.05, 1.0, 30.0};
  int compared = 0, differing = 0, chords = 0;
  const int rounds = testsupport::JudgeCases(6, 2);
  for (int round = 0; round < rounds; ++round) {
    for (const lengthsources::LengthSource& src : ShortcutSources(907 + round)) {
      TraceHandle t(MakeTrace(src.vertices));
      RingNode_t* cursor = nullptr;
      TraceSegment_t s{};
      while (TraceNextSegment(t.get(), &cursor, &s)) {
        double exact = 0.0;
        TraceSegmentLength(&s, &exact);
        for (double limit : limits) {
          const double against = TraceSegmentLengthAgainst(&s, limit);
          ++compared;
          const bool sameSide = (against < limit) == (exact < limit) && (against >= limit) == (exact >= limit);
          const bool measured = std::memcmp(&against, &exact, sizeof(double)) == 0;
          if (!measured) ++chords;
          if ((!sameSide || (!measured && !(against > 2.0 * limit))) && ++differing <= 10) {
            ADD_FAILURE() << src.name << " segment " << s.index << " limit " << limit << ": " << against
                          << " against the length " << exact;
          }
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared;
  // The shortcut is taken, or this judges nothing of it.
  EXPECT_GT(chords, 100);
}

// Cut at its crossings with a line, or at none, a trace taken by the split
// gives the pieces the copying split gives, vertex by vertex with flags and
// tags, and is consumed either way.
TEST(TraceSplitAtCrossingsTaking, GivesThePiecesOfTheCopyingSplit) {
  int compared = 0, differing = 0, uncut = 0;
  const int rounds = testsupport::JudgeCases(4, 1);
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 rng(4409 + round);
    for (const lengthsources::LengthSource& src : ShortcutSources(1201 + round)) {
      TraceHandle model(MakeTrace(src.vertices));
      model.get()->tag = 17;
      Box_t box;
      TraceBox(model.get(), &box);
      std::uniform_real_distribution<double> across(box.min[1], box.max[1]);
      // A line across the middle of the box, one beside it, and none.
      const double ys[] = {across(rng), box.max[1] + 1.0};
      for (int way = 0; way < 3; ++way) {
        CrossingsShortcut crossings;
        ASSERT_EQ(TraceCrossingArrayCreate(16, 16, &crossings.a), ERR_OK);
        TraceHandle judgeTrace, takenTrace, line;
        ASSERT_EQ(TraceCopy(model.get(), judgeTrace.addr()), ERR_OK);
        ASSERT_EQ(TraceCopy(model.get(), takenTrace.addr()), ERR_OK);
        if (way < 2) {
          line.t = MakeTrace({{box.min[0] - 1.0, ys[way], 0}, {box.max[0] + 1.0, ys[way], 0}});
          // The records name the trace they were found on: both splits read
          // records found on their own copy.
          ASSERT_EQ(TraceIntersect(judgeTrace.get(), line.get(), crossings.a), ERR_OK);
        }
        if (ArrayCount(crossings.a) == 0) ++uncut;
        TraceListHandle judge, taken;
        const ErrorKind judgeRc = TraceSplitAtCrossings(crossings.a, judgeTrace.get(), judge.addr());
        // The same records, pointed at the other copy.
        for (int i = 0; i < ArrayCount(crossings.a); ++i) {
          auto* c = static_cast<TraceCrossing_t*>(ArrayAt(crossings.a, i));
          if (c->first.trace == judgeTrace.get()) {
            c->first.trace = takenTrace.get();
            c->first.node = RingNodeAt(takenTrace.get(), RingIndexOfNode(c->first.node, judgeTrace.get()));
          }
          if (c->second.trace == judgeTrace.get()) {
            c->second.trace = takenTrace.get();
            c->second.node = RingNodeAt(takenTrace.get(), RingIndexOfNode(c->second.node, judgeTrace.get()));
          }
        }
        const ErrorKind takenRc = TraceSplitAtCrossingsTaking(crossings.a, takenTrace.addr(), taken.addr());
        ++compared;
        EXPECT_EQ(takenTrace.get(), nullptr) << src.name;
        if ((judgeRc != takenRc || ListBitsShortcut(judge.l) != ListBitsShortcut(taken.l)) && ++differing <= 10) {
          ADD_FAILURE() << src.name << " way " << way << ": " << BsListCount(taken.l) << " pieces against "
                        << BsListCount(judge.l);
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared;
  EXPECT_GT(uncut, 10);
}

TEST(TraceSplitAtCrossingsTaking, NullTraceDoesNothingAndNullOutIsRefused) {
  CrossingsShortcut crossings;
  ASSERT_EQ(TraceCrossingArrayCreate(4, 4, &crossings.a), ERR_OK);
  TraceListHandle out;
  Trace_t* none = nullptr;
  EXPECT_EQ(TraceSplitAtCrossingsTaking(crossings.a, &none, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  EXPECT_NE(TraceSplitAtCrossingsTaking(crossings.a, t.addr(), nullptr), ERR_OK);
  EXPECT_NE(t.get(), nullptr);
}

}  // namespace
