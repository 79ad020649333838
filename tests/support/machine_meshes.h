// Component geometries with real part geometries for the machine drawing
// tests and benchmarks: binary STL files written into a private temporary
// folder and loaded by the geometry itself
// (CMachineComponentGeometry::LoadMesh), an axis-aligned box as facets, and
// geometries whose mesh file is missing. Free of GoogleTest, so that the
// benchmarks use it too: a geometry whose file could not be written or
// loaded simply has no part geometry, which the callers check.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "simulation/MachineTool.h"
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

// A temporary folder of mesh files, removed with the object, and the
// geometries loaded from them.
class MeshFolder {
 public:
  MeshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlw-mesh-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MeshFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  MeshFolder(const MeshFolder&) = delete;
  MeshFolder& operator=(const MeshFolder&) = delete;

  // A geometry whose mesh is the facets, with the colour and opacity. A
  // file written once under a name is loaded again for the same name with
  // no facets.
  std::shared_ptr<CMachineComponentGeometry> Geometry(const std::string& name,
                                                      const std::vector<testsupport::StlFacet>& facets,
                                                      double opacity = 1.0, double red = 0.5, double green = 0.5,
                                                      double blue = 0.5) {
    if (!facets.empty()) testsupport::WriteFileBytes(path_ + "/" + name + ".stl", testsupport::StlBinaryBytes(facets));
    auto g = Named(name, opacity, red, green, blue);
    g->LoadMesh();
    return g;
  }
  // A geometry whose mesh file does not exist: its load fails and it has
  // no part geometry.
  std::shared_ptr<CMachineComponentGeometry> Missing(const std::string& name, double opacity = 1.0) {
    auto g = Named(name, opacity, 0.5, 0.5, 0.5);
    g->LoadMesh();
    return g;
  }

 private:
  std::shared_ptr<CMachineComponentGeometry> Named(const std::string& name, double opacity, double red, double green,
                                                   double blue) {
    auto g = std::make_shared<CMachineComponentGeometry>();
    g->SetName(name);
    g->SetFolder(path_ + "/");
    g->SetFile(name + ".stl");
    g->SetColor(red, green, blue);
    g->SetOpacity(opacity);
    return g;
  }

  std::string path_;
};

}  // namespace machine_model
