// Primitive and extruded shells judged by admesh: each shell is meshed face by
// face, its meshes collected into a part geometry and merged, and the binary
// STL of the merged mesh read by admesh, which must find the analytic volume
// within the chord error and, for shells whose face meshes share their
// boundaries, nothing to mend.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "surface/GeomOutput.h"
#include "surface/internal/NlibMeshShell.h"
#include "surface/NurbsCurve.h"
#include "surface/ShellBuild.h"
#include "surface/ShellPrimitive.h"
#include "tests/support/admesh_report.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mesh_soup_edges.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell_mesh.h"
#include "tests/support/topo_fixtures.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

using ShellAdmeshTest = topotest::TopoTest;

constexpr double kPi = 3.14159265358979323846;
constexpr double kChord = 1e-3;

struct Case {
  std::string name;
  std::function<Shell_t*()> make;
  double volume;
  double area;  // surface area, for the chord error bound
  bool closed;
  // The height of the shell's free boundary (a cone without its top cap);
  // NAN for a shell without one.
  double freeZ = NAN;
};

// The annulus between circles of radius 5 and 2 (polygons of 64 and 48
// sides), extruded by 3.
Shell_t* ExtrudedAnnulus(double chord) {
  std::vector<NurbsCurve_t*> curves;
  for (auto [r, n] : {std::pair<double, int>{5, 64}, std::pair<double, int>{2, 48}}) {
    std::vector<Vec3_t> p;
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * kPi * (i % n) / n * (r < 3 ? -1 : 1);
      p.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    Trace_t* t = PolylineTrace(p);
    NurbsCurve_t* c = nullptr;
    EXPECT_EQ(NlibCurveFromTrace(t, 1e-6, &c), ERR_OK);
    RingDestroy(&t);
    curves.push_back(c);
  }
  Ring_t* ring = topotest::PointerRing();
  for (NurbsCurve_t* c : curves) topotest::Push(ring, c);
  const Vec3_t up{0, 0, 3};
  Shell_t* s = nullptr;
  EXPECT_EQ(NlibShellExtrude(chord, ring, &up, &s), ERR_OK);
  for (NurbsCurve_t* c : curves) NlibCurveFree(c);
  RingDestroy(&ring);
  return s;
}

double PolygonArea(double r, int n) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// The shells of every primitive and sewn shells, with their analytic volume
// and area. `closed`: the test support's face meshes close them.
std::vector<Case> Cases(double chord) {
  static const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1}, c{1, 2, 3};
  static const Vec3_t tilted{1, 1, 1}, tiltedX{1, -1, 0};
  return {
      {"box",
       [] {
         const Box_t b{{0, 0, 0}, {2, 3, 4}};
         const Vec3_t m{0, 0, 0};
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellBox(&b, &m, &s), ERR_OK);
         return s;
       },
       24, 52, true},
      {"cylinder",
       [chord] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellCylinder(chord, &o, &x, &z, 5, 10, &s), ERR_OK);
         return s;
       },
       kPi * 25 * 10, 2 * kPi * 5 * 15, false},
      {"cylinder about (1, 1, 1)",
       [chord] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellCylinder(chord, &c, &tiltedX, &tilted, 2, 3, &s), ERR_OK);
         return s;
       },
       kPi * 4 * 3, 2 * kPi * 2 * 5, false},
      {"cone",
       [chord] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellCone(chord, &o, &x, &z, 3, 4, std::atan(3.0 / 4.0), &s), ERR_OK);
         return s;
       },
       kPi * 9 * 4 / 3, kPi * 3 * (3 + 5), false},
      {"cone cut at half its height",
       [chord] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellCone(chord, &o, &x, &z, 3, 2, std::atan(3.0 / 4.0), &s), ERR_OK);
         return s;
       },
       kPi * 2 / 3 * (9 + 4.5 + 2.25), kPi * 4.5 * 2.5 + kPi * 9, false, 2.0},
      {"sphere",
       [] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellSphere(&c, 2, &s), ERR_OK);
         return s;
       },
       4.0 / 3.0 * kPi * 8, 4 * kPi * 4, true},
      {"torus",
       [] {
         Shell_t* s = nullptr;
         EXPECT_EQ(NlibShellTorus(&c, &z, 3, 1, &s), ERR_OK);
         return s;
       },
       2 * kPi * kPi * 3, 4 * kPi * kPi * 3, true},
      {"extruded annulus", [chord] { return ExtrudedAnnulus(chord); }, (PolygonArea(5, 64) - PolygonArea(2, 48)) * 3,
       2 * kPi * 7 * 3 + 2 * kPi * 21, false},
  };
}

std::vector<const Mesh_t*> FaceMeshes(const Shell_t* s) {
  std::vector<const Mesh_t*> meshes;
  for (int i = 0; i < RingCount(s->faces); ++i) {
    meshes.push_back(static_cast<ShellFace_t*>(TopoListAt(s->faces, i))->mesh);
  }
  return meshes;
}

