#include "position/Proj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "base/mopid.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshXform.h"
#include "mesh/Moff.h"
#include "position/MoffForMill.h"
#include "position/ProjContext.h"
#include "surface/Geom.h"
#include "surface/GeomOutput.h"
#include "tests/support/contact_tools.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::FirstMesh;
using meshtest::GeomOf;
using meshtest::GeomPtr;
using meshtest::MeshPtr;
using meshtest::NewMesh;

constexpr int32_t kPieceKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

// A jittered height field over 20 x 20 with a raised block.
MeshPtr FieldMesh(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MeshPtr m = NewMesh(1024);
  const int n = 8;
  const double step = 20.0 / n;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 0.8 * u(rng);
  auto P = [&](int i, int j) { return Vec3_t{i * step - 10.0, j * step - 10.0, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  meshtest::AddBox(m.get(), Vec3_t{-7, 2, 0.5}, Vec3_t{-2, 6, 3.0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

// A cancel query that answers yes from the first call on.
class CancelAtOnce : public CProgressMonitor {
 public:
  int IsCancelled() override {
    ++calls;
    return 1;
  }
  int calls = 0;
};

int RingSize(const Ring_t* ring) {
  int n = 0;
  const RingNode_t* first = RingFirstNode(ring);
  for (const RingNode_t* node = first; node != nullptr;) {
    ++n;
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  return n;
}

std::vector<int32_t> EdgeMarks(const Geom_t* geom) {
  std::vector<int32_t> marks;
  const RingNode_t* first = RingFirstNode(geom->meshes);
  for (const RingNode_t* node = first; node != nullptr;) {
    Mesh_t* m = nullptr;
    memcpy(&m, node->payload, sizeof(m));
    for (int32_t k = 0; k < m->edgeCount; ++k) marks.push_back(m->edges[k].flags & MESH_F_SILHOUETTE);
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  return marks;
}

MTool_t* NewBall() {
  MToolPtr t = MakeContactTool(TOOL_BALL, false);
  return t.release();
}

TEST(ProjSetupCreate, GridModeBuildsOffsetsGridAndSilhouettes) {
  GeomPtr geom = GeomOf(FieldMesh(1));
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.03, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  SetupPtr owner(s);
  ASSERT_NE(s->grid, nullptr);
  EXPECT_EQ(s->grid->kinds, kPieceKinds);
  EXPECT_EQ(s->boxModel, nullptr);
  EXPECT_GT(s->stamp, geom->changeStamp);
  EXPECT_NE(geom->flags & GEOM_F_EDGES_MARKED, 0);
  Mesh_t* mesh = FirstMesh(geom.get());
  ASSERT_EQ(RingSize(s->offsets), 1);
  MoffMesh_t* record = nullptr;
  memcpy(&record, RingFirstNode(s->offsets)->payload, sizeof(record));
  EXPECT_EQ(mesh->offsetData, record);
  EXPECT_GT(record->triangles->count, 0);
  // The grid holds pieces.
  int filed = 0;
  for (int c = 0; c < s->grid->nx * s->grid->ny; ++c) filed += s->grid->cells[c].triangleOffsets->count;
  EXPECT_GE(filed, mesh->triangleCount);
  // The identity frame.
  EXPECT_EQ(s->frame->axes.m[0], 1.0);
  EXPECT_EQ(s->frame->axes.m[4], 1.0);
  EXPECT_EQ(s->frame->axes.m[8], 1.0);
  EXPECT_EQ(s->frame->origin.x, 0.0);
  // Freeing clears the mesh's slot.
  owner.reset();
  EXPECT_EQ(mesh->offsetData, nullptr);
}

TEST(ProjSetupCreate, WideShankAndBoxModes) {
  GeomPtr geom = GeomOf(FieldMesh(2));
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, MakeContactTool(TOOL_BALL, true).release(),
                            geom.get(), &s),
            ERR_OK);
  SetupPtr wide(s);
  EXPECT_EQ(s->grid, nullptr);
  EXPECT_NE(s->boxModel, nullptr);
  EXPECT_EQ(RingSize(s->offsets), 0);
  EXPECT_NE(geom->flags & GEOM_F_EDGES_MARKED, 0);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_OBB, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  SetupPtr obb(s);
  EXPECT_EQ(s->grid, nullptr);
  EXPECT_NE(s->boxModel, nullptr);
  Vec3_t centre;
  double radius = 0;
  GeomBoundingSphere(geom.get(), &centre, &radius);
  EXPECT_EQ(s->sphereRadius, radius);
  EXPECT_EQ(s->sphereCentre.x, centre.x);
  EXPECT_GT(s->sphereRadius, 10.0);
}

TEST(ProjSetupCreate, BadArgumentsAndFailedBuilds) {
  GeomPtr geom = GeomOf(FieldMesh(3));
  ProjSetup_t* s = nullptr;
  const double nan = std::nan("");
  const struct {
    double inside, outside, stock;
  } bad[] = {{nan, 0.01, 0}, {0.01, nan, 0}, {0.01, 0.01, nan}, {0, 0, 0}, {-0.01, 0.01, 0}, {1e-7, 1e-7, 0},
             {0.01, HUGE_VAL, 0}};
  for (const auto& b : bad) {
    MToolPtr tool = MakeContactTool(TOOL_BALL, false);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, b.inside, b.outside, b.stock, tool.get(), geom.get(), &s),
              ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
    MToolPtr copySource = MakeContactTool(TOOL_BALL, false);
    EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, b.inside, b.outside, b.stock, copySource.get(), geom.get(), &s),
              ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
  }
  MToolPtr tool = MakeContactTool(TOOL_BALL, false);
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0, tool.get(), nullptr, &s), ERR_BAD_ARG);
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0, nullptr, geom.get(), &s), ERR_BAD_ARG);
  EXPECT_EQ(ProjSetupRefresh(nullptr), ERR_BAD_ARG);
  // A tolerance as large as the tool: the offset build refuses it and the
  // create frees everything (the sanitizer run shows no leak).
  EXPECT_NE(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 1e300, 1e300, 0, NewBall(), geom.get(), &s), ERR_OK);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(FirstMesh(geom.get())->offsetData, nullptr);
  // A part with a mesh without triangles: its offset build fails.
  std::vector<MeshPtr> meshes;
  meshes.push_back(FieldMesh(4));
  meshes.push_back(NewMesh());
  GeomPtr withEmpty = GeomOf(std::move(meshes));
  EXPECT_NE(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0, NewBall(), withEmpty.get(), &s), ERR_OK);
  EXPECT_EQ(s, nullptr);
  ProjSetupFree(nullptr);
  ProjSetupFree(&s);
}

