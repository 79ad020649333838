// CL motion stepping: the walk's edge cases, record and fixed-length modes
// over generated documents with arcs and cycles, and the CL stepper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "simulation/Sim.h"

namespace {

// Builds small CL documents in memory, walks them through the stepper or directly through
// ClSimStep, and checks the poses and motion state after each step. Documents and steppers are
// handles held in unique_ptr; the destroy calls take a pointer to the handle, so the deleters pass
// the address of their own copy. Tests declare the document before the stepper that walks it, so
// reverse destruction order releases the stepper while its document still exists. Motions, rings
// and operations made by hand are released explicitly at the end of a test.
struct SmDocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};
using SmDocPtr = std::unique_ptr<ClsDocument_t, SmDocDeleter>;
struct SmStepperDeleter {
  void operator()(ClsStepper_t* s) const { ClsStepperDestroy(&s); }
};
using SmStepperPtr = std::unique_ptr<ClsStepper_t, SmStepperDeleter>;

SmDocPtr SmDoc() {
  ClsDocument_t* d = nullptr;
  // EXPECT, since the ASSERT macros return without a value and do not compile in a function that
  // returns one.
  EXPECT_EQ(ClsCreate(&d), ERR_OK);
  return SmDocPtr(d);
}

// A failed ASSERT here leaves only this helper; the calling test runs on. The tests pass flags 2
// for a move that the walk must pass over.
void SmGoto(ClsDocument_t* d, double x, double y, double z, int32_t flags = 0) {
  const Vec3_t p{x, y, z};
  ASSERT_EQ(ClsAddGotoFlagged(flags, &p, nullptr, d), ERR_OK);
}

SmStepperPtr SmStepper(ClsDocument_t* d) {
  ClsStepper_t* s = nullptr;
  EXPECT_EQ(ClsStepperCreate(d, &s), ERR_OK);
  return SmStepperPtr(s);
}

// Collects points until a step returns anything but 1, so callers learn how many points came but
// not why the walk ended. The size test comes first, so a walk that never ends stops at the limit.
std::vector<Vec3_t> SmWalk(ClsStepper_t* s, int limit = 100000) {
  std::vector<Vec3_t> out;
  Vec3_t p{};
  // Starts at -1 so that the check for 0 shows the first step wrote it.
  int32_t flag = -1;
  while (static_cast<int>(out.size()) < limit && ClsStepperStep(s, &p, &flag) == 1) {
    EXPECT_EQ(flag, 0);
    out.push_back(p);
  }
  return out;
}

double SmDist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST(SimMotionEdges, NoActiveMoveGivesNoStep) {
  auto d = SmDoc();
  // Neither a marker nor a flagged move is a step by itself, so this document behaves like the
  // empty one below.
  ASSERT_EQ(ClsAddMarker(CLS_MK_TRANSFER, d.get()), ERR_OK);
  SmGoto(d.get(), 1, 2, 3, 2);  // skipped: a cycle point
  auto s = SmStepper(d.get());
  Vec3_t p{};
  int32_t flag = 0;
  EXPECT_EQ(ClsStepperStep(s.get(), &p, &flag), 0);
  EXPECT_EQ(ClsStepperStep(nullptr, &p, &flag), 0);
  auto empty = SmDoc();
  auto s2 = SmStepper(empty.get());
  EXPECT_EQ(ClsStepperStep(s2.get(), &p, &flag), 0);
  ClsStepper_t* none = nullptr;
  EXPECT_EQ(ClsStepperCreate(nullptr, &none), ERR_BAD_ARG);
}

