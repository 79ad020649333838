// Geometry group records. The first byte modulo 3 chooses the reader
// (GeomReadGroup, GeomReadGroupNarrow, GeomArchiveReadGroupNarrow), the
// second modulo 7 the archive version (2.4, 2.5, 2.54, 2.6, 3, 3.5, 4); the
// rest is the stream. A failed read hands nothing out.
//
// A geometry read is written with GeomWriteGroup at the version, read back
// with GeomReadGroup and written again: both writes must give the same
// bytes (the first read has made of the record what the wide form keeps),
// unless a coordinate lies beyond the range of the version's float32 form;
// what the second write gives reads back and writes the same again.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_surface
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ring.h"
#include "mesh/mesh.h"

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "surface/GeomArchive.h"

namespace {

constexpr double kVersions[] = {2.4, 2.5, 2.54, 2.6, 3, 3.5, 4};

ErrorKind ReadFrom(int reader, double version, const uint8_t* data, size_t size, Geom_t** out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  if (reader == 0) return GeomReadGroup(version, nullptr, out);
  if (reader == 1) return GeomReadGroupNarrow(version, nullptr, out);
  return GeomArchiveReadGroupNarrow(nullptr, out);
}

bool Written(double version, const Geom_t* geom, std::string* bytes) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  const ErrorKind rc = GeomWriteGroup(version, nullptr, geom);
  FUZZ_CHECK(rc <= ERR_OK);
  *bytes = out.written();
  return rc == ERR_OK;
}

// Whether every mesh of the geometry passes the test.
template <typename Test>
bool EveryMesh(const Geom_t* geom, Test test) {
  const RingNode_t* first = RingFirstNode(geom->meshes);
  for (const RingNode_t* n = first; n != nullptr;) {
    const Mesh_t* m = *static_cast<Mesh_t* const*>(n->payload);
    if (m != nullptr && !test(*m)) return false;
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return true;
}

// Whether the version's mesh record is float32 (below 4 except 2.5), and
// every coordinate of the geometry passes the test.
template <typename Test>
bool EveryFloatCoordinate(double version, const Geom_t* geom, Test test) {
  if (version >= 4 || version == 2.5) return true;
  return EveryMesh(geom, [&](const Mesh_t& m) {
    for (int32_t i = 0; i < m.vertexCount; ++i) {
      const MeshVertex_t& v = m.vertices[i];
      if (!test(v.x) || !test(v.y) || !test(v.z)) return false;
    }
    return true;
  });
}

// The float32 records cannot hold a coordinate beyond float's range: it is
// written as infinity, which no reader takes back.
bool FitsRecord(double version, const Geom_t* geom) {
  return EveryFloatCoordinate(version, geom, [](double c) { return std::fabs(c) <= FLT_MAX; });
}

// Every coordinate keeps its value in a float32 record: a coordinate rounded
// on the way can weld two vertices on reading and hide the triangle between
// them.
bool ExactInRecord(double version, const Geom_t* geom) {
  return EveryFloatCoordinate(version, geom, [](double c) { return static_cast<double>(static_cast<float>(c)) == c; });
}

// A visible triangle whose edges give a corner twice, or that stands on a
// hidden vertex: the face-set write keeps no flags, so the hidden corner
// comes back visible and the read may weld it into a neighbour.
bool HasDegenerateTriangle(const Geom_t* geom) {
  return !EveryMesh(geom, [](const Mesh_t& m) {
    for (int32_t i = 0; i < m.triangleCount; ++i) {
      const MeshTriangle_t* t = &m.triangles[i];
      MeshVertex_t* c[3];
      if ((t->flags & MESH_F_HIDDEN) == 0 && MeshTriangleVertices(t, c) == ERR_OK &&
          (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] ||
           ((c[0]->flags | c[1]->flags | c[2]->flags) & MESH_F_HIDDEN) != 0)) {
        return false;
      }
    }
    return true;
  });
}

