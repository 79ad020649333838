// The chain engine of double contacts run over small parts with valleys
// (a V-groove, a wall on a floor with a fillet smaller than the tool, a slot),
// judged against the exact double-contact line of the tool computed here; its
// entry point's bad input, cancels and list handling; and the end joining,
// extension and linking operations on hand-made chains and on the V-groove.
#include "strategies/TAFScanEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/contact_chains.h"
#include "tests/support/drop_reference.h"
#include "tests/support/filleted_block.h"
#include "tests/support/position_owners.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/surface_drop.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "tools/Tool.h"
#include "trace/trace.h"
#include "base/UStr.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kTol = 0.01;  // inside and outside: J = 0.01
constexpr double kRadius = 3.0;

MToolPtr Ball(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  return MakeMill(s);
}

struct SbuffRelease {
  void operator()(Sbuff_t* b) const { SbuffFree(&b); }
};
using SbuffPtr = std::unique_ptr<Sbuff_t, SbuffRelease>;

struct ImportedGeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};

SbuffPtr NewSbuff() { return SbuffPtr(static_cast<Sbuff_t*>(calloc(1, sizeof(Sbuff_t)))); }

// A part and a set-up with a ball of kRadius.
struct Scene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  SbuffPtr buf = NewSbuff();
  explicit Scene(meshtest::GeomPtr g) : geom(std::move(g)) {
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, Ball(kRadius).release(), geom.get(), &s),
              ERR_OK);
    setup.reset(s);
  }
  ErrorKind Chains(TraceListNode_t** list, int32_t climb = 1, CProgressMonitor* monitor = nullptr,
                   const TraceNestNode_t* region = nullptr, double spacing = 1.0) {
    return TafScanContactChains(monitor, setup.get(), 0.0, 0, 180.0, 1, climb, spacing, buf.get(), region, list);
  }
};

// The vertices of every chain of the list.
std::vector<std::vector<ContactPoint_t>> ReadAll(TraceListNode_t* list) {
  std::vector<std::vector<ContactPoint_t>> out;
  for (Trace_t* t : chains::Traces(list)) out.push_back(chains::Read(t));
  return out;
}

// The exact double-contact line of a part extruded along Y: the tool point
// at (x, y, z) for y along the valley, sampled every step between the ends.
struct ValleyLine {
  double x, z;
  double yFrom, yTo;
};

// Every chain vertex's tool point rests on the part: at most 1e-9 above the
// brute-force drop of the tool at its XY and at most the inside tolerance
// below it. Where a line is judged (between its ends) every vertex lies on
// one of the lines within reach in XY and in height; every sample of every
// line lies within cover (XY) of a chain segment.
void JudgeChains(const Scene& scene, const std::vector<std::vector<ContactPoint_t>>& found,
                 const std::vector<ValleyLine>& lines, double reach, double cover) {
  ASSERT_FALSE(found.empty());
  const ref::Profile profile = ref::ProfileOf(*scene.setup->tool);
  for (const auto& chain : found) {
    for (const ContactPoint_t& p : chain) {
      const ref::Drop drop = ref::BruteDrop(profile, scene.geom.get(), p.x, p.y);
      ASSERT_TRUE(drop.found) << p.x << " " << p.y;
      EXPECT_LE(p.z - drop.tip, 1e-9) << "above the part at " << p.x << " " << p.y;
      EXPECT_LE(drop.tip - p.z, kTol) << "into the part at " << p.x << " " << p.y;
      double best = 1e30, dz = 1e30;
      bool judged = false;
      for (const ValleyLine& l : lines) {
        if (p.y < l.yFrom || p.y > l.yTo) continue;
        judged = true;
        const double d = std::fabs(p.x - l.x);
        if (d < best) {
          best = d;
          dz = std::fabs(p.z - l.z);
        }
      }
      if (!judged) continue;
      EXPECT_LE(best, reach) << "vertex off every valley line at " << p.x << " " << p.y << " " << p.z;
      EXPECT_LE(dz, reach) << "vertex off the valley's height at " << p.x << " " << p.y << " " << p.z;
    }
  }
  for (const ValleyLine& l : lines) {
    for (double y = l.yFrom; y <= l.yTo; y += cover / 2) {
      double best = 1e30;
      for (const auto& chain : found) {
        for (size_t k = 0; k < chain.size(); ++k) {
          const ContactPoint_t& a = chain[k];
          const ContactPoint_t& b = chain[k + 1 < chain.size() ? k + 1 : k];
          // Distance in XY from the sample to segment a-b.
          const double ux = b.x - a.x, uy = b.y - a.y;
          const double len2 = ux * ux + uy * uy;
          double t = len2 > 0 ? ((l.x - a.x) * ux + (y - a.y) * uy) / len2 : 0.0;
          t = std::clamp(t, 0.0, 1.0);
          best = std::min(best, std::hypot(a.x + t * ux - l.x, a.y + t * uy - y));
        }
      }
      EXPECT_LE(best, cover) << "valley line at x " << l.x << " uncovered at y " << y;
    }
  }
}

// ---- End to end on the fixture parts -------------------------------------------

TEST(TafScanContactChains, VGrooveGivesOneChainAlongTheCreaseWithTheHigherContactOnTheRight) {
  const double slope = 30.0, half = 8.0;
  Scene s(valley::Extrusion(valley::VGrooveSection(slope, 8.0), half));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_EQ(found.size(), 1u);
  const double tip = valley::VGrooveTip(slope, kRadius, kRadius);
  // Near the part's ends the tool hangs over the end faces; the line is
  // judged where the ball rests on both flanks.
  JudgeChains(s, found, {{0.0, tip, -half + kRadius, half - kRadius}}, 3 * kTol, 0.3);
  // The flanks are symmetric: each vertex touches one flank with A and the
  // other with B.
  for (const ContactPoint_t& p : found[0]) {
    if (std::fabs(p.y) <= half - kRadius) {
      EXPECT_LT(p.contactA.x * p.contactB.x, 0.0);
    }
  }
}

