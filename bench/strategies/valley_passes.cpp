// Valley cross passes and valley passes beside the projection of the same
// cross segments. A block of 224 x 224 quads (100,352 triangles) over
// 100 x 100 mm with ten V-grooves along Y (flanks at 45 degrees, 10 mm
// apart, 5 mm deep): straight grooves, and grooves that wind (their creases
// at x0 + 2 sin(y / 8)). 100 valley chains of 500 vertices each (ten along
// each groove) hold the contacts of a ball of radius 3 resting in the
// groove; a ball of radius 1 sweeps across them, tolerance 0.01, cut width
// 0.5. The cross passes step 0.5 along the chains, plain (op 0) or linked
// in zig-zag (op 1, each link tested by projecting it); the valley passes
// (op 2) thin their groups and hold points every 0.1.
//
// The baseline is what each operation cannot do without: the cross segment
// of every pass it cuts, set and projected with the projection context
// alone (a context made for the run, as the operation makes one), the
// segments computed from the same walk along the same chains (outside the
// timing). "ratio" is the operation's time over the
// baseline's in the same run (goal: at most 1.5; cutting, refining links
// and deciding middle passes at most half the projection); "passes" the
// passes made per run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/TposCont.h"
#include "strategies/TAFScan.h"
#include "strategies/TAFTrace.h"
#include "strategies/TAFTraceValley.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

constexpr int kValleyBenchCells = 224;
constexpr double kValleyBenchSide = 100.0;
constexpr double kValleyBenchPeriod = 10.0;
constexpr double kValleyBenchBig = 3.0, kValleyBenchSmall = 1.0;
constexpr double kValleyBenchTol = 0.01, kValleyBenchWidth = 0.5, kValleyBenchStep = 0.5;
constexpr int kValleyBenchChainsPerGroove = 10, kValleyBenchVertices = 500;

double ValleyBenchWind(int shape, double y) { return shape == 0 ? 0.0 : 2.0 * std::sin(y / 8.0); }

// The crease of groove g at y.
double ValleyBenchCrease(int shape, int g, double y) {
  return kValleyBenchPeriod * (g + 0.5) + ValleyBenchWind(shape, y);
}

meshtest::GeomPtr ValleyBenchPart(int shape) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * kValleyBenchCells * kValleyBenchCells + 16);
  auto z = [shape](double x, double y) {
    const double u = x - ValleyBenchWind(shape, y);
    const double t = std::fmod(u + 100 * kValleyBenchPeriod, kValleyBenchPeriod);
    return std::fabs(t - kValleyBenchPeriod / 2);
  };
  meshtest::AddHeightField(m.get(), kValleyBenchCells, 0.0, kValleyBenchSide, z);
  if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
  return meshtest::GeomOf(std::move(m));
}

MTool_t* ValleyBenchBall(double radius) {
  MTool_t* t = nullptr;
  if (MToolCreate(u"bench", 1, 2 * radius, radius, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr,
                  &t) != ERR_OK)
    std::abort();
  return t;
}

// The big ball resting in the groove at y: its contacts on the flanks
// across the crease (the groove's own cross direction where it winds).
ContactPoint_t ValleyBenchContact(int shape, int g, double y) {
  const double c = ValleyBenchCrease(shape, g, y);
  const double h = kValleyBenchBig * std::sqrt(2.0) - kValleyBenchBig;  // the tip over the crease
  const double s = kValleyBenchBig / std::sqrt(2.0);
  ContactPoint_t p{};
  p.x = c;
  p.y = y;
  p.z = h;
  const double centre = h + kValleyBenchBig;
  p.normalA = Vec3_t{-1 / std::sqrt(2.0), 0, 1 / std::sqrt(2.0)};
  p.normalB = Vec3_t{1 / std::sqrt(2.0), 0, 1 / std::sqrt(2.0)};
  p.contactA = Vec3_t{c + s, y, centre - s};
  p.contactB = Vec3_t{c - s, y, centre - s};
  return p;
}

TraceListNode_t* ValleyBenchChains(int shape) {
  TraceListNode_t* list = nullptr;
  const double span = (kValleyBenchSide - 10.0) / kValleyBenchChainsPerGroove;
  for (int g = 0; g < 10; ++g) {
    for (int j = 0; j < kValleyBenchChainsPerGroove; ++j) {
      Trace_t* chain = nullptr;
      if (TraceCreate(&chain) != ERR_OK) std::abort();
      for (int k = 0; k < kValleyBenchVertices; ++k) {
        const double y = 5.0 + span * (j + static_cast<double>(k) / (kValleyBenchVertices - 1));
        const ContactPoint_t p = ValleyBenchContact(shape, g, y);
        TraceVertex_t v{};
        TafScanPointWrite(&p, &v);
        if (TraceAddVertex(chain, &v) != ERR_OK) std::abort();
      }
      if (TraceListAppend(chain, &list) != ERR_OK) std::abort();
    }
  }
  return list;
}

struct ValleyBenchScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  MTool_t* big = nullptr;
  TraceListNode_t* chains = nullptr;
  Array_t* positions = nullptr;
  explicit ValleyBenchScene(int shape) : geom(ValleyBenchPart(shape)) {
    if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kValleyBenchTol, kValleyBenchTol, 0.0,
                        ValleyBenchBall(kValleyBenchSmall), geom.get(), &setup) != ERR_OK)
      std::abort();
    big = ValleyBenchBall(kValleyBenchBig);
    chains = ValleyBenchChains(shape);
    if (ArrayCreate(sizeof(TposResult_t), 2000, 1000, &positions) != ERR_OK) std::abort();
  }
  ~ValleyBenchScene() {
    ArrayFree(positions);
    TraceFreeList(&chains);
    MToolFree(&big);
    ProjSetupFree(&setup);
  }
};

