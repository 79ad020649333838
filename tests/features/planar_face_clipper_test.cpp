// The planar face's outline and region judged by Clipper: random star faces
// with arcs whose boundary is a wall part and an open part, widened by open
// pockets, 3D pockets, slots open at one end and fillet or chamfer strips
// free on their upper side straddling the face edge, beside pockets, 3D
// pockets, slots and strips that must not widen it, with round islands inside (walled ones
// cut out of the region, open ones not). The outline is one closed
// counter-clockwise trace with the area of the outer contour of Clipper's
// union of the face and the widening outlines; the region's flat mesh has
// the area of that outline less the walled islands. The same union judges
// rectangular faces widened by outlines whose sides lie along the face's
// edges.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachChamferFeature.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "mesh/mesh.h"
#include "tests/support/clipper_util.h"
#include "tests/support/corner_shapes.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_area.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kFaceJudgeTolerance = 1e-3;

// The vertices of a trace from index `from` to `to` (inclusive) as a new
// open trace.
Trace_t* FaceJudgeSlice(const std::vector<TraceVertex_t>& vs, size_t from, size_t to) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = from; i <= to; ++i) EXPECT_EQ(TraceAddVertex(t, &vs[i]), ERR_OK);
  return t;
}

std::vector<TraceVertex_t> FaceJudgeVertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  RingNode_t* n = RingFirstNode(t);
  for (int i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) out.push_back(*TraceNodeVertex(n));
  return out;
}

// A closed axis-aligned rectangle centred at (cx, cy) at height z, with arc
// ends on its short sides when `rounded`.
Trace_t* FaceJudgeRect(double cx, double cy, double w, double h, double z, bool rounded) {
  std::vector<TraceVertex_t> vs;
  auto add = [&vs, z](double x, double y, int32_t flags) {
    TraceVertex_t v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.flags = flags;
    vs.push_back(v);
  };
  add(cx - w / 2, cy - h / 2, 0);
  add(cx + w / 2, cy - h / 2, 0);
  if (rounded) add(cx + w / 2 + h / 2, cy, TRACE_VF_ARC);
  add(cx + w / 2, cy + h / 2, 0);
  add(cx - w / 2, cy + h / 2, 0);
  if (rounded) add(cx - w / 2 - h / 2, cy, TRACE_VF_ARC);
  add(cx - w / 2, cy - h / 2, 0);
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const TraceVertex_t& v : vs) EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  return t;
}

