// The stepped pocket: the walk over steps and attached features, Z range,
// levels, regions at a level, open side, curves and records.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MopMachFeature.h"
#include "tests/support/machining_feature_fixture.h"
#include "tests/support/memory_archive.h"
#include "trace/trace.h"

namespace {

// The one offset x0 serves both X and Y, so the square runs from (x0, x0) to (x0 + size, x0 +
// size). The fifth vertex repeats the first to close the outline. The caller gets the trace.
Trace_t* SteppedSquare(double x0, double size, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double pts[5][2] = {{x0, x0}, {x0 + size, x0}, {x0 + size, x0 + size}, {x0, x0 + size}, {x0, x0}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// A step: a square of the size at its top z, the depth down, an island of
// the given height (none when 0) at its floor.
CMachPrismaticPocketFeature* Step(double x0, double size, double top, double depth, double island = 0,
                                  int32_t kind = 1) {
  auto* p = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, SteppedSquare(x0, size, top), kind),
                                            depth, Vec3_t{0, 0, 1});
  if (island != 0) {
    // The island is a unit square one unit in from the step's corner, placed on the floor at top -
    // depth. For step A that is z = 0 - 10 = -10, and with height 5 its top lies at -5.
    EXPECT_EQ(p->AddIsland(new CPocketFeatureBoundary(1e-6, island, SteppedSquare(x0 + 1, 1, top - depth), 1)),
              ERR_OK);
  }
  return p;
}

// Three steps: A (top 0, depth 10, island 5) holding B (top -10, depth
// 5.0000004... as levels) holding C; a hole attached under B.
struct SteppedFixture {
  // The pocket owns the tree; the raw pointers below only give access to its members and dangle
  // once the pocket is gone.
  std::unique_ptr<CMachSteppedPocketFeature> pocket;
  CMachPrismaticPocketFeature* a;
  CMachPrismaticPocketFeature* b;
  CMachPrismaticPocketFeature* c;
  CTestFeature* hole;
  SteppedFixture() {
    // A spans z 0 to -10, B -10 to -20 and C -20 to -25, so each top lies on the floor of the step
    // around it. Seen from above the squares nest too: 0 to 40, 5 to 35 and 10 to 30.
    a = Step(0, 40, 0, 10, 5);
    b = Step(5, 30, -10, 10, 5.0000004);
    c = Step(10, 20, -20, 5);
    hole = new CTestFeature(MACHFEATURE_HOLE, 3);
    pocket = std::make_unique<CMachSteppedPocketFeature>(a);
    EXPECT_TRUE(a->AddSubFeature(b));
    EXPECT_TRUE(b->AddSubFeature(c));
    EXPECT_TRUE(b->AddSubFeature(hole));
  }
};

TEST(SteppedPocket, EmptyPocket) {
  CMachSteppedPocketFeature empty;
  double bottom = 0;
  double top = 0;
  ASSERT_EQ(empty.GetZRange(nullptr, &bottom, &top), ERR_OK);
  // With no steps the range is inverted, the neutral start for a minimum and a maximum. The call
  // still returns ERR_OK, so a caller has to test for bottom > top before using the values.
  EXPECT_EQ(bottom, DBL_MAX);
  EXPECT_EQ(top, -DBL_MAX);
  Vec3_t axis{};
  empty.GetAxis(&axis);
  EXPECT_EQ(axis.z, 1.0);
  EXPECT_EQ(empty.GetDisplayCurves(0.1), nullptr);
  EXPECT_FALSE(empty.HasOpenSide());
  EXPECT_EQ(empty.classVersion, 1);
  EXPECT_EQ(empty.GetCategory(), 1);
  EXPECT_TRUE(empty.GetSubFeatures().empty());
}

TEST(SteppedPocket, WalkAttachedFeaturesAndComponents) {
  SteppedFixture f;
  std::vector<CMachFeature*> components;
  f.pocket->GetComponents(&components);
  // Steps come outermost first, each before the one nested in it. The hole is not a step and is
  // reported by GetSubFeatures instead, although it hangs under B and not under the pocket.
  EXPECT_EQ(components, (std::vector<CMachFeature*>{f.a, f.b, f.c}));
  EXPECT_EQ(f.pocket->GetSubFeatures(), (std::vector<CMachFeature*>{f.hole}));
  std::vector<CMachFeature*> collected;
  f.pocket->CollectSubFeatures(&collected);
  EXPECT_EQ(collected, (std::vector<CMachFeature*>{f.hole}));
  double bottom = 0;
  double top = 0;
  ASSERT_EQ(f.pocket->GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_EQ(top, 0.0);
  // The deepest floor is C's, -20 - 5 = -25, so the range has to follow the nesting down to the
  // last step.
  EXPECT_EQ(bottom, -25.0);
  // Detached, the hole leaves the tree; the steps stay.
  f.pocket->ClearSubFeatures();
  EXPECT_EQ(f.hole->parent, nullptr);
  EXPECT_TRUE(f.pocket->GetSubFeatures().empty());
  components.clear();
  f.pocket->GetComponents(&components);
  EXPECT_EQ(components.size(), 3u);
  // Once detached, the hole is no longer freed with the tree, so the test has to delete it.
  delete f.hole;
}

TEST(SteppedPocket, LevelsRegionsAndOpenSide) {
  SteppedFixture f;
  // Island levels -5 (A) and -20 + 5.0000004 (B), nested tops -10 and -20.
  const std::vector<double> levels = f.pocket->GetStepLevels(nullptr);
  // C has no island and adds no level, which leaves two for three steps.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], -5.0, 1e-12);
  EXPECT_NEAR(levels[1], -14.9999996, 1e-9);
  const std::vector<double> tops = f.pocket->GetNestedTopLevels(nullptr);
  // Only the steps nested in another one count; A's own top at 0 is not listed.
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0], -10.0);
  EXPECT_EQ(tops[1], -20.0);
  // 1e-7 above B's top: A (its floor is -10) and B.
  TraceListNode_t* regions = nullptr;
  // The level -9.9999999 is still short of B's top at -10, so B is found only through a tolerance.
  // B's island ends at about -15 and C starts at -20, both too far below to count, while A's
  // island reaches up to -5 and does.
  ASSERT_EQ(f.pocket->GetRegionsAtLevel(nullptr, -10 + 1e-7, &regions), ERR_OK);
  EXPECT_EQ(BsListCount(regions), 2 + 1);  // A's boundary and island, B's boundary
  TraceFreeList(&regions);
  EXPECT_EQ(f.pocket->GetRegionsAtLevel(nullptr, 0, nullptr), ERR_BAD_ARG);
  EXPECT_FALSE(f.pocket->HasOpenSide());
  Vec3_t axis{};
  f.pocket->GetAxis(&axis);
  EXPECT_EQ(axis.z, 1.0);
  // Curves: each step's two outlines.
  EXPECT_EQ(BsListCount(f.pocket->GetDisplayCurves(0.1)), 6);
  // The boundary of kind 4 is what makes the side open; the fixture's steps all use kind 1 and
  // report none.
  CMachSteppedPocketFeature open(Step(0, 10, 0, 5, 0, 4));
  EXPECT_TRUE(open.HasOpenSide());
}

