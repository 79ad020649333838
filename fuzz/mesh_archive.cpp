// Mesh archive records through the archive stream. The first byte modulo 5
// chooses the reader (winged 8-bit names with float64 coordinates, winged
// float32, face set float32, face set float64, face set with 8-bit name);
// the byte divided by 5, odd, reads with HOSK2014_NODATACHECKONLOAD set, so
// face sets skip the topology build. The rest of the input is the stream. A
// failed read hands nothing out.
//
// A mesh read is written in its record form (the 8-bit face set, which has
// no writer, as a float64 face set), read back and written again: both
// writes must give the same bytes. What the first read changes (the edges
// rebuilt, entries naming no edge dropped) it has changed once and for all.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_mesh
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mesh/MeshArchive.h"
#include "mesh/mesh.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

using Reader = ErrorKind (*)(FILE*, Mesh_t**);
using Writer = ErrorKind (*)(FILE*, const Mesh_t*);
struct Form {
  Reader read;
  Writer write;
  Reader readBack;
  bool faceSet;  // writes the visible triangles only
};
constexpr Form kForms[] = {
    {MeshArchiveReadWingedNarrow, MeshArchiveWriteWinged, MeshArchiveReadWingedNarrow, false},
    {MeshArchiveReadWingedFloat, MeshArchiveWriteWingedFloat, MeshArchiveReadWingedFloat, false},
    {MeshArchiveReadFaceSetV3, MeshArchiveWriteFaceSetV3, MeshArchiveReadFaceSetV3, true},
    {MeshArchiveReadFaceSetV4, MeshArchiveWriteFaceSetV4, MeshArchiveReadFaceSetV4, true},
    {MeshArchiveReadFaceSetNarrow, MeshArchiveWriteFaceSetV4, MeshArchiveReadFaceSetV4, true},
};

ErrorKind ReadFrom(Reader read, const uint8_t* data, size_t size, Mesh_t** mesh) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return read(nullptr, mesh);
}

int32_t VisibleTriangles(const Mesh_t* mesh) {
  int32_t n = 0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) n += (mesh->triangles[i].flags & MESH_F_HIDDEN) ? 0 : 1;
  return n;
}

std::string Written(Writer write, const Mesh_t* mesh) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(write(nullptr, mesh) == ERR_OK);
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Form& form = kForms[data[0] % 5];
  if ((data[0] / 5) % 2 != 0) {
    setenv("HOSK2014_NODATACHECKONLOAD", "", 1);
  } else {
    unsetenv("HOSK2014_NODATACHECKONLOAD");
  }
  Mesh_t* mesh = nullptr;
  const ErrorKind rc = ReadFrom(form.read, data + 1, size - 1, &mesh);
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) FUZZ_CHECK(mesh == nullptr);
  if (mesh != nullptr) {
    const std::string written = Written(form.write, mesh);
    Mesh_t* again = nullptr;
    FUZZ_CHECK(ReadFrom(form.readBack, reinterpret_cast<const uint8_t*>(written.data()), written.size(), &again) ==
               ERR_OK);
    if (form.faceSet && VisibleTriangles(mesh) == 0) {
      // A face set without triangles reads as no mesh.
      FUZZ_CHECK(again == nullptr);
    } else {
      FUZZ_CHECK(again != nullptr);
      FUZZ_CHECK_EQUAL_TEXT(written, Written(form.write, again));
    }
    MeshFree(&again);
  }
  MeshFree(&mesh);
  return 0;
}
