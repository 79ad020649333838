// Kinematic links ("DH-style links"): the joint of one machine axis as a 4x4
// homogeneous matrix, in the manner of Denavit-Hartenberg links. A prismatic
// link moves its translation column along its axis vector by the joint
// value; the rotary links turn their rotation block by an angle in degrees
// about X, Y or Z; the general rotary link only records its angle.
//
// Layout: a CDHMatrix keeps rows together, element (row, column) at
// 4 x row + column, the translation column in elements 3, 7 and 11. This is
// the transpose of Xform_t (base/xform.h), which is column-major.
//
// Ownership: a prismatic link owns its axis vector. A link is owned by the
// machine axis that made it (simulation/MachineTool.h) and deleted through
// the base class. The arithmetic operators return a new matrix that the
// caller owns; their operands do not change.
//
// The rotary links convert degrees with kLinkDegreesToRadians, which is
// 2.52e-9 short of pi/180 per degree: cos(90 degrees) comes out as about
// 2.27e-7, not 0. Machine definitions and their checks were written against
// this value, so it is kept.
#pragma once

#include <memory>

#include "base/vec.h"

namespace RoboticMath {

constexpr double kLinkDegreesToRadians = 0.01745329;

class CDHMatrix {
 public:
  // The identity.
  CDHMatrix();
  CDHMatrix(const CDHMatrix& other);
  // Copies the 16 values and nothing else, in every class of the family.
  CDHMatrix& operator=(const CDHMatrix& other);
  virtual ~CDHMatrix();

  // Sets the joint value; the plain matrix has no joint and ignores it.
  virtual void SetValue(double value);

  // Element (row, column), both 0..3; outside that range Get answers 0 and
  // Set does nothing.
  double Get(int row, int column) const;
  void Set(int row, int column, double value);
  // The 16 values, row by row.
  const double* Values() const { return m_; }

 protected:
  double m_[16];
};

// A x B (C[i][j] = sum over k of A[i][k] x B[k][j]), A x s, A + B and A - B
// element by element, each as a new plain matrix.
std::unique_ptr<CDHMatrix> operator*(const CDHMatrix& a, const CDHMatrix& b);
std::unique_ptr<CDHMatrix> operator*(const CDHMatrix& a, double s);
std::unique_ptr<CDHMatrix> operator+(const CDHMatrix& a, const CDHMatrix& b);
std::unique_ptr<CDHMatrix> operator-(const CDHMatrix& a, const CDHMatrix& b);

// Translation = axis x value. Without an axis the value changes nothing.
class CPrismaticLink : public CDHMatrix {
 public:
  CPrismaticLink();
  explicit CPrismaticLink(std::unique_ptr<Vec3_t> axis);
  // The matrix only: the copy has no axis.
  CPrismaticLink(const CPrismaticLink& other);
  CPrismaticLink& operator=(const CPrismaticLink& other);

  void SetValue(double value) override;
  void SetAxis(std::unique_ptr<Vec3_t> axis);
  const Vec3_t* GetAxis() const { return axis_.get(); }

 private:
  std::unique_ptr<Vec3_t> axis_;
};

// A rotary joint: SetValue sets the angle in degrees. The general link (an
// axis that is not X, Y or Z) records the angle and keeps its matrix; the
// three subclasses turn their rotation block.
class CRotaryLink : public CDHMatrix {
 public:
  CRotaryLink();
  // Matrix, angle and reversed flag.
  CRotaryLink(const CRotaryLink& other);
  // The matrix only.
  CRotaryLink& operator=(const CRotaryLink& other);

  void SetValue(double value) override;
  virtual void SetAngle(double degrees);
  double GetAngle() const { return angle_; }
  // A reversed link turns the other way (the sine negated). Links are made
  // unreversed.
  void SetReversed(bool reversed) { reversed_ = reversed; }
  bool IsReversed() const { return reversed_; }

 protected:
  // Stores the angle and writes c at (i, i) and (j, j), s at (j, i) and -s at
  // (i, j): the right-handed turn from axis i towards axis j.
  void Turn(double degrees, int i, int j);

 private:
  double angle_ = 0.0;
  bool reversed_ = false;
};

class CXRotaryLink : public CRotaryLink {
 public:
  CXRotaryLink() = default;
  CXRotaryLink(const CXRotaryLink& other) = default;
  CXRotaryLink& operator=(const CXRotaryLink& other) = default;
  void SetAngle(double degrees) override;
};

class CYRotaryLink : public CRotaryLink {
 public:
  CYRotaryLink() = default;
  CYRotaryLink(const CYRotaryLink& other) = default;
  CYRotaryLink& operator=(const CYRotaryLink& other) = default;
  void SetAngle(double degrees) override;
};

class CZRotaryLink : public CRotaryLink {
 public:
  CZRotaryLink() = default;
  CZRotaryLink(const CZRotaryLink& other) = default;
  CZRotaryLink& operator=(const CZRotaryLink& other) = default;
  void SetAngle(double degrees) override;
};

}  // namespace RoboticMath
