// Lead moves of pass groups: the record mapped from the engage and retract
// block, ramps, lead-ins, approach and exit moves on hand-made passes, and
// on generated star contours every kept lead move judged against the wall
// by a brute-force distance (no point nearer than the tool, no crossing).
#include "strategies/PathEntryExit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TRACEProfile.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

// Closes the ring by repeating the first corner. With x0 < x1 and y0 < y1 it runs counterclockwise
// from (x0, y0), along the bottom side first, so a pass built from it starts at its lower left
// corner.
Trace_t* LeadRect(double x0, double y0, double x1, double y1, double z = 0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// Sets a field known by its byte offset. The type of the value decides how many bytes are written,
// so a literal must match the stored width: 45.0 writes a double, int32_t{1} writes four bytes.
// memcpy keeps this valid whatever the alignment of the offset.
template <typename T>
void LeadWrite(MopEngageRetract_t* e, size_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(e) + offset, &value, sizeof(T));
}

// A region node whose boundary is the wall, with one group per pass given
// (each pass as a cut), and the boundary list holding a copy of the wall.
struct LeadRegion {
  TraceNestNode_t* node = nullptr;
  TraceListNode_t* boundaries = nullptr;
  // Takes over the wall and the passes; a caller must not free them or hand the same trace to two
  // regions. The passes get one group each, in the order given, so Group(i) and Codes(i) refer to
  // passes[i].
  LeadRegion(Trace_t* wall, const std::vector<Trace_t*>& passes) {
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(TraceListAppend(wall, &list), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list, &node), ERR_OK);
    // The nest node goes on using this trace, so it is detached before the temporary list is
    // freed; otherwise the wall would be freed with the list.
    list->trace = nullptr;
    TraceFreeList(&list);
    // The boundary list needs its own copy because the destructor frees the list and the node
    // separately; a shared trace would be freed twice.
    Trace_t* copy = nullptr;
    EXPECT_EQ(TraceCopy(wall, &copy), ERR_OK);
    EXPECT_EQ(TraceListAppend(copy, &boundaries), ERR_OK);
    for (Trace_t* p : passes) {
      // calloc leaves the links and the trace list null, so the appends below start from an empty
      // group.
      auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      BsListAppendTyped(g, &node->traceLists);
      TraceListNode_t* n = nullptr;
      EXPECT_EQ(TraceListNodeCreate(p, &n), ERR_OK);
      // The tests tell the original pass from the added moves by this code, so it has to be set
      // before any moves are added.
      n->segmentCode = PATH_SEG_CUT;
      BsListAppendTyped(n, &g->traces);
    }
  }
  // The groups hang off the node and are reached through it, so they are freed before the node is.
  ~LeadRegion() {
    TraceFreeList(&boundaries);
    TraceProfileFreeGroups(&node->traceLists);
    TraceNestFreeAll(&node);
  }
  // Returns the traces of one group in machining order. The pointers still belong to the region.
  // The index must name an existing group that holds at least one trace, since the first trace is
  // read before any test.
  std::vector<TraceListNode_t*> Group(int index) const {
    TraceListListNode_t* g = node->traceLists;
    for (int i = 0; i < index; ++i) g = static_cast<TraceListListNode_t*>(g->next);
    std::vector<TraceListNode_t*> out;
    TraceListNode_t* n = g->traces;
    // The list is a ring: the walk ends on coming back to the first trace, not at a null link.
    do {
      out.push_back(n);
      n = TraceListNext(n);
    } while (n != g->traces);
    return out;
  }
  // The order of the codes is what the tests compare: entry moves stand before PATH_SEG_CUT and
  // exit moves after it.
  std::vector<int32_t> Codes(int index) const {
    std::vector<int32_t> out;
    for (TraceListNode_t* n : Group(index)) out.push_back(n->segmentCode);
    return out;
  }
};

// Adds entry and exit moves with direction 0 and an upper height of 100. The default clearance of
// 5.5 equals the distance between the hand-made passes and their wall, so a lead that stays level
// with the pass or moves away from the wall just meets it.
ErrorKind LeadAdd(const EntryExit_t& r, LeadRegion& region, int32_t type = kEntryExitProfile,
                  double clearance = 5.5, int32_t check = 1, int32_t compensation = 0) {
  // The flag is a fresh local set to 1, so no state passes from one call to the next.
  int32_t first = 1;
  return PathEntryExitAddMoves(1e-3, &first, type, 0, 0, compensation, check, 100.0, 0.0, &r, region.boundaries,
                               clearance, region.node);
}

// The first and last vertex follow the direction of travel, so for two joined moves LeadEnd of one
// matches LeadStart of the next.
Vec3_t LeadStart(const TraceListNode_t* n) { return TraceVertexPos(TraceFirstVertex(n->trace)); }
Vec3_t LeadEnd(const TraceListNode_t* n) { return TraceVertexPos(TraceLastVertex(n->trace)); }

