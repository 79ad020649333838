// The planar face: its outline widened by the sub-features that open onto it,
// the wall marks after a merge, the region with its islands, the flat mesh,
// the circle test, the merge step on its own and the records of the three
// class versions.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachChamferFeature.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFilletFeature.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MopMachFeature.h"
#include "mesh/mesh.h"
#include "tests/support/clipper_util.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/memory_archive.h"
#include "tests/support/mesh_area.h"
#include "trace/TraceArchive.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"

namespace {

struct FacePt {
  double x, y;
  int32_t flags = 0;
};

// An open or closed trace at height z through the points; closed repeats the
// first point at the end.
Trace_t* FaceTraceAt(const std::vector<FacePt>& pts, double z, bool closed) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const size_t n = closed ? pts.size() + 1 : pts.size();
  for (size_t i = 0; i < n; ++i) {
    const FacePt& p = pts[i % pts.size()];
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = z;
    v.flags = p.flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

std::vector<FacePt> FaceRect(double x0, double y0, double w, double h) {
  return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

// A face boundary of one closed part of the kind (2: a wall all round).
CPlanarFaceFeatureBoundary* FaceBoundaryOf(const std::vector<FacePt>& pts, double z, int32_t kind) {
  return new CPlanarFaceFeatureBoundary(1e-3, -1.0, FaceTraceAt(pts, z, true), kind);
}

// The 20 x 20 face at z = 0 whose bottom side (y = 0) is a wall (kind 2) and
// whose other three sides are open (kind 1), given as four open parts.
CPlanarFaceFeatureBoundary* FaceWithOneWall() {
  auto* b = new CPlanarFaceFeatureBoundary(1e-3, -1.0);
  const FacePt c[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  for (int i = 0; i < 4; ++i) {
    auto* part = new MachFeatureBoundaryPart;
    part->trace = FaceTraceAt({c[i], c[(i + 1) % 4]}, 0.0, false);
    part->kind = i == 0 ? 2 : 1;
    b->AddPart(part);
  }
  return b;
}

// A prismatic pocket of depth 5 under z = 0 over the rectangle; with an open
// side its right edge is a part of kind 4 (the rest a wall of kind 1).
CMachPrismaticPocketFeature* PocketOver(double x0, double y0, double w, double h, bool openRight) {
  CPocketFeatureBoundary* b = nullptr;
  if (!openRight) {
    b = new CPocketFeatureBoundary(1e-3, -1.0, FaceTraceAt(FaceRect(x0, y0, w, h), 0.0, true), 1);
  } else {
    b = new CPocketFeatureBoundary(1e-3, -1.0);
    auto* wall = new MachFeatureBoundaryPart;
    wall->trace = FaceTraceAt({{x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}, {x0 + w, y0}}, 0.0, false);
    wall->kind = 1;
    b->AddPart(wall);
    auto* open = new MachFeatureBoundaryPart;
    open->trace = FaceTraceAt({{x0 + w, y0}, {x0 + w, y0 + h}}, 0.0, false);
    open->kind = 4;
    b->AddPart(open);
  }
  return new CMachPrismaticPocketFeature(b, 5.0, Vec3_t{0, 0, 1});
}

CMach3DPocketFeature* Pocket3DOver(double x0, double y0, double w, double h, bool widens) {
  const Vec3_t up{0, 0, 1};
  return new CMach3DPocketFeature(FaceTraceAt(FaceRect(x0, y0, w, h), -3.0, true), nullptr, &up, widens);
}

// A prismatic slot 2 deep under z = 0 along y = y0 + h / 2 from x0 to x0 + w,
// its boundary the rectangle around it, open at the ends asked for.
CMachPrismaticSlotFeature* SlotOver(double x0, double y0, double w, double h, bool startOpen, bool endOpen) {
  const double y = y0 + h / 2;
  return new CMachPrismaticSlotFeature(
      Vec3_t{0, 0, 1}, FaceTraceAt({{x0, y}, {x0 + w, y}}, 0.0, false),
      new CSlotFeatureBoundary(1e-3, -1.0, FaceTraceAt(FaceRect(x0, y0, w, h), 0.0, true), 2), h, 2.0, 0.0,
      startOpen, endOpen);
}

// A one-part corner along the face's top edge (y = 20) from x0 to x1: its
// upper edge on the face at y = 20 - inset, its lower edge 2 below at
// y = 20 + outset; in plan the strip between them. A fillet or a chamfer,
// its part's upper-side flag as asked.
CMachCornerFeature* CornerAlongTop(double x0, double x1, double inset, double outset, bool fillet, bool upperSide) {
  Trace_t* upper = FaceTraceAt({{x0, 20 - inset}, {x1, 20 - inset}}, 0.0, false);
  Trace_t* lower = FaceTraceAt({{x0, 20 + outset}, {x1, 20 + outset}}, -2.0, false);
  const Vec3_t top{x0, 20 - inset, 0}, foot{x0, 20 + outset, -2};
  std::vector<CMachCornerFeaturePart*> parts;
  if (fillet) {
    const Vec3_t mid{x0, 20 + outset - 0.3 * (inset + outset), -0.6};
    parts.push_back(new CMachFilletFeaturePart(lower, false, upper, upperSide, nullptr, nullptr, {}, foot, mid, top));
    return new CMachFilletFeature(1, &parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
  }
  parts.push_back(new CMachChamferFeaturePart(lower, false, upper, upperSide, nullptr, nullptr, {}, top, foot));
  return new CMachChamferFeature(&parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
}

// The signed XY area (counter-clockwise positive) of the trace flattened
// finely, by Clipper.
double SignedArea(const Trace_t* t) {
  return ClipperLib::Area(ClipperPathOf(1e-4, t)) / (kClipperScale * kClipperScale);
}

std::vector<TraceVertex_t> VerticesOf(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  RingNode_t* n = RingFirstNode(t);
  for (int i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) out.push_back(*TraceNodeVertex(n));
  return out;
}

int32_t SameTrace(const Trace_t* a, const Trace_t* b, double tolerance) {
  int32_t equal = 0;
  EXPECT_EQ(TraceEqualTol(a, b, tolerance, &equal), ERR_OK);
  return equal;
}

int ListCount(const TraceListNode_t* list) {
  int n = 0;
  for (const TraceListNode_t* node = list; node != nullptr;) {
    ++n;
    node = TraceListNext(node);
    if (node == list) break;
  }
  return n;
}

// ---- The outline by the kinds of sub-feature ----

struct OutlineCase {
  const char* name;
  // Adds the sub-features to the face.
  void (*add)(CMachPlanarFaceFeature* face);
  double area;  // of the outline, counter-clockwise
};

TEST(PlanarFaceOutline, SubFeaturesWidenTheFaceOnlyWhenTheyOpenOntoIt) {
  const OutlineCase cases[] = {
      {"no sub-features", [](CMachPlanarFaceFeature*) {}, 400.0},
      {"closed pocket over the edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(15, 5, 10, 10, false)); }, 400.0},
      {"pocket open over the edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(15, 5, 10, 10, true)); }, 450.0},
      {"two open pockets on opposite sides",
       [](CMachPlanarFaceFeature* f) {
         f->AddSubFeature(PocketOver(15, 5, 10, 10, true));
         f->AddSubFeature(PocketOver(-4, 2, 8, 6, true));
       },
       474.0},
      {"3D pocket widening the face",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(5, 16, 10, 8, true)); }, 440.0},
      {"3D pocket not widening it",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(5, 16, 10, 8, false)); }, 400.0},
      {"open pocket inside the face",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(5, 5, 5, 5, true)); }, 400.0},
      {"3D pocket wholly inside",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(5, 5, 5, 5, true)); }, 400.0},
      {"smaller 3D pocket wholly outside",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(30, 0, 5, 5, true)); }, 400.0},
      // A widening outline apart from the face, larger than it, does not
      // replace the face's outline.
      {"larger 3D pocket wholly outside",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(30, 0, 40, 40, true)); }, 400.0},
      {"two open pockets overlapping each other over the edge",
       [](CMachPlanarFaceFeature* f) {
         f->AddSubFeature(PocketOver(15, 5, 10, 10, true));
         f->AddSubFeature(PocketOver(18, 8, 10, 10, true));
       },
       // Outside the face: 5 x 10 and 8 x 10 sharing 5 x 7.
       400.0 + 50.0 + 80.0 - 35.0},
      // The open opening's part outside the face closes on the face's edge;
      // its stubs inside the face are dropped.
      // A slot open at one end runs out over the edge; open at both or at
      // neither it does not widen the face.
      {"slot with its start flag over the edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(SlotOver(15, 8, 10, 4, true, false)); }, 420.0},
      {"slot with its end flag over the edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(SlotOver(15, 8, 10, 4, false, true)); }, 420.0},
      {"slot with both end flags",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(SlotOver(15, 8, 10, 4, true, true)); }, 400.0},
      {"slot with neither end flag",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(SlotOver(15, 8, 10, 4, false, false)); }, 400.0},
      // A fillet or chamfer along the edge widens the face by its strip's
      // plan outside it, unless a part has its upper-side flag.
      {"fillet along the top edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(4, 14, 1, 2, true, false)); }, 420.0},
      {"fillet with its upper-side flag",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(4, 14, 1, 2, true, true)); }, 400.0},
      {"chamfer along the top edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(1, 19, 1.5, 1.5, false, false)); }, 427.0},
      {"chamfer with its upper-side flag",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(1, 19, 1.5, 1.5, false, true)); }, 400.0},
      {"fillet without parts",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(new CMachFilletFeature()); }, 400.0},
      {"slot, fillet and open pocket together",
       [](CMachPlanarFaceFeature* f) {
         f->AddSubFeature(SlotOver(15, 2, 10, 4, false, true));
         f->AddSubFeature(CornerAlongTop(4, 14, 1, 2, true, false));
         f->AddSubFeature(PocketOver(-4, 2, 8, 6, true));
       },
       400.0 + 20.0 + 20.0 + 24.0},
      // Sides along the face's edges: the overlap along the edge is no
      // crossing, yet the outline is the union all the same.
      {"open pocket flush with the edge, out past its end",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(-5, 0, 10, 6, true)); }, 430.0},
      {"open pocket abutting the face along its edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(-6, 4, 6, 8, true)); }, 448.0},
      {"open pocket in a corner, flush with both edges",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(15, 15, 5, 5, true)); }, 400.0},
      {"corner rebate flush with one edge and across the other",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(PocketOver(15, 15, 5, 10, true)); }, 425.0},
      {"3D pocket flush with the edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(Pocket3DOver(-5, 0, 10, 6, true)); }, 430.0},
      {"chamfer flush with the top edge",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(4, 14, 0, 2, false, false)); }, 420.0},
      {"chamfer flush with the top edge, out past its end",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(-3, 14, 0, 2, false, false)); }, 434.0},
      {"fillet along the whole top edge, flush at both corners",
       [](CMachPlanarFaceFeature* f) { f->AddSubFeature(CornerAlongTop(0, 20, 0, 2, true, false)); }, 440.0},
      {"open opening across the edge",
       [](CMachPlanarFaceFeature* f) {
         const Vec3_t up{0, 0, 1};
         f->AddSubFeature(new CMach3DPocketFeature(FaceTraceAt({{15, 5}, {25, 5}, {25, 15}, {15, 15}}, -3.0, false),
                                                   nullptr, &up, true));
       },
       450.0},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
    c.add(&face);
    TraceOwner outline;
    ASSERT_EQ(face.GetOutline(&outline.trace), ERR_OK);
    EXPECT_TRUE(TraceIsClosed(outline.trace));
    EXPECT_NEAR(SignedArea(outline.trace), c.area, 1e-4);
    for (const TraceVertex_t& v : VerticesOf(outline.trace)) EXPECT_NEAR(v.z, 0.0, 1e-9);
  }
}

