// Machine component geometries: colours and opacity, where the mesh file is
// looked for, loading and reloading, meshes that are missing or malformed,
// boxes, and unit switches that leave the mesh exactly as loaded. The STL
// files are written by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/ring.h"
#include "mesh/mesh.h"
#include "simulation/MachineTool.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "surface/GeomStlImport.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"

namespace {

using testsupport::MakeFacet;
using testsupport::StlBinaryBytes;
using testsupport::StlFacet;
using testsupport::WriteFileBytes;

// The holder's factors between inch and millimetre.
constexpr double kToMetric = 25.4;
// Scaling by 25.4 and then by this factor has to bring GetScale back to exactly 1.0 in the unit
// switch test, so the digits matter. A shortened 0.03937 would give 0.999998.
constexpr double kToInch = 0.03937007874015748;

// Two triangles that share the edge from (2, 0, 0) to (0, 3, 0). Together they span 0 to 2 in x, 0
// to 3 in y and 0 to 1 in z, which the box test relies on.
std::vector<StlFacet> TwoFacets() {
  return {MakeFacet(0, 0, 0, 2, 0, 0, 0, 3, 0), MakeFacet(2, 0, 0, 2, 3, 1, 0, 3, 0)};
}

// Facets with corners at random single-precision values of inch parts,
// which 25.4 and back do not bring home exactly when scaled in place.
std::vector<StlFacet> InchFacets(int count) {
  // The fixed seed repeats the same corners on every run, so the drift that the unit switch test
  // needs from this data does not come and go.
  std::mt19937 rng(2540);
  std::uniform_real_distribution<double> coordinate(-12, 12);
  std::vector<StlFacet> out;
  for (int i = 0; i < count; ++i) {
    double c[9];
    for (double& v : c) v = coordinate(rng);
    out.push_back(MakeFacet(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]));
  }
  return out;
}

// The returned mesh is borrowed: it still belongs to the geometry and must not be used after that
// geometry is freed or its mesh reloaded. A null geometry or one without meshes gives null.
Mesh_t* FirstMesh(const Geom_t* geom) {
  const RingNode_t* node = geom == nullptr ? nullptr : RingFirstNode(geom->meshes);
  if (node == nullptr) return nullptr;
  Mesh_t* mesh = nullptr;
  // The ring node's payload holds a pointer to the mesh, not the mesh itself, so the pointer's own
  // bytes are copied out.
  std::memcpy(&mesh, node->payload, sizeof mesh);
  return mesh;
}

// Every vertex coordinate and triangle normal of the geometry's mesh.
std::vector<double> MeshNumbers(const Geom_t* geom) {
  std::vector<double> out;
  const Mesh_t* mesh = FirstMesh(geom);
  // Without a mesh the list stays empty, so a comparison with a loaded mesh fails on the size
  // instead of reading through a null pointer.
  if (mesh == nullptr) return out;
  // The order is fixed, vertices first and then normals, three numbers each, so that two lists
  // from the same file can be compared index by index.
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    out.insert(out.end(), {mesh->vertices[i].x, mesh->vertices[i].y, mesh->vertices[i].z});
  }
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const Vec3_t& n = mesh->triangles[i].normal;
    out.insert(out.end(), {n.x, n.y, n.z});
  }
  return out;
}

// The file imported afresh, scaled once by the factor when it is not 1.
std::vector<double> FreshNumbers(const std::string& path, double factor) {
  Geom_t* geom = nullptr;
  // An ASSERT would not compile here, because it returns without a value and this function returns
  // a vector.
  EXPECT_EQ(StlImportBinary(UStrFromSystemPath(path.c_str()).c_str(), &geom), ERR_OK);
  // At factor 1 the scaling is skipped altogether, so the numbers are exactly those the importer
  // produced.
  if (factor != 1.0) GeomScale(geom, factor);
  // The numbers are copied out before GeomFree, since the mesh pointer is of no use afterwards.
  std::vector<double> out = MeshNumbers(geom);
  GeomFree(&geom);
  return out;
}