TEST(TafScanContactChains, FilletSmallerThanTheToolGivesTheLineAtTheToolRadiusFromTheWall) {
  const double half = 8.0;
  Scene s(valley::Extrusion(valley::FilletSection(1.0, 6, 6.0, 8.0), half));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_EQ(found.size(), 1u);
  JudgeChains(s, found, {{kRadius, 0.0, -half + kRadius, half - kRadius}}, 3 * kTol, 0.3);
  // The wall contact (at the ball centre's height) is the higher; the wall
  // at x 0 lies on the right of a tool at x 3 running towards -y.
  const auto& c = found[0];
  EXPECT_LT(c.back().y, c.front().y);
  for (const ContactPoint_t& p : c) {
    if (std::fabs(p.y) > half - kRadius) continue;  // over the part's end faces
    const double high = std::max(p.contactA.z, p.contactB.z);
    const double low = std::min(p.contactA.z, p.contactB.z);
    EXPECT_NEAR(high, kRadius, 3 * kTol);
    EXPECT_NEAR(low, 0.0, 3 * kTol);
  }
}

TEST(TafScanContactChains, SlotGivesOneChainPerWallOrderedNearestFirst) {
  const double half = 8.0, slotHalf = 4.0;
  Scene s(valley::Extrusion(valley::SlotSection(slotHalf, 5.0, 8.0), half));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_EQ(found.size(), 2u);
  const double off = slotHalf - kRadius;
  JudgeChains(s, found, {{off, 0.0, -half + kRadius, half - kRadius}, {-off, 0.0, -half + kRadius, half - kRadius}},
              3 * kTol, 0.3);
  // Ordered nearest first: the second chain starts at the end of the chain
  // that is nearer to the first chain's end.
  const double toStart = std::hypot(found[1].front().x - found[0].back().x, found[1].front().y - found[0].back().y);
  const double toEnd = std::hypot(found[1].back().x - found[0].back().x, found[1].back().y - found[0].back().y);
  EXPECT_LE(toStart, toEnd + 1e-9);
}

