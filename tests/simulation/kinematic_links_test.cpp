// The kinematic links: prismatic and rotary joint matrices, their layout
// (rows together, the transpose of Xform_t), the kept degree constant, the
// arithmetic operators and what copies and assignments carry. The links'
// constant is 2.52e-9 per degree short of pi/180, which XformRotation uses:
// rotary entries differ from XformRotation's by up to that times the angle
// (2.27e-7 at 90 degrees), so they are compared within kLinkErrorPerDegree
// times the angle; the hand-written 30 degrees within 1e-7.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/KinematicLinks.h"

namespace {

using RoboticMath::CDHMatrix;
using RoboticMath::CPrismaticLink;
using RoboticMath::CRotaryLink;
using RoboticMath::CXRotaryLink;
using RoboticMath::CYRotaryLink;
using RoboticMath::CZRotaryLink;

constexpr double kRotaryTol = 1e-7;
constexpr double kLinkErrorPerDegree = 2.6e-9;

void ExpectMatrix(const CDHMatrix& m, const double (&rows)[16], double tol, const char* what) {
  for (int k = 0; k < 16; ++k) {
    EXPECT_NEAR(m.Get(k / 4, k % 4), rows[k], tol) << what << ": element (" << k / 4 << ", " << k % 4 << ")";
  }
}

void ExpectIdentity(const CDHMatrix& m, const char* what) {
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m.Get(k / 4, k % 4), identity[k]) << what << ": element " << k;
}

TEST(KinematicLinks, ZLinkAtNinetyKeepsTheLinksDegreeConstant) {
  CZRotaryLink z;
  z.SetValue(90);
  const double theta = 90 * 0.01745329;
  EXPECT_EQ(z.Get(0, 0), std::cos(theta));
  EXPECT_EQ(z.Get(1, 1), std::cos(theta));
  EXPECT_GT(z.Get(0, 0), 2.2e-7);
  EXPECT_LT(z.Get(0, 0), 2.4e-7);
  EXPECT_EQ(z.Get(1, 0), std::sin(theta));
  EXPECT_LT(z.Get(1, 0), 1.0);
  EXPECT_EQ(z.Get(0, 1), -std::sin(theta));
  EXPECT_EQ(z.GetAngle(), 90);
  EXPECT_EQ(z.Get(2, 2), 1);
}

TEST(KinematicLinks, PrismaticLinkTranslatesAlongItsAxisByTheValue) {
  CPrismaticLink link(std::make_unique<Vec3_t>(Vec3_t{0, 0, 1}));
  for (double value : {5.0, 5.0}) {
    link.SetValue(value);
    EXPECT_EQ(link.Get(0, 3), 0);
    EXPECT_EQ(link.Get(1, 3), 0);
    EXPECT_EQ(link.Get(2, 3), 5);
  }
  link.SetValue(0);
  EXPECT_EQ(link.Get(2, 3), 0);
  link.SetValue(3);
  EXPECT_EQ(link.Get(2, 3), 3);
  ASSERT_NE(link.GetAxis(), nullptr);
  EXPECT_EQ(link.GetAxis()->z, 1);

  // Written out: 7.5 along Y is the identity with 7.5 in row 1 of the
  // translation column.
  CPrismaticLink alongY(std::make_unique<Vec3_t>(Vec3_t{0, 1, 0}));
  alongY.SetValue(7.5);
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 7.5, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectMatrix(alongY, expected, 0, "7.5 along Y");

  // A new axis replaces the old one; without an axis a value does nothing.
  alongY.SetAxis(std::make_unique<Vec3_t>(Vec3_t{2, 0, 0}));
  alongY.SetValue(1);
  EXPECT_EQ(alongY.Get(0, 3), 2);
  EXPECT_EQ(alongY.Get(1, 3), 0);
  CPrismaticLink bare;
  bare.SetValue(4);
  ExpectIdentity(bare, "prismatic link without axis");
}

TEST(KinematicLinks, ZLinkAtThirtyDegreesWrittenOutByHand) {
  CZRotaryLink z;
  z.SetAngle(30);
  const double c = 0.86602540378443865, s = 0.5;
  const double expected[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectMatrix(z, expected, kRotaryTol, "Z link at 30 degrees");
}

TEST(KinematicLinks, GeneralRotaryLinkRecordsTheAngleAndKeepsTheIdentity) {
  CRotaryLink general;
  general.SetValue(30);
  EXPECT_EQ(general.GetAngle(), 30);
  ExpectIdentity(general, "general rotary link");
}

TEST(KinematicLinks, PlainMatrixIgnoresAValue) {
  CDHMatrix plain;
  plain.Set(1, 3, 4.5);
  plain.SetValue(12);
  EXPECT_EQ(plain.Get(1, 3), 4.5);
  EXPECT_EQ(plain.Get(0, 0), 1);
  // Outside the 4 x 4 range nothing is read or written.
  plain.Set(4, 0, 9);
  plain.Set(-1, 2, 9);
  EXPECT_EQ(plain.Get(4, 0), 0);
  EXPECT_EQ(plain.Get(0, -1), 0);
}

// Each axis link against XformRotation about the same axis: the same
// rotation, transposed in storage (rows here, columns there).
TEST(KinematicLinks, AxisLinksAgreeWithXformRotationTransposed) {
  struct Case {
    const char* name;
    std::unique_ptr<CRotaryLink> (*make)();
    double axis[3];
  };
  const Case cases[] = {
      {"X", [] { return std::unique_ptr<CRotaryLink>(new CXRotaryLink); }, {1, 0, 0}},
      {"Y", [] { return std::unique_ptr<CRotaryLink>(new CYRotaryLink); }, {0, 1, 0}},
      {"Z", [] { return std::unique_ptr<CRotaryLink>(new CZRotaryLink); }, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    for (double degrees : {-270.0, -90.0, -33.5, 0.0, 17.25, 45.0, 90.0, 135.0, 180.0, 359.0}) {
      auto link = c.make();
      link->SetValue(degrees);
      Xform_t r;
      XformRotation(c.axis[0], c.axis[1], c.axis[2], degrees, &r);
      for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
          EXPECT_NEAR(link->Get(row, col), r.m[4 * col + row], kLinkErrorPerDegree * std::fabs(degrees) + 1e-15)
              << c.name << " link at " << degrees << " degrees, element (" << row << ", " << col << ")";
        }
      }
      // Reversed, the link turns the other way: its transpose.
      auto reversed = c.make();
      reversed->SetReversed(true);
      reversed->SetValue(degrees);
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
          EXPECT_EQ(reversed->Get(row, col), link->Get(col, row))
              << c.name << " reversed at " << degrees << ", element (" << row << ", " << col << ")";
        }
      }
    }
  }
}

