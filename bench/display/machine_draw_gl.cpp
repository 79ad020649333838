// Drawing 1,000,000 triangles of a machine axis's geometries with OpenGL
// (CMachineToolAxis::DrawGL after MachineToolGlInstall) into a recording
// function table that only counts the calls and sums their arguments.
// Beside it, in the same run, a plain loop sending the same calls with the
// same values straight to the table: the axis matrix, per mesh the colour
// and a triangle batch, per visible triangle its stored normal and its
// corners as floats (as the drawing's facet sends them). Counters:
// triangles per second of both by this thread's CPU time and the drawing's
// time over the plain loop's ("ratio"; the goal is at most 1.5). Two
// shapes: four smooth spheres of 250,000 triangles, and 400 small spheres
// of 2,500 with every seventh triangle hidden.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ring.h"
#include "base/xform.h"
#include "display/MachineToolGl.h"
#include "display/displayGl.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolDraw.h"
#include "tests/support/machine_meshes.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/recording_gl_table.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

struct Scene {
  machine_model::MeshFolder meshes;
  std::shared_ptr<CMachineToolAxis> axis;
  int64_t triangles = 0;
};

template <typename F>
void ForEachMesh(const CMachineComponentGeometry& g, F f) {
  const Geom_t* part = g.GetPartGeometry();
  if (part == nullptr) return;
  const RingNode_t* first = RingFirstNode(part->meshes);
  for (const RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = *static_cast<Mesh_t* const*>(node->payload);
    if (mesh != nullptr) f(mesh);
    node = RingNodeNext(node);
    if (node == first) break;
  }
}

std::unique_ptr<Scene> MakeScene(bool small) {
  auto s = std::make_unique<Scene>();
  s->axis = machine_model::RotaryAxis('B', 0, 1, 0, machine_model::PivotOf('B'));
  s->axis->SetCurrentValue(30);
  const int count = small ? 400 : 4;
  s->meshes.Geometry("sphere", small ? testsupport::StlSphere(6, 250, 40) : testsupport::StlSphere(251, 500, 40));
  for (int i = 0; i < count; ++i) {
    auto g = s->meshes.Geometry("sphere", {}, i % 3 == 0 ? 0.5 : 1.0, 0.2, 0.4, 0.6);
    ForEachMesh(*g, [&](Mesh_t* mesh) {
      for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        if (small && t % 7 == 3) mesh->triangles[t].flags |= MESH_F_HIDDEN;
        if (!MeshIsHidden(mesh->triangles[t].flags)) ++s->triangles;
      }
    });
    s->axis->AddGeometry(g);
  }
  return s;
}

void PlainDraw(const CMachineToolAxis& axis) {
  const DisplayGlTable_t& gl = testsupport::RecordingGlTable();
  Xform_t m;
  XformSetIdentity(&m);
  axis.GetMatrix(&m);
  gl.multMatrixd(m.m);
  for (const auto& g : axis.GetGeometries()) {
    double r = 0, gr = 0, b = 0;
    g->GetColor(&r, &gr, &b);
    const double opacity = g->GetOpacity();
    ForEachMesh(*g, [&](const Mesh_t* mesh) {
      if (opacity >= 1e-6) {
        gl.color4d(r, gr, b, opacity);
      } else {
        gl.color3d(r, gr, b);
      }
      gl.begin(4);
      for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        const MeshTriangle_t& t = mesh->triangles[i];
        MeshVertex_t* v[3];
        if (MeshIsHidden(t.flags) || MeshTriangleVertices(&t, v) != ERR_OK) continue;
        gl.normal3f(static_cast<float>(t.normal.x), static_cast<float>(t.normal.y), static_cast<float>(t.normal.z));
        for (const MeshVertex_t* p : v) {
          gl.vertex3f(static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z));
        }
      }
      gl.end();
    });
  }
}

void BM_DrawGlMillionTriangles(benchmark::State& state) {
  const std::unique_ptr<Scene> scene = MakeScene(state.range(0) != 0);
  testsupport::GlRecording rec;
  rec.keep = false;
  testsupport::GlRecorder recorder(&rec);
  MachineToolGlInstall();
  double drawSeconds = 0, plainSeconds = 0;
  bool same = true;
  for (auto _ : state) {
    rec.sum = 0;
    rec.count = 0;
    double start = testsupport::ThreadCpuSeconds();
    scene->axis->DrawGL();
    drawSeconds += testsupport::ThreadCpuSeconds() - start;
    const double drawSum = rec.sum;
    const int64_t drawCount = rec.count;

    rec.sum = 0;
    rec.count = 0;
    start = testsupport::ThreadCpuSeconds();
    PlainDraw(*scene->axis);
    plainSeconds += testsupport::ThreadCpuSeconds() - start;
    same = same && rec.count == drawCount && rec.sum == drawSum;
  }
  MachineToolSetGlHooks(nullptr);
  if (!same) state.SkipWithError("the drawing and the plain loop sent different calls");
  const double triangles = static_cast<double>(scene->triangles) * static_cast<double>(state.iterations());
  state.counters["triangles"] = static_cast<double>(scene->triangles);
  state.counters["draw_triangles_per_s"] = drawSeconds > 0 ? triangles / drawSeconds : 0;
  state.counters["plain_triangles_per_s"] = plainSeconds > 0 ? triangles / plainSeconds : 0;
  state.counters["ratio"] = plainSeconds > 0 ? drawSeconds / plainSeconds : 0;
}

BENCHMARK(BM_DrawGlMillionTriangles)->Arg(0)->Arg(1)->ArgName("small")->Unit(benchmark::kMillisecond);

}  // namespace
