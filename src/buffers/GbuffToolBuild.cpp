// Height buffers built from tool positions: the offset stock and the
// buffer around a trace. Above the fill (GbuffFill.cpp).
#include "buffers/GbuffToolBuild.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "buffers/GbuffFill.h"
#include "buffers/GbuffTri.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "position/MoffForMill.h"
#include "position/Proj.h"
#include "tools/mtool.h"
#include "trace/traceMeasure.h"

namespace {

// Both builders check their arguments, take an empty buffer from NewBuffer, let GbuffSetupForPart
// fill its heights, and pass buffer and result through HandOut, which either gives the buffer to
// the caller or frees it. The offset stock is the longer path. It lends the part's meshes
// temporary offset records, files them in a temporary grid, rasterises with a temporary ball, and
// then reshapes the tip heights into a stock surface. The part's meshes are changed while this
// runs, so nothing else may use their offset records until it returns.
const char kSrc[] = "src/GBUFF";

// Flute and overall length of the temporary ball, in offsets.
constexpr double kStockBallFlute = 5.0;
constexpr double kStockBallLength = 10.0;
// Steps the builders' rectangles reach beyond the part or the trace.
constexpr double kBuildMarginSteps = 10.0;

// NaN, infinity, zero and negative values all fail this test.
bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// The caller owns the result and must test it for null before use.
Gbuff_t* NewBuffer() {
  auto* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  if (gb != nullptr) GbuffInit(gb);
  return gb;
}

// A null mesh pointer in the ring is skipped, so later loops can dereference every entry.
std::vector<Mesh_t*> Meshes(const Geom_t* part) {
  std::vector<Mesh_t*> out;
  RingNode_t* first = RingFirstNode(part->meshes);
  for (RingNode_t* n = first; n != nullptr;) {
    Mesh_t* m = nullptr;
    memcpy(&m, n->payload, sizeof(m));
    if (m != nullptr) out.push_back(m);
    // The ring is circular: the walk ends when the next node is the first one again.
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

// Private offset records of the temporary ball on the part's meshes; the
// meshes' own records are kept and put back by Restore.
struct BorrowedOffsets {
  // Parallel lists: own[i] is the record that meshes[i] had before Build.
  std::vector<Mesh_t*> meshes;
  std::vector<void*> own;
  ~BorrowedOffsets() { Restore(); }
  ErrorKind Build(double tolerance, const MTool_t* ball, const Geom_t* part) {
    meshes = Meshes(part);
    for (Mesh_t* m : meshes) own.push_back(m->offsetData);
    // Every record is cleared before the first build. Restore frees whatever a mesh holds, so if a
    // build failed halfway, a mesh still holding its own record would lose it.
    for (Mesh_t* m : meshes) m->offsetData = nullptr;
    for (Mesh_t* m : meshes) {
      MoffMesh_t* rec = nullptr;
      const ErrorKind rc = MoffBuildMesh(tolerance, ball, m, &rec);
      // Stored before the result is tested, so that Restore also frees a record handed out by a
      // failed build.
      m->offsetData = rec;
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  // Frees the private records and puts back the meshes' own. The lists are emptied at the end, so
  // a second call, such as the destructor's, does nothing.
  void Restore() {
    for (size_t i = 0; i < meshes.size(); ++i) {
      MoffMesh_t* rec = static_cast<MoffMesh_t*>(meshes[i]->offsetData);
      MoffMeshFree(&rec);
      meshes[i]->offsetData = own[i];
    }
    meshes.clear();
    own.clear();
  }
};

// The stock surface: centre heights of the ball where it touched, walls
// down to the lowest z next to the outermost touched node of every line.
void ShapeStock(double offset, double zl, Gbuff_t* gb) {
  // Raising a tip height by the ball's radius gives its centre height. Untouched nodes keep the
  // height the set-up gave them.
  const float a = static_cast<float>(offset), low = GbuffToFloat(zl);
  gb->zMax = -DBL_MAX;
  const int64_t n = static_cast<int64_t>(gb->nx) * gb->ny;
  for (int64_t k = 0; k < n; ++k) {
    if ((gb->cellFlags[k] & GBUFF_CELL_VALID) == 0) continue;
    gb->heights[k] += a;
    gb->zMax = std::max<double>(gb->zMax, gb->heights[k]);
  }
  gb->baseHeight = gb->zMin = zl;
  auto valid = [&](int32_t ix, int32_t iy) { return (gb->cellFlags[GbuffIndex(gb, ix, iy)] & GBUFF_CELL_VALID) != 0; };
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    // The pair holds the first and last touched node of the line, -1 for none. With touched nodes
    // 3 to 7 out of 10, the walls go to nodes 2 and 8; gaps between 3 and 7 get no wall.
    int32_t lo = -1, hi = -1;
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      if (!valid(ix, iy)) continue;
      if (lo < 0) lo = iy;
      hi = iy;
    }
    // The test lo > 0 rules out both an untouched line (-1) and one touched from its first node
    // (0), where no node lies outside. A wall lands on an untouched node and sets no flag, so the
    // second pass sees the same touched nodes as this one.
    if (lo > 0) gb->heights[GbuffIndex(gb, ix, lo - 1)] = low;
    if (hi >= 0 && hi + 1 < gb->ny) gb->heights[GbuffIndex(gb, ix, hi + 1)] = low;
  }
  for (int32_t iy = 0; iy < gb->ny; ++iy) {
    int32_t lo = -1, hi = -1;
    for (int32_t ix = 0; ix < gb->nx; ++ix) {
      if (!valid(ix, iy)) continue;
      if (lo < 0) lo = ix;
      hi = ix;
    }
    if (lo > 0) gb->heights[GbuffIndex(gb, lo - 1, iy)] = low;
    if (hi >= 0 && hi + 1 < gb->nx) gb->heights[GbuffIndex(gb, hi + 1, iy)] = low;
  }
}

ErrorKind BuildOffsetStock(Geom_t* part, double offset, double tolerance, double step, Gbuff_t* gb) {
  MTool_t* raw = nullptr;
  ErrorKind rc = MToolCreate(u"Temporary", 1, 2 * offset, offset, kStockBallFlute * offset,
                             kStockBallLength * offset, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MToolPtr ball(raw);
  MeshGrid_t* grid = nullptr;
  {
    // The inner scope ends the loan: the meshes have their own records back on every path before
    // the grid is freed.
    BorrowedOffsets offsets;
    rc = offsets.Build(tolerance, ball.get(), part);
    if (rc == ERR_OK) {
      rc = GridUpdate(MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS, part,
                      &part->box, offset, &grid);
    }
    // With an offset of 2 and a step of 0.5 the rectangle grows by 2 + 5 = 7 on each side.
    const double zl = part->box.min[2], g = offset + kBuildMarginSteps * step;
    const GbuffRange_t rect{part->box.min[0] - g, part->box.max[0] + g, part->box.min[1] - g,
                            part->box.max[1] + g, zl, part->box.max[2] + offset};
    if (rc == ERR_OK) rc = GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, grid, ball.get(), &rect, zl, step, tolerance, nullptr, gb);
    if (rc == ERR_OK && gb->layers != GBUFF_LAYERS_INVALID) {
      ShapeStock(offset, zl, gb);
      // ShapeStock changed the heights after the set-up, so the buffer takes a fresh stamp.
      gb->stamp = MopNextId();
    }
  }
  GridFree(&grid);
  // The grid has just been freed and the ball dies on return, so the buffer must not keep pointers
  // to them.
  gb->grid = nullptr;
  gb->tool = nullptr;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Takes over gb: after the call it belongs to the caller through out, or it is gone.
ErrorKind HandOut(ErrorKind rc, Gbuff_t* gb, Gbuff_t** out) {
  if (rc != ERR_OK) {
    GbuffFree(&gb);
    return ErrorFail(rc, kSrc);
  }
  *out = gb;
  return ERR_OK;
}

}  // namespace

ErrorKind GbuffCreateOffsetStock(Geom_t* part, double offset, double tolerance, double step, Gbuff_t** out) {
  if (out != nullptr) *out = nullptr;
  // Written as a negated comparison so that a NaN step is refused too; infinity needs its own
  // test.
  if (part == nullptr || out == nullptr || !(step > kGbuffMinStep) || !std::isfinite(step) ||
      !PositiveFinite(offset) || !PositiveFinite(tolerance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Gbuff_t* gb = NewBuffer();
  if (gb == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return HandOut(BuildOffsetStock(part, offset, tolerance, step, gb), gb, out);
}

ErrorKind GbuffCreateOffsetStockTri(Geom_t* part, double offset, double tolerance, double step, Gbuff_t** out) {
  Gbuff_t* gb = nullptr;
  // The stock stays in a local until the flags and parameters are in place; HandOut frees it if
  // either step fails.
  ErrorKind rc = GbuffCreateOffsetStock(part, offset, tolerance, step, &gb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GbuffAllocFlags(gb);
  if (rc == ERR_OK) rc = GbuffTriSetParams(gb, 0, 0);
  return HandOut(rc, gb, out);
}

ErrorKind GbuffCreateForTrace(const Trace_t* trace, ProjSetup_t* setup, Gbuff_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || RingFirstNode(trace) == nullptr || setup == nullptr || setup->part == nullptr ||
      setup->tool == nullptr || setup->grid == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double a = (setup->insideTol + setup->outsideTol) / 2;
  const double R = GbuffToolCuttingRadius(setup->tool);
  // Half the width of a ball of radius R at height a above its lowest point. For R = 5 and a = 0.1
  // this is sqrt(25 - 24.01), about 0.995. The max guards the root when a exceeds 2R.
  const double w = std::sqrt(std::max(0.0, R * R - (R - a) * (R - a)));
  // With a cutting radius of zero w is 0, and the step falls back to the tolerance.
  const double s = std::max(a, w);
  Box_t box;
  TraceBox(trace, &box);
  const Box_t& pb = setup->part->box;
  const double g = R + kBuildMarginSteps * s;
  // The trace bounds only x and y; the z range comes from the part.
  const GbuffRange_t rect{box.min[0] - g, box.max[0] + g, box.min[1] - g, box.max[1] + g, pb.min[2], pb.max[2]};
  Gbuff_t* gb = NewBuffer();
  if (gb == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = GbuffSetupForPart(GBUFF_LAYER_HEIGHTS, setup->grid, setup->tool, &rect,
                                         pb.min[2] - kBuildMarginSteps * s, s, a, nullptr, gb);
  return HandOut(rc, gb, out);
}