// One block is mapped as several operation types, and it is changed between the calls: values set
// for an earlier case still stand in the later ones unless overwritten. Each field gets a distinct
// value where possible, so a swapped pair would show up.
TEST(PathEntryExitFromParams, MapsTheBlockByOperationType) {
  MopEngageRetract_t e{};
  e.engageType = 4;
  e.engageLength = 3.0;
  e.engageAngle = 30.0;
  e.engageRadius = 2.0;
  e.engageLiftFlag = 3;  // angled approach
  LeadWrite(&e, kMopApproachAngleAt, 45.0);
  LeadWrite(&e, kMopApproachLengthAt, 4.0);
  e.retractType = 5;
  e.retractLength = 6.0;
  e.retractAngle = 20.0;
  e.retractRadius = 1.5;
  e.retractLiftFlag = 3;
  LeadWrite(&e, kMopDepartAngleAt, 10.0);
  LeadWrite(&e, kMopDepartLengthAt, 7.0);
  e.pocketEntryType = 7;
  LeadWrite(&e, kMopPocketApproachHeightAt, 2.5);
  e.rampHeight = 1.25;
  e.rampAngle = 5.0;
  LeadWrite(&e, kMopRampLengthAt, 8.0);
  LeadWrite(&e, kMopHelixRadiusAt, 3.5);
  LeadWrite(&e, kMopEveryLevelAt, int32_t{1});
  LeadWrite(&e, kMopOverlapAt, 2.0);
  LeadWrite(&e, kMopLeadInLiftAt, 0.5);
  LeadWrite(&e, kMopLeadOutLiftAt, 0.75);
  e.entryMode = 1;
  e.exitMode = 1;
  // Snapshot for the byte comparison further down, which shows that mapping leaves the caller's
  // block unchanged.
  const MopEngageRetract_t before = e;

  EntryExit_t r{};
  ASSERT_EQ(PathEntryExitFromParams(kEntryExitProfile, &e, &r), ERR_OK);
  // The record has its own numbering: engage type 4 becomes entry kind 5, retract type 5 becomes
  // exit kind 3, and lift flag 3 becomes approach or depart kind 2.
  EXPECT_EQ(r.entryKind, 5);
  EXPECT_EQ(r.approachKind, 2);
  EXPECT_EQ(r.approachAngle, 45.0);
  EXPECT_EQ(r.approachLength, 4.0);
  EXPECT_EQ(r.leadInLength, 3.0);
  EXPECT_EQ(r.leadInAngle, 30.0);
  EXPECT_EQ(r.leadInRadius, 2.0);
  EXPECT_EQ(r.leadInLift, 0.5);
  EXPECT_EQ(r.exitKind, 3);
  EXPECT_EQ(r.leadOutLength, 6.0);
  EXPECT_EQ(r.leadOutRadius, 1.5);
  EXPECT_EQ(r.leadOutLift, 0.75);
  EXPECT_EQ(r.departKind, 2);
  EXPECT_EQ(r.departAngle, 10.0);
  EXPECT_EQ(r.departLength, 7.0);
  EXPECT_EQ(r.everyLevel, 1);
  EXPECT_EQ(r.overlap, 2.0);
  // The block holds a ramp angle of 5, but with entry mode 1 a profile does not ramp, so the angle
  // is not carried over.
  EXPECT_EQ(r.rampAngle, 0.0);
  EXPECT_EQ(std::memcmp(&before, &e, sizeof e), 0);

  EntryExit_t face{};
  // Same block, other type: the stored overlap of 2 is dropped for a face operation.
  ASSERT_EQ(PathEntryExitFromParams(kEntryExitFace, &e, &face), ERR_OK);
  EXPECT_EQ(face.overlap, 0.0);

  // Entry mode 2 turns the profile entry into a ramp. The angled approach is then left out
  // although its lift flag is still 3, and the ramp angle and height now come through.
  e.entryMode = 2;
  EntryExit_t ramp{};
  ASSERT_EQ(PathEntryExitFromParams(kEntryExitProfile, &e, &ramp), ERR_OK);
  EXPECT_EQ(ramp.entryKind, 2);
  EXPECT_EQ(ramp.approachKind, 0);
  EXPECT_EQ(ramp.rampAngle, 5.0);
  EXPECT_EQ(ramp.rampHeight, 1.25);

  EntryExit_t pocket{};
  // A pocket takes its entry from pocketEntryType, here 7 giving kind 3, and the one stored
  // approach height of 2.5 fills both approachHeight and plungeHeight.
  ASSERT_EQ(PathEntryExitFromParams(kEntryExitPocket, &e, &pocket), ERR_OK);
  EXPECT_EQ(pocket.entryKind, 3);
  EXPECT_EQ(pocket.approachKind, 1);
  EXPECT_EQ(pocket.approachHeight, 2.5);
  EXPECT_EQ(pocket.plungeHeight, 2.5);
  EXPECT_EQ(pocket.rampLength, 8.0);
  EXPECT_EQ(pocket.helixRadius, 3.5);
  EXPECT_EQ(pocket.exitKind, 0);  // retract type 5 is no pocket exit
  EXPECT_EQ(pocket.departKind, 1);

  EntryExit_t engrave{};
  // Lift flag 1 selects approach kind 1, whose height comes from engageLiftHeight. The entry mode
  // is still 2, yet engraving gets kind 5 from the engage type and no ramp, and the stored
  // every-level flag is not taken over.
  e.engageLiftFlag = 1;
  LeadWrite(&e, static_cast<size_t>(offsetof(MopEngageRetract_t, engageLiftHeight)), 9.0);
  ASSERT_EQ(PathEntryExitFromParams(kEntryExitEngrave, &e, &engrave), ERR_OK);
  EXPECT_EQ(engrave.approachKind, 1);
  EXPECT_EQ(engrave.approachHeight, 9.0);
  EXPECT_EQ(engrave.entryKind, 5);
  EXPECT_EQ(engrave.everyLevel, 0);

  // A type it does not map: the record comes back zero-filled.
  EntryExit_t other{};
  // Filled with junk first, so that the zeros checked below must have been written by the call.
  other.entryKind = 77;
  other.overlap = 3.0;
  ASSERT_EQ(PathEntryExitFromParams(1, &e, &other), ERR_OK);
  EXPECT_EQ(other.entryKind, 0);
  EXPECT_EQ(other.overlap, 0.0);
  // A null block is reported as ERR_EMPTY.
  EXPECT_EQ(PathEntryExitFromParams(35, nullptr, &other), ERR_EMPTY);
}

