// Machine-tool models built by hand for the machine tests and benchmarks:
// axes and mounts made through the model's own setters, chains written as
// short strings, and an independent judge of a chain's pose that moves a
// point axis by axis (translations, and turns by Rodrigues' formula about
// each pivot) without the kernel's transform code.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"

namespace machine_model {

// A linear axis along (x, y, z), limits min..max.
inline std::shared_ptr<CMachineToolAxis> LinearAxis(char letter, int x, int y, int z, double min = -500,
                                                    double max = 500) {
  auto axis = std::make_shared<CMachineToolAxis>();
  axis->SetLetter(letter);
  axis->SetDirectionAndType(x, y, z, MACHINETOOL_AXIS_LINEAR);
  axis->SetMinimum(min);
  axis->SetMaximum(max);
  return axis;
}

// A rotary axis about (x, y, z) through the pivot, limits -360..360.
inline std::shared_ptr<CMachineToolAxis> RotaryAxis(char letter, int x, int y, int z, Vec3_t pivot = Vec3_t{0, 0, 0}) {
  auto axis = std::make_shared<CMachineToolAxis>();
  axis->SetLetter(letter);
  axis->SetDirectionAndType(x, y, z, MACHINETOOL_AXIS_ROTARY);
  axis->SetPivotX(pivot.x);
  axis->SetPivotY(pivot.y);
  axis->SetPivotZ(pivot.z);
  axis->SetMinimum(-360);
  axis->SetMaximum(360);
  return axis;
}

// A fixed mount with the stored matrix, flagged as the tool-holder mount
// (tool true) or the workpiece mount.
inline std::shared_ptr<CMachineToolAxis> Mount(bool tool, const Xform_t& matrix) {
  auto axis = std::make_shared<CMachineToolAxis>();
  axis->SetFixedMatrix(matrix);
  if (tool) {
    axis->SetToolFlag(true);
  } else {
    axis->SetWorkpieceFlag(true);
  }
  return axis;
}

inline Xform_t Translation(double x, double y, double z) {
  Xform_t m;
  XformTranslation(x, y, z, &m);
  return m;
}

// The pivots the string models give their rotary axes: off the origin, so
// that a turn about the wrong point shows.
inline Vec3_t PivotOf(char letter) {
  switch (letter) {
    case 'A': return Vec3_t{0, 20, 100};
    case 'B': return Vec3_t{15, 0, 150};
    default: return Vec3_t{-10, 5, 0};
  }
}

// One chain from a string: X, Y, Z linear along their own axes; A, B, C
// rotary about X, Y, Z through PivotOf; '+' the tool-holder mount (a
// translation by (0, 0, 250)); '*' the workpiece mount (a stored turn of 90
// degrees about X, which the chain does not apply).
inline void AddChain(CMachineToolModel* model, const std::string& axes, int side) {
  for (char c : axes) {
    switch (c) {
      case 'X': model->AddAxis(LinearAxis('X', 1, 0, 0), side); break;
      case 'Y': model->AddAxis(LinearAxis('Y', 0, 1, 0), side); break;
      case 'Z': model->AddAxis(LinearAxis('Z', 0, 0, 1), side); break;
      case 'A': model->AddAxis(RotaryAxis('A', 1, 0, 0, PivotOf('A')), side); break;
      case 'B': model->AddAxis(RotaryAxis('B', 0, 1, 0, PivotOf('B')), side); break;
      case 'C': model->AddAxis(RotaryAxis('C', 0, 0, 1, PivotOf('C')), side); break;
      case '+': model->AddAxis(Mount(true, Translation(0, 0, 250)), side); break;
      case '*': {
        Xform_t turn;
        XformRotation(1, 0, 0, 90, &turn);
        turn.m[12] = 5;
        model->AddAxis(Mount(false, turn), side);
        break;
      }
      default: break;
    }
  }
}

inline std::unique_ptr<CMachineToolModel> ModelFromChains(const std::string& chain0, const std::string& chain1) {
  auto model = std::make_unique<CMachineToolModel>();
  AddChain(model.get(), chain0, 0);
  AddChain(model.get(), chain1, 1);
  return model;
}

// A point through a column-major Xform_t (entry (r, c) at m[4c + r]),
// worked out here rather than with the kernel's helpers.
inline Vec3_t ApplyXform(const Xform_t& M, const Vec3_t& p) {
  const double* m = M.m;
  return Vec3_t{m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// The judge: where the chain's product of axis matrices takes the point,
// worked from the last axis to the first on the point itself.
inline Vec3_t JudgeMovePoint(const MachineToolChain& chain, Vec3_t p) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const CMachineToolAxis& axis = **it;
    const Vec3_t d{static_cast<double>(axis.GetDirectionX()), static_cast<double>(axis.GetDirectionY()),
                   static_cast<double>(axis.GetDirectionZ())};
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double value = axis.GetCurrentValue();
    if (axis.GetType() == MACHINETOOL_AXIS_LINEAR) {
      if (length == 0) continue;
      const double t = (value - axis.GetHomeValue()) / length;
      p = Vec3_t{p.x + d.x * t, p.y + d.y * t, p.z + d.z * t};
    } else if (axis.GetType() == MACHINETOOL_AXIS_ROTARY) {
      if (length == 0) continue;
      const Vec3_t k{d.x / length, d.y / length, d.z / length};
      const Vec3_t c{axis.GetPivotX(), axis.GetPivotY(), axis.GetPivotZ()};
      const Vec3_t v{p.x - c.x, p.y - c.y, p.z - c.z};
      const double a = value * M_PI / 180.0, cs = std::cos(a), sn = std::sin(a);
      const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
      const Vec3_t kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
      p = Vec3_t{c.x + v.x * cs + kxv.x * sn + k.x * kv * (1 - cs), c.y + v.y * cs + kxv.y * sn + k.y * kv * (1 - cs),
                 c.z + v.z * cs + kxv.z * sn + k.z * kv * (1 - cs)};
    } else if (axis.GetType() == MACHINETOOL_AXIS_FIXED && !axis.GetWorkpieceFlag()) {
      p = ApplyXform(axis.GetFixedMatrix(), p);
    }
  }
  return p;
}

// The judge's matrix of one axis (column-major, entry (r, c) at m[4c + r]):
// a linear axis translates along its unit direction by (current - home); a
// rotary axis turns by the current value (degrees, pi / 180 per degree)
// about its unit direction through its pivot, by Rodrigues' formula; a
// fixed axis gives its stored matrix, the workpiece mount the identity, an
// axis of no type the identity.
inline Xform_t JudgeAxisMatrix(const CMachineToolAxis& axis) {
  Xform_t m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
  const Vec3_t d{static_cast<double>(axis.GetDirectionX()), static_cast<double>(axis.GetDirectionY()),
                 static_cast<double>(axis.GetDirectionZ())};
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (axis.GetType() == MACHINETOOL_AXIS_LINEAR && length > 0) {
    const double t = (axis.GetCurrentValue() - axis.GetHomeValue()) / length;
    m.m[12] = d.x * t, m.m[13] = d.y * t, m.m[14] = d.z * t;
  } else if (axis.GetType() == MACHINETOOL_AXIS_ROTARY && length > 0) {
    const double k[3] = {d.x / length, d.y / length, d.z / length};
    const double a = axis.GetCurrentValue() * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // R = c I + s [k]x + (1 - c) k k^T.
    const double cross[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        r[i][j] = (i == j ? c : 0.0) + s * cross[i][j] + (1 - c) * k[i] * k[j];
        m.m[4 * j + i] = r[i][j];
      }
    }
    // Turning about the pivot p: x -> R (x - p) + p.
    const double p[3] = {axis.GetPivotX(), axis.GetPivotY(), axis.GetPivotZ()};
    for (int i = 0; i < 3; ++i) m.m[12 + i] = p[i] - (r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2]);
  } else if (axis.GetType() == MACHINETOOL_AXIS_FIXED && !axis.GetWorkpieceFlag()) {
    m = axis.GetFixedMatrix();
  }
  return m;
}

}  // namespace machine_model
