// Shared by the machine tests: machines of every supported arrangement, tool
// axes within their reach, and the reach condition itself, computed with
// rotations written here independently of the kernel's.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tools/Machine.h"

namespace machine_test {

inline Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3_t Mul(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
inline double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
inline Vec3_t Unit(const Vec3_t& a) { return Mul(a, 1.0 / Norm(a)); }
inline double Distance(const Vec3_t& a, const Vec3_t& b) { return Norm(Sub(a, b)); }

// Rodrigues' rotation of v about the unit axis k by the angle, right-hand rule.
inline Vec3_t Turn(const Vec3_t& k, double angle, const Vec3_t& v) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Mul(v, c), Mul(Cross(k, v), s)), Mul(k, Dot(k, v) * (1.0 - c)));
}

inline const Vec3_t kZAxis{0, 0, 1};

// The second axis as the head carries it: tilted about axis1 x axis2 by the
// nutation angle.
inline Vec3_t NutatedAxis2(const Machine_t& m) {
  if (m.kind != MACHINE_5AXIS || m.configuration != MACHINE_CONFIG_HEAD_HEAD ||
      std::fabs(m.nutationAngle) <= 1e-14) {
    return m.axis2Direction;
  }
  return Turn(Unit(Cross(m.axis1Direction, m.axis2Direction)), m.nutationAngle * M_PI / 180.0, m.axis2Direction);
}

// How far the angles miss the tool axis t (machine coordinates): the tool
// axis turned by the table rotations against the machine's Z turned by the
// head rotations.
inline double ReachResidual(const Machine_t& m, const Vec3_t& t, double a1, double a2) {
  const Vec3_t& d1 = m.axis1Direction;
  const Vec3_t& d2 = m.axis2Direction;
  if (m.kind == MACHINE_4AXIS) {
    if (m.configuration == MACHINE_CONFIG_TABLE) return Distance(Turn(d1, a1, t), kZAxis);
    return Distance(Turn(d1, a1, kZAxis), t);
  }
  switch (m.configuration) {
    case MACHINE_CONFIG_HEAD_HEAD: return Distance(Turn(d1, a1, Turn(NutatedAxis2(m), a2, kZAxis)), t);
    case MACHINE_CONFIG_TABLE_TABLE: return Distance(Turn(d1, a1, Turn(d2, a2, t)), kZAxis);
    default: return Distance(Turn(d1, a1, t), Turn(d2, a2, kZAxis));
  }
}

struct MachineSetup {
  std::string name;
  int32_t kind;
  int32_t configuration;
  Vec3_t axis1, axis2;
  double nutation;
};

inline MachinePtr MakeMachine(const MachineSetup& s) {
  Machine_t* m = nullptr;
  EXPECT_EQ(MachineCreate(0, s.kind, &m), ERR_OK);
  m->configuration = s.configuration;
  m->axis1Direction = s.axis1;
  m->axis2Direction = s.axis2;
  m->nutationAngle = s.nutation;
  return MachinePtr(m);
}

// Every supported arrangement, with axes in both senses.
inline std::vector<MachineSetup> AllSetups() {
  std::vector<MachineSetup> out;
  const Vec3_t X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  const Vec3_t nX{-1, 0, 0}, nY{0, -1, 0}, nZ{0, 0, -1};
  const std::pair<const char*, Vec3_t> axes[] = {{"X", X}, {"-X", nX}, {"Y", Y}, {"-Y", nY}, {"Z", Z}, {"-Z", nZ}};
  for (const auto& [n, a] : axes) {
    // An axis along Z reaches no tool axis but Z itself.
    if (std::fabs(a.z) > 0.5) continue;
    out.push_back({std::string("4-axis table ") + n, MACHINE_4AXIS, MACHINE_CONFIG_TABLE, a, Y, 0});
    out.push_back({std::string("4-axis head ") + n, MACHINE_4AXIS, MACHINE_CONFIG_HEAD, a, Y, 0});
  }
  for (const auto& [n1, a1] : axes) {
    for (const auto& [n2, a2] : axes) {
      if (std::fabs(Dot(a1, a2)) > 0.5) continue;
      const std::string pair = std::string(n1) + "," + n2;
      const bool z1 = std::fabs(a1.z) > 0.5;
      if (z1) {
        out.push_back({"head-head " + pair, MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, a1, a2, 0});
        for (double nutation : {22.5, 45.0, 60.0}) {
          out.push_back({"nutating head " + pair + " " + std::to_string(nutation), MACHINE_5AXIS,
                         MACHINE_CONFIG_HEAD_HEAD, a1, a2, nutation});
        }
      }
      if (!z1) {
        out.push_back({"table-table " + pair, MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, a1, a2, 0});
      }
      out.push_back({"table-head " + pair, MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, a1, a2, 0});
      out.push_back({"table-head(3) " + pair, MACHINE_5AXIS, MACHINE_CONFIG_3, a1, a2, 0});
    }
  }
  return out;
}

// Whether the machine can reach the tool axis at all: a table axis whose
// partner is a head spinning about Z, or a lone rotary axis, reaches only the
// tool axes perpendicular to it; a nutating head only those above its cone.
inline bool WithinReach(const Machine_t& m, const Vec3_t& t, double margin) {
  if (m.kind == MACHINE_4AXIS) return std::fabs(Dot(t, m.axis1Direction)) <= 1e-15;
  if (m.configuration == MACHINE_CONFIG_HEAD_HEAD && std::fabs(m.nutationAngle) > 1e-14) {
    return t.z >= -std::cos(2.0 * m.nutationAngle * M_PI / 180.0) + margin;
  }
  if ((m.configuration == MACHINE_CONFIG_TABLE_HEAD || m.configuration == MACHINE_CONFIG_3) &&
      std::fabs(m.axis2Direction.z) > 0.5) {
    return std::fabs(Dot(t, m.axis1Direction)) <= 1e-15;
  }
  return true;
}

// A random tool axis the machine can reach, kept `margin` away from the
// bands the solvers settle with fixed values (a component near zero) and
// from the rim of a nutating head's reach.
inline Vec3_t RandomReachableAxis(const Machine_t& m, std::mt19937* rng, double margin) {
  std::normal_distribution<double> g(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 2.0 * M_PI);
  for (;;) {
    Vec3_t t;
    const bool planar = m.kind == MACHINE_4AXIS || ((m.configuration == MACHINE_CONFIG_TABLE_HEAD ||
                                                      m.configuration == MACHINE_CONFIG_3) &&
                                                     std::fabs(m.axis2Direction.z) > 0.5);
    if (planar) {
      // Perpendicular to the first axis, built exactly on the coordinate plane.
      const double phi = u(*rng);
      const double c = std::cos(phi), s = std::sin(phi);
      const Vec3_t& a = m.axis1Direction;
      if (std::fabs(a.x) > 0.5) {
        t = Vec3_t{0.0, c, s};
      } else if (std::fabs(a.y) > 0.5) {
        t = Vec3_t{c, 0.0, s};
      } else {
        t = Vec3_t{c, s, 0.0};
      }
    } else {
      t = Unit(Vec3_t{g(*rng), g(*rng), g(*rng)});
    }
    const double comps[3] = {t.x, t.y, t.z};
    bool nearBand = false;
    for (double c : comps) nearBand = nearBand || (c != 0.0 && std::fabs(c) < margin);
    if (nearBand || !WithinReach(m, t, margin)) continue;
    return t;
  }
}

}  // namespace machine_test