// Compares bit patterns rather than values, so the smallest rounding difference counts, and so
// does 0.0 against -0.0. The sizes are asserted first because the loop indexes both lists by the
// length of the first.
void ExpectBitEqual(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  size_t differing = 0;
  // Differences are counted and reported once, so a drifting mesh gives one failure with a number
  // instead of one for every coordinate.
  for (size_t i = 0; i < got.size(); ++i) differing += std::memcmp(&got[i], &want[i], sizeof(double)) != 0;
  EXPECT_EQ(differing, 0u) << what;
}

// A colour component that has never been set reads -1, while opacity starts at 1.0. Each component
// is checked on its own, so one bad value does not discard its neighbours.
TEST(MachineComponentGeometry, ColoursAndOpacityIgnoreValuesOutsideTheUnitRange) {
  CMachineComponentGeometry g;
  double r, gr, b;
  g.GetColor(&r, &gr, &b);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(gr, -1);
  EXPECT_EQ(b, -1);
  g.GetSecondColor(&r, &gr, &b);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(g.GetOpacity(), 1.0);
  EXPECT_FALSE(g.GetUseParentColor());
  EXPECT_EQ(g.GetPartGeometry(), nullptr);

  // The 7 is refused and green stays at -1, while red and blue from the same call are stored.
  g.SetColor(0.2, 7, 0.4);
  g.GetColor(&r, &gr, &b);
  EXPECT_EQ(r, 0.2);
  EXPECT_EQ(gr, -1);
  EXPECT_EQ(b, 0.4);
  // Red keeps 0.2 because NaN is ignored. Negative zero compares equal to zero, so it lies inside
  // the range and replaces the 0.4 in blue.
  g.SetColor(std::nan(""), 0, -0.0);
  g.GetColor(&r, &gr, &b);
  EXPECT_EQ(r, 0.2);
  EXPECT_EQ(gr, 0);
  EXPECT_EQ(b, 0);
  g.SetSecondColor(0, 1, 1.5);
  g.GetSecondColor(&r, &gr, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gr, 1);
  EXPECT_EQ(b, -1);

  g.SetOpacity(1.0001);
  EXPECT_EQ(g.GetOpacity(), 1.0);
  g.SetOpacity(0.25);
  EXPECT_EQ(g.GetOpacity(), 0.25);
  // Starting from 0.25 shows that bad values are ignored and not clamped: clamping would leave 0
  // or 1 here.
  for (double bad : {-0.01, std::nan(""), HUGE_VAL}) g.SetOpacity(bad);
  EXPECT_EQ(g.GetOpacity(), 0.25);
  g.SetUseParentColor(true);
  EXPECT_TRUE(g.GetUseParentColor());
}

TEST(MachineComponentGeometry, MeshPathIsTheFolderFollowedDirectlyByTheFile) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory(dir.file("parts"));
  const std::string bytes = StlBinaryBytes(TwoFacets());
  struct Case {
    std::string folder, file, writtenAt;
  };
  // Folder and file are joined without adding a separator, so "Mill5" and "base.stl" name
  // Mill5base.stl beside the folder's contents. Backslashes in either part work as separators, and
  // an empty folder lets the file carry the whole path.
  const Case cases[] = {
      {dir.path() + "/", "base.stl", dir.file("base.stl")},
      {dir.file("Mill5"), "base.stl", dir.file("Mill5base.stl")},
      {dir.path() + "/", "parts\\head.stl", dir.file("parts/head.stl")},
      {dir.path() + "\\", "table.stl", dir.file("table.stl")},
      {"", dir.file("whole.stl"), dir.file("whole.stl")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(c.writtenAt, bytes));
    CMachineComponentGeometry g;
    g.SetFolder(c.folder);
    g.SetFile(c.file);
    EXPECT_TRUE(g.LoadMesh()) << c.folder << " + " << c.file;
    const Mesh_t* mesh = FirstMesh(g.GetPartGeometry());
    ASSERT_NE(mesh, nullptr) << c.file;
    EXPECT_EQ(mesh->triangleCount, 2) << c.file;
    // Each file is removed again so that a later case cannot succeed by finding the mesh of an
    // earlier one.
    std::filesystem::remove(c.writtenAt);
  }
}

