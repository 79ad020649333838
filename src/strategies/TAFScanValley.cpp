// Valley traces rebuilt for a smaller tool between marked vertices.
#include "strategies/TAFScanValley.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "base/array.h"
#include "base/geomath.h"
#include "base/Ray.h"
#include "base/ring.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposCont.h"
#include "trace/traceClosest.h"

namespace {

const char kSrc[] = "src/TAFScanValley";

// XY lengths up to this give no direction, and a tip this close to the construction point counts
// as lying on it.
constexpr double kValleyDirMin = 1e-6;
// Slack in height for the level probe: a path that stops this short of the level still counts as
// touching it.
constexpr double kValleyLevelGap = 1e-6;
constexpr double kValleyFlatPair = 2e-6;
constexpr double kValleyFlatCentre = 1e-4;
constexpr double kValleyParamSlack = 1e-6;

ContactPoint_t ValleyRecord(const RingNode_t* n) {
  ContactPoint_t p;
  TafScanPointRead(n->payload, &p);
  return p;
}

Vec3_t ValleyTool(const ContactPoint_t& p) { return Vec3_t{p.x, p.y, p.z}; }

Vec3_t ValleyMean(const Vec3_t& a, const Vec3_t& b) { return geo::AddScaled(a, geo::Sub(b, a), 0.5); }

// The unit XY direction from a to b; zero when not longer than kValleyDirMin.
Vec3_t ValleyDirXY(const Vec3_t& a, const Vec3_t& b, bool* ok) {
  const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
  *ok = l > kValleyDirMin;
  return *ok ? Vec3_t{dx / l, dy / l, 0.0} : Vec3_t{0.0, 0.0, 0.0};
}

// The reference tool's tip touching the record's contact A.
ErrorKind ValleyRefTip(const MTool_t* reference, const ContactPoint_t& p, Vec3_t* tip) {
  *tip = ValleyTool(p);
  const ErrorKind rc = TposContTipFromContact(reference, &p.contactA, &p.normalA, tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

const TposResult_t* ValleyAt(const Array_t* a, int i) { return static_cast<const TposResult_t*>(ArrayAt(a, i)); }

bool ValleyValid(const TposResult_t* r) { return TafScanPositionUsable(r) != 0; }

// Fills context->positions with the row of positions under one probe. The array is cleared first
// because the projection appends to it; otherwise an earlier probe's positions would be searched
// again. Both probe functions read their row from there, so a row lasts only until the next
// projection.
ErrorKind ValleyProject(TafScanContext_t* context, const Vec3_t& start, const Vec3_t& end) {
  Vec3_t a = start, b = end;
  ErrorKind rc = ArrayClear(context->positions);
  if (rc == ERR_OK) rc = ProjContextSetSegment(&a, &b, context->projection);
  if (rc == ERR_OK) rc = ProjContextProject(context->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// out's tool point and normal A from tip and normal, contact A from the new tool.
bool ValleyFill(const MTool_t* tool, const Vec3_t& tip, Vec3_t normal, ContactPoint_t* out) {
  // Normals mixed between two positions come out shorter than unit: halfway between two
  // perpendicular ones the length is about 0.71. They are scaled back before the contact is
  // computed.
  const double l = geo::Len(normal);
  // Written so that a NaN length is refused too. Both refusals come before the first write, so out
  // is unchanged when false is returned.
  if (!(l > 0.0)) return false;
  normal = geo::Scale(normal, 1.0 / l);
  Vec3_t contact{};
  if (TposContContactFromTip(tool, &tip, &normal, &contact) != ERR_OK) return false;
  out->x = tip.x;
  out->y = tip.y;
  out->z = tip.z;
  out->normalA = normal;
  out->contactA = contact;
  return true;
}

// The state of one marked stretch.
struct ValleyStretch {
  bool marked = false;  // the pair before was marked
  bool haveFree = false;
  Vec3_t lastFree{};
  // Construction point and entry direction in XY. f is zero when no pair without both marks came
  // before the stretch.
  Vec3_t P{}, f{};
  // W stays the reference tool's probe radius and sets the length of the probes; w starts equal to
  // it, grows from pair to pair and is the sphere radius of the level probe.
  double W = 0.0, w = 0.0;
  // Nonzero asks for the level probe; that probe clears it when its level misses the row's
  // heights.
  int32_t level = 0;
};

struct ValleyWalk {
  TafScanContext_t* context;
  const MTool_t* reference;
  const MTool_t* tool;
  int32_t mark;
  double limit;
  Trace_t* trace;
  // Counts probed and projected points alike, for the cap of kTafValleyMaxInsertions over the
  // whole trace.
  int32_t inserted = 0;
};

// The tip of the vertex after t (the one after that when it coincides with P).
ErrorKind ValleyNextTip(const ValleyWalk& walk, RingNode_t* t, const Vec3_t& P, bool* have, Vec3_t* tip) {
  *have = false;
  const RingNode_t* last = RingLastNode(walk.trace);
  RingNode_t* u = t;
  // Two steps at most, and the second tip is handed out even if it coincides with P as well;
  // callers must therefore still test the length of the direction they form from it.
  for (int k = 0; k < 2; ++k) {
    // An open trace has nothing after its last vertex, so *have stays as the steps so far left it.
    // A closed one goes on round the ring.
    if (u == last && TraceIsClosed(walk.trace) == 0) return ERR_OK;
    u = RingNodeNext(u);
    const ErrorKind rc = ValleyRefTip(walk.reference, ValleyRecord(u), tip);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *have = true;
    if (geo::Dist(*tip, P) > kValleyDirMin) return ERR_OK;
  }
  return ERR_OK;
}

// The first marked pair of a stretch: construction point, entry direction,
// radius; *endOfValley when the pair closes a valley end.
ErrorKind ValleyStart(const ValleyWalk& walk, const ContactPoint_t& s, const ContactPoint_t& t, RingNode_t* tNode,
                      ValleyStretch* st, bool* endOfValley) {
  st->W = TafScanProbeRadius(walk.reference);
  st->w = st->W;
  st->level = 0;
  Vec3_t Ts{}, Tt{};
  ErrorKind rc = ValleyRefTip(walk.reference, s, &Ts);
  if (rc == ERR_OK) rc = ValleyRefTip(walk.reference, t, &Tt);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  st->P = ValleyMean(Ts, Tt);
  bool ok = false;
  st->f = st->haveFree ? ValleyDirXY(st->lastFree, st->P, &ok) : Vec3_t{0.0, 0.0, 0.0};
  // Too short for a unit direction, the raw difference is kept, so f may be far shorter than 1 or
  // zero. The turn test below then fails, and a probe that would need a zero f is not run.
  if (!ok && st->haveFree) st->f = Vec3_t{st->P.x - st->lastFree.x, st->P.y - st->lastFree.y, 0.0};
  bool have = false;
  Vec3_t next{};
  rc = ValleyNextTip(walk, tNode, st->P, &have, &next);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The ends of one chain's side traces carry its serial number (above 0).
  const bool sameSource = s.normalB.x > 0.0 && s.normalB.x == t.normalB.x;
  bool turns = false;
  if (have) {
    bool okNext = false;
    const Vec3_t g = ValleyDirXY(st->P, next, &okNext);
    // A dot product below -0.95 means the path turns back by more than about 162 degrees against
    // the entry direction.
    turns = okNext && geo::Dot(g, st->f) < kTafValleyTurnBack;
  }
  *endOfValley = sameSource || turns;
  if (!*endOfValley) return ERR_OK;
  const Vec3_t a = ValleyTool(s), b = ValleyTool(t);
  // q is the XY perpendicular of the pair, turned to the side f points to. It stays zero when the
  // two tool points coincide in XY.
  Vec3_t q{-(b.y - a.y), b.x - a.x, 0.0};
  const double ql = std::hypot(q.x, q.y);
  if (ql > 0.0) q = geo::Scale(q, 1.0 / ql);
  if (geo::Dot(q, st->f) < 0.0) q = geo::Scale(q, -1.0);
  const Vec3_t origin{(a.x + b.x) / 2, (a.y + b.y) / 2, std::max(a.z, b.z)};
  // The sphere of radius w stands on P: its lowest point is P, its centre w above.
  const Vec3_t centre{st->P.x, st->P.y, st->P.z + st->w};
  double t1 = 0.0, t2 = 0.0;
  Vec3_t x1{}, x2{};
  if (ql > 0.0 && RaySphereHit(&origin, &q, &centre, st->w, &t1, &t2, &x1, &x2) == 2) {
    // The crossing farther along the side direction, into the valley end.
    st->P = t1 >= t2 ? x1 : x2;
    // The radius grows by half the chord cut from the sphere: with w = 2 and crossings 3 apart it
    // becomes 3.5.
    st->w += geo::Dist(x1, x2) / 2;
  } else {
    // Without two crossings P is set one radius behind the middle of the tool points, against q;
    // with q zero it is the middle itself.
    st->P = geo::AddScaled(ValleyMean(a, b), q, -st->w);
  }
  return ERR_OK;
}

// The probed point of a pair, when one is found.
ErrorKind ValleyProbePair(const ValleyWalk& walk, const ContactPoint_t& s, const ContactPoint_t& t,
                          ValleyStretch* st, bool endOfValley, RingNode_t* tNode, bool* found, ContactPoint_t* out) {
  *found = false;
  const Vec3_t a = ValleyTool(s), b = ValleyTool(t);
  bool okS = false, okT = false;
  const Vec3_t ds = ValleyDirXY(st->P, a, &okS), dt = ValleyDirXY(st->P, b, &okT);
  // The clamp keeps acos from returning NaN when rounding pushes the dot product past 1. If either
  // tool point lies over P in XY the angle counts as 0 and no probe runs.
  const double angle = okS && okT ? std::acos(std::clamp(geo::Dot(ds, dt), -1.0, 1.0)) * 180.0 / M_PI : 0.0;
  if (!(okS && okT) || angle <= kTafValleyProbeAngle) return ERR_OK;
  bool okG = true;
  // Near 180 degrees the middle of the pair falls almost onto P and gives no dependable direction,
  // so the entry direction is used instead.
  Vec3_t g = angle > kTafValleyEntryAngle ? st->f : ValleyDirXY(st->P, ValleyMean(a, b), &okG);
  if (!okG || std::hypot(g.x, g.y) <= 0.0) return ERR_OK;
  // For a unit g and W = 5 the probe starts 0.6 behind P and is 10 long, ending 9.4 beyond P. The
  // ungrown W is used, so later pairs of the stretch get probes of the same length.
  const Vec3_t start = geo::AddScaled(st->P, g, -kTafValleyProbeBack * st->W);
  const Vec3_t end = geo::AddScaled(start, g, kTafValleyProbeReach * st->W);
  if (!endOfValley) {
    // Pairs that do not close a valley end begin with the level probe each time, even if the probe
    // before cleared the flag.
    st->level = 1;
  } else {
    bool have = false;
    Vec3_t next{};
    const ErrorKind rc = ValleyNextTip(walk, tNode, st->P, &have, &next);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t up = geo::Sub(next, st->P);
    const double l = geo::Len(up);
    // A ratio of 0.8 is a slope of about 53 degrees; the absolute value lets a steep descent count
    // as well.
    if (have && l > 0.0 && std::fabs(up.z / l) > kTafValleySteepClimb) st->level = 1;
  }
  // The probes write only tool point, contact A and normal A; the other fields come from s.
  ContactPoint_t r = s;
  if (st->level != 0) {
    // Three outcomes: no point ends the attempt, a point with the level still set is the result,
    // and a point found after the level was cleared is dropped in favour of the nearest probe.
    if (TafScanValleyProbeLevel(walk.context, &st->level, &s, &t, &start, &end, &st->P, st->w, walk.tool, &r) == 0)
      return ERR_OK;
    if (st->level != 0) {
      *out = r;
      *found = true;
      return ERR_OK;
    }
  }
  // Restored because the level probe may have written into r.
  r = s;
  if (TafScanValleyProbeNearest(walk.context, &s, &t, &start, &end, walk.tool, &r) == 0) return ERR_OK;
  *out = r;
  *found = true;
  return ERR_OK;
}

}  // namespace

ErrorKind TafScanValleyChains(ProjSetup_t* setup, const MTool_t* reference, const MTool_t* tool, int32_t mark,
                              double limit, TraceListNode_t* traces) {
  if (traces == nullptr) return ERR_OK;
  if (setup == nullptr || setup->tool == nullptr || reference == nullptr || tool == nullptr ||
      !std::isfinite(limit) || !(limit > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double J = (setup->insideTol + setup->outsideTol) / 2;
  Array_t* positions = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), 500, 500, &positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjContext_t* projection = nullptr;
  // The projection appends its results to the same array that the context hands to the probes.
  rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &projection);
  if (rc == ERR_OK) {
    projection->maximumStep = J * kTafValleySubdivision;
    TafScanContext_t context{};
    context.tolerance = J;
    context.spacing = limit;
    context.angleLimit = 180.0;
    context.positions = positions;
    context.projection = projection;
    TraceListNode_t* n = traces;
    // The list is a ring, so the walk ends on coming back to the head; nodes without a trace are
    // passed over.
    do {
      if (n->trace != nullptr) rc = TafScanValleyChain(&context, reference, tool, mark, limit, n->trace);
      n = static_cast<TraceListNode_t*>(n->next);
    } while (rc == ERR_OK && n != traces);
  }
  // Reached on failure as well. The projection goes before the array it writes to.
  ProjContextFree(&projection);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Walks the trace with s as the start of the current pair. After a probed point is inserted s
// stays put, so the shorter pair is examined next; otherwise s moves on. The state in st carries
// over from pair to pair and is set up afresh at each new marked stretch.
ErrorKind TafScanValleyChain(TafScanContext_t* context, const MTool_t* reference, const MTool_t* tool, int32_t mark,
                             double limit, Trace_t* trace) {
  if (context == nullptr || context->positions == nullptr || context->projection == nullptr ||
      reference == nullptr || tool == nullptr || trace == nullptr ||
      trace->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  ValleyWalk walk{context, reference, tool, mark, limit, trace};
  ValleyStretch st;
  // A closed trace repeats its first vertex last: walking to the last
  // vertex goes round once.
  RingNode_t* last = RingLastNode(trace);
  RingNode_t* s = trace->nodes;
  while (s != last) {
    RingNode_t* tNode = RingNodeNext(s);
    const ContactPoint_t a = ValleyRecord(s), b = ValleyRecord(tNode);
    // One unmarked vertex is enough to end a stretch. With a free vertex F before marked M1 and
    // M2, the pair F-M1 stores F's tip and the pair M1-M2 opens the stretch with it.
    if (a.state != mark || b.state != mark) {
      ErrorKind rc = ValleyRefTip(reference, a, &st.lastFree);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      st.haveFree = true;
      st.marked = false;
      s = tNode;
      continue;
    }
    bool endOfValley = false;
    if (!st.marked) {
      const ErrorKind rc = ValleyStart(walk, a, b, tNode, &st, &endOfValley);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      st.marked = true;
    } else {
      // Grows on each further visit, including pairs too short to rebuild and pairs examined again
      // after an insertion: 2, 3, 4.5 and so on.
      st.w *= kTafValleyRadiusGrowth;
    }
    const double R = geo::Dist(ValleyTool(a), ValleyTool(b));
    // Once the cap is reached the rest of the trace is only walked, neither probed nor filled.
    if (R <= limit / 2 || walk.inserted >= kTafValleyMaxInsertions) {
      s = tNode;
      continue;
    }
    bool found = false;
    ContactPoint_t point{};
    ErrorKind rc = ValleyProbePair(walk, a, b, &st, endOfValley, tNode, &found, &point);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t middle = ValleyMean(ValleyTool(a), ValleyTool(b));
    // A point taken shortens the pair it makes with s, so the pairs
    // examined again shrink and the rebuilding ends.
    const double fromS = geo::Dist(ValleyTool(point), ValleyTool(a));
    if (found && geo::Dist(ValleyTool(point), middle) <= kTafValleyTakeShare * R && fromS > 0.0 && fromS < R) {
      // Copied from the first vertex so that the new one carries the mark and the remaining
      // fields.
      ContactPoint_t record = a;
      record.x = point.x;
      record.y = point.y;
      record.z = point.z;
      record.contactA = point.contactA;
      record.normalA = point.normalA;
      // Not a serial number: ValleyStart takes only values above 0 as the source of a side trace.
      record.normalB.x = -1.0;
      TraceVertex_t v{};
      TafScanPointWrite(&record, &v);
      rc = TraceInsertVertexAfter(s, trace, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ++walk.inserted;
      continue;  // the pair (s, new point) next
    }
    bool okS = false, okT = false;
    bool probed = false;
    {
      // The angle test of ValleyProbePair again, with the same P: it separates a pair too straight
      // to probe from one whose probe gave no usable point. Only the former may be filled
      // straight.
      const Vec3_t ds = ValleyDirXY(st.P, ValleyTool(a), &okS), dt = ValleyDirXY(st.P, ValleyTool(b), &okT);
      probed = okS && okT &&
               std::acos(std::clamp(geo::Dot(ds, dt), -1.0, 1.0)) * 180.0 / M_PI > kTafValleyProbeAngle;
    }
    // With limit 1, pairs up to 0.5 apart are passed over, longer ones may be probed, and straight
    // filling starts at 2.
    if (!probed && R >= 2 * limit) {
      ContactPoint_t record{};
      record.state = mark;
      record.normalB.x = -1.0;
      RingNode_t* cursor = s;
      // The number of positions put in is taken from the ring's count before and after.
      const int before = RingCount(trace);
      rc = TafScanInsertProjected(context, &a, &b, &record, &cursor, trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      walk.inserted += RingCount(trace) - before;
      // On from the last position put in; with none (nothing valid under
      // the segment) the pair is done.
      s = cursor == s ? tNode : cursor;
      continue;
    }
    s = tNode;
  }
  return ERR_OK;
}

int32_t TafScanValleyProbeLevel(TafScanContext_t* context, int32_t* flag, const ContactPoint_t* s,
                                const ContactPoint_t* t, const Vec3_t* start, const Vec3_t* end, const Vec3_t* centre,
                                double radius, const MTool_t* tool, ContactPoint_t* out) {
  if (context == nullptr || flag == nullptr || s == nullptr || t == nullptr || start == nullptr || end == nullptr ||
      centre == nullptr || tool == nullptr || out == nullptr)
    return 0;
  if (ValleyProject(context, *start, *end) != ERR_OK) return 0;
  const Array_t* row = context->positions;
  const int n = ArrayCount(row);
  // Seeded the wrong way round, so low > high afterwards means that the row holds no valid
  // position.
  double low = DBL_MAX, high = -DBL_MAX;
  for (int i = 0; i < n; ++i) {
    const TposResult_t* r = ValleyAt(row, i);
    if (!ValleyValid(r)) continue;
    low = std::min(low, r->toolPosition.z);
    high = std::max(high, r->toolPosition.z);
  }
  if (low > high) return 0;
  double b = (s->z + t->z) / 2;
  // Moving b a full unit further out keeps the slack from producing a height crossing. With s and
  // t at heights 1 and 3 and a row from 4 to 6, b goes from 2 to 1 and the first valid position is
  // taken; with b above the row only the sphere is left to give candidates.
  if (*flag != 0) {
    if (b < low - kValleyLevelGap) {
      *flag = 0;
      b -= 1.0;
    } else if (b > high + kValleyLevelGap) {
      *flag = 0;
      b += 1.0;
    }
  }
  // For a level pair at the centre's height, a row running at that height would cross b
  // everywhere, so only leaving the sphere counts.
  const bool countLevels =
      !(std::fabs(s->z - t->z) <= kValleyFlatPair && std::fabs(s->z - centre->z) <= kValleyFlatCentre &&
        std::fabs(t->z - centre->z) <= kValleyFlatCentre);
  const Vec3_t ps = ValleyTool(*s), pt = ValleyTool(*t);
  double best = DBL_MAX;
  bool found = false;
  for (int i = 0; i < n; ++i) {
    const TposResult_t* q = ValleyAt(row, i);
    if (!ValleyValid(q)) continue;
    const TposResult_t* p = i > 0 ? ValleyAt(row, i - 1) : nullptr;
    // Every valid position lies above b here, so there is no crossing to look for and the first
    // valid one ends the search.
    if ((p == nullptr || !ValleyValid(p)) && b < low) {
      found = ValleyFill(tool, q->toolPosition, q->contactNormal, out);
      return found ? 1 : 0;
    }
    if (p == nullptr || !ValleyValid(p)) continue;
    const Vec3_t a0 = p->toolPosition, a1 = q->toolPosition;
    // Fractions along the segment from p to q, first for the height crossing, then for the sphere;
    // negative means no candidate.
    double u[2] = {-1.0, -1.0};
    const double z0 = a0.z - b, z1 = a1.z - b;
    if (countLevels && ((z0 <= kValleyLevelGap && z1 >= -kValleyLevelGap) ||
                        (z0 >= -kValleyLevelGap && z1 <= kValleyLevelGap))) {
      // Heights 0.5 below and 1.5 above b give 0.25. A segment of constant height takes its start.
      u[0] = std::fabs(z1 - z0) > 0.0 ? -z0 / (z1 - z0) : 0.0;
    }
    const double d0 = geo::Dist(a0, *centre), d1 = geo::Dist(a1, *centre);
    // Only the way out of the sphere counts, not the way in. The fraction is linear in the
    // distance from the centre: radius 2 between distances 1 and 3 gives 0.5.
    if (d0 <= radius && d1 > radius) u[1] = d1 > d0 ? (radius - d0) / (d1 - d0) : 0.0;
    for (const double k : u) {
      if (k < 0.0) continue;
      // A segment ending just short of b, within the slack, gives a fraction slightly above 1.
      const double c = std::clamp(k, 0.0, 1.0);
      const Vec3_t tip = geo::AddScaled(a0, geo::Sub(a1, a0), c);
      const Vec3_t normal = geo::AddScaled(p->contactNormal, geo::Sub(q->contactNormal, p->contactNormal), c);
      const double sum = geo::Dist(tip, ps) + geo::Dist(tip, pt);
      // Starts from *out to keep the fields the caller filled in; *out itself changes only when
      // the candidate wins.
      ContactPoint_t candidate = *out;
      if (sum < best && ValleyFill(tool, tip, normal, &candidate)) {
        best = sum;
        *out = candidate;
        found = true;
      }
    }
  }
  return found ? 1 : 0;
}

int32_t TafScanValleyProbeNearest(TafScanContext_t* context, const ContactPoint_t* s, const ContactPoint_t* t,
                                  const Vec3_t* start, const Vec3_t* end, const MTool_t* tool, ContactPoint_t* out) {
  if (context == nullptr || s == nullptr || t == nullptr || start == nullptr || end == nullptr || tool == nullptr ||
      out == nullptr)
    return 0;
  if (ValleyProject(context, *start, *end) != ERR_OK) return 0;
  TraceListNode_t* runs = nullptr;
  Trace_t* segment = nullptr;
  int32_t found = 0;
  // Only the first run is searched, even if gaps in the valid positions split the row into
  // several.
  if (TafScanRunsFromPositions(context->positions, &runs) == ERR_OK && runs != nullptr && runs->trace != nullptr &&
      TraceCreate(&segment) == ERR_OK) {
    TraceVertex_t v{};
    // The pair becomes a trace of two vertices so that the trace distance routine can measure it
    // against the run.
    TraceVertexSetPos(&v, ValleyTool(*s));
    ErrorKind rc = TraceAddVertex(segment, &v);
    TraceVertexSetPos(&v, ValleyTool(*t));
    if (rc == ERR_OK) rc = TraceAddVertex(segment, &v);
    double distance = DBL_MAX;
    TraceClosestSide_t onSegment{}, onRun{};
    // The parameter test refuses a closest point beyond the ends of the run's segment, apart from
    // a slack of 1e-6.
    if (rc == ERR_OK && TraceMinDistanceLinear(segment, runs->trace, &distance, &onSegment, &onRun) == ERR_OK &&
        onRun.vertices[0] != nullptr && onRun.vertices[1] != nullptr && onRun.param >= -kValleyParamSlack &&
        onRun.param <= 1.0 + kValleyParamSlack) {
      // Read before the run is freed below, since onRun points into its vertices.
      ContactPoint_t p0, p1;
      TafScanPointRead(onRun.vertices[0], &p0);
      TafScanPointRead(onRun.vertices[1], &p1);
      const double c = onRun.param;
      const Vec3_t tip = geo::AddScaled(ValleyTool(p0), geo::Sub(ValleyTool(p1), ValleyTool(p0)), c);
      const Vec3_t normal = geo::AddScaled(p0.normalA, geo::Sub(p1.normalA, p0.normalA), c);
      found = ValleyFill(tool, tip, normal, out) ? 1 : 0;
    }
  }
  RingDestroy(&segment);
  TraceFreeList(&runs);
  return found;
}
