// The plain side of the machine benchmarks: what a definition fixes of each
// axis, copied out of the model once into flat records, and the axis matrix
// built from a value with XformTranslation, XformRotation and XformMultiply
// alone, as a loop without the model's objects would.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"

namespace machine_model {

struct PlainAxis {
  int32_t type;
  Vec3_t unit;    // linear: the normalised direction
  double dir[3];  // rotary: the direction as given
  double pivot[3];
  double home;
  bool workpieceMount;
  Xform_t fixed;
};

inline PlainAxis PlainAxisOf(const CMachineToolAxis& axis) {
  PlainAxis p{};
  p.type = axis.GetType();
  p.dir[0] = axis.GetDirectionX();
  p.dir[1] = axis.GetDirectionY();
  p.dir[2] = axis.GetDirectionZ();
  p.unit = Vec3_t{p.dir[0], p.dir[1], p.dir[2]};
  (void)VecNormalize(&p.unit);
  p.pivot[0] = axis.GetPivotX();
  p.pivot[1] = axis.GetPivotY();
  p.pivot[2] = axis.GetPivotZ();
  p.home = axis.GetHomeValue();
  p.workpieceMount = axis.GetWorkpieceFlag();
  p.fixed = axis.GetFixedMatrix();
  return p;
}

inline std::vector<PlainAxis> PlainChain(const MachineToolChain& chain) {
  std::vector<PlainAxis> out;
  for (const auto& axis : chain) out.push_back(PlainAxisOf(*axis));
  return out;
}

// The axis matrix at the value; false, with out untouched, for an axis that
// moves nothing (the workpiece mount, an axis of no type).
inline bool PlainAxisMatrix(const PlainAxis& p, double value, Xform_t* out) {
  if (p.type == MACHINETOOL_AXIS_LINEAR) {
    const double t = value - p.home;
    XformTranslation(p.unit.x * t, p.unit.y * t, p.unit.z * t, out);
    return true;
  }
  if (p.type == MACHINETOOL_AXIS_ROTARY) {
    Xform_t a, b;
    XformTranslation(p.pivot[0], p.pivot[1], p.pivot[2], &a);
    XformRotation(p.dir[0], p.dir[1], p.dir[2], value, &b);
    XformMultiply(&a, &b, out);
    XformTranslation(-p.pivot[0], -p.pivot[1], -p.pivot[2], &a);
    XformMultiply(out, &a, out);
    return true;
  }
  if (p.type == MACHINETOOL_AXIS_FIXED && !p.workpieceMount) {
    *out = p.fixed;
    return true;
  }
  return false;
}

}  // namespace machine_model