TEST(PathEntryExitAddMoves, RampOnlyForProfileEntryModeTwo) {
  // Outside profile of a 20 x 10 block with a tool of radius 5: the pass is
  // the wall grown by 5.5; its start is on the long side.
  const struct {
    // A drop of 1 at 5 degrees takes about 11.4 of path, well within the 104 round the pass. The
    // second angle has a sine of 0.001, about 0.057 degrees, and would need about 1000; it gets no
    // ramp, and neither does zero.
    double angle;  // degrees
    bool ramp;
  } cases[] = {{5.0, true}, {std::asin(0.001) * 180 / M_PI, false}, {0.0, false}};
  for (const auto& c : cases) {
    LeadRegion region(LeadRect(0, 0, 20, 10), {LeadRect(-5.5, -5.5, 25.5, 15.5)});
    EntryExit_t r{};
    r.entryKind = 2;
    r.rampAngle = c.angle;
    r.rampHeight = 1.0;
    ASSERT_EQ(LeadAdd(r, region), ERR_OK);
    const std::vector<int32_t> codes = region.Codes(0);
    if (c.ramp) {
      ASSERT_EQ(codes.size(), 2u) << c.angle;
      EXPECT_EQ(codes[0], PATH_SEG_RAMP_CONTOUR);
      // The ramp ends at the pass start: no link line.
      const auto g = region.Group(0);
      const Vec3_t e = LeadEnd(g[0]), s = LeadStart(g[1]);
      EXPECT_LT(std::hypot(e.x - s.x, e.y - s.y), 1e-6);
      // The drop equals rampHeight: the ramp starts 1 above the pass and ends at its level.
      EXPECT_NEAR(LeadStart(g[0]).z - e.z, 1.0, 1e-6);
    } else {
      // An angle too flat to ramp is not an error: the call returns ERR_OK and the group keeps
      // just its cut.
      EXPECT_EQ(codes, std::vector<int32_t>{PATH_SEG_CUT}) << c.angle;
    }
  }
}

// The second pass starts at the same point as the first, so the ramp made for the first group
// serves both and the second group stays a bare cut.
TEST(PathEntryExitAddMoves, TwoGroupsStartingAtOnePointGetOneRamp) {
  LeadRegion region(LeadRect(0, 0, 20, 10), {LeadRect(-5.5, -5.5, 25.5, 15.5), LeadRect(-5.5, -5.5, 25.5, 15.5)});
  EntryExit_t r{};
  r.entryKind = 2;
  r.rampAngle = 10.0;
  r.rampHeight = 2.0;
  ASSERT_EQ(LeadAdd(r, region), ERR_OK);
  EXPECT_EQ(region.Codes(0).front(), PATH_SEG_RAMP_CONTOUR);
  EXPECT_EQ(region.Codes(1), std::vector<int32_t>{PATH_SEG_CUT});
}

