#include "turning/TurnGroove.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/vec.h"
#include "regions/TAH.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"
#include "turning/TurnLocate.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnGroove";

// Positions this near a wall are at it.
constexpr double kAtWall = 1e-6;

// The plunge row of a side: the coordinate the positions vary along
// (0 x, 1 y), the walls, the fixed coordinate of the ray starts, the ray's
// direction and the wall the sweep starts from with its sign.
struct PlungeRow {
  int along = 0;
  double low = 0.0, high = 0.0;
  double rayStart = 0.0;
  Vec3_t direction{0.0, 0.0, 0.0};
  double startWall = 0.0;
  double sign = 1.0;

  Vec3_t StartAt(double p) const {
    return along == 0 ? Vec3_t{p, rayStart, 0.0} : Vec3_t{rayStart, p, 0.0};
  }
};

PlungeRow RowOf(int32_t side, double chord, const Box_t& profile, const Box_t& stock, const Vec3_t& s,
                const Vec3_t& e) {
  const double margin = 2.0 * chord, beyond = 10.0 * chord;
  PlungeRow row;
  if (side == TURN_SIDE_FACE) {
    row.along = 1;
    row.low = profile.min[1] + margin;
    row.high = profile.max[1] - margin;
    row.rayStart = std::fmax(profile.max[0], stock.max[0]) + beyond;
    row.direction = Vec3_t{-1.0, 0.0, 0.0};
    row.sign = e.y > s.y ? 1.0 : -1.0;
  } else {
    // Inside as outside: a ray within the trace kernel's crossing slack
    // (1e-6) of a wall meets the wall, at the groove's mouth, and its plunge
    // would cut nothing.
    const bool inside = side == TURN_SIDE_INSIDE;
    row.low = profile.min[0] + margin;
    row.high = profile.max[0] - margin;
    row.rayStart = inside ? std::fmin(profile.min[1], stock.min[1]) - beyond
                          : std::fmax(profile.max[1], stock.max[1]) + beyond;
    row.direction = Vec3_t{0.0, inside ? 1.0 : -1.0, 0.0};
    row.sign = e.x > s.x ? 1.0 : -1.0;
  }
  row.startWall = row.sign > 0.0 ? row.low : row.high;
  return row;
}

// The step and the number of plunges over the width h.
ErrorKind StepAndCount(const MopTurnParams_t* params, const TTool_t* tool, double chord, double h, double* step,
                       int32_t* count) {
  double w = 0.0;
  int64_t n = 0;
  if (params->grooveStepMode == 2) {
    if (params->grooveCount < 1 || params->grooveCount > kTurnMaxGroovePlunges) return TURN_ERR_STEP;
    n = params->grooveCount <= 2 ? 2 : params->grooveCount;
    w = h / static_cast<double>(n - 1);
  } else {
    w = params->grooveStepMode == 0 ? params->grooveStepPercent / 100.0 * TurnToolValuesOf(tool).width
                                    : params->grooveStepDistance;
    if (!std::isfinite(w) || w < kTurnGrooveMinStep) return TURN_ERR_STEP;
    const double q = h / w;
    // Refused before the truncation: the width over a tiny step drives the
    // count, and the count the allocation.
    if (!(q < static_cast<double>(kTurnMaxGroovePlunges))) return TURN_ERR_STEP;
    const int64_t k = q >= 2.0 ? static_cast<int64_t>(q) : 0;
    if (k < 2) {
      // One sweep plunges the walls alone only when they lie no more than a
      // step apart: two plunges further apart would leave a ridge between
      // them.
      n = params->cutDirection != 0 && h <= w + chord ? 2 : 3;
      w = h / static_cast<double>(n - 1);
    } else if (std::fabs(static_cast<double>(k) * w - h) <= chord) {
      n = k + 1;
    } else {
      n = k + 2;
      w = h / static_cast<double>(k + 1);
    }
  }
  // A groove narrower than its margins leaves no step to take.
  if (!std::isfinite(w) || w < kTurnGrooveMinStep) return TURN_ERR_STEP;
  if (n > kTurnMaxGroovePlunges) return TURN_ERR_STEP;
  *step = w;
  *count = static_cast<int32_t>(n);
  return ERR_OK;
}

