// The cutting-simulation engine's environment block (CsEnvironmentRead)
// through the archive stream, read into a small stock with a tool and a
// lathe. A failed read gives ERR_READ or ERR_NO_MEMORY and leaves the
// state's written bytes as they were; a block that reads is written back
// with the tools and lathe it gave, read into a second state and written
// again, and the two writes match.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cutsim
#include <cstdint>
#include <string>

#include "base/box.h"
#include "base/vec.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"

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

// A copy of the small stock with a flat end mill and a lathe of its own;
// after a read, also the tools and lathe the block gave.
struct State {
  CsEnvironment_t env;
  CsTool_t *tool = nullptr;
  CsLathe_t *lathe = nullptr;
  State() {
    FUZZ_CHECK(CsStockCopy(Pristine(), &env.stock) == ERR_OK);
    const CsSpan_t spans[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 4, 0, 0, 0}, {0, 4, 0, 0, 0}};
    FUZZ_CHECK(CsToolFromProfile(spans, 4, &tool) == ERR_OK);
    const Vec3_t origin{0, 0, 0}, axial{0, 0, 1}, radial{1, 0, 0};
    FUZZ_CHECK(CsLatheCreate(&origin, &axial, &radial, &lathe) == ERR_OK);
    env.tools = {tool};
    env.lathe = lathe;
  }
  ~State() {
    if (env.tools.size() != 1 || env.tools[0] != tool || env.lathe != lathe)
      CsEnvironmentFreeTools(&env);
    CsToolFree(&tool);
    CsLatheFree(&lathe);
    CsStockFree(&env.stock);
  }
};

std::string Written(const CsEnvironment_t &env) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(CsEnvironmentWrite(&env, nullptr) == ERR_OK);
  return out.written();
}

ErrorKind Read(const uint8_t *data, size_t size, CsEnvironment_t *env) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return CsEnvironmentRead(nullptr, env);
}

const uint8_t *Bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string before = Written(State().env);
  State target;
  const ErrorKind rc = Read(data, size, &target.env);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) {
    FUZZ_CHECK(Written(target.env) == before);
    return 0;
  }
  const std::string first = Written(target.env);
  State second;
  FUZZ_CHECK(Read(Bytes(first), first.size(), &second.env) == ERR_OK);
  FUZZ_CHECK(Written(second.env) == first);
  return 0;
}
