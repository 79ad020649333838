// ASCII STL facet count (MeshStlCountFacets) on a stream. The count is
// checked against the file's words counted here independently: every
// whitespace-separated word that is exactly "OUTER" or "outer".
//
// libFuzzer: -max_len=65536
// Libraries: qlw_mesh
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mesh/MeshMeasure.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

int32_t OuterWords(const uint8_t* data, size_t size) {
  int32_t n = 0;
  size_t i = 0;
  while (i < size) {
    while (i < size && std::strchr(" \t\n\v\f\r", data[i]) != nullptr && data[i] != 0) ++i;
    const size_t from = i;
    while (i < size && (data[i] == 0 || std::strchr(" \t\n\v\f\r", data[i]) == nullptr)) ++i;
    if (i - from == 5 && (std::memcmp(data + from, "OUTER", 5) == 0 || std::memcmp(data + from, "outer", 5) == 0)) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = FuzzOpenMemory(data, size);
  if (in == nullptr) return 0;
  int32_t count = -1;
  FUZZ_CHECK(MeshStlCountFacets(in, &count) == ERR_OK);
  std::fclose(in);
  FUZZ_CHECK(count == OuterWords(data, size));
  return 0;
}