TEST(SimMotionEdges, SkippedMovesTransferKindAndRepeats) {
  auto d = SmDoc();
  SmGoto(d.get(), 0, 0, 5);
  SmGoto(d.get(), 7, 7, 7, 2);  // skipped
  SmGoto(d.get(), 1, 0, 5);
  ASSERT_EQ(ClsAddMarker(CLS_MK_TRANSFER, d.get()), ERR_OK);
  SmGoto(d.get(), 4, 0, 5);
  SmGoto(d.get(), 4, 0, 5);  // repeat
  auto s = SmStepper(d.get());
  // The stepper's own motion state, read here after each step and not freed by the test.
  SimMotion_t* m = ClsStepperMotion(s.get());
  Vec3_t p{};
  int32_t flag = 0;
  ASSERT_EQ(ClsStepperStep(s.get(), &p, &flag), 1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(m->moveKind, SIM_MOVE_NORMAL);
  ASSERT_EQ(ClsStepperStep(s.get(), &p, &flag), 1);
  EXPECT_EQ(p.x, 1);  // the flagged move was passed over
  ASSERT_EQ(ClsStepperStep(s.get(), &p, &flag), 1);
  EXPECT_EQ(p.x, 4);
  // The TRANSFER marker colours only the first move after it; the next step is back to
  // SIM_MOVE_NORMAL.
  EXPECT_EQ(m->moveKind, SIM_MOVE_TRANSFER);
  ASSERT_EQ(ClsStepperStep(s.get(), &p, &flag), 1);
  EXPECT_EQ(m->moveKind, SIM_MOVE_NORMAL);
  // A move to the same place is still a step of its own, with equal previous and current points.
  EXPECT_EQ(SmDist(m->previousPoint, m->currentPoint), 0);
  EXPECT_EQ(ClsStepperStep(s.get(), &p, &flag), 0);
  EXPECT_EQ(m->started, 0);
  // Reset starts the walk again.
  ClsStepperReset(s.get());
  ASSERT_EQ(ClsStepperStep(s.get(), &p, &flag), 1);
  EXPECT_EQ(p.x, 0);
}

TEST(SimMotionFixedLength, StepsFallOnTheLengthAndOnMoveEnds) {
  auto d = SmDoc();
  SmGoto(d.get(), 0, 0, 0);
  SmGoto(d.get(), 0.6, 0, 0);
  SmGoto(d.get(), 1.5, 0, 0);
  auto s = SmStepper(d.get());
  ASSERT_EQ(SimStepModeOn(ClsStepperMotion(s.get()), 1.0), ERR_OK);
  const auto pts = SmWalk(s.get());
  // Length is counted along the whole path, not anew from each move end. With step 1.0, the move
  // end at 0.6 leaves 0.4 to go, which gives 1.0, and the rest of the move ends at 1.5. Counting
  // anew from 0.6 would give only three points.
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[0].x, 0, 1e-12);
  EXPECT_NEAR(pts[1].x, 0.6, 1e-12);
  EXPECT_NEAR(pts[2].x, 1.0, 1e-12);
  EXPECT_NEAR(pts[3].x, 1.5, 1e-12);
}

TEST(SimMotionFixedLength, BadStepLengthsAreRefused) {
  SimMotion_t* m = nullptr;
  ASSERT_EQ(SimMotionAlloc(&m), ERR_OK);
  // 1e-10 is positive but still too short. NaN makes ordinary comparisons false, so a plain "less
  // than the minimum" test would let it through.
  for (double bad : {0.0, -1.0, 1e-10, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(SimStepModeOn(m, bad), ERR_BAD_ARG) << bad;
    // A refused length must not leave the mode half switched on.
    EXPECT_EQ(m->fixedLength, 0);
  }
  ASSERT_EQ(SimStepModeOn(m, 0.5), ERR_OK);
  EXPECT_EQ(m->fixedLength, 1);
  SimStepModeOff(m);
  EXPECT_EQ(m->fixedLength, 0);
  SimMotionFree(&m);
  EXPECT_EQ(m, nullptr);
}

// A document with straight moves, arcs both ways, a helix-free full circle
// and a drilling cycle.
SmDocPtr SmMixedDoc(const Vec3_t& centreA, bool withCycle) {
  auto d = SmDoc();
  SmGoto(d.get(), 0, 0, 10);
  SmGoto(d.get(), 10, 0, 10);
  const Vec3_t up{0, 0, 1}, down{0, 0, -1};
  // The record holds centre, axis and radius only; the arc starts at the move before it and ends
  // at the move after it. From (10, 0) to (20, 0) about (15, 0) is half a turn either way, so the
  // axis direction alone picks the side.
  EXPECT_EQ(ClsAddCircleCentre(&centreA, &up, 5, d.get(), nullptr), ERR_OK);  // counter-clockwise half
  SmGoto(d.get(), 20, 0, 10);
  const Vec3_t c2{25, 0, 10};
  EXPECT_EQ(ClsAddCircleCentre(&c2, &down, 5, d.get(), nullptr), ERR_OK);  // clockwise half
  SmGoto(d.get(), 30, 0, 10);
  if (withCycle) {
    EXPECT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, d.get()), ERR_OK);
    // The records form a ring, so the one before the head is the last, here the cycle just added.
    CLSToolOp_t* last = ClsPrev(d->records);
    ClsDocument_t* nested = nullptr;
    EXPECT_EQ(ClsCreate(&nested), ERR_OK);
    SmGoto(nested, 30, 0, 12);
    SmGoto(nested, 30, 0, 5);
    SmGoto(nested, 30, 0, 12);
    // The cycle record owns the nested document from here on, so it is not held in an SmDocPtr,
    // which would destroy it a second time.
    static_cast<ClsCycle_t*>(last->payload)->nested = nested;
  }
  SmGoto(d.get(), 30, 10, 10);
  return d;
}