TEST(PlanarFaceOutline, WithoutSubFeaturesItIsTheOrientedBoundaryWithItsMarks) {
  std::vector<FacePt> clockwise = FaceRect(0, 0, 20, 20);
  std::reverse(clockwise.begin(), clockwise.end());
  CMachPlanarFaceFeature face(FaceBoundaryOf(clockwise, 2.0, 2), Vec3_t{0, 0, 1});
  TraceOwner outline, oriented;
  ASSERT_EQ(face.GetOutline(&outline.trace), ERR_OK);
  ASSERT_EQ(face.GetOrientedBoundary(nullptr, &oriented.trace, true), ERR_OK);
  EXPECT_GT(SignedArea(outline.trace), 0.0);
  const std::vector<TraceVertex_t> a = VerticesOf(outline.trace), b = VerticesOf(oriented.trace);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].z, 2.0);
    EXPECT_EQ(a[i].flags, b[i].flags);
    EXPECT_NE(a[i].flags & TRACE_VF_KIND1, 0) << i;  // a wall all round
  }
}

TEST(PlanarFaceOutline, AfterAMergeTheFaceWallsAndOpenSidesMarkTheOutline) {
  CMachPlanarFaceFeature face(FaceWithOneWall(), Vec3_t{0, 0, 1});
  face.AddSubFeature(PocketOver(15, 5, 10, 10, true));
  TraceOwner outline;
  ASSERT_EQ(face.GetOutline(&outline.trace), ERR_OK);
  EXPECT_NEAR(SignedArea(outline.trace), 450.0, 1e-4);
  // The face boundary, marked, runs (0,0) wall (10,0) wall (20,0) open and
  // break (20,20) open (0,20) open (0,0) open. Every outline vertex starts
  // open; the first one at each marked face vertex becomes a wall (from a
  // wall vertex) or gains the break bit (from an open or break vertex); the
  // corner (0,0) meets both the wall's start and the open side's end.
  struct Expected {
    double x, y;
    int32_t flags;
  };
  const Expected expected[] = {
      {0, 0, TRACE_VF_KIND1 | TRACE_VF_BREAK}, {10, 0, TRACE_VF_KIND1},
      {20, 0, TRACE_VF_KIND2 | TRACE_VF_BREAK}, {20, 20, TRACE_VF_KIND2 | TRACE_VF_BREAK},
      {0, 20, TRACE_VF_KIND2 | TRACE_VF_BREAK}, {20, 5, TRACE_VF_KIND2},
      {25, 5, TRACE_VF_KIND2},  {25, 15, TRACE_VF_KIND2},
      {20, 15, TRACE_VF_KIND2},
  };
  const std::vector<TraceVertex_t> got = VerticesOf(outline.trace);
  EXPECT_EQ(got.size(), 10u);  // nine corners and the closing repeat
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::to_string(e.x) + ", " + std::to_string(e.y));
    const auto at = std::find_if(got.begin(), got.end(), [&](const TraceVertex_t& v) {
      return std::fabs(v.x - e.x) < 1e-9 && std::fabs(v.y - e.y) < 1e-9;
    });
    ASSERT_NE(at, got.end());
    EXPECT_EQ(at->flags & ~TRACE_VF_ARC, e.flags);
  }
}

