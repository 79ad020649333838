// The machine tool's OpenGL drawing: the calls a recording function table
// receives from CMachineToolAxis::DrawGL and ApplyGL and
// CMachineComponentGeometry::DrawGL once MachineToolGlInstall has filled the
// simulation's table (and none before): the axis matrix, one colour per
// mesh by opacity, one batch of triangles with a normal and three corners
// each, hidden triangles left out, hidden axes and geometries without
// meshes drawing nothing. Then one axis with a red box rendered for real by
// OSMesa and its pixels read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/ring.h"
#include "base/xform.h"
#include "display/MachineToolGl.h"
#include "display/displayGl.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolDraw.h"
#include "tests/support/machine_meshes.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/recording_gl_table.h"
#include "tests/support/stl_fixture.h"

#if defined(QUENLOW_HAVE_OSMESA)
// Mesa's own records of its first context are suppressed for the leak
// checker by the height-buffer test of this program.
#include "tests/support/osmesa_context.h"
#endif

namespace {

using machine_model::BoxFacets;
using machine_model::MeshFolder;
using testsupport::GlCall;
using testsupport::GlRecorder;
using testsupport::GlRecording;
using testsupport::StlFacet;

class MachineToolGl : public ::testing::Test {
 protected:
  void SetUp() override {
    DisplayGlResetForTests();
    MachineToolSetGlHooks(nullptr);
  }
  void TearDown() override {
    MachineToolSetGlHooks(nullptr);
    DisplayGlResetForTests();
  }
};

std::string Ops(const GlRecording& r) {
  std::string out;
  for (const GlCall& c : r.calls) {
    switch (c.op) {
      case GlCall::kBegin: out += "b" + std::to_string(c.mode); break;
      case GlCall::kEnd: out += "e"; break;
      case GlCall::kNormal3f: out += "n"; break;
      case GlCall::kVertex3f: out += "v"; break;
      case GlCall::kColor3d: out += "3"; break;
      case GlCall::kColor4d: out += "4"; break;
      case GlCall::kMultMatrixd: out += "M"; break;
      default: out += "?"; break;
    }
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

Mesh_t* FirstMesh(CMachineComponentGeometry* g) {
  return *static_cast<Mesh_t* const*>(RingFirstNode(g->GetPartGeometry()->meshes)->payload);
}

TEST_F(MachineToolGl, NothingIsDrawnBeforeTheTableIsInstalled) {
  MeshFolder meshes;
  auto axis = machine_model::LinearAxis('X', 1, 0, 0);
  axis->AddGeometry(meshes.Geometry("box", BoxFacets(0, 0, 0, 1, 1, 1)));
  GlRecording rec;
  GlRecorder recorder(&rec);
  axis->DrawGL();
  axis->ApplyGL();
  axis->GetGeometries()[0]->DrawGL();
  EXPECT_EQ(rec.count, 0);
}

// Each visible triangle: its stored normal, then its corners, all as
// floats; the corners are the facets of the file in their order.
TEST_F(MachineToolGl, AxisSendsItsMatrixThenOneBatchPerMesh) {
  MeshFolder meshes;
  const std::vector<StlFacet> box = BoxFacets(-1, -2, -3, 4, 5, 6);
  auto axis = machine_model::RotaryAxis('C', 0, 0, 1, Vec3_t{10, 20, 0});
  axis->SetCurrentValue(30);
  auto opaque = meshes.Geometry("opaque", box, 1.0, 0.25, 0.5, 0.75);
  auto thin = meshes.Geometry("thin", box, 0.5, 0.1, 0.2, 0.3);
  auto clear = meshes.Geometry("clear", box, 0.0, 0.4, 0.5, 0.6);
  axis->AddGeometry(opaque);
  axis->AddGeometry(meshes.Missing("lost"));
  axis->AddGeometry(thin);
  axis->AddGeometry(clear);
  ASSERT_NE(opaque->GetPartGeometry(), nullptr);
  ASSERT_NE(thin->GetPartGeometry(), nullptr);
  ASSERT_NE(clear->GetPartGeometry(), nullptr);
  EXPECT_EQ(axis->GetGeometries()[1]->GetPartGeometry(), nullptr);
  // Two triangles of the thin one hidden.
  Mesh_t* mesh = FirstMesh(thin.get());
  ASSERT_EQ(mesh->triangleCount, 12);
  mesh->triangles[3].flags |= MESH_F_HIDDEN;
  mesh->triangles[7].flags |= MESH_F_HIDDEN;

  MachineToolGlInstall();
  GlRecording rec;
  {
    GlRecorder recorder(&rec);
    axis->DrawGL();
  }
  const std::string batch12 = "b4" + Repeat("nvvv", 12) + "e";
  const std::string batch10 = "b4" + Repeat("nvvv", 10) + "e";
  ASSERT_EQ(Ops(rec), "M4" + batch12 + "4" + batch10 + "3" + batch12);
  // The axis matrix as the judge works it out.
  const Xform_t want = machine_model::JudgeAxisMatrix(*axis);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(rec.calls[0].v[i], want.m[i], 1e-12) << i;
  // Colours: with alpha by opacity, without when it is 0.
  EXPECT_EQ(std::vector<double>(rec.calls[1].v, rec.calls[1].v + 4), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  std::vector<const GlCall*> colours;
  for (const GlCall& c : rec.calls) {
    if (c.op == GlCall::kColor4d || c.op == GlCall::kColor3d) colours.push_back(&c);
  }
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[1]->v[3], 0.5);
  EXPECT_EQ(std::vector<double>(colours[2]->v, colours[2]->v + 3), (std::vector<double>{0.4, 0.5, 0.6}));
  // The opaque batch: corners of the facets in file order, normals of
  // their winding.
  size_t k = 3;  // after M, colour, begin
  for (const StlFacet& f : box) {
    ASSERT_EQ(rec.calls[k].op, GlCall::kNormal3f);
    const double u[3] = {f.v[1][0] - f.v[0][0], f.v[1][1] - f.v[0][1], f.v[1][2] - f.v[0][2]};
    const double w[3] = {f.v[2][0] - f.v[0][0], f.v[2][1] - f.v[0][1], f.v[2][2] - f.v[0][2]};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rec.calls[k].v[i], n[i] / len, 1e-6);
    for (int corner = 0; corner < 3; ++corner) {
      const GlCall& v = rec.calls[k + 1 + corner];
      ASSERT_EQ(v.op, GlCall::kVertex3f);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(v.v[i], f.v[corner][i]) << corner;
    }
    k += 4;
  }
}

TEST_F(MachineToolGl, OverrideHiddenAxisAndApply) {
  MeshFolder meshes;
  auto axis = machine_model::LinearAxis('Y', 0, 1, 0);
  axis->SetCurrentValue(7);
  axis->AddGeometry(meshes.Geometry("box", BoxFacets(0, 0, 0, 1, 1, 1), 1.0, 0.9, 0.9, 0.9));
  MachineToolGlInstall();
  struct Case {
    const char* name;
    double alpha;
    bool hidden;
    std::string ops;
  };
  const std::string batch = "b4" + Repeat("nvvv", 12) + "e";
  // With the override the geometries take the axis colour and send none.
  const std::vector<Case> cases = {
      {"override with alpha", 0.5, false, "4M" + batch},
      {"override without alpha", 0.0, false, "3M" + batch},
      {"hidden", 1.0, true, ""},
  };
  for (const Case& c : cases) {
    axis->SetColor(0.1, 0.2, 0.3, c.alpha);
    axis->SetColorOverride(true);
    axis->SetDisplay(!c.hidden);
    GlRecording rec;
    {
      GlRecorder recorder(&rec);
      axis->DrawGL();
    }
    EXPECT_EQ(Ops(rec), c.ops) << c.name;
    if (!c.ops.empty()) {
      EXPECT_EQ(rec.calls[0].v[0], 0.1) << c.name;
      EXPECT_EQ(rec.calls[1].v[13], 7.0) << c.name;
    }
  }
  GlRecording rec;
  {
    GlRecorder recorder(&rec);
    axis->ApplyGL();  // a hidden axis still applies its matrix
    meshes.Missing("lost")->DrawGL();
  }
  ASSERT_EQ(Ops(rec), "M");
  EXPECT_EQ(rec.calls[0].v[13], 7.0);
}

#if defined(QUENLOW_HAVE_OSMESA)

TEST_F(MachineToolGl, RedBoxRenderedByOsMesa) {
  osmesa::OffscreenGl gl(100, 100);
  if (!gl.ok()) GTEST_SKIP() << "OSMesa could not make a context";
  gl.View(-10, 10, -10, 10);
  MeshFolder meshes;
  auto axis = machine_model::LinearAxis('X', 1, 0, 0);
  axis->SetCurrentValue(3);
  axis->AddGeometry(meshes.Geometry("box", BoxFacets(-2, -2, -1, 2, 2, 1), 1.0, 1.0, 0.0, 0.0));
  MachineToolGlInstall();
  axis->DrawGL();
  using Rgba = std::tuple<int, int, int, int>;
  // The box sits at x = 3 after the axis moved it.
  EXPECT_EQ(gl.At(3, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gl.At(4.5, 1.5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gl.At(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(gl.At(-9, -9), (Rgba{0, 0, 0, 0}));
}

#else

TEST_F(MachineToolGl, RedBoxRenderedByOsMesa) { GTEST_SKIP() << "libosmesa6-dev is not installed"; }

#endif

}  // namespace
