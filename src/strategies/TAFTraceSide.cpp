// Side probe passes: both sides of a valley walked along its contact chain,
// steep sides probed across the valley, the two tip rows smoothed.
#include "strategies/TAFTraceSide.h"

#include <cmath>
#include <cstdint>

#include "base/array.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposCont.h"
#include "strategies/TAFTraceValley.h"
#include "surface/NurbsSmooth.h"
#include "trace/displayHooks.h"
#include "trace/traceWalk.h"

namespace {

// Follows a contact chain at a fixed step and builds two rows of tool tips, one for each side of
// the valley. For each walked point the contacts are moved along, both tips are computed, and tips
// on steep sides are probed towards each other before both are appended. After the walk the rows
// are smoothed separately and handed out as a two-node list. One SideWork carries the shared
// state: the projection writes into the same position array that the probe context refers to. The
// probe step can be used without the walk, and drawing the rails is independent of both.
const char kSrc[] = "src/TAFTraceSide";

bool SideFinite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What one run holds: the row the projection fills, the projection over the
// set-up, the probe context and the two sides being built.
struct SideWork {
  // The projection is created with this array as its sink, so the array has to live at least as
  // long as the projection.
  Array_t* positions = nullptr;
  ProjContext_t* projection = nullptr;
  TafScanContext_t probe{};
  Trace_t* sideA = nullptr;
  Trace_t* sideB = nullptr;
  // The projection goes before the array it was created with. A side that has passed to a list
  // must have been set to null by then, or it would be freed twice.
  ~SideWork() {
    ProjContextFree(&projection);
    ArrayFree(positions);
    RingDestroy(&sideA);
    RingDestroy(&sideB);
  }
};

// A failure part way leaves what was already made in work; its destructor releases it, so there is
// no clean-up here.
ErrorKind SideWorkStart(ProjSetup_t* setup, double distance, SideWork* work) {
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kTafSideRowCapacity, kTafSideRowGrowth, &work->positions);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, work->positions, ProjSinkAppend, nullptr, &work->projection);
  if (rc == ERR_OK) rc = TraceCreate(&work->sideA);
  if (rc == ERR_OK) rc = TraceCreate(&work->sideB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The mean of the two tolerances: 0.01 inside and 0.03 outside give 0.02. The same value later
  // controls the smoothing of both rows.
  work->probe.tolerance = (setup->insideTol + setup->outsideTol) / 2;
  work->probe.spacing = distance;
  work->probe.angleLimit = 180.0;
  // The context borrows the array and the projection; SideWork remains their owner.
  work->probe.positions = work->positions;
  work->probe.projection = work->projection;
  return ERR_OK;
}