TEST(ProjSetupUpdate, ReuseRebuildAndToolCopy) {
  GeomPtr geom = GeomOf(FieldMesh(5));
  MToolPtr tool = MakeContactTool(TOOL_BALL, false);
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.01, 0.03, 0.5, tool.get(), geom.get(), &s), ERR_OK);
  SetupPtr owner(s);
  // The copy is grown by (0.03 - 0.01) / 2 + 0.5.
  EXPECT_NEAR(s->tool->allowance, 0.51, 1e-12);
  EXPECT_NE(s->tool, tool.get());
  // The offsets were built with the mean tolerance 0.02.
  Mesh_t* mesh = FirstMesh(geom.get());
  MoffMesh_t* own = nullptr;
  MoffMesh_t* rec = static_cast<MoffMesh_t*>(mesh->offsetData);
  mesh->offsetData = nullptr;
  ASSERT_EQ(MoffBuildMesh(0.02, s->tool, mesh, &own), ERR_OK);
  mesh->offsetData = rec;
  ASSERT_EQ(own->edges->count, rec->edges->count);
  for (int k = 0; k < rec->edges->count; ++k) {
    const auto* a = static_cast<const MoffEdge_t*>(DArrayGetElement(rec->edges, k));
    const auto* b = static_cast<const MoffEdge_t*>(DArrayGetElement(own->edges, k));
    EXPECT_EQ(a->alongMin, b->alongMin);
    EXPECT_EQ(a->acrossMax, b->acrossMax);
  }
  MoffMeshFree(&own);
  // The same request on an unchanged part: the same structures, no new stamps.
  const int32_t stamp = s->stamp, partStamp = geom->changeStamp;
  MeshGrid_t* grid = s->grid;
  MTool_t* copy = s->tool;
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.01, 0.03, 0.5, tool.get(), geom.get(), &s), ERR_OK);
  EXPECT_EQ(s->stamp, stamp);
  EXPECT_EQ(geom->changeStamp, partStamp);
  EXPECT_EQ(s->grid, grid);
  EXPECT_EQ(s->tool, copy);
  // A refresh on an unchanged part does nothing.
  ASSERT_EQ(ProjSetupRefresh(s), ERR_OK);
  EXPECT_EQ(s->stamp, stamp);
  // A mesh added: rebuilt, two records, the set-up newer than the part.
  ASSERT_EQ(GeomAddMesh(FieldMesh(6).release(), geom.get()), ERR_OK);
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.01, 0.03, 0.5, tool.get(), geom.get(), &s), ERR_OK);
  EXPECT_GT(s->stamp, geom->changeStamp);
  EXPECT_EQ(RingSize(s->offsets), 2);
  // Other tolerances: rebuilt with the new copy.
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.02, 0.02, 0.0, tool.get(), geom.get(), &s), ERR_OK);
  EXPECT_NEAR(s->tool->allowance, 0.0, 1e-12);
  EXPECT_EQ(s->insideTol, 0.02);
  // A wider shank: the box model replaces offsets and grid.
  MToolPtr wide = MakeContactTool(TOOL_BALL, true);
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.02, 0.02, 0.0, wide.get(), geom.get(), &s), ERR_OK);
  EXPECT_NE(s->boxModel, nullptr);
  EXPECT_EQ(s->grid, nullptr);
  EXPECT_EQ(RingSize(s->offsets), 0);
  EXPECT_EQ(MToolEqual(s->tool, wide.get()), 1);
  EXPECT_GT(s->stamp, geom->changeStamp);
  // The box mode from there: box model and sphere, mode stored.
  ASSERT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_OBB, 0.02, 0.02, 0.0, tool.get(), geom.get(), &s), ERR_OK);
  EXPECT_EQ(s->mode, PROJ_MODE_OBB);
  EXPECT_GT(s->sphereRadius, 0.0);
  // A part without a box.
  GeomPtr empty = GeomOf(std::vector<MeshPtr>{});
  ProjSetup_t* none = nullptr;
  EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0, tool.get(), empty.get(), &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
}

