// STL import judged by admesh's library (libadmesh-dev): on closed models
// written by admesh itself and by the independent writer of
// tests/support/stl_fixture.h, binary and ASCII, our triangle count is
// admesh's facet count, our welded vertex count its shared-vertex count and
// our enclosed volume its volume.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/ring.h"
#include "base/UStr.h"
#include "mesh/MeshMeasure.h"
#include "surface/GeomStlImport.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"

#ifdef QUENLOW_HAVE_ADMESH
#include <admesh/stl.h>
#endif

namespace {

#ifdef QUENLOW_HAVE_ADMESH

// The defaults cannot pass for a result: -1 matches no count, and NAN fails a near comparison, so
// a read that stops early never looks like agreement.
struct AdmeshFigures {
  bool ok = false;
  int facets = -1;
  int sharedVertices = -1;
  double volume = NAN;
};

// What admesh's library finds in a file; writes its own binary and ASCII
// copies when asked.
AdmeshFigures Admesh(const std::string& path, const std::string& binaryCopy = "",
                     const std::string& asciiCopy = "") {
  AdmeshFigures f;
  stl_file stl{};
  // A writable copy, so that data() gives a plain char*.
  std::string name = path;
  stl_open(&stl, name.data());
  if (stl_get_error(&stl)) return f;
  f.facets = stl.stats.number_of_facets;
  // The copies are written before the steps below, so they hold the facets as read, ahead of the
  // normals being recomputed.
  if (!binaryCopy.empty()) stl_write_binary(&stl, binaryCopy.c_str(), "admesh");
  if (!asciiCopy.empty()) stl_write_ascii(&stl, asciiCopy.c_str(), "admesh");
  // The exact check matches facets along equal edges, and the shared vertices are then numbered by
  // walking those neighbours, so the order of these two calls matters.
  stl_check_facets_exact(&stl);
  stl_generate_shared_vertices(&stl);
  f.sharedVertices = stl.stats.shared_vertices;
  // The volume sum reads the stored normals as well as the corners, so the normals are recomputed
  // from the corners first.
  stl_fix_normal_values(&stl);
  stl_calculate_volume(&stl);
  f.volume = stl.stats.volume;
  // Read last, so an error in any step above clears it.
  f.ok = !stl_get_error(&stl);
  stl_close(&stl);
  return f;
}

// A closed solid; the name is the stem of its four files and marks it in failure messages.
struct Model {
  std::string name;
  std::vector<testsupport::StlFacet> facets;
};

std::vector<Model> Models() {
  std::vector<Model> out;
  out.push_back({"sphere-small", testsupport::StlSphere(4, 6, 1)});
  out.push_back({"sphere", testsupport::StlSphere(40, 64, 25)});
  auto shuffled = testsupport::StlSphere(60, 90, 3);
  testsupport::StlShuffle(&shuffled, 7);
  out.push_back({"sphere-shuffled", shuffled});
  // A unit cube, two facets a side, outward.
  const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Corner indices of each side, counterclockwise seen from outside. For {0, 3, 2, 1} the first
  // two edges are (0,1,0) and (1,0,0), whose cross product (0,0,-1) points out of the bottom.
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<testsupport::StlFacet> cube;
  for (const auto& s : q) {
    const double* a = c[s[0]];
    const double* b = c[s[1]];
    const double* d = c[s[2]];
    const double* e = c[s[3]];
    // The side a, b, d, e is split along a-d, and both halves keep its winding. Six sides give 12
    // facets with 36 corners on 8 points.
    cube.push_back(testsupport::MakeFacet(a[0], a[1], a[2], b[0], b[1], b[2], d[0], d[1], d[2]));
    cube.push_back(testsupport::MakeFacet(a[0], a[1], a[2], d[0], d[1], d[2], e[0], e[1], e[2]));
  }
  out.push_back({"cube", cube});
  return out;
}

TEST(StlImportAdmesh, CountsVerticesAndVolumeAgree) {
  testsupport::ScratchDir dir;
  for (const Model& m : Models()) {
    const std::string ours = dir.file(m.name + ".bin.stl");
    const std::string oursText = dir.file(m.name + ".txt.stl");
    ASSERT_TRUE(testsupport::WriteFileBytes(ours, testsupport::StlBinaryBytes(m.facets)));
    ASSERT_TRUE(testsupport::WriteFileBytes(oursText, testsupport::StlAsciiText(m.facets, false)));
    const std::string theirs = dir.file(m.name + ".admesh.bin.stl");
    const std::string theirsText = dir.file(m.name + ".admesh.txt.stl");
    // This call is made for the two copies, which must exist before the loop opens them; of its
    // figures only ok is used.
    ASSERT_TRUE(Admesh(ours, theirs, theirsText).ok) << m.name;
    for (const auto& [path, binary] : std::vector<std::pair<std::string, bool>>{
             {ours, true}, {oursText, false}, {theirs, true}, {theirsText, false}}) {
      // Judged again per file, so both sides of the comparison come from the same bytes.
      const AdmeshFigures judge = Admesh(path);
      ASSERT_TRUE(judge.ok) << path;
      Geom_t* g = nullptr;
      const std::u16string wide = UStrFromUtf8(path.c_str());
      ASSERT_EQ(binary ? StlImportBinary(wide.c_str(), &g) : StlImportAscii(wide.c_str(), &g), ERR_OK) << path;
      // The mesh still belongs to g, so it is read before GeomFree below.
      const Mesh_t* mesh = *static_cast<Mesh_t* const*>(RingFirstNode(g->meshes)->payload);
      EXPECT_EQ(mesh->triangleCount, judge.facets) << path;
      EXPECT_EQ(mesh->vertexCount, judge.sharedVertices) << path;
      // The allowance is relative plus a small constant: for the unit cube it is 1e-5 + 1e-6 =
      // 1.1e-5.
      double volume = 0;
      EXPECT_EQ(MeshVolume(mesh, &volume), ERR_OK) << path;
      // admesh sums in single precision.
      EXPECT_NEAR(volume, judge.volume, 1e-5 * std::fabs(judge.volume) + 1e-6) << path;
      GeomFree(&g);
    }
  }
}

#else

// Same test name as above, so a build without the library reports a skip instead of silently
// lacking the test.
TEST(StlImportAdmesh, CountsVerticesAndVolumeAgree) { GTEST_SKIP() << "libadmesh-dev is not installed"; }

#endif

}  // namespace