// admesh's report on the merge of the meshes (welded at kTolZero, as part
// geometry merges its face meshes), written as a binary STL to the path;
// not read when a step fails.
admeshtest::AdmeshReport AdmeshOfMerged(const std::vector<const Mesh_t*>& meshes, const std::string& path) {
  std::vector<meshtest::MeshPtr> copies;
  for (const Mesh_t* m : meshes) {
    Mesh_t* copy = nullptr;
    EXPECT_EQ(MeshCopy(m, &copy), ERR_OK);
    if (copy == nullptr) return {};
    copies.emplace_back(copy);
  }
  meshtest::GeomPtr parts = meshtest::GeomOf(std::move(copies));
  Mesh_t* merged = nullptr;
  EXPECT_EQ(GeomMergeMeshes(parts.get(), &merged), ERR_OK);
  if (merged == nullptr) return {};
  meshtest::GeomPtr g = meshtest::GeomOf(meshtest::MeshPtr(merged));
  const std::u16string wide = UStrFromUtf8(path.c_str());
  EXPECT_EQ(GeomWriteStlBinaryFile(wide.c_str(), g.get()), ERR_OK);
  return admeshtest::RunAdmesh(path);
}

TEST_F(ShellAdmeshTest, MergedShellMeshesHaveTheirVolume) {
  if (!admeshtest::AdmeshInstalled()) GTEST_SKIP() << "admesh is not installed";
  const std::vector<Case> cases = Cases(kChord);
  testsupport::ScratchDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Shell_t* s = k.make();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(shellmesh::MeshShell(s, kChord));
    const admeshtest::AdmeshReport r = AdmeshOfMerged(FaceMeshes(s), dir.file("shell.stl"));
    TopoShellFree(&s);
    ASSERT_TRUE(r.read);
    if (std::isnan(k.freeZ)) {
      EXPECT_NEAR(r.volume, k.volume, k.area * kChord + 1e-5 * k.volume);
    }
    if (k.closed) {
      EXPECT_EQ(r.backwardsEdges, 0);
      EXPECT_EQ(r.edgesFixed, 0);
      EXPECT_EQ(r.parts, 1);
    }
  }
}

// The kernel's own face meshing (the parallel loop and the serial one) gives
// every primitive and sewn shell a closed mesh: faces that share an edge
// share its points, so the merged mesh has no open edge but the shell's own
// free boundary, admesh mends nothing, and the volume is the solid's within
// the tolerance times the area. Before the faces' borders were stitched, a
// cylinder shell meshed at 0.01 had 442 open edges.
TEST_F(ShellAdmeshTest, KernelShellMeshesAreClosed) {
  const bool admesh = admeshtest::AdmeshInstalled();
  testsupport::ScratchDir dir;
  // Under the sanitizers the coarser tolerance only, and each shell by one
  // of the two loops, the loops taking turns.
  for (const double chord : {0.01, 0.001}) {
    if (chord < 0.01 && !testsupport::FullJudges()) continue;
    const std::vector<Case> cases = Cases(chord);
    for (size_t index = 0; index < cases.size(); ++index) {
      const Case& k = cases[index];
      for (const bool serial : {false, true}) {
        if (!testsupport::FullJudges() && (index % 2 == 1) != serial) continue;
        SCOPED_TRACE(k.name + " at " + std::to_string(chord) + (serial ? " serially" : " in parallel"));
        Shell_t* s = k.make();
        ASSERT_NE(s, nullptr);
        // A shell of one face has no common edge to close; at the finer
        // tolerance it would only add triangles.
        if (chord < 0.01 && RingCount(s->faces) < 2) {
          TopoShellFree(&s);
          continue;
        }
        ASSERT_EQ(serial ? NlibMeshFacesSerial(chord, s->faces, nullptr, nullptr) : NlibMeshShellFaces(chord, s, nullptr, nullptr),
                  ERR_OK);
        const std::vector<const Mesh_t*> meshes = FaceMeshes(s);
        const meshtest::SoupEdges edges = meshtest::EdgesOfSoup(meshes);
        EXPECT_EQ(edges.sameWay, 0);
        if (std::isnan(k.freeZ)) {
          EXPECT_EQ(edges.open.size(), 0u);
          EXPECT_NEAR(shellmesh::ShellVolume(s), k.volume, k.area * chord);
        } else {
          EXPECT_GT(edges.open.size(), 0u);
          for (const auto& [a, b] : edges.open) {
            EXPECT_NEAR(a.z, k.freeZ, 1e-5);
            EXPECT_NEAR(b.z, k.freeZ, 1e-5);
          }
        }
        if (admesh && std::isnan(k.freeZ)) {
          const admeshtest::AdmeshReport r = AdmeshOfMerged(meshes, dir.file("kernel_shell.stl"));
          ASSERT_TRUE(r.read);
          EXPECT_NEAR(r.volume, k.volume, k.area * chord);
          EXPECT_EQ(r.edgesFixed, 0);
          EXPECT_EQ(r.backwardsEdges, 0);
          EXPECT_EQ(r.parts, 1);
        }
        TopoShellFree(&s);
      }
    }
  }
}

}  // namespace