TEST(SimMotionRecordMode, ArcsAndCyclesBecomeChordPointsOnTheArc) {
  auto d = SmMixedDoc(Vec3_t{15, 0, 10}, true);
  auto s = SmStepper(d.get());
  const auto pts = SmWalk(s.get());
  ASSERT_GT(pts.size(), 20u);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  // Every point lies on a straight move end, on one of the two arcs, or on
  // the cycle's vertical line.
  int onArcA = 0, onArcB = 0, onCycle = 0;
  for (const Vec3_t& p : pts) {
    const double ra = std::hypot(p.x - 15, p.y), rb = std::hypot(p.x - 25, p.y);
    // The order of the branches settles shared points: (20, 0, 10) lies on both arcs and counts
    // for the first, and (30, 0, 10) counts for the second arc, not the cycle. The cycle's count
    // of 3 therefore comes from its own moves at z 12, 5 and 12.
    if (std::fabs(p.z - 10) < 1e-9 && p.x > 10 - 1e-9 && p.x < 20 + 1e-9 && std::fabs(ra - 5) < 1e-9) {
      ++onArcA;
      EXPECT_LE(p.y, 1e-9);  // counter-clockwise about +Z from (10, 0): through y < 0
    } else if (std::fabs(p.z - 10) < 1e-9 && p.x > 20 - 1e-9 && p.x < 30 + 1e-9 && std::fabs(rb - 5) < 1e-9) {
      ++onArcB;
      EXPECT_GE(p.y, -1e-9);  // clockwise seen from +Z from (20, 0): through y > 0
    } else if (std::fabs(p.x - 30) < 1e-9 && std::fabs(p.y) < 1e-9) {
      ++onCycle;
    } else {
      EXPECT_TRUE((p.x == 0 && p.y == 0) || (p.x == 30 && p.y == 10)) << p.x << " " << p.y << " " << p.z;
    }
  }
  EXPECT_GT(onArcA, 3);
  EXPECT_GT(onArcB, 3);
  EXPECT_GE(onCycle, 3);
  // The first arc's points are ClsArcToPoints's at the same tolerance.
  const CLSToolOp_t* circle = d->records;
  while (circle->type != CLS_REC_CIRCLE) circle = ClsNext(circle);
  Array_t* want = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 16, 16, &want), ERR_OK);
  const Vec3_t start{10, 0, 10}, endPoint{20, 0, 10};
  // The circle record has no end points of its own, so the moves on either side of it are passed
  // in.
  ASSERT_EQ(ClsArcToPoints(chord, static_cast<const ClsCircle_t*>(circle->payload), &start, &endPoint, want),
            ERR_OK);
  size_t at = 0;
  while (at < pts.size() && SmDist(pts[at], start) > 1e-12) ++at;
  // The arc's first point repeats the move end before it.
  ASSERT_LT(at + 1, pts.size());
  EXPECT_LT(SmDist(pts[at + 1], start), 1e-12);
  ++at;
  // The last index read is at + count - 1, which must be below pts.size(); the + 1 on the right
  // avoids subtracting from an unsigned size.
  ASSERT_LT(at + ArrayCount(want), pts.size() + 1);
  for (int i = 0; i < ArrayCount(want); ++i) {
    const Vec3_t& w = *static_cast<const Vec3_t*>(ArrayAt(want, i));
    EXPECT_LT(SmDist(pts[at + i], w), 1e-12) << i;
  }
  ArrayFree(want);
}

