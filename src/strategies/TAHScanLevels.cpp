// The cut heights of the Z-level strategies.
#include "strategies/TAHScanLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/array.h"
#include "base/box.h"
#include "base/bslist.h"
#include "regions/TAH.h"
#include "surface/Geom.h"
#include "trace/trace.h"

namespace {

const char kSrc[] = "src/TAHScanLevels";

// Work arrays of heights grow by this many.
constexpr int kHeightGrow = 25;
// A level count or a height difference this small is none.
constexpr double kNone = 1e-14;

// The level list and the flat-area boundaries under construction, freed
// unless handed out.
struct LevelWork {
  TahLevel_t* levels = nullptr;
  TahLevel_t* flats = nullptr;
  TraceListNode_t* boundaries = nullptr;
  Array_t* heights = nullptr;
  ~LevelWork() {
    TahFreeLevels(&levels);
    TahFreeLevels(&flats);
    TraceFreeList(&boundaries);
    ArrayFree(heights);
  }
};

ErrorKind AppendLevel(double z, int32_t flat, TahLevel_t** list, TahLevel_t** made = nullptr) {
  TahLevel_t* level = TahLevelCreate(z);
  if (level == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  level->flatLevel = flat;
  BsListAppendTyped(level, list);
  if (made != nullptr) *made = level;
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanStepDownCount(const MopGlobalParams_t* globalParams, const MTool_t* tool, double range,
                               double* count) {
  if (globalParams == nullptr || tool == nullptr || count == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MopGlobalParams_t* g = globalParams;
  double n = std::nan("");
  switch (g->stepDownType) {
    case TVTAX_STEPDOWNNUM:
      n = g->stepDownCount;
      break;
    case TVTAX_STEPDOWNDIST:
      n = g->stepDownDist <= kTahScanLevelSnap ? 0.0 : range / g->stepDownDist;
      break;
    case TVTAX_STEPDOWNPERCENTDIA:
      if (g->stepDownPercentDia <= kTahScanLevelSnap) {
        n = 0.0;
      } else {
        // The nominal radius: the enlarged copy's growth taken off.
        const double r = (tool->taperAngle > 0 ? tool->topRadius : tool->radius) - tool->allowance;
        n = range / (g->stepDownPercentDia * 2 * r / 100);
      }
      break;
    default:
      break;
  }
  if (std::isnan(n) || n < -kNone || n > kTahMaxLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = n;
  return ERR_OK;
}

ErrorKind TahScanLevelRange(const MopGlobalParams_t* globalParams, const Geom_t* geom, double topAllowance,
                            double* top, double* bottom) {
  const MopGlobalParams_t* g = globalParams;
  if (g == nullptr || geom == nullptr || top == nullptr || bottom == nullptr || !std::isfinite(topAllowance))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box{};
  const ErrorKind rc = GeomGetBox(geom, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double t = g->useTop != 0 ? g->top : box.max[2] + std::max(topAllowance, 0.0);
  const double b = g->useBottom != 0 ? g->bottom : box.min[2];
  if (!std::isfinite(t) || !std::isfinite(b)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (b > t) return ErrorFail(ERR_BOTTOM_ABOVE_TOP, kSrc);
  *top = t;
  *bottom = b;
  return ERR_OK;
}

int TahScanSingleLevel(const MopGlobalParams_t* globalParams, double top, double bottom) {
  const MopGlobalParams_t* g = globalParams;
  return g != nullptr && g->useTop != 0 && g->useBottom != 0 && std::fabs(top - bottom) <= kNone ? 1 : 0;
}

namespace {

// The flat levels between the limits, each taking the boundaries that start
// at its height; the others stay in the pool. A flat height lies over its
// area by the allowance and kTahFlatRaise, its boundaries on the area: a
// boundary is matched with its start raised the same way. Only flat areas
// facing up make levels: the tool comes from above, and a level at an
// underside would be cut through the part.
ErrorKind MakeFlatLevels(double tolerance, const Geom_t* part, const MTool_t* tool, double top, double bottom,
                         LevelWork* w) {
  ErrorKind rc = TahUpwardFlatLevels(tolerance, part, top, tool->allowance, w->heights, &w->boundaries);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < ArrayCount(w->heights); ++i) {
    const double t = *static_cast<const double*>(ArrayAt(w->heights, i));
    if (!(t < top + kTahScanLevelSnap && t > bottom - kTahScanLevelSnap)) continue;
    TahLevel_t* level = nullptr;
    rc = AppendLevel(t, 1, &w->flats, &level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceListNode_t* pool = w->boundaries;
    w->boundaries = nullptr;
    while (pool != nullptr) {
      TraceListNode_t* node = nullptr;
      BsListPopFirstTyped(&pool, &node);
      const TraceVertex_t* first = TraceFirstVertex(node->trace);
      const bool here =
          first != nullptr && std::fabs(first->z + tool->allowance + kTahFlatRaise - t) <= kTahScanLevelSnap;
      BsListAppendTyped(node, here ? &level->traces : &w->boundaries);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanBuildZLevels(void* context, double tolerance, const MopGlobalParams_t* globalParams,
                              const Geom_t* boundsGeom, const Geom_t* partGeom, const MTool_t* tool,
                              double topAllowance, TahLevel_t** levelsOut, double* stepOut,
                              TahLevel_t** flatLevelsOut) {
  (void)context;
  if (levelsOut != nullptr) *levelsOut = nullptr;
  if (flatLevelsOut != nullptr) *flatLevelsOut = nullptr;
  const MopGlobalParams_t* g = globalParams;
  if ((boundsGeom == nullptr && partGeom == nullptr) || tool == nullptr || g == nullptr || levelsOut == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || !std::isfinite(topAllowance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double top = 0.0, bottom = 0.0;
  ErrorKind rc = TahScanLevelRange(g, boundsGeom != nullptr ? boundsGeom : partGeom, topAllowance, &top, &bottom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LevelWork w;
  rc = ArrayCreate(sizeof(double), kHeightGrow, kHeightGrow, &w.heights);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TahScanSingleLevel(g, top, bottom) != 0) {
    rc = AppendLevel(top, 0, &w.levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *levelsOut = w.levels;
    w.levels = nullptr;
    return ERR_OK;
  }
  double n = 0.0;
  rc = TahScanStepDownCount(g, tool, top - bottom, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool noCount = std::fabs(n) <= kNone;
  if (noCount && g->flatLevels == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (flatLevelsOut != nullptr && g->flatLevels != 0) {
    top += 2 * tolerance;
    rc = MakeFlatLevels(tolerance, partGeom, tool, top, bottom, &w);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (noCount) {
      *flatLevelsOut = w.flats;
      w.flats = nullptr;
      return ERR_OK;
    }
  }
  // Without a count the only level is the bottom, reached in one step.
  const double step = noCount ? HUGE_VAL : (top - bottom) / n;
  double z = top;
  if (top > bottom + kTahScanLevelSnap) {
    for (;;) {
      const double next = z - step;
      // A step lost in the heights' rounding ends the walk like the bottom.
      if (next <= bottom - kTahScanLevelSnap || !(next < z)) break;
      z = std::fabs(next - bottom) <= kTahScanLevelSnap ? bottom : next;
      rc = AppendLevel(z, 0, &w.levels);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!(z > bottom + kTahScanLevelSnap)) break;
    }
    if (z > bottom + kTahScanLevelSnap) {
      rc = AppendLevel(bottom, 0, &w.levels);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (w.levels == nullptr) {
    rc = AppendLevel(bottom, 0, &w.levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *levelsOut = w.levels;
  w.levels = nullptr;
  if (flatLevelsOut != nullptr) {
    *flatLevelsOut = w.flats;
    w.flats = nullptr;
  }
  if (stepOut != nullptr) *stepOut = noCount ? 0.0 : step;
  return ERR_OK;
}

ErrorKind TahScanShiftLevels(double delta, TahLevel_t* levels) {
  if (levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TahLevel_t* level = levels;
  do {
    level->z += delta;
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}