TEST(ProjMarkSilhouetteEdges, RulesOfTheMarks) {
  MeshPtr m = NewMesh();
  // Two vertical faces sharing an edge (one above it, one below).
  AddTri(m.get(), {0, 0, 0}, {4, 0, 0}, {2, 0, 3});
  AddTri(m.get(), {4, 0, 0}, {0, 0, 0}, {2, 0, -3});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  ProjMarkSilhouetteEdges(nullptr, 0.01, geom.get());
  Mesh_t* mesh = FirstMesh(geom.get());
  EXPECT_NE(geom->flags & GEOM_F_EDGES_MARKED, 0);
  int shared = 0, boundary = 0;
  for (int32_t k = 0; k < mesh->edgeCount; ++k) {
    const MeshEdge_t& e = mesh->edges[k];
    if (e.flags & MESH_F_HIDDEN) continue;  // merged away by the topology build
    const bool between = e.t0 != nullptr && e.t1 != nullptr;
    const bool vertical = between && e.end0->x < 5;  // the pair of vertical faces
    if (vertical) {
      ++shared;
      EXPECT_EQ(e.flags & MESH_F_SILHOUETTE, 0) << k;
    } else if (!between) {
      ++boundary;
      // Boundary edges are always marked (unless too short or a valley: none here).
      EXPECT_NE(e.flags & MESH_F_SILHOUETTE, 0) << k;
    }
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(boundary, 4);
  // The marks equal those of the geometry's own marking.
  for (uint64_t seed : {11u, 12u, 13u}) {
    GeomPtr one = GeomOf(FieldMesh(seed));
    GeomPtr two = GeomOf(FieldMesh(seed));
    for (double tol : {0.0, 0.3, 0.9}) {
      ProjMarkSilhouetteEdges(nullptr, tol, one.get());
      GeomMarkSilhouetteEdges(tol, 1, two.get());
      EXPECT_EQ(EdgeMarks(one.get()), EdgeMarks(two.get())) << seed << " " << tol;
    }
  }
}

TEST(ProjMarkSilhouetteEdges, CancelledMarkingLeavesThePartUnmarked) {
  GeomPtr geom = GeomOf(FieldMesh(7));
  CancelAtOnce cancel;
  ProjMarkSilhouetteEdges(&cancel, 0.01, geom.get());
  EXPECT_EQ(cancel.calls, 1);
  EXPECT_EQ(geom->flags & GEOM_F_EDGES_MARKED, 0);
  for (int32_t m : EdgeMarks(geom.get())) EXPECT_EQ(m, 0);
  // A create with a cancelling monitor succeeds and leaves the part unmarked;
  // the next create marks it.
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(&cancel, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  ProjSetupFree(&s);
  EXPECT_EQ(geom->flags & GEOM_F_EDGES_MARKED, 0);
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  ProjSetupFree(&s);
  EXPECT_NE(geom->flags & GEOM_F_EDGES_MARKED, 0);
}

TEST(ProjSetupAddBoxMesh, AddedRefreshedAndRemoved) {
  GeomPtr geom = GeomOf(FieldMesh(8));
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  SetupPtr owner(s);
  const Box_t box = geom->box;
  Mesh_t* floor = ProjSetupAddBoxMesh(&box, 2.0, 1.0, s);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(GeomMeshCount(geom.get()), 2);
  EXPECT_EQ(floor->triangleCount, 2);
  EXPECT_NEAR(floor->vertices[0].z, box.min[2] - 1.0, 1e-6);
  EXPECT_EQ(std::u16string(floor->name), u"Stock Mesh");
  // Refreshed: a record for the floor too, the set-up current.
  EXPECT_EQ(RingSize(s->offsets), 2);
  EXPECT_GT(s->stamp, geom->changeStamp);
  // A mesh that is not in the part: nothing changes.
  MeshPtr stranger = FieldMesh(9);
  Mesh_t* raw = stranger.get();
  const int32_t partStamp = geom->changeStamp;
  ProjSetupRemoveMesh(&raw, s);
  EXPECT_EQ(raw, stranger.get());
  EXPECT_EQ(geom->changeStamp, partStamp);
  // The floor taken out: the part's stamp renewed, the set-up stale until refreshed.
  ProjSetupRemoveMesh(&floor, s);
  EXPECT_EQ(floor, nullptr);
  EXPECT_EQ(GeomMeshCount(geom.get()), 1);
  EXPECT_GE(geom->changeStamp, s->stamp);
  ASSERT_EQ(ProjSetupRefresh(s), ERR_OK);
  EXPECT_EQ(RingSize(s->offsets), 1);
  EXPECT_GT(s->stamp, geom->changeStamp);
  // A ring of meshes taken out.
  Mesh_t* f1 = ProjSetupAddBoxMesh(&box, 1.0, 2.0, s);
  Mesh_t* f2 = ProjSetupAddBoxMesh(&box, 1.0, 3.0, s);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &ring), ERR_OK);
  RingAdd(ring, &f1);
  RingAdd(ring, &f2);
  ProjSetupRemoveMeshes(&ring, s);
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(GeomMeshCount(geom.get()), 1);
  ASSERT_EQ(ProjSetupRefresh(s), ERR_OK);
  EXPECT_EQ(RingSize(s->offsets), 1);
  EXPECT_EQ(ProjSetupAddBoxMesh(nullptr, 1.0, 1.0, s), nullptr);
}

}  // namespace

