// The records behind the engine's handles, with OpenVDB's types: included by
// the engine's own source files only (CsTool, CsStock, CsCut), so that no
// other file compiles OpenVDB's headers.
//
// A stock is a FloatGrid level set, negative inside, its narrow band
// kCsHalfBand voxels each side of the surface; beyond the band the values are
// +-background and inactive. Cuts leave empty or uniform leaves behind; they
// are pruned lazily (CsStockTidy) before anything reads the whole tree and
// after every kCsPruneEvery cuts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/RayIntersector.h>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsShape.h"

// Called by every entry that builds a grid: OpenVDB's registry is set up once
// per process.
void CsInitialize();

struct CsStock_t {
  openvdb::FloatGrid::Ptr grid;
  double floorZ = 0;          // the height a ray from above reports when it meets nothing
  // The index box of the leaves when the stock was built, widened by a leaf:
  // cuts only take material away, so no material lies outside it, and a cut
  // need not walk the tree to find it.
  openvdb::CoordBBox materialBox;
  int32_t cutsSinceTidy = 0;  // cuts since the last prune
  // Built on the first height query after a change, dropped by any change.
  std::unique_ptr<openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>> rays;
  double raysTopZ = 0;
  bool raysEmpty = false;  // no surface left to meet
  // The material's box (CsStockBox) as the last query worked it out; it
  // walks every active voxel, and a grid session asks for it once per column
  // it reads. Dropped by any change.
  bool boxKnown = false;
  Box_t box{};
  // The voxels a cut has changed, in the grid's index space: a face of the
  // stock as it was built keeps its voxels unmarked.
  openvdb::MaskGrid::Ptr cut = openvdb::MaskGrid::create();
  std::vector<CsClash_t> clashes;  // gathered until CsClashListTake
  // The connected parts while the stock is split (CsParts.h), each its own
  // level set; a removed part's pointer is null.
  bool split = false;
  std::vector<openvdb::FloatGrid::Ptr> parts;
  double clashTolerance = -1;      // below zero: half a voxel
};

struct CsTool_t {
  CsShape_t shape;                 // the body of revolution, or the soup or insert tool's bounds
  openvdb::FloatGrid::Ptr solid;  // a polygon tool's level set in its own frame; null for a profile tool
  bool isInsert = false;
  CsInsertShape_t insert;          // a turning tool's insert
  bool cutting = true;
  std::vector<Vec3_t> corners;     // a polygon tool's soup, 3 a triangle, for its surface samples
  double soupVoxel = 0;            // a polygon tool's voxel size
  std::vector<CsSpan_t> spans;     // a body of revolution's profile, as given
  // The surface samples of a clash check in the tool's frame, made on the
  // first check at the spacing asked and again only for a finer one.
  mutable std::mutex samplesLock;
  mutable std::vector<Vec3_t> samples;
  mutable double samplesStep = 0;
};

// Marks the stock changed: drops cached queries, counts the cut and prunes
// every kCsPruneEvery cuts.
void CsStockChanged(CsStock_t* stock, bool wasCut);
// Prunes the tree when any cut came since the last prune.
void CsStockTidy(CsStock_t* stock);
// The grid's background (the narrow band's half width in world units).
double CsStockBand(const CsStock_t* stock);
// Runs f under the caller-set thread cap (CsSetThreadCount), mapping OpenVDB's
// and the standard library's exceptions to ERR_NO_MEMORY / ERR_FAILED.
ErrorKind CsGuarded(const std::function<ErrorKind()>& f);

// The engine's cap on a grid's estimated active voxels.
constexpr double kCsVoxelCap = 2e8;
// Cuts between two prunes of a stock.
constexpr int32_t kCsPruneEvery = 1000;

// The active voxels a narrow band around the surface of a box of these sides
// holds, at the voxel size: its area over a voxel's face, times the band's
// width.
double CsEstimatedVoxels(double dx, double dy, double dz, double voxel);
// A closed level set of a triangle soup (3 corners a triangle) at the voxel
// size: welded at kCsSoupWeld, each boundary loop closed by a fan from its
// centroid. ERR_BAD_ARG for an empty soup, a coordinate not finite or beyond
// kCsCoordLimit, or a soup that encloses nothing; ERR_NO_MEMORY beyond the
// cap.
ErrorKind CsSoupLevelSet(const Vec3_t* corners, int32_t triangleCount, double voxel, openvdb::FloatGrid::Ptr* out);
constexpr double kCsSoupWeld = 1e-6;
// The narrow-band level set of closed triangles (points in index space) and
// of a box (world space), halfBand voxels each side, as OpenVDB's
// meshToLevelSet and createLevelSetBox make it for a FloatGrid, the same
// values, tiles and leaves (CsVoxelise). May throw as OpenVDB does.
openvdb::FloatGrid::Ptr CsVoxeliseMesh(const openvdb::math::Transform& xform, const std::vector<openvdb::Vec3s>& points,
                                       const std::vector<openvdb::Vec3I>& triangles, float halfBand);
openvdb::FloatGrid::Ptr CsVoxeliseBox(const openvdb::math::BBox<openvdb::Vec3d>& box,
                                      const openvdb::math::Transform& xform, float halfBand);
