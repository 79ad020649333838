// The meshes of prismatic and stepped pockets judged as solids: every edge of
// a closed pocket mesh lies in exactly two triangles that run along it in
// opposite directions, the volume summed over the triangles (signed
// tetrahedra, in double) equals the boundary's area times the depth less each
// island's area times its height (Clipper's areas of the same polylines), and
// admesh, reading the STL the part-geometry writer makes of it, mends nothing.
// Star boundaries with arcs carry round and star islands, some partial, some
// taller than the pocket, some close to the wall.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/UStr.h"
#include "base/error.h"
#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/GeomOutput.h"
#include "tests/support/admesh_report.h"
#include "tests/support/clipper_util.h"
#include "tests/support/closed_mesh_judge.h"
#include "tests/support/judge_depth.h"
#include "tests/support/scratch_dir.h"
#include "trace/trace.h"

namespace {

constexpr double kMeshChord = 1e-3;

using PocketEdgeKey = testsupport::MeshEdgeKey;
using testsupport::ExpectAdmeshMendsNothing;
using PocketSolid = testsupport::ClosedMeshSolid;

std::array<double, 3> PocketCorner(const MeshVertex_t* v) { return testsupport::MeshCorner(v); }

PocketSolid JudgePocketSolid(const Mesh_t* mesh) { return testsupport::JudgeClosedMesh(mesh); }

// Border edges (run once, without reverse) and their lowest and highest z.
void PocketBorder(const Mesh_t* mesh, int* count, double* zLow, double* zHigh) {
  std::map<PocketEdgeKey, int> directed;
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    const MeshTriangle_t* tri = &mesh->triangles[t];
    if (tri->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* v[3] = {};
    ASSERT_EQ(MeshTriangleVertices(tri, v), ERR_OK);
    for (int k = 0; k < 3; ++k) ++directed[{PocketCorner(v[k]), PocketCorner(v[(k + 1) % 3])}];
  }
  *count = 0;
  *zLow = INFINITY;
  *zHigh = -INFINITY;
  for (const auto& [edge, n] : directed) {
    if (directed.count({edge.second, edge.first}) != 0) continue;
    ++*count;
    *zLow = std::min({*zLow, edge.first[2], edge.second[2]});
    *zHigh = std::max({*zHigh, edge.first[2], edge.second[2]});
  }
}

Trace_t* PocketLoop(const std::vector<std::array<double, 3>>& pts, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    v.flags = p[2] != 0 ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

double PocketPathArea(const ClipperLib::Path& p) {
  return std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale);
}

// What the mesh must enclose: the outline's area times the depth less each
// island's area times min(height, depth); and the polylines' total length.
struct PocketExpect {
  double volume = 0;
  double perimeter = 0;
};

// The closed mesh of the pocket judged against the expected volume.
void ExpectWatertightPocket(CMachPrismaticPocketFeature* pocket, const PocketExpect& expect, const std::string& stl) {
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(pocket->BuildClosedMesh(kMeshChord, &mesh), ERR_OK);
  ASSERT_NE(mesh, nullptr);
  const PocketSolid s = JudgePocketSolid(mesh);
  EXPECT_GT(s.triangles, 0);
  EXPECT_EQ(s.unpaired, 0);
  EXPECT_EQ(s.repeated, 0);
  EXPECT_EQ(s.degenerate, 0);
  EXPECT_NEAR(s.volume, expect.volume, pocket->depth * expect.perimeter * 1e-6);
  ExpectAdmeshMendsNothing(mesh, stl);
  MeshFree(&mesh);
}

// A star boundary (radii 20 to 40, arcs on some edges) at the top z = 0.
Trace_t* PocketStarOutline(std::mt19937& rng) {
  Trace_t* outer = RandomStarTrace(rng, RandomStarShape{});
  RingNode_t* n = outer->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x *= 4;
    v->y *= 4;
    n = RingNodeNext(n);
  } while (n != outer->nodes);
  return outer;
}

