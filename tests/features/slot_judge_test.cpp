// Slots judged by independent tools. Merged boundaries against
// Boost.Geometry's convex hull: random pairs of collinear pieces (random
// widths, gaps of 0 to 3 widths, either direction, rectangle and round-ended
// boundaries, some tilted out of XY) give the hull's area and corners. Closed
// prismatic slot meshes against admesh and the volume summed over their
// triangles (Clipper's area of the same outline polyline times the depth).
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <clipper.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSlotFeature.h"
#include "features/MachVSlotFeature.h"
#include "mesh/mesh.h"
#include "tests/support/clipper_util.h"
#include "tests/support/closed_mesh_judge.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_area.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/slot_shapes.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"

namespace {

namespace bg = boost::geometry;
using SlotBPoint = bg::model::d2::point_xy<double>;

// A frame whose Z is the axis, for tilted slots.
CvFrame_t SlotJudgeFrame(const Vec3_t& axis, const Vec3_t& origin) {
  CvFrame_t f{};
  f.origin = origin;
  Mat3FromZAxis(&axis, &f.axes);
  return f;
}

Vec3_t SlotInFrame(const CvFrame_t& f, double x, double y) { return geo::FromFrame(f, Vec3_t{x, y, 0}); }

std::vector<Vec3_t> SlotJudgePoints(const Trace_t* t) {
  std::vector<Vec3_t> out;
  const RingNode_t* n = RingFirstNode(t);
  for (int32_t i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) out.push_back(TraceVertexPos(TraceNodeVertex(n)));
  return out;
}

double SlotSegmentDistance(const SlotBPoint& p, const SlotBPoint& a, const SlotBPoint& b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / l2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.x() - a.x() - t * dx, p.y() - a.y() - t * dy);
}

TEST(SlotJudges, MergedBoundaryIsBoostsConvexHullOfBothPieces) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0, 1);
  const int cases = testsupport::JudgeCases(400);
  int merges = 0;
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    // A quarter of the pairs lie on a tilted plane.
    Vec3_t axis{0, 0, 1};
    if (c % 4 == 3) {
      axis = Vec3_t{unit(rng) - 0.5, unit(rng) - 0.5, 1.0};
      VecNormalize(&axis);
    }
    const double z = std::round(unit(rng) * 20 - 10);
    const CvFrame_t plane = SlotJudgeFrame(axis, Vec3_t{0, 0, z});
    const double angle = unit(rng) * 2 * M_PI;
    const double w = 0.2 + unit(rng) * 5;
    const double len1 = 1 + unit(rng) * 30, len2 = 1 + unit(rng) * 30;
    const double gap = c % 5 == 0 ? 0.0 : unit(rng) * 3 * w;
    const double x0 = unit(rng) * 100 - 50, y0 = unit(rng) * 100 - 50;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const Vec3_t a1 = SlotInFrame(plane, x0, y0);
    const Vec3_t b1 = SlotInFrame(plane, x0 + dx * len1, y0 + dy * len1);
    const Vec3_t a2 = SlotInFrame(plane, x0 + dx * (len1 + gap), y0 + dy * (len1 + gap));
    const Vec3_t b2 = SlotInFrame(plane, x0 + dx * (len1 + gap + len2), y0 + dy * (len1 + gap + len2));
    const bool round1 = unit(rng) < 0.5, round2 = unit(rng) < 0.5, flip1 = unit(rng) < 0.5, flip2 = unit(rng) < 0.5;
    auto boundaryOf = [&](const Vec3_t& a, const Vec3_t& b, bool round) {
      return slottest::SlotBoundaryOf(round ? slottest::SlotObround(a, b, w / 2, axis)
                                            : slottest::SlotRectangle(a, b, w / 2, axis));
    };
    auto s1 = std::make_unique<CMachVSlotFeature>(axis, flip1 ? slottest::SlotLine(b1, a1) : slottest::SlotLine(a1, b1),
                                                  boundaryOf(a1, b1, round1), w, 1.0, true, true);
    auto s2 = std::make_unique<CMachVSlotFeature>(axis, flip2 ? slottest::SlotLine(b2, a2) : slottest::SlotLine(a2, b2),
                                                  boundaryOf(a2, b2, round2), w, 1.0, true, true);
    // Boost's hull of both boundary traces' vertices, in the plane.
    bg::model::multi_point<SlotBPoint> points;
    for (CMachVSlotFeature* s : {s1.get(), s2.get()}) {
      TraceOwner t;
      ASSERT_EQ(s->GetBoundaryTrace(&plane, &t.trace, false), ERR_OK);
      for (const Vec3_t& p : SlotJudgePoints(t.trace)) bg::append(points, SlotBPoint(p.x, p.y));
    }
    bg::model::polygon<SlotBPoint> hull;
    bg::convex_hull(points, hull);
    const double hullArea = std::fabs(bg::area(hull));

    CSlotFeatureBoundary* merged = nullptr;
    ASSERT_EQ(s1->MergeBoundaries(s2.get(), &merged), ERR_OK);
    std::unique_ptr<CSlotFeatureBoundary> owned(merged);
    ASSERT_EQ(merged->parts.size(), 1u);
    EXPECT_EQ(merged->parts[0]->kind, 2);
    TraceOwner ours(nullptr);
    ASSERT_EQ(TraceCopy(merged->parts[0]->trace, &ours.trace), ERR_OK);
    TraceTransform(0, &plane, ours.trace);
    const std::vector<Vec3_t> got = SlotJudgePoints(ours.trace);
    double area = 0;
    for (size_t i = 0; i + 1 < got.size(); ++i) area += got[i].x * got[i + 1].y - got[i + 1].x * got[i].y;
    EXPECT_NEAR(area / 2, hullArea, 1e-9);
    const auto& ring = hull.outer();
    // Every corner of Boost's hull lies on ours (an inner corner of two
    // pieces of equal width lies on the hull's edge, and either side may keep
    // it after rounding), and each of ours on Boost's.
    for (const SlotBPoint& h : ring) {
      double best = INFINITY;
      for (size_t i = 0; i + 1 < got.size(); ++i) {
        best = std::fmin(best, SlotSegmentDistance(h, SlotBPoint(got[i].x, got[i].y),
                                                   SlotBPoint(got[i + 1].x, got[i + 1].y)));
      }
      EXPECT_LE(best, 1e-9);
    }
    for (const Vec3_t& p : got) {
      EXPECT_NEAR(p.z, 0, 1e-9);
      double best = INFINITY;
      for (size_t i = 0; i + 1 < ring.size(); ++i) {
        best = std::fmin(best, SlotSegmentDistance(SlotBPoint(p.x, p.y), ring[i], ring[i + 1]));
      }
      EXPECT_LE(best, 1e-9);
    }
    // The whole merge: a new slot of both lengths and the gap.
    CMachSlotFeature* slot = nullptr;
    ASSERT_EQ(s1->MergeWith(s2.get(), &slot), ERR_OK);
    ASSERT_NE(slot, nullptr);
    std::unique_ptr<CMachSlotFeature> whole(slot);
    Vec3_t start{}, vector{};
    ASSERT_EQ(slot->GetLine(&start, &vector), 1);
    EXPECT_NEAR(geo::Len(vector), len1 + gap + len2, 1e-9);
    ++merges;
  }
  EXPECT_EQ(merges, cases);
}