TEST(TafScanContactChains, PocketGivesOneClosedFloorChainAndFourCornerChainsToTheRim) {
  // A pocket 16 x 12, 5 deep: floor and four walls facing in, in a block
  // whose top reaches 3 beyond the walls.
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), {-8, -6, 0}, {8, 6, 5}, false, true);
  meshtest::AddQuad(m.get(), {-11, -9, 5}, {22, 0, 0}, {0, 3, 0});
  meshtest::AddQuad(m.get(), {-11, 6, 5}, {22, 0, 0}, {0, 3, 0});
  meshtest::AddQuad(m.get(), {-11, -6, 5}, {3, 0, 0}, {0, 12, 0});
  meshtest::AddQuad(m.get(), {8, -6, 5}, {3, 0, 0}, {0, 12, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Scene s(meshtest::GeomOf(std::move(m)));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_FALSE(found.empty());
  // One closed chain round the floor's edge; every other chain a corner's
  // line, rising from the floor's corner (or above it) to the rim.
  int floorChains = 0, cornerChains = 0;
  for (const auto& c : found) {
    double zHigh = -1e30;
    for (const ContactPoint_t& p : c) zHigh = std::max(zHigh, p.z);
    if (zHigh <= 3 * kTol) {
      ++floorChains;
      EXPECT_LE(std::hypot(c.front().x - c.back().x, c.front().y - c.back().y), 1e-9) << "floor chain not closed";
    } else {
      ++cornerChains;
    }
  }
  EXPECT_EQ(floorChains, 1);
  EXPECT_EQ(cornerChains, 4);
  // On the floor the ball touches floor and wall along the rectangle
  // kRadius inside the walls; above it, in each corner, it hangs on the two
  // walls' top edges at once (a line rising along the corner's diagonal to
  // the rim). Every vertex rests on the part.
  const double hx = 8 - kRadius, hy = 6 - kRadius;
  const ref::Profile profile = ref::ProfileOf(*s.setup->tool);
  std::vector<ContactPoint_t> floor;
  for (const auto& chain : found) {
    for (const ContactPoint_t& p : chain) {
      const double drop = ref::BruteDrop(profile, s.geom.get(), p.x, p.y).tip;
      EXPECT_LE(p.z - drop, 1e-9) << p.x << " " << p.y;
      EXPECT_LE(drop - p.z, kTol) << p.x << " " << p.y;
      if (p.z > 3 * kTol) {
        // On a corner's diagonal.
        EXPECT_NEAR(std::fabs(p.x) - hx, std::fabs(p.y) - hy, 0.3) << p.x << " " << p.y << " " << p.z;
        continue;
      }
      const double off = std::min(std::fabs(std::fabs(p.x) - hx), std::fabs(std::fabs(p.y) - hy));
      EXPECT_LE(off, 3 * kTol) << p.x << " " << p.y;
      EXPECT_LE(std::fabs(p.x), hx + 3 * kTol) << p.x << " " << p.y;
      EXPECT_LE(std::fabs(p.y), hy + 3 * kTol) << p.x << " " << p.y;
      floor.push_back(p);
    }
  }
  // Every side covered up to one spacing from the corners.
  const auto near = [&](double x, double y) {
    double best = 1e30;
    for (const ContactPoint_t& p : floor) best = std::min(best, std::hypot(p.x - x, p.y - y));
    return best;
  };
  for (double t = -1; t <= 1; t += 0.05) {
    EXPECT_LE(near(t * (hx - 0.3), hy), 0.3) << t;
    EXPECT_LE(near(t * (hx - 0.3), -hy), 0.3) << t;
    EXPECT_LE(near(hx, t * (hy - 0.3)), 0.3) << t;
    EXPECT_LE(near(-hx, t * (hy - 0.3)), 0.3) << t;
  }
}

TEST(TafScanContactChains, AValleyEndingOverALowerStepNeverGoesIntoThePart) {
  // A V-groove for y < 0 ending in a face at y = 0 that falls to a floor
  // 2 below its crease for y > 0.
  const double slope = 30.0, w = 8.0, t = std::tan(slope * M_PI / 180.0), low = -2.0;
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  const valley::XZ section[] = {{w, w * t}, {0, 0}, {-w, w * t}};
  for (int k = 0; k < 2; ++k) {
    const valley::XZ a = section[k], b = section[k + 1];
    meshtest::AddQuad(m.get(), {b.x, -w, b.z}, {a.x - b.x, 0, a.z - b.z}, {0, w, 0});
    // The end face below this flank, facing +y.
    meshtest::AddTri(m.get(), {b.x, 0, low}, {a.x, 0, low}, {a.x, 0, a.z});
    meshtest::AddTri(m.get(), {b.x, 0, low}, {a.x, 0, a.z}, {b.x, 0, b.z});
  }
  meshtest::AddQuad(m.get(), {-w, 0, low}, {2 * w, 0, 0}, {0, w, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Scene s(meshtest::GeomOf(std::move(m)));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_FALSE(found.empty());
  // The groove's line where the ball rests on both flanks, and no vertex
  // anywhere (the ends where the chains stop over the step included) below
  // the drop by more than the inside tolerance or above it.
  JudgeChains(s, found, {{0.0, valley::VGrooveTip(slope, kRadius, kRadius), -w + kRadius, -kRadius}}, 3 * kTol,
              0.3);
}

TEST(TafScanContactChains, GrooveClimbingARampGivesTheCreaseInTwoChainsMeetingAtTheKinkAndOneAcrossEachFlank) {
  // A 45-degree V-groove whose crease is level for y < 0 and climbs at 20
  // degrees beyond: a height field whose grid lines hold crease and kink.
  const chains::RampGroove g{45.0, 20.0, 0.0, kRadius};
  const double ta = std::tan(chains::Deg(g.slope)), tb = std::tan(chains::Deg(g.ramp));
  meshtest::MeshPtr m = meshtest::NewMesh(2 * 64 * 64 + 16);
  meshtest::AddHeightField(m.get(), 64, -8.0, 8.0,
                           [&](double x, double y) { return std::fabs(x) * ta + std::max(0.0, y * tb); });
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Scene s(meshtest::GeomOf(std::move(m)));
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  // The crease in two chains meeting at the kink, the level stretch and the
  // climbing one (their normals differ too much for the classes to link
  // them: two valley lines); the flanks bend up where the crease starts to
  // climb, a concave kink across each flank, which gives one chain across
  // each flank there.
  ASSERT_EQ(found.size(), 4u);
  const ref::Profile profile = ref::ProfileOf(*s.setup->tool);
  const auto span = [](const std::vector<ContactPoint_t>& c) {
    double lo = 1e30, hi = -1e30;
    for (const ContactPoint_t& p : c) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    return std::make_pair(lo, hi);
  };
  int along = 0;
  double yMin = 1e30, yMax = -1e30;
  std::vector<ContactPoint_t> creaseEnds;
  for (const auto& chain : found) {
    const auto [lo, hi] = span(chain);
    const bool crease = hi - lo > 8.0;
    if (crease) {
      ++along;
      yMin = std::min(yMin, lo);
      yMax = std::max(yMax, hi);
      creaseEnds.push_back(chain.front());
      creaseEnds.push_back(chain.back());
    } else {
      EXPECT_LT(hi - lo, 1.0);  // across a flank at the kink
    }
    for (const ContactPoint_t& p : chain) {
      const double drop = ref::BruteDrop(profile, s.geom.get(), p.x, p.y).tip;
      EXPECT_LE(p.z - drop, 1e-9) << p.x << " " << p.y;
      EXPECT_LE(drop - p.z, kTol) << p.x << " " << p.y;
      if (!crease || std::fabs(p.y) > 8.0 - kRadius) continue;
      EXPECT_NEAR(p.x, 0.0, 3 * kTol) << p.y;
      EXPECT_NEAR(p.z, g.At(p.y).z, 3 * kTol) << p.y;
    }
  }
  EXPECT_EQ(along, 2);
  // The two meet at the kink: an end of one within a spacing of an end of
  // the other.
  double meet = 1e30;
  for (size_t a = 0; a < 2 && creaseEnds.size() == 4; ++a)
    for (size_t b = 2; b < 4; ++b)
      meet = std::min(meet, std::hypot(creaseEnds[a].x - creaseEnds[b].x, creaseEnds[a].y - creaseEnds[b].y));
  EXPECT_LE(meet, 0.2);
  // Complete along the valley where the ball rests on both flanks.
  EXPECT_LE(yMin, -8.0 + kRadius);
  EXPECT_GE(yMax, 8.0 - kRadius);
}

TEST(TafScanContactChains, CrossingGroovesReadFromBinaryStlAreCoveredAndNeverGouged) {
  // Two V-grooves at 30 degrees crossing at the origin, capped by a level
  // top 3 above the creases: a height field whose grid lines hold the
  // creases, written as a binary STL in shuffled facet order and read back.
  const double slope = 30.0, ta = std::tan(chains::Deg(slope)), side = 10.0;
  const int n = 40;
  const auto z = [&](double x, double y) { return std::min(3.0, std::min(std::fabs(x), std::fabs(y)) * ta); };
  std::vector<testsupport::StlFacet> facets;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = -side + 2 * side * i / n, x1 = -side + 2 * side * (i + 1) / n;
      const double y0 = -side + 2 * side * j / n, y1 = -side + 2 * side * (j + 1) / n;
      facets.push_back(testsupport::MakeFacet(x0, y0, z(x0, y0), x1, y0, z(x1, y0), x1, y1, z(x1, y1)));
      facets.push_back(testsupport::MakeFacet(x0, y0, z(x0, y0), x1, y1, z(x1, y1), x0, y1, z(x0, y1)));
    }
  }
  testsupport::StlShuffle(&facets, 168);
  testsupport::ScratchDir dir;
  const std::string path = dir.file("crossing.stl");
  ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(facets)));
  Geom_t* geom = nullptr;
  ASSERT_EQ(StlImportBinary(UStrFromSystemPath(path.c_str()).c_str(), &geom), ERR_OK);
  const std::unique_ptr<Geom_t, ImportedGeomRelease> geomOwner(geom);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, Ball(kRadius).release(), geom, &setup), ERR_OK);
  const ProjSetupPtr setupOwner(setup);
  SbuffPtr buf = NewSbuff();
  TraceListOwner list;
  ASSERT_EQ(TafScanContactChains(nullptr, setup, 0.0, 0, 180.0, 1, 1, 1.0, buf.get(), nullptr, &list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_FALSE(found.empty());
  const double spacing = (2 * side + 2 * kRadius) / kTafScanMinLines;
  const double tip = valley::VGrooveTip(slope, kRadius, kRadius);
  const ref::Profile profile = ref::ProfileOf(*setup->tool);
  for (const auto& chain : found) {
    for (const ContactPoint_t& p : chain) {
      const double drop = ref::BruteDrop(profile, geom, p.x, p.y).tip;
      EXPECT_LE(p.z - drop, 1e-9) << p.x << " " << p.y;
      EXPECT_LE(drop - p.z, kTol) << p.x << " " << p.y;
    }
  }
  // Every point of the two crease lines farther than the tool radius and
  // one spacing from the crossing, and the tool radius from the part's
  // ends, lies within one spacing of a chain vertex at the tip's height.
  const auto near = [&](double x, double y) {
    double best = 1e30;
    for (const auto& chain : found) {
      for (const ContactPoint_t& p : chain) {
        if (std::fabs(p.z - tip) <= 3 * kTol) best = std::min(best, std::hypot(p.x - x, p.y - y));
      }
    }
    return best;
  };
  for (double t = kRadius + spacing; t <= side - kRadius; t += spacing / 2) {
    for (const double u : {t, -t}) {
      EXPECT_LE(near(0.0, u), spacing) << "crease along y at " << u;
      EXPECT_LE(near(u, 0.0), spacing) << "crease along x at " << u;
    }
  }
}

TEST(TafScanContactChains, FilletedBlockWithCrossingGroovesReadFromStlIsCoveredAndNeverGouged) {
  // The walled floor with fillets (1.5, smaller than the ball of 3) and two
  // grooves crossing on it, read back from a shuffled binary STL.
  const filleted::Block block = filleted::CrossingBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom geom = filleted::ReadAsStl(block, dir.path(), 168);
  ASSERT_NE(geom, nullptr);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, Ball(kRadius).release(), geom.get(), &setup),
            ERR_OK);
  const ProjSetupPtr setupOwner(setup);
  SbuffPtr buf = NewSbuff();
  TraceListOwner list;
  ASSERT_EQ(TafScanContactChains(nullptr, setup, 0.0, 0, 180.0, 1, 1, 1.0, buf.get(), nullptr, &list.list), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_FALSE(found.empty());
  // Every vertex (the ends the extension made included) rests on the part.
  const surfacejudge::SurfaceJudge judge(*setup->tool, geom.get());
  for (const auto& chain : found) {
    for (const ContactPoint_t& p : chain) {
      const ref::Drop d = judge.Drop(p.x, p.y);
      ASSERT_TRUE(d.found) << p.x << " " << p.y;
      EXPECT_LE(p.z - d.tip, 1e-9) << p.x << " " << p.y;
      EXPECT_LE(d.tip - p.z, kTol) << p.x << " " << p.y;
    }
  }
  // Every point of the exact lines (on the floor at the tool radius from
  // the walls, over the creases) farther than the tool radius and one
  // spacing from a line's end, where lines meet, lies within a spacing of a
  // chain vertex at the line's height.
  const double spacing = std::max(kTol, std::min(2 * std::sqrt(2 * kRadius * kTol - kTol * kTol), 1.0));
  const double spare = kRadius + spacing;
  int checked = 0;
  for (const filleted::ContactLine& l : filleted::BallContactLines(block, kRadius)) {
    const double len = std::hypot(l.to.x - l.from.x, l.to.y - l.from.y);
    for (double t = spare; t <= len - spare; t += spacing / 2) {
      const double x = l.from.x + (l.to.x - l.from.x) * t / len, y = l.from.y + (l.to.y - l.from.y) * t / len;
      double best = 1e30;
      for (const auto& chain : found)
        for (const ContactPoint_t& p : chain)
          if (std::fabs(p.z - l.from.z) <= 3 * kTol) best = std::min(best, std::hypot(p.x - x, p.y - y));
      EXPECT_LE(best, spacing) << l.what << " uncovered at " << x << " " << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

TEST(TafScanContactChains, ClimbFlagZeroReversesTheChainsAndTheListIsAppendedTo) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 6.0));
  TraceListOwner kept, reversed;
  ASSERT_EQ(s.Chains(&kept.list, 1), ERR_OK);
  ASSERT_EQ(s.Chains(&reversed.list, 0), ERR_OK);
  const auto a = ReadAll(kept.list), b = ReadAll(reversed.list);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(a[0].front().y, b[0].back().y, 1e-12);
  EXPECT_NEAR(a[0].back().y, b[0].front().y, 1e-12);
  // A second run appends after the chain already there.
  Trace_t* first = chains::Traces(kept.list)[0];
  ASSERT_EQ(s.Chains(&kept.list, 1), ERR_OK);
  const auto both = chains::Traces(kept.list);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], first);
}

