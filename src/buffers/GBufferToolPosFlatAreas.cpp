// The flat-area grid: flat-level values from tool positions, the per-level
// indicator, and outline points placed where the tool tip leaves the level.
#include "buffers/GBufferToolPosFlatAreas.h"

#include <cmath>
#include <limits>
#include <new>

#include "base/pln.h"
#include "base/tol.h"

namespace {

// Fills a height grid with flat-level values in place of raw tool heights, and later puts outline
// points where the tool leaves a level. The grid builders drive the tool along node columns, and
// SnapToFlatLevel reduces each valid tool height to a level or to emptyValue. SelectLevel then
// overwrites those values with a picture of one level. PositionSegment does not read the heights:
// it projects a fresh segment and looks for the first pair of positions that decides the crossing.
// Both paths use the same positions scratch array, so its results must be consumed before the next
// projection.
const char kSrc[] = "src/GBufferToolPosFlatAreas";

// Slack of the inside and empty markers read back as floats.
constexpr double kMarkerSlack = 0.001;
// A position on the level, and the parameter range of the level crossing.
constexpr double kOnLevel = 1e-14;
constexpr double kCrossLow = -1e-6;
constexpr double kCrossHigh = 1.000001;
// An interpolated crossing next to a position within this of the level
// takes its wall or drop flag from the other position.
constexpr double kNearLevel = 1e-6;
// The indicator of a selected level lies this many cells above the part.
constexpr double kAboveCells = 10.0;

// These are assigned to the vertex flags whole, so any other bits held there are lost.
constexpr int32_t kWall = TRACE_VF_KIND1;
constexpr int32_t kDrop = TRACE_VF_KIND2;

}  // namespace

// The set-up starts null, so ComputeGrid answers ERR_BAD_ARG until the owner has set both setup
// and flatLevels.
CGBufferToolPosFlatAreas::CGBufferToolPosFlatAreas()
    : CGBufferToolPos(nullptr), flatLevels(nullptr), keepNodes(false) {}

CGBufferToolPosFlatAreas::~CGBufferToolPosFlatAreas() { flatLevels = nullptr; }

// The first match in ring order wins, not the nearest: with levels 5.0 and 5.15 and a tolerance of
// 0.1, a height of 5.08 gives 5.0.
double CGBufferToolPosFlatAreas::SnapToFlatLevel(double z, double tol) const {
  if (flatLevels == nullptr) return emptyValue;
  const TahLevel_t* l = flatLevels;
  do {
    if (std::fabs(z - l->z) <= tol) return l->z;
    l = TahLevelNext(l);
  } while (l != flatLevels);
  return emptyValue;
}

void CGBufferToolPosFlatAreas::SelectLevel(double level, double tol) {
  if (heights == nullptr) return;
  const double top = setup != nullptr && setup->part != nullptr ? setup->part->box.max[2] : box.max[2];
  // The indicator must stand above every level of the part, so that a contour at the level passes
  // between it and emptyValue. With a top of 20 and dx 0.5 the selected nodes get 25.
  const float on = static_cast<float>(top + kAboveCells * dx);
  // The grid stores floats, so the level is narrowed the same way; a level such as 0.1 then
  // matches its own nodes exactly, however small the tolerance.
  const float fl = static_cast<float>(level);
  for (int32_t k = 0; k < count; ++k) heights[k] = std::fabs(fl - heights[k]) <= tol ? on : emptyValue;
}

bool CGBufferToolPosFlatAreas::NextRunInColumn(int32_t i, int32_t* row, int32_t* first, int32_t* last) const {
  *first = *last = -1;
  // Inside nodes hold the negated emptyValue. A height between the two markers neither opens nor
  // closes a run.
  const float inside = static_cast<float>(-emptyValue - kMarkerSlack);
  const float empty = static_cast<float>(emptyValue + kMarkerSlack);
  int32_t j = *row;
  for (; j < ny; ++j) {
    const float h = Height(i, j);
    if (*first < 0 && h >= inside) {
      *first = j;
    } else if (*first >= 0 && h <= empty) {
      *last = j - 1;
      break;
    }
  }
  *row = j;
  if (*first < 0) return false;
  // A run still open at the end of the column closes at the last row; row is then ny, so the next
  // call finds nothing.
  if (*last < 0) *last = ny - 1;
  return true;
}

