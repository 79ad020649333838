// The projection set-up: one milling tool bound to one part geometry with
// the tolerances and stock of an operation, and the search structures every
// later tool drop needs: in PROJ_MODE_GRID with a tool whose shank lies
// within its cutter, the mesh offsets of every mesh (Mesh_t.offsetData) and
// a cell grid of all offset pieces; with a wider shank, or in PROJ_MODE_OBB,
// the oriented-box model of the part (mesh/MeshBoxTrees.h), with the part's
// bounding sphere in PROJ_MODE_OBB. Grid mode also marks the part's
// silhouette edges.
//
// A set-up is current while its stamp is greater than the part's change
// stamp; adding or removing meshes renews the part's stamp, and
// ProjSetupRefresh or an update rebuilds. Contexts made over a set-up read
// its tool, part, grid and box model at every call.
//
// Failures are traced with the module name "Proj"; bad arguments of create,
// update and refresh are returned untraced.
//
// Threads: a set-up and its part belong to one thread, with one exception.
// Projection contexts holding visit stores of their own (ProjContext.h) may
// project over one current set-up on several threads at once: they only
// read the set-up, its tool, grid, box model and offset records and the
// part's meshes. While they do, no call of this header may run (each writes
// the set-up or the part), nor may a context without a visit store project.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "mesh/MeshBoxTrees.h"
#include "tools/mtool.h"

enum : int32_t {
  PROJ_MODE_GRID = 0,
  PROJ_MODE_OBB = 1,
};

struct ProjSetup_t {
  int32_t stamp;
  double insideTol;
  double outsideTol;
  double stock;
  MTool_t* tool;       // owned: the tool every drop uses
  Geom_t* part;        // borrowed
  MeshGrid_t* grid;    // owned; kinds 0x111000; grid mode with the shank within the cutter
  int32_t mode;        // PROJ_MODE_GRID or PROJ_MODE_OBB
  GridObb_t* boxModel; // owned; obb mode, and grid mode with a wider shank
  Vec3_t sphereCentre; // obb mode
  double sphereRadius;
  CvFrame_t* frame;    // owned; the identity frame
  Ring_t* offsets;     // MoffMesh_t pointers, one per mesh of the part; owned records
};

// The smallest mean tolerance (inside + outside) / 2 a set-up accepts: the
// adaptive walk subdivides down to a tenth of it.
constexpr double kProjMinTolerance = 1e-6;
// Edges polled between two cancellation queries of the silhouette marking.
constexpr int32_t kProjSilhouettePoll = 500;

// A new set-up. The tool passes into the set-up: it is freed with it, and
// also when the create fails after its first allocation. ERR_BAD_ARG
// (untraced, the tool left to the caller) for a null part, tool or out, a
// tolerance or stock that is not finite, a mean tolerance below
// kProjMinTolerance, or a tool whose shape TposShapeCheck refuses.
ErrorKind ProjSetupCreate(CProgressMonitor* progress, int32_t mode, double insideTol, double outsideTol, double stock,
                          MTool_t* tool, Geom_t* part, ProjSetup_t** out);
// Makes the handle's set-up fit the request with a copy of the tool grown by
// (outside - inside) / 2 + stock: creates it, keeps it when nothing changed
// and it is current, else rebuilds it in place. The tool stays the caller's.
// A part whose box is not set is ERR_BAD_ARG (untraced), as are the
// arguments refused by the create.
ErrorKind ProjSetupUpdate(CProgressMonitor* progress, int32_t mode, double insideTol, double outsideTol, double stock,
                          const MTool_t* tool, Geom_t* part, ProjSetup_t** setupHandle);
// Rebuilds the search structures when the part's stamp is not below the
// set-up's; silhouette marks are not recomputed.
ErrorKind ProjSetupRefresh(ProjSetup_t* setup);
void ProjSetupFree(ProjSetup_t** setupHandle);
// Adds "Stock Mesh", a level floor of two triangles under the box grown by
// the margin in X and Y at the box's lowest z minus drop, to the part and
// refreshes; the mesh (the part's) or null on failure.
Mesh_t* ProjSetupAddBoxMesh(const Box_t* box, double margin, double drop, ProjSetup_t* setup);
// Takes the mesh out of the part, frees it and clears the handle; a mesh
// that is not in the part is left alone. The set-up is not refreshed: its
// offset record of the mesh is freed, and its piece grid and box model,
// which name the mesh's elements, are released with it, so that nothing of
// the set-up points at the freed mesh. It reads as stale (the part's stamp
// is renewed) and holds no search structure until ProjSetupRefresh or
// ProjSetupUpdate builds them again; a projection context asked of it
// before that is refused.
void ProjSetupRemoveMesh(Mesh_t** meshHandle, ProjSetup_t* setup);
// The same for every mesh of a ring of Mesh_t pointers, then destroys the ring.
void ProjSetupRemoveMeshes(Ring_t** ringHandle, ProjSetup_t* setup);
// Covers the circular boundaries of the part's horizontal areas (drilled
// holes, so that passes do not drop into them) with flat discs "Circluar" of
// chord tolerance t, added to the part; the set-up is refreshed after each.
// The ring of the discs added (Mesh_t pointers; ProjSetupRemoveMeshes takes
// them out again), or null when none was found or the first failed. A
// failure ends the search and returns the discs added so far.
Ring_t* ProjSetupCoverCircularHoles(double tolerance, ProjSetup_t* setup);
// Releases the offset records, clears the meshes' slots that held them and
// destroys the ring.
void ProjSetupFreeOffsets(ProjSetup_t* setup);
// Sets MESH_F_SILHOUETTE on the edges where the part's outline seen along Z
// can run (the rule of GeomMarkSilhouetteEdges), asking the monitor's cancel
// query before every kProjSilhouettePoll-th edge; a complete run sets
// GEOM_F_EDGES_MARKED, a cancelled one leaves it clear.
void ProjMarkSilhouetteEdges(CProgressMonitor* progress, double tolerance, Geom_t* part);