TEST(TafScanContactChains, ARegionClipsTheChains) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 8.0));
  const Box_t inside{{-4, -2, 0}, {4, 2, 0}};
  TraceListNode_t* rect = nullptr;
  ASSERT_EQ(TraceListRectCreate(&inside, &rect), ERR_OK);
  TraceListOwner rectOwner;
  rectOwner.list = rect;
  TraceNestNode_t region{};
  region.next = &region;
  region.prev = &region;
  region.boundary = rect->trace;
  TraceListOwner list;
  ASSERT_EQ(s.Chains(&list.list, 1, nullptr, &region), ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_EQ(found.size(), 1u);
  double lo = 1e30, hi = -1e30;
  for (const ContactPoint_t& p : found[0]) {
    EXPECT_LE(std::fabs(p.y), 2.0 + 1e-9);
    EXPECT_NEAR(p.x, 0.0, 3 * kTol);
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  // Clipped at the region's boundary, not short of it.
  EXPECT_LE(lo, -2.0 + 0.3);
  EXPECT_GE(hi, 2.0 - 0.3);
}

TEST(TafScanContactChains, BadInputGivesItsCodeAndLeavesTheListAsItWas) {
  Scene groove(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 6.0));
  Scene plain(valley::Extrusion(valley::RoofSection(20.0, 2.0, 8.0), 6.0));
  TraceListOwner list;
  chains::Append({chains::Point({0, 0, 0}, {0, 0, 0}, {1, 0, 0}), chains::Point({1, 0, 0}, {1, 0, 0}, {2, 0, 0})},
                 &list);
  TraceListNode_t* before = list.list;
  // A part whose only edge is a ridge has no valley.
  EXPECT_EQ(plain.Chains(&list.list), ERR_TAF_SCAN_NO_CHAIN);
  // A region far from the part: its box grown by the tool radius still
  // scans, and finds nothing.
  const Box_t far{{100, 100, 0}, {110, 110, 0}};
  TraceListNode_t* rect = nullptr;
  ASSERT_EQ(TraceListRectCreate(&far, &rect), ERR_OK);
  TraceNestNode_t region{};
  region.next = &region;
  region.prev = &region;
  region.boundary = rect->trace;
  EXPECT_EQ(groove.Chains(&list.list, 1, nullptr, &region), ERR_TAF_SCAN_NO_CHAIN);
  TraceFreeList(&rect);
  // No set-up: nothing done; without buffer: -9.
  EXPECT_EQ(TafScanContactChains(nullptr, nullptr, 0, 0, 180, 1, 1, 1.0, groove.buf.get(), nullptr, &list.list),
            ERR_OK);
  EXPECT_EQ(TafScanContactChains(nullptr, groove.setup.get(), 0, 0, 180, 1, 1, 1.0, nullptr, nullptr, &list.list),
            ERR_EMPTY);
  // Spacings of NaN and 1e9 and angle limits of 0 and 200 are usable (a
  // spacing of 0 is the spacing test's).
  for (const double spacing : {std::nan(""), 1e9}) {
    TraceListOwner got;
    EXPECT_EQ(groove.Chains(&got.list, 1, nullptr, nullptr, spacing), ERR_OK) << spacing;
    EXPECT_EQ(ReadAll(got.list).size(), 1u) << spacing;
  }
  for (const double angle : {0.0, 200.0}) {
    TraceListOwner got;
    EXPECT_EQ(TafScanContactChains(nullptr, groove.setup.get(), 0, 0, angle, 1, 1, 1.0, groove.buf.get(), nullptr,
                                   &got.list),
              ERR_OK);
    EXPECT_EQ(ReadAll(got.list).size(), 1u) << angle;
  }
  EXPECT_EQ(list.list, before);
  EXPECT_EQ(TraceListCount(list.list), 1);
}

