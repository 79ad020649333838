// Work objects the Z-level builders keep for the length of one call: a work
// array of tool positions with a projection context appending to it, owners
// of a borrowed-trace nest and of a level list, and the box mesh added to a
// set-up's part. Each frees what it holds on every exit.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "tools/mtool.h"
#include "trace/tracenest.h"

namespace zlevelwork {

// A nest whose nodes borrow their traces.
struct NestOwner {
  TraceNestNode_t* nest = nullptr;
  NestOwner() = default;
  NestOwner(const NestOwner&) = delete;
  NestOwner& operator=(const NestOwner&) = delete;
  ~NestOwner() { TraceNestFree(&nest); }
};

struct LevelsOwner {
  TahLevel_t* levels = nullptr;
  LevelsOwner() = default;
  LevelsOwner(const LevelsOwner&) = delete;
  LevelsOwner& operator=(const LevelsOwner&) = delete;
  ~LevelsOwner() { TahFreeLevels(&levels); }
};

// A work array of positions and a projection context appending to it.
struct ProbeWork {
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ProbeWork() = default;
  ProbeWork(const ProbeWork&) = delete;
  ProbeWork& operator=(const ProbeWork&) = delete;
  ~ProbeWork() { Release(); }
  void Release() {
    ProjContextFree(&context);
    if (positions != nullptr) ArrayFree(positions);
    positions = nullptr;
  }
  // Capacity and growth `block`; the failing code, untraced.
  ErrorKind Make(ProjSetup_t* setup, int32_t block) {
    Release();
    ErrorKind rc = ArrayCreate(sizeof(TposResult_t), block, block, &positions);
    if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
    return rc;
  }
};

// The box mesh added to a set-up's part for the length of a call, taken out
// again (and the set-up refreshed) on every exit.
struct BoxMeshGuard {
  ProjSetup_t* setup = nullptr;
  Mesh_t* mesh = nullptr;
  BoxMeshGuard() = default;
  BoxMeshGuard(const BoxMeshGuard&) = delete;
  BoxMeshGuard& operator=(const BoxMeshGuard&) = delete;
  ~BoxMeshGuard() {
    if (mesh == nullptr) return;
    ProjSetupRemoveMesh(&mesh, setup);
    ProjSetupRefresh(setup);
  }
};

// The radius at the lower end of a tapered flank, else the tool's radius.
inline double FlankRadius(const MTool_t* tool) {
  return tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius;
}

inline double MeanTol(const ProjSetup_t* setup) { return (setup->insideTol + setup->outsideTol) / 2; }

}  // namespace zlevelwork
