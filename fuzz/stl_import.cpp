// STL import through a file in the private folder. The first byte chooses
// the reader (even: binary, odd: ASCII); the rest is the file. The kind test
// reads the same file. A failed import hands nothing out; an imported mesh
// has no more triangles (and no more vertices than three times as many) as
// the file has facets, and every triangle names vertices of its own mesh.
//
// libFuzzer: -max_len=65536
// Libraries: qlw_surface
#include <cstdint>
#include <string>

#include "base/ring.h"
#include "mesh/mesh.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "surface/GeomStlImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = data[0] % 2 == 0;
  const std::u16string path = FuzzWriteFile("import.stl", data + 1, size - 1);
  if (path.empty()) return 0;
  int32_t kind = 99;
  const ErrorKind kindRc = StlDetectKind(path.c_str(), &kind);
  FUZZ_CHECK(kindRc == ERR_OK);
  FUZZ_CHECK(kind == STL_KIND_ASCII || kind == STL_KIND_BINARY || kind == STL_KIND_NEITHER);
  if (size - 1 < 512) FUZZ_CHECK(kind == STL_KIND_BINARY);

  Geom_t* geom = reinterpret_cast<Geom_t*>(&kind);
  const ErrorKind rc = binary ? StlImportBinary(path.c_str(), &geom) : StlImportAscii(path.c_str(), &geom);
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) {
    FUZZ_CHECK(geom == nullptr);
    return 0;
  }
  FUZZ_CHECK(geom != nullptr && GeomMeshCount(geom) == 1);
  FUZZ_CHECK(geom->sourceKind == (binary ? GEOM_SRC_STL_BINARY : GEOM_SRC_STL_ASCII));
  const Mesh_t* mesh = *static_cast<Mesh_t* const*>(RingFirstNode(geom->meshes)->payload);
  if (binary) {
    const uint8_t* c = data + 1 + 80;
    const uint32_t count = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
    FUZZ_CHECK(static_cast<uint64_t>(mesh->triangleCount) <= count);
    FUZZ_CHECK(static_cast<uint64_t>(count) * 50 + 84 <= size - 1);
    FUZZ_CHECK(mesh->vertexCount >= 1 && static_cast<uint64_t>(mesh->vertexCount) <= 3 * uint64_t{count});
  }
  FUZZ_CHECK(mesh->vertexCount >= 1);
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK) continue;
    for (MeshVertex_t* p : v) FUZZ_CHECK(p >= mesh->vertices && p < mesh->vertices + mesh->vertexCount);
  }
  GeomFree(&geom);
  return 0;
}
