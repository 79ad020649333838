/*
 * Joins the separate passes of a tool path by writing the moves that leave one pass, cross over
 * and enter the next, and adds the first entry and the last exit. Linking and transitions scan the
 * record list for a placeholder, copy its end points, recycle the records between its limits and
 * insert new ones at a cursor, from which the scan resumes. A projection context, when there is
 * one, gives the height to cross at and tells whether a path is blocked. PathOutputOperation runs
 * the whole sequence: links first, then the entry, then the exit.
 */
#include "position/PathOutputLink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "position/PathOutputClearance.h"
#include "position/PathOutputLead.h"
#include "tools/mtool.h"

namespace {

constexpr const char* kSrc = "src\\PathOutput";

// Capacity and growth of the connector's point array.
constexpr int kConnectorCapacity = 20;
// The straight-up leads of the relinking.
constexpr double kRelinkLeadAngle = 90.0;
// Points of a relinking lead closer than this are one.
constexpr double kRelinkSame = 1e-14;

// Horizontal only, so a height difference between two pass ends does not count against a direct
// link.
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
double Dist(const Vec3_t& a, const Vec3_t& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }

bool HasRecords(const ClsDocument_t* doc) { return doc != nullptr && doc->records != nullptr; }

// The four scratch arrays of one call, freed with it.
struct Scratch {
  // The pointers start null because the destructor runs even when Create fails part way.
  Array_t* positions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  ~Scratch() { PathOutputLinkArraysFree(&positions, &leadPoints, &entryLift, &exitLift); }
  ErrorKind Create() { return PathOutputLinkArraysCreate(&positions, &leadPoints, &entryLift, &exitLift); }
  // The lead arrays of an entry or exit; the context's own sink array takes
  // the probes' positions when there is a context.
  PathOutputLeadArrays_t Lead(bool exit, ProjContext_t* context, double tolerance) {
    // A context writes its projections into the sink it was created with, which may belong to a
    // caller's Scratch: PathOutputOperation binds its own array, while PathOutputLinkPasses
    // creates another set. Reading this Scratch's positions would then find nothing.
    Array_t* probe = context != nullptr && context->sinkData != nullptr ? static_cast<Array_t*>(context->sinkData)
                                                                       : positions;
    // Exit and entry share leadPoints, so one must be written to the document before the other is
    // built; their lifts are kept apart. A tolerance that is negative or not a number becomes 0,
    // which selects the tolerance table.
    return PathOutputLeadArrays_t{probe, leadPoints, exit ? exitLift : entryLift, tolerance > 0.0 ? tolerance : 0.0};
  }
};

// Owns a context for one scope. Declare it after the Scratch whose positions array is the
// context's sink: destruction runs in reverse order, so the context goes before the array it
// points to.
struct ContextDeleter {
  ProjContext_t* context = nullptr;
  ~ContextDeleter() { ProjContextFree(&context); }
};

// The radius a link must span to be direct: the cutting radius, or where
// the corner arc meets the taper line for a tapered tool.
double LinkRadius(const MTool_t* tool) { return tool->taperAngle > 0.0 ? tool->taperStartRadius : tool->radius; }

// The highest valid tool height along the link from G to E; false when the
// segment could not be set or projected.
bool HighestUnderLink(ProjContext_t* context, Vec3_t* G, Vec3_t* E, double* top) {
  auto* positions = static_cast<Array_t*>(context->sinkData);
  // Results left from an earlier query would otherwise count towards this link's height.
  if (positions == nullptr || ArrayClear(positions) != ERR_OK) return false;
  ErrorKind rc = ProjContextSetSegment(G, E, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);  // reported, the link counts as blocked
    return false;
  }
  *top = -DBL_MAX;
  // Invalid positions are skipped. When none is valid, top stays at -DBL_MAX and the result is
  // still true, so the caller sees ground lower than any pass end, not a blocked link.
  for (int32_t i = 0; i < positions->count; ++i) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    if (TposIsValid(r)) *top = std::max(*top, r->toolPosition.z);
  }
  return true;
}