// The tip of the set-up tool touching the contact, started from the walked
// point and raised by the allowance the tool copy was grown by.
ErrorKind SideTip(const ProjSetup_t* setup, const Vec3_t& at, const Vec3_t& contact, const Vec3_t& normal,
                  TraceVertex_t* tip) {
  Vec3_t t = at;
  const ErrorKind rc = TposContTipFromContact(setup->tool, &contact, &normal, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *tip = TraceVertex_t{};
  tip->x = t.x;
  tip->y = t.y;
  // Only the height takes the allowance: a tip at z 5.0 with an allowance of 0.3 is stored at 5.3,
  // with x and y as computed.
  tip->z = t.z + setup->tool->allowance;
  return ERR_OK;
}

// One walked point: both tips, the steep ones probed towards each other,
// appended to their sides.
ErrorKind SidePoint(SideWork* work, ProjSetup_t* setup, double distance, const ContactPoint_t& v,
                    const Vec3_t& at) {
  // Both contacts move rigidly with the walked point while the normals stay those of v. With v at
  // (0, 0, 0), the walked point at (2, 0, 0) and contact A at (0, 1, 0), the moved contact is (2,
  // 1, 0).
  Vec3_t offset = geo::Sub(at, Vec3_t{v.x, v.y, v.z});
  // Rounding noise is dropped, so that a walked point lying on its chain vertex uses the vertex's
  // contacts unchanged.
  if (geo::Len(offset) <= kTafSideSame) offset = Vec3_t{0.0, 0.0, 0.0};
  Vec3_t contactA = geo::Add(v.contactA, offset), contactB = geo::Add(v.contactB, offset);
  TraceVertex_t tipA{}, tipB{};
  ErrorKind rc = SideTip(setup, at, contactA, v.normalA, &tipA);
  if (rc == ERR_OK) rc = SideTip(setup, at, contactB, v.normalB, &tipB);
  // The segment between the moved contacts is projected as the walk always
  // did; its positions are not read.
  if (rc == ERR_OK) rc = ArrayClear(work->positions);
  if (rc == ERR_OK) rc = ProjContextSetSegment(&contactA, &contactB, work->projection);
  if (rc == ERR_OK) rc = ProjContextProject(work->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double gap = std::hypot(tipB.x - tipA.x, tipB.y - tipA.y);
  // Tips lying one above the other give no direction to probe in, and the division by gap would
  // fail; both then stay where they are.
  if (gap > kTafSideSame) {
    const Vec3_t d{(tipB.x - tipA.x) / gap, (tipB.y - tipA.y) / gap, 0.0};
    const Vec3_t back{-d.x, -d.y, 0.0};
    // The sign of z does not matter. A normal of (0.8, 0, 0.6) leaves the tip alone, while (0.96,
    // 0, 0.28) has it probed.
    if (std::fabs(v.normalA.z) < kTafSideSteepCos)
      TafTraceProbeStep(distance, &tipA, &d, &work->probe, TafTraceProbeMidpoint);
    // The direction was taken before tip A moved, so the result for B does not depend on whether A
    // was probed.
    if (std::fabs(v.normalB.z) < kTafSideSteepCos)
      TafTraceProbeStep(distance, &tipB, &back, &work->probe, TafTraceProbeMidpoint);
  }
  // Both rows grow by one vertex per walked point, so vertex k of one side faces vertex k of the
  // other until the smoothing.
  rc = TraceAddVertex(work->sideA, &tipA);
  if (rc == ERR_OK) rc = TraceAddVertex(work->sideB, &tipB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The side replaced by its smoothing when that succeeds; the smoothing's status.
ErrorKind SideSmooth(double tolerance, Trace_t** side) {
  Trace_t* smooth = nullptr;
  const ErrorKind rc = NlibSmoothTrace(tolerance, *side, &smooth);
  // A null result counts like a failure here: the walked row stays in place.
  if (rc != ERR_OK || smooth == nullptr) return rc;
  RingDestroy(side);
  *side = smooth;
  return ERR_OK;
}

}  // namespace

ErrorKind TafTraceSideProbePasses(double distance, Trace_t* chain, ProjSetup_t* setup, double step,
                                  TraceListNode_t** sides) {
  if (sides != nullptr) *sides = nullptr;
  if (chain == nullptr) return ERR_OK;
  if (setup == nullptr || setup->tool == nullptr || sides == nullptr ||
      chain->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)) || !std::isfinite(distance) ||
      !std::isfinite(step) || !(step > kTafScanMinLength))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  SideWork work;
  ErrorKind rc = SideWorkStart(setup, distance, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* node = nullptr;
  TraceVertex_t p{};
  // The walk leaves node at the chain vertex that starts the current segment, and p at the walked
  // point itself; contacts and normals come from the former.
  while (TraceStepPoint(chain, step, &node, &p) == 1) {
    ContactPoint_t v;
    TafScanPointRead(node->payload, &v);
    const Vec3_t at{p.x, p.y, p.z};
    if (!SideFinite(at)) return ErrorFail(ERR_BAD_ARG, kSrc);
    rc = SidePoint(&work, setup, distance, v, at);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const double tolerance = work.probe.tolerance;
  // Smoothing that fails does not end the run, because the walked row is still usable; the status
  // of this side is not passed on.
  SideSmooth(tolerance, &work.sideA);
  const ErrorKind smoothed = SideSmooth(tolerance, &work.sideB);
  TraceListNode_t* list = nullptr;
  rc = TraceListAppend(work.sideA, &list);
  if (rc == ERR_OK) {
    // The list owns the trace from here on. If the second append fails, the list frees side A and
    // the destructor of work frees side B.
    work.sideA = nullptr;
    rc = TraceListAppend(work.sideB, &list);
    if (rc == ERR_OK) work.sideB = nullptr;
  }
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *sides = list;
  // This may be a failure status with the list already set, so the caller has to release *sides
  // whatever is returned.
  return smoothed;
}

int32_t TafTraceProbeStep(double distance, TraceVertex_t* vertex, const Vec3_t* direction, TafScanContext_t* context,
                          TafTraceProbeFn probe) {
  if (vertex == nullptr || direction == nullptr || context == nullptr || probe == nullptr) return 0;
  const Vec3_t start{vertex->x, vertex->y, vertex->z};
  // The direction is not normalized here, so its length scales the probe: from (0, 0, 5) along (1,
  // 0, 0) by 2 the end is (2, 0, 5).
  const Vec3_t end = geo::AddScaled(start, *direction, distance);
  // Stored before the call because the level-crossing probe takes its level from this last
  // segment.
  context->linkStart = start;
  context->linkEnd = end;
  // The probe writes to a separate vertex, so the caller's vertex is unchanged when the answer is
  // 0.
  TraceVertex_t found{};
  const int32_t answer = probe(context, &start, &end, &found);
  if (answer != 0) {
    vertex->x = found.x;
    vertex->y = found.y;
    vertex->z = found.z;
    vertex->auxIndex0 = 0;
    vertex->auxIndex1 = 0;
  }
  return answer;
}

int32_t TafTraceProbeMidpoint(TafScanContext_t* context, const Vec3_t* start, const Vec3_t* end,
                              TraceVertex_t* result) {
  if (context == nullptr || start == nullptr || end == nullptr || result == nullptr) return 0;
  if (TafTraceLevelCrossing(context, start, end, result) != 0) return 1;
  // Without a crossing the tip moves half the probe distance: (0, 0, 5) and (2, 0, 5) give (1, 0,
  // 5). Anything the crossing test left in x, y and z is overwritten.
  result->x = (start->x + end->x) / 2;
  result->y = (start->y + end->y) / 2;
  result->z = (start->z + end->z) / 2;
  return 1;
}

void DisplayTafTraceRails(const Trace_t* chain) {
  if (chain == nullptr || chain->nodes == nullptr ||
      chain->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return;
  const RingNode_t* n = chain->nodes;
  const RingNode_t* last = RingLastNode(chain);
  // Stopping at the last node leaves out the line back to the first, which the ring would
  // otherwise give; a chain of one vertex draws nothing.
  while (n != last) {
    const RingNode_t* next = RingNodeNext(n);
    ContactPoint_t a, b;
    TafScanPointRead(n->payload, &a);
    TafScanPointRead(next->payload, &b);
    const double a0[3] = {a.contactA.x, a.contactA.y, a.contactA.z}, a1[3] = {b.contactA.x, b.contactA.y, b.contactA.z};
    const double b0[3] = {a.contactB.x, a.contactB.y, a.contactB.z}, b1[3] = {b.contactB.x, b.contactB.y, b.contactB.z};
    DisplayLine(a0, a1);
    DisplayLine(b0, b1);
    n = next;
  }
}