TEST(MachineComponentGeometry, LoadingAgainReplacesTheMeshAndGrowsTheBox) {
  testsupport::ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("a.stl"), StlBinaryBytes(TwoFacets())));
  CMachineComponentGeometry g;
  g.SetFolder(dir.path() + "/");
  g.SetFile("a.stl");
  Box_t box;
  BoxInitEmpty(&box);
  g.GetBox(&box);
  // Before any load there is nothing to add, so an empty box must stay unset.
  EXPECT_FALSE(BoxIsSet(&box));

  ASSERT_TRUE(g.LoadMesh());
  // The second load must not append: the checks below would then see two meshes instead of one.
  ASSERT_TRUE(g.LoadMesh());
  EXPECT_EQ(GeomMeshCount(g.GetPartGeometry()), 1);
  EXPECT_EQ(FirstMesh(g.GetPartGeometry())->triangleCount, 2);

  // The box passed in is extended, not overwritten. Its x minimum of -1 survives because the mesh
  // starts at 0, while its y range of 1 to 2 widens to the mesh's 0 to 3.
  box = Box_t{{-1, 1, 0.5}, {1, 2, 0.5}};
  g.GetBox(&box);
  const double want[6] = {-1, 0, 0, 2, 3, 1};
  const double got[6] = {box.min[0], box.min[1], box.min[2], box.max[0], box.max[1], box.max[2]};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[k]) << k;
}

// Every malformed or missing mesh: false, no part geometry, no box; the
// good file loads again afterwards. An empty path changes nothing at all.
TEST(MachineComponentGeometry, MissingAndMalformedMeshesLoadNothing) {
  testsupport::ScratchDir dir;
  const std::string good = StlBinaryBytes(TwoFacets());
  ASSERT_TRUE(WriteFileBytes(dir.file("good.stl"), good));
  ASSERT_TRUE(WriteFileBytes(dir.file("empty.stl"), ""));
  // A binary STL file starts with an 80-byte header and a 4-byte facet count, so these 84 bytes
  // announce facets that do not follow.
  ASSERT_TRUE(WriteFileBytes(dir.file("header.stl"), good.substr(0, 84)));
  // The second argument is the facet count written to the file: it claims three facets where two
  // are present.
  ASSERT_TRUE(WriteFileBytes(dir.file("truncated.stl"), StlBinaryBytes(TwoFacets(), 3)));
  ASSERT_TRUE(WriteFileBytes(dir.file("cut.stl"), good.substr(0, good.size() - 7)));
  // A count of 2^31 is one more than a signed 32-bit integer can hold. The next file claims 2^31 -
  // 1, the largest that fits, so it has to be refused for its missing data.
  ASSERT_TRUE(WriteFileBytes(dir.file("huge.stl"), StlBinaryBytes(TwoFacets(), int64_t{1} << 31)));
  ASSERT_TRUE(WriteFileBytes(dir.file("almost.stl"), StlBinaryBytes(TwoFacets(), (int64_t{1} << 31) - 1)));
  std::filesystem::create_directory(dir.file("folder.stl"));
  // The name alone is as long as the path limit, and the folder in front of it pushes the path
  // beyond.
  const std::string longName(kMachineMeshPathMaxBytes, 'n');

  CMachineComponentGeometry g;
  g.SetFolder(dir.path() + "/");
  for (const std::string& bad : {std::string("missing.stl"), std::string("empty.stl"), std::string("header.stl"),
                                 std::string("truncated.stl"), std::string("cut.stl"), std::string("huge.stl"),
                                 std::string("almost.stl"), std::string("folder.stl"), longName}) {
    // A good mesh is loaded before each bad one, so the null check below proves that the failed
    // load dropped the old mesh.
    g.SetFile("good.stl");
    ASSERT_TRUE(g.LoadMesh());
    g.SetFile(bad);
    EXPECT_FALSE(g.LoadMesh()) << bad.substr(0, 40);
    EXPECT_EQ(g.GetPartGeometry(), nullptr) << bad.substr(0, 40);
    Box_t box;
    BoxInitEmpty(&box);
    g.GetBox(&box);
    EXPECT_FALSE(BoxIsSet(&box)) << bad.substr(0, 40);
  }

  g.SetFile("good.stl");
  ASSERT_TRUE(g.LoadMesh());
  const Geom_t* kept = g.GetPartGeometry();
  // With folder and file both empty there is no path to try. The load still reports false, but
  // unlike the failures above it keeps the mesh, and the same geometry object stays in place.
  g.SetFolder("");
  g.SetFile("");
  EXPECT_FALSE(g.LoadMesh());
  EXPECT_EQ(g.GetPartGeometry(), kept);
}