// Appends the hit of the ray from start at the trace: the crossing with
// flags 0, or the start with kTurnGrooveMiss.
ErrorKind AppendHit(const Vec3_t& start, const Vec3_t& direction, Trace_t* target, Trace_t* hits) {
  Vec3_t point{0.0, 0.0, 0.0};
  int32_t found = 0;
  ErrorKind rc = TurnRayFirstCrossing(&start, &direction, target, &point, &found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t v{};
  v.flags = found != 0 ? 0 : kTurnGrooveMiss;
  TraceVertexSetPos(&v, found != 0 ? point : start);
  rc = TraceAddVertex(hits, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// One sweep's hit traces appended to the two lists.
ErrorKind CastSweep(const PlungeRow& row, const std::vector<double>& positions, Trace_t* profile, Trace_t* stock,
                    TraceListNode_t** profileHits, TraceListNode_t** stockHits) {
  TraceOwner onProfile, onStock;
  ErrorKind rc = TraceCreate(&onProfile.trace);
  if (rc == ERR_OK) rc = TraceCreate(&onStock.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const double p : positions) {
    const Vec3_t start = row.StartAt(p);
    rc = AppendHit(start, row.direction, profile, onProfile.trace);
    if (rc == ERR_OK) rc = AppendHit(start, row.direction, stock, onStock.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceListAppend(onProfile.trace, profileHits);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  onProfile.Release();
  rc = TraceListAppend(onStock.trace, stockHits);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  onStock.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind TurnGroovePlunges(const MopTurnParams_t* params, const TTool_t* tool, Trace_t* profile, Trace_t* stock,
                            TraceListNode_t** profileHits, TraceListNode_t** stockHits) {
  if (profile == nullptr || stock == nullptr || profile->nodes == nullptr || stock->nodes == nullptr) {
    return ErrorFail(TURN_ERR_NOTHING, kSrc);
  }
  if (params == nullptr || profileHits == nullptr || stockHits == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t side = params->side;
  if (side != TURN_SIDE_OUTSIDE && side != TURN_SIDE_INSIDE && side != TURN_SIDE_FACE) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (TurnTraceIsFinite(profile) == 0 || TurnTraceIsFinite(stock) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  Box_t profileBox, stockBox;
  TraceBox(profile, &profileBox);
  TraceBox(stock, &stockBox);
  const PlungeRow row = RowOf(side, chord, profileBox, stockBox, TraceVertexPos(TraceFirstVertex(profile)),
                              TraceVertexPos(TraceLastVertex(profile)));
  double w = 0.0;
  int32_t n = 0;
  rc = StepAndCount(params, tool, chord, row.high - row.low, &w, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // The sweeps' positions: one sweep from the start wall, or from the
  // centre out to each wall in turn, a position past a wall taken at it.
  std::vector<std::vector<double>> sweeps;
  if (params->cutDirection != 0 || n < 3) {
    std::vector<double>& one = sweeps.emplace_back();
    one.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) one.push_back(row.startWall + i * w * row.sign);
  } else {
    const double centre = (row.low + row.high) / 2.0;
    for (const double sign : {row.sign, -row.sign}) {
      const double wall = sign > 0.0 ? row.high : row.low;
      std::vector<double>& sweep = sweeps.emplace_back();
      for (int32_t i = 0; i < n; ++i) {
        double p = centre + i * w * sign;
        if (!(p > row.low - kAtWall && p < row.high + kAtWall)) p = wall;
        sweep.push_back(p);
        if (std::fabs(p - wall) <= kAtWall) break;
      }
    }
  }

  TraceListOwner onProfile, onStock;
  for (const std::vector<double>& sweep : sweeps) {
    rc = CastSweep(row, sweep, profile, stock, &onProfile.list, &onStock.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *profileHits = onProfile.Release();
  *stockHits = onStock.Release();
  return ERR_OK;
}

namespace {

// A plunge of a pair of hit traces: its profile hit and its range of level
// coordinates in the cutting sense (q = sign x coordinate, falling as the
// levels go deeper): shallow the hit met first, deep the other.
struct PeckPlunge {
  Vec3_t at;
  double shallow, deep;
};

// The valid plunges of a pair of hit traces, as far as the shorter reaches.
std::vector<PeckPlunge> PairPlunges(const Trace_t* profile, const Trace_t* stock, int axis, double sign) {
  std::vector<PeckPlunge> out;
  if (profile == nullptr || stock == nullptr || profile->nodes == nullptr || stock->nodes == nullptr) return out;
  const RingNode_t* a = profile->nodes;
  const RingNode_t* b = stock->nodes;
  do {
    const TraceVertex_t* p = TraceNodeVertex(a);
    const TraceVertex_t* s = TraceNodeVertex(b);
    if (p->flags != kTurnGrooveMiss && s->flags != kTurnGrooveMiss) {
      const Vec3_t at = TraceVertexPos(p);
      const double qp = sign * (axis == 0 ? p->x : p->y), qs = sign * (axis == 0 ? s->x : s->y);
      out.push_back({at, std::fmax(qp, qs), std::fmin(qp, qs)});
    }
    a = RingNodeNext(a);
    b = RingNodeNext(b);
  } while (a != profile->nodes && b != stock->nodes);
  return out;
}

// The box of the valid hits of a list, grown into box.
void AddValidHits(const TraceListNode_t* list, Box_t* box) {
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* v = t->nodes;
      do {
        const TraceVertex_t* h = TraceNodeVertex(v);
        if (h->flags != kTurnGrooveMiss) {
          const Vec3_t p = TraceVertexPos(h);
          BoxAddPoint(&p, box);
        }
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
}

// The first level index whose q is at or below the limit (the levels
// fall); q.size() when none is.
size_t FirstAtOrBelow(const std::vector<double>& q, double limit) {
  return static_cast<size_t>(std::partition_point(q.begin(), q.end(), [limit](double v) { return v > limit; }) -
                             q.begin());
}

// The levels a plunge takes part in, [first, last]: from the first level
// below its shallow hit (within 1e-6) to the first one past its deep hit by
// more than 1e-6, which takes it to that hit (the last level when none is).
// A plunge whose whole range lies between two levels thus takes part in the
// deeper one: a peck that passes a plunge's range cuts it.
struct PeckSpan {
  size_t first, last;
};

PeckSpan SpanOf(const std::vector<double>& q, const PeckPlunge& p) {
  // q < shallow + 1e-6: the first level not at or above it.
  size_t first = static_cast<size_t>(
      std::partition_point(q.begin(), q.end(), [&](double v) { return !(v < p.shallow + kAtWall); }) - q.begin());
  size_t last = FirstAtOrBelow(q, p.deep - kAtWall);
  if (last >= q.size()) last = q.size() - 1;
  if (first > last) first = last;
  return {first, last};
}

// The region node of the level, with its one pass group, made on first use.
ErrorKind LevelGroup(TahLevel_t* level, TraceListListNode_t** group) {
  if (level->regions == nullptr) {
    auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    bslist_links::LinkSelf(node);
    level->regions = node;
  }
  TraceNestNode_t* node = level->regions;
  if (node->traceLists == nullptr) {
    auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    bslist_links::LinkSelf(g);
    node->traceLists = g;
  }
  *group = node->traceLists;
  return ERR_OK;
}

// One peck move from a to b of the run kind, appended to the group.
ErrorKind AppendMove(const Vec3_t& a, const Vec3_t& b, int32_t code, TraceListListNode_t* group) {
  TraceListNode_t* move = nullptr;
  const ErrorKind rc = TraceListLineCreate(&a, &b, &move, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  move->segmentCode = code;
  BsListAppendTyped(move, &group->traces);
  return ERR_OK;
}

// The point of the plunge with its level coordinate at q (cutting sense).
Vec3_t AtLevel(const Vec3_t& at, int axis, double sign, double q) {
  Vec3_t p = at;
  (axis == 0 ? p.x : p.y) = sign * q;
  return p;
}

}  // namespace

ErrorKind TurnGroovePecks(const MopTurnParams_t* params, const void* unused, const Trace_t* profile,
                          const Trace_t* stock, const TraceListNode_t* profileHits, const TraceListNode_t* stockHits,
                          TahLevel_t** levels) {
  (void)unused;
  if (profile == nullptr || stock == nullptr || params == nullptr || levels == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (profileHits == nullptr || stockHits == nullptr) return ERR_OK;
  const int32_t side = params->side;
  if (side != TURN_SIDE_OUTSIDE && side != TURN_SIDE_INSIDE && side != TURN_SIDE_FACE) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double firstPeck = params->firstPeck, nextPeck = params->nextPeck;
  if (!std::isfinite(firstPeck) || !std::isfinite(nextPeck) || !(firstPeck > kTurnGrooveMinStep) ||
      !(nextPeck > kTurnGrooveMinStep)) {
    return ErrorFail(TURN_ERR_STEP, kSrc);
  }
  // Levels fall in the cutting sense q = sign x coordinate: downwards
  // outside, upwards inside, towards -x on the face.
  const int axis = side == TURN_SIDE_FACE ? 0 : 1;
  const double sign = side == TURN_SIDE_INSIDE ? -1.0 : 1.0;
  Box_t box;
  BoxInitEmpty(&box);
  AddValidHits(profileHits, &box);
  AddValidHits(stockHits, &box);
  if (BoxIsSet(&box) == 0) {
    *levels = nullptr;
    return ERR_OK;
  }
  const double top = sign > 0.0 ? box.max[axis] : -box.min[axis];
  const double bottom = sign > 0.0 ? box.min[axis] : -box.max[axis];
  if (!((top - bottom) / std::fmin(firstPeck, nextPeck) <= static_cast<double>(kTurnMaxPeckLevels))) {
    return ErrorFail(TURN_ERR_STEP, kSrc);
  }
  std::vector<double> q;
  for (double f = top; std::fabs(f - bottom) > kAtWall;) {
    f -= q.empty() ? firstPeck : nextPeck;
    if (f < bottom) f = bottom;
    q.push_back(f);
  }

  // The plunges of every pair of hit traces and the levels each takes part in.
  std::vector<std::vector<PeckPlunge>> pairs;
  std::vector<std::vector<PeckSpan>> spans;
  int64_t pecks = 0;
  if (!q.empty()) {
    const TraceListNode_t* a = profileHits;
    const TraceListNode_t* b = stockHits;
    do {
      std::vector<PeckPlunge>& plunges = pairs.emplace_back(PairPlunges(a->trace, b->trace, axis, sign));
      std::vector<PeckSpan>& s = spans.emplace_back();
      s.reserve(plunges.size());
      for (const PeckPlunge& p : plunges) {
        s.push_back(SpanOf(q, p));
        pecks += static_cast<int64_t>(s.back().last - s.back().first + 1);
      }
      a = TraceListNext(a);
      b = TraceListNext(b);
    } while (a != profileHits && b != stockHits);
  }
  if (pecks > kTurnMaxPecks) return ErrorFail(TURN_ERR_MANY, kSrc);

  TahLevel_t* ring = nullptr;
  std::vector<TahLevel_t*> byIndex;
  byIndex.reserve(q.size());
  for (const double f : q) {
    TahLevel_t* level = TahLevelCreate(sign * f);
    if (level == nullptr) {
      TahFreeLevels(&ring);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    BsListAppendTyped(level, &ring);
    byIndex.push_back(level);
  }

  // Pair by pair, level by level, the plunges taking part in order: the
  // plunges of each level gathered by counting.
  std::vector<size_t> start(q.size() + 1), order;
  for (size_t k = 0; k < pairs.size(); ++k) {
    const std::vector<PeckPlunge>& plunges = pairs[k];
    const std::vector<PeckSpan>& s = spans[k];
    std::fill(start.begin(), start.end(), 0);
    for (const PeckSpan& span : s) {
      for (size_t i = span.first; i <= span.last; ++i) ++start[i + 1];
    }
    for (size_t i = 0; i < q.size(); ++i) start[i + 1] += start[i];
    order.assign(start.back(), 0);
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t j = 0; j < s.size(); ++j) {
      for (size_t i = s[j].first; i <= s[j].last; ++i) order[fill[i]++] = j;
    }
    for (size_t i = 0; i < q.size(); ++i) {
      if (start[i] == start[i + 1]) continue;
      TraceListListNode_t* group = nullptr;
      ErrorKind rc = LevelGroup(byIndex[i], &group);
      const double before = i == 0 ? top : q[i - 1];
      for (size_t o = start[i]; o < start[i + 1] && rc == ERR_OK; ++o) {
        const PeckPlunge& p = plunges[order[o]];
        const Vec3_t from = AtLevel(p.at, axis, sign, before);
        const Vec3_t to = AtLevel(p.at, axis, sign, std::fmax(p.deep, q[i]));
        rc = AppendMove(from, to, kTurnPeckPlunge, group);
        if (rc == ERR_OK) rc = AppendMove(to, from, kTurnPeckRetract, group);
      }
      if (rc != ERR_OK) {
        TahFreeLevels(&ring);
        return ErrorFail(rc, kSrc);
      }
    }
  }
  *levels = ring;
  return ERR_OK;
}