TEST(SteppedPocket, LevelsWithinATolerance) {
  CMachSteppedPocketFeature pocket(Step(0, 40, 0, 20, 10));
  auto* second = Step(5, 10, 0, 20, 5.0000004);
  // This island's top is at -20 + 5 = -15, only 4e-7 below the -14.9999996 of the island before
  // it. The two merge into one level, and the checks at 1e-9 show that -14.9999996 is the value
  // kept. At x 8 to 9 the square stays clear of the first island at 6 to 7.
  second->AddIsland(new CPocketFeatureBoundary(1e-6, 5, SteppedSquare(8, 1, -20), 1));
  ASSERT_TRUE(pocket.subFeatures.front()->AddSubFeature(second));
  const std::vector<double> levels = pocket.GetStepLevels(nullptr);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], -10.0, 1e-12);
  EXPECT_NEAR(levels[1], -14.9999996, 1e-9);
}

TEST(SteppedPocket, TheConstructorMovesAStepFromItsParent) {
  CTestFeature former(MACHFEATURE_HOLE);
  auto* step = Step(0, 10, 0, 5);
  ASSERT_TRUE(former.AddSubFeature(step));
  CMachSteppedPocketFeature pocket(step);
  // A step may hang under one parent only. Both ends of the link are checked: the old parent's
  // list is empty, and the step points to the pocket that now lists it.
  EXPECT_TRUE(former.subFeatures.empty());
  EXPECT_EQ(step->parent, &pocket);
  EXPECT_EQ(pocket.subFeatures, (std::vector<CMachFeature*>{step}));
}