namespace {


// Positions along y = 0 from x = 16 to 18, beyond the ball's reach of the
// field, over where a floor reaches; an error when the context is refused.
ErrorKind BeyondTheField(ProjSetup_t* s, std::vector<TposResult_t>* out) {
  out->clear();
  ResultArrayPtr positions;
  Array_t* a = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), 64, 64, &a);
  positions.reset(a);
  ProjContext_t* c = nullptr;
  if (rc == ERR_OK) rc = ProjContextCreate(s, nullptr, nullptr, a, ProjSinkAppend, nullptr, &c);
  ProjContextPtr context(c);
  Vec3_t from{16.0, 0.0, 0.0}, to{18.0, 0.0, 0.0};
  if (rc == ERR_OK) rc = ProjContextSetSegment(&from, &to, c);
  if (rc == ERR_OK) rc = ProjContextProject(c);
  for (int k = 0; rc == ERR_OK && k < ArrayCount(a); ++k) out->push_back(*static_cast<TposResult_t*>(ArrayAt(a, k)));
  return rc;
}

// A floor added and taken out again: the freed mesh's offset record, and
// the piece grid and box model that named its elements, go with it, so a
// context asked of the set-up before a refresh is refused instead of
// walking pieces of freed memory; once refreshed, nothing of the floor is
// met.
TEST(ProjSetupRemoveMesh, TheSetUpKeepsNothingOfTheFreedMesh) {
  for (const bool ring : {false, true}) {
    SCOPED_TRACE(ring ? "ring" : "single");
    GeomPtr geom = GeomOf(FieldMesh(8));
    ProjSetup_t* s = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
    SetupPtr owner(s);
    const Box_t box = geom->box;
    Mesh_t* floor = ProjSetupAddBoxMesh(&box, 10.0, 1.0, s);
    ASSERT_NE(floor, nullptr);
    const double floorZ = box.min[2] - 1.0;
    std::vector<TposResult_t> got;
    ASSERT_EQ(BeyondTheField(s, &got), ERR_OK);
    ASSERT_FALSE(got.empty());
    for (const TposResult_t& p : got) EXPECT_NEAR(p.toolPosition.z, floorZ, 1e-6) << p.toolPosition.x;

    if (ring) {
      Ring_t* meshes = nullptr;
      ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &meshes), ERR_OK);
      ASSERT_EQ(RingAdd(meshes, &floor), ERR_OK);
      ProjSetupRemoveMeshes(&meshes, s);
    } else {
      ProjSetupRemoveMesh(&floor, s);
    }
    EXPECT_EQ(RingSize(s->offsets), 1);
    EXPECT_EQ(s->grid, nullptr);
    EXPECT_EQ(s->boxModel, nullptr);
    EXPECT_NE(BeyondTheField(s, &got), ERR_OK);

    ASSERT_EQ(ProjSetupRefresh(s), ERR_OK);
    ASSERT_NE(s->grid, nullptr);
    ASSERT_EQ(BeyondTheField(s, &got), ERR_OK);
    for (const TposResult_t& p : got) EXPECT_EQ(TposIsValid(&p), 0) << p.toolPosition.x << "," << p.toolPosition.z;
  }
}

