/*
 * Builds the joint matrices of machine axes and combines them. A link starts as the identity, and
 * a new joint value overwrites just the elements that depend on it: the translation column for a
 * sliding joint, four cells of the rotation block for a turn about X, Y or Z. A value given to
 * SetValue on a rotary link passes through the virtual SetAngle to the axis class, which calls
 * Turn with its pair of axes. The products and sums read their operands and fill a fresh plain
 * matrix.
 */
#include "simulation/KinematicLinks.h"

#include <cmath>
#include <utility>

namespace RoboticMath {

// ---- Plain matrix ---------------------------------------------------------------

CDHMatrix::CDHMatrix() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

CDHMatrix::CDHMatrix(const CDHMatrix& other) {
  for (int k = 0; k < 16; ++k) m_[k] = other.m_[k];
}

CDHMatrix& CDHMatrix::operator=(const CDHMatrix& other) {
  if (this != &other) {
    for (int k = 0; k < 16; ++k) m_[k] = other.m_[k];
  }
  return *this;
}

CDHMatrix::~CDHMatrix() = default;

void CDHMatrix::SetValue(double) {}

double CDHMatrix::Get(int row, int column) const {
  if (row < 0 || row > 3 || column < 0 || column > 3) return 0.0;
  return m_[4 * row + column];
}

void CDHMatrix::Set(int row, int column, double value) {
  if (row < 0 || row > 3 || column < 0 || column > 3) return;
  m_[4 * row + column] = value;
}

std::unique_ptr<CDHMatrix> operator*(const CDHMatrix& a, const CDHMatrix& b) {
  auto out = std::make_unique<CDHMatrix>();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.Values()[4 * i + k] * b.Values()[4 * k + j];
      out->Set(i, j, sum);
    }
  }
  return out;
}

std::unique_ptr<CDHMatrix> operator*(const CDHMatrix& a, double s) {
  auto out = std::make_unique<CDHMatrix>();
  for (int k = 0; k < 16; ++k) out->Set(k / 4, k % 4, a.Values()[k] * s);
  return out;
}

std::unique_ptr<CDHMatrix> operator+(const CDHMatrix& a, const CDHMatrix& b) {
  auto out = std::make_unique<CDHMatrix>();
  for (int k = 0; k < 16; ++k) out->Set(k / 4, k % 4, a.Values()[k] + b.Values()[k]);
  return out;
}

std::unique_ptr<CDHMatrix> operator-(const CDHMatrix& a, const CDHMatrix& b) {
  auto out = std::make_unique<CDHMatrix>();
  for (int k = 0; k < 16; ++k) out->Set(k / 4, k % 4, a.Values()[k] - b.Values()[k]);
  return out;
}

// ---- Prismatic link ---------------------------------------------------------------

CPrismaticLink::CPrismaticLink() = default;

CPrismaticLink::CPrismaticLink(std::unique_ptr<Vec3_t> axis) : axis_(std::move(axis)) {}

// axis_ starts out null here, so SetValue on the copy leaves the copied matrix alone until SetAxis
// gives it an axis.
CPrismaticLink::CPrismaticLink(const CPrismaticLink& other) : CDHMatrix(other) {}

// The target keeps its own axis, so its next SetValue writes over the copied translation along
// that axis.
CPrismaticLink& CPrismaticLink::operator=(const CPrismaticLink& other) {
  CDHMatrix::operator=(other);
  return *this;
}

// The value is absolute, not a step: with axis (0, 0, 1), 25 followed by 10 leaves 10 in element
// 11. The axis is not normalised, so an axis of length 2 moves twice the value.
void CPrismaticLink::SetValue(double value) {
  if (axis_ == nullptr) return;
  m_[3] = axis_->x * value;
  m_[7] = axis_->y * value;
  m_[11] = axis_->z * value;
}

void CPrismaticLink::SetAxis(std::unique_ptr<Vec3_t> axis) { axis_ = std::move(axis); }

// ---- Rotary links -----------------------------------------------------------------

CRotaryLink::CRotaryLink() = default;

CRotaryLink::CRotaryLink(const CRotaryLink& other)
    : CDHMatrix(other), angle_(other.angle_), reversed_(other.reversed_) {}

CRotaryLink& CRotaryLink::operator=(const CRotaryLink& other) {
  CDHMatrix::operator=(other);
  return *this;
}

void CRotaryLink::SetValue(double value) { SetAngle(value); }

void CRotaryLink::SetAngle(double degrees) { angle_ = degrees; }

// Rewrites four cells from the absolute angle, so repeated calls do not accumulate. For 90 degrees
// with i = 0 and j = 1, m_[4] becomes about 1 and m_[1] about -1, which carries +X to +Y.
void CRotaryLink::Turn(double degrees, int i, int j) {
  const double theta = degrees * kLinkDegreesToRadians;
  const double c = std::cos(theta);
  const double s = reversed_ ? -std::sin(theta) : std::sin(theta);
  angle_ = degrees;
  m_[4 * i + i] = c;
  m_[4 * j + j] = c;
  m_[4 * j + i] = s;
  m_[4 * i + j] = -s;
}

void CXRotaryLink::SetAngle(double degrees) { Turn(degrees, 1, 2); }

// The pair is Z towards X, in that order: (0, 2) would negate the sine and turn the wrong way
// about Y.
void CYRotaryLink::SetAngle(double degrees) { Turn(degrees, 2, 0); }

void CZRotaryLink::SetAngle(double degrees) { Turn(degrees, 0, 1); }

}  // namespace RoboticMath
