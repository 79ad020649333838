// Merging a chain of 10, 100 and 1,000 collinear slot pieces into one slot,
// piece by piece (each merge hulls the growing boundary with the next
// piece's). Beside it, the bound: Boost.Geometry's convex_hull of the same
// point sets plus as many MachFeatureCreateByType calls of the slot's code
// (every merge makes a new feature, which draws a GUID). Goal: at most 3
// times the bound, growth reported per piece.
//
// CMachFeature::BuildClosedMesh of 1,000 prismatic slots with arc ends
// (tolerance 0.001), beside the bound: the same outline polylines made
// beforehand, top and floor by the ear clipping the slot uses
// (PolygonTriangulateRegion), the walls by MeshCreateExtrusion and each
// slot's pieces merged by GeomMergeMeshes. MeshFromPlanarRegion on the same
// faces is timed for comparison. Goal: at most 1.5 times the bound.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ring.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachPrismaticSlotFeature.h"
#include "mesh/MeshPolygon.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/MeshPlanarRegion.h"
#include "tests/support/slot_shapes.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace {

namespace bg = boost::geometry;
using HullPoint = bg::model::d2::point_xy<double>;

constexpr Vec3_t kUp{0, 0, 1};
constexpr double kWidth = 0.8;
constexpr double kSlotDepth = 2;
constexpr double kChord = 0.001;

// Piece i runs from 2i to 2i + 1.5 along a slanted line; every third one is
// reversed, every fourth one touches the piece before.
std::unique_ptr<CMachPrismaticSlotFeature> ChainPiece(int i) {
  const double dx = std::cos(0.3), dy = std::sin(0.3);
  const double s = 2.0 * i - (i % 4 == 0 && i > 0 ? 0.5 : 0.0), e = 2.0 * i + 1.5;
  Vec3_t a{s * dx, s * dy, 5}, b{e * dx, e * dy, 5};
  if (i % 3 == 2) std::swap(a, b);
  return std::make_unique<CMachPrismaticSlotFeature>(
      kUp, slottest::SlotLine(a, b), slottest::SlotBoundaryOf(slottest::SlotObround(a, b, kWidth / 2, kUp)), kWidth,
      kSlotDepth, 0, true, true);
}