TEST(PocketMeshJudge, ClosedMeshesOfRandomPocketsAreWatertightWithTheirVolume) {
  std::mt19937 rng(2468);
  testsupport::ScratchDir dir;
  const int cases = testsupport::JudgeCases(24);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const double depth = std::uniform_real_distribution<double>(2, 20)(rng);
    Trace_t* outer = PocketStarOutline(rng);
    const ClipperLib::Path outerPath = ClipperPathOf(kMeshChord, outer);
    PocketExpect expect;
    expect.volume = PocketPathArea(outerPath) * depth;
    expect.perimeter = ClipperPathPerimeter(outerPath);
    CMachPrismaticPocketFeature pocket(new CPocketFeatureBoundary(1e-6, -1, outer, 1), depth, Vec3_t{0, 0, 1});
    // Islands inside the inner radius, disjoint by their circles; every
    // fourth case pushes them out to the wall (Clipper confirms inside).
    const bool nearWall = c % 4 == 3;
    std::vector<std::pair<double, double>> centres;
    std::uniform_real_distribution<double> pos(nearWall ? -19 : -16, nearWall ? 19 : 16);
    std::uniform_real_distribution<double> height(-1, 1.5 * depth);
    const int wanted = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int tries = 0; tries < 200 && static_cast<int>(centres.size()) < wanted; ++tries) {
      const double cx = pos(rng), cy = pos(rng), r = 1.5;
      if (!nearWall && std::hypot(cx, cy) + 1.2 * r > 19.5) continue;
      bool clear = true;
      for (const auto& [x, y] : centres) clear = clear && std::hypot(cx - x, cy - y) > 2.4 * r + 0.1;
      if (!clear) continue;
      Trace_t* t = std::bernoulli_distribution(0.5)(rng) ? TwoArcCircleTrace(cx, cy, r, -depth)
                                                          : RandomStarIsland(rng, cx, cy, r, -depth);
      const ClipperLib::Path path = ClipperPathOf(kMeshChord, t);
      ClipperLib::Clipper inside;
      inside.AddPath(path, ClipperLib::ptSubject, true);
      inside.AddPath(outerPath, ClipperLib::ptClip, true);
      ClipperLib::Paths outside;
      inside.Execute(ClipperLib::ctDifference, outside, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      if (!outside.empty()) {
        RingDestroy(&t);
        continue;
      }
      const double h = height(rng);
      const double standing = h > 0 && h < depth ? h : depth;
      expect.volume -= PocketPathArea(path) * standing;
      expect.perimeter += ClipperPathPerimeter(path);
      centres.push_back({cx, cy});
      ASSERT_EQ(pocket.AddIsland(new CPocketFeatureBoundary(1e-6, h, t, 1)), ERR_OK);
    }
    ExpectWatertightPocket(&pocket, expect, dir.file("pocket.stl"));
  }
}

// The named shapes: a plain pocket, full islands, partial islands and an
// island taller than the pocket, with round and star islands.
TEST(PocketMeshJudge, NamedPocketsAreWatertight) {
  struct Row {
    const char* name;
    std::vector<double> heights;  // one island per entry, along a row
  };
  const Row rows[] = {
      {"plain", {}},
      {"full islands", {0, -3, 10}},
      {"partial islands", {4, 7.5, 0.25}},
      {"taller than the pocket", {12, 30}},
      {"mixed", {0, 5, 12, 9.999, 10}},
  };
  testsupport::ScratchDir dir;
  std::mt19937 rng(97);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double depth = 10;
    Trace_t* outer = PocketLoop({{-30, -12, 0}, {30, -12, 0}, {36, 0, 1}, {30, 12, 0}, {-30, 12, 0}, {-30, -12, 0}}, 0);
    const ClipperLib::Path outerPath = ClipperPathOf(kMeshChord, outer);
    PocketExpect expect{PocketPathArea(outerPath) * depth, ClipperPathPerimeter(outerPath)};
    CMachPrismaticPocketFeature pocket(new CPocketFeatureBoundary(1e-6, -1, outer, 1), depth, Vec3_t{0, 0, 1});
    double x = -24;
    for (size_t i = 0; i < row.heights.size(); ++i, x += 11) {
      Trace_t* t = i % 2 == 0 ? TwoArcCircleTrace(x, 0, 4, -depth) : RandomStarIsland(rng, x, 0, 4, -depth);
      const ClipperLib::Path path = ClipperPathOf(kMeshChord, t);
      const double h = row.heights[i];
      expect.volume -= PocketPathArea(path) * (h > 0 && h < depth ? h : depth);
      expect.perimeter += ClipperPathPerimeter(path);
      ASSERT_EQ(pocket.AddIsland(new CPocketFeatureBoundary(1e-6, h, t, 1)), ERR_OK);
    }
    ExpectWatertightPocket(&pocket, expect, dir.file("named.stl"));
  }
}

// A square step of the given size at its corner, top and depth.
CMachPrismaticPocketFeature* PocketMeshStep(double x0, double size, double top, double depth) {
  Trace_t* t = PocketLoop({{x0, x0, 0}, {x0 + size, x0, 0}, {x0 + size, x0 + size, 0}, {x0, x0 + size, 0}, {x0, x0, 0}},
                          top);
  return new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, t, 1), depth, Vec3_t{0, 0, 1});
}