// Positions along passes across the field and out over where a floor
// reaches, both ways in turn; an error when the context is refused.
ErrorKind AcrossTheField(ProjSetup_t* s, std::vector<TposResult_t>* out) {
  out->clear();
  ResultArrayPtr positions;
  Array_t* a = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), 256, 256, &a);
  positions.reset(a);
  ProjContext_t* c = nullptr;
  if (rc == ERR_OK) rc = ProjContextCreate(s, nullptr, nullptr, a, ProjSinkAppend, nullptr, &c);
  ProjContextPtr context(c);
  for (int k = 0; rc == ERR_OK && k < 14; ++k) {
    const double y = -13.0 + 2.0 * k;
    Vec3_t from{-17.0, y, 0.0}, to{17.0, y, 0.0};
    if (k % 2 == 1) std::swap(from, to);
    rc = ProjContextSetSegment(&from, &to, c);
    if (rc == ERR_OK) rc = ProjContextProject(c);
    for (int i = 0; rc == ERR_OK && i < ArrayCount(a); ++i) out->push_back(*static_cast<TposResult_t*>(ArrayAt(a, i)));
  }
  return rc;
}

// Stretches the field's mesh to twice its height (its slopes and normals
// change) as an editor would, renewing the part's stamp.
void StretchField(Geom_t* geom) {
  Mesh_t* mesh = FirstMesh(geom);
  MeshScaleXYZ(mesh, 1.0, 1.0, 2.0);
  ASSERT_EQ(MeshBoundingBox(nullptr, mesh, &mesh->box), ERR_OK);
  geom->box = mesh->box;
  geom->changeStamp = MopNextId();
}