TEST(PathEntryExitAddMoves, LineLeadInsAndTheClearanceCheck) {
  // The pass runs along the bottom side of the block, 5.5 below it, from
  // left to right; the wall lies on its left. A lead that does not keep
  // the clearance is shortened (to a half, a quarter), then turned (along
  // the wall's normal), else dropped.
  const struct {
    // Angle 0 continues the pass backwards, so a lead of 12 starts at (-12, -5.5); angle 90 starts
    // it 12 straight below the pass start, away from the wall. A clearance of 0 turns the check
    // off: the last case keeps its full length although the obstacle lies across it.
    double angle, clearance;
    int obstacle;  // closed boundaries: 1 across the lead-in 9 from the
                   // pass start, 2 beside every way in
    bool leadIn;
    Vec3_t start;  // of the lead-in
  } cases[] = {
      {0.0, 5.5, 0, true, {-12.0, -5.5, 0}},
      {90.0, 5.5, 0, true, {0.0, -17.5, 0}},
      {0.0, 5.5, 1, true, {-3.0, -5.5, 0}},
      {0.0, 5.5, 2, false, {}},
      {0.0, 0.0, 1, true, {-12.0, -5.5, 0}},
  };
  for (const auto& c : cases) {
    LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
    if (c.obstacle == 1) {
      // Crosses the line y = -5.5 between x = -10 and -9. The full lead of 12 runs through it, the
      // half starts at x = -6, just 3 away, and the quarter starts at x = -3, 6 away, which is the
      // first to keep 5.5.
      ASSERT_EQ(TraceListAppend(LeadRect(-10, -8, -9, -3), &region.boundaries), ERR_OK);
    } else if (c.obstacle == 2) {
      // Within 5.5 of the quarter lead and of the turned one, 7 and more
      // from the pass.
      ASSERT_EQ(TraceListAppend(LeadRect(-8, -8, -7, -7), &region.boundaries), ERR_OK);
      // A lead of 12 straight down from the pass start goes by this rectangle at a distance of 4,
      // so turning does not help either. The one before it lies about 4.3 from the start of the
      // quarter lead.
      ASSERT_EQ(TraceListAppend(LeadRect(-5, -17, -4, -15), &region.boundaries), ERR_OK);
    }
    EntryExit_t r{};
    r.entryKind = 5;
    r.leadInLength = 12.0;
    r.leadInAngle = c.angle;
    r.approachKind = 1;
    r.approachHeight = 3.0;
    ASSERT_EQ(LeadAdd(r, region, kEntryExitProfile, c.clearance), ERR_OK);
    const auto g = region.Group(0);
    if (c.leadIn) {
      // The approach goes in front of the lead-in, so the tool comes down at the start of the lead
      // and not on the pass itself.
      ASSERT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_APPROACH, PATH_SEG_LEADIN, PATH_SEG_CUT}))
          << c.angle;
      const Vec3_t a = LeadStart(g[1]);
      EXPECT_NEAR(a.x, c.start.x, 1e-9);
      EXPECT_NEAR(a.y, c.start.y, 1e-9);
      EXPECT_NEAR(LeadStart(g[0]).z, 3.0, 1e-12);
      EXPECT_NEAR(LeadEnd(g[0]).x, a.x, 1e-12);
    } else {
      // The lead-in is dropped; the approach comes down onto the pass.
      ASSERT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_APPROACH, PATH_SEG_CUT}));
      EXPECT_NEAR(LeadEnd(g[0]).x, 0.0, 1e-12);
    }
  }
}

// With radius 2 the lead-in circle is centred at (0, -7.5), straight below the pass start, which
// makes the arc meet the pass in its own direction. Both lead angles stay 0 here and the arcs are
// still quarter turns.
TEST(PathEntryExitAddMoves, ArcLeadsAreTangentQuarterArcsAwayFromTheWall) {
  LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
  EntryExit_t r{};
  r.entryKind = 6;
  r.leadInRadius = 2.0;
  r.exitKind = 3;
  r.leadOutRadius = 2.0;
  r.departKind = 1;
  r.departHeight = 5.0;
  ASSERT_EQ(LeadAdd(r, region), ERR_OK);
  ASSERT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_LEADIN_ARC, PATH_SEG_CUT, PATH_SEG_LEADOUT_ARC,
                                                   PATH_SEG_DEPART}));
  const auto g = region.Group(0);
  // In: from (-2, -7.5) round to (0, -5.5); out: from (20, -5.5) to (22, -7.5).
  EXPECT_NEAR(LeadStart(g[0]).x, -2.0, 1e-9);
  EXPECT_NEAR(LeadStart(g[0]).y, -7.5, 1e-9);
  EXPECT_NEAR(LeadEnd(g[2]).x, 22.0, 1e-9);
  EXPECT_NEAR(LeadEnd(g[2]).y, -7.5, 1e-9);
  Array_t* pts = nullptr;
  // The points are taken at a chord tolerance of 1e-4, finer than the 1e-3 allowed on the radius
  // below. The array belongs to the caller and is freed after the loop.
  ASSERT_EQ(TracePolylinePoints(1e-4, g[0]->trace, &pts), ERR_OK);
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    EXPECT_NEAR(std::hypot(p.x - 0.0, p.y + 7.5), 2.0, 1e-3);
    // No point may rise above the pass line: an arc bulging to the other side would have the right
    // radius too, but would head for the wall.
    EXPECT_LE(p.y, -5.5 + 1e-9);
  }
  ArrayFree(pts);
  EXPECT_NEAR(LeadEnd(g[3]).z - LeadStart(g[3]).z, 5.0, 1e-12);
}