// The cross segment of a chain vertex, as the operations make it.
void ValleyBenchSegment(const ProjSetup_t* setup, const ContactPoint_t& p, std::vector<Vec3_t>* segments) {
  Vec3_t a{p.x, p.y, p.z}, b = a;
  TposContTipFromContact(setup->tool, &p.contactA, &p.normalA, &a);
  TposContTipFromContact(setup->tool, &p.contactB, &p.normalB, &b);
  const double len = geo::DistXY(a, b);
  const Vec3_t u{(b.x - a.x) / len, (b.y - a.y) / len, 0.0};
  const double reach = 0.1 * kValleyBenchWidth;
  segments->push_back(Vec3_t{a.x - reach * u.x, a.y - reach * u.y, a.z});
  segments->push_back(Vec3_t{b.x + reach * u.x, b.y + reach * u.y, b.z});
}

// The segments of the walk the operation takes (slope steps with the
// chain's vertices kept and densified for the valley passes).
std::vector<Vec3_t> ValleyBenchSegments(const ValleyBenchScene& s, bool valleyWalk) {
  std::vector<Vec3_t> segments;
  const double flat = valleyWalk ? kValleyBenchWidth : kValleyBenchStep;
  TraceListNode_t* node = s.chains;
  do {
    Trace_t* stepped = nullptr;
    if (TraceCreate(&stepped) != ERR_OK) std::abort();
    RingNode_t* cursor = nullptr;
    TraceVertex_t v{};
    while (TafTraceStepAlong(node->trace, s.big, flat, valleyWalk ? flat / 2 : flat, valleyWalk ? 1 : 0, &cursor,
                             &v) == 1)
      if (TraceAddVertex(stepped, &v) != ERR_OK) std::abort();
    if (valleyWalk && TafTraceDensifyChain(nullptr, std::fmin(0.1, kValleyBenchWidth), &stepped) != ERR_OK)
      std::abort();
    RingNode_t* n = RingFirstNode(stepped);
    do {
      ContactPoint_t p;
      TafScanPointRead(n->payload, &p);
      ValleyBenchSegment(s.setup, p, &segments);
      n = RingNodeNext(n);
    } while (n != RingFirstNode(stepped));
    RingDestroy(&stepped);
    node = TraceListNext(node);
  } while (node != s.chains);
  return segments;
}

double ValleyBenchSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int ValleyBenchCount(const TraceListListNode_t* groups) {
  int n = 0;
  if (groups == nullptr) return 0;
  const TraceListListNode_t* g = groups;
  do {
    const TraceListNode_t* t = g->traces;
    if (t != nullptr) {
      do {
        ++n;
        t = TraceListNext(t);
      } while (t != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return n;
}

void BM_ValleyPassesBesideProjection(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int op = static_cast<int>(state.range(1));
  const bool valley = op == 2;
  ValleyBenchScene scene(shape);
  const std::vector<Vec3_t> segments = ValleyBenchSegments(scene, valley);
  double spent = 0.0, project = 0.0;
  int64_t runs = 0, passes = 0;
  for (auto _ : state) {
    TraceListListNode_t* groups = nullptr;
    auto start = std::chrono::steady_clock::now();
    const ErrorKind rc =
        valley ? TafTraceValleyPasses(nullptr, scene.big, kValleyBenchWidth, 0.0, scene.chains, scene.setup,
                                      scene.positions, 0.1, 1, &groups)
               : TafTraceValleyCrossPasses(nullptr, scene.big, op == 1 ? 2 : 0, kValleyBenchWidth, 0.0, scene.chains,
                                           scene.setup, scene.positions, kValleyBenchStep, &groups);
    spent += ValleyBenchSince(start);
    if (rc != ERR_OK) std::abort();
    passes += ValleyBenchCount(groups);
    TraceListListFree(&groups);
    // A context of its own for every run, as the operation makes one.
    start = std::chrono::steady_clock::now();
    ProjContext_t* projection = nullptr;
    if (ProjContextCreate(scene.setup, nullptr, nullptr, scene.positions, nullptr, nullptr, &projection) != ERR_OK)
      std::abort();
    for (size_t k = 0; k + 1 < segments.size(); k += 2) {
      Vec3_t a = segments[k], b = segments[k + 1];
      if (ProjContextSetSegment(&a, &b, projection) != ERR_OK || ProjContextProject(projection) != ERR_OK)
        std::abort();
    }
    ProjContextFree(&projection);
    project += ValleyBenchSince(start);
    ++runs;
  }
  state.counters["ratio"] = project > 0 ? spent / project : 0.0;
  state.counters["passes"] = runs > 0 ? static_cast<double>(passes) / runs : 0.0;
  state.counters["segments"] = static_cast<double>(segments.size() / 2);
  state.counters["op_ms"] = runs > 0 ? 1e3 * spent / runs : 0.0;
  state.counters["project_ms"] = runs > 0 ? 1e3 * project / runs : 0.0;
}

// shape (0 straight grooves, 1 winding) x operation (0 cross passes, 1
// cross passes linked in zig-zag, 2 valley passes).
BENCHMARK(BM_ValleyPassesBesideProjection)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"shape", "op"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