// The pass's own marker that a strategy wrote after the ENGAGE marker of a
// placeholder (the last marker before the start record whose move kind is
// not a link's: RETRACT, TRANSFER, ENGAGE); -1 when there is none. It goes
// out with the placeholder and is written again after the entry, so that
// the pass keeps its kind.
int32_t PassMarkerInside(const CLSToolOp_t* retract, const CLSToolOp_t* startRecord) {
  // Walks backwards from the start record. The second test ends the walk should it come round the
  // ring of records without meeting retract.
  for (const CLSToolOp_t* r = ClsPrev(startRecord); r != retract && r != startRecord; r = ClsPrev(r)) {
    if (r->type != CLS_REC_MARKER) continue;
    const int32_t kind = ClsMoveKindFromMarker(r->marker);
    // The nearest marker alone decides: if it belongs to a link, markers further back are not
    // looked at.
    if (kind == CLS_MOVE_ENGAGE || kind == CLS_MOVE_TRANSFER || kind == CLS_MOVE_RETRACT) return -1;
    return r->marker;
  }
  return -1;
}

// The height kept above the highest point under a link.
double OffsetOf(const ProjContext_t* context, const MopClearance_t* clearance) {
  // A link offset of exactly 0 means "take it from the tolerances": 0.01 inside and -0.03 outside
  // give 0.03. Other values are used as they stand.
  const ProjSetup_t* s = context->setup;
  return clearance->linkOffset == 0.0 ? std::max(std::fabs(s->insideTol), std::fabs(s->outsideTol))
                                      : clearance->linkOffset;
}

// The leads move a link's ends off the straight line between the passes
// (sideways, or along the passes), so the move across at the link height
// runs between the leads' outer ends, not over the line the height was
// taken from. That move (the last linear move of the exit, from after the
// RETRACT marker to exitEnd, to the first of the entry, up to last) is
// projected again and both its ends raised to the offset above the
// highest point under it when that lies higher.
void RaiseAcross(ProjContext_t* context, const CLSToolOp_t* retract, CLSToolOp_t* exitEnd, CLSToolOp_t* last,
                 double offset) {
  if (exitEnd == last) return;  // the entry wrote nothing
  CLSToolOp_t* a = nullptr;
  // retract bounds the search, so moves of the pass before it can never be picked as the exit's
  // last move.
  for (CLSToolOp_t* r = exitEnd; r != retract; r = ClsPrev(r)) {
    if (ClsIsLinearType(r->type)) {
      a = r;
      break;
    }
  }
  CLSToolOp_t* b = nullptr;
  for (CLSToolOp_t* r = ClsNext(exitEnd); r != nullptr; r = ClsNext(r)) {
    if (ClsIsLinearType(r->type)) {
      b = r;
      break;
    }
    // Tested after the type check, so that last itself can still be the entry's first linear move.
    if (r == last) break;
  }
  if (a == nullptr || b == nullptr) return;
  auto* pa = static_cast<Vec3_t*>(a->payload);
  auto* pb = static_cast<Vec3_t*>(b->payload);
  if (pa->z != pb->z) return;  // not a level move across
  // Copies, because the projection takes pointers to non-const points and the records may change
  // only in the final step.
  Vec3_t from = *pa, to = *pb;
  double top = -DBL_MAX;
  if (!HighestUnderLink(context, &from, &to, &top)) return;
  // Both ends take the same height, so the move stays level: at z 10 with a top of 9.5 and an
  // offset of 1, both go to 10.5. With a top of 8 they stay at 10, as the move is never lowered.
  if (top + offset > pa->z) pa->z = pb->z = top + offset;
}

}  // namespace