TEST(MachineComponentGeometry, UnitSwitchesLeaveTheMeshExactlyAsLoaded) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("inch.stl");
  ASSERT_TRUE(WriteFileBytes(path, StlBinaryBytes(InchFacets(300))));
  const std::vector<double> asLoaded = FreshNumbers(path, 1.0);
  const std::vector<double> inMillimetres = FreshNumbers(path, kToMetric);

  // The fixture is one where scaling in place drifts.
  {
    Geom_t* inPlace = nullptr;
    ASSERT_EQ(StlImportBinary(UStrFromSystemPath(path.c_str()).c_str(), &inPlace), ERR_OK);
    for (int round = 0; round < 10; ++round) {
      GeomScale(inPlace, kToMetric);
      GeomScale(inPlace, kToInch);
    }
    const std::vector<double> drifted = MeshNumbers(inPlace);
    GeomFree(&inPlace);
    // If scaling in place did not drift for this data, the bit comparisons below would pass for a
    // geometry that scales its mesh in place, and would prove nothing.
    EXPECT_NE(std::memcmp(drifted.data(), asLoaded.data(), asLoaded.size() * sizeof(double)), 0);
  }

  CMachineComponentGeometry g;
  g.SetFile(path);
  ASSERT_TRUE(g.LoadMesh());
  Box_t loadedBox;
  BoxInitEmpty(&loadedBox);
  g.GetBox(&loadedBox);
  // The mesh is compared after every switch, not just at the end, so the round in which an error
  // first appears is named in the failure.
  for (int round = 0; round < 10; ++round) {
    g.Scale(kToMetric);
    ExpectBitEqual(MeshNumbers(g.GetPartGeometry()), inMillimetres, "metric, round " + std::to_string(round));
    g.Scale(kToInch);
    ExpectBitEqual(MeshNumbers(g.GetPartGeometry()), asLoaded, "inch, round " + std::to_string(round));
  }
  EXPECT_EQ(g.GetScale(), 1.0);
  Box_t box;
  BoxInitEmpty(&box);
  g.GetBox(&box);
  EXPECT_EQ(std::memcmp(&box, &loadedBox, sizeof box), 0);

  // In millimetres, the box is the scaled mesh's.
  g.Scale(kToMetric);
  BoxInitEmpty(&box);
  g.GetBox(&box);
  EXPECT_NEAR(box.max[0], loadedBox.max[0] * kToMetric, 1e-4);
  EXPECT_NEAR(box.min[2], loadedBox.min[2] * kToMetric, 1e-4);
}

