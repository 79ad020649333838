// Oriented-box-tree interference of two tessellated tori of growing size
// (up to 100,000 triangles each), placed so that their tubes cut through
// each other in two places: building the trees, and the query in first-contact and
// all-contacts mode, beside FCL's oriented-box models on the same pair.
#include <benchmark/benchmark.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/narrowphase/collision.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/MeshBoxTrees.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

using FclModel = fcl::BVHModel<fcl::OBBd>;

// A torus of about n triangles.
MeshPtr Torus(int n) {
  // The grid has nu by nv cells of two triangles, with nu about four times nv. For n = 1000, nv =
  // 11 and nu = 1000 / 22 = 45, which gives 990 triangles. The minimum of 4 keeps a very small n
  // from collapsing the grid.
  const int nv = std::max(4, static_cast<int>(std::sqrt(n / 8.0)));
  const int nu = std::max(4, n / (2 * nv));
  MeshPtr m = NewMesh(2 * nu * nv + 1);
  AddTorus(m.get(), 1.0, 0.35, nu, nv);
  MeshBuildTopology(m.get());
  return m;
}

// Every triangle brings its own three points, with none shared between neighbours, so the indices
// simply count up.
std::shared_ptr<FclModel> FclOf(const Mesh_t* m) {
  auto model = std::make_shared<FclModel>();
  std::vector<fcl::Vector3d> pts;
  std::vector<fcl::Triangle> tris;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&m->triangles[i], v) != ERR_OK) continue;
    // Taken from the points stored so far and not from i, because skipped triangles add none. The
    // third triangle kept gets corners 6, 7 and 8.
    const size_t base = pts.size();
    for (MeshVertex_t* c : v) pts.emplace_back(c->x, c->y, c->z);
    tris.emplace_back(base, base + 1, base + 2);
  }
  model->beginModel();
  model->addSubModel(pts, tris);
  // The box hierarchy is built here, once all triangles are in, so this call must come last and
  // belongs to the timed build.
  model->endModel();
  return model;
}

// The second torus turned upright and moved off-centre, so that its tube
// cuts through the first one's on both sides.
const double kR2[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
// Together with kR2 this sends a point (x, y, z) to (x + 0.4, -z, y): a quarter turn about the x
// axis, then the shift.
const double kT2[3] = {0.4, 0, 0};
const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const double kZero[3] = {0, 0, 0};

fcl::Transform3d FclPlacement(const double R[3][3], const double T[3]) {
  fcl::Transform3d t = fcl::Transform3d::Identity();
  fcl::Matrix3d r;
  // Copied entry by entry because R is stored by rows, while Eigen matrices are stored by columns
  // by default.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) r(a, b) = R[a][b];
  t.linear() = r;
  t.translation() = fcl::Vector3d(T[0], T[1], T[2]);
  return t;
}

void BM_RapidModelBuild(benchmark::State& state) {
  MeshPtr m = Torus(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RapidModel_t* model = nullptr;
    benchmark::DoNotOptimize(RapidModelFromMesh(m.get(), &model));
    // Freeing is timed here, as it is in the FCL build, where the temporary model dies within each
    // iteration.
    RapidModelFree(&model);
  }
  // Uses the mesh's own count, since Torus rounds its grid down and rarely meets the requested
  // number exactly.
  state.SetItemsProcessed(state.iterations() * m->triangleCount);
}

void BM_FclModelBuild(benchmark::State& state) {
  MeshPtr m = Torus(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FclOf(m.get()));
  state.SetItemsProcessed(state.iterations() * m->triangleCount);
}

void BM_RapidCollide(benchmark::State& state) {
  MeshPtr a = Torus(static_cast<int>(state.range(0)));
  MeshPtr b = Torus(static_cast<int>(state.range(0)));
  RapidModel_t* ma = nullptr;
  RapidModel_t* mb = nullptr;
  RapidModelFromMesh(a.get(), &ma);
  RapidModelFromMesh(b.get(), &mb);
  // The same result pointer goes into every call and is released once after the loop, after its
  // box test count has been read.
  RapidResult_t* result = nullptr;
  const int32_t flag = static_cast<int32_t>(state.range(1));
  int32_t pairs = 0;
  for (auto _ : state) {
    pairs = RapidCollide(ma, kIdentity, kZero, 1, mb, kR2, kT2, 1, flag, &result);
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = pairs;
  state.counters["boxTests"] = RapidResultBoxTests(result);
  RapidResultFree(&result);
  RapidModelFree(&ma);
  RapidModelFree(&mb);
}

void BM_FclCollide(benchmark::State& state) {
  MeshPtr a = Torus(static_cast<int>(state.range(0)));
  MeshPtr b = Torus(static_cast<int>(state.range(0)));
  fcl::CollisionObjectd oa(FclOf(a.get()), FclPlacement(kIdentity, kZero));
  fcl::CollisionObjectd ob(FclOf(b.get()), FclPlacement(kR2, kT2));
  // FCL's default limit is one contact, which matches the first-contact mode; only the other mode
  // raises it.
  fcl::CollisionRequestd request;
  // All contacts: as many as there can be.
  if (state.range(1) != kRapidFirstContact) request.num_max_contacts = 100000000;
  size_t contacts = 0;
  for (auto _ : state) {
    // Made anew each time, because collide adds to the contacts a result already holds.
    fcl::CollisionResultd result;
    fcl::collide(&oa, &ob, request, result);
    contacts = result.numContacts();
    benchmark::DoNotOptimize(contacts);
  }
  state.counters["pairs"] = static_cast<double>(contacts);
}

BENCHMARK(BM_RapidModelBuild)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FclModelBuild)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
// Three sizes by two modes, the same grid as for FCL below, so that the rows can be compared pair
// by pair.
BENCHMARK(BM_RapidCollide)
    ->ArgsProduct({{1000, 10000, 100000}, {kRapidFirstContact, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FclCollide)->ArgsProduct({{1000, 10000, 100000}, {kRapidFirstContact, 0}})->Unit(benchmark::kMicrosecond);

}  // namespace