// Each placeholder with a pass on both sides becomes either a direct move or an exit and an entry
// that meet at the link height h. A failure returns at once and leaves the links already written
// in the document.
ErrorKind PathOutputLinkPasses(double tolerance, const Stock_t* /*stock*/, ProjContext_t* context,
                               const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                               double clearanceZ, int32_t directAllowed, ClsDocument_t* doc) {
  if (!HasRecords(doc) || engageRetract == nullptr || clearance == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without all of these, links are not measured against the part; they run at the carried height
  // and are never direct.
  const bool projected = clearance->projectedLinks == 1 && context != nullptr && context->setup != nullptr &&
                         context->setup->tool != nullptr;
  // Used by unprojected links only: once an exit lift has raised the height, later links keep the
  // raised value.
  double carried = clearanceZ;
  CLSToolOp_t* search = nullptr;
  for (;;) {
    ClsLinkEnds_t ends{};
    CLSToolOp_t* retract = nullptr;
    CLSToolOp_t* startRecord = nullptr;
    if (ClsNextRetractEngage(doc, &ends, &search, &retract, &startRecord) == 0) return ERR_OK;
    if (ends.startRef == nullptr || ends.endRef == nullptr) continue;  // no pass on one side: left alone
    // E and F are the point and direction at which the tool leaves the earlier pass, G and H those
    // at which it meets the next. They are copied before the records between are recycled.
    Vec3_t E = ends.start, F = ends.startDirection, G = ends.end, H = ends.endDirection;
    // Must be read before the recycling below, which takes the marker out with the placeholder.
    const int32_t passMarker = PassMarkerInside(retract, startRecord);
    CLSToolOp_t* cursor = nullptr;
    rc = ClsRecycleBefore(retract, startRecord, doc, &cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    double h = carried;
    if (projected) {
      const ProjSetup_t* s = context->setup;
      const double R = LinkRadius(s->tool);
      const double S = DistXY(E, G);
      const double offset = OffsetOf(context, clearance);
      double top = -DBL_MAX;
      if (!HighestUnderLink(context, &G, &E, &top)) {
        // With no measured height the link falls back on the clearance height, or on the higher
        // pass end if that lies above it.
        h = std::max(clearanceZ, std::max(E.z, G.z));
      } else {
        // The ground must be low against both ends; a link with no valid position under it also
        // counts as low.
        const bool low = top < G.z + kPathOutputLowGround && top < E.z + kPathOutputLowGround;
        // The gap must be less than the tool's diameter: with R = 5 a gap of 8 goes direct, one of
        // 10 does not.
        if (low && directAllowed != 0 && S < 2 * R) {
          // The height change is made over the lower end, so the move across runs at the higher
          // level. From z 2 to z 5 the tool first rises to 5 above E; no move to G is written
          // here.
          if (G.z > E.z) {
            const Vec3_t across{E.x, E.y, G.z};
            rc = ClsInsertMove(CLS_MOVE_TRANSFER, &across, &TOOL_AXIS, doc, &cursor);
          } else {
            // Going down or level, the tool crosses at E's height and then plunges: from z 5 to z
            // 2 it travels at 5 until it is over G.
            const Vec3_t across{G.x, G.y, E.z};
            rc = ClsInsertMove(CLS_MOVE_TRANSFER, &across, &TOOL_AXIS, doc, &cursor);
            if (rc == ERR_OK) rc = ClsInsertMove(CLS_MOVE_PLUNGE, &G, &TOOL_AXIS, doc, &cursor);
          }
          if (rc == ERR_OK && passMarker != -1) rc = ClsInsertMarker(passMarker, doc, &cursor);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          search = cursor;
          continue;
        }
        // With E.z = 3, G.z = 5 and an offset of 0.2, low ground gives h = 5.2. Otherwise a top of
        // 8 gives 8.2 and a top of 4 gives 5, so h is never below a pass end. It may be lower than
        // clearanceZ.
        h = low ? std::max(E.z, G.z) + offset : std::max(top + offset, std::max(E.z, G.z));
      }
    }
    PathOutputLeadArrays_t exitArrays = scratch.Lead(true, context, tolerance);
    // The exit goes first because its lift may raise h, and the entry must start from that same
    // height.
    rc = PathOutputExitByKind(engageRetract, &E, &F, &h, context, nullptr, &exitArrays, &cursor, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Divides the exit's records from the entry's, so that RaiseAcross can find the move between
    // them.
    CLSToolOp_t* exitEnd = cursor;
    PathOutputLeadArrays_t entryArrays = scratch.Lead(false, context, tolerance);
    rc = PathOutputEntryByKind(engageRetract, &G, &H, &h, context, nullptr, &entryArrays, &cursor, doc);
    if (rc == ERR_OK && projected) RaiseAcross(context, retract, exitEnd, cursor, OffsetOf(context, clearance));
    // Written last, so that the records of the next pass follow the marker of their own kind and
    // not the entry's.
    if (rc == ERR_OK && passMarker != -1) rc = ClsInsertMarker(passMarker, doc, &cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!projected) carried = h;
    search = cursor;
  }
}

ErrorKind PathOutputAddEntryMoves(double tolerance, ProjContext_t* context, const int32_t* sideWord,
                                  const MopEngageRetract_t* engageRetract, double clearanceZ, ClsDocument_t* doc) {
  if (!HasRecords(doc) || engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without the motion start the entry would join no document.
  CLSToolOp_t* cursor = ClsFindMotionStart(doc);
  if (cursor == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  // The clamp runs before the start point is read, so that the entry is built on the points as
  // they stand afterwards.
  if (rc == ERR_OK) rc = ClsClampZ(clearanceZ, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t* ref = nullptr;
  Vec3_t P{}, D{};
  rc = ClsStartPointAndDirection(doc, &ref, &P, &D);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double h = clearanceZ;
  PathOutputLeadArrays_t arrays = scratch.Lead(false, context, tolerance);
  // h is a local copy here, so the caller's clearance height does not change.
  rc = PathOutputEntryByKind(engageRetract, &P, &D, &h, context, sideWord, &arrays, &cursor, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathOutputAddExitMoves(double tolerance, ProjContext_t* context, const int32_t* sideWord,
                                 const MopEngageRetract_t* engageRetract, double clearanceZ, ClsDocument_t* doc) {
  if (!HasRecords(doc) || engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  if (rc == ERR_OK) rc = ClsClampZ(clearanceZ, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t* ref = nullptr;
  Vec3_t P{}, D{};
  rc = ClsEndPointAndDirection(doc, &ref, &P, &D);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t above{P.x, P.y, clearanceZ};
  // With neither a retract lead nor a lift, one TRANSFER straight up from the last point is the
  // whole exit.
  if (engageRetract->retractType == 0 &&
      (engageRetract->retractLiftFlag != 1 || std::fabs(engageRetract->retractLiftHeight) <= kPathOutputNoLift)) {
    // Any flag but 1 is no lift, as the linking reads it.
    rc = ClsAddMove(CLS_MOVE_TRANSFER, &above, &TOOL_AXIS, doc);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // The record before the head of the ring is the last one, so the exit is inserted at the
  // document's end.
  CLSToolOp_t* cursor = ClsPrev(doc->records);
  double h = clearanceZ;
  PathOutputLeadArrays_t arrays = scratch.Lead(true, context, tolerance);
  rc = PathOutputExitByKind(engageRetract, &P, &D, &h, context, sideWord, &arrays, &cursor, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Writes the marker first and then a GOTO for each point in list order. The cursor moves on with
// every insertion, which keeps that order. An empty list is refused, so that no marker stands
// without motion.
ErrorKind PathOutputInsertTransition(const Array_t* points, CLSToolOp_t** cursor, ClsDocument_t* doc) {
  if (points == nullptr || points->count == 0 || cursor == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsInsertMarker(CLS_MK_CUT_TRANSITION, doc, cursor);
  for (int32_t i = 0; rc == ERR_OK && i < points->count; ++i)
    rc = ClsInsertGoto(static_cast<const Vec3_t*>(ArrayAt(points, i)), &TOOL_AXIS, doc, cursor);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Builds for each transition a lead out, an optional connector arc and a lead in as one point
// list, and replaces the placeholder only when that whole list is unblocked. Lead kind 0 returns
// before the document or setup is checked.
ErrorKind PathOutputAddLeadMoves(const Stock_t* /*stock*/, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                                 double clearanceZ, ClsDocument_t* doc) {
  if (engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t kind = engageRetract->transitionLeadKind;
  if (kind == 0) return ERR_OK;
  if (!HasRecords(doc) || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  Array_t* connector = nullptr;
  if (rc == ERR_OK && engageRetract->transitionConnect != 0)
    rc = ArrayCreate(sizeof(Vec3_t), kConnectorCapacity, kConnectorCapacity, &connector);
  // Holds the address of the pointer, so it sees whether the array was created; the null test
  // covers runs without a connector and a failed creation.
  struct ConnectorFree {
    Array_t** a;
    ~ConnectorFree() {
      if (*a != nullptr) ArrayFree(*a);
    }
  } connectorFree{&connector};
  ContextDeleter owned;
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, scratch.positions, ProjSinkAppend, nullptr, &owned.context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjContext_t* context = owned.context;
  // The mean of the two tolerances: 0.01 and 0.03 refine the arcs to 0.02.
  const double tolerance = (setup->insideTol + setup->outsideTol) / 2;
  // The scratch arrays serve other ends here: the lead array takes the whole path, and the lift
  // arrays take the two arcs.
  Array_t* path = scratch.leadPoints;
  Array_t* exitArc = scratch.exitLift;
  Array_t* entryArc = scratch.entryLift;
  CLSToolOp_t* search = nullptr;
  auto add = [&](const Vec3_t& p) { return ArrayAdd(&p, path); };
  auto addAll = [&](const Array_t* a, bool backwards) {
    ErrorKind r = ERR_OK;
    for (int32_t i = 0; r == ERR_OK && i < a->count; ++i)
      r = add(*static_cast<const Vec3_t*>(ArrayAt(a, backwards ? a->count - 1 - i : i)));
    return r;
  };
  for (;;) {
    ClsLinkEnds_t ends{};
    CLSToolOp_t* opening = nullptr;
    CLSToolOp_t* closing = nullptr;
    if (ClsNextTransition(doc, &ends, &search, &opening, &closing) == 0) return ERR_OK;
    // Other kinds still walk through the transitions but write nothing.
    if (kind != 1 && kind != 2) continue;
    if (ends.startRef == nullptr || ends.endRef == nullptr) continue;
    Vec3_t E = ends.start, F = ends.startDirection, G = ends.end, H = ends.endDirection;
    rc = ArrayClear(path);
    // The connector may be skipped for this transition, and points left from the one before would
    // then be added to the path.
    if (rc == ERR_OK && connector != nullptr) rc = ArrayClear(connector);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (kind == 1) {
      Vec3_t aboveX, X, aboveN, N;
      PathOutputLeadAngledLine(1, &E, &F, clearanceZ, engageRetract->transitionLeadAngle,
                               engageRetract->transitionLeadLength, &aboveX, &X);
      PathOutputLeadAngledLine(0, &G, &H, clearanceZ, engageRetract->transitionLeadAngle,
                               engageRetract->transitionLeadLength, &aboveN, &N);
      if (connector != nullptr) {
        // Both directions point from the pass outwards along the lead. If a lead was not built, X
        // equals E (or N equals G), the difference is zero and the connector gets no points.
        Vec3_t dX = Sub(X, E), dN = Sub(N, G);
        rc = PathOutputLeadConnector(tolerance, &X, &dX, &N, &dN, connector);
      }
      if (rc == ERR_OK) rc = add(E);
      if (rc == ERR_OK) rc = add(X);
      if (rc == ERR_OK && connector != nullptr) rc = addAll(connector, false);
      if (rc == ERR_OK) rc = add(N);
      if (rc == ERR_OK) rc = add(G);
    } else {
      Vec3_t above;
      rc = ArrayClear(exitArc);
      if (rc == ERR_OK) rc = ArrayClear(entryArc);
      if (rc == ERR_OK)
        rc = PathOutputLeadVerticalArc(1, tolerance, &E, &F, clearanceZ, engageRetract->transitionLeadRadius, &above,
                                       exitArc);
      if (rc == ERR_OK)
        rc = PathOutputLeadVerticalArc(0, tolerance, &G, &H, clearanceZ, engageRetract->transitionLeadRadius, &above,
                                       entryArc);
      // Two points are needed on each arc, since the last chord serves as the direction at its
      // outer end.
      if (rc == ERR_OK && connector != nullptr && exitArc->count > 1 && entryArc->count > 1) {
        const Vec3_t A = *static_cast<const Vec3_t*>(ArrayAt(exitArc, exitArc->count - 1));
        const Vec3_t A1 = *static_cast<const Vec3_t*>(ArrayAt(exitArc, exitArc->count - 2));
        const Vec3_t B = *static_cast<const Vec3_t*>(ArrayAt(entryArc, entryArc->count - 1));
        const Vec3_t B1 = *static_cast<const Vec3_t*>(ArrayAt(entryArc, entryArc->count - 2));
        Vec3_t dA = Sub(A, A1), dB = Sub(B, B1);
        rc = PathOutputLeadConnector(tolerance, &A, &dA, &B, &dB, connector);
      }
      if (rc == ERR_OK) rc = addAll(exitArc, false);
      if (rc == ERR_OK && connector != nullptr) rc = addAll(connector, false);
      // Leads are stored from the pass outwards, so the entry arc is added backwards to end at the
      // pass.
      if (rc == ERR_OK) rc = addAll(entryArc, true);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (path->count == 0) continue;
    int32_t blocked = 0;
    rc = PathOutputLinkBlocked(0, path, context, scratch.positions, &blocked);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A blocked transition keeps its placeholder untouched, because the recycling comes only after
    // this test.
    if (blocked != 0) continue;
    CLSToolOp_t* cursor = nullptr;
    rc = ClsRecycleBefore(opening, closing, doc, &cursor);
    if (rc == ERR_OK) rc = PathOutputInsertTransition(path, &cursor, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    search = cursor;
  }
}

// Replaces the records between the two points of each pair by a vertical exit from a and a
// vertical entry to b. A null context is passed on as it is, so the leads are then written without
// a collision test.
ErrorKind PathOutputRelinkPairsInContext(int32_t /*a*/, ProjContext_t* context, const MopEngageRetract_t* engageRetract,
                                         double clearanceZ, const Array_t* pairs, ClsDocument_t* doc,
                                         int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  if (!HasRecords(doc) || engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* firstMove = ClsFirstMove(doc);
  CLSToolOp_t* lastMove = ClsLastMove(doc);
  if (firstMove == nullptr || lastMove == nullptr) return ERR_OK;
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // At 90 degrees a lead is the same vertical line from any horizontal
  // direction; X gives it one so that its length counts.
  const Vec3_t along{1, 0, 0};
  int32_t index = 0;
  Vec3_t a{}, b{};
  CLSToolOp_t* A = nullptr;
  CLSToolOp_t* B = nullptr;
  while (ClsNextPair(pairs, 1, &a, &b, &A, &B, &index) == 1) {
    // Read before the recycling, so that the cutting kind in force can be restored after the new
    // entry.
    const int32_t k = ClsMoveKindAfter(doc, A == firstMove ? B : A);
    CLSToolOp_t* cursor = nullptr;
    rc = ClsRecycleBefore(A, B, doc, &cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Set as soon as records are recycled, so it reports a change even when a later insertion
    // fails.
    if (changed != nullptr) *changed = 1;
    // Nothing is cut before the first move, so a pair that starts there needs no exit.
    if (A != firstMove) {
      Vec3_t above, outer;
      // From z -5 a retract distance of 3 puts the outer end at z -2, straight above a.
      PathOutputLeadAngledLine(1, &a, &along, clearanceZ, kRelinkLeadAngle, engageRetract->retractDistance, &above,
                               &outer);
      if (Dist(above, outer) > kRelinkSame) {
        rc = ArrayClear(scratch.leadPoints);
        if (rc == ERR_OK) rc = ArrayAdd(&a, scratch.leadPoints);
        if (rc == ERR_OK) rc = ArrayAdd(&outer, scratch.leadPoints);
        if (rc == ERR_OK)
          rc = PathOutputInsertExit(0, context, engageRetract, &a, &above, scratch.leadPoints, nullptr, &cursor, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    // A pair that ends at the last move gets no entry and no marker, as no motion follows it.
    if (B != lastMove) {
      Vec3_t above, outer;
      PathOutputLeadAngledLine(0, &b, &along, clearanceZ, kRelinkLeadAngle, engageRetract->engageDistance, &above,
                               &outer);
      if (Dist(above, outer) > kRelinkSame) {
        rc = ArrayClear(scratch.leadPoints);
        if (rc == ERR_OK) rc = ArrayAdd(&b, scratch.leadPoints);
        if (rc == ERR_OK) rc = ArrayAdd(&outer, scratch.leadPoints);
        if (rc == ERR_OK)
          rc = PathOutputInsertEntry(0, context, engageRetract, &b, &above, nullptr, scratch.leadPoints, &cursor, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      // Returns from the entry's move kind to that of the pass; -1, no kind found, becomes a cut.
      rc = ClsInsertMoveKindMarker(k == -1 ? CLS_MOVE_CUT : k, doc, &cursor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind PathOutputRelinkPairs(ProjSetup_t* setup, const MopEngageRetract_t* engageRetract, double clearanceZ,
                                const Array_t* pairs, ClsDocument_t* doc, int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  if (!HasRecords(doc)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without a setup no context can be made, so the pairs are relinked without one.
  if (setup == nullptr) {
    const ErrorKind rc = PathOutputRelinkPairsInContext(0, nullptr, engageRetract, clearanceZ, pairs, doc, changed);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  ContextDeleter owned;
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, scratch.positions, ProjSinkAppend, nullptr, &owned.context);
  if (rc == ERR_OK) rc = PathOutputRelinkPairsInContext(0, owned.context, engageRetract, clearanceZ, pairs, doc, changed);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Prepares one context and one clearance height and uses them for links, entry and exit alike. Any
// failure stops the sequence, and moves already written stay in the document.
ErrorKind PathOutputOperation(const Stock_t* stock, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                              const MopClearance_t* clearance, double clearanceZ, ClsDocument_t* doc) {
  if (doc == nullptr || setup == nullptr || engageRetract == nullptr || clearance == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (doc->records == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_MOTION, kSrc);
  // Twice the sum of the tolerances: 0.01 and 0.01 give a chord tolerance of 0.04.
  const double tolerance = 2.0 * (setup->insideTol + setup->outsideTol);
  Scratch scratch;
  ErrorKind rc = scratch.Create();
  ContextDeleter owned;
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, scratch.positions, ProjSinkAppend, nullptr, &owned.context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double box[6];
  rc = ClsBox(0, doc, box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negation so that a box with its minimum above its maximum and one holding NaN
  // both count as no motion.
  if (!(box[0] <= box[3])) return ErrorFail(ERR_PATH_OUTPUT_NO_MOTION, kSrc);
  // When the path itself reaches above the clearance height, the height is moved to a margin over
  // the path's top; all three steps below then use the raised value.
  if (box[5] > clearanceZ) clearanceZ = box[5] + kPathOutputClearanceRaise * tolerance;
  rc = PathOutputLinkPasses(tolerance, stock, owned.context, engageRetract, clearance, clearanceZ, 1, doc);
  if (rc == ERR_OK) rc = PathOutputAddEntryMoves(tolerance, owned.context, nullptr, engageRetract, clearanceZ, doc);
  if (rc == ERR_OK) rc = PathOutputAddExitMoves(tolerance, owned.context, nullptr, engageRetract, clearanceZ, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
