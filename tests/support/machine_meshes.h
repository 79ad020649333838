// Component geometries with real part geometries for the machine drawing
// tests: binary STL files written into a scratch folder and loaded by the
// geometry itself (CMachineComponentGeometry::LoadMesh), an axis-aligned box
// as facets, and geometries whose mesh file is missing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simulation/MachineTool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"

namespace machine_model {

// The twelve outward facets of the box [x0, x1] x [y0, y1] x [z0, z1].
inline std::vector<testsupport::StlFacet> BoxFacets(double x0, double y0, double z0, double x1, double y1, double z1) {
  using testsupport::MakeFacet;
  return {
      MakeFacet(x0, y0, z0, x0, y1, z0, x1, y1, z0), MakeFacet(x0, y0, z0, x1, y1, z0, x1, y0, z0),  // bottom
      MakeFacet(x0, y0, z1, x1, y0, z1, x1, y1, z1), MakeFacet(x0, y0, z1, x1, y1, z1, x0, y1, z1),  // top
      MakeFacet(x0, y0, z0, x1, y0, z0, x1, y0, z1), MakeFacet(x0, y0, z0, x1, y0, z1, x0, y0, z1),  // front
      MakeFacet(x0, y1, z0, x0, y1, z1, x1, y1, z1), MakeFacet(x0, y1, z0, x1, y1, z1, x1, y1, z0),  // back
      MakeFacet(x0, y0, z0, x0, y0, z1, x0, y1, z1), MakeFacet(x0, y0, z0, x0, y1, z1, x0, y1, z0),  // left
      MakeFacet(x1, y0, z0, x1, y1, z0, x1, y1, z1), MakeFacet(x1, y0, z0, x1, y1, z1, x1, y0, z1),  // right
  };
}

// A scratch folder of mesh files and the geometries loaded from them.
class MeshFolder {
 public:
  // A geometry whose mesh is the facets, with the colour and opacity.
  std::shared_ptr<CMachineComponentGeometry> Geometry(const std::string& name,
                                                      const std::vector<testsupport::StlFacet>& facets,
                                                      double opacity = 1.0, double red = 0.5, double green = 0.5,
                                                      double blue = 0.5) {
    EXPECT_TRUE(testsupport::WriteFileBytes(dir_.file(name + ".stl"), testsupport::StlBinaryBytes(facets)));
    auto g = Named(name, opacity, red, green, blue);
    EXPECT_TRUE(g->LoadMesh()) << name;
    EXPECT_NE(g->GetPartGeometry(), nullptr) << name;
    return g;
  }
  // A geometry whose mesh file does not exist: its load fails and it has
  // no part geometry.
  std::shared_ptr<CMachineComponentGeometry> Missing(const std::string& name, double opacity = 1.0) {
    auto g = Named(name, opacity, 0.5, 0.5, 0.5);
    EXPECT_FALSE(g->LoadMesh()) << name;
    return g;
  }

 private:
  std::shared_ptr<CMachineComponentGeometry> Named(const std::string& name, double opacity, double red, double green,
                                                   double blue) {
    auto g = std::make_shared<CMachineComponentGeometry>();
    g->SetName(name);
    g->SetFolder(dir_.path() + "/");
    g->SetFile(name + ".stl");
    g->SetColor(red, green, blue);
    g->SetOpacity(opacity);
    return g;
  }

  testsupport::ScratchDir dir_;
};

}  // namespace machine_model