// The closed pass is run on past its own start by the overlap. With 2 it grows from 10 to 12 and
// ends at (2, 0), having gone over the first 2 of the bottom side again. An overlap of 11, longer
// than the pass itself, leaves it as it was, as does 0.
TEST(PathEntryExitAddMoves, OverlapExtendsAClosedLastPass) {
  const struct {
    double overlap;
    double length;  // of the pass afterwards
  } cases[] = {{2.0, 12.0}, {11.0, 10.0}, {0.0, 10.0}};
  for (const auto& c : cases) {
    // A closed 3 x 2 rectangle: length 10.
    LeadRegion region(LeadRect(-10, -10, 20, 20), {LeadRect(0, 0, 3, 2)});
    EntryExit_t r{};
    r.overlap = c.overlap;
    // Clearance 0 keeps the boundary check out of this test.
    ASSERT_EQ(LeadAdd(r, region, kEntryExitProfile, 0.0), ERR_OK);
    const auto g = region.Group(0);
    double len = 0;
    ASSERT_EQ(TraceLength(g[0]->trace, &len), ERR_OK);
    EXPECT_NEAR(len, c.length, 1e-9) << c.overlap;
    if (c.overlap == 2.0) {
      EXPECT_NEAR(LeadEnd(g[0]).x, 2.0, 1e-9);
      EXPECT_NEAR(LeadEnd(g[0]).y, 0.0, 1e-9);
    }
  }
}

// Exit kind 4 climbs at the lead-out angle, so at 0 degrees it has no rise and is not built. Kind
// 5 is built from its radius and needs no angle.
TEST(PathEntryExitAddMoves, PocketExitsRiseIntoTheRegion) {
  const struct {
    int32_t kind;
    double angle;
    bool built;
  } cases[] = {{4, 0.0, false}, {4, 30.0, true}, {5, 0.0, true}};
  for (const auto& c : cases) {
    // A pocket pass along the floor's wall (on the boundary itself).
    LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, 0, 0}, {20, 0, 0}})});
    EntryExit_t r{};
    r.exitKind = c.kind;
    r.leadOutAngle = c.angle;
    r.leadOutLength = 2.0;
    r.leadOutRadius = 1.0;
    // The pass lies on the boundary, so a lead-out starts at distance 0 from it; any positive
    // clearance would rule it out from its first point.
    ASSERT_EQ(LeadAdd(r, region, kEntryExitPocket, 0.0), ERR_OK);
    const auto codes = region.Codes(0);
    ASSERT_EQ(codes.size(), c.built ? 2u : 1u) << c.kind << " " << c.angle;
    if (!c.built) continue;
    const Vec3_t e = LeadEnd(region.Group(0)[1]);
    EXPECT_GT(e.z, 0.5);
    EXPECT_GT(e.y, 0.5);  // into the pocket, off the wall
  }
}

// Each value is spoilt alone in a fresh region, so a failure points at one field. The ramp angle
// is rejected even though entry kind 5 is a line lead-in: the values are checked whether or not
// the chosen kind uses them.
TEST(PathEntryExitAddMoves, BadValuesFailBeforeAnythingIsAppended) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf}) {
    for (int field = 0; field < 4; ++field) {
      LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
      EntryExit_t r{};
      r.entryKind = 5;
      r.leadInLength = 4.0;
      r.exitKind = 2;
      r.leadOutLength = 4.0;
      double clearance = 5.5;
      if (field == 0) r.leadInLength = bad;
      if (field == 1) r.leadOutAngle = bad;
      if (field == 2) r.rampAngle = bad;
      if (field == 3) clearance = bad;
      EXPECT_EQ(LeadAdd(r, region, kEntryExitProfile, clearance), ERR_BAD_ARG) << field;
      // The group still holds just its cut, so the check runs before the first append and a failed
      // call leaves the region as it was.
      EXPECT_EQ(region.Codes(0), std::vector<int32_t>{PATH_SEG_CUT});
    }
  }
  EntryExit_t r{};
  int32_t first = 1;
  // With type 35 a null boundary list and a null node are accepted: there is nothing to add, and
  // that counts as success.
  EXPECT_EQ(PathEntryExitAddMoves(1e-3, &first, 35, 0, 0, 0, 1, 0, 0, &r, nullptr, 1.0, nullptr), ERR_OK);
}

