// A stepped shaft roughed as a turning driver composes the steps: the open
// part profile offset by nose radius plus allowance to its material side,
// the nose-centre region between that offset and the stock grown by the
// nose radius, roughing lines along the axis at a depth of cut, and the
// lines merged where the link stays clear of the part offset by the nose
// radius. Clipper judges: no line nearer the part than the nose radius plus
// the allowance, no merged link nearer than the nose radius, and at every
// axial station the lowest line above the part within a depth of cut of
// Clipper's round-join offset of the part.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/error.h"
#include "base/tol.h"
#include "cls/MopRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnOffset.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegionOffset.h"
#include "turning/TurnStock.h"

namespace turn_shaft_roughing_clipper_test {
namespace {

struct RoughPt {
  double x, y;
};

std::vector<RoughPt> RoughFlat(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  std::vector<RoughPt> out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

double RoughSegDist(const RoughPt& p, const RoughPt& a, const RoughPt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double u = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

double RoughRunDist(const RoughPt& p, const std::vector<RoughPt>& run) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < run.size(); ++i) best = std::min(best, RoughSegDist(p, run[i], run[i + 1]));
  return best;
}

// The least distance from the part of any point along the polyline,
// sampled every 0.05 mm.
double RoughLeastClearance(const std::vector<RoughPt>& poly, const std::vector<RoughPt>& part) {
  double least = 1e300;
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const RoughPt a = poly[i], b = poly[i + 1];
    const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05)));
    for (int j = 0; j <= k; ++j) {
      least = std::min(least, RoughRunDist({a.x + (b.x - a.x) * j / k, a.y + (b.y - a.y) * j / k}, part));
    }
  }
  return least;
}

// The highest crossing of the vertical line at x with the closed paths.
double RoughUpperAt(const ClipperLib::Paths& paths, double x) {
  double top = -1e300;
  for (const ClipperLib::Path& p : paths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint& a = p[i];
      const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
      const double ax = a.X / kClipperScale, bx = b.X / kClipperScale;
      if ((ax - x) * (bx - x) > 0 || ax == bx) continue;
      const double y = (a.Y + (b.Y - a.Y) * (x - ax) / (bx - ax)) / kClipperScale;
      top = std::max(top, y);
    }
  }
  return top;
}

std::vector<std::vector<RoughPt>> RoughPasses(const TraceListListNode_t* groups) {
  std::vector<std::vector<RoughPt>> out;
  for (const PointRun& run : GroupPassPoints(groups)) {
    std::vector<RoughPt> pass;
    for (const Vec3_t& v : run) pass.push_back({v.x, v.y});
    out.push_back(pass);
  }
  return out;
}

