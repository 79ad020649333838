// The judge's curves and surfaces as Open CASCADE B-splines (the same poles,
// weights and knots), for the tests and benchmarks that compare with it.
#pragma once

#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>

#include <vector>

#include "tests/support/nurbs_judge.h"

namespace nurbs_occt {

using nurbs_judge::Curve;
using nurbs_judge::Surface;

// Distinct knots and their multiplicities.
inline void SplitKnots(const std::vector<double>& flat, std::vector<double>* values, std::vector<int>* mults) {
  // Equal knots must be adjacent in the input, since each is compared only with the last value
  // kept. The outputs are appended to, so callers pass empty vectors. For example 0, 0, 0, 0.5, 1,
  // 1, 1 gives values 0, 0.5, 1 with multiplicities 3, 1, 3.
  for (double k : flat) {
    // The comparison is exact: knots that differ only by rounding stay separate.
    if (!values->empty() && values->back() == k) {
      ++mults->back();
    } else {
      values->push_back(k);
      mults->push_back(1);
    }
  }
}

inline Handle(Geom_BSplineCurve) OcctCurve(const Curve& c) {
  int32_t count = c.n() + 1;
  TColgp_Array1OfPnt poles(1, count);
  TColStd_Array1OfReal weights(1, count);
  for (int32_t i = 0; i < count; ++i) {
    const NlibPoint_t& p = c.poles[i];
    // The stored poles are homogeneous, with coordinates already multiplied by the weight, while
    // Open CASCADE takes Cartesian poles and separate weights: (2, 4, 6) with w 2 becomes (1, 2,
    // 3) with weight 2. The weight must not be zero.
    poles.SetValue(i + 1, gp_Pnt(p.x / p.w, p.y / p.w, p.z / p.w));
    weights.SetValue(i + 1, p.w);
  }
  std::vector<double> values;
  std::vector<int> mults;
  SplitKnots(c.knots, &values, &mults);
  TColStd_Array1OfReal knots(1, int(values.size()));
  TColStd_Array1OfInteger m(1, int(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    knots.SetValue(int(i) + 1, values[i]);
    m.SetValue(int(i) + 1, mults[i]);
  }
  // The final false makes the curve non-periodic, so the multiplicities must sum to poles + degree
  // + 1, or the constructor throws.
  return new Geom_BSplineCurve(poles, weights, knots, m, c.p, false);
}

inline Handle(Geom_BSplineSurface) OcctSurface(const Surface& s) {
  int32_t cu = s.nu() + 1, cv = s.nv() + 1;
  // Rows follow u and columns follow v, matching net[i][j].
  TColgp_Array2OfPnt poles(1, cu, 1, cv);
  TColStd_Array2OfReal weights(1, cu, 1, cv);
  for (int32_t i = 0; i < cu; ++i) {
    for (int32_t j = 0; j < cv; ++j) {
      const NlibPoint_t& p = s.net[i][j];
      poles.SetValue(i + 1, j + 1, gp_Pnt(p.x / p.w, p.y / p.w, p.z / p.w));
      weights.SetValue(i + 1, j + 1, p.w);
    }
  }
  std::vector<double> uv, vv;
  std::vector<int> um, vm;
  SplitKnots(s.ku, &uv, &um);
  SplitKnots(s.kv, &vv, &vm);
  TColStd_Array1OfReal uk(1, int(uv.size())), vk(1, int(vv.size()));
  TColStd_Array1OfInteger umult(1, int(uv.size())), vmult(1, int(vv.size()));
  for (size_t i = 0; i < uv.size(); ++i) {
    uk.SetValue(int(i) + 1, uv[i]);
    umult.SetValue(int(i) + 1, um[i]);
  }
  for (size_t i = 0; i < vv.size(); ++i) {
    vk.SetValue(int(i) + 1, vv[i]);
    vmult.SetValue(int(i) + 1, vm[i]);
  }
  // Both knot arrays come before both multiplicity arrays; neither direction is periodic.
  return new Geom_BSplineSurface(poles, weights, uk, vk, umult, vmult, s.p, s.q, false, false);
}

}  // namespace nurbs_occt
