// The 3D pocket feature: its opening mesh judged by area against the
// shoelace area of the same flattened opening and Clipper's, the Z range it
// never has, and its records of class versions 1 and 2 with mesh and face
// parts in its boundary.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "mesh/mesh.h"
#include "tests/support/clipper_util.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/geom_test_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/memory_archive.h"
#include "tests/support/mesh_area.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"

namespace {

// Builds pockets from known openings, then checks their mesh results and their saved bytes. The
// area tests measure an outline while it still lies flat in XY, move it into a plane across the
// pocket axis, hand it to a pocket and compare the visible mesh with the earlier figure. The
// record tests write a pocket to bytes, read it into an owner and compare fields, bytes consumed
// and error codes, also for altered or shortened bytes. Random shapes come from fixed seeds, so a
// reported case index can be reproduced. This chord is the flattening tolerance shared by the mesh
// calls and the shoelace reference, except in the concave test, which sets its own.
constexpr double kOpeningChord = 1e-3;

using Pocket3DOwner = featuretest::FeatureOwner;

// One right triangle at height z, enough to give the boundary a real mesh to store. Passing NaN as
// z puts NaN into the corners, which the last test relies on. The checks are EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
Mesh_t* Pocket3DTriangleMesh(double z) {
  Mesh_t* mesh = nullptr;
  const int32_t capacity = 4;
  EXPECT_EQ(MeshCreate(u"pocket wall", &capacity, &mesh), ERR_OK);
  const Vec3_t corners[3] = {{0, 0, z}, {4, 0, z}, {0, 4, z}};
  const Vec3_t up{0, 0, 1};
  EXPECT_EQ(MeshAddTriangle(corners, &up, mesh), ERR_OK);
  return mesh;
}

// One part of each kind, mesh first and face second. The record tests depend on this order and on
// face index 17 when they cast the parts they read back.
CMachFeature3DBoundary* Pocket3DBoundary(double z) {
  auto* b = new CMachFeature3DBoundary();
  b->AddPart(new CMachFeatureMeshBoundaryPart(Pocket3DTriangleMesh(z), 1));
  b->AddPart(new CMachFeatureFaceBoundaryPart(17, 2));
  return b;
}

TEST(Pocket3DFeature, WithoutOpeningThereIsNoMeshNoRangeNoDepth) {
  const Vec3_t up{0, 0, 1};
  CMach3DPocketFeature pocket(nullptr, Pocket3DBoundary(0), &up, true);
  Mesh_t* mesh = nullptr;
  EXPECT_EQ(pocket.BuildMesh(kOpeningChord, &mesh), ERR_EMPTY);
  EXPECT_EQ(mesh, nullptr);
  // The opening is missing here too, yet the result is ERR_BAD_ARG and not ERR_EMPTY, so a null
  // output pointer takes precedence over the missing opening.
  EXPECT_EQ(pocket.BuildMesh(kOpeningChord, nullptr), ERR_BAD_ARG);
  double bottom = 0, top = 0;
  EXPECT_EQ(pocket.GetZRange(nullptr, &bottom, &top), ERR_FAILED);
  EXPECT_EQ(pocket.GetDepth(), 0.0);
  Box_t box{};
  EXPECT_EQ(pocket.GetBodyBox(kOpeningChord, nullptr, &box), ERR_EMPTY);
  EXPECT_EQ(pocket.GetBodyMesh(kOpeningChord), nullptr);
  EXPECT_EQ(pocket.BuildClosedMesh(kOpeningChord, &mesh), kMachFeatureNotProvided);
  EXPECT_EQ(pocket.GetType(), MACHFEATURE_3D_POCKET);
  EXPECT_EQ(pocket.GetCategory(), 2);
  EXPECT_EQ(pocket.classVersion, 2);

  // The record holds trace flag 0 right after the boundary.
  const std::string bytes = featuretest::TypedBytes(&pocket);
  Pocket3DOwner back;
  size_t used = 0;
  ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back, &used), ERR_OK);
  EXPECT_EQ(used, bytes.size());
  auto* p = static_cast<CMach3DPocketFeature*>(back.get());
  EXPECT_EQ(p->openingTrace, nullptr);
  ASSERT_NE(p->boundary, nullptr);
  EXPECT_EQ(p->boundary->parts.size(), 2u);
  EXPECT_TRUE(p->widensFace);
  // Trace flag, axis (24 bytes), widensFace word.
  EXPECT_EQ(GetBytesI32(bytes, bytes.size() - 4 - 24 - 4), 0);
}