TEST(TurnShaftRoughing, LinesStayOffThePartAndLeaveNoMoreThanADepthOfCut) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const double r = 0.8, allowance = 0.3, depth = 2.0;
  // Diameters 20 x 30, 30 x 20 and 40 x 15 from the face, chamfers on the
  // outer edges and a 2 mm fillet in the second shoulder: the open profile
  // of the outside surface.
  const double s45 = std::sqrt(0.5) * 2;
  const std::vector<TraceVertex_t> outline = {
      ShaftVertex(0, 9),   ShaftVertex(1, 10),  ShaftVertex(30, 10),
      ShaftVertex(30, 14), ShaftVertex(31, 15), ShaftVertex(48, 15),
      ShaftVertex(48 + s45, 17 - s45, TRACE_VF_ARC), ShaftVertex(50, 17), ShaftVertex(50, 19),
      ShaftVertex(51, 20), ShaftVertex(65, 20)};
  TraceOwner profile(TraceFromVertices(outline));
  // Stock of diameter 45 and length 70, grown by the nose radius.
  const double top = 22.5;
  TraceOwner grown(PolylineTrace(
      {{-2.5 - r, -r, 0}, {67.5 + r, -r, 0}, {67.5 + r, top + r, 0}, {-2.5 - r, top + r, 0}, {-2.5 - r, -r, 0}}));

  int32_t keep = 0;
  ASSERT_EQ(TurnOffsetDirection(profile.trace, &keep), ERR_OK);
  OwnedTraceList offset;
  ASSERT_EQ(TurnOffsetClosed(keep, 0, r + allowance, 0.0, nullptr, t, nullptr, profile.trace, &offset.l), ERR_OK);
  ASSERT_NE(offset.l, nullptr);
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 1;  // towards the chuck
  params.stepMode = 1;
  params.stepDistance = depth;
  OwnedTraceList region;
  ASSERT_EQ(TurnStockRegion(0, nullptr, &params, offset.l->trace, grown.trace, &region.l), ERR_OK);
  ASSERT_NE(region.l, nullptr);
  BorrowedRegionNode node(region.l->trace);
  ASSERT_EQ(TurnLinePasses(&params, nullptr, node.node), ERR_OK);
  const std::vector<std::vector<RoughPt>> lines = RoughPasses(node.node->traceLists);
  ASSERT_FALSE(lines.empty());

  // The part closed on the axis, for Clipper and for the distances.
  std::vector<RoughPt> part = RoughFlat(t, profile.trace);
  part.push_back({65, 0});
  part.push_back({0, 0});
  part.push_back(part.front());
  ClipperLib::Path partPath;
  for (size_t i = 0; i + 1 < part.size(); ++i) partPath.push_back(ClipperPoint(part[i].x, part[i].y));
  ClipperLib::ClipperOffset grow(2.0, t * kClipperScale);
  grow.AddPath(partPath, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths allowed;
  grow.Execute(allowed, (r + allowance) * kClipperScale);
  ASSERT_FALSE(allowed.empty());

  // No roughing line nearer the part than the nose radius and the allowance.
  for (const std::vector<RoughPt>& line : lines) {
    ASSERT_GE(line.size(), 2u);
    EXPECT_GE(RoughLeastClearance(line, part), r + allowance - t - 1e-6)
        << line.front().x << " " << line.front().y << " to " << line.back().x << " " << line.back().y;
    EXPECT_GT(line.back().x, line.front().x) << "a line cutting away from the chuck";
  }
  // At every station the lowest line above the part within a depth of cut
  // of Clipper's offset.
  for (double x = 0.05; x < 65; x += 0.1) {
    const double floor = RoughUpperAt(allowed, x);
    ASSERT_GT(floor, 0) << x;
    double lowest = 1e300;
    for (const std::vector<RoughPt>& line : lines) {
      const double lo = std::min(line.front().x, line.back().x), hi = std::max(line.front().x, line.back().x);
      if (x >= lo && x <= hi && line.front().y >= floor - t - 1e-6) lowest = std::min(lowest, line.front().y);
    }
    ASSERT_LT(lowest, 1e299) << "no line over station " << x;
    EXPECT_LE(lowest - floor, depth + t + 1e-6) << "at station " << x;
  }

  // Merged where the link stays clear of the part offset by the nose
  // radius and closed on the axis: no merged pass nearer than the radius.
  // At twice the depth of cut the one-way lines' links (the whole length
  // back) are too long to merge; at 100 mm the upper ones merge, the links
  // that would cross the shoulders do not.
  OwnedTraceList forbidden;
  ASSERT_EQ(TurnOffsetProfileRegion(t, profile.trace, r, 0.0, &forbidden.l), ERR_OK);
  ASSERT_NE(forbidden.l, nullptr);
  size_t before = 0;
  for (const std::vector<RoughPt>& line : lines) before += line.size();
  for (const double maxLink : {2 * depth, 100.0}) {
    SCOPED_TRACE(maxLink);
    BorrowedRegionNode again(region.l->trace);
    ASSERT_EQ(TurnLinePasses(&params, nullptr, again.node), ERR_OK);
    ASSERT_EQ(TurnMergePasses(forbidden.l->trace, maxLink, &again.node->traceLists), ERR_OK);
    const std::vector<std::vector<RoughPt>> merged = RoughPasses(again.node->traceLists);
    ASSERT_FALSE(merged.empty());
    if (maxLink > 50) {
      EXPECT_LT(merged.size(), lines.size()) << "no link was merged";
      EXPECT_GT(merged.size(), 1u) << "a link across the shoulders was merged";
    } else {
      EXPECT_EQ(merged.size(), lines.size());
    }
    size_t vertices = 0;
    for (const std::vector<RoughPt>& pass : merged) {
      vertices += pass.size();
      EXPECT_GE(RoughLeastClearance(pass, part), r - t - 1e-6);
    }
    EXPECT_EQ(vertices, before) << "merging appends every vertex once";
  }
}