TEST(PlanarFaceOutline, FailuresPassUpAndLeaveTheRegionAsItWas) {
  CMachPlanarFaceFeature empty;
  Trace_t* out = nullptr;
  EXPECT_EQ(empty.GetOutline(&out), ERR_EMPTY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(empty.GetOutline(nullptr), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(empty.GetRegionTraces(nullptr, &list), ERR_EMPTY);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(empty.regionTraces, nullptr);
  EXPECT_EQ(empty.GetBodyMesh(0.01), nullptr);
  double bottom = 0, top = 0;
  EXPECT_EQ(empty.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);

  // A region built once stays when a later build fails: a 3D pocket without
  // opening cannot widen the face.
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.BuildRegion(), ERR_OK);
  TraceListNode_t* kept = face.regionTraces;
  const Vec3_t up{0, 0, 1};
  face.AddSubFeature(new CMach3DPocketFeature(nullptr, nullptr, &up, true));
  EXPECT_NE(face.BuildRegion(), ERR_OK);
  EXPECT_EQ(face.regionTraces, kept);
  Trace_t* none = nullptr;
  EXPECT_NE(face.GetOutline(&none), ERR_OK);
  EXPECT_EQ(none, nullptr);

  // A slot open at one end without boundary, and a fillet whose lower edge
  // is closed and its upper one open, have no outline to widen with: their
  // failure passes up.
  struct SubFailure {
    const char* name;
    CMachFeature* (*make)();
    ErrorKind rc;
  };
  const SubFailure failures[] = {
      {"slot without boundary",
       []() -> CMachFeature* {
         return new CMachPrismaticSlotFeature(Vec3_t{0, 0, 1}, FaceTraceAt({{15, 10}, {25, 10}}, 0.0, false), nullptr,
                                              4.0, 2.0, 0.0, false, true);
       },
       ERR_EMPTY},
      {"fillet with one closed edge",
       []() -> CMachFeature* {
         std::vector<CMachCornerFeaturePart*> parts{new CMachFilletFeaturePart(
             FaceTraceAt(FaceRect(-2, -2, 24, 24), -2.0, true), false, FaceTraceAt({{0, 0}, {20, 0}}, 0.0, false),
             false, nullptr, nullptr, {}, Vec3_t{-2, -2, -2}, Vec3_t{-1.4, -1.4, -0.6}, Vec3_t{0, 0, 0})};
         return new CMachFilletFeature(1, &parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
       },
       ERR_FAILED},
  };
  for (const SubFailure& f : failures) {
    SCOPED_TRACE(f.name);
    CMachPlanarFaceFeature widened(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
    widened.AddSubFeature(f.make());
    Trace_t* got = nullptr;
    EXPECT_EQ(widened.GetOutline(&got), f.rc);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(widened.BuildRegion(), f.rc);
    EXPECT_EQ(widened.regionTraces, nullptr);
  }
}

TEST(PlanarFaceOutline, NotANumberInASubFeatureNeverLeavesAnOpenOutline) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Vec3_t up{0, 0, 1};
  face.AddSubFeature(new CMach3DPocketFeature(FaceTraceAt({{nan, 0}, {30, 0}, {30, 5}}, 0.0, true), nullptr, &up, true));
  Trace_t* out = nullptr;
  const ErrorKind rc = face.GetOutline(&out);
  if (rc == ERR_OK) {
    EXPECT_TRUE(TraceIsClosed(out));
    for (const TraceVertex_t& v : VerticesOf(out)) EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
    RingDestroy(&out);
  } else {
    EXPECT_EQ(out, nullptr);
  }
}

TEST(PlanarFaceOutline, TwoHundredOpenPocketsAlongTheEdges) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 200, 200), 0.0, 2), Vec3_t{0, 0, 1});
  // Pockets 2 wide reaching 5 out of each side, open on their outer side;
  // every fourth closed (it must not widen the face).
  int widening = 0;
  for (int i = 0; i < 50; ++i) {
    const double s = 2 + 3.9 * i;
    const bool open = i % 4 != 3;
    face.AddSubFeature(PocketOver(s, -5, 2, 10, open));
    face.AddSubFeature(PocketOver(s, 195, 2, 10, open));
    face.AddSubFeature(PocketOver(-5, s, 10, 2, open));
    face.AddSubFeature(PocketOver(195, s, 10, 2, open));
    widening += open ? 4 : 0;
  }
  ASSERT_EQ(face.subFeatures.size(), 200u);
  TraceOwner outline;
  ASSERT_EQ(face.GetOutline(&outline.trace), ERR_OK);
  EXPECT_NEAR(SignedArea(outline.trace), 40000.0 + widening * 2 * 5, 1e-3);
}