void BM_SlotChainMerge(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<CMachPrismaticSlotFeature>> chain;
  for (int i = 0; i < pieces; ++i) chain.push_back(ChainPiece(i));
  for (auto _ : state) {
    std::unique_ptr<CMachSlotFeature> merged;
    CMachSlotFeature* current = chain[0].get();
    for (int i = 1; i < pieces; ++i) {
      CMachSlotFeature* next = nullptr;
      if (current->MergeWith(chain[static_cast<size_t>(i)].get(), &next) != ERR_OK || next == nullptr) {
        state.SkipWithError("merge");
        break;
      }
      merged.reset(next);
      current = next;
    }
  }
  state.counters["per_piece_us"] =
      benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

std::vector<HullPoint> BoundaryPoints(CMachSlotFeature* slot) {
  std::vector<HullPoint> out;
  Trace_t* t = nullptr;
  slot->GetBoundaryTrace(nullptr, &t, false);
  const RingNode_t* n = RingFirstNode(t);
  for (int32_t i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    out.emplace_back(v->x, v->y);
  }
  RingDestroy(&t);
  return out;
}

void BM_SlotChainMergeBound(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  std::vector<std::vector<HullPoint>> points;
  for (int i = 0; i < pieces; ++i) points.push_back(BoundaryPoints(ChainPiece(i).get()));
  for (auto _ : state) {
    bg::model::polygon<HullPoint> hull;
    for (const HullPoint& p : points[0]) bg::append(hull.outer(), p);
    for (int i = 1; i < pieces; ++i) {
      bg::model::multi_point<HullPoint> set;
      for (const HullPoint& p : hull.outer()) bg::append(set, p);
      for (const HullPoint& p : points[static_cast<size_t>(i)]) bg::append(set, p);
      bg::model::polygon<HullPoint> next;
      bg::convex_hull(set, next);
      hull = next;
      std::unique_ptr<CMachFeature> made(MachFeatureCreateByType(MACHFEATURE_PRISMATIC_SLOT));
      benchmark::DoNotOptimize(made.get());
    }
    benchmark::DoNotOptimize(hull);
  }
  state.counters["per_piece_us"] =
      benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// ---- Closed meshes of 1,000 slots -------------------------------------------------------

constexpr int kMeshSlots = 1000;

std::vector<std::unique_ptr<CMachPrismaticSlotFeature>> MeshSlots() {
  std::vector<std::unique_ptr<CMachPrismaticSlotFeature>> out;
  for (int k = 0; k < kMeshSlots; ++k) {
    const double x = 40.0 * (k % 40), y = 10.0 * (k / 40), angle = 0.01 * k;
    const double len = 5 + (k % 7) * 4, w = 1 + (k % 5);
    const Vec3_t a{x, y, 0}, b{x + len * std::cos(angle), y + len * std::sin(angle), 0};
    out.push_back(std::make_unique<CMachPrismaticSlotFeature>(
        kUp, slottest::SlotLine(a, b), slottest::SlotBoundaryOf(slottest::SlotObround(a, b, w / 2, kUp)), w,
        kSlotDepth, 0, true, true));
  }
  return out;
}

void BM_SlotClosedMeshes(benchmark::State& state) {
  const auto slots = MeshSlots();
  for (auto _ : state) {
    for (const auto& slot : slots) {
      Mesh_t* mesh = nullptr;
      if (slot->BuildClosedMesh(kChord, &mesh) != ERR_OK) state.SkipWithError("mesh");
      MeshFree(&mesh);
    }
  }
}

// Each slot's outline polyline made once, at the floor.
struct SlotLoops {
  std::vector<Trace_t*> floors;
  std::vector<std::vector<Vec3_t>> points;
  SlotLoops() {
    for (const auto& slot : MeshSlots()) {
      Trace_t* outline = nullptr;
      slot->GetOutline(&outline);
      Trace_t* poly = nullptr;
      TraceToPolyline(kChord, outline, &poly);
      RingDestroy(&outline);
      std::vector<Vec3_t> pts;
      RingNode_t* n = RingFirstNode(poly);
      for (int32_t i = 0; i < RingCount(poly); ++i, n = RingNodeNext(n)) {
        TraceVertex_t* v = TraceNodeVertex(n);
        v->z = -kSlotDepth;
        if (i + 1 < RingCount(poly)) pts.push_back(Vec3_t{v->x, v->y, 0});
      }
      floors.push_back(poly);
      points.push_back(pts);
    }
  }
  ~SlotLoops() {
    for (Trace_t*& t : floors) RingDestroy(&t);
  }
};

ErrorKind SlotFace(const std::vector<Vec3_t>& pts, double z, Mesh_t* mesh) {
  std::vector<int32_t> ring(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) ring[i] = static_cast<int32_t>(i);
  std::vector<int32_t> triangles;
  ErrorKind rc = PolygonTriangulateRegion(pts, {ring}, &triangles);
  for (size_t t = 0; rc == ERR_OK && t + 2 < triangles.size(); t += 3) {
    Vec3_t c[3] = {pts[static_cast<size_t>(triangles[t])], pts[static_cast<size_t>(triangles[t + 1])],
                   pts[static_cast<size_t>(triangles[t + 2])]};
    for (Vec3_t& p : c) p.z = z;
    rc = MeshAddTriangle(c, &kUp, mesh);
  }
  return rc;
}

void BM_SlotClosedMeshesBound(benchmark::State& state) {
  const SlotLoops loops;
  for (auto _ : state) {
    for (size_t k = 0; k < loops.points.size(); ++k) {
      Geom_t* geom = nullptr;
      GeomCreate(0, 0, &geom);
      Mesh_t* faces = nullptr;
      MeshCreate(u"faces", nullptr, &faces);
      ErrorKind rc = SlotFace(loops.points[k], 0, faces);
      if (rc == ERR_OK) rc = SlotFace(loops.points[k], -kSlotDepth, faces);
      GeomAddMesh(faces, geom);
      Mesh_t* walls = nullptr;
      if (rc == ERR_OK) rc = MeshCreateExtrusion(loops.floors[k], &kUp, kSlotDepth, &walls);
      GeomAddMesh(walls, geom);
      Mesh_t* merged = nullptr;
      if (rc != ERR_OK || GeomMergeMeshes(geom, &merged) != ERR_OK) state.SkipWithError("bound");
      MeshFree(&merged);
      GeomFree(&geom);
    }
  }
}

// Top and floor by the quadtree mesher of planar regions.
void BM_SlotFacesPlanarRegion(benchmark::State& state) {
  const SlotLoops loops;
  for (auto _ : state) {
    for (Trace_t* floor : loops.floors) {
      for (int face = 0; face < 2; ++face) {
        Mesh_t* mesh = nullptr;
        if (MeshFromPlanarTrace(floor, &kUp, kChord, &mesh) != ERR_OK) state.SkipWithError("planar region");
        MeshFree(&mesh);
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_SlotChainMerge)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlotChainMergeBound)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlotClosedMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotClosedMeshesBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotFacesPlanarRegion)->Unit(benchmark::kMillisecond);