TEST(Pocket3DFeature, RefusedOpeningsAndAxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Trace_t* opening;
    Vec3_t axis;
    ErrorKind rc;
  };
  // Each row breaks one thing: the first has a sound axis but an outline that does not return to
  // its start, the other two have a closed circle with an unusable axis. A pocket gets its own
  // trace in every row.
  const Case cases[] = {
      {"open opening", PolylineTrace({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}), {0, 0, 1}, ERR_FAILED},
      {"axis NaN", TwoArcCircleTrace(0, 0, 2, 0), {nan, 0, 1}, ERR_BAD_ARG},
      {"axis of no length", TwoArcCircleTrace(0, 0, 2, 0), {0, 0, 0}, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    CMach3DPocketFeature pocket(c.opening, nullptr, &c.axis, false);
    Mesh_t* mesh = nullptr;
    EXPECT_EQ(pocket.BuildMesh(kOpeningChord, &mesh), c.rc) << c.name;
    EXPECT_EQ(mesh, nullptr) << c.name;
  }
}

// Sums cross products over consecutive flattened points, giving twice the signed area; the unit
// square from the origin gives 0 + 1 + 1 + 0 = 2, so area 1. The loop does not wrap round, so the
// closing edge counts only if the point list repeats its start. Z plays no part in the area or
// perimeter, so call this before the trace is tilted. Perimeter and largest coordinate are
// returned for the caller's error bound.
double Pocket3DShoelace(const Trace_t* t, double* perimeter, double* magnitude) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(kOpeningChord, t, &pts), ERR_OK);
  double area = 0;
  *perimeter = 0;
  *magnitude = 0;
  const int count = ArrayCount(pts);
  for (int i = 0; i + 1 < count; ++i) {
    const Vec3_t& a = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    const Vec3_t& b = *static_cast<const Vec3_t*>(ArrayAt(pts, i + 1));
    area += a.x * b.y - b.x * a.y;
    *perimeter += std::hypot(b.x - a.x, b.y - a.y);
    *magnitude = std::max({*magnitude, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  }
  ArrayFree(pts);
  return std::fabs(area) / 2;
}

TEST(Pocket3DFeature, OpeningMeshAreaMatchesTheFlattenedOpening) {
  std::mt19937 rng(31337);
  const int cases = testsupport::JudgeCases(40);
  for (int i = 0; i < cases; ++i) {
    RandomStarShape shape;
    Trace_t* star = RandomStarTrace(rng, shape);
    // Reverses about half of the outlines, so the mesh has to face along the axis whichever way
    // the opening winds.
    if (rng() % 2 == 0) RingReverse(star);
    double perimeter = 0, magnitude = 0;
    const double shoelace = Pocket3DShoelace(star, &perimeter, &magnitude);
    ClipperLib::Paths paths{ClipperPathOf(kOpeningChord, star)};
    // Clipper works on scaled integer coordinates, so its area carries the scale squared.
    const double clipperArea = std::fabs(ClipperLib::Area(paths[0])) / (kClipperScale * kClipperScale);

    // Into a tilted plane at some distance from the origin.
    CvFrame_t plane{};
    const Vec3_t axis = i % 3 == 0 ? Vec3_t{0, 0, 1} : RandomUnit(rng);
    ASSERT_EQ(Mat3FromZAxis(&axis, &plane.axes), ERR_OK);
    std::uniform_real_distribution<double> o(-30, 30);
    plane.origin = {o(rng), o(rng), o(rng)};
    // The trace is moved in place, so both reference areas had to be taken first. They stay valid
    // because turning and shifting the outline does not change its area.
    TraceTransform(1, &plane, star);
    magnitude += std::max({std::fabs(plane.origin.x), std::fabs(plane.origin.y), std::fabs(plane.origin.z)});

    CMach3DPocketFeature pocket(star, nullptr, &axis, false);
    Mesh_t* mesh = nullptr;
    ASSERT_EQ(pocket.BuildMesh(kOpeningChord, &mesh), ERR_OK) << i;
    ASSERT_NE(mesh, nullptr);
    // Allows the outline to shift by a rounding error proportional to coordinate size, along its
    // whole length. With perimeter 20 and magnitude 40 this is 800 / 4194304, about 0.00019.
    const double bound = perimeter * std::ldexp(1.0, -22) * magnitude;
    const double area = meshtest::VisibleArea(mesh);
    EXPECT_NEAR(area, shoelace, bound) << i;
    // The extra 1e-6 per unit of perimeter covers Clipper's rounding of points to integers.
    EXPECT_NEAR(area, clipperArea, bound + 1e-6 * perimeter) << i;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
      if (mesh->triangles[t].flags & MESH_F_HIDDEN) continue;
      // For unit vectors this cosine limit permits a tilt of about 0.26 degrees.
      EXPECT_GT(Dot3(mesh->triangles[t].normal, axis), 1 - 1e-5) << i;
    }
    MeshFree(&mesh);
  }
}

