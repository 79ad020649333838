// Bad input to the region operations: traces of one vertex, repeated
// vertices, zero-length segments, arcs through three collinear points,
// non-finite coordinates, and absurd numbers. Each call either succeeds or
// returns an error code; none crashes, hangs or leaks (the sanitizers judge).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHRamp.h"
#include "regions/TAHOffset.h"
#include "regions/TRACERound.h"
#include "regions/TRACESort.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

constexpr double kTol = 0.01;
// Ordered comparisons with NaN are false, so a guard written as r <= 0 lets it through; that is
// why it stands beside 0 and -1 in the value lists below.
const double kNaN = std::nan("");

// The bad shapes, each as a fresh trace.
std::vector<Trace_t*> BadTraces() {
  // The caller owns the traces and must free them or hand them to a list. The order matters when
  // reading a failure: SCOPED_TRACE(i) prints the index here, so 0 is the single vertex, 4 the
  // collinear arc, 5 the NaN and 6 the huge triangle.
  std::vector<Trace_t*> out;
  out.push_back(PolylineTrace({{1, 1, 0}}));
  out.push_back(PolylineTrace({{1, 1, 0}, {1, 1, 0}}));
  out.push_back(PolylineTrace({{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 0, 0}}));
  // Goes out and straight back: closed, with segments of real length, yet it encloses no area.
  out.push_back(PolylineTrace({{0, 0, 0}, {4, 0, 0}, {0, 0, 0}}));
  // An arc whose three points are collinear, closed back.
  Trace_t* arc = PolylineTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}});
  // The flag sits on the second vertex, so the arc runs (0,0), (1,0), (2,0). No finite circle
  // passes through these three points.
  TraceNodeVertex(RingNodeNext(arc->nodes))->flags = TRACE_VF_ARC;
  out.push_back(arc);
  out.push_back(PolylineTrace({{0, 0, 0}, {kNaN, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 0, 0}}));
  // 1e300 is finite and passes an isfinite test, but its square overflows a double to infinity, so
  // lengths and areas break later than they do with NaN.
  out.push_back(PolylineTrace({{0, 0, 0}, {1e300, 0, 0}, {1e300, 1e300, 0}, {0, 0, 0}}));
  return out;
}

void FreeAll(std::vector<Trace_t*>* traces) {
  for (Trace_t*& t : *traces) RingDestroy(&t);
}

// Accepts success or a negative code; a positive value fails. Only the code is judged, not the
// geometry handed out.
bool Sane(ErrorKind e) { return e == ERR_OK || e < 0; }