TEST(TafScanContactChains, CancelAtEveryPollFreesTheRunAndKeepsTheList) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 4.0));
  // Count the polls of a whole run, then cancel at each of them (a sample
  // of them when there are many: the fill polls every tenth line).
  testsupport::CancelAfter counter(1 << 30);
  TraceListOwner whole;
  ASSERT_EQ(s.Chains(&whole.list, 1, &counter), ERR_OK);
  const int polls = counter.calls;
  ASSERT_GT(polls, 5);
  // A few polls of the fill, every poll of the steps after it.
  std::vector<int> at{0, polls / 4, polls / 2};
  for (int k = std::max(0, polls - 24); k < polls; ++k) at.push_back(k);
  for (const int k : at) {
    TraceListOwner list;
    chains::Append({chains::Point({0, 0, 0}, {0, 0, 0}, {1, 0, 0})}, &list);
    TraceListNode_t* before = list.list;
    testsupport::CancelAfter cancel(k);
    EXPECT_EQ(s.Chains(&list.list, 1, &cancel), ERR_CANCELLED) << "poll " << k;
    EXPECT_EQ(list.list, before);
    EXPECT_EQ(TraceListCount(list.list), 1);
  }
}

// ---- The engine's spacing ------------------------------------------------------------

TEST(TafScanTraceChains, SpacingIsAHundredthOfTheBoxSideAndNeverBelowTheTolerance) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 5.0), 5.0));
  struct Case {
    double side, spacing, expected;
  };
  // The widening of the box shows the spacing: max X grows by 54 N / 65.
  const Case cases[] = {
      {10.0, 0.5, 0.1},     // a hundredth of the side, not the spacing asked for
      {10.0, 0.05, 0.05},   // the spacing asked for, below the cut width
      {0.5, 0.0, kTol},     // never below J
      {0.5, 0.5, kTol},     // a small box: a hundredth would be below J
  };
  for (const Case& c : cases) {
    Box_t box{{-c.side / 2, -c.side / 2, 0}, {c.side / 2, c.side / 2, 0}};
    TraceListOwner list;
    const ErrorKind rc = TafScanTraceChains(nullptr, c.spacing, 1.0, &box, 0, 0.0, 180.0, 1, s.setup.get(),
                                            s.buf.get(), &list.list);
    EXPECT_TRUE(rc == ERR_OK || rc == ERR_TAF_SCAN_NO_CHAIN) << rc;
    EXPECT_NEAR(box.max[0] - c.side / 2, 54.0 * c.expected / 65.0, 1e-12) << c.side << " " << c.spacing;
    EXPECT_NEAR(-c.side / 2 - box.min[1], 37.0 * c.expected / 65.0, 1e-12) << c.side << " " << c.spacing;
  }
}

TEST(TafScanTraceChains, ABoxNeedingTooManyTilesFailsBeforeAnyProjection) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 5.0), 5.0));
  testsupport::CancelAfter counter(1 << 30);
  Box_t box{{0, 0, 0}, {1e6, 1.0, 0}};  // at N = J: 1e8 lines, 1e5 tiles
  TraceListOwner list;
  EXPECT_EQ(TafScanTraceChains(&counter, 0.0, 1.0, &box, 0, 0.0, 180.0, 1, s.setup.get(), s.buf.get(), &list.list),
            ERR_BAD_ARG);
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(list.list, nullptr);
}

TEST(TafScanTraceChains, ChainFlagOneAlsoChainsEndToEnd) {
  Scene s(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 6.0));
  Box_t box{};
  ASSERT_EQ(GeomGetBox(s.geom.get(), &box), ERR_OK);
  TraceListOwner list;
  ASSERT_EQ(TafScanTraceChains(nullptr, 1.0, 1.0, &box, 1, 0.0, 180.0, 1, s.setup.get(), s.buf.get(), &list.list),
            ERR_OK);
  const auto found = ReadAll(list.list);
  ASSERT_EQ(found.size(), 1u);
  JudgeChains(s, found, {{0.0, valley::VGrooveTip(30.0, kRadius, kRadius), -6.0 + kRadius, 6.0 - kRadius}}, 3 * kTol,
              0.3);
}

// ---- End joining and extension --------------------------------------------------------

