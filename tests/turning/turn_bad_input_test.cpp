// Bad input to the turning profile operations: degenerate, self-crossing,
// misplaced and non-finite profiles, null handles and empty lists. Every
// operation answers with a code, leaves the caller's trace as its contract
// says, and leaks nothing (the sanitizer build checks the last).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "turning/TurnAxes.h"
#include "turning/TurnProfile.h"

namespace {

// One vertex of a bad profile: a position and whether it is an arc point.
struct V {
  double x, y;
  bool arc = false;
};

// Builds the trace vertex by vertex, so that arc points can be flagged and odd values reach the
// operation under test unchanged. The caller owns the result.
Trace_t* Build(const std::vector<V>& vs) {
  Trace_t* t = nullptr;
  // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const V& v : vs) {
    // Zeroed first, which leaves z at 0 for every profile here.
    TraceVertex_t tv{};
    tv.x = v.x;
    tv.y = v.y;
    tv.flags = v.arc ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &tv), ERR_OK);
  }
  return t;
}

struct BadProfile {
  const char* name;
  std::vector<V> vertices;
};

// Finite, but its square overflows a double, so a length worked out from squares becomes infinite
// although the input passes a test for finite values.
const double kHuge = 1e300;

const std::vector<BadProfile>& BadProfiles() {
  // The last row goes further than kHuge: the plain difference of its first two x values, 3.4e308,
  // is already beyond the largest double of about 1.8e308. The full circle has radius 3 with its
  // two arc points a third of a turn apart, and starts and ends at (3, 0).
  static const std::vector<BadProfile> rows = {
      {"one vertex", {{5, 5}}},
      {"two coincident vertices", {{5, 5}, {5, 5}}},
      {"self-crossing", {{1, 1}, {8, 8}, {8, 1}, {1, 8}}},
      {"self-crossing closed", {{1, 1}, {8, 8}, {8, 1}, {1, 8}, {1, 1}}},
      {"wholly on the axis", {{1, 0}, {9, 0}}},
      {"wholly on the face", {{0, 1}, {0, 9}}},
      {"in the third quadrant", {{-5, -5}, {-1, -2}}},
      {"in the second quadrant", {{-5, 5}, {-1, 2}, {-3, 8}}},
      {"crossing the axis several times", {{1, 2}, {2, -1}, {3, 2}, {4, -1}, {5, 2}, {6, -1}}},
      {"arc touching the axis at the origin", {{-2, 2}, {0, 0, true}, {2, 2}}},
      {"arc through the origin", {{0, 2}, {0, 0, true}, {2, 0}}},
      {"full circle about the origin",
       {{3, 0}, {-1.5, 2.598076211353316, true}, {-1.5, -2.598076211353316, true}, {3, 0}}},
      {"huge coordinates", {{-kHuge, 5}, {kHuge, 7}, {3, -kHuge}}},
      {"huge and tiny", {{1e-300, 1e300}, {1e300, 1e-300}}},
      {"near the largest double", {{-1.7e308, 5}, {1.7e308, 7}, {4, 1.7e308}}},
  };
  return rows;
}

// Kept apart from the rows above because the answer is fixed here: these must give ERR_BAD_ARG,
// while a finite bad profile may give any of the known codes, success included.
const std::vector<BadProfile>& NonFinite() {
  static const std::vector<BadProfile> rows = {
      {"not a number in x", {{0, 5}, {NAN, 3}, {10, 0}}},
      {"not a number in y", {{0, 5}, {4, NAN}, {10, 0}}},
      {"infinity", {{0, 5}, {INFINITY, 3}, {10, 0}}},
      {"minus infinity", {{-INFINITY, 5}, {4, 3}}},
  };
  return rows;
}

// An operation on a profile handle and whether a failure leaves the
// caller's profile exactly as it was.
struct Op {
  const char* name;
  // Takes the handle and not the trace, so that an operation may replace or free the profile it is
  // given.
  std::function<ErrorKind(Trace_t**)> run;
  // False for TurnClipProfile alone, whose trace is not compared after a failure on a finite
  // profile.
  bool keepsOnFailure;
};

const Trace_t* Bound() {
  // Built at the first call and shared by later ones, so no operation may change it or free it. It
  // spans the same 20 by 15 as the box in Ops.
  static Trace_t* b = PolylineTrace({{0, 0, 0}, {20, 0, 0}, {20, 15, 0}, {0, 15, 0}, {0, 0, 0}});
  return b;
}