TEST(RegionOpsBadInput, RoundingAndSmoothing) {
  std::vector<Trace_t*> bad = BadTraces();
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    Trace_t* good = SquareTrace(0, 0, 10, 10);
    // The last radius, 1.0, is an ordinary one, leaving the trace as the only bad argument.
    for (double r : {0.0, -1.0, kNaN, 1e300, 1.0}) {
      Trace_t* copy = nullptr;
      // Corner rounding has no output parameter and works on the trace it is given, so each radius
      // gets a fresh copy and bad[i] stays as it was built.
      ASSERT_EQ(TraceCopy(bad[i], &copy), ERR_OK);
      EXPECT_TRUE(Sane(TraceRoundCorners(kTol, r, &r, 0.01, 3.14, copy)));
      RingDestroy(&copy);
      Trace_t* fillet = nullptr;
      EXPECT_TRUE(Sane(TraceRoundFilletByOffsets(kTol, bad[i], good, r, &fillet)));
      // Destroyed whatever the code was, so a trace handed out along with an error does not show
      // up as a leak of the test.
      RingDestroy(&fillet);
      EXPECT_TRUE(Sane(TraceRoundFilletByOffsets(kTol, good, bad[i], r, &fillet)));
      RingDestroy(&fillet);
      Trace_t* link = nullptr;
      EXPECT_TRUE(Sane(TraceRoundLink(r, good, good, bad[i], &link)));
      RingDestroy(&link);
      TraceListNode_t* list = nullptr;
      ASSERT_EQ(TraceCopy(bad[i], &copy), ERR_OK);
      // From here the list holds the copy, and TraceFreeList releases it.
      ASSERT_EQ(TraceListAppend(copy, &list), ERR_OK);
      EXPECT_TRUE(Sane(TraceRoundRing(kTol, r, nullptr, &list)));
      // Runs on whatever the rounding left in the list, even after an error, so a failed
      // TraceRoundRing must still leave a list that can be walked and freed.
      EXPECT_TRUE(Sane(TraceSmoothByOffsets(kTol, r, list)));
      TraceFreeList(&list);
    }
    Trace_t* arcPiece = PolylineTrace({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    Trace_t* a = nullptr;
    Trace_t* b = nullptr;
    EXPECT_TRUE(Sane(TraceRoundTrimToFillet(bad[i], good, arcPiece, &a, &b)));
    RingDestroy(&a);
    RingDestroy(&b);
    RingDestroy(&arcPiece);
    RingDestroy(&good);
  }
  FreeAll(&bad);
}

TEST(RegionOpsBadInput, RampsAndNearestRegion) {
  std::vector<Trace_t*> bad = BadTraces();
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const Vec3_t start{1, 1, 0};
    for (double l : {0.0, -1.0, kNaN, 1e300, 5.0}) {
      // Five values by four make 20 calls for each trace; only 5.0 with 0.5 pairs two ordinary
      // numbers.
      for (double a : {0.0, kNaN, 0.5, 1e300}) {
        Trace_t* ramp = nullptr;
        EXPECT_TRUE(Sane(TahCutPatternRampAlongContour(kTol, 100, &start, bad[i], 1, l, a, &ramp)));
        RingDestroy(&ramp);
      }
    }
    Trace_t* copy = nullptr;
    ASSERT_EQ(TraceCopy(bad[i], &copy), ERR_OK);
    EXPECT_TRUE(Sane(TahCutPatternCloseLoop(kTol, copy)));
    RingDestroy(&copy);
  }
  // The nearest region among nodes with bad traces.
  OwnedTraceList l;
  for (Trace_t* t : bad) ASSERT_EQ(TraceListAppend(t, &l.l), ERR_OK);
  // The list has taken the traces over. Clearing drops the bare pointers without freeing them,
  // which is why this test does not end with FreeAll.
  bad.clear();
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(l.l, &ring), ERR_OK);
  TraceNestNode_t* out = nullptr;
  const Vec3_t p{3, 3, 0};
  // Stricter than the other checks: an error code is not accepted, and a node must come back
  // although some candidates have NaN or huge coordinates.
  EXPECT_EQ(TahCutPatternNearestRegion(&p, ring, TraceNestNext(ring), &out), ERR_OK);
  EXPECT_NE(out, nullptr);
  TraceNestFree(&ring);
}

