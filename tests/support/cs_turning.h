// Shared helpers of the lathe's tests and benchmark: owning handles of a
// lathe, insert tools, and a lathe along X with its radial direction up, so
// that a top height over (x, 0) is the turned radius at x.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsTool.h"
#include "tests/support/cs_fixtures.h"

namespace csfix {

struct LatheDeleter {
  void operator()(CsLathe_t* l) const { CsLatheFree(&l); }
};
using LathePtr = std::unique_ptr<CsLathe_t, LatheDeleter>;

inline LathePtr LatheAlongX() {
  const Vec3_t origin{0, 0, 0}, axial{1, 0, 0}, radial{0, 0, 1};
  CsLathe_t* l = nullptr;
  return CsLatheCreate(&origin, &axial, &radial, &l) == ERR_OK ? LathePtr(l) : LathePtr();
}

// corners: (axial, radial) pairs.
inline ToolPtr InsertTool(const std::vector<double>& corners, double low, double high) {
  const CsInsert_t insert{corners.data(), static_cast<int32_t>(corners.size() / 2), low, high};
  CsTool_t* t = nullptr;
  return CsToolFromInsert(&insert, &t) == ERR_OK ? ToolPtr(t) : ToolPtr();
}

// A rectangular insert over [0, width] axially and [0, height] radially from
// its reference point, a square depth range about the centre height.
inline ToolPtr SquareInsert(double width, double height) {
  return InsertTool({0, 0, width, 0, width, height, 0, height}, -width / 2, width / 2);
}

inline ErrorKind Turn(CsStock_t* s, CsLathe_t* l, const CsTool_t* t, double a0, double r0, double a1, double r1,
                      const double* degrees = nullptr) {
  const CsTurnMove_t m{a0, r0, a1, r1};
  return CsCutTurning(s, l, t, &m, degrees);
}

}  // namespace csfix
