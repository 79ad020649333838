// The passes of a pattern read back for the spiral, radial and pocketing
// tests: the passes of a region's groups in order with their codes, the
// holes a pattern added to a region's nest freed, and the region grown or
// shrunk as Clipper paths for the judges (tests/support/pocket_judge.h).
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "tests/support/clipper_util.h"
#include "tests/support/flat_points.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace patternpasses {

inline PointRun FlatPoints(double chord, const Trace_t* t);

// A pass: its code, its group's index, its vertices and its points
// flattened at kFlatChord (arcs followed).
constexpr double kFlatChord = 1e-3;
struct Pass {
  int32_t code;
  int group;
  PointRun points;
  PointRun flat;
};

// Every pass of the group list, groups and passes in order.
inline std::vector<Pass> PassesOf(const TraceListListNode_t* groups) {
  std::vector<Pass> out;
  if (groups == nullptr) return out;
  const TraceListListNode_t* g = groups;
  int index = 0;
  do {
    const TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        out.push_back(Pass{p->segmentCode, index, TracePoints(p->trace), FlatPoints(kFlatChord, p->trace)});
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    ++index;
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return out;
}

// The pass nodes themselves, groups and passes in order.
inline std::vector<const TraceListNode_t*> PassNodes(const TraceListListNode_t* groups) {
  std::vector<const TraceListNode_t*> out;
  if (groups == nullptr) return out;
  const TraceListListNode_t* g = groups;
  do {
    const TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        out.push_back(p);
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return out;
}

inline int GroupCount(const TraceListListNode_t* groups) {
  int n = 0;
  if (groups == nullptr) return 0;
  const TraceListListNode_t* g = groups;
  do {
    ++n;
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return n;
}

// The holes of the region (and of the regions inside its holes) whose
// boundary the list does not own: their traces freed, so that the nest's
// owner frees only nodes.
inline void FreeAddedHoles(TraceNestNode_t* region, const TraceListNode_t* owned) {
  auto ownedTrace = [&](const Trace_t* t) {
    if (owned == nullptr) return false;
    const TraceListNode_t* n = owned;
    do {
      if (n->trace == t) return true;
      n = TraceListNext(n);
    } while (n != owned);
    return false;
  };
  std::vector<TraceNestNode_t*> stack{region};
  while (!stack.empty()) {
    TraceNestNode_t* r = stack.back();
    stack.pop_back();
    if (r->children == nullptr) continue;
    TraceNestNode_t* h = r->children;
    do {
      if (h->boundary != nullptr && !ownedTrace(h->boundary)) RingDestroy(&h->boundary);
      if (h->children != nullptr) {
        TraceNestNode_t* in = h->children;
        do {
          stack.push_back(in);
          in = TraceNestNext(in);
        } while (in != h->children);
      }
      h = TraceNestNext(h);
    } while (h != r->children);
  }
}

// A polyline's points flattened at the chord (arcs followed).
inline PointRun FlatPoints(double chord, const Trace_t* t) {
  PointRun out;
  Array_t* pts = nullptr;
  EXPECT_EQ(testsupport::FlatPolylinePoints(chord, t, &pts), ERR_OK);
  for (int k = 0; k < ArrayCount(pts); ++k) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, k)));
  ArrayFree(pts);
  return out;
}

// The area the tool of radius r sweeps along the open polylines (round
// ends), as Clipper paths.
inline ClipperLib::Paths SweptArea(const std::vector<PointRun>& runs, double r, double chord) {
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = chord * kClipperScale;
  for (const PointRun& run : runs) {
    ClipperLib::Path path;
    for (const Vec3_t& p : run) path.push_back(ClipperPoint(p.x, p.y));
    if (path.size() == 1) path.push_back(path.front());
    o.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenRound);
  }
  ClipperLib::Paths out;
  o.Execute(out, r * kClipperScale);
  return out;
}

}  // namespace patternpasses