TEST(KinematicLinks, OperatorsMakeNewMatricesAndLeaveTheirOperands) {
  CZRotaryLink a;
  a.SetAngle(30);
  CPrismaticLink b(std::make_unique<Vec3_t>(Vec3_t{1, 2, 3}));
  b.SetValue(2);
  CDHMatrix aBefore(a), bBefore(b);

  const std::unique_ptr<CDHMatrix> product = a * b;
  const std::unique_ptr<CDHMatrix> scaled = a * 2.0;
  const std::unique_ptr<CDHMatrix> sum = a + b;
  const std::unique_ptr<CDHMatrix> difference = a - b;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(a.Values()[k], aBefore.Values()[k]);
    EXPECT_EQ(b.Values()[k], bBefore.Values()[k]);
  }
  EXPECT_EQ(a.GetAngle(), 30);
  ASSERT_NE(b.GetAxis(), nullptr);

  // The rotation turns the translation (2, 4, 6): written out with the
  // link's own cosine and sine.
  const double c = a.Get(0, 0), s = a.Get(1, 0);
  const double expected[16] = {c, -s, 0, c * 2 - s * 4, s, c, 0, s * 2 + c * 4, 0, 0, 1, 6, 0, 0, 0, 1};
  ExpectMatrix(*product, expected, 1e-15, "rotation x translation");
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(scaled->Values()[k], a.Values()[k] * 2);
    EXPECT_EQ(sum->Values()[k], a.Values()[k] + b.Values()[k]);
    EXPECT_EQ(difference->Values()[k], a.Values()[k] - b.Values()[k]);
  }
  // The product in the other order translates without turning.
  const std::unique_ptr<CDHMatrix> other = b * a;
  EXPECT_EQ(other->Get(0, 3), 2);
  EXPECT_EQ(other->Get(1, 3), 4);
}

TEST(KinematicLinks, CopiesAndAssignmentsCarryWhatTheyShould) {
  CZRotaryLink source;
  source.SetReversed(true);
  source.SetAngle(40);

  // A copy carries matrix, angle and reversed flag.
  CZRotaryLink copy(source);
  EXPECT_EQ(copy.GetAngle(), 40);
  EXPECT_TRUE(copy.IsReversed());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(copy.Values()[k], source.Values()[k]);

  // An assignment carries the matrix alone.
  CZRotaryLink target;
  target.SetAngle(-10);
  target = source;
  EXPECT_EQ(target.GetAngle(), -10);
  EXPECT_FALSE(target.IsReversed());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(target.Values()[k], source.Values()[k]);
  const CZRotaryLink& itself = target;
  target = itself;
  EXPECT_EQ(target.Get(0, 0), source.Get(0, 0));

  // A prismatic copy has the matrix and no axis; an assignment keeps the
  // target's axis.
  CPrismaticLink prismatic(std::make_unique<Vec3_t>(Vec3_t{1, 0, 0}));
  prismatic.SetValue(6);
  CPrismaticLink prismaticCopy(prismatic);
  EXPECT_EQ(prismaticCopy.Get(0, 3), 6);
  EXPECT_EQ(prismaticCopy.GetAxis(), nullptr);
  CPrismaticLink withAxis(std::make_unique<Vec3_t>(Vec3_t{0, 0, 1}));
  withAxis = prismatic;
  EXPECT_EQ(withAxis.Get(0, 3), 6);
  ASSERT_NE(withAxis.GetAxis(), nullptr);
  EXPECT_EQ(withAxis.GetAxis()->z, 1);
}

// Links are owned and deleted through the base class; the prismatic link's
// axis goes with it (the leak checker of the sanitizer build sees the rest).
TEST(KinematicLinks, LinksWorkAndDieThroughTheBaseClass) {
  std::unique_ptr<CDHMatrix> links[] = {
      std::make_unique<CPrismaticLink>(std::make_unique<Vec3_t>(Vec3_t{0, 1, 0})),
      std::make_unique<CXRotaryLink>(),
      std::make_unique<CRotaryLink>(),
  };
  for (auto& link : links) link->SetValue(90);
  EXPECT_EQ(links[0]->Get(1, 3), 90);
  EXPECT_NEAR(links[1]->Get(2, 1), 1, kRotaryTol);
  EXPECT_EQ(dynamic_cast<CRotaryLink&>(*links[2]).GetAngle(), 90);
}

}  // namespace
