// Cross passes over valleys: cutting a pass from a projected row, the evenly
// stepped cross passes with their refined zig-zag links, and the valley
// passes with middle passes.
#include "strategies/TAFTraceValley.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/bslist.h"
#include "base/bsstack.h"
#include "base/geomath.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/GbuffFill.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposCont.h"
#include "strategies/TAFTrace.h"
#include "tools/mtoolShape.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TAFTraceValley";

// Heights at or beyond this are no contact: they never reach a pass.
constexpr double kValleyNoHeight = 1e30;
// The far tip search takes a row point within this many tolerances of the tip.
constexpr double kValleyFarTake = 5.0;
// A closed valley: the last pass's ends lie within this many tolerances of the first's.
constexpr double kValleyClosedEnds = 4.0;
// Middle passes: the tool points of two chain vertices closer than a tenth
// of the tolerance are one place; a repeat is towards the same far pass when
// its vertex lies within this distance of the first one's.
constexpr double kValleyPlaceShare = 0.1;
constexpr double kValleyRepeatGap = 1e-6;

// ---- Rows ------------------------------------------------------------------------

TposResult_t* ValleyRowAt(const Array_t* row, int i) { return static_cast<TposResult_t*>(ArrayAt(row, i)); }

bool ValleyFinite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A record holding a usable height.
bool ValleyRecordValid(const TposResult_t* r) {
  return TposIsValid(r) != 0 && ValleyFinite(r->toolPosition) && std::fabs(r->toolPosition.z) < kValleyNoHeight;
}

Vec3_t ValleyRowPoint(const Array_t* row, int i) { return ValleyRowAt(row, i)->toolPosition; }

Vec3_t ValleyLerp(const Vec3_t& a, const Vec3_t& b, double s) { return geo::AddScaled(a, geo::Sub(b, a), s); }

Vec3_t ValleyMid(const Vec3_t& a, const Vec3_t& b) { return ValleyLerp(a, b, 0.5); }

// Each record without contact takes the height c of the valid record before
// it, or of the first valid record after it that lies lower; so does every
// record from the one after that earlier record up to the lower one (the
// row's start and end where there is none).
void ValleyFillGaps(Array_t* row) {
  const int n = ArrayCount(row);
  int before = -1;
  for (int k = 0; k < n; ++k) {
    if (ValleyRecordValid(ValleyRowAt(row, k))) {
      before = k;
      continue;
    }
    double c = before >= 0 ? ValleyRowAt(row, before)->toolPosition.z : DBL_MAX;
    int until = n;
    for (int j = k + 1; j < n; ++j) {
      const TposResult_t* q = ValleyRowAt(row, j);
      if (ValleyRecordValid(q) && q->toolPosition.z < c) {
        c = q->toolPosition.z;
        until = j;
        break;
      }
    }
    for (int j = before + 1; j < until; ++j) {
      TposResult_t* r = ValleyRowAt(row, j);
      r->flags |= TPOS_F_VALID;
      r->toolPosition = Vec3_t{r->pathPoint.x, r->pathPoint.y, c};
    }
    before = until - 1;
    k = until - 1;
  }
}

struct ValleyRowHit {
  bool found = false;
  Vec3_t point{};
  int index = 0;
};

// The XY dot product of r - tip and p - tip: not above kTafValleySame when
// the tip lies between p and r.
double ValleyBracketDot(const Vec3_t& p, const Vec3_t& r, const Vec3_t& tip) {
  return (r.x - tip.x) * (p.x - tip.x) + (r.y - tip.y) * (p.y - tip.y);
}

// The point of p - r at the tip's XY distance from p.
Vec3_t ValleyBetween(const Vec3_t& p, const Vec3_t& r, const Vec3_t& tip) {
  const double len = geo::DistXY(p, r);
  const double s = len > kTafValleySame ? std::fmin(1.0, geo::DistXY(tip, p) / len) : 0.0;
  return ValleyLerp(p, r, s);
}

// The start point: a record on the tip, else the bracketing pair whose point
// lies nearest the tip's height (the first of equals), index p's.
ValleyRowHit ValleyStartOnRow(const Array_t* row, const Vec3_t& tip) {
  ValleyRowHit best;
  double bestDiff = DBL_MAX;
  const int n = ArrayCount(row);
  for (int i = 0; i < n; ++i) {
    const Vec3_t r = ValleyRowPoint(row, i);
    if (geo::DistXY(r, tip) <= kTafValleySame) return ValleyRowHit{true, r, i};
    if (i == 0) continue;
    const Vec3_t p = ValleyRowPoint(row, i - 1);
    if (ValleyBracketDot(p, r, tip) > kTafValleySame) continue;
    const Vec3_t point = ValleyBetween(p, r, tip);
    const double diff = std::fabs(point.z - tip.z);
    if (!best.found || diff < bestDiff) {
      best = ValleyRowHit{true, point, i - 1};
      bestDiff = diff;
    }
  }
  return best;
}

// The end point, from the row's end back: a record on the tip, else the
// bracketing pair nearest in height (byHeight; the later of equals) or the
// first met; index k of the pair (k, k + 1).
ValleyRowHit ValleyEndOnRow(const Array_t* row, const Vec3_t& tip, bool byHeight) {
  ValleyRowHit best;
  double bestDiff = DBL_MAX;
  const int n = ArrayCount(row);
  for (int k = n - 1; k >= 0; --k) {
    const Vec3_t p = ValleyRowPoint(row, k);
    if (geo::DistXY(p, tip) <= kTafValleySame) return ValleyRowHit{true, p, k};
    if (k + 1 >= n) continue;
    const Vec3_t r = ValleyRowPoint(row, k + 1);
    if (ValleyBracketDot(p, r, tip) > kTafValleySame) continue;
    const Vec3_t point = ValleyBetween(p, r, tip);
    if (!byHeight) return ValleyRowHit{true, point, k};
    const double diff = std::fabs(point.z - tip.z);
    if (!best.found || diff < bestDiff) {
      best = ValleyRowHit{true, point, k};
      bestDiff = diff;
    }
  }
  return best;
}