TEST(TafScanNormalsMatch, StraightAndCrossedPairs) {
  const double c26 = std::cos(chains::Deg(25.0)), s26 = std::sin(chains::Deg(25.0));
  const Vec3_t up{0, 0, 1}, wall{1, 0, 0}, tilted{s26, 0, c26}, other{0, 1, 0};
  struct Case {
    Vec3_t a1, b1, a2, b2;
    int32_t expected;
  };
  const Case cases[] = {
      {up, wall, up, wall, 1},       // straight
      {up, wall, wall, up, 1},       // crossed
      {up, wall, tilted, wall, 1},   // A within 25 degrees
      {up, wall, wall, tilted, 1},   // crossed within 25 degrees
      {up, wall, up, other, 0},      // B apart
      {up, wall, other, up, 0},      // crossed, one side apart
  };
  for (const Case& c : cases) {
    int32_t out = -1;
    EXPECT_EQ(TafScanNormalsMatch(&c.a1, &c.b1, &c.a2, &c.b2, &out), ERR_OK);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(TafScanJoinAtCells, CrossedEndsInOneCellJoinAndAChainMeetingItselfCloses) {
  const Vec3_t up{0, 0, 1}, wall{1, 0, 0};
  TraceListOwner list;
  // Chain 1 runs to (1, 0); chain 2 starts at (1.05, 0) with its sides the
  // other way round.
  chains::Append({chains::Point({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, up, wall),
                  chains::Point({1, 0, 0}, {1, 0, 0}, {1, 0, 1}, up, wall)},
                 &list);
  chains::Append({chains::Point({1.05, 0, 0}, {1.05, 0, 1}, {1.05, 0, 0}, wall, up),
                  chains::Point({2, 0, 0}, {2, 0, 1}, {2, 0, 0}, wall, up)},
                 &list);
  Array_t* ends = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TafScanChainEnd_t), 100, 100, &ends), ERR_OK);
  TafScanChainEnd_t p{3, 4, 2, {1, 0, 0}, {1, 0, 0}, up, wall, 0.1};
  TafScanChainEnd_t q{3, 4, 2, {1.05, 0, 0}, {-1, 0, 0}, wall, up, 0.1};
  ASSERT_EQ(ArrayAdd(&p, ends), ERR_OK);
  ASSERT_EQ(ArrayAdd(&q, ends), ERR_OK);
  ASSERT_EQ(TafScanJoinAtCells(0.2, ends, &list.list), ERR_OK);
  const auto joined = ReadAll(list.list);
  ASSERT_EQ(joined.size(), 1u);
  ASSERT_EQ(joined[0].size(), 4u);
  EXPECT_EQ(joined[0].back().x, 2.0);
  // Sides consistent: contact A on one wall all along.
  for (const ContactPoint_t& v : joined[0]) EXPECT_EQ(v.contactA.z, joined[0][0].contactA.z);
  EXPECT_EQ(static_cast<TafScanChainEnd_t*>(ArrayAt(ends, 0))->count, -1);
  EXPECT_EQ(static_cast<TafScanChainEnd_t*>(ArrayAt(ends, 1))->count, -1);

  // The two ends of one chain in one cell close it.
  TraceListOwner loop;
  chains::Append({chains::Point({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, up, wall),
                  chains::Point({1, 0, 0}, {1, 0, 0}, {1, 0, 1}, up, wall),
                  chains::Point({0.05, 0.05, 0}, {0, 0, 0}, {0, 0, 1}, up, wall)},
                 &loop);
  ASSERT_EQ(ArrayClear(ends), ERR_OK);
  TafScanChainEnd_t e{0, 0, 3, {0.05, 0.05, 0}, {0, 1, 0}, up, wall, 0.1};
  TafScanChainEnd_t s{0, 0, 3, {0, 0, 0}, {0, -1, 0}, up, wall, 0.1};
  ASSERT_EQ(ArrayAdd(&e, ends), ERR_OK);
  ASSERT_EQ(ArrayAdd(&s, ends), ERR_OK);
  ASSERT_EQ(TafScanJoinAtCells(0.2, ends, &loop.list), ERR_OK);
  const auto closed = ReadAll(loop.list);
  ASSERT_EQ(closed.size(), 1u);
  ASSERT_EQ(closed[0].size(), 4u);
  EXPECT_EQ(closed[0].back().x, 0.0);
  EXPECT_EQ(closed[0].back().y, 0.0);
  ArrayFree(ends);
}

// A V-groove and the probe context over it.
struct GrooveProbe {
  Scene scene;
  ResultArrayPtr positions, contacts;
  ProjContextPtr projection;
  TafScanContext_t context{};
  explicit GrooveProbe(meshtest::GeomPtr g) : scene(std::move(g)) {
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    EXPECT_EQ(ArrayCreate(sizeof(ContactPoint_t), 100, 100, &a), ERR_OK);
    contacts.reset(a);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(scene.setup.get(), nullptr, nullptr, positions.get(), nullptr, nullptr, &c), ERR_OK);
    projection.reset(c);
    context.tolerance = kTol;
    context.spacing = 0.2;
    context.angleLimit = 180.0;
    context.positions = positions.get();
    context.projection = c;
    context.contacts = contacts.get();
  }
  // The contact probed across the crease at y.
  ContactPoint_t At(double y) {
    ContactPoint_t out{};
    const Vec3_t a{0, y - 0.1, 0}, b{0, y + 0.1, 0}, s{1, y, 0}, e{-1, y, 0};
    EXPECT_EQ(TafScanProbeBetween(&context, &a, &b, &s, &e, &out), 1);
    return out;
  }
};

TEST(TafScanExtendChainEnds, OpenEndsGrowAlongTheValleyTenPointsAtATime) {
  const double slope = 30.0;
  GrooveProbe g(valley::Extrusion(valley::VGrooveSection(slope, 6.0), 8.0));
  const double tip = valley::VGrooveTip(slope, kRadius, kRadius);
  TraceListOwner list;
  chains::Append({g.At(0.0), g.At(0.3)}, &list);
  const double spacing = 0.2;
  for (const int32_t flag : {1, 0}) {
    Trace_t* chain = chains::Traces(list.list)[0];
    const int before = RingCount(chain);
    const double yEnd = chains::Read(chain).back().y, yStart = chains::Read(chain).front().y;
    ASSERT_EQ(TafScanExtendChainEnds(spacing, flag, nullptr, &g.context, &list.list), ERR_OK);
    const auto got = chains::Read(chain);
    // Each end: a first attempt of ten points at a tenth of the base length
    // (the spacing with the flag, half of it without); it took ten steps
    // and there is no neighbour, so no second attempt.
    EXPECT_EQ(static_cast<int>(got.size()), before + 2 * kTafScanExtendMaxPoints) << flag;
    const double base = flag != 0 ? spacing : spacing / 2;
    EXPECT_NEAR(got.back().y - yEnd, base, 0.02) << flag;
    EXPECT_NEAR(yStart - got.front().y, base, 0.02) << flag;
    for (const ContactPoint_t& p : got) {
      EXPECT_NEAR(p.x, 0.0, 3 * kTol);
      EXPECT_NEAR(p.z, tip, 3 * kTol);
    }
  }
  EXPECT_EQ(TafScanExtendChainEnds(spacing, 0, nullptr, &g.context, nullptr), ERR_EMPTY);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafScanExtendChainEnds(spacing, 0, nullptr, &g.context, &empty), ERR_EMPTY);
}

