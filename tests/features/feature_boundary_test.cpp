// 2D and 3D feature boundaries: class tables, the closed machining boundary
// trace, the joining walk, part ordering, part edits and records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachFeatureBoundary.h"
#include "mesh/mesh.h"
#include "tests/support/memory_archive.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/trace.h"

namespace {

// A vertex as the tests write it. With flags defaulting to 0, a table can give plain corners as
// {x, y} and name flags only where they matter.
struct P {
  double x, y;
  int32_t flags = 0;
};

// Builds a trace with one node per point. The vertex is zero-initialised, so z is 0 for each
// point. The caller gets a raw pointer and must hand it to a part, a list or a holder. The checks
// are EXPECT because ASSERT can't be used in a function that returns a value.
Trace_t* Poly(const std::vector<P>& points) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const P& p : points) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.flags = p.flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// Copies the vertices out in ring order. The ring has no end marker, so the walk stops on coming
// back to the first node, and do-while visits that node once. A null trace or one without nodes
// gives an empty vector. A closed trace shows its start point twice, because the closing vertex is
// a node of its own.
std::vector<P> Points(const Trace_t* t) {
  std::vector<P> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    out.push_back({v->x, v->y, v->flags});
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// The size check must be an ASSERT: it leaves this helper before the loop could index past the
// shorter vector. It does not stop the calling test. Flags are compared only on request, since
// many callers care about geometry alone.
void ExpectPoints(const Trace_t* t, const std::vector<P>& want, bool flags = false) {
  const std::vector<P> got = Points(t);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    if (flags) {
      EXPECT_EQ(got[i].flags, want[i].flags) << i;
    }
  }
}

// Makes a heap part that holds a fresh trace. AddPart takes the raw pointer, so each call must go
// to one boundary only.
MachFeatureBoundaryPart* Part(const std::vector<P>& points, int32_t kind) {
  return new MachFeatureBoundaryPart{Poly(points), kind};
}

// Frees the trace when the scope ends, also when an ASSERT leaves the test early. The null check
// covers builds that fail and hand out nothing.
struct TraceHolder {
  Trace_t* t = nullptr;
  ~TraceHolder() {
    if (t != nullptr) RingDestroy(&t);
  }
};

// The same for a list of traces. The member is passed by address to the joining functions, which
// can change the head or set it to null, so the destructor works on whatever head is left.
struct ListHolder {
  TraceListNode_t* list = nullptr;
  ~ListHolder() { TraceFreeList(&list); }
};

// Flag sets expected on marked results: KIND1 on wall vertices, KIND2 on open sides. The vertex
// where a wall passes into an open side carries the open side's flag together with BREAK, not the
// wall's flag.
constexpr int32_t kWall = TRACE_VF_KIND1;
constexpr int32_t kOpen = TRACE_VF_KIND2;
constexpr int32_t kJoint = TRACE_VF_BREAK | TRACE_VF_KIND2;