TEST(PlanarFaceRegion, IslandsOutsideOrAcrossTheFaceStayInTheRegionList) {
  // The face does not judge its islands: one outside and one across the edge
  // are carried into the region as they are, clockwise.
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.AddIslands({FaceBoundaryOf(FaceRect(30, 0, 5, 5), 0.0, 2), nullptr,
                             FaceBoundaryOf(FaceRect(18, 5, 5, 5), 0.0, 2)}),
            ERR_OK);
  EXPECT_EQ(face.islands.size(), 2u);
  ASSERT_EQ(face.BuildRegion(), ERR_OK);
  ASSERT_EQ(ListCount(face.regionTraces), 3);
  for (const TraceListNode_t* n = TraceListNext(face.regionTraces); n != face.regionTraces; n = TraceListNext(n)) {
    EXPECT_NEAR(SignedArea(n->trace), -25.0, 1e-4);
  }
}

// ---- The merge step ----

TraceListNode_t* ListOf(const std::vector<Trace_t*>& traces) {
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  return list;
}

TEST(FaceOutlineMergeStep, TableOfInputs) {
  const Vec3_t up{0, 0, 1};
  const double t = 1e-3;
  struct MergeCase {
    const char* name;
    std::vector<Trace_t*> traces;
    ErrorKind rc;
    double area;
  };
  std::vector<MergeCase> cases;
  cases.push_back({"one closed trace", {FaceTraceAt(FaceRect(0, 0, 20, 20), 1.0, true)}, ERR_OK, 400.0});
  cases.push_back({"one open trace", {FaceTraceAt(FaceRect(0, 0, 20, 20), 1.0, false)}, ERR_FAILED, 0.0});
  cases.push_back({"two overlapping squares",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 1.0, true), FaceTraceAt(FaceRect(10, 10, 20, 20), 1.0, true)},
                   ERR_OK,
                   700.0});
  cases.push_back({"clockwise inputs turned first",
                   {FaceTraceAt({{0, 0}, {0, 20}, {20, 20}, {20, 0}}, 1.0, true),
                    FaceTraceAt({{10, 10}, {10, 30}, {30, 30}, {30, 10}}, 1.0, true)},
                   ERR_OK,
                   700.0});
  cases.push_back({"a trace at another height counts in plan",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 1.0, true), FaceTraceAt(FaceRect(15, 5, 10, 10), -4.0, true)},
                   ERR_OK,
                   450.0});
  cases.push_back({"open pieces only",
                   {FaceTraceAt({{0, 0}, {10, 0}}, 0.0, false), FaceTraceAt({{20, 0}, {30, 0}}, 0.0, false)},
                   ERR_FAILED,
                   0.0});
  // Widening outlines whose sides run along the face's edge for part of its
  // length: the union all the same.
  cases.push_back({"a pocket flush with the face's edge",
                   {FaceTraceAt(FaceRect(0, 0, 100, 80), 1.0, true), FaceTraceAt(FaceRect(-15, 0, 35, 30), 1.0, true)},
                   ERR_OK,
                   8450.0});
  cases.push_back({"a square abutting the face along its edge",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true), FaceTraceAt(FaceRect(20, 5, 10, 10), 0.0, true)},
                   ERR_OK,
                   500.0});
  cases.push_back({"a strip along a whole edge and past both ends",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true), FaceTraceAt(FaceRect(-3, 17, 26, 3), 0.0, true)},
                   ERR_OK,
                   418.0});
  cases.push_back({"a corner rebate flush with two edges, out past one",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true), FaceTraceAt(FaceRect(15, 15, 5, 9), 0.0, true)},
                   ERR_OK,
                   420.0});
  cases.push_back({"a corner square flush with two edges inside",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true), FaceTraceAt(FaceRect(0, 0, 5, 5), 0.0, true)},
                   ERR_OK,
                   400.0});
  // A square touching the outline at one corner only: the larger box of what
  // chains (the two squares through the shared point, or one of them).
  cases.push_back({"a square touching at one point",
                   {FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true), FaceTraceAt(FaceRect(20, 20, 10, 10), 0.0, true)},
                   ERR_OK,
                   -1.0});
  for (MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListOwner list(ListOf(c.traces));
    TraceListOwner before;
    ASSERT_EQ(TraceListCopy(list.list, &before.list), ERR_OK);
    TraceOwner out;
    EXPECT_EQ(FaceOutlineMerge(list.list, t, &up, &out.trace), c.rc);
    // The caller's traces are untouched.
    ASSERT_EQ(ListCount(list.list), ListCount(before.list));
    for (const TraceListNode_t *a = list.list, *b = before.list;;) {
      EXPECT_EQ(SameTrace(a->trace, b->trace, 0.0), 1);
      a = TraceListNext(a);
      b = TraceListNext(b);
      if (a == list.list) break;
    }
    if (c.rc != ERR_OK) {
      EXPECT_EQ(out.trace, nullptr);
      continue;
    }
    ASSERT_NE(out.trace, nullptr);
    EXPECT_TRUE(TraceIsClosed(out.trace));
    const double area = SignedArea(out.trace);
    if (c.area > 0) {
      EXPECT_NEAR(area, c.area, 1e-4);
    } else {
      EXPECT_TRUE(std::fabs(area - 400.0) < 1e-4 || std::fabs(area - 500.0) < 1e-4) << area;
    }
  }
}