TEST(PocketMeshJudge, ThreeStepPocketStepsAreWatertightAndTheBodyIsOpenOnlyAtTheTop) {
  testsupport::ScratchDir dir;
  CMachPrismaticPocketFeature* a = PocketMeshStep(0, 40, 0, 10);
  CMachPrismaticPocketFeature* b = PocketMeshStep(5, 30, -10, 10);
  CMachPrismaticPocketFeature* c = PocketMeshStep(10, 20, -20, 5);
  Trace_t* round = TwoArcCircleTrace(20, 20, 3, -25);
  const ClipperLib::Path roundPath = ClipperPathOf(kMeshChord, round);
  ASSERT_EQ(c->AddIsland(new CPocketFeatureBoundary(1e-6, 2, round, 1)), ERR_OK);
  CMachSteppedPocketFeature stepped(a);
  ASSERT_TRUE(a->AddSubFeature(b));
  ASSERT_TRUE(b->AddSubFeature(c));
  const PocketExpect expects[] = {
      {1600.0 * 10, 160}, {900.0 * 10, 120}, {400.0 * 5 - PocketPathArea(roundPath) * 2, 80 + ClipperPathPerimeter(roundPath)}};
  CMachPrismaticPocketFeature* steps[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectWatertightPocket(steps[i], expects[i], dir.file("step.stl"));
  }
  const Mesh_t* body = stepped.GetBodyMesh(kMeshChord);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(stepped.GetBodyMesh(kMeshChord * 10), body);  // kept
  int border = 0;
  double zLow = 0, zHigh = 0;
  PocketBorder(body, &border, &zLow, &zHigh);
  // Each floor is open where the next step goes down and meets its walls:
  // only the first step's top outline is left open.
  EXPECT_EQ(border, 4);
  EXPECT_EQ(zLow, 0);
  EXPECT_EQ(zHigh, 0);
  const PocketSolid s = JudgePocketSolid(body);
  EXPECT_EQ(s.repeated, 0);
  EXPECT_EQ(s.degenerate, 0);
}

TEST(PocketMeshJudge, BodyAndTopMeshesOfAPocket) {
  CMachPrismaticPocketFeature* pocket = PocketMeshStep(0, 40, 0, 10);
  ASSERT_EQ(pocket->AddIsland(new CPocketFeatureBoundary(1e-6, 4, TwoArcCircleTrace(20, 20, 3, -10), 1)), ERR_OK);
  Mesh_t* top = nullptr;
  ASSERT_EQ(pocket->BuildMesh(kMeshChord, &top), ERR_OK);
  int border = 0;
  double zLow = 0, zHigh = 0;
  PocketBorder(top, &border, &zLow, &zHigh);
  EXPECT_EQ(border, 4);  // the partial island leaves no hole in the top
  EXPECT_EQ(zLow, 0);
  EXPECT_EQ(zHigh, 0);
  for (int32_t t = 0; t < top->triangleCount; ++t) EXPECT_NEAR(top->triangles[t].normal.z, 1, 1e-6);
  MeshFree(&top);
  const Mesh_t* body = pocket->GetBodyMesh(kMeshChord);
  ASSERT_NE(body, nullptr);
  PocketBorder(body, &border, &zLow, &zHigh);
  EXPECT_EQ(border, 4);  // only the top outline is open
  EXPECT_EQ(zLow, 0);
  EXPECT_EQ(zHigh, 0);
  delete pocket;
}

TEST(PocketMeshJudge, BadInputGivesACleanErrorAndNoMesh) {
  struct Row {
    const char* name;
    double depth;
    Vec3_t axis;
    bool boundary;
    double tolerance;
    bool out;
    ErrorKind code;
  };
  const Row rows[] = {
      {"null output", 10, {0, 0, 1}, true, kMeshChord, false, ERR_BAD_ARG},
      {"depth NaN", NAN, {0, 0, 1}, true, kMeshChord, true, ERR_BAD_ARG},
      {"depth infinite", INFINITY, {0, 0, 1}, true, kMeshChord, true, ERR_BAD_ARG},
      {"depth 0", 0, {0, 0, 1}, true, kMeshChord, true, ERR_BAD_ARG},
      {"axis of zero length", 10, {0, 0, 0}, true, kMeshChord, true, ERR_BAD_ARG},
      {"axis NaN", 10, {0, NAN, 1}, true, kMeshChord, true, ERR_BAD_ARG},
      {"tolerance 0", 10, {0, 0, 1}, true, 0, true, ERR_BAD_ARG},
      {"no boundary", 10, {0, 0, 1}, false, kMeshChord, true, ERR_EMPTY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMachPrismaticPocketFeature* pocket = PocketMeshStep(0, 40, 0, 10);
    pocket->depth = row.depth;
    pocket->axis = row.axis;
    if (!row.boundary) {
      delete pocket->boundary;
      pocket->boundary = nullptr;
    }
    Mesh_t* mesh = nullptr;
    EXPECT_EQ(pocket->BuildPocketMesh(row.tolerance, true, true, true, nullptr, row.out ? &mesh : nullptr), row.code);
    EXPECT_EQ(mesh, nullptr);
    if (row.out) {
      EXPECT_EQ(pocket->GetBodyMesh(row.tolerance), nullptr);
    }
    delete pocket;
  }
}

}  // namespace
