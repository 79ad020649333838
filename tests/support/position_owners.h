// Owners of the positioning records for the tests: a projection set-up, a
// projection context, a polyline projector, a cell grid, an Array_t and a
// positions ring, each released by its free function when the owner goes
// out of scope.
#pragma once

#include <memory>

#include "base/array.h"
#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"

struct ProjSetupRelease {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using ProjSetupPtr = std::unique_ptr<ProjSetup_t, ProjSetupRelease>;

struct ProjContextRelease {
  void operator()(ProjContext_t* c) const { ProjContextFree(&c); }
};
using ProjContextPtr = std::unique_ptr<ProjContext_t, ProjContextRelease>;

struct MeshGridRelease {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using MeshGridPtr = std::unique_ptr<MeshGrid_t, MeshGridRelease>;

struct ArrayRelease {
  void operator()(Array_t* a) const { ArrayFree(a); }
};
using ResultArrayPtr = std::unique_ptr<Array_t, ArrayRelease>;

struct ProjPolylineRelease {
  void operator()(ProjPolyline_t* p) const { ProjPolylineFree(&p); }
};
using ProjPolylinePtr = std::unique_ptr<ProjPolyline_t, ProjPolylineRelease>;

struct RingRelease {
  void operator()(Ring_t* r) const { RingDestroy(&r); }
};
using RingOwnerPtr = std::unique_ptr<Ring_t, RingRelease>;