TEST(SimMotionFixedLength, StepsNeverExceedTheLengthAndKeepThePathLength) {
  auto d = SmMixedDoc(Vec3_t{15, 0, 10}, false);
  auto record = SmStepper(d.get());
  const auto rp = SmWalk(record.get());
  double recordLength = 0;
  // Repeated points add nothing, so this is the length of the chord path, not of the true arcs.
  for (size_t i = 1; i < rp.size(); ++i) recordLength += SmDist(rp[i - 1], rp[i]);
  // 0.1 cuts moves into many steps; 100.0 is longer than the whole path, so only the stops at move
  // ends and chord points keep the steps on it.
  for (double step : {0.1, 1.0, 100.0}) {
    SCOPED_TRACE(step);
    auto s = SmStepper(d.get());
    ASSERT_EQ(SimStepModeOn(ClsStepperMotion(s.get()), step), ERR_OK);
    const auto fp = SmWalk(s.get());
    double length = 0;
    for (size_t i = 1; i < fp.size(); ++i) {
      const double seg = SmDist(fp[i - 1], fp[i]);
      EXPECT_LE(seg, step + 1e-9);
      length += seg;
    }
    // A step that cut across a corner would still pass the limit above but make the total shorter.
    EXPECT_NEAR(length, recordLength, 1e-6 * recordLength);
    // Every move end of the record walk appears.
    size_t k = 0;
    // k is not reset between points, so the record points must turn up in walk order. It stays on
    // a match, so a repeated record point may match the same step twice.
    for (const Vec3_t& p : rp) {
      while (k < fp.size() && SmDist(fp[k], p) > 1e-6) ++k;
      EXPECT_LT(k, fp.size()) << p.x << " " << p.y << " " << p.z;
    }
  }
}

TEST(SimMotionBadInput, ArcsWithoutEndsRadiusZeroAndNullOperations) {
  // A CIRCLE as the last record ends the walk.
  auto d = SmDoc();
  SmGoto(d.get(), 10, 0, 0);
  const Vec3_t c{15, 0, 0}, up{0, 0, 1};
  ASSERT_EQ(ClsAddCircleCentre(&c, &up, 5, d.get(), nullptr), ERR_OK);
  auto s = SmStepper(d.get());
  // With no move after it the arc has no end point, so only the GOTO is walked.
  EXPECT_EQ(SmWalk(s.get()).size(), 1u);
  // A CIRCLE whose end lies on its axis: the expansion's code, no hang.
  auto z = SmDoc();
  SmGoto(z.get(), 15, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &up, 0, z.get(), nullptr), ERR_OK);
  SmGoto(z.get(), 15, 0, 0);
  SimMotion_t* m = nullptr;
  ClsStepper_t* raw = nullptr;
  ASSERT_EQ(ClsStepperCreate(z.get(), &raw), ERR_OK);
  SmStepperPtr zs(raw);
  m = ClsStepperMotion(raw);
  int32_t end = 0;
  // ClSimStep is called directly because it returns an error code apart from the end flag, which
  // SmWalk cannot show.
  ASSERT_EQ(ClSimStep(m, &end), ERR_OK);
  EXPECT_NE(ClSimStep(m, &end), ERR_OK);
  // A ring holding a null operation and one without CL data: no start.
  Ring_t* ring = nullptr;
  // The ring's elements are operation pointers, so RingAdd is given the address of a pointer, and
  // the operations stay the test's to free.
  ASSERT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
  Mop_t* nullOp = nullptr;
  Mop_t* bare = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  ASSERT_EQ(RingAdd(ring, &nullOp), ERR_OK);
  ASSERT_EQ(RingAdd(ring, &bare), ERR_OK);
  SimMotion_t* walk = nullptr;
  // A sub-step count of 0 is raised to 1; a later test passes 3 and gets it unchanged.
  ASSERT_EQ(SimMotionCreate(ring, nullptr, nullptr, 0, &walk), ERR_OK);
  EXPECT_EQ(walk->subSteps, 1);
  // Having nothing to walk is a normal end, not an error: ERR_OK with end set to 1.
  ASSERT_EQ(ClSimStep(walk, &end), ERR_OK);
  EXPECT_EQ(end, 1);
  SimMotionFree(&walk);
  std::free(bare);
  RingDestroy(&ring);
  // A multi-axis move with a zero tool axis gives a code.
  auto axis = SmDoc();
  const Vec3_t p{1, 2, 3}, zero{0, 0, 0};
  // A zero vector has no direction, so no tool frame can be built from it.
  ASSERT_EQ(ClsAddGotoAxis(&p, &zero, axis.get()), ERR_OK);
  auto as = SmStepper(axis.get());
  end = 0;
  EXPECT_NE(ClSimStep(ClsStepperMotion(as.get()), &end), ERR_OK);
}