std::vector<Op> Ops() {
  // Static because the lambda below uses it without a capture and runs after this function has
  // returned.
  static const Box_t box{{0, 0, -1}, {20, 15, 1}};
  return {
      {"TurnClipProfile", [](Trace_t** t) { return TurnClipProfile(t); }, false},
      {"TurnCloseProfile 1 1", [](Trace_t** t) { return TurnCloseProfile(1, 1, t); }, true},
      {"TurnCloseProfile 1 0", [](Trace_t** t) { return TurnCloseProfile(1, 0, t); }, true},
      {"TurnClipToBox", [](Trace_t** t) { return TurnClipToBox(&box, t); }, true},
      {"TurnCloseInBox", [](Trace_t** t) { return TurnCloseInBox(Bound(), t); }, true},
      {"TurnCloseOnAxes", [](Trace_t** t) { return TurnCloseOnAxes(*t); }, true},
      {"TurnExtendToAxes",
       [](Trace_t** t) {
         // The extend functions write to a separate trace, so the adapter checks and destroys that
         // one here and leaves *t as the profile that the test compares.
         Trace_t* out = nullptr;
         const ErrorKind rc = TurnExtendToAxes(*t, &out);
         if (rc != ERR_OK) {
           EXPECT_EQ(out, nullptr);
         }
         RingDestroy(&out);
         return rc;
       },
       true},
      {"TurnExtendLongestToAxes",
       [](Trace_t** t) {
         Trace_t* out = nullptr;
         const ErrorKind rc = TurnExtendLongestToAxes(*t, &out);
         if (rc != ERR_OK) {
           EXPECT_EQ(out, nullptr);
         }
         RingDestroy(&out);
         return rc;
       },
       true},
      {"TurnClipListToQuadrant",
       [](Trace_t** t) {
         TraceListNode_t* list = nullptr;
         // The list operations need a list, so the profile is wrapped in one of a single node for
         // the call.
         EXPECT_EQ(TraceListAppend(*t, &list), ERR_OK);
         const ErrorKind rc = TurnClipListToQuadrant(&list);
         // The list owns the trace now: hand the test a copy of what is left.
         *t = nullptr;
         // Clipping may leave nothing in the list, and *t then stays null. When several pieces are
         // left, only the first is copied, which is enough: the comparison is made only after a
         // failure, when the one node must still hold the input.
         if (list != nullptr) {
           EXPECT_EQ(TraceCopy(list->trace, t), ERR_OK);
         }
         TraceFreeList(&list);
         return rc;
       },
       true},
      {"TurnSplitAtAxes",
       [](Trace_t** t) {
         TraceListNode_t* list = nullptr;
         EXPECT_EQ(TraceListAppend(*t, &list), ERR_OK);
         const ErrorKind rc = TurnSplitAtAxes(&list);
         *t = nullptr;
         if (list != nullptr) {
           EXPECT_EQ(TraceCopy(list->trace, t), ERR_OK);
         }
         // Frees the pieces together with the nodes. The test goes on with the copy, which it owns
         // separately.
         TraceFreeList(&list);
         return rc;
       },
       true},
      {"TurnRemoveAxisRuns", [](Trace_t** t) { return TurnRemoveAxisRuns(0, 0, t); }, true},
  };
}

PointRun Points(const Trace_t* t) { return TracePoints(t); }

void ExpectSame(const PointRun& got, const PointRun& want) {
  // Ends the helper when the lengths differ, so that the loop cannot read past the end of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // NaN equals itself here: the bytes must not change.
    EXPECT_TRUE(std::memcmp(&got[i], &want[i], sizeof(Vec3_t)) == 0) << "vertex " << i;
  }
}

TEST(TurnBadInput, EveryOperationAnswersBadProfilesWithACode) {
  // Which code a profile gets is left open. The rule is that the answer is one of these and that
  // the call returns at all, even where the arithmetic overflows.
  const std::set<ErrorKind> codes{ERR_OK,   ERR_FAILED,       ERR_BAD_ARG,      ERR_DEGENERATE,
                                  ERR_EMPTY, TURN_ERR_NOTHING, TURN_ERR_PROFILE};
  for (const BadProfile& p : BadProfiles()) {
    for (const Op& op : Ops()) {
      SCOPED_TRACE(std::string(p.name) + " / " + op.name);
      // A fresh trace for each pair, since an operation that succeeds may have changed or replaced
      // the last one.
      TraceOwner t(Build(p.vertices));
      const PointRun before = Points(t.trace);
      const ErrorKind rc = op.run(&t.trace);
      EXPECT_TRUE(codes.count(rc) == 1) << rc;
      if (rc != ERR_OK && op.keepsOnFailure) ExpectSame(Points(t.trace), before);
    }
  }
}