// Pockets and slots share one table and planar faces have another. The Has queries are not a plain
// test of the class: on a face, kinds 4, 0 and 9 classify as 2, yet HasClass2Part is false for
// them and true only for kinds 1 and 3.
TEST(FeatureBoundary, ClassTables) {
  CPocketFeatureBoundary pocket;
  CSlotFeatureBoundary slot;
  CPlanarFaceFeatureBoundary face;
  struct Case {
    int32_t kind;
    int pocket;  // class for pockets and slots
    int face;
    bool pocket1, pocket2, face1, face2;  // HasClass1Part / HasClass2Part with that one part
  };
  const Case cases[] = {
      {1, 1, 2, true, false, false, true},  {2, 1, 1, true, false, true, false},
      {3, 1, 2, true, false, false, true},  {4, 2, 2, false, true, false, false},
      {0, 1, 2, true, false, false, false}, {9, 1, 2, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each boundary gets a part of its own, built anew in the loop, because the cleanup below
    // deletes them one by one.
    for (C2DMachFeatureBoundary* b : std::vector<C2DMachFeatureBoundary*>{&pocket, &slot, &face}) {
      b->AddPart(Part({{0, 0}, {1, 0}}, c.kind));
    }
    // One part is put to all three boundaries. The class depends on the type of the boundary
    // asked, not on the boundary that holds the part.
    const MachFeatureBoundaryPart* part = pocket.parts.back();
    EXPECT_EQ(pocket.ClassifyPart(part), c.pocket);
    EXPECT_EQ(slot.ClassifyPart(part), c.pocket);
    EXPECT_EQ(face.ClassifyPart(part), c.face);
    EXPECT_EQ(pocket.HasClass1Part(), c.pocket1);
    EXPECT_EQ(pocket.HasClass2Part(), c.pocket2);
    EXPECT_EQ(slot.HasClass1Part(), c.pocket1);
    EXPECT_EQ(slot.HasClass2Part(), c.pocket2);
    EXPECT_EQ(face.HasClass1Part(), c.face1);
    EXPECT_EQ(face.HasClass2Part(), c.face2);
    EXPECT_EQ(face.HasClass1PartByClassify(), c.face == 1);
    EXPECT_EQ(face.HasKind2Part(), c.kind == 2);
    // Empties the boundaries before the next kind, so that the Has queries see exactly one part.
    // The trace is released before the part that points to it, and pop_back drops the pointer that
    // is now dead.
    for (C2DMachFeatureBoundary* b : std::vector<C2DMachFeatureBoundary*>{&pocket, &slot, &face}) {
      RingDestroy(&b->parts.back()->trace);
      delete b->parts.back();
      b->parts.pop_back();
    }
  }
  // A null part has no class. It gives -1, which lies outside the classes 1 and 2 of the table.
  EXPECT_EQ(pocket.ClassifyPart(nullptr), -1);
  EXPECT_EQ(face.ClassifyPart(nullptr), -1);
}

TEST(FeatureBoundary, ConstructorsDefaults) {
  CPocketFeatureBoundary plain;
  EXPECT_EQ(plain.tolerance, 1e-6);
  EXPECT_EQ(plain.depth, -1.0);
  EXPECT_TRUE(plain.parts.empty());
  CSlotFeatureBoundary given(0.01, 4.0);
  EXPECT_EQ(given.tolerance, 0.01);
  EXPECT_EQ(given.depth, 4.0);
  // This constructor takes a trace and a kind and wraps them in the first part, so no AddPart call
  // is needed.
  CPlanarFaceFeatureBoundary one(0.02, 3.0, Poly({{0, 0}, {1, 0}}), 2);
  ASSERT_EQ(one.parts.size(), 1u);
  EXPECT_EQ(one.parts[0]->kind, 2);
  EXPECT_EQ(MachFeatureBoundaryPart{}.kind, 2);  // made without a kind
  one.tolerance = 5;
  // The reset goes back to the built-in 1e-6, not to the 0.02 this object was constructed with.
  one.ResetTolerance();
  EXPECT_EQ(one.tolerance, 1e-6);
}

// The square (0,0)-(10,10) as a wall along the bottom and right and an open
// side along the top and left, the open part ending 5e-7 off the wall's start.
void AddLParts(C2DMachFeatureBoundary* b) {
  b->AddPart(Part({{0, 0}, {10, 0}, {10, 10}}, 1));
  // The gap of 5e-7 is under the default tolerance of 1e-6, so the two parts still close. The same
  // parts fail when the tolerance is 0, as BadPartsAndTolerances checks.
  b->AddPart(Part({{10, 10}, {0, 10}, {0, 5e-7}}, 4));
}

TEST(FeatureBoundary, BoundaryTraceCases) {
  // One run of BuildBoundaryTrace. The fill function is a plain pointer, which works because the
  // lambdas below capture nothing. For failing cases want stays empty and is not looked at.
  struct Case {
    const char* what;
    void (*fill)(C2DMachFeatureBoundary*);
    bool mark;
    ErrorKind rc;
    std::vector<P> want;  // x, y and flags
  };
  // Marking replaces the zero flags of the input by kind: kind 1 gives kWall, kind 4 gives kOpen.
  // The midpoint added to a straight wall is the mean of its ends, so (0,0)-(8,2) gains (4,1).
  const Case cases[] = {
      {"one closed trace, no marks",
       [](C2DMachFeatureBoundary* b) { b->AddPart(Part({{0, 0}, {4, 0}, {4, 3}, {0, 0}}, 1)); }, false, ERR_OK,
       {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 0}}},
      {"one closed open-side trace, marked",
       [](C2DMachFeatureBoundary* b) { b->AddPart(Part({{0, 0}, {4, 0}, {4, 3}, {0, 0}}, 4)); }, true, ERR_OK,
       {{0, 0, kOpen}, {4, 0, kOpen}, {4, 3, kOpen}, {0, 0, kOpen}}},
      {"an open part before the closed one: the closed one",
       [](C2DMachFeatureBoundary* b) {
         // This part touches nothing, yet the build succeeds: once there is a closed part, the
         // result is that part alone and the open one is left aside. Without a closed part, pieces
         // that don't meet are an error, as the separate-trace cases show.
         b->AddPart(Part({{50, 50}, {60, 50}}, 4));
         b->AddPart(Part({{0, 0}, {4, 0}, {4, 3}, {0, 0}}, 1));
       },
       true, ERR_OK, {{0, 0, kWall}, {4, 0, kWall}, {4, 3, kWall}, {0, 0, kWall}}},
      {"two L parts, marked", AddLParts, true, ERR_OK,
       // The wall's end is the joint where wall meets open side; closing the
       // gap makes the end a copy of the start.
       {{0, 0, kWall}, {10, 0, kWall}, {10, 10, kJoint}, {0, 10, kOpen}, {0, 0, kWall}}},
      {"a straight wall gets its midpoint",
       [](C2DMachFeatureBoundary* b) { b->AddPart(Part({{0, 0}, {8, 2}}, 1)); }, true, ERR_OK,
       {{0, 0, kWall}, {4, 1, kWall}, {8, 2, kWall}}},
      {"a straight open side does not",
       [](C2DMachFeatureBoundary* b) { b->AddPart(Part({{0, 0}, {8, 2}}, 4)); }, true, ERR_OK,
       {{0, 0, kOpen}, {8, 2, kOpen}}},
      {"two separate traces, marked",
       [](C2DMachFeatureBoundary* b) {
         // The nearest ends, (1,0) and (5,5), are about 6.4 apart, far over the tolerance of 1e-6.
         // Two traces remain after joining, and a boundary has to be a single one.
         b->AddPart(Part({{0, 0}, {1, 0}}, 1));
         b->AddPart(Part({{5, 5}, {6, 5}}, 4));
       },
       true, ERR_FAILED, {}},
      {"two separate traces, unmarked",
       [](C2DMachFeatureBoundary* b) {
         b->AddPart(Part({{0, 0}, {1, 0}}, 1));
         b->AddPart(Part({{5, 5}, {6, 5}}, 4));
       },
       false, ERR_FAILED, {}},
      {"no parts, marked", [](C2DMachFeatureBoundary*) {}, true, ERR_BAD_ARG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPocketFeatureBoundary b;
    c.fill(&b);
    TraceHolder out;
    // The return code comes first, because the points can be read only after a successful build.
    // On failure the output must still be null, so a caller has nothing to free.
    ASSERT_EQ(b.BuildBoundaryTrace(nullptr, &out.t, c.mark), c.rc);
    if (c.rc != ERR_OK) {
      EXPECT_EQ(out.t, nullptr);
      continue;
    }
    ExpectPoints(out.t, c.want, true);
  }
  CPocketFeatureBoundary b;
  EXPECT_EQ(b.BuildBoundaryTrace(nullptr, nullptr, true), ERR_BAD_ARG);
}

TEST(FeatureBoundary, UnmarkedLPartsCloseAndAFrameMovesTheResult) {
  CPocketFeatureBoundary b;
  AddLParts(&b);
  // Zero-initialised, so only the three nonzero axis entries need setting. The axes are stored row
  // by row, one row for each local axis.
  CvFrame_t frame{};
  // A point goes to local as axes times (p - origin). The world corner (10,0) becomes (9,-2) after
  // the origin is taken off, then (-2,-9) in the frame.
  frame.origin = Vec3_t{1, 2, 0};
  frame.axes.m[1] = 1.0;   // local x = world y
  frame.axes.m[3] = -1.0;  // local y = -world x
  frame.axes.m[8] = 1.0;
  TraceHolder world;
  TraceHolder local;
  ASSERT_EQ(b.BuildBoundaryTrace(nullptr, &world.t, false), ERR_OK);
  ASSERT_EQ(b.BuildBoundaryTrace(&frame, &local.t, false), ERR_OK);
  // The input ended 5e-7 short of its start, so a closed result shows that the gap is closed
  // without marking too.
  EXPECT_NE(TraceIsClosed(world.t), 0);
  const std::vector<P> w = Points(world.t);
  const std::vector<P> l = Points(local.t);
  ASSERT_EQ(w.size(), l.size());
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_NEAR(l[i].x, w[i].y - 2, 1e-9);
    EXPECT_NEAR(l[i].y, -(w[i].x - 1), 1e-9);
    // The parts were built with flags 0, and an unmarked build must not add the wall or open-side
    // flags.
    EXPECT_EQ(w[i].flags & (TRACE_VF_KIND1 | TRACE_VF_KIND2), 0);
  }
  // The parts are untouched.
  ExpectPoints(b.parts[0]->trace, {{0, 0}, {10, 0}, {10, 10}});
}