ErrorKind CGBufferToolPosFlatAreas::ComputeGrid() {
  if (setup == nullptr || flatLevels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (Prepare() != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  nodes.clear();
  if (region != nullptr) {
    const ErrorKind rc = ComputeGridInRegion();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const double s = MeanTolerance();
  if (keepNodes) {
    try {
      nodes.assign(static_cast<size_t>(nx) * static_cast<size_t>(ny),
                   ToolNode{-std::numeric_limits<double>::infinity(), Vec3_t{0, 0, 0}});
    } catch (const std::bad_alloc&) {
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }
  for (int32_t i = 0; i < nx; ++i) {
    const ErrorKind rc = ProjectColumn(i, 0, ny - 1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The column was projected from row 0 at the node spacing, so the position index serves as the
    // row; the cap keeps it inside the column.
    const int32_t n = std::min(ArrayCount(positions), ny);
    for (int32_t k = 0; k < n; ++k) {
      const auto* p = static_cast<const TposResult_t*>(ArrayAt(positions, k));
      if (TposIsValid(p) == 0) continue;
      SetHeight(i, k, static_cast<float>(SnapToFlatLevel(p->toolPosition.z, s)));
      if (keepNodes)
        nodes[static_cast<size_t>(i) * static_cast<size_t>(ny) + static_cast<size_t>(k)] =
            ToolNode{p->toolPosition.z, p->contactPoint};
    }
  }
  return ERR_OK;
}

ErrorKind CGBufferToolPosFlatAreas::ComputeGridInRegion() {
  if (setup == nullptr || region == nullptr || flatLevels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (Prepare() != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double s = MeanTolerance();
  // The marking writes the markers that NextRunInColumn reads, so it has to come before any column
  // is projected.
  ErrorKind rc = MarkRegions(region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < nx; ++i) {
    int32_t row = 0, d = -1, e = -1;
    while (NextRunInColumn(i, &row, &d, &e)) {
      if (e <= d) continue;
      rc = ProjectColumn(i, d, e);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int32_t k = 0; k < ArrayCount(positions); ++k) {
        const auto* p = static_cast<const TposResult_t*>(ArrayAt(positions, k));
        // A run can start above row 0, so the row comes from the tool's y and not from k.
        const int32_t r = RowOf(p);
        if (TposIsValid(p) != 0 && r >= 0) SetHeight(i, r, static_cast<float>(SnapToFlatLevel(p->toolPosition.z, s)));
      }
    }
  }
  return ERR_OK;
}

int32_t CGBufferToolPosFlatAreas::PositionSegment(double level, Vec3_t* a, Vec3_t* b, TraceVertex_t* v) {
  a->z = b->z = level;
  if (ProjectSegment(a, b, 0) != ERR_OK) return 0;
  const int32_t n = ArrayCount(positions);
  for (int32_t k = 0; k < n; ++k) {
    auto* p = static_cast<TposResult_t*>(ArrayAt(positions, k));
    if (TposIsValid(p) == 0) {
      // A miss becomes a valid position at emptyValue, so that a neighbour on the level sees it as
      // a drop.
      p->toolPosition = Vec3_t{p->pathPoint.x, p->pathPoint.y, emptyValue};
      p->flags |= TPOS_F_VALID;
    }
  }
  auto place = [&](const TposResult_t* on, double otherZ) {
    v->x = on->toolPosition.x;
    v->y = on->toolPosition.y;
    v->z = level;
    v->auxPoint0 = on->contactPoint;
    v->flags = otherZ > level + kOnLevel ? kWall : kDrop;
  };
  for (int32_t k = 0; k + 1 < n; ++k) {
    const auto* P = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const auto* Q = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    const double pz = P->toolPosition.z, qz = Q->toolPosition.z;
    // Two neighbours on the level decide nothing, so the walk moves on to the last one: heights 5,
    // 5, 7 at level 5 place the vertex at the second position, as a wall.
    if (std::fabs(pz - level) <= kOnLevel) {
      if (std::fabs(qz - level) > kOnLevel) {
        place(P, qz);
        return 1;
      }
      continue;
    }
    if (std::fabs(qz - level) <= kOnLevel) {
      place(Q, pz);
      return 1;
    }
    if ((pz < level && level < qz) || (qz < level && level < pz)) {
      const Vec3_t plane{0, 0, level}, normal{0, 0, 1};
      Vec3_t x{0, 0, 0};
      double t = 0;
      int32_t found = 0;
      PlnIntersectLine(&P->toolPosition, &Q->toolPosition, &plane, &normal, &x, &t, &found);
      if (found != 0) {
        if (t >= kCrossLow && t <= kCrossHigh) {
          v->x = x.x;
          v->y = x.y;
        }
      } else {
        v->x = (P->toolPosition.x + Q->toolPosition.x) / 2;
        v->y = (P->toolPosition.y + Q->toolPosition.y) / 2;
      }
      v->z = level;
      // The weight of P's contact: with pz 2, qz -2 and level 1 it is 3/4. When one side is a miss
      // at emptyValue, the weight goes almost wholly to the other side's contact.
      const double f = (level - qz) / (pz - qz);
      const Vec3_t& pc = P->contactPoint;
      const Vec3_t& qc = Q->contactPoint;
      v->auxPoint0 = Vec3_t{qc.x + f * (pc.x - qc.x), qc.y + f * (pc.y - qc.y), qc.z + f * (pc.z - qc.z)};
      if (std::fabs(qz - level) <= kNearLevel) {
        v->flags = pz > level + kNearLevel ? kWall : kDrop;
      } else if (std::fabs(pz - level) <= kNearLevel) {
        v->flags = qz > level + kNearLevel ? kWall : kDrop;
      }
      return 1;
    }
  }
  // Reached when all positions lie on the level or all on one side of it; the vertex keeps its x
  // and y.
  v->z = level;
  v->auxPoint0 = Vec3_t{v->x, v->y, level};
  v->flags = kDrop;
  return 0;
}