TEST(SteppedPocket, AFailingComponentStopsTheRange) {
  CMachSteppedPocketFeature pocket(new CMachPrismaticPocketFeature());  // no boundary
  double bottom = 0;
  double top = 0;
  // The component's own error is passed on, unlike the pocket without steps, which returns ERR_OK
  // with an inverted range.
  EXPECT_EQ(pocket.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);
  // A type-4 step that is no prismatic pocket gives no regions.
  CMachSteppedPocketFeature odd(new CTestFeature(MACHFEATURE_PRISMATIC_POCKET, 2));
  TraceListNode_t* regions = nullptr;
  // The type code alone does not make the step usable: its class is CTestFeature, which has no
  // pocket boundaries to read. The list stays null, so there is nothing to free.
  EXPECT_EQ(odd.GetRegionsAtLevel(nullptr, 0, &regions), ERR_FAILED);
  EXPECT_EQ(regions, nullptr);
}

TEST(SteppedPocket, RecordsAndTheTypedAccessor) {
  SteppedFixture f;
  f.b->RemoveSubFeature(f.hole);  // the test class has no record
  delete f.hole;
  MemoryArchive archive;
  {
    // The archive serves the stream calls only while this object lives, hence the inner block: the
    // writing archive is uninstalled before another is installed for reading.
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MachFeatureWriteTyped(nullptr, f.pocket.get()), ERR_OK);
  }
  const std::string bytes = archive.bytes();
  CMachFeature* read = nullptr;
  {
    MemoryArchive in(bytes);
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MachFeatureReadTyped(nullptr, &read), ERR_OK);
  }
  std::unique_ptr<CMachFeature> back(read);
  ASSERT_EQ(back->GetType(), MACHFEATURE_STEPPED_POCKET);
  auto* stepped = static_cast<CMachSteppedPocketFeature*>(back.get());
  std::vector<CMachFeature*> components;
  stepped->GetComponents(&components);
  EXPECT_EQ(components.size(), 3u);
  double bottom = 0;
  double top = 0;
  ASSERT_EQ(stepped->GetZRange(nullptr, &bottom, &top), ERR_OK);
  // The floor of the innermost step shows that the nesting, tops and depths all came back, not
  // just the number of steps.
  EXPECT_EQ(bottom, -25.0);
  // Class words other than 1, and cuts.
  for (size_t at : {size_t{4}, size_t{8}}) {
    std::string b = bytes;
    b[at] = 2;
    MemoryArchive in(b);
    MemoryArchiveInstall installed(&in);
    CMachFeature* none = nullptr;
    EXPECT_EQ(MachFeatureReadTyped(nullptr, &none), ERR_FAILED) << at;
    EXPECT_EQ(none, nullptr);
  }
  // Steps of 11 sample the prefixes, starting with the empty one. As 11 is no multiple of 4, the
  // cuts fall at changing offsets within four-byte words.
  for (size_t cut = 0; cut < bytes.size(); cut += 11) {
    MemoryArchive in(bytes.substr(0, cut));
    MemoryArchiveInstall installed(&in);
    CMachFeature* none = nullptr;
    EXPECT_NE(MachFeatureReadTyped(nullptr, &none), ERR_OK) << cut;
    EXPECT_EQ(none, nullptr);
  }
  CMopMachFeature ref;
  EXPECT_EQ(ref.GetSteppedPocketFeature(), nullptr);
  // The reference only borrows the pocket, which back still owns.
  ref.feature = stepped;
  EXPECT_EQ(ref.GetSteppedPocketFeature(), stepped);
  EXPECT_EQ(ref.GetPrismaticPocketFeature(), nullptr);
  // The first component is a prismatic pocket, so the accessor answers null even though that step
  // lies inside a stepped pocket.
  ref.feature = components[0];
  EXPECT_EQ(ref.GetSteppedPocketFeature(), nullptr);
}

}  // namespace