// A mesh (re)loaded after the model changed units comes in the model's
// units, as if scaled once from the file.
TEST(MachineComponentGeometry, MeshLoadedAfterAUnitSwitchTakesTheModelsUnits) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("inch.stl");
  ASSERT_TRUE(WriteFileBytes(path, StlBinaryBytes(InchFacets(40))));
  const std::vector<double> inMillimetres = FreshNumbers(path, kToMetric);

  CMachineComponentGeometry early;
  early.SetFile(path);
  // No mesh exists yet, so this call can do no more than record the factor, which the load then
  // has to apply.
  early.Scale(kToMetric);
  ASSERT_TRUE(early.LoadMesh());
  ExpectBitEqual(MeshNumbers(early.GetPartGeometry()), inMillimetres, "scaled before the load");

  CMachineComponentGeometry reloaded;
  reloaded.SetFile(path);
  ASSERT_TRUE(reloaded.LoadMesh());
  reloaded.Scale(kToMetric);
  // The reload starts from the file's inches and applies the kept factor once. Applying it again
  // to scaled vertices would give 25.4 x 25.4 = 645.16 times the size.
  ASSERT_TRUE(reloaded.LoadMesh());
  ExpectBitEqual(MeshNumbers(reloaded.GetPartGeometry()), inMillimetres, "reloaded in millimetres");
  reloaded.Scale(kToInch);
  ExpectBitEqual(MeshNumbers(reloaded.GetPartGeometry()), FreshNumbers(path, 1.0), "back in inches");
}

// The model loads every geometry's mesh from the folder it was given and
// boxes them untransformed, whatever the axis values; a scaled model scales
// its meshes.
TEST(MachineComponentGeometry, ModelLoadsBoxesAndScalesEveryMesh) {
  testsupport::ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("base.stl"), StlBinaryBytes({MakeFacet(-50, -50, 0, 50, -50, 0, 0, 50, 0)})));
  ASSERT_TRUE(WriteFileBytes(dir.file("spindle.stl"), StlBinaryBytes({MakeFacet(0, 0, 100, 1, 0, 100, 0, 1, 120)})));
  auto model = machine_model::ModelFromChains("XZ+", "Y*");
  auto base = std::make_shared<CMachineComponentGeometry>();
  base->SetFile("base.stl");
  auto spindle = std::make_shared<CMachineComponentGeometry>();
  spindle->SetFile("spindle.stl");
  auto missing = std::make_shared<CMachineComponentGeometry>();
  missing->SetFile("gone.stl");
  model->AddHousingGeometry(base);
  model->FindAxisByLetter('Z')->AddGeometry(spindle);
  model->FindAxisByLetter('Y')->AddGeometry(missing);
  // The folder is set after the geometries were attached and before the reload, so it has to reach
  // geometries that the model already holds.
  model->SetFolder(dir.path() + "/");
  model->ReloadMeshes();
  // The spindle mesh reaches up to z = 120. The box below still ends there, so the axis value of
  // -300 does not move it.
  model->FindAxisByLetter('Z')->SetCurrentValue(-300);
  EXPECT_NE(base->GetPartGeometry(), nullptr);
  EXPECT_NE(spindle->GetPartGeometry(), nullptr);
  EXPECT_EQ(missing->GetPartGeometry(), nullptr);

  Box_t box;
  BoxInitEmpty(&box);
  model->GetBox(&box);
  EXPECT_EQ(box.min[0], -50);
  EXPECT_EQ(box.min[2], 0);
  EXPECT_EQ(box.max[2], 120);

  model->Scale(kToMetric);
  BoxInitEmpty(&box);
  model->GetBox(&box);
  EXPECT_NEAR(box.max[2], 120 * kToMetric, 1e-4);
  EXPECT_NEAR(box.min[0], -50 * kToMetric, 1e-4);
  // A geometry whose mesh failed to load still records the factor, so a later load would come in
  // the model's units.
  EXPECT_EQ(missing->GetScale(), kToMetric);
}

}  // namespace
