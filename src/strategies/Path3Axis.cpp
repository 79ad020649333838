#include "strategies/Path3Axis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "simulation/Stock.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"
#include "surface/Geom.h"
#include "surface/GeomSet.h"

namespace {

constexpr const char* kSrc = "src/Path3Axis";

// Settings and stepovers at or below these are unusable.
constexpr double kTinySetting = 1e-14;
constexpr double kMinStepover = 1e-6;
constexpr double kPercent = 100.0;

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

ErrorKind Path3AxisComputeStepover(const MopGlobalParams_t* global, const MTool_t* tool, const Box_t* box,
                                   int32_t ballFormula, double* stepover) {
  if (global == nullptr || tool == nullptr || stepover == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double r = tool->radius;
  if (!(r > kTinySetting)) MToolRadiusAtHeight(tool, tool->fluteLength, &r, 0);
  switch (global->stepType) {
    case 0: {
      const int32_t n = global->stepCount;
      if (n < 1 || box == nullptr) return ErrorFail(ERR_STEPOVER, kSrc);
      const double width = (box->max[1] - box->min[1]) + 2.0 * r;
      *stepover = n == 1 ? width / 2.0 : width / (n - 1);
      break;
    }
    case 1:
      if (!(global->stepDist > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      *stepover = global->stepDist;
      break;
    case 2:
      if (!(global->stepPercentDia > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      *stepover = global->stepPercentDia * 2.0 * r / kPercent;
      break;
    case 3: {
      const double h = global->scallopHeight;
      if (!(h > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      double width = 0.0;
      const ErrorKind rc = ballFormula != 0 ? MToolBallCutWidthFloor(h, tool, &width) : MToolCutWidthAtDepth(h, tool, &width);
      if (rc == ERR_OK) {
        *stepover = width;
      } else if (ballFormula != 0 || rc != ERR_BAD_ARG) {
        return ErrorFail(ERR_STEPOVER, kSrc);
      }
      break;
    }
    default: return ErrorFail(ERR_STEPOVER, kSrc);
  }
  if (!(*stepover >= kMinStepover)) return ErrorFail(ERR_STEPOVER, kSrc);
  return ERR_OK;
}
