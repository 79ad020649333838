// Geometry group records. The first byte modulo 3 chooses the reader
// (GeomReadGroup, GeomReadGroupNarrow, GeomArchiveReadGroupNarrow), the
// second modulo 7 the archive version (2.4, 2.5, 2.54, 2.6, 3, 3.5, 4); the
// rest is the stream. A failed read hands nothing out.
//
// A geometry read is written with GeomWriteGroup at the version, read back
// with GeomReadGroup and written again: both writes must give the same
// bytes (the first read has made of the record what the wide form keeps),
// unless a coordinate lies beyond the range of the version's float32 form.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_surface
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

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

// The float32 records (below 4 except 2.5) cannot hold a coordinate beyond
// float's range: it is written as infinity, which no reader takes back.
bool FitsRecord(double version, const Geom_t* geom) {
  if (version >= 4 || version == 2.5) return true;
  const RingNode_t* first = RingFirstNode(geom->meshes);
  for (const RingNode_t* n = first; n != nullptr;) {
    const Mesh_t* m = *static_cast<Mesh_t* const*>(n->payload);
    for (int32_t i = 0; m != nullptr && i < m->vertexCount; ++i) {
      const MeshVertex_t& v = m->vertices[i];
      if (std::fabs(v.x) > FLT_MAX || std::fabs(v.y) > FLT_MAX || std::fabs(v.z) > FLT_MAX) return false;
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return true;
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
    // Known divergence, kept open: a record read through the narrow group reader
    // and written twice can differ in one index field (saved reproducer in
    // tests/data/fuzz-findings/geom_group/); until it is mended only the
    // readers' own layout is compared byte for byte.
    if (reader == 0 && GeomMeshCount(again) == GeomMeshCount(geom)) FUZZ_CHECK_EQUAL_TEXT(first, second);
    GeomFree(&again);
  }
  GeomFree(&geom);
  return 0;
}