TEST(FaceOutlineMergeStep, DuplicatesWithinATenthOfTheToleranceGo) {
  const Vec3_t up{0, 0, 1};
  const double t = 1e-2;
  // The face, a widening square and a second copy of that square moved by a
  // twentieth of the tolerance: the pieces of the copies lie within t / 10 of
  // each other and leave the merge; what chains is the face with the square's
  // pieces outside the face that are not duplicated, or the face alone.
  TraceListOwner list(ListOf({FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true),
                              FaceTraceAt(FaceRect(15, 5, 10, 10), 0.0, true),
                              FaceTraceAt(FaceRect(15 + t / 20, 5, 10, 10), 0.0, true)}));
  TraceOwner out;
  ASSERT_EQ(FaceOutlineMerge(list.list, t, &up, &out.trace), ERR_OK);
  EXPECT_TRUE(TraceIsClosed(out.trace));
  // Near-coincident copies leave no sliver: the outline is a simple loop of
  // the face's area or the widened area.
  const double area = SignedArea(out.trace);
  EXPECT_TRUE(std::fabs(area - 400.0) < 0.1 || std::fabs(area - 450.0) < 0.1) << area;
  EXPECT_LE(RingCount(out.trace), 16);
}

TEST(FaceOutlineMergeStep, BadArgumentsAreRefused) {
  const Vec3_t up{0, 0, 1};
  TraceListOwner list(ListOf({FaceTraceAt(FaceRect(0, 0, 20, 20), 0.0, true)}));
  Trace_t* out = nullptr;
  EXPECT_EQ(FaceOutlineMerge(nullptr, 1e-3, &up, &out), ERR_BAD_ARG);
  EXPECT_EQ(FaceOutlineMerge(list.list, 1e-3, &up, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(FaceOutlineMerge(list.list, 1e-3, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(FaceOutlineMergeStep, TwoHundredWideningOutlines) {
  const Vec3_t up{0, 0, 1};
  std::vector<Trace_t*> traces{FaceTraceAt(FaceRect(0, 0, 200, 200), 0.0, true)};
  // Tabs along the four sides, each reaching 5 out of the face.
  for (int i = 0; i < 50; ++i) {
    const double s = 2 + 3.9 * i;
    traces.push_back(FaceTraceAt(FaceRect(s, -5, 2, 10), 0.0, true));
    traces.push_back(FaceTraceAt(FaceRect(s, 195, 2, 10), 0.0, true));
    traces.push_back(FaceTraceAt(FaceRect(-5, s, 10, 2), 0.0, true));
    traces.push_back(FaceTraceAt(FaceRect(195, s, 10, 2), 0.0, true));
  }
  TraceListOwner list(ListOf(traces));
  TraceOwner out;
  ASSERT_EQ(FaceOutlineMerge(list.list, 1e-3, &up, &out.trace), ERR_OK);
  EXPECT_NEAR(SignedArea(out.trace), 40000.0 + 200 * 2 * 5, 1e-4);
}

// ---- Region, islands, mesh, frames ----

TEST(PlanarFaceRegion, IslandsWithAPartOfKindTwoAreHolesOfTheRegion) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 40, 30), 0.0, 2), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(5, 5, 10, 10), 0.0, 2)), ERR_OK);   // wall: a hole
  ASSERT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(20, 5, 10, 10), 0.0, 1)), ERR_OK);  // no kind 2: left out
  EXPECT_EQ(face.AddIsland(nullptr), ERR_BAD_ARG);
  TraceListOwner region;
  ASSERT_EQ(face.GetRegionTraces(nullptr, &region.list), ERR_OK);
  ASSERT_EQ(ListCount(region.list), 2);
  EXPECT_NEAR(SignedArea(region.list->trace), 1200.0, 1e-4);
  EXPECT_NEAR(SignedArea(TraceListNext(region.list)->trace), -100.0, 1e-4);
  const Mesh_t* mesh = face.GetBodyMesh(0.01);
  ASSERT_NE(mesh, nullptr);
  EXPECT_NEAR(meshtest::VisibleArea(mesh), 1100.0, 1e-6);
  // Built once, served at any tolerance.
  EXPECT_EQ(face.GetBodyMesh(0.5), mesh);
  double bottom = 1, top = 2;
  ASSERT_EQ(face.GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_EQ(bottom, 0.0);
  EXPECT_EQ(top, 0.0);
  EXPECT_EQ(face.GetDepth(), 0.0);
  const TraceListNode_t* curves = face.GetDisplayCurves(0.01);
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(ListCount(curves), 2);
}