// Toothed outlines: a gear-like contour with teeth of random depth.
Trace_t* LeadToothed(std::mt19937& rng, int teeth) {
  std::uniform_real_distribution<double> depth(0.5, 4.0);
  std::vector<Vec3_t> pts;
  for (int i = 0; i < 2 * teeth; ++i) {
    const double a = 2 * M_PI * i / (2 * teeth);
    const double r = i % 2 == 0 ? 30.0 : 30.0 - depth(rng);
    pts.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  // Repeats the stored point instead of computing it at a full turn, where rounding would leave a
  // tiny gap in the outline.
  pts.push_back(pts.front());
  return PolylineTrace(pts);
}

// Generates the passes with the profile code, adds leads to them and measures the result against
// the wall independently of the clearance check under test.
TEST(PathEntryExitAddMoves, KeptLeadsNeverComeNearerTheWallThanTheTool) {
  std::mt19937 rng(99);
  MillSize s;
  s.diameter = 6.0;
  MToolPtr tool = MakeMill(s);
  const double allowance = 0.5, toolRadius = 3.0;
  const int cases = testsupport::JudgeCases(24);
  int kept = 0;
  for (int k = 0; k < cases; ++k) {
    const int teeth = std::uniform_int_distribution<int>(5, 16)(rng);
    Trace_t* wall = LeadToothed(rng, teeth);
    // Sampled before the region takes the wall over, as plain points, so the judge does not depend
    // on the region's traces.
    const std::vector<Vec3_t> wallPts = TraceChordPoints(1e-4, wall);
    const int side = k % 2;  // 0 outside, 1 inside
    // No hand-made passes: the two calls below fill the node's groups, first making the offset
    // passes and then linking them, and the leads need both done.
    LeadRegion region(wall, {});
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, side, 1e-3, 1e-6, allowance, 0.0, 1, nullptr, nullptr,
                                      nullptr, region.node),
              ERR_OK);
    ASSERT_EQ(TraceProfileLinkPasses(0, 0, 1.0, region.node), ERR_OK);
    EntryExit_t r{};
    // Cases 0 and 1 of each four enter by an arc, 2 and 3 by a line, while the side alternates, so
    // both entries are tried outside and inside. The line leads thus get angles of 30 and 45, with
    // lengths from 3 to 7.
    r.entryKind = k % 4 < 2 ? 6 : 5;
    r.leadInRadius = 2.0 + k % 3;
    r.leadInLength = 3.0 + k % 5;
    r.leadInAngle = 15.0 * (k % 4);
    r.exitKind = k % 3 == 0 ? 2 : 3;
    r.leadOutRadius = 2.5;
    r.leadOutLength = 4.0;
    r.leadOutAngle = 45.0;
    r.approachKind = 2;
    r.approachAngle = 30.0;
    r.approachLength = 3.0;
    r.departKind = 2;
    r.departAngle = 30.0;
    r.departLength = 3.0;
    // The leads are asked to keep 3.5, tool radius plus allowance, but are judged below against 3
    // less a small tolerance, so sampling error cannot fail a correct lead.
    ASSERT_EQ(LeadAdd(r, region, kEntryExitProfile, toolRadius + allowance), ERR_OK);
    for (TraceListNode_t* n : region.Group(0)) {
      if (n->segmentCode == PATH_SEG_CUT) continue;
      ++kept;
      for (const Vec3_t& p : TraceChordPoints(1e-3, n->trace)) {
        // The distance is taken in the plane, so a sloping approach or departure must keep off the
        // wall even where it is high above the pass.
        EXPECT_GE(PolylineDistanceXY(p, wallPts), toolRadius - 1e-3) << "case " << k << " code " << n->segmentCode;
      }
    }
  }
  // Dropping every lead would satisfy the distance test without proving anything, so more than one
  // added move per contour on average is required.
  EXPECT_GT(kept, cases);
}

}  // namespace

namespace {

// The request is stored in entryKind of the list node, not of the record. Direction 0 asks for
// left and 1 for right on the approach. A face operation or direction 2 asks for nothing there,
// yet the departure still switches compensation off; without compensation neither move carries a
// request.
TEST(PathEntryExitAddMoves, CompensationRequestsOnTheApproachAndDeparture) {
  const struct {
    int32_t type, direction, compensation;
    int32_t approachKind, departKind;
  } cases[] = {
      {kEntryExitProfile, 0, 1, ENTRY_CUTCOM_LEAD_LEFT, ENTRY_CUTCOM_OFF},
      {kEntryExitProfile, 1, 1, ENTRY_CUTCOM_LEAD_RIGHT, ENTRY_CUTCOM_OFF},
      {kEntryExitProfileCurves, 1, 1, ENTRY_CUTCOM_LEAD_RIGHT, ENTRY_CUTCOM_OFF},
      {kEntryExitFace, 0, 1, 0, ENTRY_CUTCOM_OFF},
      {kEntryExitProfile, 2, 1, 0, ENTRY_CUTCOM_OFF},
      {kEntryExitProfile, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
    EntryExit_t r{};
    r.approachKind = 1;
    r.approachHeight = 2.0;
    r.departKind = 1;
    r.departHeight = 2.0;
    int32_t first = 0;
    // Called directly because LeadAdd fixes the direction at 0.
    ASSERT_EQ(PathEntryExitAddMoves(1e-3, &first, c.type, c.direction, 0, c.compensation, 1, 100.0, 0.0, &r,
                                    region.boundaries, 5.5, region.node),
              ERR_OK);
    const auto g = region.Group(0);
    // No lead-in or lead-out is set, so the group is approach, cut, depart; the size must hold
    // before g[2] is read.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0]->segmentCode, PATH_SEG_APPROACH);
    EXPECT_EQ(g[0]->entryKind, c.approachKind) << c.type << " " << c.direction;
    EXPECT_EQ(g[2]->segmentCode, PATH_SEG_DEPART);
    EXPECT_EQ(g[2]->entryKind, c.departKind);
  }
}

// One record describes both ends, and each half must leave the other end's fields alone: the entry
// half adds no lead-out or departure, the exit half no lead-in.
TEST(PathEntryExitAddMoves, EntryAndExitHalvesAddOnlyTheirMoves) {
  EntryExit_t r{};
  r.entryKind = 5;
  r.leadInLength = 2.0;
  r.exitKind = 2;
  r.leadOutLength = 2.0;
  r.departKind = 1;
  r.departHeight = 1.0;
  {
    LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
    int32_t first = 1;
    ASSERT_EQ(PathEntryExitAddEntryMoves(1e-3, &first, kEntryExitProfile, 0, 0, 0, 1, 100.0, 0.0, &r,
                                         region.boundaries, 5.5, region.node),
              ERR_OK);
    EXPECT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_LEADIN, PATH_SEG_CUT}));
  }
  {
    LeadRegion region(LeadRect(0, 0, 20, 10), {PolylineTrace({{0, -5.5, 0}, {20, -5.5, 0}})});
    int32_t first = 1;
    ASSERT_EQ(PathEntryExitAddExitMoves(&first, kEntryExitProfile, 0, 0, 0, 1, 0.0, 0.0, &r, region.boundaries, 5.5,
                                        region.node),
              ERR_OK);
    EXPECT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_LEADOUT, PATH_SEG_DEPART}));
    // The line lead-out runs on along the pass: from (20, -5.5) to (22, -5.5).
    const Vec3_t e = LeadEnd(region.Group(0)[1]);
    EXPECT_NEAR(e.x, 22.0, 1e-12);
    EXPECT_NEAR(e.y, -5.5, 1e-12);
  }
}

