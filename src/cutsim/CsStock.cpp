// Stocks: the level set built from a soup, a height grid or a box, copies,
// moves, the lazy prune, and the measures (volume, top height); the stock
// as plain records and back (internal/CsStore.h); the thread
// cap and the guard every OpenVDB call runs under; the clashes a stock
// gathers (CsClash.h); loose parts (CsParts.h).
#include "cutsim/CsStock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetMeasure.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/Prune.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/global_control.h>

#include "cutsim/CsClash.h"
#include "cutsim/CsParts.h"
#include "cutsim/internal/CsCheck.h"
#include "cutsim/internal/CsGrid.h"
#include "cutsim/internal/CsStore.h"
#include "cutsim/internal/CsSurface.h"
#include "cutsim/CsTool.h"
#include "mesh/MeshBuild.h"
#include "mesh/mesh.h"
#include "trace/traceHandle.h"

namespace {

// Builds stocks, keeps their state and measures them: a narrow-band level set with a mask of cut
// voxels beside it. Soups and height grids pass through CsSoupLevelSet, a box goes straight to its
// voxeliser, and NewStock wraps the grid that results. Moves, turns and unsplitting end in
// CsStockChanged, which drops the cached rays and box and any split. Measures prune through
// CsStockTidy first, so a cache is built on a grid that has no prune pending. The cut mask is read
// by the voxel indices of the stock's own grid, so both must stay in one index space.
const char kSrc[] = "src/CsStock";

// Held while gThreads is replaced, since the cap belongs to the process and not to one stock.
std::mutex gThreadsLock;
std::unique_ptr<tbb::global_control> gThreads;  // the caller's cap, process-wide

struct MeshHolder {
  Mesh_t* mesh = nullptr;
  ~MeshHolder() { MeshFree(&mesh); }
};

// Voxel indices stay well inside int's range (OpenVDB's coordinates).
constexpr double kIndexLimit = 1e9;

// Tests how far the box reaches from the world's origin, not how large it is, because a voxel's
// index is its position divided by the voxel size. A small box reaching out to 2000 with voxels of
// 0.001 needs indices up to 2,000,000.
bool Indexable(const Box_t& b, double voxel) {
  double far = 0;
  for (int a = 0; a < 3; ++a) far = std::max({far, std::fabs(b.min[a]), std::fabs(b.max[a])});
  return far / voxel < kIndexLimit;
}

// The fans closing each boundary loop of the welded soup, appended to the
// points and triangles given to the voxeliser.
ErrorKind CloseLoops(const Vec3_t* corners, int32_t triangleCount, std::vector<openvdb::Vec3s>* points,
                     std::vector<openvdb::Vec3I>* triangles) {
  // This mesh serves only to find the border loops. The voxeliser gets the caller's own triangles,
  // to which the fans are added.
  MeshHolder held;
  const int32_t capacity = triangleCount;
  ErrorKind rc = MeshCreate(u"soup", &capacity, &held.mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t t = 0; t < triangleCount; ++t) {
    const Vec3_t* c = corners + 3 * static_cast<size_t>(t);
    const Vec3_t e1 = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const Vec3_t e2 = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
    Vec3_t n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0)) continue;  // a degenerate triangle bounds nothing
    n = {n.x / len, n.y / len, n.z / len};
    rc = MeshAddTriangle(c, &n, held.mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // A soup made up of degenerate triangles alone has nothing to close or to voxelise.
  if (held.mesh->triangleCount == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  rc = MeshBuildTopologyTol(kCsSoupWeld, held.mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The edge loops are not used here; the owner is there to free them along with the point loops.
  TraceListOwner edgeLoops, pointLoops;
  rc = MeshBorderLoops(held.mesh, &edgeLoops.list, &pointLoops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pointLoops.list == nullptr) return ERR_OK;
  TraceListNode_t* node = pointLoops.list;
  do {
    const int32_t n = RingCount(node->trace);
    std::vector<Vec3_t> loop;
    for (int32_t k = 0; k < n; ++k) {
      const TraceVertex_t* v = static_cast<const TraceVertex_t*>(RingDataAt(node->trace, k));
      loop.push_back(TraceVertexPos(v));
    }
    // A closed trace repeats its start.
    if (loop.size() > 1 && loop.front().x == loop.back().x && loop.front().y == loop.back().y &&
        loop.front().z == loop.back().z) {
      loop.pop_back();
    }
    if (loop.size() >= 3) {
      Vec3_t c{0, 0, 0};
      for (const Vec3_t& p : loop) c = {c.x + p.x, c.y + p.y, c.z + p.z};
      const double m = static_cast<double>(loop.size());
      const uint32_t centre = static_cast<uint32_t>(points->size());
      // The fan's hub is the mean of the loop's points. Its index is taken before the point is
      // appended, and the rim's first index after it. With 100 points present and a loop of four,
      // the hub is 100, the rim 101 to 104, and the last triangle wraps round as (100, 104, 101).
      points->emplace_back(c.x / m, c.y / m, c.z / m);
      const uint32_t first = static_cast<uint32_t>(points->size());
      for (const Vec3_t& p : loop) points->emplace_back(p.x, p.y, p.z);
      const uint32_t count = static_cast<uint32_t>(loop.size());
      for (uint32_t k = 0; k < count; ++k) triangles->emplace_back(centre, first + k, first + (k + 1) % count);
    }
    node = static_cast<TraceListNode_t*>(node->next);
  } while (node != pointLoops.list);
  return ERR_OK;
}

// Whether the entry of a node's table, read as a tile's value, is other
// than the fill a node is made with (compared as values: -0 is 0; the
// mask tree's values are flags). The value's bytes are copied out of the
// entry, so that a child's entry, whose pointer they are part of, can be
// read too and its answer dropped.
template <typename UnionT>
uint64_t EntryNotFill(const UnionT& entry, float fill) {
  // The result is 64 bits wide so that the caller can shift it to any bit of a word. A NaN equals
  // nothing and so counts as other than the fill.
  float v;
  std::memcpy(&v, &entry, sizeof v);
  return !(v == fill);
}
template <typename UnionT>
uint64_t EntryNotFill(const UnionT& entry, bool fill) {
  unsigned char v;
  std::memcpy(&v, &entry, 1);
  return (v ^ static_cast<unsigned char>(fill)) & 1u;
}
// The same test for a root tile, whose value arrives already read, so no bytes need copying.
inline bool TileNotFill(float v, float fill) { return !(v == fill); }
inline bool TileNotFill(bool v, bool fill) { return v != fill; }

// Calls tile(origin, level, value, active) for each tile of an internal
// node and of the internal nodes under it but the inactive ones of the
// fill, in table order with each child's tiles at its place: the order of a
// walk over all of the tree's values. The table is read a word of 64
// entries at a time; an entry is looked at only when it holds a child, an
// active tile or an inactive value other than the fill, so that the 32,768
// entries of a nearly empty top node cost a pass over their values and
// nothing more.
template <typename NodeT, typename TileF>
void ForEachNodeTile(const NodeT& node, typename NodeT::ValueType fill, TileF& tile) {
  // One bit per table entry, 64 to a word, in step with the words of the child and value masks.
  constexpr openvdb::Index kWords = NodeT::NUM_VALUES / 64;
  const auto* table = node.getTable();
  for (openvdb::Index w = 0; w < kWords; ++w) {
    const uint64_t child = node.getChildMask().template getWord<uint64_t>(w);
    const uint64_t active = node.getValueMask().template getWord<uint64_t>(w);
    const auto* entry = table + 64 * w;
    // Bit b is set when entry b does not read as the fill. Eight entries are tested at a time and
    // their bits moved to their place: the group at b = 8 fills bits 8 to 15.
    uint64_t other = 0;
    for (openvdb::Index b = 0; b < 64; b += 8) {
      const auto* e = entry + b;
      other |= (EntryNotFill(e[0], fill) | EntryNotFill(e[1], fill) << 1 | EntryNotFill(e[2], fill) << 2 |
                EntryNotFill(e[3], fill) << 3 | EntryNotFill(e[4], fill) << 4 | EntryNotFill(e[5], fill) << 5 |
                EntryNotFill(e[6], fill) << 6 | EntryNotFill(e[7], fill) << 7)
               << b;
    }
    // Child entries are masked out of `other`, as their bytes are a pointer and not a value. With
    // child 0001, active 0100 and other 0101 the word to look at is 0101: entry 0 is handled as a
    // child and entry 2 as a tile. `look &= look - 1` clears the lowest set bit, so entries come
    // in rising order.
    for (uint64_t look = child | active | (other & ~child); look != 0; look &= look - 1) {
      const openvdb::Index b = static_cast<openvdb::Index>(std::countr_zero(look));
      if ((child >> b & 1) != 0) {
        // The children of a level 1 node are leaves, which hold voxels and no tiles; the recursion
        // stops above them.
        if constexpr (NodeT::LEVEL > 1) ForEachNodeTile(*entry[b].getChild(), fill, tile);
        continue;
      }
      tile(node.offsetToGlobalCoord(64 * w + b), static_cast<int32_t>(NodeT::LEVEL), entry[b].getValue(),
           (active >> b & 1) != 0);
    }
  }
}

// The same for a whole tree: the root's tiles and its children's, in the
// root's order.
template <typename TreeT, typename TileF>
void ForEachTile(const TreeT& tree, TileF tile) {
  // Nodes are filled with the tree's background when they are made, so this is the value whose
  // inactive tiles are passed over at every level.
  const auto fill = tree.background();
  for (auto it = tree.root().cbeginChildAll(); it; ++it) {
    typename TreeT::ValueType value{};
    // probeChild returns the child, or null after writing the tile's value into `value`, so the
    // other branch can use it at once.
    if (const auto* child = it.probeChild(value)) {
      ForEachNodeTile(*child, fill, tile);
    } else if (it.isValueOn() || TileNotFill(value, fill)) {
      tile(it.getCoord(), static_cast<int32_t>(TreeT::RootNodeType::LEVEL), value, it.isValueOn());
    }
  }
}

// Whether any value of a level set, active or not, of a voxel or a tile, is
// below `limit`, a limit under the background (which is all the tree holds
// elsewhere): the leaves' values and the tiles, not every entry of the
// nodes above them.
bool AnyValueBelow(const openvdb::FloatTree& tree, float limit) {
  // The whole buffer of each leaf is read, inactive voxels included, so a voxel inside the
  // material counts even where it lies outside the active band. The first hit ends the search.
  for (auto leaf = tree.cbeginLeaf(); leaf; ++leaf) {
    const float* v = leaf->buffer().data();
    for (openvdb::Index i = 0; i < openvdb::FloatTree::LeafNodeType::SIZE; ++i) {
      if (v[i] < limit) return true;
    }
  }
  bool below = false;
  // Reached only when no leaf value is below the limit. An inside tile holds minus the background,
  // so it counts as material here.
  ForEachTile(tree, [&](const openvdb::Coord&, int32_t, float value, bool) { below = below || value < limit; });
  return below;
}

// Wraps a finished grid as a new stock, which shares ownership of it. *out is written only on
// success. Callers that have cut marks or a clash tolerance to carry over set them on the new
// stock afterwards.
ErrorKind NewStock(openvdb::FloatGrid::Ptr grid, double floorZ, CsStock_t** out) {
  CsStock_t* stock = new (std::nothrow) CsStock_t;
  if (stock == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  // The box covers the leaves, in voxel indices, and is widened by one leaf (8 voxels) on each
  // side: leaves spanning 0 to 63 give -8 to 71.
  grid->tree().evalLeafBoundingBox(stock->materialBox);
  stock->materialBox.expand(openvdb::FloatTree::LeafNodeType::DIM);
  stock->grid = grid;
  stock->floorZ = floorZ;
  *out = stock;
  return ERR_OK;
}

Box_t SoupBox(const Vec3_t* corners, int32_t triangleCount) {
  // Starts inside out, so the first corner sets both sides. Without corners the box stays inside
  // out; the callers check for at least one triangle first.
  Box_t b{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
  for (size_t i = 0; i < 3 * static_cast<size_t>(triangleCount); ++i) {
    const double p[3] = {corners[i].x, corners[i].y, corners[i].z};
    for (int a = 0; a < 3; ++a) b.min[a] = std::min(b.min[a], p[a]), b.max[a] = std::max(b.max[a], p[a]);
  }
  return b;
}

}  // namespace

// call_once makes this cheap to repeat and lets threads arrive together: one runs the OpenVDB
// set-up and the others wait for it.
void CsInitialize() {
  static std::once_flag once;
  std::call_once(once, [] { openvdb::initialize(); });
}

// Runs f with OpenVDB initialised and turns exceptions into error codes, so none derived from
// std::exception leaves through the C-style interface. An error that f returns passes through
// unchanged. bad_alloc must be caught first because it is itself a std::exception.
ErrorKind CsGuarded(const std::function<ErrorKind()>& f) {
  try {
    CsInitialize();
    return f();
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  } catch (const std::exception&) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
}

// Estimates the active voxels of a box's band: the faces' area in voxels times the band's full
// thickness, plus a term that grows with the length of the edges. A cube of 100 voxels a side has
// 60,000 face voxels, so the estimate is 120,000 h + 2,400 h², with h for kCsHalfBand. It works
// for a side of zero too, which a flat soup can have.
double CsEstimatedVoxels(double dx, double dy, double dz, double voxel) {
  const double face = voxel * voxel;
  return 2 * (dx * dy + dy * dz + dz * dx) / face * (2 * kCsHalfBand) +
         8 * (dx + dy + dz) / voxel * kCsHalfBand * kCsHalfBand;
}

// Derives the voxel from the longer XY side alone: a box of 200 x 100 x 50 at 100 cells gets
// voxels of 2, and its height then takes 25 of them. A box with any side of zero is refused, and
// *voxel is written only on success.
ErrorKind CsVoxelSize(const Box_t* box, int32_t cellCount, double* voxel) {
  if (box == nullptr || voxel == nullptr || cellCount < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int a = 0; a < 3; ++a) {
    if (!CsCoordUsable(box->min[a]) || !CsCoordUsable(box->max[a]) || !(box->max[a] > box->min[a])) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
  }
  const double dx = box->max[0] - box->min[0], dy = box->max[1] - box->min[1], dz = box->max[2] - box->min[2];
  const double v = std::max(dx, dy) / cellCount;
  // The size is judged by estimate before anything is allocated, so too fine a grid is reported as
  // ERR_NO_MEMORY instead of being attempted.
  if (CsEstimatedVoxels(dx, dy, dz, v) > kCsVoxelCap) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (!Indexable(*box, v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *voxel = v;
  return ERR_OK;
}

// Turns a triangle soup into a level set: check the corners and the size, copy the triangles,
// close open borders with CloseLoops, voxelise, then test that some material came out. *out is
// written only after that last test. The voxel is the caller's, so a soup can be laid on the voxel
// size of another grid.
ErrorKind CsSoupLevelSet(const Vec3_t* corners, int32_t triangleCount, double voxel, openvdb::FloatGrid::Ptr* out) {
  if (corners == nullptr || out == nullptr || triangleCount < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (size_t i = 0; i < 3 * static_cast<size_t>(triangleCount); ++i) {
    if (!CsCoordUsable(corners[i].x) || !CsCoordUsable(corners[i].y) || !CsCoordUsable(corners[i].z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The corners are known to be usable by now; the box decides both the size estimate and the
  // index range.
  const Box_t b = SoupBox(corners, triangleCount);
  const double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
  if (!(voxel > 0) || CsEstimatedVoxels(dx, dy, dz, voxel) > kCsVoxelCap) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (!Indexable(b, voxel)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    points.reserve(3 * static_cast<size_t>(triangleCount));
    for (size_t i = 0; i < 3 * static_cast<size_t>(triangleCount); ++i) {
      points.emplace_back(corners[i].x, corners[i].y, corners[i].z);
    }
    // The triangles share no points: triangle t owns points 3t to 3t + 2, so the third one uses 6,
    // 7 and 8. CloseLoops appends its own points after these, so the indices given here stay
    // valid.
    for (uint32_t t = 0; t < static_cast<uint32_t>(triangleCount); ++t) triangles.emplace_back(3 * t, 3 * t + 1, 3 * t + 2);
    ErrorKind rc = CloseLoops(corners, triangleCount, &points, &triangles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(voxel);
    openvdb::FloatGrid::Ptr grid = CsVoxeliseMesh(*xform, points, triangles, static_cast<float>(kCsHalfBand));
    // A soup that encloses nothing (or nothing thicker than a voxel, which a
    // grid of this size cannot hold) leaves no voxel half a voxel inside.
    const float deep = static_cast<float>(-0.5 * voxel);
    // The voxeliser can return a grid even when the soup encloses nothing, so the values decide:
    // one must lie deeper than half a voxel, for instance below -0.25 at a voxel of 0.5.
    if (!AnyValueBelow(grid->tree(), deep)) return ErrorFail(ERR_BAD_ARG, kSrc);
    *out = grid;
    return ERR_OK;
  });
}

// The voxel comes from the soup's own box, and the box's lowest z becomes the floor. A soup that
// is flat along an axis is refused by CsVoxelSize, since that side of its box has no length.
ErrorKind CsStockFromSoup(const Vec3_t* corners, int32_t triangleCount, int32_t cellCount, CsStock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (corners == nullptr || triangleCount < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (size_t i = 0; i < 3 * static_cast<size_t>(triangleCount); ++i) {
    if (!CsCoordUsable(corners[i].x) || !CsCoordUsable(corners[i].y) || !CsCoordUsable(corners[i].z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Box_t box = SoupBox(corners, triangleCount);
  double voxel = 0;
  ErrorKind rc = CsVoxelSize(&box, cellCount, &voxel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  openvdb::FloatGrid::Ptr grid;
  rc = CsSoupLevelSet(corners, triangleCount, voxel, &grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NewStock(grid, box.min[2], out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Builds the stock as a closed triangle mesh and hands it to CsSoupLevelSet. The voxel is settled
// before the mesh is made, so an unusable cell count fails early. Heights below the floor are
// raised to it, and a grid with no height above the floor is refused as having no material.
ErrorKind CsStockFromHeights(const CsHeights_t* h, int32_t cellCount, CsStock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (h == nullptr || h->heights == nullptr || h->nx < 2 || h->ny < 2 || h->nx > 1 << 16 || h->ny > 1 << 16) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (double v : {h->x0, h->x1, h->y0, h->y1, h->floorZ}) {
    if (!CsCoordUsable(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!(h->x1 > h->x0) || !(h->y1 > h->y0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t nx = h->nx, ny = h->ny;
  const size_t nodes = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  // Starting from the floor means that heights under it cannot lower the top.
  double top = h->floorZ;
  for (size_t i = 0; i < nodes; ++i) {
    if (!CsCoordUsable(h->heights[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
    top = std::max(top, h->heights[i]);
  }
  if (!(top > h->floorZ)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Box_t box{{h->x0, h->y0, h->floorZ}, {h->x1, h->y1, top}};
  double voxel = 0;
  ErrorKind rc = CsVoxelSize(&box, cellCount, &voxel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // The closed mesh: the top over every cell, the floor under it, and the four
  // walls between the border nodes and the floor.
  std::vector<Vec3_t> tri;
  // An upper bound on the corners. A node accounts for at most two top and two floor triangles, 12
  // corners, and the walls need fewer than 12 (nx + ny). A 3 x 3 grid reserves 180 and uses 96.
  tri.reserve(nodes * 12 + 12 * static_cast<size_t>(nx + ny));
  auto node = [&](int32_t i, int32_t j, bool floor) {
    // The nodes include both ends of the range: five nodes from 0 to 8 stand 2 apart. Heights are
    // stored with j running fastest, and the index is formed in size_t because 65,536 x 65,536
    // nodes would overflow 32 bits.
    const double x = h->x0 + (h->x1 - h->x0) * i / (nx - 1), y = h->y0 + (h->y1 - h->y0) * j / (ny - 1);
    const double z = floor ? h->floorZ : std::max(h->floorZ, h->heights[static_cast<size_t>(i) * ny + j]);
    return Vec3_t{x, y, z};
  };
  auto quad = [&](const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
    // Splits the quad along its a-c diagonal, both halves wound the way the corners are given. The
    // calls below list their corners so that the normals point out of the material.
    tri.insert(tri.end(), {a, b, c, a, c, d});
  };
  for (int32_t i = 0; i + 1 < nx; ++i) {
    for (int32_t j = 0; j + 1 < ny; ++j) {
      quad(node(i, j, false), node(i + 1, j, false), node(i + 1, j + 1, false), node(i, j + 1, false));
      // The floor takes the same four nodes in the opposite order to the top, so that it faces
      // down.
      quad(node(i, j, true), node(i, j + 1, true), node(i + 1, j + 1, true), node(i + 1, j, true));
    }
  }
  for (int32_t i = 0; i + 1 < nx; ++i) {
    // Walls run along the grid's border between floor and top. Where the height equals the floor a
    // wall has no area there, and CloseLoops passes over such triangles.
    quad(node(i, 0, true), node(i + 1, 0, true), node(i + 1, 0, false), node(i, 0, false));
    quad(node(i + 1, ny - 1, true), node(i, ny - 1, true), node(i, ny - 1, false), node(i + 1, ny - 1, false));
  }
  for (int32_t j = 0; j + 1 < ny; ++j) {
    quad(node(0, j + 1, true), node(0, j, true), node(0, j, false), node(0, j + 1, false));
    quad(node(nx - 1, j, true), node(nx - 1, j + 1, true), node(nx - 1, j + 1, false), node(nx - 1, j, false));
  }
  // The soup's triangle count is an int32_t; this is checked before the cast below narrows it.
  if (tri.size() / 3 > static_cast<size_t>(INT32_MAX)) return ErrorFail(ERR_NO_MEMORY, kSrc);
  openvdb::FloatGrid::Ptr grid;
  rc = CsSoupLevelSet(tri.data(), static_cast<int32_t>(tri.size() / 3), voxel, &grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NewStock(grid, h->floorZ, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A null box is refused inside CsVoxelSize, so it must be called before the corners are read. No
// triangles are made here; the box's lower z is the floor.
ErrorKind CsStockFromBox(const Box_t* box, int32_t cellCount, CsStock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  double voxel = 0;
  ErrorKind rc = CsVoxelSize(box, cellCount, &voxel);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    const openvdb::math::BBox<openvdb::Vec3d> bbox(openvdb::Vec3d(box->min[0], box->min[1], box->min[2]),
                                                   openvdb::Vec3d(box->max[0], box->max[1], box->max[2]));
    openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(voxel);
    openvdb::FloatGrid::Ptr grid = CsVoxeliseBox(bbox, *xform, static_cast<float>(kCsHalfBand));
    ErrorKind made = NewStock(grid, box->min[2], out);
    return made == ERR_OK ? ERR_OK : ErrorFail(made, kSrc);
  });
}

// To be called after the grid or its placement has changed. It drops what was derived from the old
// state: the ray intersector, the box and the split with its parts. Only a cut counts towards the
// next prune; a move or a turn leaves that counter alone.
void CsStockChanged(CsStock_t* stock, bool wasCut) {
  stock->rays.reset();
  stock->raysEmpty = false;
  stock->boxKnown = false;
  stock->split = false;
  stock->parts.clear();
  if (!wasCut) return;
  // Pruning walks the tree, so it is put off until kCsPruneEvery cuts have gathered or a reader
  // asks for it through CsStockTidy.
  if (++stock->cutsSinceTidy >= kCsPruneEvery) CsStockTidy(stock);
}

// Collapses nodes that no longer hold any of the band into tiles. It does nothing when no cut has
// come since the last prune, so readers can call it each time at almost no cost.
void CsStockTidy(CsStock_t* stock) {
  if (stock->cutsSinceTidy == 0) return;
  openvdb::tools::pruneLevelSet(stock->grid->tree());
  stock->cutsSinceTidy = 0;
}

// The background is the distance at which the level set levels off, in world units and not in
// voxels.
double CsStockBand(const CsStock_t* stock) { return stock->grid->background(); }

// One axis is enough because the voxels are cubes. A null stock gives 0.
double CsStockVoxel(const CsStock_t* stock) { return stock == nullptr ? 0 : stock->grid->voxelSize()[0]; }

// Copies the level set, the cut marks, the floor and the clash tolerance into trees of their own,
// so later cuts to one stock leave the other alone. Gathered clashes, cached rays and a split are
// not copied. The source may be pruned on the way, which is why it is not const.
ErrorKind CsStockCopy(CsStock_t* source, CsStock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(source);
    // The marks are copied before the stock is made, so running out of memory here leaves *out
    // null.
    openvdb::MaskGrid::Ptr cut = source->cut->deepCopy();
    ErrorKind rc = NewStock(source->grid->deepCopy(), source->floorZ, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    (*out)->cut = cut;
    (*out)->clashTolerance = source->clashTolerance;
    return ERR_OK;
  });
}

ErrorKind CsStockTranslate(CsStock_t* stock, const Vec3_t* offset) {
  if (stock == nullptr || offset == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!CsCoordUsable(offset->x) || !CsCoordUsable(offset->y) || !CsCoordUsable(offset->z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    // Only the placement changes and no voxel is resampled, so the move loses no accuracy. The cut
    // marks follow by themselves, since they are looked up by the grid's indices.
    stock->grid->transform().postTranslate(openvdb::Vec3d(offset->x, offset->y, offset->z));
    stock->floorZ += offset->z;
    CsStockChanged(stock, false);
    return ERR_OK;
  });
}

// Turns the stock by resampling its level set onto a new grid whose axes stay parallel to the
// world's. CsStockBox, CsStockColumnCut and CsStockStore rely on that: they treat the placement as
// a scale and a shift. The new grid and marks are built aside and swapped in when complete.
ErrorKind CsStockRotate(CsStock_t* stock, const Vec3_t* point, const Vec3_t* direction, double degrees) {
  if (stock == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!CsCoordUsable(point->x) || !CsCoordUsable(point->y) || !CsCoordUsable(point->z) || !CsCoordUsable(direction->x) ||
      !CsCoordUsable(direction->y) || !CsCoordUsable(direction->z) || !CsCoordUsable(degrees)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  openvdb::Vec3d n(direction->x, direction->y, direction->z);
  if (!(n.length() > 1e-12)) return ErrorFail(ERR_BAD_ARG, kSrc);
  n.normalize();
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    const double voxel = stock->grid->voxelSize()[0];
    // The turned placement of the same voxels (points are row vectors here:
    // the matrix turns by the transpose of the column-vector rotation).
    const openvdb::Vec3d p(point->x, point->y, point->z);
    openvdb::math::Transform::Ptr turned = stock->grid->transform().copy();
    // The turn is about the world's origin, so the point is moved there first and back afterwards;
    // the three steps must stay in this order.
    turned->postTranslate(-p);
    openvdb::math::Mat4d rot = openvdb::math::Mat4d::identity();
    rot.setToRotation(n, degrees * M_PI / 180);
    turned->postMult(rot);
    turned->postTranslate(p);
    openvdb::FloatGrid::Ptr view = stock->grid->copy();  // shares the tree
    view->setTransform(turned);
    const openvdb::math::Transform::Ptr target = openvdb::math::Transform::createLinearTransform(voxel);
    // Surface at zero, and the band and voxel size the stock is built with, so that the turned
    // grid can be cut and measured as before.
    openvdb::FloatGrid::Ptr grid =
        openvdb::tools::levelSetRebuild(*view, 0.0f, static_cast<float>(kCsHalfBand), target.get());
    CsStock_t* made = nullptr;
    ErrorKind rc = NewStock(grid, stock->floorZ, &made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The cut marks follow their voxels: each voxel of the new band reads
    // the mark of the old voxel nearest the point it came from.
    openvdb::MaskGrid::Ptr cut = openvdb::MaskGrid::create();
    if (stock->cut->tree().activeVoxelCount() > 0) {
      const openvdb::MaskTree& was = stock->cut->tree();
      openvdb::MaskTree& mark = cut->tree();
      // Marks are pulled from the old grid rather than pushed into the new one: pushing would
      // round some old voxels onto the same new one and leave gaps between others.
      for (auto it = grid->tree().cbeginValueOn(); it; ++it) {
        const openvdb::Vec3d from = view->transform().worldToIndex(grid->indexToWorld(it.getCoord()));
        if (was.isValueOn(openvdb::Coord::round(from))) mark.setValueOn(it.getCoord());
      }
    }
    // `made` takes over the old grid and is freed with it below. The stock keeps its handle, its
    // clash tolerance and its gathered clashes.
    std::swap(stock->grid, made->grid);
    std::swap(stock->materialBox, made->materialBox);
    stock->cut = cut;
    CsStockFree(&made);
    // The rebuilt grid has seen no cut, so no prune is due.
    stock->cutsSinceTidy = 0;
    CsStockChanged(stock, false);
    Box_t box;
    // The floor becomes the lowest point of the turned material. CsStockChanged has already
    // cleared the cached box, so this one is measured afresh; if it cannot be measured, the old
    // floor stays.
    if (CsStockBox(stock, &box) == ERR_OK) stock->floorZ = box.min[2];
    return ERR_OK;
  });
}

void CsStockFree(CsStock_t** stock) {
  if (stock == nullptr) return;
  delete *stock;
  *stock = nullptr;
}

// The result is in cubic world units, not in voxels. The grid is pruned first if cuts are pending.
ErrorKind CsStockVolume(CsStock_t* stock, double* volume) {
  if (stock == nullptr || volume == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    // A stock cut away to nothing has no surface, which the measure refuses.
    *volume = stock->grid->tree().activeVoxelCount() == 0 ? 0.0 : openvdb::tools::levelSetVolume(*stock->grid, true);
    return ERR_OK;
  });
}

// Measures the material's bounds to a fraction of a voxel and keeps them until CsStockChanged or
// the removal of a part clears them. A stock without an active inside voxel gives ERR_EMPTY, and
// *box is left alone.
ErrorKind CsStockBox(CsStock_t* stock, Box_t* box) {
  if (stock == nullptr || box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stock->boxKnown) {
    *box = stock->box;
    return ERR_OK;
  }
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    const openvdb::FloatGrid& grid = *stock->grid;
    openvdb::FloatGrid::ConstAccessor acc = grid.getConstAccessor();
    // In index space: each inside voxel next to an outside one moves the
    // side of its direction to the interpolated zero crossing between them.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool any = false;
    for (auto it = grid.tree().cbeginValueOn(); it; ++it) {
      const float v = *it;
      // Only material sets the bounds; the outside half of the band reaches beyond the surface.
      if (!(v < 0)) continue;
      openvdb::CoordBBox b;
      it.getBoundingBox(b);
      any = true;
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], static_cast<double>(b.min()[a]));
        hi[a] = std::max(hi[a], static_cast<double>(b.max()[a]));
      }
      // A tile's corners are enough, as taken above; only single voxels are compared with their
      // neighbours.
      if (!it.isVoxelValue()) continue;
      const openvdb::Coord c = it.getCoord();
      for (int a = 0; a < 3; ++a) {
        for (int sgn : {-1, 1}) {
          openvdb::Coord q = c;
          q[a] += sgn;
          const float w = acc.getValue(q);
          if (w < 0) continue;
          // Linear interpolation between inside value v and outside value w. With v = -0.3 and w =
          // 0.1, f is 0.75, so the surface lies three quarters of the way to the neighbour. As v <
          // 0 <= w, the divisor cannot be zero.
          const double f = static_cast<double>(v) / (static_cast<double>(v) - w);  // in [0, 1)
          const double at = c[a] + sgn * f;
          lo[a] = std::min(lo[a], at), hi[a] = std::max(hi[a], at);
        }
      }
    }
    if (!any) return ErrorFail(ERR_EMPTY, kSrc);
    // Converting two corners is enough because the grid's axes are parallel to the world's; a
    // turned placement would need all eight.
    const openvdb::Vec3d wlo = grid.indexToWorld(openvdb::Vec3d(lo[0], lo[1], lo[2]));
    const openvdb::Vec3d whi = grid.indexToWorld(openvdb::Vec3d(hi[0], hi[1], hi[2]));
    *box = Box_t{{wlo.x(), wlo.y(), wlo.z()}, {whi.x(), whi.y(), whi.z()}};
    stock->box = *box;
    stock->boxKnown = true;
    return ERR_OK;
  });
}

// Meshes the zero surface into the caller's lists, which are emptied first. A stock with no leaves
// gives empty lists and ERR_OK. The range test is written so that a NaN adaptivity is refused too.
ErrorKind CsStockSurface(CsStock_t* stock, double adaptivity, std::vector<Vec3_t>* points,
                         std::vector<std::array<uint32_t, 3>>* triangles) {
  if (stock == nullptr || points == nullptr || triangles == nullptr || !(adaptivity >= 0 && adaptivity <= 1)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    points->clear();
    triangles->clear();
    if (stock->grid->tree().leafCount() == 0) return ERR_OK;
    std::vector<openvdb::Vec3s> pts;
    std::vector<openvdb::Vec3I> tris;
    std::vector<openvdb::Vec4I> quads;
    openvdb::tools::volumeToMesh(*stock->grid, pts, tris, quads, 0.0, adaptivity);
    points->reserve(pts.size());
    for (const openvdb::Vec3s& p : pts) points->push_back(Vec3_t{p.x(), p.y(), p.z()});
    // The mesher winds its polygons inward for a level set (negative
    // inside): each is reversed so that its normal points out.
    triangles->reserve(tris.size() + 2 * quads.size());
    for (const openvdb::Vec3I& t : tris) triangles->push_back({t[2], t[1], t[0]});
    for (const openvdb::Vec4I& q : quads) {
      // A quad 0, 1, 2, 3 becomes (2, 1, 0) and (3, 2, 0): two triangles sharing the diagonal 0-2,
      // both reversed.
      triangles->push_back({q[2], q[1], q[0]});
      triangles->push_back({q[3], q[2], q[0]});
    }
    return ERR_OK;
  });
}

// Shoots a ray straight down and reports its first hit, so material under an overhang is not seen.
// The intersector is built on the first call and reused until the stock changes. That first call
// has pruned the grid, so the prune above does nothing while the cached intersector lives.
ErrorKind CsStockTopHeight(CsStock_t* stock, double x, double y, double* z) {
  if (stock == nullptr || z == nullptr || !CsCoordUsable(x) || !CsCoordUsable(y)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    if (!stock->rays && !stock->raysEmpty) {
      // A stock cut away to nothing has no surface for the intersector.
      stock->raysEmpty = stock->grid->tree().leafCount() == 0;
      if (!stock->raysEmpty) {
        const openvdb::CoordBBox ib = stock->grid->evalActiveVoxelBoundingBox();
        // The start height is shared by all rays: two voxels above the highest active one, and so
        // outside the material. With the top index at 40, voxels of 0.5 and no shift, rays start
        // at 21.
        stock->raysTopZ = stock->grid->indexToWorld(ib.max().asVec3d()).z() + 2 * stock->grid->voxelSize()[0];
        stock->rays = std::make_unique<openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid>>(*stock->grid);
      }
    }
    if (stock->raysEmpty) {
      *z = stock->floorZ;
      return ERR_OK;
    }
    const openvdb::math::Ray<double> ray(openvdb::Vec3d(x, y, stock->raysTopZ), openvdb::Vec3d(0, 0, -1));
    openvdb::Vec3d hit;
    *z = stock->rays->intersectsWS(ray, hit) ? hit.z() : stock->floorZ;
    return ERR_OK;
  });
}

ErrorKind CsSetThreadCount(int32_t threads) {
  if (threads < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::lock_guard<std::mutex> lock(gThreadsLock);
  // The old cap goes before the new one is made: TBB applies the lowest of the limits alive at one
  // time, so a leftover cap of 2 would defeat a new one of 8. Zero stops here and leaves no cap.
  gThreads.reset();
  if (threads > 0) {
    try {
      gThreads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                       static_cast<size_t>(threads));
    } catch (const std::bad_alloc&) {
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }
  return ERR_OK;
}

// Strict equality: same placement, same background, and the same values and active states,
// inactive values and tiles included. Both stocks are pruned first so that pending prunes do not
// show up as differences. The counts are compared first as a cheap way out.
bool CsStockSameGrid(CsStock_t* a, CsStock_t* b) {
  if (a == nullptr || b == nullptr) return false;
  CsStockTidy(a);
  CsStockTidy(b);
  if (a->grid->transform() != b->grid->transform()) return false;
  if (a->grid->background() != b->grid->background()) return false;
  const auto& ta = a->grid->tree();
  const auto& tb = b->grid->tree();
  if (ta.activeVoxelCount() != tb.activeVoxelCount() || ta.leafCount() != tb.leafCount()) return false;
  // Every value and tile of each tree read back from the other.
  auto within = [](const openvdb::FloatTree& x, const openvdb::FloatTree& y) {
    for (auto it = x.cbeginValueAll(); it; ++it) {
      float vy = 0;
      const bool activeY = y.probeValue(it.getCoord(), vy);
      const float vx = *it;
      // The bytes are compared, so 0 and -0 differ here, while a NaN equals its own copy.
      if (activeY != it.isValueOn() || std::memcmp(&vx, &vy, sizeof vx) != 0) return false;
    }
    return true;
  };
  // Both directions are needed: one tree may hold a node where the other has a single tile, and a
  // walk over the coarser tree would read just one place of it.
  return within(ta, tb) && within(tb, ta);
}

// A looser test than CsStockSameGrid: only active voxels count, whether they are stored singly or
// as part of a tile. With the active counts equal, finding every active voxel of a in b is enough,
// and no second pass is needed.
bool CsStockSameVoxels(CsStock_t* a, CsStock_t* b) {
  if (a == nullptr || b == nullptr) return false;
  CsStockTidy(a);
  CsStockTidy(b);
  if (a->grid->transform() != b->grid->transform()) return false;
  const auto& ta = a->grid->tree();
  const auto& tb = b->grid->tree();
  if (ta.activeVoxelCount() != tb.activeVoxelCount()) return false;
  openvdb::FloatGrid::ConstAccessor acc = b->grid->getConstAccessor();
  for (auto it = ta.cbeginValueOn(); it; ++it) {
    openvdb::CoordBBox box;
    it.getBoundingBox(box);
    const float va = *it;
    // An active tile stands for a whole block, so each voxel it covers is looked up in b.
    for (auto c = box.begin(); c; ++c) {
      float vb = 0;
      if (!acc.probeValue(*c, vb) || std::memcmp(&va, &vb, sizeof va) != 0) return false;
    }
  }
  return true;
}

// Prunes first when cuts are pending, so the count does not depend on when the last prune ran. A
// null stock counts as 0.
int64_t CsStockActiveVoxels(CsStock_t* stock) {
  if (stock == nullptr) return 0;
  CsStockTidy(stock);
  return static_cast<int64_t>(stock->grid->tree().activeVoxelCount());
}

// Sets the tolerance kept with the stock. Clashes already gathered are left as they are.
ErrorKind CsClashSetTolerance(CsStock_t* stock, double tolerance) {
  if (stock == nullptr || !std::isfinite(tolerance) || tolerance < 0 || tolerance > kCsCoordLimit) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  stock->clashTolerance = tolerance;
  return ERR_OK;
}

// Hands the gathered clashes to the caller and empties the stock's list, so a second call returns
// only what came in between. With none gathered the result is a list of count 0 with a null array,
// not a null list.
ErrorKind CsClashListTake(CsStock_t* stock, CsClashList_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stock == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Plain allocations: the list is a C record the caller frees with
  // CsClashListFree.
  CsClashList_t* list = static_cast<CsClashList_t*>(std::calloc(1, sizeof(CsClashList_t)));
  if (list == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const size_t n = stock->clashes.size();
  if (n > static_cast<size_t>(INT32_MAX)) {
    std::free(list);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if (n > 0) {
    list->clashes = static_cast<CsClash_t*>(std::malloc(n * sizeof(CsClash_t)));
    if (list->clashes == nullptr) {
      std::free(list);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    std::memcpy(list->clashes, stock->clashes.data(), n * sizeof(CsClash_t));
  }
  list->count = static_cast<int32_t>(n);
  // Cleared only once the copy exists, so the failures above lose no clash.
  stock->clashes.clear();
  *out = list;
  return ERR_OK;
}

namespace {

// The least length of a face voxel's gradient (a unit on a plane).
constexpr double kFaceGradient = 0.9;

// A removed part leaves a null in its slot, so its number is refused from then on while the other
// parts keep theirs.
bool PartUsable(const CsStock_t* stock, int32_t part) {
  return stock != nullptr && stock->split && part >= 0 && static_cast<size_t>(part) < stock->parts.size() &&
         stock->parts[static_cast<size_t>(part)] != nullptr;
}

// The level set of the parts left: at each voxel active in one, the least
// of their values; the inside of each part's band filled from its signs.
openvdb::FloatGrid::Ptr MergeParts(const CsStock_t* stock) {
  openvdb::FloatGrid::Ptr merged = openvdb::FloatGrid::create(stock->grid->background());
  merged->setTransform(stock->grid->transform().copy());
  merged->setGridClass(openvdb::GRID_LEVEL_SET);
  openvdb::FloatGrid::Accessor acc = merged->getAccessor();
  for (const openvdb::FloatGrid::Ptr& part : stock->parts) {
    if (part == nullptr) continue;
    for (auto it = part->tree().cbeginValueOn(); it; ++it) {
      const openvdb::Coord c = it.getCoord();
      float was = 0;
      // The least value is the union of two level sets. Where the bands of two parts overlap, 0.2
      // from one and -0.1 from the other give -0.1, inside. A voxel not yet active takes the
      // part's value as it is, not the least of it and the background.
      acc.setValueOn(c, acc.probeValue(c, was) ? std::min(was, *it) : *it);
    }
  }
  // Only the active bands were copied, so the regions inside them still read as outside. The flood
  // fill spreads the band's signs to the inactive values.
  openvdb::tools::signedFloodFill(merged->tree());
  return merged;
}

}  // namespace

// The parts are grids of their own; the stock's grid stays whole and can still be measured.
// Splitting again replaces the earlier parts, and with them any numbers the caller still holds.
ErrorKind CsStockSplit(CsStock_t* stock, int32_t* partCount) {
  if (stock == nullptr || partCount == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    // The search includes tiles and inactive values, so a stock counts as empty only if nothing in
    // it is below zero.
    if (!AnyValueBelow(stock->grid->tree(), 0)) return ErrorFail(ERR_EMPTY, kSrc);
    std::vector<openvdb::FloatGrid::Ptr> parts;
    openvdb::tools::segmentSDF(*stock->grid, parts);
    if (parts.size() > static_cast<size_t>(INT32_MAX)) return ErrorFail(ERR_NO_MEMORY, kSrc);
    stock->parts = std::move(parts);
    stock->split = true;
    *partCount = static_cast<int32_t>(stock->parts.size());
    return ERR_OK;
  });
}

ErrorKind CsPartVolume(CsStock_t* stock, int32_t part, double* volume) {
  if (!PartUsable(stock, part) || volume == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    const openvdb::FloatGrid& grid = *stock->parts[static_cast<size_t>(part)];
    *volume = grid.tree().activeVoxelCount() == 0 ? 0.0 : openvdb::tools::levelSetVolume(grid, true);
    return ERR_OK;
  });
}

ErrorKind CsPartHasUncutFace(CsStock_t* stock, int32_t part, const Vec3_t* direction, bool* has) {
  if (!PartUsable(stock, part) || direction == nullptr || has == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  openvdb::Vec3d n(direction->x, direction->y, direction->z);
  if (!std::isfinite(n.x()) || !std::isfinite(n.y()) || !std::isfinite(n.z()) || !(n.length() > 1e-12)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  n.normalize();
  return CsGuarded([&]() -> ErrorKind {
    const openvdb::FloatGrid& grid = *stock->parts[static_cast<size_t>(part)];
    const double voxel = grid.voxelSize()[0];
    // The cosine of 8 degrees is about 0.990, so the test below compares cosines and needs no arc
    // cosine.
    const double along = std::cos(kCsFaceAngle * M_PI / 180);
    const openvdb::MaskTree& cut = stock->cut->tree();
    openvdb::FloatGrid::ConstAccessor acc = grid.getConstAccessor();
    // Voxels within half a voxel of the surface, never changed by a cut,
    // whose level set's gradient (the outward normal) runs along n. On a
    // face the gradient is a unit; at an edge or a corner the central
    // differences straddle two faces and fall short, and such voxels are no
    // face of any direction.
    bool found = false;
    for (auto it = grid.tree().cbeginValueOn(); it && !found; ++it) {
      if (std::fabs(*it) > 0.5 * voxel) continue;
      const openvdb::Coord c = it.getCoord();
      // The parts keep the stock's voxel indices, so the marks can be read with the part's
      // coordinates.
      if (cut.isValueOn(c)) continue;
      openvdb::Vec3d g;
      for (int a = 0; a < 3; ++a) {
        openvdb::Coord lo = c, hi = c;
        lo[a] -= 1, hi[a] += 1;
        g[a] = static_cast<double>(acc.getValue(hi)) - acc.getValue(lo);
      }
      const double gl = g.length();
      // The differences span two voxels, so a unit gradient shows as 2 * voxel. At a voxel of 0.5
      // that is 1.0, and anything shorter than 0.9 is taken as an edge or a corner. The length
      // test comes first and also keeps the division away from zero.
      found = gl >= kFaceGradient * 2 * voxel && g.dot(n) / gl >= along;
    }
    *has = found;
    return ERR_OK;
  });
}

// Removes the part and rebuilds the stock's grid from those left. The split goes on: the other
// parts keep their numbers and can be measured or removed in turn. Removing the last one leaves an
// empty grid.
ErrorKind CsStockRemovePart(CsStock_t* stock, int32_t part) {
  if (!PartUsable(stock, part)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    openvdb::FloatGrid::Ptr removed = stock->parts[static_cast<size_t>(part)];
    stock->parts[static_cast<size_t>(part)] = nullptr;
    openvdb::FloatGrid::Ptr merged;
    try {
      merged = MergeParts(stock);
    } catch (...) {
      stock->parts[static_cast<size_t>(part)] = removed;  // nothing changed
      throw;
    }
    stock->grid = merged;
    // The caches are dropped by hand because CsStockChanged would end the split as well.
    stock->rays.reset();
    stock->raysEmpty = false;
    stock->boxKnown = false;
    return ERR_OK;
  });
}

ErrorKind CsStockUnsplit(CsStock_t* stock) {
  if (stock == nullptr || !stock->split) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    // The merged grid must be complete before CsStockChanged clears the parts it is made from.
    openvdb::FloatGrid::Ptr merged = MergeParts(stock);
    stock->grid = merged;
    CsStockChanged(stock, false);
    return ERR_OK;
  });
}

namespace {

// The tiles and leaves of a tree as records; Values(leaf, out) copies a
// leaf's values (nothing for the cut marks). Inactive tiles of the
// background are what a node is filled with when it is made: they are not
// stored (a level set's inside tiles, of minus the background, are).
template <typename TreeT, typename ValuesF>
void StoreTree(const TreeT& tree, const openvdb::math::Transform& xform, float background, ValuesF values,
               CsStoredGrid_t* out) {
  // Voxel size and the world position of voxel (0, 0, 0) describe the whole placement, since it is
  // a uniform scale and a shift.
  out->voxel = xform.voxelSize()[0];
  const openvdb::Vec3d at = xform.indexToWorld(openvdb::Vec3d(0, 0, 0));
  for (int a = 0; a < 3; ++a) out->origin[a] = at[a];
  out->background = background;
  // Emptied first, so a record can be filled again without mixing two stocks.
  out->tiles.clear();
  out->leaves.clear();
  ForEachTile(tree, [out](const openvdb::Coord& origin, int32_t level, auto value, bool active) {
    CsStoredTile_t t{};
    for (int a = 0; a < 3; ++a) t.origin[a] = origin[a];
    t.level = level;
    t.value = static_cast<float>(value);
    t.active = active ? 1 : 0;
    out->tiles.push_back(t);
  });
  out->leaves.reserve(tree.leafCount());
  for (auto leaf = tree.cbeginLeaf(); leaf; ++leaf) {
    // Zeroed, so the values stay 0 for the cut marks, whose callback writes nothing.
    CsStoredLeaf_t l{};
    for (int a = 0; a < 3; ++a) l.origin[a] = leaf->origin()[a];
    // Eight words of 64 bits cover the 8 x 8 x 8 = 512 voxels of a leaf.
    for (openvdb::Index w = 0; w < 8; ++w) l.mask[w] = leaf->getValueMask().template getWord<uint64_t>(w);
    values(*leaf, l.values);
    out->leaves.push_back(l);
  }
}

// The reverse of StoreTree. The record leaves out inactive background tiles, so the tree must be
// made with the background given here for the gaps to read as they did.
template <typename GridT, typename ValuesF>
typename GridT::Ptr BuildTree(const CsStoredGrid_t& in, typename GridT::ValueType background, ValuesF values) {
  typename GridT::Ptr grid = GridT::create(background);
  openvdb::math::Transform::Ptr xform = openvdb::math::Transform::createLinearTransform(in.voxel);
  // With a zero origin the transform stays the plain scale that the builders above create.
  if (in.origin[0] != 0 || in.origin[1] != 0 || in.origin[2] != 0) {
    xform->postTranslate(openvdb::Vec3d(in.origin[0], in.origin[1], in.origin[2]));
  }
  grid->setTransform(xform);
  auto& tree = grid->tree();
  for (const CsStoredTile_t& t : in.tiles) {
    tree.addTile(static_cast<openvdb::Index>(t.level), openvdb::Coord(t.origin[0], t.origin[1], t.origin[2]),
                 static_cast<typename GridT::ValueType>(t.value), t.active != 0);
  }
  for (const CsStoredLeaf_t& l : in.leaves) {
    auto* leaf = tree.touchLeaf(openvdb::Coord(l.origin[0], l.origin[1], l.origin[2]));
    // The mask is written whole, words as stored, so active states come back without a visit to
    // each voxel.
    for (openvdb::Index w = 0; w < 8; ++w) leaf->getValueMask().template getWord<uint64_t>(w) = l.mask[w];
    values(l.values, leaf);
  }
  return grid;
}

}  // namespace

// Writes the level set, the marks, the floor and the clash tolerance. Gathered clashes and the
// split are not part of the record.
ErrorKind CsStockStore(CsStock_t* stock, CsStoredStock_t* out) {
  if (stock == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    CsStockTidy(stock);
    out->floorZ = stock->floorZ;
    out->clashTolerance = stock->clashTolerance;
    StoreTree(stock->grid->tree(), stock->grid->transform(), stock->grid->background(),
              [](const openvdb::FloatTree::LeafNodeType& leaf, float* v) {
                std::memcpy(v, leaf.buffer().data(), sizeof(float) * kCsLeafVoxels);
              },
              &out->level);
    // A mask leaf keeps no values beside its active bits, so the masks alone carry the cut marks.
    StoreTree(stock->cut->tree(), stock->cut->transform(), 0.0f, [](const openvdb::MaskTree::LeafNodeType&, float*) {},
              &out->cut);
    return ERR_OK;
  });
}

ErrorKind CsStockFromStored(const CsStoredStock_t& stored, CsStock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  return CsGuarded([&]() -> ErrorKind {
    openvdb::FloatGrid::Ptr grid =
        BuildTree<openvdb::FloatGrid>(stored.level, stored.level.background, [](const float* v, auto* leaf) {
          std::memcpy(leaf->buffer().data(), v, sizeof(float) * kCsLeafVoxels);
        });
    // Both trees are built before the stock exists, so a failure in either leaves *out null.
    openvdb::MaskGrid::Ptr cut = BuildTree<openvdb::MaskGrid>(stored.cut, false, [](const float*, auto*) {});
    ErrorKind rc = NewStock(grid, stored.floorZ, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    (*out)->cut = cut;
    (*out)->clashTolerance = stored.clashTolerance;
    return ERR_OK;
  });
}

// Exchanges the contents of two stocks while the handles stay where they are. The prune counter
// goes with its grid, since it tells how many cuts that grid has seen. Clashes, caches and splits
// are dropped on both sides. Neither pointer may be null.
void CsStockSwapState(CsStock_t* a, CsStock_t* b) {
  std::swap(a->grid, b->grid);
  std::swap(a->cut, b->cut);
  std::swap(a->floorZ, b->floorZ);
  std::swap(a->materialBox, b->materialBox);
  std::swap(a->clashTolerance, b->clashTolerance);
  std::swap(a->cutsSinceTidy, b->cutsSinceTidy);
  for (CsStock_t* s : {a, b}) {
    s->clashes.clear();
    CsStockChanged(s, false);
  }
}

bool CsStockCutAt(CsStock_t* stock, double x, double y, double z) {
  // The marks are addressed through the stock grid's placement, the one that moves with the stock.
  const openvdb::Coord c = openvdb::Coord::round(stock->grid->worldToIndex(openvdb::Vec3d(x, y, z)));
  const openvdb::MaskTree& mark = stock->cut->tree();
  // The surface lies between voxels, so the nearest one and its neighbours above and below are
  // asked: an index z of 11.4 rounds to 11, and 10, 11 and 12 are read.
  for (int dz = -1; dz <= 1; ++dz) {
    if (mark.isValueOn(c.offsetBy(0, 0, dz))) return true;
  }
  return false;
}

bool CsStockColumnCut(CsStock_t* stock, double x, double y) {
  const openvdb::MaskTree& mark = stock->cut->tree();
  openvdb::CoordBBox box;
  if (!mark.evalActiveVoxelBoundingBox(box)) return false;
  // Only x and y of this index are used. The grid is not turned against the world's axes, so they
  // are the same at any height and z can be given as 0.
  const openvdb::Coord c = openvdb::Coord::round(stock->grid->worldToIndex(openvdb::Vec3d(x, y, 0)));
  // Limited to the heights where marks exist; a stock without marks has already returned false.
  for (int32_t k = box.min().z(); k <= box.max().z(); ++k) {
    if (mark.isValueOn(openvdb::Coord(c.x(), c.y(), k))) return true;
  }
  return false;
}

// Interpolates linearly between the eight voxels around the point, so the value changes smoothly
// from voxel to voxel. Beyond the band it levels off at the background, positive outside and
// negative inside.
double CsStockSample(CsStock_t* stock, double x, double y, double z) {
  CsStockTidy(stock);
  const openvdb::tools::GridSampler<openvdb::FloatGrid, openvdb::tools::BoxSampler> sampler(*stock->grid);
  return sampler.wsSample(openvdb::Vec3d(x, y, z));
}

double CsStockFloor(const CsStock_t* stock) { return stock->floorZ; }