// A coordinate that is not a number in the face's boundary, in a walled
// island or in a region read from a damaged record: the region is refused
// (-2) and nothing is handed out.
TEST(PlanarFaceRegion, ADamagedBoundaryIslandOrStoredRegionIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  enum Where { kBoundary, kIsland, kStoredRegion };
  const struct {
    const char* what;
    Where where;
  } cases[] = {{"boundary", kBoundary}, {"walled island", kIsland}, {"stored region", kStoredRegion}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto face = std::make_unique<CMachPlanarFaceFeature>(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2),
                                                         Vec3_t{0, 0, 1});
    ASSERT_EQ(face->AddIsland(FaceBoundaryOf(FaceRect(5, 5, 4, 4), 0.0, 2)), ERR_OK);
    const Trace_t* damaged = nullptr;
    switch (c.where) {
      case kBoundary: damaged = face->boundary->parts[0]->trace; break;
      case kIsland: damaged = face->islands[0]->parts[0]->trace; break;
      case kStoredRegion:
        ASSERT_EQ(face->BuildRegion(), ERR_OK);
        damaged = TraceListNext(face->regionTraces)->trace;
        break;
    }
    TraceNodeVertex(RingNodeNext(RingFirstNode(damaged)))->y = nan;
    if (c.where == kStoredRegion) {
      // Written with its region and read back: the record reads, the region
      // does not come out of it.
      const std::string bytes = featuretest::TypedBytes(face.get());
      featuretest::FeatureOwner back;
      ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back), ERR_OK);
      face.reset(static_cast<CMachPlanarFaceFeature*>(back.release()));
      ASSERT_NE(face->regionTraces, nullptr);
    }
    TraceListNode_t* region = nullptr;
    EXPECT_EQ(face->GetRegionTraces(nullptr, &region), ERR_BAD_ARG);
    EXPECT_EQ(region, nullptr);
    EXPECT_EQ(face->GetDisplayCurves(0.01), nullptr);
  }
}

TEST(PlanarFaceRegion, TheRegionInARotatedFrameIsTheWorldRegionTakenIntoIt) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 40, 30), 5.0, 2), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(5, 5, 10, 10), 5.0, 2)), ERR_OK);
  face.AddSubFeature(PocketOver(35, 10, 10, 10, true));
  CvFrame_t frame{};
  frame.origin = Vec3_t{3, -2, 1};
  const double c = std::cos(0.7), s = std::sin(0.7);
  frame.axes = Mat3_t{{c, s, 0, -s, c, 0, 0, 0, 1}};
  TraceListOwner world, local;
  ASSERT_EQ(face.GetRegionTraces(nullptr, &world.list), ERR_OK);
  ASSERT_EQ(face.GetRegionTraces(&frame, &local.list), ERR_OK);
  ASSERT_EQ(ListCount(world.list), 2);
  ASSERT_EQ(ListCount(local.list), 2);
  EXPECT_NEAR(SignedArea(world.list->trace), 1250.0, 1e-4);
  for (const TraceListNode_t *a = world.list, *b = local.list;;) {
    TraceOwner moved;
    ASSERT_EQ(TraceCopy(a->trace, &moved.trace), ERR_OK);
    TraceTransform(0, &frame, moved.trace);
    EXPECT_EQ(SameTrace(moved.trace, b->trace, 1e-12), 1);
    a = TraceListNext(a);
    b = TraceListNext(b);
    if (a == world.list) break;
  }
  EXPECT_EQ(face.GetRegionTraces(&frame, nullptr), ERR_BAD_ARG);
}