TEST(RegionOpsBadInput, OffsetLoopsAndRampsOfBadRegions) {
  std::vector<Trace_t*> bad = BadTraces();
  MillSize s;
  s.diameter = 2;
  MToolPtr tool = MakeMill(s);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    OwnedTraceList l;
    // Appended first, so the square becomes the head of the nest ring and the bad trace the node
    // after it.
    ASSERT_EQ(TraceListAppend(SquareTrace(-20, -20, 20, 20), &l.l), ERR_OK);
    Trace_t* copy = nullptr;
    ASSERT_EQ(TraceCopy(bad[i], &copy), ERR_OK);
    ASSERT_EQ(TraceListAppend(copy, &l.l), ERR_OK);
    TraceNestNode_t* ring = nullptr;
    ASSERT_EQ(TraceNestFromList(l.l, &ring), ERR_OK);
    // The bad trace as the island of the square, and as a region of its own.
    TraceNestNode_t* second = TraceNestNext(ring);
    for (TraceNestNode_t* region : {ring, second}) {
      // The nest is never built into a tree here; the island relation exists only through this
      // argument. The bad trace, taken as the region, gets no islands.
      TraceNestNode_t* islands = region == ring ? second : nullptr;
      for (int32_t mode : {0, 1}) {
        TraceListNode_t* loops = nullptr;
        EXPECT_TRUE(Sane(TahOffsetRegion(mode, 0, kTol, 0.2, kTol, 0, 0, tool.get(), region, islands, nullptr,
                                         &loops)));
        TraceFreeList(&loops);
      }
      TraceListNode_t* loops = nullptr;
      EXPECT_TRUE(Sane(TahOffsetRegionFixed(kTol, 1.0, region, islands, &loops)));
      TraceFreeList(&loops);
      Trace_t* ramp = nullptr;
      EXPECT_TRUE(Sane(TahOffsetLinearRamp(region, 100, bad[i], 2, 1, 0.5, &ramp)));
      RingDestroy(&ramp);
      EXPECT_TRUE(Sane(TahOffsetHelixRamp(kTol, 0, region, 100, bad[i], 2, 0.5, 1, &ramp)));
      RingDestroy(&ramp);
      EXPECT_TRUE(Sane(TahOffsetContourRamp(kTol, 1, region, 100, 1, bad[i], 50, 0.2, &ramp)));
      RingDestroy(&ramp);
    }
    // Ramp entries and link smoothing over a group whose passes are bad.
    TraceListNode_t* passes = nullptr;
    for (int k = 0; k < 3; ++k) {
      Trace_t* p = nullptr;
      ASSERT_EQ(TraceCopy(bad[i], &p), ERR_OK);
      ASSERT_EQ(TraceListAppend(p, &passes), ERR_OK);
    }
    // The middle one of the three passes becomes a transition, so the group reads pass, link,
    // pass.
    TraceListNext(passes)->segmentCode = PATH_SEG_TRANSITION;
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    // The lists are circular: a lone group must point to itself both ways, or a walk over the
    // groups would run into null.
    group->next = group->prev = group;
    group->traces = passes;
    ring->traceLists = group;
    // The four calls work in turn on the same group, each on what the one before left, whether
    // that one succeeded or not.
    EXPECT_TRUE(Sane(TahOffsetRampEntries(kTol, 0, 100, 1, 0, 2, 0.3, 2, 1, ring)));
    EXPECT_TRUE(Sane(TahOffsetRampEntries(kTol, 0, 100, 1, TAH_ENTRY_HELIX, 2, 0.3, 2, 1, ring)));
    EXPECT_TRUE(Sane(TraceRoundRegionTree(nullptr, 0, 1.0, ring)));
    EXPECT_TRUE(Sane(TraceRoundPasses(nullptr, 1, kTol, 2.0, 1.0, ring)));
    // Freed through the ring, not through group, because the calls were given only the ring and
    // may have changed its head.
    TraceListListFree(&ring->traceLists);
    TraceNestFree(&ring);
  }
  FreeAll(&bad);
}

TEST(RegionOpsBadInput, SortingBadTraces) {
  std::vector<Trace_t*> bad = BadTraces();
  for (int32_t packed : {1, 2, 0x11, 0x12, 0x21, 0x22}) {
    for (double angle : {0.0, kNaN, 1e300, -720.0}) {
      OwnedTraceList l;
      // Sorting changes the list in place, so each of the 24 combinations starts from new copies
      // in the original order.
      for (Trace_t* t : bad) {
        Trace_t* copy = nullptr;
        ASSERT_EQ(TraceCopy(t, &copy), ERR_OK);
        ASSERT_EQ(TraceListAppend(copy, &l.l), ERR_OK);
      }
      TraceSortOptions o{};
      o.angle = angle;
      o.packedOptions = packed;
      o.corner = 3;
      EXPECT_TRUE(Sane(TraceSort(&o, &l.l)));
      int n = 0;
      for (const TraceListNode_t* p = l.l; p != nullptr;) {
        ++n;
        p = TraceListNext(p);
        if (p == l.l) break;
      }
      // Seven traces in, seven out, also when the sort reports an error: it may reorder the list
      // but not drop or duplicate a node.
      EXPECT_EQ(n, static_cast<int>(bad.size()));
    }
  }
  FreeAll(&bad);
}

}  // namespace