TEST(TurnBadInput, NonFiniteCoordinatesAreRefusedBeforeAnyWork) {
  for (const BadProfile& p : NonFinite()) {
    for (const Op& op : Ops()) {
      // The one operation in the table that is not held to refusing such coordinates.
      if (std::string(op.name) == "TurnRemoveAxisRuns") continue;
      SCOPED_TRACE(std::string(p.name) + " / " + op.name);
      TraceOwner t(Build(p.vertices));
      const PointRun before = Points(t.trace);
      EXPECT_EQ(op.run(&t.trace), ERR_BAD_ARG);
      // Checked without regard to keepsOnFailure: the refusal comes before any work, so even
      // TurnClipProfile must leave the trace as it was.
      ExpectSame(Points(t.trace), before);
    }
  }
  // A box that is not finite, and a bounding trace that is not.
  Trace_t* t = PolylineTrace({{0, 5, 0}, {10, 0, 0}});
  // A NaN limit makes every ordered comparison false, so a check such as min greater than max
  // would let this box through. The profile t is finite, which leaves the box as the only reason
  // to refuse.
  const Box_t nanBox{{0, 0, -1}, {NAN, 15, 1}};
  EXPECT_EQ(TurnClipToBox(&nanBox, &t), ERR_BAD_ARG);
  Trace_t* bound = PolylineTrace({{0, 0, 0}, {INFINITY, 0, 0}, {0, 9, 0}, {0, 0, 0}});
  EXPECT_EQ(TurnCloseInBox(bound, &t), ERR_BAD_ARG);
  // One comparison covers both calls above, as t was handed to each of them.
  ExpectSame(Points(t), {{0, 5, 0}, {10, 0, 0}});
  RingDestroy(&bound);
  RingDestroy(&t);
}

TEST(TurnBadInput, NullHandlesAndEmptyTraces) {
  const Box_t box{{0, 0, -1}, {20, 15, 1}};
  Trace_t* none = nullptr;
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  struct Row {
    const char* name;
    ErrorKind got;
    ErrorKind want;
  };
  TraceListNode_t* noList = nullptr;
  // The calls run here, from top to bottom, while the table is being filled; the loop below only
  // compares the stored codes. A missing bound gives ERR_EMPTY, but a missing or empty profile in
  // a good bound gives TURN_ERR_NOTHING.
  const Row rows[] = {
      {"clip null handle", TurnClipProfile(nullptr), ERR_EMPTY},
      {"clip null trace", TurnClipProfile(&none), ERR_EMPTY},
      {"clip empty trace", TurnClipProfile(&empty), ERR_EMPTY},
      {"close null handle", TurnCloseProfile(1, 1, nullptr), ERR_EMPTY},
      {"close null trace", TurnCloseProfile(1, 1, &none), ERR_EMPTY},
      {"close empty trace", TurnCloseProfile(1, 1, &empty), ERR_EMPTY},
      {"list null handle", TurnClipListToQuadrant(nullptr), ERR_EMPTY},
      {"list empty", TurnClipListToQuadrant(&noList), ERR_EMPTY},
      {"box null handle", TurnClipToBox(&box, nullptr), ERR_EMPTY},
      {"box null trace", TurnClipToBox(&box, &none), ERR_EMPTY},
      {"box null box", TurnClipToBox(nullptr, &empty), ERR_EMPTY},
      {"close in box null bound", TurnCloseInBox(nullptr, &none), ERR_EMPTY},
      {"close in box null trace", TurnCloseInBox(Bound(), &none), TURN_ERR_NOTHING},
      {"close in box empty trace", TurnCloseInBox(Bound(), &empty), TURN_ERR_NOTHING},
      {"close on axes empty", TurnCloseOnAxes(empty), ERR_EMPTY},
      {"split null handle", TurnSplitAtAxes(nullptr), ERR_EMPTY},
      {"split empty list", TurnSplitAtAxes(&noList), ERR_EMPTY},
      {"extend empty", TurnExtendToAxes(empty, &none), ERR_BAD_ARG},
      {"extend longest empty", TurnExtendLongestToAxes(empty, &none), ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
  // After all the calls none is still null, though it served both as a missing trace and as the
  // result of the extend calls, and the empty trace has not been freed by the operations that took
  // its handle.
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(empty, nullptr);
  RingDestroy(&empty);
}

TEST(TurnBadInput, ListWithAnEmptyNodeOrNonFiniteTraceIsLeftWhole) {
  OwnedTraceList list;
  // This trace is sound and crosses both the face and the axis, so either operation would cut it.
  // It comes before the one with the NaN, so an operation that checked each trace only on reaching
  // it would already have changed the list.
  AppendPolyline({{-2, 5, 0}, {9, -1, 0}}, &list.l);
  AppendPolyline({{1, 5, 0}, {NAN, 1, 0}}, &list.l);
  TraceListNode_t* first = list.l;
  EXPECT_EQ(TurnClipListToQuadrant(&list.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnSplitAtAxes(&list.l), ERR_BAD_ARG);
  // The same head node and still two traces: both refusals came before the first cut.
  EXPECT_EQ(list.l, first);
  EXPECT_EQ(ListPoints(list.l).size(), 2u);
}

}  // namespace