TEST(TafScanExtendChainEnds, AnEndOnACellCornerJoinsInEachOfItsCells) {
  // Cells of 0.2 whose corners lie on multiples of 0.2 (a column and row
  // of 25 at x 5, y 1). Chain 1 ends exactly on the corner (5, 1), which four
  // cells share; chain 2 starts inside the cell below and to the left of it.
  // Only that cell, one of the corner's four, is ambiguous: the ends join
  // there. Away from the groove's crease the probes find nothing more.
  GrooveProbe g(valley::Extrusion(valley::VGrooveSection(30.0, 8.0), 8.0));
  const double n = 0.2;
  const Vec3_t up{0, 0, 1}, wall{1, 0, 0};
  Array_t* cells = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TafScanCell_t), 100, 100, &cells), ERR_OK);
  const std::unique_ptr<Array_t, ArrayRelease> cellsOwner(cells);
  TafScanCell_t origin{0, 0, 0.0, 0.0, 0.0, 2};
  TafScanCell_t corner{24, 4, 4.8, 0.8, 0.0, 3};
  ASSERT_EQ(ArrayAdd(&origin, cells), ERR_OK);
  ASSERT_EQ(ArrayAdd(&corner, cells), ERR_OK);
  for (const bool inFourCells : {true, false}) {
    TraceListOwner list;
    const double ex = inFourCells ? 5.0 : 4.95;
    chains::Append({chains::Point({5.0, 0.0, 0}, {5, 0, 0}, {5, 0, 1}, up, wall),
                    chains::Point({ex, 1.0, 0}, {ex, 1, 0}, {ex, 1, 1}, up, wall)},
                   &list);
    chains::Append({chains::Point({4.9, 0.9, 0}, {4.9, 0.9, 0}, {4.9, 0.9, 1}, up, wall),
                    chains::Point({4.0, 0.0, 0}, {4, 0, 0}, {4, 0, 1}, up, wall)},
                   &list);
    ASSERT_EQ(TafScanExtendChainEnds(n, 1, cells, &g.context, &list.list), ERR_OK);
    // With the end on the cell's top side (x 4.95) it lies in two cells, one
    // of them the ambiguous one; on the corner it joins only because the
    // corner counts for each of its four cells.
    EXPECT_EQ(TraceListCount(list.list), 1) << inFourCells;
  }
}

TEST(TafScanExtendChainEnds, AnEndWithAVerticalTangentIsLeftAlone) {
  GrooveProbe g(valley::Extrusion(valley::VGrooveSection(30.0, 6.0), 8.0));
  ContactPoint_t top = g.At(0.0), below = top;
  below.z -= 0.5;
  TraceListOwner list;
  chains::Append({below, top}, &list);
  ASSERT_EQ(TafScanExtendChainEnds(0.2, 1, nullptr, &g.context, &list.list), ERR_OK);
  EXPECT_EQ(RingCount(chains::Traces(list.list)[0]), 2);
}

// ---- Linking by contact-normal classes ----------------------------------------------

// The normals of a valley whose flanks stand the given angle apart,
// symmetric about the vertical in the plane across the valley (x).
void Valley(double angleDeg, Vec3_t* a, Vec3_t* b) {
  const double h = chains::Deg(angleDeg / 2);
  *a = Vec3_t{std::sin(h), 0, std::cos(h)};
  *b = Vec3_t{-std::sin(h), 0, std::cos(h)};
}

TEST(TafScanJoinClass, ValleyAnglesFortyAndSixtyAreComparedFortyAndSixtyOneAreNot) {
  struct Case {
    double first, second;
    bool compared;
  };
  const Case cases[] = {{40, 60, true}, {40, 61, false}, {60, 40, false}, {50, 50, true}};
  for (const Case& c : cases) {
    Vec3_t pa, pb, qa, qb;
    Valley(c.first, &pa, &pb);
    Valley(c.second, &qa, &qb);
    int32_t flat = -7, cls = -1;
    double mz = -1;
    ASSERT_EQ(TafScanJoinClass(&pa, &pb, &qa, &qb, &flat, &cls, &mz), ERR_OK);
    // 60 / 40 = 1.5 is outside the ratio's band too; 40 / 60 is 0.667.
    if (c.compared && c.first / c.second >= 0.67) {
      EXPECT_NE(flat, -7) << c.first << " " << c.second;
    } else {
      EXPECT_EQ(flat, -7) << c.first << " " << c.second;
      EXPECT_EQ(cls, 0);
    }
  }
}

