// The scene of the parallel finishing engine's tests: a part with its
// projection set-up, the engine's settings (stepover 2, zigzag at 30
// degrees, box mesh, tolerances 0.01, an absolute clearance) and a
// document; every run checks that the part comes back with its own meshes
// and box and that a failed run leaves the document empty. Parts: a plate
// with a boss and a pocket, two plates with a gap, a square region with a
// round hole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/progressMonitor.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/MeshCheck.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/internal/ParallelTimes.h"
#include "surface/Geom.h"
#include "tests/support/cls_writer.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"

namespace parallelscene {

constexpr double kParTol = 0.01;

inline std::vector<const CLSToolOp_t*> ParallelRecords(const ClsDocument_t* doc) {
  std::vector<const CLSToolOp_t*> out;
  const CLSToolOp_t* r = doc->records;
  if (r != nullptr) {
    do {
      out.push_back(r);
      r = ClsNext(r);
    } while (r != doc->records);
  }
  return out;
}
constexpr double kParClearance = 25.0;

// A plate at z 0 over [-30, 30]^2 with a boss 5 high over [0, 10]^2 and a
// pocket 4 deep over [-21, -9] x [-15, 6], as a height field of step 3.
inline double ParallelGround(double x, double y) {
  if (x >= 0 && x <= 10 && y >= 0 && y <= 10) return 5.0;
  if (x >= -21 && x <= -9 && y >= -15 && y <= 6) return -4.0;
  return 0.0;
}

struct CountingMonitor : CProgressMonitor {
  int polls = 0;
  int cancelAt = -1;  // the poll that answers yes, -1 never
  int starts = 0;
  void Start() override { ++starts; }
  int IsCancelled() override { return cancelAt >= 0 && polls++ >= cancelAt ? 1 : 0; }
};

struct ParallelScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ref::Profile profile;
  MopGlobalParams_t globals;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocPtr cl = NewDoc();
  Box_t box0;
  int meshes0 = 0;

  explicit ParallelScene(meshtest::GeomPtr g, MToolPtr tool) : geom(std::move(g)) {
    profile = ref::ProfileOf(*tool);
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kParTol, kParTol, 0.0, tool.release(), geom.get(), &s), ERR_OK);
    setup.reset(s);
    std::memset(&globals, 0, sizeof(globals));
    globals.intol = globals.outol = kParTol;
    globals.stepType = 1;
    globals.stepDist = 2.0;
    globals.cutAngle = 30.0;
    globals.passMode = 2;
    globals.cutDirection = 0;
    globals.parallelOptions = kPath3AxisParallelBoxMesh;
    clearance.mode = 3;
    clearance.absoluteZ = kParClearance;
    box0 = geom->box;
    meshes0 = GeomMeshCount(geom.get());
  }
  // workers: the thread settings (null: the engine's defaults).
  ErrorKind Run(CProgressMonitor* monitor = nullptr, const TraceNestNode_t* nest = nullptr,
                const Gbuff_t* buffer = nullptr, Path3AxisParallelWorkers_t* workers = nullptr) {
    ClsClear(cl.get());
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", cl.get()), ERR_OK);
    const ErrorKind rc = workers == nullptr
                             ? Path3AxisParallelPasses(monitor, nullptr, setup.get(), &globals, &engage, &clearance,
                                                       nullptr, nest, buffer, cl.get())
                             : Path3AxisParallelPassesTimed(monitor, nullptr, setup.get(), &globals, &engage,
                                                            &clearance, nullptr, nest, buffer, cl.get(), nullptr,
                                                            workers);
    // The part as it was: no added mesh, its own box.
    EXPECT_EQ(GeomMeshCount(geom.get()), meshes0);
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(geom->box.min[d], box0.min[d]);
      EXPECT_EQ(geom->box.max[d], box0.max[d]);
    }
    if (rc != ERR_OK) {
      EXPECT_EQ(ParallelRecords(cl.get()).size(), 0u);
    }
    return rc;
  }
  // The linear moves of the document with the marker each stands under.
  struct Move {
    Vec3_t p;
    int32_t marker;
  };
  std::vector<Move> Moves() const {
    std::vector<Move> out;
    int32_t marker = 0;
    for (const CLSToolOp_t* r : ParallelRecords(cl.get())) {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (ClsIsLinearType(r->type) != 0) out.push_back({*ClsMovePoint(r), marker});
    }
    return out;
  }
  double Tip(double x, double y) const {
    const ref::Drop d = ref::BruteDrop(profile, geom.get(), x, y);
    return d.found ? d.tip : -DBL_MAX;
  }
};

// Three step-down levels under a top limit of 4 down to a bottom limit of -2.
inline void SetThreeLevelsWithLimits(MopGlobalParams_t* g) {
  g->stepDownSwitch = 1;
  g->stepDownType = 0;
  g->stepDownCount = 3;
  g->useBottom = 1;
  g->bottom = -2.0;
  g->useTop = 1;
  g->top = 4.0;
}

inline meshtest::GeomPtr PlateBossPocket() { return parts::HeightField(20, -30.0, 30.0, ParallelGround); }

inline MToolPtr BallOf(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  return MakeMill(s);
}

// Two plates with a gap along y: the passes over the gap find nothing.
inline meshtest::GeomPtr TwoPlates(double gap) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddQuad(m.get(), {-10, -10 - gap / 2, 0}, {20, 0, 0}, {0, 10, 0});
  meshtest::AddQuad(m.get(), {-10, gap / 2, 0}, {20, 0, 0}, {0, 10, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

struct SquareHoleRegion {
  PointRun hole;
  std::unique_ptr<NestRegion> region;
  SquareHoleRegion() {
    for (int i = 0; i <= 64; ++i) {
      const double a = -2 * 3.141592653589793 * i / 64;
      hole.push_back({5 + 4 * std::cos(a), -15 + 4 * std::sin(a), 0});
    }
    region = std::make_unique<NestRegion>(std::vector<Trace_t*>{SquareTrace(-20, -25, 25, 20), PolylineTrace(hole)});
  }
  bool InsideOrNear(const Vec3_t& p, double length) const {
    const PointRun outer{{-20, -25, 0}, {25, -25, 0}, {25, 20, 0}, {-20, 20, 0}, {-20, -25, 0}};
    const bool inSquare = p.x > -20 && p.x < 25 && p.y > -25 && p.y < 20;
    const double dx = p.x - 5, dy = p.y + 15;
    const bool inHole = dx * dx + dy * dy < 16;
    if (inSquare && !inHole) return true;
    return std::min(PolylineDistanceXY(p, outer), PolylineDistanceXY(p, hole)) <= length;
  }
};

}  // namespace parallelscene