// Whether heights a and b bracket the level, with kTafValleySame of slack.
bool ValleyBracketsLevel(double a, double b, double level) {
  return std::fmin(a, b) - kTafValleySame <= level && level <= std::fmax(a, b) + kTafValleySame;
}

Vec3_t ValleyAtLevel(const Vec3_t& p, const Vec3_t& r, double level) {
  const double dz = r.z - p.z;
  const double s = std::fabs(dz) > kTafValleySame ? std::fmin(1.0, std::fabs((level - p.z) / dz)) : 0.0;
  return ValleyLerp(p, r, s);
}

// The row point at the tip's height nearest the tip in XY (a record, or the
// point between a pair bracketing the height, rated by its earlier record):
// from the start forward, or from the next-to-last record back, where a
// match on the later record of a pair takes the later index.
ValleyRowHit ValleyLevelOnRow(const Array_t* row, const Vec3_t& tip, bool fromEnd, double* distance) {
  ValleyRowHit best;
  *distance = DBL_MAX;
  const int n = ArrayCount(row);
  auto keep = [&](const Vec3_t& point, int index, double d) {
    if (!best.found || d < *distance) {
      best = ValleyRowHit{true, point, index};
      *distance = d;
    }
  };
  if (!fromEnd) {
    for (int k = 0; k < n; ++k) {
      const Vec3_t p = ValleyRowPoint(row, k);
      const double d = geo::DistXY(tip, p);
      if (std::fabs(p.z - tip.z) <= kTafValleySame) keep(p, k, d);
      if (k + 1 < n) {
        const Vec3_t r = ValleyRowPoint(row, k + 1);
        if (ValleyBracketsLevel(p.z, r.z, tip.z)) keep(ValleyAtLevel(p, r, tip.z), k, d);
      }
    }
  } else {
    for (int k = n - 2; k >= 0; --k) {
      const Vec3_t p = ValleyRowPoint(row, k), r = ValleyRowPoint(row, k + 1);
      if (std::fabs(r.z - tip.z) <= kTafValleySame) keep(r, k + 1, geo::DistXY(tip, r));
      if (ValleyBracketsLevel(p.z, r.z, tip.z)) keep(ValleyAtLevel(p, r, tip.z), k, geo::DistXY(tip, p));
    }
  }
  return best;
}

// The thresholds of the two cut variants, in tolerances.
struct ValleyCutRules {
  double nearBand;   // a point this near the tip's height is snapped or gets the tip
  double nearSnap;   // ... and this near takes the tip's height
  bool aboveTakes;   // the far search's point is taken when the point found lies above the tip
  double keepFound;  // the point kept after the far search found one: takes the height this near
  double keepNone;   // ... after it found none
  bool endByHeight;  // the end pair nearest in height, else the first from the row's end
  bool endSnapped;   // the end snapped like the start and tip B added
};

constexpr ValleyCutRules kValleyCutMain{2.0, 0.1, true, 1.0, 0.1, true, true};
constexpr ValleyCutRules kValleyCutAlt{1.0, 0.5, false, 1.0, 1.0, false, false};

// Snaps the point found for a tip (start or end) or sets extra when the tip
// must be added beside it.
void ValleySnap(const ValleyCutRules& rules, double t, const Array_t* row, const Vec3_t& tip, bool fromEnd,
                ValleyRowHit* hit, bool* extra) {
  const double dz = std::fabs(hit->point.z - tip.z);
  if (dz <= rules.nearBand * t) {
    if (dz <= rules.nearSnap * t) hit->point.z = tip.z;
    else *extra = true;
    return;
  }
  double distance = DBL_MAX;
  const ValleyRowHit level = ValleyLevelOnRow(row, tip, fromEnd, &distance);
  if (level.found && (distance < kValleyFarTake * t || (rules.aboveTakes && hit->point.z > tip.z))) {
    *hit = level;
    return;
  }
  const double keep = level.found ? rules.keepFound : rules.keepNone;
  if (dz <= keep * t) hit->point.z = tip.z;
  else *extra = true;
}

// The point of a tip the row never brackets: the row's first (last) record,
// the tip beside it when their heights lie within the near band of the
// main variant.
ValleyRowHit ValleyUnbracketed(const Array_t* row, const Vec3_t& tip, bool atEnd, double t, bool* extra) {
  const int index = atEnd ? ArrayCount(row) - 1 : 0;
  const ValleyRowHit hit{true, ValleyRowPoint(row, index), index};
  *extra = std::fabs(hit.point.z - tip.z) <= kValleyCutMain.nearBand * t;
  return hit;
}

void ValleyAppendPoint(std::vector<Vec3_t>* points, const Vec3_t& p) {
  if (points->empty() || geo::Dist(points->back(), p) > kTafValleyPointGap) points->push_back(p);
}

Vec3_t ValleyUnitOrRaw(const Vec3_t& v) {
  const double len = geo::Len(v);
  return len > kTafValleySame ? geo::Scale(v, 1.0 / len) : v;
}

// Whether q lies behind p seen from r (the pass turns back at q).
bool ValleyBehind(const Vec3_t& p, const Vec3_t& q, const Vec3_t& r) {
  return geo::Dot(ValleyUnitOrRaw(geo::Sub(q, p)), ValleyUnitOrRaw(geo::Sub(r, p))) < kTafValleySame;
}

