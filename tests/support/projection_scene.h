// Shared by the tests of passes projected onto a part: a ball of radius 1
// set up over a part at tolerance 0.005 beside an empty CL document, and
// straight passes at z 0 with evenly spaced vertices.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cls/CLS.h"
#include "position/Proj.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_owners.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

namespace passproj {

constexpr double kSceneTol = 0.005;

struct BallScene {
  meshtest::GeomPtr part;
  ProjSetupPtr setup;
  ClsDocument_t* doc = nullptr;
  explicit BallScene(meshtest::GeomPtr p) : part(std::move(p)) {
    MillSize s;
    s.diameter = 2;
    s.corner = 1;
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kSceneTol, kSceneTol, 0.0, MakeMill(s).release(), part.get(),
                              &raw),
              ERR_OK);
    setup.reset(raw);
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
  }
  BallScene(const BallScene&) = delete;
  BallScene& operator=(const BallScene&) = delete;
  ~BallScene() { ClsDestroy(&doc); }
};

// A straight pass from (x0, y0) to (x1, y1) at z 0 of n + 1 vertices.
inline Trace_t* Line(double x0, double y0, double x1, double y1, int n = 20) {
  std::vector<path_output_test::V> v;
  for (int i = 0; i <= n; ++i) v.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n, 0});
  return path_output_test::MakeTrace(v);
}

}  // namespace passproj
