// The chain engine of double contacts: tiles, end joining and extension,
// linking by normal classes.
#include "strategies/TAFScanEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/SbuffFill.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "strategies/TAFTrace.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceRegions.h"

namespace {

const char kSrc[] = "src/TAFScanEngine";

using geo::Dot;
using geo::Len;
using geo::Sub;

// Box widening off the grid, in 65ths of the spacing.
constexpr double kEngineWidenMaxX = 54.0 / 65.0;
// The two X shares add up to 65/65 and so do the two Y shares, so the box grows by exactly one
// spacing in each direction, unevenly split between its two sides.
constexpr double kEngineWidenMinX = 11.0 / 65.0;
constexpr double kEngineWidenMinY = 37.0 / 65.0;
constexpr double kEngineWidenMaxY = 28.0 / 65.0;
// Points of a cell's square and of chain ends agree within these.
constexpr double kEngineCellSlack = 1e-12;
// Near exact equality: it serves to find a chain again by a copied tool point of its end, and as
// the shortest length that still gives a direction. kEngineEndMatch is looser and serves the
// lookup of an end's record before extension.
constexpr double kEngineSamePoint = 1e-14;
constexpr double kEngineEndMatch = 1e-6;
// Linking: ends this close (in link distances, 3D) make a long chain a loop.
constexpr double kEngineLoopShare = 0.2;
constexpr double kEngineLinkFar = 10.0;
constexpr double kEngineNoDistance = 1e10;
constexpr double kEngineSearchStart = 1e21;

ErrorKind EngineCancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ERR_CANCELLED : ERR_OK;
}

// Rounding can put the dot product of two unit vectors just above 1, for which acos returns NaN;
// TafScanJoinClass passes these values straight to acos.
double EngineClampDot(const Vec3_t& a, const Vec3_t& b) { return std::clamp(Dot(a, b), -1.0, 1.0); }

Vec3_t EngineTip(const ContactPoint_t& p) { return Vec3_t{p.x, p.y, p.z}; }

// Leaves *out untouched when there is no node, so callers start from a zeroed record or test the
// result.
bool EngineChainPoint(const RingNode_t* node, ContactPoint_t* out) {
  if (node == nullptr) return false;
  TafScanPointRead(node->payload, out);
  return true;
}

bool EngineIsContactChain(const Trace_t* chain) {
  return chain != nullptr && chain->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t));
}

// Frees a list node taken out of a list, with its chain.
void EngineFreeNode(TraceListNode_t* node) {
  // Chain lists are circular. The node is linked to itself first so that TraceFreeList sees a list
  // of one and doesn't follow old links into the list the node came from.
  if (node == nullptr) return;
  node->next = node;
  node->prev = node;
  TraceFreeList(&node);
}

