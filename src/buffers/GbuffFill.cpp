// Height-buffer filling from tool positions: set-ups for a part and tool,
// the row-by-row fill through positioning strips, refills, the tool kernel
// and sweep, rest depths, the pit check and the section members. Above the
// buffer record (GBUFF.cpp) and the rasteriser (GbuffScan.cpp).
#include "buffers/GbuffFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/array.h"
#include "base/bsstack.h"
#include "base/mopid.h"
#include "base/progress.h"
#include "base/ring.h"
#include "base/tol.h"
#include "buffers/GbuffScan.h"
#include "buffers/internal/GbuffSetup.h"
#include "mesh/GeomRecord.h"
#include "position/Proj.h"
#include "position/Spos.h"
#include "position/TposDrop.h"
#include "position/TposShape.h"
#include "position/TposStrip.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

const char kSrc[] = "src/GBUFF";

bool Finite(double v) { return std::isfinite(v); }

int64_t NodeCount(const Gbuff_t* gb) { return static_cast<int64_t>(gb->nx) * gb->ny; }

// Sizes the per-node arrays for nx * ny nodes (released and regrown when the
// capacity is short, else reset) and allocates the requested layers and the
// flag words.
ErrorKind SizeLayers(uint32_t layers, int32_t nx, int32_t ny, Gbuff_t* gb) {
  const int64_t nodes = static_cast<int64_t>(nx) * ny;
  if (gb->capacity < nodes) {
    // The spare layer goes too: kept, it would be shorter than the capacity.
    GbuffReleaseNodeArrays(gb);
    gb->capacity = static_cast<int32_t>(nodes);
  } else {
    GbuffReset(gb);
  }
  gb->nx = nx;
  gb->ny = ny;
  if (layers == GBUFF_LAYER_STAMP_ONLY) return ERR_OK;
  const int64_t cap = gb->capacity;
  if ((layers & GBUFF_LAYER_HEIGHTS) && gb->heights == nullptr) {
    gb->heights = static_cast<float*>(GbuffAllocZero(cap, sizeof(float)));
    if (gb->heights == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if ((layers & GBUFF_LAYER_CELLS) && gb->normals == nullptr) {
    gb->normals = static_cast<GbuffNormalCell_t*>(GbuffAllocZero(cap, sizeof(GbuffNormalCell_t)));
    if (gb->normals == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if ((layers & GBUFF_LAYER_CELLS2) && gb->contacts == nullptr) {
    gb->contacts = static_cast<GbuffContactCell_t*>(GbuffAllocZero(cap, sizeof(GbuffContactCell_t)));
    if (gb->contacts == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const ErrorKind rc = GbuffAllocFlags(gb);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The layers a fill writes must have their arrays.
bool LayersAllocated(uint32_t layers, const Gbuff_t* gb) {
  if ((layers & GBUFF_LAYER_HEIGHTS) && gb->heights == nullptr) return false;
  if ((layers & GBUFF_LAYER_CELLS) && gb->normals == nullptr) return false;
  if ((layers & GBUFF_LAYER_CELLS2) && gb->contacts == nullptr) return false;
  return gb->cellFlags != nullptr && gb->capacity >= NodeCount(gb);
}

// Rows from row on back to their empty state, and the buffer marked failed:
// an interrupted fill must not pass for a complete one.
void MarkAborted(Gbuff_t* gb, int32_t row) {
  for (int32_t ix = row; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const int64_t k = GbuffIndex(gb, ix, iy);
      if (gb->heights != nullptr) gb->heights[k] = 0;
      if (gb->normals != nullptr) gb->normals[k] = GbuffNormalCell_t{0, 0, 0};
      if (gb->contacts != nullptr) gb->contacts[k] = GbuffContactCell_t{0, 0, 0};
      if (gb->cellFlags != nullptr) gb->cellFlags[k] = 0;
    }
  }
  gb->layers = GBUFF_LAYERS_INVALID;
}

// The strip and work arrays of a fill along node rows.
struct RowStrip {
  TposStrip_t* strip = nullptr;
  Array_t* hits = nullptr;
  Array_t* tips = nullptr;
  ~RowStrip() {
    TposStripFree(&strip);
    if (hits != nullptr) ArrayFree(hits);
    if (tips != nullptr) ArrayFree(tips);
  }
  ErrorKind Create(const Gbuff_t* gb) {
    const Vec3_t a{gb->x0, gb->y0, 0}, b{gb->x0, gb->y0 + gb->ny * gb->dy, 0};
    ErrorKind rc = TposStripCreate(&a, &b, gb->grid->cellSize, &strip);
    if (rc == ERR_OK) rc = ArrayCreate(sizeof(GridHit_t), kGbuffWorkCapacity, kGbuffWorkGrowth, &hits);
    if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposTipSegment_t), kGbuffWorkCapacity, kGbuffWorkGrowth, &tips);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // The offset pieces along the row at x, cut into tip segments and binned.
  ErrorKind Prepare(const Gbuff_t* gb, int32_t row) {
    const double x = GbuffNodeX(gb, row);
    const Vec3_t a{x, gb->y0, 0}, b{x, gb->y0 + gb->ny * gb->dy, 0};
    ErrorKind rc = ArrayClear(hits);
    if (rc == ERR_OK) rc = TposStripClear(strip);
    if (rc == ERR_OK) rc = GridCollectAlongSegment(kGbuffFillKinds, &a, &b, gb->grid, hits);
    if (rc == ERR_OK) rc = TposStripSliceEdges(&a, &b, gb->tool, hits, tips);
    if (rc == ERR_OK) rc = TposStripAssign(&a, &b, tips, strip);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
};

// The part the grid was built over; the drop stamps its visit counter.
Geom_t* GridPart(const Gbuff_t* gb) { return const_cast<Geom_t*>(gb->grid->geometry); }

bool CanFill(uint32_t layers, const Gbuff_t* gb) {
  return gb->grid != nullptr && gb->tool != nullptr && gb->grid->geometry != nullptr && gb->nx > 0 && gb->ny > 0 &&
         LayersAllocated(layers, gb);
}

ErrorKind FillRows(uint32_t layers, Gbuff_t* gb, int32_t first, int32_t last, bool poll) {
  RowStrip rs;
  ErrorKind rc = rs.Create(gb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* part = GridPart(gb);
  for (int32_t ix = first; ix <= last; ++ix) {
    if (poll) {
      if (ProgressPollAbort() != 0) {
        MarkAborted(gb, ix);
        return ERR_OK;
      }
      ProgressStep();
    }
    rc = rs.Prepare(gb, ix);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      rc = GbuffFillNode(layers, gb, part, rs.strip, ix, iy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The least and greatest of all nx * ny heights.
void SpanHeights(Gbuff_t* gb) {
  gb->zMin = DBL_MAX;
  gb->zMax = -DBL_MAX;
  if (gb->heights == nullptr) return;
  const int64_t n = NodeCount(gb);
  for (int64_t k = 0; k < n; ++k) {
    gb->zMin = std::min<double>(gb->zMin, gb->heights[k]);
    gb->zMax = std::max<double>(gb->zMax, gb->heights[k]);
  }
}

// The fields a part set-up stores before sizing.
void StoreSetup(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, const GbuffRange_t& r, double step,
                double tolerance, Gbuff_t* gb) {
  gb->tolerance = tolerance;
  gb->grid = grid;
  gb->tool = tool;
  gb->layers = layers;
  gb->part = nullptr;
  gb->partStamp = 0;
  gb->baseHeight = r.z0;
  gb->x0 = r.x0;
  gb->x1 = r.x1;
  gb->y0 = r.y0;
  gb->y1 = r.y1;
  gb->zMin = DBL_MAX;
  gb->zMax = -DBL_MAX;
  gb->step = gb->dx = gb->dy = step;
}

// Rasterises the grid's part into the heights.
ErrorKind ScanGridPart(uint32_t layers, Gbuff_t* gb) {
  if (gb->heights == nullptr) return ERR_OK;
  const ErrorKind rc = GbuffScanMeshes(layers, gb->grid->geometry, gb);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Ends a set-up whose fill has run: a failure resets the buffer, an abort
// (layers marked invalid by the fill) keeps the old stamp, success renews it.
ErrorKind FinishSetup(ErrorKind rc, Gbuff_t* gb) {
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  if (gb->layers != GBUFF_LAYERS_INVALID) gb->stamp = MopNextId();
  return ERR_OK;
}

bool RangeUsable(const GbuffRange_t* r) {
  return r != nullptr && Finite(r->x0) && Finite(r->x1) && Finite(r->y0) && Finite(r->y1) && Finite(r->z0);
}

}  // namespace

double GbuffToolCuttingRadius(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  return tool->taperAngle > 0.0 ? tool->topRadius : tool->radius;
}

ErrorKind GbuffSetupForPart(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, const GbuffRange_t* rect,
                            double floorValue, double step, double tolerance, Gbuff_t* source, Gbuff_t* gb) {
  if (gb == nullptr || !(step > kGbuffMinStep)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!RangeUsable(rect) || !Finite(floorValue)) return ErrorFail(GbuffFailSetup(ERR_BAD_ARG, gb), kSrc);
  const double g = 2 * step;
  const GbuffRange_t r{rect->x0 - g, rect->x1 + g, rect->y0 - g, rect->y1 + g, rect->z0, rect->z1};
  if (GbuffNeedsRebuild(layers, grid, tool, &r, floorValue, tolerance, step, source, gb) == 0) return ERR_OK;
  int32_t nx = 0, ny = 0;
  ErrorKind rc = GbuffNodeCounts(r.x0, r.x1, r.y0, r.y1, step, &nx, &ny);
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  StoreSetup(layers, grid, tool, r, step, tolerance, gb);
  gb->sourceBuffer = nullptr;
  rc = SizeLayers(layers, nx, ny, gb);
  gb->floorValue = floorValue;
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  if (layers == GBUFF_LAYER_STAMP_ONLY) {
    gb->stamp = MopNextId();
    return ERR_OK;
  }
  if (tool != nullptr && grid != nullptr && source == nullptr) {
    gb->source = GBUFF_SRC_TOOL_POSITIONS;
    rc = GbuffFill(layers, gb);
  } else if (grid != nullptr) {
    gb->source = GBUFF_SRC_MESHES;
    rc = ScanGridPart(layers, gb);
  } else if (tool != nullptr && source != nullptr) {
    gb->source = GBUFF_SRC_SWEPT;
    rc = GbuffSweepTool(tool, source, gb);
    if (rc == ERR_OK) gb->sourceBuffer = source;
  } else {
    gb->source = GBUFF_SRC_NONE;
  }
  return FinishSetup(rc, gb);
}

ErrorKind GbuffSetupAligned(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, double step, const GbuffRange_t* rect,
                            const GbuffRange_t* reference, double floorValue, double tolerance, Gbuff_t* source,
                            Gbuff_t* gb) {
  if (gb == nullptr || !(step > kGbuffMinStep)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!RangeUsable(rect) || !RangeUsable(reference) || !Finite(floorValue)) {
    return ErrorFail(GbuffFailSetup(ERR_BAD_ARG, gb), kSrc);
  }
  const double g = 2 * step;
  // The lower corner on the reference lattice, at or below the grown corner.
  auto snap = [&](double lo, double ref) {
    double k = std::trunc((lo - g - ref) / step);
    if (k < 0) k -= 1;
    return k * step + ref;
  };
  const GbuffRange_t r{snap(rect->x0, reference->x0), rect->x1 + g, snap(rect->y0, reference->y0), rect->y1 + g,
                       rect->z0, rect->z1};
  if (GbuffNeedsRebuild(layers, grid, tool, &r, floorValue, tolerance, step, source, gb) == 0) return ERR_OK;
  int32_t nx = 0, ny = 0;
  ErrorKind rc = GbuffNodeCounts(r.x0, r.x1, r.y0, r.y1, step, &nx, &ny);
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  StoreSetup(layers, grid, tool, r, step, tolerance, gb);
  gb->sourceBuffer = source;
  rc = SizeLayers(layers, nx, ny, gb);
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  gb->floorValue = source != nullptr ? source->baseHeight : -DBL_MAX;
  if (tool == nullptr) {
    gb->source = grid != nullptr ? GBUFF_SRC_MESHES : GBUFF_SRC_NONE;
    if (grid != nullptr) rc = ScanGridPart(layers, gb);
  } else if (grid != nullptr) {
    gb->source = GBUFF_SRC_TOOL_POSITIONS;
    rc = GbuffFill(layers, gb);
  } else if (source != nullptr) {
    gb->source = GBUFF_SRC_SWEPT;
    rc = GbuffSweepTool(tool, source, gb);
  } else {
    gb->source = GBUFF_SRC_NONE;
  }
  if (rc == ERR_OK && gb->layers != GBUFF_LAYERS_INVALID) {
    gb->floorValue = floorValue;
    SpanHeights(gb);
  }
  return FinishSetup(rc, gb);
}

ErrorKind GbuffSetupHighestPoints(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, const GbuffRange_t* rect,
                                  double step, double tolerance, Gbuff_t* gb) {
  if (gb == nullptr || !(step > kGbuffMinStep)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!RangeUsable(rect) || !Finite(rect->z1) || !Finite(step) || rect->x1 < rect->x0 || rect->y1 < rect->y0) {
    return ErrorFail(GbuffFailSetup(ERR_BAD_ARG, gb), kSrc);
  }
  const double fx = std::trunc((rect->x1 - rect->x0) / step + 0.5) + 1;
  const double fy = std::trunc((rect->y1 - rect->y0) / step + 0.5) + 1;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (!(fx >= 2) || !(fy >= 2) || !(fx * fy <= kMax)) return ErrorFail(GbuffFailSetup(ERR_BAD_ARG, gb), kSrc);
  const int32_t nx = static_cast<int32_t>(fx), ny = static_cast<int32_t>(fy);
  const double dx = (rect->x1 - rect->x0) / (nx - 1), dy = (rect->y1 - rect->y0) / (ny - 1);
  if (std::fabs(dx - dy) > kGbuffMinStep) return ErrorFail(GbuffFailSetup(ERR_BAD_ARG, gb), kSrc);
  gb->tolerance = tolerance;
  gb->grid = grid;
  gb->tool = tool;
  gb->layers = layers;
  gb->x0 = rect->x0;
  gb->x1 = rect->x1;
  gb->y0 = rect->y0;
  gb->y1 = rect->y1;
  gb->zMin = rect->z0;
  gb->zMax = rect->z1;
  ErrorKind rc = SizeLayers(layers, nx, ny, gb);
  if (rc != ERR_OK) return ErrorFail(GbuffFailSetup(rc, gb), kSrc);
  gb->step = gb->dx = gb->dy = dx;
  gb->floorValue = -DBL_MAX;
  if (tool != nullptr) {
    rc = GbuffFill(layers, gb);
  } else if (grid != nullptr) {
    for (int32_t ix = 0; ix < nx && rc == ERR_OK; ++ix) {
      for (int32_t iy = 0; iy < ny; ++iy) {
        const Vec3_t p{GbuffNodeX(gb, ix), GbuffNodeY(gb, iy), 0};
        Vec3_t hit{0, 0, 0};
        int32_t found = 0;
        rc = SposHighestPoint(&p, grid, &hit, &found);
        if (rc != ERR_OK) break;
        const int64_t k = GbuffIndex(gb, ix, iy);
        const double h = found != 0 ? hit.z : gb->floorValue;
        if (gb->heights != nullptr) gb->heights[k] = GbuffToFloat(h);
        if (found != 0) {
          gb->cellFlags[k] |= GBUFF_CELL_VALID;
        } else {
          gb->cellFlags[k] &= ~GBUFF_CELL_VALID;
        }
      }
    }
  } else {
    rc = ERR_BAD_ARG;
  }
  return FinishSetup(rc, gb);
}

ErrorKind GbuffFill(uint32_t layers, Gbuff_t* gb) {
  if (gb == nullptr || !CanFill(layers, gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = FillRows(layers, gb, 0, gb->nx - 1, true);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffFillNode(uint32_t layers, Gbuff_t* gb, Geom_t* part, TposStrip_t* strip, int32_t row, int32_t col) {
  if (gb == nullptr || part == nullptr || strip == nullptr || gb->tool == nullptr || row < 0 || col < 0 ||
      row >= gb->nx || col >= gb->ny || !LayersAllocated(layers, gb)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double query[2] = {GbuffNodeX(gb, row), GbuffNodeY(gb, col)};
  TposResult_t res;
  TposReset(&res);
  const ErrorKind rc = TposDropAtXY(gb->tool, query, part, nullptr, strip, &res);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int64_t k = GbuffIndex(gb, row, col);
  const bool valid = TposIsValid(&res) != 0;
  double h = gb->floorValue;
  if (valid) {
    h = res.toolPosition.z;
    gb->cellFlags[k] |= GBUFF_CELL_VALID;
    gb->zMin = std::min(gb->zMin, h);
    gb->zMax = std::max(gb->zMax, h);
  } else {
    gb->cellFlags[k] &= ~GBUFF_CELL_VALID;
  }
  if (layers & GBUFF_LAYER_HEIGHTS) gb->heights[k] = GbuffToFloat(h);
  if (layers & GBUFF_LAYER_CELLS) {
    gb->normals[k] = valid ? GbuffNormalCell_t{res.contactNormal.x, res.contactNormal.y, res.contactNormal.z}
                           : GbuffNormalCell_t{0, 0, 1};
  }
  if (layers & GBUFF_LAYER_CELLS2) {
    gb->contacts[k] = valid ? GbuffContactCell_t{res.contactPoint.x, res.contactPoint.y, res.contactPoint.z}
                            : GbuffContactCell_t{0, 0, gb->floorValue};
  }
  if (valid && TposContactOnFlaggedEdge(&res) != 0) gb->cellFlags[k] |= GBUFF_CELL_EDGE;
  return ERR_OK;
}

ErrorKind GbuffRefillRow(uint32_t layers, Gbuff_t* gb, int32_t row) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (row < 0 || row >= gb->nx) return ERR_OK;
  if (!CanFill(layers, gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = FillRows(layers, gb, row, row, false);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffRefillNode(uint32_t layers, Gbuff_t* gb, int32_t row, int32_t col) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (row < 0 || row >= gb->nx || col < 0 || col >= gb->ny) return ERR_OK;
  if (!CanFill(layers, gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  RowStrip rs;
  ErrorKind rc = rs.Create(gb);
  if (rc == ERR_OK) rc = rs.Prepare(gb, row);
  if (rc == ERR_OK) rc = GbuffFillNode(layers, gb, GridPart(gb), rs.strip, row, col);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffToolKernel(const MTool_t* tool, double radius, double cell, float** out, int32_t* side) {
  if (tool == nullptr || out == nullptr || side == nullptr || !Finite(radius) || !Finite(cell) || radius < 0 ||
      !(cell > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *out = nullptr;
  *side = 0;
  // Sized in 64 bits: the count grows with the square of radius / cell.
  const double fn = std::trunc(radius / cell);
  const double fm = 2 * fn + 1;
  if (!(fm * fm <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const int64_t n = static_cast<int64_t>(fn), m = 2 * n + 1;
  float* k = static_cast<float*>(GbuffAllocZero(m * m, sizeof(float)));
  if (k == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const double r2 = radius * radius + kGbuffKernelSlack;
  const Vec3_t origin{0, 0, 0};
  for (int64_t i = 0; i <= n; ++i) {
    for (int64_t j = 0; j <= n; ++j) {
      const double u = i * cell, w = j * cell, d = u * u + w * w;
      double value = kGbuffKernelOut;
      if (d <= r2) {
        const double query[2] = {u, w};
        Vec3_t pos{0, 0, 0};
        int32_t found = 0, shank = 0;
        const ErrorKind rc = TposVertexContact(query, tool, &origin, &pos, &found, &shank);
        if (rc != ERR_OK) {
          free(k);
          return ErrorFail(rc, kSrc);
        }
        if (found != 0) {
          value = pos.z + tool->allowance;
          if (value <= kGbuffKernelTilt - tool->radius) value += d * kGbuffKernelTilt;
        }
      }
      const float v = GbuffToFloat(value);
      k[(n + i) * m + (n + j)] = v;
      k[(n - i) * m + (n + j)] = v;
      k[(n + i) * m + (n - j)] = v;
      k[(n - i) * m + (n - j)] = v;
    }
  }
  *out = k;
  *side = static_cast<int32_t>(m);
  return ERR_OK;
}

ErrorKind GbuffSweepTool(const MTool_t* tool, const Gbuff_t* source, Gbuff_t* target) {
  if (tool == nullptr || source == nullptr || target == nullptr || source->heights == nullptr ||
      target->heights == nullptr || source == target || !(target->dx > 0) || !(target->dy > 0) ||
      target->capacity < NodeCount(target)) {
    if (target != nullptr && target != source) GbuffFailSetup(ERR_BAD_ARG, target);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  float* kernel = nullptr;
  int32_t m = 0;
  ErrorKind rc = GbuffToolKernel(tool, GbuffToolCuttingRadius(tool), target->step, &kernel, &m);
  if (rc == ERR_OK) rc = GbuffAllocFlags(target);
  if (rc != ERR_OK) {
    free(kernel);
    return ErrorFail(GbuffFailSetup(rc, target), kSrc);
  }
  const int64_t g = (m - 1) / 2;
  const double f = source->floorValue;
  const float ff = GbuffToFloat(f);
  const double L = tool->totalLength;
  const int64_t tn = NodeCount(target);
  for (int64_t k = 0; k < tn; ++k) target->heights[k] = ff;
  for (int32_t sx = 0; sx < source->nx; ++sx) {
    for (int32_t sy = 0; sy < source->ny; ++sy) {
      const double hS = source->heights[GbuffIndex(source, sx, sy)];
      if (!(hS > f)) continue;
      const double cx = MathRoundNearest((GbuffNodeX(source, sx) - target->x0) / target->dx);
      const double cy = MathRoundNearest((GbuffNodeY(source, sy) - target->y0) / target->dy);
      // Kernel rows and columns that land inside the target.
      const double ia = std::max(0.0, g - cx), ib = std::min<double>(m - 1, target->nx - 1 + g - cx);
      const double ja = std::max(0.0, g - cy), jb = std::min<double>(m - 1, target->ny - 1 + g - cy);
      if (ia > ib || ja > jb) continue;
      for (int64_t a = static_cast<int64_t>(ia); a <= static_cast<int64_t>(ib); ++a) {
        const int64_t tx = static_cast<int64_t>(cx) + a - g;
        for (int64_t b = static_cast<int64_t>(ja); b <= static_cast<int64_t>(jb); ++b) {
          const int64_t ty = static_cast<int64_t>(cy) + b - g;
          const double kv = kernel[a * m + b];
          const double cand = kv + L <= kGbuffSweepOut ? f : kv + L + hS;
          float& t = target->heights[tx * target->ny + ty];
          const float c = GbuffToFloat(cand);
          if (c > t) t = c;
        }
      }
    }
  }
  free(kernel);
  target->zMin = DBL_MAX;
  target->zMax = -DBL_MAX;
  for (int64_t k = 0; k < tn; ++k) {
    if (target->heights[k] > ff) {
      target->cellFlags[k] |= GBUFF_CELL_VALID;
      target->zMin = std::min<double>(target->zMin, target->heights[k]);
      target->zMax = std::max<double>(target->zMax, target->heights[k]);
    } else {
      target->heights[k] = ff;
      target->cellFlags[k] &= ~GBUFF_CELL_VALID;
    }
  }
  return ERR_OK;
}

ErrorKind GbuffRestDepths(double limit, double allowance, double* rest, Gbuff_t* gb) {
  if (rest != nullptr) *rest = 0;
  if (gb == nullptr || !Finite(limit) || !Finite(allowance) || !CanFill(GBUFF_LAYER_HEIGHTS, gb)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  RowStrip rs;
  ErrorKind rc = rs.Create(gb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* part = GridPart(gb);
  gb->floorValue = std::min(gb->floorValue, -allowance);
  gb->zMin = DBL_MAX;
  gb->zMax = -DBL_MAX;
  const double floor = gb->floorValue;
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    if (ProgressPollAbort() != 0) {
      MarkAborted(gb, ix);
      return ERR_OK;
    }
    ProgressStep();
    rc = rs.Prepare(gb, ix);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double query[2] = {GbuffNodeX(gb, ix), GbuffNodeY(gb, iy)};
      TposResult_t res;
      TposReset(&res);
      rc = TposDropAtXY(gb->tool, query, part, nullptr, rs.strip, &res);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const int64_t k = GbuffIndex(gb, ix, iy);
      const double H = gb->heights[k];
      const bool valid = TposIsValid(&res) != 0 && H > floor;
      const double drop = res.toolPosition.z;
      if (rest == nullptr) {
        double v = floor;
        if (valid) {
          const double d = drop - H - allowance;
          if (d >= -limit) v = d;
        }
        gb->heights[k] = GbuffToFloat(v);
        gb->zMin = std::min<double>(gb->zMin, gb->heights[k]);
        gb->zMax = std::max<double>(gb->zMax, gb->heights[k]);
      } else if (valid && drop > H && drop - H > allowance) {
        const double d = drop - H - allowance;
        gb->heights[k] = GbuffToFloat(d);
        *rest = std::max(*rest, d);
        gb->cellFlags[k] = (gb->cellFlags[k] & ~kGbuffRestVisitClear) | kGbuffRestVisit;
      }
    }
  }
  return ERR_OK;
}

ErrorKind GbuffCheckSpikesTo(const Gbuff_t* gb, double threshold, FILE* out) {
  if (gb == nullptr || out == nullptr || gb->heights == nullptr || gb->cellFlags == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto valid = [&](int64_t k) { return (gb->cellFlags[k] & GBUFF_CELL_VALID) != 0; };
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 1; iy + 1 < gb->ny; ++iy) {
      const int64_t k = GbuffIndex(gb, ix, iy);
      if (!valid(k - 1) || !valid(k) || !valid(k + 1)) continue;
      const double h = gb->heights[k];
      if (h < gb->heights[k - 1] - threshold && h < gb->heights[k + 1] - threshold) {
        fprintf(out, "Spike Detected at section %d and pos %d\n", ix, iy);
      }
    }
  }
  return ERR_OK;
}

ErrorKind GbuffCheckSpikes(const Gbuff_t* gb, double threshold) {
  const ErrorKind rc = GbuffCheckSpikesTo(gb, threshold, stdout);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

ErrorKind MakeWorkArray(int elemSize, Array_t** a) {
  if (*a != nullptr) return ArrayClear(*a);
  return ArrayCreate(elemSize, kGbuffWorkCapacity, kGbuffWorkGrowth, a);
}

// count empty traces in the array: existing ones emptied, missing ones made.
ErrorKind MakeTraces(int32_t count, ArrayPtr_t** a) {
  ErrorKind rc = ERR_OK;
  if (*a == nullptr) rc = ArrayPtrCreate(count, kGbuffSectionTraceGrowth, a);
  for (int i = 0; rc == ERR_OK && i < ArrayPtrCount(*a); ++i) {
    rc = RingClear(static_cast<Trace_t*>(ArrayPtrAt(*a, i)));
  }
  while (rc == ERR_OK && ArrayPtrCount(*a) < count) {
    Trace_t* t = nullptr;
    rc = TraceCreate(&t);
    if (rc == ERR_OK) {
      rc = ArrayPtrAdd(t, *a);
      if (rc != ERR_OK) RingDestroy(&t);
    }
  }
  return rc;
}

}  // namespace

ErrorKind GbuffSetupSections(const ProjSetup_t* setup, double step, const Box_t* box, Gbuff_t* gb) {
  if (setup == nullptr || setup->part == nullptr || setup->tool == nullptr || box == nullptr || gb == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double minX = std::min(box->min[0], box->max[0]), maxX = std::max(box->min[0], box->max[0]);
  const double minY = std::min(box->min[1], box->max[1]), maxY = std::max(box->min[1], box->max[1]);
  const double L = std::max(maxX - minX, maxY - minY);
  double s = step;
  if (L / s < kGbuffMinSectionSteps) s = L / kGbuffMinSectionSteps;
  int32_t nx = 0, ny = 0;
  ErrorKind rc = GbuffNodeCounts(minX, maxX, minY, maxY, s, &nx, &ny);
  if (rc == ERR_OK && (nx > kGbuffMaxSections || ny > kGbuffMaxSections)) rc = ERR_BAD_ARG;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (gb->sectionStack == nullptr) {
    rc = BsStackCreate(sizeof(TposResult_t), &gb->sectionStack);
  } else {
    BsStackClear(gb->sectionStack);
  }
  if (rc == ERR_OK) rc = MakeWorkArray(sizeof(TposResult_t), &gb->sectionPositions);
  if (rc == ERR_OK) rc = MakeWorkArray(sizeof(GridHit_t), &gb->sectionElements);
  if (rc == ERR_OK) rc = MakeWorkArray(sizeof(TposTipSegment_t), &gb->sectionTipSegments);
  if (rc == ERR_OK) rc = MakeTraces(nx, &gb->sectionRowTraces);
  if (rc == ERR_OK) rc = MakeTraces(ny, &gb->sectionColumnTraces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Arrays sized for fewer nodes would be read past by anything walking the
  // new counts.
  if (gb->capacity < static_cast<int64_t>(nx) * ny) {
    GbuffReleaseNodeArrays(gb);
    gb->capacity = 0;
    gb->layers = 0;
  }
  gb->step = gb->dx = gb->dy = s;
  gb->x0 = minX;
  gb->x1 = maxX;
  gb->y0 = minY;
  gb->y1 = maxY;
  gb->zMin = std::min(box->min[2], box->max[2]);
  gb->zMax = std::max(box->min[2], box->max[2]);
  gb->nx = nx;
  gb->ny = ny;
  gb->tolerance = (setup->insideTol + setup->outsideTol) / 2;
  return ERR_OK;
}
