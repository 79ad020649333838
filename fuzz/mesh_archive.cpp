// Mesh archive records through the archive stream. The first byte modulo 5
// chooses the reader (winged 8-bit names with float64 coordinates, winged
// float32, face set float32, face set float64, face set with 8-bit name);
// the byte divided by 5, odd, reads with HOSK2014_NODATACHECKONLOAD set, so
// face sets skip the topology build. The rest of the input is the stream. A
// failed read hands nothing out.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_mesh
#include <cstdint>
#include <cstdlib>

#include "mesh/MeshArchive.h"
#include "mesh/mesh.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

using Reader = ErrorKind (*)(FILE*, Mesh_t**);
constexpr Reader kReaders[] = {MeshArchiveReadWingedNarrow, MeshArchiveReadWingedFloat, MeshArchiveReadFaceSetV3,
                               MeshArchiveReadFaceSetV4, MeshArchiveReadFaceSetNarrow};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader read = kReaders[data[0] % 5];
  if ((data[0] / 5) % 2 != 0) {
    setenv("HOSK2014_NODATACHECKONLOAD", "", 1);
  } else {
    unsetenv("HOSK2014_NODATACHECKONLOAD");
  }
  Mesh_t* mesh = nullptr;
  ErrorKind rc = 0;
  {
    FuzzArchive in(data + 1, size - 1);
    FuzzArchiveInstall installed(&in);
    rc = read(nullptr, &mesh);
  }
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) FUZZ_CHECK(mesh == nullptr);
  MeshFree(&mesh);
  return 0;
}