TEST(PlanarFaceRegion, AClassOneFaceMarksEveryVertexOfItsOwnRegionAWall) {
  CMachPlanarFaceFeature face(FaceWithOneWall(), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(5, 5, 5, 5), 0.0, 2)), ERR_OK);
  face.classVersion = 1;
  ASSERT_EQ(face.BuildRegionFromBoundary(), ERR_OK);
  ASSERT_EQ(ListCount(face.regionTraces), 2);
  for (const TraceListNode_t* n = face.regionTraces;;) {
    for (const TraceVertex_t& v : VerticesOf(n->trace)) EXPECT_EQ(v.flags & ~TRACE_VF_ARC, TRACE_VF_KIND1);
    n = TraceListNext(n);
    if (n == face.regionTraces) break;
  }
  // A class-3 face keeps the boundary's own marks.
  face.classVersion = 3;
  ASSERT_EQ(face.BuildRegionFromBoundary(), ERR_OK);
  bool open = false;
  for (const TraceVertex_t& v : VerticesOf(face.regionTraces->trace)) open |= (v.flags & TRACE_VF_KIND2) != 0;
  EXPECT_TRUE(open);
}

TEST(PlanarFaceRegion, ACircleOfRadius25IsFoundWithItsCentre) {
  Trace_t* circle = TwoArcCircleTrace(10, 20, 25, 5);
  CMachPlanarFaceFeature face(new CPlanarFaceFeatureBoundary(1e-6, -1.0, circle, 2), Vec3_t{0, 0, 1});
  Vec3_t centre{};
  double radius = 0;
  ASSERT_TRUE(face.IsCircular(&centre, &radius));
  EXPECT_NEAR(centre.x, 10, 1e-9);
  EXPECT_NEAR(centre.y, 20, 1e-9);
  EXPECT_NEAR(centre.z, 5, 1e-9);
  EXPECT_NEAR(radius, 25, 1e-9);
  CMachPlanarFaceFeature square(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  EXPECT_FALSE(square.IsCircular(&centre, &radius));
  CMachPlanarFaceFeature none;
  EXPECT_FALSE(none.IsCircular(&centre, &radius));
  EXPECT_EQ(none.BoundaryHasClass1Part(), 0);
  EXPECT_EQ(none.BoundaryHasClass2Part(), 0);
  EXPECT_EQ(face.BoundaryHasClass1Part(), 1);
  EXPECT_EQ(face.BoundaryHasClass2Part(), 0);
}

// ---- Records ----

std::string FaceBaseBytes(CMachFeature* f) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(f->CMachFeature::Write(nullptr), ERR_OK);
  return archive.bytes();
}

std::string TraceBytes(const Trace_t* t) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(TraceArchiveWrite(8.0, nullptr, t), ERR_OK);
  return archive.bytes();
}

std::string TraceListBytes(const TraceListNode_t* list) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(TraceArchiveWriteList(8.0, nullptr, list), ERR_OK);
  return archive.bytes();
}

// A boundary record of one part as the boundary header lays it out.
std::string BoundaryBytes(const Trace_t* t, int32_t kind, double tolerance, double depth) {
  std::string b;
  PutBytesI32(&b, 1);  // subclass version
  PutBytesI32(&b, 3);  // boundary version
  PutBytesI32(&b, 1);  // part count
  PutBytesI32(&b, 1);  // part version
  PutBytesI32(&b, kind);
  PutBytesI32(&b, 1);  // has trace
  b += TraceBytes(t);
  PutBytesF64(&b, tolerance);
  PutBytesF64(&b, depth);
  return b;
}

TEST(PlanarFaceRecords, AVersionThreeFaceIsLaidOutInItsOrder) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 40, 30), 5.0, 2), Vec3_t{0, 0, 1});
  ASSERT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(5, 5, 10, 10), 5.0, 2)), ERR_OK);
  ASSERT_EQ(face.BuildRegion(), ERR_OK);
  std::string expected;
  PutBytesI32(&expected, 6);  // type code
  PutBytesI32(&expected, 3);  // class version
  expected += FaceBaseBytes(&face);
  PutBytesI32(&expected, 1);  // boundary
  expected += BoundaryBytes(face.boundary->parts[0]->trace, 2, 1e-3, -1.0);
  PutBytesI32(&expected, 1);  // island count
  expected += BoundaryBytes(face.islands[0]->parts[0]->trace, 2, 1e-3, -1.0);
  PutBytesF64(&expected, 0.0);
  PutBytesF64(&expected, 0.0);
  PutBytesF64(&expected, 1.0);
  PutBytesI32(&expected, 1);  // region
  expected += TraceListBytes(face.regionTraces);
  EXPECT_EQ(featuretest::TypedBytes(&face), expected);
  // Without a region the flag is 0 and nothing follows.
  CMachPlanarFaceFeature bare(FaceBoundaryOf(FaceRect(0, 0, 40, 30), 5.0, 2), Vec3_t{0, 0, 1});
  const std::string written = featuretest::TypedBytes(&bare);
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(GetBytesI32(written, written.size() - 4), 0);
}

// A face of the given class version with a boundary, an island and an open
// pocket as sub-feature, written and read back.
struct FaceRoundTrip {
  featuretest::FeatureOwner back;
  std::string bytes;
};

