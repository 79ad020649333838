// The cutting-simulation engine's environment block (CsEnvironmentRead)
// through the archive stream, read into a small stock with a tool and a
// lathe. A failed read gives ERR_READ or ERR_NO_MEMORY, hands over no tool
// or lathe and leaves the state's written bytes as they were; a block that
// reads is written back with the tools and lathe it gave, read again and
// written again, and the two writes match.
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

// The state every input reads into: a small box stock with a flat end mill
// and a lathe, which the environment owns. Building the box through the mesh
// voxeliser costs several grids, and even a copy of it walks the 32,768
// entries of the grid's top node: the state is made once, and a read that
// fails leaves it as it was, so that it is made again (by reading its own
// block) only after a read that succeeded. The box lies clear of the index
// origin, band and all: a grid holds an upper node of 270 KB for each block
// of 4,096 voxels its values reach, and a box at the origin reaches eight,
// made and cleared at every read of the state's block.
CsEnvironment_t *Pristine() {
  static CsEnvironment_t *pristine = [] {
    auto *made = new CsEnvironment_t;
    const Box_t box{{4, 4, 4}, {6, 6, 6}};
    FUZZ_CHECK(CsStockFromBox(&box, 2, &made->stock) == ERR_OK);
    const CsSpan_t spans[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 4, 0, 0, 0}, {0, 4, 0, 0, 0}};
    CsTool_t *tool = nullptr;
    FUZZ_CHECK(CsToolFromProfile(spans, 4, &tool) == ERR_OK);
    made->tools = {tool};
    const Vec3_t origin{0, 0, 0}, axial{0, 0, 1}, radial{1, 0, 0};
    FUZZ_CHECK(CsLatheCreate(&origin, &axial, &radial, &made->lathe) == ERR_OK);
    return made;
  }();
  return pristine;
}

std::string Written(const CsEnvironment_t &env) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(CsEnvironmentWrite(&env, nullptr) == ERR_OK);
  return out.written();
}

// Reads into env. A failed read hands over nothing: the tools and lathe
// stay the ones env held. A read that succeeds hands over its own, and
// those env held before are freed.
ErrorKind Read(const uint8_t *data, size_t size, CsEnvironment_t *env) {
  CsEnvironment_t was;
  was.tools = env->tools;
  was.lathe = env->lathe;
  ErrorKind rc;
  {
    FuzzArchive in(data, size);
    FuzzArchiveInstall installed(&in);
    rc = CsEnvironmentRead(nullptr, env);
  }
  if (rc == ERR_OK) {
    CsEnvironmentFreeTools(&was);
  } else {
    FUZZ_CHECK(env->tools == was.tools && env->lathe == was.lathe);
  }
  return rc;
}

const uint8_t *Bytes(const std::string &s) {
  return reinterpret_cast<const uint8_t *>(s.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One core a process: the grid library's worker threads only wait.
  static const bool oneThread = CsSetThreadCount(1) == ERR_OK;
  FUZZ_CHECK(oneThread);
  CsEnvironment_t *env = Pristine();
  static const std::string before = Written(*env);
  const ErrorKind rc = Read(data, size, env);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) {
    FUZZ_CHECK(Written(*env) == before);
    return 0;
  }
  // What was read, written, reads again (into the state it gave) and
  // writes the same bytes; then the state goes back to the small stock.
  const std::string first = Written(*env);
  FUZZ_CHECK(Read(Bytes(first), first.size(), env) == ERR_OK);
  FUZZ_CHECK(Written(*env) == first);
  FUZZ_CHECK(Read(Bytes(before), before.size(), env) == ERR_OK);
  return 0;
}