// The opening mesh of a concave opening faces along the axis everywhere:
// every visible triangle, by its corners, turns counter-clockwise about the
// axis (none folded back, none flat), and together they cover the opening.
// The L of the first case moved a concave corner by the planar mesher's
// rounding and folded a sliver over it.
TEST(Pocket3DFeature, ConcaveOpeningsMeshFacingAlongTheAxis) {
  std::mt19937 rng(4711);
  struct Named {
    std::vector<pocketshapes::OutlineCorner> corners;
    Vec3_t axis;
  };
  // This L encloses 40 x 10 + 20 x 20 = 800 between its corners, with the concave one at (20, 10).
  std::vector<Named> openings{{{{0, 0}, {40, 0}, {40, 10}, {20, 10}, {20, 30}, {0, 30}}, {0, 0, 1}}};
  const int generated = testsupport::JudgeCases(48);
  for (int i = 0; i < generated; ++i) {
    // Every fourth outline gets a random axis. As 3 and 4 share no factor, each of the three
    // outline kinds meets a random axis within twelve cases (i = 3, 7, 11).
    openings.push_back({pocketshapes::ConcaveOutline(rng, i % 3), i % 4 == 3 ? RandomUnit(rng) : Vec3_t{0, 0, 1}});
  }
  for (size_t i = 0; i < openings.size(); ++i) {
    for (double tolerance : {0.01, 0.001}) {
      SCOPED_TRACE(testing::Message() << "opening " << i << " at " << tolerance);
      // Rebuilt for each tolerance, because the transform below changes the trace in place and the
      // pocket then receives it.
      Trace_t* opening = pocketshapes::OutlineTrace(openings[i].corners, 2.0);
      double perimeter = 0;
      ASSERT_EQ(TraceLength(opening, &perimeter), ERR_OK);
      // Flattened at 1e-4, ten times finer than the tighter mesh tolerance, so the reference adds
      // little error of its own.
      const double expected =
          std::fabs(ClipperLib::Area(ClipperPathOf(1e-4, opening))) / (kClipperScale * kClipperScale);
      const Vec3_t& axis = openings[i].axis;
      CvFrame_t plane{};
      ASSERT_EQ(Mat3FromZAxis(&axis, &plane.axes), ERR_OK);
      plane.origin = {3.25, -7.5, 11.0};
      TraceTransform(1, &plane, opening);
      CMach3DPocketFeature pocket(opening, nullptr, &axis, false);
      Mesh_t* mesh = nullptr;
      ASSERT_EQ(pocket.BuildMesh(tolerance, &mesh), ERR_OK);
      int folded = 0;
      for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        if (mesh->triangles[t].flags & MESH_F_HIDDEN) continue;
        MeshVertex_t* v[3];
        ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[t], v), ERR_OK);
        const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
        const Vec3_t n = Cross3({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
        // Tests the turn of the corners and the stored normal separately, since either could be
        // wrong alone. The negated comparisons also catch NaN, which would slip through a plain
        // "<= 0".
        if (!(Dot3(n, axis) > 0) || !(Dot3(mesh->triangles[t].normal, axis) > 1 - 1e-5)) {
          ADD_FAILURE() << "triangle " << t << " (" << a.x << ", " << a.y << ", " << a.z << ") (" << b.x << ", "
                        << b.y << ", " << b.z << ") (" << c.x << ", " << c.y << ", " << c.z << ")";
          // Three reported triangles are enough to locate a fault without flooding the log.
          if (++folded == 3) break;
        }
      }
      // Facing alone would not reveal gaps or overlaps, so the area is compared too, within a band
      // one tolerance wide along the perimeter.
      EXPECT_NEAR(meshtest::VisibleArea(mesh), expected, perimeter * tolerance);
      MeshFree(&mesh);
    }
  }
}