FaceRoundTrip RoundTrip(int32_t version, bool withRegion) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  EXPECT_EQ(face.AddIsland(FaceBoundaryOf(FaceRect(5, 5, 5, 5), 0.0, 2)), ERR_OK);
  face.AddSubFeature(PocketOver(15, 5, 10, 10, true));
  face.classVersion = version;
  if (withRegion) {
    EXPECT_EQ(face.BuildRegion(), ERR_OK);
  }
  FaceRoundTrip r;
  ErrorKind rc = ERR_FAILED;
  r.bytes = featuretest::TypedBytes(&face, &rc);
  EXPECT_EQ(rc, ERR_OK);
  size_t used = 0;
  EXPECT_EQ(featuretest::ReadTypedBytes(r.bytes, &r.back, &used), ERR_OK);
  EXPECT_EQ(used, r.bytes.size());
  return r;
}

double OutlineAreaOf(CMachPlanarFaceFeature* face) {
  TraceListOwner region;
  EXPECT_EQ(face->GetRegionTraces(nullptr, &region.list), ERR_OK);
  if (region.list == nullptr) return 0.0;
  return SignedArea(region.list->trace);
}

TEST(PlanarFaceRecords, EachVersionReadsBackWithItsRegionRule) {
  struct VersionCase {
    int32_t version;
    bool withRegion;
    double outlineArea;  // 400: the face's own, 450: widened by the pocket
    int regionTraces;    // a version-1 island reads as a part of kind 1 and stays out
  };
  const VersionCase cases[] = {{1, false, 400.0, 1}, {2, false, 400.0, 2}, {2, true, 400.0, 2},
                               {3, false, 450.0, 2}, {3, true, 450.0, 2}};
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version * 10 + (c.withRegion ? 1 : 0));
    FaceRoundTrip r = RoundTrip(c.version, c.withRegion);
    ASSERT_NE(r.back, nullptr);
    auto* face = static_cast<CMachPlanarFaceFeature*>(r.back.get());
    EXPECT_EQ(face->classVersion, c.version);
    ASSERT_NE(face->boundary, nullptr);
    EXPECT_EQ(face->islands.size(), 1u);
    EXPECT_EQ(face->subFeatures.size(), 1u);
    EXPECT_EQ(face->axis.z, 1.0);
    // Versions 1 and 2 build the region from the face alone on reading;
    // version 3 keeps what was stored or builds it on demand with the pocket.
    EXPECT_EQ(face->regionTraces != nullptr, c.version < 3 || c.withRegion);
    EXPECT_NEAR(OutlineAreaOf(face), c.outlineArea, 1e-4);
    EXPECT_EQ(ListCount(face->regionTraces), c.regionTraces);
    // Written again, the same bytes (a region built on demand is then stored).
    if (c.version < 3 || c.withRegion) {
      EXPECT_EQ(featuretest::TypedBytes(face), r.bytes);
    }
    // Cut at every byte: a failure code and no feature.
    const size_t step = r.bytes.size() > 400 ? 7 : 1;
    for (size_t cut = 0; cut < r.bytes.size(); cut += step) {
      featuretest::FeatureOwner partial;
      EXPECT_NE(featuretest::ReadTypedBytes(r.bytes.substr(0, cut), &partial), ERR_OK) << cut;
      EXPECT_EQ(partial, nullptr);
    }
  }
}

TEST(PlanarFaceRecords, UnknownVersionsAndNegativeCountsAreRefused) {
  CMachPlanarFaceFeature face(FaceBoundaryOf(FaceRect(0, 0, 20, 20), 0.0, 2), Vec3_t{0, 0, 1});
  for (int32_t version : {0, 4}) {
    face.classVersion = version;
    ErrorKind rc = ERR_FAILED;
    const std::string bytes = featuretest::TypedBytes(&face, &rc);
    EXPECT_EQ(rc, ERR_OK);
    ASSERT_EQ(bytes.size(), 8u);  // the type code and the version word alone
    featuretest::FeatureOwner back;
    EXPECT_EQ(featuretest::ReadTypedBytes(bytes, &back), ERR_FAILED);
    EXPECT_EQ(back, nullptr);
  }
  face.classVersion = 2;
  std::string bytes = featuretest::TypedBytes(&face);
  // The island count follows the boundary record: find it as the word 0
  // before the axis (3 doubles at the end).
  const size_t countAt = bytes.size() - 24 - 4;
  ASSERT_EQ(GetBytesI32(bytes, countAt), 0);
  std::string negative;
  PutBytesI32(&negative, -3);
  bytes.replace(countAt, 4, negative);
  featuretest::FeatureOwner back;
  EXPECT_EQ(featuretest::ReadTypedBytes(bytes, &back), ERR_READ);
  EXPECT_EQ(back, nullptr);
}

TEST(PlanarFaceRecords, TheFactoryAndTheTypedAccessorKnowTheFace) {
  featuretest::FeatureOwner made(MachFeatureCreateByType(MACHFEATURE_PLANAR_FACE));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), MACHFEATURE_PLANAR_FACE);
  EXPECT_EQ(made->GetCategory(), 3);
  EXPECT_EQ(made->classVersion, 3);
  CMopMachFeature ref;
  ref.feature = made.get();
  EXPECT_EQ(ref.GetPlanarFaceFeature(), made.get());
  EXPECT_EQ(ref.GetPrismaticPocketFeature(), nullptr);
  CMachPrismaticPocketFeature pocket;
  ref.feature = &pocket;
  EXPECT_EQ(ref.GetPlanarFaceFeature(), nullptr);
  ref.feature = nullptr;
  EXPECT_EQ(ref.GetPlanarFaceFeature(), nullptr);
}

}  // namespace