// At 5 degrees a straight leg of 8 drops about 0.7, so a fall of 1 takes two legs and starts near
// 1.4. A helix turn of radius 3 is about 18.8 round and drops about 1.65, so part of a turn is
// enough.
TEST(PathEntryExitAddMoves, LinearAndHelixRampsDescendOntoThePass) {
  const struct {
    int32_t kind, code;
  } cases[] = {{3, PATH_SEG_RAMP_LINEAR}, {4, PATH_SEG_RAMP_HELIX}};
  for (const auto& c : cases) {
    // A pocket pass: a closed loop inside the pocket wall.
    LeadRegion region(LeadRect(0, 0, 40, 30), {LeadRect(5, 5, 35, 25)});
    EntryExit_t r{};
    r.entryKind = c.kind;
    r.rampAngle = 5.0;
    r.rampHeight = 1.0;
    r.rampLength = 8.0;
    r.helixRadius = 3.0;
    ASSERT_EQ(LeadAdd(r, region, kEntryExitPocket, 0.0), ERR_OK);
    const auto g = region.Group(0);
    // Not an exact count: a link line may stand between the ramp and the pass.
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g[0]->segmentCode, c.code) << c.kind;
    const Vec3_t s = LeadStart(g[0]), e = LeadEnd(g[0]);
    // From the ramp height (a zig-zag by whole legs may start higher), never
    // above the top.
    EXPECT_GE(s.z, 1.0 - 1e-6) << c.kind;
    EXPECT_LE(s.z, 100.0) << c.kind;
    EXPECT_NEAR(e.z, 0.0, 1e-9);
    const Vec3_t p = LeadStart(g.back());
    EXPECT_EQ(g.back()->segmentCode, PATH_SEG_CUT);
    // The ramp (and its link, when one is needed) ends where the pass starts.
    const Vec3_t last = LeadEnd(g[g.size() - 2]);
    EXPECT_LT(std::hypot(last.x - p.x, last.y - p.y), 1e-3);
    // Nothing leaves the pocket.
    for (TraceListNode_t* n : g) {
      for (const Vec3_t& q : TraceChordPoints(1e-3, n->trace)) {
        EXPECT_GT(q.x, 0.0);
        EXPECT_LT(q.x, 40.0);
        EXPECT_GT(q.y, 0.0);
        EXPECT_LT(q.y, 30.0);
      }
    }
  }
}

// One call on the outer node must also reach its child, and give each node's own group an approach
// and a departure.
TEST(PathEntryExitAddMovesTree, EveryRegionAndItsIslandsGetMoves) {
  // A pocket with an island: both nodes carry one pass group.
  LeadRegion region(LeadRect(0, 0, 40, 30), {LeadRect(3, 3, 37, 27)});
  Trace_t* island = LeadRect(15, 10, 25, 20);
  // The island has to run the opposite way round to the outer wall, clockwise here.
  RingReverse(island);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(island, &list), ERR_OK);
  ASSERT_EQ(TraceNestFromList(list, &region.node->children), ERR_OK);
  // As in LeadRegion, the trace now serves the nest node and must not go with the temporary list.
  list->trace = nullptr;
  TraceFreeList(&list);
  TraceNestNode_t* child = region.node->children;
  // The LeadRegion constructor fills groups of the outer node alone, so the island's group is
  // built by hand, with a pass 3 outside the island.
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  BsListAppendTyped(g, &child->traceLists);
  ASSERT_EQ(TraceListAppend(LeadRect(12, 7, 28, 23), &g->traces), ERR_OK);
  g->traces->segmentCode = PATH_SEG_CUT;
  EntryExit_t r{};
  r.approachKind = 1;
  r.approachHeight = 4.0;
  r.departKind = 1;
  r.departHeight = 4.0;
  ASSERT_EQ(PathEntryExitAddMovesTree(1e-3, kEntryExitPocket, 0, 0, 0, 1, 10.0, &r, region.boundaries, 0.0,
                                      region.node),
            ERR_OK);
  EXPECT_EQ(region.Codes(0), (std::vector<int32_t>{PATH_SEG_APPROACH, PATH_SEG_CUT, PATH_SEG_DEPART}));
  std::vector<int32_t> codes;
  // Codes() reads the outer node's groups, so the child's ring is walked here.
  TraceListNode_t* n = child->traceLists->traces;
  do {
    codes.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != child->traceLists->traces);
  EXPECT_EQ(codes, (std::vector<int32_t>{PATH_SEG_APPROACH, PATH_SEG_CUT, PATH_SEG_DEPART}));
  // The destructor hands just the outer node's groups to TraceProfileFreeGroups, so the island's
  // are freed here while the child still exists.
  TraceProfileFreeGroups(&child->traceLists);
}

}  // namespace

