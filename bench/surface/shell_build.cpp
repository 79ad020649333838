// Building shells: sewing grids of bilinear patches given in random order
// into one shell (1,000 and 10,000 faces, with smaller sizes for the growth),
// turning a closed shell of about 1,000 meshed faces outward by ray parity,
// and extruding an outline of 1,000 vertices with 10 holes, the faces meshed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "surface/Shell.h"
#include "surface/ShellBuild.h"
#include "surface/ShellOrient.h"
#include "surface/ShellPrimitive.h"
#include "surface/TopoCopy.h"
#include "surface/TopoEdit.h"
#include "tests/support/shell_mesh.h"
#include "trace/trace.h"

namespace {

// PatchFace makes free-standing bilinear faces that share no edges or vertices, and the sewing and
// orientation benchmarks assemble them into shells. GridFaces shuffles them for sewing, one call
// per face or one call for all, whereas PatchBox adds them unsewn and gives each a mesh for the
// orientation run. The extrusion benchmark starts from closed curves instead. A shell's context
// must exist before its faces, because their curves and surfaces are created in it. Setup and
// release are kept out of the timings.
constexpr double kPi = 3.14159265358979323846;

// The rings are created with elements of sizeof(void*), so an element is the pointer itself and
// RingAdd gets the address of that pointer, not of the object.
void Append(Ring_t* list, void* item) { RingAdd(list, &item); }

// A degree-1 curve with parameter 0 at a and 1 at b; two points and degree 1 take 2 + 1 + 1 = 4
// knots. It serves for model-space edges and for trims in the parameter plane alike.
NurbsCurve_t* Line(const Vec3_t& a, const Vec3_t& b, NlibContext* ctx) {
  const double knots[4] = {0, 0, 1, 1};
  const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  const double weights[2] = {1, 1};
  NurbsCurve_t* c = nullptr;
  NlibCurveFromArrays(ctx, 1, 4, knots, 2, points, weights, 0, 0, 0, &c);
  return c;
}

// A face through the four corners (u along p1 - p0, v along p3 - p0) bounded
// by four edges with vertex records of their own, not in a shell.
ShellFace_t* PatchFace(const Vec3_t p[4], NlibContext* ctx) {
  const double c[12] = {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z,
                        p[2].x, p[2].y, p[2].z, p[3].x, p[3].y, p[3].z};
  NlibSurface_t* lib = nullptr;
  NlibBilinearFromCorners(c, &lib, ctx);
  NurbsSurface_t* surface = nullptr;
  NlibSurfaceRecordNew(lib, &surface);
  ShellFace_t* f = nullptr;
  TopoFaceCreate(surface, &f);
  // Corner e of the patch lies at param[e], so trim e follows edge e in the same direction.
  // Changing the corner order here or in c alone would break that match.
  const Vec3_t param[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  Ring_t* edges = nullptr;
  Ring_t* trims = nullptr;
  RingCreate(sizeof(void*), &edges);
  RingCreate(sizeof(void*), &trims);
  for (int e = 0; e < 4; ++e) {
    // The wrap closes the loop: edge 3 runs from corner 3 back to corner 0.
    const int n = (e + 1) % 4;
    ShellVertex_t* a = nullptr;
    ShellVertex_t* b = nullptr;
    // Each edge gets two vertices of its own, so a face starts with eight vertex records for four
    // corners.
    TopoVertexCreate(&p[e], nullptr, &a);
    TopoVertexCreate(&p[n], nullptr, &b);
    ShellEdge_t* edge = nullptr;
    TopoEdgeCreate(Line(p[e], p[n], ctx), a, b, &edge);
    ShellTrim_t* trim = nullptr;
    TopoTrimCreate(Line(param[e], param[n], ctx), &trim);
    Append(edges, edge);
    Append(trims, trim);
  }
  ShellLoop_t* loop = nullptr;
  TopoLoopCreate(edges, trims, &loop);
  loop->type = SHELL_LOOP_OUTER;
  TopoFaceAddLoop(loop, f);
  return f;
}

// A grid of n patches over a gently waved height field, in random order.
std::vector<ShellFace_t*> GridFaces(int faces, NlibContext* ctx) {
  // The side is rounded, so the last row may be partial: 250 faces give side 16, with 15 full rows
  // and 10 patches in the last.
  const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces))));
  // Height depends on the grid indices alone, so neighbouring patches compute identical
  // coordinates for a shared corner, well within the sewing tolerance.
  auto height = [](int i, int j) { return 0.25 * std::sin(0.3 * i + 0.2 * j); };
  std::vector<ShellFace_t*> out;
  for (int k = 0; k < faces; ++k) {
    const int i = k % side, j = k / side;
    const Vec3_t p[4] = {{double(i), double(j), height(i, j)},
                         {double(i + 1), double(j), height(i + 1, j)},
                         {double(i + 1), double(j + 1), height(i + 1, j + 1)},
                         {double(i), double(j + 1), height(i, j + 1)}};
    out.push_back(PatchFace(p, ctx));
  }
  // The fixed seed gives both sewing benchmarks the same order for the same size.
  std::mt19937 rng(7);
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

