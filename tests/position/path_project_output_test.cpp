// The pass writers of the projection: passes dropped onto a plate and
// written into CL documents one by one, as lists, as chains, from region
// trees and from region boundaries; the writer state carried between
// passes, the order of the walks, arcs as chord polylines, passes off the
// part, bad arguments and cancelling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "position/PathProject.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/cls_records.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/projection_scene.h"
#include "tests/support/tol_slot_guard.h"

namespace {

using path_output_test::AddHolder;
using path_output_test::AddNode;
using path_output_test::AddPass;
using path_output_test::MakeTrace;

using passproj::Line;
using testsupport::CancelAfter;

constexpr double kPlateZ = 1.0;

// A plate at z 1 over [-20, 20]^2 under the ball, and a projector that
// fills a positions ring.
struct PlateScene : passproj::BallScene {
  RingOwnerPtr positions;
  ProjPolylinePtr projector;
  PlateScene() : BallScene(parts::Plate(-20, -20, 20, 20, kPlateZ)) {
    Ring_t* r = nullptr;
    EXPECT_EQ(RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &r), ERR_OK);
    positions.reset(r);
    ProjPolyline_t* p = nullptr;
    EXPECT_EQ(ProjPolylineCreate(setup.get(), nullptr, nullptr, r, PathProjectAppendPoint, &p), ERR_OK);
    projector.reset(p);
  }
};

// The cuts of a document: the points of the linear moves after each CUT
// marker up to the next marker.
std::vector<std::vector<Vec3_t>> Cuts(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> cuts;
  bool inCut = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      inCut = r->marker == CLS_MK_CUT;
      if (inCut) cuts.emplace_back();
    } else if (inCut && ClsIsLinearType(r->type) != 0) {
      cuts.back().push_back(*ClsMovePoint(r));
    }
  }
  return cuts;
}