// ---- The joining walk -------------------------------------------------------------

ListHolder ListOf(const std::vector<std::vector<P>>& traces) {
  // Builds a trace list in the given order. The order matters, because the joining walk looks from
  // each trace to the later ones and puts the result in the earlier one's place.
  ListHolder h;
  for (const auto& pts : traces) EXPECT_EQ(TraceListAppend(Poly(pts), &h.list), ERR_OK);
  return h;
}

// The list is a ring like the vertices of a trace, so it is walked the same way. An empty list is
// a null head and needs its own exit before the do-while.
std::vector<std::vector<P>> Traces(const TraceListNode_t* list) {
  std::vector<std::vector<P>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(Points(n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Compares lists trace by trace, order included, so a joined trace in the wrong place fails as
// well. Both size checks guard the indexing below them.
void ExpectTraces(const TraceListNode_t* list, const std::vector<std::vector<P>>& want) {
  const auto got = Traces(list);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << i;
    for (size_t k = 0; k < want[i].size(); ++k) {
      EXPECT_NEAR(got[i][k].x, want[i][k].x, 1e-12) << i << " " << k;
      EXPECT_NEAR(got[i][k].y, want[i][k].y, 1e-12) << i << " " << k;
    }
  }
}

// A keeps its direction in all four pairings and B is turned if needed. A match at A's end appends
// B, a match at A's start puts B in front. The shared vertex is kept once, so two traces of two
// vertices give three.
TEST(FeatureBoundary, JoinWalkPairings) {
  // A = (0,0)-(1,0); B placed for each pairing; C far away stays last.
  const std::vector<P> a = {{0, 0}, {1, 0}};
  const std::vector<P> c = {{100, 100}, {101, 100}};
  struct Case {
    const char* what;
    std::vector<P> b;
    std::vector<P> joined;  // takes A's place
  };
  const Case cases[] = {
      {"0: A's end to B's start", {{1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"1: A's end to B's end", {{1, 1}, {1, 0}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"2: A's start to B's start", {{0, 0}, {0, 1}}, {{0, 1}, {0, 0}, {1, 0}}},
      {"3: A's start to B's end", {{0, 1}, {0, 0}}, {{0, 1}, {0, 0}, {1, 0}}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    ListHolder h = ListOf({a, cs.b, c});
    // The gap of 1e-6 is enough because the matching ends coincide. C is about 140 away and has to
    // come through unchanged, still behind the joined trace.
    ASSERT_EQ(C2DMachFeatureBoundary::JoinPartsByNearestEnds(&h.list, 1e-6), ERR_OK);
    ExpectTraces(h.list, {cs.joined, c});
  }
}

// A join needs a distance strictly below the gap. In the equal-gap case the ends (1,0) and (1.5,0)
// are exactly 0.5 apart and stay separate. The NaN case relies on this too: its sound end (2,0) is
// exactly 1.0 from (1,0).
TEST(FeatureBoundary, JoinWalkRestartsAndPassesOver) {
  struct Case {
    const char* what;
    std::vector<std::vector<P>> in;
    double gap;
    std::vector<std::vector<P>> out;
  };
  // In the nearest-trace case the candidates lie 0.25, 0.25 and 0.1 from A's end, so the last one
  // is taken although it comes latest. The new end (3,3) and the old start (0,0) are then more
  // than 0.5 from the other two, and the walk stops there.
  const Case cases[] = {
      // B joins at A's start (the joined trace takes A's place, the walk
      // starts again), then C joins the result's end.
      {"restart after a join at the start",
       {{{1, 0}, {2, 0}}, {{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}},
       1e-6,
       {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}},
      {"closed traces and points are passed over",
       {{{5, 5}, {6, 5}, {6, 6}, {5, 5}}, {{0, 0}, {0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}},
       1e-6,
       {{{5, 5}, {6, 5}, {6, 6}, {5, 5}}, {{0, 0}, {0, 0}}, {{0, 0}, {1, 0}, {2, 0}}}},
      {"a gap equal to the distance joins nothing",
       {{{0, 0}, {1, 0}}, {{1.5, 0}, {2, 0}}},
       0.5,
       {{{0, 0}, {1, 0}}, {{1.5, 0}, {2, 0}}}},
      {"the nearest later trace, the first of equal distances",
       {{{0, 0}, {1, 0}}, {{1, 0.25}, {1, 2}}, {{1, -0.25}, {1, -2}}, {{1, 0.1}, {3, 3}}},
       0.5,
       // The joined trace loses the appended trace's first vertex.
       {{{0, 0}, {1, 0}, {3, 3}}, {{1, 0.25}, {1, 2}}, {{1, -0.25}, {1, -2}}}},
      {"a NaN end joins nothing",
       {{{0, 0}, {1, 0}}, {{std::nan(""), 0}, {2, 0}}},
       1.0,
       {{{0, 0}, {1, 0}}, {{std::nan(""), 0}, {2, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListHolder h = ListOf(c.in);
    ASSERT_EQ(C2DMachFeatureBoundary::JoinPartsByNearestEnds(&h.list, c.gap), ERR_OK);
    const auto got = Traces(h.list);
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.out[i].size()) << i;
      for (size_t k = 0; k < got[i].size(); ++k) {
        // EXPECT_NEAR fails when a value is NaN, even against another NaN, so an expected NaN
        // needs its own check.
        if (std::isnan(c.out[i][k].x)) {
          EXPECT_TRUE(std::isnan(got[i][k].x));
        } else {
          EXPECT_NEAR(got[i][k].x, c.out[i][k].x, 1e-12);
        }
        EXPECT_NEAR(got[i][k].y, c.out[i][k].y, 1e-12);
      }
    }
  }
  TraceListNode_t* none = nullptr;
  // An empty list is refused in the same way as a null pointer to the list. It does not count as a
  // join with nothing to do.
  EXPECT_EQ(C2DMachFeatureBoundary::JoinPartsByNearestEnds(&none, 1), ERR_BAD_ARG);
  EXPECT_EQ(C2DMachFeatureBoundary::JoinPartsByNearestEnds(nullptr, 1), ERR_BAD_ARG);
}

TEST(FeatureBoundary, JoinListOntoList) {
  ListHolder first = ListOf({{{0, 0}, {1, 0}}});
  // The first trace of this list doesn't touch (0,0)-(1,0) at first. It fits only after the second
  // has extended the chain to (2,0), so one pass in list order would not be enough.
  ListHolder second = ListOf({{{2, 0}, {3, 0}}, {{1, 0}, {2, 0}}});
  ASSERT_EQ(C2DMachFeatureBoundary::JoinListOntoList(&first.list, &second.list, 1e-6), ERR_OK);
  // On success the second list is used up and its head is set to null, which leaves its holder
  // nothing to free.
  EXPECT_EQ(second.list, nullptr);
  ExpectTraces(first.list, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}});
  ListHolder far = ListOf({{{9, 9}, {10, 9}}});
  // The join must end in one trace. The ends (3,0) and (9,9) are far apart, so the call reports
  // failure and does not return two pieces as a success.
  EXPECT_EQ(C2DMachFeatureBoundary::JoinListOntoList(&first.list, &far.list, 1e-6), ERR_FAILED);
}

// ---- Ordering and part edits --------------------------------------------------------

TEST(FeatureBoundary, OrderPartsTheFourWaysAPartFits) {
  CPocketFeatureBoundary b;
  b.AddPart(Part({{1, 0}, {2, 0}}, 1));  // starts the chain
  b.AddPart(Part({{5, 0}, {4, 0}}, 1));  // fits nothing yet; later its end at the chain's end
  b.AddPart(Part({{2, 0}, {3, 0}}, 1));  // start at the chain's end
  b.AddPart(Part({{4, 0}, {3, 0}}, 1));  // end at the chain's end: reversed
  b.AddPart(Part({{0, 1}, {1, 0}}, 2));  // end at the chain's start: in front
  b.AddPart(Part({{0, 1}, {-1, 1}}, 1));  // start at the chain's start: reversed, in front
  // Kept to check identity later: ordering must move the part objects, not rebuild them.
  MachFeatureBoundaryPart* first = b.parts[0];
  // The chain grows from the first part at both ends until nothing is left. The part (5,0)-(4,0)
  // has to wait: the chain end goes from (2,0) to (3,0) to (4,0), and only then does its end fit,
  // so it is reversed and appended last.
  ASSERT_EQ(b.OrderParts(1e-6), ERR_OK);
  ASSERT_EQ(b.parts.size(), 6u);
  const std::vector<std::vector<P>> want = {{{-1, 1}, {0, 1}}, {{0, 1}, {1, 0}}, {{1, 0}, {2, 0}},
                                            {{2, 0}, {3, 0}},  {{3, 0}, {4, 0}}, {{4, 0}, {5, 0}}};
  for (size_t i = 0; i < want.size(); ++i) ExpectPoints(b.parts[i]->trace, want[i]);
  // Two parts were put in front of the starting part, so it moves from index 0 to 2.
  EXPECT_EQ(b.parts[2], first);
  // The kind travels with its part: the only kind 2 part was added fifth and now stands second.
  EXPECT_EQ(b.parts[1]->kind, 2);
}

TEST(FeatureBoundary, OrderPartsFailuresLeaveThePartsAsTheyWere) {
  CPocketFeatureBoundary b;
  b.AddPart(Part({{0, 0}, {1, 0}}, 1));
  // Fits the chain when reversed, so the ordering has a use for it before the last part turns out
  // to fit nowhere. Neither that reversal nor the new order may show in the parts after the
  // failure.
  b.AddPart(Part({{2, 1}, {1, 0}}, 1));
  b.AddPart(Part({{7, 7}, {8, 8}}, 1));  // fits nothing
  const std::vector<MachFeatureBoundaryPart*> before = b.parts;
  EXPECT_EQ(b.OrderParts(1e-6), ERR_FAILED);
  EXPECT_EQ(b.parts, before);
  ExpectPoints(b.parts[1]->trace, {{2, 1}, {1, 0}});  // not reversed
  b.AddPart(new MachFeatureBoundaryPart{});
  // With a tolerance of 1000 the other ends here are near enough, so ERR_EMPTY can only come from
  // the part without a trace.
  EXPECT_EQ(b.OrderParts(1e3), ERR_EMPTY);
  CPocketFeatureBoundary one(1e-6, -1, Poly({{0, 0}, {1, 0}}), 1);
  // A single part, like no parts at all, is already in order and is not an error.
  EXPECT_EQ(one.OrderParts(1e-6), ERR_OK);
  CPocketFeatureBoundary none;
  EXPECT_EQ(none.OrderParts(1e-6), ERR_OK);
}

TEST(FeatureBoundary, PartEditsAndEnds) {
  CPocketFeatureBoundary b;
  b.AddPart(Part({{0, 0}, {1, 0}, {1, 1}}, 1));
  b.AddPart(Part({{1, 1}, {0, 0}}, 4));
  // A part without a trace. Moving the whole boundary and reversing this part must pass over it,
  // while asking for its ends gives ERR_EMPTY.
  b.AddPart(new MachFeatureBoundaryPart{nullptr, 1});
  const Vec3_t by{2, 3, 0};
  b.Translate(&by);
  ExpectPoints(b.parts[0]->trace, {{2, 3}, {3, 3}, {3, 4}});
  // Moves this one part a second time, after the move of the whole boundary. Its first point goes
  // from (1,1) to (3,4) and then to (5,7).
  b.Translate(b.parts[1], &by);
  ExpectPoints(b.parts[1]->trace, {{5, 7}, {4, 6}});
  b.ReversePart(b.parts[0]);
  b.ReversePart(b.parts[2]);  // no trace: nothing
  ExpectPoints(b.parts[0]->trace, {{3, 4}, {3, 3}, {2, 3}});
  Vec3_t p{};
  ASSERT_EQ(b.GetPartStartPoint(b.parts[0], &p), ERR_OK);
  EXPECT_EQ(p.x, 3.0);
  EXPECT_EQ(p.y, 4.0);
  // The part was reversed above, so its end is the former start: (0,0) moved by (2,3).
  ASSERT_EQ(b.GetPartEndPoint(b.parts[0], &p), ERR_OK);
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(p.y, 3.0);
  EXPECT_EQ(b.GetPartStartPoint(b.parts[2], &p), ERR_EMPTY);
  EXPECT_EQ(b.GetPartEndPoint(b.parts[2], &p), ERR_EMPTY);
  // No part closes so far: two have ends that differ and one has no trace. The triangle added next
  // returns to its first vertex and turns the answer.
  EXPECT_FALSE(b.HasClosedPart());
  b.AddPart(Part({{0, 0}, {1, 0}, {0, 1}, {0, 0}}, 4));
  EXPECT_TRUE(b.HasClosedPart());
}

TEST(FeatureBoundary, Class1TracesInARotatedFrame) {
  CPocketFeatureBoundary b;
  b.AddPart(Part({{0, 0}, {10, 0}}, 1));
  // Kind 2 also counts as class 1 for a pocket, so this part joins the kind 1 wall, and one trace
  // is expected, not two.
  b.AddPart(Part({{10, 0}, {10, 10}}, 2));
  b.AddPart(Part({{10, 10}, {0, 10}}, 4));  // open: left out
  CvFrame_t frame{};
  frame.origin = Vec3_t{0, 0, 0};
  frame.axes.m[1] = 1.0;
  frame.axes.m[3] = -1.0;
  frame.axes.m[8] = 1.0;
  ListHolder out;
  ASSERT_EQ(b.GetClass1Traces(&frame, &out.list), ERR_OK);
  ASSERT_EQ(BsListCount(out.list), 1);
  // The wall (0,0)-(10,0)-(10,10) in the frame: (y, -x); the join keeps
  // both copies of the joint vertex.
  std::vector<P> got;
  for (const P& p : Points(out.list->trace)) {
    // Drops a point that repeats the one before it, so that the doubled joint doesn't count as a
    // fourth corner.
    if (got.empty() || std::hypot(p.x - got.back().x, p.y - got.back().y) > 1e-12) got.push_back(p);
  }
  ASSERT_EQ(got.size(), 3u);
  // Either direction is accepted. The first point shows which one was returned, and the expected
  // list is chosen to match.
  const bool forward = std::fabs(got[0].x) < 1e-9 && std::fabs(got[0].y) < 1e-9;
  const std::vector<P> want = forward ? std::vector<P>{{0, 0}, {0, -10}, {10, -10}}
                                      : std::vector<P>{{10, -10}, {0, -10}, {0, 0}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
  }
  EXPECT_EQ(b.GetClass1Traces(nullptr, nullptr), ERR_BAD_ARG);
}

// ---- Records -------------------------------------------------------------------------

std::string FeatureBoundaryData(const std::string& file) {
  // Binary mode keeps bytes that look like line ends as they are. If the file can't be opened, the
  // check fails but the function goes on and returns an empty string.
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/features/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read gets a null argument: its bytes come from the archive installed for this scope. The archive
// therefore has to be installed before the call and outlive it. The position afterwards tells how
// much was read, also when the read fails.
template <class Boundary>
ErrorKind ReadBoundaryBytes(const std::string& bytes, Boundary* b, size_t* used = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = b->Read(nullptr);
  if (used != nullptr) *used = archive.position();
  return rc;
}

// Writes into an empty archive installed for this scope and returns its bytes. Comparing these
// with the input is how the round trips below are checked.
template <class Boundary>
std::string WrittenBoundary(Boundary* b) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(b->Write(nullptr), ERR_OK);
  return archive.bytes();
}

TEST(FeatureBoundaryRecords, EveryVersionReadsTheScriptsBoundary) {
  struct Case {
    const char* file;
    double tolerance;
    double depth;
  };
  // Version 1 gives neither value, version 2 gives the tolerance and version 3 also the depth.
  // Whatever a version lacks keeps the constructor's default of 1e-6 or -1.
  const Case cases[] = {
      {"boundary_v1.bin", 1e-6, -1.0}, {"boundary_v2.bin", 0.001, -1.0}, {"boundary_v3.bin", 0.001, 7.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = FeatureBoundaryData(c.file);
    CPocketFeatureBoundary b;
    size_t used = 0;
    ASSERT_EQ(ReadBoundaryBytes(bytes, &b, &used), ERR_OK);
    // The whole file must be used up. Bytes left over would mean that the reader and the layout
    // disagree without any error code.
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(b.tolerance, c.tolerance);
    EXPECT_EQ(b.depth, c.depth);
    ASSERT_EQ(b.parts.size(), 3u);
    EXPECT_EQ(b.parts[0]->kind, 1);
    EXPECT_EQ(b.parts[1]->kind, 2);
    EXPECT_EQ(b.parts[2]->kind, 4);
    EXPECT_EQ(b.parts[1]->trace, nullptr);
    ExpectPoints(b.parts[0]->trace, {{0, 0, kWall}, {10, 0, kWall}, {10, 10, kWall}}, true);
    ExpectPoints(b.parts[2]->trace, {{10, 10, kOpen}, {5, 12, kOpen | TRACE_VF_ARC}, {0, 10, kOpen}, {0, 0, kOpen}},
                 true);
  }
  CPocketFeatureBoundary b;
  const std::string v3 = FeatureBoundaryData("boundary_v3.bin");
  ASSERT_EQ(ReadBoundaryBytes(v3, &b), ERR_OK);
  // Writing gives back the version 3 bytes exactly, so nothing is lost or reordered between Read
  // and Write.
  EXPECT_EQ(WrittenBoundary(&b), v3);
  // Parts read are appended to those present.
  ASSERT_EQ(ReadBoundaryBytes(v3, &b), ERR_OK);
  EXPECT_EQ(b.parts.size(), 6u);
}

TEST(FeatureBoundaryRecords, DamagedRecords) {
  const std::string v3 = FeatureBoundaryData("boundary_v3.bin");
  // Cuts the record at each possible length, including 0. Whatever field the cut falls in, the
  // answer must be ERR_READ.
  for (size_t cut = 0; cut < v3.size(); ++cut) {
    CSlotFeatureBoundary b;
    ASSERT_EQ(ReadBoundaryBytes(v3.substr(0, cut), &b), ERR_READ) << cut;
  }
  struct Case {
    size_t at;
    int32_t value;
    ErrorKind rc;
  };
  // The first part follows three 4-byte words: subclass version, boundary version and part count.
  const size_t firstPart = 12;
  const Case cases[] = {
      {0, 0, ERR_FAILED},         {0, 2, ERR_FAILED},         {0, -1, ERR_FAILED},  // subclass version
      {4, 0, ERR_FAILED},         {4, 4, ERR_FAILED},         {4, -1, ERR_FAILED},  // boundary version
      {8, -1, ERR_READ},  // part count
      // A count past the parts reads the tolerance as a part's version word.
      {8, 1000000, ERR_FAILED},
      {firstPart, 0, ERR_FAILED}, {firstPart, 2, ERR_FAILED}, {firstPart, -1, ERR_FAILED},  // part version
  };
  for (const Case& c : cases) {
    std::string bytes = v3;
    // Overwrites one word, lowest byte first. The count 1000000 is 0x000F4240 and is stored as 40
    // 42 0F 00. Shifting the unsigned value keeps -1 well defined as four ff bytes.
    for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<char>((static_cast<uint32_t>(c.value) >> (8 * i)) & 0xff);
    CPocketFeatureBoundary b;
    EXPECT_EQ(ReadBoundaryBytes(bytes, &b), c.rc) << c.at << " " << c.value;
    if (c.at == firstPart) {
      // A part that fails while being read must not be left in the list.
      EXPECT_TRUE(b.parts.empty());
    }
  }
  // Boundary version 2 is valid.
  CPocketFeatureBoundary two;
  EXPECT_EQ(ReadBoundaryBytes(FeatureBoundaryData("boundary_v2.bin"), &two), ERR_OK);
}

TEST(FeatureBoundaryRecords, ThreeDBoundaries) {
  const std::string script = FeatureBoundaryData("boundary3d.bin");
  CMachFeature3DBoundary b;
  size_t used = 0;
  ASSERT_EQ(ReadBoundaryBytes(script, &b, &used), ERR_OK);
  EXPECT_EQ(used, script.size());
  ASSERT_EQ(b.parts.size(), 2u);
  // The type is asserted before the static_cast below, which does no check of its own and would
  // read the wrong members on another part type.
  ASSERT_EQ(b.parts[0]->GetPartType(), MACHFEATURE_3DPART_FACE);
  EXPECT_EQ(b.parts[0]->kind, 3);
  EXPECT_EQ(static_cast<CMachFeatureFaceBoundaryPart*>(b.parts[0])->faceIndex, 17);
  ASSERT_EQ(b.parts[1]->GetPartType(), MACHFEATURE_3DPART_MESH);
  EXPECT_EQ(b.parts[1]->kind, 5);
  EXPECT_EQ(static_cast<CMachFeatureMeshBoundaryPart*>(b.parts[1])->mesh, nullptr);
  EXPECT_EQ(WrittenBoundary(&b), script);

  // A mesh part with a mesh round-trips it; the copy is deep.
  auto* meshPart = new CMachFeatureMeshBoundaryPart(meshtest::BuiltBox({0, 0, 0}, {1, 2, 3}).release(), 2);
  b.AddPart(meshPart);
  // The copy has its own storage and belongs to the caller, so it is freed here while the part
  // keeps its mesh.
  Mesh_t* copy = meshPart->CopyMesh();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, meshPart->mesh);
  EXPECT_EQ(copy->triangleCount, meshPart->mesh->triangleCount);
  MeshFree(&copy);
  const std::string bytes = WrittenBoundary(&b);
  CMachFeature3DBoundary back;
  ASSERT_EQ(ReadBoundaryBytes(bytes, &back), ERR_OK);
  ASSERT_EQ(back.parts.size(), 3u);
  const Mesh_t* m = static_cast<CMachFeatureMeshBoundaryPart*>(back.parts[2])->mesh;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->triangleCount, meshPart->mesh->triangleCount);
  EXPECT_EQ(WrittenBoundary(&back), bytes);
  EXPECT_EQ(CMachFeatureMeshBoundaryPart().CopyMesh(), nullptr);

  // Steps of 3 keep the number of reads down. Since 3 and 4 share no factor, the cuts still fall
  // at varying places inside the 4-byte words.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    CMachFeature3DBoundary damaged;
    ASSERT_EQ(ReadBoundaryBytes(bytes.substr(0, cut), &damaged), ERR_READ) << cut;
  }
  // Part types 0 and 3 stop the read; versions other than 1 fail.
  struct Case {
    size_t at;
    int32_t value;
    ErrorKind rc;
  };
  // The two codes tell the damage apart: a wrong version word gives ERR_FAILED, while a bad part
  // type, or -1 in the word at offset 4, gives ERR_READ. In each case the list stays empty.
  for (const Case& c : {Case{8, 3, ERR_READ}, Case{8, 0, ERR_READ}, Case{0, 2, ERR_FAILED}, Case{4, -1, ERR_READ},
                        Case{12, 2, ERR_FAILED}, Case{16, 0, ERR_FAILED}}) {
    std::string damaged = script;
    for (int i = 0; i < 4; ++i) damaged[c.at + i] = static_cast<char>((static_cast<uint32_t>(c.value) >> (8 * i)) & 0xff);
    CMachFeature3DBoundary d;
    EXPECT_EQ(ReadBoundaryBytes(damaged, &d), c.rc) << c.at << " " << c.value;
    EXPECT_TRUE(d.parts.empty());
  }
}

TEST(FeatureBoundaryRecords, AMeshPartWhoseMeshFailsIsNotAppended) {
  // Found by fuzzing: a mesh part whose face-set record names faces the mesh
  // reader refuses; its code passes up and the part is dropped.
  const std::string input = FeatureBoundaryData("fuzz_feature_archive_mesh_part_of_bad_faces");
  ASSERT_FALSE(input.empty());
  CMachFeature3DBoundary b;
  // The record starts at the second byte of the input, so the first one is skipped.
  const ErrorKind rc = ReadBoundaryBytes(input.substr(1), &b);
  EXPECT_LT(rc, ERR_OK);
  // The code must be an error other than ERR_FAILED, which shows that the mesh reader's own code
  // comes through and is not replaced by a general one.
  EXPECT_NE(rc, ERR_FAILED);
  // Parts read before the bad one may remain, so the list isn't required to be empty, only to hold
  // no mesh part.
  for (const CMachFeature3DBoundaryPart* part : b.parts) {
    EXPECT_NE(const_cast<CMachFeature3DBoundaryPart*>(part)->GetPartType(), MACHFEATURE_3DPART_MESH);
  }
}

TEST(FeatureBoundaryRecords, AMeshOfHiddenTrianglesReadsBackAsNoMesh) {
  // Found by fuzzing: a mesh part whose face set marks every triangle hidden.
  // It is written as a face set without triangles, which reads as no mesh.
  const std::string input = FeatureBoundaryData("fuzz_feature_archive_mesh_of_hidden_triangles");
  ASSERT_FALSE(input.empty());
  CMachFeature3DBoundary first;
  ASSERT_EQ(ReadBoundaryBytes(input.substr(1), &first), ERR_OK);
  const std::string written = WrittenBoundary(&first);
  CMachFeature3DBoundary second;
  ASSERT_EQ(ReadBoundaryBytes(written, &second), ERR_OK);
  ASSERT_EQ(second.parts.size(), first.parts.size());
  // Without this flag the test would also pass if no part had a mesh and the checks in the loop
  // never ran.
  bool hadMesh = false;
  for (size_t i = 0; i < first.parts.size(); ++i) {
    if (first.parts[i]->GetPartType() != MACHFEATURE_3DPART_MESH) continue;
    const Mesh_t* before = static_cast<CMachFeatureMeshBoundaryPart*>(first.parts[i])->mesh;
    const Mesh_t* after = static_cast<CMachFeatureMeshBoundaryPart*>(second.parts[i])->mesh;
    if (before == nullptr) continue;
    hadMesh = true;
    for (int32_t t = 0; t < before->triangleCount; ++t) EXPECT_NE(before->triangles[t].flags & MESH_F_HIDDEN, 0);
    EXPECT_EQ(after, nullptr);
  }
  EXPECT_TRUE(hadMesh);
  // The stable form is taken from the second boundary, where the mesh is already gone. From there,
  // reading and writing again must change nothing.
  const std::string settled = WrittenBoundary(&second);
  CMachFeature3DBoundary third;
  ASSERT_EQ(ReadBoundaryBytes(settled, &third), ERR_OK);
  EXPECT_EQ(WrittenBoundary(&third), settled);
}

TEST(FeatureBoundary, BadPartsAndTolerances) {
  struct Case {
    const char* what;
    double tolerance;
    bool withDegenerate;  // an empty part and a one-vertex part beside the L parts
    ErrorKind rc;
  };
  // Joining asks for a distance strictly below the tolerance. With 0, even the ends that meet
  // exactly at (10,10) are not near, since 0 < 0 is false. No distance is below a negative value
  // or NaN either.
  const Case cases[] = {
      {"tolerance 0: nothing is near", 0.0, false, ERR_FAILED},
      {"a negative tolerance", -1.0, false, ERR_FAILED},
      {"a NaN tolerance", std::nan(""), false, ERR_FAILED},
      {"an empty part and a point stay apart", 1e-6, true, ERR_FAILED},
      {"the L parts alone", 1e-6, false, ERR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPocketFeatureBoundary b(c.tolerance, -1.0);
    AddLParts(&b);
    if (c.withDegenerate) {
      // A trace that exists but has no vertices, unlike a part whose trace pointer is null.
      // Neither it nor the single point has ends that could join, so the result can't become one
      // trace.
      Trace_t* empty = nullptr;
      ASSERT_EQ(TraceCreate(&empty), ERR_OK);
      b.AddPart(new MachFeatureBoundaryPart{empty, 1});
      b.AddPart(Part({{50, 50}}, 1));
    }
    TraceHolder out;
    EXPECT_EQ(b.BuildBoundaryTrace(nullptr, &out.t, true), c.rc);
    // The output must be set exactly when the call succeeds.
    EXPECT_EQ(out.t != nullptr, c.rc == ERR_OK);
  }
  // The same part twice joins with itself reversed; nothing is freed twice.
  CPocketFeatureBoundary twice;
  twice.AddPart(Part({{0, 0}, {1, 0}, {1, 1}}, 1));
  twice.AddPart(Part({{0, 0}, {1, 0}, {1, 1}}, 1));
  TraceHolder out;
  EXPECT_EQ(twice.BuildBoundaryTrace(nullptr, &out.t, true), ERR_OK);
}

// A part with a coordinate that is not a number, wherever it sits, makes the
// boundary refuse both of its traces: nothing is handed out, so a damaged
// record never becomes a toolpath.
TEST(FeatureBoundary, PartsWithCoordinatesThatAreNotNumbersAreRefused) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // The parts are given as sound points. The damage is put into one coordinate afterwards, so the
  // same boundary can be tried before and after.
  struct Case {
    const char* what;
    std::vector<std::vector<P>> parts;  // kinds 1, 4, 1, ... in turn
    int damaged;                        // the part whose vertex is damaged
    int vertex;
    int coordinate;  // 0 x, 1 y, 2 z
    double value;
  };
  const std::vector<P> closed{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  // The wall and the open side meet at (10,10) and at (0,0), so the undamaged pair builds a closed
  // boundary.
  const std::vector<P> wall{{0, 0}, {10, 0}, {10, 10}}, open{{10, 10}, {0, 10}, {0, 0}};
  const std::vector<P> arcWall{{0, 0}, {5, -2, TRACE_VF_ARC}, {10, 0}, {10, 10}};
  const Case cases[] = {
      {"a closed pocket part with a NaN x", {closed}, 0, 1, 0, nan},
      {"a closed part with an infinite y", {closed}, 0, 2, 1, inf},
      {"a closed part with a NaN z", {closed}, 0, 0, 2, nan},
      {"a wall part with a NaN x", {wall, open}, 0, 1, 0, nan},
      {"an open side with a NaN y", {wall, open}, 1, 1, 1, nan},
      {"an arc point that is not a number", {arcWall, open}, 0, 1, 0, nan},
      {"an open part beside a sound closed one", {closed, {{50, 50}, {60, 50}}}, 1, 1, 1, nan},
  };
  // Identity axes with a moved origin. This sends the same data through the frame path, which has
  // to refuse it as well.
  const CvFrame_t shifted{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPocketFeatureBoundary b;
    for (size_t i = 0; i < c.parts.size(); ++i) b.AddPart(Part(c.parts[i], i % 2 == 0 ? 1 : 4));
    // Sound, every query answers.
    for (bool mark : {false, true}) {
      TraceHolder out;
      // Shows that the parts are good before the damage, so the refusals further down can only
      // come from the one changed value.
      EXPECT_EQ(b.BuildBoundaryTrace(nullptr, &out.t, mark), ERR_OK) << mark;
    }
    // Steps to the chosen vertex inside the boundary's own trace and writes there, so the part
    // changes in place.
    RingNode_t* n = RingFirstNode(b.parts[static_cast<size_t>(c.damaged)]->trace);
    for (int i = 0; i < c.vertex; ++i) n = RingNodeNext(n);
    TraceVertex_t* v = TraceNodeVertex(n);
    (c.coordinate == 0 ? v->x : c.coordinate == 1 ? v->y : v->z) = c.value;
    // The cast gives both entries the same pointer type. A bare nullptr beside a frame pointer
    // would leave the list without a single element type.
    for (const CvFrame_t* frame : {static_cast<const CvFrame_t*>(nullptr), &shifted}) {
      for (bool mark : {false, true}) {
        Trace_t* out = nullptr;
        EXPECT_EQ(b.BuildBoundaryTrace(frame, &out, mark), ERR_BAD_ARG) << mark;
        EXPECT_EQ(out, nullptr);
      }
      TraceListNode_t* list = nullptr;
      // GetClass1Traces leaves kind 4 parts out of its result, yet it refuses the boundary even
      // when the damaged part is one of those, as in the open side case. The check therefore
      // covers more than the parts it would return.
      EXPECT_EQ(b.GetClass1Traces(frame, &list), ERR_BAD_ARG);
      EXPECT_EQ(list, nullptr);
    }
  }
}

}  // namespace