// Outward unit tangent (3D) of the chain's end: from the last vertex that
// differs from the end vertex to it. Zero when every vertex coincides.
Vec3_t EngineEndTangent(const Trace_t* chain) {
  RingNode_t* last = RingLastNode(chain);
  if (last == nullptr) return Vec3_t{};
  const Vec3_t e = Vec3_t{TraceNodeVertex(last)->x, TraceNodeVertex(last)->y, TraceNodeVertex(last)->z};
  // Repeated end vertices are skipped, since they give no direction: (0,0,0), (1,0,0), (1,0,0)
  // yields (1,0,0). The walk stops at the first node. For the tangent at a chain's start, callers
  // reverse the chain around this call.
  for (RingNode_t* n = RingNodePrev(last); n != last; n = RingNodePrev(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const Vec3_t d = Sub(e, Vec3_t{v->x, v->y, v->z});
    const double l = Len(d);
    if (l > kEngineSamePoint) return geo::Scale(d, 1.0 / l);
    if (n == RingFirstNode(chain)) break;
  }
  return Vec3_t{};
}


// ---- Tiles ----------------------------------------------------------------------

struct EngineWork {
  // Everything a scan allocates hangs on this struct, so the early returns of TafScanTraceChains
  // need no clean-up of their own. The context holds borrowed pointers to the arrays and the
  // projection and must not outlive them.
  Array_t* positions = nullptr;
  Array_t* contacts = nullptr;
  Array_t* records = nullptr;
  Array_t* cells = nullptr;
  ProjContext_t* projection = nullptr;
  TraceListNode_t* chains = nullptr;
  TafScanContext_t context{};
  ~EngineWork() {
    // The projection was created with positions as the array it appends to, so it is released
    // before that array.
    ProjContextFree(&projection);
    ArrayFree(positions);
    ArrayFree(contacts);
    ArrayFree(records);
    ArrayFree(cells);
    TraceFreeList(&chains);
  }
};

// Convert callback of the fill: the double contacts of the line just
// projected become its scan points.
ErrorKind EngineLineContacts(void* data, Array_t* records) {
  TafScanContext_t* context = static_cast<TafScanContext_t*>(data);
  const ErrorKind rc = TafScanFindContacts(context, records);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Refinement callbacks -----------------------------------------------------------

int32_t EngineRefineProbe(void* ctx, const Vec3_t* chordStart, const Vec3_t* chordEnd, const Vec3_t* crossStart,
                          const Vec3_t* crossEnd, void* record) {
  ContactPoint_t found{};
  const int32_t hit = TafScanProbeBetween(static_cast<TafScanContext_t*>(ctx), chordStart, chordEnd, crossStart,
                                          crossEnd, &found);
  // The record is written on a hit alone; after a miss it still holds whatever it held before, so
  // the return value has to be looked at first.
  if (hit != 0) TafScanPointWrite(&found, record);
  return hit;
}

ErrorKind EngineRefineInsert(void* ctx, Ring_t** ring, const void* record, RingNode_t* after) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ContactPoint_t p{};
  TafScanPointRead(record, &p);
  const ErrorKind rc = TafScanChainInsertPoint(ctx, *ring, &p, after);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// What the refinement's test reads: the deviation limit, the probe's half
// width and the context it probes with.
struct EngineRefineLimit {
  // TafScanTraceChains sets limit to the mean tolerance and width to half the scan spacing.
  double limit;
  double width;
  TafScanContext_t* context;
};

// Whether the tool point p lies off the chord s-e by more than the limit:
// in 3D, or in height under the chord at p's place along it (a steep chain,
// a corner's line rising to a rim, where a tool cutting along the chord
// would go deep while the 3D distance shrinks by the slope's cosine).
ErrorKind EngineOffChord(double limit, const Vec3_t& s, const Vec3_t& e, const ContactPoint_t& p, int32_t* out) {
  const ErrorKind rc = TafScanPointOffSegment(limit, &s, &e, &p, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Example: chord (0,0,0) to (1,0,10), point (0.5,0,4), limit 0.5. The 3D distance is about 0.1
  // and passes, but at t = 0.5 the chord stands at height 5, so the height difference of 1 sets
  // *out. The difference is absolute, so a point above the chord counts too.
  const double ux = e.x - s.x, uy = e.y - s.y, len2 = ux * ux + uy * uy;
  // A chord without XY length has no place along it to compare heights at, and dividing by len2
  // would fail; the 3D result then stands alone.
  if (*out == 0 && len2 > kEngineSamePoint * kEngineSamePoint) {
    const double t = std::clamp(((p.x - s.x) * ux + (p.y - s.y) * uy) / len2, 0.0, 1.0);
    if (std::fabs(p.z - (s.z + t * (e.z - s.z))) > limit) *out = 1;
  }
  return ERR_OK;
}

// The vertex b between a and c asks for a point between a and b when it
// lies off the chord a-c, or when the double contact probed across the
// middle of a-b lies off that chord: the line may bulge between two
// vertices that both lie on it.
ErrorKind EngineRefineTest(void* ctx, const void* a, const void* c, const void* b, int32_t* out) {
  // The arguments come as the two outer vertices a and c, then the middle one b.
  const EngineRefineLimit* w = static_cast<const EngineRefineLimit*>(ctx);
  ContactPoint_t pa{}, pb{}, pc{};
  TafScanPointRead(a, &pa);
  TafScanPointRead(b, &pb);
  TafScanPointRead(c, &pc);
  ErrorKind rc = EngineOffChord(w->limit, EngineTip(pa), EngineTip(pc), pb, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*out != 0) return ERR_OK;
  ContactPoint_t probed{};
  // The probe is the costly part and runs after the cheap test has found nothing. A miss leaves
  // *out at 0, so no point is asked for where no double contact was found.
  if (GbuffProbeAcross(w->width, a, b, w->context, EngineRefineProbe, &probed) == 0) return ERR_OK;
  // The probed contact is measured against a-b, the piece that would be split, while b itself was
  // measured against a-c.
  rc = EngineOffChord(w->limit, EngineTip(pa), EngineTip(pb), probed, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Chain ends in cells -----------------------------------------------------------

// Cells by their column and row.
using EngineCellIndex = std::unordered_map<int64_t, std::vector<int32_t>>;

// Column in the upper 32 bits, row in the lower ones. The row goes through uint32_t so that a
// negative row does not spread its sign into the column half: column 1, row -1 gives 0x1FFFFFFFF.
int64_t EngineCellKey(int32_t column, int32_t row) {
  return (static_cast<int64_t>(column) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(row));
}

// Records of one chain end for every cell whose square holds the point.
ErrorKind EngineCollectEnd(double spacing, const Array_t* cells, const EngineCellIndex& index, double x0, double y0,
                           int32_t count, const ContactPoint_t& end, const Vec3_t& tangent, double extension,
                           Array_t* out) {
  // The rounded-down cell is a first guess; its eight neighbours are looked at as well, because a
  // point on a shared edge belongs to the cells on both sides. With spacing 1 and x0 = 0, an end
  // at x = 2 lies in the squares of columns 1 and 2 and gets a record for both, provided both
  // cells exist.
  const int32_t c0 = static_cast<int32_t>(std::floor((end.x - x0) / spacing));
  const int32_t r0 = static_cast<int32_t>(std::floor((end.y - y0) / spacing));
  for (int32_t dc = -1; dc <= 1; ++dc) {
    for (int32_t dr = -1; dr <= 1; ++dr) {
      const auto it = index.find(EngineCellKey(c0 + dc, r0 + dr));
      if (it == index.end()) continue;
      for (const int32_t k : it->second) {
        const TafScanCell_t* cell = static_cast<const TafScanCell_t*>(ArrayAt(cells, k));
        if (end.x < cell->x - kEngineCellSlack || end.x > cell->x + spacing + kEngineCellSlack ||
            end.y < cell->y - kEngineCellSlack || end.y > cell->y + spacing + kEngineCellSlack)
          continue;
        // The record takes the cell's own ix and iy, which must be set by now, not the column and
        // row of the key. The two are counted from different origins; TafScanJoinAtCells compares
        // records with one another, so ix and iy just have to be consistent among the cells.
        TafScanChainEnd_t r{};
        r.column = cell->ix;
        r.row = cell->iy;
        r.count = count;
        r.point = EngineTip(end);
        r.tangent = tangent;
        r.normalA = end.normalA;
        r.normalB = end.normalB;
        r.extension = extension;
        const ErrorKind rc = ArrayAdd(&r, out);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

// No extension for an end without direction or with a vertical one, as neither has a way to go in
// XY. Otherwise a full spacing with chainFlag set, half a spacing without.
double EngineExtensionLength(const Vec3_t& t, double spacing, int32_t chainFlag) {
  if (Len(t) < kEngineSamePoint || std::fabs(t.z - 1.0) <= kEngineSamePoint || std::fabs(t.z + 1.0) <= kEngineSamePoint)
    return 0.0;
  return chainFlag != 0 ? spacing : spacing / 2.0;
}

ErrorKind EngineCollectEnds(double spacing, int32_t chainFlag, const Array_t* cells, const EngineCellIndex& index,
                            double x0, double y0, TraceListNode_t* chains, Array_t* out) {
  if (chains == nullptr) return ERR_OK;
  TraceListNode_t* n = chains;
  do {
    Trace_t* chain = n->trace;
    n = TraceListNext(n);
    if (!EngineIsContactChain(chain) || RingIsEmpty(chain)) continue;
    const int32_t count = RingCount(chain);
    const bool closed = TraceIsClosed(chain) != 0;
    // A closed chain has no free ends. One with a single vertex still passes, and its point is
    // recorded once because the second record below requires an open chain.
    if (closed && count > 1) continue;
    ContactPoint_t first{}, last{};
    EngineChainPoint(RingFirstNode(chain), &first);
    EngineChainPoint(RingLastNode(chain), &last);
    // EngineEndTangent looks at the last vertex alone, so the chain is turned round to get the
    // outward tangent at its start and then turned back. first and last are copies taken before,
    // so the reversal doesn't mix them up.
    RingReverse(chain);
    const Vec3_t startOut = EngineEndTangent(chain);
    RingReverse(chain);
    ErrorKind rc = EngineCollectEnd(spacing, cells, index, x0, y0, count, first, startOut,
                                    EngineExtensionLength(startOut, spacing, chainFlag), out);
    if (rc == ERR_OK && !closed) {
      const Vec3_t endOut = EngineEndTangent(chain);
      rc = EngineCollectEnd(spacing, cells, index, x0, y0, count, last, endOut,
                            EngineExtensionLength(endOut, spacing, chainFlag), out);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } while (n != chains);
  return ERR_OK;
}

// The list node whose chain ends (atEnd) or starts at the point.
TraceListNode_t* EngineChainAt(TraceListNode_t* chains, const Vec3_t& point, bool atEnd) {
  // The match within kEngineSamePoint works because the records hold copies of the vertices. Once
  // a join has buried an end inside a longer chain, the point is no longer found at a chain end
  // and the caller skips the pair.
  if (chains == nullptr) return nullptr;
  TraceListNode_t* n = chains;
  do {
    const TraceVertex_t* v = atEnd ? TraceLastVertex(n->trace) : TraceFirstVertex(n->trace);
    if (v != nullptr && geo::Dist(Vec3_t{v->x, v->y, v->z}, point) <= kEngineSamePoint) return n;
    n = TraceListNext(n);
  } while (n != chains);
  return nullptr;
}

// ---- Extension ------------------------------------------------------------------------

struct EngineExtend {
  double spacing;
  int32_t chainFlag;
  double g;
  TafScanContext_t* context;
  const Array_t* ends;
  TraceListNode_t* chains;
};

// 1 when another chain's nearest point to p (XY) lies on one of its inner
// segments, nearer than 1.5 spacings.
bool EngineNeighbourNear(const EngineExtend& w, const Trace_t* self, const Vec3_t& p) {
  TraceListNode_t* n = w.chains;
  do {
    const Trace_t* other = n->trace;
    n = TraceListNext(n);
    // Four vertices are the fewest that have an inner segment: of 0-1, 1-2 and 2-3 just 1-2
    // touches neither end. With three, both segments would fail the test below anyway.
    if (other == self || other == nullptr || RingCount(other) < 4) continue;
    Vec3_t nearest{};
    double distance = kTraceFarDistance, param = 0.0;
    TraceVertex_t* v0 = nullptr;
    TraceVertex_t* v1 = nullptr;
    RingNode_t* startNode = nullptr;
    RingNode_t* nextNode = nullptr;
    TraceNearestPointXY(&p, other, &nearest, &distance, &param, &v0, &v1, &startNode, &nextNode);
    if (startNode == nullptr || !(distance < 1.5 * w.spacing)) continue;
    if (startNode != RingFirstNode(other) && nextNode != RingLastNode(other)) return true;
  } while (n != w.chains);
  return false;
}

// Which flank a point calls A and which B can change from one position to the next, so both
// assignments are tried. Within an assignment the worse of the two dot products decides, so both
// flanks have to continue.
bool EngineNormalsContinue(const ContactPoint_t& e, const ContactPoint_t& r) {
  const double straight = std::min(Dot(e.normalA, r.normalA), Dot(e.normalB, r.normalB));
  const double crossed = std::min(Dot(r.normalB, e.normalA), Dot(e.normalB, r.normalA));
  return straight >= kTafScanExtendNormalDot || crossed >= kTafScanExtendNormalDot;
}

// Compares how far the two contacts move together with how far the tool point moves, again for the
// better assignment of A and B. With tool points 0.1 apart, a total contact movement above 1 is a
// jump, or above 2 when chainFlag is set.
bool EngineContactsJump(const ContactPoint_t& e, const ContactPoint_t& r, int32_t chainFlag) {
  const double straight = geo::Dist(e.contactB, r.contactB) + geo::Dist(e.contactA, r.contactA);
  const double crossed = geo::Dist(e.contactB, r.contactA) + geo::Dist(e.contactA, r.contactB);
  const double factor = 10.0 * (chainFlag != 0 ? 1.0 : 0.0) + 10.0;
  return std::min(straight, crossed) > factor * geo::Dist(EngineTip(e), EngineTip(r));
}

Vec3_t EngineUnitXY(const Vec3_t& v, double* length) {
  *length = geo::LenXY(v);
  // Written as a negated comparison so that a NaN length also ends in the zero vector instead of a
  // division.
  if (!(*length >= kTafScanMinLength)) return Vec3_t{};
  return Vec3_t{v.x / *length, v.y / *length, 0.0};
}

// One attempt from the chain's end: steps of s along d, probing across.
// *steps the probes made; *final set when the normals stopped matching below
// the end.
ErrorKind EngineExtendAttempt(const EngineExtend& w, Trace_t* chain, Vec3_t d, double s, double h, int32_t* steps,
                              bool* hasFinal, ContactPoint_t* final) {
  *steps = 0;
  ContactPoint_t e{};
  EngineChainPoint(RingLastNode(chain), &e);
  Vec3_t p = EngineTip(e);
  for (int32_t inserted = 0; inserted < kTafScanExtendMaxPoints;) {
    // p advances along d from its own last place and does not snap to the contact found, so the
    // steps stay even. Since d has no z, p keeps the height of the end it started from.
    p = geo::AddScaled(p, d, s);
    // n is d turned a quarter to the right: for d = (1,0) it is (0,-1), and with h = 0.1 the line
    // across runs from (0,-0.1) to (0,0.1) about p.
    const Vec3_t n{d.y, -d.x, 0.0};
    const Vec3_t a = geo::AddScaled(p, d, -h), b = geo::AddScaled(p, d, h);
    const Vec3_t start = geo::AddScaled(p, n, h), end = geo::AddScaled(p, n, -h);
    ++*steps;
    ContactPoint_t r{};
    if (TafScanProbeBetween(w.context, &a, &b, &start, &end, &r) == 0) break;
    // The end is read again because the previous round may have appended a vertex; the new contact
    // must continue from that one, not from the original end.
    EngineChainPoint(RingLastNode(chain), &e);
    if (!EngineNormalsContinue(e, r) || EngineContactsJump(e, r, w.chainFlag)) {
      // The end vertex is a position on the part: the vertex that takes the
      // chain down stands at the probed position, never at a lowered copy
      // of the end, which would lie inside the part at the end's XY. It
      // keeps the end's normals and its contacts lowered with it: the
      // probed contacts belong to the other valley met there (a corner's
      // line coming down onto the floor's edge), and with them linking
      // would join the two lines into one.
      if (e.z > r.z + kTafScanMinLength) {
        *hasFinal = true;
        *final = e;
        // The vertex is handed back rather than appended. EngineExtendEnd decides after both
        // attempts, since the second one may still lengthen the chain or replace this point.
        final->x = r.x;
        final->y = r.y;
        final->z = r.z;
        final->contactA.z -= e.z - r.z;
        final->contactB.z -= e.z - r.z;
      }
      break;
    }
    ErrorKind rc = TafScanChainInsertPoint(nullptr, chain, &r, RingLastNode(chain));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++inserted;
    double l = 0.0;
    const Vec3_t t = EngineUnitXY(EngineEndTangent(chain), &l);
    if (l < kTafScanMinLength) break;
    double m = 0.0;
    // The old direction weighs three times the new tangent, so one odd contact can't swing the
    // search round. With d = (1,0) and a tangent (0,1) the new direction is about (0.95, 0.32), a
    // turn of 18 degrees instead of 90.
    d = EngineUnitXY(geo::AddScaled(t, d, 3.0), &m);
    if (m < kTafScanMinLength) break;
  }
  return ERR_OK;
}

// Works on the last vertex alone; TafScanExtendChainEnds reverses the chain to reach the start.
// The length f comes from the end's record or a default and is walked in steps of f / 10, then if
// needed in steps of f / 5.
ErrorKind EngineExtendEnd(const EngineExtend& w, Trace_t* chain) {
  ContactPoint_t e{};
  if (!EngineChainPoint(RingLastNode(chain), &e)) return ERR_OK;
  const Vec3_t t3 = EngineEndTangent(chain);
  // A NaN tangent would give a NaN length, and the test l < kTafScanMinLength is false for NaN, so
  // such ends leave here.
  if (!std::isfinite(t3.x) || !std::isfinite(t3.y) || !std::isfinite(t3.z)) return ERR_OK;
  double l = 0.0;
  const Vec3_t d = EngineUnitXY(t3, &l);
  if (l < kTafScanMinLength) return ERR_OK;
  double f = 0.0;
  const int32_t count = ArrayCount(w.ends);
  for (int32_t k = 0; k < count; ++k) {
    const TafScanChainEnd_t* r = static_cast<const TafScanChainEnd_t*>(ArrayAt(w.ends, k));
    // An end may have several records, one per cell holding it. They carry the same tangent and
    // extension, so the first match will do.
    if (geo::Dist(r->point, EngineTip(e)) > kEngineEndMatch) continue;
    f = r->extension;
    // The root is the XY share of the unit tangent: a tangent with z = 0.8 adds 0.6 g. The max
    // guards against a z that rounding has pushed just past 1.
    if (w.g != 0.0) f += w.g * std::sqrt(std::max(0.0, 1.0 - r->tangent.z * r->tangent.z));
    break;
  }
  // Reached when the end lay in no recorded cell, or when there are no cells at all; the length is
  // then the one EngineExtensionLength gives to an end with a usable direction.
  if (f == 0.0) f = w.chainFlag != 0 ? w.spacing : w.spacing / 2.0;
  const bool neighbour = EngineNeighbourNear(w, chain, EngineTip(e));
  bool hasFinal = false;
  ContactPoint_t final{};
  int32_t steps = 0;
  double s = f / 10.0;
  ErrorKind rc = EngineExtendAttempt(w, chain, d, s, std::max(s, w.g), &steps, &hasFinal, &final);
  // A second attempt with steps twice as long follows when the first stopped before its full
  // number of probes, or when another chain's inner part is near: a longer step may get across the
  // spot that stopped the first.
  if (rc == ERR_OK && (neighbour || steps < kTafScanExtendMaxPoints)) {
    // The second attempt goes on from the chain's end as it now stands:
    // points the first attempt inserted are never stepped over backwards.
    ContactPoint_t now{};
    EngineChainPoint(RingLastNode(chain), &now);
    double m = 0.0;
    const Vec3_t d2 = EngineUnitXY(EngineEndTangent(chain), &m);
    s = f / 5.0;
    if (m >= kTafScanMinLength) rc = EngineExtendAttempt(w, chain, d2, s, std::max(s, w.g), &steps, &hasFinal, &final);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (hasFinal) {
    ContactPoint_t end{};
    EngineChainPoint(RingLastNode(chain), &end);
    // The end may have moved since final was recorded, so its height is checked again: final must
    // still lead downwards. It is also left out when the end's two normals are nearly parallel.
    if (Dot(end.normalA, end.normalB) <= kTafScanExtendNormalDot && end.z > final.z + kTafScanMinLength) {
      rc = TafScanChainInsertPoint(nullptr, chain, &final, RingLastNode(chain));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// ---- Linking --------------------------------------------------------------------------

void EngineEnds(const Trace_t* chain, ContactPoint_t* first, ContactPoint_t* last) {
  EngineChainPoint(RingFirstNode(chain), first);
  EngineChainPoint(RingLastNode(chain), last);
}

int32_t EngineSegments(const Trace_t* chain) { return chain == nullptr ? 0 : std::max(0, RingCount(chain) - 1); }

// Chains of up to three segments don't count as loops, however close their ends: they are short
// enough for that to mean nothing. For longer ones the gap must be at most a fifth of the link
// distance, so 0.3 for a link of 1.5.
bool EngineIsLoop(const Trace_t* chain, double link) {
  if (EngineSegments(chain) <= 3 || RingIsEmpty(chain)) return false;
  ContactPoint_t a{}, b{};
  EngineEnds(chain, &a, &b);
  return geo::Dist(EngineTip(a), EngineTip(b)) <= kEngineLoopShare * link;
}

// 1 when an end of the chain lies within reach (3D) of one of the ends.
bool EngineEndsWithin(const TraceVertex_t* const ends[2], const Trace_t* chain, double reach) {
  const TraceVertex_t* other[2] = {TraceFirstVertex(chain), TraceLastVertex(chain)};
  for (const TraceVertex_t* a : {ends[0], ends[1]}) {
    for (const TraceVertex_t* b : other) {
      if (a == nullptr || b == nullptr) continue;
      // Squared distances avoid a root in the innermost loop of the linking search.
      const double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
      if (dx * dx + dy * dy + dz * dz <= reach * reach) return true;
    }
  }
  return false;
}

}  // namespace

// ---- Spacing and tiles ---------------------------------------------------------

ErrorKind TafScanCheckScan(const ProjSetup_t* setup, const Sbuff_t* buf, const Box_t* box, const void* out) {
  // The set-up is tested for null before its part and tool are read. Missing inputs give
  // ERR_EMPTY, a bad box or handle ERR_BAD_ARG; a box without extent in X or Y is accepted, and
  // its z range is not looked at.
  if (setup == nullptr || buf == nullptr || setup->part == nullptr || setup->tool == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int k = 0; k < 2; ++k) {
    if (!std::isfinite(box->min[k]) || !std::isfinite(box->max[k]) || box->max[k] < box->min[k])
      return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

ErrorKind TafScanLineSpacing(const ProjSetup_t* setup, double largestSpacing, double spacingFactor,
                             double* tolerance, double* spacing) {
  const double J = (setup->insideTol + setup->outsideTol) / 2.0;
  double width = 0.0;
  const ErrorKind rc = MToolBallCutWidth(setup->tool, J, &width);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A factor that is not finite or not positive counts as 1, and a NaN largestSpacing means no
  // cap. Example: mean tolerance 0.01, width 2, factor 0.5 and cap 0.8 give min(1, 0.8) = 0.8. The
  // result never falls below the mean tolerance, so even a zero or negative cap yields a positive
  // spacing.
  double n = width * (std::isfinite(spacingFactor) && spacingFactor > 0.0 ? spacingFactor : 1.0);
  if (!std::isnan(largestSpacing)) n = std::min(n, largestSpacing);
  if (!std::isfinite(n)) n = J;
  *tolerance = J;
  *spacing = std::max(J, n);
  return ERR_OK;
}

ErrorKind TafScanTiles(double side, double spacing, int32_t* count, double* extent) {
  const double lines = std::ceil(side / spacing);
  // Stops a zero spacing or a side that is not finite before any count is derived from it.
  if (!std::isfinite(lines)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (lines <= kTafScanTileLines) {
    *count = 1;
    *extent = side;
    return ERR_OK;
  }
  // More lines than one buffer takes, so the side is cut. The extent is rounded up to whole
  // spacings so that neighbouring tiles share grid lines: a side of 10.5 in 2 tiles at spacing 1
  // gives 5.25, rounded up to 6. The last tile may therefore reach past the box.
  const double tiles = std::ceil(side / (kTafScanTileLines * spacing));
  // Tested while still a double, so the conversion to int32_t below cannot overflow.
  if (tiles > kTafScanMaxTiles) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = static_cast<int32_t>(tiles);
  *extent = std::ceil(side / tiles / spacing) * spacing;
  return ERR_OK;
}


// ---- Engine ---------------------------------------------------------------------

ErrorKind TafScanTraceChains(CProgressMonitor* monitor, double largestSpacing, double spacingFactor, Box_t* box,
                             int32_t chainFlag, double minLength, double angleLimit, int32_t linkMode,
                             ProjSetup_t* setup, Sbuff_t* buf, TraceListNode_t** out) {
  double J = 0.0, n = 0.0;
  ErrorKind rc = TafScanCheckScan(setup, buf, box, out);
  if (rc == ERR_OK) rc = TafScanLineSpacing(setup, largestSpacing, spacingFactor, &J, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double G = std::max(box->max[0] - box->min[0], box->max[1] - box->min[1]);
  // A small box gets a finer spacing so that about kTafScanMinLines lines cross its longer side,
  // though never finer than the mean tolerance.
  if (G / n < kTafScanMinLines) n = std::max(J, G / kTafScanMinLines);
  // This changes the caller's box and has to wait until n is final. The tiles and the grid indices
  // further down all start from the widened minimum corner.
  box->max[0] += kEngineWidenMaxX * n;
  box->min[0] -= kEngineWidenMinX * n;
  box->min[1] -= kEngineWidenMinY * n;
  box->max[1] += kEngineWidenMaxY * n;
  int32_t tilesX = 0, tilesY = 0;
  double S = 0.0, K = 0.0;
  rc = TafScanTiles(box->max[0] - box->min[0], n, &tilesX, &S);
  if (rc == ERR_OK) rc = TafScanTiles(box->max[1] - box->min[1], n, &tilesY, &K);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // From here on a return releases everything through the destructor of work, and *out stays
  // unwritten until the very end.
  EngineWork work;
  rc = ArrayCreate(sizeof(TposResult_t), 500, 500, &work.positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, buf, SbuffSameCellFilter, work.positions, ProjSinkAppend, nullptr,
                                           &work.projection);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(ContactPoint_t), 100, 100, &work.contacts);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(SbuffPoint_t), 100, 100, &work.records);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TafScanCell_t), 100, 100, &work.cells);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TafScanContext_t& context = work.context;
  context.tolerance = J;
  context.spacing = n;
  // Limits outside 1e-6 to 180 degrees fall back to 180. NaN needs its own test because both
  // comparisons are false for it.
  context.angleLimit = angleLimit < 1e-6 || angleLimit > 180.0 || std::isnan(angleLimit) ? 180.0 : angleLimit;
  // The same array the projection appends to, which is how the projected positions reach
  // TafScanFindContacts.
  context.positions = work.positions;
  context.projection = work.projection;
  context.contacts = work.contacts;

  // Tiles, X outer and Y inner, from the widened minimum corner.
  for (int32_t u = 0; u < tilesX; ++u) {
    for (int32_t v = 0; v < tilesY; ++v) {
      rc = EngineCancelled(monitor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Box_t tile{};
      tile.min[0] = box->min[0] + u * S;
      // A single tile ends exactly at the box; otherwise the tile ends a whole number of spacings
      // from its start.
      tile.max[0] = tilesX == 1 ? box->max[0] : tile.min[0] + S;
      tile.min[1] = box->min[1] + v * K;
      tile.max[1] = tilesY == 1 ? box->max[1] : tile.min[1] + K;
      // The one buffer is set up anew for each tile, so a tile must be filled and traced before
      // the next begins. Chains and cells outlive it because they are gathered in work.
      rc = SbuffSetup(0, setup, n, &tile, buf);
      if (rc == ERR_OK) {
        work.projection->maximumStep = n;
        if (chainFlag == 0) work.projection->toleranceOverride = J / 10.0;
        rc = SbuffFillByProjection(monitor, work.projection, work.records, buf, EngineLineContacts, &context);
      }
      if (rc == ERR_OK) rc = EngineCancelled(monitor);
      if (rc == ERR_OK) {
        rc = SbuffTraceContoursBlocked(buf, buf->colLines, buf->rowLines, &context, TafScanPairCost, nullptr,
                                       TafScanChainAppendPoint, TafScanChainJoin, work.cells, &work.chains);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (work.chains == nullptr) return ErrorFail(ERR_TAF_SCAN_NO_CHAIN, kSrc);

  // Grid indices relative to the widened box.
  const double x0 = box->min[0], y0 = box->min[1];
  // Vertices and cells of all tiles are numbered from one origin here. This must come before the
  // extension, whose joining step treats equal column and row as the same cell.
  TraceListNode_t* node = work.chains;
  do {
    for (RingNode_t* r = RingFirstNode(node->trace); r != nullptr;) {
      TraceVertex_t* vx = TraceNodeVertex(r);
      vx->auxIndex0 = static_cast<int32_t>(MathRoundNearest((vx->x - x0) / n));
      vx->auxIndex1 = static_cast<int32_t>(MathRoundNearest((vx->y - y0) / n));
      r = RingNodeNext(r);
      // The ring may close on itself, so arriving back at the first node ends the walk as well as
      // a null.
      if (r == RingFirstNode(node->trace)) break;
    }
    node = TraceListNext(node);
  } while (node != work.chains);
  for (int32_t k = 0; k < ArrayCount(work.cells); ++k) {
    TafScanCell_t* cell = static_cast<TafScanCell_t*>(ArrayAt(work.cells, k));
    cell->ix = static_cast<int32_t>(MathRoundNearest((cell->x - x0) / n));
    cell->iy = static_cast<int32_t>(MathRoundNearest((cell->y - y0) / n));
  }

  rc = EngineCancelled(monitor);
  if (rc == ERR_OK) rc = TafScanExtendChainEnds(n, chainFlag, work.cells, &context, &work.chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Gaps are closed and fragments shorter than the tolerance dropped before linking, which keeps
  // its search small. The caller's minLength is not applied yet, because short pieces may still be
  // linked into long chains.
  TraceListCloseGaps(2.0 * n, work.chains);
  rc = TraceListClean(&work.chains);
  if (rc == ERR_OK) rc = TraceListDropShort(J, &work.chains);
  if (rc == ERR_OK) rc = EngineCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // One and a half times the mean cell side: spacings of 0.4 and 0.6 give a link distance of 0.75.
  const double link = 1.5 * (buf->spacingX + buf->spacingY) / 2.0;
  // Linking compares chains pair by pair, so very long lists go without it. The drops above can
  // also empty the list, hence the null tests from here on.
  if (work.chains != nullptr && TraceListCount(work.chains) < kTafScanLinkMaxChains) {
    rc = TafScanLinkChains(monitor, linkMode, link, &work.chains);
    if (rc == ERR_OK) rc = EngineCancelled(monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (chainFlag != 0 && work.chains != nullptr) {
    rc = TraceListChain(link, &work.chains);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Linking may have brought new chain ends close together, so gaps are closed a second time, and
  // after that the real minimum length applies.
  TraceListCloseGaps(2.0 * n, work.chains);
  rc = TraceListDropShort(minLength, &work.chains);
  if (rc == ERR_OK) rc = EngineCancelled(monitor);
  if (rc == ERR_OK) rc = TafScanOrientChains(&work.chains);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.chains != nullptr) {
    EngineRefineLimit limit{J, n / 2.0, &context};
    node = work.chains;
    do {
      rc = EngineCancelled(monitor);
      if (rc == ERR_OK && EngineIsContactChain(node->trace)) {
        // Room for one packed record, sized per chain because the payload size belongs to the
        // chain. The refinement may replace the trace, so it gets the node's pointer rather than a
        // copy.
        std::vector<unsigned char> record(static_cast<size_t>(node->trace->payloadSize), 0);
        rc = GbuffContourRefineTriples(n / 2.0, &context, EngineRefineProbe, nullptr, EngineRefineInsert, &limit,
                                       EngineRefineTest, record.data(), &node->trace);
      }
      if (rc == ERR_OK) rc = EngineCancelled(monitor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      node = TraceListNext(node);
    } while (node != work.chains);
  }
  rc = TafScanOrderChains(&work.chains);
  if (rc == ERR_OK) rc = EngineCancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = work.chains;
  // The caller owns the list now; without this the destructor would free it.
  work.chains = nullptr;
  return ERR_OK;
}

ErrorKind TafScanContactChains(CProgressMonitor* monitor, ProjSetup_t* setup, double minLength, int32_t chainFlag,
                               double angleLimit, int32_t linkMode, int32_t climb, double largestSpacing, Sbuff_t* buf,
                               const TraceNestNode_t* region, TraceListNode_t** chains) {
  // A missing set-up or tool counts as nothing to do and succeeds, whereas a missing part or
  // buffer is an error.
  if (setup == nullptr || setup->tool == nullptr) return ERR_OK;
  if (setup->part == nullptr || buf == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box{};
  ErrorKind rc = ERR_OK;
  if (region != nullptr && region->boundary != nullptr) {
    TraceBox(region->boundary, &box);
  } else {
    rc = GeomGetBox(setup->part, &box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The tool centre can lie up to a radius outside the part or region while still touching it, so
  // the box grows by that much. It is a local copy, so the further widening in TafScanTraceChains
  // stays in here.
  const double radius = setup->tool->radius;
  for (int k = 0; k < 3; ++k) {
    box.min[k] -= radius;
    box.max[k] += radius;
  }
  // Results are gathered apart from the caller's list, so a failure or cancellation frees them and
  // leaves *chains as it was.
  TraceListNode_t* found = nullptr;
  Array_t* crossings = nullptr;
  if (region != nullptr) rc = TraceCrossingArrayCreate(50, 25, &crossings);
  if (rc == ERR_OK) {
    rc = TafScanTraceChains(monitor, largestSpacing, 1.0, &box, chainFlag, minLength, angleLimit, linkMode, setup,
                            buf, &found);
  }
  if (rc == ERR_OK) {
    // Only contacts the tool cannot touch (at least its probe radius above
    // the tool point, where it climbed a wall up to the rim) are brought
    // down: ten tolerances would also flatten every contact of a valley
    // whose flanks rise more than a few degrees.
    const double height =
        std::max(10.0 * std::max(setup->insideTol, setup->outsideTol), TafScanProbeRadius(setup->tool));
    rc = TafTraceClampContacts(0.0, setup->tool, height, found);
  }
  if (rc == ERR_OK) rc = EngineCancelled(monitor);
  if (rc == ERR_OK && region != nullptr) {
    rc = TraceListClipToRegion(crossings, region, &found);
    if (rc == ERR_OK) rc = EngineCancelled(monitor);
  }
  // TafScanTraceChains has oriented the chains; with climb 0 every one is turned the other way.
  // This comes after clipping, so that pieces cut by the region are turned too.
  if (rc == ERR_OK && climb == 0 && found != nullptr) {
    TraceListNode_t* n = found;
    do {
      RingReverse(n->trace);
      n = TraceListNext(n);
    } while (n != found);
  }
  if (rc == ERR_OK) rc = EngineCancelled(monitor);
  ArrayFree(crossings);
  crossings = nullptr;
  if (rc != ERR_OK) {
    TraceFreeList(&found);
    return ErrorFail(rc, kSrc);
  }
  // Appended behind whatever the caller's list already holds. Clipping may leave nothing, which is
  // still a success.
  if (found != nullptr) BsListAppendListTyped(found, chains);
  return ERR_OK;
}

// ---- End joining and extension ----------------------------------------------------

ErrorKind TafScanNormalsMatch(const Vec3_t* a1, const Vec3_t* b1, const Vec3_t* a2, const Vec3_t* b2, int32_t* out) {
  if (out == nullptr) return ERR_OK;
  *out = 0;
  if (a1 == nullptr || b1 == nullptr || a2 == nullptr || b2 == nullptr) return ERR_OK;
  // When the A normals agree, the B normals alone decide and the crossed assignment is not tried.
  // Otherwise A must match the other's B both ways round. The function always returns ERR_OK, so
  // callers read just *out.
  const double aa = EngineClampDot(*a1, *a2);
  if (aa >= kTafScanNormalsMatchDot) {
    *out = EngineClampDot(*b1, *b2) >= kTafScanNormalsMatchDot ? 1 : 0;
  } else {
    *out = EngineClampDot(*a1, *b2) >= kTafScanNormalsMatchDot && EngineClampDot(*a2, *b1) >= kTafScanNormalsMatchDot
               ? 1
               : 0;
  }
  return ERR_OK;
}

ErrorKind TafScanJoinAtCells(double distance, Array_t* ends, TraceListNode_t** chains) {
  if (ends == nullptr || chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = ArrayCount(ends);
  // After each join the search starts over, because the join changed which points are chain ends.
  // Every round uses up two records, so the loop comes to an end.
  for (bool joined = true; joined && *chains != nullptr;) {
    joined = false;
    for (int32_t i = 0; i < count && !joined; ++i) {
      TafScanChainEnd_t* p = static_cast<TafScanChainEnd_t*>(ArrayAt(ends, i));
      if (p->count < 1) continue;
      for (int32_t j = 0; j < count && !joined; ++j) {
        TafScanChainEnd_t* q = static_cast<TafScanChainEnd_t*>(ArrayAt(ends, j));
        // Records at the same point are taken as one end seen from neighbouring cells and must not
        // be paired with each other.
        if (j == i || q->count <= 0 || geo::Dist(p->point, q->point) <= kEngineSamePoint) continue;
        if (geo::DistXY(p->point, q->point) > distance || p->column != q->column || p->row != q->row) continue;
        int32_t match = 0;
        TafScanNormalsMatch(&p->normalA, &p->normalB, &q->normalA, &q->normalB, &match);
        if (match == 0) continue;
        // The joined chain shall run p then q, so p is looked for at a chain's end first and q at
        // a chain's start. Found the other way round, the chain is marked for reversal, which
        // waits until both are known to belong to different chains.
        TraceListNode_t* pn = EngineChainAt(*chains, p->point, true);
        bool reverseP = false;
        if (pn == nullptr) {
          pn = EngineChainAt(*chains, p->point, false);
          reverseP = true;
        }
        TraceListNode_t* qn = EngineChainAt(*chains, q->point, false);
        bool reverseQ = false;
        if (qn == nullptr) {
          qn = EngineChainAt(*chains, q->point, true);
          reverseQ = true;
        }
        if (pn == nullptr || qn == nullptr) continue;
        ErrorKind rc = ERR_OK;
        // Both points are ends of one chain, so it is closed by repeating its first vertex after
        // the last; reversing would change nothing.
        if (pn == qn) {
          ContactPoint_t first{};
          EngineChainPoint(RingFirstNode(pn->trace), &first);
          rc = TafScanChainInsertPoint(nullptr, pn->trace, &first, RingLastNode(pn->trace));
        } else {
          if (reverseP) RingReverse(pn->trace);
          if (reverseQ) RingReverse(qn->trace);
          rc = TafScanChainJoin(&qn->trace, &pn->trace);
          // q's node leaves the list after the join has succeeded; on a failure both nodes stay in
          // the list and keep their chains owned.
          if (rc == ERR_OK) {
            BsListRemoveTyped(qn, chains);
            EngineFreeNode(qn);
          }
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // A negative count marks both records as used, and both loops skip them from then on.
        p->count = -1;
        q->count = -1;
        joined = true;
      }
    }
  }
  return ERR_OK;
}

ErrorKind TafScanExtendChainEnds(double spacing, int32_t chainFlag, const Array_t* cells, TafScanContext_t* context,
                                 TraceListNode_t** chains) {
  if (chains == nullptr || *chains == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (context == nullptr || !(spacing > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Cells indexed by their corner's column and row on the spacing; the
  // corners sit on one grid, so ends look at the cells around their own.
  double x0 = 0.0, y0 = 0.0;
  // The origin is the first cell's corner, so columns and rows may be negative. Without cells the
  // index stays empty and no records are made; the extension then runs on default lengths.
  EngineCellIndex index;
  const int32_t cellCount = cells == nullptr ? 0 : ArrayCount(cells);
  if (cellCount > 0) {
    const TafScanCell_t* c0 = static_cast<const TafScanCell_t*>(ArrayAt(cells, 0));
    x0 = c0->x;
    y0 = c0->y;
  }
  for (int32_t k = 0; k < cellCount; ++k) {
    const TafScanCell_t* c = static_cast<const TafScanCell_t*>(ArrayAt(cells, k));
    const int32_t col = static_cast<int32_t>(MathRoundNearest((c->x - x0) / spacing));
    const int32_t row = static_cast<int32_t>(MathRoundNearest((c->y - y0) / spacing));
    index[EngineCellKey(col, row)].push_back(k);
  }
  Array_t* ends = nullptr;
  ErrorKind rc = ERR_OK;
  // The first pass records the ends and joins those sharing a cell. The second just records again,
  // since joining has removed some ends; the extension must see the ends that are left.
  for (int32_t pass = 0; pass < 2 && rc == ERR_OK; ++pass) {
    ArrayFree(ends);
    ends = nullptr;
    rc = ArrayCreate(sizeof(TafScanChainEnd_t), 100, 100, &ends);
    if (rc == ERR_OK && cellCount > 0) rc = EngineCollectEnds(spacing, chainFlag, cells, index, x0, y0, *chains, ends);
    // The diagonal of a cell, the largest XY distance two points in one square can have: about
    // 1.41 for a spacing of 1.
    if (rc == ERR_OK && pass == 0 && ArrayCount(ends) > 0) rc = TafScanJoinAtCells(std::sqrt(2.0) * spacing, ends, chains);
  }
  if (rc == ERR_OK && *chains != nullptr) {
    // Built after the joins, because these may have removed the list's head node.
    const EngineExtend w{spacing, chainFlag, context->tolerance / 10.0, context, ends, *chains};
    TraceListNode_t* n = *chains;
    do {
      Trace_t* chain = n->trace;
      n = TraceListNext(n);
      if (!EngineIsContactChain(chain) || RingIsEmpty(chain)) continue;
      if (TraceIsClosed(chain) != 0 && RingCount(chain) > 1) continue;
      rc = EngineExtendEnd(w, chain);
      // The reversal brings the start to the end for the second extension, and the one after it
      // restores the direction. Both run on a failure too, so the chain keeps its sense either
      // way.
      RingReverse(chain);
      if (rc == ERR_OK) rc = EngineExtendEnd(w, chain);
      RingReverse(chain);
      if (rc != ERR_OK) break;
    } while (n != *chains);
  }
  ArrayFree(ends);
  ends = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Linking by contact-normal classes --------------------------------------------

ErrorKind TafScanJoinClass(const Vec3_t* pA, const Vec3_t* pB, const Vec3_t* qA, const Vec3_t* qB, int32_t* flat,
                           int32_t* joinClass, double* meanZ) {
  // Finds the flank two chain ends p and q have in common and classes the join by the z of its
  // mean normal: 3 from kTafScanFlatNormalZ up, 2 at 0.1 or below, 1 in between, 0 for no join.
  // *flat gets the least class the caller may accept, and is left unwritten on the early return
  // below.
  if (pA == nullptr || pB == nullptr || qA == nullptr || qB == nullptr || flat == nullptr || joinClass == nullptr ||
      meanZ == nullptr)
    return ERR_OK;
  *joinClass = 0;
  *meanZ = 0.0;
  const double a1 = std::acos(EngineClampDot(*pA, *pB)) * 180.0 / M_PI;
  const double a2 = std::acos(EngineClampDot(*qA, *qB)) * 180.0 / M_PI;
  const double ratio = std::fabs(a1 / a2);
  // The angle between the two flanks must be similar at both ends. 60 and 80 degrees pass with a
  // ratio of 0.75; 60 and 90 fail with 0.667. Two zero angles give NaN, which the negated
  // comparison rejects as well.
  if (std::fabs(a1 - a2) > 50.0 || !(ratio >= 0.67) || ratio > 1.33) return ERR_OK;
  *flat = pA->z >= kTafScanFlatNormalZ || pB->z >= kTafScanFlatNormalZ || qA->z >= kTafScanFlatNormalZ ||
                  qB->z >= kTafScanFlatNormalZ
              ? 3
              : 1;
  double mz = 0.0, best = kTafScanFlatNormalZ;
  const Vec3_t* chosen[2] = {nullptr, nullptr};
  const Vec3_t* other[2] = {nullptr, nullptr};
  // u and v are the normals taken as the common flank, ou and ov the two left over, which are
  // checked against each other below.
  auto choose = [&](const Vec3_t* u, const Vec3_t* v, const Vec3_t* ou, const Vec3_t* ov) {
    best = Dot(*u, *v);
    const Vec3_t m = geo::Scale(geo::Add(*u, *v), 0.5);
    mz = m.z;
    chosen[0] = u;
    chosen[1] = v;
    other[0] = ou;
    other[1] = ov;
  };
  // The four pairings are tried in a fixed order, and a later one replaces an earlier one when it
  // is at least as parallel. Once the chosen pair points nearly straight up, it is kept. The two
  // pairings with pB also win when both normals are flat, whatever their dot product.
  if (Dot(*pA, *qA) >= best) choose(pA, qA, pB, qB);
  if (Dot(*pA, *qB) >= best && std::fabs(mz) < kTafScanFlatNormalZ) choose(pA, qB, pB, qA);
  const bool bothFlatA = pB->z >= kTafScanFlatNormalZ && qA->z >= kTafScanFlatNormalZ;
  if ((Dot(*pB, *qA) >= best || bothFlatA) && std::fabs(mz) < kTafScanFlatNormalZ) choose(pB, qA, pA, qB);
  const bool bothFlatB = pB->z >= kTafScanFlatNormalZ && qB->z >= kTafScanFlatNormalZ;
  if ((Dot(*pB, *qB) >= best || bothFlatB) && std::fabs(mz) < kTafScanFlatNormalZ) choose(pB, qB, pA, qA);
  if (chosen[0] == nullptr) return ERR_OK;
  Vec3_t m = geo::Add(*chosen[0], *chosen[1]);
  const double ml = Len(m);
  if (ml > kEngineSamePoint) m = geo::Scale(m, 1.0 / ml);
  // The cross product of the leftover normals is tested against the common normal m. Below a
  // length of 0.2 they are too parallel to tell anything. Example: leftovers (1,0,0) and (0,1,0)
  // with both common normals (0,0.6,0.8) give k = 0.8, under 0.9 at a z of 0.8, so there is no
  // join.
  const Vec3_t c = geo::Cross(*other[0], *other[1]);
  const double cl = Len(c);
  if (cl > 0.2) {
    const double k = std::fabs(Dot(c, m)) / cl;
    if ((k < 0.9 && mz > 0.26 && mz < 0.9) || (std::fabs(m.z) < 0.1 && k > 0.8)) return ERR_OK;
  }
  *meanZ = m.z;
  *joinClass = m.z >= kTafScanFlatNormalZ ? 3 : (m.z <= 0.1 ? 2 : 1);
  return ERR_OK;
}

ErrorKind TafScanJoinTest(const Trace_t* a, const Trace_t* b, int32_t mode, double link, int32_t* pairing,
                          double* distance, int32_t* joinClass, double* meanZ) {
  if (pairing == nullptr || distance == nullptr || joinClass == nullptr || meanZ == nullptr) return ERR_OK;
  *pairing = 0;
  *distance = kEngineNoDistance;
  *joinClass = -1;
  *meanZ = 0.0;
  if (a == nullptr || b == nullptr || RingIsEmpty(a) || RingIsEmpty(b)) return ERR_OK;
  ContactPoint_t as{}, ae{}, bs{}, be{};
  EngineEnds(a, &as, &ae);
  EngineEnds(b, &bs, &be);
  // The index is the pairing number that TafScanLinkChains acts on: 0 a's end with b's start, 1
  // end with end, 2 start with start, 3 start with end.
  const ContactPoint_t* ends[4][2] = {{&ae, &bs}, {&ae, &be}, {&as, &bs}, {&as, &be}};
  for (int32_t k = 0; k < 4; ++k) {
    const ContactPoint_t& p = *ends[k][0];
    const ContactPoint_t& q = *ends[k][1];
    const double g = geo::DistXY(EngineTip(p), EngineTip(q));
    const double h = geo::Dist(EngineTip(p), EngineTip(q));
    // Ends up to five link distances apart still pass when the gap is steep. With link 1, a gap of
    // (0.5, 0, 3) is 3.04 long but 0.5 in XY and passes; (2, 0, 2) is shorter and fails.
    if (!(h <= link || (h <= 5.0 * link && g <= link))) continue;
    int32_t cls = 0;
    double mz = 1.0;
    if (mode == 1) {
      int32_t flat = 1;
      TafScanJoinClass(&p.normalA, &p.normalB, &q.normalA, &q.normalB, &flat, &cls, &mz);
      // When one of the four normals is flat, flat is 3 and just class 3 is good enough; otherwise
      // any class from 1 up will do.
      if (cls < flat) continue;
    } else {
      TafScanNormalsMatch(&p.normalA, &p.normalB, &q.normalA, &q.normalB, &cls);
      mz = 1.0;
    }
    // A higher class beats a nearer distance; distance decides between pairings of equal class.
    if (cls > *joinClass || (cls == *joinClass && h < *distance)) {
      *pairing = k;
      *distance = h;
      *joinClass = cls;
      *meanZ = mz;
    }
  }
  if (*joinClass < 0) *pairing = 0;
  return ERR_OK;
}

ErrorKind TafScanLinkChains(CProgressMonitor* monitor, int32_t mode, double link, TraceListNode_t** chains) {
  if (chains == nullptr || *chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // In the first pass chains of up to three segments look for partners, so fragments are attached
  // first. In the second, longer chains that are not loops search as well.
  for (int32_t pass = 0; pass < 2; ++pass) {
    TraceListNode_t* searcher = *chains;
    // A chain looks at those behind it in the list, so the last one has nobody to search and ends
    // the pass; a list of one is left alone.
    while (searcher != nullptr && TraceListNext(searcher) != *chains) {
      Trace_t* own = searcher->trace;
      const bool searches = EngineSegments(own) <= 3 || (pass == 1 && !EngineIsLoop(own, link) && own != nullptr);
      if (!searches) {
        searcher = TraceListNext(searcher);
        continue;
      }
      TraceListNode_t* best = nullptr;
      int32_t bestClass = -1, bestPairing = 0;
      double bestDistance = kEngineSearchStart, bestZ = 0.0;
      const TraceVertex_t* ownEnds[2] = {TraceFirstVertex(own), TraceLastVertex(own)};
      for (TraceListNode_t* c = TraceListNext(searcher); c != *chains; c = TraceListNext(c)) {
        // No pairing is a candidate beyond 5 L: a cheap look at the raw ends
        // first keeps the quadratic search short.
        if (!EngineEndsWithin(ownEnds, c->trace, 5.0 * link) || EngineIsLoop(c->trace, link)) continue;
        int32_t pairing = 0, cls = -1;
        double h = kEngineNoDistance, mz = 0.0;
        TafScanJoinTest(own, c->trace, mode, link, &pairing, &h, &cls, &mz);
        bool better = cls > bestClass;
        // Between candidates of one class, class 1 prefers the common normal pointing higher,
        // class 2 the one pointing lower, class 3 the shorter gap. In modes other than 1 every mz
        // is 1, so the first of equals stays.
        if (cls == bestClass && cls >= 0) {
          if (cls == 1) better = mz > bestZ;
          else if (cls == 2) better = mz < bestZ;
          else if (cls == 3) better = h < bestDistance;
        }
        if (better) {
          best = c;
          bestClass = cls;
          bestPairing = pairing;
          bestDistance = h;
          bestZ = mz;
        }
      }
      if (best == nullptr || bestClass < 1 || bestDistance > kEngineLinkFar * link) {
        searcher = TraceListNext(searcher);
        continue;
      }
      ErrorKind rc = EngineCancelled(monitor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // After this the pieces run the same way: for pairings 0 and 1 the partner follows the
      // searcher's end, for 2 and 3 it comes before its start.
      if (bestPairing == 1 || bestPairing == 2) RingReverse(best->trace);
      if (bestPairing <= 1) {
        rc = TafScanChainJoin(&best->trace, &searcher->trace);
      } else {
        // Here the searcher's chain is joined onto the partner's, so the result sits in the
        // partner's node. Moving it over keeps the searcher in its place in the list, and the null
        // pointer keeps EngineFreeNode from freeing the joined chain.
        rc = TafScanChainJoin(&searcher->trace, &best->trace);
        if (rc == ERR_OK) {
          searcher->trace = best->trace;
          best->trace = nullptr;
        }
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      BsListRemoveTyped(best, chains);
      EngineFreeNode(best);
      // The chain's start has changed, so the search begins again at the head and earlier chains
      // can try it. After pairings 0 and 1 the same searcher goes on with its new end.
      if (bestPairing >= 2) searcher = *chains;
    }
  }
  return ERR_OK;
}