void BM_SewGrid(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Shell_t* shell = nullptr;
    TopoShellCreate(&shell);
    NlibContextCreate(&shell->context);
    std::vector<ShellFace_t*> list = GridFaces(faces, shell->context);
    state.ResumeTiming();
    for (ShellFace_t* f : list) TopoShellSewFace(f, shell, 1e-6);
    state.PauseTiming();
    // A check on the result: a full 100 x 100 grid has 40,000 edges unsewn and 2 * 100 * 101 =
    // 20,200 once every shared side is merged.
    state.counters["edges"] = RingCount(shell->edges);
    TopoShellFree(&shell);
    state.ResumeTiming();
  }
  state.SetComplexityN(faces);
}
BENCHMARK(BM_SewGrid)->Arg(250)->Arg(1000)->Arg(4000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same patches sewn in one call, which indexes the shell once.
void BM_SewGridBatch(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Shell_t* shell = nullptr;
    TopoShellCreate(&shell);
    NlibContextCreate(&shell->context);
    std::vector<ShellFace_t*> list = GridFaces(faces, shell->context);
    state.ResumeTiming();
    TopoShellSewFaces(list.data(), static_cast<int32_t>(list.size()), shell, 1e-6);
    state.PauseTiming();
    state.counters["edges"] = RingCount(shell->edges);
    TopoShellFree(&shell);
    state.ResumeTiming();
  }
  state.SetComplexityN(faces);
}
BENCHMARK(BM_SewGridBatch)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The six sides of a box, each split into n x n meshed patches; every other
// patch turned inward.
Shell_t* PatchBox(int n) {
  Shell_t* shell = nullptr;
  TopoShellCreate(&shell);
  NlibContextCreate(&shell->context);
  // On every side uDir x vDir points out of the unit box. Side 1, for example, has (0, -1, 0) x
  // (-1, 0, 0) = (0, 0, -1) at z = 0.
  const Vec3_t origin[6] = {{0, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}};
  const Vec3_t uDir[6] = {{1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
  const Vec3_t vDir[6] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, {0, 0, 1}};
  int count = 0;
  for (int side = 0; side < 6; ++side) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        auto at = [&](double a, double b) {
          return Vec3_t{origin[side].x + (uDir[side].x * a + vDir[side].x * b) / n,
                        origin[side].y + (uDir[side].y * a + vDir[side].y * b) / n,
                        origin[side].z + (uDir[side].z * a + vDir[side].z * b) / n};
        };
        Vec3_t p[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        // Swapping corners 1 and 3 exchanges u and v, which flips the patch normal while the
        // outline stays the same. The count runs on across the sides.
        if (count++ % 2 == 1) std::swap(p[1], p[3]);
        ShellFace_t* f = PatchFace(p, shell->context);
        TopoShellAddFace(f, shell);
        f->mesh = shellmesh::NaturalFaceMesh(f, 1e-3);
      }
    }
  }
  return shell;
}

void BM_ShellOrientFaces(benchmark::State& state) {
  // One shell serves all iterations, so each pass starts from the faces as the previous one left
  // them, apart from the untimed reversals.
  Shell_t* shell = PatchBox(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Every other face inward again.
    int k = 0;
    for (int i = 0; i < RingCount(shell->faces); ++i) {
      if (k++ % 2 == 1) TopoFaceReverse(static_cast<ShellFace_t*>(TopoListAt(shell->faces, i)));
    }
    state.ResumeTiming();
    ShellOrientFaces(shell);
  }
  state.counters["faces"] = RingCount(shell->faces);
  TopoShellFree(&shell);
}
// Six sides of 13 x 13 patches make 1,014 faces.
BENCHMARK(BM_ShellOrientFaces)->Arg(13)->Unit(benchmark::kMillisecond);

// An outline of 1,000 vertices (a wavy ring) with 10 holes of 48 vertices,
// extruded by 5 and every face meshed at 1e-3.
void BM_ShellsExtrudeMeshed(benchmark::State& state) {
  const int outline = static_cast<int>(state.range(0));
  auto ring = [](double cx, double cy, double r, int n, double wave, bool cw) {
    Trace_t* t = nullptr;
    for (int i = 0; i <= n; ++i) {
      // Taking i modulo n makes the extra last point repeat the first exactly, so the trace
      // closes. The sign runs the holes opposite to the outline.
      const double a = 2 * kPi * (i % n) / n * (cw ? -1 : 1);
      const double rr = r * (1 + wave * std::sin(12 * a));
      const Vec3_t p{cx + rr * std::cos(a), cy + rr * std::sin(a), 0};
      TraceAddPoint(&p, &t);
    }
    NurbsCurve_t* c = nullptr;
    NlibCurveFromTrace(t, 1e-6, &c);
    RingDestroy(&t);
    return c;
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<NurbsCurve_t*> curves = {ring(0, 0, 50, outline, 0.05, false)};
    for (int h = 0; h < 10; ++h) {
      // The holes stay apart and inside: they reach 30 + 4 = 34 from the centre, the outline never
      // comes nearer than 50 * 0.95 = 47.5, and neighbouring hole centres are about 18.5 apart
      // against a diameter of 8.
      const double a = 2 * kPi * h / 10;
      curves.push_back(ring(30 * std::cos(a), 30 * std::sin(a), 4, 48, 0, true));
    }
    Ring_t* list = nullptr;
    RingCreate(sizeof(void*), &list);
    for (NurbsCurve_t* c : curves) Append(list, c);
    const Vec3_t up{0, 0, 5};
    state.ResumeTiming();
    Ring_t* shells = nullptr;
    NlibShellsExtrude(1e-3, list, &up, &shells);
    // Meshing is timed together with the extrusion.
    for (int i = 0; i < RingCount(shells); ++i) shellmesh::MeshShell(static_cast<Shell_t*>(TopoListAt(shells, i)), 1e-3);
    state.PauseTiming();
    state.counters["shells"] = RingCount(shells);
    ShellListFree(&shells);
    // The list holds only pointers, so the curves are freed one by one, after the shells made from
    // them.
    for (NurbsCurve_t* c : curves) NlibCurveFree(c);
    RingDestroy(&list);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShellsExtrudeMeshed)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