TEST(SimMotionSession, AttachAndPeer) {
  SimMotion_t* m = nullptr;
  ASSERT_EQ(SimMotionAlloc(&m), ERR_OK);
  SimPeer_t peer{42, nullptr};
  ASSERT_EQ(SimAttachPeer(m, &peer), ERR_OK);
  // Attaching links both sides: the motion takes the peer's stamp and the peer gets a pointer back
  // to the motion.
  EXPECT_EQ(m->stamp, 42);
  EXPECT_EQ(peer.motion, m);
  EXPECT_EQ(SimAttachPeer(m, nullptr), ERR_EMPTY);
  EXPECT_EQ(SimAttachSession(nullptr, nullptr), ERR_EMPTY);
  SimMotionFree(&m);
}

TEST(SimMotionQueries, StartOperationZlevelMarkerAndChanges) {
  auto empty = SmDoc();
  auto d = SmDoc();
  SmGoto(d.get(), 1, 1, 1);
  ASSERT_EQ(ClsAddMarker(CLS_MK_ZLEVEL, d.get()), ERR_OK);
  SmGoto(d.get(), 2, 2, 2);
  Mop_t* a = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  Mop_t* b = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The operations only borrow the documents; the SmDocPtr holders destroy them, so std::free on
  // the operation is enough.
  a->cl = empty.get();  // no start here
  b->cl = d.get();
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
  ASSERT_EQ(RingAdd(ring, &a), ERR_OK);
  ASSERT_EQ(RingAdd(ring, &b), ERR_OK);
  SimMotion_t* m = nullptr;
  ASSERT_EQ(SimMotionCreate(ring, nullptr, nullptr, 3, &m), ERR_OK);
  EXPECT_EQ(m->subSteps, 3);
  CLSToolOp_t* first = nullptr;
  int32_t kind = 0;
  // Passes over the first operation, whose document is empty, and selects the second. It sets the
  // motion's document and move count but does not start the walk. The count is 2 because the
  // marker is not a move.
  ASSERT_EQ(SimFindStartOperation(m, &first, &kind), 1);
  EXPECT_EQ(m->document, d.get());
  EXPECT_EQ(first, d->records);
  EXPECT_EQ(kind, SIM_MOVE_NORMAL);
  EXPECT_EQ(m->started, 0);
  EXPECT_EQ(m->moveCount, 2);
  // The walk: the first move, then the ZLEVEL marker before the next one.
  int32_t end = 0, found = -1;
  ASSERT_EQ(ClSimStep(m, &end), ERR_OK);
  ASSERT_EQ(end, 0);
  EXPECT_EQ(m->currentPoint.x, 1);
  // The search moves the walk's record onto the marker, and the next ClSimStep goes on from there
  // to the second move.
  ASSERT_EQ(SimNextZlevelMarker(m, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(m->record->type, CLS_REC_MARKER);
  ASSERT_EQ(ClSimStep(m, &end), ERR_OK);
  EXPECT_EQ(m->currentPoint.x, 2);
  ASSERT_EQ(SimNextZlevelMarker(m, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  // Operation changes: another operation, the same one, none.
  EXPECT_EQ(SimOperationChanged(a, nullptr, m), 1);
  EXPECT_EQ(SimOperationChanged(b, nullptr, m), 0);
  EXPECT_EQ(SimOperationChanged(nullptr, nullptr, m), 0);
  EXPECT_EQ(SimIsOperationType291(m), 0);
  // The type is changed on the live operation, and the motion must see it without being created
  // again.
  b->type = 291;
  EXPECT_EQ(SimIsOperationType291(m), 1);
  int32_t code = -1;
  ASSERT_EQ(SimCurrentBitCode(m, &code), ERR_OK);
  // The motion goes first, then the ring it was created over, then the operations the ring points
  // to.
  SimMotionFree(&m);
  RingDestroy(&ring);
  std::free(a);
  std::free(b);
}

}  // namespace