// The visible triangles and vertices of every mesh, in ring order, and the
// corners of each triangle: a weld that folds a corner into a vertex nearer
// than the zero tolerance keeps the counts but moves the corner.
std::vector<int64_t> MeshShapes(const Geom_t* geom) {
  std::vector<int64_t> shapes;
  EveryMesh(geom, [&](const Mesh_t& m) {
    int32_t triangles = 0, vertices = 0;
    for (int32_t i = 0; i < m.triangleCount; ++i) triangles += (m.triangles[i].flags & MESH_F_HIDDEN) == 0;
    for (int32_t i = 0; i < m.vertexCount; ++i) vertices += (m.vertices[i].flags & MESH_F_HIDDEN) == 0;
    shapes.push_back(triangles);
    shapes.push_back(vertices);
    for (int32_t i = 0; i < m.triangleCount; ++i) {
      MeshVertex_t* c[3];
      if (MeshTriangleVertices(&m.triangles[i], c) != ERR_OK) {
        shapes.push_back(-1);
        continue;
      }
      for (MeshVertex_t* v : c) shapes.push_back(v == nullptr ? -1 : v - m.vertices);
    }
    return true;
  });
  return shapes;
}

// Whether the topology build that every face-set read runs (welding
// vertices closer than the zero tolerance, dropping the edges that collapse)
// leaves the meshes of the record as read: a winged record is taken with its
// topology as stored, so two corners 1e-20 apart stay two until the record
// is written as a face set and read again.
bool StableUnderTopologyBuild(int reader, double version, const uint8_t* data, size_t size, const Geom_t* geom) {
  Geom_t* probe = nullptr;
  if (ReadFrom(reader, version, data, size, &probe) != ERR_OK || probe == nullptr) {
    GeomFree(&probe);
    return false;
  }
  bool built = true;
  EveryMesh(probe, [&](const Mesh_t& m) {
    built = built && MeshBuildTopology(const_cast<Mesh_t*>(&m)) == ERR_OK;
    return built;
  });
  const bool stable = built && MeshShapes(probe) == MeshShapes(geom);
  GeomFree(&probe);
  return stable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int reader = data[0] % 3;
  const double version = kVersions[data[1] % 7];
  Geom_t* sentinel = reinterpret_cast<Geom_t*>(&size);
  Geom_t* geom = sentinel;
  const ErrorKind rc = ReadFrom(reader, version, data + 2, size - 2, &geom);
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK || geom == sentinel) {
    FUZZ_CHECK(geom == sentinel);
    return 0;
  }
  std::string first;
  // A mesh the face-set writer cannot walk (a winged record with broken
  // topology) fails the write; that is a clean refusal, not a finding.
  if (Written(version, geom, &first) && FitsRecord(version, geom)) {
    Geom_t* again = nullptr;
    FUZZ_CHECK(ReadFrom(0, version, reinterpret_cast<const uint8_t*>(first.data()), first.size(), &again) == ERR_OK);
    std::string second;
    FUZZ_CHECK(Written(version, again, &second));
    // A winged record is taken with its topology as stored: a triangle whose
    // edges meet in fewer than three corners is written as a degenerate
    // triple, which the face-set build drops, so the second write counts fewer
    // triangles; a float64 coordinate rounded to float32 can weld vertices.
    // A record whose meshes the face-set read's topology build changes
    // (vertices welded within the zero tolerance) is not kept either. Such
    // records are compared from the second write on, which must be a fixed
    // point.
    if (GeomMeshCount(again) == GeomMeshCount(geom) && !HasDegenerateTriangle(geom) && ExactInRecord(version, geom) &&
        StableUnderTopologyBuild(reader, version, data + 2, size - 2, geom)) {
      FUZZ_CHECK_EQUAL_TEXT(first, second);
    }
    Geom_t* third = nullptr;
    FUZZ_CHECK(ReadFrom(0, version, reinterpret_cast<const uint8_t*>(second.data()), second.size(), &third) == ERR_OK);
    std::string thirdBytes;
    if (third != nullptr && GeomMeshCount(third) == GeomMeshCount(again) && Written(version, third, &thirdBytes)) {
      FUZZ_CHECK_EQUAL_TEXT(second, thirdBytes);
    }
    GeomFree(&third);
    GeomFree(&again);
  }
  GeomFree(&geom);
  return 0;
}