// ---- Closed prismatic slot meshes ------------------------------------------------------

constexpr double kSlotMeshChord = 1e-3;
// Half the spacing of single-precision numbers, relative to their size.
constexpr double kSlotFloatStep = 0x1p-24;

TEST(SlotJudges, ClosedPrismaticSlotMeshIsAWatertightSolidOfTheOutlineTimesTheDepth) {
  std::mt19937 rng(1215);
  std::uniform_real_distribution<double> unit(0, 1);
  testsupport::ScratchDir dir;
  const int cases = testsupport::JudgeCases(24);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const double angle = unit(rng) * 2 * M_PI;
    const double w = 0.5 + unit(rng) * 10, depth = 0.25 + unit(rng) * 8, len = 1 + unit(rng) * 40;
    const double z = std::round(unit(rng) * 10);
    const Vec3_t a{unit(rng) * 50, unit(rng) * 50, z};
    const Vec3_t b{a.x + std::cos(angle) * len, a.y + std::sin(angle) * len, z};
    const Vec3_t up{0, 0, 1};
    // Every other slot has a boundary with arc ends, given either way round;
    // the others use their rectangle.
    CSlotFeatureBoundary* boundary = nullptr;
    if (c % 2 == 1) {
      Trace_t* outline = slottest::SlotObround(a, b, w / 2, up);
      if (c % 4 == 3) RingReverse(outline);
      boundary = slottest::SlotBoundaryOf(outline);
    }
    CMachPrismaticSlotFeature slot(up, slottest::SlotLine(a, b), boundary, w, depth, 0, true, true);
    Mesh_t* mesh = nullptr;
    ASSERT_EQ(slot.BuildClosedMesh(kSlotMeshChord, &mesh), ERR_OK);
    ASSERT_NE(mesh, nullptr);
    const testsupport::ClosedMeshSolid s = testsupport::JudgeClosedMesh(mesh);
    EXPECT_GT(s.triangles, 0);
    EXPECT_EQ(s.unpaired, 0);
    EXPECT_EQ(s.repeated, 0);
    EXPECT_EQ(s.degenerate, 0);
    TraceOwner outline;
    ASSERT_EQ(slot.GetOutline(&outline.trace), ERR_OK);
    const ClipperLib::Path path = ClipperPathOf(kSlotMeshChord, outline.trace);
    const double area = std::fabs(ClipperLib::Area(path)) / (kClipperScale * kClipperScale);
    const double perimeter = ClipperPathPerimeter(path);
    // Clipper's grid, and the mesh's vertices kept in single precision
    // (half a unit in the last place at the largest coordinate).
    const double largest = std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)), std::fmax(std::fabs(b.x), std::fabs(b.y))) + w;
    EXPECT_NEAR(s.volume, area * depth, depth * perimeter * (1e-6 + largest * kSlotFloatStep));
    testsupport::ExpectAdmeshMendsNothing(mesh, dir.file("slot_" + std::to_string(c) + ".stl"));
    MeshFree(&mesh);
    // The walls alone: the outline's perimeter times the depth.
    const Mesh_t* walls = slot.GetBodyMesh(kSlotMeshChord);
    ASSERT_NE(walls, nullptr);
    EXPECT_NEAR(meshtest::VisibleArea(walls), perimeter * depth, depth * path.size() * 2e-6);
  }
}

}  // namespace