ErrorKind ValleyTraceOfPoints(const std::vector<Vec3_t>& points, Trace_t** out) {
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    rc = TraceAddVertex(trace, &v);
    if (rc != ERR_OK) {
      RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = trace;
  return ERR_OK;
}

ErrorKind ValleyCut(const ValleyCutRules& rules, double t, const double* tipA, const double* tipB, Array_t* row,
                    Trace_t** pass) {
  if (pass == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *pass = nullptr;
  if (row == nullptr) return ERR_OK;
  if (tipA == nullptr || tipB == nullptr || !std::isfinite(t) ||
      row->elemSize < static_cast<int32_t>(sizeof(TposResult_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t A{tipA[0], tipA[1], tipA[2]}, B{tipB[0], tipB[1], tipB[2]};
  if (!ValleyFinite(A) || !ValleyFinite(B)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = ArrayCount(row);
  if (n == 0 || (n == 1 && !ValleyRecordValid(ValleyRowAt(row, 0)))) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A row without a single height gives no pass: filled, it would lie at
  // no height at all.
  bool any = false;
  for (int i = 0; i < n && !any; ++i) any = ValleyRecordValid(ValleyRowAt(row, i));
  if (!any) return ERR_OK;
  ValleyFillGaps(row);

  bool extraStart = false, extraEnd = false;
  ValleyRowHit start = ValleyStartOnRow(row, A);
  if (start.found) ValleySnap(rules, t, row, A, false, &start, &extraStart);
  else start = ValleyUnbracketed(row, A, false, t, &extraStart);
  ValleyRowHit end = ValleyEndOnRow(row, B, rules.endByHeight);
  if (!end.found) end = ValleyUnbracketed(row, B, true, t, &extraEnd);
  else if (rules.endSnapped) ValleySnap(rules, t, row, B, true, &end, &extraEnd);

  std::vector<Vec3_t> points;
  if (extraStart) ValleyAppendPoint(&points, A);
  ValleyAppendPoint(&points, start.point);
  for (int i = start.index + 1; i <= end.index; ++i) ValleyAppendPoint(&points, ValleyRowPoint(row, i));
  ValleyAppendPoint(&points, end.point);
  if (extraEnd) ValleyAppendPoint(&points, B);
  if (points.size() >= 3 && ValleyBehind(points[0], points[1], points[2])) points.erase(points.begin() + 1);
  const size_t m = points.size();
  if (m >= 3 && ValleyBehind(points[m - 1], points[m - 2], points[m - 3])) points.erase(points.begin() + (m - 2));
  const ErrorKind rc = ValleyTraceOfPoints(points, pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Shared by both pass operations ------------------------------------------------

bool ValleyVertexFinite(const ContactPoint_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && ValleyFinite(p.contactA) &&
         ValleyFinite(p.contactB) && ValleyFinite(p.normalA) && ValleyFinite(p.normalB);
}

double ValleyMeanTol(const ProjSetup_t* setup) { return (setup->insideTol + setup->outsideTol) / 2; }

bool ValleyLengthOk(double v) { return std::isfinite(v) && v > kTafValleyMinLength; }

// What the pass operations share: the set-up, its projection context filling
// the caller's row, the probe context of the link callbacks, the tolerance
// and the width.
struct ValleyWork {
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* projection = nullptr;
  TafScanContext_t probe{};
  double tol = 0.0;
  double width = 0.0;
  ~ValleyWork() { ProjContextFree(&projection); }
};

ErrorKind ValleyWorkStart(ProjSetup_t* setup, Array_t* positions, double width, ValleyWork* work) {
  ErrorKind rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &work->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  work->setup = setup;
  work->positions = positions;
  work->tol = ValleyMeanTol(setup);
  work->width = width;
  work->probe.tolerance = work->tol;
  work->probe.spacing = width;
  work->probe.angleLimit = 180.0;
  work->probe.positions = positions;
  work->probe.projection = work->projection;
  return ERR_OK;
}

// The arguments both operations refuse.
ErrorKind ValleyCheckArguments(const MTool_t* tool, const ProjSetup_t* setup, const Array_t* positions, double width,
                               double step) {
  if (tool == nullptr || setup == nullptr || setup->tool == nullptr || setup->part == nullptr || positions == nullptr ||
      positions->elemSize < static_cast<int32_t>(sizeof(TposResult_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ValleyLengthOk(width) || !ValleyLengthOk(step) || !ValleyLengthOk(ValleyMeanTol(setup)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The tips of the set-up's tool touching the vertex's two contacts.
ErrorKind ValleyTips(const ProjSetup_t* setup, const ContactPoint_t& v, Vec3_t* tipA, Vec3_t* tipB) {
  *tipA = Vec3_t{v.x, v.y, v.z};
  *tipB = *tipA;
  ErrorKind rc = TposContTipFromContact(setup->tool, &v.contactA, &v.normalA, tipA);
  if (rc == ERR_OK) rc = TposContTipFromContact(setup->tool, &v.contactB, &v.normalB, tipB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// How far beyond a tip the projected segment can still meet the part: the
// XY diagonal of the part's box and the tool's width. Farther out the row
// holds no contact, only length to walk (a cut width of 1e9 would ask for
// a segment of 2e8). DBL_MAX for a part without a box.
double ValleyPartReach(const ProjSetup_t* setup) {
  const Box_t& b = setup->part->box;
  const double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1];
  if (!(dx >= 0.0) || !(dy >= 0.0) || !std::isfinite(dx) || !std::isfinite(dy)) return DBL_MAX;
  return std::hypot(dx, dy) + 2 * MToolMaxRadius(0.0, setup->tool);
}

// The pass from tip A to tip B: the segment between them reaching a tenth
// of the width beyond each (no farther than the part reaches; between the
// contacts where the tips coincide in XY), projected and cut. *pass null
// when the row holds no height.
ErrorKind ValleyPassAcross(ValleyWork* work, const Vec3_t& tipA, const Vec3_t& tipB, const Vec3_t& contactA,
                           const Vec3_t& contactB, Trace_t** pass) {
  *pass = nullptr;
  Vec3_t s = contactA, e = contactB;
  const double len = geo::DistXY(tipA, tipB);
  if (len > kTafValleySame) {
    const double reach = std::fmin(kTafValleyOverreach * work->width, ValleyPartReach(work->setup));
    const Vec3_t u{(tipB.x - tipA.x) / len, (tipB.y - tipA.y) / len, 0.0};
    s = Vec3_t{tipA.x - reach * u.x, tipA.y - reach * u.y, tipA.z};
    e = Vec3_t{tipB.x + reach * u.x, tipB.y + reach * u.y, tipB.z};
  }
  // Setting the segment empties the row.
  ErrorKind rc = ProjContextSetSegment(&s, &e, work->projection);
  if (rc == ERR_OK) rc = ProjContextProject(work->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double a[3] = {tipA.x, tipA.y, tipA.z}, b[3] = {tipB.x, tipB.y, tipB.z};
  rc = TafTraceCutRow(work->tol, a, b, work->positions, pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ValleyPassOfVertex(ValleyWork* work, const ContactPoint_t& v, Trace_t** pass) {
  Vec3_t tipA{}, tipB{};
  ErrorKind rc = ValleyTips(work->setup, v, &tipA, &tipB);
  if (rc == ERR_OK) rc = ValleyPassAcross(work, tipA, tipB, v.contactA, v.contactB, pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A new empty group appended to the list.
ErrorKind ValleyGroupAppend(TraceListListNode_t** groups, TraceListListNode_t** group) {
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  BsListAppendTyped(g, groups);
  *group = g;
  return ERR_OK;
}

// The pass appended to the group's list; the pass is freed when it cannot be.
ErrorKind ValleyGroupAdd(Trace_t* pass, TraceListListNode_t* group) {
  const ErrorKind rc = TraceListAppend(pass, &group->traces);
  if (rc != ERR_OK) {
    RingDestroy(&pass);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Cross passes -------------------------------------------------------------------

// Links each pass (every second one reversed) to the next, the link
// appended to the earlier pass.
ErrorKind ValleyLinkZigZag(ValleyWork* work, const TraceVertex_t& model, TraceListNode_t* passes) {
  // The cross segments of the refinement reach twice the width to each
  // side, no farther than the part does.
  const double probeWidth = std::fmin(2 * work->width, ValleyPartReach(work->setup));
  TraceListNode_t* prev = nullptr;
  TraceListNode_t* node = passes;
  int index = 0;
  do {
    if (index % 2 == 1) RingReverse(node->trace);
    if (prev != nullptr) {
      TraceVertex_t a{}, b{};
      TraceVertexLoad(prev->trace, RingLastNode(prev->trace), &a);
      TraceVertexLoad(node->trace, RingFirstNode(node->trace), &b);
      Trace_t* link = nullptr;
      ErrorKind rc = TraceCreate(&link);
      if (rc == ERR_OK) rc = TraceAddVertex(link, &a);
      if (rc == ERR_OK) rc = TraceAddVertex(link, &b);
      TraceVertex_t record = model;
      if (rc == ERR_OK)
        rc = GbuffTraceRefine(work->tol, probeWidth, &work->probe, TafTraceLinkMidpoint, nullptr,
                              TafTraceLinkInsert, &work->probe, TafTraceLinkBlocked, &record, &link);
      if (rc == ERR_OK) rc = TraceSetZByLength(a.z, b.z, link);
      if (rc == ERR_OK) {
        RingNode_t* n = RingFirstNode(link);
        do {
          TraceNodeVertex(n)->flags = kTafValleyLinkFlags;
          n = RingNodeNext(n);
        } while (n != RingFirstNode(link));
        rc = RingMoveAll(&link, &prev->trace);
      }
      if (rc != ERR_OK) {
        RingDestroy(&link);
        return ErrorFail(rc, kSrc);
      }
    }
    prev = node;
    node = TraceListNext(node);
    ++index;
  } while (node != passes);
  return ERR_OK;
}

ErrorKind ValleyCrossPassesOfChain(ValleyWork* work, const MTool_t* tool, int32_t mode, double step, Trace_t* chain,
                                   TraceListListNode_t** out) {
  TraceListListNode_t* group = nullptr;
  RingNode_t* cursor = nullptr;
  TraceVertex_t v{}, last{};
  while (TafTraceStepAlong(chain, tool, step, step, 0, &cursor, &v) == 1) {
    last = v;
    ContactPoint_t p;
    TafScanPointRead(&v, &p);
    if (!ValleyVertexFinite(p) || geo::DistXY(p.contactA, p.contactB) < 2 * work->tol) continue;
    Trace_t* pass = nullptr;
    ErrorKind rc = ValleyPassOfVertex(work, p, &pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (pass == nullptr) continue;
    if (group == nullptr) rc = ValleyGroupAppend(out, &group);
    if (rc != ERR_OK) {
      RingDestroy(&pass);
      return ErrorFail(rc, kSrc);
    }
    rc = ValleyGroupAdd(pass, group);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (group == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (mode == 1) rc = TraceListReverse(group->traces);
  else if (mode == 2) rc = ValleyLinkZigZag(work, last, group->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Valley passes ------------------------------------------------------------------

// The cutting radius: the radius (at the lower end of a tapered flank) less
// the allowance the copy was grown by, else the largest cutting radius.
double ValleyCuttingRadius(const MTool_t* tool) {
  const double r = (tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius) - tool->allowance;
  return r > 1e-14 ? r : GbuffToolCuttingRadius(tool);
}

// A pass's measures, -1 until needed.
struct ValleyMeasures {
  double length = -1.0, low = -1.0, high = -1.0;
};

void ValleyZRange(const Trace_t* pass, double* low, double* high) {
  *low = DBL_MAX;
  *high = -DBL_MAX;
  const RingNode_t* first = RingFirstNode(pass);
  if (first == nullptr) {
    *low = *high = 0.0;
    return;
  }
  const RingNode_t* n = first;
  do {
    const double z = TraceNodeVertex(n)->z;
    *low = std::fmin(*low, z);
    *high = std::fmax(*high, z);
    n = RingNodeNext(n);
  } while (n != first);
}

double ValleyLength(const Trace_t* pass, double* cache) {
  if (*cache < 0) {
    double length = 0.0;
    if (TraceLength(pass, &length) != ERR_OK) length = 0.0;
    *cache = length;
  }
  return *cache;
}

// The pass's lowest and highest z into whichever of *low and *high is not
// yet known (negative).
void ValleyFillZ(const Trace_t* pass, double* low, double* high) {
  double l = 0.0, h = 0.0;
  ValleyZRange(pass, &l, &h);
  if (*low < 0) *low = l;
  if (*high < 0) *high = h;
}

double ValleyLow(const Trace_t* pass, double* low, double* high) {
  if (*low < 0) ValleyFillZ(pass, low, high);
  return *low;
}

double ValleyHigh(const Trace_t* pass, double* low, double* high) {
  if (*high < 0) ValleyFillZ(pass, low, high);
  return *high;
}

Vec3_t ValleyFirstPoint(const Trace_t* pass) { return TraceVertexPos(TraceFirstVertex(pass)); }
Vec3_t ValleyLastPoint(const Trace_t* pass) { return TraceVertexPos(TraceLastVertex(pass)); }

// The chain vertex's normals on the pass's ends: A on the first vertex, B on the last.
void ValleyEndNormals(const ContactPoint_t& v, Trace_t* pass) {
  TraceFirstVertex(pass)->auxDir0 = v.normalA;
  TraceLastVertex(pass)->auxDir1 = v.normalB;
}

// A copy of the pass with points every maxStep along each segment (more
// often where it climbs), positions only.
ErrorKind ValleyDensifyPass(const Trace_t* pass, double maxStep, Trace_t** out) {
  std::vector<Vec3_t> points;
  const RingNode_t* first = RingFirstNode(pass);
  const RingNode_t* n = first;
  Vec3_t prev{};
  do {
    const Vec3_t cur = TraceVertexPos(TraceNodeVertex(n));
    if (n != first) {
      const double m = geo::Dist(prev, cur);
      if (m > 0.0 && maxStep > 0.0) {
        const double allowed = (1.0 + 5.0 * (1.0 - geo::DistXY(prev, cur) / m)) * maxStep;
        if (allowed > 0.0 && m > allowed) {
          const double k = std::floor(m / allowed);
          if (!(k <= static_cast<double>(kTafValleyMaxAdded))) return ErrorFail(ERR_BAD_ARG, kSrc);
          const int count = static_cast<int>(k);
          for (int j = 1; j <= count; ++j) points.push_back(ValleyLerp(prev, cur, j / (k + 1.0)));
        }
      }
    }
    points.push_back(cur);
    prev = cur;
    n = RingNodeNext(n);
  } while (n != first);
  const ErrorKind rc = ValleyTraceOfPoints(points, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The stacks of one chain's passes and their chain vertices, popped together;
// the passes still on the stack are freed with it.
struct ValleyStacks {
  BsStack_t* passes = nullptr;    // Trace_t*
  BsStack_t* vertices = nullptr;  // ContactPoint_t
  ~ValleyStacks() {
    Clear();
    BsStackFree(&passes);
    BsStackFree(&vertices);
  }
  void Clear() {
    Trace_t* t = nullptr;
    while (passes != nullptr && BsStackPop(passes, &t) == 1) RingDestroy(&t);
    if (vertices != nullptr) BsStackClear(vertices);
  }
  ErrorKind Push(Trace_t* pass, const ContactPoint_t& v) {
    ErrorKind rc = BsStackPush(passes, &pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = BsStackPush(vertices, &v);
    if (rc != ERR_OK) {
      Trace_t* t = nullptr;
      BsStackPop(passes, &t);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  bool Pop(Trace_t** pass, ContactPoint_t* v) {
    if (BsStackPop(passes, pass) != 1) return false;
    return BsStackPop(vertices, v) == 1;
  }
};

// A pass owned here until handed on.
struct ValleyPassOwner {
  Trace_t* pass = nullptr;
  ~ValleyPassOwner() { RingDestroy(&pass); }
  Trace_t* Release() {
    Trace_t* t = pass;
    pass = nullptr;
    return t;
  }
};

// The chain stepped by slope, the vertices with contacts apart, densified
// and renormalled; their passes pushed last first, so that the first
// vertex's pass is on top.
ErrorKind ValleyPushPasses(ValleyWork* work, const MTool_t* tool, double flatStep, double spacing, Trace_t* chain,
                           ValleyStacks* stacks) {
  Trace_t* stepped = nullptr;
  ErrorKind rc = TraceCreate(&stepped);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* cursor = nullptr;
  TraceVertex_t v{};
  while (rc == ERR_OK && TafTraceStepAlong(chain, tool, flatStep, flatStep / 2, 1, &cursor, &v) == 1) {
    ContactPoint_t p;
    TafScanPointRead(&v, &p);
    if (ValleyVertexFinite(p) && geo::DistXY(p.contactA, p.contactB) >= 2 * work->tol) rc = TraceAddVertex(stepped, &v);
  }
  if (rc == ERR_OK && RingCount(stepped) > 2) {
    rc = TafTraceDensifyChain(nullptr, spacing, &stepped);
    if (rc == ERR_OK) rc = TafTraceUpdateNormals(tool, stepped);
    RingNode_t* n = RingLastNode(stepped);
    for (int left = RingCount(stepped); rc == ERR_OK && left > 0; --left, n = RingNodePrev(n)) {
      ContactPoint_t p;
      TafScanPointRead(n->payload, &p);
      ValleyPassOwner pass;
      rc = ValleyPassOfVertex(work, p, &pass.pass);
      if (rc != ERR_OK || pass.pass == nullptr) continue;
      ValleyEndNormals(p, pass.pass);
      rc = stacks->Push(pass.pass, p);
      if (rc == ERR_OK) pass.Release();
    }
  }
  RingDestroy(&stepped);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The middle chain vertex of a and b: tool point and contacts halfway,
// normals recomputed.
ErrorKind ValleyMiddleVertex(const MTool_t* tool, const ContactPoint_t& a, const ContactPoint_t& b,
                             ContactPoint_t* m) {
  *m = a;
  const Vec3_t tip = ValleyMid(Vec3_t{a.x, a.y, a.z}, Vec3_t{b.x, b.y, b.z});
  m->x = tip.x;
  m->y = tip.y;
  m->z = tip.z;
  m->contactA = ValleyMid(a.contactA, b.contactA);
  m->contactB = ValleyMid(a.contactB, b.contactB);
  ErrorKind rc = TposContNormal(tool, &tip, &m->contactA, &m->normalA);
  if (rc == ERR_OK) rc = TposContNormal(tool, &tip, &m->contactB, &m->normalB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct ValleyPassSettings {
  const MTool_t* tool;
  double radius;
  double maxStep;
};

// Pops the chain's passes into its group, inserting middle passes between
// neighbours that differ too much.
ErrorKind ValleyAssemble(ValleyWork* work, const ValleyPassSettings& s, ValleyStacks* stacks,
                         TraceListListNode_t* group) {
  ContactPoint_t va{}, vb{};
  Trace_t* first = nullptr;
  if (!stacks->Pop(&first, &va)) return ERR_OK;
  ErrorKind rc = ValleyGroupAdd(first, group);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* a = first;
  ValleyMeasures ma;
  const Vec3_t groupFirst = ValleyFirstPoint(first), groupLast = ValleyLastPoint(first);
  int middles = 0, repeats = 0;
  bool repeating = false;
  Vec3_t ref{};
  ValleyPassOwner b;
  while (stacks->Pop(&b.pass, &vb)) {
    ValleyMeasures mb;
    int32_t need = 0;
    const Vec3_t tipA{va.x, va.y, va.z}, tipB{vb.x, vb.y, vb.z};
    if (geo::Dist(tipA, tipB) > kValleyPlaceShare * work->tol)
      TafTraceNeedMiddlePass(work->tol, s.maxStep, s.radius, a, &ma.length, &ma.low, &ma.high, b.pass, &mb.length,
                             &mb.low, &mb.high, &need);
    if (need != 0 && middles < kTafValleyMaxMiddles && repeats < kTafValleyMaxMiddles) {
      ContactPoint_t m{};
      rc = ValleyMiddleVertex(s.tool, va, vb, &m);
      ValleyPassOwner middle;
      if (rc == ERR_OK) {
        const Vec3_t startTip = ValleyMid(ValleyFirstPoint(a), ValleyFirstPoint(b.pass));
        const Vec3_t endTip = ValleyMid(ValleyLastPoint(a), ValleyLastPoint(b.pass));
        rc = ValleyPassAcross(work, startTip, endTip, m.contactA, m.contactB, &middle.pass);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (middle.pass != nullptr) {
        ++middles;
        ValleyEndNormals(m, middle.pass);
        rc = stacks->Push(b.pass, vb);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        b.Release();
        rc = stacks->Push(middle.pass, m);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        middle.Release();
        if (!repeating) {
          repeating = true;
          repeats = 1;
          ref = tipB;
        } else if (geo::Dist(tipB, ref) <= kValleyRepeatGap) {
          ++repeats;
        } else {
          repeating = false;
          repeats = 0;
        }
        continue;
      }
    }
    // B is accepted.
    if (repeats >= kTafValleyMaxMiddles) {
      repeating = false;
      repeats = 0;
    }
    ValleyPassOwner dense;
    rc = ValleyDensifyPass(b.pass, s.maxStep, &dense.pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ValleyEndNormals(vb, dense.pass);
    if (BsStackCount(stacks->passes) == 0) {
      // The last pass of a closed valley is its first.
      const Vec3_t f = ValleyFirstPoint(dense.pass), l = ValleyLastPoint(dense.pass);
      const double near = kValleyClosedEnds * work->tol;
      if (geo::Dist(l, groupLast) + geo::Dist(f, groupFirst) < near ||
          geo::Dist(l, groupFirst) + geo::Dist(f, groupLast) < near) {
        Trace_t* copy = nullptr;
        rc = RingCopy(group->traces->trace, &copy);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        RingDestroy(&dense.pass);
        dense.pass = copy;
      }
    }
    a = dense.Release();
    ma = mb;
    va = vb;
    rc = ValleyGroupAdd(a, group);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(&b.pass);
    middles = 0;
  }
  return ERR_OK;
}

}  // namespace

// ---- Cutting a pass from a projected row ------------------------------------------

ErrorKind TafTraceCutRow(double tolerance, const double* tipA, const double* tipB, Array_t* row, Trace_t** pass) {
  const ErrorKind rc = ValleyCut(kValleyCutMain, tolerance, tipA, tipB, row, pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TafTraceCutRowAlt(double tolerance, const double* tipA, const double* tipB, Array_t* row, Trace_t** pass) {
  const ErrorKind rc = ValleyCut(kValleyCutAlt, tolerance, tipA, tipB, row, pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Cross passes with refined links ----------------------------------------------

ErrorKind TafTraceValleyCrossPasses(CProgressMonitor* monitor, const MTool_t* tool, int32_t mode, double width,
                                    double /*unused*/, TraceListNode_t* chains, ProjSetup_t* setup,
                                    Array_t* positions, double step, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *groups = nullptr;
  if (chains == nullptr) return ERR_OK;
  ErrorKind rc = ValleyCheckArguments(tool, setup, positions, width, step);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ValleyWork work;
  rc = ValleyWorkStart(setup, positions, width, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* out = nullptr;
  TraceListNode_t* node = chains;
  do {
    if (node->trace != nullptr) {
      if (ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
      else rc = ValleyCrossPassesOfChain(&work, tool, mode, step, node->trace, &out);
      if (rc != ERR_OK) {
        TraceListListFree(&out);
        return ErrorFail(rc, kSrc);
      }
    }
    node = TraceListNext(node);
  } while (node != chains);
  *groups = out;
  return ERR_OK;
}

ErrorKind TafTraceLinkBlocked(void* context, const void* first, const void* second, int32_t* blocked) {
  if (context == nullptr || first == nullptr || second == nullptr || blocked == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* c = static_cast<TafScanContext_t*>(context);
  *blocked = 0;
  Vec3_t a = TraceVertexPos(static_cast<const TraceVertex_t*>(first));
  Vec3_t b = TraceVertexPos(static_cast<const TraceVertex_t*>(second));
  ErrorKind rc = ProjContextSetSegment(&a, &b, c->projection);
  if (rc == ERR_OK) rc = ProjContextProject(c->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double length = geo::DistXY(a, b);
  if (length > c->tolerance) {
    const int n = ArrayCount(c->positions);
    for (int i = 0; i < n; ++i) {
      const TposResult_t* p = ValleyRowAt(c->positions, i);
      if (!ValleyRecordValid(p)) continue;
      const double d = geo::DistXY(a, p->toolPosition);
      if (p->toolPosition.z > a.z + d / length * (b.z - a.z) + 2 * c->tolerance) {
        *blocked = 1;
        break;
      }
    }
  }
  c->linkStart = a;
  c->linkEnd = b;
  return ERR_OK;
}

int32_t TafTraceLevelCrossing(TafScanContext_t* context, const Vec3_t* first, const Vec3_t* second,
                              TraceVertex_t* point) {
  if (context == nullptr || first == nullptr || second == nullptr || point == nullptr) return 0;
  Vec3_t a = *first, b = *second;
  if (ProjContextSetSegment(&a, &b, context->projection) != ERR_OK || ProjContextProject(context->projection) != ERR_OK)
    return 0;
  const double level = (context->linkStart.z + context->linkEnd.z) / 2;
  const int n = ArrayCount(context->positions);
  for (int i = 1; i < n; ++i) {
    const TposResult_t* p = ValleyRowAt(context->positions, i - 1);
    const TposResult_t* q = ValleyRowAt(context->positions, i);
    if (!ValleyRecordValid(p) || !ValleyRecordValid(q)) continue;
    const double zp = p->toolPosition.z, zq = q->toolPosition.z;
    const TposResult_t* at = nullptr;
    if (std::fabs(zp - level) <= kTafValleySame) at = p;
    else if (std::fabs(zq - level) <= kTafValleySame || (zp > level && zq < level)) at = q;
    else if (zp < level && zq > level) at = p;
    if (at == nullptr) continue;
    point->x = at->toolPosition.x;
    point->y = at->toolPosition.y;
    point->z = level;
    return 1;
  }
  return 0;
}

int32_t TafTraceLinkMidpoint(void* context, const Vec3_t* /*chordStart*/, const Vec3_t* /*chordEnd*/,
                             const Vec3_t* first, const Vec3_t* second, void* point) {
  auto* v = static_cast<TraceVertex_t*>(point);
  if (TafTraceLevelCrossing(static_cast<TafScanContext_t*>(context), first, second, v) == 0 && v != nullptr &&
      first != nullptr && second != nullptr)
    TraceVertexSetPos(v, ValleyMid(*first, *second));
  return 1;
}

ErrorKind TafTraceLinkInsert(void* /*unused*/, Ring_t** link, const void* vertex, RingNode_t* node) {
  if (link == nullptr || *link == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingInsertAfter(node, *link, vertex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Valley passes with middle passes --------------------------------------------

ErrorKind TafTraceValleyPasses(CProgressMonitor* monitor, const MTool_t* tool, double width, double /*unused*/,
                               TraceListNode_t* chains, ProjSetup_t* setup, Array_t* positions, double maxStep,
                               int32_t thin, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *groups = nullptr;
  if (chains == nullptr) return ERR_OK;
  ErrorKind rc = ValleyCheckArguments(tool, setup, positions, width, width);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!std::isfinite(maxStep) || maxStep < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ValleyPassSettings settings{tool, ValleyCuttingRadius(setup->tool), maxStep};
  const double flatStep = std::fmax(settings.radius / 2, width);
  const double spacing = maxStep > 0.0 ? std::fmin(maxStep, width) : width;
  ValleyStacks stacks;
  rc = BsStackCreate(sizeof(Trace_t*), &stacks.passes);
  if (rc == ERR_OK) rc = BsStackCreate(sizeof(ContactPoint_t), &stacks.vertices);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ValleyWork work;
  rc = ValleyWorkStart(setup, positions, width, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* out = nullptr;
  TraceListNode_t* node = chains;
  do {
    Trace_t* chain = node->trace;
    if (chain != nullptr && RingCount(chain) > 2) {
      if (ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
      else rc = ValleyPushPasses(&work, tool, flatStep, spacing, chain, &stacks);
      TraceListListNode_t* group = nullptr;
      if (rc == ERR_OK && BsStackCount(stacks.passes) > 0) {
        rc = ValleyGroupAppend(&out, &group);
        if (rc == ERR_OK) rc = ValleyAssemble(&work, settings, &stacks, group);
        if (rc == ERR_OK && thin != 0) rc = TafTraceThinPasses(work.tol, group);
      }
      if (rc != ERR_OK) {
        stacks.Clear();
        TraceListListFree(&out);
        return ErrorFail(rc, kSrc);
      }
    }
    node = TraceListNext(node);
  } while (node != chains);
  *groups = out;
  return ERR_OK;
}

ErrorKind TafTraceNeedMiddlePass(double tol, double maxStep, double radius, const Trace_t* first, double* firstLength,
                                 double* firstLow, double* firstHigh, const Trace_t* second, double* secondLength,
                                 double* secondLow, double* secondHigh, int32_t* need) {
  if (need == nullptr) return ERR_OK;
  *need = 0;
  if (first == nullptr || second == nullptr || first->nodes == nullptr || second->nodes == nullptr ||
      firstLength == nullptr || firstLow == nullptr || firstHigh == nullptr || secondLength == nullptr ||
      secondLow == nullptr || secondHigh == nullptr)
    return ERR_OK;
  const Vec3_t fs = ValleyFirstPoint(first), fe = ValleyLastPoint(first);
  const Vec3_t ss = ValleyFirstPoint(second), se = ValleyLastPoint(second);
  const double gs = geo::DistXY(fs, ss), ge = geo::DistXY(fe, se);
  if (std::fabs(gs - ge) < 8 * tol) return ERR_OK;
  if (std::fabs(geo::Dist(fs, ss) - geo::Dist(fe, se)) > radius / 4 ||
      std::fabs(ValleyHigh(first, firstLow, firstHigh) - ValleyHigh(second, secondLow, secondHigh)) >
          4 * maxStep / 2.25 ||
      std::fabs(ValleyLow(first, firstLow, firstHigh) - ValleyLow(second, secondLow, secondHigh)) > maxStep / 2.25) {
    *need = 1;
    return ERR_OK;
  }
  const double dl = std::fabs(ValleyLength(first, firstLength) - ValleyLength(second, secondLength));
  if (dl > 8 * tol && dl > radius / 10) *need = 1;
  return ERR_OK;
}

ErrorKind TafTraceDensifyChain(const MTool_t* /*unused*/, double spacing, Trace_t** chain) {
  if (chain == nullptr || *chain == nullptr) return ERR_OK;
  if (!ValleyLengthOk(spacing) || (*chain)->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* out = nullptr;
  ErrorKind rc = TraceCreateLike(*chain, &out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<unsigned char> buffer(static_cast<size_t>((*chain)->payloadSize), 0);
  const RingNode_t* first = RingFirstNode(*chain);
  const RingNode_t* n = first;
  ContactPoint_t prev{};
  while (n != nullptr && rc == ERR_OK) {
    ContactPoint_t cur;
    TafScanPointRead(n->payload, &cur);
    if (n != first) {
      const double dA = geo::DistXY(cur.contactA, prev.contactA), dB = geo::DistXY(cur.contactB, prev.contactB);
      // Distances that are not numbers interpolate nothing.
      if ((dA > spacing || dB > spacing) && std::isfinite(dA) && std::isfinite(dB)) {
        const double parts = std::fmax(std::floor(dA / spacing), std::floor(dB / spacing)) + 1.0;
        if (!(parts - 1.0 <= static_cast<double>(kTafValleyMaxAdded))) rc = ERR_BAD_ARG;
        const int count = rc == ERR_OK ? static_cast<int>(parts) : 0;
        const Vec3_t p0{prev.x, prev.y, prev.z}, p1{cur.x, cur.y, cur.z};
        for (int j = 1; j < count && rc == ERR_OK; ++j) {
          const double s = j / parts;
          ContactPoint_t m{};
          const Vec3_t tip = ValleyLerp(p0, p1, s);
          m.x = tip.x;
          m.y = tip.y;
          m.z = tip.z;
          m.contactA = ValleyLerp(prev.contactA, cur.contactA, s);
          m.contactB = ValleyLerp(prev.contactB, cur.contactB, s);
          std::fill(buffer.begin(), buffer.end(), 0);
          TafScanPointWrite(&m, buffer.data());
          rc = RingAdd(out, buffer.data());
        }
      }
    }
    if (rc == ERR_OK) rc = RingAdd(out, n->payload);
    prev = cur;
    n = RingNodeNext(n);
    if (n == first) n = nullptr;
  }
  if (rc != ERR_OK) {
    RingDestroy(&out);
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(chain);
  *chain = out;
  return ERR_OK;
}

ErrorKind TafTraceThinPasses(double tol, TraceListListNode_t* group) {
  if (group == nullptr || group->traces == nullptr) return ERR_OK;
  std::vector<TraceListNode_t*> nodes;
  TraceListNode_t* node = group->traces;
  do {
    nodes.push_back(node);
    node = TraceListNext(node);
  } while (node != group->traces);
  const size_t n = nodes.size();
  if (n < 5) return ERR_OK;
  std::vector<double> lengths(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    if (nodes[i]->trace == nullptr || nodes[i]->trace->nodes == nullptr) continue;
    const ErrorKind rc = TraceLength(nodes[i]->trace, &lengths[i]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  auto ends = [](const TraceListNode_t* x) { return x->trace != nullptr && x->trace->nodes != nullptr; };
  // Whether p lies regularly beside q.
  auto regular = [&](size_t q, size_t p) {
    if (!ends(nodes[q]) || !ends(nodes[p]) || std::fabs(lengths[q] - lengths[p]) > 2 * tol) return false;
    const double s = geo::Dist(ValleyFirstPoint(nodes[q]->trace), ValleyFirstPoint(nodes[p]->trace));
    const double e = geo::Dist(ValleyLastPoint(nodes[q]->trace), ValleyLastPoint(nodes[p]->trace));
    return std::fabs(s - e) <= 2 * tol && s <= lengths[p] && e <= lengths[p];
  };
  size_t kept = 1;
  for (size_t i = 2; i + 2 < n; ++i) {
    if (regular(kept, i) && regular(i + 1, i)) {
      TraceListNode_t* drop = nodes[i];
      BsListRemoveTyped(drop, &group->traces);
      TraceFreeList(&drop);
    } else {
      kept = i;
    }
  }
  return ERR_OK;
}