double FaceJudgeArea(const ClipperLib::Paths& paths) {
  double a = 0;
  for (const ClipperLib::Path& p : paths) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

// A fillet or chamfer strip centred at (cx, cy): a wandering open edge with
// shallow arcs along +X at z -1 and the same edge moved up in Y by `gap` at
// z 2, cut into parts of random directions; one part carries the upper-side
// flag when `blocked`. *plan is the strip's plan, built here from the edges
// (the lower run, then the upper one back), for the judge.
CMachCornerFeature* FaceJudgeStrip(std::mt19937& rng, double cx, double cy, bool fillet, bool blocked, Trace_t** plan) {
  std::uniform_int_distribution<int> corners(2, 4);
  std::uniform_real_distribution<double> gap(2, 5);
  cornertest::CornerStrip strip;
  strip.lower = cornertest::CornerOpenPolyline(rng, corners(rng));
  strip.upperDy = gap(rng);
  strip.height = 3;
  const double dx = cx - strip.lower.back().x / 2, dy = cy - strip.upperDy / 2;
  for (TraceVertex_t& v : strip.lower) {
    v.x += dx;
    v.y += dy;
  }
  std::vector<CMachCornerFeaturePart*> parts = cornertest::CornerParts(strip, 2, fillet, rng);
  for (CMachCornerFeaturePart* part : parts) {
    for (Trace_t* t : {part->lowerCurve, part->upperCurve}) {
      RingNode_t* n = RingFirstNode(t);
      for (int32_t i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) TraceNodeVertex(n)->z -= 1;
    }
  }
  if (blocked) parts[std::uniform_int_distribution<size_t>(0, parts.size() - 1)(rng)]->upperSideFlag = true;
  const size_t last = strip.lower.size() - 1;
  Trace_t* outline = cornertest::CornerRun(strip.lower, 0, last, 1, 0, 0, 2, false);
  Trace_t* upper = cornertest::CornerRun(strip.lower, 0, last, 1, 0, strip.upperDy, 2, true);
  const RingNode_t* n = RingFirstNode(upper);
  for (int32_t i = 0; i < RingCount(upper); ++i, n = RingNodeNext(n)) {
    EXPECT_EQ(TraceAddVertex(outline, TraceNodeVertex(n)), ERR_OK);
  }
  EXPECT_EQ(TraceAddVertex(outline, TraceFirstVertex(outline)), ERR_OK);
  RingDestroy(&upper);
  *plan = outline;
  const Vec3_t up{0, 0, 1};
  if (fillet) return new CMachFilletFeature(1, &parts, up, kMachCornerDefaultChainGap);
  return new CMachChamferFeature(&parts, up, kMachCornerDefaultChainGap);
}

// The outer contour of Clipper's union of the outlines, which must be one
// region. Sides that lie along each other on a turned face are apart or
// overlap by a unit of Clipper's grid: the union is taken of the outlines
// grown by a few units and shrunk back after.
void FaceJudgeUnionOuter(const ClipperLib::Paths& outlines, ClipperLib::Path* outer) {
  constexpr double kGridGap = 4;
  ClipperLib::ClipperOffset grow;
  grow.AddPaths(outlines, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths grown;
  grow.Execute(grown, kGridGap);
  ClipperLib::Paths united;
  ClipperLib::Clipper unite;
  unite.AddPaths(grown, ClipperLib::ptSubject, true);
  ASSERT_TRUE(unite.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero));
  ClipperLib::ClipperOffset shrink;
  shrink.AddPaths(united, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::PolyTree tree;
  shrink.Execute(tree, -kGridGap);
  ASSERT_EQ(tree.ChildCount(), 1);
  *outer = tree.Childs[0]->Contour;
}

// The face's outline is one closed counter-clockwise trace at the face's
// height whose area, and whose difference from the outer contour, lie
// within twice the tolerance along the contour.
void FaceJudgeOutline(CMachPlanarFaceFeature* face, const ClipperLib::Path& outer, double z) {
  const double expected = std::fabs(ClipperLib::Area(outer)) / (kClipperScale * kClipperScale);
  const double bound = 2 * kFaceJudgeTolerance * ClipperPathPerimeter(outer);
  TraceOwner outline;
  ASSERT_EQ(face->GetOutline(&outline.trace), ERR_OK);
  ASSERT_TRUE(TraceIsClosed(outline.trace));
  const ClipperLib::Path got = ClipperPathOf(kFaceJudgeTolerance, outline.trace);
  const double area = ClipperLib::Area(got) / (kClipperScale * kClipperScale);
  EXPECT_GT(area, 0.0);  // counter-clockwise
  EXPECT_NEAR(area, expected, bound);
  EXPECT_LE(ClipperXorArea({got}, {outer}), 2 * bound);
  for (const TraceVertex_t& v : FaceJudgeVertices(outline.trace)) ASSERT_NEAR(v.z, z, 1e-9);
}

TEST(PlanarFaceJudge, OutlineAndRegionAreasMatchClipper) {
  std::mt19937 rng(24680);
  const int cases = testsupport::JudgeCases(40);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    // The face: a star scaled to radii 20 to 40 at z = 2, its boundary split
    // into a wall part (kind 2) and an open part (kind 1) at a corner.
    Trace_t* star = RandomStarTrace(rng, RandomStarShape{4, 12, 0.5, 0.02, 0.15});
    RingNode_t* n = star->nodes;
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      v->x *= 4;
      v->y *= 4;
      v->z = 2;
      n = RingNodeNext(n);
    } while (n != star->nodes);
    const std::vector<TraceVertex_t> vs = FaceJudgeVertices(star);
    std::vector<size_t> corners;  // vertices that are not arc points, but the ends
    for (size_t i = 1; i + 1 < vs.size(); ++i) {
      if ((vs[i].flags & TRACE_VF_ARC) == 0) corners.push_back(i);
    }
    auto* boundary = new CPlanarFaceFeatureBoundary(kFaceJudgeTolerance, -1.0);
    const size_t split = corners[std::uniform_int_distribution<size_t>(0, corners.size() - 1)(rng)];
    auto* wall = new MachFeatureBoundaryPart;
    wall->trace = FaceJudgeSlice(vs, 0, split);
    wall->kind = 2;
    auto* open = new MachFeatureBoundaryPart;
    open->trace = FaceJudgeSlice(vs, split, vs.size() - 1);
    open->kind = 1;
    boundary->AddPart(wall);
    boundary->AddPart(open);
    ClipperLib::Paths widened{ClipperPathOf(kFaceJudgeTolerance, star)};
    RingDestroy(&star);
    const Vec3_t up{0, 0, 1};
    CMachPlanarFaceFeature face(boundary, up);

    // Sub-features at distinct corners of the star, straddling its edge.
    std::vector<size_t> free = corners;
    free.push_back(0);
    std::shuffle(free.begin(), free.end(), rng);
    const int subs = std::uniform_int_distribution<int>(1, static_cast<int>(std::min<size_t>(free.size(), 6)))(rng);
    std::uniform_real_distribution<double> size(3, 8);
    for (int s = 0; s < subs; ++s) {
      const TraceVertex_t& at = vs[free[static_cast<size_t>(s)]];
      const double w = size(rng), h = size(rng);
      const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
      const bool rounded = std::bernoulli_distribution(0.5)(rng);
      if (kind == 4) {
        // A slot along X over the corner: it widens the face when open at
        // exactly one end.
        const bool startFlag = std::bernoulli_distribution(0.5)(rng);
        const bool endFlag = std::bernoulli_distribution(0.5)(rng);
        Trace_t* rect = FaceJudgeRect(at.x, at.y, w, h, 2.0, rounded);
        if (startFlag != endFlag) widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
        Trace_t* centre = nullptr;
        ASSERT_EQ(TraceCreate(&centre), ERR_OK);
        for (double x : {at.x - w / 2, at.x + w / 2}) {
          TraceVertex_t v{};
          v.x = x;
          v.y = at.y;
          v.z = 2.0;
          ASSERT_EQ(TraceAddVertex(centre, &v), ERR_OK);
        }
        face.AddSubFeature(new CMachPrismaticSlotFeature(up, centre,
                                                         new CSlotFeatureBoundary(kFaceJudgeTolerance, -1.0, rect, 2),
                                                         h, 2.0, 0.0, startFlag, endFlag));
        continue;
      }
      if (kind == 5) {
        // A fillet or chamfer strip over the corner: it widens the face
        // unless a part has its upper-side flag.
        const bool blocked = std::bernoulli_distribution(0.3)(rng);
        Trace_t* plan = nullptr;
        CMachCornerFeature* strip = FaceJudgeStrip(rng, at.x, at.y, std::bernoulli_distribution(0.5)(rng), blocked, &plan);
        face.AddSubFeature(strip);
        if (!blocked) widened.push_back(ClipperPathOf(kFaceJudgeTolerance, plan));
        RingDestroy(&plan);
        continue;
      }
      Trace_t* rect = FaceJudgeRect(at.x, at.y, w, h, kind < 2 ? 2.0 : -3.0, rounded);
      if (kind == 0 || kind == 1) {
        // A pocket: wholly open (kind 4) widens the face, a wall (kind 1) does not.
        auto* pb = new CPocketFeatureBoundary(kFaceJudgeTolerance, -1.0, rect, kind == 0 ? 4 : 1);
        face.AddSubFeature(new CMachPrismaticPocketFeature(pb, 4.0, up));
        if (kind == 0) widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
      } else {
        // A 3D pocket below the face: its opening widens it when marked.
        if (kind == 2) widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
        face.AddSubFeature(new CMach3DPocketFeature(rect, nullptr, &up, kind == 2));
      }
    }
    // Round islands near the centre, disjoint: walled (kind 2) or open (kind 1).
    ClipperLib::Paths holes;
    const int islandCount = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < islandCount; ++i) {
      const double a = 2 * M_PI * i / 3;
      Trace_t* circle = TwoArcCircleTrace(8 * std::cos(a), 8 * std::sin(a), 2.5, 2.0);
      const bool walled = std::bernoulli_distribution(0.6)(rng);
      if (walled) holes.push_back(ClipperPathOf(kFaceJudgeTolerance, circle));
      ASSERT_EQ(face.AddIsland(new CPlanarFaceFeatureBoundary(kFaceJudgeTolerance, -1.0, circle, walled ? 2 : 1)),
                ERR_OK);
    }

    ClipperLib::Path outer;
    ASSERT_NO_FATAL_FAILURE(FaceJudgeUnionOuter(widened, &outer));
    const double bound = 2 * kFaceJudgeTolerance * ClipperPathPerimeter(outer);
    ASSERT_NO_FATAL_FAILURE(FaceJudgeOutline(&face, outer, 2.0));

    // The region: the outline less the walled islands.
    ClipperLib::Clipper cut;
    cut.AddPath(outer, ClipperLib::ptSubject, true);
    cut.AddPaths(holes, ClipperLib::ptClip, true);
    ClipperLib::Paths region;
    ASSERT_TRUE(cut.Execute(ClipperLib::ctDifference, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero));
    const Mesh_t* mesh = face.GetBodyMesh(kFaceJudgeTolerance);
    ASSERT_NE(mesh, nullptr);
    double holePerimeter = 0;
    for (const ClipperLib::Path& h : holes) holePerimeter += ClipperPathPerimeter(h);
    EXPECT_NEAR(meshtest::VisibleArea(mesh), FaceJudgeArea(region),
                bound + 2 * kFaceJudgeTolerance * holePerimeter);
    ASSERT_NE(face.regionTraces, nullptr);
  }
}