namespace {

// A T-slot operation written at the bytes the stored block keeps them at:
// slot height 800, slot depth 808, top and bottom allowance 176 and 184,
// stock allowance 24.
struct TSlotCase {
  const char* what;
  int32_t kind;
  double radius, flute, shoulder;
  double height, depth, topAllowance, bottomAllowance, stock;
  ErrorKind expected;
};

// The value is a double, so each call writes eight bytes at the offset; memcpy needs no typed
// field there.
void TSlotWrite(MopGlobalParams_t* g, size_t offset, double value) {
  std::memcpy(reinterpret_cast<uint8_t*>(g) + offset, &value, sizeof(double));
}

TEST(TSlotToolCheck, CutterAgainstSlotTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TSlotCase cases[] = {
      {"fits", TOOL_FACE, 10, 4, 8, 6, 5, 0.5, 0.5, 0.2, ERR_OK},
      {"flute exactly the height left", TOOL_FACE, 10, 5, 8, 6, 5, 0.5, 0.5, 0.2, ERR_OK},
      {"flute above the height left", TOOL_FACE, 10, 5.001, 8, 6, 5, 0.5, 0.5, 0.2, ERR_TSLOT_TOO_HIGH},
      {"allowances make it too high", TOOL_FACE, 10, 4, 8, 6, 5, 1.5, 0.6, 0.2, ERR_TSLOT_TOO_HIGH},
      {"overhang exactly the reach", TOOL_FACE, 10, 4, 8, 6, 6.2, 0.5, 0.5, 0.2, ERR_OK},
      {"overhang beyond the reach", TOOL_FACE, 10, 4, 8, 6, 6.3, 0.5, 0.5, 0.2, ERR_TSLOT_TOO_DEEP},
      {"stock allowance brings it in", TOOL_FACE, 10, 4, 8, 6, 7, 0.5, 0.5, 1.0, ERR_OK},
      {"flat end mill", TOOL_FLAT, 10, 4, 8, 6, 5, 0.5, 0.5, 0.2, ERR_TSLOT_TOOL_KIND},
      {"kind checked before the sizes", TOOL_BALL, 10, 50, 8, 6, 50, 0.5, 0.5, 0.2, ERR_TSLOT_TOOL_KIND},
      {"height checked before depth", TOOL_FACE, 10, 50, 8, 6, 50, 0.5, 0.5, 0.2, ERR_TSLOT_TOO_HIGH},
      {"NaN height", TOOL_FACE, 10, 4, 8, nan, 5, 0.5, 0.5, 0.2, ERR_BAD_ARG},
      {"NaN allowance", TOOL_FACE, 10, 4, 8, 6, 5, 0.5, 0.5, nan, ERR_BAD_ARG},
      {"infinite shoulder", TOOL_FACE, 10, 4, std::numeric_limits<double>::infinity(), 6, 5, 0.5, 0.5, 0.2,
       ERR_BAD_ARG},
  };
  for (const TSlotCase& c : cases) {
    // Puts the row's description into the failure message, since the checks below are the same for
    // all rows.
    SCOPED_TRACE(c.what);
    MTool_t tool{};
    tool.kind = c.kind;
    tool.radius = c.radius;
    tool.fluteLength = c.flute;
    tool.shoulderDiameter = c.shoulder;
    MopGlobalParams_t g{};
    TSlotWrite(&g, 800, c.height);
    TSlotWrite(&g, 808, c.depth);
    TSlotWrite(&g, 176, c.topAllowance);
    TSlotWrite(&g, 184, c.bottomAllowance);
    TSlotWrite(&g, 24, c.stock);
    // Snapshot showing that the check leaves the block unchanged, on success and on each kind of
    // error.
    MopGlobalParams_t before = g;
    EXPECT_EQ(Path2AxisTSlotToolCheck(&tool, &g), c.expected);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
  }
  MTool_t tool{};
  MopGlobalParams_t g{};
  // Either pointer being null is a bad argument, reported before the tool or the block is read.
  EXPECT_EQ(Path2AxisTSlotToolCheck(nullptr, &g), ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisTSlotToolCheck(&tool, nullptr), ERR_BAD_ARG);
}

}  // namespace
