// The cutting-simulation engine's environment block (CsEnvironmentRead)
// through the archive stream, read into a small stock. A failed read gives
// ERR_READ or ERR_NO_MEMORY and leaves the stock's written bytes as they
// were; a block that reads is written back, read into a second stock and
// written again, and the two writes match.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cutsim
#include <cstdint>
#include <string>

#include "base/box.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsStock.h"

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

// Every input reads into a copy of one small box stock: building the box
// through the mesh voxeliser costs several grids, which under the sanitizers
// made each input take half a second.
CsStock_t *Pristine() {
  static CsStock_t *pristine = [] {
    CsStock_t *made = nullptr;
    const Box_t box{{0, 0, 0}, {2, 2, 2}};
    FUZZ_CHECK(CsStockFromBox(&box, 2, &made) == ERR_OK);
    return made;
  }();
  return pristine;
}

struct Stock {
  CsStock_t *stock = nullptr;
  Stock() { FUZZ_CHECK(CsStockCopy(Pristine(), &stock) == ERR_OK); }
  ~Stock() { CsStockFree(&stock); }
};

std::string Written(CsStock_t *stock) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(CsEnvironmentWrite(stock, nullptr) == ERR_OK);
  return out.written();
}

ErrorKind Read(const uint8_t *data, size_t size, CsStock_t *stock) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return CsEnvironmentRead(nullptr, stock);
}

const uint8_t *Bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string before = Written(Pristine());
  Stock target;
  const ErrorKind rc = Read(data, size, target.stock);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) {
    FUZZ_CHECK(Written(target.stock) == before);
    return 0;
  }
  const std::string first = Written(target.stock);
  Stock second;
  FUZZ_CHECK(Read(Bytes(first), first.size(), second.stock) == ERR_OK);
  FUZZ_CHECK(Written(second.stock) == first);
  return 0;
}
