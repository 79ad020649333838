// Face meshing: the faces of a shell of 1,000 trimmed faces (plates, half
// cylinders and bicubic bumps, each with a hole) meshed in parallel at 1, 2,
// 4 and 8 threads (faces per second; the machine's core count limits the
// speed-up), and a plate with 100 holes tessellated by the NURBS library
// beside Open CASCADE's incremental mesher of the same face.
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include <omp.h>

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "nurbs/Nlib.h"
#include "surface/internal/NlibMeshShell.h"
#include "surface/internal/NlibTessellate.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsSurface.h"
#include "surface/Shell.h"
#include "surface/TopoEdit.h"

namespace {

// Builds trimmed NURBS faces in memory and times how fast they are meshed: a whole shell on
// several threads, and a single plate beside Open CASCADE. Loop and Face turn polygons in a
// surface's parameters into trimmed faces, for the shell and for the plate alike. PlateLoops gives
// the plate's outlines in either space, so that both meshers get the same shape at the same
// tolerance. Each surface is freed by hand after its face, and the default context is closed last.
constexpr double kTolerance = 0.01;

// A curve of degree 1: two poles need 2 + 1 + 1 = 4 knots, and the doubled end knots make it start
// at a for parameter 0 and end at b for parameter 1.
NurbsCurve_t* Line(const Vec3_t& a, const Vec3_t& b) {
  const double knots[4] = {0, 0, 1, 1};
  const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  const double weights[2] = {1, 1};
  NurbsCurve_t* c = nullptr;
  NlibCurveFromArrays(NlibDefaultContext(), 1, 4, knots, 2, points, weights, 0, 0, 0, &c);
  return c;
}

// The rings hold pointers, not the objects, so RingAdd is given the address of a pointer variable.
Ring_t* PointerRing() {
  Ring_t* r = nullptr;
  RingCreate(sizeof(void*), &r);
  return r;
}

// A loop through the parameter polygon, its edges between the surface points.
ShellLoop_t* Loop(const NurbsSurface_t* s, const std::vector<Vec3_t>& param, int32_t type) {
  const size_t n = param.size();
  std::vector<ShellVertex_t*> verts(n);
  for (size_t i = 0; i < n; ++i) {
    Vec3_t q{};
    NlibSurfaceEvaluate(s, param[i].x, param[i].y, &q);
    TopoVertexCreate(&q, nullptr, &verts[i]);
  }
  Ring_t* edges = PointerRing();
  Ring_t* trims = PointerRing();
  for (size_t i = 0; i < n; ++i) {
    // The last corner joins back to the first: with 4 corners, i = 3 gives j = 0, so a polygon
    // must not repeat its start.
    const size_t j = (i + 1) % n;
    ShellEdge_t* e = nullptr;
    // The edge is the straight chord between two surface points, on a curved surface too. Edge and
    // trim are added in the same round, so that equal places in the two rings belong together.
    TopoEdgeCreate(Line(verts[i]->position, verts[j]->position), verts[i], verts[j], &e);
    ShellTrim_t* t = nullptr;
    TopoTrimCreate(Line(param[i], param[j]), &t);
    RingAdd(edges, &e);
    RingAdd(trims, &t);
  }
  ShellLoop_t* loop = nullptr;
  TopoLoopCreate(edges, trims, &loop);
  if (loop != nullptr) loop->type = type;
  return loop;
}

ShellFace_t* Face(NurbsSurface_t* s, const std::vector<std::vector<Vec3_t>>& loops) {
  ShellFace_t* f = nullptr;
  TopoFaceCreate(s, &f);
  for (size_t k = 0; k < loops.size(); ++k) {
    // The first loop becomes the outer boundary and the later ones holes, so callers must put the
    // outline first.
    TopoFaceAddLoop(Loop(s, loops[k], k == 0 ? SHELL_LOOP_OUTER : SHELL_LOOP_INNER), f);
  }
  return f;
}

NurbsSurface_t* Wrap(NlibSurface_t* lib) {
  NurbsSurface_t* s = nullptr;
  NlibSurfaceRecordNew(lib, &s);
  return s;
}

NurbsSurface_t* Surface(int kind, double x0) {
  NlibContext* ctx = NlibDefaultContext();
  if (kind == 0) {
    Box_t box{{x0, 0, 0}, {x0 + 4, 3, 0}};
    NurbsSurface_t* s = nullptr;
    NlibSurfaceRectangle(ctx, &box, &s);
    return s;
  }
  NlibSurface_t* lib = S_getsus(ctx);
  if (kind == 1) {
    double o[3] = {x0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    N_cmsccp(o, x, y, 3.0, 3.0, 0.0, 180.0, 5.0, 2, 1, lib, ctx);
    return Wrap(lib);
  }
  NlibPoint_t net[4][4];
  NlibPoint_t* rows[4];
  for (int i = 0; i < 4; ++i) {
    // Only the four inner poles are raised, so the border stays at z = 0. In the middle the two
    // inner cubic weights sum to 0.75, which lifts the bump to 2 * 0.75 * 0.75 = 1.125.
    for (int j = 0; j < 4; ++j) net[i][j] = {x0 + 2.0 * i, 2.0 * j, (i == 1 || i == 2) && (j == 1 || j == 2) ? 2.0 : 0.0, 1.0};
    rows[i] = net[i];
  }
  const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  // The sizes are highest indices, not counts: 3 for four poles, 7 for eight knots.
  U_maksu2(lib, rows, 3, 3, 3, 3, knots, knots, 7, 7, ctx);
  return Wrap(lib);
}

std::vector<Vec3_t> Rect(double u0, double v0, double u1, double v1, bool clockwise) {
  if (clockwise) return {{u0, v0, 0}, {u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}};
  return {{u0, v0, 0}, {u1, v0, 0}, {u1, v1, 0}, {u0, v1, 0}};
}

struct FaceShell {
  Shell_t* shell = nullptr;
  std::vector<ShellFace_t*> faces;
  explicit FaceShell(int32_t count) {
    TopoShellCreate(&shell);
    shell->faces = PointerRing();
    for (int32_t i = 0; i < count; ++i) {
      // The remainders vary the hole from face to face but keep it inside the unit square: it
      // starts at 0.1 + 0.02 * 10 = 0.3 by 0.1 + 0.03 * 6 = 0.28 at most, and so ends by 0.6 and
      // 0.68.
      const double u0 = 0.1 + 0.02 * (i % 11), v0 = 0.1 + 0.03 * (i % 7);
      ShellFace_t* f =
          Face(Surface(i % 3, 10.0 * i), {Rect(0, 0, 1, 1, false), Rect(u0, v0, u0 + 0.3, v0 + 0.4, true)});
      faces.push_back(f);
      RingAdd(shell->faces, &f);
    }
  }
  ~FaceShell() {
    RingDestroy(&shell->faces);
    ShellFree(&shell);
    for (ShellFace_t* f : faces) {
      // Read before TopoFaceFree, because the face is gone afterwards and its surface still has to
      // be freed.
      NurbsSurface_t* s = f->surface;
      TopoFaceFree(&f);
      NlibSurfaceFree(nullptr, s);
    }
    NlibDefaultContextClose();
  }
};

void BM_MeshShellFaces(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  // The thread setting outlives this function, so it is put back after the loop; otherwise it
  // would carry over into the benchmarks that run next.
  const int saved = omp_get_max_threads();
  FaceShell shell(1000);
  omp_set_num_threads(threads);
  int64_t meshed = 0, library = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Drops the last round's meshes off the clock, so that the timed call starts from bare faces.
    for (ShellFace_t* f : shell.faces) MeshFree(&f->mesh);
    state.ResumeTiming();
    NlibMeshShellFaces(kTolerance, shell.shell, nullptr, nullptr);
    state.PauseTiming();
    meshed = library = 0;
    for (ShellFace_t* f : shell.faces) {
      if (f->mesh == nullptr) continue;
      ++meshed;
      if (f->mesh->name[0] == u'\0') ++library;
    }
    state.ResumeTiming();
  }
  omp_set_num_threads(saved);
  state.counters["threads"] = threads;
  state.counters["cores"] = omp_get_num_procs();
  state.counters["faces_meshed"] = static_cast<double>(meshed);
  state.counters["library_faces"] = static_cast<double>(library);
  state.counters["faces_per_s"] = benchmark::Counter(static_cast<double>(shell.faces.size()) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

// A plate of 200 by 100 with 100 square holes of 32 corners each (a 10 by 10
// grid), in the plate's parameters and in model space.
std::vector<std::vector<Vec3_t>> PlateLoops(bool model) {
  const double sx = model ? 200.0 : 1.0, sy = model ? 100.0 : 1.0;
  std::vector<std::vector<Vec3_t>> loops{{{0, 0, 0}, {sx, 0, 0}, {sx, sy, 0}, {0, sy, 0}}};
  for (int h = 0; h < 100; ++h) {
    // Hole 37 has its centre at 0.75, 0.35 in the parameters and at 150, 35 in model space. The
    // radius 0.03 is below half the spacing of 0.1, so holes touch neither each other nor the
    // border.
    const double cu = 0.05 + 0.1 * (h % 10), cv = 0.05 + 0.1 * (h / 10);
    std::vector<Vec3_t> hole;
    for (int k = 0; k < 32; ++k) {
      // The negative angle runs the hole clockwise, against the counterclockwise outline.
      const double a = -2 * M_PI * k / 32;
      hole.push_back({sx * (cu + 0.03 * std::cos(a)), sy * (cv + 0.03 * std::sin(a)), 0});
    }
    loops.push_back(hole);
  }
  return loops;
}

void BM_TessellatePlate100Holes(benchmark::State& state) {
  Box_t box{{0, 0, 0}, {200, 100, 0}};
  NurbsSurface_t* s = nullptr;
  NlibSurfaceRectangle(NlibDefaultContext(), &box, &s);
  ShellFace_t* f = Face(s, PlateLoops(false));
  int64_t triangles = 0;
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    if (NlibTessellateFace(kTolerance, f, &mesh) != ERR_OK) {
      // The loop must be left after SkipWithError; the clean-up below still runs.
      state.SkipWithError("the plate was not tessellated");
      break;
    }
    triangles = mesh->triangleCount;
    MeshFree(&mesh);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}

TopoDS_Wire Wire(const std::vector<Vec3_t>& pts) {
  BRepBuilderAPI_MakePolygon poly;
  for (const Vec3_t& p : pts) poly.Add(gp_Pnt(p.x, p.y, p.z));
  poly.Close();
  return poly.Wire();
}

void BM_OcctPlate100Holes(benchmark::State& state) {
  const auto loops = PlateLoops(true);
  BRepBuilderAPI_MakeFace make(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), Wire(loops[0]));
  for (size_t k = 1; k < loops.size(); ++k) make.Add(Wire(loops[k]));
  const TopoDS_Face face = make.Face();
  for (auto _ : state) {
    BRepTools::Clean(face);  // mesh anew on every round
    BRepMesh_IncrementalMesh mesher(face, kTolerance);
    benchmark::DoNotOptimize(mesher.IsDone());
  }
}

// The work is spread over OpenMP threads, so wall time is what shows the speed-up; faces_per_s is
// then taken over wall time too.
BENCHMARK(BM_MeshShellFaces)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TessellatePlate100Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctPlate100Holes)->Unit(benchmark::kMillisecond);

}  // namespace