// The lowest crossing of the vertical line at x with the closed paths.
double RoughLowerAt(const ClipperLib::Paths& paths, double x) {
  double low = 1e300;
  for (const ClipperLib::Path& p : paths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint& a = p[i];
      const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
      const double ax = a.X / kClipperScale, bx = b.X / kClipperScale;
      if ((ax - x) * (bx - x) > 0 || ax == bx) continue;
      low = std::min(low, (a.Y + (b.Y - a.Y) * (x - ax) / (bx - ax)) / kClipperScale);
    }
  }
  return low;
}

TEST(TurnShaftRoughing, ABoreSteppedInsidePreDrilledStock) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const double r = 0.8, allowance = 0.3, depth = 2.0;
  // A bore of diameter 30 for 20 mm from the face, then diameter 20 through
  // the stock (diameter 45, length 45, pre-drilled to diameter 16).
  TraceOwner profile(PolylineTrace({{-5, 15, 0}, {20, 15, 0}, {20, 10, 0}, {50, 10, 0}}));
  const double bottom = 8.0, top = 22.5;
  TraceOwner grown(PolylineTrace({{-2.5 - r, bottom - r, 0},
                                  {42.5 + r, bottom - r, 0},
                                  {42.5 + r, top + r, 0},
                                  {-2.5 - r, top + r, 0},
                                  {-2.5 - r, bottom - r, 0}}));
  int32_t keep = 0;
  ASSERT_EQ(TurnOffsetDirection(profile.trace, &keep), ERR_OK);
  // The direction is read for a profile with its material above it; a
  // bore's material lies below.
  keep = keep != 0 ? 0 : 1;
  OwnedTraceList offset;
  ASSERT_EQ(TurnOffsetClosed(keep, 0, r + allowance, 0.0, nullptr, t, nullptr, profile.trace, &offset.l), ERR_OK);
  ASSERT_NE(offset.l, nullptr);
  MopTurnParams_t params{};
  params.side = TURN_SIDE_INSIDE;
  params.cutDirection = 1;  // into the bore
  params.stepMode = 1;
  params.stepDistance = depth;
  OwnedTraceList region;
  ASSERT_EQ(TurnStockRegion(0, nullptr, &params, offset.l->trace, grown.trace, &region.l), ERR_OK);
  ASSERT_NE(region.l, nullptr);
  BorrowedRegionNode node(region.l->trace);
  ASSERT_EQ(TurnLinePasses(&params, nullptr, node.node), ERR_OK);
  const std::vector<std::vector<RoughPt>> lines = RoughPasses(node.node->traceLists);
  ASSERT_FALSE(lines.empty());
  // The part: the material above the bore.
  const std::vector<RoughPt> part = {{-5, 30}, {-5, 15}, {20, 15}, {20, 10}, {50, 10}, {50, 30}, {-5, 30}};
  ClipperLib::Path partPath;
  for (size_t i = 0; i + 1 < part.size(); ++i) partPath.push_back(ClipperPoint(part[i].x, part[i].y));
  ClipperLib::ClipperOffset grow(2.0, t * kClipperScale);
  grow.AddPath(partPath, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths allowed;
  grow.Execute(allowed, (r + allowance) * kClipperScale);
  ASSERT_FALSE(allowed.empty());
  for (const std::vector<RoughPt>& line : lines) {
    ASSERT_GE(line.size(), 2u);
    EXPECT_GE(RoughLeastClearance(line, part), r + allowance - t - 1e-6)
        << line.front().x << " " << line.front().y << " to " << line.back().x << " " << line.back().y;
    EXPECT_GT(line.back().x, line.front().x) << "a line running out of the bore";
    EXPECT_GE(line.front().y, bottom - r - 1e-6) << "a line below the stock";
  }
  // Over the bore, the highest line below the part within a depth of cut
  // of Clipper's offset.
  for (double x = -2.45; x < 42.5; x += 0.1) {
    const double ceiling = RoughLowerAt(allowed, x);
    double highest = -1e300;
    for (const std::vector<RoughPt>& line : lines) {
      const double lo = std::min(line.front().x, line.back().x), hi = std::max(line.front().x, line.back().x);
      if (x >= lo && x <= hi && line.front().y <= ceiling + t + 1e-6) highest = std::max(highest, line.front().y);
    }
    ASSERT_GT(highest, -1e299) << "no line under station " << x;
    EXPECT_LE(ceiling - highest, depth + t + 1e-6) << "at station " << x;
  }
}

}  // namespace
}  // namespace turn_shaft_roughing_clipper_test