TEST(TafScanJoinClass, SlopedVerticalAndHorizontalValleys) {
  const double s = std::sqrt(0.5);
  struct Case {
    const char* name;
    Vec3_t a, b;
    int32_t cls;
  };
  // A sloped valley: flanks tilted about a line rising along Y; a vertical
  // inner corner: two walls; a wall-floor valley: floor and wall.
  const double t = chains::Deg(20.0);
  const Vec3_t slopedA{s * std::cos(t), -std::sin(t), s * std::cos(t)};
  const Vec3_t slopedB{-s * std::cos(t), -std::sin(t), s * std::cos(t)};
  const Case cases[] = {
      {"sloped", slopedA, slopedB, 1},
      {"vertical corner", Vec3_t{1, 0, 0}, Vec3_t{0, 1, 0}, 2},
      {"wall on floor", Vec3_t{0, 0, 1}, Vec3_t{1, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    int32_t flat = 0, cls = -1;
    double mz = 0;
    ASSERT_EQ(TafScanJoinClass(&c.a, &c.b, &c.a, &c.b, &flat, &cls, &mz), ERR_OK);
    EXPECT_EQ(cls, c.cls) << c.name;
    EXPECT_GE(cls, flat) << c.name << ": a valley joins with itself";
  }
}

// A short straight chain from a to b with the valley normals.
std::vector<ContactPoint_t> Piece(Vec3_t a, Vec3_t b, int segments, Vec3_t na, Vec3_t nb) {
  std::vector<ContactPoint_t> out;
  for (int k = 0; k <= segments; ++k) {
    const double t = static_cast<double>(k) / segments;
    const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    out.push_back(chains::Point(p, Vec3_t{p.x + 1, p.y, p.z + 1}, Vec3_t{p.x - 1, p.y, p.z + 1}, na, nb));
  }
  return out;
}

TEST(TafScanJoinTest, CandidatesByDistance) {
  Vec3_t na, nb;
  Valley(90, &na, &nb);
  const double L = 0.3;
  struct Case {
    const char* name;
    Vec3_t gap;  // from a's end to b's start
    int32_t cls;
  };
  const Case cases[] = {
      {"within L", {0.2, 0, 0}, 1},
      {"4 L in 3D within L in XY", {0.2, 0, 4 * L}, 1},
      {"6 L in 3D", {0.2, 0, 6 * L}, -1},
      {"11 L", {11 * L, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    Trace_t* a = chains::Make(Piece({-1, 0, 0}, {0, 0, 0}, 2, na, nb));
    Trace_t* b = chains::Make(Piece(c.gap, {c.gap.x + 1, 0, c.gap.z}, 2, na, nb));
    int32_t pairing = -1, cls = -2;
    double h = 0, mz = 0;
    ASSERT_EQ(TafScanJoinTest(a, b, 1, L, &pairing, &h, &cls, &mz), ERR_OK);
    EXPECT_EQ(cls, c.cls) << c.name;
    if (c.cls >= 0) {
      EXPECT_EQ(pairing, 0) << c.name;
      EXPECT_NEAR(h, geo::Len(c.gap), 1e-12) << c.name;
    } else {
      EXPECT_EQ(h, 1e10) << c.name;
    }
    RingDestroy(&a);
    RingDestroy(&b);
  }
}

TEST(TafScanLinkChains, FourPairingsJoinInTheRightDirectionWithConsistentSides) {
  Vec3_t na, nb;
  Valley(90, &na, &nb);
  const double L = 0.3;
  // Searcher from (-1,0) to (0,0); partner near one of the searcher's ends,
  // in one of two directions.
  struct Case {
    const char* name;
    Vec3_t from, to;
  };
  const Case cases[] = {
      {"end to start", {0.1, 0, 0}, {1, 0, 0}},
      {"end to end", {1, 0, 0}, {0.1, 0, 0}},
      {"start to start", {-1.1, 0, 0}, {-2, 0, 0}},
      {"start to end", {-2, 0, 0}, {-1.1, 0, 0}},
  };
  for (const Case& c : cases) {
    TraceListOwner list;
    chains::Append(Piece({-1, 0, 0}, {0, 0, 0}, 2, na, nb), &list);
    auto partner = Piece(c.from, c.to, 2, na, nb);
    // The partner's sides the other way round: joined, they are turned.
    for (ContactPoint_t& p : partner) TafScanSwapSides(&p);
    chains::Append(partner, &list);
    ASSERT_EQ(TafScanLinkChains(nullptr, 1, L, &list.list), ERR_OK) << c.name;
    const auto got = ReadAll(list.list);
    ASSERT_EQ(got.size(), 1u) << c.name;
    ASSERT_EQ(got[0].size(), 6u) << c.name;
    // Monotone along X, one way or the other, and sides consistent.
    const double dir = got[0].back().x - got[0].front().x;
    for (size_t k = 1; k < got[0].size(); ++k) {
      EXPECT_GT((got[0][k].x - got[0][k - 1].x) * dir, 0.0) << c.name << " vertex " << k;
      const Vec3_t d0 = TafScanContactDirection(&got[0][k - 1]), d1 = TafScanContactDirection(&got[0][k]);
      EXPECT_GT(d0.x * d1.x + d0.y * d1.y + d0.z * d1.z, 0.0) << c.name;
    }
  }
}

TEST(TafScanLinkChains, ALoopOfTenSegmentsIsNeverLinkedAndModeZeroLinksCrossedNormals) {
  Vec3_t na, nb;
  Valley(90, &na, &nb);
  const double L = 0.3;
  // A ten-segment chain whose ends lie within L / 5, a short chain next to
  // one of its ends.
  std::vector<ContactPoint_t> loop;
  for (int k = 0; k <= 10; ++k) {
    const double a = 2 * M_PI * k / 10.05;
    loop.push_back(chains::Point({std::cos(a), std::sin(a), 0}, {0, 0, 1}, {0, 0, 2}, na, nb));
  }
  for (const bool loopFirst : {true, false}) {
    TraceListOwner list;
    if (loopFirst) chains::Append(loop, &list);
    chains::Append(Piece({1.05, 0.05, 0}, {1.5, 0.5, 0}, 2, na, nb), &list);
    if (!loopFirst) chains::Append(loop, &list);
    ASSERT_EQ(TafScanLinkChains(nullptr, 1, L, &list.list), ERR_OK);
    EXPECT_EQ(TraceListCount(list.list), 2) << loopFirst;
  }
  // Mode 0 with the partner's normals crossed.
  TraceListOwner crossed;
  chains::Append(Piece({-1, 0, 0}, {0, 0, 0}, 2, na, nb), &crossed);
  chains::Append(Piece({0.1, 0, 0}, {1, 0, 0}, 2, nb, na), &crossed);
  ASSERT_EQ(TafScanLinkChains(nullptr, 0, L, &crossed.list), ERR_OK);
  EXPECT_EQ(TraceListCount(crossed.list), 1);
  // Bad input.
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TafScanLinkChains(nullptr, 1, L, &none), ERR_BAD_ARG);
  EXPECT_EQ(TafScanLinkChains(nullptr, 1, L, nullptr), ERR_BAD_ARG);
}

TEST(TafScanLinkChains, ManyShortChainsFinish) {
  // 6,999 two-vertex pieces in rows, each row's pieces end to start.
  Vec3_t na, nb;
  Valley(90, &na, &nb);
  const double L = 0.3;
  TraceListOwner list;
  const int n = kTafScanLinkMaxChains - 1;
  const int perRow = 7;
  for (int k = 0; k < n; ++k) {
    const double x = (k % perRow) * 1.1, y = (k / perRow) * 5.0;
    chains::Append(Piece({x, y, 0}, {x + 1, y, 0}, 1, na, nb), &list);
  }
  ASSERT_EQ(TafScanLinkChains(nullptr, 1, L, &list.list), ERR_OK);
  EXPECT_EQ(TraceListCount(list.list), (n + perRow - 1) / perRow);
}

}  // namespace
