// Offset loops with their leftover passes judged by Clipper: the tool's discs
// swept along every loop and every leftover pass of the pass tree cover the
// tool-centre region grown by the tool's radius (less the tolerance), on
// pockets whose loops meet islands or are rounded at their corners, where
// the loops the step keeps run apart from the plain offsets.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/clipper_util.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kChord = kTol / 4;

// The path the tool's centre follows along the trace: its flattened points,
// or the single point of a leftover cut from one place.
ClipperLib::Path CentrePath(const Trace_t* t) {
  ClipperLib::Path p = ClipperPathOf(kChord, t);
  if (p.empty()) {
    const Vec3_t v = TraceVertexPos(TraceFirstVertex(t));
    p.push_back(ClipperPoint(v.x, v.y));
  }
  return p;
}

// Every loop of the pass tree and every pass hung on a loop, added to the
// sweep; *leftovers counts the leftover passes.
void AddTree(const TraceNestNode_t* ring, ClipperLib::ClipperOffset* sweep, int* leftovers) {
  std::vector<const TraceNestNode_t*> stack{ring};
  while (!stack.empty()) {
    const TraceNestNode_t* r = stack.back();
    stack.pop_back();
    if (r == nullptr) continue;
    const TraceNestNode_t* n = r;
    do {
      if (n->boundary != nullptr && n->boundary->nodes != nullptr)
        sweep->AddPath(CentrePath(n->boundary), ClipperLib::jtRound, ClipperLib::etClosedLine);
      if (n->traceList != nullptr) {
        const TraceListNode_t* p = n->traceList;
        do {
          if (p->trace != nullptr && p->trace->nodes != nullptr) {
            const ClipperLib::Path c = CentrePath(p->trace);
            sweep->AddPath(c, ClipperLib::jtRound, c.size() > 2 ? ClipperLib::etClosedLine : ClipperLib::etOpenRound);
            if (p->segmentCode == PATH_SEG_LEFTOVER) ++*leftovers;
          }
          p = TraceListNext(p);
        } while (p != n->traceList);
      }
      stack.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != r);
  }
}

struct CoverCase {
  const char* name;
  double r, stepover;
  std::vector<std::vector<double>> islands;  // round islands: x, y, radius
  double cornerRadius = 0;                   // 0: loops not rounded
};

TEST(PocketLeftoverCoverage, LoopsAndLeftoversCoverWhatTheToolReaches) {
  // The offsets run through the islands they meet; the loops follow the
  // islands' outlines instead, farther from the loop before.
  const CoverCase cases[] = {
      {"island near the wall", 2, 3.5, {{9.3, 8.1, 3.2}}},
      {"island near the wall, small stepover", 2, 2.6, {{7.7, 6.4, 2.5}}},
      {"islands near each other", 2, 3.2, {{12, 12, 3}, {19.5, 13.1, 2.6}, {15.2, 20.4, 2.2}}},
      {"islands closer than the tool", 2.5, 4.2, {{10, 15, 3}, {16.6, 15.4, 3}, {23.1, 14.2, 3}, {30, 15.8, 2.4}}},
      // Rounded loops cut less in their corners than the sharp offsets.
      {"rounded loops, stepover 1.5 r", 2, 3, {}, 4},
      {"rounded loops, stepover 1.8 r", 2, 3.6, {}, 2},
  };
  for (const CoverCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Trace_t*> outlines{pocketshapes::Rectangle(0, 0, 40, 30)};
    for (const std::vector<double>& i : k.islands) outlines.push_back(pocketshapes::ClockwiseCircle(i[0], i[1], i[2]));
    NestRegion region(outlines);
    TraceNestNode_t* tree = nullptr;
    const double* corner = k.cornerRadius > 0 ? &k.cornerRadius : nullptr;
    ASSERT_EQ(TracePocketingOffsetRegion(1, 1, k.r, 1, 0, k.stepover, kTol, nullptr, corner, region.nest,
                                         region.nest->children, &tree),
              ERR_OK);
    ClipperLib::ClipperOffset sweep;
    sweep.ArcTolerance = kChord * kClipperScale;
    int leftovers = 0;
    AddTree(tree, &sweep, &leftovers);
    ClipperLib::Paths swept;
    sweep.Execute(swept, k.r * kClipperScale);
    // What the tool reaches from the first loop in: the rounding takes the
    // outline's own corners off by design.
    ClipperLib::Paths outline = pocketjudge::RegionPaths(region.nest, kChord);
    outline[0] = ClipperPathOf(kChord, tree->boundary);
    if (!ClipperLib::Orientation(outline[0])) ClipperLib::ReversePath(outline[0]);
    const ClipperLib::Paths required = pocketjudge::Offset(outline, k.r - 2 * kTol, kChord);
    const ClipperLib::Paths left = pocketjudge::Difference(required, swept);
    for (const ClipperLib::Path& p : left) {
      double x = 0, y = 0;
      pocketjudge::MeanPoint(p, &x, &y);
      ADD_FAILURE() << "left uncut: " << std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale)
                    << " at (" << x << ", " << y << "), " << leftovers << " leftover passes";
    }
    TraceNestFreeAll(&tree);
  }
}

}  // namespace
