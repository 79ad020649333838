// Turned parts for the turning tests and benchmarks: stepped-shaft outlines
// in the turning plane (x axial, y radial) drawn over the top from the face
// to the axis, with square shoulders, chamfers, fillets (quarter arcs) and
// grooves cut into the diameters, and traces built from vertex lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trace/trace.h"
#include "trace/tracenest.h"

inline TraceVertex_t ShaftVertex(double x, double y, int32_t flags = 0) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.flags = flags;
  return v;
}

inline Trace_t* TraceFromVertices(const std::vector<TraceVertex_t>& vs) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const TraceVertex_t& v : vs) EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  return t;
}

// What a random shaft is made of: how many diameters, their radii and
// lengths, and the grooves' widths and depths.
struct ShaftShape {
  int minSteps = 2;
  int maxSteps = 6;
  double minRadius = 3, maxRadius = 12;
  double minLength = 2, maxLength = 8;
  double minGroove = 0.4, maxGroove = 1.2;
  double minDepth = 0.3, maxDepth = 1.0;
  bool fillets = true;  // false: a fillet's place takes a square shoulder
};

// A stepped-shaft outline over the top from the face at (0, r0) to the axis:
// shoulders as straight steps, chamfers or fillets (quarter arcs), and
// grooves cut into the diameters.
inline std::vector<TraceVertex_t> ShaftOutline(std::mt19937& rng, const ShaftShape& shape = ShaftShape{}) {
  std::uniform_int_distribution<int> count(shape.minSteps, shape.maxSteps), kind(0, 3);
  std::uniform_real_distribution<double> radius(shape.minRadius, shape.maxRadius),
      length(shape.minLength, shape.maxLength), groove(shape.minGroove, shape.maxGroove),
      depth(shape.minDepth, shape.maxDepth);
  std::vector<TraceVertex_t> vs;
  double x = 0, r = radius(rng);
  vs.push_back(ShaftVertex(0, r));
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const double len = length(rng);
    if (kind(rng) == 0 && len > 3) {
      // A groove in the middle of the diameter.
      const double g = groove(rng), dd = std::min(depth(rng), r - 1);
      const double gx = x + len / 2 - g / 2;
      vs.push_back(ShaftVertex(gx, r));
      vs.push_back(ShaftVertex(gx, r - dd));
      vs.push_back(ShaftVertex(gx + g, r - dd));
      vs.push_back(ShaftVertex(gx + g, r));
    }
    x += len;
    vs.push_back(ShaftVertex(x, r));
    if (i + 1 == n) break;
    double next = radius(rng);
    if (std::fabs(next - r) < 0.5) next = r + (next > r ? 0.5 : -0.5);
    const double h = std::fabs(next - r);
    switch (kind(rng)) {
      case 0:  // chamfer
        x += h;
        vs.push_back(ShaftVertex(x, next));
        break;
      case 1: {  // fillet: a quarter arc about (x, next)
        if (!shape.fillets) {
          vs.push_back(ShaftVertex(x, next));
          break;
        }
        const double s = next > r ? -1.0 : 1.0;
        vs.push_back(ShaftVertex(x + h / std::sqrt(2.0), next + s * h / std::sqrt(2.0), TRACE_VF_ARC));
        x += h;
        vs.push_back(ShaftVertex(x, next));
        break;
      }
      default:  // square shoulder
        vs.push_back(ShaftVertex(x, next));
        break;
    }
    r = next;
  }
  vs.push_back(ShaftVertex(x, 0));
  return vs;
}

// The largest radius and the length of an outline.
inline void ShaftExtent(const std::vector<TraceVertex_t>& vs, double* length, double* radius) {
  *length = 0;
  *radius = 0;
  for (const TraceVertex_t& v : vs) {
    *length = std::max(*length, v.x);
    *radius = std::max(*radius, v.y);
  }
}

// A nest node over a region boundary it borrows, as the finishing pass takes
// its region.
struct BorrowedRegionNode {
  TraceNestNode_t* node = nullptr;
  explicit BorrowedRegionNode(Trace_t* boundary) {
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(TraceListAppend(boundary, &list), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list, &node), ERR_OK);
    list->trace = nullptr;
    TraceFreeList(&list);
  }
  ~BorrowedRegionNode() { TraceNestFree(&node); }
  BorrowedRegionNode(const BorrowedRegionNode&) = delete;
  BorrowedRegionNode& operator=(const BorrowedRegionNode&) = delete;
};

// The grooves GroovedShaftOutline may cut into a diameter: square grooves,
// dovetails (both walls leaning back under the diameter) and V notches.
struct GrooveKinds {
  bool square = true;
  bool dovetail = false;
  bool notch = false;
};

// A stepped shaft over the top from the face at (0, r0) to the axis, square
// shoulders up and down, each diameter carrying up to two grooves of the
// kinds asked for: square 0.8-2 wide, dovetails opening by 0.2-0.6 on each
// side below a mouth 1-2 wide, V notches 0.4-1.5 wide; 0.5-2 deep.
inline std::vector<TraceVertex_t> GroovedShaftOutline(std::mt19937& rng, const GrooveKinds& kinds) {
  auto uni = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::vector<int> allowed;
  if (kinds.square) allowed.push_back(0);
  if (kinds.dovetail) allowed.push_back(1);
  if (kinds.notch) allowed.push_back(2);
  std::vector<TraceVertex_t> vs;
  double x = 0, r = uni(5, 12);
  vs.push_back(ShaftVertex(0, r));
  const int steps = 2 + pick(4);
  for (int i = 0; i < steps; ++i) {
    const double len = uni(6, 12);
    const int grooves = allowed.empty() ? 0 : pick(3);
    const double pitch = len / (grooves + 1);
    // Each groove keeps 0.25 of the diameter on either side of it.
    const double room = pitch / 2 - 0.25;
    for (int g = 0; g < grooves; ++g) {
      const double centre = x + pitch * (g + 1);
      const double depth = std::min(uni(0.5, 2.0), r - 1);
      switch (allowed[pick(static_cast<int>(allowed.size()))]) {
        case 0: {
          const double w = std::min(uni(0.8, 2.0) / 2, room);
          vs.push_back(ShaftVertex(centre - w, r));
          vs.push_back(ShaftVertex(centre - w, r - depth));
          vs.push_back(ShaftVertex(centre + w, r - depth));
          vs.push_back(ShaftVertex(centre + w, r));
          break;
        }
        case 1: {
          const double lean = uni(0.2, 0.6), w = std::min(uni(1.0, 2.0) / 2, room - lean);
          vs.push_back(ShaftVertex(centre - w, r));
          vs.push_back(ShaftVertex(centre - w - lean, r - depth));
          vs.push_back(ShaftVertex(centre + w + lean, r - depth));
          vs.push_back(ShaftVertex(centre + w, r));
          break;
        }
        default: {
          const double w = std::min(uni(0.4, 1.5) / 2, room);
          vs.push_back(ShaftVertex(centre - w, r));
          vs.push_back(ShaftVertex(centre, r - depth));
          vs.push_back(ShaftVertex(centre + w, r));
          break;
        }
      }
    }
    x += len;
    vs.push_back(ShaftVertex(x, r));
    if (i + 1 == steps) break;
    double next = uni(5, 12);
    if (std::fabs(next - r) < 1.0) next = r + (next > r ? 1.0 : -1.0);
    vs.push_back(ShaftVertex(x, next));
    r = next;
  }
  vs.push_back(ShaftVertex(x, 0));
  return vs;
}