TEST(Pocket3DFeature, RecordsOfBothVersions) {
  // Already of unit length (0.36 + 0.64 = 1), and expected back with zero tolerance.
  const Vec3_t axis{0, 0.6, 0.8};
  CMach3DPocketFeature pocket(TwoArcCircleTrace(1, 1, 3, 2), Pocket3DBoundary(2), &axis, true);
  const std::string bytes = featuretest::TypedBytes(&pocket);
  Pocket3DOwner back;
  size_t used = 0;
  ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back, &used), ERR_OK);
  EXPECT_EQ(used, bytes.size());
  auto* p = static_cast<CMach3DPocketFeature*>(back.get());
  EXPECT_TRUE(p->widensFace);
  ExpectPoint(p->axis, 0, 0.6, 0.8, 0);
  ASSERT_NE(p->openingTrace, nullptr);
  EXPECT_EQ(RingCount(p->openingTrace), RingCount(pocket.openingTrace));
  ASSERT_NE(p->boundary, nullptr);
  ASSERT_EQ(p->boundary->parts.size(), 2u);
  EXPECT_EQ(p->boundary->parts[0]->GetPartType(), MACHFEATURE_3DPART_MESH);
  EXPECT_EQ(static_cast<CMachFeatureFaceBoundaryPart*>(p->boundary->parts[1])->faceIndex, 17);
  // The serial id is copied over so that the byte comparison tests the remaining content.
  back->serialId = pocket.serialId;
  EXPECT_EQ(featuretest::TypedBytes(back.get()), bytes);

  // Version 1: no widensFace word, and the flag stays as constructed.
  pocket.classVersion = 1;
  const std::string v1 = featuretest::TypedBytes(&pocket);
  EXPECT_EQ(v1.size() + 4, bytes.size());
  Pocket3DOwner old;
  ASSERT_EQ(featuretest::ReadTypedBytes(v1, &old, &used), ERR_OK);
  EXPECT_EQ(used, v1.size());
  // The source pocket has the flag set, so false here shows that it was not taken from the record.
  EXPECT_FALSE(static_cast<CMach3DPocketFeature*>(old.get())->widensFace);
  EXPECT_EQ(old->classVersion, 1);

  // Another version: only the version word, and -1.
  pocket.classVersion = 3;
  ErrorKind rc = ERR_OK;
  const std::string v3 = featuretest::TypedBytes(&pocket, &rc);
  EXPECT_EQ(rc, ERR_FAILED);
  EXPECT_EQ(v3.size(), 8u);
  for (int32_t version : {0, 3}) {
    std::string other = bytes;
    std::string word;
    PutBytesI32(&word, version);
    // Bytes 4 to 7 hold the version. Everything after them is still a valid version 2 record, so
    // the refusal can only come from the version, and reading stops after these 8 bytes.
    other.replace(4, 4, word);
    Pocket3DOwner refused;
    EXPECT_EQ(featuretest::ReadTypedBytes(other, &refused, &used), ERR_FAILED) << version;
    EXPECT_EQ(used, 8u);
  }
  // Tries every proper prefix, including the empty one; each must fail and leave the owner null,
  // never a half-read pocket.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Pocket3DOwner part;
    EXPECT_NE(featuretest::ReadTypedBytes(bytes.substr(0, cut), &part), ERR_OK) << cut;
    EXPECT_EQ(part, nullptr);
  }
}

TEST(Pocket3DFeature, NaNMeshInTheBoundaryIsRefusedOnReadingAndLeavesTheOpening) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Vec3_t up{0, 0, 1};
  CMach3DPocketFeature pocket(TwoArcCircleTrace(0, 0, 3, 0), Pocket3DBoundary(nan), &up, false);
  ErrorKind rc = ERR_FAILED;
  const std::string bytes = featuretest::TypedBytes(&pocket, &rc);
  // Writing accepts the NaN corners; only reading rejects them. Starting rc at ERR_FAILED means
  // the ERR_OK must come from the writer.
  ASSERT_EQ(rc, ERR_OK);
  // The mesh reader refuses the coordinates that are not numbers: the pocket
  // is not made, and its code passes up.
  Pocket3DOwner back;
  EXPECT_EQ(featuretest::ReadTypedBytes(bytes, &back), ERR_READ);
  EXPECT_EQ(back, nullptr);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(pocket.BuildMesh(kOpeningChord, &mesh), ERR_OK);
  // The opening still meshes despite the bad boundary. The allowance is twice the chord along the
  // circumference: 0.002 x 18.85, about 0.038 on an area of 28.27.
  EXPECT_NEAR(meshtest::VisibleArea(mesh), kPi * 9, 2 * kOpeningChord * kTwoPi * 3);
  MeshFree(&mesh);
}

}  // namespace