// A rectangular face turned about its corner, and sub-features whose sides
// lie along its edges' lines: pockets, 3D pockets and slots inside or
// outside an edge, chamfer strips outside it, over part of the edge, past
// one of its ends or from a corner (flush with both edges there). Half the
// faces are square to the axes at whole and half millimetres, so that the
// sides overlap exactly; the others are turned, so that they overlap within
// rounding.
struct FlushFace {
  double x0, y0, w, h, angle;
  // The point at `s` along edge e (counter-clockwise from the first corner)
  // and `n` in from it, at height z.
  Vec3_t At(int e, double s, double n, double z) const {
    const double lx[4] = {0, w, w, 0}, ly[4] = {0, 0, h, h};
    const double dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    const double px = lx[e] + s * dx[e] - n * dy[e], py = ly[e] + s * dy[e] + n * dx[e];
    const double c = std::cos(angle), sn = std::sin(angle);
    return Vec3_t{x0 + c * px - sn * py, y0 + sn * px + c * py, z};
  }
  double Length(int e) const { return e % 2 == 0 ? w : h; }
};

// The rectangle [s0, s1] x [n0, n1] in edge e's terms, counter-clockwise and
// closed, at height z.
Trace_t* FlushRect(const FlushFace& f, int e, double s0, double s1, double n0, double n1, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double corners[5][2] = {{s0, n0}, {s1, n0}, {s1, n1}, {s0, n1}, {s0, n0}};
  for (const auto& c : corners) {
    TraceVertex_t v{};
    const Vec3_t p = f.At(e, c[0], c[1], z);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

Trace_t* FlushLine(const FlushFace& f, int e, double s0, double s1, double n, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (double s : {s0, s1}) {
    TraceVertex_t v{};
    const Vec3_t p = f.At(e, s, n, z);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

TEST(PlanarFaceJudge, OutlinesFlushWithTheFaceEdgesMatchClipper) {
  std::mt19937 rng(13579);
  const int cases = testsupport::JudgeCases(64);
  const Vec3_t up{0, 0, 1};
  std::uniform_int_distribution<int> halves(60, 240);
  std::uniform_real_distribution<double> turn(0, 2 * M_PI), place(-50, 50);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const bool square = c % 2 == 0;
    const FlushFace f{square ? std::round(place(rng)) : place(rng), square ? std::round(place(rng)) : place(rng),
                      halves(rng) / 2.0, halves(rng) / 2.0, square ? 0.0 : turn(rng)};
    CMachPlanarFaceFeature face(
        new CPlanarFaceFeatureBoundary(kFaceJudgeTolerance, -1.0, FlushRect(f, 0, 0, f.w, 0, f.h, 2.0), 2), up);
    ClipperLib::Paths widened{ClipperPathOf(kFaceJudgeTolerance, face.boundary->parts[0]->trace)};
    const int subs = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int k = 0; k < subs; ++k) {
      const int e = std::uniform_int_distribution<int>(0, 3)(rng);
      const double len = f.Length(e);
      // Along the edge: from a corner, over its middle or past an end.
      std::uniform_int_distribution<int> at(2, static_cast<int>(len));  // whole millimetres
      double s0 = at(rng) / 2.0, s1 = s0 + std::uniform_int_distribution<int>(4, 40)(rng) / 2.0;
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: s0 = 0; break;                  // from the first corner
        case 1: s0 = -s1 / 2; break;            // past the first end
        case 2: s1 = std::max(s1, len); break;  // to or past the last end
        default: break;
      }
      const double d = std::uniform_int_distribution<int>(2, 20)(rng) / 2.0;
      const bool outside = std::bernoulli_distribution(0.6)(rng);
      const double n0 = outside ? -d : 0.0, n1 = outside ? 0.0 : d;
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: {  // an open pocket
          Trace_t* rect = FlushRect(f, e, s0, s1, n0, n1, 2.0);
          widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
          face.AddSubFeature(new CMachPrismaticPocketFeature(
              new CPocketFeatureBoundary(kFaceJudgeTolerance, -1.0, rect, 4), 4.0, up));
          break;
        }
        case 1: {  // a 3D pocket that widens the face
          Trace_t* rect = FlushRect(f, e, s0, s1, n0, n1, -3.0);
          widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
          face.AddSubFeature(new CMach3DPocketFeature(rect, nullptr, &up, true));
          break;
        }
        case 2: {  // a slot along the edge, open at one end
          Trace_t* rect = FlushRect(f, e, s0, s1, n0, n1, 2.0);
          widened.push_back(ClipperPathOf(kFaceJudgeTolerance, rect));
          const bool atStart = std::bernoulli_distribution(0.5)(rng);
          face.AddSubFeature(new CMachPrismaticSlotFeature(
              up, FlushLine(f, e, s0, s1, (n0 + n1) / 2, 2.0), new CSlotFeatureBoundary(kFaceJudgeTolerance, -1.0, rect, 2),
              d, 2.0, 0.0, atStart, !atStart));
          break;
        }
        default: {  // a chamfer from the edge out and down
          Trace_t* plan = FlushRect(f, e, s0, s1, -d, 0, 2.0);
          widened.push_back(ClipperPathOf(kFaceJudgeTolerance, plan));
          RingDestroy(&plan);
          Trace_t* upper = FlushLine(f, e, s0, s1, 0, 2.0);
          Trace_t* lower = FlushLine(f, e, s0, s1, -d, 0.0);
          const Vec3_t top = f.At(e, s0, 0, 2.0), foot = f.At(e, s0, -d, 0.0);
          std::vector<CMachCornerFeaturePart*> parts{
              new CMachChamferFeaturePart(lower, false, upper, false, nullptr, nullptr, {}, top, foot)};
          face.AddSubFeature(new CMachChamferFeature(&parts, up, kMachCornerDefaultChainGap));
          break;
        }
      }
    }
    ClipperLib::Path outer;
    ASSERT_NO_FATAL_FAILURE(FaceJudgeUnionOuter(widened, &outer));
    ASSERT_NO_FATAL_FAILURE(FaceJudgeOutline(&face, outer, 2.0));
  }
}

}  // namespace