TEST(PathProjectOutputPass, WritesThinnedPassesOnThePlateAndCarriesTheWriterState) {
  PlateScene sc;
  TposResult_t last{};
  int32_t newPass = 0;
  Vec3_t direction{0, 0, 0};
  Trace_t* a = Line(-10, 0, 10, 0);
  Trace_t* b = Line(10, 5, -10, 5);
  ASSERT_EQ(PathProjectOutputPass(nullptr, a, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_OK);
  // The positions ring is emptied after the pass, its nodes kept.
  EXPECT_EQ(RingCount(sc.positions.get()), 0);
  EXPECT_EQ(newPass, 0);
  EXPECT_NEAR(last.toolPosition.x, 10, 1e-9);
  EXPECT_NEAR(last.toolPosition.z, kPlateZ, 1e-9);
  EXPECT_NEAR(direction.x, 1, 1e-9);
  ASSERT_EQ(PathProjectOutputPass(nullptr, b, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_OK);
  const std::vector<std::vector<Vec3_t>> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 2u);
  // A straight pass over a plate thins to its two ends, on the plate.
  for (const auto& c : cuts) {
    ASSERT_EQ(c.size(), 2u);
    for (const Vec3_t& p : c) EXPECT_NEAR(p.z, kPlateZ, 1e-9);
  }
  EXPECT_NEAR(cuts[0][0].x, -10, 1e-9);
  EXPECT_NEAR(cuts[1][0].x, 10, 1e-9);
  EXPECT_NEAR(cuts[1][0].y, 5, 1e-9);
  // The second pass is reached from the first by a link at the clearance.
  const std::string text = path_output_test::Describe(sc.doc);
  EXPECT_NE(text.find("G(10,0,30)"), std::string::npos) << text;
  EXPECT_NE(text.find("G(10,5,30)"), std::string::npos) << text;
  EXPECT_NEAR(last.toolPosition.x, -10, 1e-9);
  // A pass entirely off the part writes nothing and keeps the state.
  Trace_t* off = Line(40, 40, 60, 40);
  const std::string before = path_output_test::Describe(sc.doc);
  ASSERT_EQ(PathProjectOutputPass(nullptr, off, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_OK);
  EXPECT_EQ(path_output_test::Describe(sc.doc), before);
  EXPECT_NEAR(last.toolPosition.x, -10, 1e-9);
  // Bad arguments, and a cancel answer after the projection.
  EXPECT_EQ(PathProjectOutputPass(nullptr, nullptr, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputPass(nullptr, a, nullptr, 30.0, &last, &newPass, &direction, sc.positions.get(), sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputPass(nullptr, a, sc.projector.get(), 30.0, &last, &newPass, &direction, nullptr, sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputPass(nullptr, a, sc.projector.get(), 30.0, nullptr, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputPass(nullptr, a, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), nullptr),
            ERR_BAD_ARG);
  Ring_t* narrow = nullptr;
  ASSERT_EQ(RingCreate(8, &narrow), ERR_OK);
  EXPECT_EQ(PathProjectOutputPass(nullptr, a, sc.projector.get(), 30.0, &last, &newPass, &direction, narrow, sc.doc),
            ERR_BAD_ARG);
  RingDestroy(&narrow);
  CancelAfter stop(0);
  EXPECT_EQ(PathProjectOutputPass(&stop, a, sc.projector.get(), 30.0, &last, &newPass, &direction,
                                  sc.positions.get(), sc.doc),
            ERR_CANCELLED);
  EXPECT_EQ(path_output_test::Describe(sc.doc), before);
  RingDestroy(&a);
  RingDestroy(&b);
  RingDestroy(&off);
}

TEST(PathProjectOutputTraces, EveryTraceOfTheListInOrderAndCancelBetweenThem) {
  PlateScene sc;
  TraceListNode_t* list = nullptr;
  AddPass(&list, Line(-10, 0, 10, 0));
  AddPass(&list, Line(50, 50, 60, 50));  // off the part
  AddPass(&list, Line(10, 2, -10, 2));
  AddPass(&list, Line(-10, 4, 10, 4));
  TposResult_t last{};
  int32_t newPass = 0;
  ASSERT_EQ(PathProjectOutputTraces(nullptr, sc.setup.get(), 30.0, list, &last, &newPass, sc.doc), ERR_OK);
  std::vector<std::vector<Vec3_t>> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 3u);
  const double ys[] = {0, 2, 4};
  for (size_t i = 0; i < cuts.size(); ++i) {
    EXPECT_NEAR(cuts[i].front().y, ys[i], 1e-9);
    for (const Vec3_t& p : cuts[i]) EXPECT_NEAR(p.z, kPlateZ, 1e-9);
  }
  EXPECT_NEAR(last.toolPosition.y, 4, 1e-9);
  // Cancelled after the first trace: one more cut, then -20.
  ClsClear(sc.doc);
  CancelAfter stop(2);  // the pass's own query, then the one after it
  EXPECT_EQ(PathProjectOutputTraces(&stop, sc.setup.get(), 30.0, list, &last, &newPass, sc.doc), ERR_CANCELLED);
  EXPECT_EQ(Cuts(sc.doc).size(), 1u);
  EXPECT_EQ(PathProjectOutputTraces(nullptr, nullptr, 30.0, list, &last, &newPass, sc.doc), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputTraces(nullptr, sc.setup.get(), 30.0, nullptr, &last, &newPass, sc.doc), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectOutputTraces(nullptr, sc.setup.get(), 30.0, list, &last, &newPass, nullptr), ERR_BAD_ARG);
  TraceFreeList(&list);
}

TEST(PathProjectChains, EveryPassOfEveryGroupEachANewPass) {
  PlateScene sc;
  path_output_test::OwnedHolders chains;
  TraceListNode_t* g1 = nullptr;
  AddPass(&g1, Line(-10, 0, 10, 0));
  AddPass(&g1, Line(10, 0, 10, 5, 4));  // starts where the last ended
  TraceListNode_t* g2 = nullptr;
  AddPass(&g2, Line(-10, 8, 10, 8));
  AddHolder(&chains.holders, g1);
  AddHolder(&chains.holders, g2);
  ASSERT_EQ(PathProjectChains(nullptr, sc.setup.get(), 30.0, chains.holders, sc.doc), ERR_OK);
  const std::vector<std::vector<Vec3_t>> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_NEAR(cuts[0].front().x, -10, 1e-9);
  EXPECT_NEAR(cuts[1].back().y, 5, 1e-9);
  EXPECT_NEAR(cuts[2].front().y, 8, 1e-9);
  // The pass that starts where the last one ended is not lifted; the next
  // group's is.
  const std::string text = path_output_test::Describe(sc.doc);
  EXPECT_EQ(text.find("G(10,0,30)"), std::string::npos) << text;
  EXPECT_NE(text.find("G(10,5,30)"), std::string::npos) << text;
  CancelAfter stop(1);
  ClsClear(sc.doc);
  EXPECT_EQ(PathProjectChains(&stop, sc.setup.get(), 30.0, chains.holders, sc.doc), ERR_CANCELLED);
  EXPECT_EQ(PathProjectChains(nullptr, sc.setup.get(), 30.0, nullptr, sc.doc), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectChains(nullptr, nullptr, 30.0, chains.holders, sc.doc), ERR_BAD_ARG);
}

TEST(PathProjectRegionTreeFlat, ANodesPassesBeforeItsChildrenAndArcsAsChords) {
  PlateScene sc;
  path_output_test::OwnedNest tree;
  TraceNestNode_t* root = AddNode(&tree.nest, nullptr);
  TraceNestNode_t* sibling = AddNode(&tree.nest, nullptr);
  TraceNestNode_t* child = AddNode(&root->children, nullptr);
  TraceListNode_t* rootPasses = nullptr;
  AddPass(&rootPasses, Line(-10, 0, 10, 0));
  AddHolder(&root->traceLists, rootPasses);
  TraceListNode_t* childPasses = nullptr;
  // A half circle of radius 5 about (0, 10): an arc through its top.
  AddPass(&childPasses, MakeTrace({{-5, 10, 0}, {0, 15, 0, true}, {5, 10, 0}}));
  AddHolder(&child->traceLists, childPasses);
  TraceListNode_t* siblingPasses = nullptr;
  AddPass(&siblingPasses, Line(-10, -5, 10, -5));
  AddHolder(&sibling->traceLists, siblingPasses);
  auto run = [&](double chord) {
    TolSlotGuard guard(TOL_SLOT_CHORD, chord);
    ClsClear(sc.doc);
    TposResult_t last{};
    int32_t newPass = 0;
    Vec3_t direction{0, 0, 0};
    EXPECT_EQ(PathProjectRegionTreeFlat(nullptr, tree.nest, sc.projector.get(), sc.positions.get(), 30.0, &last,
                                        &newPass, &direction, sc.doc),
              ERR_OK);
    return Cuts(sc.doc);
  };
  const std::vector<std::vector<Vec3_t>> fine = run(0.001);
  ASSERT_EQ(fine.size(), 3u);
  EXPECT_NEAR(fine[0].front().y, 0, 1e-9);   // the root
  EXPECT_NEAR(fine[1].front().y, 10, 1e-9);  // its child
  EXPECT_NEAR(fine[2].front().y, -5, 1e-9);  // the next sibling
  // The arc is written as a chord polyline: straight moves whose points lie
  // on the circle, as many as the chord tolerance needs.
  for (const Vec3_t& p : fine[1]) {
    EXPECT_NEAR(std::hypot(p.x, p.y - 10), 5, 0.001 + 1e-9);
    EXPECT_NEAR(p.z, kPlateZ, 1e-9);
  }
  for (const CLSToolOp_t* r : Records(sc.doc)) EXPECT_NE(r->type, CLS_REC_CIRCLE);
  const std::vector<std::vector<Vec3_t>> coarse = run(0.1);
  ASSERT_EQ(coarse.size(), 3u);
  EXPECT_GT(fine[1].size(), 2 * coarse[1].size());
  EXPECT_GE(coarse[1].size(), 4u);
  // A null tree writes nothing; cancelling stops the walk.
  TposResult_t last{};
  int32_t newPass = 0;
  Vec3_t direction{0, 0, 0};
  ClsClear(sc.doc);
  EXPECT_EQ(PathProjectRegionTreeFlat(nullptr, nullptr, sc.projector.get(), sc.positions.get(), 30.0, &last, &newPass,
                                      &direction, sc.doc),
            ERR_OK);
  EXPECT_EQ(sc.doc->records, nullptr);
  CancelAfter stop(1);
  EXPECT_EQ(PathProjectRegionTreeFlat(&stop, tree.nest, sc.projector.get(), sc.positions.get(), 30.0, &last, &newPass,
                                      &direction, sc.doc),
            ERR_CANCELLED);
  EXPECT_EQ(Cuts(sc.doc).size(), 1u);
  EXPECT_EQ(PathProjectRegionTreeFlat(nullptr, tree.nest, nullptr, sc.positions.get(), 30.0, &last, &newPass,
                                      &direction, sc.doc),
            ERR_BAD_ARG);
}

TEST(PathProjectRegionBoundaries, EachRegionsFirstListItsTraceThenItsSecondList) {
  PlateScene sc;
  struct Owned {
    PathProjectRegion_t* ring = nullptr;
    ~Owned() {
      while (ring != nullptr) {
        PathProjectRegion_t* r = ring;
        BsListNode_t* out = nullptr;
        BsListPopFirst(reinterpret_cast<BsListNode_t**>(&ring), &out);
        TraceFreeList(&r->first);
        TraceFreeList(&r->second);
        RingDestroy(&r->trace);
        delete r;
      }
    }
  } regions;
  double y = 0;
  for (int k = 0; k < 2; ++k) {
    auto* r = new PathProjectRegion_t{};
    r->next = r;
    r->prev = r;
    AddPass(&r->first, Line(-10, y, 10, y));
    y += 1;
    r->trace = Line(-10, y, 10, y);
    y += 1;
    AddPass(&r->second, Line(-10, y, 10, y));
    y += 1;
    AddPass(&r->second, Line(-10, y, 10, y));
    y += 1;
    BsListAppendTyped(r, &regions.ring);
  }
  TposResult_t last{};
  int32_t newPass = 0;
  ASSERT_EQ(PathProjectRegionBoundaries(nullptr, sc.setup.get(), 30.0, nullptr, regions.ring, &last, &newPass, sc.doc),
            ERR_OK);
  const std::vector<std::vector<Vec3_t>> cuts = Cuts(sc.doc);
  ASSERT_EQ(cuts.size(), 8u);
  for (size_t i = 0; i < cuts.size(); ++i) EXPECT_NEAR(cuts[i].front().y, static_cast<double>(i), 1e-9) << i;
  ClsClear(sc.doc);
  CancelAfter stop(4);  // two passes: each pass's query and the one after it
  EXPECT_EQ(PathProjectRegionBoundaries(&stop, sc.setup.get(), 30.0, nullptr, regions.ring, &last, &newPass, sc.doc),
            ERR_CANCELLED);
  EXPECT_EQ(Cuts(sc.doc).size(), 2u);
  EXPECT_EQ(PathProjectRegionBoundaries(nullptr, nullptr, 30.0, nullptr, regions.ring, &last, &newPass, sc.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(PathProjectRegionBoundaries(nullptr, sc.setup.get(), 30.0, nullptr, nullptr, &last, &newPass, sc.doc),
            ERR_BAD_ARG);
}

}  // namespace
