#include "strategies/Path3Axis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "surface/GeomSet.h"

namespace {

constexpr const char* kSrc = "src/Path3Axis";

// The validity word of a stock whose box is taken without the frame.
constexpr int32_t kStockValidWithoutFrame = 2;

void Unite(const Box_t& b, Box_t* into) {
  if (BoxIsSet(&b) != 0) BoxUnion(into, &b, into);
}

}  // namespace

ErrorKind Path3AxisComputeClearanceZ(const CvFrame_t* frame, const Stock_t* stock, const Geom_t* part,
                                     const void* /*reserved*/, const GeomSet_t* curves,
                                     const MopClearance_t* clearance, double* z) {
  if (clearance == nullptr || z == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *z = DBL_MAX;
  Box_t work;
  BoxInitEmpty(&work);
  Box_t partBox;
  BoxInitEmpty(&partBox);
  if (part != nullptr && GeomMeshCount(part) > 0 && GeomGetBox(part, &partBox) == ERR_OK) Unite(partBox, &work);
  if (curves != nullptr && GeomSetCount(curves) > 0) {
    Box_t b;
    if (GeomSetGetBox(curves, &b) == ERR_OK) Unite(b, &work);
  }
  *z = work.max[2];
  ErrorKind rc = ERR_OK;
  switch (clearance->mode) {
    case 0: {
      if (stock != nullptr) {
        Box_t s;
        const CvFrame_t* f = stock->valid == kStockValidWithoutFrame ? nullptr : frame;
        if (StockGetBox(f, part != nullptr ? &partBox : nullptr, stock, &s) == ERR_OK) Unite(s, &work);
      }
      *z = work.max[2] + std::max(clearance->partOffset, clearance->stockOffset);
      break;
    }
    case 1: *z = work.max[2] + clearance->partOffset; break;
    case 2: {
      Box_t s;
      BoxInitEmpty(&s);
      if (stock != nullptr) {
        const CvFrame_t* f = stock->valid == kStockValidWithoutFrame ? nullptr : frame;
        StockGetBox(f, part != nullptr ? &partBox : nullptr, stock, &s);
      }
      *z = (BoxIsSet(&s) != 0 ? s.max[2] : work.max[2]) + clearance->stockOffset;
      break;
    }
    case 3: *z = clearance->absoluteZ; break;
    default: rc = ErrorFail(ERR_CLEARANCE_MODE, kSrc); break;
  }
  if (std::fabs(*z) >= DBL_MAX || !std::isfinite(*z)) *z = kPath3AxisDefaultClearance;
  return rc;
}

void Path3AxisRaiseClearance(const MopClearance_t* clearance, double z, double* clearanceZ) {
  if (clearance == nullptr || clearanceZ == nullptr) return;
  double offset = 0.0;
  switch (clearance->mode) {
    case 0: offset = std::max(clearance->partOffset, clearance->stockOffset); break;
    case 1: offset = clearance->partOffset; break;
    case 2: offset = clearance->stockOffset; break;
    default: break;
  }
  if (z + offset > *clearanceZ) *clearanceZ = z + offset;
}
