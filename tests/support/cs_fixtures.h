// Shared helpers of the cutting-simulation engine's tests and benchmarks:
// owning handles of stocks and tools, the (r, z) profiles of the common
// cutters, and poses along the vertical axis.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"

namespace csfix {

struct StockDeleter {
  void operator()(CsStock_t* s) const { CsStockFree(&s); }
};
struct ToolDeleter {
  void operator()(CsTool_t* t) const { CsToolFree(&t); }
};
using StockPtr = std::unique_ptr<CsStock_t, StockDeleter>;
using ToolPtr = std::unique_ptr<CsTool_t, ToolDeleter>;

// Null when the stock cannot be made.
inline StockPtr BoxStock(const Box_t& box, int32_t cells) {
  CsStock_t* s = nullptr;
  return CsStockFromBox(&box, cells, &s) == ERR_OK ? StockPtr(s) : StockPtr();
}

inline ToolPtr ProfileTool(const std::vector<CsSpan_t>& spans) {
  CsTool_t* t = nullptr;
  return CsToolFromProfile(spans.data(), static_cast<int32_t>(spans.size()), &t) == ERR_OK ? ToolPtr(t) : ToolPtr();
}

// Counter-clockwise loops from the tip up the outer side, across the top and
// down the axis.
inline std::vector<CsSpan_t> FlatProfile(double r, double h) {
  return {{0, 0, 0, 0, 0}, {r, 0, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
}
inline std::vector<CsSpan_t> BallProfile(double r, double h) {
  return {{0, 0, 0, r, 1}, {r, r, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
}
// A bull nose of radius r with corner radius c.
inline std::vector<CsSpan_t> BullProfile(double r, double c, double h) {
  return {{0, 0, 0, 0, 0}, {r - c, 0, r - c, c, 1}, {r, c, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
}
// A drill point of the included angle (degrees) under a body of radius r.
inline std::vector<CsSpan_t> ConeProfile(double r, double angleDeg, double h) {
  const double rise = r / std::tan(angleDeg / 2 * M_PI / 180);
  return {{0, 0, 0, 0, 0}, {r, rise, 0, 0, 0}, {r, h, 0, 0, 0}, {0, h, 0, 0, 0}};
}

inline CsPose_t Vertical(double x, double y, double z) { return CsPose_t{{x, y, z}, {0, 0, 1}, 0}; }

inline ErrorKind Move(CsStock_t* s, const CsTool_t* t, const Vec3_t& a, const Vec3_t& b) {
  const CsPose_t p0 = Vertical(a.x, a.y, a.z), p1 = Vertical(b.x, b.y, b.z);
  return CsCutLinear(s, t, &p0, &p1);
}

inline double Volume(CsStock_t* s) {
  double v = -1;
  return CsStockVolume(s, &v) == ERR_OK ? v : -1;
}

}  // namespace csfix