// A floor added to a current set-up keeps the part's offset records and
// builds only its own; added to a set-up gone stale (the part edited since)
// it rebuilds them all. Either way every position equals that of a set-up
// rebuilt whole over the part and the floor.
TEST(ProjSetupAddBoxMesh, DropsEqualAWholeRebuild) {
  for (const bool editedAfterSetUp : {false, true}) {
    SCOPED_TRACE(editedAfterSetUp ? "stale" : "current");
    // The reference: edited first, and made stale before the floor comes so
    // that the add rebuilds everything.
    GeomPtr reference = GeomOf(FieldMesh(8));
    if (editedAfterSetUp) StretchField(reference.get());
    ProjSetup_t* r = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), reference.get(), &r), ERR_OK);
    SetupPtr referenceOwner(r);
    reference->changeStamp = MopNextId();
    const Box_t box = reference->box;
    ASSERT_NE(ProjSetupAddBoxMesh(&box, 6.0, 1.0, r), nullptr);

    GeomPtr geom = GeomOf(FieldMesh(8));
    ProjSetup_t* s = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
    SetupPtr owner(s);
    if (editedAfterSetUp) StretchField(geom.get());
    ASSERT_NE(ProjSetupAddBoxMesh(&box, 6.0, 1.0, s), nullptr);
    EXPECT_EQ(RingSize(s->offsets), 2);
    EXPECT_GT(s->stamp, geom->changeStamp);

    std::vector<TposResult_t> want, got;
    ASSERT_EQ(AcrossTheField(r, &want), ERR_OK);
    ASSERT_EQ(AcrossTheField(s, &got), ERR_OK);
    ASSERT_EQ(got.size(), want.size());
    int onFloor = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const TposResult_t &g = got[i], &w = want[i];
      SCOPED_TRACE(::testing::Message() << "position " << i << " at x " << w.pathPoint.x << " y " << w.pathPoint.y);
      EXPECT_EQ(g.pathPoint.x, w.pathPoint.x);
      EXPECT_EQ(g.pathPoint.y, w.pathPoint.y);
      EXPECT_EQ(g.toolPosition.z, w.toolPosition.z);
      EXPECT_EQ(g.contactPoint.x, w.contactPoint.x);
      EXPECT_EQ(g.contactPoint.y, w.contactPoint.y);
      EXPECT_EQ(g.contactPoint.z, w.contactPoint.z);
      EXPECT_EQ(g.contactKind, w.contactKind);
      EXPECT_EQ(g.status, w.status);
      EXPECT_EQ(g.flags, w.flags);
      if (TposIsValid(&w) != 0 && std::fabs(w.toolPosition.z - (box.min[2] - 1.0)) < 1e-6) ++onFloor;
    }
    // The passes reach the floor and the field, stretched or not.
    EXPECT_GT(onFloor, 0);
    EXPECT_LT(onFloor, static_cast<int>(want.size()));
  }
}

TEST(ProjSetupCoverCircularHoles, RoundHolesGetADiscSquareOnesDoNot) {
  GeomPtr geom = GeomOf(parts::PlateWithHoles());
  ASSERT_NE(geom, nullptr);
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  SetupPtr owner(s);
  const int32_t before = geom->changeStamp;
  Ring_t* discs = ProjSetupCoverCircularHoles(0.01, s);
  ASSERT_NE(discs, nullptr);
  ASSERT_EQ(RingSize(discs), 1);
  EXPECT_EQ(GeomMeshCount(geom.get()), 2);
  Mesh_t* disc = nullptr;
  memcpy(&disc, RingFirstNode(discs)->payload, sizeof(disc));
  EXPECT_EQ(std::u16string(disc->name), u"Circluar");
  // Over the round hole, at the face's height, within the chord tolerance.
  EXPECT_NEAR(disc->box.min[0], -13.0, 0.02);
  EXPECT_NEAR(disc->box.max[0], -3.0, 0.02);
  EXPECT_NEAR(disc->box.min[1], -5.0, 0.02);
  EXPECT_NEAR(disc->box.max[1], 5.0, 0.02);
  EXPECT_NEAR(disc->box.min[2], 2.0, 1e-9);
  EXPECT_NEAR(disc->box.max[2], 2.0, 1e-9);
  // The part changed and the set-up was refreshed over the disc too.
  EXPECT_GT(geom->changeStamp, before);
  EXPECT_EQ(RingSize(s->offsets), 2);
  EXPECT_GT(s->stamp, geom->changeStamp);
  ProjSetupRemoveMeshes(&discs, s);
  EXPECT_EQ(discs, nullptr);
  EXPECT_EQ(GeomMeshCount(geom.get()), 1);
}

TEST(ProjSetupCoverCircularHoles, NothingToCover) {
  GeomPtr geom = GeomOf(FieldMesh(8));
  ProjSetup_t* s = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, NewBall(), geom.get(), &s), ERR_OK);
  SetupPtr owner(s);
  EXPECT_EQ(ProjSetupCoverCircularHoles(0.01, s), nullptr);
  EXPECT_EQ(GeomMeshCount(geom.get()), 1);
  EXPECT_EQ(ProjSetupCoverCircularHoles(0.01, nullptr), nullptr);
}

}  // namespace
